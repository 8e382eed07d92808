/*
 * Provides the small widgets that show and edit a project's techniques, status, exposure and
 * capture goals. Technique keys are looked up in one static table that gives their segments, label
 * and tooltip, while an unknown key is shown as it stands. The exposure bar cleans its figures
 * when they are set and turns them into rectangles at each paint. The goals editor is filled by
 * configure, which replaces all its rows, and read back by drafts; it stores nothing itself and
 * only announces the drafts or the cancel.
 */
#include "ui/projects/project_controls.h"

#include "base/text.h"
#include "domain/figures/stats.h"
#include "ui/kit/decimal_box.h"
#include "ui/kit/numbers.h"
#include "ui/kit/theme.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace keldary::ui {

namespace {

// The classes sit in a namespace, so tr() would look under the qualified name.
QString pill_tr(const char* text) { return QCoreApplication::translate("TechniquePill", text); }
QString status_tr(const char* text) { return QCoreApplication::translate("ProjectStatusSelector", text); }
// With n left at -1 the text is translated without a count. An n of 0 or more picks the plural
// form and fills %n or %Ln.
QString goal_row_tr(const char* text, int n = -1)
{
    return QCoreApplication::translate("CaptureGoalRow", text, nullptr, n);
}
QString goals_editor_tr(const char* text) { return QCoreApplication::translate("CaptureGoalsEditor", text); }

// One known technique: its key, the pieces of its pill as pairs of text and tone, and a tooltip
// kept in the source language. The tooltip is only marked for translation here and is translated
// when a pill is made.
struct TechniqueEntry {
    const char* key;
    std::vector<TechniqueSegment> segments;
    const char* tooltip;
};

// The table is built at the first call and then stays unchanged, so pointers to its entries remain
// valid while the program runs.
const std::vector<TechniqueEntry>& technique_table()
{
    static const std::vector<TechniqueEntry> table = {
        {"rgb", {{"R", "red"}, {"G", "green"}, {"B", "blue"}}, QT_TRANSLATE_NOOP("TechniquePill", "Colour camera")},
        {"ha", {{"Ha", "ha"}}, QT_TRANSLATE_NOOP("TechniquePill", "H-alpha filter")},
        {"s2", {{"S2", "s2"}}, QT_TRANSLATE_NOOP("TechniquePill", "S II filter")},
        {"o3", {{"O3", "o3"}}, QT_TRANSLATE_NOOP("TechniquePill", "O III filter")},
        {"ha_o3",
         {{"Ha", "ha"}, {"O3", "o3"}},
         QT_TRANSLATE_NOOP("TechniquePill", "Dual narrowband: H-alpha and O III")},
        {"s2_o3", {{"S2", "s2"}, {"O3", "o3"}}, QT_TRANSLATE_NOOP("TechniquePill", "Dual narrowband: S II and O III")},
    };
    return table;
}

// Compares the whole key with case, so "HA" does not find "ha". Callers have to handle the null
// returned for an unknown key.
const TechniqueEntry* technique_entry(const QString& key)
{
    for (const auto& entry : technique_table())
        if (key == QLatin1String(entry.key)) return &entry;
    return nullptr;
}

// The order here is the order of the pills. The first text is the key that set_status takes and
// changed() carries; the second is translated for display only.
const std::pair<const char*, const char*> kProjectStatuses[] = {
    {"active", QT_TRANSLATE_NOOP("ProjectStatusSelector", "Active")},
    {"inactive", QT_TRANSLATE_NOOP("ProjectStatusSelector", "Inactive")},
    {"completed", QT_TRANSLATE_NOOP("ProjectStatusSelector", "Completed")},
};

QString controls_duration_text(double seconds) { return decimals_in_language(stats::format_duration(seconds)); }

// Hours as the field shows them (one decimal) in whole seconds, so the
// estimate and the stored target never carry a binary rounding tail.
double goal_field_seconds(double hours) { return double(std::llround(hours * 10.0)) * 360.0; }

// Names of filters and goals come from data. QLabel's automatic format detection could read a name
// with angle brackets as markup, so the plain format is set explicitly.
QLabel* controls_plain_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace

// ---------------------------------------------------------------- techniques

std::vector<TechniqueSegment> technique_segments(const QString& technique)
{
    // An unknown key becomes a single muted segment with the key as its text, so its pill is not
    // left blank.
    if (const auto* entry = technique_entry(technique)) return entry->segments;
    return {{technique, QStringLiteral("muted")}};
}

// Joins the segment texts with nothing between them: "ha_o3" gives "HaO3". The result is empty for
// an unknown key, and the caller chooses what to show instead, as TechniquePill does with the key
// itself.
QString technique_label(const QString& technique)
{
    const auto* entry = technique_entry(technique);
    if (!entry) return {};
    QString label;
    for (const auto& segment : entry->segments) label += segment.text;
    return label;
}

// Matches the line names exactly, with two spellings accepted for "ha". Any other line gives an
// empty string, which configure takes as a row without a pill.
QString signal_technique(const QString& line)
{
    if (line == QLatin1String("Ha") || line == QLatin1String("Halpha")) return QStringLiteral("ha");
    if (line == QLatin1String("SII")) return QStringLiteral("s2");
    if (line == QLatin1String("OIII")) return QStringLiteral("o3");
    return {};
}

TechniquePill::TechniquePill(const QString& technique, QWidget* parent) : QFrame(parent), technique_(technique)
{
    setProperty("component", "technique-pill");
    setFixedHeight(theme::text_height(theme::FONT_LABEL) + theme::SPACE_XS);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    const auto segments = technique_segments(technique);
    // Only the dual narrowband keys part their two lines; R, G and B read as one word.
    const bool dual = technique == QLatin1String("ha_o3") || technique == QLatin1String("s2_o3");
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i > 0 && dual) row->addSpacing(1);
        auto* part = controls_plain_label(segments[i].text, this);
        part->setProperty("techniqueTone", segments[i].tone);
        row->addWidget(part);
    }
    const auto* entry = technique_entry(technique);
    const QString label = technique_label(technique);
    setAccessibleName(label.isEmpty() ? technique : label);
    // Tooltips may be read as rich text, so an unknown key is escaped before it is shown; the
    // known tooltips are fixed texts from the table.
    setToolTip(entry ? pill_tr(entry->tooltip) : technique.toHtmlEscaped());
}

