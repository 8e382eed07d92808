// The planner page's two runs: the three-month comparison of the calendar
// panel and the yearly filter roadmap with its tab, the gate before it, and
// the page's shutdown.
#include "base/errors.h"
#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "domain/night/assessment_settings.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/planner/planner_fields.h"
#include "ui/planner/planner_heatmap.h"
#include "ui/planner/planner_page.h"
#include "ui/window/background_job.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace keldary::ui {

using namespace planner_ui;

namespace {

// Fixes the translation context for the free functions and lambdas of this file. Placeholders such
// as {done} are replaced after the lookup, which leaves a translation free to move them within the
// sentence.
QString runs_tr(const char* text) { return QCoreApplication::translate("PlannerPage", text); }
QString runs_q(const std::string& s) { return QString::fromStdString(s); }

// Reads the payload of the selected row as a T. A null list, no selection and data that cannot
// convert to T all give nullopt, so callers have one case to test for a missing choice.
template <class T>
std::optional<T> runs_current(const QComboBox* list)
{
    if (!list || list->currentIndex() < 0) return std::nullopt;
    const QVariant v = list->currentData();
    if (!v.canConvert<T>()) return std::nullopt;
    return v.value<T>();
}


// The date pattern is part of the language: "Tue, Dec 15, 2026", "Di., 15.12.2026".
QString night_text(const QDate& date)
{
    // A default QLocale supplies the day and month names, while the order and punctuation come
    // from the translated pattern.
    return QLocale().toString(date,
                              QCoreApplication::translate("PlannerPage", "ddd, MMM d, yyyy",
                                                          "date of a night in the schedule (QDate format)"));
}

// Windows of zero or negative length are skipped, so a night without a usable one gives 0.0, as
// does a night with no opportunities. Lengths of 0, 45 and 120 minutes give 120. Callers count a
// night as usable when the result is above 0.0.
double longest_window(const planner::NightRoadmap& night)
{
    double longest = 0.0;
    for (const auto& o : night.opportunities)
        if (o.window_minutes > 0.0) longest = std::max(longest, o.window_minutes);
    return longest;
}

}  // namespace

// ---------------------------------------------------------------- roadmap tab

void PlannerPage::ensure_schedule_built()
{
    // Builds the tab on the first call and returns at once on later ones. The flag is raised
    // before the work because refresh_schedule_gate does nothing while it is false. The jobs must
    // exist by now, since the gate asks schedule_job_ whether it is busy.
    if (schedule_built_) return;
    schedule_built_ = true;
    schedule_holder_->layout()->addWidget(build_schedule_tab());
    // The choices may have been loaded before the tab existed, so they are put into the new lists
    // here. Without them the gate that follows finds no target and asks for one.
    if (choices_) fill_schedule_choices(*choices_);
    refresh_schedule_gate();
}

