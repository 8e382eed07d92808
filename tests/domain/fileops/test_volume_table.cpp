// The file runs on each kind of volume a user plugs in: tmpfs beside the
// system disk, and exFAT, FAT32 and NTFS images mounted through their FUSE
// drivers by the test itself (skipped with the reason where the machine
// cannot mount). On each: an organise onto the volume and one within it,
// both undone exactly, a backup onto it, a file under the longest name the
// volume takes, and whether a hard-link output is possible there.
#include "domain/fileops/archive_backup.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/move_engine.h"
#include "fileops_fixture.h"
#include "support/fuse_volume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>

using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace {

struct VolumeCase {
    const char* name;
    std::optional<test::FuseKind> fuse;  // absent: tmpfs
    bool hard_links;
    // Whether the volume takes two names that differ only in case for one.
    bool folds_case = false;
};
void PrintTo(const VolumeCase& c, std::ostream* os) { *os << c.name; }

// The volume of a case: a folder on /dev/shm, or a mounted image.
class Volume {
public:
    explicit Volume(const VolumeCase& c, const fs::path& near)
    {
        if (c.fuse) {
            fuse_ = std::make_unique<test::FuseVolume>(*c.fuse);
            if (!fuse_->mounted()) reason_ = fuse_->skip_reason();
            return;
        }
        shm_ = std::make_unique<test::SecondVolume>(near);
        if (!shm_->available()) reason_ = "no tmpfs beside the test folder (set KELDARY_TEST_SECOND_VOLUME)";
    }
    ~Volume()
    {
        if (fuse_) {
            EXPECT_TRUE(fuse_->unmount());
            EXPECT_FALSE(test::is_mount_point(fuse_->path()));
        }
    }
    const std::string& skip_reason() const { return reason_; }
    fs::path path() const { return fuse_ ? fuse_->path() : shm_->path(); }

private:
    std::unique_ptr<test::FuseVolume> fuse_;
    std::unique_ptr<test::SecondVolume> shm_;
    std::string reason_;
};

std::vector<BackupCandidate> every_project(db::Session& s)
{
    std::vector<BackupCandidate> out;
    auto& st = s.prepare("SELECT id, name FROM project ORDER BY name");
    while (st.step()) {
        BackupCandidate c;
        c.project_id = st.get_int(0);
        c.name = st.get_text(1);
        out.push_back(c);
    }
    st.reset();
    return out;
}

void organise_and_undo(test::ArchiveFixture& archive, const fs::path& root)
{
    const auto before = test::frame_states();
    const auto capture_before = test::tree_hashes(archive.capture);
    const OrganisePlan plan = archive.plan(root);
    ASSERT_GE(plan.moves.size(), 3u);
    const Manifest m = archive.run(plan);
    EXPECT_TRUE(m.failures().empty()) << m.failures().front().error;
    for (const PlannedMove& move : plan.moves) {
        EXPECT_FALSE(fs::exists(move.source)) << move.source;
        EXPECT_EQ(checksums::file_hash(move.target), before.at(move.frame_id).hash) << move.target;
    }
    EXPECT_EQ(test::catalogue_paths().size(), before.size());
    const UndoResult undone = archive.undo(m);
    EXPECT_EQ(undone.failed, 0);
    EXPECT_EQ(test::frame_states(), before);
    EXPECT_EQ(test::tree_hashes(archive.capture), capture_before);
    EXPECT_TRUE(test::partial_files(root.parent_path()).empty());
}

class VolumeTable : public ::testing::TestWithParam<VolumeCase> {};

}  // namespace

TEST_P(VolumeTable, OrganiseOntoTheVolumeAndUndo)
{
    test::ArchiveFixture archive(1);
    Volume volume(GetParam(), archive.home.root());
    if (!volume.skip_reason().empty()) GTEST_SKIP() << volume.skip_reason();
    organise_and_undo(archive, volume.path() / "Archive");
}

TEST_P(VolumeTable, OrganiseWithinTheVolumeAndUndo)
{
    test::TempDataHome home;
    Volume volume(GetParam(), home.root());
    if (!volume.skip_reason().empty()) GTEST_SKIP() << volume.skip_reason();
    // The capture tree itself on the volume, as on a drive from the capture computer.
    const fs::path capture = volume.path() / "Capture";
    test::TreeOptions options;
    options.lights_per_filter = 1;
    options.processing = false;
    test::write_capture_tree(capture, options);
    db::session_scope([&](db::Session& s) { scanner::scan_folder(s, capture, true); });
    const auto before = test::frame_states();
    const auto capture_before = test::tree_hashes(capture);
    const fs::path root = volume.path() / "Archive";
    const OrganisePlan plan =
        db::session_scope([&](db::Session& s) { return build_plan(s, root, DEFAULT_PROJECT_TEMPLATE); });
    ASSERT_GE(plan.moves.size(), 3u);
    const Manifest m = db::session_scope([&](db::Session& s) { return execute_plan(s, plan); });
    EXPECT_TRUE(m.failures().empty()) << m.failures().front().error;
    for (const PlannedMove& move : plan.moves)
        EXPECT_EQ(checksums::file_hash(move.target), before.at(move.frame_id).hash) << move.target;
    const UndoResult undone = db::session_scope([&](db::Session& s) { return undo(s, m); });
    EXPECT_EQ(undone.failed, 0);
    EXPECT_EQ(test::frame_states(), before);
    EXPECT_EQ(test::tree_hashes(capture), capture_before);
    EXPECT_TRUE(test::partial_files(volume.path()).empty());
}

