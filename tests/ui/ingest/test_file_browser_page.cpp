// The File browser page over a small catalogue with real folders: tree, rows,
// path bar, enabling of the actions, and the actions with every question
// answered by the test.
#include "ui/ingest/file_browser_page.h"

#include "db/backup.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/ingest/purpose.h"
#include "support/event_wait.h"
#include "support/gui_statements.h"
#include "support/test_support.h"
#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QEventLoop>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <tuple>

using namespace keldary;
using namespace keldary::ui;
using namespace keldary::ui::browser;
namespace fs = std::filesystem;

namespace {

// Records the emissions of one signal.
template <class... Args>
class Spy {
public:
    template <class Obj, class Base>
    Spy(Obj* object, void (Base::*signal)(Args...))
    {
        // Each argument is copied into the tuple, since a signal's reference arguments need not
        // outlive the emission.
        QObject::connect(object, signal, object, [this](Args... a) { calls.emplace_back(std::decay_t<Args>(a)...); });
    }
    int count() const { return int(calls.size()); }
    // Runs the event loop until one more emission arrives; false on timeout.
    bool wait(int ms)
    {
        // Counting starts from here, so emissions that came before the call do not end the wait. A
        // test can therefore wait on the same Spy once per run.
        const size_t before = calls.size();
        QEventLoop loop;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
        QTimer poll;
        // The loop is left by looking at calls every 5 ms, not by the signal itself, so the
        // connection made in the constructor stays the one place where emissions are recorded.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (calls.size() > before) loop.quit();
        });
        timer.start(ms);
        poll.start(5);
        loop.exec();
        // The answer comes from the count, not from which timer ended the loop: an emission that
        // arrives just as the time runs out still counts.
        return calls.size() > before;
    }
    std::vector<std::tuple<std::decay_t<Args>...>> calls;
};
// The argument types come from the signal, so a test writes Spy changed(&page, &Page::changed)
// without naming them. Base is separate from Obj because the signal may belong to a base class of
// the object, as Page's do for a ScanRootsPage.
template <class Obj, class Base, class... Args>
Spy(Obj*, void (Base::*)(Args...)) -> Spy<Args...>;

// Lets the page's reads and changes answer, and the reads a change asks for.
void settle(ScanRootsPage& page)
{
    // All four kinds of background work must be at rest in the same look, because the end of one
    // can start another, as a change that asks for a reload does. The ASSERT leaves this helper
    // alone: after a timeout the calling test goes on to its own checks.
    ASSERT_TRUE(test::wait_for([&] {
        return !page.loading() && !page.listing() && !page.changing() && !page.looking_up();
    })) << "the page's background work did not end";
}

// Records every question and answers from a queue (Yes when it runs dry).
struct Answers {
    // Questions and plain messages alike, oldest first, so a test can check how many were shown as
    // well as what they said.
    std::vector<BrowserPrompts::Box> boxes;
    // Used up from the front, one for each box. A test that wants a refusal must queue No or
    // Cancel before the action, because an empty queue agrees.
    std::deque<QMessageBox::StandardButton> replies;
    // What the folder chooser returns; no value stands for a cancelled chooser.
    std::optional<QString> folder;
    // What the text question returns, again with no value for a cancelled one. It is not used up,
    // so it answers until a test changes it.
    std::optional<QString> typed;
    std::vector<QUrl> opened;

    BrowserPrompts prompts()
    {
        // The lambdas keep a pointer to this object, so it must be alive whenever the page asks
        // something. The path_kind member is left as BrowserPrompts makes it; the tests with a
        // hanging disk replace it.
        BrowserPrompts p;
        p.ask = [this](QWidget*, const BrowserPrompts::Box& box) {
            boxes.push_back(box);
            // A box that offers no Yes is a plain message and gets Ok. With replies holding a
            // single No, the first question is refused and the next one is agreed to.
            if (replies.empty()) return box.buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
            auto r = replies.front();
            replies.pop_front();
            return r;
        };
        p.folder = [this](QWidget*, const QString&, const QString&) { return folder; };
        p.text = [this](QWidget*, const QString&, const QString&) { return typed; };
        p.open_url = [this](const QUrl& url) { opened.push_back(url); };
        return p;
    }
    // An empty title when nothing was asked, since back() on an empty vector is undefined. It
    // names the latest box, which may stem from an earlier action; tests that need to know whether
    // a box is new compare the size of boxes.
    QString last_title() const { return boxes.empty() ? QString() : boxes.back().title; }
};

// The catalogue most tests share: five frames and two processing outputs in two locations. Archive
// holds six of these files and Offline one. Two imports cover them, Astro with the same six and
// Offline's root with the one. The counts the tests expect, such as 6, 7 and 5, follow from these
// rows, so adding a row here changes many of them.
class Browser : public ::testing::Test {
protected:
    test::TempDataHome home;
    // Stands in for the Archive drive: its path is recorded as that location's mount, so paths
    // below it can really be looked up on disk.
    QTemporaryDir disk;
    Answers answers;
    int64_t archive = 0, offline = 0, project = 0, block = 0, import_astro = 0, import_offline = 0;
    int64_t light_1 = 0, light_2 = 0, dark = 0, integrated = 0, artifact = 0, output_only = 0, bias = 0;

    std::string mount() const { return disk.path().toStdString(); }

    void SetUp() override
    {
        // Of all the catalogued paths, just the folders Astro, M31 and darks and the file
        // light_1.fits exist on disk. Tests rely on the gaps: light_2.fits and dark_1.fits count
        // as missing, and Astro/out is a folder the catalogue knows but the disk does not have.
        fs::create_directories(fs::path(mount()) / "Astro" / "M31" / "darks");
        test::write_file(fs::path(mount()) / "Astro" / "M31" / "light_1.fits", "x");
        db::session_scope([&](db::Session& s) {
            db::StorageLocation a;
            a.label = "Archive";
            // Not the identity of the volume the temporary folder lies on, which is why relinking
            // to disk.path() is refused as a different volume.
            a.volume_id = "vol-ARCHIVE";
            a.last_known_mount = mount();
            a.last_seen_at = "2024-05-02T08:00:00+00:00";
            db::insert(s, a);
            archive = a.id;
            db::StorageLocation b;
            b.label = "Offline";
            // A path in place of a volume identity, and no mount set. The tests depend on both:
            // relinking this location is disabled, and its tip in the tree says that the mount is
            // unknown.
            b.volume_id = "/media/offline";
            db::insert(s, b);
            offline = b.id;
            db::Project p;
            p.name = "M 31";
            db::insert(s, p);
            project = p.id;
            db::ObservingSession blk;
            blk.project_id = project;
            blk.session_date = "2024-05-01";
            db::insert(s, blk);
            block = blk.id;
            db::ScanRoot r1;
            r1.storage_location_id = archive;
            r1.relative_path = "Astro";
            r1.first_scanned_at = "2024-05-01T20:00:00+00:00";
            r1.last_scanned_at = "2024-05-02T21:03:00+00:00";
            r1.scan_count = 2;
            db::insert(s, r1);
            import_astro = r1.id;
            db::ScanRoot r2;
            r2.storage_location_id = offline;
            // The empty path is the root of the volume, so this import covers all of Offline.
            r2.relative_path = "";
            r2.first_scanned_at = "2024-04-01T20:00:00+00:00";
            // Earlier than the Astro import's last scan, which puts this one second in the tree,
            // where the newest import comes first.
            r2.last_scanned_at = "2024-04-01T20:00:00+00:00";
            db::insert(s, r2);
            import_offline = r2.id;

            // Adds one frame and returns its id. The file_name is not set, yet the rows are
            // expected to show the last part of the path.
            auto frame = [&](int64_t loc, const std::string& path, const std::string& type, std::optional<int64_t> root,
                             bool in_block) {
                db::Frame f;
                f.storage_location_id = loc;
                f.relative_path = path;
                f.frame_type = type;
                f.scan_root_id = root;
                f.file_size_bytes = 1024;
                f.scanned_at = "2024-05-02T21:03:00+00:00";
                // A frame gets its project through the block it belongs to. The two lights
                // therefore lead to a night and a project, while the dark, the integrated frame
                // and the bias lead to neither.
                if (in_block) f.session_id = block;
                db::insert(s, f);
                // The header is stored under the frame's id, which exists only after the insert.
                // The three values differ in type (text, fraction, whole number) so that the
                // header dialog has each to format.
                db::put_frame_header(s, f.id, Json::object({{"OBJECT", "M 31"}, {"EXPTIME", 300.0}, {"NAXIS", 2}}));
                return f.id;
            };
            light_1 = frame(archive, "Astro/M31/light_1.fits", "light", import_astro, true);
            light_2 = frame(archive, "Astro/M31/light_2.fits", "light", import_astro, true);
            dark = frame(archive, "Astro/M31/darks/dark_1.fits", "dark", import_astro, false);
            integrated = frame(archive, "Astro/out/integrated.fits", "light", import_astro, false);
            // Makes this a processed frame although its type stays light. It is what the enabling
            // test uses to show that the type alone does not offer an action meant for raw lights.
            s.execute("UPDATE frame SET processing_origin = 'integrated' WHERE id = ?", integrated);
            bias = frame(offline, "x/bias.fits", "bias", import_offline, false);
            // Outputs go into pipeline_artifact, not into frame. The page lists both kinds, so it
            // shows seven files for the whole archive while count("frame") gives five.
            auto output = [&](const std::string& path) {
                db::PipelineArtifact a;
                a.storage_location_id = archive;
                a.scan_root_id = import_astro;
                a.project_id = project;
                a.relative_path = path;
                a.pipeline_stage = "registered";
                db::insert(s, a);
                return a.id;
            };
            artifact = output("Astro/out/reg.xisf");
            // The one file of its folder, and not a frame: the place where actions that need
            // frames have to be disabled.
            output_only = output("Astro/proc/reg_2.xisf");
        });
    }

    // The table name is joined into the statement because SQL cannot bind a name; callers pass
    // literals. A result of -1 means the query gave no value, which keeps it apart from an empty
    // table's 0.
    int64_t count(const std::string& table)
    {
        return db::session_scope([&](db::Session& s) { return s.scalar_int("SELECT COUNT(*) FROM " + table); })
            .value_or(-1);
    }

    // Names are sorted so that a comparison does not depend on the table's own order. The sort
    // goes by character code, capitals first: Light_3.fits comes before light_1.fits in the
    // expected lists.
    static QStringList row_names(const ScanRootsPage& page)
    {
        QStringList names;
        for (const auto& r : page.model()->records()) names << r.as<BrowserRow>().name;
        names.sort();
        return names;
    }
    // Makes the first row with this name current, as a click would. It searches what the model
    // lists now, so a row hidden by a filter or lying in another folder gives false.
    static bool select_row(ScanRootsPage& page, const QString& name)
    {
        const auto& records = page.model()->records();
        for (size_t i = 0; i < records.size(); ++i)
            if (records[i].as<BrowserRow>().name == name) {
                page.table()->setCurrentIndex(page.model()->index(int(i), 0));
                return true;
            }
        return false;
    }
    // A location's root has a kind of its own in the tree, so an empty path must give
    // STORAGE_LOCATION; a STORAGE_FOLDER key with an empty path would be a different key.
    static TreeKey folder(int64_t loc, const std::string& path)
    {
        return TreeKey{path.empty() ? STORAGE_LOCATION : STORAGE_FOLDER, loc, path};
    }
    // An import is found by its own id and carries no path.
    static TreeKey import(int64_t root) { return TreeKey{IMPORT_SOURCE, root, {}}; }
};

}  // namespace

