/*
 * Turns a small night catalogue into a stacking preview, then checks how that preview is summed
 * up, saved as a plan, written as a record and compared with it later. The fixture fills a
 * temporary database, and the tests address preview groups by position: 0 is the Duo block's Ha, 1
 * its OIII, 2 the Ha block's Ha. Several tests copy a preview and change one field in memory,
 * which ties each result to one cause. Expected counts and seconds come from the frames made in
 * SetUp, so a change there reaches them.
 */
#include "domain/night/night_catalogue.h"
#include "domain/stacking/stacking.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace keldary;
using namespace keldary::stacking;
namespace fs = std::filesystem;

namespace {

// Produces the per-line verdict text stored with a frame, in the order given: {{"Ha", true},
// {"OIII", false}} describes a frame that is usable for Ha and not for OIII.
std::string detail_of(std::initializer_list<std::pair<const char*, bool>> lines)
{
    Json entries = Json::array();
    for (const auto& [line, usable] : lines) {
        Json e = Json::object();
        e["line"] = line;
        e["usable"] = usable;
        entries.push_back(e);
    }
    Json d = Json::object();
    d["lines"] = entries;
    return json_dumps(d);
}

// Two capture blocks of one night (a dual-band rig and an Ha rig), and a
// block without a site; verdicts written as the assessment leaves them.
class StackingPlansTest : public ::testing::Test {
protected:
    // Must stay above disk, whose initialiser calls home.root(); members are initialised in
    // declaration order.
    test::TempDataHome home;
    // fs::canonical throws for a path that does not exist, so only the root goes through it; the
    // folder itself is created in SetUp.
    fs::path disk = fs::canonical(home.root()) / "disk";
    int64_t project = 0, duo_block = 0, ha_block = 0, siteless = 0;
    // f_pending never gets a verdict, f_manual is decided by hand, and f_gone is judged usable but
    // has no file on disk.
    int64_t f_both = 0, f_ha_only = 0, f_pending = 0, f_manual = 0, f_gone = 0;

