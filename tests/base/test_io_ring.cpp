// The ring of file operations: what it opens, reads and closes is what the
// plain calls give, nothing it opened outlives it, and where it is refused
// there is none.
#include "base/io_ring.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace keldary;
namespace fs = std::filesystem;

namespace {

class Ring : public ::testing::Test {
protected:
    fs::path folder;
    int folder_fd = -1;

    void SetUp() override
    {
        folder = fs::path(::testing::TempDir()) / ("keldary-ring-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder / "a folder");
        write("a file", "SIMPLE  =                    T" + std::string(3000, 'x'));
        write("an empty file", "");
        folder_fd = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(folder_fd, 0);
    }
    void TearDown() override
    {
        set_io_rings_refused(false);
        ::close(folder_fd);
        fs::remove_all(folder);
    }
    void write(const std::string& name, const std::string& bytes)
    {
        std::ofstream(folder / name, std::ios::binary) << bytes;
    }
    std::unique_ptr<IoRing> ring(unsigned entries = 16)
    {
        auto made = IoRing::open(entries);
        if (!made) ADD_FAILURE() << "no ring";
        return made;
    }
    // The descriptors of this process open on the file.
    int open_on(const fs::path& file) const
    {
        int found = 0;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            std::error_code ec;
            if (fs::read_symlink(entry.path(), ec) == file) ++found;
        }
        return found;
    }
};

bool kernel_gives_rings()
{
    static const bool gives = IoRing::open(2) != nullptr;
    return gives;
}

#define SKIP_WITHOUT_RINGS()                                                                                           \
    if (!kernel_gives_rings()) GTEST_SKIP() << "this kernel gives no rings (too old, switched off, or forbidden)"

// What each operation comes back with, beside the plain call's answer: a
// descriptor or the same error for an open, the same bytes or the same
// error for a read, and a closed descriptor.
TEST_F(Ring, OpensReadsAndClosesAsThePlainCallsDo)
{
    SKIP_WITHOUT_RINGS();
    struct Case {
        const char* name;
        uint64_t offset;
    };
    const std::vector<Case> cases{
        {"a file", 0},
        {"a file", 100},
        {"a file", 5000},
        {"an empty file", 0},
        {"a folder", 0},
        {"no such file", 0},
        {"a folder/no such file", 0},
    };
    auto r = ring();
    ASSERT_TRUE(r);
    for (size_t i = 0; i < cases.size(); ++i) r->open_at(folder_fd, cases[i].name, O_RDONLY | O_CLOEXEC, i);
    ASSERT_TRUE(r->submit(unsigned(cases.size())));
    std::vector<int> opened(cases.size(), 0);
    EXPECT_EQ(r->take_completions([&](const IoRing::Completion& c) { opened[c.tag] = c.result; }), cases.size());

    std::vector<std::vector<char>> buffers(cases.size(), std::vector<char>(4096));
    unsigned reading = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string(cases[i].name) + " at " + std::to_string(cases[i].offset));
        const int plain = ::openat(folder_fd, cases[i].name, O_RDONLY | O_CLOEXEC);
        const int plain_error = plain < 0 ? errno : 0;
        if (plain < 0) {
            EXPECT_EQ(opened[i], -plain_error);
            continue;
        }
        ::close(plain);
        ASSERT_GE(opened[i], 0);
        r->read(opened[i], buffers[i].data(), uint32_t(buffers[i].size()), cases[i].offset, i);
        ++reading;
    }
    ASSERT_TRUE(r->submit(reading));
    std::vector<int> read(cases.size(), 0);
    EXPECT_EQ(r->take_completions([&](const IoRing::Completion& c) { read[c.tag] = c.result; }), reading);

    unsigned closing = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        if (opened[i] < 0) continue;
        SCOPED_TRACE(std::string(cases[i].name) + " at " + std::to_string(cases[i].offset));
        const int plain = ::openat(folder_fd, cases[i].name, O_RDONLY | O_CLOEXEC);
        std::vector<char> expected(buffers[i].size());
        const ssize_t n = ::pread(plain, expected.data(), expected.size(), off_t(cases[i].offset));
        const int plain_error = n < 0 ? errno : 0;
        ::close(plain);
        if (n < 0) {
            EXPECT_EQ(read[i], -plain_error);
        } else {
            ASSERT_EQ(read[i], n);
            EXPECT_EQ(std::string(buffers[i].data(), size_t(n)), std::string(expected.data(), size_t(n)));
        }
        r->close(opened[i], 100 + i);
        ++closing;
    }
    ASSERT_TRUE(r->submit(closing));
    EXPECT_EQ(r->take_completions([&](const IoRing::Completion& c) { EXPECT_EQ(c.result, 0) << c.tag; }), closing);
    EXPECT_EQ(r->outstanding(), 0u);
    for (size_t i = 0; i < cases.size(); ++i)
        if (opened[i] >= 0) EXPECT_EQ(::fcntl(opened[i], F_GETFD), -1) << cases[i].name << " left open";
    EXPECT_EQ(open_on(folder / "a file"), 0);
}

// A ring let go before its opens' completions were taken closes what they
// opened: nobody else knows those descriptors.
TEST_F(Ring, NothingItOpenedOutlivesIt)
{
    SKIP_WITHOUT_RINGS();
    const fs::path file = folder / "a file";
    for (const std::string way :
         {"handed over, completions not taken", "queued, not handed over", "handed over, some completions taken"}) {
        SCOPED_TRACE(way);
        std::vector<int> taken;
        {
            auto r = ring(16);
            ASSERT_TRUE(r);
            for (uint64_t i = 0; i < 6; ++i) r->open_at(folder_fd, "a file", O_RDONLY | O_CLOEXEC, i);
            if (way != "queued, not handed over") ASSERT_TRUE(r->submit(6));
            if (way == "handed over, some completions taken") {
                r->take_completions([&](const IoRing::Completion& c) { taken.push_back(c.result); });
                for (uint64_t i = 0; i < 6; ++i) r->open_at(folder_fd, "a file", O_RDONLY | O_CLOEXEC, i);
                ASSERT_TRUE(r->submit(0));
            }
        }
        // Completions taken are their taker's to close.
        EXPECT_EQ(open_on(file), int(taken.size()));
        for (int fd : taken) ::close(fd);
        EXPECT_EQ(open_on(file), 0);
    }
}

// Refused (as by a kernel without rings, or a sandbox's filter): there is
// none, and the callers make the plain calls.
TEST_F(Ring, ARefusedRingIsNone)
{
    set_io_rings_refused(true);
    EXPECT_EQ(IoRing::open(8), nullptr);
    set_io_rings_refused(false);
    if (kernel_gives_rings()) EXPECT_NE(IoRing::open(8), nullptr);
}

}  // namespace
