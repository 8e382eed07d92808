#include "base/threads.h"
#include "db/engine.h"
#include "db/sqlite.h"
#include "domain/context/filters.h"
#include "domain/projects/capture_goals.h"
#include "support/event_wait.h"
#include "support/stats_fixture.h"
#include "ui/projects/dossier_read.h"
#include "ui/projects/signal_record.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <vector>

using namespace keldary;
using test::FrameRow;

namespace {

// What the read function saw on the read thread; read on the GUI thread once
// the answer has arrived.
struct ReadProbe {
    std::mutex mutex;
    // Held weakly: a read's thread is gone once a later job has ended it.
    std::vector<QPointer<QThread>> threads;
    std::vector<std::string> names;
    std::atomic<int64_t> inventory_reads{0};
    std::atomic<bool> entered{false};
};

// The dossier's own read, with what a test needs to know about where it ran
// and whether it walked the archive for the filter inventory.
ui::DossierReadFunction probed(ReadProbe& probe, int sleep_ms = 0)
{
    return [&probe, sleep_ms](const ui::DossierRequest& request) {
        probe.entered = true;
        if (sleep_ms) QThread::msleep(sleep_ms);
        ui::DossierRead read = ui::read_dossier(request);
        probe.inventory_reads = ui::dossier_inventory_cache().reads();
        std::lock_guard lock(probe.mutex);
        probe.threads.push_back(QThread::currentThread());
        probe.names.push_back(current_thread_name());
        return read;
    };
}

class DossierReadTest : public test::StatsCatalogue {
protected:
    // A night of Ha lights for the project.
    void lights(int64_t project, const std::string& date, int count = 2)
    {
        const int64_t b = block(project, date, std::string("Cam"));
        for (int i = 0; i < count; ++i) {
            FrameRow row;
            row.project_id = project;
            row.session_id = b;
            row.filter = "Ha";
            row.captured_at = date + "T22:0" + std::to_string(i) + ":00+00:00";
            frame(row);
        }
    }

    // A project whose lights carry the name "Ha", described as a narrowband Ha filter.
    int64_t described_project()
    {
        const int64_t id = project("M 42");
        lights(id, "2024-11-02");
        describe_ha("narrowband");
        return id;
    }

    static void describe_ha(const std::string& kind)
    {
        db::session_scope([&](db::Session& s) {
            filters::FilterDescription d;
            d.kind = kind;
            if (kind == "narrowband") d.lines = Json::array({filters::line_entry("Ha", 7.0)});
            if (kind == "broadband") d.effective_width_nm = 300.0;
            filters::save_definition(s, "Ha", d);
        });
    }

    // One read through the controller, waited for.
    ui::DossierAnswer read_once(ui::DossierReadController& reader, int64_t project)
    {
        ui::DossierAnswer answer;
        auto connection = QObject::connect(&reader, &ui::DossierReadController::finished, &reader,
                                           [&answer](const ui::DossierAnswer& a) { answer = a; });
        ui::DossierRequest request;
        request.project_id = project;
        reader.request(request);
        const bool arrived = test::wait_for([&] { return answer != nullptr; });
        QObject::disconnect(connection);
        EXPECT_TRUE(arrived) << "no answer for project " << project;
        return answer;
    }

    // The signal lines as a read on a fresh unit of work of this thread sees them, uncached.
    static std::vector<std::string> uncached_signal_lines()
    {
        return db::session_scope(
            [](db::Session& s) { return capture_goals::project_signal_lines(s, std::vector<std::string>{"Ha"}); });
    }
};

}  // namespace

