// The header readers' batches: each file opened and begun as the plain calls
// would open and read it, or left to them; every open noted once; nothing
// left open once the batch is done with.
#include "domain/ingest/scan_file_batch.h"

#include "base/io_ring.h"
#include "domain/ingest/fits_reader.h"
#include "domain/ingest/processing_output.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace keldary;
using namespace keldary::scanner::detail;
namespace fs = std::filesystem;

namespace {

class Batches : public ::testing::Test {
protected:
    fs::path root;
    std::map<std::string, int> noted;

    void SetUp() override
    {
        root = fs::canonical(home.root()) / "Captures";
        fs::create_directories(root);
        processing_output::set_open_observer([this](const fs::path& p) { ++noted[p.string()]; });
    }
    void TearDown() override
    {
        processing_output::set_open_observer({});
        set_io_rings_refused(false);
    }
    // The descriptors of this process open on anything below the root.
    int open_below_root() const
    {
        int found = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            const std::string target = fs::read_symlink(entry.path(), ec).string();
            if (!ec && target.rfind(root.string(), 0) == 0) ++found;
        }
        return found;
    }

private:
    test::TempDataHome home;
};

bool kernel_gives_rings() { return IoRing::open(2) != nullptr; }

// Runs body in a child process, for what binds a process for good: its exit
// code, 0 where every expectation held, else the number of the one that failed.
int exit_code_in_child(const std::function<int()>& body)
{
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) ::_exit(body());
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -2;
    return WEXITSTATUS(status);
}

// Every kind of entry a batch may meet between the walk and the read: the
// files come back open with the size, time and first bytes the plain calls
// give; the rest is left to the plain calls, which say why.
TEST_F(Batches, EachFileIsOpenedAndBegunOrLeftToThePlainCalls)
{
    if (!kernel_gives_rings()) GTEST_SKIP() << "this kernel gives no rings (too old, switched off, or forbidden)";
    const std::string header = "SIMPLE  =                    T" + std::string(50, ' ');
    struct Case {
        const char* name;
        std::string path;  // below the root, or as it is when it starts with '/'
        bool opened;
    };
    test::write_file(root / "night/light.fits", header + std::string(3000, 'a'));
    test::write_file(root / "night/long.fits", header + std::string(40000, 'b'));
    test::write_file(root / "night/empty.fits", "");
    test::write_file(root / "other night/flat.fits", header + std::string(100, 'c'));
    fs::create_directories(root / "night/folder.fits");
    ASSERT_EQ(::mkfifo((root / "night/pipe.fits").c_str(), 0644), 0);
    fs::create_symlink(root / "night/light.fits", root / "night/link.fits");
    const std::vector<Case> cases{
        {"a file", "night/light.fits", true},
        {"a file longer than the first read", "night/long.fits", true},
        {"an empty file", "night/empty.fits", true},
        {"a file in another folder", "other night/flat.fits", true},
        {"gone since the walk", "night/gone.fits", false},
        {"in a folder gone since the walk", "gone night/light.fits", false},
        {"a folder", "night/folder.fits", false},
        {"a named pipe", "night/pipe.fits", false},
        {"a link to a file", "night/link.fits", true},
        {"back in the first folder", "night/light.fits", true},
    };
    std::vector<std::string> paths;
    for (const auto& c : cases) paths.push_back((root / c.path).string());
    std::vector<const std::string*> batch_paths;
    for (const auto& p : paths) batch_paths.push_back(&p);
    {
        FileStats stats;
        FileBatch batch(stats);
        ASSERT_TRUE(batch.together());
        batch.open(batch_paths);
        for (size_t i = 0; i < cases.size(); ++i) {
            SCOPED_TRACE(cases[i].name);
            const OpenedAhead& file = batch.file(i);
            ASSERT_EQ(file.fd >= 0, cases[i].opened);
            if (!cases[i].opened) continue;
            FileStat plain;
            const int fd = stats.open(paths[i], plain);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(file.stat.size, plain.size);
            EXPECT_EQ(file.stat.mtime_ns, plain.mtime_ns);
            std::string expected(fits_reader::LEADING_READ_BYTES, '\0');
            const ssize_t n = ::pread(fd, expected.data(), expected.size(), 0);
            ::close(fd);
            ASSERT_GE(n, 0);
            EXPECT_EQ(std::string(file.first, file.first_read), expected.substr(0, size_t(n)));
            // Still open at its start for the rest of its reading.
            EXPECT_EQ(::lseek(file.fd, 0, SEEK_CUR), 0);
        }
        // Each open noted once, as the plain open notes it.
        std::map<std::string, int> each;
        for (const auto& p : paths) ++each[p];
        EXPECT_EQ(noted, each);

        // The next batch closes this one's files first.
        batch.open(std::span(batch_paths).subspan(0, 1));
        EXPECT_GE(batch.file(0).fd, 0);
    }
    EXPECT_EQ(open_below_root(), 0);
}

