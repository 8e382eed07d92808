#pragma once
// Text helpers of the capture context: full lower-casing, code-point strings
// and the gestalt similarity ratio used to propose equipment names.
#include <string>

namespace keldary::equipment {

// Full Unicode lower-casing (ICU root locale: special casing and the final
// sigma included), the way names are lower-cased before they are compared.
std::string lower(const std::string& utf8);

std::u32string to_u32(const std::string& utf8);
std::string from_u32(const std::u32string& text);

// Ratcliff/Obershelp "gestalt" similarity 2·M / (|a| + |b|) over code points,
// computed step for step like difflib.SequenceMatcher(None, a, b).ratio(),
// autojunk heuristic included (for a second sequence of 200 or more
// elements, elements occurring more than 1% + 1 times cannot start a match).
// Written here because stored proposals depend on the exact tie-breaking of
// that algorithm and no packaged C++ library reproduces it. Two empty texts
// give 1.0.
double similarity_ratio(const std::u32string& a, const std::u32string& b);
double similarity_ratio(const std::string& a, const std::string& b);

}  // namespace keldary::equipment
