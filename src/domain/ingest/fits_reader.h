#pragma once
// FITS header reading: capture programs disagree about almost every keyword,
// so one reader reconciles their dialects (the table in header_fields.h) onto
// the frame fields. A field the header does not supply stays absent; the
// reader never guesses. Only the header is read, never the pixels.
#include "base/errors.h"
#include "base/json.h"
#include "base/text.h"
#include "db/selections.h"
#include "domain/ingest/header_fields.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace keldary::fits_reader {

// The error of a file the FITS library cannot open or whose header it cannot
// parse; its message is stored and shown verbatim.
KELDARY_DEFINE_ERROR(FitsError, OSError)

inline const std::string FRAME_LIGHT = "light";
inline const std::string FRAME_FLAT = "flat";
inline const std::string FRAME_DARK = "dark";
inline const std::string FRAME_BIAS = "bias";
inline const std::string FRAME_DARK_FLAT = "dark_flat";
inline const std::string FRAME_MASTER = "master";

inline const std::string ORIGIN_INTEGRATED = "integrated";
inline const std::string ORIGIN_SIRIL = "siril";
inline const std::string ORIGIN_EDITED = "edited";
// A file holding less data than its header declares: still being written, or
// cut short. Its evidence says how much it holds of what was declared.
inline const std::string ORIGIN_INCOMPLETE = selections::INCOMPLETE_ORIGIN;

// A card's value as the header holds it; monostate is an undefined value.
using Value = std::variant<std::monostate, bool, int64_t, double, std::string>;

struct Card {
    std::string keyword;
    Value value;
};

// The cards of one header in order. COMMENT and HISTORY cards keep their text
// as a string value; a long string continued over several cards is one card.
struct Header {
    std::vector<Card> cards;
    // The first card of the keyword, or null.
    const Value* find(std::string_view keyword) const;
    void add(std::string keyword, Value value) { cards.push_back({std::move(keyword), std::move(value)}); }
    // Builds the keyword look-up: a header is asked for some sixty keywords,
    // each of which would otherwise be searched for through every card. A
    // header whose cards change afterwards is searched card by card again.
    void index();
    // For each card, the first card of its keyword (itself when it is the
    // first); null when the cards changed since index().
    const std::vector<uint32_t>* first_cards() const
    {
        return !slots_.empty() && indexed_cards_ == cards.size() ? &first_cards_ : nullptr;
    }

private:
    std::vector<uint32_t> slots_;  // 1 + the first card of a keyword; 0: empty
    std::vector<uint32_t> first_cards_;
    size_t indexed_cards_ = 0;
};

struct FrameMetadata {
    std::string file_name;
    std::optional<std::string> captured_at;
    std::optional<std::string> frame_type;
    std::optional<double> exposure_seconds;
    std::optional<std::string> filter;
    std::optional<double> gain;
    std::optional<double> offset;
    std::optional<double> ccd_temp_c;
    std::optional<double> set_temp_c;
    std::optional<int64_t> binning_x;
    std::optional<int64_t> binning_y;
    std::optional<std::string> instrument;
    std::optional<std::string> telescope;
    std::optional<double> focal_length_mm;
    std::optional<double> pixel_size_um;
    std::optional<int64_t> image_width;
    std::optional<int64_t> image_height;
    std::optional<std::string> object;
    std::optional<std::string> frame_ra;
    std::optional<std::string> frame_dec;
    std::optional<double> frame_ra_deg;
    std::optional<double> frame_dec_deg;
    std::optional<double> airmass;
    std::optional<double> object_alt;
    std::optional<std::string> software;
    std::optional<std::string> read_mode;
    std::optional<std::string> bayer_pattern;
    std::optional<double> site_lat;
    std::optional<double> site_lon;
    std::optional<double> site_elev_m;
    std::optional<std::string> processing_origin;
    std::vector<std::string> processing_evidence;
    // Set by every reading (null where a reading for storing keeps the text
    // apart). Null until then: an empty object would be allocated, and let
    // go, for every frame made, read or unpacked.
    Json raw_header;
};

// Reads the header of the image-bearing unit of one file. Throws FitsError with
// the FITS library's message when the file cannot be opened or parsed. A file
// shorter than the data its headers declare comes back with the origin
// ORIGIN_INCOMPLETE (whatever its header says of processing) and one evidence
// text saying how many bytes it holds.
FrameMetadata read_frame_metadata(const std::filesystem::path& path);
// The same with raw_header held as its stored text (json_preserialised), as a
// writer that only stores it needs it.
FrameMetadata read_frame_metadata_for_storing(const std::filesystem::path& path);
// The same from a regular file the caller has open for reading at its start
// (and closes); path names it for the FITS library, which reads the rare
// header that is not plain from the file again. size: the open file's size
// where the caller has just asked for it (the file is not asked again).
FrameMetadata read_frame_metadata_for_storing(int fd, const std::filesystem::path& path,
                                              std::optional<uint64_t> size = std::nullopt);
