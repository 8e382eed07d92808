#pragma once
// The project rail beside the dossier: every visible project as a tree grouped
// by the year of its last observing night, newest year first and "No date"
// last, with a mosaic folded into one entry over its panels. It reads the
// catalogue only through its summary controller, off the GUI thread.
#include "domain/figures/stats.h"
#include "domain/projects/mosaic.h"
#include "ui/projects/project_summary_worker.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <QSize>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class QLabel;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;

namespace keldary::ui {

class RecordTableModel;
class TurnSpacer;

// One line of the rail's second level: a loose project, or a mosaic with its
// panels thinnest first.
struct ProjectRailEntry {
    stats::ProjectSummary project;                // the loose project, or the mosaic's own row
    std::optional<mosaic::MosaicListing> mosaic;  // set for a mosaic
    std::string night;                            // its last night, or the newest of its panels'; "" for none
};
struct ProjectRailGroup {
    std::optional<std::string> year;  // the night's first four characters; absent for "No date"
    std::vector<ProjectRailEntry> entries;
};
// The rows folded into mosaics and loose projects, grouped by year (newest
// first as text, "No date" last), each year's entries by night descending and
// equal nights by case-folded name from Z to A. Reads nothing.
std::vector<ProjectRailGroup> project_rail_groups(const std::vector<stats::ProjectSummary>& rows);

class ProjectBrowser : public QWidget {
    Q_OBJECT
public:
    // `read` replaces the catalogue read (tests); nothing is read here.
    explicit ProjectBrowser(QWidget* parent = nullptr, ProjectSummaryRead read = {});
    ~ProjectBrowser() override;

    // Every row of the last list, panels and mosaics included, in the order
    // read; its row count is the section's projects figure.
    RecordTableModel* model() const { return model_; }
    ProjectSummaryController* loader() const { return loader_; }
    QTreeWidget* tree() const { return tree_; }
    // Row widgets still to be made: the rows in view get theirs at once, the
    // rest in small batches while the window is idle.
    bool rows_pending() const { return !pending_.empty(); }
    void finish_rows();
    QString summary_text() const;
    std::optional<int64_t> remembered_project() const { return remembered_; }

    // Starts a read; the tree on screen stays until the list arrives.
    void reload();
    // A rating or status stored for one project: its row alone shows it, no
    // read of the list. False when the project is not listed.
    bool patch_project(int64_t project_id, const std::optional<int64_t>& rating, const std::string& status);
    // A rating or status is being stored: the rows still without widgets wait
    // until its row has been patched and painted (or HOLD_MS have passed),
    // so the window answers the click first and the write gets the core.
    static constexpr int HOLD_MS = 1000;
    void hold_rows(int hold_ms = HOLD_MS);
    bool rows_held() const;
    // Stops the loader: a running read is waited for and nothing follows.
    void shutdown();
    // The section's spacer: the loader's answers wait their turn in it, and
    // the rows out of view step back while its pieces run.
    void set_spacer(TurnSpacer* spacer);
    // An answer of the loader waits for its turn.
    bool answer_waiting() const { return answers_waiting_ > 0; }
    // Makes that project's row current (unfolding its mosaic for a panel) and
    // brings it into view; false, with nothing changed, when it is not listed.
    bool select_project(int64_t project_id);
    // The dossier shows a project it did not get from the rail (another
    // section, a panel opened from the dossier, a followed merge), or nothing:
    // the rail remembers it and marks its row without announcing it. A later
    // rebuild keeps it; a project the rail does not list (a hidden one) then
    // leaves the rail without a current row instead of replacing it.
    void follow_project(std::optional<int64_t> project_id);

    // The loader's answers; public so the list can be given directly.
    void show_list(const ProjectSummaries& rows);
    void show_failure(const QString& message);

signals:
    void project_activated(qint64 project_id);
    void close_requested();
    void loading_started();
    void loaded();
    void load_failed(const QString& message);

protected:
    void showEvent(QShowEvent* event) override;

private:
    struct PendingRow {
        QTreeWidgetItem* item;
        const stats::ProjectSummary* project;  // a project row, or
        const mosaic::MosaicListing* mosaic;   // a mosaic row
        bool panel;
    };
    void rebuild(const ProjectSummaries& rows);
    void refresh_in_place(std::vector<ProjectRailGroup> groups);
    void dress(const PendingRow& row);
    // Gives a row whose entry changed a new widget (or a new size, unmade).
    void renew(const PendingRow& row);
    void dress_rows_in_view();
    void dress_some();
    void in_turn(std::function<void()> answer);
    void on_current(QTreeWidgetItem* item);
    QTreeWidgetItem* find(int64_t project_id) const;
    QString listed_summary() const;

    RecordTableModel* model_ = nullptr;
    ProjectSummaryController* loader_ = nullptr;
    QLabel* summary_ = nullptr;
    QTreeWidget* tree_ = nullptr;
    QTimer* idle_ = nullptr;
    // Runs out when the rows may be made again (hold_rows).
    QTimer* hold_ = nullptr;
    std::optional<ProjectSummaries> last_rows_;
    std::vector<ProjectRailGroup> groups_;  // what the pending rows point into
    std::vector<PendingRow> pending_;
    // Row widgets of the list before, deleted a few at a time when idle.
    std::vector<QPointer<QWidget>> retired_;
    std::map<std::pair<bool, bool>, QSize> hints_;  // by (mosaic, with techniques)
    std::optional<int64_t> remembered_;
    int entries_ = 0;
    bool building_ = false;
    TurnSpacer* spacer_ = nullptr;
    int answers_waiting_ = 0;
    uint64_t answer_serial_ = 0;  // answers waiting from before a stop are dropped
};

}  // namespace keldary::ui
