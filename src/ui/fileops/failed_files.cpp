#include "ui/fileops/failed_files.h"

#include "domain/fileops/manifest.h"
#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include <filesystem>

namespace keldary::ui {

namespace {

// A failed line's reason as the user reads it: without the error's kind
// ("FileExistsError: ") in front of the message.
QString reason_of_failure(const std::string& error)
{
    const size_t colon = error.find(": ");
    if (colon != std::string::npos && colon >= 5 && error.compare(colon - 5, 5, "Error") == 0 &&
        error.find(' ') > colon)
        return QString::fromStdString(error.substr(colon + 2));
    return QString::fromStdString(error);
}

}  // namespace

std::optional<QString> common_reason(const std::vector<FailedFile>& files)
{
    if (files.empty()) return std::nullopt;
    for (const FailedFile& f : files)
        if (f.reason != files.front().reason) return std::nullopt;
    return files.front().reason;
}

std::vector<FailedFile> failed_files_of(const file_ops::Manifest& manifest)
{
    std::vector<FailedFile> files;
    for (const file_ops::FailureRecord& f : manifest.failures())
        files.push_back(
            {QString::fromStdString(std::filesystem::path(f.source).filename().string()), reason_of_failure(f.error)});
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
    model_ = new RecordTableModel({col(file_column, [](const FailedFile& r) { return r.file; }),
                                   col(reason_column, [](const FailedFile& r) { return r.reason; })},
                                  this);
    TableOptions options;
    options.selection_mode = QAbstractItemView::NoSelection;
    options.flex_column = 1;
    auto* table = make_table(model_, options, this);
    table->setProperty("component", component);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    box->addWidget(table, 1);
    hide();
}

void FailedFilesView::show_files(const std::vector<FailedFile>& files)
{
    model_->set_records(files);
    setVisible(!files.empty());
}

}  // namespace keldary::ui
