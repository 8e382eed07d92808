#pragma once
// One notice after each committed write, on any connection of this process,
// saying what kind of record changed. The window takes any notice as "the
// catalogue changed": the page shown reads again and every other page reads
// again when next shown, so a write on one page reaches every page showing it
// without the user refreshing. The kinds and tables are there for the log and
// for tests; no page picks notices by kind.
//
// The notice is given on the committing thread, after the commit has taken
// place and the writer lock is released; a rolled-back transaction gives none.
// Listeners must return quickly and must not use the catalogue themselves (the
// interface relays the notice to its own thread).
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace keldary::db {

class Connection;

// What a commit touched, by the kind of record pages show.
enum class ChangeKind : uint32_t {
    Frames = 1u << 0,       // frames, their verdicts and checksums, processing output, scan roots
    Blocks = 1u << 1,       // capture blocks (sessions) and their assignments
    Projects = 1u << 2,     // projects, goals, merges, aliases, stacking plans
    Equipment = 1u << 3,    // setups and equipment names
    Filters = 1u << 4,      // filter descriptions
    Sites = 1u << 5,        // observing sites
    Calibration = 1u << 6,  // calibration exclusions
    Settings = 1u << 7,     // settings, analysis profiles, purpose rules
    Storage = 1u << 8,      // storage locations
    Other = 1u << 9,        // a table of no kind above, or a commit that named none
};

struct ChangeNotice {
    uint32_t kinds = 0;
    // The tables written, for logs and tests.
    std::set<std::string> tables;
    // The number of the (last) commit it tells of; commits of this process
    // are numbered from 1 in the order their notices were given.
    uint64_t serial = 0;
    // The ids of the frame rows and of the processing-output rows written
    // (added, changed or removed; unsorted, may repeat), for a reader that
    // reads again only those rows. Past kRowsTold ids in all the lists are
    // dropped and `rows_told` is false: read everything.
    std::vector<int64_t> frame_rows;
    std::vector<int64_t> artifact_rows;
    bool rows_told = true;
    static constexpr size_t kRowsTold = 250000;

    bool touches(ChangeKind kind) const { return (kinds & uint32_t(kind)) != 0; }
    bool touches_any(uint32_t mask) const { return (kinds & mask) != 0; }
    bool empty() const { return kinds == 0; }
    // Adds what another notice says (several commits read as one).
    void merge(const ChangeNotice& other);
    // Drops the row lists once they hold more than kRowsTold ids.
    void limit_rows();
};

// The number of the last commit told to listeners (0 before the first):
// whoever reads everything now has seen every notice up to it.
uint64_t last_change_serial();

// The kind a table's rows belong to.
ChangeKind change_kind_of_table(const std::string& table);

// Calls the listener after every commit until the returned handle is destroyed.
using ChangeListener = std::function<void(const ChangeNotice&)>;
std::shared_ptr<void> listen_for_changes(ChangeListener listener);

// Installs what tracks the connection's writes and tells the listeners after
// its commits (every connection the engine opens gets it). A commit that
// leaves the log at 1,000 pages or more calls `log_grown` when given (it wakes
// the engine's checkpointer), else checkpoints on the committing thread.
void watch_commits(Connection& conn, std::function<void()> log_grown = {});

}  // namespace keldary::db
