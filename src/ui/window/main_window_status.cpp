// The status bar: archive totals and the long-work display.
#include "base/logs.h"
#include "db/engine.h"
#include "db/sqlite.h"
#include "ui/kit/numbers.h"
#include "ui/window/background_job.h"
#include "ui/window/main_window.h"
#include "ui/window/main_window_internal.h"
#include "ui/window/page_writes.h"

#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>
#include <QTimer>

namespace keldary::ui {

namespace {

constexpr int SPACE_MD = 12;
constexpr int kSlowWorkSeconds = 5;
constexpr int kFinishedMessageMs = 15000;

}  // namespace

void MainWindow::_build_status_bar()
{
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);
    bar->setContentsMargins(0, 0, SPACE_MD, 0);
    progress_ = new QProgressBar;
    progress_->setMaximumWidth(220);
    progress_->setTextVisible(false);
    progress_->hide();
    bar->addPermanentWidget(progress_);
    status_archive_ = new QLabel;
    status_archive_->setObjectName(QStringLiteral("statusArchive"));
    bar->addPermanentWidget(status_archive_);
    status_storage_ = new QLabel;
    status_storage_->setObjectName(QStringLiteral("statusStorage"));
    bar->addPermanentWidget(status_storage_);
    work_timer_ = new QTimer(this);
    work_timer_->setInterval(1000);
    connect(work_timer_, &QTimer::timeout, this, [this] { _report_slow_work(); });
    // A message (the lock notice, a refusal) goes before the totals: at a
    // narrow width the totals cut it off mid-sentence. They step aside while
    // it is shown and come back with the room.
    connect(bar, &QStatusBar::messageChanged, this, [this](const QString& message) { _fit_status_message(message); });
    // A change waiting for another program's write lock is said, not silent.
    connect(&CatalogueWaitNotice::instance(), &CatalogueWaitNotice::changed, this, [this](bool waiting) {
        if (waiting)
            statusBar()->showMessage(CatalogueWaitNotice::text());
        else if (statusBar()->currentMessage() == CatalogueWaitNotice::text())
            statusBar()->clearMessage();
    });
}

void MainWindow::_fit_status_message(const QString& message)
{
    QStatusBar* bar = statusBar();
    const int needed = message.isEmpty() ? 0
                                         : bar->fontMetrics().horizontalAdvance(message) +
            status_archive_->sizeHint().width() + status_storage_->sizeHint().width() + 4 * SPACE_MD;
    const bool room = needed <= bar->contentsRect().width();
    status_archive_->setVisible(room);
    status_storage_->setVisible(room);
}

QString MainWindow::archive_text() const { return status_archive_->text(); }
QString MainWindow::storage_text() const { return status_storage_->text(); }

namespace {

// The totals travel between threads as a plain list.
QVariant totals_to_variant(const stats::ArchiveTotals& t)
{
    return QVariantList{QVariant::fromValue(qint64(t.frames)), QVariant::fromValue(qint64(t.lights)),
                        t.integration_seconds, t.usable_integration_seconds,
                        QVariant::fromValue(qint64(t.total_bytes))};
}

stats::ArchiveTotals totals_from_variant(const QVariant& v)
{
    const QVariantList l = v.toList();
    stats::ArchiveTotals t;
    if (l.size() != 5) return t;
    t.frames = l[0].toLongLong();
    t.lights = l[1].toLongLong();
    t.integration_seconds = l[2].toDouble();
    t.usable_integration_seconds = l[3].toDouble();
    t.total_bytes = l[4].toLongLong();
    return t;
}

}  // namespace

std::function<QVariant(JobContext&)> catalogue_read_job(std::function<QVariant(db::Session&)> read)
{
    // A connection of the job's own, closed with it: job threads come and go,
    // and the engine keeps a connection per thread for the life of the process.
    const std::filesystem::path path = db::init()->path();
    return [path, read = std::move(read)](JobContext&) {
        db::Connection conn(path.string());
        db::configure_connection(conn);
        db::Session session(conn);
        QVariant result = read(session);
        session.commit();
        return result;
    };
}