// ---------------------------------------------------------------- status selector

ProjectStatusSelector::ProjectStatusSelector(QWidget* parent) : QFrame(parent), group_(new QButtonGroup(this))
{
    setProperty("component", "status-selector");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    // Checking one pill unchecks the others, and a click cannot uncheck the chosen one. Until the
    // first choice or set_status call no pill is checked.
    group_->setExclusive(true);
    for (const auto& [key, text] : kProjectStatuses) {
        const QString status = QLatin1String(key);
        auto* pill = new QToolButton(this);
        pill->setText(status_tr(text));
        pill->setCheckable(true);
        pill->setAutoRaise(false);
        pill->setCursor(Qt::PointingHandCursor);
        pill->setProperty("component", "status-pill");
        pill->setProperty("status", status);
        pill->setAccessibleName(pill->text());
        // The chosen pill's text is bold; its size hint is taken from the plain
        // text, so without room for the bold one "Inactive" read "nactive".
        QFont bold = pill->font();
        bold.setPixelSize(theme::FONT_LABEL);
        bold.setBold(true);
        pill->setMinimumWidth(QFontMetrics(bold).horizontalAdvance(pill->text()) + 2 * theme::SPACE_SM +
                              2 * theme::SPACE_XS);
        group_->addButton(pill);
        pills_[status] = pill;
        row->addWidget(pill);
        // clicked is sent for a click but not for setChecked, so set_status does not announce a
        // change. A click on the pill already chosen emits changed again with the same status.
        connect(pill, &QToolButton::clicked, this, [this, status] { emit changed(status); });
    }
}

void ProjectStatusSelector::set_status(const QString& status)
{
    const auto it = pills_.find(status);
    // An unknown status leaves the present choice as it is instead of clearing it.
    if (it == pills_.end()) return;
    // Silences only this pill while it is checked. The group still unchecks the former one, since
    // Qt does that by a direct call and not through a signal.
    const QSignalBlocker block(it->second);
    it->second->setChecked(true);
}

// Returns the key of the checked pill, or an empty string while none is checked.
QString ProjectStatusSelector::status() const
{
    for (const auto& [key, pill] : pills_)
        if (pill->isChecked()) return key;
    return {};
}

