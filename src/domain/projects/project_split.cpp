/*
 * Separates capture blocks from a project, either by taking back a recorded merge or by moving a
 * chosen set of blocks into a new project. Planning gathers counts, blockers and notes without
 * writing; the writing functions compute the same plan again and throw SplitRefused before their
 * first write when it is not possible. An undo narrows the merge record to what the project still
 * holds, finds or rewrites the source project, moves the material and deletes the record at the
 * end. Material moves by changing its project_id, and frame moves are handed to a RollupMoveFold
 * before the UPDATE statements and finished after them.
 */
#include "domain/projects/project_split.h"

#include "base/text.h"
#include "db/models.h"
#include "db/rollup_move_fold.h"
#include "domain/figures/stats.h"
#include "domain/sky/field_preferences.h"
#include "domain/sky/targets.h"
#include "domain/stacking/stacking.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace keldary::project_split {

using namespace project_merge::detail;

namespace {

// Joins the blocker keys with a comma and a space, so "a" and "b" become "a, b". An empty list
// still gives the word "refused", so the exception text is never blank.
std::string split_refusal_message(const std::vector<std::string>& keys)
{
    if (keys.empty()) return "refused";
    std::string out;
    for (const auto& k : keys) out += (out.empty() ? "" : ", ") + k;
    return out;
}

// One project_merge row with its record already parsed. The source name is a column of its own
// beside the document; restore_target compares it with the project now standing under the recorded
// id.
struct StoredMerge {
    int64_t id = 0;
    int64_t target_id = 0;
    std::string source_name;
    project_merge::MergeRecordDocument doc;
};

// Gives nullopt when the id has no row. It does not check which project the record belongs to;
// plan_undo compares target_id for that. prepare hands out a reference, so the row is copied out
// before the statement is reset.
std::optional<StoredMerge> stored_merge(db::Session& db, int64_t record_id)
{
    auto& st = db.prepare("SELECT id, target_id, source_name, record FROM project_merge WHERE id = ?");
    st.bind_all(record_id);
    std::optional<StoredMerge> out;
    if (st.step())
        out = StoredMerge{st.get_int(0), st.get_int(1), st.get_text(2),
                          project_merge::read_record_document(st.get_opt_text(3))};
    st.reset();
    return out;
}

// A dropped goal is written again only when it is a goal at all: a known
// kind, a label and a positive, finite target.
struct DroppedGoal {
    std::string kind, label, normalized_label;
    double target_seconds = 0.0;
    std::optional<int64_t> target_frames;
    std::optional<int64_t> id;  // the id it had, where recorded
};

// Reads each field only when it has the expected JSON type, so a malformed entry leaves defaults
// instead of throwing. A target_seconds stored as the text "3600" stays 0.0 and the goal is
// rejected, while the number 3600 with kind "filter" and a label passes.
std::optional<DroppedGoal> usable_dropped_goal(const Json& g)
{
    auto text = [&](const char* key) {
        return g.contains(key) && g[key].is_string() ? g[key].get<std::string>() : std::string();
    };
    DroppedGoal d{text("kind"), text("label"), text("normalized_label"), 0.0, std::nullopt};
    if (g.contains("target_seconds") && g["target_seconds"].is_number())
        d.target_seconds = g["target_seconds"].get<double>();
    if (g.contains("target_frames") && g["target_frames"].is_number_integer())
        d.target_frames = g["target_frames"].get<int64_t>();
    // An id of zero or below counts as not recorded, so the goal is later written without asking
    // for an old id.
    if (g.contains("id") && g["id"].is_number_integer() && g["id"].get<int64_t>() > 0) d.id = g["id"].get<int64_t>();
    if ((d.kind != "signal" && d.kind != "filter") || is_blank(d.label) || !std::isfinite(d.target_seconds) ||
        d.target_seconds <= 0.0)
        return std::nullopt;
    return d;
}

// What of a record is still in the project.
struct StillHere {
    std::vector<int64_t> sessions;
    std::vector<int64_t> frames;                    // in the returning blocks, or recorded loose frames
    std::vector<int64_t> block_frames;              // in the returning blocks, going back with them
    std::vector<int64_t> unfiled;                   // in the returning blocks, going back to no project
    // Filled together with block_frames and unfiled, so a lookup of any id from those two lists
    // succeeds. Loose frames get no entry of their own here, because they may lie in no block at
    // all.
    std::unordered_map<int64_t, int64_t> block_of;  // the block of each of those
    std::vector<int64_t> loose;                     // recorded loose frames still here
    std::vector<int64_t> artifacts;
    std::vector<std::string> aliases;
    std::vector<int64_t> plans;
    std::vector<int64_t> goals;
    std::vector<DroppedGoal> dropped;
};

// The table name is pasted into the SQL text, so it must be a literal from the code and never
// input. The project id is passed after the callback but binds to the placeholder that stands
// before the id list.
std::vector<int64_t> ids_still_in(db::Session& db, const char* table, int64_t project_id,
                                  const std::vector<int64_t>& ids)
{
    std::vector<int64_t> out;
    std::unordered_set<int64_t> seen;
    each_id_chunk(
        db, std::string("SELECT id FROM ") + table + " WHERE project_id = ? AND id IN ({ids})", ids,
        [&](db::Statement& r) {
            if (seen.insert(r.get_int(0)).second) out.push_back(r.get_int(0));
        },
        project_id);
    // Keep the recorded order.
    std::vector<int64_t> ordered;
    // Chunked queries return rows in no useful order, so a second pass over the recorded ids
    // restores it and drops repeats. Recorded 7, 3, 7, 9 with 9 gone gives 7, 3.
    std::unordered_set<int64_t> done;
    for (int64_t id : ids)
        if (seen.count(id) && done.insert(id).second) ordered.push_back(id);
    return ordered;
}

StillHere still_here(db::Session& db, int64_t project_id, const project_merge::MergeRecordDocument& doc)
{
    StillHere h;
    // The blocks come first because the frame query below runs only over blocks that are still
    // here; frames of a block that has since left the project are not considered.
    h.sessions = ids_still_in(db, "session", project_id, doc.session_ids);
    // A set, because a recorded loose frame can also lie in a returning block. Block frames 10 and
    // 11 with loose frames 11 and 12 give three frames, not four.
    std::set<int64_t> frames;
    // Frames the target held before the merge stay; those that had no
    // project get none again.
    const std::unordered_set<int64_t> targets_own(doc.target_frame_ids.begin(), doc.target_frame_ids.end());
    const std::unordered_set<int64_t> unfiled(doc.unfiled_frame_ids.begin(), doc.unfiled_frame_ids.end());
    each_id_chunk(
        db, "SELECT id, session_id FROM frame WHERE project_id = ? AND session_id IN ({ids}) ORDER BY id", h.sessions,
        [&](db::Statement& r) {
            const int64_t id = r.get_int(0);
            if (targets_own.count(id)) return;
            frames.insert(id);
            h.block_of.emplace(id, r.get_int(1));
            (unfiled.count(id) ? h.unfiled : h.block_frames).push_back(id);
        },
        project_id);
    h.loose = ids_still_in(db, "frame", project_id, doc.frame_ids);
    frames.insert(h.loose.begin(), h.loose.end());
    h.frames.assign(frames.begin(), frames.end());
    h.artifacts = ids_still_in(db, "pipeline_artifact", project_id, doc.artifact_ids);
    std::set<std::string> aliases;
    // An alias has no id, so it is looked up by its raw text. One that was deleted gives an empty
    // result and one now pointing elsewhere gives another id; neither equals project_id, so both
    // are left out.
    for (const auto& a : doc.aliases)
        if (db.scalar_int("SELECT project_id FROM object_alias WHERE raw_object = ?", a) == project_id)
            aliases.insert(a);
    h.aliases.assign(aliases.begin(), aliases.end());
    h.plans = ids_still_in(db, "stacking_plan", project_id, doc.plan_ids);
    h.goals = ids_still_in(db, "capture_goal", project_id, doc.goal_ids);
    // Dropped goals have no row to look up: the merge removed them and only the record describes
    // them. Whether one comes back therefore depends on its content alone, and unusable entries
    // are skipped silently.
    for (const auto& g : doc.dropped_goals)
        if (auto d = usable_dropped_goal(g)) h.dropped.push_back(*d);
    return h;
}

// Recorded lists may repeat an id while ids_still_in returns each once. Comparing against the
// plain size would report material as gone when only a repeat is missing: 5, 5, 8 counts as 2.
size_t distinct_count(const std::vector<int64_t>& ids) { return std::set<int64_t>(ids.begin(), ids.end()).size(); }

// The project a record gives back to: its source row, when that still stands
// under the recorded name. The id alone proves nothing, since a deleted row's
// id can be given to a project created later.
std::optional<db::Project> restore_target(db::Session& db, const StoredMerge& m)
{
    if (!m.doc.source_id) return std::nullopt;
    auto p = db::get<db::Project>(db, *m.doc.source_id);
    // A source renamed since the merge fails this test as well and is treated like a deleted one,
    // so the undo writes a new project under the recorded name and leaves the renamed one alone.
    if (p && p->name == m.source_name) return p;
    return std::nullopt;
}

// Both plans ask this before a project is to be written and turn a hit into BLOCK_NAME_TAKEN.
// has_value only tells whether a row was found.
bool name_carried(db::Session& db, const std::string& name)
{
    return db.scalar_int("SELECT 1 FROM project WHERE name = ? LIMIT 1", name).has_value();
}

// Keeps the order of `all` and ignores ids that are not in it, so foreign and repeated ids vanish
// here. Blocks 4, 5, 6 narrowed to 6, 9, 4, 4 give 4, 6.
std::vector<SessionMove> narrowed(const std::vector<SessionMove>& all, const std::vector<int64_t>& ids)
{
    const std::unordered_set<int64_t> keep(ids.begin(), ids.end());
    std::vector<SessionMove> out;
    for (const auto& m : all)
        if (keep.count(m.session_id)) out.push_back(m);
    return out;
}

// The three state readers treat a missing key, a JSON null and a wrong type alike, as nullopt, so
// one bad field of an old record leaves that column unset and does not stop the restore.
std::optional<std::string> state_text(const Json& s, const char* key)
{
    if (s.contains(key) && s[key].is_string()) return s[key].get<std::string>();
    return std::nullopt;
}

// Takes whole and fractional numbers but refuses non-finite ones, so no NaN or infinity reaches
// the coordinate and framing columns.
std::optional<double> state_number(const Json& s, const char* key)
{
    if (s.contains(key) && s[key].is_number() && std::isfinite(s[key].get<double>())) return s[key].get<double>();
    return std::nullopt;
}

// Accepts only numbers stored as integers: 3 is read, while 3.0 is a floating value in JSON and
// gives nullopt.
std::optional<int64_t> state_int(const Json& s, const char* key)
{
    if (s.contains(key) && s[key].is_number_integer()) return s[key].get<int64_t>();
    return std::nullopt;
}

// The merged-away project written again from its recorded state, under its
// old id while no project has taken that.
db::Project restored_project(db::Session& db, const StoredMerge& m)
{
    const Json& s = m.doc.source;
    db::Project p;
    // The id can be taken by another project, or by the source itself under a new name. It is then
    // left for the insert to assign, and follow_new_source_id has to run afterwards.
    if (m.doc.source_id && *m.doc.source_id > 0 && !db::get<db::Project>(db, *m.doc.source_id)) p.id = *m.doc.source_id;
    p.name = m.source_name;
    const auto status = state_text(s, "status");
    // An absent and an empty status both become "active", so the restored project never has a
    // blank status.
    p.status = status && !status->empty() ? *status : "active";
    p.catalog_id = state_text(s, "catalog_id");
    p.common_name = state_text(s, "common_name");
    p.object_type = state_text(s, "object_type");
    p.ra = state_number(s, "ra");
    p.dec = state_number(s, "dec");
    p.rating = state_int(s, "rating");
    p.notes = state_text(s, "notes");
    p.framing_focal_length_mm = state_number(s, "framing_focal_length_mm");
    p.framing_rotation_deg = state_number(s, "framing_rotation_deg");
    // Records from before these were kept bring the project back visible and counted.
    if (s.contains("hidden") && s["hidden"].is_boolean()) p.hidden = s["hidden"].get<bool>();
    if (s.contains("in_statistics") && s["in_statistics"].is_boolean())
        p.in_statistics = s["in_statistics"].get<bool>();
    // Back into its mosaic only while that holder stands and is no panel itself.
    if (auto mosaic_id = state_int(s, "mosaic_id"))
        if (auto holder = db::get<db::Project>(db, *mosaic_id); holder && !holder->mosaic_id) p.mosaic_id = *mosaic_id;
    // The caller takes the id from the returned object, whether it is the old one or newly
    // assigned, and moves all material to it.
    db::insert(db, p);
    return p;
}

// Older records of the same source (a partial merge before the whole one)
// name it by its old id; a source written again under a new id would not be
// found by them, so they learn the new one.
void follow_new_source_id(db::Session& db, const StoredMerge& m, int64_t new_id)
{
    if (!m.doc.source_id || *m.doc.source_id == new_id) return;
    // Changes are collected first and written after the reset, so the table is not updated while a
    // SELECT is still stepping through it.
    std::vector<std::pair<int64_t, Json>> changed;
    auto& st = db.prepare("SELECT id, record FROM project_merge WHERE id != ? AND source_name = ?");
    st.bind_all(m.id, m.source_name);
    while (st.step()) {
        auto doc = st.is_null(1) ? std::nullopt : json_try_loads(st.get_text(1));
        // The name alone is not enough, since two sources can have carried it at different times.
        // If source 12 comes back as 31, a record of that name with source_id 12 is changed to 31,
        // and one with source_id 15 stays as it is.
        if (!doc || !doc->is_object() || !doc->contains("source_id") || !(*doc)["source_id"].is_number_integer() ||
            (*doc)["source_id"].get<int64_t>() != *m.doc.source_id)
            continue;
        (*doc)["source_id"] = new_id;
        changed.emplace_back(st.get_int(0), std::move(*doc));
    }
    st.reset();
    for (const auto& [id, doc] : changed)
        db.execute("UPDATE project_merge SET record = ? WHERE id = ?", json_dumps(doc), id);
}

// Records older than `record_id` that name a goal by an id it no longer has.
void follow_new_goal_id(db::Session& db, int64_t record_id, int64_t old_id, int64_t new_id)
{
    std::vector<std::pair<int64_t, Json>> changed;
    // Only records before the one being undone are searched. As above, the rows are gathered
    // completely before the first update.
    auto& st = db.prepare("SELECT id, record FROM project_merge WHERE id < ? ORDER BY id");
    st.bind_all(record_id);
    while (st.step()) {
        auto doc = st.is_null(1) ? std::nullopt : json_try_loads(st.get_text(1));
        if (!doc || !doc->is_object() || !doc->contains("goal_ids") || !(*doc)["goal_ids"].is_array()) continue;
        bool hit = false;
        // Entries are replaced in place, which keeps the order and the other ids: 4, 9, 4 with 9
        // becoming 20 reads 4, 20, 4. Records without a hit are not rewritten.
        for (auto& e : (*doc)["goal_ids"])
            if (e.is_number_integer() && e.get<int64_t>() == old_id) {
                e = new_id;
                hit = true;
            }
        if (hit) changed.emplace_back(st.get_int(0), std::move(*doc));
    }
    st.reset();
    for (const auto& [id, doc] : changed)
        db.execute("UPDATE project_merge SET record = ? WHERE id = ?", json_dumps(doc), id);
}

// The removed source's hidden overlays, put back in their old place among the
// stored ones; names the project hides meanwhile are kept.
void restore_hidden_objects(db::Session& db, int64_t project_id, const Json& names, std::optional<int64_t> at)
{
    // The setting is one JSON object for all projects, keyed by the project id as text, with an
    // array of hidden names for each. A missing or malformed setting is treated as empty.
    const std::string key = std::to_string(project_id);
    auto stored = db::get_setting(db, field_preferences::SETTINGS_KEY);
    const Json state = stored && stored->is_object() ? *stored : Json::object();
    // The recorded names lead and those hidden meanwhile follow, without repeats. Recorded A, B
    // and stored B, C become A, B, C.
    Json list = names;
    if (auto it = state.find(key); it != state.end() && it->is_array())
        for (const auto& n : *it)
            if (std::find(list.begin(), list.end(), n) == list.end()) list.push_back(n);
    if (list.empty()) return;
    Json out = Json::object();
    int64_t i = 0;
    // The object is rebuilt because the entry has to go in at a position. Only other projects are
    // counted: with keys 3, 8, 11 and place 1 the list is written after 3 and before 8. Without a
    // recorded position the place is the size, which the loop never reaches.
    const int64_t place = at.value_or(int64_t(state.size()));
    for (auto it = state.begin(); it != state.end(); ++it) {
        if (it.key() == key) continue;
        if (i++ == place) out[key] = list;
        out[it.key()] = it.value();
    }
    // Covers a place past the last other project and an empty setting: the list then goes in at
    // the end.
    if (!out.contains(key)) out[key] = list;
    db::put_setting(db, field_preferences::SETTINGS_KEY, out);
}

void restore_mosaic_reference(db::Session& db, int64_t record_id, int64_t mosaic_id)
{
    auto text = db.scalar_text("SELECT record FROM project_merge WHERE id = ?", record_id);
    auto doc = text ? json_try_loads(*text) : std::nullopt;
    if (!doc || !doc->is_object() || !doc->contains("source") || !(*doc)["source"].is_object()) return;
    Json& source = (*doc)["source"];
    // A reference that is already set wins. Only an absent or null one is filled, so a record
    // naming a different mosaic is not redirected.
    if (source.contains("mosaic_id") && !source["mosaic_id"].is_null()) return;
    source["mosaic_id"] = mosaic_id;
    db.execute("UPDATE project_merge SET record = ? WHERE id = ?", json_dumps(*doc), record_id);
}

// Whether a merge recorded after this one moved any of the same material,
// removed the project this one gives back to, or removed the mosaic the
// project this one writes again was a panel of. Taking the earlier one back
// first would move material the later one still accounts for (or nothing at
// all), or bring the panel back outside a mosaic that only the later one's
// take-back writes again, so the later merge has to be taken back first.
bool later_merge_touches(db::Session& db, const StoredMerge& m)
{
    // Asks the same question as undo does, so both agree on whether the source is reused or
    // written again. The mosaic test below matters only in the second case, since a reused source
    // keeps its own mosaic_id.
    const bool writes_source_again = !restore_target(db, m);
    std::unordered_set<int64_t> sessions(m.doc.session_ids.begin(), m.doc.session_ids.end());
    std::unordered_set<int64_t> frames(m.doc.frame_ids.begin(), m.doc.frame_ids.end());
    frames.insert(m.doc.unfiled_frame_ids.begin(), m.doc.unfiled_frame_ids.end());
    std::unordered_set<int64_t> artifacts(m.doc.artifact_ids.begin(), m.doc.artifact_ids.end());
    std::unordered_set<int64_t> plans(m.doc.plan_ids.begin(), m.doc.plan_ids.end());
    std::unordered_set<int64_t> goals(m.doc.goal_ids.begin(), m.doc.goal_ids.end());
    // Dropped goals count as material too. The undo may write one under its old id, and a later
    // record can name that id among its moved or its dropped goals.
    for (int64_t id : m.doc.dropped_goal_ids()) goals.insert(id);
    const std::unordered_set<std::string> aliases(m.doc.aliases.begin(), m.doc.aliases.end());
    auto any_in = [](const std::unordered_set<int64_t>& set, const std::vector<int64_t>& ids) {
        return std::any_of(ids.begin(), ids.end(), [&](int64_t id) { return set.count(id) > 0; });
    };

    // Loose frames can lie in a block the other merge moved, and then went
    // along with it.
    auto blocks_of = [&](const std::vector<int64_t>& frame_ids) {
        std::unordered_set<int64_t> blocks;
        each_id_chunk(db, "SELECT session_id FROM frame WHERE session_id IS NOT NULL AND id IN ({ids})", frame_ids,
                      [&](db::Statement& r) { blocks.insert(r.get_int(0)); });
        return blocks;
    };
    const auto own_loose_blocks = blocks_of(m.doc.frame_ids);

    // The later records are read completely before they are compared, because blocks_of runs
    // further queries for each of them. A null source_removed is read as removed, the more
    // cautious answer for the test that follows.
    std::vector<std::pair<bool, project_merge::MergeRecordDocument>> later;
    auto& st = db.prepare("SELECT source_removed, record FROM project_merge WHERE id > ? ORDER BY id");
    st.bind_all(m.id);
    while (st.step())
        later.emplace_back(st.get_opt_bool(0).value_or(true), project_merge::read_record_document(st.get_opt_text(1)));
    st.reset();
    for (const auto& [removed, d] : later) {
        // The later merge removed the source this one gives back to.
        if (removed && m.doc.source_id && d.source_id == m.doc.source_id) return true;
        if (writes_source_again &&
            std::find(d.mosaic_of_records.begin(), d.mosaic_of_records.end(), m.id) != d.mosaic_of_records.end())
            return true;
        if (any_in(sessions, d.session_ids) || any_in(frames, d.frame_ids) || any_in(frames, d.unfiled_frame_ids) ||
            any_in(artifacts, d.artifact_ids) || any_in(plans, d.plan_ids) || any_in(goals, d.goal_ids) ||
            any_in(goals, d.dropped_goal_ids()))
            return true;
        if (std::any_of(d.aliases.begin(), d.aliases.end(), [&](const std::string& a) { return aliases.count(a); }))
            return true;
        // Overlap is tested both ways. If this merge moved loose frame 40, now in block 7, a later
        // merge that moved block 7 took the frame along; the loop below catches a later loose
        // frame lying in one of this record's blocks.
        if (any_in(own_loose_blocks, d.session_ids)) return true;
        for (int64_t blk : blocks_of(d.frame_ids))
            if (sessions.count(blk)) return true;
    }
    return false;
}

// Collects each name freshly normalised as well as its stored key, since the two need not agree. A
// returning plan has to avoid both to stay distinct in the destination.
std::set<std::string> plan_name_keys(db::Session& db, int64_t project_id)
{
    std::set<std::string> keys;
    auto& st = db.prepare("SELECT name, normalized_name FROM stacking_plan WHERE project_id = ?");
    st.bind_all(project_id);
    while (st.step()) {
        keys.insert(stacking::normalize_plan_name(st.get_text(0)));
        keys.insert(st.get_text(1));
    }
    st.reset();
    return keys;
}

// Kind and normalised label together identify a goal within a project, so the same label may stand
// once as "signal" and once as "filter".
std::set<std::pair<std::string, std::string>> goal_keys(db::Session& db, int64_t project_id)
{
    std::set<std::pair<std::string, std::string>> keys;
    auto& st = db.prepare("SELECT kind, normalized_label FROM capture_goal WHERE project_id = ?");
    st.bind_all(project_id);
    while (st.step()) keys.emplace(st.get_text(0), st.get_text(1));
    st.reset();
    return keys;
}

}  // namespace

