/*
 * Computes the model's windows for one fixed site, night and target, and fills a database with
 * rows that use the same constants. A test takes an interval from windows(), passes a time inside
 * or outside it to NightCatalogue::light, runs the code under test and reads the outcome back
 * through verdict or detail. The windows are computed once per process and never change, whereas a
 * catalogue is tied to the session it was given. Because model and rows share their constants, a
 * light placed by the windows also lies there for code that reads the rows.
 */
#pragma once
// A small judged-night catalogue for the assessment and retrospect tests: one
// site with a measured sky, described filters, a project with a position and
// capture blocks whose lights are placed against the windows the night model
// computes for them, so a test states where an exposure lies, not when.
#include "base/json.h"
#include "base/timeutil.h"
#include "db/engine.h"
#include "db/models.h"
#include "db/verdict_context.h"
#include "domain/night/analysis_options.h"
#include "domain/night/assessment_settings.h"
#include "domain/night/night.h"

#include <optional>
#include <string>

namespace keldary::test {

inline constexpr double kSiteLat = 50.0;
inline constexpr double kSiteLon = 10.0;
inline constexpr double kSiteSqm = 21.5;
// In degrees, not hours: 83.82 is about 5 h 35 min. The same figure goes to the model, the project
// row and the frame's own pointing.
inline constexpr double kTargetRa = 83.82;  // M 42
inline constexpr double kTargetDec = -5.39;
inline const std::string kNight = "2026-01-20";
inline const std::string kZone = "Europe/Berlin";

// The converted time is dereferenced unchecked, so epoch_ms has to be a time that to_datetime can
// represent.
inline std::string iso_of(double epoch_ms) { return format_iso_utc(*night::to_datetime(epoch_ms)); }

// The configured model windows of the default options at the fixture's site.
struct NightWindows {
    night::NightResult night;
    night::Intervals altitude;
    night::Intervals ha;    // Ha 7 nm
    night::Intervals oiii;  // OIII 7 nm
    night::Intervals rgb;   // broadband

    // The steps build on each other: the night gives the target's track, both give the sky, and
    // the altitude window has to be set before cut is used.
    NightWindows()
    {
        const auto tunables = settings::DEFAULTS.for_site(kSiteSqm);
        const auto window = tunables.window();
        night = night::compute_night(kSiteLat, kSiteLon, kNight, kZone);
        const auto target = night::compute_target(night, kTargetRa, kTargetDec);
        const auto sky = night::compute_sky(night, target, kSiteSqm);
        altitude = night::above_altitude(sky, window);
        // Keeps only the time that is both worthwhile for the band and above the altitude limit:
        // 20:00-23:00 against 21:00-02:00 leaves 21:00-23:00. It reads altitude by reference.
        auto cut = [&](const night::EvalFilter& band) {
            return analysis_options::intersections(night::worthwhile_segments(sky, band, window), altitude);
        };
        // The 7 nm widths match those of the Ha and Duo filter rows in NightCatalogue. Change both
        // together, or lights will be placed against the wrong window.
        ha = cut(night::line_filter("Ha", 7.0));
        oiii = cut(night::line_filter("OIII", 7.0));
        rgb = cut(night::broadband_filter());
    }
    // The longest segment of a window.
    static night::Interval longest(const night::Intervals& w)
    {
        // An empty window returns this initial value, so check that the window has segments before
        // placing a light by it. Of equally long segments the first is kept.
        night::Interval best{};
        for (const auto& i : w)
            if (i.end - i.start > best.end - best.start) best = i;
        return best;
    }
};

// Built on the first call and shared by all later ones, which saves computing the night again for
// each test.
inline const NightWindows& windows()
{
    static const NightWindows w;
    return w;
}

// Made once per test catalogue; making it again in a later unit of work finds
// the rows the first one made.
struct NightCatalogue {
    // Held by reference, so the session has to outlive the catalogue. A new unit of work needs a
    // new catalogue.
    db::Session& s;
    int64_t location_id = 0;
    int64_t site_id = 0;
    int64_t project_id = 0;

