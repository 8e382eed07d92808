#include "ui/window/page_writes.h"

#include "base/logs.h"
#include "db/change_notice.h"
#include "db/engine.h"
#include "ui/window/background_job.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <utility>

namespace keldary::ui {

namespace {

// How long a change may wait for the write lock before the window says so:
// past a blink, short of a user wondering whether the click was taken.
constexpr int64_t kLockWaitNoticeMs = 1000;
constexpr int kLockWatchIntervalMs = 200;

int64_t steady_ms()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

CatalogueWaitNotice& CatalogueWaitNotice::instance()
{
    static CatalogueWaitNotice notice;
    return notice;
}

QString CatalogueWaitNotice::text()
{
    return QCoreApplication::translate("PageWrites",
                                       "The catalogue is busy: another program is writing to it. Your change waits "
                                       "and is saved as soon as the catalogue is free.");
}

void CatalogueWaitNotice::add(int delta)
{
    const bool before = waiting();
    waiting_ = std::max(0, waiting_ + delta);
    if (waiting() != before) emit changed(waiting());
}

PageWrites::PageWrites(const QString& thread_name, QObject* parent)
    : QObject(parent), job_(new BackgroundJob(thread_name, this)), lock_watch_(new QTimer(this))
{
    lock_watch_->setInterval(kLockWatchIntervalMs);
    connect(lock_watch_, &QTimer::timeout, this, &PageWrites::watch_lock);
    // A write waiting for the lock behind a scan gives up when the window
    // closes; what it did rolls back with its unit of work.
    job_->set_stops_statements(true);
    connect(job_, &BackgroundJob::finished, this, [this](const QVariant& answer) {
        const QVariantList parts = answer.toList();
        const QVariant result = parts.value(0);
        seen_serial_ = std::max<quint64>(seen_serial_, parts.value(1).toULongLong());
        finish([&](Write& w) {
            if (w.on_done) w.on_done(result);
        });
    });
    connect(job_, &BackgroundJob::failed, this, [this](const QString& message) {
        finish([&](Write& w) {
            if (w.on_refused) w.on_refused(message);
        });
    });
    connect(job_, &BackgroundJob::cancelled, this, [this] { finish([](Write&) {}); });
}

void PageWrites::submit(Body body, Done on_done, Refused on_refused)
{
    waiting_.push_back(Write{std::move(body), {}, std::move(on_done), std::move(on_refused)});
    if (!running_) start_next();
}

void PageWrites::submit_then_read(Body body, Body read, Done on_done, Refused on_refused)
{
    waiting_.push_back(Write{std::move(body), std::move(read), std::move(on_done), std::move(on_refused)});
    if (!running_) start_next();
}

PageWrites::~PageWrites() { stop_watching_lock(); }

bool PageWrites::busy() const { return running_ || !waiting_.empty(); }

void PageWrites::watch_lock()
{
    const int64_t asked = asked_at_ ? asked_at_->load() : -1;
    if (!running_ || asked < 0) {
        stop_watching_lock();
        return;
    }
    if (asked > 0 && !told_waiting_ && steady_ms() - asked >= kLockWaitNoticeMs) {
        told_waiting_ = true;
        CatalogueWaitNotice::instance().add(1);
    }
}

void PageWrites::stop_watching_lock()
{
    lock_watch_->stop();
    if (std::exchange(told_waiting_, false)) CatalogueWaitNotice::instance().add(-1);
}

bool PageWrites::hold_reload(std::function<void()> reload)
{
    if (!busy()) return false;
    held_reload_ = std::move(reload);
    return true;
}

void PageWrites::stop()
{
    waiting_.clear();
    held_reload_ = nullptr;
    job_->stop();
    running_ = false;
    current_ = {};
    stop_watching_lock();
}

void PageWrites::start_next()
{
    if (running_ || waiting_.empty()) return;
    current_ = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = true;
    asked_at_ = std::make_shared<std::atomic<int64_t>>(0);
    lock_watch_->start();
    job_->start([body = current_.body, read = current_.read, asked_at = asked_at_](JobContext& ctx) {
        // The lock is taken before the body reads anything: SQLite fails a
        // unit that has read and then asks for the lock at once instead of
        // letting it wait (that wait could deadlock), so a rename or a mosaic
        // change would fail while a scan writes. Taken first, the lock is
        // waited for like any other, and a stop ends the wait.
        QVariant result = db::session_scope([&body, &asked_at](db::Session& s) {
            asked_at->store(steady_ms());
            s.lock_for_writing();
            asked_at->store(-1);
            return body(s);
        });
        if (read) {
            try {
                result = db::session_scope(read);
            } catch (const std::exception& e) {
                // Stopped or failed after the write was stored: no refusal.
                if (!ctx.stop_requested())
                    log::get("keldary.ui.window").warning(std::string("reading after a write failed: ") + e.what());
                result = QVariant();
            }
        }
        return QVariant(QVariantList{result, QVariant::fromValue(quint64(db::last_change_serial()))});
    });
}

void PageWrites::finish(const std::function<void(Write&)>& report)
{
    Write done = std::exchange(current_, {});
    running_ = false;
    stop_watching_lock();
    // The owner's handler may ask for the next write itself; it runs after
    // those already waiting.
    log::guard([&] { report(done); });
    start_next();
    if (busy() || !held_reload_) return;
    // A commit after the page's own (another page, a scan) still needs the
    // reload the window asked for meanwhile.
    auto reload = std::exchange(held_reload_, nullptr);
    if (db::last_change_serial() > seen_serial_) log::guard([&] { reload(); });
}

}  // namespace keldary::ui