SplitRefused::SplitRefused(std::vector<std::string> blockers)
    : RefusalError("SplitRefused", split_refusal_message(blockers), blockers)
{}

double SplitPlan::seconds() const
{
    double total = 0.0;
    for (const auto& s : sessions) total += s.seconds;
    return total;
}

int64_t SplitPlan::lights() const
{
    int64_t total = 0;
    for (const auto& s : sessions) total += s.lights;
    return total;
}

namespace {

// The observing nights of the blocks of `all` that are not leaving.
int64_t nights_staying(const std::vector<SessionMove>& all, const std::vector<SessionMove>& leaving)
{
    // A night with blocks on both sides counts as staying and also in SplitPlan::nights. The two
    // figures can therefore add up to more than the project's nights and must not be subtracted
    // from each other.
    std::unordered_set<int64_t> gone;
    for (const auto& m : leaving) gone.insert(m.session_id);
    std::vector<std::optional<std::string>> nights;
    for (const auto& m : all)
        if (!gone.count(m.session_id)) nights.push_back(m.night);
    return stats::count_nights(nights);
}

}  // namespace

// Counts nights and not blocks: three blocks, two of them from the same night, give 2.
int64_t SplitPlan::nights() const
{
    std::vector<std::optional<std::string>> nights;
    for (const auto& m : sessions) nights.push_back(m.night);
    return stats::count_nights(nights);
}

