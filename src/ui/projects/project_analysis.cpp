/*
 * Builds the analysis page of a project: focus box, readiness board, capture plan, figures, filter
 * cards, exclusion causes and one row per night. set_detail() copies the project's figures and
 * fills the fixed parts at once, while the many rows wait for build_rows(), which runs right away
 * on a visible panel and otherwise when it is next shown. Night rows and goal rows are reused
 * while their data is unchanged. The text rows hold no label widgets: their layout items measure
 * and paint themselves after hidden labels under row_looks_, and eventFilter() has the rows
 * measured again when such a label is restyled.
 */
#include "ui/projects/project_analysis.h"

#include "base/text.h"
#include "domain/calibration/calibration.h"
#include "domain/figures/stats.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_controls.h"
#include "ui/projects/project_nights.h"
#include "ui/projects/readiness_board.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShowEvent>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <utility>

namespace keldary::ui {

namespace {

// The classes sit in a namespace, so tr() would look under the qualified name.
QString plan_tr(const char* text, int n = -1)
{
    // With the default of -1 no plural form is chosen and a "%Ln" would stay in the text, so texts
    // with a count must pass n.
    return QCoreApplication::translate("CapturePlanBlock", text, nullptr, n);
}
QString analysis_tr(const char* text) { return QCoreApplication::translate("ProjectAnalysisPanel", text); }
// A count with the noun in the language's plural form ("%Ln" in the text).
QString analysis_tr(const char* text, int64_t n)
{
    return QCoreApplication::translate("ProjectAnalysisPanel", text, nullptr, int(n));
}

QString analysis_duration(double seconds) { return decimals_in_language(stats::format_duration(seconds)); }
QString analysis_g(double value) { return number_g(value); }
QString analysis_count(int64_t value) { return count_text(value); }

// Fills "{name}" placeholders of a translated template.
QString analysis_fill(QString text, std::initializer_list<std::pair<const char*, QString>> values)
{
    // Each pass replaces all occurrences of one placeholder, so a translation may reorder or
    // repeat them. With kept as 12 and open as 3, "{kept} kept · {open} open" becomes "12 kept · 3
    // open". A name that the text lacks changes nothing.
    for (const auto& [name, value] : values)
        text.replace(QLatin1Char('{') + QLatin1String(name) + QLatin1Char('}'), value);
    return text;
}

QLabel* analysis_label(const QString& text, QWidget* parent, const char* object_name = nullptr)
{
    auto* label = new QLabel(text, parent);
    // Plain text is forced because filter, site and camera names come from stored data, and a
    // label left to detect the format could read markup in them.
    label->setTextFormat(Qt::PlainText);
    if (object_name) label->setObjectName(QLatin1String(object_name));
    return label;
}

QLabel* analysis_wrapped_label(const QString& text, QWidget* parent, const char* role)
{
    auto* label = new WrappingLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setProperty("role", QLatin1String(role));
    return label;
}

// A missing value becomes an empty string, which analysis_joined() then leaves out along with its
// separator.
QString analysis_stored(const std::optional<std::string>& value)
{
    return value ? QString::fromStdString(*value) : QString();
}

// The card a filter name belongs to: lights without one form the card "-".
std::string analysis_card_name(const std::optional<std::string>& filter)
{
    return filter && !filter->empty() ? *filter : std::string("-");
}

// Empty parts are dropped before joining, so no separator is left dangling: a site, an empty setup
// and "Ha" give the site and "Ha" with one dot between them.
QString analysis_joined(const QStringList& parts)
{
    QStringList kept;
    for (const QString& part : parts)
        if (!part.isEmpty()) kept << part;
    return kept.join(QStringLiteral(" · "));
}

// The looks of the painted rows' texts: the labels the night rows' texts stand
// for, and a strong, a muted and a plain label for the capture settings.
constexpr const char* LOOK_STRONG = "projectAnalysisLookStrong";
constexpr const char* LOOK_MUTED = "projectAnalysisLookMuted";
constexpr const char* LOOK_PLAIN = "projectAnalysisLookPlain";
// These become the object names of the labels under row_looks_, and the rows find their look by
// the same names. A name that a row asks for but that is not listed here would yield a null look,
// which the row's item dereferences when it measures.
const char* const ROW_LOOKS[] = {"projectAnalysisFilterContext",
                                 "projectAnalysisFilterCounts",
                                 "projectAnalysisFilterIntegration",
                                 LOOK_STRONG,
                                 LOOK_MUTED,
                                 LOOK_PLAIN};

// Calibration kinds in the order the cards show them.
struct AnalysisCalibrationKind {
    // The value handed to the group's match() to find this kind's entry.
    const char* kind;
    // Source text that is only marked for translation here; analysis_tr() translates it when a
    // card is built, in the language then in use.
    const char* label;
};
constexpr AnalysisCalibrationKind ANALYSIS_CALIBRATION_KINDS[] = {
    {calibration::FLAT, QT_TRANSLATE_NOOP("ProjectAnalysisPanel", "Flats")},
    {calibration::DARK, QT_TRANSLATE_NOOP("ProjectAnalysisPanel", "Darks")},
    {calibration::BIAS, QT_TRANSLATE_NOOP("ProjectAnalysisPanel", "Bias")},
    {calibration::DARK_FLAT, QT_TRANSLATE_NOOP("ProjectAnalysisPanel", "Dark flats")},
};

}  // namespace

// Average length of one frame for each filter and each line, keyed by goal type and name, which
// the goals editor receives as exposures. A filter with 3600 seconds in 12 frames gives 300.
// Entries without frames are left out, which also avoids dividing by zero, so a reader must expect
// missing keys.
std::map<std::pair<std::string, std::string>, double> goal_exposures(const projects::ProjectDetail& detail)
{
    std::map<std::pair<std::string, std::string>, double> out;
    for (const auto& filter : detail.filters)
        if (filter.frames > 0)
            out[{capture_goals::FILTER, filter.filter_name}] = filter.seconds_total / double(filter.frames);
    // The same line can be listed under several filters. try_emplace keeps the average of the
    // first one with frames and ignores the later ones.
    for (const auto& line : detail.lines)
        if (line.frames > 0) out.try_emplace({capture_goals::SIGNAL, line.line}, line.seconds_total / line.frames);
    return out;
}

// Returns each line name once, in the order of its first appearance. The set only answers whether
// a name was seen; the vector carries the order, which a set would replace by sorting.
std::vector<std::string> judged_lines(const projects::ProjectDetail& detail)
{
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& line : detail.lines)
        if (seen.insert(line.line).second) out.push_back(line.line);
    return out;
}

// Takes rows off the page at once but deletes them later, because the call may come from a signal
// of one of these rows, such as a click on a night's date that ends in a reload. The entries must
// not be null. The list is emptied, as its pointers dangle once the event loop has deleted the
// widgets.
void discard_rows(std::vector<QWidget*>& rows)
{
    for (QWidget* row : rows) {
        // The parent has to be read before setParent(nullptr) below, since the layout is reached
        // through it.
        if (QWidget* parent = row->parentWidget())
            if (QLayout* layout = parent->layout()) layout->removeWidget(row);
        row->hide();
        // Without a parent the row is no longer found by findChildren(), so a restyle in the
        // meantime does not reach it.
        row->setParent(nullptr);
        row->deleteLater();
    }
    rows.clear();
}