QWidget* PlannerPage::build_schedule_tab()
{
    // In its tab from the start and at the tab's size: each control takes the
    // page's style once, as it is added, and wrapped texts are laid out at the
    // width they are shown at.
    auto* scroll = new QScrollArea(schedule_holder_);
    scroll->resize(schedule_holder_->size());
    scroll->setProperty("component", "planner-scroll");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Created without a parent; setWidget at the end hands it to the scroll area, which then owns
    // it together with everything laid out in it.
    auto* body = new QWidget;
    body->setProperty("component", "planner-body");
    auto* layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 8, 0, 0);
    layout->setSpacing(8);

    auto* context = new Card(QStringLiteral("true"), body, 14, 10);
    context->add(planner_role_label(runs_tr("Planning context"), "lead"));
    context->add(
        planner_role_label(runs_tr("Target, site and equipment determine the annual visibility roadmap."), "caption"));
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 2, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(12);
    // Four equal columns with fields that span two each give two half-width fields per row.
    for (int c = 0; c < 4; ++c) grid->setColumnStretch(c, 1);
    w_.schedule_search = new QLineEdit;
    w_.schedule_search->setPlaceholderText(runs_tr("M 33, NGC 7000, Veil…"));
    w_.schedule_find = new QPushButton(runs_tr("Find"));
    grid->addWidget(planner_field(runs_tr("Target search"), w_.schedule_search, w_.schedule_find), 0, 0, 1, 2);
    w_.schedule_targets = new QComboBox;
    grid->addWidget(planner_field(runs_tr("Selected target"), w_.schedule_targets), 0, 2, 1, 2);
    w_.schedule_sites = new QComboBox;
    w_.schedule_sites->setToolTip(glossary(QStringLiteral("SQM")));
    grid->addWidget(planner_field(runs_tr("Site"), w_.schedule_sites), 1, 0, 1, 2);
    w_.schedule_filters = new QComboBox;
    grid->addWidget(planner_field(runs_tr("Equipment / filter"), w_.schedule_filters), 1, 2, 1, 2);
    context->body->addLayout(grid);
    layout->addWidget(context);

    auto* years = new QHBoxLayout;
    years->setSpacing(4);
    years->addWidget(planner_role_label(runs_tr("Year"), "label"));
    year_group_ = new QButtonGroup(this);
    year_group_->setExclusive(true);
    const int now = QDate::currentDate().year();
    // Seven buttons around the current year: in 2026 they run from 2023 to 2029.
    for (int year = now - 3; year <= now + 3; ++year) {
        auto* button = new QToolButton;
        button->setText(QString::number(year));
        button->setCheckable(true);
        button->setProperty("component", "planner-mode");
        // The year itself serves as the button's id, so idToggled delivers a year that
        // schedule_year_changed can store without a lookup.
        year_group_->addButton(button, year);
        if (year == now) {
            QSignalBlocker block(button);
            button->setChecked(true);
        }
        w_.years.push_back(button);
        years->addWidget(button);
    }
    years->addStretch(1);
    layout->addLayout(years);
    // The build button and what still blocks it take a row of their own: beside
    // seven years, a sentence such as "Choose a site with known sky
    // brightness." pushed the button out of a 1024-pixel window.
    auto* build = new QHBoxLayout;
    build->addStretch(1);
    schedule_button_ = new QPushButton(runs_tr("Build project roadmap"));
    schedule_button_->setProperty("component", "primary-action");
    w_.schedule_action = new BlockedAction(schedule_button_);
    build->addWidget(w_.schedule_action, 1);
    layout->addLayout(build);

    auto* explanation = new QLabel(runs_tr("Colours the period by the exposure window of the selected physical "
                                           "filter. Geometry only; no weather data or project changes."));
    explanation->setProperty("tone", "muted");
    explanation->setWordWrap(true);
    layout->addWidget(explanation);
    w_.schedule_progress = new QProgressBar;
    w_.schedule_progress->setTextVisible(true);
    w_.schedule_progress->hide();
    layout->addWidget(w_.schedule_progress);
    // Must stay word for word the sentence refresh_schedule_gate calls choose. The gate recognises
    // its own summary by comparing texts and would otherwise leave this one standing.
    w_.schedule_summary =
        planner_role_label(runs_tr("Choose a target, site and filter to build the annual roadmap."), "strong");
    w_.schedule_summary->setWordWrap(true);
    layout->addWidget(w_.schedule_summary);
    layout->addWidget(new SectionHeader(runs_tr("Filter roadmap"), body,
                                        runs_tr("Separate month blocks show only the selected filter's usable "
                                                "window.")));
    w_.schedule_heatmap = new MonthIslandHeatmap(body, 4);
    const auto [first, last] = MonthIslandHeatmap::year_range(now);
    w_.schedule_heatmap->set_range(first, last);
    w_.schedule_heatmap->select_date(QDate(now, 1, 1));
    layout->addWidget(w_.schedule_heatmap);
    layout->addWidget(new SectionHeader(runs_tr("Exposure windows for the selected filter"), body));

    auto col = columns_for<ScheduleWindowRow>();
    std::vector<Column> columns{
        col(runs_tr("Night"), [](const ScheduleWindowRow& r) { return night_text(r.opportunity.night_date); }),
        col(runs_tr("Window"),
            [](const ScheduleWindowRow& r) {
                return runs_q(format_fixed(r.opportunity.window_minutes, 0)) + QStringLiteral(" min");
            })
            .align(RIGHT),
        col(runs_tr("When"),
            [this](const ScheduleWindowRow& r) {
                // The zone is looked up when the cell text is asked for, not stored in the row.
                // That fits the result because a change of site goes through invalidate_schedule,
                // which empties the table, and the site list is disabled during a run. Without a
                // site the zone is empty.
                const auto site = runs_current<SiteChoice>(w_.schedule_sites);
                const QString zone = site ? site->timezone : QString();
                // A WindowRow is filled just far enough to borrow its span() text, so segments are
                // worded in one place.
                WindowRow row;
                row.segments = r.opportunity.window_segments;
                row.timezone = zone;
                return row.span();
            }),
    };
    w_.schedule_model = new RecordTableModel(std::move(columns), this);
    TableOptions options;
    options.sortable = false;
    // Zero-based index of the "When" column; it has to follow if a column is inserted before it.
    options.flex_column = 2;
    auto* table = make_table(w_.schedule_model, options);
    auto* empty = new EmptyState(runs_tr("No filter windows calculated"),
                                 runs_tr("Choose a project filter and build the roadmap to compare its exposure "
                                         "windows."),
                                 nullptr, QStringLiteral("◇"));
    w_.schedule_table = new TableStack(table, empty);
    w_.schedule_table->setMinimumHeight(180);
    layout->addWidget(w_.schedule_table, 1);
    // The widget is set last, once its layout is complete, as QScrollArea expects.
    scroll->setWidget(body);

    connect(w_.schedule_find, &QPushButton::clicked, this, [this] { log::guard([this] { on_schedule_search(); }); });
    connect(w_.schedule_search, &QLineEdit::returnPressed, this,
            [this] { log::guard([this] { on_schedule_search(); }); });
    // A change in any of the three lists takes the same path: the old result is dropped first,
    // then the gate decides whether a new run can start.
    for (QComboBox* list : {w_.schedule_targets, w_.schedule_sites, w_.schedule_filters})
        connect(list, &QComboBox::currentIndexChanged, this,
                [this] { log::guard([this] { schedule_inputs_changed(); }); });
    connect(year_group_, &QButtonGroup::idToggled, this, [this](int year, bool on) {
        // A switch of year toggles two buttons, the old one off and the new one on. Reacting to
        // the second alone resets the roadmap once per switch.
        if (on) log::guard([this, year] { schedule_year_changed(year); });
    });
    connect(schedule_button_, &QPushButton::clicked, this, [this] { log::guard([this] { schedule_or_cancel(); }); });
    connect(w_.schedule_heatmap, &MonthIslandHeatmap::night_activated, this,
            [this](const QDate& d) { log::guard([this, d] { select_schedule_night(d); }); });
    return scroll;
}