// Opened as the window opens a page (built inside a scroll area of a stack
// that hands the style sheet to its parts), every control of the page, its
// menus included, is polished once the sheet has reached it: none is polished
// bare first and again with the sheet, and no menu takes a whole copy of the
// sheet for itself.
TEST(BrowserStyle, ControlsArePolishedOnlyOnceTheSheetReachesThem)
{
    test::TempDataHome home;
    theme::apply(*qApp, QStringLiteral("dark"));
    theme::scope_style_sheets(*qApp);
    // The scoping applies to the whole application, so it has to be undone for the tests that run
    // after this one. A destructor does so even when an ASSERT leaves the test early.
    struct Unscope {
        ~Unscope() { theme::scope_style_sheets(*qApp, false); }
    } unscope;

    QWidget window;
    // The window goes through showing, layout and polish as usual, but nothing appears on the
    // screen.
    window.setAttribute(Qt::WA_DontShowOnScreen);
    window.resize(1200, 800);
    auto* column = new QVBoxLayout(&window);
    auto* stack = new QStackedWidget(&window);
    column->addWidget(stack);
    theme::give_sheet_to_children(stack);
    window.show();
    // Lets the empty window finish its own events first, so that what follows comes from building
    // the page.
    test::settle_for(20);

    auto* holder = new QScrollArea(stack);
    // Installed after the sheets' own filter, so it sees each polish first.
    class PolishWatch : public QObject {
    public:
        explicit PolishWatch(QWidget* viewport) : viewport_(viewport) {}
        QStringList bare;

    protected:
        // Watches and lets pass: returning false in each case leaves the event to the other
        // filters and to the widget.
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() != QEvent::Polish || !watched->isWidgetType()) return false;
            auto* widget = static_cast<QWidget*>(watched);
            bool in_page = false;
            // Climbs from the widget's parent, so the viewport itself does not count as part of
            // the page. A menu is a window of its own but still has a parent widget, so this climb
            // reaches menus too.
            for (const QWidget* w = widget->parentWidget(); w && !in_page; w = w->parentWidget())
                in_page = w == viewport_;
            // A widget without a sheet scope at its polish is styled bare and has to be polished
            // again later. The class name is kept so that a failure says which control it was.
            if (in_page && !theme::sheet_scope(widget)) bare << QString::fromLatin1(widget->metaObject()->className());
            return false;
        }

    private:
        QWidget* viewport_;
    } watch(holder->viewport());
    // A filter on the application sees the events of all widgets of its thread, so controls that
    // do not exist yet are covered as well.
    qApp->installEventFilter(&watch);

    Answers answers;
    auto* page = new ScanRootsPage(holder->viewport(), answers.prompts());
    // The page was built as a child of the viewport before it is handed over. That order is the
    // point of the test: the controls are made while they already have ancestors.
    holder->setWidget(page);
    stack->addWidget(holder);
    stack->setCurrentWidget(holder);
    settle(*page);
    test::settle_for(20);
    qApp->removeEventFilter(&watch);

    EXPECT_TRUE(watch.bare.isEmpty()) << watch.bare.join(QLatin1Char(' ')).toStdString();
    // The scope is the scroll area, a direct child of the stack, and not the stack: the stack
    // passes the sheet on to its children.
    EXPECT_EQ(theme::sheet_scope(page), holder);
    const auto menus = page->findChildren<QMenu*>();
    EXPECT_EQ(menus.size(), 3);
    for (const QMenu* menu : menus) {
        // The trace names the button a menu belongs to. The cast relies on each menu of the page
        // being the child of a tool button.
        SCOPED_TRACE(menu->parentWidget()->objectName().toStdString() +
                     static_cast<QToolButton*>(menu->parentWidget())->text().toStdString());
        // An empty style sheet of its own means that the menu draws from the scope checked next
        // and carries no copy.
        EXPECT_TRUE(menu->styleSheet().isEmpty());
        EXPECT_EQ(theme::sheet_scope(menu), holder);
    }
}

// The menus' icons are read from image files: the page makes them when a menu
// first opens, not while it is built, and every menu's actions have them then.
TEST(BrowserStyle, MenuIconsAreMadeWhenAMenuFirstOpens)
{
    test::TempDataHome home;
    Answers answers;
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    const auto& a = page.actions();
    // The eight actions come from more than one menu, yet the test opens just one of them further
    // down.
    const std::vector<QAction*> with_icons = {a.rescan,     a.relink,       a.remove,        a.to_project,
                                              a.to_session, a.to_assistant, a.to_quarantine, a.to_calibration};
    for (QAction* action : with_icons) EXPECT_TRUE(action->icon().isNull()) << action->text().toStdString();

    // Emitting the signal stands for opening the menu without a popup, which would take over the
    // input. The manage menu is enough: the icons of the other menus' actions must be there
    // afterwards as well.
    emit a.manage->menu()->aboutToShow();
    for (QAction* action : with_icons) EXPECT_FALSE(action->icon().isNull()) << action->text().toStdString();
}

TEST(BrowserEmpty, EmptyCatalogueShowsOnlyTheHeadings)
{
    test::TempDataHome home;
    Answers answers;
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    ASSERT_EQ(page.tree()->topLevelItemCount(), 2);
    EXPECT_EQ(page.tree()->topLevelItem(0)->text(0), "STORAGE LOCATIONS");
    EXPECT_EQ(page.tree()->topLevelItem(1)->text(0), "IMPORT SOURCES");
    // The sum is zero only if both headings are without children.
    EXPECT_EQ(page.tree()->topLevelItem(0)->childCount() + page.tree()->topLevelItem(1)->childCount(), 0);
    EXPECT_EQ(page.status_line()->text(), "No catalogue paths are recorded yet.");
    EXPECT_EQ(page.context_title()->text(), "No location selected");
    EXPECT_EQ(page.context_eyebrow()->text(), "CATALOGUE");
    EXPECT_EQ(page.tree_summary()->text(), "0 locations · 0 sources");
    EXPECT_EQ(page.model()->rowCount(), 0);
    EXPECT_EQ(page.rail_count(), 0);
    EXPECT_FALSE(page.actions().manage->isEnabled());
    EXPECT_FALSE(page.actions().continue_in->isEnabled());
    EXPECT_FALSE(page.up_button()->isEnabled());
}

TEST(BrowserEmpty, MapHeadingsUseThePanelsWidthAndAreNotElided)
{
    test::TempDataHome home;
    Answers answers;
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    page.resize(1200, 700);
    // The widths are real only after the page has been shown and its layout events have run.
    page.show();
    QCoreApplication::processEvents();
    QTreeWidget* tree = page.tree();
    const int viewport = tree->viewport()->width();
    // With a viewport of width 0 the comparison below would hold for columns of any width.
    ASSERT_GT(viewport, 0);
    // The name column fills what the count column leaves of the panel.
    EXPECT_GE(tree->columnWidth(0) + tree->columnWidth(1), viewport);
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* heading = tree->topLevelItem(i);
        SCOPED_TRACE(heading->text(0).toStdString());
        const QRect cell = tree->visualItemRect(heading);
        // Measured in the heading's own font, because a bolder font needs more room than the
        // tree's would.
        QFont bold = heading->font(0);
        EXPECT_GE(cell.width(), QFontMetrics(bold).horizontalAdvance(heading->text(0)));
    }
    // Narrower and wider panels keep it so.
    for (int width : {700, 1600}) {
        page.resize(width, 700);
        QCoreApplication::processEvents();
        EXPECT_GE(tree->columnWidth(0) + tree->columnWidth(1), tree->viewport()->width()) << width;
    }
}

TEST_F(Browser, TreeShowsLocationsFoldersAndImports)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    EXPECT_EQ(page.tree_summary()->text(), "2 locations · 2 sources");
    QTreeWidgetItem* storage = page.tree()->topLevelItem(0);
    ASSERT_EQ(storage->childCount(), 2);
    QTreeWidgetItem* a = storage->child(0);  // by label: Archive, Offline
    EXPECT_EQ(a->text(0), disk.path());
    // Four frames and two outputs: the count takes in everything below the location, not just what
    // lies directly in it.
    EXPECT_EQ(a->text(1), "6");
    QTreeWidgetItem* b = storage->child(1);
    // Without a mount there is no path to show, so the label takes its place; Archive above is
    // shown by its mount.
    EXPECT_EQ(b->text(0), "Offline");
    EXPECT_EQ(b->toolTip(0), "Mount unknown");
    ASSERT_EQ(a->childCount(), 1);
    QTreeWidgetItem* astro = a->child(0);
    EXPECT_EQ(astro->text(0), "Astro");
    EXPECT_EQ(astro->childCount(), 3);  // M31, out, proc
    EXPECT_TRUE(astro->toolTip(0).endsWith("Last scanned: 2024-05-02 21:03 UTC")) << astro->toolTip(0).toStdString();

    QTreeWidgetItem* imports = page.tree()->topLevelItem(1);
    ASSERT_EQ(imports->childCount(), 2);
    EXPECT_EQ(imports->child(0)->text(0), QString::fromStdString((fs::path(mount()) / "Astro").string()))
        << "newest import first";
    EXPECT_EQ(imports->child(0)->text(1), "6");
    // The label, a colon and the import's path, which is empty for a whole volume.
    EXPECT_EQ(imports->child(1)->text(0), "Offline: ");
    EXPECT_TRUE(imports->child(0)->toolTip(0).contains("2 runs"));
    EXPECT_EQ(page.tree()->currentItem(), a) << "the first location is current at first";
}

TEST_F(Browser, FolderViewPathBarAndStatus)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    // One level at a time: the dark shows up as its folder, darks, and its file name is absent.
    EXPECT_EQ(row_names(page), QStringList({"darks", "light_1.fits", "light_2.fits"}));
    EXPECT_EQ(page.context_eyebrow()->text(), "CURRENT LOCATION");
    EXPECT_EQ(page.context_title()->text(), "M31");
    EXPECT_TRUE(page.up_button()->isEnabled());
    EXPECT_EQ(page.status_line()->text(),
              "Current catalogue path - Archive - last scanned 2024-05-02 21:03 UTC; storage last seen 2024-05-02 "
              "08:00 UTC");
    QStringList crumbs;
    // The host holds other widgets beside the buttons, so the parts of the path are picked out by
    // type. They come in the order they were added, which is the order of the path.
    for (auto* w : page.breadcrumb_host()->findChildren<QWidget*>()) {
        if (auto* b = qobject_cast<QToolButton*>(w)) crumbs << b->text();
    }
    EXPECT_EQ(crumbs, QStringList({disk.path(), "Astro", "M31"}));

    // A query lists every match of the subtree flat.
    page.search()->setText("LIGHT");
    // Capitals were typed and lower-case names are found, so letter case does not count. The
    // folder row is gone, and dark_1.fits is left out because it does not match.
    EXPECT_EQ(row_names(page), QStringList({"light_1.fits", "light_2.fits"}));
    EXPECT_TRUE(page.status_line()->text().startsWith("2 matches in this view - "))
        << page.status_line()->text().toStdString();
    page.search()->clear();

    // The Lights pill hides the folder of darks.
    page.pill(PILL_LIGHTS)->setChecked(true);
    EXPECT_EQ(row_names(page), QStringList({"light_1.fits", "light_2.fits"}));
    page.pill(PILL_LIGHTS)->setChecked(false);

    page.go_up();
    EXPECT_EQ(page.context_title()->text(), "Astro");
    page.scope()->setCurrentIndex(1);
    EXPECT_EQ(page.context_title()->text(), "Entire archive");
    // The five frames and two outputs of both locations, listed flat.
    EXPECT_EQ(page.model()->rowCount(), 7);
    EXPECT_FALSE(page.up_button()->isEnabled());
    EXPECT_EQ(page.rail_count(), 7);

    // The import is chosen while the scope still covers the entire archive; setting the scope back
    // then shows the import and not the folder chosen earlier.
    ASSERT_TRUE(page.select_key(import(import_offline)));
    page.scope()->setCurrentIndex(0);
    EXPECT_EQ(page.context_eyebrow()->text(), "IMPORT PROVENANCE");
    EXPECT_EQ(row_names(page), QStringList({"bias.fits"}));
    EXPECT_TRUE(page.status_line()->text().startsWith("Historical import source - first scanned 2024-04-01 20:00 UTC"));
}

