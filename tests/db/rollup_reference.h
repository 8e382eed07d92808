#pragma once
// The capture rollup beside the full pass over the frames it stands for, for
// the rollup's own tests and the upgrade tests.
#include "db/capture_rollup.h"
#include "db/engine.h"

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace keldary::test::rollup_reference {

using db::Session;

using Key = std::tuple<int64_t, int64_t, int64_t>;
using Sums = std::vector<int64_t>;

// The full pass, written out on its own: a frame counts as a capture unless the
// first-catalogued frame with its checksum lies on another location.
inline std::map<Key, Sums> recomputed(Session& s)
{
    const std::string light = "(f.frame_type = 'light' AND f.processing_origin IS NULL"
                              " AND (f.capture_purpose IS NULL OR f.capture_purpose = 'science'))";
    const std::string capture = "(NOT (f.file_hash IS NOT NULL AND f.file_hash <> '' AND (SELECT g.storage_location_id"
                                " FROM frame g WHERE g.file_hash = f.file_hash ORDER BY g.id LIMIT 1)"
                                " <> f.storage_location_id))";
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

}  // namespace keldary::test::rollup_reference
