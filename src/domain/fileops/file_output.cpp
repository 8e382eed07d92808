/*
 * Holds the file steps that copying, linking and deleting build on, with probes of a destination
 * and the names of output files. A copy is written to a hidden partial file beside its target,
 * synced, hashed again from the device and only then renamed, so a half-written file does not
 * appear under the target's name. The helpers that build a partial name also recognise it, which
 * lets leftovers of a killed copy be found later. The steps that change files throw when a system
 * call they depend on fails, while the probes return their finding as a value. Crash points inside
 * the steps report to one hook shared by the whole process.
 */
#include "domain/fileops/file_output.h"

#include "base/errors.h"
#include "base/file_safety.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/calibration/calibration.h"
#include "domain/fileops/organizer.h"
#include "domain/ingest/checksums.h"
#include "domain/ingest/file_paths.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace keldary::file_ops {

namespace fs = std::filesystem;

namespace {

// Built on first use, so it is there whatever the order in which other static objects are set up.
CrashHook& hook_slot()
{
    static CrashHook hook;
    return hook;
}

// Each thread has its own engine, so no lock is needed. The length of 32 digits is relied on by
// PARTIAL_OVERHEAD and is_partial_of(), and must change together with them.
std::string random_hex()
{
    thread_local std::mt19937_64 engine{std::random_device{}()};
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) out += digits[engine() % 16];
    return out;
}

struct DigestFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

class Sha256 {
public:
    Sha256() : ctx_(EVP_MD_CTX_new())
    {
        if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1)
            throw RuntimeError("SHA-256 is not available");
    }
    void update(const void* data, size_t n) { EVP_DigestUpdate(ctx_.get(), data, n); }
    // Ends the digest: call it once per object, with no update() after it.
    std::string hex()
    {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(ctx_.get(), digest, &length);
        static const char* h = "0123456789abcdef";
        std::string out;
        for (unsigned i = 0; i < length; ++i) {
            // The high half of the byte goes first, so 0xA7 becomes a7.
            out += h[digest[i] >> 4];
            out += h[digest[i] & 15];
        }
        return out;
    }

private:
    std::unique_ptr<EVP_MD_CTX, DigestFree> ctx_;
};

constexpr size_t CHUNK = 1 << 20;

// May return fewer bytes than asked for, so callers loop until 0, which means the end of the file.
// A read interrupted by a signal is simply repeated.
ssize_t read_some(int fd, void* buffer, size_t n, const fs::path& path)
{
    for (;;) {
        ssize_t got = ::read(fd, buffer, n);
        if (got >= 0) return got;
        if (errno != EINTR) file_safety::raise_errno(errno, path);
    }
}

void write_fully(int fd, const char* data, size_t n, const fs::path& path)
{
    while (n > 0) {
        ssize_t put = ::write(fd, data, n);
        if (put < 0) {
            if (errno == EINTR) continue;
            file_safety::raise_errno(errno, path);
        }
        // A write may take only part of the data: if 600 of 1000 bytes went out, the next round
        // starts at byte 600 with 400 left.
        data += put;
        n -= size_t(put);
    }
}

// Reads the file back from the device: its pages were just written and
// synced, so dropping them makes the next read come from the disk.
std::string hash_from_device(const fs::path& path, const fs::path& shown)
{
    file_safety::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) file_safety::raise_errno(errno, shown);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256 sha;
    std::vector<char> buffer(CHUNK);
    for (;;) {
        ssize_t n = read_some(fd.get(), buffer.data(), buffer.size(), shown);
        if (n == 0) break;
        sha.update(buffer.data(), size_t(n));
    }
    // The read pages are not needed again either.
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
    return sha.hex();
}

// Sha256::hex() gives small letters, so a catalogued checksum in capitals would otherwise look
// like a changed source.
std::string hex_digits_lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
    return text;
}

// The change time is left out on purpose: a new hard link or a change of mode moves it without
// touching the content, and need not fail a copy.
bool same_stat(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
        a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

}  // namespace

void set_crash_hook(CrashHook hook)
{
    // The primitives' own steps (a reservation made) are crash points too.
    if (hook)
        file_safety::faults::set_step_hook([](const char* step) { crash_point(step); });
    else
        file_safety::faults::set_step_hook({});
    // Moved last, because the parameter is tested above and would be empty after the move. The
    // step hook reads this slot when it fires, not when it is installed.
    hook_slot() = std::move(hook);
}

void crash_point(const char* point)
{
    if (const CrashHook& hook = hook_slot()) hook(point);
}

