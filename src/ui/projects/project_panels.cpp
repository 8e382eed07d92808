/*
 * Shows a mosaic as a table with one row per panel, a strip of totals and a sentence naming the
 * panel to capture next. set_summary drives the refresh: panel_rows flattens the summary into
 * PanelRow values, the columns from panel_columns format them, and next_panel_line words the
 * sentence. The order of the summary's panels carries through to the table, and its first panel is
 * the one described as limiting the mosaic. A missing summary, or one without panels, swaps the
 * table, strip and sentence for an empty notice. Double-clicking a row emits that panel's project
 * id.
 */
#include "ui/projects/project_panels.h"

#include "base/text.h"
#include "domain/figures/stats.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

namespace keldary::ui {

namespace {
// The class sits in a namespace, so tr() would look under the qualified name.
QString panels_tr(const char* text) { return QCoreApplication::translate("ProjectPanels", text); }
}  // namespace

namespace {

QString duration_text(double seconds) { return decimals_in_language(stats::format_duration(seconds)); }

// The order here matters outside this function: the constructor puts its bar delegate on column 1
// and lets column 0 flex, both by index.
std::vector<Column> panel_columns()
{
    auto col = columns_for<PanelRow>();
    return {
        col(panels_tr("Panel"), [](const PanelRow& r) { return to_q(r.name); }),
        col(panels_tr("Integration"), [](const PanelRow& r) { return duration_text(r.integration_seconds); })
            .right()
            .ratio([](const PanelRow& r) -> std::optional<double> {
                // With no recorded time anywhere there is no scale, and this avoids a division by
                // zero. Otherwise the deepest panel gets 1.0, and one with 3600 s beside a deepest
                // of 7200 s gets 0.5.
                if (r.deepest_seconds <= 0.0) return std::nullopt;
                return r.integration_seconds / r.deepest_seconds;
            }),
        col(panels_tr("Capture goal"),
            [](const PanelRow& r) {
                return r.goal_fraction ? to_q(format_percent0(*r.goal_fraction)) : panels_tr("none set");
            })
            .right(),
        col(panels_tr("Nights"), &PanelRow::nights).counted(),
        col(panels_tr("Last capture"),
            [](const PanelRow& r) { return r.last_night ? to_q(*r.last_night) : QStringLiteral("-"); })
            .right(),
        col(panels_tr("Standing"), [](const PanelRow& r) { return panel_standing(r); }),
    };
}

}  // namespace

// Keeps the summary's order and compares nothing itself, so the panels must come thinnest first
// for the weakest mark to be right.
std::vector<PanelRow> panel_rows(const mosaic::MosaicSummary& summary)
{
    const double deepest = summary.deepest_seconds();
    std::vector<PanelRow> rows;
    rows.reserve(summary.panels.size());
    for (const auto& panel : summary.panels) {
        PanelRow row;
        row.project_id = panel.project_id();
        row.name = panel.name();
        row.integration_seconds = panel.integration_seconds();
        // The same value goes into every row because a column's getter sees only its own row, yet
        // the ratio needs the mosaic's maximum.
        row.deepest_seconds = deepest;
        row.states_goals = !panel.goals.empty();
        row.goals_met = panel.goals_met();
        row.goal_fraction = panel.goal_fraction();
        row.shortfall_seconds = panel.shortfall_seconds();
        row.nights = panel.summary.nights;
        row.last_night = panel.summary.last_night;
        // Must be read before the push below: the list is empty only for the first panel.
        row.weakest = rows.empty();
        rows.push_back(std::move(row));
    }
    return rows;
}

// The order of the tests decides: the weakest panel is said to limit the mosaic even when its
// goals are reached or it is short of one. A row that meets none of the tests gets an empty cell.
QString panel_standing(const PanelRow& row)
{
    if (row.weakest) return panels_tr("limits the mosaic");
    if (row.goals_met) return panels_tr("capture goal reached");
    if (row.shortfall_seconds > 0.0)
        return panels_tr("{duration} short")
            .replace(QStringLiteral("{duration}"), duration_text(row.shortfall_seconds));
    return {};
}

// Empty when there is no next panel; set_summary then hides the label.
QString next_panel_line(const mosaic::MosaicSummary& summary)
{
    const auto next = mosaic::next_panel(summary);
    if (!next) return {};
    const QString name = to_q(next->name());
    if (next->shortfall_seconds() > 0.0)
        return panels_tr("Next: {name} · {duration} short of its capture goal")
            .replace(QStringLiteral("{name}"), name)
            .replace(QStringLiteral("{duration}"), duration_text(next->shortfall_seconds()));
    // No panel is short: the thinnest one is named. When it states goals they
    // are reached, and saying that none is set would be wrong.
    if (next->goals_met())
        return panels_tr("Next: {name} · the thinnest panel; its capture goals are reached")
            .replace(QStringLiteral("{name}"), name);
    return panels_tr("Next: {name} · the thinnest panel, and no capture goal is set")
        .replace(QStringLiteral("{name}"), name);
}

ProjectPanels::ProjectPanels(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);

