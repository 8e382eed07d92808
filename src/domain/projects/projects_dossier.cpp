// The project dossier: its nights, acquisitions, exclusion causes and
// equipment, each readable alone as one grouped statement, and the whole
// dossier counted from one read of the project's own frames.
#include "domain/projects/projects.h"

#include "base/json.h"
#include "base/text.h"
#include "db/capture_rollup.h"
#include "db/engine.h"
#include "db/models.h"
#include "db/verdict_context.h"
#include "domain/calibration/calibration.h"
#include "domain/context/sites.h"
#include "domain/figures/stats.h"
#include "domain/ingest/observing.h"
#include "domain/night/line_tally.h"
#include "domain/projects/capture_goals.h"
#include "domain/projects/projects_internal.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace keldary::projects {

using internal::CAPTURED_LIGHT;
using internal::count_if;
using internal::count_line_entries;
using internal::IDS;
using internal::json_ids;
using internal::opt_seconds;
using internal::opt_text_nonempty;
using internal::progress_of;
using internal::same_text;
using internal::SECONDS;
using internal::usable_seconds_sum;

namespace internal {

// Folds NULL and empty text into one empty result, so callers need a single test for a missing
// value.
std::optional<std::string> opt_text_nonempty(const db::Statement& st, int col)
{
    auto text = st.get_opt_text(col);
    if (text && text->empty()) return std::nullopt;
    return text;
}

}  // namespace internal

