#pragma once
// The program's one JSON writer. Stored documents must be byte-identical to the
// format the catalogue has always used: members in the order they were added,
// ", " and ": " as separators, floats in shortest round-trip form that keeps a
// decimal point or exponent, and (for catalogue columns) non-ASCII as \uXXXX.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace keldary {

using Json = nlohmann::ordered_json;

enum class JsonAscii { Escape, Keep };

// Serialises a value. Escape: every character outside ASCII becomes \uXXXX
// (surrogate pairs above U+FFFF); Keep: UTF-8 is written as is (run manifests).
std::string json_dumps(const Json& value, JsonAscii ascii = JsonAscii::Escape);

// A value whose JSON text is already written (by json_dumps): held as its
// bytes and written back verbatim by json_dumps. A large document that waits
// for its row's write (a scan holds every header read until its commit) stays
// compact text instead of a tree. Only json_dumps understands it; anything
// that wants to look inside parses the text.
Json json_preserialised(const std::string& text);
// The text of a preserialised value; absent for any other value.
std::optional<std::string> preserialised_text(const Json& value);

// Appends one string as json_dumps writes it (quoted, escaped): for writers
// that put a document's text together without building its tree.
void json_append_string(std::string& out, const std::string& text, JsonAscii ascii = JsonAscii::Escape);

// Shortest text that reads back to the same double, with ".0" or an exponent.
// NaN and infinities are refused with ValueError: they are never stored.
std::string json_float(double value);

// Parses a document; throws ValueError with the parser's message on bad input.
Json json_loads(const std::string& text);

// Parses a document; absent (no value) on bad input or empty text.
std::optional<Json> json_try_loads(const std::string& text);

}  // namespace keldary
