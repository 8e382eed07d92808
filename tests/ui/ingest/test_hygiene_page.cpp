/*
 * Exercises the hygiene page against a temporary catalogue: which findings it lists and in what
 * order, their texts, the metric strip, and the action that opens a finding's folder. Tests insert
 * rows through the fixture, call reload(), then settle() before reading the model, because the
 * read and the folder look-ups answer later, off the window's thread. Making a row current starts
 * a look-up too, so select_row() is followed by settle() before its outcome is checked.
 */
#include "ui/ingest/hygiene_page.h"

#include "db/engine.h"
#include "db/models.h"
#include "support/event_wait.h"
#include "support/gui_statements.h"
#include "support/kit_test_util.h"
#include "support/test_support.h"
#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/window/main_window.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace keldary;
using namespace keldary::ui;
namespace fs = std::filesystem;

namespace {

// Replaces the step that would open a folder on the desktop with one that notes the path, so tests
// can trigger the action and compare what was asked for.
class RecordingHygienePage : public HygienePage {
public:
    using HygienePage::HygienePage;
    QStringList opened;

protected:
    void open_folder(const QString& path) override { opened << path; }
};

// The values of the metric strip, in order.
QStringList metric_values(MetricStrip* strip)
{
    QStringList out;
    for (QWidget* cell : strip->cells()) {
        auto labels = cell->findChildren<QLabel*>();
        // The value is the cell's second label. A cell with fewer than two yields an empty string,
        // so positions in the list still match the strip's cells.
        out << (labels.size() >= 2 ? labels[1]->text() : QString());
    }
    return out;
}

// Lets the page's read and its look-ups answer.
void settle(HygienePage& page)
{
    // Both flags must be clear: loading() covers the read of the findings, resolving() the look-up
    // of a row's folder. ASSERT_TRUE needs a function returning void, and on failure it leaves
    // only settle(), not the calling test.
    ASSERT_TRUE(test::wait_for([&] { return !page.loading() && !page.resolving(); }))
        << "the page's background work did not end";
}

// GoogleTest builds a new fixture object for each test, so no rows or folders carry over from one
// test to the next.
class HygienePageTest : public ::testing::Test {
protected:
    test::TempDataHome home;
    fs::path mount;

    void SetUp() override
    {
        // canonical() needs an existing path, so it is applied to the root before "vol" is added.
        // With symbolic links resolved here, the expected folder can be compared as plain text
        // with the path the page opens.
        mount = fs::canonical(home.root()) / "vol";
        // Darks is the only folder made under the mount. Findings below Work or Bad exist as
        // catalogue rows alone.
        fs::create_directories(mount / "Darks");
    }

    // Inserts the row in a session of its own and hands it back as it stands after the insert,
    // which is how location() gets the id that the other rows refer to.
    template <class T>
    T add(T row)
    {
        return db::session_scope([&](db::Session& s) {
            db::insert(s, row);
            return row;
        });
    }

    // Passing nullopt records a volume with no known mount point, which the page reports
    // differently from a mount point whose folder is missing.
    int64_t location(const std::string& label, std::optional<std::string> mount_point)
    {
        db::StorageLocation loc;
        loc.label = label;
        loc.volume_id = "vol-" + label;
        loc.last_known_mount = mount_point;
        return add(loc).id;
    }

    // Adds a catalogue row only and creates no file. The default of 1024 bytes is what shows as "1
    // KB" in the size column.
    void dark(int64_t loc, const std::string& path, int64_t bytes = 1024)
    {
        db::Frame f;
        f.storage_location_id = loc;
        f.relative_path = path;
        f.frame_type = "dark";
        f.file_size_bytes = bytes;
        f.processing_evidence = Json::array();
        add(f);
    }

    void xisf(int64_t loc, const std::string& path, bool described)
    {
        db::PipelineArtifact a;
        a.storage_location_id = loc;
        a.relative_path = path;
        a.file_size_bytes = 2048;
        // Whether described_at is set decides between "never opened" and "contents read" in the
        // Why column, and the latter row is also muted.
        if (described) a.described_at = "2024-01-01T00:00:00+00:00";
        add(a);
    }

