/*
 * Moves one project's blocks, frames, artifacts, aliases, goals and stacking plans into another,
 * or passes the pair on to mosaic grouping, and writes down what a take-back needs. plan() only
 * reads: it resolves both projects, picks the blocks, counts what would move and collects blockers
 * and notes. merge() runs plan() again, throws on a blocker, and gathers the frame and artifact
 * ids while the rows still name the source; only then does it rewrite rows, pass earlier records
 * on, insert its own record and, last, remove the source. The record is a JSON document that
 * read_record_document() turns back into typed lists, and hand_over_records() uses those lists to
 * see where an earlier record's material lies now.
 */
#include "domain/projects/project_merge.h"

#include "db/capture_rollup.h"
#include "db/models.h"
#include "db/rollup_move_fold.h"
#include "db/selections.h"
#include "domain/figures/stats.h"
#include "domain/ingest/import_history.h"
#include "domain/projects/mosaic.h"
#include "domain/sky/catalog.h"
#include "domain/sky/field_preferences.h"
#include "domain/sky/framing.h"
#include "domain/sky/targets.h"
#include "domain/stacking/stacking.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace keldary::project_merge {

using namespace detail;

namespace {

// Frames that follow their capture block: everything but the calibration pool.
const std::string kFollowsBlock = "(frame_type IS NULL OR frame_type NOT IN ('dark', 'bias'))";

// Joins the keys in the order plan() raised them, so the message reads the same as the blocker
// list; an empty list still gives a non-empty text.
std::string refusal_message(const std::vector<std::string>& keys)
{
    if (keys.empty()) return "refused";
    std::string out;
    for (const auto& k : keys) out += (out.empty() ? "" : ", ") + k;
    return out;
}

// An absent value becomes a JSON null instead of a missing key, so the snapshot built from these
// has the same keys for every project.
Json optional_json(const std::optional<std::string>& v) { return v ? Json(*v) : Json(); }
Json optional_json(const std::optional<double>& v) { return v ? Json(*v) : Json(); }
Json optional_json(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(); }

// Snapshot of the project row for the record's "source" entry. It has to be taken from the row as
// it was before the merge, because the row may be deleted at the end. The mosaic_id stored here is
// what records_naming_mosaic() searches for later.
Json source_state(const db::Project& p)
{
    Json s = Json::object();
    s["name"] = p.name;
    s["catalog_id"] = optional_json(p.catalog_id);
    s["common_name"] = optional_json(p.common_name);
    s["object_type"] = optional_json(p.object_type);
    s["ra"] = optional_json(p.ra);
    s["dec"] = optional_json(p.dec);
    s["status"] = p.status;
    s["rating"] = optional_json(p.rating);
    s["notes"] = optional_json(p.notes);
    s["framing_focal_length_mm"] = optional_json(p.framing_focal_length_mm);
    s["framing_rotation_deg"] = optional_json(p.framing_rotation_deg);
    s["mosaic_id"] = optional_json(p.mosaic_id);
    // Whether the user had hidden the project and left it out of the figures;
    // a take-back without them would show and count it again.
    s["hidden"] = p.hidden;
    s["in_statistics"] = p.in_statistics;
    return s;
}

// A goal as read for comparison: kind and normalized_label together decide whether two goals
// clash, while the other columns are carried so that a deleted goal can be written out in full.
struct GoalRow {
    int64_t id = 0;
    std::string kind, label, normalized_label;
    double target_seconds = 0.0;
    std::optional<int64_t> target_frames;
};

// Reads the whole list before returning, so merge() can delete and re-file goals while looping
// over it. The id order matters: plan() and merge() both let the lowest id win when two goals of
// the source share a key.
std::vector<GoalRow> goal_rows(db::Session& db, int64_t project_id)
{
    std::vector<GoalRow> out;
    auto& st = db.prepare("SELECT id, kind, label, normalized_label, target_seconds, target_frames FROM capture_goal"
                          " WHERE project_id = ? ORDER BY id");
    st.bind_all(project_id);
    while (st.step())
        out.push_back(
            {st.get_int(0), st.get_text(1), st.get_text(2), st.get_text(3), st.get_double(4), st.get_opt_int(5)});
    st.reset();
    return out;
}

// The name and its stored key are both kept, because the stored key may differ from what
// normalize_plan_name() gives for the name today.
struct PlanRow {
    int64_t id = 0;
    std::string name, normalized_name;
};

// Ordered by id so that the renames plan() counts and the ones merge() performs go through the
// plans in the same sequence.
std::vector<PlanRow> plan_rows(db::Session& db, int64_t project_id)
{
    std::vector<PlanRow> out;
    auto& st = db.prepare("SELECT id, name, normalized_name FROM stacking_plan WHERE project_id = ? ORDER BY id");
    st.bind_all(project_id);
    while (st.step()) out.push_back({st.get_int(0), st.get_text(1), st.get_text(2)});
    st.reset();
    return out;
}

// The keys a project's plans hold: the stored key and the key of the name as
// it is normalised today, so neither a stale stored key nor a clash by today's
// rule can break the per-project uniqueness.
std::set<std::string> plan_keys(const std::vector<PlanRow>& plans)
{
    std::set<std::string> keys;
    for (const auto& p : plans) {
        keys.insert(p.normalized_name);
        keys.insert(stacking::normalize_plan_name(p.name));
    }
    return keys;
}

// Tests both keys of the plan against the taken ones; a match on either is a clash, as keeping the
// stored key could collide just as well as keeping the name.
bool plan_clashes(const PlanRow& p, const std::set<std::string>& keys)
{
    return keys.count(stacking::normalize_plan_name(p.name)) || keys.count(p.normalized_name);
}

// "<name> (<source>)", then "<name> (<source> 2)", 3, ... until its key is free.
std::string merged_plan_name(const std::string& name, const std::string& source_name, const std::set<std::string>& keys)
{
    std::string candidate = name + " (" + source_name + ")";
    // The candidate is compared by its normalised key, not by its text, so a name that differs
    // only in ways the normalisation removes counts as taken. With "LRGB" from "Andromeda" the
    // tries are "LRGB (Andromeda)", "LRGB (Andromeda 2)", "LRGB (Andromeda 3)".
    for (int n = 2; keys.count(stacking::normalize_plan_name(candidate)); ++n)
        candidate = name + " (" + source_name + " " + std::to_string(n) + ")";
    return candidate;
}

// Keeps the order of first appearance. The same key can come from the merge checks and from the
// grouping plan, and the caller should see it once.
void append_unique(std::vector<std::string>& keys, const std::vector<std::string>& more)
{
    for (const auto& k : more)
        if (std::find(keys.begin(), keys.end(), k) == keys.end()) keys.push_back(k);
}

// Frames naming the source that no moving block carries along: without a
// block, in a block that is not moving, or of the pool inside a moving one.
// With the block each is counted under, read from the project's index.
std::vector<db::MovedFrame> loose_frames(db::Session& db, int64_t source_id)
{
    std::vector<db::MovedFrame> out;
    // IS instead of = is needed for frames without a block: there s.project_id is NULL, "NULL IS
    // 5" is false, and NOT turns that into a kept row. With = the comparison would be NULL, NOT
    // NULL stays NULL, and the lights without a block would be left out.
    auto& st =
        db.prepare("SELECT f.id, ifnull(f.session_id, 0) FROM frame f LEFT JOIN session s ON s.id = f.session_id"
                   " WHERE f.project_id = ?"
                   " AND NOT (s.project_id IS ? AND (f.frame_type IS NULL OR f.frame_type NOT IN ('dark', 'bias')))"
                   " ORDER BY f.id");
    st.bind_all(source_id, source_id);
    while (st.step()) out.push_back({st.get_int(0), st.get_int(1), source_id});
    st.reset();
    return out;
}

// Records whose source state names the project as its mosaic.
std::vector<int64_t> records_naming_mosaic(db::Session& db, int64_t project_id)
{
    // Needed only when the source is about to be removed, and it has to run before the removal
    // scrubs the id from these records. It reads through the whole table because the mosaic id is
    // inside the JSON text, not in a column.
    std::vector<int64_t> out;
    auto& st = db.prepare("SELECT id, record FROM project_merge ORDER BY id");
    while (st.step()) {
        if (st.is_null(1)) continue;
        const auto doc = read_record_document(st.get_text(1));
        const Json& s = doc.source;
        if (s.contains("mosaic_id") && s["mosaic_id"].is_number_integer() &&
            s["mosaic_id"].get<int64_t>() == project_id)
            out.push_back(st.get_int(0));
    }
    st.reset();
    return out;
}

// Answers for mosaic mode by asking the grouping module, so its rules are not repeated here. Takes
// the plan by value, adds to the blockers already found and returns it; p.mosaic stays unset when
// a project is unknown or both are the same, and a blocker is already present in those cases.
MergePlan mosaic_answer(db::Session& db, MergePlan p, const std::optional<db::Project>& source,
                        const std::optional<db::Project>& target, const std::optional<std::string>& mosaic_name)
{
    // whole_project was settled by plan() before this call: grouping files a project as a panel,
    // which cannot be done for some of its nights.
    if (!p.whole_project) p.blockers.push_back(BLOCK_MOSAIC_NEEDS_WHOLE_PROJECT);
    // Grouping moves no block to another project, so the plan must not list any as moving.
    p.sessions.clear();
    if (source && target && source->id != target->id) {
        // A target that already holds panels gains the source as one more panel. Otherwise both
        // projects become panels of a new mosaic, the target named first.
        mosaic::GroupPlan g = mosaic::is_mosaic(db, target->id)
            ? mosaic::plan_group(db, {source->id}, target->id, mosaic_name)
            : mosaic::plan_group(db, {target->id, source->id}, std::nullopt, mosaic_name);
        append_unique(p.blockers, g.blockers);
        p.notes = g.notes;
        p.mosaic = std::move(g);
    }
    return p;
}

}  // namespace

