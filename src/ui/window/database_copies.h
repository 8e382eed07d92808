#pragma once
// The "Database copies" window: every stored copy with its check against the
// open catalogue, a copy on demand, putting a copy back, and resetting the
// catalogue behind a verified safety copy. Restoring and resetting replace
// the whole state; the owner relaunches the program afterwards.
#include "db/backup.h"
#include "db/database_reset_summary.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QUrl;

namespace keldary::ui {

class BackgroundJob;
class RecordTableModel;
class RecordTableView;

// One listed copy; `checking` while its check is still being counted.
struct CopyEntry {
    db::Snapshot snapshot;
    bool checking = false;
    bool operator==(const CopyEntry& other) const;
};

// The cells of the list.
QString copy_taken_text(const db::Snapshot& s);
QString copy_reason_text(const db::Snapshot& s);
QString copy_age_text(double age_days);
QString copy_size_text(std::uintmax_t bytes);
QString copy_contents_text(const std::optional<db::SnapshotCheck>& check);

// Test seam: called on the thread that checks a chosen copy before the
// question (when its check had not come in) and on the one that puts it
// back, just before each does (a hook that waits there stands for a large copy). Only tests set it.
void set_restore_hook_for_tests(std::function<void()> hook);

class BackupDialog : public QDialog {
    Q_OBJECT
public:
    explicit BackupDialog(QWidget* parent = nullptr);
    ~BackupDialog() override;

    // True once a restore or a reset succeeded; the owner then relaunches.
    bool restart_requested = false;

    // Refills the list (checks are counted on a worker and arrive one by one)
    // and the folder line.
    void reload();

    // The modal questions, replaceable so tests can answer them.
    std::function<bool(QWidget*, const QString& title, const QString& text)> ask_yes;
    std::function<std::optional<QString>(QWidget*, const QString& title, const QString& label)> ask_text;
    std::function<void(QWidget*, const QString& title, const QString& text)> warn;
    std::function<void(QWidget*, const QString& title, const QString& text)> inform;
    std::function<bool(const QUrl&)> open_url;

    // For tests and the window.
    RecordTableModel* model() const { return model_; }
    RecordTableView* table() const { return table_; }
    QLabel* location_label() const { return location_; }
    QLabel* progress_label() const { return progress_; }
    QPushButton* copy_now_button() const { return button_now_; }
    QPushButton* restore_button() const { return button_restore_; }
    QPushButton* reset_button() const { return button_reset_; }
    QPushButton* open_folder_button() const { return button_open_; }
    // Blocks until a copy under way has been made and every pending check has
    // arrived (tests, and before acting).
    void wait_for_checks();
    bool checking() const;
    // "Copy now" or a reset is making its copy (threads "database-copy" and
    // "database-safety-copy").
    bool copying() const;
    // A chosen copy is being put back (thread "database-restore").
    bool restoring() const;

public slots:
    void copy_now();
    void open_folder();
    void restore_selected();
    void reset_database();
    // Refused while a copy is put back: the owner must not go on with a
    // catalogue that is being replaced and without the restart it needs.
    void reject() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // Widens the window so that every column shows its texts whole.
    void fit_columns();
    void start_checks();
    void stop_checks();
    void set_copying(bool on);
    void copy_finished(const std::filesystem::path& path);
    // The restore's question, then the restore, once the copy's check is in.
    void ask_restore(const db::Snapshot& snapshot);
    // The restore's outcome, once its job has put the copy back or failed.
    void restore_finished(const QString& when, const std::optional<std::filesystem::path>& kept, const QString& error);
    // The reset's question and the replacement, once its safety copy exists.
    void reset_after_safety_copy(const db::ResetSummary& summary, const std::filesystem::path& safety_path);
    void apply_check(const std::filesystem::path& path, const db::SnapshotCheck& check);
    void show_entries();
    // The folder line, or how many copies are checked while they are.
    void show_check_progress();
    QString kept_line() const;

    RecordTableModel* model_ = nullptr;
    RecordTableView* table_ = nullptr;
    QLabel* location_ = nullptr;
    // How many copies are checked, while the checks run.
    QLabel* progress_ = nullptr;
    QPushButton* button_now_ = nullptr;
    QPushButton* button_restore_ = nullptr;
    QPushButton* button_open_ = nullptr;
    QPushButton* button_reset_ = nullptr;

    std::vector<CopyEntry> entries_;
    // Counts every copy against the open catalogue off the window's thread
    // (thread "copies-check"); a stopped count reports nothing.
    BackgroundJob* checks_ = nullptr;
    BackgroundJob* copy_job_ = nullptr;
    // The reset's summary and safety copy (thread "database-safety-copy").
    BackgroundJob* safety_job_ = nullptr;
    // Closes the catalogue, puts the chosen copy back and opens it again
    // (thread "database-restore"); never cut short.
    BackgroundJob* restore_job_ = nullptr;
    // The check of a copy chosen before its check came in (thread
    // "restore-check"); the question waits for it.
    BackgroundJob* precheck_job_ = nullptr;
};

}  // namespace keldary::ui
