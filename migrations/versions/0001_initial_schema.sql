-- revision: 0001
-- down_revision: none
-- message: the catalogue schema as revisions began

CREATE TABLE storage_location (
	id INTEGER NOT NULL,
	label VARCHAR NOT NULL,
	volume_id VARCHAR NOT NULL,
	last_known_mount VARCHAR,
	total_bytes INTEGER,
	free_bytes INTEGER,
	last_seen_at VARCHAR,
	PRIMARY KEY (id),
	UNIQUE (volume_id)
);

CREATE TABLE project (
	id INTEGER NOT NULL,
	name VARCHAR NOT NULL,
	catalog_id VARCHAR,
	common_name VARCHAR,
	object_type VARCHAR,
	ra FLOAT,
	dec FLOAT,
	status VARCHAR NOT NULL,
	rating INTEGER,
	notes VARCHAR,
	framing_focal_length_mm FLOAT,
	framing_rotation_deg FLOAT,
	mosaic_id INTEGER,
	hidden BOOLEAN NOT NULL DEFAULT 0,
	in_statistics BOOLEAN NOT NULL DEFAULT 1,
	created_at VARCHAR NOT NULL,
	PRIMARY KEY (id),
	FOREIGN KEY (mosaic_id) REFERENCES project (id)
);

CREATE TABLE session (
	id INTEGER NOT NULL,
	project_id INTEGER,
	session_date VARCHAR,
	instrument VARCHAR,
	telescope VARCHAR,
	focal_length_mm FLOAT,
	filter_name VARCHAR,
	site_lat FLOAT,
	site_lon FLOAT,
	site_elev_m FLOAT,
	site_id INTEGER,
	setup_id INTEGER,
	analysis_config JSON,
	notes VARCHAR,
	PRIMARY KEY (id),
	FOREIGN KEY (project_id) REFERENCES project (id),
	FOREIGN KEY (site_id) REFERENCES observing_site (id),
	FOREIGN KEY (setup_id) REFERENCES equipment_setup (id)
);

CREATE TABLE frame (
	id INTEGER NOT NULL,
	session_id INTEGER,
	project_id INTEGER,
	storage_location_id INTEGER NOT NULL,
	scan_root_id INTEGER,
	relative_path VARCHAR NOT NULL,
	file_name VARCHAR,
	file_size_bytes INTEGER,
	file_hash VARCHAR,
	file_mtime VARCHAR,
	captured_at VARCHAR,
	frame_type VARCHAR,
	exposure_seconds FLOAT,
	"filter" VARCHAR,
	gain FLOAT,
	"offset" FLOAT,
	ccd_temp_c FLOAT,
	set_temp_c FLOAT,
	binning_x INTEGER,
	binning_y INTEGER,
	instrument VARCHAR,
	telescope VARCHAR,
	focal_length_mm FLOAT,
	pixel_size_um FLOAT,
	image_width INTEGER,
	image_height INTEGER,
	object VARCHAR,
	frame_ra VARCHAR,
	frame_dec VARCHAR,
	frame_ra_deg FLOAT,
	frame_dec_deg FLOAT,
	airmass FLOAT,
	object_alt FLOAT,
	read_mode VARCHAR,
	bayer_pattern VARCHAR,
	software VARCHAR,
	site_lat FLOAT,
	site_lon FLOAT,
	site_elev_m FLOAT,
	processing_origin VARCHAR,
	processing_evidence JSON,
	capture_purpose VARCHAR,
	capture_purpose_source VARCHAR,
	analysis_status VARCHAR NOT NULL,
	analysis_status_source VARCHAR NOT NULL,
	analysis_status_reason VARCHAR,
	analysis_detail JSON,
	quarantined_at VARCHAR,
	quality JSON,
	quality_measured_at VARCHAR,
	sky_measured JSON,
	sky_measured_at VARCHAR,
	raw_header JSON,
	scanned_at VARCHAR,
	created_at VARCHAR NOT NULL,
	PRIMARY KEY (id),
	CONSTRAINT uq_frame_location_path UNIQUE (storage_location_id, relative_path),
	FOREIGN KEY (session_id) REFERENCES session (id),
	FOREIGN KEY (project_id) REFERENCES project (id),
	FOREIGN KEY (storage_location_id) REFERENCES storage_location (id),
	FOREIGN KEY (scan_root_id) REFERENCES scan_root (id)
);

CREATE TABLE scan_root (
	id INTEGER NOT NULL,
	storage_location_id INTEGER NOT NULL,
	relative_path VARCHAR NOT NULL,
	first_scanned_at VARCHAR NOT NULL,
	last_scanned_at VARCHAR NOT NULL,
	scan_count INTEGER NOT NULL,
	files_seen INTEGER NOT NULL,
	frames_added INTEGER NOT NULL,
	frames_updated INTEGER NOT NULL,
	frames_unchanged INTEGER NOT NULL,
	unreadable_files INTEGER NOT NULL,
	artifact_files INTEGER NOT NULL,
	PRIMARY KEY (id),
	CONSTRAINT uq_scan_root_location_path UNIQUE (storage_location_id, relative_path),
	FOREIGN KEY (storage_location_id) REFERENCES storage_location (id)
);

