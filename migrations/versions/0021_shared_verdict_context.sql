-- revision: 0021
-- down_revision: 0020
-- message: a model verdict's shared part stored once per block and filter
--
-- A window assessment stored a detail of about 1 KB in every light's row,
-- and most of it (the model, when it ran, the site, the settings, the night,
-- the target, the filter and the block's line options) was the same for
-- every light of a block and filter judged in one run. Writing a million
-- verdicts rewrote all of it a million times. That shared head now lies once
-- in verdict_context; the frame row keeps a reference to it and, in
-- analysis_detail, only its own remainder, a JSON object beginning with
-- "lines". The whole detail is the head followed by the remainder without
-- its opening brace, byte for byte the text that was stored before; every
-- reader reads it so. A row without a reference holds its whole detail, and
-- a writer that sets a detail without minding the reference writes it whole
-- (a trigger drops the reference).
--
-- The upgrade splits the details the assessment wrote (one head per
-- distinct text, so per block, filter and run); anything else stays whole.
-- The narrow lines' update trigger now works from the whole detail. A
-- context no row refers to any more is removed by the new triggers.

CREATE TABLE verdict_context (id INTEGER NOT NULL PRIMARY KEY, head TEXT NOT NULL);

ALTER TABLE frame ADD COLUMN analysis_context_id INTEGER;

DROP TRIGGER frame_verdict_lines_update;

CREATE TEMP TABLE split_detail AS SELECT id AS frame_id, substr(analysis_detail, 1, p + 1) AS head, '{' || substr(analysis_detail, p + 2) AS rest FROM (SELECT id, analysis_detail, instr(analysis_detail, ', "lines": [') AS p FROM frame WHERE analysis_status_source = 'orbel_window' AND substr(analysis_detail, 1, 10) = '{"model": ') WHERE p > 0 AND json_valid('{' || substr(analysis_detail, p + 2)) AND json_valid(substr(analysis_detail, 1, p + 1) || '"lines": []}');

CREATE TEMP TABLE split_head (id INTEGER PRIMARY KEY, head TEXT NOT NULL UNIQUE);

INSERT INTO split_head (head) SELECT head FROM split_detail GROUP BY head ORDER BY min(frame_id);

INSERT INTO verdict_context (id, head) SELECT id, head FROM split_head ORDER BY id;

UPDATE frame SET analysis_context_id = split_head.id, analysis_detail = split_detail.rest FROM split_detail JOIN split_head ON split_head.head = split_detail.head WHERE frame.id = split_detail.frame_id;

DROP TABLE split_detail;

DROP TABLE split_head;

CREATE INDEX ix_frame_verdict_context ON frame (analysis_context_id) WHERE analysis_context_id IS NOT NULL;

CREATE TRIGGER frame_verdict_lines_update AFTER UPDATE OF analysis_detail, analysis_context_id ON frame WHEN (new.analysis_detail IS NOT old.analysis_detail OR new.analysis_context_id IS NOT old.analysis_context_id) AND new.analysis_lines IS old.analysis_lines BEGIN UPDATE frame SET analysis_lines = (SELECT CASE WHEN whole.detail IS NULL THEN NULL WHEN NOT json_valid(whole.detail) OR whole.detail GLOB '*[^ -~]*' OR whole.detail GLOB '*\u[dD][89abAB]*' OR whole.detail GLOB '*\u0000*' OR whole.detail GLOB '*[eE][0-9][0-9][0-9]*' OR whole.detail GLOB '*[eE][+-][0-9][0-9][0-9]*' THEN '?' WHEN json_type(whole.detail) IS NOT 'object' THEN NULL WHEN (SELECT count(*) FROM json_each(whole.detail) WHERE key = 'lines') > 1 THEN '?' WHEN json_type(whole.detail, '$.lines') IS NULL AND EXISTS (SELECT 1 FROM json_each(whole.detail) WHERE key = 'lines') THEN '?' WHEN json_type(whole.detail, '$.lines') IS NOT 'array' THEN NULL WHEN EXISTS (SELECT 1 FROM json_each(whole.detail, '$.lines') AS e, json_each(e.value) AS k WHERE e.type = 'object' AND k.key IN ('usable', 'line', 'bandwidth_nm') GROUP BY e.id, k.key HAVING count(*) > 1 OR json_type(e.value, '$.' || k.key) IS NULL) THEN '?' ELSE (SELECT json_group_array(json_array(json_type(e.value, '$.usable') IS 'true', CASE WHEN json_type(e.value, '$.line') = 'text' THEN e.value ->> '$.line' END, CASE WHEN json_type(e.value, '$.bandwidth_nm') IN ('integer', 'real') THEN json(e.value -> '$.bandwidth_nm') END)) FROM json_each(whole.detail, '$.lines') AS e WHERE e.type = 'object') END FROM (SELECT CASE WHEN current.analysis_context_id IS NULL THEN current.analysis_detail ELSE (SELECT verdict_context.head FROM verdict_context WHERE verdict_context.id = current.analysis_context_id) || substr(current.analysis_detail, 2) END AS detail FROM frame AS current WHERE current.id = new.id) AS whole) WHERE id = new.id; END;

CREATE TRIGGER verdict_context_release AFTER UPDATE OF analysis_context_id ON frame WHEN old.analysis_context_id IS NOT NULL AND new.analysis_context_id IS NOT old.analysis_context_id BEGIN DELETE FROM verdict_context WHERE id = old.analysis_context_id AND NOT EXISTS (SELECT 1 FROM frame WHERE analysis_context_id = old.analysis_context_id); END;

CREATE TRIGGER verdict_context_delete AFTER DELETE ON frame WHEN old.analysis_context_id IS NOT NULL BEGIN DELETE FROM verdict_context WHERE id = old.analysis_context_id AND NOT EXISTS (SELECT 1 FROM frame WHERE analysis_context_id = old.analysis_context_id); END;

CREATE TRIGGER verdict_context_whole AFTER UPDATE OF analysis_detail ON frame WHEN new.analysis_context_id IS NOT NULL AND new.analysis_context_id IS old.analysis_context_id AND new.analysis_detail IS NOT old.analysis_detail BEGIN UPDATE frame SET analysis_context_id = NULL WHERE id = new.id; END;

-- downgrade

-- Every detail is put back whole into its row.

DROP TRIGGER verdict_context_whole;

DROP TRIGGER verdict_context_delete;

DROP TRIGGER verdict_context_release;

DROP TRIGGER frame_verdict_lines_update;

DROP INDEX ix_frame_verdict_context;

UPDATE frame SET analysis_detail = (SELECT verdict_context.head FROM verdict_context WHERE verdict_context.id = frame.analysis_context_id) || substr(analysis_detail, 2) WHERE analysis_context_id IS NOT NULL;

ALTER TABLE frame DROP COLUMN analysis_context_id;

DROP TABLE verdict_context;

CREATE TRIGGER frame_verdict_lines_update AFTER UPDATE OF analysis_detail ON frame WHEN new.analysis_detail IS NOT old.analysis_detail AND new.analysis_lines IS old.analysis_lines BEGIN UPDATE frame SET analysis_lines = CASE WHEN new.analysis_detail IS NULL THEN NULL WHEN NOT json_valid(new.analysis_detail) OR new.analysis_detail GLOB '*[^ -~]*' OR new.analysis_detail GLOB '*\u[dD][89abAB]*' OR new.analysis_detail GLOB '*\u0000*' OR new.analysis_detail GLOB '*[eE][0-9][0-9][0-9]*' OR new.analysis_detail GLOB '*[eE][+-][0-9][0-9][0-9]*' THEN '?' WHEN json_type(new.analysis_detail) IS NOT 'object' THEN NULL WHEN (SELECT count(*) FROM json_each(new.analysis_detail) WHERE key = 'lines') > 1 THEN '?' WHEN json_type(new.analysis_detail, '$.lines') IS NULL AND EXISTS (SELECT 1 FROM json_each(new.analysis_detail) WHERE key = 'lines') THEN '?' WHEN json_type(new.analysis_detail, '$.lines') IS NOT 'array' THEN NULL WHEN EXISTS (SELECT 1 FROM json_each(new.analysis_detail, '$.lines') AS e, json_each(e.value) AS k WHERE e.type = 'object' AND k.key IN ('usable', 'line', 'bandwidth_nm') GROUP BY e.id, k.key HAVING count(*) > 1 OR json_type(e.value, '$.' || k.key) IS NULL) THEN '?' ELSE (SELECT json_group_array(json_array(json_type(e.value, '$.usable') IS 'true', CASE WHEN json_type(e.value, '$.line') = 'text' THEN e.value ->> '$.line' END, CASE WHEN json_type(e.value, '$.bandwidth_nm') IN ('integer', 'real') THEN json(e.value -> '$.bandwidth_nm') END)) FROM json_each(new.analysis_detail, '$.lines') AS e WHERE e.type = 'object') END WHERE id = new.id; END;
