/*
 * Works out which catalogue rows go when an import or a storage subtree is taken out of the
 * catalogue, and deletes them; it also lists imports, tests recorded files on disk and moves a
 * storage location to a new mount point. A removal starts by selecting frames and
 * processing-output rows, by import or by path, and from them derives the capture blocks and
 * projects left with nothing. That result, a Cascade, is what a preview returns and what the
 * deletion acts on, so both follow the same rules. It has to be computed while the rows still
 * exist, because emptiness is judged by comparing stored counts with removed counts. JSON
 * documents hold ids that no SQL delete reaches, so they are rewritten separately. The
 * availability check is independent of this: it gathers its rows first and then asks the file
 * system about each one.
 */
#include "domain/ingest/import_history.h"

#include "base/json.h"
#include "base/logs.h"
#include "base/text.h"
#include "base/threads.h"
#include "base/timeutil.h"
#include "domain/ingest/scanner.h"
#include "domain/ingest/volumes.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <system_error>
#include <unordered_map>
#include <unordered_set>

namespace keldary::import_history {

namespace fs = std::filesystem;

namespace {

const log::Logger& logger() { return log::get("keldary.domain.import_history"); }

using IdSet = std::unordered_set<int64_t>;

// Gives the inside of an SQL IN list: 3 yields "?,?,?". Zero would yield an empty string, a case
// run_in_chunks does not produce.
std::string placeholders(size_t n)
{
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) out += i ? ",?" : "?";
    return out;
}

// Runs prefix + "?,?,…" + suffix once per chunk of ids (below SQLite's bound
// parameter limit), binding `leading` first when given, and hands every result
// row to on_row. Full chunks share one cached statement; the remainder gets a
// statement of its own so the connection's cache does not fill with one entry
// per list length.
void run_in_chunks(db::Session& s, const std::string& prefix, const std::string& suffix,
                   const std::vector<int64_t>& ids, const std::function<void(const db::Statement&)>& on_row = {},
                   std::optional<int64_t> leading = std::nullopt)
{
    // One place below the limit is kept free for `leading`. Were the limit 1000, 2500 ids would
    // run as 999, 999 and 502, the first two through the same cached statement.
    const size_t chunk = db::kMaxBoundIds - 1;
    // An empty id list skips the loop, so no SQL runs at all. The callers rely on this and pass
    // lists that may be empty without testing them.
    for (size_t start = 0; start < ids.size(); start += chunk) {
        size_t n = std::min(chunk, ids.size() - start);
        std::string sql = prefix + placeholders(n) + suffix;
        std::unique_ptr<db::Statement> own;
        db::Statement* st;
        if (n == chunk) {
            st = &s.prepare(sql);
        } else {
            own = s.conn().prepare(sql);
            st = own.get();
        }
        int idx = 1;
        if (leading) st->bind(idx++, *leading);
        for (size_t i = 0; i < n; ++i) st->bind(idx++, ids[start + i]);
        // Stepping to the end is what carries out a DELETE or UPDATE too; those calls simply pass
        // no on_row.
        while (st->step())
            if (on_row) on_row(*st);
        // SQLite refuses new bindings on a statement that has been stepped until it is reset, and
        // the next full chunk binds this same statement again.
        st->reset();
    }
}

// Gives the previews their ascending id lists. Coming from a set, the list has no duplicates, so
// an id falls into one chunk and a GROUP BY count is not split over two.
std::vector<int64_t> sorted(const IdSet& ids)
{
    std::vector<int64_t> out(ids.begin(), ids.end());
    std::sort(out.begin(), out.end());
    return out;
}

// Empty parts are dropped, so "/a//b/" gives "a" and "b", and an empty path or "/" gives no parts.
std::vector<std::string> split_components(const std::string& relative_path)
{
    std::vector<std::string> parts;
    std::string current;
    for (char c : relative_path) {
        if (c == '/') {
            if (!current.empty()) parts.push_back(current);
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    if (!current.empty()) parts.push_back(current);
    return parts;
}

std::string last_component(const std::string& relative_path)
{
    auto parts = split_components(relative_path);
    return parts.empty() ? std::string() : parts.back();
}

// Turns an absent row into a LookupError, so the callers can use the result without a test of
// their own.
db::StorageLocation load_location(db::Session& s, int64_t location_id)
{
    auto loc = db::get<db::StorageLocation>(s, location_id);
    if (!loc) throw LookupError("storage location " + std::to_string(location_id) + " does not exist");
    return *loc;
}

db::ScanRoot load_root(db::Session& s, int64_t root_id)
{
    auto root = db::get<db::ScanRoot>(s, root_id);
    if (!root) throw LookupError("scan root " + std::to_string(root_id) + " does not exist");
    return *root;
}

bool has_mount(const db::StorageLocation& loc) { return loc.last_known_mount && !loc.last_known_mount->empty(); }

// Joins the stored path as it stands, unlike subtree_display_path, which takes a canonical one. An
// empty stored path returns the mount itself, since joining an empty path would add a trailing
// separator.
std::string import_display_path(const db::StorageLocation& loc, const std::string& stored_path)
{
    if (has_mount(loc)) {
        if (stored_path.empty()) return *loc.last_known_mount;
        return (fs::path(*loc.last_known_mount) / fs::path(stored_path)).string();
    }
    return loc.label + ": " + stored_path;
}

std::string subtree_display_path(const db::StorageLocation& loc, const std::string& canonical)
{
    // The dereference holds because has_mount tests the same condition under which path_on_mount
    // gives a value. Without a mount, the whole location shows as its label followed by ": .".
    if (has_mount(loc)) return *path_on_mount(loc.last_known_mount, canonical);
    return loc.label + ": " + (canonical.empty() ? std::string(".") : canonical);
}

// volumes::path_in_tree with the root folded once: a subtree is selected by
// testing every row of its location.
bool in_folded_tree(const std::string& stored, const std::string& folded_root)
{
    // An empty root means the whole location, and it takes in even rows whose stored path has no
    // canonical form. Under any other root such rows are left out.
    if (folded_root.empty()) return true;
    auto canon = volumes::try_canonical_relative_path(stored);
    if (!canon) return false;
    std::string folded = casefold(*canon);
    if (folded == folded_root) return true;
    // The character after the prefix must be a slash. With root "m31/lights", "M31/Lights/a.fits"
    // folds into the tree, while "m31/lights2/a.fits" shares the prefix but has "2" in that place
    // and stays out.
    return folded.size() > folded_root.size() && folded.compare(0, folded_root.size(), folded_root) == 0 &&
        folded[folded_root.size()] == '/';
}

// What the cascade needs of one removed frame.
struct FrameFacts {
    int64_t id = 0;
    std::optional<int64_t> session_id;
    std::optional<int64_t> project_id;
    std::optional<std::string> frame_type;
    std::string status_source;
    std::optional<double> exposure_seconds;
};

// Columns are read by position: read_facts takes 0 to 5 and subtree_cascade takes the path at 6. A
// new column belongs at the end, or both must change. The trailing space lets the callers append
// their WHERE clause directly.
constexpr const char* kFrameFactColumns =
    "SELECT id, session_id, project_id, frame_type, analysis_status_source, exposure_seconds, relative_path "
    "FROM frame ";

FrameFacts read_facts(const db::Statement& st)
{
    FrameFacts f;
    f.id = st.get_int(0);
    f.session_id = st.get_opt_int(1);
    f.project_id = st.get_opt_int(2);
    f.frame_type = st.get_opt_text(3);
    f.status_source = st.get_text(4);
    f.exposure_seconds = st.get_opt_double(5);
    return f;
}

// A preview with what the removal itself needs besides.
struct Cascade {
    RemovalPreview preview;
    std::unordered_map<int64_t, double> exposures;  // removed frame id -> exposure (absent as 0)
};

// Reads the database but changes nothing. Removed frames name the candidate blocks; frames and
// blocks together name the candidate projects; each candidate is then kept or given up by what
// would remain. Removed artifacts play no part in this: a project that only loses processing
// output is not a candidate, and neither is one that was already empty and is untouched by the
// removal.
Cascade build_cascade(db::Session& s, std::optional<int64_t> root_id, std::string display_path,
                      std::vector<FrameFacts> frames, std::vector<int64_t> artifact_ids)
{
    Cascade c;
    RemovalPreview& p = c.preview;
    p.root_id = root_id;
    p.path = std::move(display_path);

    IdSet frame_ids, sessions, projects;
    std::unordered_map<int64_t, int64_t> removed_per_session, removed_per_project;
    for (const auto& f : frames) {
        frame_ids.insert(f.id);
        // Every removed frame gets an entry, even without a recorded exposure, because
        // scrub_selection looks ids up with at(), which throws on an absent key.
        c.exposures[f.id] = f.exposure_seconds.value_or(0.0);
        // The two counts overlap: a "manual" frame counts in both, a frame with a source other
        // than "auto" and "manual" in the first alone.
        if (f.status_source != "auto") ++p.assessed_frames;
        if (f.status_source == "manual") ++p.hand_verdicts;
        if (f.frame_type &&
            std::find(scanner::POOL_FRAME_TYPES.begin(), scanner::POOL_FRAME_TYPES.end(), *f.frame_type) !=
                scanner::POOL_FRAME_TYPES.end())
            ++p.shared_calibration_frames;
        if (f.session_id) {
            sessions.insert(*f.session_id);
            ++removed_per_session[*f.session_id];
        }
        if (f.project_id) {
            projects.insert(*f.project_id);
            ++removed_per_project[*f.project_id];
        }
    }
    p.frames = int64_t(frames.size());
    p.frame_ids = sorted(frame_ids);
    std::sort(artifact_ids.begin(), artifact_ids.end());
    // unique only drops neighbours that are equal, so the sort above has to come first. The count
    // is taken after it.
    artifact_ids.erase(std::unique(artifact_ids.begin(), artifact_ids.end()), artifact_ids.end());
    p.artifact_ids = std::move(artifact_ids);
    p.artifacts = int64_t(p.artifact_ids.size());

    // The projects of the touched capture blocks are candidates as well.
    std::vector<int64_t> session_list = sorted(sessions);
    // A frame can belong to a block whose project it does not name itself; without this step that
    // project would be left behind after its last block is gone.
    run_in_chunks(s, "SELECT project_id FROM session WHERE project_id IS NOT NULL AND id IN (", ")", session_list,
                  [&](const db::Statement& st) { projects.insert(st.get_int(0)); });

    // A capture block stays while a frame outside the removal still belongs to it.
    IdSet empty_sessions;
    run_in_chunks(s, "SELECT session_id, COUNT(*) FROM frame WHERE session_id IN (", ") GROUP BY session_id",
                  session_list, [&](const db::Statement& st) {
                      int64_t sid = st.get_int(0);
                      // The frames are still in the table, so the count includes those to be
                      // removed. A block with 10 frames empties when all 10 go; with 7 of them
                      // going, 10 <= 7 fails and the block stays.
                      if (st.get_int(1) <= removed_per_session[sid]) empty_sessions.insert(sid);
                  });

    // A project stays while a frame outside the removal names it, or while any
    // capture block that is not emptied belongs to it.
    std::vector<int64_t> project_list = sorted(projects);
    IdSet staying;
    run_in_chunks(s, "SELECT project_id, COUNT(*) FROM frame WHERE project_id IN (", ") GROUP BY project_id",
                  project_list, [&](const db::Statement& st) {
                      int64_t pid = st.get_int(0);
                      auto it = removed_per_project.find(pid);
                      // A project reached through a block alone has no entry here and counts as 0
                      // removed, so a single frame naming it is enough to keep it.
                      int64_t removed = it == removed_per_project.end() ? 0 : it->second;
                      if (st.get_int(1) > removed) staying.insert(pid);
                  });
    run_in_chunks(s, "SELECT id, project_id FROM session WHERE project_id IN (", ")", project_list,
                  [&](const db::Statement& st) {
                      // A block that had no frames before the removal is not in empty_sessions, so
                      // it keeps its project too.
                      if (!empty_sessions.count(st.get_int(0))) staying.insert(st.get_int(1));
                  });
    IdSet empty_projects;
    // A project that neither query marked has no frame and no block left. This matters for the
    // deletion: nothing that stays in those two tables still names a project in this list.
    for (int64_t pid : project_list)
        if (!staying.count(pid)) empty_projects.insert(pid);

    p.session_ids = sorted(empty_sessions);
    p.project_ids = sorted(empty_projects);
    p.empty_sessions = int64_t(p.session_ids.size());
    p.empty_projects = int64_t(p.project_ids.size());
    // Each chunk returns its own total, so the rows are added up rather than assigned. The same
    // goes for the sums below.
    run_in_chunks(s, "SELECT COUNT(*) FROM object_alias WHERE project_id IN (", ")", p.project_ids,
                  [&](const db::Statement& st) { p.project_aliases += st.get_int(0); });
    run_in_chunks(s, "SELECT COUNT(*) FROM capture_goal WHERE project_id IN (", ")", p.project_ids,
                  [&](const db::Statement& st) { p.goals += st.get_int(0); });
    // SQLite comparisons yield 0 or 1, so they can be added up: a project with a focal length but
    // no rotation adds 1 to stated_values. Notes made of spaces alone do not count.
    run_in_chunks(s,
                  "SELECT (framing_focal_length_mm IS NOT NULL) + (framing_rotation_deg IS NOT NULL),"
                  " COALESCE(TRIM(notes), '') != '', rating IS NOT NULL FROM project WHERE id IN (",
                  ")", p.project_ids, [&](const db::Statement& st) {
                      p.stated_values += st.get_int(0);
                      p.notes += st.get_int(1);
                      p.ratings += st.get_int(2);
                  });
    // Adds to the same counter as the project notes above, so `notes` covers both kinds.
    run_in_chunks(s, "SELECT COUNT(*) FROM session WHERE COALESCE(TRIM(notes), '') != '' AND id IN (", ")",
                  p.session_ids, [&](const db::Statement& st) { p.notes += st.get_int(0); });
    // Scan errors are recorded per import; a subtree has no root_id and keeps the default of 0.
    if (root_id)
        p.scan_errors = s.scalar_int("SELECT COUNT(*) FROM scan_error WHERE scan_root_id = ?", *root_id).value_or(0);
    return c;
}

// Selects by the import that brought the rows, not by where they lie, so files since recorded
// under another location are included. A missing import throws; a missing storage location is
// tolerated and costs only the mount or label in the display path.
Cascade import_cascade(db::Session& s, int64_t root_id)
{
    db::ScanRoot root = load_root(s, root_id);
    auto loc = db::get<db::StorageLocation>(s, root.storage_location_id);
    std::string display = loc ? import_display_path(*loc, root.relative_path) : root.relative_path;

    std::vector<FrameFacts> frames;
    auto& fst = s.prepare(std::string(kFrameFactColumns) + "WHERE scan_root_id = ? ORDER BY id");
    fst.bind_all(root_id);
    while (fst.step()) frames.push_back(read_facts(fst));
    fst.reset();

    std::vector<int64_t> artifacts;
    auto& ast = s.prepare("SELECT id FROM pipeline_artifact WHERE scan_root_id = ? ORDER BY id");
    ast.bind_all(root_id);
    while (ast.step()) artifacts.push_back(ast.get_int(0));
    ast.reset();

    return build_cascade(s, root_id, std::move(display), std::move(frames), std::move(artifacts));
}

// Selects by the recorded location and path, whichever import brought the rows. The test runs here
// rather than in SQL because stored paths must be brought to canonical form and case-folded before
// they can be compared.
Cascade subtree_cascade(db::Session& s, int64_t location_id, const std::string& relative_path)
{
    db::StorageLocation loc = load_location(s, location_id);
    std::string canonical = volumes::canonical_relative_path(relative_path);
    std::string folded = casefold(canonical);

    std::vector<FrameFacts> frames;
    auto& fst = s.prepare(std::string(kFrameFactColumns) + "WHERE storage_location_id = ? ORDER BY id");
    fst.bind_all(location_id);
    while (fst.step())
        if (in_folded_tree(fst.get_text(6), folded)) frames.push_back(read_facts(fst));
    fst.reset();

    std::vector<int64_t> artifacts;
    auto& ast = s.prepare("SELECT id, relative_path FROM pipeline_artifact WHERE storage_location_id = ? ORDER BY id");
    ast.bind_all(location_id);
    while (ast.step())
        if (in_folded_tree(ast.get_text(1), folded)) artifacts.push_back(ast.get_int(0));
    ast.reset();

    // Passing no root id is what makes apply_removal leave the import rows and their scan errors
    // in place.
    return build_cascade(s, std::nullopt, subtree_display_path(loc, canonical), std::move(frames),
                         std::move(artifacts));
}

// ---- ids inside JSON documents

// Drops the listed ids from an array of ids; true when something was dropped.
bool drop_ids(Json& array, const IdSet& ids)
{
    if (!array.is_array()) return false;
    Json kept = Json::array();
    bool dropped = false;
    for (const auto& v : array) {
        // Elements that are not integers are kept as they are. With ids {5}, [3, 5, 7] becomes [3,
        // 7]; with no match the array is not touched.
        if (v.is_number_integer() && ids.count(v.get<int64_t>())) {
            dropped = true;
            continue;
        }
        kept.push_back(v);
    }
    if (dropped) array = std::move(kept);
    return dropped;
}

std::optional<int64_t> json_int(const Json& v)
{
    // A value such as "12" or 12.0 is not taken for an id and so matches nothing.
    if (v.is_number_integer()) return v.get<int64_t>();
    return std::nullopt;
}

// A stacking plan of a project that stays: groups of a capture block that is
// gone are dropped whole; removed frames leave the four id lists, and the
// group's seconds lose their exposure where they were among its frames.
bool scrub_selection(Json& selection, const IdSet& frames, const IdSet& sessions,
                     const std::unordered_map<int64_t, double>& exposures)
{
    // A document without a group array has nothing to scrub and is reported as unchanged.
    if (!selection.is_object() || !selection.contains("groups") || !selection["groups"].is_array()) return false;
    Json& groups = selection["groups"];
    Json kept = Json::array();
    bool changed = false;
    for (auto& g : groups) {
        if (g.is_object() && g.contains("session_id")) {
            auto sid = json_int(g["session_id"]);
            // A group whose block stays, or that has no integer session_id, goes on to the frame
            // scrub below.
            if (sid && sessions.count(*sid)) {
                changed = true;
                continue;
            }
        }
        if (g.is_object()) {
            double lost = 0.0;
            // The lost seconds must be summed before drop_ids runs, since it takes the very ids
            // out of frame_ids that are looked up here. Ids found only in the other three lists do
            // not reduce the seconds.
            if (g.contains("frame_ids") && g["frame_ids"].is_array())
                for (const auto& v : g["frame_ids"])
                    if (auto id = json_int(v); id && frames.count(*id)) lost += exposures.at(*id);
            for (const char* key : {"captured_frame_ids", "assessed_frame_ids", "frame_ids", "manual_frame_ids"})
                if (g.contains(key) && drop_ids(g[key], frames)) changed = true;
            if (lost > 0.0 && g.contains("seconds") && g["seconds"].is_number()) {
                double seconds = g["seconds"].get<double>() - lost;
                // With 900 seconds and one removed 300-second frame, 600 remain. Taking away the
                // last frame can leave a tiny or negative rest from floating-point arithmetic,
                // which becomes a plain 0.
                g["seconds"] = seconds > 1e-9 ? seconds : 0.0;
            }
        }
        kept.push_back(std::move(g));
    }
    // Groups are moved into `kept` in either case and put back only when something changed, so a
    // caller may save or go on using the document only after a true result.
    if (changed) groups = std::move(kept);
    return changed;
}

// Edits the record in place and tells whether it must be saved. Each set acts on its own part, so
// a caller with nothing to remove of one kind passes an empty set, as scrub_removed_projects does.
bool scrub_merge_record(Json& record, const IdSet& frames, const IdSet& sessions, const IdSet& artifacts,
                        const IdSet& projects)
{
    if (!record.is_object()) return false;
    bool changed = false;
    if (record.contains("session_ids")) changed |= drop_ids(record["session_ids"], sessions);
    if (record.contains("frame_ids")) changed |= drop_ids(record["frame_ids"], frames);
    if (record.contains("artifact_ids")) changed |= drop_ids(record["artifact_ids"], artifacts);
    // A split would otherwise put the source back into a mosaic that no longer exists.
    if (record.contains("source") && record["source"].is_object() && record["source"].contains("mosaic_id")) {
        auto mid = json_int(record["source"]["mosaic_id"]);
        if (mid && projects.count(*mid)) {
            // The key is kept with a null value rather than erased. json_int gives no id for null,
            // so a second pass finds nothing to change.
            record["source"]["mosaic_id"] = nullptr;
            changed = true;
        }
    }
    return changed;
}

// The setting is one JSON object keyed by project id written as text, so project 12 is erased as
// "12". An absent setting, or one that is not an object, is left alone.
void scrub_hidden_overlays(db::Session& s, const std::vector<int64_t>& project_ids)
{
    if (project_ids.empty()) return;
    const std::string key = "project_field_hidden_objects";
    if (auto hidden = db::get_setting(s, key); hidden && hidden->is_object()) {
        bool changed = false;
        for (int64_t pid : project_ids)
            if (hidden->erase(std::to_string(pid))) changed = true;
        if (changed) {
            // Once the last project's entry is gone the setting itself is deleted, instead of
            // leaving an empty object behind.
            if (hidden->empty())
                db::delete_setting(s, key);
            else
                db::put_setting(s, key, *hidden);
        }
    }
}

// Goes through all plans and merge records, because the ids sit inside their JSON where no column
// can select them. Rows without a match are not written, so their plans keep their updated_at.
void scrub_documents(db::Session& s, const Cascade& c)
{
    IdSet frames(c.preview.frame_ids.begin(), c.preview.frame_ids.end());
    IdSet sessions(c.preview.session_ids.begin(), c.preview.session_ids.end());
    IdSet artifacts(c.preview.artifact_ids.begin(), c.preview.artifact_ids.end());
    IdSet projects(c.preview.project_ids.begin(), c.preview.project_ids.end());
    // An import that brought no rows still catalogued has no ids to look for, so the tables need
    // not be read.
    if (frames.empty() && sessions.empty() && artifacts.empty() && projects.empty()) return;

    for (auto& plan : db::select<db::StackingPlan>(s, "ORDER BY id")) {
        if (projects.count(plan.project_id)) continue;  // goes with its project
        if (scrub_selection(plan.selection, frames, sessions, c.exposures)) {
            plan.updated_at = now_iso();
            db::update(s, plan);
        }
    }
    for (auto& merge : db::select<db::ProjectMerge>(s, "ORDER BY id")) {
        // The record is deleted along with its target project in apply_removal, so scrubbing it
        // would be wasted work.
        if (projects.count(merge.target_id)) continue;
        if (scrub_merge_record(merge.record, frames, sessions, artifacts, projects)) db::update(s, merge);
    }
    scrub_hidden_overlays(s, c.preview.project_ids);
}

// The order runs from what refers to what is referred to: output and frames, then blocks, then
// what hangs on the projects, then the projects, and the import row last. The JSON scrub comes
// first and takes its ids from the cascade, not from the tables. A new table that refers to one of
// these rows needs its own step before that row is deleted.
void apply_removal(db::Session& s, const Cascade& c)
{
    const RemovalPreview& p = c.preview;
    scrub_documents(s, c);
    run_in_chunks(s, "DELETE FROM pipeline_artifact WHERE id IN (", ")", p.artifact_ids);
    run_in_chunks(s, "DELETE FROM frame WHERE id IN (", ")", p.frame_ids);
    run_in_chunks(s, "DELETE FROM session WHERE id IN (", ")", p.session_ids);
    run_in_chunks(s, "DELETE FROM object_alias WHERE project_id IN (", ")", p.project_ids);
    run_in_chunks(s, "DELETE FROM project_merge WHERE target_id IN (", ")", p.project_ids);
    // What an emptied project still owns goes with it; what merely points at it
    // is let go, so the project rows can be deleted.
    run_in_chunks(s, "DELETE FROM capture_goal WHERE project_id IN (", ")", p.project_ids);
    run_in_chunks(s, "DELETE FROM stacking_plan WHERE project_id IN (", ")", p.project_ids);
    // A panel with frames or blocks of its own outlives its mosaic; it only loses the link.
    run_in_chunks(s, "UPDATE project SET mosaic_id = NULL WHERE mosaic_id IN (", ")", p.project_ids);
    // Output in the removal is already deleted by now, so this touches the rows that stay although
    // their project goes.
    run_in_chunks(s, "UPDATE pipeline_artifact SET project_id = NULL WHERE project_id IN (", ")", p.project_ids);
    run_in_chunks(s, "DELETE FROM project WHERE id IN (", ")", p.project_ids);
    if (p.root_id) {
        // The import's unreadable-file records were its scan's bookkeeping; a
        // later scan of the folder records them again.
        s.execute("DELETE FROM scan_error WHERE scan_root_id = ?", *p.root_id);
        s.execute("DELETE FROM scan_root WHERE id = ?", *p.root_id);
    }
    s.flush();
    logger().info("removed " + p.path + " from the catalogue: " + std::to_string(p.frames) + " frames, " +
                  std::to_string(p.artifacts) + " processing-output rows, " + std::to_string(p.empty_sessions) +
                  " capture blocks, " + std::to_string(p.empty_projects) + " projects");
}

}  // namespace

// ---- results

std::vector<AvailabilityEntry> AvailabilityResult::available() const
{
    std::vector<AvailabilityEntry> out;
    for (const auto& e : entries)
        if (e.available) out.push_back(e);
    return out;
}

// Contains files that could not be tested and rows with no known mount as well, since `available`
// stays false for both.
std::vector<AvailabilityEntry> AvailabilityResult::missing() const
{
    std::vector<AvailabilityEntry> out;
    for (const auto& e : entries)
        if (!e.available) out.push_back(e);
    return out;
}

// The kind is part of the key because ids come from two tables: frame 7 and artifact 7 are
// different records.
std::set<std::pair<std::string, int64_t>> AvailabilityResult::missing_keys() const
{
    std::set<std::pair<std::string, int64_t>> out;
    for (const auto& e : entries)
        if (!e.available) out.emplace(e.kind, e.record_id);
    return out;
}

std::optional<std::string> path_on_mount(const std::optional<std::string>& mount, const std::string& relative_path)
{
    if (!mount || mount->empty()) return std::nullopt;
    fs::path out(*mount);
    // Appending part by part drops leading slashes. Joined whole, a path such as "/M31/a.fits"
    // counts as absolute and would replace the mount; this way "/nas/astro" gives
    // "/nas/astro/M31/a.fits".
    for (const auto& part : split_components(relative_path)) out /= part;
    return out.string();
}

// ---- history

ScanCoverage coverage(db::Session& db)
{
    ScanCoverage c;
    // A capture folder holds a captured frame: a folder whose every frame is a
    // copy of one catalogued elsewhere is a backup, and a folder read without
    // frames (an empty mount folder, processing output alone) is none. Each
    // folder is one seek into the frames' folder index.
    auto& st = db.prepare("SELECT COUNT(*), MAX(last_scanned_at) FROM scan_root WHERE EXISTS (SELECT 1 FROM frame "
                          "WHERE frame.scan_root_id = scan_root.id AND frame.is_copy = 0)");
    // The aggregate query returns a row even when no folder qualifies: the count is then 0 and MAX
    // is NULL, which leaves last_scanned_at absent.
    if (st.step()) {
        c.roots = st.get_int(0);
        c.last_scanned_at = st.get_opt_text(1);
    }
    st.reset();
    return c;
}

namespace {

// Every import, newest scan first; `count` gives each one's files.
template <class Count>
std::vector<ScanRootSummary> summaries_counted(db::Session& db, const Count& count)
{
    std::vector<ScanRootSummary> out;
    std::vector<std::pair<db::ScanRoot, std::optional<db::StorageLocation>>> rows;
    for (auto& root : db::select<db::ScanRoot>(db, "ORDER BY last_scanned_at DESC"))
        rows.emplace_back(root, db::get<db::StorageLocation>(db, root.storage_location_id));
    for (auto& [root, loc] : rows) {
        ScanRootSummary sum;
        sum.root_id = root.id;
        sum.location_id = root.storage_location_id;
        // A stored path without a canonical form is passed on as it is, so the import still
        // appears in the list. The display path below is built from the stored spelling.
        sum.relative_path = volumes::try_canonical_relative_path(root.relative_path).value_or(root.relative_path);
        sum.path = loc ? import_display_path(*loc, root.relative_path) : root.relative_path;
        sum.volume = loc ? loc->label : std::string();
        sum.first_scanned_at = root.first_scanned_at;
        sum.last_scanned_at = root.last_scanned_at;
        sum.scan_count = root.scan_count;
        const ImportFileCounts files = count(root.id);
        sum.frames = files.frames;
        sum.artifacts = files.artifacts;
        sum.files_seen = root.files_seen;
        sum.unreadable_files = root.unreadable_files;
        out.push_back(std::move(sum));
    }
    return out;
}

}  // namespace

// Runs two count queries for each import; the overload below replaces them with a map lookup.
std::vector<ScanRootSummary> summaries(db::Session& db)
{
    return summaries_counted(db, [&](int64_t root_id) {
        ImportFileCounts files;
        files.frames = db.scalar_int("SELECT COUNT(*) FROM frame WHERE scan_root_id = ?", root_id).value_or(0);
        files.artifacts =
            db.scalar_int("SELECT COUNT(*) FROM pipeline_artifact WHERE scan_root_id = ?", root_id).value_or(0);
        return files;
    });
}

std::vector<ScanRootSummary> summaries(db::Session& db, const std::unordered_map<int64_t, ImportFileCounts>& counted)
{
    return summaries_counted(db, [&](int64_t root_id) {
        const auto it = counted.find(root_id);
        return it == counted.end() ? ImportFileCounts{} : it->second;
    });
}

std::unordered_map<int64_t, ImportFileCounts> file_counts(const scan_roots::CatalogSnapshot& snap)
{
    std::unordered_map<int64_t, ImportFileCounts> counted;
    // Items of one import mostly follow each other, in memory above all:
    // the map is looked up only where the import changes.
    std::optional<int64_t> last_root;
    // Points into the map. Inserting into an unordered_map does not move existing elements, so the
    // pointer stays good while other imports are added.
    ImportFileCounts* files = nullptr;
    for (const uint32_t place : snap.items.places_in_memory_order()) {
        const auto& item = snap.items[place];
        // Files that no import is recorded for are counted nowhere, and they do not interrupt a
        // run of one import.
        if (!item.scan_root_id) continue;
        // For imports in the order 4, 4, 4, 9, 4 the map is looked up three times, not five.
        if (item.scan_root_id != last_root) {
            last_root = item.scan_root_id;
            files = &counted[*last_root];
        }
        ++(item.is_frame() ? files->frames : files->artifacts);
    }
    return counted;
}

// ---- removal

RemovalPreview removal_preview(db::Session& db, int64_t root_id) { return import_cascade(db, root_id).preview; }

RemovalPreview subtree_removal_preview(db::Session& db, int64_t location_id, const std::string& relative_path)
{
    return subtree_cascade(db, location_id, relative_path).preview;
}

RemovalPreview remove_from_catalog(db::Session& db, int64_t root_id)
{
    // The cascade is computed afresh instead of being taken from the caller, so rows added or
    // moved since a preview was shown are judged as they are now.
    Cascade c = import_cascade(db, root_id);
    apply_removal(db, c);
    return c.preview;
}

RemovalPreview remove_subtree_from_catalog(db::Session& db, int64_t location_id, const std::string& relative_path)
{
    Cascade c = subtree_cascade(db, location_id, relative_path);
    apply_removal(db, c);
    return c.preview;
}

// ---- availability

namespace {

// One file to test, detached from the database so that no statement is open during the slow
// file-system calls. `kind` is not copied; check_availability passes string literals, which
// outlive the items.
struct CheckItem {
    const char* kind;
    int64_t id;
    int64_t location_id;
    std::string relative_path;
    std::string name;
};

// Appends to `out`, so one list can take the rows of both tables. The table name goes straight
// into the SQL text and must be a fixed name from the code. Exactly one id of the scope must be
// set, which check_availability verifies first: without a root_id, location_id is dereferenced
// untested.
void collect_items(db::Session& s, const char* table, const char* kind, const AvailabilityScope& scope,
                   std::vector<CheckItem>& out)
{
    std::string sql = std::string("SELECT id, storage_location_id, relative_path, file_name FROM ") + table;
    std::string folded;
    int64_t key;
    if (scope.root_id) {
        sql += " WHERE scan_root_id = ? ORDER BY id";
        key = *scope.root_id;
    } else {
        sql += " WHERE storage_location_id = ? ORDER BY id";
        key = *scope.location_id;
        folded = casefold(volumes::canonical_relative_path(scope.relative_path));
    }
    auto& st = s.prepare(sql);
    st.bind_all(key);
    while (st.step()) {
        std::string stored = st.get_text(2);
        // An import scope takes every row the query returns; the path test applies to a location
        // scope, where an empty path lets all rows through.
        if (!scope.root_id && !in_folded_tree(stored, folded)) continue;
        // The file is looked for under the stored names as the file system spells them.
        std::string canon = volumes::try_canonical_relative_path(stored, volumes::NATIVE).value_or(stored);
        auto file_name = st.get_opt_text(3);
        // Rows with no file name of their own, or an empty one, take the last part of the path.
        std::string name = file_name && !file_name->empty() ? *file_name : last_component(canon);
        out.push_back({kind, st.get_int(0), st.get_int(1), canon, std::move(name)});
    }
    st.reset();
}

// Whether a regular file exists at the path. Absence is a plain answer; any
// other failure (a share that stopped answering, no permission) leaves the
// file untestable, which the check counts as missing and reports.
bool regular_file_at(const std::string& path, std::optional<std::string>& error)
{
    std::error_code ec;
    fs::file_status st = fs::status(path, ec);
    if (ec) {
        if (ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory) return false;
        error = ec.message();
        return false;
    }
    // A directory or other special entry at the path gives false without an error: something is
    // there, but not the recorded file. fs::status follows links, so a link to a regular file
    // counts as present.
    return fs::is_regular_file(st);
}

}  // namespace

AvailabilityResult check_availability(db::Session& db, const AvailabilityScope& scope,
                                      const ProgressCallback& on_progress, const StopTest& should_stop)
{
    // The two are equal both when neither id is set and when both are, so one comparison rejects
    // both cases.
    if (scope.location_id.has_value() == scope.root_id.has_value())
        throw ValueError("choose exactly one catalogue availability scope");

    std::map<int64_t, std::optional<std::string>> mounts;
    for (const auto& loc : db::select<db::StorageLocation>(db, "ORDER BY id")) mounts[loc.id] = loc.last_known_mount;

    // Everything is collected before the first test, which also gives the progress callback its
    // total.
    std::vector<CheckItem> items;
    collect_items(db, "frame", "frame", scope, items);
    collect_items(db, "pipeline_artifact", "artifact", scope, items);

    // A mount point that itself cannot be reached (a share that stopped
    // answering) makes every file below it unreachable: it is asked once, so a
    // dead share costs one file-system timeout, not one per recorded file.
    std::map<int64_t, std::optional<std::string>> dead_mount;
    auto mount_failure = [&](int64_t location_id, const std::string& mount) -> const std::optional<std::string>& {
        auto it = dead_mount.find(location_id);
        if (it != dead_mount.end()) return it->second;
        std::error_code ec;
        (void)fs::status(mount, ec);
        std::optional<std::string> failure;
        // A mount folder that plainly does not exist is no failure here. Its files are then tested
        // one by one and come out as missing without an error text.
        if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
            failure = ec.message();
            logger().warning("the mount point " + mount + " cannot be reached: " + *failure);
        }
        // An answer without a failure is stored too, so a working mount is also asked once. The
        // returned reference stays valid because std::map does not move its elements on later
        // inserts.
        return dead_mount.emplace(location_id, failure).first->second;
    };

    AvailabilityResult result;
    const int64_t total = int64_t(items.size());
    int64_t number = 0;
    size_t unreachable = 0;
    for (const auto& item : items) {
        // Throwing discards the entries gathered so far, so a caller cannot mistake a partial list
        // for a full check.
        if (should_stop && should_stop()) throw AvailabilityCheckStopped("the availability check was stopped");
        ++number;
        AvailabilityEntry e;
        e.kind = item.kind;
        e.record_id = item.id;
        e.name = item.name;
        auto mount = mounts.find(item.location_id);
        // Without a known mount the entry has no path, and the file system is not asked: it ends
        // up as missing with no error.
        if (mount != mounts.end()) e.path = path_on_mount(mount->second, item.relative_path);
        if (on_progress) on_progress(number, total, item.name);
        if (e.path) {
            // mount->second holds a value here, since e.path is set only when the location was
            // found and its mount is not empty.
            if (const auto& failure = mount_failure(item.location_id, *mount->second))
                e.error = failure;
            else
                e.available = regular_file_at(*e.path, e.error);
            // The first few are named; the rest are counted.
            if (e.error && ++unreachable <= 20) logger().warning("could not test " + *e.path + ": " + *e.error);
        }
        result.entries.push_back(std::move(e));
    }
    if (unreachable) logger().info(std::to_string(unreachable) + " recorded paths could not be tested");
    result.checked_at = format_iso_utc(
        std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()), false);
    return result;
}