namespace {

// The "name" entry of a block's per-night analysis options, when that is an object.
std::optional<std::string> profile_name(const std::optional<std::string>& config_text)
{
    // Text that does not parse, parses to something other than an object, or has no name or a null
    // one gives no profile. A name of another type is shown as its JSON text, so the number 7
    // reads as "7".
    if (!config_text) return std::nullopt;
    auto config = json_try_loads(*config_text);
    if (!config || !config->is_object()) return std::nullopt;
    auto it = config->find("name");
    if (it == config->end() || it->is_null()) return std::nullopt;
    std::string name = it->is_string() ? it->get<std::string>() : it->dump();
    if (name.empty()) return std::nullopt;
    return name;
}

// The columns of a capture block a night row shows, then (from column
// BLOCK_COLUMNS on) whatever the read adds.
const std::string BLOCK_HEAD =
    "session.id, NULLIF(session.session_date, ''), session.site_id, site.name, site.color, site.timezone,"
    " setup.name, setup.color, session.instrument, session.analysis_config, session.site_lat, session.site_lon,"
    " owner.name";
// Must equal the number of columns in BLOCK_HEAD, since project_nights reads its counts from this
// index on. The head fills columns 0 to 12, so the first count sits at 13. Adding a head column
// means raising this and checking the fixed indexes in block_head.
constexpr int BLOCK_COLUMNS = 13;
// Left joins keep a block whose site, setup or project is not there; its columns then read as
// NULL.
const std::string BLOCK_JOINS = " LEFT JOIN observing_site AS site ON site.id = session.site_id"
                                " LEFT JOIN equipment_setup AS setup ON setup.id = session.setup_id"
                                " LEFT JOIN project AS owner ON owner.id = session.project_id";
// The first term is 0 for a block without a date and 1 for a dated one, so undated blocks lead.
// The id settles blocks of the same night, which keeps the row order the same from read to read.
const std::string NIGHT_ORDER =
    " ORDER BY NULLIF(session.session_date, '') IS NOT NULL, session.session_date, session.id";

// The header position of a block without an assigned site.
struct Position {
    // Either coordinate can be missing on its own, as the block's columns are read separately.
    std::optional<double> lat, lon;
};

// Fills the part of a night row that comes from BLOCK_HEAD and reports through `unassigned`
// whether complete_nights still has to look for a site. Both night readers share it, so their
// statements must begin with the same columns.
ProjectNight block_head(const db::Statement& st, bool with_panel_names, std::optional<Position>& unassigned)
{
    ProjectNight n;
    n.session_id = st.get_int(0);
    n.night = st.get_opt_text(1);
    // The name is tested along with the id because a block can hold the id of a site that is not
    // there. The left join then gives a NULL name, and the block is handled like one without a
    // site.
    if (!st.is_null(2) && !st.is_null(3)) {
        n.site_name = st.get_opt_text(3);
        n.site_color = st.get_opt_text(4);
        n.timezone = opt_text_nonempty(st, 5);
        unassigned.reset();
    } else {
        unassigned = Position{st.get_opt_double(10), st.get_opt_double(11)};
    }
    n.setup_name = st.get_opt_text(6);
    n.setup_color = st.get_opt_text(7);
    n.instrument = st.get_opt_text(8);
    n.analysis_profile = profile_name(st.get_opt_text(9));
    if (with_panel_names) n.panel_name = st.get_opt_text(12);
    return n;
}

// Sites by position, filter names, their lines and end times of the night
// rows, each one read for all blocks together.
void complete_nights(db::Session& db, std::vector<ProjectNight>& nights,
                     const std::vector<std::optional<Position>>& unassigned)
{
    // `unassigned` runs parallel to `nights`, entry i belonging to row i, so both must have the
    // same length and order.
    if (nights.empty()) return;
    // Blocks without an assigned site take the nearest described site of
    // their header position; one list of sites, ordered by name, serves all.
    std::optional<std::vector<db::ObservingSite>> sites;
    for (size_t i = 0; i < nights.size(); ++i) {
        if (!unassigned[i]) continue;
        // The site list is loaded at the first block that needs it, so a project whose blocks all
        // have a site skips this read.
        if (!sites) sites = db::select<db::ObservingSite>(db, "ORDER BY name, id");
        // A block with no matching site keeps its site fields empty.
        if (auto site = sites::match_site(*sites, unassigned[i]->lat, unassigned[i]->lon)) {
            nights[i].site_name = site->name;
            nights[i].site_color = site->color;
            nights[i].timezone = site->timezone && !site->timezone->empty() ? site->timezone : std::nullopt;
        }
    }

    std::vector<int64_t> block_ids;
    std::unordered_map<int64_t, size_t> index;
    for (size_t i = 0; i < nights.size(); ++i) {
        block_ids.push_back(nights[i].session_id);
        // Maps a block to its row, so the filter rows, which arrive in no set order, find their
        // night. Ids are unique here because both readers give one row per session.
        index[nights[i].session_id] = i;
    }
    const std::string blocks = json_ids(block_ids);

    // Filter names of every block in one statement, made distinct and put
    // in code-point order here: grouping them in SQL sorted every light of
    // the blocks first.
    std::unordered_map<int64_t, std::set<std::string, std::less<>>> block_filters;
    // The union over all blocks. A filter used on ten nights is looked up once among the
    // definitions, not ten times.
    std::set<std::string> all_filters;
    {
        static const std::string filter_sql = "SELECT frame.session_id, frame.filter FROM frame WHERE"
                                              " frame.session_id IN " +
            std::string(IDS) + " AND " + IS_LIGHT + " AND frame.filter <> ''";
        // The ids travel as one JSON array in a single parameter, so the statement text is the
        // same for any number of blocks.
        auto& fs = db.prepare(filter_sql);
        fs.bind_all(blocks);
        // Remembers the set of the last block so that a run of its frames skips the map lookup.
        // The pointer survives later insertions, since an unordered_map does not move its elements
        // when it grows.
        std::set<std::string, std::less<>>* names = nullptr;
        int64_t names_of = 0;
        while (fs.step()) {
            const int64_t block = fs.get_int(0);
            if (!names || block != names_of) {
                names = &block_filters[block];
                names_of = block;
            }
            // The view belongs to the current row and must be copied before the next step. The
            // set's transparent comparison finds it without building a string, so a copy is made
            // just for a name new to the block.
            const std::string_view name = fs.get_text_view(1);
            if (names->find(name) == names->end()) {
                names->emplace(name);
                all_filters.emplace(name);
            }
        }
        fs.reset();
    }
    // Their definitions' line keys, read once for all blocks.
    std::unordered_map<std::string, std::vector<std::string>> definition_lines;
    if (!all_filters.empty()) {
        // These names become a JSON array for json_each, as the block ids did. Without any filter
        // name the definitions are not read at all.
        Json names = Json::array();
        for (const auto& n : all_filters) names.push_back(n);
        auto& ds = db.prepare("SELECT raw_name, lines FROM filter_definition WHERE raw_name IN "
                              "(SELECT value FROM json_each(?)) ORDER BY raw_name");
        ds.bind_all(names.dump());
        while (ds.step()) {
            // Missing or unreadable lines leave an empty key list, and the filter then adds no
            // analysis lines.
            auto lines = ds.is_null(1) ? std::nullopt : json_try_loads(ds.get_text(1));
            std::vector<std::string> keys;
            if (lines && lines->is_array())
                for (const auto& entry : *lines) {
                    // Entries are skipped one at a time, so a malformed one does not cost the
                    // definition its other lines.
                    if (!entry.is_object()) continue;
                    auto line = entry.find("line");
                    if (line == entry.end() || !line->is_string()) continue;
                    auto key = line->get<std::string>();
                    if (!key.empty()) keys.push_back(std::move(key));
                }
            definition_lines[ds.get_text(0)] = std::move(keys);
        }
        ds.reset();
    }
    for (auto& [session_id, names] : block_filters) {
        // The lookup relies on the filter statement returning just the blocks of `block_ids`; for
        // an unknown id, operator[] would insert 0 and the names would land on the first row.
        ProjectNight& n = nights[index[session_id]];
        for (const auto& name : names) {
            // Builds the list with a separator ahead of all names but the first, so a block with B
            // and R shows "B, R".
            n.filters += (n.filters.empty() ? "" : ", ") + name;
            // Lines follow the order of first appearance across the sorted filters. If B gives x
            // and y and R gives y and z, the night lists x, y, z.
            if (auto it = definition_lines.find(name); it != definition_lines.end())
                for (const auto& key : it->second)
                    if (std::find(n.analysis_lines.begin(), n.analysis_lines.end(), key) == n.analysis_lines.end())
                        n.analysis_lines.push_back(key);
        }
    }
    const auto ends = observing::session_end_times(db, block_ids, IS_LIGHT);
    // A block without an entry in `ends` takes the capture time of its last light, which the
    // caller must have filled in before this call.
    for (auto& n : nights) {
        if (auto it = ends.find(n.session_id); it != ends.end())
            n.ended_at = it->second;
        else
            n.ended_at = n.last_captured_at;
    }
}

}  // namespace

