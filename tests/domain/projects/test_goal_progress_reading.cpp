// The goals are read from indexes (the raw lights' verdicts, the project
// rollup's statuses) and only the project's other frames from their rows.
// Whatever the catalogue holds, that must give exactly what reading every
// judged frame's own row gives: kept here as the reference.
#include "db/engine.h"
#include "domain/night/line_tally.h"
#include "domain/projects/capture_goals.h"
#include "domain/projects/projects.h"
#include "projects_catalogue.h"

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <unordered_map>

using namespace keldary;

namespace {

// The goals as read from the rows of the project's judged frames.
std::vector<projects::CaptureGoalProgress> goals_from_rows(db::Session& s, int64_t project_id)
{
    auto& st = s.prepare("SELECT CASE WHEN frame.frame_type = 'light' AND frame.processing_origin IS NULL"
                         " AND (frame.capture_purpose IS NULL OR frame.capture_purpose = 'science')"
                         " AND frame.analysis_status = 'included' THEN 1 ELSE 0 END,"
                         " frame.filter, frame.exposure_seconds, frame.analysis_status, frame.analysis_status_source,"
                         " frame.analysis_detail FROM frame WHERE frame.project_id = ?"
                         " AND frame.analysis_status_source IN ('orbel_window', 'manual')");
    st.bind_all(project_id);
    std::map<std::string, std::pair<double, int64_t>> usable;
    assessment::LineTally tally;
    while (st.step()) {
        std::optional<std::string_view> filter;
        if (!st.is_null(1)) filter = st.get_text_view(1);
        const auto exposure = st.get_opt_double(2);
        if (!st.is_null(5))
            for (const auto& entry : assessment::line_entries(s, st.get_text_view(5)))
                tally.add(filter, exposure, st.get_text_view(3), st.get_text_view(4), entry);
        if (!st.get_int(0)) continue;
        auto& row = usable[filter && !filter->empty() ? std::string(*filter) : std::string("-")];
        row.first += exposure.value_or(0.0);
        ++row.second;
    }
    st.reset();
    std::unordered_map<std::string, std::pair<double, int64_t>> by_filter, by_signal;
    for (const auto& [name, total] : usable) {
        auto& sum = by_filter[capture_goals::normalize_label(name)];
        sum.first += total.first;
        sum.second += total.second;
    }
    for (const auto& line : tally.finish()) {
        auto& sum = by_signal[capture_goals::normalize_label(line.line)];
        sum.first += line.seconds_usable;
        sum.second += line.usable_frames;
    }
    std::vector<projects::CaptureGoalProgress> goals;
    for (const auto& goal : capture_goals::records(s, project_id)) {
        projects::CaptureGoalProgress p;
        p.goal_id = goal.id;
        p.kind = goal.kind;
        p.label = goal.label;
        p.target_seconds = goal.target_seconds;
        p.target_frames = goal.target_frames;
        const auto& totals = goal.kind == capture_goals::SIGNAL ? by_signal : by_filter;
        if (auto it = totals.find(capture_goals::normalize_label(goal.label)); it != totals.end()) {
            p.achieved_seconds = it->second.first;
            p.achieved_frames = it->second.second;
        }
        goals.push_back(std::move(p));
    }
    return goals;
}

struct GoalSet {
    const char* kind;
    const char* label;
    double seconds;
    std::optional<int64_t> frames;
};

struct ReadingCase {
    const char* name;
    unsigned seed;
    int frames;
    // Out of ten frames, how many are the project's; the rest belong to
    // another project and scatter the project's ids.
    int own_in_ten;
    // Out of ten raw lights with a verdict, how many are ruled out.
    int ruled_out_in_ten;
    std::vector<GoalSet> goals;
};

class GoalProgressReading : public test::ProjectsCatalogue, public ::testing::WithParamInterface<ReadingCase> {};

template <class T>
const T& any_of_list(std::mt19937& rng, const std::vector<T>& values)
{
    return values[std::uniform_int_distribution<size_t>(0, values.size() - 1)(rng)];
}

}  // namespace

