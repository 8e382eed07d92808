/*
 * Drives the merge, separate and rename dialogs over a temporary database and checks what they
 * say, what they allow and when they paint. Helpers insert small catalogues of projects, nights
 * and frames, and a dialog is then built on a project id. The dialogs plan in the background after
 * a choice, so a test calls planned() before it reads labels or buttons, except where the time
 * before the answer is itself under test. GuiStatements counts the database statements run on the
 * window's thread. Theme, translator and first-plan wait belong to the whole process, so tests
 * that change them set them back at the end.
 */
#include "base/paths.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/projects/project_merge.h"
#include "domain/projects/project_split.h"
#include "domain/projects/projects.h"
#include "support/event_wait.h"
#include "support/gui_statements.h"
#include "support/kit_test_util.h"
#include "support/test_support.h"
#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_merge_dialog.h"
#include "ui/projects/project_rename_dialog.h"
#include "ui/projects/project_split_dialog.h"

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QTranslator>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace keldary;
using ui::MergeProjectsDialog;
using ui::RenameProjectDialog;
using ui::SeparateProjectDialog;

namespace {

// Ids made by andromeda(). The blocks are those of the source in date order; the target's single
// night is not among them.
struct Catalogue {
    int64_t source = 0, target = 0;
    std::vector<int64_t> blocks;
};

// A mosaic id makes the new project a panel of that project; without one it stands alone.
int64_t add_project(db::Session& s, const std::string& name, std::optional<int64_t> mosaic = std::nullopt)
{
    db::Project p;
    p.name = name;
    p.mosaic_id = mosaic;
    db::insert(s, p);
    return p.id;
}

// Adds one Ha capture block with the given number of lights, and returns the block's id. Each
// light lasts 300 seconds, so two lights make 10 minutes, which is what the integration figures in
// the tests are built from.
int64_t add_night(db::Session& s, int64_t location, int64_t project, const std::string& night, int lights,
                  const std::string& object, double dec = 41.0)
{
    db::ObservingSession b;
    b.project_id = project;
    b.session_date = night;
    b.filter_name = "Ha";
    b.instrument = "ASI2600MM";
    db::insert(s, b);
    // The counter runs on across calls and tests, so no two frames in one storage location share a
    // path.
    static int serial = 0;
    for (int i = 0; i < lights; ++i) {
        db::Frame f;
        f.session_id = b.id;
        f.project_id = project;
        f.storage_location_id = location;
        f.relative_path = "l/" + std::to_string(++serial) + ".fits";
        f.frame_type = "light";
        f.exposure_seconds = 300;
        f.object = object;
        f.frame_ra_deg = 10.7;
        f.frame_dec_deg = dec;
        db::insert(s, f);
    }
    return b.id;
}

// Frames refer to a storage location by id, so a catalogue makes this one first and passes it to
// each night.
int64_t storage(db::Session& s)
{
    db::StorageLocation loc;
    loc.label = "Archive";
    loc.volume_id = "vol-ui";
    db::insert(s, loc);
    return loc.id;
}

// "M31 wrong" (three nights) and "M 31" (one night).
Catalogue andromeda()
{
    return db::session_scope([](db::Session& s) {
        Catalogue c;
        const int64_t loc = storage(s);
        c.target = add_project(s, "M 31");
        c.source = add_project(s, "M31 wrong");
        add_night(s, loc, c.target, "2026-07-01", 2, "M 31");
        // The third night carries another header name, "M31b", so that leaving it behind also
        // leaves a name behind. Wrapping the date in std::string compares the text; two char
        // pointers would compare addresses.
        for (const char* n : {"2026-07-05", "2026-07-06", "2026-07-07"})
            c.blocks.push_back(
                add_night(s, loc, c.source, n, 2, n == std::string("2026-07-07") ? "M31b" : "M31 wrong"));
        // Both header names are tied to the source project, which gives the plan names to move
        // with the nights or to leave where they are.
        db::ObjectAlias a;
        a.raw_object = "M31 wrong";
        a.project_id = c.source;
        db::insert(s, a);
        // The first insert filled in the id. It is set back to zero so that the second alias goes
        // in as a row of its own.
        a.id = 0;
        a.raw_object = "M31b";
        db::insert(s, a);
        return c;
    });
}

// "M 42" with eleven nights, seven of them through two filters (eighteen
// capture blocks), and "M 31" 81.1 degrees away with one night.
struct OrionCatalogue {
    int64_t m42 = 0, m31 = 0;
};

// Builds nights 1 to 7 with an Ha and an OIII block and nights 8 to 11 with Ha alone: 7 × 2 + 4 =
// 18 blocks over 11 nights. With two lights in each block that is 36 files.
int64_t add_orion(db::Session& s, int64_t loc)
{
    const int64_t m42 = add_project(s, "M 42");
    for (int n = 1; n <= 11; ++n) {
        char night[16];
        // The day is padded to two digits so that the dates sort correctly as text.
        std::snprintf(night, sizeof night, "2026-01-%02d", n);
        const int filters = n <= 7 ? 2 : 1;
        for (int f = 0; f < filters; ++f) {
            const int64_t blk = add_night(s, loc, m42, night, 2, "M 42");
            // add_night() writes Ha and a position near M 31, so filter and coordinates are put
            // right afterwards.
            s.execute("UPDATE session SET filter_name = ? WHERE id = ?", f ? "OIII" : "Ha", blk);
            s.execute("UPDATE frame SET frame_ra_deg = 83.82, frame_dec_deg = -5.39 WHERE session_id = ?", blk);
        }
    }
    return m42;
}

OrionCatalogue orion_and_andromeda()
{
    return db::session_scope([](db::Session& s) {
        OrionCatalogue c;
        const int64_t loc = storage(s);
        c.m31 = add_project(s, "M 31");
        add_night(s, loc, c.m31, "2026-09-01", 2, "M 31");
        // The position is set exactly because the distance to M 42 is tested to a tenth of a
        // degree.
        s.execute("UPDATE frame SET frame_ra_deg = 10.68, frame_dec_deg = 41.27 WHERE project_id = ?", c.m31);
        c.m42 = add_orion(s, loc);
        return c;
    });
}

// GoogleTest builds a new fixture object for each test, so every test starts on its own empty data
// folder.
class DialogTest : public ::testing::Test {
protected:
    test::TempDataHome home;
};

// setText() does not emit textEdited, which Qt keeps for changes made by the user. Emitting it by
// hand makes the dialog take the text as typed and not as a name it proposed itself.
void type_into(QLineEdit* field, const QString& text)
{
    field->setText(text);
    emit field->textEdited(text);
}

// The dialogs plan off the window's thread: waits for the answer to the
// newest question to be shown.
template <class Dialog>
void planned(const Dialog& d)
{
    ASSERT_TRUE(test::wait_for([&] { return !d.planning(); }, 30000));
}

// Serves callers that hold a plain QDialog pointer. qobject_cast gives null for a dialog of
// another class, so the matching branch runs and passes the dialog by reference to the template
// above.
void planned(QDialog* d)
{
    if (auto* rename = qobject_cast<RenameProjectDialog*>(d)) planned(*rename);
    if (auto* merge = qobject_cast<MergeProjectsDialog*>(d)) planned(*merge);
    if (auto* separate = qobject_cast<SeparateProjectDialog*>(d)) planned(*separate);
}

}  // namespace

