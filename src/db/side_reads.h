#pragma once
// A long read split over several connections that read side by side. Each
// connection reads in a unit of work of its own, so what they read agrees
// with the unit of work that asked only when nothing was committed in the
// meantime: the catalogue's mark is taken before the asking unit of work
// first reads and again once the parts are done, and equal marks mean one
// committed state throughout. A reader keeps the parts only then, and reads
// alone in its own unit of work otherwise.
#include "db/catalogue_version.h"

#include <cstddef>
#include <functional>
#include <optional>

namespace keldary::db {

class Session;

class SideReads {
public:
    // Before the session's first read.
    explicit SideReads(Session& session);
    SideReads(const SideReads&) = delete;
    SideReads& operator=(const SideReads&) = delete;

    // Side reads can agree with the session at all: it had read nothing yet,
    // it is a unit of work of the process-wide engine, and that catalogue is
    // a file other connections can open.
    bool possible() const { return before_.has_value(); }

    // Calls work(part, session) for every part at once: the last on the
    // asking session and thread, each other on a thread, a connection and a
    // unit of work of its own. Statements of the other threads stop when the
    // asking thread's stop. Waits for every part; the first error is raised.
    void run(size_t parts, const std::function<void(size_t part, Session& session)>& work) const;

    // Nothing was committed since the asking session began to read: every
    // read so far, its own and the parts', saw the same committed state.
    bool agreed() const;

private:
    Session& session_;
    std::optional<CatalogueMark> before_;
};

}  // namespace keldary::db
