#pragma once
// The read side of mosaics: a mosaic is a project that other projects name in
// their `mosaic_id`; those are its panels. What a mosaic carries is the
// minimum over its panels, never their sum: a picture of panels is only as
// deep as its thinnest panel. The sum is kept as what the nights cost.
#include "domain/figures/stats.h"
#include "domain/projects/projects.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::mosaic {

// The one minimum every "carried" figure goes through; 0.0 for no seconds.
double carried(const std::vector<double>& seconds);

struct PanelStanding {
    stats::ProjectSummary summary;
    std::vector<projects::CaptureGoalProgress> goals;

    int64_t project_id() const { return summary.project_id; }
    const std::string& name() const { return summary.name; }
    double integration_seconds() const { return summary.integration_seconds; }
    double usable_seconds() const { return summary.usable_integration_seconds; }
    // At least one goal, and every goal complete.
    bool goals_met() const;
    // The smallest goal progress; absent without goals.
    std::optional<double> goal_fraction() const;
    // The largest remaining seconds over the goals (frame targets do not enter).
    double shortfall_seconds() const;
};

struct MosaicSummary {
    int64_t project_id = 0;
    std::string name;
    std::vector<PanelStanding> panels;  // thinnest first
    int64_t nights = 0;                 // distinct observing dates over all panels

    size_t panel_count() const { return panels.size(); }
    std::optional<PanelStanding> weakest() const;
    double integration_seconds() const;
    double deepest_seconds() const;
    std::pair<double, double> integration_span() const { return {integration_seconds(), deepest_seconds()}; }
    double integration_total() const;
    bool goals_met() const;
    std::optional<double> goal_fraction() const;
    int64_t lights() const;
    int64_t total_bytes() const;
    std::optional<std::string> last_night() const;
};

// The lighter form for list rows: no goals, no distinct night count.
struct MosaicListing {
    stats::ProjectSummary mosaic;
    std::vector<stats::ProjectSummary> panels;  // thinnest first, ties by case-folded name

    int64_t project_id() const { return mosaic.project_id; }
    const std::string& name() const { return mosaic.name; }
    size_t panel_count() const { return panels.size(); }
    double integration_seconds() const;
    double integration_total() const;
    std::optional<std::string> last_night() const;
};

bool is_mosaic(db::Session& db, int64_t project_id);
// The panels' ids by name compared as stored (case-sensitive).
std::vector<int64_t> panel_ids(db::Session& db, int64_t mosaic_id);
// Absent when no project has the id.
std::optional<MosaicSummary> summary(db::Session& db, int64_t mosaic_id);
// Folds the rows already read into mosaics and loose projects, both in row
// order; a row whose mosaic is not among the rows stays loose, so a filtered
// list never swallows a project. Reads nothing.
std::pair<std::vector<MosaicListing>, std::vector<stats::ProjectSummary>>
fold(const std::vector<stats::ProjectSummary>& rows);
// The panel furthest short of its goals (then the thinner one); without any
// shortfall the thinnest panel; absent without panels.
std::optional<PanelStanding> next_panel(const MosaicSummary& summary);

}  // namespace keldary::mosaic
