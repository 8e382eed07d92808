/*
 * Puts a layer between SQLite and its default VFS so that a test can stop, slow and count the
 * writes and syncs below one folder. SQLite calls layer_open for a file, the real VFS opens its
 * own file object behind the LayerFile, and later calls are forwarded to that object; layer_write
 * and layer_sync go through pass_gate first. HeldDiskWrites has no state of its own: its methods
 * change or read the one shared Gate under its mutex. The usual order is to construct it, open the
 * connections, hold, wait until a write is held, then release.
 */
#include "support/held_disk_writes.h"

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace keldary::test {

namespace {

// One gate at a time; the layer itself stays registered for the process, so
// a connection still open when the gate goes keeps working through it.
struct Gate {
    std::mutex mutex;
    // Signalled both ways: by pass_gate when a write starts to wait, and by release() or the
    // destructor when it may go on. Hence notify_all, as notify_one could wake the wrong side.
    std::condition_variable changed;
    std::string folder;
    bool watching = false;
    bool holding = false;
    std::function<bool(const std::string&)> which;
    std::function<void(const std::string&)> delay;
    int waiting = 0;
    long writes = 0;
    bool outwaited = false;
};

Gate& gate()
{
    // Never deleted, so a connection that still writes while statics are being destroyed finds a
    // live mutex.
    static auto* g = new Gate();
    return *g;
}

sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_layer{};

// SQLite allocates the memory and sees it as a plain sqlite3_file, so base must stay the first
// member for the casts to hold. The path is owned here and is null for files opened without a
// name.
struct LayerFile {
    sqlite3_file base;
    sqlite3_file* real;
    std::string* path;
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<LayerFile*>(f)->real; }

void pass_gate(sqlite3_file* f)
{
    const std::string* path = reinterpret_cast<LayerFile*>(f)->path;
    if (!path) return;
    // Copied under the lock but called after it is dropped, so a sleeping delay does not block
    // other threads at the gate and may itself call HeldDiskWrites.
    std::function<void(const std::string&)> delay;
    {
        Gate& g = gate();
        std::unique_lock lock(g.mutex);
        // rfind from position 0 tests only for a prefix: folder /t/cat accepts /t/cat/a.db-wal but
        // not /x/t/cat/a.db.
        if (!g.watching || path->rfind(g.folder, 0) != 0) return;
        ++g.writes;
        delay = g.delay;
        // The filter runs with the gate's mutex locked, so it must not call back into
        // HeldDiskWrites: the mutex is not recursive.
        if (g.holding && (!g.which || g.which(*path))) {
            ++g.waiting;
            g.changed.notify_all();
            // A minute at most: what waited for the write fails its test
            // (outwaited()) instead of hanging it.
            if (!g.changed.wait_for(lock, std::chrono::seconds(60), [&] { return !g.holding || !g.watching; })) {
                g.outwaited = true;
                // Opens the gate for everyone, so other held writes go on now instead of each
                // using up its own minute.
                g.holding = false;
                g.changed.notify_all();
            }
            --g.waiting;
        }
    }
    if (delay) delay(*path);
}

int layer_close(sqlite3_file* f)
{
    auto* file = reinterpret_cast<LayerFile*>(f);
    const int rc = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
    // SQLite frees the file's memory without running destructors, so the string has to be deleted
    // by hand.
    delete file->path;
    file->path = nullptr;
    return rc;
}
int layer_read(sqlite3_file* f, void* buf, int n, sqlite3_int64 at)
{
    return real_of(f)->pMethods->xRead(real_of(f), buf, n, at);
}
int layer_write(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at)
{
    // Comes before the real write: while it is held, none of its bytes have reached the file
    // below.
    pass_gate(f);
    return real_of(f)->pMethods->xWrite(real_of(f), buf, n, at);
}
int layer_truncate(sqlite3_file* f, sqlite3_int64 size) { return real_of(f)->pMethods->xTruncate(real_of(f), size); }
int layer_sync(sqlite3_file* f, int flags)
{
    pass_gate(f);
    return real_of(f)->pMethods->xSync(real_of(f), flags);
}
int layer_file_size(sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); }
// Locks are not gated. A connection stopped in a write keeps the locks it already has, and other
// connections run into them as they would on a stalled disk.
int layer_lock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xLock(real_of(f), level); }
int layer_unlock(sqlite3_file* f, int level) { return real_of(f)->pMethods->xUnlock(real_of(f), level); }
int layer_check_reserved(sqlite3_file* f, int* out)
{
    return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
int layer_file_control(sqlite3_file* f, int op, void* arg)
{
    return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
int layer_sector_size(sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); }
int layer_device(sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); }
int layer_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}
int layer_shm_lock(sqlite3_file* f, int offset, int n, int flags)
{
    return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
void layer_shm_barrier(sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); }
int layer_shm_unmap(sqlite3_file* f, int remove) { return real_of(f)->pMethods->xShmUnmap(real_of(f), remove); }
int layer_fetch(sqlite3_file* f, sqlite3_int64 at, int n, void** out)
{
    return real_of(f)->pMethods->xFetch(real_of(f), at, n, out);
}
int layer_unfetch(sqlite3_file* f, sqlite3_int64 at, void* p)
{
    return real_of(f)->pMethods->xUnfetch(real_of(f), at, p);
}

