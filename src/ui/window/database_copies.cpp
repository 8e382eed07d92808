#include "ui/window/database_copies.h"

#include "base/logs.h"
#include "base/paths.h"
#include "base/text.h"
#include "db/database_reset_summary.h"
#include "db/engine.h"
#include "db/full_disk.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/window/background_job.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <ctime>
#include <set>

namespace keldary::ui {
namespace {
// One copy's check, as the checking job hands it over.
struct CheckedCopy {
    std::filesystem::path path;
    db::SnapshotCheck check;
};
// The copy "Copy now" made, as its job hands it over.
struct TakenCopy {
    std::filesystem::path path;
};
// What a reset would remove and its safety copy, or where getting them
// stopped (the summary's error, or the copy's).
struct ResetPrepared {
    db::ResetSummary summary;
    std::filesystem::path safety;
    std::optional<QString> summary_error;
    std::optional<QString> copy_error;
};
// The file that now keeps what a restore replaced, or why the restore failed.
struct RestoreDone {
    QString when;
    std::optional<std::filesystem::path> kept;
    QString error;
};
}  // namespace
}  // namespace keldary::ui

Q_DECLARE_METATYPE(keldary::ui::CheckedCopy)
Q_DECLARE_METATYPE(keldary::ui::TakenCopy)
Q_DECLARE_METATYPE(keldary::ui::ResetPrepared)
Q_DECLARE_METATYPE(keldary::ui::RestoreDone)
Q_DECLARE_METATYPE(keldary::db::Snapshot)

