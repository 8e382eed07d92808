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
#include "ui/fileops/assistant.h"
#include "ui/fileops/organise_page.h"
#include "ui/planner/planner_page.h"
#include "ui/projects/project_detail.h"
#include "ui/projects/project_page.h"
#include "ui/settings/settings_page.h"
#include "ui/window/guide.h"
#include "ui/window/guide_orbel.h"
#include "ui/window/main_window.h"
#include "ui/window/navigation.h"
#include "ui/window/page.h"

#include <QPushButton>
#include <QSettings>
#include <QStackedWidget>
#include <QTabWidget>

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

// The page of a section once it has shown its first read.
inline bool page_settled(const ui::MainWindow& window, ui::Section section)
{
    const ui::Page* page = window.built_page(section);
    if (!page) return false;
    const auto* loading = qobject_cast<const ui::LoadingPage*>(page);
    return !loading || (!loading->busy() && (loading->has_report() || !loading->error().isEmpty()));
}

// The first visible project, or 0.
inline qint64 first_project()
{
    return db::session_scope(
        [](db::Session& s) { return s.scalar_int("SELECT MIN(id) FROM project WHERE hidden = 0").value_or(0); });
}

// Everything a user meets in a while, opened once, as a window looks after a
// day's use: every section the rail offers, a project's dossier with each of
// its tabs, each category of Settings, each task of the data assistant and
// both tabs of the planner. `except` is left unopened (its first opening is
// what a benchmark measures); `except_tab` likewise among the dossier's tabs.
// Ends on the overview.
inline void open_every_page(ui::MainWindow& window, std::optional<ui::Section> except = std::nullopt,
                            const QString& except_tab = QString())
{
    using ui::Section;
    const auto open = [&](Section section) {
        window._select_section(section);
        run_until([&] { return page_settled(window, section); }, 20000);
        run_for(150);
    };
    for (Section section : window.offered_sections()) {
        if (section == except) continue;
        open(section);
        if (section == Section::PROJECTS) {
            if (const qint64 project = first_project()) window._open_record(QStringLiteral("projects"), project);
            run_for(600);
            auto* projects = qobject_cast<ui::ProjectsSection*>(window.built_page(section));
            ui::ProjectDetailPage* dossier = projects ? projects->dossier() : nullptr;
            if (dossier) {
                for (const QString& tab : dossier->offered_tabs()) {
                    if (tab == except_tab) continue;
                    dossier->show_tab(tab);
                    run_for(250);
                }
                dossier->show_tab(QStringLiteral("overview"));
                run_for(150);
            }
        } else if (section == Section::SETTINGS) {
            if (auto* settings = qobject_cast<ui::SettingsPage*>(window.built_page(section))) {
                for (const char* key : {"projects", "orbel", "profiles", "general"}) {
                    settings->show_category(QString::fromLatin1(key));
                    run_for(150);
                }
            }
        } else if (section == Section::ORGANISE) {
            if (auto* assistant = qobject_cast<ui::OrganisePage*>(window.built_page(section))) {
                for (const ui::TaskCard* card : assistant->chooser()->cards()) {
                    card->start()->click();
                    run_for(250);
                    if (auto* task = qobject_cast<ui::AssistantTask*>(assistant->stack()->currentWidget()))
                        task->all_tasks_button()->click();
                    run_for(100);
                }
            }
        } else if (section == Section::PLANNER) {
            if (auto* planner = qobject_cast<ui::PlannerPage*>(window.built_page(section))) {
                QTabWidget* tabs = planner->widgets().tabs;
                for (int i = tabs->count() - 1; i >= 0; --i) {
                    tabs->setCurrentIndex(i);
                    run_for(250);
                }
            }
        }
    }
    open(Section::OVERVIEW);
}

}  // namespace keldary::bench