MergeRefused::MergeRefused(std::vector<std::string> blockers)
    : RefusalError("MergeRefused", refusal_message(blockers), blockers)
{}

double MergePlan::seconds() const
{
    double total = 0.0;
    for (const auto& s : sessions) total += s.seconds;
    return total;
}

int64_t MergePlan::lights() const
{
    int64_t total = 0;
    for (const auto& s : sessions) total += s.lights;
    return total;
}

// Hands over one date per block, missing dates included, and leaves the counting to
// stats::count_nights, so the result need not equal the number of blocks.
int64_t MergePlan::nights() const
{
    std::vector<std::optional<std::string>> nights;
    for (const auto& s : sessions) nights.push_back(s.night);
    return stats::count_nights(nights);
}

// Lists a project's blocks with their light totals and, when `other` is given, how far each block
// points from that project's centre. Blocks without a usable pointing, or an `other` without a
// centre, leave separation_arcmin and separate_field at their defaults; that is no error.
std::vector<SessionMove> sessions_of(db::Session& db, int64_t project_id, std::optional<int64_t> other)
{
    std::vector<SessionMove> out;
    // The LEFT JOIN keeps blocks that have no rollup row, and COALESCE turns their sums into 0. A
    // light_us sum of 5400000000 becomes 5400.0 seconds; the divisor is a real number so that
    // fractions of a second survive.
    auto& st =
        // The block's raw science lights from the capture rollup: a copy of a
        // light (a backup scanned in) is the same capture, counted once.
        db.prepare(std::string("SELECT s.id, s.session_date, s.filter_name, s.instrument,"
                               " COALESCE(SUM(r.lights), 0), COALESCE(SUM(r.light_us), 0) / 1000000.0"
                               " FROM session s LEFT JOIN ") +
                   db::rollup::kTable +
                   " r ON r.session_key = s.id WHERE s.project_id = ? GROUP BY s.id ORDER BY s.session_date, s.id");
    st.bind_all(project_id);
    while (st.step()) {
        SessionMove m;
        m.session_id = st.get_int(0);
        m.night = st.get_opt_text(1);
        m.filter_name = st.get_opt_text(2);
        m.instrument = st.get_opt_text(3);
        m.lights = st.get_int(4);
        m.seconds = st.get_double(5);
        out.push_back(std::move(m));
    }
    st.reset();
    // Distances cost a second query over the frames, so callers that only need the blocks pass no
    // `other`.
    if (!other || out.empty()) return out;

    const auto [cra, cdec] = targets::project_centre(db, *other);
    if (!cra || !cdec) return out;
    // Every block's pointings in one statement, driven from the blocks (as a
    // join SQLite would walk every light of the archive by frame type first);
    // a centre per block in memory.
    std::unordered_map<int64_t, std::vector<std::pair<double, double>>> pointings;
    auto& pt =
        db.prepare("SELECT f.session_id, f.frame_ra_deg, f.frame_dec_deg FROM frame f WHERE f.session_id IN"
                   " (SELECT id FROM session WHERE project_id = ?) AND " +
                   selections::raw_lights("f") + " AND f.frame_ra_deg IS NOT NULL AND f.frame_dec_deg IS NOT NULL");
    pt.bind_all(project_id);
    while (pt.step()) pointings[pt.get_int(0)].emplace_back(pt.get_double(1), pt.get_double(2));
    pt.reset();
    for (auto& m : out) {
        // A block whose lights carry no coordinates has no entry here and is skipped, which keeps
        // it from being reported as a separate field.
        auto it = pointings.find(m.session_id);
        if (it == pointings.end()) continue;
        // One median per block, so a single stray pointing among many does not shift the block's
        // centre much.
        const auto [ra, dec] = targets::median_pointing(it->second);
        if (!ra || !dec) continue;
        // The distance shown is the great-circle one, 0 to 180 degrees; the
        // separate-field test measures in the tangent plane, which agrees
        // near the threshold and only grows beyond it farther out.
        const framing::Offset o = framing::tangent_offsets(*ra, *dec, *cra, *cdec);
        m.separation_arcmin = catalog::angular_separation_deg(*ra, *dec, *cra, *cdec) * 60.0;
        // The offsets are in degrees: 0.3 east and 0.4 north give a hypotenuse of 0.5, or 30
        // arcminutes. The comparison is strict, so a block exactly at the limit still counts as
        // the same field.
        m.separate_field = std::hypot(o.east_deg, o.north_deg) * 60.0 > SEPARATE_FIELD_ARCMIN;
    }
    return out;
}

