#pragma once
// The file layer every catalogue connection opens through: the platform's own
// (unix) one, except that each connection's write-ahead log gathers the
// writes SQLite makes one after another and hands them to the kernel in one
// call. SQLite writes each log frame as two calls (its 24-byte header, then
// the page), and a large write spills thousands of frames: a system call per
// frame header and per page was a sixth of a first scan's writing time.
//
// What is gathered is written before anything could need it on disk:
//   - the write that ends a commit's last frame (so an error writing it comes
//     back as that write's own SQLITE_FULL or SQLITE_IOERR_WRITE, and the
//     commit fails instead of being published),
//   - any shared-memory call on the database file (the log index a commit
//     publishes and the locks other connections read it under: no connection,
//     in this process or another, finds a frame not yet written),
//   - a size, truncation, sync or file control of the log, its closing, a
//     read that takes in part of what is gathered (one wholly inside it is
//     answered from it), and any write that neither follows on from what is
//     gathered nor falls wholly inside it.
// A process that dies with writes gathered loses only frames no commit
// published, as if it had died before writing them.
//
// A commit whose transaction wrote frames over (its cache spilled a page
// twice) renews the checksums of every frame from the first one written
// over: a read of each frame and a rewrite of its header, tens of thousands
// for a first scan. The layer reads those frames by the window of what it
// gathers and writes the headers back with the window in one go, before the
// commit's last frame and before anything else (a shared-memory call above
// all) is done with the log.
//
// A checkpoint's page copies into the database file are gathered the same
// way, between the copy's start and its end (which SQLite announces before
// it records the copy in shared memory, so no connection reads a page from
// the file before it is there), and written out before any other call on
// the file. Only where the file holds space already: the size the copy
// needs is allocated first, so that the last gathered pages, written where
// SQLite takes no error, cannot run out of room; a page past it is written
// on its own, and its failure fails the checkpoint.
#include <cstdint>

namespace keldary::db::wal_vfs {

// The layer's name, for sqlite3_open_v2; registered on first use (not as the
// default, so connections opened elsewhere keep the platform's own).
const char* name();

// How much one log gathers before it writes.
inline constexpr int64_t kGatherBytes = 256 * 1024;

// Counts for the tests and benchmarks (this process, every connection).
struct Counts {
    int64_t writes_asked = 0;  // writes SQLite made to logs
    int64_t writes_made = 0;   // writes handed to the platform layer
    int64_t reads_asked = 0;   // reads SQLite made of logs
    int64_t reads_made = 0;    // reads of logs handed to the platform layer
    int64_t pages_asked = 0;   // writes SQLite made to database files
    int64_t pages_made = 0;    // and those handed to the platform layer
};
Counts counts();

}  // namespace keldary::db::wal_vfs
