// The catalogue's log writes gathered into fewer, larger writes: every
// committed row is there at once for any other connection, in this process or
// another; a process that dies mid-write or right after a commit leaves a
// whole catalogue holding every committed row; and a write the disk refuses
// fails the statement that needed it.
#include "base/errors.h"
#include "db/sqlite.h"
#include "db/wal_vfs.h"
#include "support/small_disk.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iterator>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;
using namespace keldary;
using namespace keldary::db;

namespace {

// A row is this many bytes of text, so a few hundred rows spill the page
// cache and fill more than one gathering.
constexpr int kRowBytes = 900;

void configure(Connection& c)
{
    c.exec("PRAGMA journal_mode=WAL");
    c.exec("PRAGMA synchronous=NORMAL");
    c.exec("PRAGMA wal_autocheckpoint=0");
    sqlite3_busy_timeout(c.handle(), 60000);
}

// Writes rows [first, first + count) in one transaction; the text repeats the
// number so a row read back shows whether its bytes are its own.
void insert_rows(Connection& c, int first, int count)
{
    c.exec("BEGIN IMMEDIATE");
    auto& st = c.cached("INSERT INTO item(n, body) VALUES (?, ?)");
    for (int n = first; n < first + count; ++n) {
        st.reset();
        st.bind(1, long(n)).bind(2, std::string(kRowBytes, char('a' + n % 26)) + std::to_string(n));
        st.run();
    }
    c.exec("COMMIT");
}

struct Seen {
    int64_t rows = -1;
    int64_t wrong = -1;  // rows whose text is not their own
};

Seen seen_by(Connection& c)
{
    auto st =
        c.prepare("SELECT count(*), coalesce(sum(body <> printf('%.*c', ?, char(97 + n % 26)) || n), 0) FROM item");
    st->bind(1, long(kRowBytes));
    Seen s;
    if (st->step()) {
        s.rows = st->get_int(0);
        s.wrong = st->get_int(1);
    }
    return s;
}

std::string integrity(Connection& c)
{
    auto st = c.prepare("PRAGMA integrity_check");
    std::string out;
    while (st->step()) out += st->get_text(0);
    return out;
}

// A connection opened now finds the catalogue whole, holding rows [0, rows)
// each with its own text.
void expect_whole(const fs::path& file, int64_t rows)
{
    Connection fresh(file.string());
    configure(fresh);
    EXPECT_EQ(integrity(fresh), "ok");
    const Seen s = seen_by(fresh);
    EXPECT_EQ(s.rows, rows);
    EXPECT_EQ(s.wrong, 0);
}

class WalVfs : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = fs::path(dir.path().toStdString()) / "catalogue.db";
        Connection c(path.string());
        configure(c);
        c.exec("CREATE TABLE item(n INTEGER PRIMARY KEY, body TEXT NOT NULL)");
        c.exec("CREATE INDEX ix_item_body ON item(body)");
    }
    QTemporaryDir dir;
    fs::path path;
};

}  // namespace

TEST_F(WalVfs, AnotherConnectionSeesEveryCommitAtOnce)
{
    Connection writer(path.string());
    configure(writer);
    Connection reader(path.string());
    configure(reader);
    struct Commit {
        const char* name;
        int rows;
    };
    // A commit's frames may end inside one gathering, past several, or (the
    // cache spilling pages before the commit, and renewing their checksums
    // at it) be written in part long before the commit.
    const Commit commits[] = {
        {"one row", 1},
        {"a few rows", 3},
        {"a page or two", 40},
        {"several gatherings", 290},
        {"spilling the cache", 2000},
        {"a small one after it", 7},
    };
    int total = 0;
    for (const Commit& commit : commits) {
        SCOPED_TRACE(commit.name);
        const auto before = wal_vfs::counts();
        insert_rows(writer, total, commit.rows);
        const auto after = wal_vfs::counts();
        total += commit.rows;
        const Seen s = seen_by(reader);
        EXPECT_EQ(s.rows, total);
        EXPECT_EQ(s.wrong, 0);
        EXPECT_EQ(integrity(reader), "ok");
        // Gathered: fewer writes reached the disk than SQLite made.
        EXPECT_LT((after.writes_made - before.writes_made) * 2, after.writes_asked - before.writes_asked);
    }
}

