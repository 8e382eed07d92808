-- revision: 0016
-- down_revision: 0015
-- message: scan stamps of unchanged frames in a narrow table of their own
--
-- A rescan stamps every frame it finds unchanged. Written into the frame row,
-- which holds the stored header (kilobytes), each stamp rewrote the row's
-- pages: two kilobytes of log per unchanged file, gigabytes for a rescan of
-- a million files that changed nothing. A rescan now writes the stamp of an
-- unchanged frame into this table, about forty bytes a frame; the frame row
-- keeps the stamp it was last written with. A frame's stamp is the one here
-- where there is one, else its row's. Whatever writes a new stamp into the
-- row (a changed file read again) makes the row's stamp the frame's again,
-- and a frame's removal takes its stamp along: the triggers see to both.
--
-- The table starts empty: every stamp so far lies in the frame rows.

CREATE TABLE frame_scan_stamp (frame_id INTEGER NOT NULL PRIMARY KEY, scanned_at VARCHAR NOT NULL);

CREATE TRIGGER frame_scan_stamp_restamp AFTER UPDATE OF scanned_at ON frame WHEN new.scanned_at IS NOT old.scanned_at BEGIN DELETE FROM frame_scan_stamp WHERE frame_id = new.id; END;

CREATE TRIGGER frame_scan_stamp_delete AFTER DELETE ON frame BEGIN DELETE FROM frame_scan_stamp WHERE frame_id = old.id; END;

-- downgrade

DROP TRIGGER frame_scan_stamp_delete;
DROP TRIGGER frame_scan_stamp_restamp;
UPDATE frame SET scanned_at = (SELECT s.scanned_at FROM frame_scan_stamp s WHERE s.frame_id = frame.id) WHERE id IN (SELECT frame_id FROM frame_scan_stamp);
DROP TABLE frame_scan_stamp;
