#pragma once
// A frame a scan has read, held until the scan commits. A first scan of a
// large archive holds every frame it reads at once (the commit is all or
// nothing), so each waits as one compact byte string: its fields in a binary
// form and its stored header text compressed, about a tenth of the structures
// they are read into. The observing fields, which grouping reads over every
// frame before anything is written, come first and can be read alone.
#include "domain/ingest/fits_reader.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keldary::scanner {

// One frame as the read loop found it and the write needs it.
struct ScannedFrame {
    // Its raw_header is the stored header text, preserialised, once unpacked;
    // null when the header was kept elsewhere before the frame was packed.
    fits_reader::FrameMetadata meta;
    std::string relative_path;
    int64_t size = 0;
    std::string mtime;
    std::optional<int64_t> scan_root_id;
    std::optional<int64_t> known_id;
    std::optional<std::pair<std::string, std::string>> purpose;  // (purpose, source)
    std::optional<std::string> file_hash;
};

// The stored text of a header read for storing (its own bytes, no copy of a
// tree made), or of any other JSON value.
std::string stored_header_text(const Json& header);

// The stored-header members ("KEY": value) of the frames one scan holds, each
// distinct text once. The frames of one capture program repeat nearly every
// member (camera, gain, site, comments on the keywords), so a header held as
// the numbers of its members takes a fraction of its text, and is put back
// together by copying instead of inflating it. Beyond its budget the pool
// takes no more: later headers are compressed instead. Frames may be packed
// on several threads at once; reading texts back is for one thread after.
class HeaderPool {
public:
    explicit HeaderPool(size_t budget_bytes = size_t(512) << 20) : budget_(budget_bytes) {}
    HeaderPool(const HeaderPool&) = delete;
    HeaderPool& operator=(const HeaderPool&) = delete;

    // Appends the numbers of the members of a flat JSON object's text (a
    // count, then each number); false, with nothing appended, when the text
    // is no flat object or the pool is full.
    bool add(std::string_view text, std::string& out);
    // Appends the text back from what add() appended; false when the bytes are not that.
    bool text(const char*& at, const char* end, std::string& out) const;

    size_t held_bytes() const
    {
        std::lock_guard lock(mutex_);
        return held();
    }

private:
    std::string_view member(uint32_t index) const
    {
        return {text_.data() + (spans_[index] >> 24), size_t(spans_[index] & 0xFFFFFF)};
    }
    size_t held() const { return text_.size() + spans_.size() * (sizeof(uint64_t) + 4) + slots_.size() * 4; }
    // `hash`: the member's hash, worked out before the pool was locked.
    uint32_t intern(std::string_view member, uint32_t hash);
    void grow();

    mutable std::mutex mutex_;

    size_t budget_;
    std::string text_;
    std::vector<uint64_t> spans_;   // start << 24 | length
    std::vector<uint32_t> hashes_;  // each member's hash, for the table's growth and a quick compare
    std::vector<uint32_t> slots_;   // 1 + member number; 0: empty
};

// The bytes of the frames one scan holds, laid one after another in large
// blocks: a first scan of a million files copies each frame's bytes in
// instead of allocating a text for each, which cost its writing thread a
// sixth of its time (and the blocks waste less than a million allocations).
// Bytes given stay where they are until the store is let go.
class PackedBytes {
public:
    PackedBytes() = default;
    PackedBytes(const PackedBytes&) = delete;
    PackedBytes& operator=(const PackedBytes&) = delete;
    PackedBytes(PackedBytes&&) = default;
    PackedBytes& operator=(PackedBytes&&) = default;

    // A copy of the bytes, in the store.
    std::string_view add(std::string_view bytes);

private:
    // Large enough for huge pages: on a virtual machine each fault on fresh
    // memory cost the scan's thread more than copying the bytes into it.
    static constexpr size_t BLOCK = size_t(8) << 20;

    std::vector<std::unique_ptr<char[]>> blocks_;
    size_t last_size_ = 0;  // the last block's size
    size_t used_ = 0;       // and how much of it is used
};

class PackedFrame {
public:
    PackedFrame() = default;
    // Takes the frame over; its header (a tree, or text already preserialised)
    // is written as the stored header text: as member numbers of the pool
    // when one is given and takes it, else compressed. The pool must outlive
    // the packed frame.
    explicit PackedFrame(ScannedFrame&& frame, HeaderPool* pool = nullptr);
    // The same in two steps, for a frame packed on one thread and kept on
    // another: pack() writes the bytes into a buffer the packing thread
    // keeps (and reuses), giving the pool that holds the header or null; the
    // frame is then made from a copy of them.
    static const HeaderPool* pack(ScannedFrame&& frame, HeaderPool* pool, std::string& bytes);
    PackedFrame(std::string_view bytes, const HeaderPool* pool) : bytes_(bytes), pool_(pool) {}
    // The same with the bytes copied into a store, which must outlive the frame.
    PackedFrame(std::string_view bytes, const HeaderPool* pool, PackedBytes& store)
        : stored_(store.add(bytes)), pool_(pool)
    {}
    // A frame whose bytes a store holds already (copied in where they were
    // packed); the store must outlive the frame.
    static PackedFrame held_in_store(std::string_view stored, const HeaderPool* pool)
    {
        PackedFrame frame;
        frame.stored_ = stored;
        frame.pool_ = pool;
        return frame;
    }

    // The whole frame back, the header as preserialised stored text.
    ScannedFrame unpack() const;
    // Only the fields grouping reads: frame type, capture time, site, rig,
    // exposure, object and filter; the rest stay absent.
    fits_reader::FrameMetadata observing_fields() const;
    // Retypes the frame (a dark found to be a dark flat).
    void set_frame_type(std::optional<std::string> frame_type);

    // Bytes held, for the log and tests.
    size_t packed_size() const { return bytes().size(); }

private:
    std::string_view bytes() const { return stored_.data() ? stored_ : std::string_view(bytes_); }

    std::string bytes_;        // held by the frame itself
    std::string_view stored_;  // or in a store
    const HeaderPool* pool_ = nullptr;
};

}  // namespace keldary::scanner