// ---------------------------------------------------------------- the two runs

void PlannerPage::connect_runs()
{
    // Each run ends in exactly one report; the run is over (not running) by
    // the time it arrives, and a run stopped by shutdown reports nothing.
    // A hand-over's read leaves nothing half done, so a newer hand-over or the
    // page's end stops its statements at once.
    plan_job_ = new BackgroundJob(QString::fromLatin1(kPlanThread), this);
    plan_job_->set_stops_statements(true);
    connect(plan_job_, &BackgroundJob::finished, this, [this](const QVariant& result) {
        log::guard([&] {
            const auto read = result.value<PlanReadPtr>();
            // A result that does not hold a PlanReadPtr, or holds a null one, leaves the page as
            // it is.
            if (!read) return;
            // The plan picks among the listed sites and filters: with the
            // lists still on their way, it waits for them.
            if (choices_job_->busy())
                waiting_plan_ = read;
            else
                apply_plan(*read);
        });
    });

    calendar_job_ = new BackgroundJob(QString::fromLatin1(kCalendarThread), this);
    connect(calendar_job_, &BackgroundJob::progress, this,
            [this](int c, int t, const QString& n) { calendar_progress(c, t, n); });
    // The report handler comes before calendar_stopped because the latter clears
    // calendar_cancel_asked_, which calendar_finished reads. In the other order a cancelled run
    // could still show its result. The cleanup has a guard of its own so that it does not depend
    // on the report handler reaching its end.
    connect(calendar_job_, &BackgroundJob::finished, this, [this](const QVariant& result) {
        log::guard([&] { calendar_finished(result.value<RankingResultPtr>()); });
        log::guard([&] { calendar_stopped(); });
    });
    connect(calendar_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        log::guard([&] { calendar_failed(message); });
        log::guard([&] { calendar_stopped(); });
    });
    connect(calendar_job_, &BackgroundJob::cancelled, this, [this] {
        log::guard([&] { calendar_cancelled(); });
        log::guard([&] { calendar_stopped(); });
    });

    schedule_job_ = new BackgroundJob(QString::fromLatin1(kScheduleThread), this);
    connect(schedule_job_, &BackgroundJob::progress, this,
            [this](int c, int t, const QString& n) { schedule_progress(c, t, n); });
    // Same order as for the comparison: schedule_stopped clears both cancel flags and therefore
    // has to follow the handlers that read them.
    connect(schedule_job_, &BackgroundJob::finished, this, [this](const QVariant& result) {
        log::guard([&] { schedule_finished(result.value<ScheduleResultPtr>()); });
        log::guard([&] { schedule_stopped(); });
    });
    connect(schedule_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        log::guard([&] { schedule_failed(message); });
        log::guard([&] { schedule_stopped(); });
    });
    connect(schedule_job_, &BackgroundJob::cancelled, this, [this] {
        log::guard([&] { schedule_cancelled(); });
        log::guard([&] { schedule_stopped(); });
    });
}

