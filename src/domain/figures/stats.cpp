/*
 * Computes the archive's figures, project lists and search hits with SQL on the catalogue. Totals,
 * counts, yearly activity and project summaries mostly add up rows of capture_rollup, and the
 * archive-wide ones usually paste in a condition that leaves out projects kept from statistics.
 * Technique labels need two inputs: the filter definitions, which say what a filter can show, and
 * the frames, which prove that a project used it. The search runs its sources in a fixed order and
 * lets them share one limit. Statements from db.prepare are held by reference, and each read of
 * one ends with a reset.
 */
#include "domain/figures/stats.h"

#include "base/json.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/selections.h"
#include "domain/context/assignments.h"

#include <QChar>
#include <QString>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdio>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace keldary::stats {

// These fragments are built for the name frame, so a query that pastes one in must have the table
// under that name. techniques_of does this with IS_LIGHT and ALL_LIGHTS.
const std::string IS_LIGHT = selections::raw_lights("frame");
const std::string ALL_LIGHTS = selections::all_raw_lights("frame");
const std::string AUXILIARY_LIGHT = selections::auxiliary_lights("frame");
const std::string INCLUDED = selections::included("frame");
// Both flags matter: a hidden project with in_statistics = 1 is still counted.
const char* const UNCOUNTED_PROJECT = "(project.hidden = 1 AND project.in_statistics = 0)";
// A panel needs more than its own flag: with hidden = 0 it still drops out when its mosaic has
// hidden = 1. A mosaic_id that matches no project leaves the panel visible, because NOT EXISTS
// then holds.
const char* const VISIBLE_PROJECT =
    "(project.hidden = 0 AND (project.mosaic_id IS NULL OR NOT EXISTS ("
    "SELECT 1 FROM project AS visible_mosaic WHERE visible_mosaic.id = project.mosaic_id"
    " AND visible_mosaic.hidden = 1)))";
// The second half adds the panels of an uncounted mosaic whatever their own flags say. It looks
// one level up only, from panel to mosaic.
const char* const UNCOUNTED_PROJECT_IDS =
    "SELECT uncounted.id FROM project AS uncounted WHERE uncounted.hidden = 1 AND uncounted.in_statistics = 0"
    " UNION SELECT panel.id FROM project AS panel JOIN project AS uncounted_mosaic"
    " ON uncounted_mosaic.id = panel.mosaic_id"
    " WHERE uncounted_mosaic.hidden = 1 AND uncounted_mosaic.in_statistics = 0";
// Built from UNCOUNTED_PROJECT_IDS; spelled out because a constant expression
// cannot concatenate two extern pointers.
const char* const COUNTED =
    "(frame.project_id IS NULL OR frame.project_id NOT IN ("
    "SELECT uncounted.id FROM project AS uncounted WHERE uncounted.hidden = 1 AND uncounted.in_statistics = 0"
    " UNION SELECT panel.id FROM project AS panel JOIN project AS uncounted_mosaic"
    " ON uncounted_mosaic.id = panel.mosaic_id"
    " WHERE uncounted_mosaic.hidden = 1 AND uncounted_mosaic.in_statistics = 0))";

// The rollup's form of COUNTED. A project_key of 0 takes the place of the null project_id, so
// captures without a project stay in the figures. The id list must stay the same as in
// UNCOUNTED_PROJECT_IDS, or frame-based and rollup-based figures drift apart.
const char* const COUNTED_ROLLUP =
    "(capture_rollup.project_key = 0 OR capture_rollup.project_key NOT IN ("
    "SELECT uncounted.id FROM project AS uncounted WHERE uncounted.hidden = 1 AND uncounted.in_statistics = 0"
    " UNION SELECT panel.id FROM project AS panel JOIN project AS uncounted_mosaic"
    " ON uncounted_mosaic.id = panel.mosaic_id"
    " WHERE uncounted_mosaic.hidden = 1 AND uncounted_mosaic.in_statistics = 0))";

// techniques_of builds its answer by walking this list, so a technique that filter_technique can
// return but that is absent here would never show up for a project.
const std::vector<std::string> TECHNIQUE_ORDER = {"rgb", "ha", "s2", "o3", "ha_o3", "s2_o3"};

namespace {

// Gives a concatenation a std::string to start from, since + cannot join two character pointers.
std::string str(const char* s) { return std::string(s); }

// A date is usable for nights and years when it is present and not empty.
const char* const HAS_NIGHT = "(session.session_date IS NOT NULL AND session.session_date <> '')";

// Sums stay in whole microseconds until this last step, so adding many exposures gathers no
// rounding error: 90000000 becomes 90.0.
double seconds_of(int64_t microseconds) { return double(microseconds) / 1e6; }

}  // namespace

// Figures below read the capture rollup (db/capture_rollup.h): the sums of
// each capture block's frames per project and storage location, kept by the
// catalogue's triggers. A copy of a capture on another storage location adds
// nothing to them.

