// Property tests over seeded random catalogues that keep the scan's invariants
// (a block's frames but darks and bias name its project; darks and bias name
// none; loose frames and flats of unfiled blocks name a project; every light's
// OBJECT is an alias of its project). A failing seed is printed and replays.
#include "db/engine.h"
#include "db/models.h"
#include "domain/projects/mosaic_grouping.h"
#include "domain/projects/project_merge.h"
#include "domain/projects/project_split.h"
#include "support/test_support.h"
#include "test_project_merge_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>

using namespace keldary;

namespace {

// Every choice is drawn from the one generator, so a seed stands for a whole catalogue. A draw
// added or moved in here shifts the ones after it, and a seed noted from an earlier failure then
// builds something else.
void random_catalogue(db::Session& s, std::mt19937& rng)
{
    test::StructureBuilder b(s);
    // Both ends are included: pick(0, 2) == 0 holds one time in three, and pick(0, 1) is a coin
    // toss.
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int projects = pick(3, 6);
    std::vector<int64_t> ids;
    for (int p = 0; p < projects; ++p) ids.push_back(b.project("P" + std::to_string(p)));
    int night = 1;
    for (int p = 0; p < projects; ++p) {
        const int64_t pid = ids[p];
        const std::string objects[] = {"P" + std::to_string(p) + "-a", "P" + std::to_string(p) + "-b"};
        // Gathers only the OBJECT values that lights really received; as a set, it yields one
        // alias per value however many lights share it.
        std::set<std::string> used;
        const int blocks = pick(0, 4);
        for (int k = 0; k < blocks; ++k) {
            char date[16];
            // The night counter runs on across projects, so no two dated blocks share a date.
            // Night 1 gives 2026-01-02; night 24, the most that six projects with four blocks can
            // reach, gives 2026-01-25.
            std::snprintf(date, sizeof date, "2026-%02d-%02d", 1 + night / 28, 1 + night % 28);
            ++night;
            // One block in six has no date, so merges also meet undated nights.
            const int64_t blk = b.block(pid, pick(0, 5) ? std::optional<std::string>(date) : std::nullopt);
            for (int f = pick(0, 3); f > 0; --f) {
                std::optional<std::string> obj;
                if (pick(0, 3)) obj = objects[pick(0, 1)];
                if (obj) used.insert(*obj);
                b.frame({.block = blk, .project = pid, .object = obj, .ra = 10.0 + p, .dec = 20.0});
            }
            if (pick(0, 2) == 0) b.frame({.block = blk, .project = pid, .type = "flat"});
            // Darks and bias sit in a filed block yet name no project, so a merge that moves the
            // block must leave their project empty.
            if (pick(0, 2) == 0) b.frame({.block = blk, .project = std::nullopt, .type = pick(0, 1) ? "dark" : "bias"});
        }
        if (pick(0, 2) == 0) b.frame({.block = std::nullopt, .project = pid});  // a light without a block
        if (pick(0, 2) == 0) {
            // The flat names the project while its block names none, so it can only be reached
            // through its own project_id. Its OBJECT is not put into the used set and gets no
            // alias.
            const int64_t unfiled = b.block(std::nullopt, std::string("2026-12-01"), std::string("L"));
            b.frame({.block = unfiled, .project = pid, .type = "flat", .object = std::string("FlatWizard")});
        }
        for (const auto& o : used) b.alias(o, pid);
        if (pick(0, 1)) b.alias("P" + std::to_string(p) + "-old", pid);  // an alias no frame carries
        for (int a = pick(0, 2); a > 0; --a) b.artifact(pid);
        // Labels of their own per project: a goal one merge moved in and a later
        // merge dropped returns as a new row to the middle project, not to its
        // first owner (dropped goals on their own are tested with the merge).
        const char* labels[] = {"Ha", "OIII", "SII"};
        for (int g = 0; g < 3; ++g)
            if (pick(0, 2) == 0)
                b.goal(pid, pick(0, 1) ? "signal" : "filter", labels[g] + std::string(" P") + std::to_string(p),
                       600.0 * pick(1, 6), pick(0, 1) ? std::optional<int64_t>(pick(1, 40)) : std::nullopt);
        // Unlike the goals, plans share their names across projects, so merges regularly bring
        // namesakes together.
        const char* plans[] = {"Main", "Ha only", "Test"};
        for (int k = 0; k < 3; ++k)
            if (pick(0, 2) == 0) b.plan(pid, plans[k]);
    }
    // An artifact of no project, which no merge or take-back may give an owner.
    b.artifact(std::nullopt);
}

// Projects are compared by name because one that is restored may come back under another id. A
// reference to a row that is gone prints as "?" and its id, so it shows up as a difference instead
// of passing for no project.
std::string project_name(db::Session& s, std::optional<int64_t> id)
{
    if (!id) return "-";
    return s.scalar_text("SELECT name FROM project WHERE id = ?", *id).value_or("?" + std::to_string(*id));
}

// Membership as names: which project every row belongs to, and the projects'
// own columns. What a take-back cannot give back is left out: a restored row's
// id, creation time and visibility, plan names, and the ids of dropped goals.
std::string membership(db::Session& s)
{
    std::string out;
    // The first id_cols columns are printed as they are, and the rest are read as project ids and
    // turned into names. For the frame query with id_cols 1, a row 7, 2 becomes "7|" and the name
    // of project 2.
    auto section = [&](const std::string& title, const std::string& sql, int id_cols) {
        out += "== " + title + "\n";
        std::vector<std::string> rows;
        auto st = s.conn().prepare(sql);
        while (st->step()) {
            std::string row;
            for (int c = 0; c < st->column_count(); ++c) {
                std::string v = st->is_null(c) ? "NULL" : st->get_text(c);
                if (c >= id_cols) v = project_name(s, st->is_null(c) ? std::nullopt : std::optional(st->get_int(c)));
                row += (c ? "|" : "") + v;
            }
            rows.push_back(row);
        }
        // The queries give no order, and rows written again may come back in another place, so
        // sorting keeps position out of the comparison.
        std::sort(rows.begin(), rows.end());
        for (const auto& r : rows) out += r + "\n";
    };
    section("frame", "SELECT id, project_id FROM frame", 1);
    section("session", "SELECT id, project_id FROM session", 1);
    section("object_alias", "SELECT raw_object, project_id FROM object_alias", 1);
    section("pipeline_artifact", "SELECT id, project_id FROM pipeline_artifact", 1);
    section("stacking_plan", "SELECT id, project_id FROM stacking_plan", 1);
    // A goal is identified by its content because a dropped one returns under a new id. In SQL,
    // joining text with NULL gives NULL, so without COALESCE a goal lacking a frame target would
    // lose its whole description.
    section("capture_goal",
            "SELECT kind || '|' || label || '|' || normalized_label || '|' || target_seconds || '|' ||"
            " COALESCE(target_frames, 'NULL'), project_id FROM capture_goal",
            1);
    // The mosaic is the project column here, so it is compared by the name of the project that
    // holds it.
    section("project",
            "SELECT name || '|' || COALESCE(catalog_id, '') || '|' || status || '|' || COALESCE(rating, '') || '|' ||"
            " COALESCE(notes, ''), mosaic_id FROM project",
            1);
    return out;
}

// Takes the highest id as the newest, so it has to be called straight after the merge whose record
// is wanted. The result is empty when there are no records.
std::optional<int64_t> newest_record(db::Session& s)
{
    return s.scalar_int("SELECT id FROM project_merge ORDER BY id DESC LIMIT 1");
}

}  // namespace

