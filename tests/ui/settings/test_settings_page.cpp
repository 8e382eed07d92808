// The settings page against a real catalogue: project flags and summary, the
// appearance choices, the ORBEL switch and its visibility rule, and the
// threshold form with its site preview.
#include "base/json.h"
#include "base/paths.h"
#include "db/change_notice.h"
#include "db/engine.h"
#include "db/features.h"
#include "db/models.h"
#include "db/sqlite.h"
#include "domain/night/assessment_settings.h"
#include "settings_wait.h"
#include "support/gui_statements.h"
#include "support/kit_test_util.h"
#include "support/test_support.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/settings/settings_page.h"
#include "ui/window/main_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTranslator>

using namespace keldary;
using keldary::ui::SettingsPage;

namespace {

// Fixture for the page on a data home of its own. Some helpers write to or read from the catalogue
// directly, others go through the project table's model as a user's click would, so a test can
// compare what is shown with what is stored.
class SettingsPageTest : public ::testing::Test {
protected:
    test::TempDataHome home;

    // ORBEL is left unset here, unlike in the profiles tests. A test that needs the thresholds or
    // the profiles calls set_orbel(true) before it builds the page.
    void SetUp() override { ui::theme::activate("dark"); }

    // The defaults describe an ordinary project: listed and counted. The id returned is the one
    // insert() filled in on the record.
    int64_t add_project(const std::string& name, bool hidden = false, bool counted = true)
    {
        return db::session_scope([&](db::Session& s) {
            db::Project p;
            p.name = name;
            p.hidden = hidden;
            p.in_statistics = counted;
            db::insert(s, p);
            return p.id;
        });
    }
    // Values left out are stored as NULL. Mind the order: the site's own broadband limit comes
    // before bortle in the parameters but after it in the statement.
    void add_site(const std::string& name, std::optional<double> sqm, std::optional<double> own_bb = std::nullopt,
                  std::optional<double> bortle = std::nullopt)
    {
        db::session_scope([&](db::Session& s) {
            s.execute("INSERT INTO observing_site (name, latitude, longitude, sqm, bortle, threshold_broadband, color)"
                      " VALUES (?, 50.0, 10.0, ?, ?, ?, '#4f8fda')",
                      name, sqm, bortle, own_bb);
        });
    }
    void set_orbel(bool on)
    {
        db::session_scope([&](db::Session& s) { features::save(s, features::Features{.orbel = on}); });
    }
    // The raw text of a setting, or nothing when the key has no row. Tests use the difference to
    // prove that showing a page stored nothing, and the exact text to notice a rewrite.
    std::optional<std::string> stored(const char* key)
    {
        return db::session_scope(
            [&](db::Session& s) { return s.scalar_text("SELECT value FROM app_setting WHERE key = ?", key); });
    }
    // Sets a check box through the model and returns once the page has finished writing, so
    // callers may look at the page and the catalogue straight away.
    static void toggle(SettingsPage& page, int column, int row, bool checked)
    {
        auto* model = page.project_model();
        model->setData(model->index(row, column), int(checked ? Qt::Checked : Qt::Unchecked), Qt::CheckStateRole);
        test::settled(page);  // the flag is stored off the window's thread
    }
    static bool check_state(SettingsPage& page, int column, int row)
    {
        auto* model = page.project_model();
        return model->data(model->index(row, column), Qt::CheckStateRole).toInt() == Qt::Checked;
    }
    // Tells whether the box can be clicked, which is apart from whether it is ticked: a listed
    // project is ticked as counted but locked.
    static bool enabled(SettingsPage& page, int column, int row)
    {
        auto* model = page.project_model();
        return model->flags(model->index(row, column)).testFlag(Qt::ItemIsEnabled);
    }
};

}  // namespace

TEST_F(SettingsPageTest, EmptyCatalogueShowsTheEmptyStateAndNoSummary)
{
    SettingsPage page;
    test::settled(page);
    // The stack holds its own empty page as a member, so the check does not depend on an index.
    EXPECT_EQ(page.project_stack()->currentWidget(), page.project_stack()->empty);
    EXPECT_TRUE(page.project_summary()->text().isEmpty());
    EXPECT_EQ(page.current_category(), "general");
}

