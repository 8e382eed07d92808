// One truth in the real window: a catalogue as a new user walks through it,
// with lights nobody judged, a light excluded by hand, a verified backup
// scanned back in, a project merged and taken back, and a site without a time
// zone. Each figure reads the same on every page that shows it, or the page
// says why its own differs.
#include "domain/context/assignments.h"
#include "domain/context/equipment.h"
#include "domain/context/filters.h"
#include "domain/context/sites.h"
#include "domain/figures/stats.h"
#include "domain/ingest/browse_snapshot.h"
#include "domain/ingest/copy_sets.h"
#include "domain/ingest/hygiene.h"
#include "domain/ingest/import_history.h"
#include "domain/night/assessment.h"
#include "domain/night/night_catalogue.h"
#include "domain/night/retrospect.h"
#include "domain/projects/project_merge.h"
#include "domain/projects/project_split.h"
#include "domain/projects/projects.h"
#include "domain/safety/quarantine.h"
#include "domain/safety/safety.h"
#include "domain/safety/working_sets.h"
#include "domain/stacking/stacking.h"
#include "support/event_wait.h"
#include "support/test_support.h"
#include "ui/context/site_dialog.h"
#include "ui/figures/dashboard_page.h"
#include "ui/kit/components.h"
#include "ui/kit/theme.h"
#include "ui/night/night_review.h"
#include "ui/projects/dossier_wait.h"
#include "ui/projects/project_analysis.h"
#include "ui/projects/project_detail.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>

#include <map>
#include <set>
#include <sstream>

using namespace keldary;

namespace {

std::string walk_verdict(std::initializer_list<std::pair<const char*, bool>> lines)
{
    Json entries = Json::array();
    for (const auto& [line, usable] : lines) {
        Json e = Json::object();
        e["line"] = line;
        e["usable"] = usable;
        entries.push_back(e);
    }
    Json d = Json::object();
    d["lines"] = entries;
    return json_dumps(d);
}

const std::string kWalkLater = "2026-01-21";
const std::string kWalkLatest = "2026-01-22";

// M 42: a night through two filters (Duo and Ha) and a later night at the
// site without a zone. Its Duo block holds two model verdicts and a light
// nobody judged; its Ha block a model verdict and a light excluded by hand.
// "M 42 wide": three blocks over two nights, nobody judged any, merged in.
class OneTruthWalk : public ::testing::Test {
protected:
    test::TempDataHome home;
    int64_t m42 = 0, wide = 0, field = 0;
    int64_t duo = 0, ha = 0, later = 0;
    int64_t hand_excluded = 0;

