// The real program's end as a user sees it: the window is closed, or the
// system asks the program to end (SIGTERM at a logout), and the process must
// be gone within a second (aim: under 1 s), whatever it was doing. The built
// `keldary` beside this program runs on Qt's offscreen platform over a
// catalogue of KELDARY_BENCH_FRAMES frames (default 100,000) that has a
// database copy beside it, as every user's catalogue has after its first
// week; the time is taken from the close (its log line, or the signal sent)
// to the end of the process.
//
//   ProgramEnd/<moment>/<how>/<copy>
//     moment  ms after the start at which the close comes (0: at once, while
//             the start still reads)
//     how     0 the window is closed, 1 SIGTERM is sent to the process
//     copy    0 the copy is a day old and recorded sound: nothing is due;
//             1 the copy has no record of a check (made by an older program),
//             so the start takes a new one and the close comes while it copies
//     counter after_loop_ms  the end of the event loop to the end of the process
//     counter start_ms       the start to the window's first shown line in the log
//
//   ProgramEndAt/<where>/<how>: the close comes once the window is where a
//   user left it, over the same catalogue
//     where   0 idle on the overview, 1 idle on the Nights tab of the project
//             with the most nights, 2 during a scan's write phase (the
//             scan of KELDARY_BENCH_SCAN_FILES new headers, default 20,000,
//             each round a folder of its own; the close comes as the log says
//             the frames are being written)
//     how     0 the window is closed (idle moments only), 1 SIGTERM
//     counter after_loop_ms  the end of the event loop to the end of the process
//
// KELDARY_BENCH_COLD=1 empties the system's file cache before each start
// (root only); the label says whether it could. KELDARY_BENCH_REUSE and
// KELDARY_BENCH_KEEP keep the catalogue and its copy between runs: at a
// million frames each takes many minutes to write.
#include "db/backup.h"
#include "db/engine.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"
#include "support/realistic_fits.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <unistd.h>

#include <cstdlib>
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

bool cold_asked()
{
    const char* v = std::getenv("KELDARY_BENCH_COLD");
    return v && *v && std::string(v) != "0";
}

// Empties the file cache, so the start reads the catalogue from the disk.
bool drop_caches()
{
    ::sync();
    std::ofstream out("/proc/sys/vm/drop_caches");
    if (!out) return false;
    out << "3\n";
    out.flush();
    return bool(out);
}

// The catalogue's copy, a day old and recorded sound: made once and kept.
std::filesystem::path the_copy()
{
    static const std::filesystem::path copy = [] {
        for (const auto& s : db::snapshots(db::ROUTINE))
            if (s.sound_recorded) return s.path;
        const db::Snapshot taken = db::take(*db::current_engine(), db::ROUTINE);
        const auto day_ago = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now() -
                                                                                     std::chrono::hours(24));
        const auto aged = db::backup_dir() / ("keldary-" + utc_file_stamp(day_ago) + "-routine.sqlite3");
        std::filesystem::rename(taken.path, aged);
        std::filesystem::rename(db::check_record_path(taken.path), db::check_record_path(aged));
        return aged;
    }();
    return copy;
}

// Takes the record of the copy's check away while it lives, as for a copy an
// older program made: the start then takes a new copy.
class Unrecorded {
public:
    Unrecorded(const std::filesystem::path& copy, bool on) : record_(db::check_record_path(copy)), on_(on)
    {
        if (on_) std::filesystem::rename(record_, aside());
    }
    ~Unrecorded()
    {
        if (!on_) return;
        std::filesystem::rename(aside(), record_);
        // A copy the close stopped is removed by the program; one that was
        // finished goes, so each round starts alike.
        for (const auto& s : db::snapshots(db::ROUTINE))
            if (s.path != record_.parent_path() / record_.stem()) {
                std::error_code ec;
                std::filesystem::remove(s.path, ec);
                std::filesystem::remove(db::check_record_path(s.path), ec);
            }
    }

private:
    std::filesystem::path aside() const { return record_.string() + ".aside"; }
    std::filesystem::path record_;
    bool on_;
};

// Both families close the program over one catalogue, filled once per
// process: a second fill would add its storage location again.
void fill_once()
{
    static const bool filled = [] {
        bench::private_data_home();
        if (!bench::open_reused_catalogue()) bench::fill_catalogue({frames()});
        // The log folded in first: at a million frames it is as large as the
        // catalogue, and the disk holds the catalogue and its copy only.
        db::reset();
        db::init();
        the_copy();
        // The program opens the catalogue itself.
        db::reset();
        return true;
    }();
    (void)filled;
}

// Waits for the program's end and times the close: from `closed` (for a close
// the program made itself, the moment its log gives) to the process's end,
// adding the time after its event loop to `after_loop`. False, with the
// iteration skipped, when the program did not end cleanly or its log does not
// tell the close.
bool timed_end(benchmark::State& state, QProcess& program, const std::filesystem::path& log, const QDateTime& started,
               QDateTime closed, int timeout_ms, double& after_loop)
{
    const bool ended = program.waitForFinished(timeout_ms);
    const QDateTime gone = QDateTime::currentDateTime();
    if (!ended || program.exitCode() != 0 || program.exitStatus() != QProcess::NormalExit) {
        program.kill();
        program.waitForFinished();
        state.SkipWithError("the program did not end with status 0");
        return false;
    }
    if (!closed.isValid()) closed = logged_at(log, "closing the window as KELDARY_CLOSE_AFTER_MS asks");
    const QDateTime loop_ended = logged_at(log, "the event loop ended with status");
    if (!closed.isValid() || !loop_ended.isValid() || loop_ended < started || closed < started) {
        state.SkipWithError("the program's log does not tell its close");
        return false;
    }
    state.SetIterationTime(double(closed.msecsTo(gone)) / 1000.0);
    after_loop += double(loop_ended.msecsTo(gone));
    return true;
}

