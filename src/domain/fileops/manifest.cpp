#include "domain/fileops/manifest.h"

#include "base/errors.h"
#include "base/file_safety.h"
#include "base/logs.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/timeutil.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/run_lock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace keldary::file_ops {

namespace fs = std::filesystem;

namespace {

const log::Logger& manifest_logger() { return log::get("keldary.domain.fileops.manifest"); }

std::string read_whole(const fs::path& path)
{
    file_safety::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) file_safety::raise_errno(errno, path);
    std::string out;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && info.st_size > 0) out.reserve(size_t(info.st_size));
    char buffer[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            file_safety::raise_errno(errno, path);
        }
        if (n == 0) break;
        out.append(buffer, size_t(n));
    }
    return out;
}

void write_all(int fd, const std::string& text, const fs::path& path, bool sync = true)
{
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            file_safety::raise_errno(errno, path);
        }
        done += size_t(n);
    }
    if (!sync) return;
    int rc;
    do {
        rc = ::fdatasync(fd);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) file_safety::raise_errno(errno, path);
}

std::mutex& clock_mutex()
{
    static std::mutex m;
    return m;
}

WallClock& clock_slot()
{
    static WallClock clock;
    return clock;
}

std::chrono::system_clock::time_point wall_now()
{
    std::lock_guard lock(clock_mutex());
    return clock_slot() ? clock_slot()() : std::chrono::system_clock::now();
}

std::string wall_now_iso()
{
    return format_iso_utc(std::chrono::time_point_cast<std::chrono::microseconds>(wall_now()));
}

std::string name_stamp()
{
    const std::time_t t = std::chrono::system_clock::to_time_t(wall_now());
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
    return buffer;
}

fs::path folder_or_default(const std::optional<fs::path>& folder) { return folder ? *folder : manifest_dir(); }

bool is_manifest_name(const std::string& name)
{
    const size_t suffix = std::strlen(MANIFEST_SUFFIX);
    return name.size() > suffix && name.front() != '.' &&
        name.compare(name.size() - suffix, std::string::npos, MANIFEST_SUFFIX) == 0;
}

// The run's number in its run line; 0 for a manifest without one (or one
// that cannot be read), which sorts it before every numbered run.
int64_t sequence_of(const fs::path& path)
{
    try {
        return run_sequence(Manifest::open(path).run()).value_or(0);
    } catch (const std::exception&) {
        return 0;
    }
}

// Held while a new run takes its number and publishes its manifest, so two
// runs begun at once (an organise run and a quarantine run) never share one.
// Blocks: the next run waits only for the other's run line to be written.
class SequenceLock {
public:
    explicit SequenceLock(const fs::path& dir)
    {
        const fs::path path = dir / "run-sequence.lock";
        fd_ = file_safety::UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
        // An unwritable folder fails when the manifest is made; a file system
        // without locks keeps the order as far as the folder shows it.
        if (!fd_) return;
        int rc;
        do {
            rc = ::flock(fd_.get(), LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0)
            manifest_logger().warning("runs are numbered without a lock: " + std::string(std::strerror(errno)));
    }

private:
    file_safety::UniqueFd fd_;
};

// One more than the greatest number a manifest of the folder holds.
int64_t next_sequence(const fs::path& dir)
{
    int64_t greatest = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (is_manifest_name(it->path().filename().string())) greatest = std::max(greatest, sequence_of(it->path()));
    return greatest + 1;
}

}  // namespace

void set_manifest_clock(WallClock clock)
{
    std::lock_guard lock(clock_mutex());
    clock_slot() = std::move(clock);
}

struct Manifest::Writer {
    file_safety::UniqueFd fd;
    std::mutex mutex;
    fs::path path;
    // Held while the run is written: one run of its kind over its root.
    std::shared_ptr<RunLock> run_lock;

