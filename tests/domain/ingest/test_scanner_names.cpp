// What the scan makes of names and entries that Linux volumes allow and
// Windows-formatted ones do not: two names differing only in letter case are
// two frames (folded together only where the volume folds case), and every
// entry the walk leaves out (pipes, devices, sockets, unreadable folders,
// paths past the system's limit, links it does not follow) is named in the
// scan's result with why.
#include "domain/ingest/scanner.h"

#include "db/models.h"
#include "domain/ingest/volumes.h"
#include "support/fits_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace keldary;
using namespace keldary::scanner;
namespace fs = std::filesystem;

namespace {

int64_t catalogue_count(const std::string& sql)
{
    return db::session_scope([&](db::Session& s) { return s.scalar_int(sql).value_or(-1); });
}

class Names : public ::testing::Test {
protected:
    test::TempDataHome home;
    fs::path root;

    void SetUp() override
    {
        root = fs::canonical(home.root()) / "Captures";
        fs::create_directories(root);
    }
    ScanResult scan(const fs::path& folder)
    {
        return db::session_scope([&](db::Session& s) { return scan_folder(s, folder); });
    }
    ScanResult scan() { return scan(root); }
    std::string rel(const fs::path& p)
    {
        auto info = volumes::volume_info(root.string());
        return volumes::relative_path(p.string(), info.last_known_mount);
    }
    std::optional<db::Frame> frame(const fs::path& p)
    {
        return db::session_scope(
            [&](db::Session& s) { return db::select_one<db::Frame>(s, "WHERE relative_path = ?", rel(p)); });
    }
};

test::Capture capture_at(const std::string& date_obs)
{
    test::Capture c;
    c.date_obs = date_obs;
    return c;
}

}  // namespace

// ---- Letter case

TEST_F(Names, TwoFilesDifferingOnlyInLetterCaseAreTwoFrames)
{
    test::write_fits(root / "n/light.fits", test::nina_keys(capture_at("2024-10-05T22:00:00")));
    test::write_fits(root / "n/LIGHT.fits", test::nina_keys(capture_at("2024-10-05T22:30:00")));
    test::write_file(root / "n/thumb.jpg", "small");
    test::write_file(root / "n/THUMB.jpg", "larger one");
    const ScanResult first = scan();
    EXPECT_EQ(first.frames_added, 2);
    EXPECT_TRUE(first.unreadable.empty());
    EXPECT_EQ(first.artifacts.added, 2);
    ASSERT_TRUE(frame(root / "n/light.fits"));
    ASSERT_TRUE(frame(root / "n/LIGHT.fits"));
    EXPECT_NE(frame(root / "n/light.fits")->id, frame(root / "n/LIGHT.fits")->id);
    // Each row holds its own file's header.
    EXPECT_NE(frame(root / "n/light.fits")->captured_at, frame(root / "n/LIGHT.fits")->captured_at);
    EXPECT_EQ(catalogue_count("SELECT count(*) FROM scan_error"), 0);

    const ScanResult again = scan();
    EXPECT_EQ(again.frames_unchanged, 2);
    EXPECT_EQ(again.frames_added + again.frames_updated, 0);
    EXPECT_EQ(again.artifacts.unchanged, 2);
    EXPECT_EQ(catalogue_count("SELECT count(*) FROM frame"), 2);
    EXPECT_EQ(catalogue_count("SELECT count(*) FROM pipeline_artifact"), 2);
}

TEST_F(Names, ATwinAddedLaterLeavesTheCataloguedFrameAlone)
{
    test::write_fits(root / "n/M31_01.fits", test::nina_keys(capture_at("2024-10-05T22:00:00")));
    scan();
    const auto known = frame(root / "n/M31_01.fits");
    ASSERT_TRUE(known);
    test::write_fits(root / "n/m31_01.FITS", test::nina_keys(capture_at("2024-10-05T23:00:00")));
    const ScanResult r = scan();
    EXPECT_EQ(r.frames_added, 1);
    EXPECT_EQ(r.frames_unchanged, 1);
    EXPECT_TRUE(r.unreadable.empty());
    EXPECT_EQ(frame(root / "n/M31_01.fits")->id, known->id);
    EXPECT_EQ(frame(root / "n/M31_01.fits")->captured_at, known->captured_at);
    ASSERT_TRUE(frame(root / "n/m31_01.FITS"));
}