void ProgramEnd(benchmark::State& state)
{
    fill_once();
    const int close_after_ms = int(state.range(0));
    const bool by_signal = state.range(1) == 1;
    const bool copy_due = state.range(2) == 1;
    const std::filesystem::path home = bench::private_data_home();
    const char* reused = std::getenv("KELDARY_BENCH_REUSE");
    const std::filesystem::path data_home = reused && *reused ? std::filesystem::path(reused) : home;
    const std::filesystem::path log = data_home / "keldary" / "logs" / "keldary.log";
    const Unrecorded unrecorded(the_copy(), copy_due);
    bool cold = cold_asked();
    double after_loop = 0, start_ms = 0;
    for (auto _ : state) {
        if (cold) cold = drop_caches();
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        if (!by_signal) env.insert(QStringLiteral("KELDARY_CLOSE_AFTER_MS"), QString::number(close_after_ms));
        program.setProcessEnvironment(env);
        const QDateTime started = QDateTime::currentDateTime();
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/keldary"), {});
        QDateTime closed;
        if (by_signal) {
            // The handler is there once the window is: a signal before that
            // ends the process as any program's start would.
            QElapsedTimer waited;
            waited.start();
            while (!logged_at(log, "the window is shown").isValid() ||
                   logged_at(log, "the window is shown") < started) {
                if (waited.elapsed() > 120000 || program.state() == QProcess::NotRunning) break;
                QThread::msleep(5);
            }
            const qint64 since = started.msecsTo(QDateTime::currentDateTime());
            if (since < close_after_ms) QThread::msleep(close_after_ms - since);
            closed = QDateTime::currentDateTime();
            program.terminate();
        }
        if (!timed_end(state, program, log, started, by_signal ? closed : QDateTime(), 300000, after_loop)) return;
        const QDateTime shown = logged_at(log, "the window is shown");
        if (shown.isValid() && shown >= started) start_ms += double(started.msecsTo(shown));
    }
    state.counters["after_loop_ms"] = after_loop / double(state.iterations());
    state.counters["start_ms"] = start_ms / double(state.iterations());
    state.SetLabel(std::string(by_signal ? "SIGTERM" : "window closed") + (copy_due ? ", copy due" : ", copy present") +
                   (cold               ? ", cold cache"
                        : cold_asked() ? ", warm (cache could not be emptied)"
                                       : ", warm cache") +
                   ", " + std::to_string(frames()) + " frames");
}
BENCHMARK(ProgramEnd)
    ->ArgsProduct({{0, 1000, 3000}, {0, 1}, {0}})
    ->Args({3000, 0, 1})
    ->Args({3000, 1, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Where ProgramEndAt closes the program.
enum class Where { Overview = 0, Nights = 1, ScanWriting = 2 };

// The idle moments close this long after the window is where they want it:
// the reads it started have come in and the window waits for the user.
constexpr int kIdleMs = 1000;

void ProgramEndAt(benchmark::State& state)
{
    fill_once();
    const auto where = Where(state.range(0));
    const bool by_signal = state.range(1) == 1;
    const std::filesystem::path home = bench::private_data_home();
    const char* reused = std::getenv("KELDARY_BENCH_REUSE");
    const std::filesystem::path data_home = reused && *reused ? std::filesystem::path(reused) : home;
    const std::filesystem::path log = data_home / "keldary" / "logs" / "keldary.log";
    static const int scan_files = bench::env_count("KELDARY_BENCH_SCAN_FILES", 20000);
    static int round = 0;
    double after_loop = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // A scan's frames are new in a folder of their own each round: one
        // that was not stopped in time has kept the previous round's.
        std::string ready = "the window is where KELDARY_START_WITH asks";
        if (where == Where::Nights) env.insert(QStringLiteral("KELDARY_START_WITH"), QStringLiteral("nights"));
        if (where == Where::ScanWriting) {
            const auto folder = home / "work" / ("captures-" + std::to_string(++round));
            bench::write_realistic_archive(folder, scan_files);
            env.insert(QStringLiteral("KELDARY_START_WITH"), QStringLiteral("scan:") + QString::fromStdString(folder));
            ready = "keldary.domain.scanner: writing ";
        }
        if (where == Where::Overview) ready = "the window is shown";
        if (!by_signal) env.insert(QStringLiteral("KELDARY_CLOSE_AFTER_MS"), QString::number(kIdleMs));
        QProcess program;
        program.setProcessEnvironment(env);
        const QDateTime started = QDateTime::currentDateTime();
        state.ResumeTiming();
        program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/keldary"), {});
        QDateTime closed;
        if (by_signal) {
            QElapsedTimer waited;
            waited.start();
            for (;;) {
                const QDateTime at = logged_at(log, ready);
                if (at.isValid() && at >= started) break;
                if (waited.elapsed() > 600000 || program.state() == QProcess::NotRunning) break;
                QThread::msleep(5);
            }
            if (where != Where::ScanWriting) QThread::msleep(kIdleMs);
            closed = QDateTime::currentDateTime();
            program.terminate();
        }
        if (!timed_end(state, program, log, started, by_signal ? closed : QDateTime(), 600000, after_loop)) return;
    }
    state.counters["after_loop_ms"] = after_loop / double(state.iterations());
    static const char* places[] = {"overview", "Nights tab", "scan writing"};
    state.SetLabel(std::string(places[state.range(0)]) + ", " + (by_signal ? "SIGTERM" : "window closed") + ", " +
                   std::to_string(frames()) + " frames");
}
BENCHMARK(ProgramEndAt)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({2, 1})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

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
