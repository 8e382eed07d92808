#include "base/paths.h"
#include "db/engine.h"
#include "db/models.h"
#include "support/event_wait.h"
#include "support/small_disk.h"
#include "support/test_support.h"
#include "test_scan_files.h"
#include "ui/window/scan_options_dialog.h"
#include "ui/window/scan_worker.h"

#include <gtest/gtest.h>

#include <atomic>

#include <QCheckBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QSemaphore>
#include <QThread>
#include <QTimer>
#include <QTranslator>

using namespace keldary;
using namespace keldary::ui;
namespace fs = std::filesystem;

namespace {

class ScanWorkerTest : public ::testing::Test {
protected:
    test::TempDataHome home;
    fs::path captures;

    void SetUp() override
    {
        captures = home.root() / "captures";
        for (int i = 1; i <= 3; ++i)
            test::write_capture(captures / "2024-10-05" / ("M31_Ha_" + std::to_string(i) + ".fits"));
    }

    int64_t count(const std::string& sql)
    {
        return db::session_scope([&](db::Session& s) { return s.scalar_int(sql).value_or(-1); });
    }

    struct Outcome {
        std::optional<scanner::ScanResult> result;
        std::optional<QString> failure;
        std::vector<std::tuple<int, int, QString>> progress;
    };

    // Runs the controller's scan to its end on the event loop.
    Outcome run_controller(ScanController& controller, const fs::path& root, bool cancel_at_once = false)
    {
        Outcome out;
        QEventLoop loop;
        auto c1 = QObject::connect(&controller, &ScanController::progress,
                                   [&](int c, int t, const QString& n) { out.progress.emplace_back(c, t, n); });
        auto c2 = QObject::connect(&controller, &ScanController::finished, [&](const scanner::ScanResult& r) {
            out.result = r;
            loop.quit();
        });
        auto c3 = QObject::connect(&controller, &ScanController::failed, [&](const QString& m) {
            out.failure = m;
            loop.quit();
        });
        EXPECT_TRUE(controller.start(root));
        EXPECT_TRUE(controller.busy());
        // One scan at a time: a second start while this one runs changes nothing.
        EXPECT_FALSE(controller.start(captures));
        if (cancel_at_once) {
            EXPECT_TRUE(controller.cancel());
        }
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(c1);
        QObject::disconnect(c2);
        QObject::disconnect(c3);
        return out;
    }
};

TEST_F(ScanWorkerTest, IdleControllerHasNothingToStop)
{
    ScanController controller;
    EXPECT_FALSE(controller.busy());
    EXPECT_FALSE(controller.cancel());
    controller.stop();
    controller.stop();
    EXPECT_FALSE(controller.busy());
}

TEST_F(ScanWorkerTest, ScanRunsOnItsThreadAndReportsFileNames)
{
    ScanController controller;
    auto out = run_controller(controller, captures);
    ASSERT_TRUE(out.result) << (out.failure ? out.failure->toStdString() : "timed out");
    EXPECT_EQ(out.result->frames_added, 3);
    EXPECT_FALSE(out.result->stopped);
    EXPECT_FALSE(out.result->stopped_before_writing);
    EXPECT_FALSE(controller.busy());
    EXPECT_EQ(count("SELECT count(*) FROM frame"), 3);
    // However fast the scan, its last position is shown before its end.
    ASSERT_FALSE(out.progress.empty());
    EXPECT_EQ(out.progress.back(), std::make_tuple(3, 3, QStringLiteral("M31_Ha_3.fits")));
    for (const auto& [c, t, name] : out.progress) EXPECT_FALSE(name.contains('/')) << name.toStdString();

    // Once a scan has ended the next one can start, and a handler of
    // finished may start it at once.
    std::optional<scanner::ScanResult> second;
    QEventLoop loop;
    bool restarted = false;
    QObject::connect(&controller, &ScanController::finished, [&](const scanner::ScanResult& r) {
        if (!restarted) {
            restarted = true;
            EXPECT_TRUE(controller.start(captures));
            return;
        }
        second = r;
        loop.quit();
    });
    ASSERT_TRUE(controller.start(captures));
    QTimer::singleShot(30000, &loop, &QEventLoop::quit);
    loop.exec();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->frames_unchanged, 3);
    EXPECT_EQ(second->frames_added, 0);
}