namespace {

// A child process writes; the parent reads and judges. The child ends with
// status 0 once done, 2 when a statement failed.
template <class F>
pid_t in_child(F&& body)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        int code = 0;
        try {
            body();
        } catch (...) {
            code = 2;
        }
        ::_exit(code);
    }
    return pid;
}

void send(int fd, int value) { ASSERT_EQ(::write(fd, &value, sizeof value), ssize_t(sizeof value)); }

int receive(int fd)
{
    int value = -1;
    if (::read(fd, &value, sizeof value) != ssize_t(sizeof value)) return -1;
    return value;
}

}  // namespace

TEST_F(WalVfs, AnotherProcessSeesEveryCommitAtOnce)
{
    int to_parent[2], to_child[2];
    ASSERT_EQ(::pipe(to_parent), 0);
    ASSERT_EQ(::pipe(to_child), 0);
    const int commits[] = {1, 40, 290, 2000, 7};
    const pid_t pid = in_child([&] {
        ::close(to_parent[0]);
        ::close(to_child[1]);
        Connection writer(path.string());
        configure(writer);
        int total = 0;
        for (int rows : commits) {
            insert_rows(writer, total, rows);
            total += rows;
            // The connection stays open (nothing is checkpointed or closed)
            // while the parent reads.
            send(to_parent[1], total);
            if (receive(to_child[0]) != total) throw std::runtime_error("the reading process is gone");
        }
    });
    ASSERT_GT(pid, 0);
    ::close(to_parent[1]);
    ::close(to_child[0]);
    // However the parent leaves, the child sees its pipe end and ends too.
    struct Ended {
        int to_child, from_child;
        pid_t pid;
        int status = -1;
        void wait()
        {
            if (to_child >= 0) ::close(to_child);
            to_child = -1;
            if (pid > 0) ::waitpid(pid, &status, 0);
            pid = 0;
        }
        ~Ended()
        {
            wait();
            ::close(from_child);
        }
    } ended{to_child[1], to_parent[0], pid};
    Connection reader(path.string());
    configure(reader);
    for (int i = 0; i < int(std::size(commits)); ++i) {
        const int total = receive(to_parent[0]);
        SCOPED_TRACE("after " + std::to_string(total) + " rows");
        ASSERT_GT(total, 0) << "the writing process ended early";
        const Seen s = seen_by(reader);
        EXPECT_EQ(s.rows, total);
        EXPECT_EQ(s.wrong, 0);
        EXPECT_EQ(integrity(reader), "ok");
        send(to_child[1], total);
    }
    ended.wait();
    EXPECT_TRUE(WIFEXITED(ended.status) && WEXITSTATUS(ended.status) == 0);
}

TEST_F(WalVfs, AProcessKilledWhileWritingLeavesEveryCommittedRow)
{
    struct Case {
        const char* name;
        // Rows of a transaction left open when the process dies (0: it dies
        // right after its last commit).
        int open_rows;
        bool sigkill;
    };
    const Case cases[] = {
        {"ends right after a commit", 0, false},
        {"killed right after a commit", 0, true},
        {"ends inside a small transaction", 40, false},
        {"killed inside a transaction that spilled frames", 3000, true},
        {"ends inside a transaction that spilled frames", 3000, false},
    };
    int committed = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = committed;
        const pid_t pid = in_child([&] {
            Connection writer(path.string());
            configure(writer);
            // The last commit ends inside a gathering.
            insert_rows(writer, before, 290);
            insert_rows(writer, before + 290, 3);
            if (c.open_rows > 0) {
                writer.exec("BEGIN IMMEDIATE");
                auto& st = writer.cached("INSERT INTO item(n, body) VALUES (?, ?)");
                for (int n = 0; n < c.open_rows; ++n) {
                    st.reset();
                    st.bind(1, long(1000000 + n)).bind(2, std::string(kRowBytes, 'z'));
                    st.run();
                }
            }
            // Dies with the connection open, as a crash leaves it.
            if (c.sigkill) ::kill(::getpid(), SIGKILL);
            ::_exit(0);
        });
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (c.sigkill)
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        else
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        committed += 293;
        // The log is there to recover from: the dead process never closed it.
        EXPECT_TRUE(fs::exists(path.string() + "-wal"));
        expect_whole(path, committed);
    }
}