ArchiveTotals archive_totals(db::Session& db)
{
    // An aggregate without GROUP BY gives one row even when nothing matches, and its sums are then
    // null. The coalesce calls turn these into zeros.
    auto& st = db.prepare(std::string("SELECT coalesce(sum(frames), 0), coalesce(sum(lights), 0), "
                                      "coalesce(sum(light_us), 0), coalesce(sum(usable_us), 0),"
                                      " coalesce(sum(bytes), 0) FROM capture_rollup WHERE ") +
                          COUNTED_ROLLUP);
    ArchiveTotals totals;
    if (st.step()) {
        totals.frames = st.get_int(0);
        totals.lights = st.get_int(1);
        totals.integration_seconds = seconds_of(st.get_int(2));
        totals.usable_integration_seconds = seconds_of(st.get_int(3));
        totals.total_bytes = st.get_int(4);
    }
    st.reset();
    return totals;
}

// Projects are counted whether or not they hold frames, while sessions and nights need at least
// one light.
ArchiveScope archive_scope(db::Session& db)
{
    ArchiveScope scope;
    // Panels carry a mosaic_id and are left out, so a mosaic of four panels counts as one project.
    scope.projects =
        db.scalar_int("SELECT COUNT(*) FROM project WHERE project.mosaic_id IS NULL AND NOT " + str(UNCOUNTED_PROJECT))
            .value_or(0);
    scope.sessions = count_blocks(db, BlockCount::Counted);
    scope.nights = count_nights(db);
    return scope;
}

ArchiveTasks archive_tasks(db::Session& db)
{
    ArchiveTasks tasks;
    tasks.unassigned_sessions = count_blocks(db, BlockCount::Unassigned);
    tasks.unreviewed_lights = unassessed_lights(db);
    // One call fills two figures: the result is the first, and the second is written through the
    // pointer.
    tasks.single_copy_projects = single_copy_projects(db, &tasks.projects_with_lights);
    return tasks;
}

// The rollup can hold several rows for one session, one per project and storage location, hence
// the DISTINCT: a session with rows on two locations counts once. A session_key of 0 means no
// session and is left out.
int64_t count_blocks(db::Session& db, BlockCount which)
{
    switch (which) {
    case BlockCount::Counted:
        return db
            .scalar_int(std::string("SELECT COUNT(DISTINCT session_key) FROM capture_rollup"
                                    " WHERE lights > 0 AND session_key <> 0 AND ") +
                        COUNTED_ROLLUP)
            .value_or(0);
    case BlockCount::Unassigned:
        // What the calendars draw as a night still to assign, over the whole archive.
        return assignments::outstanding_blocks(db);
    }
    // Reached only for a value outside the two cases above.
    return 0;
}

// Counts dates, not sessions: three sessions on the same date make one night. The inner join also
// drops rollup rows that have no session.
int64_t count_nights(db::Session& db)
{
    return db
        .scalar_int(std::string("SELECT COUNT(DISTINCT session.session_date) FROM capture_rollup"
                                " JOIN session ON session.id = capture_rollup.session_key"
                                " WHERE capture_rollup.lights > 0 AND ") +
                    COUNTED_ROLLUP + " AND " + HAS_NIGHT)
        .value_or(0);
}

// The same count for dates already in memory. Missing and empty entries are skipped, so
// "2024-01-05" twice, one empty string and one null give 1. The set holds views into block_nights,
// which is enough because only the number leaves the function.
int64_t count_nights(const std::vector<std::optional<std::string>>& block_nights)
{
    std::set<std::string_view> dates;
    for (const auto& night : block_nights)
        if (night && !night->empty()) dates.insert(*night);
    return int64_t(dates.size());
}

// Has no COUNTED_ROLLUP condition, unlike the totals, so lights of projects kept out of the
// statistics are part of this sum.
int64_t unassessed_lights(db::Session& db)
{
    return db.scalar_int("SELECT coalesce(sum(unjudged_lights), 0) FROM capture_rollup").value_or(0);
}

// Two passes over the same sessions: the first makes one entry per year that has lights, the
// second adds sizes to those entries. The sizes have no lights condition, so other captures of
// these sessions count towards total_bytes, but a year without any light gets no entry.
std::vector<AnnualActivity> annual_activity(db::Session& db)
{
    std::vector<AnnualActivity> years;
    // Accepts exactly four ASCII digits, which also means std::stoi can neither throw nor
    // overflow. A date starting "24-1" gives no year, and its group is skipped.
    auto parse_year = [](const std::string& text) -> std::optional<int> {
        if (text.size() != 4) return std::nullopt;
        for (char c : text)
            if (c < '0' || c > '9') return std::nullopt;
        return std::stoi(text);
    };
    // Shared by both queries so that they cover the same sessions. Each caller puts its columns in
    // front and its grouping behind.
    const std::string blocks =
        std::string(" FROM capture_rollup JOIN session ON session.id = capture_rollup.session_key"
                    " WHERE ") +
        COUNTED_ROLLUP + " AND " + HAS_NIGHT;
    {
        // COUNT(DISTINCT ...) ignores nulls, so sessions without a project add to the nights and
        // the time but not to the projects.
        auto& st = db.prepare("SELECT substr(session.session_date, 1, 4) AS year, COUNT(DISTINCT session.session_date),"
                              " COUNT(DISTINCT session.project_id), coalesce(sum(capture_rollup.light_us), 0)" +
                              blocks + " AND capture_rollup.lights > 0 GROUP BY year ORDER BY year");
        while (st.step()) {
            auto year = parse_year(st.get_text(0));
            if (!year) continue;
            AnnualActivity a;
            a.year = *year;
            a.nights = st.get_int(1);
            a.projects = st.get_int(2);
            a.integration_seconds = seconds_of(st.get_int(3));
            years.push_back(a);
        }
        st.reset();
    }
    // Without an entry there is nothing to attach sizes to, so the second query is spared.
    if (years.empty()) return years;
    auto& st = db.prepare("SELECT substr(session.session_date, 1, 4) AS year, coalesce(sum(capture_rollup.bytes), 0)" +
                          blocks + " GROUP BY year");
    std::unordered_map<int, int64_t> sizes;
    while (st.step()) {
        if (auto year = parse_year(st.get_text(0))) sizes[*year] = st.get_int(1);
    }
    st.reset();
    for (auto& a : years) {
        auto it = sizes.find(a.year);
        if (it != sizes.end()) a.total_bytes = it->second;
    }
    return years;
}

