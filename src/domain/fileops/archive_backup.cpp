/*
 * Plans and writes verified copies of projects' raw frames, together with the calibration files
 * their lights call for, into a folder tree under a chosen root. build_plan reads the catalogue
 * rows, keeps one source per file and settles each item's status against the targets already
 * claimed and the files on disk; calibration is planned afterwards through the same ItemBuilder,
 * so both kinds compete for one set of targets. The plan's figures are derived from its items on
 * demand, and can_execute decides whether execute may run at all. execute then copies the ready
 * items in plan order, announcing each copy in the manifest before it starts and recording it once
 * it is done. A copy cut off by a vanished drive keeps its open announcement for recovery.
 */
#include "domain/fileops/archive_backup.h"

#include "base/file_safety.h"
#include "base/json.h"
#include "base/logs.h"
#include "base/text.h"
#include "base/timeutil.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/calibration/calibration.h"
#include "domain/context/equipment.h"
#include "domain/fileops/move_engine.h"
#include "domain/fileops/organizer.h"
#include "domain/ingest/file_paths.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <string_view>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace keldary::file_ops {

namespace fs = std::filesystem;

// Throws on an unknown layout. build_plan calls it first, so a bad layout fails before any row is
// read or any path looked at.
std::string project_template_for_layout(const std::string& layout)
{
    if (layout == LAYOUT_ARCHIVE) return DEFAULT_PROJECT_TEMPLATE;
    if (layout == LAYOUT_PROJECT) return BACKUP_PROJECT_TEMPLATE;
    throw BackupError("unknown backup layout: " + layout);
}

// Accepts exactly the layouts project_template_for_layout has a template for. A new layout belongs
// in both, otherwise it passes here and throws there.
bool is_backup_layout(const std::string& layout) { return layout == LAYOUT_ARCHIVE || layout == LAYOUT_PROJECT; }

bool CalibrationNeed::missing() const { return status == calibration::STATUS_MISSING; }
// The trailing underscore is needed because `short` is a keyword.
bool CalibrationNeed::short_() const { return status == calibration::STATUS_SHORT; }

// ---- Derived figures of a plan

namespace {

const log::Logger& backup_logger() { return log::get("keldary.domain.fileops.archive_backup"); }

// The two statuses that hold back a whole plan. UNPLACEABLE is not one of them: such a frame is
// left out while the others are copied.
bool is_blocking(const std::string& status) { return status == SOURCE_MISSING || status == TARGET_CONFLICT; }

// Copies the matching items and keeps their plan order, which execute follows through ready_items.
template <class Pred>
std::vector<BackupItem> items_where(const std::vector<BackupItem>& items, Pred pred)
{
    std::vector<BackupItem> out;
    for (const auto& item : items)
        if (pred(item)) out.push_back(item);
    return out;
}

}  // namespace

std::vector<BackupItem> BackupPlan::ready_items() const
{
    return items_where(items, [](const BackupItem& i) { return i.status == READY; });
}

int64_t BackupPlan::ready_count() const
{
    return std::count_if(items.begin(), items.end(), [](const BackupItem& i) { return i.status == READY; });
}

std::vector<BackupItem> BackupPlan::blocked_items() const
{
    return items_where(items, [](const BackupItem& i) { return is_blocking(i.status); });
}

std::vector<BackupItem> BackupPlan::unplaceable_items() const
{
    return items_where(items, [](const BackupItem& i) { return i.status == UNPLACEABLE; });
}

// Counts targets that held the same content when the plan was built; execute does not touch them
// again.
int64_t BackupPlan::already_present() const
{
    return std::count_if(items.begin(), items.end(), [](const BackupItem& i) { return i.status == ALREADY_PRESENT; });
}

// Counts items of every status, unplaceable ones included. plan_calibration sets no project id, so
// its items stay out of this figure.
int64_t BackupPlan::project_items() const
{
    return std::count_if(items.begin(), items.end(), [](const BackupItem& i) { return i.project_id.has_value(); });
}

int64_t BackupPlan::calibration_items() const
{
    return std::count_if(items.begin(), items.end(), [](const BackupItem& i) { return i.shared_calibration(); });
}

// Only ready items need room: with ready items of 100 and 50 bytes and one of 70 already present,
// the result is 150.
int64_t BackupPlan::required_bytes() const
{
    int64_t total = 0;
    for (const auto& item : items)
        if (item.status == READY) total += item.size_bytes;
    return total;
}

std::vector<CalibrationNeed> BackupPlan::missing_sets() const
{
    std::vector<CalibrationNeed> out;
    for (const auto& need : needs)
        if (need.missing()) out.push_back(need);
    return out;
}

