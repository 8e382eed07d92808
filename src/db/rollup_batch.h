#pragma once
// The rollups' fold of new frames a writer still holds: a bulk writer holding
// the rollups' insert triggers adds each batch it inserted from the rows in
// its hands, in one pass for the three rollups, instead of each rollup reading
// the batch back from the catalogue. What it writes is what each rollup's
// add_new_frames() would write for the same rows, row for row.
//
// A batch is read back after all (add_new_frames) where the rows alone do not
// settle the sums: a checksum (which frame of it is the capture lies in the
// catalogue), a location on a volume a verified backup wrote to (a frame
// there may be a copy without a checksum), a verdict (its stored form is the record layer's), or a number
// whose stored form or arithmetic the sums here might not reproduce (not
// finite, -0.0, beyond what a double holds exactly), or a capture rollup
// term that only SQL can tell (rollup::Term). The capture sums are each
// column's terms, as rollup::columns() declares them, told from the rows.
#include "db/capture_rollup.h"
#include "db/engine.h"
#include "db/equipment_rollup.h"
#include "db/light_group_rollup.h"
#include "db/models.h"
#include "db/selections.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace keldary::db::rollup_batch {

struct Held {
    bool captures = false;      // the capture rollup's insert triggers
    bool light_groups = false;  // the light-group rollup's
    bool equipment = false;     // the equipment rollup's
};

// Adds `rows`, just inserted with their ids, to the rollups whose triggers are held.
inline void add_new_rows(Session& db, const std::vector<Frame>& rows, Held held);

// ------------------------------------------------------------ definitions