    void SetUp() override
    {
        ui::theme::activate("dark");
        db::session_scope([&](db::Session& s) {
            test::NightCatalogue c(s);
            m42 = c.project_id;
            // The night tests' damaged definition has no place in a user's walk.
            s.exec("DELETE FROM filter_definition WHERE raw_name = 'Broken'");
            const double t0 = test::NightWindows::longest(test::windows().ha).start + 60'000;
            s.execute("INSERT INTO observing_site (name, latitude, longitude, sqm, color) VALUES ('Field', ?, ?, ?, "
                      "'#58c48b')",
                      test::kSiteLat, test::kSiteLon, test::kSiteSqm);
            field = s.last_insert_id();
            duo = c.block();
            ha = c.block();
            later = c.block(kWalkLater);
            s.execute("UPDATE session SET site_id = ? WHERE id = ?", field, later);
            const int64_t d1 = c.light(duo, "Duo", t0), d2 = c.light(duo, "Duo", t0 + 400'000);
            c.light(duo, "Duo", t0 + 800'000);
            c.set_columns(d1, "included", "orbel_window", std::nullopt, walk_verdict({{"Ha", true}, {"OIII", true}}));
            c.set_columns(d2, "excluded", "orbel_window", std::string("outside the window"),
                          walk_verdict({{"Ha", false}, {"OIII", false}}));
            const int64_t h1 = c.light(ha, "Ha", t0, 120.0);
            hand_excluded = c.light(ha, "Ha", t0 + 400'000, 120.0);
            c.set_columns(h1, "included", "orbel_window", std::nullopt, walk_verdict({{"Ha", true}}));
            assessment::set_by_hand(s, {hand_excluded}, "excluded", std::string("a satellite trail"));
            c.light(later, "Ha", t0 + 86'400'000, 120.0);
            c.light(later, "Ha", t0 + 86'800'000, 120.0);

            s.execute("INSERT INTO project (name, ra, dec, status, hidden, in_statistics, created_at) VALUES "
                      "('M 42 wide', ?, ?, 'active', 0, 1, '2026-01-02T00:00:00+00:00')",
                      test::kTargetRa, test::kTargetDec);
            wide = s.last_insert_id();
            const int64_t w_ha = c.block(), w_duo = c.block(), w_late = c.block(kWalkLatest);
            c.light(w_ha, "Ha", t0 + 1'200'000, 120.0);
            c.light(w_ha, "Ha", t0 + 1'600'000, 120.0);
            c.light(w_duo, "Duo", t0 + 1'200'000);
            c.light(w_late, "Ha", t0 + 2 * 86'400'000.0, 120.0);
            for (int64_t block : {w_ha, w_duo, w_late}) {
                s.execute("UPDATE session SET project_id = ? WHERE id = ?", wide, block);
                s.execute("UPDATE frame SET project_id = ? WHERE session_id = ?", wide, block);
            }
            // Every frame has its checksum, as after a checksum run.
            s.exec("UPDATE frame SET file_hash = 'sha-' || id");
        });
    }

    // The backup the data-safety page asks for, written and scanned in
    // before anything judged it: every light again, unjudged. On a second
    // drive, or in a folder on the archive's own disk, which the catalogue
    // knows a verified backup run wrote.
    void scan_in_backup(bool own_disk = false)
    {
        db::session_scope([&](db::Session& s) {
            int64_t location = 0;
            if (own_disk) {
                location = *s.scalar_int("SELECT storage_location_id FROM frame ORDER BY id LIMIT 1");
                std::vector<hygiene::BackupFile> written;
                auto& st = s.prepare("SELECT storage_location.volume_id, frame.relative_path, frame.file_hash FROM "
                                     "frame JOIN storage_location ON storage_location.id = frame.storage_location_id");
                while (st.step()) written.push_back({st.get_text(0), "backup/" + st.get_text(1), st.get_text(2)});
                st.reset();
                hygiene::remember_backup_files(s, written);
            } else {
                s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Backup', 'vol-backup')");
                location = s.last_insert_id();
            }
            s.execute("INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_hash, "
                      "captured_at, frame_type, exposure_seconds, \"filter\", frame_ra_deg, frame_dec_deg, "
                      "analysis_status, analysis_status_source, created_at) SELECT session_id, project_id, ?, "
                      "'backup/' || relative_path, file_hash, captured_at, frame_type, exposure_seconds, \"filter\", "
                      "frame_ra_deg, frame_dec_deg, 'included', 'auto', created_at FROM frame",
                      location);
        });
    }

    template <class F>
    auto read(F&& f)
    {
        return db::session_scope([&](db::Session& s) { return f(s); });
    }

    projects::ProjectDetail detail(int64_t project)
    {
        return *read([&](db::Session& s) { return projects::detail(s, project); });
    }
    stacking::SelectionSummary plan_summary(int64_t project)
    {
        const auto preview = *read([&](db::Session& s) { return stacking::build_preview(s, project); });
        stacking::KeySet every;
        for (const auto& g : preview.groups) every.insert(g.key());
        return preview.summary(every);
    }
    safety::PotSummary pot(const std::vector<safety::PotSummary>& pots, const char* key)
    {
        for (const auto& p : pots)
            if (p.pot == key) return p;
        return {};
    }
    int64_t frames_in(const std::vector<safety::PotSummary>& pots)
    {
        int64_t n = 0;
        for (const auto& p : pots) n += p.frames;
        return n;
    }
    double seconds_in(const std::vector<safety::PotSummary>& pots)
    {
        double n = 0;
        for (const auto& p : pots) n += p.seconds;
        return n;
    }

    // Every frame of the walk, counted before a backup is scanned in.
    int64_t frames_before_backup = 0;

    // The capture figures of the archive: each physical subframe once on every page.
    void expect_capture_figures(int64_t lights, int64_t unassessed_by_anyone, int64_t decided_by_hand)
    {
        const auto totals = read([](db::Session& s) { return stats::archive_totals(s); });
        const auto quarantine_page = read([](db::Session& s) { return safety::pots_and_set_totals(s); });
        const auto dossier_pots = read([](db::Session& s) { return safety::summary(s); });
        EXPECT_EQ(totals.lights, lights);
        EXPECT_EQ(totals.frames, frames_before_backup) << "the status bar's frames";
        double rail_seconds = 0;
        for (const auto& p : read([](db::Session& s) { return stats::project_summaries(s); }))
            rail_seconds += p.integration_seconds;
        EXPECT_DOUBLE_EQ(rail_seconds, totals.integration_seconds) << "the project rail's hours";
        const auto findings = read([](db::Session& s) { return hygiene::findings(s); });
        EXPECT_EQ(hygiene::summarize(findings).at(hygiene::KIND_DUPLICATE), 0) << "the hygiene findings";
        EXPECT_EQ(frames_in(quarantine_page.pots), lights) << "the Quarantine page's subframes";
        EXPECT_EQ(frames_in(dossier_pots), lights);
        EXPECT_EQ(read([](db::Session& s) { return safety::frame_pots(s).size(); }), size_t(lights));
        EXPECT_DOUBLE_EQ(seconds_in(quarantine_page.pots), totals.integration_seconds);
        // The pots leave a hand decision "not assessed" (as the page says);
        // the overview and the dossier count it as an assessment.
        const int64_t overview = read([](db::Session& s) { return stats::archive_tasks(s).unreviewed_lights; });
        EXPECT_EQ(overview, unassessed_by_anyone);
        EXPECT_EQ(pot(quarantine_page.pots, safety::POT_UNASSESSED).frames, unassessed_by_anyone + decided_by_hand);
        for (const auto& set : quarantine_page.sets) EXPECT_LE(set.subframes, lights) << set.line;
    }
};

}  // namespace

// Where the backup lies: a second drive, or a folder on the archive's own disk.
class OneTruthWalkBackup : public OneTruthWalk, public ::testing::WithParamInterface<bool> {};

INSTANTIATE_TEST_SUITE_P(Backups, OneTruthWalkBackup, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "OnTheArchivesOwnDisk" : "OnAnotherVolume");
                         });

TEST_P(OneTruthWalkBackup, EveryPageReadsTheSameFiguresThroughBackupMergeAndTakeBack)
{
    frames_before_backup = read([](db::Session& s) { return *s.scalar_int("SELECT count(*) FROM frame"); });
    // Before anything: M 42 has 7 lights on 2 nights, 3 of them nobody judged
    // and 1 decided by hand; "M 42 wide" has 4 lights nobody judged.
    expect_capture_figures(11, 7, 1);
    const auto wide_before = detail(wide);
    EXPECT_FALSE(wide_before.assessed_usable_fraction().has_value()) << "no verdict: no share, not 0%";

    scan_in_backup(GetParam());
    SCOPED_TRACE("after the backup was scanned in");
    expect_capture_figures(11, 7, 1);

    auto d = detail(m42);
    EXPECT_EQ(d.lights, 7);
    EXPECT_EQ(d.nights, 2);
    EXPECT_EQ(d.unassessed_lights(), 3);
    EXPECT_EQ(d.excluded_lights(), 2) << "the Analysis tab counts the hand exclusion";
    // 420 s kept of 840 s judged; 240 s nobody judged are no part of the share.
    ASSERT_TRUE(d.assessed_usable_fraction().has_value());
    EXPECT_DOUBLE_EQ(*d.assessed_usable_fraction(), 0.5);
    auto plan = plan_summary(m42);
    EXPECT_EQ(plan.pending_frames, d.unassessed_lights()) << "the stacking plan's subframes not yet assessed";
    EXPECT_EQ(plan.nights, d.nights) << "the stacking plan's NIGHTS";
    EXPECT_EQ(read([&](db::Session& s) {
                  for (const auto& p : stats::project_summaries(s))
                      if (p.project_id == m42) return p.nights;
                  return int64_t(-1);
              }),
              d.nights)
        << "the project rail";
    const auto m42_pots = read([&](db::Session& s) { return safety::summary(s, m42); });
    EXPECT_EQ(frames_in(m42_pots), d.lights);
    EXPECT_EQ(pot(m42_pots, safety::POT_UNASSESSED).frames, d.unassessed_lights() + 1);

    // The merge: six blocks, three nights.
    read([&](db::Session& s) { return project_merge::merge(s, wide, m42); });
    d = detail(m42);
    EXPECT_EQ(d.lights, 11);
    EXPECT_EQ(d.nights, 3);
    EXPECT_EQ(d.project_nights.size(), 6u) << "the Nights tab lists blocks, one per filter";
    plan = plan_summary(m42);
    EXPECT_EQ(plan.nights, 3);
    EXPECT_EQ(plan.pending_frames, d.unassessed_lights());
    EXPECT_EQ(read([](db::Session& s) { return stats::archive_scope(s).nights; }), 3) << "the overview";
    expect_capture_figures(11, 7, 1);

    // "Take back a merge": three blocks over two nights leave, three over two stay.
    const auto records = read([&](db::Session& s) { return project_split::recorded(s, m42); });
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].nights, 2);
    EXPECT_EQ(records[0].recorded_nights, 2);
    EXPECT_EQ(records[0].sessions, 3);
    const auto undo = read(
        [&](db::Session& s) { return project_split::plan(s, m42, project_split::MODE_UNDO, records[0].record_id); });
    ASSERT_TRUE(undo.possible());
    EXPECT_EQ(undo.sessions.size(), 3u);
    EXPECT_EQ(undo.nights(), 2);
    EXPECT_EQ(undo.remaining_sessions, 3);
    EXPECT_EQ(undo.remaining_nights, 2);
    read([&](db::Session& s) {
        return project_split::separate(s, m42, project_split::MODE_UNDO, records[0].record_id);
    });
    d = detail(m42);
    EXPECT_EQ(d.lights, 7);
    EXPECT_EQ(d.nights, 2);
    EXPECT_EQ(plan_summary(m42).nights, 2);
    expect_capture_figures(11, 7, 1);

    // A night of flats alone: the File browser lists its files and counts
    // its night, the overview counts nights with lights (and says so).
    db::session_scope([&](db::Session& s) {
        test::NightCatalogue c(s);
        db::Frame flat = c.frame(c.block(std::string("2026-01-25")), "flat");
        flat.file_hash = "sha-flat";
        c.add(flat);
    });
    const auto folders_nights = read([](db::Session& s) {
        std::set<std::string> nights;
        for (const auto& item : scan_roots::catalog_snapshot(s).items)
            if (!item.session.str().empty()) nights.insert(item.session.str());
        return nights.size();
    });
    EXPECT_EQ(folders_nights, 4u);
    EXPECT_EQ(read([](db::Session& s) { return stats::archive_scope(s).nights; }), 3);
}