// ------------------------------------------------------------------ capture plan

CapturePlanBlock::CapturePlanBlock(bool with_planning, QWidget* parent) : QWidget(parent), with_planning_(with_planning)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto* heading = new QHBoxLayout();
    heading->setSpacing(8);
    heading->addWidget(new SectionHeader(plan_tr("Capture plan"), this), 1);
    goal_button_ = new QPushButton(plan_tr("Set goals"), this);
    goal_button_->setProperty("component", QStringLiteral("quiet-action"));
    heading->addWidget(goal_button_, 0, Qt::AlignBottom);
    plan_button_ = new QPushButton(plan_tr("Plan next night"), this);
    plan_button_->setProperty("component", QStringLiteral("primary-action"));
    // Stays hidden until set_detail() finds an open gap to plan for.
    plan_button_->hide();
    heading->addWidget(plan_button_, 0, Qt::AlignBottom);
    column->addLayout(heading);

    summary_ = analysis_wrapped_label(QString(), this, "strong");
    column->addWidget(summary_);
    goal_list_ = new QVBoxLayout();
    goal_list_->setSpacing(8);
    column->addLayout(goal_list_);
    editor_ = new CaptureGoalsEditor(this);
    // Hidden explicitly because editor_open() reads this very flag; the editor counts as closed
    // from the start.
    editor_->hide();
    column->addWidget(editor_);

    connect(goal_button_, &QPushButton::clicked, this, &CapturePlanBlock::toggle_editor);
    connect(plan_button_, &QPushButton::clicked, this, &CapturePlanBlock::planning_requested);
    connect(editor_, &CaptureGoalsEditor::cancelled, this, &CapturePlanBlock::close_editor);
    connect(editor_, &CaptureGoalsEditor::saved, this, &CapturePlanBlock::editor_saved);
}

// Brings the block in line with a project: it prepares or refreshes the editor, words the summary,
// sets the two buttons and then reconciles the goal rows. It may be called again for the same
// project at any time, also while the editor is open.
void CapturePlanBlock::set_detail(const projects::ProjectDetail& detail, const std::vector<std::string>& plan_signals,
                                  const std::map<std::string, std::string>& filter_techniques)
{
    // Compared before detail_ is overwritten on the next line; afterwards the two ids would be
    // equal in every case.
    const bool same_project = detail_ && detail_->project_id == detail.project_id;
    detail_ = detail;

    // An open editor holds what the user is typing: a reload of the same
    // project (a finished assessment, a rename) must not reset it.
    if (!(editor_open() && same_project)) {
        std::vector<std::string> filter_names;
        // Copied out, because the closure below may run long after the caller's detail is gone.
        // For the same reason it captures its other data by value.
        for (const auto& filter : detail.filters) filter_names.push_back(filter.filter_name);
        // A closed editor gets its rows when it opens: switching projects
        // builds none that nobody sees.
        fill_editor_ = [this, offered = capture_goals::plannable_signals(plan_signals, filter_techniques),
                        filter_names = std::move(filter_names), goals = detail.capture_goals, filter_techniques,
                        exposures = goal_exposures(detail)] {
            editor_->configure(offered, filter_names, goals, filter_techniques, exposures);
        };
        // The editor can be open here only when the project has changed. It then shows the rows of
        // the former project and has to be filled at once.
        if (editor_open()) fill_editor();
    }

    const size_t goals = detail.capture_goals.size();
    const auto gap = detail.capture_gap();
    if (goals == 0) {
        summary_->setText(plan_tr("No acquisition target is defined yet. Set the desired integration for the "
                                  "signals or filters that should complete this project."));
    } else if (detail.capture_plan_complete() || !gap) {
        summary_->setText(plan_tr("Capture plan complete · all %Ln goal(s) reached", int(goals)));
    } else {
        // Time goes before frames. A gap of 5400 seconds is worded as a duration; one with 0
        // seconds and 12 frames left reads as 12 frames. A gap that carries no frame count either
        // is worded as 0 frames.
        const QString remaining = gap->remaining_seconds() != 0.0
            ? analysis_duration(gap->remaining_seconds())
            : plan_tr("%Ln frame(s)", int(gap->remaining_frames().value_or(0)));
        summary_->setText(analysis_fill(plan_tr("Current gap: {label} · {remaining} remaining"),
                                        {{"label", QString::fromStdString(gap->label)}, {"remaining", remaining}}));
    }
    // The same conditions that make the summary name a gap, plus the constructor's switch: without
    // goals, with a complete plan or without a gap there is nothing to plan a night for.
    plan_button_->setVisible(with_planning_ && goals > 0 && !detail.capture_plan_complete() && gap);
    goal_button_->setText(editor_open() ? plan_tr("Close editor")
                                        : (goals > 0 ? plan_tr("Edit goals") : plan_tr("Set goals")));

    // A row whose goal reads the same stays; a reload after a rating or a
    // switch between projects with the same goals builds no new ones.
    std::vector<QWidget*> rows(detail.capture_goals.size(), nullptr), leaving;
    // Rows are compared by position. If the goals A, B, C become A, C, row 0 stays, row 1 leaves
    // because B is not C, row 2 leaves because the new list is shorter, and one new row is built
    // for C. Slots still null after this loop are those to build.
    for (size_t i = 0; i < goal_rows_.size(); ++i) {
        if (i < rows.size() && row_goals_[i] == detail.capture_goals[i])
            rows[i] = goal_rows_[i];
        else
            leaving.push_back(goal_rows_[i]);
    }
    discard_rows(leaving);
    // Going upwards makes i the right place to insert: when slot i is filled, slots 0 to i-1
    // already have their rows in the list. That needs the leaving rows to be gone first.
    for (size_t i = 0; i < rows.size(); ++i) {
        if (rows[i]) continue;
        rows[i] = capture_goal_row(detail.capture_goals[i], this);
        goal_list_->insertWidget(int(i), rows[i]);
    }
    // Rows and goals are replaced together, since the next call compares them index by index.
    goal_rows_ = std::move(rows);
    row_goals_ = detail.capture_goals;
}

// Asks for the explicit hidden flag and not isVisible(), which would also be false while the whole
// page is on a hidden tab. An editor the user left open there still counts as open, and its input
// is kept.
bool CapturePlanBlock::editor_open() const { return !editor_->isHidden(); }

// Runs the stored filling at most once: the exchange empties it before the call, so opening again
// without new data builds nothing. If several details arrive while the editor is closed, only the
// last one's filling is left to run.
void CapturePlanBlock::fill_editor()
{
    if (auto fill = std::exchange(fill_editor_, nullptr)) fill();
}

void CapturePlanBlock::open_editor()
{
    // Filled before it is shown, so the user never sees the editor without its current rows.
    fill_editor();
    editor_->show();
    goal_button_->setText(plan_tr("Close editor"));
    // Opened from the readiness board or a short window, the editor may start
    // below the fold; once laid out, the page scrolls it into view.
    QTimer::singleShot(0, editor_, [editor = editor_] {
        // The delay of zero lets the event loop lay the page out first. With the editor as the
        // timer's context, nothing runs if it has been destroyed by then. The walk goes up to the
        // nearest scroll area and ends without effect if there is none.
        for (QWidget* w = editor->parentWidget(); w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) {
                area->ensureWidgetVisible(editor, 0, 0);
                return;
            }
    });
}

