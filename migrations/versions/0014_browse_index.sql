-- revision: 0014
-- down_revision: 0013
-- message: narrow indexes of what the file browser and a rescan read of every frame
--
-- The file browser lists every frame with its place, size, type, filter and
-- scan stamp, and a rescan compares every catalogued frame below its root by
-- path, size and time. The stamp lies after the raw header (kilobytes) in the
-- frame row, so reading it walked every row's overflow pages: at a million
-- frames the whole file. The first index holds the other columns, by location
-- and path, so both reads are a walk of an index. The stamp has an index of
-- its own: every rescan rewrites the stamps, and rewriting an entry of the
-- wide index for each would cost a rescan more than the index saves it.
-- Neither holds a verdict column: an assessment does not touch them.

CREATE INDEX ix_frame_browse ON frame (storage_location_id, relative_path, scan_root_id, file_size_bytes, file_mtime, frame_type, capture_purpose_source, project_id, session_id, file_name, "filter", exposure_seconds, processing_origin);

CREATE INDEX ix_frame_scanned_at ON frame (scanned_at);

-- downgrade

DROP INDEX ix_frame_scanned_at;

DROP INDEX ix_frame_browse;
