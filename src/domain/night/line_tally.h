#pragma once
// The per-line summary counted from line entries that some read selects:
// `line_summary` reads them alone, the project dossier in its one read of a
// project's frames. Both count them here, so the summaries agree.
#include "domain/night/assessment.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace keldary::db {
class Session;
class Statement;
}  // namespace keldary::db

namespace keldary::assessment {

// The columns `line_summary` reads of one line entry of a stored verdict,
// after the frame's own columns, in this order: the line key (text), the JSON
// types of "bandwidth_nm", its value, the JSON types of "usable" and
// "decisive". A read that meets the verdicts some other way (the dossier's one
// pass over a project) selects these and counts them with a `LineTally`.
std::string line_entry_columns(const std::string& entry_alias);
// The verdict document whose "lines" a frame's entries come from ('{}' for a
// frame without a decided verdict carrying such a list).
std::string line_entry_source(const std::string& frame_alias);

// One line entry of a stored verdict as `line_entry_columns` reads it: an
// object entry whose first "line" member is a string; of every member its
// first occurrence counts, as SQLite's paths find it.
struct LineEntry {
    enum class Decisive : unsigned char { Absent, False, Other };
    std::string line;
    std::optional<double> bandwidth_nm;  // when the member is a number
    bool usable = false;                 // the member is JSON true
    Decisive decisive = Decisive::Absent;
    bool operator==(const LineEntry&) const = default;
};

// The line entries of a decided verdict's stored detail, exactly those
// `line_entry_columns` gives over `line_entry_source`. Most documents are read
// in one pass over their text; one that pass cannot settle exactly (escapes,
// unusual numbers, text that is no plain JSON) is read by SQLite itself.
std::vector<LineEntry> line_entries(db::Session& db, std::string_view detail);
// The one pass alone: absent where it cannot settle the document.
std::optional<std::vector<LineEntry>> plain_line_entries(std::string_view detail);

// Counts line entries into summaries, in the order they are met.
class LineTally {
public:
    // One entry of a frame with a decided verdict: the frame's filter
    // (absent or empty counts as "-"), exposure and verdict columns.
    void add(std::optional<std::string_view> filter, std::optional<double> exposure, std::string_view status,
             std::string_view source, const LineEntry& entry);
    // One entry of a frame with a decided verdict: its filter, exposure,
    // verdict columns, and the five entry columns from column `first`.
    void add(const db::Statement& st, int filter_col, int exposure_col, int status_col, int source_col, int first);
    // The summaries by filter name in code-point order, then by total time, longest first.
    std::vector<LineSummary> finish();

private:
    std::vector<LineSummary> entries_;
    std::unordered_map<std::string, size_t> index_;
};

}  // namespace keldary::assessment
