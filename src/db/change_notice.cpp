#include "db/change_notice.h"

#include "db/commit_marks.h"
#include "db/sqlite.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

namespace keldary::db {

namespace {

// SQLite checkpoints a log of this many pages after a commit; a log hook
// takes that over from it, so the hook has the log checkpointed as SQLite
// would have.
constexpr int kAutoCheckpointPages = 1000;

struct ListenerEntry {
    std::mutex mutex;
    bool alive = true;
    ChangeListener listener;
};

std::mutex& listeners_mutex()
{
    static std::mutex m;
    return m;
}
std::vector<std::shared_ptr<ListenerEntry>>& listeners()
{
    static std::vector<std::shared_ptr<ListenerEntry>> all;
    return all;
}

std::atomic<uint64_t> g_change_serial{0};

void tell_listeners(ChangeNotice& notice)
{
    notice.serial = g_change_serial.fetch_add(1) + 1;
    std::vector<std::shared_ptr<ListenerEntry>> now;
    {
        std::lock_guard lock(listeners_mutex());
        now = listeners();
    }
    for (const auto& entry : now) {
        std::lock_guard lock(entry->mutex);
        if (entry->alive) entry->listener(notice);
    }
}

// What one connection wrote since its transaction began.
struct CommitWatch {
    ChangeNotice pending;
    // The table of the last row written: a batch of inserts names the same
    // table each time, so it is classified once.
    const char* last_table = nullptr;
    // Where that table's row ids are gathered; none for a table not told
    // row by row.
    std::vector<int64_t>* last_rows = nullptr;
    std::function<void()> log_grown;
};

void on_row_written(void* arg, int, const char*, const char* table, sqlite3_int64 row)
{
    auto* watch = static_cast<CommitWatch*>(arg);
    if (table != watch->last_table) {
        watch->last_table = table;
        if (watch->pending.tables.emplace(table).second) watch->pending.kinds |= uint32_t(change_kind_of_table(table));
        watch->last_rows = nullptr;
        // A rescan's stamp of an unchanged frame and a frame's stored header
        // live in narrow tables keyed by the frame's id: readers see them as
        // the frame's own.
        if (std::strcmp(table, "frame") == 0 || std::strcmp(table, "frame_scan_stamp") == 0 ||
            std::strcmp(table, "frame_header") == 0)
            watch->last_rows = &watch->pending.frame_rows;
        else if (std::strcmp(table, "pipeline_artifact") == 0)
            watch->last_rows = &watch->pending.artifact_rows;
    }
    if (!watch->last_rows || !watch->pending.rows_told) return;
    watch->last_rows->push_back(int64_t(row));
    if (watch->last_rows->size() > ChangeNotice::kRowsTold) watch->pending.limit_rows();
}

void on_rollback(void* arg)
{
    auto* watch = static_cast<CommitWatch*>(arg);
    watch->pending = {};
    watch->last_table = nullptr;
    watch->last_rows = nullptr;
}

int on_committed(void* arg, sqlite3* db, const char* name, int pages)
{
    auto* watch = static_cast<CommitWatch*>(arg);
    ChangeNotice notice = std::move(watch->pending);
    watch->pending = {};
    watch->last_table = nullptr;
    watch->last_rows = nullptr;
    // A commit that wrote no row the hook sees (a schema change, a table
    // emptied at once) still changed something.
    if (notice.kinds == 0) notice.kinds = uint32_t(ChangeKind::Other);
    MarksAround marks;
    marks.before = take_mark_before_commit();
    if (marks.before) marks.after = mark_after_commit();
    set_commit_marks(marks);
    tell_listeners(notice);
    set_commit_marks({});
    if (pages >= kAutoCheckpointPages) {
        if (watch->log_grown)
            watch->log_grown();
        else
            sqlite3_wal_checkpoint(db, name);
    }
    return SQLITE_OK;
}

}  // namespace

uint64_t last_change_serial() { return g_change_serial.load(); }

void ChangeNotice::merge(const ChangeNotice& other)
{
    kinds |= other.kinds;
    serial = std::max(serial, other.serial);
    tables.insert(other.tables.begin(), other.tables.end());
    rows_told = rows_told && other.rows_told;
    if (rows_told) {
        frame_rows.insert(frame_rows.end(), other.frame_rows.begin(), other.frame_rows.end());
        artifact_rows.insert(artifact_rows.end(), other.artifact_rows.begin(), other.artifact_rows.end());
    }
    limit_rows();
}

void ChangeNotice::limit_rows()
{
    if (rows_told && frame_rows.size() + artifact_rows.size() <= kRowsTold) return;
    rows_told = false;
    frame_rows = {};
    artifact_rows = {};
}

ChangeKind change_kind_of_table(const std::string& table)
{
    static const std::pair<const char*, ChangeKind> kinds[] = {
        {"frame", ChangeKind::Frames},
        {"pipeline_artifact", ChangeKind::Frames},
        {"scan_error", ChangeKind::Frames},
        {"scan_root", ChangeKind::Frames},
        {"ignored_path", ChangeKind::Frames},
        {"frame_name_search_hold", ChangeKind::Frames},
        {"frame_scan_stamp", ChangeKind::Frames},
        {"frame_header", ChangeKind::Frames},
        {"session", ChangeKind::Blocks},
        {"project", ChangeKind::Projects},
        {"project_merge", ChangeKind::Projects},
        {"capture_goal", ChangeKind::Projects},
        {"object_alias", ChangeKind::Projects},
        {"stacking_plan", ChangeKind::Projects},
        {"equipment_alias", ChangeKind::Equipment},
        {"equipment_setup", ChangeKind::Equipment},
        {"filter_definition", ChangeKind::Filters},
        {"observing_site", ChangeKind::Sites},
        {"calibration_exclusion", ChangeKind::Calibration},
        {"app_setting", ChangeKind::Settings},
        {"analysis_profile", ChangeKind::Settings},
        {"capture_purpose_rule", ChangeKind::Settings},
        {"storage_location", ChangeKind::Storage},
    };
    for (const auto& [name, kind] : kinds)
        if (table == name) return kind;
    // The name search's own tables follow the frames they index.
    if (table.rfind("frame_name_search", 0) == 0) return ChangeKind::Frames;
    return ChangeKind::Other;
}

std::shared_ptr<void> listen_for_changes(ChangeListener listener)
{
    auto entry = std::make_shared<ListenerEntry>();
    entry->listener = std::move(listener);
    {
        std::lock_guard lock(listeners_mutex());
        listeners().push_back(entry);
    }
    // Ending the handle waits for a call in progress, so the listener's
    // owner may go right after it.
    return std::shared_ptr<void>(nullptr, [entry](void*) {
        {
            std::lock_guard lock(listeners_mutex());
            std::erase(listeners(), entry);
        }
        std::lock_guard lock(entry->mutex);
        entry->alive = false;
    });
}

void watch_commits(Connection& conn, std::function<void()> log_grown)
{
    auto watch = std::make_shared<CommitWatch>();
    watch->log_grown = std::move(log_grown);
    sqlite3_update_hook(conn.handle(), on_row_written, watch.get());
    sqlite3_rollback_hook(conn.handle(), on_rollback, watch.get());
    sqlite3_wal_hook(conn.handle(), on_committed, watch.get());
    conn.keep(std::move(watch));
}

}  // namespace keldary::db