TEST(MergeDialogText, SeparationReadsInArcminutesBelowADegree)
{
    // The unit is chosen before the number is rounded: 59.6 is below 60, so it stays in arcminutes
    // and reads 60′, while 60.0 reads 1.0°. 150 arcminutes divided by 60 give 2.5°. An unknown
    // separation is a dash.
    EXPECT_EQ(MergeProjectsDialog::separation_text(std::nullopt), "-");
    EXPECT_EQ(MergeProjectsDialog::separation_text(0.4), "0′");
    EXPECT_EQ(MergeProjectsDialog::separation_text(31.0), "31′");
    EXPECT_EQ(MergeProjectsDialog::separation_text(59.6), "60′");
    EXPECT_EQ(MergeProjectsDialog::separation_text(60.0), "1.0°");
    EXPECT_EQ(MergeProjectsDialog::separation_text(150.0), "2.5°");
}

TEST_F(DialogTest, MergeDialogOpensOnTheWholeSourceAndFollowsTheTicks)
{
    const Catalogue c = andromeda();
    // The counter is made after the catalogue and before the dialog, so it covers the dialog's
    // construction and everything done with it.
    test::GuiStatements gui;
    MergeProjectsDialog d(c.source);
    // Until the projects and the first plan arrive nothing can be chosen or pressed.
    EXPECT_FALSE(d.source_list()->isEnabled());
    EXPECT_FALSE(d.target_list()->isEnabled());
    EXPECT_FALSE(d.accept_button()->isEnabled());
    planned(d);
    EXPECT_TRUE(d.source_list()->isEnabled());
    EXPECT_EQ(d.mode(), "merge");
    EXPECT_EQ(d.source_id(), c.source);
    EXPECT_EQ(d.target_id(), c.target);
    // An empty optional stands for the whole source. A list names the ticked nights, and an empty
    // list means that nothing is ticked, so the two kinds of empty must not be confused.
    EXPECT_FALSE(d.session_ids());
    EXPECT_FALSE(d.mosaic_name());
    EXPECT_TRUE(d.accept_button()->isEnabled());
    EXPECT_EQ(d.accept_button()->text(), "Merge");
    EXPECT_EQ(d.windowTitle(), "Merge projects");
    EXPECT_EQ(d.summary_label()->text(), "“M31 wrong” → “M 31”");
    // Three nights of two lights make 6 files, and 6 × 300 seconds make 30 minutes.
    EXPECT_EQ(d.figures_label()->text(), "Nights: 3  ·  Stored files: 6  ·  Recorded integration: 30 min");
    EXPECT_TRUE(d.notes_label()->text().startsWith("Nothing is left in “M31 wrong” afterwards"));
    EXPECT_EQ(d.night_model()->rowCount(), 3);
    EXPECT_EQ(d.source_list()->currentText(), "M31 wrong  ·  Nights: 3 · Lights: 6");

    // Unticks the night with the header name "M31b". Two nights with 4 files and 20 minutes remain
    // to be moved, and the name stays with the source because no ticked night carries it.
    d.set_night_ticked(c.blocks[2], false);
    planned(d);
    ASSERT_TRUE(d.session_ids());
    EXPECT_EQ(*d.session_ids(), (std::vector<int64_t>{c.blocks[0], c.blocks[1]}));
    EXPECT_EQ(d.figures_label()->text(), "Nights: 2  ·  Stored files: 4  ·  Recorded integration: 20 min");
    EXPECT_TRUE(d.notes_label()->text().contains("“M31 wrong” stays as it is. Nights remaining there: 1."));
    EXPECT_TRUE(d.notes_label()->text().contains("The header names M31b stay with “M31 wrong”"));
    d.set_night_ticked(c.blocks[2], true);
    planned(d);
    // Ticking the last night again brings back the empty optional, not a list of all three.
    EXPECT_FALSE(d.session_ids());

    d.none_button()->click();
    planned(d);
    // The optional holds a value here, namely an empty list, which is why it can be dereferenced.
    EXPECT_EQ(d.session_ids()->size(), 0u);
    EXPECT_FALSE(d.accept_button()->isEnabled());
    EXPECT_EQ(d.action()->reason_label()->text(), "Tick at least one night.");
    EXPECT_EQ(d.summary_label()->text(), "Nothing would be merged.");
    EXPECT_TRUE(d.figures_label()->isHidden());
    // Unticked nights survive the switch of answer and block the mosaic.
    d.mosaic_button()->setChecked(true);
    planned(d);
    EXPECT_EQ(d.mode(), "mosaic");
    EXPECT_TRUE(d.action()->reason_label()->text().startsWith("A panel is a whole project."));
    // Going back to the merge answer finds the nights still unticked, so all of them have to be
    // ticked again before the button works.
    d.merge_button()->setChecked(true);
    planned(d);
    d.all_button()->click();
    planned(d);
    EXPECT_FALSE(d.session_ids());
    EXPECT_TRUE(d.accept_button()->isEnabled());
    // Listing the projects, planning and every change above must have left the window's thread
    // free of database statements.
    EXPECT_EQ(gui.count(), 0) << gui.statements();
}