TEST_F(OneTruthWalk, PagesSayWhichFiguresHoldHandDecisionsAndWhichSiteHasNoZone)
{
    scan_in_backup();
    // The Analysis tab says its figures include hand decisions.
    ui::ProjectAnalysisPanel analysis;
    analysis.set_detail(detail(m42));
    EXPECT_EQ(analysis.figure_text("excluded"), "2");
    const auto* note = analysis.findChild<QLabel*>("projectAnalysisHandNote");
    ASSERT_NE(note, nullptr);
    EXPECT_TRUE(note->text().contains("decisions made by hand")) << note->text().toStdString();

    // The overview counts a decision by hand as an assessment and says so,
    // and says whose nights its figure counts.
    {
        ui::DashboardPage overview;
        overview.set_orbel_enabled(true);
        overview.reload();
        ASSERT_TRUE(test::wait_for([&] { return !overview.busy(); }));
        EXPECT_EQ(overview.task_count("unreviewed")->text(), "7");
        EXPECT_EQ(overview.task_detail("unreviewed")->text(), "Lights judged neither by the model nor by hand yet.");
        EXPECT_TRUE(overview.glance()->cells()[1]->toolTip().contains("File browser"));
    }

    // The dossier's header: a share of the judged lights, or "not assessed" where none is judged.
    struct Header {
        int64_t project;
        const char* share;
    } headers[] = {{m42, "50% of the assessed usable"}, {wide, "not assessed"}};
    for (const auto& h : headers) {
        SCOPED_TRACE(h.share);
        ui::ProjectDetailPage page;
        page.set_orbel_enabled(true);
        ASSERT_TRUE(test::settle(page));
        page.show_project(h.project);
        ASSERT_TRUE(test::settle(page));
        const QString subtitle = page.header()->description->text();
        EXPECT_TRUE(subtitle.endsWith(QString::fromUtf8("  ·  ") + h.share)) << subtitle.toStdString();
        EXPECT_TRUE(page.hero_detail()->text().endsWith(h.share)) << page.hero_detail()->text().toStdString();
        // Its integration by filter claims no usable time for lights nobody judged.
        const auto rows = page.breakdown_texts();
        ASSERT_FALSE(rows.empty());
        for (const QStringList& row : rows) {
            ASSERT_EQ(row.size(), 3) << row.join(" | ").toStdString();
            if (h.project == wide)
                EXPECT_EQ(row[2], "not assessed") << row.join(" | ").toStdString();
            else
                EXPECT_TRUE(row[2].endsWith(" usable")) << row.join(" | ").toStdString();
        }
    }

    // The night review of the later night: its site has no zone, so its times are UTC and it says so.
    ui::NightReviewPanel review;
    const auto later_review = *read([&](db::Session& s) { return retrospect::retrospect(s, later); });
    ASSERT_TRUE(later_review.computed());
    EXPECT_FALSE(later_review.timezone.has_value());
    review.set_result(later_review, 25.0);
    EXPECT_TRUE(
        review.hint_label()->text().startsWith("Field has no time zone · windows and subframes are shown in UTC"))
        << review.hint_label()->text().toStdString();
    const auto zoned_review = *read([&](db::Session& s) { return retrospect::retrospect(s, duo); });
    review.set_result(zoned_review, 25.0);
    EXPECT_TRUE(review.hint_label()->text().startsWith("Home · windows and subframes share the same local-time axis"));

    // The site's dialog says it where the zone is chosen.
    const auto sites = read([](db::Session& s) { return sites::inventory(s); });
    for (const auto& site : sites) {
        SCOPED_TRACE(site.name);
        ui::SiteDialog dialog(site, sites, true);
        const bool zoneless = site.site_id == field;
        EXPECT_EQ(dialog.timezone_hint()->isHidden(), !zoneless);
        if (zoneless) EXPECT_TRUE(dialog.timezone_hint()->text().contains("UTC"));
        dialog.timezone()->setEditText("Europe/Berlin");
        EXPECT_TRUE(dialog.timezone_hint()->isHidden());
    }
}

