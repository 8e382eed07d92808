/*
 * Lists the hygiene findings in a table under a strip of totals and opens the folder of the
 * current one. Database and disk work runs in three background jobs, whose results come back as
 * shared pointers inside a QVariant. A read fills the model and the strip. After that, and
 * whenever the current row or the model's layout changes, the current finding is looked up, and
 * the answer decides whether the action is enabled. Triggering the action looks the finding up a
 * second time before a folder is opened. Shutting down, which the destructor does too, stops all
 * three jobs.
 */
#include "ui/ingest/hygiene_page.h"

#include "base/logs.h"
#include "db/engine.h"
#include "domain/figures/stats.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/window/background_job.h"

#include <QAction>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QUrl>
#include <QVBoxLayout>

#include <functional>
#include <map>
#include <memory>
#include <tuple>

namespace keldary::ui {

// What one read of the page gives, off the window's thread.
struct HygieneReading {
    std::vector<HygieneRow> rows;
    // Keyed by finding kind, with one further key, "bytes", for the total size. A key that is
    // absent is read as 0 by apply().
    std::map<std::string, int64_t> sums;
};

// Where a finding's file lies: its path, or why it has none; with the folder
// to open in a file manager when it has one.
struct HygieneResolved {
    // A copy of the finding that was looked up, by which action_resolved() tells whether the
    // answer still belongs to the current row.
    hygiene::Finding finding;
    std::optional<std::string> path;
    std::optional<std::string> reason;
    // Stays empty when there is no path. A path that is itself a directory is its own folder.
    QString folder;
};

}  // namespace keldary::ui

// QVariant carries a custom type only when it is known to the meta-type system, and the macro has
// to stand at global scope, hence the break in the namespace. Since the variant holds a pointer,
// passing it on copies no rows.
Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::HygieneReading>)
Q_DECLARE_METATYPE(std::shared_ptr<const keldary::ui::HygieneResolved>)