// ---------------------------------------------------------------- techniques

namespace {

// Reduces the spellings of an emission line to one key by folding case and dropping hyphens and
// spaces: "H-Alpha" becomes "halpha" and then "ha", "O III" becomes "oiii" and then "o3". A value
// that is not a string is compared through its JSON text, and an unknown line gives an empty key.
std::string line_technique(const Json& value)
{
    std::string text;
    if (value.is_string())
        text = value.get<std::string>();
    else if (!value.is_null())
        text = value.dump();
    std::string folded = casefold(text);
    std::string key;
    for (char c : folded)
        if (c != '-' && c != ' ') key.push_back(c);
    if (key == "ha" || key == "halpha") return "ha";
    if (key == "sii" || key == "s2") return "s2";
    if (key == "oiii" || key == "o3") return "o3";
    return {};
}

// Unknown lines are dropped before the keys are compared, so a narrowband filter listing "Ha" and
// one unknown line still gives "ha". The set merges repeats: a dual filter listing "Ha" twice has
// one key, matches neither pair and gives an empty result, as does a dual filter with ha and s2.
std::string filter_technique(const std::string& kind, const std::optional<Json>& lines)
{
    std::set<std::string> keys;
    if (lines && lines->is_array()) {
        for (const auto& entry : *lines) {
            // Keeps the lookup below from running on an entry that is no object or has no such
            // key.
            if (!entry.is_object() || !entry.contains("line")) continue;
            auto key = line_technique(entry["line"]);
            if (!key.empty()) keys.insert(key);
        }
    }
    if (kind == "dual") {
        if (keys == std::set<std::string>{"ha", "o3"}) return "ha_o3";
        if (keys == std::set<std::string>{"s2", "o3"}) return "s2_o3";
        return {};
    }
    if (kind == "narrowband" && keys.size() == 1) return *keys.begin();
    return {};
}

// lines stays unset when the column is null; filter_technique then sees no keys and returns
// nothing.
struct Definition {
    std::string kind;
    std::optional<Json> lines;
};

// Rows are keyed by raw_name, with a null name stored under the empty string. emplace keeps the
// first row if a name comes twice.
std::unordered_map<std::string, Definition> read_definitions(db::Session& db)
{
    std::unordered_map<std::string, Definition> defs;
    auto& st = db.prepare("SELECT raw_name, kind, lines FROM filter_definition");
    while (st.step()) {
        Definition d;
        d.kind = st.get_opt_text(1).value_or("");
        if (auto text = st.get_opt_text(2)) d.lines = json_try_loads(*text);
        defs.emplace(st.get_opt_text(0).value_or(""), std::move(d));
    }
    st.reset();
    return defs;
}

// Null, blank, "n/a" and "none" in any letter case mean no colour matrix. Any other text, such as
// "RGGB", counts as one.
bool has_colour_matrix(const std::optional<std::string>& bayer)
{
    std::string p = casefold(trim(bayer.value_or("")));
    return !(p.empty() || p == "n/a" || p == "none");
}

// The result has an entry for each id asked for, with an empty list where nothing was found, so
// callers can index it by any id they passed in.
std::map<int64_t, std::vector<std::string>> techniques_of(db::Session& db, const std::vector<int64_t>& project_ids)
{
    std::map<int64_t, std::vector<std::string>> result;
    if (project_ids.empty()) return result;
    auto defs = read_definitions(db);
    std::map<int64_t, std::set<std::string>> found;
    // The filter and colour matrix of every light come from an index that
    // does not hold the capture purpose: reading it per light would mean a
    // visit to each wide frame row. So the distinct combinations come from the
    // index, and only a combination that would add a technique not yet found
    // is asked, once, whether a science light carries it.
    auto& science = db.prepare("SELECT 1 FROM frame WHERE frame.project_id = ?1 AND frame.\"filter\" IS ?2"
                               " AND frame.bayer_pattern IS ?3 AND " +
                               IS_LIGHT + " LIMIT 1");
    // The ids go out in slices because a statement can bind only so many values. If the limit were
    // 1000, 2500 ids would run as 1000, 1000 and 500. found lives outside the loop and gathers all
    // slices.
    for (size_t start = 0; start < project_ids.size(); start += db::kMaxBoundIds) {
        size_t end = std::min(project_ids.size(), start + db::kMaxBoundIds);
        // One placeholder per id: three ids give "?,?,?".
        std::string marks;
        for (size_t i = start; i < end; ++i) marks += (i == start ? "?" : ",?");
        auto stmt =
            db.conn().prepare("SELECT DISTINCT frame.project_id, frame.bayer_pattern, frame.\"filter\" FROM frame"
                              " WHERE " +
                              ALL_LIGHTS + " AND frame.project_id IN (" + marks + ")");
        // SQLite numbers parameters from 1 in each statement, so this counter restarts per slice
        // while i runs on through project_ids.
        int idx = 1;
        for (size_t i = start; i < end; ++i) stmt->bind(idx++, project_ids[i]);
        while (stmt->step()) {
            int64_t pid = stmt->get_int(0);
            auto bayer = stmt->get_opt_text(1);
            auto filter = stmt->get_opt_text(2);
            // A frame without a filter looks up the empty name, the same key read_definitions
            // gives a null raw_name. A filter without a definition says nothing about technique.
            auto it = defs.find(filter.value_or(""));
            if (it == defs.end()) continue;
            std::vector<std::string> adds;
            // Colour needs both a matrix on the sensor and a broadband or blocking filter.
            // filter_technique answers only for dual and narrowband kinds, so one combination adds
            // at most one key: a colour camera behind a Ha and O3 dual filter gives ha_o3, not
            // rgb.
            if (has_colour_matrix(bayer) && (it->second.kind == "broadband" || it->second.kind == "blocking"))
                adds.push_back("rgb");
            auto technique = filter_technique(it->second.kind, it->second.lines);
            if (!technique.empty()) adds.push_back(technique);
            auto& keys = found[pid];
            // True for an empty adds as well, so a combination that names no technique costs no
            // query.
            if (std::all_of(adds.begin(), adds.end(), [&](const std::string& k) { return keys.count(k) > 0; }))
                continue;
            // The query compares with IS, so a null bound here finds the frames whose column is
            // null. With = a null would match no row at all.
            science.bind(1, pid);
            if (filter)
                science.bind(2, *filter);
            else
                science.bind(2, nullptr);
            if (bayer)
                science.bind(3, *bayer);
            else
                science.bind(3, nullptr);
            const bool carried = science.step();
            // Must come before the next round, since SQLite refuses new bindings while a statement
            // is partly stepped. The answer is already in carried.
            science.reset();
            if (carried) keys.insert(adds.begin(), adds.end());
        }
    }
    // Walks the ids asked for rather than found, so that projects without any technique get their
    // empty list too.
    for (int64_t pid : project_ids) {
        std::vector<std::string> ordered;
        auto it = found.find(pid);
        if (it != found.end())
            for (const auto& key : TECHNIQUE_ORDER)
                if (it->second.count(key)) ordered.push_back(key);
        result[pid] = std::move(ordered);
    }
    return result;
}

// What a project's frames add up to while they stream past.
struct ProjectRollup {
    // Points into the rows vector of project_summaries. That vector must not grow or be sorted
    // while rollups is in use, so the sort comes after the last loop over them.
    ProjectSummary* summary = nullptr;
    // A set, because one session can appear in several rollup rows of the same project.
    std::unordered_set<int64_t> sessions;
    std::optional<std::string> instrument;
};

}  // namespace

