/*
 * Checks the wording, rows and requests of a board that tells which of a project's computations
 * have their parameters. The free functions turn a parameter, key or source into text and are
 * tested first on plain tables. The board tests wrap computations in a record, hand it to
 * set_readiness and read the rows back through the object names of their child widgets. Clicking a
 * row's button emits parameter_requested, which a SignalRecord attached beforehand collects for
 * comparison. The last test gives one board two records in turn and compares it with a fresh board
 * given the second alone.
 */
#include "ui/kit/components.h"
#include "ui/projects/readiness_board.h"

#include "ui/projects/signal_record.h"
#include <QCoreApplication>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>

#include <gtest/gtest.h>

using namespace keldary;
using project_readiness::Computation;
using project_readiness::Parameter;
using project_readiness::ProjectReadiness;
using ui::ComputationReadinessBoard;

namespace {

// Leaves the list of places at its default; a test that needs places builds the Parameter itself.
project_readiness::ParameterRef param(const char* key, bool present, const char* detail = "", const char* source = "")
{
    return std::make_shared<const Parameter>(Parameter{key, present, detail, source});
}

ProjectReadiness record(std::vector<Computation> computations)
{
    ProjectReadiness r;
    r.project_id = 7;
    r.computations = std::move(computations);
    return r;
}

// A label that isn't there reads "<missing>", so the comparison fails with a readable text instead
// of dereferencing null.
QString row_text(QWidget* row, const char* name)
{
    auto* label = row->findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

}  // namespace

TEST(ReadinessBoard, ParameterPhrases)
{
    struct Case {
        const char* name;
        Parameter parameter;
        const char* phrase;
    };
    // A present parameter reads label, detail, then its source in brackets; a missing one puts the
    // detail in brackets instead. Blocks are summed over the places, and three places at most are
    // named: 4 + 3 + 2 + 1 + 1 gives 11 blocks, three positions and "2 more places". The sign of a
    // coordinate becomes its letter, so -33.5 reads 33.500° S.
    const Case cases[] = {
        {"bortle source", {"sky_brightness", true, "21.30", "bortle"}, "sky brightness 21.30 (from the Bortle class)"},
        {"site source", {"sky_brightness", true, "21.30", "site"}, "sky brightness 21.30 (measured)"},
        {"header gives no word", {"focal_length", true, "800 mm", "header"}, "focal length 800 mm"},
        {"present without detail", {"capture_goals", true, "", "project"}, "acquisition goals"},
        {"missing with detail", {"site", false, "Home · Farm", ""}, "observing site (Home · Farm)"},
        {"missing without detail", {"sky_brightness", false, "", ""}, "sky brightness"},
        {"blocks without a site beside a site found",
         {"site", false, "Garten", "", {{48.25, 11.65, 63}}},
         "63 capture blocks without an observing site, taken at 48.250° N, 11.650° E; the others are at Garten"},
        {"one block south and west, another without a position",
         {"site", false, "", "", {{-33.5, -70.25, 1}, {std::nullopt, std::nullopt, 1}}},
         "2 capture blocks without an observing site, taken at 33.500° S, 70.250° W · no position recorded"},
        {"more places than are named",
         {"site", false, "", "", {{1.0, 2.0, 4}, {3.0, 4.0, 3}, {5.0, 6.0, 2}, {7.0, 8.0, 1}, {9.0, 10.0, 1}}},
         "11 capture blocks without an observing site, taken at 1.000° N, 2.000° E · 3.000° N, 4.000° E · "
         "5.000° N, 6.000° E · 2 more places"},
        {"unknown key unchanged", {"mystery", true, "3", "frames"}, "mystery 3 (from the frames)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::parameter_summary(c.parameter), QString::fromUtf8(c.phrase));
    }
}

// Where blocks without a site were taken is written with the decimal sign of
// the user's language: "52.500° N" reads as fifty-two thousand in German.
TEST(ReadinessBoard, PlacesWithoutASiteAreWrittenInTheUsersNumbers)
{
    // A default-constructed QLocale copies the current default, so this has to be taken before the
    // loop changes it.
    const QLocale previous;
    struct Case {
        const char* name;
        QLocale locale;
        const char* phrase;
    };
    const Case cases[] = {
        {"English", QLocale(QLocale::English, QLocale::UnitedStates),
         "3 capture blocks without an observing site, taken at 52.500° N, 13.400° E"},
        {"German", QLocale(QLocale::German, QLocale::Germany),
         "3 capture blocks without an observing site, taken at 52,500° N, 13,400° E"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The default is process-wide and has to be set before the phrase is made.
        QLocale::setDefault(c.locale);
        // EXPECT lets the loop go on after a mismatch, so the restore below is still reached; an
        // ASSERT would return early and leave a case's locale to the tests that follow.
        EXPECT_EQ(ui::parameter_summary({"site", false, "", "", {{52.5, 13.4, 3}}}), QString::fromUtf8(c.phrase));
    }
    QLocale::setDefault(previous);
}

TEST(ReadinessBoard, LabelTables)
{
    EXPECT_EQ(ui::computation_label("planning"), "Planning the next night");
    // A key outside the table comes back unchanged.
    EXPECT_EQ(ui::computation_label("other"), "other");
    EXPECT_EQ(ui::parameter_label("sensor"), "sensor dimensions");
    EXPECT_EQ(ui::parameter_label("goal_filters"), "a filter per goal");
    EXPECT_EQ(ui::source_label("project"), "confirmed");
    // These sources give an empty label, which is why "focal length 800 mm" from a header carries
    // no brackets.
    for (const char* quiet : {"header", "manual", "setup", "none", ""}) EXPECT_EQ(ui::source_label(quiet), "");
    // Keys that are settled in the same place share a text, so the text alone doesn't tell which
    // parameter was asked for; the click tests compare the emitted key as well.
    const std::pair<const char*, const char*> actions[] = {
        {"capture_goals", "Set goals"},        {"site", "Open sites"},
        {"sky_brightness", "Open sites"},      {"filter_bands", "Describe filters"},
        {"goal_filters", "Describe filters"},  {"focal_length", "Open target and field"},
        {"position", "Open target and field"},
    };
    for (const auto& [key, text] : actions) {
        SCOPED_TRACE(key);
        EXPECT_EQ(ui::action_label(key), text);
    }
}

TEST(ReadinessBoard, RowsChipsAndTheFirstMissingAction)
{
    ComputationReadinessBoard board;
    test::SignalRecord requested(&board, &ComputationReadinessBoard::parameter_requested);
    // Only the assessment lacks anything, hence "3 of 4 ready". It lacks two parameters, so the
    // row has to choose which one its button asks for.
    board.set_readiness(record({
        {"assessment", {param("site", false, "Home · Farm"), param("filter_bands", false)}},
        {"planning", {param("site", true, "Home", "manual"), param("sky_brightness", true, "21.30", "bortle")}},
        {"calibration", {param("camera_settings", true)}},
        {"field", {param("focal_length", true, "800 mm", "header")}},
    }));
    EXPECT_FALSE(board.isHidden());
    EXPECT_EQ(board.summary()->text(), "3 of 4 ready");
    // Stops the test on a wrong count, since the rows are indexed up to 3 below.
    ASSERT_EQ(board.rows().size(), 4u);

    auto* first = board.rows()[0];
    EXPECT_EQ(row_text(first, "projectCaptureGoalName"), "Window assessment");
    EXPECT_EQ(row_text(first, "projectAnalysisFilterContext"),
              QString::fromUtf8("Missing: observing site (Home · Farm) · filter description"));
    auto* chip = first->findChild<ui::StatusChip*>();
    ASSERT_NE(chip, nullptr);
    EXPECT_EQ(chip->text(), "Incomplete");
    EXPECT_EQ(chip->tone(), "warning");
    const auto buttons = first->findChildren<QPushButton*>();
    // Two parameters are missing but there is one button, and it belongs to the first of them:
    // "Open sites", not "Describe filters".
    ASSERT_EQ(buttons.size(), 1);
    EXPECT_EQ(buttons[0]->text(), "Open sites");
    EXPECT_EQ(buttons[0]->property("component").toString(), "quiet-action");
    // click() emits synchronously, so the request can be read without running an event loop.
    buttons[0]->click();
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).toString(), "site");

    EXPECT_EQ(row_text(board.rows()[1], "projectAnalysisFilterContext"),
              QString::fromUtf8("observing site Home · sky brightness 21.30 (from the Bortle class)"));
    EXPECT_EQ(board.rows()[1]->findChild<ui::StatusChip*>()->text(), "Ready");
    EXPECT_EQ(board.rows()[1]->findChild<ui::StatusChip*>()->tone(), "good");
    EXPECT_TRUE(board.rows()[1]->findChildren<QPushButton*>().isEmpty());
    // The one parameter here is present without a detail, and the row shows a full sentence
    // instead of a bare label.
    EXPECT_EQ(row_text(board.rows()[2], "projectAnalysisFilterContext"), "Every parameter is entered.");
    EXPECT_EQ(row_text(board.rows()[3], "projectAnalysisFilterContext"), "focal length 800 mm");
}

// A goal without a described filter leads to that goal's filter: the button
// asks for the first goal the row names, not for filters in general.
TEST(ReadinessBoard, AGoalWithoutAFilterAsksForThatGoalsFilter)
{
    ComputationReadinessBoard board;
    test::SignalRecord requested(&board, &ComputationReadinessBoard::parameter_requested);
    // The detail separates its entries with " · ". The first one, "B", is appended to the key
    // after a slash, giving "goal_filters/B".
    board.set_readiness(record({{"planning", {param("goal_filters", false, "B · OIII")}}}));
    auto* action = board.rows()[0]->findChild<QPushButton*>();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Describe filters");
    action->click();
    ASSERT_EQ(requested.count(), 1);
    EXPECT_EQ(requested.at(0).at(0).toString(), "goal_filters/B");
}

// Blocks without a site lead to a new site where they were taken: the button
// names the first place listed that recorded a position.
TEST(ReadinessBoard, BlocksWithoutASiteLeadToANewSiteWhereTheyWereTaken)
{
    struct Case {
        const char* name;
        Parameter site;
        const char* asked;
    };
    // The request takes the first place with a position in list order: nine blocks without one are
    // passed over for a single block at 1.5, 2.0, written "1.5,2". Unlike the phrase with its
    // three decimals, the request keeps every digit, and its decimal sign is a point because the
    // comma separates the two numbers. Without any position the bare key is asked for.
    const Case cases[] = {
        {"the place holding most blocks",
         {"site", false, "Garten", "", {{48.25, 11.65, 63}, {47.5, 10.0, 2}}},
         "site/48.25,11.65"},
        {"south and west, every digit kept",
         {"site", false, "", "", {{-33.456789012, -70.123456789, 4}}},
         "site/-33.456789012,-70.123456789"},
        {"the first place recorded no position",
         {"site", false, "", "", {{std::nullopt, std::nullopt, 9}, {1.5, 2.0, 1}}},
         "site/1.5,2"},
        {"no place recorded a position", {"site", false, "", "", {{std::nullopt, std::nullopt, 3}}}, "site"},
        {"sites found elsewhere, no block without one", {"site", false, "Home \u00b7 Farm", ""}, "site"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComputationReadinessBoard board;
        test::SignalRecord requested(&board, &ComputationReadinessBoard::parameter_requested);
        // Built directly because param() can't pass places.
        board.set_readiness(record({{"assessment", {std::make_shared<const Parameter>(c.site)}}}));
        ASSERT_EQ(board.rows().size(), 1u);
        auto* action = board.rows()[0]->findChild<QPushButton*>();
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), "Open sites");
        action->click();
        ASSERT_EQ(requested.count(), 1);
        EXPECT_EQ(requested.at(0).at(0).toString(), QString::fromUtf8(c.asked));
    }
}

