/*
 * Runs EquipmentPage against a small catalogue in a temporary data home. A test typically reloads
 * the page, waits in settled(), selects an entry on the rail, clicks a button in its dossier and
 * then checks the rail, the dossier and the stored rows. Dialogs are modal, so their answers are
 * queued before the click that opens them. Reads and writes run off the GUI thread, so results are
 * checked only after settled(). Several tests also count the changed signal, which setups and
 * merges raise but confirmed names and filter descriptions do not.
 */
#include "ui/context/equipment_page.h"

#include "db/engine.h"
#include "db/models.h"
#include "domain/context/equipment.h"
#include "domain/context/filters.h"
#include "modal_answers.h"
#include "support/context_catalogue_support.h"
#include "support/event_wait.h"
#include "support/kit_test_util.h"
#include "support/test_support.h"
#include "ui/context/equipment_browser.h"
#include "ui/context/equipment_dialogs.h"
#include "ui/context/filter_dialog.h"
#include "ui/window/guide.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>

using namespace keldary;
using namespace keldary::ui;

// A small scanned archive: two cameras, a telescope and a mount in TELESCOP,
// three filters, over three capture blocks.
class EquipmentPageTest : public ::testing::Test {
protected:
    // The page member already exists when this runs, but it shows nothing of these rows until a
    // test calls reload().
    void SetUp() override
    {
        db::session_scope([](db::Session& s) {
            test::CatalogueBuilder c(s);
            const auto night1 =
                c.block(std::string("ZWO ASI2600MM"), std::string("Esprit 100"), 550.0, std::string("2026-08-10"));
            const auto night2 =
                c.block(std::string("ZWO ASI2600MM"), std::string("Esprit 100"), 550.0, std::string("2026-08-11"));
            const auto night3 =
                c.block(std::string("QHY 268C"), std::string("EQ6-R Pro"), std::nullopt, std::string("2026-08-12"));
            // Adds n equal frames to a block. A null filter leaves the field unset, which gives
            // the archive frames without a filter name.
            const auto add = [&](int64_t block, const char* camera, const char* scope, const char* filter, int n) {
                for (int i = 0; i < n; ++i) {
                    auto f = c.frame(block);
                    f.instrument = camera;
                    f.telescope = scope;
                    if (filter) f.filter = filter;
                    // Every frame has the same size and pixel size at 1 × 1, so both cameras have
                    // unambiguous values that a new setup can be filled from.
                    f.image_width = 6248;
                    f.image_height = 4176;
                    f.pixel_size_um = 3.76;
                    f.binning_x = 1;
                    f.binning_y = 1;
                    c.add(f);
                }
            };
            // These add up to five frames for the ZWO camera and three for the QHY. The filters
            // come to four entries: Ha, OIII, L and the frames without a filter name.
            add(night1, "ZWO ASI2600MM", "Esprit 100", "Ha", 3);
            add(night2, "ZWO ASI2600MM", "Esprit 100", "OIII", 2);
            add(night3, "QHY 268C", "EQ6-R Pro", nullptr, 2);
            add(night3, "QHY 268C", "EQ6-R Pro", "L", 1);
        });
    }

