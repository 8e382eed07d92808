// The safety presenter, the card collection and the page with its loader,
// over snapshots made in the test (the loader's read is injected).
#include "ui/safety/safety_page.h"

#include "support/event_wait.h"
#include "support/kit_test_util.h"
#include "support/test_support.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/window/settings_writes.h"
#include "ui/window/test_settings_file.h"

#include "signal_count.h"
#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

using namespace keldary;
using namespace keldary::ui;
using safety::ProjectSafety;
using safety::SafetyOverview;
using safety::VolumeSafety;
namespace fs = std::filesystem;

namespace {

// Runs the event loop in short turns until the condition holds. The pumping matters because
// results that a worker thread queues for this thread arrive only while events are processed, so a
// plain sleep would never see them. The condition is tested before the clock, so one that already
// holds returns true without processing any event. False means the time ran out, which callers
// turn into a failure with ASSERT_TRUE.
template <class F>
bool wait_until(F&& condition, int ms = 60000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > ms) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return true;
}

// A project with two files on the single connected volume 1. The hashed and verified counts keep
// their defaults, so a test about copy evidence has to set them itself.
ProjectSafety project_row(int64_t id, std::string name, std::string state = safety::CRITICAL)
{
    ProjectSafety p;
    p.project_id = id;
    p.name = std::move(name);
    p.safety = std::move(state);
    p.files = 2;
    p.volume_ids = {1};
    p.volumes = {"A"};
    p.online_volumes = 1;
    return p;
}

// A connected volume whose identity_matches stays unset, which the presenter words as "Reachable ·
// identity unconfirmed" rather than "Connected".
VolumeSafety volume_row(int64_t id, std::string label)
{
    VolumeSafety v;
    v.location_id = id;
    v.label = std::move(label);
    // Built from v.label because the parameter has already been moved from.
    v.mount = "/mnt/" + v.label;
    v.connected = true;
    return v;
}

// ----------------------------------------------------------------- presenter

struct VolumeStateCase {
    const char* name;
    // Three states each: an empty optional means not known, which gives other words than false
    // does.
    std::optional<bool> connected;
    std::optional<bool> identity;
    const char* word;
    const char* tone;
};

TEST(SafetyPresenter, VolumeStates)
{
    SafetyPresenter p;
    // Each case fixes a precedence. In the first the volume is connected but its identity is
    // false, and the mismatch must win over the connection. Only true for both reads as
    // "Connected"; a missing identity is still a warning.
    for (const VolumeStateCase& c : std::vector<VolumeStateCase>{
             {"IdentityBeforeConnection", true, false, "Different volume at this mount", "danger"},
             {"NotConnected", false, std::nullopt, "Not connected", "warning"},
             {"NoMount", std::nullopt, std::nullopt, "Availability unknown", "neutral"},
             {"Unconfirmed", true, std::nullopt, "Reachable · identity unconfirmed", "warning"},
             {"Connected", true, true, "Connected", "neutral"}}) {
        SCOPED_TRACE(c.name);
        VolumeSafety v;
        v.connected = c.connected;
        v.identity_matches = c.identity;
        EXPECT_EQ(p.volume_state(v), std::make_pair(QString(c.word), QString(c.tone)));
    }
}

struct ProjectStateCase {
    const char* name;
    int64_t online, files, hashed, verified;
    const char* safety;
    const char* word;
    const char* tone;
    // Only the beginning of the advice is compared, so the rest of the sentence can change without
    // touching the table.
    const char* advice_start;
};