    void SetUp() override
    {
        fs::create_directories(disk);
        db::session_scope([&](db::Session& s) {
            test::NightCatalogue c(s);
            project = c.project_id;
            // The mount joined with a frame's relative path gives the place where its file is
            // looked for, so it must be the folder that the files are written to below.
            s.execute("UPDATE storage_location SET last_known_mount = ? WHERE id = ?", disk.string(), c.location_id);
            const auto w = test::NightWindows::longest(test::windows().ha);
            // Capture times are offsets from the start of the longest Ha window, so they follow
            // the computed night instead of a fixed clock time.
            const double t0 = w.start + 60'000;
            duo_block = c.block();
            ha_block = c.block();
            siteless = c.block(test::kNight, false);
            f_both = c.light(duo_block, "Duo", t0);
            f_ha_only = c.light(duo_block, "Duo", t0 + 400'000);
            f_pending = c.light(duo_block, "Duo", t0 + 800'000);
            // The two Ha lights pass 120.0 seconds, while the Duo lights take the helper's
            // default, which the summary test counts as 300.
            f_manual = c.light(ha_block, "Ha", t0, 120.0);
            f_gone = c.light(ha_block, "Ha", t0 + 400'000, 120.0);
            c.light(siteless, "Ha", t0);
            c.set_columns(f_both, "included", "orbel_window", std::nullopt, detail_of({{"Ha", true}, {"OIII", true}}));
            c.set_columns(f_ha_only, "included", "orbel_window", std::nullopt,
                          detail_of({{"Ha", true}, {"OIII", false}}));
            // The detail calls Ha unusable while the status says included: the preview must let
            // the hand decision win and list this frame as ready.
            c.set_columns(f_manual, "included", "manual", std::string("decided by hand: included"),
                          detail_of({{"Ha", false}}));
            c.set_columns(f_gone, "included", "orbel_window", std::nullopt, detail_of({{"Ha", true}}));
            // f_gone is left out on purpose, which makes it the one selected frame without a file.
            for (int64_t id : {f_both, f_ha_only, f_pending, f_manual}) {
                const auto rel = *s.scalar_text("SELECT relative_path FROM frame WHERE id = ?", id);
                test::write_file(disk / rel, "raw " + std::to_string(id));
            }
            // The Ha rig's night switches its OIII line off (it has none) and
            // names its profile; the Duo rig's night switches OIII off.
            s.execute("UPDATE session SET analysis_config = ? WHERE id = ?",
                      std::string(R"({"version": 1, "name": "Windy", "aggregate": "any_line", "min_coverage": 0.5, )"
                                  R"("lines": {"Ha": {"enabled": true, "window_mode": "model", "intervals": []}, )"
                                  R"("OIII": {"enabled": false, "window_mode": "model", "intervals": []}}})"),
                      duo_block);
        });
    }
    StackingPreview preview()
    {
        // Reads the database anew on each call, so a test sees changes made just before. The
        // dereference needs an existing project, as build_preview returns an empty optional for an
        // unknown one.
        return *db::session_scope([&](db::Session& s) { return build_preview(s, project); });
    }
    // With an id the plan of that id is updated, without one a new plan is made. in_project lets a
    // test save under a project other than the fixture's.
    StoredPlan save_as(const std::string& name, const StackingPreview& p, const KeySet& keys,
                       std::optional<int64_t> id = std::nullopt, std::optional<int64_t> in_project = std::nullopt)
    {
        return db::session_scope(
            [&](db::Session& s) { return save(s, in_project.value_or(project), name, p, keys, id); });
    }
};

TEST_F(StackingPlansTest, PreviewGroupsEveryModelledLineAndCountsFramesOnce)
{
    EXPECT_FALSE(db::session_scope([](db::Session& s) { return build_preview(s, 9999).has_value(); }));
    const StackingPreview p = preview();
    // An ASSERT, because the references below index into the groups and must not run on a shorter
    // list.
    ASSERT_EQ(p.groups.size(), 3u) << "the siteless block has no lines";
    const PlanGroup& ha = p.groups[0];
    const PlanGroup& oiii = p.groups[1];
    const PlanGroup& rig = p.groups[2];
    EXPECT_EQ(ha.key(), (SelectionKey{duo_block, "Duo", "Ha"}));
    EXPECT_EQ(oiii.key(), (SelectionKey{duo_block, "Duo", "OIII"}));
    EXPECT_EQ(rig.key(), (SelectionKey{ha_block, "Ha", "Ha"}));
    // Captured frames split by verdict: of f_both, f_ha_only and f_pending the first two are ready
    // for Ha, which leaves f_pending waiting. For OIII the same f_ha_only counts as rejected.
    EXPECT_EQ(ha.captured_frame_ids, (std::vector<int64_t>{f_both, f_ha_only, f_pending}));
    EXPECT_EQ(ha.frame_ids, (std::vector<int64_t>{f_both, f_ha_only}));
    EXPECT_EQ(ha.pending_frame_ids(), (std::vector<int64_t>{f_pending}));
    EXPECT_EQ(oiii.frame_ids, (std::vector<int64_t>{f_both}));
    EXPECT_EQ(oiii.rejected_frame_ids(), (std::vector<int64_t>{f_ha_only}));
    EXPECT_FALSE(oiii.active);
    EXPECT_EQ(ha.analysis_profile, std::optional<std::string>("Windy"));
    // f_gone stays in the list although its file is missing; availability shows up in the summary,
    // not in the group.
    EXPECT_EQ(rig.frame_ids, (std::vector<int64_t>{f_manual, f_gone}));
    EXPECT_EQ(rig.manual_frame_ids, (std::vector<int64_t>{f_manual}));
    EXPECT_DOUBLE_EQ(rig.seconds, 240.0);

    EXPECT_EQ(p.default_keys(), (KeySet{ha.key(), rig.key()}));
    // The three groups list 2 + 1 + 2 ready frames, but f_both stands in two of them, so 4
    // distinct frames remain. Seconds follow the distinct frames too: 840, not 1140.
    const SelectionSummary all = p.summary({ha.key(), oiii.key(), rig.key()});
    EXPECT_EQ(all.nights, 1) << "two capture blocks of one night are one night";
    EXPECT_EQ(all.line_groups, 3);
    EXPECT_EQ(all.frames, 4) << "the dual-band frame counts once";
    EXPECT_DOUBLE_EQ(all.seconds, 300.0 * 2 + 120.0 * 2);
    // This is f_ha_only, rejected for OIII yet also among the 4 ready frames through Ha; one frame
    // can count in both figures.
    EXPECT_EQ(all.rejected_frames, 1);
    EXPECT_EQ(all.pending_frames, 1);
    EXPECT_EQ(all.manual_frames, 1);
    EXPECT_EQ(all.unavailable_frames, 1) << "the file of one selected frame is missing";
    EXPECT_EQ(p.summary({}).frames, 0);
}

TEST_F(StackingPlansTest, RelativePathWithoutKnownMountIsUnavailable)
{
    db::session_scope([](db::Session& s) { s.exec("UPDATE storage_location SET last_known_mount = NULL"); });
    // The working folder belongs to the whole process, so it is put back before the checks run.
    const fs::path before = fs::current_path();
    fs::current_path(disk);  // the working folder holds files of those names
    const StackingPreview p = preview();
    fs::current_path(before);
    // The default keys select four frames, and three of them have files under the working folder.
    // Resolving their relative paths against it would give 1 unavailable frame instead of 4.
    EXPECT_EQ(p.summary(p.default_keys()).unavailable_frames, p.summary(p.default_keys()).frames);
}

TEST_F(StackingPlansTest, SaveRefusesInOrderAndKeepsNamesUniquePerProject)
{
    const StackingPreview p = preview();
    const KeySet keys = p.default_keys();
    const KeySet no_ready = {p.groups[1].key()};
    // Group 1 normally has f_both as its ready frame. Clearing the list gives a selection with a
    // group but no frame, which separates that refusal from the one for an empty selection.
    StackingPreview empty_oiii = p;
    empty_oiii.groups[1].frame_ids.clear();
    struct Case {
        const char* name;
        std::function<void()> call;
        std::string message;
    };
    const int64_t other = db::session_scope([](db::Session& s) {
        s.exec("INSERT INTO project (name, status, hidden, in_statistics, created_at) "
               "VALUES ('Other', 'active', 0, 1, '2026-01-01T00:00:00+00:00')");
        return s.last_insert_id();
    });
    // Each case breaks one rule and keeps the others, so the message tells which check refused.
    const std::vector<Case> cases = {
        {"preview of another project", [&] { save_as("x", p, keys, std::nullopt, other); },
         "the preview belongs to another project"},
        {"blank name", [&] { save_as(" \t\u3000", p, keys); }, "a stacking plan needs a name"},
        {"no group", [&] { save_as("x", p, {}); }, "a stacking plan needs at least one line group"},
        {"no ready frame", [&] { save_as("x", empty_oiii, no_ready); },
         "a stacking plan needs at least one stacking-ready frame"},
        {"unknown plan", [&] { save_as("x", p, keys, 4242); }, "unknown stacking plan 4242"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            // Reached only if the call did not throw. The failure is not fatal, so the remaining
            // cases still run.
            ADD_FAILURE() << "not refused";
        } catch (const ValueError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }

    // Outer whitespace is dropped and inner runs shrink to one space, while case and the ß are
    // stored as typed.
    const StoredPlan first = save_as("  Final \t  Straße ", p, keys);
    EXPECT_EQ(first.name, "Final Straße");
    // Names are compared in folded form, where ß equals ss, so this clashes with "Final Straße".
    EXPECT_THROW(save_as("final STRASSE", p, keys), DuplicatePlanName);
    try {
        // A no-break space counts as whitespace here, and the exception carries the folded name
        // rather than the one typed.
        save_as("FINAL\u00a0strasse", p, keys);
    } catch (const DuplicatePlanName& e) {
        EXPECT_EQ(e.message(), "final strasse");
    }
    // The copy needs the other project's id, since save refuses a preview whose project differs
    // from the target.
    StackingPreview elsewhere = p;
    elsewhere.project_id = other;
    EXPECT_NO_THROW(save_as("Final Straße", elsewhere, keys, std::nullopt, other))
        << "another project may use the name";
    // The new name folds to the plan's own, so the duplicate check has to skip the plan being
    // updated. The selection is replaced by one group, while id and creation time stay.
    const StoredPlan updated = save_as("final straße", p, {p.groups[0].key()}, first.id);
    EXPECT_EQ(updated.id, first.id) << "updating a plan under its own name is no duplicate";
    EXPECT_EQ(updated.created_at, first.created_at);
    EXPECT_EQ(keys_from_record(updated.selection), (KeySet{p.groups[0].key()}));

    save_as("alpha", p, keys);
    const auto listed = db::session_scope([&](db::Session& s) { return plans(s, project); });
    // Two and not three: the plan saved under the other project is not listed.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].name, "alpha");
    db::session_scope([&](db::Session& s) {
        delete_plan(s, other, listed[0].id);  // not that project's plan: nothing
        delete_plan(s, project, 777777);
    });
    db::session_scope([&](db::Session& s) { delete_plan(s, project, listed[0].id); });
    EXPECT_EQ(db::session_scope([&](db::Session& s) { return plans(s, project); }).size(), 1u);
}

TEST_F(StackingPlansTest, RecordKeepsMemberOrderAndSnapshotComparesWhatMatters)
{
    const StackingPreview p = preview();
    const KeySet keys = p.default_keys();
    const Json record = selection_record(p, keys);
    const std::string text = json_dumps(record);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test that also fixes member order and spacing.
    EXPECT_EQ(text.rfind("{\"version\": 1, \"project_id\": " + std::to_string(project) + ", \"groups\": [{", 0), 0u);
    const std::vector<std::string> members = {"session_id",
                                              "night",
                                              "filter",
                                              "line",
                                              "captured_frame_ids",
                                              "assessed_frame_ids",
                                              "frame_ids",
                                              "manual_frame_ids",
                                              "seconds",
                                              "analysis_profile",
                                              "aggregate",
                                              "min_coverage",
                                              "window_mode",
                                              "configured_intervals"};
    std::vector<std::string> seen;
    // Iterating shows the stored order, which a lookup by name would not reveal.
    for (auto it = record["groups"][0].begin(); it != record["groups"][0].end(); ++it) seen.push_back(it.key());
    EXPECT_EQ(seen, members);
    EXPECT_EQ(record["groups"].size(), 2u) << "the inactive line is not ticked by default";

    EXPECT_TRUE(matches_snapshot(record, p, keys));
    Json cosmetic = record;
    cosmetic["groups"][0]["seconds"] = 1.0;
    cosmetic["groups"][0]["night"] = "1999-01-01";
    cosmetic["version"] = 7;
    EXPECT_TRUE(matches_snapshot(cosmetic, p, keys)) << "seconds, night and version are not compared";
    // The summary holds 4 frames here, so the one-group set is used, and the missing second group
    // must break the match.
    EXPECT_FALSE(matches_snapshot(record, p, p.summary(keys).frames ? KeySet{p.groups[0].key()} : keys));
    StackingPreview rejudged = p;
    // Removes f_ha_only from the ready frames and leaves the captured ones alone.
    rejudged.groups[0].frame_ids.pop_back();
    EXPECT_FALSE(matches_snapshot(record, rejudged, keys)) << "one frame's verdict changed";
    StackingPreview windowed = p;
    windowed.groups[2].window_mode = "manual";
    EXPECT_FALSE(matches_snapshot(record, windowed, keys)) << "the night's window mode changed";

    // Three broken entries: a group without its line, a plain string, and a group with a text
    // session id. Only the record's untouched group 1 survives. It is preview group 2, because the
    // record leaves out the inactive OIII group.
    Json junk = record;
    junk["groups"][0].erase("line");
    junk["groups"].push_back("not a group");
    Json bad_id = record["groups"][1];
    bad_id["session_id"] = "x1";
    junk["groups"].push_back(bad_id);
    EXPECT_EQ(keys_from_record(junk), (KeySet{p.groups[2].key()}));
}

}  // namespace

TEST_F(StackingPlansTest, ABackupsCopiesAreNeitherStackedTwiceNorWaitingForAVerdict)
{
    // Gives each frame its own hash, which the copies below take over; equal hashes mark two rows
    // as the same file.
    db::session_scope([](db::Session& s) { s.exec("UPDATE frame SET file_hash = 'sha-' || id"); });
    const StackingPreview before = preview();
    db::session_scope([](db::Session& s) {
        // The id of this new location is read as an argument before the frame insert runs, so the
        // copies belong to the backup. Copies with even ids at the source keep the line detail,
        // the others are plain 'auto' verdicts without one.
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Backup', 'vol-backup')");
        // Copied and scanned in before any verdict, and judged by a later run.
        s.execute(
            "INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_hash, "
            "captured_at, frame_type, exposure_seconds, \"filter\", frame_ra_deg, frame_dec_deg, "
            "analysis_status, analysis_status_source, analysis_detail, created_at) SELECT session_id, project_id, ?, "
            "'backup/' || relative_path, file_hash, captured_at, frame_type, exposure_seconds, \"filter\", "
            "frame_ra_deg, frame_dec_deg, 'included', CASE WHEN id % 2 = 0 THEN 'orbel_window' ELSE 'auto' END,"
            " CASE WHEN id % 2 = 0 THEN analysis_detail END, created_at FROM frame",
            s.last_insert_id());
    });
    const StackingPreview after = preview();
    ASSERT_EQ(after.groups.size(), before.groups.size());
    for (size_t i = 0; i < after.groups.size(); ++i) {
        SCOPED_TRACE(after.groups[i].line);
        // Comparing ids and not just counts proves that the original rows are kept, not their
        // copies.
        EXPECT_EQ(after.groups[i].captured_frame_ids, before.groups[i].captured_frame_ids);
        EXPECT_EQ(after.groups[i].assessed_frame_ids, before.groups[i].assessed_frame_ids);
        EXPECT_EQ(after.groups[i].frame_ids, before.groups[i].frame_ids);
    }
    const KeySet all = {after.groups[0].key(), after.groups[1].key(), after.groups[2].key()};
    // f_pending still waits although its copy is marked included: a verdict on the backup does not
    // pass to the original.
    EXPECT_EQ(after.summary(all).pending_frames, 1);
    EXPECT_EQ(after.summary(all).frames, 4);
}
