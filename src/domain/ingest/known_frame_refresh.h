#pragma once
// The refresh of known frames: catalogued files compared by their sizes and
// times, asked ahead of the read loop on threads of their own, the frames
// that need nothing but the scan's stamp stamped in runs, and what else was
// noted for unchanged frames written without loading them.
#include "base/errors.h"
#include "base/threads.h"
#include "db/engine.h"
#include "domain/ingest/purpose.h"
#include "domain/ingest/scan_walk.h"
#include "domain/ingest/scanner.h"

#include <atomic>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace keldary::scanner::detail {

// What the read loop noted for a catalogued frame it did not have to load.
struct Refresh {
    std::optional<std::string> relative_path;
    std::optional<int64_t> scan_root_id;
    std::optional<std::pair<std::string, std::string>> purpose;
};

void refresh_known_frames(db::Session& db, const std::string& scanned_at,
                          const std::vector<std::pair<int64_t, Refresh>>& refreshes);

// Fewer catalogued files than this are compared by stats taken on the scan's
// own thread: starting threads would cost more than they save.
constexpr size_t FILES_WORTH_STATS_AHEAD = 512;
// Files one thread asks at a time: neighbours in the walk share a folder,
// which each thread looks up once for them.
constexpr size_t STATS_AHEAD_CHUNK = 256;

// The sizes and times of the catalogued files, asked on several threads
// while the read loop compares them in walk order and writes the stamps: an
// unchanged rescan waits on the file system for a fraction of its files, and
// on the catalogue for the rest, instead of on each for all of them in turn.
class StatsAhead {
public:
    struct Catalogued {
        const WalkedFile* file = nullptr;
        // Its stored type when the frame has no purpose source yet: its
        // automatic purpose is asked beside its size and time.
        const std::optional<std::string>* unsourced_type = nullptr;
    };
    struct Found {
        FileStat stat;
        std::optional<std::pair<std::string, std::string>> purpose;
    };

    StatsAhead(std::vector<Catalogued> files, const std::vector<std::string>& purpose_rules, int threads)
        : files_(std::move(files)), purpose_rules_(purpose_rules), stats_(files_.size()),
          purposes_(files_.size(), NO_PURPOSE), done_((files_.size() + STATS_AHEAD_CHUNK - 1) / STATS_AHEAD_CHUNK)
    {
        if (files_.size() < FILES_WORTH_STATS_AHEAD) threads = 0;
        for (int i = 1; i <= threads; ++i)
            threads_.push_back(spawn_thread("scan-stat-" + std::to_string(i), [this] { run(); }));
    }
    ~StatsAhead() { finish(); }
    StatsAhead(const StatsAhead&) = delete;
    StatsAhead& operator=(const StatsAhead&) = delete;

    // Stops the threads; the files given are not looked at again.
    void finish()
    {
        stopping_.store(true);
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

    // The next file's size and time (and automatic purpose), in the order
    // the files were given; throws the system's error when the file cannot
    // be asked.
    Found next()
    {
        const size_t at = taken_++;
        if (threads_.empty()) {
            Found found{own_.stat(files_[at].file->path), std::nullopt};
            found.purpose = purpose_of(files_[at]);
            return found;
        }
        const size_t chunk = at / STATS_AHEAD_CHUNK;
        if (!done_[chunk].load(std::memory_order_acquire)) {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return done_[chunk].load(std::memory_order_acquire); });
        }
        if (stats_[at].mtime_ns == FAILED) {
            std::lock_guard lock(mutex_);
            throw OSError(errors_.at(at));
        }
        Found found{stats_[at], std::nullopt};
        if (purposes_[at] != NO_PURPOSE) {
            std::lock_guard lock(mutex_);
            found.purpose = purpose_values_[purposes_[at]];
        }
        return found;
    }