// Lists the merges into this project, newest first, with the higher id first when the times are
// equal. docs runs parallel to out by index and is evaluated after the statement is reset, because
// every entry needs queries of its own.
std::vector<MergeRecord> recorded(db::Session& db, int64_t project_id)
{
    std::vector<MergeRecord> out;
    std::vector<project_merge::MergeRecordDocument> docs;
    auto& st = db.prepare("SELECT id, source_name, merged_at, whole_project, source_removed, record FROM project_merge"
                          " WHERE target_id = ? ORDER BY merged_at DESC, id DESC");
    st.bind_all(project_id);
    while (st.step()) {
        MergeRecord r;
        r.record_id = st.get_int(0);
        r.source_name = st.get_opt_text(1).value_or("");
        r.merged_at = st.get_opt_text(2).value_or("");
        r.whole_project = st.get_opt_bool(3).value_or(true);
        r.source_removed = st.get_opt_bool(4).value_or(true);
        docs.push_back(project_merge::read_record_document(st.get_opt_text(5)));
        out.push_back(std::move(r));
    }
    st.reset();
    for (size_t i = 0; i < out.size(); ++i) {
        const auto& ids = docs[i].session_ids;
        out[i].recorded_sessions = int64_t(distinct_count(ids));
        out[i].sessions = int64_t(ids_still_in(db, "session", project_id, ids).size());
        // A night is counted once however many of its blocks were recorded;
        // a recorded block the catalogue no longer holds has no night to
        // read, and counts as one of its own.
        std::vector<std::optional<std::string>> here, anywhere;
        // IS gives 0 for a block without a project, where = would give NULL. NULLIF makes an empty
        // date the same as no date.
        each_id_chunk(
            db, "SELECT NULLIF(session_date, ''), project_id IS ? FROM session WHERE id IN ({ids})", ids,
            [&](db::Statement& r) {
                anywhere.push_back(r.get_opt_text(0));
                if (r.get_int(1)) here.push_back(r.get_opt_text(0));
            },
            project_id);
        out[i].nights = stats::count_nights(here);
        // Recorded blocks whose row no longer exists. With 5 recorded and 3 found on 2 nights, 2
        // are gone and recorded_nights becomes 4.
        const int64_t gone = std::max<int64_t>(0, out[i].recorded_sessions - int64_t(anywhere.size()));
        out[i].recorded_nights = std::max(out[i].nights, stats::count_nights(anywhere) + gone);
    }
    return out;
}

