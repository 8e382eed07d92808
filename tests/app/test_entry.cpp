// The command line: flags anywhere, the argument after a flag, exit statuses.
#include "app/entry.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <filesystem>

namespace fs = std::filesystem;
using namespace keldary;

TEST(CommandLine, ArgumentAfterTheFirstOccurrence)
{
    using V = std::vector<std::string>;
    EXPECT_EQ(_argument_after(V{"--self-check", "report.txt"}, SELF_CHECK), "report.txt");
    EXPECT_EQ(_argument_after(V{"--self-check", "--render", "x.png"}, SELF_CHECK), "--render");
    EXPECT_EQ(_argument_after(V{"a", "--render", "one", "--render", "two"}, RENDER), "one");
    EXPECT_EQ(_argument_after(V{"x", "--self-check"}, SELF_CHECK), std::nullopt);
    EXPECT_EQ(_argument_after(V{"x"}, SELF_CHECK), std::nullopt);
}

namespace {

struct ProgramRun {
    int status;
    std::string out;
};

ProgramRun run_program(const QStringList& args, const QString& workdir, const fs::path& data_home)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(data_home.string()));
    // The window's Qt settings stay beside the test's data, never in the user's.
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((data_home / "config").string()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workdir);
    p.start(QCoreApplication::applicationDirPath() + "/keldary", args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitCode(), p.readAllStandardOutput().toStdString()};
}

}  // namespace

TEST(CommandLine, RenderWithoutAFileSaysSoAndExitsTwo)
{
    test::TempDataHome home;
    QTemporaryDir work;
    ProgramRun r = run_program({"--render"}, work.path(), home.root());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "--render needs a file to write to\n");
    // The log was opened first, also in this mode.
    EXPECT_TRUE(fs::exists(home.data_dir() / "logs" / "keldary.log"));
}

TEST(CommandLine, SelfCheckComesFirstAndTakesWhateverFollows)
{
    test::TempDataHome home;
    QTemporaryDir work;
    ProgramRun r = run_program({"--self-check", "--render", "x.png"}, work.path(), home.root());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(fs::exists(fs::path(work.path().toStdString()) / "--render"));
    EXPECT_FALSE(fs::exists(fs::path(work.path().toStdString()) / "x.png"));

    r = run_program({"--render", "out.png", "--self-check"}, work.path(), home.root());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("KELDARY self check - ", 0), 0u) << r.out;
    EXPECT_FALSE(fs::exists(fs::path(work.path().toStdString()) / "out.png"));
}

TEST(CommandLine, RenderThatWritesNothingExitsOne)
{
    test::TempDataHome home;
    QTemporaryDir work;
    // No image format is known by this suffix.
    ProgramRun r = run_program({"--render", "out.nosuchformat", "safety", "en"}, work.path(), home.root());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "could not write out.nosuchformat\n");
}

TEST(CommandLine, NoFlagsOpensTheCatalogueAndTakesTheFirstCopy)
{
    test::TempDataHome home;
    QTemporaryDir work;
    QTemporaryDir config;
    // The window runs until it is closed: watch the log, then end the process.
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(home.root().string()));
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work.path());
    // An unknown argument is left to the toolkit.
    p.start(QCoreApplication::applicationDirPath() + "/keldary", {"-platform", "offscreen", "--unknown"});
    ASSERT_TRUE(p.waitForStarted(10000));
    const fs::path log_path = home.data_dir() / "logs" / "keldary.log";
    std::string log;
    for (int i = 0; i < 600; ++i) {
        if (fs::exists(log_path)) log = test::read_file(log_path);
        if (log.find("database copied to ") != std::string::npos) break;
        p.waitForFinished(100);
    }
    EXPECT_EQ(p.state(), QProcess::Running);  // the window is up, not a process that ended
    p.terminate();
    p.waitForFinished(10000);
    EXPECT_TRUE(fs::exists(home.database()));
    EXPECT_NE(log.find("[keldary-weekly-backup] keldary.app: database copied to "), std::string::npos) << log;
}

// Not a splash that vanishes with the reason only in the log: the program
// stays up with a window that names the reason (until the user quits).
TEST(CommandLine, CatalogueThatIsNotADatabaseIsNamedInAWindow)
{
    test::TempDataHome home;
    QTemporaryDir work;
    QTemporaryDir config;
    test::write_file(home.database(), std::string(8192, 'x'));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", QString::fromStdString(home.root().string()));
    env.insert("XDG_CONFIG_HOME", config.path());
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(work.path());
    p.start(QCoreApplication::applicationDirPath() + "/keldary", QStringList{});
    ASSERT_TRUE(p.waitForStarted(10000));
    const fs::path log_path = home.data_dir() / "logs" / "keldary.log";
    const std::string said = "CRITICAL [MainThread] keldary.app.startup: could not open the catalogue (damaged)\n";
    std::string log;
    for (int i = 0; i < 600 && p.state() == QProcess::Running; ++i) {
        if (fs::exists(log_path)) log = test::read_file(log_path);
        if (log.find(said) != std::string::npos) break;
        p.waitForFinished(100);
    }
    // Let a process that would end after logging do so before looking.
    p.waitForFinished(500);
    EXPECT_EQ(p.state(), QProcess::Running) << "the program ended instead of saying why";
    p.terminate();
    p.waitForFinished(10000);
    EXPECT_NE(log.find(said), std::string::npos) << log;
    EXPECT_EQ(log.find("unhandled exception"), std::string::npos) << log;
    // The file is left as it was.
    EXPECT_EQ(test::read_file(home.database()), std::string(8192, 'x'));
}
