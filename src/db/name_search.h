#pragma once
// Bulk indexing of new frames' file names. The insert trigger indexes each new
// frame as it is written, which costs several times more per frame than
// indexing many at once (the index writes out what it holds at every
// statement). A writer adding many frames in one transaction holds the index:
// while it does, the trigger leaves new frames to the writer, which hands over
// each frame it inserts here and has them indexed in batches.
#include "db/engine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {

class NameSearchHold {
public:
    // Holds the index for the rest of the session's transaction.
    explicit NameSearchHold(Session& session);
    // Indexes what is still waiting and releases the index, when finish() did
    // not: a transaction that commits after an error still leaves every frame
    // it wrote indexed and the trigger indexing again.
    ~NameSearchHold();
    NameSearchHold(const NameSearchHold&) = delete;
    NameSearchHold& operator=(const NameSearchHold&) = delete;

    // A frame inserted while held, with the name it was inserted with (taken
    // over: the row is done with it).
    void add(int64_t frame_id, std::optional<std::string>&& file_name);
    // Indexes what waits and releases the index; the trigger indexes again.
    void finish();
    // For a holder whose transaction is being rolled back: the rollback takes
    // the hold back with the frames it held for, so nothing is indexed.
    void leave_to_rollback()
    {
        held_ = false;
        waiting_.clear();
    }
    // Whether the writer indexes new frames itself (the insert trigger idles).
    bool holding() const { return held_; }

private:
    void index_waiting();

    Session& session_;
    bool held_ = true;
    std::vector<std::pair<int64_t, std::optional<std::string>>> waiting_;
};

}  // namespace keldary::db
