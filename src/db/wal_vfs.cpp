#include "db/wal_vfs.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <stdexcept>

namespace keldary::db::wal_vfs {

namespace {

std::atomic<int64_t> g_asked{0};
std::atomic<int64_t> g_made{0};
std::atomic<int64_t> g_reads_asked{0};
std::atomic<int64_t> g_reads_made{0};
std::atomic<int64_t> g_pages_asked{0};
std::atomic<int64_t> g_pages_made{0};

sqlite3_vfs g_vfs{};

// The layer beneath: the default at the time of each call (a test's slow or
// stalling disk registers itself as the default, and catalogue connections
// must write through it too).
sqlite3_vfs* base()
{
    sqlite3_vfs* found = sqlite3_vfs_find(nullptr);
    return found && found != &g_vfs ? found : sqlite3_vfs_find("unix");
}

// A log frame's header is 24 bytes; its second word is the database's size
// after the commit the frame ends, zero for any other frame.
constexpr int kFrameHeaderBytes = 24;

bool ends_commit(const void* header, int amount)
{
    if (amount != kFrameHeaderBytes) return false;
    const auto* p = static_cast<const unsigned char*>(header);
    return (p[4] | p[5] | p[6] | p[7]) != 0;
}

struct File {
    sqlite3_file base;   // pMethods: ours
    sqlite3_file* real;  // the file of the layer beneath (it decides its size)
    bool is_log = false;
    // The log: the database file whose shared memory publishes its frames.
    // The database file: its connection's log, while that is open.
    File* partner = nullptr;
    // What is gathered: bytes [start, start + size) of the log, to be read
    // over what the file holds.
    char* gathered = nullptr;
    int64_t start = 0;
    int64_t size = 0;
    // Where the page of a frame that ends a commit is to be written.
    int64_t commit_page_at = -1;
    // Frames read whole (header and page) one after another from below what
    // is gathered: bytes [window_start, window_start + window_size) of the
    // log as read in one go, with the header rewrites that fell inside since
    // ([dirty_start, dirty_end), to be written back in one go).
    char* window = nullptr;
    int64_t window_start = 0;
    int64_t window_size = 0;
    int64_t dirty_start = 0;
    int64_t dirty_end = 0;
    // The database file during a checkpoint's copy: pages gathered as the
    // log's frames are, only where space was allocated for them ahead (from
    // `fresh_from`, the file's size as the copy began, up to `room`), so that
    // writing them out cannot run out of it. A page written over in place
    // goes down at once: on a file system that copies on write, overwriting
    // needs room of its own, and SQLite takes no error at the copy's end.
    bool copying = false;
    int64_t fresh_from = 0;
    int64_t room = 0;
    // Gathered pages that could not be written at the copy's end, where
    // SQLite takes no error: the size or sync that follows fails with it.
    int copy_failed = SQLITE_OK;
    // The platform file's descriptor of a database file, to allocate space
    // for a copy ahead; -1 when the layer beneath is another.
    int descriptor = -1;
};

File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

// The platform layer takes at most 128 KiB less a byte in one write (it
// masks the length to 17 bits), so more goes down in pieces.
constexpr int kMostPerWrite = 0x1ffff;

int write_through(File* f, const void* data, int64_t amount, int64_t offset)
{
    const char* p = static_cast<const char*>(data);
    std::atomic<int64_t>& made = f->is_log ? g_made : g_pages_made;
    while (amount > 0) {
        const int piece = int(amount < kMostPerWrite ? amount : kMostPerWrite);
        made.fetch_add(1, std::memory_order_relaxed);
        if (const int rc = f->real->pMethods->xWrite(f->real, p, piece, offset); rc != SQLITE_OK) return rc;
        p += piece;
        offset += piece;
        amount -= piece;
    }
    return SQLITE_OK;
}

// Hands what is gathered to the platform layer. On a failure the bytes stay
// gathered, to be written by a later call and reported by it: a caller that
// cannot report it (a barrier, an unlock) or one after which SQLite carries
// on with its transaction (a read) must not lose frames the log index
// already points to.
int flush_tail(File* f)
{
    if (f->size == 0) return SQLITE_OK;
    const int rc = write_through(f, f->gathered, f->size, f->start);
    if (rc == SQLITE_OK) f->size = 0;
    return rc;
}

// Writes the header rewrites that fell inside the window back in one go
// (with the bytes between them as read) and lets the window go. On a
// failure they stay, as gathered bytes do.
int settle_window(File* f)
{
    if (f->dirty_end > f->dirty_start) {
        const int rc = write_through(f, f->window + (f->dirty_start - f->window_start), f->dirty_end - f->dirty_start,
                                     f->dirty_start);
        if (rc != SQLITE_OK) return rc;
    }
    f->window_size = 0;
    f->dirty_start = f->dirty_end = 0;
    return SQLITE_OK;
}

void forget_window(File* f)
{
    f->window_size = 0;
    f->dirty_start = f->dirty_end = 0;
}

// Everything held back, the window's rewrites first: they lie below what is
// gathered, and a commit's last frame (gathered) must not reach the file
// before the frames of its transaction are whole there.
int flush(File* f)
{
    if (const int rc = settle_window(f); rc != SQLITE_OK) return rc;
    return flush_tail(f);
}

// A failed log write makes SQLite give up the whole transaction, so what is
// gathered is forgotten: written later, a commit frame whose commit failed
// would make a crash's recovery take back a transaction that was undone.
int flush_or_forget(File* f)
{
    const int rc = flush(f);
    if (rc != SQLITE_OK) {
        f->size = 0;
        f->commit_page_at = -1;
        forget_window(f);
    }
    return rc;
}

int flush_log_of(File* db) { return db->partner ? flush(db->partner) : SQLITE_OK; }

int gather(File* f, const void* data, int amount, int64_t offset)
{
    const int64_t end = f->start + f->size;
    if (f->size > 0 && offset != end) {
        // Bytes written again where they are still gathered stay in order.
        if (offset >= f->start && offset + amount <= end) {
            std::memcpy(f->gathered + (offset - f->start), data, size_t(amount));
            return SQLITE_OK;
        }
        // Bytes apart from what is gathered (a frame of this transaction
        // written again, its checksums renewed before the commit) go down on
        // their own: no byte is written in another order than it would be
        // read back, and what is gathered keeps gathering.
        if (offset + amount <= f->start || offset > end) return write_through(f, data, amount, offset);
        if (const int rc = flush_or_forget(f); rc != SQLITE_OK) return rc;
    }
    if (f->size + amount > kGatherBytes) {
        if (const int rc = flush_or_forget(f); rc != SQLITE_OK) return rc;
    }
    if (amount > kGatherBytes) return write_through(f, data, amount, offset);
    if (!f->gathered) {
        f->gathered = static_cast<char*>(sqlite3_malloc64(kGatherBytes));
        if (!f->gathered) return write_through(f, data, amount, offset);
    }
    if (f->size == 0) f->start = offset;
    std::memcpy(f->gathered + f->size, data, size_t(amount));
    f->size += amount;
    return SQLITE_OK;
}

int log_write(File* f, const void* data, int amount, sqlite3_int64 offset)
{
    g_asked.fetch_add(1, std::memory_order_relaxed);
    const bool ends_a_commit = offset == f->commit_page_at;
    if (ends_a_commit) f->commit_page_at = -1;
    if (ends_commit(data, amount)) f->commit_page_at = offset + amount;
    int rc = SQLITE_OK;
    const int64_t end = offset + amount;
    if (f->window_size > 0 && offset >= f->window_start && end <= f->window_start + f->window_size) {
        // A frame of this transaction rewritten where it was just read (its
        // checksums renewed at the commit): written back with its neighbours.
        std::memcpy(f->window + (offset - f->window_start), data, size_t(amount));
        if (f->dirty_end == f->dirty_start) {
            f->dirty_start = offset;
            f->dirty_end = end;
        } else {
            f->dirty_start = std::min(f->dirty_start, int64_t(offset));
            f->dirty_end = std::max(f->dirty_end, end);
        }
    } else {
        // Anything else written over the window: its rewrites go first and
        // the bytes are read afresh.
        if (f->window_size > 0 && end > f->window_start && offset < f->window_start + f->window_size)
            rc = settle_window(f);
        if (rc == SQLITE_OK) rc = gather(f, data, amount, offset);
    }
    if (rc == SQLITE_OK && ends_a_commit) rc = flush_or_forget(f);
    if (rc != SQLITE_OK) {
        f->size = 0;
        f->commit_page_at = -1;
        forget_window(f);
    }
    return rc;
}

// The database file's gathered pages written out, before anything else is
// done with the file. A failure drops them: the checkpoint that copied them
// fails, and the next one copies the same frames again.
int flush_pages(File* f)
{
    if (f->is_log || f->size == 0) return SQLITE_OK;
    const int rc = write_through(f, f->gathered, f->size, f->start);
    f->size = 0;
    return rc;
}

int page_write(File* f, const void* data, int amount, int64_t offset)
{
    g_pages_asked.fetch_add(1, std::memory_order_relaxed);
    const int64_t end = offset + amount;
    const bool gathering = f->copying && offset >= f->fresh_from && end <= f->room && amount <= kGatherBytes;
    if (f->size > 0 && (!gathering || offset != f->start + f->size || f->size + amount > kGatherBytes)) {
        if (const int rc = flush_pages(f); rc != SQLITE_OK) return rc;
    }
    if (gathering && !f->gathered) f->gathered = static_cast<char*>(sqlite3_malloc64(kGatherBytes));
    if (!gathering || !f->gathered) return write_through(f, data, amount, offset);
    if (f->size == 0) f->start = offset;
    std::memcpy(f->gathered + f->size, data, size_t(amount));
    f->size += amount;
    return SQLITE_OK;
}

// A checkpoint's copy begins: nothing is gathered until space is allocated
// past the file's end.
void begin_copy(File* f)
{
    sqlite3_int64 size = 0;
    f->copying = f->real->pMethods->xFileSize(f->real, &size) == SQLITE_OK;
    f->fresh_from = f->room = f->copying ? size : 0;
}

// The size the copy makes the file, allocated before any page is written
// (the file's size itself unchanged), so that the pages gathered beyond the
// old end land on space the file holds. Where it cannot be allocated, pages
// past the old end go down one by one, each write able to fail on its own.
int reserve_for_copy(File* f, void* hint)
{
    const int64_t wanted = *static_cast<const sqlite3_int64*>(hint);
    if (f->descriptor >= 0 && wanted > f->room &&
        ::fallocate(f->descriptor, FALLOC_FL_KEEP_SIZE, off_t(f->room), off_t(wanted - f->room)) == 0)
        f->room = wanted;
    return f->real->pMethods->xFileControl(f->real, SQLITE_FCNTL_SIZE_HINT, hint);
}

// The platform layer's file begins with its methods, its layer, its lock
// record and its descriptor. Taken only when it is the platform layer's own
// file and the descriptor is shown to be that of the file opened.
struct PlatformFileHead {
    const sqlite3_io_methods* methods;
    sqlite3_vfs* layer;
    void* locks;
    int descriptor;
};

int descriptor_of(sqlite3_vfs* beneath, sqlite3_file* real, const char* name)
{
    if (!name || beneath != sqlite3_vfs_find("unix") || beneath->szOsFile < int(sizeof(PlatformFileHead))) return -1;
    const auto* head = reinterpret_cast<const PlatformFileHead*>(real);
    struct stat opened {
    }, named{};
    if (head->descriptor < 0 || ::fstat(head->descriptor, &opened) != 0 || ::stat(name, &named) != 0) return -1;
    if (!S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return -1;
    return head->descriptor;
}

// The database file and anything else: the platform layer's calls, with the
// partner log written before any shared-memory call.
int x_close(sqlite3_file* file)
{
    File* f = of(file);
    int rc = SQLITE_OK;
    if (f->is_log) {
        rc = flush(f);
        if (f->partner) f->partner->partner = nullptr;
        sqlite3_free(f->gathered);
        f->gathered = nullptr;
        sqlite3_free(f->window);
        f->window = nullptr;
    } else {
        rc = flush_pages(f);
        sqlite3_free(f->gathered);
        f->gathered = nullptr;
        if (f->partner) f->partner->partner = nullptr;
    }
    f->partner = nullptr;
    const int closed = f->real->pMethods ? f->real->pMethods->xClose(f->real) : SQLITE_OK;
    sqlite3_free(f->real);
    f->real = nullptr;
    return rc != SQLITE_OK ? rc : closed;
}

// Whether a read takes a whole frame: its header and a page (a size SQLite's
// pages come in).
bool whole_frame(int amount)
{
    const int page = amount - kFrameHeaderBytes;
    return page >= 512 && page <= 65536 && (page & (page - 1)) == 0;
}

// Reads whole frames by the window: a commit renewing the checksums of frames
// its transaction wrote over reads each frame (and rewrites its header) one
// after the other, back to the first frame written over. Only from what lies
// on the file below what is gathered; kept until the next call that is no
// read or write of the log (in particular any shared-memory call, after
// which another connection may have written the log).
int read_by_window(File* f, void* out, int amount, int64_t offset, bool& answered)
{
    answered = false;
    const int64_t end = offset + amount;
    if (f->window_size > 0 && offset >= f->window_start && end <= f->window_start + f->window_size) {
        std::memcpy(out, f->window + (offset - f->window_start), size_t(amount));
        answered = true;
        return SQLITE_OK;
    }
    // Without the database file's shared-memory calls in sight, nothing
    // would tell when another connection wrote the log.
    if (!whole_frame(amount) || !f->partner) return SQLITE_OK;
    int64_t reach = kGatherBytes;
    if (f->size > 0) {
        if (end > f->start) return SQLITE_OK;
        reach = std::min(reach, f->start - offset);
    }
    if (const int rc = settle_window(f); rc != SQLITE_OK) return rc;
    sqlite3_int64 file_size = 0;
    if (f->real->pMethods->xFileSize(f->real, &file_size) != SQLITE_OK) return SQLITE_OK;
    reach = std::min<int64_t>(reach, file_size - offset);
    if (reach < 2 * int64_t(amount)) return SQLITE_OK;
    if (!f->window) {
        f->window = static_cast<char*>(sqlite3_malloc64(kGatherBytes));
        if (!f->window) return SQLITE_OK;
    }
    g_reads_made.fetch_add(1, std::memory_order_relaxed);
    if (f->real->pMethods->xRead(f->real, f->window, int(reach), offset) != SQLITE_OK) return SQLITE_OK;
    f->window_start = offset;
    f->window_size = reach;
    std::memcpy(out, f->window, size_t(amount));
    answered = true;
    return SQLITE_OK;
}

int x_read(sqlite3_file* file, void* out, int amount, sqlite3_int64 offset)
{
    File* f = of(file);
    if (!f->is_log) {
        if (const int rc = flush_pages(f); rc != SQLITE_OK) return rc;
    }
    if (f->is_log) {
        g_reads_asked.fetch_add(1, std::memory_order_relaxed);
        bool answered = false;
        if (const int rc = read_by_window(f, out, amount, offset, answered); rc != SQLITE_OK || answered) return rc;
        // A read reaching into the window reads what the window holds.
        if (f->window_size > 0 && offset + amount > f->window_start && offset < f->window_start + f->window_size) {
            if (const int rc = settle_window(f); rc != SQLITE_OK) return rc;
        }
    }
    if (f->is_log && f->size > 0) {
        // A writer reads back frames its page cache let go of: from what is
        // gathered when they lie there, from the file when they lie apart
        // from it (the file holds them as written), else once it is written.
        const int64_t end = offset + amount;
        if (offset >= f->start && end <= f->start + f->size) {
            std::memcpy(out, f->gathered + (offset - f->start), size_t(amount));
            return SQLITE_OK;
        }
        if (end > f->start && offset < f->start + f->size) {
            if (const int rc = flush(f); rc != SQLITE_OK) return rc;
        }
    }
    if (f->is_log) g_reads_made.fetch_add(1, std::memory_order_relaxed);
    return f->real->pMethods->xRead(f->real, out, amount, offset);
}

int x_write(sqlite3_file* file, const void* data, int amount, sqlite3_int64 offset)
{
    File* f = of(file);
    if (f->is_log) return log_write(f, data, amount, offset);
    return page_write(f, data, amount, offset);
}

// A failure the copy's end could not report, once.
int copy_failure(File* f)
{
    const int rc = f->copy_failed;
    f->copy_failed = SQLITE_OK;
    return rc;
}

int x_truncate(sqlite3_file* file, sqlite3_int64 size)
{
    File* f = of(file);
    if (f->is_log) {
        // What lies past the new end would be cut off once written anyway.
        if (f->size > 0 && f->start + f->size > size) f->size = size > f->start ? size - f->start : 0;
        if (const int rc = flush(f); rc != SQLITE_OK) return rc;
    } else {
        if (const int rc = flush_pages(f); rc != SQLITE_OK) return rc;
        if (const int rc = copy_failure(f); rc != SQLITE_OK) return rc;
    }
    return f->real->pMethods->xTruncate(f->real, size);
}

int x_sync(sqlite3_file* file, int flags)
{
    File* f = of(file);
    if (f->is_log) {
        if (const int rc = flush(f); rc != SQLITE_OK) return rc;
    } else {
        if (const int rc = flush_pages(f); rc != SQLITE_OK) return rc;
        if (const int rc = copy_failure(f); rc != SQLITE_OK) return rc;
    }
    return f->real->pMethods->xSync(f->real, flags);
}

int x_file_size(sqlite3_file* file, sqlite3_int64* size)
{
    File* f = of(file);
    if (const int rc = f->is_log ? flush(f) : flush_pages(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xFileSize(f->real, size);
}

int x_lock(sqlite3_file* file, int level)
{
    File* f = of(file);
    if (const int rc = flush_pages(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xLock(f->real, level);
}
int x_unlock(sqlite3_file* file, int level)
{
    File* f = of(file);
    (void)flush_pages(f);
    return f->real->pMethods->xUnlock(f->real, level);
}
int x_check_reserved_lock(sqlite3_file* file, int* out)
{
    return of(file)->real->pMethods->xCheckReservedLock(of(file)->real, out);
}

// The database file's part in a checkpoint: its copy begins, the size it
// will need, its copy ends (before the copy is recorded in shared memory).
int database_control(File* f, int op, void* arg)
{
    switch (op) {
    case SQLITE_FCNTL_CKPT_START:
        (void)flush_pages(f);
        begin_copy(f);
        break;
    case SQLITE_FCNTL_SIZE_HINT:
        if (f->copying) {
            if (const int rc = flush_pages(f); rc != SQLITE_OK) return rc;
            return reserve_for_copy(f, arg);
        }
        break;
    case SQLITE_FCNTL_CKPT_DONE:
        f->copying = false;
        f->copy_failed = flush_pages(f);
        break;
    default:
        if (const int rc = flush_pages(f); rc != SQLITE_OK) return rc;
        break;
    }
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

int x_file_control(sqlite3_file* file, int op, void* arg)
{
    File* f = of(file);
    // A control is often only a hint and its failure ignored: failing, the
    // gathered frames stay for the log's next call to write and report.
    if (f->is_log) (void)flush(f);
    if (op == SQLITE_FCNTL_VFSNAME) {
        // Say which layer this is, over the platform's name.
        const int rc = f->real->pMethods->xFileControl(f->real, op, arg);
        if (rc == SQLITE_OK) {
            char** names = static_cast<char**>(arg);
            char* joined = sqlite3_mprintf("%s/%z", name(), *names);
            *names = joined;
        }
        return rc;
    }
    if (!f->is_log) return database_control(f, op, arg);
    return f->real->pMethods->xFileControl(f->real, op, arg);
}

int x_sector_size(sqlite3_file* file) { return of(file)->real->pMethods->xSectorSize(of(file)->real); }
int x_device_characteristics(sqlite3_file* file)
{
    return of(file)->real->pMethods->xDeviceCharacteristics(of(file)->real);
}

int x_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** out)
{
    File* f = of(file);
    if (const int rc = flush_pages(f); rc != SQLITE_OK) return rc;
    if (const int rc = flush_log_of(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xShmMap(f->real, region, size, extend, out);
}

int x_shm_lock(sqlite3_file* file, int offset, int n, int flags)
{
    File* f = of(file);
    // Failing, the gathered frames stay for the log's next call to write and
    // report; an unlock must happen regardless.
    int rc = flush_pages(f);
    if (rc == SQLITE_OK) rc = flush_log_of(f);
    if (rc != SQLITE_OK && !(flags & SQLITE_SHM_UNLOCK)) return rc;
    return f->real->pMethods->xShmLock(f->real, offset, n, flags);
}

void x_shm_barrier(sqlite3_file* file)
{
    File* f = of(file);
    // A commit's frames were written by the write that ended it, so only
    // frames no commit has published can still be gathered here; failing,
    // they stay for the log's next call to write and report.
    (void)flush_pages(f);
    (void)flush_log_of(f);
    f->real->pMethods->xShmBarrier(f->real);
}

int x_shm_unmap(sqlite3_file* file, int delete_flag)
{
    File* f = of(file);
    (void)flush_pages(f);
    (void)flush_log_of(f);
    return f->real->pMethods->xShmUnmap(f->real, delete_flag);
}

int x_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out)
{
    File* f = of(file);
    if (const int rc = f->is_log ? flush(f) : flush_pages(f); rc != SQLITE_OK) return rc;
    return f->real->pMethods->xFetch(f->real, offset, amount, out);
}

int x_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    return of(file)->real->pMethods->xUnfetch(of(file)->real, offset, page);
}

// One table per version of the platform file's methods, so SQLite sees the
// same abilities through the layer as without it.
sqlite3_io_methods make_methods(int version)
{
    sqlite3_io_methods m{};
    m.iVersion = version;
    m.xClose = x_close;
    m.xRead = x_read;
    m.xWrite = x_write;
    m.xTruncate = x_truncate;
    m.xSync = x_sync;
    m.xFileSize = x_file_size;
    m.xLock = x_lock;
    m.xUnlock = x_unlock;
    m.xCheckReservedLock = x_check_reserved_lock;
    m.xFileControl = x_file_control;
    m.xSectorSize = x_sector_size;
    m.xDeviceCharacteristics = x_device_characteristics;
    if (version >= 2) {
        m.xShmMap = x_shm_map;
        m.xShmLock = x_shm_lock;
        m.xShmBarrier = x_shm_barrier;
        m.xShmUnmap = x_shm_unmap;
    }
    if (version >= 3) {
        m.xFetch = x_fetch;
        m.xUnfetch = x_unfetch;
    }
    return m;
}

const sqlite3_io_methods g_methods[3] = {make_methods(1), make_methods(2), make_methods(3)};

int x_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags)
{
    File* f = of(file);
    std::memset(static_cast<void*>(f), 0, sizeof(File));
    sqlite3_vfs* beneath = base();
    f->real = static_cast<sqlite3_file*>(sqlite3_malloc(beneath->szOsFile));
    if (!f->real) return SQLITE_NOMEM;
    std::memset(static_cast<void*>(f->real), 0, size_t(beneath->szOsFile));
    const int rc = beneath->xOpen(beneath, name, f->real, flags, out_flags);
    if (rc != SQLITE_OK || !f->real->pMethods) {
        // SQLite calls xClose only when pMethods is set; leave it unset.
        if (f->real->pMethods) f->real->pMethods->xClose(f->real);
        sqlite3_free(f->real);
        f->real = nullptr;
        f->base.pMethods = nullptr;
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    const int version = f->real->pMethods->iVersion;
    f->base.pMethods = &g_methods[version < 1 ? 0 : (version > 3 ? 2 : version - 1)];
    if (flags & SQLITE_OPEN_MAIN_DB) f->descriptor = descriptor_of(beneath, f->real, name);
    if ((flags & SQLITE_OPEN_WAL) && name) {
        f->is_log = true;
        sqlite3_file* db = sqlite3_database_file_object(name);
        if (db && db->pMethods && db->pMethods->xClose == x_close) {
            f->partner = of(db);
            f->partner->partner = f;
        }
    }
    return SQLITE_OK;
}

int x_delete(sqlite3_vfs*, const char* name, int sync_dir)
{
    sqlite3_vfs* b = base();
    return b->xDelete(b, name, sync_dir);
}
int x_access(sqlite3_vfs*, const char* name, int flags, int* out)
{
    sqlite3_vfs* b = base();
    return b->xAccess(b, name, flags, out);
}
int x_full_pathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    sqlite3_vfs* b = base();
    return b->xFullPathname(b, name, size, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name)
{
    sqlite3_vfs* b = base();
    return b->xDlOpen(b, name);
}
void x_dl_error(sqlite3_vfs*, int size, char* out)
{
    sqlite3_vfs* b = base();
    b->xDlError(b, size, out);
}
void (*x_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    sqlite3_vfs* b = base();
    return b->xDlSym(b, handle, symbol);
}
void x_dl_close(sqlite3_vfs*, void* handle)
{
    sqlite3_vfs* b = base();
    b->xDlClose(b, handle);
}
int x_randomness(sqlite3_vfs*, int size, char* out)
{
    sqlite3_vfs* b = base();
    return b->xRandomness(b, size, out);
}
int x_sleep(sqlite3_vfs*, int micros)
{
    sqlite3_vfs* b = base();
    return b->xSleep(b, micros);
}
int x_current_time(sqlite3_vfs*, double* out)
{
    sqlite3_vfs* b = base();
    return b->xCurrentTime(b, out);
}
int x_get_last_error(sqlite3_vfs*, int size, char* out)
{
    sqlite3_vfs* b = base();
    return b->xGetLastError(b, size, out);
}
int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* out)
{
    sqlite3_vfs* b = base();
    return b->xCurrentTimeInt64(b, out);
}
// System calls are the platform layer's own (tests put failing ones in).
int x_set_system_call(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call)
{
    sqlite3_vfs* unix_layer = sqlite3_vfs_find("unix");
    return unix_layer->xSetSystemCall(unix_layer, name, call);
}
sqlite3_syscall_ptr x_get_system_call(sqlite3_vfs*, const char* name)
{
    sqlite3_vfs* unix_layer = sqlite3_vfs_find("unix");
    return unix_layer->xGetSystemCall(unix_layer, name);
}
const char* x_next_system_call(sqlite3_vfs*, const char* name)
{
    sqlite3_vfs* unix_layer = sqlite3_vfs_find("unix");
    return unix_layer->xNextSystemCall(unix_layer, name);
}

const char* register_once()
{
    static const char* const registered = [] {
        sqlite3_vfs* unix_layer = sqlite3_vfs_find("unix");
        if (!unix_layer) throw std::runtime_error("SQLite has no platform file layer");
        g_vfs.iVersion = 3;
        // The file of the layer beneath is allocated apart, its size being
        // that layer's.
        g_vfs.szOsFile = int(sizeof(File));
        g_vfs.mxPathname = unix_layer->mxPathname;
        g_vfs.zName = "keldary-unix";
        g_vfs.xOpen = x_open;
        g_vfs.xDelete = x_delete;
        g_vfs.xAccess = x_access;
        g_vfs.xFullPathname = x_full_pathname;
        g_vfs.xDlOpen = x_dl_open;
        g_vfs.xDlError = x_dl_error;
        g_vfs.xDlSym = x_dl_sym;
        g_vfs.xDlClose = x_dl_close;
        g_vfs.xRandomness = x_randomness;
        g_vfs.xSleep = x_sleep;
        g_vfs.xCurrentTime = x_current_time;
        g_vfs.xGetLastError = x_get_last_error;
        g_vfs.xCurrentTimeInt64 = x_current_time_int64;
        g_vfs.xSetSystemCall = x_set_system_call;
        g_vfs.xGetSystemCall = x_get_system_call;
        g_vfs.xNextSystemCall = x_next_system_call;
        if (sqlite3_vfs_register(&g_vfs, 0) != SQLITE_OK) throw std::runtime_error("the catalogue's file layer");
        return g_vfs.zName;
    }();
    return registered;
}

}  // namespace

const char* name() { return register_once(); }

Counts counts()
{
    return {g_asked.load(std::memory_order_relaxed),       g_made.load(std::memory_order_relaxed),
            g_reads_asked.load(std::memory_order_relaxed), g_reads_made.load(std::memory_order_relaxed),
            g_pages_asked.load(std::memory_order_relaxed), g_pages_made.load(std::memory_order_relaxed)};
}

}  // namespace keldary::db::wal_vfs
