/*
 * Resolves raw equipment names to confirmed ones and suggests a name where none is confirmed.
 * Alias lookup uses the raw spelling exactly, while suggestions and mount detection compare a
 * compact form that ignores case and separator style. The functions work on values passed in and
 * never query the database.
 */
#include "domain/context/equipment.h"

#include "base/text.h"
#include "domain/context/equipment_text.h"

#include <algorithm>

namespace keldary::equipment {

const std::vector<std::string>& kinds()
{
    static const std::vector<std::string> all{TELESCOPE, INSTRUMENT, MOUNT, ACCESSORY};
    return all;
}

const std::vector<std::string>& scanned_kinds()
{
    static const std::vector<std::string> scanned{TELESCOPE, INSTRUMENT};
    return scanned;
}

const std::vector<std::string>& mount_markers()
{
    // Matched against compact names, so a marker must be lower case with single blanks, or it can
    // never be found.
    static const std::vector<std::string> markers{
        "eqmod", "mount", "eq3", "eq5", "eq6", "heq5", "neq6",    "am3",
        "am5",   "cem",   "gem", "avx", "cgx", "cgem", "ioptron", "skywatcher az",
    };
    return markers;
}

std::string compact_name(const std::string& raw_name)
{
    std::u32string out;
    bool in_run = false;
    // A run of separators yields one blank, and trimming removes those at the ends: "EQ6_-Pro "
    // becomes "eq6 pro".
    for (char32_t c : to_u32(raw_name)) {
        if (is_space(c) || c == U'_' || c == U'-') {
            if (!in_run) out.push_back(U' ');
            in_run = true;
            continue;
        }
        in_run = false;
        out.push_back(c);
    }
    return lower(trim(from_u32(out)));
}

bool looks_like_a_mount(const std::optional<std::string>& raw_name)
{
    if (!raw_name || raw_name->empty()) return false;
    const std::string compact = compact_name(*raw_name);
    // A marker counts anywhere in the name, even inside a longer word, so a short new marker can
    // catch many names.
    return std::any_of(mount_markers().begin(), mount_markers().end(),
                       [&](const std::string& marker) { return compact.find(marker) != std::string::npos; });
}

std::string EquipmentUsage::display_name() const
{
    if (canonical_name && !canonical_name->empty()) return *canonical_name;
    return raw_name;
}

// Asks whether a string recorded as a telescope names a mount; a record of the mount kind itself
// gives false.
bool EquipmentUsage::is_mount() const { return kind == TELESCOPE && looks_like_a_mount(raw_name); }

std::optional<std::string> canonical(const AliasMap& aliases, const std::string& kind,
                                     const std::optional<std::string>& raw_name)
{
    if (!raw_name || raw_name->empty()) return std::nullopt;
    const auto found = aliases.find({kind, *raw_name});
    if (found != aliases.end()) return found->second;
    return *raw_name;
}

Suggestion suggest_from(const std::vector<std::string>& confirmed_names, const std::string& kind,
                        const std::string& raw_name)
{
    // Names in code-point order, so that of several names sharing one compact
    // form the one sorting last stands for it.
    std::vector<std::string> names = confirmed_names;
    std::sort(names.begin(), names.end(),
              [](const std::string& a, const std::string& b) { return compare_code_points(a, b) < 0; });
    // Removes adjacent duplicates only, so it relies on the sort above.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    std::map<std::string, std::string> by_compact;  // UTF-8 byte order is code-point order
    for (const auto& name : names) by_compact[compact_name(name)] = name;

    const std::u32string wanted = to_u32(compact_name(raw_name));
    // Points into `by_compact`, which must stay unchanged until the name is returned.
    const std::string* best_name = nullptr;
    double best_ratio = -1.0;
    // Walking the compact forms in ascending order and taking ties with ">="
    // leaves the one sorting last among equal ratios.
    for (const auto& [compact, name] : by_compact) {
        const double ratio = similarity_ratio(to_u32(compact), wanted);
        if (ratio < SIMILARITY) continue;
        if (ratio >= best_ratio) {
            best_ratio = ratio;
            best_name = &name;
        }
    }
    // A best match identical to the raw name is no suggestion, so control falls through to the
    // mount check. A similar confirmed name takes precedence over that check.
    if (best_name && *best_name != raw_name) return {*best_name, FROM_CONFIRMED};
    if (kind == TELESCOPE && looks_like_a_mount(raw_name)) return {std::nullopt, FROM_MOUNT};
    return {};
}

bool SetupUsage::sensor_specified() const
{
    // Zero counts as not specified, just like an absent value; the focal reducer plays no part.
    return sensor_width_px && *sensor_width_px != 0 && sensor_height_px && *sensor_height_px != 0 && pixel_size_um &&
        *pixel_size_um != 0.0;
}

bool CameraHeaderValues::known() const
{
    // One recorded fact of any sort is enough.
    return !resolutions.empty() || !pixel_sizes_um.empty() || !binnings.empty() || !bayer_patterns.empty() ||
        !read_modes.empty();
}

}  // namespace keldary::equipment
