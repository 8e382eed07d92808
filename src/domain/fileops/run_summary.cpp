/*
 * Answers a manifest's summary from the cheapest source that still holds: a map in memory, then
 * the small file beside the manifests, then the manifest's own text. The first two count only
 * while the manifest's size and modification time equal the stamp they were made with, so
 * run_summary takes that stamp before it reads anything and compares it again before it keeps a
 * result. Run lines have a map of their own, checked by inode instead, which list_run_heads fills
 * as it goes through the folder. One mutex guards both maps and is let go while files are read or
 * written.
 */
#include "domain/fileops/run_summary.h"

#include "base/file_safety.h"
#include "base/json.h"
#include "base/logs.h"
#include "base/paths.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace keldary::file_ops {

namespace fs = std::filesystem;

namespace {

const log::Logger& summary_logger() { return log::get("keldary.domain.fileops.summary"); }

// What a summary was made from: the manifest's size and modification time.
struct Stamp {
    int64_t size = 0;
    int64_t mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
};

// Absent when the file cannot be asked; run_summary then uses no kept summary and leaves the error
// to the read. The time is one number: 5 s and 20 ns give 5000000020.
std::optional<Stamp> stamp_of(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return Stamp{int64_t(info.st_size), int64_t(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec};
}

struct Kept {
    Stamp stamp;
    ManifestSummary summary;
};

std::mutex& kept_mutex()
{
    static std::mutex m;
    return m;
}

std::map<std::string, Kept>& kept()
{
    static std::map<std::string, Kept> k;
    return k;
}

// Gives a copy, so nothing of the map is used outside the mutex. A stale entry stays until it is
// overwritten or forgotten.
std::optional<ManifestSummary> kept_in_memory(const fs::path& manifest, const Stamp& stamp)
{
    std::lock_guard lock(kept_mutex());
    const auto found = kept().find(manifest.string());
    if (found == kept().end() || !(found->second.stamp == stamp)) return std::nullopt;
    return found->second.summary;
}

void keep_in_memory(const fs::path& manifest, const Stamp& stamp, const ManifestSummary& summary)
{
    std::lock_guard lock(kept_mutex());
    kept()[manifest.string()] = Kept{stamp, summary};
}

Json summary_json(const fs::path& manifest, const Stamp& stamp, const ManifestSummary& s)
{
    Json j = Json::object();
    j["manifest"] = manifest.filename().string();
    j["size"] = stamp.size;
    j["mtime_ns"] = stamp.mtime_ns;
    j["run_kind"] = s.run_kind;
    j["root"] = s.root;
    j["moves"] = s.moves;
    j["failures"] = s.failures;
    j["ended"] = s.ended;
    j["damaged"] = s.damaged;
    // Written as null when absent, not left out, as read_summary_file rejects a file without the
    // member.
    j["sequence"] = s.sequence ? Json(*s.sequence) : Json(nullptr);
    return j;
}

// The file's summary when it is whole and made from this very manifest state.
std::optional<ManifestSummary> read_summary_file(const fs::path& manifest, const Stamp& stamp)
{
    const fs::path path = summary_path(manifest);
    file_safety::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, size_t(n));
        // More than 1 MiB is not taken for a summary; the manifest is read instead.
        if (text.size() > 1 << 20) return std::nullopt;
    }
    const auto j = json_try_loads(text);
    if (!j || !j->is_object()) return std::nullopt;
    // This helper and the two after it give a pointer into j, or null for a missing member or one
    // of another type, so one test below covers both cases.
    const auto text_of = [&](const char* key) -> const Json* {
        const auto it = j->find(key);
        return it != j->end() && it->is_string() ? &*it : nullptr;
    };
    const auto int_of = [&](const char* key) -> const Json* {
        const auto it = j->find(key);
        return it != j->end() && it->is_number_integer() ? &*it : nullptr;
    };
    const auto bool_of = [&](const char* key) -> const Json* {
        const auto it = j->find(key);
        return it != j->end() && it->is_boolean() ? &*it : nullptr;
    };
    const Json *name = text_of("manifest"), *size = int_of("size"), *mtime = int_of("mtime_ns"),
               *kind = text_of("run_kind"), *root = text_of("root"), *moves = int_of("moves"),
               *failures = int_of("failures"), *ended = bool_of("ended"), *damaged = bool_of("damaged");
    if (!name || !size || !mtime || !kind || !root || !moves || !failures || !ended || !damaged) return std::nullopt;
    // A summary kept before runs were numbered lacks the member: made again.
    const auto sequence = j->find("sequence");
    if (sequence == j->end() || !(sequence->is_null() || sequence->is_number_integer())) return std::nullopt;
    // A summary copied or renamed beside another manifest is turned down even if size and time
    // happen to agree.
    if (name->get<std::string>() != manifest.filename().string()) return std::nullopt;
    if (!(Stamp{size->get<int64_t>(), mtime->get<int64_t>()} == stamp)) return std::nullopt;
    ManifestSummary s;
    s.run_kind = kind->get<std::string>();
    s.root = root->get<std::string>();
    s.moves = moves->get<int64_t>();
    s.failures = failures->get<int64_t>();
    s.ended = ended->get<bool>();
    s.damaged = damaged->get<bool>();
    if (sequence->is_number_integer()) s.sequence = sequence->get<int64_t>();
    return s;
}

