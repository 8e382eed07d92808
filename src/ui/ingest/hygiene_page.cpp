#include "ui/ingest/hygiene_page.h"

#include "db/engine.h"
#include "domain/figures/stats.h"
#include "ui/kit/components.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QUrl>
#include <QVBoxLayout>

namespace keldary::ui {

namespace {

QString tr_page(const char* text) { return QCoreApplication::translate("HygienePage", text); }

QString bytes_text(std::optional<int64_t> size)
{
    return QString::fromStdString(stats::format_bytes(size.value_or(0)));
}

QString joined(const std::vector<std::string>& items)
{
    QStringList parts;
    for (const auto& item : items) parts << QString::fromStdString(item);
    return parts.join(QStringLiteral(" · "));
}

// The tooltip of the action for a reason the finding does not resolve.
QString reason_tooltip(const std::string& reason)
{
    if (reason == "the finding names no volume") return tr_page("This finding names no volume.");
    if (reason == "the volume is not currently mounted")
        return tr_page("The volume this finding is on is not currently mounted.");
    if (reason == "the folder this file was in is not currently there")
        return tr_page("The folder this file was in is not currently there.");
    return QString::fromStdString(reason);
}

}  // namespace

HygienePage::HygienePage(QWidget* parent) : Page(parent, PageCapability::Reload | PageCapability::RailCount)
{
    setObjectName(QStringLiteral("HygienePage"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG);
    layout->setSpacing(theme::SPACE_MD);

    layout->addWidget(new PageHeader(
        tr_page("Data hygiene"),
        tr_page("Findings in the archive that are not capture material: edited exports, files held twice on one "
                "volume, XISF the catalogue never opened, frames the scanner could not read, calibrators outside "
                "the shared pool. Nothing here is changed."),
        this, tr_page("Data management")));

    metrics_ = new MetricStrip(this);
    layout->addWidget(metrics_);

    auto col = columns_for<HygieneRow>();
    _model = new RecordTableModel(
        {
            col(tr_page("Finding"), [](const HygieneRow& r) { return kind_label(r.finding.kind); }),
            col(tr_page("Volume"), [](const HygieneRow& r) { return QString::fromStdString(r.finding.volume); }),
            col(tr_page("Path"), [](const HygieneRow& r) { return QString::fromStdString(r.finding.relative_path); })
                .tooltip([](const HygieneRow& r) { return QString::fromStdString(r.finding.relative_path); }),
            col(tr_page("Size"), [](const HygieneRow& r) { return bytes_text(r.finding.size_bytes); })
                .right()
                .sort_by([](const HygieneRow& r) { return r.finding.size_bytes.value_or(0); }),
            col(tr_page("Why"), [](const HygieneRow& r) { return detail_text(r.finding); }),
        },
        this);
    _model->set_muted([](const Record& r) {
        const auto& f = r.as<HygieneRow>().finding;
        return f.kind == hygiene::KIND_XISF && f.opened;
    });

    TableOptions options;
    options.context_actions = true;
    options.empty_text = tr_page("Nothing to find. The archive holds capture material only.");
    options.flex_column = 2;
    // The list opens in the order of the findings (kind, volume, path), which
    // sorting by the translated kind labels would scramble; a click on a
    // heading sorts as in every other table.
    options.sortable = false;
    table_ = make_table(_model, options, this);
    QHeaderView* header = table_->horizontalHeader();
    // The reason names a whole second path; sized to its content it would
    // squeeze the finding's own path to a stub. It gets a fixed share and the
    // paths keep their file names visible by eliding in the middle.
    header->setSectionResizeMode(4, QHeaderView::Interactive);
    header->resizeSection(4, 420);
    table_->setTextElideMode(Qt::ElideMiddle);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(-1, Qt::AscendingOrder);
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
        if (column >= 0) _model->sort(column, order);
    });
    layout->addWidget(table_, 1);

    show_action_ = new QAction(tr_page("Show in file manager"), table_);
    show_action_->setEnabled(false);
    table_->addAction(show_action_);
    connect(show_action_, &QAction::triggered, this, &HygienePage::show_in_file_manager);
    connect(table_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { update_action(); });
    connect(_model, &QAbstractItemModel::modelReset, this, [this] { update_action(); });
    connect(_model, &QAbstractItemModel::layoutChanged, this, [this] { update_action(); });

    // The strip shows its figures before the first reload too.
    metrics_->set_metrics({{tr_page("Findings"), QStringLiteral("0")},
                           {tr_page("Space accounted"), bytes_text(0)},
                           {tr_page("Edited FITS"), QStringLiteral("0")},
                           {tr_page("Duplicates"), QStringLiteral("0")},
                           {tr_page("Unreadable FITS"), QStringLiteral("0")},
                           {tr_page("Outside pool"), QStringLiteral("0")},
                           {tr_page("XISF"), QStringLiteral("0")}});
}

