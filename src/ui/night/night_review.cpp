/*
 * Builds the review panel's widgets once and then refills them from a stored copy of the night's
 * result. Setting a result saves that copy first, because the status, figure, card and clock
 * helpers read it rather than take it as a parameter, and then hands the chart one lane per filter
 * line. A click in the chart comes back with a frame and its lane key, which selects the line
 * whose verdict the detail box explains. The two action buttons just emit the session id; the
 * holder does the work and reports back through the running state and a new result.
 */
#include "ui/night/night_review.h"

#include "base/text.h"
#include "base/timeutil.h"
#include "domain/figures/stats.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/theme.h"
#include "ui/night/night_chart.h"
#include "ui/night/profile_names.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace keldary::ui {

namespace {

// The free functions here are not members and have no tr() of their own, so they look texts up
// under the panel's translation context by name. Changing that name would cut the strings off from
// their translations.
QString review_tr(const char* text) { return QCoreApplication::translate("NightReviewPanel", text); }

// Takes seconds. Callers that hold minutes must multiply by 60 first, as the night length does in
// show_figures.
QString duration_text(double seconds) { return decimals_in_language(stats::format_duration(seconds)); }

// Works on the finished text rather than on the number, so the sign agrees with the digits shown:
// "1.3" becomes "+1.3", "-0.4" stays as it is, and "0.0" becomes "+0.0".
QString signed_one_decimal(double value)
{
    const QString text = number_fixed(value, 1);
    return text.startsWith(QLatin1Char('-')) ? text : QStringLiteral("+") + text;
}

// The label starts without a parent and is owned once a layout places it in a widget. The role is
// set before the label is first shown, so the style sheet sees it at once; tones that change later
// go through theme::set_style_property instead. A null role leaves the property unset.
QLabel* review_label(const QString& text = {}, const char* role = nullptr, bool wrap = false)
{
    auto* label = new QLabel(text);
    if (role) label->setProperty("role", role);
    label->setWordWrap(wrap);
    return label;
}

const QString SEPARATOR = QStringLiteral(" · ");

}  // namespace

// "unavailable" and "running" are supplied by the panel itself, the other words by the result's
// analysis state. An unlisted state is muted, which matches the "No light frames" branch of
// show_status.
QString status_tone(const QString& state)
{
    if (state == QLatin1String("pending") || state == QLatin1String("partial")) return QStringLiteral("warning");
    if (state == QLatin1String("complete")) return QStringLiteral("good");
    if (state == QLatin1String("running")) return QStringLiteral("accent");
    if (state == QLatin1String("unavailable")) return QStringLiteral("danger");
    return QStringLiteral("muted");
}

// Anything other than included or excluded gets the warning tone. show_frame relies on this for
// "pending", which it uses both for inactive lines and for missing verdicts.
QString verdict_tone(const QString& state)
{
    if (state == QLatin1String("included")) return QStringLiteral("good");
    if (state == QLatin1String("excluded")) return QStringLiteral("danger");
    return QStringLiteral("warning");
}

// The stored words are matched exactly, and an unlisted one reads as not assessed. Both the window
// cards and the subframe detail use these words, so a new source needs its entry here to show up
// in either place.
QString source_label(const std::string& source)
{
    if (source == "measured") return review_tr("measured sky");
    if (source == "modelled") return review_tr("modelled sky");
    if (source == "manual") return review_tr("manual decision");
    if (source == "orbel_window") return review_tr("automatic ORBEL verdict");
    if (source == "mixed") return review_tr("mixed evidence");
    return review_tr("not assessed");
}

