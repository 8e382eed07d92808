-- revision: 0002
-- down_revision: 0001
-- message: file-name search index and equipment covering index
--
-- The window's search box looks for a typed text anywhere in a frame's file
-- name on every keystroke; at a million frames a scan of the frame table takes
-- over a second. A trigram index over the names finds the few candidate rows,
-- which the search then matches exactly. Its content is the frame table itself
-- (no second copy of the names); the triggers keep it current.
--
-- Equipment usage reads telescope and instrument of every frame per block; the
-- covering index answers it without touching the rows. The search's camera and
-- telescope sources step through the few distinct header strings on their own
-- indexes instead of reading every frame.

CREATE INDEX ix_frame_equipment ON frame (session_id, telescope, instrument, frame_type, capture_purpose, processing_origin);

CREATE INDEX ix_frame_instrument ON frame (instrument);

CREATE INDEX ix_frame_telescope ON frame (telescope);

CREATE VIRTUAL TABLE frame_name_search USING fts5(file_name, content='frame', content_rowid='id', tokenize='trigram');

INSERT INTO frame_name_search (frame_name_search) VALUES ('rebuild');

CREATE TRIGGER frame_name_search_insert AFTER INSERT ON frame BEGIN INSERT INTO frame_name_search (rowid, file_name) VALUES (new.id, new.file_name); END;

CREATE TRIGGER frame_name_search_delete AFTER DELETE ON frame BEGIN INSERT INTO frame_name_search (frame_name_search, rowid, file_name) VALUES ('delete', old.id, old.file_name); END;

CREATE TRIGGER frame_name_search_update AFTER UPDATE OF file_name ON frame BEGIN INSERT INTO frame_name_search (frame_name_search, rowid, file_name) VALUES ('delete', old.id, old.file_name); INSERT INTO frame_name_search (rowid, file_name) VALUES (new.id, new.file_name); END;

-- downgrade

DROP TRIGGER frame_name_search_update;
DROP TRIGGER frame_name_search_delete;
DROP TRIGGER frame_name_search_insert;
DROP TABLE frame_name_search;
DROP INDEX ix_frame_telescope;
DROP INDEX ix_frame_instrument;
DROP INDEX ix_frame_equipment;