// The switch and the stored thresholds are read off the window's thread with
// the page's first read: until they arrive neither can be changed or saved,
// then they show what is stored, and nothing was stored by showing them.
TEST_F(SettingsPageTest, SwitchAndThresholdsArriveOffTheWindowsThread)
{
    set_orbel(true);
    db::session_scope([](db::Session& s) {
        // Both values differ from what the form starts with, since relative limits are the
        // default. Seeing them later proves that they came from the catalogue.
        auto fields = settings::DEFAULTS.fields();
        fields.relative_thresholds = false;
        fields.threshold_broadband = 19.5;
        settings::save(s, settings::AssessmentSettings(fields));
    });
    const auto stored_before = stored("assessment");
    {
        // Has to exist before the page, so that statements run while the page is being built are
        // noted as well.
        test::GuiStatements gui;
        SettingsPage page;
        // Looked at before settled() runs the event loop, so the page still waits for its first
        // read. An enabled box here could store a value the user never saw.
        EXPECT_FALSE(page.orbel_box()->isEnabled());
        EXPECT_FALSE(page.save_thresholds_button()->isEnabled());
        EXPECT_FALSE(page.broadband_threshold()->isEnabled());
        test::settled(page);
        EXPECT_TRUE(page.orbel_box()->isEnabled());
        EXPECT_TRUE(page.orbel_box()->isChecked());
        EXPECT_FALSE(page.thresholds_block()->isHidden());
        EXPECT_TRUE(page.save_thresholds_button()->isEnabled());
        EXPECT_FALSE(page.relative_box()->isChecked());
        EXPECT_DOUBLE_EQ(page.broadband_threshold()->value(), 19.5);
        // The stored thresholds are absolute, so the absolute pair of fields is the one on show.
        EXPECT_FALSE(page.absolute_pair()->isHidden());
        EXPECT_TRUE(page.stored_features().orbel);
        // Only the catalogue's version is taken on the window's thread.
        const QStringList seen = QString::fromStdString(gui.statements()).split('\n', Qt::SkipEmptyParts);
        for (const QString& statement : seen)
            EXPECT_TRUE(statement == "BEGIN" || statement == "COMMIT" || statement == "PRAGMA data_version")
                << "read on the window's thread: " << statement.toStdString();
    }
    // Compared as raw text, so even storing the same values again in another spelling would be
    // noticed.
    EXPECT_EQ(stored("assessment"), stored_before);
}

// Follows one project through hide, leave out and show again. The counted flag can be changed only
// while the project is hidden, and showing it again turns counting back on.
TEST_F(SettingsPageTest, HidingAndCountingProjectsFollowsTheFlags)
{
    // The names are in alphabetical order, so row 0 stays Andromeda throughout.
    add_project("Andromeda");
    add_project("Bubble");
    add_project("Cocoon");
    SettingsPage page;
    test::settled(page);
    int changes = 0;
    QObject::connect(&page, &SettingsPage::changed, [&] { ++changes; });
    EXPECT_EQ(page.project_summary()->text(), "3 projects, all of them in the project list.");
    EXPECT_FALSE(enabled(page, SettingsPage::COUNTED_COLUMN, 0));
    EXPECT_TRUE(check_state(page, SettingsPage::COUNTED_COLUMN, 0));

    // Hiding unlocks the counted box but leaves it ticked: hiding alone does not take a project
    // out of the figures.
    toggle(page, SettingsPage::HIDDEN_COLUMN, 0, true);
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(check_state(page, SettingsPage::HIDDEN_COLUMN, 0));
    EXPECT_TRUE(enabled(page, SettingsPage::COUNTED_COLUMN, 0));
    EXPECT_TRUE(check_state(page, SettingsPage::COUNTED_COLUMN, 0));
    EXPECT_TRUE(page.project_model()->data(page.project_model()->index(0, 0), ui::MUTED_ROLE).toBool());

    toggle(page, SettingsPage::COUNTED_COLUMN, 0, false);
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(check_state(page, SettingsPage::COUNTED_COLUMN, 0));
    EXPECT_EQ(page.project_summary()->text(), "1 of 3 projects hidden, 1 of them left out of the capture figures.");

    // Andromeda was hidden and left out. Showing it ticks and locks the counted box again, without
    // a second click.
    toggle(page, SettingsPage::HIDDEN_COLUMN, 0, false);
    EXPECT_TRUE(check_state(page, SettingsPage::COUNTED_COLUMN, 0));
    EXPECT_FALSE(enabled(page, SettingsPage::COUNTED_COLUMN, 0));
    // Asks the catalogue itself: with all three shown and counted, the reset flag was stored and
    // not just displayed.
    const auto counted = db::session_scope([](db::Session& s) {
        return s.scalar_int("SELECT COUNT(*) FROM project WHERE hidden = 0 AND in_statistics = 1");
    });
    EXPECT_EQ(counted, 3);
}

