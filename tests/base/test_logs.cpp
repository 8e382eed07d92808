// The log: level variable, record layout, rotation, configuration with the
// fold-in of a previous crash, Qt's messages and errors escaping threads.
#include "base/errors.h"
#include "base/logs.h"
#include "base/paths.h"
#include "base/threads.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QMessageLogger>

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <regex>
#include <thread>

namespace fs = std::filesystem;
using namespace keldary;
using keldary::log::Level;

namespace {

// Each configure test starts and ends with an unconfigured log and no level variable.
struct LogFixture : ::testing::Test {
    // As a member it is set up before the constructor body and torn down after the destructor
    // body, so both log resets run while this data home is in place.
    test::TempDataHome home;
    std::string old_level;
    // Tells a variable that was set to an empty text from one that was not set, so that each is
    // put back as it was.
    bool had_level = false;
    LogFixture()
    {
        log::detail::reset_for_tests();
        // The value is copied before unsetenv, which may invalidate the pointer that getenv
        // returned.
        if (const char* v = std::getenv(log::LEVEL_VARIABLE)) {
            old_level = v;
            had_level = true;
        }
        unsetenv(log::LEVEL_VARIABLE);
    }
    ~LogFixture() override
    {
        log::detail::reset_for_tests();
        if (had_level) setenv(log::LEVEL_VARIABLE, old_level.c_str(), 1);
    }
    fs::path logs() const { return home.data_dir() / "logs"; }
    // A log file that cannot be opened gives an empty list. Splitting is by line, not by record,
    // so a record with a trace takes several entries.
    std::vector<std::string> log_lines() const
    {
        std::ifstream in(logs() / "keldary.log");
        std::vector<std::string> lines;
        for (std::string l; std::getline(in, l);) lines.push_back(l);
        return lines;
    }
};

}  // namespace

// Names are trimmed and matched without regard to case, with warn and fatal as further spellings.
// Unknown words, numbers and an empty text fall back to Info, so a mistyped variable still leaves
// a usable log.
TEST(LogLevel, VariableIsReadLikeALevelName)
{
    const std::vector<std::pair<std::string, Level>> cases = {
        {"  debug ", Level::Debug}, {"warn", Level::Warning},      {"WARNING", Level::Warning},
        {"Fatal", Level::Critical}, {"critical", Level::Critical}, {"error", Level::Error},
        {"NOTSET", Level::NotSet},  {"verbose", Level::Info},      {"", Level::Info},
        {"10", Level::Info},        {"\tinfo\n", Level::Info},
    };
    for (const auto& [text, level] : cases) EXPECT_EQ(log::parse_level(text), level) << "'" << text << "'";
}

TEST(LogRecord, LayoutHasTimeLevelThreadLoggerAndTrace)
{
    log::Record r{std::chrono::system_clock::now(),
                  Level::Warning,
                  "keldary-weekly-backup",
                  "keldary.db.backup",
                  "could not take it",
                  "ValueError: boom\n"};
    std::string line = log::format_record(r);
    // The level is padded to eight characters, so WARNING is followed by two spaces, CRITICAL by
    // one and INFO by five. Milliseconds follow a comma. The trace starts on a line of its own,
    // and its final newline is dropped, since the pattern has to match the whole text.
    std::regex layout(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} WARNING  \[keldary-weekly-backup\] )"
                      R"(keldary\.db\.backup: could not take it\nValueError: boom$)");
    EXPECT_TRUE(std::regex_match(line, layout)) << line;
    r.level = Level::Critical;
    r.trace.clear();
    EXPECT_NE(log::format_record(r).find(" CRITICAL [keldary-weekly-backup] "), std::string::npos);
    r.level = Level::Info;
    EXPECT_NE(log::format_record(r).find(" INFO     [keldary-weekly-backup] "), std::string::npos);
}

