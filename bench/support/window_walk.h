#pragma once
// What the benchmarks of a walk through the shown main window share: the
// catalogue as a user meets it after the first start, and the window shown
// over it once its first figures are in.
#include "base/paths.h"
#include "db/engine.h"
#include "db/features.h"
#include "support/bench_catalogue.h"
#include "support/bench_env.h"
#include "support/gui_bench.h"
#include "ui/window/guide.h"
#include "ui/window/guide_orbel.h"
#include "ui/window/main_window.h"

#include <QSettings>

#include <memory>

namespace keldary::bench {

// The walked archive's shape: 5,600 frames (KELDARY_BENCH_FRAMES for another
// size), 60 to a block, 500 to a project.
inline CatalogueShape walk_shape()
{
    return {.frames = env_count("KELDARY_BENCH_FRAMES", 5600), .frames_per_block = 60, .frames_per_project = 500};
}

// Fills the catalogue once per program, with the assessment on or off and
// both tours already offered and closed, as in a walk after the first start.
inline void ensure_walk_catalogue(const CatalogueShape& shape, bool orbel)
{
    static const bool filled = [&] {
        fill_catalogue(shape);
        db::session_scope([&](db::Session& s) { features::save(s, features::Features{.orbel = orbel}); });
        QSettings settings(QString::fromLatin1(ORG_NAME), QString::fromLatin1(APP_NAME));
        settings.setValue(QString::fromLatin1(ui::guide::INTRO_SETTING), true);
        settings.setValue(QString::fromLatin1(ui::orbel_guide::SETTING), true);
        return true;
    }();
    (void)filled;
}

// A fresh main window at 1440 x 900, shown, its totals read and painted.
inline std::unique_ptr<ui::MainWindow> shown_walk_window()
{
    auto window = std::make_unique<ui::MainWindow>();
    window->resize(1440, 900);
    window->show();
    run_until([&] { return !window->totals_pending(); });
    run_for(300);
    return window;
}

}  // namespace keldary::bench