// An unknown project or record ends the plan at once, since nothing further can be read. Later
// blockers are collected side by side, so the caller learns every reason in one go.
SplitPlan plan_undo(db::Session& db, int64_t project_id, std::optional<int64_t> record_id)
{
    SplitPlan p;
    p.mode = MODE_UNDO;
    p.project_id = project_id;
    p.record_id = record_id;
    const auto project = db::get<db::Project>(db, project_id);
    if (!project) {
        p.blockers.push_back(BLOCK_UNKNOWN_PROJECT);
        return p;
    }
    p.project_name = project->name;
    const auto m = record_id ? stored_merge(db, *record_id) : std::nullopt;
    // A record that belongs to another project is answered like one that does not exist, so it
    // cannot be taken back through the wrong project.
    if (!m || m->target_id != project_id) {
        p.blockers.push_back(BLOCK_UNKNOWN_RECORD);
        return p;
    }
    p.name = m->source_name;

    const StillHere h = still_here(db, project_id, m->doc);
    const auto all = project_merge::sessions_of(db, project_id);
    p.sessions = narrowed(all, h.sessions);
    p.frames = int64_t(h.frames.size());
    p.artifacts = int64_t(h.artifacts.size());
    p.aliases_moved = h.aliases;
    p.plans = int64_t(h.plans.size());
    p.goals = int64_t(h.dropped.size() + h.goals.size());
    const auto target = restore_target(db, *m);
    p.creates_project = !target;

    // A record whose source is this very project would move nothing and be
    // used up (material merged back and forth); it has nothing to give back.
    const bool back_home = target && target->id == project_id;
    if (back_home ||
        (h.sessions.empty() && h.frames.empty() && h.artifacts.empty() && h.aliases.empty() && h.plans.empty() &&
         h.goals.empty() && h.dropped.empty()))
        p.blockers.push_back(BLOCK_NOTHING_RECORDED);
    if (later_merge_touches(db, *m)) p.blockers.push_back(BLOCK_LATER_MERGE);
    if (!target) {
        // A record without a name cannot write its project again.
        if (is_blank(m->source_name))
            p.blockers.push_back(BLOCK_EMPTY_NAME);
        else if (name_carried(db, m->source_name))
            p.blockers.push_back(BLOCK_NAME_TAKEN);
    }
    p.remaining_sessions = std::max<int64_t>(0, int64_t(all.size()) - int64_t(p.sessions.size()));
    p.remaining_nights = nights_staying(all, p.sessions);

    p.notes.push_back(target ? NOTE_PROJECT_REUSED : NOTE_PROJECT_RESTORED);
    std::set<std::string> recorded_aliases(m->doc.aliases.begin(), m->doc.aliases.end());
    // Compares what was found with what was recorded, kind by kind: six recorded blocks with one
    // deleted give 5 < 6 and the note. Dropped goals are left out, as they have no row that could
    // be gone.
    const bool gone = h.sessions.size() < distinct_count(m->doc.session_ids) ||
        h.loose.size() < distinct_count(m->doc.frame_ids) || h.artifacts.size() < distinct_count(m->doc.artifact_ids) ||
        h.aliases.size() < recorded_aliases.size() || h.plans.size() < distinct_count(m->doc.plan_ids) ||
        h.goals.size() < distinct_count(m->doc.goal_ids);
    if (gone) p.notes.push_back(NOTE_PARTLY_GONE);
    if (!h.aliases.empty()) p.notes.push_back(NOTE_ALIASES_FOLLOW);
    return p;
}

