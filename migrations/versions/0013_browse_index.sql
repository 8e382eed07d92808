-- revision: 0013
-- down_revision: 0012
-- message: a narrow index of what the file browser and a rescan read of every frame
--
-- The file browser lists every frame with its place, size, type, filter and
-- scan stamp, and a rescan compares every catalogued frame below its root by
-- path, size and time. The stamp lies after the raw header (kilobytes) in the
-- frame row, so reading it walked every row's overflow pages: at a million
-- frames the whole file. This index holds those columns alone, by location and
-- path, so both reads are a walk of the index. It leaves out every verdict
-- column: an assessment does not touch it.

CREATE INDEX ix_frame_browse ON frame (storage_location_id, relative_path, scan_root_id, file_size_bytes, file_mtime, frame_type, capture_purpose_source, project_id, session_id, file_name, "filter", exposure_seconds, processing_origin, scanned_at);

-- downgrade

DROP INDEX ix_frame_browse;
