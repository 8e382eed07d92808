// The no-replace rename on file systems this machine may not have: each
// answer such a file system gives (no RENAME_NOREPLACE, no hard links, no
// permission bits, another device) is injected at the system call, and the
// rename must still put the file in place without ever replacing another,
// or fail naming both files and the reason with everything as it was.
#include "base/file_safety.h"

#include "support/test_support.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace keldary;
using namespace keldary::file_safety;
namespace fs = std::filesystem;

namespace {

struct FaultsReset {
    ~FaultsReset() { faults::clear(); }
};

struct RenameCase {
    const char* name;
    int no_replace_err;  // answered by renameat2(RENAME_NOREPLACE); 0: none injected
    int link_err;        // answered by link(); 0: none injected
    int expected_err;    // 0: the file is renamed
};

void PrintTo(const RenameCase& c, std::ostream* os) { *os << c.name; }

const RenameCase rename_cases[] = {
    {"no_flag_EINVAL_link_works", EINVAL, 0, 0},
    {"no_flag_ENOSYS_link_works", ENOSYS, 0, 0},
    {"exfat_EINVAL_then_link_EPERM", EINVAL, EPERM, 0},
    {"fuse_ENOSYS_then_link_ENOSYS", ENOSYS, ENOSYS, 0},
    {"no_flag_then_link_EOPNOTSUPP", EINVAL, EOPNOTSUPP, 0},
    {"other_device_EXDEV", EXDEV, 0, EXDEV},
    {"name_too_long_ENAMETOOLONG", ENAMETOOLONG, 0, ENAMETOOLONG},
    {"no_flag_then_link_EIO", EINVAL, EIO, EIO},
};

class RenameFaults : public ::testing::TestWithParam<RenameCase> {
protected:
    QTemporaryDir dir;
    FaultsReset reset;
    fs::path at(const char* name) const { return fs::path(dir.path().toStdString()) / name; }
};

}  // namespace

TEST_P(RenameFaults, PutsTheFileInPlaceOrFailsNamingBothFiles)
{
    const RenameCase& c = GetParam();
    const fs::path from = at(".a.fits.partial"), to = at("a.fits"), shown = at("capture-a.fits");
    test::write_file(from, "frame");
    if (c.no_replace_err) faults::inject(faults::Call::RenameNoReplace, c.no_replace_err);
    if (c.link_err) faults::inject(faults::Call::Link, c.link_err);
    if (c.expected_err == 0) {
        rename_no_replace(from, to, shown);
        EXPECT_FALSE(fs::exists(from));
        EXPECT_EQ(test::read_file(to), "frame");
        EXPECT_EQ(fs::hard_link_count(to), 1u);
        return;
    }
    try {
        rename_no_replace(from, to, shown);
        FAIL() << "renamed";
    } catch (const FileExistsError&) {
        FAIL() << "a refusal of the file system is no existing target";
    } catch (const OSError& e) {
        EXPECT_EQ(e.message(),
                  "[Errno " + std::to_string(c.expected_err) + "] " + std::strerror(c.expected_err) + ": '" +
                      shown.string() + "' -> '" + to.string() + "'");
    }
    EXPECT_EQ(test::read_file(from), "frame");
    EXPECT_FALSE(fs::exists(to));
}

TEST_P(RenameFaults, NeverReplacesAFileAtTheTarget)
{
    const RenameCase& c = GetParam();
    const fs::path from = at("new.fits"), to = at("old.fits");
    test::write_file(from, "new");
    test::write_file(to, "old");
    if (c.no_replace_err) faults::inject(faults::Call::RenameNoReplace, c.no_replace_err);
    if (c.link_err) faults::inject(faults::Call::Link, c.link_err);
    EXPECT_THROW(rename_no_replace(from, to), OSError);
    EXPECT_EQ(test::read_file(to), "old");
    EXPECT_EQ(test::read_file(from), "new");
}

INSTANTIATE_TEST_SUITE_P(Answers, RenameFaults, ::testing::ValuesIn(rename_cases),
                         [](const auto& info) { return std::string(info.param.name); });

class Reservation : public ::testing::Test {
protected:
    QTemporaryDir dir;
    FaultsReset reset;
    fs::path from = fs::path(dir.path().toStdString()) / "from.fits";
    fs::path to = fs::path(dir.path().toStdString()) / "to.fits";
    void SetUp() override
    {
        test::write_file(from, "frame");
        faults::inject(faults::Call::RenameNoReplace, EINVAL);
        faults::inject(faults::Call::Link, EPERM);
    }
};

// Another program takes the name between the reservation and the rename: its
// file stays and the rename is refused as for any file at the target.
TEST_F(Reservation, ReplacedMeanwhileIsNeverRenamedOver)
{
    faults::set_step_hook([&](const char* step) {
        if (std::string(step) != "target-reserved") return;
        fs::remove(to);
        test::write_file(to, "someone else's");
    });
    try {
        rename_no_replace(from, to);
        FAIL() << "renamed over another file";
    } catch (const FileExistsError& e) {
        EXPECT_EQ(e.message(), "target already exists: " + to.string());
    }
    EXPECT_EQ(test::read_file(to), "someone else's");
    EXPECT_EQ(test::read_file(from), "frame");
}

// The rename over the reservation refused: the reservation goes again and
// the error names the file and why.
TEST_F(Reservation, AFailedRenameTakesTheReservationBack)
{
    faults::inject(faults::Call::Rename, EACCES);
    try {
        rename_no_replace(from, to);
        FAIL() << "renamed";
    } catch (const PermissionError& e) {
        EXPECT_NE(e.message().find("Permission denied: '" + from.string() + "' -> '" + to.string() + "'"),
                  std::string::npos)
            << e.message();
    }
    EXPECT_FALSE(fs::exists(to));
    EXPECT_EQ(test::read_file(from), "frame");
}

// A kill between reservation and rename leaves an empty file beside the whole
// source; nothing else is ever left at the target.
TEST_F(Reservation, BetweenItsStepsTheTargetIsEmptyAndTheSourceWhole)
{
    bool seen = false;
    faults::set_step_hook([&](const char* step) {
        if (std::string(step) != "target-reserved") return;
        seen = true;
        EXPECT_EQ(fs::file_size(to), 0u);
        EXPECT_EQ(test::read_file(from), "frame");
    });
    rename_no_replace(from, to);
    EXPECT_TRUE(seen);
    EXPECT_EQ(test::read_file(to), "frame");
    EXPECT_FALSE(fs::exists(from));
}

TEST(SetMode, AFileSystemWithoutModesKeepsItsOwn)
{
    FaultsReset reset;
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "f";
    UniqueFd fd = create_exclusive(file, 0600);
    for (int err : {ENOSYS, EOPNOTSUPP, EPERM}) {
        SCOPED_TRACE(std::strerror(err));
        faults::inject(faults::Call::Chmod, err, 1);
        EXPECT_NO_THROW(set_mode(fd.get(), 0644, file));
    }
    faults::inject(faults::Call::Chmod, EIO, 1);
    EXPECT_THROW(set_mode(fd.get(), 0644, file), OSError);
    set_mode(fd.get(), 0640, file);
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}
