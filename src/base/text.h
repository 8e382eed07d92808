#pragma once
// Text rules shared by every stored or compared string: full Unicode case
// folding, the program's white-space set, code-point ordering and the number
// formats whose bytes are stored or compared.
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace keldary {

// Full Unicode case folding (ICU default options): "Straße" -> "strasse".
std::string casefold(const std::string& utf8);
QString casefold(const QString& text);

// The program's white-space set (U+0009–U+000D, U+001C–U+001F, U+0020, U+0085,
// U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_space(char32_t cp);
// Runs of white space (the set above) become one blank; leading and trailing
// white space goes.
std::string collapse_white_space(const std::string& text);
std::string trim(const std::string& utf8);
QString trim(const QString& text);
// True when the text is empty or white space only.
bool is_blank(const std::string& utf8);
bool is_blank(const QString& text);

// Python-style str.strip() on bytes: ASCII space and \t..\r only. Header and
// file formats written by other programs are trimmed with this narrower set.
std::string strip_ascii(const std::string& s);

// The text as valid UTF-8: every byte that does not begin a well-formed
// sequence (a Latin-1 letter, a stray continuation byte, an encoded surrogate)
// becomes U+FFFD, one per byte, the way the JSON writer has always read them.
std::string valid_utf8(const std::string& bytes);

// Number of code points in a UTF-8 text (what a length limit counts).
size_t code_point_count(const std::string& utf8);

// Code-point order (UTF-8 byte order): <0, 0, >0.
int compare_code_points(const std::string& a, const std::string& b);
int compare_code_points(const QString& a, const QString& b);

// C's "%g": six significant digits, trailing zeros removed.
std::string format_g(double value);
// Fixed notation with n decimals, correctly rounded on the exact binary value
// with ties to even (glibc printf does this).
std::string format_fixed(double value, int decimals);
// Round to n decimals the way stored values are rounded: format, then parse back.
double round_half_even(double value, int decimals = 0);
// "{x:.0%}": value x 100 with "%.0f" and "%".
std::string format_percent0(double value);
// "512 B", "2 KB", "1.5 GB": binary multiples, rounded half to even.
std::string format_bytes(int64_t value);

// Parse helpers that accept surrounding white space but nothing else.
std::optional<double> parse_double(const std::string& text);
std::optional<long long> parse_int(const std::string& text);
// Whether the whole text is a decimal numeral: an optional sign, digits with an
// optional fraction (or a fraction alone) and an optional exponent after one of
// the letters given (FITS cards also allow "D").
bool is_real_token(std::string_view text, const char* exponent_letters);
// A decimal numeral (surrounding white space and an exponent allowed; no
// "nan", "inf" or hexadecimal), read independently of the C locale.
std::optional<double> parse_decimal(const std::string& text);

inline std::string to_std(const QString& s) { return s.toStdString(); }
inline QString to_q(const std::string& s) { return QString::fromStdString(s); }

// Escapes LIKE wildcards ("%", "_" and the escape character itself) with the
// given escape character so outside text matches literally.
std::string escape_like(const std::string& text, char escape = '\\');

}  // namespace keldary