std::vector<CalibrationNeed> BackupPlan::short_sets() const
{
    std::vector<CalibrationNeed> out;
    for (const auto& need : needs)
        if (need.short_()) out.push_back(need);
    return out;
}

// Has three answers: absent when the free space is unknown, otherwise whether the ready items fit.
// An exact fit counts as enough.
std::optional<bool> BackupPlan::enough_space() const
{
    if (!free_bytes) return std::nullopt;
    return required_bytes() <= *free_bytes;
}

// One blocking item refuses the whole plan, however many others are ready, and a plan without a
// ready item is refused as well.
bool BackupPlan::can_execute() const
{
    bool any_ready = false;
    for (const auto& item : items) {
        if (is_blocking(item.status)) return false;
        any_ready |= item.status == READY;
    }
    // Compares an optional with a bool: an absent answer differs from false, so unknown free space
    // does not forbid the run; only a measured shortage does.
    return any_ready && !root_issue && !write_issue && enough_space() != false;
}

std::vector<std::pair<fs::path, std::vector<BackupItem>>> BackupPlan::by_target_directory() const
{
    // std::string compares bytes, which for UTF-8 is code-point order.
    std::map<std::string, std::vector<BackupItem>> groups;
    // An unplaceable item has a bare file name as its relative target and would otherwise appear
    // as a file in the root folder. Within a folder the items keep their plan order.
    for (const auto& item : items)
        if (item.status != UNPLACEABLE) groups[item.relative_target.parent_path().string()].push_back(item);
    std::vector<std::pair<fs::path, std::vector<BackupItem>>> out;
    out.reserve(groups.size());
    for (auto& [folder, members] : groups) out.emplace_back(fs::path(folder), std::move(members));
    return out;
}

// ---- Planning

namespace {

// One row of BACKUP_ROWS: the facts decide the folder, the other fields locate the file, identify
// it and name its project.
struct BackupRow {
    int64_t id = 0;
    std::string relative_path;
    std::optional<std::string> file_name;
    std::optional<int64_t> file_size_bytes;
    std::optional<std::string> file_hash;
    std::optional<std::string> mount;
    int64_t project_id = 0;
    std::string project_name;
    PlacementFacts facts;
};

// Raw frames (no processing origin) of projects, by project name and path.
const char* BACKUP_ROWS =
    "SELECT frame.id, frame.relative_path, frame.file_name, frame.file_size_bytes, frame.file_hash, "
    "storage_location.last_known_mount, frame.frame_type, frame.processing_origin, frame.processing_evidence, "
    "frame.exposure_seconds, frame.filter, frame.gain, frame.offset, frame.set_temp_c, frame.binning_x, "
    "frame.binning_y, frame.instrument, frame.telescope, session.id, session.session_date, project.id, project.name "
    "FROM frame JOIN project ON project.id = frame.project_id "
    "JOIN storage_location ON storage_location.id = frame.storage_location_id "
    "LEFT JOIN session ON session.id = frame.session_id "
    "WHERE frame.processing_origin IS NULL ORDER BY project.name, frame.relative_path";

// The column numbers follow the SELECT list of BACKUP_ROWS. A column added there shifts the ones
// after it, including the block read_placement_facts takes from column 6 on.
BackupRow read_backup_row(db::Statement& st)
{
    BackupRow r;
    r.id = st.get_int(0);
    r.relative_path = st.get_text(1);
    r.file_name = st.get_opt_text(2);
    r.file_size_bytes = st.get_opt_int(3);
    r.file_hash = st.get_opt_text(4);
    // An empty checksum is treated as none. Kept, it would give all such frames of a project the
    // same identity, and one_per_identity would reduce them to a single file.
    if (r.file_hash && r.file_hash->empty()) r.file_hash.reset();
    r.mount = st.get_opt_text(5);
    read_placement_facts(st, 6, r.facts);
    r.project_id = st.get_int(20);
    r.project_name = st.get_text(21);
    r.facts.project_name = r.project_name;  // column 20 is the project id here
    return r;
}

// The size of a regular file, absent when none can be read there now.
std::optional<int64_t> regular_file_size(const fs::path& path)
{
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file counts as one, while a folder does
    // not. Any failure, such as an unmounted drive, reads as absent.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return int64_t(info.st_size);
}

// Lowers only A to F, the letters of a hexadecimal checksum: "AB12" becomes "ab12", while "G"
// stays as it is. It is no general case conversion.
std::string lower_ascii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
    return text;
}