// Decides which of the source's object names go along; returns the moved ones first, the kept ones
// second. When part of a project moves, a name goes only if a chosen block uses it and nothing
// left behind does, since an alias can point to one project only.
std::pair<std::vector<std::string>, std::vector<std::string>>
alias_split(db::Session& db, int64_t source_id, const std::vector<int64_t>& session_ids, bool whole_project)
{
    std::vector<std::string> aliases;
    auto& st = db.prepare("SELECT raw_object FROM object_alias WHERE project_id = ? ORDER BY raw_object");
    st.bind_all(source_id);
    while (st.step()) aliases.push_back(st.get_text(0));
    st.reset();
    // Sorted again in memory so the order is that of std::string, whatever collation the column
    // sorts by.
    std::sort(aliases.begin(), aliases.end());
    if (whole_project) return {aliases, {}};

    std::unordered_set<std::string> moving;
    // Collects names from the chosen blocks without looking at the frames' project, so an unfiled
    // light in such a block counts too.
    each_id_chunk(db, "SELECT DISTINCT object FROM frame WHERE object IS NOT NULL AND session_id IN ({ids})",
                  session_ids, [&](db::Statement& r) { moving.insert(r.get_text(0)); });
    // What the source's frames outside the chosen blocks (or in none) carry stays.
    std::unordered_set<std::string> staying;
    const std::unordered_set<int64_t> chosen(session_ids.begin(), session_ids.end());
    auto& sq = db.prepare("SELECT DISTINCT object, session_id FROM frame WHERE project_id = ? AND object IS NOT NULL");
    sq.bind_all(source_id);
    while (sq.step()) {
        const auto sid = sq.get_opt_int(1);
        // A frame without a block can never be among the chosen ones, so its object name holds the
        // alias at the source.
        if (!sid || !chosen.count(*sid)) staying.insert(sq.get_text(0));
    }
    sq.reset();
    std::vector<std::string> moved, kept;
    // Example: the chosen night has "M31" and "M 31", another night of the source has "M 31".
    // "M31" moves and "M 31" is kept. An alias that no frame uses is kept as well, because it is
    // not in `moving`.
    for (const auto& a : aliases) {
        if (moving.count(a) && !staying.count(a))
            moved.push_back(a);
        else
            kept.push_back(a);
    }
    return {moved, kept};
}