    header_ =
        new SectionHeader(panels_tr("Panels"), this,
                          panels_tr("A mosaic goes as deep as its thinnest panel is exposed, so that one is first. The "
                                    "sum below says what the nights cost, which is a different question."),
                          QStringLiteral("sub"));
    layout->addWidget(header_);

    metrics_ = new MetricStrip(this);
    layout->addWidget(metrics_);

    next_ = new QLabel(this);
    next_->setProperty("role", QStringLiteral("strong"));
    next_->setWordWrap(true);
    // The sentence contains a panel's name, which QLabel's automatic format could otherwise take
    // for rich text.
    next_->setTextFormat(Qt::PlainText);
    layout->addWidget(next_);

    RecordTableModel::Options options;
    options.muted = [](const Record& r) {
        const auto* row = r.get<PanelRow>();
        return row && row->states_goals && row->goals_met;
    };
    model_ = new RecordTableModel(panel_columns(), {}, options, this);
    TableOptions table_options;
    table_options.selection_mode = QAbstractItemView::SingleSelection;
    // Keeps the rows in the order of panel_rows, with the limiting panel on top.
    table_options.sortable = false;
    table_options.flex_column = 0;
    table_options.empty_text = panels_tr("This mosaic holds no panels.");
    table_ = make_table(model_, table_options, this);
    // Column 1 is the integration time, the one column with a ratio. The view does not take
    // ownership of a delegate, so the table is made its parent.
    table_->setItemDelegateForColumn(1, new BarDelegate(QStringLiteral("ACCENT"), table_));
    layout->addWidget(table_, 1);
    connect(table_, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        if (const auto* row = model_->row_as<PanelRow>(index.row())) emit panel_activated(row->project_id);
    });

    empty_ = new EmptyState(
        panels_tr("Not a mosaic"),
        panels_tr("This project holds no panels. Two projects become a mosaic through Merge, by answering "
                  "that they are panels of one picture."),
        this);
    layout->addWidget(empty_);

    // Starts in the empty state; it has to come last because set_summary touches the widgets and
    // the model made above.
    set_summary(std::nullopt);
}

void ProjectPanels::set_summary(const std::optional<mosaic::MosaicSummary>& summary)
{
    summary_ = summary;
    model_->set_records(summary ? panel_rows(*summary) : std::vector<PanelRow>{});
    const bool any = summary && !summary->panels.empty();
    table_->setVisible(any);
    metrics_->setVisible(any);
    next_->setVisible(any);
    empty_->setVisible(!any);
    if (!any) return;

    QString goals;
    if (summary->goals_met())
        goals = panels_tr("reached");
    else if (const auto fraction = summary->goal_fraction())
        goals = to_q(format_percent0(*fraction));
    else
        goals = panels_tr("none are set");

    // Needs the new records in the model, since the height follows the row count.
    fit_table_height();
    const QString line = next_panel_line(*summary);
    next_->setText(line);
    next_->setVisible(!line.isEmpty());

    // The mosaic's depth is the thinnest panel's time, not the sum: panels of 2 h and 5 h give a
    // depth of 2 h and a span from 2 h to 5 h, while the nights' cost is the summary's total.
    const auto [thinnest, deepest] = summary->integration_span();
    metric_values_ = {
        {panels_tr("Mosaic depth"), duration_text(thinnest)},
        {panels_tr("Span"), duration_text(thinnest) + QStringLiteral(" – ") + duration_text(deepest)},
        {panels_tr("Nights cost"), duration_text(summary->integration_total())},
        {panels_tr("Panels"), QString::number(summary->panel_count())},
        {panels_tr("Capture goals"), goals},
    };
    metrics_->set_metrics(metric_values_);
}

// Makes the table as tall as its rows, up to PANELS_VISIBLE_ROWS; beyond that it scrolls. With a
// 32 px header and 30 px rows, three rows within the limit give 32 + 90 + 4 = 126 px. An empty
// model leaves the height as it was.
void ProjectPanels::fit_table_height()
{
    const int rows = model_->rowCount();
    if (rows == 0) return;
    int row_height = table_->rowHeight(0);
    // A row can report no height, for instance while hidden; the header's default keeps the table
    // from collapsing to its header.
    if (row_height <= 0) row_height = table_->verticalHeader()->defaultSectionSize();
    const int shown = std::min(rows, PANELS_VISIBLE_ROWS);
    int height = table_->horizontalHeader()->sizeHint().height() + shown * row_height + 4;
    if (rows > PANELS_VISIBLE_ROWS) height += table_->horizontalScrollBar()->sizeHint().height();
    table_->setFixedHeight(height);
}

}  // namespace keldary::ui
