// The end of a run that moves or copies files: each file it could not handle,
// with why, listed where the run ends instead of only in its record.
#pragma once

#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <vector>

namespace keldary::file_ops {
class Manifest;
}

namespace keldary::ui {

class RecordTableModel;

// A file a run could not move or copy, and why: the reason in the user's
// words where the system's names a common cause, and the system's own words
// (the failed line's reason) beside it.
struct FailedFile {
    QString file;
    QString reason;
    QString detail;
    bool operator==(const FailedFile&) const = default;
};

// A failed line's reason as the user reads it: a full disk, a right refused,
// a read-only drive, a file or folder not there, a name too long or refused
// by the drive, a drive gone or failing, each in one sentence naming the file
// or folder; any other reason as the system said it, without the error's kind.
QString failure_reason_text(const std::string& error);
// The system's words of a failed line's reason, without the error's kind.
QString failure_system_text(const std::string& error);

// The reason every failed file shares, when there are failures and they all
// have one: the run then says it once instead of once a file.
std::optional<QString> common_reason(const std::vector<FailedFile>& files);

// Each failed line of a run's record, in the order of the run (any thread).
std::vector<FailedFile> failed_files_of(const file_ops::Manifest& manifest);

// A heading and a table of failed files, hidden while there are none. Texts
// come translated from the task that shows it.
class FailedFilesView : public QWidget {
public:
    FailedFilesView(const QString& title, const QString& file_column, const QString& reason_column,
                    const QString& component, QWidget* parent);
    void show_files(const std::vector<FailedFile>& files);
    RecordTableModel* model() const { return model_; }

private:
    RecordTableModel* model_ = nullptr;
};

}  // namespace keldary::ui