TEST(SafetyPresenter, ProjectStatesAndAdvice)
{
    SafetyPresenter p;
    // With no volume online, even 2 of 2 verified files read as "No volume available", so
    // availability comes before evidence. With two volumes online the counts decide: 0 hashed
    // gives "Not verified", 1 of 3 verified gives "Partially evidenced", and 0 of 3 verified gives
    // "No second copy evidenced".
    for (const ProjectStateCase& c : std::vector<ProjectStateCase>{
             {"NoVolume", 0, 2, 2, 2, safety::CRITICAL, "No volume available", "danger", "Connect a known"},
             {"Single", 1, 2, 2, 0, safety::CRITICAL, "Single location", "danger", "Create another copy"},
             {"Protected", 2, 2, 2, 2, safety::PROTECTED, "Copies evidenced", "good", "Copy evidence is present"},
             {"NoChecksum", 2, 2, 0, 0, safety::ATTENTION, "Not verified", "warning", "Without known checksums"},
             {"Partial", 2, 3, 3, 1, safety::ATTENTION, "Partially evidenced", "warning", "The catalogue does not"},
             {"NoneEvidenced", 2, 3, 3, 0, safety::ATTENTION, "No second copy evidenced", "warning",
              "The catalogue does not"}}) {
        SCOPED_TRACE(c.name);
        ProjectSafety row;
        row.online_volumes = c.online;
        row.files = c.files;
        row.hashed_files = c.hashed;
        row.verified_files = c.verified;
        row.safety = c.safety;
        EXPECT_EQ(p.project_state(row), std::make_pair(QString(c.word), QString(c.tone)));
        EXPECT_TRUE(p.next_step(row).startsWith(c.advice_start)) << p.next_step(row).toStdString();
    }
    // With files but no checksums, the advice must quote the action by its exact label, ellipsis
    // included, so renaming that action means changing the advice too.
    ProjectSafety hashless;
    hashless.online_volumes = 2;
    hashless.files = 1;
    hashless.safety = safety::ATTENTION;
    EXPECT_TRUE(p.next_step(hashless).contains("\"Compute missing checksums…\""));
}

TEST(SafetyPresenter, VolumeItem)
{
    SafetyPresenter p;
    VolumeSafety v;
    v.location_id = 7;
    // The label contains markup on purpose: the presenter hands it on unchanged, so whatever
    // displays the name must treat it as plain text.
    v.label = "<b>Disk</b>";
    v.total_bytes = 1000;  // no stored free space
    v.last_scanned_at = "yesterday";
    v.projects = 0;
    const SafetyItem item = p.volume(v);
    EXPECT_EQ(item.name, "<b>Disk</b>");
    EXPECT_EQ(item.state, "Availability unknown");
    EXPECT_EQ(item.context, "0 projects · last mount Unknown");
    EXPECT_EQ(item.cells[2], "Unknown");
    EXPECT_EQ(item.cells[6], "Unknown");
    EXPECT_EQ(item.cells[7], "yesterday");  // not ISO: shown as stored
    // The cell has a text for the reader, but the sort value stays invalid. That is how the model
    // can tell an absent number from a small one and put it last.
    EXPECT_FALSE(item.sort_values[6].isValid());
    // The same volume again, now for the singular form and for a scan time that is absent instead
    // of unreadable as a date.
    v.projects = 1;
    v.last_scanned_at.reset();
    EXPECT_EQ(p.volume(v).context, "1 project · last mount Unknown");
    EXPECT_EQ(p.last_scanned(v), "Never");
}

// Locations are counted by volume_ids, not by label: two ids share the label "Backup", so the
// context says 2 storage locations while the cell names the label once.
TEST(SafetyPresenter, ProjectItemWithTwoLocationsOfOneLabel)
{
    SafetyPresenter p;
    ProjectSafety row = project_row(3, "M31", safety::PROTECTED);
    row.volume_ids = {1, 2};
    row.volumes = {"Backup"};
    row.online_volumes = 2;
    row.verified_files = 2;
    row.hashed_files = 2;
    const SafetyItem item = p.project(row);
    EXPECT_EQ(item.context, "2 storage locations · 2 connected");
    EXPECT_EQ(item.cells[4], "Backup · 2 connected");
    EXPECT_EQ(item.evidence, "2 of 2 raw files with an identical copy");
    const auto details = p.project_details(item);
    // Asserted, not just expected, because the lines below index into the list.
    ASSERT_EQ(details.size(), 4u);
    EXPECT_EQ(details[0].first, "Known checksums");
    EXPECT_EQ(details[1].second, "0");
}

