-- revision: 0020
-- down_revision: 0019
-- message: the checksum index carries what the safety figures read, and the folder index the copy mark
--
-- The data-safety snapshot and the overview's count of projects on one
-- location read every frame twice: its checksum from the checksum index,
-- then its project, location, kind and size from the project index, joined
-- by frame id. The checksum index now carries those columns after the
-- checksum and the id, so one pass over it gives every figure, equal
-- checksums next to each other.
--
-- The overview counts the capture folders read; a backup folder (every frame
-- in it a copy) is none. The folder index takes the copy mark after the
-- folder, so whether a folder holds an original is one seek.

DROP INDEX ix_frame_hash;

CREATE INDEX ix_frame_hash ON frame (file_hash, id, storage_location_id, project_id, processing_origin, frame_type, capture_purpose, file_size_bytes);

DROP INDEX ix_frame_scan_root_id;

CREATE INDEX ix_frame_scan_root_id ON frame (scan_root_id, is_copy);

-- downgrade

DROP INDEX ix_frame_scan_root_id;

CREATE INDEX ix_frame_scan_root_id ON frame (scan_root_id);

DROP INDEX ix_frame_hash;

CREATE INDEX ix_frame_hash ON frame (file_hash);
