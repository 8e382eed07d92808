#include "ui/projects/project_detail.h"

#include "base/errors.h"
#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/features.h"
#include "domain/context/filters.h"
#include "domain/figures/stats.h"
#include "domain/projects/capture_goals.h"
#include "domain/projects/mosaic_grouping.h"
#include "domain/projects/project_merge.h"
#include "domain/projects/project_readiness.h"
#include "domain/projects/project_split.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/theme.h"
#include "ui/projects/dossier_read.h"
#include "ui/projects/project_analysis.h"
#include "ui/projects/project_capture.h"
#include "ui/projects/project_controls.h"
#include "ui/projects/project_frames.h"
#include "ui/projects/project_merge_dialog.h"
#include "ui/projects/project_nights.h"
#include "ui/projects/project_panels.h"
#include "ui/projects/project_rename_dialog.h"
#include "ui/projects/project_split_dialog.h"
#include "ui/projects/readiness_board.h"
#include "ui/sky/field_preview.h"
#include "ui/sky/object_types.h"
#include "ui/sky/target_field.h"
#include "ui/stacking/stacking_plan.h"
#include "ui/window/background_job.h"
#include "ui/window/page_writes.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace keldary::ui {

namespace {

QString dossier_tr(const char* text, const char* disambiguation = nullptr, int n = -1)
{
    return QCoreApplication::translate("ProjectDetailPage", text, disambiguation, n);
}
QString dossier_q(const std::string& s) { return QString::fromStdString(s); }
QString dossier_duration(double seconds) { return decimals_in_language(stats::format_duration(seconds)); }
QString dossier_percent(double fraction) { return dossier_q(format_percent0(fraction)); }

// The usable share is taken over the judged lights alone: a light nobody has
// judged is neither usable nor unusable yet. While some wait, the text says
// whose share it is.
QString usable_share_text(const projects::ProjectDetail& detail)
{
    const auto share = detail.assessed_usable_fraction();
    if (!share) return dossier_tr("not assessed");
    if (detail.unassessed_lights() > 0) return dossier_tr("%1 of the assessed usable").arg(dossier_percent(*share));
    return dossier_tr("%1 usable").arg(dossier_percent(*share));
}

const log::Logger& dossier_log() { return log::get("keldary.ui.projects.detail"); }

// The page is narrower than this: the overview stacks its halves.
constexpr int kNarrowPage = 760;

QLabel* dossier_label(const QString& text, QWidget* parent, const char* object_name = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (object_name) label->setObjectName(QString::fromLatin1(object_name));
    return label;
}

QPushButton* quiet_button(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("component", "quiet-action");
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

// A tab body, made in its final parent: margins round one panel with a
// stretch under it.
struct TabBody {
    QWidget* body;
    DossierTabPanel* panel;
};

TabBody tab_body(QWidget* parent, int floor)
{
    auto* body = new QWidget(parent);
    body->setObjectName(QStringLiteral("projectTabBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(0);
    auto* panel = new DossierTabPanel(floor, body);
    column->addWidget(panel);
    column->addStretch(1);
    return {body, panel};
}

// The panel's content column; the caller fills it.
QVBoxLayout* panel_column(DossierTabPanel* panel)
{
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(theme::SPACE_MD);
    return column;
}

// How tall a splitter's half must be at `width`: the height its wrapped
// captions and rows need there, never less than it can shrink to.
int overview_half_height(const QWidget* half, int width)
{
    int height = half->hasHeightForWidth() ? half->heightForWidth(width) : -1;
    if (height < 0) height = half->sizeHint().height();
    return std::max(height, half->minimumSizeHint().height());
}

// The overview's splitters ask their halves how tall they must be at the
// widths they really get. A plain splitter offers the halves' preferred
// heights, worked out for some other width, and the page's scroll area then
// squeezes wrapped captions and timeline rows to part of their height.
// Where the halves do not fit side by side (a small window, longer German
// captions) they stand one above the other instead of being cut.
class OverviewSplitter : public QSplitter {
public:
    OverviewSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
    {
        connect(this, &QSplitter::splitterMoved, this, [this] { updateGeometry(); });
    }

    bool hasHeightForWidth() const override { return true; }

    int heightForWidth(int width) const override
    {
        std::vector<std::pair<const QWidget*, int>> shown;
        const QList<int> shares = side_by_side_ ? sizes() : side_shares_;
        int total = 0;
        for (int i = 0; i < count(); ++i) {
            if (widget(i)->isHidden()) continue;
            shown.emplace_back(widget(i), std::max(0, shares.value(i)));
            total += shown.back().second;
        }
        if (shown.empty()) return 0;
        const int handles = handleWidth() * int(shown.size() - 1);
        if (!side_by_side_at(width)) {
            int height = handles;
            for (const auto& [half, share] : shown) height += overview_half_height(half, width);
            return height;
        }
        const int room = std::max(0, width - handles);
        int height = 0;
        for (const auto& [half, share] : shown) {
            const int part = total > 0 ? int(qint64(room) * share / total) : room / int(shown.size());
            height = std::max(height, overview_half_height(half, std::max(part, half->minimumSizeHint().width())));
        }
        return height;
    }

    QSize minimumSizeHint() const override
    {
        QSize hint = QSplitter::minimumSizeHint();
        int widest = 0;
        for (int i = 0; i < count(); ++i)
            if (!widget(i)->isHidden()) widest = std::max(widest, widget(i)->minimumSizeHint().width());
        hint.setWidth(widest);
        return hint;
    }

    // The page stands the halves one above the other on a narrow page, even
    // where they would fit.
    void set_stacked(bool stacked)
    {
        if (stacked_ == stacked) return;
        stacked_ = stacked;
        arrange(width());
        updateGeometry();
    }

protected:
    bool event(QEvent* event) override
    {
        // A half's content changed: the page above asks again how tall this is.
        if (event->type() == QEvent::LayoutRequest) updateGeometry();
        return QSplitter::event(event);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        arrange(event->size().width());
        QSplitter::resizeEvent(event);
        // The halves' share of a new width changes how tall they wrap.
        if (event->oldSize().width() != event->size().width()) updateGeometry();
    }

private:
    bool fits_side_by_side(int width) const
    {
        int needed = 0, shown = 0;
        for (int i = 0; i < count(); ++i) {
            if (widget(i)->isHidden()) continue;
            needed += widget(i)->minimumSizeHint().width();
            ++shown;
        }
        return needed + handleWidth() * std::max(0, shown - 1) <= width;
    }

    bool side_by_side_at(int width) const { return !stacked_ && fits_side_by_side(width); }

    void arrange(int width)
    {
        const bool side = side_by_side_at(width);
        if (side == side_by_side_) {
            if (!side) stack_heights(width);
            return;
        }
        if (!side) side_shares_ = sizes();
        side_by_side_ = side;
        setOrientation(side ? Qt::Horizontal : Qt::Vertical);
        if (side)
            setSizes(side_shares_);
        else
            stack_heights(width);
    }

    // One above the other, each half gets the height it needs at the width.
    void stack_heights(int width)
    {
        QList<int> heights;
        for (int i = 0; i < count(); ++i)
            heights << (widget(i)->isHidden() ? 0 : overview_half_height(widget(i), width));
        if (heights != sizes()) setSizes(heights);
    }

    bool side_by_side_ = true;
    bool stacked_ = false;
    QList<int> side_shares_;
};

// A progress bar repaints itself at once when its value moves far enough; the
// hero's bar takes its value with the rest of the page's next paint instead.
void set_bar_value(QProgressBar* bar, int value)
{
    if (bar->value() == value) return;
    const bool updates = bar->updatesEnabled();
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(updates);
}

}  // namespace

// ---------------------------------------------------------------- tab panel

DossierTabPanel::DossierTabPanel(int floor, QWidget* parent) : QFrame(parent), floor_(floor)
{
    setObjectName(QStringLiteral("projectPanel"));
}

QSize DossierTabPanel::minimumSizeHint() const
{
    QSize hint = layout() ? layout()->minimumSize() : QFrame::minimumSizeHint();
    hint.setHeight(std::max(hint.height(), floor_));
    return hint;
}

// ---------------------------------------------------------------- page

const std::vector<QString>& ProjectDetailPage::tab_keys()
{
    static const std::vector<QString> keys = {"overview", "panels",   "field",    "nights",
                                              "capture",  "analysis", "stacking", "frames"};
    return keys;
}

ProjectDetailPage::ProjectDetailPage(QWidget* parent)
    : QWidget(parent), work_(new WorkReporter(this)), reader_(new DossierReadController(this)),
      writes_(new PageWrites(QStringLiteral("dossier-write"), this))
{
    connect(reader_, &DossierReadController::started, this, &ProjectDetailPage::read_started);
    connect(reader_, &DossierReadController::finished, this, [this](const DossierAnswer& read) {
        // Nothing may leave a slot: a dossier that cannot be shown is logged.
        try {
            apply_read(read);
        } catch (const std::exception& e) {
            dossier_log().exception("showing the dossier failed", e);
            emit loaded();
        }
    });
    connect(reader_, &DossierReadController::failed, this, &ProjectDetailPage::read_failed);
    // Until the window says whether the assessment is on, the switch is read
    // off the window's thread; the first dossier read reads it too.
    switch_read_ = new BackgroundJob(QStringLiteral("dossier-switch"), this);
    switch_read_->set_stops_statements(true);
    connect(switch_read_, &BackgroundJob::finished, this, [this](const QVariant& on) { learn_orbel(on.toBool()); });
    connect(switch_read_, &BackgroundJob::failed, this, [](const QString& message) {
        dossier_log().error("reading the assessment switch failed: " + message.toStdString());
    });
    switch_read_->start([](JobContext&) {
        return QVariant(db::session_scope([](db::Session& s) { return features::orbel_enabled(s); }));
    });
    frames_night_read_ = new BackgroundJob(QStringLiteral("dossier-frames-night"), this);
    frames_night_read_->set_stops_statements(true);
    // Only the newest pick's job reports.
    connect(frames_night_read_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        frames_night_waiting_ = false;
        apply_frames_night(v.value<FramesNightAnswer>());
    });
    connect(frames_night_read_, &BackgroundJob::failed, this, [this](const QString& message) {
        frames_night_waiting_ = false;
        dossier_log().error("reading the frames of a night failed: " + message.toStdString());
    });
    connect(frames_night_read_, &BackgroundJob::cancelled, this, [this] { frames_night_waiting_ = false; });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    build_header();
    column->addWidget(findChild<QFrame*>(QStringLiteral("projectHeaderShell")));

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("projectTabs"));
    tabs_->setDocumentMode(true);
    tabs_->tabBar()->setDrawBase(false);
    tabs_->tabBar()->setExpanding(true);
    tabs_->setTabBarAutoHide(false);
    column->addWidget(tabs_, 1);
    // Each tab carries the design on its own: a design switch re-styles the
    // tab shown and leaves the hidden ones until they are shown. The tabs
    // beyond the overview are built the first time they are needed, so the
    // page's first opening neither builds nor styles controls nobody looks at.
    add_tab(
        "overview", dossier_tr("Project overview"),
        [this](QWidget* parent) {
            QWidget* body = build_overview(parent);
            apply_orbel_to_overview();
            if (vertical_) set_orientation_now(*vertical_);
            return body;
        },
        "projectOverviewScroll");
    add_tab(
        "panels", dossier_tr("Panels"),
        [this](QWidget* parent) {
            const auto [body, panel] = tab_body(parent, 320);
            panels_ = new ProjectPanels(panel);
            panel_column(panel)->addWidget(panels_);
            connect(panels_, &ProjectPanels::panel_activated, this, [this](qint64 id) { show_project(id); });
            return body;
        },
        "projectPanelsPage", false, true);
    add_tab(
        "field", dossier_tr("Target and field"),
        [this](QWidget* parent) {
            const auto [body, panel] = tab_body(parent, 620);
            field_tab_ = new TargetFieldPanel(panel);
            field_tab_->set_panel_ids([](db::Session& s, int64_t id) { return mosaic::panel_ids(s, id); });
            panel_column(panel)->addWidget(field_tab_);
            connect(field_tab_, &TargetFieldPanel::changed, this, &ProjectDetailPage::changed);
            return body;
        },
        "projectFieldScroll");
    add_tab(
        "nights", dossier_tr("Nights"),
        [this](QWidget* parent) {
            QWidget* body = build_nights_tab(parent);
            apply_orbel_to_nights();
            return body;
        },
        "projectNightsScroll");
    add_tab(
        "capture", dossier_tr("Capture"),
        [this](QWidget* parent) {
            const auto [body, panel] = tab_body(parent, 620);
            capture_ = new ProjectCapturePanel(panel);
            panel_column(panel)->addWidget(capture_);
            connect(capture_, &ProjectCapturePanel::goals_saved, this, &ProjectDetailPage::save_goals);
            connect(capture_, &ProjectCapturePanel::calibration_requested, this,
                    [this] { emit section_requested(QStringLiteral("calibration")); });
            return body;
        },
        "projectCaptureScroll", false, false, true);
    add_tab(
        "analysis", dossier_tr("Analysis"),
        [this](QWidget* parent) {
            const auto [body, panel] = tab_body(parent, 640);
            analysis_ = new ProjectAnalysisPanel(panel);
            panel_column(panel)->addWidget(analysis_);
            connect(analysis_, &ProjectAnalysisPanel::frames_requested, this,
                    [this] { show_tab(QStringLiteral("frames")); });
            connect(analysis_, &ProjectAnalysisPanel::session_requested, this,
                    [this](qint64 session_id) { open_night(session_id); });
            connect(analysis_, &ProjectAnalysisPanel::goals_saved, this, &ProjectDetailPage::save_goals);
            connect(analysis_, &ProjectAnalysisPanel::planning_requested, this, [this] {
                if (project_id_) emit planning_requested(*project_id_);
            });
            connect(analysis_, &ProjectAnalysisPanel::parameter_requested, this, &ProjectDetailPage::request_parameter);
            return body;
        },
        "projectAnalysisScroll", true);
    add_tab(
        "stacking", dossier_tr("Stacking plan"),
        [this](QWidget* parent) {
            const auto [body, panel] = tab_body(parent, 760);
            stacking_ = new StackingPlanPanel(panel);
            panel_column(panel)->addWidget(stacking_);
            if (shut_down_) stacking_->shutdown();
            return body;
        },
        "projectStackingScroll", true);
    add_tab(
        "frames", dossier_tr("Frames"),
        [this](QWidget* parent) {
            const auto [body, panel] = tab_body(parent, 560);
            frames_ = new ProjectFramesPanel(panel);
            panel_column(panel)->addWidget(frames_);
            connect(frames_, &ProjectFramesPanel::night_requested, this, &ProjectDetailPage::show_frames_night);
            connect(frames_, &ProjectFramesPanel::overruled, this, [this] {
                read_again();
                emit changed();
            });
            connect(frames_, &ProjectFramesPanel::write_failed, work_, &WorkReporter::failed);
            connect(frames_, &ProjectFramesPanel::reassessment_requested, this,
                    [this](const std::vector<int64_t>& session_ids) { assess_blocks(session_ids); });
            // What the page learnt before the tab was first needed.
            frames_->set_orbel_enabled(orbel_);
            if (writes_blocked_) frames_->set_write_block(dossier_tr("Wait until the assessment has finished."));
            if (shut_down_) frames_->shutdown();
            return body;
        },
        "projectFramesScroll");
    // The overview is the first tab shown. It is built and styled in a
    // turn after the page's own (a timer, not a posted call, which would run
    // in the same turn): the section's first opening held the window
    // for its header, its list and the overview's styling in one turn, longer
    // than a frame of the screen. A caller asking for a part of it builds it
    // at once.
    QTimer::singleShot(1, this, [this] { ensure_tab(QStringLiteral("overview")); });

    apply_orbel();

    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        const QString key = current_tab();
        ensure_tab(key);
        if (!fill_steps_.empty()) fill_tab(key);
        if (key == QLatin1String("nights")) night_column_->finish_first();
        if (key == QLatin1String("stacking")) stacking_->ensure_loaded();
        emit current_tab_changed();
    });
}

