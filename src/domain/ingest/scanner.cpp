// The folder scan: the root and its rules, the walk beside what is
// catalogued, the read of new and changed files' headers on several threads
// in walk order, and the writes, each a step of scan_folder.
#include "domain/ingest/scanner.h"

#include "base/huge_pages.h"
#include "base/logs.h"
#include "base/processors.h"
#include "base/threads.h"
#include "base/timeutil.h"
#include "db/name_search.h"
#include "db/page_cache_hold.h"
#include "domain/ingest/catalogued_frames.h"
#include "domain/ingest/checksums.h"
#include "domain/ingest/file_paths.h"
#include "domain/ingest/fits_reader.h"
#include "domain/ingest/frame_persister.h"
#include "domain/ingest/known_frame_refresh.h"
#include "domain/ingest/observing.h"
#include "domain/ingest/packed_frame.h"
#include "domain/ingest/purpose.h"
#include "domain/ingest/scan_file_batch.h"
#include "domain/ingest/scan_root_records.h"
#include "domain/ingest/scan_walk.h"
#include "domain/ingest/scanner_internal.h"
#include "domain/ingest/volumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace keldary::scanner {

namespace detail {

const log::Logger& logger()
{
    static const log::Logger& instance = log::get("keldary.domain.scanner");
    return instance;
}

}  // namespace detail

namespace {

using namespace detail;

constexpr int64_t LOG_EVERY = 250;

std::string error_text(const std::exception& e) { return e.what(); }


std::atomic<int> g_header_readers{0};

constexpr int MOST_HEADER_READERS = 8;
// Fewer files than this are read on the scan's own thread: starting readers
// would cost more than they save.
constexpr int64_t FILES_WORTH_READERS = 64;
// How far the readers may run ahead of the file the read loop has reached.
constexpr size_t READ_WINDOW = 1024;
// The read loop, once it has to wait, sleeps until this many outcomes are
// there: woken for each one, it slept and woke once a file, and the wake-ups
// cost a first scan more than the loop's own work.
constexpr uint64_t TAKEN_TOGETHER = 16;

int header_readers_for(int64_t files)
{
    const int chosen = g_header_readers.load(std::memory_order_relaxed);
    if (chosen > 0) return std::min(chosen, MOST_HEADER_READERS);
    if (files < FILES_WORTH_READERS) return 1;
    // One processor is left to the loop that hands the files on, except on
    // two: the loop mostly waits for the outcomes, and one reader beside it
    // would read every header on one processor after the other.
    const int processors = usable_processors();
    return std::clamp(processors <= 2 ? processors : processors - 1, 1, MOST_HEADER_READERS);
}

// One FITS file the read loop hands on to be read, and what came of it.
struct FrameRead {
    size_t index = 0;  // in the walk's FITS files
    WalkedFile* file = nullptr;
    std::optional<FileStat> stat;  // taken already: a catalogued file was compared by it
    std::optional<int64_t> known_id;
    int64_t scan_root_id = 0;
    bool has_purpose_source = false;
    // The outcome: the frame read (packed by its reader, made where it is
    // taken), or why the file is unreadable, or a failure that ends the scan.
    bool packed = false;
    const HeaderPool* packed_pool = nullptr;
    std::optional<PackedFrame> frame;
    // The frame's stored header text: written to the catalogue where the
    // frame is taken, while later files are still read; the frame waits
    // for its row without it.
    std::string header;
    std::optional<std::string> error;
    std::exception_ptr failure;

