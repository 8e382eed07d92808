// Equipment names in the catalogue: usage of every header string, aliases,
// suggestions and merges.
#include "domain/context/equipment.h"

#include "base/errors.h"
#include "base/text.h"
#include "db/equipment_rollup.h"
#include "db/models.h"
#include "domain/context/block_list.h"
#include "domain/context/read_memo.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace keldary::equipment {

namespace {


bool known_kind(const std::string& kind) { return std::find(kinds().begin(), kinds().end(), kind) != kinds().end(); }

void require_kind(const std::string& kind)
{
    if (!known_kind(kind)) throw ValueError("unknown equipment kind '" + kind + "'");
}

struct SpellingRecord {
    EquipmentUsage usage;
    context::BlockList blocks;
};

// Per raw string of one scanned kind: the frames, the raw lights and the
// capture blocks carrying it. Rows arrive in block order and, within a block,
// mostly in runs of one string, so most land on the record and the block of
// the row before them without a look-up.
class SpellingTally {
public:
    explicit SpellingTally(std::string kind) : kind_(std::move(kind)) {}

    void add(std::string_view raw, std::optional<int64_t> block, int64_t frames, int64_t lights)
    {
        if (!current_ || raw != current_->usage.raw_name) {
            auto found = records_.find(raw);
            if (found == records_.end()) {
                found = records_.emplace(std::string(raw), SpellingRecord{}).first;
                found->second.usage.kind = kind_;
                found->second.usage.raw_name = found->first;
            }
            current_ = &found->second;
            last_block_.reset();
        }
        if (block && block != last_block_) {
            current_->blocks.add(*block);
            last_block_ = block;
        }
        current_->usage.frames += frames;
        current_->usage.lights += lights;
    }

    std::map<std::string, SpellingRecord, std::less<>>& records() { return records_; }

private:
    std::string kind_;
    std::map<std::string, SpellingRecord, std::less<>> records_;
    SpellingRecord* current_ = nullptr;
    std::optional<int64_t> last_block_;
};

// Per (kind, raw string): the counts and the capture blocks carrying it, a
// copy of a subframe counted once, as the subframe, from
// one read of the equipment rollup for all requested kinds: a few rows per
// block, in block order, where the frames themselves are an index entry each.
// The rollup holds absent and empty names as '', which counts nowhere.
std::vector<SpellingRecord> read_all_usage(db::Session& db, const std::optional<std::string>& kind)
{
    const AliasMap aliases = canonical_names(db);
    std::vector<SpellingTally> tallies;
    for (const auto& scanned : scanned_kinds())
        if (!kind || *kind == scanned) tallies.emplace_back(scanned);
    if (!tallies.empty()) {
        // The column names come from the fixed list of scanned kinds.
        std::string sql = "SELECT session_key, captured_frames, captured_lights";
        for (const auto& t : scanned_kinds())
            if (!kind || *kind == t) sql += ", " + t;
        sql += std::string(" FROM ") + db::equipment_rollup::kTable;
        if (kind) sql += " WHERE " + *kind + " <> ''";
        auto& st = db.prepare(sql);
        while (st.step()) {
            const int64_t key = st.get_int(0);
            const std::optional<int64_t> block = key != 0 ? std::optional<int64_t>(key) : std::nullopt;
            const int64_t frames = st.get_int(1);
            const int64_t lights = st.get_int(2);
            // Names only copies of frames catalogued elsewhere carry are not listed.
            if (frames == 0) continue;
            for (size_t i = 0; i < tallies.size(); ++i) {
                const auto raw = st.get_text_view(int(3 + i));
                if (!raw.empty()) tallies[i].add(raw, block, frames, lights);
            }
        }
        st.reset();
    }

    std::vector<SpellingRecord> records;
    std::set<std::pair<std::string, std::string>> seen;
    for (auto& tally : tallies) {
        for (auto& [raw, r] : tally.records()) {
            if (auto alias = aliases.find({r.usage.kind, raw}); alias != aliases.end())
                r.usage.canonical_name = alias->second;
            r.usage.nights = int64_t(r.blocks.settled().size());
            seen.insert({r.usage.kind, raw});
            records.push_back(std::move(r));
        }
    }
    // Confirmed strings no frame carries, and components entered by hand.
    for (const auto& [key, canonical_name] : aliases) {
        if (kind && *kind != key.first) continue;
        if (seen.count(key)) continue;
        SpellingRecord r;
        r.usage.kind = key.first;
        r.usage.raw_name = key.second;
        r.usage.canonical_name = canonical_name;
        records.push_back(std::move(r));
    }
    std::sort(records.begin(), records.end(), [](const SpellingRecord& a, const SpellingRecord& b) {
        if (a.usage.kind != b.usage.kind) return a.usage.kind < b.usage.kind;
        if (a.usage.resolved() != b.usage.resolved()) return !a.usage.resolved();
        if (a.usage.frames != b.usage.frames) return a.usage.frames > b.usage.frames;
        return a.usage.raw_name < b.usage.raw_name;  // byte order is code-point order
    });
    return records;
}

// Every kind's spellings are read for the page twice in a row (its spellings,
// then its folded components): the second read is the first one's answer.
std::vector<SpellingRecord> read_usage(db::Session& db, const std::optional<std::string>& kind)
{
    if (kind) return read_all_usage(db, kind);
    thread_local context::ReadMemo<std::vector<SpellingRecord>> memo;
    return memo.get(db, [&] { return read_all_usage(db, std::nullopt); });
}

db::EquipmentAlias confirm(db::Session& db, const std::string& kind, const std::string& raw_name,
                           const std::string& canonical_name, const std::optional<std::string>& notes)
{
    auto row = db::select_one<db::EquipmentAlias>(db, "WHERE kind = ? AND raw_name = ?", kind, raw_name);
    db::EquipmentAlias alias = row.value_or(db::EquipmentAlias{});
    alias.kind = kind;
    alias.raw_name = raw_name;
    alias.canonical_name = trim(canonical_name);
    alias.notes = notes;
    if (row)
        db::update(db, alias);
    else
        db::insert(db, alias);
    return alias;
}

}  // namespace

