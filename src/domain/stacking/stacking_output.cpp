/*
 * Turns a saved stacking plan into a folder tree of raw frames, copied or hard linked, and can
 * later take the generated files away again. build_plan gives each frame a target below the root
 * and a status, and execute acts only when can_execute accepts that judgement. The manifest that
 * execute writes joins the two halves: build_removal_plan reads it back and checks the recorded
 * files against the disk, and execute_removal repeats that check before it deletes. In both
 * directions one blocking item stops the run before it starts, whereas an ordinary file error
 * during a run is recorded and the next item follows. A destination drive that goes away ends an
 * output early and leaves its announced items open in the manifest.
 */
#include "domain/stacking/stacking_output.h"

#include "base/file_safety.h"
#include "base/text.h"
#include "base/timeutil.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/move_engine.h"
#include "domain/fileops/organizer.h"
#include "domain/fileops/volume_cache.h"
#include "domain/ingest/checksums.h"
#include "domain/ingest/file_paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <map>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace keldary::stacking_output {

namespace fs = std::filesystem;
using file_ops::Manifest;

namespace {

// Files an output announces in one synced write before touching them.
constexpr size_t kBeginBatch = 32;

static_assert(std::string_view(OP_HARDLINK) == file_ops::OP_HARDLINK, "recovery must know an output's links as links");

// Reads a JSON number as an id or a size; text, booleans and null give nothing, so callers decide
// themselves whether digits in a string count.
std::optional<int64_t> whole_number(const Json& v)
{
    if (v.is_number_integer()) return v.get<int64_t>();
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        return u <= uint64_t(INT64_MAX) ? std::optional<int64_t>(int64_t(u)) : std::nullopt;
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // A float counts only when it is whole: 12.0 gives 12, 12.5 gives nothing. The bound stays
        // just under 2^63 (about 9.223e18), because casting a larger double to int64_t is
        // undefined.
        if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18) return int64_t(d);
        return std::nullopt;
    }
    return std::nullopt;
}