// Lists the projects first, then fills them from the rollup, the frames and the sessions, then
// sorts, and adds the techniques last. With panels_of set, the list and the two sum queries are
// narrowed to the panels of that mosaic.
std::vector<ProjectSummary> project_summaries(db::Session& db, std::optional<int64_t> panels_of, bool include_hidden)
{
    // WHERE 1 is always true and lets each optional condition be appended with AND.
    std::string projects_sql = "SELECT project.id, project.name, project.rating, project.status, project.mosaic_id"
                               " FROM project WHERE 1";
    if (panels_of) projects_sql += " AND project.mosaic_id = ?1";
    if (!include_hidden) projects_sql += " AND " + str(VISIBLE_PROJECT);
    auto& listed = db.prepare(projects_sql);
    // The parameter exists only in the narrowed text, so it is bound under the same condition that
    // added it. The two queries further down follow the same rule.
    if (panels_of) listed.bind(1, *panels_of);
    std::vector<ProjectSummary> rows;
    while (listed.step()) {
        ProjectSummary s;
        s.project_id = listed.get_int(0);
        s.name = listed.get_opt_text(1).value_or("");
        s.rating = listed.get_opt_int(2);
        s.status = listed.get_opt_text(3).value_or("active");
        s.mosaic_id = listed.get_opt_int(4);
        rows.push_back(std::move(s));
    }
    listed.reset();

    std::unordered_map<int64_t, ProjectRollup> rollups;
    rollups.reserve(rows.size());
    // This map also acts as the filter for the queries below: a project left out of the list, for
    // instance a hidden one, has no entry here and its rows are skipped.
    for (auto& r : rows) rollups[r.project_id].summary = &r;

    // Counts, times, sizes and blocks from the capture rollup; only the camera
    // name is read from the frames, through the project index that holds it.
    const std::string of_panels =
        panels_of ? " AND project_key IN (SELECT panel.id FROM project AS panel WHERE panel.mosaic_id = ?1)" : "";
    auto& sums = db.prepare("SELECT project_key, session_key, lights, light_us, usable_us, bytes FROM capture_rollup"
                            " WHERE frames > 0 AND project_key <> 0" +
                            of_panels);
    if (panels_of) sums.bind(1, *panels_of);
    std::unordered_map<int64_t, std::pair<int64_t, int64_t>> microseconds;  // project: (integration, usable)
    while (sums.step()) {
        auto it = rollups.find(sums.get_int(0));
        if (it == rollups.end()) continue;
        ProjectSummary& s = *it->second.summary;
        // A key of 0 means the captures have no session. They still add to lights, time and size,
        // but not to the nights.
        if (const int64_t session = sums.get_int(1)) it->second.sessions.insert(session);
        s.lights += sums.get_int(2);
        // A project spreads over several rows, so times are added as integers here and turned into
        // seconds once, after the loop.
        auto& us = microseconds[it->first];
        us.first += sums.get_int(3);
        us.second += sums.get_int(4);
        s.total_bytes += sums.get_int(5);
    }
    sums.reset();
    for (const auto& [pid, us] : microseconds) {
        // at() cannot throw here: keys enter microseconds only after the project was found in
        // rollups.
        ProjectSummary& s = *rollups.at(pid).summary;
        s.integration_seconds = seconds_of(us.first);
        s.usable_integration_seconds = seconds_of(us.second);
    }
    // MIN skips nulls, so a project shows the first of its camera names in text order and stays
    // without one only if no frame has a name.
    std::string cameras_sql = "SELECT frame.project_id, MIN(frame.instrument) FROM frame WHERE frame.project_id ";
    cameras_sql += panels_of ? "IN (SELECT panel.id FROM project AS panel WHERE panel.mosaic_id = ?1)" : "IS NOT NULL";
    cameras_sql += " GROUP BY frame.project_id";
    auto& cameras = db.prepare(cameras_sql);
    if (panels_of) cameras.bind(1, *panels_of);
    while (cameras.step()) {
        auto it = rollups.find(cameras.get_int(0));
        if (it != rollups.end()) it->second.instrument = cameras.get_opt_text(1);
    }
    cameras.reset();

    struct Block {
        std::optional<std::string> date;
        std::optional<std::string> setup;
    };
    std::unordered_map<int64_t, Block> blocks;
    {
        // Reads the whole session table and keeps the wanted ids in memory, which avoids a bound
        // id list of unknown length.
        std::unordered_set<int64_t> wanted;
        for (const auto& [pid, rollup] : rollups) wanted.insert(rollup.sessions.begin(), rollup.sessions.end());
        if (!wanted.empty()) {
            // NULLIF turns an empty date into null, so a later test for presence is enough to tell
            // a usable date.
            auto& read = db.prepare("SELECT session.id, NULLIF(session.session_date, ''), equipment_setup.name"
                                    " FROM session LEFT JOIN equipment_setup ON equipment_setup.id = session.setup_id");
            while (read.step()) {
                const int64_t id = read.get_int(0);
                if (!wanted.count(id)) continue;
                blocks[id] = Block{read.get_opt_text(1), read.get_opt_text(2)};
            }
            read.reset();
        }
    }
    for (auto& [pid, rollup] : rollups) {
        ProjectSummary& s = *rollup.summary;
        s.instrument = std::move(rollup.instrument);
        std::set<std::string> dates;
        for (int64_t session : rollup.sessions) {
            auto it = blocks.find(session);
            if (it == blocks.end()) continue;
            if (it->second.date) dates.insert(*it->second.date);
            // Takes the smallest setup name, so the choice does not depend on the arbitrary order
            // in which the unordered set yields its sessions.
            if (it->second.setup && (!s.setup_name || *it->second.setup < *s.setup_name))
                s.setup_name = it->second.setup;
        }
        s.nights = int64_t(dates.size());
        // The set sorts dates as text, and with the year written first its last entry is the
        // newest: "2024-11-02" comes after "2024-03-30".
        if (!dates.empty()) s.last_night = *dates.rbegin();
    }

    // Newest night first, never observed last, then by name in code-point order.
    std::stable_sort(rows.begin(), rows.end(), [](const ProjectSummary& a, const ProjectSummary& b) {
        // When just one side has a night, that side goes first.
        if (a.last_night.has_value() != b.last_night.has_value()) return a.last_night.has_value();
        if (a.last_night && *a.last_night != *b.last_night) return *a.last_night > *b.last_night;
        // Reached when both nights are equal or both are missing. std::string compares bytes as
        // unsigned, which for UTF-8 gives code-point order.
        return a.name < b.name;
    });
    std::vector<int64_t> ids;
    ids.reserve(rows.size());
    for (const auto& r : rows) ids.push_back(r.project_id);
    auto techniques = techniques_of(db, ids);
    for (auto& r : rows) r.techniques = techniques[r.project_id];
    return rows;
}