// Creates the widgets whose pointers the other methods use without a null check, so a new member
// widget has to be created here before the closing clear(). Later updates change texts and
// visibility; the window cards are the exception and are rebuilt per result.
NightReviewPanel::NightReviewPanel(QWidget* parent) : QWidget(parent)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);

    auto* header = new QVBoxLayout;
    header->setSpacing(2);
    auto* eyebrow_row = new QHBoxLayout;
    eyebrow_row->setSpacing(4);
    auto* eyebrow = review_label(review_tr("ORBEL NIGHT REVIEW"), "eyebrow");
    eyebrow->setToolTip(glossary(QStringLiteral("ORBEL")));
    eyebrow_row->addWidget(eyebrow);
    eyebrow_row->addWidget(new HelpDot(QStringLiteral("ORBEL")));
    eyebrow_row->addStretch(1);
    header->addLayout(eyebrow_row);
    title_ = review_label({}, "lead");
    header->addWidget(title_);
    hint_ = review_label({}, "muted", true);
    header->addWidget(hint_);
    column->addLayout(header);

    auto* status = new QFrame;
    status->setObjectName("nightAssessmentStatus");
    status_card_ = status;
    auto* status_row = new QHBoxLayout(status);
    status_row->setContentsMargins(12, 12, 12, 12);
    status_row->setSpacing(12);
    status_dot_ = review_label(QStringLiteral("●"), "lead");
    status_row->addWidget(status_dot_, 0, Qt::AlignTop);
    auto* status_text = new QVBoxLayout;
    status_title_ = review_label({}, "strong");
    status_detail_ = review_label({}, nullptr, true);
    status_detail_->setProperty("tone", "muted");
    status_text->addWidget(status_title_);
    status_text->addWidget(status_detail_);
    status_row->addLayout(status_text, 1);
    configure_ = new QPushButton(review_tr("Configure analysis"));
    configure_->setObjectName("nightConfigurationAction");
    assess_ = new QPushButton(review_tr("Assess night"));
    assess_->setObjectName("nightAssessmentAction");
    status_row->addWidget(configure_, 0, Qt::AlignVCenter);
    status_row->addWidget(assess_, 0, Qt::AlignVCenter);
    column->addWidget(status);
    // The panel starts no analysis itself. The guard matters because the session id comes from the
    // stored result, which is absent after clear().
    connect(assess_, &QPushButton::clicked, this, [this] {
        if (result_) emit assessment_requested(int(result_->session_id));
    });
    connect(configure_, &QPushButton::clicked, this, [this] {
        if (result_) emit configuration_requested(int(result_->session_id));
    });

    figures_strip_ = new MetricStrip;
    column->addWidget(figures_strip_);

    column->addWidget(new SectionHeader(review_tr("Windows by filter line"), nullptr, {}, QStringLiteral("sub")));
    auto* scroll = new QScrollArea;
    scroll->setObjectName("nightWindowScroll");
    scroll->setFrameShape(QFrame::NoFrame);
    // The row grows with the viewport when there is room, but does not shrink below the cards'
    // minimum width; then the horizontal bar appears. Five cards of 210 with four gaps of 8 need
    // at least 1082 pixels.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumHeight(146);
    scroll->setMaximumHeight(166);
    window_row_ = new QWidget;
    window_layout_ = new QHBoxLayout(window_row_);
    window_layout_->setContentsMargins(0, 0, 0, 0);
    window_layout_->setSpacing(8);
    scroll->setWidget(window_row_);
    column->addWidget(scroll);

    column->addWidget(
        new SectionHeader(review_tr("Night context and recorded exposures"), nullptr, {}, QStringLiteral("sub")));
    chart_ = new NightChart;
    chart_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    column->addWidget(chart_);
    // The key is the lane key that set_result filled from the line's name, so show_frame can find
    // the same line again in the stored result.
    connect(chart_, &NightChart::frame_activated, this,
            [this](const retrospect::FrameRetrospect& frame, const QString& key) { show_frame(frame, key); });

    auto* detail = new QFrame;
    detail->setObjectName("nightFrameDetail");
    frame_detail_ = detail;
    auto* detail_column = new QVBoxLayout(detail);
    detail_column->setContentsMargins(16, 12, 16, 12);
    detail_column->setSpacing(8);
    auto* detail_head = new QHBoxLayout;
    auto* detail_titles = new QVBoxLayout;
    auto* context = review_label(review_tr("SELECTED SUBFRAME"));
    context->setObjectName("nightFrameContext");
    detail_titles->addWidget(context);
    frame_title_ = review_label({}, "strong", true);
    frame_title_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detail_titles->addWidget(frame_title_);
    detail_head->addLayout(detail_titles, 1);
    auto* close = new QPushButton(QStringLiteral("×"));
    close->setObjectName("nightFrameClose");
    close->setToolTip(review_tr("Close subframe details"));
    // Closing hides the box and leaves the result and the chart as they are; the next click on a
    // subframe fills and shows it again.
    connect(close, &QPushButton::clicked, detail, &QWidget::hide);
    detail_head->addWidget(close, 0, Qt::AlignTop | Qt::AlignRight);
    detail_column->addLayout(detail_head);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(2);
    // The captions are just marked for translation here and translated in the loop. They pair by
    // index with the label members below, so both arrays must keep the same order, and index 2
    // must stay the verdict because it gets the glossary tooltip.
    const char* captions[] = {QT_TR_NOOP("CAPTURE"), QT_TR_NOOP("PIXEL QUALITY"), QT_TR_NOOP("ORBEL VERDICT")};
    QLabel** facts[] = {&frame_capture_, &frame_quality_, &frame_verdict_};
    for (int i = 0; i < 3; ++i) {
        auto* caption = review_label(review_tr(captions[i]));
        caption->setObjectName("nightFrameFactLabel");
        if (i == 2) caption->setToolTip(glossary(QStringLiteral("ORBEL")));
        grid->addWidget(caption, 0, i);
        *facts[i] = review_label({}, "body", true);
        (*facts[i])->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        grid->addWidget(*facts[i], 1, i, Qt::AlignTop);
        grid->setColumnStretch(i, 1);
    }
    detail_column->addLayout(grid);
    frame_reason_ = review_label({}, nullptr, true);
    frame_reason_->setObjectName("nightFrameReason");
    frame_reason_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detail_column->addWidget(frame_reason_);
    column->addWidget(detail);

    provenance_ = review_label({}, "muted", true);
    column->addWidget(provenance_);
    // Has to come last: it writes to the labels, strip, card row, chart and detail box created
    // above, and gives a new panel the same look as an emptied one.
    clear();
}

