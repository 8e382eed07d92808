-- revision: 0003
-- down_revision: 0002
-- message: leaner file-name search index that also finds two-character texts
--
-- The trigram index of 0002 kept every trigram's positions and every name's
-- length, which the search never reads (it only takes the candidate rows and
-- matches them exactly), and it held no trigram for a text at the very end of
-- a name, so a two-character text had to read every frame. Its successor keeps
-- only which frames hold which trigram, which roughly halves what each new
-- frame costs to index, and indexes every name with a character appended that
-- no typed text holds: each place a two-character text occurs is then the
-- start of a trigram, and the trigrams starting with the text are found in
-- the index's own term list (frame_name_search_terms).
--
-- The index stores no copy of the names (contentless); the triggers hand it
-- the name on every change, the same way they index it.
--
-- A writer that adds many frames in one transaction (a scan) puts a row into
-- frame_name_search_hold first: the insert trigger then leaves the new frames
-- to it, and it indexes them in bulk and removes its row before it commits.
-- Indexing row by row from a trigger costs several times more, as the index
-- writes out what it holds at every statement. Outside such a transaction the
-- table is always empty.

DROP TRIGGER frame_name_search_update;

DROP TRIGGER frame_name_search_delete;

DROP TRIGGER frame_name_search_insert;

DROP TABLE frame_name_search;

CREATE VIRTUAL TABLE frame_name_search USING fts5(file_name, content='', detail=none, columnsize=0, tokenize='trigram');

CREATE VIRTUAL TABLE frame_name_search_terms USING fts5vocab(frame_name_search, 'row');

INSERT INTO frame_name_search (rowid, file_name) SELECT id, file_name || char(1) FROM frame;

CREATE TABLE frame_name_search_hold (writer TEXT NOT NULL);

CREATE TRIGGER frame_name_search_insert AFTER INSERT ON frame WHEN NOT EXISTS (SELECT 1 FROM frame_name_search_hold) BEGIN INSERT INTO frame_name_search (rowid, file_name) VALUES (new.id, new.file_name || char(1)); END;

CREATE TRIGGER frame_name_search_delete AFTER DELETE ON frame BEGIN INSERT INTO frame_name_search (frame_name_search, rowid, file_name) VALUES ('delete', old.id, old.file_name || char(1)); END;

CREATE TRIGGER frame_name_search_update AFTER UPDATE OF file_name ON frame BEGIN INSERT INTO frame_name_search (frame_name_search, rowid, file_name) VALUES ('delete', old.id, old.file_name || char(1)); INSERT INTO frame_name_search (rowid, file_name) VALUES (new.id, new.file_name || char(1)); END;

-- downgrade

DROP TRIGGER frame_name_search_update;
DROP TRIGGER frame_name_search_delete;
DROP TRIGGER frame_name_search_insert;
DROP TABLE frame_name_search_hold;
DROP TABLE frame_name_search_terms;
DROP TABLE frame_name_search;
CREATE VIRTUAL TABLE frame_name_search USING fts5(file_name, content='frame', content_rowid='id', tokenize='trigram');
INSERT INTO frame_name_search (frame_name_search) VALUES ('rebuild');
CREATE TRIGGER frame_name_search_insert AFTER INSERT ON frame BEGIN INSERT INTO frame_name_search (rowid, file_name) VALUES (new.id, new.file_name); END;
CREATE TRIGGER frame_name_search_delete AFTER DELETE ON frame BEGIN INSERT INTO frame_name_search (frame_name_search, rowid, file_name) VALUES ('delete', old.id, old.file_name); END;
CREATE TRIGGER frame_name_search_update AFTER UPDATE OF file_name ON frame BEGIN INSERT INTO frame_name_search (frame_name_search, rowid, file_name) VALUES ('delete', old.id, old.file_name); INSERT INTO frame_name_search (rowid, file_name) VALUES (new.id, new.file_name); END;