namespace {

// "." + "." + 32 digits + ".keldary-part": what a partial name adds to its stem.
constexpr size_t PARTIAL_OVERHEAD = 1 + 1 + 32 + std::char_traits<char>::length(PARTIAL_SUFFIX);
// Most file systems take names of at most 255 bytes (FAT and exFAT 255
// UTF-16 units, never fewer than the UTF-8 bytes of the same name).
constexpr size_t NAME_MAX_BYTES = 255;
// "~" and 16 digits of the name's SHA-256 end the stem of a shortened name,
// so that long names sharing their beginning keep partial names of their own.
constexpr size_t TAG_BYTES = 17;

// Depends on the whole name and nothing else, so is_partial_of() can compute the same tag again
// from the target's name.
std::string name_tag(const std::string& name)
{
    Sha256 sha;
    sha.update(name.data(), name.size());
    return "~" + sha.hex().substr(0, TAG_BYTES - 1);
}

// At most `bytes` bytes of the name, never cutting a UTF-8 sequence.
std::string utf8_prefix(const std::string& name, size_t bytes)
{
    if (name.size() <= bytes) return name;
    // Steps back while the first byte left out continues a character. The three bytes of "aé" cut
    // to two would split the é, so the end moves from 2 to 1 and only the a remains.
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(name[end]) & 0xC0) == 0x80) --end;
    return name.substr(0, end);
}

// The part of a partial name before its random digits: the target's name
// when the whole fits in max_name bytes, else its beginning and its tag.
std::string partial_stem(const std::string& name, size_t max_name)
{
    const size_t room = max_name > PARTIAL_OVERHEAD ? max_name - PARTIAL_OVERHEAD : 0;
    // The fixed parts take 47 bytes, which leaves 208 of 255 for the name. A longer name keeps at
    // most its first 191 bytes, followed by the 17 bytes of its tag.
    if (name.size() <= room) return name;
    return utf8_prefix(name, room > TAG_BYTES ? room - TAG_BYTES : 0) + name_tag(name);
}

fs::path partial_path_within(const fs::path& target, size_t max_name)
{
    // The partial file lies in the target's own folder, so the final rename stays within one file
    // system and moves no data.
    return target.parent_path() /
        ("." + partial_stem(target.filename().string(), max_name) + "." + random_hex() + PARTIAL_SUFFIX);
}

// The short form a copy falls back to on a file system that refuses the
// usual partial name as too long (some network shares take far fewer bytes).
constexpr size_t SHORT_PARTIAL_NAME = PARTIAL_OVERHEAD + TAG_BYTES;

}  // namespace

fs::path partial_path_for(const fs::path& target) { return partial_path_within(target, NAME_MAX_BYTES); }

bool is_partial_of(const std::string& name, const std::string& target_name)
{
    const std::string tail = PARTIAL_SUFFIX;
    // The length test also guards the index arithmetic below: at the shortest accepted length,
    // digits is 2, so neither digits - 1 nor digits - 2 can wrap around.
    if (name.size() < PARTIAL_OVERHEAD || name.front() != '.') return false;
    if (name.compare(name.size() - tail.size(), tail.size(), tail) != 0) return false;
    // Parsed from the right, since the target's name may contain dots itself. For a.fits the
    // partial name has 53 bytes, the digits start at 8, and the stem is the 6 bytes after the
    // leading dot.
    const size_t digits = name.size() - tail.size() - 32;
    if (name[digits - 1] != '.') return false;
    for (size_t i = digits; i < digits + 32; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    const std::string stem = name.substr(1, digits - 2);
    if (stem == target_name) return true;
    // A shortened stem: a beginning of the name, then the name's own tag.
    if (stem.size() < TAG_BYTES) return false;
    const std::string head = stem.substr(0, stem.size() - TAG_BYTES);
    // Both the beginning and the tag must fit, so the partial file of another long name with the
    // same beginning is not taken for this target's.
    return head.size() < target_name.size() && target_name.compare(0, head.size(), head) == 0 &&
        stem.compare(head.size(), TAG_BYTES, name_tag(target_name)) == 0;
}

// Call it only when no copy to this target is under way: a partial file in use looks just like a
// leftover. A folder that cannot be listed yields no names, and the result is 0.
int remove_partials_of(const fs::path& target)
{
    int removed = 0;
    std::error_code ec;
    const std::string name = target.filename().string();
    // Collected first and removed afterwards, because it is unspecified whether a directory
    // iterator sees changes made while it runs.
    std::vector<fs::path> found;
    for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec))
        if (is_partial_of(it->path().filename().string(), name)) found.push_back(it->path());
    for (const auto& p : found) {
        if (::unlink(p.c_str()) == 0)
            ++removed;
        else if (errno != ENOENT)
            file_safety::raise_errno(errno, p);
    }
    // Makes the removals last through a power failure. An entry that had already vanished is not
    // counted and needs no sync.
    if (removed) file_safety::fsync_dir(target.parent_path());
    return removed;
}

