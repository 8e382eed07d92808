#include "domain/fileops/manifest.h"

#include "base/errors.h"
#include "base/file_safety.h"
#include "base/logs.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/timeutil.h"
#include "domain/fileops/file_output.h"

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

std::string name_stamp()
{
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y%m%d-%H%M%S", &tm);
    return buffer;
}

fs::path folder_or_default(const std::optional<fs::path>& folder) { return folder ? *folder : manifest_dir(); }

}  // namespace

struct Manifest::Writer {
    file_safety::UniqueFd fd;
    std::mutex mutex;
    fs::path path;

    void append(const std::string& line, bool sync = true)
    {
        std::lock_guard lock(mutex);
        if (!fd) throw RuntimeError("the manifest " + path.filename().string() + " is no longer written");
        write_all(fd.get(), line, path, sync);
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
    const std::string stamp = name_stamp();
    Json run = Json::object();
    run["kind"] = "run";
    run["run_kind"] = kind;
    run["started_at"] = now_iso();
    run["root"] = root.string();
    run["dry_run"] = false;
    if (further.is_object())
        for (auto it = further.begin(); it != further.end(); ++it) run[it.key()] = it.value();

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
    writer_->append(end_line(now_iso(), moved, failed));
    close();
}

void Manifest::close()
{
    if (!writer_) return;
    std::lock_guard lock(writer_->mutex);
    writer_->fd.reset();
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
    std::vector<fs::path> out;
    std::error_code ec;
    const std::string prefix = kind + "-";
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() >= prefix.size() + std::strlen(MANIFEST_SUFFIX) && std::string_view(name).starts_with(prefix) &&
            name.compare(name.size() - std::strlen(MANIFEST_SUFFIX), std::string::npos, MANIFEST_SUFFIX) == 0)
            out.push_back(it->path());
    }
    std::sort(out.begin(), out.end(),
              [](const fs::path& a, const fs::path& b) { return a.filename().string() > b.filename().string(); });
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
