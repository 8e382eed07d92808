/*
 * Turns value trees into JSON text by hand and leaves parsing to nlohmann::json. json_dumps walks
 * the tree through dump, which calls itself for arrays and objects, appends to one string, and
 * hands strings and member names to append_escaped and floats to json_float. Text that is already
 * JSON travels in the tree as a binary value with a private subtype, which dump recognises and
 * copies out unchanged. There is no shared state, so calls do not affect one another.
 */
#include "base/json.h"

#include "base/errors.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace keldary {

namespace {

void append_escaped(std::string& out, const std::string& s, JsonAscii ascii)
{
    out.push_back('"');
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    char buf[16];
    for (size_t i = 0; i < n;) {
        unsigned char c = p[i];
        if (c < 0x80) {
            // A run of characters written as they are goes in at once.
            size_t run = i;
            while (run < n && p[run] >= 0x20 && p[run] < 0x7F && p[run] != '"' && p[run] != '\\') ++run;
            // The run stops at a quote, a backslash, a control character, DEL or a byte above
            // ASCII. An empty run means the current character itself needs the switch below.
            if (run > i) {
                out.append(s, i, run - i);
                i = run;
                continue;
            }
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                // DEL is outside the printable range the escaping writer keeps;
                // the writer that keeps UTF-8 escapes control characters only.
                if (c < 0x20 || (c == 0x7F && ascii == JsonAscii::Escape)) {
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out.push_back(char(c));
                }
            }
            ++i;
            continue;
        }
        // Decode one UTF-8 sequence; invalid bytes become U+FFFD rather than
        // producing a document no reader accepts.
        uint32_t cp = 0xFFFD;
        // A byte that starts no complete sequence is replaced alone, and decoding resumes at the
        // very next byte, so valid text after it survives.
        size_t len = 1;
        if ((c & 0xE0) == 0xC0 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
            cp = ((c & 0x1F) << 6) | (p[i + 1] & 0x3F);
            len = 2;
            // An overlong form, a character spelt in more bytes than it needs, counts as invalid
            // but is skipped whole: C0 80 gives one U+FFFD, not two.
            if (cp < 0x80) cp = 0xFFFD;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80) {
            cp = ((c & 0x0F) << 12) | ((p[i + 1] & 0x3F) << 6) | (p[i + 2] & 0x3F);
            len = 3;
            if (cp < 0x800) cp = 0xFFFD;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < n && (p[i + 1] & 0xC0) == 0x80 && (p[i + 2] & 0xC0) == 0x80 &&
                   (p[i + 3] & 0xC0) == 0x80) {
            cp = ((c & 0x07) << 18) | ((p[i + 1] & 0x3F) << 12) | ((p[i + 2] & 0x3F) << 6) | (p[i + 3] & 0x3F);
            len = 4;
            if (cp < 0x10000 || cp > 0x10FFFF) cp = 0xFFFD;
        }
        // A genuine U+FFFD in the input takes the next branch instead, which writes the same three
        // bytes it already had.
        if (ascii == JsonAscii::Keep && cp != 0xFFFD) {
            out.append(reinterpret_cast<const char*>(p + i), len);
        } else if (ascii == JsonAscii::Keep) {
            out += "\xEF\xBF\xBD";
        } else if (cp >= 0x10000) {
            uint32_t v = cp - 0x10000;
            std::snprintf(buf, sizeof buf, "\\u%04x\\u%04x", 0xD800 + (v >> 10), 0xDC00 + (v & 0x3FF));
            out += buf;
        } else {
            std::snprintf(buf, sizeof buf, "\\u%04x", cp);
            out += buf;
        }
        i += len;
    }
    out.push_back('"');
}

// The binary subtype that marks preserialised JSON text.
constexpr std::uint64_t kPreserialised = 0x4A53;