QString HygienePage::kind_label(const std::string& kind)
{
    if (kind == hygiene::KIND_EDITED) return tr_page("Edited FITS");
    if (kind == hygiene::KIND_DUPLICATE) return tr_page("Duplicate");
    if (kind == hygiene::KIND_XISF) return tr_page("XISF");
    if (kind == hygiene::KIND_UNREADABLE) return tr_page("Unreadable FITS");
    if (kind == hygiene::KIND_POOL_STRAY) return tr_page("Calibrator outside pool");
    return QString::fromStdString(kind);
}

QString HygienePage::detail_text(const hygiene::Finding& f)
{
    if (f.kind == hygiene::KIND_EDITED) return joined(f.evidence);
    if (f.kind == hygiene::KIND_DUPLICATE)
        return tr_page("identical to {path} - {count} copies on this volume")
            .replace(QStringLiteral("{path}"), QString::fromStdString(f.related_path.value_or("?")))
            .replace(QStringLiteral("{count}"), QString::number(f.copy_count.value_or(2)));
    if (f.kind == hygiene::KIND_UNREADABLE)
        return tr_page("the scan could not read it: {error}").replace(QStringLiteral("{error}"), joined(f.evidence));
    if (f.kind == hygiene::KIND_POOL_STRAY)
        return tr_page("{frame_type} outside the shared calibration pool")
            .replace(QStringLiteral("{frame_type}"),
                     f.evidence.empty() ? QStringLiteral("?") : QString::fromStdString(f.evidence.front()));
    if (f.kind == hygiene::KIND_XISF)
        return f.opened ? tr_page("contents read; an intermediate, not a frame")
                        : tr_page("recorded by path and size; never opened");
    return {};
}

void HygienePage::reload()
{
    auto rows = db::session_scope([](db::Session& s) { return hygiene::configured_findings(s); });
    std::vector<HygieneRow> records;
    records.reserve(rows.size());
    for (auto& f : rows) records.push_back({std::move(f)});
    _model->set_records(records);
    update_action();

    std::vector<hygiene::Finding> findings;
    findings.reserve(records.size());
    for (const auto& r : records) findings.push_back(r.finding);
    auto sums = hygiene::summarize(findings);
    auto n = [&](const char* kind) { return QString::number(sums[kind]); };
    metrics_->set_metrics({{tr_page("Findings"), QString::number(qint64(records.size()))},
                           {tr_page("Space accounted"), bytes_text(sums["bytes"])},
                           {tr_page("Edited FITS"), n(hygiene::KIND_EDITED)},
                           {tr_page("Duplicates"), n(hygiene::KIND_DUPLICATE)},
                           {tr_page("Unreadable FITS"), n(hygiene::KIND_UNREADABLE)},
                           {tr_page("Outside pool"), n(hygiene::KIND_POOL_STRAY)},
                           {tr_page("XISF"), n(hygiene::KIND_XISF)}});
}

int HygienePage::rail_count() const { return _model->rowCount(); }

const hygiene::Finding* HygienePage::current_finding() const
{
    QModelIndex current = table_->currentIndex();
    if (!current.isValid()) return nullptr;
    const HygieneRow* row = _model->row_as<HygieneRow>(current.row());
    return row ? &row->finding : nullptr;
}

void HygienePage::update_action()
{
    const hygiene::Finding* finding = current_finding();
    if (!finding) {
        show_action_->setEnabled(false);
        show_action_->setToolTip(QString());
        return;
    }
    hygiene::Finding copy = *finding;
    auto [path, reason] = db::session_scope([&](db::Session& s) { return hygiene::resolve_path(s, copy); });
    show_action_->setEnabled(bool(path));
    show_action_->setToolTip(path ? tr_page("Open the folder this finding's file is in.")
                                  : reason_tooltip(reason.value_or(std::string())));
}

void HygienePage::show_in_file_manager()
{
    const hygiene::Finding* finding = current_finding();
    if (!finding) return;
    hygiene::Finding copy = *finding;
    auto [path, reason] = db::session_scope([&](db::Session& s) { return hygiene::resolve_path(s, copy); });
    if (!path) {
        update_action();
        return;
    }
    QFileInfo info(QString::fromStdString(*path));
    open_folder(info.isDir() ? info.absoluteFilePath() : info.absolutePath());
}

void HygienePage::open_folder(const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

}  // namespace keldary::ui
