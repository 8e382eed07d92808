-- revision: 0022
-- down_revision: 0021
-- message: the calibration indexes name their frame types one equality after another
--
-- SQLite tests a partial index's condition on every frame written, and a list
-- after IN it fills into a temporary table again each time: a first scan paid
-- for it on every frame, twice. Equalities joined by OR it tests in place.
-- The reads of the calibration pool, sets and series name the types the same
-- way, as SQLite reads a partial index only where a read's condition holds
-- the index's own word for word.

DROP INDEX ix_frame_calibration_pool;

CREATE INDEX ix_frame_calibration_pool ON frame (frame_type, instrument, gain, "offset", set_temp_c, exposure_seconds, binning_x, read_mode, "filter", session_id) WHERE (frame_type = 'dark' OR frame_type = 'bias' OR frame_type = 'flat' OR frame_type = 'dark_flat');

DROP INDEX ix_frame_calibration_series;

CREATE INDEX ix_frame_calibration_series ON frame (frame_type, instrument, gain, "offset", set_temp_c, binning_x, read_mode, exposure_seconds, captured_at, session_id, quality) WHERE (frame_type = 'dark' OR frame_type = 'bias' OR frame_type = 'dark_flat') AND quality IS NOT NULL;

-- downgrade

DROP INDEX ix_frame_calibration_series;

CREATE INDEX ix_frame_calibration_series ON frame (frame_type, instrument, gain, "offset", set_temp_c, binning_x, read_mode, exposure_seconds, captured_at, session_id, quality) WHERE frame_type IN ('dark', 'bias', 'dark_flat') AND quality IS NOT NULL;

DROP INDEX ix_frame_calibration_pool;

CREATE INDEX ix_frame_calibration_pool ON frame (frame_type, instrument, gain, "offset", set_temp_c, exposure_seconds, binning_x, read_mode, "filter", session_id) WHERE frame_type IN ('dark', 'bias', 'flat', 'dark_flat');