// Thousands of headers a second: a report per file queued for the window
// would keep its thread busy showing each one, a freeze at every scan's start.
// The window's thread is held here while the whole folder is read, so every
// per-file report would be waiting for it afterwards.
TEST_F(ScanWorkerTest, TheWindowIsNotSentAReportPerFile)
{
    constexpr int FILES = 60;
    for (int i = 4; i <= FILES; ++i)
        test::write_capture(captures / "2024-10-06" / ("M31_Ha_" + std::to_string(i) + ".fits"));
    std::atomic<int> furthest{0};
    QSemaphore last_file_read;
    set_progress_hook_for_tests([&](const JobContext& ctx) {
        if (auto at = ctx.at()) {
            furthest = int(std::get<0>(*at));
            if (furthest.load() == FILES) last_file_read.release();
        }
    });
    struct Unhook {
        ~Unhook() { set_progress_hook_for_tests({}); }
    } unhook;
    ScanController controller;
    std::vector<std::tuple<int, int, QString>> shown;
    std::optional<scanner::ScanResult> result;
    QObject::connect(&controller, &ScanController::progress,
                     [&](int c, int t, const QString& n) { shown.emplace_back(c, t, n); });
    QObject::connect(&controller, &ScanController::finished, [&](const scanner::ScanResult& r) { result = r; });
    ASSERT_TRUE(controller.start(captures));
    // Held without turning the event loop until the scan has read its last
    // file; the bound only keeps a scan that never gets there from hanging
    // the test.
    ASSERT_TRUE(last_file_read.tryAcquire(1, 60000));
    ASSERT_EQ(furthest.load(), FILES);
    ASSERT_TRUE(test::wait_for([&] { return result.has_value(); }, 30000));
    EXPECT_EQ(result->frames_added, FILES);
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(std::get<0>(shown.back()), FILES);
    EXPECT_LE(shown.size(), 3u);
}

