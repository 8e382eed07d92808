#include "domain/ingest/packed_frame.h"

#include "base/errors.h"
#include "base/huge_pages.h"
#include "base/json.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

namespace keldary::scanner {

namespace {

// Fast over small: headers compress well even at zlib's quickest level.
constexpr int kPackedHeaderLevel = 1;
// An 8 KiB window covers most headers whole, and a small match table is
// cleared for each header in a fraction of the default's time.
constexpr int kWindowBits = 13;
constexpr int kMemLevel = 5;
// Deflate never shrinks text by more than this factor: a length beyond it is damage.
constexpr size_t kMostInflation = 1032;

// One deflate and one inflate stream per thread, reset for each header:
// setting a stream up allocates and clears a few hundred kilobytes, which cost
// more than compressing a header.
class HeaderDeflater {
public:
    HeaderDeflater()
    {
        if (deflateInit2(&stream_, kPackedHeaderLevel, Z_DEFLATED, kWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
            throw RuntimeError("zlib could not be set up");
    }
    ~HeaderDeflater() { deflateEnd(&stream_); }
    HeaderDeflater(const HeaderDeflater&) = delete;
    HeaderDeflater& operator=(const HeaderDeflater&) = delete;

    // Appends the text's length (4 bytes, most significant first) and its zlib stream.
    void append(std::string_view text, std::string& out)
    {
        if (text.size() > 0xFFFFFFFFu) throw RuntimeError("a header too large to pack");
        deflateReset(&stream_);
        const size_t start = out.size();
        const size_t bound = deflateBound(&stream_, uLong(text.size()));
        out.resize(start + 4 + bound);
        const auto length = uint32_t(text.size());
        for (int i = 0; i < 4; ++i) out[start + size_t(i)] = char(uint8_t(length >> (24 - 8 * i)));
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
        stream_.avail_in = uInt(text.size());
        stream_.next_out = reinterpret_cast<Bytef*>(out.data() + start + 4);
        stream_.avail_out = uInt(bound);
        if (deflate(&stream_, Z_FINISH) != Z_STREAM_END) throw RuntimeError("a header could not be packed");
        out.resize(start + 4 + stream_.total_out);
    }

private:
    z_stream stream_{};
};

class HeaderInflater {
public:
    HeaderInflater()
    {
        if (inflateInit(&stream_) != Z_OK) throw RuntimeError("zlib could not be set up");
    }
    ~HeaderInflater() { inflateEnd(&stream_); }
    HeaderInflater(const HeaderInflater&) = delete;
    HeaderInflater& operator=(const HeaderInflater&) = delete;

    // The text back into out, false when the bytes are not what append() wrote.
    bool text(const char* at, const char* end, std::string& out)
    {
        if (end - at < 4) return false;
        uint32_t length = 0;
        for (int i = 0; i < 4; ++i) length = (length << 8) | uint8_t(at[i]);
        at += 4;
        const size_t packed = size_t(end - at);
        if (length / kMostInflation > packed) return false;
        inflateReset(&stream_);
        out.resize(length);
        stream_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(at));
        stream_.avail_in = uInt(packed);
        stream_.next_out = reinterpret_cast<Bytef*>(out.data());
        stream_.avail_out = uInt(out.size());
        return inflate(&stream_, Z_FINISH) == Z_STREAM_END && stream_.total_out == length && stream_.avail_in == 0;
    }

private:
    z_stream stream_{};
};

class FieldWriter {
public:
    explicit FieldWriter(std::string& out) : out_(out) {}

    void operator()(const std::string& text)
    {
        count(text.size());
        out_.append(text);
    }
    void operator()(const std::optional<std::string>& text)
    {
        out_.push_back(text ? '\1' : '\0');
        if (text) (*this)(*text);
    }
    void operator()(const std::optional<double>& value)
    {
        out_.push_back(value ? '\1' : '\0');
        if (value) raw(*value);
    }
    void operator()(const std::optional<int64_t>& value)
    {
        out_.push_back(value ? '\1' : '\0');
        if (value) raw(*value);
    }
    void operator()(const int64_t& value) { raw(value); }
    void operator()(const std::vector<std::string>& texts)
    {
        count(texts.size());
        for (const auto& t : texts) (*this)(t);
    }
    void operator()(const std::optional<std::pair<std::string, std::string>>& pair)
    {
        out_.push_back(pair ? '\1' : '\0');
        if (!pair) return;
        (*this)(pair->first);
        (*this)(pair->second);
    }

private:
    void count(uint64_t n)
    {
        while (n >= 0x80) {
            out_.push_back(char(0x80 | (n & 0x7f)));
            n >>= 7;
        }
        out_.push_back(char(n));
    }
    template <class T>
    void raw(const T& value)
    {
        char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        out_.append(bytes, sizeof(T));
    }