QToolButton* ProjectStatusSelector::pill(const QString& status) const
{
    const auto it = pills_.find(status);
    return it == pills_.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- exposure bar

ExposureBarShapes exposure_bar_shapes(const QRectF& rect, double total, double usable, double largest)
{
    ExposureBarShapes shapes;
    // Takes 5 off the top and bottom and 1 off the right: a rectangle 20 high leaves a track 10
    // high.
    shapes.track = rect.adjusted(0, 5, -1, -5);
    // The total is made non-negative first because it is the upper bound for usable, and
    // std::clamp needs an upper bound no lower than 0 here.
    total = std::max(0.0, total);
    usable = std::clamp(usable, 0.0, total);
    largest = std::max(0.0, largest);
    // Keeps both divisions below from dividing by zero. The recorded and usable shapes stay empty,
    // and only the track is drawn.
    if (largest <= 0.0 || total <= 0.0) return shapes;
    // A host that passes a largest below this total still gets a bar inside its track.
    const double recorded = shapes.track.width() * std::min(1.0, total / largest);
    shapes.recorded = QRectF(shapes.track.left(), shapes.track.top(), recorded, shapes.track.height());
    // Both shapes start at the track's left edge, so usable covers the first part of recorded. On
    // a track 200 wide with a largest of 10, a total of 5 and a usable of 2, recorded is 100 wide
    // and usable 40.
    shapes.usable = QRectF(shapes.track.left(), shapes.track.top(), recorded * usable / total, shapes.track.height());
    return shapes;
}

ExposureBar::ExposureBar(QWidget* parent) : QWidget(parent)
{
    setFixedHeight(HEIGHT);
    setMinimumWidth(MIN_WIDTH);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Turns NaN and infinity into 0 before anything is compared, then limits usable to the total: 120
// usable of 100 becomes 100, and a NaN total makes usable 0 as well. The largest is not raised to
// the total, because exposure_bar_shapes caps the ratio at 1.
ExposureValues exposure_values(double total, double usable, double largest)
{
    auto finite = [](double v) { return std::isfinite(v) ? v : 0.0; };
    ExposureValues values;
    values.total = std::max(0.0, finite(total));
    values.usable = std::clamp(finite(usable), 0.0, values.total);
    values.largest = std::max(0.0, finite(largest));
    return values;
}

// Saves and restores the painter's state, so a caller can go on drawing with its own pen, brush
// and hints. The order matters: track, recorded and usable lie on top of each other.
void paint_exposure_bar(QPainter& painter, const QRectF& rect, const ExposureValues& values)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const auto shapes = exposure_bar_shapes(rect, values.total, values.usable, values.largest);
    painter.setBrush(theme::SURFACE_ALT);
    painter.drawRoundedRect(shapes.track, 4, 4);
    if (!shapes.recorded.isEmpty()) {
        QColor recorded = theme::TEXT_MUTED;
        recorded.setAlpha(78);
        painter.setBrush(recorded);
        painter.drawRoundedRect(shapes.recorded, 4, 4);
        if (shapes.usable.width() > 0) {
            painter.setBrush(theme::ACCENT);
            painter.drawRoundedRect(shapes.usable, 4, 4);
        }
    }
    painter.restore();
}

void ExposureBar::set_values(double total, double usable, double largest)
{
    values_ = exposure_values(total, usable, largest);
    update();
}

QSize ExposureBar::sizeHint() const { return {WIDTH, HEIGHT}; }
QSize ExposureBar::minimumSizeHint() const { return {MIN_WIDTH, HEIGHT}; }

void ExposureBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint_exposure_bar(painter, QRectF(rect()), values_);
}

// ---------------------------------------------------------------- goal row