// Returns the source's SHA-256 in small hex digits. Without an expected checksum it proves only
// that the copy equals the source as it was read, not that the source is still what was
// catalogued.
std::string copy_verified(const fs::path& source, const fs::path& target, const std::optional<std::string>& expected)
{
    struct stat info {};
    // lstat also sees a symbolic link that points nowhere, which occupies the name all the same.
    // Testing here saves reading a large file for nothing, and the test is repeated before the
    // rename.
    if (::lstat(target.c_str(), &info) == 0) throw FileExistsError("target already exists: " + target.string());

    file_safety::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in) file_safety::raise_errno(errno, source);
    // Taken from the open descriptor, so it describes the very file that is read, even if the path
    // is given to another file meanwhile.
    struct stat before {};
    if (::fstat(in.get(), &before) != 0) file_safety::raise_errno(errno, source);
    if (!S_ISREG(before.st_mode)) throw OSError("not a regular file: '" + source.string() + "'");
    ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    // Every error of the private partial file names the user's target.
    fs::path partial = partial_path_for(target);
    int err = 0;
    file_safety::UniqueFd out = file_safety::try_create_exclusive(partial, before.st_mode & 07777, err);
    if (!out && err == ENAMETOOLONG) {
        partial = partial_path_within(target, SHORT_PARTIAL_NAME);
        out = file_safety::try_create_exclusive(partial, before.st_mode & 07777, err);
    }
    if (!out) file_safety::raise_errno(err, err == EEXIST ? partial : target);
    // Removes the partial file on every exception below. It keeps its own copy of the path and so
    // must be set up after the fallback has settled the name. A killed process does not run it,
    // which is when remove_partials_of() is needed.
    struct PartialGuard {
        fs::path path;
        bool armed = true;
        ~PartialGuard()
        {
            if (armed) ::unlink(path.c_str());
        }
    } guard{partial};

    std::string source_digest;
    {
        Sha256 sha;
        std::vector<char> buffer(CHUNK);
        for (;;) {
            ssize_t n = read_some(in.get(), buffer.data(), buffer.size(), source);
            if (n == 0) break;
            // The same buffer is hashed and written, so the digest covers exactly the bytes sent
            // to the copy and the source is read only once.
            sha.update(buffer.data(), size_t(n));
            write_fully(out.get(), buffer.data(), size_t(n), target);
        }
        source_digest = sha.hex();
        // Set again although the file was created with this mode, because the process's umask may
        // have taken bits away at creation.
        file_safety::set_mode(out.get(), before.st_mode & 07777, target);
        // The times are restored after the last write, which would otherwise set the modification
        // time anew.
        const struct timespec times[2] = {before.st_atim, before.st_mtim};
        // A file system that keeps no times of its own keeps its own.
        if (::futimens(out.get(), times) != 0 && errno != ENOSYS && errno != EOPNOTSUPP)
            file_safety::raise_errno(errno, target);
        // Must come before the pages are dropped: pages not yet written out stay in memory, and
        // the check would then read those instead of the disk.
        file_safety::fsync_fd(out.get(), target);
        ::posix_fadvise(out.get(), 0, 0, POSIX_FADV_DONTNEED);
        out.reset();
    }
    crash_point("copy-partial-synced");

    // The stream's digest is the source's only if nothing wrote to it meanwhile.
    struct stat after_fd {
    }, after_path{};
    // The descriptor reveals writes to the file that was read. The path, looked up again below,
    // reveals that another file has taken its name.
    if (::fstat(in.get(), &after_fd) != 0) file_safety::raise_errno(errno, source);
    if (::stat(source.c_str(), &after_path) != 0) file_safety::raise_errno(errno, source);
    if (!same_stat(before, after_fd) || !same_stat(before, after_path))
        throw OSError("source changed during copy: " + source.string());

    const std::string copy_digest = hash_from_device(partial, target);
    if (copy_digest != source_digest) throw OSError("copy did not verify: " + source.string());
    // Compared only after the copy has matched the stream, so this error speaks of the source's
    // content and not of a bad write.
    if (expected && hex_digits_lower(*expected) != source_digest)
        throw OSError(std::string(REASON_SOURCE_ROT) + ": " + source.string());

    if (::lstat(target.c_str(), &info) == 0) throw FileExistsError("target appeared during copy: " + target.string());
    try {
        // Another program may still create the target between the check above and this call. The
        // refusal of the rename itself covers that gap and is reported in the same words.
        file_safety::rename_no_replace(partial, target, source);
    } catch (const FileExistsError&) {
        throw FileExistsError("target appeared during copy: " + target.string());
    }
    // The partial name is gone after the rename, so there is nothing left to remove. If the folder
    // sync below throws, the caller gets an error although the target is already in place.
    guard.armed = false;
    file_safety::fsync_dir(target.parent_path());
    return source_digest;
}