std::vector<std::string> project_techniques(db::Session& db, int64_t project_id)
{
    // An id without a project row gives an empty list, even if frames still carry that id.
    if (!db.scalar_int("SELECT 1 FROM project WHERE id = ?", project_id)) return {};
    return techniques_of(db, {project_id})[project_id];
}

// Judges filters by their definition alone, without reading frames. Hence "rgb" never appears
// here, as it also needs a colour matrix. Names that have no definition or no technique are absent
// from the result.
std::map<std::string, std::string> filter_techniques(db::Session& db, const std::vector<std::string>& filter_names)
{
    std::map<std::string, std::string> result;
    std::vector<std::string> names;
    std::set<std::string> seen;
    for (const auto& n : filter_names)
        if (!n.empty() && seen.insert(n).second) names.push_back(n);
    if (names.empty()) return result;
    auto defs = read_definitions(db);
    for (const auto& n : names) {
        auto it = defs.find(n);
        if (it == defs.end()) continue;
        auto technique = filter_technique(it->second.kind, it->second.lines);
        if (!technique.empty()) result[n] = technique;
    }
    return result;
}

// ------------------------------------------------------------------- search

namespace {

// Puts the separator only between parts that have text: "A", null and "B" give "A · B", and no
// present part gives an empty string.
std::string join_present(std::initializer_list<std::optional<std::string>> parts)
{
    std::string out;
    for (const auto& p : parts) {
        if (!p || p->empty()) continue;
        if (!out.empty()) out += " \u00b7 ";
        out += *p;
    }
    return out;
}

// Candidate rows from the trigram index above which the hits are dense enough
// that walking the frames newest first finds the few asked for sooner than
// sorting every candidate by time.
constexpr int64_t kDenseCandidates = 4000;

const char* const FILE_HIT_COLUMNS = "SELECT frame.file_name, frame.project_id, frame.session_id, project.name";

// The typed text's characters, each as its UTF-8 bytes.
std::vector<std::string> utf8_characters(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        // A character starts with one byte and takes in the continuation bytes after it, those of
        // the form 10xxxxxx, so "é" (C3 A9) stays whole. Starting at 1 makes the loop advance on
        // malformed text too.
        size_t n = 1;
        while (i + n < text.size() && (static_cast<unsigned char>(text[i + n]) & 0xC0) == 0x80) ++n;
        out.push_back(text.substr(i, n));
        i += n;
    }
    return out;
}

