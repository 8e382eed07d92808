/*
 * Picks a colour by counting how often each one is taken, then walking the fixed list once,
 * wrapping round from a starting entry, until an unused one turns up.
 */
#include "domain/context/palette.h"

#include <QString>

#include <algorithm>
#include <map>

namespace keldary::palette {

const std::vector<std::string>& colours()
{
    static const std::vector<std::string> list{"#4f8fda", "#8b6fcf", "#58c48b", "#d8ab61", "#dc7878", "#4fb6c4",
                                               "#c46fa8", "#9aa84f", "#e0894f", "#6f7fe0", "#b58a6a", "#5fae9e"};
    return list;
}

std::string next_free_colour(const std::vector<std::string>& taken, const std::string& first)
{
    const auto& list = colours();
    std::map<std::string, int> uses;
    for (const auto& colour : taken) ++uses[QString::fromStdString(colour).trimmed().toLower().toStdString()];
    const std::string start = QString::fromStdString(first).toLower().toStdString();
    const auto found = std::find(list.begin(), list.end(), start);
    // A start of "#d8ab61" gives offset 3, so the walk visits entries 3 to 11, then 0 to 2; a
    // start outside the palette counts from entry 0.
    const size_t offset = found == list.end() ? 0 : size_t(found - list.begin());
    std::string best;
    int fewest = 0;
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string& colour = list[(offset + i) % list.size()];
        const auto it = uses.find(colour);
        const int n = it == uses.end() ? 0 : it->second;
        // Strictly fewer, so of equally used colours the first one met stays.
        if (best.empty() || n < fewest) {
            best = colour;
            fewest = n;
        }
        if (n == 0) break;
    }
    return best;
}

}  // namespace keldary::palette
