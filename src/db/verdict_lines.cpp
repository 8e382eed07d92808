/*
 * Builds the narrow JSON text of verdict lines and tests whether a detail must be read itself.
 * Entries are added first; text() then closes the array for good.
 */
#include "db/verdict_lines.h"

#include "base/json.h"

namespace keldary::db::verdict_lines {

void NarrowLines::add(bool usable, const std::optional<std::string>& line, std::optional<double> bandwidth_nm)
{
    // A size of 1 is the opening bracket alone, so the first entry gets no comma.
    if (out_.size() > 1) out_ += ',';
    out_ += usable ? "[1," : "[0,";
    // Written as the detail writes them, so SQLite's copy of their text matches.
    out_ += line ? json_dumps(Json(*line)) : std::string("null");
    out_ += ',';
    out_ += bandwidth_nm ? json_dumps(Json(*bandwidth_nm)) : std::string("null");
    out_ += ']';
}

bool detail_needed(std::string_view d)
{
    auto digit = [&](size_t i) { return i < d.size() && d[i] >= '0' && d[i] <= '9'; };
    auto one_of = [&](size_t i, std::string_view set) {
        return i < d.size() && set.find(d[i]) != std::string_view::npos;
    };
    for (size_t i = 0; i < d.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(d[i]);
        // Bytes beyond printable ASCII (which is what GLOB '[^ -~]' finds in UTF-8 text).
        if (c < 0x20 || c > 0x7e) return true;
        if (c == '\\' && i + 1 < d.size() && d[i + 1] == 'u') {
            if (one_of(i + 2, "dD") && one_of(i + 3, "89abAB")) return true;
            if (d.substr(i + 2, 4) == "0000") return true;
        }
        // Three exponent digits count, so "1e100" matches and "1e99" does not; the test ignores
        // context, so "e123" inside a string matches too.
        if (c == 'e' || c == 'E') {
            if (digit(i + 1) && digit(i + 2) && digit(i + 3)) return true;
            if (one_of(i + 1, "+-") && digit(i + 2) && digit(i + 3) && digit(i + 4)) return true;
        }
    }
    return false;
}

const std::string& NarrowLines::text()
{
    // Closed once, so repeated calls return the same text.
    if (!closed_) out_ += ']';
    closed_ = true;
    return out_;
}

}  // namespace keldary::db::verdict_lines
