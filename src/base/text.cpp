/*
 * Folds, trims, repairs, compares, formats and parses text, held as UTF-8 in std::string or as
 * UTF-16 in QString. Folding uses ICU except for plain ASCII, while trim, is_blank and
 * collapse_white_space rest on is_space, so both string types share one white-space set. Rounding
 * is built from the other functions: round_half_even prints with format_fixed and reads the digits
 * back with parse_double. On input they can't handle, the parsers return an empty optional and
 * casefold returns the text unchanged.
 */
#include "base/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <QList>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace keldary {

std::string casefold(const std::string& utf8)
{
    if (utf8.empty()) return {};
    // Full folding maps no ASCII character but A-Z: plain ASCII (most paths
    // and names) folds to its lower case without the round trip through ICU.
    if (std::all_of(utf8.begin(), utf8.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out = utf8;
        for (char& c : out)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return out;
    }
    UErrorCode err = U_ZERO_ERROR;
    int32_t len16 = 0;
    // This call has no buffer and only measures the UTF-16 length, so ICU's overflow error is the
    // expected result. Malformed UTF-8 gives another error, and the text is returned unfolded.
    u_strFromUTF8(nullptr, 0, &len16, utf8.data(), int32_t(utf8.size()), &err);
    if (err != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(err)) return utf8;
    std::vector<UChar> src(size_t(len16) + 1);
    err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(src.data(), len16 + 1, nullptr, utf8.data(), int32_t(utf8.size()), 0xFFFD, nullptr, &err);
    if (U_FAILURE(err)) return utf8;
    // Folding can lengthen a text, as when "ß" becomes "ss", but by no more than three units for
    // one.
    std::vector<UChar> dst(size_t(len16) * 3 + 4);
    err = U_ZERO_ERROR;
    int32_t n = u_strFoldCase(dst.data(), int32_t(dst.size()), src.data(), len16, U_FOLD_CASE_DEFAULT, &err);
    // n now holds the length ICU needs, so one repeat with that size is enough.
    if (err == U_BUFFER_OVERFLOW_ERROR) {
        dst.resize(size_t(n) + 1);
        err = U_ZERO_ERROR;
        n = u_strFoldCase(dst.data(), int32_t(dst.size()), src.data(), len16, U_FOLD_CASE_DEFAULT, &err);
    }
    if (U_FAILURE(err)) return utf8;
    // A UTF-16 unit takes at most three UTF-8 bytes; a surrogate pair takes four for its two
    // units.
    std::string out(size_t(n) * 3 + 4, '\0');
    int32_t outLen = 0;
    err = U_ZERO_ERROR;
    u_strToUTF8(out.data(), int32_t(out.size()), &outLen, dst.data(), n, &err);
    if (U_FAILURE(err)) return utf8;
    out.resize(size_t(outLen));
    return out;
}

QString casefold(const QString& text)
{
    if (text.isEmpty()) return {};
    // Plain ASCII folds to its lower case; spares ICU for most table cells.
    bool ascii = true;
    for (QChar c : text)
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return text.toLower();
    UErrorCode err = U_ZERO_ERROR;
    std::vector<UChar> dst(size_t(text.size()) * 3 + 4);
    // QString already holds UTF-16, the form ICU works on, so nothing is converted.
    int32_t n = u_strFoldCase(dst.data(), int32_t(dst.size()), reinterpret_cast<const UChar*>(text.utf16()),
                              int32_t(text.size()), U_FOLD_CASE_DEFAULT, &err);
    if (U_FAILURE(err)) return text;
    return QString(reinterpret_cast<const QChar*>(dst.data()), n);
}

bool is_space(char32_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
        (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

namespace {
// Decodes one code point at byte i (invalid bytes count as themselves).
char32_t decode_at(const std::string& s, size_t i, size_t& len)
{
    const auto* p = reinterpret_cast<const uint8_t*>(s.data());
    int32_t idx = int32_t(i);
    UChar32 c;
    // U8_NEXT moves idx past the code point and makes c negative for malformed bytes. Those are
    // reported as U+FFFD, which isn't white space, so trim keeps them.
    U8_NEXT(p, idx, int32_t(s.size()), c);
    len = size_t(idx) - i;
    return c < 0 ? 0xFFFD : char32_t(c);
}
}  // namespace

std::string trim(const std::string& s)
{
    size_t start = 0;
    while (start < s.size()) {
        size_t len;
        char32_t c = decode_at(s, start, len);
        if (!is_space(c)) break;
        start += len;
    }
    // end moves only past characters that aren't white space, so inner blanks stay and trailing
    // ones go. For "a b " it becomes 1, then 3, and "a b" is returned.
    size_t end = start;
    size_t pos = start;
    while (pos < s.size()) {
        size_t len;
        char32_t c = decode_at(s, pos, len);
        pos += len;
        if (!is_space(c)) end = pos;
    }
    return s.substr(start, end - start);
}

QString trim(const QString& text)
{
    // Testing single UTF-16 units is enough here: the whole white-space set lies below U+10000 and
    // contains no surrogates.
    qsizetype start = 0, end = text.size();
    while (start < end && is_space(text.at(start).unicode())) ++start;
    while (end > start && is_space(text.at(end - 1).unicode())) --end;
    return text.mid(start, end - start);
}

bool is_blank(const std::string& s) { return trim(s).empty(); }
bool is_blank(const QString& s) { return trim(s).isEmpty(); }

std::string strip_ascii(const std::string& s)
{
    size_t b = 0, e = s.size();
    auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (b < e && blank(s[b])) ++b;
    while (e > b && blank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

std::string valid_utf8(const std::string& bytes)
{
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // Also false beyond the last byte, so a sequence cut off by the end of the text counts as
    // malformed.
    auto cont = [&](size_t i) { return i < n && (p[i] & 0xC0) == 0x80; };
    // Most texts are valid already: copy only when a repair is needed.
    std::string out;
    bool repaired = false;
    for (size_t i = 0; i < n;) {
        const unsigned char c = p[i];
        // Stays 0 unless a well-formed sequence starts here. The range checks below refuse
        // overlong forms, surrogates and values above U+10FFFF; lead bytes C0 and C1 could only
        // begin overlong forms.
        size_t len = 0;
        if (c < 0x80) {
            len = 1;
        } else if ((c & 0xE0) == 0xC0 && c >= 0xC2 && cont(i + 1)) {
            len = 2;
        } else if ((c & 0xF0) == 0xE0 && cont(i + 1) && cont(i + 2)) {
            const uint32_t cp = ((c & 0x0Fu) << 12) | ((p[i + 1] & 0x3Fu) << 6) | (p[i + 2] & 0x3Fu);
            if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) len = 3;
        } else if ((c & 0xF8) == 0xF0 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            const uint32_t cp =
                ((c & 0x07u) << 18) | ((p[i + 1] & 0x3Fu) << 12) | ((p[i + 2] & 0x3Fu) << 6) | (p[i + 3] & 0x3Fu);
            if (cp >= 0x10000 && cp <= 0x10FFFF) len = 4;
        }
        // The first bad byte starts the copy with the good text before it. From then on each good
        // sequence is appended too.
        if (len == 0 && !repaired) {
            out.assign(bytes, 0, i);
            repaired = true;
        }
        if (len == 0) {
            // Moves on by one byte only, so the following bytes are tried again: E9 followed by
            // "t" gives U+FFFD and "t", and the encoded surrogate ED A0 80 gives three U+FFFD.
            out += "\xEF\xBF\xBD";
            ++i;
            continue;
        }
        if (repaired) out.append(bytes, i, len);
        i += len;
    }
    return repaired ? out : bytes;
}

size_t code_point_count(const std::string& utf8)
{
    size_t n = 0;
    // Continuation bytes have the form 10xxxxxx; every other byte is counted as the start of a
    // code point.
    for (unsigned char c : utf8)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

int compare_code_points(const std::string& a, const std::string& b)
{
    int c = a.compare(b);  // std::string compares as unsigned char: UTF-8 byte order
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_code_points(const QString& a, const QString& b)
{
    // Compared in UTF-16 without converting: at the first differing unit,
    // surrogates (code points above U+FFFF) are moved above U+E000..U+FFFF,
    // which gives code-point order. Tables sort on this, row by row.
    auto rank = [](char16_t u) -> uint32_t {
        // Surrogates move to F800–FFFF and E000–FFFF move down to D800–F7FF. U+1F600 starts with
        // unit D83D, ranked F83D, and so sorts after U+FFFD, ranked F7FD.
        if (u >= 0xD800 && u < 0xE000) return uint32_t(u) + 0x2000;
        if (u >= 0xE000) return uint32_t(u) - 0x800;
        return u;
    };
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* pa = reinterpret_cast<const char16_t*>(a.utf16());
    const char16_t* pb = reinterpret_cast<const char16_t*>(b.utf16());
    for (qsizetype i = 0; i < n; ++i)
        if (pa[i] != pb[i]) return rank(pa[i]) < rank(pb[i]) ? -1 : 1;
    // One text is a prefix of the other, or they are equal: the shorter comes first.
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Number texts are made and read with <charconv>, never with printf/strtod:
// Qt puts the process into the user's locale, under which "%f" writes "2,5"
// and strtod stops at the ".". charconv is locale-free and rounds correctly.
std::string format_g(double value)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 6);
    // to_chars writes no closing zero, so res.ptr marks the end.
    return std::string(buf, res.ptr);
}

std::string format_fixed(double value, int decimals)
{
    // The largest double has 309 digits before the point, so 340 leaves room for sign and point
    // besides the decimals.
    std::string buf(std::max(32, 340 + decimals), '\0');
    auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
    buf.resize(size_t(res.ptr - buf.data()));
    return buf;
}

double round_half_even(double value, int decimals)
{
    if (!std::isfinite(value)) return value;
    // 2.5 with no decimals prints as "2" and gives 2.0. 2.675 with two gives 2.67, because the
    // stored double lies just below 2.675.
    return parse_double(format_fixed(value, decimals)).value_or(value);
}

// Takes a ratio: 0.125 becomes 12.5 and prints as "12%", the tie going to the even digit.
std::string format_percent0(double value) { return format_fixed(value * 100.0, 0) + "%"; }

std::string format_bytes(int64_t value)
{
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double size = static_cast<double>(value);
    int unit = 0;
    // Stops at TB, so larger sizes stay in that unit. B and KB print without decimals: 2560 is
    // divided once to 2.5 and shows as "2 KB".
    while (size >= 1024.0 && unit < 4) {
        size /= 1024.0;
        ++unit;
    }
    return format_fixed(size, unit < 2 ? 0 : 1) + " " + units[unit];
}

std::optional<double> parse_double(const std::string& text)
{
    std::string t = trim(text);
    // from_chars doesn't accept a leading plus sign, so one is removed first.
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    if (t.empty() || t[0] == '+') return std::nullopt;
    double v = 0.0;
    // Also reads "inf" and "nan", which parse_decimal refuses.
    auto res = std::from_chars(t.data(), t.data() + t.size(), v);
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity and underflow as zero, as strtod did.
        bool neg = t[0] == '-';
        auto epos = t.find_first_of("eE");
        // The error doesn't tell overflow from underflow, so the exponent's sign decides: "1e400"
        // gives infinity and "-1e-400" gives -0.0.
        bool tiny = epos != std::string::npos && t.find('-', epos) != std::string::npos;
        if (res.ptr != t.data() + t.size()) return std::nullopt;
        if (tiny) return neg ? -0.0 : 0.0;
        return neg ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    }
    if (res.ec != std::errc() || res.ptr != t.data() + t.size()) return std::nullopt;
    return v;
}

std::optional<long long> parse_int(const std::string& text)
{
    std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    // strtoll sets errno on overflow but doesn't clear it on success, so an old ERANGE would make
    // a good number fail.
    errno = 0;
    long long v = std::strtoll(t.c_str(), &end, 10);
    // Parsing must reach the last byte, so "12a" is refused.
    if (end != t.c_str() + t.size() || errno == ERANGE) return std::nullopt;
    return v;
}

bool is_real_token(std::string_view t, const char* exponent_letters)
{
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
    size_t int_digits = 0, frac_digits = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++int_digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && is_digit(t[i])) ++i, ++frac_digits;
    }
    // Digits on one side of the point are enough: "1." and ".5" pass, while "." alone doesn't.
    if (int_digits == 0 && frac_digits == 0) return false;
    if (i < t.size() && std::strchr(exponent_letters, t[i])) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < t.size() && is_digit(t[i])) ++i, ++exp_digits;
        // An exponent letter needs digits after it, so "1e" and "1e+" fail.
        if (exp_digits == 0) return false;
    }
    return i == t.size();
}