    bool decided() const { return packed || error || failure; }
};

// What reading a frame needs beside the file.
struct FrameReading {
    bool compute_hashes = false;
    const std::vector<std::string>& purpose_rules;
    HeaderPool& header_pool;
};

// Reads one file's header (and checksum) into its packed frame. Thread-safe:
// each reader brings its own stat cache. Never throws: a file that cannot be
// read is unreadable, anything else is a failure the read loop raises.
// ahead: the file as a batch opened and began it (its open noted there), or
// null when it is opened here.
void read_frame(FrameRead& job, FileStats& stats, std::string& packed, const FrameReading& reading,
                const OpenedAhead* ahead)
{
    try {
        WalkedFile& file = *job.file;
        ScannedFrame record;
        FileStat st;
        try {
            if (!ahead) processing_output::note_open(file.path);
            FileStat opened;
            const bool was_open = ahead && ahead->fd >= 0;
            if (const int fd = was_open ? ahead->fd : stats.open(file.path, opened); fd >= 0) {
                // A new file's size and time come from the file its header is
                // read from; a changed one keeps those it was compared by. Either
                // is opened relative to its folder, not looked up by its whole path.
                // A file a batch opened is closed with its batch.
                struct Closing {
                    int fd;
                    ~Closing()
                    {
                        if (fd >= 0) ::close(fd);
                    }
                } const closing{was_open ? -1 : fd};
                if (was_open) opened = ahead->stat;
                st = job.stat ? *job.stat : opened;
                record.meta = was_open
                    ? fits_reader::read_frame_fields_for_storing(fd, file.path, uint64_t(opened.size), job.header,
                                                                 ahead->first, ahead->first_read)
                    : fits_reader::read_frame_fields_for_storing(fd, file.path, uint64_t(opened.size), job.header);
            } else if (job.stat) {
                // What cannot be opened as a regular file is left to the FITS
                // library, whose error is the one to show.
                st = *job.stat;
                record.meta = fits_reader::read_frame_metadata_for_storing(file.path);
            } else {
                try {
                    st = stats.stat(file.path);
                } catch (const std::exception& e) {
                    // Vanished after the walk: one missing file must not cost the whole scan.
                    job.error = error_text(e);
                    return;
                }
                record.meta = fits_reader::read_frame_metadata_for_storing(file.path);
            }
        } catch (const std::exception& e) {
            job.error = error_text(e);
            return;
        }
        record.size = st.size;
        record.mtime = std::to_string(st.mtime_ns);
        record.scan_root_id = job.scan_root_id;
        record.known_id = job.known_id;
        if (!job.has_purpose_source) {
            if (auto p = capture_purpose::automatic_classification(file.relative_path, record.meta.frame_type,
                                                                   reading.purpose_rules))
                record.purpose = p;
        }
        if (reading.compute_hashes) {
            try {
                processing_output::note_open(file.path);
                record.file_hash = checksums::file_hash(file.path);
            } catch (const std::exception& e) {
                // Shorter than its size said, or gone since the header was read.
                job.error = error_text(e);
                return;
            }
        }
        if (!record.meta.raw_header.is_null()) job.header = stored_header_text(record.meta.raw_header);
        record.meta.raw_header = Json();
        // The walk's copy is not read again.
        record.relative_path = std::move(file.relative_path);
        job.packed_pool = PackedFrame::pack(std::move(record), &reading.header_pool, packed);
        job.packed = true;
    } catch (...) {
        job.failure = std::current_exception();
    }
}

// Reads frames on several threads while the read loop goes on through the
// walk: headers are read (opened, parsed, packed) side by side, and each
// outcome comes back in the order its file was handed on, so the scan
// catalogues, numbers and reports them exactly as one thread would. With one
// reader every file is read on the caller's thread: a batch at a time where
// files are opened together, else each as it is handed on.
class FrameReaders {
public:
    using Read = std::function<void(FrameRead&, FileStats&, std::string&, const OpenedAhead*)>;

    // The frames taken are made with their bytes in the store: read on the
    // caller's thread, copied there as they are taken; read on reader
    // threads, copied by each reader into a store of its own among
    // reader_stores (which must outlive the frames, as the store does).
    FrameReaders(int readers, Read read, PackedBytes& store, std::vector<PackedBytes>& reader_stores)
        : read_(std::move(read)), store_(store)
    {
        if (readers <= 1) {
            // On the caller's thread the files are read when the first of
            // them is taken, a batch together, where the kernel gives a ring
            // to open them with; each as it is handed on where it gives none.
            own_batch_ = std::make_unique<FileBatch>(own_stats_);
            slots_.resize(own_batch_->together() ? FileBatch::MOST : 1);
            return;
        }
        slots_.resize(READ_WINDOW);
        const size_t first = reader_stores.size();
        reader_stores.resize(first + size_t(readers));
        for (int i = 1; i <= readers; ++i) {
            PackedBytes* own = &reader_stores[first + size_t(i - 1)];
            threads_.push_back(spawn_thread("scan-reader-" + std::to_string(i), [this, own] { run(*own); }));
        }
    }
    ~FrameReaders()
    {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        work_.notify_all();
        for (auto& t : threads_) t.join();
    }
    FrameReaders(const FrameReaders&) = delete;
    FrameReaders& operator=(const FrameReaders&) = delete;