    // The group headings of the rail with their counts, such as "Camera (2)", in the order shown.
    QStringList heads() const
    {
        QStringList out;
        for (int i = 0; i < page.browser()->tree()->topLevelItemCount(); ++i)
            out << page.browser()->tree()->topLevelItem(i)->text(0);
        return out;
    }
    // The texts of all labels in the dossier. contains() on the result compares whole labels, so
    // "5" does not match a label reading "15".
    QStringList dossier() const
    {
        QStringList out;
        for (auto* label : page.detail()->widget()->findChildren<QLabel*>()) out << label->text();
        return out;
    }
    void click_dossier(const QString& text)
    {
        // Returns right after the click, because the click can replace the dossier and with it the
        // buttons in this list.
        for (auto* b : page.detail()->widget()->findChildren<QPushButton*>())
            if (b->text() == text) return b->click();
        ADD_FAILURE() << "no dossier button " << text.toStdString();
    }
    // Waits for the reads and writes the page started (they run off the GUI thread).
    void settled()
    {
        // A failed ASSERT leaves only this helper, not the test that called it. The event passes
        // that follow deliver what was still queued when loading ended.
        ASSERT_TRUE(test::wait_for([&] { return !page.loading(); }, 30000));
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // Runs a query in a session of its own, so a test checks what was stored and not what the page
    // holds in memory.
    template <class F>
    auto read(F f)
    {
        return db::session_scope(f);
    }

    // The order matters: the data home is created before the page and destroyed after it, so the
    // page never outlives the archive it reads.
    test::TempDataHome home;
    EquipmentPage page;
    test::ModalAnswers answers;
};

TEST_F(EquipmentPageTest, ReloadBuildsTheRailAndKeepsTheCurrentEntry)
{
    EXPECT_EQ(page.add_setup_button()->property(ui::guide::ANCHOR_PROPERTY).toString(), "equipment.setup");
    EXPECT_EQ(page.add_setup_button()->text(), QString::fromUtf8("Add setup…"));
    // Constructing the page reads nothing; the detail side stays empty until the first reload.
    EXPECT_TRUE(page.detail()->showing_empty());
    page.reload();
    settled();
    // The mount counts as a telescope because its name stands in TELESCOP. Groups without entries,
    // such as setups here, get no heading.
    EXPECT_EQ(heads(), (QStringList{"Telescope (2)", "Camera (2)", "Filters (4)"}));
    ASSERT_TRUE(page.browser()->current());
    // With nothing chosen before, the page selects an entry in the first group by itself.
    EXPECT_EQ(page.browser()->current()->first, "telescope");

    ASSERT_TRUE(page.browser()->select("instrument", "ZWO ASI2600MM"));
    auto t = dossier();
    EXPECT_TRUE(t.contains("ZWO ASI2600MM"));
    EXPECT_TRUE(t.contains(QString::fromUtf8("6248 × 4176 px")));
    EXPECT_TRUE(t.contains("5"));  // frames

    // More frames arrive; the same entry is shown again with the new figures.
    db::session_scope([](db::Session& s) {
        // A sixth light frame for the selected camera, written past the page. It reuses a storage
        // location that the fixture's builder created.
        db::Frame f;
        f.storage_location_id = *s.scalar_int("SELECT MIN(id) FROM storage_location");
        f.relative_path = "late.fits";
        f.frame_type = "light";
        f.instrument = "ZWO ASI2600MM";
        f.telescope = "Esprit 100";
        db::insert(s, f);
    });
    page.reload();
    settled();
    EXPECT_EQ(page.browser()->current(), (EntryKey{"instrument", "ZWO ASI2600MM"}));
    EXPECT_TRUE(dossier().contains("6"));
}

TEST_F(EquipmentPageTest, SetupsAreAddedEditedAndDeletedAndTellTheWindow)
{
    page.reload();
    settled();
    int changed = 0;
    // Counts how often the page tells the window that something changed; each saved or deleted
    // setup must add exactly one.
    QObject::connect(&page, &Page::changed, [&changed] { ++changed; });
    answers.then_dialog<SetupDialog>([](SetupDialog* d) {
        EXPECT_EQ(d->camera->count(), 2);
        EXPECT_EQ(d->camera->itemText(0), "QHY 268C");  // sorted case-folded
        EXPECT_EQ(d->telescope->count(), 2);
        // Index 1 is the ZWO camera, since QHY sorts first.
        d->camera->setCurrentIndex(1);
        d->telescope->setEditText("Esprit 100");
        d->name->setText("Main rig");
        // The camera's one unbinned size and pixel size were filled in.
        EXPECT_EQ(d->sensor_width->value(), 6248);
        d->accept();
    });
    page.add_setup_button()->click();
    settled();
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(heads().first(), "Setups (1)");
    const auto setups = read([](db::Session& s) { return equipment::setups(s); });
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0].sensor_width_px, 6248);
    EXPECT_EQ(setups[0].pixel_size_um, 3.76);
    // The reducer was left at "none", which is stored as no value and not as zero.
    EXPECT_EQ(setups[0].focal_reducer, std::nullopt);

    // Setups are keyed on the rail by their id as text, while components and filters are keyed by
    // their header string.
    ASSERT_TRUE(page.browser()->select("setup", QString::number(setups[0].setup_id)));
    answers.then_dialog<SetupDialog>([](SetupDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Edit setup");
        d->reducer->setValue(0.8);
        d->accept();
    });
    click_dossier(QString::fromUtf8("Edit setup…"));
    settled();
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(read([](db::Session& s) { return equipment::setups(s); })[0].focal_reducer, 0.8);

    // Answering No must leave the setup in place and stay silent, so the count remains 2 and the
    // same button can be clicked again.
    answers.then_button(QMessageBox::No);
    click_dossier("Delete");
    settled();
    EXPECT_EQ(changed, 2);
    answers.then_button(QMessageBox::Yes);
    click_dossier("Delete");
    settled();
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(answers.seen().back().title, "Delete setup?");
    EXPECT_TRUE(answers.seen().back().text.startsWith("Delete Main rig? Existing sessions keep"));
    EXPECT_TRUE(read([](db::Session& s) { return equipment::setups(s); }).empty());
    // The deleted setup was the only one, so its heading goes too and the selection falls back to
    // the first group.
    EXPECT_FALSE(heads().contains("Setups (1)"));
    EXPECT_EQ(page.browser()->current()->first, "telescope");
}

