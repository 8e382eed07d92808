#pragma once
// Why the catalogue could not be opened, in the few kinds a person can act
// on: another program holds it, the file is damaged, a newer program wrote
// it, the data folder or file may not be written, or the disk holding it has
// no room left (full_disk.h says which disk). The start-up words each
// kind; the weekly copy's failure is worded the same way.
#include <exception>
#include <string>

namespace keldary::db {

enum class OpenFailure {
    Busy,      // another connection holds a lock the opening needed
    Damaged,   // not a database, or a database whose pages do not read
    Newer,     // a revision that no script of this program names
    NoRights,  // the folder or the file may not be written (or created)
    DiskFull,  // the disk holding the catalogue has no room (or the user's quota ran out)
    Other,
};

// "busy", "damaged", "newer", "no rights", "disk full", "other" (for the log).
std::string to_string(OpenFailure kind);

// From SQLite's result code (primary or extended) and the system's errno
// behind it, as SQLite reports them (sqlite3_system_errno).
OpenFailure classify_open_failure(int sqlite_code, int system_errno);
// From the error an opening raised: an SQLite failure, a newer revision, or a
// folder that could not be made. An I/O error on a disk with almost no room
// left is a full disk (the free room is asked of the disk here).
OpenFailure classify_open_failure(const std::exception& error);

}  // namespace keldary::db
