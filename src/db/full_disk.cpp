/*
 * Recognises a disk without room in an exception or in a kept failure text, and words it for a
 * person. SQLite errors are judged by result code, system error number and measured room; OSError
 * and filesystem errors by their number. Kept text is first parsed for a number and a path. A
 * recognised failure becomes a FullDisk, which full_disk_at builds from the place: it classifies
 * what lies there and measures the room at that moment, so the figure can differ from the one when
 * the write failed.
 */
#include "db/full_disk.h"

#include "base/errors.h"
#include "base/file_safety.h"
#include "base/paths.h"
#include "base/text.h"
#include "db/sqlite.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <unistd.h>
#include <utility>
#include <vector>

namespace keldary::db {

namespace fs = std::filesystem;

namespace {

// A used-up quota counts as no room too; callers compare with EDQUOT again to set `quota`, which
// changes the sentence.
bool no_room_errno(int e) { return e == ENOSPC || e == EDQUOT; }

// Resolves links as far as the path exists, so a file not yet made can still be compared. Should
// that fail, the path is only made absolute and tidied, links left as they are.
fs::path settled(const fs::path& path)
{
    std::error_code ec;
    fs::path whole = fs::weakly_canonical(path, ec);
    if (ec) whole = fs::absolute(path, ec).lexically_normal();
    return whole;
}

// Whether `path` is `folder` or lies below it (both settled).
bool within(const fs::path& path, const fs::path& folder)
{
    // Compares whole components, not text: "/data/backups2" is not within "/data/backups", though
    // the string begins the same. Equal paths count as within.
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

// The folder SQLite keeps its temporary files in, as it picks it: the first
// of these that is a folder it may write.
fs::path sqlite_temporary_folder()
{
    std::vector<fs::path> candidates;
    // A variable that is set but empty is passed over, like one not set.
    for (const char* name : {"SQLITE_TMPDIR", "TMPDIR"})
        if (const char* value = std::getenv(name); value && *value) candidates.emplace_back(value);
    for (const char* folder : {"/var/tmp", "/usr/tmp", "/tmp"}) candidates.emplace_back(folder);
    for (const fs::path& folder : candidates) {
        std::error_code ec;
        // Both rights are needed: write to add an entry to the folder, search to reach it.
        if (fs::is_directory(folder, ec) && ::access(folder.c_str(), W_OK | X_OK) == 0) return folder;
    }
    return ".";
}

// The tests run from narrow to broad, since "backups" and "manifests" also lie within the data
// folder. Copies come before the `database` test because a copy is a database as well.
FullDiskHolds holds_of(const fs::path& place, bool database)
{
    const fs::path data = settled(data_dir_location());
    const fs::path where = settled(place);
    if (within(where, data / "backups")) return FullDiskHolds::DatabaseCopies;
    // Every database but a copy is the catalogue: the program keeps no other.
    if (database) return FullDiskHolds::Catalogue;
    if (within(where, data / "manifests")) return FullDiskHolds::RunRecords;
    const std::string catalogue = "keldary.sqlite3";
    // A prefix test, so that companions such as "keldary.sqlite3-wal" count as the catalogue. It
    // applies directly in the data folder only, not in its subfolders.
    if (where.parent_path() == data && where.filename().string().rfind(catalogue, 0) == 0)
        return FullDiskHolds::Catalogue;
    if (within(where, data)) return FullDiskHolds::DataFolder;
    return FullDiskHolds::Other;
}

}  // namespace

// For the program's own parts this is the fixed folder, however deep the failed file lies: a file
// in "manifests/a/b" still gives "manifests". The catalogue is named by its real place, which may
// be outside the data folder.
fs::path full_disk_folder(const FullDisk& disk)
{
    const fs::path data = data_dir_location();
    switch (disk.holds) {
    case FullDiskHolds::RunRecords: return data / "manifests";
    case FullDiskHolds::DatabaseCopies: return data / "backups";
    case FullDiskHolds::DataFolder: return data;
    case FullDiskHolds::TemporaryFiles: return disk.place;
    case FullDiskHolds::Catalogue:
    case FullDiskHolds::Other: break;
    }
    std::error_code ec;
    // A place that is missing or cannot be examined does not count as a folder, so its parent is
    // named.
    if (disk.place.empty() || fs::is_directory(disk.place, ec)) return disk.place;
    return disk.place.parent_path();
}

namespace {

std::optional<FullDisk> of_sqlite(const SqliteError& error)
{
    // Extended result codes keep the primary code in their low byte: SQLITE_IOERR_WRITE is 778,
    // and 778 & 0xff gives 10, SQLITE_IOERR.
    const int primary = error.code() & 0xff;
    const fs::path file = error.file().empty() ? data_dir_location() / "keldary.sqlite3" : fs::path(error.file());
    if (primary == SQLITE_FULL) {
        FullDisk disk = full_disk_at(file);
        // full_disk_at classifies the place as an ordinary file; this second pass makes a
        // catalogue kept outside the data folder read as Catalogue rather than Other.
        disk.holds = holds_of(file, true);
        // "Full" may be the temporary folder's disk, where a large sort or a
        // copy spills, while the catalogue's has room.
        if (disk.free_bytes && *disk.free_bytes >= NO_ROOM_BYTES) {
            const fs::path temporary = sqlite_temporary_folder();
            const auto room = file_safety::free_bytes(temporary);
            // The blame moves only on a measured shortage: with 40 GB free beside the catalogue
            // and 300 KB in the temporary folder, the latter is named. If its room is unknown, the
            // catalogue's disk stays the answer.
            if (room && *room < NO_ROOM_BYTES) return FullDisk{temporary, FullDiskHolds::TemporaryFiles, room, false};
        }
        return disk;
    }
    if (primary != SQLITE_IOERR && primary != SQLITE_CANTOPEN) return std::nullopt;
    FullDisk disk = full_disk_at(file, error.system_errno() == EDQUOT);
    disk.holds = holds_of(file, true);
    if (no_room_errno(error.system_errno())) return disk;
    // A reason of its own (a missing folder, no rights) is not the room.
    if (error.system_errno() != 0 && error.system_errno() != EIO) return std::nullopt;
    // Reached with error number 0 or EIO, which do not tell the cause, so the room decides: 12 KB
    // left is a full disk, 5 MB or an unknown amount is not.
    if (disk.free_bytes && *disk.free_bytes < NO_ROOM_BYTES) return disk;
    return std::nullopt;
}

}  // namespace

// Does not test whether the disk is full: the caller has already decided that, and `free_bytes`
// may show plenty of room.
FullDisk full_disk_at(const fs::path& place, bool quota)
{
    FullDisk disk;
    disk.place = place;
    disk.holds = holds_of(place, false);
    disk.free_bytes = file_safety::free_bytes(place);
    disk.quota = quota;
    return disk;
}

namespace {

// The system's error number a reason names, and the file or folder it names.
struct ErrnoReason {
    int number = 0;
    fs::path place;
};

// "[Errno N] <reason>: '<path>'", or "... '<from>' -> '<to>'" for a rename,
// perhaps after the error's kind ("OSError: ").
std::optional<ErrnoReason> errno_reason_of(const std::string& reason)
{
    const size_t start = reason.find("[Errno ");
    if (start == std::string::npos) return std::nullopt;
    // Text before the bracket must be one word and ": ". "OSError: " has 9 characters and its
    // first colon or space at 7, so it passes; "copy failed: " has a space at 4 and is refused.
    if (start > 0) {
        const std::string kind = reason.substr(0, start);
        if (kind.size() < 3 || kind.compare(kind.size() - 2, 2, ": ") != 0 ||
            kind.find_first_of(" :") != kind.size() - 2)
            return std::nullopt;
    }
    const size_t number_at = start + 7;
    const size_t close = reason.find(']', number_at);
    if (close == std::string::npos) return std::nullopt;
    const auto number = parse_int(reason.substr(number_at, close - number_at));
    if (!number) return std::nullopt;
    ErrnoReason out{int(*number), {}};
    if (reason.size() > 1 && reason.back() == '\'') {
        const size_t arrow = reason.rfind("' -> '");
        const size_t quote = reason.find(": '", close);
        // The arrow is tried first, because a rename's source also follows ": '" and would
        // otherwise be taken together with the target. The lengths drop the closing quote.
        if (arrow != std::string::npos && arrow > close)
            out.place = reason.substr(arrow + 6, reason.size() - arrow - 7);
        else if (quote != std::string::npos)
            out.place = reason.substr(quote + 3, reason.size() - quote - 4);
    }
    return out;
}

// The causes a run's failure is told by, with their error numbers.
constexpr std::pair<int, FileFailureCause> FILE_FAILURE_CAUSES[] = {
    {ENOSPC, FileFailureCause::NoRoom},
    {EDQUOT, FileFailureCause::NoRoom},
    {EACCES, FileFailureCause::NotAllowed},
    {EPERM, FileFailureCause::NotAllowed},
    {EROFS, FileFailureCause::ReadOnly},
    {ENOENT, FileFailureCause::NotThere},
    {ENAMETOOLONG, FileFailureCause::NameTooLong},
    {EINVAL, FileFailureCause::NameRefused},
    {EILSEQ, FileFailureCause::NameRefused},
    {ENODEV, FileFailureCause::DriveGone},
    {ENXIO, FileFailureCause::DriveGone},
    {ENOTCONN, FileFailureCause::DriveGone},
    {ESTALE, FileFailureCause::DriveGone},
    {ENOMEDIUM, FileFailureCause::DriveGone},
    {EIO, FileFailureCause::DriveError},
};

// A file-system error's text: "filesystem error: <what>: <system words>
// [<path>]" (perhaps after "OSError: "), the number known by its words.
std::optional<ErrnoReason> filesystem_reason_of(const std::string& reason)
{
    if (reason.find("filesystem error: ") == std::string::npos) return std::nullopt;
    for (const auto& [number, cause] : FILE_FAILURE_CAUSES) {
        // The words come from strerror, as the number itself is not in the text; the match
        // therefore needs the message to be in the same language as strerror's answer now.
        const std::string words = std::string(": ") + std::strerror(number);
        const size_t at = reason.find(words);
        if (at == std::string::npos) continue;
        ErrnoReason out{number, {}};
        // Searched from the end of the words, so brackets earlier in the message are not mistaken
        // for the path. Without a bracketed path the number is still returned, with an empty
        // place.
        const size_t open = reason.find(" [", at + words.size());
        if (open != std::string::npos) {
            const size_t close = reason.find(']', open);
            if (close != std::string::npos) out.place = reason.substr(open + 2, close - open - 2);
        }
        return out;
    }
    return std::nullopt;
}

}  // namespace

std::optional<FullDisk> full_disk_of_reason(const std::string& reason)
{
    const auto named = errno_reason_of(reason);
    if (!named || !no_room_errno(named->number)) return std::nullopt;
    // With no path in the text, the data folder's disk is the one measured and named.
    return full_disk_at(named->place.empty() ? data_dir_location() : named->place, named->number == EDQUOT);
}

std::optional<FileFailure> file_failure_of_reason(const std::string& reason)
{
    auto named = errno_reason_of(reason);
    if (!named) named = filesystem_reason_of(reason);
    if (!named) return std::nullopt;
    // A number outside the table, such as EEXIST, falls through to an absent result, so the caller
    // keeps the original text. EACCES with '/x/a.fit' gives NotAllowed and that path.
    for (const auto& [number, cause] : FILE_FAILURE_CAUSES) {
        if (number != named->number) continue;
        FileFailure failure{cause, named->place, std::nullopt};
        if (cause == FileFailureCause::NoRoom)
            failure.disk = full_disk_at(named->place.empty() ? data_dir_location() : named->place, number == EDQUOT);
        return failure;
    }
    return std::nullopt;
}

std::optional<FullDisk> full_disk_of(const std::exception& error)
{
    if (const auto* sqlite = dynamic_cast<const SqliteError*>(&error)) return of_sqlite(*sqlite);
    if (const auto* os = dynamic_cast<const OSError*>(&error)) {
        // Without a number of its own, the error may still carry "[Errno N]" in its message.
        if (os->error_number() == 0) return full_disk_of_reason(os->what());
        if (!no_room_errno(os->error_number())) return std::nullopt;
        return full_disk_at(os->path().empty() ? data_dir_location() : fs::path(os->path()),
                            os->error_number() == EDQUOT);
    }
    if (const auto* fs_error = dynamic_cast<const fs::filesystem_error*>(&error)) {
        // The value is an errno only in these two categories; in another, the same number could
        // mean something else.
        if (fs_error->code().category() != std::generic_category() &&
            fs_error->code().category() != std::system_category())
            return std::nullopt;
        if (!no_room_errno(fs_error->code().value())) return std::nullopt;
        return full_disk_at(fs_error->path1().empty() ? data_dir_location() : fs_error->path1(),
                            fs_error->code().value() == EDQUOT);
    }
    return std::nullopt;
}

std::optional<FullDisk> full_disk_of(const std::exception_ptr& error)
{
    // Rethrowing a null pointer is undefined, so it is answered first.
    if (!error) return std::nullopt;
    try {
        // The exception behind the pointer can be examined only by throwing it again; it is caught
        // here and does not leave the function.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return full_disk_of(e);
    } catch (...) {
        return std::nullopt;
    }
}

std::string full_disk_sentence(const FullDisk& disk)
{
    const std::string folder = full_disk_folder(disk).string();
    std::string holding = "disk holding ";
    switch (disk.holds) {
    case FullDiskHolds::Catalogue: holding += "the catalogue (" + folder + ")"; break;
    case FullDiskHolds::RunRecords: holding += "the run records (" + folder + ")"; break;
    case FullDiskHolds::DatabaseCopies: holding += "the database copies (" + folder + ")"; break;
    case FullDiskHolds::DataFolder: holding += "KELDARY's data folder (" + folder + ")"; break;
    case FullDiskHolds::TemporaryFiles: holding += "the temporary files (" + folder + ")"; break;
    case FullDiskHolds::Other: holding += folder; break;
    }
    const std::string what_to_free =
        "free space on it (empty the trash, or move files you do not need to another disk)";
    // The quota wording leaves out the free room and adds the advice to ask for more.
    if (disk.quota)
        return "Your quota on the " + holding + " is used up: " + what_to_free +
            " or ask for a larger quota, and try again.";
    std::string sentence = "The " + holding + " is full";
    // When the disk does not report its room, the clause is left out rather than shown as zero.
    if (disk.free_bytes) sentence += ", with " + format_bytes(*disk.free_bytes) + " left";
    return sentence + ": " + what_to_free + " and try again.";
}

std::string failure_text(const std::exception& error)
{
    // For a full disk the original message is replaced, not appended, so a caller wanting the
    // technical text must read what() itself.
    if (auto disk = full_disk_of(error)) return full_disk_sentence(*disk);
    return error.what();
}

}  // namespace keldary::db