    void append(const std::string& line, bool sync = true)
    {
        std::lock_guard lock(mutex);
        if (!fd) throw RuntimeError("the manifest " + path.filename().string() + " is no longer written");
        struct stat before {};
        const bool sized = ::fstat(fd.get(), &before) == 0;
        try {
            write_all(fd.get(), line, path, sync);
        } catch (const OSError&) {
            // A full disk takes what fits of a write and refuses the rest:
            // the part of a line left behind would turn the next line into a
            // damaged one in the middle of the manifest, which recovery and
            // undo refuse. The manifest goes back to its last whole line, and
            // the line counts as not written.
            if (sized && ::ftruncate(fd.get(), before.st_size) != 0)
                manifest_logger().warning("could not cut the unfinished line off " + path.filename().string() + ": " +
                                          std::strerror(errno));
            throw;
        }
    }
};

std::string folder_line(const fs::path& folder)
{
    Json j = Json::object();
    j["kind"] = "folder";
    set_path_member(j, "path", folder.string());
    j["at"] = now_iso();
    return json_dumps(j, JsonAscii::Keep) + "\n";
}

// ---- Reading

ManifestLines read_manifest_lines(const fs::path& path)
{
    ManifestLines out = parse_manifest_text(read_whole(path), path.filename().string());
    if (out.torn_tail) manifest_logger().warning("passing over the torn last line of " + path.filename().string());
    return out;
}

// ---- Manifest

namespace {

// Writes the run line into a hidden file (locked, on the device) and only
// then gives it its name, never replacing a file: a kill at any instant
// leaves either no manifest or one with its run line. `name_for(counter)`
// gives the name to claim; with `next` a name taken moves on to the next
// counter, without it FileExistsError.
std::pair<fs::path, file_safety::UniqueFd> publish(const fs::path& dir, const std::function<fs::path(int)>& name_for,
                                                   bool next, const std::string& run_text)
{
    const fs::path hidden = partial_path_for(name_for(0));
    file_safety::UniqueFd fd(::open(hidden.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) file_safety::raise_errno(errno, hidden);
    try {
        // A lock not taken would let recovery take the running run for an
        // abandoned one.
        if (!file_safety::FileLock::try_lock_fd(fd.get()))
            throw OSError("could not lock the new manifest " + hidden.filename().string());
        write_all(fd.get(), run_text, hidden);
        for (int counter = 0;; ++counter) {
            const fs::path path = name_for(counter);
            try {
                file_safety::rename_no_replace(hidden, path);
            } catch (const FileExistsError&) {
                if (!next) throw;
                continue;
            }
            file_safety::fsync_dir(dir);
            return {path, std::move(fd)};
        }
    } catch (...) {
        ::unlink(hidden.c_str());
        throw;
    }
}

}  // namespace

Manifest Manifest::create(const fs::path& root, const std::string& kind, const Json& further,
                          const std::optional<fs::path>& folder)
{
    const fs::path dir = folder_or_default(folder);
    // Before anything is written: a second program's run refuses here. An
    // undo's record is written after its files are back and takes none.
    std::shared_ptr<RunLock> run_lock;
    if (kind != UNDO) run_lock = RunLock::acquire(dir, kind, root);
    const std::string stamp = name_stamp();
    Json run = Json::object();
    run["kind"] = "run";
    run["run_kind"] = kind;
    run["started_at"] = wall_now_iso();
    run["root"] = root.string();
    run["dry_run"] = false;
    if (further.is_object())
        for (auto it = further.begin(); it != further.end(); ++it) run[it.key()] = it.value();
    run["format_version"] = MANIFEST_FORMAT_VERSION;
    const SequenceLock numbering(dir);
    run["sequence"] = next_sequence(dir);

    auto [path, fd] = publish(
        dir,
        [&](int counter) {
            return dir / (kind + "-" + stamp + (counter ? "-" + std::to_string(counter) : "") + MANIFEST_SUFFIX);
        },
        true, json_dumps(run, JsonAscii::Keep) + "\n");
    Manifest manifest;
    manifest.path_ = path;
    manifest.run_ = run;
    manifest.writer_ = std::make_shared<Writer>();
    manifest.writer_->fd = std::move(fd);
    manifest.writer_->path = path;
    if (run_lock) run_lock->name_run(path.filename().string());
    manifest.writer_->run_lock = std::move(run_lock);
    return manifest;
}

Manifest Manifest::create_at(const fs::path& path, const Json& run_line)
{
    auto [named, fd] = publish(
        path.parent_path(), [&](int) { return path; }, false, json_dumps(run_line, JsonAscii::Keep) + "\n");
    Manifest manifest;
    manifest.path_ = named;
    manifest.run_ = run_line;
    manifest.writer_ = std::make_shared<Writer>();
    manifest.writer_->fd = std::move(fd);
    manifest.writer_->path = named;
    return manifest;
}

Manifest Manifest::open(const fs::path& path)
{
    file_safety::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) file_safety::raise_errno(errno, path);
    std::string first;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            file_safety::raise_errno(errno, path);
        }
        if (n == 0) break;
        const char* nl = static_cast<const char*>(std::memchr(buffer, '\n', size_t(n)));
        if (nl) {
            first.append(buffer, size_t(nl - buffer));
            break;
        }
        first.append(buffer, size_t(n));
    }
    Json run = json_loads(first);
    if (!run.is_object()) throw ValueError("the first line of " + path.filename().string() + " is not a JSON object");
    Manifest manifest;
    manifest.path_ = path;
    manifest.run_ = std::move(run);
    return manifest;
}