// The sizes are compared first, so files of different length are not read. An unreadable file
// gives false as well, so false means not shown to be equal rather than proven different.
bool same_file_content(const fs::path& source, const fs::path& target)
{
    std::error_code ec;
    const auto a = fs::file_size(source, ec);
    if (ec) return false;
    const auto b = fs::file_size(target, ec);
    if (ec || a != b) return false;
    try {
        return checksums::file_hash(source) == checksums::file_hash(target);
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// Stricter than same_stat() because a delete hangs on it: a program can set the modification time
// back after a write, but the change time moves along.
bool same_identity(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
        a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
        a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

// Returns nothing once the file is deleted, or the reason why it was left alone; a failing unlink
// throws. The state is taken before verify() runs, so that a change made while it reads the file
// shows up afterwards. A refusal by verify() comes first, even when the path was already gone.
// Symbolic links are refused, since lstat does not follow them.
std::optional<std::string> delete_verified(const fs::path& path, const DeleteCheck& verify)
{
    struct stat before {};
    const bool was_there = ::lstat(path.c_str(), &before) == 0;
    if (auto refused = verify(path)) return refused;
    if (!was_there || !S_ISREG(before.st_mode)) return std::string("the file is no longer a regular file");
    struct stat after {};
    if (::lstat(path.c_str(), &after) != 0 || !same_identity(before, after))
        return std::string("the file changed while it was verified");
    if (::unlink(path.c_str()) != 0) file_safety::raise_errno(errno, path);
    // The file is already gone, so the outcome of this sync is not reported as a failed delete.
    file_safety::try_fsync_dir(path.parent_path());
    return std::nullopt;
}

LinkResult link_file(const fs::path& source, const fs::path& target, bool sync_folder)
{
    // link(2) never replaces an entry: EEXIST is the whole no-replace test.
    if (const int err = file_safety::hard_link(source, target)) {
        if (err == EEXIST) return LinkResult::AlreadyThere;
        // ENOENT can concern either side. When the source exists, the target's folder is what is
        // missing, and the error names the target.
        file_safety::raise_errno(err, err == ENOENT && fs::exists(source) ? target : source);
    }
    // Without sync_folder the new entry is not yet sure to survive a power failure, and syncing
    // the folder is left to the caller.
    if (sync_folder) file_safety::fsync_dir(target.parent_path());
    return LinkResult::Linked;
}

// Finds out by making a trial link to the source. The folder may not exist yet, so the link is
// placed in its nearest existing parent and removed at once.
bool hard_links_supported(const fs::path& source, const fs::path& folder)
{
    const fs::path probe =
        file_safety::nearest_existing(fs::absolute(folder).lexically_normal()) / (".keldary-link." + random_hex());
    const int err = file_safety::hard_link(source, probe);
    if (err == 0) {
        ::unlink(probe.c_str());
        return true;
    }
    // Only these three errors mean no. One about something else, such as a missing source, leaves
    // the answer at yes, and link_file() meets it when the real link is made.
    return !(err == EPERM || err == ENOSYS || err == EOPNOTSUPP);
}

// stat follows symbolic links, so a link and the file it points to count as the same. If either
// path cannot be examined the answer is false, which does not prove two separate files.
bool same_file(const fs::path& a, const fs::path& b)
{
    struct stat x {
    }, y{};
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

std::optional<int64_t> free_bytes(const fs::path& root) { return file_safety::free_bytes(root); }

std::optional<FolderWriteIssue> folder_write_issue(const fs::path& root)
{
    const fs::path destination = fs::absolute(root).lexically_normal();
    const fs::path existing = file_safety::nearest_existing(destination);
    // For /data/a/b with only /data present, the probe runs in /data and creating is true, so the
    // issue names the folder that actually refused.
    const bool creating = existing != destination;
    struct stat info {};
    if (::stat(existing.c_str(), &info) != 0) return FolderWriteIssue{existing, std::strerror(errno), creating};
    if (!S_ISDIR(info.st_mode)) return FolderWriteIssue{existing, std::strerror(ENOTDIR), creating};
    const fs::path probe = existing / (".keldary-probe." + random_hex());
    // Really making a folder also catches what permission bits do not show, such as a file system
    // mounted read-only.
    if (::mkdir(probe.c_str(), 0700) != 0) return FolderWriteIssue{existing, std::strerror(errno), creating};
    ::rmdir(probe.c_str());
    return std::nullopt;
}

std::optional<std::string> destination_issue(db::Session& db, const fs::path& root)
{
    auto& st = db.prepare("SELECT scan_root.relative_path, storage_location.last_known_mount FROM scan_root "
                          "JOIN storage_location ON storage_location.id = scan_root.storage_location_id");
    std::vector<fs::path> roots;
    while (st.step()) roots.push_back(absolute_source(st.get_text(0), st.get_opt_text(1)));
    st.reset();
    const fs::path dest = root.lexically_normal();
    for (const auto& scan : roots) {
        const fs::path normal = scan.lexically_normal();
        // A scan folder without an absolute path cannot be compared with the destination, so it is
        // passed over.
        if (!normal.is_absolute()) continue;
        const fs::path rel = dest.lexically_relative(normal);
        if (rel.empty()) continue;
        // Only the first part decides. Against the scan folder /cap, the destination /cap gives
        // "." and /cap/m31 gives m31, both inside, while /other gives ../other and is outside.
        // Comparing the whole part keeps a folder named ..x from being taken for a step upwards.
        const std::string first = rel.begin()->string();
        if (first == "." || (first != ".." && !rel.is_absolute()))
            return std::string("the destination is inside a scanned capture folder");
    }
    return std::nullopt;
}

// ---- Names of output files

std::string output_name(const db::Frame& frame, const fs::path& source)
{
    // The last resort when neither the catalogue nor the source path yields a usable name: frame
    // 42 becomes frame-42.fits. The id keeps such names apart.
    const std::string fallback = "frame-" + std::to_string(frame.id) + ".fits";
    std::optional<std::string> name = frame.file_name;
    if (!name || name->empty()) name = source.filename().string();
    return sanitise(name, fallback).value_or(fallback);
}

std::string text_segment(const std::optional<std::string>& value, const std::string& fallback)
{
    return sanitise(value, fallback).value_or(fallback);
}

std::string number_segment(std::optional<double> value, const std::string& fallback, const std::string& prefix,
                           const std::string& suffix)
{
    // Returned before the prefix is added, so a missing gain reads "unknown gain" and not "gain
    // unknown gain".
    if (!value) return fallback;
    return sanitise(prefix + format_g(*value) + suffix, fallback).value_or(fallback);
}

// Darks and bias frames are filed by camera and settings, flats by night and filter, dark flats by
// camera, night and exposure. A dark of 300 s at gain 100 and -10 degrees goes to
// Calibration/Darks, then the camera, then "300 s, gain 100, -10 °C".
fs::path calibration_hierarchy(const db::Frame& frame, const calibration::SelectedSet& selected)
{
    const std::string camera = text_segment(frame.instrument, "Unknown camera");
    const std::string night = text_segment(selected.night, "Unknown night");
    const std::string exposure = number_segment(frame.exposure_seconds, "unknown exposure", {}, " s");
    // Commas part the figures: a dash beside a negative temperature would read "- -10".
    const std::string series = exposure + ", " + number_segment(frame.gain, "unknown gain", "gain ") + ", " +
        number_segment(frame.set_temp_c, "unknown temperature", {}, " \u00b0C");
    const fs::path top("Calibration");
    if (selected.kind == calibration::DARK) return top / "Darks" / camera / series;
    if (selected.kind == calibration::BIAS) return top / "Bias" / camera / series;
    if (selected.kind == calibration::FLAT) return top / "Flats" / night / text_segment(frame.filter, "Unknown filter");
    if (selected.kind == calibration::DARK_FLAT) return top / "Dark flats" / camera / night / exposure;
    // A kind not matched above still gets a folder under its own name, arranged like the darks.
    return top / text_segment(selected.kind, "Unknown kind") / camera / series;
}

}  // namespace keldary::file_ops