// On a volume that keeps letter case apart, a folder "night" beside the
// scanned "Night" is another folder: its rows are not the scanned files'.
TEST_F(Names, ASiblingFolderDifferingInCaseKeepsItsRows)
{
    test::write_fits(root / "night/a.fits", test::nina_keys(capture_at("2024-10-05T22:00:00")));
    test::write_fits(root / "Night/a.fits", test::nina_keys(capture_at("2024-10-06T22:00:00")));
    scan(root / "night");
    const auto lower = frame(root / "night/a.fits");
    ASSERT_TRUE(lower);
    const ScanResult r = scan(root / "Night");
    EXPECT_EQ(r.frames_added, 1);
    EXPECT_EQ(frame(root / "night/a.fits")->id, lower->id);
    EXPECT_EQ(frame(root / "night/a.fits")->captured_at, lower->captured_at);
    EXPECT_EQ(catalogue_count("SELECT count(*) FROM frame"), 2);
}

// A file renamed in letter case only (its old spelling gone) keeps its row.
TEST_F(Names, AFileRenamedInLetterCaseKeepsItsRow)
{
    test::write_fits(root / "n/b.fits", test::nina_keys(capture_at("2024-10-05T22:00:00")));
    test::write_file(root / "n/b_thn.jpg", "thumb");
    scan();
    const int64_t id = frame(root / "n/b.fits")->id;
    fs::rename(root / "n/b.fits", root / "n/B.FITS");
    fs::rename(root / "n/b_thn.jpg", root / "n/B_THN.jpg");
    const ScanResult r = scan();
    EXPECT_EQ(r.frames_unchanged, 1);
    EXPECT_EQ(r.frames_added, 0);
    EXPECT_EQ(r.artifacts.added, 0);
    EXPECT_EQ(frame(root / "n/B.FITS")->id, id);
    EXPECT_EQ(catalogue_count("SELECT count(*) FROM pipeline_artifact"), 1);
    EXPECT_EQ(catalogue_count("SELECT count(*) FROM pipeline_artifact WHERE relative_path LIKE '%/n/B!_THN.jpg' "
                              "ESCAPE '!'"),
              1);
}

