#pragma once
// What a reader can compare to tell whether anything was committed to the
// catalogue since it last read: a write of this process (on any connection)
// or of another connection or process. Equal values mean nothing committed
// in between, so what was read then still holds.
#include <cstdint>
#include <optional>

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

// The committed state of the catalogue file as one connection of the engine
// that never writes sees it. Unlike CatalogueVersion it compares across
// threads and connections: equal marks mean that nothing was committed
// between them, by any connection of this process or of another. What a
// unit of work read may be kept under a mark taken before it began, when a
// mark taken after its first read is still the same: its snapshot then lies
// between the two, where nothing changed.
struct CatalogueMark {
    uint64_t engine = 0;
    uint64_t observer = 0;  // the observing connection; a reopened one counts anew
    int64_t data_version = 0;
    bool operator==(const CatalogueMark&) const = default;
};

// The mark now; absent without an engine or for a catalogue in memory, whose
// commits no second connection can see.
std::optional<CatalogueMark> catalogue_mark();
// The calling thread has a unit of work open on the process-wide engine.
bool in_unit_of_work();
// The session's unit of work has written: it reads what nobody else sees yet.
bool has_written(Session& session);

}  // namespace keldary::db