// ---------------------------------------------------------------- collection

std::vector<SafetyItem> projects(int n)
{
    SafetyPresenter p;
    std::vector<SafetyItem> out;
    // Ids run from 1 to n and the numbers are padded to two digits, giving P01, P02 and so on, so
    // the order by name equals the order by id up to 99.
    for (int i = 1; i <= n; ++i)
        out.push_back(p.project(project_row(i, QString("P%1").arg(i, 2, 10, QChar('0')).toStdString())));
    return out;
}

// A page holds 24 cards, so 30 projects make pages of 24 and 6. Turning the page also moves the
// selection to the first card of the new page, here id 25.
TEST(SafetyCollection, PagesOfCardsAndTheirRange)
{
    SafetyPresenter p;
    SafetyCollection c("Projects", p.project_columns(), true);
    c.resize(900, 600);
    c.show();
    c.set_items(projects(30));
    EXPECT_EQ(c.grid()->cards().size(), 24u);
    EXPECT_EQ(c.range()->text(), "1–24 of 30");
    EXPECT_FALSE(c.previous()->isEnabled());
    c.next()->click();
    EXPECT_EQ(c.grid()->cards().size(), 6u);
    EXPECT_EQ(c.range()->text(), "25–30 of 30");
    EXPECT_EQ(c.selected_id(), 25);

    // The 30th selected in the list shows on the second page of tiles.
    c.set_mode("list");
    EXPECT_TRUE(c.grid()->cards().empty());
    // Row 29 is the project with id 30. Going back to tiles must follow the selection: 29 / 24
    // gives page 1, counted from zero, which is the second page.
    c.table()->setCurrentIndex(c.model()->index(29, 0));
    c.set_mode("tiles");
    EXPECT_EQ(c.page_number(), 1);
    EXPECT_EQ(c.selected_id(), 30);
}

// The empty state tells three situations apart: nothing set yet, a filter without matches, and a
// list that really is empty. Each has its own title.
TEST(SafetyCollection, SearchAndEmptyStates)
{
    SafetyPresenter p;
    SafetyCollection c("Projects", p.project_columns(), true);
    EXPECT_EQ(c.empty()->title_label()->text(), "Reading catalogue…");
    c.set_items(projects(3));
    c.search()->setText("zz");
    // Called directly after each change of the text, so the checks don't depend on when typing
    // would apply the filter.
    c.apply_filter();
    EXPECT_EQ(c.model()->rowCount(), 0);
    EXPECT_EQ(c.empty()->title_label()->text(), "No matching entries");
    EXPECT_FALSE(c.selected_id());
    // Surrounding blanks and case are ignored: " p02 " finds P02 alone, and the selection, empty
    // after the failed search, lands on it.
    c.search()->setText(" p02 ");
    c.apply_filter();
    EXPECT_EQ(c.selected_id(), 2);
    c.search()->clear();
    c.apply_filter();
    EXPECT_EQ(c.selected_id(), 2);  // still matching, still selected
    c.set_items({});
    EXPECT_EQ(c.empty()->title_label()->text(), "No projects with raw files yet");
}

TEST(SafetyCollection, VolumeSearchShowsOnlyBeyondOnePage)
{
    SafetyPresenter p;
    SafetyCollection c("Storage volumes", p.volume_columns(), false);
    // isVisible() is true only when the parents are shown too. Without this the first check below
    // would pass for the wrong reason and the second would fail.
    c.show();
    std::vector<SafetyItem> items;
    for (int i = 0; i < 7; ++i) items.push_back(p.volume(volume_row(i + 1, "V" + std::to_string(i))));
    // A page holds six volumes here: four fit and need no search field, while seven overflow and
    // bring it up.
    c.set_items(std::vector<SafetyItem>(items.begin(), items.begin() + 4));
    EXPECT_FALSE(c.search()->isVisible());
    c.set_items(items);
    EXPECT_TRUE(c.search()->isVisible());
    EXPECT_EQ(c.range()->text(), "1–6 of 7");
}

