/*
 * Draws a night's capture blocks as bars on a noon-to-noon axis and as cards with assignment
 * controls. The free functions turn a record and its dossier into seconds, completeness, colour
 * and status, and both widgets draw on them so that a bar and its card agree. For the timeline,
 * set_records() stores copies and asks for a repaint, and paintEvent() gets its geometry from
 * bar_rect(), which builds on span(). A card creates its widgets once in the constructor; fill()
 * writes the state into them, then and on refresh(). User actions leave the card as signals
 * carrying the session id, and the card's own data changes only through refresh().
 */
#include "ui/figures/session_blocks.h"

#include "base/timeutil.h"
#include "domain/ingest/observing.h"
#include "ui/kit/numbers.h"
#include "ui/kit/theme.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimeZone>
#include <QVBoxLayout>

#include <algorithm>

namespace keldary::ui {

namespace {

constexpr int kDaySeconds = 86400;

QString blocks_tr(const char* text) { return QCoreApplication::translate("SessionBlock", text); }
QString timeline_tr(const char* text) { return QCoreApplication::translate("NightCaptureTimeline", text); }

QString clock(const std::optional<std::string>& value, const std::optional<std::string>& zone)
{
    return QString::fromStdString(observing::clock_text(value, zone));
}

// The end of a block for display: the recorded end if there is one, else the time of the last
// capture. The reference points into the record, so the record must outlive its use. The result is
// still absent when neither time is known.
const std::optional<std::string>& end_or_last(const stats::NightSummary& r)
{
    return r.ended_at ? r.ended_at : r.last_captured_at;
}

QString times_text(const stats::NightSummary& r)
{
    return clock(r.first_captured_at, r.timezone) + QStringLiteral("\u2013") + clock(end_or_last(r), r.timezone);
}

// The zone a time label may call local: a name the time-zone database knows.
// Capture times of any other zone are shown in UTC, and so labelled.
bool known_zone(const std::optional<std::string>& zone)
{
    // The name is read only after the first test has found one, and Qt must be able to load the
    // zone besides the lookup knowing its name.
    return zone && is_known_time_zone(*zone) && QTimeZone(QByteArray::fromStdString(*zone)).isValid();
}

QString text_of(const std::optional<std::string>& value) { return QString::fromStdString(value.value_or("")); }

// A widget not yet polished takes its rules with its first polish when shown:
// styling it now as well would style it twice.
void set_state(QWidget* widget, const char* name, bool value)
{
    if (widget->testAttribute(Qt::WA_WState_Polished))
        theme::set_style_property(widget, name, value);
    else
        widget->setProperty(name, value);
}

}  // namespace

std::optional<int> night_seconds(const std::optional<std::string>& captured_at,
                                 const std::optional<std::string>& timezone)
{
    const auto local = observing::local_datetime(captured_at, timezone);
    if (!local || !local->isValid()) return std::nullopt;
    const QTime t = local->time();
    int seconds = t.hour() * 3600 + t.minute() * 60 + t.second();
    // Times before 12:00 count as the following morning, so they get a day added before noon is
    // taken off. 22:30:00 is 81000 and gives 37800; 03:15:00 is 11700, becomes 98100 and gives
    // 54900. The result stays within 0 to 86399. The date plays no part: the time of day alone
    // decides the place on the axis.
    if (seconds < 43200) seconds += kDaySeconds;
    return seconds - 43200;
}

bool block_complete(const stats::NightSummary& record, const stats::SessionDossier* dossier)
{
    // An auxiliary block needs no assignments, so it is settled before the dossier is looked at.
    // For other blocks a null dossier means incomplete, and an empty project name counts as a
    // missing one.
    if (record.is_auxiliary()) return true;
    return dossier && dossier->project_name && !dossier->project_name->empty() && dossier->setup_id && dossier->site_id;
}

QColor block_colour(const stats::NightSummary& record, const stats::SessionDossier* dossier)
{
    if (record.is_auxiliary()) return theme::TEXT_MUTED;
    if (!block_complete(record, dossier)) return theme::DANGER;
    // The dossier cannot be null here, because block_complete() has just returned true for a block
    // that is not auxiliary. Keep this line below that test. A setup colour that QColor cannot
    // read gives way to ACCENT.
    const QColor setup(text_of(dossier->setup_color));
    return setup.isValid() ? setup : theme::ACCENT;
}

// Tests the same three assignments as block_complete(), so a block that is not auxiliary reads
// "Ready" exactly when that function returns true. A condition added to one must be added to the
// other. With a target but neither setup nor site, the untranslated text is "Missing: setup,
// site".
QString block_status(const stats::NightSummary& record, const stats::SessionDossier& dossier)
{
    if (record.is_auxiliary()) return blocks_tr("Auxiliary");
    QStringList missing;
    if (!dossier.project_name || dossier.project_name->empty()) missing << blocks_tr("target");
    if (!dossier.setup_id) missing << blocks_tr("setup");
    if (!dossier.site_id) missing << blocks_tr("site");
    if (missing.isEmpty()) return blocks_tr("Ready");
    return blocks_tr("Missing: {items}").replace(QStringLiteral("{items}"), missing.join(QStringLiteral(", ")));
}

// ---------------------------------------------------------------- timeline

NightCaptureTimeline::NightCaptureTimeline(QWidget* parent) : QWidget(parent)
{
    setProperty("component", QStringLiteral("night-capture-timeline"));
    setAttribute(Qt::WA_StyledBackground, true);
    setFixedHeight(58);
}

// Keeps copies, so the caller's containers may change or go away afterwards. Row order is the
// order of the records; dossiers are matched to them by session id at paint time.
void NightCaptureTimeline::set_records(const std::vector<stats::NightSummary>& records,
                                       const std::map<int64_t, stats::SessionDossier>& dossiers)
{
    records_ = records;
    dossiers_ = dossiers;
    // The axis takes 58 pixels and each row 30, the same row step that bar_rect() and paintEvent()
    // use: three records give 148. The update() below is still needed, because an unchanged row
    // count leaves the height alone while times or colours may differ.
    setFixedHeight(58 + 30 * int(records_.size()));
    update();
}

// Start and end of a block in seconds after noon, with 0 <= start <= end <= kDaySeconds. Absent if
// either time cannot be placed; a row out of range throws from at().
std::optional<std::pair<int, int>> NightCaptureTimeline::span(size_t row) const
{
    const auto& r = records_.at(row);
    const auto start = night_seconds(r.first_captured_at, r.timezone);
    const auto end = night_seconds(end_or_last(r), r.timezone);
    if (!start || !end) return std::nullopt;
    const int s = std::clamp(*start, 0, kDaySeconds);
    // The lower bound is the start, so an end that reads as earlier gives a span of length zero
    // and not a negative width. bar_rect() still makes a short bar of it.
    const int e = std::clamp(*end, s, kDaySeconds);
    return std::make_pair(s, e);
}

std::optional<QRect> NightCaptureTimeline::bar_rect(size_t row) const
{
    const auto s = span(row);
    if (!s) return std::nullopt;
    // At least one pixel, so a widget narrower than its two margins does not give a negative plot
    // width.
    const int plot = std::max(1, width() - LEFT - RIGHT);
    const int y = 42 + 30 * int(row);
    // Scales seconds to the plot between the margins. At a width of 798 the plot is 720 pixels, so
    // a span of 37800 to 54900 starts at 62 + 315 = 377 and is 142 pixels wide, cut down from
    // 142.5.
    const int x = LEFT + int(double(plot) * s->first / kDaySeconds);
    int w = std::max(5, int(double(plot) * (s->second - s->first) / kDaySeconds));
    // A short block gets five pixels to stay visible, but not past the right edge of the plot.
    // With a plot of 720 and a start at 86399, x is 781 and the five pixels shrink to one.
    w = std::max(1, std::min(w, LEFT + plot - x));
    return QRect(x, y, w, 12);
}

bool NightCaptureTimeline::shows_times(size_t row) const
{
    const auto bar = bar_rect(row);
    if (!bar) return false;
    const int plot_right = width() - RIGHT;
    // The times go to the right of the bar and need 72 pixels there, including the gap
    // paintEvent() leaves. At a width of 798, a bar ending at 519 has 782 - 519 = 263 left and
    // gets its text.
    return plot_right - (bar->x() + bar->width()) >= 72;
}

void NightCaptureTimeline::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int plot = std::max(1, width() - LEFT - RIGHT);
    p.setPen(QPen(theme::BORDER, 1));
    p.drawLine(LEFT, 26, LEFT + plot, 26);
    // A tick every three hours, with both ends drawn. The axis begins at noon, so h = 3 reads
    // 15:00, h = 12 reads 00:00 and h = 24 comes round to 12:00 again. Each x is computed from the
    // full width, so rounding does not add up from tick to tick.
    for (int h = 0; h <= 24; h += 3) {
        const int x = LEFT + plot * h / 24;
        p.setPen(QPen(theme::TEXT_MUTED, 1));
        p.drawLine(x, 23, x, 29);
        p.drawText(QRect(x - 24, 1, 48, 18), Qt::AlignCenter,
                   QStringLiteral("%1:00").arg((12 + h) % 24, 2, 10, QLatin1Char('0')));
    }
    for (size_t i = 0; i < records_.size(); ++i) {
        const auto& r = records_[i];
        // The same row position as in bar_rect(); the two must change together, or labels and bars
        // drift apart.
        const int y = 42 + 30 * int(i);
        p.setPen(theme::TEXT_MUTED);
        p.drawText(QRect(0, y - 4, LEFT - 8, 20), Qt::AlignRight | Qt::AlignVCenter,
                   timeline_tr("Block {number}").replace(QStringLiteral("{number}"), QString::number(i + 1)));
        const auto bar = bar_rect(i);
        // A row without usable times keeps its label and its place, so the rows below still line
        // up with their records.
        if (!bar) {
            p.drawText(QRect(LEFT, y - 4, plot, 20), Qt::AlignLeft | Qt::AlignVCenter, timeline_tr("No capture times"));
            continue;
        }
        auto it = dossiers_.find(r.session_id);
        p.setPen(Qt::NoPen);
        // A record with no dossier passes null, which block_colour() paints as incomplete unless
        // the block is auxiliary.
        p.setBrush(block_colour(r, it == dossiers_.end() ? nullptr : &it->second));
        p.drawRoundedRect(QRectF(*bar), 4, 4);
        if (shows_times(i)) {
            const int x = bar->x() + bar->width() + 6;
            p.setPen(theme::TEXT_MUTED);
            p.drawText(QRect(x, y - 4, std::max(0, LEFT + plot - x), 20), Qt::AlignLeft | Qt::AlignVCenter,
                       times_text(r));
        }
    }
}

