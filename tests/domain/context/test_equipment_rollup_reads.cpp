// The Equipment page's figures (camera and telescope spellings and components,
// filter names and logical filters) from the equipment rollup, against the
// grouped reads over every frame they replaced, kept here as the reference,
// a copy of a subframe counted once, as the subframe.
// Random catalogues hold absent and empty names, frames without a block,
// processed frames, auxiliary lights, copies on a second storage location and
// hidden projects; after each random write (merges and separations of blocks,
// renames, removals, purposes changed, imports) the answers must agree.
#include "db/models.h"
#include "db/selections.h"
#include "domain/context/equipment.h"
#include "domain/context/filters.h"
#include "support/context_catalogue_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace keldary;

namespace {

// Blocks are held as a set of ids, not as a count, because one block turns up in several groups
// and under several names; its size is what the tests compare with nights.
struct Tally {
    int64_t frames = 0;
    int64_t lights = 0;
    std::set<int64_t> blocks;
};
// (kind, raw name) for equipment; ("filter", raw name) for filters.
using Tallies = std::map<std::pair<std::string, std::string>, Tally>;

// The camera and telescope read as it was: one grouped walk of ix_frame_equipment.
Tallies old_equipment_read(db::Session& s)
{
    Tallies out;
    auto& st = s.prepare("SELECT session_id, CASE WHEN " + selections::raw_lights() +
                         " THEN 1 ELSE 0 END, telescope, instrument, COUNT(*) FROM frame WHERE is_copy = 0 GROUP BY"
                         " session_id,"
                         " telescope, instrument, frame_type, capture_purpose, processing_origin");
    while (st.step()) {
        // Frames without a block still count as frames and lights; they only add no night.
        const auto block = st.get_opt_int(0);
        const bool light = st.get_int(1) != 0;
        const int64_t n = st.get_int(4);
        const std::pair<const char*, int> kinds[] = {{"telescope", 2}, {"instrument", 3}};
        for (const auto& [kind, column] : kinds) {
            const std::string raw = st.get_text(column);
            // An empty name is no piece of equipment and gets no tally, unlike the filter read
            // below, which keeps it.
            if (raw.empty()) continue;
            auto& t = out[{kind, raw}];
            t.frames += n;
            if (light) t.lights += n;
            if (block) t.blocks.insert(*block);
        }
    }
    // The statement is held by reference and outlives this function, so it is reset before the
    // session goes on to other work.
    st.reset();
    return out;
}

// The filter read as it was: one grouped walk of ix_frame_session_rollup.
Tallies old_filter_read(db::Session& s)
{
    Tallies out;
    auto& st =
        s.prepare("SELECT COALESCE(\"filter\", ''), session_id, COUNT(*), CASE WHEN " + selections::raw_lights() +
                  " THEN COUNT(*) ELSE 0 END FROM frame WHERE is_copy = 0"
                  " GROUP BY session_id, frame_type, capture_purpose, processing_origin, \"filter\"");
    while (st.step()) {
        auto& t = out[{"filter", st.get_text(0)}];
        if (auto block = st.get_opt_int(1)) t.blocks.insert(*block);
        t.frames += st.get_int(2);
        t.lights += st.get_int(3);
    }
    st.reset();
    return out;
}

// Adds up the names that make one component or logical filter. Blocks are united, not summed:
// spellings seen in blocks {1, 2} and {2, 3} give 3 nights, not 4. Frames are summed, so raw_names
// must hold no name twice. A name without frames adds nothing.
Tally folded(const Tallies& tallies, const std::string& kind, const std::vector<std::string>& raw_names)
{
    Tally out;
    for (const auto& raw : raw_names) {
        const auto it = tallies.find({kind, raw});
        if (it == tallies.end()) continue;
        out.frames += it->second.frames;
        out.lights += it->second.lights;
        out.blocks.insert(it->second.blocks.begin(), it->second.blocks.end());
    }
    return out;
}

// Builds a catalogue and then changes it at random, with every choice drawn from one seeded
// generator, so a seed repeats the same history within a build. How std::uniform_int_distribution
// maps its draws is left to the library, so a seed need not give the same history elsewhere. Call
// populate once on an empty database before any write: the writes assume locations 1 and 2 and
// blocks 1 to 10.
class RandomEquipmentArchive {
public:
    explicit RandomEquipmentArchive(unsigned seed) : rng_(seed) {}