// Only A and B have free space, 10 and 20 of 100, so bytes and share give the same order.
// Ascending must give A, B, C and descending B, A, C; simply reversing the ascending order would
// put C first.
TEST(SafetyCollection, AbsentSortValuesGoLastBothWays)
{
    SafetyPresenter p;
    SafetyCollection c("Storage volumes", p.volume_columns(), false);
    VolumeSafety a = volume_row(1, "A");
    VolumeSafety b = volume_row(2, "B");
    VolumeSafety none = volume_row(3, "C");
    a.free_bytes = 10;
    a.total_bytes = 100;
    b.free_bytes = 20;
    b.total_bytes = 100;
    // The volume without a value goes in first, so it can reach the last row only by sorting.
    c.set_items({p.volume(none), p.volume(b), p.volume(a)});
    for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        c.model()->sort(6, order);
        EXPECT_EQ(c.model()->row_as<SafetyItem>(2)->key, 3);
    }
    // The loop ended with the descending order, so B with the most free space leads.
    EXPECT_EQ(c.model()->row_as<SafetyItem>(0)->key, 2);
}

// A width of 700 holds two columns of 340. At 2000 a third argument of 2 gives two columns but 1
// gives four, so that argument is not a plain upper limit. A width of 100 is too narrow for one
// column and still gives 1, never 0.
TEST(SafetyGrid, Columns)
{
    EXPECT_EQ(SafetyGrid::columns_for(700, 340, 3), 2);
    EXPECT_EQ(SafetyGrid::columns_for(2000, 340, 2), 2);
    EXPECT_EQ(SafetyGrid::columns_for(2000, 340, 1), 4);
    EXPECT_EQ(SafetyGrid::columns_for(100, 340, 5), 1);
}

// The whole string is compared, so a doubled or trailing separator from an empty part would fail
// the test.
TEST(SafetyCard, AccessibleDescriptionHasNoEmptyPart)
{
    SafetyPresenter p;
    SafetyCard card(p.volume(volume_row(1, "Disk")), false);
    EXPECT_EQ(card.button()->accessibleDescription(),
              "Reachable · identity unconfirmed · 0 projects · last mount /mnt/Disk");
    EXPECT_EQ(card.button()->accessibleName(), "View details: Disk");
}

// ---------------------------------------------------------------------- page

// A read that waits until the test lets it go, counting its calls.
struct GatedRead {
    std::mutex mutex;
    std::condition_variable cv;
    // A running total, not a flag: call n goes on once released reaches n. A release made before
    // its read begins is therefore not lost, and one release lets through exactly one further
    // call.
    int released = 0;
    std::atomic<int> calls{0};
    // Set this and the snapshot before release(). A read looks at them only after its release, and
    // the shared mutex makes the earlier writes visible to the reading thread, even when that read
    // was already waiting.
    bool fail = false;
    SafetyOverview snapshot;

    // The returned function keeps a pointer to this object, so the gate must outlive any page
    // using it. In the fixture the gate is a member and the pages are locals of the test body,
    // which are destroyed first.
    SafetyRead fn()
    {
        return [this] {
            // The number is taken before the lock, so a read counts as a call even while it waits.
            // With released at 1, call 1 passes and call 2 blocks.
            const int call = ++calls;
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return released >= call; });
            // The exception leaves through the loader, and its text is what page.error() returns
            // in the failure test.
            if (fail) throw std::runtime_error("disk on fire");
            return snapshot;
        };
    }
    void release()
    {
        std::lock_guard lock(mutex);
        ++released;
        cv.notify_all();
    }
};