// The summary under the project table counts its projects in the language's
// singular or plural, in English and German alike.
TEST_F(SettingsPageTest, ProjectSummaryTakesTheSingularAndThePlural)
{
    // Each pair is one project; the names are made up in the loop.
    struct Row {
        const char* name;
        std::vector<std::pair<bool, bool>> projects;  // hidden, counted
        bool german;
        const char* expected;
    };
    // The noun follows the total, not the number hidden, hence "1 of 1 project" but "1 of 2
    // projects". The last figure counts the hidden ones that are not counted: of (hidden, not
    // counted) and (hidden, counted) it is 1.
    const Row rows[] = {
        {"one project shown", {{false, true}}, false, "1 project, in the project list."},
        {"one project hidden and left out",
         {{true, false}},
         false,
         "1 of 1 project hidden, 1 of them left out of the capture figures."},
        {"two projects shown", {{false, true}, {false, true}}, false, "2 projects, all of them in the project list."},
        {"one of two hidden",
         {{true, true}, {false, true}},
         false,
         "1 of 2 projects hidden, 0 of them left out of the capture figures."},
        {"German: one project shown", {{false, true}}, true, "1 Projekt, in der Projektliste."},
        {"German: one project hidden",
         {{true, true}},
         true,
         "1 von 1 Projekt ausgeblendet, 0 davon nicht in den Aufnahmezahlen."},
        {"German: two projects shown", {{false, true}, {false, true}}, true, "2 Projekte, alle in der Projektliste."},
        {"German: two of two hidden",
         {{true, false}, {true, true}},
         true,
         "2 von 2 Projekten ausgeblendet, 1 davon nicht in den Aufnahmezahlen."},
    };
    QTranslator german;
    ASSERT_TRUE(
        german.load(QStringLiteral("keldary_de"), QString::fromStdString((share_dir() / "translations").string())));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The data home lasts for the whole test, so the projects of the round before have to go
        // first.
        db::session_scope([](db::Session& s) { s.execute("DELETE FROM project"); });
        int n = 0;
        for (const auto& [hidden, counted] : row.projects)
            add_project("Project " + std::to_string(++n), hidden, counted);
        // Installed before the page is built, because the summary is put together from translated
        // texts.
        if (row.german) QCoreApplication::installTranslator(&german);
        {
            // The block destroys the page before the translator is taken away again.
            SettingsPage page;
            test::settled(page);
            EXPECT_EQ(page.project_summary()->text().toStdString(), row.expected);
        }
        if (row.german) QCoreApplication::removeTranslator(&german);
    }
}

