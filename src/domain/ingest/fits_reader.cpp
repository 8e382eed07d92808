#include "domain/ingest/fits_reader.h"

#include "base/text.h"

#include <fitsio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <span>

namespace keldary::fits_reader {

namespace {

std::string ascii_lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool is_blank_char(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string strip(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && is_blank_char(s[b])) ++b;
    while (e > b && is_blank_char(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool contains(const std::string& hay, const char* needle) { return hay.find(needle) != std::string::npos; }

// Keywords are eight characters or fewer but for the rare HIERARCH ones: read
// a word at a time they hash in a few multiplies instead of a pass of the
// general string hash (every card is hashed twice, each field's keywords once).
size_t keyword_hash(std::string_view keyword)
{
    constexpr uint64_t kMix = 0xff51afd7ed558ccdULL;
    uint64_t h = uint64_t(keyword.size()) * 0x9e3779b97f4a7c15ULL;
    size_t at = 0;
    for (; at + 8 <= keyword.size(); at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, keyword.data() + at, 8);
        h = (h ^ word) * kMix;
        h ^= h >> 32;
    }
    if (at < keyword.size()) {
        // The last bytes put together in a register: copied through memory
        // at a varying length, they cost a call and a stalled load.
        uint64_t word = 0;
        for (size_t k = 0; at + k < keyword.size(); ++k)
            word |= uint64_t(static_cast<unsigned char>(keyword[at + k])) << (8 * k);
        h = (h ^ word) * kMix;
        h ^= h >> 32;
    }
    return size_t(h ^ (h >> 29));
}

std::string shortest_real(double v)
{
    // Python's repr: shortest round-trip digits, ".0" for whole values,
    // scientific below 1e-4 and from 1e16 on.
    return json_float(v);
}

// ---- card parsing

// Parses a quoted FITS string starting at pos (which holds the opening quote);
// returns the text with doubled quotes undone and trailing blanks removed.
void parse_quoted_into(std::string_view card, size_t pos, std::string& out, size_t* end_out = nullptr)
{
    out.clear();
    size_t i = pos + 1;
    while (i < card.size()) {
        const size_t quote = std::min(card.find('\'', i), card.size());
        out.append(card, i, quote - i);
        i = quote;
        if (i == card.size()) break;
        if (i + 1 < card.size() && card[i + 1] == '\'') {
            out.push_back('\'');
            i += 2;
            continue;
        }
        ++i;
        break;
    }
    if (end_out) *end_out = i;
    size_t end = out.size();
    while (end > 0 && is_blank_char(out[end - 1])) --end;
    out.resize(end);
}

std::string parse_quoted(std::string_view card, size_t pos, size_t* end_out = nullptr)
{
    std::string out;
    parse_quoted_into(card, pos, out, end_out);
    return out;
}

// A text value written over the one in place: a card read again at the
// same place of a header keeps its text's memory.
void assign_text(Value& value, std::string_view text)
{
    if (auto* s = std::get_if<std::string>(&value))
        s->assign(text);
    else
        value.emplace<std::string>(text);
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// [+-]digits
bool is_integer_token(std::string_view t)
{
    size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    if (i >= t.size()) return false;
    for (; i < t.size(); ++i)
        if (!is_digit(t[i])) return false;
    return true;
}

// A real token's value, its Fortran exponent letter read as E; absent when
// it is out of a double's range.
std::optional<double> real_token_value(std::string_view token)
{
    char digits[64];
    if (token.size() >= sizeof digits) {
        std::string t(token);
        for (char& c : t)
            if (c == 'D' || c == 'd') c = 'E';
        return parse_decimal(t);
    }
    size_t n = 0;
    for (char c : token) digits[n++] = (c == 'D' || c == 'd') ? 'E' : c;
    const char* b = digits + (digits[0] == '+' ? 1 : 0);
    double v = 0;
    const auto [p, ec] = std::from_chars(b, digits + n, v);
    if (ec != std::errc() || p != digits + n || !std::isfinite(v)) return std::nullopt;
    return v;
}

// A card's value as written between "= " and its comment, without blanks
// around it; read where it lies in the card.
Value parse_value_token(std::string_view token)
{
    if (token.empty()) return std::monostate{};
    if (token == "T") return true;
    if (token == "F") return false;
    if (is_integer_token(token)) {
        int64_t v = 0;
        const char* b = token.data() + (token[0] == '+' ? 1 : 0);
        auto [p, ec] = std::from_chars(b, token.data() + token.size(), v);
        if (ec == std::errc() && p == token.data() + token.size()) return v;
        // Too large for 64 bits: keep it as a real.
        if (auto d = real_token_value(token)) return *d;
        return std::string(token);
    }
    if (is_real_token(token, "EeDd")) {
        if (auto d = real_token_value(token)) return *d;
        return std::string(token);
    }
    // Complex values and anything a writer invented are kept as written.
    return std::string(token);
}

// The value of a card that carries "= " (value indicator) from offset start,
// written into value (a quoted text over the text in place).
void parse_card_value(std::string_view card, size_t start, Value& value)
{
    size_t i = start;
    while (i < card.size() && card[i] == ' ') ++i;
    if (i >= card.size() || card[i] == '/') {
        value = std::monostate{};
        return;
    }
    if (card[i] == '\'') {
        if (!std::holds_alternative<std::string>(value)) value.emplace<std::string>();
        parse_quoted_into(card, i, std::get<std::string>(value));
        return;
    }
    size_t end = std::min(card.find('/', i), card.size());
    while (i < end && is_blank_char(card[i])) ++i;
    while (end > i && is_blank_char(card[end - 1])) --end;
    value = parse_value_token(card.substr(i, end - i));
}

// The FITS library keeps one stack of error messages for the whole process:
// two threads reading through it at once could each report the other's
// error. Headers read through it take turns (plain headers need no library).
std::mutex& library_turn()
{
    static std::mutex turn;
    return turn;
}

struct FitsFile {
    fitsfile* f = nullptr;
    ~FitsFile()
    {
        if (f) {
            int status = 0;
            fits_close_file(f, &status);
        }
    }
};

[[noreturn]] void raise_fits(int status, const std::string& context = {})
{
    char text[FLEN_STATUS] = {0};
    fits_get_errstatus(status, text);
    std::string message = text[0] ? text : "unknown FITS error";
    // The library's message stack says what went wrong in words; its lines
    // naming the file or the opening routine add nothing for the user.
    std::string detail;
    char line[FLEN_ERRMSG];
    while (fits_read_errmsg(line)) {
        std::string l = strip(line);
        if (!detail.empty() || l.empty() || l.find("ffopen") != std::string::npos || l.find('/') != std::string::npos ||
            l.find(".fit") != std::string::npos || l.back() == ':')
            continue;
        detail = l;
    }
    if (!detail.empty()) message += " (" + detail + ")";
    throw FitsError(context + message + " [FITS status " + std::to_string(status) + "]");
}

bool is_ascii(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The card texts of this thread's last header are written over, not
// allocated again for every header.
std::vector<std::string>& card_texts(size_t count)
{
    thread_local std::vector<std::string> cards;
    if (cards.size() < count) cards.resize(count);
    return cards;
}

Header header_from_cards(std::span<const std::string_view> raw, bool printable = false);

Header read_cards(fitsfile* f)
{
    int status = 0, nkeys = 0, more = 0;
    if (fits_get_hdrspace(f, &nkeys, &more, &status)) raise_fits(status);
    auto& cards = card_texts(size_t(nkeys));
    char card[FLEN_CARD];
    for (int i = 1; i <= nkeys; ++i) {
        if (fits_read_record(f, i, card, &status)) raise_fits(status);
        cards[size_t(i - 1)].assign(card);
    }
    const std::vector<std::string_view> views(cards.begin(), cards.begin() + nkeys);
    return header_from_cards(views);
}

// The value text of a mandatory card "KEYWORD = value / comment", or absent.
std::optional<std::string_view> mandatory_value(std::string_view card, std::string_view keyword)
{
    if (card.size() < 10 || card.substr(8, 2) != "= ") return std::nullopt;
    std::string_view name = card.substr(0, 8);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name != keyword) return std::nullopt;
    std::string_view value = card.substr(10);
    if (const size_t slash = value.find('/'); slash != std::string_view::npos) value = value.substr(0, slash);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    return value;
}

std::optional<int64_t> mandatory_integer(std::string_view card, std::string_view keyword)
{
    const auto text = mandatory_value(card, keyword);
    if (!text) return std::nullopt;
    const std::string_view value = *text;
    int64_t v = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), v);
    if (error != std::errc() || end != value.data() + value.size() || value.empty()) return std::nullopt;
    return v;
}

// The cards of a plain primary header (SIMPLE = T, a valid BITPIX, an image
// of one or more axes, printable ASCII only, END within the whole blocks given),
// read without the FITS library: opening each header through it set up and
// cleared over 100 KB of buffers per file, about a fifth of a first scan.
// The cards come out as the library gives them (trailing blanks removed,
// blank cards before END left out). Absent for anything else, which the
// library then reads and judges as before.
// What a plain primary header declares of its unit, as the file's length
// is judged by: its whole header blocks and its data's bytes, unpadded.
struct PrimaryExtent {
    uint64_t header_bytes = 0;
    uint64_t data_bytes = 0;
};

// extent: set to what the header declares where it is plain and declares an
// image with no axis of length 0 (random groups are judged card by card).
std::optional<Header> plain_primary_header(const char* data, size_t size,
                                           std::optional<PrimaryExtent>* extent = nullptr)
{
    constexpr size_t kCard = 80;
    const size_t available = size / kCard;
    size_t end_card = available;
    for (size_t i = 0; i < available; ++i) {
        const char* card = data + i * kCard;
        if (std::memcmp(card, "END     ", 8) == 0) {
            for (size_t j = 8; j < kCard; ++j)
                if (card[j] != ' ') return std::nullopt;
            end_card = i;
            break;
        }
    }
    {
        // One pass without early exit over every byte of the cards, sixteen
        // at a time: a byte under 0x20 or over 0x7e (read as signed, every
        // byte from 0x80 on is under 0x20) marks its lane.
        using Lanes = signed char __attribute__((vector_size(16)));
        Lanes marked{};
        const size_t checked = std::min(end_card, available) * kCard;
        size_t j = 0;
        for (; j + 16 <= checked; j += 16) {
            Lanes w;
            std::memcpy(&w, data + j, 16);
            marked |= (w < 0x20) | (w > 0x7e);
        }
        uint64_t outside[2];
        std::memcpy(outside, &marked, sizeof outside);
        for (; j < checked; ++j) outside[0] |= uint64_t((data[j] < 0x20) | (data[j] > 0x7e));
        if (outside[0] | outside[1]) return std::nullopt;
    }
    // The library reads whole 2880-byte blocks: a header cut short is refused.
    if (end_card == available || end_card < 4 || (end_card / 36 + 1) * 2880 > size) return std::nullopt;
    // A card's text without its trailing blanks, most of its 80 bytes:
    // passed over eight at a time.
    auto text = [&](size_t i) {
        const char* card = data + i * kCard;
        size_t n = kCard;
        for (uint64_t w = 0; n >= 8; n -= 8) {
            std::memcpy(&w, card + n - 8, 8);
            if (w != 0x2020202020202020ULL) break;
        }
        while (n > 0 && card[n - 1] == ' ') --n;
        return std::string_view(card, n);
    };
    if (mandatory_value(text(0), "SIMPLE") != "T") return std::nullopt;
    const auto bitpix = mandatory_integer(text(1), "BITPIX");
    if (!bitpix ||
        (*bitpix != 8 && *bitpix != 16 && *bitpix != 32 && *bitpix != 64 && *bitpix != -32 && *bitpix != -64))
        return std::nullopt;
    const auto naxis = mandatory_integer(text(2), "NAXIS");
    if (!naxis || *naxis < 1 || *naxis > 999 || size_t(3 + *naxis) > end_card) return std::nullopt;
    // Image sizes the library might refuse as too large are left to it.
    uint64_t bytes = uint64_t(std::abs(*bitpix) / 8);
    bool every_axis_counts = true;
    for (int64_t axis = 1; axis <= *naxis; ++axis) {
        const auto length = mandatory_integer(text(size_t(2 + axis)), "NAXIS" + std::to_string(axis));
        if (!length || *length < 0 || *length > INT32_MAX) return std::nullopt;
        every_axis_counts = every_axis_counts && *length > 0;
        bytes *= uint64_t(*length);
        if (bytes > (uint64_t(1) << 40)) return std::nullopt;
    }
    size_t count = end_card;
    while (count > 0 && text(count - 1).empty()) --count;
    // The cards are parsed where they lie in the bytes read, not copied.
    thread_local std::vector<std::string_view> cards;
    cards.resize(count);
    // Filled through a plain pointer: the thread's own vector is otherwise
    // looked up again for every card.
    std::string_view* const laid = cards.data();
    for (size_t i = 0; i < count; ++i) laid[i] = text(i);
    if (extent && every_axis_counts) *extent = PrimaryExtent{(end_card / 36 + 1) * 2880, bytes};
    // Every byte was checked printable above: no card needs decoding.
    return header_from_cards(std::span<const std::string_view>(laid, count), true);
}

constexpr size_t kCardRoom = 80;

// The cards of this thread's last header, given back once its fields were
// taken: the next header is written over them, so a header of the same
// program's making (most of a scan) allocates nothing for its texts. Cards
// beyond a shorter header wait aside for a longer one.
// The cards of a header of the same program's making also mostly read the
// same, card for card, at the same places: the next header takes each card
// whose bytes are those its place was last read from as it was read, and
// parses only the cards that differ (dates, focuser positions, notes).
struct SpareCards {
    Header header;
    std::vector<Card> aside;
    // The bytes each card of the header last made was read from, a card's
    // room apiece, and their lengths (kNotKept where that card's reading
    // depends on more than its own bytes, and is not taken over). They hold
    // for that header only, known by its cards' storage, once given back.
    static constexpr uint8_t kNotKept = 0xFF;
    std::string read_from;
    std::vector<uint8_t> read_lengths;
    const Card* made = nullptr;
    // Which cards of the header made last were taken over from the one
    // made before it, and each header's number in the making.
    std::vector<uint8_t> taken_over;
    uint64_t made_number = 0;
};

SpareCards& spare_cards()
{
    thread_local SpareCards spare;
    return spare;
}

void give_back(Header&& header) { spare_cards().header = std::move(header); }

// printable: every byte of the cards is known to be printable ASCII.
Header header_from_cards(std::span<const std::string_view> raw, bool printable)
{
    SpareCards& spare = spare_cards();
    Header header = std::move(spare.header);
    spare.header = Header();
    auto& cards = header.cards;
    size_t used = 0;
    // The places whose last bytes are known: those of the header made last,
    // where it is the one given back. Only a header of printable cards
    // (nothing decoded) is taken over or kept.
    const size_t known =
        printable && spare.made && cards.data() == spare.made ? std::min(cards.size(), spare.read_lengths.size()) : 0;
    spare.made = nullptr;
    ++spare.made_number;
    if (printable) {
        spare.read_from.resize(raw.size() * kCardRoom);
        spare.read_lengths.resize(raw.size());
        spare.taken_over.resize(raw.size());
    }
    // Whether every card keeps its keyword, and so the index in place holds.
    bool keywords_as_before = printable;
    auto next_card = [&]() -> Card& {
        if (used == cards.size()) {
            if (!spare.aside.empty()) {
                cards.push_back(std::move(spare.aside.back()));
                spare.aside.pop_back();
            } else {
                cards.emplace_back();
            }
        }
        return cards[used++];
    };
    for (size_t i = 0; i < raw.size(); ++i) {
        const std::string_view c = raw[i];
        // A stray continuation with nothing to continue is no card.
        if (c.rfind("CONTINUE", 0) == 0) continue;
        const size_t place = used, first_raw = i;
        Card& card = next_card();
        std::string& keyword = card.keyword;
        Value& value = card.value;
        if (printable) {
            spare.taken_over[place] = place < known && spare.read_lengths[place] == c.size() &&
                std::memcmp(spare.read_from.data() + place * kCardRoom, c.data(), c.size()) == 0;
            if (spare.taken_over[place]) continue;
        }
        if (c.rfind("HIERARCH ", 0) == 0) {
            keywords_as_before = false;
            size_t eq = c.find('=');
            if (eq == std::string::npos) {
                keyword = strip(std::string(c.substr(9)));
                value = std::monostate{};
            } else {
                keyword = strip(std::string(c.substr(9, eq - 9)));
                parse_card_value(c, eq + 1, value);
            }
        } else {
            size_t keyword_end = std::min<size_t>(8, c.size());
            while (keyword_end > 0 && is_blank_char(c[keyword_end - 1])) --keyword_end;
            if (keywords_as_before && (place >= known || std::string_view(keyword) != c.substr(0, keyword_end)))
                keywords_as_before = false;
            keyword.assign(c, 0, keyword_end);
            const std::string_view name(keyword);
            if (name == "COMMENT" || name == "HISTORY" || name.empty()) {
                size_t text_end = c.size();
                while (text_end > 8 && is_blank_char(c[text_end - 1])) --text_end;
                assign_text(value, c.size() > 8 ? c.substr(8, text_end - 8) : std::string_view());
            } else if (c.size() >= 10 && c[8] == '=' && c[9] == ' ') {
                parse_card_value(c, 10, value);
                // A long string goes on over CONTINUE cards while it ends in "&".
                if (auto* s = std::get_if<std::string>(&value)) {
                    while (!s->empty() && s->back() == '&' && i + 1 < raw.size() &&
                           raw[i + 1].rfind("CONTINUE", 0) == 0) {
                        const std::string_view next = raw[i + 1];
                        size_t q = next.find('\'', 8);
                        s->pop_back();
                        ++i;
                        if (q == std::string::npos) break;
                        *s += parse_quoted(next, q);
                    }
                }
            } else {
                value = std::monostate{};
            }
        }
        if (printable) {
            // Kept for the next header, but for a text that went on or may go
            // on over the cards after it: its reading depends on them.
            const auto* s = std::get_if<std::string>(&value);
            const bool may_go_on = i != first_raw || (s && !s->empty() && s->back() == '&');
            spare.read_lengths[place] = may_go_on || c.size() > kCardRoom ? SpareCards::kNotKept : uint8_t(c.size());
            if (spare.read_lengths[place] != SpareCards::kNotKept)
                std::memcpy(spare.read_from.data() + place * kCardRoom, c.data(), c.size());
            continue;
        }
        // Header text is meant to be ASCII; a byte of another encoding is
        // decoded here once, so the frame's columns and its stored header
        // agree and the catalogue never holds invalid UTF-8.
        if (auto* s = std::get_if<std::string>(&value); s && !is_ascii(*s)) *s = valid_utf8(*s);
        if (!is_ascii(keyword)) keyword = valid_utf8(keyword);
    }
    while (cards.size() > used) {
        spare.aside.push_back(std::move(cards.back()));
        cards.pop_back();
    }
    // The same keywords at the same places: the index in place still holds.
    if (!(keywords_as_before && used == known && header.first_cards())) header.index();
    if (printable) {
        spare.read_lengths.resize(used);
        spare.taken_over.resize(used);
        spare.made = cards.data();
    }
    return header;
}

bool is_usable(const Value* v)
{
    if (!v || std::holds_alternative<std::monostate>(*v)) return false;
    if (auto* s = std::get_if<std::string>(v)) return !s->empty();
    return true;
}

// A field's keywords are walked in the table's order; the table is built
// at compile time, so a header's sixty look-ups allocate nothing.
const Value* first_written(const Header& h, const HeaderField& field, const HeaderKey** key = nullptr)
{
    for (const HeaderKey& k : field.keys()) {
        const Value* v = h.find(k.keyword);
        if (!is_usable(v)) continue;
        if (key) *key = &k;
        return v;
    }
    return nullptr;
}

const Value* first_written(const Header& h, Field field) { return first_written(h, header_field(field)); }

std::optional<double> real_of(const HeaderKey& key, const Value* v)
{
    auto r = key.sexagesimal ? parse_angle(v) : as_real(*v);
    if (r) *r *= key.factor;
    return r;
}

// The first keyword of F whose value reads as a number that accept takes.
template <Field F, class Accept>
std::optional<double> real(const Header& h, Accept accept)
{
    static_assert(header_field(F).reading == Reading::Real);
    for (const HeaderKey& k : header_field(F).keys()) {
        const Value* v = h.find(k.keyword);
        if (!is_usable(v)) continue;
        if (auto r = real_of(k, v); r && accept(*r)) return r;
    }
    return std::nullopt;
}

template <Field F>
std::optional<double> real(const Header& h)
{
    return real<F>(h, [](double) { return true; });
}

template <Field F>
std::optional<int64_t> integer(const Header& h)
{
    static_assert(header_field(F).reading == Reading::Integer);
    for (const HeaderKey& k : header_field(F).keys()) {
        const Value* v = h.find(k.keyword);
        if (!is_usable(v)) continue;
        if (auto r = as_integer(*v)) return r;
    }
    return std::nullopt;
}

template <Field F>
std::optional<std::string> text(const Header& h)
{
    static_assert(header_field(F).reading == Reading::Text);
    const Value* v = first_written(h, F);
    if (!v) return std::nullopt;
    return value_text(*v);
}

template <Field F>
std::optional<double> angle(const Header& h)
{
    static_assert(header_field(F).reading == Reading::Angle);
    const HeaderKey* key = nullptr;
    const Value* v = first_written(h, header_field(F), &key);
    if (!v) return std::nullopt;
    auto r = parse_angle(v);
    if (r) *r *= key->factor;
    return r;
}

double wrap360(double v)
{
    double r = std::fmod(v, 360.0);
    if (r < 0) r += 360.0;
    if (r >= 360.0) r = 0.0;
    return r;
}

std::string count_text(double v)
{
    if (std::floor(v) == v && std::fabs(v) < 1e18) return std::to_string(int64_t(v));
    return shortest_real(v);
}

void processing_metadata(const Header& h, FrameMetadata& m)
{
    if (m.frame_type == FRAME_MASTER) {
        m.processing_origin = ORIGIN_INTEGRATED;
        m.processing_evidence = {"IMAGETYP classified as master or stack"};
        return;
    }
    for (const HeaderKey& key : header_field(Field::StackCount).keys()) {
        const Value* v = h.find(key.keyword);
        if (!is_usable(v)) continue;
        auto r = real_of(key, v);
        if (r && *r > 1) {
            m.processing_origin = ORIGIN_INTEGRATED;
            m.processing_evidence = {std::string(key.keyword) + "=" + count_text(*r)};
            return;
        }
    }
    // Every keyword naming the writing program, blank-separated.
    std::string creator;
    bool first_key = true;
    for (const HeaderKey& key : header_field(Field::Software).keys()) {
        if (!first_key) creator += " ";
        first_key = false;
        if (const Value* v = h.find(key.keyword); is_usable(v)) creator += value_text(*v);
    }
    std::string creator_lower = ascii_lower(creator);
    // The hint (the creator and every history text) is only asked of Siril's
    // files: put together for every header, it cost a copy of each history card.
    if (contains(creator_lower, "siril")) {
        std::string hint = creator;
        const auto history = history_values(h);
        for (const auto& line : history) {
            hint += " ";
            hint += line;
        }
        // History texts are joined after one blank; an empty history still adds it.
        if (history.empty()) hint += " ";
        hint = ascii_lower(hint);
        for (const char* marker : {"stack", "integrat", "register", "align", "background extraction", "gradient"}) {
            if (contains(hint, marker)) {
                m.processing_origin = ORIGIN_SIRIL;
                m.processing_evidence = {std::string("Siril with processing hint '") + marker + "'"};
                return;
            }
        }
    }
    // A capture program writes at least one of these, under any of its spellings.
    bool has_date = first_written(h, Field::CaptureDate) != nullptr;
    bool has_exposure = first_written(h, Field::Exposure) != nullptr;
    bool has_type = first_written(h, Field::FrameType) != nullptr;
    if (has_date || has_exposure || has_type) return;
    std::vector<std::string> evidence;
    for (const char* marker : {"siril", "pixinsight", "photoshop", "gimp", "affinity"}) {
        if (contains(creator_lower, marker)) {
            if (auto written = text<Field::Software>(h)) evidence.push_back("written by " + strip(*written));
            break;
        }
    }
    if (const Value* v = h.find("STACKCNT"); is_usable(v)) {
        if (auto r = as_real(*v)) evidence.push_back("STACKCNT=" + count_text(*r));
    }
    if (is_usable(h.find("MIPS-FLO")) || is_usable(h.find("MIPS-HI")))
        evidence.push_back("stretch cutoffs (MIPS-FLO/MIPS-HI)");
    if (const Value* v = h.find("ROWORDER");
        v && !std::holds_alternative<std::monostate>(*v) && ascii_lower(value_text(*v)) == "top-down")
        evidence.push_back("ROWORDER=TOP-DOWN");
    if (evidence.empty()) evidence.push_back("no capture keywords (DATE-OBS, EXPTIME, IMAGETYP)");
    m.processing_origin = ORIGIN_EDITED;
    m.processing_evidence = std::move(evidence);
}

// ---- dates

bool is_leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m)
{
    static const int d[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : d[m - 1];
}

int64_t days_from_civil(int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = unsigned(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + int64_t(doe) - 719468;
}

void civil_from_days(int64_t z, int& y, int& m, int& d)
{
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = unsigned(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t yy = int64_t(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = int(doy - (153 * mp + 2) / 5 + 1);
    m = int(mp < 10 ? mp + 3 : mp - 9);
    y = int(yy + (m <= 2));
}

bool all_digits(const std::string& s, size_t pos, size_t n)
{
    if (pos + n > s.size()) return false;
    for (size_t i = pos; i < pos + n; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

int num(const std::string& s, size_t pos, size_t n)
{
    int v = 0;
    for (size_t i = pos; i < pos + n; ++i) v = v * 10 + (s[i] - '0');
    return v;
}

// Parses the date at the start; sets len to its length.
bool parse_date_part(const std::string& s, CaptureTime& t, size_t& len)
{
    if (!all_digits(s, 0, 4)) return false;
    int year = num(s, 0, 4);
    if (year < 1) return false;
    auto week_date = [&](int week, int weekday) {
        if (week < 1 || weekday < 1 || weekday > 7) return false;
        // ISO week 1 holds the year's first Thursday.
        int64_t jan4 = days_from_civil(year, 1, 4);
        int jan4_weekday = int(((jan4 % 7) + 7 + 3) % 7) + 1;  // 1970-01-01 was a Thursday (4)
        int64_t week1_monday = jan4 - (jan4_weekday - 1);
        int64_t next_jan4 = days_from_civil(year + 1, 1, 4);
        int next_weekday = int(((next_jan4 % 7) + 7 + 3) % 7) + 1;
        int64_t next_week1 = next_jan4 - (next_weekday - 1);
        int weeks = int((next_week1 - week1_monday) / 7);
        if (week > weeks) return false;
        int64_t day = week1_monday + int64_t(week - 1) * 7 + (weekday - 1);
        civil_from_days(day, t.year, t.month, t.day);
        return true;
    };
    if (s.size() > 4 && s[4] == '-') {
        if (s.size() > 5 && s[5] == 'W') {
            if (!all_digits(s, 6, 2)) return false;
            int week = num(s, 6, 2);
            int weekday = 1;
            len = 8;
            if (s.size() > 8 && s[8] == '-') {
                if (!all_digits(s, 9, 1)) return false;
                weekday = num(s, 9, 1);
                len = 10;
            }
            return week_date(week, weekday);
        }
        if (!all_digits(s, 5, 2) || s.size() < 10 || s[7] != '-' || !all_digits(s, 8, 2)) return false;
        t.year = year;
        t.month = num(s, 5, 2);
        t.day = num(s, 8, 2);
        len = 10;
    } else if (s.size() > 4 && s[4] == 'W') {
        if (!all_digits(s, 5, 2)) return false;
        int week = num(s, 5, 2);
        int weekday = 1;
        len = 7;
        if (all_digits(s, 7, 1)) {
            weekday = num(s, 7, 1);
            len = 8;
        }
        return week_date(week, weekday);
    } else {
        if (!all_digits(s, 4, 4)) return false;
        t.year = year;
        t.month = num(s, 4, 2);
        t.day = num(s, 6, 2);
        len = 8;
    }
    if (t.month < 1 || t.month > 12) return false;
    if (t.day < 1 || t.day > days_in_month(t.year, t.month)) return false;
    return true;
}

bool parse_offset(const std::string& s, CaptureTime& t)
{
    if (s.empty()) return true;
    if (s[0] != '+' && s[0] != '-') return false;
    int sign = s[0] == '-' ? -1 : 1;
    std::string r = s.substr(1);
    int h = 0, m = 0, sec = 0;
    if (r.size() == 2 && all_digits(r, 0, 2)) {
        h = num(r, 0, 2);
    } else if (r.size() == 4 && all_digits(r, 0, 4)) {
        h = num(r, 0, 2);
        m = num(r, 2, 2);
    } else if (r.size() == 5 && all_digits(r, 0, 2) && r[2] == ':' && all_digits(r, 3, 2)) {
        h = num(r, 0, 2);
        m = num(r, 3, 2);
    } else if (r.size() == 8 && all_digits(r, 0, 2) && r[2] == ':' && all_digits(r, 3, 2) && r[5] == ':' &&
               all_digits(r, 6, 2)) {
        h = num(r, 0, 2);
        m = num(r, 3, 2);
        sec = num(r, 6, 2);
    } else if (r.size() == 6 && all_digits(r, 0, 6)) {
        h = num(r, 0, 2);
        m = num(r, 2, 2);
        sec = num(r, 4, 2);
    } else {
        return false;
    }
    // The stored form keeps hours and minutes; offsets in seconds are not written by capture programs.
    if (h > 23 || m > 59 || sec != 0) return false;
    t.offset_minutes = sign * (h * 60 + m);
    return true;
}

bool parse_time_part(const std::string& s, CaptureTime& t)
{
    // Split off the offset at the first sign after the clock digits.
    size_t cut = s.find_first_of("+-");
    std::string clock = cut == std::string::npos ? s : s.substr(0, cut);
    std::string offset = cut == std::string::npos ? std::string() : s.substr(cut);
    if (!parse_offset(offset, t)) return false;
    std::string frac;
    size_t dot = clock.find_first_of(".,");
    if (dot != std::string::npos) {
        frac = clock.substr(dot + 1);
        clock = clock.substr(0, dot);
        if (frac.empty() || !all_digits(frac, 0, frac.size())) return false;
    }
    int h = 0, m = 0, sec = 0;
    if (clock.size() == 2 && all_digits(clock, 0, 2)) {
        h = num(clock, 0, 2);
        if (!frac.empty()) return false;
    } else if (clock.size() == 5 && all_digits(clock, 0, 2) && clock[2] == ':' && all_digits(clock, 3, 2)) {
        h = num(clock, 0, 2);
        m = num(clock, 3, 2);
        if (!frac.empty()) return false;
    } else if (clock.size() == 4 && all_digits(clock, 0, 4)) {
        h = num(clock, 0, 2);
        m = num(clock, 2, 2);
        if (!frac.empty()) return false;
    } else if (clock.size() == 8 && all_digits(clock, 0, 2) && clock[2] == ':' && all_digits(clock, 3, 2) &&
               clock[5] == ':' && all_digits(clock, 6, 2)) {
        h = num(clock, 0, 2);
        m = num(clock, 3, 2);
        sec = num(clock, 6, 2);
    } else if (clock.size() == 6 && all_digits(clock, 0, 6)) {
        h = num(clock, 0, 2);
        m = num(clock, 2, 2);
        sec = num(clock, 4, 2);
    } else {
        return false;
    }
    if (h > 23 || m > 59 || sec > 59) return false;
    t.hour = h;
    t.minute = m;
    t.second = sec;
    if (!frac.empty()) {
        std::string six = frac.substr(0, 6);
        while (six.size() < 6) six.push_back('0');
        t.microsecond = num(six, 0, 6);
    }
    return true;
}

std::string_view strip_view(std::string_view s)
{
    while (!s.empty() && is_blank_char(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank_char(s.back())) s.remove_suffix(1);
    return s;
}

// The form capture programs nearly always write, and the stored one:
// YYYY-MM-DD, one separator, HH:MM:SS, a fraction after "." or ",", then
// nothing, "Z" or "+HH:MM"; read in place, without the general reading's
// copies (a scan reads each frame's capture time three times). Absent for
// anything else, which the general reading then decides; what it gives is
// what the general reading gives.
std::optional<CaptureTime> common_capture_time(std::string_view s)
{
    const size_t n = s.size();
    auto digit = [&](size_t i) { return i < n && s[i] >= '0' && s[i] <= '9'; };
    auto two = [&](size_t i) { return (s[i] - '0') * 10 + (s[i + 1] - '0'); };
    if (n < 19 || s[4] != '-' || s[7] != '-' || s[13] != ':' || s[16] != ':') return std::nullopt;
    for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9, 11, 12, 14, 15, 17, 18})
        if (!digit(i)) return std::nullopt;
    CaptureTime t;
    t.year = two(0) * 100 + two(2);
    t.month = two(5);
    t.day = two(8);
    t.hour = two(11);
    t.minute = two(14);
    t.second = two(17);
    if (t.year < 1 || t.month < 1 || t.month > 12 || t.day < 1 || t.day > days_in_month(t.year, t.month) ||
        t.hour > 23 || t.minute > 59 || t.second > 59)
        return std::nullopt;
    size_t i = 19;
    if (i < n && (s[i] == '.' || s[i] == ',')) {
        const size_t first = ++i;
        while (digit(i)) ++i;
        if (i == first) return std::nullopt;
        int micros = 0;
        for (size_t d = 0; d < 6; ++d) micros = micros * 10 + (first + d < i ? s[first + d] - '0' : 0);
        t.microsecond = micros;
    }
    if (i == n) return t;
    if (s[i] == 'Z' && i + 1 == n) {
        t.offset_minutes = 0;
        return t;
    }
    if ((s[i] == '+' || s[i] == '-') && i + 6 == n && digit(i + 1) && digit(i + 2) && s[i + 3] == ':' && digit(i + 4) &&
        digit(i + 5)) {
        const int h = two(i + 1), m = two(i + 4);
        if (h > 23 || m > 59) return std::nullopt;
        t.offset_minutes = (s[i] == '-' ? -1 : 1) * (h * 60 + m);
        return t;
    }
    return std::nullopt;
}

// Sign, then two or three numbers separated by blanks or colons ("+50 30 00",
// "-0:30", "23 55 14.5"): degrees + minutes / 60 + seconds / 3600, the sign
// applying to the whole value. Minutes and seconds are not limited to 59.
std::optional<double> parse_sexagesimal(const std::string& t)
{
    size_t i = 0, n = t.size();
    auto skip_blanks = [&] {
        while (i < n && is_blank_char(t[i])) ++i;
    };
    // digits, optionally "." and digits
    auto number = [&]() -> std::optional<double> {
        size_t b = i;
        while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
        if (i == b) return std::nullopt;
        if (i + 1 < n && t[i] == '.' && t[i + 1] >= '0' && t[i + 1] <= '9') {
            ++i;
            while (i < n && t[i] >= '0' && t[i] <= '9') ++i;
        }
        double v = 0;
        auto [p, ec] = std::from_chars(t.data() + b, t.data() + i, v);
        if (ec != std::errc() || p != t.data() + i || !std::isfinite(v)) return std::nullopt;
        return v;
    };
    auto separators = [&] {
        size_t b = i;
        while (i < n && (is_blank_char(t[i]) || t[i] == ':')) ++i;
        return i > b;
    };
    skip_blanks();
    bool negative = false;
    if (i < n && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    skip_blanks();
    auto degrees = number();
    if (!degrees || !separators()) return std::nullopt;
    auto minutes = number();
    if (!minutes) return std::nullopt;
    double seconds = 0;
    size_t before = i;
    if (separators()) {
        if (auto s = number())
            seconds = *s;
        else
            i = before;
    }
    skip_blanks();
    if (i != n) return std::nullopt;
    double v = *degrees + *minutes / 60.0 + seconds / 3600.0;
    return negative ? -v : v;
}

}  // namespace

// ---- Header and values

void Header::index()
{
    size_t size = 16;
    while (size < cards.size() * 2) size *= 2;
    slots_.assign(size, 0);
    first_cards_.resize(cards.size());
    const size_t mask = size - 1;
    for (size_t i = 0; i < cards.size(); ++i) {
        for (size_t at = keyword_hash(cards[i].keyword) & mask;; at = (at + 1) & mask) {
            if (slots_[at] == 0) {
                slots_[at] = uint32_t(i + 1);
                first_cards_[i] = uint32_t(i);
                break;
            }
            if (cards[slots_[at] - 1].keyword == cards[i].keyword) {  // the first card keeps it
                first_cards_[i] = slots_[at] - 1;
                break;
            }
        }
    }
    indexed_cards_ = cards.size();
}

const Value* Header::find(std::string_view keyword) const
{
    if (!slots_.empty() && indexed_cards_ == cards.size()) {
        const size_t mask = slots_.size() - 1;
        for (size_t at = keyword_hash(keyword) & mask;; at = (at + 1) & mask) {
            const uint32_t slot = slots_[at];
            if (slot == 0) return nullptr;
            if (cards[slot - 1].keyword == keyword) return &cards[slot - 1].value;
        }
    }
    for (const auto& c : cards)
        if (c.keyword == keyword) return &c.value;
    return nullptr;
}

std::string value_text(const Value& value)
{
    if (auto* s = std::get_if<std::string>(&value)) return *s;
    if (auto* i = std::get_if<int64_t>(&value)) return std::to_string(*i);
    if (auto* d = std::get_if<double>(&value)) return shortest_real(*d);
    if (auto* b = std::get_if<bool>(&value)) return *b ? "True" : "False";
    return {};
}

std::optional<double> as_real(const Value& value)
{
    if (auto* i = std::get_if<int64_t>(&value)) return double(*i);
    if (auto* d = std::get_if<double>(&value)) return std::isfinite(*d) ? std::optional<double>(*d) : std::nullopt;
    if (auto* s = std::get_if<std::string>(&value)) return parse_decimal(*s);
    return std::nullopt;
}

std::optional<int64_t> as_integer(const Value& value)
{
    if (auto* i = std::get_if<int64_t>(&value)) return *i;
    if (auto* d = std::get_if<double>(&value)) {
        if (!std::isfinite(*d) || std::fabs(*d) >= 9.2e18) return std::nullopt;
        return int64_t(std::trunc(*d));
    }
    if (auto* s = std::get_if<std::string>(&value)) {
        std::string t = strip(*s);
        if (!is_integer_token(t)) return std::nullopt;
        int64_t v = 0;
        const char* b = t.data() + (t[0] == '+' ? 1 : 0);
        auto [p, ec] = std::from_chars(b, t.data() + t.size(), v);
        if (ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
        return v;
    }
    return std::nullopt;
}

const Value* first(const Header& header, const std::vector<std::string>& keywords)
{
    for (const auto& k : keywords) {
        const Value* v = header.find(k);
        if (is_usable(v)) return v;
    }
    return nullptr;
}

std::optional<double> parse_angle(const Value* value)
{
    if (!value || std::holds_alternative<std::monostate>(*value)) return std::nullopt;
    if (std::holds_alternative<bool>(*value)) return std::nullopt;
    if (!std::holds_alternative<std::string>(*value)) return as_real(*value);
    const std::string& text = std::get<std::string>(*value);
    if (auto v = parse_sexagesimal(text)) return v;
    return parse_decimal(text);
}

std::optional<double> parse_right_ascension(const Header& h)
{
    if (auto r = real<Field::RightAscension>(h)) return wrap360(*r);
    return std::nullopt;
}

std::optional<double> parse_declination(const Header& h)
{
    // A value past a pole is passed over for the next spelling.
    return real<Field::Declination>(h, [](double d) { return d >= -90.0 && d <= 90.0; });
}

std::optional<std::string> classify_frame_type(const Header& h)
{
    const Value* v = first_written(h, Field::FrameType);
    if (!v) return std::nullopt;
    std::string t = ascii_lower(strip(value_text(*v)));
    if (contains(t, "master")) return FRAME_MASTER;
    if (contains(t, "dark") && contains(t, "flat")) return FRAME_DARK_FLAT;
    if (contains(t, "flat")) return FRAME_FLAT;
    if (contains(t, "bias") || contains(t, "zero")) return FRAME_BIAS;
    if (contains(t, "dark")) return FRAME_DARK;
    if (contains(t, "light") || contains(t, "object") || contains(t, "science")) return FRAME_LIGHT;
    return std::nullopt;
}

Json raw_header_dict(const Header& h)
{
    Json out = Json::object();
    for (const auto& c : h.cards) {
        if (c.keyword.empty() || c.keyword == "COMMENT" || c.keyword == "HISTORY") continue;
        const Value& v = c.value;
        if (std::holds_alternative<std::monostate>(v)) continue;
        Json j;
        if (auto* s = std::get_if<std::string>(&v))
            j = *s;
        else if (auto* i = std::get_if<int64_t>(&v))
            j = *i;
        else if (auto* d = std::get_if<double>(&v))
            j = std::isfinite(*d) ? Json(*d) : Json(value_text(v));
        else if (auto* b = std::get_if<bool>(&v))
            j = *b;
        out[c.keyword] = std::move(j);
    }
    return out;
}

namespace {

// A real as the stored header writes it. Capture programs write the same
// values into frame after frame (pixel size, gain, exposure, site), and
// laying out a real's shortest digits costs more than looking them up, so
// each reading thread keeps the texts of the values it met last.
struct KeptReal {
    uint64_t bits = 0;
    uint8_t size = 0;  // 0: empty
    char text[31];
};
constexpr unsigned kKeptRealBits = 12;

std::vector<KeptReal>& kept_reals()
{
    thread_local std::vector<KeptReal> kept(size_t(1) << kKeptRealBits);
    return kept;
}

// Writes at out, which has room for any real's text; returns the end.
// kept: this thread's kept texts, looked up once a header.
char* write_real(char* out, double value, KeptReal* kept)
{
    // A place per value, chosen by its bits: a value met again is found in
    // one look, a new one takes the place over.
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    KeptReal& place = kept[size_t((bits * 0x9e3779b97f4a7c15ULL) >> (64 - kKeptRealBits))];
    if (place.size && place.bits == bits) {
        std::memcpy(out, place.text, place.size);
        return out + place.size;
    }
    const std::string text = json_float(value);
    std::memcpy(out, text.data(), text.size());
    if (text.size() <= sizeof place.text) {
        place.bits = bits;
        place.size = uint8_t(text.size());
        std::memcpy(place.text, text.data(), text.size());
    }
    return out + text.size();
}

// Whether a text is written as it is between its quotes: printable ASCII
// without quotes or backslashes, as nearly every header text is. Eight bytes
// at a time: a byte outside the range or one of the two sets its lane's high bit.
bool written_as_is(const std::string& s)
{
    constexpr uint64_t kLanes = 0x0101010101010101ULL;
    constexpr uint64_t kHigh = 0x8080808080808080ULL;
    auto marks = [](uint64_t w) {
        auto zero = [](uint64_t x) { return (x - kLanes) & ~x & kHigh; };
        return ((w - kLanes * 0x20) & ~w & kHigh) | (((w + kLanes) | w) & kHigh) | zero(w ^ (kLanes * '"')) |
            zero(w ^ (kLanes * '\\'));
    };
    const char* p = s.data();
    const size_t n = s.size();
    size_t i = 0;
    uint64_t found = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t w;
        std::memcpy(&w, p + i, 8);
        found |= marks(w);
    }
    for (; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(p[i]);
        found |= uint64_t(c < 0x20 || c > 0x7e || c == '"' || c == '\\');
    }
    return found == 0;
}

// The stored header's text, laid out at a cursor in a buffer grown ahead of
// each member: the general string writer's per-character appends cost more
// than the rest of the text.
class HeaderTextWriter {
public:
    explicit HeaderTextWriter(std::string& buffer) : buffer_(buffer) {}

    void open(size_t expected)
    {
        if (buffer_.size() < expected) buffer_.resize(expected);
        at_ = 0;
        put('{');
    }
    void member(const std::string& keyword, const Value& value, KeptReal* kept)
    {
        const auto* s = std::get_if<std::string>(&value);
        // Room for the separators, the quoted keyword and the value, each
        // text at its longest escaped (six bytes a byte), a number at 32.
        room(16 + 6 * keyword.size() + (s ? 6 * s->size() : 32));
        if (at_ > 1) put(", ", 2);
        member_from_ = at_;
        text(keyword);
        put(": ", 2);
        if (s) {
            text(*s);
        } else if (auto* i = std::get_if<int64_t>(&value)) {
            const auto [end, ec] = std::to_chars(cursor(), cursor() + 24, *i);
            at_ = size_t(end - buffer_.data());
        } else if (auto* d = std::get_if<double>(&value)) {
            if (std::isfinite(*d))
                at_ = size_t(write_real(cursor(), *d, kept) - buffer_.data());
            else
                general(value_text(value));
        } else if (auto* b = std::get_if<bool>(&value)) {
            *b ? put("true", 4) : put("false", 5);
        }
    }
    // A member as an earlier text wrote it.
    void member_as_written(std::string_view written)
    {
        room(2 + written.size());
        if (at_ > 1) put(", ", 2);
        member_from_ = at_;
        put(written.data(), written.size());
    }
    // Where the last member was written, after its separator, and its length.
    std::pair<uint32_t, uint32_t> last_member() const { return {uint32_t(member_from_), uint32_t(at_ - member_from_)}; }
    std::string close()
    {
        room(1);
        put('}');
        return std::string(buffer_.data(), at_);
    }

private:
    char* cursor() { return buffer_.data() + at_; }
    void room(size_t bytes)
    {
        if (buffer_.size() - at_ < bytes) buffer_.resize(std::max(buffer_.size() * 2, at_ + bytes));
    }
    void put(char c) { buffer_[at_++] = c; }
    void put(const char* bytes, size_t n)
    {
        std::memcpy(cursor(), bytes, n);
        at_ += n;
    }
    void text(const std::string& s)
    {
        if (!written_as_is(s)) return general(s);
        put('"');
        put(s.data(), s.size());
        put('"');
    }
    void general(const std::string& s)
    {
        std::string escaped;
        json_append_string(escaped, s);
        room(escaped.size());
        put(escaped.data(), escaped.size());
    }

    std::string& buffer_;
    size_t at_ = 0;
    size_t member_from_ = 0;
};

}  // namespace

namespace {

// What writing a stored header's text reuses, header after header.
struct HeaderTextScratch {
    std::vector<std::pair<const std::string*, const Card*>> members;  // the value's card
    std::vector<uint32_t> member_slots;                               // 1 + member; 0: empty
    // The texts written last and before, taking turns, and where the last
    // one wrote each card's member (by the card's place; empty where none):
    // a card taken over from the header before writes what it wrote then.
    std::string texts[2];
    int last = 0;
    std::vector<std::pair<uint32_t, uint32_t>> written, writing;
    uint64_t written_for = 0;  // the number of the header made that it wrote; 0: none
};

// The text with the reading thread's scratch handed in, and kept apart
// from its caller: a thread's own variable used straight in a loop is
// looked up again at every use.
[[gnu::noipa]] std::string header_text(const Header& h, HeaderTextScratch& scratch, KeptReal* kept)
{
    // Each keyword once, where it first appears, with its last value: what
    // assigning the members of an ordered object in card order leaves.
    auto& members = scratch.members;
    auto& member_slots = scratch.member_slots;
    members.clear();
    auto counted = [](const Card& c) {
        const std::string_view name(c.keyword);
        return !name.empty() && name != "COMMENT" && name != "HISTORY" &&
            !std::holds_alternative<std::monostate>(c.value);
    };
    if (const auto* firsts = h.first_cards()) {
        // The header's own index already ties each card to its keyword's first.
        member_slots.assign(h.cards.size(), 0);
        for (size_t i = 0; i < h.cards.size(); ++i) {
            const Card& c = h.cards[i];
            if (!counted(c)) continue;
            uint32_t& slot = member_slots[(*firsts)[i]];
            if (slot == 0) {
                members.emplace_back(&c.keyword, &c);
                slot = uint32_t(members.size());
            } else {
                members[slot - 1].second = &c;
            }
        }
    } else {
        size_t size = 16;
        while (size < h.cards.size() * 2) size *= 2;
        member_slots.assign(size, 0);
        const size_t mask = size - 1;
        for (const auto& c : h.cards) {
            if (!counted(c)) continue;
            for (size_t at = keyword_hash(c.keyword) & mask;; at = (at + 1) & mask) {
                uint32_t& slot = member_slots[at];
                if (slot == 0) {
                    members.emplace_back(&c.keyword, &c);
                    slot = uint32_t(members.size());
                    break;
                }
                if (*members[slot - 1].first == c.keyword) {
                    members[slot - 1].second = &c;
                    break;
                }
            }
        }
    }
    // The header made last on this thread, and the text written last was
    // the one of the header it took cards over from.
    const SpareCards& spare = spare_cards();
    const bool made_last = !h.cards.empty() && h.cards.data() == spare.made;
    const bool after_written = made_last && scratch.written_for != 0 && scratch.written_for + 1 == spare.made_number &&
        spare.taken_over.size() == h.cards.size();
    const std::string& before = scratch.texts[scratch.last];
    scratch.last ^= 1;
    scratch.writing.assign(h.cards.size(), {0, 0});
    HeaderTextWriter out(scratch.texts[scratch.last]);
    out.open(members.size() * 48 + 2);
    for (const auto& [keyword, card] : members) {
        const size_t place = size_t(card - h.cards.data());
        const auto [from, length] = after_written && spare.taken_over[place] && place < scratch.written.size()
            ? scratch.written[place]
            : std::pair<uint32_t, uint32_t>{0, 0};
        if (length > 0)
            out.member_as_written(std::string_view(before.data() + from, length));
        else
            out.member(*keyword, card->value, kept);
        scratch.writing[place] = out.last_member();
    }
    std::swap(scratch.written, scratch.writing);
    scratch.written_for = made_last ? spare.made_number : 0;
    return out.close();
}

}  // namespace

std::string raw_header_text(const Header& h)
{
    thread_local HeaderTextScratch scratch;
    return header_text(h, scratch, kept_reals().data());
}

std::vector<std::string> history_values(const Header& h)
{
    std::vector<std::string> out;
    for (const auto& c : h.cards)
        if (c.keyword == "HISTORY") out.push_back(value_text(c.value));
    return out;
}

std::optional<std::string> parse_dateobs(const Header& h)
{
    const Value* v = first_written(h, Field::CaptureDate);
    if (!v) return std::nullopt;
    if (const auto* written = std::get_if<std::string>(v))
        if (auto common = common_capture_time(strip_view(*written))) return common->canonical();
    std::string t = strip(value_text(*v));
    if (t.empty()) return std::nullopt;
    auto parsed = parse_capture_time(t);
    if (!parsed) return std::nullopt;
    return parsed->canonical();
}

namespace {

// Every field but the stored header.
FrameMetadata metadata_fields(const Header& h, const std::string& file_name)
{
    FrameMetadata m;
    m.file_name = file_name;
    m.captured_at = parse_dateobs(h);
    m.frame_type = classify_frame_type(h);
    m.exposure_seconds = real<Field::Exposure>(h);
    m.filter = text<Field::Filter>(h);
    m.gain = real<Field::Gain>(h);
    m.offset = real<Field::Offset>(h);
    m.ccd_temp_c = real<Field::CcdTemperature>(h);
    m.set_temp_c = real<Field::SetTemperature>(h);
    m.binning_x = integer<Field::BinningX>(h);
    m.binning_y = integer<Field::BinningY>(h);
    m.instrument = text<Field::Instrument>(h);
    m.telescope = text<Field::Telescope>(h);
    m.focal_length_mm = real<Field::FocalLength>(h);
    m.pixel_size_um = real<Field::PixelSize>(h);
    m.image_width = integer<Field::Width>(h);
    m.image_height = integer<Field::Height>(h);
    m.object = text<Field::Object>(h);
    m.frame_ra = text<Field::RightAscensionText>(h);
    m.frame_dec = text<Field::DeclinationText>(h);
    m.frame_ra_deg = parse_right_ascension(h);
    m.frame_dec_deg = parse_declination(h);
    m.airmass = real<Field::Airmass>(h);
    m.object_alt = real<Field::ObjectAltitude>(h);
    m.software = text<Field::Software>(h);
    m.read_mode = text<Field::ReadMode>(h);
    m.bayer_pattern = text<Field::BayerPattern>(h);
    m.site_lat = angle<Field::SiteLatitude>(h);
    m.site_lon = angle<Field::SiteLongitude>(h);
    m.site_elev_m = real<Field::SiteElevation>(h);
    processing_metadata(h, m);
    return m;
}

}  // namespace

FrameMetadata metadata_from_header(const Header& h, const std::string& file_name)
{
    FrameMetadata m = metadata_fields(h, file_name);
    m.raw_header = raw_header_dict(h);
    return m;
}

namespace {

// The header unit to read: the primary, or the first extension when the
// primary holds no image and there is one. False when moving failed in a way
// the caller must judge (a missing second unit is not one of them).
bool select_image_unit(fitsfile* f, bool may_end_early, int& failure)
{
    int naxis = 0;
    int st = 0;
    if (fits_read_key(f, TINT, "NAXIS", &naxis, nullptr, &st)) naxis = 0;
    if (naxis != 0) return true;
    int hdutype = 0;
    int move = 0;
    if (!fits_movabs_hdu(f, 2, &hdutype, &move)) return true;
    // Bytes that end before the second unit does may only be the part read.
    if (may_end_early) {
        failure = move;
        return false;
    }
    // No second unit, or bytes after the primary unit that are not one: the
    // primary header is the one to read.
    fits_clear_errmsg();
    int back = 0;
    if (fits_movabs_hdu(f, 1, &hdutype, &back)) {
        failure = back;
        return false;
    }
    return true;
}

// The first blocks of a file, read in one go; headers nearly always end there.
constexpr size_t kLeadingBytes = 5 * 2880;

std::atomic<bool> g_leading_reads{true};

// The header read by the FITS library from the file's leading bytes, kept in
// memory: one open and one read instead of the library's several opens, seeks
// and buffer set-ups per file. Absent whenever the leading bytes cannot give
// the same answer as the file itself (any failure, a header running past
// them, a file that is no regular file): the file is then read from disk, and
// every error comes from there.
// The same from a file open for reading at its start, known to be a regular file.
// The bytes read stay in leading (this thread's, until its next read), so the
// file's length can be judged without reading its first blocks again.
// known_size: the file's size where the caller has just asked for it; a
// file read up to it is not asked once more for the end it has reached.
// extent: what a plain primary header declares of its unit (left absent
// for any other header).
// first: a buffer of LEADING_READ_BYTES holding the file's first already_read
// bytes, which the caller read ahead; the read goes on from there.
std::optional<Header> read_leading_header(int fd, std::string_view* leading = nullptr,
                                          std::optional<uint64_t> known_size = std::nullopt,
                                          std::optional<PrimaryExtent>* extent = nullptr, char* first = nullptr,
                                          size_t already_read = 0)
{
    static_assert(LEADING_READ_BYTES == kLeadingBytes + 1);
    thread_local std::vector<char> buffer(LEADING_READ_BYTES);
    char* const data = first ? first : buffer.data();
    size_t filled = first ? std::min(already_read, LEADING_READ_BYTES) : 0;
    bool readable = true;
    // Read at its place, not from the file's position: bytes read ahead
    // leave the position at the start.
    while (filled < LEADING_READ_BYTES && !(known_size && filled > 0 && filled >= *known_size)) {
        const ssize_t n = ::pread(fd, data + filled, LEADING_READ_BYTES - filled, off_t(filled));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readable = false;
        if (n <= 0) break;
        filled += size_t(n);
    }
    if (!readable || filled == 0) return std::nullopt;
    if (leading) *leading = std::string_view(data, std::min(filled, kLeadingBytes));
    // One byte past the leading blocks tells whether they are the whole file.
    const bool whole = filled <= kLeadingBytes;
    void* memory = data;
    size_t size = std::min(filled, kLeadingBytes);
    if (auto plain = plain_primary_header(data, size, extent)) return plain;
    std::lock_guard turn(library_turn());
    FitsFile file;
    int status = 0;
    if (fits_open_memfile(&file.f, "leading-blocks", READONLY, &memory, &size, 0, nullptr, &status)) {
        file.f = nullptr;
        fits_clear_errmsg();
        return std::nullopt;
    }
    int failure = 0;
    if (!select_image_unit(file.f, !whole, failure)) {
        fits_clear_errmsg();
        return std::nullopt;
    }
    try {
        return read_cards(file.f);
    } catch (const FitsError&) {
        fits_clear_errmsg();
        return std::nullopt;
    }
}


std::optional<Header> read_leading_header(const std::filesystem::path& path)
{
    if (!g_leading_reads.load(std::memory_order_relaxed)) return std::nullopt;
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<Header> header;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) header = read_leading_header(fd);
    ::close(fd);
    return header;
}

Header read_library_header(const std::filesystem::path& path)
{
    std::lock_guard turn(library_turn());
    FitsFile file;
    int status = 0;
    fits_clear_errmsg();
    // The disk-file opener takes the name literally: no extended-filename
    // syntax ("file.fits[1]", "mem://", shell commands) is read from a user path.
    // Only a leading "~" it still reads as a home folder (and "-" as the
    // standard input): given whole from the root, a name never starts so.
    std::error_code ec;
    const std::filesystem::path whole = std::filesystem::absolute(path, ec);
    if (fits_open_diskfile(&file.f, (ec ? path : whole).c_str(), READONLY, &status)) {
        file.f = nullptr;
        raise_fits(status, status == FILE_NOT_OPENED ? "" : "not a readable FITS header: ");
    }
    int failure = 0;
    if (!select_image_unit(file.f, false, failure)) raise_fits(failure);
    return read_cards(file.f);
}

FrameMetadata storable_metadata(const Header& header, const std::filesystem::path& path)
{
    FrameMetadata m = metadata_fields(header, path.filename().string());
    m.raw_header = json_preserialised(raw_header_text(header));
    return m;
}

}  // namespace

// ---- Declared data

namespace {

constexpr uint64_t kBlock = 2880;
constexpr size_t kCardBytes = 80;

uint64_t saturating_mul(uint64_t a, uint64_t b)
{
    if (a != 0 && b > std::numeric_limits<uint64_t>::max() / a) return std::numeric_limits<uint64_t>::max();
    return a * b;
}

uint64_t saturating_add(uint64_t a, uint64_t b)
{
    return b > std::numeric_limits<uint64_t>::max() - a ? std::numeric_limits<uint64_t>::max() : a + b;
}

// Up to one block of the file at offset; fewer bytes at its end, none past it.
// A block among the leading bytes already read is taken from there.
size_t read_block(int fd, std::string_view leading, uint64_t offset, char* out)
{
    if (offset + kBlock <= leading.size()) {
        std::memcpy(out, leading.data() + offset, kBlock);
        return kBlock;
    }
    size_t filled = 0;
    while (filled < kBlock) {
        const ssize_t n = ::pread(fd, out + filled, kBlock - filled, off_t(offset + filled));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        filled += size_t(n);
    }
    return filled;
}

// What one unit's header declares.
struct UnitExtent {
    uint64_t header_bytes = 0;  // whole blocks up to and with the END card
    uint64_t data_bytes = 0;    // unpadded
};

// The extent of the unit whose header starts at offset. Absent with
// header_end set when the file ends before the END card; absent with
// header_end 0 when the mandatory cards make no sense (nothing to judge by).
std::optional<UnitExtent> unit_extent(int fd, std::string_view leading, uint64_t offset, bool primary,
                                      uint64_t& header_end)
{
    header_end = 0;
    std::optional<int64_t> bitpix, naxis, pcount, gcount;
    std::vector<int64_t> axes;
    bool groups = false;
    char block[kBlock];
    for (uint64_t at = offset;; at += kBlock) {
        const size_t got = read_block(fd, leading, at, block);
        // Only a plain FITS file is judged by its bytes; the library also reads
        // compressed ones, whose bytes on disk declare nothing.
        if (primary && at == offset && std::string_view(block, std::min<size_t>(got, 9)) != "SIMPLE  =")
            return std::nullopt;
        for (size_t c = 0; c + kCardBytes <= got; c += kCardBytes) {
            const std::string_view card(block + c, kCardBytes);
            std::string_view name = card.substr(0, 8);
            while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
            if (name == "END") {
                if (!bitpix || !naxis || *naxis < 0 || *naxis > 999 || int64_t(axes.size()) < *naxis)
                    return std::nullopt;
                UnitExtent unit;
                unit.header_bytes = at + kBlock - offset;
                // Random groups: NAXIS1 is 0 and counts no pixels.
                const bool random_groups = primary && groups && *naxis >= 1 && axes[0] == 0;
                uint64_t pixels = *naxis == 0 ? 0 : 1;
                for (int64_t i = random_groups ? 1 : 0; i < *naxis; ++i)
                    pixels = saturating_mul(pixels, uint64_t(std::max<int64_t>(axes[size_t(i)], 0)));
                if (random_groups && *naxis == 1) pixels = 0;
                const bool grouped = !primary || random_groups;
                const uint64_t count = grouped ? uint64_t(std::max<int64_t>(gcount.value_or(1), 0)) : 1;
                const uint64_t extra = grouped ? uint64_t(std::max<int64_t>(pcount.value_or(0), 0)) : 0;
                unit.data_bytes = saturating_mul(uint64_t(std::abs(*bitpix) / 8),
                                                 saturating_mul(count, saturating_add(extra, pixels)));
                return unit;
            }
            // Only the few structural keywords are read; every other card is
            // passed over by its name, most by its first letter.
            if (name.empty() || (name[0] != 'B' && name[0] != 'N' && name[0] != 'P' && name[0] != 'G')) continue;
            if (name == "BITPIX") {
                if (!bitpix) bitpix = mandatory_integer(card, name);
            } else if (name == "NAXIS") {
                if (!naxis) naxis = mandatory_integer(card, name);
            } else if (name == "PCOUNT") {
                if (!pcount) pcount = mandatory_integer(card, name);
            } else if (name == "GCOUNT") {
                if (!gcount) gcount = mandatory_integer(card, name);
            } else if (name == "GROUPS") {
                groups = groups || mandatory_value(card, name) == "T";
            } else if (naxis && name.size() > 5 && name.substr(0, 5) == "NAXIS") {
                size_t index = 0;
                const std::string_view digits = name.substr(5);
                const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
                if (error == std::errc() && end == digits.data() + digits.size() && index == axes.size() + 1 &&
                    index <= size_t(std::max<int64_t>(*naxis, 0)))
                    if (const auto length = mandatory_integer(card, name)) axes.push_back(*length);
            }
        }
        if (got < kBlock) {
            header_end = saturating_add(at, kBlock);
            return std::nullopt;
        }
    }
}

}  // namespace

std::optional<DataShortfall> data_shortfall(int fd, std::string_view leading)
{
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    return data_shortfall(fd, leading, uint64_t(info.st_size));
}

namespace {

// primary: the primary unit's extent where its header was read plainly; its
// cards are then not walked again.
std::optional<DataShortfall> shortfall_of(int fd, std::string_view leading, uint64_t size,
                                          const std::optional<PrimaryExtent>& primary_extent)
{
    // Each unit moves the walk on by at least one block, so it ends.
    for (uint64_t offset = 0;;) {
        const bool primary = offset == 0;
        if (!primary) {
            if (offset >= size) return std::nullopt;
            char start[8];
            size_t got = 0;
            while (got < sizeof start) {
                const ssize_t n = ::pread(fd, start + got, sizeof start - got, off_t(offset + got));
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                got += size_t(n);
            }
            // Trailing bytes that begin no extension are not a unit.
            if (std::string_view(start, got) != std::string_view("XTENSION", got) || got == 0) return std::nullopt;
        }
        uint64_t header_end = 0;
        const auto unit = primary && primary_extent
            ? std::optional<UnitExtent>(UnitExtent{primary_extent->header_bytes, primary_extent->data_bytes})
            : unit_extent(fd, leading, offset, primary, header_end);
        if (!unit) {
            if (header_end == 0 || primary) return std::nullopt;
            return DataShortfall{size, header_end, true};
        }
        const uint64_t data_start = saturating_add(offset, unit->header_bytes);
        const uint64_t data_end = saturating_add(data_start, unit->data_bytes);
        if (size < data_end) return DataShortfall{size, data_end, false};
        const uint64_t padded = saturating_mul((unit->data_bytes + kBlock - 1) / kBlock, kBlock);
        offset = saturating_add(data_start, padded);
        if (offset == std::numeric_limits<uint64_t>::max()) return std::nullopt;
    }
}

void judge_read(FrameMetadata& m, int fd, std::string_view leading, std::optional<uint64_t> size,
                const std::optional<PrimaryExtent>& primary_extent)
{
    if (!size) {
        struct stat info {};
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
        size = uint64_t(info.st_size);
    }
    if (const auto shortfall = shortfall_of(fd, leading, *size, primary_extent)) {
        m.processing_origin = ORIGIN_INCOMPLETE;
        m.processing_evidence = {shortfall_text(*shortfall)};
    }
}

}  // namespace

std::optional<DataShortfall> data_shortfall(int fd, std::string_view leading, uint64_t size)
{
    return shortfall_of(fd, leading, size, std::nullopt);
}

std::string shortfall_text(const DataShortfall& shortfall)
{
    return "the file holds " + std::to_string(shortfall.held) + " of " + (shortfall.at_least ? "at least " : "the ") +
        std::to_string(shortfall.declared) + " bytes its header declares";
}

void judge_completeness(FrameMetadata& m, int fd, std::string_view leading, std::optional<uint64_t> size)
{
    judge_read(m, fd, leading, size, std::nullopt);
}

void set_leading_block_reads(bool enabled) { g_leading_reads.store(enabled); }

Header read_header(const std::filesystem::path& path)
{
    if (auto header = read_leading_header(path)) return std::move(*header);
    return read_library_header(path);
}

namespace {

// The header of the image unit from a regular file open at its start, and
// the file's first bytes where they were read for it.
Header read_header_from(int fd, const std::filesystem::path& path, std::string_view& leading,
                        std::optional<uint64_t> size, std::optional<PrimaryExtent>& extent, char* first = nullptr,
                        size_t already_read = 0)
{
    if (g_leading_reads.load(std::memory_order_relaxed))
        if (auto header = read_leading_header(fd, &leading, size, &extent, first, already_read))
            return std::move(*header);
    return read_library_header(path);
}

// The fields made from the file's header, judged against the file's length;
// the file is opened once for both. What cannot be opened as a regular file
// is left to the library, whose error is the one to show.
template <class Make>
FrameMetadata read_judged(const std::filesystem::path& path, Make make)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return make(read_library_header(path));
    const std::unique_ptr<const int, void (*)(const int*)> closing(&fd, [](const int* f) { ::close(*f); });
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return make(read_library_header(path));
    std::string_view leading;
    std::optional<PrimaryExtent> extent;
    Header header = read_header_from(fd, path, leading, std::nullopt, extent);
    FrameMetadata m = make(header);
    give_back(std::move(header));
    judge_read(m, fd, leading, std::nullopt, extent);
    return m;
}

}  // namespace

FrameMetadata read_frame_metadata(const std::filesystem::path& path)
{
    return read_judged(path,
                       [&](const Header& header) { return metadata_from_header(header, path.filename().string()); });
}

FrameMetadata read_frame_metadata_for_storing(const std::filesystem::path& path)
{
    return read_judged(path, [&](const Header& header) { return storable_metadata(header, path); });
}

FrameMetadata read_frame_metadata_for_storing(int fd, const std::filesystem::path& path, std::optional<uint64_t> size)
{
    std::string text;
    FrameMetadata m = read_frame_fields_for_storing(fd, path, size, text);
    m.raw_header = json_preserialised(text);
    return m;
}

FrameMetadata read_frame_fields_for_storing(int fd, const std::filesystem::path& path, std::optional<uint64_t> size,
                                            std::string& header_text)
{
    return read_frame_fields_for_storing(fd, path, size, header_text, nullptr, 0);
}

namespace {

// path: the file's path as text, and as a path where the caller has one
// (else it is made only for the FITS library, which rarely reads a header).
FrameMetadata fields_for_storing(int fd, const std::string& path_text, const std::filesystem::path* path,
                                 std::optional<uint64_t> size, std::string& header_text, char* first,
                                 size_t already_read)
{
    std::string_view leading;
    std::optional<PrimaryExtent> extent;
    std::optional<Header> read;
    if (g_leading_reads.load(std::memory_order_relaxed))
        read = read_leading_header(fd, &leading, size, &extent, first, already_read);
    Header header = read ? std::move(*read) : read_library_header(path ? *path : std::filesystem::path(path_text));
    // The path's last name, as a path's filename() gives it.
    const size_t slash = path_text.rfind('/');
    FrameMetadata m = metadata_fields(header,
                                      path                             ? path->filename().string()
                                          : slash == std::string::npos ? path_text
                                                                       : path_text.substr(slash + 1));
    m.raw_header = Json();
    header_text = raw_header_text(header);
    give_back(std::move(header));
    judge_read(m, fd, leading, size, extent);
    return m;
}

}  // namespace

FrameMetadata read_frame_fields_for_storing(int fd, const std::filesystem::path& path, std::optional<uint64_t> size,
                                            std::string& header_text, char* first, size_t already_read)
{
    return fields_for_storing(fd, path.native(), &path, size, header_text, first, already_read);
}

FrameMetadata read_frame_fields_for_storing(int fd, const std::string& path, std::optional<uint64_t> size,
                                            std::string& header_text, char* first, size_t already_read)
{
    return fields_for_storing(fd, path, nullptr, size, header_text, first, already_read);
}

// ---- Capture times

int64_t CaptureTime::utc_micros() const
{
    int64_t days = days_from_civil(year, unsigned(month), unsigned(day));
    int64_t secs = days * 86400 + hour * 3600 + minute * 60 + second;
    if (offset_minutes) secs -= int64_t(*offset_minutes) * 60;
    return secs * 1000000 + microsecond;
}

std::string CaptureTime::canonical() const
{
    auto fits = [](int v, int most) { return v >= 0 && v <= most; };
    if (fits(year, 9999) && fits(month, 99) && fits(day, 99) && fits(hour, 99) && fits(minute, 99) &&
        fits(second, 99) && fits(microsecond, 999999) && (!offset_minutes || std::abs(*offset_minutes) < 100 * 60)) {
        // Laid out digit by digit: the capture time of every frame a scan reads.
        char buf[32];
        size_t n = 0;
        auto put = [&](int v, int digits) {
            for (int d = digits - 1; d >= 0; --d) {
                buf[n + size_t(d)] = char('0' + v % 10);
                v /= 10;
            }
            n += size_t(digits);
        };
        put(year, 4);
        buf[n++] = '-';
        put(month, 2);
        buf[n++] = '-';
        put(day, 2);
        buf[n++] = 'T';
        put(hour, 2);
        buf[n++] = ':';
        put(minute, 2);
        buf[n++] = ':';
        put(second, 2);
        if (microsecond) {
            buf[n++] = '.';
            put(microsecond, 6);
        }
        if (offset_minutes) {
            const int off = std::abs(*offset_minutes);
            buf[n++] = *offset_minutes < 0 ? '-' : '+';
            put(off / 60, 2);
            buf[n++] = ':';
            put(off % 60, 2);
        }
        return std::string(buf, n);
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
    std::string out = buf;
    if (microsecond) {
        std::snprintf(buf, sizeof buf, ".%06d", microsecond);
        out += buf;
    }
    if (offset_minutes) {
        int off = *offset_minutes;
        char sign = off < 0 ? '-' : '+';
        off = std::abs(off);
        std::snprintf(buf, sizeof buf, "%c%02d:%02d", sign, off / 60, off % 60);
        out += buf;
    }
    return out;
}

std::optional<CaptureTime> CaptureTime::plus_micros(int64_t micros) const
{
    // Work on the local clock reading so the offset stays as written.
    int64_t days = days_from_civil(year, unsigned(month), unsigned(day));
    constexpr int64_t kDay = 86400LL * 1000000LL;
    int64_t local = days * kDay + (int64_t(hour) * 3600 + minute * 60 + second) * 1000000LL + microsecond;
    if (micros > 0 && local > std::numeric_limits<int64_t>::max() - micros) return std::nullopt;
    if (micros < 0 && local < std::numeric_limits<int64_t>::min() - micros) return std::nullopt;
    local += micros;
    int64_t d = local >= 0 ? local / kDay : -((-local + kDay - 1) / kDay);
    int64_t rest = local - d * kDay;
    CaptureTime t = *this;
    civil_from_days(d, t.year, t.month, t.day);
    if (t.year < 1 || t.year > 9999) return std::nullopt;
    t.hour = int(rest / 3600000000LL);
    rest %= 3600000000LL;
    t.minute = int(rest / 60000000LL);
    rest %= 60000000LL;
    t.second = int(rest / 1000000LL);
    t.microsecond = int(rest % 1000000LL);
    return t;
}

std::optional<CaptureTime> parse_capture_time(const std::string& text)
{
    if (auto common = common_capture_time(strip_view(text))) return common;
    std::string s = strip(text);
    if (!s.empty() && s.back() == 'Z') s = s.substr(0, s.size() - 1) + "+00:00";
    CaptureTime t;
    size_t len = 0;
    if (!parse_date_part(s, t, len)) return std::nullopt;
    if (len == s.size()) return t;
    // One separator character, then the time.
    if (len + 1 >= s.size()) return std::nullopt;
    if (!parse_time_part(s.substr(len + 1), t)) return std::nullopt;
    return t;
}

}  // namespace keldary::fits_reader