    std::string& out_;
};

class FieldReader {
public:
    FieldReader(const char* begin, const char* end) : at_(begin), end_(end) {}

    void operator()(std::string& text)
    {
        const uint64_t n = count();
        need(n);
        text.assign(at_, size_t(n));
        at_ += n;
    }
    void operator()(std::optional<std::string>& text)
    {
        if (!flag()) return text.reset();
        (*this)(text.emplace());
    }
    void operator()(std::optional<double>& value)
    {
        if (!flag()) return value.reset();
        raw(value.emplace());
    }
    void operator()(std::optional<int64_t>& value)
    {
        if (!flag()) return value.reset();
        raw(value.emplace());
    }
    void operator()(int64_t& value) { raw(value); }
    void operator()(std::vector<std::string>& texts)
    {
        const uint64_t n = count();
        texts.clear();
        for (uint64_t i = 0; i < n; ++i) (*this)(texts.emplace_back());
    }
    void operator()(std::optional<std::pair<std::string, std::string>>& pair)
    {
        if (!flag()) return pair.reset();
        auto& p = pair.emplace();
        (*this)(p.first);
        (*this)(p.second);
    }

    const char* at() const { return at_; }

private:
    [[noreturn]] static void damaged() { throw RuntimeError("a frame waiting to be written was damaged in memory"); }
    void need(uint64_t n)
    {
        if (uint64_t(end_ - at_) < n) damaged();
    }
    bool flag()
    {
        need(1);
        const char f = *at_++;
        if (f != '\0' && f != '\1') damaged();
        return f == '\1';
    }
    uint64_t count()
    {
        uint64_t n = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            need(1);
            const auto byte = static_cast<unsigned char>(*at_++);
            n |= uint64_t(byte & 0x7f) << shift;
            if (!(byte & 0x80)) return n;
        }
        damaged();
    }
    template <class T>
    void raw(T& value)
    {
        need(sizeof(T));
        std::memcpy(&value, at_, sizeof(T));
        at_ += sizeof(T);
    }

    const char* at_;
    const char* end_;
};

// Grouping reads these over every frame before anything is written, so they
// lead and can be read without the rest.
template <class Meta, class Visit>
void observing_fields_of(Meta& m, Visit&& visit)
{
    visit(m.frame_type);
    visit(m.captured_at);
    visit(m.site_lon);
    visit(m.instrument);
    visit(m.telescope);
    visit(m.focal_length_mm);
    visit(m.exposure_seconds);
    visit(m.object);
    visit(m.filter);
    visit(m.site_lat);
    visit(m.site_elev_m);
}

template <class Frame, class Visit>
void fields_of(Frame& f, Visit&& visit)
{
    auto& m = f.meta;
    observing_fields_of(m, visit);
    visit(m.file_name);
    visit(m.gain);
    visit(m.offset);
    visit(m.ccd_temp_c);
    visit(m.set_temp_c);
    visit(m.binning_x);
    visit(m.binning_y);
    visit(m.pixel_size_um);
    visit(m.image_width);
    visit(m.image_height);
    visit(m.frame_ra);
    visit(m.frame_dec);
    visit(m.frame_ra_deg);
    visit(m.frame_dec_deg);
    visit(m.airmass);
    visit(m.object_alt);
    visit(m.software);
    visit(m.read_mode);
    visit(m.bayer_pattern);
    visit(m.processing_origin);
    visit(m.processing_evidence);
    visit(f.relative_path);
    visit(f.size);
    visit(f.mtime);
    visit(f.scan_root_id);
    visit(f.known_id);
    visit(f.purpose);
    visit(f.file_hash);
}

// The header's form, in the byte after the fields.
constexpr char kDeflated = 'Z';
constexpr char kPooled = 'P';
// A frame whose header is kept elsewhere (written to the catalogue as it was read).
constexpr char kWithout = 'N';

void put_count(std::string& out, uint64_t n)
{
    while (n >= 0x80) {
        out.push_back(char(0x80 | (n & 0x7f)));
        n >>= 7;
    }
    out.push_back(char(n));
}

std::optional<uint64_t> take_count(const char*& at, const char* end)
{
    uint64_t n = 0;
    for (int shift = 0; shift < 64 && at < end; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        n |= uint64_t(byte & 0x7f) << shift;
        if (!(byte & 0x80)) return n;
    }
    return std::nullopt;
}

// The members of a flat object's text as json_dumps writes it ("{", members
// apart by ", ", "}"), none holding an object or array; false for any other text.
// The text of a header held as its stored text (json_preserialised), seen
// in place; absent for any other value.
std::optional<std::string_view> preserialised_view(const Json& value)
{
    static const auto marked = json_preserialised(std::string()).get_binary().subtype();
    if (!value.is_binary()) return std::nullopt;
    const auto& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != marked) return std::nullopt;
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool split_members(std::string_view text, std::vector<std::string_view>& members)
{
    members.clear();
    if (text.size() < 2 || text.front() != '{' || text.back() != '}') return false;
    const size_t end = text.size() - 1;
    size_t start = 1;
    bool in_string = false;
    for (size_t i = 1; i < end; ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            return false;
        } else if (c == ',' && i + 1 < end && text[i + 1] == ' ') {
            members.push_back(text.substr(start, i - start));
            start = i + 2;
            ++i;
        }
    }
    if (in_string) return false;
    if (start < end)
        members.push_back(text.substr(start, end - start));
    else if (start != 1 || end != 1)
        return false;  // a trailing ", " is no text json_dumps writes
    return true;
}

}  // namespace

