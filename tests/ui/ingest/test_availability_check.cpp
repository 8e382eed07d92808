/*
 * Runs an AvailabilityCheck against one catalogue location whose mount is a real folder, and
 * watches what its signals report. The fixture makes the location and frame() records catalogue
 * rows; a file exists only where the test writes one, which separates present from missing. The
 * check works on its own thread and its result arrives through the event loop, so the test has to
 * keep processing events until it comes. The second half starts a longer check, stops it, and
 * expects silence.
 */
#include "db/engine.h"
#include "db/models.h"
#include "support/test_support.h"
#include "ui/ingest/availability_check.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

using namespace keldary;
using namespace keldary::ui;
using keldary::import_history::AvailabilityResult;
namespace fs = std::filesystem;

namespace {

bool wait_until_done(const std::function<bool()>& done, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Asked once more, so a condition that came true in the last round counts even if the time has
    // run out.
    return done();
}

class AvailabilityOwner : public ::testing::Test {
protected:
    test::TempDataHome home;
    fs::path mount;
    int64_t location = 0;

    void SetUp() override
    {
        mount = fs::canonical(home.root()) / "vol";
        fs::create_directories(mount);
        location = db::session_scope([&](db::Session& s) {
            db::StorageLocation loc;
            loc.label = "A";
            loc.volume_id = "vol-A";
            loc.last_known_mount = mount.string();
            db::insert(s, loc);
            return loc.id;
        });
    }

    void frame(const std::string& path)
    {
        db::session_scope([&](db::Session& s) {
            db::Frame f;
            f.storage_location_id = location;
            f.relative_path = path;
            f.file_name = fs::path(path).filename().string();
            f.frame_type = "light";
            f.processing_evidence = Json::array();
            db::insert(s, f);
        });
    }
};

TEST_F(AvailabilityOwner, ReportsTheResultAfterItsThreadEndedAndCanBeStoppedTwice)
{
    test::write_file(mount / "one.fits", "x");
    frame("one.fits");
    frame("gone.fits");
    AvailabilityCheck check;
    std::vector<AvailabilityResult> results;
    std::vector<QString> names;
    QObject::connect(&check, &AvailabilityCheck::progress, [&](int, int, const QString& n) { names.push_back(n); });
    QObject::connect(&check, &AvailabilityCheck::finished, &check, [&](const AvailabilityResult& r) {
        EXPECT_FALSE(check.busy()) << "the thread has ended before the result arrives";
        results.push_back(r);
    });
    ASSERT_TRUE(check.start({location, "", std::nullopt}));
    EXPECT_FALSE(check.start({location, "", std::nullopt})) << "one check at a time";
    ASSERT_TRUE(wait_until_done([&] { return !results.empty(); }));
    const AvailabilityResult& result = results.front();
    // Two frames are recorded but one.fits alone is on disk: two entries, one available, and one
    // progress name for each.
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.available().size(), 1u);
    EXPECT_EQ(names.size(), 2u);

    // A check stopped by its owner reports nothing afterwards.
    for (int i = 0; i < 200; ++i) frame("more/" + std::to_string(i) + ".fits");
    int signals_after = 0;
    QObject::connect(&check, &AvailabilityCheck::cancelled, [&] { ++signals_after; });
    QObject::connect(&check, &AvailabilityCheck::failed, [&](const QString&) { ++signals_after; });
    // This ends the life of what result refers to; it must not be read from here on.
    results.clear();
    ASSERT_TRUE(check.start({location, "", std::nullopt}));
    check.stop();
    check.stop();
    EXPECT_FALSE(check.busy());
    // Signals already queued when the check was stopped would be delivered in these rounds;
    // without them the silence would prove nothing.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_EQ(signals_after, 0);
    EXPECT_TRUE(results.empty());
}

}  // namespace
