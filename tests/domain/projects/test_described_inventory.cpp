// The readiness board and the signal lines read only the described part of the
// filter inventory. On random catalogues (spellings that fold to one label,
// described and undescribed names, names used only outside the project or only
// by flats and processed frames, display names that file a name under another
// or name a spelling that has no row) that part must equal the whole
// inventory's described entries, and what is built from it must not change.
#include "db/engine.h"
#include "domain/context/filters.h"
#include "domain/projects/capture_goals.h"
#include "domain/projects/project_readiness.h"
#include "domain/projects/projects.h"
#include "projects_catalogue.h"

#include <gtest/gtest.h>

#include <random>

using namespace keldary;

// Named: the folder's tests are compiled together.
namespace described_inventory_test {

template <class T>
const T& pick(std::mt19937& rng, const std::vector<T>& values)
{
    return values[std::uniform_int_distribution<size_t>(0, values.size() - 1)(rng)];
}

bool chance(std::mt19937& rng, int percent) { return std::uniform_int_distribution<int>(0, 99)(rng) < percent; }

const std::vector<std::optional<std::string>> kNames{
    std::nullopt, std::string(""), "Ha", "HA", "ha ", "H a", "Ha 7nm", "OIII", "oiii", "O3", "Duo", "L", "Hydrogen",
};

std::string text_of(const filters::FilterUsage& u)
{
    std::string out = u.raw_name + "|" + (u.definition_id ? std::to_string(*u.definition_id) : "-") + "|" + u.kind +
        "|" + u.display_name.value_or("<none>") + "|" + (u.lines ? u.lines->dump() : "<none>") + "|" +
        (u.effective_width_nm ? std::to_string(*u.effective_width_nm) : "-") + "|" + std::to_string(u.frames) + "|" +
        std::to_string(u.lights) + "|" + std::to_string(u.nights) + "|";
    for (const auto& raw : u.raw_names) out += raw + ",";
    return out;
}

std::vector<std::string> texts_of(const std::vector<filters::FilterUsage>& list, bool assigned_only)
{
    std::vector<std::string> out;
    for (const auto& u : list)
        if (!assigned_only || u.assigned()) out.push_back(text_of(u));
    return out;
}

std::vector<std::string> texts_of(const project_readiness::ProjectReadiness& r)
{
    std::vector<std::string> out;
    for (const auto& c : r.computations)
        for (const auto& p : c.parameters)
            out.push_back(c.key + "/" + p->key + "|" + (p->present ? "1" : "0") + "|" + p->detail + "|" + p->source);
    return out;
}

class DescribedInventory : public test::ProjectsCatalogue {
protected:
    // Frames of every type, origin and purpose over a few blocks of two
    // projects and none; descriptions on some names, some of them filed under
    // a shared display name, some for names no frame carries.
    int64_t fill(std::mt19937& rng)
    {
        const int64_t own = project("Own");
        const int64_t other = project("Other");
        const std::vector<int64_t> blocks{block(own, "2026-01-01"), block(own, "2026-01-02"),
                                          block(other, "2026-01-03"), block(std::nullopt, "2026-01-04")};
        const int frames = std::uniform_int_distribution<int>(0, 70)(rng);
        for (int i = 0; i < frames; ++i) {
            test::FrameRow row;
            const int64_t b = pick(rng, blocks);
            row.session_id = chance(rng, 90) ? std::optional<int64_t>(b) : std::nullopt;
            row.project_id = b == blocks[0] || b == blocks[1] ? own : b == blocks[2] ? other : std::optional<int64_t>();
            row.frame_type = pick(rng, std::vector<std::string>{"light", "light", "light", "flat", "dark"});
            if (chance(rng, 15)) row.origin = "pixinsight";
            if (chance(rng, 20)) row.purpose = pick(rng, std::vector<std::string>{"science", "auxiliary"});
            row.filter = pick(rng, kNames);
            frame(row);
        }
        const std::vector<std::string> kinds{"narrowband", "dual", "broadband", "unassigned", ""};
        const std::vector<std::string> lines{test::HA_7, test::O3_7, test::DUO_7,
                                             R"([{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": null}])", ""};
        const std::vector<std::optional<std::string>> displays{std::nullopt, std::string(""), "Ha",
                                                               "Hydrogen",   "OIII",          "Duo"};
        db::session_scope([&](db::Session& s) {
            for (const auto& name : kNames) {
                if (!name || !chance(rng, 55)) continue;  // a missing name has the empty name's row
                const std::string& line = pick(rng, lines);
                s.execute("INSERT INTO filter_definition (raw_name, kind, lines, effective_width_nm, display_name)"
                          " VALUES (?, ?, ?, ?, ?)",
                          name.value_or(""), pick(rng, kinds),
                          line.empty() ? std::optional<std::string>() : std::optional<std::string>(line),
                          chance(rng, 30) ? std::optional<double>(89.0) : std::nullopt, pick(rng, displays));
            }
        });
        for (const auto& [kind, label] : std::vector<std::pair<std::string, std::string>>{
                 {"filter", "Ha"}, {"filter", "hydrogen"}, {"signal", "O"}, {"signal", "SII"}, {"filter", "Duo"}})
            if (chance(rng, 40)) goal(own, kind, label, 3600.0);
        return own;
    }
};

}  // namespace described_inventory_test

