/*
 * Checks the target functions that read and write the database: finding the centre of a block,
 * listing blocks that have no project yet, and assigning a block to a project. Each test fills a
 * temporary data home through the fixture's helpers, then calls the function under test in a
 * session scope of its own. Results are therefore read back from stored rows and not from objects
 * still held by the setup. Blocks must be inserted before their frames, which refer to them by id.
 */
#include "domain/sky/targets.h"

#include "base/errors.h"
#include "db/models.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::targets;

namespace {

// GoogleTest builds a new fixture object for each test, so every test has its own home and its own
// storage location.
class TargetBlocks : public ::testing::Test {
protected:
    // Being a member, it is constructed before SetUp runs and opens the first database session.
    test::TempDataHome home;
    // Filled by SetUp and used by frame() as the storage location of each row it inserts.
    int64_t location = 0;

    void SetUp() override
    {
        db::session_scope([&](db::Session& s) {
            db::StorageLocation loc;
            loc.label = "Disk";
            loc.volume_id = "vol-1";
            db::insert(s, loc);
            location = loc.id;
        });
    }

    // Inserts an observing session and returns its id, which is read after the insert has filled
    // it in. Without a project argument the block is unattributed, which is what the listing tests
    // need.
    int64_t block(std::optional<std::string> night, std::optional<double> focal = 400.0,
                  std::optional<int64_t> project = std::nullopt)
    {
        return db::session_scope([&](db::Session& s) {
            db::ObservingSession b;
            b.session_date = night;
            b.focal_length_mm = focal;
            b.project_id = project;
            b.instrument = "Cam";
            db::insert(s, b);
            return b.id;
        });
    }

    int64_t frame(int64_t session, const std::string& type, std::optional<double> ra, std::optional<double> dec,
                  std::optional<std::string> object = std::nullopt, std::optional<std::string> purpose = std::nullopt)
    {
        // Static, so the number keeps rising across calls and tests and no two frames share a
        // relative path.
        static int n = 0;
        return db::session_scope([&](db::Session& s) {
            db::Frame f;
            f.storage_location_id = location;
            f.session_id = session;
            f.relative_path = "f" + std::to_string(++n) + ".fits";
            f.frame_type = type;
            f.frame_ra_deg = ra;
            f.frame_dec_deg = dec;
            f.object = object;
            f.capture_purpose = purpose;
            db::insert(s, f);
            return f.id;
        });
    }
};

}  // namespace

// Only the first two frames may count. With the third, which has no right ascension, the
// declination median of 10, 12 and 50 would be 12; with the auxiliary light at -40 it would be 10.
// The expected 11 shows that both were left out.
TEST_F(TargetBlocks, CentresUseRawLightsWithAPointing)
{
    int64_t b = block("2024-05-01");
    frame(b, "light", 359.9, 10.0);
    frame(b, "light", 0.1, 12.0);
    frame(b, "light", std::nullopt, 50.0);
    frame(b, "light", 180.0, -40.0, std::nullopt, std::string("auxiliary"));
    frame(b, "flat", 180.0, -40.0);
    auto [ra, dec] = db::session_scope([&](db::Session& s) { return field_centre(s, b); });
    EXPECT_NEAR(*ra, 0.0, 1e-9);
    EXPECT_DOUBLE_EQ(*dec, 11.0);
    // An id that matches no block gives an empty pair and no exception.
    auto none = db::session_scope([&](db::Session& s) { return field_centre(s, b + 100); });
    EXPECT_FALSE(none.first);
}

// Blocks are inserted out of date order, so the result shows real sorting: newest night first, the
// undated one last. The darks-only block has the latest night and would lead the list if lights
// were not required.
TEST_F(TargetBlocks, UnattributedBlocksNewestFirstWithCandidates)
{
    int64_t older = block("2024-04-01", 530.0);
    int64_t newer = block("2024-05-01", std::nullopt);
    int64_t undated = block(std::nullopt);
    int64_t darks_only = block("2024-06-01");
    frame(older, "light", 339.27, 34.42);
    frame(older, "light", 339.26, 34.41);
    // A light without a pointing still makes the block a candidate, only with no position and no
    // matches.
    frame(newer, "light", std::nullopt, std::nullopt);
    frame(undated, "light", 10.68, 41.27);
    frame(darks_only, "dark", 10.68, 41.27);
    auto candidates = db::session_scope([](db::Session& s) { return unattributed_sessions(s); });
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].session_id, newer);
    EXPECT_EQ(candidates[1].session_id, older);
    EXPECT_EQ(candidates[2].session_id, undated);
    EXPECT_TRUE(candidates[0].matches.empty());
    EXPECT_FALSE(candidates[0].ra_deg);
    EXPECT_EQ(candidates[1].lights, 2);
    EXPECT_EQ(candidates[1].instrument, "Cam");
    ASSERT_FALSE(candidates[1].matches.empty());
    // The object is searched for anywhere in the list, so the test does not depend on how
    // neighbouring objects are ranked.
    bool ngc7331 = false;
    for (const auto& m : candidates[1].matches) ngc7331 |= m.obj.name == "NGC 7331";
    EXPECT_TRUE(ngc7331);
    EXPECT_LE(candidates[1].matches.size(), 8u);
    EXPECT_EQ(candidates[2].matches.front().obj.name, "M 31");
}