// The sources of a plan's rows, each looked at on disk at most once: the
// choice of a file's reachable copy and its item read the same answer.
class Sources {
public:
    // Both vectors grow together, so an index here is the index of the row the source was added
    // for. Callers must add one source per row, in row order.
    void add(fs::path source)
    {
        paths_.push_back(std::move(source));
        sizes_.emplace_back();
    }
    const fs::path& path(size_t index) const { return paths_[index]; }
    // The size of the regular file there now, absent when there is none.
    std::optional<int64_t> size_on_disk(size_t index)
    {
        // Asks the disk on the first call only. An absent file is remembered too, so an offline
        // copy is not looked up a second time.
        if (!sizes_[index]) sizes_[index] = regular_file_size(paths_[index]);
        return *sizes_[index];
    }
    void reserve(size_t n)
    {
        paths_.reserve(n);
        sizes_.reserve(n);
    }

private:
    std::vector<fs::path> paths_;
    // The outer optional tells whether the disk was asked, the inner one whether a regular file
    // was found.
    std::vector<std::optional<std::optional<int64_t>>> sizes_;
};

// One file of the plan, before its status is settled.
struct Candidate {
    // The source side of an item; ItemBuilder::add copies these fields over whatever the item held
    // in them.
    int64_t frame_id = 0;
    fs::path source;
    std::optional<int64_t> size;  // catalogued
    std::optional<std::string> file_hash;
    std::optional<int64_t> on_disk;  // the size of the regular file at the source, absent when none is there
};

// Items and the targets they claim (case-folded: a target that differs only
// in letter case is the same file on many disks).
class ItemBuilder {
public:
    // Keeps a reference to the plan, which must outlive the builder.
    ItemBuilder(BackupPlan& plan) : plan_(plan) {}

    // Adds the item unless it is the identical twin of the file that already
    // claimed its target; returns whether it was added.
    bool add(BackupItem item, const Candidate& c)
    {
        item.frame_id = c.frame_id;
        item.source = c.source;
        item.target = plan_.root / item.relative_target;
        // Zero stands for an unknown size until the file on disk supplies one below.
        item.size_bytes = c.size.value_or(0);
        item.file_hash = c.file_hash;
        item.status = READY;
        const auto& on_disk = c.on_disk;
        if (!on_disk) {
            item.status = SOURCE_MISSING;
            item.reason = REASON_NOT_REACHABLE;
        } else if (item.size_bytes == 0) {
            // Without a catalogued size the size on disk is used, so that required_bytes counts
            // the file.
            item.size_bytes = *on_disk;
        }
        // The claim covers the full target path: "M31/L_001.fits" and "m31/l_001.fits" under one
        // root are the same claim.
        const std::string claim = casefold(item.target.string());
        if (auto it = claims_.find(claim); it != claims_.end()) {
            if (identical_twin(plan_.items[it->second], item)) return false;
            // The later item gives way and the earlier one keeps its claim. This also replaces
            // SOURCE_MISSING, so an unreachable file whose target is taken is reported as a
            // conflict.
            item.status = TARGET_CONFLICT;
            item.reason = REASON_SAME_TARGET;
        } else {
            // The current item count is the index the item receives from push_back below. An item
            // with a missing source claims its target as well.
            claims_.emplace(claim, plan_.items.size());
        }
        struct stat info {};
        // lstat looks at the entry itself, so even a link that leads nowhere occupies the target.
        // Only items still ready are tested; a missing source or an earlier conflict keeps its
        // status and reason.
        if (item.status == READY && ::lstat(item.target.c_str(), &info) == 0) {
            if (same_file_content(item.source, item.target)) {
                item.status = ALREADY_PRESENT;
                item.reason = REASON_IDENTICAL_COPY;
            } else {
                item.status = TARGET_CONFLICT;
                item.reason = REASON_OCCUPIED;
            }
        }
        plan_.items.push_back(std::move(item));
        return true;
    }

private:
    // Two frames with one checksum are one file; a frame without a checksum
    // is compared by content, as the organise plan tests a name collision.
    static bool identical_twin(const BackupItem& earlier, const BackupItem& later)
    {
        // Two checksums settle the question without reading either file, and this works for
        // sources that are offline. Upper and lower case hex digits count as equal.
        if (earlier.file_hash && later.file_hash)
            return lower_ascii(*earlier.file_hash) == lower_ascii(*later.file_hash);
        // Content that cannot be read cannot be shown to be equal. The files then count as
        // different, and the later one becomes a target conflict.
        if (earlier.status == SOURCE_MISSING || later.status == SOURCE_MISSING) return false;
        return same_file_content(earlier.source, later.source);
    }

