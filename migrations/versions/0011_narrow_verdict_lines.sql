-- revision: 0011
-- down_revision: 0010
-- message: the raw lights' verdict index holds the verdict lines in a narrow form
--
-- Every verdict write deleted and re-made the light's entry in the raw
-- lights' verdict index, and that entry held the whole verdict detail (about
-- 1 KB): past SQLite's limit for an index entry kept in its page, so each
-- write also rewrote an overflow page, and the index outgrew the frame table.
-- The pots and working sets read only each line's usability, name and
-- bandwidth, so the frame keeps those in a narrow column (analysis_lines;
-- its form is described in src/db/verdict_lines.h) that the index holds in
-- place of the detail. Triggers keep the column in the transaction of every
-- write that sets a detail without it; the upgrade fills it once.

ALTER TABLE frame ADD COLUMN analysis_lines VARCHAR;

UPDATE frame SET analysis_lines = CASE WHEN analysis_detail IS NULL THEN NULL WHEN NOT json_valid(analysis_detail) OR analysis_detail GLOB '*[^ -~]*' OR analysis_detail GLOB '*\u[dD][89abAB]*' OR analysis_detail GLOB '*\u0000*' OR analysis_detail GLOB '*[eE][0-9][0-9][0-9]*' OR analysis_detail GLOB '*[eE][+-][0-9][0-9][0-9]*' THEN '?' WHEN json_type(analysis_detail) IS NOT 'object' THEN NULL WHEN (SELECT count(*) FROM json_each(analysis_detail) WHERE key = 'lines') > 1 THEN '?' WHEN json_type(analysis_detail, '$.lines') IS NULL AND EXISTS (SELECT 1 FROM json_each(analysis_detail) WHERE key = 'lines') THEN '?' WHEN json_type(analysis_detail, '$.lines') IS NOT 'array' THEN NULL WHEN EXISTS (SELECT 1 FROM json_each(analysis_detail, '$.lines') AS e, json_each(e.value) AS k WHERE e.type = 'object' AND k.key IN ('usable', 'line', 'bandwidth_nm') GROUP BY e.id, k.key HAVING count(*) > 1 OR json_type(e.value, '$.' || k.key) IS NULL) THEN '?' ELSE (SELECT json_group_array(json_array(json_type(e.value, '$.usable') IS 'true', CASE WHEN json_type(e.value, '$.line') = 'text' THEN e.value ->> '$.line' END, CASE WHEN json_type(e.value, '$.bandwidth_nm') IN ('integer', 'real') THEN json(e.value -> '$.bandwidth_nm') END)) FROM json_each(analysis_detail, '$.lines') AS e WHERE e.type = 'object') END WHERE analysis_detail IS NOT NULL;

CREATE TRIGGER frame_verdict_lines_insert AFTER INSERT ON frame WHEN new.analysis_detail IS NOT NULL OR new.analysis_lines IS NOT NULL BEGIN UPDATE frame SET analysis_lines = CASE WHEN new.analysis_detail IS NULL THEN NULL WHEN NOT json_valid(new.analysis_detail) OR new.analysis_detail GLOB '*[^ -~]*' OR new.analysis_detail GLOB '*\u[dD][89abAB]*' OR new.analysis_detail GLOB '*\u0000*' OR new.analysis_detail GLOB '*[eE][0-9][0-9][0-9]*' OR new.analysis_detail GLOB '*[eE][+-][0-9][0-9][0-9]*' THEN '?' WHEN json_type(new.analysis_detail) IS NOT 'object' THEN NULL WHEN (SELECT count(*) FROM json_each(new.analysis_detail) WHERE key = 'lines') > 1 THEN '?' WHEN json_type(new.analysis_detail, '$.lines') IS NULL AND EXISTS (SELECT 1 FROM json_each(new.analysis_detail) WHERE key = 'lines') THEN '?' WHEN json_type(new.analysis_detail, '$.lines') IS NOT 'array' THEN NULL WHEN EXISTS (SELECT 1 FROM json_each(new.analysis_detail, '$.lines') AS e, json_each(e.value) AS k WHERE e.type = 'object' AND k.key IN ('usable', 'line', 'bandwidth_nm') GROUP BY e.id, k.key HAVING count(*) > 1 OR json_type(e.value, '$.' || k.key) IS NULL) THEN '?' ELSE (SELECT json_group_array(json_array(json_type(e.value, '$.usable') IS 'true', CASE WHEN json_type(e.value, '$.line') = 'text' THEN e.value ->> '$.line' END, CASE WHEN json_type(e.value, '$.bandwidth_nm') IN ('integer', 'real') THEN json(e.value -> '$.bandwidth_nm') END)) FROM json_each(new.analysis_detail, '$.lines') AS e WHERE e.type = 'object') END WHERE id = new.id; END;