CREATE TABLE scan_error (
	id INTEGER NOT NULL,
	storage_location_id INTEGER NOT NULL,
	scan_root_id INTEGER,
	relative_path VARCHAR NOT NULL,
	size_bytes INTEGER,
	error VARCHAR NOT NULL,
	first_seen_at VARCHAR NOT NULL,
	last_seen_at VARCHAR NOT NULL,
	PRIMARY KEY (id),
	CONSTRAINT uq_scan_error_location_path UNIQUE (storage_location_id, relative_path),
	FOREIGN KEY (storage_location_id) REFERENCES storage_location (id),
	FOREIGN KEY (scan_root_id) REFERENCES scan_root (id)
);

CREATE TABLE ignored_path (
	id INTEGER NOT NULL,
	storage_location_id INTEGER NOT NULL,
	relative_path VARCHAR NOT NULL,
	created_at VARCHAR NOT NULL,
	PRIMARY KEY (id),
	CONSTRAINT uq_ignored_path_location_path UNIQUE (storage_location_id, relative_path),
	FOREIGN KEY (storage_location_id) REFERENCES storage_location (id)
);

CREATE TABLE capture_purpose_rule (
	id INTEGER NOT NULL,
	storage_location_id INTEGER NOT NULL,
	relative_path VARCHAR NOT NULL,
	purpose VARCHAR NOT NULL,
	created_at VARCHAR NOT NULL,
	PRIMARY KEY (id),
	CONSTRAINT uq_capture_purpose_rule_location_path UNIQUE (storage_location_id, relative_path),
	FOREIGN KEY (storage_location_id) REFERENCES storage_location (id)
);

CREATE TABLE object_alias (
	id INTEGER NOT NULL,
	raw_object VARCHAR NOT NULL,
	project_id INTEGER NOT NULL,
	PRIMARY KEY (id),
	UNIQUE (raw_object),
	FOREIGN KEY (project_id) REFERENCES project (id)
);

CREATE TABLE pipeline_artifact (
	id INTEGER NOT NULL,
	storage_location_id INTEGER NOT NULL,
	scan_root_id INTEGER,
	project_id INTEGER,
	relative_path VARCHAR NOT NULL,
	file_name VARCHAR,
	file_size_bytes INTEGER,
	file_mtime VARCHAR,
	kind VARCHAR NOT NULL,
	pipeline_stage VARCHAR,
	config_signature VARCHAR,
	source_frame_type VARCHAR,
	master_frame_count INTEGER,
	object VARCHAR,
	described_at VARCHAR,
	evidence JSON,
	scanned_at VARCHAR,
	created_at VARCHAR NOT NULL,
	PRIMARY KEY (id),
	CONSTRAINT uq_artifact_location_path UNIQUE (storage_location_id, relative_path),
	FOREIGN KEY (storage_location_id) REFERENCES storage_location (id),
	FOREIGN KEY (scan_root_id) REFERENCES scan_root (id),
	FOREIGN KEY (project_id) REFERENCES project (id)
);

CREATE TABLE equipment_alias (
	id INTEGER NOT NULL,
	kind VARCHAR NOT NULL,
	raw_name VARCHAR NOT NULL,
	canonical_name VARCHAR NOT NULL,
	notes VARCHAR,
	PRIMARY KEY (id),
	CONSTRAINT uq_equipment_alias_kind_raw UNIQUE (kind, raw_name)
);

CREATE TABLE equipment_setup (
	id INTEGER NOT NULL,
	name VARCHAR NOT NULL,
	camera_name VARCHAR NOT NULL,
	telescope_name VARCHAR NOT NULL,
	color VARCHAR NOT NULL,
	notes VARCHAR,
	sensor_width_px INTEGER,
	sensor_height_px INTEGER,
	pixel_size_um FLOAT,
	focal_reducer FLOAT,
	PRIMARY KEY (id),
	UNIQUE (name)
);

CREATE TABLE filter_definition (
	id INTEGER NOT NULL,
	raw_name VARCHAR NOT NULL,
	display_name VARCHAR,
	kind VARCHAR NOT NULL,
	lines JSON,
	effective_width_nm FLOAT,
	brand VARCHAR,
	notes VARCHAR,
	PRIMARY KEY (id),
	UNIQUE (raw_name)
);