// Merge pressed while the plan of the newest choice is on its way is
// answered by that plan, never by the one shown before it.
TEST_F(DialogTest, MergePressedBeforeThePlanArrivesWaitsForIt)
{
    const Catalogue c = andromeda();
    MergeProjectsDialog d(c.source);
    planned(d);
    ASSERT_TRUE(d.accept_button()->isEnabled());
    d.none_button()->click();  // nothing ticked: the coming plan refuses
    // The button is still enabled from the plan of the whole source, so the press counts, but the
    // newer plan of no nights decides and refuses it.
    d.accept_button()->click();
    planned(d);
    EXPECT_NE(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.action()->reason_label()->text(), "Tick at least one night.");
    d.all_button()->click();
    planned(d);
    // The same race with the other outcome: two nights stay ticked, so the coming plan allows the
    // merge and the earlier press is then carried out without a second one.
    d.set_night_ticked(c.blocks[0], false);
    d.accept_button()->click();
    EXPECT_NE(d.result(), QDialog::Accepted) << "accepted before the plan of the ticks arrived";
    planned(d);
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.session_ids(), (std::vector<int64_t>{c.blocks[1], c.blocks[2]}));
}

TEST_F(DialogTest, MergeDialogMeasuresOnTheSphereAndCountsNightsAsTheDossierDoes)
{
    const OrionCatalogue c = orion_and_andromeda();
    MergeProjectsDialog d(c.m42);
    planned(d);
    // The entries show counts after the name, so the project is found by the beginning of its
    // text.
    d.target_list()->setCurrentIndex(d.target_list()->findText("M 31", Qt::MatchStartsWith));
    planned(d);
    ASSERT_EQ(d.target_id(), c.m31);
    // The list has a row for each capture block, 18 of them, while the figures count nights.
    ASSERT_EQ(d.night_model()->rowCount(), 18);
    // The distance to the target is the last column. Treating right ascension and declination as
    // flat coordinates would give about 87 degrees here; on the sphere it is 81.1.
    const int from_target = d.night_model()->columnCount() - 1;
    for (int row = 0; row < 18; ++row) {
        SCOPED_TRACE(row);
        EXPECT_EQ(d.night_model()->index(row, from_target).data().toString(), "81.1°");
    }
    // Asks the project code for its own count, so the dialog is held to the same 11 nights as the
    // dossier and not just to a number written here.
    const int64_t dossier_nights =
        db::session_scope([&](db::Session& s) { return projects::detail(s, c.m42)->nights; });
    EXPECT_EQ(dossier_nights, 11);
    EXPECT_TRUE(d.figures_label()->text().startsWith("Nights: 11  ·  Stored files: 36"));
    // Two blocks of one night still count one night.
    const auto listed = d.listed_nights();  // each tick lists the nights again
    for (const auto& n : listed)
        if (n.night != "2026-01-01") d.set_night_ticked(n.session_id, false);
    // What stays ticked is January 1 with its Ha and OIII blocks: two blocks of two lights, so 4
    // files but one night.
    planned(d);
    EXPECT_TRUE(d.figures_label()->text().startsWith("Nights: 1  ·  Stored files: 4"));
}

