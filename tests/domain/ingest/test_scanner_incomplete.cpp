// Frames whose files hold less data than their headers declare: a capture
// still being written when the scan comes, or a file cut short for good. They
// are catalogued, but count in no figure or plan until a rescan finds them whole.
#include "db/models.h"
#include "db/rollup_reference.h"
#include "db/selections.h"
#include "domain/figures/stats.h"
#include "domain/ingest/fits_reader.h"
#include "domain/ingest/hygiene.h"
#include "domain/ingest/scanner.h"
#include "domain/ingest/volumes.h"
#include "domain/stacking/stacking.h"
#include "support/fits_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

using namespace keldary;
namespace fs = std::filesystem;

namespace {

std::string file_bytes(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void put_file(const fs::path& p, const std::string& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A light of 100 x 100 one-byte pixels: 10,000 bytes of data after its header.
constexpr int kLightWidth = 100;
constexpr int kLightHeight = 100;
constexpr size_t kLightData = size_t(kLightWidth) * kLightHeight;

// The bytes of a whole light, and where its data begins.
struct GrowingLight {
    std::string bytes;
    size_t data_start = 0;

    std::string header_only() const { return bytes.substr(0, data_start); }
    std::string with_data(size_t n) const { return bytes.substr(0, data_start + n); }
};

GrowingLight growing_light(const fs::path& scratch, const std::string& date_obs, double exposure)
{
    test::Capture c;
    c.date_obs = date_obs;
    c.exposure = exposure;
    test::write_fits(scratch, test::nina_keys(c), false, kLightWidth, kLightHeight);
    GrowingLight l;
    l.bytes = file_bytes(scratch);
    fs::remove(scratch);
    l.data_start = l.bytes.size() - (kLightData + 2879) / 2880 * 2880;
    return l;
}

class IncompleteScan : public ::testing::Test {
protected:
    test::TempDataHome home;
    fs::path root;
    fs::path scratch;

    void SetUp() override
    {
        root = fs::canonical(home.root()) / "Captures";
        scratch = fs::canonical(home.root()) / "scratch.fits";
        fs::create_directories(root);
    }

    scanner::ScanResult scan()
    {
        return db::session_scope([&](db::Session& s) { return scanner::scan_folder(s, root); });
    }

    std::string rel(const fs::path& p)
    {
        auto info = volumes::volume_info(p.parent_path().string());
        return volumes::relative_path(p.string(), info.last_known_mount);
    }

    db::Frame frame(const fs::path& p)
    {
        auto f = db::session_scope(
            [&](db::Session& s) { return db::select_one<db::Frame>(s, "WHERE relative_path = ?", rel(p)); });
        if (!f) throw std::runtime_error("not catalogued: " + p.string());
        return *f;
    }

    stats::ArchiveTotals totals()
    {
        return db::session_scope([](db::Session& s) { return stats::archive_totals(s); });
    }

    // The incomplete findings, path to evidence.
    std::map<std::string, std::vector<std::string>> incomplete_findings()
    {
        std::map<std::string, std::vector<std::string>> out;
        for (const auto& f : db::session_scope([](db::Session& s) { return hygiene::findings(s); }))
            if (f.kind == hygiene::KIND_INCOMPLETE) out[f.relative_path] = f.evidence;
        return out;
    }

    // The lights the project's stacking plan lists, by path. The night needs
    // a site and the filter its line for the plan to have a line group.
    std::set<std::string> planned_lights()
    {
        return db::session_scope([](db::Session& s) {
            s.execute("UPDATE filter_definition SET kind = 'narrowband', lines = ? WHERE raw_name = 'Ha'",
                      std::string(R"([{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 6}])"));
            if (!s.scalar_int("SELECT id FROM observing_site"))
                s.execute("INSERT INTO observing_site (name, latitude, longitude, sqm, color) VALUES "
                          "('Home', 51.05, 13.74, 20.5, '#58c48b')");
            s.execute("UPDATE session SET site_id = (SELECT id FROM observing_site)");
            std::set<std::string> out;
            const auto project = s.scalar_int("SELECT project_id FROM frame WHERE project_id IS NOT NULL LIMIT 1");
            if (!project) return out;
            const auto preview = stacking::build_preview(s, *project);
            if (!preview) return out;
            for (const auto& g : preview->groups)
                for (int64_t id : g.captured_frame_ids) out.insert(db::get<db::Frame>(s, id)->relative_path);
            return out;
        });
    }

    void expect_rollups_match_frames()
    {
        db::session_scope([](db::Session& s) {
            namespace ref = test::rollup_reference;
            EXPECT_EQ(ref::describe(ref::rolled_up(s)), ref::describe(ref::recomputed(s)));
            EXPECT_EQ(ref::rolled_up_light_groups(s), ref::recomputed_light_groups(s));
            EXPECT_EQ(ref::rolled_up_equipment(s), ref::recomputed_equipment(s));
        });
    }
};

std::string holds_of(size_t held, size_t whole)
{
    return "the file holds " + std::to_string(held) + " of the " + std::to_string(whole) + " bytes its header declares";
}

}  // namespace

// A night caught while the capture program was still writing: one light whole,
// one with its header alone, one with two fifths of its data. Then one whole
// light is cut short for good, the header-only one is finished (its header
// written anew at the end, as capture programs do), and at last every file is
// whole. Each rescan re-reads the files whose size changed.
TEST_F(IncompleteScan, ShortFramesCountNowhereUntilARescanFindsThemWhole)
{
    const fs::path night = root / "2024-10-05" / "M31" / "Ha";
    const fs::path a = night / "M31_Ha_001.fits", b = night / "M31_Ha_002.fits", c = night / "M31_Ha_003.fits",
                   d = night / "M31_Ha_004.fits";
    const GrowingLight la = growing_light(scratch, "2024-10-05T21:00:00", 300);
    const GrowingLight lb = growing_light(scratch, "2024-10-05T21:05:00", 300);
    const GrowingLight lb_started = growing_light(scratch, "2024-10-05T21:05:00", 1);
    const GrowingLight lc = growing_light(scratch, "2024-10-05T21:10:00", 300);
    const GrowingLight ld = growing_light(scratch, "2024-10-05T21:15:00", 300);
    ASSERT_EQ(lb_started.data_start, lb.data_start);
    const size_t whole = la.data_start + kLightData;

    put_file(a, la.bytes);
    put_file(b, lb_started.header_only());
    put_file(c, lc.with_data(kLightData * 2 / 5));
    put_file(d, ld.bytes);

    struct Step {
        const char* name;
        std::function<void()> change;
        std::set<fs::path> whole_lights;
        std::map<fs::path, std::string> incomplete;  // with its evidence
        int64_t updated;
    };
    const Step steps[] = {
        {"first scan while two files are being written",
         [] {},
         {a, d},
         {{b, holds_of(lb.data_start, whole)}, {c, holds_of(lc.data_start + kLightData * 2 / 5, whole)}},
         0},
        {"one light cut short, one finished",
         [&] {
             put_file(d, ld.with_data(kLightData / 2));
             put_file(b, lb.bytes);
         },
         {a, b},
         {{c, holds_of(lc.data_start + kLightData * 2 / 5, whole)},
          {d, holds_of(ld.data_start + kLightData / 2, whole)}},
         2},
        {"an unchanged rescan",
         [] {},
         {a, b},
         {{c, holds_of(lc.data_start + kLightData * 2 / 5, whole)},
          {d, holds_of(ld.data_start + kLightData / 2, whole)}},
         0},
        {"every file whole, the last without its final padding",
         [&] {
             put_file(c, lc.with_data(kLightData));
             put_file(d, ld.bytes);
         },
         {a, b, c, d},
         {},
         2},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        const auto result = scan();
        EXPECT_EQ(result.frames_updated, step.updated);
        EXPECT_TRUE(result.unreadable.empty());

        std::set<std::string> whole_paths;
        for (const auto& p : step.whole_lights) {
            SCOPED_TRACE(p.filename().string());
            const db::Frame f = frame(p);
            EXPECT_EQ(f.frame_type, "light");
            EXPECT_EQ(f.processing_origin, std::nullopt);
            EXPECT_EQ(f.exposure_seconds, 300.0);  // the finished file's header, read again
            EXPECT_EQ(f.file_size_bytes, int64_t(fs::file_size(p)));
            whole_paths.insert(rel(p));
        }
        std::map<std::string, std::vector<std::string>> expected_findings;
        for (const auto& [p, evidence] : step.incomplete) {
            SCOPED_TRACE(p.filename().string());
            const db::Frame f = frame(p);
            // Catalogued with what its header says, and marked.
            EXPECT_EQ(f.frame_type, "light");
            EXPECT_EQ(f.processing_origin, fits_reader::ORIGIN_INCOMPLETE);
            EXPECT_EQ(f.file_size_bytes, int64_t(fs::file_size(p)));
            expected_findings[rel(p)] = {evidence};
        }

        // The overview counts the whole lights only, in number, exposure and usable time.
        const auto t = totals();
        EXPECT_EQ(t.lights, int64_t(step.whole_lights.size()));
        EXPECT_DOUBLE_EQ(t.integration_seconds, 300.0 * double(step.whole_lights.size()));
        EXPECT_DOUBLE_EQ(t.usable_integration_seconds, 300.0 * double(step.whole_lights.size()));
        // The stacking plan lists the whole lights only.
        EXPECT_EQ(planned_lights(), whole_paths);
        // Hygiene names each incomplete file with what it holds.
        EXPECT_EQ(incomplete_findings(), expected_findings);
        expect_rollups_match_frames();
    }
}

// A first scan of enough files to write them in bulk (the rollups summed from
// the rows in hand, not by the triggers) leaves the figures the triggers would:
// the short files in none of the light figures.
TEST_F(IncompleteScan, ABulkFirstScanCountsTheShortFramesAsTheTriggersWould)
{
    const GrowingLight light = growing_light(scratch, "2024-10-05T21:00:00", 300);
    constexpr int FILES = 600;
    int64_t whole = 0;
    for (int i = 0; i < FILES; ++i) {
        const fs::path p = root / "2024-10-05" / "M31" / ("light_" + std::to_string(1000 + i) + ".fits");
        if (i % 7 == 3) {
            put_file(p, light.with_data(size_t(i) % kLightData));
        } else {
            put_file(p, light.bytes);
            ++whole;
        }
    }
    EXPECT_EQ(scan().frames_added, FILES);
    const auto t = totals();
    EXPECT_EQ(t.lights, whole);
    EXPECT_DOUBLE_EQ(t.integration_seconds, 300.0 * double(whole));
    EXPECT_EQ(int64_t(incomplete_findings().size()), FILES - whole);
    expect_rollups_match_frames();
}