std::vector<EquipmentUsage> usage(db::Session& db, const std::optional<std::string>& kind)
{
    std::vector<EquipmentUsage> out;
    for (auto& r : read_usage(db, kind)) out.push_back(std::move(r.usage));
    return out;
}

std::vector<EquipmentUsage> inventory_usage(db::Session& db)
{
    const auto records = read_usage(db, std::nullopt);
    std::vector<std::pair<std::string, std::string>> order;
    std::map<std::pair<std::string, std::string>, std::vector<const SpellingRecord*>> groups;
    for (const auto& r : records) {
        auto [it, added] = groups.try_emplace({r.usage.kind, r.usage.display_name()});
        if (added) order.push_back(it->first);
        it->second.push_back(&r);
    }
    std::vector<EquipmentUsage> out;
    for (const auto& key : order) {
        auto members = groups[key];
        const std::string& display = key.second;
        std::stable_sort(members.begin(), members.end(), [&](const SpellingRecord* a, const SpellingRecord* b) {
            const bool a_first = a->usage.raw_name == display, b_first = b->usage.raw_name == display;
            if (a_first != b_first) return a_first;
            return casefold(a->usage.raw_name) < casefold(b->usage.raw_name);
        });
        EquipmentUsage folded;
        folded.kind = key.first;
        folded.raw_name = members.front()->usage.raw_name;
        std::vector<const std::vector<int64_t>*> blocks;
        bool confirmed = false;
        for (const SpellingRecord* m : members) {
            folded.frames += m->usage.frames;
            folded.lights += m->usage.lights;
            folded.nights += m->usage.nights;
            folded.raw_names.push_back(m->usage.raw_name);
            blocks.push_back(&m->blocks.settled());
            confirmed = confirmed || m->usage.resolved();
        }
        // A block carrying two spellings of one camera counts once.
        if (key.first == TELESCOPE || key.first == INSTRUMENT) folded.nights = context::BlockList::distinct_in(blocks);
        if (confirmed) folded.canonical_name = display;
        out.push_back(std::move(folded));
    }
    std::stable_sort(out.begin(), out.end(), [](const EquipmentUsage& a, const EquipmentUsage& b) {
        if (a.kind != b.kind) return a.kind < b.kind;
        return casefold(a.display_name()) < casefold(b.display_name());
    });
    return out;
}

AliasMap canonical_names(db::Session& db)
{
    AliasMap aliases;
    auto& st = db.prepare("SELECT kind, raw_name, canonical_name FROM equipment_alias");
    while (st.step()) aliases[{st.get_text(0), st.get_text(1)}] = st.get_text(2);
    st.reset();
    return aliases;
}

Suggestion suggest(db::Session& db, const std::string& kind, const std::string& raw_name)
{
    std::vector<std::string> names;
    auto& st = db.prepare("SELECT DISTINCT canonical_name FROM equipment_alias WHERE kind = ?");
    st.bind_all(kind);
    while (st.step()) names.push_back(st.get_text(0));
    st.reset();
    return suggest_from(names, kind, raw_name);
}

db::EquipmentAlias save_alias(db::Session& db, const std::string& kind, const std::string& raw_name,
                              const std::string& canonical_name, const std::optional<std::string>& notes)
{
    require_kind(kind);
    if (is_blank(canonical_name)) throw ValueError("a canonical name cannot be empty");
    auto alias = confirm(db, kind, raw_name, canonical_name, notes);
    db.flush();
    return alias;
}

bool delete_alias(db::Session& db, const std::string& kind, const std::string& raw_name)
{
    auto row = db::select_one<db::EquipmentAlias>(db, "WHERE kind = ? AND raw_name = ?", kind, raw_name);
    if (!row) return false;
    db::remove(db, *row);
    db.flush();
    return true;
}

void merge_components(db::Session& db, const std::string& kind, const std::string& source_name,
                      const std::string& target_name)
{
    require_kind(kind);
    if (source_name == target_name) throw ValueError("source and target component must differ");
    if (is_blank(target_name)) throw ValueError("a canonical name cannot be empty");
    const auto records = usage(db, kind);
    std::vector<std::string> spellings;
    bool target_exists = false;
    for (const auto& r : records) {
        if (r.display_name() == source_name) spellings.push_back(r.raw_name);
        if (r.display_name() == target_name) target_exists = true;
    }
    if (spellings.empty() || !target_exists) throw ValueError("source and target component must exist");
    // The source's own name files under the target too, so a later header
    // carrying it lands there.
    if (std::find(spellings.begin(), spellings.end(), source_name) == spellings.end()) spellings.push_back(source_name);

    for (const auto& spelling : spellings) confirm(db, kind, spelling, target_name, std::nullopt);
    // Setups name their components by canonical name.
    const char* column = kind == INSTRUMENT ? "camera_name" : kind == TELESCOPE ? "telescope_name" : nullptr;
    if (column) {
        const std::string sql = std::string("UPDATE equipment_setup SET ") + column + " = ? WHERE " + column + " = ?";
        for (const auto& spelling : spellings) db.execute(sql, trim(target_name), spelling);
    }
    db.flush();
}

}  // namespace keldary::equipment
