#pragma once
// The persister: writes the frames a scan read, each once, with its capture
// block and project, and defines the filters they name.
#include "db/bulk_write_hold.h"
#include "db/engine.h"
#include "db/models.h"
#include "db/name_search.h"
#include "domain/ingest/observing.h"
#include "domain/ingest/packed_frame.h"
#include "domain/ingest/scanner.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace keldary::scanner::detail {

// The new frames among those read: how many, and the id the first is given
// (their headers were written under their ids while they were read).
struct NewFrames {
    int64_t count = 0;
    int64_t first_id = 0;
};

class Persister;

// Writes a scan's frames, each once, with its capture block and project. A
// new frame whose block and project nothing still to be read can change is
// written while the read goes on, beside the readers; the rest after the
// read, when dark flats are known and every block is complete. New frames
// are numbered in the order read either way, as their headers were.
class FrameWriter {
public:
    // `records`: where the read puts the frames, in the order read, never
    // moved while it goes on. `new_files`: how many of the files to read
    // the catalogue does not know. `names`: the file-name index, given each
    // new frame's name as it is read; a frame written as new for another
    // reason (a known frame whose row has gone) is given to it here.
    FrameWriter(db::Session& db, int64_t location_id, const std::string& scanned_at, bool compute_hashes,
                const std::vector<PackedFrame>& records, int64_t new_files, db::NameSearchHold& names,
                ScanResult& result);
    ~FrameWriter();
    FrameWriter(const FrameWriter&) = delete;
    FrameWriter& operator=(const FrameWriter&) = delete;

    // The frame the read has just put last into the records, and the name
    // of its file; `is_new` when the catalogue has no row for it.
    void read(bool is_new, std::string_view file_name);
    // After the read: retypes the darks that prove dark flats, then places
    // and writes the frames still waiting, known ones over their rows. The
    // frames and their store are let go once written; the name index is
    // released.
    void finish(std::vector<PackedFrame>& records, PackedBytes& packed_bytes, NewFrames new_frames);

private:
    struct Read;
    struct EarlyGroup {
        int64_t session;
        std::optional<int64_t> project;
    };
    void write_settled();
    bool make_groups_through(size_t group);
    void write_added();

    db::Session& db_;
    int64_t location_id_;
    const std::string& scanned_at_;
    bool compute_hashes_;
    const std::vector<PackedFrame>& records_;
    db::NameSearchHold& names_;
    ScanResult& result_;
    std::unique_ptr<Persister> persister_;
    std::optional<db::BulkWriteHold> bulk_write_;
    bool captures_held_ = false;
    bool light_groups_held_ = false;
    bool equipment_held_ = false;
    bool verdict_lines_held_ = false;
    int64_t next_new_id_;
    int unwinding_;  // exceptions on their way when it was made
    std::vector<db::Frame> added_;
    // The read so far, grouped as it came.
    observing::SessionGrouper grouper_;
    observing::DarkFlatFinder dark_flats_;
    std::vector<Read> reads_;
    // Per block: whether it holds a frame that stays in it, and whether all
    // it holds yet are flats and darks.
    std::vector<bool> permanent_, bound_only_;
    // Darks that may yet prove dark flats of a block of their own.
    std::set<size_t> open_darks_;
    std::vector<EarlyGroup> early_groups_;  // the blocks made while the read went on
    size_t made_groups_ = 0;
    size_t settled_ = 0;           // frames before it are written, known, or waiting
    std::vector<size_t> waiting_;  // new frames before settled_ left for the whole read
};

// Definitions for the filter names the catalogue's frames use and none defines yet; the names added.
std::vector<std::string> register_filters(db::Session& db);

}  // namespace keldary::scanner::detail
