#include "domain/fileops/manifest.h"

#include "base/errors.h"
#include "base/file_safety.h"
#include "base/logs.h"
#include "base/paths.h"
#include "base/timeutil.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace keldary::file_ops {

namespace fs = std::filesystem;

namespace {

const log::Logger& manifest_logger() { return log::get("keldary.domain.fileops.manifest"); }

Json opt_int(const std::optional<int64_t>& v) { return v ? Json(*v) : Json(nullptr); }
Json opt_text(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }

std::optional<int64_t> int_member(const Json& line, const char* key)
{
    auto it = line.find(key);
    if (it == line.end() || it->is_null()) return std::nullopt;
    if (it->is_number_integer()) return it->get<int64_t>();
    if (it->is_number()) return static_cast<int64_t>(it->get<double>());
    return std::nullopt;
}

std::string text_member(const Json& line, const char* key)
{
    auto it = line.find(key);
    if (it == line.end() || !it->is_string()) return {};
    return it->get<std::string>();
}

std::optional<std::string> opt_text_member(const Json& line, const char* key)
{
    auto it = line.find(key);
    if (it == line.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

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

bool starts_with(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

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

// ---- Line texts

std::string begin_line(const BeginRecord& b)
{
    Json j = Json::object();
    j["kind"] = "begin";
    j["frame_id"] = opt_int(b.frame_id);
    j["source"] = b.source;
    j["target"] = b.target;
    j["operation"] = b.operation;
    j["at"] = b.at;
    return json_dumps(j, JsonAscii::Keep) + "\n";
}

std::string move_line(const MoveRecord& m)
{
    Json j = Json::object();
    j["kind"] = "move";
    j["frame_id"] = opt_int(m.frame_id);
    j["source"] = m.source;
    j["target"] = m.target;
    j["operation"] = m.operation;
    j["file_hash"] = opt_text(m.file_hash);
    j["size_bytes"] = opt_int(m.size_bytes);
    j["at"] = m.at;
    return json_dumps(j, JsonAscii::Keep) + "\n";
}

std::string failed_line(const FailureRecord& f)
{
    Json j = Json::object();
    j["kind"] = "failed";
    j["frame_id"] = opt_int(f.frame_id);
    j["source"] = f.source;
    j["target"] = f.target;
    j["error"] = f.error;
    j["at"] = f.at;
    return json_dumps(j, JsonAscii::Keep) + "\n";
}

std::string end_line(const std::string& finished_at, int64_t moved, int64_t failed)
{
    Json j = Json::object();
    j["kind"] = "end";
    j["finished_at"] = finished_at;
    j["moved"] = moved;
    j["failed"] = failed;
    return json_dumps(j, JsonAscii::Keep) + "\n";
}

MoveRecord move_record_from(const Json& line)
{
    return {int_member(line, "frame_id"),   text_member(line, "source"),        text_member(line, "target"),
            text_member(line, "operation"), opt_text_member(line, "file_hash"), int_member(line, "size_bytes"),
            text_member(line, "at")};
}

FailureRecord failure_record_from(const Json& line)
{
    return {int_member(line, "frame_id"), text_member(line, "source"), text_member(line, "target"),
            text_member(line, "error"), text_member(line, "at")};
}

BeginRecord begin_record_from(const Json& line)
{
    return {int_member(line, "frame_id"), text_member(line, "source"), text_member(line, "target"),
            text_member(line, "operation"), text_member(line, "at")};
}

// ---- Reading

ManifestLines read_manifest_lines(const fs::path& path)
{
    const std::string text = read_whole(path);
    ManifestLines out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const bool last = end == std::string::npos || end + 1 >= text.size();
        const size_t stop = end == std::string::npos ? text.size() : end;
        std::string_view line(text.data() + pos, stop - pos);
        if (!line.empty()) {
            auto parsed = json_try_loads(std::string(line));
            const bool ok = parsed && parsed->is_object();
            if (!ok) {
                if (last) {
                    manifest_logger().warning("passing over the torn last line of " + path.filename().string());
                    out.torn_tail = true;
                    break;
                }
                throw ValueError("line " + std::to_string(out.lines.size() + 1) + " of " + path.filename().string() +
                                 " is not a JSON object");
            }
            if (end == std::string::npos) {
                // Complete JSON without its line feed: the write was cut right
                // before it. The line counts; recovery adds the line feed.
                out.torn_tail = true;
            }
            out.lines.push_back(std::move(*parsed));
        }
        if (end == std::string::npos) break;
        pos = end + 1;
        out.complete_bytes = pos;
    }
    if (!out.torn_tail) out.complete_bytes = text.size();
    return out;
}

// ---- Manifest

Manifest Manifest::create(const fs::path& root, const std::string& kind, const Json& further,
                          const std::optional<fs::path>& folder)
{
    const fs::path dir = folder_or_default(folder);
    const std::string stamp = name_stamp();
    fs::path path;
    file_safety::UniqueFd fd;
    for (int counter = 0;; ++counter) {
        path = dir / (kind + "-" + stamp + (counter ? "-" + std::to_string(counter) : "") + MANIFEST_SUFFIX);
        int raw = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (raw >= 0) {
            fd = file_safety::UniqueFd(raw);
            break;
        }
        if (errno == EINTR) {
            --counter;
            continue;
        }
        if (errno != EEXIST) file_safety::raise_errno(errno, path);
    }
    // Nobody else knows the name yet, so the lock is free.
    file_safety::FileLock::try_lock_fd(fd.get());

    Json run = Json::object();
    run["kind"] = "run";
    run["run_kind"] = kind;
    run["started_at"] = now_iso();
    run["root"] = root.string();
    run["dry_run"] = false;
    if (further.is_object())
        for (auto it = further.begin(); it != further.end(); ++it) run[it.key()] = it.value();

    Manifest manifest;
    manifest.path_ = path;
    manifest.run_ = run;
    manifest.writer_ = std::make_shared<Writer>();
    manifest.writer_->fd = std::move(fd);
    manifest.writer_->path = path;
    try {
        manifest.writer_->append(json_dumps(run, JsonAscii::Keep) + "\n");
        file_safety::fsync_dir(dir);
    } catch (...) {
        // A manifest that could not be written must not look like a run.
        manifest.writer_->fd.reset();
        ::unlink(path.c_str());
        throw;
    }
    return manifest;
}

Manifest Manifest::create_at(const fs::path& path, const Json& run_line)
{
    file_safety::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!fd) file_safety::raise_errno(errno, path);
    file_safety::FileLock::try_lock_fd(fd.get());
    Manifest manifest;
    manifest.path_ = path;
    manifest.run_ = run_line;
    manifest.writer_ = std::make_shared<Writer>();
    manifest.writer_->fd = std::move(fd);
    manifest.writer_->path = path;
    try {
        manifest.writer_->append(json_dumps(run_line, JsonAscii::Keep) + "\n");
        file_safety::fsync_dir(path.parent_path());
    } catch (...) {
        manifest.writer_->fd.reset();
        ::unlink(path.c_str());
        throw;
    }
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

std::string Manifest::run_kind() const { return text_member(run_, "run_kind"); }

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

std::vector<MoveRecord> Manifest::moves() const
{
    std::vector<MoveRecord> out;
    for (const auto& line : read_manifest_lines(path_).lines)
        if (text_member(line, "kind") == "move") out.push_back(move_record_from(line));
    return out;
}

std::vector<FailureRecord> Manifest::failures() const
{
    std::vector<FailureRecord> out;
    for (const auto& line : read_manifest_lines(path_).lines)
        if (text_member(line, "kind") == "failed") out.push_back(failure_record_from(line));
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
        if (name.size() >= prefix.size() + std::strlen(MANIFEST_SUFFIX) && starts_with(name, prefix) &&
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
    const std::string text = read_whole(path);
    ManifestSummary out;
    size_t pos = 0;
    bool first = true;
    while (pos < text.size()) {
        const char* base = text.data();
        const char* nl = static_cast<const char*>(std::memchr(base + pos, '\n', text.size() - pos));
        const size_t stop = nl ? size_t(nl - base) : text.size();
        std::string_view line(base + pos, stop - pos);
        const bool last = !nl || stop + 1 >= text.size();
        if (!line.empty()) {
            if (first) {
                auto run = json_try_loads(std::string(line));
                if (!run || !run->is_object())
                    throw ValueError("the first line of " + path.filename().string() + " is not a JSON object");
                out.run_kind = text_member(*run, "run_kind");
                out.root = text_member(*run, "root");
                first = false;
            } else {
                // Every line this program writes is one object beginning with
                // its kind; a line that is not is damage (or, last, a cut write).
                const bool shaped = starts_with(line, "{\"kind\": \"") && line.back() == '}';
                if (!shaped || (last && !nl)) {
                    auto parsed = shaped ? json_try_loads(std::string(line)) : std::nullopt;
                    if (!parsed || !parsed->is_object()) {
                        if (last) break;
                        out.damaged = true;
                        pos = stop + 1;
                        continue;
                    }
                }
                if (starts_with(line, "{\"kind\": \"move\""))
                    ++out.moves;
                else if (starts_with(line, "{\"kind\": \"failed\""))
                    ++out.failures;
                else if (starts_with(line, "{\"kind\": \"end\""))
                    out.ended = true;
            }
        }
        if (!nl) break;
        pos = stop + 1;
    }
    if (first) throw ValueError(path.filename().string() + " is empty");
    return out;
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
    return starts_with(last, "{\"kind\": \"end\"") || starts_with(last, "{\"kind\": \"recovered\"");
}

}  // namespace keldary::file_ops
