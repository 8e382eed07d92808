// The walk of a scan's tree: folders listed on several threads, their entries
// taken up or left out with why, and put together in the order of a walk down
// the tree; and the file stats the scan takes of what the walk listed.
#include "domain/ingest/scan_walk.h"

#include "base/errors.h"
#include "base/processors.h"
#include "base/text.h"
#include "base/threads.h"
#include "domain/ingest/scanner.h"
#include "domain/ingest/scanner_internal.h"
#include "domain/ingest/volumes.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>

namespace fs = std::filesystem;

namespace keldary::scanner {

namespace detail {

FileStat FileStats::checked(const std::string& path, const struct stat& info)
{
    if (!S_ISREG(info.st_mode)) throw OSError("not a regular file: '" + path + "'");
    return {int64_t(info.st_size), int64_t(info.st_mtim.tv_sec) * 1000000000LL + int64_t(info.st_mtim.tv_nsec)};
}

}  // namespace detail

namespace {

using detail::logger;

// A folder's relative path and the name of an entry the walk listed in it: the
// name is the file system's own, so only a native separator splits it.
std::string join_relative(const std::string& parent, const std::string& name)
{
    std::string joined = parent.empty() ? name : parent + "/" + name;
    auto canonical = volumes::try_canonical_relative_path(joined, volumes::NATIVE);
    return canonical ? *canonical : joined;
}

bool in_any_tree(const std::string& relative, const std::vector<std::string>& trees)
{
    for (const auto& tree : trees)
        if (volumes::path_in_tree(relative, tree)) return true;
    return false;
}

enum class EntryKind { Skip, Gone, File, Folder };

std::atomic<bool> g_trust_entry_types{true};

// What the walk makes of one directory entry: a folder is entered, a file or a
// link to a file is listed, a link to a folder is not entered, and sockets,
// pipes, devices (reading a pipe would block the scan) are passed over, each
// with why; an entry that vanished meanwhile is simply gone. The type the
// directory listing reports spares a stat per entry; only links, and file
// systems that report no type, are asked.
EntryKind entry_kind(int dir_fd, const char* name, unsigned char type, SkipKind& why)
{
    auto kind_of_mode = [](mode_t mode) {
        if (S_ISFIFO(mode)) return SkipKind::NamedPipe;
        if (S_ISSOCK(mode)) return SkipKind::Socket;
        if (S_ISCHR(mode) || S_ISBLK(mode)) return SkipKind::DeviceNode;
        return SkipKind::OtherType;
    };
    if (!g_trust_entry_types.load(std::memory_order_relaxed)) type = DT_UNKNOWN;
    if (type == DT_UNKNOWN) {
        struct stat own {};
        if (::fstatat(dir_fd, name, &own, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Gone;
        if (S_ISDIR(own.st_mode)) return EntryKind::Folder;
        if (S_ISREG(own.st_mode)) return EntryKind::File;
        if (!S_ISLNK(own.st_mode)) {
            why = kind_of_mode(own.st_mode);
            return EntryKind::Skip;
        }
        type = DT_LNK;
    }
    switch (type) {
    case DT_DIR: return EntryKind::Folder;
    case DT_REG: return EntryKind::File;
    case DT_LNK: {
        struct stat target {};
        if (::fstatat(dir_fd, name, &target, 0) != 0) {
            struct stat own {};
            if (::fstatat(dir_fd, name, &own, AT_SYMLINK_NOFOLLOW) != 0) return EntryKind::Gone;
            why = SkipKind::BrokenLink;
            return EntryKind::Skip;
        }
        if (S_ISREG(target.st_mode)) return EntryKind::File;
        why = S_ISDIR(target.st_mode) ? SkipKind::FolderLink : kind_of_mode(target.st_mode);
        return EntryKind::Skip;
    }
    case DT_FIFO: why = SkipKind::NamedPipe; return EntryKind::Skip;
    case DT_SOCK: why = SkipKind::Socket; return EntryKind::Skip;
    case DT_CHR:
    case DT_BLK: why = SkipKind::DeviceNode; return EntryKind::Skip;
    default: why = SkipKind::OtherType; return EntryKind::Skip;
    }
}

// parent + "/" + name in canonical form, where parent is the canonical path of
// the folder (or, when a ".." left it uncanonical, the plain join): a listed
// name is one component and joins as it is, unless the system separates at
// backslashes too.
std::string join_relative_fast(const std::string& parent, const std::string& name)
{
    if (volumes::NATIVE == volumes::Flavour::Windows && name.find('\\') != std::string::npos)
        return join_relative(parent, name);
    return parent.empty() ? name : parent + "/" + name;
}

// dir + "/" + name, without doubling the separator of the file-system root.
std::string join_path(const std::string& dir, const std::string& name)
{
    std::string joined;
    joined.reserve(dir.size() + 1 + name.size());
    joined += dir;
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined += name;
    return joined;
}

// Lists one folder: the files to keep and the folders to enter, each in
// case-folded name order, and what it leaves out with why.
void list_folder(const std::string& dir, const std::string& relative, const std::vector<std::string>& ignored,
                 std::vector<WalkedFile>& files_out, std::vector<std::pair<std::string, std::string>>& folders_out,
                 std::vector<SkippedEntry>& skipped_out)
{
    std::vector<std::pair<std::string, std::string>> files, folders;      // (fold key, name)
    std::vector<std::tuple<std::string, std::string, SkipKind>> skipped;  // (fold key, name, why)
    {
        // A path the system cannot open whole is named rather than passed over in silence.
        if (dir.size() >= PATH_MAX) {
            skipped_out.push_back({dir, SkipKind::PathTooLong, {}});
            return;
        }
        std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(dir.c_str()), &::closedir);
        if (!stream) {
            const int error = errno;
            // A folder removed since it was listed is simply gone.
            if (error == ENOENT) return;
            skipped_out.push_back({dir, error == ENAMETOOLONG ? SkipKind::PathTooLong : SkipKind::UnreadableFolder,
                                   error == ENAMETOOLONG ? std::string() : std::string(std::strerror(error))});
            return;
        }
        const int fd = ::dirfd(stream.get());
        for (;;) {
            const dirent* entry = ::readdir(stream.get());
            if (!entry) break;  // the end, or a listing that fails part-way: what was listed is kept
            const char* name = entry->d_name;
            if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
            SkipKind why = SkipKind::OtherType;
            switch (entry_kind(fd, name, entry->d_type, why)) {
            case EntryKind::Folder: {
                std::string n(name);
                folders.emplace_back(casefold(n), std::move(n));
                break;
            }
            case EntryKind::File: {
                std::string n(name);
                files.emplace_back(casefold(n), std::move(n));
                break;
            }
            case EntryKind::Skip: {
                std::string n(name);
                skipped.emplace_back(casefold(n), std::move(n), why);
                break;
            }
            case EntryKind::Gone: break;
            }
        }
    }
    auto by_key = [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); };
    std::stable_sort(files.begin(), files.end(), by_key);
    std::stable_sort(folders.begin(), folders.end(), by_key);
    std::stable_sort(skipped.begin(), skipped.end(), by_key);
    for (const auto& [key, name, why] : skipped) {
        std::string rel = join_relative_fast(relative, name);
        if (!ignored.empty() && in_any_tree(rel, ignored)) continue;
        std::string path = join_path(dir, name);
        skipped_out.push_back({std::move(path), why, {}});
    }
    files_out.reserve(files.size());
    for (const auto& [key, name] : files) {
        std::string rel = join_relative_fast(relative, name);
        if (!ignored.empty() && in_any_tree(rel, ignored)) continue;
        std::string path = join_path(dir, name);
        if (path.size() >= PATH_MAX) {
            skipped_out.push_back({std::move(path), SkipKind::PathTooLong, {}});
            continue;
        }
        const bool fits = is_fits_name(name);
        files_out.push_back({std::move(path), std::move(rel), fits});
    }
    for (const auto& [key, name] : folders) {
        std::string rel = join_relative_fast(relative, name);
        if (!ignored.empty() && in_any_tree(rel, ignored)) continue;
        folders_out.emplace_back(join_path(dir, name), std::move(rel));
    }
}

// Most threads listing folders side by side: a walk waits on the file system
// for each folder in turn, and an archive has thousands of them.
constexpr int MOST_WALKERS = 4;

// The walk: folders are listed on several threads, in any order, and their
// files put together afterwards in the order of a walk down the tree (a
// folder's files, then each of its folders in turn).
ListingHook& listing_hook()
{
    static ListingHook hook;
    return hook;
}

class Walk {
public:
    Walk(const std::vector<std::string>& ignored, const StopTest& should_stop)
        : ignored_(ignored), should_stop_(should_stop)
    {}