namespace keldary::ui {

namespace {

QString tr_b(const char* text) { return QCoreApplication::translate("BackupDialog", text); }

const log::Logger& logger() { return log::get("keldary.ui.database_copies"); }

QString file_name(const std::filesystem::path& p) { return QString::fromStdString(p.filename().string()); }

QString folder_text() { return QString::fromStdString(db::backup_dir().string()); }

bool same_check(const std::optional<db::SnapshotCheck>& a, const std::optional<db::SnapshotCheck>& b)
{
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return a->missing_rows == b->missing_rows && a->extra_rows == b->extra_rows &&
        a->missing_tables == b->missing_tables && a->empty == b->empty && a->error == b->error &&
        a->damage == b->damage && a->compared == b->compared;
}

QString fill(QString text, std::initializer_list<std::pair<const char*, QString>> values)
{
    // Named placeholders are filled after translation, so a translation may
    // reorder them freely.
    for (const auto& [name, value] : values) text.replace(QString("{%1}").arg(name), value);
    return text;
}

// The file the process-wide engine has open (the user's catalogue unless a
// test or the render opened another), so a restore or reset replaces that one.
std::optional<std::filesystem::path> open_catalogue()
{
    if (auto engine = db::current_engine()) return engine->path();
    return std::nullopt;
}

// A full disk is named as such, with its room and what to free.
QString error_text(const std::exception& e) { return QString::fromStdString(db::failure_text(e)); }

std::function<void()>& restore_hook()
{
    static std::function<void()> hook;
    return hook;
}

}  // namespace

void set_restore_hook_for_tests(std::function<void()> hook) { restore_hook() = std::move(hook); }

bool CopyEntry::operator==(const CopyEntry& other) const
{
    const auto& a = snapshot;
    const auto& b = other.snapshot;
    return checking == other.checking && a.path == b.path && a.kind == b.kind && a.taken_at == b.taken_at &&
        a.size_bytes == b.size_bytes && same_check(a.check, b.check);
}

QString copy_taken_text(const db::Snapshot& s)
{
    const std::time_t t = std::chrono::system_clock::to_time_t(s.taken_at);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return QString::fromLatin1(buf) + " UTC";
}

QString copy_reason_text(const db::Snapshot& s)
{
    if (s.kind == db::ROUTINE) return tr_b("weekly");
    if (s.kind == db::MIGRATION) return tr_b("before a structure change");
    if (s.kind == db::SAFETY) return tr_b("before a removal or reset");
    if (s.kind == db::ON_REQUEST) return tr_b("made on request");
    return tr_b("replaced by a restore");
}

QString copy_age_text(double age_days)
{
    if (age_days < 1.0) return tr_b("today");
    if (age_days < 2.0) return tr_b("yesterday");
    return QCoreApplication::translate("BackupDialog", "%Ln day(s)", nullptr, int(std::nearbyint(age_days)));
}

QString copy_size_text(std::uintmax_t bytes)
{
    return QString::fromStdString(format_fixed(double(bytes) / 1000000.0, 1)) + " MB";
}

QString copy_contents_text(const std::optional<db::SnapshotCheck>& check)
{
    if (!check) return tr_b("not checked");
    if (check->error) return tr_b("unreadable");
    if (check->damage) return tr_b("damaged \u2014 failed its integrity check");
    if (!check->compared) return tr_b("sound \u2014 the current database could not be read");
    // A sound copy without a single row is a copy of a catalogue that was
    // still empty then (the first start's), not a copy that broke off.
    if (check->empty) return tr_b("empty \u2014 made before anything was catalogued");
    if (!check->missing_tables.empty()) return tr_b("incomplete \u2014 tables missing");
    if (check->missing_rows > 0)
        return QCoreApplication::translate("BackupDialog", "%Ln row(s) fewer than now", nullptr,
                                           int(check->missing_rows));
    if (check->extra_rows > 0) return tr_b("older state with more rows");
    return tr_b("matches the current database");
}

BackupDialog::BackupDialog(QWidget* parent) : QDialog(parent)
{
    checks_ = new BackgroundJob(QStringLiteral("copies-check"), this);
    // A check reads a whole copy: closing the window or the program ends it
    // at once instead of waiting for the copy's last page.
    checks_->set_stops_statements(true);
    connect(checks_, &BackgroundJob::part, this, [this](const QVariant& piece) {
        const auto checked = piece.value<CheckedCopy>();
        apply_check(checked.path, checked.check);
    });
    // A copy is never cut short: closing the window waits for it and hears
    // nothing of it afterwards.
    copy_job_ = new BackgroundJob(QStringLiteral("database-copy"), this);
    connect(copy_job_, &BackgroundJob::finished, this,
            [this](const QVariant& result) { log::guard([&] { copy_finished(result.value<TakenCopy>().path); }); });
    connect(copy_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        log::guard([&] {
            set_copying(false);
            start_checks();
            warn(this, tr_b("Could not copy the database"), message);
        });
    });
    safety_job_ = new BackgroundJob(QStringLiteral("database-safety-copy"), this);
    connect(safety_job_, &BackgroundJob::finished, this, [this](const QVariant& result) {
        log::guard([&] {
            const auto prepared = result.value<ResetPrepared>();
            set_copying(false);
            if (prepared.summary_error) {
                start_checks();
                warn(this, tr_b("Could not reset the database"), *prepared.summary_error);
            } else if (prepared.copy_error) {
                start_checks();
                warn(this, tr_b("Could not make the required safety copy"),
                     fill(tr_b("The database was not reset because its safety copy failed.\n\n{error}"),
                          {{"error", *prepared.copy_error}}));
            } else {
                reset_after_safety_copy(prepared.summary, prepared.safety);
            }
        });
    });
    // A copy chosen before its check came in is checked on its own first; it
    // only reads, so closing the window ends it at once.
    precheck_job_ = new BackgroundJob(QStringLiteral("restore-check"), this);
    precheck_job_->set_stops_statements(true);
    connect(precheck_job_, &BackgroundJob::finished, this, [this](const QVariant& result) {
        log::guard([&] {
            set_copying(false);
            ask_restore(result.value<db::Snapshot>());
        });
    });
    connect(precheck_job_, &BackgroundJob::failed, this, [this] { set_copying(false); });
    connect(precheck_job_, &BackgroundJob::cancelled, this, [this] { set_copying(false); });
    restore_job_ = new BackgroundJob(QStringLiteral("database-restore"), this);
    connect(restore_job_, &BackgroundJob::finished, this, [this](const QVariant& result) {
        log::guard([&] {
            const auto done = result.value<RestoreDone>();
            restore_finished(done.when, done.kept, done.error);
        });
    });
    // Only something outside the restore's own handling ends here (its
    // failures come back as a result); the window stays usable.
    connect(restore_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        log::guard([&] { restore_finished(QString(), std::nullopt, message); });
    });
    // The open catalogue could not be counted: nothing can be compared.
    connect(checks_, &BackgroundJob::failed, this, [this] {
        for (auto& entry : entries_) entry.checking = false;
        show_entries();
        show_check_progress();
    });
    connect(checks_, &BackgroundJob::finished, this, [this] { show_check_progress(); });
    connect(checks_, &BackgroundJob::cancelled, this, [this] { show_check_progress(); });
    ask_yes = [](QWidget* p, const QString& title, const QString& text) {
        return QMessageBox::question(p, title, text, QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) ==
            QMessageBox::Yes;
    };
    ask_text = [](QWidget* p, const QString& title, const QString& label) -> std::optional<QString> {
        bool ok = false;
        const QString text = QInputDialog::getText(p, title, label, QLineEdit::Normal, QString(), &ok);
        if (!ok) return std::nullopt;
        return text;
    };
    warn = [](QWidget* p, const QString& title, const QString& text) { QMessageBox::warning(p, title, text); };
    inform = [](QWidget* p, const QString& title, const QString& text) { QMessageBox::information(p, title, text); };
    open_url = [](const QUrl& url) { return QDesktopServices::openUrl(url); };

    setWindowTitle(tr_b("Database copies"));
    setMinimumSize(680, 380);
    auto* layout = new QVBoxLayout(this);

    layout->addWidget(new SectionHeader(tr_b("Copies of the database"), this));
    auto* intro = new QLabel(
        tr_b("One copy is made on the first start of each week and one before any change to the database's own "
             "structure. The frames can always be read from the archive again \u2014 what these hold that the archive "
             "does not is everything you decided: filter passbands, sites, target and equipment names, thresholds."));
    intro->setWordWrap(true);
    intro->setEnabled(false);
    layout->addWidget(intro);

    auto col = columns_for<CopyEntry>();
    model_ = new RecordTableModel(
        {
            col(tr_b("Taken"), [](const CopyEntry& e) { return copy_taken_text(e.snapshot); })
                .sort_by([](const CopyEntry& e) { return qint64(e.snapshot.taken_at.time_since_epoch().count()); }),
            col(tr_b("Reason"), [](const CopyEntry& e) { return copy_reason_text(e.snapshot); }),
            // Older copies are further back in time: the age sorts by when the copy was taken.
            col(tr_b("Age"), [](const CopyEntry& e) { return copy_age_text(e.snapshot.age_days()); })
                .right()
                .sort_by([](const CopyEntry& e) { return -qint64(e.snapshot.taken_at.time_since_epoch().count()); }),
            col(tr_b("Size"), [](const CopyEntry& e) { return copy_size_text(e.snapshot.size_bytes); })
                .right()
                .sort_by([](const CopyEntry& e) { return qint64(e.snapshot.size_bytes); }),
            col(tr_b("Contents"),
                [](const CopyEntry& e) {
                    return e.checking ? tr_b("checking\u2026") : copy_contents_text(e.snapshot.check);
                }),
        },
        this);
    TableOptions options;
    options.empty_text = tr_b("No copies yet. The first is made on the next start.");
    table_ = make_table(model_, options, this);
    table_->sortByColumn(0, Qt::DescendingOrder);  // newest first, like the folder listing
    layout->addWidget(table_, 1);

    progress_ = new QLabel(this);
    progress_->setObjectName(QStringLiteral("copiesCheckProgress"));
    progress_->setEnabled(false);
    progress_->hide();
    layout->addWidget(progress_);

    location_ = new QLabel(this);
    location_->setWordWrap(true);
    location_->setEnabled(false);
    layout->addWidget(location_);

    auto* row = new QHBoxLayout;
    button_now_ = new QPushButton(tr_b("Copy now"), this);
    button_restore_ = new QPushButton(tr_b("Restore selected\u2026"), this);
    button_open_ = new QPushButton(tr_b("Open folder"), this);
    button_reset_ = new QPushButton(tr_b("Reset database\u2026"), this);
    row->addWidget(button_now_);
    row->addWidget(button_restore_);
    row->addWidget(button_open_);
    row->addStretch(1);
    row->addWidget(button_reset_);
    layout->addLayout(row);

    auto* box = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(box);

    connect(button_now_, &QPushButton::clicked, this, &BackupDialog::copy_now);
    connect(button_restore_, &QPushButton::clicked, this, &BackupDialog::restore_selected);
    connect(button_open_, &QPushButton::clicked, this, &BackupDialog::open_folder);
    connect(button_reset_, &QPushButton::clicked, this, &BackupDialog::reset_database);

    reload();
}

