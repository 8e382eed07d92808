// The catalogue's close at the program's end: the write-ahead log is folded
// into the file only as far as a short budget allows, and a fold that its disk
// holds does not hold the end. Every commit stays, in the file or in the log.
#include "app/catalogue_open.h"
#include "db/engine.h"
#include "db/sqlite.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace keldary;

namespace {

// ---- a disk that holds the writes into the catalogue file while armed

std::atomic<bool> g_armed{false};
std::atomic<bool> g_reached{false};
std::atomic<bool> g_released{false};
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_holding;
sqlite3_io_methods g_methods;

struct HeldFile {
    sqlite3_file base;
    bool main_db;
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

HeldFile* held(sqlite3_file* f) { return reinterpret_cast<HeldFile*>(f); }
sqlite3_file* real(sqlite3_file* f) { return held(f)->real(); }

int held_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
{
    if (held(f)->main_db && g_armed) {
        g_reached = true;
        while (!g_released) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return real(f)->pMethods->xWrite(real(f), data, amount, offset);
}

int held_close(sqlite3_file* f) { return real(f)->pMethods->xClose(real(f)); }
int held_read(sqlite3_file* f, void* d, int n, sqlite3_int64 o) { return real(f)->pMethods->xRead(real(f), d, n, o); }
int held_truncate(sqlite3_file* f, sqlite3_int64 n) { return real(f)->pMethods->xTruncate(real(f), n); }
int held_sync(sqlite3_file* f, int flags) { return real(f)->pMethods->xSync(real(f), flags); }
int held_size(sqlite3_file* f, sqlite3_int64* n) { return real(f)->pMethods->xFileSize(real(f), n); }
int held_lock(sqlite3_file* f, int l) { return real(f)->pMethods->xLock(real(f), l); }
int held_unlock(sqlite3_file* f, int l) { return real(f)->pMethods->xUnlock(real(f), l); }
int held_reserved(sqlite3_file* f, int* r) { return real(f)->pMethods->xCheckReservedLock(real(f), r); }
int held_control(sqlite3_file* f, int op, void* a) { return real(f)->pMethods->xFileControl(real(f), op, a); }
int held_sector(sqlite3_file* f) { return real(f)->pMethods->xSectorSize(real(f)); }
int held_device(sqlite3_file* f) { return real(f)->pMethods->xDeviceCharacteristics(real(f)); }
int held_shm_map(sqlite3_file* f, int i, int size, int extend, void volatile** p)
{
    return real(f)->pMethods->xShmMap(real(f), i, size, extend, p);
}
int held_shm_lock(sqlite3_file* f, int offset, int n, int flags)
{
    return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
}
void held_shm_barrier(sqlite3_file* f) { real(f)->pMethods->xShmBarrier(real(f)); }
int held_shm_unmap(sqlite3_file* f, int remove) { return real(f)->pMethods->xShmUnmap(real(f), remove); }
int held_fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p)
{
    return real(f)->pMethods->xFetch(real(f), o, n, p);
}
int held_unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) { return real(f)->pMethods->xUnfetch(real(f), o, p); }

int held_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags)
{
    HeldFile* h = held(f);
    std::memset(h, 0, sizeof(HeldFile));
    h->main_db = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    const int rc = g_real->xOpen(g_real, name, h->real(), flags, out_flags);
    h->base.pMethods = (rc == SQLITE_OK && h->real()->pMethods) ? &g_methods : nullptr;
    return rc;
}

// Every connection opened while it lives writes through it.
class HoldingDisk {
public:
    HoldingDisk()
    {
        g_armed = g_reached = g_released = false;
        g_real = sqlite3_vfs_find(nullptr);
        g_holding = *g_real;
        g_holding.zName = "holding";
        g_holding.szOsFile = int(sizeof(HeldFile)) + g_real->szOsFile;
        g_holding.xOpen = held_open;
        g_methods =
            sqlite3_io_methods{3,           held_close,   held_read,     held_write,       held_truncate,  held_sync,
                               held_size,   held_lock,    held_unlock,   held_reserved,    held_control,   held_sector,
                               held_device, held_shm_map, held_shm_lock, held_shm_barrier, held_shm_unmap, held_fetch,
                               held_unfetch};
        sqlite3_vfs_register(&g_holding, 1);
    }
    ~HoldingDisk()
    {
        g_released = true;
        sqlite3_vfs_register(g_real, 1);
        sqlite3_vfs_unregister(&g_holding);
    }
};