uint32_t HeaderPool::intern(std::string_view text, uint32_t hash)
{
    if (slots_.size() < spans_.size() * 2 + 2) grow();
    const size_t mask = slots_.size() - 1;
    for (size_t at = hash & mask;; at = (at + 1) & mask) {
        uint32_t& slot = slots_[at];
        if (slot == 0) {
            spans_.push_back(uint64_t(text_.size()) << 24 | uint64_t(text.size()));
            hashes_.push_back(hash);
            text_.append(text);
            slot = uint32_t(spans_.size());
            return slot - 1;
        }
        if (hashes_[slot - 1] == hash && member(slot - 1) == text) return slot - 1;
    }
}

void HeaderPool::grow()
{
    std::vector<uint32_t> table(std::max<size_t>(64, slots_.size() * 2), 0);
    const size_t mask = table.size() - 1;
    for (uint32_t i = 0; i < spans_.size(); ++i) {
        size_t at = hashes_[i] & mask;
        while (table[at] != 0) at = (at + 1) & mask;
        table[at] = i + 1;
    }
    slots_ = std::move(table);
}

bool HeaderPool::add(std::string_view text, std::string& out)
{
    thread_local std::vector<std::string_view> members;
    thread_local std::vector<uint32_t> hashes;
    thread_local std::vector<uint32_t> numbers;
    if (!split_members(text, members)) return false;
    // Everything but the lookups is done before the pool is locked: the
    // readers of a scan pack their frames side by side and would otherwise
    // wait on each other for the hashing and the encoding.
    size_t fresh = 0;
    hashes.clear();
    for (const auto& m : members) {
        // Offsets and lengths must fit their fields; the budget keeps far below.
        if (m.size() >= (1u << 24)) return false;
        fresh += m.size();
        hashes.push_back(uint32_t(std::hash<std::string_view>()(m)));
    }
    numbers.clear();
    {
        std::lock_guard lock(mutex_);
        if (held() + fresh + members.size() * 20 > budget_ || spans_.size() + members.size() >= UINT32_MAX)
            return false;
        for (size_t i = 0; i < members.size(); ++i) numbers.push_back(intern(members[i], hashes[i]));
    }
    put_count(out, numbers.size());
    for (const uint32_t n : numbers) put_count(out, n);
    return true;
}

bool HeaderPool::text(const char*& at, const char* end, std::string& out) const
{
    const auto count = take_count(at, end);
    if (!count || *count > uint64_t(end - at)) return false;
    // Measured first, so the text is written into room made once.
    size_t length = 2;
    const char* const first = at;
    for (uint64_t i = 0; i < *count; ++i) {
        const auto index = take_count(at, end);
        if (!index || *index >= spans_.size()) return false;
        length += (i ? 2 : 0) + member(uint32_t(*index)).size();
    }
    out.reserve(out.size() + length);
    out.push_back('{');
    at = first;
    for (uint64_t i = 0; i < *count; ++i) {
        if (i) out += ", ";
        out.append(member(uint32_t(*take_count(at, end))));
    }
    out.push_back('}');
    return true;
}