// The same with the stored header's text apart in header_text (raw_header
// left null): a writer that stores the text takes it as it was written.
FrameMetadata read_frame_fields_for_storing(int fd, const std::filesystem::path& path, std::optional<uint64_t> size,
                                            std::string& header_text);
// The first read a header's reading makes from a file's start: the leading
// blocks, where headers nearly always end, and one byte more, which tells
// whether they are the whole file.
inline constexpr size_t LEADING_READ_BYTES = 5 * 2880 + 1;
// The same where the caller has read the file's first bytes already (several
// files' together): `first`, a buffer of LEADING_READ_BYTES, holds
// already_read of them; the reading goes on from there where the file holds
// more, and keeps what it reads there.
FrameMetadata read_frame_fields_for_storing(int fd, const std::filesystem::path& path, std::optional<uint64_t> size,
                                            std::string& header_text, char* first, size_t already_read);
// The same with the path as text: a scan holds its files' paths so, and a
// path object made of each would only be taken apart again.
FrameMetadata read_frame_fields_for_storing(int fd, const std::string& path, std::optional<uint64_t> size,
                                            std::string& header_text, char* first = nullptr, size_t already_read = 0);
// The header of the image-bearing unit: the primary unit, or the first
// extension when the primary holds no image and there is one.
Header read_header(const std::filesystem::path& path);
// Test seam: false reads every header through the FITS library's disk-file
// opener, the way headers that end past the file's leading blocks are read.
void set_leading_block_reads(bool enabled);
// How far a file falls short of the data its headers declare: every
// header-data unit's header blocks and |BITPIX|/8 x GCOUNT x (PCOUNT + the
// product of its axes) bytes of data, each unit but the last padded to whole
// 2880-byte blocks. The last unit's padding is not asked for: some writers
// leave it off. Bytes after the last unit that do not begin an extension are
// not a unit. Absent when the file holds everything declared.
struct DataShortfall {
    uint64_t held = 0;      // the file's size
    uint64_t declared = 0;  // where the declared data ends (at least there when at_least)
    bool at_least = false;  // an extension's header itself is cut short
};
// leading: the file's first bytes where the caller has them at hand.
std::optional<DataShortfall> data_shortfall(int fd, std::string_view leading = {});
// The same for a regular file whose size the caller has just asked for.
std::optional<DataShortfall> data_shortfall(int fd, std::string_view leading, uint64_t size);
// The evidence text of a shortfall, as stored and shown.
std::string shortfall_text(const DataShortfall& shortfall);
// Marks m incomplete when the file open at fd (a regular file) falls short.
void judge_completeness(FrameMetadata& m, int fd, std::string_view leading = {},
                        std::optional<uint64_t> size = std::nullopt);
// The frame fields of a header already read.
FrameMetadata metadata_from_header(const Header& header, const std::string& file_name);

std::optional<double> parse_angle(const Value* value);
std::optional<double> parse_right_ascension(const Header& header);
std::optional<double> parse_declination(const Header& header);
std::optional<std::string> classify_frame_type(const Header& header);
// The first usable value of the keywords: present, defined, not the empty text.
const Value* first(const Header& header, const std::vector<std::string>& keywords);
Json raw_header_dict(const Header& header);
// The stored text of raw_header_dict (json_dumps of it), written straight
// from the cards without the tree.
std::string raw_header_text(const Header& header);
std::vector<std::string> history_values(const Header& header);

// The value's text: text as written, numbers in their shortest decimal form
// (a whole real keeps ".0"), booleans "True"/"False".
std::string value_text(const Value& value);
std::optional<double> as_real(const Value& value);
std::optional<int64_t> as_integer(const Value& value);
// The numeral rule of header values is the program's own (base/text.h).
using keldary::parse_decimal;

// ---- Capture times

// An ISO-8601 date or date-time as a capture program wrote it.
struct CaptureTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0, microsecond = 0;
    std::optional<int> offset_minutes;  // absent: no offset written (UTC wherever it is read)

    // Microseconds since the epoch in UTC (the offset applied, none meaning UTC).
    int64_t utc_micros() const;
    // The stored form: YYYY-MM-DDTHH:MM:SS, ".ffffff" only when not zero, the
    // offset as "+HH:MM" when there was one.
    std::string canonical() const;
    // The same clock reading moved by micros (keeping the offset); absent when
    // the result leaves the years 1 to 9999.
    std::optional<CaptureTime> plus_micros(int64_t micros) const;
};

// Parses the ISO-8601 forms capture programs write: YYYY-MM-DD (also the basic
// form and week dates), optionally followed by one separator character and a
// time (HH, HH:MM, HH:MM:SS, or the basic forms) with an optional fraction
// after "." or "," and an optional offset; a trailing "Z" means "+00:00".
std::optional<CaptureTime> parse_capture_time(const std::string& text);
// The first usable DATE-OBS or DATE-LOC value in the stored form.
std::optional<std::string> parse_dateobs(const Header& header);

}  // namespace keldary::fits_reader