class MergeProperties : public ::testing::Test {
protected:
    test::TempDataHome home;
};

// Runs up to five random merges per seed, whole or partial, and keeps their record ids on a stack.
// Popping it undoes the latest merge first, which matters because a later merge may have carried
// on what an earlier one brought in.
TEST_F(MergeProperties, ChainsOfMergesTakenBackNewestFirstRestoreTheCatalogue)
{
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test::TempDataHome fresh;
        std::mt19937 rng(seed);
        db::session_scope([&](db::Session& s) { random_catalogue(s, rng); });
        const std::string before = db::session_scope([](db::Session& s) { return membership(s); });
        std::vector<int64_t> stack;
        for (int step = 0; step < 5; ++step) {
            db::session_scope([&](db::Session& s) {
                s.lock_for_writing();
                std::vector<int64_t> ids;
                auto& st = s.prepare("SELECT id FROM project ORDER BY id");
                while (st.step()) ids.push_back(st.get_int(0));
                st.reset();
                // Whole merges use projects up: three can shrink to one after two steps. The
                // return leaves only the lambda, so such a step does nothing and the loop goes on.
                if (ids.size() < 2) return;
                std::shuffle(ids.begin(), ids.end(), rng);
                const int64_t source = ids[0], target = ids[1];
                // No list means the whole project is merged, while a list means just those nights.
                // The coin tosses below can leave the list empty or fill it with every night.
                std::optional<std::vector<int64_t>> nights;
                if (rng() % 2) {
                    nights.emplace();
                    for (const auto& m : project_merge::sessions_of(s, source))
                        if (rng() % 2) nights->push_back(m.session_id);
                }
                const auto p = project_merge::plan(s, source, target, nights);
                // A combination that the plan blocks is skipped, so the stack holds only records
                // of merges that took place.
                if (!p.possible()) return;
                project_merge::merge(s, source, target, nights);
                stack.push_back(*newest_record(s));
            });
        }
        while (!stack.empty()) {
            const int64_t rec = stack.back();
            stack.pop_back();
            db::session_scope([&](db::Session& s) {
                s.lock_for_writing();
                // The target is read from the record each time and not remembered from the merge,
                // since a record moves along when its nights are merged onward.
                const auto target = s.scalar_int("SELECT target_id FROM project_merge WHERE id = ?", rec);
                ASSERT_TRUE(target) << "record " << rec << " is gone";
                const auto p = project_split::plan_undo(s, *target, rec);
                ASSERT_TRUE(p.possible()) << p.blockers.front();
                // With the newest merge undone first, everything a record lists must still be in
                // the target, so a note about missing parts would be an error here.
                EXPECT_TRUE(std::find(p.notes.begin(), p.notes.end(), "partly_gone") == p.notes.end());
                project_split::undo(s, *target, rec);
            });
        }
        db::session_scope([&](db::Session& s) {
            EXPECT_EQ(membership(s), before);
            EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM project_merge"), 0);
        });
        // A failed ASSERT inside a lambda leaves only that lambda. This check ends the run at the
        // first bad seed, so later seeds do not bury its trace.
        if (HasFailure()) return;
    }
}