// The result is dropped before the rest is refreshed, because show_cards decides by it: with no
// result it removes the old cards and adds none.
void NightReviewPanel::clear(const QString& reason)
{
    result_.reset();
    title_->setText(review_tr("Select an observing night"));
    hint_->setText(reason.isEmpty() ? review_tr("Modelled windows and actual subframes will be compared here.")
                                    : reason);
    status_card_->hide();
    // The figures are kept in a member as well as sent to the strip, so figures() reports the same
    // pairs that are on display.
    figures_shown_ = {{review_tr("Astronomical night"), QStringLiteral("–")},
                      {review_tr("Captured"), QStringLiteral("–")},
                      {review_tr("Assessed"), QStringLiteral("–")},
                      {review_tr("Ready for stacking"), QStringLiteral("–")}};
    figures_strip_->set_metrics(figures_shown_);
    show_cards();
    chart_->show_night(std::nullopt, std::nullopt, std::nullopt, {});
    frame_detail_->hide();
    provenance_->clear();
}

// Takes milliseconds since the epoch and formats them in the night's zone, or in UTC when the zone
// is absent, unknown or invalid. Rounding down keeps a moment inside its own minute: 59999.9 ms in
// UTC gives 00:00, where rounding to nearest would give 00:01.
QString NightReviewPanel::local_clock(double moment_ms, const char* format) const
{
    QTimeZone zone = QTimeZone::utc();
    if (result_ && result_->timezone && is_known_time_zone(*result_->timezone)) {
        QTimeZone named(QByteArray::fromStdString(*result_->timezone));
        if (named.isValid()) zone = named;
    }
    return QDateTime::fromMSecsSinceEpoch(qint64(std::floor(moment_ms)), zone).toString(QString::fromLatin1(format));
}