namespace {

// The capture figures of every dialog and page that shows one, by name: each
// must read the same however many backups hold the frames.
std::map<std::string, std::string> capture_figures_by_page(db::Session& s, int64_t project)
{
    std::map<std::string, std::string> out;
    auto put = [&](const std::string& name, const auto& value) {
        std::ostringstream text;
        text << value;
        out[name] = text.str();
    };
    const auto totals = stats::archive_totals(s);
    put("status bar frames", totals.frames);
    put("status bar lights", totals.lights);
    put("status bar hours", totals.integration_seconds);
    for (const auto& u : equipment::inventory_usage(s)) {
        put("Equipment list frames of " + u.kind + " " + u.raw_name, u.frames);
        put("Equipment usage lights of " + u.kind + " " + u.raw_name, u.lights);
        put("Equipment usage nights of " + u.kind + " " + u.raw_name, u.nights);
    }
    for (const auto& f : filters::filter_inventory(s)) {
        put("filter dialog frames of " + f.label(), f.frames);
        put("filter dialog lights of " + f.label(), f.lights);
        put("filter dialog nights of " + f.label(), f.nights);
    }
    int64_t rig_lights = 0, position_lights = 0;
    for (const auto& g : assignments::rig_groups(s)) rig_lights += g.lights;
    for (const auto& g : assignments::position_groups(s)) position_lights += g.lights;
    put("assignment dialog lights by rig", rig_lights);
    put("assignment dialog lights by position", position_lights);
    for (const auto& site : sites::inventory(s)) put("Sites card blocks of " + site.name, site.sessions);
    int64_t merge_lights = 0;
    double merge_seconds = 0;
    for (const auto& block : project_merge::sessions_of(s, project)) {
        merge_lights += block.lights;
        merge_seconds += block.seconds;
    }
    put("Merge dialog lights", merge_lights);
    put("Merge dialog recorded integration", merge_seconds);
    int64_t strays = 0;
    for (const auto& f : hygiene::findings(s, "Calibration")) strays += f.kind == hygiene::KIND_POOL_STRAY;
    put("Data hygiene calibrators outside the pool", strays);
    // A folder of copies is a backup, not a capture folder.
    put("Overview capture folders", import_history::coverage(s).roots);
    // Data safety counts raw files, each identical copy once.
    const auto safety = safety::overview(s);
    put("Data safety raw files", safety.archive_files);
    for (const auto& p : safety.projects) put("Data safety raw files of " + p.name, p.files);
    return out;
}

}  // namespace

