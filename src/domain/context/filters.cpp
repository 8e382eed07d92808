#include "domain/context/filters.h"

#include "base/text.h"
#include "db/change_notice.h"
#include "db/commit_marks.h"
#include "db/engine.h"
#include "domain/context/emission_lines.h"
#include "domain/context/equipment_text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

namespace keldary::filters {

namespace {

const std::vector<std::string> kKinds{"broadband", "narrowband", "dual", "multi", "blocking"};
const std::vector<std::string> kFilterOrder{"L", "R", "G", "B", "Ha", "OIII", "SII"};

// The broadband spellings that sort under L, R, G and B.
const std::array<std::pair<const char*, const char*>, 10> kBroadbandAliases{{
    {"l", "L"},
    {"lum", "L"},
    {"luminance", "L"},
    {"r", "R"},
    {"red", "R"},
    {"g", "G"},
    {"green", "G"},
    {"b", "B"},
    {"blue", "B"},
    {nullptr, nullptr},
}};

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

bool contains_any(const std::string& text, std::initializer_list<const char*> parts)
{
    return std::any_of(parts.begin(), parts.end(), [&](const char* p) { return contains(text, p); });
}

bool is_ascii_letter(char c) { return c >= 'a' && c <= 'z'; }

// "ha" or "halpha" standing on its own: no letter a-z directly before or after.
bool names_h_alpha(const std::string& compact)
{
    for (const char* token : {"ha", "halpha"}) {
        const std::string t(token);
        for (size_t pos = compact.find(t); pos != std::string::npos; pos = compact.find(t, pos + 1)) {
            const bool before = pos > 0 && is_ascii_letter(compact[pos - 1]);
            const size_t end = pos + t.size();
            const bool after = end < compact.size() && is_ascii_letter(compact[end]);
            if (!before && !after) return true;
        }
    }
    return false;
}

FilterProposal broadband_proposal() { return {"broadband", std::nullopt, DEFAULT_BROADBAND_WIDTH_NM, FROM_NAME}; }

FilterProposal lines_proposal(const std::string& kind, std::initializer_list<const char*> lines,
                              std::optional<double> width)
{
    Json list = Json::array();
    for (const char* line : lines) list.push_back(line_entry(line, width));
    return {kind, std::move(list), std::nullopt, FROM_NAME};
}

}  // namespace

const std::vector<std::string>& kinds() { return kKinds; }
const std::vector<std::string>& filter_order() { return kFilterOrder; }

const std::vector<KnownFilter>& known_filters()
{
    static const std::vector<KnownFilter> known{
        {"askard1", {{"Ha", 6.0}, {"OIII", 6.0}}},    {"askard2", {{"SII", 6.0}, {"OIII", 6.0}}},
        {"askarc1", {{"Ha", 15.0}, {"OIII", 35.0}}},  {"askarc2", {{"SII", 15.0}, {"OIII", 35.0}}},
        {"lenhance", {{"Ha", 12.0}, {"OIII", 24.0}}}, {"lextreme", {{"Ha", 7.0}, {"OIII", 7.0}}},
        {"lultimate", {{"Ha", 3.0}, {"OIII", 3.0}}},  {"lpara", {{"Ha", 10.0}, {"OIII", 10.0}}},
        {"lsynergy", {{"SII", 7.0}, {"OIII", 7.0}}},  {"alpt", {{"Ha", 5.0}, {"OIII", 5.0}}},
        {"sv2203", {{"Ha", 3.0}, {"OIII", 3.0}}},     {"sv2207", {{"Ha", 7.0}, {"OIII", 7.0}}},
    };
    return known;
}

std::optional<double> line_centre(const std::string& line) { return night::line_wavelength(line); }

std::string compact_name(const std::string& raw_name)
{
    std::u32string kept;
    for (char32_t c : equipment::to_u32(raw_name)) {
        if (is_space(c) || c == U'_' || c == U'/' || c == U'-') continue;
        kept.push_back(c);
    }
    return equipment::lower(equipment::from_u32(kept));
}

std::optional<double> bandwidth_from_name(const std::string& raw_name)
{
    // The first place where "<digits>[(.|,)<digits>] <white space>* nm" stands,
    // digits of any script, "nm" in any letter case.
    const std::u32string text = equipment::to_u32(raw_name);
    const size_t n = text.size();
    auto digit = [&](size_t i) { return i < n && u_isdigit(UChar32(text[i])); };
    for (size_t start = 0; start < n; ++start) {
        if (!digit(start)) continue;
        std::string number;
        size_t i = start;
        while (digit(i)) number.push_back(char('0' + u_charDigitValue(UChar32(text[i++]))));
        if (i + 1 < n && (text[i] == U'.' || text[i] == U',') && digit(i + 1)) {
            number.push_back('.');
            ++i;
            while (digit(i)) number.push_back(char('0' + u_charDigitValue(UChar32(text[i++]))));
        }
        while (i < n && is_space(text[i])) ++i;
        if (i + 1 < n && (text[i] == U'n' || text[i] == U'N') && (text[i + 1] == U'm' || text[i + 1] == U'M'))
            return parse_double(number);
    }
    return std::nullopt;
}

Json line_entry(const std::string& line, std::optional<double> bandwidth_nm)
{
    Json entry = Json::object();
    entry["line"] = line;
    const auto centre = line_centre(line);
    entry["center_nm"] = centre ? Json(*centre) : Json(nullptr);
    entry["bandwidth_nm"] = bandwidth_nm ? Json(*bandwidth_nm) : Json(nullptr);
    return entry;
}

FilterProposal suggest(const std::string& raw_name)
{
    const std::string compact = compact_name(raw_name);
    const std::optional<double> width = bandwidth_from_name(raw_name);

    for (const auto& known : known_filters()) {
        if (!contains(compact, known.key.c_str())) continue;
        Json list = Json::array();
        for (const auto& [line, bandwidth] : known.lines) list.push_back(line_entry(line, bandwidth));
        return {"dual", std::move(list), std::nullopt, FROM_SPECIFICATION};
    }
    if (contains_any(compact, {"keinfilter", "nofilter", "none", "clear", "uvir"})) return broadband_proposal();
    for (const char* exact : {"l", "lum", "luminance", "r", "red", "g", "green", "b", "blue", "rgb", "osc"})
        if (compact == exact) return broadband_proposal();
    if (contains_any(compact, {"duo", "dual", "d1", "d2"})) return lines_proposal("dual", {"Ha", "OIII"}, width);
    if (contains_any(compact, {"tri", "quad", "multiband"})) return lines_proposal("multi", {"Ha", "OIII"}, width);
    if (contains_any(compact, {"sii", "s2"})) return lines_proposal("narrowband", {"SII"}, width);
    if (contains_any(compact, {"oiii", "o3"})) return lines_proposal("narrowband", {"OIII"}, width);
    if (names_h_alpha(compact)) return lines_proposal("narrowband", {"Ha"}, width);
    return {UNASSIGNED, std::nullopt, std::nullopt, std::string()};
}

std::pair<int, std::string> filter_order_key(const std::string& raw_name)
{
    const std::string compact = compact_name(raw_name);
    std::string slot_name;
    for (const auto& [alias, slot] : kBroadbandAliases) {
        if (alias && compact == alias) {
            slot_name = slot;
            break;
        }
    }
    if (slot_name.empty()) {
        const FilterProposal proposal = suggest(raw_name);
        if (proposal.kind == "narrowband" && proposal.lines && proposal.lines->size() == 1)
            slot_name = (*proposal.lines)[0]["line"].get<std::string>();
    }
    int slot = int(kFilterOrder.size());
    const auto found = std::find(kFilterOrder.begin(), kFilterOrder.end(), slot_name);
    if (!slot_name.empty() && found != kFilterOrder.end()) slot = int(found - kFilterOrder.begin());
    return {slot, casefold(raw_name)};
}

SharedInventoryCache& shared_inventory_cache()
{
    static SharedInventoryCache cache;
    return cache;
}

namespace {

// Which commits can change the assigned inventory: it is counted from the
// frames' filter names, blocks and kinds and from the filter descriptions. A
// commit naming no table (a schema change) may have changed anything.
bool can_change_inventory(const db::ChangeNotice& notice)
{
    return notice.touches_any(uint32_t(db::ChangeKind::Frames) | uint32_t(db::ChangeKind::Filters) |
                              uint32_t(db::ChangeKind::Other));
}

// A run of commits of this process, one after the other, none of which could
// change the inventory: what was kept under `from` holds under `to` too. A
// cache keeping a new inventory starts the run at its key; a commit that
// could change it, or that did not begin where the run ends (another
// process's commit came between, or its marks are missing), ends it.
struct UnrelatedRun {
    std::mutex mutex;
    std::optional<db::CatalogueMark> from;
    std::optional<db::CatalogueMark> to;
    db::CommitMarks marks;
    std::shared_ptr<void> listening;