// Each read runs as a job of its own, off the window's thread, and what the
// reads share is the inventory: the second and third read of an unchanged
// archive do not walk it again, although they run on other threads.
TEST_F(DossierReadTest, ReadsRunOffTheWindowOnNamedThreadsAndShareTheInventory)
{
    const int64_t id = described_project();
    ReadProbe probe;
    ui::DossierReadController reader(nullptr, probed(probe));
    bool busy_while_handled = true;
    QObject::connect(&reader, &ui::DossierReadController::finished, &reader,
                     [&](const ui::DossierAnswer&) { busy_while_handled = reader.busy(); });

    const int64_t walks = ui::dossier_inventory_cache().reads();
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(read_once(reader, id));
    EXPECT_FALSE(busy_while_handled) << "the read is over while its answer is handled";
    EXPECT_FALSE(reader.loading());
    EXPECT_EQ(probe.inventory_reads - walks, 1) << "the inventory was walked once for three reads";
    std::vector<QPointer<QThread>> threads;
    {
        std::lock_guard lock(probe.mutex);
        ASSERT_EQ(probe.threads.size(), 3u);
        threads = probe.threads;
        EXPECT_EQ(probe.names, (std::vector<std::string>(3, "dossier-read")));
    }
    for (const auto& thread : threads) EXPECT_NE(thread.data(), QThread::currentThread());

    reader.stop();
    for (const auto& thread : threads) EXPECT_TRUE(!thread || thread->isFinished()) << "stop ends the read threads";
    test::SignalRecord started(&reader, &ui::DossierReadController::started);
    ui::DossierRequest request;
    request.project_id = id;
    reader.request(request);
    QCoreApplication::processEvents();
    EXPECT_EQ(started.count(), 0) << "a stopped controller reads nothing";
    EXPECT_FALSE(reader.loading());
}

TEST_F(DossierReadTest, StopWaitsForTheRunningReadAndPassesNothingOn)
{
    const int64_t id = described_project();
    ReadProbe probe;
    ui::DossierReadController reader(nullptr, probed(probe, 200));
    test::SignalRecord finished(&reader, &ui::DossierReadController::finished);
    test::SignalRecord failed(&reader, &ui::DossierReadController::failed);
    ui::DossierRequest request;
    request.project_id = id;
    reader.request(request);
    ASSERT_TRUE(test::wait_for([&] { return probe.entered.load(); }));
    reader.stop();
    {
        std::lock_guard lock(probe.mutex);
        // Its statements are too short to be stopped midway (a long one is: below).
        EXPECT_EQ(probe.threads.size(), 1u) << "stop returned before the read was over";
    }
    EXPECT_FALSE(reader.busy());
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(failed.count(), 0);
}

namespace {

// A dossier read whose query runs for minutes unless it is stopped.
ui::DossierReadFunction endless(std::atomic<bool>& entered)
{
    return [&entered](const ui::DossierRequest& request) {
        entered = true;
        if (request.project_id == 1)
            db::session_scope([](db::Session& s) {
                s.scalar_int("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000000000)"
                             " SELECT sum(i) FROM n");
            });
        return ui::read_dossier(request);
    };
}

}  // namespace

TEST_F(DossierReadTest, StoppingNeverWaitsForASlowQuery)
{
    std::atomic<bool> entered{false};
    ui::DossierReadController reader(nullptr, endless(entered));
    test::SignalRecord finished(&reader, &ui::DossierReadController::finished);
    test::SignalRecord failed(&reader, &ui::DossierReadController::failed);
    ui::DossierRequest request;
    request.project_id = 1;
    reader.request(request);
    ASSERT_TRUE(test::wait_for([&] { return entered.load(); }));
    // The query runs for minutes unless it is stopped: stop() returning at
    // all is the proof that it did not wait for it, on a machine of any speed.
    reader.stop();
    EXPECT_FALSE(reader.busy());
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(finished.count(), 0);
    EXPECT_EQ(failed.count(), 0);
}

TEST_F(DossierReadTest, AnotherProjectAskedForStopsTheSlowReadOfTheFormer)
{
    const int64_t first = described_project();
    ASSERT_EQ(first, 1);
    const int64_t other = project("M 31");
    lights(other, "2024-11-03");
    std::atomic<bool> entered{false};
    ui::DossierReadController reader(nullptr, endless(entered));
    std::vector<int64_t> answered;
    test::SignalRecord failed(&reader, &ui::DossierReadController::failed);
    QObject::connect(&reader, &ui::DossierReadController::finished, &reader,
                     [&](const ui::DossierAnswer& read) { answered.push_back(read->request.project_id); });
    ui::DossierRequest request;
    request.project_id = first;
    reader.request(request);
    ASSERT_TRUE(test::wait_for([&] { return entered.load(); }));
    request.project_id = other;
    reader.request(request);
    ASSERT_TRUE(test::wait_for([&] { return !reader.loading(); }));
    EXPECT_EQ(answered, std::vector<int64_t>{other});
    EXPECT_EQ(failed.count(), 0);
}

