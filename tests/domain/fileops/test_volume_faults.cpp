// File runs on volumes unlike the system disk, on every machine: the answers
// of exFAT, FAT32 and network shares through FUSE (no no-replace rename, no
// hard links, no permission bits, a shorter name limit, another device) are
// injected at the primitives; names of up to 255 bytes cross volumes; and a
// frame that is a symbolic link stays where it is.
#include "domain/fileops/archive_backup.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/move_engine.h"
#include "fileops_fixture.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;
namespace faults = keldary::file_safety::faults;

namespace {

struct FaultsReset {
    ~FaultsReset() { faults::clear(); }
};

fs::path temp_path(const QTemporaryDir& dir) { return fs::path(dir.path().toStdString()); }

// A name of the given length in bytes, ending in ".fits"; `wide` spells it
// in two-byte characters where it can.
std::string long_name(size_t bytes, bool wide = false, char fill = 'n')
{
    std::string out;
    const std::string e_acute = "\xc3\xa9";
    while (out.size() + 5 < bytes) {
        if (wide && out.size() + 5 + 2 <= bytes)
            out += e_acute;
        else
            out += fill;
    }
    return out + ".fits";
}

}  // namespace

// ---- Partial names fit wherever the target's name fits

struct NameCase {
    const char* name;
    size_t bytes;
    bool wide;
};
void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class PartialNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(PartialNames, FitAndAreKnownAsTheTargetsOwn)
{
    const std::string name = long_name(GetParam().bytes, GetParam().wide);
    ASSERT_EQ(name.size(), GetParam().bytes);
    const fs::path partial = partial_path_for(fs::path("/archive") / name);
    const std::string partial_name = partial.filename().string();
    EXPECT_LE(partial_name.size(), 255u);
    EXPECT_EQ(partial_name.front(), '.');
    EXPECT_TRUE(is_partial_of(partial_name, name));
    // Another long name with the same beginning has partial files of its own.
    const std::string sibling = name.substr(0, name.size() - 6) + "x.fits";
    EXPECT_FALSE(is_partial_of(partial_name, sibling));
    EXPECT_FALSE(is_partial_of(partial_path_for(fs::path("/archive") / sibling).filename().string(), name));

    // And a copy under that name succeeds, leaving no partial file.
    QTemporaryDir dir;
    const fs::path source = temp_path(dir) / "source.fits", target = temp_path(dir) / name;
    test::write_file(source, "frame data");
    EXPECT_EQ(copy_verified(source, target), checksums::file_hash(source));
    EXPECT_EQ(test::read_file(target), "frame data");
    EXPECT_TRUE(test::partial_files(temp_path(dir)).empty());
}

