/*
 * Fills a temporary database that the framing tests then read back through the domain code. SetUp
 * stores one storage location, whose id goes into each frame written later. The other helpers
 * return ids for the caller to pass on, so rows are made parent first: project and setup, then
 * block, then lights. A figure left as nullopt stays absent in the row, so a test states just the
 * figures it is about.
 */
#pragma once
// A small catalogue of projects, capture blocks, setups and lights for the
// framing tests: each helper writes one row in its own unit of work.
#include "base/json.h"
#include "db/engine.h"
#include "db/models.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace keldary::test {

// Tests fill this with designated initialisers, which C++ accepts in declaration order only, so
// moving a field breaks the callers that name several.
struct LightSpec {
    std::optional<double> ra, dec;
    std::optional<double> focal, pixel;
    std::optional<int64_t> width, height, binning;
    std::optional<std::string> header;  // raw header JSON text
    std::string type = "light";
    std::optional<std::string> purpose;
};

class FramingCatalogue : public ::testing::Test {
protected:
    // Being a member, it is built before SetUp runs, so the first session already finds the
    // temporary home.
    TempDataHome home;
    int64_t location = 0;
    // Grows across all calls within a test, so two calls of lights() never write the same relative
    // path.
    int serial = 0;

    void SetUp() override
    {
        db::session_scope([&](db::Session& s) {
            db::StorageLocation loc;
            loc.label = "Disk";
            loc.volume_id = "vol-1";
            db::insert(s, loc);
            // The id is there only after the insert, and lights() depends on it.
            location = loc.id;
        });
    }

    int64_t project(const std::string& name, std::optional<double> focal = std::nullopt,
                    std::optional<double> rotation = std::nullopt, std::optional<int64_t> mosaic = std::nullopt)
    {
        return db::session_scope([&](db::Session& s) {
            db::Project p;
            p.name = name;
            p.framing_focal_length_mm = focal;
            p.framing_rotation_deg = rotation;
            p.mosaic_id = mosaic;
            db::insert(s, p);
            return p.id;
        });
    }

    int64_t setup(const std::string& name, std::optional<int64_t> w, std::optional<int64_t> h,
                  std::optional<double> pixel, std::optional<double> reducer = std::nullopt)
    {
        return db::session_scope([&](db::Session& s) {
            db::EquipmentSetup e;
            e.name = name;
            e.camera_name = "Cam";
            e.telescope_name = "Scope";
            e.sensor_width_px = w;
            e.sensor_height_px = h;
            e.pixel_size_um = pixel;
            e.focal_reducer = reducer;
            db::insert(s, e);
            return e.id;
        });
    }

    int64_t block(int64_t project_id, std::optional<std::string> night, std::optional<int64_t> setup_id = std::nullopt)
    {
        return db::session_scope([&](db::Session& s) {
            db::ObservingSession b;
            b.project_id = project_id;
            b.session_date = night;
            b.setup_id = setup_id;
            db::insert(s, b);
            return b.id;
        });
    }

    // Writes count frames alike in all but path; a block_id of nullopt gives lights that belong to
    // the project but to no block.
    void lights(int64_t project_id, std::optional<int64_t> block_id, const LightSpec& spec, int count = 1)
    {
        db::session_scope([&](db::Session& s) {
            for (int i = 0; i < count; ++i) {
                db::Frame f;
                f.storage_location_id = location;
                f.relative_path = "l" + std::to_string(++serial) + ".fits";
                f.project_id = project_id;
                f.session_id = block_id;
                f.frame_type = spec.type;
                f.capture_purpose = spec.purpose;
                f.frame_ra_deg = spec.ra;
                f.frame_dec_deg = spec.dec;
                f.focal_length_mm = spec.focal;
                f.pixel_size_um = spec.pixel;
                f.image_width = spec.width;
                f.image_height = spec.height;
                f.binning_x = spec.binning;
                db::insert(s, f);
                // The header row refers to the frame's id, so it follows the insert. Without
                // header text no such row exists, which framing tells apart from a header that
                // states no angle.
                if (spec.header) db::put_frame_header(s, f.id, json_loads(*spec.header));
            }
        });
    }
};

}  // namespace keldary::test