TEST(LogRotation, RollsOverBeforeARecordWouldReachTheLimitAndKeepsFour)
{
    test::TempDataHome home;
    fs::path dir = home.root() / "logs";
    fs::create_directories(dir);
    fs::path base = dir / "keldary.log";
    test::write_file(base, std::string(990, 'a'));  // 10 bytes short of 1000
    for (int i = 1; i <= 4; ++i) test::write_file(base.string() + "." + std::to_string(i), "old" + std::to_string(i));

    // The limit is 1000 bytes, with four older files kept beside the current one.
    log::RotatingFile file(base, 1000, 4);
    file.open();
    // A record that leaves the file below the limit is appended.
    file.write("ok\n");
    EXPECT_EQ(fs::file_size(base), 993u);
    // Filled to 990 bytes again. The 50-byte record would bring it to 1040, so the roll-over has
    // to come before the write.
    test::write_file(base, std::string(990, 'a'));
    std::string record = std::string(49, 'r') + "\n";  // 50 bytes
    file.write(record);

    // The new file holds just the record, and the older ones have moved up by one: the full file
    // became .1, old1 became .2 and old3 became .4.
    EXPECT_EQ(test::read_file(base), record);
    EXPECT_EQ(test::read_file(base.string() + ".1"), std::string(990, 'a'));
    EXPECT_EQ(test::read_file(base.string() + ".2"), "old1");
    EXPECT_EQ(test::read_file(base.string() + ".4"), "old3");  // old4 was the oldest and is gone
    EXPECT_FALSE(fs::exists(base.string() + ".5"));

    // A record larger than the limit is still written whole, after a roll-over.
    std::string big = std::string(1500, 'b') + "\n";
    // The file holds 50 bytes here and the record has 1501, so it rolls over once and is then
    // written whole, although the record alone exceeds the limit. Splitting it or rolling again
    // could not make it fit.
    file.write(big);
    EXPECT_EQ(test::read_file(base), big);
    EXPECT_EQ(test::read_file(base.string() + ".1"), record);
}

TEST_F(LogFixture, ConfigureOpensTheFileWritesTheStartLineAndIsIdempotent)
{
    auto path = log::configure();
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, logs() / "keldary.log");
    // The second call returns the same path and must not write another start line; the count of
    // one line below depends on that.
    EXPECT_EQ(log::configure(), path);
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" INFO     [MainThread] keldary.logs: KELDARY 0.9.31 starting: data in " +
                            home.data_dir().string() + ", frozen=False"),
              std::string::npos)
        << lines[0];
    // The crash file is open and empty for this run.
    EXPECT_TRUE(fs::exists(logs() / "crash.log"));
    EXPECT_EQ(fs::file_size(logs() / "crash.log"), 0u);
    // Records below the configured INFO are not written; others are, at once.
    log::get("keldary.test").debug("hidden");
    // The file is read back right after this call while the log is still open, so a record may not
    // linger in a buffer.
    log::get("keldary.test").warning("shown");
    lines = log_lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[1].find("WARNING  [MainThread] keldary.test: shown"), std::string::npos);
}

TEST_F(LogFixture, NotsetWritesDebugRecordsAndTheRunnerStaysQuiet)
{
    // Blanks and lower case are deliberate: the variable takes the same reading as parse_level.
    setenv(log::LEVEL_VARIABLE, " notset ", 1);
    ASSERT_TRUE(log::configure());
    log::get("keldary.test").debug("detail");
    // The runner's logger keeps a threshold of its own. Even at NotSet its info record is held
    // back, while its warning gets through.
    log::get(log::RUNNER_LOGGER).info("Running upgrade 0001 -> 0002");
    log::get(log::RUNNER_LOGGER).warning("runner warning");
    std::string text = test::read_file(logs() / "keldary.log");
    EXPECT_NE(text.find("DEBUG    [MainThread] keldary.test: detail"), std::string::npos);
    EXPECT_EQ(text.find("Running upgrade"), std::string::npos);
    EXPECT_NE(text.find("runner warning"), std::string::npos);
}