    std::vector<WalkedFile> run(const std::string& dir, const std::string& relative, std::vector<SkippedEntry>* skipped)
    {
        folders_.push_back({dir, relative, {}, {}, {}});
        waiting_.push_back(&folders_.back());
        const int walkers = std::clamp(usable_processors(), 1, MOST_WALKERS);
        std::vector<std::thread> helpers;
        for (int i = 1; i < walkers; ++i)
            helpers.push_back(spawn_thread("scan-walk-" + std::to_string(i), [this] { work(); }));
        work();
        for (auto& t : helpers) t.join();
        if (failure_) std::rethrow_exception(failure_);
        if (stopped_) {
            logger().info("stopping the walk after listing " + std::to_string(listed_) + " folders");
            throw ScanStopped(0, 0);
        }
        size_t total = 0;
        for (const auto& f : folders_) total += f.files.size();
        std::vector<WalkedFile> out;
        out.reserve(total);
        std::vector<Folder*> pending{&folders_.front()};
        while (!pending.empty()) {
            Folder* f = pending.back();
            pending.pop_back();
            std::move(f->files.begin(), f->files.end(), std::back_inserter(out));
            std::vector<WalkedFile>().swap(f->files);
            if (skipped) std::move(f->skipped.begin(), f->skipped.end(), std::back_inserter(*skipped));
            pending.insert(pending.end(), f->children.rbegin(), f->children.rend());
        }
        return out;
    }

private:
    struct Folder {
        std::string dir;
        std::string relative;
        std::vector<WalkedFile> files;
        std::vector<Folder*> children;  // in the order they are walked
        std::vector<SkippedEntry> skipped;
    };

    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [&] { return !waiting_.empty() || listing_ == 0 || failure_ || stopped_; });
            if (failure_ || stopped_ || waiting_.empty()) break;  // failed, stopped, or every folder listed
            // A tree on a slow share takes minutes to list: a stop ends it
            // between two folders.
            if (should_stop_ && should_stop_()) {
                stopped_ = true;
                break;
            }
            Folder* folder = waiting_.back();
            waiting_.pop_back();
            ++listing_;
            lock.unlock();
            std::vector<std::pair<std::string, std::string>> found;
            std::exception_ptr failed;
            try {
                if (const ListingHook& hook = listing_hook()) hook(folder->dir, should_stop_);
                list_folder(folder->dir, folder->relative, ignored_, folder->files, found, folder->skipped);
            } catch (...) {
                failed = std::current_exception();
            }
            lock.lock();
            --listing_;
            ++listed_;
            if (failed && !failure_) failure_ = failed;
            for (auto& [dir, relative] : found) {
                folders_.push_back({std::move(dir), std::move(relative), {}, {}, {}});
                folder->children.push_back(&folders_.back());
            }
            // The first folder listed first: the walk goes deep before it goes wide.
            waiting_.insert(waiting_.end(), folder->children.rbegin(), folder->children.rend());
            changed_.notify_all();
        }
        changed_.notify_all();
    }

    const std::vector<std::string>& ignored_;
    const StopTest& should_stop_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Folder> folders_;  // stays put as it grows
    std::vector<Folder*> waiting_;
    int listing_ = 0;
    int64_t listed_ = 0;
    bool stopped_ = false;
    std::exception_ptr failure_;
};

}  // namespace