bool MainWindow::totals_pending() const { return totals_job_ && totals_job_->loading(); }

// The totals take a full pass over the frames (a third of a second at a
// million): read off the GUI thread, the latest request winning.
void MainWindow::_refresh_totals()
{
    if (!totals_job_) {
        totals_job_ = new BackgroundJob(QStringLiteral("keldary-totals"), this);
        totals_job_->set_stops_statements(true);
        connect(totals_job_, &BackgroundJob::finished, this, [this](const QVariant& result) {
            // A change came in while this read ran: its figures are already
            // old, and the read that follows shows the new ones.
            if (totals_job_->loading()) return;
            log::guard([&] { _show_totals(totals_from_variant(result)); });
        });
        connect(totals_job_, &BackgroundJob::failed, this, [](const QString& message) {
            log::get("keldary.ui.main_window").error("could not read the archive totals: " + message.toStdString());
        });
    }
    // One read at a time; a request while one runs follows it once.
    totals_job_->request(
        catalogue_read_job([](db::Session& s) { return totals_to_variant(stats::archive_totals(s)); }));
}

void MainWindow::_show_totals(const stats::ArchiveTotals& totals)
{
    if (totals.frames == 0) {
        status_archive_->setText(mw_tr("No archive scanned"));
        status_storage_->clear();
        return;
    }
    status_archive_->setText(
        mw_tr("{frames}, {lights}, {integration} integration")
            .replace(QStringLiteral("{frames}"),
                     QCoreApplication::translate("MainWindow", "%Ln frame(s)", nullptr, int(totals.frames)))
            .replace(QStringLiteral("{lights}"),
                     QCoreApplication::translate("MainWindow", "%Ln light(s)", nullptr, int(totals.lights)))
            .replace(QStringLiteral("{integration}"),
                     decimals_in_language(stats::format_duration(totals.integration_seconds))));
    status_storage_->setText(decimals_in_language(stats::format_bytes(totals.total_bytes)));
}

void MainWindow::_start_work(const QString& message, int total)
{
    progress_->setRange(0, total > 0 ? total : 0);
    progress_->setValue(0);
    progress_->show();
    _show_work(message);
}

void MainWindow::_update_work(int current, int total, const QString& name)
{
    progress_->setRange(0, total > 0 ? total : 0);
    progress_->setValue(current);
    progress_->show();
    _show_work(QStringLiteral("%1/%2  %3").arg(current).arg(total).arg(name));
}

void MainWindow::_show_work(const QString& text)
{
    work_message_ = text;
    work_since_.start();
    work_timer_->start();
    statusBar()->showMessage(text);
}

void MainWindow::_report_slow_work()
{
    if (!work_since_.isValid()) return;
    const qint64 seconds = work_since_.elapsed() / 1000;
    if (seconds < kSlowWorkSeconds) return;
    // Work without a count (planning, a run waiting for the catalogue) has
    // no item of its own to blame the time on.
    const bool counted = progress_->maximum() > 0;
    statusBar()->showMessage(
        (counted ? mw_tr("{step} — {seconds} s on this one") : mw_tr("{step} — {seconds} s so far"))
            .replace(QStringLiteral("{step}"), work_message_)
            .replace(QStringLiteral("{seconds}"), QString::number(seconds)));
}

void MainWindow::_finish_work(const QString& message)
{
    work_timer_->stop();
    work_since_.invalidate();
    progress_->hide();
    if (message.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(message, kFinishedMessageMs);
}

void MainWindow::_fail_work(const QString& title, const QString& message)
{
    work_timer_->stop();
    work_since_.invalidate();
    progress_->hide();
    statusBar()->clearMessage();
    QMessageBox::critical(this, title, message);
}

}  // namespace keldary::ui