    BackupPlan& plan_;
    // Folded target to the index of its item in plan_.items. Indexes survive the growth of the
    // vector, which pointers would not, so items may be appended while the builder is in use but
    // not erased or reordered.
    std::unordered_map<std::string, size_t> claims_;
};

// From rows of one file (one identity, `identities` aligned with the rows,
// absent for a row without a checksum), the first whose source can be read
// now, else the first: a copy on an offline disk blocks nothing while another
// copy is at hand. The chosen rows and those without an identity, in row order.
std::vector<size_t> one_per_identity(const std::vector<std::optional<std::string>>& identities, Sources& sources)
{
    // The keys are views into the strings of `identities`, which must stay unchanged while the map
    // is in use.
    std::unordered_map<std::string_view, std::vector<size_t>> by_identity;
    by_identity.reserve(identities.size());
    for (size_t index = 0; index < identities.size(); ++index)
        if (identities[index]) by_identity[*identities[index]].push_back(index);
    // The map has no useful order, so picks are only marked here and collected by index
    // afterwards. With rows 0 (checksum A, offline), 1 (no checksum) and 2 (A, readable), the
    // result is 1, 2.
    std::vector<char> chosen(identities.size(), 0);
    for (const auto& [identity, members] : by_identity) {
        // The first row stands when no copy can be read, so the file still appears in the plan, as
        // a missing source.
        size_t pick = members.front();
        for (size_t index : members) {
            if (sources.size_on_disk(index)) {
                pick = index;
                break;
            }
        }
        chosen[pick] = 1;
    }
    std::vector<size_t> out;
    out.reserve(identities.size());
    for (size_t index = 0; index < identities.size(); ++index)
        if (!identities[index] || chosen[index]) out.push_back(index);
    return out;
}

// Lower is worse. plan_calibration uses this to pick the set that speaks for a need and to list
// the worst needs first; an unlisted status sorts last.
int severity(const std::string& status)
{
    if (status == calibration::STATUS_MISSING) return 0;
    if (status == calibration::STATUS_SHORT) return 1;
    if (status == calibration::STATUS_OK) return 2;
    return 9;
}

using NeedKey = std::tuple<std::string, std::optional<std::string>, std::optional<std::string>,
                           std::optional<std::string>, std::optional<double>>;

// Collects what the projects ask for under one NeedKey. `representative` is the worst set met so
// far; its values name the need and its folder.
struct NeedState {
    calibration::SelectedSet representative;
    std::vector<std::string> projects;
    std::vector<int64_t> frames;  // in the order met, each once
    // Serves only to keep `frames` free of duplicates while that vector preserves the order met.
    std::unordered_set<int64_t> frame_set;
    int64_t planned_frames = 0;
    int64_t planned_bytes = 0;
};

// Orders by folded text first, so "alpha" comes before "Beta". Names equal when folded are ordered
// by their bytes, which keeps the result the same on every run.
bool folded_less(const std::string& a, const std::string& b)
{
    const std::string fa = casefold(a), fb = casefold(b);
    return fa != fb ? fa < fb : a < b;
}

// A calibration file with the values its item is named by (camera, exposure,
// gain, set temperature, filter, file name) and where it lies.
struct CalibrationRow {
    // plan_calibration fills only the columns it selects; the other fields keep their defaults and
    // must not be read as catalogued values.
    db::Frame frame;
    std::optional<std::string> mount;
};