// ---- relink

db::StorageLocation relink_storage_location(db::Session& db, int64_t location_id, const std::string& folder)
{
    db::StorageLocation loc = load_location(db, location_id);
    // rfind with position 0 is a prefix test. It comes before volume_info, so a location that
    // cannot be relinked is refused without looking at the picked folder.
    if (loc.volume_id.rfind("vol-", 0) != 0)
        throw ValueError("this storage location has no stable Windows volume identity");
    return relink_storage_location_to(db, location_id, volumes::volume_info(folder));
}

db::StorageLocation relink_storage_location_to(db::Session& db, int64_t location_id, const volumes::VolumeInfo& info)
{
    db::StorageLocation loc = load_location(db, location_id);
    // Repeated because this function can be called directly with a volume that is already
    // described.
    if (loc.volume_id.rfind("vol-", 0) != 0)
        throw ValueError("this storage location has no stable Windows volume identity");
    // The identity must match before anything is written; otherwise every path recorded on this
    // location would be looked for on a foreign volume.
    if (info.volume_id != loc.volume_id) throw ValueError("the selected path belongs to a different volume");
    loc.last_known_mount = info.last_known_mount;
    loc.total_bytes = info.total_bytes;
    loc.free_bytes = info.free_bytes;
    loc.last_seen_at = now_iso();
    db::update(db, loc);
    db.flush();
    logger().info("relinked " + loc.label + " to " + info.last_known_mount);
    return loc;
}

// ---- worker

void scrub_removed_projects(db::Session& db, const std::vector<int64_t>& project_ids)
{
    if (project_ids.empty()) return;
    const IdSet projects(project_ids.begin(), project_ids.end());
    const IdSet none;
    struct Row {
        int64_t id;
        Json record;
    };
    // Changed records are gathered first and written after the read has finished, so the table is
    // not updated while a statement is still walking over it.
    std::vector<Row> changed;
    auto& st = db.prepare("SELECT id, target_id, record FROM project_merge ORDER BY id");
    while (st.step()) {
        // Merges into a removed project are passed over because the caller deletes those rows; a
        // NULL record holds nothing to scrub.
        if (projects.count(st.get_int(1)) || st.is_null(2)) continue;
        auto record = json_try_loads(st.get_text(2));
        // With the three other sets empty, only the mosaic id in the source state can change.
        if (record && scrub_merge_record(*record, none, none, none, projects))
            changed.push_back({st.get_int(0), std::move(*record)});
    }
    st.reset();
    for (const auto& row : changed)
        db.execute("UPDATE project_merge SET record = ? WHERE id = ?", json_dumps(row.record), row.id);
    scrub_hidden_overlays(db, project_ids);
    db.flush();
}

}  // namespace keldary::import_history