void set_walk_trusts_entry_types(bool trust) { g_trust_entry_types.store(trust); }

void set_listing_hook(ListingHook hook) { listing_hook() = std::move(hook); }

bool is_fits_name(const std::string& file_name)
{
    auto dot = file_name.rfind('.');
    if (dot == std::string::npos || dot == 0) return false;
    std::string suffix = file_name.substr(dot);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return char(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return std::find(FITS_SUFFIXES.begin(), FITS_SUFFIXES.end(), suffix) != FITS_SUFFIXES.end();
}

std::vector<WalkedFile> iter_files(const fs::path& root, const std::string& root_relative,
                                   const std::vector<std::string>& ignored_paths, std::vector<SkippedEntry>* skipped,
                                   const StopTest& should_stop)
{
    // Every path below joins onto the root's canonical form (or its plain
    // form when a ".." keeps it from having one).
    const auto canonical_root = volumes::try_canonical_relative_path(root_relative, volumes::NATIVE);
    return Walk(ignored_paths, should_stop)
        .run(root.native(), canonical_root ? *canonical_root : root_relative, skipped);
}

std::string skip_reason_text(const SkippedEntry& entry)
{
    switch (entry.kind) {
    case SkipKind::NamedPipe: return "a named pipe (FIFO), not a file";
    case SkipKind::Socket: return "a socket, not a file";
    case SkipKind::DeviceNode: return "a device node, not a file";
    case SkipKind::UnreadableFolder: return "a folder that cannot be read: " + entry.detail;
    case SkipKind::PathTooLong:
        return "its path is longer than the system's limit of " + std::to_string(PATH_MAX) + " bytes";
    case SkipKind::FolderLink: return "a link to a folder, which the scan does not follow";
    case SkipKind::BrokenLink: return "a link that leads nowhere";
    case SkipKind::OtherType: break;
    }
    return "not a file or a folder";
}

bool volume_folds_case(const std::vector<WalkedFile>& walked)
{
    // The first walked name with a letter whose case can change decides: the
    // other spelling opens something, and the folder lists no such name.
    for (const WalkedFile& file : walked) {
        const size_t slash = file.path.rfind('/');
        if (slash == std::string::npos) continue;
        const std::string name = file.path.substr(slash + 1);
        std::string other = name;
        bool changed = false;
        for (char& c : other) {
            if (c >= 'a' && c <= 'z') {
                c = char(c - 'a' + 'A');
                changed = true;
            } else if (c >= 'A' && c <= 'Z') {
                c = char(c - 'A' + 'a');
                changed = true;
            }
        }
        if (!changed) continue;
        const std::string folder = slash == 0 ? "/" : file.path.substr(0, slash);
        struct stat info {};
        if (::lstat(join_path(folder, other).c_str(), &info) != 0) return false;
        std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(folder.c_str()), &::closedir);
        if (!stream) return false;
        while (const dirent* entry = ::readdir(stream.get()))
            if (other == entry->d_name) return false;  // two entries: the volume keeps case apart
        return true;
    }
    return false;
}

}  // namespace keldary::scanner
