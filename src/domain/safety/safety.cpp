#include "domain/safety/safety.h"

#include "base/errors.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/ingest/volumes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unordered_map>

namespace keldary::safety {

int urgency_rank(const std::string& safety)
{
    if (safety == ATTENTION) return 1;
    if (safety == PROTECTED) return 2;
    return 0;
}

namespace {

int64_t count_state(const std::vector<ProjectSafety>& projects, const char* state)
{
    return std::count_if(projects.begin(), projects.end(), [&](const ProjectSafety& p) { return p.safety == state; });
}

// Identities of one scope, fed row by row. A hashed identity is a small
// number (equal checksums, equal numbers), so its figures live in flat arrays
// indexed by it; what a scope touched is remembered, so clearing it for the
// next scope costs only what it holds. Locations come as small numbers too,
// which keeps an entry at 16 bytes: a large archive has a million of them.
class IdentityTally {
public:
    explicit IdentityTally(size_t identities) : entries_(identities) {}

    void add_unhashed(int64_t size)
    {
        ++unhashed_;
        bytes_ += std::max<int64_t>(size, 0);
    }
    void add(int32_t identity, uint32_t location, int64_t size)
    {
        Entry& e = entries_[size_t(identity)];
        if (!e.seen) {
            e.seen = true;
            e.location = location;
            touched_.push_back(identity);
        } else if (e.location != location) {
            e.elsewhere = true;
        }
        e.size = std::max(e.size, size);
    }
    IdentitySummary summary() const
    {
        IdentitySummary s;
        s.files = unhashed_ + int64_t(touched_.size());
        s.hashed_files = int64_t(touched_.size());
        s.bytes = bytes_;
        for (const int32_t identity : touched_) {
            const Entry& e = entries_[size_t(identity)];
            s.bytes += e.size;
            if (e.elsewhere) ++s.verified_files;
        }
        return s;
    }
    void clear()
    {
        for (const int32_t identity : touched_) entries_[size_t(identity)] = Entry{};
        touched_.clear();
        unhashed_ = 0;
        bytes_ = 0;
    }

private:
    struct Entry {
        int64_t size = 0;
        uint32_t location = 0;  // the first location seen
        bool seen = false;
        bool elsewhere = false;  // also on a second distinct location
    };
    std::vector<Entry> entries_;
    std::vector<int32_t> touched_;
    int64_t unhashed_ = 0;
    int64_t bytes_ = 0;  // of the unhashed identities
};

// The frames without a checksum that a verified backup run wrote, by id,
// with the SHA-256 the run verified. Read from the smaller side: the files
// the runs wrote, or the frames without a checksum.
std::vector<std::pair<int64_t, std::string>> recorded_checksums(db::Session& db)
{
    std::vector<std::pair<int64_t, std::string>> out;
    const int64_t written = db.scalar_int("SELECT count(*) FROM backup_file").value_or(0);
    if (written == 0) return out;
    const int64_t unhashed = db.scalar_int("SELECT count(*) FROM frame INDEXED BY ix_frame_hash "
                                           "WHERE file_hash IS NULL OR file_hash = ''")
                                 .value_or(0);
    if (unhashed == 0) return out;
    const std::string from_backups =
        "SELECT frame.id, backup_file.file_hash FROM backup_file CROSS JOIN storage_location ON "
        "storage_location.volume_id = backup_file.volume_id CROSS JOIN frame ON frame.storage_location_id = "
        "storage_location.id AND frame.relative_path = backup_file.relative_path WHERE ifnull(frame.file_hash, '') "
        "= '' AND backup_file.file_hash <> ''";
    const std::string from_frames =
        "SELECT frame.id, backup_file.file_hash FROM frame INDEXED BY ix_frame_hash CROSS JOIN storage_location ON "
        "storage_location.id = frame.storage_location_id CROSS JOIN backup_file ON backup_file.volume_id = "
        "storage_location.volume_id AND backup_file.relative_path = frame.relative_path WHERE (frame.file_hash IS "
        "NULL OR frame.file_hash = '') AND backup_file.file_hash <> ''";
    auto& st = db.prepare(written < unhashed ? from_backups : from_frames);
    while (st.step()) out.emplace_back(st.get_int(0), st.get_text(1));
    st.reset();
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

int64_t SafetyOverview::protected_projects() const { return count_state(projects, PROTECTED); }
int64_t SafetyOverview::attention_projects() const { return count_state(projects, ATTENTION); }
int64_t SafetyOverview::critical_projects() const { return count_state(projects, CRITICAL); }

bool path_exists(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return true;
    const int err = errno;
    if (err == ENOENT || err == ENOTDIR) return false;
    throw OSError(path + ": " + std::strerror(err));
}

std::optional<std::string> mounted_volume_id(const std::string& mount)
{
    // The scan's own identity of what is mounted there now. An empty folder
    // left behind by an unplugged disk reads as the volume that holds it,
    // which is what makes a replaced volume show as such.
    try {
        std::string id = volumes::volume_info(mount).volume_id;
        if (id.empty()) return std::nullopt;
        return id;
    } catch (...) {
        return std::nullopt;
    }
}

Availability availability(const db::StorageLocation& location, const PathExists& exists, const VolumeProbe& probe)
{
    if (!location.last_known_mount || location.last_known_mount->empty()) return {std::nullopt, std::nullopt};
    const std::string& mount = *location.last_known_mount;
    const bool there = exists ? exists(mount) : path_exists(mount);
    if (!there) return {false, std::nullopt};
    std::optional<std::string> probed;
    try {
        probed = probe ? probe(mount) : mounted_volume_id(mount);
    } catch (...) {
        // A failing probe never fails the snapshot.
        probed.reset();
    }
    if (!probed) return {true, std::nullopt};
    return {true, *probed == location.volume_id};
}

IdentitySummary identity_summary(const std::vector<IdentityRow>& rows)
{
    std::unordered_map<std::string, int32_t> numbers;
    for (const IdentityRow& r : rows)
        if (r.checksum && !r.checksum->empty()) numbers.emplace(*r.checksum, int32_t(numbers.size()));
    IdentityTally tally(numbers.size());
    for (const IdentityRow& r : rows) {
        if (r.checksum && !r.checksum->empty())
            tally.add(numbers.at(*r.checksum), r.location_id, r.size.value_or(0));
        else
            tally.add_unhashed(r.size.value_or(0));
    }
    return tally.summary();
}

SafetyOverview overview(db::Session& db, const PathExists& exists, const VolumeProbe& probe)
{
    SafetyOverview out;

    // Volume rows.
    std::vector<db::StorageLocation> locations;
    {
        auto& st = db.prepare("SELECT id, label, volume_id, last_known_mount, total_bytes, free_bytes "
                              "FROM storage_location ORDER BY label");
        while (st.step()) {
            db::StorageLocation l;
            l.id = st.get_int(0);
            l.label = st.get_text(1);
            l.volume_id = st.get_text(2);
            l.last_known_mount = st.get_opt_text(3);
            l.total_bytes = st.get_opt_int(4);
            l.free_bytes = st.get_opt_int(5);
            locations.push_back(std::move(l));
        }
        st.reset();
    }
    struct Figures {
        int64_t frames = 0;
        int64_t projects = 0;
        int64_t bytes = 0;
        std::optional<std::string> scanned;
    };
    std::unordered_map<int64_t, Figures> figures;
    auto figures_of = [&](int64_t location) -> Figures& { return figures[location]; };
    {
        auto& st = db.prepare("SELECT storage_location_id, max(last_scanned_at) FROM scan_root "
                              "GROUP BY storage_location_id");
        while (st.step()) figures_of(st.get_int(0)).scanned = st.get_opt_text(1);
        st.reset();
    }

    // Every frame figure comes from one pass over the checksum index, which
    // carries each frame's location, project, kind and size. Equal checksums
    // come next to each other: each run of one text is one identity, and no
    // checksum is kept. Frames without one (absent or empty) come first.
    struct ProjectName {
        std::string name;
        std::string status;
    };
    std::unordered_map<int64_t, ProjectName> project_names;
    {
        auto& st = db.prepare("SELECT id, name, status FROM project");
        while (st.step()) project_names[st.get_int(0)] = {st.get_text(1), st.get_text(2)};
        st.reset();
    }
    struct ProjectRows {
        ProjectSafety safety;
        IdentitySummary identities;
        int64_t first_frame = 0;
        std::vector<int64_t> locations;  // distinct, in the order first met
    };
    // Each project id met on a raw frame: its row (-1: no such project, no
    // row) and the locations of its raw frames, which each location's count
    // of projects is made of.
    struct ProjectSeen {
        int32_t row = -1;
        std::vector<int64_t> locations;
    };
    std::vector<ProjectRows> project_rows;
    std::unordered_map<int64_t, ProjectSeen> projects_seen;
    int64_t archive_unhashed = 0, archive_hashed = 0, archive_verified = 0;
    {
        // A raw frame of the identity being read.
        struct Holder {
            int64_t location = 0;
            int64_t size = 0;
            int32_t project = -1;  // its row; -1: none, or no such project
        };
        std::vector<Holder> run;
        auto close_run = [&] {
            if (run.empty()) return;
            ++archive_hashed;
            const int64_t first_location = run.front().location;
            if (std::any_of(run.begin(), run.end(), [&](const Holder& h) { return h.location != first_location; }))
                ++archive_verified;
            // Per project: one identity, its largest size, and whether the
            // project holds it on a second location.
            if (run.size() > 1)
                std::stable_sort(run.begin(), run.end(),
                                 [](const Holder& a, const Holder& b) { return a.project < b.project; });
            for (size_t i = 0; i < run.size();) {
                size_t end = i + 1;
                int64_t size = run[i].size;
                bool elsewhere = false;
                for (; end < run.size() && run[end].project == run[i].project; ++end) {
                    size = std::max(size, run[end].size);
                    elsewhere = elsewhere || run[end].location != run[i].location;
                }
                if (run[i].project >= 0) {
                    IdentitySummary& s = project_rows[size_t(run[i].project)].identities;
                    ++s.files;
                    ++s.hashed_files;
                    if (elsewhere) ++s.verified_files;
                    s.bytes += std::max<int64_t>(size, 0);
                }
                i = end;
            }
            run.clear();
        };

        std::string previous;
        // A file a verified backup run wrote, catalogued without a checksum,
        // is known by the SHA-256 the run verified: it waits, under that
        // checksum, for the run of equal checksums it belongs to. Frames
        // without a checksum come first, so every waiting one is known (and
        // sorted) before the first checksum is read.
        const std::vector<std::pair<int64_t, std::string>> recorded = recorded_checksums(db);
        std::vector<std::pair<const std::string*, Holder>> waiting;  // the checksum in `recorded`
        size_t next_waiting = 0;
        bool waiting_sorted = false;
        // Adds the waiting files whose checksum sorts before `hash` (all of
        // them when absent), each to the run of its checksum.
        auto add_waiting_before = [&](std::optional<std::string_view> hash) {
            if (!waiting_sorted) {
                std::stable_sort(waiting.begin(), waiting.end(),
                                 [](const auto& a, const auto& b) { return *a.first < *b.first; });
                waiting_sorted = true;
            }
            for (; next_waiting < waiting.size(); ++next_waiting) {
                const std::string& key = *waiting[next_waiting].first;
                if (hash && std::string_view(key) >= *hash) break;
                if (run.empty() || key != previous) {
                    close_run();
                    previous = key;
                }
                run.push_back(waiting[next_waiting].second);
            }
        };

        auto& st = db.prepare("SELECT file_hash, id, storage_location_id, project_id, processing_origin IS NULL, "
                              "file_size_bytes FROM frame INDEXED BY ix_frame_hash");
        int64_t cached_location = 0;
        Figures* location_figures = nullptr;
        int64_t cached_project = 0;
        ProjectSeen* project_seen = nullptr;
        while (st.step()) {
            const int64_t location = st.get_int(2);
            const int64_t size = st.get_opt_int(5).value_or(0);
            if (!location_figures || location != cached_location) {
                location_figures = &figures_of(location);
                cached_location = location;
            }
            location_figures->frames += 1;
            location_figures->bytes += size;
            if (st.get_int(4) == 0) continue;  // not raw

            ProjectRows* row = nullptr;
            if (!st.is_null(3)) {
                const int64_t project = st.get_int(3);
                if (!project_seen || project != cached_project) {
                    const auto [it, fresh] = projects_seen.try_emplace(project);
                    if (fresh) {
                        if (const auto named = project_names.find(project); named != project_names.end()) {
                            it->second.row = int32_t(project_rows.size());
                            ProjectRows r;
                            r.safety.project_id = project;
                            r.safety.name = named->second.name;
                            r.safety.status = named->second.status;
                            r.first_frame = st.get_int(1);
                            project_rows.push_back(std::move(r));
                        }
                    }
                    project_seen = &it->second;
                    cached_project = project;
                }
                std::vector<int64_t>& held = project_seen->locations;
                if (std::find(held.begin(), held.end(), location) == held.end()) held.push_back(location);
                if (project_seen->row >= 0) {
                    row = &project_rows[size_t(project_seen->row)];
                    row->first_frame = std::min(row->first_frame, st.get_int(1));
                }
            }

            const std::string_view hash = st.get_text_view(0);
            if (hash.empty() && !recorded.empty()) {
                const int64_t id = st.get_int(1);
                const auto found = std::lower_bound(recorded.begin(), recorded.end(), id,
                                                    [](const auto& r, int64_t key) { return r.first < key; });
                if (found != recorded.end() && found->first == id) {
                    waiting.push_back({&found->second, {location, size, row ? project_seen->row : -1}});
                    continue;
                }
            }
            if (hash.empty()) {  // an absent or empty checksum is none
                ++archive_unhashed;
                if (row) {
                    ++row->identities.files;
                    row->identities.bytes += std::max<int64_t>(size, 0);
                }
                continue;
            }
            if (run.empty() || hash != previous) {
                add_waiting_before(hash);
                close_run();
                previous.assign(hash);
                for (; next_waiting < waiting.size() && *waiting[next_waiting].first == hash; ++next_waiting)
                    run.push_back(waiting[next_waiting].second);
            }
            run.push_back({location, size, row ? project_seen->row : -1});
        }
        st.reset();
        add_waiting_before(std::nullopt);
        close_run();
    }
    for (auto& [project, seen] : projects_seen) {
        for (const int64_t location : seen.locations) ++figures_of(location).projects;
        if (seen.row >= 0) {
            std::vector<int64_t>& ids = project_rows[size_t(seen.row)].locations;
            ids = std::move(seen.locations);
            std::sort(ids.begin(), ids.end());
        }
    }
    IdentitySummary archive;
    archive.files = archive_unhashed + archive_hashed;
    archive.hashed_files = archive_hashed;
    archive.verified_files = archive_verified;
    std::unordered_map<int64_t, bool> online;
    std::unordered_map<int64_t, std::string> labels;
    for (const db::StorageLocation& l : locations) {
        const Availability a = availability(l, exists, probe);
        VolumeSafety v;
        v.location_id = l.id;
        v.label = l.label;
        v.mount = l.last_known_mount;
        v.connected = a.connected;
        v.identity_matches = a.identity_matches;
        if (auto it = figures.find(l.id); it != figures.end()) {
            v.frames = it->second.frames;
            v.projects = it->second.projects;
            v.bytes = it->second.bytes;
            v.last_scanned_at = it->second.scanned;
        }
        v.total_bytes = l.total_bytes;
        v.free_bytes = l.free_bytes;
        online[l.id] = v.online();
        labels[l.id] = l.label;
        out.volumes.push_back(std::move(v));
    }

    // Project rows, in order of stored name (binary), then of first raw frame.
    {
        std::vector<size_t> order(project_rows.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const ProjectRows& x = project_rows[a];
            const ProjectRows& y = project_rows[b];
            if (x.safety.name != y.safety.name) return x.safety.name < y.safety.name;
            return x.first_frame < y.first_frame;
        });
        for (const size_t i : order) {
            ProjectSafety current = std::move(project_rows[i].safety);
            const IdentitySummary& s = project_rows[i].identities;
            current.files = s.files;
            current.hashed_files = s.hashed_files;
            current.verified_files = s.verified_files;
            current.bytes = s.bytes;
            current.volume_ids = std::move(project_rows[i].locations);
            std::vector<std::pair<std::string, std::string>> named;  // (folded, label)
            std::set<std::string> seen;
            for (int64_t id : current.volume_ids) {
                const auto it = labels.find(id);
                const std::string label = it == labels.end() ? std::string() : it->second;
                if (seen.insert(label).second) named.emplace_back(casefold(label), label);
                if (online.count(id) && online[id]) ++current.online_volumes;
            }
            std::stable_sort(named.begin(), named.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto& n : named) current.volumes.push_back(std::move(n.second));
            if (current.online_volumes == 0 || current.volume_ids.size() < 2)
                current.safety = CRITICAL;
            else if (current.files > 0 && current.hashed_files == current.files &&
                     current.verified_files == current.files)
                current.safety = PROTECTED;
            else
                current.safety = ATTENTION;
            out.projects.push_back(std::move(current));
        }
    }
    {
        std::vector<std::pair<std::string, size_t>> keys;
        keys.reserve(out.projects.size());
        for (size_t i = 0; i < out.projects.size(); ++i) keys.emplace_back(casefold(out.projects[i].name), i);
        std::vector<size_t> order(out.projects.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
            const int ra = urgency_rank(out.projects[a].safety);
            const int rb = urgency_rank(out.projects[b].safety);
            if (ra != rb) return ra < rb;
            return keys[a].first < keys[b].first;
        });
        std::vector<ProjectSafety> sorted;
        sorted.reserve(order.size());
        for (size_t i : order) sorted.push_back(std::move(out.projects[i]));
        out.projects = std::move(sorted);
    }

    out.archive_files = archive.files;
    out.archive_verified_files = archive.verified_files;
    return out;
}

bool shares_a_disk_with_archive(db::Session& db, const std::string& folder)
{
    if (folder.empty()) return false;
    std::error_code ec;
    std::filesystem::path probe = std::filesystem::absolute(std::filesystem::path(folder), ec).lexically_normal();
    if (ec) return false;
    struct stat info {};
    while (::stat(probe.c_str(), &info) != 0) {
        if (!probe.has_relative_path()) return false;
        probe = probe.parent_path();
    }
    const dev_t device = info.st_dev;
    // The locations holding a project's captures (a drive of copies alone is no archive disk).
    auto& st = db.prepare("SELECT last_known_mount FROM storage_location WHERE last_known_mount IS NOT NULL AND id IN "
                          "(SELECT location_id FROM capture_rollup WHERE project_key <> 0 AND frames > 0)");
    bool shared = false;
    while (!shared && st.step()) {
        const std::string mount = st.get_text(0);
        struct stat held {};
        shared = !mount.empty() && ::stat(mount.c_str(), &held) == 0 && held.st_dev == device;
    }
    st.reset();
    return shared;
}

}  // namespace keldary::safety
