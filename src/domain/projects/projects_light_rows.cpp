// The Frames tab's rows: a project's lights by capture time, each with its
// local time of night, verdict, pot and lines.
#include "domain/projects/projects.h"

#include "base/json.h"
#include "db/engine.h"
#include "db/models.h"
#include "db/verdict_context.h"
#include "domain/context/sites.h"
#include "domain/ingest/observing.h"
#include "domain/projects/projects_internal.h"
#include "domain/safety/pots.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace keldary::projects {

using internal::CAPTURED_LIGHT;
using internal::IDS;
using internal::json_ids;
using internal::opt_text_nonempty;

std::string LightRow::time_of_night() const
{
    if (!captured_at || captured_at->size() <= 11) return {};
    // Stored times are UTC: without a zone the stored clock is the answer.
    if (!timezone) return captured_at->substr(11, 8);
    const auto local = observing::local_datetime(captured_at, timezone);
    if (!local) return captured_at->substr(11, 8);
    return local->toString(QStringLiteral("HH:mm:ss")).toStdString();
}

std::vector<LightRow> light_rows(db::Session& db, int64_t project_id,
                                 const std::optional<std::vector<int64_t>>& session_ids)
{
    if (session_ids && session_ids->empty()) return {};
    const std::string base =
        "SELECT frame.id, frame.file_name, frame.relative_path, NULLIF(session.session_date, ''), frame.captured_at,"
        " frame.filter, frame.exposure_seconds, frame.analysis_status, frame.analysis_status_source,"
        " " +
        db::verdict_context::detail_sql("frame") +
        ", frame.analysis_status_reason,"
        " session.id, session.site_id, site.timezone, session.site_lat, session.site_lon"
        " FROM frame LEFT JOIN session ON session.id = frame.session_id"
        " LEFT JOIN observing_site AS site ON site.id = session.site_id WHERE ";
    // A copy of a light on another storage location is the same light: the
    // list shows the capture (the first catalogued of its checksum) once.
    static const std::string all_sql = base + "frame.project_id = ? AND " + CAPTURED_LIGHT +
        " ORDER BY frame.captured_at IS NOT NULL, frame.captured_at, frame.id";
    // The blocks' own frames are found through the block index; the project
    // test ("+" keeps it off the project index) then reads only those rows
    // instead of every light of the project.
    static const std::string some_sql = base + "+frame.project_id = ? AND " + CAPTURED_LIGHT +
        " AND frame.session_id IN " + IDS + " ORDER BY frame.captured_at IS NOT NULL, frame.captured_at, frame.id";
    auto& st = db.prepare(session_ids ? some_sql : all_sql);
    if (session_ids)
        st.bind_all(project_id, json_ids(*session_ids));
    else
        st.bind_all(project_id);
    std::vector<LightRow> rows;
    // The zone of each block, found once: its site's, or for a block without
    // one the nearest described site's, as the night cards place it.
    std::unordered_map<int64_t, std::optional<std::string>> zones;
    std::optional<std::vector<db::ObservingSite>> sites;
    auto zone_of = [&]() -> std::optional<std::string> {
        if (st.is_null(11)) return std::nullopt;
        const int64_t block = st.get_int(11);
        if (auto it = zones.find(block); it != zones.end()) return it->second;
        std::optional<std::string> zone;
        if (!st.is_null(12)) {
            zone = st.get_opt_text(13);
        } else {
            if (!sites) sites = db::select<db::ObservingSite>(db, "ORDER BY name, id");
            if (auto site = sites::match_site(*sites, st.get_opt_double(14), st.get_opt_double(15)))
                zone = site->timezone;
        }
        if (!observing::usable_time_zone(zone)) zone.reset();
        return zones[block] = zone;
    };
    while (st.step()) {
        LightRow r;
        r.frame_id = st.get_int(0);
        r.timezone = zone_of();
        if (auto name = opt_text_nonempty(st, 1)) {
            r.file_name = *name;
        } else {
            const std::string path = st.get_text(2);
            const auto slash = path.rfind('/');
            r.file_name = slash == std::string::npos ? path : path.substr(slash + 1);
        }
        r.night = st.get_opt_text(3);
        r.captured_at = st.get_opt_text(4);
        r.filter_name = st.get_opt_text(5);
        r.exposure_seconds = st.get_opt_double(6).value_or(0.0);
        r.status = st.get_text(7);
        r.source = st.get_text(8);
        r.reason = st.get_opt_text(10);
        // Only the model's own verdict sorts a light into a pot; the detail
        // of any other is never looked at, so it is not parsed either.
        std::optional<Json> detail;
        if (r.source == assessment::SOURCE && !st.is_null(9)) detail = json_try_loads(st.get_text(9));
        const auto pot = safety::pot_of(r.source, detail);
        r.pot = pot.pot;
        auto join = [](const std::vector<std::string>& keys) {
            std::string text;
            for (const auto& k : keys) text += (text.empty() ? "" : ", ") + k;
            return text;
        };
        if (!pot.usable_lines.empty()) {
            r.lines = join(pot.usable_lines);
            if (!pot.unusable_lines.empty()) r.lines += " (" + join(pot.unusable_lines) + " out)";
        } else if (!pot.unusable_lines.empty()) {
            r.lines = "none of " + join(pot.unusable_lines);
        }
        rows.push_back(std::move(r));
    }
    st.reset();
    return rows;
}

}  // namespace keldary::projects