TEST_F(DialogTest, MergeDialogKeepsItsNightListClearOfTheSummary)
{
    const OrionCatalogue c = orion_and_andromeda();
    for (const char* design : {"dark", "light"}) {
        SCOPED_TRACE(design);
        // The theme goes on before the dialog is built, so the sizes measured below belong to that
        // design.
        ui::theme::apply(qApp, design);
        MergeProjectsDialog d(c.m42);
        planned(d);
        d.target_list()->setCurrentIndex(d.target_list()->findText("M 31", Qt::MatchStartsWith));
        planned(d);
        // Both sizes are read before the first resize, so the second pass gets the dialog's usual
        // size and not the minimum set by the first.
        for (const QSize size : {d.minimumSize(), d.size()}) {
            SCOPED_TRACE(size.height());
            d.resize(size);
            d.show();
            // Geometry is settled only after the dialog is shown and its events have run;
            // measuring earlier would read positions from before the layout.
            QCoreApplication::processEvents();
            auto* table = d.findChild<ui::RecordTableView*>();
            ASSERT_TRUE(table);
            QWidget* outcome = d.summary_label()->parentWidget();
            // The table and the outcome box may have different parents, so both edges are mapped
            // into the dialog's coordinates before they are compared.
            const int table_bottom = table->mapTo(&d, QPoint(0, table->height())).y();
            const int outcome_top = outcome->mapTo(&d, QPoint(0, 0)).y();
            EXPECT_LE(table_bottom, outcome_top);
            // Rows are drawn inside the table's view, and that ends above the box.
            EXPECT_LE(table->viewport()->mapTo(&d, QPoint(0, table->viewport()->height())).y(), outcome_top);
            EXPECT_GE(table->height(), table->minimumHeight());
            // Nothing of the summary is cut off.
            EXPECT_GE(outcome->height(), outcome->minimumHeight());
            d.hide();
        }
    }
    // The theme outlives this test, so the dark one is put back after the light pass.
    ui::theme::apply(qApp, "dark");
}

// Counts the paints a dialog itself receives; once it shows, lets what its
// plan and its first showing ask for be painted, then closes it.
class PaintCount : public QObject {
public:
    // The filter sits on the dialog alone, so paints of its child widgets are not counted. The
    // dialog is borrowed, not owned.
    explicit PaintCount(ui::PlanDialog* dialog) : dialog_(dialog) { dialog->installEventFilter(this); }
    int paints = 0;
    bool shown_planned = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) ++paints;
        if (event->type() == QEvent::Show) {
            // Noted at the moment of showing: true when the first plan was already there, so the
            // dialog did not come up empty.
            shown_planned = !dialog_->planning();
            // The delay lets the show event finish first. With the dialog as context the call is
            // dropped if the dialog is gone by then.
            QTimer::singleShot(0, dialog_, [this] {
                test::wait_for([this] { return paints > 0 && !dialog_->planning(); });
                // One more turn of the event loop lets a repaint that is already queued arrive, so
                // that a second paint would be counted before the dialog closes.
                test::settle_for(0);
                // Ends exec(), which would otherwise wait for a user.
                dialog_->reject();
            });
        }
        // The filter watches and lets every event go on to the dialog.
        return false;
    }

private:
    ui::PlanDialog* dialog_;
};

// Opened as the dossier opens them, the dialogs paint once on their first
// showing: with their lists and outcome, not empty and then again whole.
TEST_F(DialogTest, PlanDialogsPaintOnceWhenTheyFirstShow)
{
    const OrionCatalogue c = orion_and_andromeda();
    // The plan may take long on a busy machine: the dialog waits for it here.
    const int usual_wait = ui::PlanDialog::first_plan_wait();
    // The wait is a setting of the whole class, so the usual value is kept above and put back at
    // the end. The long one makes sure that a slow plan does not bring the dialog up before its
    // lists are filled.
    ui::PlanDialog::set_first_plan_wait(60000);
    struct Case {
        const char* name;
        // A factory instead of a finished dialog, so each dialog is built and starts planning
        // inside the loop, just before it is opened.
        std::function<ui::PlanDialog*()> make;
    };
    const std::vector<Case> cases{
        {"merge, one night", [&] { return new MergeProjectsDialog(c.m31); }},
        {"merge, eighteen blocks", [&] { return new MergeProjectsDialog(c.m42); }},
        {"separate", [&] { return new SeparateProjectDialog(c.m42); }},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<ui::PlanDialog> d(row.make());
        // Declared after the dialog and therefore destroyed before it, so the filter does not
        // outlive the dialog it watches.
        PaintCount count(d.get());
        // exec() is used because the wait for the first plan belongs to it. It returns when the
        // counter rejects the dialog.
        d->exec();
        EXPECT_TRUE(count.shown_planned);
        EXPECT_EQ(count.paints, 1);
    }
    ui::PlanDialog::set_first_plan_wait(usual_wait);
}