// One quoted index term: the text is data, never query syntax.
std::string quoted_term(const std::string& term)
{
    // A quote inside the term is doubled, which is how the index's query syntax writes it: a"b
    // becomes "a""b".
    std::string out = "\"";
    for (char c : term) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + '"';
}

// The spellings the index may have folded a character to. The index folds
// letters by Unicode's simple case rules, LIKE only ASCII ones, so for a
// letter beyond ASCII every simple folding is tried: a superset is harmless,
// the LIKE decides.
std::vector<std::string> index_spellings(const std::string& character)
{
    // For ASCII there is a single folding, so one lower-case spelling is enough.
    if (character.size() == 1) {
        const char c = character[0];
        return {std::string(1, c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c)};
    }
    // Goes through UCS-4 so that a character beyond the 16-bit range is handled as one code point.
    // The set drops equal spellings: "ς" is its own lower case but folds to "σ", which gives two
    // entries.
    const QString q = QString::fromUtf8(character.data(), qsizetype(character.size()));
    const char32_t cp = q.toUcs4().value(0);
    std::set<std::string> out{character};
    for (char32_t v : {char32_t(QChar::toLower(cp)), char32_t(QChar::toCaseFolded(cp))})
        out.insert(QString::fromUcs4(&v, 1).toStdString());
    return {out.begin(), out.end()};
}

// The index's query for the candidates of a text, empty when the index holds
// none. Three characters or more: every trigram of the text. Two characters:
// every indexed trigram that starts with them; names are indexed with a
// character appended that a typed text cannot hold (char(1)), so a text at a
// name's end starts a trigram too.
std::optional<std::string> candidate_query(db::Session& db, const std::vector<std::string>& chars)
{
    // Needs at least two characters, which file_name_statement checks. The set removes repeated
    // terms, so "aaaa" asks for "aaa" once.
    std::set<std::string> terms;
    if (chars.size() >= 3) {
        // "ngc7" gives "ngc" and "gc7". A name may hold both apart from each other, which is one
        // more reason for the LIKE afterwards.
        for (size_t i = 0; i + 3 <= chars.size(); ++i) terms.insert(chars[i] + chars[i + 1] + chars[i + 2]);
    } else {
        // Stored terms are compared directly here, so each possible folding of the two characters
        // has to be tried in turn.
        auto& st = db.prepare("SELECT term FROM frame_name_search_terms WHERE term >= ?1 AND term <= ?2");
        for (const auto& first : index_spellings(chars[0]))
            for (const auto& second : index_spellings(chars[1])) {
                // U+10FFFF is the greatest character, so the range holds every third one.
                st.bind_all(first + second, first + second + "\xF4\x8F\xBF\xBF");
                while (st.step()) terms.insert(st.get_text(0));
                st.reset();
            }
        // No stored term starts with the pair, so no file name contains it.
        if (terms.empty()) return std::nullopt;
    }
    std::string query;
    // Trigrams of one text must all be present and are joined with AND; completions of a pair are
    // alternatives and are joined with OR. "m3" may become "m31" OR "m33".
    for (const auto& t : terms) query += (query.empty() ? "" : chars.size() >= 3 ? " AND " : " OR ") + quoted_term(t);
    return query;
}