TEST_P(VolumeTable, BackupOntoTheVolume)
{
    test::ArchiveFixture archive(1);
    Volume volume(GetParam(), archive.home.root());
    if (!volume.skip_reason().empty()) GTEST_SKIP() << volume.skip_reason();
    const fs::path dest = volume.path() / "Backup";
    const BackupPlan plan = db::session_scope(
        [&](db::Session& s) { return build_plan(s, every_project(s), std::nullopt, dest, LAYOUT_ARCHIVE, false); });
    ASSERT_FALSE(plan.ready_items().empty());
    for (const BackupItem& item : plan.blocked_items())
        ADD_FAILURE() << item.target << ": " << item.status << " " << item.reason.value_or("");
    if (HasFailure()) return;
    const Manifest m = execute(plan);
    EXPECT_TRUE(m.failures().empty()) << m.failures().front().error;
    const auto states = test::frame_states();
    for (const BackupItem& item : plan.ready_items())
        EXPECT_EQ(checksums::file_hash(item.target), states.at(item.frame_id).hash) << item.target;
    EXPECT_TRUE(test::partial_files(dest).empty());
}

TEST_P(VolumeTable, TheLongestNameCopiesOntoTheVolume)
{
    QTemporaryDir dir;
    Volume volume(GetParam(), fs::path(dir.path().toStdString()));
    if (!volume.skip_reason().empty()) GTEST_SKIP() << volume.skip_reason();
    const fs::path source = fs::path(dir.path().toStdString()) / "frame.fits";
    test::write_file(source, "light");
    for (size_t bytes : {size_t(210), size_t(255)}) {
        SCOPED_TRACE(bytes);
        const fs::path target = volume.path() / (std::string(bytes - 5, 'n') + ".fits");
        EXPECT_EQ(copy_verified(source, target), checksums::file_hash(source));
        EXPECT_EQ(test::read_file(target), "light");
    }
    EXPECT_TRUE(test::partial_files(volume.path()).empty());
}

TEST_P(VolumeTable, AHardLinkOutputIsPossibleOnlyWhereTheVolumeHasLinks)
{
    QTemporaryDir dir;
    Volume volume(GetParam(), fs::path(dir.path().toStdString()));
    if (!volume.skip_reason().empty()) GTEST_SKIP() << volume.skip_reason();
    const fs::path raw = volume.path() / "Raw" / "light.fits";
    test::write_file(raw, "light");
    EXPECT_EQ(hard_links_supported(raw, volume.path() / "Output" / "Lights"), GetParam().hard_links);
    // The probe leaves nothing behind.
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(volume.path())) names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"Raw"});
}

// Two frames whose names differ only in case (a capture program that wrote
// l_100.fits and L_100.FITS): a volume that takes them for one name gets the
// first and the plan leaves the second where it is, saying why; a volume that
// tells them apart gets both. Either way the run does all the plan promised.
TEST_P(VolumeTable, NamesDifferingOnlyInCaseArePlannedAsTheVolumeTellsThemApart)
{
    test::ArchiveFixture archive(1);
    Volume volume(GetParam(), archive.home.root());
    if (!volume.skip_reason().empty()) GTEST_SKIP() << volume.skip_reason();
    // Something already on the volume, as on a drive in use.
    test::write_file(volume.path() / "Notes.txt", "observing log");
    const fs::path root = volume.path() / "Archive";
    const OrganisePlan first = archive.plan(root);
    ASSERT_FALSE(first.moves.empty());
    const fs::path light = first.moves.front().source;
    std::string twin_name = light.filename().string();
    const size_t letter = twin_name.find_first_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ");
    ASSERT_NE(letter, std::string::npos);
    twin_name[letter] = char(std::isupper(static_cast<unsigned char>(twin_name[letter]))
                                 ? std::tolower(static_cast<unsigned char>(twin_name[letter]))
                                 : std::toupper(static_cast<unsigned char>(twin_name[letter])));
    const fs::path twin = light.parent_path() / twin_name;
    fs::copy_file(light, twin);
    {
        // Another exposure: the same header, other pixels.
        std::fstream f(twin, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(-1, std::ios::end);
        f.put('\x7f');
    }
    db::session_scope([&](db::Session& s) { scanner::scan_folder(s, archive.capture, true); });

    const OrganisePlan plan = archive.plan(root);
    int planned = 0;
    for (const PlannedMove& m : plan.moves)
        if (m.source == light || m.source == twin) ++planned;
    const auto skipped = std::find_if(plan.skipped.begin(), plan.skipped.end(),
                                      [&](const SkippedFrame& s) { return s.source == light || s.source == twin; });
    if (GetParam().folds_case) {
        EXPECT_EQ(planned, 1);
        ASSERT_NE(skipped, plan.skipped.end()) << "the second name is listed as left in place";
        EXPECT_NE(skipped->reason.find("upper and lower case"), std::string::npos) << skipped->reason;
    } else {
        EXPECT_EQ(planned, 2);
        EXPECT_EQ(skipped, plan.skipped.end()) << skipped->reason;
    }
    const Manifest m = archive.run(plan);
    EXPECT_TRUE(m.failures().empty()) << m.failures().front().error;
    EXPECT_EQ(int64_t(m.moves().size()) - plan.companion_count(), int64_t(plan.moves.size()));
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(volume.path())) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Archive", "Notes.txt"})) << "planning leaves nothing behind";
}

INSTANTIATE_TEST_SUITE_P(Kinds, VolumeTable,
                         ::testing::Values(VolumeCase{"tmpfs", std::nullopt, true},
                                           VolumeCase{"exFAT_fuse", test::FuseKind::ExFat, false, true},
                                           VolumeCase{"FAT32_fuse", test::FuseKind::Fat32, false, true},
                                           VolumeCase{"NTFS_fuse", test::FuseKind::Ntfs, true}),
                         [](const auto& info) { return std::string(info.param.name); });