    // Whether a file can be handed on before the oldest outcome is taken.
    bool full() const { return handed_ - taken_ == slots_.size(); }
    bool waiting() const { return handed_ != taken_; }

    // Hands a file on; one already decided (unreadable before it was read)
    // keeps its place in the order.
    void hand_on(FrameRead&& job)
    {
        if (threads_.empty()) {
            Slot& slot = slots_[handed_ % slots_.size()];
            slot.job = std::move(job);
            slot.done = slot.job.decided();
            ++handed_;
            if (slots_.size() == 1 && !slot.done) {
                read_(slot.job, own_stats_, slot.packed, nullptr);
                slot.done = true;
            }
            return;
        }
        {
            std::lock_guard lock(mutex_);
            Slot& slot = slots_[handed_ % slots_.size()];
            slot.job = std::move(job);
            slot.done = slot.job.decided();
            slot.order = handed_++;
        }
        work_.notify_one();
    }

    // The oldest outcome, once it is there.
    FrameRead take()
    {
        Slot& slot = slots_[taken_ % slots_.size()];
        if (threads_.empty() && !slot.done) read_handed_together();
        if (!threads_.empty()) {
            std::unique_lock lock(mutex_);
            if (!slot.done) {
                taker_waiting_ = true;
                ready_.wait(lock, [&] { return next_ones_done(); });
                taker_waiting_ = false;
            }
        }
        // No reader touches a place that is done until it is handed on again.
        FrameRead job = std::move(slot.job);
        // The frame is made here around the bytes its reader packed into the
        // place's own buffer and copied on into its store: the frames that
        // wait for the commit lie together in the readers' stores, and each
        // reader keeps reusing its buffers. (A frame a reader made and this
        // thread let go would land in this thread's free lists, be handed out
        // again for the next frame, and leave the reader's memory strewn with
        // frames, a third more memory at a million files.) The copy is the
        // reader's: this thread, which writes the catalogue, is the one the
        // scan waits for.
        if (job.packed)
            job.frame.emplace(threads_.empty() ? PackedFrame(std::string_view(slot.packed), job.packed_pool, store_)
                                               : PackedFrame::held_in_store(slot.stored, job.packed_pool));
        if (threads_.empty()) {
            ++taken_;
            return job;
        }
        std::lock_guard lock(mutex_);
        slot.done = false;
        ++taken_;
        return job;
    }

private:
    struct Slot {
        FrameRead job;
        std::string packed;       // the frame's bytes, as its reader packed them
        std::string_view stored;  // and as its reader copied them into its store
        uint64_t order = 0;       // the job's place in the order handed on
        bool done = false;
    };

    // On the caller's thread: reads the files handed on and not read yet.
    void read_handed_together()
    {
        own_slots_.clear();
        own_paths_.clear();
        for (uint64_t at = taken_; at < handed_; ++at) {
            Slot& slot = slots_[at % slots_.size()];
            if (slot.done) continue;
            own_slots_.push_back(&slot);
            own_paths_.push_back(&slot.job.file->path);
        }
        const bool together = own_batch_->together();
        if (together) own_batch_->open(own_paths_);
        for (size_t i = 0; i < own_slots_.size(); ++i) {
            Slot& slot = *own_slots_[i];
            read_(slot.job, own_stats_, slot.packed, together ? &own_batch_->file(i) : nullptr);
            slot.done = true;
        }
        own_batch_->close();
    }

