-- revision: 0013
-- down_revision: 0012
-- message: the raw lights' calibration-key index goes
--
-- The calibration page reads its light groups from the light-group rollup;
-- the two other reads the planner served from this index are served as well
-- by the block and verdict indexes. Every new light still paid an entry in it
-- (sixteen columns), and a large scan rebuilt it after its writes.

DROP INDEX ix_frame_light_groups;

-- downgrade

CREATE INDEX ix_frame_light_groups ON frame (frame_type, project_id, session_id, instrument, telescope, "filter", gain, "offset", set_temp_c, exposure_seconds, binning_x, read_mode, analysis_status, quarantined_at, processing_origin, capture_purpose) WHERE frame_type = 'light' AND processing_origin IS NULL AND (capture_purpose IS NULL OR capture_purpose = 'science');
