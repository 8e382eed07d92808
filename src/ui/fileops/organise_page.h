#pragma once
// "Assistant" (section key "organise", class OrganisePage): the data tasks as cards that say what each will
// do to files before it is opened, one open task at a time in the step shell, and under the cards the
// history of recorded runs with an undo for every run that moved files. An undo runs on the "undo" worker
// thread with the window's long-work display, never while the run it undoes still holds its manifest.
#include "ui/fileops/assistant.h"
#include "ui/window/page.h"

#include <QSet>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace keldary::ui {

class BackgroundJob;
class OrganiseTask;
class TaskChooser;
class WorkReporter;

// The four data tasks in card order.
std::vector<TaskInfo> assistant_task_infos();

// One listed run.
struct HistoryRun {
    std::filesystem::path path;
    QString kind;
    int64_t moves = 0;
    int64_t failures = 0;
    bool undoable = false;
    // Put back by an undo: listed as such, never offered again.
    bool undone = false;
};
// The runs the history lists, newest manifest first: at most `limit`, and
// `more` says whether older ones are left out. Only the listed runs are
// summarised.
std::vector<HistoryRun> list_history_runs(size_t limit = SIZE_MAX, bool* more = nullptr);

// What a listing of the history hands to the page.
struct HistoryListing {
    std::vector<HistoryRun> runs;
    bool more = false;
};

class OrganisePage : public Page {
    Q_OBJECT
public:
    explicit OrganisePage(QWidget* parent = nullptr);
    ~OrganisePage() override;

    void reload() override;
    WorkReporter* work() override { return work_; }
    void shutdown() override;
    void plan_frame_scope(const QSet<qint64>& frame_ids, const QString& label) override;

    // A task is built the first time it is chosen (or asked for here): the
    // list is what the page opens on, and building every task's steps up
    // front made its first opening wait for controls nobody had asked for.
    OrganiseTask* organise_task();
    // The task of that card key, built if it was not yet; null for an unknown key.
    AssistantTask* task(const QString& key);
    bool task_built(const QString& key) const { return tasks_.count(key) != 0; }
    TaskChooser* chooser() const { return chooser_; }
    QStackedWidget* stack() const { return stack_; }
    QLabel* history_caption() const { return history_caption_; }
    const std::vector<QPushButton*>& undo_buttons() const { return undo_buttons_; }
    const std::vector<QLabel*>& history_titles() const { return history_titles_; }
    // "Show older runs", shown while the history leaves older runs out.
    QPushButton* history_more() const { return history_more_; }
    bool undoing() const;
    // Lists the recorded runs off the window's thread; the history shows what
    // it showed until the list arrives. `caption` replaces the history's
    // caption once it has.
    void refresh_history(const std::optional<QString>& caption = std::nullopt);
    // A list of the runs is on its way.
    bool history_loading() const;
    // Undoes without asking (the row's button asks first).
    void start_undo(const std::filesystem::path& manifest);

private:
    void show_task(const QString& key);
    AssistantTask* build_task(const QString& key);
    void show_list();
    void ask_undo(const std::filesystem::path& manifest, int64_t count);
    void show_history(const HistoryListing& listing);

    WorkReporter* work_;
    QStackedWidget* stack_;
    TaskChooser* chooser_;
    OrganiseTask* organise_ = nullptr;
    std::map<QString, AssistantTask*> tasks_;
    QWidget* history_rows_;
    QVBoxLayout* history_layout_;
    QLabel* history_caption_;
    std::vector<QPushButton*> undo_buttons_;
    std::vector<QLabel*> history_titles_;
    BackgroundJob* undo_job_;
    BackgroundJob* history_job_;
    std::optional<QString> caption_after_history_;
    QPushButton* history_more_ = nullptr;
    // How many runs the history draws.
    size_t history_limit_;
};

}  // namespace keldary::ui