TEST_F(EquipmentPageTest, EachNewSetupIsOfferedTheNextFreeColour)
{
    page.reload();
    settled();
    QStringList offered;
    for (const char* name : {"One", "Two", "Three"}) {
        // The colour is noted before accept(). The setups share camera and telescope and differ in
        // name and colour only.
        answers.then_dialog<SetupDialog>([&offered, name](SetupDialog* d) {
            offered << d->color->color();
            d->camera->setCurrentIndex(0);
            d->telescope->setEditText("Esprit 100");
            d->name->setText(QString::fromLatin1(name));
            d->accept();
        });
        page.add_setup_button()->click();
        // The next offer depends on the setups stored so far, so each save must be finished before
        // the next dialog opens.
        settled();
    }
    EXPECT_EQ(offered, (QStringList{"#8b6fcf", "#58c48b", "#d8ab61"}));
    QStringList stored;
    for (const auto& setup : read([](db::Session& s) { return equipment::setups(s); }))
        stored << QString::fromStdString(setup.color);
    // Sorted so that the check does not depend on the order in which the query returns the setups.
    stored.sort();
    EXPECT_EQ(stored, (QStringList{"#58c48b", "#8b6fcf", "#d8ab61"}));
}

TEST_F(EquipmentPageTest, NamesAreConfirmedAndTakenBackWithoutTellingTheWindow)
{
    page.reload();
    settled();
    int changed = 0;
    QObject::connect(&page, &Page::changed, [&changed] { ++changed; });
    ASSERT_TRUE(page.browser()->select("telescope", "EQ6-R Pro"));
    EXPECT_TRUE(dossier().contains(QString::fromUtf8(
        "This looks like a mount rather than a telescope. Capture software writes the mount into TELESCOP, and what "
        "the telescope actually was is not in the file.")));
    answers.then_dialog<EquipmentDialog>([](EquipmentDialog* d) {
        d->name_field()->setText("Samyang 135");
        d->note_field()->setText("lens on the mount");
        d->accept();
    });
    click_dossier(QString::fromUtf8("Confirm name…"));
    settled();
    EXPECT_EQ(changed, 0);
    const auto aliases = read([](db::Session& s) { return equipment::canonical_names(s); });
    // The alias is stored under the kind and the raw header string; only the name it leads to is
    // new.
    EXPECT_EQ(aliases.at({"telescope", "EQ6-R Pro"}), "Samyang 135");
    // The entry keeps its raw string as key after the confirmation, which is how the page finds it
    // again after the reload.
    EXPECT_EQ(page.browser()->current(), (EntryKey{"telescope", "EQ6-R Pro"}));
    EXPECT_TRUE(dossier().contains("Samyang 135"));

    click_dossier("Take confirmation back");
    settled();
    EXPECT_TRUE(read([](db::Session& s) { return equipment::canonical_names(s); }).empty());
    EXPECT_EQ(changed, 0);

    // A component added by hand occurs in no frame; taking it back removes it.
    answers.then_dialog<NewEquipmentDialog>([](NewEquipmentDialog* d) {
        d->kind_box()->setCurrentIndex(2);  // mount
        d->name_field()->setText(" EQ6-R ");
        d->accept();
    });
    page.add_component_button()->click();
    settled();
    // The stored alias alone is enough to make an entry and its group, as no frame has a mount of
    // this name.
    EXPECT_TRUE(heads().contains("Mount (1)"));
    ASSERT_TRUE(page.browser()->select("mount", "EQ6-R"));
    EXPECT_TRUE(dossier().contains("This name occurs in no frame header."));
    // With the alias gone nothing is left to list. A name found in headers, like the telescope
    // above, would stay on the rail unconfirmed.
    click_dossier("Take confirmation back");
    settled();
    EXPECT_FALSE(heads().contains("Mount (1)"));
    EXPECT_EQ(changed, 0);
}

