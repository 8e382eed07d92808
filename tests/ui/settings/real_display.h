#pragma once
// Runs one test of this program again in a child process on a real X server:
// a private Xvfb the parent starts on a display it picks itself, the child on
// Qt's xcb platform. The off-screen platform the test run uses draws without
// a window system, so a window that never shows what it drew passes there.
//
// A test body starts with KELDARY_ON_REAL_DISPLAY(): in the parent that runs
// the child, reports its outcome (or skips, saying why) and returns; in the
// child the body goes on.
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace keldary::test {

constexpr const char* kRealDisplayChild = "KELDARY_REAL_DISPLAY_CHILD";

inline bool on_real_display() { return std::getenv(kRealDisplayChild) != nullptr; }

// A private X server for as long as it lives; stopped (only this one) at the end.
class PrivateXServer {
public:
    explicit PrivateXServer(const QString& screen = QStringLiteral("1440x900x24"))
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (program.isEmpty()) {
            why_not_ = "Xvfb is not installed (Debian package xvfb)";
            return;
        }
        // -displayfd lets the server take the first free display and say
        // which on its standard output, so parallel test runs never collide.
        server_.start(program,
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                       QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"), screen});
        if (!server_.waitForStarted(10000)) {
            why_not_ = "Xvfb did not start: " + server_.errorString().toStdString();
            return;
        }
        QByteArray said;
        while (!said.contains('\n') && server_.state() == QProcess::Running) {
            server_.waitForReadyRead(1000);
            said += server_.readAllStandardOutput();
        }
        const QByteArray number = said.trimmed();
        if (number.isEmpty()) {
            why_not_ = "Xvfb named no display: " + server_.readAllStandardError().toStdString();
            return;
        }
        display_ = QStringLiteral(":") + QString::fromLatin1(number);
    }
    ~PrivateXServer()
    {
        if (server_.state() == QProcess::NotRunning) return;
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;

    // Empty when the server could not be had; why_not() says why.
    const QString& display() const { return display_; }
    const std::string& why_not() const { return why_not_; }

private:
    QProcess server_;
    QString display_;
    std::string why_not_;
};

struct RealDisplayRun {
    bool here = false;    // this is the child: go on with the test
    std::string skipped;  // why the machine cannot run it
};

// In the parent: runs the current test in a child on a private X server and
// reports its outcome. In the child: says so.
inline RealDisplayRun run_on_real_display(int timeout_ms = 240000)
{
    if (on_real_display()) return {true, {}};
    PrivateXServer server;
    if (server.display().isEmpty()) {
        std::printf("skipped: %s\n", server.why_not().c_str());
        return {false, server.why_not()};
    }
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter = QStringLiteral("--gtest_filter=%1.%2").arg(info->test_suite_name(), info->name());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), server.display());
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QString::fromLatin1(kRealDisplayChild), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(), {filter});
    const bool finished = child.waitForFinished(timeout_ms);
    if (!finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    const std::string out = child.readAll().toStdString();
    std::printf("---- on the X server %s ----\n%s---- end ----\n", qPrintable(server.display()), out.c_str());
    EXPECT_TRUE(finished) << "the child did not finish in time";
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << "the child ran no test";
    return {};
}

#define KELDARY_ON_REAL_DISPLAY()                                                                                      \
    do {                                                                                                               \
        const ::keldary::test::RealDisplayRun real_display_ = ::keldary::test::run_on_real_display();                  \
        if (!real_display_.skipped.empty()) GTEST_SKIP() << real_display_.skipped;                                     \
        if (!real_display_.here) return;                                                                               \
    } while (false)

}  // namespace keldary::test