// Works out the whole answer without writing, and collects blockers instead of stopping at the
// first one where the later checks still make sense. An unknown id is reported as a blocker, not
// thrown, so a dialog can show the plan for any input.
MergePlan plan(db::Session& db, std::optional<int64_t> source_id, std::optional<int64_t> target_id,
               const std::optional<std::vector<int64_t>>& session_ids, const std::string& mode,
               const std::optional<std::string>& mosaic_name)
{
    MergePlan p;
    p.mode = mode;
    const auto source = source_id ? db::get<db::Project>(db, *source_id) : std::nullopt;
    const auto target = target_id ? db::get<db::Project>(db, *target_id) : std::nullopt;
    if (source) {
        p.source_id = source->id;
        p.source_name = source->name;
    }
    if (target) {
        p.target_id = target->id;
        p.target_name = target->name;
    }
    const bool distinct = source && target && source->id != target->id;
    const bool merging = mode != MODE_MOSAIC;
    std::vector<SessionMove> all;
    // The distance to the target means something only when nights are to be merged into a
    // different project; in the other cases the extra query is skipped.
    if (source) all = sessions_of(db, source->id, merging && distinct ? std::optional(target->id) : std::nullopt);
    if (!session_ids) {
        p.sessions = all;
        p.whole_project = true;
    } else {
        // Ids that are not blocks of the source drop out silently and repeats collapse, because
        // the source's own list is filtered by this set.
        const std::unordered_set<int64_t> asked(session_ids->begin(), session_ids->end());
        for (const auto& m : all)
            if (asked.count(m.session_id)) p.sessions.push_back(m);
        // Naming all blocks one by one equals asking for the whole project: with blocks 4 and 7,
        // the request {4, 7} also takes loose frames, artifacts, goals and plans, and may remove
        // the source. A source without blocks is whole only when no list was passed at all.
        p.whole_project = !all.empty() && p.sessions.size() == all.size();
    }

    if (!source) p.blockers.push_back(BLOCK_UNKNOWN_SOURCE);
    if (!target) p.blockers.push_back(BLOCK_UNKNOWN_TARGET);
    if (source && target && !distinct) p.blockers.push_back(BLOCK_SAME_PROJECT);
    if (std::find(AVAILABLE_MODES.begin(), AVAILABLE_MODES.end(), mode) == AVAILABLE_MODES.end())
        p.blockers.push_back(BLOCK_MODE_UNAVAILABLE);

    if (mode == MODE_MOSAIC) return mosaic_answer(db, std::move(p), source, target, mosaic_name);
    // A blocker is certain here, since a missing project or an identical pair was reported above.
    // Returning now also protects the dereferences of source and target below.
    if (!distinct) {
        p.sessions.clear();
        return p;
    }

    std::vector<int64_t> chosen;
    for (const auto& m : p.sessions) chosen.push_back(m.session_id);
    const int64_t src = source->id, tgt = target->id;

    // Counts what the block move will take: frames of the source and frames of no project, but not
    // those of a third project in the same block. The unary + keeps SQLite from using an index on
    // project_id, so the lookup goes by session_id. merge() repeats this condition in its UPDATE,
    // and the two must stay alike.
    p.frames = count_in_chunks(db,
                               "SELECT COUNT(*) FROM frame WHERE " + kFollowsBlock +
                                   " AND (+project_id IS NULL OR +project_id = ?) AND session_id IN ({ids})",
                               chosen, src);
    // Darks and bias in the chosen blocks are counted apart, whichever project they name, because
    // the block move does not re-file them.
    p.pool_frames = count_in_chunks(
        db, "SELECT COUNT(*) FROM frame WHERE frame_type IN ('dark', 'bias') AND session_id IN ({ids})", chosen);
    int64_t loose = 0;
    // The loose frames cannot overlap the count above: they are exactly the source's frames that
    // the block condition leaves out. With 40 lights in the blocks and 5 without a block, p.frames
    // becomes 45.
    if (p.whole_project) {
        loose = int64_t(loose_frames(db, src).size());
        p.frames += loose;
        p.artifacts = db.scalar_int("SELECT COUNT(*) FROM pipeline_artifact WHERE project_id = ?", src).value_or(0);
    }
    std::tie(p.aliases_moved, p.aliases_kept) = alias_split(db, src, chosen, p.whole_project);

    const bool target_holds_panels = mosaic::is_mosaic(db, tgt);
    if (target_holds_panels) p.blockers.push_back(BLOCK_MOSAIC_HAS_NIGHTS);
    // A project without blocks can still be merged if it has loose frames, artifacts or aliases.
    // Goals and stacking plans alone are not enough to pass.
    if (chosen.empty() && loose == 0 && p.artifacts == 0 && p.aliases_moved.empty())
        p.blockers.push_back(BLOCK_NOTHING_SELECTED);

    if (p.whole_project) {
        // Rehearses the goal move. The target's goal wins over one of the source with the same
        // kind and normalised label, and each goal that moves takes its key, so a second one with
        // that key in the source is kept out too.
        std::set<std::pair<std::string, std::string>> keys;
        for (const auto& g : goal_rows(db, tgt)) keys.emplace(g.kind, g.normalized_label);
        for (const auto& g : goal_rows(db, src)) {
            if (keys.count({g.kind, g.normalized_label})) {
                p.goals_kept.push_back(g.label);
            } else {
                keys.emplace(g.kind, g.normalized_label);
                ++p.goals_moved;
            }
        }
        // Rehearses the plan move: every stacking plan goes along, and clashing ones get a new
        // name. Each key is added after use, so a name given to one plan is no longer free for the
        // next.
        std::set<std::string> names = plan_keys(plan_rows(db, tgt));
        for (const auto& pl : plan_rows(db, src)) {
            ++p.plans_moved;
            std::string key = stacking::normalize_plan_name(pl.name);
            if (plan_clashes(pl, names)) {
                ++p.plans_renamed;
                key = stacking::normalize_plan_name(merged_plan_name(pl.name, source->name, names));
            }
            names.insert(key);
        }
    }

    // p.sessions is always a subset of `all`, so the unsigned subtraction cannot wrap.
    p.remaining_sessions = int64_t(all.size() - p.sessions.size());
    // A source holding panels stays their holder even when all it owned moved.
    p.source_removed = p.whole_project && !mosaic::is_mosaic(db, src);

    // Notes inform and do not stop the merge; even blocks pointing at a separate field are only
    // mentioned.
    p.notes.push_back(p.source_removed ? NOTE_SOURCE_REMOVED : NOTE_SOURCE_KEPT);
    if (std::any_of(p.sessions.begin(), p.sessions.end(), [](const SessionMove& m) { return m.separate_field; }))
        p.notes.push_back(NOTE_SEPARATE_FIELDS);
    if (!p.aliases_kept.empty()) p.notes.push_back(NOTE_ALIASES_SPLIT);
    if (!p.goals_kept.empty()) p.notes.push_back(NOTE_GOALS_KEPT);
    if (p.plans_renamed > 0) p.notes.push_back(NOTE_PLANS_RENAMED);
    if (p.pool_frames > 0) p.notes.push_back(NOTE_CALIBRATION_KEPT);
    return p;
}

