#pragma once
// The capture rollup beside the full pass over the frames it stands for, for
// the rollup's own tests and the upgrade tests.
#include "db/capture_rollup.h"
#include "db/engine.h"
#include "db/light_group_rollup.h"
#include "db/selections.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace keldary::test::rollup_reference {

using db::Session;

using Key = std::tuple<int64_t, int64_t, int64_t>;
using Sums = std::vector<int64_t>;

// Written out on its own, over the frame `f`: a frame is a copy when the
// first-catalogued frame with its checksum lies on another location, or when
// it is not that frame and a verified backup wrote it (backup_file); a frame
// without a checksum when a verified backup wrote it and a frame with the
// checksum the backup verified is catalogued.
inline std::string copy_condition()
{
    return "((f.file_hash IS NOT NULL AND f.file_hash <> '' AND ((SELECT g.storage_location_id FROM frame g WHERE"
           " g.file_hash = f.file_hash ORDER BY g.id LIMIT 1) <> f.storage_location_id OR ((SELECT g.id FROM frame g"
           " WHERE g.file_hash = f.file_hash ORDER BY g.id LIMIT 1) <> f.id AND EXISTS (SELECT 1 FROM backup_file b"
           " JOIN storage_location l ON l.volume_id = b.volume_id WHERE l.id = f.storage_location_id AND"
           " b.relative_path = f.relative_path AND b.file_hash = f.file_hash)))) OR (coalesce(f.file_hash, '') = ''"
           " AND EXISTS (SELECT 1 FROM backup_file b JOIN storage_location l ON l.volume_id = b.volume_id WHERE"
           " l.id = f.storage_location_id AND b.relative_path = f.relative_path AND EXISTS (SELECT 1 FROM frame g"
           " WHERE g.file_hash = b.file_hash))))";
}

// The full pass, written out on its own: a frame counts as a capture unless
// it is a copy (copy_condition).
inline std::map<Key, Sums> recomputed(Session& s)
{
    const std::string light = "(f.frame_type = 'light' AND f.processing_origin IS NULL"
                              " AND (f.capture_purpose IS NULL OR f.capture_purpose = 'science'))";
    const std::string capture = "(NOT " + copy_condition() + ")";
    const std::string cl = capture + " AND " + light;
    const std::string us = "CAST(round(coalesce(f.exposure_seconds, 0) * 1000000) AS INTEGER)";
    const std::string raw = "(f.frame_type = 'light' AND f.processing_origin IS NULL)";
    auto count = [](const std::string& condition) { return "sum(CASE WHEN " + condition + " THEN 1 ELSE 0 END)"; };
    auto total = [](const std::string& condition, const std::string& value) {
        return "sum(CASE WHEN " + condition + " THEN " + value + " ELSE 0 END)";
    };
    // In the rollup's column order.
    const std::vector<std::string> sums = {
        "count(*)",
        count(light),
        count(capture),
        total(capture, "coalesce(f.file_size_bytes, 0)"),
        count(cl),
        total(cl, us),
        count(cl + " AND f.analysis_status = 'included'"),
        total(cl + " AND f.analysis_status = 'included'", us),
        count(capture + " AND " + raw),
        count(capture + " AND " + raw + " AND f.capture_purpose = 'auxiliary'"),
        count(cl + " AND f.analysis_detail IS NULL"),
        count(cl + " AND f.analysis_status_source IN ('orbel_window', 'manual')"),
        count(cl + " AND f.analysis_status = 'excluded'"),
    };
    std::string sql = "SELECT coalesce(f.session_id, 0), coalesce(f.project_id, 0), f.storage_location_id";
    for (const auto& sum : sums) sql += ", " + sum;
    sql += " FROM frame f GROUP BY 1, 2, 3";
    std::map<Key, Sums> out;
    auto& st = s.prepare(sql);
    while (st.step()) {
        Sums row;
        for (int c = 3; c < 3 + int(sums.size()); ++c) row.push_back(st.get_int(c));
        out[{st.get_int(0), st.get_int(1), st.get_int(2)}] = row;
    }
    st.reset();
    return out;
}

inline std::map<Key, Sums> rolled_up(Session& s)
{
    std::string columns;
    for (const auto& c : db::rollup::sum_columns()) columns += ", " + c;
    std::map<Key, Sums> out;
    auto& st = s.prepare("SELECT session_key, project_key, location_id" + columns + " FROM capture_rollup");
    while (st.step()) {
        Sums sums;
        for (int c = 3; c < 3 + int(db::rollup::sum_columns().size()); ++c) sums.push_back(st.get_int(c));
        out[{st.get_int(0), st.get_int(1), st.get_int(2)}] = sums;
    }
    st.reset();
    return out;
}

