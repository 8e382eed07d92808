#include "domain/fileops/duplicates.h"

#include "db/engine.h"
#include "db/models.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>

namespace keldary::file_ops::duplicates {

std::string group_key(int64_t location_id, const std::string& file_hash)
{
    return std::to_string(location_id) + "|" + file_hash;
}

std::vector<CopySet> copy_sets(db::Session& db)
{
    // BINARY collation orders relative paths by code point.
    auto& st =
        db.prepare("SELECT f.storage_location_id, f.file_hash, f.id, f.relative_path, f.file_size_bytes FROM frame f "
                   "JOIN (SELECT storage_location_id, file_hash FROM frame WHERE file_hash IS NOT NULL "
                   "GROUP BY storage_location_id, file_hash HAVING COUNT(*) > 1) g "
                   "ON g.storage_location_id = f.storage_location_id AND g.file_hash = f.file_hash "
                   "ORDER BY f.storage_location_id, f.file_hash, f.relative_path, f.id");
    std::vector<CopySet> out;
    while (st.step()) {
        const int64_t location = st.get_int(0);
        std::string hash = st.get_text(1);
        if (out.empty() || out.back().location_id != location || out.back().file_hash != hash)
            out.push_back({location, std::move(hash), {}});
        out.back().copies.push_back({st.get_int(2), st.get_text(3), st.get_opt_int(4)});
    }
    st.reset();
    return out;
}

std::vector<DuplicateGroup> groups(db::Session& db)
{
    std::unordered_map<int64_t, std::string> volume_of;
    for (const auto& loc : db::select<db::StorageLocation>(db, "ORDER BY id"))
        volume_of[loc.id] = !loc.label.empty() ? loc.label : !loc.volume_id.empty() ? loc.volume_id : "?";
    std::vector<DuplicateGroup> out;
    for (const CopySet& set : copy_sets(db)) {
        DuplicateGroup g;
        g.key = group_key(set.location_id, set.file_hash);
        g.location_id = set.location_id;
        const auto it = volume_of.find(set.location_id);
        g.volume = it == volume_of.end() ? "?" : it->second;
        g.file_hash = set.file_hash;
        g.kept = set.copies.front().relative_path;
        g.copies = int64_t(set.copies.size());
        g.files = g.copies - 1;
        for (size_t i = 1; i < set.copies.size(); ++i) g.bytes += set.copies[i].size_bytes.value_or(0);
        out.push_back(std::move(g));
    }
    std::stable_sort(out.begin(), out.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return std::tie(a.volume, a.kept) < std::tie(b.volume, b.kept);
    });
    return out;
}

}  // namespace keldary::file_ops::duplicates
