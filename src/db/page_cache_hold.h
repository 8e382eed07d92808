#pragma once
// A larger page cache for one connection while a long writer or reader runs.
// SQLite's default cache is 2 MB: a transaction that changes more pages than
// that spills them to the log and reads them back from it, and every read of
// a page from the log looks it up in each of the log's index blocks in turn,
// so a long transaction grows slower as its log grows. The connection's own
// size comes back when the hold ends, also when the work throws.
#include "db/engine.h"

#include <cstdint>
#include <optional>

namespace keldary::db {

class PageCacheHold {
public:
    // Sets the cache to at most `kibibytes` (SQLite's negative cache_size).
    PageCacheHold(Session& session, int64_t kibibytes);
    ~PageCacheHold();
    PageCacheHold(const PageCacheHold&) = delete;
    PageCacheHold& operator=(const PageCacheHold&) = delete;

    // The connection's cache as it is now, in KiB, whichever way it was set.
    static int64_t size_kib(Session& session);

private:
    Session& session_;
    std::optional<int64_t> previous_;
};

}  // namespace keldary::db