namespace {

// A FAT volume through FUSE (fusefat on an image file), removed with the object.
class FatVolume {
public:
    explicit FatVolume(const fs::path& base)
    {
        image_ = base / "fat.img";
        mount_ = base / "fat";
        fs::create_directories(mount_);
        if (::system("command -v fusefat >/dev/null 2>&1 && command -v mkfs.vfat >/dev/null 2>&1") != 0) {
            why_ = "fusefat and mkfs.vfat are not installed (packages fusefat, dosfstools)";
            return;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_ = "no usable /dev/fuse";
            return;
        }
        const std::string make = "truncate -s 32M '" + image_.string() + "' && mkfs.vfat '" + image_.string() +
            "' >/dev/null 2>&1 && fusefat -o rw+ '" + image_.string() + "' '" + mount_.string() + "' >/dev/null 2>&1";
        if (::system(make.c_str()) != 0) {
            why_ = "fusefat could not mount a FAT image here";
            return;
        }
        mounted_ = true;
    }
    ~FatVolume()
    {
        if (mounted_) (void)::system(("fusermount -u '" + mount_.string() + "' >/dev/null 2>&1").c_str());
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const fs::path& path() const { return mount_; }

private:
    fs::path image_, mount_;
    bool mounted_ = false;
    std::string why_;
};

}  // namespace

// On a FAT volume, which folds letter case, a row written in another case is
// the file the walk lists now, even though the old spelling still opens it.
TEST_F(Names, OnAVolumeThatFoldsCaseARowOfAnotherSpellingIsTheSameFile)
{
    FatVolume fat(fs::canonical(home.root()));
    if (!fat.mounted()) GTEST_SKIP() << fat.why();
    const fs::path night = fat.path() / "Night";
    test::write_fits(night / "LIGHT.FITS", test::nina_keys(capture_at("2024-10-05T22:00:00")));
    const ScanResult first = scan(fat.path());
    ASSERT_EQ(first.frames_added, 1);
    const int64_t id = catalogue_count("SELECT id FROM frame");
    // Renamed in letter case through the volume: the old spelling still opens it.
    fs::rename(night / "LIGHT.FITS", night / "tmp.fits");
    fs::rename(night / "tmp.fits", night / "light.fits");
    ASSERT_TRUE(fs::exists(night / "LIGHT.FITS"));
    const ScanResult r = scan(fat.path());
    EXPECT_EQ(r.frames_added, 0);
    EXPECT_EQ(r.frames_unchanged + r.frames_updated, 1);
    EXPECT_EQ(catalogue_count("SELECT count(*) FROM frame"), 1);
    EXPECT_EQ(catalogue_count("SELECT id FROM frame"), id);
    EXPECT_EQ(catalogue_count(
                  "SELECT count(*) FROM frame WHERE file_name = 'light.fits' OR relative_path LIKE '%/light.fits'"),
              1);
}

// ---- Entries the walk leaves out

namespace {

// Clears the effective capabilities that let root read any folder, for this
// thread and the threads it starts (the walk's), and puts them back after.
class WithoutReadOverride {
public:
    WithoutReadOverride()
    {
        if (::geteuid() != 0) {
            ok_ = true;
            return;
        }
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        ok_ = ::syscall(SYS_capset, &header_, lowered) == 0;
        lowered_ = ok_;
    }
    ~WithoutReadOverride()
    {
        if (lowered_) (void)::syscall(SYS_capset, &header_, saved_);
    }
    bool ok() const { return ok_; }

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool ok_ = false;
    bool lowered_ = false;
};

// Makes a chain of folders below root (relative to each other, as no path
// that long can be opened whole) until the path passes the system's limit.
// Returns the path text of the first folder past it.
std::string make_deep_tree(const fs::path& root, int& depth)
{
    const std::string name(200, 'd');
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string path = root.string();
    std::string first_past;
    depth = 0;
    while (fd >= 0 && path.size() < PATH_MAX + 400) {
        if (::mkdirat(fd, name.c_str(), 0755) != 0) break;
        const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        path += "/" + name;
        ++depth;
        if (first_past.empty() && path.size() >= PATH_MAX) first_past = path;
    }
    if (fd >= 0) {
        // A file at the bottom that no walk by whole paths can reach.
        const int file = ::openat(fd, "deep.fits", O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (file >= 0) {
            (void)::write(file, "SIMPLE", 6);
            ::close(file);
        }
        ::close(fd);
    }
    return first_past;
}

// Removes the chain again, innermost first, by relative names.
void remove_deep_tree(int fd, int depth)
{
    const std::string name(200, 'd');
    if (depth == 0) {
        ::unlinkat(fd, "deep.fits", 0);
        return;
    }
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (next >= 0) {
        remove_deep_tree(next, depth - 1);
        ::close(next);
    }
    ::unlinkat(fd, name.c_str(), AT_REMOVEDIR);
}

std::map<std::string, SkippedEntry> by_name(const std::vector<SkippedEntry>& entries, const fs::path& root)
{
    std::map<std::string, SkippedEntry> out;
    for (const auto& e : entries) out[fs::path(e.path).lexically_relative(root).string()] = e;
    return out;
}

}  // namespace

TEST_F(Names, TheResultNamesEveryEntryTheWalkLeftOutAndWhy)
{
    test::write_fits(root / "n/light.fits", test::nina_keys(capture_at("2024-10-05T22:00:00")));
    ASSERT_EQ(::mkfifo((root / "n/pipe.fits").c_str(), 0644), 0);
    const bool device = ::mknod((root / "n/tty").c_str(), S_IFCHR | 0600, makedev(5, 0)) == 0;
    {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string where = (root / "n/control.sock").string();
        ASSERT_LT(where.size(), sizeof address.sun_path);
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", where.c_str());
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(s);
    }
    fs::create_directories(root / "elsewhere");
    fs::create_symlink(root / "elsewhere", root / "n/linked folder");
    fs::create_symlink(root / "n/gone.fits", root / "n/dangling.fits");
    test::write_fits(root / "closed/hidden.fits", test::nina_keys(capture_at("2024-10-05T22:10:00")));
    fs::permissions(root / "closed", fs::perms::none);
    int depth = 0;
    const std::string first_past = make_deep_tree(root, depth);
    ASSERT_FALSE(first_past.empty());

    ScanResult r;
    {
        WithoutReadOverride unprivileged;
        if (!unprivileged.ok()) {
            fs::permissions(root / "closed", fs::perms::owner_all);
            GTEST_SKIP() << "cannot drop the capability to read every folder";
        }
        r = scan();
    }
    fs::permissions(root / "closed", fs::perms::owner_all);
    {
        const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        remove_deep_tree(fd, depth);
        ::close(fd);
    }

    EXPECT_EQ(r.frames_added, 1);
    EXPECT_TRUE(r.unreadable.empty());
    const auto skipped = by_name(r.skipped, root);
    for (const auto& [name, e] : skipped) std::printf("skipped %s: %s\n", name.c_str(), skip_reason_text(e).c_str());
    ASSERT_TRUE(skipped.count("n/pipe.fits"));
    EXPECT_EQ(skipped.at("n/pipe.fits").kind, SkipKind::NamedPipe);
    EXPECT_EQ(skip_reason_text(skipped.at("n/pipe.fits")), "a named pipe (FIFO), not a file");
    if (device) {
        ASSERT_TRUE(skipped.count("n/tty"));
        EXPECT_EQ(skipped.at("n/tty").kind, SkipKind::DeviceNode);
    }
    ASSERT_TRUE(skipped.count("n/control.sock"));
    EXPECT_EQ(skipped.at("n/control.sock").kind, SkipKind::Socket);
    ASSERT_TRUE(skipped.count("n/linked folder"));
    EXPECT_EQ(skipped.at("n/linked folder").kind, SkipKind::FolderLink);
    ASSERT_TRUE(skipped.count("n/dangling.fits"));
    EXPECT_EQ(skipped.at("n/dangling.fits").kind, SkipKind::BrokenLink);
    ASSERT_TRUE(skipped.count("closed"));
    EXPECT_EQ(skipped.at("closed").kind, SkipKind::UnreadableFolder);
    EXPECT_EQ(skip_reason_text(skipped.at("closed")), "a folder that cannot be read: Permission denied");
    const std::string deep = fs::path(first_past).lexically_relative(root).string();
    ASSERT_TRUE(skipped.count(deep)) << "the first folder past the limit";
    EXPECT_EQ(skipped.at(deep).kind, SkipKind::PathTooLong);
    EXPECT_EQ(skip_reason_text(skipped.at(deep)),
              "its path is longer than the system's limit of " + std::to_string(PATH_MAX) + " bytes");
    EXPECT_EQ(skipped.size(), device ? 7u : 6u);
    // In walk order: the root's own entries first, then each folder's in turn.
    ASSERT_FALSE(r.skipped.empty());
    EXPECT_EQ(fs::path(r.skipped.front().path).filename(), "closed");
}

TEST_F(Names, AnIgnoredEntryIsNotReportedAsSkipped)
{
    test::write_fits(root / "n/light.fits", test::nina_keys(capture_at("2024-10-05T22:00:00")));
    ASSERT_EQ(::mkfifo((root / "n/pipe.fits").c_str(), 0644), 0);
    fs::create_directories(root / "quiet");
    ASSERT_EQ(::mkfifo((root / "quiet/pipe.fits").c_str(), 0644), 0);
    std::vector<SkippedEntry> skipped;
    iter_files(root, rel(root), {rel(root / "quiet")}, &skipped);
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].path, (root / "n/pipe.fits").string());
}