// The Overview counts nights with lights; this page counts a night for any
// file it lists. Its caption says so, so the two figures read as different.
TEST_F(Browser, TheNightsFigureSaysItCountsAnyFile)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    QStringList captions;
    // Found by object name, since the panel's labels hold the figures too. Lower case keeps the
    // check free of how the captions are capitalised.
    for (QLabel* label : page.figures()->findChildren<QLabel*>(QStringLiteral("metricLabel")))
        captions << label->text().toLower();
    EXPECT_TRUE(captions.contains(QStringLiteral("nights (any file)"))) << captions.join(", ").toStdString();
}

TEST_F(Browser, ReloadKeepsTheSelectedFolderWhileItHoldsItems)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31/darks")));
    page.reload();
    settle(page);
    EXPECT_EQ(page.context_title()->text(), "darks");
    // The dark is the one file catalogued in darks. The folder is still on disk, but the tree is
    // built from catalogue paths, so the node goes with the file.
    db::session_scope([&](db::Session& s) { s.execute("DELETE FROM frame WHERE id = ?", dark); });
    page.reload();
    settle(page);
    EXPECT_EQ(page.context_title()->text(), disk.path()) << "the first location when the folder vanished";
}

// Search texts are made after a reload has shown the catalogue; a search typed
// while the reload runs, and answered before they are made, finds what the
// new catalogue holds.
TEST_F(Browser, ASearchTypedDuringAReloadFindsTheNewCatalogue)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    // Added after the page has read the catalogue, and in a folder it has not seen: the search can
    // find this frame only in what the reload brings.
    db::session_scope([&](db::Session& s) {
        db::Frame f;
        f.storage_location_id = archive;
        f.relative_path = "Astro/M31/deep/Light_3.fits";
        f.frame_type = "light";
        db::insert(s, f);
    });
    page.reload();
    // There must be no settle() between the reload and this text; waiting here would let the
    // reload finish and miss the case under test.
    page.search()->setText("LIGHT");
    settle(page);
    EXPECT_EQ(row_names(page), QStringList({"Light_3.fits", "light_1.fits", "light_2.fits"}));
    EXPECT_TRUE(page.status_line()->text().startsWith("3 matches in this view - "))
        << page.status_line()->text().toStdString();
}

// Every node of the tree with its count and tip, depth first.
static QStringList tree_texts(const ScanRootsPage& page)
{
    QStringList out;
    // A lambda cannot call itself by name, hence the std::function. Each level indents by one
    // space, so two trees with the same names but a different nesting give different lists.
    std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
        out << QString(depth, QLatin1Char(' ')) + item->text(0) + "|" + item->text(1) + "|" + item->toolTip(0);
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i), depth + 1);
    };
    for (int i = 0; i < page.tree()->topLevelItemCount(); ++i) walk(page.tree()->topLevelItem(i), 0);
    return out;
}

// Every cell of the table, a row to a line, in the table's order.
static QStringList table_cells(const ScanRootsPage& page)
{
    QStringList out;
    const auto* model = page.model();
    for (int r = 0; r < model->rowCount(); ++r) {
        QStringList cells;
        // Takes the text a cell shows. A difference in the data behind a cell that does not reach
        // its text goes unnoticed here.
        for (int c = 0; c < model->columnCount(); ++c) cells << model->data(model->index(r, c)).toString();
        out << cells.join("|");
    }
    return out;
}

// A reload after changes made in this process reads again only the rows they
// touched; what it shows is what a page reading everything shows.
TEST_F(Browser, AReloadAfterChangesShowsWhatANewPageShows)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    // Two separate sessions, so the reload has to gather the changes of more than one commit. This
    // first one adds a frame in a new folder and moves another out of its folder.
    db::session_scope([&](db::Session& s) {
        db::Frame f;
        f.storage_location_id = archive;
        f.relative_path = "Astro/M31/deep/Light_3.fits";
        f.frame_type = "light";
        f.session_id = block;
        f.scanned_at = "2024-05-03T21:00:00+00:00";
        db::insert(s, f);
        s.execute("UPDATE frame SET relative_path = 'Astro/M33/light_2.fits' WHERE id = ?", light_2);
    });
    db::session_scope([&](db::Session& s) {
        // No frame is written here, yet the lights show their project's name: rows that merely
        // depend on a changed one have to be read again too.
        s.execute("UPDATE project SET name = 'Andromeda' WHERE id = ?", project);
        s.execute("DELETE FROM pipeline_artifact WHERE id = ?", output_only);
        // The last file of Offline. The location and its import are left without files, and both
        // pages must treat them alike.
        s.execute("DELETE FROM frame WHERE id = ?", bias);
    });
    page.reload();
    settle(page);
    ScanRootsPage fresh(nullptr, answers.prompts());
    settle(fresh);
    EXPECT_EQ(tree_texts(page), tree_texts(fresh));
    for (ScanRootsPage* p : {&page, &fresh}) {
        p->scope()->setCurrentIndex(1);  // Entire archive
        // Both tables get the same sort, so their cells can be compared line by line with the
        // order included.
        p->table()->sortByColumn(0, Qt::AscendingOrder);
        settle(*p);
    }
    const QStringList cells = table_cells(page);
    EXPECT_EQ(cells, table_cells(fresh));
    // Two equal tables could both lack the changes. These checks name one thing that was renamed,
    // one that was added and one that was removed.
    EXPECT_TRUE(cells.join("\n").contains("Andromeda")) << cells.join("\n").toStdString();
    EXPECT_TRUE(cells.join("\n").contains("Light_3.fits"));
    EXPECT_FALSE(cells.join("\n").contains("bias.fits"));
}

TEST_F(Browser, EnablingFollowsTheSelection)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    const auto& a = page.actions();
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    ASSERT_TRUE(select_row(page, "light_1.fits"));
    // The dark, the lights, the processed frame and the outputs are visited in turn below, because
    // each action looks at a different property of the row or of the place.
    EXPECT_TRUE(a.header->isEnabled());
    EXPECT_TRUE(a.to_project->isEnabled()) << "the project comes from the capture block";
    EXPECT_TRUE(a.to_session->isEnabled());
    EXPECT_TRUE(a.to_quarantine->isEnabled());
    EXPECT_TRUE(a.to_calibration->isEnabled());
    EXPECT_TRUE(a.to_assistant->isEnabled());
    settle(page);  // the folder is looked for on disk off the window's thread
    EXPECT_TRUE(a.rescan->isEnabled()) << "the folder exists on disk";
    EXPECT_FALSE(a.relink->isVisible());
    EXPECT_EQ(a.remove->text(), "Remove subtree...");
    EXPECT_EQ(a.ignore->text(), "Ignore...");

    ASSERT_TRUE(select_row(page, "darks"));
    EXPECT_FALSE(a.header->isEnabled()) << "a folder row";
    EXPECT_FALSE(a.to_quarantine->isEnabled());

    // The dark belongs to no block, so there is no project to go to.
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31/darks")));
    ASSERT_TRUE(select_row(page, "dark_1.fits"));
    EXPECT_TRUE(a.header->isEnabled());
    EXPECT_FALSE(a.to_project->isEnabled());
    EXPECT_FALSE(a.to_quarantine->isEnabled()) << "not a light";
    // A new place starts a new look at the disk, so its answer has to be waited for again before
    // the rescan action is checked.
    settle(page);
    EXPECT_TRUE(a.rescan->isEnabled());

    // This folder exists in the catalogue alone; SetUp made no such folder on disk.
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/out")));
    settle(page);
    EXPECT_FALSE(a.rescan->isEnabled()) << "no such folder on disk now";
    ASSERT_TRUE(select_row(page, "integrated.fits"));
    EXPECT_FALSE(a.to_quarantine->isEnabled()) << "a processed frame is no raw light";
    EXPECT_TRUE(a.to_assistant->isEnabled()) << "processed FITS frames count as frames";
    // The folder's one file is an output and not a frame, which leaves nothing to hand to the
    // assistant.
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/proc")));
    EXPECT_FALSE(a.to_assistant->isEnabled()) << "only processing-output rows";

    ASSERT_TRUE(page.select_key(import(import_astro)));
    EXPECT_TRUE(a.relink->isVisible());
    EXPECT_TRUE(a.relink->isEnabled());
    EXPECT_EQ(a.remove->text(), "Remove import...");
    EXPECT_FALSE(a.to_assistant->isEnabled());
    ASSERT_TRUE(page.select_key(import(import_offline)));
    EXPECT_TRUE(a.relink->isVisible());
    EXPECT_FALSE(a.relink->isEnabled()) << "no volume identity";
    settle(page);
    EXPECT_FALSE(a.rescan->isEnabled()) << "drive not connected";

    // The relative path of a location's root is ".".
    ASSERT_TRUE(page.select_key(folder(offline, "")));
    // With no current row the copy takes the place chosen in the tree, here the root whose stored
    // path is empty.
    page.table()->setCurrentIndex({});
    // Offline has no mount, so there is no absolute path to copy.
    EXPECT_FALSE(a.copy_absolute->isEnabled());
    page.copy_relative_path();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), ".");
    EXPECT_EQ(page.result_line()->text(), "Copied volume-relative path: .");
}

TEST_F(Browser, RescanAsksForFoldersButNotForImports)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    Spy scans(&page, &Page::scan_requested);
    // An import starts its scan at once, and the path handed over joins the mount and the import's
    // own folder.
    ASSERT_TRUE(page.select_key(import(import_astro)));
    page.rescan();
    settle(page);  // the folder is looked for on disk off the window's thread
    EXPECT_TRUE(answers.boxes.empty());
    ASSERT_EQ(scans.count(), 1);
    EXPECT_EQ(QString(std::get<0>(scans.calls[0])), QString::fromStdString((fs::path(mount()) / "Astro").string()));

    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    // One refusal is queued. The second rescan below finds the queue empty and is therefore
    // answered Yes, which takes the count from 1 to 2.
    answers.replies = {QMessageBox::No};
    page.rescan();
    settle(page);
    EXPECT_EQ(answers.last_title(), "Rescan this subtree?");
    EXPECT_EQ(scans.count(), 1);
    page.rescan();
    settle(page);
    EXPECT_EQ(scans.count(), 2);
}

