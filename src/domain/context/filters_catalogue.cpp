// The filter names of the catalogue: usage counts, logical filters,
// descriptions and merges.
#include "domain/context/filters.h"

#include "base/errors.h"
#include "base/text.h"
#include "db/equipment_rollup.h"
#include "db/models.h"
#include "domain/context/block_list.h"

#include <algorithm>
#include <set>
#include <string_view>
#include <unordered_map>

namespace keldary::filters {

namespace {

bool has_text(const std::optional<std::string>& text) { return text && !text->empty(); }


struct NameFigures {
    int64_t frames = 0;
    int64_t lights = 0;
    // Settled once read_name_figures returns.
    context::BlockList blocks;
};

// One read of the equipment rollup serves both the per-name counts and the
// capture blocks of every logical filter: a few rows per block, in block
// order, where the frames themselves are an index entry each. The rollup
// holds absent and empty filter names as '', the empty name here. A copy of
// a subframe counts once, as the subframe. With `only`, the other names are
// not tallied.
using Figures = std::map<std::string, NameFigures>;
Figures read_figures(db::Session& db, const std::set<std::string>* only)
{
    auto& st = db.prepare(std::string("SELECT \"filter\", session_key, captured_frames, captured_lights FROM ") +
                          db::equipment_rollup::kTable);
    Figures figures;
    // Rows of one name often follow each other within a block: those find
    // the tally of the row before them without a look-up.
    NameFigures* last = nullptr;
    bool skipped = false;
    std::string last_name;
    while (st.step()) {
        // Rows of copies of frames catalogued elsewhere name nothing here.
        if (st.get_int(2) == 0) continue;
        const std::string_view name = st.get_text_view(0);
        if ((!last && !skipped) || name != last_name) {
            last_name.assign(name);
            skipped = only && !only->count(last_name);
            last = skipped ? nullptr : &figures[last_name];
        }
        if (skipped) continue;
        NameFigures& f = *last;
        if (const int64_t block = st.get_int(1); block != 0) f.blocks.add(block);
        f.frames += st.get_int(2);
        f.lights += st.get_int(3);
    }
    st.reset();
    for (auto& [key, f] : figures) f.blocks.settled();
    return figures;
}

Figures read_name_figures(db::Session& db, const std::set<std::string>* only = nullptr)
{
    return read_figures(db, only);
}

using Definitions = std::unordered_map<std::string, db::FilterDefinition>;
Definitions read_definitions(db::Session& db)
{
    Definitions rows;
    for (auto& row : db::select<db::FilterDefinition>(db, "")) rows.emplace(row.raw_name, std::move(row));
    return rows;
}

std::vector<FilterUsage> usage_from(const Definitions& rows, const Figures& figures)
{
    std::vector<FilterUsage> out;
    for (const auto& [name, f] : figures) {
        if (name == NO_FILTER_NAME && f.lights == 0) continue;
        FilterUsage u;
        u.raw_name = name;
        if (auto row = rows.find(name); row != rows.end()) {
            u.definition_id = row->second.id;
            u.kind = row->second.kind;
            u.display_name = row->second.display_name;
            u.lines = row->second.lines;
            u.effective_width_nm = row->second.effective_width_nm;
        }
        u.frames = f.frames;
        u.lights = f.lights;
        u.nights = int64_t(f.blocks.settled().size());
        out.push_back(std::move(u));
    }
    // The map already walks names in code-point order; the stable sort keeps it for ties.
    std::stable_sort(out.begin(), out.end(), [](const FilterUsage& a, const FilterUsage& b) {
        if (a.assigned() != b.assigned()) return !a.assigned();
        return a.lights > b.lights;
    });
    return out;
}

// Logical filters from the per-name records: grouped by display name (raw
// name when none), the member named like the group leading.
std::vector<FilterUsage> fold(const std::vector<FilterUsage>& records, const Figures& figures)
{
    std::vector<std::string> order;
    std::map<std::string, std::vector<const FilterUsage*>> groups;
    for (const auto& record : records) {
        const std::string key = has_text(record.display_name) ? *record.display_name : record.raw_name;
        auto [it, added] = groups.try_emplace(key);
        if (added) order.push_back(key);
        it->second.push_back(&record);
    }

    std::vector<FilterUsage> out;
    out.reserve(order.size());
    for (const auto& key : order) {
        auto members = groups[key];
        std::stable_sort(members.begin(), members.end(), [&](const FilterUsage* a, const FilterUsage* b) {
            const bool a_first = a->raw_name == key, b_first = b->raw_name == key;
            if (a_first != b_first) return a_first;
            return casefold(a->raw_name) < casefold(b->raw_name);
        });
        const FilterUsage& head = *members.front();
        FilterUsage logical;
        logical.raw_name = head.raw_name;
        logical.definition_id = head.definition_id;
        logical.kind = head.kind;
        logical.lines = head.lines;
        logical.effective_width_nm = head.effective_width_nm;
        logical.display_name = members.size() > 1 ? std::optional<std::string>(key) : head.display_name;
        std::vector<const std::vector<int64_t>*> blocks;
        for (const FilterUsage* m : members) {
            logical.frames += m->frames;
            logical.lights += m->lights;
            logical.raw_names.push_back(m->raw_name);
            blocks.push_back(&figures.at(m->raw_name).blocks.settled());
        }
        logical.nights = context::BlockList::distinct_in(blocks);
        out.push_back(std::move(logical));
    }
    auto shown = [](const FilterUsage& u) { return has_text(u.display_name) ? *u.display_name : u.label(); };
    std::stable_sort(out.begin(), out.end(), [&](const FilterUsage& a, const FilterUsage& b) {
        if (a.assigned() != b.assigned()) return !a.assigned();
        if (a.lights != b.lights) return a.lights > b.lights;
        return compare_code_points(shown(a), shown(b)) < 0;
    });
    return out;
}

db::FilterDefinition row_for(db::Session& db, const std::string& raw_name)
{
    if (auto row = db::select_one<db::FilterDefinition>(db, "WHERE raw_name = ?", raw_name)) return *row;
    db::FilterDefinition row;
    row.raw_name = raw_name;
    db::insert(db, row);
    return row;
}

}  // namespace

std::vector<FilterUsage> filter_usage(db::Session& db)
{
    return usage_from(read_definitions(db), read_name_figures(db));
}

std::vector<FilterUsage> filter_inventory(db::Session& db)
{
    const Figures figures = read_name_figures(db);
    return fold(usage_from(read_definitions(db), figures), figures);
}

FilterSpellingsAndInventory filter_usage_and_inventory(db::Session& db)
{
    const Figures figures = read_name_figures(db);
    FilterSpellingsAndInventory out;
    out.spellings = usage_from(read_definitions(db), figures);
    out.inventory = fold(out.spellings, figures);
    return out;
}

std::vector<FilterUsage> assigned_filter_inventory(db::Session& db)
{
    const Definitions rows = read_definitions(db);
    // A logical filter is assigned when its representative is, and every
    // representative is a described spelling; so only the groups named after a
    // described spelling count. Their members are the spellings filed under
    // the same group name, and the group name itself when no row files it
    // elsewhere (it then leads the group). Folding those names alone gives the
    // same groups, members and figures as folding every name: a group is
    // whole or absent, and the order of the records keeps theirs.
    auto group_of = [&](const std::string& raw) {
        const auto row = rows.find(raw);
        return row != rows.end() && has_text(row->second.display_name) ? *row->second.display_name : raw;
    };
    std::set<std::string> groups;
    for (const auto& [raw, row] : rows)
        if (row.kind != UNASSIGNED) groups.insert(group_of(raw));
    if (groups.empty()) return {};
    std::set<std::string> names;
    for (const auto& [raw, row] : rows)
        if (groups.count(group_of(raw))) names.insert(raw);
    for (const auto& group : groups)
        if (!rows.count(group)) names.insert(group);

    const Figures figures = read_name_figures(db, &names);
    std::vector<FilterUsage> out = fold(usage_from(rows, figures), figures);
    std::erase_if(out, [](const FilterUsage& u) { return !u.assigned(); });
    return out;
}

db::FilterDefinition save_definition(db::Session& db, const std::string& raw_name, const FilterDescription& description)
{
    auto write = [&](db::FilterDefinition row) {
        row.kind = description.kind;
        row.lines = description.lines;
        row.effective_width_nm = description.effective_width_nm;
        row.display_name = has_text(description.display_name) ? description.display_name : std::nullopt;
        row.brand = description.brand;
        row.notes = description.notes;
        if (row.id == 0)
            db::insert(db, row);
        else
            db::update(db, row);
        return row;
    };
    auto existing = db::select_one<db::FilterDefinition>(db, "WHERE raw_name = ?", raw_name);
    if (!existing) {
        db::FilterDefinition fresh;
        fresh.raw_name = raw_name;
        return write(fresh);
    }
    if (!has_text(existing->display_name)) return write(*existing);
    // A described spelling speaks for its whole logical filter.
    db::FilterDefinition saved;
    for (auto& row :
         db::select<db::FilterDefinition>(db, "WHERE display_name = ? ORDER BY id", *existing->display_name)) {
        auto written = write(row);
        if (written.raw_name == raw_name) saved = written;
    }
    db.flush();
    return saved;
}

void merge_filters(db::Session& db, const std::string& source_raw_name, const std::string& target_raw_name)
{
    const auto inventory = filter_inventory(db);
    auto find = [&](const std::string& raw) {
        return std::find_if(inventory.begin(), inventory.end(),
                            [&](const FilterUsage& u) { return u.raw_name == raw; });
    };
    const auto source = find(source_raw_name);
    const auto target = find(target_raw_name);
    if (source == inventory.end() || target == inventory.end()) throw ValueError("source and target filter must exist");
    if (source->display_name == target->display_name && source->raw_name == target->raw_name)
        throw ValueError("source and target filter must differ");

    db::FilterDefinition target_row = row_for(db, target->raw_name);
    const std::string canonical_name = has_text(target->display_name) ? *target->display_name : target->label();
    target_row.display_name = canonical_name;
    db::update(db, target_row);

    for (const auto& raw : source->raw_names) {
        db::FilterDefinition row = row_for(db, raw);
        row.kind = target_row.kind;
        row.lines = target_row.lines;
        row.effective_width_nm = target_row.effective_width_nm;
        row.brand = target_row.brand;
        row.notes = target_row.notes;
        row.display_name = canonical_name;
        db::update(db, row);
    }
    db.flush();
}

}  // namespace keldary::filters
