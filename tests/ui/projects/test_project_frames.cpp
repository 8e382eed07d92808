/*
 * Checks the subframe panel of a project, from the pure text rules up to verdicts written to a
 * database. The first tests feed hand-made rows through set_records and set_nights and read the
 * result back from the table model, the context line and the caption. The FramesCatalogue tests
 * store real frames first, because reading headers and changing verdicts go through the database.
 * Both happen in the background, so those tests wait on reading_header() or writing() before they
 * look. The panel reports through signals, which listen() collects, and leaves it to its host to
 * choose another night.
 */
#include "base/paths.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/projects/projects.h"
#include "support/event_wait.h"
#include "support/kit_test_util.h"
#include "support/test_support.h"
#include "ui/figures/activity_heatmap.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_frames.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace keldary;
using projects::LightRow;
using ui::ProjectFramesPanel;

namespace {

// Builds a row without touching the database. The last digit of the id becomes the minute, so id 1
// is taken at 21:01:15 and id 2 at 21:02:15; ids that share a last digit share a time.
LightRow light(int64_t id, const std::string& filter, double exposure, const std::string& status,
               const std::string& source, const std::string& lines = {})
{
    LightRow r;
    r.frame_id = id;
    r.file_name = "light_" + std::to_string(id) + ".fits";
    r.night = "2024-03-09";
    r.captured_at = "2024-03-09T21:0" + std::to_string(id % 10) + ":15.250000+00:00";
    r.filter_name = filter;
    r.exposure_seconds = exposure;
    r.status = status;
    r.source = source;
    r.lines = lines;
    return r;
}

stats::SessionActivity night_record(const std::string& date, int64_t lights, double seconds)
{
    stats::SessionActivity a;
    a.date = date;
    a.session_ids = {1};
    a.sessions = 1;
    a.lights = lights;
    a.integration_seconds = seconds;
    return a;
}

// Walks the columns from left to right, so the result is ascending and can be compared with a
// literal list such as {2, 3, 5}.
std::vector<int> hidden_columns(const ProjectFramesPanel& p)
{
    std::vector<int> out;
    for (int c = 0; c < p.model()->columnCount(); ++c)
        if (p.table()->isColumnHidden(c)) out.push_back(c);
    return out;
}

// The row is the position in the model's present order, so after a sort the same number can mean
// another frame.
QString cell(const ProjectFramesPanel& p, int row, int column)
{
    return p.model()->data(p.model()->index(row, column)).toString();
}

// Replaces the selection. Choosing column 0 with the Rows flag takes in the whole row, and the
// current index stays where it was, since select() does not move it.
void select_rows(ProjectFramesPanel& p, const std::vector<int>& rows)
{
    auto* selection = p.table()->selectionModel();
    selection->clearSelection();
    for (int r : rows)
        selection->select(p.model()->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

// What the panel emitted.
struct Emitted {
    std::vector<QString> nights;
    // This signal carries no data, so counting it is enough; the other members keep the arguments
    // of each emission in order.
    int overruled = 0;
    std::vector<std::vector<int64_t>> reassess;
    std::vector<std::pair<QString, QString>> failed;
};

// Call this before the action under test, as earlier emissions are not recorded. The panel is also
// the context object, so the connections end with it.
void listen(ProjectFramesPanel& p, Emitted& e)
{
    QObject::connect(&p, &ProjectFramesPanel::night_requested, &p, [&e](const QString& n) { e.nights.push_back(n); });
    QObject::connect(&p, &ProjectFramesPanel::overruled, &p, [&e] { ++e.overruled; });
    QObject::connect(&p, &ProjectFramesPanel::reassessment_requested, &p,
                     [&e](const std::vector<int64_t>& ids) { e.reassess.push_back(ids); });
    QObject::connect(&p, &ProjectFramesPanel::write_failed, &p,
                     [&e](const QString& t, const QString& m) { e.failed.emplace_back(t, m); });
}

}  // namespace

// Numbers keep their stored spelling: 300.0 does not become 300, -10.50 keeps its last zero, and
// 18446744073709551615, too large for a signed 64-bit integer, loses no digit. Nested values come
// back as JSON text with the escaped ö decoded. Anything that is not a readable object gives an
// empty list instead of an error.
TEST(ProjectFramesHeader, ShowsEveryStoredShapeByItsRule)
{
    struct Case {
        const char* name;
        std::string stored;
        std::vector<ui::HeaderEntry> expected;
    };
    const std::vector<Case> cases{
        {"scalars in stored order",
         R"({"SIMPLE": true, "NAXIS": 2, "EXPTIME": 300.0, "CCD-TEMP": -10.50, "OBJECT": "M 42", "NOTE": null, "OFF": false})",
         {{"SIMPLE", "True"},
          {"NAXIS", "2"},
          {"EXPTIME", "300.0"},
          {"CCD-TEMP", "-10.50"},
          {"OBJECT", "M 42"},
          {"NOTE", "–"},
          {"OFF", "False"}}},
        {"nested values as JSON text, non-ASCII kept",
         R"({"HISTORY": ["a", "b"], "SITE": {"name": "K\u00f6nigstuhl", "alt": 570.0}})",
         {{"HISTORY", R"(["a", "b"])"}, {"SITE", R"({"name": "Königstuhl", "alt": 570.0})"}}},
        {"a header that is a list", R"([1, 2, 3])", {}},
        {"a bare text", R"("SIMPLE")", {}},
        {"broken text", R"({"SIMPLE": tru)", {}},
        {"an empty object", R"({})", {}},
        {"a repeated keyword keeps its place and the later value",
         R"({"A": 1, "B": 2, "A": 3})",
         {{"A", "3"}, {"B", "2"}}},
        {"big integers as written",
         R"({"BIG": 18446744073709551615, "NEG": -9223372036854775808, "E": 1e-05})",
         {{"BIG", "18446744073709551615"}, {"NEG", "-9223372036854775808"}, {"E", "1e-05"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ui::header_entries(c.stored), c.expected);
    }
}

// Names count down while values count up: the first entry is K999 with 0, the last K0 with 999. A
// container that sorts by key would put K0 first and fail here.
TEST(ProjectFramesHeader, AThousandKeywordsStayInOrder)
{
    std::string stored = "{";
    // The comma goes in front of each entry but the first, because a trailing comma would make the
    // text invalid JSON and header_entries would return nothing.
    for (int i = 0; i < 1000; ++i)
        stored += (i ? ", " : "") + ("\"K" + std::to_string(999 - i) + "\": " + std::to_string(i));
    stored += "}";
    const auto entries = ui::header_entries(stored);
    ASSERT_EQ(entries.size(), 1000u);
    EXPECT_EQ(entries.front().keyword, "K999");
    EXPECT_EQ(entries.back().keyword, "K0");
    EXPECT_EQ(entries.back().value, "999");
}

// One row with everything set, one with the optional fields cleared and one with an extreme
// exposure. Cells are read through the model, so no window has to be shown.
TEST(ProjectFramesPanel, ColumnsShowTheSpecifiedTexts)
{
    test::TempDataHome home;
    ProjectFramesPanel p;
    auto a = light(1, "Ha", 300.0, "included", "orbel_window", "Ha");
    // This row later loses its filter, night and time. A missing night or filter shows as a dash,
    // a missing time as an empty cell.
    auto b = light(2, "", 0.5, "excluded", "manual");
    b.filter_name.reset();
    b.night.reset();
    b.captured_at.reset();
    auto c = light(3, "OIII", 1234567.0, "pending", "auto");
    p.set_records({a, b, c});
    ASSERT_EQ(p.model()->rowCount(), 3);
    ASSERT_EQ(p.model()->columnCount(), 8);
    EXPECT_EQ(cell(p, 0, 0), "2024-03-09");
    EXPECT_EQ(cell(p, 0, 1), "21:01:15");
    EXPECT_EQ(cell(p, 0, ui::FRAMES_EXPOSURE_COLUMN), "300 s");
    EXPECT_EQ(cell(p, 0, ui::FRAMES_VERDICT_COLUMN), "kept");
    // The tone travels in a role of its own beside the text, so the colour of a verdict can be
    // checked without painting anything.
    EXPECT_EQ(p.model()->data(p.model()->index(0, ui::FRAMES_VERDICT_COLUMN), ui::TONE_ROLE).toString(), "good");
    EXPECT_EQ(cell(p, 0, ui::FRAMES_SOURCE_COLUMN), "night model");
    EXPECT_EQ(cell(p, 0, ui::FRAMES_LINES_COLUMN), "Ha");
    EXPECT_EQ(cell(p, 0, ui::FRAMES_FILE_COLUMN), "light_1.fits");

    EXPECT_EQ(cell(p, 1, 0), "-");
    EXPECT_EQ(cell(p, 1, 1), "");
    EXPECT_EQ(cell(p, 1, ui::FRAMES_FILTER_COLUMN), "-");
    EXPECT_EQ(cell(p, 1, ui::FRAMES_EXPOSURE_COLUMN), "0.5 s");
    EXPECT_EQ(cell(p, 1, ui::FRAMES_VERDICT_COLUMN), "excluded");
    EXPECT_EQ(p.model()->data(p.model()->index(1, ui::FRAMES_VERDICT_COLUMN), ui::TONE_ROLE).toString(), "danger");
    EXPECT_EQ(cell(p, 1, ui::FRAMES_SOURCE_COLUMN), "by hand");
    EXPECT_EQ(cell(p, 1, ui::FRAMES_LINES_COLUMN), "-");

    // Exposures are written with six significant digits and no padding: 0.5 stays 0.5, while
    // 1234567 turns into 1.23457e+06.
    EXPECT_EQ(cell(p, 2, ui::FRAMES_EXPOSURE_COLUMN), "1.23457e+06 s");
    EXPECT_EQ(cell(p, 2, ui::FRAMES_VERDICT_COLUMN), "pending");
    EXPECT_EQ(p.model()->data(p.model()->index(2, ui::FRAMES_VERDICT_COLUMN), ui::TONE_ROLE).toString(), "neutral");
    EXPECT_EQ(cell(p, 2, ui::FRAMES_SOURCE_COLUMN), "not assessed");
}

// The verdict text depends on status and source together. An included row whose source is auto has
// not been judged and must not read as kept; the same status set by hand does. In the test above,
// a pending row with source auto still reads as pending.
TEST(ProjectFramesPanel, ALightNobodyJudgedIsNotShownAsKept)
{
    test::TempDataHome home;
    ProjectFramesPanel p;
    p.set_records({light(1, "Ha", 300.0, "included", "auto"), light(2, "Ha", 300.0, "included", "manual")});
    EXPECT_EQ(cell(p, 0, ui::FRAMES_VERDICT_COLUMN), "not assessed");
    EXPECT_EQ(p.model()->data(p.model()->index(0, ui::FRAMES_VERDICT_COLUMN), ui::TONE_ROLE).toString(), "neutral");
    EXPECT_EQ(cell(p, 0, ui::FRAMES_SOURCE_COLUMN), "not assessed");
    // Kept by hand is a verdict.
    EXPECT_EQ(cell(p, 1, ui::FRAMES_VERDICT_COLUMN), "kept");
    EXPECT_EQ(cell(p, 1, ui::FRAMES_SOURCE_COLUMN), "by hand");
}

TEST(ProjectFramesPanel, TakenColumnSaysWhichClock)
{
    test::TempDataHome home;
    ProjectFramesPanel p;
    // Read afresh on each call, because set_records can change the heading.
    auto heading = [&] { return p.model()->headerData(ui::FRAMES_TAKEN_COLUMN, Qt::Horizontal).toString(); };
    auto utc = light(1, "Ha", 300.0, "included", "manual");  // 21:01:15 UTC
    auto zoned = light(2, "Ha", 300.0, "included", "manual");
    // Berlin is still on winter time on 9 March, so 21:02:15 UTC becomes 22:02:15.
    zoned.timezone = "Europe/Berlin";  // March: one hour ahead
    struct Case {
        const char* name;
        std::vector<LightRow> rows;
        QString heading;
        std::vector<QString> cells;
    };
    // A single row with a site zone is enough to turn the heading to local time. Rows without a
    // zone then have to carry their own UTC mark, or their time would be read on the wrong clock.
    const Case cases[] = {
        {"no site zone", {utc}, "Taken (UTC)", {"21:01:15"}},
        {"site zone", {zoned}, "Taken (local time)", {"22:02:15"}},
        {"mixed: the UTC time says so", {utc, zoned}, "Taken (local time)", {"21:01:15 UTC", "22:02:15"}},
        {"no rows", {}, "Taken (UTC)", {}},
    };
    // One panel runs through all the cases, so the last one also proves that the heading returns
    // to UTC once the zoned rows are gone.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        p.set_records(c.rows);
        EXPECT_EQ(heading(), c.heading);
        ASSERT_EQ(p.model()->rowCount(), int(c.cells.size()));
        for (size_t i = 0; i < c.cells.size(); ++i) EXPECT_EQ(cell(p, int(i), ui::FRAMES_TAKEN_COLUMN), c.cells[i]);
    }
}

// The columns are sized once, for the first project's rows; a project shown
// later whose heading names the local clock still has its heading whole.
TEST(ProjectFramesPanel, TakenHeadingStaysWholeWhenItsClockChanges)
{
    test::TempDataHome home;
    ProjectFramesPanel p;
    p.resize(1100, 700);
    p.show();
    auto utc = light(1, "Ha", 300.0, "included", "manual");
    auto zoned = light(2, "Ha", 300.0, "included", "manual");
    zoned.timezone = "Europe/Berlin";
    // The first rows give the short UTC heading and settle the widths; the events have to run
    // before the second set arrives, or the change of heading would not be put to the test.
    p.set_records({utc});
    QApplication::processEvents();
    p.set_records({zoned});
    QApplication::processEvents();
    QHeaderView* header = p.table()->horizontalHeader();
    const QString heading = p.model()->headerData(ui::FRAMES_TAKEN_COLUMN, Qt::Horizontal).toString();
    ASSERT_EQ(heading, "Taken (local time)");
    EXPECT_GE(header->sectionSize(ui::FRAMES_TAKEN_COLUMN), header->fontMetrics().horizontalAdvance(heading))
        << header->sectionSize(ui::FRAMES_TAKEN_COLUMN);
    // The size hint is the stricter measure, as it can include the header's margins and sort mark
    // besides the bare text.
    EXPECT_GE(header->sectionSize(ui::FRAMES_TAKEN_COLUMN), header->sectionSizeHint(ui::FRAMES_TAKEN_COLUMN));
}

// Sorted as text, "10 s" and "120 s" would come before "9 s"; the expected order shows that the
// stored number is compared.
TEST(ProjectFramesPanel, SortsNumbersByNumberAndNightsByDate)
{
    test::TempDataHome home;
    ProjectFramesPanel p;
    auto a = light(1, "Ha", 10.0, "included", "auto");
    auto b = light(2, "Ha", 9.0, "included", "auto");
    auto c = light(3, "Ha", 120.0, "included", "auto");
    a.night = "2024-03-09";
    b.night = "2023-12-31";
    c.night.reset();
    p.set_records({a, b, c});
    p.model()->sort(ui::FRAMES_EXPOSURE_COLUMN, Qt::AscendingOrder);
    EXPECT_EQ(cell(p, 0, ui::FRAMES_EXPOSURE_COLUMN), "9 s");
    EXPECT_EQ(cell(p, 1, ui::FRAMES_EXPOSURE_COLUMN), "10 s");
    EXPECT_EQ(cell(p, 2, ui::FRAMES_EXPOSURE_COLUMN), "120 s");
    p.model()->sort(0, Qt::AscendingOrder);
    EXPECT_EQ(cell(p, 0, 0), "2023-12-31");
    EXPECT_EQ(cell(p, 1, 0), "2024-03-09");
    EXPECT_EQ(cell(p, 2, 0), "-");  // no night last
    // Turning the order round moves the dated nights but not the missing one, so a descending sort
    // is not simply the ascending one reversed.
    p.model()->sort(0, Qt::DescendingOrder);
    EXPECT_EQ(cell(p, 0, 0), "2024-03-09");
    EXPECT_EQ(cell(p, 2, 0), "-");
}

// A column whose value is the same in all rows is hidden and named once in the context line. This
// needs at least two rows, and the night column stays although these rows share a night. The
// verdict column is never folded either; it goes when the assessment is switched off, together
// with columns 5 and 6, and then none of the three is named.
TEST(ProjectFramesPanel, FoldsRepeatedColumnsIntoTheContextLine)
{
    test::TempDataHome home;
    struct Case {
        const char* name;
        bool orbel;
        std::vector<LightRow> rows;
        std::vector<int> hidden;
        QString context;
        bool context_visible;
    };
    // These two agree in filter, exposure and source but differ in verdict and lines, so folding
    // hides columns 2, 3 and 5 and leaves 4 and 6.
    const auto ha_kept = light(1, "Ha", 300, "included", "orbel_window", "Ha");
    const auto ha_out = light(2, "Ha", 300, "excluded", "orbel_window", "none of Ha");
    const std::vector<Case> cases{
        {"no rows", true, {}, {}, "0 subframes", false},
        {"one row folds nothing", true, {ha_kept}, {}, "1 subframe", true},
        {"same filter, exposure and source, different verdicts",
         true,
         {ha_kept, ha_out},
         {2, 3, 5},
         "2 subframes · Filter: Ha · Exposure: 300 s · Decided by: night model",
         true},
        {"placeholder lines never fold",
         true,
         {light(1, "Ha", 300, "included", "auto"), light(2, "OIII", 300, "excluded", "manual")},
         {3},
         "2 subframes · Exposure: 300 s",
         true},
        {"assessment off: verdict columns hidden, never named",
         false,
         {light(1, "Ha", 300, "included", "orbel_window", "Ha"), light(2, "Ha", 300, "included", "orbel_window", "Ha")},
         {2, 3, 4, 5, 6},
         "2 subframes · Filter: Ha · Exposure: 300 s",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProjectFramesPanel p;
        p.set_orbel_enabled(c.orbel);
        p.set_records(c.rows);
        EXPECT_EQ(hidden_columns(p), c.hidden);
        EXPECT_EQ(p.context_line()->text(), c.context);
        // The panel is never shown here, so isVisible() would be false in every case; isHidden()
        // tells whether the panel itself hid the line.
        EXPECT_EQ(!p.context_line()->isHidden(), c.context_visible);
    }
}

TEST(ProjectFramesPanel, FeatureSwitchHidesTheVerdictPartsAndRefolds)
{
    test::TempDataHome home;
    ProjectFramesPanel p;
    p.set_records({light(1, "Ha", 300, "included", "orbel_window", "Ha"),
                   light(2, "OIII", 60, "excluded", "orbel_window", "none of OIII")});
    // Both rows were decided by the night model, so column 5 is folded from the start. Filter and
    // exposure differ and stay.
    EXPECT_EQ(hidden_columns(p), (std::vector<int>{5}));
    EXPECT_FALSE(p.hint()->isHidden());
    p.set_orbel_enabled(false);
    EXPECT_EQ(hidden_columns(p), (std::vector<int>{4, 5, 6}));
    EXPECT_TRUE(p.hint()->isHidden());
    EXPECT_TRUE(p.keep_button()->isHidden());
    for (QAction* a : p.verdict_actions()) EXPECT_FALSE(a->isVisible());
    // Switching back must work out the folding again from the rows already held: 4 and 6 return,
    // while 5 stays hidden because its value still repeats.
    p.set_orbel_enabled(true);
    EXPECT_EQ(hidden_columns(p), (std::vector<int>{5}));
    EXPECT_FALSE(p.automatic_button()->isHidden());
    for (QAction* a : p.verdict_actions()) EXPECT_TRUE(a->isVisible());
    ASSERT_EQ(p.verdict_actions().size(), 3u);
    EXPECT_EQ(p.verdict_actions()[1]->text(), "Exclude by hand");
}

// Takes one panel from no nights, through all nights and one chosen night, to a choice that has
// disappeared. The button for all nights is enabled only while a single night is chosen.
TEST(ProjectFramesPanel, NightChoiceCaptionCalendarAndAllNights)
{
    test::TempDataHome home;
    ProjectFramesPanel p;
    Emitted e;
    listen(p, e);

    // Without nights there is nothing to pick from, so the calendar is hidden and the caption
    // explains why.
    p.set_nights({}, ui::ALL_NIGHTS);
    p.set_records({});
    EXPECT_TRUE(p.calendar()->isHidden());
    EXPECT_EQ(p.selection_caption()->text(), "This project has no observing nights yet.");
    EXPECT_FALSE(p.all_nights_button()->isEnabled());
    EXPECT_EQ(p.table()->empty_text(), "No subframes in this project.");

    const std::vector<stats::SessionActivity> nights{night_record("2024-01-05", 12, 3600),
                                                     night_record("2024-03-09", 42, 12600)};
    p.set_nights(nights, ui::ALL_NIGHTS);
    EXPECT_FALSE(p.calendar()->isHidden());
    EXPECT_FALSE(p.all_nights_button()->isEnabled());
    EXPECT_FALSE(p.calendar()->canvas()->selected_date());
    EXPECT_EQ(p.selection_caption()->text(), "Every night of this project, 2 in total.");

    p.set_nights(nights, "2024-03-09");
    EXPECT_TRUE(p.all_nights_button()->isEnabled());
    EXPECT_EQ(p.calendar()->canvas()->selected_date(), QDate(2024, 3, 9));
    // The date follows the default locale, so the expected text is built with it too. The duration
    // comes from 12600 s, which is 3 h 30 min.
    EXPECT_EQ(p.selection_caption()->text(),
              QLocale().toString(QDate(2024, 3, 9), QLocale::LongFormat) + " · 42 lights · 3 h 30 min");

    // A chosen night that the list lacks is kept as the choice and explained in the caption; the
    // panel does not fall back to all nights.
    p.set_nights(nights, "2023-11-30");
    EXPECT_EQ(p.selection_caption()->text(), "That night is no longer part of this project.");

    p.all_nights_button()->click();
    // Emitting the calendar's signal directly takes the place of a click on a day cell, whose
    // position would depend on the layout.
    emit p.calendar()->day_activated("2024-01-05", nights[0]);
    EXPECT_EQ(e.nights, (std::vector<QString>{ui::ALL_NIGHTS, "2024-01-05"}));
    EXPECT_EQ(p.selected_night(), "2023-11-30");  // only the host changes the choice
}

TEST(ProjectFramesPanel, NonIsoNightShowsAsStored)
{
    test::TempDataHome home;
    ProjectFramesPanel p;
    // The night's text cannot be parsed as a date, so the caption repeats it unchanged; 900 s
    // gives the 15 min.
    p.set_nights({night_record("night one", 3, 900)}, "night one");
    EXPECT_EQ(p.selection_caption()->text(), "night one · 3 lights · 15 min");
}

namespace {

// A small catalogue in a temporary data home: one project, two blocks and two lights in each.
// frames[0] and frames[1] belong to blocks[0], frames[2] and frames[3] to blocks[1], and the tests
// index by that order. The data home is a member, so it exists before SetUp opens the database.
class FramesCatalogue : public ::testing::Test {
protected:
    test::TempDataHome home;
    int64_t project = 0;
    std::vector<int64_t> blocks;
    std::vector<int64_t> frames;

    void SetUp() override
    {
        db::session_scope([&](db::Session& s) {
            db::StorageLocation loc;
            loc.label = "Archive";
            loc.volume_id = "vol-frames";
            // Parents are inserted before the rows that refer to them, because each insert
            // supplies the id that the next records need.
            db::insert(s, loc);
            db::Project p;
            p.name = "M 42";
            db::insert(s, p);
            project = p.id;
            for (const char* date : {"2024-03-02", "2024-03-09"}) {
                db::ObservingSession b;
                b.project_id = project;
                b.session_date = std::string(date);
                db::insert(s, b);
                blocks.push_back(b.id);
                for (int i = 0; i < 2; ++i) {
                    db::Frame f;
                    f.session_id = b.id;
                    f.project_id = project;
                    f.storage_location_id = loc.id;
                    f.relative_path = std::string(date) + "/l" + std::to_string(i) + ".fits";
                    f.file_name = "l" + std::to_string(i) + ".fits";
                    f.frame_type = "light";
                    f.filter = "Ha";
                    f.exposure_seconds = 300;
                    // The minute follows the counter, 22:10 and then 22:11, so the frames of a
                    // night have distinct times in insertion order.
                    f.captured_at = std::string(date) + "T22:1" + std::to_string(i) + ":00+00:00";
                    db::insert(s, f);
                    frames.push_back(f.id);
                }
            }
            // Only the first frame gets a header, which gives the tests a row with one and rows
            // without. The JSON goes in as finished text, so 300.0 can be checked later with its
            // decimal.
            db::put_frame_header(s, frames[0],
                                 json_preserialised(R"({"OBJECT": "M 42", "EXPTIME": 300.0, "FILTER": null})"));
        });
    }

    std::vector<LightRow> rows()
    {
        return db::session_scope([&](db::Session& s) { return projects::light_rows(s, project); });
    }

    // Reads the table directly instead of asking the panel, so the tests see what was really
    // stored. Ordering by id makes entry i belong to frames[i], and COALESCE turns a missing
    // reason into an empty text.
    std::vector<std::tuple<std::string, std::string, std::string>> verdicts()
    {
        return db::session_scope([&](db::Session& s) {
            std::vector<std::tuple<std::string, std::string, std::string>> out;
            auto& st = s.prepare("SELECT analysis_status, analysis_status_source, "
                                 "COALESCE(analysis_status_reason, '') FROM frame ORDER BY id");
            while (st.step()) out.emplace_back(st.get_text(0), st.get_text(1), st.get_text(2));
            // Resetting finishes the read before the session scope ends.
            st.reset();
            return out;
        });
    }
};

}  // namespace

TEST_F(FramesCatalogue, FirstRowBecomesCurrentAndItsHeaderIsRead)
{
    ProjectFramesPanel p;
    // The header is read off the window's thread; the table shows it once it arrives.
    auto read = [&p] { ASSERT_TRUE(test::wait_for([&] { return !p.reading_header(); })); };
    // Handing over the rows is enough to select the first one and start reading its header; no
    // click is needed.
    p.set_records(rows());
    ASSERT_EQ(p.model()->rowCount(), 4);
    EXPECT_EQ(p.table()->selectionModel()->currentIndex().row(), 0);
    EXPECT_TRUE(p.table()->selectionModel()->isRowSelected(0, {}));
    read();
    ASSERT_EQ(p.header_model()->rowCount(), 3);
    EXPECT_EQ(p.header_model()->data(p.header_model()->index(1, 1)).toString(), "300.0");
    // The stored null still counts as an entry and shows as a dash, so the header keeps three
    // rows.
    EXPECT_EQ(p.header_model()->data(p.header_model()->index(2, 1)).toString(), "–");

    // Another row without a stored header, then a frame that has gone.
    p.table()->selectionModel()->setCurrentIndex(p.model()->index(1, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The second frame has no stored header, so the list has to be emptied; leaving the first
    // frame's three entries there would credit them to the wrong file.
    read();
    EXPECT_EQ(p.header_model()->rowCount(), 0);
    p.table()->selectionModel()->setCurrentIndex(p.model()->index(0, 0),
                                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    read();
    EXPECT_EQ(p.header_model()->rowCount(), 3);
    // Rows passed over quickly: only the newest row's header is shown.
    for (int row : {1, 2, 3, 1, 0})
        p.table()->selectionModel()->setCurrentIndex(p.model()->index(row, 0),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The loop ran no events between the rows and ended on row 0. Rows 1 to 3 have no header, so a
    // late answer for one of them would replace the three entries with none.
    read();
    EXPECT_EQ(p.header_model()->rowCount(), 3);
    // The row of a frame that has gone since the rows were read.
    db::session_scope([&](db::Session& s) { s.execute("DELETE FROM frame WHERE id = ?", frames[0]); });
    // The row still carries the deleted frame's id, so the read finds nothing, and the panel shows
    // an empty header.
    p.set_records({light(frames[0], "Ha", 300, "included", "auto")});
    read();
    EXPECT_EQ(p.header_model()->rowCount(), 0);
}

TEST_F(FramesCatalogue, HandVerdictsWithAndWithoutANote)
{
    ProjectFramesPanel p;
    Emitted e;
    listen(p, e);
    // Collects the label of each prompt, so its size also tells how often the panel asked.
    std::vector<QString> labels;
    // No value means the prompt was cancelled; a text, even a blank one, means go ahead.
    std::optional<QString> answer;
    // Replacing the prompt keeps a modal dialog from opening, which would wait for input that
    // never comes.
    p.prompt_note = [&](QWidget*, const QString& title, const QString& label) {
        EXPECT_EQ(title, "Decide by hand");
        labels.push_back(label);
        return answer;
    };
    p.set_records(rows());

    // Nothing selected: no prompt, nothing written.
    p.table()->selectionModel()->clearSelection();
    p.exclude_button()->click();
    EXPECT_TRUE(labels.empty());

    // Cancelled: nothing written, nothing emitted.
    select_rows(p, {0, 1});
    answer.reset();
    // The label counts the selected rows, here 2. Leaving the prompt without a value has to stop
    // before the write, so the source stays auto.
    p.exclude_button()->click();
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0], "Why? (optional, kept with the verdict for 2 subframes)");
    EXPECT_EQ(e.overruled, 0);
    EXPECT_EQ(std::get<1>(verdicts()[0]), "auto");

    // A blank note stores no note.
    answer = QStringLiteral(" \u00a0 ");
    // The answer consists of two ordinary spaces around a no-break space. All three count as
    // blank, so the stored reason has no note part.
    p.exclude_button()->click();
    ASSERT_TRUE(test::wait_for([&] { return !p.writing(); }));
    EXPECT_EQ(e.overruled, 1);
    auto v = verdicts();
    EXPECT_EQ(
        v[0],
        std::make_tuple(std::string("excluded"), std::string("manual"), std::string("decided by hand: excluded")));
    EXPECT_EQ(std::get<0>(v[1]), "excluded");
    // The third frame was not selected and must keep its automatic state.
    EXPECT_EQ(std::get<1>(v[2]), "auto");

    // A trimmed note, replacing the earlier hand verdict, through the menu entry.
    select_rows(p, {0});
    answer = QStringLiteral("  clouds \t");
    // Entry 0 of the menu keeps the frame and takes the same route through the prompt as the
    // button.
    p.verdict_actions()[0]->trigger();
    ASSERT_TRUE(test::wait_for([&] { return !p.writing(); }));
    EXPECT_EQ(e.overruled, 2);
    // The reason is put together from the new verdict, the trimmed note and the reason it
    // replaces, parted by semicolons, so the earlier decision stays readable.
    EXPECT_EQ(verdicts()[0],
              std::make_tuple(std::string("included"), std::string("manual"),
                              std::string("decided by hand: included; clouds; replaced: decided by "
                                          "hand: excluded")));
    EXPECT_EQ(e.failed.size(), 0);
}

TEST_F(FramesCatalogue, AFailingWriteStoresNothingAndSaysSo)
{
    ProjectFramesPanel p;
    Emitted e;
    listen(p, e);
    // An empty text is an answer without a note, so the write goes ahead and reaches the trigger.
    p.prompt_note = [](QWidget*, const QString&, const QString&) { return std::optional<QString>(QString()); };
    p.set_records(rows());
    // The trigger refuses just the frame with the highest id, so the other three could be changed
    // on their own. The test thereby demands that a write is all or nothing.
    db::session_scope([](db::Session& s) {
        s.exec("CREATE TRIGGER refuse_verdicts BEFORE UPDATE OF analysis_status ON frame "
               "WHEN NEW.id = (SELECT MAX(id) FROM frame) BEGIN SELECT RAISE(ABORT, 'verdicts refused'); END");
    });
    select_rows(p, {0, 1, 2, 3});
    p.keep_button()->click();
    ASSERT_TRUE(test::wait_for([&] { return !p.writing(); }));
    ASSERT_EQ(e.failed.size(), 1);
    EXPECT_EQ(e.failed[0].first, "The verdicts were not changed");
    // The message has to carry the database's own text, so the user learns the cause and not
    // merely that something failed.
    EXPECT_TRUE(e.failed[0].second.contains("verdicts refused")) << e.failed[0].second.toStdString();
    EXPECT_EQ(e.overruled, 0);
    for (const auto& v : verdicts()) EXPECT_EQ(std::get<1>(v), "auto");
}

// Only blocks in which a hand verdict was really withdrawn are sent for reassessment. Frames 0 and
// 1 are selected too, but were never decided by hand, so blocks[0] is left out.
TEST_F(FramesCatalogue, BackToAutomaticAsksForTheChangedBlocksOnly)
{
    ProjectFramesPanel p;
    Emitted e;
    listen(p, e);
    // Stored before rows() is read, so the panel starts with a row that is already decided by
    // hand.
    db::session_scope([&](db::Session& s) { assessment::set_by_hand(s, {frames[3]}, "excluded"); });
    p.set_records(rows());

    // Three frames, one hand verdict among them (in the second block).
    select_rows(p, {0, 1, 3});
    // The selection above goes by row number; this makes sure that row 3 really is the frame with
    // the hand verdict.
    ASSERT_EQ(p.model()->row_as<LightRow>(3)->frame_id, frames[3]);
    p.automatic_button()->click();
    ASSERT_TRUE(test::wait_for([&] { return !p.writing(); }));
    ASSERT_EQ(e.reassess.size(), 1);
    EXPECT_EQ(e.reassess[0], (std::vector<int64_t>{blocks[1]}));
    // A withdrawal that leads to a reassessment is announced by that request alone, without the
    // overruled signal.
    EXPECT_EQ(e.overruled, 0);
    // Withdrawing resets status, source and reason together, so no trace of the hand verdict is
    // left behind.
    EXPECT_EQ(verdicts()[3], std::make_tuple(std::string("included"), std::string("auto"), std::string()));

    // Nothing left to withdraw: written nothing, still overruled.
    p.automatic_button()->click();
    ASSERT_TRUE(test::wait_for([&] { return !p.writing(); }));
    EXPECT_EQ(e.reassess.size(), 1);
    // With no block to reassess, the overruled signal is sent instead, so the host still hears
    // that the action has finished.
    EXPECT_EQ(e.overruled, 1);
}

TEST_F(FramesCatalogue, ABlockedPanelWritesNothing)
{
    ProjectFramesPanel p;
    bool asked = false;
    // Records whether the prompt came up at all; a blocked panel has to stop before asking.
    p.prompt_note = [&](QWidget*, const QString&, const QString&) {
        asked = true;
        return std::optional<QString>(QString());
    };
    p.set_records(rows());
    p.set_write_block("Wait until the assessment has finished.");
    EXPECT_FALSE(p.keep_button()->isEnabled());
    EXPECT_EQ(p.keep_button()->toolTip(), "Wait until the assessment has finished.");
    EXPECT_FALSE(p.verdict_actions()[2]->isEnabled());
    // A row is selected so that the missing prompt comes from the block and not from an empty
    // selection.
    select_rows(p, {0});
    p.verdict_actions()[0]->trigger();
    ASSERT_TRUE(test::wait_for([&] { return !p.writing(); }));
    EXPECT_FALSE(asked);
    // An empty text lifts the block and also clears the tooltip that gave the reason.
    p.set_write_block({});
    EXPECT_TRUE(p.keep_button()->isEnabled());
    EXPECT_TRUE(p.keep_button()->toolTip().isEmpty());
}

TEST_F(FramesCatalogue, SameRowsCostNoResetAndKeepTheUserSort)
{
    ProjectFramesPanel p;
    const auto all = rows();
    p.set_records(all);
    p.model()->sort(ui::FRAMES_FILE_COLUMN, Qt::DescendingOrder);
    int resets = 0;
    // Connected after the first set_records and the sort, so only a reset caused by handing over
    // the same rows again would be counted.
    QObject::connect(p.model(), &QAbstractItemModel::modelReset, &p, [&resets] { ++resets; });
    p.set_records(all);
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(p.table()->selectionModel()->currentIndex().row(), 0);
    // Descending by file name puts an l1.fits first. With the sort lost, the first row would be
    // l0.fits, taken at 22:10 on the earlier night.
    EXPECT_EQ(cell(p, 0, ui::FRAMES_FILE_COLUMN), "l1.fits");
}

TEST(ProjectFramesPanel, ColumnsAreSizedOnceAndThenKeepTheirWidths)
{
    test::TempDataHome home;
    ProjectFramesPanel p;
    p.resize(1600, 900);
    p.show();
    // Without the assessment the verdict columns are hidden when the columns
    // are sized.
    p.set_orbel_enabled(false);
    p.set_records(std::vector<LightRow>{light(1, "Ha", 300, "included", "orbel_window", "Ha"),
                                        light(2, "OIII", 300, "excluded", "orbel_window", "none of OIII")});
    ASSERT_TRUE(p.table()->isColumnHidden(ui::FRAMES_VERDICT_COLUMN));
    auto* header = p.table()->horizontalHeader();
    // Interactive lets the user drag the night column, while the file column takes whatever width
    // is left over.
    EXPECT_EQ(header->sectionResizeMode(ui::FRAMES_NIGHT_COLUMN), QHeaderView::Interactive);
    EXPECT_EQ(header->sectionResizeMode(ui::FRAMES_FILE_COLUMN), QHeaderView::Stretch);
    const int filter = header->sectionSize(ui::FRAMES_FILTER_COLUMN);
    // The user widens a column; later rows leave it, and every other width, alone.
    const int night = header->sectionSize(ui::FRAMES_NIGHT_COLUMN) + 40;
    // Set from code as a drag would leave it, 40 px wider than the panel chose, so a second
    // automatic sizing would be noticed.
    header->resizeSection(ui::FRAMES_NIGHT_COLUMN, night);
    // Long texts in night, filter, status and lines would widen those columns if the new rows
    // triggered another sizing.
    auto wide = light(3, "A filter with a very long name indeed", 0.5, "something stored", "manual", "Ha, OIII");
    wide.night = "a night with a long text";
    p.set_records(std::vector<LightRow>{light(1, "Ha", 300, "included", "orbel_window", "Ha"), wide});
    EXPECT_EQ(header->sectionSize(ui::FRAMES_NIGHT_COLUMN), night);
    EXPECT_EQ(header->sectionSize(ui::FRAMES_FILTER_COLUMN), filter);
    // The verdict column, shown for the first time, fits the rows it shows,
    // as it would have when sized with the others.
    p.set_orbel_enabled(true);
    ASSERT_FALSE(p.table()->isColumnHidden(ui::FRAMES_VERDICT_COLUMN));
    // A second panel of the same size gets the same rows with the assessment on from the start.
    // Its verdict column is the yardstick for the one that was sized late.
    ProjectFramesPanel sized_at_once;
    sized_at_once.resize(1600, 900);
    sized_at_once.show();
    sized_at_once.set_records(std::vector<LightRow>{light(1, "Ha", 300, "included", "orbel_window", "Ha"), wide});
    EXPECT_EQ(header->sectionSize(ui::FRAMES_VERDICT_COLUMN),
              sized_at_once.table()->horizontalHeader()->sectionSize(ui::FRAMES_VERDICT_COLUMN));
}

// KELDARY_SHOTS=<folder> saves the subframe table with local and UTC times in
// both designs and both languages, for a look.
TEST(ProjectFramesPanel, TakenShotsInBothDesignsAndLanguages)
{
    const char* dir = std::getenv("KELDARY_SHOTS");
    // Without the variable the test is skipped, so a normal run neither loads the translation nor
    // writes pictures.
    if (!dir) GTEST_SKIP() << "KELDARY_SHOTS not set";
    test::TempDataHome home;
    QTranslator german;
    ASSERT_TRUE(
        german.load(QStringLiteral("keldary_de"), QString::fromStdString((share_dir() / "translations").string())));
    // One row without a site zone and one with it, so the pictures show the UTC mark beside a
    // local time.
    auto utc = light(1, "Ha", 300.0, "included", "orbel_window", "Ha");
    auto zoned = light(2, "OIII", 0.5, "excluded", "manual");
    zoned.timezone = "Europe/Berlin";
    // Keeps the default locale from before the loop, which is put back after each German round so
    // that the next design starts in English again.
    const QLocale before;
    for (const char* design : {"dark", "light"})
        for (bool de : {false, true}) {
            ui::theme::activate(design);
            if (de) {
                QCoreApplication::installTranslator(&german);
                QLocale::setDefault(QLocale(QLocale::German));
            }
            {
                // The panel lives in a block of its own. It is built after theme and language are
                // set and is gone before the translator is removed.
                ProjectFramesPanel p;
                p.resize(1100, 700);
                p.set_records({utc, zoned});
                p.show();
                QApplication::processEvents();
                // Passing the three values in one call fills the places in a single pass, so a
                // percent sign in the folder name is not taken for a placeholder.
                p.table()->grab().save(QString("%1/frames-taken-%2-%3.png").arg(dir, design, de ? "de" : "en"));
            }
            if (de) {
                QCoreApplication::removeTranslator(&german);
                QLocale::setDefault(before);
            }
        }
    // The design applies to the whole process, so the loop's last choice, light, must not carry
    // over into later tests.
    ui::theme::activate("dark");
}