class SafetyPageTest : public ::testing::Test {
protected:
    test::TempDataHome home;
    GatedRead gate;
    void SetUp() override
    {
        // A QSettings made without arguments finds its store by these two names, so they must be
        // set before the first one is used below.
        QCoreApplication::setOrganizationName("KELDARY-test");
        QCoreApplication::setApplicationName("safety-page-test");
        // Must come before clear(): a write still pending from an earlier test could otherwise
        // land after it and set the starting view of this one.
        settings_writes::flush();  // a view chosen by the test before
        QSettings().clear();
        gate.snapshot.volumes = {volume_row(1, "A")};
        gate.snapshot.projects = {project_row(5, "M31")};
    }
};

// Four reloads lead to two reads. The first starts at once and blocks at the gate; the other three
// only mark that one more is needed, which starts when the first result is in.
TEST_F(SafetyPageTest, ReloadsDuringAReadFoldIntoOneMore)
{
    SafetyPage page(nullptr, gate.fn());
    test::SignalCount started(page.loader(), &SafetyController::started);
    test::SignalCount loaded(&page, &Page::loaded);
    page.reload();
    EXPECT_TRUE(page.busy());
    EXPECT_EQ(page.notice_text()->text(), "Reading data safety…");
    page.reload();
    page.reload();
    page.reload();
    gate.release();
    // The second read is still held by the gate at this point, so the checks on its notice can't
    // race with its end.
    ASSERT_TRUE(wait_until([&] { return loaded.count() == 1; }));
    EXPECT_EQ(page.project_count(), 1);
    // The rerun has started and says so over the shown content.
    EXPECT_EQ(started.count(), 2);
    EXPECT_EQ(page.notice_text()->text(), "Updating data safety… Previously loaded information remains visible.");
    gate.release();
    ASSERT_TRUE(wait_until([&] { return loaded.count() == 2 && !page.busy(); }));
    EXPECT_EQ(gate.calls.load(), 2);
    EXPECT_TRUE(page.evidence_button()->isEnabled());
}

// Calling reload() after shutdown must do nothing: the page doesn't become busy and the call count
// stays at 1.
TEST_F(SafetyPageTest, NothingAfterShutdown)
{
    SafetyPage page(nullptr, gate.fn());
    test::SignalCount loaded(&page, &Page::loaded);
    page.reload();
    // Needed before shutdown(), which waits for the running read and would never return while the
    // gate holds it.
    gate.release();
    page.shutdown();  // waits for the read; its queued result is dropped
    // Gives a result queued before the shutdown its chance to arrive; without this the zero count
    // below would prove nothing.
    QApplication::processEvents();
    EXPECT_EQ(loaded.count(), 0);
    EXPECT_FALSE(page.has_report());
    page.reload();
    EXPECT_FALSE(page.busy());
    EXPECT_EQ(gate.calls.load(), 1);
}

// Three reads: a failure with nothing to show hides the content and offers a retry, a success
// clears the error, and a later failure keeps the report and the evidence button while changing
// the notice.
TEST_F(SafetyPageTest, FailuresKeepWhatWasShown)
{
    gate.fail = true;
    SafetyPage page(nullptr, gate.fn());
    test::SignalCount failed(&page, &LoadingPage::failed);
    page.reload();
    gate.release();
    ASSERT_TRUE(wait_until([&] { return failed.count() == 1; }));
    EXPECT_EQ(page.notice_text()->text(), "Data safety could not be read.");
    EXPECT_FALSE(page.retry_button()->isHidden());
    EXPECT_FALSE(page.error_details_button()->isHidden());
    EXPECT_TRUE(page.scroll()->isHidden());
    EXPECT_EQ(page.project_count(), 0);
    EXPECT_EQ(page.error(), "disk on fire");
    EXPECT_FALSE(page.evidence_button()->isEnabled());
    page.retry_button()->click();
    // Nothing has been loaded yet, so the retry uses the wording of a first load, not the one for
    // an update.
    EXPECT_EQ(page.notice_text()->text(), "Reading data safety…");
    // The retry is already waiting at the gate, but it reads the flag only after the release that
    // follows.
    gate.fail = false;
    gate.release();
    ASSERT_TRUE(wait_until([&] { return page.has_report() && !page.busy(); }));
    EXPECT_TRUE(page.error().isEmpty());
    gate.fail = true;
    page.reload();
    gate.release();
    ASSERT_TRUE(wait_until([&] { return failed.count() == 2; }));
    EXPECT_TRUE(page.report().has_value());
    EXPECT_EQ(page.error(), "disk on fire");
    EXPECT_EQ(page.notice_text()->text(),
              "Data safety could not be updated. Previously loaded information is still shown.");
    EXPECT_TRUE(page.evidence_button()->isEnabled());
}

