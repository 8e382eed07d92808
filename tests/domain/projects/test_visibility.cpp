#include "base/errors.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/projects/visibility.h"
#include "support/context_catalogue_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace keldary;
using projects::ProjectVisibility;

namespace {

int64_t add_project(db::Session& s, const std::string& name, std::optional<int64_t> mosaic = std::nullopt)
{
    db::Project p;
    p.name = name;
    p.mosaic_id = mosaic;
    db::insert(s, p);
    return p.id;
}

const ProjectVisibility& named(const std::vector<ProjectVisibility>& rows, const std::string& name)
{
    for (const auto& r : rows)
        if (r.name == name) return r;
    throw std::runtime_error("no row " + name);
}

class VisibilityTest : public ::testing::Test {
protected:
    test::TempDataHome home;
};

}  // namespace

TEST_F(VisibilityTest, OverviewCountsNightsRawScienceLightsAndNamesTheMosaic)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder b(s);
        const int64_t mosaic = add_project(s, "veil mosaic");
        const int64_t panel = add_project(s, "Veil East", mosaic);
        const int64_t other = add_project(s, "andromeda");
        const int64_t b1 = b.block({}, {}, {}, std::string("2026-08-10"));
        const int64_t b2 = b.block({}, {}, {}, std::string("2026-08-12"));
        const int64_t b3 = b.block({}, {}, {}, std::string("2026-08-12"));  // same night, another block
        const int64_t undated = b.block();
        struct Spec {
            int64_t block;
            const char* type;
            double exposure;
            std::optional<std::string> origin;
            std::optional<std::string> purpose;
        };
        for (const Spec& spec : std::vector<Spec>{{b1, "light", 300, {}, {}},
                                                  {b2, "light", 120, {}, std::string("science")},
                                                  {b3, "light", 60, {}, std::string("auxiliary")},  // not counted
                                                  {b3, "flat", 2, {}, {}},                          // not a light
                                                  {b2, "light", 600, std::string("stack"), {}},     // processed
                                                  {undated, "light", 30, {}, {}}}) {
            auto f = b.frame(spec.block, spec.type);
            f.project_id = panel;
            f.exposure_seconds = spec.exposure;
            f.processing_origin = spec.origin;
            f.capture_purpose = spec.purpose;
            b.add(f);
        }
        (void)other;
    });
    const auto rows = db::session_scope([](db::Session& s) { return projects::overview(s); });
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].name, "andromeda");  // ordered by lower-cased name
    EXPECT_EQ(rows[1].name, "Veil East");
    EXPECT_EQ(rows[2].name, "veil mosaic");
    const auto& panel = named(rows, "Veil East");
    EXPECT_EQ(panel.nights, 2);
    EXPECT_DOUBLE_EQ(panel.integration_seconds, 300 + 120 + 30);
    EXPECT_EQ(panel.last_night, "2026-08-12");
    EXPECT_EQ(panel.mosaic_name, "veil mosaic");
    const auto& empty = named(rows, "veil mosaic");
    EXPECT_EQ(empty.nights, 0);
    EXPECT_DOUBLE_EQ(empty.integration_seconds, 0.0);
    EXPECT_FALSE(empty.last_night);
    EXPECT_FALSE(empty.mosaic_name);
    EXPECT_TRUE(empty.counts());
}

TEST_F(VisibilityTest, FlagsFollowTheRuleThatAVisibleProjectAlwaysCounts)
{
    const int64_t id = db::session_scope([](db::Session& s) { return add_project(s, "M 31"); });
    db::session_scope([&](db::Session& s) {
        EXPECT_THROW(projects::set_in_statistics(s, id, false), ValueError);
        auto visible = projects::set_in_statistics(s, id, true);  // accepted, changes nothing
        ASSERT_TRUE(visible);
        EXPECT_TRUE(visible->in_statistics);

        auto hidden = projects::set_hidden(s, id, true);
        ASSERT_TRUE(hidden);
        EXPECT_TRUE(hidden->hidden);
        EXPECT_TRUE(hidden->in_statistics);  // hiding changes no figure
        EXPECT_TRUE(hidden->counts());

        auto out = projects::set_in_statistics(s, id, false);
        ASSERT_TRUE(out);
        EXPECT_FALSE(out->in_statistics);
        EXPECT_FALSE(out->counts());

        auto shown = projects::set_hidden(s, id, false);
        ASSERT_TRUE(shown);
        EXPECT_FALSE(shown->hidden);
        EXPECT_TRUE(shown->in_statistics);  // showing puts it back into the figures
    });
}

TEST_F(VisibilityTest, UnknownProjectIsAnsweredWithNothingAndNothingIsWritten)
{
    db::session_scope([](db::Session& s) {
        EXPECT_FALSE(projects::set_hidden(s, 4711, true));
        EXPECT_FALSE(projects::set_in_statistics(s, 4711, false));
        EXPECT_TRUE(projects::overview(s).empty());
    });
}

TEST_F(VisibilityTest, OrdersByCaseFoldedNameThenIdAndSettersAnswerWithTheOverviewRow)
{
    const auto ids = db::session_scope([](db::Session& s) {
        test::CatalogueBuilder b(s);
        std::vector<int64_t> made;
        for (const char* name :
             {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "VEIL", "\xCF\x83\xCE\xB1\xCE\xB2", "veil", "andromeda"})
            made.push_back(add_project(s, name));
        const int64_t block = b.block({}, {}, {}, std::string("2026-08-10"));
        s.execute("UPDATE session SET project_id = ? WHERE id = ?", made[1], block);
        s.execute("INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, frame_type, "
                  "analysis_status, analysis_status_source,"
                  " exposure_seconds, created_at) VALUES (?, ?, 1, 'a.fits', 'light', 'included', 'auto', 120.0, 'x'),"
                  " (?, ?, 1, 'b.fits', 'flat', 'included', 'auto', 2.0, 'x')",
                  block, made[1], block, made[1]);
        return made;
    });
    auto rows = db::session_scope([](db::Session& s) { return projects::overview(s); });
    std::vector<int64_t> order;
    for (const auto& r : rows) order.push_back(r.project_id);
    // Greek capitals fold to the small letters (SQLite's lower() leaves them), so "σαβ" comes before "ΣΟΦΙΑ".
    EXPECT_EQ(order, (std::vector<int64_t>{ids[4], ids[1], ids[3], ids[2], ids[0]}));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto fresh = db::session_scope([&](db::Session& s) { return projects::set_hidden(s, r.project_id, false); });
        ASSERT_TRUE(fresh);
        EXPECT_EQ(*fresh, r);
    }
    EXPECT_EQ(rows[1].nights, 1);
    EXPECT_DOUBLE_EQ(rows[1].integration_seconds, 120.0);
}