TEST_F(ScanWorkerTest, StopWhileReadingComesBackAsAResultAndKeepsNothing)
{
    // The scan on this thread, asked to stop before its first file.
    JobContext ctx;
    ctx.request_stop();
    std::optional<scanner::ScanResult> result = run_scan(ctx, captures);
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->stopped);
    EXPECT_TRUE(result->stopped_before_writing);
    EXPECT_EQ(result->frames_added + result->frames_updated + result->frames_unchanged, 0);
    EXPECT_EQ(result->scan_root_id, std::nullopt);
    EXPECT_FALSE(ctx.at());
    // Not even the volume or the import were kept.
    EXPECT_EQ(count("SELECT count(*) FROM frame"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM scan_root"), 0);
    EXPECT_EQ(count("SELECT count(*) FROM storage_location"), 0);

    // The same through the controller, asked right after the start.
    ScanController controller;
    auto out = run_controller(controller, captures, true);
    ASSERT_TRUE(out.result);
    EXPECT_TRUE(out.result->stopped_before_writing);
    EXPECT_FALSE(controller.busy());
    EXPECT_FALSE(controller.cancel());
    EXPECT_EQ(count("SELECT count(*) FROM frame"), 0);
}

TEST_F(ScanWorkerTest, StopAfterTheFirstFileStillKeepsNothing)
{
    // The handler runs on the scan's own thread, between two files.
    JobContext* self = nullptr;
    JobContext ctx([&](int current, int, const QString&) {
        if (current == 2) self->request_stop();
    });
    self = &ctx;
    scanner::ScanResult result = run_scan(ctx, captures);
    EXPECT_TRUE(result.stopped_before_writing);
    ASSERT_TRUE(ctx.at());
    EXPECT_EQ(std::get<0>(*ctx.at()), 2);
    EXPECT_EQ(std::get<1>(*ctx.at()), 3);
    EXPECT_EQ(fs::path(std::get<2>(*ctx.at())).filename(), "M31_Ha_2.fits");
    EXPECT_EQ(count("SELECT count(*) FROM frame"), 0);
}

TEST_F(ScanWorkerTest, StopInTheProcessingOutputPassKeepsEveryFrame)
{
    // Previews beside the frames are opened after the frames were committed.
    for (int i = 1; i <= 3; ++i)
        test::write_file(captures / "2024-10-05" / ("preview_" + std::to_string(i) + ".png"), "png");
    // Asked while the first preview is reported: the next open is refused.
    JobContext* self = nullptr;
    JobContext ctx([&](int current, int, const QString&) {
        if (current == 4) self->request_stop();
    });
    self = &ctx;
    scanner::ScanResult result = run_scan(ctx, captures);
    EXPECT_TRUE(result.stopped);
    EXPECT_FALSE(result.stopped_before_writing);
    EXPECT_EQ(result.frames_added, 3);
    EXPECT_EQ(count("SELECT count(*) FROM frame"), 3);
    EXPECT_EQ(count("SELECT count(*) FROM pipeline_artifact"), 3);
    EXPECT_EQ(count("SELECT scan_count FROM scan_root"), 1);
}

TEST_F(ScanWorkerTest, FailuresReachTheControllerAsMessages)
{
    ScanController controller;
    auto out = run_controller(controller, home.root() / "no such folder");
    ASSERT_TRUE(out.failure);
    EXPECT_FALSE(out.result);
    EXPECT_TRUE(out.failure->contains(QStringLiteral("no such folder"))) << out.failure->toStdString();
    EXPECT_FALSE(controller.busy());

    // A root under an ignore rule fails with the root's relative path, and
    // nothing of the refused scan is kept.
    auto first = run_controller(controller, captures);
    ASSERT_TRUE(first.result);
    const std::string relative = db::session_scope([&](db::Session& s) {
        const auto root = db::select<db::ScanRoot>(s, "ORDER BY id").front();
        db::IgnoredPath rule;
        rule.storage_location_id = root.storage_location_id;
        rule.relative_path = root.relative_path + "/2024-10-05";
        rule.created_at = "2026-01-01T00:00:00+00:00";
        db::insert(s, rule);
        return rule.relative_path;
    });
    auto refused = run_controller(controller, captures / "2024-10-05");
    ASSERT_TRUE(refused.failure);
    EXPECT_EQ(refused.failure->toStdString(), relative);
    EXPECT_EQ(count("SELECT count(*) FROM scan_root"), 1);
}

// The disk holding the catalogue is full: the scan fails saying so, with the
// room left and what to free, not with SQLite's statement; once there is
// room, the same scan keeps every frame.
TEST_F(ScanWorkerTest, AFullCatalogueDiskIsNamedAndTheScanWorksOnceThereIsRoom)
{
    db::init();
    db::reset();
    test::SmallDisk disk(home.data_dir(), 4 << 20);
    if (!disk.mounted()) GTEST_SKIP() << disk.skip_reason();
    struct Closed {
        ~Closed() { db::reset(); }
    } closed;
    db::init();
    disk.fill(0);

    ScanController controller;
    auto full = run_controller(controller, captures);
    ASSERT_TRUE(full.failure);
    const std::string said = full.failure->toStdString();
    const std::string disk_named = "The disk holding the catalogue (" + home.data_dir().string() + ") is full, with ";
    EXPECT_EQ(said.rfind(disk_named, 0), 0u) << said;
    EXPECT_NE(said.find(" left: free space on it (empty the trash, or move files you do not need to another disk) "
                        "and try again."),
              std::string::npos)
        << said;
    EXPECT_EQ(said.find("database or disk is full"), std::string::npos) << said;

    disk.make_room();
    auto again = run_controller(controller, captures);
    ASSERT_TRUE(again.result) << (again.failure ? again.failure->toStdString() : "");
    EXPECT_EQ(again.result->frames_added, 3);
    EXPECT_EQ(count("SELECT count(*) FROM frame"), 3);
}

TEST_F(ScanWorkerTest, StopJoinsARunningScan)
{
    ScanController controller;
    ASSERT_TRUE(controller.start(captures));
    controller.stop();
    EXPECT_FALSE(controller.busy());
    controller.stop();
    // The frames are either all there or none: a stop never leaves half a read.
    const int64_t frames = count("SELECT count(*) FROM frame");
    EXPECT_TRUE(frames == 0 || frames == 3) << frames;
}

// A folder whose listing takes as long as the scan runs (a share that lists a
// folder a minute): stopping the controller, as the window's close does, ends
// the walk between two folders instead of waiting for the whole tree.
TEST_F(ScanWorkerTest, StopEndsAWalkWhoseListingNeverEndsOnItsOwn)
{
    for (int i = 0; i < 20; ++i)
        test::write_capture(captures / ("night-" + std::to_string(i)) / ("M31_Ha_" + std::to_string(i) + ".fits"));
    std::atomic<int> listings{0};
    std::atomic<bool> parked{false}, stop_seen{false};
    scanner::set_listing_hook([&](const std::string&, const scanner::StopTest& should_stop) {
        ++listings;
        parked = true;
        // Parked until the scan is asked to stop: only a stop ends this work.
        while (!(should_stop && should_stop())) QThread::msleep(1);
        stop_seen = true;
    });
    struct Unhook {
        ~Unhook() { scanner::set_listing_hook({}); }
    } unhook;
    ScanController controller;
    bool reported = false;
    QObject::connect(&controller, &ScanController::finished, [&] { reported = true; });
    QObject::connect(&controller, &ScanController::failed, [&] { reported = true; });
    ASSERT_TRUE(controller.start(captures));
    ASSERT_TRUE(test::wait_for([&] { return parked.load(); }, 30000));
    controller.stop();
    EXPECT_FALSE(controller.busy());
    EXPECT_TRUE(stop_seen);
    // The folder in hand was listed; none after it.
    EXPECT_EQ(listings, 1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(reported);
    EXPECT_EQ(count("SELECT count(*) FROM frame"), 0);
}

TEST(ScanOptionsDialogTest, BoxesStartFromTheRememberedAnswersAndFollowTheUser)
{
    ScanOptionsDialog dialog(true, false);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Scan options"));
    EXPECT_TRUE(dialog.hashes_box()->isChecked());
    EXPECT_FALSE(dialog.skip_xisf_box()->isChecked());
    EXPECT_TRUE(dialog.compute_hashes());
    EXPECT_FALSE(dialog.skip_xisf());
    dialog.hashes_box()->setChecked(false);
    dialog.skip_xisf_box()->setChecked(true);
    EXPECT_FALSE(dialog.compute_hashes());
    EXPECT_TRUE(dialog.skip_xisf());
    const auto notes = dialog.findChildren<QLabel*>();
    ASSERT_EQ(notes.size(), 2);
    for (QLabel* note : notes) {
        EXPECT_TRUE(note->wordWrap());
        EXPECT_EQ(note->property("role").toString(), QStringLiteral("muted"));
    }
    EXPECT_STREQ(scan_options_dialog::SETTING, "scan/compute_hashes");
    EXPECT_STREQ(scan_options_dialog::SETTING_SKIP_XISF, "scan/skip_xisf");
}

TEST(ScanOptionsDialogTest, SpeaksGerman)
{
    QTranslator german;
    ASSERT_TRUE(german.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
    QCoreApplication::installTranslator(&german);
    {
        ScanOptionsDialog dialog(false);
        EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("Einleseoptionen"));
        EXPECT_EQ(dialog.hashes_box()->text(), QString::fromUtf8("Prüfsummen berechnen (SHA-256)"));
        EXPECT_EQ(dialog.skip_xisf_box()->text(), QString::fromUtf8("XISF-Dateien überspringen (nicht öffnen)"));
    }
    QCoreApplication::removeTranslator(&german);
}

}  // namespace