// Filled by position, so the order must match sqlite3_io_methods. Version 3 tells SQLite that the
// shared-memory and fetch entries are present; they forward without a null check, so the wrapped
// files must offer them too.
const sqlite3_io_methods g_layer_io = {
    3,
    layer_close,
    layer_read,
    layer_write,
    layer_truncate,
    layer_sync,
    layer_file_size,
    layer_lock,
    layer_unlock,
    layer_check_reserved,
    layer_file_control,
    layer_sector_size,
    layer_device,
    layer_shm_map,
    layer_shm_lock,
    layer_shm_barrier,
    layer_shm_unmap,
    layer_fetch,
    layer_unfetch,
};

int layer_open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* out_flags)
{
    auto* file = reinterpret_cast<LayerFile*>(f);
    // The real file object starts at the first byte after LayerFile, in the room that
    // install_layer adds to szOsFile.
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->path = nullptr;
    // SQLite calls xClose even after a failed open when pMethods is set; null until success keeps
    // layer_close away from such a file.
    file->base.pMethods = nullptr;
    const int rc = g_real->xOpen(g_real, name, file->real, flags, out_flags);
    if (rc != SQLITE_OK) return rc;
    if (name) file->path = new std::string(name);
    file->base.pMethods = &g_layer_io;
    return SQLITE_OK;
}

// Here and below the real VFS gets its own pointer, not the layer's, since its methods may read
// their private data through it. Deletes are neither held nor counted.
int layer_delete(sqlite3_vfs*, const char* name, int sync) { return g_real->xDelete(g_real, name, sync); }
int layer_access(sqlite3_vfs*, const char* name, int flags, int* out)
{
    return g_real->xAccess(g_real, name, flags, out);
}
int layer_full_pathname(sqlite3_vfs*, const char* name, int n, char* out)
{
    return g_real->xFullPathname(g_real, name, n, out);
}
void* layer_dl_open(sqlite3_vfs*, const char* name) { return g_real->xDlOpen(g_real, name); }
void layer_dl_error(sqlite3_vfs*, int n, char* out) { g_real->xDlError(g_real, n, out); }
void (*layer_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return g_real->xDlSym(g_real, handle, symbol);
}
void layer_dl_close(sqlite3_vfs*, void* handle) { g_real->xDlClose(g_real, handle); }
int layer_randomness(sqlite3_vfs*, int n, char* out) { return g_real->xRandomness(g_real, n, out); }
int layer_sleep(sqlite3_vfs*, int us) { return g_real->xSleep(g_real, us); }
int layer_current_time(sqlite3_vfs*, double* out) { return g_real->xCurrentTime(g_real, out); }
int layer_last_error(sqlite3_vfs*, int n, char* out) { return g_real->xGetLastError(g_real, n, out); }
int layer_current_time_64(sqlite3_vfs*, sqlite3_int64* out) { return g_real->xCurrentTimeInt64(g_real, out); }