CREATE TRIGGER frame_verdict_lines_update AFTER UPDATE OF analysis_detail ON frame WHEN new.analysis_detail IS NOT old.analysis_detail AND new.analysis_lines IS old.analysis_lines BEGIN UPDATE frame SET analysis_lines = CASE WHEN new.analysis_detail IS NULL THEN NULL WHEN NOT json_valid(new.analysis_detail) OR new.analysis_detail GLOB '*[^ -~]*' OR new.analysis_detail GLOB '*\u[dD][89abAB]*' OR new.analysis_detail GLOB '*\u0000*' OR new.analysis_detail GLOB '*[eE][0-9][0-9][0-9]*' OR new.analysis_detail GLOB '*[eE][+-][0-9][0-9][0-9]*' THEN '?' WHEN json_type(new.analysis_detail) IS NOT 'object' THEN NULL WHEN (SELECT count(*) FROM json_each(new.analysis_detail) WHERE key = 'lines') > 1 THEN '?' WHEN json_type(new.analysis_detail, '$.lines') IS NULL AND EXISTS (SELECT 1 FROM json_each(new.analysis_detail) WHERE key = 'lines') THEN '?' WHEN json_type(new.analysis_detail, '$.lines') IS NOT 'array' THEN NULL WHEN EXISTS (SELECT 1 FROM json_each(new.analysis_detail, '$.lines') AS e, json_each(e.value) AS k WHERE e.type = 'object' AND k.key IN ('usable', 'line', 'bandwidth_nm') GROUP BY e.id, k.key HAVING count(*) > 1 OR json_type(e.value, '$.' || k.key) IS NULL) THEN '?' ELSE (SELECT json_group_array(json_array(json_type(e.value, '$.usable') IS 'true', CASE WHEN json_type(e.value, '$.line') = 'text' THEN e.value ->> '$.line' END, CASE WHEN json_type(e.value, '$.bandwidth_nm') IN ('integer', 'real') THEN json(e.value -> '$.bandwidth_nm') END)) FROM json_each(new.analysis_detail, '$.lines') AS e WHERE e.type = 'object') END WHERE id = new.id; END;

DROP INDEX ix_frame_raw_light_verdicts;

CREATE INDEX ix_frame_raw_light_verdicts ON frame (frame_type, project_id, analysis_status_source, quarantined_at, "filter", exposure_seconds, captured_at, storage_location_id, processing_origin, capture_purpose, relative_path, analysis_lines) WHERE frame_type = 'light' AND processing_origin IS NULL AND (capture_purpose IS NULL OR capture_purpose = 'science');

-- downgrade

DROP TRIGGER frame_verdict_lines_update;

DROP TRIGGER frame_verdict_lines_insert;

DROP INDEX ix_frame_raw_light_verdicts;

CREATE INDEX ix_frame_raw_light_verdicts ON frame (frame_type, project_id, analysis_status_source, quarantined_at, "filter", exposure_seconds, captured_at, storage_location_id, processing_origin, capture_purpose, relative_path, analysis_detail) WHERE frame_type = 'light' AND processing_origin IS NULL AND (capture_purpose IS NULL OR capture_purpose = 'science');

ALTER TABLE frame DROP COLUMN analysis_lines;