TEST_P(GoalProgressReading, EqualsTheReadingOfEveryJudgedRow)
{
    const ReadingCase c = GetParam();
    std::mt19937 rng(c.seed);
    const int64_t own = project("NGC 7000");
    const int64_t other = project("IC 5070");
    const int64_t own_block = block(own, "2026-08-10");
    const int64_t other_block = block(other, "2026-08-11");

    // Lights of other types, origins and purposes carry verdicts too: they
    // advance lines, never a filter.
    const std::vector<std::optional<std::string>> types{"light", "light", "light", "light", "flat", std::nullopt};
    const std::vector<std::optional<std::string>> origins{std::nullopt, std::nullopt, std::nullopt, "stack"};
    const std::vector<std::optional<std::string>> purposes{std::nullopt, std::nullopt, "science", "auxiliary"};
    const std::vector<std::optional<std::string>> filters{std::nullopt, "", "Ha", "HA", "OIII", "Duo", " ha "};
    const std::vector<std::optional<double>> exposures{std::nullopt, 30.0, 60.0, 120.5, 0.25, 0.0, -1.0};
    const std::vector<std::string> sources{"orbel_window", "orbel_window", "manual", "auto"};
    const std::vector<std::optional<std::string>> details{
        std::nullopt,
        std::string("not json"),
        std::string(R"({"lines": [{"line": "Ha", "usable": true, "decisive": true}]})"),
        std::string(R"({"lines": [{"line": "Ha", "usable": false}, {"line": "OIII", "usable": true}]})"),
        std::string(R"({"lines": [{"line": "HA", "usable": true}, {"line": "SII", "usable": true}]})"),
        std::string(R"({"lines": [{"line": "O\u0049II", "usable": true, "bandwidth_nm": 7.0}]})"),
        std::string(R"({"lines": []})"),
        std::string(R"({"analysis_config": {"min_coverage": 0.5}})"),
    };
    db::session_scope([&](db::Session& s) {
        auto& insert =
            s.prepare("INSERT INTO frame (project_id, session_id, storage_location_id, relative_path, file_name,"
                      " frame_type, processing_origin, capture_purpose, filter, exposure_seconds, analysis_status,"
                      " analysis_status_source, analysis_detail, created_at)"
                      " VALUES (?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'x')");
        for (int i = 0; i < c.frames; ++i) {
            const bool mine = int(rng() % 10) < c.own_in_ten;
            std::string status = int(rng() % 10) < c.ruled_out_in_ten ? "excluded" : "included";
            // A status word of neither kind: neither usable nor ruled out.
            if (rng() % 13 == 0) status = "pending";
            insert.bind_all(mine ? own : other, mine ? own_block : other_block, "f/" + std::to_string(i) + ".fits",
                            "f" + std::to_string(i) + ".fits", any_of_list(rng, types), any_of_list(rng, origins),
                            any_of_list(rng, purposes), any_of_list(rng, filters), any_of_list(rng, exposures), status,
                            any_of_list(rng, sources), any_of_list(rng, details));
            insert.run();
            insert.reset();
        }
    });
    for (const auto& g : c.goals) goal(own, g.kind, g.label, g.seconds, g.frames);

    db::session_scope([&](db::Session& s) {
        const auto expected = goals_from_rows(s, own);
        EXPECT_EQ(projects::goal_progress(s, own), expected);
        ASSERT_EQ(expected.size(), c.goals.size());
        // The case reaches what it is about: some goal is advanced.
        if (!c.goals.empty()) {
            EXPECT_TRUE(
                std::any_of(expected.begin(), expected.end(), [](const auto& g) { return g.achieved_frames > 0; }));
        }
        // The dossier's goals are the same figures.
        const auto d = projects::detail(s, own);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->capture_goals, expected);
    });
}

INSTANTIATE_TEST_SUITE_P(
    RandomCatalogues, GoalProgressReading,
    ::testing::Values(
        ReadingCase{"both_kinds",
                    3,
                    300,
                    6,
                    3,
                    {{"signal", "Ha", 3600.0, 5},
                     {"signal", "oiii", 1800.0, {}},
                     {"filter", "ha", 600.0, {}},
                     {"filter", "-", 60.0, {}}}},
        ReadingCase{"signals_only", 11, 250, 5, 2, {{"signal", "Ha", 3600.0, {}}, {"signal", "SII", 900.0, 2}}},
        ReadingCase{"filters_only", 17, 250, 5, 2, {{"filter", "Duo", 3600.0, {}}, {"filter", "HA", 900.0, 3}}},
        ReadingCase{"no_goals", 5, 120, 5, 2, {}},
        // Nearly every raw light ruled out: the statuses the rollup names
        // are most of the project's lights.
        ReadingCase{"mostly_ruled_out", 29, 300, 7, 9, {{"signal", "Ha", 3600.0, {}}, {"filter", "Ha", 600.0, 4}}},
        // The project's ids spread thinly among another project's.
        ReadingCase{"scattered_ids", 41, 400, 1, 3, {{"signal", "OIII", 3600.0, {}}, {"filter", "OIII", 600.0, {}}}}),
    [](const auto& info) { return std::string(info.param.name); });
