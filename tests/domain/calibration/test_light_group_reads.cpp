// The light groups read from the light-group rollup against the walk over
// every raw light they replaced, on drawn catalogues after every kind of
// write: the groups, their counts and their seconds must be exactly equal.
#include "db/capture_rollup.h"
#include "domain/calibration/calibration.h"
#include "support/calibration_fixture.h"

#include <gtest/gtest.h>

#include <random>

using namespace keldary;
using namespace keldary::calibration;

namespace {

// The former reading: every raw science light that is no copy, counted one by one.
std::vector<Requirement> groups_walking_every_light(db::Session& s, const std::optional<std::string>& project)
{
    // The indices name the columns of the SELECT below by position, the last being the 1 or 0 that
    // marks an included light outside quarantine. Reordering the columns there means changing the
    // list here.
    LightGroupCounter counter({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    auto& names = s.prepare("SELECT id, name FROM project");
    while (names.step())
        counter.name_project(names.get_int(0),
                             names.is_null(1) ? std::nullopt : std::optional<std::string_view>(names.get_text_view(1)));
    names.reset();
    auto& nights = s.prepare("SELECT id, session_date FROM session");
    // A session without a date is registered with an empty night, not skipped; the test below
    // inserts one.
    while (nights.step())
        counter.name_block(nights.get_int(0),
                           nights.is_null(1) ? std::nullopt : std::optional<std::string_view>(nights.get_text_view(1)));
    nights.reset();
    // Excluded and quarantined lights stay among the rows and merely carry 0 in the last column.
    // Lights with a processing origin, those of another purpose and copies are dropped outright by
    // the WHERE clause.
    std::string sql =
        std::string("SELECT frame.project_id, frame.session_id, frame.instrument, frame.telescope,"
                    " frame.\"filter\", frame.gain, frame.\"offset\", frame.set_temp_c, frame.exposure_seconds,"
                    " frame.binning_x, frame.read_mode, CASE WHEN frame.analysis_status = 'included' AND"
                    " frame.quarantined_at IS NULL THEN 1 ELSE 0 END FROM frame WHERE frame.frame_type = 'light'"
                    " AND frame.processing_origin IS NULL AND (frame.capture_purpose IS NULL OR"
                    " frame.capture_purpose = 'science') AND ") +
        db::rollup::kIsCapture;
    // IN and not `=`, because more than one project may bear the name; their lights are then read
    // together.
    if (project) sql += " AND frame.project_id IN (SELECT id FROM project WHERE name = ?)";
    auto& st = s.prepare(sql);
    if (project) st.bind(1, *project);
    while (st.step()) counter.count(st);
    st.reset();
    return counter.groups();
}

// Joins the catalogue fixture with gtest's parameter interface; the parameter seeds the generator.
class LightGroupReads : public keldary::test::CalibrationCatalogue, public ::testing::WithParamInterface<unsigned> {};

}  // namespace

TEST_P(LightGroupReads, EqualTheWalkOverEveryLightAfterEveryWrite)
{
    std::mt19937 rng(GetParam());
    // Both bounds of the distribution are inclusive, hence `n - 1`; `n` must be at least 1, or the
    // subtraction would wrap.
    auto pick = [&](size_t n) { return size_t(std::uniform_int_distribution<size_t>(0, n - 1)(rng)); };
    const std::vector<int64_t> projects{project("M 31"), project("NGC 7000"), project("M 31"), project("IC 1396")};
    std::vector<std::optional<int64_t>> blocks{std::nullopt};
    for (const char* date : {"2024-01-05", "2024-01-06", "2024-02-01"}) blocks.push_back(night(date));
    // Lights of this session have a session but no night, which is a different case from lights
    // with no session at all.
    blocks.push_back(db::session_scope([](db::Session& s) {
        s.execute("INSERT INTO session (session_date) VALUES (NULL)");
        return s.last_insert_id();
    }));
    // Provides the storage location 2 under which copies are inserted later; the drawn frames
    // themselves go to location 1.
    db::session_scope([](db::Session& s) {
        s.execute("INSERT INTO storage_location (label, volume_id) VALUES ('backup', 'vol-2')");
    });
    const std::vector<std::optional<std::string>> cameras{std::nullopt, "Cam A", "cam a"};
    const std::vector<std::optional<double>> gains{std::nullopt, 0.0, -0.0, 100.0};
    // Exposures whose repeated sums differ from their products in the last bit.
    const std::vector<std::optional<double>> exposures{std::nullopt, 0.1, 2.04, 300.0, 0.7};
    const std::vector<std::optional<std::string>> filters{std::nullopt, "Ha", "", "ha"};
    const char* const types[] = {"light", "light", "light", "dark", "flat"};
    // Half the draws have no purpose and a quarter say science, and both count. The auxiliary
    // quarter must show up in no group.
    const char* const purposes[] = {nullptr, nullptr, "science", "auxiliary"};
    // Runs on through later imports, so `insert` never gives a path or a hash twice.
    int serial = 0;
    auto insert = [&](db::Session& s, int count) {
        for (int i = 0; i < count; ++i, ++serial) {
            const char* purpose = purposes[pick(4)];
            // The arguments follow the column list except for storage location, status source and
            // creation time, which are literals. About one frame in three gets no hash and can
            // therefore never be chosen for the backup copies.
            s.execute("INSERT INTO frame (project_id, session_id, storage_location_id, relative_path, file_name,"
                      " file_hash, frame_type, instrument, telescope, exposure_seconds, gain, \"offset\", set_temp_c,"
                      " binning_x, read_mode, \"filter\", capture_purpose, processing_origin, analysis_status,"
                      " analysis_status_source, created_at)"
                      " VALUES (?, ?, 1, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'auto',"
                      " '2026-01-01T00:00:00+00:00')",
                      pick(5) ? std::optional(projects[pick(projects.size())]) : std::nullopt,
                      blocks[pick(blocks.size())], "d/" + std::to_string(serial) + ".fits",
                      std::to_string(serial) + ".fits",
                      pick(3) ? std::optional<std::string>("sum-" + std::to_string(serial)) : std::nullopt,
                      std::string(types[pick(5)]), cameras[pick(cameras.size())],
                      pick(3) ? std::optional<std::string>("Scope") : std::nullopt, exposures[pick(exposures.size())],
                      gains[pick(gains.size())], pick(4) ? std::optional(50.0) : std::nullopt,
                      pick(2) ? std::optional(-10.0) : std::nullopt,
                      pick(4) ? std::optional<int64_t>(1) : std::optional<int64_t>(2),
                      pick(5) ? std::nullopt : std::optional<std::string>("HDR"), filters[pick(filters.size())],
                      purpose ? std::optional<std::string>(purpose) : std::nullopt,
                      pick(12) ? std::nullopt : std::optional<std::string>("stack"),
                      std::string(pick(3) ? "included" : "excluded"));
        }
    };
    db::session_scope([&](db::Session& s) { insert(s, 1500); });

    // Makes one drawn change and returns its name for the trace. Rows chosen with `ORDER BY
    // random()` come from the database's own generator, so the seed steers the kind of write but
    // not which rows it hits.
    auto write = [&](db::Session& s) -> std::string {
        switch (pick(8)) {
        case 0: insert(s, int(1 + pick(40))); return "import";
        case 1:
            s.execute("DELETE FROM frame WHERE id IN (SELECT id FROM frame ORDER BY random() LIMIT 30)");
            return "removal";
        case 2:
            // `IS ?` also matches when the drawn block is empty, so lights without a session are
            // assessed too; `=` would match none of them.
            s.execute("UPDATE frame SET analysis_status = CASE WHEN id % 3 = 0 THEN 'excluded' ELSE 'included' END,"
                      " analysis_status_source = 'orbel_window' WHERE session_id IS ? AND frame_type = 'light'",
                      blocks[pick(blocks.size())]);
            return "assessment";
        case 3:
            s.execute("UPDATE frame SET analysis_status = 'excluded', analysis_status_source = 'manual'"
                      " WHERE id = (SELECT id FROM frame ORDER BY random() LIMIT 1)");
            return "hand verdict";
        case 4:
            // Moves all frames of one project at once. The two projects are drawn separately and
            // may be the same, which changes nothing.
            s.execute("UPDATE frame SET project_id = ? WHERE project_id = ?", projects[pick(projects.size())],
                      projects[pick(projects.size())]);
            return "merge";
        case 5:
            s.execute("UPDATE frame SET session_id = ?, project_id = ? WHERE id IN (SELECT id FROM frame"
                      " ORDER BY random() LIMIT 20)",
                      blocks[pick(blocks.size())], projects[pick(projects.size())]);
            return "separation";
        case 6:
            // The CASE has no ELSE and so gives NULL for a frame already in quarantine: the same
            // statement sets the mark and lifts it.
            s.execute("UPDATE frame SET quarantined_at = CASE WHEN quarantined_at IS NULL THEN"
                      " '2026-01-02T00:00:00+00:00' END WHERE id IN (SELECT id FROM frame ORDER BY random() LIMIT 25)");
            return "quarantine and its undoing";
        default:
            // A verified backup scanned in as a second location: copies, not captures.
            s.execute("INSERT INTO frame (project_id, session_id, storage_location_id, relative_path, file_name,"
                      " file_hash, frame_type, instrument, telescope, exposure_seconds, gain, \"offset\", set_temp_c,"
                      " binning_x, read_mode, \"filter\", capture_purpose, processing_origin, analysis_status,"
                      " analysis_status_source, created_at)"
                      " SELECT project_id, session_id, 2, 'copy/' || relative_path, file_name, file_hash, frame_type,"
                      " instrument, telescope, exposure_seconds, gain, \"offset\", set_temp_c, binning_x, read_mode,"
                      " \"filter\", capture_purpose, processing_origin, analysis_status, analysis_status_source,"
                      " created_at FROM frame WHERE storage_location_id = 1 AND file_hash <> ''"
                      " AND id NOT IN (SELECT original.id FROM frame AS original JOIN frame AS copy"
                      " ON copy.file_hash = original.file_hash AND copy.storage_location_id = 2)"
                      " ORDER BY random() LIMIT 200");
            return "backup scanned in";
        }
    };
    for (int step = 0; step < 25; ++step) {
        const std::string what = db::session_scope([&](db::Session& s) { return write(s); });
        SCOPED_TRACE("step " + std::to_string(step) + ": " + what);
        const bool same = db::session_scope([](db::Session& s) {
            bool all = true;
            const auto whole = light_groups(s);
            // Keeps the comparison from passing on a nearly empty list.
            EXPECT_GT(whole.size(), 20u);
            all = all && whole == groups_walking_every_light(s, std::nullopt);
            // Seconds are compared exactly, so the way they are summed shows: 0.1 added ten times
            // gives 0.9999999999999999, while 10 × 0.1 gives 1.0.
            EXPECT_EQ(whole, groups_walking_every_light(s, std::nullopt));
            for (const char* name : {"M 31", "NGC 7000", "IC 1396", "none of them"}) {
                SCOPED_TRACE(name);
                const auto one = light_groups(s, std::string(name));
                EXPECT_EQ(one, groups_walking_every_light(s, std::string(name)));
                all = all && one == groups_walking_every_light(s, std::string(name));
            }
            return all;
        });
        // A failed EXPECT does not end the test. Stopping here keeps one wrong group from being
        // reported again at each later step.
        if (!same) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, LightGroupReads, ::testing::Values(1u, 2u, 3u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             // Parameter names must be unique and made of letters, digits or
                             // underscores; this gives seed1, seed2 and seed3.
                             return "seed" + std::to_string(info.param);
                         });
