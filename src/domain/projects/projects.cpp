// The dossier's query conditions and the helpers its reads share, and the
// per-filter figures of a project's own lights.
#include "domain/projects/projects.h"

#include "base/json.h"
#include "db/capture_rollup.h"
#include "db/engine.h"
#include "db/selections.h"
#include "domain/night/line_tally.h"
#include "domain/projects/projects_internal.h"

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldary::projects {

// This and CAPTURED_LIGHT below are built during static initialisation, which runs in order of
// definition within one source file. CAPTURED_LIGHT reads this string, so it has to stay defined
// after it.
const std::string IS_LIGHT = selections::raw_lights("frame");
const std::string IS_RAW = selections::raw_frames_only("frame");
const std::string EXCLUDED = std::string("(") + assessment::DECIDED + " AND " + assessment::RULED_OUT + ")";

namespace internal {

const std::string CAPTURED_LIGHT = IS_LIGHT + " AND " + db::rollup::kIsCapture;

// A light without a recorded exposure adds 0.0 seconds but still counts as a frame.
const std::string SECONDS = "COALESCE(frame.exposure_seconds, 0.0)";

// There is no ELSE, so a group without a confirmed light sums to NULL rather than 0; read the
// column through opt_seconds.
std::string usable_seconds_sum() { return std::string("SUM(CASE WHEN ") + INCLUDED + " THEN " + SECONDS + " END)"; }
// The ELSE branch also takes rows where the condition is NULL, so any group with rows yields a
// number.
std::string count_if(const std::string& condition) { return "SUM(CASE WHEN " + condition + " THEN 1 ELSE 0 END)"; }

// One bound JSON array carries a list of any length, so the SQL text stays the same whatever the
// number of ids.
const char* const IDS = "(SELECT value FROM json_each(?))";

// Starting from an explicit array makes an empty list dump as "[]", which json_each expands to no
// rows.
std::string json_ids(const std::vector<int64_t>& ids)
{
    Json array = Json::array();
    for (auto id : ids) array.push_back(id);
    return array.dump();
}

double opt_seconds(const db::Statement& st, int col) { return st.is_null(col) ? 0.0 : st.get_double(col); }

// NULL matches only an absent value; an empty string in the column is different from NULL.
bool same_text(const std::optional<std::string>& a, const db::Statement& st, int col)
{
    if (st.is_null(col)) return !a;
    return a && *a == st.get_text_view(col);
}

// Only rows with a detail and a decided source reach the tally. Each entry of the detail is added
// separately under the row's filter, exposure and status.
void count_line_entries(db::Session& db, assessment::LineTally& tally, const db::Statement& st, int filter_col,
                        int exposure_col, int status_col, int source_col, int detail_col)
{
    if (st.is_null(detail_col)) return;
    const std::string_view source = st.get_text_view(source_col);
    if (std::find(assessment::DECIDED_SOURCES.begin(), assessment::DECIDED_SOURCES.end(), source) ==
        assessment::DECIDED_SOURCES.end())
        return;
    const auto entries = assessment::line_entries(db, st.get_text_view(detail_col));
    if (entries.empty()) return;
    std::optional<std::string_view> filter;
    if (!st.is_null(filter_col)) filter = st.get_text_view(filter_col);
    const auto exposure = st.get_opt_double(exposure_col);
    const std::string_view status = st.get_text_view(status_col);
    for (const auto& entry : entries) tally.add(filter, exposure, status, source, entry);
}

}  // namespace internal

using internal::CAPTURED_LIGHT;
using internal::count_if;
using internal::opt_seconds;
using internal::SECONDS;
using internal::usable_seconds_sum;

// The per-filter rows of one project's own lights; the nameless row first.
std::vector<FilterAnalysis> filter_analysis(db::Session& db, int64_t project_id)
{
    // NULLIF folds NULL and empty filter names into one group, and "name IS NOT NULL" is 0 for it,
    // so it sorts first. The LEFT JOIN keeps lights without a session: they count as frames but
    // add no night. Three 300 s lights, two confirmed kept and one unjudged, give 3 frames, 2
    // assessed, 900 s total and 600 s usable.
    static const std::string sql = "SELECT NULLIF(frame.filter, '') AS name, COUNT(*), " + count_if(JUDGED) + ", " +
        count_if(INCLUDED) + ", " + count_if(EXCLUDED) + ", SUM(" + SECONDS + "), " + usable_seconds_sum() +
        ", COUNT(DISTINCT NULLIF(session.session_date, ''))"
        " FROM frame LEFT JOIN session ON session.id = frame.session_id"
        " WHERE frame.project_id = ? AND " +
        CAPTURED_LIGHT + " GROUP BY name ORDER BY name IS NOT NULL, name";
    auto& st = db.prepare(sql);
    st.bind_all(project_id);
    std::vector<FilterAnalysis> rows;
    while (st.step()) {
        FilterAnalysis row;
        row.filter_name = st.is_null(0) ? "-" : st.get_text(0);
        row.frames = st.get_int(1);
        row.assessed_frames = st.get_int(2);
        row.usable_frames = st.get_int(3);
        row.excluded_frames = st.get_int(4);
        row.seconds_total = opt_seconds(st, 5);
        row.seconds_usable = opt_seconds(st, 6);
        row.nights = st.get_int(7);
        rows.push_back(std::move(row));
    }
    st.reset();
    return rows;
}

}  // namespace keldary::projects
