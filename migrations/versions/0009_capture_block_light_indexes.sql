-- revision: 0009
-- down_revision: 0008
-- message: two indexes over each capture block's raw lights, by capture time and by end
--
-- The Sessions page lists every capture block with the first and last capture
-- time of its raw lights and the moment its last exposure ended, and lists
-- only blocks holding a raw light. It found those by reading every frame of
-- the archive (at a million frames seconds on every reload). The first index
-- holds each block's raw lights in capture-time order, so whether a block
-- holds one and its first and last capture are a seek each. The second holds
-- them in the order their exposures end (the capture time as a Julian day
-- plus the exposure), with the two columns the end is worked out from, so the
-- last end is one seek too. Both keep only raw lights, and hold the two
-- columns that pick one right after the block, for SQLite reads a query's
-- conditions from the index only where it holds their columns, and prefers an
-- index that meets more of them: neither read touches a frame row. An
-- assessment writes no column of either.

CREATE INDEX ix_frame_block_light_times ON frame (session_id, frame_type, processing_origin, captured_at) WHERE frame_type = 'light' AND processing_origin IS NULL;
CREATE INDEX ix_frame_block_light_ends ON frame (session_id, frame_type, processing_origin, julianday(captured_at) + coalesce(exposure_seconds, 0) / 86400.0, captured_at, exposure_seconds) WHERE frame_type = 'light' AND processing_origin IS NULL AND captured_at IS NOT NULL;

-- downgrade

DROP INDEX ix_frame_block_light_ends;
DROP INDEX ix_frame_block_light_times;
