// The map location picker against a hostile tile and search server on
// 127.0.0.1: a screenful of tiles (1024 x 768) arriving as 4000 x 4000 and
// 1200 x 1200 JPEGs, as true 256 x 256 tiles, as errors, a byte every 200 ms
// or not at all, and a place search that trickles. Target for every case:
// the window's thread is never held over 100 ms (`worst_freeze_ms`) while the
// replies arrive and end; the iteration's time is until the map has nothing
// left pending (the deadline is shortened to 1 s for the slow cases).
#include "ui/context/location_picker.h"

#include "base/paths.h"

#include "support/gui_bench.h"
#include "support/local_http_server.h"

#include <QBuffer>
#include <QImage>
#include <QLineEdit>
#include <QPainter>
#include <QSettings>

#include <benchmark/benchmark.h>

namespace {

using namespace keldary;
using Answer = bench::LocalHttpServer::Answer;

QByteArray picture(int side, const char* format)
{
    QImage img(side, side, QImage::Format_RGB32);
    img.fill(QColor(40, 70, 50));
    QPainter p(&img);
    p.setPen(Qt::white);
    for (int i = 0; i < 2000; ++i) p.drawPoint((i * 7919) % side, (i * 104729) % side);
    p.end();
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, format);
    return out;
}

Answer answer_of(int kind)
{
    Answer a;
    switch (kind) {
    case 0: a.body = picture(4000, "JPG"); break;
    case 1: a.body = picture(1200, "JPG"); break;
    case 2: a.body = picture(256, "PNG"); break;
    case 3:
        a.status = 503;
        a.type = "text/plain";
        a.body = "busy";
        break;
    case 4:
        a.body = picture(256, "PNG");
        a.trickle_ms = 200;
        break;
    default: a.stall = true; break;
    }
    return a;
}

const char* const KIND_NAMES[] = {"4000x4000_jpeg", "1200x1200_jpeg", "256x256_png",
                                  "http_503",       "byte_per_200ms", "no_answer"};

void point_at(const bench::LocalHttpServer& server)
{
    QSettings settings(ORG_NAME, APP_NAME);
    settings.setValue("map/tile_server", server.base_url());
    settings.setValue("map/search_server", server.base_url());
}

void BM_tiles_arriving(benchmark::State& state)
{
    const int kind = int(state.range(0));
    state.SetLabel(KIND_NAMES[kind]);
    bench::LocalHttpServer server;
    server.set_answer(answer_of(kind));
    point_at(server);
    double worst = 0.0, worst_cpu = 0.0;
    size_t stored = 0;
    for (auto _ : state) {
        ui::MapCanvas map(48.0 + state.iterations() * 0.01, 11.0, 12);
        map.set_reply_deadline_ms(1000);
        map.resize(1024, 768);
        bench::GapWatch watch;
        watch.take_cpu();
        QElapsedTimer clock;
        clock.start();
        map.show();
        QCoreApplication::processEvents();
        while (map.pending_tiles() > 0 && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        worst = std::max(worst, watch.take());
        worst_cpu = std::max(worst_cpu, watch.take_cpu());
        stored = map.tiles_in_memory();
    }
    state.counters["worst_freeze_ms"] = worst;
    state.counters["worst_freeze_cpu_ms"] = worst_cpu;
    state.counters["tiles_stored"] = double(stored);
}
BENCHMARK(BM_tiles_arriving)->DenseRange(0, 5)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_search_arriving(benchmark::State& state)
{
    bench::LocalHttpServer server;
    Answer a;
    a.type = "application/json";
    a.body = QByteArray(400, ' ') + "[]";
    a.trickle_ms = 200;
    server.set_answer(a);
    point_at(server);
    double worst = 0.0;
    for (auto _ : state) {
        ui::LocationPickerDialog dialog(48.0, 11.0);
        dialog.map()->set_reply_deadline_ms(1000);
        dialog.search_field()->setText("Somewhere");
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        dialog.search();
        while (dialog.searching() && clock.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        worst = std::max(worst, watch.take());
    }
    state.counters["worst_freeze_ms"] = worst;
}
BENCHMARK(BM_search_arriving)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return keldary::bench::run_gui_benchmarks(argc, argv); }