    UnrelatedRun()
    {
        listening = db::listen_for_changes([this](const db::ChangeNotice& notice) {
            const db::MarksAround around = db::commit_marks();
            std::lock_guard lock(mutex);
            if (to && !can_change_inventory(notice) && around.before == to && around.after) {
                to = around.after;
                return;
            }
            from.reset();
            to.reset();
        });
    }
    void start(const db::CatalogueMark& at)
    {
        std::lock_guard lock(mutex);
        from = at;
        to = at;
    }
    // Whether what was kept under `kept` holds under `now`; the run then
    // goes on from `now`.
    bool carries(const db::CatalogueMark& kept, const db::CatalogueMark& now)
    {
        std::lock_guard lock(mutex);
        if (from != kept || to != now) return false;
        from = now;
        return true;
    }
};

UnrelatedRun& unrelated_run()
{
    static UnrelatedRun run;
    return run;
}

}  // namespace

SharedInventoryCache::Ticket SharedInventoryCache::ticket() const
{
    Ticket t;
    if (!db::in_unit_of_work()) t.mark_ = db::catalogue_mark();
    return t;
}

std::shared_ptr<const std::vector<FilterUsage>> SharedInventoryCache::inventory(db::Session& db, const Ticket& ticket)
{
    auto fresh = [&] {
        ++reads_;
        return std::make_shared<const std::vector<FilterUsage>>(assigned_filter_inventory(db));
    };
    // The unit of work's own writes are in no kept state.
    if (!ticket.mark_ || db::has_written(db)) return fresh();
    // Pins the snapshot (a no-op when the unit of work has read already):
    // the mark below is then taken after it began.
    db.scalar_int("PRAGMA schema_version");
    const std::optional<db::CatalogueMark> now = db::catalogue_mark();
    // Something was committed since the ticket: the snapshot is before or
    // after it, so it matches no mark.
    if (now != ticket.mark_) return fresh();
    UnrelatedRun& run = unrelated_run();
    {
        std::lock_guard lock(mutex_);
        if (inventory_ && key_ && now && (key_ == now || run.carries(*key_, *now))) {
            key_ = now;
            return inventory_;
        }
    }
    auto read = fresh();
    std::lock_guard lock(mutex_);
    key_ = now;
    inventory_ = read;
    if (now) run.start(*now);
    return read;
}

}  // namespace keldary::filters
