/*
 * Checks that a scanned frame packed into a compact run of bytes unpacks to the same values,
 * whether it holds its header itself, shares header members through a pool, or has its bytes
 * placed in a store. The helpers build a fully filled and a nearly empty frame and compare field
 * by field. Headers are compared as serialised text, because unpacking gives back text and not a
 * tree. Further tests cover retyping a packed frame, reading only the grouping fields, and the
 * memory held.
 */
#include "domain/ingest/packed_frame.h"

#include "base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace keldary;
using namespace keldary::scanner;

namespace {

// Every field set, with values that trip a careless encoding: empty and
// non-ASCII texts, a text with a NUL, a long text, negative zero, extreme
// and negative numbers.
ScannedFrame full_frame()
{
    ScannedFrame f;
    auto& m = f.meta;
    m.file_name = "Light_M31_Ha_300s_0001.fits";
    m.captured_at = "2024-10-05T21:30:00.123456+02:00";
    m.frame_type = "light";
    m.exposure_seconds = 300.0;
    m.filter = "H\xce\xb1";  // "Hα"
    // Negative zero equals positive zero under ==, so the comparison helper looks at the sign bit
    // separately.
    m.gain = -0.0;
    m.offset = 50.0;
    m.ccd_temp_c = -10.1;
    m.set_temp_c = -10.0;
    m.binning_x = 1;
    // The smallest 64-bit integer has no positive counterpart, which breaks an encoding that
    // stores sign and magnitude by negating.
    m.binning_y = std::numeric_limits<int64_t>::min();
    m.instrument = "ZWO ASI6200MM Pro";
    // Empty is not the same as absent; an encoding that marks absence by a length of zero would
    // mix up the two.
    m.telescope = "";
    m.focal_length_mm = 250.0;
    m.pixel_size_um = 3.76;
    m.image_width = 6248;
    m.image_height = std::numeric_limits<int64_t>::max();
    // The length is passed explicitly because construction from the bare literal would stop at the
    // NUL and keep only "M 31".
    m.object = std::string("M 31\0x", 6);
    m.frame_ra = "00 42 44.3";
    m.frame_dec = "+41 16 09";
    m.frame_ra_deg = 10.6847;
    m.frame_dec_deg = 41.269;
    // The next double above 1, which is lost by any detour through float or shortened decimal
    // text.
    m.airmass = 1.0000000000000002;
    m.object_alt = std::numeric_limits<double>::denorm_min();
    // At 300 characters the length no longer fits into one byte.
    m.software = std::string(300, 'S');
    m.read_mode = "High Gain";
    m.bayer_pattern = "RGGB";
    m.site_lat = 50.5;
    m.site_lon = -10.25;
    m.site_elev_m = 410.0;
    m.processing_origin = "integrated";
    // The empty entry in the middle must survive, with the order and the number of entries
    // unchanged.
    m.processing_evidence = {"NCOMBINE", "", "HISTORY Integration"};
    m.raw_header = Json::object();
    m.raw_header["SIMPLE"] = true;
    m.raw_header["OBJECT"] = "M 31 \xc3\xa9";
    m.raw_header["EXPOSURE"] = 300.0;
    f.relative_path = "Archive/2024-10-05/M31/Light_M31_Ha_300s_0001.fits";
    // Larger than a 32-bit integer can hold.
    f.size = 51'000'000'000LL;
    f.mtime = "1728156600123456789";
    f.scan_root_id = 7;
    f.known_id = 12345;
    f.purpose = std::make_pair(std::string("test"), std::string("folder"));
    f.file_hash = std::string(64, 'a');
    return f;
}

// A frame as the reader leaves a sparse header: nothing but the name and the header.
ScannedFrame empty_frame()
{
    ScannedFrame f;
    f.meta.file_name = "x.fits";
    f.meta.raw_header = Json::object();
    return f;
}

// Compares the metadata except for the raw header, which needs its own comparison as text. The
// checks don't stop at the first difference, so one run reports every field that went wrong.
void expect_same_fields(const fits_reader::FrameMetadata& a, const fits_reader::FrameMetadata& b)
{
    EXPECT_EQ(a.file_name, b.file_name);
    EXPECT_EQ(a.captured_at, b.captured_at);
    EXPECT_EQ(a.frame_type, b.frame_type);
    EXPECT_EQ(a.exposure_seconds, b.exposure_seconds);
    EXPECT_EQ(a.filter, b.filter);
    EXPECT_EQ(a.gain, b.gain);
    // Both values must be present before they are dereferenced; a missing one has already failed
    // the equality check above.
    if (a.gain && b.gain) {
        EXPECT_EQ(std::signbit(*a.gain), std::signbit(*b.gain));
    }
    EXPECT_EQ(a.offset, b.offset);
    EXPECT_EQ(a.ccd_temp_c, b.ccd_temp_c);
    EXPECT_EQ(a.set_temp_c, b.set_temp_c);
    EXPECT_EQ(a.binning_x, b.binning_x);
    EXPECT_EQ(a.binning_y, b.binning_y);
    EXPECT_EQ(a.instrument, b.instrument);
    EXPECT_EQ(a.telescope, b.telescope);
    EXPECT_EQ(a.focal_length_mm, b.focal_length_mm);
    EXPECT_EQ(a.pixel_size_um, b.pixel_size_um);
    EXPECT_EQ(a.image_width, b.image_width);
    EXPECT_EQ(a.image_height, b.image_height);
    EXPECT_EQ(a.object, b.object);
    EXPECT_EQ(a.frame_ra, b.frame_ra);
    EXPECT_EQ(a.frame_dec, b.frame_dec);
    EXPECT_EQ(a.frame_ra_deg, b.frame_ra_deg);
    EXPECT_EQ(a.frame_dec_deg, b.frame_dec_deg);
    EXPECT_EQ(a.airmass, b.airmass);
    EXPECT_EQ(a.object_alt, b.object_alt);
    EXPECT_EQ(a.software, b.software);
    EXPECT_EQ(a.read_mode, b.read_mode);
    EXPECT_EQ(a.bayer_pattern, b.bayer_pattern);
    EXPECT_EQ(a.site_lat, b.site_lat);
    EXPECT_EQ(a.site_lon, b.site_lon);
    EXPECT_EQ(a.site_elev_m, b.site_elev_m);
    EXPECT_EQ(a.processing_origin, b.processing_origin);
    EXPECT_EQ(a.processing_evidence, b.processing_evidence);
}

void expect_same_frame(const ScannedFrame& want, const ScannedFrame& got)
{
    expect_same_fields(want.meta, got.meta);
    // The unpacked header carries finished text while the wanted one is a tree, so the tree is
    // serialised first. Frames without a header must be compared through expect_same_fields
    // instead.
    EXPECT_EQ(preserialised_text(got.meta.raw_header), json_dumps(want.meta.raw_header));
    EXPECT_EQ(want.relative_path, got.relative_path);
    EXPECT_EQ(want.size, got.size);
    EXPECT_EQ(want.mtime, got.mtime);
    EXPECT_EQ(want.scan_root_id, got.scan_root_id);
    EXPECT_EQ(want.known_id, got.known_id);
    EXPECT_EQ(want.purpose, got.purpose);
    EXPECT_EQ(want.file_hash, got.file_hash);
}

}  // namespace