std::optional<double> parse_decimal(const std::string& text)
{
    std::string t = strip_ascii(text);
    if (t.empty()) return std::nullopt;
    // Checked first because from_chars alone would accept "inf" and "nan".
    if (!is_real_token(t, "eE")) return std::nullopt;
    const char* b = t.data() + (t[0] == '+' ? 1 : 0);
    double v = 0;
    auto [p, ec] = std::from_chars(b, t.data() + t.size(), v);
    // Out-of-range values are refused here: "1e400" gives no value, where parse_double gives
    // infinity.
    if (ec != std::errc() || p != t.data() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

std::string escape_like(const std::string& text, char escape)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // The escape character needs escaping too, or one in the text would act on the character
        // after it. With a backslash, "50%" becomes "50\%".
        if (c == '%' || c == '_' || c == escape) out.push_back(escape);
        out.push_back(c);
    }
    return out;
}

std::string collapse_white_space(const std::string& text)
{
    // Works on whole code points, so that is_space sees complete characters rather than bytes.
    const std::u32string cps = QString::fromStdString(text).toStdU32String();
    std::u32string out;
    bool pending = false;
    for (char32_t c : cps) {
        if (is_space(c)) {
            // Stays false until something has been kept, which drops leading white space. The
            // blank is written only ahead of the next kept character, so trailing white space goes
            // too.
            pending = !out.empty();
            continue;
        }
        if (pending) out.push_back(U' ');
        pending = false;
        out.push_back(c);
    }
    return QString::fromStdU32String(out).toStdString();
}

}  // namespace keldary