std::vector<ProjectNight> project_nights(db::Session& db, const std::vector<int64_t>& project_ids,
                                         bool with_panel_names)
{
    // A light counts when both its own project and its block's project are in the list, so a light
    // filed under a listed project but taken in another project's block stays out. The inner join
    // also drops lights without a block. The two IN conditions are why the ids are bound twice.
    static const std::string sql = "SELECT " + BLOCK_HEAD + ", COUNT(*), " + count_if(JUDGED) + ", " +
        count_if(INCLUDED) + ", " + count_if(EXCLUDED) + ", SUM(" + SECONDS + "), " + usable_seconds_sum() +
        ", MIN(frame.captured_at), MAX(frame.captured_at)"
        " FROM frame JOIN session ON session.id = frame.session_id" +
        BLOCK_JOINS + " WHERE frame.project_id IN " + IDS + " AND session.project_id IN " + IDS + " AND " +
        CAPTURED_LIGHT + " GROUP BY session.id" + NIGHT_ORDER;
    const std::string ids = json_ids(project_ids);
    auto& st = db.prepare(sql);
    st.bind_all(ids, ids);
    std::vector<ProjectNight> nights;
    std::vector<std::optional<Position>> unassigned;
    while (st.step()) {
        // The slot is added before the row is read, which keeps the two vectors the same length
        // for complete_nights.
        unassigned.emplace_back();
        ProjectNight n = block_head(st, with_panel_names, unassigned.back());
        // The counts follow the head columns in the order of the SELECT; a column added there
        // shifts the offsets below.
        const int c = BLOCK_COLUMNS;
        n.lights = st.get_int(c);
        n.assessed_lights = st.get_int(c + 1);
        n.usable_lights = st.get_int(c + 2);
        n.excluded_lights = st.get_int(c + 3);
        n.seconds_total = opt_seconds(st, c + 4);
        n.seconds_usable = opt_seconds(st, c + 5);
        n.first_captured_at = st.get_opt_text(c + 6);
        n.last_captured_at = st.get_opt_text(c + 7);
        nights.push_back(std::move(n));
    }
    // The rows are copied out and the statement is reset before complete_nights runs its own
    // reads.
    st.reset();
    complete_nights(db, nights, unassigned);
    return nights;
}

namespace {

std::vector<Acquisition> acquisition_rows(db::Session& db, const std::vector<int64_t>& project_ids)
{
    // One row for each distinct combination of the eight settings, with NULL values grouped
    // together. The grouping columns follow the field order of AcquisitionKey, which the single
    // read of own_figures uses for the same figure, so a setting added here belongs there as well.
    // The left join keeps lights without a block; they add to the counts but to no night.
    static const std::string sql =
        "SELECT frame.filter, frame.exposure_seconds, frame.gain, frame.\"offset\", frame.binning_x,"
        " frame.set_temp_c, frame.read_mode, frame.instrument, COUNT(*), " +
        count_if(INCLUDED) + ", SUM(" + SECONDS + "), " + usable_seconds_sum() +
        ", COUNT(DISTINCT NULLIF(session.session_date, ''))"
        " FROM frame LEFT JOIN session ON session.id = frame.session_id"
        " WHERE frame.project_id IN " +
        IDS + " AND " + CAPTURED_LIGHT +
        " GROUP BY 1, 2, 3, 4, 5, 6, 7, 8"
        " ORDER BY 1 IS NOT NULL, 1, 2 IS NOT NULL, 2, 3 IS NOT NULL, 3, 4 IS NOT NULL, 4, 5 IS NOT NULL, 5,"
        " 6 IS NOT NULL, 6, 7 IS NOT NULL, 7, 8 IS NOT NULL, 8";
    auto& st = db.prepare(sql);
    st.bind_all(json_ids(project_ids));
    std::vector<Acquisition> rows;
    while (st.step()) {
        Acquisition a;
        a.filter_name = st.get_opt_text(0);
        a.exposure_seconds = st.get_opt_double(1);
        a.gain = st.get_opt_double(2);
        a.offset = st.get_opt_double(3);
        a.binning = st.get_opt_int(4);
        a.set_temp_c = st.get_opt_double(5);
        a.read_mode = st.get_opt_text(6);
        a.instrument = st.get_opt_text(7);
        a.frames = st.get_int(8);
        a.usable_frames = st.get_int(9);
        a.seconds_total = opt_seconds(st, 10);
        a.seconds_usable = opt_seconds(st, 11);
        a.nights = st.get_int(12);
        rows.push_back(std::move(a));
    }
    st.reset();
    return rows;
}

// Writes text as an SQL string literal by doubling its quotes, so it's becomes 'it''s'. cause_key
// needs this because it builds an expression that is pasted into larger statements, where it has
// no parameter of its own to bind.
std::string sql_text(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    return quoted + "'";
}

// Every excluded light gets the first cause that holds, as an expression over
// its verdict detail `d` (an object's text, '{}' otherwise), its verdict
// source and its reason (never NULL). The details are read by SQLite's JSON
// functions.
std::string cause_key(const std::string& d, const std::string& source, const std::string& reason)
{
    // Just the JSON value true makes a line usable. A missing field gives NULL, which COALESCE
    // turns into empty text so that the comparison yields true instead of NULL and the line still
    // counts as not usable.
    static const std::string not_usable = "COALESCE(json_type(verdict_line.value, '$.usable'), '') <> 'true'";
    auto is_number = [](const std::string& path) {
        return "json_type(verdict_line.value, '$." + path + "') IN ('integer', 'real')";
    };
    // The coverage limit is the first number found in the verdict's analysis_config, then its
    // settings, then 0.8. A value of another type is passed over: "0.7" stored as text in the
    // first place and 0.6 as a number in the second gives 0.6.
    const std::string threshold = "COALESCE(CASE WHEN json_type(" + d +
        ", '$.analysis_config.min_coverage') IN ('integer', 'real') THEN json_extract(" + d +
        ", '$.analysis_config.min_coverage') END, CASE WHEN json_type(" + d +
        ", '$.settings.min_coverage') IN ('integer', 'real') THEN json_extract(" + d +
        ", '$.settings.min_coverage') END, 0.8)";
    // Yields the unusable line entries of a verdict. Anything but an array is replaced by '[]', so
    // json_each gives no rows and the EXISTS tests are simply false.
    const std::string entries = "FROM json_each(CASE WHEN json_type(" + d +
        ", '$.lines') = 'array' THEN json_extract(" + d +
        ", '$.lines') ELSE '[]' END) AS verdict_line WHERE verdict_line.type = 'object' AND " + not_usable;
    // The order of the branches decides. An unusable line with a measured sky of 19.2 against a
    // threshold of 20.5 gives 'measured_sky' even when its coverage is 0.5. Missing coverage
    // counts as 0 and so falls below any positive limit, giving 'outside_window'; with coverage
    // 0.9 against 0.8 and no earlier match the light ends in 'other_model'. A NULL source fails
    // the first test and moves on.
    return "CASE WHEN " + source + " = 'manual' THEN 'manual' WHEN instr(" + reason + ", " +
        sql_text(assessment::REASON_OUTLIER) + ") > 0 THEN 'background_outlier' WHEN EXISTS (SELECT 1 " + entries +
        " AND json_extract(verdict_line.value, '$.sky_source') = 'measured' AND " + is_number("measured_mag") +
        " AND " + is_number("threshold_mag") +
        " AND json_extract(verdict_line.value, '$.measured_mag') < json_extract(verdict_line.value, '$.threshold_mag'))"
        " THEN 'measured_sky' WHEN EXISTS (SELECT 1 " +
        entries + " AND (CASE WHEN " + is_number("coverage") + " THEN json_extract(verdict_line.value, '$.coverage')" +
        " ELSE 0 END) < " + threshold + ") THEN 'outside_window' ELSE 'other_model' END";
}

// A verdict detail that is no JSON object reads as an empty one.
const std::string DETAIL_OBJECT = "COALESCE((SELECT CASE WHEN json_valid(stored.detail) THEN CASE WHEN "
                                  "json_type(stored.detail) = 'object' THEN stored.detail END END FROM (SELECT " +
    db::verdict_context::detail_sql("frame") + " AS detail) AS stored), '{}')";

// Missing parts and a focal length of 0 are left out, so different rows can produce the same
// label. With nothing known the label is empty, and the callers drop both empty and repeated
// labels.
std::string equipment_label(const std::optional<std::string>& camera, const std::optional<std::string>& telescope,
                            const std::optional<double>& focal)
{
    std::vector<std::string> parts;
    if (camera && !camera->empty()) parts.push_back(*camera);
    if (telescope && !telescope->empty()) parts.push_back(*telescope);
    if (focal && *focal != 0.0) parts.push_back(format_g(*focal) + " mm");
    std::string label;
    for (const auto& part : parts) label += (label.empty() ? "" : " · ") + part;
    return label;
}

}  // namespace

