-- revision: 0007
-- down_revision: 0006
-- message: the camera index also holds what the headers say about each camera
--
-- The Equipment page shows, per camera, every resolution, pixel size, binning,
-- Bayer pattern and read mode its frames' headers carry. Frame rows carry the
-- raw header inline (kilobytes each), so finding those few distinct settings
-- read the whole table on every reload: at half a million frames about a third
-- of a second before the page could show anything. The index by camera name
-- now holds those settings after the name, so the page steps through it in
-- order and never touches a row; the search's camera source, which steps
-- through distinct names, is served by its leading column as before, and a
-- write still updates one index for the camera, not two.

DROP INDEX ix_frame_instrument;
CREATE INDEX ix_frame_instrument ON frame (instrument, image_width, image_height, pixel_size_um, binning_x, binning_y, bayer_pattern, read_mode);

-- downgrade

DROP INDEX ix_frame_instrument;
CREATE INDEX ix_frame_instrument ON frame (instrument);