using described_inventory_test::DescribedInventory;

TEST_F(DescribedInventory, EqualsTheWholeInventorysDescribedPart)
{
    using namespace described_inventory_test;
    for (unsigned seed = 1; seed <= 60; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 rng(seed);
        const int64_t own = fill(rng);
        db::session_scope([&](db::Session& s) {
            const auto whole = filters::filter_inventory(s);
            const auto part = filters::assigned_filter_inventory(s);
            ASSERT_EQ(texts_of(part, false), texts_of(whole, true));

            // The signal lines of any choice of names, and the readiness board.
            const auto described = capture_goals::described_filters(whole);
            std::vector<std::string> names;
            for (const auto& name : kNames)
                if (chance(rng, 50)) names.push_back(name.value_or(""));
            EXPECT_EQ(capture_goals::project_signal_lines(s, names),
                      capture_goals::project_signal_lines(described, names));
            const auto detail = projects::detail(s, own);
            ASSERT_TRUE(detail);
            const framing::Framing field;
            EXPECT_EQ(texts_of(project_readiness::readiness(s, *detail, field)),
                      texts_of(project_readiness::readiness(s, *detail, field, {}, whole)));
        });
        set("DELETE FROM capture_goal");
        set("DELETE FROM filter_definition");
        set("DELETE FROM frame");
        set("DELETE FROM session");
        set("DELETE FROM project");
    }
}

TEST_F(DescribedInventory, SpellingsFoldingToOneLabelKeepTheWholeInventorysWinner)
{
    // "HA" is described as OIII, "Ha" as Ha; both fold to the label "ha". The
    // one with more lights over the whole archive comes first, here through
    // lights of another project the dossier never reads.
    describe("Ha", "narrowband", test::HA_7);
    describe("HA", "narrowband", test::O3_7);
    const int64_t own = project("Own");
    const int64_t other = project("Other");
    const int64_t b = block(own, "2026-01-01");
    const int64_t elsewhere = block(other, "2026-01-02");
    frame({.project_id = own, .session_id = b, .filter = std::string("Ha")});
    frame({.project_id = own, .session_id = b, .filter = std::string("Ha")});
    for (int i = 0; i < 3; ++i) frame({.project_id = other, .session_id = elsewhere, .filter = std::string("HA")});
    db::session_scope([&](db::Session& s) {
        EXPECT_EQ(capture_goals::project_signal_lines(s, {"Ha"}), (std::vector<std::string>{"OIII", "Ha"}));
        const auto r = project_readiness::readiness(s, *projects::detail(s, own), framing::Framing{});
        for (const auto& p : r.computation(project_readiness::ASSESSMENT)->parameters)
            if (p->key == project_readiness::NEEDS_FILTER_BANDS) EXPECT_EQ(p->detail, "Ha (OIII 7 nm)");
    });
}