// Checks two round trips per seed: nights split off and merged back, compared by membership, then
// a mosaic grouped and dissolved, compared by the full dump.
TEST_F(MergeProperties, ASplitMergedBackAndAGroupingDissolvedRestoreMembership)
{
    for (unsigned seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        test::TempDataHome fresh;
        std::mt19937 rng(seed);
        db::session_scope([&](db::Session& s) { random_catalogue(s, rng); });
        const std::string before = db::session_scope([](db::Session& s) { return membership(s); });
        db::session_scope([&](db::Session& s) {
            s.lock_for_writing();
            auto& st = s.prepare("SELECT id FROM project ORDER BY id");
            std::vector<int64_t> ids;
            while (st.step()) ids.push_back(st.get_int(0));
            st.reset();
            for (int64_t pid : ids) {
                const auto nights = project_merge::sessions_of(s, pid);
                // A split must leave at least one night behind, so a project needs two to take
                // part.
                if (nights.size() < 2) continue;
                std::vector<int64_t> chosen;
                // The first night is always chosen and the last never, so the split is neither
                // empty nor complete. Of four nights, the first goes, the second and third are
                // tossed for, and the fourth stays.
                for (size_t i = 0; i + 1 < nights.size(); ++i)
                    if (i == 0 || rng() % 2) chosen.push_back(nights[i].session_id);
                const auto r = project_split::split(s, pid, chosen, "Split off " + std::to_string(pid));
                project_merge::merge(s, r.separated_id, pid);
            }
            // Merging back leaves records that membership does not look at. They are cleared
            // before the full dump below is taken.
            s.exec("DELETE FROM project_merge");
        });
        db::session_scope([&](db::Session& s) { EXPECT_EQ(membership(s), before); });

        // Stricter than membership: ids and time stamps are included, so dissolving must also
        // remove any project row the grouping added and leave no changed column.
        const std::string full = db::session_scope([](db::Session& s) { return test::catalogue_dump(s); });
        db::session_scope([&](db::Session& s) {
            s.lock_for_writing();
            std::vector<int64_t> ids;
            auto& st = s.prepare("SELECT id FROM project ORDER BY id");
            while (st.step()) ids.push_back(st.get_int(0));
            st.reset();
            std::shuffle(ids.begin(), ids.end(), rng);
            // Keeps between two and all of the shuffled ids. With four ids, 2 + rng() % 3 gives 2,
            // 3 or 4; there are at least three projects, so the divisor is not zero.
            ids.resize(2 + rng() % (ids.size() - 1));
            const auto g = mosaic::group(s, ids, std::nullopt, "Mosaic " + std::to_string(seed));
            mosaic::dissolve(s, g.mosaic_id);
        });
        EXPECT_EQ(db::session_scope([](db::Session& s) { return test::catalogue_dump(s); }), full);
        if (HasFailure()) return;
    }
}