std::string Manifest::run_kind() const { return line_text(run_, "run_kind"); }

void Manifest::record_begin(const BeginRecord& begin)
{
    if (!writer_) throw RuntimeError("the manifest " + name() + " was opened for reading");
    writer_->append(begin_line(begin));
}

void Manifest::record(const MoveRecord& move)
{
    if (!writer_) throw RuntimeError("the manifest " + name() + " was opened for reading");
    writer_->append(move_line(move));
}

void Manifest::record_failure(const FailureRecord& failure)
{
    if (!writer_) throw RuntimeError("the manifest " + name() + " was opened for reading");
    writer_->append(failed_line(failure));
}

void Manifest::record_lines(const std::vector<std::string>& lines)
{
    if (!writer_) throw RuntimeError("the manifest " + name() + " was opened for reading");
    if (lines.empty()) return;
    size_t size = 0;
    for (const auto& line : lines) size += line.size();
    std::string text;
    text.reserve(size);
    for (const auto& line : lines) text += line;
    writer_->append(text);
}

void Manifest::record_line_unsynced(const std::string& line)
{
    if (!writer_) throw RuntimeError("the manifest " + name() + " was opened for reading");
    writer_->append(line, false);
}

void Manifest::finish(int64_t moved, int64_t failed)
{
    if (!writer_) throw RuntimeError("the manifest " + name() + " was opened for reading");
    writer_->append(end_line(wall_now_iso(), moved, failed));
    close();
}

void Manifest::close()
{
    if (!writer_) return;
    std::lock_guard lock(writer_->mutex);
    writer_->fd.reset();
    writer_->run_lock.reset();
}

bool Manifest::writing() const
{
    if (!writer_) return false;
    std::lock_guard lock(writer_->mutex);
    return static_cast<bool>(writer_->fd);
}

std::vector<MoveRecord> Manifest::moves() const { return standing_moves(read_manifest_lines(path_).lines); }

std::vector<fs::path> Manifest::created_folders() const
{
    std::vector<fs::path> out;
    for (const auto& line : read_manifest_lines(path_).lines)
        if (line_text(line, "kind") == "folder") out.emplace_back(*path_member(line, "path"));
    return out;
}