// Both backups the data-safety page asks for, added to the catalogue: one in
// a folder on the archive's own disk, one on another drive, scanned in with
// checksums, or without them (the checksum box left off), before any
// checksum was computed.
class OneTruthWalkTwoBackups : public OneTruthWalk, public ::testing::WithParamInterface<bool> {
protected:
    // The folder record a scan leaves for `folder` on `location`.
    static int64_t scanned_folder(db::Session& s, int64_t location, const std::string& folder)
    {
        s.execute("INSERT INTO scan_root (storage_location_id, relative_path, first_scanned_at, last_scanned_at, "
                  "scan_count, files_seen, frames_added, frames_updated, frames_unchanged, unreadable_files, "
                  "artifact_files) VALUES (?, ?, '2026-02-01T10:00:00.000000+00:00', "
                  "'2026-02-01T10:00:00.000000+00:00', 1, 0, 0, 0, 0, 0, 0)",
                  location, folder);
        return s.last_insert_id();
    }

    void add_backup(bool own_disk, const std::string& folder, int64_t last_original)
    {
        const bool checksums = GetParam();
        db::session_scope([&](db::Session& s) {
            int64_t location = 0;
            if (own_disk) {
                location = *s.scalar_int("SELECT storage_location_id FROM frame ORDER BY id LIMIT 1");
            } else {
                s.exec("INSERT INTO storage_location (label, volume_id) VALUES ('Second drive', 'vol-second')");
                location = s.last_insert_id();
            }
            const std::string volume = *s.scalar_text("SELECT volume_id FROM storage_location WHERE id = ?", location);
            // The files the verified backup run wrote, with the checksums it verified.
            std::vector<hygiene::BackupFile> written;
            auto& st = s.prepare("SELECT relative_path, file_hash FROM frame WHERE id <= ?");
            st.bind_all(last_original);
            while (st.step()) written.push_back({volume, folder + "/" + st.get_text(0), st.get_text(1)});
            st.reset();
            hygiene::remember_backup_files(s, written);
            const int64_t root = scanned_folder(s, location, folder);
            s.execute("INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_hash, "
                      "captured_at, frame_type, exposure_seconds, \"filter\", frame_ra_deg, frame_dec_deg, "
                      "instrument, telescope, analysis_status, analysis_status_source, created_at, scan_root_id) "
                      "SELECT session_id, project_id, ?, ? || '/' || relative_path, CASE WHEN ? THEN file_hash END, "
                      "captured_at, frame_type, exposure_seconds, \"filter\", frame_ra_deg, frame_dec_deg, "
                      "instrument, telescope, 'included', 'auto', created_at, ? FROM frame WHERE id <= ?",
                      location, folder, checksums ? 1 : 0, root, last_original);
        });
    }
};

