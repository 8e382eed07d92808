// The self-check's probes, its report and its failure handling, in process.
#include "app/self_check.h"
#include "app/startup.h"
#include "base/errors.h"
#include "db/engine.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>
#include <zlib.h>

#include <filesystem>
#include <functional>

namespace fs = std::filesystem;
using namespace keldary;
using namespace keldary::self_check;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Hands back a reference into the caller's vector, so the vector must outlive it. A missing name
// throws, which fails the test at once instead of leaving it with a result that is not there.
const Result& by_name(const std::vector<Result>& results, const std::string& name)
{
    for (const auto& r : results)
        if (r.name == name) return r;
    throw std::runtime_error("no result named " + name);
}

// Writes the text exactly as given and adds no line feed, so a caller can make a file whose last
// line is unfinished. The ASSERT leaves only this helper; the calling test goes on.
void write_gzip(const fs::path& path, const std::string& text)
{
    gzFile gz = gzopen(path.string().c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, text.data(), unsigned(text.size()));
    gzclose(gz);
}

// Opens the file, or creates it if absent, and runs every statement in the string. Closing the
// last connection folds a write-ahead log back into the file, so the tests can compare the main
// file's bytes alone.
void exec_sql(const fs::path& file, const char* sql)
{
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.string().c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

}  // namespace

TEST(SelfCheck, EveryCheckPassesOnAFreshDataFolderAndSaysWhatItFound)
{
    test::TempDataHome home;
    // Counted before run(), because the translation check installs a translator of its own and the
    // comparison further down needs the earlier number.
    const size_t translators_before = _translators().size();
    const auto results = run();
    // Fatal on purpose: the loop below indexes names by the position of each result, so a
    // different count would read past its end.
    ASSERT_EQ(results.size(), 10u);
    // Pins the order as well as the names; a check added to run() needs its place here and a new
    // count above.
    const std::vector<std::string> names{"environment",      "data directory",   "translations (de)", "catalogue file",
                                         "object catalogue", "migrations",       "time zones",        "cfitsio",
                                         "night model",      "database contents"};
    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].name, names[i]);
        EXPECT_TRUE(results[i].ok) << results[i].name << "\n" << results[i].detail;
    }

    EXPECT_TRUE(contains(results[0].detail, "version: 0.9.31\nfrozen: False\nexecutable: ")) << results[0].detail;
    const auto& data = by_name(results, "data directory").detail;
    EXPECT_TRUE(contains(data, "data directory: " + home.data_dir().string() + "\n")) << data;
    EXPECT_TRUE(contains(data, "\ndatabase: not created yet")) << data;
    EXPECT_TRUE(fs::is_directory(home.data_dir()));  // asking for the folder creates it

    const auto& tr = by_name(results, "translations (de)").detail;
    EXPECT_TRUE(contains(tr, "keldary_de.qm\npresent: True\n\"Projects\" in German: \"Projekte\"")) << tr;
    // The check takes out the German it put in: the interface stays as it was.
    EXPECT_EQ(_translators().size(), translators_before);
    // With no German translator installed, translate() returns the source text. "Projekte" here
    // would mean the probe's translator was still active.
    EXPECT_EQ(QCoreApplication::translate("MainWindow", "Projects"), QStringLiteral("Projects"));

    EXPECT_TRUE(contains(by_name(results, "catalogue file").detail, "present: True\nsize: "));
    const auto& cat = by_name(results, "object catalogue").detail;
    EXPECT_TRUE(contains(cat, "  NGC 7331")) << cat;
    EXPECT_TRUE(contains(cat, "name search \"M 31\": M 31")) << cat;
    const auto& mig = by_name(results, "migrations").detail;
    EXPECT_TRUE(contains(mig, "required files missing: none\nrevision files: ")) << mig;
    EXPECT_TRUE(contains(mig, "\nhead: ")) << mig;
    const auto& tz = by_name(results, "time zones").detail;
    // Berlin is one hour ahead of UTC in winter and two in summer, so 2:00:00 in July shows that
    // the daylight saving rules were applied and not just the base offset.
    EXPECT_TRUE(contains(tz, "Europe/Berlin offset in July: 2:00:00\nzones available: ")) << tz;
    const auto& fits = by_name(results, "cfitsio").detail;
    EXPECT_TRUE(contains(fits, "read back: frame type 'light', exposure 60.0, 4x4")) << fits;
    const auto& night = by_name(results, "night model").detail;
    EXPECT_TRUE(contains(night, "astronomical night: 27")) << night;
    // Exact figures can hold on whatever day the test runs only if the probe works on a fixed
    // night and not on today's.
    EXPECT_TRUE(contains(night, "\nmoon illumination: 4%")) << night;
    EXPECT_EQ(by_name(results, "database contents").detail, "no database yet - nothing to read");
    // The self-check never creates the catalogue it inspects.
    EXPECT_FALSE(fs::exists(home.database()));
}

