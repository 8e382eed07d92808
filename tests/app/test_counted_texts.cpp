// Counted texts take the language's singular and plural through the
// translation catalogues the program installs, in English as in German.
#include "app/startup.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QLocale>

using namespace keldary;

namespace {

// Looks up counted texts in a given language and compares the finished sentence, so that a missing
// plural form, a wrong separator or a changed source text makes a named test fail. The rows of one
// table drive a single test body, which installs the row's language and then asks Qt for the text.
// A separate test does the same for a date, whose format string is itself translated. Both change
// the translators and the default locale of the whole process, so both end by going back to
// English: the fixture does it for the table, the date test by its own last line.
struct Counted {
    // Used as the test's name by the generator at the end of the table. Two rows with the same
    // name, or a name with a space or a hyphen, stop the test program at registration.
    const char* name;
    // A locale name as the system would report it, not necessarily one with a catalogue: "C" and
    // "fr_FR" are here to check the fallback to English.
    const char* language;
    // The same source can be stored once per context and worded differently in each. German calls
    // a frame "Bild" under EquipmentBrowser and OrganiseTask but "Aufnahme" under BackupTask, so a
    // row tests its own context and no other.
    const char* context;
    // The untranslated text as the catalogue stores it. English needs a catalogue entry too:
    // without one, Qt fills in the number but leaves the "(s)", and the row would read "1
    // session(s)" instead of "1 session".
    const char* source;
    // Chooses the form and is then written in place of %Ln. In English and German 1 takes the
    // singular, while 0 and the larger counts take the plural: "0 sessions", "3 Sitzungen".
    int n;
    // Compared in full. {size}, {root} and the %1 in "moved into “%1”" are expected unchanged,
    // because the lookup replaces only the count.
    const char* expected;
};

// Carries no data of its own; it exists to hand a row to the test and to clean up after it.
class CountedTexts : public testing::TestWithParam<Counted> {
protected:
    // Translators and default locale belong to the process, not to the test. Without this, a test
    // running after a German row and expecting English would depend on the order of the tests.
    // GoogleTest calls it even when the row failed.
    void TearDown() override { apply_language(*QCoreApplication::instance(), QLocale(QStringLiteral("en_US"))); }
};

// The expectation is not fatal and comes last, so the clean-up follows whether or not the texts
// agree.
TEST_P(CountedTexts, ReadInTheLanguagesNumber)
{
    const Counted& c = GetParam();
    // Must precede the lookup, which has no language argument and answers from what is installed.
    // It also has to replace the previous row's language completely: an English row after a German
    // one would otherwise still read German.
    apply_language(*QCoreApplication::instance(), QLocale(QString::fromLatin1(c.language)));
    // The null disambiguation means that these rows reach only entries stored without one. The
    // count goes in last, and %Ln writes it with the default locale, so 5662 becomes "5,662" in
    // English and "5.662" in German.
    EXPECT_EQ(QCoreApplication::translate(c.context, c.source, nullptr, c.n), QString::fromUtf8(c.expected));
}

// Where the count touches more than a noun, the row checks the whole sentence: for 1, "could not
// be linked and are listed only" becomes "is listed only", and "target and equipment alias(es)"
// becomes "target or equipment alias". The row for "C" expects "4,858 frames" although Qt's own C
// locale writes 4858 without a separator, so falling back to English has to change the default
// locale and not just the texts.
const Counted kCounted[] = {
    {"EnglishTarget", "en_US", "ActivityHeatmapCanvas", "%Ln target(s): {targets}", 1, "1 target: {targets}"},
    {"EnglishTargets", "en_US", "ActivityHeatmapCanvas", "%Ln target(s): {targets}", 2, "2 targets: {targets}"},
    {"GermanTarget", "de_DE", "ActivityHeatmapCanvas", "%Ln target(s): {targets}", 1, "1 Ziel: {targets}"},
    {"EnglishFrame", "en_US", "EquipmentBrowser", "%Ln frame(s)", 1, "1 frame"},
    {"EnglishThousandsOfFrames", "en_US", "EquipmentBrowser", "%Ln frame(s)", 5662, "5,662 frames"},
    {"GermanThousandsOfFrames", "de_DE", "EquipmentBrowser", "%Ln frame(s)", 5662, "5.662 Bilder"},
    {"EnglishSession", "en_US", "EquipmentBrowser", "%Ln session(s)", 1, "1 session"},
    {"GermanSession", "de_DE", "EquipmentBrowser", "%Ln session(s)", 1, "1 Sitzung"},
    {"GermanSessions", "de_DE", "EquipmentBrowser", "%Ln session(s)", 3, "3 Sitzungen"},
    {"EnglishNoSessions", "en_US", "EquipmentBrowser", "%Ln session(s)", 0, "0 sessions"},
    {"EnglishSubframe", "en_US", "ProjectFramesPanel", "Why? (optional, kept with the verdict for %Ln subframe(s))", 1,
     "Why? (optional, kept with the verdict for 1 subframe)"},
    {"GermanSubframe", "de_DE", "ProjectFramesPanel", "Why? (optional, kept with the verdict for %Ln subframe(s))", 1,
     "Warum? (optional, wird mit dem Urteil für 1 Einzelbild gespeichert)"},
    {"EnglishLocation", "en_US", "ScanRootsPage", "%Ln location(s)", 1, "1 location"},
    {"EnglishSource", "en_US", "ScanRootsPage", "%Ln source(s)", 1, "1 source"},
    {"GermanSources", "de_DE", "ScanRootsPage", "%Ln source(s)", 2, "2 Quellen"},
    {"EnglishQuarantinePlan", "en_US", "QuarantinePage", "The plan moves %Ln subframe(s) ({size}) out into quarantine.",
     141, "The plan moves 141 subframes ({size}) out into quarantine."},
    {"EnglishQuarantineReturn", "en_US", "QuarantinePage",
     "The plan brings %Ln subframe(s) ({size}) back from quarantine.", 1,
     "The plan brings 1 subframe ({size}) back from quarantine."},
    {"GermanQuarantinePlan", "de_DE", "QuarantinePage", "The plan moves %Ln subframe(s) ({size}) out into quarantine.",
     1, "Der Plan lagert 1 Einzelbild ({size}) in die Quarantäne aus."},
    {"EnglishOneNightOnTheRail", "en_US", "ProjectBrowser", "%Ln night(s) · {integration}", 1,
     "1 night · {integration}"},
    {"GermanOneNightOnTheRail", "de_DE", "ProjectBrowser", "%Ln night(s) · {integration}", 1,
     "1 Nacht · {integration}"},
    {"GermanNightsOnTheRail", "de_DE", "ProjectBrowser", "%Ln night(s) · {integration}", 3, "3 Nächte · {integration}"},
    {"EnglishOneNightOfAFilter", "en_US", "ProjectAnalysisPanel", "%Ln night(s) · {frames} lights", 1,
     "1 night · {frames} lights"},
    {"GermanOneNightOfACause", "de_DE", "ProjectAnalysisPanel", "%Ln night(s) · {duration}", 1, "1 Nacht · {duration}"},
    {"EnglishOneVerdictByHand", "en_US", "ScanRootsPage", "• %Ln verdict(s) made by hand", 1,
     "• 1 verdict made by hand"},
    {"EnglishVerdictsByHand", "en_US", "ScanRootsPage", "• %Ln verdict(s) made by hand", 4,
     "• 4 verdicts made by hand"},
    {"GermanOneVerdictByHand", "de_DE", "ScanRootsPage", "• %Ln verdict(s) made by hand", 1, "• 1 Urteil von Hand"},
    {"EnglishOneNightMoved", "en_US", "ProjectDetailPage", "%Ln night(s) moved into “%1”", 1,
     "1 night moved into “%1”"},
    {"EnglishOneNightAnalysed", "en_US", "NightAssessmentRun", "%Ln night(s) analysed", 1, "1 night analysed"},
    {"GermanOneNightAnalysed", "de_DE", "NightAssessmentRun", "%Ln night(s) analysed", 1, "1 Nacht analysiert"},
    {"EnglishGoalReached", "en_US", "ProjectDetailPage", "Capture plan complete · %Ln goals reached", 1,
     "Capture plan complete · 1 goal reached"},
    // A system without a language, or with one the program does not speak,
    // reads English: with its counted forms and its numbers.
    {"EnglishWhereTheSystemHasNoLanguage", "C", "EquipmentBrowser", "%Ln frame(s)", 4858, "4,858 frames"},
    {"EnglishWhereTheSystemHasNoLanguageOne", "C", "EquipmentBrowser", "%Ln session(s)", 1, "1 session"},
    {"EnglishForALanguageNotSpoken", "fr_FR", "ScanRootsPage", "%Ln location(s)", 1, "1 location"},
    {"EnglishOneRun", "en_US", "ScanRootsPage", "%Ln run(s)", 1, "1 run"},
    {"EnglishRuns", "en_US", "ScanRootsPage", "%Ln run(s)", 3, "3 runs"},
    {"GermanOneRun", "de_DE", "ScanRootsPage", "%Ln run(s)", 1, "1 Durchlauf"},
    {"EnglishOneFileSeen", "en_US", "ScanRootsPage", "%Ln FITS file(s) seen", 1, "1 FITS file seen"},
    {"EnglishOneOpenGoal", "en_US", "PlannerPage", "{project} · %Ln open goal(s) · next: {goal} ({remaining})", 1,
     "{project} · 1 open goal · next: {goal} ({remaining})"},
    {"GermanOpenGoals", "de_DE", "PlannerPage", "{project} · %Ln open goal(s) · next: {goal} ({remaining})", 2,
     "{project} · 2 offene Ziele · als Nächstes: {goal} ({remaining})"},
    {"EnglishOneNightCompared", "en_US", "PlannerPage", "%Ln night(s) compared", 1, "1 night compared"},
    {"EnglishRoadmapNights", "en_US", "PlannerPage", "%Ln roadmap night(s) calculated", 365,
     "365 roadmap nights calculated"},
    {"EnglishComparingOneNight", "en_US", "PlannerPage", "Comparing %Ln night(s)…", 1, "Comparing 1 night…"},
    {"EnglishOneBackupFile", "en_US", "BackupTask", "%Ln file(s) ({size}) into {root}.", 1,
     "1 file ({size}) into {root}."},
    {"EnglishThousandsOfBackupFiles", "en_US", "BackupTask", "%Ln file(s) ({size}) into {root}.", 5291,
     "5,291 files ({size}) into {root}."},
    {"GermanOneBackupFile", "de_DE", "BackupTask", "%Ln file(s) ({size}) into {root}.", 1,
     "1 Datei ({size}) nach {root}."},
    {"EnglishOneFileCopied", "en_US", "BackupTask", "%Ln file(s) copied and verified. Recorded in {name}.", 1,
     "1 file copied and verified. Recorded in {name}."},
    {"EnglishOneOrganisedFile", "en_US", "OrganiseTask", "%Ln file(s) ({size}) into {root}.", 1,
     "1 file ({size}) into {root}."},
    {"EnglishOneFileMoved", "en_US", "OrganiseTask", "%Ln file(s) moved. Recorded in {name}.", 1,
     "1 file moved. Recorded in {name}."},
    {"EnglishOneDuplicateFile", "en_US", "DuplicatesTask", "%Ln file(s) ({size}) into {root}.", 1,
     "1 file ({size}) into {root}."},
    {"EnglishOneOffloadFile", "en_US", "OffloadTask", "%Ln file(s) ({size}) into {root}.", 1,
     "1 file ({size}) into {root}."},
    {"EnglishOneQuarantineMove", "en_US", "QuarantinePage",
     "%Ln file(s) will be moved. Nothing is deleted, and the run can be undone. Continue?", 1,
     "1 file will be moved. Nothing is deleted, and the run can be undone. Continue?"},
    {"EnglishOneFileMissing", "en_US", "QuarantinePage", "%Ln file(s) were not found on disk.", 1,
     "1 file was not found on disk."},
    {"EnglishOneProjectReady", "en_US", "DashboardPage", "%Ln project(s)", 1, "1 project"},
    {"EnglishOneObservingSession", "en_US", "DashboardPage", "%Ln observing session(s)", 1, "1 observing session"},
    {"EnglishOneFileInAFolder", "en_US", "ScanRootsPage", "%Ln file(s)", 1, "1 file"},
    {"EnglishOneSessionNeedsAssignments", "en_US", "ActivityHeatmapCanvas", "%Ln session(s) need assignments", 1,
     "1 session needs assignments"},
    {"GermanOneAuxiliaryExposure", "de_DE", "ActivityHeatmapCanvas", "%Ln auxiliary exposure(s)", 1, "1 Hilfsaufnahme"},
    {"GermanObservingSessions", "de_DE", "DashboardPage", "%Ln observing session(s)", 212, "212 Beobachtungssitzungen"},
    {"EnglishDarkUsedByOneProject", "en_US", "CalibrationPage", "%Ln project(s)", 1, "1 project"},
    {"EnglishDarkUsedByProjects", "en_US", "CalibrationPage", "%Ln project(s)", 3, "3 projects"},
    {"GermanDarkUsedByOneProject", "de_DE", "CalibrationPage", "%Ln project(s)", 1, "1 Projekt"},
    {"GermanOneUsableNight", "de_DE", "_PlannerCalendar",
     "%Ln usable night(s) · {total} min total · best night {peak} min.", 1,
     "1 nutzbare Nacht · {total} min insgesamt · beste Nacht {peak} min."},
    {"GermanThousandsOfDays", "de_DE", "BackupDialog", "%Ln day(s)", 1500, "1.500 Tage"},
    {"GermanOneRowFewer", "de_DE", "BackupDialog", "%Ln row(s) fewer than now", 1, "1 Zeile weniger als jetzt"},
    {"EnglishOneWorkingSet", "en_US", "QuarantinePage", "%Ln working set(s), {frames}, {linked} hard linked.", 1,
     "1 working set, {frames}, {linked} hard linked."},
    {"GermanWorkingSets", "de_DE", "QuarantinePage", "%Ln working set(s), {frames}, {linked} hard linked.", 2,
     "2 Arbeitssätze, {frames}, {linked} fest verknüpft."},
    {"EnglishOneExportedSubframe", "en_US", "QuarantinePage", "%Ln subframe(s)", 1, "1 subframe"},
    {"GermanOneExportedSubframe", "de_DE", "QuarantinePage", "%Ln subframe(s)", 1, "1 Einzelbild"},
    {"EnglishOneListedOnly", "en_US", "QuarantinePage",
     "%Ln could not be linked and are listed only - a hard link needs the same volume.", 1,
     "1 could not be linked and is listed only - a hard link needs the same volume."},
    {"GermanListedOnly", "de_DE", "QuarantinePage",
     "%Ln could not be linked and are listed only - a hard link needs the same volume.", 2,
     "2 konnten nicht verknüpft werden und sind nur aufgelistet - eine feste Verknüpfung braucht dasselbe Laufwerk."},
    {"EnglishOneChangedFile", "en_US", "StackingPlanPanel", "%Ln changed file(s)", 1, "1 changed file"},
    {"EnglishChangedFiles", "en_US", "StackingPlanPanel", "%Ln changed file(s)", 2, "2 changed files"},
    {"GermanOneChangedFile", "de_DE", "StackingPlanPanel", "%Ln changed file(s)", 1, "1 geänderte Datei"},
    {"GermanUnverifiablePaths", "de_DE", "StackingPlanPanel", "%Ln unverifiable path(s)", 3, "3 nicht prüfbare Pfade"},
    {"GermanOneFileNotWritten", "de_DE", "BackupTask", "%Ln file(s) cannot be written: {reason}", 1,
     "1 Datei kann nicht geschrieben werden: {reason}"},
    {"GermanOneFrameWithoutPlace", "de_DE", "BackupTask",
     "%Ln frame(s) have no place in the copy and stay where they are: {reason}", 1,
     "1 Aufnahme hat keinen Platz in der Kopie und bleibt, wo sie ist: {reason}"},
    {"GermanOneDuplicateNotMoved", "de_DE", "DuplicatesTask", "%Ln file(s) cannot be moved: {reason}", 1,
     "1 Datei kann nicht verschoben werden: {reason}"},
    {"EnglishOneOffloadNotMoved", "en_US", "OffloadTask", "%Ln file(s) cannot be moved: {reason}", 1,
     "1 file cannot be moved: {reason}"},
    {"EnglishOneOffloadedFile", "en_US", "OffloadTask", "%Ln file(s) moved. Recorded in {name}.", 1,
     "1 file moved. Recorded in {name}."},
    {"GermanDuplicatesMoved", "de_DE", "DuplicatesTask", "%Ln file(s) moved. Recorded in {name}.", 4,
     "4 Dateien verschoben. Festgehalten in {name}."},
    {"EnglishOneFileRestored", "en_US", "OrganisePage", "%Ln file(s) restored, {failed} could not be.", 1,
     "1 file restored, {failed} could not be."},
    {"EnglishThousandsOfFilesCopied", "en_US", "OrganisePage", "%Ln file(s) copied", 1200, "1,200 files copied"},
    {"GermanOneFileMovedInTheHistory", "de_DE", "OrganisePage", "%Ln file(s) moved", 1, "1 Datei verschoben"},
    {"EnglishPutOneFileBack", "en_US", "OrganisePage", "Put %Ln file(s) back where they came from?", 1,
     "Put 1 file back where it came from?"},
    {"EnglishResetRemovesOneFrame", "en_US", "BackupDialog", "%Ln catalogued frame(s)", 1, "1 catalogued frame"},
    {"EnglishResetRemovesFrames", "en_US", "BackupDialog", "%Ln catalogued frame(s)", 250000,
     "250,000 catalogued frames"},
    {"GermanResetRemovesOneFilter", "de_DE", "BackupDialog", "%Ln described filter(s)", 1, "1 beschriebener Filter"},
    {"EnglishResetRemovesOneAlias", "en_US", "BackupDialog", "%Ln target and equipment alias(es)", 1,
     "1 target or equipment alias"},
    {"GermanResetRemovesAliases", "de_DE", "BackupDialog", "%Ln target and equipment alias(es)", 2,
     "2 Ziel- und Ausrüstungsaliasse"},
    {"EnglishResetRemovesOneSetting", "en_US", "BackupDialog", "%Ln saved setting(s) or threshold set(s)", 1,
     "1 saved setting or threshold set"},
    {"EnglishResetRemovesOneStatedValue", "en_US", "BackupDialog", "%Ln field value(s) stated by hand", 1,
     "1 field value stated by hand"},
    {"GermanResetRemovesOneRating", "de_DE", "BackupDialog", "%Ln project rating(s)", 1, "1 Projektbewertung"},
    {"EnglishOneFrameHandedOver", "en_US", "OrganiseTask",
     "Limited to the %Ln frame(s) handed over from the file browser.", 1,
     "Limited to the 1 frame handed over from the file browser."},
    {"GermanOneFrameWaiting", "de_DE", "OrganiseTask", "%Ln frame(s) from {scope} are waiting for an archive root.", 1,
     "1 Bild aus {scope} wartet auf einen Archivordner."},
    {"EnglishOneFrameWaiting", "en_US", "OrganiseTask", "%Ln frame(s) from {scope} are waiting for an archive root.", 1,
     "1 frame from {scope} is waiting for an archive root."},
    {"GermanPutFilesBack", "de_DE", "OrganisePage", "Put %Ln file(s) back where they came from?", 5662,
     "5.662 Dateien dorthin zurücklegen, woher sie kamen?"},
};

// Makes one test per row, such as Catalogues/CountedTexts.ReadInTheLanguagesNumber/GermanSession.
// The rows are copied, but their pointers refer to string literals, which live as long as the
// program.
INSTANTIATE_TEST_SUITE_P(Catalogues, CountedTexts, testing::ValuesIn(kCounted),
                         [](const testing::TestParamInfo<Counted>& info) { return std::string(info.param.name); });

// The English planner writes a night's date the English way, the German the German way.
TEST(NightDates, FollowTheLanguage)
{
    // A Tuesday, with a day above 12: 15 cannot be read as a month, so a swapped order of day and
    // month would show in the result.
    const QDate night(2026, 12, 15);
    // Switches the language and returns the date as that language writes it. The switch stays in
    // force after the call, so the caller has to restore English.
    const auto shown = [&](const char* language) {
        // Needed before both the format and the names are fetched: the format comes from the
        // installed translators, the names of days and months from the default locale.
        apply_language(*QCoreApplication::instance(), QLocale(QString::fromLatin1(language)));
        // Two sources meet here. The translated format sets the order and punctuation, and the
        // default-constructed QLocale supplies "Tue" or "Di.". If German had no entry for the
        // format, the English one would come back unchanged and give German names in English
        // order. The longer string is the disambiguation, part of the key and never shown.
        return QLocale().toString(night,
                                  QCoreApplication::translate("PlannerPage", "ddd, MMM d, yyyy",
                                                              "date of a night in the schedule (QDate format)"));
    };
    // The source text is already a valid English format, so this holds with or without an English
    // entry for it.
    EXPECT_EQ(shown("en_US"), QStringLiteral("Tue, Dec 15, 2026"));
    // Runs after the English call, so it also shows that a second switch takes effect in the same
    // process. The dot after "Di" comes from the locale's short day name.
    EXPECT_EQ(shown("de_DE"), QStringLiteral("Di., 15.12.2026"));
    // This test uses no fixture, so no TearDown does this for it. The expectations above do not
    // end the test when they fail, so this line is still reached.
    apply_language(*QCoreApplication::instance(), QLocale(QStringLiteral("en_US")));
}

}  // namespace