private:
    // No file has this time: it marks a file whose stat failed.
    static constexpr int64_t FAILED = INT64_MIN;
    static constexpr uint32_t NO_PURPOSE = UINT32_MAX;

    std::optional<std::pair<std::string, std::string>> purpose_of(const Catalogued& c) const
    {
        if (!c.unsourced_type) return std::nullopt;
        return capture_purpose::automatic_classification(c.file->relative_path, *c.unsourced_type, purpose_rules_);
    }

    void run()
    {
        FileStats stats;
        for (;;) {
            const size_t chunk = claimed_.fetch_add(1);
            if (chunk >= done_.size() || stopping_.load(std::memory_order_relaxed)) return;
            const size_t end = std::min(files_.size(), (chunk + 1) * STATS_AHEAD_CHUNK);
            for (size_t i = chunk * STATS_AHEAD_CHUNK; i < end; ++i) {
                try {
                    stats_[i] = stats.stat(files_[i].file->path);
                } catch (const std::exception& e) {
                    stats_[i].mtime_ns = FAILED;
                    std::lock_guard lock(mutex_);
                    errors_.emplace(i, e.what());
                    continue;
                }
                // The few purposes met are held once; each file keeps its place among them.
                if (auto purpose = purpose_of(files_[i])) {
                    std::lock_guard lock(mutex_);
                    auto held = std::find(purpose_values_.begin(), purpose_values_.end(), *purpose);
                    if (held == purpose_values_.end()) held = purpose_values_.insert(held, std::move(*purpose));
                    purposes_[i] = uint32_t(held - purpose_values_.begin());
                }
            }
            {
                std::lock_guard lock(mutex_);
                done_[chunk].store(true, std::memory_order_release);
            }
            ready_.notify_all();
        }
    }

    std::vector<Catalogued> files_;
    const std::vector<std::string>& purpose_rules_;
    std::vector<FileStat> stats_;
    std::vector<uint32_t> purposes_;                                   // into purpose_values_
    std::vector<std::pair<std::string, std::string>> purpose_values_;  // guarded by mutex_
    std::vector<std::atomic<bool>> done_;
    std::map<size_t, std::string> errors_;
    std::vector<std::thread> threads_;
    FileStats own_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::atomic<size_t> claimed_{0};
    std::atomic<bool> stopping_{false};
    size_t taken_ = 0;
};

// The page cache a stamp run asks for: room for each frame's stamp (about
// forty bytes of a page, with the cache's own keeping). A run whose pages
// would not all fit in the most it may take keeps the usual cache: spilling
// part of them saved nothing.
constexpr int64_t STAMP_CACHE_BYTES_PER_FRAME = 64;
constexpr int64_t STAMP_CACHE_MOST_KIB = 512 * 1024;

// Stamps catalogued frames that need nothing but the scan's stamp, as the
// read loop finds them: frames numbered one after the other (as a scan
// numbers the files of a folder) by one statement per run of numbers, so
// that the catalogue writes the stamps in order instead of looking each up.
class StampRuns {
public:
    StampRuns(db::Session& db, const std::string& scanned_at) : db_(db), scanned_at_(scanned_at) {}

    void add(int64_t id)
    {
        ++count_;
        if (open_ && id == last_ + 1 && id - first_ < LONGEST_RUN) {
            last_ = id;
            return;
        }
        flush();
        open_ = true;
        first_ = last_ = id;
    }
    void flush()
    {
        if (!open_) return;
        open_ = false;
        // Into the stamps' own narrow table, not the frame rows: each row
        // holds its stored header, and a stamp written there rewrote its
        // pages. Every number of a run is a catalogued frame's.
        db::Statement& st =
            db_.prepare("WITH RECURSIVE run(id) AS (VALUES (?2) UNION ALL SELECT id + 1 FROM run WHERE id < ?3) "
                        "INSERT INTO frame_scan_stamp (frame_id, scanned_at) SELECT id, ?1 FROM run WHERE true "
                        "ON CONFLICT (frame_id) DO UPDATE SET scanned_at = excluded.scanned_at");
        st.bind_all(scanned_at_, first_, last_);
        st.run();
        st.reset();
    }
    int64_t count() const { return count_; }

private:
    // A run is written once this long, so that the catalogue is written
    // while the file system is still being asked, not all at the end.
    static constexpr int64_t LONGEST_RUN = 2048;

    db::Session& db_;
    const std::string& scanned_at_;
    bool open_ = false;
    int64_t first_ = 0, last_ = 0, count_ = 0;
};

}  // namespace keldary::scanner::detail
