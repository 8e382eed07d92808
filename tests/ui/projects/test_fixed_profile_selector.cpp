/*
 * Checks the pill selector for built-in analysis profiles: which pills a night's lines bring up,
 * which pill its options match, and what a click asks for. Options come from preset, go to the
 * selector through set_context together with a session id, and record collects the resulting
 * requests for comparison. The later tests check translation. Translator and design belong to the
 * one application object that the tests share, so a test that changes them has to set them back
 * before it ends.
 */
#include "base/paths.h"
#include "domain/projects/fixed_profiles.h"
#include "ui/kit/theme.h"
#include "ui/night/profile_names.h"
#include "ui/projects/fixed_profile_selector.h"

#include <QApplication>
#include <QToolButton>
#include <QTranslator>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace keldary;
using analysis_options::LineOption;
using analysis_options::NightAnalysisOptions;
using ui::FixedAnalysisProfileSelector;

namespace {

// Each preset gets the same third argument, so the selector cannot tell two presets apart by it. A
// match has to come from what the key and the lines produce.
NightAnalysisOptions preset(const char* key, const std::vector<std::string>& lines)
{
    return fixed_profiles::fixed_analysis_options(key, lines, "stored");
}

// One emission of profile_requested, copied so that it can be compared after the signal's
// arguments are gone.
struct Request {
    qint64 session_id;
    QString key, scope;
};

// Records every profile_requested of the selector.
void record(FixedAnalysisProfileSelector& s, std::vector<Request>& into)
{
    // The selector is sender and context alike, so the connection ends with it. The vector is held
    // by reference and has to exist at every emission. The call is direct, so a request is already
    // stored when click() returns.
    QObject::connect(&s, &FixedAnalysisProfileSelector::profile_requested, &s,
                     [&into](qint64 id, const QString& key, const QString& scope) {
                         into.push_back({id, key, scope});
                     });
}

std::vector<QString> visible_pills(const FixedAnalysisProfileSelector& s)
{
    // Follows the order of PROFILE_KEYS, so comparing the result checks which pills are offered,
    // not where they stand in the layout.
    std::vector<QString> out;
    for (auto key : fixed_profiles::PROFILE_KEYS) {
        // The length is passed along because the key is a view, which need not end in a null
        // character.
        const QString k = QString::fromLatin1(key.data(), qsizetype(key.size()));
        // These selectors are never shown, so isVisible() would be false for each pill. isHidden()
        // tells only whether the pill itself was hidden.
        if (!s.profile_pill(k)->isHidden()) out.push_back(k);
    }
    return out;
}

}  // namespace

TEST(FixedProfileSelector, ClicksBeforeTheFirstNightDoNothing)
{
    FixedAnalysisProfileSelector s;
    std::vector<Request> requested;
    record(s, requested);
    EXPECT_EQ(visible_pills(s).size(), 5u);
    EXPECT_EQ(s.selected_profile(), "");
    EXPECT_EQ(s.scope(), "night");
    // No set_context came before, so there is no session id to send. The click must neither emit
    // nor leave the pill selected.
    s.profile_pill("strict")->click();
    EXPECT_TRUE(requested.empty());
    EXPECT_EQ(s.selected_profile(), "");
    EXPECT_EQ(s.property("component").toString(), "profile-selector");
    EXPECT_EQ(s.profile_pill("balanced")->property("component").toString(), "analysis-profile-pill");
    EXPECT_EQ(s.scope_pill("project")->property("component").toString(), "analysis-scope-pill");
}

TEST(FixedProfileSelector, ShowsTheOfferedPresetsAndTheMatchingOne)
{
    FixedAnalysisProfileSelector s;
    const std::vector<std::string> three{"Ha", "OIII", "SII"};
    s.set_context(7, three, preset("o3_focus", three));
    EXPECT_EQ(visible_pills(s), (std::vector<QString>{"balanced", "strict", "ha_focus", "o3_focus", "s2_focus"}));
    EXPECT_EQ(s.selected_profile(), "o3_focus");

    // RGB holds none of the three narrowband lines, so the focus pills offered for the night
    // before have to go again.
    s.set_context(8, {"RGB"}, preset("strict", {"RGB"}));
    EXPECT_EQ(visible_pills(s), (std::vector<QString>{"balanced", "strict"}));
    EXPECT_EQ(s.selected_profile(), "strict");

    // Ha focus on a night of Ha alone reads as Balanced, which comes first.
    s.set_context(9, {"Ha"}, preset("ha_focus", {"Ha"}));
    EXPECT_EQ(s.selected_profile(), "balanced");

    // The assessment's default coverage of 1.0 matches no preset.
    s.set_context(
        10, {"Ha", "OIII"},
        NightAnalysisOptions("Night profile", "any_line", 1.0, {{"Ha", LineOption()}, {"OIII", LineOption()}}));
    EXPECT_EQ(s.selected_profile(), "");
}