TEST_F(WalVfs, AWriteTheFullDiskRefusesFailsItsStatementAndKeepsTheCatalogueWhole)
{
    const fs::path folder = path.parent_path() / "small";
    fs::create_directories(folder);
    test::SmallDisk disk(folder, 8 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
    const fs::path file = folder / "catalogue.db";
    {
        Connection c(file.string());
        configure(c);
        c.exec("CREATE TABLE item(n INTEGER PRIMARY KEY, body TEXT NOT NULL)");
        c.exec("CREATE INDEX ix_item_body ON item(body)");
        insert_rows(c, 0, 10);
    }
    struct Case {
        const char* name;
        int rows;
        int64_t leave;
    };
    // Where the refused write lands: the commit's own last frame, a full
    // gathering written during the commit (the disk taking part of it), and
    // frames spilled before the commit.
    const Case cases[] = {
        {"the commit's own frames", 3, 4096},
        {"a gathering written in part", 290, 64 * 1024},
        {"frames spilled before the commit", 3000, 256 * 1024},
    };
    Connection writer(file.string());
    configure(writer);
    int total = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        disk.fill(c.leave);
        int code = 0;
        try {
            insert_rows(writer, total, c.rows);
        } catch (const SqliteError& e) {
            code = e.code();
        }
        EXPECT_EQ(code & 0xff, SQLITE_FULL);
        if (writer.in_transaction()) writer.exec("ROLLBACK");
        disk.make_room();
        expect_whole(file, total);
        EXPECT_EQ(seen_by(writer).rows, total);
        // The same connection writes on once there is room.
        insert_rows(writer, total, c.rows);
        total += c.rows;
        expect_whole(file, total);
    }
}

namespace {

// Writes rows [first, first + count) and then writes every one of them over
// in the same transaction, through a cache of a few pages: the pages spilled
// to the log are spilled again, written over where they lie, and the commit
// renews the checksums of every frame from the first one written over.
void insert_and_rewrite(Connection& c, int first, int count, bool commit)
{
    c.exec("PRAGMA cache_size = 8");
    c.exec("BEGIN IMMEDIATE");
    auto& insert = c.cached("INSERT INTO item(n, body) VALUES (?, ?)");
    for (int n = first; n < first + count; ++n) {
        insert.reset();
        insert.bind(1, long(n)).bind(2, std::string(kRowBytes, 'y'));
        insert.run();
    }
    auto& update = c.cached("UPDATE item SET body = ? WHERE n = ?");
    for (int n = first; n < first + count; ++n) {
        update.reset();
        update.bind(1, std::string(kRowBytes, char('a' + n % 26)) + std::to_string(n)).bind(2, long(n));
        update.run();
    }
    if (commit) c.exec("COMMIT");
}

}  // namespace

