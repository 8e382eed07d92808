// The real program's end as a user sees it: the window is closed, and the
// process must be gone within a second (aim: under 1 s), whatever it was doing.
// The built `keldary` beside this program runs on Qt's offscreen platform over
// a catalogue of KELDARY_BENCH_FRAMES frames (default 100,000), closed through
// KELDARY_CLOSE_AFTER_MS, and the time is taken from the close (its log line)
// to the end of the process.
//
//   ProgramEnd/0   closed at once, while the start-up still reads
//   ProgramEnd/1   closed when idle, 3 s after the start
//     counter after_loop_ms  the end of the event loop to the end of the process
#include "db/engine.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QProcess>
#include <QProcessEnvironment>

#include <fstream>
#include <string>

using namespace keldary;

namespace {

int frames()
{
    static const int n = bench::env_count("KELDARY_BENCH_FRAMES", 100000);
    return n;
}

// The local time of the last log line holding `what`; invalid when none does.
QDateTime logged_at(const std::filesystem::path& log, const std::string& what)
{
    std::ifstream in(log);
    std::string line, found;
    while (std::getline(in, line))
        if (line.find(what) != std::string::npos) found = line;
    if (found.size() < 23) return {};
    return QDateTime::fromString(QString::fromStdString(found.substr(0, 23)),
                                 QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
}

void ProgramEnd(benchmark::State& state)
{
    static const bool filled = [] {
        bench::private_data_home();
        if (!bench::open_reused_catalogue()) bench::fill_catalogue({frames()});
        // The program opens the catalogue itself.
        db::reset();
        return true;
    }();
    (void)filled;
    const int close_after_ms = state.range(0) == 0 ? 0 : 3000;
    state.SetLabel(close_after_ms == 0 ? "closed while the start reads" : "closed when idle");
    const std::filesystem::path home = bench::private_data_home();
    const std::filesystem::path log = home / "keldary" / "logs" / "keldary.log";
    double after_loop = 0;
    for (auto _ : state) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("KELDARY_CLOSE_AFTER_MS"), QString::number(close_after_ms));
        program.setProcessEnvironment(env);
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/keldary"), {});
        const bool ended = program.waitForFinished(120000);
        const QDateTime gone = QDateTime::currentDateTime();
        if (!ended || program.exitCode() != 0) {
            program.kill();
            program.waitForFinished();
            state.SkipWithError("the program did not end with status 0");
            return;
        }
        const QDateTime closed = logged_at(log, "closing the window as KELDARY_CLOSE_AFTER_MS asks");
        const QDateTime loop_ended = logged_at(log, "the event loop ended with status");
        if (!closed.isValid() || !loop_ended.isValid()) {
            state.SkipWithError("the program's log does not tell its close");
            return;
        }
        state.SetIterationTime(double(closed.msecsTo(gone)) / 1000.0);
        after_loop += double(loop_ended.msecsTo(gone));
    }
    state.counters["after_loop_ms"] = after_loop / double(state.iterations());
}
BENCHMARK(ProgramEnd)->DenseRange(0, 1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::end_private_data_home();
    return 0;
}