// The job is asked directly, so the page keeps no running flag of its own that could drift from
// it. Requires connect_runs to have created the job.
bool PlannerPage::calendar_running() const { return calendar_job_->busy(); }

bool PlannerPage::schedule_running() const { return schedule_job_->busy(); }

// ---------------------------------------------------------------- comparison

void PlannerPage::calendar_or_cancel()
{
    // One button starts and cancels. Cancelling is a request and the run may go on for a while, so
    // the button stays disabled with its waiting text until calendar_stopped restores it.
    if (calendar_running()) {
        calendar_job_->cancel();
        calendar_cancel_asked_ = true;
        w_.calendar->action->setEnabled(false);
        w_.calendar->action->setText(runs_tr("Cancelling…"));
        return;
    }
    // Filled inside the try and used after it, so that bad input leaves through the catch before
    // results, progress or button have been touched.
    std::optional<planner::RankRequest> request;
    try {
        const auto target = runs_current<TargetChoice>(w_.targets);
        const auto site = runs_current<SiteChoice>(w_.sites);
        const auto filter = runs_current<FilterChoice>(w_.filters);
        // A filter without bands counts as missing, since the request is built from the bands.
        if (!target || !site || !filter || filter->bands.empty())
            throw ValueError(runs_tr("Pick a target, a site with a known sky brightness and a described filter first.")
                                 .toStdString());
        const auto settings = window_settings_for(*site);
        const auto [start, end] = w_.calendar->range();
        // The kind is read from a role of its own on the selected row. "dual" and "multi" mean
        // that the bands are taken at the same time; any other value, an empty one included, has
        // them taken one after another.
        const QString kind = w_.filters->currentData(FILTER_KIND_ROLE).toString();
        const auto combination = kind == QLatin1String("dual") || kind == QLatin1String("multi")
            ? planner::BandCombination::SIMULTANEOUS
            : planner::BandCombination::SEQUENTIAL;
        request.emplace(site->latitude, site->longitude, site->sqm, target->ra_deg, target->dec_deg, start, end,
                        filter->bands, site->timezone.toStdString(), settings, std::nullopt, combination);
    } catch (const KeldaryError& e) {
        w_.calendar->summary->setText(runs_q(e.what()));
        return;
    }
    // Taken here because the request is moved into the job further down and must not be read after
    // that.
    const int count = request->night_count();
    // Old colours go before the run starts, which is why invalidate_calendar need not clear
    // anything while a run is going.
    w_.calendar->clear_results();
    w_.calendar->summary->setText(
        QCoreApplication::translate("PlannerPage", "Comparing %Ln night(s)…", nullptr, count));
    w_.calendar->progress->setRange(0, count);
    w_.calendar->progress->setValue(0);
    // An empty format keeps the bar free of text until calendar_progress names the first night.
    w_.calendar->progress->setFormat(QString());
    w_.calendar->progress->show();
    w_.calendar->action->setText(runs_tr("Cancel comparison"));
    emit work_->started(runs_tr("Comparing the months…"), count);

    // Cleared before the start, since a flag left over from an earlier run would make
    // calendar_finished throw the new result away.
    calendar_cancel_asked_ = false;
    // The job owns its request and captures nothing of the page, so later changes to the lists
    // cannot reach a running computation. The QVariant has to hold what connect_runs reads back as
    // RankingResultPtr; with another type value() yields a null pointer and the run is reported as
    // cancelled.
    calendar_job_->start([request = std::move(*request)](JobContext& ctx) {
        return QVariant::fromValue(rank_nights_job(request, ctx));
    });
}