// Appends to the caller's string instead of returning one, so nested values are not copied again
// at each level. The recursion goes as deep as the value is nested.
void dump(std::string& out, const Json& v, JsonAscii ascii)
{
    switch (v.type()) {
    case Json::value_t::null: out += "null"; break;
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; break;
    case Json::value_t::number_integer: out += std::to_string(v.get<int64_t>()); break;
    case Json::value_t::number_unsigned: out += std::to_string(v.get<uint64_t>()); break;
    case Json::value_t::number_float: out += json_float(v.get<double>()); break;
    case Json::value_t::string: append_escaped(out, v.get_ref<const std::string&>(), ascii); break;
    case Json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& item : v) {
            if (!first) out += ", ";
            first = false;
            dump(out, item, ascii);
        }
        out.push_back(']');
        break;
    }
    case Json::value_t::object: {
        out.push_back('{');
        bool first = true;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!first) out += ", ";
            first = false;
            append_escaped(out, it.key(), ascii);
            out += ": ";
            dump(out, it.value(), ascii);
        }
        out.push_back('}');
        break;
    }
    case Json::value_t::binary: {
        const auto& bytes = v.get_binary();
        // Other binary values have no JSON form here and are written as null.
        if (bytes.has_subtype() && bytes.subtype() == kPreserialised)
            out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        else
            out += "null";
        break;
    }
    case Json::value_t::discarded: out += "null"; break;
    }
}

}  // namespace

void json_append_string(std::string& out, const std::string& text, JsonAscii ascii)
{
    append_escaped(out, text, ascii);
}

// The text is not parsed or checked here. It keeps the escaping it was written with, whichever
// JsonAscii the enclosing document is later dumped with.
Json json_preserialised(const std::string& text)
{
    Json::binary_t::container_type bytes(text.begin(), text.end());
    return Json::binary(std::move(bytes), kPreserialised);
}

std::optional<std::string> preserialised_text(const Json& value)
{
    if (!value.is_binary()) return std::nullopt;
    const auto& bytes = value.get_binary();
    if (!bytes.has_subtype() || bytes.subtype() != kPreserialised) return std::nullopt;
    return std::string(bytes.begin(), bytes.end());
}

// Gets the shortest digits and the decimal exponent from to_chars, then places the point itself.
// Exponents from -4 to 15 are written out in full, others in exponent form.
std::string json_float(double value)
{
    if (!std::isfinite(value)) throw ValueError("Out of range float values are not JSON compliant");
    // Shortest round-trip digits in scientific form, then laid out the way the
    // stored documents have always shown floats.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    bool neg = false;
    if (!sci.empty() && sci[0] == '-') {
        neg = true;
        sci.erase(0, 1);
    }
    auto epos = sci.find('e');
    std::string mant = sci.substr(0, epos);
    int exp = std::stoi(sci.substr(epos + 1));
    std::string digits;
    for (char c : mant)
        if (c != '.') digits.push_back(c);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    std::string out = neg ? "-" : "";
    // The sign was taken from the text, not from a comparison, so negative zero is written as
    // -0.0.
    if (value == 0.0) {
        out += "0.0";
        return out;
    }
    // 1e16 becomes 1e+16 and 0.000015 becomes 1.5e-05: a single digit gets no point, and the
    // exponent has at least two digits.
    if (exp < -4 || exp >= 16) {
        out += digits[0];
        if (digits.size() > 1) {
            out.push_back('.');
            out.append(digits, 1);
        }
        char ebuf[16];
        std::snprintf(ebuf, sizeof ebuf, "e%c%02d", exp < 0 ? '-' : '+', exp < 0 ? -exp : exp);
        out += ebuf;
        return out;
    }
    // For 0.00012 the digits are 12 and the exponent -4, so three zeros go between the point and
    // the digits.
    if (exp < 0) {
        out += "0.";
        out.append(size_t(-exp - 1), '0');
        out += digits;
        return out;
    }
    // Number of digits before the point. 1500 has digits 15 and exponent 3, so two zeros and .0
    // are added; 123.45 has exponent 2 and is split after its third digit.
    int intlen = exp + 1;
    if (int(digits.size()) <= intlen) {
        out += digits;
        out.append(size_t(intlen - int(digits.size())), '0');
        out += ".0";
    } else {
        out.append(digits, 0, size_t(intlen));
        out.push_back('.');
        out.append(digits, size_t(intlen));
    }
    return out;
}

std::string json_dumps(const Json& value, JsonAscii ascii)
{
    std::string out;
    dump(out, value, ascii);
    return out;
}

Json json_loads(const std::string& text)
{
    try {
        return Json::parse(text);
    } catch (const Json::exception& e) {
        throw ValueError(std::string("invalid JSON: ") + e.what());
    }
}

std::optional<Json> json_try_loads(const std::string& text)
{
    if (text.empty()) return std::nullopt;
    // With exceptions turned off the parser reports bad input as a discarded value, which must not
    // reach the caller as if it were a document.
    auto v = Json::parse(text, nullptr, false);
    if (v.is_discarded()) return std::nullopt;
    return v;
}

}  // namespace keldary