// A stopped scan lets its batches go with their files open: none stays open,
// however far the batch had come.
TEST_F(Batches, ABatchLetGoLeavesNothingOpen)
{
    if (!kernel_gives_rings()) GTEST_SKIP() << "this kernel gives no rings (too old, switched off, or forbidden)";
    std::vector<std::string> paths;
    for (size_t i = 0; i < FileBatch::MOST; ++i) {
        paths.push_back(
            (root / ("night " + std::to_string(i % 3)) / ("light_" + std::to_string(i) + ".fits")).string());
        test::write_file(paths.back(), "SIMPLE  =                    T");
    }
    std::vector<const std::string*> batch_paths;
    for (const auto& p : paths) batch_paths.push_back(&p);
    for (const std::string way : {"opened", "opened and closed", "opened twice"}) {
        SCOPED_TRACE(way);
        {
            FileStats stats;
            FileBatch batch(stats);
            batch.open(batch_paths);
            for (size_t i = 0; i < paths.size(); ++i) ASSERT_GE(batch.file(i).fd, 0) << paths[i];
            if (way == "opened and closed") batch.close();
            if (way == "opened twice") batch.open(batch_paths);
        }
        EXPECT_EQ(open_below_root(), 0);
    }
}

// A kernel (or a sandbox's filter) that sets a ring up but then refuses to
// take its operations: the batch's files are left to the plain calls, the
// ring is given up, and nothing stays open. Run in a child process, which
// the filter binds for good.
TEST_F(Batches, ARingRefusedOnTheWayLeavesItsFilesToThePlainCalls)
{
    if (!kernel_gives_rings()) GTEST_SKIP() << "this kernel gives no rings (too old, switched off, or forbidden)";
    std::vector<std::string> paths;
    for (int i = 0; i < 5; ++i) {
        paths.push_back((root / "night" / ("light_" + std::to_string(i) + ".fits")).string());
        test::write_file(paths.back(), "SIMPLE  =                    T");
    }
    std::vector<const std::string*> batch_paths;
    for (const auto& p : paths) batch_paths.push_back(&p);
    const int failed = exit_code_in_child([&] {
        auto stats = std::make_unique<FileStats>();
        auto batch = std::make_unique<FileBatch>(*stats);
        if (!batch->together()) return 10;
        sock_filter refuse_enter[] = {
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
            BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_enter, 0, 1),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
            BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        };
        sock_fprog program{sizeof refuse_enter / sizeof refuse_enter[0], refuse_enter};
        if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
            ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
            return 11;
        batch->open(batch_paths);
        for (size_t i = 0; i < paths.size(); ++i)
            if (batch->file(i).fd >= 0) return 12;
        if (batch->together()) return 13;
        // The plain calls open them.
        FileStat st;
        const int fd = stats->open(paths[0], st);
        if (fd < 0 || st.size != 30) return 14;
        ::close(fd);
        batch.reset();
        stats.reset();
        if (open_below_root() != 0) return 15;
        return 0;
    });
    EXPECT_EQ(failed, 0);
}

// Files of another owner may not be opened without moving their access
// time: the batch leaves them to the plain open, which learns to open
// plainly, and the batches after open them so. Run in a child process that
// gives up the right to open anyone's file so.
TEST_F(Batches, FilesOfAnotherOwnerAreOpenedAsThePlainOpenLearnt)
{
    if (!kernel_gives_rings()) GTEST_SKIP() << "this kernel gives no rings (too old, switched off, or forbidden)";
    if (::geteuid() != 0) GTEST_SKIP() << "only the superuser can give files to another owner";
    std::vector<std::string> paths;
    for (int i = 0; i < 4; ++i) {
        paths.push_back((root / "night" / ("light_" + std::to_string(i) + ".fits")).string());
        test::write_file(paths.back(), "SIMPLE  =                    T");
        ASSERT_EQ(::chown(paths.back().c_str(), 65534, 65534), 0);
    }
    std::vector<const std::string*> batch_paths;
    for (const auto& p : paths) batch_paths.push_back(&p);
    const int failed = exit_code_in_child([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) != 0) return 10;
        data[0].effective &= ~(1u << CAP_FOWNER);
        if (::syscall(SYS_capset, &header, data) != 0) return 11;
        FileStats stats;
        FileBatch batch(stats);
        if (!(stats.open_flags() & O_NOATIME)) return 12;
        batch.open(batch_paths);
        for (size_t i = 0; i < paths.size(); ++i)
            if (batch.file(i).fd >= 0) return 13;  // refused: left to the plain open
        FileStat st;
        const int fd = stats.open(paths[0], st);
        if (fd < 0) return 14;
        ::close(fd);
        if (stats.open_flags() & O_NOATIME) return 15;
        batch.open(batch_paths);
        for (size_t i = 0; i < paths.size(); ++i)
            if (batch.file(i).fd < 0 || batch.file(i).first_read != 30) return 16;
        return 0;
    });
    EXPECT_EQ(failed, 0);
}

// Where the kernel gives no ring, nothing is opened together: the readers
// open each file plainly, as they always did.
TEST_F(Batches, WithoutARingNothingIsOpenedTogether)
{
    set_io_rings_refused(true);
    FileStats stats;
    FileBatch batch(stats);
    EXPECT_FALSE(batch.together());
}

}  // namespace
