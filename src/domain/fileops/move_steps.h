#pragma once
// What the move engine's three parts share (a run, its undo and the recovery
// of a cut-off run): the catalogue write at a run's end, the checks and
// transfers of single files, and the relocations a run gathers. Only the
// move engine's own files include this.
#include "base/errors.h"
#include "base/logs.h"
#include "db/engine.h"
#include "domain/fileops/move_engine.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace keldary::file_ops::steps {

namespace fs = std::filesystem;

const log::Logger& engine_logger();
// format with each "%s" replaced by a, b and c in turn.
std::string printf_text(const char* format, const std::string& a, const std::string& b, const std::string& c = {});
std::string error_text(const KeldaryError& e);

// How many busy waits (30 s each) a run's closing catalogue write sits out.
constexpr int kCatalogueWriteAttempts = 10;
bool write_step_when_free(db::Session& s, const std::function<void()>& body, int attempts);
void end_read(db::Session& s);

enum class Presence { Exists, Absent, Unknown };
Presence presence(const fs::path& path);
std::optional<int64_t> size_of(const fs::path& path);
void refuse_link(const fs::path& source);
bool entry_same_volume(const fs::path& current, const fs::path& back);

struct Transfer {
    bool copied = false;
    std::optional<std::string> digest;
};
Transfer transfer(const fs::path& source, const fs::path& target, bool crosses_volume,
                  const std::optional<std::string>& expected_digest = std::nullopt);

bool record_names(db::Session& db, const std::string& table, int64_t id, const fs::path& path);

// The catalogue changes a run gathers while it moves files and writes in one
// short transaction at its end: the window's writes never wait behind a run
// that copies for hours, and a crash or a database error before the commit
// leaves rows that recovery points at their files from the manifest.
class PendingRelocations {
public:
    void add(int64_t id, const fs::path& path)
    {
        const std::string key = path.lexically_normal().string();
        // The latest place of a row wins (undo: a file already back).
        if (auto it = index_.find(id); it != index_.end()) {
            targets_.erase(items_[it->second].second.lexically_normal().string());
            items_[it->second].second = path;
        } else {
            index_.emplace(id, items_.size());
            items_.emplace_back(id, path);
        }
        targets_.insert(key);
    }
    // A companion file that moved: its processing-output row, if it has one, follows it.
    void add_companion(const fs::path& from, const fs::path& to) { companions_.emplace_back(from, to); }
    bool moves(int64_t id) const { return index_.count(id) != 0; }
    bool names(const fs::path& path) const { return targets_.count(path.lexically_normal().string()) != 0; }
    bool empty() const { return items_.empty(); }
    // One write transaction for all, the caller's own changes (after) last;
    // on any error nothing of it stays.
    // False when the catalogue stayed locked (write_step_when_free).
    bool commit(db::Session& db, const std::string& table, VolumeCache& cache, const std::function<void()>& after = {},
                int attempts = kCatalogueWriteAttempts);
    std::vector<int64_t> ids() const
    {
        std::vector<int64_t> out;
        for (const auto& item : items_) out.push_back(item.first);
        return out;
    }

private:
    std::vector<std::pair<int64_t, fs::path>> items_;
    std::vector<std::pair<fs::path, fs::path>> companions_;  // (from, to), in the order moved
    std::unordered_map<int64_t, size_t> index_;
    std::unordered_set<std::string> targets_;
};

bool other_record_naming(db::Session& db, const std::string& table, int64_t id, const fs::path& target,
                         VolumeCache& cache, const PendingRelocations& pending);
std::optional<uint64_t> folder_device(const fs::path& path);
std::optional<std::string> remove_moved_source(const fs::path& source, const std::optional<uint64_t>& planned_device);
bool take_back_copy(const fs::path& target);
std::string taken_back_reason(const std::string& refused, bool copy_removed, const fs::path& target);

}  // namespace keldary::file_ops::steps
