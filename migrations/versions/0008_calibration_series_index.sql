-- revision: 0008
-- down_revision: 0007
-- message: an index over the measured darks, bias and dark flats
--
-- The calibration page measures every dark, bias and dark-flat series from the
-- background stored per frame. It found them through the index by frame type
-- and then read each frame's row, raw header inline (kilobytes each), for its
-- sensor state and background, also for every calibration frame never
-- measured, only to skip it. This index holds the measured ones alone, with
-- every column that read needs, so the page reads no frame row for it. Frames
-- enter it when their background is stored, not when they are scanned in.

CREATE INDEX ix_frame_calibration_series ON frame (frame_type, instrument, gain, "offset", set_temp_c, binning_x, read_mode, exposure_seconds, captured_at, session_id, quality) WHERE frame_type IN ('dark', 'bias', 'dark_flat') AND quality IS NOT NULL;

-- downgrade

DROP INDEX ix_frame_calibration_series;
