// Night and activity figures: the sessions page's block list, the calendars'
// day records and the block cards' dossiers; and which projects lie on one
// storage location only.
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "db/schema.h"
#include "domain/context/equipment.h"
#include "domain/context/sites.h"
#include "domain/figures/stats.h"
#include "domain/ingest/observing.h"
#include "domain/night/assessment.h"

#include <algorithm>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace keldary::stats {

namespace {

std::string cat(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (auto p : parts) out += p;
    return out;
}

// Nights bind as plain parameters, so the planner walks the index on the
// night and reads one night's frames only; a longer list than one statement
// may bind is read in parts (each night stands on its own).
std::string days_member(size_t n)
{
    std::string marks = "(";
    for (size_t i = 1; i <= n; ++i) marks += (i == 1 ? "?" : ",?") + std::to_string(i);
    return marks + ")";
}

void bind_days(db::Statement& st, const std::vector<std::string>& days)
{
    for (size_t i = 0; i < days.size(); ++i) st.bind(int(i + 1), days[i]);
}

template <class Row, class Read>
std::optional<std::vector<Row>> in_parts(const std::vector<std::string>& days, Read read)
{
    if (days.size() <= db::kMaxBoundIds) return std::nullopt;
    std::vector<Row> all;
    for (size_t start = 0; start < days.size(); start += db::kMaxBoundIds) {
        const std::vector<std::string> part(days.begin() + long(start),
                                            days.begin() + long(std::min(days.size(), start + db::kMaxBoundIds)));
        auto rows = read(part);
        all.insert(all.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    return all;
}

// A block's night is usable when present and not empty.
constexpr std::string_view kHasNight = "(session.session_date IS NOT NULL AND session.session_date <> '')";

// One block's sum of a capture rollup column, for a statement grouped by block.
std::string rollup_sum(std::string_view column)
{
    return cat({"(SELECT coalesce(sum(capture_rollup.", column,
                "), 0) FROM capture_rollup WHERE capture_rollup.session_key = session.id)"});
}

std::string placeholders(size_t n)
{
    std::string marks;
    for (size_t i = 0; i < n; ++i) marks += i == 0 ? "?" : ",?";
    return marks;
}

void add_group(std::vector<ActivityGroup>& groups, int64_t key, const std::string& name, const std::string& color)
{
    for (const auto& g : groups)
        if (g.key == key) return;
    groups.push_back({key, name, color});
}

}  // namespace

std::vector<NightSummary> night_summaries(db::Session& db, const Days& days)
{
    std::vector<NightSummary> rows;
    if (days && days->empty()) return rows;
    if (days) {
        auto parts = in_parts<NightSummary>(
            *days, [&](const std::vector<std::string>& part) { return night_summaries(db, part); });
        if (parts) {
            std::stable_sort(parts->begin(), parts->end(),
                             [](const auto& a, const auto& b) { return a.night > b.night; });
            return *parts;
        }
    }
    const bool narrowed = days.has_value();
    // Every fact of a block is a seek or two into an index of its own raw
    // lights, never a pass over its frames: whether it holds one and its
    // first and last capture (by capture time), the exposure that ended last
    // (by end, the frame whose end it is).
    const std::string block_lights = cat({" FROM frame WHERE frame.session_id = session.id AND ", ALL_LIGHTS});
    const std::string last_end =
        cat({block_lights, " AND frame.captured_at IS NOT NULL AND ", db::schema::kBlockLightEnd,
             " IS NOT NULL ORDER BY ", db::schema::kBlockLightEnd, " DESC LIMIT 1)"});
    const std::string sql =
        // Counts and times from the block's capture rollup (a copy on another
        // storage location adds nothing).
        cat({"SELECT session.id, session.session_date, project.name, session.instrument, ", rollup_sum("lights"), ", ",
             rollup_sum("light_us"), ", ", rollup_sum("auxiliary_lights"), ", (SELECT min(frame.captured_at)",
             block_lights, ") AS first_capture, (SELECT max(frame.captured_at)", block_lights,
             "), session.setup_id, session.site_id, observing_site.timezone, (SELECT frame.captured_at", last_end,
             ", (SELECT frame.exposure_seconds", last_end,
             " FROM session LEFT JOIN project ON project.id = session.project_id"
             " LEFT JOIN observing_site ON observing_site.id = session.site_id"
             " WHERE ",
             kHasNight, narrowed ? cat({" AND session.session_date IN ", days_member(days->size())}) : std::string(),
             " AND EXISTS (SELECT 1", block_lights,
             // Ascending order puts absent values first, as the page wants them.
             ") ORDER BY session.session_date DESC, first_capture, project.name, session.id"});
    auto& st = db.prepare(sql);
    if (narrowed) bind_days(st, *days);
    while (st.step()) {
        NightSummary r;
        r.session_id = st.get_int(0);
        r.night = st.get_text(1);
        r.project_name = st.get_opt_text(2);
        r.instrument = st.get_opt_text(3);
        r.lights = st.get_int(4);
        r.integration_seconds = double(st.get_int(5)) / 1e6;
        r.auxiliary_lights = st.get_int(6);
        r.first_captured_at = st.get_opt_text(7);
        r.last_captured_at = st.get_opt_text(8);
        r.setup_id = st.get_opt_int(9);
        r.site_id = st.get_opt_int(10);
        if (r.site_id) r.timezone = st.get_opt_text(11);
        std::optional<std::string> ended;
        if (auto captured = st.get_opt_text(12)) ended = observing::exposure_end(*captured, st.get_opt_double(13));
        r.ended_at = ended ? ended : r.last_captured_at;
        rows.push_back(std::move(r));
    }
    st.reset();
    // A night is listed only while it holds a science light, which the
    // blocks' rollup counts tell.
    std::set<std::string> science_nights;
    for (const auto& r : rows)
        if (r.lights > 0) science_nights.insert(r.night);
    std::erase_if(rows, [&](const NightSummary& r) { return !science_nights.count(r.night); });

    if (rows.empty()) return rows;

    // Each block's filters, skipping through its science lights in filter
    // order (an index holds them so): one seek per filter, whatever the
    // number of lights. Each block's names come in ascending order.
    std::unordered_map<int64_t, size_t> index;
    for (size_t i = 0; i < rows.size(); ++i) index.emplace(rows[i].session_id, i);
    auto seek = [](std::string_view block, std::string_view after) {
        return cat({"(SELECT min(frame.\"filter\") FROM frame WHERE frame.session_id = ", block, " AND ", IS_LIGHT,
                    " AND frame.\"filter\" > ", after, ")"});
    };
    auto& fs =
        db.prepare(cat({"WITH RECURSIVE block_filter(session_id, name) AS (SELECT session.id, ",
                        seek("session.id", "''"), " FROM session WHERE ", kHasNight,
                        narrowed ? cat({" AND session.session_date IN ", days_member(days->size())}) : std::string(),
                        " UNION ALL SELECT session_id, ", seek("block_filter.session_id", "block_filter.name"),
                        " FROM block_filter WHERE name IS NOT NULL)"
                        " SELECT session_id, name FROM block_filter WHERE name IS NOT NULL"}));
    if (narrowed) bind_days(fs, *days);
    while (fs.step()) {
        auto it = index.find(fs.get_int(0));
        if (it == index.end()) continue;
        auto& filters = rows[it->second].filters;
        if (!filters.empty()) filters += ", ";
        filters += fs.get_text(1);
    }
    fs.reset();
    return rows;
}

std::vector<SessionActivity> session_activity(db::Session& db, const Days& days, std::optional<int64_t> project_id)
{
    std::vector<SessionActivity> out;
    if (days && days->empty()) return out;
    if (days) {
        auto parts = in_parts<SessionActivity>(
            *days, [&](const std::vector<std::string>& part) { return session_activity(db, part, project_id); });
        if (parts) {
            std::stable_sort(parts->begin(), parts->end(),
                             [](const auto& a, const auto& b) { return a.date < b.date; });
            return *parts;
        }
    }
    // Asked about one project, the figures are its own, whatever its statistics flag.
    // The block's sums come from the capture rollup, one row per project and
    // storage location of its frames, not from its frames.
    const std::string counted = project_id ? std::string("1") : std::string(COUNTED_ROLLUP);
    auto counted_sum = [&](std::string_view column) {
        return cat({"coalesce(sum(CASE WHEN ", counted, " THEN capture_rollup.", column, " END), 0)"});
    };
    std::string sql = cat({"SELECT session.session_date, session.id, ", counted_sum("lights"), ", ",
                           counted_sum("light_us"), ", ", counted_sum("auxiliary_lights"),
                           ", session.site_lat, session.site_lon, session.project_id, project.name,"
                           " session.site_id, observing_site.name, observing_site.color,"
                           " session.setup_id, equipment_setup.name, equipment_setup.color"
                           " FROM session JOIN capture_rollup ON capture_rollup.session_key = session.id"
                           " LEFT JOIN project ON project.id = session.project_id"
                           " LEFT JOIN observing_site ON observing_site.id = session.site_id"
                           " LEFT JOIN equipment_setup ON equipment_setup.id = session.setup_id"
                           " WHERE session.session_date IS NOT NULL AND session.session_date <> ''"});
    const size_t project_slot = days ? days->size() + 1 : 1;
    if (days) sql += cat({" AND session.session_date IN ", days_member(days->size())});
    if (project_id) sql += " AND session.project_id = ?" + std::to_string(project_slot);
    sql += cat(
        {" GROUP BY session.id HAVING ", counted_sum("raw_lights"), " > 0 ORDER BY session.session_date, session.id"});
    auto& st = db.prepare(sql);
    if (days) bind_days(st, *days);
    if (project_id) st.bind(int(project_slot), *project_id);

    struct BlockRow {
        std::string date;
        int64_t id;
        int64_t lights;
        double seconds;
        int64_t auxiliary;
        std::optional<double> lat, lon;
        std::optional<int64_t> project_id;
        std::optional<std::string> project_name;
        std::optional<int64_t> site_id;
        std::optional<std::string> site_name, site_color;
        std::optional<int64_t> setup_id;
        std::optional<std::string> setup_name, setup_color;
    };
    std::vector<BlockRow> blocks;
    while (st.step()) {
        blocks.push_back({st.get_text(0), st.get_int(1), st.get_int(2), double(st.get_int(3)) / 1e6, st.get_int(4),
                          st.get_opt_double(5), st.get_opt_double(6), st.get_opt_int(7), st.get_opt_text(8),
                          st.get_opt_int(9), st.get_opt_text(10), st.get_opt_text(11), st.get_opt_int(12),
                          st.get_opt_text(13), st.get_opt_text(14)});
    }
    st.reset();
    if (blocks.empty()) return out;

    const auto sites = db::select<db::ObservingSite>(db, "ORDER BY id");
    std::vector<std::string> folded_names;
    for (const auto& b : blocks) {
        if (out.empty() || out.back().date != b.date) out.push_back(SessionActivity{.date = b.date});
        auto& day = out.back();
        day.session_ids.push_back(b.id);
        day.sessions += 1;
        day.lights += b.lights;
        day.integration_seconds += b.seconds;
        day.auxiliary_lights += b.auxiliary;
        if (b.lights > 0) {
            // Decided before any position matching: a matched site is not an assignment.
            if (!b.project_id || !b.setup_id || !b.site_id) day.unassigned_sessions += 1;
            if (b.project_name && !b.project_name->empty() &&
                std::find(day.target_names.begin(), day.target_names.end(), *b.project_name) == day.target_names.end())
                day.target_names.push_back(*b.project_name);
        }
        if (b.site_id) {
            add_group(day.sites, *b.site_id, b.site_name.value_or(""), b.site_color.value_or(sites::DEFAULT_COLOR));
        } else if (auto matched = sites::match_site(sites, b.lat, b.lon)) {
            add_group(day.sites, matched->id, matched->name, matched->color);
        }
        if (b.setup_id)
            add_group(day.setups, *b.setup_id, b.setup_name.value_or(""),
                      b.setup_color.value_or(equipment::DEFAULT_SETUP_COLOR));
    }
    std::erase_if(out, [](const SessionActivity& day) { return day.lights <= 0; });
    for (auto& day : out) {
        std::vector<std::pair<std::string, std::string>> keyed;
        for (auto& name : day.target_names) keyed.emplace_back(casefold(name), std::move(name));
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        day.target_names.clear();
        for (auto& [key, name] : keyed) day.target_names.push_back(std::move(name));
    }
    return out;
}

std::map<int64_t, SessionDossier> session_dossiers(db::Session& db, const std::vector<int64_t>& session_ids)
{
    std::map<int64_t, SessionDossier> out;
    std::vector<int64_t> ids;
    std::unordered_set<int64_t> seen;
    for (int64_t id : session_ids)
        if (seen.insert(id).second) ids.push_back(id);

    for (size_t start = 0; start < ids.size(); start += DOSSIER_CHUNK) {
        const size_t end = std::min(ids.size(), start + DOSSIER_CHUNK);
        const std::string marks = placeholders(end - start);
        auto bind_chunk = [&](db::Statement& st) {
            for (size_t i = start; i < end; ++i) st.bind(int(i - start + 1), ids[i]);
        };
        std::vector<int64_t> found;
        {
            auto st = db.conn().prepare("SELECT session.id, project.name, session.setup_id, equipment_setup.name,"
                                        " equipment_setup.color, session.site_id, observing_site.name FROM session"
                                        " LEFT JOIN project ON project.id = session.project_id"
                                        " LEFT JOIN equipment_setup ON equipment_setup.id = session.setup_id"
                                        " LEFT JOIN observing_site ON observing_site.id = session.site_id"
                                        " WHERE session.id IN (" +
                                        marks + ")");
            bind_chunk(*st);
            while (st->step()) {
                SessionDossier d;
                d.session_id = st->get_int(0);
                d.project_name = st->get_opt_text(1);
                d.setup_id = st->get_opt_int(2);
                if (d.setup_id) {
                    d.setup_name = st->get_opt_text(3);
                    d.setup_color = st->get_opt_text(4);
                }
                d.site_id = st->get_opt_int(5);
                if (d.site_id) d.site_name = st->get_opt_text(6);
                found.push_back(d.session_id);
                out.emplace(d.session_id, std::move(d));
            }
        }
        if (found.empty()) continue;
        {
            // From the capture rollup: a copy on another storage location adds nothing.
            auto st = db.conn().prepare(
                cat({"SELECT session_key, sum(lights), sum(light_us), sum(usable_us), sum(decided_lights),"
                     " sum(excluded_lights) FROM capture_rollup WHERE session_key IN (",
                     marks, ") GROUP BY session_key"}));
            bind_chunk(*st);
            while (st->step()) {
                auto it = out.find(st->get_int(0));
                if (it == out.end()) continue;
                auto& d = it->second;
                d.lights = st->get_int(1);
                d.integration_seconds = double(st->get_int(2)) / 1e6;
                d.usable_seconds = double(st->get_int(3)) / 1e6;
                d.reviewed_lights = st->get_int(4);
                d.excluded_lights = st->get_int(5);
            }
        }
        {
            // Lights without a filter name (absent or empty) come first, as "-".
            auto st = db.conn().prepare(
                cat({"SELECT frame.session_id, NULLIF(frame.filter, '') AS name FROM frame"
                     " WHERE frame.session_id IN (",
                     marks, ") AND ", IS_LIGHT, " GROUP BY frame.session_id, name ORDER BY frame.session_id, name"}));
            bind_chunk(*st);
            while (st->step()) {
                auto it = out.find(st->get_int(0));
                if (it == out.end()) continue;
                it->second.filters.push_back({st->get_opt_text(1).value_or("-")});
            }
        }
    }
    return out;
}

int64_t single_copy_projects(db::Session& db, int64_t* projects_with_lights)
{
    // A project whose science lights all lie on one location needs no look at
    // its frames: the rollup tells. Only the others are judged light by light.
    int64_t single = 0;
    std::vector<int64_t> candidates;
    {
        auto& st = db.prepare("SELECT project_key, count(DISTINCT location_id) FROM capture_rollup"
                              " WHERE stored_lights > 0 AND project_key <> 0 GROUP BY project_key");
        while (st.step()) {
            if (st.get_int(1) < 2)
                ++single;
            else
                candidates.push_back(st.get_int(0));
        }
        st.reset();
    }
    if (projects_with_lights) *projects_with_lights = single + int64_t(candidates.size());
    if (candidates.empty()) return single;

    std::vector<bool> marked(candidates.size(), false);
    size_t open = candidates.size();
    auto mark = [&](int32_t project) {
        if (!marked[size_t(project)]) {
            marked[size_t(project)] = true;
            --open;
        }
    };
    // A light without a checksum shows no copy. Where checksums are off, or
    // only partly read, a look at a project's first few lights finds one,
    // and the project needs no pass over its lights.
    {
        auto& st = db.prepare(cat({"SELECT count(*) FROM (SELECT frame.file_hash FROM frame INDEXED BY "
                                   "ix_frame_project_rollup WHERE frame.project_id = ? AND ",
                                   IS_LIGHT, " LIMIT 16) WHERE ifnull(file_hash, '') = ''"}));
        for (size_t c = 0; c < candidates.size(); ++c) {
            st.bind(1, candidates[c]);
            if (st.step() && st.get_int(0) > 0) mark(int32_t(c));
            st.reset();
        }
    }
    if (open == 0) return single + int64_t(candidates.size());

    // The checksum index carries each frame's project, location and kind, so
    // the candidates' lights are judged from it alone.
    std::unordered_map<int64_t, int32_t> candidate_of;
    for (size_t c = 0; c < candidates.size(); ++c)
        if (!marked[c]) candidate_of.emplace(candidates[c], int32_t(c));
    auto candidate = [&](db::Statement& st, int column) -> int32_t {
        if (st.is_null(column)) return -1;
        const auto it = candidate_of.find(st.get_int(column));
        return it == candidate_of.end() ? -1 : it->second;
    };

    // The candidates' other lights without a checksum.
    for (const char* none : {"file_hash IS NULL", "file_hash = ''"}) {
        auto& st =
            db.prepare(cat({"SELECT project_id FROM frame INDEXED BY ix_frame_hash WHERE ", none, " AND ", IS_LIGHT}));
        while (open > 0 && st.step())
            if (const int32_t c = candidate(st, 0); c >= 0) mark(c);
        st.reset();
    }
    // Equal checksums come next to each other. A light has a copy where its
    // run holds a light of its project on another location (as the safety
    // page judges: a copy under another project, or none, is not this one's).
    {
        struct Light {
            int64_t location = 0;
            int32_t project = -1;  // the candidate's place
        };
        auto& st = db.prepare(cat({"SELECT file_hash, project_id, storage_location_id FROM frame INDEXED BY "
                                   "ix_frame_hash WHERE file_hash > '' AND ",
                                   IS_LIGHT}));
        std::string previous;
        std::vector<Light> run;
        auto close = [&] {
            for (const Light& a : run) {
                const bool copied = std::any_of(run.begin(), run.end(), [&](const Light& b) {
                    return b.project == a.project && b.location != a.location;
                });
                if (!copied) mark(a.project);
            }
            run.clear();
        };
        while (open > 0 && st.step()) {
            const std::string_view hash = st.get_text_view(0);
            if (hash != previous) {
                close();
                previous.assign(hash);
            }
            if (const int32_t c = candidate(st, 1); c >= 0) run.push_back({st.get_int(2), c});
        }
        if (open > 0) close();
        st.reset();
    }
    return single + int64_t(candidates.size() - open);
}

}  // namespace keldary::stats