// Also the answer to the editor's cancel. It only hides the editor and renames the button from the
// stored detail.
void CapturePlanBlock::close_editor()
{
    editor_->hide();
    if (detail_) goal_button_->setText(detail_->capture_goals.empty() ? plan_tr("Set goals") : plan_tr("Edit goals"));
}

void CapturePlanBlock::toggle_editor()
{
    if (editor_open())
        close_editor();
    else
        open_editor();
}

void CapturePlanBlock::editor_saved(const std::vector<capture_goals::GoalDraft>& drafts)
{
    // Copied because the reference comes from the editor, and a receiver of goals_saved may have
    // the editor configured anew while the signal is still being handled.
    const std::vector<capture_goals::GoalDraft> kept = drafts;
    // Closed before the signal goes out. If the holder answers with a reload, set_detail() then
    // meets a closed editor and takes over the saved goals; an open one would be treated as
    // unfinished input and left as it is.
    close_editor();
    emit goals_saved(kept);
}

// ------------------------------------------------------------------ panel

ProjectAnalysisPanel::ProjectAnalysisPanel(QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("projectAnalysisPanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);

    // 1. Heading.
    auto* heading = new QHBoxLayout();
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    auto* title = analysis_label(analysis_tr("Project analysis"), this);
    title->setProperty("role", QStringLiteral("lead"));
    titles->addWidget(title);
    titles->addWidget(
        analysis_wrapped_label(analysis_tr("All nights combined. Physical subframes are counted once; dual-band "
                                           "signals remain separate below each filter."),
                               this, "muted"));
    heading->addLayout(titles, 1);
    frames_button_ = new QPushButton(analysis_tr("Open frames"), this);
    frames_button_->setProperty("component", QStringLiteral("quiet-action"));
    heading->addWidget(frames_button_, 0, Qt::AlignTop);
    column->addLayout(heading);
    connect(frames_button_, &QPushButton::clicked, this, &ProjectAnalysisPanel::frames_requested);

    // 2. Focus box.
    auto* focus = new QFrame(this);
    focus->setObjectName(QStringLiteral("projectAnalysisFocus"));
    auto* focus_grid = new QGridLayout(focus);
    focus_grid->setContentsMargins(12, 12, 12, 12);
    focus_grid->setHorizontalSpacing(8);
    focus_grid->setVerticalSpacing(2);
    auto* eyebrow = analysis_label(analysis_tr("PROJECT FOCUS"), focus);
    eyebrow->setProperty("role", QStringLiteral("eyebrow"));
    eyebrow->setProperty("tone", QStringLiteral("accent"));
    focus_grid->addWidget(eyebrow, 0, 0);
    focus_name_ = analysis_label(QString(), focus);
    focus_name_->setProperty("role", QStringLiteral("lead"));
    focus_grid->addWidget(focus_name_, 0, 1);
    focus_detail_ = new WrappingLabel(QString(), focus);
    focus_detail_->setTextFormat(Qt::PlainText);
    focus_detail_->setProperty("tone", QStringLiteral("muted"));
    focus_grid->addWidget(focus_detail_, 1, 0, 1, 2);
    focus_grid->setColumnStretch(1, 1);
    column->addWidget(focus);

    // 3. Readiness board; 4. capture plan.
    board_ = new ComputationReadinessBoard(this);
    column->addWidget(board_);
    connect(board_, &ComputationReadinessBoard::parameter_requested, this, &ProjectAnalysisPanel::readiness_parameter);
    plan_ = new CapturePlanBlock(true, this);
    column->addWidget(plan_);
    connect(plan_, &CapturePlanBlock::goals_saved, this, &ProjectAnalysisPanel::goals_saved);
    connect(plan_, &CapturePlanBlock::planning_requested, this, &ProjectAnalysisPanel::planning_requested);

    // 5. Figure cells.
    auto* cells = new QHBoxLayout();
    cells->setSpacing(8);
    // The first text is the key under which set_detail() and figure_text() find the number, the
    // second the caption to translate. set_detail() looks its keys up with operator[], which would
    // add a null label for a key not listed here, so both places have to change together.
    const std::pair<const char*, const char*> figure_cells[] = {
        {"assessed", QT_TRANSLATE_NOOP("ProjectAnalysisPanel", "Assessed")},
        {"usable", QT_TRANSLATE_NOOP("ProjectAnalysisPanel", "Kept")},
        {"excluded", QT_TRANSLATE_NOOP("ProjectAnalysisPanel", "Excluded")},
        {"open", QT_TRANSLATE_NOOP("ProjectAnalysisPanel", "Still open")},
    };
    for (const auto& [key, caption] : figure_cells) {
        auto* cell = new QFrame(this);
        cell->setObjectName(QStringLiteral("projectAnalysisMetric"));
        auto* cell_column = new QVBoxLayout(cell);
        cell_column->setContentsMargins(12, 8, 12, 8);
        cell_column->setSpacing(2);
        auto* value = analysis_label(QStringLiteral("0"), cell);
        value->setProperty("role", QStringLiteral("lead"));
        cell_column->addWidget(value);
        cell_column->addWidget(analysis_label(analysis_tr(caption).toUpper(), cell, "projectAnalysisMetricLabel"));
        cells->addWidget(cell, 1);
        figures_[QLatin1String(key)] = value;
    }
    column->addLayout(cells);
    // The Quarantine page's pots sort by the model's verdicts alone and the
    // overview counts a hand decision as an assessment: say which these are.
    auto* hand_note = analysis_label(
        analysis_tr("Assessed, Kept and Excluded include decisions made by hand. The Quarantine page sorts only "
                    "the model's verdicts, so a light decided by hand is “not assessed” there."),
        this, "projectAnalysisHandNote");
    hand_note->setWordWrap(true);
    hand_note->setProperty("role", QStringLiteral("caption"));
    column->addWidget(hand_note);

    // 6. Filter cards.
    filter_list_ = new QVBoxLayout();
    filter_list_->setSpacing(8);
    filter_empty_ = analysis_label(analysis_tr("No light frames in this project."), this);
    filter_empty_->setProperty("role", QStringLiteral("muted"));
    filter_list_->addWidget(filter_empty_);
    column->addLayout(filter_list_);

    // 7. Quality diagnosis.
    column->addWidget(analysis_label(analysis_tr("Quality diagnosis"), this, "projectAnalysisSubheading"));
    quality_summary_ = analysis_wrapped_label(QString(), this, "strong");
    column->addWidget(quality_summary_);
    weakest_ = analysis_wrapped_label(QString(), this, "muted");
    column->addWidget(weakest_);
    cause_list_ = new QVBoxLayout();
    cause_list_->setSpacing(8);
    column->addLayout(cause_list_);
    column->addWidget(
        analysis_wrapped_label(analysis_tr("Each physically excluded light frame appears in exactly one cause, "
                                           "derived from its stored verdict. Signal losses remain separate in "
                                           "the filter rows above."),
                               this, "muted"));

    // 8. Contribution by night.
    column->addWidget(analysis_label(analysis_tr("Contribution by night"), this, "projectAnalysisSubheading"));
    night_list_ = new QVBoxLayout();
    night_list_->setSpacing(8);
    night_empty_ = analysis_label(analysis_tr("No assessed nights in this project."), this);
    night_empty_->setProperty("role", QStringLiteral("muted"));
    // The empty label takes index 0 of the list for good. build_rows() counts on that and places
    // night i at index i + 1.
    night_list_->addWidget(night_empty_);
    column->addLayout(night_list_);
    // Home of the hidden labels that stand as style samples for the painted rows. It is a child of
    // the panel so that the panel's style sheet applies to them, and they are never shown
    // themselves.
    row_looks_ = new QWidget(this);
    row_looks_->hide();
    // Each label is created under its name and watched by eventFilter(), which passes a change of
    // its style or font on to the rows.
    for (const char* name : ROW_LOOKS) analysis_label(QString(), row_looks_, name)->installEventFilter(this);
    row_looks_->findChild<QLabel*>(QLatin1String(LOOK_STRONG))->setProperty("role", QStringLiteral("strong"));
    row_looks_->findChild<QLabel*>(QLatin1String(LOOK_MUTED))->setProperty("tone", QStringLiteral("muted"));

    column->addStretch(1);
}

// Shared by the quality summary and the cause rows, so that both name a cause alike. A key that is
// not listed falls through to the last text and is never shown raw.
QString ProjectAnalysisPanel::cause_label(const std::string& key)
{
    if (key == projects::CAUSE_MANUAL) return analysis_tr("Excluded by hand");
    if (key == projects::CAUSE_OUTLIER) return analysis_tr("Unusually high background");
    if (key == projects::CAUSE_MEASURED_SKY) return analysis_tr("Measured sky too bright");
    if (key == projects::CAUSE_OUTSIDE_WINDOW) return analysis_tr("Outside the suitable window");
    return analysis_tr("Other model verdict");
}

// Searches without inserting, so an unknown key gives an empty text and leaves the map as it was.
QString ProjectAnalysisPanel::figure_text(const QString& key) const
{
    const auto found = figures_.find(key);
    return found == figures_.end() ? QString() : found->second->text();
}

// Missing goals can be settled on this panel, so that request opens the editor of the plan block.
// The other keys are passed on to the holder.
void ProjectAnalysisPanel::readiness_parameter(const QString& key)
{
    if (key == QLatin1String(project_readiness::NEEDS_CAPTURE_GOALS))
        plan_->open_editor();
    else
        emit parameter_requested(key);
}

// Shows a project's figures. Texts and counts are set right away; causes, filter cards and night
// rows are only marked as due. Until build_rows() runs, the cards and cause rows are gone and the
// night rows still show the former state, which is not seen because this happens only while the
// panel is hidden.
void ProjectAnalysisPanel::set_detail(const projects::ProjectDetail& detail,
                                      const std::map<std::string, std::string>& filter_techniques,
                                      const std::optional<project_readiness::ProjectReadiness>& readiness)
{
    // Kept as a copy because build_rows() may first run at a later show event, when the caller's
    // object can be gone.
    detail_ = detail;
    board_->set_readiness(readiness);
    techniques_ = filter_techniques;
    discard_rows(filter_cards_);
    discard_rows(cause_rows_);
    // Night rows are kept until the rows are built again: those of unchanged
    // nights are taken over then.

    filter_empty_->setVisible(detail.filters.empty());
    night_empty_->setVisible(detail.project_nights.empty());

    // The plan block gets each line once, although detail.lines can hold the same line under
    // several filters.
    plan_->set_detail(detail, judged_lines(detail), techniques_);

    const int64_t assessed = detail.assessed_lights();
    figures_[QStringLiteral("assessed")]->setText(analysis_count(assessed));
    figures_[QStringLiteral("usable")]->setText(analysis_count(detail.usable_lights()));
    figures_[QStringLiteral("excluded")]->setText(analysis_count(detail.excluded_lights()));
    figures_[QStringLiteral("open")]->setText(analysis_count(detail.unassessed_lights()));

    // Quality summary and the weakest night.
    if (const auto focus = detail.quality_focus())
        quality_summary_->setText(analysis_fill(
            analysis_tr("Leading loss: {cause} · {frames} across %Ln night(s)", focus->nights),
            {{"cause", cause_label(focus->key)}, {"frames", analysis_tr("%Ln frame(s)", focus->frames)}}));
    else
        quality_summary_->setText(analysis_tr("No explicitly excluded light frames in this project."));
    // The weakest night is optional. Without one the label is cleared, so that the night of a
    // project shown before does not stay.
    if (const auto weakest = detail.weakest_night())
        weakest_->setText(analysis_fill(analysis_tr("Lowest kept share: {night} · {kept}/{assessed} frames kept"),
                                        {{"night", night_date_text(weakest->night)},
                                         {"kept", analysis_count(weakest->usable_lights)},
                                         {"assessed", analysis_count(weakest->assessed_lights)}}));
    else
        weakest_->clear();

    // Focus box.
    if (const auto focus = detail.analysis_focus()) {
        focus_name_->setText(QString::fromStdString(focus->filter_name));
        // Before the first verdict a kept share says nothing, so the box falls back to the total
        // captured time and states that the assessment is pending.
        if (focus->assessed_frames > 0)
            focus_detail_->setText(analysis_fill(
                analysis_tr("{usable} usable across %Ln night(s) · {kept} of {assessed} assessed frames kept",
                            focus->nights),
                {{"usable", analysis_duration(focus->seconds_usable)},
                 {"kept", analysis_count(focus->usable_frames)},
                 {"assessed", analysis_count(focus->assessed_frames)}}));
        else
            focus_detail_->setText(analysis_fill(analysis_tr("Largest recorded block: {total} across %Ln night(s). "
                                                             "Assessment is still pending.",
                                                             focus->nights),
                                                 {{"total", analysis_duration(focus->seconds_total)}}));
    } else {
        focus_name_->setText(analysis_tr("Not enough data"));
        focus_detail_->setText(analysis_tr("Import light frames to build the project analysis."));
    }

    // Hundreds of rows cost more than a reload may take; a hidden tab builds
    // them when it is first shown again.
    rows_pending_ = true;
    // A panel already on screen gets no show event for new data, so its rows are built here.
    if (isVisible()) build_rows();
}

// Builds due rows before the base class handles the event. With rows_on_request_ set, showing the
// panel is not enough and build_rows() has to be called separately.
void ProjectAnalysisPanel::showEvent(QShowEvent* event)
{
    if (!rows_on_request_) build_rows();
    QFrame::showEvent(event);
}

// Turns the stored detail into rows, once per set_detail(): the flag is cleared first, so showing
// the tab again costs nothing. Causes and filter cards are made from scratch, as set_detail() has
// emptied their lists; night rows are matched against the existing ones.
void ProjectAnalysisPanel::build_rows()
{
    if (!rows_pending_ || !detail_) return;
    rows_pending_ = false;
    const projects::ProjectDetail& detail = *detail_;
    for (const auto& cause : detail.exclusion_causes) {
        QWidget* row = make_cause_row(cause, detail.assessed_lights());
        cause_list_->addWidget(row);
        cause_rows_.push_back(row);
    }

    // Filter cards, most usable first, on one scale.
    std::vector<projects::FilterAnalysis> filters = detail.filters;
    // Usable time decides, then captured time, then the name. Two filters with 3600 usable seconds
    // each, of 5400 and 7200 captured, are shown with the second one first. The comparison of
    // names makes the order of full ties independent of the order in the detail.
    std::stable_sort(filters.begin(), filters.end(), [](const auto& a, const auto& b) {
        if (a.seconds_usable != b.seconds_usable) return a.seconds_usable > b.seconds_usable;
        if (a.seconds_total != b.seconds_total) return a.seconds_total > b.seconds_total;
        return compare_code_points(a.filter_name, b.filter_name) < 0;
    });
    // The largest captured total is handed to all cards, so that their bars can be compared with
    // one another.
    double filter_scale = 0.0;
    for (const auto& filter : filters) filter_scale = std::max(filter_scale, filter.seconds_total);
    for (const auto& filter : filters) {
        QWidget* card = make_filter_card(filter, detail, filter_scale);
        filter_list_->addWidget(card);
        filter_cards_.push_back(card);
    }

    // Night rows, newest first, on one scale. A row whose night and scale are
    // unchanged is kept as it is: a reload after a hand verdict rebuilds only
    // the nights it changed.
    double night_scale = 0.0;
    // The scale is part of what a row shows. When a new night raises the longest total from 14400
    // to 18000 seconds, all bars change their proportion and no old row passes the comparison
    // below.
    for (const auto& night : detail.project_nights) night_scale = std::max(night_scale, night.seconds_total);
    // Finds the old row of a session by its index. night_keys_ and night_rows_ run in parallel, so
    // one index serves both.
    std::map<int64_t, size_t> previous;
    for (size_t i = 0; i < night_keys_.size(); ++i) previous.emplace(night_keys_[i].first.session_id, i);
    // Marks the old rows that are used again. It keeps one widget from being placed twice and
    // afterwards tells which rows have to go.
    std::vector<bool> taken(night_rows_.size(), false);
    std::vector<QWidget*> rows;
    std::vector<std::pair<projects::ProjectNight, double>> keys;
    rows.reserve(detail.project_nights.size());
    keys.reserve(detail.project_nights.size());
    for (auto night = detail.project_nights.rbegin(); night != detail.project_nights.rend(); ++night) {
        QWidget* row = nullptr;
        if (const auto found = previous.find(night->session_id); found != previous.end()) {
            const size_t at = found->second;
            // The whole night is compared, not just its id, so a change in any compared field
            // gives a new row. Exact equality is wanted for the scale: the same data gives the
            // same maximum, and a needless rebuild would be the only cost of a difference.
            if (!taken[at] && night_keys_[at].second == night_scale && night_keys_[at].first == *night) {
                row = night_rows_[at];
                taken[at] = true;
            }
        }
        if (!row) row = make_night_row(*night, night_scale);
        rows.push_back(row);
        keys.emplace_back(*night, night_scale);
    }
    std::vector<QWidget*> leaving;
    for (size_t i = 0; i < night_rows_.size(); ++i)
        if (!taken[i]) leaving.push_back(night_rows_[i]);
    // Done before the placing below, whose indexes hold only while the list contains no outdated
    // rows.
    discard_rows(leaving);
    // The empty label stays first; the rows follow it in order.
    for (int i = 0; i < int(rows.size()); ++i) {
        QLayoutItem* item = night_list_->itemAt(i + 1);
        if (item && item->widget() == rows[size_t(i)]) continue;
        // A kept row must leave its old place before it is inserted, or the layout would list it
        // twice; for a new row the removal does nothing. If the nights A, B stay and a newer N
        // arrives, N goes to index 1 and pushes A and B to 2 and 3, where the next two passes find
        // them already in place.
        night_list_->removeWidget(rows[size_t(i)]);
        night_list_->insertWidget(i + 1, rows[size_t(i)]);
    }
    // Rows and keys are stored together, because the next build reads them by one common index.
    night_rows_ = std::move(rows);
    night_keys_ = std::move(keys);
}

// Builds the whole card for one filter and leaves placing it to build_rows(). Lines, acquisitions
// and calibration groups are picked from the full detail by filter name. The settings and
// calibration lines are painted rows, which spares a label widget per text.
QWidget* ProjectAnalysisPanel::make_filter_card(const projects::FilterAnalysis& filter,
                                                const projects::ProjectDetail& detail, double scale)
{
    auto* card = new QFrame(this);
    card->setObjectName(QStringLiteral("projectAnalysisFilterRow"));
    card->setProperty("component", QStringLiteral("filter-capture-card"));
    auto* column = new QVBoxLayout(card);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(8);

    auto look = [this](const char* name) { return row_looks_->findChild<QLabel*>(QLatin1String(name)); };

    // Header line.
    auto* header = new QHBoxLayout();
    header->setSpacing(8);
    // A filter without a known technique shows its own name in the pill.
    const auto technique = techniques_.find(filter.filter_name);
    header->addWidget(new TechniquePill(
        QString::fromStdString(technique != techniques_.end() ? technique->second : filter.filter_name), card));
    auto* name = analysis_label(QString::fromStdString(filter.filter_name), card, "projectAnalysisFilterName");
    name->setProperty("role", QStringLiteral("strong"));
    header->addWidget(name);
    auto* context = analysis_label(analysis_fill(analysis_tr("%Ln night(s) · {frames} lights", filter.nights),
                                                 {{"frames", analysis_count(filter.frames)}}),
                                   card);
    context->setProperty("tone", QStringLiteral("muted"));
    header->addWidget(context);
    header->addStretch(1);
    header->addWidget(analysis_label(analysis_fill(analysis_tr("{usable} usable / {total} captured"),
                                                   {{"usable", analysis_duration(filter.seconds_usable)},
                                                    {"total", analysis_duration(filter.seconds_total)}}),
                                     card, "projectAnalysisFilterIntegration"));
    column->addLayout(header);

    // Bar line.
    auto* bar_line = new QHBoxLayout();
    bar_line->setSpacing(12);
    auto* bar = new ExposureBar(card);
    bar->set_values(filter.seconds_total, filter.seconds_usable, scale);
    bar_line->addWidget(bar, 1);
    auto* counts = analysis_label(analysis_fill(analysis_tr("{kept} kept · {excluded} excluded · {open} open"),
                                                {{"kept", analysis_count(filter.usable_frames)},
                                                 {"excluded", analysis_count(filter.excluded_frames)},
                                                 {"open", analysis_count(filter.unassessed_frames())}}),
                                  card);
    counts->setProperty("tone", QStringLiteral("muted"));
    bar_line->addWidget(counts);
    column->addLayout(bar_line);

    // Signal line: each line of a dual-band filter with its own verdicts.
    QStringList signal_parts;
    // Gives kept and recorded frames per line, such as "Ha 38/40 · OIII 35/40". One physical frame
    // of a dual-band filter counts in both lines, so these numbers must not be added up to a frame
    // count.
    for (const auto& line : detail.lines)
        if (line.filter_name == filter.filter_name)
            signal_parts << QStringLiteral("%1 %2/%3")
                                .arg(QString::fromStdString(line.line))
                                .arg(line.usable_frames)
                                .arg(line.frames);
    if (!signal_parts.isEmpty()) {
        auto* signal_line = analysis_label(signal_parts.join(QStringLiteral(" · ")), card);
        signal_line->setProperty("tone", QStringLiteral("muted"));
        column->addWidget(signal_line);
    }

    // Capture settings as the headers recorded them.
    for (const auto& acquisition : detail.acquisitions) {
        // Acquisitions with a missing or empty filter are compared as "-", so they appear on the
        // card with that name.
        if (analysis_card_name(acquisition.filter_name) != filter.filter_name) continue;
        auto* row = new PaintedTextRow(card);
        row->setProperty("component", QStringLiteral("capture-settings-row"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(8, 4, 8, 4);
        line->setSpacing(8);
        // text_item() registers the text for painting and the layout gives it its place. Both are
        // needed: an item left out of the layout would have no rectangle to be drawn in.
        line->addItem(
            row->text_item(look(LOOK_STRONG),
                           analysis_fill(analysis_tr("{seconds} s"),
                                         {{"seconds", analysis_g(acquisition.exposure_seconds.value_or(0.0))}})));
        QStringList settings;
        // Only values that are present are listed. A recorded gain or offset of 0 is a real
        // setting and is shown.
        if (acquisition.gain)
            settings << analysis_fill(analysis_tr("Gain {value}"), {{"value", analysis_g(*acquisition.gain)}});
        if (acquisition.offset)
            settings << analysis_fill(analysis_tr("Offset {value}"), {{"value", analysis_g(*acquisition.offset)}});
        if (acquisition.set_temp_c) settings << analysis_g(*acquisition.set_temp_c) + QStringLiteral(" °C");
        // Zero counts as not recorded here. The pattern uses %1 twice and arg() fills both, so 2
        // gives "Bin 2×2".
        if (acquisition.binning && *acquisition.binning != 0)
            settings << QStringLiteral("Bin %1×%1").arg(*acquisition.binning);
        if (acquisition.read_mode && !acquisition.read_mode->empty())
            settings << QString::fromStdString(*acquisition.read_mode);
        settings << (acquisition.instrument && !acquisition.instrument->empty()
                         ? QString::fromStdString(*acquisition.instrument)
                         : analysis_tr("Unknown camera"));
        line->addItem(row->text_item(look(LOOK_MUTED), settings.join(QStringLiteral(" · "))));
        line->addStretch(1);
        line->addItem(row->text_item(look(LOOK_PLAIN),
                                     analysis_fill(analysis_tr("%Ln light(s) · {duration}", acquisition.frames),
                                                   {{"duration", analysis_duration(acquisition.seconds_total)}})));
        // The texts are painted and not child labels, so assistive tools would find nothing to
        // read without this description. It has to follow the last text_item() call.
        row->setAccessibleDescription(row->texts().join(QStringLiteral(" · ")));
        column->addWidget(row);
    }

    // Calibration coverage of the card's groups.
    bool captioned = false;
    auto* groups = new QVBoxLayout();
    groups->setSpacing(4);
    for (const auto& group : detail.calibration_groups) {
        if (analysis_card_name(group.filter) != filter.filter_name) continue;
        // The caption comes with the first group that belongs to this card, so a card without any
        // has no empty heading.
        if (!captioned) {
            auto* caption = analysis_label(analysis_tr("Calibration coverage"), card);
            caption->setProperty("role", QStringLiteral("eyebrow"));
            groups->addWidget(caption);
            captioned = true;
        }
        auto* row = new PaintedTextRow(card);
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        line->addItem(row->text_item(
            look(LOOK_MUTED),
            analysis_joined({group.night ? night_date_text(group.night) : QString(), analysis_stored(group.instrument),
                             analysis_fill(analysis_tr("{seconds} s"),
                                           {{"seconds", analysis_g(group.exposure_seconds.value_or(0.0))}})})));
        line->addStretch(1);
        for (const auto& kind : ANALYSIS_CALIBRATION_KINDS) {
            // A group may have no entry for a kind; its pill is then left out.
            const calibration::Match* match = group.match(kind.kind);
            if (!match) continue;
            const QString label = analysis_tr(kind.label);
            // The status picks the look, with blanks turned into hyphens so that the state is one
            // word for the style sheet. The number of frames is added to the label except where
            // the kind is not needed, as a count would mean nothing there.
            line->addItem(row->text_item(
                pill_look(QString::fromStdString(match->status).replace(QLatin1Char(' '), QLatin1Char('-'))),
                match->status == calibration::STATUS_NOT_NEEDED
                    ? label
                    : label + QLatin1Char(' ') + analysis_count(match->frames),
                plain_tooltip(QString::fromStdString(match->detail))));
        }
        row->setAccessibleDescription(row->texts().join(QStringLiteral(" · ")));
        groups->addWidget(row);
    }
    column->addLayout(groups);
    return card;
}

// Returns the hidden label that a calibration pill of this state is painted after, and creates it
// on first use. The object name serves as the cache key, so all pills of one state share one
// label. It belongs to row_looks_ and must not be deleted by the caller.
const QLabel* ProjectAnalysisPanel::pill_look(const QString& state)
{
    const QString name = QStringLiteral("projectAnalysisLookPill-") + state;
    if (auto* found = row_looks_->findChild<QLabel*>(name)) return found;
    auto* pill = new QLabel(row_looks_);
    pill->setTextFormat(Qt::PlainText);
    pill->setObjectName(name);
    pill->setProperty("component", QStringLiteral("calibration-pill"));
    pill->setProperty("state", state);
    // Styled before a row measures with it, so that its first styling does
    // not restyle the rows while a layout is asking them for their sizes.
    pill->ensurePolished();
    // Installed only after the polishing above, so that this first styling is not reported to the
    // rows as a restyle.
    pill->installEventFilter(this);
    return pill;
}

// Hears the labels under row_looks_ and has all painted rows of the panel measure again, night
// rows included. Measuring sets a look's text and alignment, which raises neither of these two
// events, so it cannot trigger itself. The event is not consumed and still reaches the label.
bool ProjectAnalysisPanel::eventFilter(QObject* watched, QEvent* event)
{
    // A look restyled (a design switch, a new sheet) draws the rows' texts in
    // another font or frame: the rows measure them again.
    if ((event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) &&
        watched->parent() == row_looks_)
        for (PaintedTextRow* row : findChildren<PaintedTextRow*>()) row->restyle();
    return QFrame::eventFilter(watched, event);
}

// Builds one cause with its name, nights and duration, a bar for its share and the frame count.
// assessed is the total that the share refers to, the same for all rows.
QWidget* ProjectAnalysisPanel::make_cause_row(const projects::ExclusionCause& cause, int64_t assessed)
{
    auto* row = new QFrame(this);
    row->setObjectName(QStringLiteral("projectQualityCauseRow"));
    auto* grid = new QGridLayout(row);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);
    grid->addWidget(analysis_label(cause_label(cause.key), row, "projectCaptureGoalName"), 0, 0);
    grid->addWidget(analysis_label(analysis_fill(analysis_tr("%Ln night(s) · {duration}", cause.nights),
                                                 {{"duration", analysis_duration(cause.seconds)}}),
                                   row, "projectAnalysisFilterContext"),
                    1, 0);
    const double share = cause.share_of_assessed(assessed);
    auto* bar = new QProgressBar(row);
    bar->setObjectName(QStringLiteral("projectQualityCauseProgress"));
    bar->setRange(0, 1000);
    // The bar runs in thousandths, finer than the whole percents in the text. A share of 0.1236
    // gives 123.6 and is rounded to 124.
    bar->setValue(int(std::lround(share * 1000.0)));
    bar->setTextVisible(false);
    bar->setFixedHeight(8);
    grid->addWidget(bar, 0, 1);
    grid->addWidget(analysis_label(analysis_fill(analysis_tr("{share} of assessed frames"),
                                                 {{"share", QString::fromStdString(format_percent0(share))}}),
                                   row, "projectAnalysisFilterCounts"),
                    1, 1);
    auto* frames = analysis_label(analysis_tr("%Ln frame(s)", cause.frames), row, "projectAnalysisFilterIntegration");
    frames->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    grid->addWidget(frames, 0, 2, 2, 1);
    // The bars of all rows start at one edge while the names fit.
    grid->setColumnMinimumWidth(0, 240);
    grid->setColumnStretch(1, 1);
    return row;
}

QWidget* ProjectAnalysisPanel::make_night_row(const projects::ProjectNight& night, double scale)
{
    auto* row = new AnalysisNightRow(night, scale, row_looks_, this);
    // The id is copied because the row may outlive the night it was built from: build_rows() keeps
    // unchanged rows after detail_ has been replaced, and a captured reference would then dangle.
    const int64_t session_id = night.session_id;
    connect(row->date_button(), &QPushButton::clicked, this,
            [this, session_id] { emit session_requested(session_id); });
    return row;
}

// ------------------------------------------------------------------ painted night row

// A text or the bar a row paints itself, placed by the row's grid as the label
// or bar widget it stands for would be: the same size hints, stretch and
// centring in its cell.
class PaintedRowItem : public QLayoutItem {
public:
    // A text drawn as the label `look` draws it.
    PaintedRowItem(const QLabel* look, QString text, Qt::Alignment text_alignment)
        : look_(look), text_(std::move(text)), text_alignment_(text_alignment)
    {}
    // An exposure bar.
    explicit PaintedRowItem(const ExposureValues& bar) : bar_(bar) {}

    const QString& text() const { return text_; }
    // Null for a bar. The row's methods use this to tell texts from bars.
    const QLabel* look() const { return look_; }
    QString tool_tip;

    // Sizes are worked out on first demand and kept until invalidate(), since a layout asks for
    // them many times.
    QSize sizeHint() const override
    {
        measure();
        return hint_;
    }
    QSize minimumSize() const override
    {
        measure();
        return minimum_;
    }
    // A bar may grow in width but not in height, which is what makes setGeometry() centre it
    // vertically. A text may fill its cell.
    QSize maximumSize() const override { return {QWIDGETSIZE_MAX, bar_ ? ExposureBar::HEIGHT : QWIDGETSIZE_MAX}; }
    Qt::Orientations expandingDirections() const override { return bar_ ? Qt::Horizontal : Qt::Orientations(); }
    // Even an empty text keeps its cell, as a visible label would.
    bool isEmpty() const override { return false; }
    void invalidate() override { measured_ = false; }
    QRect geometry() const override { return placed_; }
    void setGeometry(const QRect& cell) override
    {
        // As a widget without an alignment of its own: as large as the cell
        // and its maximum allow, centred in what is left.
        const QSize size = cell.size().boundedTo(maximumSize());
        // In a cell 20 high, an item limited to a height of 8 starts 6 below the top edge.
        placed_ = QRect(cell.x() + (cell.width() - size.width()) / 2, cell.y() + (cell.height() - size.height()) / 2,
                        size.width(), size.height());
    }

    // Draws the item into the rectangle the layout gave it. Each branch saves and restores the
    // painter, so that clip, font and offset do not reach the next item of the row.
    void paint(QPainter& painter) const
    {
        if (bar_) {
            painter.save();
            // The bar is drawn in coordinates that start at its own corner, hence the shift.
            painter.translate(placed_.topLeft());
            paint_exposure_bar(painter, QRectF(QPointF(0, 0), QSizeF(placed_.size())), *bar_);
            painter.restore();
            return;
        }
        // As the label paints, within its own bounds: its styled background,
        // its frame, its text.
        painter.save();
        // Intersecting keeps the clip of the running paint event and also cuts off a text that is
        // longer than its cell, as a label's own bounds would.
        painter.setClipRect(placed_, Qt::IntersectClip);
        if (look_->testAttribute(Qt::WA_StyledBackground)) {
            QStyleOption option;
            option.initFrom(look_);
            // initFrom() has put in the rectangle of the hidden label, so the item's own has to be
            // set after it.
            option.rect = placed_;
            look_->style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, look_);
        }
        QStyleOptionFrame frame;
        frame.initFrom(look_);
        frame.rect = placed_;
        frame.frameShape = look_->frameShape();
        // Follows the way QFrame fills this option: the listed shapes take the line widths set on
        // the label, the others its resulting frame width.
        switch (look_->frameShape()) {
        case QFrame::Box:
        case QFrame::HLine:
        case QFrame::VLine:
        case QFrame::StyledPanel:
        case QFrame::Panel:
            frame.lineWidth = look_->lineWidth();
            frame.midLineWidth = look_->midLineWidth();
            break;
        default: frame.lineWidth = look_->frameWidth(); break;
        }
        if (look_->frameShadow() == QFrame::Sunken)
            frame.state |= QStyle::State_Sunken;
        else if (look_->frameShadow() == QFrame::Raised)
            frame.state |= QStyle::State_Raised;
        look_->style()->drawControl(QStyle::CE_ShapedFrame, &frame, &painter, look_);

        // The text area is found from the outside in: first the margins that the frame and style
        // sheet take, then the label's own margin, then the indent.
        QRect inside = placed_.marginsRemoved(look_->contentsMargins());
        const int margin = look_->margin();
        inside.adjust(margin, margin, -margin, -margin);
        // The direction follows the text itself and not the interface language. A left-aligned
        // text in a right-to-left script is thereby moved to the right.
        const bool right_to_left = text_.isRightToLeft();
        const Qt::Alignment aligned =
            QStyle::visualAlignment(right_to_left ? Qt::RightToLeft : Qt::LeftToRight, text_alignment_);
        // A framed label keeps its text half an "x" off the frame on the side it is aligned to.
        int indent = look_->indent();
        // A negative indent means automatic, and it applies only with a frame. With an "x" 8 wide
        // and a margin of 1 it comes to 3. Without a frame it stays negative and the block below
        // is skipped.
        if (indent < 0 && look_->frameWidth()) indent = look_->fontMetrics().horizontalAdvance(u'x') / 2 - margin;
        if (indent > 0) {
            if (aligned & Qt::AlignLeft) inside.setLeft(inside.left() + indent);
            if (aligned & Qt::AlignRight) inside.setRight(inside.right() - indent);
            if (aligned & Qt::AlignTop) inside.setTop(inside.top() + indent);
            if (aligned & Qt::AlignBottom) inside.setBottom(inside.bottom() - indent);
        }
        const int flags = int(aligned) | (right_to_left ? Qt::TextForceRightToLeft : Qt::TextForceLeftToRight);
        painter.setFont(look_->font());
        // Colours and the enabled state come from the look, so the text changes with the label's
        // styling. The text itself is the item's, since the label is empty at this point.
        look_->style()->drawItemText(&painter, inside, flags, look_->palette(), look_->isEnabled(), text_,
                                     look_->foregroundRole());
        painter.restore();
    }

private:
    // Lets the look label work out the sizes: it is given this item's alignment and text, asked
    // for its hints and emptied again. One look serves many items, so both must be set each time.
    // The fields are mutable because layouts ask through const methods.
    void measure() const
    {
        if (measured_) return;
        measured_ = true;
        if (bar_) {
            hint_ = {ExposureBar::WIDTH, ExposureBar::HEIGHT};
            minimum_ = {ExposureBar::MIN_WIDTH, ExposureBar::HEIGHT};
            return;
        }
        // The look is a label kept empty between measures.
        auto* label = const_cast<QLabel*>(look_);
        label->setAlignment(text_alignment_);
        label->setText(text_);
        minimum_ = label->minimumSizeHint();
        // Kept at least as large as the minimum, so that a layout never gets a preferred size
        // below it.
        hint_ = label->sizeHint().expandedTo(minimum_);
        label->clear();
    }

    // Not owned. The label lives under row_looks_ and has to exist as long as the item measures or
    // paints.
    const QLabel* look_ = nullptr;
    QString text_;
    Qt::Alignment text_alignment_;
    std::optional<ExposureValues> bar_;
    // Set by the layout. Painting and the tooltip test both use it, so a text reacts where it is
    // drawn.
    QRect placed_;
    mutable bool measured_ = false;
    mutable QSize hint_;
    mutable QSize minimum_;
};

// Creates a text and remembers it for painting in items_. The caller has to add the result to the
// row's layout, which then owns it and gives it its geometry. The order of these calls is the
// order in texts().
QLayoutItem* PaintedTextRow::text_item(const QLabel* look, const QString& text, Qt::Alignment alignment)
{
    items_.push_back(new PaintedRowItem(look, text, alignment));
    return items_.back();
}

QLayoutItem* PaintedTextRow::bar_item(const ExposureValues& values)
{
    items_.push_back(new PaintedRowItem(values));
    return items_.back();
}

// The form for texts with an explanation, with the alignment fixed to left and vertically centred.
// An empty tool_tip makes the text behave as if it had none.
QLayoutItem* PaintedTextRow::text_item(const QLabel* look, const QString& text, const QString& tool_tip)
{
    items_.push_back(new PaintedRowItem(look, text, Qt::AlignLeft | Qt::AlignVCenter));
    items_.back()->tool_tip = tool_tip;
    return items_.back();
}

// Describes the painted texts for callers that cannot look for child labels. Bars are left out.
// The rectangles mean something only after the layout has run.
std::vector<PaintedTextRow::Part> PaintedTextRow::parts() const
{
    std::vector<Part> out;
    for (const PaintedRowItem* item : items_)
        if (item->look()) out.push_back({item->text(), item->look(), item->tool_tip, item->geometry()});
    return out;
}

// Finds the text under the pointer and shows its tooltip, as the painted texts are no widgets that
// could receive the event themselves. All other events go to the base class.
bool PaintedTextRow::event(QEvent* event)
{
    // A painted text explains itself as its label would: while the pointer
    // stays on it.
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        for (const PaintedRowItem* item : items_)
            if (item->look() && !item->tool_tip.isEmpty() && item->geometry().contains(help->pos())) {
                // The rectangle passed along makes Qt hide the tip as soon as the pointer leaves
                // this text, even if it is still over the same row.
                QToolTip::showText(help->globalPos(), item->tool_tip, this, item->geometry());
                return true;
            }
        QToolTip::hideText();
        // An ignored tooltip event is offered to the parent widget next, so a tip set further up
        // can still appear.
        event->ignore();
        return true;
    }
    return QFrame::event(event);
}