TEST_F(Browser, IgnoreRulesOnAncestorsAreNamedAndRemoved)
{
    // Stored before the page is made, so the rule is already there at the first read.
    db::session_scope([&](db::Session& s) { ignored_paths::ignore(s, archive, "Astro"); });
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    Spy scans(&page, &Page::scan_requested);
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    const auto& a = page.actions();
    EXPECT_EQ(a.ignore->text(), "Stop ignoring...");
    EXPECT_FALSE(a.rescan->isEnabled()) << "an ignored folder cannot be rescanned";
    // Called directly although the action is disabled: the method has to refuse by itself and name
    // the rule that stands in the way.
    page.rescan();
    settle(page);
    EXPECT_EQ(answers.last_title(), "Path is ignored");
    EXPECT_TRUE(answers.boxes.back().text.endsWith("The active rule is Astro."));
    EXPECT_EQ(scans.count(), 0);

    // The chosen place is M31 but the rule lies on Astro, so what is removed reaches further than
    // the folder on show. That is why the question has to name the rule.
    page.toggle_ignore();
    settle(page);
    EXPECT_EQ(answers.last_title(), "Stop ignoring this path?");
    EXPECT_TRUE(answers.boxes.back().text.startsWith("This removes the rule for Astro."));
    EXPECT_EQ(count("ignored_path"), 0);
    EXPECT_EQ(page.result_line()->text(), "Scanner no longer ignores Astro.");
    EXPECT_EQ(a.ignore->text(), "Ignore...");

    // The root's path is empty and would leave a gap in a sentence, so the texts have to call it
    // the volume root.
    ASSERT_TRUE(page.select_key(folder(archive, "")));
    page.toggle_ignore();
    settle(page);
    EXPECT_TRUE(answers.boxes.back().text.startsWith("Future scans will skip the volume root"));
    EXPECT_EQ(page.result_line()->text(), "Scanner now ignores the volume root and its descendants.");
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31/darks")));
    // A place below an ignored one has no rule of its own; its tip must name the one it inherits.
    EXPECT_TRUE(page.tree()->currentItem()->toolTip(0).contains("Ignored by scanner rule: volume root"));
}

TEST_F(Browser, AuxiliaryRuleReclassifiesAndTellsTheWindow)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    Spy changed(&page, &Page::changed);
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    // One refusal, so the first call may store nothing. The two calls after it are answered Yes.
    answers.replies = {QMessageBox::No};
    page.toggle_auxiliary();
    settle(page);
    EXPECT_EQ(answers.last_title(), "Treat this path as auxiliary?");
    EXPECT_EQ(count("capture_purpose_rule"), 0);
    page.toggle_auxiliary();
    settle(page);
    EXPECT_EQ(count("capture_purpose_rule"), 1);
    // Lights already in the catalogue get a new purpose, so the other pages have to hear of it.
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(page.result_line()->text(), "Raw lights below Astro/M31 are now auxiliary.");
    EXPECT_EQ(page.actions().auxiliary->text(), "Stop classifying future scans...");
    page.toggle_auxiliary();
    settle(page);
    EXPECT_EQ(answers.last_title(), "Stop applying this auxiliary rule?");
    EXPECT_EQ(count("capture_purpose_rule"), 0);
    EXPECT_EQ(changed.count(), 1) << "removing a rule changes no frame";
}

TEST_F(Browser, DeleteKeyRemovesTheTreeScopeBehindACopy)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    page.show();
    Spy changed(&page, &Page::changed);
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    ASSERT_TRUE(select_row(page, "light_1.fits"));
    // The table has the focus and a file row is current, so a delete key that went by the focus
    // would take the single file.
    page.table()->setFocus();

    answers.replies = {QMessageBox::Cancel};
    page.actions().delete_key->trigger();
    settle(page);
    ASSERT_EQ(answers.boxes.size(), 1u);
    // Refers into the recorded boxes and holds until the next question, which can move them. It is
    // not used after the second delete below.
    const auto& question = answers.boxes.back();
    EXPECT_EQ(question.title, "Remove this selection from the catalogue?");
    EXPECT_EQ(question.default_button, QMessageBox::Cancel);
    const QStringList lines = question.text.split('\n');
    ASSERT_GE(lines.size(), 11);
    EXPECT_EQ(lines[1], QString::fromStdString((fs::path(mount()) / "Astro" / "M31").string()))
        << "the tree node's scope, not the file row";
    // The two lights and the dark in the folder below them.
    EXPECT_EQ(lines[3], "• 3 frames, including 0 assessed frames");
    EXPECT_TRUE(lines[8].startsWith("This includes 1 shared dark or bias frame. Its file remains on disk"))
        << lines[8].toStdString();
    EXPECT_EQ(lines[10], "Nothing you entered by hand goes with it.");
    ASSERT_GE(lines.size(), 13);
    EXPECT_TRUE(lines[12].contains("Removal follows the current storage subtree."));
    // The question was cancelled, so all five frames remain.
    EXPECT_EQ(count("frame"), 5);

    page.actions().delete_key->trigger();
    settle(page);
    // Five less the three of the subtree: the integrated frame and the bias are left.
    EXPECT_EQ(count("frame"), 2);
    EXPECT_EQ(changed.count(), 1);
    // The copy says why it was taken: it is no weekly copy.
    EXPECT_TRUE(db::snapshots(std::string(db::ROUTINE)).empty());
    const auto copies = db::snapshots(std::string(db::SAFETY));
    ASSERT_EQ(copies.size(), 1u);
    // The name is taken from the copy itself, so the sentence in the page must point to the file
    // that was really made.
    const QString name = QString::fromStdString(copies[0].path.filename().string());
    EXPECT_TRUE(page.result_line()->text().endsWith("Restore " + name +
                                                    " under Database copies to bring the previous "
                                                    "state back."))
        << page.result_line()->text().toStdString();
    EXPECT_EQ(count("scan_root"), 2) << "a subtree removal keeps the imports";
}

TEST_F(Browser, RemovalWithoutACopyRemovesNothing)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    // A file where the copies folder belongs: no copy can be made.
    fs::remove_all(home.data_dir() / "backups");
    // A plain file occupies the name, so the folder cannot be created and the copy must fail.
    test::write_file(home.data_dir() / "backups", "not a folder");
    ASSERT_TRUE(page.select_key(import(import_astro)));
    page.remove_selection();
    settle(page);
    // The question, answered Yes, and then the failure. The copy comes before the removal, so the
    // catalogue is still untouched at this point.
    ASSERT_EQ(answers.boxes.size(), 2u);
    EXPECT_TRUE(answers.boxes[0].text.contains("Removal follows the recorded import"));
    EXPECT_EQ(answers.boxes[1].title, "Could not make the required safety copy");
    EXPECT_TRUE(answers.boxes[1].text.startsWith("The import was not removed because its safety copy failed.\n\n"));
    EXPECT_EQ(count("frame"), 5);
    EXPECT_EQ(count("scan_root"), 2);
}

TEST_F(Browser, NothingToRemoveAndRemovingAnImport)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    // Leaves the Offline import without files while its own row stays.
    db::session_scope([&](db::Session& s) { s.execute("DELETE FROM frame WHERE id = ?", bias); });
    page.reload();
    settle(page);
    ASSERT_TRUE(page.select_key(import(import_offline)));
    page.remove_selection();
    settle(page);
    EXPECT_EQ(answers.last_title(), "Nothing to remove");
    // Nothing to remove covers the import's own row too: an import without files is not dropped.
    EXPECT_EQ(count("scan_root"), 2);

    ASSERT_TRUE(page.select_key(import(import_astro)));
    page.remove_selection();
    settle(page);
    // The bias went earlier and the other four frames belong to this import.
    EXPECT_EQ(count("frame"), 0);
    EXPECT_EQ(count("pipeline_artifact"), 0);
    // Here the import itself goes with its files, unlike the removal of a folder, which keeps it.
    // The one left is Offline's.
    EXPECT_EQ(count("scan_root"), 1);
    EXPECT_TRUE(page.result_line()->text().startsWith("Removed "));
}

TEST_F(Browser, RelinkRefusalsAreShown)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    Spy changed(&page, &Page::changed);
    ASSERT_TRUE(page.select_key(import(import_astro)));
    answers.folder = std::nullopt;
    page.relink_volume();
    settle(page);
    EXPECT_TRUE(answers.boxes.empty()) << "cancelled";
    // This is the folder recorded as the mount, but the volume it lies on does not have the stored
    // identity. The path alone is not enough.
    answers.folder = disk.path();
    page.relink_volume();
    settle(page);
    EXPECT_EQ(answers.last_title(), "Could not relink the volume");
    EXPECT_EQ(answers.boxes.back().text, "the selected path belongs to a different volume");
    EXPECT_EQ(changed.count(), 0);
    // Read again from the database, because the page could show the old mount and still have
    // stored another.
    const auto mount_now = db::session_scope([&](db::Session& s) { return db::get<db::StorageLocation>(s, archive); });
    EXPECT_EQ(mount_now->last_known_mount, mount());
}

TEST_F(Browser, AvailabilityCheckOffersMissingOnly)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    const auto& a = page.actions();
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    // Both spies listen to the page's reporter and stay for the two checks of this test. The waits
    // work for each because wait() counts from its own start.
    Spy finished(page.work(), &WorkReporter::finished);
    Spy started(page.work(), &WorkReporter::started);
    page.check_availability();
    // Reported before the call returns, so no events need to run first.
    EXPECT_EQ(started.count(), 1);
    EXPECT_FALSE(a.check->isEnabled()) << "while it runs";
    ASSERT_TRUE(finished.wait(10000));
    // The folder holds three files with its subfolder, and light_1.fits is the one on disk.
    EXPECT_EQ(QString(std::get<0>(finished.calls[0])), "Availability checked: 1 present, 2 missing.");
    EXPECT_TRUE(a.check->isEnabled());
    EXPECT_TRUE(a.missing_only->isEnabled());
    EXPECT_TRUE(a.missing_only->isChecked());
    // The light that is present is hidden; the folder stays because the missing dark lies in it.
    EXPECT_EQ(row_names(page), QStringList({"darks", "light_2.fits"})) << "folder rows keep their full totals";

    // The result belongs to the place that was checked. Elsewhere the filter is disabled, and on
    // return it is offered again but not switched on.
    ASSERT_TRUE(page.select_key(folder(archive, "Astro")));
    EXPECT_FALSE(a.missing_only->isEnabled());
    EXPECT_FALSE(a.missing_only->isChecked());
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    EXPECT_TRUE(a.missing_only->isEnabled());
    EXPECT_FALSE(a.missing_only->isChecked());

    // Everything present: enabled, unchecked, 0 missing.
    db::session_scope([&](db::Session& s) { s.execute("DELETE FROM frame WHERE id IN (?, ?)", light_2, dark); });
    page.reload();
    settle(page);
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    page.check_availability();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(page.result_line()->text(), "Availability checked: 1 present, 0 missing.");
    EXPECT_TRUE(a.missing_only->isEnabled());
    EXPECT_FALSE(a.missing_only->isChecked());
    page.shutdown();
}

TEST_F(Browser, StoredHeaderAndVanishedFrames)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    ASSERT_TRUE(select_row(page, "light_1.fits"));
    page.show_stored_header();
    settle(page);
    ASSERT_TRUE(page.header_dialog());
    EXPECT_EQ(page.header_dialog()->windowTitle(), "Stored FITS header — light_1.fits");
    // Names are filled up to eight characters, so the equals signs line up, and 300.0 keeps its
    // decimal while 2 has none.
    EXPECT_EQ(page.header_dialog()->view()->toPlainText(), "OBJECT  = M 31\nEXPTIME = 300.0\nNAXIS   = 2");
    page.header_dialog()->close();

    ASSERT_TRUE(select_row(page, "light_2.fits"));
    // Deleted without a reload: the row is still on show and current when the header is asked for.
    db::session_scope([&](db::Session& s) { s.execute("DELETE FROM frame WHERE id = ?", light_2); });
    page.show_stored_header();
    settle(page);
    EXPECT_EQ(answers.last_title(), "Catalogue entry not found");
    EXPECT_EQ(row_names(page), QStringList({"darks", "light_1.fits"})) << "reloaded";
}