// The expected text spells out the head revision, so a new migration means changing 0022 here.
TEST(SelfCheck, DatabaseContentsAreReadWithoutChangingTheFile)
{
    test::TempDataHome home;
    db::init();
    db::reset();
    const auto r = check_database();
    EXPECT_TRUE(r.ok) << r.detail;
    // A new catalogue is at the head revision.
    EXPECT_EQ(r.detail, "schema revision: 0022\nframe: 0\nproject: 0\nsession: 0\nintegrity: ok");
    // Once the database exists, this check gives its size where a fresh folder gives "not created
    // yet".
    const auto dir = check_data_directory();
    EXPECT_TRUE(contains(dir.detail, "\ndatabase size: ")) << dir.detail;
}

TEST(SelfCheck, DatabaseReadFailuresAreReportedNotRaised)
{
    QTemporaryDir dir;
    const fs::path file = fs::path(dir.path().toStdString()) / "odd.sqlite3";
    exec_sql(file, "CREATE TABLE frame (id INTEGER PRIMARY KEY)");
    auto r = check_database(file);
    EXPECT_FALSE(r.ok);
    // The error names the first table that could not be read, so it also pins the order: the
    // revision is read before any count.
    EXPECT_EQ(r.detail, "read failed: no such table: keldary_revision");

    // Revision table without a row: "none", then the missing project table fails the read.
    exec_sql(file, "CREATE TABLE keldary_revision (version_num VARCHAR(32) NOT NULL)");
    r = check_database(file);
    EXPECT_FALSE(r.ok);
    // The frame table from the first step is still in the file, so its count succeeds and project
    // is the first one missing.
    EXPECT_EQ(r.detail, "read failed: no such table: project");

    const fs::path junk = fs::path(dir.path().toStdString()) / "junk.sqlite3";
    test::write_file(junk, std::string(4096, 'x'));
    r = check_database(junk);
    EXPECT_FALSE(r.ok);
    // SQLite does not read a file's header until it is first used, so junk may be refused at the
    // opening or at the first read. Either wording passes; rfind with position 0 tests for a
    // prefix.
    EXPECT_TRUE(r.detail.rfind("read failed: ", 0) == 0 || r.detail.rfind("could not open read only: ", 0) == 0)
        << r.detail;
    EXPECT_EQ(test::read_file(junk), std::string(4096, 'x'));
}