    void run(PackedBytes& own)
    {
        FileStats stats;
        // The files a reader takes on together are opened and begun together.
        FileBatch batch(stats);
        std::vector<Slot*> mine;
        std::vector<const std::string*> paths;
        std::unique_lock lock(mutex_);
        for (;;) {
            work_.wait(lock, [&] { return stopping_ || claimed_ < handed_; });
            if (stopping_) return;
            const bool together = batch.together();
            const size_t most = together ? FileBatch::MOST : 1;
            mine.clear();
            while (claimed_ < handed_ && mine.size() < most) {
                const uint64_t at = claimed_++;
                Slot& slot = slots_[at % slots_.size()];
                // Decided when handed on (and perhaps taken and the place
                // reused since): nothing to read.
                if (slot.done || slot.order != at) continue;
                mine.push_back(&slot);
            }
            if (mine.empty()) continue;
            lock.unlock();
            if (together) {
                paths.clear();
                for (const Slot* slot : mine) paths.push_back(&slot->job.file->path);
                batch.open(paths);
            }
            bool stop = false;
            for (size_t i = 0; i < mine.size() && !stop; ++i) {
                Slot& slot = *mine[i];
                read_(slot.job, stats, slot.packed, together ? &batch.file(i) : nullptr);
                if (slot.job.packed) slot.stored = own.add(slot.packed);
                lock.lock();
                slot.done = true;
                if (taker_waiting_ && next_ones_done()) ready_.notify_one();
                // A stopped scan waits for no more of the batch: its files
                // are closed unread.
                stop = stopping_;
                lock.unlock();
            }
            batch.close();
            lock.lock();
        }
    }

    // Whether the oldest outcomes the read loop waits for are there: the next
    // few handed on, or all that are when fewer are. Under the mutex.
    bool next_ones_done() const
    {
        const uint64_t end = std::min(taken_ + TAKEN_TOGETHER, handed_);
        for (uint64_t at = taken_; at < end; ++at)
            if (!slots_[at % slots_.size()].done) return false;
        return true;
    }