// The list of ids narrows the search but does not override its conditions: a block must still have
// no project and at least one raw light.
TEST_F(TargetBlocks, UnattributedNarrowedToChosenBlocksKeepsTheRules)
{
    int64_t attributed = db::session_scope([](db::Session& s) {
        db::Project p;
        p.name = "M 31";
        db::insert(s, p);
        return p.id;
    });
    int64_t wanted = block("2024-04-01", 530.0);
    int64_t other = block("2024-05-01");
    int64_t owned = block("2024-05-02", 400.0, attributed);
    int64_t darks_only = block("2024-06-01");
    frame(wanted, "light", 339.27, 34.42);
    frame(other, "light", 10.68, 41.27);
    frame(owned, "light", 10.68, 41.27);
    frame(darks_only, "dark", 10.68, 41.27);

    auto one =
        db::session_scope([&](db::Session& s) { return unattributed_sessions(s, std::vector<int64_t>{wanted}); });
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].session_id, wanted);
    EXPECT_FALSE(one[0].matches.empty());
    // A block with a project or without raw lights is not a candidate, asked for or not.
    auto refused = db::session_scope([&](db::Session& s) {
        // The third id belongs to no block and is passed over without an error.
        return unattributed_sessions(s, std::vector<int64_t>{owned, darks_only, 999});
    });
    EXPECT_TRUE(refused.empty());
    auto both = db::session_scope([&](db::Session& s) {
        return unattributed_sessions(s, std::vector<int64_t>{wanted, other});
    });
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].session_id, other);  // newest night first, as for the whole archive
    // An empty list asks for no blocks. It must not be treated like the omitted argument, which
    // covers the whole archive.
    auto none = db::session_scope([&](db::Session& s) { return unattributed_sessions(s, std::vector<int64_t>{}); });
    EXPECT_TRUE(none.empty());
}

// Assigning a block also hands the project to its frames and records their object texts as
// aliases. An alias that already points to another project wins: the frame named "taken" stays
// without a project and the alias is left alone.
TEST_F(TargetBlocks, AssignSession)
{
    int64_t existing = db::session_scope([](db::Session& s) {
        db::Project p;
        p.name = "M 31";
        db::insert(s, p);
        db::Project other;
        other.name = "Elsewhere";
        db::insert(s, other);
        db::ObjectAlias alias;
        alias.raw_object = "taken";
        alias.project_id = other.id;
        db::insert(s, alias);
        return p.id;
    });
    int64_t b = block("2024-05-01");
    int64_t light = frame(b, "light", 10.0, 41.0, std::string("andromeda"));
    int64_t dark = frame(b, "dark", std::nullopt, std::nullopt, std::string("taken"));
    int64_t bias = frame(b, "bias", std::nullopt, std::nullopt, std::string(""));
    // A frame without an object text has no alias to consult and simply follows its block.
    int64_t flat = frame(b, "flat", std::nullopt, std::nullopt);
    // The name is normalised before the lookup, so this text becomes "M 31" and finds the existing
    // project. The count of two projects below confirms that no duplicate was made.
    auto project = db::session_scope([&](db::Session& s) { return assign_session(s, b, "  messier 031 "); });
    EXPECT_EQ(project.id, existing);
    db::session_scope([&](db::Session& s) {
        EXPECT_EQ(db::get<db::ObservingSession>(s, b)->project_id, existing);
        EXPECT_EQ(db::get<db::Frame>(s, light)->project_id, existing);
        EXPECT_EQ(db::get<db::Frame>(s, flat)->project_id, existing);
        EXPECT_EQ(db::get<db::Frame>(s, dark)->project_id, std::nullopt);
        EXPECT_EQ(db::get<db::Frame>(s, bias)->project_id, std::nullopt);
        auto aliases = db::select<db::ObjectAlias>(s, "ORDER BY raw_object");
        ASSERT_EQ(aliases.size(), 2u);
        EXPECT_EQ(aliases[0].raw_object, "andromeda");
        EXPECT_EQ(aliases[0].project_id, existing);
        EXPECT_EQ(aliases[1].raw_object, "taken");
        EXPECT_NE(aliases[1].project_id, existing);  // never redirected
        EXPECT_EQ(db::select<db::Project>(s, "").size(), 2u);
    });
    // A new name creates its project; an unknown block rolls it back.
    int64_t b2 = block("2024-05-02");
    auto created = db::session_scope([&](db::Session& s) { return assign_session(s, b2, "ngc0891"); });
    EXPECT_EQ(created.name, "NGC 891");
    try {
        db::session_scope([&](db::Session& s) { return assign_session(s, 9999, "Brand New"); });
        // Reached only if no exception was thrown; without it the test would pass silently in that
        // case.
        ADD_FAILURE();
    } catch (const LookupError& e) {
        EXPECT_EQ(std::string(e.what()), "unknown session 9999");
    }
    // Looked up in a new session scope, because only there does it show whether the failed one
    // left the project behind.
    db::session_scope(
        [](db::Session& s) { EXPECT_TRUE(db::select<db::Project>(s, "WHERE name = ?", "Brand New").empty()); });
    // A name of nothing but spaces is refused with a different error type than an unknown block,
    // even though b2 exists.
    EXPECT_THROW(db::session_scope([&](db::Session& s) { return assign_session(s, b2, "   "); }), ValueError);
}