    explicit NightCatalogue(db::Session& session) : s(session)
    {
        // The site row stands for the whole set. If it exists, the location and project are
        // expected too, and their ids are dereferenced without a check.
        if (auto existing = s.scalar_int("SELECT id FROM observing_site WHERE name = 'Home'")) {
            site_id = *existing;
            location_id = *s.scalar_int("SELECT id FROM storage_location WHERE volume_id = 'vol-night'");
            project_id = *s.scalar_int("SELECT id FROM project WHERE name = 'M 42'");
            return;
        }
        s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Archive', 'vol-night')");
        // Each id has to be read before the next insert, since last_insert_id knows only the
        // latest row.
        location_id = s.last_insert_id();
        s.execute("INSERT INTO observing_site (name, latitude, longitude, sqm, timezone, color) "
                  "VALUES ('Home', ?, ?, ?, ?, '#4f8fda')",
                  kSiteLat, kSiteLon, kSiteSqm, kZone);
        site_id = s.last_insert_id();
        // One row per kind of filter description: a single line, two lines, no lines at all, and a
        // lines text that is not valid JSON.
        s.exec(R"(INSERT INTO filter_definition (raw_name, kind, lines) VALUES
            ('Ha', 'narrowband', '[{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 7.0}]'),
            ('Duo', 'dual', '[{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 7.0}, {"line": "OIII", "center_nm": 500.7, "bandwidth_nm": 7.0}]'),
            ('Mystery', 'unassigned', NULL),
            ('Broken', 'narrowband', '{not json'))");
        s.exec("INSERT INTO filter_definition (raw_name, kind) VALUES ('L', 'broadband')");
        s.execute("INSERT INTO project (name, ra, dec, status, hidden, in_statistics, created_at) "
                  "VALUES ('M 42', ?, ?, 'active', 0, 1, '2026-01-01T00:00:00+00:00')",
                  kTargetRa, kTargetDec);
        project_id = s.last_insert_id();
    }

    // Only prepares the frame; nothing is stored until add is called, so a test can change fields
    // first.
    db::Frame frame(std::optional<int64_t> block_id, const std::string& frame_type = "light")
    {
        // The number comes from the rows already stored: with two frames present the next path is
        // n3.fits. Add each frame before preparing another, or both get the same path.
        const int serial = int(*s.scalar_int("SELECT COUNT(*) FROM frame")) + 1;
        db::Frame f;
        f.session_id = block_id;
        f.storage_location_id = location_id;
        f.relative_path = "n" + std::to_string(serial) + ".fits";
        f.frame_type = frame_type;
        return f;
    }
    int64_t add(db::Frame f)
    {
        db::insert(s, f);
        return f.id;
    }

    // Pass std::nullopt for a block without a date, or with_site = false for one without a site.
    int64_t block(std::optional<std::string> date = kNight, bool with_site = true)
    {
        db::ObservingSession b;
        b.session_date = std::move(date);
        b.project_id = project_id;
        if (with_site) b.site_id = site_id;
        db::insert(s, b);
        return b.id;
    }

    // A light of `seconds` starting at `start_ms`, pointing at the target.
    int64_t light(int64_t block_id, const std::string& filter, std::optional<double> start_ms, double seconds = 300.0,
                  bool pointing = true)
    {
        db::Frame f = frame(block_id);
        f.project_id = project_id;
        f.filter = filter;
        // Without a start the frame has no capture time.
        if (start_ms) f.captured_at = iso_of(*start_ms);
        f.exposure_seconds = seconds;
        // Without pointing the frame carries no coordinates of its own, though its project still
        // has a position.
        if (pointing) {
            f.frame_ra_deg = kTargetRa;
            f.frame_dec_deg = kTargetDec;
        }
        return add(f);
    }

    struct Verdict {
        std::string status;
        std::string source;
        std::optional<std::string> reason;
        std::optional<std::string> detail;
    };
    // An unknown frame id gives a Verdict with empty texts, not an error.
    Verdict verdict(int64_t frame_id)
    {
        auto& st = s.prepare("SELECT analysis_status, analysis_status_source, analysis_status_reason, " +
                             db::verdict_context::detail_sql("frame") + " FROM frame WHERE id = ?");
        st.bind_all(frame_id);
        Verdict v;
        if (st.step()) v = {st.get_text(0), st.get_text(1), st.get_opt_text(2), st.get_opt_text(3)};
        // The statement belongs to the session and is used by reference, so it is reset here to
        // end the read.
        st.reset();
        return v;
    }
    // A frame without a detail gives a null Json, which tells it apart from an empty object.
    Json detail(int64_t frame_id)
    {
        const auto v = verdict(frame_id);
        return v.detail ? json_loads(*v.detail) : Json();
    }
    // Writes the four columns directly, without any assessment, so a test can start from a verdict
    // of its choice.
    void set_columns(int64_t frame_id, const std::string& status, const std::string& source,
                     std::optional<std::string> reason, std::optional<std::string> detail)
    {
        s.execute("UPDATE frame SET analysis_status = ?, analysis_status_source = ?, analysis_status_reason = ?, "
                  "analysis_detail = ? WHERE id = ?",
                  status, source, reason, detail, frame_id);
    }
};

}  // namespace keldary::test