std::vector<FailureRecord> Manifest::failures() const
{
    std::vector<FailureRecord> out;
    for (const auto& line : read_manifest_lines(path_).lines)
        if (line_text(line, "kind") == "failed") out.push_back(failure_record_from(line));
    return out;
}

void append_line_after_cut(const fs::path& path, const std::string& line)
{
    const ManifestLines lines = read_manifest_lines(path);
    file_safety::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CLOEXEC));
    if (!fd) file_safety::raise_errno(errno, path);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) file_safety::raise_errno(errno, path);
    std::string text = line;
    if (lines.torn_tail) {
        if (std::uintmax_t(info.st_size) > lines.complete_bytes) {
            // Either a torn fragment (cut it) or a whole last line that lost
            // its line feed (keep it, add the feed).
            std::string whole = read_whole(path);
            std::string tail = whole.substr(size_t(lines.complete_bytes));
            auto parsed = json_try_loads(tail);
            if (parsed && parsed->is_object()) {
                text = "\n" + text;
            } else {
                if (::ftruncate(fd.get(), off_t(lines.complete_bytes)) != 0) file_safety::raise_errno(errno, path);
                manifest_logger().warning("cut the torn last line of " + path.filename().string());
            }
        }
    }
    if (::lseek(fd.get(), 0, SEEK_END) < 0) file_safety::raise_errno(errno, path);
    write_all(fd.get(), text, path);
}

// ---- Listing

std::vector<fs::path> list_manifests(const std::string& kind, const std::optional<fs::path>& folder)
{
    const fs::path dir = folder_or_default(folder);
    struct Listed {
        int64_t sequence;
        std::string name;
        fs::path path;
    };
    std::vector<Listed> found;
    std::error_code ec;
    const std::string prefix = kind + "-";
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= prefix.size() + std::strlen(MANIFEST_SUFFIX) && std::string_view(name).starts_with(prefix) &&
            name.compare(name.size() - std::strlen(MANIFEST_SUFFIX), std::string::npos, MANIFEST_SUFFIX) == 0)
            found.push_back({sequence_of(it->path()), name, it->path()});
    }
    // The number first: a name carries the clock's time, which may have been wrong.
    std::sort(found.begin(), found.end(), [](const Listed& a, const Listed& b) {
        if (a.sequence != b.sequence) return a.sequence > b.sequence;
        return a.name > b.name;
    });
    std::vector<fs::path> out;
    out.reserve(found.size());
    for (auto& listed : found) out.push_back(std::move(listed.path));
    return out;
}

std::set<std::string> undone_names(const std::optional<fs::path>& folder)
{
    std::set<std::string> out;
    for (const auto& path : list_manifests(UNDO, folder)) {
        try {
            const Manifest m = Manifest::open(path);
            auto it = m.run().find("undoes");
            if (it != m.run().end() && it->is_string()) out.insert(it->get<std::string>());
        } catch (const std::exception&) {
            continue;
        }
    }
    return out;
}

ManifestSummary summarise_manifest(const fs::path& path)
{
    return summarise_manifest_text(read_whole(path), path.filename().string());
}

bool manifest_settled(const fs::path& path)
{
    file_safety::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) file_safety::raise_errno(errno, path);
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) file_safety::raise_errno(errno, path);
    const off_t size = info.st_size;
    const off_t want = std::min<off_t>(size, 4096);
    std::string tail(size_t(want), '\0');
    ssize_t n = ::pread(fd.get(), tail.data(), size_t(want), size - want);
    if (n != want) return false;
    // The last complete line: the text before the final line feed.
    if (tail.empty() || tail.back() != '\n') return false;
    tail.pop_back();
    const size_t start = tail.rfind('\n');
    std::string_view last(tail);
    if (start != std::string::npos)
        last.remove_prefix(start + 1);
    else if (want < size)
        return false;
    return last.starts_with("{\"kind\": \"end\"") || last.starts_with("{\"kind\": \"recovered\"");
}

}  // namespace keldary::file_ops