// Works in three stages: pick the excluded lights with a readable verdict, give each its key, then
// group by key. The reason is made non-NULL first because cause_key requires it. Lights without a
// dated block count as frames but not as nights. The order by lights, seconds and key has to agree
// with the sort in `detail`.
std::vector<ExclusionCause> exclusion_causes(db::Session& db, int64_t project_id)
{
    static const std::string sql = "WITH excluded AS (SELECT " + SECONDS +
        " AS seconds, NULLIF(session.session_date, '') AS night,"
        " frame.analysis_status_source AS source, COALESCE(frame.analysis_status_reason, '') AS reason, " +
        DETAIL_OBJECT +
        " AS d FROM frame LEFT JOIN session ON session.id = frame.session_id"
        " WHERE frame.project_id = ? AND " +
        CAPTURED_LIGHT + " AND " + EXCLUDED + "), keyed AS (SELECT seconds, night, " +
        cause_key("d", "source", "reason") +
        " AS key FROM excluded)"
        " SELECT key, COUNT(*), SUM(seconds), COUNT(DISTINCT night) FROM keyed GROUP BY key"
        " ORDER BY COUNT(*) DESC, SUM(seconds) DESC, key";
    auto& st = db.prepare(sql);
    st.bind_all(project_id);
    std::vector<ExclusionCause> causes;
    while (st.step()) causes.push_back({st.get_text(0), st.get_int(1), opt_seconds(st, 2), st.get_int(3)});
    st.reset();
    return causes;
}

std::vector<std::string> equipment(db::Session& db, const std::vector<int64_t>& project_ids)
{
    // DISTINCT works on the three stored columns, not on the finished label. A camera and
    // telescope stored once without a focal length and once with 0 are two rows with one label,
    // which the search below removes.
    static const std::string sql = "SELECT DISTINCT frame.instrument, frame.telescope, frame.focal_length_mm FROM frame"
                                   " WHERE frame.project_id IN " +
        std::string(IDS) + " AND " + IS_LIGHT +
        " ORDER BY frame.instrument IS NOT NULL, frame.instrument,"
        " frame.telescope IS NOT NULL, frame.telescope, frame.focal_length_mm";
    auto& st = db.prepare(sql);
    st.bind_all(json_ids(project_ids));
    std::vector<std::string> labels;
    while (st.step()) {
        auto label = equipment_label(st.get_opt_text(0), st.get_opt_text(1), st.get_opt_double(2));
        if (!label.empty() && std::find(labels.begin(), labels.end(), label) == labels.end())
            labels.push_back(std::move(label));
    }
    st.reset();
    return labels;
}