TEST(StoredHeader, Formatting)
{
    const Json header = Json::parse(
        R"({"SIMPLE": true, "BZERO": 32768, "EXPTIME": 300.0, "HISTORY": ["a", "ü"], "OBS": {"b": 1, "a": null}, "X": null, "F": 0.5})");
    // Entries keep their order at the top, where a boolean is written True and a null None. Inside
    // a nested value the text stays JSON: OBS shows null, and its names are sorted, a before b.
    EXPECT_EQ(format_stored_header(header).toStdString(),
              "SIMPLE  = True\nBZERO   = 32768\nEXPTIME = 300.0\nHISTORY = [\"a\", \"ü\"]\n"
              "OBS     = {\"a\": null, \"b\": 1}\nX       = None\nF       = 0.5");
    // A header without entries gives no text at all, not even a line break.
    EXPECT_EQ(format_stored_header(Json::object()), "");
}

TEST_F(Browser, GoToPathAndHandOffs)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    // This file is not on disk. The place is still found, so the typed path is looked up in the
    // catalogue.
    answers.typed = QString::fromStdString((fs::path(mount()) / "Astro" / "M31" / "light_2.fits").string());
    page.go_to_path();
    EXPECT_TRUE(answers.boxes.empty());
    EXPECT_EQ(page.context_title()->text(), "M31");
    ASSERT_TRUE(page.current_row());
    EXPECT_EQ(page.current_row()->name, "light_2.fits");

    Spy opened(&page, &Page::open_record);
    // Each step takes a different id from the same current row: the block, the project reached
    // through the block, and the frame itself.
    page.continue_to_session();
    page.continue_to_project();
    page.continue_to_calibration();
    ASSERT_EQ(opened.count(), 3);
    EXPECT_EQ(QString(std::get<0>(opened.calls[0])), "nights");
    EXPECT_EQ(std::get<1>(opened.calls[0]), block);
    EXPECT_EQ(QString(std::get<0>(opened.calls[1])), "projects");
    EXPECT_EQ(std::get<1>(opened.calls[1]), project);
    EXPECT_EQ(QString(std::get<0>(opened.calls[2])), "calibration");
    EXPECT_EQ(std::get<1>(opened.calls[2]), light_2);

    Spy organise(&page, &Page::organise_requested);
    // The assistant gets the whole place and not the current row: both lights and the dark of the
    // subfolder, with the folder's absolute path.
    page.continue_to_assistant();
    ASSERT_EQ(organise.count(), 1);
    EXPECT_EQ(std::get<0>(organise.calls[0]), (QSet<qint64>{light_1, light_2, dark}));
    EXPECT_EQ(QString(std::get<1>(organise.calls[0])),
              QString::fromStdString((fs::path(mount()) / "Astro" / "M31").string()));

    answers.typed = QString::fromStdString((fs::path(mount()) / "Astro" / "out").string());
    page.go_to_path();
    EXPECT_EQ(page.context_title()->text(), "out");
    answers.typed = "Astro/M31";
    page.go_to_path();
    EXPECT_EQ(answers.last_title(), "Absolute path required");
    answers.typed = "/nowhere/at/all";
    page.go_to_path();
    EXPECT_EQ(answers.last_title(), "Path not in catalogue");
    answers.typed = "   ";
    // Blank text is treated like a cancelled question. The number of boxes is compared because the
    // latest title would still be the one from the step before.
    const size_t before = answers.boxes.size();
    page.go_to_path();
    EXPECT_EQ(answers.boxes.size(), before);

    // Double-clicking a file opens its folder in the file manager.
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    ASSERT_TRUE(select_row(page, "light_1.fits"));
    page.open_in_file_manager();
    settle(page);
    ASSERT_EQ(answers.opened.size(), 1u);
    EXPECT_EQ(answers.opened[0].toLocalFile(), QString::fromStdString((fs::path(mount()) / "Astro" / "M31").string()));
    // The file's folder exists, but the file itself does not, and that is enough to refuse.
    ASSERT_TRUE(select_row(page, "light_2.fits"));
    page.open_in_file_manager();
    settle(page);
    EXPECT_EQ(answers.last_title(), "Path not available");
}

// A long filtered list reaches the table in the order a sort of the table
// would give, whatever column and direction the user chose.
TEST(BrowserLongList, FilteredRowsKeepTheTableSort)
{
    test::TempDataHome home;
    Answers answers;
    db::session_scope([&](db::Session& s) {
        db::StorageLocation a;
        a.label = "Archive";
        a.volume_id = "vol-LONG";
        db::insert(s, a);
        // Names in mixed case and with letters beyond ASCII, sizes out of step
        // with the names, so each column gives its own order.
        const char* const stems[] = {"Light", "light", "LIGHT", "Ärger", "dark", "Flat"};
        for (int i = 0; i < 2600; ++i) {
            db::Frame f;
            f.storage_location_id = a.id;
            // The factor 7919 shares no divisor with 2600, so the numbers 0 to 2599 each occur
            // once and no two names are equal. For i = 1 the name is light_119.fits, since 7919
            // less 3 times 2600 is 119.
            f.relative_path = "Astro/" + std::string(stems[i % 6]) + "_" + std::to_string((i * 7919) % 2600) + ".fits";
            f.frame_type = i % 6 == 4 ? "dark" : "light";
            // For i = 1 this gives 4729 and for i = 2 it gives 4458, while the names get the
            // numbers 119 and 638. No two sizes are equal either, so the order by size has no
            // ties.
            f.file_size_bytes = (i * 104729) % 5000;
            f.scanned_at = "2024-05-02T21:03:00+00:00";
            db::insert(s, f);
        }
    });
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    page.scope()->setCurrentIndex(page.scope()->findData(QStringLiteral("archive")));

    auto expect_model_order = [&](const char* what) {
        // A second model with the same sort is given the rows the page already shows. If they were
        // out of order, the reference would rearrange them and the two lists would differ.
        RecordTableModel reference(page.model()->columns());
        reference.sort(*page.model()->sort_column(), page.model()->sort_order());
        reference.set_records(page.model()->records());
        // The length matters as much as the order: a short list would not test what the long one
        // goes through.
        ASSERT_GE(page.model()->rowCount(), 2000) << what;
        EXPECT_TRUE(reference.records() == page.model()->records()) << what;
    };
    // Just 1301 of the names contain "li", so passing 2000 rows takes matches beyond the name. The
    // type light alone is held by 2167 rows, 2600 less the 433 darks.
    page.search()->setText("li");
    expect_model_order("by name, rising");
    page.table()->sortByColumn(0, Qt::DescendingOrder);
    page.search()->setText("l");
    expect_model_order("by name, falling");
    for (int column = 1; column < page.model()->columnCount(); ++column) {
        page.table()->sortByColumn(column, Qt::AscendingOrder);
        // Alternates between two texts, so that each sort is followed by a filter that really
        // changes and the list is made again under it.
        page.search()->setText(column % 2 ? "" : "l");
        expect_model_order(qPrintable(page.model()->columns()[size_t(column)].heading));
    }
    // Sizes by bytes, not by their text ("4.9 KB" would come before "512 B").
    const int size_column = 5;
    // The number 5 is fixed above; this check stops the test if the columns are ever rearranged.
    ASSERT_EQ(page.model()->columns()[size_column].heading, "Size");
    for (const Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        SCOPED_TRACE(order == Qt::AscendingOrder ? "size rising" : "size falling");
        page.table()->sortByColumn(size_column, order);
        page.search()->setText("");
        const auto rows = page.model()->records();
        ASSERT_GE(rows.size(), 2000u);
        int64_t previous = rows.front().as<BrowserRow>().size_bytes;
        // Comparing neighbours is enough for the whole order. Equal sizes are allowed in both
        // directions.
        for (const auto& r : rows) {
            const int64_t bytes = r.as<BrowserRow>().size_bytes;
            ASSERT_TRUE(order == Qt::AscendingOrder ? bytes >= previous : bytes <= previous)
                << previous << " then " << bytes;
            previous = bytes;
        }
    }
}

// The snapshot, and every read and change an action makes, runs off the
// window's thread: at a million frames each of them is seconds, and a change
// may wait for the write lock while a scan holds it.
TEST_F(Browser, NothingRunsOnTheWindowsThread)
{
    // Made before the page, so that the page's first read of the catalogue is watched too.
    test::GuiStatements gui;
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    page.reload();
    settle(page);
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    ASSERT_TRUE(select_row(page, "light_1.fits"));
    page.show_stored_header();
    settle(page);
    ASSERT_TRUE(page.header_dialog());
    page.header_dialog()->close();
    page.toggle_ignore();
    settle(page);
    page.toggle_ignore();
    settle(page);
    page.toggle_auxiliary();
    settle(page);
    page.toggle_auxiliary();
    settle(page);
    ASSERT_TRUE(page.select_key(import(import_astro)));
    answers.folder = disk.path();
    page.relink_volume();  // refused: another volume
    settle(page);
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31/darks")));
    page.remove_selection();
    settle(page);
    // Must be checked before count() is called below, because that helper runs its own statement
    // on this thread.
    EXPECT_EQ(gui.count(), 0) << gui.statements();

    // What each action asked and reported is as before.
    QStringList titles;
    for (const auto& box : answers.boxes) titles << box.title;
    EXPECT_EQ(titles,
              QStringList({"Ignore this path?", "Stop ignoring this path?", "Treat this path as auxiliary?",
                           "Stop applying this auxiliary rule?", "Could not relink the volume",
                           "Remove this selection from the catalogue?"}));
    EXPECT_TRUE(page.result_line()->text().startsWith("Removed ")) << page.result_line()->text().toStdString();
    // The dark was the one frame of the removed folder, so four of five remain.
    EXPECT_EQ(count("frame"), 4);
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    EXPECT_EQ(row_names(page), QStringList({"light_1.fits", "light_2.fits"})) << "reloaded after the removal";
}

TEST_F(Browser, ThePageShowsWhatItShowedUntilTheNewestAnswer)
{
    ScanRootsPage page(nullptr, answers.prompts());
    // Connected before any event runs, so the first answer is counted: one now, and two after the
    // reloads below.
    Spy loaded(&page, &Page::loaded);
    settle(page);
    ASSERT_EQ(loaded.count(), 1);
    EXPECT_TRUE(page.has_report());
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    EXPECT_EQ(row_names(page), QStringList({"darks", "light_1.fits", "light_2.fits"}));

    // Asked three times, the catalogue changing in between: until an answer
    // arrives the rows on show stay, and only the newest answer is shown.
    page.reload();
    db::session_scope([&](db::Session& s) { s.execute("DELETE FROM frame WHERE id = ?", light_2); });
    page.reload();
    db::session_scope([&](db::Session& s) { s.execute("DELETE FROM frame WHERE id = ?", dark); });
    page.reload();
    EXPECT_TRUE(page.loading());
    EXPECT_TRUE(page.busy());
    // The two deleted files are still listed, because no event has run since and no answer can
    // have arrived.
    EXPECT_EQ(row_names(page), QStringList({"darks", "light_1.fits", "light_2.fits"}));
    EXPECT_EQ(page.rail_count(), 3);
    settle(page);
    // Gives an outdated answer time to turn up, if one were still to be delivered, before the
    // count is checked.
    test::settle_for(100);
    // Three reloads add a single answer to the first one.
    EXPECT_EQ(loaded.count(), 2);
    EXPECT_EQ(row_names(page), QStringList({"light_1.fits"}));
    EXPECT_EQ(page.context_title()->text(), "M31") << "the place on show is kept";

    // A page shut down while it reads hears nothing of that read.
    db::session_scope([&](db::Session& s) { s.execute("DELETE FROM frame WHERE id = ?", light_1); });
    page.reload();
    page.shutdown();
    // The page stops reading at once and does not wait for the answer.
    EXPECT_FALSE(page.loading());
    test::settle_for(200);
    EXPECT_EQ(loaded.count(), 2);
    // The frame is gone from the catalogue by now, so a row still on show means that the answer
    // was dropped.
    EXPECT_EQ(row_names(page), QStringList({"light_1.fits"}));
}

