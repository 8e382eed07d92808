#include "domain/ingest/copy_sets.h"

#include "base/text.h"
#include "db/capture_rollup.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/ingest/hygiene.h"
#include "domain/ingest/volumes.h"

#include <algorithm>

namespace keldary::hygiene {

namespace fs = std::filesystem;

std::optional<std::string> rule_top_folder(const std::string& folder_rule)
{
    std::string first = trim(folder_rule.substr(0, folder_rule.find('/')));
    if (first.empty() || first.find('{') != std::string::npos) return std::nullopt;
    return first;
}

std::optional<std::pair<int64_t, std::string>> place_on_volume(const std::string& folder,
                                                               const std::vector<db::StorageLocation>& locations)
{
    std::string root = fs::path(folder).lexically_normal().generic_string();
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (root.empty() || root.front() != '/') return std::nullopt;
    std::optional<std::pair<int64_t, std::string>> best;
    size_t best_len = 0;
    for (const auto& loc : locations) {
        if (!loc.last_known_mount || loc.last_known_mount->empty()) continue;
        std::string mount = fs::path(*loc.last_known_mount).lexically_normal().generic_string();
        while (mount.size() > 1 && mount.back() == '/') mount.pop_back();
        bool holds = root == mount || mount == "/" || root.rfind(mount + "/", 0) == 0;
        if (!holds || (best && mount.size() <= best_len)) continue;
        std::string rest = mount == "/" ? root.substr(1) : root.substr(std::min(root.size(), mount.size() + 1));
        // The folder is a path on this system: its names keep their bytes.
        auto canon = volumes::try_canonical_relative_path(rest, volumes::NATIVE);
        if (!canon) continue;
        best = std::make_pair(loc.id, *canon);
        best_len = mount.size();
    }
    return best;
}

namespace {

// The organised archive's folders on their storage location.
struct OrganisedFolders {
    int64_t location_id = 0;
    std::vector<std::string> folders;  // volume-relative, canonical

    bool holds(int64_t location, const std::string& path) const
    {
        if (location != location_id) return false;
        return std::any_of(folders.begin(), folders.end(),
                           [&](const std::string& folder) { return volumes::path_in_tree(path, folder); });
    }
};

std::optional<OrganisedFolders> organised_folders(db::Session& db, const OrganisedArchive& organised)
{
    if (!organised.root || trim(*organised.root).empty()) return std::nullopt;
    const auto place = place_on_volume(trim(*organised.root), db::select<db::StorageLocation>(db, "ORDER BY id"));
    if (!place) return std::nullopt;
    OrganisedFolders out;
    out.location_id = place->first;
    for (const auto& top : organised.top_folders) {
        const std::string folder = top.empty() ? place->second
            : place->second.empty()            ? top
                                               : place->second + "/" + top;
        out.folders.push_back(volumes::try_canonical_relative_path(folder, volumes::NATIVE).value_or(folder));
    }
    if (out.folders.empty()) out.folders.push_back(place->second);
    return out;
}

}  // namespace

std::vector<CopySet> copy_sets(db::Session& db) { return copy_sets(db, organised_archive(configured_pool())); }

std::vector<CopySet> copy_sets(db::Session& db, const OrganisedArchive& organised)
{
    // Checksums held more than once are found in the checksum index alone; grouping
    // by volume first would read every wide frame row. Their rows are then fetched
    // by that index, and a checksum repeated only across volumes (a backup, not a
    // duplicate) gives sets of one, dropped below. A copy on the very location of
    // its capture is a file a verified backup wrote there (the only way a copy
    // shares its capture's location): a backup, not a duplicate, in no set.
    // Copies on another location still form sets among themselves. BINARY
    // collation orders relative paths by code point.
    auto& st = db.prepare(std::string("SELECT f.storage_location_id, f.file_hash, f.id, f.relative_path, "
                                      "f.file_size_bytes FROM frame f "
                                      "JOIN (SELECT file_hash FROM frame WHERE file_hash IS NOT NULL "
                                      "GROUP BY file_hash HAVING COUNT(*) > 1) g ON g.file_hash = f.file_hash "
                                      "WHERE NOT (f.is_copy = 1 AND f.storage_location_id = (SELECT "
                                      "first.storage_location_id FROM frame AS first WHERE first.file_hash = "
                                      "f.file_hash ORDER BY first.id LIMIT 1)) "
                                      "ORDER BY f.storage_location_id, f.file_hash, f.relative_path, f.id"));
    std::vector<CopySet> out;
    while (st.step()) {
        const int64_t location = st.get_int(0);
        std::string hash = st.get_text(1);
        if (out.empty() || out.back().location_id != location || out.back().file_hash != hash) {
            if (!out.empty() && out.back().copies.size() < 2) out.pop_back();
            out.push_back({location, std::move(hash), {}});
        }
        out.back().copies.push_back({st.get_int(2), st.get_text(3), st.get_opt_int(4)});
    }
    st.reset();
    if (!out.empty() && out.back().copies.size() < 2) out.pop_back();

    // Once the archive is organised, its copy is the one to keep: a careless
    // copy ("Copy of old card/...") may sort before it by path, and keeping
    // that one would move the organised file away.
    if (const auto folders = organised_folders(db, organised))
        for (CopySet& set : out) {
            if (set.location_id != folders->location_id) continue;
            std::stable_partition(set.copies.begin(), set.copies.end(), [&](const DuplicateCopy& c) {
                return folders->holds(set.location_id, c.relative_path);
            });
        }
    return out;
}

void remember_backup_files(db::Session& db, const std::vector<BackupFile>& files)
{
    auto& st = db.prepare(std::string("INSERT INTO ") + db::rollup::kBackupFileTable +
                          " (volume_id, relative_path, file_hash) VALUES (?, ?, ?) ON CONFLICT (volume_id, "
                          "relative_path) DO UPDATE SET file_hash = excluded.file_hash");
    for (const auto& f : files) {
        if (f.file_hash.empty()) continue;
        st.bind_all(f.volume_id, f.relative_path, f.file_hash);
        st.step();
        st.reset();
    }
}

void remember_backup_copies(db::Session& db, const fs::path& root,
                            const std::vector<std::pair<fs::path, std::string>>& written)
{
    if (written.empty()) return;
    const volumes::VolumeInfo volume = volumes::volume_info(root.string());
    std::vector<BackupFile> files;
    files.reserve(written.size());
    for (const auto& [target, hash] : written)
        files.push_back({volume.volume_id, volumes::relative_path(target.string(), volume.last_known_mount), hash});
    remember_backup_files(db, files);
}

}  // namespace keldary::hygiene
