#include "domain/safety/safety.h"

#include "base/errors.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/ingest/volumes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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

// Identities of one scope, fed row by row. Locations per identity are few
// (usually one or two), so a short vector beats a set.
class IdentityTally {
public:
    void add(int64_t location_id, const char* checksum, size_t checksum_size, int64_t size)
    {
        if (checksum == nullptr || checksum_size == 0) {
            ++unhashed_;
            bytes_ += std::max<int64_t>(size, 0);
            return;
        }
        Entry& e = hashed_[std::string(checksum, checksum_size)];
        if (std::find(e.locations.begin(), e.locations.end(), location_id) == e.locations.end())
            e.locations.push_back(location_id);
        e.size = std::max(e.size, size);
    }
    IdentitySummary summary() const
    {
        IdentitySummary s;
        s.files = unhashed_ + int64_t(hashed_.size());
        s.hashed_files = int64_t(hashed_.size());
        s.bytes = bytes_;
        for (const auto& [key, e] : hashed_) {
            s.bytes += e.size;
            if (e.locations.size() >= 2) ++s.verified_files;
        }
        return s;
    }
    void clear()
    {
        hashed_.clear();
        unhashed_ = 0;
        bytes_ = 0;
    }

private:
    struct Entry {
        std::vector<int64_t> locations;
        int64_t size = 0;
    };
    std::unordered_map<std::string, Entry> hashed_;
    int64_t unhashed_ = 0;
    int64_t bytes_ = 0;  // of the unhashed identities
};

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
    IdentityTally tally;
    for (const IdentityRow& r : rows)
        tally.add(r.location_id, r.checksum ? r.checksum->data() : nullptr, r.checksum ? r.checksum->size() : 0,
                  r.size.value_or(0));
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
    {
        auto& st = db.prepare("SELECT storage_location_id, count(*), "
                              "count(DISTINCT CASE WHEN processing_origin IS NULL THEN project_id END), "
                              "coalesce(sum(file_size_bytes), 0) FROM frame GROUP BY storage_location_id");
        while (st.step()) {
            Figures& f = figures[st.get_int(0)];
            f.frames = st.get_int(1);
            f.projects = st.get_int(2);
            f.bytes = st.get_int(3);
        }
        st.reset();
    }
    {
        auto& st = db.prepare("SELECT storage_location_id, max(last_scanned_at) FROM scan_root "
                              "GROUP BY storage_location_id");
        while (st.step()) figures[st.get_int(0)].scanned = st.get_opt_text(1);
        st.reset();
    }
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

    // Project rows, grouped in order of first appearance (name, then frame id).
    {
        auto& st = db.prepare("SELECT project.id, project.name, project.status, frame.storage_location_id, "
                              "frame.file_hash, frame.file_size_bytes FROM frame "
                              "JOIN project ON project.id = frame.project_id "
                              "WHERE frame.processing_origin IS NULL ORDER BY project.name, frame.id");
        IdentityTally tally;
        std::set<int64_t> ids;
        ProjectSafety current;
        bool open = false;
        auto close = [&] {
            if (!open) return;
            const IdentitySummary s = tally.summary();
            current.files = s.files;
            current.hashed_files = s.hashed_files;
            current.verified_files = s.verified_files;
            current.bytes = s.bytes;
            current.volume_ids.assign(ids.begin(), ids.end());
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
            current = ProjectSafety{};
            tally.clear();
            ids.clear();
            open = false;
        };
        while (st.step()) {
            const int64_t project_id = st.get_int(0);
            if (!open || project_id != current.project_id) {
                close();
                current.project_id = project_id;
                current.name = st.get_text(1);
                current.status = st.get_text(2);
                open = true;
            }
            const int64_t location = st.get_int(3);
            ids.insert(location);
            const auto hash = st.get_opt_text(4);
            tally.add(location, hash ? hash->data() : nullptr, hash ? hash->size() : 0, st.get_opt_int(5).value_or(0));
        }
        st.reset();
        close();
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

    // Archive figures over every raw frame.
    {
        auto& st = db.prepare("SELECT storage_location_id, file_hash, file_size_bytes FROM frame "
                              "WHERE processing_origin IS NULL");
        IdentityTally tally;
        while (st.step()) {
            const auto hash = st.get_opt_text(1);
            tally.add(st.get_int(0), hash ? hash->data() : nullptr, hash ? hash->size() : 0,
                      st.get_opt_int(2).value_or(0));
        }
        st.reset();
        const IdentitySummary s = tally.summary();
        out.archive_files = s.files;
        out.archive_verified_files = s.verified_files;
    }
    return out;
}

}  // namespace keldary::safety