// Lets held writes go after a long while at the latest, so an end that waits
// for them fails the test instead of hanging it.
class Release {
public:
    Release()
    {
        thread_ = std::thread([this] {
            std::unique_lock lock(mutex_);
            if (!wake_.wait_for(lock, std::chrono::seconds(60), [this] { return done_; })) g_released = true;
        });
    }
    ~Release() { let_go(); }
    // The writes go on now.
    void let_go()
    {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable()) thread_.join();
        g_released = true;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::thread thread_;
};

// A commit of about `pages` pages: under the 1,000 that wake the engine's
// checkpointer, so all of it waits in the log for the end.
void write_pages(int pages)
{
    db::session_scope([&](db::Session& s) {
        s.exec("CREATE TABLE IF NOT EXISTS filler (b BLOB)");
        s.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)"
                  " INSERT INTO filler (b) SELECT randomblob(3900) FROM n",
                  pages);
    });
}

int64_t filler_rows()
{
    return db::session_scope([](db::Session& s) { return s.scalar_int("SELECT count(*) FROM filler").value_or(-1); });
}

struct HeldCase {
    const char* name;
    int pages;  // what the last write before the close left in the log
};

class CatalogueAtTheEnd : public testing::TestWithParam<HeldCase> {
protected:
    test::TempDataHome home;
};

}  // namespace

// The fold at the end is held by its disk from its first page (a disk that
// stopped answering, a network share): the close comes back without waiting
// for it, and once the disk answers again nothing committed is missing.
TEST_P(CatalogueAtTheEnd, AFoldHeldByItsDiskDoesNotHoldTheEnd)
{
    const HoldingDisk disk;
    auto engine = db::init();
    // The catalogue's creation fills the log past the mark that wakes the
    // checkpointer; on a busy machine that checkpoint may still run once the
    // disk holds, and it is not the fold this test is about. Let it end and
    // empty the log, so the write below waits in the log for the end alone.
    engine->checkpointer().wait_until_idle();
    {
        db::Connection folding(engine->path().string(), SQLITE_OPEN_READWRITE);
        folding.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    write_pages(GetParam().pages);
    g_armed = true;
    Release release;
    // A budget long enough for the fold to reach the disk on a busy machine.
    keldary::CatalogueEnd end = close_catalogue_at_end(engine, std::chrono::milliseconds(2000));
    EXPECT_FALSE(g_released) << "the end waited for the held fold";
    EXPECT_TRUE(g_reached) << "the fold never reached the disk";
    EXPECT_TRUE(end.still_folding.joinable());
    EXPECT_FALSE(end.folded);
    release.let_go();
    if (end.still_folding.joinable()) end.still_folding.join();
    g_armed = false;
    EXPECT_EQ(filler_rows(), GetParam().pages);
    db::reset();
}

INSTANTIATE_TEST_SUITE_P(Cases, CatalogueAtTheEnd,
                         testing::Values(
                             // The Nights tab after an assessment wrote its verdicts.
                             HeldCase{"AfterALargeWrite", 900},
                             // The overview, a setting changed a moment before.
                             HeldCase{"AfterASmallWrite", 2}),
                         [](const testing::TestParamInfo<HeldCase>& info) { return std::string(info.param.name); });

// Unheld, a log that fits the budget is folded in and removed, as the last
// connection's close always did; one that does not is left with every commit,
// and the next start reads them all.
TEST(CatalogueAtTheEndUnheld, FoldsWhatFitsAndLeavesTheRestForTheNextStart)
{
    test::TempDataHome home;
    {
        SCOPED_TRACE("folded");
        auto engine = db::init();
        write_pages(20);
        const keldary::CatalogueEnd end = close_catalogue_at_end(engine);
        EXPECT_TRUE(end.folded);
        EXPECT_FALSE(end.still_folding.joinable());
        EXPECT_FALSE(fs::exists(home.database().string() + "-wal"));
        EXPECT_EQ(filler_rows(), 20);
        db::reset();
    }
    {
        SCOPED_TRACE("left");
        auto engine = db::init();
        write_pages(900);
        // No budget at all: nothing is folded.
        const keldary::CatalogueEnd end = close_catalogue_at_end(engine, std::chrono::milliseconds(0));
        EXPECT_FALSE(end.folded);
        EXPECT_FALSE(end.still_folding.joinable());
        EXPECT_TRUE(fs::exists(home.database().string() + "-wal"));
        EXPECT_EQ(filler_rows(), 920);
        db::reset();
    }
}