// The import action belongs to the empty state: it is offered while no volume is known and must be
// gone once a reload brings one.
TEST_F(SafetyPageTest, EmptyCatalogueOffersAnImport)
{
    gate.snapshot = {};
    SafetyPage page(nullptr, gate.fn());
    test::SignalCount import(&page, &Page::import_requested);
    page.reload();
    gate.release();
    ASSERT_TRUE(wait_until([&] { return page.has_report() && !page.busy(); }));
    EXPECT_EQ(page.volumes()->empty()->title_label()->text(), "No storage volumes catalogued yet");
    ASSERT_TRUE(page.volumes()->empty()->action());
    EXPECT_EQ(page.volumes()->empty()->action()->text(), "Import capture folder…");
    page.volumes()->empty()->action()->click();
    EXPECT_EQ(import.count(), 1);
    gate.snapshot.volumes = {volume_row(1, "A")};
    page.reload();
    gate.release();
    ASSERT_TRUE(wait_until([&] { return page.volumes()->model()->rowCount() == 1 && !page.busy(); }));
    // Either way of withdrawing the action is accepted, removing it or hiding it.
    EXPECT_TRUE(!page.volumes()->empty()->action() || page.volumes()->empty()->action()->isHidden());
}

// Switching views while another writer holds the settings file: the window
// goes on at once, each switch shows, and the file gets the last one after.
TEST_F(SafetyPageTest, SwitchingViewsNeverWaitsForTheSettingsFile)
{
    const QString file = QSettings().fileName();
    // Nothing may have been written to the settings yet, so the folder for the held file might not
    // exist.
    fs::create_directories(QFileInfo(file).path().toStdString());
    SafetyPage page(nullptr, gate.fn());
    {
        // Held far longer than any wait here.
        test::SettingsFileHeld held(file, 30'000);
        page.list_button()->click();
        // A moment later, as a user clicks: the writer is waiting for the file by then.
        test::settle_for(300);
        // Going to tiles and back gives the waiting writer a value that is outdated at once;
        // "list" must be what ends up in the file.
        page.tiles_button()->click();
        page.list_button()->click();
        // The hold lasts 30 seconds. If a click had waited for the file, the hold would have run
        // out and this would be false.
        EXPECT_TRUE(held.held()) << "a switch of views waited until the settings file was let go";
        EXPECT_EQ(page.view_mode(), "list");
    }
    // Comes after the block in which the file is held, because flushing has to get the pending
    // view into the file before it is read back.
    settings_writes::flush();
    EXPECT_EQ(test::settings_on_disk(file, QStringLiteral("safety/view_mode")).toString(), "list");
}

TEST_F(SafetyPageTest, ViewModeIsStoredAndUnknownReadsAsTiles)
{
    // Stored before the page is made, since the page takes its starting view from the settings in
    // its constructor.
    QSettings().setValue("safety/view_mode", "mosaic");
    {
        SafetyPage page(nullptr, gate.fn());
        EXPECT_EQ(page.view_mode(), "tiles");
        EXPECT_TRUE(page.tiles_button()->isChecked());
        // Falling back to tiles is only a reading of the value: opening the page leaves the stored
        // one alone until a view is chosen.
        EXPECT_EQ(QSettings().value("safety/view_mode").toString(), "mosaic");
        // One click switches both collections, which share a single stored mode.
        page.list_button()->click();
        EXPECT_EQ(page.projects()->mode(), "list");
        EXPECT_EQ(page.volumes()->mode(), "list");
    }
    // The choice is written in the background, so without this the read below, and the second
    // page, could still see the old value.
    settings_writes::flush();
    EXPECT_EQ(QSettings().value("safety/view_mode").toString(), "list");
    SafetyPage again(nullptr, gate.fn());
    EXPECT_TRUE(again.list_button()->isChecked());
}

TEST_F(SafetyPageTest, OpenProjectClosesTheDialogAndAsks)
{
    SafetyPage page(nullptr, gate.fn());
    test::SignalCount open(&page, &Page::open_project);
    page.reload();
    gate.release();
    ASSERT_TRUE(wait_until([&] { return page.has_report() && !page.busy(); }));
    // A copy, so the item doesn't depend on the model's row while the dialog is in use.
    const SafetyItem item = *page.projects()->model()->row_as<SafetyItem>(0);
    SafetyDetails* dialog = page.open_details(item);
    QPushButton* button = nullptr;
    // The button is found by its visible text. If no button has that label the pointer stays null
    // and the assert below stops the test.
    for (QAbstractButton* b : dialog->buttons()->buttons())
        if (b->text() == "Open project") button = qobject_cast<QPushButton*>(b);
    ASSERT_TRUE(button);
    button->click();
    ASSERT_EQ(open.count(), 1);
    // The signal carries the project's id, 5 as set in SetUp, not its row.
    EXPECT_EQ(open.at(0).at(0).toLongLong(), 5);
    // The dialog is read after the click has closed it, so closing must not destroy it at once.
    EXPECT_FALSE(dialog->isVisible());
}

}  // namespace

