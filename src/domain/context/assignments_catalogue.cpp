// Reading the groups of capture blocks and writing bulk choices.
#include "domain/context/assignments.h"

#include "base/text.h"
#include "db/models.h"
#include "domain/context/equipment.h"
#include "domain/context/sites.h"

#include <algorithm>

namespace keldary::assignments {

namespace {


// Figures and distribution of a grouping: two grouped reads over the key columns.
template <class Group, class ReadKey>
std::vector<Group> read_groups(db::Session& db, const std::string& key_columns, int key_count,
                               const std::string& answer_column, ReadKey read_key)
{
    // Lights are counted per block, so the grouping over blocks stays one row
    // per block however many frames a block holds: every sensor light,
    // auxiliary lights included, read from the capture rollup's few rows of
    // the block, where a copy of a light (a backup scanned in) is counted once,
    // as the light it copies.
    auto& figures = db.prepare("SELECT " + key_columns +
                               ", COUNT(*), COUNT(DISTINCT session.session_date), "
                               "COALESCE(SUM((SELECT SUM(raw_lights) FROM capture_rollup WHERE"
                               " capture_rollup.session_key = session.id)), 0), MIN(session.session_date),"
                               " MAX(session.session_date) "
                               "FROM session GROUP BY " +
                               key_columns + " ORDER BY " + key_columns);
    std::vector<Group> groups;
    std::map<decltype(Group().key()), size_t> index;
    while (figures.step()) {
        Group g;
        read_key(figures, g);
        g.blocks = figures.get_int(key_count);
        g.nights = figures.get_int(key_count + 1);
        g.lights = figures.get_int(key_count + 2);
        g.first_night = figures.get_opt_text(key_count + 3);
        g.last_night = figures.get_opt_text(key_count + 4);
        index.emplace(g.key(), groups.size());
        groups.push_back(std::move(g));
    }
    figures.reset();

    auto& distribution = db.prepare("SELECT " + key_columns + ", session." + answer_column +
                                    ", COUNT(*) FROM session GROUP BY " + key_columns + ", session." + answer_column);
    while (distribution.step()) {
        Group probe;
        read_key(distribution, probe);
        const auto found = index.find(probe.key());
        if (found == index.end()) continue;
        groups[found->second].distribution.emplace_back(distribution.get_opt_int(key_count),
                                                        distribution.get_int(key_count + 1));
    }
    distribution.reset();
    return groups;
}

}  // namespace

std::vector<RigGroup> rig_groups(db::Session& db)
{
    auto groups = read_groups<RigGroup>(db, "session.instrument, session.telescope, session.focal_length_mm", 3,
                                        "setup_id", [](const db::Statement& st, RigGroup& g) {
                                            g.instrument = st.get_opt_text(0);
                                            g.telescope = st.get_opt_text(1);
                                            g.focal_length_mm = st.get_opt_double(2);
                                        });
    // Aliases and setups are read once for all groups.
    const equipment::SetupMatcher matcher(db);
    for (auto& g : groups) g.suggestion = matcher.match(g.instrument, g.telescope);
    std::stable_sort(groups.begin(), groups.end(), [](const RigGroup& a, const RigGroup& b) {
        if (a.blocks != b.blocks) return a.blocks > b.blocks;
        const int by_instrument = compare_code_points(a.instrument.value_or(""), b.instrument.value_or(""));
        if (by_instrument != 0) return by_instrument < 0;
        return compare_code_points(a.telescope.value_or(""), b.telescope.value_or("")) < 0;
    });
    return groups;
}

std::vector<PositionGroup> position_groups(db::Session& db)
{
    const auto sites = db::select<db::ObservingSite>(db, "ORDER BY id");
    auto groups = read_groups<PositionGroup>(db, "session.site_lat, session.site_lon", 2, "site_id",
                                             [](const db::Statement& st, PositionGroup& g) {
                                                 g.latitude = st.get_opt_double(0);
                                                 g.longitude = st.get_opt_double(1);
                                             });
    for (auto& g : groups) {
        if (const auto site = sites::match_site(sites, g.latitude, g.longitude)) g.suggestion = site->id;
    }
    std::stable_sort(groups.begin(), groups.end(),
                     [](const PositionGroup& a, const PositionGroup& b) { return a.blocks > b.blocks; });
    return groups;
}

AssignmentResult apply(db::Session& db, const SetupChoices& setup_choices, const SiteChoices& site_choices)
{
    AssignmentResult result;
    // "IS" compares NULL-aware: an absent key part matches only an absent
    // column, and "IS NOT ?" leaves rows that already hold the choice alone.
    for (const auto& [key, chosen] : setup_choices)
        result.setup_blocks += db.execute("UPDATE session SET setup_id = ?1 WHERE instrument IS ?2 AND telescope IS ?3 "
                                          "AND focal_length_mm IS ?4 AND setup_id IS NOT ?1",
                                          chosen, key.instrument, key.telescope, key.focal_length_mm);
    for (const auto& [key, chosen] : site_choices)
        result.site_blocks +=
            db.execute("UPDATE session SET site_id = ?1 WHERE site_lat IS ?2 AND site_lon IS ?3 AND site_id IS NOT ?1",
                       chosen, key.latitude, key.longitude);
    db.flush();
    return result;
}

int64_t outstanding_blocks(db::Session& db)
{
    // The one count of blocks still to assign: the Sessions page's offer, its red
    // nights and the overview tile (through the archive figures) all read it.
    return db
        .scalar_int("SELECT COUNT(*) FROM session WHERE (session.project_id IS NULL OR session.setup_id IS NULL"
                    " OR session.site_id IS NULL) AND EXISTS (SELECT 1 FROM capture_rollup"
                    " WHERE capture_rollup.session_key = session.id AND capture_rollup.lights > 0)")
        .value_or(0);
}

}  // namespace keldary::assignments