TEST_F(WalVfs, ACommitRenewingTheChecksumsOfFramesWrittenOverLeavesEveryRowWhole)
{
    struct Case {
        const char* name;
        int rows;
        // How the writing process ends: 0 it goes on, 1 it is killed right
        // after the commit, 2 it is killed before it.
        int ends;
    };
    const Case cases[] = {
        {"a few frames written over", 60, 0},        {"frames written over across many reads", 1500, 0},
        {"killed right after that commit", 1500, 1}, {"killed before that commit", 1500, 2},
        {"a small commit after them", 5, 0},
    };
    int total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = total;
        if (c.ends == 0) {
            Connection writer(path.string());
            configure(writer);
            Connection reader(path.string());
            configure(reader);
            insert_and_rewrite(writer, before, c.rows, false);
            const auto asked = wal_vfs::counts();
            writer.exec("COMMIT");
            const auto done = wal_vfs::counts();
            total += c.rows;
            const Seen s = seen_by(reader);
            EXPECT_EQ(s.rows, total);
            EXPECT_EQ(s.wrong, 0);
            EXPECT_EQ(integrity(reader), "ok");
            if (c.rows > 1000) {
                // The commit read the frames back by the window, not one read each.
                EXPECT_LT((done.reads_made - asked.reads_made) * 2, done.reads_asked - asked.reads_asked);
            }
        } else {
            const pid_t pid = in_child([&] {
                Connection writer(path.string());
                configure(writer);
                insert_and_rewrite(writer, before, c.rows, c.ends == 1);
                // Dies with the connection open, as a crash leaves it.
                ::kill(::getpid(), SIGKILL);
            });
            ASSERT_GT(pid, 0);
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
            if (c.ends == 1) total += c.rows;
        }
        // A connection opened afresh recovers the log from the file alone.
        expect_whole(path, total);
    }
}

namespace {

// Checkpoints the log into the database file, as far as readers allow; the
// frames in the log and those copied.
std::pair<int, int> checkpoint(Connection& c, int mode)
{
    int in_log = -1, copied = -1;
    const int rc = sqlite3_wal_checkpoint_v2(c.handle(), nullptr, mode, &in_log, &copied);
    if (rc != SQLITE_OK && rc != SQLITE_BUSY)
        throw std::runtime_error(std::string("checkpoint: ") + sqlite3_errmsg(c.handle()));
    return {in_log, copied};
}

}  // namespace

// A checkpoint's page copies gathered into fewer writes: the file is whole
// for a connection opened afresh (it reads the copied pages from the file,
// the log taken out of its way), also for another process, whether the
// checkpoint copied all of the log, part of it (a reader holding an older
// snapshot), or grew the file a long way.
TEST_F(WalVfs, APageCopiedByACheckpointIsInTheFileBeforeTheCopyIsRecorded)
{
    struct Case {
        const char* name;
        int rows;
        bool reader_behind;  // a reader keeps a snapshot from before the rows
        int mode;
        // The copy's pages are mostly past the file's old end, where space
        // is allocated ahead and pages are gathered; those written over in
        // place go down one by one.
        bool mostly_grown;
    };
    const Case cases[] = {
        {"a few pages", 20, false, SQLITE_CHECKPOINT_PASSIVE, false},
        {"the file grown a long way", 3000, false, SQLITE_CHECKPOINT_PASSIVE, true},
        {"part of the log, a reader behind", 2000, true, SQLITE_CHECKPOINT_PASSIVE, false},
        {"the whole log, truncated", 1500, false, SQLITE_CHECKPOINT_TRUNCATE, false},
    };
    int total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection writer(path.string());
        configure(writer);
        Connection reader(path.string());
        configure(reader);
        insert_rows(writer, total, c.rows / 2);
        if (c.reader_behind) {
            reader.exec("BEGIN");
            EXPECT_EQ(seen_by(reader).rows, total + c.rows / 2);
        }
        insert_rows(writer, total + c.rows / 2, c.rows - c.rows / 2);
        const auto before = wal_vfs::counts();
        const auto [in_log, copied] = checkpoint(writer, c.mode);
        const auto after = wal_vfs::counts();
        total += c.rows;
        if (c.mode == SQLITE_CHECKPOINT_TRUNCATE) {
            // Copied whole, the log is emptied.
            EXPECT_EQ(in_log, 0);
        } else if (c.reader_behind) {
            EXPECT_GT(copied, 0);
            EXPECT_LT(copied, in_log);
        } else {
            EXPECT_GT(copied, 0);
            EXPECT_EQ(copied, in_log);
        }
        const int64_t asked = after.pages_asked - before.pages_asked, made = after.pages_made - before.pages_made;
        if (c.rows > 1000) {
            // Gathered: fewer writes reached the file than SQLite made, far
            // fewer where the pages copied follow one another past its end.
            EXPECT_LT(made, asked);
            if (c.mostly_grown) EXPECT_LT(made * 4, asked);
        }
        // Another process reads the file as the checkpoint left it.
        const pid_t pid = in_child([&] {
            Connection fresh(path.string());
            configure(fresh);
            const Seen s = seen_by(fresh);
            if (integrity(fresh) != "ok" || s.rows != total || s.wrong != 0) throw std::runtime_error("not whole");
        });
        ASSERT_GT(pid, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        if (c.reader_behind) reader.exec("COMMIT");
        expect_whole(path, total);
    }
}