TEST_F(EquipmentPageTest, AddingAComponentAsksBeforeRefilingAHeaderString)
{
    // Filed before the page is loaded, so that adding the same string by hand meets an existing
    // alias.
    db::session_scope([](db::Session& s) { equipment::save_alias(s, "telescope", "Esprit 100", "Esprit 100 ED"); });
    page.reload();
    settled();
    // Queues two answers in the order in which they are needed: first the dialog, then the
    // question about the existing alias. The kind stays at the first entry, telescope, to match
    // the stored alias.
    const auto add = [this](QMessageBox::StandardButton answer) {
        answers.then_dialog<NewEquipmentDialog>([](NewEquipmentDialog* d) {
            d->name_field()->setText("Esprit 100");
            d->accept();
        });
        answers.then_button(answer);
        page.add_component_button()->click();
        settled();
    };
    add(QMessageBox::No);
    EXPECT_EQ(answers.seen().back().text,
              QString::fromUtf8("“Esprit 100” is filed under “Esprit 100 ED”. File it under its own name?"));
    EXPECT_EQ(read([](db::Session& s) { return equipment::canonical_names(s); }).at({"telescope", "Esprit 100"}),
              "Esprit 100 ED");
    // Yes replaces the alias, so the string now leads to itself.
    add(QMessageBox::Yes);
    EXPECT_EQ(read([](db::Session& s) { return equipment::canonical_names(s); }).at({"telescope", "Esprit 100"}),
              "Esprit 100");
}

