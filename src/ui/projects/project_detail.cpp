// The dossier page itself: its reads of the catalogue off the window's
// thread, the fill of the answer into the header, the overview and the tabs
// one tab per turn, and the assessment switch. The header, the overview, the
// tabs and the actions live in project_detail_header.cpp,
// project_detail_overview.cpp, project_detail_tabs.cpp and
// project_detail_actions.cpp; the Nights tab at work in project_detail_nights.cpp.
#include "ui/projects/project_detail.h"

#include "base/logs.h"
#include "db/engine.h"
#include "db/features.h"
#include "ui/kit/components.h"
#include "ui/kit/theme.h"
#include "ui/projects/dossier_read.h"
#include "ui/projects/project_analysis.h"
#include "ui/projects/project_capture.h"
#include "ui/projects/project_detail_parts.h"
#include "ui/projects/project_frames.h"
#include "ui/projects/project_nights.h"
#include "ui/projects/project_panels.h"
#include "ui/projects/turn_spacer.h"
#include "ui/sky/target_field.h"
#include "ui/stacking/stacking_plan.h"
#include "ui/window/background_job.h"
#include "ui/window/page_writes.h"

#include <QFrame>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace keldary::ui {

ProjectDetailPage::ProjectDetailPage(QWidget* parent)
    : QWidget(parent), work_(new WorkReporter(this)), reader_(new DossierReadController(this)),
      writes_(new PageWrites(QStringLiteral("dossier-write"), this))
{
    connect(reader_, &DossierReadController::started, this, &ProjectDetailPage::read_started);
    connect(reader_, &DossierReadController::finished, this, [this](const DossierAnswer& read) {
        // In a section that spaces its pieces, the answer waits for the paint
        // of the piece before it (the overview tab just built, the list) and
        // a frame's rest; answers keep their order.
        if (!spacer_) return show_answer(read);
        ++answers_waiting_;
        spacer_->run([this, read, serial = answer_serial_] {
            if (serial != answer_serial_) return;
            --answers_waiting_;
            show_answer(read);
        });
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
    // The header and the tab bar hold the same kinds of widgets all along:
    // each carries only the rules its widgets use, rather than parsing the
    // whole sheet for itself in the click that opens the section. The tabs'
    // own parts keep the whole sheet.
    theme::give_sheet_to_children(this, true);
    theme::give_sheet_to_children(tabs_, true);
    add_tabs();
    // The overview is the first tab shown. It is built and styled in a
    // turn after the page's own (a timer, not a posted call, which would run
    // in the same turn): the section's first opening held the window
    // for its header, its list and the overview's styling in one turn, longer
    // than a frame of the screen. The first timer runs once the page's
    // first paint is done; the overview then waits about a frame more, so
    // the window's thread sleeps between the two and input goes first (a
    // wait counted from here would be over before that paint ends). A
    // caller asking for a part of it builds it at once.
    first_tab_wait_ = new QTimer(this);
    first_tab_wait_->setSingleShot(true);
    first_tab_wait_->setInterval(FRAME_MS);
    connect(first_tab_wait_, &QTimer::timeout, this, [this] {
        if (!spacer_) return (void)ensure_tab(QStringLiteral("overview"));
        spacer_->run([this] { ensure_tab(QStringLiteral("overview")); });
    });
    QTimer::singleShot(1, first_tab_wait_, qOverload<>(&QTimer::start));

    apply_orbel();

    connect(tabs_, &QTabWidget::currentChanged, this, [this] {
        const QString key = current_tab();
        ensure_tab(key);
        if (!fill_steps_.empty()) fill_tab(key);
        if (key == QLatin1String("nights")) night_column_->finish_first();
        if (key == QLatin1String("stacking")) stacking_->ensure_loaded();
        if (key == QLatin1String("analysis")) make_analysis_rows_in_turn();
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

void ProjectDetailPage::set_spacer(TurnSpacer* spacer) { spacer_ = spacer; }

void ProjectDetailPage::show_answer(const DossierAnswer& read)
{
    // Nothing may leave a slot: a dossier that cannot be shown is logged.
    try {
        apply_read(read);
    } catch (const std::exception& e) {
        dossier_log().exception("showing the dossier failed", e);
        emit loaded();
    }
    // Its fill waits for the tab, which waits for the answer's paint.
    rest_before_first_tab();
}

void ProjectDetailPage::rest_before_first_tab()
{
    if (!first_tab_wait_->isActive()) return;
    // Counted from after the paint that follows the other part's turn: a
    // wait counted from now would be spent painting.
    first_tab_wait_->stop();
    QTimer::singleShot(1, this, [this] {
        if (!tab_built(QStringLiteral("overview"))) first_tab_wait_->start();
    });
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

void ProjectDetailPage::show_project(int64_t project_id)
{
    // The one open, or on its way, stays as it is.
    if (requested_ == project_id && ((project_id_ == project_id && detail_) || reader_->loading())) return;
    requested_ = project_id;
    read_again();
}

bool ProjectDetailPage::loading() const
{
    return reader_->loading() || answers_waiting_ > 0 || analysis_rows_waiting_ || filling_ != nullptr ||
        writes_->busy() || (frames_ && frames_->writing()) || frames_night_waiting_ ||
        (night_read_ && night_read_->loading());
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
    const auto step = [this, serial] {
        if (serial != fill_serial_ || fill_steps_.empty()) return fill_next(serial);
        // A tab not built yet only keeps its part for later: those go
        // together, with the next built tab's fill.
        while (fill_steps_.size() > 1 && !tab_built(fill_steps_.front().tab)) fill_tab(fill_steps_.front().tab);
        fill_tab(fill_steps_.front().tab);
        fill_next(serial);
    };
    // Spaced, each tab's fill is a stretch of its own rather than one with
    // the others queued right behind it.
    if (spacer_)
        spacer_->run(step);
    else
        QTimer::singleShot(0, this, step);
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

void ProjectDetailPage::shutdown()
{
    switch_read_->stop();
    if (night_read_) night_read_->stop();
    frames_night_read_->stop();
    frames_night_waiting_ = false;
    reader_->stop();
    // An answer that came before the stop is not shown any more.
    ++answer_serial_;
    answers_waiting_ = 0;
    analysis_rows_waiting_ = false;
    writes_->stop();
    shut_down_ = true;
    if (frames_) frames_->shutdown();
    stop_assessment();
    if (stacking_) stacking_->shutdown();
}

}  // namespace keldary::ui