TEST_F(Browser, TheNewestHeaderClickWins)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    ASSERT_TRUE(select_row(page, "light_1.fits"));
    page.show_stored_header();
    ASSERT_TRUE(select_row(page, "light_2.fits"));
    // Asked while the first header may still be on its way; a settle() between the two would leave
    // nothing to overtake.
    page.show_stored_header();
    settle(page);
    test::settle_for(100);
    // Counts all header dialogs below the page, so a first one that was opened and then covered
    // would be found too.
    const auto dialogs = page.findChildren<StoredHeaderDialog*>();
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0]->windowTitle(), "Stored FITS header — light_2.fits");
}

TEST_F(Browser, OneChangeAtATime)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    const auto& a = page.actions();
    ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
    // The question is answered Yes within the call, so on return the change is under way but its
    // result cannot have been taken in yet.
    page.toggle_ignore();
    // Asked again before the first change landed: nothing more is asked or
    // changed, and the changing actions wait.
    EXPECT_TRUE(page.changing());
    EXPECT_FALSE(a.ignore->isEnabled());
    EXPECT_FALSE(a.auxiliary->isEnabled());
    EXPECT_FALSE(a.remove->isEnabled());
    // Both calls go past the disabled actions, so the methods themselves have to turn them away.
    // The count of one box shows that the user is not even asked.
    page.toggle_ignore();
    page.toggle_auxiliary();
    EXPECT_EQ(answers.boxes.size(), 1u);
    settle(page);
    EXPECT_EQ(count("ignored_path"), 1);
    EXPECT_EQ(count("capture_purpose_rule"), 0);
    EXPECT_TRUE(a.ignore->isEnabled());
    EXPECT_EQ(a.ignore->text(), "Stop ignoring...");
    EXPECT_EQ(page.result_line()->text(), "Scanner now ignores Astro/M31 and its descendants.");
}

namespace {

// A drive that answers a look only once woken (asleep, or a network share
// gone quiet); it wakes at the latest when it goes.
struct HangingDrive {
    // Guards awake. The counters are atomic because the test reads them without taking the lock.
    std::mutex m;
    std::condition_variable cv;
    bool awake = false;
    std::atomic<int> asked{0};
    std::atomic<int> answered{0};
    std::atomic<bool> asked_on_window_thread{false};
    void wake()
    {
        {
            // Set under the lock, so that a thread which has just found awake false cannot miss
            // the notice before it begins to wait.
            std::lock_guard lock(m);
            awake = true;
        }
        cv.notify_all();
    }
    ~HangingDrive() { wake(); }
};

}  // namespace

// A drive that takes its time to answer (asleep, or a network share gone
// quiet) holds up the checks of the rescan action and of "open in file
// manager", but never the window.
TEST_F(Browser, AHangingDiskCheckNeverHoldsTheWindow)
{
    HangingDrive drive;
    BrowserPrompts prompts = answers.prompts();
    // The real look at the disk, still made once the drive is awake, so the outcomes are those of
    // the temporary folder.
    const auto real = BrowserPrompts::standard().path_kind;
    prompts.path_kind = [&drive, real](const QString& path) {
        ++drive.asked;
        // Asked on the window's thread, the window would hang: noted, and answered at once.
        if (QThread::currentThread() == QCoreApplication::instance()->thread())
            drive.asked_on_window_thread = true;
        else {
            std::unique_lock lock(drive.m);
            // The limit of 20 seconds lets a failing test come to an end.
            drive.cv.wait_for(lock, std::chrono::seconds(20), [&] { return drive.awake; });
        }
        return real(path);
    };
    {
        ScanRootsPage page(nullptr, prompts);
        // Whatever fails below, the drive answers before the page joins its threads.
        struct Waker {
            HangingDrive& drive;
            ~Waker() { drive.wake(); }
        } waker{drive};
        // Not settle(): that also waits for the looks at the disk, which cannot end while the
        // drive sleeps.
        ASSERT_TRUE(test::wait_for([&] { return !page.loading(); }));
        const auto& a = page.actions();
        ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
        ASSERT_TRUE(test::wait_for([&] { return drive.asked > 0; }));
        EXPECT_FALSE(a.rescan->isEnabled()) << "not known to be a folder until the drive answers";
        Spy scans(&page, &Page::scan_requested);
        page.rescan();
        ASSERT_TRUE(select_row(page, "light_1.fits"));
        page.open_in_file_manager();
        bool turned = false;
        // Queued behind whatever the window has to do, so it runs only if control comes back to
        // the event loop.
        QTimer::singleShot(0, &page, [&] { turned = true; });
        EXPECT_TRUE(test::wait_for([&] { return turned; })) << "the window's events go on";
        EXPECT_TRUE(answers.opened.empty());
        EXPECT_TRUE(answers.boxes.empty());
        EXPECT_EQ(scans.count(), 0);
        // The checks above show that nothing was opened, asked or scanned; this one shows that the
        // look is still pending and was not given up.
        EXPECT_TRUE(page.looking_up());

        drive.wake();
        settle(page);
        EXPECT_TRUE(a.rescan->isEnabled());
        // The request made while the drive slept is carried out when the answer comes, without
        // another click.
        ASSERT_EQ(answers.opened.size(), 1u);
        EXPECT_EQ(answers.opened[0].toLocalFile(),
                  QString::fromStdString((fs::path(mount()) / "Astro" / "M31").string()));
    }
    EXPECT_FALSE(drive.asked_on_window_thread);
}

// Closing the window while such a drive still has not answered: the page stops
// at once, its looks are left to end on their own, and none of them reports
// to the page that is gone.
TEST_F(Browser, ClosingNeverWaitsForAHangingDisk)
{
    HangingDrive drive;
    BrowserPrompts prompts = answers.prompts();
    const auto real = BrowserPrompts::standard().path_kind;
    prompts.path_kind = [&drive, real](const QString& path) {
        ++drive.asked;
        {
            std::unique_lock lock(drive.m);
            drive.cv.wait_for(lock, std::chrono::seconds(20), [&] { return drive.awake; });
        }
        auto kind = real(path);
        // Counted as the last use of drive. Once answered equals asked, no look touches it any
        // more and it may be destroyed.
        ++drive.answered;
        return kind;
    };
    // Wakes the drive long after a close that waited would have been seen to
    // wait: the order of the two is what the test checks.
    std::atomic<bool> closed{false};
    // Looks at closed every 10 ms and gives up after 500 rounds, about five seconds. A close that
    // waits for the disk would still be waiting then, and would find the drive awake when it
    // returns.
    std::thread alarm([&] {
        for (int i = 0; i < 500 && !closed; ++i) QThread::msleep(10);
        drive.wake();
    });
    bool woken_before_closed = true;
    {
        ScanRootsPage page(nullptr, prompts);
        // Waits for the catalogue alone, since the looks at the disk are meant to hang.
        ASSERT_TRUE(test::wait_for([&] { return !page.loading(); }));
        ASSERT_TRUE(page.select_key(folder(archive, "Astro/M31")));
        ASSERT_TRUE(test::wait_for([&] { return drive.asked > 0; }));
        page.rescan();
        ASSERT_TRUE(select_row(page, "light_1.fits"));
        page.open_in_file_manager();
        // Without a look still open, closing would have nothing to wait for and the test would
        // pass for the wrong reason.
        ASSERT_TRUE(page.looking_up());
        page.shutdown();
        // The alarm thread writes awake, so it is read under the lock, directly after the shutdown
        // returns.
        std::lock_guard lock(drive.m);
        woken_before_closed = drive.awake;
    }
    // Ends the alarm's wait early, and with it wakes the drive for the looks that were left
    // behind.
    closed = true;
    alarm.join();
    // The left looks end, then the drive may go.
    ASSERT_TRUE(test::wait_for([&] { return drive.answered == drive.asked; }));
    // A report sent to the page that is gone would be handled in these rounds, before the checks
    // that nothing was opened or asked.
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(woken_before_closed);
    EXPECT_TRUE(answers.opened.empty());
    EXPECT_TRUE(answers.boxes.empty());
}

namespace {

// A catalogue big enough that a filtered list is ranked (two thousand rows
// and more): folders whose names differ only in letter case, a file with the
// folded path of a folder, equal names in several folders, processed frames,
// processing output, frames with and without a project.
class BrowserListings : public ::testing::Test {
protected:
    test::TempDataHome home;
    QTemporaryDir disk;
    Answers answers;
    int64_t archive = 0, import_id = 0;

    void SetUp() override
    {
        db::session_scope([&](db::Session& s) {
            db::StorageLocation a;
            a.label = "Archive";
            a.volume_id = "vol-LIST";
            a.last_known_mount = disk.path().toStdString();
            db::insert(s, a);
            archive = a.id;
            db::ScanRoot r;
            r.storage_location_id = archive;
            r.relative_path = "Astro";
            r.first_scanned_at = "2024-05-01T20:00:00+00:00";
            r.last_scanned_at = "2024-05-02T21:03:00+00:00";
            db::insert(s, r);
            import_id = r.id;
            db::Project p;
            p.name = "M 31";
            db::insert(s, p);
            db::ObservingSession blk;
            blk.project_id = p.id;
            blk.session_date = "2024-05-01";
            db::insert(s, blk);
            // The first two differ in letter case alone, and one name starts with a letter beyond
            // ASCII, so comparing by folded text and comparing exactly give different results.
            const char* const folders[] = {"Astro/M31/lights", "Astro/m31/Lights", "Astro/M31/darks", "Astro/Ärger",
                                           "Other"};
            const char* const stems[] = {"Light", "light", "LIGHT", "Ärger", "dark", "Flat"};
            for (int i = 0; i < 2600; ++i) {
                db::Frame f;
                f.storage_location_id = archive;
                // Each seventh frame belongs to no import, so the import's list is shorter than
                // the location's.
                f.scan_root_id = i % 7 ? std::optional<int64_t>(import_id) : std::nullopt;
                // One name lies in each of the five folders.
                const bool same = i % 20 == 0 && i < 100;
                const std::string name = same ? std::string("Light_same")
                                              : std::string(stems[i % 6]) + "_" + std::to_string((i * 7919) % 2600);
                f.relative_path = std::string(folders[same ? i / 20 : i % 5]) + "/" + name + ".fits";
                f.frame_type = i % 6 == 4 ? "dark" : (i % 6 == 5 ? "flat" : "light");
                f.file_size_bytes = (i * 104729) % 5000;
                f.scanned_at = "2024-05-02T21:03:00+00:00";
                // A third of the frames has a night and, through it, a project. The filters and
                // exposures below use other steps, so the columns are filled in many combinations.
                if (i % 3 == 0) f.session_id = blk.id;
                if (i % 11 == 0) f.filter = "Ha";
                if (i % 13 == 0) f.exposure_seconds = 300.0;
                db::insert(s, f);
                if (i % 17 == 0) s.execute("UPDATE frame SET processing_origin = 'integrated' WHERE id = ?", f.id);
            }
            db::Frame twin;
            twin.storage_location_id = archive;
            // A file whose path, letter case aside, is that of the folder Astro/M31.
            twin.relative_path = "astro/m31";
            twin.frame_type = "bias";
            db::insert(s, twin);
            // With these forty outputs and the twin the archive lists 2641 files.
            for (int i = 0; i < 40; ++i) {
                db::PipelineArtifact out;
                out.storage_location_id = archive;
                out.scan_root_id = import_id;
                out.project_id = p.id;
                out.relative_path = "Astro/M31/out/reg_" + std::to_string(i) + ".xisf";
                out.pipeline_stage = "registered";
                db::insert(s, out);
            }
        });
    }

