#include "domain/ingest/copy_sets.h"

#include "db/engine.h"

namespace keldary::hygiene {

std::vector<CopySet> copy_sets(db::Session& db)
{
    // Checksums held more than once are found in the checksum index alone; grouping
    // by volume first would read every wide frame row. Their rows are then fetched
    // by that index, and a checksum repeated only across volumes (a backup, not a
    // duplicate) gives sets of one, dropped below. BINARY collation orders
    // relative paths by code point.
    auto& st =
        db.prepare("SELECT f.storage_location_id, f.file_hash, f.id, f.relative_path, f.file_size_bytes FROM frame f "
                   "JOIN (SELECT file_hash FROM frame WHERE file_hash IS NOT NULL "
                   "GROUP BY file_hash HAVING COUNT(*) > 1) g ON g.file_hash = f.file_hash "
                   "ORDER BY f.storage_location_id, f.file_hash, f.relative_path, f.id");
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
    return out;
}

}  // namespace keldary::hygiene
