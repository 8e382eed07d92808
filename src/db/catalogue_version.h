#pragma once
// What a reader can compare to tell whether anything was committed to the
// catalogue since it last read: a write of this process (on any connection)
// or of another connection or process. Equal values mean nothing committed
// in between, so what was read then still holds.
#include <cstdint>

namespace keldary::db {

class Session;

struct CatalogueVersion {
    uint64_t engine = 0;  // a new engine is a new catalogue
    const void* connection = nullptr;
    int64_t data_version = 0;  // others' commits, as seen by this connection
    uint64_t commits = 0;      // this process's write commits
    bool operator==(const CatalogueVersion&) const = default;
};

// The version as the session's connection sees it now.
CatalogueVersion catalogue_version(Session& session);

}  // namespace keldary::db