// A request made while a read runs wins: only its answer is passed on. Asked
// again for the same project (a commit told of meanwhile), the new read starts
// after the running one has ended, so the answers can never cross; asked for
// another project, the running read is given up and the new one starts at once.
TEST_F(DossierReadTest, ARequestDuringAReadDropsItsAnswer)
{
    const int64_t a = described_project();
    const int64_t b = project("M 31");
    lights(b, "2024-11-03");
    struct Case {
        const char* name;
        int64_t second;
        bool after_the_first;  // the second read begins only once the first has ended
    };
    const Case cases[] = {
        {"the same project again", a, true},
        {"another project", b, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::mutex mutex;
        std::vector<std::pair<int64_t, char>> events;  // project, 'b'egin or 'e'nd
        std::atomic<bool> entered{false}, second_asked{false};
        std::atomic<int> reads{0};
        // The first read runs until the second has been asked for and, where
        // the second is not to wait for it, until the second has begun: the
        // order is the controller's doing, not the machine's pace.
        const auto second_begun = [&] {
            std::lock_guard lock(mutex);
            return std::find(events.begin() + 1, events.end(), std::make_pair(c.second, 'b')) != events.end();
        };
        ui::DossierReadController reader(nullptr, [&](const ui::DossierRequest& request) {
            {
                std::lock_guard lock(mutex);
                events.emplace_back(request.project_id, 'b');
            }
            entered = true;
            if (reads++ == 0) {
                for (int waited = 0; waited < 60'000; ++waited) {
                    if (second_asked && (c.after_the_first || second_begun())) break;
                    QThread::msleep(1);
                }
            }
            ui::DossierRead read = ui::read_dossier(request);
            std::lock_guard lock(mutex);
            events.emplace_back(request.project_id, 'e');
            return read;
        });
        std::vector<int64_t> answered;
        QObject::connect(&reader, &ui::DossierReadController::finished, &reader,
                         [&](const ui::DossierAnswer& read) { answered.push_back(read->request.project_id); });
        ui::DossierRequest request;
        request.project_id = a;
        reader.request(request);
        ASSERT_TRUE(test::wait_for([&] { return entered.load(); }));
        request.project_id = c.second;
        reader.request(request);
        second_asked = true;
        ASSERT_TRUE(test::wait_for([&] { return !reader.loading(); }));
        EXPECT_EQ(answered, (std::vector<int64_t>{c.second}));
        reader.stop();
        std::lock_guard lock(mutex);
        ASSERT_GE(events.size(), 2u);
        EXPECT_EQ(events[0], std::make_pair(a, 'b'));
        const auto second_begins = std::find(events.begin() + 1, events.end(), std::make_pair(c.second, 'b'));
        ASSERT_NE(second_begins, events.end());
        const bool first_ended_before =
            std::find(events.begin(), second_begins, std::make_pair(a, 'e')) != second_begins;
        EXPECT_EQ(first_ended_before, c.after_the_first);
    }
}

TEST_F(DossierReadTest, AFailedReadIsReportedForItsProjectAndTheThreadGoesOn)
{
    const int64_t id = described_project();
    bool fail = true;
    ui::DossierReadController reader(nullptr, [&fail](const ui::DossierRequest& request) {
        if (fail) throw std::runtime_error("disk");
        return ui::read_dossier(request);
    });
    std::vector<std::pair<qint64, QString>> failures;
    QObject::connect(&reader, &ui::DossierReadController::failed, &reader,
                     [&](qint64 project, const QString& message) { failures.emplace_back(project, message); });
    ui::DossierRequest request;
    request.project_id = id;
    reader.request(request);
    ASSERT_TRUE(test::wait_for([&] { return !reader.loading(); }));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].first, id);
    EXPECT_EQ(failures[0].second, QStringLiteral("disk"));
    fail = false;
    const ui::DossierAnswer answer = read_once(reader, id);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->detail);
}