inline std::string describe(const std::map<Key, Sums>& m)
{
    std::string out;
    for (const auto& [k, v] : m) {
        out += "(" + std::to_string(std::get<0>(k)) + "," + std::to_string(std::get<1>(k)) + "," +
            std::to_string(std::get<2>(k)) + "):";
        for (auto x : v) out += " " + std::to_string(x);
        out += "\n";
    }
    return out;
}

// The light-group rollup as (block, project, key as text) -> (lights, usable),
// and the same from a full pass over the frames. Numbers are compared as
// values (-0.0 is 0.0), absent apart from every value.
using LightGroups = std::map<std::string, std::pair<int64_t, int64_t>>;

inline std::string light_group_key_sql(const std::string& block, const std::string& project,
                                       const std::vector<std::string>& keys)
{
    std::string out = "quote(" + block + ") || '|' || quote(" + project + ")";
    for (size_t i = 0; i < keys.size(); ++i) {
        const bool number = i >= 3 && i <= 6;  // gain, offset, set temperature, exposure
        out += " || '|' || quote(" + keys[i] + (number ? " + 0.0" : "") + ")";
    }
    return out;
}

inline LightGroups light_groups_of(Session& s, const std::string& sql)
{
    LightGroups out;
    auto& st = s.prepare(sql);
    while (st.step()) {
        auto& sums = out[st.get_text(0)];
        sums.first += st.get_int(1);
        sums.second += st.get_int(2);
    }
    st.reset();
    return out;
}

inline LightGroups rolled_up_light_groups(Session& s)
{
    return light_groups_of(s,
                           "SELECT " +
                               light_group_key_sql("session_key", "project_key",
                                                   {"instrument", "telescope", "\"filter\"", "gain", "\"offset\"",
                                                    "set_temp_c", "exposure_seconds", "binning", "read_mode"}) +
                               ", lights, usable_lights FROM light_group_rollup");
}

inline LightGroups recomputed_light_groups(Session& s)
{
    const std::string key =
        light_group_key_sql("coalesce(f.session_id, 0)", "coalesce(f.project_id, 0)",
                            {"f.instrument", "f.telescope", "f.\"filter\"", "f.gain", "f.\"offset\"", "f.set_temp_c",
                             "f.exposure_seconds", "f.binning_x", "f.read_mode"});
    return light_groups_of(
        s,
        "SELECT " + key +
            ", count(*), sum(CASE WHEN f.analysis_status = 'included' AND f.quarantined_at IS NULL THEN 1 ELSE 0 END)"
            " FROM frame f WHERE f.frame_type = 'light' AND f.processing_origin IS NULL"
            " AND (f.capture_purpose IS NULL OR f.capture_purpose = 'science')"
            " AND NOT " +
            copy_condition() + " GROUP BY 1");
}

// The equipment rollup as (block|telescope|instrument|filter) -> (frames,
// lights, captured frames, captured lights), and the same from a full pass
// over every frame row, copies included in the first two and left out of the
// last two (copy_condition). Absent and empty names are one name.
using EquipmentCounts = std::map<std::string, std::tuple<int64_t, int64_t, int64_t, int64_t>>;

inline EquipmentCounts equipment_counts_of(Session& s, const std::string& sql)
{
    EquipmentCounts out;
    auto& st = s.prepare(sql);
    while (st.step()) out[st.get_text(0)] = {st.get_int(1), st.get_int(2), st.get_int(3), st.get_int(4)};
    st.reset();
    return out;
}

inline EquipmentCounts rolled_up_equipment(Session& s)
{
    return equipment_counts_of(s,
                               "SELECT quote(session_key) || '|' || quote(telescope) || '|' || quote(instrument)"
                               " || '|' || quote(\"filter\"), frames, lights, captured_frames, captured_lights"
                               " FROM equipment_rollup");
}

inline EquipmentCounts recomputed_equipment(Session& s)
{
    const std::string light = selections::raw_lights("f");
    const std::string capture = "NOT " + copy_condition();
    return equipment_counts_of(
        s,
        "SELECT quote(coalesce(f.session_id, 0)) || '|' || quote(coalesce(f.telescope, '')) || '|' ||"
        " quote(coalesce(f.instrument, '')) || '|' || quote(coalesce(f.\"filter\", '')), count(*),"
        " sum(CASE WHEN " +
            light + " THEN 1 ELSE 0 END), sum(CASE WHEN " + capture + " THEN 1 ELSE 0 END), sum(CASE WHEN " + capture +
            " AND " + light + " THEN 1 ELSE 0 END) FROM frame f GROUP BY 1");
}

}  // namespace keldary::test::rollup_reference