TEST_F(SettingsPageTest, WritesWaitForTheWriteLockOffTheWindowsThreadAndTellTheOtherPages)
{
    // Each write is asked for while another program holds the write lock (a
    // scan): the window's thread goes on and nothing lands; once the lock is
    // released the write lands and its commit's notice reaches the other pages.
    add_project("Andromeda");
    // Turned on so that the second case has a change to make when it switches it off.
    set_orbel(true);
    SettingsPage page;
    test::settled(page);
    // act() asks for the write on the page, landed() asks the catalogue in a session of its own,
    // and kind is the sort of notice the commit must send.
    struct Case {
        const char* name;
        std::function<void()> act;
        std::function<bool()> landed;
        db::ChangeKind kind;
    };
    // The cases run in order on one page and one catalogue. The thresholds are therefore saved
    // after the switch was turned off by the case before.
    const std::vector<Case> cases{
        {"hiding a project",
         [&] {
             auto* model = page.project_model();
             model->setData(model->index(0, SettingsPage::HIDDEN_COLUMN), int(Qt::Checked), Qt::CheckStateRole);
         },
         [] {
             return db::session_scope([](db::Session& s) {
                        return s.scalar_int("SELECT hidden FROM project WHERE name = 'Andromeda'");
                    }) == std::optional<int64_t>(1);
         },
         db::ChangeKind::Projects},
        {"the ORBEL switch", [&] { page.orbel_box()->setChecked(false); },
         [&] { return stored("features") == std::optional<std::string>(R"({"orbel": false})"); },
         db::ChangeKind::Settings},
        {"the thresholds",
         [&] {
             // Differs from the default of 1.8, so landed() stays false until the save is really
             // committed.
             page.narrowband_offset()->setValue(1.25);
             page.save_thresholds_button()->click();
         },
         [] {
             return db::session_scope([](db::Session& s) { return settings::load(s); }).relative_narrowband() == 1.25;
         },
         db::ChangeKind::Settings},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Atomic, because a write made off the window's thread may send its notice from there.
        std::atomic<int> notices{0};
        const auto listening = db::listen_for_changes([&](const db::ChangeNotice& notice) {
            if (notice.touches(c.kind)) ++notices;
        });
        auto engine = db::init();
        // A second connection to the same file plays the other program.
        db::Connection scan(engine->path().string());
        db::configure_connection(scan);
        // Takes SQLite's write lock at once, without writing anything. Reading is still possible,
        // which lets landed() look while the lock is held.
        scan.exec("BEGIN IMMEDIATE");
        c.act();
        // Up to 20 rounds of at most 10 ms. A write that ignored the lock would have time to land,
        // and coming through here shows that the window's thread is not stuck waiting.
        for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // loading() stays true for a waiting write too, which is why settled() can be used after
        // writes as well as reads.
        EXPECT_TRUE(page.loading());
        EXPECT_FALSE(c.landed());
        // Lets go of the lock and leaves the data as it was.
        scan.exec("ROLLBACK");
        test::settled(page);
        EXPECT_TRUE(c.landed());
        // At least one: the number of notices a commit sends is not part of the promise.
        EXPECT_GE(notices.load(), 1);
    }
}

// A reload reads the projects again only when something was committed since
// the rows shown were read: here, and from another connection of the file.
TEST_F(SettingsPageTest, ReloadReadsTheProjectsAgainOnlyAfterACommit)
{
    add_project("Andromeda");
    SettingsPage page;
    test::settled(page);
    EXPECT_EQ(page.project_model()->rowCount(), 1);
    // Nothing was committed since the first read, so the rows must simply stay as they are.
    page.reload();
    test::settled(page);
    EXPECT_EQ(page.project_model()->rowCount(), 1);
    // Committed by this process through the shared engine, the first of the two ways a change can
    // come about.
    add_project("Bubble");
    page.reload();
    test::settled(page);
    EXPECT_EQ(page.project_model()->rowCount(), 2);
    EXPECT_EQ(page.project_summary()->text(), "2 projects, all of them in the project list.");
    {
        // Unconfigured: its commit is not counted in this process.
        db::Connection other(db::current_engine()->path().string());
        // The page can learn of this commit only from the file. The project stays counted, so the
        // summary below says 1 hidden and 0 left out.
        other.exec("UPDATE project SET hidden = 1 WHERE name = 'Bubble'");
    }
    page.reload();
    test::settled(page);
    EXPECT_EQ(page.project_summary()->text(), "1 of 2 projects hidden, 0 of them left out of the capture figures.");
}

TEST_F(SettingsPageTest, ProjectCellsShowDashesAndSortByNumber)
{
    add_project("Empty");
    const int64_t mosaic = add_project("Veil");
    db::session_scope([&](db::Session& s) {
        // A panel is a project whose mosaic_id points at another project.
        db::Project panel;
        panel.name = "Veil East";
        panel.mosaic_id = mosaic;
        db::insert(s, panel);
    });
    SettingsPage page;
    test::settled(page);
    auto* model = page.project_model();
    ASSERT_EQ(model->rowCount(), 3);
    // A project without captures shows a dash in these columns, not a zero or an empty cell.
    EXPECT_EQ(model->data(model->index(0, 2)).toString(), "-");
    EXPECT_EQ(model->data(model->index(0, 3)).toString(), "-");
    // The panel sorts by its own name, after Veil, and its cell names the mosaic it belongs to.
    EXPECT_EQ(model->data(model->index(2, 0)).toString(), "Veil East  (panel of Veil)");
}