QStringList PaintedTextRow::texts() const
{
    QStringList out;
    for (const PaintedRowItem* item : items_)
        if (item->look()) out << item->text();
    return out;
}

// Finds a text by the object name of its look. Where several texts share a look the first one
// created is returned, and an empty string if none has it.
QString PaintedTextRow::text(const QString& object_name) const
{
    for (const PaintedRowItem* item : items_)
        if (item->look() && item->look()->objectName() == object_name) return item->text();
    return {};
}

// The base class paints the row's frame first; the items are drawn over it.
void PaintedTextRow::paintEvent(QPaintEvent* event)
{
    QFrame::paintEvent(event);
    QPainter painter(this);
    for (const PaintedRowItem* item : items_) item->paint(painter);
}

// The items must forget their sizes before the layout is told to work them out again, or it would
// get the old ones. The repaint is requested separately, because a new colour changes no size and
// would otherwise not show.
void PaintedTextRow::restyle()
{
    for (PaintedRowItem* item : items_) item->invalidate();
    if (layout()) layout()->invalidate();
    update();
}

// Covers a change of the row's own style or font, while eventFilter() of the panel covers changes
// of the looks.
void PaintedTextRow::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange) restyle();
    QFrame::changeEvent(event);
}

// Builds one night as a painted row in which only the date is a real widget, so that it can take
// clicks and keyboard focus. The bar's values are computed in the initializer list, before the
// body hands them to bar_item(). looks must contain the three labels named below.
AnalysisNightRow::AnalysisNightRow(const projects::ProjectNight& night, double scale, const QWidget* looks,
                                   QWidget* parent)
    : PaintedTextRow(parent), bar_(exposure_values(night.seconds_total, night.seconds_usable, scale))
{
    setObjectName(QStringLiteral("projectAnalysisNightRow"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(2);

    // A single "&" in a button text marks a shortcut letter and is not shown, so it is doubled to
    // appear as a character.
    date_ = new QPushButton(night_date_text(night.night).replace(QLatin1Char('&'), QStringLiteral("&&")), this);
    date_->setObjectName(QStringLiteral("projectAnalysisFilterName"));
    date_->setFlat(true);
    date_->setCursor(Qt::PointingHandCursor);
    date_->setToolTip(analysis_tr("Open this night"));
    grid->addWidget(date_, 0, 0, Qt::AlignLeft);

    // The setup name stands for the equipment; the instrument is named only when there is no
    // setup.
    const QString setup = analysis_stored(night.setup_name);
    QString context =
        analysis_joined({analysis_stored(night.site_name), setup.isEmpty() ? analysis_stored(night.instrument) : setup,
                         QString::fromStdString(night.filters)});
    // With site, equipment and filters all missing, a general text keeps the second line from
    // being blank.
    if (context.isEmpty()) context = analysis_tr("Capture session");
    const QString counts = analysis_fill(analysis_tr("{kept} kept · {excluded} out · {open} open"),
                                         {{"kept", analysis_count(night.usable_lights)},
                                          {"excluded", analysis_count(night.excluded_lights)},
                                          {"open", analysis_count(night.unassessed_lights())}});
    const QString figures =
        QStringLiteral("%1 / %2").arg(analysis_duration(night.seconds_usable), analysis_duration(night.seconds_total));
    auto look = [looks](const char* name) { return looks->findChild<QLabel*>(QLatin1String(name)); };
    grid->addItem(text_item(look("projectAnalysisFilterContext"), context), 1, 0);
    grid->addItem(bar_item(bar_), 0, 1);
    grid->addItem(text_item(look("projectAnalysisFilterCounts"), counts), 1, 1);
    grid->addItem(text_item(look("projectAnalysisFilterIntegration"), figures, Qt::AlignRight | Qt::AlignVCenter), 0, 2,
                  2, 1);
    // The bars of all rows start at one edge while the names fit.
    grid->setColumnMinimumWidth(0, 240);
    grid->setColumnStretch(1, 1);
    setAccessibleName(date_->text());
    // Read last, because texts() knows only the items created up to this point.
    setAccessibleDescription(texts().join(QStringLiteral(" · ")));
}

}  // namespace keldary::ui
