/*
 * Sorts an error raised while opening the catalogue into one OpenFailure kind. The exception
 * overload tests for particular causes in turn and passes an SQLite error's code and errno on to
 * the other overload. Whatever matches no test ends as Other, so callers need no separate unknown
 * case.
 */
#include "db/open_failure.h"

#include "db/full_disk.h"
#include "db/migrations.h"
#include "db/sqlite.h"

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace keldary::db {

namespace {

bool no_rights_errno(int e) { return e == EACCES || e == EPERM || e == EROFS; }

}  // namespace

std::string to_string(OpenFailure kind)
{
    // Without a default label a compiler can warn when a new kind lacks its case; the return after
    // the switch covers values outside the enumeration.
    switch (kind) {
    case OpenFailure::Busy: return "busy";
    case OpenFailure::Damaged: return "damaged";
    case OpenFailure::Newer: return "newer";
    case OpenFailure::NoRights: return "no rights";
    case OpenFailure::DiskFull: return "disk full";
    case OpenFailure::Other: return "other";
    }
    return "other";
}

OpenFailure classify_open_failure(int sqlite_code, int system_errno)
{
    // The low byte of an extended result code is its primary code: SQLITE_BUSY_SNAPSHOT, 517,
    // masks to 5, SQLITE_BUSY, and so counts as Busy.
    switch (sqlite_code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return OpenFailure::Busy;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB: return OpenFailure::Damaged;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return OpenFailure::NoRights;
    case SQLITE_FULL: return OpenFailure::DiskFull;
    case SQLITE_CANTOPEN:
    case SQLITE_IOERR:
        // A file that cannot be opened or written for want of rights or room;
        // other reasons (a missing folder, a failing disk) are neither.
        if (system_errno == ENOSPC || system_errno == EDQUOT) return OpenFailure::DiskFull;
        return no_rights_errno(system_errno) ? OpenFailure::NoRights : OpenFailure::Other;
    default: return OpenFailure::Other;
    }
}

OpenFailure classify_open_failure(const std::exception& error)
{
    if (dynamic_cast<const NewerRevisionError*>(&error)) return OpenFailure::Newer;
    // Asked before the SqliteError branch, where an I/O error whose errno is neither ENOSPC nor
    // EDQUOT would come out as NoRights or Other.
    if (full_disk_of(error)) return OpenFailure::DiskFull;
    if (const auto* sqlite = dynamic_cast<const SqliteError*>(&error))
        return classify_open_failure(sqlite->code(), sqlite->system_errno());
    if (const auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&error))
        return no_rights_errno(fs_error->code().value()) ? OpenFailure::NoRights : OpenFailure::Other;
    if (const auto* sys = dynamic_cast<const std::system_error*>(&error))
        return no_rights_errno(sys->code().value()) ? OpenFailure::NoRights : OpenFailure::Other;
    return OpenFailure::Other;
}

}  // namespace keldary::db