// Showing the current choice and making a choice are kept apart: set_appearance() must stay
// silent, or telling the page what is in use would come back as a request to change it.
TEST_F(SettingsPageTest, AppearanceIsShownWithoutBeingReportedAndClicksReport)
{
    SettingsPage page;
    test::settled(page);
    std::vector<bool> themes;
    QStringList languages;
    QObject::connect(&page, &SettingsPage::theme_selected, [&](bool light) { themes.push_back(light); });
    QObject::connect(&page, &SettingsPage::language_selected, [&](const QString& code) { languages << code; });
    // Neither value has a button. The theme falls back to dark and the language to the system's.
    page.set_appearance("sepia", "fr");
    EXPECT_TRUE(page.theme_button("dark")->isChecked());
    EXPECT_TRUE(page.language_button("system")->isChecked());
    page.set_appearance("light", "de");
    EXPECT_TRUE(page.theme_button("light")->isChecked());
    EXPECT_TRUE(page.language_button("de")->isChecked());
    EXPECT_TRUE(themes.empty());
    EXPECT_TRUE(languages.isEmpty());

    page.theme_button("dark")->click();
    page.theme_button("dark")->click();  // already checked: reported again
    page.language_button("en")->click();
    // The signal carries "light", so dark is false, and two clicks give two entries.
    EXPECT_EQ(themes, (std::vector<bool>{false, false}));
    EXPECT_EQ(languages, QStringList{"en"});

    // Even widths across both rows.
    const int width = page.theme_button("dark")->minimumWidth();
    // Without this, widths that were never set would all be 0 and pass the comparisons below.
    EXPECT_GT(width, 0);
    for (const char* kind : {"light"}) EXPECT_EQ(page.theme_button(kind)->minimumWidth(), width);
    for (const char* code : {"system", "de", "en"}) EXPECT_EQ(page.language_button(code)->minimumWidth(), width);
}

TEST_F(SettingsPageTest, OrbelSwitchStoresTheFlagAndHidesTheAssessmentConfiguration)
{
    SettingsPage page;
    test::settled(page);
    // No row at all, which is different from a stored false.
    EXPECT_FALSE(stored("features"));  // building stores nothing
    // Row 3 of the rail is the profiles category, which is of use only with ORBEL on.
    EXPECT_TRUE(page.rail()->item(3)->isHidden());
    // Asking for a category whose row is hidden leaves the current one, as does a key that does
    // not exist.
    page.show_category("profiles");
    EXPECT_EQ(page.current_category(), "general");
    page.show_category("nonsense");
    EXPECT_EQ(page.current_category(), "general");

    std::vector<bool> reported;
    // Connected after the first read, so showing the stored value is not among the reports.
    QObject::connect(&page, &SettingsPage::orbel_changed, [&](bool on) { reported.push_back(on); });
    page.show_category("orbel");
    EXPECT_EQ(page.stack()->currentIndex(), 2);
    page.orbel_box()->setChecked(true);
    test::settled(page);
    // The full text is compared, spacing included, since that is how the program writes the flag.
    EXPECT_EQ(stored("features"), R"({"orbel": true})");
    EXPECT_FALSE(page.rail()->item(3)->isHidden());
    EXPECT_FALSE(page.thresholds_block()->isHidden());
    // Turning the switch on reveals the profiles row but does not move the user there.
    EXPECT_EQ(page.current_category(), "orbel");
    page.show_category("profiles");
    EXPECT_EQ(page.current_category(), "profiles");

    // The page stands on profiles at this point, the very row that this change hides.
    page.orbel_box()->setChecked(false);
    test::settled(page);
    EXPECT_EQ(stored("features"), R"({"orbel": false})");
    EXPECT_TRUE(page.rail()->item(3)->isHidden());
    EXPECT_TRUE(page.thresholds_block()->isHidden());
    EXPECT_TRUE(page.thresholds_header()->isHidden());
    EXPECT_EQ(page.current_category(), "orbel");  // the row above the hidden one
    EXPECT_EQ(reported, (std::vector<bool>{true, false}));
}