namespace detail {

using rollup::detail::plain;

inline bool has_checksum(const Frame& f) { return f.file_hash && !f.file_hash->empty(); }

// Whether a verified backup wrote files on the volume of one of the rows'
// locations: a frame there may be a copy without a checksum.
inline bool backup_files_under(Session& db, const std::vector<Frame>& rows)
{
    static const std::string sql = std::string("SELECT EXISTS (SELECT 1 FROM storage_location JOIN ") +
        rollup::kBackupFileTable + " AS b ON b.volume_id = storage_location.volume_id WHERE storage_location.id = ?)";
    std::optional<int64_t> asked;
    for (const auto& f : rows) {
        if (asked == f.storage_location_id) continue;
        asked = f.storage_location_id;
        if (db.scalar_int(sql, f.storage_location_id).value_or(0)) return true;
    }
    return false;
}

// Whether every term the capture rollup's columns read can be told from the
// rows: a term only SQL can say sends the batch back to the catalogue.
inline bool capture_terms_in_hand()
{
    static const bool all = [] {
        for (const auto& c : rollup::columns())
            for (const char* name : c.terms)
                if (!rollup::detail::term_named(name).in_hand) return false;
        return true;
    }();
    return all;
}

inline bool captures_in_hand(const std::vector<Frame>& rows)
{
    if (!capture_terms_in_hand()) return false;
    for (const auto& f : rows)
        if (has_checksum(f) || f.analysis_detail || !rollup::in_hand_plain(f)) return false;
    return true;
}

inline bool light_groups_in_hand(const std::vector<Frame>& rows)
{
    for (const auto& f : rows) {
        if (has_checksum(f)) return false;
        if (!selections::is_project_light(f)) continue;
        if (!plain(f.gain) || !plain(f.offset) || !plain(f.set_temp_c) || !plain(f.exposure_seconds)) return false;
    }
    return true;
}

inline void add_captures(Session& db, const std::vector<Frame>& rows)
{
    using Key = std::tuple<int64_t, int64_t, int64_t>;
    std::map<Key, std::vector<int64_t>> sums;
    const size_t columns = rollup::sum_columns().size();
    // Each column's terms as they are told from a row in hand.
    static const auto factors = [] {
        std::vector<std::vector<int64_t (*)(const Frame&)>> out;
        for (const auto& c : rollup::columns()) {
            out.emplace_back();
            for (const char* name : c.terms) out.back().push_back(rollup::detail::term_named(name).in_hand);
        }
        return out;
    }();
    for (const auto& f : rows) {
        auto& s = sums[Key{f.session_id.value_or(0), f.project_id.value_or(0), f.storage_location_id}];
        if (s.empty()) s.assign(columns, 0);
        // Every frame in hand is a capture: none has a checksum.
        for (size_t i = 0; i < columns; ++i) {
            int64_t value = 1;
            for (const auto in_hand : factors[i]) value *= in_hand(f);
            s[i] += value;
        }
    }
    // Written once: every batch of a long write asks for the same statement.
    static const std::string sql = [] {
        std::string text = std::string("INSERT INTO ") + rollup::kTable + " (" + rollup::detail::kKeys;
        std::string marks = "?, ?, ?", updates;
        for (const auto& c : rollup::sum_columns()) {
            text += ", " + c;
            marks += ", ?";
            updates += std::string(updates.empty() ? "" : ", ") + c + " = " + c + " + excluded." + c;
        }
        return text + ") VALUES (" + marks + ") ON CONFLICT (" + rollup::detail::kKeys + ") DO UPDATE SET " + updates;
    }();
    auto& st = db.prepare(sql);
    for (const auto& [key, s] : sums) {
        st.bind(1, std::get<0>(key)).bind(2, std::get<1>(key)).bind(3, std::get<2>(key));
        for (size_t i = 0; i < columns; ++i) st.bind(int(i) + 4, s[i]);
        st.run();
        st.reset();
    }
}

inline void add_light_groups(Session& db, const std::vector<Frame>& rows)
{
    // The key columns in the order of light_group_rollup::key_columns().
    using Key =
        std::tuple<int64_t, int64_t, std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                   std::optional<double>, std::optional<double>, std::optional<double>, std::optional<double>,
                   std::optional<int64_t>, std::optional<std::string>>;
    struct Group {
        const Key* key = nullptr;
        int64_t lights = 0;
        int64_t usable = 0;
    };
    std::map<Key, size_t> index;
    // In the order of each group's first light: new rows take their rowids so.
    std::vector<Group> groups;
    for (const auto& f : rows) {
        if (!selections::is_project_light(f)) continue;
        auto [it, fresh] = index.try_emplace(Key{f.session_id.value_or(0), f.project_id.value_or(0), f.instrument,
                                                 f.telescope, f.filter, f.gain, f.offset, f.set_temp_c,
                                                 f.exposure_seconds, f.binning_x, f.read_mode},
                                             groups.size());
        if (fresh) groups.push_back({&it->first});
        Group& g = groups[it->second];
        ++g.lights;
        if (selections::is_included(f.analysis_status) && !f.quarantined_at) ++g.usable;
    }
    if (groups.empty()) return;
    static const std::string sql = [] {
        std::string marks;
        for (size_t i = 0; i < light_group_rollup::key_columns().size(); ++i) marks += "?, ";
        return std::string("INSERT INTO ") + light_group_rollup::kTable + " (" +
            light_group_rollup::detail::plain_keys() + ", lights, usable_lights) VALUES (" + marks + "?, ?)" +
            light_group_rollup::detail::upsert_tail();
    }();
    auto& st = db.prepare(sql);
    for (const auto& g : groups) {
        const Key& k = *g.key;
        st.bind_all(std::get<0>(k), std::get<1>(k), std::get<2>(k), std::get<3>(k), std::get<4>(k), std::get<5>(k),
                    std::get<6>(k), std::get<7>(k), std::get<8>(k), std::get<9>(k), std::get<10>(k), g.lights,
                    g.usable);
        st.run();
        st.reset();
    }
}

inline void add_equipment(Session& db, const std::vector<Frame>& rows)
{
    // The names are looked at where the rows hold them, not copied for each row.
    using Key = std::tuple<int64_t, std::string_view, std::string_view, std::string_view>;
    // An absent name counts as the empty one (a view with no text would bind as NULL).
    auto name = [](const std::optional<std::string>& v) { return v ? std::string_view(*v) : std::string_view(""); };
    std::map<Key, std::pair<int64_t, int64_t>> counts;  // frames, lights
    for (const auto& f : rows) {
        auto& c = counts[Key{f.session_id.value_or(0), name(f.telescope), name(f.instrument), name(f.filter)}];
        ++c.first;
        if (selections::is_project_light(f)) ++c.second;
    }
    // Counted as inserted, unmarked: the copy-mark trigger takes each copy's share away.
    static const std::string sql = std::string("INSERT INTO ") + equipment_rollup::kTable + " (" +
        equipment_rollup::detail::kKeys + ", " + equipment_rollup::detail::kCounts +
        ") VALUES (?, ?, ?, ?, ?, ?, ?, ?)" + equipment_rollup::detail::upsert_tail();
    auto& st = db.prepare(sql);
    for (const auto& [key, c] : counts) {
        st.bind_all(std::get<0>(key), std::get<1>(key), std::get<2>(key), std::get<3>(key), c.first, c.second, c.first,
                    c.second);
        st.run();
        st.reset();
    }
}

}  // namespace detail

inline void add_new_rows(Session& db, const std::vector<Frame>& rows, Held held)
{
    if (rows.empty()) return;
    // What add_new_frames() reads back is a range of ids: rows with gaps
    // between their ids (a writer that numbers its rows itself and leaves
    // some for later) are read back one unbroken run at a time.
    auto each_run = [&](auto&& read_back) {
        size_t start = 0;
        for (size_t i = 1; i <= rows.size(); ++i) {
            if (i < rows.size() && rows[i].id == rows[i - 1].id + 1) continue;
            read_back(rows[start].id, rows[i - 1].id);
            start = i;
        }
    };
    // A file a verified backup wrote may be a copy without a checksum: its
    // mark is read back.
    const bool may_be_copies = (held.captures || held.light_groups) && detail::backup_files_under(db, rows);
    if (held.equipment) detail::add_equipment(db, rows);
    if (held.captures) {
        if (!may_be_copies && detail::captures_in_hand(rows))
            detail::add_captures(db, rows);
        else
            each_run([&](int64_t first, int64_t last) { rollup::add_new_frames(db, first, last); });
    }
    if (held.light_groups) {
        if (!may_be_copies && detail::light_groups_in_hand(rows))
            detail::add_light_groups(db, rows);
        else
            each_run([&](int64_t first, int64_t last) { light_group_rollup::add_new_frames(db, first, last); });
    }
}

}  // namespace keldary::db::rollup_batch
