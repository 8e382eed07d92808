// The analysis profiles category with its editor and the time-window rows:
// what a new or stored profile shows, what Save refuses, and what is stored.
#include "base/paths.h"
#include "db/engine.h"
#include "db/features.h"
#include "domain/night/analysis_options.h"
#include "domain/night/analysis_profiles.h"
#include "settings_wait.h"
#include "support/kit_test_util.h"
#include "support/test_support.h"
#include "ui/kit/theme.h"
#include "ui/settings/analysis_dialog.h"
#include "ui/settings/settings_page.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTranslator>

#include <cstdlib>

using namespace keldary;
using keldary::ui::AnalysisProfileEditor;
using keldary::ui::TimeWindowEditor;

namespace {

// The page with its modal editor and boxes replaced by scripted answers.
class ScriptedSettingsPage : public ui::SettingsPage {
public:
    // Receives the editor that run_editor() would otherwise show modally. A test fills it in here
    // and returns whether it was accepted; the default returns false without touching it.
    std::function<bool(AnalysisProfileEditor&)> on_editor = [](AnalysisProfileEditor&) { return false; };
    // Given back by confirm() for each question, whatever its title and text, so a test need not
    // script a yes.
    bool answer = true;
    // Title first, text second, in the order the page raised them.
    std::vector<std::pair<QString, QString>> warnings;

protected:
    bool run_editor(AnalysisProfileEditor& editor) override { return on_editor(editor); }
    bool confirm(const QString&, const QString&) override { return answer; }
    void warn(const QString& title, const QString& text) override { warnings.emplace_back(title, text); }
};

// Presses Save on the editor; true when it accepted.
bool save(AnalysisProfileEditor& editor)
{
    // The dialog is never executed. A QDialog starts with Rejected as its result, so a Save that
    // refuses leaves that in place and reads as false below.
    editor.try_accept();
    return editor.result() == QDialog::Accepted;
}

// Finds a card by its line key, not by position. The card is returned by value, but its check box,
// mode box and window rows are pointers, so a change made through the copy lands in the editor.
AnalysisProfileEditor::LineCard card(AnalysisProfileEditor& editor, const std::string& key)
{
    for (const auto& c : editor.cards())
        if (c.key == key) return c;
    // An exception fails the running test and names the key, where a default card would lead to a
    // null pointer in the caller.
    throw std::runtime_error("no card " + key);
}

// Fixture for the editor and the page's profiles. The data home is a member, so it exists before
// SetUp() writes to the catalogue and outlives pages and editors declared in a test body.
class ProfilesTest : public ::testing::Test {
protected:
    test::TempDataHome home;
    void SetUp() override
    {
        ui::theme::activate("dark");
        // The ORBEL flag has to be stored before a page is built: with it off, the profiles row of
        // the page is hidden and show_category("profiles") falls back to another category.
        db::session_scope([](db::Session& s) { features::save(s, features::Features{.orbel = true}); });
    }
    // Stores a profile by plain SQL, past the editor's checks, so tests can plant sparse or odd
    // configs such as {} or a list for "lines". The normalized name comes from the same function
    // the program uses, so lookups by name still match the row.
    int64_t stored_profile(const std::string& name, const std::string& config)
    {
        return db::session_scope([&](db::Session& s) {
            s.execute("INSERT INTO analysis_profile (name, normalized_name, config, created_at, updated_at)"
                      " VALUES (?, ?, ?, '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:00+00:00')",
                      name, analysis_profiles::normalize(name), config);
            // Read in the session that inserted, because SQLite keeps the last row id per
            // connection.
            return s.last_insert_id();
        });
    }
    // Reads in a session of its own, so it sees what was committed and not what a page happens to
    // show.
    std::vector<analysis_profiles::AnalysisProfile> library()
    {
        return db::session_scope([](db::Session& s) { return analysis_profiles::profiles(s); });
    }
};

}  // namespace