// Carries out the plan and flushes, leaving the commit to the caller. The order is binding: read
// the ids, tell the fold, write the rows, hand earlier records over, store the new record, remove
// the source.
MergeResult merge(db::Session& db, std::optional<int64_t> source_id, std::optional<int64_t> target_id,
                  const std::optional<std::vector<int64_t>>& session_ids, const std::string& mode,
                  const std::optional<std::string>& mosaic_name)
{
    const MergePlan p = plan(db, source_id, target_id, session_ids, mode, mosaic_name);
    // Nothing has been written up to here, so a refusal leaves the database as it was.
    if (!p.possible()) throw MergeRefused(p.blockers);

    MergeResult r;
    r.mode = p.mode;
    r.target_id = p.target_id;
    r.target_name = p.target_name;
    r.source_name = p.source_name;
    if (p.mode == MODE_MOSAIC) {
        // Set whenever no blocker was raised, as mosaic_answer() fills it for any two distinct
        // known projects. The group plan holds id 0 when the mosaic is yet to be created, which is
        // why nullopt is passed in that case.
        const mosaic::GroupPlan& g = *p.mosaic;
        mosaic::group(db, g.panel_ids, g.creates_mosaic ? std::nullopt : std::optional(g.mosaic_id), g.mosaic_name);
        return r;
    }

    const int64_t src = p.source_id, tgt = p.target_id;
    // Copied before the first write: the record's snapshot and the names of renamed plans are
    // taken from it.
    const db::Project source = *db::get<db::Project>(db, src);
    std::vector<int64_t> chosen;
    for (const auto& m : p.sessions) chosen.push_back(m.session_id);
    // These lists have to be read now. Once the rows name the target, nothing in them tells what
    // came from the source.
    std::vector<int64_t> loose, artifact_ids;
    std::vector<db::MovedFrame> moving;
    if (p.whole_project) {
        moving = loose_frames(db, src);
        for (const auto& f : moving) loose.push_back(f.id);
        artifact_ids = id_list(db, "SELECT id FROM pipeline_artifact WHERE project_id = ? ORDER BY id", src);
    }

    // Frames in the moving blocks that the block move does not take from the
    // source: lights of no project (which the move files under the target) and
    // frames the target held already. A take-back gives each what it had.
    std::vector<int64_t> unfiled, targets_own;
    each_id_chunk(db,
                  "SELECT id FROM frame WHERE " + kFollowsBlock +
                      " AND project_id IS NULL AND session_id IN ({ids}) ORDER BY id",
                  chosen, [&](db::Statement& r) { unfiled.push_back(r.get_int(0)); });
    each_id_chunk(
        db, "SELECT id FROM frame WHERE project_id = ? AND session_id IN ({ids}) ORDER BY id", chosen,
        [&](db::Statement& r) { targets_own.push_back(r.get_int(0)); }, tgt);
    // ORDER BY sorts within one chunk of ids only, so the joined list needs a sort of its own.
    std::sort(unfiled.begin(), unfiled.end());
    std::sort(targets_own.begin(), targets_own.end());

    // Every frame the move takes: the loose ones, and the blocks' own.
    each_id_chunk(
        db,
        "SELECT id, ifnull(session_id, 0), ifnull(project_id, 0) FROM frame WHERE " + kFollowsBlock +
            " AND (+project_id IS NULL OR +project_id = ?) AND session_id IN ({ids})",
        chosen,
        [&](db::Statement& r) {
            // Gives the frame's block and project as they are before the move, with 0 for none: an
            // unfiled light 31 in block 12 is {31, 12, 0}.
            moving.push_back({r.get_int(0), r.get_int(1), r.get_int(2)});
        },
        src);
    // The fold gets the frames with their old places before any row changes, and is closed with
    // finish() after the last frame update. The size is read on this line because the next one
    // moves the vector away.
    db::RollupMoveFold fold(db, moving.size());
    fold.move(std::move(moving), tgt);

    write_in_chunks(db, "UPDATE session SET project_id = ? WHERE id IN ({ids})", chosen, tgt);
    // Sees the old project_id still, so frames of a third project stay where they are. Frames the
    // target held already need no change.
    write_in_chunks(db,
                    "UPDATE frame SET project_id = ? WHERE " + kFollowsBlock +
                        " AND (+project_id IS NULL OR +project_id = ?) AND session_id IN ({ids})",
                    chosen, tgt, src);

    Json goal_ids = Json::array(), dropped = Json::array(), plan_ids = Json::array(), renamed_plans = Json::array();
    if (p.whole_project) {
        // The extra test on the source's id leaves alone a frame that no longer names the source
        // when this runs.
        write_in_chunks(db, "UPDATE frame SET project_id = ? WHERE project_id = ? AND id IN ({ids})", loose, tgt, src);
        write_in_chunks(db, "UPDATE pipeline_artifact SET project_id = ? WHERE id IN ({ids})", artifact_ids, tgt);
    }
    // Belongs after both frame updates, the blocks' own and the loose ones, as all of them were
    // announced to the fold.
    fold.finish();
    if (p.whole_project) {
        std::set<std::pair<std::string, std::string>> keys;
        for (const auto& g : goal_rows(db, tgt)) keys.emplace(g.kind, g.normalized_label);
        for (const auto& g : goal_rows(db, src)) {
            if (keys.count({g.kind, g.normalized_label})) {
                // The row is deleted below, so every column needed to write the goal again goes
                // into the record.
                Json d = Json::object();
                d["kind"] = g.kind;
                d["label"] = g.label;
                d["normalized_label"] = g.normalized_label;
                d["target_seconds"] = g.target_seconds;
                d["target_frames"] = optional_json(g.target_frames);
                // Earlier records name the goal by this id; the take-back
                // writes it again under it.
                d["id"] = g.id;
                dropped.push_back(std::move(d));
                db.execute("DELETE FROM capture_goal WHERE id = ?", g.id);
            } else {
                keys.emplace(g.kind, g.normalized_label);
                db.execute("UPDATE capture_goal SET project_id = ? WHERE id = ?", tgt, g.id);
                goal_ids.push_back(g.id);
            }
        }

        std::set<std::string> names = plan_keys(plan_rows(db, tgt));
        for (const auto& pl : plan_rows(db, src)) {
            plan_ids.push_back(pl.id);
            if (plan_clashes(pl, names)) {
                const std::string renamed = merged_plan_name(pl.name, source.name, names);
                const std::string key = stacking::normalize_plan_name(renamed);
                // The old name and the old stored key are both recorded; the key cannot be derived
                // from the name if it was stale.
                Json old = Json::object();
                old["id"] = pl.id;
                old["name"] = pl.name;
                old["normalized_name"] = pl.normalized_name;
                renamed_plans.push_back(std::move(old));
                // Owner, name and key change in one statement. Changing the owner first would put
                // the clashing key into the target for a moment and break the per-project
                // uniqueness.
                db.execute("UPDATE stacking_plan SET project_id = ?, name = ?, normalized_name = ? WHERE id = ?", tgt,
                           renamed, key, pl.id);
                names.insert(key);
            } else {
                db.execute("UPDATE stacking_plan SET project_id = ? WHERE id = ?", tgt, pl.id);
                names.insert(stacking::normalize_plan_name(pl.name));
                names.insert(pl.normalized_name);
            }
        }
    }
    // An alias is rewritten only while it still belongs to the source.
    for (const auto& alias : p.aliases_moved)
        db.execute("UPDATE object_alias SET project_id = ? WHERE raw_object = ? AND project_id = ?", tgt, alias, src);
    db.flush();

    // Earlier records follow their material: all of them with a whole project,
    // after single nights those whose material now lies in the target alone.
    if (p.whole_project)
        db.execute("UPDATE project_merge SET target_id = ? WHERE target_id = ?", tgt, src);
    else
        hand_over_records(db, src, tgt);

    // The keys written here are the ones read_record_document() looks up; renaming one on a single
    // side would make that list come back empty.
    Json record = Json::object();
    record["source_id"] = src;
    record["source"] = source_state(source);
    record["session_ids"] = chosen;
    record["frame_ids"] = loose;
    record["artifact_ids"] = artifact_ids;
    record["aliases"] = p.aliases_moved;
    record["plan_ids"] = plan_ids;
    record["goal_ids"] = goal_ids;
    record["dropped_goals"] = dropped;
    record["unfiled_frame_ids"] = unfiled;
    record["target_frame_ids"] = targets_own;
    record["renamed_plans"] = renamed_plans;
    if (p.source_removed) {
        // The removal scrubs the source's id from the hidden overlays and from
        // the source state of other records; both come back with the source.
        if (auto hidden = db::get_setting(db, field_preferences::SETTINGS_KEY); hidden && hidden->is_object()) {
            const std::string key = std::to_string(src);
            // Position of the entry within the object, counted from 0: with keys "3", "7", "9" and
            // source 7 it is 1. It is stored so the entry can go back to the same place.
            int64_t at = 0;
            for (auto it = hidden->begin(); it != hidden->end(); ++it, ++at)
                if (it.key() == key) {
                    record["hidden_objects"] = it.value();
                    record["hidden_objects_at"] = at;
                    break;
                }
        }
        record["mosaic_of_records"] = records_naming_mosaic(db, src);
    }
    db::ProjectMerge row;
    row.target_id = tgt;
    row.source_name = source.name;
    row.whole_project = p.whole_project;
    row.source_removed = p.source_removed;
    row.record = std::move(record);
    db::insert(db, row);
    db.flush();

    if (p.source_removed) {
        // Runs after the record is complete, since that was built from the data scrubbed here. The
        // source's row is then read afresh and deleted last, when its material already names the
        // target.
        import_history::scrub_removed_projects(db, {src});
        if (auto again = db::get<db::Project>(db, src)) db::remove(db, *again);
        db.flush();
    }

    r.target_name = db::get<db::Project>(db, tgt)->name;
    r.sessions = int64_t(chosen.size());
    // The count comes from the plan, not from the rows changed; both rest on the same conditions
    // within one unit of work.
    r.frames = p.frames;
    r.artifacts = p.artifacts;
    r.source_removed = p.source_removed;
    return r;
}

