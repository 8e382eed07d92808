#pragma once
// File checksums: the SHA-256 the scan stores when asked, and the backfill
// that gives raw frames catalogued without one their checksum afterwards. A
// checksum is what proves a copy identical, so one is stored only for the
// content the catalogue row describes.
#include <QMetaType>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace keldary::db {
class Session;
}

namespace keldary::checksums {

inline constexpr int64_t DEFAULT_CHUNK_SIZE = 1024 * 1024;
// Commit after a stored checksum whose candidate index is a multiple of this.
inline constexpr int64_t COMMIT_EVERY = 25;

// The SHA-256 of the whole file as 64 lower-case hexadecimal digits, read in
// pieces of chunk_size bytes. Throws OSError when the file cannot be read in full.
std::string file_hash(const std::filesystem::path& path, int64_t chunk_size = DEFAULT_CHUNK_SIZE);
// The SHA-256 of bytes in memory, in the same form.
std::string sha256_hex(std::string_view bytes);

namespace detail {
// Called in file_hash once the first piece has been digested, on the calling
// thread: a test changes the file there, in the middle of the read, instead of
// racing a writer thread against a read that may end first.
void set_after_first_piece_hook(std::function<void(const std::filesystem::path&)> hook);
}  // namespace detail

struct HashBackfillResult {
    int64_t total = 0;
    int64_t hashed = 0;
    int64_t unreachable = 0;
    int64_t changed = 0;
    bool stopped = false;
};

using ProgressCallback = std::function<void(int64_t, int64_t, const std::string&)>;
using StopTest = std::function<bool()>;

// Hashes every raw frame without a checksum whose file is still the one the
// catalogue describes (same size and modification time); commits in batches
// and at its end.
HashBackfillResult run(db::Session& db, const ProgressCallback& on_progress = {}, const StopTest& should_stop = {});

}  // namespace keldary::checksums

Q_DECLARE_METATYPE(keldary::checksums::HashBackfillResult)
