/*
 * Changes a connection's cache_size for the lifetime of an object: the constructor reads the old
 * value before setting its own, and the destructor writes it back.
 */
#include "db/page_cache_hold.h"

#include "base/logs.h"

#include <exception>
#include <string>

namespace keldary::db {

PageCacheHold::PageCacheHold(Session& session, int64_t kibibytes) : session_(session)
{
    previous_ = session_.scalar_int("PRAGMA cache_size");
    session_.exec("PRAGMA cache_size = " + std::to_string(-kibibytes));
}

int64_t PageCacheHold::size_kib(Session& session)
{
    // A negative size is in KiB, a positive one in pages.
    const int64_t size = session.scalar_int("PRAGMA cache_size").value_or(0);
    // For example, 2000 pages of 4096 bytes come to 8000 KiB.
    return size < 0 ? -size : size * session.scalar_int("PRAGMA page_size").value_or(4096) / 1024;
}

PageCacheHold::~PageCacheHold()
{
    if (!previous_) return;
    try {
        // Written back with its sign, so a size in pages stays in pages.
        session_.exec("PRAGMA cache_size = " + std::to_string(*previous_));
    } catch (const std::exception& e) {
        log::get("keldary.db.page_cache_hold").warning(std::string("could not restore the page cache: ") + e.what());
    }
}

}  // namespace keldary::db