std::string stored_header_text(const Json& header)
{
    if (auto text = preserialised_view(header)) return std::string(*text);
    return json_dumps(header);
}

PackedFrame::PackedFrame(ScannedFrame&& frame, HeaderPool* pool)
{
    // Written into this thread's scratch text and copied once at its final
    // size: a text grown byte by byte is allocated again and again.
    thread_local std::string bytes;
    pool_ = pack(std::move(frame), pool, bytes);
    bytes_.assign(bytes);
}

const HeaderPool* PackedFrame::pack(ScannedFrame&& frame, HeaderPool* pool, std::string& bytes)
{
    if (frame.meta.raw_header.is_null()) {
        bytes.clear();
        FieldWriter write(bytes);
        fields_of(std::as_const(frame), write);
        bytes.push_back(kWithout);
        return nullptr;
    }
    // A header read for storing is packed from its own bytes, without a copy.
    std::string dumped;
    std::string_view text;
    if (auto preserialised = preserialised_view(frame.meta.raw_header)) {
        text = *preserialised;
    } else {
        dumped = json_dumps(frame.meta.raw_header);
        text = dumped;
    }
    bytes.clear();
    FieldWriter write(bytes);
    fields_of(std::as_const(frame), write);
    // The header takes the rest of the bytes.
    const size_t fields_end = bytes.size();
    bytes.push_back(kPooled);
    if (pool && pool->add(text, bytes)) return pool;
    bytes.resize(fields_end);
    bytes.push_back(kDeflated);
    thread_local HeaderDeflater deflater;
    deflater.append(text, bytes);
    return nullptr;
}

std::string_view PackedBytes::add(std::string_view bytes)
{
    if (blocks_.empty() || bytes.size() > last_size_ - used_) {
        // A frame larger than a block gets one of its own.
        last_size_ = std::max(BLOCK, bytes.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(last_size_));
        prefer_huge_pages(blocks_.back().get(), last_size_);
        used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    std::memcpy(at, bytes.data(), bytes.size());
    used_ += bytes.size();
    return {at, bytes.size()};
}

ScannedFrame PackedFrame::unpack() const
{
    ScannedFrame frame;
    const std::string_view held = bytes();
    const char* const end = held.data() + held.size();
    FieldReader read(held.data(), end);
    fields_of(frame, read);
    // Put back together in this thread's scratch text, which keeps its room
    // from frame to frame, and copied once at its final size.
    thread_local std::string text;
    text.clear();
    bool whole = false;
    const char* at = read.at();
    if (at + 1 == end && *at == kWithout) {
        frame.meta.raw_header = Json();
        return frame;
    }
    if (at < end && *at == kDeflated) {
        thread_local HeaderInflater inflater;
        whole = inflater.text(at + 1, end, text);
    } else if (at < end && *at == kPooled && pool_) {
        ++at;
        whole = pool_->text(at, end, text) && at == end;
    }
    if (!whole || text.empty()) throw RuntimeError("the header of " + frame.relative_path + " could not be unpacked");
    frame.meta.raw_header = json_preserialised(text);
    return frame;
}

fits_reader::FrameMetadata PackedFrame::observing_fields() const
{
    fits_reader::FrameMetadata meta;
    const std::string_view held = bytes();
    FieldReader read(held.data(), held.data() + held.size());
    observing_fields_of(meta, read);
    return meta;
}

void PackedFrame::set_frame_type(std::optional<std::string> frame_type)
{
    ScannedFrame frame;
    const std::string_view held = this->bytes();
    FieldReader read(held.data(), held.data() + held.size());
    fields_of(frame, read);
    const std::string header(read.at(), held.data() + held.size());
    frame.meta.frame_type = std::move(frame_type);
    std::string bytes;
    FieldWriter write(bytes);
    fields_of(std::as_const(frame), write);
    bytes += header;
    // Held by the frame from now on: the store's copy stays unused.
    bytes_ = std::move(bytes);
    stored_ = {};
}

}  // namespace keldary::scanner