TEST(ReadinessBoard, FieldActionAndNoRecord)
{
    ComputationReadinessBoard board;
    test::SignalRecord requested(&board, &ComputationReadinessBoard::parameter_requested);
    board.set_readiness(record(
        {{"field",
          {param("centre", true, "10.000° / +41.000°"), param("focal_length", false), param("pixel_size", false)}}}));
    // The centre is present, but one missing parameter is enough to keep a computation from being
    // ready.
    EXPECT_EQ(board.summary()->text(), "0 of 1 ready");
    ASSERT_EQ(board.rows().size(), 1u);
    auto* action = board.rows()[0]->findChild<QPushButton*>();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text(), "Open target and field");
    action->click();
    // The present centre is skipped, and of the two missing parameters the earlier one is asked
    // for.
    EXPECT_EQ(requested.at(0).at(0).toString(), "focal_length");

    // Rebuilding from inside the click must not pull the button from under it.
    QObject::connect(&board, &ComputationReadinessBoard::parameter_requested, &board,
                     [&board] { board.set_readiness(std::nullopt); });
    // The handler empties the board while this click is still on the stack. The rows must be gone
    // from rows() as soon as the click returns, yet the button has to outlive its own signal.
    action->click();
    EXPECT_TRUE(board.isHidden());
    EXPECT_TRUE(board.summary()->text().isEmpty());
    EXPECT_TRUE(board.rows().empty());
    // No event loop runs here, so deferred deletions would stay pending; delivering them now makes
    // them happen while the board still exists.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

