// Counted texts of the planner, the status bar and scan messages, the target
// field, the overview, the calibration page and the file tasks: one of a thing
// in the singular, several in the plural, in English as in German, with the
// language's thousands separator.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

using namespace keldary;

namespace {

// Checks that a text with a count in it comes out in the right grammatical number and with the
// right digit grouping, by running the rows of a table through Qt's translation lookup. A row
// gives a language, the lookup key, a count and the exact sentence expected. The language is
// installed first and the text looked up second, because the lookup reads whatever translators and
// default locale the process holds at that moment. That state outlives a test, so the fixture puts
// English back afterwards. A new case needs only a new row.
struct PageCount {
    // Ends up as the last part of the test's name, so it must be unique in the table and keep to
    // letters, digits and underscores: GoogleTest refuses other names when it registers the tests.
    const char* name;
    // Decides both the sentence and the separator: 7049 lights read "7.049 Lights" under de_DE,
    // while en_US groups with a comma.
    const char* language;
    // Part of the lookup key. A text stored under PlannerPage is not found under MainWindow, even
    // with the same words.
    const char* context;
    // Must match the catalogue's key character for character, placeholders included. When nothing
    // matches, Qt gives back this text with only the number filled in, so a mistyped key shows up
    // as "1 night(s)".
    const char* source;
    // Does two jobs in the lookup: it picks the singular or plural form and replaces %Ln. Zero
    // takes the plural in English, as in "0 of {total} nights offer".
    int n;
    // The whole result, compared exactly. Placeholders in braces stay as they are, since the
    // lookup fills in nothing but the count.
    const char* expected;
    // Separates two uses of the same words in one context. It comes last with a null default so
    // that rows without it can leave it out. With "out of", German expects "3 Projekten", the form
    // that follows "von". Qt falls back to the entry without a disambiguation when it finds none
    // with it, so a row proves the right entry was used only where the two wordings differ.
    const char* disambiguation = nullptr;
};

class CountedPageTexts : public testing::TestWithParam<PageCount> {
protected:
    // Runs after a failed expectation too, so a German row cannot leave its translators and
    // separators to the next test in the process.
    void TearDown() override { apply_language(*QCoreApplication::instance(), QLocale(QStringLiteral("en_US"))); }
};

// One body serves the whole table; the test's name tells which row failed.
TEST_P(CountedPageTexts, ReadInTheirNumber)
{
    const PageCount& c = GetParam();
    // Has to come before the lookup: %Ln is written with the default locale, so "1.200" appears
    // only once German is the default as well as the language of the texts. The application object
    // must already exist here.
    apply_language(*QCoreApplication::instance(), QLocale(QString::fromLatin1(c.language)));
    // The expected text is read as UTF-8 because the German rows hold umlauts and dashes; the
    // locale names above are plain ASCII, for which Latin-1 is enough.
    EXPECT_EQ(QCoreApplication::translate(c.context, c.source, c.disambiguation, c.n), QString::fromUtf8(c.expected));
}

// Shared texts are lookup keys, not just long strings: changing a letter or a space here without
// changing the catalogue makes the rows using it fail.
constexpr const char* kLimitingLine =
    "The limiting line for {filter} is {line}: {minutes} model minutes. The remaining "
    "{remaining} needs at least %Ln comparable night(s).";
// Used with 1200 in both languages, which tests the separator inside a long sentence: "1,200
// comparable nights" against "1.200 vergleichbare Nächte".
constexpr const char* kOffersMinutes =
    "{line} offers {minutes} model minutes. The remaining {remaining} needs at least %Ln comparable night(s).";
// The count governs the verb here, while "nights" belongs to {total} and stays plural: 1 gives "1
// of {total} nights offers", 0 gives "0 of {total} nights offer".
constexpr const char* kSchedule = "{filter}: %Ln of {total} nights offer(s) an exposure window. Selected: {date}.";
constexpr const char* kSeparateFields =
    "This project covers %Ln separate field(s) — listed on the right and numbered in the picture. Everything above "
    "describes the field with the most frames, not the project as a whole.";
// The noun is not in the text, so the verb alone shows the number: for 1, "exist(s)" becomes
// "exists".
constexpr const char* kOneVolumeOnly = "%Ln of {total} currently exist(s) on one volume only. A backup changes that "
                                       "once its folder is added to the catalogue.";

// Rows are positional: name, language, context, source, count, expected text and, where needed,
// the disambiguation. Some sources carry no "(s)" and still change: ", %Ln changed since they were
// scanned" turns into "it was scanned" for 1, which only a stored singular form can give.
const PageCount kPageCounts[] = {
    // Planner
    {"PlannerOneNightCompared", "en_US", "PlannerPage", "%Ln night(s)", 1, "1 night"},
    {"PlannerNightsCompared", "en_US", "PlannerPage", "%Ln night(s)", 365, "365 nights"},
    {"PlannerOneGoal", "en_US", "PlannerPage", "%Ln goal(s)", 1, "1 goal"},
    {"PlannerGoals", "en_US", "PlannerPage", "%Ln goal(s)", 2, "2 goals"},
    {"PlannerGermanOneNight", "de_DE", "PlannerPage", "%Ln night(s)", 1, "1 Nacht"},
    {"PlannerOneUsableNight", "en_US", "PlannerPage", kSchedule, 1,
     "{filter}: 1 of {total} nights offers an exposure window. Selected: {date}."},
    {"PlannerUsableNights", "en_US", "PlannerPage", kSchedule, 0,
     "{filter}: 0 of {total} nights offer an exposure window. Selected: {date}."},
    {"PlannerGermanOneUsableNight", "de_DE", "PlannerPage", kSchedule, 1,
     "{filter}: 1 von {total} Nächten bietet ein Belichtungsfenster. Gewählt: {date}."},
    {"PlannerOneComparableNight", "en_US", "PlannerPage", kLimitingLine, 1,
     "The limiting line for {filter} is {line}: {minutes} model minutes. The remaining {remaining} needs at least 1 "
     "comparable night."},
    {"PlannerComparableNights", "en_US", "PlannerPage", kOffersMinutes, 1200,
     "{line} offers {minutes} model minutes. The remaining {remaining} needs at least 1,200 comparable nights."},
    {"PlannerGermanComparableNights", "de_DE", "PlannerPage", kOffersMinutes, 1200,
     "{line} bietet {minutes} Modellminuten. Die verbleibenden {remaining} brauchen mindestens 1.200 vergleichbare "
     "Nächte."},
    {"PlannerOneFrameLeft", "en_US", "PlannerPage", "{duration} and %Ln frame(s)", 1, "{duration} and 1 frame"},
    {"PlannerFramesLeft", "en_US", "PlannerPage", "{duration} and %Ln frame(s)", 12, "{duration} and 12 frames"},
    {"PlannerGermanOneFrameLeft", "de_DE", "PlannerPage", "{duration} and %Ln frame(s)", 1, "{duration} und 1 Bild"},
    // Status bar and scan messages
    {"StatusOneFrame", "en_US", "MainWindow", "%Ln frame(s)", 1, "1 frame"},
    {"StatusFrames", "en_US", "MainWindow", "%Ln frame(s)", 11094, "11,094 frames"},
    {"StatusOneLight", "en_US", "MainWindow", "%Ln light(s)", 1, "1 light"},
    {"StatusGermanLights", "de_DE", "MainWindow", "%Ln light(s)", 7049, "7.049 Lights"},
    {"ScanOneFinding", "en_US", "MainWindow", " — %Ln finding(s) under Data hygiene", 1,
     " — 1 finding under Data hygiene"},
    {"ScanFindings", "en_US", "MainWindow", " — %Ln finding(s) under Data hygiene", 5850,
     " — 5,850 findings under Data hygiene"},
    {"ScanGermanOneFinding", "de_DE", "MainWindow", " — %Ln finding(s) under Data hygiene", 1,
     " — 1 Befund unter Datenhygiene"},
    {"ChecksumsOneChanged", "en_US", "MainWindow", ", %Ln changed since they were scanned", 1,
     ", 1 changed since it was scanned"},
    {"ChecksumsChanged", "en_US", "MainWindow", ", %Ln changed since they were scanned", 2,
     ", 2 changed since they were scanned"},
    {"ChecksumsOfOne", "en_US", "MainWindow", "{hashed} of %Ln checksum(s) computed", 1,
     "{hashed} of 1 checksum computed"},
    {"ChecksumsGermanOfMany", "de_DE", "MainWindow", "{hashed} of %Ln checksum(s) computed", 4,
     "{hashed} von 4 Prüfsummen berechnet"},
    // Target field
    {"FieldSeparateFields", "en_US", "TargetFieldPanel", kSeparateFields, 25,
     "This project covers 25 separate fields — listed on the right and numbered in the picture. Everything above "
     "describes the field with the most frames, not the project as a whole."},
    {"FieldGermanSeparateFields", "de_DE", "TargetFieldPanel", kSeparateFields, 3,
     "Dieses Projekt umfasst 3 getrennte Felder – rechts aufgelistet und im Bild nummeriert. Alles oben beschreibt "
     "das Feld mit den meisten Frames, nicht das Projekt als Ganzes."},
    {"FieldOneHeaderLight", "en_US", "TargetFieldPanel", "FITS header · %Ln light(s)", 1, "FITS header · 1 light"},
    {"FieldHeaderLights", "en_US", "TargetFieldPanel", "FITS header · %Ln light(s)", 1200,
     "FITS header · 1,200 lights"},
    {"FieldSomeOfTheLights", "en_US", "TargetFieldPanel", "{source} · {frames} of %Ln light(s)", 40,
     "{source} · {frames} of 40 lights"},
    // Overview and a night's blocks
    {"OverviewCaptureFolders", "en_US", "DashboardPage", "%Ln capture folder(s), last read {when}.", 2,
     "2 capture folders, last read {when}."},
    {"OverviewGermanCaptureFolders", "de_DE", "DashboardPage", "%Ln capture folder(s), last read {when}.", 1200,
     "1.200 Aufnahmeordner, zuletzt gelesen {when}."},
    {"BlockOneLight", "en_US", "SessionBlock", "%Ln light(s) · {integration}", 1, "1 light · {integration}"},
    {"BlockLights", "en_US", "SessionBlock", "%Ln light(s) · {integration}", 3, "3 lights · {integration}"},
    // Calibration
    {"CalibrationOneCamera", "en_US", "CalibrationPage", "%Ln camera(s) in the light archive", 1,
     "1 camera in the light archive"},
    {"CalibrationGermanOneCamera", "de_DE", "CalibrationPage", "%Ln camera(s) in the light archive", 1,
     "1 Kamera im Light-Archiv"},
    {"CalibrationOneConfiguration", "en_US", "CalibrationPage", "%Ln capture configuration(s)", 1,
     "1 capture configuration"},
    {"CalibrationOneProjectCovered", "en_US", "CalibrationPage", "{complete}/%Ln project(s) covered · {integration}", 1,
     "{complete}/1 project covered · {integration}"},
    {"CalibrationProjectsCovered", "en_US", "CalibrationPage", "{complete}/%Ln project(s) covered · {integration}", 3,
     "{complete}/3 projects covered · {integration}"},
    {"CalibrationOneBiasFrame", "en_US", "CalibrationPage", "%Ln matching bias frame(s)", 1, "1 matching bias frame"},
    {"CalibrationGermanDarkFlats", "de_DE", "CalibrationPage", "%Ln matching dark flat(s)", 20,
     "20 passende Darkflats"},
    // File tasks
    {"DuplicatesOneGroup", "en_US", "DuplicatesTask", "%Ln group(s) selected: {files}, {size}.", 1,
     "1 group selected: {files}, {size}."},
    {"DuplicatesOneSurplusCopy", "en_US", "DuplicatesTask", "%Ln surplus copy(ies)", 1, "1 surplus copy"},
    {"DuplicatesSurplusCopies", "en_US", "DuplicatesTask", "%Ln surplus copy(ies)", 5603, "5,603 surplus copies"},
    {"DuplicatesGermanOneGroup", "de_DE", "DuplicatesTask", "%Ln group(s) selected: {files}, {size}.", 1,
     "1 Gruppe ausgewählt: {files}, {size}."},
    {"OffloadOneRun", "en_US", "OffloadTask", "%Ln run(s) selected: {files}, {size}.", 1,
     "1 run selected: {files}, {size}."},
    {"OffloadRuns", "en_US", "OffloadTask", "%Ln run(s) selected: {files}, {size}.", 2,
     "2 runs selected: {files}, {size}."},
    {"OffloadOneFile", "en_US", "OffloadTask", "%Ln file(s)", 1, "1 file"},
    {"OffloadGermanFiles", "de_DE", "OffloadTask", "%Ln file(s)", 5291, "5.291 Dateien"},
    {"BackupOneOnOneVolume", "en_US", "BackupTask", kOneVolumeOnly, 1,
     "1 of {total} currently exists on one volume only. A backup changes that once its folder is added to the "
     "catalogue."},
    {"BackupGermanOneOnOneVolume", "de_DE", "BackupTask", kOneVolumeOnly, 1,
     "1 von {total} liegt derzeit nur auf einem Laufwerk. Eine Sicherung ändert das, sobald ihr Ordner in den "
     "Katalog aufgenommen ist."},
    {"BackupOutOfOneProject", "en_US", "BackupTask", "%Ln project(s)", 1, "1 project", "out of"},
    {"BackupGermanOutOfProjects", "de_DE", "BackupTask", "%Ln project(s)", 3, "3 Projekten", "out of"},
    {"BackupOfOneProjectSelected", "en_US", "BackupTask", "{count} of %Ln project(s) selected: {files}, {size}.", 1,
     "{count} of 1 project selected: {files}, {size}."},
    {"BackupOneRawFrame", "en_US", "BackupTask", "%Ln raw frame(s)", 1, "1 raw frame"},
    {"BackupRawFrames", "en_US", "BackupTask", "%Ln raw frame(s)", 5291, "5,291 raw frames"},
};

// The lambda replaces GoogleTest's running index with the row's name, giving for example
// Pages/CountedPageTexts.ReadInTheirNumber/PlannerOneGoal. That keeps a filter on one case valid
// when rows are added or moved.
INSTANTIATE_TEST_SUITE_P(Pages, CountedPageTexts, testing::ValuesIn(kPageCounts),
                         [](const testing::TestParamInfo<PageCount>& info) { return std::string(info.param.name); });

}  // namespace
