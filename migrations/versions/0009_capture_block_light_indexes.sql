-- revision: 0009
-- down_revision: 0008
-- message: three indexes over each capture block's raw lights: by capture time, by end, by filter
--
-- The Sessions page lists every capture block with the first and last capture
-- time of its raw lights, the moment its last exposure ended and the filters
-- of its science lights, and lists only blocks holding a raw light. It found
-- those by reading every frame of the archive (at a million frames seconds on
-- every reload). The first index
-- holds each block's raw lights in capture-time order, so whether a block
-- holds one and its first and last capture are a seek each. The second holds
-- them in the order their exposures end (the capture time as a Julian day
-- plus the exposure), with the two columns the end is worked out from, so the
-- last end is one seek too. The third holds each block's science lights by
-- filter name, so the block's filters are one seek each, skipping from one
-- name to the next. All keep only the lights they serve, and hold the
-- columns that pick one as well, for SQLite reads a query's
-- conditions from the index only where it holds their columns, and prefers an
-- index that meets more of them: no read touches a frame row. An
-- assessment writes no column of any of them.

CREATE INDEX ix_frame_block_light_times ON frame (session_id, frame_type, processing_origin, captured_at) WHERE frame_type = 'light' AND processing_origin IS NULL;
CREATE INDEX ix_frame_block_light_ends ON frame (session_id, frame_type, processing_origin, julianday(captured_at) + coalesce(exposure_seconds, 0) / 86400.0, captured_at, exposure_seconds) WHERE frame_type = 'light' AND processing_origin IS NULL AND captured_at IS NOT NULL;
CREATE INDEX ix_frame_block_filters ON frame (session_id, "filter", frame_type, processing_origin, capture_purpose) WHERE frame_type = 'light' AND processing_origin IS NULL AND (capture_purpose IS NULL OR capture_purpose = 'science');

-- downgrade

DROP INDEX ix_frame_block_filters;
DROP INDEX ix_frame_block_light_ends;
DROP INDEX ix_frame_block_light_times;
