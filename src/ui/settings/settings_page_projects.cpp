// The Projects category of the settings page: every project's two flags,
// hidden from the project list and left out of the capture figures, stored
// off the window's thread, with the summary under the table.
#include "ui/settings/settings_page.h"

#include "base/logs.h"
#include "base/text.h"
#include "domain/figures/stats.h"
#include "domain/projects/visibility.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/settings/settings_page_internal.h"
#include "ui/window/page_writes.h"

#include <QCoreApplication>
#include <QVBoxLayout>

namespace keldary::ui {

namespace settings_detail {

// Describes the table's columns and returns a model without rows; show_projects fills it later.
// The column order matters: on_project_check recognises the two flags by HIDDEN_COLUMN and
// COUNTED_COLUMN, so inserting or moving a column means adjusting those constants.
RecordTableModel* make_project_model(QObject* parent)
{
    using projects::ProjectVisibility;
    // The two flag columns return empty text, as their check box says it all. Hidden can be ticked
    // on any row, while the capture figures box is open to changes only on a hidden project.
    auto col = columns_for<ProjectVisibility>();
    std::vector<Column> columns = {
        col(settings_tr("Project"),
            [](const ProjectVisibility& p) {
                // A project outside a mosaic shows its bare name; a panel also names its mosaic,
                // as in "Veil 2  (panel of Veil)".
                if (!p.mosaic_name) return to_q(p.name);
                return settings_tr("%1  (panel of %2)").arg(to_q(p.name), to_q(*p.mosaic_name));
            }),
        col(settings_tr("Nights"), &ProjectVisibility::nights).counted(),
        col(settings_tr("Integration"),
            [](const ProjectVisibility& p) {
                // Zero time is shown as a dash. The column sorts by the seconds and not by this
                // text, since as text "10" would come before "2".
                return p.integration_seconds == 0.0
                    ? QStringLiteral("-")
                    : decimals_in_language(stats::format_duration(p.integration_seconds));
            })
            .right()
            .sort_by(&ProjectVisibility::integration_seconds),
        col(settings_tr("Last night"),
            [](const ProjectVisibility& p) { return p.last_night ? to_q(*p.last_night) : QStringLiteral("-"); }),
        col(settings_tr("Hidden"), [](const ProjectVisibility&) { return QString(); })
            .center()
            .checked(&ProjectVisibility::hidden)
            .checkable([](const ProjectVisibility&) { return true; }),
        col(settings_tr("In the capture figures"), [](const ProjectVisibility&) { return QString(); })
            .center()
            .checked([](const ProjectVisibility& p) { return p.counts(); })
            .checkable(&ProjectVisibility::hidden),
    };
    RecordTableModel::Options options;
    // A hidden project stays in this table, just muted, as this is where it can be made visible
    // again.
    options.muted = [](const Record& r) { return r.as<ProjectVisibility>().hidden; };
    return new RecordTableModel(std::move(columns), {}, options, parent);
}

}  // namespace settings_detail

// Builds the table, its empty state and the summary on top of project_model_, which must exist by
// now and may already hold rows.
QWidget* SettingsPage::build_projects()
{
    QVBoxLayout* column = nullptr;
    QWidget* area = scroll_page(column);
    column->addWidget(new SectionHeader(
        settings_tr("Projects in the project view"), column->parentWidget(),
        settings_tr(
            "A hidden project leaves the project list. Nothing is deleted and no figure changes: its nights and its "
            "integration time go on counting towards the capture figures until you say otherwise here. Hiding a "
            "mosaic hides its panels with it.")));

    TableOptions table_options;
    table_options.selection_mode = QAbstractItemView::NoSelection;
    table_options.flex_column = 0;
    auto* table = make_table(project_model_, table_options, column->parentWidget());
    table->setMinimumHeight(260);
    // The initial order is by project name, column 0, which is also the flexible column.
    table->sortByColumn(0, Qt::AscendingOrder);
    auto* empty = new EmptyState(
        settings_tr("No projects yet"),
        settings_tr(
            "Read a capture folder first. Every project KELDARY finds can be hidden from the project list here."),
        column->parentWidget(), QStringLiteral("◇"));
    project_stack_ = new TableStack(table, empty, column->parentWidget());
    column->addWidget(project_stack_, 1);
    summary_ = role_label(QString(), "caption", true);
    column->addWidget(summary_);
    // show_projects skips the stack and the summary until this category is built, so both are
    // brought up to date with the model here.
    project_stack_->sync();
    show_project_summary();
    return area;
}

// Stores one ticked or cleared box. The write runs off the window's thread, and its answer decides
// what the table shows next.
void SettingsPage::on_project_check(int column, const Record& record, bool checked)
{
    const auto* project = record.get<projects::ProjectVisibility>();
    // Ignores records of another type and columns other than the two flags, so the choice between
    // the two setters below is complete.
    if (!project || (column != HIDDEN_COLUMN && column != COUNTED_COLUMN)) return;
    // The lambdas take the id and not the record, a reference that need not outlive this call.
    const int64_t id = project->project_id;
    writes_->submit(
        [id, column, checked](db::Session& s) {
            return QVariant::fromValue(column == HIDDEN_COLUMN ? projects::set_hidden(s, id, checked)
                                                               : projects::set_in_statistics(s, id, checked));
        },
        [this, id](const QVariant& answer) {
            // The flags touch only their own project's row: the store answers
            // with it, so the other rows need no second read of every
            // project's figures.
            const auto stored = answer.value<std::optional<projects::ProjectVisibility>>();
            // An empty answer means there is no row to put in place, so the table is read again.
            // projects_read_at_ is reset first, so that the reload does not count on the earlier
            // read.
            if (!stored) {
                projects_read_at_.reset();
                reload();
            } else {
                // The rows are collected when the answer arrives, not when the box was clicked, so
                // an answer to another project's click that came in between is kept.
                std::vector<projects::ProjectVisibility> rows;
                rows.reserve(project_model_->records().size());
                for (const Record& r : project_model_->records()) {
                    const auto* row = r.get<projects::ProjectVisibility>();
                    // Only the row with this id is replaced: with ids 3, 5 and 8 and an answer for
                    // 5, rows 3 and 8 are copied as they are.
                    if (row) rows.push_back(row->project_id == id ? *stored : *row);
                }
                show_projects(rows);
            }
            emit changed();
        },
        [this, id](const QString& message) {
            // Nothing was stored: show what is.
            log::get("keldary.ui.settings")
                .error("storing the flags of project " + std::to_string(id) + " failed: " + message.toStdString());
            // The reload puts the box back to its stored state. changed() is not emitted here, as
            // no flag was changed.
            projects_read_at_.reset();
            reload();
        });
}

// Replaces the model's rows, also before build_projects has run; the stack and the summary follow
// only once they exist.
void SettingsPage::show_projects(const std::vector<projects::ProjectVisibility>& rows)
{
    project_model_->set_records(rows);
    if (!project_stack_) return;
    project_stack_->sync();
    show_project_summary();
}

// Counts from the model's rows, so it has to run after set_records. Five projects with two hidden,
// one of them not counting, read "2 of 5 project(s) hidden, 1 of them left out of the capture
// figures."
void SettingsPage::show_project_summary()
{
    const auto& rows = project_model_->records();
    // Doubles as the number for the translation, where it selects the plural form and fills %Ln.
    const int total = int(rows.size());
    int hidden = 0, uncounted = 0;
    for (const Record& record : rows) {
        const auto& row = record.as<projects::ProjectVisibility>();
        hidden += row.hidden ? 1 : 0;
        uncounted += row.counts() ? 0 : 1;
    }
    // An empty table gets no summary, as the empty state beside it already explains the situation.
    if (total == 0)
        summary_->clear();
    else if (hidden == 0)
        summary_->setText(QCoreApplication::translate(
            "SettingsPage", "%Ln project(s), all of them in the project list.", nullptr, total));
    else
        summary_->setText(
            QCoreApplication::translate("SettingsPage",
                                        "%1 of %Ln project(s) hidden, %2 of them left out of the capture figures.",
                                        nullptr, total)
                .arg(count_text(hidden), count_text(uncounted)));
}

}  // namespace keldary::ui