void PlannerPage::invalidate_calendar()
{
    // Called when the inputs no longer match the comparison. A running one is cancelled and
    // marked, so that even a result finished in the meantime is discarded; the button is restored
    // by calendar_stopped. With no run going, the results on show are simply cleared.
    if (calendar_running()) {
        calendar_job_->cancel();
        calendar_cancel_asked_ = true;
        w_.calendar->summary->setText(runs_tr("Planning inputs changed; cancelling the old month comparison."));
        return;
    }
    w_.calendar->clear_results();
}

void PlannerPage::calendar_progress(int current, int total, const QString& night)
{
    // The range is set again with each report, so the bar follows the total the job gives and not
    // the count estimated at the start.
    w_.calendar->progress->setRange(0, total);
    w_.calendar->progress->setValue(current);
    w_.calendar->progress->setFormat(runs_tr("{done} of {total} · {night}")
                                         .replace("{done}", QString::number(current))
                                         .replace("{total}", QString::number(total))
                                         .replace("{night}", night));
    emit work_->progress(current, total, night);
}

void PlannerPage::calendar_finished(const RankingResultPtr& result)
{
    // A run the page asked to cancel never shows a result for old inputs.
    if (calendar_cancel_asked_ || !result) {
        calendar_cancelled();
        return;
    }
    w_.calendar->progress->setValue(w_.calendar->progress->maximum());
    w_.calendar->set_results(*result);
    emit work_->finished(
        QCoreApplication::translate("PlannerPage", "%Ln night(s) compared", nullptr, int(result->nights.size())));
}

void PlannerPage::calendar_failed(const QString& message)
{
    w_.calendar->summary->setText(message);
    emit work_->failed(runs_tr("Month comparison failed"), message);
}

void PlannerPage::calendar_cancelled()
{
    w_.calendar->summary->setText(runs_tr("Heatmap comparison cancelled."));
    // A cancelled run is announced as finished, not as failed, so that the started signal sent by
    // calendar_or_cancel gets its counterpart without an error.
    emit work_->finished(runs_tr("Month comparison cancelled"));
}

void PlannerPage::calendar_stopped()
{
    // Common end of all three outcomes: it undoes what calendar_or_cancel did to the bar and the
    // button, and leaves the summary to the handler that ran before it.
    calendar_cancel_asked_ = false;
    w_.calendar->progress->hide();
    w_.calendar->action->setEnabled(true);
    // This text belongs to the _PlannerCalendar context; runs_tr would look it up under
    // PlannerPage.
    w_.calendar->action->setText(QCoreApplication::translate("_PlannerCalendar", "Compare 3 months"));
}

// ---------------------------------------------------------------- roadmap

void PlannerPage::refresh_schedule_gate()
{
    // Before the tab is built its widgets do not exist, and callers may get here earlier.
    if (!schedule_built_) return;
    QString reason;
    // The checks run in the order of the form and stop at the first gap, so the user sees one
    // reason at a time: with neither site nor filter chosen, the site is asked for.
    if (w_.schedule_targets->currentIndex() < 0)
        reason = runs_tr("Choose a target for the roadmap.");
    else if (w_.schedule_sites->currentIndex() < 0)
        reason = runs_tr("Choose a site with known sky brightness.");
    else if (w_.schedule_filters->currentIndex() < 0)
        reason = runs_tr("Choose described equipment or a filter.");
    // While a run goes, the action is its cancel button.
    if (schedule_running()) reason.clear();
    w_.schedule_action->set_blocked(reason);
    // Before a roadmap is built the summary says what is still missing, or
    // that the roadmap can now be built; a result's or a run's words stay.
    const QString choose = runs_tr("Choose a target, site and filter to build the annual roadmap.");
    const QString ready = runs_tr("Target, site and filter are chosen: build the roadmap to colour the year.");
    const QString shown = w_.schedule_summary->text();
    // Summary texts other than these two are left alone, which protects results, errors and cancel
    // notes from being overwritten whenever a list changes.
    if (!schedule_running() && (shown == choose || shown == ready))
        w_.schedule_summary->setText(reason.isEmpty() ? ready : choose);
    // Comes after set_blocked with its cleared reason, so that a button whose cancel was already
    // asked for ends up disabled until schedule_stopped.
    if (schedule_running() && schedule_cancel_asked_) schedule_button_->setEnabled(false);
}