// Pages a checkpoint writes over in place go down one by one, each write able
// to fail where SQLite sees it: on a file system that copies on write, an
// overwrite needs room of its own, and the copy's end takes no error.
TEST_F(WalVfs, ACheckpointWritingOverPagesInPlaceWritesEachAsItComes)
{
    Connection writer(path.string());
    configure(writer);
    insert_rows(writer, 0, 3000);
    checkpoint(writer, SQLITE_CHECKPOINT_TRUNCATE);
    // Rows taken away change pages of the file without growing it.
    writer.exec("DELETE FROM item WHERE n >= 1500");
    const auto before = wal_vfs::counts();
    const auto [in_log, copied] = checkpoint(writer, SQLITE_CHECKPOINT_PASSIVE);
    const auto after = wal_vfs::counts();
    EXPECT_GT(copied, 0);
    EXPECT_EQ(copied, in_log);
    EXPECT_GT(after.pages_asked - before.pages_asked, 0);
    EXPECT_EQ(after.pages_made - before.pages_made, after.pages_asked - before.pages_asked);
    expect_whole(path, 1500);
}

// A checkpoint that must grow the file on a disk without the room fails
// before it records any copy; the rows stay readable from the log, and once
// there is room the next checkpoint copies them all.
TEST_F(WalVfs, ACheckpointWithoutRoomToGrowTheFileRecordsNoCopy)
{
    const fs::path folder = path.parent_path() / "small";
    fs::create_directories(folder);
    test::SmallDisk disk(folder, 40 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
    const fs::path file = folder / "catalogue.db";
    Connection writer(file.string());
    configure(writer);
    writer.exec("CREATE TABLE item(n INTEGER PRIMARY KEY, body TEXT NOT NULL)");
    writer.exec("CREATE INDEX ix_item_body ON item(body)");
    checkpoint(writer, SQLITE_CHECKPOINT_TRUNCATE);
    struct Case {
        const char* name;
        int64_t leave;
        // A reader holds a snapshot from between the two halves of the rows:
        // the copy stops short of the log's end, and nothing after the copy
        // (no size or sync of the file) could fail in its place.
        bool reader_behind;
    };
    // Room for none of the growth, and for part of it.
    const Case cases[] = {
        {"no room at all", 0, false},
        {"room for part of the growth", 400 * 1024, false},
        {"room for part of it, a reader behind", 400 * 1024, true},
    };
    int total = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connection reader(file.string());
        configure(reader);
        insert_rows(writer, total, 2500);
        if (c.reader_behind) {
            reader.exec("BEGIN");
            EXPECT_EQ(seen_by(reader).rows, total + 2500);
        }
        insert_rows(writer, total + 2500, 500);
        total += 3000;
        disk.fill(c.leave);
        const int rc = sqlite3_wal_checkpoint_v2(writer.handle(), nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        EXPECT_NE(rc, SQLITE_OK);
        if (c.reader_behind) reader.exec("COMMIT");
        // Nothing recorded as copied: a connection opened now reads every row.
        Connection fresh(file.string());
        configure(fresh);
        EXPECT_EQ(integrity(fresh), "ok");
        EXPECT_EQ(seen_by(fresh).rows, total);
        EXPECT_EQ(seen_by(fresh).wrong, 0);
        disk.make_room();
        const auto [in_log, copied] = checkpoint(writer, SQLITE_CHECKPOINT_PASSIVE);
        EXPECT_EQ(copied, in_log);
        expect_whole(file, total);
    }
}