// An editor built without a profile starts from defaults: four active lines, each following the
// model, and no window rows until a line is set to restrict.
TEST_F(ProfilesTest, NewProfileOffersTheFourLinesOnTheModelWindow)
{
    AnalysisProfileEditor editor;
    EXPECT_EQ(editor.windowTitle(), "New analysis profile");
    std::vector<std::string> keys;
    for (const auto& c : editor.cards()) {
        keys.push_back(c.key);
        EXPECT_TRUE(c.enabled->isChecked());
        EXPECT_EQ(c.mode->currentText(), "Use ORBEL window");
        // isHidden() is asked, not isVisible(): the dialog is never shown, so isVisible() would be
        // false for each widget in it.
        EXPECT_TRUE(c.windows->isHidden());
        EXPECT_EQ(c.windows->row_count(), 0);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"SII", "Ha", "OIII", "Hb"}));
    EXPECT_EQ(editor.aggregate_box()->currentText(), "Suitable when any active line is suitable");
    EXPECT_EQ(editor.coverage_box()->value(), 100);
}

// Walks one editor through three refusals and then a success. Each step repairs the cause of the
// one before, so the order of the steps decides which message comes next.
TEST_F(ProfilesTest, SaveRefusalsKeepTheDialogOpen)
{
    AnalysisProfileEditor editor;
    std::vector<QString> refused;
    editor.warn = [&](const QString&, const QString& text) { refused.push_back(text); };
    // Nothing has been typed yet, so the missing name is the first refusal.
    EXPECT_FALSE(save(editor));
    // Outer spaces are dropped and inner runs shrink to one, while the case typed is kept.
    editor.name_field()->setText("  Ha   strict ");
    EXPECT_EQ(editor.profile_name(), "Ha strict");
    auto ha = card(editor, "Ha");
    // The entry is found by its data, which does not depend on the translated text. Switching to
    // restrict with no rows present fills in one starting row, 22:00 to 23:00.
    ha.mode->setCurrentIndex(ha.mode->findData("restrict"));
    EXPECT_EQ(ha.windows->intervals(), (TimeWindowEditor::Pairs{{"22:00", "23:00"}}));
    // Ha is still active and restricted but has no window left, which Save must refuse.
    ha.windows->set_intervals({});
    EXPECT_FALSE(save(editor));
    // Ha still has restrict and no rows here, yet the refusal is the one about active lines.
    for (const auto& c : editor.cards()) c.enabled->setChecked(false);
    EXPECT_FALSE(save(editor));
    ha.enabled->setChecked(true);
    // Equal start and end is a valid window: it ends at 22:00 on the following day, so it is
    // marked as such and Save accepts it.
    ha.windows->add_interval("22:00", "22:00");
    EXPECT_EQ(ha.windows->next_day_label(0)->text(), "next day");
    EXPECT_TRUE(save(editor));
    // One message per refused Save, in order; the accepted one adds none.
    EXPECT_EQ(refused,
              (std::vector<QString>{"a profile needs a name", "Enter at least one time window for Ha.",
                                    "Activate at least one spectral line."}));
}

// The row editor on its own, without a profile around it: how it reads text, marks windows past
// midnight and signals changes.
TEST_F(ProfilesTest, TimeWindowRowsReportChangesOnceAndReadBadTextAs2200)
{
    // The start of the second row is not a time. It is read as 22:00, while its valid end of 23:00
    // is kept.
    TimeWindowEditor editor({{"21:30", "01:15"}, {"bad", "23:00"}});
    int changes = 0;
    QObject::connect(&editor, &TimeWindowEditor::changed, [&] { ++changes; });
    EXPECT_EQ(editor.intervals(), (TimeWindowEditor::Pairs{{"21:30", "01:15"}, {"22:00", "23:00"}}));
    // 01:15 lies before 21:30, so the window ends on the following day; 22:00 to 23:00 stays
    // within one day and its label is empty.
    EXPECT_EQ(editor.next_day_label(0)->text(), "next day");
    EXPECT_EQ(editor.next_day_label(1)->text(), "");
    // Replacing two rows by three must signal once for the whole set, not once per row.
    editor.set_intervals({{"20:00", "21:00"}, {"22:00", "23:00"}, {"00:00", "02:00"}});
    EXPECT_EQ(changes, 1);
    editor.ensure_intervals({{"01:00", "02:00"}});  // has rows: nothing
    EXPECT_EQ(editor.row_count(), 3);
}

