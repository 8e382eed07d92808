/*
 * Tests the path rules kept for a storage location, those that ignore a folder and those that mark
 * its lights as auxiliary, together with the purpose labels on frames. The Rules fixture inserts
 * one location and one observing session, and frame() adds frames that belong to both. Rules match
 * whole folder names without regard to letter case. A label set by hand is left alone by the
 * rules. The last test checks which frames the selections take, by type, purpose and processing
 * origin.
 */
#include "domain/ingest/purpose.h"

#include "db/models.h"
#include "db/selections.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace keldary;

namespace {

class Rules : public ::testing::Test {
protected:
    test::TempDataHome home;
    // Filled in by SetUp(); frame() and the rule calls need the ids of rows that exist.
    int64_t location = 0;
    int64_t block = 0;

    void SetUp() override
    {
        db::session_scope([&](db::Session& s) {
            db::StorageLocation loc;
            loc.label = "Disk";
            loc.volume_id = "vol-1";
            db::insert(s, loc);
            location = loc.id;
            db::ObservingSession b;
            b.session_date = "2024-05-01";
            db::insert(s, b);
            block = b.id;
        });
    }

    // The defaults give a light without any purpose. A value for origin marks the frame as a
    // result of processing.
    int64_t frame(const std::string& path, const std::string& type = "light",
                  std::optional<std::string> source = std::nullopt, std::optional<std::string> purpose = std::nullopt,
                  std::optional<std::string> origin = std::nullopt)
    {
        return db::session_scope([&](db::Session& s) {
            db::Frame f;
            f.storage_location_id = location;
            f.session_id = block;
            f.relative_path = path;
            f.frame_type = type;
            f.capture_purpose_source = source;
            f.capture_purpose = purpose;
            f.processing_origin = origin;
            db::insert(s, f);
            return f.id;
        });
    }

    // Reads the frame in a session of its own, so changes made in an earlier scope are seen. The
    // id must exist, since the result is dereferenced at once.
    db::Frame get(int64_t id)
    {
        return *db::session_scope([&](db::Session& s) { return db::get<db::Frame>(s, id); });
    }
};

}  // namespace

TEST(CapturePurpose, AutomaticClassification)
{
    using namespace capture_purpose;
    EXPECT_TRUE(is_snapshot_path("Night1/Snapshots/a.fits"));
    EXPECT_TRUE(is_snapshot_path("SNAPSHOT/a.fits"));
    EXPECT_TRUE(is_snapshot_path("a\\snapshot\\b.fits"));
    // A folder has to carry the name; a file name that begins with it does not count.
    EXPECT_FALSE(is_snapshot_path("Night1/snapshot_001.fits"));
    EXPECT_FALSE(is_snapshot_path("Snaps/a.fits"));
    // Names outside ASCII go through full folding: long s folds to "s".
    EXPECT_TRUE(is_snapshot_path("Night1/\xC5\xBFnapshots/a.fits"));
    // Folding evens out letter case but does not strip accents.
    EXPECT_FALSE(is_snapshot_path("Night1/Sn\xC3\xA4pshot/a.fits"));
    auto snap = automatic_classification("Night1/Snapshots/a.fits", std::string("light"), {});
    EXPECT_EQ(snap, std::make_pair(AUXILIARY, SNAPSHOT_PATH));
    // The same folder says nothing about a flat: the label is for lights.
    EXPECT_EQ(automatic_classification("Night1/Snapshots/f.fits", std::string("flat"), {}), std::nullopt);
    // "snaps" is no snapshot folder name, so the label can come just from the rule, which matches
    // despite its capitals.
    EXPECT_EQ(automatic_classification("astro/snaps/x.fits", std::string("light"), {"Astro/Snaps"}),
              std::make_pair(AUXILIARY, PATH_RULE));
    // An empty rule stands for the volume root and covers every path.
    EXPECT_EQ(automatic_classification("x.fits", std::string("light"), {""}), std::make_pair(AUXILIARY, PATH_RULE));
    // The file lies above the rule's folder, not below it.
    EXPECT_EQ(automatic_classification("Astro/x.fits", std::string("light"), {"Astro/M31"}), std::nullopt);
    // Without a frame type there is no label, even under a rule on the root.
    EXPECT_EQ(automatic_classification("Astro/x.fits", std::nullopt, {""}), std::nullopt);
}