SplitPlan plan_split(db::Session& db, int64_t project_id, const std::vector<int64_t>& session_ids,
                     const std::string& typed_name)
{
    SplitPlan p;
    p.mode = MODE_SPLIT;
    p.project_id = project_id;
    p.name = targets::normalise_target_name(typed_name);
    p.creates_project = true;
    const auto project = db::get<db::Project>(db, project_id);
    if (!project) {
        p.blockers.push_back(BLOCK_UNKNOWN_PROJECT);
        return p;
    }
    p.project_name = project->name;
    const auto all = project_merge::sessions_of(db, project_id);
    p.sessions = narrowed(all, session_ids);
    // Taken from the narrowed blocks and not from session_ids, so every query below and the
    // comparison with all.size() work on distinct blocks of this project.
    std::vector<int64_t> chosen;
    for (const auto& m : p.sessions) chosen.push_back(m.session_id);

    // The empty choice is tested first, so a project without any blocks reports that nothing is
    // selected, although 0 also equals all.size().
    if (chosen.empty())
        p.blockers.push_back(BLOCK_NOTHING_SELECTED);
    else if (chosen.size() == all.size())
        p.blockers.push_back(BLOCK_NOTHING_LEFT);
    if (p.name.empty())
        p.blockers.push_back(BLOCK_EMPTY_NAME);
    else if (name_carried(db, p.name))
        p.blockers.push_back(BLOCK_NAME_TAKEN);

    // frame_type needs its own NULL test: NULL NOT IN (...) is NULL in SQL, and frames without a
    // type would drop out. split moves frames by this same condition, so the count matches what is
    // written.
    p.frames = count_in_chunks(db,
                               "SELECT COUNT(*) FROM frame WHERE project_id = ? AND (frame_type IS NULL OR frame_type"
                               " NOT IN ('dark', 'bias')) AND session_id IN ({ids})",
                               chosen, project_id);
    // Dark and bias frames in the chosen blocks keep the project_id they have even though their
    // block moves. They are counted whatever project they belong to, and only for the note.
    p.pool_frames = count_in_chunks(
        db, "SELECT COUNT(*) FROM frame WHERE frame_type IN ('dark', 'bias') AND session_id IN ({ids})", chosen);
    if (!chosen.empty())
        std::tie(p.aliases_moved, p.aliases_kept) = project_merge::alias_split(db, project_id, chosen, false);
    // chosen is a subset of all, so this cannot fall below zero.
    p.remaining_sessions = int64_t(all.size() - chosen.size());
    p.remaining_nights = nights_staying(all, p.sessions);

    p.notes.push_back(NOTE_PROJECT_RESTORED);
    p.notes.push_back(NOTE_BELONGINGS_STAY);
    // Compared with the trimmed input, so blanks around the name alone do not raise the note.
    if (!p.name.empty() && p.name != trim(typed_name)) p.notes.push_back(NOTE_NAME_NORMALISED);
    if (!p.aliases_moved.empty()) p.notes.push_back(NOTE_ALIASES_FOLLOW);
    if (!p.aliases_kept.empty()) p.notes.push_back(NOTE_ALIASES_KEPT);
    if (p.pool_frames > 0) p.notes.push_back(NOTE_CALIBRATION_KEPT);
    return p;
}

