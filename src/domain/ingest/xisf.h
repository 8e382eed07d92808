#pragma once
// The FITS keywords an XISF file carries in its XML header, read without
// touching the pixels. The header is untrusted: its length is bounded before
// anything is read and the XML is parsed without a DTD or entity expansion.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>

namespace keldary::xisf {

inline const char* const SIGNATURE = "XISF0100";
constexpr uint32_t MAX_HEADER_BYTES = 67108864;  // 64 MiB
inline const char* const SUFFIX = ".xisf";
inline const char* const REGISTRATION_SUFFIX = ".xdrz";

using KeywordValue = std::variant<std::string, int64_t, double>;
using Keywords = std::map<std::string, KeywordValue>;

// The keywords of an XISF file; absent for another suffix, a damaged or
// oversized header, unparsable XML and every file-system error.
std::optional<Keywords> read_keywords(const std::filesystem::path& path);
// The keywords of an XISF header's bytes (everything from the signature on);
// what read_keywords applies after reading.
std::optional<Keywords> parse_header_bytes(const std::string& bytes);
// The keywords of the XML header text itself.
std::optional<Keywords> parse_header_xml(const std::string& xml);

// A FITS-style keyword value: quoted text, a whole number or a real.
KeywordValue parse_value(const std::string& raw);
// The value as text (numbers in their shortest decimal form).
std::string value_text(const KeywordValue& value);

// Which kind of frame the file was made from, per its IMAGETYP.
std::optional<std::string> frame_type_of(const std::optional<Keywords>& keywords);
// The raw OBJECT value, blank-trimmed; absent when nothing is left.
std::optional<std::string> object_of(const std::optional<Keywords>& keywords);

}  // namespace keldary::xisf
