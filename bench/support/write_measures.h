#pragma once
// What a write costs beside its time: the pages a connection wrote to the
// write-ahead log, and the bytes the process handed to write calls. The log's
// size on disk says neither: SQLite writes a page again in place when one
// transaction changes it twice, and a checkpoint starts the log anew. And
// what it read: pages its connection had to fetch, bytes the process asked
// of read calls, and bytes the disk itself delivered (the rest came from the
// system's page cache), to tell a run on a cold catalogue from a warm one.
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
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

// One field of /proc/self/io ("rchar", "read_bytes", ...), 0 where the kernel keeps none.
inline int64_t process_io(const std::string& field)
{
    std::ifstream io("/proc/self/io");
    std::string line;
    const std::string key = field + ":";
    while (std::getline(io, line))
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + key.size());
    return 0;
}

// Pages the connection could not find in its own cache since it opened: each
// one a read from the log or the catalogue file.
inline int64_t cache_misses(sqlite3* db)
{
    int misses = 0, highest = 0;
    sqlite3_db_status(db, SQLITE_DBSTATUS_CACHE_MISS, &misses, &highest, 0);
    return misses;
}

// Puts the file and its log out of the system's page cache, as after a restart
// or on a catalogue just copied in from elsewhere: written out first, since
// the kernel keeps pages that are not yet on disk.
inline void drop_from_page_cache(const std::filesystem::path& db)
{
    for (const char* suffix : {"", "-wal"}) {
        const int fd = ::open((db.string() + suffix).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ::fdatasync(fd);
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

}  // namespace keldary::bench
