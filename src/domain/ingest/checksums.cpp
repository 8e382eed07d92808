#include "domain/ingest/checksums.h"

#include "base/errors.h"
#include "base/logs.h"
#include "base/threads.h"
#include "db/engine.h"
#include "db/selections.h"
#include "domain/ingest/file_paths.h"

#include <openssl/evp.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace keldary::checksums {

namespace {

const log::Logger& logger() { return log::get("keldary.domain.checksums"); }

struct FdCloser {
    int fd;
    ~FdCloser()
    {
        if (fd >= 0) ::close(fd);
    }
};

struct MdFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

// Finishes a digest as lower-case hexadecimal digits.
std::string checksum_hex_digest(EVP_MD_CTX* ctx)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(ctx, digest, &length);
    static const char* hex = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0f];
    }
    return out;
}

std::string os_error_text(int err, const std::filesystem::path& path)
{
    return std::string(std::strerror(err)) + ": '" + path.string() + "'";
}

struct Candidate {
    int64_t id;
    std::string relative_path;
    std::optional<int64_t> size;
    std::optional<std::string> mtime;
    std::optional<std::string> mount;
};

}  // namespace

namespace {

// The file's identity as far as a write would change it.
struct Stamp {
    int64_t size = 0;
    int64_t mtime_ns = 0;
    bool regular = false;
    bool operator==(const Stamp&) const = default;
};

Stamp stamp_of(int fd, const std::filesystem::path& path)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw OSError(os_error_text(errno, path));
    return {int64_t(info.st_size), int64_t(info.st_mtim.tv_sec) * 1000000000LL + int64_t(info.st_mtim.tv_nsec),
            S_ISREG(info.st_mode)};
}

// read() until the buffer is full or the file ends; the bytes read.
size_t read_full(int fd, unsigned char* into, size_t size, const std::filesystem::path& path)
{
    size_t filled = 0;
    while (filled < size) {
        const ssize_t n = ::read(fd, into + filled, size - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw OSError(os_error_text(errno, path));
        }
        if (n == 0) break;
        filled += size_t(n);
    }
    return filled;
}

// Hands the file's pieces to digest() in order while the next ones are read
// on a thread of its own: reading copies each piece from the page cache, and
// done beside the digest instead of before it, that copy costs no time. The
// pieces are small enough that all in flight stay in the processors' caches
// (a piece is digested while it is still there, not fetched again from
// memory, which a busy machine shares), and each side wakes the other only
// when it has to: the reader once half the pieces are free again, the digest
// when it ran out of pieces.
uint64_t read_ahead(int fd, size_t chunk, const std::filesystem::path& path,
                    const std::function<void(const unsigned char*, size_t)>& digest)
{
    constexpr uint64_t kPieces = 8;
    std::unique_ptr<unsigned char[]> room(new unsigned char[kPieces * chunk]);
    auto piece = [&](uint64_t i) { return room.get() + (i % kPieces) * chunk; };
    size_t lengths[kPieces] = {};
    std::mutex mutex;
    std::condition_variable reader_may_go, digest_may_go;
    uint64_t read_count = 0, digested = 0;
    bool finished = false, abandoned = false, reader_waits = false, digest_waits = false;
    std::exception_ptr failure;
    std::thread reader([&] {
        try {
            for (uint64_t i = 0;; ++i) {
                {
                    std::unique_lock lock(mutex);
                    if (!abandoned && read_count - digested >= kPieces) {
                        reader_waits = true;
                        reader_may_go.wait(lock, [&] { return abandoned || read_count - digested <= kPieces / 2; });
                        reader_waits = false;
                    }
                    if (abandoned) return;
                }
                const size_t n = read_full(fd, piece(i), chunk, path);
                bool wake = false;
                {
                    std::lock_guard lock(mutex);
                    lengths[i % kPieces] = n;
                    ++read_count;
                    if (n < chunk) finished = true;
                    wake = digest_waits;
                }
                if (wake) digest_may_go.notify_one();
                if (n < chunk) return;
            }
        } catch (...) {
            {
                std::lock_guard lock(mutex);
                failure = std::current_exception();
                finished = true;
            }
            digest_may_go.notify_one();
        }
    });
    uint64_t total = 0;
    try {
        for (uint64_t i = 0;; ++i) {
            size_t n = 0;
            {
                std::unique_lock lock(mutex);
                if (read_count <= i && !finished) {
                    digest_waits = true;
                    digest_may_go.wait(lock, [&] { return read_count > i || finished; });
                    digest_waits = false;
                }
                if (read_count <= i) break;  // the reader failed
                n = lengths[i % kPieces];
            }
            if (n > 0) digest(piece(i), n);
            total += n;
            bool wake = false;
            {
                std::lock_guard lock(mutex);
                ++digested;
                wake = reader_waits && read_count - digested <= kPieces / 2;
            }
            if (wake) reader_may_go.notify_one();
            if (n < chunk) break;
        }
    } catch (...) {
        {
            std::lock_guard lock(mutex);
            abandoned = true;
        }
        reader_may_go.notify_one();
        reader.join();
        throw;
    }
    reader.join();
    if (failure) std::rethrow_exception(failure);
    return total;
}