TEST_F(EquipmentPageTest, FiltersAreDescribedAndMerged)
{
    page.reload();
    settled();
    int changed = 0;
    QObject::connect(&page, &Page::changed, [&changed] { ++changed; });
    ASSERT_TRUE(page.browser()->select("filter", "Ha"));
    answers.then_dialog<FilterDialog>([](FilterDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Filter: Ha");
        // Only the bandwidth is set here. That the stored kind is "narrowband" below shows that
        // the dialog supplied it for Ha.
        d->rows()[0]->bandwidth()->setValue(3.0);
        d->accept();
    });
    click_dossier(QString::fromUtf8("Describe filter…"));
    settled();
    // A description does not count as a change for the window; the merge further down does.
    EXPECT_EQ(changed, 0);
    const auto described = read([](db::Session& s) { return filters::filter_inventory(s); });
    const auto ha = std::find_if(described.begin(), described.end(), [](const auto& f) { return f.raw_name == "Ha"; });
    ASSERT_NE(ha, described.end());
    EXPECT_EQ(ha->kind, "narrowband");
    EXPECT_TRUE(dossier().contains("Ha 3 nm"));

    // Merge OIII into Ha: chooser, question, then the rail shows the target.
    ASSERT_TRUE(page.browser()->select("filter", "OIII"));
    answers.then_dialog<QInputDialog>([](QInputDialog* d) {
        EXPECT_EQ(d->labelText(), QString::fromUtf8("Merge “OIII” into:"));
        EXPECT_TRUE(d->comboBoxItems().contains("Ha"));
        // Frames without a filter name can be a target as well and appear under this label.
        EXPECT_TRUE(d->comboBoxItems().contains("(no filter name in the header)"));
        d->setTextValue("Ha");
        d->accept();
    });
    // Answers the question that follows the chooser; without a Yes nothing would be merged.
    answers.then_button(QMessageBox::Yes);
    click_dossier(QString::fromUtf8("Merge…"));
    settled();
    EXPECT_EQ(answers.seen().back().title, "Merge components?");
    EXPECT_EQ(changed, 1);
    // The merged filter is no longer the one selected: the rail moves to the target, whose dossier
    // now names OIII.
    EXPECT_EQ(page.browser()->current(), (EntryKey{"filter", "Ha"}));
    EXPECT_TRUE(dossier().contains("OIII"));
}

// "Describe filters" elsewhere opens the page on the filter group, at a filter
// that still needs its description.
TEST_F(EquipmentPageTest, TheFilterPartOpensAtAFilterStillToBeDescribed)
{
    page.reload();
    settled();
    ASSERT_TRUE(page.browser()->current());
    EXPECT_EQ(page.browser()->current()->first, "telescope");
    // Describes two of the four filters, which leaves OIII and the frames without a filter name as
    // the only places to land.
    db::session_scope([](db::Session& s) {
        filters::FilterDescription narrow;
        narrow.kind = "narrowband";
        narrow.effective_width_nm = 3.0;
        for (const char* name : {"Ha", "L"}) filters::save_definition(s, name, narrow);
    });
    page.reload();
    settled();
    page.show_category("filter");
    ASSERT_TRUE(page.browser()->current());
    EXPECT_EQ(page.browser()->current()->first, "filter");
    // The second part of the key is the raw filter name, and it is empty for frames that have
    // none.
    const QString chosen = page.browser()->current()->second;
    EXPECT_TRUE(chosen == "OIII" || chosen.isEmpty()) << chosen.toStdString();  // never a described one
    page.show_category("telescope");                                            // no such part: nothing moves
    EXPECT_EQ(page.browser()->current()->second, chosen);

    // Asked for one filter by name (a capture goal's), that filter is shown,
    // described or not, in any case; a name the archive lacks falls back.
    const struct {
        // In asked, the part before the slash is the group and the part after it the filter name.
        const char* name;
        QString asked;
        QString shown;
    } cases[] = {
        {"a described filter by name", "filter/L", "L"},
        {"a name in another case", "filter/ha", "Ha"},
        {"a filter the archive lacks", "filter/B", chosen},
    };
    // The cases run in order on one page. Before the last one Ha is selected, so arriving at
    // chosen shows that an unknown name goes to the filter still to be described instead of
    // leaving the selection alone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        page.show_category(c.asked);
        ASSERT_TRUE(page.browser()->current());
        EXPECT_EQ(page.browser()->current()->first, "filter");
        EXPECT_EQ(page.browser()->current()->second, c.shown);
    }
}