// -------------------------------------------------------------------- card

SessionBlock::SessionBlock(int number, const stats::NightSummary& record, const stats::SessionDossier& dossier,
                           const Choices& setup_choices, const Choices& site_choices, QWidget* parent, bool orbel)
    : QFrame(parent), record_(record), dossier_(dossier)
{
    // Texts that depend on the data stay empty until fill() at the end, which needs the labels,
    // buttons, drop-downs and panels to exist already.
    setProperty("component", QStringLiteral("session-block"));
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 12, 16, 16);
    layout->setSpacing(12);

    auto* header = new QHBoxLayout;
    auto* left = new QVBoxLayout;
    left->setSpacing(2);
    auto* eyebrow = new QLabel(
        blocks_tr("CAPTURE BLOCK {number}").replace(QStringLiteral("{number}"), QString::number(number)), this);
    eyebrow->setProperty("role", QStringLiteral("eyebrow"));
    eyebrow->setProperty("tone", QStringLiteral("accent"));
    target_ = new QLabel(this);
    target_->setProperty("component", QStringLiteral("session-block-target"));
    meta_ = new QLabel(this);
    meta_->setProperty("tone", QStringLiteral("muted"));
    meta_->setWordWrap(true);
    left->addWidget(eyebrow);
    left->addWidget(target_);
    left->addWidget(meta_);
    header->addLayout(left, 1);
    auto* right = new QVBoxLayout;
    right->setSpacing(2);
    time_ = new QLabel(this);
    time_->setProperty("component", QStringLiteral("session-block-time"));
    time_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    status_ = new QLabel(this);
    status_->setProperty("component", QStringLiteral("session-status"));
    status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    right->addWidget(time_);
    right->addWidget(status_);
    right->addStretch(1);
    header->addLayout(right);
    layout->addLayout(header);

    auto* actions = new QHBoxLayout;
    actions->addStretch(1);
    assign_target_ = new QPushButton(blocks_tr("Assign target…"), this);
    assign_target_->setProperty("component", QStringLiteral("primary-action"));
    purpose_ = new QPushButton(this);
    actions->addWidget(assign_target_);
    actions->addWidget(purpose_);
    layout->addLayout(actions);
    // The id is read from record_ at the click and not captured here, so the signal follows the
    // record of the latest refresh().
    connect(assign_target_, &QPushButton::clicked, this, [this] { emit target_requested(record_.session_id); });
    connect(purpose_, &QPushButton::clicked, this, [this] { emit purpose_requested(record_.session_id); });

    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(8);
    auto* setup_caption = new QLabel(blocks_tr("Setup"), this);
    setup_caption->setProperty("role", QStringLiteral("label"));
    auto* site_caption = new QLabel(blocks_tr("Site"), this);
    site_caption->setProperty("role", QStringLiteral("label"));
    setup_ = new QComboBox(this);
    site_ = new QComboBox(this);
    auto fill_choices = [this](QComboBox* combo, const Choices& choices) {
        // The first entry carries an invalid QVariant and stands for no assignment; real choices
        // start at index 1. Ids are stored as qint64, the type that fill() searches for.
        combo->addItem(blocks_tr("Not assigned"), QVariant());
        for (const auto& [id, name] : choices) combo->addItem(name, QVariant::fromValue(qint64(id)));
    };
    // Filled before the signals are connected: adding the first entry makes it current, which
    // would otherwise go out as a change of assignment.
    fill_choices(setup_, setup_choices);
    fill_choices(site_, site_choices);
    grid->addWidget(setup_caption, 0, 0);
    grid->addWidget(site_caption, 0, 1);
    grid->addWidget(setup_, 1, 0);
    grid->addWidget(site_, 1, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    // Turns the empty data of the first entry into nullopt, so a listener can tell a cleared
    // assignment from a chosen id.
    auto value_of = [](QComboBox* combo) -> std::optional<qint64> {
        const QVariant v = combo->currentData();
        if (!v.isValid()) return std::nullopt;
        return v.toLongLong();
    };
    connect(setup_, &QComboBox::currentIndexChanged, this,
            [this, value_of](int) { emit setup_changed(record_.session_id, value_of(setup_)); });
    connect(site_, &QComboBox::currentIndexChanged, this,
            [this, value_of](int) { emit site_changed(record_.session_id, value_of(site_)); });

    auto* facts = new QHBoxLayout;
    facts->setSpacing(8);
    // Adds one fact panel and registers its value label in values_ under the key that fill() uses
    // later. The equal stretch factors share the row's spare width evenly.
    auto add_panel = [&](const QString& key, const QString& heading) {
        auto* panel = new QFrame(this);
        panel->setObjectName(QStringLiteral("sessionDossierPanel"));
        auto* panel_layout = new QVBoxLayout(panel);
        panel_layout->setContentsMargins(12, 8, 12, 8);
        panel_layout->setSpacing(4);
        auto* caption = new QLabel(heading, panel);
        caption->setProperty("role", QStringLiteral("muted"));
        auto* value = new QLabel(panel);
        value->setObjectName(QStringLiteral("sessionDossierValue"));
        value->setWordWrap(true);
        panel_layout->addWidget(caption);
        panel_layout->addWidget(value);
        panel_layout->addStretch(1);
        facts->addWidget(panel, 1);
        values_[key] = value;
    };
    add_panel(QStringLiteral("assignments"), blocks_tr("Assignments"));
    add_panel(QStringLiteral("capture"), blocks_tr("Capture"));
    if (orbel) add_panel(QStringLiteral("quality"), blocks_tr("Quality"));
    layout->addLayout(facts);

    fill();
}