namespace {

// What a row shows: every label's text and every button's.
QStringList row_face(QWidget* row)
{
    QStringList out;
    // The object name goes in with the text, so two labels that swapped their texts would not
    // compare equal.
    for (auto* label : row->findChildren<QLabel*>()) out << label->objectName() + ": " + label->text();
    for (auto* button : row->findChildren<QPushButton*>()) out << "button: " + button->text();
    return out;
}

}  // namespace

// Another project's record: rows that read the same are kept, the others are
// replaced, and the board reads as a board given the record first would.
TEST(ReadinessBoard, ANewRecordKeepsTheRowsThatReadTheSame)
{
    const std::vector<Computation> first = {
        {"assessment", {param("site", false, "Home · Farm"), param("filter_bands", false)}},
        {"planning", {param("site", true, "Home", "manual")}},
        {"calibration", {param("camera_settings", true)}},
    };
    struct Case {
        const char* name;
        std::vector<Computation> next;
        std::vector<bool> kept;  // per row of the next record
    };
    // Rows are matched by position, not by content: in the last case both rows read like earlier
    // ones, but old rows 2 and 0 now stand at 0 and 1, so neither is kept.
    const Case cases[] = {
        {"the same record", first, {true, true, true}},
        {"one row reads otherwise",
         {first[0], {"planning", {param("site", true, "Farm", "manual")}}, first[2]},
         {true, false, true}},
        {"a row now ready", {{"assessment", {param("site", true, "Home")}}, first[1], first[2]}, {false, true, true}},
        {"fewer rows", {first[0]}, {true}},
        {"more rows",
         {first[0], first[1], first[2], {"field", {param("focal_length", false)}}},
         {true, true, true, false}},
        {"other rows in another order", {first[2], first[0]}, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ComputationReadinessBoard board;
        test::SignalRecord requested(&board, &ComputationReadinessBoard::parameter_requested);
        board.set_readiness(record(first));
        // A QPointer turns null when its widget is deleted. A plain pointer could equal a new row
        // allocated at the same address and pass for a kept one.
        std::vector<QPointer<QWidget>> before(board.rows().begin(), board.rows().end());
        board.set_readiness(record(c.next));
        // Replaced rows that wait for deferred deletion are destroyed here, before the layout and
        // the pointers are checked.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The reference: a board with no earlier rows, so anything left over from the first record
        // shows as a difference.
        ComputationReadinessBoard fresh;
        fresh.set_readiness(record(c.next));
        EXPECT_EQ(board.summary()->text(), fresh.summary()->text());
        ASSERT_EQ(board.rows().size(), c.next.size());
        // front() needs at least one row; every case has one, and the size check above stops the
        // test otherwise.
        auto* rows = board.rows().front()->parentWidget()->layout();
        ASSERT_EQ(rows->count(), int(c.next.size())) << "gone rows leave the layout";
        for (size_t i = 0; i < c.next.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(rows->itemAt(int(i))->widget(), board.rows()[i]);
            EXPECT_EQ(row_face(board.rows()[i]), row_face(fresh.rows()[i]));
            // The bounds check covers a longer record: its fourth row has no predecessor among
            // three and counts as not kept.
            EXPECT_EQ(i < before.size() && before[i] == board.rows()[i], c.kept[i]);
        }
        // A kept row's button asks for its own record's parameter.
        for (QWidget* row : board.rows())
            if (auto* button = row->findChild<QPushButton*>()) button->click();
        // Clicks ran in row order, so the requests should list the first missing key of each
        // incomplete computation. With "more rows" that is "site", then "focal_length"; the two
        // ready rows add nothing. Bare keys suffice because no parameter here has places or goals.
        QStringList asked, asked_fresh;
        for (int i = 0; i < requested.count(); ++i) asked << requested.at(i).at(0).toString();
        for (const auto& computation : c.next)
            if (!computation.missing().empty())
                asked_fresh << QString::fromStdString(computation.missing().front()->key);
        EXPECT_EQ(asked, asked_fresh);
    }
}
