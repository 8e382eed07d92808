// The bands a described filter is judged on.
#include "domain/context/filters.h"

#include "db/models.h"
#include "domain/context/emission_lines.h"

#include <algorithm>

namespace keldary::filters {

// Turns a stored filter description into evaluation bands, all or nothing: one unusable line entry
// empties the whole result, so callers get either every band or none.
std::vector<night::EvalFilter> eval_bands(const std::string& kind, const std::optional<Json>& lines,
                                          std::optional<double> effective_width_nm)
{
    if (kind == "broadband" || kind == "blocking") {
        // A stored width of 0 counts as absent, so both fall back to V_WIDTH_NM; 89.0 stays 89.0.
        // Any lines are ignored for these kinds.
        const double width = effective_width_nm && *effective_width_nm != 0.0 ? *effective_width_nm : night::V_WIDTH_NM;
        return {night::broadband_filter(width)};
    }
    if (kind != "narrowband" && kind != "dual" && kind != "multi") return {};
    if (!lines || !lines->is_array() || lines->empty()) return {};
    std::vector<night::EvalFilter> bands;
    for (const auto& entry : *lines) {
        // A line without a width, an unknown line or an unreadable entry leaves
        // the filter undescribed: no band is ever guessed.
        if (!entry.is_object()) return {};
        const auto line = entry.find("line");
        const auto width = entry.find("bandwidth_nm");
        if (line == entry.end() || !line->is_string()) return {};
        // line_entry stores null for an unknown width, so a dual filter with Ha at 7.0 and OIII at
        // null ends here, dropping the Ha band already collected.
        if (width == entry.end() || !width->is_number()) return {};
        const std::string key = line->get<std::string>();
        if (!night::line_wavelength(key)) return {};
        // The entry's stored center_nm is not read; only key and width are passed on.
        bands.push_back(night::line_filter(key, width->get<double>()));
    }
    // Repeated lines are not merged and keep their stored order.
    std::stable_sort(bands.begin(), bands.end(), [](const night::EvalFilter& a, const night::EvalFilter& b) {
        return night::line_order(a.key) < night::line_order(b.key);
    });
    return bands;
}

std::vector<night::EvalFilter> bands_for_definition(const std::optional<db::FilterDefinition>& row)
{
    // A name without a row gives the same empty result as an unassigned one.
    if (!row) return {};
    return eval_bands(row->kind, row->lines, row->effective_width_nm);
}

}  // namespace keldary::filters