TEST_F(Rules, IgnoreRulesNeverNest)
{
    using namespace ignored_paths;
    db::session_scope([&](db::Session& s) {
        ignore(s, location, "Astro/M31");
        // The trailing backslash is trimmed, and the wider rule takes the place of the one on
        // Astro/M31, which leaves a single rule.
        ignore(s, location, "Astro\\");
        auto rules = rules_for_location(s, location);
        ASSERT_EQ(rules.size(), 1u);
        EXPECT_EQ(rules[0].relative_path, "Astro");
        // Caught by hand because the exception carries the rule that already covers the path, and
        // that is checked too.
        try {
            ignore(s, location, "astro/M31/Ha");
            ADD_FAILURE() << "covered path was ignored again";
        } catch (const AlreadyIgnoredError& e) {
            EXPECT_EQ(e.rule().relative_path, "Astro");
            EXPECT_EQ(std::string(e.what()), "Astro");
            EXPECT_EQ(e.kind(), "AlreadyIgnoredError");
        }
        EXPECT_THROW(ignore(s, location, "a/../b"), ValueError);
        // Any path below a rule finds it, and the whole rule goes: after this, nothing under Astro
        // is ignored.
        auto removed = stop_ignoring(s, location, "Astro/M31/Ha");
        ASSERT_TRUE(removed);
        EXPECT_EQ(removed->relative_path, "Astro");
        EXPECT_TRUE(rules_for_location(s, location).empty());
        EXPECT_FALSE(stop_ignoring(s, location, "Astro"));
        // A rule on the volume root covers every path of the location.
        ignore(s, location, "");
        EXPECT_TRUE(effective_rule(s, location, "any/thing.fits"));
        // Rules hold for their own location, even one on the root.
        EXPECT_FALSE(effective_rule(s, location + 1, "any/thing.fits"));
    });
}

TEST_F(Rules, ClosestRuleIsTheLongest)
{
    db::session_scope([&](db::Session& s) {
        // Inserted directly, because ignore() would not leave A and A/B side by side.
        for (const char* p : {"A", "B/C"}) {
            db::IgnoredPath r;
            r.storage_location_id = location;
            r.relative_path = p;
            db::insert(s, r);
        }
        db::IgnoredPath nested;
        nested.storage_location_id = location;
        nested.relative_path = "A/B";
        db::insert(s, nested);
        // Both A and A/B cover this path; the longer one is returned.
        EXPECT_EQ(ignored_paths::effective_rule(s, location, "a/b/c.fits")->relative_path, "A/B");
        EXPECT_EQ(ignored_paths::effective_rule(s, location, "A/x.fits")->relative_path, "A");
        // "B/Cx" begins with the text "B/C" but is a different folder.
        EXPECT_FALSE(ignored_paths::effective_rule(s, location, "B/Cx"));
        EXPECT_EQ(ignored_paths::all_rules(s).size(), 3u);
    });
}

// One frame for each way a rule can meet it: unlabelled, labelled by its snapshot folder, decided
// by hand, not a light, already processed, and outside the folder.
TEST_F(Rules, AuxiliaryRuleRelabelsAllButHandDecisions)
{
    using namespace capture_purpose;
    int64_t plain = frame("Astro/Snaps/a.fits");
    int64_t snapped = frame("astro/snaps/Snapshot/b.fits", "light", SNAPSHOT_PATH, AUXILIARY);
    int64_t manual = frame("Astro/Snaps/c.fits", "light", MANUAL, SCIENCE);
    int64_t flat = frame("Astro/Snaps/f.fits", "flat");
    int64_t stacked = frame("Astro/Snaps/s.fits", "light", std::nullopt, std::nullopt, std::string("integrated"));
    // Shares the text of the rule's path but lies in another folder.
    int64_t outside = frame("Astro/Snapsx/o.fits");
    db::session_scope([&](db::Session& s) {
        auto rule = add_auxiliary_rule(s, location, "Astro/Snaps");
        EXPECT_EQ(rule.purpose, AUXILIARY);
        // Below an existing rule: the existing rule comes back, nothing changes.
        auto again = add_auxiliary_rule(s, location, "Astro/Snaps/deeper");
        EXPECT_EQ(again.id, rule.id);
        EXPECT_EQ(rules_for_location(s, location).size(), 1u);
    });
    EXPECT_EQ(get(plain).capture_purpose, AUXILIARY);
    EXPECT_EQ(get(plain).capture_purpose_source, PATH_RULE);
    // It was auxiliary before; what changes is the source, from snapshot folder to rule.
    EXPECT_EQ(get(snapped).capture_purpose_source, PATH_RULE);
    EXPECT_EQ(get(manual).capture_purpose, SCIENCE);
    EXPECT_EQ(get(flat).capture_purpose, std::nullopt);
    EXPECT_EQ(get(stacked).capture_purpose, std::nullopt);
    EXPECT_EQ(get(outside).capture_purpose, std::nullopt);
    db::session_scope([&](db::Session& s) {
        // A wider rule replaces the narrower one.
        add_auxiliary_rule(s, location, "Astro");
        auto rules = rules_for_location(s, location);
        ASSERT_EQ(rules.size(), 1u);
        EXPECT_EQ(rules[0].relative_path, "Astro");
        // The path of a file below the rule is enough to find and remove it.
        auto removed = remove_rule(s, location, "Astro/Snaps/a.fits");
        ASSERT_TRUE(removed);
        EXPECT_EQ(removed->relative_path, "Astro");
        EXPECT_TRUE(all_rules(s).empty());
    });
    // Frames keep the purpose they were given.
    EXPECT_EQ(get(outside).capture_purpose, AUXILIARY);
}