// Reads a stored record without ever failing on its shape: no text, broken JSON or something other
// than an object gives an empty document, and an entry of the wrong type is left at its default.
MergeRecordDocument read_record_document(const std::optional<std::string>& stored_text)
{
    MergeRecordDocument d;
    if (!stored_text) return d;
    auto v = json_try_loads(*stored_text);
    // Some texts hold the document as a JSON string, that is, encoded twice. Such a string is
    // parsed once more; any further nesting counts as unreadable.
    if (v && v->is_string()) v = json_try_loads(v->get<std::string>());
    if (!v || !v->is_object()) return d;
    const Json& j = *v;
    // Returns an empty list for a missing key and skips elements that are not integers, so [4,
    // "x", 7] gives {4, 7}.
    auto ints = [&](const char* key) {
        std::vector<int64_t> out;
        if (j.contains(key) && j[key].is_array())
            for (const auto& e : j[key])
                if (e.is_number_integer()) out.push_back(e.get<int64_t>());
        return out;
    };
    if (j.contains("source_id") && j["source_id"].is_number_integer()) d.source_id = j["source_id"].get<int64_t>();
    if (j.contains("source") && j["source"].is_object()) d.source = j["source"];
    d.session_ids = ints("session_ids");
    d.frame_ids = ints("frame_ids");
    d.artifact_ids = ints("artifact_ids");
    d.plan_ids = ints("plan_ids");
    d.goal_ids = ints("goal_ids");
    if (j.contains("aliases") && j["aliases"].is_array())
        for (const auto& e : j["aliases"])
            if (e.is_string()) d.aliases.push_back(e.get<std::string>());
    if (j.contains("dropped_goals") && j["dropped_goals"].is_array())
        for (const auto& e : j["dropped_goals"])
            if (e.is_object()) d.dropped_goals.push_back(e);
    d.unfiled_frame_ids = ints("unfiled_frame_ids");
    d.target_frame_ids = ints("target_frame_ids");
    d.mosaic_of_records = ints("mosaic_of_records");
    if (j.contains("renamed_plans") && j["renamed_plans"].is_array())
        for (const auto& e : j["renamed_plans"])
            if (e.is_object()) d.renamed_plans.push_back(e);
    if (j.contains("hidden_objects") && j["hidden_objects"].is_array()) d.hidden_objects = j["hidden_objects"];
    if (j.contains("hidden_objects_at") && j["hidden_objects_at"].is_number_integer())
        d.hidden_objects_at = j["hidden_objects_at"].get<int64_t>();
    return d;
}