namespace {

// With KELDARY_SHOTS set, pictures of the page in the light design, in both
// views, for a reviewer's eye.
TEST_F(SafetyPageTest, LightDesignShots)
{
    const char* dir = std::getenv("KELDARY_SHOTS");
    if (!dir) GTEST_SKIP() << "set KELDARY_SHOTS to a folder to write the pictures";
    // The theme belongs to the application object shared by the tests in this process, so the end
    // of this test puts the dark one back.
    theme::apply(*qApp, QStringLiteral("light"));
    // Together with volume A these put three states side by side: identity unconfirmed, not
    // connected, and a different volume at the mount.
    VolumeSafety gone = volume_row(2, "Old NAS");
    gone.connected = false;
    VolumeSafety other = volume_row(3, "Travel disk");
    other.identity_matches = false;
    gate.snapshot.volumes.push_back(gone);
    gate.snapshot.volumes.push_back(other);
    ProjectSafety safe = project_row(6, "NGC 7000 North America", safety::PROTECTED);
    safe.volume_ids = {1, 2};
    safe.volumes = {"A", "Old NAS"};
    safe.files = safe.hashed_files = safe.verified_files = 40;
    // The long name with markup shows in the picture whether the text wraps and whether the tags
    // appear as plain characters.
    ProjectSafety some =
        project_row(7, "M31 Andromeda <b>core</b> with a very long name that needs two lines", safety::ATTENTION);
    some.volume_ids = {1, 3};
    some.hashed_files = 2;
    some.verified_files = 1;
    gate.snapshot.projects.push_back(safe);
    gate.snapshot.projects.push_back(some);
    SafetyPage page(nullptr, gate.fn());
    page.resize(1300, 900);
    page.show();
    page.reload();
    gate.release();
    ASSERT_TRUE(wait_until([&] { return page.has_report() && !page.busy(); }));
    // Lets pending layout and paint events run before the grab; the same is done after each change
    // below.
    QApplication::processEvents();
    page.grab().save(QString(dir) + "/safety_light_tiles.png");
    page.set_view_mode("list");
    QApplication::processEvents();
    page.grab().save(QString(dir) + "/safety_light_list.png");
    SafetyDetails* details = page.open_details(*page.projects()->model()->row_as<SafetyItem>(0));
    QApplication::processEvents();
    details->grab().save(QString(dir) + "/safety_light_details.png");
    details->close();
    theme::apply(*qApp, QStringLiteral("dark"));
}

}  // namespace