std::vector<Acquisition> capture_settings(db::Session& db, const std::vector<int64_t>& project_ids)
{
    // No projects means no rows, so the database is not asked.
    if (project_ids.empty()) return {};
    return acquisition_rows(db, project_ids);
}

namespace {

// Counts, times and distinct nights of a set of lights, as the grouped
// statements of the figures sum them.
struct Tally {
    int64_t frames = 0;
    int64_t assessed = 0;
    int64_t usable = 0;
    int64_t excluded = 0;
    double seconds_total = 0.0;
    double seconds_usable = 0.0;
    // Kept as a set because several blocks can share a night, and the tally's number of nights is
    // the size of this set. Undated lights add nothing to it.
    std::set<std::string> nights;
    // The night last counted here, so a run of lights of one block inserts it once.
    const std::optional<std::string>* last_night = nullptr;
    // The two capture times are filled for the tallies of blocks alone, by own_figures itself;
    // count_light does not touch them.
    std::optional<std::string> first_captured_at;
    std::optional<std::string> last_captured_at;
};

// What one light adds to a tally.
struct LightFacts {
    bool judged = false;
    bool included = false;
    bool excluded = false;
    double seconds = 0.0;
    // Points at the night held for the light's block, or at a shared empty one. It must not be
    // null when nights are counted, and its target has to outlive the tally's use of last_night.
    const std::optional<std::string>* night = nullptr;
};

void count_light(Tally& t, const LightFacts& f, bool with_nights = true)
{
    ++t.frames;
    // The flags add 0 or 1, so one light can raise both `assessed` and `usable`.
    t.assessed += f.judged;
    t.usable += f.included;
    t.excluded += f.excluded;
    t.seconds_total += f.seconds;
    if (f.included) t.seconds_usable += f.seconds;
    // The addresses are compared, not the dates, which is cheap for a run of lights from one
    // block. Two blocks of the same night have different addresses; the second then inserts an
    // equal text, which the set ignores.
    if (with_nights && *f.night && f.night != t.last_night) {
        t.nights.insert(**f.night);
        t.last_night = f.night;
    }
}

using AcquisitionKey =
    std::tuple<std::optional<std::string>, std::optional<double>, std::optional<double>, std::optional<double>,
               std::optional<int64_t>, std::optional<double>, std::optional<std::string>, std::optional<std::string>>;
using EquipmentKey = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<double>>;

// Everything `detail` counts over the project's own frames, from one read of
// them: each frame row once, its verdict's line entries read from its text,
// every figure tallied in memory. The figures equal those of the
// grouped statements above, which stay the way to read one figure alone.
struct OwnFigures {
    int64_t lights = 0;
    double seconds_total = 0.0;
    double seconds_assessed = 0.0;
    double seconds_usable = 0.0;
    // Sums the file sizes of raw frames, whether or not they are lights, so it covers more frames
    // than the other totals here.
    int64_t total_bytes = 0;
    // The empty key gathers lights whose filter is NULL or empty text, and it sorts ahead of the
    // named filters.
    std::map<std::optional<std::string>, Tally> filters;
    // The filter stays as stored in this key, whereas `filters` folds empty text into the empty
    // key.
    std::map<AcquisitionKey, Tally> acquisitions;
    // An ordered map on purpose: the stable sort in `detail` relies on causes arriving in key
    // order to settle its ties.
    std::map<std::string, Tally> causes;
    std::set<EquipmentKey> equipment;
    std::unordered_map<int64_t, Tally> blocks;
    std::vector<assessment::LineSummary> lines;
    // Stays null unless the read was given a project name to group under.
    std::unique_ptr<calibration::LightGroupCounter> calibration_groups;
};

// With `group_as` (the project's name) the read also counts the lights into
// their calibration groups, so the dossier does not read them a second time.
OwnFigures own_figures(db::Session& db, int64_t project_id, const std::string* group_as = nullptr)
{
    // Turns a condition into 1 or 0. A condition that comes out NULL falls to the ELSE branch, so
    // a missing value reads as 0.
    auto flag = [](const std::string& condition) { return "CASE WHEN " + condition + " THEN 1 ELSE 0 END"; };
    // The selected columns must stay in the order of the Col enumeration below, which is how the
    // loop and the group counter find them. The cause is worked out just for excluded lights and
    // is NULL for other rows, sparing them the JSON tests.
    static const std::string sql = "SELECT frame.session_id, " + flag(IS_LIGHT) + ", " + flag(IS_RAW) + ", " +
        flag(JUDGED) + ", " + flag(INCLUDED) + ", " + flag(EXCLUDED) +
        ", frame.filter, frame.exposure_seconds, frame.gain, frame.\"offset\", frame.binning_x, frame.set_temp_c,"
        " frame.read_mode, frame.instrument, frame.telescope, frame.focal_length_mm, frame.file_size_bytes,"
        " frame.captured_at, frame.analysis_status, frame.analysis_status_source, CASE WHEN " +
        IS_LIGHT + " AND " + EXCLUDED + " THEN " +
        cause_key(DETAIL_OBJECT, "frame.analysis_status_source", "COALESCE(frame.analysis_status_reason, '')") +
        " END, " + db::verdict_context::detail_sql("frame") + ", frame.project_id, CASE WHEN " + assessment::KEPT +
        " AND frame.quarantined_at IS NULL THEN 1 ELSE 0 END FROM frame WHERE frame.project_id = ? AND " +
        db::rollup::kIsCapture;
    // Positions in the SELECT above, so a new column needs its entry at the same place. The
    // trailing underscores set three of them apart from the SQL conditions of the same name.
    enum Col {
        BLOCK,
        LIGHT,
        RAW,
        JUDGED_,
        INCLUDED_,
        EXCLUDED_,
        FILTER,
        EXPOSURE,
        GAIN,
        OFFSET,
        BINNING,
        SET_TEMP,
        READ_MODE,
        CAMERA,
        TELESCOPE,
        FOCAL,
        BYTES,
        CAPTURED,
        STATUS,
        SOURCE,
        CAUSE,
        DETAIL,
        PROJECT,
        KEPT_AT_HAND
    };
    OwnFigures out;
    calibration::LightGroupCounter* groups = nullptr;
    // The counter is told which column holds what and gets the project and block names up front,
    // because the frame rows carry ids alone.
    if (group_as) {
        out.calibration_groups = std::make_unique<calibration::LightGroupCounter>(
            calibration::LightGroupCounter::Columns{PROJECT, BLOCK, CAMERA, TELESCOPE, FILTER, GAIN, OFFSET, SET_TEMP,
                                                    EXPOSURE, BINNING, READ_MODE, KEPT_AT_HAND});
        groups = out.calibration_groups.get();
        groups->name_project(project_id, *group_as);
    }
    // The night of each of the frames' blocks, read once per block rather
    // than joined to every frame; a block that is not there has none.
    std::unordered_map<int64_t, std::optional<std::string>> nights;
    {
        // The date is read twice: with empty text made NULL for the nights, and as stored for the
        // calibration groups.
        auto& blocks = db.prepare("SELECT session.id, NULLIF(session.session_date, ''), session.session_date FROM"
                                  " session WHERE session.id IN (SELECT frame.session_id FROM frame WHERE"
                                  " frame.project_id = ?)");
        blocks.bind_all(project_id);
        while (blocks.step()) {
            // This map is complete before the frame loop starts, which matters because the lights
            // and tallies keep pointers to its values.
            nights.emplace(blocks.get_int(0), blocks.get_opt_text(1));
            if (groups)
                groups->name_block(blocks.get_int(0),
                                   blocks.is_null(2) ? std::nullopt : std::optional(blocks.get_text_view(2)));
        }
        blocks.reset();
    }
    // Shared by the lights without a known block, so that LightFacts always has a night to point
    // to.
    static const std::optional<std::string> no_night;
    // These pointers refer to elements of the maps and the set in `out`. Such containers do not
    // move their elements on insertion, so the pointers hold while new keys are added. They start
    // null, which makes the first light look its entries up.
    const std::optional<std::string>* filter_key = nullptr;
    Tally* filter_tally = nullptr;
    const AcquisitionKey* acquisition_key = nullptr;
    Tally* acquisition_tally = nullptr;
    const EquipmentKey* equipment_key = nullptr;
    assessment::LineTally lines;
    auto& st = db.prepare(sql);
    st.bind_all(project_id);
    while (st.step()) {
        // Line entries and file sizes are taken ahead of the light test below, so rows that are
        // not lights reach them too.
        count_line_entries(db, lines, st, FILTER, EXPOSURE, STATUS, SOURCE, DETAIL);
        if (st.get_int(RAW) && !st.is_null(BYTES)) out.total_bytes += st.get_int(BYTES);
        if (!st.get_int(LIGHT)) continue;
        if (groups) groups->count(st);
        const std::optional<std::string>* night = &no_night;
        // A block id with no session behind it leaves the shared empty night in place, and the
        // light still counts in the other figures.
        if (!st.is_null(BLOCK))
            if (auto it = nights.find(st.get_int(BLOCK)); it != nights.end()) night = &it->second;
        LightFacts f;
        f.judged = st.get_int(JUDGED_) != 0;
        f.included = st.get_int(INCLUDED_) != 0;
        f.excluded = st.get_int(EXCLUDED_) != 0;
        f.seconds = opt_seconds(st, EXPOSURE);
        f.night = night;

        ++out.lights;
        out.seconds_total += f.seconds;
        if (f.judged) out.seconds_assessed += f.seconds;
        if (f.included) out.seconds_usable += f.seconds;

        // Lights in a row mostly share filter, settings and equipment: the
        // previous light's tallies serve while the values read are the same.
        const bool unnamed = st.is_null(FILTER) || st.get_text_view(FILTER).empty();
        // An unnamed light can reuse the last tally if that one has the empty key; a named one
        // must match by text. With lights R, R, empty, NULL, the map is searched for the first and
        // third.
        if (!filter_tally || (unnamed ? filter_key->has_value() : !same_text(*filter_key, st, FILTER))) {
            auto it = out.filters.try_emplace(unnamed ? std::nullopt : st.get_opt_text(FILTER)).first;
            filter_key = &it->first;
            filter_tally = &it->second;
        }
        count_light(*filter_tally, f);

        const auto exposure = st.get_opt_double(EXPOSURE), gain = st.get_opt_double(GAIN),
                   offset = st.get_opt_double(OFFSET), set_temp = st.get_opt_double(SET_TEMP);
        const auto binning = st.get_opt_int(BINNING);
        // Missing settings compare as equal, so lights without a gain form a run like those with
        // the same gain. One differing field is enough for a new lookup, and try_emplace then
        // returns the existing tally if this combination was seen earlier.
        if (!acquisition_tally || !same_text(std::get<0>(*acquisition_key), st, FILTER) ||
            std::get<1>(*acquisition_key) != exposure || std::get<2>(*acquisition_key) != gain ||
            std::get<3>(*acquisition_key) != offset || std::get<4>(*acquisition_key) != binning ||
            std::get<5>(*acquisition_key) != set_temp || !same_text(std::get<6>(*acquisition_key), st, READ_MODE) ||
            !same_text(std::get<7>(*acquisition_key), st, CAMERA)) {
            auto it = out.acquisitions
                          .try_emplace(AcquisitionKey{st.get_opt_text(FILTER), exposure, gain, offset, binning,
                                                      set_temp, st.get_opt_text(READ_MODE), st.get_opt_text(CAMERA)})
                          .first;
            acquisition_key = &it->first;
            acquisition_tally = &it->second;
        }
        count_light(*acquisition_tally, f);

        const auto focal = st.get_opt_double(FOCAL);
        // Equipment is collected without counts, so the remembered key just saves repeated
        // insertions of the same combination.
        if (!equipment_key || !same_text(std::get<0>(*equipment_key), st, CAMERA) ||
            !same_text(std::get<1>(*equipment_key), st, TELESCOPE) || std::get<2>(*equipment_key) != focal)
            equipment_key = &*out.equipment.emplace(st.get_opt_text(CAMERA), st.get_opt_text(TELESCOPE), focal).first;
        if (!st.is_null(CAUSE)) count_light(out.causes[st.get_text(CAUSE)], f);
        if (!st.is_null(BLOCK)) {
            Tally& block = out.blocks[st.get_int(BLOCK)];
            // Nights are not counted for a block, since a block has a single night and own_nights
            // reads that from the session itself.
            count_light(block, f, false);
            // Capture times compare as stored text, as MIN and MAX do.
            if (!st.is_null(CAPTURED)) {
                // The view is valid for this row alone. A string is made just when the light sets
                // a new earliest or latest time, and the first dated light of a block sets both.
                const std::string_view captured = st.get_text_view(CAPTURED);
                if (!block.first_captured_at || captured < *block.first_captured_at)
                    block.first_captured_at = std::string(captured);
                if (!block.last_captured_at || captured > *block.last_captured_at)
                    block.last_captured_at = std::string(captured);
            }
        }
    }
    st.reset();
    // The line summaries are drawn up after the last row, when the tally holds all of the frames.
    out.lines = lines.finish();
    return out;
}

// The night rows of the project's own blocks, their figures from the one read.
std::vector<ProjectNight> own_nights(db::Session& db, int64_t project_id,
                                     const std::unordered_map<int64_t, Tally>& blocks)
{
    std::vector<ProjectNight> nights;
    // Without blocks there is nothing to select, and the two statements behind the night rows are
    // spared.
    if (blocks.empty()) return nights;
    std::vector<int64_t> ids;
    ids.reserve(blocks.size());
    for (const auto& [id, tally] : blocks) ids.push_back(id);
    // A block that belongs to another project gets no row here, although the project's lights in
    // it still count in its totals. This is the same rule project_nights applies through its
    // session condition.
    static const std::string sql = "SELECT " + BLOCK_HEAD + " FROM session" + BLOCK_JOINS + " WHERE session.id IN " +
        IDS + " AND session.project_id = ?" + NIGHT_ORDER;
    auto& st = db.prepare(sql);
    st.bind_all(json_ids(ids), project_id);
    std::vector<std::optional<Position>> unassigned;
    while (st.step()) {
        unassigned.emplace_back();
        ProjectNight n = block_head(st, false, unassigned.back());
        // The statement is limited to the ids taken from `blocks`, so the tally is there for any
        // row returned.
        const Tally& t = blocks.at(n.session_id);
        n.lights = t.frames;
        n.assessed_lights = t.assessed;
        n.usable_lights = t.usable;
        n.excluded_lights = t.excluded;
        n.seconds_total = t.seconds_total;
        n.seconds_usable = t.seconds_usable;
        n.first_captured_at = t.first_captured_at;
        n.last_captured_at = t.last_captured_at;
        nights.push_back(std::move(n));
    }
    st.reset();
    // Needs last_captured_at in place, as that is the fallback for a block's end time.
    complete_nights(db, nights, unassigned);
    return nights;
}

}  // namespace