namespace keldary::ui {

namespace {

const log::Logger& hygiene_log() { return log::get("keldary.ui.hygiene"); }

// Looks the finding's file up: one catalogue row and the disk, which may be
// a sleeping or unplugged drive.
std::function<QVariant(JobContext&)> finding_lookup(hygiene::Finding finding)
{
    // The finding is captured by value: the job runs later and off the window's thread, when the
    // model may already hold other records.
    return [finding = std::move(finding)](JobContext&) {
        auto out = std::make_shared<HygieneResolved>();
        out->finding = finding;
        std::tie(out->path, out->reason) =
            db::session_scope([&](db::Session& s) { return hygiene::resolve_path(s, finding); });
        if (out->path) {
            const QFileInfo info(QString::fromStdString(*out->path));
            // For a file /a/b.fits this gives /a, for a directory /a/b it gives /a/b itself.
            // isDir() reads the disk, so it belongs in the job and not in the handler of its
            // result.
            out->folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
        }
        return QVariant::fromValue(std::shared_ptr<const HygieneResolved>(std::move(out)));
    };
}

// Free functions have no tr() of their own, so the translation context is named here. It has to
// stay "HygienePage" for existing translations to be found.
QString tr_page(const char* text) { return QCoreApplication::translate("HygienePage", text); }

QString bytes_text(std::optional<int64_t> size)
{
    // An absent size is shown as 0, the same value the Size column sorts it by.
    return QString::fromStdString(stats::format_bytes(size.value_or(0)));
}

QString joined(const std::vector<std::string>& items)
{
    QStringList parts;
    for (const auto& item : items) parts << QString::fromStdString(item);
    // An empty list gives an empty string, one item stands without a separator, and "a" with "b"
    // gives "a · b".
    return parts.join(QStringLiteral(" · "));
}

// The tooltip of the action for a reason the finding does not resolve.
QString reason_tooltip(const std::string& reason)
{
    // The comparisons are exact, so these literals must match the reasons that
    // hygiene::resolve_path() gives letter by letter. A reason worded otherwise falls through to
    // the end and is shown untranslated.
    if (reason == "the finding names no volume") return tr_page("This finding names no volume.");
    if (reason == "the volume is not currently mounted")
        return tr_page("The volume this finding is on is not currently mounted.");
    if (reason == "the folder this file was in is not currently there")
        return tr_page("The folder this file was in is not currently there.");
    return QString::fromStdString(reason);
}

}  // namespace

// Starts no read itself; the table and the zero figures stand until reload() is called. The
// signals of the table and the model are connected last, because update_action() needs the action
// and the look-up job to exist.
HygienePage::HygienePage(QWidget* parent)
    : LoadingPage(parent, PageCapability::Reload | PageCapability::RailCount | PageCapability::Shutdown)
{
    setObjectName(QStringLiteral("HygienePage"));
    read_job_ = new BackgroundJob(QStringLiteral("hygiene-read"), this);
    read_job_->set_stops_statements(true);
    connect(read_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            // value() gives a null pointer when the variant holds some other type, and such an
            // answer leaves the page as it is.
            if (const auto read = v.value<std::shared_ptr<const HygieneReading>>()) apply(*read);
        });
    });
    // What was shown stays on show.
    connect(read_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        hygiene_log().error("reading the hygiene findings failed: " + message.toStdString());
        // error() returns this message until the next successful read clears it in apply(). The
        // rows and has_report_ are not touched.
        error_ = message;
        emit failed(message);
    });
    resolve_job_ = new BackgroundJob(QStringLiteral("hygiene-resolve"), this);
    resolve_job_->set_stops_statements(true);
    connect(resolve_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            if (const auto resolved = v.value<std::shared_ptr<const HygieneResolved>>()) action_resolved(*resolved);
        });
    });
    open_job_ = new BackgroundJob(QStringLiteral("hygiene-open"), this);
    open_job_->set_stops_statements(true);
    connect(open_job_, &BackgroundJob::finished, this, [this](const QVariant& v) {
        log::guard([&] {
            if (const auto resolved = v.value<std::shared_ptr<const HygieneResolved>>()) open_resolved(*resolved);
        });
    });
    // A failed look-up is only logged. After one started by update_action() the action stays
    // disabled, since it was disabled before the job began.
    for (BackgroundJob* job : {resolve_job_, open_job_})
        connect(job, &BackgroundJob::failed, this, [](const QString& message) {
            hygiene_log().error("the folder of a finding could not be looked up: " + message.toStdString());
        });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG);
    layout->setSpacing(theme::SPACE_MD);

    layout->addWidget(new PageHeader(
        tr_page("Data hygiene"),
        tr_page("Findings in the archive that are not capture material: edited exports, files held twice on one "
                "volume, XISF the catalogue never opened, frames the scanner could not read or found cut short, "
                "calibrators outside the shared pool. Nothing here is changed."),
        this, tr_page("Data management")));

    metrics_ = new MetricStrip(this);
    layout->addWidget(metrics_);

    auto col = columns_for<HygieneRow>();
    // Two column positions are used again below by number: 2, the path, takes the spare width, and
    // 4, the reason, gets a set width. Inserting or moving a column means changing those numbers
    // too.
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
    // Only an XISF finding whose contents were read is muted; one known by path and size alone
    // looks like the other rows.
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
    // This is a starting width; in Interactive mode the user can still drag the edge of the
    // section.
    header->resizeSection(4, 420);
    table_->setTextElideMode(Qt::ElideMiddle);
    // With the table's own sorting off, clickable headings and the sort arrow have to be switched
    // on here.
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // Section -1 marks no column as sorted, which fits the opening order of the rows.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    connect(header, &QHeaderView::sortIndicatorChanged, this, [this](int column, Qt::SortOrder order) {
        // A column of -1 means that no heading is marked any more; the rows then keep the order
        // they have.
        if (column >= 0) _model->sort(column, order);
    });
    layout->addWidget(table_, 1);

    show_action_ = new QAction(tr_page("Show in file manager"), table_);
    show_action_->setEnabled(false);
    table_->addAction(show_action_);
    connect(show_action_, &QAction::triggered, this, &HygienePage::show_in_file_manager);
    // A model reset clears the current index without sending currentChanged, so the model's own
    // signals have to be connected as well. Otherwise the action could stay enabled for a finding
    // that is no longer there.
    connect(table_->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { update_action(); });
    connect(_model, &QAbstractItemModel::modelReset, this, [this] { update_action(); });
    connect(_model, &QAbstractItemModel::layoutChanged, this, [this] { update_action(); });

    // The strip shows its figures before the first reload too.
    metrics_->set_metrics({{tr_page("Findings"), QStringLiteral("0")},
                           {tr_page("Space accounted"), bytes_text(0)},
                           {tr_page("Edited FITS"), QStringLiteral("0")},
                           {tr_page("Duplicates"), QStringLiteral("0")},
                           {tr_page("Unreadable FITS"), QStringLiteral("0")},
                           {tr_page("Incomplete FITS"), QStringLiteral("0")},
                           {tr_page("Outside pool"), QStringLiteral("0")},
                           {tr_page("XISF"), QStringLiteral("0")}});
}