// Works in three steps: it merges the sets of all projects into needs, plans each calibration file
// once under the need that owns it, then turns the needs into the plan's list. The project items
// must already be built, so that their claims come first.
void plan_calibration(db::Session& db, BackupPlan& plan, ItemBuilder& builder,
                      const std::map<int64_t, std::pair<std::string, std::vector<int64_t>>>& lights_by_project,
                      const std::vector<std::optional<std::string>>& cameras,
                      const std::unordered_set<int64_t>& planned)
{
    std::vector<NeedState> needs;
    std::map<NeedKey, size_t> key_index;
    // The matcher is asked once per project, as each project's lights form
    // their own groups; the calibration of their cameras is read once.
    calibration::SetMatcher matcher(db, cameras);
    for (const auto& [project_id, entry] : lights_by_project) {
        const auto& [project_name, light_ids] = entry;
        for (calibration::SelectedSet& set : matcher.selected_sets(db, light_ids)) {
            if (set.status == calibration::STATUS_NOT_NEEDED) continue;
            // Sets that agree in all five values are one need, whichever project asked. Two
            // projects using the same flats of one night therefore give one need naming both.
            const NeedKey key{set.kind, set.instrument, set.filter, set.night, set.exposure_seconds};
            auto [it, fresh] = key_index.emplace(key, needs.size());
            if (fresh) needs.push_back(NeedState{set, {}, {}, {}, 0, 0});
            NeedState& need = needs[it->second];
            if (std::find(need.projects.begin(), need.projects.end(), project_name) == need.projects.end())
                need.projects.push_back(project_name);
            for (int64_t id : set.frame_ids)
                if (need.frame_set.insert(id).second) need.frames.push_back(id);
            // Has to come after the frame ids are read, because the move empties the set. If one
            // project's set is OK and another's is missing, the need reports missing; at equal
            // severity the earlier set stays.
            if (!fresh && severity(set.status) < severity(need.representative.status))
                need.representative = std::move(set);
        }
    }

    std::unordered_map<int64_t, size_t> owner;
    // emplace keeps the first owner. If needs 0 and 1 both list frame 7, the file is planned once
    // and counted under need 0.
    for (size_t k = 0; k < needs.size(); ++k)
        for (int64_t id : needs[k].frames) owner.emplace(id, k);
    std::vector<int64_t> to_plan;
    // Frames already read as part of a chosen project are skipped here, so they do not appear a
    // second time as calibration.
    for (const auto& [id, k] : owner)
        if (!planned.count(id)) to_plan.push_back(id);
    // The map yields ids in no fixed order. Sorting makes the item order, and with it which file
    // claims a target first, the same for the same catalogue.
    std::sort(to_plan.begin(), to_plan.end());

    std::unordered_map<int64_t, std::optional<std::string>> mounts;
    {
        auto& st = db.prepare("SELECT id, last_known_mount FROM storage_location");
        while (st.step()) mounts[st.get_int(0)] = st.get_opt_text(1);
        st.reset();
    }
    // Only the columns an item is named by: a calibration row's header and
    // measurements are large and play no part here.
    std::vector<CalibrationRow> rows;
    rows.reserve(to_plan.size());
    // Bounds the number of parameters per statement: 1,201 ids are read as 500, 500 and 201. As
    // the ids are sorted, the rows are in id order across the chunks too.
    const size_t chunk = 500;
    for (size_t i = 0; i < to_plan.size(); i += chunk) {
        const size_t n = std::min(chunk, to_plan.size() - i);
        std::string marks;
        // For three ids this builds "?,?,?"; the ids themselves are bound below, at positions
        // counted from 1.
        for (size_t k = 0; k < n; ++k) marks += k ? ",?" : "?";
        db::Statement& st =
            db.prepare("SELECT id, storage_location_id, relative_path, file_name, file_size_bytes, file_hash,"
                       " instrument, exposure_seconds, gain, set_temp_c, \"filter\" FROM frame WHERE id IN (" +
                       marks + ") ORDER BY id");
        for (size_t k = 0; k < n; ++k) st.bind(int(k + 1), to_plan[i + k]);
        while (st.step()) {
            CalibrationRow row;
            db::Frame& frame = row.frame;
            frame.id = st.get_int(0);
            frame.storage_location_id = st.get_int(1);
            frame.relative_path = st.get_text(2);
            frame.file_name = st.get_opt_text(3);
            frame.file_size_bytes = st.get_opt_int(4);
            frame.file_hash = st.get_opt_text(5);
            frame.instrument = st.get_opt_text(6);
            frame.exposure_seconds = st.get_opt_double(7);
            frame.gain = st.get_opt_double(8);
            frame.set_temp_c = st.get_opt_double(9);
            frame.filter = st.get_opt_text(10);
            if (auto it = mounts.find(frame.storage_location_id); it != mounts.end()) row.mount = it->second;
            rows.push_back(std::move(row));
        }
        st.reset();
    }
    Sources sources;
    sources.reserve(rows.size());
    std::vector<std::optional<std::string>> identities(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const db::Frame& frame = rows[i].frame;
        sources.add(absolute_source(frame.relative_path, rows[i].mount));
        // The checksum alone is the identity here, without the project id build_plan puts in
        // front: calibration is shared, so one copy serves all chosen projects.
        if (frame.file_hash && !frame.file_hash->empty()) identities[i] = lower_ascii(*frame.file_hash);
    }
    for (size_t index : one_per_identity(identities, sources)) {
        const CalibrationRow& row = rows[index];
        const fs::path& source = sources.path(index);
        // The copies of one checksum can belong to different needs; the file counts for the owner
        // of the copy chosen. at() finds an entry because each row was selected by an id taken
        // from `owner`.
        NeedState& need = needs[owner.at(row.frame.id)];
        BackupItem item;
        item.kind = need.representative.kind;
        // The folder comes from the need's representative and not from the set of a single
        // project, so projects sharing a need also share its folder.
        item.relative_target = calibration_hierarchy(row.frame, need.representative) / output_name(row.frame, source);
        std::optional<std::string> file_hash;
        if (row.frame.file_hash && !row.frame.file_hash->empty()) file_hash = row.frame.file_hash;
        if (!builder.add(
                std::move(item),
                {row.frame.id, source, row.frame.file_size_bytes, std::move(file_hash), sources.size_on_disk(index)}))
            continue;
        // Reached only for an item that was added, whatever its status; a dropped twin adds
        // nothing to the need.
        need.planned_frames += 1;
        // `item` was moved from, so the size is read from the plan, where add may have replaced an
        // unknown size with the one on disk. back() is the right item only because add returned
        // true.
        need.planned_bytes += plan.items.back().size_bytes;
    }

    // Needs without a planned file are listed as well, with zero frames and bytes; this is how a
    // missing set reaches missing_sets.
    for (NeedState& state : needs) {
        const calibration::SelectedSet& rep = state.representative;
        CalibrationNeed need;
        need.kind = rep.kind;
        need.status = rep.status;
        need.detail = rep.detail;
        need.instrument = rep.instrument;
        need.filter = rep.filter;
        need.night = rep.night;
        need.exposure_seconds = rep.exposure_seconds;
        need.frames = state.planned_frames;
        need.bytes = state.planned_bytes;
        need.projects = std::move(state.projects);
        std::sort(need.projects.begin(), need.projects.end(), folded_less);
        plan.needs.push_back(std::move(need));
    }
    // Worst status first, then kind, night and filter, with absent values sorting as empty text
    // before the others. The stable sort keeps ties in the order they were met.
    std::stable_sort(plan.needs.begin(), plan.needs.end(), [](const CalibrationNeed& a, const CalibrationNeed& b) {
        return std::make_tuple(severity(a.status), a.kind, a.night.value_or(""), a.filter.value_or("")) <
            std::make_tuple(severity(b.status), b.kind, b.night.value_or(""), b.filter.value_or(""));
    });
}

}  // namespace