INSTANTIATE_TEST_SUITE_P(Checksums, OneTruthWalkTwoBackups, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WithChecksums" : "WithoutChecksums");
                         });

TEST_P(OneTruthWalkTwoBackups, EveryDialogAndPageCountsACopyOnce)
{
    db::session_scope([&](db::Session& s) {
        // The rig every light was taken with, and a dark in the calibration pool.
        s.exec("UPDATE frame SET instrument = 'ASI2600MM', telescope = 'Askar 107PHQ'");
        test::NightCatalogue c(s);
        db::Frame dark = c.frame(c.block(), "dark");
        dark.relative_path = "Calibration/dark_300s.fits";
        dark.file_hash = "sha-dark";
        dark.instrument = "ASI2600MM";
        dark.telescope = "Askar 107PHQ";
        c.add(dark);
        // Every original was read in from one capture folder.
        const int64_t archive =
            scanned_folder(s, *s.scalar_int("SELECT min(storage_location_id) FROM frame"), "Captures");
        s.execute("UPDATE frame SET scan_root_id = ?", archive);
    });
    frames_before_backup = read([](db::Session& s) { return *s.scalar_int("SELECT count(*) FROM frame"); });
    const int64_t last_original = read([](db::Session& s) { return *s.scalar_int("SELECT max(id) FROM frame"); });
    const auto before = read([&](db::Session& s) { return capture_figures_by_page(s, m42); });
    ASSERT_EQ(before.at("Merge dialog lights"), "7");
    ASSERT_EQ(before.at("Data hygiene calibrators outside the pool"), "0");
    ASSERT_EQ(before.at("Equipment list frames of telescope Askar 107PHQ"), std::to_string(frames_before_backup));
    ASSERT_EQ(before.at("Overview capture folders"), "1");

    add_backup(true, "Backup", last_original);
    add_backup(false, "KELDARY backup", last_original);
    ASSERT_EQ(read([](db::Session& s) { return *s.scalar_int("SELECT count(*) FROM frame"); }),
              3 * frames_before_backup);

    // Right away, before any checksum is computed.
    expect_capture_figures(11, 7, 1);
    const auto after = read([&](db::Session& s) { return capture_figures_by_page(s, m42); });
    for (const auto& [figure, value] : before) {
        SCOPED_TRACE(figure);
        ASSERT_TRUE(after.count(figure));
        EXPECT_EQ(after.at(figure), value);
    }
    EXPECT_EQ(after.size(), before.size()) << "no page lists a name or a site only the copies carry";

    // A merge moves the copies with their subframes and counts each once.
    const auto plan = read([&](db::Session& s) { return project_merge::sessions_of(s, wide); });
    int64_t wide_lights = 0;
    for (const auto& block : plan) wide_lights += block.lights;
    EXPECT_EQ(wide_lights, 4);
    read([&](db::Session& s) { return project_merge::merge(s, wide, m42); });
    expect_capture_figures(11, 7, 1);
    EXPECT_EQ(detail(m42).lights, 11);
}
