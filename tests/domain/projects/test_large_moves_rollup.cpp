// Merges, their take-back and separations large enough to move their frames'
// figures by the chunk, with the rollups' update triggers held: afterwards the
// capture, light-group and equipment rollups must equal a full pass over the
// frames, whether the move took every frame of a block and project (their
// rollup rows move as they stand) or left some of them behind (those frames
// are read).
#include "db/engine.h"
#include "db/rollup_move_fold.h"
#include "db/rollup_reference.h"
#include "domain/projects/project_merge.h"
#include "domain/projects/project_split.h"
#include "support/test_support.h"
#include "test_project_merge_fixture.h"

#include <gtest/gtest.h>

#include <functional>

using namespace keldary;

// Named, not anonymous: the test files of this folder are compiled together.
namespace large_moves {

// Twelve nights of a project, each with lights of two exposures, flats, darks
// and bias of the project, a dark and a light of no project, three of them a
// light of the target project too; lights without a night; two nights of the
// target project; some frames with a checksum and a copy of them on a second
// drive.
struct Catalogue {
    int64_t source = 0, target = 0;
    std::vector<int64_t> nights;
};

Catalogue large_catalogue(db::Session& s)
{
    test::StructureBuilder b(s);
    Catalogue c;
    c.source = b.project("Veil");
    c.target = b.project("Veil East");
    for (int n = 0; n < 12; ++n) {
        c.nights.push_back(b.block(c.source, "2026-06-" + std::to_string(10 + n), std::string(n % 2 ? "OIII" : "Ha")));
        for (int i = 0; i < 120; ++i) {
            const char* type = i < 100 ? "light" : i < 110 ? "flat" : i < 115 ? "dark" : "bias";
            b.frame({.block = c.nights.back(), .project = c.source, .type = type, .exposure = i % 3 ? 300.0 : 120.0});
        }
        b.frame({.block = c.nights.back(), .project = std::nullopt, .type = "dark"});
        b.frame({.block = c.nights.back(), .project = std::nullopt});
        if (n < 3) b.frame({.block = c.nights.back(), .project = c.target});
    }
    for (int i = 0; i < 5; ++i) b.frame({.project = c.source});
    for (int n = 0; n < 2; ++n) {
        const int64_t night = b.block(c.target, "2026-07-0" + std::to_string(1 + n));
        for (int i = 0; i < 30; ++i) b.frame({.block = night, .project = c.target});
    }
    s.execute("UPDATE frame SET file_hash = 'h' || id, file_size_bytes = 1000 + id, analysis_status = 'included'"
              " WHERE id % 7 = 0");
    s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Backup', 'vol-backup')");
    s.execute("INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_size_bytes,"
              " file_hash, frame_type, exposure_seconds, analysis_status, analysis_status_source, created_at)"
              " SELECT session_id, project_id, ?, 'copy/' || relative_path, file_size_bytes, file_hash, frame_type,"
              " exposure_seconds, analysis_status, analysis_status_source, 'x' FROM frame WHERE id % 21 = 0",
              s.last_insert_id());
    return c;
}

void expect_rollups_equal_a_full_pass(db::Session& s)
{
    namespace ref = test::rollup_reference;
    EXPECT_EQ(ref::describe(ref::rolled_up(s)), ref::describe(ref::recomputed(s)));
    EXPECT_EQ(ref::rolled_up_light_groups(s), ref::recomputed_light_groups(s));
    EXPECT_EQ(ref::rolled_up_equipment(s), ref::recomputed_equipment(s));
}

// Thrown to roll a case back once it is compared: any other error fails it.
struct Compared {};

std::vector<int64_t> first(const std::vector<int64_t>& ids, size_t n) { return {ids.begin(), ids.begin() + n}; }

TEST(LargeMoves, RollupsEqualAFullPassAfterEachMove)
{
    test::TempDataHome home;
    struct Case {
        const char* name;
        std::function<void(db::Session&, const Catalogue&)> run;
    };
    const Case cases[] = {
        {"whole project merged",
         [](db::Session& s, const Catalogue& c) { project_merge::merge(s, c.source, c.target); }},
        {"some nights merged",
         [](db::Session& s, const Catalogue& c) { project_merge::merge(s, c.source, c.target, first(c.nights, 10)); }},
        {"whole merge taken back",
         [](db::Session& s, const Catalogue& c) {
             project_merge::merge(s, c.source, c.target);
             expect_rollups_equal_a_full_pass(s);
             const auto records = project_split::recorded(s, c.target);
             ASSERT_FALSE(records.empty());
             project_split::undo(s, c.target, records.front().record_id);
         }},
        {"partial merge taken back",
         [](db::Session& s, const Catalogue& c) {
             project_merge::merge(s, c.source, c.target, first(c.nights, 11));
             expect_rollups_equal_a_full_pass(s);
             project_split::undo(s, c.target, project_split::recorded(s, c.target).front().record_id);
         }},
        {"nights split off",
         [](db::Session& s, const Catalogue& c) {
             project_split::split(s, c.source, first(c.nights, 11), "Veil West");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(db::session_scope([&](db::Session& s) {
                         s.lock_for_writing();
                         const Catalogue catalogue = large_catalogue(s);
                         ASSERT_GE(s.scalar_int("SELECT count(*) FROM frame WHERE project_id = ?", catalogue.source),
                                   int64_t(db::RollupMoveFold::kFoldFromFrames));
                         expect_rollups_equal_a_full_pass(s);
                         c.run(s, catalogue);
                         expect_rollups_equal_a_full_pass(s);
                         throw Compared();
                     }),
                     Compared);
    }
}

}  // namespace large_moves