// The file-name source's statement, bound and ready to step, or null when no
// name can hold the text. Every path gives exactly the rows of the plain LIKE
// (ASCII letters folded, everything else as typed): the trigram index folds
// more than LIKE does, so it only proposes candidates and the LIKE decides.
// Texts whose candidates are many take the walk from the newest frame, which
// meets its hits early.
db::Statement* file_name_statement(db::Session& db, const std::string& needle, const std::string& pattern,
                                   int64_t limit)
{
    // The caller steps the returned statement and resets it afterwards.
    const auto chars = utf8_characters(needle);
    // The appended character is the index's own; a text holding it is walked.
    if (chars.size() >= 2 && needle.find('\x01') == std::string::npos) {
        const auto query = candidate_query(db, chars);
        if (!query) return nullptr;
        auto& count = db.prepare("SELECT count(*) FROM (SELECT rowid FROM frame_name_search"
                                 " WHERE frame_name_search MATCH ?1 LIMIT ?2)");
        // The count stops one past the threshold: 4001 only means too many, and a very common text
        // does not have every match counted.
        count.bind_all(*query, kDenseCandidates + 1);
        const int64_t candidates = count.step() ? count.get_int(0) : 0;
        count.reset();
        if (candidates == 0) return nullptr;
        // Exactly 4000 candidates still take the index; 4001 fall through to the walk below.
        if (candidates <= kDenseCandidates) {
            // Few candidates: look each up by id and sort them by time.
            auto& st = db.prepare(std::string("WITH candidate(id) AS MATERIALIZED (SELECT rowid FROM frame_name_search"
                                              " WHERE frame_name_search MATCH ?3) ") +
                                  FILE_HIT_COLUMNS +
                                  " FROM candidate CROSS JOIN frame ON frame.id = candidate.id"
                                  " LEFT JOIN project ON project.id = frame.project_id"
                                  " WHERE frame.file_name LIKE ?1 ESCAPE '/' ORDER BY frame.captured_at DESC LIMIT ?2");
            // Values bind by number, so the query comes last although ?3 stands first in the text.
            // SQLite keeps the order of a CROSS JOIN, which makes the candidates the outer loop
            // and each frame a lookup by id.
            st.bind_all(pattern, limit, *query);
            return &st;
        }
    }
    auto& st = db.prepare(std::string(FILE_HIT_COLUMNS) +
                          " FROM frame LEFT JOIN project ON project.id = frame.project_id"
                          " WHERE frame.file_name LIKE ?1 ESCAPE '/' ORDER BY frame.captured_at DESC LIMIT ?2");
    st.bind_all(pattern, limit);
    return &st;
}

}  // namespace

