#include "ui/projects/project_page.h"

#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_browser.h"
#include "ui/projects/project_detail.h"
#include "ui/projects/turn_spacer.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace keldary::ui {

namespace {

QString section_tr(const char* text) { return QCoreApplication::translate("ProjectsSection", text); }

constexpr int kRailStart = 288;

}  // namespace

ProjectsSection::ProjectsSection(QWidget* parent)
    : Page(parent,
           PageCapability::Reload | PageCapability::Changed | PageCapability::BreadcrumbChanged | PageCapability::Work |
               PageCapability::SetOrbelEnabled | PageCapability::Shutdown | PageCapability::ShowProject |
               PageCapability::RailCount)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The section's pieces of work each take a turn of their own; building
    // the section, in the click's turn, is the first.
    spacer_ = new TurnSpacer(this);
    spacer_->ran();
    workspace_ = new QSplitter(Qt::Horizontal, this);
    workspace_->setObjectName(QStringLiteral("projectWorkspace"));
    workspace_->setProperty("component", "project-workspace");
    workspace_->setChildrenCollapsible(false);
    column->addWidget(workspace_);

    rail_ = new ProjectBrowser(workspace_);
    rail_->setMinimumWidth(theme::BROWSER_RAIL_MIN);
    rail_->setMaximumWidth(theme::BROWSER_RAIL_MAX);
    dossier_ = new ProjectDetailPage(workspace_);
    // The dossier never forces the splitter wider than the window.
    dossier_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    workspace_->addWidget(rail_);
    workspace_->addWidget(dossier_);
    workspace_->setStretchFactor(0, 0);
    workspace_->setStretchFactor(1, 1);
    workspace_->setSizes({kRailStart, 1050});
    dossier_->set_browser_toggle_visible(false);
    rail_->set_spacer(spacer_);
    dossier_->set_spacer(spacer_);

    auto* reporter = dossier_->work();
    connect(rail_, &ProjectBrowser::project_activated, this, &ProjectsSection::rail_activated);
    connect(rail_, &ProjectBrowser::close_requested, this, [this] { set_rail_shown(false); });
    connect(rail_, &ProjectBrowser::loading_started, reporter,
            [reporter] { emit reporter->started(section_tr("Reading projects…"), 0); });
    connect(rail_, &ProjectBrowser::loaded, this, [this, reporter] {
        // The list's turn, the dossier's first tab and the rows out of view
        // each get a frame: the window's thread sleeps between them, and
        // input and paints go first.
        dossier_->rest_before_first_tab();
        if (rail_->rows_pending() && !rail_->rows_held() && !dossier_->tab_built(QStringLiteral("overview")))
            rail_->hold_rows(2 * FRAME_MS);
        rail_rebuilding_ = false;
        list_answered_ = true;
        emit reporter->finished(QString());
        emit loaded();
    });
    connect(rail_, &ProjectBrowser::load_failed, this, [this, reporter](const QString& message) {
        rail_rebuilding_ = false;
        list_answered_ = true;
        emit reporter->failed(section_tr("The project list failed"), message);
    });
    // A changed list resets the model right before the rail picks its row.
    if (auto* rows = rail_->model())
        connect(rows, &QAbstractItemModel::modelAboutToBeReset, this, [this] { rail_rebuilding_ = true; });

    // The click's answer goes before the rail's idle work.
    connect(dossier_, &ProjectDetailPage::summary_edit_started, rail_, &ProjectBrowser::hold_rows);
    connect(dossier_, &ProjectDetailPage::summary_edited, this,
            [this](qint64 id, const QString& status, qint64 rating) {
                shown_in_place_ = rail_->patch_project(id, rating > 0 ? std::optional<int64_t>(rating) : std::nullopt,
                                                       status.toStdString());
            });
    connect(dossier_, &ProjectDetailPage::changed, this, [this] {
        // A rename made in the dossier renames the breadcrumb too.
        if (!announced_title_.isEmpty() && dossier_->title() != announced_title_) announce_breadcrumb();
        emit changed();
        shown_in_place_ = false;
    });
    connect(dossier_, &ProjectDetailPage::merged, this, &ProjectsSection::follow_merge);
    connect(dossier_, &ProjectDetailPage::browser_toggle_requested, this,
            [this] { set_rail_shown(rail_->isHidden()); });
    connect(dossier_, &ProjectDetailPage::planning_requested, this, &ProjectsSection::planning_requested);
    connect(dossier_, &ProjectDetailPage::section_requested, this, &ProjectsSection::section_requested);
    connect(dossier_, &ProjectDetailPage::current_tab_changed, this, &ProjectsSection::announce_breadcrumb);
    // The rail follows whatever the dossier shows, however it got there.
    connect(dossier_, &ProjectDetailPage::shown_project_changed, this, [this] {
        const auto id = dossier_->project_id();
        {
            const QSignalBlocker quiet(rail_);
            rail_->follow_project(id);
        }
        announce_breadcrumb();
    });
    // The dossier arrives after the request; a rename shows in its answer.
    connect(dossier_, &ProjectDetailPage::loaded, this, [this] {
        if (rail_->rows_pending() && !rail_->rows_held()) rail_->hold_rows(FRAME_MS);
        if (dossier_->title() != announced_title_) announce_breadcrumb();
    });
}