void PlannerPage::on_schedule_search()
{
    const QString text = trim(w_.schedule_search->text());
    if (text.isEmpty()) return;
    // Whatever the search reports in its bool, the target list may have changed, so the old
    // roadmap is dropped and the gate evaluated again. Blank input returns earlier and keeps the
    // present result.
    search_catalogue(schedule_search_job_, w_.schedule_targets, text, [this](bool) {
        invalidate_schedule();
        refresh_schedule_gate();
    });
}

void PlannerPage::schedule_inputs_changed()
{
    invalidate_schedule();
    refresh_schedule_gate();
}

void PlannerPage::schedule_year_changed(int year)
{
    // The gate is not refreshed here because the year is not among its conditions.
    schedule_year_ = year;
    invalidate_schedule();
}

void PlannerPage::reset_schedule_heatmap(int year)
{
    const auto [first, last] = MonthIslandHeatmap::year_range(year);
    const QDate today = QDate::currentDate();
    w_.schedule_heatmap->clear_values();
    // The current year opens at today, any other at 1 January: on 10 May 2026, choosing 2026
    // selects that day and choosing 2027 selects 1 January 2027.
    w_.schedule_heatmap->select_date(year == today.year() ? today : QDate(year, 1, 1));
    w_.schedule_heatmap->set_range(first, last);
}

void PlannerPage::drop_schedule_result()
{
    // Result, selected night and table rows are dropped together, since refresh_schedule_view
    // draws the rows from the other two. The invalid date stands for no night selected.
    schedule_result_.reset();
    schedule_night_ = QDate();
    w_.schedule_model->set_records(std::vector<Record>{});
    w_.schedule_table->sync();
}

void PlannerPage::invalidate_schedule()
{
    // A run in progress keeps its state: schedule_or_cancel has already dropped the old result,
    // and the inputs it was started with are disabled until it ends.
    if (schedule_running()) return;
    drop_schedule_result();
    reset_schedule_heatmap(schedule_year_);
    // Without a plan the summary keeps its words, so the gate can go on switching between its two
    // sentences. The text set here is neither of them and therefore survives the gate.
    if (plan_)
        w_.schedule_summary->setText(runs_tr("Planning inputs changed. Build the roadmap again for current geometry."));
}

void PlannerPage::set_schedule_inputs_enabled(bool enabled)
{
    // Locked for the length of a run because schedule_finished and refresh_schedule_view read the
    // year, filter text and site zone from the page, not from the request. A change in between
    // would label the result with the wrong inputs.
    for (QToolButton* button : w_.years) button->setEnabled(enabled);
    for (QWidget* widget : std::initializer_list<QWidget*>{w_.schedule_targets, w_.schedule_sites, w_.schedule_filters,
                                                           w_.schedule_search, w_.schedule_find})
        widget->setEnabled(enabled);
}