TEST_F(SettingsPageTest, StoredSwitchIsShownWithoutStoringAgain)
{
    set_orbel(true);
    // The same value without the space the program writes after the colon. If the page stored the
    // flag again on showing it, the text would change to the spaced form and the last check would
    // fail.
    db::session_scope(
        [](db::Session& s) { s.exec("UPDATE app_setting SET value = '{\"orbel\":true}' WHERE key = 'features'"); });
    SettingsPage page;
    test::settled(page);
    EXPECT_TRUE(page.orbel_box()->isChecked());
    EXPECT_FALSE(page.rail()->item(3)->isHidden());
    EXPECT_EQ(stored("features"), R"({"orbel":true})");
}

// The preview is worked out from the form as it stands, first with relative and then with absolute
// limits, while nothing is stored.
TEST_F(SettingsPageTest, PreviewFollowsTheFormBeforeAnythingIsSaved)
{
    set_orbel(true);
    // The name holds characters with a meaning in HTML and has to come out escaped in the
    // preview's table.
    add_site("Dark & <Deep>", 20.0);
    add_site("Home", 21.3);
    // Has a broadband limit of its own, which takes the place of the computed one; its narrowband
    // limit is still computed.
    add_site("Own", 20.0, 19.5);
    add_site("Unknown", std::nullopt);
    SettingsPage page;
    test::settled(page);
    EXPECT_TRUE(page.relative_box()->isChecked());
    // The relative limits are offsets on the site's SQM. At 20.00 they give 20.00 - 0.7 = 19.30
    // and 20.00 + 1.8 = 21.80, at 21.30 they give 20.60 and 23.10.
    EXPECT_DOUBLE_EQ(page.broadband_offset()->value(), -0.7);
    EXPECT_DOUBLE_EQ(page.narrowband_offset()->value(), 1.8);
    EXPECT_TRUE(page.threshold_note()->text().contains("At SQM 21.30,"));
    const QString relative = page.site_preview()->text();
    EXPECT_TRUE(
        relative.contains("<tr><td>Dark &amp; &lt;Deep&gt;</td><td>20.00</td><td>19.30</td><td>21.80</td></tr>"))
        << relative.toStdString();
    EXPECT_TRUE(relative.contains("<tr><td>Home</td><td>21.30</td><td>20.60</td><td>23.10</td></tr>"));
    EXPECT_TRUE(relative.contains("<tr><td>Own</td><td>20.00</td><td>19.50 (site)</td><td>21.80</td></tr>"));
    EXPECT_TRUE(
        relative.contains("<tr><td>Unknown</td><td colspan='3'>no sky brightness - nights stay unjudged</td></tr>"));

    // Absolute limits are the same at each site. Own now gets 23.10 for narrowband instead of
    // 21.80, while its own 19.50 still wins for broadband.
    page.relative_box()->setChecked(false);
    EXPECT_TRUE(page.relative_pair()->isHidden());
    EXPECT_FALSE(page.absolute_pair()->isHidden());
    EXPECT_TRUE(page.threshold_note()->text().startsWith("The same two limits"));
    const QString absolute = page.site_preview()->text();
    EXPECT_TRUE(absolute.contains("<tr><td>Home</td><td>21.30</td><td>20.60</td><td>23.10</td></tr>"));
    EXPECT_TRUE(absolute.contains("<tr><td>Own</td><td>20.00</td><td>19.50 (site)</td><td>23.10</td></tr>"));
    // Changing the form and the preview left no row behind.
    EXPECT_FALSE(stored("assessment"));
}

