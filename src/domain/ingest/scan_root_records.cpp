// The scan root's records: found again in any spelling of its path or made,
// counted after each scan, and the files it could not read kept in step.
#include "domain/ingest/scan_root_records.h"

#include "base/text.h"
#include "base/timeutil.h"
#include "domain/ingest/catalogued_frames.h"
#include "domain/ingest/scanner_internal.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>

namespace keldary::scanner::detail {

db::ScanRoot get_or_create_scan_root(db::Session& db, int64_t location_id, const std::string& root_relative)
{
    const std::string key = casefold(root_relative);
    auto rows = db::select<db::ScanRoot>(db, "WHERE storage_location_id = ? ORDER BY id", location_id);
    // The root's own spelling first (its names may hold backslashes), then a
    // row written with Windows separators.
    auto found =
        std::find_if(rows.begin(), rows.end(), [&](const db::ScanRoot& r) { return casefold(r.relative_path) == key; });
    if (found == rows.end())
        found = std::find_if(rows.begin(), rows.end(),
                             [&](const db::ScanRoot& r) { return catalogued_key(r.relative_path) == key; });
    if (found != rows.end()) {
        db::ScanRoot row = *found;
        if (row.relative_path != root_relative) {
            row.relative_path = root_relative;
            db.execute("UPDATE scan_root SET relative_path = ? WHERE id = ?", root_relative, row.id);
        }
        return row;
    }
    db::ScanRoot row;
    row.storage_location_id = location_id;
    row.relative_path = root_relative;
    row.first_scanned_at = now_iso();
    row.last_scanned_at = row.first_scanned_at;
    row.scan_count = 0;
    db::insert(db, row);
    db.flush();
    return row;
}

void finish_scan_root(db::Session& db, int64_t scan_root_id, const ScanResult& result)
{
    db.execute(
        "UPDATE scan_root SET last_scanned_at = ?, scan_count = scan_count + 1, files_seen = ?, frames_added = ?, "
        "frames_updated = ?, frames_unchanged = ?, unreadable_files = ?, artifact_files = ? WHERE id = ?",
        now_iso(), result.files_seen, result.frames_added, result.frames_updated, result.frames_unchanged,
        int64_t(result.unreadable.size()), result.artifacts.files(), scan_root_id);
}

void record_unreadable(db::Session& db, int64_t location_id, int64_t scan_root_id, const std::string& scanned_at,
                       const std::vector<Unreadable>& unreadable)
{
    std::set<std::string> paths;
    for (const auto& u : unreadable) {
        paths.insert(u.relative_path);
        std::optional<int64_t> size;
        struct stat info {};
        if (::stat(u.path.c_str(), &info) == 0) size = int64_t(info.st_size);
        auto existing = db.scalar_int("SELECT id FROM scan_error WHERE storage_location_id = ? AND relative_path = ?",
                                      location_id, u.relative_path);
        if (existing) {
            db.execute("UPDATE scan_error SET scan_root_id = ?, size_bytes = ?, error = ?, last_seen_at = ? "
                       "WHERE id = ?",
                       scan_root_id, size, u.error, scanned_at, *existing);
        } else {
            db::ScanError row;
            row.storage_location_id = location_id;
            row.scan_root_id = scan_root_id;
            row.relative_path = u.relative_path;
            row.size_bytes = size;
            row.error = u.error;
            row.first_seen_at = scanned_at;
            row.last_seen_at = scanned_at;
            db::insert(db, row);
        }
    }
    std::vector<std::pair<int64_t, std::string>> stale;
    {
        auto& st = db.prepare("SELECT id, relative_path FROM scan_error WHERE scan_root_id = ? ORDER BY id");
        st.bind_all(scan_root_id);
        while (st.step())
            if (!paths.count(st.get_text(1))) stale.emplace_back(st.get_int(0), st.get_text(1));
        st.reset();
    }
    for (const auto& [id, path] : stale) {
        db.execute("DELETE FROM scan_error WHERE id = ?", id);
        logger().info("scan error cleared, the file reads again: " + path);
    }
    db.flush();
}

}  // namespace keldary::scanner::detail
