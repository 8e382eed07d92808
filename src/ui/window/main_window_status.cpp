// The status bar: archive totals and the long-work display.
#include "base/logs.h"
#include "db/engine.h"
#include "ui/window/main_window.h"
#include "ui/window/main_window_internal.h"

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
    _progress = new QProgressBar;
    _progress->setMaximumWidth(220);
    _progress->setTextVisible(false);
    _progress->hide();
    bar->addPermanentWidget(_progress);
    _status_archive = new QLabel;
    _status_archive->setObjectName(QStringLiteral("statusArchive"));
    bar->addPermanentWidget(_status_archive);
    _status_storage = new QLabel;
    _status_storage->setObjectName(QStringLiteral("statusStorage"));
    bar->addPermanentWidget(_status_storage);
    _work_timer = new QTimer(this);
    _work_timer->setInterval(1000);
    connect(_work_timer, &QTimer::timeout, this, [this] { _report_slow_work(); });
}

QString MainWindow::archive_text() const { return _status_archive->text(); }
QString MainWindow::storage_text() const { return _status_storage->text(); }

void MainWindow::_refresh_totals()
{
    const auto totals = db::session_scope([](db::Session& s) { return stats::archive_totals(s); });
    if (totals.frames == 0) {
        _status_archive->setText(mw_tr("No archive scanned"));
        _status_storage->clear();
        return;
    }
    _status_archive->setText(
        mw_tr("{frames} frames, {lights} lights, {integration} integration")
            .replace(QStringLiteral("{frames}"), QString::number(totals.frames))
            .replace(QStringLiteral("{lights}"), QString::number(totals.lights))
            .replace(QStringLiteral("{integration}"),
                     QString::fromStdString(stats::format_duration(static_cast<double>(totals.integration_seconds)))));
    _status_storage->setText(QString::fromStdString(stats::format_bytes(totals.total_bytes)));
}

void MainWindow::_start_work(const QString& message, int total)
{
    _progress->setRange(0, total > 0 ? total : 0);
    _progress->setValue(0);
    _progress->show();
    _show_work(message);
}

void MainWindow::_update_work(int current, int total, const QString& name)
{
    _progress->setRange(0, total > 0 ? total : 0);
    _progress->setValue(current);
    _progress->show();
    _show_work(QStringLiteral("%1/%2  %3").arg(current).arg(total).arg(name));
}

void MainWindow::_show_work(const QString& text)
{
    _work_message = text;
    _work_since.start();
    _work_timer->start();
    statusBar()->showMessage(text);
}

void MainWindow::_report_slow_work()
{
    if (!_work_since.isValid()) return;
    const qint64 seconds = _work_since.elapsed() / 1000;
    if (seconds < kSlowWorkSeconds) return;
    statusBar()->showMessage(mw_tr("{step} — {seconds} s on this one")
                                 .replace(QStringLiteral("{step}"), _work_message)
                                 .replace(QStringLiteral("{seconds}"), QString::number(seconds)));
}

void MainWindow::_finish_work(const QString& message)
{
    _work_timer->stop();
    _work_since.invalidate();
    _progress->hide();
    if (message.isEmpty())
        statusBar()->clearMessage();
    else
        statusBar()->showMessage(message, kFinishedMessageMs);
}

void MainWindow::_fail_work(const QString& title, const QString& message)
{
    _work_timer->stop();
    _work_since.invalidate();
    _progress->hide();
    statusBar()->clearMessage();
    QMessageBox::critical(this, title, message);
}

}  // namespace keldary::ui