WorkReporter* ProjectsSection::work() { return dossier_->work(); }

RecordTableModel* ProjectsSection::model() const { return rail_->model(); }

int ProjectsSection::rail_count() const { return rail_->model() ? rail_->model()->rowCount() : 0; }

void ProjectsSection::rail_activated(qint64 project_id)
{
    // A rebuild that falls back to its first row must not push aside a
    // project the dossier shows (a hidden one, or one opened from a search).
    const auto wanted = dossier_->requested_project();
    if (rail_rebuilding_ && wanted && *wanted != project_id) return;
    dossier_->show_project(project_id);
    // Another project is named when its dossier arrives.
    if (!dossier_->loading()) announce_breadcrumb();
}

void ProjectsSection::show_project(qint64 project_id)
{
    {
        const QSignalBlocker quiet(rail_);
        if (!rail_->select_project(project_id)) rail_->follow_project(project_id);
    }
    dossier_->show_project(project_id);
    if (!dossier_->loading()) announce_breadcrumb();
}

void ProjectsSection::follow_merge(qint64 target_id)
{
    {
        const QSignalBlocker quiet(rail_);
        rail_->select_project(target_id);
    }
    dossier_->show_project(target_id);
    rail_->reload();
    if (!dossier_->loading()) announce_breadcrumb();
}

void ProjectsSection::reload()
{
    // The window's answer to a rating or status shown in place already.
    if (shown_in_place_) return;
    // The notice of the dossier's own write reaches the window before the
    // write's answer, which shows a rating or status in place: the list and
    // the dossier are read after the write only when another commit came
    // meanwhile, instead of the whole list being read for a click.
    if (dossier_->hold_reload([this] { reload(); })) return;
    rail_->reload();
    // One read of the dossier; its answer renames the breadcrumb when needed.
    dossier_->reload();
}

bool ProjectsSection::settled() const
{
    if (!list_answered_ || rail_->loader()->busy() || rail_->answer_waiting() || dossier_->loading()) return false;
    return dossier_->project_id().has_value() || rail_count() == 0;
}

void ProjectsSection::set_orbel_enabled(bool enabled) { dossier_->set_orbel_enabled(enabled); }

void ProjectsSection::shutdown()
{
    if (shut_down_) return;
    shut_down_ = true;
    spacer_->clear();
    rail_->shutdown();
    dossier_->shutdown();
}

void ProjectsSection::announce_breadcrumb()
{
    const QString name = dossier_->project_id() ? dossier_->title() : QString();
    announced_title_ = name;
    breadcrumb_ = name.isEmpty() ? QString() : name + QStringLiteral(" / ") + dossier_->current_tab_title();
    emit breadcrumb_changed(breadcrumb_);
}

void ProjectsSection::showEvent(QShowEvent* event)
{
    Page::showEvent(event);
    // Showing the section again re-styles and paints it: a piece of its own.
    spacer_->ran();
    if (!compact_) decide_compact(width());
    // The window clears the trail when the section is entered; say it again after that.
    QTimer::singleShot(0, this, [this] {
        if (dossier_->project_id()) announce_breadcrumb();
    });
}

void ProjectsSection::resizeEvent(QResizeEvent* event)
{
    Page::resizeEvent(event);
    if (compact_) decide_compact(event->size().width());
}

void ProjectsSection::decide_compact(int width)
{
    const bool compact = width < COMPACT_WIDTH;
    if (compact_ == compact) return;
    compact_ = compact;
    set_rail_shown(!compact);
}

void ProjectsSection::set_rail_shown(bool shown)
{
    rail_->setVisible(shown);
    dossier_->set_browser_toggle_visible(!shown);
    if (shown) workspace_->setSizes({kRailStart, std::max(620, width() - kRailStart)});
}

}  // namespace keldary::ui