// Saving a filter's description rebuilds the rail; the rail stays where the
// user had scrolled it instead of jumping.
TEST_F(EquipmentPageTest, TheRailKeepsItsScrollPositionAfterAFilterSave)
{
    // The low height makes the rail longer than its view, and the page has to be shown for the
    // scroll bar to get a range.
    page.resize(900, 320);
    page.show();
    page.reload();
    settled();
    QCoreApplication::processEvents();
    QTreeWidget* tree = page.browser()->tree();
    QScrollBar* bar = tree->verticalScrollBar();
    // Without a range the position would be 0 before and after, and the final check would pass
    // without testing anything.
    ASSERT_GT(bar->maximum(), 0) << "the rail must scroll for this test";
    ASSERT_TRUE(page.browser()->select("filter", "OIII"));
    // The user scrolled the chosen filter up to the top of the rail.
    tree->scrollToItem(tree->currentItem(), QAbstractItemView::PositionAtTop);
    QCoreApplication::processEvents();
    const int before = bar->value();
    // The position must be off the top, or a rail that jumped back to the start could not be told
    // from one that stayed.
    ASSERT_GT(before, 0);
    answers.then_dialog<FilterDialog>([](FilterDialog* d) {
        d->rows()[0]->bandwidth()->setValue(3.0);
        d->accept();
    });
    click_dossier(QString::fromUtf8("Describe filter…"));
    settled();
    // One more pass, so that any scrolling still queued by the rebuilt rail has happened before
    // the position is compared.
    QCoreApplication::processEvents();
    EXPECT_EQ(page.browser()->current(), (EntryKey{"filter", "OIII"}));
    EXPECT_EQ(bar->value(), before);
}

TEST_F(EquipmentPageTest, MergeWithoutCandidatesAndAnOvertakenMerge)
{
    page.reload();
    settled();
    int changed = 0;
    QObject::connect(&page, &Page::changed, [&changed] { ++changed; });
    ASSERT_TRUE(page.browser()->select("telescope", "Esprit 100"));
    // Meanwhile the target's frames go away: the merge is refused, shown, and nothing is stored.
    db::session_scope([](db::Session& s) { s.execute("DELETE FROM frame WHERE telescope = ?", "EQ6-R Pro"); });
    // The page has not reloaded since the frames were deleted, so its chooser can still name EQ6-R
    // Pro as a target.
    answers.then_dialog<QInputDialog>([](QInputDialog* d) {
        d->setTextValue("EQ6-R Pro");
        d->accept();
    });
    answers.then_button(QMessageBox::Yes);
    // Closes the box that reports the refusal. Together with the chooser and the question this
    // makes the three dialogs counted below.
    answers.then_button(QMessageBox::Ok);
    click_dossier(QString::fromUtf8("Merge…"));
    settled();
    ASSERT_EQ(answers.seen().size(), 3u);
    EXPECT_EQ(answers.seen()[2].title, "Not saved");
    EXPECT_EQ(changed, 0);
    EXPECT_TRUE(read([](db::Session& s) { return equipment::canonical_names(s); }).empty());
    // The page reloaded: only one telescope is left, and it has nothing to merge into.
    EXPECT_TRUE(heads().contains("Telescope (1)"));
    ASSERT_TRUE(page.browser()->select("telescope", "Esprit 100"));
    // No chooser opens this time, only a message, so a single OK is all that is queued.
    answers.then_button(QMessageBox::Ok);
    click_dossier(QString::fromUtf8("Merge…"));
    settled();
    EXPECT_EQ(answers.seen().back().text, "There is no other component of this type to merge into.");
}

