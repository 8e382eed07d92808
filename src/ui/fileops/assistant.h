#pragma once
// The data assistant's chrome shared by every file task: the task cards and
// their scrolling list, and the step shell a task runs in (a header with the
// way back to the list, a numbered step rail, one page per step, and a footer
// with Back, a status line and the forward button). A task owns its pages,
// its wording, its workers and whether the buttons may be pressed.
#include "ui/kit/components.h"
#include "ui/window/settings_writes.h"

#include <QStackedWidget>
#include <QString>
#include <QThreadPool>
#include <QWidget>

#include <memory>
#include <tuple>
#include <utility>
#include <vector>

class QLabel;
class QPushButton;
class QScrollArea;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace keldary::ui {

// A stack that asks for the room of the page it shows, not of the largest
// page it holds. A plain stack measures every page, wrapped text included, at
// each change of any of them: with the assistant's tasks and steps that is
// every step of every task, and the largest of them pushed the footer below
// the window.
class CurrentPageStack : public QStackedWidget {
    Q_OBJECT
public:
    explicit CurrentPageStack(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
};

// The rows of a plan's tree, built with the plan on its worker thread: an
// item that belongs to no tree yet is plain data, so the window only takes
// in thousands of finished rows instead of making each of them. Copies share
// the rows; whatever no tree took is deleted with the last copy.
class PlanTreeRows {
public:
    void add(QTreeWidgetItem* folder);
    size_t size() const { return items_->rows.size(); }
    // Puts the rows into the tree in place of what it held; the rows go to
    // the tree once, a second call shows nothing.
    void show_in(QTreeWidget* tree) const;

private:
    struct Items {
        std::vector<QTreeWidgetItem*> rows;
        Items() = default;
        Items(const Items&) = delete;
        Items& operator=(const Items&) = delete;
        ~Items();
    };
    std::shared_ptr<Items> items_ = std::make_shared<Items>();
};

// Lets go of a plan on a pool thread: freeing thousands of paths at a run's
// end is work the window need not wait for. `held` is empty afterwards.
template <class Plan>
void release_elsewhere(std::shared_ptr<Plan>& held)
{
    if (held) QThreadPool::globalInstance()->start([last = std::move(held)]() mutable { last.reset(); });
}

// A page for one of a task's steps: its widgets one under another, edge to
// edge, `spacing` apart; `layout_out` receives the page's layout.
QWidget* step_page(QWidget* parent, int spacing, QVBoxLayout** layout_out);

struct TaskInfo {
    QString key;
    QString title;
    QString summary;
    QString glyph;
    QString consequence;
};

// A task on the list: glyph, title, summary, consequence and "Start".
class TaskCard : public Card {
    Q_OBJECT
public:
    explicit TaskCard(const TaskInfo& info, QWidget* parent = nullptr);
    QPushButton* start() const { return start_; }

signals:
    void chosen(const QString& key);

private:
    QPushButton* start_;
};

// The scrolling list of task cards, with an optional footer below them.
class TaskChooser : public QWidget {
    Q_OBJECT
public:
    TaskChooser(const std::vector<TaskInfo>& tasks, QWidget* footer = nullptr, QWidget* parent = nullptr);
    const std::vector<TaskCard*>& cards() const { return cards_; }

signals:
    void chosen(const QString& key);

private:
    std::vector<TaskCard*> cards_;
};

// The step shell of one task.
class AssistantTask : public QWidget {
    Q_OBJECT
public:
    using Steps = std::vector<std::pair<QString, QString>>;  // (title, hint) per step
    AssistantTask(const QString& title, const QString& description, Steps steps, QWidget* parent = nullptr);

    QStackedWidget* pages() const { return pages_; }
    QPushButton* back_button() const { return back_; }
    QPushButton* forward_button() const { return forward_; }
    QPushButton* all_tasks_button() const { return all_tasks_; }
    QLabel* status_label() const { return status_; }
    int step() const { return step_; }
    int step_count() const { return int(steps_.size()); }

    int add_page(QWidget* page);
    void go_to(int index);
    void restart() { go_to(0); }
    void refresh();
    // Sets the footer's status line; an empty text hides it.
    void set_status(const QString& text);
    // The folders and rules a task remembers, read and handed over through
    // settings_writes.
    QSettings& settings() const { return *settings_; }

    // Hooks a task overrides.
    virtual void enter_step(int) {}
    // (text, enabled, prominent) of the forward button on that step.
    virtual std::tuple<QString, bool, bool> forward_state(int step);
    virtual bool back_allowed(int) { return true; }
    virtual void advance() { go_to(step_ + 1); }
    virtual void retreat() { go_to(step_ - 1); }
    virtual void reload() {}
    virtual void shutdown() {}

signals:
    void closed();
    void changed();

private:
    Steps steps_;
    int step_ = 0;
    QScrollArea* step_scroll_;
    QStackedWidget* pages_;
    QWidget* rail_host_;
    QWidget* rail_ = nullptr;
    QPushButton* all_tasks_;
    QPushButton* back_;
    QPushButton* forward_;
    QLabel* status_;
    QSettings* settings_ = settings_writes::kept_settings(this);
};

}  // namespace keldary::ui
