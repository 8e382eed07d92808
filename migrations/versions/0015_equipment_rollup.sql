-- revision: 0015
-- down_revision: 0014
-- message: equipment rollup kept by triggers on frame
--
-- The Equipment page counted every frame into its camera, telescope and
-- filter names on each reload: at a million frames two index walks of about
-- a third of a second each. This rollup holds the frames and raw science
-- lights of each block under the names the frames carry, so the page reads a
-- few rows per block. The triggers keep it in the transaction of every write
-- to frame, as those of the capture rollup keep theirs. As the page did, it
-- counts every frame row, a copy on another storage location included.
--
-- The upgrade counts every frame once, within the opening's transaction.

CREATE TABLE equipment_rollup (session_key INTEGER NOT NULL, telescope TEXT NOT NULL, instrument TEXT NOT NULL, "filter" TEXT NOT NULL, frames INTEGER NOT NULL, lights INTEGER NOT NULL, PRIMARY KEY (session_key, telescope, instrument, "filter")) WITHOUT ROWID;

CREATE TRIGGER equipment_rollup_insert AFTER INSERT ON frame BEGIN INSERT INTO equipment_rollup (session_key, telescope, instrument, "filter", frames, lights) VALUES (ifnull(new.session_id, 0), ifnull(new.telescope, ''), ifnull(new.instrument, ''), ifnull(new."filter", ''), 1, (CASE WHEN ((new.frame_type = 'light' AND new.processing_origin IS NULL) AND (new.capture_purpose IS NULL OR new.capture_purpose = 'science')) THEN 1 ELSE 0 END)) ON CONFLICT (session_key, telescope, instrument, "filter") DO UPDATE SET frames = frames + excluded.frames, lights = lights + excluded.lights; END;

CREATE TRIGGER equipment_rollup_delete AFTER DELETE ON frame BEGIN INSERT INTO equipment_rollup (session_key, telescope, instrument, "filter", frames, lights) VALUES (ifnull(old.session_id, 0), ifnull(old.telescope, ''), ifnull(old.instrument, ''), ifnull(old."filter", ''), -1, -(CASE WHEN ((old.frame_type = 'light' AND old.processing_origin IS NULL) AND (old.capture_purpose IS NULL OR old.capture_purpose = 'science')) THEN 1 ELSE 0 END)) ON CONFLICT (session_key, telescope, instrument, "filter") DO UPDATE SET frames = frames + excluded.frames, lights = lights + excluded.lights; DELETE FROM equipment_rollup WHERE session_key = ifnull(old.session_id, 0) AND telescope = ifnull(old.telescope, '') AND instrument = ifnull(old.instrument, '') AND "filter" = ifnull(old."filter", '') AND frames = 0; END;

CREATE TRIGGER equipment_rollup_update AFTER UPDATE OF session_id, telescope, instrument, "filter", frame_type, capture_purpose, processing_origin ON frame WHEN old.session_id IS NOT new.session_id OR old.telescope IS NOT new.telescope OR old.instrument IS NOT new.instrument OR old."filter" IS NOT new."filter" OR old.frame_type IS NOT new.frame_type OR old.capture_purpose IS NOT new.capture_purpose OR old.processing_origin IS NOT new.processing_origin BEGIN INSERT INTO equipment_rollup (session_key, telescope, instrument, "filter", frames, lights) VALUES (ifnull(old.session_id, 0), ifnull(old.telescope, ''), ifnull(old.instrument, ''), ifnull(old."filter", ''), -1, -(CASE WHEN ((old.frame_type = 'light' AND old.processing_origin IS NULL) AND (old.capture_purpose IS NULL OR old.capture_purpose = 'science')) THEN 1 ELSE 0 END)) ON CONFLICT (session_key, telescope, instrument, "filter") DO UPDATE SET frames = frames + excluded.frames, lights = lights + excluded.lights; INSERT INTO equipment_rollup (session_key, telescope, instrument, "filter", frames, lights) VALUES (ifnull(new.session_id, 0), ifnull(new.telescope, ''), ifnull(new.instrument, ''), ifnull(new."filter", ''), 1, (CASE WHEN ((new.frame_type = 'light' AND new.processing_origin IS NULL) AND (new.capture_purpose IS NULL OR new.capture_purpose = 'science')) THEN 1 ELSE 0 END)) ON CONFLICT (session_key, telescope, instrument, "filter") DO UPDATE SET frames = frames + excluded.frames, lights = lights + excluded.lights; DELETE FROM equipment_rollup WHERE session_key = ifnull(old.session_id, 0) AND telescope = ifnull(old.telescope, '') AND instrument = ifnull(old.instrument, '') AND "filter" = ifnull(old."filter", '') AND frames = 0; END;

-- Every frame catalogued so far, counted once.
INSERT INTO equipment_rollup (session_key, telescope, instrument, "filter", frames, lights) SELECT ifnull(session_id, 0), ifnull(telescope, ''), ifnull(instrument, ''), ifnull("filter", ''), count(*), sum(CASE WHEN ((frame_type = 'light' AND processing_origin IS NULL) AND (capture_purpose IS NULL OR capture_purpose = 'science')) THEN 1 ELSE 0 END) FROM frame WHERE 1 GROUP BY 1, 2, 3, 4 ON CONFLICT (session_key, telescope, instrument, "filter") DO UPDATE SET frames = frames + excluded.frames, lights = lights + excluded.lights;

-- downgrade

DROP TRIGGER equipment_rollup_update;
DROP TRIGGER equipment_rollup_delete;
DROP TRIGGER equipment_rollup_insert;
DROP TABLE equipment_rollup;