// An absent `project_ids` takes every offered project. An empty set takes none and ends in the "no
// project selected" error.
BackupPlan build_plan(db::Session& db, const std::vector<BackupCandidate>& offered,
                      const std::optional<std::set<int64_t>>& project_ids, const fs::path& root,
                      const std::string& layout, bool include_calibration)
{
    const std::string project_template = project_template_for_layout(layout);
    BackupPlan plan;
    plan.layout = layout;
    plan.include_calibration = include_calibration;
    std::error_code ec;
    // Works for a root that does not exist yet: the existing part is resolved, the rest
    // normalised. If that fails, the path is only tidied as text.
    plan.root = fs::weakly_canonical(fs::absolute(root), ec);
    if (ec) plan.root = fs::absolute(root).lexically_normal();

    std::unordered_set<int64_t> chosen;
    for (const auto& candidate : offered) {
        if (project_ids && !project_ids->count(candidate.project_id)) continue;
        plan.projects.push_back(candidate);
        chosen.insert(candidate.project_id);
    }
    if (plan.projects.empty()) throw BackupError("no project selected");

    const equipment::AliasMap aliases = equipment::canonical_names(db);
    std::vector<BackupRow> rows;
    {
        auto& st = db.prepare(BACKUP_ROWS);
        while (st.step()) {
            BackupRow row = read_backup_row(st);
            // The statement reads the raw frames of all projects; those not chosen are dropped
            // here.
            if (chosen.count(row.project_id)) rows.push_back(std::move(row));
        }
        st.reset();
    }

    // Every frame of a chosen project counts as planned, the second copies of
    // a file and the unplaceable ones included, so calibration never plans
    // them again through a set.
    std::unordered_set<int64_t> planned;
    planned.reserve(rows.size());
    std::map<int64_t, std::pair<std::string, std::vector<int64_t>>> lights_by_project;
    std::vector<std::optional<std::string>> cameras;  // of the lights
    // One file, one item, within each project: a checksum names the file
    // only among its own project's frames.
    Sources sources;
    sources.reserve(rows.size());
    std::vector<std::optional<std::string>> identities(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const BackupRow& row = rows[i];
        sources.add(absolute_source(row.relative_path, row.mount));
        // With the project id in front, one checksum in projects 3 and 8 becomes "3:ab12" and
        // "8:ab12", so each project keeps its own copy.
        if (row.file_hash) identities[i] = lower_ascii(std::to_string(row.project_id) + ":" + *row.file_hash);
        planned.insert(row.id);
        if (row.facts.frame_type == "light") {
            // Lists each camera once for the matcher; a light without an instrument contributes
            // one absent entry.
            if (std::find(cameras.begin(), cameras.end(), row.facts.instrument) == cameras.end())
                cameras.push_back(row.facts.instrument);
            auto& entry = lights_by_project[row.project_id];
            entry.first = row.project_name;
            entry.second.push_back(row.id);
        }
    }

    ItemBuilder builder(plan);
    plan.items.reserve(rows.size());
    for (size_t index : one_per_identity(identities, sources)) {
        const BackupRow& row = rows[index];
        const fs::path& source = sources.path(index);
        BackupItem item;
        item.project_id = row.project_id;
        item.project_name = row.project_name;
        // Only the item's kind falls back to "light"; the placement below reads the frame type as
        // stored.
        item.kind = row.facts.frame_type && !row.facts.frame_type->empty() ? *row.facts.frame_type : "light";
        const auto folder = relative_target(row.facts, project_template, DEFAULT_POOL_TEMPLATE, aliases);
        if (!folder) {
            // Goes into the plan directly and not through the builder, so it claims no target and
            // cannot cause a conflict. The source stands in as target because there is no folder
            // to name.
            item.frame_id = row.id;
            item.source = source;
            item.target = source;
            item.relative_target = source.filename();
            item.size_bytes = row.file_size_bytes.value_or(0);
            item.file_hash = row.file_hash;
            item.status = UNPLACEABLE;
            item.reason = skip_reason(row.facts);
            plan.items.push_back(std::move(item));
            continue;
        }
        // Only the id and file name are filled in, so apart from the source path no other
        // catalogued value can affect the name of a project's file.
        db::Frame named;
        named.id = row.id;
        named.file_name = row.file_name;
        item.relative_target = fs::path(*folder) / output_name(named, source);
        builder.add(std::move(item), {row.id, source, row.file_size_bytes, row.file_hash, sources.size_on_disk(index)});
    }

    // Runs after the loop above, so in a clash over a target the project's frame keeps it and the
    // calibration file gives way.
    if (include_calibration && !lights_by_project.empty())
        plan_calibration(db, plan, builder, lights_by_project, cameras, planned);

    // These four are a snapshot of the destination taken at planning time. can_execute judges by
    // the first three, and execute compares the drive with the last before and after each copy.
    plan.free_bytes = free_bytes(plan.root);
    plan.root_issue = destination_issue(db, plan.root);
    plan.write_issue = folder_write_issue(plan.root);
    plan.destination = destination_volume_of(plan.root);
    return plan;
}