    static TreeKey place(int64_t loc, const std::string& path)
    {
        return TreeKey{path.empty() ? STORAGE_LOCATION : STORAGE_FOLDER, loc, path};
    }
};

// What a page shows, in the order it shows it.
struct Shown {
    // Kept in the order on show, since two listings count as equal only if their order agrees.
    std::vector<Record> rows;
    QStringList figures;
    QString status;
    QString title;
};

// Copies everything, so what was shown can be compared after the page has moved on.
Shown shown(const ScanRootsPage& page)
{
    Shown out;
    out.rows = page.model()->records();
    // Goes through the cells in their order and takes each label's text, captions and figures
    // alike.
    for (QWidget* cell : page.figures()->cells())
        for (const QLabel* label : cell->findChildren<QLabel*>()) out.figures << label->text();
    out.status = page.status_line()->text();
    out.title = page.context_title()->text();
    return out;
}

// The defaults describe a plain folder sorted by name, so a case spells out just what it changes.
struct ListingCase {
    const char* name;
    std::string folder;   // the place chosen in the tree
    bool import = false;  // the import instead
    bool entire_archive = false;
    QString search;
    // One bit for each pill, joined with | where a case sets two.
    unsigned pills = 0;
    int column = 0;
    Qt::SortOrder order = Qt::AscendingOrder;
    bool missing_only = false;
};

}  // namespace

// Listings made off the window's thread show exactly what the window's own
// would: rows and their order, figures, status line and title.
TEST_F(BrowserListings, AListingMadeOffTheWindowsThreadShowsWhatTheWindowWouldMake)
{
    const ListingCase cases[] = {
        {"a folder as first shown", "Astro/M31"},
        {"a folder searched", "Astro/M31", false, false, "light_1"},
        {"a folder whose name only differs in case", "Astro/m31"},
        {"a location's root", ""},
        {"an import", "", true},
        {"the whole archive", "Astro", false, true},
        {"the whole archive searched", "Astro", false, true, "l"},
        {"the whole archive searched beyond ASCII", "", false, true, "ärger"},
        {"the whole archive searched for nothing there", "", false, true, "no such file"},
        {"one pill in a folder", "Astro/M31", false, false, "", PILL_LIGHTS},
        {"two pills over the archive", "", false, true, "", PILL_CALIBRATION | PILL_PROCESSING},
        {"without a project", "Astro", false, false, "", PILL_WITHOUT_PROJECT},
        {"names falling", "", false, true, "l", 0, 0, Qt::DescendingOrder},
        {"types rising", "", false, true, "", 0, 1, Qt::AscendingOrder},
        {"projects falling", "", false, true, "", 0, 2, Qt::DescendingOrder},
        {"sessions rising", "Astro/M31", false, false, "", 0, 3, Qt::AscendingOrder},
        {"filter and exposure falling", "", false, true, "a", 0, 4, Qt::DescendingOrder},
        {"sizes rising", "", false, true, "", 0, 5, Qt::AscendingOrder},
        {"sizes falling in a folder", "Astro/M31", false, false, "", 0, 5, Qt::DescendingOrder},
        {"missing only", "Astro/M31", false, false, "", 0, 0, Qt::AscendingOrder, true},
        {"missing only searched", "Astro", false, false, "fits", 0, 5, Qt::AscendingOrder, true},
    };
    ScanRootsPage on_window(nullptr, answers.prompts());
    // No list reaches this length, so this page makes its listings on the window's thread. The
    // other page gets 0, which sends its listings to a job. The two are then compared case by
    // case.
    on_window.set_long_listing(std::numeric_limits<size_t>::max());
    ScanRootsPage off_window(nullptr, answers.prompts());
    off_window.set_long_listing(0);
    for (ScanRootsPage* page : {&on_window, &off_window}) settle(*page);

    for (const ListingCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (ScanRootsPage* page : {&on_window, &off_window}) {
            // Both pages stay for all the cases, so each setting is made anew here, including
            // those a case leaves at its default.
            ASSERT_TRUE(page->select_key(c.import ? TreeKey{IMPORT_SOURCE, import_id, {}} : place(archive, c.folder)));
            if (c.missing_only) {
                Spy finished(page->work(), &WorkReporter::finished);
                page->check_availability();
                // The filter for missing files is offered only after a check of the place on show,
                // so the check has to end first.
                ASSERT_TRUE(finished.wait(20000));
                // The fixture writes no files to disk, so the check finds missing ones and
                // switches the filter on by itself.
                ASSERT_TRUE(page->actions().missing_only->isChecked());
            } else {
                page->actions().missing_only->setChecked(false);
            }
            page->table()->sortByColumn(c.column, c.order);
            page->scope()->setCurrentIndex(page->scope()->findData(c.entire_archive ? "archive" : "current"));
            for (const auto& [key, pill] : {std::pair{PILL_LIGHTS, page->pill(PILL_LIGHTS)},
                                            {PILL_CALIBRATION, page->pill(PILL_CALIBRATION)},
                                            {PILL_PROCESSING, page->pill(PILL_PROCESSING)},
                                            {PILL_WITHOUT_PROJECT, page->pill(PILL_WITHOUT_PROJECT)}})
                pill->setChecked(c.pills & key);
            // Listed once more after the sort was chosen, as a keystroke would.
            page->search()->setText(QStringLiteral("#"));
            // Setting the text a field already holds signals nothing. The "#" before it makes this
            // a change even for a case with an empty search.
            page->search()->setText(c.search);
            settle(*page);
        }
        const Shown a = shown(on_window), b = shown(off_window);
        // Two empty lists would be equal too. The search for a file that is not there is the one
        // case allowed to show none, and the added 1 lets it pass.
        EXPECT_GT(a.rows.size() + (c.search == "no such file" ? 1 : 0), 0u);
        EXPECT_EQ(a.rows.size(), b.rows.size());
        EXPECT_TRUE(a.rows == b.rows) << "the same rows in the same order";
        EXPECT_EQ(a.figures, b.figures);
        EXPECT_EQ(a.status, b.status);
        EXPECT_EQ(a.title, b.title);
        // A list of files is in the order the table's own sort gives them.
        const bool files_only =
            std::all_of(b.rows.begin(), b.rows.end(), [](const Record& r) { return bool(r.as<BrowserRow>().item); });
        // Folder rows carry no item and are left out of this comparison, which is made for lists
        // of files alone.
        if (files_only) {
            std::vector<Record> by_item = b.rows;
            // Puts the rows back into the order of the index before the reference sorts them, so
            // the result owes nothing to the order being checked.
            std::sort(by_item.begin(), by_item.end(), [](const Record& x, const Record& y) {
                return x.as<BrowserRow>().item_index < y.as<BrowserRow>().item_index;
            });
            RecordTableModel reference(off_window.model()->columns());
            reference.sort(c.column, c.order);
            reference.set_records(std::move(by_item));
            EXPECT_TRUE(reference.records() == b.rows) << "in the table's sort";
        }
    }
}

// A long listing is made on a job's thread: the window goes on answering
// while it is made, shows what it showed until it lands, then the new rows.
TEST_F(BrowserListings, ALongListingNeverHoldsTheWindow)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    page.scope()->setCurrentIndex(page.scope()->findData("archive"));
    settle(page);
    const std::vector<Record> before = page.model()->records();
    // Well above the limit of 1000 set next, so the listing that follows counts as long.
    ASSERT_GT(before.size(), 2000u);

    page.set_long_listing(1000);
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<bool> on_window_thread{false};
    std::atomic<int> asked{0};
    // Runs inside the listing job and keeps it there until open is set, which gives the test time
    // to look at the page in between.
    page.set_listing_probe([&] {
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) on_window_thread = true;
        ++asked;
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return open; });
    });
    // Locals are destroyed in reverse order, so this opens the gate before the page goes. A failed
    // ASSERT then does not leave the job waiting out its 20 seconds.
    struct Opener {
        std::mutex& m;
        std::condition_variable& cv;
        bool& open;
        ~Opener()
        {
            {
                std::lock_guard lock(m);
                open = true;
            }
            cv.notify_all();
        }
    } opener{m, cv, open};

    page.search()->setText("light_1");
    EXPECT_TRUE(page.listing());
    // Waits until the job has really begun; before that, unchanged rows would say nothing about a
    // running listing.
    ASSERT_TRUE(test::wait_for([&] { return asked > 0; }));
    bool turned = false;
    QTimer::singleShot(0, &page, [&] { turned = true; });
    EXPECT_TRUE(test::wait_for([&] { return turned; })) << "the window's events go on";
    EXPECT_TRUE(page.model()->records() == before) << "what was shown stays until the answer";
    EXPECT_FALSE(on_window_thread);

    {
        std::lock_guard lock(m);
        // Stays set, so the listing made after the sort below passes the probe without waiting.
        open = true;
    }
    cv.notify_all();
    settle(page);
    EXPECT_FALSE(on_window_thread);
    // Fewer rows than before, so the new list has landed and the old one is not still on show.
    EXPECT_LT(page.model()->rowCount(), int(before.size()));
    for (const auto& r : page.model()->records())
        EXPECT_TRUE(r.as<BrowserRow>().name.contains("light_1", Qt::CaseInsensitive));

    // A click on a header re-lists the long list in the new order off the
    // window's thread too.
    const int asked_before = asked;
    page.table()->sortByColumn(5, Qt::DescendingOrder);
    settle(page);
    EXPECT_GT(asked, asked_before);
    EXPECT_FALSE(on_window_thread);
    const auto rows = page.model()->records();
    // Starts at the second row and compares it with the one above, from the largest size down.
    for (size_t r = 1; r < rows.size(); ++r)
        ASSERT_GE(rows[r - 1].as<BrowserRow>().size_bytes, rows[r].as<BrowserRow>().size_bytes);
}

// Fitting the columns to a list too long for the window's thread measures a
// hundred of its rows, on screen or not; a shorter list is measured as
// before.
TEST_F(BrowserListings, AVeryLongListFitsItsColumnsToAHundredRows)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    QHeaderView* columns = page.table()->horizontalHeader();
    // The number of rows the header looks at when it fits a column to its contents. It is read
    // first because a shorter list has to bring it back.
    const int measured = columns->resizeContentsPrecision();
    // If it were 100 already, the change below could not be seen.
    ASSERT_GT(measured, 100);
    page.set_long_listing(1000);
    page.scope()->setCurrentIndex(page.scope()->findData("archive"));
    settle(page);
    ASSERT_GE(page.model()->rowCount(), 1000);
    EXPECT_EQ(columns->resizeContentsPrecision(), 100);

    // The names that fit end in 12, 120 to 129 or 1200 to 1299, 111 numbers in all, so the list
    // stays far below the limit.
    page.search()->setText("light_12");
    settle(page);
    ASSERT_GT(page.model()->rowCount(), 0);
    ASSERT_LT(page.model()->rowCount(), 1000);
    EXPECT_EQ(columns->resizeContentsPrecision(), measured);
}