    Read read_;
    PackedBytes& store_;
    std::vector<Slot> slots_;
    std::vector<std::thread> threads_;
    FileStats own_stats_;
    // The caller's thread's batch, where it reads every file.
    std::unique_ptr<FileBatch> own_batch_;
    std::vector<Slot*> own_slots_;
    std::vector<const std::string*> own_paths_;
    std::mutex mutex_;
    std::condition_variable work_, ready_;
    uint64_t handed_ = 0, claimed_ = 0, taken_ = 0;
    bool stopping_ = false;
    bool taker_waiting_ = false;
};

// ---- The steps of a scan

// 1., 2. The root, its volume and location; a root under an ignore rule is
// refused before anything is walked.
struct ScanPlace {
    volumes::VolumeInfo info;
    fs::path root;
    db::StorageLocation location;
    std::string root_relative;
    std::vector<db::IgnoredPath> ignore_rules;
};

ScanPlace place_of(db::Session& db, const fs::path& root_in)
{
    // 1. The root and its volume.
    ScanPlace place;
    place.info = volumes::volume_info(root_in.string());
    std::error_code ec;
    place.root = fs::canonical(fs::absolute(root_in, ec), ec);
    if (ec) throw OSError(ec.message() + ": '" + root_in.string() + "'");
    place.location = volumes::get_or_create_storage_location(db, place.info);

    // 2. A root under an ignore rule is refused before anything is walked.
    place.root_relative = volumes::relative_path(place.root.string(), place.info.last_known_mount);
    place.ignore_rules = ignored_paths::rules_for_location(db, place.location.id);
    if (auto rule = ignored_paths::closest(place.ignore_rules, place.root_relative))
        throw IgnoredScanPathError(place.root_relative, *rule);
    return place;
}

// What the walk found beside what is catalogued below the root.
struct Listing {
    std::vector<WalkedFile> walked;
    KnownFrames known;
    bool folds_case = false;
};

// 6. The walk, whole, before anything is read. It lists the tree while
// this thread reads what is catalogued: one waits on the file system, the
// other on the catalogue.
Listing walk_beside_catalogue(db::Session& db, const ScanPlace& place, const StopTest& walk_should_stop,
                              ScanResult& result)
{
    std::vector<std::string> ignored;
    for (const auto& r : place.ignore_rules) ignored.push_back(r.relative_path);
    logger().info("walking " + place.root.string());
    Listing listing;
    std::vector<SkippedEntry> skipped;
    std::exception_ptr walk_failure;
    std::thread walker = spawn_thread("scan-walk", [&] {
        try {
            listing.walked = iter_files(place.root, place.root_relative, ignored, &skipped, walk_should_stop);
        } catch (...) {
            walk_failure = std::current_exception();
        }
    });
    try {
        listing.known = known_frames(db, place.location.id, place.root_relative);
    } catch (...) {
        walker.join();
        throw;
    }
    walker.join();
    if (walk_failure) std::rethrow_exception(walk_failure);
    for (const SkippedEntry& entry : skipped) logger().info("skipped " + entry.path + ": " + skip_reason_text(entry));
    result.skipped = std::move(skipped);
    listing.folds_case = volume_folds_case(listing.walked);
    return listing;
}

// 7. Frames to read and processing output to hand on.
void sort_walked(std::vector<WalkedFile>& walked, std::vector<WalkedFile*>& fits,
                 std::vector<ProcessingEntry>& processing)
{
    for (auto& f : walked) {
        if (f.is_fits) {
            fits.push_back(&f);
        } else if (auto c = processing_output::classify_file(f.path)) {
            processing.push_back({f.path, f.relative_path, std::move(*c)});
        }
    }
}

// Every walked file is a file of its own, also two whose names differ
// only in letter case (a volume that keeps case apart holds both): each
// takes the row of its exact path first, and only a file without one
// takes a row that folds alike and that no other file names.
std::vector<KnownFrame*> match_catalogued(const std::vector<WalkedFile*>& fits, KnownFrames& known, bool folds_case,
                                          const std::string& mount_text)
{
    std::vector<KnownFrame*> found(fits.size(), nullptr);
    for (size_t i = 0; i < fits.size(); ++i)
        if ((found[i] = known.exact(fits[i]->relative_path))) found[i]->claimed = true;
    const std::optional<std::string> mount(mount_text);
    auto gone = [&](std::string_view stored) {
        struct stat own_info {};
        const fs::path own = file_ops::absolute_source(std::string(stored), mount);
        return ::lstat(own.c_str(), &own_info) != 0 && (errno == ENOENT || errno == ENOTDIR);
    };
    for (size_t i = 0; i < fits.size(); ++i)
        if (!found[i] && (found[i] = known.folded(fits[i]->relative_path, folds_case, gone))) found[i]->claimed = true;
    return found;
}

// What the read loop works through and what it may ask.
struct ReadLoop {
    const std::vector<WalkedFile*>& fits;
    const std::vector<KnownFrame*>& found;
    const KnownFrames& known;
    int64_t scan_root_id = 0;
    int64_t read_total = 0;  // the files the progress counts: FITS files and processing output
    bool compute_hashes = false;
    const std::vector<std::string>& purpose_rules;
    const ProgressCallback& on_progress;
    const StopTest& should_stop;
};

// The stored headers of the frames read, written to the catalogue as the
// frames are taken, in the scan's transaction: a new frame's under the id its
// row will be given (new frames are numbered in the order read, after every
// frame the catalogue holds), a changed one's over the header it had.
class HeaderWrites {
public:
    explicit HeaderWrites(db::Session& db)
        : db_(db), first_new_id_(db.scalar_int("SELECT max(id) FROM frame").value_or(0) + 1)
    {}