// ---- Writing

namespace {

std::string failure_text(const KeldaryError& e) { return e.kind() + ": " + e.message(); }

// A manifest line counts as written once it reads back from the device, not
// from the page cache: only then may the copy it announces begin.
void confirm_on_device(const fs::path& manifest, const std::string& line)
{
    // Opens the manifest afresh. The advice that follows asks the kernel to drop the file's cached
    // pages, so that the read below is served by the device.
    file_safety::UniqueFd fd(::open(manifest.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) file_safety::raise_errno(errno, manifest);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) file_safety::raise_errno(errno, manifest);
    // A file shorter than the line cannot contain it, and the start offset below would be
    // negative.
    if (info.st_size < off_t(line.size()))
        throw OSError("the manifest did not read back its last line: " + manifest.string());
    std::string back(line.size(), '\0');
    size_t done = 0;
    // Only the tail is compared: with a manifest of 1,000 bytes and a line of 120, reading starts
    // at 880. The line must therefore be the last one written, which is why this directly follows
    // record_begin.
    const off_t start = info.st_size - off_t(line.size());
    // pread may return fewer bytes than asked, so the loop continues from what it has. An
    // interrupted call is repeated, and an early end of file leads to the error below.
    while (done < back.size()) {
        const ssize_t n = ::pread(fd.get(), back.data() + done, back.size() - done, start + off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) file_safety::raise_errno(errno, manifest);
        if (n == 0) break;
        done += size_t(n);
    }
    if (done != back.size() || back != line)
        throw OSError("the manifest did not read back its last line: " + manifest.string());
}

}  // namespace

