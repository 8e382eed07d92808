#include "db/database_reset_summary.h"
#include "db/engine.h"
#include "db/models.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace keldary;

TEST(ResetSummary, CountsRebuildableRowsAndDecisions)
{
    test::TempDataHome home;
    db::init();
    EXPECT_EQ(db::session_scope([](db::Session& s) { return db::summarise(s); }), db::ResetSummary{});

    db::session_scope([](db::Session& s) {
        db::StorageLocation loc;
        loc.label = "disk";
        loc.volume_id = "vol-1";
        db::insert(s, loc);
        db::Project p;
        p.name = "M 31";
        db::insert(s, p);
        auto frame = [&](const char* path, std::optional<std::string> type, std::optional<std::string> origin,
                         const char* source) {
            db::Frame f;
            f.storage_location_id = loc.id;
            f.relative_path = path;
            f.frame_type = type;
            f.processing_origin = origin;
            f.analysis_status_source = source;
            db::insert(s, f);
        };
        frame("a.fits", "light", std::nullopt, "manual");
        frame("b.fits", "light", std::nullopt, "orbel_window");
        frame("c.fits", "light", std::nullopt, "auto");
        frame("d.xisf", "light", std::string("integrated"), "manual");  // processing output
        frame("e.fits", "dark", std::nullopt, "manual");
        db::FilterDefinition described, unassigned;
        described.raw_name = "Ha";
        described.kind = "narrowband";
        unassigned.raw_name = "L";
        db::insert(s, described);
        db::insert(s, unassigned);
        db::ObservingSite site;
        site.name = "Garden";
        db::insert(s, site);
        db::ObjectAlias oa;
        oa.raw_object = "Andromeda";
        oa.project_id = p.id;
        db::insert(s, oa);
        db::EquipmentAlias ea;
        ea.kind = "instrument";
        ea.raw_name = "ZWO ASI2600MM";
        ea.canonical_name = "ASI2600MM";
        db::insert(s, ea);
        db::put_setting(s, "features", Json::object({{"orbel", true}}));
        db::CalibrationExclusion ce;
        ce.frame_type = "dark";
        db::insert(s, ce);
    });

    const auto summary = db::session_scope([](db::Session& s) { return db::summarise(s); });
    EXPECT_EQ(summary.frames, 5);
    EXPECT_EQ(summary.projects, 1);
    EXPECT_EQ(summary.described_filters, 1);
    EXPECT_EQ(summary.sites, 1);
    EXPECT_EQ(summary.aliases, 2);
    EXPECT_EQ(summary.settings, 1);
    EXPECT_EQ(summary.calibration_exclusions, 1);
    EXPECT_EQ(summary.assessed_lights, 2);
}