// Files this large have their reading done beside the digest.
constexpr int64_t kReadAheadFrom = 8LL << 20;
// Pieces of 128 KiB: eight of them in flight stay in the caches of the two
// processors that read and digest them; pieces of a mebibyte went out to
// memory and back in between, which on a busy machine cost up to half the
// rate.
constexpr size_t kReadAheadPiece = 128 * 1024;

std::function<void(const std::filesystem::path&)>& after_first_piece()
{
    static std::function<void(const std::filesystem::path&)> hook;
    return hook;
}

}  // namespace

void detail::set_after_first_piece_hook(std::function<void(const std::filesystem::path&)> hook)
{
    after_first_piece() = std::move(hook);
}

std::string file_hash(const std::filesystem::path& path, int64_t chunk_size)
{
    if (chunk_size <= 0) throw ValueError("chunk size must be positive");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw OSError(os_error_text(errno, path));
    FdCloser closer{fd};
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
    const Stamp before = stamp_of(fd, path);
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw RuntimeError("SHA-256 is not available");
    uint64_t total = 0;
    bool first_piece = true;
    const auto digest = [&](const unsigned char* bytes, size_t n) {
        EVP_DigestUpdate(ctx.get(), bytes, n);
        if (std::exchange(first_piece, false) && after_first_piece()) after_first_piece()(path);
    };
    if (before.regular && before.size >= kReadAheadFrom) {
        total = read_ahead(fd, std::min(kReadAheadPiece, size_t(chunk_size)), path, digest);
    } else {
        std::vector<unsigned char> buffer(static_cast<size_t>(chunk_size));
        for (;;) {
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n < 0) {
                if (errno == EINTR) continue;
                throw OSError(os_error_text(errno, path));
            }
            if (n == 0) break;
            digest(buffer.data(), size_t(n));
            total += uint64_t(n);
        }
    }
    // A file written while it was read has no one content the digest could
    // stand for: it proves nothing about a copy.
    if (before.regular && (stamp_of(fd, path) != before || total != uint64_t(before.size)))
        throw OSError("changed while it was read: '" + path.string() + "'");
    return checksum_hex_digest(ctx.get());
}

std::string sha256_hex(std::string_view bytes)
{
    std::unique_ptr<EVP_MD_CTX, MdFree> ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        throw RuntimeError("SHA-256 is not available");
    EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size());
    return checksum_hex_digest(ctx.get());
}

HashBackfillResult run(db::Session& db, const ProgressCallback& on_progress, const StopTest& should_stop)
{
    std::vector<Candidate> candidates;
    {
        auto& st = db.prepare("SELECT frame.id, frame.relative_path, frame.file_size_bytes, frame.file_mtime, "
                              "storage_location.last_known_mount FROM frame JOIN storage_location "
                              "ON storage_location.id = frame.storage_location_id WHERE frame.file_hash IS NULL AND " +
                              selections::raw_frames_only("frame") + " ORDER BY frame.id");
        while (st.step())
            candidates.push_back(
                {st.get_int(0), st.get_text(1), st.get_opt_int(2), st.get_opt_text(3), st.get_opt_text(4)});
        st.reset();
    }
    const int64_t total = int64_t(candidates.size());
    logger().info("hash backfill: " + std::to_string(total) + " raw frames without a checksum");

    HashBackfillResult result;
    result.total = total;
    for (int64_t index = 1; index <= total; ++index) {
        if (should_stop && should_stop()) {
            logger().info("stopping the hash backfill at frame " + std::to_string(index) + " of " +
                          std::to_string(total));
            result.stopped = true;
            break;
        }
        const Candidate& c = candidates[size_t(index - 1)];
        const std::filesystem::path path = file_ops::absolute_source(c.relative_path, c.mount);
        if (on_progress) on_progress(index, total, path.string());

        bool stored = false;
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
            ++result.unreachable;
            continue;
        }
        const int64_t mtime_ns = int64_t(info.st_mtim.tv_sec) * 1000000000LL + int64_t(info.st_mtim.tv_nsec);
        // A file that is no longer the one the row describes gets no checksum:
        // it would prove a copy of content the catalogue never read.
        if ((c.size && *c.size != int64_t(info.st_size)) || (c.mtime && *c.mtime != std::to_string(mtime_ns))) {
            ++result.changed;
            continue;
        }
        try {
            std::string digest = file_hash(path);
            db.execute("UPDATE frame SET file_hash = ? WHERE id = ?", digest, c.id);
            ++result.hashed;
            stored = true;
        } catch (const OSError&) {
            ++result.unreachable;
            continue;
        }
        if (stored && index % COMMIT_EVERY == 0) db.commit_and_continue();
    }
    db.commit_and_continue();
    logger().info("hash backfill finished: " + std::to_string(result.hashed) + " hashed, " +
                  std::to_string(result.unreachable) + " unreachable, " + std::to_string(result.changed) +
                  " changed, stopped=" + (result.stopped ? "True" : "False"));
    return result;
}

}  // namespace keldary::checksums
