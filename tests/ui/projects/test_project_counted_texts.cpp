// The Projects area's counted texts read in the singular for one and in the
// plural for more, in English as in German, through the catalogues the
// program installs: a text without its English forms would read "1 panel(s)".
#include "base/paths.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

using namespace keldary;

namespace {

// One lookup with the text it must give. Context and source together are the key into the
// catalogue, so both have to match the program's own texts to the character, including double
// spaces and the middle dot. The pointers refer to string literals, so rows can be copied freely.
struct Counted {
    const char* name;
    bool german;
    const char* context;
    const char* source;
    int n;
    const char* expected;
};

// Found by GoogleTest through the argument's namespace. Failures then name the row instead of
// dumping the bytes of the struct.
void PrintTo(const Counted& c, std::ostream* os) { *os << c.name; }

// Switches language per row: a German row installs its own translator and locale and takes both
// back afterwards, while an English row runs with whatever was installed before the test.
class ProjectCountedTexts : public testing::TestWithParam<Counted> {
protected:
    void SetUp() override
    {
        // English rows leave the application untouched, so their plural forms have to come from a
        // translator that is already installed.
        if (!GetParam().german) return;
        // If loading fails, GoogleTest skips the test body but still runs `TearDown`, where
        // removing a translator that was never installed has no effect.
        ASSERT_TRUE(german_.load(QStringLiteral("keldary_de"),
                                 QString::fromStdString((share_dir() / "translations").string())));
        // Qt asks the translator installed last first, so the German texts take precedence over an
        // English catalogue that stays installed.
        QCoreApplication::installTranslator(&german_);
        // The translator picks the words, but `%Ln` groups digits by the default locale. Without
        // this line the German row for 5603 would not get its dot, as in "5.603 Einzelbilder".
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override
    {
        // The same condition as in `SetUp`, so just what was changed is put back.
        if (!GetParam().german) return;
        QCoreApplication::removeTranslator(&german_);
        // Without this, later tests in the same process would format their numbers the German way.
        QLocale::setDefault(before_);
    }

private:
    QTranslator german_;
    // Takes the default locale when the fixture is constructed, which is before `SetUp` changes
    // it. Read any later it would hold the German one, and nothing would be restored.
    QLocale before_;
};

TEST_P(ProjectCountedTexts, ReadInTheLanguagesNumber)
{
    const Counted& c = GetParam();
    // The count chooses the plural form and replaces `%Ln`. Other placeholders such as `%1` and
    // `{carried}` are filled in later by the callers, so they must come through the translation
    // unchanged.
    EXPECT_EQ(QCoreApplication::translate(c.context, c.source, nullptr, c.n), QString::fromUtf8(c.expected));
}

// The same source under two contexts is two catalogue entries, which is why "%Ln light(s)" is
// tested for both the detail page and the night card. A form may reword the whole sentence: for
// one goal "all" disappears, giving "1 goal reached". Counts above a thousand, such as 4858, also
// check the digit grouping, "4,858 lights". In "%1/%Ln frame(s)" the noun follows the second
// number, the target.
const Counted kCounted[] = {
    // The rail's mosaic rows.
    {"RailPanel", false, "ProjectBrowser", "%Ln panel(s) · {carried}", 1, "1 panel · {carried}"},
    {"RailPanels", false, "ProjectBrowser", "%Ln panel(s) · {carried}", 3, "3 panels · {carried}"},
    {"GermanRailPanel", true, "ProjectBrowser", "%Ln panel(s) · {carried}", 1, "1 Kachel · {carried}"},
    {"RailTooltipPanel", false, "ProjectBrowser", "%Ln panel(s) · thinnest {carried} · {total} in total", 1,
     "1 panel · thinnest {carried} · {total} in total"},
    {"RailTooltipPanels", false, "ProjectBrowser", "%Ln panel(s) · thinnest {carried} · {total} in total", 2,
     "2 panels · thinnest {carried} · {total} in total"},
    {"RailAccessiblePanel", false, "ProjectBrowser", "{name}, mosaic of %Ln panel(s)", 1, "{name}, mosaic of 1 panel"},
    {"RailAccessiblePanels", false, "ProjectBrowser", "{name}, mosaic of %Ln panel(s)", 4,
     "{name}, mosaic of 4 panels"},
    {"GermanRailAccessiblePanels", true, "ProjectBrowser", "{name}, mosaic of %Ln panel(s)", 4,
     "{name}, Mosaik aus 4 Kacheln"},
    // The dossier's header, hero and goal line.
    {"HeaderPanel", false, "ProjectDetailPage", "Mosaic of %Ln panel(s)  ·  Nights: %1", 1,
     "Mosaic of 1 panel  ·  Nights: %1"},
    {"HeaderPanels", false, "ProjectDetailPage", "Mosaic of %Ln panel(s)  ·  Nights: %1", 3,
     "Mosaic of 3 panels  ·  Nights: %1"},
    {"HeroPanel", false, "ProjectDetailPage", "the thinnest of %Ln panel(s) · %1 across all of them", 1,
     "the thinnest of 1 panel · %1 across all of them"},
    {"HeroPanels", false, "ProjectDetailPage", "the thinnest of %Ln panel(s) · %1 across all of them", 3,
     "the thinnest of 3 panels · %1 across all of them"},
    {"HeaderLight", false, "ProjectDetailPage", "%Ln light(s)", 1, "1 light"},
    {"HeaderLights", false, "ProjectDetailPage", "%Ln light(s)", 4858, "4,858 lights"},
    {"GermanHeaderLight", true, "ProjectDetailPage", "%Ln light(s)", 1, "1 Light"},
    {"GoalLineFrame", false, "ProjectDetailPage", "%Ln frame(s)", 1, "1 frame"},
    {"GoalLineFrames", false, "ProjectDetailPage", "%Ln frame(s)", 1200, "1,200 frames"},
    {"GermanGoalLineFrames", true, "ProjectDetailPage", "%Ln frame(s)", 1200, "1.200 Aufnahmen"},
    // The Analysis tab and its capture plan.
    {"PlanFrame", false, "CapturePlanBlock", "%Ln frame(s)", 1, "1 frame"},
    {"PlanFrames", false, "CapturePlanBlock", "%Ln frame(s)", 30, "30 frames"},
    {"PlanGoalReached", false, "CapturePlanBlock", "Capture plan complete · all %Ln goal(s) reached", 1,
     "Capture plan complete · 1 goal reached"},
    {"PlanGoalsReached", false, "CapturePlanBlock", "Capture plan complete · all %Ln goal(s) reached", 2,
     "Capture plan complete · all 2 goals reached"},
    {"GermanPlanGoalReached", true, "CapturePlanBlock", "Capture plan complete · all %Ln goal(s) reached", 1,
     "Aufnahmeplan erfüllt · 1 Ziel erreicht"},
    {"CauseFrame", false, "ProjectAnalysisPanel", "%Ln frame(s)", 1, "1 frame"},
    {"CauseFrames", false, "ProjectAnalysisPanel", "%Ln frame(s)", 20, "20 frames"},
    {"LeadingLossNight", false, "ProjectAnalysisPanel", "Leading loss: {cause} · {frames} across %Ln night(s)", 1,
     "Leading loss: {cause} · {frames} across 1 night"},
    {"LeadingLossNights", false, "ProjectAnalysisPanel", "Leading loss: {cause} · {frames} across %Ln night(s)", 2,
     "Leading loss: {cause} · {frames} across 2 nights"},
    {"GermanLeadingLossNights", true, "ProjectAnalysisPanel", "Leading loss: {cause} · {frames} across %Ln night(s)", 2,
     "Größter Verlust: {cause} · {frames} in 2 Nächten"},
    {"AcquisitionLight", false, "ProjectAnalysisPanel", "%Ln light(s) · {duration}", 1, "1 light · {duration}"},
    {"AcquisitionLights", false, "ProjectAnalysisPanel", "%Ln light(s) · {duration}", 120, "120 lights · {duration}"},
    {"GoalRowFrame", false, "CaptureGoalRow", "%1/%Ln frame(s)", 1, "%1/1 frame"},
    {"GoalRowFrames", false, "CaptureGoalRow", "%1/%Ln frame(s)", 150, "%1/150 frames"},
    // The Frames tab.
    {"Subframe", false, "ProjectFramesPanel", "%Ln subframe(s)", 1, "1 subframe"},
    {"Subframes", false, "ProjectFramesPanel", "%Ln subframe(s)", 5603, "5,603 subframes"},
    {"GermanSubframe", true, "ProjectFramesPanel", "%Ln subframe(s)", 1, "1 Einzelbild"},
    {"GermanSubframes", true, "ProjectFramesPanel", "%Ln subframe(s)", 5603, "5.603 Einzelbilder"},
    {"NightCaptionLight", false, "ProjectFramesPanel", "{date} · %Ln light(s) · {integration}", 1,
     "{date} · 1 light · {integration}"},
    {"NightCaptionLights", false, "ProjectFramesPanel", "{date} · %Ln light(s) · {integration}", 42,
     "{date} · 42 lights · {integration}"},
    // The Nights tab's cards.
    {"CardLight", false, "ProjectNightCard", "%Ln light(s)", 1, "1 light"},
    {"CardLights", false, "ProjectNightCard", "%Ln light(s)", 48, "48 lights"},
    {"CardJudgedLight", false, "ProjectNightCard", "%Ln light(s) · {kept} kept · {excluded} excluded", 1,
     "1 light · {kept} kept · {excluded} excluded"},
    {"CardJudgedLights", false, "ProjectNightCard", "%Ln light(s) · {kept} kept · {excluded} excluded", 48,
     "48 lights · {kept} kept · {excluded} excluded"},
    {"GermanCardJudgedLight", true, "ProjectNightCard", "%Ln light(s) · {kept} kept · {excluded} excluded", 1,
     "1 Light · {kept} behalten · {excluded} ausgeschlossen"},
};

// The row name becomes part of the test name, so it has to be unique in the table and made of
// letters, digits and underscores; a duplicate or a space would be refused by GoogleTest.
INSTANTIATE_TEST_SUITE_P(Rows, ProjectCountedTexts, testing::ValuesIn(kCounted),
                         [](const testing::TestParamInfo<Counted>& info) { return std::string(info.param.name); });

}  // namespace
