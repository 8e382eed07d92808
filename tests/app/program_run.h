#pragma once
// Runs the built program (beside the test program in bin/) with a private data
// folder and Qt settings folder.
#include <QCoreApplication>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace keldary::test {

struct ProgramResult {
    int status = -1;
    bool finished = false;
    std::string out;
};

inline QString built_program() { return QCoreApplication::applicationDirPath() + "/keldary"; }

// Where the program runs: off-screen as asked, or as on a machine without any
// display and nothing chosen for it.
enum class Screen { Offscreen, None };

inline ProgramResult run_built_program(const QString& program, const QStringList& args, const QString& workdir,
                                       const std::filesystem::path& data_home, int timeout_ms = 60000,
                                       Screen screen = Screen::Offscreen,
                                       const std::vector<std::pair<QString, QString>>& extra_env = {})
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] : extra_env) env.insert(name, value);
    env.insert("XDG_DATA_HOME", QString::fromStdString(data_home.string()));
    env.insert("XDG_CONFIG_HOME", QString::fromStdString((data_home / "config").string()));
    if (screen == Screen::Offscreen) {
        env.insert("QT_QPA_PLATFORM", "offscreen");
    } else {
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) env.remove(name);
    }
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(workdir);
    p.start(program, args);
    ProgramResult r;
    r.finished = p.waitForFinished(timeout_ms);
    if (!r.finished) p.kill(), p.waitForFinished(5000);
    r.status = p.exitCode();
    r.out = p.readAllStandardOutput().toStdString();
    return r;
}

}  // namespace keldary::test
