#pragma once
// The header readers' files opened and begun together: a batch of new files
// is opened with one system call and their first bytes read with another,
// and they are closed together after, through a ring of file operations.
// Each file alone cost four calls (open, stat, read, close), and on a kernel
// that isolates its page tables the calls' entries and exits were a sixth of
// a first scan's time. The stat is still asked of each open file: a ring
// passes every stat to a kernel thread, which costs more than the call.
#include "base/io_ring.h"
#include "domain/ingest/scan_walk.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace keldary::scanner::detail {

// One file of a batch as the batch left it.
struct OpenedAhead {
    // Open for reading at its start, a regular file; -1 where the batch left
    // the file to the plain calls (they open it, or say why they cannot).
    int fd = -1;
    FileStat stat;
    // Its first bytes, in a buffer of fits_reader::LEADING_READ_BYTES.
    char* first = nullptr;
    size_t first_read = 0;
};

class FileBatch {
public:
    // Files one batch opens at most: the descriptors a reader holds at once.
    static constexpr size_t MOST = 32;

    // Opens as `stats` opens (and learns with it which files it may open
    // without moving their access time). Without a ring, every file is left
    // to the plain calls.
    explicit FileBatch(FileStats& stats);
    // Every file of the batch closed, and every operation the kernel still
    // had in hand done.
    ~FileBatch();
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;

    // Whether files are opened together at all.
    bool together() const { return ring_ != nullptr; }

    // Opens the files (whole paths, at most MOST, staying put until close())
    // and reads each one's first bytes, noting each open for the open
    // observer; the files of the batch before are closed first.
    void open(std::span<const std::string* const> paths);
    // File i of the batch opened last: its descriptor stays the batch's.
    const OpenedAhead& file(size_t i) const { return files_[i]; }
    // Closes the batch's files (handed to the kernel, not waited for).
    void close();

private:
    int folder_fd(const std::string& path, size_t slash);
    void forget_folders_but_the_last();
    bool take_until_done(size_t& left, unsigned kind);
    void give_up_ring();

    FileStats& stats_;
    std::unique_ptr<IoRing> ring_;
    std::vector<char> buffers_;
    std::vector<OpenedAhead> files_;
    // The folders of the batch's files, opened to open the files relative to
    // them; the last one stays open for the next batch.
    std::vector<std::pair<std::string, int>> folders_;
};

}  // namespace keldary::scanner::detail