// The page reads off the window's thread: until the answer arrives the rail
// shows what it showed, and a part asked for meanwhile opens once it has.
TEST_F(EquipmentPageTest, TheRailKeepsWhatItShowsUntilTheAnswerArrives)
{
    page.reload();
    settled();
    const QStringList before = heads();
    // Stored past the page, so the rail can know of the setup only through the next read.
    db::session_scope([](db::Session& s) {
        equipment::save_setup(s, "Main rig", "ZWO ASI2600MM", "Esprit 100", "#8b6fcf", {}, std::nullopt);
    });
    page.reload();
    EXPECT_TRUE(page.loading());
    // Asked for while the read is still running: the request must be remembered and not answered
    // from the old rail or dropped.
    page.show_category("filter");
    EXPECT_EQ(heads(), before);  // nothing read on this thread yet
    settled();
    EXPECT_EQ(heads().first(), "Setups (1)");
    ASSERT_TRUE(page.browser()->current());
    // The setups are now the first group, so landing on the filters shows that the request made
    // during the read was honoured.
    EXPECT_EQ(page.browser()->current()->first, "filter");
}

// The equipment and the filter half are read side by side and shown together:
// reloads asked for while they run end in one more round after it, whose
// answer is the newest, both halves of it.
TEST_F(EquipmentPageTest, ReloadsDuringAReadEndInOneMoreRoundShowingTheNewest)
{
    // Counts finished rounds. Together with the one that starts the first read, four reload()
    // calls are made in this test.
    int loads = 0;
    QObject::connect(&page, &Page::loaded, [&] { ++loads; });
    page.reload();
    EXPECT_TRUE(page.loading());
    // Committed while the first read is under way, which may see the rows from before or after it.
    // One change belongs to the equipment half and one to the filter half.
    db::session_scope([](db::Session& s) {
        equipment::save_setup(s, "Main rig", "ZWO ASI2600MM", "Esprit 100", "#8b6fcf", {}, std::nullopt);
        s.execute("UPDATE frame SET \"filter\" = 'Ha 3nm' WHERE \"filter\" = 'Ha'");
    });
    for (int i = 0; i < 3; ++i) page.reload();
    settled();
    // Three reloads during a read must not lead to three more rounds: at most the running one and
    // a single round after it may report.
    EXPECT_LE(loads, 2);
    EXPECT_GE(loads, 1);
    const QStringList shown = heads();
    EXPECT_EQ(shown.first(), "Setups (1)");
    // The setup heading proves the equipment half is new, and the renamed filter proves the same
    // for the filter half. The old name can no longer be selected.
    ASSERT_TRUE(page.browser()->select("filter", "Ha 3nm"));
    EXPECT_FALSE(page.browser()->select("filter", "Ha"));
}

// A reload after a commit that changed nothing the page shows (a rating, a
// site elsewhere) leaves the dossier and the rail as they are: nothing is
// built again on the window's thread.
TEST_F(EquipmentPageTest, AReloadThatChangesNothingShownRebuildsNothing)
{
    page.reload();
    settled();
    ASSERT_TRUE(page.browser()->select("instrument", "ZWO ASI2600MM"));
    settled();
    // QPointer turns null when the widget is destroyed, so it tells whether the dossier was built
    // again.
    const QPointer<QWidget> content = page.detail()->widget();
    ASSERT_TRUE(content);
    int loads = 0;
    QObject::connect(&page, &Page::loaded, [&] { ++loads; });
    db::session_scope([](db::Session& s) {
        s.exec("INSERT INTO observing_site (name, latitude, longitude, color) VALUES ('Elsewhere', 48.0, 11.0, "
               "'#336699')");
    });
    page.reload();
    settled();
    // Widgets given to deleteLater() go only when this event is delivered. Without it a replaced
    // dossier could still be alive, and the check on content would prove nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The page did read again; only the rebuilding was left out.
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(content);
    EXPECT_EQ(page.detail()->widget(), content.data());

    // A change it shows is shown.
    db::session_scope([](db::Session& s) {
        // Moves the three QHY frames to the selected camera, which then has eight, so its dossier
        // has to change.
        s.execute("UPDATE frame SET instrument = 'ZWO ASI2600MM' WHERE instrument = 'QHY 268C'");
    });
    page.reload();
    settled();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(content);
    // The selection survives the rebuild because its key, the header string, still exists.
    EXPECT_EQ(page.browser()->current(), (EntryKey{"instrument", "ZWO ASI2600MM"}));
}