// Builds the dossier from the project row, one read of its own frames, and the night, goal and
// calibration reads. The steps depend on each other: the goals need the filters and lines, and the
// first and last night need the night rows. An unknown project gives an empty result before any
// frame is read.
std::optional<ProjectDetail> detail(db::Session& db, int64_t project_id, const std::vector<int64_t>& panel_ids)
{
    auto& head = db.prepare("SELECT id, name, catalog_id, status, rating FROM project WHERE id = ?");
    head.bind_all(project_id);
    if (!head.step()) {
        head.reset();
        return std::nullopt;
    }
    ProjectDetail d;
    d.project_id = head.get_int(0);
    d.name = head.get_text(1);
    d.catalog_id = head.get_opt_text(2);
    d.status = head.get_opt_text(3).value_or("active");
    d.rating = head.get_opt_int(4);
    // The row is copied into `d` by now, so the statement can be released ahead of the long frame
    // read.
    head.reset();

    // The project leads its panels in this list, which serves the reads that span all of them.
    std::vector<int64_t> ids{project_id};
    ids.insert(ids.end(), panel_ids.begin(), panel_ids.end());

    // The lights' calibration groups are narrowed by project name, so they
    // come from the dossier's own read only when no other project shares it.
    auto& named = db.prepare("SELECT COUNT(*) = 1 AND MAX(id) = ? FROM project WHERE name = ?");
    named.bind_all(project_id, d.name);
    // True when exactly one project bears the name and it is this one. With two projects of the
    // same name the count is 2, the test gives 0, and own_figures gets no name to group under.
    const bool name_is_own = named.step() && named.get_int(0) != 0;
    named.reset();

    OwnFigures own = own_figures(db, project_id, name_is_own ? &d.name : nullptr);
    d.lights = own.lights;
    d.seconds_total = own.seconds_total;
    d.seconds_usable = own.seconds_usable;
    d.seconds_assessed = own.seconds_assessed;
    d.total_bytes = own.total_bytes;

    // Panels widen the nights and the equipment; those are read over all of
    // them, the project's own figures came from its frames alone.
    d.project_nights = panel_ids.empty() ? own_nights(db, project_id, own.blocks) : project_nights(db, ids, true);
    // A set sorts the nights and drops repeats, so its two ends are the first and last night in
    // text order.
    std::set<std::string> dates;
    // Holds one entry per night row, undated and repeated ones included, and leaves it to
    // count_nights to turn blocks into a number of nights.
    std::vector<std::optional<std::string>> block_nights;
    for (const auto& n : d.project_nights) {
        if (n.night) dates.insert(*n.night);
        block_nights.push_back(n.night);
        // Sites are listed once, in the order of the night rows, with unnamed ones left out.
        if (n.site_name && !n.site_name->empty() &&
            std::find(d.sites.begin(), d.sites.end(), *n.site_name) == d.sites.end())
            d.sites.push_back(*n.site_name);
    }
    // When no block has a date both ends stay empty, and `period` shows a dash.
    if (!dates.empty()) {
        d.first_night = *dates.begin();
        d.last_night = *dates.rbegin();
    }
    d.nights = stats::count_nights(block_nights);
    d.lines = std::move(own.lines);

    for (const auto& [name, t] : own.filters) {
        FilterAnalysis row;
        // The map puts the empty key first, so lights without a filter head the list under "-".
        row.filter_name = name.value_or("-");
        row.frames = t.frames;
        row.assessed_frames = t.assessed;
        row.usable_frames = t.usable;
        row.excluded_frames = t.excluded;
        row.seconds_total = t.seconds_total;
        row.seconds_usable = t.seconds_usable;
        row.nights = int64_t(t.nights.size());
        d.filters.push_back(std::move(row));
    }
    // The counter exists exactly when the name was found to be the project's own. Otherwise the
    // requirements are read separately, narrowed by the name.
    d.calibration_groups = own.calibration_groups
        ? calibration::project_requirements(db, own.calibration_groups->groups())
        : calibration::requirements(db, true, d.name);
    for (const auto& [key, t] : own.acquisitions) {
        Acquisition a;
        // The members must be tied in the order of AcquisitionKey. Gain and offset have the same
        // type, so swapping them would compile and mix up the two values.
        std::tie(a.filter_name, a.exposure_seconds, a.gain, a.offset, a.binning, a.set_temp_c, a.read_mode,
                 a.instrument) = key;
        a.frames = t.frames;
        a.usable_frames = t.usable;
        a.seconds_total = t.seconds_total;
        a.seconds_usable = t.seconds_usable;
        a.nights = int64_t(t.nights.size());
        d.acquisitions.push_back(std::move(a));
    }
    // Has to follow the filter rows and the move of the lines into `d`, because progress is
    // measured against both; own.lines must no longer be used here.
    d.capture_goals = progress_of(capture_goals::records(db, project_id), d.filters, d.lines);
    for (const auto& [key, t] : own.causes)
        d.exclusion_causes.push_back({key, t.frames, t.seconds_total, int64_t(t.nights.size())});
    // The sort must be stable so that full ties keep their key order. Of two causes with 12 lights
    // each, the one with 7200 seconds comes ahead of the one with 3600. quality_focus takes the
    // first entry.
    std::stable_sort(d.exclusion_causes.begin(), d.exclusion_causes.end(), [](const auto& a, const auto& b) {
        if (a.frames != b.frames) return a.frames > b.frames;
        return a.seconds > b.seconds;  // then by key, the map's order
    });
    // Without panels the combinations found in the frame read are enough. They come sorted by
    // camera, telescope and focal length, with missing values first, much like the statement in
    // `equipment`.
    if (panel_ids.empty()) {
        for (const auto& [camera, telescope, focal] : own.equipment) {
            auto label = equipment_label(camera, telescope, focal);
            if (!label.empty() && std::find(d.equipment.begin(), d.equipment.end(), label) == d.equipment.end())
                d.equipment.push_back(std::move(label));
        }
    } else {
        // The frame read covered the project alone, so with panels the equipment is read again
        // over all of the ids.
        d.equipment = equipment(db, ids);
    }
    return d;
}

}  // namespace keldary::projects