    // The index comes from the page's own model, which holds the rows in their sorted order, so
    // row means the position on show and not the order of insertion.
    void select_row(HygienePage& page, int row) { page.table()->setCurrentIndex(page._model->index(row, 0)); }
};

TEST_F(HygienePageTest, EmptyCatalogueShowsTheEmptyTextAndZeroes)
{
    HygienePage page;
    page.reload();
    settle(page);
    EXPECT_EQ(page._model->rowCount(), 0);
    EXPECT_EQ(page.rail_count(), 0);
    EXPECT_EQ(page.table()->empty_text(), "Nothing to find. The archive holds capture material only.");
    EXPECT_EQ(metric_values(page.metrics()), (QStringList{"0", "0 B", "0", "0", "0", "0", "0", "0"}));
    // Without a finding there is no current row, and so no folder to offer.
    EXPECT_FALSE(page.show_action()->isEnabled());
    // No tooltip of its own (Qt then offers the action's text).
    EXPECT_EQ(page.show_action()->toolTip(), "Show in file manager");
    EXPECT_TRUE(page.offers(PageCapability::Reload));
    EXPECT_TRUE(page.offers(PageCapability::RailCount));
    EXPECT_FALSE(page.offers(PageCapability::Changed));
    EXPECT_FALSE(page.offers(PageCapability::Work));
    // Its reads are stopped with the window.
    EXPECT_TRUE(page.offers(PageCapability::Shutdown));
}

TEST_F(HygienePageTest, RowsTextsMutingAndMetrics)
{
    int64_t loc = location("Disk", mount.string());
    dark(loc, "Darks/d1.fits");
    xisf(loc, "Work/never.xisf", false);
    xisf(loc, "Work/read.xisf", true);

    HygienePage page;
    page.reload();
    settle(page);
    ASSERT_EQ(page._model->rowCount(), 3);
    EXPECT_EQ(page.rail_count(), 3);
    auto cell = [&](int row, int col, int role = Qt::DisplayRole) { return page._model->index(row, col).data(role); };
    EXPECT_EQ(page._model->headerData(4, Qt::Horizontal).toString(), "Why");
    // XISF rows come before pool strays.
    EXPECT_EQ(cell(0, 0).toString(), "XISF");
    EXPECT_EQ(cell(0, 2).toString(), "Work/never.xisf");
    EXPECT_EQ(cell(0, 4).toString(), "recorded by path and size; never opened");
    // Only the XISF whose contents were read is muted; the unopened one is not.
    EXPECT_FALSE(cell(0, 0, MUTED_ROLE).toBool());
    EXPECT_EQ(cell(1, 4).toString(), "contents read; an intermediate, not a frame");
    EXPECT_TRUE(cell(1, 0, MUTED_ROLE).toBool());
    EXPECT_EQ(cell(2, 0).toString(), "Calibrator outside pool");
    EXPECT_EQ(cell(2, 1).toString(), "Disk");
    EXPECT_EQ(cell(2, 3).toString(), "1 KB");
    EXPECT_EQ(cell(2, 4).toString(), "dark outside the shared calibration pool");
    // The role returns the alignment as an integer of combined flags, so the right-align bit is
    // tested instead of comparing the whole value.
    EXPECT_TRUE(Qt::Alignment(cell(2, 3, Qt::TextAlignmentRole).toInt()) & Qt::AlignRight);
    // Three findings of 1024 + 2048 + 2048 = 5120 bytes give "3" and "5 KB". The last two cells
    // count the one pool stray and the two XISF files.
    EXPECT_EQ(metric_values(page.metrics()), (QStringList{"3", "5 KB", "0", "0", "0", "0", "1", "2"}));
}

TEST_F(HygienePageTest, OpensInFindingOrderAndSortsOnAHeadingClick)
{
    int64_t loc = location("Disk", mount.string());
    dark(loc, "Darks/d1.fits");
    xisf(loc, "Work/never.xisf", false);
    // A scan error needs no frame row: it becomes an "Unreadable FITS" finding by itself.
    db::ScanError err;
    err.storage_location_id = loc;
    err.relative_path = "Bad/b.fits";
    err.error = "bad";
    add(err);

    HygienePage page;
    page.reload();
    settle(page);
    auto kinds = [&] {
        QStringList out;
        for (int r = 0; r < page._model->rowCount(); ++r) out << page._model->index(r, 0).data().toString();
        return out;
    };
    // Finding order is here the exact reverse of ascending text order and also differs from the
    // order of insertion, so neither can be mistaken for it.
    EXPECT_EQ(kinds(), (QStringList{"XISF", "Unreadable FITS", "Calibrator outside pool"}));
    // Setting the indicator sorts the model at once, as a heading click does, so the rows can be
    // read without settling.
    page.table()->horizontalHeader()->setSortIndicator(0, Qt::AscendingOrder);
    EXPECT_EQ(kinds(), (QStringList{"Calibrator outside pool", "Unreadable FITS", "XISF"}));
    page.reload();  // a reload keeps the user's sort
    settle(page);
    EXPECT_EQ(kinds(), (QStringList{"Calibrator outside pool", "Unreadable FITS", "XISF"}));
}

TEST_F(HygienePageTest, SizesSortByBytesNotByTheirText)
{
    int64_t loc = location("Disk", mount.string());
    // 1288490188 / 1024^3 is 1.2, hence "1.2 GB".
    dark(loc, "Darks/big.fits", 1288490188);
    dark(loc, "Darks/mid.fits", 512);
    dark(loc, "Darks/small.fits", 9);

    HygienePage page;
    page.reload();
    settle(page);
    auto sizes = [&] {
        QStringList out;
        for (int r = 0; r < page._model->rowCount(); ++r) out << page._model->index(r, 3).data().toString();
        return out;
    };
    page.table()->horizontalHeader()->setSortIndicator(3, Qt::AscendingOrder);
    EXPECT_EQ(sizes(), (QStringList{"9 B", "512 B", "1.2 GB"}));  // by text "1.2 GB" would come first
    page.table()->horizontalHeader()->setSortIndicator(3, Qt::DescendingOrder);
    EXPECT_EQ(sizes(), (QStringList{"1.2 GB", "512 B", "9 B"}));
}

TEST_F(HygienePageTest, DetailTextsOfEveryKind)
{
    // Only the fields under test are set. With no related path the text falls back to "?", and an
    // untouched copy count reads as 2.
    hygiene::Finding dup;
    dup.kind = hygiene::KIND_DUPLICATE;
    EXPECT_EQ(HygienePage::detail_text(dup), "identical to ? - 2 copies on this volume");
    dup.related_path = "a/first.fits";
    dup.copy_count = 3;
    EXPECT_EQ(HygienePage::detail_text(dup), "identical to a/first.fits - 3 copies on this volume");

    hygiene::Finding edited;
    edited.kind = hygiene::KIND_EDITED;
    edited.evidence = {"one", "two"};
    EXPECT_EQ(HygienePage::detail_text(edited), QString::fromUtf8("one · two"));

    hygiene::Finding bad;
    bad.kind = hygiene::KIND_UNREADABLE;
    bad.evidence = {"END card missing"};
    EXPECT_EQ(HygienePage::detail_text(bad), "the scan could not read it: END card missing");

    // A stray's text starts with its frame type, "dark" in the rows test above; left empty it
    // becomes "?".
    hygiene::Finding stray;
    stray.kind = hygiene::KIND_POOL_STRAY;
    EXPECT_EQ(HygienePage::detail_text(stray), "? outside the shared calibration pool");
    // A kind without a label of its own is shown by its raw name instead of as blank.
    EXPECT_EQ(HygienePage::kind_label("something-new"), "something-new");
}

TEST_F(HygienePageTest, ShowInFileManagerFollowsTheCurrentRow)
{
    int64_t mounted = location("Disk", mount.string());
    int64_t unplugged = location("Away", (mount.parent_path() / "unplugged").string());
    int64_t unknown = location("Nowhere", std::nullopt);
    dark(mounted, "Darks/deleted.fits");  // the file itself was deleted; its folder is there
    dark(unplugged, "Darks/d.fits");
    dark(unknown, "Darks/d.fits");

    RecordingHygienePage page;
    page.reload();
    settle(page);
    ASSERT_EQ(page._model->rowCount(), 3);  // by volume label: Away, Disk, Nowhere
    EXPECT_FALSE(page.show_action()->isEnabled());

    // Away has a recorded mount point but no such directory on disk, so the tooltip speaks of the
    // folder. Nowhere has no mount point at all, so its tooltip speaks of the volume.
    select_row(page, 0);
    settle(page);
    EXPECT_FALSE(page.show_action()->isEnabled());
    EXPECT_EQ(page.show_action()->toolTip(), "The folder this file was in is not currently there.");
    select_row(page, 2);
    settle(page);
    EXPECT_FALSE(page.show_action()->isEnabled());
    EXPECT_EQ(page.show_action()->toolTip(), "The volume this finding is on is not currently mounted.");
    select_row(page, 1);
    settle(page);
    EXPECT_TRUE(page.show_action()->isEnabled());
    EXPECT_EQ(page.show_action()->toolTip(), "Open the folder this finding's file is in.");
    page.show_action()->trigger();
    // Triggering may start another look-up, so opened is read only once that has ended. The path
    // is the finding's folder, not the file.
    settle(page);
    EXPECT_EQ(page.opened, QStringList{QString::fromStdString((mount / "Darks").string())});

    // The drive comes back: a reload re-evaluates the action.
    fs::create_directories(mount.parent_path() / "unplugged/Darks");
    // Making row 0 current again asks anew whether its folder is there, so the earlier negative
    // answer does not stick.
    select_row(page, 0);
    settle(page);
    EXPECT_TRUE(page.show_action()->isEnabled());
    EXPECT_TRUE(page.table()->actions().contains(page.show_action()));
    // Under this policy Qt builds the context menu from the widget's own actions, so the policy
    // and the action in the table's list are both needed.
    EXPECT_EQ(page.table()->contextMenuPolicy(), Qt::ActionsContextMenu);
}

// The findings, and where a finding's file lies, are read off the window's
// thread: grouping every frame by its checksum takes seconds in a large
// archive, and a look-up may wake a sleeping drive.
TEST_F(HygienePageTest, NothingRunsOnTheWindowsThread)
{
    int64_t loc = location("Disk", mount.string());
    dark(loc, "Darks/d1.fits");
    xisf(loc, "Work/never.xisf", false);
    RecordingHygienePage page;
    {
        // Created after the inserts above, which run on this thread and would be counted too. The
        // checks that follow the block show that the work asked for inside it was done.
        test::GuiStatements gui;
        page.reload();
        settle(page);
        page.reload();
        settle(page);
        select_row(page, 1);
        settle(page);
        page.show_action()->trigger();
        settle(page);
        EXPECT_EQ(gui.count(), 0) << gui.statements();
    }
    ASSERT_EQ(page._model->rowCount(), 2);
    EXPECT_TRUE(page.show_action()->isEnabled());
    EXPECT_EQ(page.opened, QStringList{QString::fromStdString((mount / "Darks").string())});
}

TEST_F(HygienePageTest, ThePageShowsWhatItShowedUntilTheNewestAnswer)
{
    int64_t loc = location("Disk", mount.string());
    dark(loc, "Darks/d1.fits");
    HygienePage page;
    int loaded = 0;
    QObject::connect(&page, &Page::loaded, &page, [&] { ++loaded; });
    EXPECT_FALSE(page.has_report());
    page.reload();
    settle(page);
    ASSERT_EQ(loaded, 1);
    EXPECT_TRUE(page.has_report());
    EXPECT_TRUE(page.error().isEmpty());
    ASSERT_EQ(page.rail_count(), 1);

    // Asked three times, the catalogue changing in between: until an answer
    // arrives the rows on show stay, and only the newest answer is shown.
    page.reload();
    xisf(loc, "Work/a.xisf", false);
    page.reload();
    xisf(loc, "Work/b.xisf", false);
    page.reload();
    // No events have been handled since the reloads, so the page still shows its one old finding.
    EXPECT_TRUE(page.loading());
    EXPECT_TRUE(page.busy());
    EXPECT_EQ(page.rail_count(), 1);
    EXPECT_EQ(metric_values(page.metrics()).front(), "1");
    settle(page);
    // Waits longer so that a superseded answer would have time to arrive. The signal count rises
    // by one for three requests, and the rows are the dark plus a and b.
    test::settle_for(100);
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(page.rail_count(), 3);
    EXPECT_EQ(metric_values(page.metrics()).front(), "3");

    // A page shut down while it reads hears nothing of that read.
    xisf(loc, "Work/c.xisf", false);
    page.reload();
    page.shutdown();
    EXPECT_FALSE(page.loading());
    // Had the stopped read been delivered, c would have made the count 4 and loaded 3.
    test::settle_for(200);
    EXPECT_EQ(loaded, 2);
    EXPECT_EQ(page.rail_count(), 3);
}

TEST_F(HygienePageTest, TheActionFollowsTheNewestRowOnly)
{
    int64_t mounted = location("Disk", mount.string());
    int64_t unknown = location("Nowhere", std::nullopt);
    dark(mounted, "Darks/d.fits");
    dark(unknown, "Darks/d.fits");
    HygienePage page;
    page.reload();
    settle(page);
    ASSERT_EQ(page._model->rowCount(), 2);  // Disk, Nowhere
    // Two rows made current before either look-up answered: the action
    // tells of the second.
    select_row(page, 0);
    EXPECT_FALSE(page.show_action()->isEnabled()) << "nothing offered before the answer";
    select_row(page, 1);
    settle(page);
    // Row 0 has a folder and would enable the action, so the extra wait gives its outdated answer
    // a chance to show up.
    test::settle_for(100);
    EXPECT_FALSE(page.show_action()->isEnabled());
    EXPECT_EQ(page.show_action()->toolTip(), "The volume this finding is on is not currently mounted.");
    select_row(page, 0);
    settle(page);
    EXPECT_TRUE(page.show_action()->isEnabled());
}

TEST_F(HygienePageTest, TheWindowBuildsTheRealPage)
{
    // The page is made without a parent, so the unique_ptr is its sole owner.
    auto page = std::unique_ptr<Page>(make_page(Section::HYGIENE, nullptr));
    EXPECT_NE(dynamic_cast<HygienePage*>(page.get()), nullptr);
}

}  // namespace