// Saving writes the whole record. Fields shown in the form take the form's value, limits of the
// boxes included, and fields such as the minimum altitude keep what was stored.
TEST_F(SettingsPageTest, SavingWritesAllElevenFieldsAndKeepsTheOthers)
{
    set_orbel(true);
    db::session_scope([](db::Session& s) {
        settings::AssessmentFields f;
        f.min_altitude_deg = 30.0;
        f.gap_minutes = 5.0;
        f.relative_broadband = 9.0;       // outside the box's range
        f.threshold_narrowband = 22.123;  // more decimals than the box holds
        settings::save(s, settings::AssessmentSettings(f));
    });
    SettingsPage page;
    test::settled(page);
    // The stored 9.0 is cut to the box's maximum of 6.0 when it is shown.
    EXPECT_DOUBLE_EQ(page.broadband_offset()->value(), 6.0);
    page.narrowband_offset()->setValue(1.25);
    // Changing the box alone stores nothing; the default of 1.8 is still in the catalogue.
    EXPECT_EQ(db::session_scope([](db::Session& s) { return settings::load(s); }).relative_narrowband(), 1.8);
    page.save_thresholds_button()->click();
    test::settled(page);
    const auto saved = db::session_scope([](db::Session& s) { return settings::load(s); });
    EXPECT_DOUBLE_EQ(saved.relative_narrowband(), 1.25);
    // What the boxes hold is what gets saved: 9.0 has become 6.0, and 22.123 has been rounded to
    // 22.12.
    EXPECT_DOUBLE_EQ(saved.relative_broadband(), 6.0);
    EXPECT_DOUBLE_EQ(saved.threshold_narrowband(), 22.12);
    EXPECT_DOUBLE_EQ(saved.min_altitude_deg(), 30.0);
    EXPECT_DOUBLE_EQ(saved.gap_minutes(), 5.0);
    // The row must exist by now, as a save has just been made.
    const auto row = json_loads(*stored("assessment"));
    EXPECT_EQ(row.size(), 11u);
}

// A stored record that cannot be read must not lock the user out: the form opens with defaults and
// a warning, and saving replaces the record.
TEST_F(SettingsPageTest, BrokenStoredThresholdsOpenWithDefaultsAndCanBeReplaced)
{
    set_orbel(true);
    db::session_scope([](db::Session& s) {
        // Valid JSON with an aggregate the settings do not accept, so it is the content that is
        // refused and not the syntax.
        s.exec("INSERT INTO app_setting (key, value) VALUES ('assessment', '{\"aggregate\": \"most_lines\"}')");
    });
    SettingsPage page;
    test::settled(page);
    EXPECT_FALSE(page.threshold_warning()->isHidden());
    EXPECT_FALSE(page.threshold_warning()->text().isEmpty());
    EXPECT_DOUBLE_EQ(page.narrowband_offset()->value(), 1.8);
    // Saved without touching the form, so what is stored afterwards equals the defaults and the
    // warning goes away.
    page.save_thresholds_button()->click();
    test::settled(page);
    EXPECT_TRUE(page.threshold_warning()->isHidden());
    EXPECT_EQ(db::session_scope([](db::Session& s) { return settings::load(s); }), settings::DEFAULTS);
}

TEST_F(SettingsPageTest, ReloadRereadsTheSitesButKeepsTheForm)
{
    set_orbel(true);
    SettingsPage page;
    test::settled(page);
    EXPECT_TRUE(page.site_preview()->text().startsWith("No sites described yet."));
    // An edit that is not saved; the reload must not overwrite it with the stored value.
    page.narrowband_offset()->setValue(2.0);
    add_site("Later", 20.0);
    page.reload();
    test::settled(page);
    EXPECT_DOUBLE_EQ(page.narrowband_offset()->value(), 2.0);
    // The new site is judged with the unsaved offset: 20.00 + 2.0 = 22.00. The untouched broadband
    // offset gives 19.30.
    EXPECT_TRUE(page.site_preview()->text().contains("<td>Later</td><td>20.00</td><td>19.30</td><td>22.00</td>"));
}

TEST(SettingsPreview, EscapesBothQuotes)
{
    // The ampersands of the entities themselves must not be escaped again: an apostrophe becomes
    // &#39; and not &amp;#39;.
    EXPECT_EQ(ui::escape_html("O'Brien's \"Hill\" & <x>"), "O&#39;Brien&#39;s &quot;Hill&quot; &amp; &lt;x&gt;");
}

namespace {
// Notes every control styled while it belongs to no window but its own: each
// such control takes the whole style sheet for itself, then again once it
// joins the page.
struct StyledAlone : QObject {
    // The one window in which a control may be styled. It is not owned and has to outlive the
    // watcher.
    QWidget* host;
    // One entry per finding: class and object name of the window the control was in, then the
    // control's own class, so a failure tells where to look.
    std::vector<QString> alone;
    explicit StyledAlone(QWidget* h) : host(h) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Qt sends Polish when a widget is about to be styled. A widget not yet placed in a window
        // is its own window(), so it differs from the host and is noted.
        if (event->type() == QEvent::Polish)
            if (auto* w = qobject_cast<QWidget*>(watched); w && w->window() != host)
                alone.push_back(QString::fromLatin1(w->window()->metaObject()->className()) + QLatin1Char('/') +
                                w->window()->objectName() + QLatin1Char('/') +
                                QString::fromLatin1(w->metaObject()->className()));
        // False passes the event on, so watching does not change what is watched.
        return false;
    }
};
}  // namespace