void PlannerPage::schedule_or_cancel()
{
    // Same double role as the comparison button: the request is made here, and schedule_stopped
    // gives the button back once the run has really ended.
    if (schedule_running()) {
        schedule_job_->cancel();
        schedule_cancel_asked_ = true;
        schedule_button_->setEnabled(false);
        schedule_button_->setText(runs_tr("Cancelling…"));
        return;
    }
    std::optional<planner::ScheduleRequest> request;
    QString filter_text;
    try {
        const auto target = runs_current<TargetChoice>(w_.schedule_targets);
        const auto site = runs_current<SiteChoice>(w_.schedule_sites);
        if (!target || !site)
            throw ValueError(runs_tr("Pick a target and a site with known sky brightness.").toStdString());
        filter_text = trim(w_.schedule_filters->currentText());
        const auto filter = runs_current<FilterChoice>(w_.schedule_filters);
        // Both are required: the text names the option and the goal, the payload supplies kind and
        // bands.
        if (filter_text.isEmpty() || !filter)
            throw ValueError(runs_tr("Choose described equipment or a filter.").toStdString());
        planner::AcquisitionOption option(filter_text.toStdString(), filter->kind.toStdString(), filter->bands);
        // A single goal with a single option limits the roadmap to the chosen filter.
        planner::OpenGoal goal(-1, "filter", filter_text.toStdString(), 1.0, 1.0, std::nullopt, {option});
        const auto settings = window_settings_for(*site);
        request.emplace(site->latitude, site->longitude, site->sqm, target->ra_deg, target->dec_deg,
                        QDate(schedule_year_, 1, 1), QDate(schedule_year_, 12, 31),
                        std::vector<planner::OpenGoal>{goal}, site->timezone.toStdString(), settings);
    } catch (const KeldaryError& e) {
        w_.schedule_summary->setText(runs_q(e.what()));
        return;
    }
    // Read before the request is moved into the job; the heatmap year and the goal count below are
    // taken before that point too.
    const int nights = request->night_count();
    drop_schedule_result();
    reset_schedule_heatmap(request->start_date.year());
    w_.schedule_summary->setText(
        runs_tr("Comparing {filter} across {nights} and {goals}…")
            .replace("{filter}", w_.schedule_filters->currentText())
            .replace("{nights}", QCoreApplication::translate("PlannerPage", "%Ln night(s)", nullptr, nights))
            .replace("{goals}",
                     QCoreApplication::translate("PlannerPage", "%Ln goal(s)", nullptr, int(request->goals.size()))));
    w_.schedule_progress->setRange(0, nights);
    w_.schedule_progress->setValue(0);
    w_.schedule_progress->setFormat(QString());
    w_.schedule_progress->show();
    set_schedule_inputs_enabled(false);
    schedule_button_->setText(runs_tr("Cancel roadmap"));
    emit work_->started(runs_tr("Building project roadmap…"), nights);

    schedule_cancel_asked_ = false;
    // Both flags start clean, or a hand-over that ended an earlier run would silence the cancel
    // note of this one.
    schedule_cancel_by_handover_ = false;
    schedule_job_->start(
        [request = std::move(*request)](JobContext& ctx) { return QVariant::fromValue(schedule_job(request, ctx)); });
    // Has to follow start(): with the run going, the gate clears its reason and the button stays
    // usable for cancelling.
    refresh_schedule_gate();
}

void PlannerPage::schedule_progress(int current, int total, const QString& night)
{
    w_.schedule_progress->setRange(0, total);
    w_.schedule_progress->setValue(current);
    w_.schedule_progress->setFormat(runs_tr("{done} of {total} · {night}")
                                        .replace("{done}", QString::number(current))
                                        .replace("{total}", QString::number(total))
                                        .replace("{night}", night));
    emit work_->progress(current, total, night);
}

void PlannerPage::schedule_finished(const ScheduleResultPtr& result)
{
    // A result that arrives after a cancel request is dropped, just as in calendar_finished.
    if (schedule_cancel_asked_ || !result) {
        schedule_cancelled();
        return;
    }
    schedule_result_ = result;
    const QDate today = QDate::currentDate();
    schedule_night_ = QDate();
    // Tonight is preferred when the roadmap holds it; otherwise the first night is selected. An
    // empty result leaves the date invalid, and refresh_schedule_view then shows an empty table.
    for (const auto& night : result->nights)
        if (night.night_date == today) schedule_night_ = today;
    if (!schedule_night_.isValid() && !result->nights.empty()) schedule_night_ = result->nights.front().night_date;
    const auto [first, last] = MonthIslandHeatmap::year_range(schedule_year_);
    w_.schedule_heatmap->set_range(first, last);
    w_.schedule_progress->setValue(w_.schedule_progress->maximum());
    std::vector<HeatmapNight> nights;
    nights.reserve(result->nights.size());
    for (const auto& night : result->nights) {
        const double minutes = longest_window(night);
        // Nights without a window are passed on as well, with the value 0 and their own text, so
        // they can be told from days outside the roadmap. A longest window of 120 reads "120 min
        // usable".
        nights.push_back({night.night_date, minutes,
                          minutes > 0.0
                              ? runs_tr("{minutes} min usable").replace("{minutes}", runs_q(format_fixed(minutes, 0)))
                              : runs_tr("No exposure window")});
    }
    w_.schedule_heatmap->set_nights(nights);
    w_.schedule_heatmap->select_date(schedule_night_);
    refresh_schedule_view();
    emit work_->finished(QCoreApplication::translate("PlannerPage", "%Ln roadmap night(s) calculated", nullptr,
                                                     int(result->nights.size())));
}