CREATE TABLE observing_site (
	id INTEGER NOT NULL,
	name VARCHAR NOT NULL,
	latitude FLOAT NOT NULL,
	longitude FLOAT NOT NULL,
	elevation_m FLOAT,
	sqm FLOAT,
	bortle FLOAT,
	threshold_broadband FLOAT,
	threshold_narrowband FLOAT,
	timezone VARCHAR,
	color VARCHAR NOT NULL,
	notes VARCHAR,
	PRIMARY KEY (id),
	UNIQUE (name)
);

CREATE TABLE app_setting (
	"key" VARCHAR NOT NULL,
	value JSON,
	PRIMARY KEY ("key")
);

CREATE TABLE analysis_profile (
	id INTEGER NOT NULL,
	name VARCHAR NOT NULL,
	normalized_name VARCHAR NOT NULL,
	config JSON,
	created_at VARCHAR NOT NULL,
	updated_at VARCHAR NOT NULL,
	PRIMARY KEY (id),
	UNIQUE (normalized_name)
);

CREATE TABLE calibration_exclusion (
	id INTEGER NOT NULL,
	frame_type VARCHAR NOT NULL,
	instrument VARCHAR,
	gain FLOAT,
	"offset" FLOAT,
	set_temp_c FLOAT,
	binning INTEGER,
	read_mode VARCHAR,
	exposure_seconds FLOAT NOT NULL,
	reason VARCHAR,
	notes VARCHAR,
	confirmed_at VARCHAR NOT NULL,
	PRIMARY KEY (id)
);

CREATE TABLE project_merge (
	id INTEGER NOT NULL,
	target_id INTEGER NOT NULL,
	source_name VARCHAR NOT NULL,
	whole_project BOOLEAN NOT NULL,
	source_removed BOOLEAN NOT NULL,
	record JSON NOT NULL,
	merged_at VARCHAR NOT NULL,
	PRIMARY KEY (id),
	FOREIGN KEY (target_id) REFERENCES project (id)
);

CREATE TABLE capture_goal (
	id INTEGER NOT NULL,
	project_id INTEGER NOT NULL,
	kind VARCHAR NOT NULL,
	label VARCHAR NOT NULL,
	normalized_label VARCHAR NOT NULL,
	target_seconds FLOAT NOT NULL,
	target_frames INTEGER,
	created_at VARCHAR NOT NULL,
	updated_at VARCHAR NOT NULL,
	PRIMARY KEY (id),
	CONSTRAINT uq_capture_goal_project_kind_label UNIQUE (project_id, kind, normalized_label),
	FOREIGN KEY (project_id) REFERENCES project (id)
);

CREATE TABLE stacking_plan (
	id INTEGER NOT NULL,
	project_id INTEGER NOT NULL,
	name VARCHAR NOT NULL,
	normalized_name VARCHAR NOT NULL,
	selection JSON NOT NULL,
	created_at VARCHAR NOT NULL,
	updated_at VARCHAR NOT NULL,
	PRIMARY KEY (id),
	CONSTRAINT uq_stacking_plan_project_normalized_name UNIQUE (project_id, normalized_name),
	FOREIGN KEY (project_id) REFERENCES project (id)
);

CREATE INDEX ix_project_mosaic_id ON project (mosaic_id);
CREATE INDEX ix_session_date ON session (session_date);
CREATE INDEX ix_session_setup_id ON session (setup_id);
CREATE INDEX ix_frame_scan_root_id ON frame (scan_root_id);
CREATE INDEX ix_frame_captured_at ON frame (captured_at);
CREATE INDEX ix_frame_type ON frame (frame_type);
CREATE INDEX ix_frame_hash ON frame (file_hash);
CREATE INDEX ix_frame_project_rollup ON frame (project_id, frame_type, capture_purpose, processing_origin, session_id, exposure_seconds, file_size_bytes, analysis_status, instrument, storage_location_id);
CREATE INDEX ix_frame_project_optics ON frame (project_id, frame_type, processing_origin, "filter", bayer_pattern);
CREATE INDEX ix_frame_unreviewed ON frame (frame_type, processing_origin) WHERE analysis_detail IS NULL;
CREATE INDEX ix_frame_session_rollup ON frame (session_id, frame_type, capture_purpose, processing_origin, "filter", exposure_seconds, analysis_status, captured_at);
CREATE INDEX ix_pipeline_artifact_scan_root_id ON pipeline_artifact (scan_root_id);
CREATE INDEX ix_pipeline_artifact_project_id ON pipeline_artifact (project_id);
CREATE INDEX ix_pipeline_artifact_pipeline_stage ON pipeline_artifact (pipeline_stage);
CREATE INDEX ix_pipeline_artifact_config_signature ON pipeline_artifact (config_signature);
CREATE INDEX ix_project_merge_target_id ON project_merge (target_id);
CREATE INDEX ix_capture_goal_project_id ON capture_goal (project_id);
CREATE INDEX ix_stacking_plan_project_id ON stacking_plan (project_id);