// Two keystrokes in quick succession: only the last one's rows appear, even
// when the first one's listing ends after it.
TEST_F(BrowserListings, OnlyTheNewestKeystrokesRowsAppear)
{
    ScanRootsPage page(nullptr, answers.prompts());
    // With a limit of 0 even a short list goes to a job, so both keystrokes below are answered
    // from another thread.
    page.set_long_listing(0);
    settle(page);
    page.scope()->setCurrentIndex(page.scope()->findData("archive"));
    settle(page);

    std::mutex m;
    std::condition_variable cv;
    bool first_may_go = false;
    std::atomic<int> asked{0};
    page.set_listing_probe([&] {
        // Holds up the first listing alone; the second passes at once and can therefore finish
        // before it.
        if (++asked > 1) return;
        std::unique_lock lock(m);
        cv.wait_for(lock, std::chrono::seconds(20), [&] { return first_may_go; });
    });
    int resets = 0;
    // Counts how often the table's rows are replaced as a whole, which catches an outdated list
    // even if a newer one covers it directly afterwards.
    QObject::connect(page.model(), &QAbstractItemModel::modelReset, &page, [&] { ++resets; });
    page.search()->setText("l");
    // The first listing must be inside the probe before the second text is set, or it might be
    // dropped before it starts.
    ASSERT_TRUE(test::wait_for([&] { return asked == 1; }));
    page.search()->setText("light_2");
    // This returns while the first listing is still held up, so a page at rest has the newest
    // listing and does not wait for older ones.
    settle(page);
    ASSERT_EQ(resets, 1);
    const auto last = page.model()->records();
    ASSERT_FALSE(last.empty());
    for (const auto& r : last) EXPECT_TRUE(r.as<BrowserRow>().name.contains("light_2", Qt::CaseInsensitive));

    {
        std::lock_guard lock(m);
        first_may_go = true;
    }
    cv.notify_all();
    // Time for the released first listing to end and for its answer to arrive, if the page were to
    // take it.
    test::settle_for(200);
    EXPECT_EQ(resets, 1) << "the first keystroke's rows never replace the last one's";
    EXPECT_TRUE(page.model()->records() == last);
    // The status line begins with the number of matches; the text up to the first space must agree
    // with the rows on show.
    EXPECT_EQ(page.status_line()->text().left(page.status_line()->text().indexOf(' ')), QString::number(last.size()));
}

namespace {

// The fixture's rows a change names.
struct FixtureIds {
    // The table of changes is made before any fixture exists, so the ids are handed to it when a
    // test runs.
    int64_t archive = 0, block = 0, dark = 0, light_2 = 0;
};

struct PageChange {
    // Becomes the last part of the test's name, so it must be unique in the table and hold
    // letters, digits and underscores only.
    const char* name;
    // Changes the fixture's catalogue in this process, as the program's own
    // actions do.
    std::function<void(db::Session& s, const FixtureIds& f)> apply;
};

// The frame gets no import, so it appears under its location and not under an import source.
// Without a block it has neither night nor project.
void add_frame(db::Session& s, int64_t location, const std::string& path, std::optional<int64_t> block)
{
    db::Frame f;
    f.storage_location_id = location;
    f.relative_path = path;
    f.frame_type = "light";
    f.file_size_bytes = 2048;
    f.scanned_at = "2024-05-04T21:00:00+00:00";
    f.session_id = block;
    db::insert(s, f);
}

// What the page shows at every place and import of its tree: the tree
// itself, then per node its rows, figures, status line and title.
QStringList every_node(ScanRootsPage& page)
{
    QStringList out = tree_texts(page);
    std::vector<TreeKey> keys;
    // All keys are collected before the first one is selected, so the walk does not depend on what
    // a selection does to the tree.
    std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
        Node node;
        node.kind = item->data(0, ROLE_KIND).toString();
        node.location_id = item->data(0, ROLE_LOCATION).toLongLong();
        node.path = item->data(0, ROLE_PATH).toString().toStdString();
        // Places in storage have no import id. Reading the missing value would give 0, which is
        // not the same as none.
        if (item->data(0, ROLE_ROOT).isValid()) node.root_id = item->data(0, ROLE_ROOT).toLongLong();
        // A heading gives no key and is passed over, but its children are still visited.
        if (auto key = tree_key(node)) keys.push_back(*key);
        for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
    };
    for (int i = 0; i < page.tree()->topLevelItemCount(); ++i) walk(page.tree()->topLevelItem(i));
    for (const TreeKey& key : keys) {
        EXPECT_TRUE(page.select_key(key));
        settle(page);
        const Shown now = shown(page);
        // A line that names the node, so that a difference between two lists can be traced to the
        // place it belongs to.
        out << "== " + key.kind + " " + QString::number(key.id) + " " + QString::fromStdString(key.path);
        out << table_cells(page) << now.figures << now.status << now.title;
    }
    return out;
}

const PageChange kPageChanges[] = {
    {"FrameMoved",
     [](db::Session& s, const FixtureIds& f) {
         s.execute("UPDATE frame SET relative_path = 'Astro/M33/light_2.fits' WHERE id = ?", f.light_2);
     }},
    {"FrameRemoved",
     [](db::Session& s, const FixtureIds& f) {
         // The last of its folder: the folder goes with it.
         s.execute("DELETE FROM frame WHERE id = ?", f.dark);
     }},
    {"FramesAdded",
     [](db::Session& s, const FixtureIds& f) {
         add_frame(s, f.archive, "Astro/M31/deep/Light_3.fits", f.block);
         add_frame(s, f.archive, "Astro/M31/light_0.fits", std::nullopt);
     }},
    {"FolderRenamed",
     [](db::Session& s, const FixtureIds&) {
         // Astro/M31/ has ten characters and substr counts from 1, so 11 is where the rest begins:
         // Astro/M31/light_1.fits becomes Astro/Andromeda/light_1.fits. Three frames move, the one
         // in darks included.
         s.execute("UPDATE frame SET relative_path = 'Astro/Andromeda/' || substr(relative_path, 11) "
                   "WHERE relative_path LIKE 'Astro/M31/%'");
     }},
    {"CaseClashFolders",
     [](db::Session& s, const FixtureIds& f) {
         // A folder named as a file but for letter case, and a twin of a folder.
         add_frame(s, f.archive, "Astro/M31/LIGHT_1.FITS/sub.fits", f.block);
         add_frame(s, f.archive, "Astro/m31/twin.fits", std::nullopt);
     }},
    {"RescanStamps",
     [](db::Session& s, const FixtureIds&) {
         // Writes a row for each frame into a table beside frame and leaves frame itself alone.
         // The page must notice that the scan times it shows have changed.
         s.execute("INSERT OR REPLACE INTO frame_scan_stamp (frame_id, scanned_at) "
                   "SELECT id, '2024-06-01T22:00:00+00:00' FROM frame");
     }},
    {"NightAndProjectRenamed",
     [](db::Session& s, const FixtureIds& f) {
         s.execute("UPDATE session SET session_date = '2024-05-09' WHERE id = ?", f.block);
         // The fixture has a single project, so no condition is needed. Neither statement touches
         // a frame, although the lights show both values.
         s.execute("UPDATE project SET name = 'Andromeda'");
     }},
    {"FoldersAddedAmongTheirSiblings",
     [](db::Session& s, const FixtureIds& f) {
         // First, last and between the folders there, and below a folder
         // that keeps its files.
         add_frame(s, f.archive, "Astro/a first/light_5.fits", std::nullopt);
         add_frame(s, f.archive, "Astro/Zeta/light_6.fits", f.block);
         add_frame(s, f.archive, "Astro/N/light_7.fits", std::nullopt);
         add_frame(s, f.archive, "Astro/M31/darks/deeper/dark_9.fits", std::nullopt);
     }},
    {"FrameMovedOutOfAFolderIntoANewOne",
     [](db::Session& s, const FixtureIds& f) {
         // One folder loses its last file and another comes into being next to it, in the same
         // change.
         s.execute("UPDATE frame SET relative_path = 'Astro/M31/flats/dark_1.fits' WHERE id = ?", f.dark);
     }},
    {"EveryFileOfALocationRemoved",
     [](db::Session& s, const FixtureIds& f) {
         // Headers are found through their frames, so they have to go while those frames are still
         // there.
         s.execute("DELETE FROM frame_header WHERE frame_id IN (SELECT id FROM frame WHERE storage_location_id = ?)",
                   f.archive);
         s.execute("DELETE FROM frame WHERE storage_location_id = ?", f.archive);
         s.execute("DELETE FROM pipeline_artifact WHERE storage_location_id = ?", f.archive);
     }},
};

// Joins the shared catalogue to a change taken from the table; each test starts from a catalogue
// of its own.
class BrowserReloadAfterChange : public Browser, public ::testing::WithParamInterface<PageChange> {};

}  // namespace

// A reload after a change made in this process reads again only the rows the
// change touched and patches the index on show: every node of the page must
// show what a new page reading the whole catalogue shows.
TEST_P(BrowserReloadAfterChange, ShowsWhatANewPageShows)
{
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    // One session, so each change arrives as a single commit between the two reads of the page.
    db::session_scope([&](db::Session& s) { GetParam().apply(s, FixtureIds{archive, block, dark, light_2}); });
    page.reload();
    settle(page);
    // Without this check a page that simply read everything again would pass as well, and the
    // patching would go untested.
    EXPECT_TRUE(page.index().patched()) << "the reload read everything again";
    ScanRootsPage fresh(nullptr, answers.prompts());
    settle(fresh);
    EXPECT_FALSE(fresh.index().patched());
    const QStringList got = every_node(page), expected = every_node(fresh);
    EXPECT_EQ(got, expected);
    // Makes sure the walk really visited places: two lists cut short in the same way would be
    // equal.
    EXPECT_GT(got.size(), 40);
}

// The tree after such a reload opens as a new page's opened at the same node:
// only the way to the node on show, whatever the user had opened before.
TEST_P(BrowserReloadAfterChange, OpensTheTreeAsANewPageDoes)
{
    // Lists the open nodes by name and path. Closed nodes are searched too, because a node below a
    // closed one can itself be open.
    auto opened = [](const ScanRootsPage& page) {
        QStringList out;
        std::function<void(QTreeWidgetItem*)> walk = [&](QTreeWidgetItem* item) {
            if (item->isExpanded()) out << item->text(0) + " " + item->data(0, ROLE_PATH).toString();
            for (int i = 0; i < item->childCount(); ++i) walk(item->child(i));
        };
        for (int i = 0; i < page.tree()->topLevelItemCount(); ++i) walk(page.tree()->topLevelItem(i));
        return out;
    };
    ScanRootsPage page(nullptr, answers.prompts());
    settle(page);
    const TreeKey shown{STORAGE_FOLDER, archive, "Astro/out"};
    ASSERT_TRUE(page.select_key(shown));
    // A detour that opens M31 on the way to darks. After the return to out, this is the leftover
    // that a reload must not keep open.
    ASSERT_TRUE(page.select_key({STORAGE_FOLDER, archive, "Astro/M31/darks"}));
    ASSERT_TRUE(page.select_key(shown));
    settle(page);
    // The heading's address is remembered. The same address after the reload means that the tree
    // was altered in place.
    const QTreeWidgetItem* storage = page.tree()->topLevelItem(0);
    db::session_scope([&](db::Session& s) { GetParam().apply(s, FixtureIds{archive, block, dark, light_2}); });
    page.reload();
    settle(page);
    EXPECT_EQ(page.tree()->topLevelItem(0), storage) << "the tree was made again";
    ScanRootsPage fresh(nullptr, answers.prompts());
    settle(fresh);
    // A change can take the chosen folder away, as removing all of the location's files does. The
    // reloaded page must then fail to find it too, and the comparison goes on with the nodes both
    // pages fall back to.
    if (!fresh.select_key(shown)) ASSERT_FALSE(page.select_key(shown)) << "the node on show is gone";
    settle(fresh);
    EXPECT_EQ(opened(page), opened(fresh));
    EXPECT_EQ(tree_texts(page), tree_texts(fresh));
}

// Runs both tests above once for each entry of the table, named after the entry, so a failing run
// says which kind of change broke.
INSTANTIATE_TEST_SUITE_P(EachKindOfChange, BrowserReloadAfterChange, ::testing::ValuesIn(kPageChanges),
                         [](const ::testing::TestParamInfo<PageChange>& info) { return std::string(info.param.name); });
