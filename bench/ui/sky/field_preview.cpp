// The field preview: one paint at 1600 x 900 over a cutout with 30 catalogue
// objects (target under 8 ms), and a 1200 x 1200 cutout read back from the
// cache folder and decoded (target under 40 ms). And the preview against a
// hostile cutout server on 127.0.0.1: the cutout asked for, one of 8000 x
// 4000, a byte every 200 ms and no answer at all; target for each: the
// window's thread is never held over 100 ms (`worst_freeze_ms`) until the
// status is final (the deadline shortened to 1 s for the slow cases).
#include "ui/sky/field_preview.h"

#include "base/paths.h"
#include "support/bench_catalogue.h"
#include "support/gui_bench.h"
#include "support/local_http_server.h"
#include "ui/kit/theme.h"
#include "ui/sky/sky_cache.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QSettings>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace keldary;

QByteArray sky_jpeg(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(10, 20, 60));
    g.setColorAt(1, QColor(90, 60, 30));
    p.fillRect(img.rect(), g);
    p.setPen(Qt::white);
    for (int i = 0; i < 4000; ++i) p.drawPoint((i * 7919) % w, (i * 104729) % h);
    p.end();
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    img.save(&b, "JPG", 90);
    return out;
}

framing::Framing busy_field()
{
    framing::Framing f;
    f.centre = framing::Centre{83.82, -5.39, 100, 1.0};
    f.width_arcmin = 146.0;
    f.height_arcmin = 97.6;
    f.rotation.value = 12.0;
    f.rotation.source = "header";
    for (int i = 0; i < 30; ++i) {
        framing::FieldObject o;
        o.name = "NGC " + std::to_string(1900 + i);
        o.east_deg = std::sin(i * 0.7) * 1.0;
        o.north_deg = std::cos(i * 1.3) * 0.7;
        o.size_arcmin = i % 3 ? std::optional<double>(2.0 + i) : std::nullopt;
        o.certain = i % 4 != 0;
        f.objects.push_back(o);
    }
    return f;
}

void BM_paint_1600x900_cutout_30_objects(benchmark::State& state)
{
    ui::FieldPreview preview;
    preview.resize(1600, 900);
    framing::Framing f = busy_field();
    preview.show_field(f);
    QString key = preview.wanted_key();
    QByteArray bytes = sky_jpeg(1200, 600);  // the shape a 1600 x 900 preview asks for
    QImage decoded = *ui::sky::decode_cutout(bytes);
    ui::sky::store(key, bytes, decoded);
    preview.show();
    QApplication::processEvents();
    if (!preview.has_sky_image()) state.SkipWithError("no cutout held");
    QImage target(preview.size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        preview.render(&target);
        benchmark::DoNotOptimize(target.bits());
    }
}
BENCHMARK(BM_paint_1600x900_cutout_30_objects)->Unit(benchmark::kMillisecond);

void BM_cutout_from_folder_1200(benchmark::State& state)
{
    QByteArray bytes = sky_jpeg(1200, 1200);
    QImage decoded = *ui::sky::decode_cutout(bytes);
    ui::sky::store("bench-key", bytes, decoded);
    for (auto _ : state) {
        state.PauseTiming();
        ui::sky::reset_cache_for_tests();  // memory emptied: the folder answers
        state.ResumeTiming();
        auto img = ui::sky::image("bench-key");
        if (!img) state.SkipWithError("not read back");
        benchmark::DoNotOptimize(img);
    }
}
BENCHMARK(BM_cutout_from_folder_1200)->Unit(benchmark::kMillisecond);

void BM_cutout_arriving(benchmark::State& state)
{
    const int kind = int(state.range(0));
    const char* const names[] = {"asked_1200x600_jpeg", "8000x4000_jpeg", "byte_per_200ms", "no_answer"};
    state.SetLabel(names[kind]);
    bench::LocalHttpServer server;
    bench::LocalHttpServer::Answer answer;
    answer.type = "image/jpeg";
    answer.body = kind == 1 ? sky_jpeg(8000, 4000) : sky_jpeg(1200, 600);
    answer.trickle_ms = kind == 2 ? 200 : 0;
    answer.stall = kind == 3;
    server.set_answer(answer);
    // Never the public service: the settings are read under the program's names.
    QCoreApplication::setOrganizationName(QString::fromLatin1(ORG_NAME));
    QCoreApplication::setApplicationName(QString::fromLatin1(APP_NAME));
    QSettings().setValue(ui::sky::CUTOUT_URL_SETTING, server.base_url());
    double worst = 0.0;
    bool held = false;
    for (auto _ : state) {
        ui::sky::reset_cache_for_tests();
        ui::FieldPreview preview;
        preview.set_reply_deadline_ms(1000);
        preview.resize(1600, 900);
        preview.show();
        bench::GapWatch watch;
        QElapsedTimer clock;
        clock.start();
        preview.show_field(busy_field());
        while (preview.request_in_flight() && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::processEvents();
        state.SetIterationTime(double(clock.nsecsElapsed()) / 1e9);
        worst = std::max(worst, watch.take());
        held = preview.has_sky_image();
    }
    QSettings().remove(ui::sky::CUTOUT_URL_SETTING);
    state.counters["worst_freeze_ms"] = worst;
    state.counters["image_held"] = held ? 1 : 0;
}
BENCHMARK(BM_cutout_arriving)->DenseRange(0, 3)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return keldary::bench::run_gui_benchmarks(argc, argv); }