// The archive's filter inventory is kept from one read to the next, each on a
// thread of its own, while nothing is committed, and read again after any
// commit that could have changed it.
TEST_F(DossierReadTest, TheInventoryIsKeptUntilSomethingIsCommitted)
{
    const int64_t id = described_project();
    struct Case {
        const char* name;
        std::function<void()> change;
        bool read_again;
        std::vector<std::string> lines;  // the signal lines the next read shows
    };
    const Case cases[] = {
        {"nothing committed", [] {}, false, {"Ha"}},
        {"a description saved on another connection of this process", [] { describe_ha("broadband"); }, true, {"RGB"}},
        {"a description saved back", [] { describe_ha("narrowband"); }, true, {"Ha"}},
        {"a light of another project added", [this] { lights(project("M 31"), "2024-11-05", 1); }, true, {"Ha"}},
        {"a light's filter changed",
         [] {
             db::session_scope([](db::Session& s) {
                 s.execute("UPDATE frame SET filter = 'OIII' WHERE id = (SELECT max(id) FROM frame)");
             });
         },
         true,
         {"Ha"}},
        {"a commit by another process",
         [] {
             db::Connection other(db::current_engine()->path().string());
             other.exec("UPDATE filter_definition SET kind = 'unassigned' WHERE raw_name = 'Ha'");
         },
         true,
         {}},
        {"nothing committed since the other process", [] {}, false, {}},
        {"a new engine on the same file",
         [] {
             db::reset();
             db::init();
         },
         true,
         {}},
        {"the catalogue reset and filled again",
         [this, id] {
             db::reset_database();
             location("vol-1");
             ASSERT_EQ(project("M 42"), id);
             lights(id, "2024-11-02");
             // Described as before the reset: only a read of the new
             // catalogue, not the kept one, finds the description.
             describe_ha("narrowband");
         },
         true,
         {"Ha"}},
    };
    ReadProbe probe;
    ui::DossierReadController reader(nullptr, probed(probe));
    const int64_t walks = ui::dossier_inventory_cache().reads();
    ASSERT_TRUE(read_once(reader, id));
    ASSERT_EQ(probe.inventory_reads - walks, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int64_t before = probe.inventory_reads;
        c.change();
        const ui::DossierAnswer answer = read_once(reader, id);
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->detail);
        EXPECT_EQ(probe.inventory_reads - before, c.read_again ? 1 : 0);
        EXPECT_EQ(answer->signal_lines, uncached_signal_lines()) << "the dossier agrees with a fresh read";
        EXPECT_EQ(answer->signal_lines, c.lines);
    }
}

// The key and the inventory come from one snapshot: a commit that lands after
// the unit of work has begun reading is not in what it keeps, so the next
// unit of work must read again.
TEST_F(DossierReadTest, ACommitDuringTheReadIsNotMistakenForTheKeptState)
{
    described_project();
    struct Case {
        const char* name;
        std::function<void()> commit;
    };
    const Case cases[] = {
        {"another connection of this process", [] { describe_ha("broadband"); }},
        {"another process",
         [] {
             db::Connection other(db::current_engine()->path().string());
             other.exec("UPDATE filter_definition SET kind = 'narrowband' WHERE raw_name = 'Ha'");
         }},
    };
    filters::SharedInventoryCache cache;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto ticket = cache.ticket();
        db::session_scope([&](db::Session& s) { cache.inventory(s, ticket); });
        std::vector<filters::FilterUsage> kept;
        ticket = cache.ticket();
        db::session_scope([&](db::Session& s) {
            ASSERT_TRUE(s.scalar_int("SELECT COUNT(*) FROM frame"));  // the snapshot begins here
            c.commit();  // on a second connection: this unit of work still holds its own
            kept = *cache.inventory(s, ticket);
        });
        const int64_t reads = cache.reads();
        ticket = cache.ticket();
        const auto [now, fresh] = db::session_scope([&](db::Session& s) {
            return std::make_pair(*cache.inventory(s, ticket), filters::assigned_filter_inventory(s));
        });
        EXPECT_EQ(cache.reads(), reads + 1) << "the commit must show as a change";
        ASSERT_EQ(now.size(), fresh.size());
        for (size_t i = 0; i < now.size(); ++i) EXPECT_EQ(now[i].kind, fresh[i].kind);
        ASSERT_EQ(now.size(), kept.size());
        ASSERT_FALSE(now.empty());
        EXPECT_NE(now.front().kind, kept.front().kind) << "the kept inventory was read before the commit";
    }
}