QFrame* capture_goal_row(const projects::CaptureGoalProgress& goal, QWidget* parent)
{
    // The row shows the goal as it is now and keeps no link to it, so changed progress needs a new
    // row. The parent owns the row, and the row owns its labels and bar.
    auto* row = new QFrame(parent);
    row->setObjectName(QStringLiteral("projectCaptureGoalRow"));
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    grid->setColumnStretch(1, 1);

    auto* name = controls_plain_label(QString::fromStdString(goal.label), row);
    name->setObjectName(QStringLiteral("projectCaptureGoalName"));
    grid->addWidget(name, 0, 0);
    auto* kind =
        new QLabel(goal.kind == capture_goals::SIGNAL ? goal_row_tr("Signal goal") : goal_row_tr("Filter goal"), row);
    kind->setObjectName(QStringLiteral("projectAnalysisFilterContext"));
    grid->addWidget(kind, 1, 0);

    auto* bar = new QProgressBar(row);
    bar->setObjectName(QStringLiteral("projectCaptureGoalProgress"));
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    // The scale is in thousandths, so a fraction of 0.256 becomes 256. progress_fraction() has to
    // lie between 0 and 1, because QProgressBar ignores a value outside its range.
    bar->setRange(0, 1000);
    bar->setValue(int(round_half_even(goal.progress_fraction() * 1000.0)));
    grid->addWidget(bar, 0, 1);

    QStringList parts;
    // A goal that is not complete yet has no seconds remaining adds no text here; its frame count,
    // if it has a frame target, then stands alone.
    if (goal.complete())
        parts << goal_row_tr("Goal reached");
    else if (goal.remaining_seconds() > 0)
        parts << goal_row_tr("%1 remaining").arg(controls_duration_text(goal.remaining_seconds()));
    // The target is the count that picks the plural form and fills %Ln; the achieved frames go
    // into %1 afterwards. With 12 of 40 frames the text starts "12/40".
    if (goal.target_frames)
        parts << goal_row_tr("%1/%Ln frame(s)", int(*goal.target_frames)).arg(count_text(goal.achieved_frames));
    auto* counts = new QLabel(parts.join(QStringLiteral(" · ")), row);
    counts->setObjectName(QStringLiteral("projectAnalysisFilterCounts"));
    grid->addWidget(counts, 1, 1);

    auto* integration = new QLabel(QStringLiteral("%1 / %2").arg(controls_duration_text(goal.achieved_seconds),
                                                                 controls_duration_text(goal.target_seconds)),
                                   row);
    integration->setObjectName(QStringLiteral("projectAnalysisFilterIntegration"));
    integration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(integration, 0, 2, 2, 1, Qt::AlignRight | Qt::AlignVCenter);
    return row;
}

// ---------------------------------------------------------------- goals editor

CaptureGoalsEditor::CaptureGoalsEditor(QWidget* parent) : QFrame(parent)
{
    setProperty("component", "inline-editor");
    auto* body = new QVBoxLayout(this);
    body->setContentsMargins(12, 12, 12, 12);
    body->setSpacing(8);

    auto* heading = new QLabel(goals_editor_tr("Capture goals"), this);
    heading->setProperty("role", "strong");
    body->addWidget(heading);
    auto* hint = new QLabel(
        goals_editor_tr(
            "Choose the filters or signals that define completion. Only kept light frames advance the plan."),
        this);
    hint->setProperty("tone", "muted");
    hint->setWordWrap(true);
    body->addWidget(hint);

    // The rows have a container and layout of their own, so configure can replace them without
    // touching the heading, the note or the buttons.
    auto* rows = new QWidget(this);
    rows_layout_ = new QVBoxLayout(rows);
    rows_layout_->setContentsMargins(0, 0, 0, 0);
    rows_layout_->setSpacing(4);
    body->addWidget(rows);

    note_ = new QLabel(goals_editor_tr("No classified filters or signals are available yet."), this);
    note_->setProperty("tone", "muted");
    note_->setWordWrap(true);
    body->addWidget(note_);

    auto* actions = new QHBoxLayout();
    actions->setContentsMargins(0, 0, 0, 0);
    actions->addStretch(1);
    auto* cancel = new QPushButton(goals_editor_tr("Cancel"), this);
    auto* save = new QPushButton(goals_editor_tr("Save goals"), this);
    save->setProperty("component", "primary-action");
    actions->addWidget(cancel);
    actions->addWidget(save);
    body->addLayout(actions);
    connect(cancel, &QPushButton::clicked, this, &CaptureGoalsEditor::cancelled);
    // The drafts are gathered at the moment of the click. The editor neither closes nor resets
    // itself afterwards.
    connect(save, &QPushButton::clicked, this, [this] { emit saved(drafts()); });
}

