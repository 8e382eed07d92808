#include "ui/window/page_writes.h"

#include "base/logs.h"
#include "db/change_notice.h"
#include "db/engine.h"
#include "ui/window/background_job.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace keldary::ui {

PageWrites::PageWrites(const QString& thread_name, QObject* parent)
    : QObject(parent), job_(new BackgroundJob(thread_name, this))
{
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

bool PageWrites::busy() const { return running_ || !waiting_.empty(); }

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
}

void PageWrites::start_next()
{
    if (running_ || waiting_.empty()) return;
    current_ = std::move(waiting_.front());
    waiting_.pop_front();
    running_ = true;
    job_->start([body = current_.body, read = current_.read](JobContext& ctx) {
        // The lock is taken before the body reads anything: SQLite fails a
        // unit that has read and then asks for the lock at once instead of
        // letting it wait (that wait could deadlock), so a rename or a mosaic
        // change would fail while a scan writes. Taken first, the lock is
        // waited for like any other, and a stop ends the wait.
        QVariant result = db::session_scope([&body](db::Session& s) {
            s.lock_for_writing();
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
