/*
 * Drives a ProjectBrowser through its public calls and reads the result back from its tree, its
 * model and its signals. Lists are mostly handed straight to show_list; a few tests go through
 * reload and turn the event loop until the loaded signal arrives. Tree items carry the project id
 * under Qt::UserRole + 1 and may carry the name under Qt::UserRole + 2, so order and selection can
 * be checked before any row widget exists. Row widgets are made partly later, so a test that reads
 * labels calls finish_rows or waits for rows_pending to end first. The signal recorder is attached
 * after those setup steps whose signals must not count.
 */
#include "support/event_wait.h"
#include "support/kit_test_util.h"
#include "support/projects_fixture.h"
#include "support/test_support.h"
#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_browser.h"
#include "ui/projects/project_controls.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

using namespace keldary;
using stats::ProjectSummary;
using ui::ProjectBrowser;
using ui::ProjectSummaries;

namespace {

// Builds a summary with one night, status "active", and no rating, setup or techniques. Without a
// night the project falls under "No date"; with a mosaic id it becomes a panel of that project,
// provided the mosaic is in the same list. The seconds decide the order of panels within a mosaic.
ProjectSummary P(int64_t id, std::string name, std::optional<std::string> night = std::nullopt,
                 std::optional<int64_t> mosaic = std::nullopt, double seconds = 3600.0)
{
    return ProjectSummary{.project_id = id,
                          .name = std::move(name),
                          .last_night = std::move(night),
                          .nights = 1,
                          .integration_seconds = seconds,
                          .status = "active",
                          .mosaic_id = mosaic};
}

// Prefers the name stored on the item and falls back to the item's own text, so the outline can be
// read while the row's widget is still to be made.
QString row_name(QTreeWidget*, QTreeWidgetItem* item)
{
    const QVariant name = item->data(0, Qt::UserRole + 2);
    return name.isValid() ? name.toString() : item->text(0);
}

// The tree as indented lines: year headings, entries two blanks in, panels four.
QStringList outline(QTreeWidget* tree)
{
    // Goes exactly three levels deep, and goes through the children whether or not their parent is
    // expanded, so a folded mosaic still lists its panels.
    QStringList lines;
    for (int i = 0; i < tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem* head = tree->topLevelItem(i);
        lines << head->text(0);
        for (int j = 0; j < head->childCount(); ++j) {
            lines << QStringLiteral("  ") + row_name(tree, head->child(j));
            for (int k = 0; k < head->child(j)->childCount(); ++k)
                lines << QStringLiteral("    ") + row_name(tree, head->child(j)->child(k));
        }
    }
    return lines;
}

// Counts what the rail announces from the moment of construction on, so where a test creates it
// decides which signals are seen. The lambdas hold this object's address and are bound to its
// context member: when the recorder goes, the connections go with it. It is declared after the
// rail and so destroyed before it.
struct Activations {
    explicit Activations(ProjectBrowser& rail)
    {
        QObject::connect(&rail, &ProjectBrowser::project_activated, &context, [this](qint64 id) { ids.push_back(id); });
        QObject::connect(&rail, &ProjectBrowser::loaded, &context, [this] { ++loaded; });
        QObject::connect(&rail, &ProjectBrowser::load_failed, &context,
                         [this](const QString& message) { failures << message; });
    }
    QObject context;
    std::vector<qint64> ids;
    int loaded = 0;
    QStringList failures;
};

// Gives nullopt both when nothing is current and when the current item has no project id, as with
// a year heading.
std::optional<int64_t> current_id(QTreeWidget* tree)
{
    QTreeWidgetItem* item = tree->currentItem();
    if (!item || !item->data(0, Qt::UserRole + 1).isValid()) return std::nullopt;
    return item->data(0, Qt::UserRole + 1).toLongLong();
}

// One input list and the outline it must give, in the indented form that outline() writes.
struct OrderCase {
    const char* name;
    ProjectSummaries rows;
    QStringList expected;
};

class RailOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(RailOrder, ListsTheTreeAsExpected)
{
    ProjectBrowser rail;
    // The widgets need not be finished here, because the outline reads only item data.
    rail.show_list(GetParam().rows);
    EXPECT_EQ(outline(rail.tree()), GetParam().expected);
}

// In the mosaic case the panels' newest night, 2025-02-01, puts Veil Mosaic in 2025 and above
// Loose of 2025-01-01. The heading says 2, as the two panels are not counted, and Veil West with
// 3600 s comes before Veil East with 7200 s. A panel whose mosaic 99 is not listed stands as an
// entry under its own night. Headings take the first four characters and run downwards, so "night"
// gives "nigh", which sorts above "2025".
INSTANTIATE_TEST_SUITE_P(
    Cases, RailOrder,
    ::testing::Values(
        OrderCase{"years_newest_first_no_date_last",
                  {P(1, "Old", "2023-01-05"), P(2, "New", "2025-03-01"), P(3, "Undated"), P(4, "Mid", "2024-07-07")},
                  {"2025 (1)", "  New", "2024 (1)", "  Mid", "2023 (1)", "  Old", "No date (1)", "  Undated"}},
        OrderCase{"newer_night_first_within_a_year",
                  {P(1, "January", "2025-01-10"), P(2, "March", "2025-03-01")},
                  {"2025 (2)", "  March", "  January"}},
        OrderCase{"one_night_orders_z_to_a_case_folded",
                  {P(1, "alpha", "2025-01-01"), P(2, "ZETA", "2025-01-01"), P(3, "Beta", "2025-01-01")},
                  {"2025 (3)", "  ZETA", "  Beta", "  alpha"}},
        OrderCase{"no_date_orders_z_to_a_case_folded",
                  {P(1, "b"), P(2, "A"), P(3, "C")},
                  {"No date (3)", "  C", "  b", "  A"}},
        OrderCase{"mosaic_takes_its_newest_panel_night_and_counts_once",
                  {P(10, "Veil Mosaic"), P(11, "Veil East", "2025-02-01", 10, 7200.0),
                   P(12, "Veil West", "2024-01-01", 10, 3600.0), P(13, "Loose", "2025-01-01")},
                  {"2025 (2)", "  Veil Mosaic", "    Veil West", "    Veil East", "  Loose"}},
        OrderCase{"panels_thinnest_first_ties_by_folded_name",
                  {P(10, "M"), P(11, "b panel", "2025-01-01", 10), P(12, "A panel", "2025-01-01", 10),
                   P(13, "C panel", "2025-01-01", 10, 60.0)},
                  {"2025 (1)", "  M", "    C panel", "    A panel", "    b panel"}},
        OrderCase{"undated_mosaic_panels_sit_under_no_date",
                  {P(10, "M"), P(11, "Panel 1", std::nullopt, 10)},
                  {"No date (1)", "  M", "    Panel 1"}},
        OrderCase{"panel_without_its_mosaic_and_mosaic_without_panels_stay_loose",
                  {P(10, "Lonely mosaic"), P(11, "Orphan panel", "2025-01-01", 99)},
                  {"2025 (1)", "  Orphan panel", "No date (1)", "  Lonely mosaic"}},
        OrderCase{"a_night_that_is_no_date_groups_by_its_first_characters",
                  {P(1, "Dated", "2025-01-01"), P(2, "Odd", "night")},
                  {"nigh (1)", "  Odd", "2025 (1)", "  Dated"}},
        OrderCase{"empty_list", {}, {}}),
    [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

// The recorder is attached before the first list here, because the activation made by that very
// list is what is being checked.
TEST(ProjectBrowser, ARebuildMakesTheFirstRowCurrentAndCountsEntriesNotPanels)
{
    ProjectBrowser rail;
    Activations seen(rail);
    // The first entry is a mosaic: its first panel is the first row with a project.
    rail.show_list({P(10, "M"), P(11, "Panel b", "2025-01-01", 10, 7200.0), P(12, "Panel a", "2025-01-01", 10),
                    P(20, "Loose", "2024-01-01")});
    // Panel a has the default 3600 s against 7200 s for Panel b, so it is the thinner one and
    // comes first although it is later in the input.
    EXPECT_EQ(seen.ids, std::vector<qint64>{12});
    EXPECT_EQ(rail.remembered_project(), 12);
    // Making a panel current has to open its mosaic, otherwise the current row would be out of
    // sight.
    EXPECT_TRUE(rail.tree()->topLevelItem(0)->child(0)->isExpanded());
    // Two entries, the mosaic and Loose, while the model below holds all four projects, the mosaic
    // and its panels included.
    EXPECT_EQ(rail.summary_text(), QStringLiteral("Projects: 2 · grouped by observing year"));
    EXPECT_EQ(rail.model()->rowCount(), 4);
    EXPECT_EQ(seen.loaded, 1);
}

TEST(ProjectBrowser, AnEmptyListForgetsTheRememberedProject)
{
    ProjectBrowser rail;
    rail.show_list({P(1, "A", "2025-01-01")});
    // Attached only now, so the activation of project 1 by the first list is not counted and the
    // ids must stay empty.
    Activations seen(rail);
    rail.show_list({});
    EXPECT_TRUE(seen.ids.empty());
    EXPECT_EQ(rail.remembered_project(), std::nullopt);
    EXPECT_EQ(rail.tree()->topLevelItemCount(), 0);
    EXPECT_EQ(rail.summary_text(), QStringLiteral("Projects: 0 · grouped by observing year"));
    // An empty list is still a finished load and is announced as one.
    EXPECT_EQ(seen.loaded, 1);
}

TEST(ProjectBrowser, AnUnchangedListTouchesNothing)
{
    // A, of 2025-02-01, comes before the mosaic, whose panel has 2025-01-01. That is why the
    // mosaic is child 1 of the first heading below.
    const ProjectSummaries rows{P(10, "M"), P(11, "Panel", "2025-01-01", 10), P(20, "A", "2025-02-01"),
                                P(21, "B", "2024-01-01")};
    // The reader owns its copy of the rows, so it depends on nothing in the test body while a
    // reload runs.
    ProjectBrowser rail(nullptr, [rows] { return rows; });
    rail.show_list(rows);
    rail.tree()->topLevelItem(0)->child(1)->setExpanded(false);  // the user folds the mosaic
    // Selecting B moves the current row away from the first one. A rebuild that fell back to the
    // first row would then show up in the id read at the end.
    ASSERT_TRUE(rail.select_project(21));
    // The heading's address stands for the whole tree: if the tree were cleared and filled again,
    // the pointer comparison below would be expected to fail.
    QTreeWidgetItem* first_heading = rail.tree()->topLevelItem(0);
    Activations seen(rail);
    rail.reload();  // the summary line reads "Reading projects…" meanwhile
    rail.shutdown();
    // The same rows again must restore the summary line that the reload replaced, even though the
    // tree is left as it was. The single loaded signal expected below also means that the reload
    // did not deliver a second list.
    rail.show_list(rows);
    EXPECT_EQ(rail.tree()->topLevelItem(0), first_heading);
    EXPECT_FALSE(rail.tree()->topLevelItem(0)->child(1)->isExpanded());
    EXPECT_EQ(current_id(rail.tree()), 21);
    EXPECT_TRUE(seen.ids.empty());
    EXPECT_EQ(seen.loaded, 1);
    EXPECT_EQ(rail.summary_text(), QStringLiteral("Projects: 3 · grouped by observing year"));
}

// Each project row's widget by project id, watched so a deleted one reads null.
std::map<int64_t, QPointer<QWidget>> rail_row_widgets(QTreeWidget* tree)
{
    // A project whose widget has not been made yet still gets an entry, with a null pointer.
    // Callers therefore finish the rows first when null is to mean deleted.
    std::map<int64_t, QPointer<QWidget>> widgets;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        if (const QVariant id = (*it)->data(0, Qt::UserRole + 1); id.isValid())
            widgets[id.toLongLong()] = tree->itemWidget(*it, 0);
    return widgets;
}

// Keeps two failures apart: a missing row reads "<no row>", a row without that label reads empty.
// Unrated rows may have no stars label at all, so empty is a normal answer.
QString rail_label_text(QWidget* row, const QString& object_name)
{
    if (!row) return QStringLiteral("<no row>");
    auto* label = row->findChild<QLabel*>(object_name);
    if (!label) return {};
    // An elided label's text() is what fits the width at the moment, so the full text is compared
    // and the rail's size has no influence.
    if (auto* elided = qobject_cast<ui::ElidedLabel*>(label)) return elided->full_text();
    return label->text();
}

// 2025: Beta and Alpha (one night, Z to A), the mosaic M with panels a and b;
// 2024: Gamma.
ProjectSummaries refresh_base()
{
    // Gamma is last on purpose of the "project_removed" case, which pops the last row. Panel a has
    // 3600 s and Panel b 7200 s, which leaves room to change the figures of a without changing the
    // order, up to 7200 s.
    return {P(10, "M"),
            P(11, "Panel a", "2025-01-01", 10, 3600.0),
            P(12, "Panel b", "2025-01-01", 10, 7200.0),
            P(20, "Alpha", "2025-03-01"),
            P(21, "Beta", "2025-03-01"),
            P(22, "Gamma", "2024-05-01")};
}

// The id must be in the list, since the search result is dereferenced directly. The reference is
// good only until rows are added to or removed from the vector.
ProjectSummary& row_of(ProjectSummaries& rows, int64_t id)
{
    return *std::find_if(rows.begin(), rows.end(), [id](const ProjectSummary& p) { return p.project_id == id; });
}

// A change applied to refresh_base() and how far the rail may go in answering it: either
// everything is built again, or only the named rows get a new widget.
struct RefreshCase {
    const char* name;
    std::function<void(ProjectSummaries&)> change;
    bool rebuilt;               // every row gets a new widget
    std::set<int64_t> renewed;  // else the rows that get one; all others keep theirs
    int64_t shown_id;           // a row to read afterwards,
    QString shown_label;        // one of its labels
    QString shown_text;         // and what that label reads
};

class RailRefresh : public ::testing::TestWithParam<RefreshCase> {};

// Takes the widgets' addresses before and after a second list and compares them project by
// project, then reads one label to see that the new figures really arrived.
TEST_P(RailRefresh, RenewsOnlyTheRowsThatChangedInPlace)
{
    const RefreshCase& c = GetParam();
    ProjectSummaries rows = refresh_base();
    ProjectBrowser rail;
    rail.show_list(rows);
    // Every row needs its widget before the first snapshot; a row still waiting would be null
    // there and look renewed afterwards.
    rail.finish_rows();
    // Beta is in every case's list, before and after the change, so it can be expected to stay
    // current even across a rebuild.
    ASSERT_TRUE(rail.select_project(21));
    QTreeWidgetItem* first_heading = rail.tree()->topLevelItem(0);
    const auto before = rail_row_widgets(rail.tree());
    Activations seen(rail);
    c.change(rows);
    rail.show_list(rows);
    rail.finish_rows();
    const auto after = rail_row_widgets(rail.tree());
    for (const auto& [id, widget] : after) {
        SCOPED_TRACE("project " + std::to_string(id));
        ASSERT_FALSE(widget.isNull());
        const auto old = before.find(id);
        const bool renewed = c.rebuilt || c.renewed.count(id) > 0;
        // A project that was just added has no old widget to compare with and is passed over. An
        // old widget waiting for its deferred deletion still occupies its address, so a new one
        // cannot be mistaken for it.
        if (old != before.end()) EXPECT_EQ(widget.data() != old->second.data(), renewed);
    }
    // A renewed row's old widget does not outlive the turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // After the deferred deletions have run, the watched pointers of replaced widgets must read
    // null. In "project_removed" this covers Gamma's widget too, which has no successor.
    for (const auto& [id, widget] : before)
        if (c.rebuilt || c.renewed.count(id)) EXPECT_TRUE(widget.isNull()) << "old widget of project " << id;
    QWidget* shown = after.count(c.shown_id) ? after.at(c.shown_id).data() : nullptr;
    EXPECT_EQ(rail_label_text(shown, c.shown_label), c.shown_text);
    EXPECT_EQ(current_id(rail.tree()), 21);
    // A rebuild may activate the kept project once more, so silence and the same heading are asked
    // only of changes made in place.
    if (!c.rebuilt) {
        EXPECT_EQ(rail.tree()->topLevelItem(0), first_heading);
        EXPECT_TRUE(seen.ids.empty());
    }
    EXPECT_EQ(seen.loaded, 1);
    EXPECT_EQ(rail.model()->rowCount(), int(rows.size()));
}

// Object names under which the labels of a row are found; the cases below name the label to read
// by them.
const QString RAIL_NAME = QStringLiteral("projectBrowserName");
const QString RAIL_STARS = QStringLiteral("projectBrowserRating");
const QString RAIL_STATUS = QStringLiteral("projectBrowserStatus");
const QString RAIL_META = QStringLiteral("projectBrowserMeta");

// Whether a change stays in place depends on the order. Alpha renamed Alpine still follows Beta,
// but Zeta moves above it, so the tree is rebuilt. Panel a at 5400 s stays thinner than b at 7200
// s, and the mosaic's line becomes 1 h 30 min; at 9000 s, or 2 h 30 min, it passes b and the
// panels swap.
INSTANTIATE_TEST_SUITE_P(
    Cases, RailRefresh,
    ::testing::Values(
        RefreshCase{"unchanged", [](ProjectSummaries&) {}, false, {}, 20, RAIL_NAME, "Alpha"},
        RefreshCase{"one_rating_changed",
                    [](ProjectSummaries& r) { row_of(r, 20).rating = 4; },
                    false,
                    {20},
                    20,
                    RAIL_STARS,
                    "\u2605\u2605\u2605\u2605"},
        RefreshCase{"one_status_changed",
                    [](ProjectSummaries& r) { row_of(r, 22).status = "completed"; },
                    false,
                    {22},
                    22,
                    RAIL_STATUS,
                    "\u2713"},
        RefreshCase{"name_changed_in_its_place",
                    [](ProjectSummaries& r) { row_of(r, 20).name = "Alpine"; },
                    false,
                    {20},
                    20,
                    RAIL_NAME,
                    "Alpine"},
        // The mosaic's row shows its panels' figures, so it is renewed with them.
        RefreshCase{"panel_figures_changed",
                    [](ProjectSummaries& r) { row_of(r, 11).integration_seconds = 5400.0; },
                    false,
                    {10, 11},
                    10,
                    RAIL_META,
                    "2 panels · 1 h 30 min"},
        RefreshCase{"name_changed_moves_the_row",
                    [](ProjectSummaries& r) { row_of(r, 20).name = "Zeta"; },
                    true,
                    {},
                    20,
                    RAIL_NAME,
                    "Zeta"},
        RefreshCase{"panels_swap_order",
                    [](ProjectSummaries& r) { row_of(r, 11).integration_seconds = 9000.0; },
                    true,
                    {},
                    11,
                    RAIL_META,
                    "No setup · 2 h 30 min"},
        RefreshCase{"project_added",
                    [](ProjectSummaries& r) { r.push_back(P(23, "Delta", "2023-01-01")); },
                    true,
                    {},
                    23,
                    RAIL_NAME,
                    "Delta"},
        RefreshCase{"project_removed", [](ProjectSummaries& r) { r.pop_back(); }, true, {}, 21, RAIL_NAME, "Beta"}),
    [](const ::testing::TestParamInfo<RefreshCase>& info) { return std::string(info.param.name); });

// A rating or status set in the dossier: the rail shows it on that row in
// place. No row is made again (a new row widget lays out the whole tree), the
// list is neither regrouped nor reset, and the rows keep their places.
struct PatchCase {
    const char* name;
    int64_t project;
    std::optional<int64_t> rating;
    std::string status;
    // The expected return value of patch_project. When it is false the test ends early, and label
    // and text are not read.
    bool listed;
    QString label;  // a label of the patched project's row
    QString text;   // and what it reads
};

class RailPatch : public ::testing::TestWithParam<PatchCase> {};

// Patches one project, checks that nothing was built again, and then holds the patched row against
// two references: the same figures arriving as a list, and a fresh rail made from that list.
TEST_P(RailPatch, RestatesThePatchedRowInPlaceAndRebuildsNone)
{
    const PatchCase& c = GetParam();
    ProjectBrowser rail;
    rail.show_list(refresh_base());
    rail.finish_rows();
    ASSERT_TRUE(rail.select_project(21));
    QTreeWidgetItem* first_heading = rail.tree()->topLevelItem(0);
    const auto before = rail_row_widgets(rail.tree());
    int resets = 0;
    // Row widgets alone would not show a model reset, so resets are counted separately.
    QObject::connect(rail.model(), &QAbstractItemModel::modelAboutToBeReset, [&resets] { ++resets; });
    Activations seen(rail);
    EXPECT_EQ(rail.patch_project(c.project, c.rating, c.status), c.listed);
    const auto after = rail_row_widgets(rail.tree());
    int rebuilt = 0;
    for (const auto& [id, widget] : after) {
        SCOPED_TRACE("project " + std::to_string(id));
        ASSERT_FALSE(widget.isNull());
        // A patch adds and removes no project, so each id is in the earlier snapshot and at() can
        // be used without a check.
        if (widget.data() != before.at(id).data()) ++rebuilt;
    }
    EXPECT_EQ(rebuilt, 0);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(rail.tree()->topLevelItem(0), first_heading);
    EXPECT_EQ(current_id(rail.tree()), 21);
    EXPECT_TRUE(seen.ids.empty());
    // A patch that found its row is announced like a load; one for an unlisted project says
    // nothing.
    EXPECT_EQ(seen.loaded, c.listed ? 1 : 0);
    // Leaving here also keeps id 99 away from row_of and at() below, which need a listed project.
    if (!c.listed) return;
    // The model's row of the project says it too.
    const ProjectSummary* listed = nullptr;
    // The model is flat and holds mosaics and panels as rows of their own, so one pass finds any
    // kind of project.
    for (int r = 0; r < rail.model()->rowCount(); ++r)
        if (const auto* p = rail.model()->row_as<ProjectSummary>(r); p && p->project_id == c.project) listed = p;
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->rating, c.rating);
    EXPECT_EQ(listed->status, c.status);
    EXPECT_EQ(rail_label_text(after.at(c.project).data(), c.label), c.text);
    // A later list with the same rows is the one already shown.
    ProjectSummaries now = refresh_base();
    // Both patched fields have to be set, or the list would differ from what the rail holds and a
    // row would rightly be renewed.
    row_of(now, c.project).rating = c.rating;
    row_of(now, c.project).status = c.status;
    const auto patched = rail_row_widgets(rail.tree());
    rail.show_list(now);
    // This fails if the patch changed only the labels and not the list the rail compares with: the
    // next list would then look like a change.
    for (const auto& [id, widget] : rail_row_widgets(rail.tree())) EXPECT_EQ(widget.data(), patched.at(id).data());
    // The row restated in place reads as one made from that list.
    ProjectBrowser fresh;
    // A second rail that never saw a patch shows how the row looks when it is made from the final
    // figures.
    fresh.show_list(now);
    fresh.finish_rows();
    QWidget* made = rail_row_widgets(fresh.tree()).at(c.project).data();
    QWidget* restated = patched.at(c.project).data();
    for (const QString& name : {RAIL_STARS, RAIL_STATUS, RAIL_NAME}) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(rail_label_text(restated, name), rail_label_text(made, name));
        auto* a = restated->findChild<QLabel*>(name);
        auto* b = made->findChild<QLabel*>(name);
        // Both rows must have the label or both must lack it. A mosaic's row has no status label,
        // so for "mosaic_rating" the status is absent on both sides and its tone is not compared.
        ASSERT_EQ(a == nullptr, b == nullptr);
        if (a) EXPECT_EQ(a->property("tone"), b->property("tone"));
    }
    EXPECT_EQ(restated->accessibleName(), made->accessibleName());
}

// The base rows carry no rating, so each rating case has to bring stars to a row that showed none.
// The three rating cases cover a loose project, a panel and a mosaic.
INSTANTIATE_TEST_SUITE_P(
    Cases, RailPatch,
    ::testing::Values(PatchCase{"loose_rating_first_stars", 20, 4, "active", true, RAIL_STARS,
                                "\u2605\u2605\u2605\u2605"},
                      PatchCase{"loose_status", 22, std::nullopt, "completed", true, RAIL_STATUS, "\u2713"},
                      PatchCase{"panel_rating", 11, 2, "active", true, RAIL_STARS, "\u2605\u2605"},
                      PatchCase{"mosaic_rating", 10, 3, "active", true, RAIL_STARS, "\u2605\u2605\u2605"},
                      PatchCase{"unlisted", 99, 5, "active", false, RAIL_NAME, ""}),
    [](const ::testing::TestParamInfo<PatchCase>& info) { return std::string(info.param.name); });

// Checks that a row made late takes its figures from the latest list and not from the one it was
// first listed with.
TEST(ProjectBrowser, ARowNotYetMadeIsMadeFromTheNewList)
{
    // A hidden rail makes one row widget per shape at once and the rest later:
    // a list arriving meanwhile must leave those rows pointing at its rows.
    ProjectSummaries rows;
    // All thirty are loose projects with the same night, so they share one row shape and most of
    // them are left waiting.
    for (int i = 0; i < 30; ++i) rows.push_back(P(100 + i, "Project " + std::to_string(i), "2025-01-01"));
    ProjectBrowser rail;
    rail.show_list(rows);
    ASSERT_TRUE(rail.rows_pending());
    QTreeWidgetItem* item = rail.tree()->topLevelItem(0)->child(29);
    ASSERT_EQ(rail.tree()->itemWidget(item, 0), nullptr);
    // The id is read from the item, so the test need not know which project the name order puts
    // last.
    const int64_t id = item->data(0, Qt::UserRole + 1).toLongLong();
    ProjectSummaries changed = rows;
    row_of(changed, id).rating = 2;
    row_of(changed, id).status = "inactive";
    // Rating and status play no part in the order, so this list is taken in place and the item
    // pointer stays valid for the lines below.
    rail.show_list(changed);
    rail.finish_rows();
    QWidget* row = rail.tree()->itemWidget(item, 0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(rail_label_text(row, RAIL_STARS), QStringLiteral("\u2605\u2605"));
    EXPECT_EQ(rail_label_text(row, RAIL_STATUS), QStringLiteral("\u25cb"));
}

// What is followed before a rebuild, and the current row, the activations and the fold state
// expected after it.
struct RememberCase {
    const char* name;
    std::optional<int64_t> followed;  // what the dossier shows when the list arrives; absent: nothing
    std::optional<int64_t> current;   // the row current afterwards
    std::vector<qint64> activated;
    bool mosaic_open;
};

class RailRemembers : public ::testing::TestWithParam<RememberCase> {};

// The first list makes project 1 current. follow_project then replaces what is remembered, and the
// second list must act on that instead of on the old current row.
TEST_P(RailRemembers, ARebuildKeepsTheDossiersProject)
{
    const RememberCase& c = GetParam();
    ProjectBrowser rail;
    rail.show_list({P(1, "First", "2025-05-01"), P(10, "M"), P(11, "Panel", "2024-01-01", 10),
                    P(12, "Other panel", "2024-01-01", 10, 7200.0)});
    rail.follow_project(c.followed);
    Activations seen(rail);
    // The next list differs (a project was added), so the tree is rebuilt.
    rail.show_list({P(1, "First", "2025-05-01"), P(10, "M"), P(11, "Panel", "2024-01-01", 10),
                    P(12, "Other panel", "2024-01-01", 10, 7200.0), P(30, "New", "2023-01-01")});
    EXPECT_EQ(current_id(rail.tree()), c.current);
    EXPECT_EQ(seen.ids, c.activated);
    // Project 30 is of 2023 and lands below the 2024 heading, so the mosaic is found at the same
    // place in the rebuilt tree.
    EXPECT_EQ(rail.tree()->topLevelItem(1)->child(0)->isExpanded(), c.mosaic_open);
}

// Project 30 is followed before it is listed and gets its row with the second list. For 99 there
// is no row even then, so nothing is current and the first row is not taken instead. Only an
// absent id leads to the first row. A mosaic that is itself current stays folded; one whose panel
// is current opens.
INSTANTIATE_TEST_SUITE_P(
    Cases, RailRemembers,
    ::testing::Values(RememberCase{"loose_project", 30, 30, {30}, false},
                      RememberCase{"panel_unfolds_its_mosaic", 12, 12, {12}, true},
                      RememberCase{"mosaic_row", 10, 10, {10}, false},
                      RememberCase{"shown_but_unlisted_activates_nothing", 99, std::nullopt, {}, false},
                      RememberCase{"dossier_shows_nothing_takes_the_first_row", std::nullopt, 1, {1}, false}),
    [](const ::testing::TestParamInfo<RememberCase>& info) { return std::string(info.param.name); });

// Following differs from selecting in being silent: the row is marked and its mosaic opened, but
// project_activated is not sent.
TEST(ProjectBrowser, FollowingTheDossierMarksTheRowWithoutAnnouncingIt)
{
    ProjectBrowser rail;
    rail.show_list({P(1, "First", "2025-05-01"), P(10, "M"), P(11, "Panel", "2024-01-01", 10)});
    Activations seen(rail);
    rail.follow_project(11);
    EXPECT_EQ(current_id(rail.tree()), 11);
    EXPECT_TRUE(rail.tree()->topLevelItem(1)->child(0)->isExpanded());
    rail.follow_project(99);
    EXPECT_EQ(current_id(rail.tree()), std::nullopt);
    // The id is kept although no row has it, and the current mark is cleared, so a later list that
    // has the project can find it.
    EXPECT_EQ(rail.remembered_project(), 99);
    EXPECT_TRUE(seen.ids.empty());
}

TEST(ProjectBrowser, SelectProjectUnfoldsAPanelAndRefusesAnUnlistedOne)
{
    ProjectBrowser rail;
    rail.show_list({P(1, "First", "2025-05-01"), P(10, "M"), P(11, "Panel", "2024-01-01", 10)});
    Activations seen(rail);
    QTreeWidgetItem* mosaic = rail.tree()->topLevelItem(1)->child(0);
    ASSERT_FALSE(mosaic->isExpanded());

    // A refusal leaves everything as it was: First, made current by the initial list, stays
    // current and no signal goes out.
    EXPECT_FALSE(rail.select_project(77));  // hidden, or not yet listed
    EXPECT_EQ(current_id(rail.tree()), 1);
    EXPECT_TRUE(seen.ids.empty());

    EXPECT_TRUE(rail.select_project(11));
    EXPECT_TRUE(mosaic->isExpanded());
    EXPECT_EQ(current_id(rail.tree()), 11);
    EXPECT_EQ(seen.ids, std::vector<qint64>{11});
    EXPECT_EQ(rail.remembered_project(), 11);

    // The row already current announces nothing again.
    EXPECT_TRUE(rail.select_project(11));
    EXPECT_EQ(seen.ids, std::vector<qint64>{11});

    // A year heading reached by keyboard is no choice.
    rail.tree()->setCurrentItem(rail.tree()->topLevelItem(0));
    EXPECT_EQ(seen.ids, std::vector<qint64>{11});
    EXPECT_EQ(rail.remembered_project(), 11);
}

// A failure replaces the summary line with a fixed sentence and passes the reader's own message on
// through load_failed only. The tree and model keep the last good list.
TEST(ProjectBrowser, AFailedReadKeepsTheRows)
{
    ProjectBrowser rail;
    rail.show_list({P(1, "A", "2025-01-01")});
    Activations seen(rail);
    rail.show_failure(QStringLiteral("database disk image is malformed"));
    EXPECT_EQ(rail.summary_text(), QStringLiteral("The project list could not be read."));
    EXPECT_EQ(seen.failures, QStringList{QStringLiteral("database disk image is malformed")});
    EXPECT_EQ(outline(rail.tree()), (QStringList{"2025 (1)", "  A"}));
    EXPECT_EQ(rail.model()->rowCount(), 1);
}

TEST(ProjectBrowser, ReloadReadsOffTheGuiThreadAndShowsTheList)
{
    // The reader returns its rows by value and captures nothing.
    ProjectBrowser rail(nullptr, [] { return ProjectSummaries{P(1, "A", "2025-01-01")}; });
    int started = 0;
    Activations seen(rail);
    // The connection hangs on the recorder's context. The counter is declared before the recorder
    // and so outlives that connection.
    QObject::connect(&rail, &ProjectBrowser::loading_started, &seen.context, [&] { ++started; });
    rail.reload();
    // The start is announced within the reload call itself, before the event loop has turned.
    EXPECT_EQ(started, 1);
    EXPECT_EQ(rail.summary_text(), QStringLiteral("Reading projects…"));
    // The list arrives through the event loop, so the loop has to be turned here. 500 rounds with
    // a 2 ms sleep each wait for at least one second before the test gives up; the loop ends as
    // soon as the list is in.
    for (int i = 0; i < 500 && seen.loaded == 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    EXPECT_EQ(seen.loaded, 1);
    EXPECT_EQ(seen.ids, std::vector<qint64>{1});
    rail.shutdown();
}

// A single project and everything its row displays: the status sign and its tone, the second line,
// the stars and the tooltip.
struct RowCase {
    const char* name;
    ProjectSummary row;
    QString status_glyph, status_tone, meta, stars, tooltip;
};

class RailRow : public ::testing::TestWithParam<RowCase> {};

TEST_P(RailRow, ShowsTheProjectsFigures)
{
    const RowCase& c = GetParam();
    ProjectBrowser rail;
    rail.show_list({c.row});
    rail.finish_rows();
    // The list has one project, and none of the cases gives a night, so the row is the first child
    // under "No date".
    QTreeWidgetItem* item = rail.tree()->topLevelItem(0)->child(0);
    QWidget* row = rail.tree()->itemWidget(item, 0);
    ASSERT_NE(row, nullptr);
    // The widget lies over the tree item, so mouse events must pass through it for the tree to
    // receive them.
    EXPECT_TRUE(row->testAttribute(Qt::WA_TransparentForMouseEvents));
    auto* status = row->findChild<QLabel*>(QStringLiteral("projectBrowserStatus"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), c.status_glyph);
    EXPECT_EQ(status->property("tone").toString(), c.status_tone);
    EXPECT_EQ(row->findChild<ui::ElidedLabel*>(QStringLiteral("projectBrowserMeta"))->full_text(), c.meta);
    auto* stars = row->findChild<QLabel*>(QStringLiteral("projectBrowserRating"));
    // An unrated project may have no stars label or an empty one; both read as empty here.
    EXPECT_EQ(stars ? stars->text() : QString(), c.stars);
    EXPECT_EQ(item->toolTip(0), c.tooltip);
    // With plain text a name such as "<b>A</b>", used in the last case, is shown as typed and not
    // taken as markup.
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("projectBrowserName"))->textFormat(), Qt::PlainText);
}

// 7500 s is 2 h and 300 s, written "2 h 05 min" with a padded minute, while 2700 s stays below an
// hour and is "45 min". The second line names the setup, else the camera, else "No setup". A
// rating of 9 is cut to five stars, and an unknown status gets a muted dot.
INSTANTIATE_TEST_SUITE_P(
    Cases, RailRow,
    ::testing::Values(
        RowCase{"active_with_setup",
                ProjectSummary{.project_id = 1,
                               .name = "A",
                               .instrument = "Cam",
                               .nights = 3,
                               .integration_seconds = 7500.0,
                               .rating = 3,
                               .status = "active",
                               .setup_name = "Main"},
                "\u25cf", "good", "Main · 2 h 05 min", "\u2605\u2605\u2605", "3 nights · 2 h 05 min"},
        RowCase{"one_night",
                ProjectSummary{.project_id = 1,
                               .name = "A",
                               .nights = 1,
                               .integration_seconds = 7500.0,
                               .status = "active",
                               .setup_name = "Main"},
                "\u25cf", "good", "Main · 2 h 05 min", "", "1 night · 2 h 05 min"},
        RowCase{
            "camera_when_no_setup",
            ProjectSummary{
                .project_id = 1, .name = "A", .instrument = "Cam", .integration_seconds = 2700.0, .status = "inactive"},
            "\u25cb", "muted", "Cam · 45 min", "", "0 nights · 45 min"},
        RowCase{"no_setup_no_camera", ProjectSummary{.project_id = 1, .name = "A", .status = "completed"}, "\u2713",
                "accent", "No setup · 0 min", "", "0 nights · 0 min"},
        RowCase{"unknown_status_and_rating_beyond_the_scale",
                ProjectSummary{.project_id = 1, .name = "<b>A</b>", .rating = 9, .status = "archived"}, "\u00b7",
                "muted", "No setup · 0 min", "\u2605\u2605\u2605\u2605\u2605", "0 nights · 0 min"}),
    [](const ::testing::TestParamInfo<RowCase>& info) { return std::string(info.param.name); });

// The second line carries the thinnest panel's 7200 s, or 2 h, since that panel holds the mosaic
// back. The tooltip adds the sum: 7200 + 18000 + 36000 = 61200 s, which is 17 h.
TEST(ProjectBrowser, AMosaicRowCarriesItsThinnestPanel)
{
    ProjectBrowser rail;
    rail.show_list({ProjectSummary{.project_id = 10, .name = "Cygnus Mosaic", .rating = 2, .status = "active"},
                    P(11, "Panel 1", "2025-01-01", 10, 7200.0), P(12, "Panel 2", "2025-01-02", 10, 18000.0),
                    P(13, "Panel 3", "2025-01-03", 10, 36000.0), P(20, "Newest", "2025-06-01")});
    rail.finish_rows();
    // The mosaic's newest panel night is 2025-01-03, older than Newest of 2025-06-01, so it is the
    // second entry.
    QTreeWidgetItem* item = rail.tree()->topLevelItem(0)->child(1);
    QWidget* row = rail.tree()->itemWidget(item, 0);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->objectName(), QStringLiteral("projectBrowserMosaicRow"));
    EXPECT_EQ(row->findChild<ui::ElidedLabel*>(QStringLiteral("projectBrowserMeta"))->full_text(),
              QStringLiteral("3 panels · 2 h 00 min"));
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("projectBrowserRating"))->text(), QStringLiteral("\u2605\u2605"));
    // The mosaic has the status "active", yet its row has no label for it, unlike the row of a
    // loose project.
    EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("projectBrowserStatus")), nullptr);
    EXPECT_EQ(item->toolTip(0), QStringLiteral("3 panels · thinnest 2 h 00 min · 17 h 00 min in total"));
    EXPECT_EQ(item->data(0, Qt::AccessibleTextRole).toString(), QStringLiteral("Cygnus Mosaic, mosaic of 3 panels"));
    // Newest is the first row and became current, so nothing had a reason to open the mosaic.
    EXPECT_FALSE(item->isExpanded());
    for (int k = 0; k < item->childCount(); ++k)
        EXPECT_TRUE(rail.tree()->itemWidget(item->child(k), 0)->property("panel").toBool());
}