// Picks the plan by mode. An unknown mode gives a plan with a blocker instead of an exception, so
// a preview can show it; separate throws for the same input.
SplitPlan plan(db::Session& db, int64_t project_id, const std::string& mode, std::optional<int64_t> record_id,
               const std::vector<int64_t>& session_ids, const std::string& name)
{
    if (mode == MODE_UNDO) return plan_undo(db, project_id, record_id);
    if (mode == MODE_SPLIT) return plan_split(db, project_id, session_ids, name);
    SplitPlan p;
    p.mode = mode;
    p.project_id = project_id;
    if (auto project = db::get<db::Project>(db, project_id)) p.project_name = project->name;
    p.blockers.push_back(BLOCK_MODE_UNAVAILABLE);
    return p;
}

// Plans again from the current database instead of taking a plan from the caller, so changes since
// a preview are noticed. An unknown record is a blocker, which is why the optional below can be
// dereferenced without a test.
SplitResult undo(db::Session& db, int64_t project_id, int64_t record_id)
{
    const SplitPlan p = plan_undo(db, project_id, record_id);
    if (!p.possible()) throw SplitRefused(p.blockers);
    const StoredMerge m = *stored_merge(db, record_id);
    const StillHere h = still_here(db, project_id, m.doc);

    SplitResult r;
    r.mode = MODE_UNDO;
    r.project_id = project_id;
    r.project_name = p.project_name;
    db::Project dest;
    if (auto target = restore_target(db, m)) {
        dest = *target;
    } else {
        dest = restored_project(db, m);
        // Follows directly on the insert, as only now the new id is known. It does nothing when
        // the project got its old id back.
        follow_new_source_id(db, m, dest.id);
        r.created = true;
    }
    const int64_t to = dest.id;

    // Must come before the UPDATE statements: the moves are described with the project the frames
    // still stand in, and where_they_stand looks up the loose frames' present places. When
    // folding() is false the lists are not built at all.
    db::RollupMoveFold fold(db, h.block_frames.size() + h.unfiled.size() + h.loose.size());
    if (fold.folding()) {
        const auto in_blocks = [&](const std::vector<int64_t>& ids) {
            std::vector<db::MovedFrame> out;
            for (int64_t id : ids) out.push_back({id, h.block_of.at(id), project_id});
            return out;
        };
        std::vector<db::MovedFrame> filed = in_blocks(h.block_frames);
        // A recorded loose frame may lie in any block, or none.
        const auto loose = fold.where_they_stand(h.loose);
        filed.insert(filed.end(), loose.begin(), loose.end());
        fold.move(std::move(filed), to);
        fold.move(in_blocks(h.unfiled), std::nullopt);
    }
    write_in_chunks(db, "UPDATE session SET project_id = ? WHERE project_id = ? AND id IN ({ids})", h.sessions, to,
                    project_id);
    write_in_chunks(db, "UPDATE frame SET project_id = ? WHERE project_id = ? AND id IN ({ids})", h.block_frames, to,
                    project_id);
    // These frames had no project before the merge, so they get none again even though their block
    // goes to the destination.
    write_in_chunks(db, "UPDATE frame SET project_id = NULL WHERE project_id = ? AND id IN ({ids})", h.unfiled,
                    project_id);
    // Every statement here also demands the old project_id. A loose frame in a returning block was
    // already moved two statements earlier, so it no longer matches and is not written twice.
    write_in_chunks(db, "UPDATE frame SET project_id = ? WHERE project_id = ? AND id IN ({ids})", h.loose, to,
                    project_id);
    fold.finish();
    write_in_chunks(db, "UPDATE pipeline_artifact SET project_id = ? WHERE project_id = ? AND id IN ({ids})",
                    h.artifacts, to, project_id);
    for (const auto& alias : h.aliases)
        db.execute("UPDATE object_alias SET project_id = ? WHERE raw_object = ? AND project_id = ?", to, alias,
                   project_id);

    // A plan the merge renamed to keep names apart takes its old name again.
    std::map<int64_t, std::pair<std::string, std::string>> old_names;
    // Entries that lack the id, the name or the key are skipped; such a plan goes back under the
    // name it has now.
    for (const auto& e : m.doc.renamed_plans) {
        const auto id = state_int(e, "id");
        const auto name = state_text(e, "name");
        const auto key = state_text(e, "normalized_name");
        if (id && name && key) old_names[*id] = {*name, *key};
    }
    // Holds the names taken in the destination and grows with each plan moved, so two returning
    // plans cannot end up with the same name either.
    std::set<std::string> names = plan_name_keys(db, to);
    for (int64_t plan_id : h.plans) {
        auto row = db::get<db::StackingPlan>(db, plan_id);
        bool renamed = false;
        if (auto it = old_names.find(plan_id); it != old_names.end() && row->name != it->second.first) {
            row->name = it->second.first;
            row->normalized_name = it->second.second;
            renamed = true;
        }
        std::string name = row->name;
        std::string key = stacking::normalize_plan_name(name);
        // Tries " (2)", " (3)" and so on until the normalised name is free: "Default" beside an
        // existing "Default" becomes "Default (2)". If only the stored key collides, the loop does
        // not run and the plan keeps its name with a freshly normalised key.
        if (names.count(key) || names.count(row->normalized_name)) {
            const std::string base = row->name;
            for (int n = 2; names.count(key); ++n) {
                name = base + " (" + std::to_string(n) + ")";
                key = stacking::normalize_plan_name(name);
            }
            db.execute("UPDATE stacking_plan SET project_id = ?, name = ?, normalized_name = ? WHERE id = ?", to, name,
                       key, plan_id);
        } else if (renamed) {
            db.execute("UPDATE stacking_plan SET project_id = ?, name = ?, normalized_name = ? WHERE id = ?", to,
                       row->name, row->normalized_name, plan_id);
            names.insert(row->normalized_name);
        } else {
            db.execute("UPDATE stacking_plan SET project_id = ? WHERE id = ?", to, plan_id);
            names.insert(row->normalized_name);
        }
        names.insert(key);
    }

    auto keys = goal_keys(db, to);
    // Surviving goals go before the dropped ones, so a real row takes precedence over a recorded
    // copy with the same kind and label.
    for (int64_t goal_id : h.goals) {
        auto& st = db.prepare("SELECT kind, normalized_label FROM capture_goal WHERE id = ?");
        st.bind_all(goal_id);
        st.step();
        std::pair<std::string, std::string> key{st.get_text(0), st.get_text(1)};
        st.reset();
        if (keys.count(key)) continue;  // the destination states it already: it stays here
        db.execute("UPDATE capture_goal SET project_id = ? WHERE id = ?", to, goal_id);
        keys.insert(key);
    }
    for (const auto& d : h.dropped) {
        if (keys.count({d.kind, d.normalized_label})) continue;
        db::CaptureGoal g;
        g.project_id = to;
        g.kind = d.kind;
        g.label = d.label;
        g.normalized_label = d.normalized_label;
        g.target_seconds = d.target_seconds;
        g.target_frames = d.target_frames;
        // Under its old id while that is free: earlier records name it by it.
        const bool id_free = d.id && !db.scalar_int("SELECT 1 FROM capture_goal WHERE id = ?", *d.id);
        if (id_free) g.id = *d.id;
        db::insert(db, g);
        // Needs the id from the insert, so it comes after it. Without it, an older record naming
        // this goal would no longer find it when that merge is undone in turn.
        if (d.id && !id_free) follow_new_goal_id(db, record_id, *d.id, g.id);
        keys.emplace(d.kind, d.normalized_label);
    }
    if (m.doc.hidden_objects) restore_hidden_objects(db, to, *m.doc.hidden_objects, m.doc.hidden_objects_at);
    // Records whose source state named this project as mosaic lost that when
    // it was removed; under its old id it is that mosaic again.
    if (r.created && dest.id == m.doc.source_id.value_or(0))
        for (int64_t other : m.doc.mosaic_of_records) restore_mosaic_reference(db, other, to);
    db.flush();

    project_merge::hand_over_records(db, project_id, to, record_id);
    // The record goes only after everything it describes has been moved. A second undo with the
    // same id then stops at BLOCK_UNKNOWN_RECORD.
    db.execute("DELETE FROM project_merge WHERE id = ?", record_id);
    db.flush();

    r.separated_id = to;
    r.separated_name = dest.name;
    r.sessions = int64_t(h.sessions.size());
    // Taken from the plan, which was counted before any write; counting now would find the frames
    // already gone from the project.
    r.frames = p.frames;
    r.artifacts = p.artifacts;
    return r;
}