// Opens a stored profile in the editor, changes its name and one mode, and checks that what the
// form does not offer by default survives the round trip.
TEST_F(ProfilesTest, StoredRecordShowsExtraLinesAndCoverageAndModelRowsAreKept)
{
    // RGB is not among the four lines of a new profile, OIII is stored but disabled, and the
    // coverage is not a whole percentage, so each of the three can be told apart in what is shown.
    const int64_t id = stored_profile(
        "Dual band",
        R"({"version": 1, "name": "Dual band", "aggregate": "all_lines", "min_coverage": 0.125, "lines": )"
        R"({"RGB": {"enabled": true, "window_mode": "model", "intervals": []}, )"
        R"("Ha": {"enabled": true, "window_mode": "restrict", "intervals": [["21:00", "03:00"]]}, )"
        R"("OIII": {"enabled": false, "window_mode": "model", "intervals": []}}})");
    ScriptedSettingsPage page;
    // The page reads off the GUI thread, so nothing on it may be checked before this returns.
    test::settled(page);
    ASSERT_EQ(page.current_profile_id(), id);
    EXPECT_EQ(page.profile_title()->text(), "Dual band");
    // OIII is left out because it is disabled, and 0.125, which is 12.5 percent, appears as 12.
    // The editor's box shows the same whole number.
    EXPECT_EQ(page.profile_rules_label()->text(), "RGB, Ha · every active line · 12% frame coverage");

    page.on_editor = [](AnalysisProfileEditor& editor) {
        EXPECT_EQ(editor.windowTitle(), "Edit analysis profile");
        EXPECT_EQ(editor.cards().back().key, "RGB");
        EXPECT_EQ(editor.coverage_box()->value(), 12);
        auto ha = card(editor, "Ha");
        EXPECT_FALSE(ha.windows->isHidden());
        ha.mode->setCurrentIndex(ha.mode->findData("model"));  // hides the rows, keeps them
        EXPECT_TRUE(ha.windows->isHidden());
        editor.name_field()->setText("DUAL band");  // a change of case alone is a rename
        return save(editor);
    };
    // Connected after the first read, so the count covers this one edit.
    int changes = 0;
    QObject::connect(&page, &ui::SettingsPage::changed, [&] { ++changes; });
    page.edit_profile_button()->click();
    test::settled(page);
    EXPECT_EQ(changes, 1);
    const auto stored = library();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].name, "DUAL band");
    const auto& ha = stored[0].config["lines"]["Ha"];
    EXPECT_EQ(ha["window_mode"], "model");
    // The hidden window is stored next to the "model" mode, so switching back to restrict later
    // can bring 21:00 to 03:00 back.
    EXPECT_EQ(ha["intervals"], Json::parse(R"([["21:00", "03:00"]])"));
    EXPECT_TRUE(stored[0].config["lines"].contains("RGB"));
    // The same id means the row was updated in place, not replaced by a new one.
    EXPECT_EQ(page.current_profile_id(), id);
}

// Two names that differ by the suffix a duplicate gets: the proposal collides at once, and the
// dialog must stay open until the name is free.
TEST_F(ProfilesTest, DuplicateProposesACopyAndRefusesATakenNameWhileOpen)
{
    stored_profile("Ha strict", R"({"lines": {"Ha": {"enabled": true}}, "aggregate": "any_line"})");
    stored_profile("Ha strict copy", R"({"lines": {"Ha": {"enabled": true}}})");
    ScriptedSettingsPage page;
    test::settled(page);
    page.profile_list()->setCurrentRow(0);
    std::vector<QString> refusals;
    page.on_editor = [&](AnalysisProfileEditor& editor) {
        // The proposal is the plain name with " copy" even though that name is taken; the clash is
        // left for Save to report.
        EXPECT_EQ(editor.name_field()->text(), "Ha strict copy");
        editor.name_field()->setText(" ha  STRICT copy");
        EXPECT_FALSE(save(editor));  // taken up to case and spacing: the dialog stays open
        editor.name_field()->setText("Ha strict 2");
        return save(editor);
    };
    page.duplicate_profile_button()->click();
    test::settled(page);
    // One warning for one refused Save. It arrives through the page's warn(), not through a box of
    // the editor.
    ASSERT_EQ(page.warnings.size(), 1u);
    EXPECT_EQ(page.warnings[0].first, "Name already in use");
    const auto stored = library();
    ASSERT_EQ(stored.size(), 3u);
    // The new profile becomes the current one, although another row was chosen before.
    EXPECT_EQ(page.profile_title()->text(), "Ha strict 2");
}

