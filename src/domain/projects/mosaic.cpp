/*
 * Works out how far a mosaic has come from the standings of its panels, and reads or folds the
 * project rows this needs. `summary` fetches rows and goal progress from the database and sorts
 * the panels thinnest first, while `fold` builds lighter listings from rows it is handed. Depth
 * goes through one shared minimum; cost figures such as total time and bytes are added up.
 * `weakest`, and `next_panel` when it falls back on it, trust the sort order, so the panels must
 * stay as `summary` arranged them.
 */
#include "domain/projects/mosaic.h"

#include "base/text.h"
#include "db/engine.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace keldary::mosaic {

namespace {

// Takes pointers to spare copying the optionals, so the panels they point into must stay unchanged
// during the call. The comparison is textual and finds the latest date only for dates written year
// first at fixed width. Absent nights are skipped.
std::optional<std::string> latest_night(const std::vector<const std::optional<std::string>*>& nights)
{
    std::optional<std::string> latest;
    for (const auto* night : nights)
        if (*night && (!latest || **night > *latest)) latest = **night;
    return latest;
}

}  // namespace

double carried(const std::vector<double>& seconds)
{
    // `min_element` on an empty range returns the end, which must not be dereferenced.
    if (seconds.empty()) return 0.0;
    return *std::min_element(seconds.begin(), seconds.end());
}

bool PanelStanding::goals_met() const
{
    // `all_of` is true for an empty range, so without this check a panel with no goals would count
    // as finished.
    if (goals.empty()) return false;
    return std::all_of(goals.begin(), goals.end(), [](const auto& g) { return g.complete(); });
}

// The goal lagging most speaks for the panel: fractions of 0.9 and 0.4 give 0.4.
std::optional<double> PanelStanding::goal_fraction() const
{
    std::optional<double> smallest;
    for (const auto& g : goals)
        if (!smallest || g.progress_fraction() < *smallest) smallest = g.progress_fraction();
    return smallest;
}

// The maximum is taken rather than the sum: goals lacking 1800 and 5400 seconds give 5400, not
// 7200. Starting from zero means a panel without goals has no shortfall.
double PanelStanding::shortfall_seconds() const
{
    double largest = 0.0;
    for (const auto& g : goals) largest = std::max(largest, g.remaining_seconds());
    return largest;
}

std::optional<PanelStanding> MosaicSummary::weakest() const
{
    if (panels.empty()) return std::nullopt;
    // The front is the thinnest panel only because `summary` sorted the list; code that fills
    // `panels` in another way has to sort it too.
    return panels.front();
}

// Panels with 2, 3 and 5 hours carry 2 hours here, while `deepest_seconds` gives 5 and
// `integration_total` 10.
double MosaicSummary::integration_seconds() const
{
    std::vector<double> seconds;
    for (const auto& p : panels) seconds.push_back(p.integration_seconds());
    return carried(seconds);
}

double MosaicSummary::deepest_seconds() const
{
    double deepest = 0.0;
    for (const auto& p : panels) deepest = std::max(deepest, p.integration_seconds());
    return deepest;
}

double MosaicSummary::integration_total() const
{
    double total = 0.0;
    for (const auto& p : panels) total += p.integration_seconds();
    return total;
}

// A single panel without goals keeps the whole mosaic unmet, since such a panel never counts as
// met itself.
bool MosaicSummary::goals_met() const
{
    if (panels.empty()) return false;
    return std::all_of(panels.begin(), panels.end(), [](const auto& p) { return p.goals_met(); });
}

// Panels without goals are passed over here, unlike in `goals_met`, so the fraction can look
// complete while `goals_met` is still false.
std::optional<double> MosaicSummary::goal_fraction() const
{
    std::optional<double> smallest;
    for (const auto& p : panels)
        if (auto f = p.goal_fraction(); f && (!smallest || *f < *smallest)) smallest = f;
    return smallest;
}

int64_t MosaicSummary::lights() const
{
    int64_t total = 0;
    for (const auto& p : panels) total += p.summary.lights;
    return total;
}

int64_t MosaicSummary::total_bytes() const
{
    int64_t total = 0;
    for (const auto& p : panels) total += p.summary.total_bytes;
    return total;
}

std::optional<std::string> MosaicSummary::last_night() const
{
    std::vector<const std::optional<std::string>*> nights;
    for (const auto& p : panels) nights.push_back(&p.summary.last_night);
    return latest_night(nights);
}

double MosaicListing::integration_seconds() const
{
    std::vector<double> seconds;
    for (const auto& p : panels) seconds.push_back(p.integration_seconds);
    return carried(seconds);
}

double MosaicListing::integration_total() const
{
    double total = 0.0;
    for (const auto& p : panels) total += p.integration_seconds;
    return total;
}

std::optional<std::string> MosaicListing::last_night() const
{
    std::vector<const std::optional<std::string>*> nights;
    for (const auto& p : panels) nights.push_back(&p.last_night);
    return latest_night(nights);
}

// Being a mosaic is not marked on the project itself; it follows from another project naming it. A
// project stops being one as soon as its last panel leaves.
bool is_mosaic(db::Session& db, int64_t project_id)
{
    // A row naming itself (an old catalogue's self-reference) is no panel, as in panel_ids.
    return db.scalar_int("SELECT 1 FROM project WHERE mosaic_id = ? AND id <> mosaic_id LIMIT 1", project_id)
        .has_value();
}

