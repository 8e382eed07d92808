/*
 * Spreads one read over several threads and tells whether the results belong together. The
 * constructor takes a catalogue mark, run() does the parts, and agreed() compares a fresh mark
 * with the first, so it is meaningful only after run() returns.
 */
#include "db/side_reads.h"

#include "base/threads.h"
#include "db/engine.h"
#include "db/sqlite.h"

#include <sqlite3.h>

#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace keldary::db {

SideReads::SideReads(Session& session) : session_(session)
{
    const auto engine = current_engine();
    if (!engine || !engine->in_unit_of_work(session.conn())) return;
    // A session that has read already holds a state older than any mark
    // taken now.
    if (sqlite3_txn_state(session.conn().handle(), "main") != SQLITE_TXN_NONE) return;
    before_ = catalogue_mark();
}

void SideReads::run(size_t parts, const std::function<void(size_t, Session&)>& work) const
{
    if (parts == 0) return;
    // Taken here because inside the lambdas it would be the new thread's own.
    const auto stop = StopStatementsWhen::of_this_thread();
    std::mutex lock;
    std::exception_ptr first_error;
    auto keep_error = [&] {
        const std::lock_guard hold(lock);
        if (!first_error) first_error = std::current_exception();
    };
    std::vector<std::thread> threads;
    // The zero check above keeps this from wrapping around.
    threads.reserve(parts - 1);
    for (size_t part = 0; part + 1 < parts; ++part)
        threads.push_back(spawn_thread("side-read-" + std::to_string(part), [&, part] {
            try {
                std::optional<StopStatementsWhen> stopping;
                if (stop) stopping.emplace(stop);
                session_scope([&](Session& side) { work(part, side); });
            } catch (...) {
                // An exception escaping a thread's function would end the process.
                keep_error();
            }
        }));
    try {
        work(parts - 1, session_);
    } catch (...) {
        // Held back until the joins are done, as the threads use this call's locals.
        keep_error();
    }
    for (auto& t : threads) t.join();
    if (first_error) std::rethrow_exception(first_error);
}

bool SideReads::agreed() const
{
    if (!before_) return false;
    const auto now = catalogue_mark();
    // A mark that cannot be taken counts as disagreement.
    return now && *now == *before_;
}

}  // namespace keldary::db
