#pragma once
// What a write costs beside its time: the pages a connection wrote to the
// write-ahead log, and the bytes the process handed to write calls. The log's
// size on disk says neither: SQLite writes a page again in place when one
// transaction changes it twice, and a checkpoint starts the log anew.
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace keldary::bench {

// Bytes the connection has written to the write-ahead log since it opened:
// every page it wrote, with each frame's header, a page written twice counted twice.
inline int64_t log_bytes_written(sqlite3* db)
{
    int pages = 0, highest = 0;
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_WRITE, &pages, &highest, 0);
    int64_t page_size = 4096;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA page_size", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
        page_size = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    constexpr int64_t kFrameHeader = 24;
    return int64_t(pages) * (page_size + kFrameHeader);
}

// Bytes the process has handed to write calls so far: the log, checkpoints
// into the catalogue file and anything else it writes.
inline int64_t process_bytes_written()
{
    std::ifstream io("/proc/self/io");
    std::string line;
    while (std::getline(io, line))
        if (line.rfind("wchar:", 0) == 0) return std::atoll(line.c_str() + 6);
    return 0;
}

}  // namespace keldary::bench