// What a user does while a dialog waits for its first plan is dropped, as
// the modal dialog drops it once shown: a second press of the button that
// opened it never reaches the window behind.
TEST_F(DialogTest, APlanDialogOnItsWayTakesNoClicks)
{
    const OrionCatalogue c = orion_and_andromeda();
    const int usual_wait = ui::PlanDialog::first_plan_wait();
    ui::PlanDialog::set_first_plan_wait(60000);
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("Merge"), &window);
    window.resize(200, 80);
    window.show();
    int pressed = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++pressed; });
    MergeProjectsDialog d(c.m42, &window);
    // The paint count is not read in this test. The object is here because it closes the dialog
    // once it has shown, without which exec() would not return.
    PaintCount count(&d);
    // Presses and releases the left button in the middle of the button, which together make one
    // click. The events are handed to the button directly, so no real pointer is needed.
    const auto click_button = [button] {
        const QPointF at(button->rect().center());
        const QPointF global(button->mapToGlobal(at.toPoint()));
        QMouseEvent press(QEvent::MouseButtonPress, at, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent release(QEvent::MouseButtonRelease, at, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(button, &press);
        QApplication::sendEvent(button, &release);
    };
    bool waiting = false;
    // Queued before exec(), so it runs in the event loop while the dialog still waits for its
    // plan. Whether it caught that moment is noted, because the zero below proves something only
    // if the click came before the dialog was shown.
    QTimer::singleShot(0, &window, [&] {
        waiting = !d.isVisible() && d.planning();
        click_button();
    });
    d.exec();
    // Put back before the possible skip, since GTEST_SKIP leaves the test at once.
    ui::PlanDialog::set_first_plan_wait(usual_wait);
    if (!waiting) GTEST_SKIP() << "the plan was there before the click could be made";
    EXPECT_EQ(pressed, 0);
    // Once the dialog is gone the window takes clicks again.
    click_button();
    // The same click now counts, which also shows that the zero above came from the dialog and not
    // from a click that does not work.
    EXPECT_EQ(pressed, 1);
}

TEST_F(DialogTest, MergeDialogMosaicAnswerProposesAndKeepsATypedName)
{
    // Two tiles 3 degrees apart in declination, and a project without nights whose name can
    // collide with the one typed for the mosaic.
    db::session_scope([](db::Session& s) {
        const int64_t loc = storage(s);
        add_night(s, loc, add_project(s, "M 8 Tile 1"), "2026-07-01", 1, "M8 T1", 0);
        add_night(s, loc, add_project(s, "M 8 Tile 2"), "2026-07-02", 1, "M8 T2", 3);
        add_project(s, "Lagoon");
    });
    const int64_t tile2 = db::session_scope(
        [](db::Session& s) { return db::select_one<db::Project>(s, "WHERE name = 'M 8 Tile 2'")->id; });
    MergeProjectsDialog d(tile2);
    planned(d);
    d.target_list()->setCurrentIndex(d.target_list()->findText("M 8 Tile 1", Qt::MatchStartsWith));
    planned(d);
    d.mosaic_button()->setChecked(true);
    planned(d);
    EXPECT_EQ(d.windowTitle(), "Make a mosaic");
    EXPECT_EQ(d.accept_button()->text(), "Group as mosaic");
    EXPECT_FALSE(d.name_field()->isHidden());
    // The proposed name is what the two tile names share without their numbers: "M 8 Tile 1" and
    // "M 8 Tile 2" give "M 8".
    EXPECT_EQ(d.name_field()->text(), "M 8");
    EXPECT_EQ(d.summary_label()->text(), "“M 8”: M 8 Tile 1 · M 8 Tile 2");
    EXPECT_EQ(d.figures_label()->text(), "Panels: 2  ·  Nothing is moved.");
    EXPECT_TRUE(d.accept_button()->isEnabled());

    // The blanks around the name test that it is trimmed before it is returned and before it is
    // compared with other projects.
    type_into(d.name_field(), "  Lagoon  ");
    planned(d);
    EXPECT_EQ(d.mosaic_name(), "Lagoon");
    EXPECT_FALSE(d.accept_button()->isEnabled());  // another project carries it
    EXPECT_TRUE(d.action()->reason_label()->text().startsWith("Another project already carries this name."));
    type_into(d.name_field(), "Lagoon mosaic");
    planned(d);
    d.target_list()->setCurrentIndex(d.target_list()->findText("Lagoon", Qt::MatchStartsWith));
    planned(d);
    EXPECT_EQ(d.name_field()->text(), "Lagoon mosaic");  // a typed name survives another target
    // An emptied field is left empty and not refilled at once; with no typed name there is no
    // mosaic name to return.
    type_into(d.name_field(), "");
    planned(d);
    EXPECT_FALSE(d.mosaic_name());
    EXPECT_EQ(d.name_field()->text(), "");
    d.source_list()->setCurrentIndex(d.source_list()->findText("M 8 Tile 1", Qt::MatchStartsWith));
    planned(d);
    // Another source refills the empty field, but with a proposal. The field shows text while
    // mosaic_name() stays empty, which tells a proposed name from a typed one.
    EXPECT_FALSE(d.mosaic_name());
    // The proposal again: the target's name is taken, so a free one beside it.
    EXPECT_EQ(d.name_field()->text(), "Lagoon mosaic");
    EXPECT_TRUE(d.accept_button()->isEnabled());
}

TEST_F(DialogTest, MergeDialogWithAMosaicTargetAndASingleProject)
{
    int64_t panel_source = 0, holder = 0, lone = 0;
    db::session_scope([&](db::Session& s) {
        // "Veil" is a mosaic because "Veil East" points to it as its holder; "Veil West" still
        // stands alone.
        holder = add_project(s, "Veil");
        add_project(s, "Veil East", holder);
        panel_source = add_project(s, "Veil West");
    });
    {
        MergeProjectsDialog d(panel_source);
        planned(d);
        // The two blanks are part of the search: an entry puts them between the name and its
        // counts, so this finds "Veil" and not "Veil East" or "Veil West".
        d.target_list()->setCurrentIndex(d.target_list()->findText("Veil  ", Qt::MatchStartsWith));
        planned(d);
        d.mosaic_button()->setChecked(true);
        planned(d);
        // No name is asked for, because the existing mosaic keeps its own.
        EXPECT_TRUE(d.name_field()->isHidden());
        EXPECT_EQ(d.notes_label()->text(), "“Veil” is already a mosaic, so this becomes another panel of it.");
        EXPECT_EQ(d.figures_label()->text(), "Panels: 1  ·  Nothing is moved.");
        // The mosaic as source instead.
        d.source_list()->setCurrentIndex(d.source_list()->findText("Veil  ", Qt::MatchStartsWith));
        planned(d);
        d.target_list()->setCurrentIndex(d.target_list()->findText("Veil West", Qt::MatchStartsWith));
        planned(d);
        EXPECT_TRUE(
            d.action()->reason_label()->text().startsWith("A mosaic cannot hold another mosaic. One level is enough."));
    }
    // Opens a second, empty data folder for the rest of the test. The block above has closed the
    // first dialog by now, so it does not plan across the change.
    test::TempDataHome other;
    lone = db::session_scope([](db::Session& s) { return add_project(s, "Alone"); });
    MergeProjectsDialog single(lone);
    planned(single);
    // With one project in the list both sides can only point to it, and the plan answers with a
    // reason instead of an empty dialog.
    EXPECT_EQ(single.source_id(), single.target_id());
    EXPECT_EQ(single.action()->reason_label()->text(), "Pick two different projects.");
    EXPECT_FALSE(single.accept_button()->isEnabled());
}

TEST_F(DialogTest, SeparateDialogOffersTakingBackOnlyWithARecord)
{
    const Catalogue c = andromeda();
    {
        // The block ends the counter before the test itself writes to the database on this thread
        // further down.
        test::GuiStatements gui;
        SeparateProjectDialog d(c.source);
        // Until the records and the first plan arrive nothing can be chosen or pressed.
        EXPECT_FALSE(d.split_button()->isEnabled());
        EXPECT_FALSE(d.name_field()->isEnabled());
        EXPECT_FALSE(d.accept_button()->isEnabled());
        planned(d);
        EXPECT_TRUE(d.split_button()->isEnabled());
        EXPECT_FALSE(d.undo_button()->isEnabled());
        EXPECT_TRUE(d.split_button()->isChecked());
        EXPECT_TRUE(d.undo_caption()->text().startsWith("Nothing merged into this project is recorded."));
        EXPECT_FALSE(d.record_id());
        EXPECT_EQ(d.windowTitle(), "Separate project");
        EXPECT_EQ(d.accept_button()->text(), "Separate");
        // Two things are missing at once, no ticked night and no name, and both reasons stand in
        // the one label.
        EXPECT_EQ(d.action()->reason_label()->text(), "Tick at least one night. The new project needs a name.");
        // Ticking all nights and naming the project removes both reasons but brings a third: a
        // separation has to leave at least one night behind.
        d.all_button()->click();
        planned(d);
        type_into(d.name_field(), "Elsewhere");
        planned(d);
        EXPECT_EQ(d.action()->reason_label()->text(),
                  "Every night would leave, and an empty project is not a separation. Rename this project instead.");
        d.set_night_ticked(c.blocks[0], false);
        planned(d);
        EXPECT_TRUE(d.accept_button()->isEnabled());
        EXPECT_EQ(d.session_ids(), (std::vector<int64_t>{c.blocks[1], c.blocks[2]}));
        // Names are compared in their stored form, so "m31" collides with the existing "M 31".
        type_into(d.name_field(), "m31");
        planned(d);
        EXPECT_TRUE(d.action()->reason_label()->text().startsWith("Another project already carries this name."));
        // The plan trims the blanks, drops the leading zero and writes "M 33", while name() still
        // returns the text exactly as typed.
        type_into(d.name_field(), " m 033 ");
        planned(d);
        EXPECT_EQ(d.summary_label()->text(), "“M31 wrong” → “M 33”");
        EXPECT_TRUE(d.notes_label()->text().contains("Stored as “M 33”"));
        EXPECT_EQ(d.name(), " m 033 ");
        EXPECT_EQ(gui.count(), 0) << gui.statements();
    }
    db::session_scope([&](db::Session& s) {
        // Two merges leave two records: the first moved two nights, the second, without a list,
        // the one that was left. The split then takes one night of the first merge out of the
        // target again, so that record can give back 1 of its 2.
        project_merge::merge(s, c.source, c.target, std::vector<int64_t>{c.blocks[0], c.blocks[1]});
        project_merge::merge(s, c.source, c.target);
        project_split::split(s, c.target, {c.blocks[0]}, "Split off");
    });
    SeparateProjectDialog d(c.target);
    planned(d);
    // With a record to take back, the dialog opens on that answer, unlike the first dialog above.
    EXPECT_TRUE(d.undo_button()->isChecked());
    EXPECT_EQ(d.windowTitle(), "Take back a merge");
    EXPECT_EQ(d.accept_button()->text(), "Take back");
    ASSERT_EQ(d.record_list()->count(), 2);
    // The newest merge comes first. The text is matched up to the first digits of the year, so the
    // test does not depend on the day it runs.
    EXPECT_TRUE(d.record_list()->itemText(0).startsWith("M31 wrong  ·  Nights: 1 · Merged: 20"));
    EXPECT_TRUE(d.record_list()->itemText(1).startsWith("M31 wrong  ·  Nights: 1 of 2 · Merged: 20"));
    EXPECT_EQ(d.returning_model()->rowCount(), 1);
    // While taking back is chosen no nights are reported as ticked, even if some were ticked under
    // the other answer.
    EXPECT_TRUE(d.session_ids().empty());
    d.record_list()->setCurrentIndex(1);
    planned(d);
    EXPECT_TRUE(d.notes_label()->text().contains("Part of what this merge moved has since gone elsewhere"));
    // Ticks made while moving nights come back after taking back was looked at.
    d.split_button()->setChecked(true);
    planned(d);
    // This night came with the first merge and is still in the target, so it can be ticked there.
    // It is the tick that has to survive the look at the other answer.
    d.set_night_ticked(c.blocks[1], true);
    planned(d);
    d.undo_button()->setChecked(true);
    planned(d);
    EXPECT_TRUE(d.session_ids().empty());
    d.split_button()->setChecked(true);
    planned(d);
    EXPECT_EQ(d.session_ids(), std::vector<int64_t>{c.blocks[1]});
}

TEST_F(DialogTest, RenameDialogWordsThePlan)
{
    const Catalogue c = andromeda();
    test::GuiStatements gui;
    RenameProjectDialog d(c.target);
    EXPECT_EQ(d.windowTitle(), "Rename project");
    // Until the project's name arrives nothing can be typed or pressed.
    EXPECT_FALSE(d.name_field()->isEnabled());
    EXPECT_FALSE(d.accept_button()->isEnabled());
    planned(d);
    EXPECT_TRUE(d.name_field()->isEnabled());
    EXPECT_EQ(d.name_field()->text(), "M 31");
    // An unchanged name is shown once, without an arrow, and is still allowed; the note says that
    // nothing would change.
    EXPECT_EQ(d.summary_label()->text(), "“M 31”");
    EXPECT_TRUE(d.notes_label()->text().contains("This is the name the project already has."));
    EXPECT_TRUE(d.accept_button()->isEnabled());
    type_into(d.name_field(), "");
    planned(d);
    EXPECT_FALSE(d.accept_button()->isEnabled());
    EXPECT_EQ(d.action()->reason_label()->text(), "A project needs a name.");
    // Typed over before its plan arrived: only the newest text's plan is shown.
    type_into(d.name_field(), "m31");
    // No wait comes between the two texts, so the plan for "m31", a name already in use, may still
    // be on its way. The summary must follow "m 032".
    type_into(d.name_field(), "m 032");
    planned(d);
    EXPECT_EQ(gui.count(), 0) << gui.statements();
    // The stored form drops the leading zero and raises the letter, while name() below keeps the
    // text as typed.
    EXPECT_EQ(d.summary_label()->text(), "“M 31” → “M 32”");
    EXPECT_TRUE(d.notes_label()->text().contains("Stored as “M 32”"));
    EXPECT_EQ(d.name(), "m 032");
}

// Rename pressed while the plan of the typed name is still on its way is
// answered by that plan: accepted when it allows the name, not when it refuses.
TEST_F(DialogTest, RenamePressedBeforeThePlanArrivesWaitsForIt)
{
    const Catalogue c = andromeda();
    struct Case {
        const char* name;
        const char* typed;
        bool accepted;
    };
    // "M 32" is free, "m31" reads as the "M 31" already in use, and an empty name is refused, so
    // the same early press ends in three different plans.
    for (const Case& each :
         {Case{"a free name", "M 32", true}, Case{"a taken name", "m31", false}, Case{"an empty name", "", false}}) {
        SCOPED_TRACE(each.name);
        RenameProjectDialog d(c.source);
        planned(d);
        type_into(d.name_field(), QString::fromUtf8(each.typed));
        // The button may still be enabled from the plan of the opening name. If the dialog has
        // already switched it off there is nothing to press, and the expected result stays the
        // same.
        if (d.accept_button()->isEnabled()) d.accept_button()->click();
        planned(d);
        // Read after the plan has arrived, because the press alone does not decide.
        EXPECT_EQ(d.result() == QDialog::Accepted, each.accepted);
    }
}

TEST_F(DialogTest, DialogsRenderForReview)
{
    // Writes the dialogs' pictures where KELDARY_DIALOG_RENDER_DIR points (for
    // a person to look at); otherwise only checks that rendering works.
    const QByteArray out_dir = qgetenv("KELDARY_DIALOG_RENDER_DIR");
    const Catalogue c = andromeda();
    db::session_scope([&](db::Session& s) {
        // Merging one night leaves a record on the target, which the pictures of taking back a
        // merge need. The source keeps its other two nights for the remaining pictures.
        project_merge::merge(s, c.source, c.target, std::vector<int64_t>{c.blocks[0]});
        add_project(s, "Andromeda wide");
    });
    const int64_t m42 = db::session_scope([&](db::Session& s) {
        // Uses the storage location that andromeda() has already added instead of making a second
        // one.
        return add_orion(s, *s.scalar_int("SELECT id FROM storage_location ORDER BY id LIMIT 1"));
    });
    // M 42 into M 31, 81.1 degrees away: eighteen blocks over eleven nights.
    auto orion = [&] {
        auto* d = new MergeProjectsDialog(m42);
        // The target list is filled by the first plan, so it has to arrive before M 31 can be
        // chosen. The entry is found by project id, which does not depend on the language of the
        // text.
        planned(*d);
        d->target_list()->setCurrentIndex(d->target_list()->findData(QVariant::fromValue<qint64>(c.target)));
        return d;
    };
    QTranslator german;
    // Without the German catalogue half of the pictures would be in English, so a failed load ends
    // the test here.
    ASSERT_TRUE(
        german.load(QStringLiteral("keldary_de"), QString::fromStdString((share_dir() / "translations").string())));
    // One picture: its file name, the design, the language and a factory for the dialog. The
    // factory runs in the loop, once theme and language are in place.
    struct Shot {
        const char* name;
        const char* design;
        bool german;
        std::function<QDialog*()> make;
    };
    const std::vector<Shot> shots{
        {"merge-dark-en", "dark", false, [&] { return new MergeProjectsDialog(c.source); }},
        {"merge-orion-dark-en", "dark", false, [&] { return orion(); }},
        {"merge-orion-light-en", "light", false, [&] { return orion(); }},
        {"merge-orion-dark-de", "dark", true, [&] { return orion(); }},
        {"merge-orion-light-de", "light", true, [&] { return orion(); }},
        {"merge-light-de", "light", true, [&] { return new MergeProjectsDialog(c.source); }},
        {"merge-partial-dark-de", "dark", true,
         [&] {
             auto* d = new MergeProjectsDialog(c.source);
             planned(*d);
             // The factories may return right after their last change without waiting, because the
             // loop below waits for the plan before it takes the picture.
             d->set_night_ticked(c.blocks[2], false);
             return d;
         }},
        {"merge-blocked-light-en", "light", false,
         [&] {
             auto* d = new MergeProjectsDialog(c.source);
             planned(*d);
             d->none_button()->click();
             return d;
         }},
        {"mosaic-dark-en", "dark", false,
         [&] {
             auto* d = new MergeProjectsDialog(c.source);
             planned(*d);
             d->mosaic_button()->setChecked(true);
             return d;
         }},
        {"mosaic-light-de", "light", true,
         [&] {
             auto* d = new MergeProjectsDialog(c.source);
             planned(*d);
             d->mosaic_button()->setChecked(true);
             type_into(d->name_field(), "Andromeda mosaic");
             return d;
         }},
        {"separate-undo-dark-en", "dark", false, [&] { return new SeparateProjectDialog(c.target); }},
        {"separate-undo-light-de", "light", true, [&] { return new SeparateProjectDialog(c.target); }},
        {"separate-split-dark-de", "dark", true,
         [&] {
             auto* d = new SeparateProjectDialog(c.source);
             planned(*d);
             d->set_night_ticked(c.blocks[1], true);
             type_into(d->name_field(), " m 032 ");
             return d;
         }},
        {"separate-blocked-light-en", "light", false,
         [&] {
             auto* d = new SeparateProjectDialog(c.source);
             planned(*d);
             d->all_button()->click();
             return d;
         }},
        {"rename-dark-en", "dark", false,
         [&] {
             auto* d = new RenameProjectDialog(c.source);
             planned(*d);
             type_into(d->name_field(), "m 031");
             return d;
         }},
        {"rename-blocked-light-de", "light", true,
         [&] {
             auto* d = new RenameProjectDialog(c.source);
             planned(*d);
             type_into(d->name_field(), "m31");
             return d;
         }},
    };
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name);
        // Theme and translator go on before the dialog is made, since texts translated during
        // construction take the language installed at that time.
        ui::theme::apply(qApp, shot.design);
        if (shot.german) QCoreApplication::installTranslator(&german);
        {
            // The inner block destroys the dialog before the translator is removed, so the next
            // dialog starts in a plain state and this one sees no change of language.
            std::unique_ptr<QDialog> d(shot.make());
            d->show();
            planned(d.get());
            // An answer that lands after the dialog is shown lays the wrapped
            // texts out over a few turns of the event loop.
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            // The picture is taken from the widget itself, so other windows on the screen cannot
            // get into it.
            const QImage img = d->grab().toImage();
            EXPECT_FALSE(img.isNull());
            if (!out_dir.isEmpty()) img.save(QString::fromLocal8Bit(out_dir) + "/" + shot.name + ".png");
        }
        if (shot.german) QCoreApplication::removeTranslator(&german);
    }
    // The last picture used the light design, so the dark one is put back for the tests that
    // follow.
    ui::theme::apply(qApp, "dark");
}