TEST(PackedFrame, EveryFieldComesBackAsItWas)
{
    struct Case {
        const char* name;
        ScannedFrame frame;
    };
    const Case cases[] = {{"every field set", full_frame()}, {"every optional field absent", empty_frame()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The constructor takes its frame by move, so it gets a copy and the case's own frame
        // stays intact for the comparison.
        ScannedFrame copy = c.frame;
        const PackedFrame packed(std::move(copy));
        expect_same_frame(c.frame, packed.unpack());
        // Unpacking leaves the packed frame as it was.
        expect_same_frame(c.frame, packed.unpack());
    }
}

// A frame whose header went to the catalogue as it was read waits without
// one: every field comes back, the header stays absent, also once retyped.
TEST(PackedFrame, AFrameWithoutItsHeaderComesBackWithoutOne)
{
    ScannedFrame f = full_frame();
    // A null value means there is no header at all, unlike the empty object in empty_frame, which
    // is a header without members.
    f.meta.raw_header = Json();
    // With parentheses in place of the braces this line would declare a function instead of
    // building a frame.
    PackedFrame packed{ScannedFrame(f)};
    ScannedFrame back = packed.unpack();
    expect_same_fields(f.meta, back.meta);
    EXPECT_EQ(back.relative_path, f.relative_path);
    EXPECT_EQ(back.known_id, f.known_id);
    EXPECT_EQ(back.file_hash, f.file_hash);
    EXPECT_TRUE(back.meta.raw_header.is_null());
    // Retyping rewrites the frame's bytes, so the absent header and the remaining fields are
    // checked again afterwards.
    packed.set_frame_type(std::string("dark_flat"));
    back = packed.unpack();
    EXPECT_EQ(back.meta.frame_type, std::optional<std::string>("dark_flat"));
    EXPECT_TRUE(back.meta.raw_header.is_null());
    EXPECT_EQ(back.relative_path, f.relative_path);
}

TEST(PackedFrame, HeaderAlreadyStoredTextIsKeptByteForByte)
{
    ScannedFrame f = empty_frame();
    // The escaped letter, the trailing ".0" and the exponent form are spellings that parsing and
    // writing the text anew might change.
    const std::string text = "{\"OBJECT\": \"M\\u00e9\", \"EXPTIME\": 300.0, \"X\": 1e-05}";
    f.meta.raw_header = json_preserialised(text);
    const PackedFrame packed(std::move(f));
    EXPECT_EQ(preserialised_text(packed.unpack().meta.raw_header), text);
}

TEST(PackedFrame, ObservingFieldsAreTheGroupingFieldsAlone)
{
    const ScannedFrame f = full_frame();
    const auto meta = PackedFrame(ScannedFrame(f)).observing_fields();
    // Starts from defaults and receives eleven fields. The full comparison thus also proves that
    // the others, such as gain and file name, are left unset.
    fits_reader::FrameMetadata want;
    want.frame_type = f.meta.frame_type;
    want.captured_at = f.meta.captured_at;
    want.site_lon = f.meta.site_lon;
    want.site_lat = f.meta.site_lat;
    want.site_elev_m = f.meta.site_elev_m;
    want.instrument = f.meta.instrument;
    want.telescope = f.meta.telescope;
    want.focal_length_mm = f.meta.focal_length_mm;
    want.exposure_seconds = f.meta.exposure_seconds;
    want.object = f.meta.object;
    want.filter = f.meta.filter;
    expect_same_fields(want, meta);
}

TEST(PackedFrame, RetypingChangesTheTypeAndNothingElse)
{
    struct Case {
        const char* name;
        std::optional<std::string> type;
    };
    // The original type "light" has 5 characters and is replaced by 9, by nothing and by 40. The
    // packed type therefore grows and shrinks, and whatever is stored with it has to stay
    // readable.
    const Case cases[] = {{"dark flat", "dark_flat"}, {"no type", std::nullopt}, {"longer text", std::string(40, 't')}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScannedFrame want = full_frame();
        PackedFrame packed{ScannedFrame(want)};
        packed.set_frame_type(c.type);
        want.meta.frame_type = c.type;
        expect_same_frame(want, packed.unpack());
        // The partial read must see the new type as well, not just the full unpacking.
        EXPECT_EQ(packed.observing_fields().frame_type, c.type);
    }
}

TEST(PackedFrame, HoldsFarLessThanTheFieldsItWasReadInto)
{
    // What a first scan of a million files holds until its commit: the
    // structures the header is read into take well over a kilobyte per frame.
    const PackedFrame packed(full_frame());
    // sizeof counts only the structure and not the texts it keeps on the heap, so the packed
    // frame, header included, has to beat a figure lower than what the scanned frame really
    // occupies.
    EXPECT_LT(packed.packed_size() + sizeof(PackedFrame), sizeof(ScannedFrame));
}

TEST(PackedFrame, AnEmptyPackedFrameFailsToUnpackInsteadOfGivingAFrame)
{
    const PackedFrame empty;
    // No bytes at all must raise an error, since a default frame in its place would look like a
    // real one with nothing known about it.
    EXPECT_THROW(empty.unpack(), RuntimeError);
}

// Headers held as member numbers of a shared pool come back byte for byte,
// whatever their text; a text that is no flat object, or a full pool, leaves
// the header compressed instead.
TEST(PackedFrame, HeadersHeldInAPoolComeBackByteForByte)
{
    // The second case puts commas and escaped quotes inside values and ends one value with an
    // escaped backslash. A splitter that searches for separators without tracking quotes and
    // escapes would cut these members in the wrong place.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"flat object", "{\"OBJECT\": \"M\\u00e9\", \"EXPTIME\": 300.0, \"X\": 1e-05, \"OK\": true}"},
        {"separators inside texts", "{\"A\": \"a, b\", \"B\": \"q\\\", \\\"x, \", \"C\": \"\\\\\", \"D\": 1}"},
        {"empty object", "{}"},
        {"one member", "{\"A\": null}"},
        {"nested object", "{\"A\": {\"B\": 1}, \"C\": 2}"},
        {"array", "[1, 2]"},
        {"text", "\"just text\""},
        {"unterminated text", "{\"A\": \"open}"},
    };
    // One pool serves every case, so later headers are stored next to the members of earlier ones.
    // It's declared ahead of the frames because they need it to unpack.
    HeaderPool pool;
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        ScannedFrame f = full_frame();
        f.meta.raw_header = json_preserialised(text);
        PackedFrame packed(std::move(f), &pool);
        EXPECT_EQ(preserialised_text(packed.unpack().meta.raw_header), text);
        // Retyping must carry the header along in whichever form it is held, pooled or compressed.
        packed.set_frame_type("dark_flat");
        EXPECT_EQ(preserialised_text(packed.unpack().meta.raw_header), text);
        EXPECT_EQ(packed.unpack().meta.frame_type, "dark_flat");
    }
    // Every field as well, the header built as a tree.
    PackedFrame whole(full_frame(), &pool);
    expect_same_frame(full_frame(), whole.unpack());
}

