/*
 * Shows what a project has ready for stacking and stores chosen parts of it as named plans.
 * build_preview turns each capture block's retrospect into one group per line and checks the files
 * of the ready frames on disk. The caller picks groups by key; summary counts them, and save
 * freezes them as JSON through selection_record. Later keys_from_record recovers the keys from
 * such a record, and matches_snapshot tells whether it still agrees with a fresh preview. A member
 * added to group_object takes part in that comparison just when signature_of lists it too.
 */
#include "domain/stacking/stacking.h"

#include "base/text.h"
#include "base/timeutil.h"
#include "db/capture_rollup.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/figures/stats.h"
#include "domain/ingest/file_paths.h"
#include "domain/night/assessment.h"
#include "domain/night/assessment_settings.h"
#include "domain/night/retrospect.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

namespace keldary::stacking {

namespace fs = std::filesystem;

namespace {

// Keeps the order of `ids`, and any repeats in it; `excluded` serves purely as a set.
std::vector<int64_t> ids_not_in(const std::vector<int64_t>& ids, const std::vector<int64_t>& excluded)
{
    const std::unordered_set<int64_t> out(excluded.begin(), excluded.end());
    std::vector<int64_t> kept;
    for (int64_t id : ids)
        if (!out.count(id)) kept.push_back(id);
    return kept;
}

Json id_array(const std::vector<int64_t>& ids)
{
    Json a = Json::array();
    for (int64_t id : ids) a.push_back(id);
    return a;
}

// Writes an absent value as an explicit null, so the member is present in the record either way.
template <class T>
Json optional_json(const std::optional<T>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

// The stored form of a group. Rejected and pending frames are not written, as they follow from the
// three lists of captured, assessed and ready frames. The night and the seconds are written, but
// signature_of does not compare them.
Json group_object(const PlanGroup& g)
{
    Json o = Json::object();
    o["session_id"] = g.session_id;
    o["night"] = optional_json(g.night);
    o["filter"] = g.filter_name;
    o["line"] = g.line;
    o["captured_frame_ids"] = id_array(g.captured_frame_ids);
    o["assessed_frame_ids"] = id_array(g.assessed_frame_ids);
    o["frame_ids"] = id_array(g.frame_ids);
    o["manual_frame_ids"] = id_array(g.manual_frame_ids);
    o["seconds"] = g.seconds;
    o["analysis_profile"] = optional_json(g.analysis_profile);
    o["aggregate"] = optional_json(g.aggregate);
    o["min_coverage"] = optional_json(g.min_coverage);
    o["window_mode"] = g.window_mode;
    Json intervals = Json::array();
    for (const auto& [start, end] : g.configured_intervals) intervals.push_back(Json::array({start, end}));
    o["configured_intervals"] = intervals;
    return o;
}

// The compared members of one group object; a missing member is null, a missing list empty.
Json signature_of(const Json& group)
{
    // These three must stay in front, because signature sorts by the first three places. The lists
    // are compared element by element, so the same ids in another order count as a change.
    static const char* const scalars_before[] = {"session_id", "filter", "line"};
    static const char* const lists[] = {"captured_frame_ids", "assessed_frame_ids", "frame_ids", "manual_frame_ids"};
    static const char* const scalars_after[] = {"analysis_profile", "aggregate", "min_coverage", "window_mode"};
    Json sig = Json::array();
    auto value = [&](const char* key) {
        auto it = group.find(key);
        return it == group.end() ? Json(nullptr) : *it;
    };
    for (const char* k : scalars_before) sig.push_back(value(k));
    for (const char* k : lists) {
        Json v = value(k);
        sig.push_back(v.is_null() ? Json::array() : v);
    }
    for (const char* k : scalars_after) sig.push_back(value(k));
    Json intervals = value("configured_intervals");
    sig.push_back(intervals.is_null() ? Json::array() : intervals);
    return sig;
}

// Reduces a record to the signatures of its groups, sorted so that the order in which groups were
// stored does not matter. A record that is no object or has no group array gives an empty list,
// and entries that are no objects are passed over.
std::vector<Json> signature(const Json& record)
{
    std::vector<Json> out;
    if (!record.is_object()) return out;
    auto groups = record.find("groups");
    if (groups == record.end() || !groups->is_array()) return out;
    for (const Json& g : *groups)
        if (g.is_object()) out.push_back(signature_of(g));
    std::stable_sort(out.begin(), out.end(), [](const Json& a, const Json& b) {
        // Each place is tested both ways before moving on, so the filter matters just for equal
        // sessions and the line just for equal filters.
        for (size_t i = 0; i < 3; ++i) {
            if (a[i] < b[i]) return true;
            if (b[i] < a[i]) return false;
        }
        return false;
    });
    return out;
}

// Reads an id from the forms JSON may give it: 7, 7.0, "7" and "+7" all give 7, and true gives 1.
// 7.5, "7a", an empty text and null give nothing.
std::optional<int64_t> integer_of(const Json& v)
{
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u <= uint64_t(INT64_MAX)) return int64_t(u);
        return std::nullopt;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The bound lies just below the largest 64-bit integer, about 9.22e18, because converting
        // a double beyond that range is undefined.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return int64_t(d);
        return std::nullopt;
    }
    if (v.is_string()) {
        const std::string s = trim(v.get<std::string>());
        if (s.empty()) return std::nullopt;
        size_t i = (s[0] == '-' || s[0] == '+') ? 1 : 0;
        if (i == s.size()) return std::nullopt;
        // stoll alone would stop at the first odd character and read "12a" as 12, so each
        // character is checked beforehand.
        for (size_t j = i; j < s.size(); ++j)
            if (s[j] < '0' || s[j] > '9') return std::nullopt;
        try {
            // Digits that pass the check can still be too many for 64 bits; stoll then throws, and
            // the text counts as no integer.
            return std::stoll(s);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    return std::nullopt;
}

// A number or boolean gives its JSON text, so a filter stored as 7 reads "7". Null, objects and
// arrays give nothing, which makes keys_from_record skip the group.
std::optional<std::string> text_of(const Json& v)
{
    if (v.is_string()) return v.get<std::string>();
    if (v.is_null() || v.is_object() || v.is_array()) return std::nullopt;
    return v.dump();
}

// stat follows symbolic links, so a link to a regular file counts. A folder, a missing file or a
// path that cannot be reached gives false.
bool regular_file(const fs::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The values are matched by position, so their order must follow the fields of StoredPlan.
StoredPlan stored_from(const db::StackingPlan& row)
{
    return {row.id, row.project_id, row.name, row.selection, row.created_at, row.updated_at};
}

}  // namespace

// Worked out on each call from the lists. With frames 1 to 4 captured, 1 to 3 assessed and 1 and 2
// ready, frame 3 is rejected and frame 4 is pending.
std::vector<int64_t> PlanGroup::rejected_frame_ids() const { return ids_not_in(assessed_frame_ids, frame_ids); }

std::vector<int64_t> PlanGroup::pending_frame_ids() const { return ids_not_in(captured_frame_ids, assessed_frame_ids); }

KeySet StackingPreview::default_keys() const
{
    KeySet keys;
    for (const auto& g : groups)
        if (g.active) keys.insert(g.key());
    return keys;
}

// The pointers lead into `groups` and hold just as long as the preview lives and its groups are
// not changed. The result follows the preview's order, and keys without a group are passed over
// silently.
std::vector<const PlanGroup*> StackingPreview::selected_groups(const KeySet& keys) const
{
    std::vector<const PlanGroup*> out;
    for (const auto& g : groups)
        if (keys.count(g.key())) out.push_back(&g);
    return out;
}

// Collects ids in sets, because several lines can share the same frames. Two groups over the same
// ten frames of 300 seconds give 2 line groups but 10 frames and 3000 seconds. A frame that is
// ready in one group and rejected in another appears in both counts.
SelectionSummary StackingPreview::summary(const KeySet& keys) const
{
    SelectionSummary s;
    std::unordered_set<int64_t> ready, rejected, pending, manual;
    std::vector<std::optional<std::string>> nights;
    for (const PlanGroup* g : selected_groups(keys)) {
        nights.push_back(g->night);
        ++s.line_groups;
        ready.insert(g->frame_ids.begin(), g->frame_ids.end());
        for (int64_t id : g->rejected_frame_ids()) rejected.insert(id);
        for (int64_t id : g->pending_frame_ids()) pending.insert(id);
        manual.insert(g->manual_frame_ids.begin(), g->manual_frame_ids.end());
    }
    // Nights, not capture blocks: a night's filters are blocks of their own.
    s.nights = stats::count_nights(nights);
    s.frames = int64_t(ready.size());
    for (int64_t id : ready) {
        auto it = frame_seconds.find(id);
        // A ready frame without a recorded exposure entry still counts as a frame but adds no
        // seconds.
        if (it != frame_seconds.end()) s.seconds += it->second;
        if (unavailable_frame_ids.count(id)) ++s.unavailable_frames;
    }
    s.rejected_frames = int64_t(rejected.size());
    s.pending_frames = int64_t(pending.size());
    s.manual_frames = int64_t(manual.size());
    return s;
}

// Gives nullopt for an unknown project, but a preview without groups for a project that has no
// blocks. The groups are built first, block by block; the files are checked afterwards in one pass
// over all ready frames, so a frame shared by several lines is looked up once.
std::optional<StackingPreview> build_preview(db::Session& db, int64_t project_id)
{
    const auto project = db::get<db::Project>(db, project_id);
    if (!project) return std::nullopt;
    StackingPreview preview;
    preview.project_id = project_id;
    preview.project_name = project->name;

    std::vector<int64_t> blocks;
    {
        // IS NOT NULL yields 0 or 1, so blocks without a date come first, then the oldest night.
        auto& st = db.prepare("SELECT id FROM session WHERE project_id = ? "
                              "ORDER BY session_date IS NOT NULL, session_date, id");
        st.bind_all(project_id);
        while (st.step()) blocks.push_back(st.get_int(0));
        st.reset();
    }
    // Loaded once, so that all blocks are judged by the same settings.
    const settings::AssessmentSettings tunables = settings::load(db);
    // A backup scanned back in puts a second frame of each subframe into the
    // same block: the copy is the same capture and is neither stacked a second
    // time nor waits for a verdict of its own.
    const bool copies = db::rollup::has_copies(db);
    for (int64_t block : blocks) {
        const auto review = retrospect::retrospect(db, block, tunables);
        if (!review) continue;
        // Stays empty when the database holds no copies, and `captures` then returns its lists
        // unchanged.
        std::unordered_set<int64_t> copy_ids;
        if (copies) {
            auto& st = db.prepare(std::string("SELECT frame.id FROM frame WHERE frame.session_id = ? AND NOT ") +
                                  db::rollup::kIsCapture);
            st.bind_all(block);
            while (st.step()) copy_ids.insert(st.get_int(0));
            st.reset();
        }
        const auto captures = [&](const std::vector<int64_t>& ids) {
            return copy_ids.empty() ? ids : ids_not_in(ids, {copy_ids.begin(), copy_ids.end()});
        };
        // Points into `review`, which lives until the end of this pass.
        std::unordered_map<int64_t, const retrospect::FrameRetrospect*> listed;
        for (const auto& f : review->frames) listed.emplace(f.frame_id, &f);
        for (const auto& line : review->lines) {
            PlanGroup g;
            g.session_id = block;
            g.night = review->night;
            g.filter_name = line.filter_name;
            g.line = line.line;
            g.active = line.active;
            g.window_mode = line.window_mode;
            g.configured_intervals = line.configured_intervals;
            g.analysis_profile = review->analysis_profile;
            g.aggregate = review->analysis_aggregate;
            g.min_coverage = review->analysis_min_coverage;
            // Takes the frames of the line's filter whether judged or not, since pending_frame_ids
            // is the difference between this list and the assessed one. A frame without a filter
            // is matched under "-".
            for (const auto& f : review->frames)
                if (f.filter_name.value_or("-") == line.filter_name && !copy_ids.count(f.frame_id))
                    g.captured_frame_ids.push_back(f.frame_id);
            g.assessed_frame_ids = captures(line.frame_ids);
            g.frame_ids = captures(line.usable_frame_ids);
            // A decision by hand on a light the model never judged lists no
            // line, yet it decides every line of the light's filter, as it
            // does where it overrides the model: such a light waits for
            // nothing (the dossier counts it as judged too).
            const std::unordered_set<int64_t> judged(g.assessed_frame_ids.begin(), g.assessed_frame_ids.end());
            for (const auto& f : review->frames) {
                if (f.source != assessment::SOURCE_MANUAL || f.filter_name.value_or("-") != line.filter_name ||
                    copy_ids.count(f.frame_id) || judged.count(f.frame_id))
                    continue;
                // The frame counts as assessed whatever the decision was, but as ready just when
                // it was included. One excluded by hand therefore shows up as rejected.
                g.assessed_frame_ids.push_back(f.frame_id);
                if (f.status == assessment::STATUS_INCLUDED) g.frame_ids.push_back(f.frame_id);
            }
            // Runs after the decisions by hand have been added, so their exposures are in the sum.
            // `manual_frame_ids` holds ready frames alone; those excluded by hand are not in it.
            for (int64_t id : g.frame_ids) {
                auto it = listed.find(id);
                if (it == listed.end()) continue;
                if (it->second->source == assessment::SOURCE_MANUAL) g.manual_frame_ids.push_back(id);
                g.seconds += it->second->exposure_seconds;
            }
            preview.groups.push_back(std::move(g));
        }
    }

    // Every candidate's exposure and whether its file is there now.
    std::vector<int64_t> candidates;
    {
        // Keeps each id once, in the order met, however many lines share the frame.
        std::unordered_set<int64_t> seen;
        for (const auto& g : preview.groups)
            for (int64_t id : g.frame_ids)
                if (seen.insert(id).second) candidates.push_back(id);
    }
    std::unordered_set<int64_t> found;
    // Reads in batches to stay within the limit on bound values; each batch builds its own list of
    // placeholders.
    for (size_t at = 0; at < candidates.size(); at += db::kMaxBoundIds) {
        const size_t n = std::min(candidates.size() - at, db::kMaxBoundIds);
        std::string sql = "SELECT frame.id, frame.exposure_seconds, frame.relative_path, "
                          "storage_location.last_known_mount FROM frame "
                          "LEFT JOIN storage_location ON storage_location.id = frame.storage_location_id "
                          "WHERE frame.id IN (";
        for (size_t i = 0; i < n; ++i) sql += i ? ",?" : "?";
        sql += ")";
        auto& st = db.prepare(sql);
        for (size_t i = 0; i < n; ++i) st.bind(int(i + 1), candidates[at + i]);
        while (st.step()) {
            const int64_t id = st.get_int(0);
            found.insert(id);
            // A missing exposure counts as 0 seconds, so the frame still has an entry.
            preview.frame_seconds[id] = st.get_opt_double(1).value_or(0.0);
            const fs::path path = file_ops::absolute_source(st.get_text(2), st.get_opt_text(3));
            // A relative path with no known mount cannot be placed: never
            // resolved against whatever the working folder happens to be.
            if (!path.is_absolute() || !regular_file(path)) preview.unavailable_frame_ids.insert(id);
        }
        st.reset();
    }
    // An id for which the query returned no row has no path to check, so it counts as unavailable
    // too.
    for (int64_t id : candidates)
        if (!found.count(id)) preview.unavailable_frame_ids.insert(id);
    return preview;
}

std::vector<StoredPlan> plans(db::Session& db, int64_t project_id)
{
    std::vector<StoredPlan> out;
    // Sorted by the folded name, so upper and lower case do not separate the list; the id settles
    // equal names.
    for (const auto& row :
         db::select<db::StackingPlan>(db, "WHERE project_id = ? ORDER BY normalized_name, id", project_id))
        out.push_back(stored_from(row));
    return out;
}

// Stores the contents of the chosen groups and not just their keys, which is what lets
// matches_snapshot notice a later change within a group.
Json selection_record(const StackingPreview& preview, const KeySet& keys)
{
    Json record = Json::object();
    record["version"] = 1;
    record["project_id"] = preview.project_id;
    Json groups = Json::array();
    for (const PlanGroup* g : preview.selected_groups(keys)) groups.push_back(group_object(*g));
    record["groups"] = groups;
    return record;
}

// Checks the name and the choice before anything is written: at least one group, and at least one
// ready frame among them. Without a plan_id a new plan is inserted; with one, that plan's name and
// selection are replaced.
StoredPlan save(db::Session& db, int64_t project_id, const std::string& name, const StackingPreview& preview,
                const KeySet& keys, std::optional<int64_t> plan_id)
{
    if (preview.project_id != project_id) throw ValueError("the preview belongs to another project");
    const std::string cleaned = clean_plan_name(name);
    if (cleaned.empty()) throw ValueError("a stacking plan needs a name");
    const auto chosen = preview.selected_groups(keys);
    if (chosen.empty()) throw ValueError("a stacking plan needs at least one line group");
    if (std::none_of(chosen.begin(), chosen.end(), [](const PlanGroup* g) { return !g->frame_ids.empty(); }))
        throw ValueError("a stacking plan needs at least one stacking-ready frame");
    const std::string key = casefold(cleaned);
    // With no plan_id the bound value is NULL, and "id IS NOT NULL" holds for all stored plans,
    // where "!=" would match none. With one, the plan itself is left out, so it can be saved again
    // under its own name.
    const auto clash = db.scalar_int("SELECT id FROM stacking_plan WHERE project_id = ? AND normalized_name = ? "
                                     "AND id IS NOT ?",
                                     project_id, key, plan_id);
    if (clash) throw DuplicatePlanName(key);

    const std::string now = now_iso();
    db::StackingPlan row;
    try {
        if (!plan_id) {
            row.project_id = project_id;
            row.name = cleaned;
            row.normalized_name = key;
            row.selection = selection_record(preview, keys);
            row.created_at = now;
            row.updated_at = now;
            db::insert(db, row);
        } else {
            auto existing = db::get<db::StackingPlan>(db, *plan_id);
            // A plan of another project is reported as unknown, just like one that does not exist.
            if (!existing || existing->project_id != project_id)
                throw UnknownPlan("unknown stacking plan " + std::to_string(*plan_id));
            // Starting from the stored row keeps its id, project and creation time.
            row = *existing;
            row.name = cleaned;
            row.normalized_name = key;
            row.selection = selection_record(preview, keys);
            row.updated_at = now;
            db::update(db, row);
        }
        // The flush belongs inside the try block, so a constraint that fails while writing is
        // caught here. The name can be taken between the check above and this write.
        db.flush();
    } catch (const IntegrityError&) {
        throw DuplicatePlanName(key);
    }
    return stored_from(row);
}

// The project is part of the condition, so an id from another project deletes nothing; neither
// that nor a missing plan is an error.
void delete_plan(db::Session& db, int64_t project_id, int64_t plan_id)
{
    db.execute("DELETE FROM stacking_plan WHERE id = ? AND project_id = ?", plan_id, project_id);
    db.flush();
}

// A group without a readable session, filter or line is skipped, and the others still count. The
// keys may name groups that a newer preview no longer has; selected_groups ignores those.
KeySet keys_from_record(const Json& record)
{
    KeySet keys;
    if (!record.is_object()) return keys;
    auto groups = record.find("groups");
    if (groups == record.end() || !groups->is_array()) return keys;
    for (const Json& g : *groups) {
        if (!g.is_object()) continue;
        auto s = g.find("session_id"), f = g.find("filter"), l = g.find("line");
        if (s == g.end() || f == g.end() || l == g.end()) continue;
        const auto session = integer_of(*s);
        const auto filter = text_of(*f), line = text_of(*l);
        if (!session || !filter || !line) continue;
        keys.insert({*session, *filter, *line});
    }
    return keys;
}

// Puts the current selection into the same record form first, so both sides are reduced alike. A
// new frame captured in a chosen group lengthens its captured list and gives false, and so does
// choosing fewer groups; a changed night or sum of seconds alone does not.
bool matches_snapshot(const Json& record, const StackingPreview& preview, const KeySet& keys)
{
    return signature(record) == signature(selection_record(preview, keys));
}

// The name as shown, with its case kept: "M 31   RGB" becomes "M 31 RGB".
std::string clean_plan_name(const std::string& name) { return collapse_white_space(name); }

// The form in which names are compared: "M 31   RGB" becomes "m 31 rgb". save reaches the same key
// by folding the cleaned name, so the two must stay in step.
std::string normalize_plan_name(const std::string& name) { return casefold(collapse_white_space(name)); }

}  // namespace keldary::stacking