// Copies the result, so the caller's object need not outlive the call. The copy must be made
// before the helpers below run, since they read the member. The minimum altitude is passed on to
// the chart and not kept.
void NightReviewPanel::set_result(const retrospect::NightRetrospect& result, double min_altitude)
{
    result_ = result;
    // An open detail box describes a subframe of the previous result, so it is hidden until a
    // subframe of the new one is chosen.
    frame_detail_->hide();
    QString title = result.project_name ? to_q(*result.project_name) : review_tr("Unassigned target");
    if (result.night) title = review_tr("%1 · %2").arg(title, to_q(*result.night));
    title_->setText(title);
    const QString state = to_q(result.analysis_state());
    // Without a computed night there is nothing to dereference further down, so this branch has to
    // return. The status is forced to "unavailable", while the figures still get the real state,
    // so captured time and stored verdict counts remain visible beside a night length of zero.
    if (!result.computed()) {
        hint_->setText(review_tr("This night cannot be modelled: %1.")
                           .arg(result.skipped ? to_q(*result.skipped) : review_tr("missing inputs")));
        show_status(QStringLiteral("unavailable"));
        show_figures(0.0, state);
        show_cards();
        chart_->show_night(std::nullopt, std::nullopt, std::nullopt, {});
        provenance_->clear();
        return;
    }
    // Without a zone the axis and the clock times are UTC, which reads like
    // local time unless the review says so.
    const bool zoned = result.timezone && is_known_time_zone(*result.timezone);
    QString hint = (zoned ? review_tr("%1 · windows and subframes share the same local-time axis")
                          : review_tr("%1 has no time zone · windows and subframes are shown in UTC"))
                       .arg(result.site_name ? to_q(*result.site_name) : review_tr("Unknown site"));
    if (result.analysis_profile)
        hint += SEPARATOR + review_tr("profile %1").arg(profile_display_name(*result.analysis_profile));
    hint_->setText(hint);
    show_status(state);
    show_figures(result.computed_night->night_minutes, state);
    show_cards();

    // One lane per filter line, in the order of the result. The lane's key and label are the
    // line's name, and stored seconds become minutes, so 5400 s of usable exposure is drawn as 90
    // min.
    std::vector<ChartBand> lanes;
    lanes.reserve(result.lines.size());
    for (const auto& line : result.lines) {
        ChartBand lane;
        lane.key = lane.label = to_q(line.line);
        lane.segments = line.window;
        lane.minutes = line.window_minutes;
        lane.exposed = line.exposed;
        lane.exposed_minutes = line.exposed_minutes;
        lane.usable_minutes = line.seconds_usable / 60.0;
        lane.inside_minutes = line.inside_minutes;
        lane.assessed_minutes = line.seconds_total / 60.0;
        lane.model_segments = line.model_window;
        lane.active = line.active;
        for (const auto& frame : result.frames) {
            // A subframe without a filter name is treated as "-", and so lands on a line whose
            // filter name is "-". Matching is by filter and not by line, so when two lines share a
            // filter, the same subframe is copied into both lanes.
            const std::string filter = frame.filter_name && !frame.filter_name->empty() ? *frame.filter_name : "-";
            if (filter == line.filter_name) lane.frames.push_back(frame);
        }
        lanes.push_back(std::move(lane));
    }
    chart_->show_night(result.computed_night, result.target, result.sky, std::move(lanes), min_altitude,
                       result.timezone ? std::optional(to_q(*result.timezone)) : std::nullopt);

    // While verdicts are pending, the text explains what the bars and the track mean, since there
    // is no evidence to describe yet.
    if (state == QLatin1String("pending")) {
        provenance_->setText(
            review_tr("No quality verdicts are stored yet. The coloured bars show modelled windows and the "
                      "white track shows captured subframes. This view never moves files."));
    } else {
        // A single line with measured or mixed evidence is enough for the measured wording.
        const bool measured = std::any_of(result.lines.begin(), result.lines.end(), [](const auto& line) {
            return line.sky_source == "measured" || line.sky_source == "mixed";
        });
        QString text = measured ? review_tr("Stored verdicts include measured sky values.")
                                : review_tr("Stored verdicts use the modelled sky where available.");
        if (state == QLatin1String("partial"))
            text = review_tr("The result is preliminary because %1 subframes are still pending.")
                       .arg(result.pending_frames()) +
                QLatin1Char(' ') + text;
        text += QLatin1Char(' ') +
            review_tr("Suitability stays stored per filter line, ready for a later explicit stacking "
                      "file plan. This view never moves files.");
        provenance_->setText(text);
    }
}

// No running flag is stored; the running look is written over the current status. Ending it
// derives the status anew from the stored result, and a set_result call in the meantime also
// replaces it.
void NightReviewPanel::set_assessing(bool running)
{
    if (!result_) return;
    if (!running) {
        // Applies the same override as set_result, so a night that cannot be modelled returns to
        // "unavailable" and not to its stored analysis state.
        show_status(result_->computed() ? to_q(result_->analysis_state()) : QStringLiteral("unavailable"));
        return;
    }
    status_title_->setText(review_tr("Analysis running…"));
    status_detail_->setText(review_tr("ORBEL is evaluating this night's captured subframes."));
    assess_->setText(review_tr("Please wait…"));
    theme::set_style_property(status_dot_, "tone", status_tone(QStringLiteral("running")));
    // Disabled buttons emit no clicks, so no second request can start from here while the first
    // runs. show_status enables them again.
    assess_->setEnabled(false);
    configure_->setEnabled(false);
}