QString HygienePage::kind_label(const std::string& kind)
{
    if (kind == hygiene::KIND_EDITED) return tr_page("Edited FITS");
    if (kind == hygiene::KIND_DUPLICATE) return tr_page("Duplicate");
    if (kind == hygiene::KIND_XISF) return tr_page("XISF");
    if (kind == hygiene::KIND_UNREADABLE) return tr_page("Unreadable FITS");
    if (kind == hygiene::KIND_INCOMPLETE) return tr_page("Incomplete FITS");
    if (kind == hygiene::KIND_POOL_STRAY) return tr_page("Calibrator outside pool");
    return QString::fromStdString(kind);
}

// Each sentence is translated first and its named placeholders are filled in afterwards. A
// translation may move {path} or {count} about but must keep the names as they are, or the text
// stays unfilled.
QString HygienePage::detail_text(const hygiene::Finding& f)
{
    if (f.kind == hygiene::KIND_EDITED) return joined(f.evidence);
    // Without a related path and a count the text speaks of "?" and of 2 copies, the smallest
    // number that makes a duplicate.
    if (f.kind == hygiene::KIND_DUPLICATE)
        return tr_page("identical to {path} - {count} copies on this volume")
            .replace(QStringLiteral("{path}"), QString::fromStdString(f.related_path.value_or("?")))
            .replace(QStringLiteral("{count}"), count_text(f.copy_count.value_or(2)));
    if (f.kind == hygiene::KIND_UNREADABLE)
        return tr_page("the scan could not read it: {error}").replace(QStringLiteral("{error}"), joined(f.evidence));
    if (f.kind == hygiene::KIND_INCOMPLETE)
        return tr_page("shorter than its header declares (still being written, or cut short): {evidence}; counted "
                       "nowhere until a rescan finds it whole")
            .replace(QStringLiteral("{evidence}"), joined(f.evidence));
    // The first entry of the evidence is taken as the frame type; with no evidence a question mark
    // stands in its place.
    if (f.kind == hygiene::KIND_POOL_STRAY)
        return tr_page("{frame_type} outside the shared calibration pool")
            .replace(QStringLiteral("{frame_type}"),
                     f.evidence.empty() ? QStringLiteral("?") : QString::fromStdString(f.evidence.front()));
    if (f.kind == hygiene::KIND_XISF)
        return f.opened ? tr_page("contents read; an intermediate, not a frame")
                        : tr_page("recorded by path and size; never opened");
    // A kind without a sentence leaves the cell empty, while kind_label() still shows its stored
    // name.
    return {};
}

// The job handlers use the model, the table and the action, so the jobs are stopped while the page
// is still whole.
HygienePage::~HygienePage() { shutdown(); }

// Returns without waiting for the result, which arrives in apply() or in the handler for a failed
// read.
void HygienePage::reload()
{
    // Finding duplicates groups every frame by its checksum: in a large
    // archive that is seconds, which the window spends answering the user.
    read_job_->restart([](JobContext&) {
        // The lambda captures nothing, so the job touches no member of the page; what it builds is
        // handed over as one finished object.
        auto out = std::make_shared<HygieneReading>();
        auto findings = db::session_scope([](db::Session& s) { return hygiene::configured_findings(s); });
        // The sums must be taken first, because the loop below moves the findings out of the
        // vector.
        out->sums = hygiene::summarize(findings);
        out->rows.reserve(findings.size());
        for (auto& f : findings) out->rows.push_back({std::move(f)});
        return QVariant::fromValue(std::shared_ptr<const HygieneReading>(std::move(out)));
    });
}