TEST_F(LogFixture, PreviousCrashIsFoldedInAboveTheStartLine)
{
    // This must be in place before configure, which picks up the old dump. The bytes 0xFF and 0xFE
    // can never occur in UTF-8, so each becomes one U+FFFD. Trimming takes the blank lines and the
    // first line's indent, but the second line keeps its two spaces.
    test::write_file(logs() / "crash.log", "\n  Fatal error: SIGSEGV\n  frame \xff\xfe one\n\n");
    ASSERT_TRUE(log::configure());
    std::string text = test::read_file(logs() / "keldary.log");
    auto crit = text.find("CRITICAL [MainThread] keldary.logs: the previous run ended in a crash");
    auto start = text.find("KELDARY 0.9.31 starting");
    ASSERT_NE(crit, std::string::npos) << text;
    ASSERT_NE(start, std::string::npos);
    // The crash belongs to the earlier run, so it has to stand before the line that opens this
    // one.
    EXPECT_LT(crit, start);
    // The text follows on the next lines, trimmed, undecodable bytes replaced.
    EXPECT_NE(text.find("\nFatal error: SIGSEGV\n  frame \xef\xbf\xbd\xef\xbf\xbd one\n"), std::string::npos) << text;
    // The old file is gone; an empty one is open for this run.
    EXPECT_EQ(fs::file_size(logs() / "crash.log"), 0u);
}

// A crash file with nothing but white space counts as no crash: the start line is the sole record,
// and the file is emptied all the same.
TEST_F(LogFixture, BlankCrashFileGivesNoRecord)
{
    test::write_file(logs() / "crash.log", "\n \n\t\n");
    ASSERT_TRUE(log::configure());
    auto lines = log_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("starting"), std::string::npos);
    EXPECT_EQ(fs::file_size(logs() / "crash.log"), 0u);
}

TEST_F(LogFixture, UnopenableLogFileMeansNoFileNoStartLineAndTheCrashFileStays)
{
    // The log file's name is taken by a folder: opening it fails.
    fs::create_directories(logs() / "keldary.log");
    test::write_file(logs() / "crash.log", "Fatal error: SIGABRT\n");
    // The capture has to exist before configure, because the failure is reported during that call
    // and there is no file to read it from.
    log::Capture capture(Level::Info);
    EXPECT_FALSE(log::configure());
    auto errors =
        capture.matching("could not open " + (logs() / "keldary.log").string() + "; continuing without a log file");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].level, Level::Error);
    EXPECT_TRUE(capture.matching("KELDARY 0.9.31 starting").empty());
    // Not folded in: the previous run's dump waits for a later start.
    EXPECT_EQ(test::read_file(logs() / "crash.log"), "Fatal error: SIGABRT\n");
}

TEST_F(LogFixture, DataFolderThatIsAFileStillStarts)
{
    // The data folder cannot be created at all.
    test::write_file(home.root() / "keldary", "not a folder");
    log::Capture capture(Level::Info);
    EXPECT_FALSE(log::configure());
    // One failed start gives one error record, not one for each thing that could not be created.
    EXPECT_EQ(capture.matching("could not open ").size(), 1u);
}

TEST_F(LogFixture, QtMessagesGoToTheQtLoggerWithFileAndLine)
{
    log::Capture capture;
    // Installed directly, without configure, so the test needs no log file.
    log::detail::install_qt_handler();
    QMessageLogger("widgets/table.cpp", 42, nullptr).warning("column %d missing", 3);
    // A null file and line zero mean that the message has no context; its text must then come
    // through without an empty pair of brackets.
    QMessageLogger(nullptr, 0, nullptr).critical("plain text");
    QMessageLogger(nullptr, 0, nullptr).debug("chatter");
    auto records = capture.records();
    std::vector<log::Record> qt;
    // The capture also takes records of other loggers, so the count is made over the qt logger's
    // alone.
    for (auto& r : records)
        if (r.logger == "qt") qt.push_back(r);
    ASSERT_EQ(qt.size(), 3u);
    EXPECT_EQ(qt[0].level, Level::Warning);
    EXPECT_EQ(qt[0].message, "column 3 missing (widgets/table.cpp:42)");
    // Qt's critical maps to Error here, not to Critical.
    EXPECT_EQ(qt[1].level, Level::Error);
    EXPECT_EQ(qt[1].message, "plain text");
    EXPECT_EQ(qt[2].level, Level::Debug);
}