INSTANTIATE_TEST_SUITE_P(Lengths, PartialNames,
                         ::testing::Values(NameCase{"short", 12, false}, NameCase{"longest_unshortened", 208, false},
                                           NameCase{"just_over", 209, false}, NameCase{"bytes_210", 210, false},
                                           NameCase{"bytes_255", 255, false},
                                           NameCase{"bytes_255_two_byte_characters", 255, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PartialNamesRecovery, ALeftPartialOfALongNameIsRemoved)
{
    QTemporaryDir dir;
    const fs::path target = temp_path(dir) / long_name(255);
    test::write_file(partial_path_for(target), "half");
    const fs::path other = temp_path(dir) / (long_name(255).substr(0, 249) + "x.fits");
    test::write_file(partial_path_for(other), "another copy's");
    EXPECT_EQ(remove_partials_of(target), 1);
    EXPECT_EQ(test::partial_files(temp_path(dir)).size(), 1u);
}

// ---- The verified copy under each answer of a file system

struct CopyCase {
    const char* name;
    std::vector<std::tuple<faults::Call, int, int>> injected;  // call, errno, times (-1: always)
    int expected_err;                                          // 0: the copy succeeds
    bool names_both;  // the message names source -> target (else the target alone)
};
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

const CopyCase copy_cases[] = {
    {"exfat_no_flag_no_links",
     {{faults::Call::RenameNoReplace, EINVAL, -1}, {faults::Call::Link, EPERM, -1}},
     0,
     false},
    {"fat32_no_flag_no_links_no_modes",
     {{faults::Call::RenameNoReplace, EINVAL, -1}, {faults::Call::Link, EPERM, -1}, {faults::Call::Chmod, ENOSYS, -1}},
     0,
     false},
    {"share_with_a_short_name_limit", {{faults::Call::CreateExclusive, ENAMETOOLONG, 1}}, 0, false},
    {"name_too_long_for_the_volume", {{faults::Call::CreateExclusive, ENAMETOOLONG, -1}}, ENAMETOOLONG, false},
    {"another_device", {{faults::Call::RenameNoReplace, EXDEV, -1}}, EXDEV, true},
    {"refused_permission_bits", {{faults::Call::Chmod, EIO, -1}}, EIO, false},
};

class CopyFaults : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyFaults, CopiesOrFailsNamingTheUsersFile)
{
    FaultsReset reset;
    QTemporaryDir dir;
    const fs::path source = temp_path(dir) / "capture" / "m31_001.fits";
    const fs::path target = temp_path(dir) / "archive" / "m31_001.fits";
    test::write_file(source, "light frame");
    fs::create_directories(target.parent_path());
    for (const auto& [call, err, times] : GetParam().injected) faults::inject(call, err, times);
    const int expected = GetParam().expected_err;
    if (expected == 0) {
        EXPECT_EQ(copy_verified(source, target), checksums::file_hash(source));
        EXPECT_EQ(test::read_file(target), "light frame");
    } else {
        try {
            copy_verified(source, target);
            FAIL() << "copied";
        } catch (const OSError& e) {
            const std::string named = GetParam().names_both ? "'" + source.string() + "' -> '" + target.string() + "'"
                                                            : "'" + target.string() + "'";
            EXPECT_EQ(e.message(),
                      "[Errno " + std::to_string(expected) + "] " + std::strerror(expected) + ": " + named);
        }
        EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_EQ(test::read_file(source), "light frame");
    EXPECT_TRUE(test::partial_files(temp_path(dir)).empty());
}

INSTANTIATE_TEST_SUITE_P(Answers, CopyFaults, ::testing::ValuesIn(copy_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Whole runs on a volume without no-replace rename and hard links

class RunsWithoutNoReplace : public ::testing::Test {
protected:
    test::ArchiveFixture archive{1};
    FaultsReset reset;
    void SetUp() override
    {
        faults::inject(faults::Call::RenameNoReplace, EINVAL);
        faults::inject(faults::Call::Link, EPERM);
        faults::inject(faults::Call::Chmod, ENOSYS);
    }
    void organise_and_undo(const fs::path& root)
    {
        const auto before = test::frame_states();
        const auto capture_before = test::tree_hashes(archive.capture);
        const OrganisePlan plan = archive.plan(root);
        ASSERT_GE(plan.moves.size(), 3u);
        const Manifest m = archive.run(plan);
        EXPECT_TRUE(m.failures().empty()) << m.failures().front().error;
        for (const PlannedMove& move : plan.moves) {
            EXPECT_FALSE(fs::exists(move.source)) << move.source;
            EXPECT_EQ(checksums::file_hash(move.target), before.at(move.frame_id).hash);
        }
        const UndoResult undone = archive.undo(m);
        EXPECT_EQ(undone.failed, 0);
        EXPECT_EQ(test::frame_states(), before);
        EXPECT_EQ(test::tree_hashes(archive.capture), capture_before);
        EXPECT_TRUE(test::partial_files(root).empty());
    }
};

TEST_F(RunsWithoutNoReplace, OrganiseWithinTheVolumeAndUndo)
{
    organise_and_undo(fs::canonical(archive.home.root()) / "Tidy");
}

TEST_F(RunsWithoutNoReplace, OrganiseOntoAnotherVolumeAndUndo)
{
    test::SecondVolume second(archive.home.root());
    if (!second.available()) GTEST_SKIP() << "no second file system (set KELDARY_TEST_SECOND_VOLUME)";
    organise_and_undo(second.path() / "Archive");
}

// A kill between the reservation of a target and the rename over it leaves
// an empty file at the target; recovery takes it away and the file stays at
// its source.
TEST_F(RunsWithoutNoReplace, RecoveryRemovesAReservationLeftByAKill)
{
    const fs::path root = fs::canonical(archive.home.root()) / "Tidy";
    const auto before = test::frame_states();
    const OrganisePlan plan = archive.plan(root);
    ASSERT_FALSE(plan.moves.empty());
    struct Killed {};
    // The run's manifest is put in place the same way first; the first frame's rename comes next.
    int reserved = 0;
    set_crash_hook([&reserved](const char* point) {
        if (std::string(point) == "target-reserved" && ++reserved == 2) throw Killed{};
    });
    EXPECT_THROW(archive.run(plan), Killed);
    set_crash_hook({});
    db::reset();
    const PlannedMove& first = plan.moves.front();
    ASSERT_TRUE(fs::exists(first.target));
    EXPECT_EQ(fs::file_size(first.target), 0u);
    archive.recover();
    EXPECT_FALSE(fs::exists(first.target));
    EXPECT_EQ(test::frame_states(), before);
    EXPECT_EQ(archive.plan(root).moves.size(), plan.moves.size());
}

// ---- Long names across volumes

class LongNames : public ::testing::TestWithParam<size_t> {};

TEST_P(LongNames, OrganiseAndBackupOntoAnotherVolume)
{
    test::ArchiveFixture archive(1);
    test::SecondVolume second(archive.home.root());
    if (!second.available()) GTEST_SKIP() << "no second file system (set KELDARY_TEST_SECOND_VOLUME)";
    // One light under a long name, as a capture program that writes every
    // setting into the name would leave it.
    int64_t id = 0;
    db::session_scope([&](db::Session& s) {
        id = s.scalar_int("SELECT min(id) FROM frame WHERE frame_type = 'light'").value();
        const fs::path path = test::catalogue_paths().at(id);
        const fs::path renamed = path.parent_path() / long_name(GetParam());
        fs::rename(path, renamed);
        const fs::path rel = fs::path(s.scalar_text("SELECT relative_path FROM frame WHERE id = ?", id).value());
        s.execute("UPDATE frame SET relative_path = ?, file_name = ? WHERE id = ?",
                  (rel.parent_path() / renamed.filename()).string(), renamed.filename().string(), id);
    });
    const auto before = test::frame_states();

    // The backup copies it out, leaving the catalogue as it is.
    const fs::path dest = second.path() / "Backup";
    const BackupPlan backup = db::session_scope([&](db::Session& s) {
        std::vector<BackupCandidate> every;
        auto& st = s.prepare("SELECT id, name FROM project ORDER BY name");
        while (st.step()) {
            BackupCandidate candidate;
            candidate.project_id = st.get_int(0);
            candidate.name = st.get_text(1);
            every.push_back(candidate);
        }
        st.reset();
        return build_plan(s, every, std::nullopt, dest, LAYOUT_ARCHIVE, false);
    });
    bool planned = false;
    for (const BackupItem& item : backup.ready_items()) planned = planned || item.frame_id == id;
    ASSERT_TRUE(planned);
    const Manifest copied = execute(backup);
    EXPECT_TRUE(copied.failures().empty()) << copied.failures().front().error;
    for (const BackupItem& item : backup.ready_items()) {
        if (item.frame_id == id) {
            EXPECT_EQ(checksums::file_hash(item.target), before.at(id).hash);
        }
    }

    // The organise moves it onto the other volume, and the undo brings it back.
    const OrganisePlan plan = archive.plan(second.path() / "Archive");
    const Manifest moved = archive.run(plan);
    EXPECT_TRUE(moved.failures().empty()) << moved.failures().front().error;
    EXPECT_EQ(test::catalogue_paths().at(id).filename().string(), long_name(GetParam()));
    EXPECT_EQ(archive.undo(moved).failed, 0);
    EXPECT_EQ(test::frame_states(), before);
    EXPECT_TRUE(test::partial_files(second.path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Bytes, LongNames, ::testing::Values(size_t(210), size_t(255)),
                         [](const auto& info) { return "name_of_" + std::to_string(info.param) + "_bytes"; });

// ---- A frame that is a symbolic link

struct LinkCase {
    const char* name;
    bool archive_on_second;  // the archive on the other volume
    bool content_on_second;  // the file the link names on the other volume
};
void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.name; }

class LinkedFrame : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkedFrame, StaysALinkWithAReasonAndUndoIsExact)
{
    test::ArchiveFixture archive(1);
    test::SecondVolume second(archive.home.root());
    const LinkCase& c = GetParam();
    if ((c.archive_on_second || c.content_on_second) && !second.available())
        GTEST_SKIP() << "no second file system (set KELDARY_TEST_SECOND_VOLUME)";
    const int64_t id = db::session_scope(
        [](db::Session& s) { return s.scalar_int("SELECT min(id) FROM frame WHERE frame_type = 'light'").value(); });
    const fs::path link = test::catalogue_paths().at(id);
    const fs::path content =
        (c.content_on_second ? second.path() : fs::canonical(archive.home.root())) / "Elsewhere" / "frame.fits";
    fs::create_directories(content.parent_path());
    fs::copy_file(link, content);
    fs::remove(link);
    fs::create_symlink(content, link);
    const auto before = test::frame_states();
    const fs::path root = c.archive_on_second ? second.path() / "Archive" : fs::canonical(archive.home.root()) / "Tidy";
    const OrganisePlan plan = archive.plan(root);
    const Manifest m = archive.run(plan);

    std::optional<fs::path> planned_target;
    for (const PlannedMove& move : plan.moves)
        if (move.frame_id == id) planned_target = move.target;
    if (planned_target) {
        // Refused with its reason, and nothing of it written anywhere.
        bool refused = false;
        for (const FailureRecord& f : m.failures())
            refused = refused || (f.source == link.string() && f.error.find(SOURCE_IS_LINK) != std::string::npos);
        EXPECT_TRUE(refused);
        EXPECT_FALSE(fs::exists(fs::symlink_status(*planned_target)));
    }
    EXPECT_EQ(m.failures().size(), planned_target ? 1u : 0u);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), content);
    EXPECT_EQ(test::catalogue_paths().at(id), link);

    EXPECT_EQ(archive.undo(m).failed, 0);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), content);
    EXPECT_EQ(test::frame_states(), before);
    EXPECT_EQ(test::tree_hashes(root), (std::map<std::string, std::string>{}));
}

INSTANTIATE_TEST_SUITE_P(Volumes, LinkedFrame,
                         ::testing::Values(LinkCase{"all_on_one_volume", false, false},
                                           LinkCase{"archive_on_the_link_targets_volume", true, true},
                                           LinkCase{"archive_on_the_links_own_volume", false, true},
                                           LinkCase{"archive_elsewhere", true, false}),
                         [](const auto& info) { return std::string(info.param.name); });