// Moves the chosen blocks into a new project that is given nothing but a name. Plans, goals and
// artifacts are not touched, which is what NOTE_BELONGINGS_STAY announces.
SplitResult split(db::Session& db, int64_t project_id, const std::vector<int64_t>& session_ids,
                  const std::string& typed_name)
{
    const SplitPlan p = plan_split(db, project_id, session_ids, typed_name);
    if (!p.possible()) throw SplitRefused(p.blockers);
    std::vector<int64_t> chosen;
    for (const auto& m : p.sessions) chosen.push_back(m.session_id);

    db::Project fresh;
    fresh.name = p.name;
    db::insert(db, fresh);
    // Shared by the SELECT that feeds the fold and the UPDATE that moves the frames, so both cover
    // the same rows. Changing one alone would make the rollups differ from the frames.
    const std::string separated = "project_id = ? AND (frame_type IS NULL OR frame_type NOT IN ('dark', 'bias'))"
                                  " AND session_id IN ({ids})";
    // Collected while the frames still carry the old project_id; after the UPDATE this condition
    // would match none of them.
    std::vector<db::MovedFrame> moving;
    each_id_chunk(
        db, "SELECT id, ifnull(session_id, 0) FROM frame WHERE " + separated, chosen,
        [&](db::Statement& row) {
            moving.push_back({row.get_int(0), row.get_int(1), project_id});
        },
        project_id);
    db::RollupMoveFold fold(db, moving.size());
    fold.move(std::move(moving), fresh.id);
    write_in_chunks(db, "UPDATE session SET project_id = ? WHERE id IN ({ids})", chosen, fresh.id);
    // The values bind in textual order: the new id for SET, then the old project for the
    // condition, then the block ids.
    write_in_chunks(db, "UPDATE frame SET project_id = ? WHERE " + separated, chosen, fresh.id, project_id);
    fold.finish();
    for (const auto& alias : p.aliases_moved)
        db.execute("UPDATE object_alias SET project_id = ? WHERE raw_object = ? AND project_id = ?", fresh.id, alias,
                   project_id);
    db.flush();
    project_merge::hand_over_records(db, project_id, fresh.id);
    db.flush();

    SplitResult r;
    r.mode = MODE_SPLIT;
    r.project_id = project_id;
    r.project_name = p.project_name;
    r.separated_id = fresh.id;
    r.separated_name = fresh.name;
    r.sessions = int64_t(chosen.size());
    r.frames = p.frames;
    r.created = true;
    return r;
}

// The writing counterpart of plan, with the same choice by mode. What plan reports as a blocker is
// thrown here as SplitRefused, including a missing record id, since undo takes a plain number.
SplitResult separate(db::Session& db, int64_t project_id, const std::string& mode, std::optional<int64_t> record_id,
                     const std::vector<int64_t>& session_ids, const std::string& name)
{
    if (mode == MODE_UNDO) {
        if (!record_id) throw SplitRefused({BLOCK_UNKNOWN_RECORD});
        return undo(db, project_id, *record_id);
    }
    if (mode == MODE_SPLIT) return split(db, project_id, session_ids, name);
    throw SplitRefused({BLOCK_MODE_UNAVAILABLE});
}

}  // namespace keldary::project_split
