/*
 * Lets one process at a time work on a given kind and root by locking a small file named after
 * both. Acquiring looks first in a process-wide map of weak pointers and joins a live lock there;
 * otherwise it opens the file, tries the lock, and either writes this process into it as JSON or
 * reads who is there for the refusal. One mutex orders acquiring, naming and releasing within the
 * process. Apart from the locks, a per-thread chain of notices lets a run say that it is about to
 * wait.
 */
#include "domain/fileops/run_lock.h"

#include "base/file_safety.h"
#include "base/json.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/file.h>
#include <unistd.h>

namespace keldary::file_ops {

namespace fs = std::filesystem;

// One open, locked lock file per (kind, root) in this process, shared by
// its holders here and released with the last of them.
struct RunLock::Shared {
    fs::path path;
    file_safety::UniqueFd fd;
    RunHolder holder;
    ~Shared();
};

namespace {

std::mutex& held_mutex()
{
    static std::mutex m;
    return m;
}

// Weak, so that the map finds a live lock without keeping it locked; read and changed only under
// held_mutex().
std::map<std::string, std::weak_ptr<RunLock::Shared>>& held_here()
{
    static std::map<std::string, std::weak_ptr<RunLock::Shared>> held;
    return held;
}

// The root as one text however it was typed: absolute, without "." or "..",
// without a trailing separator.
std::string root_text(const fs::path& root)
{
    // Lexical only, links are not followed: "/data/a/../b/" becomes "/data/b/" and then "/data/b";
    // a lone "/" stays.
    std::string text = fs::absolute(root).lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// FNV-1a: a short, stable file name for any root text.
std::string key_hex(const std::string& text)
{
    uint64_t h = 1469598103934665603ULL;
    for (const unsigned char c : text) {
        h ^= c;
        h *= 1099511628211ULL;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

std::string holder_text(const RunHolder& h)
{
    Json j = Json::object();
    j["kind"] = h.kind;
    j["root"] = h.root;
    j["run"] = h.run;
    j["pid"] = h.pid;
    return json_dumps(j, JsonAscii::Keep) + "\n";
}

// Lenient: a missing or wrongly typed member keeps its default, and only text that is no JSON
// object gives nothing.
std::optional<RunHolder> parse_holder(const std::string& text)
{
    const auto j = json_try_loads(text);
    if (!j || !j->is_object()) return std::nullopt;
    RunHolder h;
    const auto text_of = [&](const char* key) {
        const auto it = j->find(key);
        return it != j->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    h.kind = text_of("kind");
    h.root = text_of("root");
    h.run = text_of("run");
    if (const auto it = j->find("pid"); it != j->end() && it->is_number_integer()) h.pid = it->get<int64_t>();
    return h;
}

std::string read_fd(int fd)
{
    std::string text;
    char buffer[1024];
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        at += n;
        if (text.size() > 65536) break;
    }
    return text;
}

// Rewrites the holder's text in place. The file is derived (a reader that
// finds it empty or half written only names no holder), so it is not synced.
void write_holder(int fd, const RunHolder& h)
{
    const std::string text = holder_text(h);
    // Emptied first, as a shorter text would leave the tail of a longer one behind it.
    if (::ftruncate(fd, 0) != 0) return;
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::pwrite(fd, text.data() + done, text.size() - done, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += size_t(n);
    }
}

std::string refusal(const std::string& kind, const std::string& root, const std::optional<RunHolder>& h)
{
    std::string who;
    if (h && !h->run.empty()) who = h->run + ", ";
    who += h && h->pid > 0 ? "process " + std::to_string(h->pid) : std::string("another program");
    return "Another " + kind + " run over " + root + " is in progress (" + who + "); try again once it has finished.";
}

thread_local CatalogueWaitNotice* t_wait_notice = nullptr;

}  // namespace

// This body runs before the members go, so the file is emptied while the descriptor is still open
// and locked.
RunLock::Shared::~Shared()
{
    // The holder's text goes with the lock: a free lock names nobody.
    if (fd) (void)::ftruncate(fd.get(), 0);
}

fs::path run_lock_path(const fs::path& folder, const std::string& kind, const fs::path& root)
{
    return folder / "locks" / (kind + "-" + key_hex(root_text(root)) + ".lock");
}

std::shared_ptr<RunLock> RunLock::acquire(const fs::path& folder, const std::string& kind, const fs::path& root)
{
    const fs::path path = run_lock_path(folder, kind, root);
    // Held over the whole attempt: of two threads that both missed the map, the second would be
    // refused by its own process's lock.
    std::lock_guard guard(held_mutex());
    if (auto shared = held_here()[path.string()].lock()) return std::shared_ptr<RunLock>(new RunLock(shared));

    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw OSError("cannot create " + path.parent_path().string() + ": " + ec.message());
    // No O_TRUNC: the file may be another holder's, whose text is read below. O_CLOEXEC keeps a
    // child program from inheriting the descriptor and with it the lock.
    file_safety::UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (!fd) file_safety::raise_errno(errno, path);
    if (!file_safety::FileLock::try_lock_fd(fd.get())) {
        const auto holder = parse_holder(read_fd(fd.get()));
        throw RunInProgressError(refusal(kind, root_text(root), holder), holder);
    }
    auto shared = std::make_shared<Shared>();
    shared->path = path;
    shared->holder = RunHolder{kind, root_text(root), {}, int64_t(::getpid())};
    write_holder(fd.get(), shared->holder);
    shared->fd = std::move(fd);
    held_here()[path.string()] = shared;
    return std::shared_ptr<RunLock>(new RunLock(shared));
}

RunLock::~RunLock()
{
    // Under the mutex, since the weak pointer expires before the file is unlocked, and an acquire
    // in between would be refused by this very process.
    std::lock_guard guard(held_mutex());
    const std::string key = shared_->path.string();
    shared_.reset();
    if (auto it = held_here().find(key); it != held_here().end() && it->second.expired()) held_here().erase(it);
}

void RunLock::name_run(const std::string& manifest_name)
{
    std::lock_guard guard(held_mutex());
    if (!shared_->fd) return;
    shared_->holder.run = manifest_name;
    write_holder(shared_->fd.get(), shared_->holder);
}

std::optional<RunHolder> run_lock_holder(const fs::path& folder, const std::string& kind, const fs::path& root)
{
    const fs::path path = run_lock_path(folder, kind, root);
    file_safety::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    // The probe takes a free lock for a moment; closing the descriptor on return gives it back.
    if (file_safety::FileLock::try_lock_fd(fd.get())) return std::nullopt;
    // Held but unreadable still gives a holder, with empty members, as absent means free.
    return parse_holder(read_fd(fd.get())).value_or(RunHolder{});
}

CatalogueWaitNotice::CatalogueWaitNotice(std::function<void()> on_wait)
    : on_wait_(std::move(on_wait)), previous_(t_wait_notice)
{
    // Notices nest: the newest is called, and its end restores the one before, so they must end in
    // reverse order on their own thread.
    t_wait_notice = this;
}

CatalogueWaitNotice::~CatalogueWaitNotice() { t_wait_notice = previous_; }

void notify_catalogue_wait()
{
    if (t_wait_notice && t_wait_notice->on_wait_) t_wait_notice->on_wait_();
}

}  // namespace keldary::file_ops
