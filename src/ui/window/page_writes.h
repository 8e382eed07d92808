#pragma once
// The writes a page makes (an assignment, a rating, a saved setup), off the
// window's thread: each is its own short unit of work on one BackgroundJob,
// run in the order they were asked for, so the window never waits for the
// write lock while a scan or an assessment holds it. The owner hears of each
// write's end on its own thread and reads again as it sees fit (the change
// notice tells the other pages).
#include "db/engine.h"

#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>

class QTimer;

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

namespace keldary::ui {

class BackgroundJob;

// Whether a change made in the window waits for the catalogue's write lock
// that another program (or a long run) holds: past a short wait the window
// says so, and the change still lands once the lock is free.
class CatalogueWaitNotice : public QObject {
    Q_OBJECT
public:
    static CatalogueWaitNotice& instance();
    bool waiting() const { return waiting_ > 0; }
    // The sentence the window shows while a change waits.
    static QString text();

signals:
    void changed(bool waiting);

private:
    friend class PageWrites;
    void add(int delta);
    int waiting_ = 0;
};

class PageWrites : public QObject {
    Q_OBJECT
public:
    using Body = std::function<QVariant(db::Session&)>;
    using Done = std::function<void(const QVariant&)>;
    using Refused = std::function<void(const QString&)>;

    explicit PageWrites(const QString& thread_name, QObject* parent = nullptr);
    ~PageWrites() override;

    // Runs body in a unit of work of its own after the writes asked for
    // before it, holding the write lock from its start (waited for while
    // another connection holds it). on_done gets body's result once it is committed; on_refused
    // gets the message when body threw and nothing was stored. Both run on
    // the owner's thread; a write ended by stop() calls neither.
    void submit(Body body, Done on_done = {}, Refused on_refused = {});
    // The same, and once body is committed, `read` runs in a unit of work of
    // its own on the same thread (what the page shows again of the change);
    // on_done gets read's result, or an empty QVariant when that read failed
    // (the write stands: the owner reads again as it would anyway).
    void submit_then_read(Body body, Body read, Done on_done, Refused on_refused = {});
    // The body, with a refusal of type Refusal (a name taken, the archive
    // changed while a dialog was open) ended as an answer instead of a
    // failure: its unit of work is rolled back, so nothing of it is stored,
    // and on_done gets an answer for which refused() is true.
    template <class Refusal, class F>
    static Body refusable(F body)
    {
        return [body = std::move(body)](db::Session& s) -> QVariant {
            try {
                return body(s);
            } catch (const Refusal&) {
                s.rollback();
                return QVariantMap{{refused_key(), true}};
            }
        };
    }
    static bool refused(const QVariant& answer) { return answer.toMap().value(refused_key()).toBool(); }
    // A write runs or waits.
    bool busy() const;
    // For the owner's reload(): while a write runs or waits, the reload is
    // held back (true) and `reload` runs after the last of them only when
    // another commit came meanwhile; the commit's own notice is answered by
    // on_done. False, and nothing held, when no write is on its way.
    bool hold_reload(std::function<void()> reload);
    // Ends the running write (its unit of work rolls back) and drops those
    // waiting; for closing the window.
    void stop();

private:
    static QString refused_key() { return QStringLiteral("refused"); }
    struct Write {
        Body body;
        Body read;
        Done on_done;
        Refused on_refused;
    };
    void start_next();
    void finish(const std::function<void(Write&)>& report);
    void watch_lock();
    void stop_watching_lock();

    BackgroundJob* job_;
    std::function<void()> held_reload_;
    // The newest commit number when the last write (and its read) ended.
    quint64 seen_serial_ = 0;
    std::deque<Write> waiting_;
    bool running_ = false;
    Write current_;
    // The running write's wait for the lock: the moment (steady clock, ms)
    // it asked, 0 before, -1 once it holds the lock.
    std::shared_ptr<std::atomic<int64_t>> asked_at_;
    QTimer* lock_watch_ = nullptr;
    bool told_waiting_ = false;
};

}  // namespace keldary::ui