// Throws before a manifest exists when the plan may not run. A single file that fails is recorded
// and the run goes on; a request to stop or a vanished drive ends it early, with the manifest
// returned all the same.
Manifest execute(const BackupPlan& plan, const BackupProgress& on_progress, const BackupStop& should_stop)
{
    if (!plan.can_execute()) throw BackupError("the backup plan is not safe to execute");
    Json further = Json::object();
    further["layout"] = plan.layout;
    Json names = Json::array();
    for (const auto& project : plan.projects) names.push_back(project.name);
    further["projects"] = names;
    further["with_calibration"] = plan.include_calibration;
    std::optional<DestinationVolume> destination = plan.destination;
    // A plan that found no volume gets a second look now. If there is still none, `gone` answers
    // false throughout and the run is not watched for a lost drive.
    if (!destination) destination = destination_volume_of(plan.root);
    if (destination) further[DESTINATION_VOLUME_MEMBER] = destination->volume_id;
    Manifest manifest = Manifest::create(plan.root, ARCHIVE_BACKUP, further);

    const std::vector<BackupItem> ready = plan.ready_items();
    const int64_t total = int64_t(ready.size());
    int64_t current = 0, written = 0, failed = 0;
    // Set when the drive went away; in_flight: the copy it cut off stays open for recovery.
    std::optional<RunStop> stop;
    bool in_flight = false;
    auto gone = [&](const BackupItem& item) {
        return destination && !still_on(*destination, item.target.parent_path());
    };
    for (const BackupItem& item : ready) {
        // Asked between files only, so a copy under way is finished first. The manifest is then
        // closed with finish, its counts covering just the files handled.
        if (should_stop && should_stop()) break;
        ++current;
        if (on_progress) on_progress(current, total, item);
        // Asked right before the file is placed: nothing is written to the
        // disk that holds an unmounted drive's folder.
        if (gone(item)) {
            // `current` already includes this file, which has not been copied, hence the + 1:
            // stopping at file 4 of 10 leaves 7.
            stop = RunStop{destination->name, total - current + 1};
            break;
        }
        const std::string source = item.source.string(), target = item.target.string();
        auto fail = [&](const std::string& error) {
            manifest.record_failure({item.frame_id, source, target, error, now_iso()});
            ++failed;
        };
        const BeginRecord begin{item.frame_id, source, target, OP_COPY_VERIFY, now_iso()};
        manifest.record_begin(begin);
        // Stands outside the try block: if the line does not read back, the error leaves execute
        // before any part of this file is copied.
        confirm_on_device(manifest.path(), begin_line(begin));
        crash_point("backup-after-begin");
        std::string digest;
        try {
            file_safety::create_directories_durable(item.target.parent_path());
            // A source that lost its recorded checksum is refused before its
            // copy is published, so no line and no recovery can call it verified.
            digest = copy_verified(item.source, item.target, item.file_hash);
        } catch (const OSError& e) {
            // Tells a lost drive from a fault of this one file. The first ends the run and leaves
            // the begin line open; the second is recorded as a failure, and the next file follows.
            if (gone(item)) {
                stop = RunStop{destination->name, total - current + 1};
                in_flight = true;
                break;
            }
            fail(failure_text(e));
            continue;
        } catch (const fs::filesystem_error& e) {
            // The standard library's own exception type gets the same treatment as OSError;
            // exceptions of other types leave execute.
            if (gone(item)) {
                stop = RunStop{destination->name, total - current + 1};
                in_flight = true;
                break;
            }
            fail(std::string("OSError: ") + e.what());
            continue;
        }
        crash_point("backup-after-copy");
        // A copy is counted only on the drive the plan chose; recovery
        // records it once the drive is back and the copy is found there.
        // Whole there, it is not left for the next run; the end names it.
        if (gone(item)) {
            // No + 1 here, since this file is whole on the drive: at file 4 of 10, 6 are left and
            // one is noted as copied but unrecorded.
            stop = RunStop{destination->name, total - current};
            stop->copied_unrecorded = 1;
            in_flight = true;
            break;
        }
        // Written only after the copy returned its digest and the drive was found in place. This
        // line closes the begin line above.
        manifest.record({item.frame_id, source, target, OP_COPY_VERIFY, digest, item.size_bytes, now_iso()});
        crash_point("backup-after-move-line");
        ++written;
    }
    if (stop) {
        backup_logger().warning(std::string(DESTINATION_GONE) + ": " + stop->drive + "; " +
                                std::to_string(stop->files_left) + " files left for the next run");
        manifest.set_stop(*stop);
        // Closing without finish leaves the manifest open for recovery. A drive found gone before
        // a begin line was written leaves nothing open, so that run goes on to finish.
        if (in_flight) {
            manifest.close();
            return manifest;
        }
    }
    // Also reached after a requested stop or with failed files, so written plus failed can be less
    // than the number of ready items.
    manifest.finish(written, failed);
    return manifest;
}

}  // namespace keldary::file_ops