// Runs one hold twice: once ended by the patch of a project, once by its own time. In both, row
// making must stop at once and be complete in the end.
TEST(ProjectBrowser, RowsWaitWhileARatingIsStoredAndGoOnOnceItsRowIsPatched)
{
    ProjectSummaries rows;
    // Names run from 1000 to 1299, all of the same length, so their order is that of the numbers.
    // With one night for all, Z to A puts id 300 at the top and id 1 at the bottom.
    for (int i = 0; i < 300; ++i) rows.push_back(P(i + 1, "Project " + std::to_string(1000 + i), "2025-01-01"));
    // Counts the items that have a widget by now; year headings are visited too.
    const auto made = [](ProjectBrowser& rail) {
        int n = 0;
        for (QTreeWidgetItemIterator it(rail.tree()); *it; ++it) n += rail.tree()->itemWidget(*it, 0) != nullptr;
        return n;
    };
    struct Case {
        const char* name;
        bool stored;  // the write ends with the row patched; else it fails and the hold runs out
        // A stored rating's hold outlasts any wait of the test: rows made again
        // can only be the patch's doing, however slow the machine. A failed
        // write's hold is short enough to run out, and still twenty times the
        // look at the held rows below.
        int hold_ms;
    };
    for (const Case c : {Case{"stored", true, 24 * 3600 * 1000}, Case{"failed", false, 2000}}) {
        SCOPED_TRACE(c.name);
        ProjectBrowser rail;
        // The rail needs a real size and has to be shown, so that there are rows in view and rows
        // that wait.
        rail.resize(288, 500);
        rail.show();
        QCoreApplication::processEvents();
        rail.show_list(rows);
        ASSERT_TRUE(rail.rows_pending());
        rail.hold_rows(c.hold_ms);
        EXPECT_TRUE(rail.rows_held());
        // Taken directly after the hold and before the event loop turns again, so any row made
        // from here on was made despite the hold.
        const int before = made(rail);
        QElapsedTimer clock;
        // A tenth of a second of turning events gives waiting rows every chance to be made. The
        // failed case holds for 2000 ms, so its hold is still running when the count is compared.
        clock.start();
        while (clock.elapsed() < 100) QCoreApplication::processEvents();
        EXPECT_EQ(made(rail), before) << "no row is made while the write is on its way";
        if (c.stored) {
            ASSERT_TRUE(rail.patch_project(2, 4, "active"));
            // The patch ends the hold, but one turn of the loop must still add no row.
            QCoreApplication::processEvents();
            EXPECT_EQ(made(rail), before) << "the patched row paints first";
        }
        EXPECT_TRUE(test::wait_for([&] { return !rail.rows_pending(); }))
            << "a patch or the hold's end lets the rows go on";
        EXPECT_FALSE(rail.rows_held());
        if (c.stored) {
            // Made later, the patched project's row shows the stored rating.
            const QWidget* row = rail.tree()->itemWidget(rail.tree()->topLevelItem(0)->child(298), 0);
            ASSERT_NE(row, nullptr);
            EXPECT_EQ(row->findChild<QLabel*>(QStringLiteral("projectBrowserRating"))->text(),
                      QStringLiteral("\u2605\u2605\u2605\u2605"));
        }
    }
}

