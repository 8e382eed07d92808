-- revision: 0005
-- down_revision: 0004
-- message: covering index over the raw lights' verdicts
--
-- The quarantine page sorts every raw light of the archive into its pot on
-- each reload and gathers the working sets of the usable ones; the quarantine
-- and return plans look for rejects the same way. Frame rows carry the raw
-- header inline (kilobytes each), so reading a million of them only to reach
-- a verdict and a few short columns read the whole table. This index holds
-- only raw lights (light frames of no processing origin and no auxiliary
-- purpose) with exactly the columns those reads need, the verdict detail
-- last: the reads step through it and never touch the rows. The columns that
-- pick a raw light are held too, for SQLite reads a query's conditions from
-- the index only where it holds their columns. It leads with the frame type,
-- which every entry shares, so the planner weighs it against the frame type's
-- own index, and then the project, so one project's pots seek straight to its
-- lights.

CREATE INDEX ix_frame_raw_light_verdicts ON frame (frame_type, project_id, analysis_status_source, quarantined_at, "filter", exposure_seconds, captured_at, storage_location_id, processing_origin, capture_purpose, relative_path, analysis_detail) WHERE frame_type = 'light' AND processing_origin IS NULL AND (capture_purpose IS NULL OR capture_purpose = 'science');

-- downgrade

DROP INDEX ix_frame_raw_light_verdicts;