void install_layer()
{
    // Wraps only once. A later lookup of the default could return the layer itself, which would
    // then forward to itself without end.
    if (g_real) return;
    g_real = sqlite3_vfs_find(nullptr);
    if (!g_real) throw std::runtime_error("no SQLite disk layer to wrap");
    g_layer.iVersion = 2;
    // SQLite reserves this many bytes per file. With 8-byte pointers LayerFile takes 24, so a real
    // size of 120 would give 144.
    g_layer.szOsFile = int(sizeof(LayerFile)) + g_real->szOsFile;
    g_layer.mxPathname = g_real->mxPathname;
    g_layer.zName = "keldary-held-disk-writes";
    g_layer.xOpen = layer_open;
    g_layer.xDelete = layer_delete;
    g_layer.xAccess = layer_access;
    g_layer.xFullPathname = layer_full_pathname;
    g_layer.xDlOpen = layer_dl_open;
    g_layer.xDlError = layer_dl_error;
    g_layer.xDlSym = layer_dl_sym;
    g_layer.xDlClose = layer_dl_close;
    g_layer.xRandomness = layer_randomness;
    g_layer.xSleep = layer_sleep;
    g_layer.xCurrentTime = layer_current_time;
    g_layer.xGetLastError = layer_last_error;
    g_layer.xCurrentTimeInt64 = layer_current_time_64;
    sqlite3_vfs_register(&g_layer, 1);
}

}  // namespace

HeldDiskWrites::HeldDiskWrites(std::filesystem::path folder)
{
    install_layer();
    // Registering a known VFS again only makes it the default, which is needed when an earlier
    // object's destructor gave that place back to the real one.
    sqlite3_vfs_register(&g_layer, 1);
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    std::error_code ec;
    // Resolves links and relative parts so that the prefix test can match the full paths SQLite
    // opens. The folder need not exist yet; on an error it is used as given.
    const auto canonical = std::filesystem::weakly_canonical(folder, ec);
    g.folder = (ec ? folder : canonical).string();
    g.watching = true;
    g.holding = false;
    g.which = {};
    g.delay = {};
    g.writes = 0;
}

HeldDiskWrites::~HeldDiskWrites()
{
    {
        Gate& g = gate();
        std::lock_guard lock(g.mutex);
        // The wait in pass_gate ends on either flag, so clearing them and notifying frees the
        // writes still held.
        g.watching = false;
        g.holding = false;
        g.delay = {};
    }
    gate().changed.notify_all();
    // New connections go straight to the disk again.
    sqlite3_vfs_register(g_real, 1);
}

void HeldDiskWrites::hold(std::function<bool(const std::string& path)> which)
{
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    // Asked once, when a write arrives; a new filter does not free writes already waiting.
    g.which = std::move(which);
    g.holding = true;
    g.outwaited = false;
}

void HeldDiskWrites::release()
{
    {
        Gate& g = gate();
        std::lock_guard lock(g.mutex);
        g.holding = false;
    }
    gate().changed.notify_all();
}

bool HeldDiskWrites::wait_until_a_write_is_held(int ms)
{
    Gate& g = gate();
    std::unique_lock lock(g.mutex);
    // Tests the count before sleeping, so a write held before this call is seen at once.
    return g.changed.wait_for(lock, std::chrono::milliseconds(ms), [&] { return g.waiting > 0; });
}

void HeldDiskWrites::before_each_write(std::function<void(const std::string& path)> delay)
{
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    g.delay = std::move(delay);
}

bool HeldDiskWrites::outwaited() const
{
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.outwaited;
}

// A held write is counted on arrival, before it waits, so it is already included here.
long HeldDiskWrites::writes() const
{
    Gate& g = gate();
    std::lock_guard lock(g.mutex);
    return g.writes;
}

}  // namespace keldary::test
