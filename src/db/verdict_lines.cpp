#include "db/verdict_lines.h"

#include "base/json.h"

namespace keldary::db::verdict_lines {

void NarrowLines::add(bool usable, const std::optional<std::string>& line, std::optional<double> bandwidth_nm)
{
    if (out_.size() > 1) out_ += ',';
    out_ += usable ? "[1," : "[0,";
    // Written as the detail writes them, so SQLite's copy of their text matches.
    out_ += line ? json_dumps(Json(*line)) : std::string("null");
    out_ += ',';
    out_ += bandwidth_nm ? json_dumps(Json(*bandwidth_nm)) : std::string("null");
    out_ += ']';
}

const std::string& NarrowLines::text()
{
    if (!closed_) out_ += ']';
    closed_ = true;
    return out_;
}

}  // namespace keldary::db::verdict_lines