// A first start cut off before its schema was committed (a power loss) leaves
// a catalogue without a single table; the program takes it for a new one and
// makes the schema, so the check must not fail it.
TEST(SelfCheck, ACatalogueWithoutTablesIsANewOne)
{
    struct Case {
        const char* name;
        // Puts a catalogue in the given state at the path; it runs once the case's own data folder
        // exists.
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases{
        {"an empty file", [](const fs::path& file) { test::write_file(file, ""); }},
        {"the header page of a first start switched to its log",
         [](const fs::path& file) { exec_sql(file, "PRAGMA journal_mode=WAL"); }},
        {"a schema made and taken back",
         [](const fs::path& file) {
             // Dropping the table leaves a file with content but an empty schema. Neither the
             // file's existence nor its size can tell it from a used catalogue, only the absence
             // of tables.
             exec_sql(file, "PRAGMA journal_mode=WAL; CREATE TABLE frame (id INTEGER PRIMARY KEY); DROP TABLE frame");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDataHome home;
        fs::create_directories(home.data_dir());
        c.make(home.database());
        // Taken before the check, so that a schema or even a header written by it would show as a
        // difference.
        const std::string bytes = test::read_file(home.database());
        const auto r = check_database();
        EXPECT_TRUE(r.ok) << r.detail;
        EXPECT_EQ(r.detail, "no database yet - nothing to read");
        EXPECT_EQ(test::read_file(home.database()), bytes);

        // As the program sees it: it opens the file and makes the schema.
        db::init();
        db::reset();
        const auto made = check_database();
        EXPECT_TRUE(made.ok) << made.detail;
        EXPECT_TRUE(contains(made.detail, "\nframe: 0\nproject: 0\nsession: 0\nintegrity: ok")) << made.detail;
    }
}

// A page of garbage where the counted tables do not reach: every count still
// reads, and only the catalogue's integrity check tells.
TEST(SelfCheck, DamagedCatalogueFailsTheDatabaseCheck)
{
    test::TempDataHome home;
    db::init();
    db::session_scope([](db::Session& s) {
        // 500 values of 200 bytes make 100,000 bytes, more than the largest SQLite page holds, so
        // the table spreads over several pages below its root.
        for (int i = 0; i < 500; ++i)
            s.execute("INSERT INTO app_setting (\"key\", value) VALUES (?, ?)", "k" + std::to_string(i),
                      std::string(200, 'v'));
    });
    db::reset();
    // Each table has its own tree of pages, so counting frame, project and session does not pass
    // through the root of app_setting.
    test::garble_sqlite_page(home.database(), test::sqlite_root_page(home.database(), "app_setting"));
    // Read after the damage is done; bytes taken earlier would differ because of the garbling and
    // not because of the check.
    const std::string bytes = test::read_file(home.database());

    const auto r = check_database();
    EXPECT_FALSE(r.ok) << r.detail;
    EXPECT_TRUE(contains(r.detail, "\nframe: 0\nproject: 0\nsession: 0\nintegrity: damaged\n")) << r.detail;
    EXPECT_TRUE(
        contains(r.detail, "\nthe catalogue is damaged - put back a sound copy from the Database copies window"))
        << r.detail;
    // The check only read.
    EXPECT_EQ(test::read_file(home.database()), bytes);
}

TEST(SelfCheck, CatalogueFileAbsentOrHeaderOnlyFails)
{
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    auto r = check_catalog_file(folder / "catalog.tsv.gz");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.name, "catalogue file");
    // An absent file gives a complete report with zeros, not an exception.
    EXPECT_EQ(r.detail, "file: " + (folder / "catalog.tsv.gz").string() + "\npresent: False\nsize: 0 bytes\nrows: 0");

    write_gzip(folder / "header.tsv.gz", "name\tcommon\ttype\n");
    r = check_catalog_file(folder / "header.tsv.gz");
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(contains(r.detail, "present: True\n")) << r.detail;
    // The header line is not counted as a row, so a file that is present but holds nothing else
    // fails.
    EXPECT_TRUE(contains(r.detail, "\nrows: 0")) << r.detail;

    // A last line without a line feed still counts.
    write_gzip(folder / "two.tsv.gz", "name\tcommon\nNGC 1\tx\nNGC 2\ty");
    r = check_catalog_file(folder / "two.tsv.gz");
    EXPECT_TRUE(r.ok) << r.detail;
    // The text has two line feeds and three lines. Less the header that is 2 rows, where counting
    // line feeds alone would give 1.
    EXPECT_TRUE(contains(r.detail, "\nrows: 2")) << r.detail;
}

TEST(SelfCheck, EmptyMigrationFolderCannotRun)
{
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    const auto r = check_migrations(folder);
    EXPECT_FALSE(r.ok);
    // The folder has no versions subfolder either; that counts as 0 revision files and does not
    // raise.
    EXPECT_EQ(r.detail,
              "script location: " + folder.string() +
                  "\nrequired files missing: env.sql, revision.sql.template\nrevision files: 0\n"
                  "the migration runner cannot run from this folder - the database will not open");
}

TEST(SelfCheck, MigrationFolderWithBothFilesButNoRevisionFails)
{
    QTemporaryDir dir;
    const fs::path folder = dir.path().toStdString();
    // Empty files are enough to count as present, which leaves the lack of revisions as the only
    // reason to fail.
    test::write_file(folder / "env.sql", "");
    test::write_file(folder / "revision.sql.template", "");
    fs::create_directories(folder / "versions");
    // A file in the versions folder that is no revision must not raise the count above 0.
    test::write_file(folder / "versions" / "notes.txt", "not a revision");
    const auto r = check_migrations(folder);
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(contains(r.detail, "required files missing: none\nrevision files: 0\nthe migration runner"))
        << r.detail;
}

TEST(SelfCheck, ACheckThatRaisesIsReportedUnderItsIdentifierAndTheNextOneRuns)
{
    // Each entry pairs an identifier with a probe. A probe that returns brings its own display
    // name in its Result; one that throws has none to give, so the identifier stands in.
    const std::vector<Check> checks{
        {"check_first", []() -> Result { throw ValueError("the probe broke"); }},
        {"check_plain", []() -> Result { throw std::runtime_error("plain failure"); }},
        {"check_second",
         [] {
             return Result{"second", true, "fine"};
         }},
    };
    const auto results = run(checks);
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results[0].name, "check_first");
    EXPECT_FALSE(results[0].ok);
    EXPECT_EQ(results[0].detail, "raised ValueError: the probe broke");
    EXPECT_EQ(results[1].name, "check_plain");
    // A standard exception is reported under the name RuntimeError, beside the project's own
    // ValueError above.
    EXPECT_EQ(results[1].detail, "raised RuntimeError: plain failure");
    EXPECT_TRUE(results[2].ok);
}

TEST(SelfCheck, ReportLayout)
{
    const std::vector<Result> results{{"alpha", true, "one\ntwo"}, {"beta", false, "bad"}, {"gamma", false, "worse"}};
    const std::string text = report(results);
    const std::string head = "KELDARY self check - ";
    // Fatal because the stamp and the body below are cut out by offsets from the end of this
    // heading.
    ASSERT_EQ(text.rfind(head, 0), 0u);
    // Local time to the second in ISO form.
    const std::string stamp = text.substr(head.size(), 19);
    EXPECT_EQ(stamp.size(), 19u);
    // Ten characters of date put the T at index 10, and eight of time after it make 19.
    EXPECT_EQ(stamp[10], 'T');
    // Compared whole from the end of the stamp, so nothing such as a zone offset may follow the
    // seconds. Details are indented by seven columns, the width of "[ok  ] ", to line up under the
    // names. The text ends without a line feed; main adds one.
    EXPECT_EQ(text.substr(head.size() + 19),
              "\n\n"
              "[ok  ] alpha\n"
              "       one\n"
              "       two\n"
              "\n"
              "[FAIL] beta\n"
              "       bad\n"
              "\n"
              "[FAIL] gamma\n"
              "       worse\n"
              "\n"
              "1 of 3 checks passed\n"
              "failed: beta, gamma");

    const std::string all_ok = report({{"alpha", true, "x"}});
    const std::string tail = "\n\n1 of 1 checks passed";
    EXPECT_EQ(all_ok.substr(all_ok.size() - tail.size()), tail) << all_ok;
    EXPECT_FALSE(contains(all_ok, "failed: "));
}

TEST(SelfCheck, UnwritableReportFileIsAnErrorBeforeAnythingIsPrinted)
{
    test::TempDataHome home;
    QTemporaryDir dir;
    const std::string target = dir.path().toStdString() + "/missing/folder/report.txt";
    testing::internal::CaptureStdout();
    // Not an ASSERT, which would return on failure and leave the output capture open. The parent
    // folders are missing and main does not make them, so opening the report fails.
    EXPECT_THROW(self_check::main(target), OSError);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(SelfCheck, ReportFileIsReplacedAndMatchesWhatIsPrinted)
{
    test::TempDataHome home;
    QTemporaryDir dir;
    const fs::path target = fs::path(dir.path().toStdString()) / "report.txt";
    // Longer old content than the report: if the file were overwritten without being cut short,
    // the leftover would make it differ from the printed text.
    test::write_file(target, std::string(100000, 'o'));
    testing::internal::CaptureStdout();
    const int status = self_check::main(target.string());
    const std::string printed = testing::internal::GetCapturedStdout();
    const std::string written = test::read_file(target);
    EXPECT_EQ(status, 0) << written;
    EXPECT_EQ(written, printed);
    EXPECT_TRUE(contains(written, "\n10 of 10 checks passed\n")) << written;
}
