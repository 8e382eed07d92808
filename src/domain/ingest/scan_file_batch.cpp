// The readers' batches: opened, stat'ed, begun and closed together.
#include "domain/ingest/scan_file_batch.h"

#include "domain/ingest/fits_reader.h"
#include "domain/ingest/processing_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace keldary::scanner::detail {

namespace {

// A completion's tag: what was done, and to which file of the batch.
enum Kind : uint64_t { OPENED = 1, BEGUN = 2, CLOSED = 3 };

uint64_t tag_of(Kind kind, size_t file) { return (uint64_t(kind) << 32) | uint64_t(file); }

}  // namespace

FileBatch::FileBatch(FileStats& stats) : stats_(stats), ring_(IoRing::open(unsigned(2 * MOST)))
{
    if (!ring_) return;
    buffers_.resize(MOST * fits_reader::LEADING_READ_BYTES);
    files_.resize(MOST);
}

FileBatch::~FileBatch()
{
    close();
    // Waits for the closes still in the kernel's hands, and the folders'
    // descriptors go after the opens relative to them.
    ring_.reset();
    for (const auto& folder : folders_)
        if (folder.second >= 0) ::close(folder.second);
}

int FileBatch::folder_fd(const std::string& path, size_t slash)
{
    const std::string_view folder(path.data(), slash == 0 ? 1 : slash);
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it)
        if (it->first == folder) return it->second;
    // A folder that cannot be opened leaves its files to the plain calls,
    // which say why.
    const std::string name(folder);
    folders_.emplace_back(name, ::open(name.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return folders_.back().second;
}

void FileBatch::forget_folders_but_the_last()
{
    // The files of a folder come one after the other: the folder of the
    // batch's last file is likely the next batch's first.
    if (folders_.size() <= 1) return;
    for (size_t i = 0; i + 1 < folders_.size(); ++i)
        if (folders_[i].second >= 0) ::close(folders_[i].second);
    folders_.erase(folders_.begin(), folders_.end() - 1);
}

void FileBatch::give_up_ring()
{
    // The kernel refused the ring once: every file after is opened plainly.
    // Operations it took are ended as the ring goes; buffers stay until the
    // batch goes.
    ring_.reset();
}

// Hands the queued operations over and takes completions until none of
// `kind` is left to come; false when the ring failed (the operations of
// `kind` not done are then left as if they had failed).
bool FileBatch::take_until_done(size_t& left, unsigned kind)
{
    while (left > 0) {
        if (!ring_->submit(1)) {
            // Only operations of this kind were queued since the last
            // hand-over: those the kernel did not take count as failed.
            give_up_ring();
            return false;
        }
        ring_->take_completions([&](const IoRing::Completion& c) {
            const auto done = unsigned(c.tag >> 32);
            OpenedAhead& file = files_[size_t(c.tag & 0xffffffffu)];
            if (done == OPENED && c.result >= 0) file.fd = c.result;
            if (done == BEGUN) file.first_read = c.result > 0 ? size_t(c.result) : 0;
            if (done == kind) --left;
        });
    }
    return true;
}

void FileBatch::open(std::span<const std::string* const> paths)
{
    close();
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = *paths[i];
        processing_output::note_open(path);
        if (!ring_) continue;
        OpenedAhead& file = files_[i];
        file = OpenedAhead{};
        file.first = buffers_.data() + i * fits_reader::LEADING_READ_BYTES;
    }
    if (!ring_) return;

    // Opened relative to their folders, with the flags the plain open tries
    // first. A file the ring could not open (gone, no right to it, or no
    // right to keep its access time) is opened plainly, which says why or
    // learns to open without keeping the time.
    size_t opening = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        const std::string& path = *paths[i];
        const size_t slash = path.rfind('/');
        if (slash == std::string::npos || slash + 1 == path.size() || path.size() >= PATH_MAX) continue;
        const int folder = folder_fd(path, slash);
        if (folder < 0) continue;
        ring_->open_at(folder, path.c_str() + slash + 1, stats_.open_flags(), tag_of(OPENED, i));
        ++opening;
    }
    take_until_done(opening, OPENED);
    forget_folders_but_the_last();

    // The size and time from the open file, as the plain open takes them;
    // what is no regular file is left to the plain calls, which never read it.
    // (Also where the ring failed on the way: the files it opened are read
    // plainly from their start.)
    size_t beginning = 0;
    for (size_t i = 0; i < paths.size(); ++i) {
        OpenedAhead& file = files_[i];
        if (file.fd < 0) continue;
        struct stat info {};
        if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            ::close(file.fd);
            file.fd = -1;
            continue;
        }
        file.stat = FileStats::checked(*paths[i], info);
        if (!ring_) continue;
        ring_->read(file.fd, file.first, uint32_t(fits_reader::LEADING_READ_BYTES), 0, tag_of(BEGUN, i));
        ++beginning;
    }
    // A read the ring failed is made again plainly, from the start.
    if (beginning > 0) take_until_done(beginning, BEGUN);
}

void FileBatch::close()
{
    std::vector<int> closing;
    for (OpenedAhead& file : files_) {
        if (file.fd < 0) continue;
        if (ring_ && ring_->room() > 0) {
            ring_->close(file.fd, tag_of(CLOSED, size_t(&file - files_.data())));
            closing.push_back(file.fd);
        } else {
            ::close(file.fd);
        }
        file.fd = -1;
    }
    if (closing.empty()) return;
    // Not waited for: their completions are taken with the next batch's.
    unsigned withdrawn = 0;
    if (!ring_->submit(0, &withdrawn)) {
        // The closes the kernel did not take (the last queued) are made here.
        for (size_t i = closing.size() - withdrawn; i < closing.size(); ++i) ::close(closing[i]);
        give_up_ring();
    }
}

}  // namespace keldary::scanner::detail
