// The night chart repaints on every step of the planner's slider (target:
// under 8 ms for 5 lanes, 600 subframes, 1,600 px); the review panel shows a
// night of 5 lines and 600 frames (target: under 30 ms).
#include "domain/night/night.h"
#include "domain/night/retrospect.h"
#include "ui/kit/theme.h"
#include "ui/night/night_chart.h"
#include "ui/night/night_review.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

using namespace keldary;

namespace {

QApplication* app = nullptr;

// Builds one fixed night in memory: the night is computed first because the target and the sky are
// derived from it, then frames and line totals are filled in by hand so that they agree with each
// other.
retrospect::NightRetrospect big_night()
{
    retrospect::NightRetrospect r;
    r.session_id = 1;
    r.night = "2026-10-10";
    r.project_name = "NGC 7000";
    r.site_name = "Garden";
    r.timezone = "Europe/Berlin";
    r.computed_night = night::compute_night(50.0, 10.0, "2026-10-10", "Europe/Berlin");
    r.target = night::compute_target(*r.computed_night, 314.7, 44.3);
    r.sky = night::compute_sky(*r.computed_night, *r.target, 21.0);
    r.analysis_profile = "Night profile";
    const char* lines[] = {"SII", "Ha", "OIII", "Hb", "RGB"};
    // Falls back to the start of the computed window when the night has no begin time.
    const double start = r.computed_night->night_begin_ms.value_or(r.computed_night->window_start_ms);
    for (int i = 0; i < 600; ++i) {
        retrospect::FrameRetrospect f;
        f.frame_id = i + 1;
        f.file_name = "Light_" + std::to_string(i) + ".fits";
        f.filter_name = std::string("F") + std::to_string(i % 5);
        // Integer division gives five frames, one per line, the same start: frames 0 to 4 begin at
        // `start`, 5 to 9 two minutes later. The last group begins 238 minutes in, so its 60 s
        // still end inside the four-hour window set below.
        f.start_ms = start + (i / 5) * 120'000.0;
        f.end_ms = f.start_ms + 60'000.0;
        f.exposure_seconds = 60.0;
        // Every third frame is excluded, and its verdict below must use the same test.
        f.status = i % 3 ? "included" : "excluded";
        f.source = "orbel_window";
        f.line_verdicts = {{.line = lines[i % 5], .usable = i % 3 != 0, .coverage = 1.0, .sky_source = "modelled"}};
        r.frames.push_back(f);
    }
    for (int l = 0; l < 5; ++l) {
        retrospect::LineRetrospect line;
        line.filter_name = std::string("F") + std::to_string(l);
        line.line = lines[l];
        line.bandwidth_nm = 7.0;
        line.window = {{start, start + 4 * 3'600'000.0}};
        line.model_window = {{start, start + 5 * 3'600'000.0}};
        line.window_minutes = 240.0;
        line.exposed_minutes = 120.0;
        line.inside_minutes = 100.0;
        // 600 frames over 5 lines make 120 each, or 7,200 s at 60 s. A third of them are excluded,
        // which leaves 80 usable and 4,800 s. Change these totals together with the frame loop.
        line.captured_frames = 120;
        line.frames = 120;
        line.usable_frames = 80;
        line.seconds_total = 7200.0;
        line.seconds_usable = 4800.0;
        line.sky_source = "modelled";
        r.lines.push_back(line);
    }
    r.light_frames = 600;
    r.assessed_frames = 600;
    r.exposure_seconds = 36000.0;
    return r;
}

void BM_NightChartPaint(benchmark::State& state)
{
    ui::theme::activate("dark");
    ui::NightReviewPanel panel;  // builds the lanes the way the panel does
    panel.set_result(big_night());
    ui::NightChart* chart = panel.chart();
    // The height is read after the result is set, when the lanes exist.
    chart->resize(1600, chart->content_height());
    QImage image(chart->size(), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // Renders straight into an image allocated outside the loop, so no window has to be shown.
        chart->render(&image);
        benchmark::DoNotOptimize(image.bits());
    }
}
BENCHMARK(BM_NightChartPaint)->Unit(benchmark::kMillisecond);

void BM_NightReviewSetResult(benchmark::State& state)
{
    ui::theme::activate("dark");
    const auto night = big_night();
    ui::NightReviewPanel panel;
    panel.resize(1600, 1200);
    for (auto _ : state) {
        panel.set_result(night);
        // No event loop runs here, so objects passed to deleteLater would pile up across
        // iterations; this deletes them within the measured time.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}
BENCHMARK(BM_NightReviewSetResult)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    // Must be set before QApplication, which picks its platform when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    app = &application;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