// Starts the editor afresh: ticks and hours the user has changed but not saved are lost. Rows come
// in the order of signal lines, filters and then stored goals that neither list has offered.
void CaptureGoalsEditor::configure(const std::vector<std::string>& signal_lines,
                                   const std::vector<std::string>& filters,
                                   const std::vector<projects::CaptureGoalProgress>& current,
                                   const std::map<std::string, std::string>& filter_techniques,
                                   const Exposures& exposures)
{
    // Means are looked up by normalised label, like the goals themselves.
    exposures_.clear();
    // emplace keeps the first entry, so of two labels that normalise to the same text the earlier
    // key's mean counts.
    for (const auto& [key, mean] : exposures)
        exposures_.emplace(std::make_pair(key.first, capture_goals::normalize_label(key.second)), mean);
    for (auto& row : rows_) {
        // deleteLater() leaves the old row alive until the event loop runs again, so it is hidden
        // now to keep it from showing beside the new ones.
        row.widget->hide();
        row.widget->deleteLater();
    }
    rows_.clear();

    std::map<std::pair<std::string, std::string>, projects::CaptureGoalProgress> stored;
    for (const auto& goal : current)
        stored.emplace(std::make_pair(goal.kind, capture_goals::normalize_label(goal.label)), goal);

    std::vector<std::pair<std::string, std::string>> choices;
    // Runs in step with choices: seen[i] is the normalised key of choices[i], as both grow
    // together in offer. The lookup of a row's stored goal below relies on this.
    std::vector<std::pair<std::string, std::string>> seen;
    auto offer = [&](const std::string& kind, const std::string& label) {
        auto key = std::make_pair(kind, capture_goals::normalize_label(label));
        // A repeated label is dropped by its normalised form, and the row keeps the spelling that
        // was offered first.
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) return;
        seen.push_back(std::move(key));
        choices.emplace_back(kind, label);
    };
    for (const auto& line : signal_lines) offer(capture_goals::SIGNAL, line);
    for (const auto& filter : filters) offer(capture_goals::FILTER, filter);
    // Offered last so that a stored goal whose filter or signal is no longer listed still gets a
    // row. Without it, saving would leave that goal out of the drafts.
    for (const auto& goal : current) offer(goal.kind, goal.label);

    note_->setVisible(choices.empty());

    for (size_t i = 0; i < choices.size(); ++i) {
        const auto& [kind, label] = choices[i];
        Row row;
        row.kind = kind;
        row.text = label;
        if (auto it = stored.find(seen[i]); it != stored.end()) row.stored = it->second;

        row.widget = new QFrame(this);
        row.widget->setProperty("component", "inline-editor-row");
        auto* line = new QHBoxLayout(row.widget);
        line->setContentsMargins(8, 8, 8, 8);
        line->setSpacing(8);

        row.check = new QCheckBox(row.widget);
        row.check->setToolTip(goals_editor_tr("Include this target"));
        row.check->setChecked(row.stored.has_value());
        line->addWidget(row.check);

        QString technique;
        // A signal's name gives its technique directly. A filter's is looked up by the label as
        // written, not normalised, so a different spelling in the map leaves the row without a
        // pill.
        if (kind == capture_goals::SIGNAL) {
            technique = signal_technique(QString::fromStdString(label));
        } else if (auto it = filter_techniques.find(label); it != filter_techniques.end()) {
            technique = QString::fromStdString(it->second);
        }
        if (!technique.isEmpty()) line->addWidget(new TechniquePill(technique, row.widget));

        row.label = controls_plain_label(QString::fromStdString(label), row.widget);
        row.label->setProperty("role", "strong");
        line->addWidget(row.label);
        auto* kind_label = new QLabel(
            kind == capture_goals::SIGNAL ? goals_editor_tr("Signal") : goals_editor_tr("Filter"), row.widget);
        kind_label->setProperty("tone", "muted");
        line->addWidget(kind_label);
        line->addStretch(1);
        line->addWidget(new QLabel(goals_editor_tr("Integration"), row.widget));

        row.hours = new DecimalBox(row.widget);
        // Range and decimals are set before the value, which the box limits and rounds by them.
        row.hours->setRange(0.1, 1000.0);
        row.hours->setDecimals(1);
        row.hours->setSingleStep(0.5);
        row.hours->setSuffix(QStringLiteral(" h"));
        // A stored target of 5400 s shows as 1.5 h; a row without a stored goal proposes 10 h.
        row.hours->setValue(row.stored ? row.stored->target_seconds / 3600.0 : 10.0);
        // Read back from the box, so it holds the rounded value and not the stored one: 5000 s is
        // 1.389 h and shows as 1.4. drafts compares with it to tell whether the hours were
        // changed.
        row.shown_hours = row.hours->value();
        line->addWidget(row.hours);

        row.estimate = new QLabel(row.widget);
        row.estimate->setProperty("tone", "muted");
        line->addWidget(row.estimate);

        // The checkbox was set before its toggled signal is connected below, so the starting state
        // has to be applied by hand.
        const bool ticked = row.check->isChecked();
        row.hours->setEnabled(ticked);
        row.estimate->setEnabled(ticked);
        rows_layout_->addWidget(row.widget);
        rows_.push_back(row);

        // The slot below captures the index and not a pointer, because a later push_back may move
        // the rows. Its range check covers an old box that signals after rows_ has been cleared.
        const size_t index = rows_.size() - 1;
        update_estimate(rows_[index]);
        auto* check = row.check;
        auto* hours = row.hours;
        auto* estimate = row.estimate;
        connect(check, &QCheckBox::toggled, this, [hours, estimate](bool on) {
            hours->setEnabled(on);
            estimate->setEnabled(on);
        });
        connect(hours, &QDoubleSpinBox::valueChanged, this, [this, index] {
            if (index < rows_.size()) update_estimate(rows_[index]);
        });
    }
}

