-- revision: 0010
-- down_revision: 0009
-- message: an index holding every raw light's calibration key
--
-- The calibration page counts every raw science light into its group: project,
-- block, camera, telescope, filter, gain, offset, set temperature, exposure,
-- binning and read mode, and whether the light is kept and not quarantined.
-- Each light's row carries its raw header (kilobytes), so that count read a
-- few lights per page of the table; at a million frames it took seconds. This
-- index holds those columns of the raw lights alone, so the count reads no
-- frame row. It leads with the frame type, which every entry shares, so the
-- planner weighs it against the frame type's own index, and ends with the two
-- columns the raw-light condition tests, without which the planner would read
-- the rows anyway to test them. It leaves out the verdict's source and
-- detail: an assessment that keeps a light's status does not touch it.

CREATE INDEX ix_frame_light_groups ON frame (frame_type, project_id, session_id, instrument, telescope, "filter", gain, "offset", set_temp_c, exposure_seconds, binning_x, read_mode, analysis_status, quarantined_at, processing_origin, capture_purpose) WHERE frame_type = 'light' AND processing_origin IS NULL AND (capture_purpose IS NULL OR capture_purpose = 'science');

-- downgrade

DROP INDEX ix_frame_light_groups;