TEST_F(Rules, SessionPurposeByHand)
{
    using namespace capture_purpose;
    int64_t a = frame("n/a.fits");
    int64_t b = frame("n/b.fits", "light", SNAPSHOT_PATH, AUXILIARY);
    int64_t dark = frame("n/d.fits", "dark");
    db::session_scope([&](db::Session& s) {
        // Counts both lights and not the dark. The second light was auxiliary already, but its
        // source changes to a decision by hand.
        EXPECT_EQ(set_session_purpose(s, block, AUXILIARY), 2);
        // Nothing is left to change, so the count is zero.
        EXPECT_EQ(set_session_purpose(s, block, AUXILIARY), 0);
        EXPECT_EQ(set_session_purpose(s, block, SCIENCE), 2);
        try {
            set_session_purpose(s, block, "bogus");
            ADD_FAILURE();
        } catch (const ValueError& e) {
            EXPECT_EQ(std::string(e.what()), "unsupported capture purpose: bogus");
        }
    });
    EXPECT_EQ(get(a).capture_purpose, SCIENCE);
    EXPECT_EQ(get(b).capture_purpose_source, MANUAL);
    EXPECT_EQ(get(dark).capture_purpose, std::nullopt);
    // A rule on the root covers n/a.fits as well, so just the decision by hand can keep its label.
    db::session_scope([&](db::Session& s) { add_auxiliary_rule(s, location, ""); });
    EXPECT_EQ(get(a).capture_purpose, SCIENCE);  // hand decisions stand
}

TEST_F(Rules, RawFrameSelections)
{
    int64_t light = frame("l.fits");
    int64_t aux = frame("x.fits", "light", capture_purpose::MANUAL, capture_purpose::AUXILIARY);
    int64_t science = frame("s.fits", "light", capture_purpose::MANUAL, capture_purpose::SCIENCE);
    int64_t stacked = frame("m.fits", "light", std::nullopt, std::nullopt, std::string("integrated"));
    int64_t flat = frame("f.fits", "flat");
    // Runs a selection's SQL condition as it stands. Sorting by id puts the results in the order
    // of insertion, in which the lists below are written.
    auto ids = [&](const std::string& condition) {
        return db::session_scope([&](db::Session& s) {
            std::vector<int64_t> out;
            for (const auto& f : db::select<db::Frame>(s, "WHERE " + condition + " ORDER BY frame.id"))
                out.push_back(f.id);
            return out;
        });
    };
    using V = std::vector<int64_t>;
    // A flat is raw too; what drops out is the integrated frame.
    EXPECT_EQ(ids(selections::raw_frames_only()), (V{light, aux, science, flat}));
    EXPECT_EQ(ids(selections::all_raw_lights("frame")), (V{light, aux, science}));
    // A light without a purpose counts the same as one marked for science.
    EXPECT_EQ(ids(selections::raw_lights()), (V{light, science}));
    EXPECT_EQ(ids(selections::auxiliary_lights()), (V{aux}));
    // The same distinctions, asked of a loaded frame instead of in SQL; both forms have to agree.
    EXPECT_TRUE(selections::is_artifact(get(stacked)));
    EXPECT_FALSE(selections::is_artifact(get(light)));
    EXPECT_TRUE(selections::is_project_light(get(light)));
    EXPECT_TRUE(selections::is_project_light(get(science)));
    EXPECT_FALSE(selections::is_project_light(get(aux)));
    EXPECT_FALSE(selections::is_project_light(get(stacked)));
    EXPECT_FALSE(selections::is_project_light(get(flat)));
}
