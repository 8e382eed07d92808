// Writes what a scan noted for the catalogued frames it did not load.
#include "domain/ingest/known_frame_refresh.h"

namespace keldary::scanner::detail {

// Writes what was noted for unchanged frames without loading them: one
// prepared statement per set of columns, run for each frame of that set
// (a statement over a list of values would be parsed anew for every batch).
void refresh_known_frames(db::Session& db, const std::string& scanned_at,
                          const std::vector<std::pair<int64_t, Refresh>>& refreshes)
{
    std::map<int, std::vector<const std::pair<int64_t, Refresh>*>> groups;
    for (const auto& r : refreshes) {
        int mask = (r.second.relative_path ? 1 : 0) | (r.second.scan_root_id ? 2 : 0) | (r.second.purpose ? 4 : 0);
        groups[mask].push_back(&r);
    }
    for (const auto& [mask, rows] : groups) {
        std::string sql = "UPDATE frame SET scanned_at = ?";
        if (mask & 1) sql += ", relative_path = ?";
        if (mask & 2) sql += ", scan_root_id = ?";
        if (mask & 4) sql += ", capture_purpose = ?, capture_purpose_source = ?";
        sql += " WHERE id = ?";
        db::Statement& st = db.prepare(sql);
        for (const auto* row : rows) {
            const auto& [id, r] = *row;
            int idx = 1;
            st.bind(idx++, scanned_at);
            if (mask & 1) st.bind(idx++, *r.relative_path);
            if (mask & 2) st.bind(idx++, *r.scan_root_id);
            if (mask & 4) {
                st.bind(idx++, r.purpose->first);
                st.bind(idx++, r.purpose->second);
            }
            st.bind(idx++, id);
            st.run();
            st.reset();
        }
    }
    db.flush();
}

}  // namespace keldary::scanner::detail
