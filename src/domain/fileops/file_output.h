#pragma once
// The file primitives every file operation builds on: the one way a file is
// copied, the hard link, the delete that checks first and the crash points;
// and the checks every writer asks before it writes: is something at the
// target already, is there room, is the destination a folder the application
// scans. The move engine and the writers (backup, stacking output, working
// sets) build on these; nothing here calls back into them.
//
// A verified copy never shows a half file under the target's name and never
// trusts the page cache: the copy goes into a private partial file beside the
// target (created exclusively, with the source's permission bits and its
// nanosecond times), is synced to the device, has its cached pages dropped and
// is read back from the device to be hashed. The source's digest comes from
// the copy stream itself, accepted only when the source's size, modification
// time and identity are unchanged after the copy. Only then is the partial
// file renamed to the target, never replacing a file, and the folder synced.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace keldary::db {
class Session;
struct Frame;
}  // namespace keldary::db

namespace keldary::calibration {
struct SelectedSet;
}

namespace keldary::file_ops {

// Item statuses shared by every output plan.
inline constexpr const char* READY = "ready";
inline constexpr const char* ALREADY_PRESENT = "already_present";
inline constexpr const char* SOURCE_MISSING = "source_missing";
inline constexpr const char* TARGET_CONFLICT = "target_conflict";

inline constexpr const char* PARTIAL_SUFFIX = ".keldary-part";

// A source whose digest differs from the checksum the catalogue recorded for it.
inline constexpr const char* REASON_SOURCE_ROT = "source does not match its recorded checksum";

// "." + the target's name + "." + 32 random hexadecimal digits + ".keldary-part", beside the target.
// A name too long for that to stay within 255 bytes gives its beginning (cut
// on a character's boundary) followed by "~" and 16 hexadecimal digits of its
// own SHA-256 in place of the whole name, so every partial name fits where
// its target's does.
std::filesystem::path partial_path_for(const std::filesystem::path& target);
// Whether a file name is one of the target's partial files (either form).
bool is_partial_of(const std::string& file_name, const std::string& target_name);
// Removes every partial file of the target (a killed copy's leftovers) and
// syncs the folder; returns how many went. A missing folder has none.
int remove_partials_of(const std::filesystem::path& target);

// Copies source to target (whose folder must exist) as described above and
// returns the source's SHA-256. With an expected digest (the checksum the
// catalogue recorded) a source that no longer has it is refused before the
// copy is published: a faithful copy of a damaged file never appears under
// the target's name, so nothing (not even recovery after a kill) can take it
// for a verified copy. FileExistsError "target already exists: {target}" or
// "target appeared during copy: {target}", OSError "copy did not verify:
// {source}", "source changed during copy: {source}" or "source does not match
// its recorded checksum: {source}", or the platform's own error, which names
// the user's target (a failed rename into place: "'{source}' -> '{target}'"),
// never the hidden partial file. A file system without permission bits keeps
// its own; one that refuses even the partial name as too long gets a shorter
// one ("." + "~" and the name's tag + digits + suffix). The source is
// never changed; the target exists only after success, and no partial file is
// left behind.
std::string copy_verified(const std::filesystem::path& source, const std::filesystem::path& target,
                          const std::optional<std::string>& expected_digest = std::nullopt);

// True when both are readable, equally large and of the same SHA-256.
bool same_file_content(const std::filesystem::path& source, const std::filesystem::path& target);

// Deletes one file the program wrote, and only while it is still what the
// caller proved it to be: `verify` runs right before the unlink and returns
// the reason the file may not go (absent: it may), and the file's identity
// (device, inode, size, change and modification times) must be the same after
// that check as before it, so nothing swapped in meanwhile is deleted. A
// symbolic link or anything else that is no regular file is never deleted.
// Returns the refusal, or absent when the file is gone (its folder synced).
// OSError when the unlink itself fails.
using DeleteCheck = std::function<std::optional<std::string>(const std::filesystem::path&)>;
std::optional<std::string> delete_verified(const std::filesystem::path& path, const DeleteCheck& verify);

// What link_file did.
enum class LinkResult {
    Linked,        // the target is a new name of the source's file
    AlreadyThere,  // something was at the target already; nothing changed
};

// Makes a hard link at target to source, never replacing what is at the
// target: a name taken (even in the same instant) is AlreadyThere, which a
// caller may count as done or refuse. The target's folder must exist. With
// sync_folder the new entry is on the device before the call returns; a
// caller that links many files into one folder may sync it once after.
// OSError for every other failure: another volume (EXDEV), a file system
// without hard links, a refused permission, a missing source.
LinkResult link_file(const std::filesystem::path& source, const std::filesystem::path& target, bool sync_folder = true);

// Whether the file system of the folder (its nearest existing folder) makes
// hard links to the source: a hidden link is made there and removed at once.
// False only when the file system answers that it has none (exFAT and FAT,
// many network shares); any other answer is left to the link itself.
bool hard_links_supported(const std::filesystem::path& source, const std::filesystem::path& folder);

// Whether two paths name the same file (one device, one inode); false when
// either cannot be read.
bool same_file(const std::filesystem::path& a, const std::filesystem::path& b);

// Free bytes at the nearest existing folder of the destination; absent when
// unknown (also when its volume reports no size at all).
std::optional<int64_t> free_bytes(const std::filesystem::path& root);

// Why the destination folder cannot be made or written, found before any file
// is tried: `folder` is the folder that refused (the destination itself when
// it exists, else the nearest folder above it that does), `reason` the
// system's text for the refusal ("Permission denied", "Read-only file
// system", "Not a directory"), `creating` whether the destination was still
// to be made there.
struct FolderWriteIssue {
    std::filesystem::path folder;
    std::string reason;
    bool creating = false;
    bool operator==(const FolderWriteIssue&) const = default;
};

// Tries what the first copy would do first: a hidden folder is made in the
// destination (or, while it does not exist, in the nearest folder above it)
// and removed at once. Absent when that worked.
std::optional<FolderWriteIssue> folder_write_issue(const std::filesystem::path& root);

// "the destination is inside a scanned capture folder" when it is, else absent.
std::optional<std::string> destination_issue(db::Session& db, const std::filesystem::path& root);

// The file name an output gives a frame: its catalogue file name, else the
// source's last component, else "frame-<id>.fits", as one safe path segment.
std::string output_name(const db::Frame& frame, const std::filesystem::path& source);

// One path segment for a text: the text made safe, or the fallback for an
// absent text or when nothing is left.
std::string text_segment(const std::optional<std::string>& value, const std::string& fallback);

// One path segment for a number: prefix, the number in C's "%g" form and
// suffix, made safe; the fallback alone for an absent number or when nothing
// is left.
std::string number_segment(std::optional<double> value, const std::string& fallback, const std::string& prefix = {},
                           const std::string& suffix = {});

// Where an output files a calibration frame, relative to its root: below
// "Calibration" by what made its set match (kind, the frame's camera as the
// header names it, the set's night, the frame's filter, exposure, gain and
// set temperature), never by the folder it came from.
std::filesystem::path calibration_hierarchy(const db::Frame& frame, const calibration::SelectedSet& selected);

// Test seam: a function called at named points between the steps of a file
// operation. Only tests set it (the crash test ends its child there); the
// program never does.
using CrashHook = std::function<void(const char* point)>;
void set_crash_hook(CrashHook hook);
void crash_point(const char* point);

}  // namespace keldary::file_ops
