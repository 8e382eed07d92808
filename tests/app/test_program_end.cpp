// The built program's window closed as a user closes it: the process ends
// with status 0, the crash file empty, and its log telling the end of the
// event loop and of the process.
#include "db/engine.h"
#include "db/models.h"
#include "program_run.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <signal.h>
#include <sys/types.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace keldary;

namespace {

struct CloseCase {
    const char* name;
    const char* close_after_ms;
    const char* start_with = "";  // KELDARY_START_WITH: where the window is when closed
};

class ProgramEnd : public testing::TestWithParam<CloseCase> {};

// A project with `nights` capture blocks, one night each, in the catalogue
// the program will open.
void add_project_with_nights(int nights)
{
    db::session_scope([&](db::Session& s) {
        db::Project project;
        project.name = "M 31";
        db::insert(s, project);
        for (int n = 0; n < nights; ++n) {
            db::ObservingSession night;
            night.project_id = project.id;
            night.session_date = "2026-08-" + std::string(n < 9 ? "0" : "") + std::to_string(n + 1);
            db::insert(s, night);
        }
    });
    db::reset();
}

std::string crash_text(const fs::path& logs)
{
    const fs::path crash = logs / "crash.log";
    return fs::exists(crash) ? test::read_file(crash) : std::string();
}

}  // namespace

TEST_P(ProgramEnd, ClosingTheWindowEndsTheProcessCleanly)
{
    test::TempDataHome home;
    QTemporaryDir work;
    if (std::string(GetParam().start_with) == "nights") add_project_with_nights(12);
    // A generous bound: a process that outlives its window for good fails
    // here; how soon it ends is the benchmark's to measure.
    const auto r = test::run_built_program(
        test::built_program(), {}, work.path(), home.root(), 60000, test::Screen::Offscreen,
        {{"KELDARY_CLOSE_AFTER_MS", GetParam().close_after_ms}, {"KELDARY_START_WITH", GetParam().start_with}});
    ASSERT_TRUE(r.finished) << "the process outlived its window";
    EXPECT_EQ(r.status, 0) << r.out;
    const fs::path logs = home.data_dir() / "logs";
    EXPECT_EQ(crash_text(logs), "");
    const std::string log = test::read_file(logs / "keldary.log");
    EXPECT_NE(log.find("closing the window as KELDARY_CLOSE_AFTER_MS asks"), std::string::npos) << log;
    EXPECT_NE(log.find("the event loop ended with status 0"), std::string::npos) << log;
    EXPECT_NE(log.find("KELDARY ends with status 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("s for worker thread"), std::string::npos) << log;
    EXPECT_EQ(log.find("unhandled exception"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramEnd,
                         testing::Values(CloseCase{"WhileTheStartReads", "0"}, CloseCase{"Idle", "1500"},
                                         CloseCase{"OnTheNightsTab", "500", "nights"}),
                         [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });

namespace {

struct SignalCase {
    const char* name;
    int signal;
    const char* logged;
};

class ProgramEndAsked : public testing::TestWithParam<SignalCase> {};

bool log_holds(const fs::path& log, const std::string& what)
{
    return fs::exists(log) && test::read_file(log).find(what) != std::string::npos;
}

}  // namespace

// A logout or a system shutdown sends SIGTERM, a closed terminal SIGHUP: the
// program ends as if its window was closed (runs stop between steps and keep
// what they did), not killed on the spot.
TEST_P(ProgramEndAsked, SignalClosesTheWindowAsAUserWould)
{
    test::TempDataHome home;
    QTemporaryDir work;
    const fs::path log = home.data_dir() / "logs" / "keldary.log";
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(home.root().string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((home.root() / "config").string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work.path());
    p.start(test::built_program(), {});
    ASSERT_TRUE(p.waitForStarted(60000));
    // Generous: the window shows within a minute on any machine.
    for (int i = 0; i < 6000 && !log_holds(log, "the window is shown") && p.state() != QProcess::NotRunning; ++i)
        QThread::msleep(10);
    ASSERT_TRUE(log_holds(log, "the window is shown")) << "the window never showed";
    ASSERT_EQ(::kill(pid_t(p.processId()), GetParam().signal), 0);
    const bool ended = p.waitForFinished(60000);
    if (!ended) p.kill(), p.waitForFinished(5000);
    ASSERT_TRUE(ended) << "the process outlived the request to end";
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << "the signal killed the process";
    EXPECT_EQ(p.exitCode(), 0);
    const std::string text = test::read_file(log);
    EXPECT_NE(text.find(GetParam().logged), std::string::npos) << text;
    EXPECT_NE(text.find("KELDARY ends with status 0"), std::string::npos) << text;
    EXPECT_EQ(text.find("unhandled exception"), std::string::npos) << text;
    EXPECT_EQ(crash_text(home.data_dir() / "logs"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, ProgramEndAsked,
    testing::Values(SignalCase{"Sigterm", SIGTERM, "closing the window as the system asks (SIGTERM)"},
                    SignalCase{"Sighup", SIGHUP, "closing the window as the system asks (SIGHUP)"}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.name); });
