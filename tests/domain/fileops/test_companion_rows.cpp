// Companion files the scan catalogued as processing output (thumbnails such
// as L_000_thn.jpg are previews) travel with their frame: their catalogue
// rows follow them on the run, on its undo and when recovery settles a run
// or an undo that was cut off before its catalogue changes were committed.
#include "domain/fileops/move_engine.h"

#include "fileops_fixture.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::file_ops;
namespace fs = std::filesystem;

namespace {

// Where each processing-output row says its file is.
std::map<int64_t, fs::path> companion_artifact_paths()
{
    return db::session_scope([](db::Session& s) {
        std::map<int64_t, fs::path> out;
        auto& st = s.prepare("SELECT pipeline_artifact.id, pipeline_artifact.relative_path, "
                             "storage_location.last_known_mount, pipeline_artifact.file_name FROM pipeline_artifact "
                             "JOIN storage_location ON storage_location.id = pipeline_artifact.storage_location_id");
        while (st.step()) {
            const fs::path path = absolute_source(st.get_text(1), st.get_opt_text(2));
            EXPECT_EQ(path.filename().string(), st.get_opt_text(3).value_or(""))
                << "file name of row " << st.get_int(0);
            out[st.get_int(0)] = path;
        }
        st.reset();
        return out;
    });
}

void expect_every_row_names_its_file(const std::map<int64_t, fs::path>& rows)
{
    for (const auto& [id, path] : rows) EXPECT_TRUE(fs::is_regular_file(path)) << "row " << id << ": " << path;
}

class CompanionRows : public ::testing::Test {
protected:
    test::ArchiveFixture archive;
    fs::path root() const { return fs::canonical(archive.home.root()) / "Tidy"; }

    // The rows of the plan's companions, each with the place it goes to.
    std::map<int64_t, fs::path> expected_after(const OrganisePlan& plan, const std::map<int64_t, fs::path>& before)
    {
        std::map<fs::path, fs::path> to;
        for (const auto& m : plan.moves)
            for (const auto& c : m.companions) to[c] = m.target.parent_path() / c.filename();
        std::map<int64_t, fs::path> out = before;
        int moved = 0;
        for (auto& [id, path] : out)
            if (auto it = to.find(path); it != to.end()) path = it->second, ++moved;
        EXPECT_GT(moved, 0);
        return out;
    }
};

}  // namespace

TEST_F(CompanionRows, FollowTheirFilesOnTheRunAndOnItsUndo)
{
    const auto before = companion_artifact_paths();
    ASSERT_FALSE(before.empty()) << "the fixture's thumbnails are catalogued as previews";
    expect_every_row_names_its_file(before);
    const OrganisePlan plan = archive.plan(root());
    const auto expected = expected_after(plan, before);

    const Manifest manifest = archive.run(plan);
    EXPECT_TRUE(manifest.failures().empty());
    EXPECT_EQ(companion_artifact_paths(), expected);
    expect_every_row_names_its_file(companion_artifact_paths());

    const UndoResult undone = archive.undo(manifest);
    EXPECT_EQ(undone.failed, 0);
    EXPECT_EQ(companion_artifact_paths(), before);
    expect_every_row_names_its_file(companion_artifact_paths());
    EXPECT_EQ(archive.integrity(), "ok");
}

TEST_F(CompanionRows, FollowTheirFilesWhenRecoverySettlesACutOffRunAndUndo)
{
    const auto before = companion_artifact_paths();
    const auto frames_before = test::frame_states();
    const OrganisePlan plan = archive.plan(root());
    const auto expected = expected_after(plan, before);

    // Every file moved, the catalogue changes refused at the commit: the
    // run ends without its end line, as after a crash at that point.
    std::optional<fs::path> manifest_path;
    EXPECT_THROW(db::session_scope([&](db::Session& s) {
                     execute_plan(s, plan, {}, ORGANISE, [&](db::Session&, const Manifest& m) {
                         manifest_path = m.path();
                         throw DatabaseError("disk I/O error");
                     });
                 }),
                 DatabaseError);
    ASSERT_TRUE(manifest_path);
    EXPECT_EQ(companion_artifact_paths(), before);
    archive.recover();
    EXPECT_EQ(companion_artifact_paths(), expected);
    expect_every_row_names_its_file(companion_artifact_paths());

    // The undo cut off the same way leaves its journal; recovery puts the rows back.
    const Manifest manifest = Manifest::open(*manifest_path);
    EXPECT_THROW(db::session_scope([&](db::Session& s) {
                     undo(s, manifest, {},
                          [](db::Session&, const Manifest&) { throw DatabaseError("disk I/O error"); });
                 }),
                 DatabaseError);
    archive.recover();
    EXPECT_EQ(companion_artifact_paths(), before);
    expect_every_row_names_its_file(companion_artifact_paths());
    EXPECT_EQ(test::frame_states(), frames_before);
    EXPECT_EQ(archive.integrity(), "ok");
}

// A stale row that already names a companion's destination (its file gone)
// is not overwritten: the moved file's own row keeps its place in the
// catalogue rather than the run failing as a whole.
TEST_F(CompanionRows, AStaleRowAtTheDestinationDoesNotEndTheRun)
{
    const auto before = companion_artifact_paths();
    const OrganisePlan plan = archive.plan(root());
    const PlannedMove* with_companion = nullptr;
    for (const auto& m : plan.moves)
        if (!m.companions.empty()) with_companion = &m;
    ASSERT_TRUE(with_companion);
    const fs::path destination = with_companion->target.parent_path() / with_companion->companions[0].filename();
    db::session_scope([&](db::Session& s) {
        VolumeCache cache;
        const auto location = find_location_for(s, destination, cache);
        ASSERT_TRUE(location);
        s.execute("INSERT INTO pipeline_artifact (storage_location_id, relative_path, file_name, kind, created_at) "
                  "VALUES (?, ?, ?, 'preview', '2026-01-01T00:00:00+00:00')",
                  location->id, relative_to_volume(destination, *location), destination.filename().string());
    });
    const Manifest manifest = archive.run(plan);
    EXPECT_TRUE(manifest.failures().empty());
    EXPECT_EQ(archive.undo(manifest).failed, 0);
    auto after = companion_artifact_paths();
    for (const auto& [id, path] : before) EXPECT_EQ(after.at(id), path);
}