// Written under a name of this process and renamed over the kept one: a reader
// never sees half a file, and two processes writing the same summary agree.
void write_summary_file(const fs::path& manifest, const Stamp& stamp, const ManifestSummary& summary)
{
    const fs::path path = summary_path(manifest);
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) throw OSError("cannot create " + path.parent_path().string() + ": " + ec.message());
    // In the same folder, as a rename replaces a file only within one file system.
    const fs::path temporary = fs::path(path.string() + "." + std::to_string(::getpid()) + ".tmp");
    const std::string text = json_dumps(summary_json(manifest, stamp, summary), JsonAscii::Keep) + "\n";
    {
        file_safety::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!fd) file_safety::raise_errno(errno, temporary);
        size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(fd.get(), text.data() + done, text.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write of 0 bytes sets no errno, so EIO stands for it.
                const int err = n < 0 ? errno : EIO;
                ::unlink(temporary.c_str());
                file_safety::raise_errno(err, temporary);
            }
            done += size_t(n);
        }
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        // Saved first, as unlink may change errno.
        const int err = errno;
        ::unlink(temporary.c_str());
        file_safety::raise_errno(err, path);
    }
}

// Run lines kept, by path; the inode tells a file of the same name made
// anew (a data folder replaced by another) from the one read.
struct KeptHead {
    uint64_t inode = 0;
    RunHead head;
};

std::map<std::string, KeptHead>& kept_heads()
{
    static std::map<std::string, KeptHead> k;
    return k;
}

// An unreadable manifest throws instead of giving an empty result, which is why list_run_heads
// takes the value without asking.
std::optional<RunHead> read_head(const fs::path& path, const std::string& kind)
{
    const Manifest m = Manifest::open(path);
    RunHead head;
    head.path = path;
    head.kind = kind;
    head.run_kind = m.run_kind();
    head.sequence = run_sequence(m.run());
    if (const auto it = m.run().find("undoes"); it != m.run().end() && it->is_string())
        head.undoes = it->get<std::string>();
    return head;
}

}  // namespace

std::vector<RunHead> list_run_heads(const std::vector<std::string>& kinds, const std::optional<fs::path>& folder)
{
    const fs::path dir = folder ? *folder : manifest_dir();
    std::vector<std::pair<fs::path, std::pair<std::string, uint64_t>>> named;
    // A folder that cannot be opened gives an empty list, not an error.
    if (DIR* d = ::opendir(dir.c_str())) {
        const size_t suffix = std::strlen(MANIFEST_SUFFIX);
        while (const dirent* e = ::readdir(d)) {
            const std::string_view name = e->d_name;
            if (name.size() <= suffix || name.substr(name.size() - suffix) != MANIFEST_SUFFIX) continue;
            // The first kind that fits wins and the name is listed once. For "undo" the name needs
            // a dash at position 4 and at least one character between it and the suffix; with "a"
            // and "a-b" among the kinds, a name starting "a-b-" goes to whichever stands first.
            for (const std::string& kind : kinds)
                if (name.size() > kind.size() + 1 + suffix && name.starts_with(kind) && name[kind.size()] == '-') {
                    // Copied, as the view points into the entry that the next readdir may
                    // overwrite.
                    named.push_back({dir / std::string(name), {kind, uint64_t(e->d_ino)}});
                    break;
                }
        }
        ::closedir(d);
    }
    std::vector<RunHead> out;
    out.reserve(named.size());
    for (const auto& [path, kind_inode] : named) {
        const auto& [kind, inode] = kind_inode;
        {
            std::lock_guard lock(kept_mutex());
            const auto found = kept_heads().find(path.string());
            if (found != kept_heads().end() && found->second.inode == inode) {
                out.push_back(found->second.head);
                // The kept head bears the kind it was first read under; this call may have matched
                // another.
                out.back().kind = kind;
                continue;
            }
        }
        try {
            auto head = read_head(path, kind);
            // Taken only after the read, so a slow drive holds up no other user of the maps.
            std::lock_guard lock(kept_mutex());
            kept_heads()[path.string()] = KeptHead{inode, *head};
            out.push_back(std::move(*head));
        } catch (const std::exception& e) {
            // Nothing is kept for it, so the next listing tries it again.
            summary_logger().warning("passing over the manifest " + path.filename().string() +
                                     ", whose run line cannot be read: " + e.what());
        }
    }
    return out;
}

fs::path summary_path(const fs::path& manifest)
{
    // The whole file name is kept and ".summary" added, so each manifest of a folder has its own.
    return manifest.parent_path() / "summaries" / (manifest.filename().string() + ".summary");
}

void forget_kept_summaries()
{
    std::lock_guard lock(kept_mutex());
    kept().clear();
    kept_heads().clear();
}

ManifestSummary run_summary(const fs::path& manifest)
{
    const auto before = stamp_of(manifest);
    if (before) {
        if (auto s = kept_in_memory(manifest, *before)) return *s;
        if (auto s = read_summary_file(manifest, *before)) {
            // Put in memory so that the next call needs only the stat while the manifest stays the
            // same.
            keep_in_memory(manifest, *before, *s);
            return *s;
        }
    }
    const ManifestSummary summary = summarise_manifest(manifest);
    // Kept only when the text read is the settled manifest's whole text: the
    // same size and time after the read as before it, and nobody writing.
    if (!before || !manifest_settled(manifest) || file_safety::is_locked(manifest)) return summary;
    // A manifest that grew from 4096 to 4200 bytes during the read gives a summary that is
    // returned but not kept.
    const auto after = stamp_of(manifest);
    if (!after || !(*after == *before)) return summary;
    // Memory comes first: when the file cannot be written, this process still has the summary.
    keep_in_memory(manifest, *before, summary);
    try {
        write_summary_file(manifest, *before, summary);
    } catch (const std::exception& e) {
        summary_logger().warning("could not keep the summary of " + manifest.filename().string() + ": " + e.what());
    }
    return summary;
}

}  // namespace keldary::file_ops