bool HygienePage::loading() const { return read_job_->loading(); }

bool HygienePage::resolving() const { return resolve_job_->busy() || open_job_->busy(); }

// The destructor calls this again after any earlier call, so whatever is added here must bear
// being run twice.
void HygienePage::shutdown()
{
    read_job_->stop();
    resolve_job_->stop();
    open_job_->stop();
}

void HygienePage::apply(const HygieneReading& read)
{
    has_report_ = true;
    error_.clear();
    _model->set_records(read.rows);
    update_action();

    // A kind with no entry in the sums counts as 0.
    auto count = [&](const char* kind) {
        const auto found = read.sums.find(kind);
        return found == read.sums.end() ? int64_t(0) : found->second;
    };
    auto n = [&](const char* kind) { return QString::number(count(kind)); };
    // The same eight figures in the same order as in the constructor, so set_metrics() only
    // changes texts and builds no new cells. The first is the number of rows, so it includes
    // findings of a kind that has no figure of its own.
    metrics_->set_metrics({{tr_page("Findings"), QString::number(qint64(read.rows.size()))},
                           {tr_page("Space accounted"), bytes_text(count("bytes"))},
                           {tr_page("Edited FITS"), n(hygiene::KIND_EDITED)},
                           {tr_page("Duplicates"), n(hygiene::KIND_DUPLICATE)},
                           {tr_page("Unreadable FITS"), n(hygiene::KIND_UNREADABLE)},
                           {tr_page("Incomplete FITS"), n(hygiene::KIND_INCOMPLETE)},
                           {tr_page("Outside pool"), n(hygiene::KIND_POOL_STRAY)},
                           {tr_page("XISF"), n(hygiene::KIND_XISF)}});
    // Emitted last, so that a listener asking for the rail count, the error or the report state
    // gets the new values.
    emit loaded();
}

int HygienePage::rail_count() const { return _model->rowCount(); }

// The pointer leads into a record of the model. Callers copy or compare the finding at once and do
// not keep the pointer, since new records would leave it dangling.
const hygiene::Finding* HygienePage::current_finding() const
{
    QModelIndex current = table_->currentIndex();
    if (!current.isValid()) return nullptr;
    const HygieneRow* row = _model->row_as<HygieneRow>(current.row());
    return row ? &row->finding : nullptr;
}

void HygienePage::update_action()
{
    // Until the look-up answers, the action offers nothing it may not keep.
    show_action_->setEnabled(false);
    show_action_->setToolTip(QString());
    const hygiene::Finding* finding = current_finding();
    // With no current row nothing new is looked up. An answer still on its way is then turned down
    // by action_resolved().
    if (!finding) return;
    resolve_job_->restart(finding_lookup(*finding));
}

void HygienePage::action_resolved(const HygieneResolved& resolved)
{
    // The answer for a row that is no longer current changes nothing.
    const hygiene::Finding* finding = current_finding();
    // Findings are compared by value and not by row number, so an answer stays good when sorting
    // has moved the row or a reload has brought the same finding again.
    if (!finding || !(*finding == resolved.finding)) return;
    show_action_->setEnabled(bool(resolved.path));
    show_action_->setToolTip(resolved.path ? tr_page("Open the folder this finding's file is in.")
                                           : reason_tooltip(resolved.reason.value_or(std::string())));
}

void HygienePage::show_in_file_manager()
{
    const hygiene::Finding* finding = current_finding();
    if (!finding) return;
    // Looked up again: the drive may have gone since the action was offered.
    open_job_->restart(finding_lookup(*finding));
}

// Opens the folder of the finding the action was triggered on, even when another row has become
// current in the meantime.
void HygienePage::open_resolved(const HygieneResolved& resolved)
{
    if (!resolved.path) {
        // The file can no longer be placed. This disables the action at once and starts a look-up
        // for the current row, whose reason then becomes the tooltip.
        update_action();
        return;
    }
    open_folder(resolved.folder);
}

// fromLocalFile() builds a proper file URL, so a space or a "#" in the path is not taken for URL
// syntax.
void HygienePage::open_folder(const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); }

}  // namespace keldary::ui