// Needs a stored result, which it dereferences unchecked: set_result assigns one first and
// set_assessing returns early without one. The last branch takes any state not named above and is
// worded for a night without light frames.
void NightReviewPanel::show_status(const QString& state)
{
    status_card_->show();
    const auto& r = *result_;
    bool actions = true;
    if (state == QLatin1String("unavailable")) {
        status_title_->setText(review_tr("Analysis unavailable"));
        status_detail_->setText(review_tr("Complete the missing night inputs before running ORBEL."));
        actions = false;
    } else if (state == QLatin1String("pending")) {
        status_title_->setText(review_tr("Analysis pending"));
        status_detail_->setText(review_tr("%1 captured subframes have no ORBEL verdict yet.").arg(r.pending_frames()));
        assess_->setText(review_tr("Assess night"));
    } else if (state == QLatin1String("partial")) {
        status_title_->setText(review_tr("Analysis incomplete"));
        status_detail_->setText(
            review_tr("%1 of %2 subframes have a stored verdict.").arg(r.assessed_frames).arg(r.light_frames));
        assess_->setText(review_tr("Complete analysis"));
    } else if (state == QLatin1String("complete")) {
        status_title_->setText(review_tr("Analysis complete"));
        status_detail_->setText(review_tr("All %1 captured subframes have a stored verdict.").arg(r.light_frames));
        assess_->setText(review_tr("Assess again"));
    } else {
        status_title_->setText(review_tr("No light frames"));
        status_detail_->setText(review_tr("There are no captured light frames to assess in this night."));
        actions = false;
    }
    theme::set_style_property(status_dot_, "tone", status_tone(state));
    assess_->setVisible(actions);
    configure_->setVisible(actions);
    // Visibility alone would not do: set_assessing(true) disables both buttons, and this is where
    // they become usable again after a run.
    assess_->setEnabled(state != QLatin1String("unavailable"));
    configure_->setEnabled(state != QLatin1String("unavailable"));
}

// Needs a stored result, like show_status. The night length arrives in minutes and is turned into
// seconds for the formatter, so 480 min is passed as 28800 s. Captured time is shown in any state,
// while the last two figures depend on it.
void NightReviewPanel::show_figures(double night_minutes, const QString& state)
{
    const auto& r = *result_;
    QString assessed, ready;
    if (state == QLatin1String("pending")) {
        assessed = review_tr("Pending");
        ready = review_tr("Available after analysis");
    } else if (state == QLatin1String("partial") || state == QLatin1String("complete")) {
        assessed = review_tr("%1 of %2 subs").arg(r.assessed_frames).arg(r.light_frames);
        ready = review_tr("%1 subs · %2").arg(r.stacking_ready_frames).arg(duration_text(r.stacking_ready_seconds));
        // The finished text is wrapped rather than replaced, so a partial night still shows its
        // count and duration, marked as preliminary.
        if (state == QLatin1String("partial")) ready = review_tr("%1 · preliminary").arg(ready);
    } else {
        assessed = ready = QStringLiteral("–");
    }
    figures_shown_ = {{review_tr("Astronomical night"), duration_text(night_minutes * 60.0)},
                      {review_tr("Captured"), duration_text(r.exposure_seconds)},
                      {review_tr("Assessed"), assessed},
                      {review_tr("Ready for stacking"), ready}};
    figures_strip_->set_metrics(figures_shown_);
}