BackupDialog::~BackupDialog()
{
    // A restore under way is finished first: a catalogue half put back is
    // worse than a window that takes a moment to go.
    precheck_job_->stop();
    restore_job_->stop();
    copy_job_->stop();
    safety_job_->stop();
    stop_checks();
}

QString BackupDialog::kept_line() const
{
    return fill(tr_b("{count} kept in {folder}"),
                {{"count", count_text(qint64(entries_.size()))}, {"folder", folder_text()}});
}

void BackupDialog::reload()
{
    stop_checks();
    entries_.clear();
    for (auto& s : db::snapshots()) entries_.push_back({std::move(s), true});
    show_entries();
    set_copying(copying() || restoring() || precheck_job_->busy());
    location_->setText(kept_line());
    start_checks();
    show_check_progress();
}

void BackupDialog::show_entries()
{
    // Results arrive one by one; keep the reader's selection across each refill.
    std::set<std::filesystem::path> selected;
    std::optional<std::filesystem::path> current;
    if (auto* sel = table_->selectionModel()) {
        for (const QModelIndex& i : sel->selectedRows())
            if (const auto* e = model_->row_as<CopyEntry>(i.row())) selected.insert(e->snapshot.path);
        if (const auto* e = model_->row_as<CopyEntry>(sel->currentIndex().row())) current = e->snapshot.path;
    }
    if (!model_->set_records(entries_)) return;
    table_->resizeColumnsToContents();
    fit_columns();
    auto* sel = table_->selectionModel();
    if (!sel) return;
    for (int r = 0; r < model_->rowCount(); ++r) {
        const auto* e = model_->row_as<CopyEntry>(r);
        if (!e) continue;
        const QModelIndex index = model_->index(r, 0);
        if (current && e->snapshot.path == *current) sel->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        if (selected.count(e->snapshot.path))
            sel->select(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void BackupDialog::fit_columns()
{
    // Every column takes its texts' width; the window grows to show them
    // whole (within the screen), so no check is read cut off at its edge.
    const int wanted = table_->horizontalHeader()->length() + 2 * table_->frameWidth() +
        (table_->verticalScrollBar()->isVisible() ? table_->verticalScrollBar()->width() : 0);
    const int missing = wanted - table_->width();
    if (missing <= 0) return;
    int room = width() + missing;
    if (const QScreen* screen = this->screen()) room = std::min(room, screen->availableGeometry().width());
    if (room > width()) resize(room, height());
}

void BackupDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fit_columns();
}

void BackupDialog::start_checks()
{
    if (entries_.empty()) return;
    // Opened at start when the catalogue could not be: the copies are still
    // checked on their own, so a sound one can be chosen to put back.
    const std::optional<std::filesystem::path> open = open_catalogue();
    const std::filesystem::path catalogue = open ? *open : database_path_default();
    std::vector<std::filesystem::path> paths;
    for (const auto& e : entries_) paths.push_back(e.snapshot.path);

    // Opening and checking every copy grows with the catalogue: done off the
    // window's thread, each result shown as it comes.
    checks_->start([catalogue, paths](JobContext& ctx) {
        std::optional<db::RowCounts> source;
        try {
            source = db::count_rows_of_file(catalogue);
        } catch (const db::CopyCheckStopped&) {
            throw JobCancelled{};
        } catch (const std::exception& e) {
            logger().warning(std::string("could not count the current database to compare its copies: ") + e.what());
        }
        for (const auto& path : paths) {
            ctx.check_stop();
            try {
                ctx.part(QVariant::fromValue(
                    CheckedCopy{path, source ? db::check_snapshot(path, *source) : db::check_snapshot(path)}));
            } catch (const db::CopyCheckStopped&) {
                throw JobCancelled{};
            }
        }
        return QVariant();
    });
}

void BackupDialog::stop_checks()
{
    // Results still on their way belong to a list that is gone: a stopped
    // job hands over nothing more.
    checks_->stop();
}

bool BackupDialog::checking() const
{
    for (const auto& e : entries_)
        if (e.checking) return true;
    return false;
}

void BackupDialog::wait_for_checks()
{
    precheck_job_->wait();
    restore_job_->wait();
    copy_job_->wait();
    safety_job_->wait();
    checks_->wait();
}

bool BackupDialog::copying() const { return copy_job_->busy() || safety_job_->busy(); }

bool BackupDialog::restoring() const { return restore_job_->busy(); }

void BackupDialog::reject()
{
    if (restoring()) return;
    QDialog::reject();
}

void BackupDialog::set_copying(bool on)
{
    // Without an open catalogue there is nothing to copy or reset; putting a
    // copy back is what the window is for then.
    const bool open = db::current_engine() != nullptr;
    button_now_->setEnabled(!on && open);
    button_restore_->setEnabled(!on && !entries_.empty());
    button_reset_->setEnabled(!on && open);
}

void BackupDialog::apply_check(const std::filesystem::path& path, const db::SnapshotCheck& check)
{
    for (auto& e : entries_) {
        if (e.snapshot.path != path) continue;
        e.snapshot.check = check;
        e.checking = false;
    }
    show_entries();
    show_check_progress();
}

void BackupDialog::show_check_progress()
{
    // Each copy is read whole: with large copies the list fills slowly, and
    // the line says how far it is.
    int done = 0;
    for (const auto& e : entries_)
        if (!e.checking) ++done;
    if (restoring()) return;
    const bool under_way = done < int(entries_.size()) && checks_->busy();
    progress_->setVisible(under_way);
    if (under_way)
        progress_->setText(fill(tr_b("Checking the copies: {done} of {count} done\u2026"),
                                {{"done", QString::number(done)}, {"count", QString::number(entries_.size())}}));
}

void BackupDialog::copy_now()
{
    if (copying() || restoring() || precheck_job_->busy()) return;
    stop_checks();
    auto engine = db::current_engine();
    if (!engine) engine = db::init();
    set_copying(true);
    // Copying and verifying grow with the catalogue: done off the window's
    // thread, the buttons off meanwhile.
    copy_job_->start([engine](JobContext&) {
        TakenCopy copy{db::take(*engine, db::ON_REQUEST).path};
        db::prune();
        return QVariant::fromValue(copy);
    });
}

void BackupDialog::copy_finished(const std::filesystem::path& path)
{
    set_copying(false);
    reload();
    location_->setText(
        fill(tr_b("Copied to {name}. {count} kept in {folder}"),
             {{"name", file_name(path)}, {"count", count_text(qint64(entries_.size()))}, {"folder", folder_text()}}));
}

void BackupDialog::open_folder()
{
    try {
        if (open_url) open_url(QUrl::fromLocalFile(folder_text()));
    } catch (const std::exception& e) {
        logger().warning(std::string("could not open the copies folder: ") + e.what());
    }
}

void BackupDialog::restore_selected()
{
    if (copying() || restoring() || precheck_job_->busy()) return;
    auto* sel = table_->selectionModel();
    const QModelIndex current = sel ? sel->currentIndex() : QModelIndex();
    const CopyEntry* chosen = current.isValid() ? model_->row_as<CopyEntry>(current.row()) : nullptr;
    if (!chosen) return;
    db::Snapshot snapshot = chosen->snapshot;

    if (!snapshot.check) {
        // Its check has not come in yet: the warning must not depend on
        // timing, so the copy is checked first, off the window's thread (a
        // large copy takes seconds), and the question follows.
        set_copying(true);
        const std::optional<std::filesystem::path> catalogue = open_catalogue();
        precheck_job_->start([snapshot, catalogue](JobContext&) {
            db::Snapshot checked = snapshot;
            if (restore_hook()) restore_hook()();
            try {
                checked.check = catalogue ? db::check_snapshot(checked.path, db::count_rows_of_file(*catalogue))
                                          : db::check_snapshot(checked.path);
            } catch (const db::CopyCheckStopped&) {
                throw JobCancelled{};
            } catch (const std::exception& e) {
                db::SnapshotCheck failed;
                failed.error = e.what();
                checked.check = failed;
            }
            return QVariant::fromValue(checked);
        });
        return;
    }
    ask_restore(snapshot);
}

void BackupDialog::ask_restore(const db::Snapshot& snapshot)
{
    QString warning;
    if (snapshot.check && snapshot.check->suspicious())
        warning = "\n\n" +
            fill(tr_b("Warning: this copy does not contain everything in the current database "
                      "({status})."),
                 {{"status", copy_contents_text(snapshot.check)}});
    const QString when = copy_taken_text(snapshot);
    const QString question = fill(tr_b("Everything in the database will be replaced by the copy from {when}.\n\n"
                                       "What is in it now is kept alongside the copies rather than deleted, so "
                                       "this can be undone. No image file is touched either way.{warning}"),
                                  {{"when", when}, {"warning", warning}});
    if (!ask_yes(this, tr_b("Restore this copy?"), question)) return;

    logger().info("restore: putting back " + snapshot.path.filename().string());
    stop_checks();
    const std::optional<std::filesystem::path> catalogue = open_catalogue();
    set_copying(true);
    progress_->setText(fill(tr_b("Restoring the copy from {when}\u2026"), {{"when", when}}));
    progress_->setVisible(true);
    // Putting a copy back and opening it again (an older one is brought to
    // the current structure then) grow with the catalogue: done off the
    // window's thread, which keeps drawing and refuses anything else.
    restore_job_->start([snapshot, catalogue, when](JobContext&) {
        RestoreDone done{when, std::nullopt, QString()};
        if (restore_hook()) restore_hook()();
        db::reset();
        try {
            done.kept = db::restore(snapshot, catalogue);
        } catch (const std::exception& e) {
            logger().exception("restore: failed", e);
            done.error = error_text(e);
            try {
                db::init(catalogue);
            } catch (const std::exception& again) {
                logger().exception("restore: could not reopen the catalogue", again);
            }
            return QVariant::fromValue(done);
        }
        try {
            // An older copy is brought to the current schema here, with a copy first.
            db::init(catalogue);
        } catch (const std::exception& e) {
            logger().exception("restore: could not open the restored catalogue", e);
        }
        logger().info("restore: done, what it replaced is kept as " + done.kept->filename().string());
        return QVariant::fromValue(done);
    });
}

void BackupDialog::restore_finished(const QString& when, const std::optional<std::filesystem::path>& kept,
                                    const QString& error)
{
    progress_->setVisible(false);
    if (!kept) {
        set_copying(false);
        start_checks();
        show_check_progress();
        warn(this, tr_b("Could not restore"), error);
        return;
    }
    restart_requested = true;
    reload();
    location_->setText(fill(tr_b("Restored the copy from {when}. What it replaced is kept as {replaced}."),
                            {{"when", when}, {"replaced", file_name(*kept)}}));
    inform(this, tr_b("Database restored"),
           fill(tr_b("KELDARY restarts now, so that every page opens the restored catalogue. The replaced state is "
                     "kept as {name} and can be brought back from the Database copies window afterwards."),
                {{"name", file_name(*kept)}}));
    accept();
}

void BackupDialog::reset_database()
{
    if (copying() || restoring() || precheck_job_->busy()) return;
    logger().info("reset: requested");
    stop_checks();
    auto engine = db::current_engine();
    if (!engine) engine = db::init();
    set_copying(true);
    // Counting what would go and the verified safety copy grow with the
    // catalogue: done off the window's thread. Replacing the catalogue stays
    // on it, as the catalogue is closed meanwhile.
    safety_job_->start([engine](JobContext&) {
        ResetPrepared out;
        try {
            out.summary = db::session_scope([](db::Session& s) { return db::summarise(s); });
        } catch (const std::exception& e) {
            logger().exception("reset: could not read what it would remove", e);
            out.summary_error = error_text(e);
            return QVariant::fromValue(out);
        }
        try {
            out.safety = db::take(*engine, db::SAFETY).path;
            db::prune();
        } catch (const std::exception& e) {
            logger().exception("reset: the safety copy failed", e);
            out.copy_error = error_text(e);
        }
        return QVariant::fromValue(out);
    });
}

void BackupDialog::reset_after_safety_copy(const db::ResetSummary& summary, const std::filesystem::path& safety_path)
{
    reload();

    const QString word = tr_b("RESET");
    const QString name = file_name(safety_path);
    logger().info("reset: safety copy " + safety_path.filename().string() + " made, asking for the word");
    const auto counted = [](const char* text, int64_t n) {
        return QCoreApplication::translate("BackupDialog", text, nullptr, int(n));
    };
    const QString message =
        fill(tr_b("This removes {frames} and {projects} from KELDARY. No image file is touched; scanning the folders "
                  "again rebuilds the catalogue.\n"
                  "\n"
                  "The decisions that cannot be rebuilt include:\n"
                  "\u2022 {filters}\n"
                  "\u2022 {sites}\n"
                  "\u2022 {aliases}\n"
                  "\u2022 {settings}\n"
                  "\u2022 {exclusions}\n"
                  "\u2022 {assessed}, {hand} of them decided by hand\n"
                  "\u2022 {goals}\n"
                  "\u2022 {stated} (focal length, position angle)\n"
                  "\u2022 {notes}\n"
                  "\u2022 {ratings}\n"
                  "\n"
                  "The verified safety copy {copy} was created first. Select it in this window and choose Restore "
                  "selected to undo the reset.\n"
                  "\n"
                  "Type {word} to reset the database."),
             {{"frames", counted("%Ln catalogued frame(s)", summary.frames)},
              {"projects", counted("%Ln project(s)", summary.projects)},
              {"filters", counted("%Ln described filter(s)", summary.described_filters)},
              {"sites", counted("%Ln observing site(s)", summary.sites)},
              {"aliases", counted("%Ln target and equipment alias(es)", summary.aliases)},
              {"settings", counted("%Ln saved setting(s) or threshold set(s)", summary.settings)},
              {"exclusions", counted("%Ln calibration exclusion(s)", summary.calibration_exclusions)},
              {"assessed", counted("%Ln assessed light(s)", summary.assessed_lights)},
              {"hand", count_text(summary.hand_verdicts)},
              {"goals", counted("%Ln capture goal(s)", summary.goals)},
              {"stated", counted("%Ln field value(s) stated by hand", summary.stated_values)},
              {"notes", counted("%Ln note(s)", summary.notes)},
              {"ratings", counted("%Ln project rating(s)", summary.ratings)},
              {"copy", name},
              {"word", word}});
    const std::optional<QString> typed = ask_text(this, tr_b("Reset the database?"), message);
    const bool matched = typed && QString::fromStdString(trim(typed->toStdString())) == word;
    if (!typed || !matched) {
        logger().info(std::string("reset: not confirmed (accepted=") + (typed ? "True" : "False") +
                      ", word matched=" + (matched ? "True" : "False") + ")");
        location_->setText(fill(tr_b("Safety copy {name} was made. The database was not reset."), {{"name", name}}));
        return;
    }

    stop_checks();
    const std::optional<std::filesystem::path> catalogue = open_catalogue();
    try {
        db::reset_database(catalogue);
    } catch (const std::exception& e) {
        logger().exception("reset: replacing the database failed", e);
        start_checks();
        warn(this, tr_b("Could not reset the database"), error_text(e));
        return;
    }
    logger().info("reset: done, previous catalogue kept as " + safety_path.filename().string());
    restart_requested = true;
    reload();
    location_->setText(
        fill(tr_b("Database reset. Restore {name} from this list to bring the previous catalogue and decisions back."),
             {{"name", name}}));
    inform(this, tr_b("Database reset"),
           fill(tr_b("KELDARY restarts now, so that every page opens the new, empty catalogue. The previous "
                     "catalogue is kept as {name} and can be brought back from the Database copies window "
                     "afterwards."),
                {{"name", name}}));
    accept();
}

}  // namespace keldary::ui