// A category is built the first time it is chosen, after the page's read:
// its controls too are styled inside the page, and show what was read.
TEST_F(SettingsPageTest, OpeningAndChoosingEachCategoryStylesEachControlInsideThePageOnly)
{
    // Needed for the profiles row to be shown, so that the walk over the rail ends on it.
    set_orbel(true);
    add_project("Andromeda", true);
    QWidget host;
    host.resize(1400, 900);
    // Shown before the watcher is installed: only what the page does from here on counts.
    host.show();
    StyledAlone watch(&host);
    // A filter on the application sees the events of all widgets on this thread, including those
    // made later while the page is built.
    qApp->installEventFilter(&watch);
    auto* page = new SettingsPage(&host);
    page->show();
    test::settled(*page);
    for (int row = 0; row < page->rail()->count(); ++row) {
        // Choosing the row builds its category, and the events processed next give its controls
        // the chance to be styled while still being watched.
        page->rail()->setCurrentRow(row);
        QCoreApplication::processEvents();
    }
    qApp->removeEventFilter(&watch);
    std::string names;
    for (const QString& n : watch.alone) names += n.toStdString() + " ";
    EXPECT_TRUE(watch.alone.empty()) << names;
    // The last row was chosen last, and all rows up to it could be chosen.
    EXPECT_EQ(page->current_category(), "profiles");
    EXPECT_EQ(page->project_summary()->text(), "1 of 1 project hidden, 0 of them left out of the capture figures.");
    EXPECT_TRUE(page->orbel_box()->isChecked());
    EXPECT_TRUE(page->orbel_box()->isEnabled());
    EXPECT_FALSE(page->profiles_panel()->isHidden());
    // No profile was stored in this test; the entries are the built-in ones.
    EXPECT_GT(page->profile_list()->count(), 0);
}

namespace {
// Notes each move of a page into a place outside the window: a page moved
// into a holder of its own takes its style there and again in the window.
struct PageMovedOut : QObject {
    // The window the page belongs in. As in StyledAlone it is not owned.
    QWidget* host;
    int moved_out = 0;
    explicit PageMovedOut(QWidget* h) : host(h) {}
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // ParentChange arrives after the parent has changed, so window() already gives the new
        // place. A page with no parent is its own window and counts as moved out.
        if (event->type() == QEvent::ParentChange)
            if (auto* page = qobject_cast<SettingsPage*>(watched); page && page->window() != host) ++moved_out;
        return false;
    }
};
}  // namespace

// The same rule in the real main window, which builds the page itself when the section is first
// chosen.
TEST_F(SettingsPageTest, FirstOpeningInTheWindowStylesEachControlInsideTheWindowOnly)
{
    auto window = std::make_unique<ui::MainWindow>();
    window->resize(1400, 900);
    window->show();
    // Lets the window finish its own start, so that its late styling is not taken for the page's.
    test::settle_for(100);
    StyledAlone watch(window.get());
    PageMovedOut moves(window.get());
    qApp->installEventFilter(&watch);
    qApp->installEventFilter(&moves);
    // Both filters are taken off right after this call, so the check covers what happens while the
    // section is being opened.
    window->_select_section(ui::Section::SETTINGS);
    qApp->removeEventFilter(&moves);
    qApp->removeEventFilter(&watch);
    EXPECT_EQ(moves.moved_out, 0);
    std::string names;
    for (const QString& n : watch.alone) names += n.toStdString() + " ";
    EXPECT_TRUE(watch.alone.empty()) << names;
    auto* page = qobject_cast<SettingsPage*>(window->built_page(ui::Section::SETTINGS));
    // Stops here when no page was built, as the next line dereferences it.
    ASSERT_NE(page, nullptr);
    // The page started its read when it opened; the window is closed only once that has ended.
    test::settled(*page);
    window->close();
}