TEST(PackedFrame, APoolHoldsRepeatedMembersOnceAndStopsAtItsBudget)
{
    // Of the 44 members only DATE-OBS depends on i, and its fraction makes it unique: 517 gives
    // "2024-10-05T21:30:27.517". The other 43 are the same in every header.
    auto header = [](int i) {
        Json h = Json::object();
        h["INSTRUME"] = "ZWO ASI6200MM Pro";
        h["GAIN"] = 100;
        h["TELESCOP"] = "Esprit 100ED";
        h["DATE-OBS"] = "2024-10-05T21:30:" + std::to_string(10 + i % 50) + "." + std::to_string(i);
        for (int k = 0; k < 40; ++k)
            h["KEY" + std::to_string(k)] = "a value a capture program repeats " + std::to_string(k);
        return h;
    };
    HeaderPool pool;
    std::vector<PackedFrame> frames;
    size_t texts = 0;
    for (int i = 0; i < 1000; ++i) {
        ScannedFrame f = empty_frame();
        f.meta.raw_header = header(i);
        // Measured before the frame is moved away on the next line.
        texts += json_dumps(f.meta.raw_header).size();
        frames.emplace_back(std::move(f), &pool);
    }
    // The pool may take less than a tenth of the serialised text, which is only possible if
    // repeated members are stored once.
    EXPECT_LT(pool.held_bytes() * 10, texts);
    for (int i : {0, 1, 517, 999})
        EXPECT_EQ(preserialised_text(frames[size_t(i)].unpack().meta.raw_header), json_dumps(header(i)));

    HeaderPool small(4096);
    std::vector<PackedFrame> more;
    for (int i = 0; i < 50; ++i) {
        ScannedFrame f = empty_frame();
        f.meta.raw_header = header(i);
        more.emplace_back(std::move(f), &small);
    }
    // The budget is a hard limit on what the pool reports as held, even after 50 headers have been
    // offered.
    EXPECT_LE(small.held_bytes(), 4096u);
    // Frames from the start, middle and end are read, so the result mustn't depend on whether the
    // pool still had room.
    for (int i : {0, 25, 49})
        EXPECT_EQ(preserialised_text(more[size_t(i)].unpack().meta.raw_header), json_dumps(header(i)));
}