// Three hundred rows do not fit into a rail 500 pixels high, so the first row must have its widget
// at once and the last one must not.
TEST(ProjectBrowser, RowsInViewGetTheirWidgetsFirstAndTheRestWhileIdle)
{
    ProjectSummaries rows;
    for (int i = 0; i < 300; ++i) rows.push_back(P(i + 1, "Project " + std::to_string(1000 + i), "2025-01-01"));
    ProjectBrowser rail;
    rail.resize(288, 500);
    rail.show();
    QCoreApplication::processEvents();
    rail.show_list(rows);
    QTreeWidgetItem* year = rail.tree()->topLevelItem(0);
    ASSERT_EQ(year->childCount(), 300);
    EXPECT_NE(rail.tree()->itemWidget(year->child(0), 0), nullptr);
    EXPECT_EQ(rail.tree()->itemWidget(year->child(299), 0), nullptr);
    EXPECT_TRUE(rail.rows_pending());
    // Taken while most rows are still waiting. If rows changed their size hint on getting a
    // widget, the tree would shift under the user as the rest came in.
    const QSize hint = year->child(0)->sizeHint(0);
    EXPECT_GT(hint.height(), 0);
    // The rest come in the loop's later turns, which wait between them.
    EXPECT_TRUE(test::wait_for([&] { return !rail.rows_pending(); }));
    for (int i = 0; i < year->childCount(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(rail.tree()->itemWidget(year->child(i), 0), nullptr);
        EXPECT_EQ(year->child(i)->sizeHint(0), hint);
    }
}

// The pills follow the order of the project's own technique list, and a key that is not known
// still gets a pill, with the key itself as its accessible name.
TEST(ProjectBrowser, AProjectRowShowsOnePillPerTechniqueInOrder)
{
    ProjectBrowser rail;
    rail.show_list({ProjectSummary{.project_id = 1,
                                   .name = "Pelican",
                                   .status = "active",
                                   .setup_name = "Main",
                                   .techniques = {"ha_o3", "rgb", "mystery"}}});
    rail.finish_rows();
    QTreeWidgetItem* item = rail.tree()->topLevelItem(0)->child(0);
    QWidget* row = rail.tree()->itemWidget(item, 0);
    ASSERT_NE(row, nullptr);
    QStringList pills;
    // findChildren is asked for the pill type only, so other labels of the row do not mix in.
    for (auto* pill : row->findChildren<ui::TechniquePill*>()) pills << pill->accessibleName();
    EXPECT_EQ(pills, (QStringList{ui::technique_label("ha_o3"), ui::technique_label("rgb"), "mystery"}));
    // A key outside the vocabulary has no label and adds nothing to the spoken text.
    const QString spoken = QStringLiteral("Pelican, ") + ui::technique_label("ha_o3") + QStringLiteral(", ") +
        ui::technique_label("rgb") + QStringLiteral(", Main");
    // The item and its widget must say the same: the item's text is there even before the widget
    // is made.
    EXPECT_EQ(item->data(0, Qt::AccessibleTextRole).toString(), spoken);
    EXPECT_EQ(row->accessibleName(), spoken);
}

// The button only sends close_requested; hiding the rail is left to whoever listens.
TEST(ProjectBrowser, TheHideButtonAsksToClose)
{
    ProjectBrowser rail;
    int closes = 0;
    QObject::connect(&rail, &ProjectBrowser::close_requested, [&] { ++closes; });
    auto* button = rail.findChild<QToolButton*>(QStringLiteral("projectBrowserClose"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->toolTip(), QStringLiteral("Hide project list"));
    button->click();
    EXPECT_EQ(closes, 1);
}

}  // namespace

namespace {

// The fixture catalogue the projects area is looked at with, read as the rail reads it.
TEST(ProjectBrowserFixture, ListsTheFixtureCatalogueByYear)
{
    // Created before the fixture is written and kept to the end of the test, so that writing and
    // reading happen while it exists.
    test::TempDataHome home;
    const test::ProjectsFixture fixture = test::write_projects_fixture(600, 30);
    ProjectBrowser rail(nullptr, ui::default_project_summary_read());
    Activations seen(rail);
    rail.reload();
    // 1000 rounds with a 2 ms sleep each allow at least two seconds for reading the catalogue.
    for (int i = 0; i < 1000 && seen.loaded == 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    rail.shutdown();
    // Stops the test if the list did not arrive, as everything below would only fail in its wake.
    ASSERT_EQ(seen.loaded, 1);
    // The undated entries show the case folding: "barnard" sorts between "M 45" and "Abell". By
    // plain character codes the small b would come before all the capitals in this downward order.
    EXPECT_EQ(outline(rail.tree()),
              (QStringList{"2025 (5)",
                           "  NGC 7635 Bubble Nebula",
                           "  IC 5070 Pelican Nebula",
                           "  M 101 Pinwheel Galaxy",
                           "  Sh2-155 Cave Nebula",
                           "  NGC 2244 Rosette Nebula",
                           "2024 (3)",
                           "  IC 1396 Elephant's Trunk",
                           "  Cygnus Wall Mosaic",
                           "    Cygnus Wall Panel 1",
                           "    Cygnus Wall Panel 2",
                           "    Cygnus Wall Panel 3",
                           "  NGC 7000 North America Nebula",
                           "2023 (2)",
                           "  M 31 Andromeda Galaxy",
                           "  M 42 Orion Nebula",
                           "No date (4)",
                           "  NGC 891 Outer Limits Galaxy",
                           "  M 45 Pleiades",
                           "  barnard 33 horsehead",
                           "  Abell 426 Perseus Cluster"}));
    // The headings count 5 + 3 + 2 + 4 = 14 entries, and the three panels make it 17.
    EXPECT_EQ(rail.model()->rowCount(), 17);  // the hidden project is not read
    EXPECT_FALSE(rail.select_project(fixture.hidden));
    QTreeWidgetItem* mosaic = rail.tree()->topLevelItem(1)->child(1);
    EXPECT_EQ(mosaic->toolTip(0), QStringLiteral("3 panels · thinnest 2 h 00 min · 17 h 00 min in total"));
    // One activation, from the load. The refused selection of the hidden project added none.
    EXPECT_EQ(seen.ids, std::vector<qint64>{fixture.large});
}

}  // namespace

// A long name with three pills and five stars in rails from the narrowest to
// the widest: the name keeps its first line (a dozen characters at least),
// the pills and stars stay whole inside the row, and the setup line gives way
// to them.
TEST(RailRowRoom, ALongNameKeepsItsLineBesideThePills)
{
    // A rail width in pixels, with a name for the failure trace.
    struct Case {
        const char* name;
        int width;
    };
    // The two ends come from the theme's limits, so the check follows them if they change.
    for (const Case c : {Case{"narrowest", ui::theme::BROWSER_RAIL_MIN}, Case{"usual", 288},
                         Case{"widest", ui::theme::BROWSER_RAIL_MAX}}) {
        SCOPED_TRACE(c.name);
        ProjectBrowser rail;
        rail.resize(c.width, 600);
        rail.show();
        // Every part competes for room here: the name has 29 characters, the setup line is long,
        // and there are three pills and the full five stars.
        rail.show_list({ProjectSummary{.project_id = 1,
                                       .name = "NGC 7000 North America Nebula",
                                       .last_night = "2025-01-01",
                                       .nights = 1,
                                       .integration_seconds = 360000.0,
                                       .rating = 5,
                                       .status = "active",
                                       .setup_name = "Refractor on the heavy mount in the garden",
                                       .techniques = {"ha", "o3", "s2"}}});
        rail.finish_rows();
        // The geometry read below is settled only after the posted layout requests have been
        // carried out, so they are sent before the remaining events are processed.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        QWidget* row = rail.tree()->itemWidget(rail.tree()->topLevelItem(0)->child(0), 0);
        ASSERT_NE(row, nullptr);
        auto* name = row->findChild<ui::ElidedLabel*>(QStringLiteral("projectBrowserName"));
        ASSERT_NE(name, nullptr);
        // text() is the shortened text on show, unlike full_text(), so this measures what can
        // really be read.
        EXPECT_GE(name->text().size(), 12) << name->text().toStdString();
        auto* meta = row->findChild<ui::ElidedLabel*>(QStringLiteral("projectBrowserMeta"));
        ASSERT_NE(meta, nullptr);
        const auto pills = row->findChildren<ui::TechniquePill*>();
        ASSERT_EQ(pills.size(), 3);
        for (const auto* pill : pills) {
            // A pill that is not shown takes no room, and its geometry says nothing about the
            // layout.
            if (pill->isHidden()) continue;
            EXPECT_TRUE(row->rect().contains(pill->geometry())) << pill->accessibleName().toStdString();
            // The second line must end before each visible pill begins, so the two never overlap.
            EXPECT_LE(meta->geometry().right(), pill->geometry().left());
        }
        // The setup name gives way, the integration after it never does.
        EXPECT_TRUE(meta->text().endsWith(QStringLiteral(" · 100 h 00 min"))) << meta->text().toStdString();
        // 360000 s is 100 h. Finding that ending in the text is not enough: the drawn width must
        // also fit the label, or the figure would be cut off at the edge.
        EXPECT_LE(meta->fontMetrics().horizontalAdvance(meta->text()), meta->contentsRect().width())
            << meta->text().toStdString();
        // The stars stay whole, on the first line or at the end of the second.
        auto* stars = row->findChild<QLabel*>(QStringLiteral("projectBrowserRating"));
        ASSERT_NE(stars, nullptr);
        EXPECT_TRUE(row->rect().contains(stars->geometry()));
        // Narrower than its size hint, the label would cut into the last star even while lying
        // inside the row.
        EXPECT_GE(stars->width(), stars->sizeHint().width());
        rail.shutdown();
    }
}