    void populate(db::Session& s)
    {
        for (int i = 1; i <= 2; ++i)
            s.execute("INSERT INTO storage_location (label, volume_id) VALUES (?, ?)", "L" + std::to_string(i),
                      "vol-" + std::to_string(i));
        // Only the third project is hidden. Neither reference read looks at projects, so its
        // frames must count like the others.
        for (int i = 1; i <= 3; ++i)
            s.execute("INSERT INTO project (name, status, hidden, in_statistics, created_at)"
                      " VALUES (?, 'active', ?, 1, 'x')",
                      "P" + std::to_string(i), int(i == 3));
        for (int i = 1; i <= 10; ++i)
            s.execute("INSERT INTO session (project_id, session_date) VALUES (?, ?)", maybe(pick(1, 3)),
                      "2025-03-1" + std::to_string(i % 10));
        import(s, 200);
        // The first two aliases fold two spellings into one component, which puts the union of
        // blocks to the test. 'Gone' is a name no frame is given, so its figures have to be zero.
        s.execute("INSERT INTO equipment_alias (kind, raw_name, canonical_name) VALUES"
                  " ('instrument', 'asi2600mm', 'ASI2600MM'), ('telescope', 'RASA-8', 'RASA 8'),"
                  " ('telescope', 'Gone', 'Gone')");
        // 'Ha' and 'H-alpha' share a display name, 'OIII' has a definition without one, 'L' and
        // 'SII' have no definition, and 'Unused' is on no frame.
        s.execute("INSERT INTO filter_definition (raw_name, kind, display_name) VALUES"
                  " ('Ha', 'narrowband', 'Ha'), ('H-alpha', 'narrowband', 'Ha'), ('OIII', 'narrowband', NULL),"
                  " ('Unused', 'broadband', NULL)");
    }

    // Makes one random change and returns its label for the failure trace. The draw may change
    // nothing, for instance when a block is merged into itself, and the answers must hold then
    // too.
    std::string write(db::Session& s)
    {
        switch (pick(0, 6)) {
        case 0: import(s, pick(1, 20)); return "import";
        case 1:
            s.execute("UPDATE frame SET session_id = ? WHERE session_id = ?", pick(1, 10), pick(1, 10));
            return "blocks merged";
        case 2:
            // IS matches NULL where = would not, so frames without a block can be picked as the
            // source; the target may be NULL as well, which takes frames out of their block.
            s.execute("UPDATE frame SET session_id = ? WHERE id IN (SELECT id FROM frame WHERE session_id IS ?"
                      " ORDER BY id LIMIT 5)",
                      maybe(pick(1, 10)), maybe(pick(1, 10)));
            return "frames separated";
        case 3:
            s.execute("UPDATE frame SET instrument = ?, \"filter\" = ? WHERE id % 7 = ?", text_of(cameras()),
                      text_of(filter_names()), pick(0, 6));
            return "headers read again";
        // Rows go by id, so a subframe can be deleted while its copy on the second location stays.
        case 4: s.execute("DELETE FROM frame WHERE id % 11 = ?", pick(0, 10)); return "removal";
        case 5:
            // Five purposes in which frames can turn into lights or stop being lights without any
            // change of name or block.
            s.execute("UPDATE frame SET capture_purpose = ?, processing_origin = ? WHERE id % 5 = ?",
                      text_of({"auxiliary", "science"}), text_of({"stacked"}, 3), pick(0, 4));
            return "purposes changed";
        default: copy_to_backup(s); return "backup scanned in";
        }
    }

private:
    static std::vector<const char*> cameras() { return {"ASI2600MM", "asi2600mm", "QHY268M", ""}; }
    static std::vector<const char*> scopes() { return {"RASA 8", "RASA-8", "Esprit 100", ""}; }
    static std::vector<const char*> filter_names() { return {"L", "Ha", "H-alpha", "OIII", "SII", ""}; }