// Frames made with their bytes in a scan's store, over several of its blocks
// and with one larger than a block, come back whole; retyping one leaves the
// others' bytes in the store as they were; the frames move freely.
TEST(PackedFrame, FramesWhoseBytesLieInAStoreComeBackWhole)
{
    // Declared before the frames so that it is destroyed after them; their bytes lie inside it.
    PackedBytes store;
    std::vector<ScannedFrame> want;
    std::vector<PackedFrame> frames;
    std::string bytes;
    for (int i = 0; i < 3000; ++i) {
        ScannedFrame f = full_frame();
        // Frame 1500 gets a 9 MiB text and the others 400 to 1099 characters. The letter changes
        // from frame to frame, so bytes read from a neighbour would show up as a difference.
        f.meta.software = std::string(i == 1500 ? (9 << 20) : 400 + i % 700, char('a' + i % 26));
        f.known_id = i;
        want.push_back(f);
        bytes.clear();
        // The buffer is reused for every frame, so the constructor has to copy the viewed bytes
        // into the store before the next round clears them. The pool returned by pack goes with
        // those bytes and is passed on unchanged.
        const HeaderPool* pool = PackedFrame::pack(std::move(f), nullptr, bytes);
        frames.emplace_back(std::string_view(bytes), pool, store);
    }
    frames[7].set_frame_type("dark_flat");
    want[7].meta.frame_type = "dark_flat";
    // Moving the vector only hands over its buffer. The single frames were already relocated
    // earlier, as the vector grew without a reserve.
    const std::vector<PackedFrame> moved = std::move(frames);
    // Covers the first and last frame, the neighbours of the retyped frame 7 and those of the
    // oversized frame 1500.
    for (int i : {0, 6, 7, 8, 1499, 1500, 1501, 2999}) {
        SCOPED_TRACE(i);
        expect_same_frame(want[size_t(i)], moved[size_t(i)].unpack());
    }
}