TEST(FixedProfileSelector, ClickRequestsThePresetWithTheScopeThatStays)
{
    FixedAnalysisProfileSelector s;
    std::vector<Request> requested;
    record(s, requested);
    s.set_context(11, {"Ha", "OIII"}, preset("balanced", {"Ha", "OIII"}));
    s.profile_pill("ha_focus")->click();
    ASSERT_EQ(requested.size(), 1u);
    EXPECT_EQ(requested[0].session_id, 11);
    EXPECT_EQ(requested[0].key, "ha_focus");
    EXPECT_EQ(requested[0].scope, "night");
    // The selection follows the click at once, without waiting for a new set_context.
    EXPECT_EQ(s.selected_profile(), "ha_focus");

    // Choosing a scope requests nothing by itself: the count reaches 2 only after the profile
    // click below.
    s.scope_pill("project")->click();
    s.set_context(12, {"Ha"}, preset("strict", {"Ha"}));  // another night
    EXPECT_EQ(s.scope(), "project");
    s.profile_pill("balanced")->click();
    ASSERT_EQ(requested.size(), 2u);
    EXPECT_EQ(requested[1].session_id, 12);
    EXPECT_EQ(requested[1].scope, "project");
}

TEST(FixedProfileSelector, LabelsAreTranslatedAndUnknownKeysShownAsThey)
{
    EXPECT_EQ(FixedAnalysisProfileSelector::label("o3_focus"), "O3 focus");
    EXPECT_EQ(FixedAnalysisProfileSelector::label("custom"), "custom");
    QTranslator german;
    ASSERT_TRUE(
        german.load(QStringLiteral("keldary_de"), QString::fromStdString((share_dir() / "translations").string())));
    QCoreApplication::installTranslator(&german);
    EXPECT_EQ(FixedAnalysisProfileSelector::label("balanced"), "Ausgewogen");
    // Built after the translator is installed, so its pills take their German texts on
    // construction.
    FixedAnalysisProfileSelector s;
    EXPECT_EQ(s.scope_pill("project")->text(), "Gesamtes Projekt");
    QCoreApplication::removeTranslator(&german);
}

// KELDARY_SHOTS=<folder> saves the selector in both designs and both languages for a look.
TEST(FixedProfileSelector, ShotsInBothDesignsAndLanguages)
{
    const char* dir = std::getenv("KELDARY_SHOTS");
    if (!dir) GTEST_SKIP() << "KELDARY_SHOTS not set";
    QTranslator german;
    ASSERT_TRUE(
        german.load(QStringLiteral("keldary_de"), QString::fromStdString((share_dir() / "translations").string())));
    for (const char* design : {"dark", "light"})
        for (bool de : {false, true}) {
            // The design is set before the selector is built, and the four runs give four names,
            // such as profile-selector-dark-en.png.
            ui::theme::apply(qApp, design);
            if (de) QCoreApplication::installTranslator(&german);
            FixedAnalysisProfileSelector s;
            s.resize(980, s.sizeHint().height());
            s.set_context(1, {"Ha", "OIII"}, preset("ha_focus", {"Ha", "OIII"}));
            s.show();
            // Lets pending layout and paint events run, so that the picture shows the final state.
            QApplication::processEvents();
            s.grab().save(QString("%1/profile-selector-%2-%3.png").arg(dir, design, de ? "de" : "en"));
            if (de) QCoreApplication::removeTranslator(&german);
        }
    ui::theme::apply(qApp, "dark");
}

// A built-in profile is stored under one name whatever the language, and every
// view shows that name in the language in use.
TEST(FixedProfileSelector, StoredBuiltInNamesAreShownTranslated)
{
    QTranslator german;
    ASSERT_TRUE(
        german.load(QStringLiteral("keldary_de"), QString::fromStdString((share_dir() / "translations").string())));
    QCoreApplication::installTranslator(&german);
    // With German installed the stored name still has to be the English one; otherwise a saved
    // profile would depend on the language it was saved in.
    EXPECT_EQ(ui::fixed_profile_stored_name("balanced"), "Balanced");
    EXPECT_EQ(ui::fixed_profile_stored_name("ha_focus"), "Ha focus");
    EXPECT_EQ(ui::profile_display_name("Balanced"), "Ausgewogen");
    EXPECT_EQ(ui::profile_display_name("Ha focus"), "Ha-Fokus");
    // The name an assessment stores when its options were never named.
    EXPECT_EQ(ui::profile_display_name(analysis_options::DEFAULT_NAME), "Nachtprofil");
    EXPECT_EQ(ui::profile_display_name("My dual band"), "My dual band");  // a user's name as stored
    QCoreApplication::removeTranslator(&german);
    // The same call gives English again once the translator is gone, so the name is translated at
    // each call and not remembered.
    EXPECT_EQ(ui::profile_display_name("Balanced"), "Balanced");
    EXPECT_EQ(ui::profile_display_name(analysis_options::DEFAULT_NAME), "Night profile");
}
