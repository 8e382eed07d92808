-- revision: 0004
-- down_revision: 0003
-- message: covering index over the calibration frames' matching columns
--
-- Calibration coverage groups every dark, bias, flat and dark flat of the
-- archive by its exact sensor state, and the project dossier matches its own
-- light groups against the few calibration sets of its camera and gain. Both
-- read the frame table at a million rows: the first sorted every calibration
-- frame to group it, the second read every calibration frame of the archive
-- to keep a handful. This index holds only calibration frames, in the order
-- the calibration pool is grouped and listed, with the capture block last:
-- the pool is read in index order without touching the rows or sorting them,
-- and a dossier seeks straight to its camera and gain.

CREATE INDEX ix_frame_calibration_pool ON frame (frame_type, instrument, gain, "offset", set_temp_c, exposure_seconds, binning_x, read_mode, "filter", session_id) WHERE frame_type IN ('dark', 'bias', 'flat', 'dark_flat');

-- downgrade

DROP INDEX ix_frame_calibration_pool;