// Rebuilds the row from scratch. Old cards are removed before the result is checked, so that
// clear() and a night that cannot be modelled leave the row empty.
void NightReviewPanel::show_cards()
{
    while (QLayoutItem* item = window_layout_->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // deleteLater waits for the event loop, so the old card is hidden now; otherwise it
            // could still be seen among the new ones.
            widget->hide();
            widget->deleteLater();
        }
        // takeAt hands the layout item to the caller, and deleting it does not delete the widget
        // it held. Both therefore need their own release.
        delete item;
    }
    if (!result_ || !result_->computed()) return;
    if (result_->lines.empty()) {
        window_layout_->addWidget(review_label(review_tr("No filter-line windows available."), "muted"));
        return;
    }
    for (const auto& line : result_->lines) {
        auto* card = new QFrame;
        card->setObjectName("nightWindowCard");
        card->setMinimumWidth(210);
        auto* body = new QVBoxLayout(card);
        body->setContentsMargins(12, 12, 12, 12);
        body->setSpacing(4);
        auto* head = new QHBoxLayout;
        auto* chip = new QLabel(to_q(line.line));
        chip->setObjectName("nightWindowLine");
        chip->setProperty("line", to_q(line.line));
        head->addWidget(chip);
        // The default wording applies to an active line with neither a restricted nor a manual
        // window. Inactivity is tested first and hides the window mode.
        QString mode = review_tr("ORBEL");
        if (!line.active)
            mode = review_tr("inactive");
        else if (line.window_mode == "restrict")
            mode = review_tr("restricted");
        else if (line.window_mode == "manual")
            mode = review_tr("manual");
        auto* mode_label = new QLabel(mode);
        mode_label->setObjectName("nightWindowMode");
        head->addWidget(mode_label);
        head->addStretch(1);
        auto* band =
            new QLabel(to_q(line.filter_name) + SEPARATOR + to_q(format_g(line.bandwidth_nm)) + QStringLiteral(" nm"));
        band->setObjectName("nightWindowBand");
        head->addWidget(band);
        body->addLayout(head);

        // One span per interval, in the night's zone and without a date, so a window across
        // midnight reads like 23:30–01:15. A line with no intervals gets a sentence instead of an
        // empty label.
        QStringList spans;
        for (const auto& iv : line.window)
            spans << local_clock(iv.start, "HH:mm") + QStringLiteral("–") + local_clock(iv.end, "HH:mm");
        auto* time =
            new QLabel(spans.isEmpty() ? review_tr("No suitable window") : spans.join(QStringLiteral("  ·  ")));
        time->setObjectName("nightWindowTime");
        body->addWidget(time);
        // Exposed minus inside minutes: 95 exposed with 80 inside leaves 15 outside. The lower
        // bound of zero keeps a negative figure off the card if inside is ever the larger of the
        // two.
        const double outside = std::max(0.0, line.exposed_minutes - line.inside_minutes);
        auto* comparison =
            new QLabel(review_tr("%1 min inside · %2 min outside")
                           .arg(to_q(format_fixed(line.inside_minutes, 0)), to_q(format_fixed(outside, 0))));
        comparison->setObjectName("nightWindowComparison");
        body->addWidget(comparison);
        auto* progress = new QProgressBar;
        progress->setObjectName("nightWindowProgress");
        progress->setRange(0, 100);
        progress->setTextVisible(false);
        // The bar takes whole percent with halves going to the even number, so a fraction of 0.625
        // gives 62.5 and is set as 62.
        progress->setValue(int(round_half_even(line.usable_fraction() * 100.0)));
        progress->setVisible(line.active && line.frames > 0);
        if (line.active && line.frames > 0)
            progress->setToolTip(review_tr("%1 of %2 assessed subframes suitable for this line")
                                     .arg(line.usable_frames)
                                     .arg(line.frames));
        body->addWidget(progress);
        QString verdict;
        // Here "frames" counts assessed subframes and "captured_frames" those recorded: 30
        // captured and 18 assessed leave 12 pending. The order of the tests below matters, as a
        // line with nothing assessed would otherwise read 0/0 suitable. The sky source is named
        // just when nothing is pending.
        const int pending = line.captured_frames - line.frames;
        if (!line.active)
            verdict = review_tr("Not classified in this profile");
        else if (line.frames == 0 && line.captured_frames > 0)
            verdict = review_tr("Analysis pending · %1 captured subs").arg(line.captured_frames);
        else if (pending > 0)
            verdict = review_tr("%1/%2 suitable · %3 pending").arg(line.usable_frames).arg(line.frames).arg(pending);
        else
            verdict = review_tr("%1/%2 suitable · %3")
                          .arg(line.usable_frames)
                          .arg(line.frames)
                          .arg(source_label(line.sky_source));
        auto* verdict_label = new QLabel(verdict);
        verdict_label->setObjectName("nightWindowVerdict");
        verdict_label->setWordWrap(true);
        body->addWidget(verdict_label);
        window_layout_->addWidget(card, 1);
    }
}