    int64_t pick(int64_t lo, int64_t hi) { return std::uniform_int_distribution<int64_t>(lo, hi)(rng_); }
    // Gives no value one time in six.
    std::optional<int64_t> maybe(int64_t v) { return pick(0, 5) == 0 ? std::nullopt : std::optional<int64_t>(v); }
    // One of the values, or none now and then (one chance in `none_odds + 1`).
    std::optional<std::string> text_of(const std::vector<const char*>& values, int64_t none_odds = 1)
    {
        // The draw covers the values plus none_odds empty slots. text_of({"stacked"}, 3) draws
        // from 0 to 3 and only 0 gives the value, so three in four are none; four cameras with the
        // default give none one time in five.
        const int64_t i = pick(0, int64_t(values.size()) + none_odds - 1);
        if (i >= int64_t(values.size())) return std::nullopt;
        return std::string(values[size_t(i)]);
    }

    void import(db::Session& s, int64_t count)
    {
        // Light is listed three times to weight the draw: with the one empty slot it comes up
        // three times in seven.
        static const std::vector<const char*> types = {"light", "light", "light", "flat", "dark", "bias"};
        for (int64_t i = 0; i < count; ++i) {
            const auto type = text_of(types, 1);
            // The running number gives each imported frame a path and a hash of its own, so an
            // import does not add copies of earlier frames.
            s.execute("INSERT INTO frame (session_id, storage_location_id, relative_path, file_hash, frame_type,"
                      " processing_origin, capture_purpose, instrument, telescope, \"filter\", analysis_status,"
                      " analysis_status_source, created_at)"
                      " VALUES (?, 1, ?, ?, ?, ?, ?, ?, ?, ?, 'included', 'auto', 'x')",
                      maybe(pick(1, 10)), "p/" + std::to_string(++paths_), "h" + std::to_string(paths_), type,
                      text_of({"stacked"}, 8), text_of({"science", "auxiliary"}, 4), text_of(cameras()),
                      text_of(scopes()), text_of(filter_names()));
        }
    }

    void copy_to_backup(db::Session& s)
    {
        // A copy keeps the file hash of its source but lies on location 2. The running number in
        // its path keeps paths apart when the same frame is copied again. The statement does not
        // set is_copy, leaving it to the database to mark the row. An offset past the last frame
        // copies nothing.
        s.execute("INSERT INTO frame (session_id, storage_location_id, relative_path, file_hash, frame_type,"
                  " processing_origin, capture_purpose, instrument, telescope, \"filter\", analysis_status,"
                  " analysis_status_source, created_at)"
                  " SELECT session_id, 2, 'copy' || ?1 || '/' || relative_path, file_hash, frame_type,"
                  " processing_origin, capture_purpose, instrument, telescope, \"filter\", analysis_status,"
                  " analysis_status_source, 'x' FROM frame"
                  " WHERE storage_location_id = 1 ORDER BY id LIMIT 8 OFFSET ?2",
                  ++paths_, pick(0, 40));
    }

