#pragma once
// A frame a scan has read, held until the scan commits. A first scan of a
// large archive holds every frame it reads at once (the commit is all or
// nothing), so each waits as one compact byte string: its fields in a binary
// form and its stored header text compressed, about a tenth of the structures
// they are read into. The observing fields, which grouping reads over every
// frame before anything is written, come first and can be read alone.
#include "domain/ingest/fits_reader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace keldary::scanner {

// One frame as the read loop found it and the write needs it.
struct ScannedFrame {
    // Its raw_header is the stored header text, preserialised, once unpacked.
    fits_reader::FrameMetadata meta;
    std::string relative_path;
    int64_t size = 0;
    std::string mtime;
    std::optional<int64_t> scan_root_id;
    std::optional<int64_t> known_id;
    std::optional<std::pair<std::string, std::string>> purpose;  // (purpose, source)
    std::optional<std::string> file_hash;
};

class PackedFrame {
public:
    PackedFrame() = default;
    // Takes the frame over; its header (a tree, or text already preserialised)
    // is written as the stored header text.
    explicit PackedFrame(ScannedFrame&& frame);

    // The whole frame back, the header as preserialised stored text.
    ScannedFrame unpack() const;
    // Only the fields grouping reads: frame type, capture time, site, rig,
    // exposure, object and filter; the rest stay absent.
    fits_reader::FrameMetadata observing_fields() const;
    // Retypes the frame (a dark found to be a dark flat).
    void set_frame_type(std::optional<std::string> frame_type);

    // Bytes held, for the log and tests.
    size_t packed_size() const { return bytes_.size(); }

private:
    std::string bytes_;
};

}  // namespace keldary::scanner