// Takes both halves together, because the heading and times come from the record while status and
// assignments come from the dossier. The two must describe the same block. No widget is created or
// removed here.
void SessionBlock::refresh(const stats::NightSummary& record, const stats::SessionDossier& dossier)
{
    record_ = record;
    dossier_ = dossier;
    fill();
}

void SessionBlock::fill()
{
    const bool auxiliary = record_.is_auxiliary();
    target_->setText(auxiliary ? blocks_tr("Auxiliary exposures")
                         : record_.project_name && !record_.project_name->empty()
                         ? QString::fromStdString(*record_.project_name)
                         : blocks_tr("Unassigned"));
    QStringList meta;
    if (record_.instrument && !record_.instrument->empty()) meta << QString::fromStdString(*record_.instrument);
    meta << (record_.filters.empty() ? blocks_tr("No filter data") : QString::fromStdString(record_.filters));
    meta_->setText(meta.join(QStringLiteral(" \u00b7 ")));
    time_->setText(
        (known_zone(record_.timezone) ? blocks_tr("{start}–{end} local time") : blocks_tr("{start}–{end} UTC"))
            .replace(QStringLiteral("{start}"), clock(record_.first_captured_at, record_.timezone))
            .replace(QStringLiteral("{end}"), clock(end_or_last(record_), record_.timezone)));
    status_->setText(block_status(record_, dossier_));
    const bool complete = block_complete(record_, &dossier_);
    // The flag is set on the label and on the card, since each carries its own property for style
    // rules to match.
    set_state(status_, "complete", complete);
    set_state(this, "complete", complete);

    // A target can be requested only while a project block has no name. The purpose button below
    // needs at least one exposure of either kind to act on.
    assign_target_->setVisible(!auxiliary && !(record_.project_name && !record_.project_name->empty()));
    purpose_->setText(auxiliary ? blocks_tr("Treat as project exposures") : blocks_tr("Treat as auxiliary"));
    purpose_->setVisible(record_.lights > 0 || record_.auxiliary_lights > 0);

    // Indexing the map with an unknown key would insert a null label, so the constructor must have
    // added "assignments" and "capture" before this runs.
    values_[QStringLiteral("assignments")]->setText(
        (dossier_.setup_name ? QString::fromStdString(*dossier_.setup_name) : blocks_tr("No setup")) +
        QLatin1Char('\n') + (dossier_.site_name ? QString::fromStdString(*dossier_.site_name) : blocks_tr("No site")));
    QStringList filters;
    for (const auto& f : dossier_.filters) filters << QString::fromStdString(f.name);
    // Qt replaces %Ln with the count and picks the plural form of the translation; {integration}
    // means nothing to Qt and is filled in afterwards.
    values_[QStringLiteral("capture")]->setText(
        QCoreApplication::translate("SessionBlock", "%Ln light(s) · {integration}", nullptr, int(dossier_.lights))
            .replace(QStringLiteral("{integration}"),
                     decimals_in_language(stats::format_duration(dossier_.integration_seconds))) +
        QLatin1Char('\n') + (filters.isEmpty() ? blocks_tr("No filter data") : filters.join(QStringLiteral(", "))));
    // The iterator stays in scope for the second branch. A card built without the quality panel
    // finds nothing, and neither branch runs.
    if (auto it = values_.find(QStringLiteral("quality")); it != values_.end() && dossier_.reviewed_lights == 0) {
        // Nothing judged: a share of usable time would be a share of nothing.
        it->second->setText(blocks_tr("not assessed"));
    } else if (it != values_.end()) {
        // 5400 usable of 7200 seconds gives 75. Without integration time the share is 0, which
        // avoids a division by zero. The format below rounds to a whole number, so 66.67 shows as
        // 67.
        const double usable =
            dossier_.integration_seconds > 0 ? dossier_.usable_seconds / dossier_.integration_seconds * 100.0 : 0.0;
        char percent[32];
        std::snprintf(percent, sizeof percent, "%.0f", usable);
        it->second->setText(blocks_tr("{usable}% usable · {reviewed} reviewed")
                                .replace(QStringLiteral("{usable}"), QString::fromLatin1(percent))
                                .replace(QStringLiteral("{reviewed}"), count_text(dossier_.reviewed_lights)) +
                            QLatin1Char('\n') +
                            blocks_tr("{excluded} excluded")
                                .replace(QStringLiteral("{excluded}"), count_text(dossier_.excluded_lights)));
    }

    // Signals are blocked so that showing the stored state is not reported as a choice by the
    // user. An id missing from the choices gives -1 from findData() and falls back to "Not
    // assigned". With choices 4 and 7, id 7 is found at index 2.
    auto select = [](QComboBox* combo, const std::optional<int64_t>& id) {
        const QSignalBlocker blocker(combo);
        int index = id ? combo->findData(QVariant::fromValue(qint64(*id))) : -1;
        combo->setCurrentIndex(index >= 0 ? index : 0);
    };
    select(setup_, dossier_.setup_id);
    select(site_, dossier_.site_id);
}

// A press does not select the card by itself: it emits activated(), and the look changes only when
// this is called.
void SessionBlock::set_selected(bool selected) { set_state(this, "selected", selected); }

// Labels leave presses to their parent, so a press on the card's texts lands
// here too; buttons and drop-downs take their own.
void SessionBlock::mousePressEvent(QMouseEvent* event)
{
    // A left press ends here and is not passed on to the widget behind the card. Other buttons get
    // the base class handling.
    if (event->button() == Qt::LeftButton) {
        emit activated(record_.session_id);
        return;
    }
    QFrame::mousePressEvent(event);
}

}  // namespace keldary::ui
