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

PageCacheHold::~PageCacheHold()
{
    if (!previous_) return;
    try {
        session_.exec("PRAGMA cache_size = " + std::to_string(*previous_));
    } catch (const std::exception& e) {
        log::get("keldary.db.page_cache_hold").warning(std::string("could not restore the page cache: ") + e.what());
    }
}

}  // namespace keldary::db
