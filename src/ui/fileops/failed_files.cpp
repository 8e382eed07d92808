/*
 * Turns the error text of a run's failed lines into sentences a user can act on, and shows them in
 * a table. Each error is first sorted into a known cause; one that fits none falls back to the
 * system's words with the error's kind cut off. failed_files_of does this for a whole manifest and
 * keeps both wordings, so that the table can show the sentence and offer the original as a
 * tooltip. The view starts hidden and appears only while it has files to list.
 */
#include "ui/fileops/failed_files.h"

#include "base/text.h"
#include "db/full_disk.h"
#include "domain/fileops/manifest.h"
#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include <filesystem>

namespace keldary::ui {

namespace {

QString failed_files_tr(const char* text) { return QCoreApplication::translate("FailedFiles", text); }

// Works on its own copy of the sentence. The place is filled in after translation, so a
// translation may put {place} wherever its grammar wants it.
QString with_place(QString text, const std::filesystem::path& place)
{
    return text.replace(QStringLiteral("{place}"), QString::fromStdString(place.string()));
}

// The folder that holds a file named by the system (the folder itself when
// the system named a folder or nothing).
std::filesystem::path folder_holding(const std::filesystem::path& place)
{
    // The error_code form does not throw: a place that cannot be examined counts as no directory
    // and gives its parent, as /data/m31/a.fits gives /data/m31.
    std::error_code ec;
    if (place.empty() || std::filesystem::is_directory(place, ec)) return place;
    return place.parent_path();
}

QString no_room_reason(const db::FullDisk& disk)
{
    // A used-up quota is tested first, because free space on the disk does not help there. Next
    // comes whether the free space is known at all, so a known zero is still shown as a figure.
    QString text = disk.quota
        ? failed_files_tr("Your quota on the disk holding {place} is used up: free space on it, or "
                          "ask for a larger quota, and try again.")
        : disk.free_bytes
        ? failed_files_tr("The disk holding {place} is full, with {free} left: free space on it, or choose another "
                          "disk, and try again.")
              .replace(QStringLiteral("{free}"), QString::fromStdString(format_bytes(*disk.free_bytes)))
        : failed_files_tr("The disk holding {place} is full: free space on it, or choose another disk, and try again.");
    // {free} is already filled in by now, so a folder whose own name contains "{free}" is left as
    // it is.
    return with_place(text, db::full_disk_folder(disk));
}

}  // namespace

QString failure_system_text(const std::string& error)
{
    // Cuts a leading kind only if the word before the first ": " ends in "Error" and no space
    // comes earlier. "CopyError: disk gone" has its colon at 9, "Error" from 4 to 8 and its first
    // space at 10, so "disk gone" remains; "Copy Error: disk gone" has a space at 4 and stays
    // whole.
    const size_t colon = error.find(": ");
    if (colon != std::string::npos && colon >= 5 && error.compare(colon - 5, 5, "Error") == 0 &&
        error.find(' ') > colon)
        return QString::fromStdString(error.substr(colon + 2));
    return QString::fromStdString(error);
}

QString failure_reason_text(const std::string& error)
{
    const auto failure = db::file_failure_of_reason(error);
    if (!failure) return failure_system_text(error);
    const std::filesystem::path& place = failure->place;
    using Cause = db::FileFailureCause;
    switch (failure->cause) {
    // The disk is dereferenced without a test, so whatever reports NoRoom has to fill it in.
    case Cause::NoRoom: return no_room_reason(*failure->disk);
    case Cause::NotAllowed:
        return with_place(
            failed_files_tr("Your user account is not allowed to use {place}: give it the right to, or choose "
                            "another folder."),
            place);
    case Cause::ReadOnly:
        return with_place(
            failed_files_tr("{place} is on a drive that only allows reading: nothing can be written there."),
            folder_holding(place));
    case Cause::NotThere:
        return with_place(failed_files_tr("{place} is not there: it was moved, renamed or deleted, or its drive is not "
                                          "connected."),
                          place);
    case Cause::NameTooLong:
        return with_place(failed_files_tr("The name is too long for the drive holding {place}."),
                          folder_holding(place));
    case Cause::NameRefused:
        return with_place(
            failed_files_tr("The drive holding {place} does not accept this name (some drives refuse characters "
                            "such as : * ? \" < > |)."),
            folder_holding(place));
    case Cause::DriveGone:
        return with_place(failed_files_tr("The drive holding {place} was disconnected."), folder_holding(place));
    case Cause::DriveError:
        return with_place(
            failed_files_tr("The drive holding {place} could not be read or written: it may be failing or loosely "
                            "connected. Check it before trying again."),
            folder_holding(place));
    }
    // Reached only by a cause that has no case above; it then reads like an unrecognised error.
    return failure_system_text(error);
}

std::optional<QString> common_reason(const std::vector<FailedFile>& files)
{
    // One file alone gives its own reason. The sentences are compared as shown, place included:
    // two files missing under different names share no reason, while two refused by the same
    // read-only folder do.
    if (files.empty()) return std::nullopt;
    for (const FailedFile& f : files)
        if (f.reason != files.front().reason) return std::nullopt;
    return files.front().reason;
}

std::vector<FailedFile> failed_files_of(const file_ops::Manifest& manifest)
{
    std::vector<FailedFile> files;
    // Only the file name is kept from the source path. Reason and detail come from the same error
    // and are equal when no cause was recognised, which the view's tooltip tests for.
    for (const file_ops::FailureRecord& f : manifest.failures())
        files.push_back({QString::fromStdString(std::filesystem::path(f.source).filename().string()),
                         failure_reason_text(f.error), failure_system_text(f.error)});
    return files;
}

FailedFilesView::FailedFilesView(const QString& title, const QString& file_column, const QString& reason_column,
                                 const QString& component, QWidget* parent)
    : QWidget(parent)
{
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(theme::SPACE_SM);
    box->addWidget(new SectionHeader(title, this, {}, QStringLiteral("sub")));
    auto col = columns_for<FailedFile>();
    model_ = new RecordTableModel(
        {col(file_column, [](const FailedFile& r) { return r.file; }),
         col(reason_column, [](const FailedFile& r) { return r.reason; }).tooltip([](const FailedFile& r) {
             // The system's own words, for a search or a support question.
             return r.detail == r.reason ? QString() : r.detail;
         })},
        this);
    TableOptions options;
    options.selection_mode = QAbstractItemView::NoSelection;
    // Column 1 is the reason, the longer text of the two.
    options.flex_column = 1;
    auto* table = make_table(model_, options, this);
    table->setProperty("component", component);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    box->addWidget(table, 1);
    hide();
}

void FailedFilesView::show_files(const std::vector<FailedFile>& files)
{
    // Replaces the earlier rows, so a second run does not add to the first; an empty list hides
    // the heading along with the table.
    model_->set_records(files);
    setVisible(!files.empty());
}

}  // namespace keldary::ui