// An id list entry: an integer, or a text made only of decimal digits.
std::optional<int64_t> id_entry(const Json& v)
{
    if (v.is_number_integer() || v.is_number_unsigned()) return whole_number(v);
    if (v.is_string()) {
        const std::string s = v.get<std::string>();
        // Eighteen digits at most: the largest such text, 999999999999999999, still fits int64_t,
        // so stoll below cannot overflow. A sign or a blank also disqualifies the entry.
        if (s.empty() || s.size() > 18 || !std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return std::stoll(s);
    }
    return std::nullopt;
}

// A run line's number: an integer, a whole float or a text of one.
std::optional<int64_t> recorded_int(const Json& run, const char* key)
{
    // An absent member and one of the wrong type both end as no value. Text is trimmed first, so "
    // 42 " reads as 42, while a lone "-" is refused because no digit follows the sign.
    auto it = run.find(key);
    if (it == run.end()) return std::nullopt;
    if (auto n = whole_number(*it)) return n;
    if (it->is_string()) {
        const std::string s = trim(it->get<std::string>());
        if (s.empty()) return std::nullopt;
        const size_t start = s[0] == '-' ? 1 : 0;
        if (start == s.size() || s.size() > 19 ||
            !std::all_of(s.begin() + start, s.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        return std::stoll(s);
    }
    return std::nullopt;
}

// Gives nothing for a missing member as well as for one that is not a string, so a null in the
// manifest reads like an absent one. An empty string is returned as it is, and callers who mind
// test for it.
std::optional<std::string> recorded_text(const Json& j, const char* key)
{
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Uses lstat, which does not follow links: a symbolic link whose goal is gone still occupies the
// name and counts as something there.
bool anything_at(const fs::path& p)
{
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Uses stat, which follows links, so a source that is a symbolic link to a regular file is
// accepted. Folders, devices and dangling links are not.
bool is_regular(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Changes ASCII letters only, which is enough for hex digits and independent of the locale. It
// lets a digest recorded in capitals compare equal to a computed one.
std::string lower_hex(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

std::string error_text(const KeldaryError& e) { return e.kind() + ": " + e.message(); }

// Labelled like the project's own OSError, so that failures from either source read alike in the
// manifest and in an item's reason.
std::string error_text(const fs::filesystem_error& e) { return std::string("OSError: ") + e.what(); }

// The path made absolute with every existing link resolved; a path that does
// not exist yet keeps its missing tail as written.
fs::path resolved(const fs::path& p)
{
    std::error_code ec;
    fs::path out = fs::weakly_canonical(fs::absolute(p), ec);
    // When the links cannot be resolved, the path is only tidied as text: "." and ".." are folded
    // without asking the disk, and links stay in it.
    if (ec) return fs::absolute(p).lexically_normal();
    return out;
}

// Compares the paths as text without asking the disk, so both must be resolved beforehand. Against
// /out, the path /out/a/b gives "a/b" and passes, /out itself gives "." and fails, and /other
// gives "../other" and fails on its first part.
bool strictly_below(const fs::path& path, const fs::path& root)
{
    const fs::path rel = path.lexically_relative(root);
    if (rel.empty() || rel == ".") return false;
    const std::string first = rel.begin()->string();
    return first != ".." && !rel.is_absolute();
}

// A frame's database row with the path its raw file should have on this machine. The path need not
// be absolute or exist; source_facts tests both.
struct FrameRow {
    db::Frame frame;
    fs::path source;
};

// Loads the rows of the given ids, keyed by id. An id without a row is simply absent from the
// result, and that absence is how build_plan notices a frame that was deleted after the plan was
// saved.
std::unordered_map<int64_t, FrameRow> read_frames(db::Session& db, const std::vector<int64_t>& ids)
{
    std::unordered_map<int64_t, FrameRow> out;
    if (ids.empty()) return out;
    std::unordered_map<int64_t, std::optional<std::string>> mounts;
    {
        // The mounts are read once up front, so each frame's storage location is a map lookup and
        // not a query of its own.
        auto& st = db.prepare("SELECT id, last_known_mount FROM storage_location");
        while (st.step()) mounts[st.get_int(0)] = st.get_opt_text(1);
        st.reset();
    }
    // One statement takes at most kMaxBoundIds bound values, so a longer id list is read in
    // slices. The last slice may be shorter, and its clause then has fewer question marks.
    for (size_t at = 0; at < ids.size(); at += db::kMaxBoundIds) {
        const size_t n = std::min(db::kMaxBoundIds, ids.size() - at);
        std::string clause = "WHERE id IN (";
        for (size_t k = 0; k < n; ++k) clause += k ? ",?" : "?";
        clause += ")";
        db::Statement& st = db::select_statement<db::Frame>(db, clause);
        // Bind positions start at 1 while k starts at 0.
        for (size_t k = 0; k < n; ++k) st.bind(int(k + 1), ids[at + k]);
        while (st.step()) {
            db::Frame frame = db::read_row<db::Frame>(st);
            auto m = mounts.find(frame.storage_location_id);
            fs::path source =
                file_ops::absolute_source(frame.relative_path, m == mounts.end() ? std::nullopt : m->second);
            // The id is taken out before the frame is moved into the map, since the moved-from
            // frame must not be read in the same call.
            const int64_t id = frame.id;
            out.emplace(id, FrameRow{std::move(frame), std::move(source)});
        }
        st.reset();
    }
    return out;
}

// The judgement of an item whose frame was found, in order: two items aiming
// at one target (by case-folded path) collide; a hard link needs the target on
// the source's volume and a volume that takes links; a target already there is
// either this very file (nothing to do) or a different file (a conflict).
class ItemJudge {
public:
    ItemJudge(const fs::path& root, bool hardlink) : root_(root), hardlink_(hardlink) {}

    // Sets the item's target and may replace its status, so source_facts, or the branch for a
    // missing frame, must have set source and status before. An item that stays READY has a free
    // target and can be written.
    void place(OutputItem& item, const fs::path& relative)
    {
        item.relative_target = relative;
        item.target = root_ / relative;
        // Claimed by the full path's case-folded text: two names differing
        // only in letter case are one file on many volumes.
        const std::string claim = casefold(item.target.string());
        // The claim comes before the status test, so an item whose source is missing holds its
        // path too. The first item keeps the target and later ones conflict: with "M31.fits"
        // placed, "m31.FITS" in the same folder is refused.
        if (!claimed_.insert(claim).second) {
            item.status = file_ops::TARGET_CONFLICT;
            item.reason = REASON_SAME_TARGET;
            return;
        }
        if (item.status != file_ops::READY) return;
        // A hard link is a second name for one inode and cannot reach into another file system, so
        // this is settled before asking whether the volume takes links at all.
        if (hardlink_ && !file_ops::same_volume(item.source, item.target)) {
            item.status = LINK_UNAVAILABLE;
            item.reason = REASON_CROSS_VOLUME;
            return;
        }
        if (hardlink_ && !links_possible(item)) {
            item.status = LINK_UNAVAILABLE;
            item.reason = REASON_NO_LINKS;
            return;
        }
        if (!anything_at(item.target)) return;
        // A link of an earlier output is the source's own file: nothing to hash.
        const bool identical =
            file_ops::same_file(item.source, item.target) || file_ops::same_file_content(item.source, item.target);
        // An identical file does not block, so an output that was cut short can be planned again
        // and only the rest gets written. A different file blocks the whole plan, and nothing is
        // overwritten.
        item.status = identical ? file_ops::ALREADY_PRESENT : file_ops::TARGET_CONFLICT;
        item.reason = identical ? REASON_IDENTICAL : REASON_DIFFERENT;
    }

private:
    // Asked once per volume: exFAT and FAT take no hard link at all.
    bool links_possible(const OutputItem& item)
    {
        const auto device = file_ops::device_of(item.target);
        // With no device known there is no key to remember an answer under, so the item passes
        // here. execute asks hard_links_supported again for the first ready item before it writes.
        if (!device) return true;
        auto it = links_.find(*device);
        if (it == links_.end())
            it = links_.emplace(*device, file_ops::hard_links_supported(item.source, item.target.parent_path())).first;
        return it->second;
    }

    fs::path root_;
    bool hardlink_;
    // Case-folded full target paths handed out so far. Lights and calibration frames go through
    // the same judge, so a clash between the two kinds is found as well.
    std::unordered_set<std::string> claimed_;
    // Answers of hard_links_supported by the target's device number.
    std::unordered_map<uint64_t, bool> links_;
};

// Fills in source, size and the first status, READY or SOURCE_MISSING. The caller passes the
// reason for an unreachable file, because lights and calibration frames word it differently.
void source_facts(OutputItem& item, const FrameRow& row, const char* unreachable)
{
    item.source = row.source;
    item.size_bytes = row.frame.file_size_bytes.value_or(0);
    const bool reachable = row.source.is_absolute() && is_regular(row.source);
    // The size in the database is preferred. Only when it is absent or not positive is the disk
    // asked, and a failing query leaves 0, which then adds nothing to the space the plan requires.
    if (item.size_bytes <= 0 && reachable) {
        std::error_code ec;
        const auto size = fs::file_size(row.source, ec);
        item.size_bytes = ec ? 0 : int64_t(size);
    }
    if (reachable) {
        item.status = file_ops::READY;
        item.reason.reset();
    } else {
        item.status = file_ops::SOURCE_MISSING;
        item.reason = unreachable;
    }
}

// The removal check of one recorded file (also run right before its unlink).
void verify_removal(RemovalItem& item, const fs::path& root)
{
    // The item may be a copy that was judged before, so the old reason is cleared; a REMOVABLE
    // result must not carry one.
    item.reason.reset();
    try {
        // Comes first, so that a file outside the root is never opened or hashed. The target has
        // to be resolved already, as build_removal_plan does, because the comparison is made on
        // text.
        if (!strictly_below(item.target, root)) {
            item.status = OUTSIDE_ROOT;
            item.reason = "the recorded target is outside the output root";
            return;
        }
        if (!anything_at(item.target)) {
            item.status = ABSENT;
            item.reason = "the generated file is already absent";
            return;
        }
        struct stat st {};
        // lstat again, so a symbolic link put at this path after it was resolved counts as changed
        // and is not followed.
        if (::lstat(item.target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
            item.status = CHANGED;
            item.reason = "the recorded target is no longer a file";
            return;
        }
        // A record whose target is the raw file it names can never be
        // proved to be a generated file.
        if (!item.source.empty() && item.source.is_absolute() && resolved(item.source) == item.target) {
            item.status = UNVERIFIABLE;
            item.reason = "the manifest cannot verify this generated file";
            return;
        }
        // A recorded digest alone decides, for links as well as copies. A hard link shares its
        // content with the raw file, so editing the raw file in place changes the generated name
        // too and makes the item CHANGED.
        if (item.expected_hash) {
            if (checksums::file_hash(item.target) == lower_hex(*item.expected_hash)) {
                item.status = REMOVABLE;
            } else {
                item.status = CHANGED;
                item.reason = "the generated file was changed after output";
            }
            return;
        }
        // Without a digest the only proof left is that the target is still the same file as the
        // recorded source. A copy has no such tie and falls through to UNVERIFIABLE.
        if (item.operation == OP_HARDLINK && is_regular(item.source) && file_ops::same_file(item.source, item.target)) {
            item.status = REMOVABLE;
            return;
        }
        item.status = UNVERIFIABLE;
        item.reason = "the manifest cannot verify this generated file";
    } catch (const KeldaryError& e) {
        // A file that cannot be read is not proved to be generated, so the error becomes a
        // blocking status and does not end the check of the other items.
        item.status = UNVERIFIABLE;
        item.reason = error_text(e);
    } catch (const fs::filesystem_error& e) {
        item.status = UNVERIFIABLE;
        item.reason = error_text(e);
    }
}

// Deletes the folders a removal emptied, from the file's folder upwards,
// with rmdir only: a folder holding anything stays, and the root and what
// lies above it are never touched.
void remove_emptied_folders(const fs::path& file, const fs::path& root)
{
    fs::path dir = file.parent_path();
    // For root /out and file /out/P/N/a.fits this tries /out/P/N, then /out/P, and ends at /out,
    // which is not strictly below itself.
    while (strictly_below(dir, root)) {
        // rmdir refuses a folder that still holds something. The loop can end there, since the
        // parent then holds at least this folder.
        if (::rmdir(dir.c_str()) != 0) break;
        // The removed entry lived in the parent folder, so the parent is what has to be synced.
        file_safety::try_fsync_dir(dir.parent_path());
        dir = dir.parent_path();
    }
}

}  // namespace

// ALREADY_PRESENT is left out on purpose: such an item needs no work and must not hold up the
// others.
bool is_blocking(const std::string& status)
{
    return status == file_ops::SOURCE_MISSING || status == file_ops::TARGET_CONFLICT || status == LINK_UNAVAILABLE;
}

// ABSENT does not block, so a removal that was interrupted or partly failed can be run again for
// the files that remain.
bool is_removal_blocking(const std::string& status)
{
    return status == CHANGED || status == UNVERIFIABLE || status == OUTSIDE_ROOT;
}

std::vector<OutputItem> OutputPlan::ready_items() const
{
    std::vector<OutputItem> out;
    for (const auto& i : items)
        if (i.status == file_ops::READY) out.push_back(i);
    return out;
}

int64_t OutputPlan::already_present() const
{
    return std::count_if(items.begin(), items.end(),
                         [](const OutputItem& i) { return i.status == file_ops::ALREADY_PRESENT; });
}

int64_t OutputPlan::calibration_items() const
{
    return std::count_if(items.begin(), items.end(), [](const OutputItem& i) { return i.frame_type != "light"; });
}

int64_t OutputPlan::missing_calibration_sets() const
{
    return std::count_if(calibration_sets.begin(), calibration_sets.end(),
                         [](const calibration::SelectedSet& s) { return s.missing(); });
}

int64_t OutputPlan::short_calibration_sets() const
{
    return std::count_if(calibration_sets.begin(), calibration_sets.end(),
                         [](const calibration::SelectedSet& s) { return s.short_(); });
}

std::vector<OutputItem> OutputPlan::blocked_items() const
{
    std::vector<OutputItem> out;
    for (const auto& i : items)
        if (is_blocking(i.status)) out.push_back(i);
    return out;
}

// No value means that the free space is unknown, which is different from too little. An exact fit
// counts as enough.
std::optional<bool> OutputPlan::enough_space() const
{
    if (!free_bytes) return std::nullopt;
    return required_bytes <= *free_bytes;
}

// Needs at least one READY item, no blocking one and no issue with the root. Unknown free space
// does not forbid the run; only a known shortage does. A plan whose files are all present already
// has nothing to do and gives false.
bool OutputPlan::can_execute() const
{
    const bool any_ready =
        std::any_of(items.begin(), items.end(), [](const OutputItem& i) { return i.status == file_ops::READY; });
    const bool blocked =
        std::any_of(items.begin(), items.end(), [](const OutputItem& i) { return is_blocking(i.status); });
    return any_ready && !blocked && !root_issue && enough_space().value_or(true);
}

std::vector<RemovalItem> RemovalPlan::removable_items() const
{
    std::vector<RemovalItem> out;
    for (const auto& i : items)
        if (i.status == REMOVABLE) out.push_back(i);
    return out;
}

std::vector<RemovalItem> RemovalPlan::absent_items() const
{
    std::vector<RemovalItem> out;
    for (const auto& i : items)
        if (i.status == ABSENT) out.push_back(i);
    return out;
}

std::vector<RemovalItem> RemovalPlan::blocked_items() const
{
    std::vector<RemovalItem> out;
    for (const auto& i : items)
        if (is_removal_blocking(i.status)) out.push_back(i);
    return out;
}

// Adds up the sizes recorded in the manifest. For hard links this is not the space regained, since
// the raw file keeps the data alive under its own name.
int64_t RemovalPlan::removable_bytes() const
{
    int64_t total = 0;
    for (const auto& i : items)
        if (i.status == REMOVABLE) total += i.size_bytes;
    return total;
}

// A single blocking item answers false at once. A plan that is empty, or whose files are all
// absent, is false too, as there is nothing to delete.
bool RemovalPlan::can_execute() const
{
    bool any = false;
    for (const auto& i : items) {
        if (is_removal_blocking(i.status)) return false;
        any = any || i.status == REMOVABLE;
    }
    return any;
}

OutputPlan build_plan(db::Session& db, const stacking::StoredPlan& saved, const fs::path& root,
                      const std::string& layout, const std::string& mode, bool include_calibration)
{
    if (layout != LAYOUT_SIGNAL_NIGHT && layout != LAYOUT_NIGHT_SIGNAL)
        throw OutputError("unknown stacking output layout: " + layout);
    if (mode != MODE_COPY && mode != MODE_HARDLINK) throw OutputError("unknown stacking output mode: " + mode);
    OutputPlan plan;
    // The destination may not exist yet: resolved as far as it does.
    plan.root = resolved(root);
    const auto project = db::get<db::Project>(db, saved.project_id);
    if (!project) throw OutputError("the project no longer exists");
    plan.stored_plan_id = saved.id;
    plan.stored_plan_name = saved.name;
    plan.project_id = project->id;
    plan.project_name = project->name;
    plan.layout = layout;
    plan.mode = mode;

    // Pointers into saved.selection, which outlives this function's work. Entries that are not
    // objects are dropped here, so the loops below can use find on each group.
    std::vector<const Json*> groups;
    if (saved.selection.is_object()) {
        auto it = saved.selection.find("groups");
        if (it != saved.selection.end() && it->is_array())
            for (const Json& g : *it)
                if (g.is_object()) groups.push_back(&g);
    }
    // Distinct ids in order of first mention. They load the frames in one go and later tell
    // calibration::selected_sets which lights need calibration.
    std::vector<int64_t> collected;
    {
        std::unordered_set<int64_t> seen;
        for (const Json* g : groups) {
            auto ids = g->find("frame_ids");
            if (ids == g->end() || !ids->is_array()) continue;
            for (const Json& v : *ids)
                if (auto id = id_entry(v); id && seen.insert(*id).second) collected.push_back(*id);
        }
    }
    const auto frames = read_frames(db, collected);

    // A light ends up as root / project / plan / two group folders / file name. The names pass
    // through text_segment to serve as path parts, here and for the group folders below.
    const fs::path base = fs::path(file_ops::text_segment(project->name, "Project")) /
        file_ops::text_segment(saved.name, "Stacking plan");
    // One judge serves the whole plan, because it can only find clashes among the targets it has
    // placed itself.
    ItemJudge judge(plan.root, mode == MODE_HARDLINK);

    for (const Json* g : groups) {
        auto s = g->find("session_id"), f = g->find("filter"), l = g->find("line");
        // A group lacking one of these members, or with filter or line not a string, yields no
        // items, since its folder could not be named.
        if (s == g->end() || f == g->end() || l == g->end() || !f->is_string() || !l->is_string()) continue;
        const auto session = whole_number(*s);
        if (!session) continue;
        const std::string filter = f->get<std::string>(), line = l->get<std::string>();
        std::optional<std::string> night = recorded_text(*g, "night");
        // An empty night is treated like an absent one, so both reach text_segment as no value and
        // share one folder.
        if (night && night->empty()) night.reset();
        const std::string night_segment = file_ops::text_segment(night, "Unknown night");
        // Filter "L" with line "lum" gives the text "L - lum". The layout decides only whether
        // this folder lies outside the night folder or inside it.
        const std::string signal_segment = file_ops::text_segment(filter + " - " + line, "Unknown signal");
        const fs::path group_folder = layout == LAYOUT_SIGNAL_NIGHT ? fs::path(signal_segment) / night_segment
                                                                    : fs::path(night_segment) / signal_segment;
        auto ids = g->find("frame_ids");
        if (ids == g->end() || !ids->is_array()) continue;
        for (const Json& v : *ids) {
            auto id = id_entry(v);
            if (!id) continue;
            OutputItem item;
            item.frame_id = *id;
            item.frame_type = "light";
            item.session_id = *session;
            item.night = night;
            item.filter_name = filter;
            item.line = line;
            std::string name;
            auto row = frames.find(*id);
            // The frame's row is gone. The item is kept under a made-up name, such as
            // frame-17.fits for id 17, so the loss shows in the plan and blocks it instead of
            // leaving a light out unseen.
            if (row == frames.end()) {
                name = "frame-" + std::to_string(*id) + ".fits";
                item.source = name;
                item.size_bytes = 0;
                item.status = file_ops::SOURCE_MISSING;
                item.reason = REASON_FRAME_GONE;
            } else {
                source_facts(item, row->second, REASON_RAW_UNREACHABLE);
                name = file_ops::output_name(row->second.frame, row->second.source);
            }
            judge.place(item, base / group_folder / name);
            plan.items.push_back(std::move(item));
        }
    }

    if (include_calibration) {
        plan.calibration_sets = calibration::selected_sets(db, collected);
        // Gives one item per calibration frame even when several sets use it; the set listed last
        // supplies night and kind. The ordered map makes the items come out by ascending id. Its
        // pointers aim into plan.calibration_sets, which must not change while they are used.
        std::map<int64_t, const calibration::SelectedSet*> set_of;
        for (const auto& set : plan.calibration_sets)
            for (int64_t id : set.frame_ids) set_of[id] = &set;
        std::vector<int64_t> ids;
        for (const auto& [id, set] : set_of) ids.push_back(id);
        const auto rows = read_frames(db, ids);
        for (const auto& [id, set] : set_of) {
            auto row = rows.find(id);
            if (row == rows.end()) continue;
            const db::Frame& frame = row->second.frame;
            OutputItem item;
            item.frame_id = id;
            item.frame_type = frame.frame_type.value_or(set->kind);
            item.session_id = frame.session_id.value_or(0);
            item.night = set->night;
            // The frame's own filter wins if it is not empty, then the set's, then "-" for none.
            item.filter_name = frame.filter && !frame.filter->empty() ? *frame.filter : set->filter.value_or("-");
            item.line = set->kind;
            source_facts(item, row->second, REASON_CALIBRATION_UNREACHABLE);
            const std::string name = file_ops::output_name(frame, row->second.source);
            judge.place(item, base / file_ops::calibration_hierarchy(frame, *set) / name);
            plan.items.push_back(std::move(item));
        }
    }

    // Only copies take room for data, and only READY items are written. With ready files of 50 and
    // 30 MB and one of 40 MB already present, 80 MB are required; in hard link mode the sum stays
    // 0.
    if (mode == MODE_COPY)
        for (const auto& item : plan.items)
            if (item.status == file_ops::READY) plan.required_bytes += item.size_bytes;
    plan.free_bytes = file_ops::free_bytes(plan.root);
    plan.root_issue = file_ops::destination_issue(db, plan.root);
    plan.destination = file_ops::destination_volume_of(plan.root);
    return plan;
}

// Places the READY items in plan order and returns the manifest of the run. A file that fails is
// recorded there and does not throw, so callers learn the outcome from the manifest.
Manifest execute(const OutputPlan& plan, const OutputProgress& on_progress)
{
    if (!plan.can_execute()) throw OutputError("the stacking output plan is not safe to execute");
    // A volume swapped since the check for one without links: refused before anything is written.
    if (plan.mode == MODE_HARDLINK) {
        const std::vector<OutputItem> items = plan.ready_items();
        if (!items.empty() && !file_ops::hard_links_supported(items.front().source, items.front().target))
            throw OutputError(REASON_NO_LINKS);
    }
    // Members of the run line. output_manifests later finds the output by project_id and
    // stacking_plan_id, and build_removal_plan takes the names from here, so renaming one would
    // hide existing outputs.
    Json further = Json::object();
    further["project_id"] = plan.project_id;
    further["project_name"] = plan.project_name;
    further["stacking_plan_id"] = plan.stored_plan_id;
    further["stacking_plan_name"] = plan.stored_plan_name;
    further["output_mode"] = plan.mode;
    std::optional<file_ops::DestinationVolume> destination = plan.destination;
    if (!destination) destination = file_ops::destination_volume_of(plan.root);
    if (destination) further[file_ops::DESTINATION_VOLUME_MEMBER] = destination->volume_id;
    Manifest manifest = Manifest::create(plan.root, file_ops::STACKING_OUTPUT, further);

    const bool hardlink = plan.mode == MODE_HARDLINK;
    const std::string operation = hardlink ? OP_HARDLINK : file_ops::OP_COPY_VERIFY;
    const std::vector<OutputItem> ready = plan.ready_items();
    const int64_t total = int64_t(ready.size());
    int64_t current = 0, created = 0, failed = 0;
    // How many ready items have their begin line in the manifest.
    size_t announced = 0;
    // Set when the drive went away: what is announced and not done stays
    // open for recovery, which settles it once the drive is back.
    std::optional<file_ops::RunStop> stop;
    // With no known destination volume this is always false, and a vanished drive then shows only
    // as failures of single files.
    auto gone = [&](const OutputItem& item) {
        return destination && !file_ops::still_on(*destination, item.target.parent_path());
    };
    for (const OutputItem& item : ready) {
        const std::string source = item.source.string(), target = item.target.string();
        // True whenever the announced batch is used up. With 70 ready items it holds at current 0,
        // 32 and 64 and announces 32, 32 and 6. It relies on current growing by exactly one per
        // pass, before any continue.
        if (size_t(current) == announced) {
            // Announced before anything of theirs is touched, so a run cut off
            // is settled by recovery: leftovers removed, a made copy or link
            // recorded. One sync for the batch, not two per file.
            const size_t end = std::min(ready.size(), announced + kBeginBatch);
            const std::string at = now_iso();
            std::vector<std::string> lines;
            for (size_t k = announced; k < end; ++k)
                lines.push_back(file_ops::begin_line(
                    {ready[k].frame_id, ready[k].source.string(), ready[k].target.string(), operation, at}));
            manifest.record_lines(lines);
            announced = end;
        }
        ++current;
        if (on_progress) on_progress(current, total, item);
        // Asked right before the file is placed: nothing is written to the
        // disk that holds an unmounted drive's folder.
        if (gone(item)) {
            // The count of files left includes this one: with total 10 and current 4, three are
            // dealt with and 10 - 4 + 1 = 7 remain.
            stop = file_ops::RunStop{destination->name, total - current + 1};
            break;
        }
        // A failure is rare and says why: synced at once.
        auto fail = [&](const std::string& error) {
            manifest.record_failure({item.frame_id, source, target, error, now_iso()});
            ++failed;
        };
        std::string digest;
        try {
            // Inside the try, so a folder that cannot be made fails this item only.
            file_safety::create_directories_durable(item.target.parent_path());
            if (hardlink) {
                if (file_ops::link_file(item.source, item.target) == file_ops::LinkResult::AlreadyThere)
                    throw FileExistsError("target already exists: " + target);
                // Confirms on disk that the new name leads to the raw file's inode before the link
                // is recorded as made.
                if (!file_ops::same_file(item.source, item.target)) {
                    fail("OSError: created link does not refer to the raw file");
                    continue;
                }
                // The digest goes into the manifest so that a removal can recognise the link by
                // content, just like a copy.
                digest = checksums::file_hash(item.target);
            } else {
                digest = file_ops::copy_verified(item.source, item.target);
            }
        } catch (const OSError& e) {
            // An error caused by the drive going away is a stop, not a failure of the file.
            // Recorded as a failure, it would close an item that recovery still has to settle, and
            // the remaining items would fail one after another.
            if (gone(item)) {
                stop = file_ops::RunStop{destination->name, total - current + 1};
                break;
            }
            fail(error_text(e));
            continue;
        } catch (const fs::filesystem_error& e) {
            if (gone(item)) {
                stop = file_ops::RunStop{destination->name, total - current + 1};
                break;
            }
            fail(error_text(e));
            continue;
        }
        // Counted only on the drive the plan chose.
        if (gone(item)) {
            stop = file_ops::RunStop{destination->name, total - current + 1};
            break;
        }
        // A made file's line needs no sync of its own: lost, recovery finds
        // the file again (a copy by its digest, a link as the raw file's own
        // inode), and the next synced line carries it to the disk.
        manifest.record_line_unsynced(
            file_ops::move_line({item.frame_id, source, target, operation, digest, item.size_bytes, now_iso()}));
        ++created;
    }
    if (stop) {
        // What was announced and not made stays open in the manifest.
        manifest.set_stop(*stop);
        manifest.close();
        return manifest;
    }
    manifest.finish(created, failed);
    return manifest;
}

// Lists the outputs whose run line names the project, or names a plan the project holds now. The
// second test matters because plans move between projects: an output recorded for project 3 and
// plan 7 is still found from project 5 once plan 7 belongs there.
std::vector<Manifest> output_manifests(int64_t project_id, const std::set<int64_t>& held_plan_ids,
                                       const std::optional<fs::path>& folder)
{
    std::vector<Manifest> out;
    for (const fs::path& path : file_ops::list_manifests(file_ops::STACKING_OUTPUT, folder)) {
        try {
            Manifest m = Manifest::open(path);
            const Json& run = m.run();
            // Checks the recorded kind and does not rely on the listing alone. A run without a
            // readable project_id is passed over even when its plan id would match.
            if (!run.is_object() || recorded_text(run, "run_kind") != std::string(file_ops::STACKING_OUTPUT)) continue;
            const auto project = recorded_int(run, "project_id");
            if (!project) continue;
            const auto plan = recorded_int(run, "stacking_plan_id");
            if (*project == project_id || (plan && held_plan_ids.count(*plan))) out.push_back(std::move(m));
        } catch (const std::exception&) {
            // Unreadable or not JSON: not an output anyone can act on.
        }
    }
    return out;
}

// Collects the ids of the plans the project holds at this moment and leaves the matching to the
// overload above.
std::vector<Manifest> output_manifests(db::Session& db, int64_t project_id, const std::optional<fs::path>& folder)
{
    std::set<int64_t> held;
    auto& st = db.prepare("SELECT id FROM stacking_plan WHERE project_id = ?");
    st.bind_all(project_id);
    while (st.step()) held.insert(st.get_int(0));
    st.reset();
    return output_manifests(project_id, held, folder);
}

// Reads an output's manifest and judges each file it records, deleting nothing. Doubt about the
// manifest as a whole throws OutputError, while doubt about one file becomes that item's status.
RemovalPlan build_removal_plan(const fs::path& manifest_path)
{
    file_ops::ManifestLines content;
    try {
        content = file_ops::read_manifest_lines(manifest_path);
    } catch (const ValueError&) {
        throw OutputError("the stacking output manifest cannot be read in full");
    }
    if (content.lines.empty()) throw OutputError("the manifest does not describe a stacking output");
    const Json& run = content.lines.front();
    if (recorded_text(run, "run_kind") != std::string(file_ops::STACKING_OUTPUT))
        throw OutputError("the manifest does not describe a stacking output");
    // A cut-off line may have been a created file: without it the check
    // cannot speak for the whole output.
    if (content.torn_tail) throw OutputError("the stacking output manifest cannot be read in full");
    // A line of a newer version may be a file made: the check would not speak for it.
    try {
        file_ops::check_known_format(content, manifest_path.filename().string());
    } catch (const ValueError&) {
        throw OutputError("the stacking output manifest was written by a newer version");
    }

    RemovalPlan plan;
    plan.manifest_path = manifest_path;
    const auto recorded_root = recorded_text(run, "root");
    if (!recorded_root || recorded_root->empty() || !fs::path(*recorded_root).is_absolute())
        throw OutputError("the stacking output root is invalid");
    {
        // A root that is gone (a drive unplugged) would make every file
        // look absent; it is refused instead.
        std::error_code ec;
        // canonical fails for a path that does not exist and resolves all links in one that does.
        // verify_removal depends on this form, since it compares targets with the root as text.
        plan.root = fs::canonical(*recorded_root, ec);
        if (ec || !fs::is_directory(plan.root, ec)) throw OutputError("the stacking output root is invalid");
    }
    // Files below a scanned folder may have been imported as frames since.
    const bool scanned =
        db::session_scope([&](db::Session& s) { return file_ops::destination_issue(s, plan.root).has_value(); });
    if (scanned) throw OutputError("the stacking output root is inside a scanned capture folder");

    plan.project_id = recorded_int(run, "project_id");
    plan.project_name = recorded_text(run, "project_name");
    plan.stored_plan_name = recorded_text(run, "stacking_plan_name");

    for (size_t i = 1; i < content.lines.size(); ++i) {
        const Json& line = content.lines[i];
        const auto kind = recorded_text(line, "kind");
        // A line without a kind might stand for a created file, so the whole manifest is refused
        // and the line is not skipped.
        if (!kind) throw OutputError("the stacking output manifest cannot be read in full");
        // Only "move" lines stand for files that were made; begin and failure lines name targets
        // that may never have existed.
        if (*kind != "move") continue;
        const auto target = recorded_text(line, "target");
        if (!target || target->empty()) throw OutputError("the stacking output manifest cannot be read in full");
        RemovalItem item;
        if (auto it = line.find("frame_id"); it != line.end()) item.frame_id = whole_number(*it);
        item.source = recorded_text(line, "source").value_or("");
        // A relative target is taken from the root, an absolute one as recorded. Resolving it
        // exposes detours: "../x" below /out becomes /x, which verify_removal marks OUTSIDE_ROOT.
        item.target = resolved(fs::path(*target).is_absolute() ? fs::path(*target) : plan.root / *target);
        item.operation = recorded_text(line, "operation").value_or("");
        item.expected_hash = recorded_text(line, "file_hash");
        // An empty digest is treated as none. Otherwise it would be compared with a real one and
        // the file would be reported as changed, even a link that can still be proved by its
        // source.
        if (item.expected_hash && item.expected_hash->empty()) item.expected_hash.reset();
        if (auto it = line.find("size_bytes"); it != line.end()) item.size_bytes = whole_number(*it).value_or(0);
        verify_removal(item, plan.root);
        plan.items.push_back(std::move(item));
    }
    return plan;
}

// Uses only the manifest path of the plan it is given and builds the rest anew, so a file changed
// since the user saw the check blocks the run before anything is deleted.
Manifest execute_removal(const RemovalPlan& plan, const RemovalProgress& on_progress)
{
    const RemovalPlan fresh = build_removal_plan(plan.manifest_path);
    if (!fresh.can_execute()) throw OutputError("the stacking output is not safe to remove");
    Json further = Json::object();
    // Members the output did not record are written as null, so the removal's run line always has
    // the same shape.
    further["project_id"] = fresh.project_id ? Json(*fresh.project_id) : Json(nullptr);
    further["project_name"] = fresh.project_name ? Json(*fresh.project_name) : Json(nullptr);
    further["stacking_plan_name"] = fresh.stored_plan_name ? Json(*fresh.stored_plan_name) : Json(nullptr);
    further["source_manifest"] = fresh.manifest_path.filename().string();
    Manifest manifest = Manifest::create(fresh.root, file_ops::STACKING_OUTPUT_REMOVAL, further);

    const std::vector<RemovalItem> removable = fresh.removable_items();
    const int64_t total = int64_t(removable.size());
    int64_t current = 0, deleted = 0, failed = 0;
    for (const RemovalItem& item : removable) {
        ++current;
        if (on_progress) on_progress(current, total, item);
        const std::string path = item.target.string();
        auto fail = [&](const std::string& error) {
            manifest.record_failure({item.frame_id, path, "", error, now_iso()});
            ++failed;
        };
        try {
            // The check runs once more from inside delete_verified, because earlier deletions may
            // have taken a while. It works on a copy of the item; an empty answer permits the
            // deletion, and a text refuses it and becomes the recorded failure.
            const auto refused = file_ops::delete_verified(item.target, [&](const fs::path&) {
                RemovalItem again = item;
                verify_removal(again, fresh.root);
                if (again.status == REMOVABLE) return std::optional<std::string>();
                return std::optional<std::string>(again.reason.value_or(again.status));
            });
            if (refused) {
                fail(*refused);
                continue;
            }
            file_ops::crash_point("output-removal-after-delete");
        } catch (const OSError& e) {
            fail(error_text(e));
            continue;
        } catch (const fs::filesystem_error& e) {
            fail(error_text(e));
            continue;
        }
        // A record, not a log recovery reads: a lost line only leaves the
        // file absent at the next check. The end line syncs them all.
        manifest.record_line_unsynced(file_ops::move_line(
            {item.frame_id, path, "", OP_REMOVE_OUTPUT, item.expected_hash, item.size_bytes, now_iso()}));
        ++deleted;
        file_ops::crash_point("output-removal-after-line");
        // Comes after the file's line is recorded, as mere tidying: a folder that cannot be
        // removed is left and does not count as a failure.
        remove_emptied_folders(item.target, fresh.root);
    }
    manifest.finish(deleted, failed);
    return manifest;
}

}  // namespace keldary::stacking_output