ProjectDetailPage::~ProjectDetailPage()
{
    // Before the widgets go: no answer may reach a page half taken down.
    switch_read_->stop();
    if (night_read_) night_read_->stop();
    frames_night_read_->stop();
    reader_->stop();
}

void ProjectDetailPage::build_header()
{
    auto* shell = new QFrame(this);
    shell->setObjectName(QStringLiteral("projectHeaderShell"));
    header_grid_ = new QGridLayout(shell);
    header_grid_->setContentsMargins(24, 12, 24, 12);
    header_grid_->setHorizontalSpacing(12);
    header_grid_->setVerticalSpacing(8);
    header_grid_->setColumnStretch(1, 1);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    header_grid_->addLayout(row, 0, 0);

    toggle_ = new QToolButton(shell);
    toggle_->setProperty("component", "context-toggle");
    toggle_->setText(QStringLiteral("›"));
    toggle_->setFixedSize(theme::SPACE_XXL, theme::SPACE_XXL);
    toggle_->setToolTip(dossier_tr("Show project list"));
    toggle_->setAccessibleName(dossier_tr("Show project list"));
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
    connect(toggle_, &QToolButton::clicked, this, &ProjectDetailPage::browser_toggle_requested);

    header_ = new PageHeader(QString(), QString(), shell, dossier_tr("Project"));
    header_->title->setTextFormat(Qt::PlainText);
    header_->description->setTextFormat(Qt::PlainText);
    header_->description->hide();
    techniques_ = new QWidget(header_);
    techniques_->setObjectName(QStringLiteral("projectHeaderTechniques"));
    auto* strip = new QHBoxLayout(techniques_);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(4);
    header_->add_title_widget(techniques_);
    techniques_->hide();
    header_grid_->addWidget(header_, 0, 1, Qt::AlignVCenter);

    // The actions sit in one line beside the title when there is room; else
    // the rating and status stay beside it with the structure actions under
    // them; else both groups go under the title. Neither the name nor a
    // button is ever cut (place_header_actions).
    header_actions_ = new QWidget(shell);
    header_actions_->setObjectName(QStringLiteral("projectHeaderActions"));
    actions_grid_ = new QGridLayout(header_actions_);
    actions_grid_->setContentsMargins(0, 0, 0, 0);
    actions_grid_->setHorizontalSpacing(12);
    actions_grid_->setVerticalSpacing(8);
    header_grid_->addWidget(header_actions_, 0, 2, Qt::AlignVCenter);
    header_edits_ = new QWidget(header_actions_);
    header_edits_->setObjectName(QStringLiteral("projectHeaderEdits"));
    row = new QHBoxLayout(header_edits_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    header_marks_ = new QWidget(header_actions_);
    header_marks_->setObjectName(QStringLiteral("projectHeaderMarks"));
    auto* marks = new QHBoxLayout(header_marks_);
    marks->setContentsMargins(0, 0, 0, 0);
    marks->setSpacing(12);
    actions_grid_->addWidget(header_edits_, 0, 0);
    actions_grid_->addWidget(header_marks_, 0, 1);

    rename_ = quiet_button(dossier_tr("Rename…"), shell);
    rename_->setToolTip(dossier_tr("Give this project another name"));
    merge_ = quiet_button(dossier_tr("Merge…"), shell);
    merge_->setToolTip(dossier_tr("Merge this project with another one"));
    separate_ = quiet_button(dossier_tr("Separate…"), shell);
    separate_->setToolTip(dossier_tr("Take back a merge, or move nights into a project of their own"));
    mosaic_button_ = quiet_button(QString(), shell);
    mosaic_button_->hide();
    for (auto* button : {rename_, merge_, separate_}) button->setEnabled(false);
    for (auto* button : {rename_, merge_, separate_, mosaic_button_}) row->addWidget(button, 0, Qt::AlignVCenter);
    connect(rename_, &QPushButton::clicked, this, &ProjectDetailPage::rename);
    connect(merge_, &QPushButton::clicked, this, &ProjectDetailPage::merge);
    connect(separate_, &QPushButton::clicked, this, &ProjectDetailPage::separate);
    connect(mosaic_button_, &QPushButton::clicked, this, &ProjectDetailPage::toggle_mosaic);

    stars_ = new StarRating(shell);
    stars_->setToolTip(dossier_tr("Project rating"));
    marks->addWidget(stars_, 0, Qt::AlignVCenter);
    status_ = new ProjectStatusSelector(shell);
    marks->addWidget(status_, 0, Qt::AlignVCenter);
    for (QWidget* w : std::initializer_list<QWidget*>{rename_, merge_, separate_, mosaic_button_, stars_, status_})
        w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(stars_, &StarRating::changed, this, &ProjectDetailPage::set_rating);
    connect(status_, &ProjectStatusSelector::changed, this, &ProjectDetailPage::set_status);
}

QWidget* ProjectDetailPage::build_overview(QWidget* parent)
{
    auto* body = new QWidget(parent);
    body->setObjectName(QStringLiteral("projectDashboard"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);

    // The hero: sky preview beside the integration summary.
    auto* hero = new QFrame(body);
    hero->setObjectName(QStringLiteral("projectHero"));
    auto* hero_column = new QVBoxLayout(hero);
    hero_column->setContentsMargins(0, 0, 0, 0);
    hero_split_ = new OverviewSplitter(Qt::Horizontal, hero);
    hero_split_->setObjectName(QStringLiteral("projectHeroSplit"));
    hero_split_->setChildrenCollapsible(false);
    hero_column->addWidget(hero_split_);

    auto* visual = new QWidget(hero_split_);
    visual->setObjectName(QStringLiteral("projectHeroVisual"));
    auto* visual_column = new QVBoxLayout(visual);
    visual_column->setContentsMargins(12, 12, 12, 12);
    visual_column->setSpacing(8);
    auto* caption_line = new QHBoxLayout();
    caption_line->addWidget(dossier_label(dossier_tr("Sky preview"), visual, "projectHeroCaption"));
    preview_status_ = dossier_label({}, visual);
    preview_status_->setProperty("role", "muted");
    preview_status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption_line->addWidget(preview_status_, 1);
    visual_column->addLayout(caption_line);
    preview_ = new FieldPreview(visual, false);
    preview_->setObjectName(QStringLiteral("projectOverviewFieldPreview"));
    preview_->setMinimumHeight(310);
    preview_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    visual_column->addWidget(preview_, 1);
    connect(preview_, &FieldPreview::statusChanged, preview_status_, &QLabel::setText);
    auto* open_field = quiet_button(dossier_tr("Open target and image field"), visual);
    visual_column->addWidget(open_field, 0, Qt::AlignRight);
    connect(open_field, &QPushButton::clicked, this, [this] { show_tab(QStringLiteral("field")); });

    auto* summary = new QWidget(hero_split_);
    summary->setObjectName(QStringLiteral("projectHeroSummary"));
    auto* summary_column = new QVBoxLayout(summary);
    summary_column->setContentsMargins(16, 16, 16, 16);
    summary_column->setSpacing(8);
    hero_eyebrow_ = dossier_label({}, summary, "projectHeroEyebrow");
    hero_value_ = dossier_label({}, summary, "projectHeroValue");
    hero_detail_ = dossier_label({}, summary);
    hero_detail_->setProperty("role", "muted");
    hero_detail_->setWordWrap(true);
    hero_progress_ = new QProgressBar(summary);
    hero_progress_->setObjectName(QStringLiteral("projectIntegrationProgress"));
    hero_progress_->setTextVisible(false);
    hero_progress_->setFixedHeight(8);
    hero_progress_->setRange(0, 1000);
    hero_progress_->setValue(0);
    for (QWidget* w : std::initializer_list<QWidget*>{hero_eyebrow_, hero_value_, hero_detail_, hero_progress_})
        summary_column->addWidget(w);

    auto* facts = new QGridLayout();
    facts->setContentsMargins(0, 16, 0, 0);
    facts->setHorizontalSpacing(16);
    facts->setVerticalSpacing(2);
    const std::pair<const char*, QString> fact_keys[] = {
        {"nights", dossier_tr("Nights")}, {"last", dossier_tr("Last capture")}, {"frames", dossier_tr("Raw lights")}};
    int col = 0;
    for (const auto& [key, caption] : fact_keys) {
        facts->addWidget(dossier_label(caption.toUpper(), summary, "projectHeroFactLabel"), 0, col);
        auto* value = dossier_label(QStringLiteral("-"), summary, "projectHeroFactValue");
        facts->addWidget(value, 1, col);
        facts->setColumnStretch(col, 1);
        facts_[QLatin1String(key)] = value;
        ++col;
    }
    summary_column->addLayout(facts);
    auto* divider = new QFrame(summary);
    divider->setObjectName(QStringLiteral("projectHeroDivider"));
    divider->setFrameShape(QFrame::HLine);
    summary_column->addWidget(divider);
    identity_ = dossier_label({}, summary);
    identity_->setProperty("role", "strong");
    identity_->setWordWrap(true);
    summary_column->addWidget(identity_);
    breakdown_caption_ = dossier_label({}, summary, "projectHeroFactLabel");
    summary_column->addWidget(breakdown_caption_);
    breakdown_ = new QGridLayout();
    breakdown_->setContentsMargins(0, 0, 0, 0);
    breakdown_->setHorizontalSpacing(theme::SPACE_LG);
    breakdown_->setVerticalSpacing(theme::SPACE_XS);
    breakdown_->setColumnStretch(0, 1);
    summary_column->addLayout(breakdown_);
    auto* goal_row = new QHBoxLayout();
    goal_line_ = dossier_label({}, summary);
    goal_line_->setProperty("role", "strong");
    goal_line_->setWordWrap(true);
    goal_row->addWidget(goal_line_, 1);
    open_analysis_ = quiet_button(dossier_tr("Open analysis"), summary);
    goal_row->addWidget(open_analysis_, 0, Qt::AlignRight | Qt::AlignBottom);
    summary_column->addLayout(goal_row);
    summary_column->addStretch(1);
    connect(open_analysis_, &QPushButton::clicked, this, [this] { show_tab(QStringLiteral("analysis")); });

    hero_split_->addWidget(visual);
    hero_split_->addWidget(summary);
    hero_split_->setStretchFactor(0, 6);
    hero_split_->setStretchFactor(1, 4);
    hero_split_->setSizes({620, 400});
    column->addWidget(hero);

    // Observing history beside the project context.
    lower_split_ = new OverviewSplitter(Qt::Horizontal, body);
    lower_split_->setObjectName(QStringLiteral("projectOverviewLower"));
    lower_split_->setChildrenCollapsible(false);
    auto* history = new QFrame(lower_split_);
    history->setObjectName(QStringLiteral("projectOverviewPanel"));
    auto* history_column = new QVBoxLayout(history);
    history_column->setContentsMargins(12, 12, 12, 12);
    history_column->setSpacing(8);
    auto* history_heading = new QHBoxLayout();
    history_heading->addWidget(new SectionHeader(dossier_tr("Observing history"), history), 1);
    auto* all_nights = quiet_button(dossier_tr("All nights"), history);
    history_heading->addWidget(all_nights);
    history_column->addLayout(history_heading);
    connect(all_nights, &QPushButton::clicked, this, [this] { show_tab(QStringLiteral("nights")); });
    history_hint_ = dossier_label({}, history);
    history_hint_->setProperty("role", "muted");
    history_hint_->setWordWrap(true);
    history_column->addWidget(history_hint_);
    timeline_ = new ProjectNightTimeline(history);
    history_column->addWidget(timeline_, 1);
    connect(timeline_, &ProjectNightTimeline::session_activated, this,
            [this](qint64 session_id) { open_night(session_id); });

    auto* context = new QFrame(lower_split_);
    context->setObjectName(QStringLiteral("projectOverviewPanel"));
    auto* context_column = new QVBoxLayout(context);
    context_column->setContentsMargins(16, 12, 16, 16);
    context_column->setSpacing(12);
    context_column->addWidget(new SectionHeader(dossier_tr("Project context"), context));
    const std::pair<const char*, QString> context_keys[] = {{"setup", dossier_tr("Setup")},
                                                            {"site", dossier_tr("Location")},
                                                            {"period", dossier_tr("Period")},
                                                            {"size", dossier_tr("Raw data")}};
    for (const auto& [key, caption] : context_keys) {
        context_column->addWidget(dossier_label(caption.toUpper(), context, "projectContextLabel"));
        auto* value = dossier_label({}, context, "projectContextValue");
        value->setWordWrap(true);
        context_column->addWidget(value);
        context_[QLatin1String(key)] = value;
    }
    context_column->addStretch(1);

    lower_split_->addWidget(history);
    lower_split_->addWidget(context);
    lower_split_->setStretchFactor(0, 7);
    lower_split_->setStretchFactor(1, 3);
    lower_split_->setSizes({700, 300});
    column->addWidget(lower_split_);
    column->addStretch(1);
    return body;
}

QWidget* ProjectDetailPage::build_nights_tab(QWidget* parent)
{
    const auto [body, panel] = tab_body(parent, 760);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(24);

    auto* upper = new QWidget(panel);
    upper->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* upper_column = new QVBoxLayout(upper);
    upper_column->setContentsMargins(0, 0, 0, 0);
    upper_column->setSpacing(8);
    auto* header = new SectionHeader(dossier_tr("Observing nights"), upper, QStringLiteral(" "));
    nights_description_ = header->description;
    upper_column->addWidget(header);
    auto* cards = new QWidget(upper);
    night_cards_ = new QVBoxLayout(cards);
    night_cards_->setContentsMargins(0, 0, 0, 0);
    night_cards_->setSpacing(8);
    night_column_ = new NightCardColumn(night_cards_);
    // Cards arrive in batches after a reload; each takes the page's state as it comes.
    night_column_->prepare = [this](ProjectNightCard* card) {
        card->set_selected(chosen_night_ && *chosen_night_ == card->record.session_id);
        if (auto* menu = card->profile_button(); menu && writes_blocked_) {
            menu->setProperty("idleTip", menu->toolTip());
            menu->setEnabled(false);
            menu->setToolTip(dossier_tr("Wait until the assessment has finished."));
        }
        connect(card, &ProjectNightCard::activated, this, [this](qint64 session_id) { select_night(session_id); });
        connect(card, &ProjectNightCard::profile_requested, this,
                [this](qint64 session_id, const QString& key) { apply_fixed_profile(session_id, key, QString()); });
    };
    // A kept card missed what happened while it was out of the column.
    night_column_->reused = [this](ProjectNightCard* card) {
        card->set_selected(chosen_night_ && *chosen_night_ == card->record.session_id);
        block_card_writes(card);
    };
    upper_column->addWidget(cards);
    nights_empty_ = dossier_label(dossier_tr("No observing nights yet."), upper);
    nights_empty_->setProperty("tone", "muted");
    upper_column->addWidget(nights_empty_);
    column->addWidget(upper);

    review_shell_ = new QWidget(panel);
    review_shell_->setObjectName(QStringLiteral("projectNightReviewShell"));
    auto* review_column = new QVBoxLayout(review_shell_);
    review_column->setContentsMargins(0, 0, 0, 0);
    review_column->setSpacing(12);
    review_column->addWidget(
        new SectionHeader(dossier_tr("What was possible, and what was shot"), review_shell_,
                          dossier_tr("The modelled windows for this night, next to the subframes that were actually "
                                     "recorded in them.")));
    column->addWidget(review_shell_);
    column->addStretch(1);
    return body;
}

void ProjectDetailPage::add_tab(const QString& key, const QString& title, std::function<QWidget*(QWidget*)> build,
                                const char* scroll_name, bool needs_orbel, bool needs_mosaic, bool never_mosaic)
{
    // The tab bar's page holds the tab's scroll area once the tab is built;
    // the scroll area carries the design (a holder with nothing in it parses
    // no sheet).
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("projectTabPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    theme::give_sheet_to_children(page);
    page->hide();
    tab_list_.push_back(
        {key, title, page, nullptr, std::move(build), scroll_name, needs_orbel, needs_mosaic, never_mosaic});
}

QScrollArea* ProjectDetailPage::ensure_tab(const QString& key)
{
    auto it = std::find_if(tab_list_.begin(), tab_list_.end(), [&](const Tab& t) { return t.key == key; });
    if (it == tab_list_.end()) return nullptr;
    if (it->scroll) return it->scroll;
    // The other tabs' fills rely on what the overview's fill makes (the
    // night review on its cards): the overview is always there before them.
    if (key != QLatin1String("overview")) {
        ensure_tab(QStringLiteral("overview"));
        it = std::find_if(tab_list_.begin(), tab_list_.end(), [&](const Tab& t) { return t.key == key; });
    }
    auto* scroll = new QScrollArea(it->page);
    scroll->setObjectName(QString::fromLatin1(it->scroll_name));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A tab narrower than its content (the overview in German at a small
    // window) scrolls sideways rather than cutting its right column off.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    it->scroll = scroll;
    const auto build = std::move(it->build);
    // Made inside the scroll area: measured on the way, a part without its
    // parent would be styled as a window of its own.
    scroll->setWidget(build(scroll->viewport()));
    it->page->layout()->addWidget(scroll);
    // Asked for by a caller before it was shown: it is styled as the shown
    // tabs are.
    if (it->page->testAttribute(Qt::WA_WState_Polished)) scroll->ensurePolished();
    // The dossier shown before the tab existed.
    if (auto waiting = waiting_fills_.find(key); waiting != waiting_fills_.end()) {
        const std::function<void()> run = std::move(waiting->second);
        waiting_fills_.erase(waiting);
        run();
    }
    // Built for a tab being shown: it shows whole now, with what the fill
    // put in it, rather than part by part in the turns after.
    if (it->page->isVisible()) scroll->show();
    return scroll;
}

bool ProjectDetailPage::tab_built(const QString& key) const
{
    for (const auto& tab : tab_list_)
        if (tab.key == key) return tab.scroll != nullptr;
    return false;
}

std::vector<QString> ProjectDetailPage::offered_tabs() const
{
    std::vector<QString> keys;
    for (int i = 0; i < tabs_->count(); ++i)
        for (const auto& tab : tab_list_)
            if (tab.page == tabs_->widget(i)) keys.push_back(tab.key);
    return keys;
}

QWidget* ProjectDetailPage::tab_page(const QString& key) const { return tab_scroll(key); }

QScrollArea* ProjectDetailPage::tab_scroll(const QString& key) const
{
    return const_cast<ProjectDetailPage*>(this)->ensure_tab(key);
}

StackingPlanPanel* ProjectDetailPage::stacking_panel() const
{
    tab_scroll(QStringLiteral("stacking"));
    return stacking_;
}

TargetFieldPanel* ProjectDetailPage::target_field() const
{
    tab_scroll(QStringLiteral("field"));
    return field_tab_;
}

ProjectFramesPanel* ProjectDetailPage::frames_panel() const
{
    tab_scroll(QStringLiteral("frames"));
    return frames_;
}

ProjectPanels* ProjectDetailPage::panels_panel() const
{
    tab_scroll(QStringLiteral("panels"));
    return panels_;
}

QWidget* ProjectDetailPage::night_review_shell() const
{
    tab_scroll(QStringLiteral("nights"));
    return review_shell_;
}

QVBoxLayout* ProjectDetailPage::night_card_list() const
{
    tab_scroll(QStringLiteral("nights"));
    return night_cards_;
}

QLabel* ProjectDetailPage::nights_empty_label() const
{
    tab_scroll(QStringLiteral("nights"));
    return nights_empty_;
}

QWidget* ProjectDetailPage::tab_holder(const QString& key) const
{
    for (const auto& tab : tab_list_)
        if (tab.key == key) return tab.page;
    return nullptr;
}

QString ProjectDetailPage::current_tab() const
{
    for (const auto& tab : tab_list_)
        if (tab.page == tabs_->currentWidget()) return tab.key;
    return {};
}

QString ProjectDetailPage::current_tab_title() const { return tabs_->tabText(tabs_->currentIndex()); }

QString ProjectDetailPage::title() const { return header_->title->text(); }

void ProjectDetailPage::show_tab(const QString& key)
{
    const int index = tabs_->indexOf(tab_holder(key));
    if (index >= 0) tabs_->setCurrentIndex(index);
}

void ProjectDetailPage::set_browser_toggle_visible(bool visible) { toggle_->setVisible(visible); }

void ProjectDetailPage::rebuild_tabs()
{
    const bool holds_panels = mosaic_ && !mosaic_->panels.empty();
    std::vector<QWidget*> offered;
    for (const auto& tab : tab_list_) {
        if (tab.needs_orbel && !orbel_) continue;
        if (tab.needs_mosaic && !holds_panels) continue;
        if (tab.never_mosaic && holds_panels) continue;
        offered.push_back(tab.page);
    }
    // Moving the pages out and back costs more than a second with a long frame table.
    if (offered_once_ && offered == offered_) return;
    offered_once_ = true;
    offered_ = offered;

    QWidget* current = tabs_->currentWidget();
    {
        const QSignalBlocker block(tabs_);
        while (tabs_->count() > 0) tabs_->removeTab(0);
        for (const auto& tab : tab_list_)
            if (std::find(offered.begin(), offered.end(), tab.page) != offered.end())
                tabs_->addTab(tab.page, tab.title);
        tabs_->setCurrentIndex(0);
    }
    const int again = current ? tabs_->indexOf(current) : -1;
    if (again > 0) {
        tabs_->setCurrentIndex(again);  // announces the move itself
    } else if (current && current != tabs_->widget(0)) {
        // The page shown before is withdrawn: the first tab took its place.
        emit current_tab_changed();
    }
}

void ProjectDetailPage::learn_orbel(bool enabled)
{
    // What the window said, or a dossier read learnt, is as new or newer.
    if (orbel_known_) return;
    set_orbel_enabled(enabled);
}

void ProjectDetailPage::set_orbel_enabled(bool enabled)
{
    orbel_known_ = true;
    if (enabled == orbel_) return;
    orbel_ = enabled;
    apply_orbel();
    if (detail_) read_again();
}

void ProjectDetailPage::apply_orbel()
{
    rebuild_tabs();
    if (frames_) frames_->set_orbel_enabled(orbel_);
    apply_orbel_to_overview();
    apply_orbel_to_nights();
}

void ProjectDetailPage::apply_orbel_to_overview()
{
    if (!timeline_) return;
    timeline_->set_orbel_enabled(orbel_);
    open_analysis_->setVisible(orbel_);
    hero_progress_->setVisible(orbel_);
    history_hint_->setText(orbel_ ? dossier_tr("Usable integration in blue; recorded time still excluded or "
                                               "undecided in grey.")
                                  : dossier_tr("Recorded integration per night, longest night full width."));
}

void ProjectDetailPage::apply_orbel_to_nights()
{
    if (!review_shell_) return;
    review_shell_->setVisible(orbel_);
    nights_description_->setText(orbel_ ? dossier_tr("Pick the night the review below is about.") : QString());
    nights_description_->setVisible(orbel_);
}

void ProjectDetailPage::show_project(int64_t project_id)
{
    // The one open, or on its way, stays as it is.
    if (requested_ == project_id && ((project_id_ == project_id && detail_) || reader_->loading())) return;
    requested_ = project_id;
    read_again();
}

bool ProjectDetailPage::loading() const
{
    return reader_->loading() || filling_ != nullptr || writes_->busy() || (frames_ && frames_->writing()) ||
        frames_night_waiting_ || (night_read_ && night_read_->loading());
}

void ProjectDetailPage::reload()
{
    // The window's answer to the page's own write comes with the write's end.
    if (writes_->hold_reload([this] { read_again(); })) return;
    read_again();
}

void ProjectDetailPage::read_again()
{
    if (!requested_) return;
    DossierRequest request;
    request.project_id = *requested_;
    // Another project starts on its newest night in the Frames tab.
    if (project_id_ == requested_) request.frames_choice = frames_choice_;
    request.chosen_night = chosen_night_;
    request.orbel = orbel_;
    request.read_switch = !orbel_known_;
    reader_->request(request);
}

void ProjectDetailPage::read_failed(qint64 project_id, const QString& message)
{
    dossier_log().error("reading the dossier of project " + std::to_string(project_id) +
                        " failed: " + message.toStdString());
    emit loaded();
}

void ProjectDetailPage::apply_read(const DossierAnswer& answer)
{
    const DossierRead& read = *answer;
    const int64_t id = read.request.project_id;
    // Asked for something else since: that request's answer follows.
    if (requested_ != id) return;
    // A fill still under way is for an older answer: this one fills every tab.
    fill_steps_.clear();
    waiting_fills_.clear();
    ++fill_serial_;
    filling_.reset();
    if (read.request.read_switch && !orbel_known_) {
        orbel_known_ = true;
        if (read.request.orbel != orbel_) {
            orbel_ = read.request.orbel;
            apply_orbel();
        }
    }
    if (!read.detail) {
        // Gone meanwhile (merged away, dissolved): nothing to act on any more.
        requested_.reset();
        project_id_.reset();
        detail_.reset();
        mosaic_.reset();
        role_ = {};
        for (auto* button : {rename_, merge_, separate_, mosaic_button_}) button->setEnabled(false);
        emit shown_project_changed();
        emit loaded();
        return;
    }
    const bool other = project_id_ != id;
    project_id_ = id;
    detail_ = read.detail;
    // A night picked in the Frames tab meanwhile stays picked.
    const bool frames_moved = !other && frames_choice_ != read.request.frames_choice;
    if (!frames_moved) frames_choice_ = read.choice;
    role_ = read.role;
    mosaic_ = role_.mosaic;
    is_panel_ = role_.is_panel;
    apply_role();
    rebuild_tabs();
    for (auto* button : {rename_, merge_}) button->setEnabled(writes_allowed());
    mosaic_button_->setEnabled(writes_allowed());
    filter_techniques_ = read.filter_techniques;
    render_header(*detail_, read.techniques);

    // Filling every tab at once held the window for most of a tenth of a
    // second with a large project; the tab in view is filled in this turn,
    // the others one per turn after it (or at once when one is opened).
    filling_ = answer;
    // The steps keep their answer: a tab built later is filled from it.
    fill_steps_ = {
        {QStringLiteral("overview"),
         [this, answer] {
             render_overview(*detail_, answer->field);
             timeline_->set_records(nights_in_order(*detail_));
         }},
        {QStringLiteral("nights"),
         [this, answer] {
             render_nights(*detail_);
             restore_night(*answer);
         }},
        {QStringLiteral("analysis"),
         [this, answer] { analysis_->set_detail(*detail_, answer->filter_techniques, answer->readiness); }},
        {QStringLiteral("capture"),
         [this, answer] { capture_->set_detail(*detail_, answer->filter_techniques, answer->signal_lines); }},
        {QStringLiteral("panels"), [this] { panels_->set_summary(mosaic_); }},
        {QStringLiteral("field"),
         [this, id, answer] { field_tab_->show_read(id, answer->field, answer->hidden_objects); }},
        {QStringLiteral("stacking"),
         [this, id] {
             stacking_->set_project(id);
             if (current_tab() == QLatin1String("stacking")) stacking_->ensure_loaded();
         }},
    };
    if (!frames_moved)
        fill_steps_.push_back({QStringLiteral("frames"), [this, answer] {
                                   // Newer than a pick still being read for the same night.
                                   ++frames_night_serial_;
                                   frames_->set_nights(answer->nights, dossier_q(*answer->choice));
                                   frames_->set_records(answer->rows);
                               }});
    if (other) {
        for (const auto& tab : tab_list_)
            if (tab.scroll) tab.scroll->verticalScrollBar()->setValue(0);
        tabs_->setCurrentIndex(0);
    }
    fill_tab(current_tab());
    if (other) emit shown_project_changed();
    fill_next(fill_serial_);
}

void ProjectDetailPage::fill_tab(const QString& tab)
{
    // A copy: the caller's key may live in the step erased below.
    const QString key = tab;
    auto it = std::find_if(fill_steps_.begin(), fill_steps_.end(), [&](const FillStep& s) { return s.tab == key; });
    if (it == fill_steps_.end()) return;
    // The night's review relies on the cards the overview's step makes.
    if (key == QLatin1String("nights")) fill_tab(QStringLiteral("overview"));
    it = std::find_if(fill_steps_.begin(), fill_steps_.end(), [&](const FillStep& s) { return s.tab == key; });
    if (it == fill_steps_.end()) return;
    std::function<void()> run = std::move(it->run);
    fill_steps_.erase(it);
    // A tab not built yet takes its part when it is first needed.
    if (!tab_built(key)) {
        waiting_fills_[key] = std::move(run);
        return;
    }
    run();
}

void ProjectDetailPage::fill_next(uint64_t serial)
{
    if (serial != fill_serial_) return;
    if (fill_steps_.empty()) {
        if (!filling_) return;
        filling_.reset();
        emit loaded();
        return;
    }
    QTimer::singleShot(0, this, [this, serial] {
        if (serial != fill_serial_ || fill_steps_.empty()) return fill_next(serial);
        fill_tab(fill_steps_.front().tab);
        fill_next(serial);
    });
}

void ProjectDetailPage::show_frames_night(const QString& night)
{
    if (!project_id_) return;
    const int64_t id = *project_id_;
    frames_choice_ = night.toStdString();
    frames_night_waiting_ = true;
    frames_night_read_->restart([id, choice = *frames_choice_, serial = ++frames_night_serial_](JobContext&) {
        auto read = db::session_scope([&](db::Session& s) { return read_frames_night(s, id, choice); });
        read.serial = serial;
        return QVariant::fromValue(FramesNightAnswer(std::make_shared<const FramesNightRead>(std::move(read))));
    });
}

void ProjectDetailPage::apply_frames_night(const FramesNightAnswer& answer)
{
    // Another project or another night since: its own answer follows or came.
    if (!answer || answer->serial != frames_night_serial_ || project_id_ != answer->project_id ||
        frames_choice_ != answer->choice)
        return;
    if (!frames_) return;
    frames_->set_nights(answer->nights, dossier_q(answer->choice));
    frames_->set_records(answer->rows);
}

void ProjectDetailPage::apply_role()
{
    if (mosaic_) {
        mosaic_button_->setText(dossier_tr("Dissolve mosaic"));
        mosaic_button_->setToolTip(dossier_tr("Make every panel an ordinary project again"));
        mosaic_button_->show();
    } else if (is_panel_) {
        mosaic_button_->setText(dossier_tr("Leave mosaic"));
        mosaic_button_->setToolTip(dossier_tr("Take this panel out of its mosaic and leave the rest"));
        mosaic_button_->show();
    } else {
        mosaic_button_->hide();
    }

    const bool merged_here = role_.merged_here;
    const bool can = merged_here || role_.blocks > 1;
    separate_->setEnabled(can && writes_allowed());
    separate_->setProperty("separable", can);
    if (writes_blocked_) return;
    separate_->setToolTip(merged_here ? dossier_tr("Take back a merge, or move nights into a project of their own")
                              : can   ? dossier_tr("Move observing nights into a project of their own")
                                      : dossier_tr("Nothing to separate: no merge is recorded here, and the project "
                                                     "holds no second observing night."));
}

void ProjectDetailPage::render_overview(const projects::ProjectDetail& detail,
                                        const std::optional<framing::Framing>& field)
{
    preview_->show_field(field, dossier_tr("This project has no framing to draw."));
    if (!field || !field->has_field() || !field->centre) preview_status_->setText(dossier_tr("Image field incomplete"));
    render_hero(detail, field);
    render_context(detail);
}

void ProjectDetailPage::render_header(const projects::ProjectDetail& detail, const std::vector<std::string>& techniques)
{
    QTimer::singleShot(0, this, &ProjectDetailPage::place_header_actions);
    header_->title->setText(dossier_q(detail.name));
    // The pills stay when the techniques are the same, as between the
    // projects of one target or on a reload after an edit.
    QStringList shown, wanted;
    const auto pills = techniques_->findChildren<TechniquePill*>(Qt::FindDirectChildrenOnly);
    for (auto* pill : pills)
        if (!pill->isHidden()) shown << pill->technique();
    for (const auto& key : techniques) wanted << dossier_q(key);
    if (shown != wanted) {
        for (auto* pill : pills) {
            pill->hide();
            pill->deleteLater();
        }
        for (const QString& key : wanted) techniques_->layout()->addWidget(new TechniquePill(key, techniques_));
    }
    techniques_->setVisible(!techniques.empty());
    // Stored ratings outside 1 … 5 show as no rating rather than a strange star count.
    std::optional<int> rating;
    if (detail.rating && *detail.rating >= 1 && *detail.rating <= 5) rating = int(*detail.rating);
    stars_->set_value(rating);

    QString subtitle;
    if (mosaic_ && !mosaic_->panels.empty()) {
        subtitle = dossier_tr("Mosaic of %Ln panel(s)  ·  Nights: %1", nullptr, int(mosaic_->panel_count()))
                       .arg(count_text(mosaic_->nights));
    } else {
        QStringList parts{dossier_q(detail.period())};
        if (detail.catalog_id && !detail.catalog_id->empty()) parts << dossier_q(*detail.catalog_id);
        parts << (orbel_ ? usable_share_text(detail) : dossier_tr("%1 lights").arg(detail.lights));
        subtitle = parts.join(QStringLiteral("  ·  "));
    }
    header_->description->setText(subtitle);
    header_->description->show();
    // An unknown stored status ("archived") leaves every pill unselected.
    {
        const QSignalBlocker block(status_);
        for (const char* key : {"active", "inactive", "completed"})
            if (auto* pill = status_->pill(QLatin1String(key))) pill->setChecked(false);
    }
    status_->set_status(dossier_q(detail.status));
}

void ProjectDetailPage::render_breakdown(const QString& caption, const std::vector<std::vector<QString>>& rows)
{
    breakdown_caption_->setText(caption.toUpper());
    // The labels are kept and refilled: a switch of projects then styles no
    // new ones.
    auto* owner = breakdown_caption_->parentWidget();
    if (!breakdown_none_) {
        breakdown_none_ = dossier_label(dossier_tr("No light frames yet"), owner);
        breakdown_none_->setProperty("tone", "muted");
        breakdown_->addWidget(breakdown_none_, 0, 0, 1, 3);
    }
    breakdown_none_->setVisible(rows.empty());
    for (size_t r = breakdown_lines_.size(); r < rows.size(); ++r) {
        BreakdownLine line;
        line.name = dossier_label({}, owner);
        line.name->setProperty("role", "strong");
        breakdown_->addWidget(line.name, int(r), 0);
        line.total = dossier_label({}, owner);
        line.total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        breakdown_->addWidget(line.total, int(r), 1);
        line.usable = dossier_label({}, owner);
        line.usable->setProperty("tone", "muted");
        line.usable->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        breakdown_->addWidget(line.usable, int(r), 2);
        breakdown_lines_.push_back(line);
    }
    for (size_t r = 0; r < breakdown_lines_.size(); ++r) {
        const BreakdownLine& line = breakdown_lines_[r];
        const bool shown = r < rows.size();
        const bool usable = shown && rows[r].size() > 2;
        if (shown) {
            line.name->setText(rows[r][0]);
            line.total->setText(rows[r][1]);
        }
        line.usable->setText(usable ? rows[r][2] : QString());
        line.name->setVisible(shown);
        line.total->setVisible(shown);
        line.usable->setVisible(usable);
    }
}

void ProjectDetailPage::render_hero(const projects::ProjectDetail& detail, const std::optional<framing::Framing>& field)
{
    const QString dash = QStringLiteral("-");
    if (mosaic_ && !mosaic_->panels.empty()) {
        const auto& m = *mosaic_;
        hero_eyebrow_->setText(dossier_tr("Mosaic integration").toUpper());
        hero_value_->setText(dossier_duration(m.integration_seconds()));
        hero_detail_->setText(
            dossier_tr("the thinnest of %Ln panel(s) · %1 across all of them", nullptr, int(m.panel_count()))
                .arg(dossier_duration(m.integration_total())));
        hero_detail_->show();
        const double deepest = m.deepest_seconds();
        set_bar_value(hero_progress_,
                      deepest > 0 ? int(round_half_even(m.integration_seconds() / deepest * 1000.0)) : 0);
        facts_["nights"]->setText(count_text(m.nights));
        facts_["last"]->setText(m.last_night() ? dossier_q(*m.last_night()) : dash);
        facts_["frames"]->setText(count_text(m.lights()));
        std::vector<std::vector<QString>> rows;
        for (const auto& panel : m.panels) {
            std::vector<QString> row{dossier_q(panel.name()), dossier_duration(panel.integration_seconds())};
            if (orbel_) row.push_back(dossier_tr("%1 usable").arg(dossier_duration(panel.usable_seconds())));
            rows.push_back(row);
        }
        render_breakdown(dossier_tr("Integration by panel"), rows);
        goal_line_->hide();
        identity_->setText(dossier_tr("A mosaic has no single pointing. Its panels each have one."));
        return;
    }

    if (orbel_ && detail.assessed_lights() == 0) {
        // Nothing judged yet: no usable time and no percentage of nothing.
        hero_eyebrow_->setText(dossier_tr("Integration").toUpper());
        hero_value_->setText(dossier_duration(detail.seconds_total));
        hero_detail_->setText(dossier_tr("%1 recorded · not assessed").arg(dossier_duration(detail.seconds_total)));
        set_bar_value(hero_progress_, 0);
    } else if (orbel_) {
        hero_eyebrow_->setText(dossier_tr("Usable integration").toUpper());
        hero_value_->setText(dossier_duration(detail.seconds_usable));
        hero_detail_->setText(
            dossier_tr("%1 recorded · %2").arg(dossier_duration(detail.seconds_total), usable_share_text(detail)));
        set_bar_value(hero_progress_, int(round_half_even(detail.usable_fraction() * 1000.0)));
    } else {
        hero_eyebrow_->setText(dossier_tr("Integration").toUpper());
        hero_value_->setText(dossier_duration(detail.seconds_total));
        hero_detail_->clear();
    }
    hero_detail_->setVisible(orbel_);
    facts_["nights"]->setText(count_text(detail.nights));
    facts_["last"]->setText(detail.last_night ? dossier_q(*detail.last_night) : dash);
    facts_["frames"]->setText(count_text(detail.lights));

    QStringList identity;
    if (field) {
        const auto& t = field->target;
        for (const auto& part : {t.common_name, t.catalog_id, std::optional<std::string>(t.name)}) {
            if (!part || part->empty()) continue;
            const QString text = dossier_q(*part);
            if (!identity.contains(text)) identity << text;
        }
        // The catalogue's object type is a word of the catalogue, shown in the language in use.
        if (t.object_type && !t.object_type->empty() && !identity.contains(object_type_text(*t.object_type)))
            identity << object_type_text(*t.object_type);
    }
    identity_->setText(identity.isEmpty() ? dossier_tr("Target identity has not been resolved yet.")
                                          : identity.join(QStringLiteral(" · ")));

    auto filters = detail.filters;
    std::stable_sort(filters.begin(), filters.end(), [](const auto& a, const auto& b) {
        return filters::filter_order_key(a.filter_name) < filters::filter_order_key(b.filter_name);
    });
    std::vector<std::vector<QString>> rows;
    for (const auto& f : filters) {
        std::vector<QString> row{dossier_q(f.filter_name), dossier_duration(f.seconds_total)};
        // As the header: no usable time is claimed for a filter nobody judged.
        if (orbel_)
            row.push_back(f.assessed_frames > 0 ? dossier_tr("%1 usable").arg(dossier_duration(f.seconds_usable))
                                                : dossier_tr("not assessed"));
        rows.push_back(row);
    }
    render_breakdown(dossier_tr("Integration by filter"), rows);

    if (detail.capture_plan_complete()) {
        goal_line_->setText(
            dossier_tr("Capture plan complete · %n goals reached", nullptr, int(detail.capture_goals.size())));
        goal_line_->show();
    } else if (auto gap = detail.capture_gap()) {
        const QString remaining = gap->remaining_seconds() > 0
            ? dossier_duration(gap->remaining_seconds())
            : dossier_tr("%Ln frame(s)", nullptr, int(gap->remaining_frames().value_or(0)));
        goal_line_->setText(dossier_tr("Next: %1 · %2 remaining · %3")
                                .arg(dossier_q(gap->label), remaining, dossier_percent(gap->progress_fraction())));
        goal_line_->show();
    } else {
        goal_line_->hide();
    }
}

std::vector<projects::ProjectNight> ProjectDetailPage::nights_in_order(const projects::ProjectDetail& detail)
{
    // The blocks of one night in the order they were taken, not in the
    // order they were first read.
    std::vector<projects::ProjectNight> nights = detail.project_nights;
    for (auto first = nights.begin(); first != nights.end();) {
        const auto end = std::find_if(first, nights.end(), [&](const auto& n) { return n.night != first->night; });
        // A block without a capture time keeps its place after the timed ones.
        std::stable_sort(first, end, [](const projects::ProjectNight& a, const projects::ProjectNight& b) {
            if (!a.first_captured_at || !b.first_captured_at) return a.first_captured_at && !b.first_captured_at;
            return *a.first_captured_at < *b.first_captured_at;
        });
        first = end;
    }
    return nights;
}

void ProjectDetailPage::render_nights(const projects::ProjectDetail& detail)
{
    // Cards of unchanged nights stay: a reload after a hand verdict touches
    // only the nights it changed.
    // Out of view, the cards come from the event loop, after the tab in view.
    const std::vector<projects::ProjectNight> nights = nights_in_order(detail);
    night_column_->set_nights(nights, filter_techniques_, orbel_,
                              current_tab() == QLatin1String("nights") ? NightCardColumn::FIRST_CARDS : 0);
    for (auto* card : night_column_->cards())
        card->set_selected(chosen_night_ && *chosen_night_ == card->record.session_id);
    nights_empty_->setVisible(nights.empty());
}

void ProjectDetailPage::render_context(const projects::ProjectDetail& detail)
{
    const QString dash = QStringLiteral("-");
    QStringList setups;
    for (const auto& n : detail.project_nights) {
        const auto& name = n.setup_name ? n.setup_name : n.instrument;
        if (name && !name->empty() && !setups.contains(dossier_q(*name))) setups << dossier_q(*name);
    }
    if (setups.isEmpty())
        for (const auto& rig : detail.equipment) setups << dossier_q(rig);
    context_["setup"]->setText(setups.isEmpty() ? dash : setups.join(QLatin1Char('\n')));
    QStringList sites;
    for (const auto& site : detail.sites) sites << dossier_q(site);
    context_["site"]->setText(sites.isEmpty() ? dash : sites.join(QLatin1Char('\n')));
    context_["period"]->setText(dossier_q(detail.period()));
    const int64_t bytes = mosaic_ && !mosaic_->panels.empty() ? mosaic_->total_bytes() : detail.total_bytes;
    context_["size"]->setText(dossier_q(stats::format_bytes(bytes)));
}

std::vector<QStringList> ProjectDetailPage::breakdown_texts() const
{
    tab_scroll(QStringLiteral("overview"));
    std::vector<QStringList> out;
    if (breakdown_none_ && !breakdown_none_->isHidden()) out.push_back({breakdown_none_->text()});
    for (const BreakdownLine& line : breakdown_lines_) {
        if (line.name->isHidden()) continue;
        QStringList texts{line.name->text(), line.total->text()};
        if (!line.usable->isHidden()) texts << line.usable->text();
        out.push_back(texts);
    }
    return out;
}

QLabel* ProjectDetailPage::hero_value() const
{
    tab_scroll(QStringLiteral("overview"));
    return hero_value_;
}

QLabel* ProjectDetailPage::hero_detail() const
{
    tab_scroll(QStringLiteral("overview"));
    return hero_detail_;
}

QLabel* ProjectDetailPage::hero_eyebrow() const
{
    tab_scroll(QStringLiteral("overview"));
    return hero_eyebrow_;
}

QProgressBar* ProjectDetailPage::hero_progress() const
{
    tab_scroll(QStringLiteral("overview"));
    return hero_progress_;
}

QLabel* ProjectDetailPage::goal_line() const
{
    tab_scroll(QStringLiteral("overview"));
    return goal_line_;
}

QPushButton* ProjectDetailPage::open_analysis_button() const
{
    tab_scroll(QStringLiteral("overview"));
    return open_analysis_;
}

QSplitter* ProjectDetailPage::hero_split() const
{
    tab_scroll(QStringLiteral("overview"));
    return hero_split_;
}

QSplitter* ProjectDetailPage::lower_split() const
{
    tab_scroll(QStringLiteral("overview"));
    return lower_split_;
}

QLabel* ProjectDetailPage::hero_fact(const QString& key) const
{
    tab_scroll(QStringLiteral("overview"));
    const auto it = facts_.find(key);
    return it == facts_.end() ? nullptr : it->second;
}

QLabel* ProjectDetailPage::context_value(const QString& key) const
{
    tab_scroll(QStringLiteral("overview"));
    const auto it = context_.find(key);
    return it == context_.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- actions

bool ProjectDetailPage::writes_allowed() const { return project_id_.has_value() && !writes_blocked_; }

void ProjectDetailPage::block_card_writes(ProjectNightCard* card)
{
    QToolButton* menu = card->profile_button();
    if (!menu) return;
    // The card words its own tip; keep it to give back after the run.
    if (!menu->property("idleTip").isValid()) menu->setProperty("idleTip", menu->toolTip());
    menu->setEnabled(!writes_blocked_);
    menu->setToolTip(writes_blocked_ ? dossier_tr("Wait until the assessment has finished.")
                                     : menu->property("idleTip").toString());
}

void ProjectDetailPage::set_writes_blocked(bool blocked)
{
    writes_blocked_ = blocked;
    const QString wait = dossier_tr("Wait until the assessment has finished.");
    const bool loaded = project_id_ && detail_;
    for (auto* button : {rename_, merge_, mosaic_button_}) button->setEnabled(loaded && !blocked);
    separate_->setEnabled(loaded && !blocked && separate_->property("separable").toBool());
    stars_->setEnabled(!blocked);
    status_->setEnabled(!blocked);
    if (frames_) frames_->set_write_block(blocked ? wait : QString());
    if (night_column_)
        for (auto* card : night_column_->cards()) block_card_writes(card);
    for (QWidget* w : std::initializer_list<QWidget*>{stars_, status_, rename_, merge_, mosaic_button_})
        w->setProperty("blockedTip", blocked ? wait : QString());
    if (blocked) {
        stars_->setToolTip(wait);
        status_->setToolTip(wait);
    } else {
        stars_->setToolTip(dossier_tr("Project rating"));
        status_->setToolTip(QString());
        if (loaded) apply_role();
    }
}

void ProjectDetailPage::set_status(const QString& status)
{
    if (!project_id_ || !detail_ || writes_blocked_) return;
    const std::string value = status.toStdString();
    if (detail_->status == value) return;
    const int64_t id = *project_id_;
    // One short write; the rail patches the project's row alone and the
    // dossier keeps what it shows.
    start_summary_edit(id);
    writes_->submit(
        [id, value](db::Session& s) {
            projects::update_project(s, id, value);
            return QVariant();
        },
        [this, id, value](const QVariant&) {
            if (night_column_) night_column_->resume_after_frame();
            if (project_id_ == id && detail_) {
                detail_->status = value;
                header_changed_size();
                emit summary_edited(id, QString::fromStdString(value), detail_->rating.value_or(0));
            }
            emit changed();
        },
        [this, id](const QString& message) {
            if (night_column_) night_column_->resume_after_frame();
            dossier_log().error("setting the status of project " + std::to_string(id) +
                                " failed: " + message.toStdString());
        });
}

void ProjectDetailPage::start_summary_edit(int64_t project_id)
{
    // The night cards still being built wait for the click's answer, as the
    // rail's rows do.
    if (night_column_) night_column_->hold(SUMMARY_EDIT_HOLD_MS);
    emit summary_edit_started(project_id);
}

bool ProjectDetailPage::hold_reload(std::function<void()> reload) { return writes_->hold_reload(std::move(reload)); }

void ProjectDetailPage::set_rating(int rating)
{
    if (!project_id_ || writes_blocked_) return;
    const int64_t id = *project_id_;
    start_summary_edit(id);
    writes_->submit(
        [id, rating](db::Session& s) {
            projects::update_project(s, id, std::nullopt, projects::Edit<int64_t>(int64_t(rating)));
            return QVariant();
        },
        [this, id, rating](const QVariant&) {
            if (night_column_) night_column_->resume_after_frame();
            if (project_id_ == id && detail_) {
                detail_->rating = rating;
                // The dossier is not read again for a rating: the stars show it now.
                stars_->set_value(rating);
                header_changed_size();
                emit summary_edited(id, QString::fromStdString(detail_->status), rating);
            }
            emit changed();
        },
        [this, id](const QString& message) {
            if (night_column_) night_column_->resume_after_frame();
            dossier_log().error("setting the rating of project " + std::to_string(id) +
                                " failed: " + message.toStdString());
        });
}

void ProjectDetailPage::save_goals(const std::vector<capture_goals::GoalDraft>& drafts)
{
    if (!project_id_) return;
    const int64_t id = *project_id_;
    writes_->submit(
        [id, drafts](db::Session& s) {
            capture_goals::replace(s, id, drafts);
            return QVariant();
        },
        [this](const QVariant&) {
            read_again();
            emit changed();
        },
        [this, id](const QString& message) {
            // The unit of work rolled back: the stored goals stand as they were.
            dossier_log().error("saving the capture goals of project " + std::to_string(id) +
                                " failed: " + message.toStdString());
            emit work_->failed(dossier_tr("The capture goals were not saved"), message);
        });
}

void ProjectDetailPage::request_parameter(const QString& key)
{
    if (key == QLatin1String("site") || key == QLatin1String("sky_brightness")) {
        emit section_requested(QStringLiteral("sites"));
    } else if (key == QLatin1String("filter_bands") || key == QLatin1String("goal_filters")) {
        emit section_requested(QStringLiteral("filters/filter"));
    } else {
        show_tab(QStringLiteral("field"));
    }
}

namespace {

// What a structural write answers the page.
const QString MESSAGE_KEY = QStringLiteral("message");
const QString TARGET_KEY = QStringLiteral("target");

}  // namespace

void ProjectDetailPage::rename()
{
    if (!writes_allowed()) return;
    RenameProjectDialog dialog(*project_id_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    rename_to(dialog.name());
}

// What a dossier write reports when it lands: the message it made, or, when
// the archive changed under the dialog, that nothing was stored.
std::function<void(const QVariant&)> ProjectDetailPage::reported_write(const QString& refused_title,
                                                                       const QString& refused_detail)
{
    return [this, refused_title, refused_detail](const QVariant& answer) {
        if (PageWrites::refused(answer)) {
            emit work_->failed(refused_title, refused_detail);
            return;
        }
        emit work_->finished(answer.toMap().value(MESSAGE_KEY).toString());
        read_again();
        emit changed();
    };
}

void ProjectDetailPage::rename_to(const std::string& name)
{
    if (!writes_allowed()) return;
    const int64_t id = *project_id_;
    writes_->submit(PageWrites::refusable<projects::RenameRefused>([id, name](db::Session& s) {
                        const auto plan = projects::rename_project(s, id, name);
                        return QVariantMap{{MESSAGE_KEY, dossier_tr("Renamed to “%1”").arg(dossier_q(plan.name))}};
                    }),
                    reported_write(dossier_tr("The project was not renamed"),
                                   dossier_tr("The archive changed while the dialog was open.")),
                    [id](const QString& message) {
                        dossier_log().error("renaming project " + std::to_string(id) +
                                            " failed: " + message.toStdString());
                    });
}

void ProjectDetailPage::merge()
{
    if (!writes_allowed()) return;
    MergeProjectsDialog dialog(*project_id_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const auto source = dialog.source_id();
    const auto target = dialog.target_id();
    if (!source || !target) return;
    merge_projects(*source, *target, dialog.session_ids(), dialog.mode(), dialog.mosaic_name());
}

void ProjectDetailPage::merge_projects(int64_t source, int64_t target,
                                       const std::optional<std::vector<int64_t>>& session_ids, const std::string& mode,
                                       const std::optional<std::string>& mosaic_name)
{
    if (!writes_allowed()) return;
    emit work_->started(dossier_tr("Merging projects…"), 0);
    writes_->submit(
        PageWrites::refusable<project_merge::MergeRefused>([=](db::Session& s) {
            const auto result = project_merge::merge(s, source, target, session_ids, mode, mosaic_name);
            const QString message = result.mode == project_merge::MODE_MOSAIC
                ? dossier_tr("“%1” and “%2” are panels of one mosaic. Nothing was moved.")
                      .arg(dossier_q(result.source_name), dossier_q(result.target_name))
                : dossier_tr("%n night(s) moved from “%2” to “%3”", nullptr, int(result.sessions))
                      .arg(dossier_q(result.source_name), dossier_q(result.target_name));
            return QVariantMap{{MESSAGE_KEY, message}, {TARGET_KEY, qlonglong(result.target_id)}};
        }),
        [this](const QVariant& answer) {
            if (PageWrites::refused(answer)) {
                emit work_->failed(dossier_tr("The merge was not carried out"),
                                   dossier_tr("The archive changed while the dialog was open."));
                return;
            }
            const QVariantMap done = answer.toMap();
            emit work_->finished(done.value(MESSAGE_KEY).toString());
            emit merged(done.value(TARGET_KEY).toLongLong());
            emit changed();
        },
        [this, source, target](const QString& message) {
            dossier_log().error("merging " + std::to_string(source) + " into " + std::to_string(target) +
                                " failed: " + message.toStdString());
            emit work_->failed(dossier_tr("The merge was not carried out"),
                               dossier_tr("Nothing was changed. The details are in the log.") + QStringLiteral("\n\n") +
                                   message);
        });
}

void ProjectDetailPage::separate()
{
    if (!writes_allowed()) return;
    SeparateProjectDialog dialog(*project_id_, this);
    if (dialog.exec() != QDialog::Accepted) return;
    separate_project(dialog.mode(), dialog.record_id(), dialog.session_ids(), dialog.name());
}

void ProjectDetailPage::separate_project(const std::string& mode, std::optional<int64_t> record_id,
                                         const std::vector<int64_t>& session_ids, const std::string& name)
{
    if (!writes_allowed()) return;
    const int64_t id = *project_id_;
    emit work_->started(dossier_tr("Separating…"), 0);
    writes_->submit(PageWrites::refusable<project_split::SplitRefused>([=](db::Session& s) {
                        const auto result = project_split::separate(s, id, mode, record_id, session_ids, name);
                        const QString message = result.mode == project_split::MODE_UNDO
                            ? dossier_tr("“%1” is a project of its own again. Nights moved back: %2.")
                                  .arg(dossier_q(result.separated_name))
                                  .arg(result.sessions)
                            : dossier_tr("%n night(s) moved into “%1”", nullptr, int(result.sessions))
                                  .arg(dossier_q(result.separated_name));
                        return QVariantMap{{MESSAGE_KEY, message}};
                    }),
                    reported_write(dossier_tr("Nothing was separated"),
                                   dossier_tr("The archive changed while the dialog was open.")),
                    [this, id](const QString& message) {
                        dossier_log().error("separating " + std::to_string(id) + " failed: " + message.toStdString());
                        emit work_->failed(dossier_tr("Nothing was separated"),
                                           dossier_tr("Nothing was changed. The details are in the log.") +
                                               QStringLiteral("\n\n") + message);
                    });
}

void ProjectDetailPage::toggle_mosaic()
{
    if (!writes_allowed()) return;
    const int64_t id = *project_id_;
    writes_->submit(
        PageWrites::refusable<mosaic::UngroupRefused>([id](db::Session& s) {
            QString message;
            if (mosaic::is_mosaic(s, id)) {
                const auto plan = mosaic::dissolve(s, id);
                message = dossier_tr("“%1” is no longer a mosaic. Panels freed: %2.")
                              .arg(dossier_q(plan.mosaic_name))
                              .arg(plan.panel_ids.size());
            } else {
                const auto plan = mosaic::detach(s, id);
                message = dossier_tr("Taken out of “%1”. Panels left there: %2.")
                              .arg(dossier_q(plan.mosaic_name))
                              .arg(plan.remaining_panels);
            }
            return QVariantMap{{MESSAGE_KEY, message}};
        }),
        reported_write(dossier_tr("Nothing was changed"), dossier_tr("The archive changed while this page was open.")),
        [id](const QString& message) {
            dossier_log().error("changing the mosaic of project " + std::to_string(id) +
                                " failed: " + message.toStdString());
        });
}

void ProjectDetailPage::shutdown()
{
    switch_read_->stop();
    if (night_read_) night_read_->stop();
    frames_night_read_->stop();
    frames_night_waiting_ = false;
    reader_->stop();
    writes_->stop();
    shut_down_ = true;
    if (frames_) frames_->shutdown();
    stop_assessment();
    if (stacking_) stacking_->shutdown();
}

// ---------------------------------------------------------------- narrow widths

void ProjectDetailPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    set_orientation(event->size().width() < kNarrowPage);
    place_header_actions();
}

void ProjectDetailPage::header_changed_size()
{
    // A filled star or a bold pill measures differently: the arrangement is
    // chosen again once the header's widgets have their new size.
    header_place_ = -1;
    QTimer::singleShot(0, this, &ProjectDetailPage::place_header_actions);
}

void ProjectDetailPage::place_header_actions()
{
    // Pills and labels made for this project may not have their style yet;
    // measured unstyled, they claim less room than they then take, and the
    // row beside the title runs out of the page.
    ensurePolished();
    // Room the shell's margins and the spacing between its columns take.
    const int frame = 24 * 2 + 12 * (toggle_->isHidden() ? 1 : 2) + (toggle_->isHidden() ? 0 : toggle_->width());
    const int title = std::max(header_->minimumSizeHint().width(),
                               header_->title->sizeHint().width() +
                                   (techniques_->isHidden() ? 0 : techniques_->sizeHint().width() + 8));
    // The subtitle wraps, so it never decides; the title and pills must stay whole.
    const int room = width() - frame;
    const int edits = header_edits_->sizeHint().width();
    const int marks = header_marks_->sizeHint().width();
    const int spacing = actions_grid_->horizontalSpacing();

    enum class Place { ONE_LINE, TWO_LINES, BELOW_ONE_LINE, BELOW_TWO_LINES };
    Place place = Place::BELOW_TWO_LINES;
    if (room >= title + 12 + edits + spacing + marks)
        place = Place::ONE_LINE;
    else if (room >= title + 12 + std::max(edits, marks))
        place = Place::TWO_LINES;
    else if (room >= edits + spacing + marks)
        place = Place::BELOW_ONE_LINE;

    if (int(place) == header_place_) return;
    header_place_ = int(place);
    const bool beside = place == Place::ONE_LINE || place == Place::TWO_LINES;
    const bool one_line = place == Place::ONE_LINE || place == Place::BELOW_ONE_LINE;
    const Qt::Alignment side = beside ? Qt::AlignRight : Qt::AlignLeft;
    actions_grid_->removeWidget(header_edits_);
    actions_grid_->removeWidget(header_marks_);
    if (one_line) {
        actions_grid_->addWidget(header_edits_, 0, 0, side | Qt::AlignVCenter);
        actions_grid_->addWidget(header_marks_, 0, 1, side | Qt::AlignVCenter);
    } else {
        // The rating and status first: they are what a glance looks for.
        actions_grid_->addWidget(header_marks_, 0, 0, side | Qt::AlignVCenter);
        actions_grid_->addWidget(header_edits_, 1, 0, side | Qt::AlignVCenter);
    }
    header_grid_->removeWidget(header_actions_);
    header_grid_->addWidget(header_actions_, beside ? 0 : 1, beside ? 2 : 1, 1, beside ? 1 : 2,
                            beside ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
}

void ProjectDetailPage::set_orientation(bool vertical)
{
    if (vertical_ == vertical) return;
    vertical_ = vertical;
    set_orientation_now(vertical);
}

void ProjectDetailPage::set_orientation_now(bool vertical)
{
    for (QSplitter* split : {hero_split_, lower_split_})
        if (auto* overview = dynamic_cast<OverviewSplitter*>(split)) overview->set_stacked(vertical);
}

}  // namespace keldary::ui