TEST(LogUnhandled, ErrorEscapingTheWeeklyThreadIsLoggedWithItsWholeName)
{
    log::Capture capture;
    // The name has 21 characters, while Linux keeps at most 15 for a thread, so the full name
    // cannot come from the system. An exception leaving a plain std::thread would end the process;
    // spawn_thread has to catch it first.
    std::thread t = spawn_thread("keldary-weekly-backup", [] { throw std::runtime_error("disk gone"); });
    // The record is written on the other thread, so joining comes before reading the capture.
    t.join();
    auto records = capture.matching("unhandled exception in thread keldary-weekly-backup");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::Critical);
    EXPECT_EQ(records[0].thread, "keldary-weekly-backup");
    EXPECT_NE(records[0].trace.find("disk gone"), std::string::npos);
}

TEST(LogUnhandled, GuardLogsOnTheMainThreadAndGoesOn)
{
    log::Capture capture;
    // Reaching the next line at all shows that guard does not pass the error on.
    log::guard([] { throw ValueError("bad slot input"); });
    auto records = capture.matching("unhandled exception");
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "unhandled exception");
    // The trace shows where the error was thrown, outermost call first, and
    // ends with the error itself.
    const std::string& trace = records[0].trace;
    // Searching backwards from position 0 can only match at the start, so this is a starts-with
    // check.
    EXPECT_EQ(trace.rfind("Traceback (most recent call last):\n", 0), 0u) << trace;
    // GoogleTest builds a class name from the test's name, and that is what appears in the stack
    // frame. Renaming the test means changing this text too.
    EXPECT_NE(trace.find("GuardLogsOnTheMainThreadAndGoesOn"), std::string::npos) << trace;
    EXPECT_EQ(trace.substr(trace.rfind('\n') + 1), "ValueError: bad slot input");
}

TEST_F(LogFixture, NativeCrashWritesEveryThreadsStackAndTheNextStartFoldsItIn)
{
    // The crash happens in a child so that the test process survives it. The child inherits the
    // environment and therefore writes to the same data home.
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // Configured in the child alone; the parent's log stays unconfigured, so its own call
        // further down acts as the next start.
        log::configure();
        std::atomic<bool> ready{false};
        std::thread other([&] {
            set_thread_name("keldary-weekly-backup");
            ready = true;
            // pause returns once a signal handler has run, so the loop keeps the thread alive if a
            // signal interrupts it.
            for (;;) pause();
        });
        while (!ready) std::this_thread::yield();
        // ready is set just before the thread enters pause; the short wait gives it time to get
        // there.
        usleep(20000);
        volatile int* p = nullptr;
        *p = 1;  // the crash
        // Reached only if the write did not crash. _exit skips the test program's exit handlers,
        // and the normal exit then fails the signal check in the parent.
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // The process must still die of the original signal after the dump is written, not leave with
    // an exit code.
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::string dump = test::read_file(logs() / "crash.log");
    EXPECT_NE(dump.find("SIGSEGV"), std::string::npos) << dump;
    EXPECT_NE(dump.find("Current thread MainThread"), std::string::npos) << dump;
    EXPECT_NE(dump.find("thread keldary-weekly-backup ("), std::string::npos) << dump;

    ASSERT_TRUE(log::configure());
    std::string text = test::read_file(logs() / "keldary.log");
    auto crit = text.find("the previous run ended in a crash");
    ASSERT_NE(crit, std::string::npos);
    // The log holds two start lines, the child's and the parent's. Searching from the end finds
    // the parent's, which is the one that must follow the crash record.
    EXPECT_LT(crit, text.rfind("starting: data in"));
    EXPECT_NE(text.find("Current thread MainThread", crit), std::string::npos);
    EXPECT_EQ(fs::file_size(logs() / "crash.log"), 0u);
}
