// Seeded random catalogues and random sequences of merges, separations and
// groupings, all taken back; afterwards every table must read as before
// (record time stamps left out). Two modes: everything taken back newest
// first, and merges taken back in a random order among those the program
// offers. A failing sequence prints its seed and its steps, and replays with
// KELDARY_TAKE_BACK_SEED=<seed> KELDARY_TAKE_BACK_COUNT=1; tools/take_back_soak.sh
// runs many more seeds the same way.
#include "db/engine.h"
#include "db/models.h"
#include "domain/projects/mosaic.h"
#include "domain/projects/mosaic_grouping.h"
#include "domain/projects/project_merge.h"
#include "domain/projects/project_split.h"
#include "domain/sky/field_preferences.h"
#include "support/test_support.h"
#include "test_project_merge_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <set>

using namespace keldary;

// Named, not anonymous: the test files of this folder are compiled together.
namespace take_back_sequences {

using Rng = std::mt19937;

int pick(Rng& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

unsigned env_number(const char* name, unsigned fallback)
{
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    return unsigned(std::strtoul(v, nullptr, 10));
}

std::vector<int64_t> ids_of(db::Session& s, const std::string& sql)
{
    std::vector<int64_t> out;
    auto& st = s.prepare(sql);
    while (st.step()) out.push_back(st.get_int(0));
    st.reset();
    return out;
}

// Projects with their own columns set at random, capture blocks with lights
// (some with a hand verdict, some of no project, some of another project),
// darks and bias of no project inside blocks, loose lights, flats of unfiled
// blocks, aliases, processing output, goals and stacking plans whose labels
// and names repeat across projects, hidden field overlays and a mosaic.
void random_catalogue(db::Session& s, Rng& rng)
{
    test::StructureBuilder b(s);
    const int count = pick(rng, 3, 6);
    std::vector<int64_t> ids;
    for (int p = 0; p < count; ++p) ids.push_back(b.project("P" + std::to_string(p)));
    const char* statuses[] = {"active", "paused", "completed"};
    for (int64_t pid : ids) {
        db::Project row = *db::get<db::Project>(s, pid);
        row.status = statuses[pick(rng, 0, 2)];
        if (pick(rng, 0, 1)) row.rating = pick(rng, 1, 5);
        if (pick(rng, 0, 1)) row.notes = "notes of " + row.name;
        if (pick(rng, 0, 2) == 0) row.catalog_id = "NGC " + std::to_string(7000 + pid);
        if (pick(rng, 0, 3) == 0) row.framing_focal_length_mm = 400.0 + 10 * pid;
        row.hidden = pick(rng, 0, 3) == 0;
        row.in_statistics = pick(rng, 0, 3) != 0;
        db::update(s, row);
    }
    int night = 1;
    for (size_t p = 0; p < ids.size(); ++p) {
        const int64_t pid = ids[p];
        const std::string name = "P" + std::to_string(p);
        const std::string objects[] = {name + "-a", name + "-b"};
        std::set<std::string> used;
        for (int k = pick(rng, 0, 4); k > 0; --k) {
            char date[16];
            std::snprintf(date, sizeof date, "2026-%02d-%02d", 1 + night / 28, 1 + night % 28);
            ++night;
            const int64_t blk = b.block(pid, pick(rng, 0, 5) ? std::optional<std::string>(date) : std::nullopt);
            for (int f = pick(rng, 0, 3); f > 0; --f) {
                std::optional<std::string> obj;
                if (pick(rng, 0, 3)) obj = objects[pick(rng, 0, 1)];
                if (obj) used.insert(*obj);
                const int64_t light =
                    b.frame({.block = blk, .project = pid, .object = obj, .ra = 10.0 + p, .dec = 20.0});
                if (pick(rng, 0, 3) == 0)
                    s.execute("UPDATE frame SET analysis_status = 'rejected', analysis_status_source = 'manual',"
                              " analysis_status_reason = 'clouds' WHERE id = ?",
                              light);
            }
            if (pick(rng, 0, 2) == 0) b.frame({.block = blk, .project = pid, .type = "flat"});
            if (pick(rng, 0, 2) == 0)
                b.frame({.block = blk, .project = std::nullopt, .type = pick(rng, 0, 1) ? "dark" : "bias"});
            if (pick(rng, 0, 4) == 0) b.frame({.block = blk, .project = std::nullopt, .object = objects[0]});
            if (p > 0 && pick(rng, 0, 5) == 0) b.frame({.block = blk, .project = ids[pick(rng, 0, int(p) - 1)]});
        }
        if (pick(rng, 0, 2) == 0) b.frame({.block = std::nullopt, .project = pid});  // a light without a block
        if (pick(rng, 0, 3) == 0) b.frame({.block = std::nullopt, .project = std::nullopt});
        if (pick(rng, 0, 2) == 0) {
            const int64_t unfiled = b.block(std::nullopt, std::string("2026-12-01"), std::string("L"));
            b.frame({.block = unfiled, .project = pid, .type = "flat", .object = std::string("FlatWizard")});
        }
        for (const auto& o : used) b.alias(o, pid);
        if (pick(rng, 0, 1)) b.alias(name + "-old", pid);  // an alias no frame carries
        for (int a = pick(rng, 0, 2); a > 0; --a) b.artifact(pid);
        const char* labels[] = {"Ha", "OIII", "SII"};
        for (const char* label : labels)
            if (pick(rng, 0, 2) == 0)
                b.goal(pid, pick(rng, 0, 1) ? "signal" : "filter", label, 600.0 * pick(rng, 1, 6),
                       pick(rng, 0, 1) ? std::optional<int64_t>(pick(rng, 1, 40)) : std::nullopt);
        const char* plans[] = {"Main", "Ha only", "Main (P1)"};
        for (const char* plan : plans)
            if (pick(rng, 0, 2) == 0) b.plan(pid, plan);
        if (pick(rng, 0, 2) == 0) {
            std::set<std::string> hidden{"M " + std::to_string(pick(rng, 1, 110))};
            if (pick(rng, 0, 1)) hidden.insert("NGC " + std::to_string(pick(rng, 1, 7840)));
            field_preferences::save_hidden_objects(s, pid, hidden);
        }
    }
    if (pick(rng, 0, 2) == 0) {
        const int64_t holder = b.project("Mosaic");
        for (int64_t pid : ids)
            if (pick(rng, 0, 2) == 0) s.execute("UPDATE project SET mosaic_id = ? WHERE id = ?", holder, pid);
    }
    b.artifact(std::nullopt);
    s.flush();
}

// One step to take back, and how.
struct Step {
    enum Kind { Merge, Group, Split } kind = Merge;
    int64_t record = 0;                 // Merge: its record
    int64_t mosaic = 0;                 // Group: the holder
    bool created = false;               // Group: the holder was made for it
    std::vector<int64_t> panels;        // Group: the panels it added
    int64_t origin = 0, split_off = 0;  // Split
};

std::string list(const std::vector<int64_t>& ids)
{
    std::string out;
    for (int64_t id : ids) out += (out.empty() ? "" : ",") + std::to_string(id);
    return out;
}

std::optional<std::vector<int64_t>> some_nights(db::Session& s, Rng& rng, int64_t project)
{
    if (pick(rng, 0, 1)) return std::nullopt;
    std::vector<int64_t> nights;
    for (const auto& m : project_merge::sessions_of(s, project))
        if (pick(rng, 0, 1)) nights.push_back(m.session_id);
    return nights;
}

// A random merge of two projects; nothing when the program refuses it.
std::optional<Step> try_merge(db::Session& s, Rng& rng, std::string& log)
{
    auto ids = ids_of(s, "SELECT id FROM project ORDER BY id");
    if (ids.size() < 2) return std::nullopt;
    std::shuffle(ids.begin(), ids.end(), rng);
    const auto nights = some_nights(s, rng, ids[0]);
    if (!project_merge::plan(s, ids[0], ids[1], nights).possible()) return std::nullopt;
    project_merge::merge(s, ids[0], ids[1], nights);
    log += "merge " + std::to_string(ids[0]) + " into " + std::to_string(ids[1]) +
        (nights ? " nights " + list(*nights) : " whole") + "\n";
    Step st;
    st.record = *s.scalar_int("SELECT MAX(id) FROM project_merge");
    return st;
}

// Projects into a new mosaic or into one that holds panels, directly or as the
// merge's mosaic answer.
std::optional<Step> try_group(db::Session& s, Rng& rng, std::string& log)
{
    auto free = ids_of(s,
                       "SELECT id FROM project p WHERE mosaic_id IS NULL AND NOT EXISTS"
                       " (SELECT 1 FROM project q WHERE q.mosaic_id = p.id) ORDER BY id");
    if (free.empty()) return std::nullopt;
    std::shuffle(free.begin(), free.end(), rng);
    Step st;
    st.kind = Step::Group;
    const auto holders = ids_of(s, "SELECT DISTINCT mosaic_id FROM project WHERE mosaic_id IS NOT NULL ORDER BY 1");
    const bool extend = !holders.empty() && pick(rng, 0, 1);
    if (pick(rng, 0, 2) == 0) {
        // The merge dialog's "mosaic" answer.
        const int64_t target = extend ? holders[pick(rng, 0, int(holders.size()) - 1)] : free[1 % free.size()];
        const auto p = project_merge::plan(s, free[0], target, std::nullopt, project_merge::MODE_MOSAIC);
        if (!p.possible() || !p.mosaic) return std::nullopt;
        const int64_t before = s.scalar_int("SELECT COALESCE(MAX(id), 0) FROM project").value_or(0);
        project_merge::merge(s, free[0], target, std::nullopt, project_merge::MODE_MOSAIC);
        st.created = p.mosaic->creates_mosaic;
        st.mosaic = st.created ? *s.scalar_int("SELECT MAX(id) FROM project WHERE id > ?", before) : target;
        st.panels = p.mosaic->panel_ids;
        log += "mosaic answer " + std::to_string(free[0]) + " with " + std::to_string(target) + "\n";
        return st;
    }
    free.resize(pick(rng, 1, std::min<int>(3, int(free.size()))));
    const std::optional<int64_t> parent =
        extend ? std::optional(holders[pick(rng, 0, int(holders.size()) - 1)]) : std::nullopt;
    if (!mosaic::plan_group(s, free, parent, std::nullopt).possible()) return std::nullopt;
    const auto g = mosaic::group(s, free, parent, std::nullopt);
    st.created = g.creates_mosaic;
    st.mosaic = g.mosaic_id;
    st.panels = g.panel_ids;
    log += "group " + list(free) + (parent ? " into " + std::to_string(*parent) : " new") + "\n";
    return st;
}

// Nights of a project into a new one. Its take-back is a merge of the two,
// which files a light of no project inside the moving nights under the
// target as every merge does, so only nights without such lights are split.
std::optional<Step> try_split(db::Session& s, Rng& rng, std::string& log, int serial)
{
    auto ids = ids_of(s, "SELECT id FROM project ORDER BY id");
    if (ids.empty()) return std::nullopt;
    const int64_t pid = ids[pick(rng, 0, int(ids.size()) - 1)];
    std::vector<int64_t> chosen;
    for (const auto& m : project_merge::sessions_of(s, pid))
        if (pick(rng, 0, 1) &&
            !s.scalar_int("SELECT 1 FROM frame WHERE session_id = ? AND project_id IS NULL AND (frame_type IS NULL"
                          " OR frame_type NOT IN ('dark', 'bias'))",
                          m.session_id))
            chosen.push_back(m.session_id);
    const std::string name = "Split off " + std::to_string(serial);
    if (!project_split::plan_split(s, pid, chosen, name).possible()) return std::nullopt;
    const auto r = project_split::split(s, pid, chosen, name);
    log += "split " + list(chosen) + " of " + std::to_string(pid) + " into " + std::to_string(r.separated_id) + "\n";
    Step st;
    st.kind = Step::Split;
    st.origin = pid;
    st.split_off = r.separated_id;
    return st;
}

void take_back(db::Session& s, const Step& st, std::string& log)
{
    switch (st.kind) {
    case Step::Merge: {
        const auto target = s.scalar_int("SELECT target_id FROM project_merge WHERE id = ?", st.record);
        ASSERT_TRUE(target) << "record " << st.record << " is gone";
        const auto p = project_split::plan_undo(s, *target, st.record);
        ASSERT_TRUE(p.possible()) << "undo of record " << st.record << " refused: " << p.blockers.front();
        EXPECT_TRUE(std::find(p.notes.begin(), p.notes.end(), "partly_gone") == p.notes.end());
        project_split::undo(s, *target, st.record);
        log += "undo record " + std::to_string(st.record) + "\n";
        break;
    }
    case Step::Group:
        if (st.created) {
            mosaic::dissolve(s, st.mosaic);
        } else {
            for (int64_t panel : st.panels) mosaic::detach(s, panel);
        }
        log += (st.created ? "dissolve " : "detach from ") + std::to_string(st.mosaic) + "\n";
        break;
    case Step::Split: {
        project_merge::merge(s, st.split_off, st.origin);
        // A split writes no record; the merge that takes it back does, and
        // that one is no part of the catalogue the split started from.
        s.execute("DELETE FROM project_merge WHERE id = (SELECT MAX(id) FROM project_merge)");
        log += "merge split-off " + std::to_string(st.split_off) + " back\n";
        break;
    }
    }
}

// The hidden overlays are one object keyed by project id. Taken back newest
// first, a removed project's entry returns to its old place; taken back out of
// order, the entries come back but their order within the object (which
// nothing reads) can differ, so that mode compares them in key order.
void sort_overlay_keys(db::Session& s)
{
    auto stored = db::get_setting(s, field_preferences::SETTINGS_KEY);
    if (!stored || !stored->is_object()) return;
    std::map<std::string, Json> sorted;
    for (const auto& item : stored->items()) sorted.emplace(item.key(), item.value());
    Json out = Json::object();
    for (const auto& [k, v] : sorted) out[k] = v;
    db::put_setting(s, field_preferences::SETTINGS_KEY, out);
}

enum class Order { NewestFirst, AnyOffered };

// Runs `body` on a fresh random catalogue per seed, each inside a savepoint
// of one unit of work that is rolled back afterwards.
template <class Body>
void for_each_sequence(Order order, Body&& body)
{
    const unsigned first = env_number("KELDARY_TAKE_BACK_SEED", 1);
    const unsigned count = env_number("KELDARY_TAKE_BACK_COUNT", 250);
    test::TempDataHome home;
    db::session_scope([&](db::Session& s) {
        s.lock_for_writing();
        for (unsigned seed = first; seed < first + count; ++seed) {
            s.exec("SAVEPOINT sequence");
            Rng rng(seed);
            std::string log = "seed " + std::to_string(seed) + "\n";
            random_catalogue(s, rng);
            if (order == Order::AnyOffered) sort_overlay_keys(s);
            const std::string before = test::catalogue_dump(s, {}, test::Stamps::Left);
            body(s, rng, log);
            if (order == Order::AnyOffered) sort_overlay_keys(s);
            if (!testing::Test::HasFailure()) EXPECT_EQ(test::catalogue_dump(s, {}, test::Stamps::Left), before) << log;
            s.exec("ROLLBACK TO sequence");
            s.exec("RELEASE sequence");
            if (testing::Test::HasFailure()) {
                ADD_FAILURE() << "replay with KELDARY_TAKE_BACK_SEED=" << seed << " KELDARY_TAKE_BACK_COUNT=1\n" << log;
                return;
            }
        }
    });
}

}  // namespace take_back_sequences


TEST(TakeBackProperties, EverythingTakenBackNewestFirstRestoresEveryTable)
{
    take_back_sequences::for_each_sequence(
        take_back_sequences::Order::NewestFirst, [](db::Session& s, take_back_sequences::Rng& rng, std::string& log) {
            std::vector<take_back_sequences::Step> steps;
            for (int i = 0; i < 6; ++i) {
                std::optional<take_back_sequences::Step> st;
                const int what = take_back_sequences::pick(rng, 0, 9);
                if (what < 5)
                    st = take_back_sequences::try_merge(s, rng, log);
                else if (what < 7)
                    st = take_back_sequences::try_split(s, rng, log, i);
                else
                    st = take_back_sequences::try_group(s, rng, log);
                if (st) steps.push_back(*st);
            }
            while (!steps.empty() && !testing::Test::HasFailure()) {
                take_back_sequences::take_back(s, steps.back(), log);
                steps.pop_back();
            }
            if (!testing::Test::HasFailure()) EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM project_merge"), 0) << log;
        });
}

TEST(TakeBackProperties, MergesTakenBackInAnyOfferedOrderRestoreEveryTable)
{
    take_back_sequences::for_each_sequence(
        take_back_sequences::Order::AnyOffered, [](db::Session& s, take_back_sequences::Rng& rng, std::string& log) {
            for (int i = 0; i < 6; ++i) take_back_sequences::try_merge(s, rng, log);
            while (s.scalar_int("SELECT COUNT(*) FROM project_merge").value_or(0) > 0) {
                // What the separate dialog of each project offers: records it
                // lists whose take-back is not refused.
                std::vector<std::pair<int64_t, int64_t>> offered;
                for (int64_t pid : take_back_sequences::ids_of(s, "SELECT id FROM project ORDER BY id"))
                    for (const auto& r : project_split::recorded(s, pid))
                        if (project_split::plan_undo(s, pid, r.record_id).possible())
                            offered.emplace_back(pid, r.record_id);
                ASSERT_FALSE(offered.empty()) << "records left that no project offers to take back\n" << log;
                const auto [pid, rec] = offered[take_back_sequences::pick(rng, 0, int(offered.size()) - 1)];
                project_split::undo(s, pid, rec);
                log += "undo record " + std::to_string(rec) + "\n";
            }
        });
}