// Explains one subframe from the point of view of one line, named by the key; the same subframe
// can read differently under another line. Without a stored result it does nothing, as both the
// time zone and the lines come from there.
void NightReviewPanel::show_frame(const retrospect::FrameRetrospect& frame, const QString& key)
{
    if (!result_) return;
    frame_title_->setText(to_q(frame.file_name));
    QString capture = local_clock(frame.start_ms, "HH:mm") + SEPARATOR + to_q(format_g(frame.exposure_seconds)) +
        QStringLiteral(" s") + SEPARATOR +
        (frame.filter_name && !frame.filter_name->empty() ? to_q(*frame.filter_name) : review_tr("Unknown filter"));
    QStringList extra;
    if (frame.gain) extra << review_tr("Gain %1").arg(to_q(format_g(*frame.gain)));
    if (frame.temperature_c)
        extra << review_tr("Sensor %1 %2").arg(to_q(format_fixed(*frame.temperature_c, 1)), QStringLiteral("°C"));
    // The second line appears only if gain or temperature is recorded, which avoids a trailing
    // empty line.
    if (!extra.isEmpty()) capture += QLatin1Char('\n') + extra.join(SEPARATOR);
    frame_capture_->setText(capture);

    // The background value decides whether there are measurements to show. Once it is present, a
    // missing noise or clipped value is shown as zero, while a missing deviation is left out. The
    // clipped share is stored as a fraction: 0.00125 is shown as 0.125%.
    if (!frame.background) {
        frame_quality_->setText(review_tr("No pixel measurements stored"));
    } else {
        QString quality = review_tr("Background %1").arg(to_q(format_fixed(*frame.background, 2))) + SEPARATOR +
            review_tr("noise %1").arg(to_q(format_fixed(frame.noise.value_or(0.0), 2))) + QLatin1Char('\n') +
            review_tr("Clipped %1%").arg(to_q(format_fixed(frame.clipped_fraction.value_or(0.0) * 100.0, 3)));
        if (frame.background_z)
            quality += SEPARATOR +
                review_tr("deviation %1%2").arg(signed_one_decimal(*frame.background_z), QStringLiteral("σ"));
        frame_quality_->setText(quality);
    }

    const std::string line_key = to_std(key);
    // Stays null when no line has this key. The inactive case below is then skipped and the
    // subframe's own verdict decides the text.
    const retrospect::LineRetrospect* line = nullptr;
    for (const auto& candidate : result_->lines)
        if (candidate.line == line_key) {
            line = &candidate;
            break;
        }
    const auto entry = frame.verdict_for(line_key);
    const auto usable = usable_on_line(frame, line_key);
    const QString source = source_label(frame.source.value_or(""));
    const QString stored_reason =
        frame.reason && !frame.reason->empty() ? to_q(*frame.reason) : review_tr("No reason stored");
    // The order of the cases is a rule: an inactive line is reported as not classified even if a
    // verdict is stored, and a missing verdict is handled before the usable value is read. Reason
    // and tone are set together with the verdict so that the three agree.
    QString verdict, reason, state;
    if (line && !line->active) {
        verdict = review_tr("%1: not classified").arg(key);
        reason = review_tr("This signal is inactive in the current night profile.");
        state = QStringLiteral("pending");
    } else if (!entry || !usable) {
        verdict = review_tr("Analysis pending");
        reason = review_tr("ORBEL has not stored a verdict for this subframe yet.");
        state = QStringLiteral("pending");
    } else if (!*usable) {
        verdict = review_tr("%1: excluded").arg(key) + SEPARATOR + source;
        reason = stored_reason;
        state = QStringLiteral("excluded");
    } else {
        verdict = review_tr("%1: suitable").arg(key) + SEPARATOR + source;
        reason = stored_reason;
        state = QStringLiteral("included");
    }
    // The overall status is a separate field from the line's verdict, so a subframe excluded on
    // this line can still read as overall suitable. It is added on a second line once the subframe
    // is assessed and has an entry for this key.
    if (frame.assessed() && entry)
        verdict += QLatin1Char('\n') +
            (frame.status == "included" ? review_tr("overall suitable") : review_tr("overall excluded"));
    frame_verdict_->setText(verdict);
    // The label is reused from click to click, so its tone has to be replaced each time along with
    // the text.
    theme::set_style_property(frame_verdict_, "tone", verdict_tone(state));
    frame_reason_->setText(review_tr("Reason: %1").arg(reason));
    frame_detail_->show();
}

}  // namespace keldary::ui