    // Takes the header's text over.
    void write(const std::optional<int64_t>& known_id, std::string&& header)
    {
        if (known_id) {
            auto& st = db_.prepare("INSERT INTO frame_header (frame_id, raw_header) VALUES (?, ?) "
                                   "ON CONFLICT (frame_id) DO UPDATE SET raw_header = excluded.raw_header");
            st.bind(1, *known_id);
            st.bind(2, std::string_view(header));
            st.run();
            return;
        }
        // A new frame's header is a row of its own: they go in many to a
        // statement, each statement's own cost shared by the batch.
        waiting_[waiting_count_++] = std::move(header);
        if (waiting_count_ == kBatch) flush();
    }
    // Writes the new frames' headers still waiting; the read loop's end.
    void flush()
    {
        if (waiting_count_ == kBatch) {
            static const std::string sql = [] {
                std::string text = "INSERT INTO frame_header (frame_id, raw_header) VALUES (?, ?)";
                for (size_t i = 1; i < kBatch; ++i) text += ", (?, ?)";
                return text;
            }();
            auto& st = db_.prepare(sql);
            // The texts are bound where they lie, not copied; the bindings
            // are let go before the texts are written over.
            const std::unique_ptr<db::Statement, void (*)(db::Statement*)> letting_go(
                &st, [](db::Statement* bound) { bound->reset(); });
            for (size_t i = 0; i < kBatch; ++i) {
                st.bind(int(2 * i + 1), first_new_id_ + new_frames_ + int64_t(i));
                const std::string& text = waiting_[i];
                // A text SQLite refuses is refused again by the copying
                // binding, which tells why.
                if (sqlite3_bind_text(st.handle(), int(2 * i + 2), text.data(), int(text.size()), SQLITE_STATIC) !=
                    SQLITE_OK)
                    st.bind(int(2 * i + 2), std::string_view(text));
            }
            st.run();
        } else {
            auto& st = db_.prepare("INSERT INTO frame_header (frame_id, raw_header) VALUES (?, ?)");
            for (size_t i = 0; i < waiting_count_; ++i) {
                st.bind(1, first_new_id_ + new_frames_ + int64_t(i));
                st.bind(2, std::string_view(waiting_[i]));
                st.run();
                st.reset();
            }
        }
        new_frames_ += int64_t(waiting_count_);
        waiting_count_ = 0;
    }
    // The id the first new frame's row must be given.
    int64_t first_new_id() const { return first_new_id_; }

private:
    static constexpr size_t kBatch = 32;
    db::Session& db_;
    const int64_t first_new_id_;
    int64_t new_frames_ = 0;
    std::array<std::string, kBatch> waiting_;
    size_t waiting_count_ = 0;
};

// What the read loop gathered.
struct ReadOutcome {
    explicit ReadOutcome(db::Session& db) : headers(db), names(db) {}
    HeaderWrites headers;
    // The file-name index, given each new frame's name as it is read.
    db::NameSearchHold names;
    // Every frame read waits here, packed, until the commit.
    HeaderPool header_pool;
    PackedBytes packed_bytes;
    std::vector<PackedBytes> reader_bytes;  // each header reader's own
    std::vector<PackedFrame> records;
    // Only frames that need more than the stamp: a rescan of a million
    // unchanged files keeps none.
    std::vector<std::pair<int64_t, Refresh>> refreshes;
    std::vector<Unreadable> unreadable;
    int64_t new_frames = 0;
};

// 8. The read loop: catalogued files compared by their sizes and times (and
// stamped, when that is all they need), new and changed ones read.
void read_files(const ReadLoop& loop, StatsAhead& stats_ahead, StampRuns& stamps, ReadOutcome& out, FrameWriter& writer,
                std::string& last_path, ScanResult& result)
{
    const auto& fits = loop.fits;
    const int64_t fits_count = int64_t(fits.size());
    auto& records = out.records;
    auto& refreshes = out.refreshes;
    auto& unreadable = out.unreadable;
    reserve_in_huge_pages(records, size_t(fits_count));
    const FrameReading reading{loop.compute_hashes, loop.purpose_rules, out.header_pool};
    FrameReaders readers(
        header_readers_for(fits_count),
        [&](FrameRead& job, FileStats& stats, std::string& packed, const OpenedAhead* ahead) {
            read_frame(job, stats, packed, reading, ahead);
        },
        out.packed_bytes, out.reader_bytes);
    // Outcomes are taken in walk order: unreadable files and frames are
    // listed as one thread would list them.
    auto take_outcome = [&] {
        FrameRead done = readers.take();
        WalkedFile& file = *done.file;
        if (done.failure) std::rethrow_exception(done.failure);
        if (done.error) {
            unreadable.push_back({file.path, file.relative_path, std::move(*done.error)});
            return;
        }
        if (!done.known_id) ++out.new_frames;
        out.headers.write(done.known_id, std::move(done.header));
        records.push_back(std::move(*done.frame));
        const size_t slash = file.path.rfind('/');
        writer.read(!done.known_id, std::string_view(file.path).substr(slash == std::string::npos ? 0 : slash + 1));
        std::string().swap(file.path);
    };
    auto unreadable_now = [&](size_t index, std::string error) {
        FrameRead job;
        job.index = index;
        job.file = fits[index];
        job.error = std::move(error);
        readers.hand_on(std::move(job));
    };
    for (int64_t n = 1; n <= fits_count; ++n) {
        if (readers.full()) take_outcome();
        WalkedFile& file = *fits[size_t(n - 1)];
        if (loop.should_stop && loop.should_stop()) {
            logger().info("stopping the read at file " + std::to_string(n) + " of " + std::to_string(fits_count));
            throw ScanStopped(n - 1, fits_count);
        }
        ++result.files_seen;
        last_path.assign(file.path);
        if (loop.on_progress) loop.on_progress(n, loop.read_total, last_path);
        if (logger().enabled(log::Level::Debug))
            logger().debug("reading " + last_path + " (" + std::to_string(n) + " of " + std::to_string(fits_count) +
                           ")");
        if (n % LOG_EVERY == 0 || n == fits_count)
            logger().info("at file " + std::to_string(n) + " of " + std::to_string(fits_count) + ": " + last_path);

        KnownFrame* k = loop.found[size_t(n - 1)];
        // A catalogued file is compared by its size and time here; a new
        // one is asked for them where it is read.
        std::optional<FileStat> st;
        std::optional<std::pair<std::string, std::string>> purpose;
        if (k) {
            try {
                auto asked = stats_ahead.next();
                st = asked.stat;
                purpose = std::move(asked.purpose);
            } catch (const std::exception& e) {
                // Vanished after the walk: one missing file must not cost the whole scan.
                unreadable_now(size_t(n - 1), error_text(e));
                continue;
            }
        }
        bool has_purpose_source = false;
        Refresh* refresh = nullptr;
        if (k) {
            has_purpose_source = k->has_purpose_source;
            refreshes.emplace_back(k->id, Refresh{});
            refresh = &refreshes.back().second;
            if (purpose) {
                refresh->purpose = std::move(purpose);
                has_purpose_source = true;
            }
            const bool unchanged =
                k->has_size && k->file_size_bytes == st->size && k->has_mtime && k->file_mtime == st->mtime_ns;
            if (unchanged) {
                if (loop.known.path(*k) != file.relative_path) refresh->relative_path = file.relative_path;
                if (!k->has_scan_root) refresh->scan_root_id = loop.scan_root_id;
                ++result.frames_unchanged;
            }
            // A frame that needs nothing but the stamp (most of a rescan)
            // gets it now, while the files after it are still being asked.
            if (!refresh->relative_path && !refresh->scan_root_id && !refresh->purpose) {
                refreshes.pop_back();
                stamps.add(k->id);
            }
            if (unchanged) continue;
        }

        FrameRead job;
        job.index = size_t(n - 1);
        job.file = &file;
        job.stat = st;
        job.scan_root_id = (k && k->has_scan_root) ? k->scan_root_id : loop.scan_root_id;
        if (k) job.known_id = k->id;
        job.has_purpose_source = has_purpose_source;
        readers.hand_on(std::move(job));
    }
    while (readers.waiting()) take_outcome();
    out.headers.flush();
}

}  // namespace