    std::mt19937 rng_;
    int64_t paths_ = 0;
};

// Compares in both directions: each listed spelling must carry the reference figures, and the
// count of matches must reach the number of reference names, so a dropped spelling fails too.
void expect_equipment_as_before(db::Session& s)
{
    const Tallies before = old_equipment_read(s);
    const auto spellings = equipment::usage(s);
    size_t counted = 0;
    for (const auto& u : spellings) {
        SCOPED_TRACE(u.kind + " '" + u.raw_name + "'");
        const auto it = before.find({u.kind, u.raw_name});
        // A spelling may be listed without any frame carrying it; all three of its figures must
        // then be zero.
        const Tally want = it == before.end() ? Tally{} : it->second;
        if (it != before.end()) ++counted;
        EXPECT_EQ(u.frames, want.frames);
        EXPECT_EQ(u.lights, want.lights);
        EXPECT_EQ(u.nights, int64_t(want.blocks.size()));
    }
    EXPECT_EQ(counted, before.size()) << "every spelling the frames carry is listed";
    for (const auto& kind : equipment::scanned_kinds()) {
        SCOPED_TRACE("only " + kind);
        std::vector<equipment::EquipmentUsage> of_kind;
        for (const auto& u : spellings)
            if (u.kind == kind) of_kind.push_back(u);
        // Reading one kind must give the same entries in the same order as picking that kind out
        // of the full list.
        EXPECT_EQ(equipment::usage(s, kind), of_kind);
    }
    for (const auto& u : equipment::inventory_usage(s)) {
        SCOPED_TRACE(u.kind + " component '" + u.display_name() + "'");
        const Tally want = folded(before, u.kind, u.raw_names);
        EXPECT_EQ(u.frames, want.frames);
        EXPECT_EQ(u.lights, want.lights);
        EXPECT_EQ(u.nights, int64_t(want.blocks.size()));
    }
}

void expect_filters_as_before(db::Session& s)
{
    const Tallies before = old_filter_read(s);
    const auto both = filters::filter_usage_and_inventory(s);
    std::set<std::string> listed, wanted;
    // A named filter is always wanted, the empty name only if it has lights: five darks without a
    // filter call for no entry, a single light without one does.
    for (const auto& [key, t] : before)
        if (!key.second.empty() || t.lights > 0) wanted.insert(key.second);
    for (const auto& u : both.spellings) {
        SCOPED_TRACE("name '" + u.raw_name + "'");
        listed.insert(u.raw_name);
        const Tally want = folded(before, "filter", {u.raw_name});
        EXPECT_EQ(u.frames, want.frames);
        EXPECT_EQ(u.lights, want.lights);
        EXPECT_EQ(u.nights, int64_t(want.blocks.size()));
    }
    EXPECT_EQ(listed, wanted);
    auto same = [](const filters::FilterUsage& a, const filters::FilterUsage& b) {
        return a.raw_name == b.raw_name && a.kind == b.kind && a.display_name == b.display_name &&
            a.frames == b.frames && a.lights == b.lights && a.nights == b.nights && a.raw_names == b.raw_names;
    };
    // Collected in inventory order, because the assigned read is compared with it position by
    // position below.
    std::vector<filters::FilterUsage> assigned;
    for (const auto& u : both.inventory) {
        SCOPED_TRACE("filter '" + u.raw_name + "'");
        const Tally want = folded(before, "filter", u.raw_names);
        EXPECT_EQ(u.frames, want.frames);
        EXPECT_EQ(u.lights, want.lights);
        EXPECT_EQ(u.nights, int64_t(want.blocks.size()));
        if (u.assigned()) assigned.push_back(u);
    }
    const auto inventory = filters::filter_inventory(s);
    // The sizes are asserted first, since the loop indexes both lists.
    ASSERT_EQ(inventory.size(), both.inventory.size());
    for (size_t i = 0; i < inventory.size(); ++i) EXPECT_TRUE(same(inventory[i], both.inventory[i])) << i;
    const auto assigned_read = filters::assigned_filter_inventory(s);
    ASSERT_EQ(assigned_read.size(), assigned.size());
    for (size_t i = 0; i < assigned.size(); ++i) EXPECT_TRUE(same(assigned_read[i], assigned[i])) << i;
}

// GoogleTest builds a new fixture for each seed, so each history begins in its own data home.
class EquipmentRollupReads : public ::testing::TestWithParam<unsigned> {
protected:
    test::TempDataHome home;
};

}  // namespace

// Step 0 checks the populated catalogue, the other 24 steps one write each. The write and the
// checks use separate session scopes, so the answers come from what the write's scope left behind.
TEST_P(EquipmentRollupReads, AnswerAsTheWalkOverEveryFrameDidAfterEveryWrite)
{
    RandomEquipmentArchive archive(GetParam());
    db::session_scope([&](db::Session& s) { archive.populate(s); });
    for (int step = 0; step < 25; ++step) {
        std::string what = "populated";
        if (step > 0) db::session_scope([&](db::Session& s) { what = archive.write(s); });
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        db::session_scope([](db::Session& s) {
            expect_equipment_as_before(s);
            expect_filters_as_before(s);
        });
        // A wrong figure would tend to show up again after each later write, so the run stops at
        // the first bad step, which the trace names.
        if (HasFailure()) return;
    }
}

// The range excludes its end: seeds 1 to 12.
INSTANTIATE_TEST_SUITE_P(Seeds, EquipmentRollupReads, ::testing::Range(1u, 13u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return "seed" + std::to_string(info.param);
                         });