std::vector<int64_t> panel_ids(db::Session& db, int64_t mosaic_id)
{
    // A row naming itself is no panel: one level only, and a project is never its own part.
    auto& st = db.prepare("SELECT id FROM project WHERE mosaic_id = ? AND id <> mosaic_id ORDER BY name, id");
    st.bind_all(mosaic_id);
    std::vector<int64_t> ids;
    while (st.step()) ids.push_back(st.get_int(0));
    st.reset();
    return ids;
}

std::optional<MosaicSummary> summary(db::Session& db, int64_t mosaic_id)
{
    // The name query doubles as the check that the project exists. An existing project without
    // panels still gets a summary, with an empty panel list.
    auto name = db.scalar_text("SELECT name FROM project WHERE id = ?", mosaic_id);
    if (!name) return std::nullopt;
    MosaicSummary result;
    result.project_id = mosaic_id;
    result.name = *name;
    for (auto& row : stats::project_summaries(db, mosaic_id, true)) {
        if (row.project_id == mosaic_id) continue;  // a self-reference in an old catalogue
        PanelStanding standing;
        standing.goals = projects::goal_progress(db, row.project_id);
        standing.summary = std::move(row);
        result.panels.push_back(std::move(standing));
    }
    // Ties are broken by the name as stored, with upper and lower case distinct, whereas `fold`
    // breaks them by the case-folded name.
    std::stable_sort(result.panels.begin(), result.panels.end(), [](const auto& a, const auto& b) {
        if (a.integration_seconds() != b.integration_seconds())
            return a.integration_seconds() < b.integration_seconds();
        return a.name() < b.name();
    });
    // The dates are counted over all panels at once because adding up nights per panel would count
    // a night twice when it served two panels. Empty dates are turned into nulls and left out. The
    // id is bound twice: to select the panels, and to exclude a row that names itself.
    if (!result.panels.empty())
        result.nights = db.scalar_int("SELECT COUNT(DISTINCT session.session_date) FROM frame"
                                      " JOIN session ON session.id = frame.session_id"
                                      " JOIN project ON project.id = frame.project_id"
                                      " WHERE project.mosaic_id = ? AND project.id <> ?"
                                      " AND NULLIF(session.session_date, '') IS NOT NULL",
                                      mosaic_id, mosaic_id)
                            .value_or(0);
    return result;
}

std::pair<std::vector<MosaicListing>, std::vector<stats::ProjectSummary>>
fold(const std::vector<stats::ProjectSummary>& rows)
{
    std::unordered_set<int64_t> present;
    for (const auto& row : rows) present.insert(row.project_id);
    // A row is a panel only under a mosaic that is among the rows and is no
    // panel itself, so a cycle or a deeper chain in an old catalogue leaves
    // every row listed exactly once.
    auto names_present_mosaic = [&](const stats::ProjectSummary& row) {
        return row.mosaic_id && *row.mosaic_id != row.project_id && present.count(*row.mosaic_id);
    };
    // This set must be complete before panels are assigned, since a mosaic may come later in the
    // rows than its panels. If A names B and B names C, both A and B are in the set: B becomes a
    // panel of C, and A stays loose. If A and B name each other, both stay loose.
    std::unordered_set<int64_t> mosaics_with_parent;
    for (const auto& row : rows)
        if (names_present_mosaic(row)) mosaics_with_parent.insert(row.project_id);
    std::unordered_map<int64_t, std::vector<stats::ProjectSummary>> panels;
    for (const auto& row : rows)
        if (names_present_mosaic(row) && !mosaics_with_parent.count(*row.mosaic_id))
            panels[*row.mosaic_id].push_back(row);
    std::vector<MosaicListing> listings;
    std::vector<stats::ProjectSummary> loose;
    for (const auto& row : rows) {
        // Only rows without a present parent were given panels above, so a row found here cannot
        // also be a panel of another listing.
        if (auto it = panels.find(row.project_id); it != panels.end()) {
            MosaicListing listing{row, it->second};
            std::stable_sort(listing.panels.begin(), listing.panels.end(), [](const auto& a, const auto& b) {
                if (a.integration_seconds != b.integration_seconds)
                    return a.integration_seconds < b.integration_seconds;
                return casefold(a.name) < casefold(b.name);
            });
            listings.push_back(std::move(listing));
        } else if (names_present_mosaic(row) && !mosaics_with_parent.count(*row.mosaic_id)) {
            continue;  // listed inside its mosaic
        } else {
            loose.push_back(row);
        }
    }
    return {std::move(listings), std::move(loose)};
}

std::optional<PanelStanding> next_panel(const MosaicSummary& summary)
{
    const PanelStanding* chosen = nullptr;
    for (const auto& panel : summary.panels) {
        // A panel whose only open targets are frame counts has no shortfall and is skipped. If
        // that holds for all panels, the thinnest one is returned.
        if (!(panel.shortfall_seconds() > 0.0)) continue;
        // Of two panels lacking 3600 seconds each, the one with less integration wins; when that
        // is equal too, the earlier panel stays chosen.
        if (!chosen || panel.shortfall_seconds() > chosen->shortfall_seconds() ||
            (panel.shortfall_seconds() == chosen->shortfall_seconds() &&
             panel.integration_seconds() < chosen->integration_seconds()))
            chosen = &panel;
    }
    if (chosen) return *chosen;
    return summary.weakest();
}

}  // namespace keldary::mosaic