// Sources run in the order projects, sessions, file names, then equipment, and earlier ones may
// use up the limit. With a limit of 20, 15 projects and 3 nights leave 2 places for file names and
// none for equipment if both are taken.
std::vector<ArchiveSearchHit> search_archive(db::Session& db, const std::string& text, int limit)
{
    std::vector<ArchiveSearchHit> hits;
    const std::string needle = trim(text);
    // Counts characters, not bytes, so a lone "é" is too short although it takes two bytes.
    if (code_point_count(needle) < 2 || limit <= 0) return hits;
    // SQLite's LIKE folds ASCII letters only, exactly as lower-casing both sides would.
    const std::string pattern = "%" + escape_like(needle, '/') + "%";
    // Worked out anew at each call from the hits so far. The signed casts keep the subtraction
    // from wrapping.
    auto remaining = [&] { return int64_t(limit) - int64_t(hits.size()); };

    // Each source is one statement carrying what remains of the limit.
    {
        auto& st = db.prepare(
            "SELECT id, name, common_name, catalog_id FROM project"
            " WHERE name LIKE ?1 ESCAPE '/' OR common_name LIKE ?1 ESCAPE '/' OR catalog_id LIKE ?1 ESCAPE '/'"
            " ORDER BY name LIMIT ?2");
        // remaining() is read once, at binding; hits added while stepping do not change this
        // statement's limit.
        st.bind_all(pattern, remaining());
        while (st.step())
            hits.push_back({"projects", st.get_int(0), st.get_opt_text(1).value_or(""),
                            join_present({st.get_opt_text(2), st.get_opt_text(3)})});
        st.reset();
    }
    if (remaining() > 0) {
        // The filter tells apart the blocks of one night and one target.
        auto& st = db.prepare("SELECT session.id, session.session_date, project.name, session.instrument,"
                              " session.filter_name FROM session"
                              " LEFT JOIN project ON project.id = session.project_id"
                              " WHERE session.session_date LIKE ?1 ESCAPE '/' OR session.instrument LIKE ?1 ESCAPE '/'"
                              " OR project.name LIKE ?1 ESCAPE '/'"
                              " ORDER BY session.session_date DESC LIMIT ?2");
        st.bind_all(pattern, remaining());
        while (st.step())
            hits.push_back({"nights", st.get_int(0), join_present({st.get_opt_text(1), st.get_opt_text(2)}),
                            join_present({st.get_opt_text(3), st.get_opt_text(4)})});
        st.reset();
    }
    if (remaining() > 0) {
        db::Statement* found = file_name_statement(db, needle, pattern, remaining());
        while (found && found->step()) {
            auto& st = *found;
            auto project_id = st.get_opt_int(1);
            ArchiveSearchHit hit;
            // A file hit leads to its project if it has one and otherwise to its session, so
            // record_id takes its meaning from section.
            hit.section = project_id ? "projects" : "nights";
            hit.record_id = project_id ? project_id : st.get_opt_int(2);
            hit.title = st.get_opt_text(0).value_or("");
            hit.detail = st.get_opt_text(3).value_or("");
            hits.push_back(std::move(hit));
        }
        if (found) found->reset();
    }
    if (remaining() > 0) {
        // Several raw names can share one canonical name. The grouping shows such a name once per
        // kind, even when more than one of its aliases matches.
        auto& st = db.prepare("SELECT canonical_name, kind FROM equipment_alias"
                              " WHERE canonical_name LIKE ?1 ESCAPE '/' OR raw_name LIKE ?1 ESCAPE '/'"
                              " GROUP BY canonical_name, kind ORDER BY canonical_name, kind LIMIT ?2");
        st.bind_all(pattern, remaining());
        while (st.step())
            hits.push_back({"filters", std::nullopt, st.get_opt_text(0).value_or(""), st.get_opt_text(1).value_or("")});
        st.reset();
    }
    // One query that yields a single text column, with the label shown as the detail of its hits.
    struct Distinct {
        const char* sql;
        const char* detail;
    };
    // The distinct header strings are few among many frames: each is found by
    // one step along the column's index (the next value after the last one)
    // instead of reading every frame.
    static const Distinct distinct_sources[] = {
        {"WITH RECURSIVE v(x) AS (SELECT (SELECT min(instrument) FROM frame) UNION ALL"
         " SELECT (SELECT min(instrument) FROM frame WHERE instrument > v.x) FROM v WHERE v.x IS NOT NULL)"
         " SELECT x FROM v WHERE x IS NOT NULL AND x LIKE ?1 ESCAPE '/' ORDER BY x LIMIT ?2",
         "camera"},
        {"WITH RECURSIVE v(x) AS (SELECT (SELECT min(telescope) FROM frame) UNION ALL"
         " SELECT (SELECT min(telescope) FROM frame WHERE telescope > v.x) FROM v WHERE v.x IS NOT NULL)"
         " SELECT x FROM v WHERE x IS NOT NULL AND x LIKE ?1 ESCAPE '/' ORDER BY x LIMIT ?2",
         "telescope"},
        {"SELECT raw_name FROM filter_definition WHERE raw_name LIKE ?1 ESCAPE '/' ORDER BY raw_name LIMIT ?2",
         "filter"},
    };
    for (const auto& source : distinct_sources) {
        // Stops before preparing a query that has no place left to fill.
        if (remaining() <= 0) break;
        auto& st = db.prepare(source.sql);
        st.bind_all(pattern, remaining());
        while (st.step()) hits.push_back({"filters", std::nullopt, st.get_opt_text(0).value_or(""), source.detail});
        st.reset();
    }
    // The sources above already bind remaining() as their limit, so this trims only if one is
    // added without that cap.
    if (hits.size() > size_t(limit)) hits.resize(size_t(limit));
    return hits;
}

// ------------------------------------------------------------------ formats

std::string format_duration(double seconds)
{
    // NaN and infinity have no integer value, so they are shown as "0 min".
    if (!std::isfinite(seconds)) seconds = 0.0;
    // nearbyint under the default rounding mode rounds ties to even on the exact quotient.
    const int saved = std::fegetround();
    // The rounding mode is shared by the whole thread, so it is saved, set for one call and put
    // back straight after.
    std::fesetround(FE_TONEAREST);
    // 90 seconds are 1.5 minutes and become 2, while 150 seconds are 2.5 and also become 2.
    const double minutes_d = std::nearbyint(seconds / 60.0);
    std::fesetround(saved);
    long long minutes = static_cast<long long>(minutes_d);
    std::string sign;
    // Takes the sign off first so that division and remainder work on a positive number. The test
    // follows the rounding, so -20 seconds give "0 min" without a sign.
    if (minutes < 0) {
        sign = "-";
        minutes = -minutes;
    }
    char buf[64];
    // Sixty minutes switch the form: 59 gives "59 min", 60 gives "1 h 00 min", and 3700 seconds
    // round to 62 minutes, "1 h 02 min".
    if (minutes < 60) {
        std::snprintf(buf, sizeof buf, "%s%lld min", sign.c_str(), minutes);
    } else {
        std::snprintf(buf, sizeof buf, "%s%lld h %02lld min", sign.c_str(), minutes / 60, minutes % 60);
    }
    return buf;
}

// The qualified name is needed: a plain format_bytes would find this function again and call
// itself without end.
std::string format_bytes(int64_t value) { return keldary::format_bytes(value); }

}  // namespace keldary::stats