TEST_F(ProfilesTest, DeletingLeavesTheFirstCurrentOrTheEmptyState)
{
    stored_profile("A", R"({})");
    // "lines" is a list here instead of an object. It reads as no lines at all, and the absent
    // settings fall back to every active line and 100% coverage.
    stored_profile("B", R"({"lines": []})");
    ScriptedSettingsPage page;
    test::settled(page);
    page.profile_list()->setCurrentRow(1);
    EXPECT_EQ(page.profile_rules_label()->text(), "No active lines · every active line · 100% frame coverage");
    page.delete_profile_button()->click();
    test::settled(page);
    EXPECT_EQ(page.profile_title()->text(), "A");
    page.delete_profile_button()->click();
    test::settled(page);
    // The empty state is about the user's own profiles, so it appears although the built-in ones
    // remain in the list.
    EXPECT_EQ(page.profile_title()->text(), "No profiles of your own yet");
    EXPECT_FALSE(page.edit_profile_button()->isEnabled());
    EXPECT_TRUE(library().empty());
}

// The list holds the built-in profiles the night review offers beside the
// user's own, marked and read-only.
TEST_F(ProfilesTest, BuiltInProfilesAreListedReadOnlyBesideTheUsers)
{
    const int64_t id = stored_profile("Mine", R"({"lines": {"Ha": {"enabled": true}}})");
    ScriptedSettingsPage page;
    test::settled(page);
    QStringList texts;
    for (int row = 0; row < page.profile_list()->count(); ++row) texts << page.profile_list()->item(row)->text();
    // The user's profiles come first, so with one stored the built-in ones start at row 1. The
    // cases below rely on that.
    EXPECT_EQ(texts,
              (QStringList{"Mine", "Balanced (built-in)", "Strict (built-in)", "Ha focus (built-in)",
                           "O3 focus (built-in)", "S2 focus (built-in)"}));
    EXPECT_EQ(page.current_profile_id(), id);

    // The rules are compared by their beginning, so text after the coverage does not matter to
    // these cases.
    struct Case {
        int row;
        const char* title;
        const char* rules;
    };
    const Case cases[] = {
        {1, "Balanced (built-in)", "Every line of the night's filters · any active line · 50% frame coverage"},
        {2, "Strict (built-in)", "Every line of the night's filters · every active line · 80% frame coverage"},
        {3, "Ha focus (built-in)", "Only Ha (every line on a night without Ha) · any active line · 50% frame coverage"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        page.profile_list()->setCurrentRow(c.row);
        // A built-in profile has no stored row and so no id, which also keeps edit, duplicate and
        // delete switched off.
        EXPECT_FALSE(page.current_profile_id());
        EXPECT_EQ(page.profile_title()->text(), c.title);
        EXPECT_TRUE(page.profile_rules_label()->text().startsWith(c.rules));
        EXPECT_FALSE(page.edit_profile_button()->isEnabled());
        EXPECT_FALSE(page.duplicate_profile_button()->isEnabled());
        EXPECT_FALSE(page.delete_profile_button()->isEnabled());
    }
    // A double click on a built-in one opens no editor.
    bool opened = false;
    // The assignment is meant: it records that an editor was opened and returns true as if it had
    // been accepted.
    page.on_editor = [&](AnalysisProfileEditor&) { return opened = true; };
    // Emitted by hand because no mouse is involved; this is the signal the list sends on a double
    // click.
    emit page.profile_list()->itemDoubleClicked(page.profile_list()->item(1));
    EXPECT_FALSE(opened);
    EXPECT_EQ(library().size(), 1u);
}

// The editor says which clock its windows are in, and offers to set the zone
// of a site without one after saving.
TEST_F(ProfilesTest, EditorSaysWhichClockTheWindowsAreIn)
{
    // An empty sites_sql adds no site, and note_start is compared as a prefix of the note.
    struct Case {
        const char* name;
        const char* sites_sql;
        const char* note_start;
        bool offers_zones;
    };
    // The cases share one data home and build on each other. By the third, Garden is still there
    // beside Field, yet the note names just the site without a zone.
    const Case cases[] = {
        {"no site", "", "Clock times are read in the local time of the night's site. No site is described yet", true},
        {"every site zoned",
         "INSERT INTO observing_site (name, latitude, longitude, timezone, color) VALUES"
         " ('Garden', 50.0, 8.0, 'Europe/Berlin', '#111111')",
         "Clock times are read in the local time of the night's site (Garden: Europe/Berlin).", false},
        {"a site without a zone",
         "INSERT INTO observing_site (name, latitude, longitude, timezone, color) VALUES"
         " ('Field', -30.0, 20.0, NULL, '#222222')",
         "Clock times are read in the local time of the night's site. At a site without a time zone (Field)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (*c.sites_sql) db::session_scope([&](db::Session& s) { s.execute(c.sites_sql); });
        ScriptedSettingsPage page;
        test::settled(page);
        QStringList requested;
        QObject::connect(&page, &ui::SettingsPage::section_requested, [&](const QString& key) { requested << key; });
        page.on_editor = [&](AnalysisProfileEditor& editor) {
            EXPECT_TRUE(editor.clock_note()->text().startsWith(c.note_start))
                << editor.clock_note()->text().toStdString();
            EXPECT_EQ(!editor.set_zones_button()->isHidden(), c.offers_zones);
            // The case name doubles as the profile name. Profiles pile up over the cases too, so
            // each needs a name not yet taken.
            editor.name_field()->setText(QString::fromLatin1(c.name));
            if (!c.offers_zones) return save(editor);
            editor.set_zones_button()->click();  // saves, then asks for the Sites page
            return editor.result() == QDialog::Accepted;
        };
        page.new_profile_button()->click();
        test::settled(page);
        // One request when the zones button was used, none after a plain Save. The profile must be
        // stored either way, as checked below.
        EXPECT_EQ(requested, c.offers_zones ? QStringList{"sites"} : QStringList{});
        const auto stored = library();
        EXPECT_TRUE(
            std::any_of(stored.begin(), stored.end(), [&](const auto& p) { return p.name == std::string(c.name); }));
    }
}

// KELDARY_SHOTS=<folder> saves the profile list with a built-in profile chosen
// and the editor's clock note, in both designs and both languages, for a look.
TEST_F(ProfilesTest, ShotsInBothDesignsAndLanguages)
{
    const char* dir = std::getenv("KELDARY_SHOTS");
    if (!dir) GTEST_SKIP() << "KELDARY_SHOTS not set";
    // Gives the list one profile of the user's own, so the built-in ones start at row 1.
    stored_profile("Dual band", R"({"lines": {"Ha": {"enabled": true}, "OIII": {"enabled": true}}})");
    QTranslator german;
    ASSERT_TRUE(
        german.load(QStringLiteral("keldary_de"), QString::fromStdString((share_dir() / "translations").string())));
    for (const char* design : {"dark", "light"})
        for (bool de : {false, true}) {
            ui::theme::activate(design);
            // Installed before the page and the editor are built, so their texts are German from
            // the start.
            if (de) QCoreApplication::installTranslator(&german);
            const QString suffix = QString("%1-%2.png").arg(design, de ? "de" : "en");
            {
                // The block ends the page's life before the editor is built and before the
                // translator or the design changes.
                ScriptedSettingsPage page;
                test::settled(page);
                page.resize(1200, 800);
                page.show_category("profiles");
                page.show();
                // Row 2 is "Strict (built-in)", after the stored profile and "Balanced
                // (built-in)".
                page.profile_list()->setCurrentRow(2);
                QApplication::processEvents();
                page.profiles_panel()->grab().save(QString("%1/settings-profiles-%2").arg(dir, suffix));
            }
            {
                AnalysisProfileEditor editor;
                editor.set_sites({{"Garden", "Europe/Berlin"}, {"Field", ""}});
                editor.show();
                QApplication::processEvents();
                editor.grab().save(QString("%1/profile-editor-clock-%2").arg(dir, suffix));
            }
            if (de) QCoreApplication::removeTranslator(&german);
        }
    // The design belongs to the whole process, so the last round's light one is undone here.
    ui::theme::activate("dark");
}