// Goals recorded without an integer id are skipped, so the result can be shorter than
// dropped_goals and must not be matched to it by index.
std::vector<int64_t> MergeRecordDocument::dropped_goal_ids() const
{
    std::vector<int64_t> out;
    for (const auto& g : dropped_goals)
        if (g.contains("id") && g["id"].is_number_integer()) out.push_back(g["id"].get<int64_t>());
    return out;
}

// Passes merge records from giver to receiver once none of their material is left with the giver.
// It judges by the current owners, so the moved rows have to be written before the call;
// except_record is left untouched.
void hand_over_records(db::Session& db, int64_t giver, int64_t receiver, int64_t except_record)
{
    // Read completely before the loop, which runs other queries and updates the very table being
    // read.
    std::vector<std::pair<int64_t, MergeRecordDocument>> records;
    {
        auto& st = db.prepare("SELECT id, record FROM project_merge WHERE target_id = ? AND id != ? ORDER BY id");
        st.bind_all(giver, except_record);
        while (st.step()) records.emplace_back(st.get_int(0), read_record_document(st.get_opt_text(1)));
        st.reset();
    }
    for (const auto& [id, doc] : records) {
        int64_t in_giver = 0, in_receiver = 0;
        auto tally = [&](const char* table, const std::vector<int64_t>& ids) {
            each_id_chunk(db, std::string("SELECT project_id FROM ") + table + " WHERE id IN ({ids})", ids,
                          [&](db::Statement& r) {
                              // A row without a project, or one owned by a third project, counts
                              // for neither side, and so does an id that no longer exists.
                              const auto owner = r.get_opt_int(0);
                              if (owner == giver) ++in_giver;
                              if (owner == receiver) ++in_receiver;
                          });
        };
        tally("session", doc.session_ids);
        tally("frame", doc.frame_ids);
        tally("pipeline_artifact", doc.artifact_ids);
        tally("stacking_plan", doc.plan_ids);
        tally("capture_goal", doc.goal_ids);
        for (const auto& alias : doc.aliases) {
            const auto owner = db.scalar_int("SELECT project_id FROM object_alias WHERE raw_object = ?", alias);
            if (owner == giver) ++in_giver;
            if (owner == receiver) ++in_receiver;
        }
        // Both conditions are needed. Two nights in the receiver and one still in the giver leave
        // the record where it is; three in the receiver move it. A record whose material is all
        // gone or elsewhere has 0 on both sides and stays.
        if (in_receiver > 0 && in_giver == 0)
            db.execute("UPDATE project_merge SET target_id = ? WHERE id = ?", receiver, id);
    }
}

}  // namespace keldary::project_merge
