#include "db/name_search.h"

#include "base/logs.h"

namespace keldary::db {

namespace {

// Large enough that the index writes out rarely, small enough to stay cheap.
constexpr size_t kNameSearchBatch = 20000;

}  // namespace

NameSearchHold::NameSearchHold(Session& session) : session_(session)
{
    // A catalogue taken down to an earlier revision (to compare) has no hold:
    // its own triggers index every frame.
    held_ = session_
                .scalar_int("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = "
                            "'frame_name_search_hold'")
                .value_or(0) > 0;
    if (!held_) return;
    session_.execute("INSERT INTO frame_name_search_hold (writer) VALUES ('bulk')");
    waiting_.reserve(kNameSearchBatch);
}

NameSearchHold::~NameSearchHold()
{
    if (!held_) return;
    // A write cut short: the rollback takes the hold back with the frames it
    // held for, so there is nothing to index and nothing to release.
    if (session_.cut_short()) return;
    try {
        finish();
    } catch (const std::exception& e) {
        // The transaction is failing anyway: it rolls back, hold included.
        log::get("keldary.db.name_search").warning(std::string("could not release the file-name index: ") + e.what());
    }
}

void NameSearchHold::add(int64_t frame_id, std::optional<std::string>&& file_name)
{
    if (!held_) return;
    waiting_.emplace_back(frame_id, std::move(file_name));
    if (waiting_.size() >= kNameSearchBatch) index_waiting();
}

void NameSearchHold::index_waiting()
{
    if (waiting_.empty()) return;
    // Exactly what the insert trigger would have written for each frame.
    auto& st = session_.prepare("INSERT INTO frame_name_search (rowid, file_name) VALUES (?1, ?2 || char(1))");
    for (const auto& [id, name] : waiting_) {
        st.bind_all(id, name);
        st.run();
        st.reset();
    }
    waiting_.clear();
}

void NameSearchHold::finish()
{
    if (!held_) return;
    index_waiting();
    session_.execute(
        "DELETE FROM frame_name_search_hold WHERE rowid = (SELECT max(rowid) FROM frame_name_search_hold)");
    held_ = false;
}

}  // namespace keldary::db