void PlannerPage::schedule_failed(const QString& message)
{
    w_.schedule_summary->setText(message);
    emit work_->failed(runs_tr("Project roadmap failed"), message);
}

void PlannerPage::schedule_cancelled()
{
    // A hand-over cancelled the run: its summary and lists stay as it set them.
    if (!schedule_cancel_by_handover_) w_.schedule_summary->setText(runs_tr("Project roadmap cancelled."));
    emit work_->finished(runs_tr("Project roadmap cancelled"));
}

void PlannerPage::schedule_stopped()
{
    schedule_cancel_asked_ = false;
    schedule_cancel_by_handover_ = false;
    w_.schedule_progress->hide();
    set_schedule_inputs_enabled(true);
    // Enabled first and gated last, so that a missing choice found by refresh_schedule_gate has
    // the final say over the button.
    schedule_button_->setEnabled(true);
    schedule_button_->setText(runs_tr("Build project roadmap"));
    refresh_schedule_gate();
}

void PlannerPage::select_schedule_night(const QDate& date)
{
    if (!schedule_result_) return;
    // Dates outside the result are ignored, which keeps schedule_night_ on a night the result
    // holds and the table from going blank on a stray click.
    const bool held = std::any_of(schedule_result_->nights.begin(), schedule_result_->nights.end(),
                                  [&](const planner::NightRoadmap& n) { return n.night_date == date; });
    if (!held) return;
    schedule_night_ = date;
    w_.schedule_heatmap->select_date(date);
    refresh_schedule_view();
}

void PlannerPage::refresh_schedule_view()
{
    if (!schedule_result_ || !schedule_night_.isValid()) {
        w_.schedule_model->set_records(std::vector<Record>{});
        w_.schedule_table->sync();
        return;
    }
    std::vector<ScheduleWindowRow> rows;
    int usable = 0;
    for (const auto& night : schedule_result_->nights) {
        // Counted over all nights before the selection is checked, because the summary speaks of
        // the whole year while the rows belong to the selected night. With 140 usable nights out
        // of 365, the sentence gives both numbers whichever night is selected.
        if (longest_window(night) > 0.0) ++usable;
        if (night.night_date != schedule_night_) continue;
        for (const auto& o : night.opportunities)
            if (o.window_minutes > 0.0) rows.push_back({o});
    }
    w_.schedule_model->set_records(rows);
    w_.schedule_table->sync();
    w_.schedule_summary->setText(QCoreApplication::translate("PlannerPage",
                                                             "{filter}: %Ln of {total} nights offer(s) an exposure "
                                                             "window. Selected: {date}.",
                                                             nullptr, usable)
                                     .replace("{filter}", w_.schedule_filters->currentText())
                                     .replace("{total}", count_text(qint64(schedule_result_->nights.size())))
                                     .replace("{date}", night_text(schedule_night_)));
}

// ---------------------------------------------------------------- shutdown

void PlannerPage::shutdown()
{
    // All are asked first, so none waits for another's end.
    for (BackgroundJob* job :
         {plan_job_, calendar_job_, schedule_job_, choices_job_, night_job_, search_job_, schedule_search_job_})
        job->cancel();
    for (BackgroundJob* job :
         {plan_job_, calendar_job_, schedule_job_, choices_job_, night_job_, search_job_, schedule_search_job_})
        job->stop();
    // Done once the jobs are stopped, so a plan that was waiting for the lists is not kept beyond
    // the page's end.
    waiting_plan_.reset();
    shut_down_ = true;
}

}  // namespace keldary::ui
