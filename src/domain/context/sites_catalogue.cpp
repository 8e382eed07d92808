// Observing sites in the catalogue: matching, resolution, the site list and
// the writers.
#include "domain/context/sites.h"

#include "base/errors.h"
#include "base/text.h"
#include "base/timeutil.h"
#include "db/models.h"

#include <QByteArray>
#include <QTimeZone>

namespace keldary::sites {

std::optional<double> sky_brightness(const db::ObservingSite& site) { return sky_brightness(site.sqm, site.bortle); }

// One pass in which the limit shrinks to each match. With a radius of 5 and distances of 4, 6, 2
// and 2 km, the 6 is passed over and the last site is returned.
std::optional<db::ObservingSite> match_site(const std::vector<db::ObservingSite>& sites, std::optional<double> latitude,
                                            std::optional<double> longitude, double radius_km)
{
    if (!latitude || !longitude) return std::nullopt;
    double best = radius_km;
    // Points into the caller's list, so a site is copied only once, on return.
    const db::ObservingSite* match = nullptr;
    for (const auto& site : sites) {
        const double d = distance_km(*latitude, *longitude, site.latitude, site.longitude);
        if (d <= best) {
            best = d;
            match = &site;
        }
    }
    if (!match) return std::nullopt;
    return *match;
}

std::optional<ResolvedSite> resolve_site(const db::ObservingSession& session,
                                         const std::vector<db::ObservingSite>& sites)
{
    std::optional<db::ObservingSite> site;
    std::string source;
    if (session.site_id) {
        // An assigned site always wins; one without a sky value leaves the block
        // unresolved rather than falling back to a matched site.
        for (const auto& candidate : sites)
            if (candidate.id == *session.site_id) site = candidate;
        // Set even when the assigned id is not in the list; the block then ends unresolved below,
        // without trying its header position.
        source = "assigned";
    } else {
        site = match_site(sites, session.site_lat, session.site_lon);
        source = "matched";
    }
    if (!site) return std::nullopt;
    const auto sqm = sky_brightness(*site);
    if (!sqm) return std::nullopt;
    // Filled by position, so the order here must follow the fields of ResolvedSite; swapping the
    // two thresholds would still compile.
    return ResolvedSite{site->id,
                        site->name,
                        site->latitude,
                        site->longitude,
                        *sqm,
                        site->timezone,
                        source,
                        site->threshold_broadband,
                        site->threshold_narrowband};
}

// The left join keeps sites without any block, with a count of 0. A block whose rollup rows sum to
// zero frames is not counted, but one with no rollup rows at all is: grouping nothing yields no
// group, so NOT EXISTS holds.
std::vector<SiteUsage> inventory(db::Session& db)
{
    auto& st = db.prepare("SELECT " + db::column_list<db::ObservingSite>() +
                          ", COALESCE(counts.n, 0) FROM observing_site LEFT JOIN "
                          "(SELECT site_id, COUNT(*) AS n FROM session WHERE site_id IS NOT NULL AND NOT EXISTS "
                          "(SELECT 1 FROM capture_rollup WHERE capture_rollup.session_key = session.id GROUP BY "
                          "capture_rollup.session_key HAVING sum(capture_rollup.frames) = 0) GROUP BY site_id) "
                          "AS counts ON counts.site_id = observing_site.id ORDER BY observing_site.name");
    std::vector<SiteUsage> out;
    while (st.step()) {
        const auto site = db::read_row<db::ObservingSite>(st);
        // The count follows the site's own columns, so it is read as the last column and stays
        // right when the column list grows.
        out.push_back({site.id, site.name, site.latitude, site.longitude, site.elevation_m, site.sqm, site.bortle,
                       site.threshold_broadband, site.threshold_narrowband, site.timezone, site.color, site.notes,
                       st.get_int(st.column_count() - 1)});
    }
    st.reset();
    return out;
}

bool known_timezone(const std::string& zone)
{
    return is_known_time_zone(zone) && QTimeZone(QByteArray::fromStdString(zone)).isValid();
}

db::ObservingSite save_site(db::Session& db, const std::string& name, const SiteValues& values)
{
    // A zone the time-zone database does not know would make every night of
    // the site fail later; refuse it while the person is still at the dialog.
    std::optional<std::string> timezone = values.timezone;
    // Must come before the zone test, so that a blank entry is stored as none and not judged as a
    // zone name.
    if (timezone && is_blank(*timezone)) timezone.reset();
    if (timezone && !known_timezone(*timezone)) throw ValueError("unknown time zone '" + *timezone + "'");

    std::optional<db::ObservingSite> row;
    if (values.site_id) row = db::get<db::ObservingSite>(db, *values.site_id);
    // Also reached when an id was given but no such site exists; a site of the same name is then
    // overwritten, and without one a new row is inserted. When the id is found, the name is not
    // looked up, which is how a site gets renamed.
    if (!row) row = db::select_one<db::ObservingSite>(db, "WHERE name = ?", name);
    // Starting from the stored row keeps its id, which the update needs to address the same site.
    db::ObservingSite site = row.value_or(db::ObservingSite{});
    site.name = name;
    site.latitude = values.latitude;
    site.longitude = values.longitude;
    site.elevation_m = values.elevation_m;
    site.sqm = values.sqm;
    site.bortle = values.bortle;
    site.threshold_broadband = values.threshold_broadband;
    site.threshold_narrowband = values.threshold_narrowband;
    site.timezone = timezone;
    site.color = values.color;
    site.notes = values.notes;
    if (row)
        db::update(db, site);
    else
        db::insert(db, site);
    db.flush();
    return site;
}

// Returns false for an unknown id, before anything is written. The blocks are released first, so
// that none still refers to the site when its row goes.
bool delete_site(db::Session& db, int64_t site_id)
{
    const auto site = db::get<db::ObservingSite>(db, site_id);
    if (!site) return false;
    db.execute("UPDATE session SET site_id = NULL WHERE site_id = ?", site_id);
    db::remove(db, *site);
    db.flush();
    return true;
}

void assign_site(db::Session& db, int64_t session_id, std::optional<int64_t> site_id)
{
    // An UPDATE that matches no row is no error in SQL, so the block is looked up first to report
    // an unknown id.
    if (!db.scalar_int("SELECT id FROM session WHERE id = ?", session_id))
        throw ValueError("unknown session " + std::to_string(session_id));
    // An absent site id is written as NULL, after which resolve_site goes by the block's header
    // position again.
    db.execute("UPDATE session SET site_id = ? WHERE id = ?", site_id, session_id);
    db.flush();
}

}  // namespace keldary::sites