void set_header_readers(int readers) { g_header_readers.store(readers); }

ScanResult scan_folder(db::Session& db, const fs::path& root_in, bool compute_hashes, bool skip_xisf,
                       const ProgressCallback& on_progress, const StopTest& should_stop,
                       const StopTest& walk_should_stop)
{
    ScanResult result;
    // 1., 2.
    const ScanPlace place = place_of(db, root_in);
    const fs::path& root = place.root;
    const db::StorageLocation& location = place.location;

    // 3., 4.
    const db::ScanRoot scan_root = get_or_create_scan_root(db, location.id, place.root_relative);
    result.scan_root_id = scan_root.id;
    const std::string scanned_at = now_iso();

    // 5. Rules and what is already catalogued.
    std::vector<std::string> purpose_rules;
    for (const auto& r : capture_purpose::rules_for_location(db, location.id)) purpose_rules.push_back(r.relative_path);
    // 6.
    Listing listing = walk_beside_catalogue(db, place, walk_should_stop, result);
    const bool folds_case = listing.folds_case;

    // 7.
    std::vector<WalkedFile*> fits;
    std::vector<ProcessingEntry> processing;
    sort_walked(listing.walked, fits, processing);
    const int64_t fits_count = int64_t(fits.size());
    logger().info("scan of " + root.string() + ": " + std::to_string(fits_count) + " files to read, " +
                  std::to_string(processing.size()) + " processing files");
    const int64_t read_total = fits_count + int64_t(processing.size());

    std::vector<KnownFrame*> found = match_catalogued(fits, listing.known, folds_case, place.info.last_known_mount);
    // Their sizes and times are asked ahead of the read loop.
    std::vector<StatsAhead::Catalogued> catalogued;
    for (size_t i = 0; i < fits.size(); ++i)
        if (found[i])
            catalogued.push_back(
                {fits[i], found[i]->has_purpose_source ? nullptr : &listing.known.frame_type(*found[i])});
    // Every catalogued frame's stamp changes a page of the stamps' table. A
    // cache too small to hold them until the commit writes them to the log
    // one at a time as it fills, and once a page written so is changed again
    // the commit reads the whole log back to sum it anew: a larger cache for
    // the run writes each page once, at the commit.
    std::optional<db::PageCacheHold> stamp_cache;
    const int64_t stamp_cache_kib = int64_t(catalogued.size()) * STAMP_CACHE_BYTES_PER_FRAME / 1024;
    if (stamp_cache_kib > db::PageCacheHold::size_kib(db) && stamp_cache_kib <= STAMP_CACHE_MOST_KIB)
        stamp_cache.emplace(db, stamp_cache_kib);
    StatsAhead stats_ahead(std::move(catalogued), purpose_rules, header_readers_for(fits_count));
    StampRuns stamps(db, scanned_at);

    // 8.
    ReadOutcome read(db);
    const int64_t new_files = std::count(found.begin(), found.end(), nullptr);
    FrameWriter writer(db, location.id, scanned_at, compute_hashes, read.records, new_files, read.names, result);
    std::string last_path;
    read_files(
        {fits, found, listing.known, scan_root.id, read_total, compute_hashes, purpose_rules, on_progress, should_stop},
        stats_ahead, stamps, read, writer, last_path, result);
    // Only the frames read wait for the commit.
    stats_ahead.finish();
    std::vector<KnownFrame*>().swap(found);
    std::vector<WalkedFile*>().swap(fits);
    std::vector<WalkedFile>().swap(listing.walked);
    stamps.flush();
    listing.known = KnownFrames();

    // 9.
    result.unreadable.reserve(read.unreadable.size());
    for (const auto& u : read.unreadable) result.unreadable.emplace_back(u.path.string(), u.error);
    record_unreadable(db, location.id, scan_root.id, scanned_at, read.unreadable);
    logger().info("refreshing " + std::to_string(stamps.count() + int64_t(read.refreshes.size())) +
                  " catalogued frames");
    refresh_known_frames(db, scanned_at, read.refreshes);

    // 10.
    logger().info("all files read; grouping " + std::to_string(read.records.size()) + " new or changed frames");
    // 11., 12. (with 10.: dark flats told)
    logger().info("writing " + std::to_string(read.records.size()) + " frames");
    writer.finish(read.records, read.packed_bytes, {read.new_frames, read.headers.first_new_id()});
    logger().info("registering filters");
    result.filters_discovered = register_filters(db);

    // 13. From here on every frame of this scan is durable.
    db.commit_and_continue();
    stamp_cache.reset();

    // 14. Processing output, stoppable without losing frames.
    logger().info("frames committed; recording " + std::to_string(processing.size()) + " processing files");
    {
        processing_output::FileCallback on_file = [&](int64_t i, int64_t n, const std::string& path) {
            last_path = path;
            if (on_progress) on_progress(fits_count + i, fits_count + n, path);
        };
        result.artifacts = processing_output::record(db, location, processing, scan_root.id, scanned_at, on_file,
                                                     should_stop, skip_xisf, folds_case);
        result.stopped = result.artifacts.stopped;
    }

    // 15.
    if (on_progress && !result.stopped) {
        const int64_t level = fits_count + result.artifacts.described;
        on_progress(level, level, last_path.empty() ? root.string() : last_path);
    }

    // 16., 17.
    finish_scan_root(db, scan_root.id, result);
    logger().info("scan of " + root.string() + " " + (result.stopped ? "stopped early" : "done") + ": " +
                  std::to_string(result.frames_added) + " added, " + std::to_string(result.frames_updated) +
                  " updated, " + std::to_string(result.frames_unchanged) + " unchanged, " +
                  std::to_string(result.unreadable.size()) + " unreadable; committing");
    return result;
}

}  // namespace keldary::scanner