QString CaptureGoalsEditor::estimate_text(double hours, std::optional<double> mean_exposure)
{
    // Rules out a missing, non-finite, zero or negative mean, so the division below has a usable
    // divisor.
    if (!mean_exposure || !std::isfinite(*mean_exposure) || *mean_exposure <= 0.0)
        return goals_editor_tr("no exposure recorded yet");
    // Rounds up, as a part of a frame cannot be taken: 10 h at 420 s is 85.7 and gives 86.
    const auto frames = qint64(std::ceil(goal_field_seconds(hours) / *mean_exposure));
    // Only the displayed mean is rounded to whole seconds. At 179.6 s the text says 180 s, but the
    // 201 lights for 10 h come from the exact mean; 180 would give 200.
    const std::string seconds = format_g(round_half_even(*mean_exposure));
    return goals_editor_tr("≈ %1 lights at %2 s").arg(frames).arg(QString::fromStdString(seconds));
}

void CaptureGoalsEditor::update_estimate(const Row& row) const
{
    std::optional<double> mean;
    // Normalises the label as configure did when it filled exposures_; any other form would miss
    // the entry. With no entry the estimate says that no exposure is recorded.
    if (auto it = exposures_.find({row.kind, capture_goals::normalize_label(row.text)}); it != exposures_.end())
        mean = it->second;
    row.estimate->setText(estimate_text(row.hours->value(), mean));
}

// Gives one draft for each ticked row, in row order. Unticking a stored goal therefore leaves it
// out of the list.
std::vector<capture_goals::GoalDraft> CaptureGoalsEditor::drafts() const
{
    std::vector<capture_goals::GoalDraft> out;
    for (const auto& row : rows_) {
        if (!row.check->isChecked()) continue;
        capture_goals::GoalDraft draft{row.kind, row.text, goal_field_seconds(row.hours->value()), std::nullopt};
        // Unchanged hours keep the stored target exactly: 5000 s shown as 1.4 h stays 5000 and
        // does not become 5040, and its frame target is kept. Changed hours take the field's value
        // and carry no frame target.
        if (row.stored && row.hours->value() == row.shown_hours) {
            draft.target_seconds = row.stored->target_seconds;
            draft.target_frames = row.stored->target_frames;
        }
        out.push_back(std::move(draft));
    }
    return out;
}

// These accessors throw std::out_of_range for a bad row; a negative one turns into a huge index
// and throws too. The widgets they return last only until the next configure.
QCheckBox* CaptureGoalsEditor::row_check(int row) const { return rows_.at(size_t(row)).check; }
QDoubleSpinBox* CaptureGoalsEditor::row_hours(int row) const { return rows_.at(size_t(row)).hours; }
QLabel* CaptureGoalsEditor::row_label(int row) const { return rows_.at(size_t(row)).label; }
QLabel* CaptureGoalsEditor::row_estimate(int row) const { return rows_.at(size_t(row)).estimate; }
QString CaptureGoalsEditor::row_kind(int row) const { return QString::fromStdString(rows_.at(size_t(row)).kind); }

}  // namespace keldary::ui
