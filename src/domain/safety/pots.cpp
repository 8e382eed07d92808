#include "domain/safety/pots.h"

#include "domain/night/assessment.h"

namespace keldary::safety {

std::string_view pot_label(std::string_view pot)
{
    if (pot == POT_KEEP) return "every line usable";
    if (pot == POT_PARTIAL) return "some lines usable";
    if (pot == POT_REJECT) return "no line usable";
    if (pot == POT_UNASSESSED) return "not assessed";
    return {};
}

PotVerdict pot_of(const std::optional<std::string>& source, const std::optional<Json>& detail)
{
    PotVerdict out{POT_UNASSESSED, {}, {}};
    if (!source || *source != assessment::SOURCE || !detail || !detail->is_object()) return out;
    const auto lines = detail->find("lines");
    if (lines == detail->end() || !lines->is_array()) return out;
    int usable_entries = 0;
    int unusable_entries = 0;
    for (const Json& entry : *lines) {
        if (!entry.is_object()) continue;
        const auto usable = entry.find("usable");
        const bool is_usable = usable != entry.end() && usable->is_boolean() && usable->get<bool>();
        (is_usable ? usable_entries : unusable_entries) += 1;
        // An entry without a line name still decides the pot but names no line.
        const auto name = entry.find("line");
        if (name != entry.end() && name->is_string())
            (is_usable ? out.usable_lines : out.unusable_lines).push_back(name->get<std::string>());
    }
    if (usable_entries + unusable_entries == 0) return out;
    out.pot = unusable_entries == 0 ? POT_KEEP : usable_entries == 0 ? POT_REJECT : POT_PARTIAL;
    return out;
}

}  // namespace keldary::safety
