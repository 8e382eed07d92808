#pragma once
// The narrow form of a frame's stored verdict lines, `frame.analysis_lines`:
// what the pots and working sets read of a verdict detail (each object entry
// of its "lines": whether it is usable, its line name, its bandwidth), kept
// small enough to sit in the raw lights' verdict index. The detail itself
// (about 1 KB) stays in the row and out of every index, so a verdict write
// no longer rewrites an index entry spilling into an overflow page.
//
// The value, for a detail:
//   NULL        no detail, or one that gives no lines to judge by (no JSON
//               object, "lines" missing or no array)
//   "?"         the detail must be read itself: text where SQLite's JSON
//               functions and the program's reader might part ways (see
//               `of_detail_sql`), or no valid JSON
//   [[u,l,b],…] one triple per object entry of "lines", in order: u 1 where
//               "usable" is JSON true else 0, l the line name where it is a
//               string else null, b the bandwidth where it is a number (its
//               text as stored) else null
//
// Triggers keep the value in the transaction of every write: an insert
// takes it from its detail whatever it was given, an update of the detail
// that leaves the value as it was has it worked out again. So every writer,
// older ones and the record layer (which holds no field for it) included,
// keeps it true; a writer that knows the new lines writes the value itself
// in the same statement and spares the second write.
#include "db/verdict_context.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldary::db::verdict_lines {

inline constexpr const char* kColumn = "analysis_lines";
inline constexpr std::string_view kDetailNeeded = "?";
inline constexpr const char* kInsertTrigger = "frame_verdict_lines_insert";
inline constexpr const char* kUpdateTrigger = "frame_verdict_lines_update";

// Builds the narrow value entry by entry, as the rule below gives it for a
// detail the program's JSON writer wrote with these entries.
class NarrowLines {
public:
    void add(bool usable, const std::optional<std::string>& line, std::optional<double> bandwidth_nm);
    const std::string& text();

private:
    std::string out_ = "[";
    bool closed_ = false;
};

// Whether the text alone makes the rule below send readers to the detail
// itself ("?"): the same tests `of_detail_sql` makes of a detail's text. A
// writer that writes the value beside a detail of its own JSON writer checks
// this first; the rest of the rule holds for such a detail by construction.
bool detail_needed(std::string_view detail);

// The value for the detail given as an SQL operand (a column or parameter).
// SQLite's path look-ups compare member names as written, escapes and all,
// where the program's reader decodes them; lone surrogates, NUL characters,
// bytes beyond ASCII and exponents past a double's range are where the two
// parsers part ways too. Any of those, or a repeated member the reader
// decides by, and the value says to read the detail itself.
inline std::string of_detail_sql(const std::string& d)
{
    return "CASE WHEN " + d + " IS NULL THEN NULL WHEN NOT json_valid(" + d + ") OR " + d + " GLOB '*[^ -~]*' OR " + d +
        " GLOB '*\\u[dD][89abAB]*' OR " + d + " GLOB '*\\u0000*' OR " + d + " GLOB '*[eE][0-9][0-9][0-9]*' OR " + d +
        " GLOB '*[eE][+-][0-9][0-9][0-9]*' THEN '?' WHEN json_type(" + d +
        ") IS NOT 'object' THEN NULL WHEN (SELECT count(*) FROM json_each(" + d +
        ") WHERE key = 'lines') > 1 THEN '?' WHEN json_type(" + d +
        ", '$.lines') IS NULL AND EXISTS (SELECT 1 FROM "
        "json_each(" +
        d + ") WHERE key = 'lines') THEN '?' WHEN json_type(" + d +
        ", '$.lines') IS NOT 'array' THEN NULL WHEN EXISTS (SELECT 1 FROM json_each(" + d +
        ", '$.lines') AS e, json_each(e.value) AS k WHERE e.type = 'object' AND k.key IN ('usable', 'line', "
        "'bandwidth_nm') GROUP BY e.id, k.key HAVING count(*) > 1 OR json_type(e.value, '$.' || k.key) IS NULL) "
        "THEN '?' ELSE (SELECT json_group_array(json_array(json_type(e.value, '$.usable') IS 'true', CASE WHEN "
        "json_type(e.value, '$.line') = 'text' THEN e.value ->> '$.line' END, CASE WHEN json_type(e.value, "
        "'$.bandwidth_nm') IN ('integer', 'real') THEN json(e.value -> '$.bandwidth_nm') END)) FROM json_each(" +
        d + ", '$.lines') AS e WHERE e.type = 'object') END";
}

// The update trigger works the value out from the whole detail, its shared
// head included (`verdict_context`), as the revision that split the detail
// makes it. It reads the row as it stands when it runs, not as the firing
// statement left it: a writer unaware of the shared head lets go of it in a
// trigger of its own, whichever of the two runs first. The insert trigger is
// the one the column came with (a row is never inserted with a shared head).
inline std::string update_trigger_sql()
{
    return std::string("CREATE TRIGGER ") + kUpdateTrigger +
        " AFTER UPDATE OF analysis_detail, analysis_context_id ON frame WHEN (new.analysis_detail IS NOT "
        "old.analysis_detail OR new.analysis_context_id IS NOT old.analysis_context_id) AND new.analysis_lines IS "
        "old.analysis_lines BEGIN UPDATE frame SET analysis_lines = (SELECT " +
        of_detail_sql("whole.detail") + " FROM (SELECT " + verdict_context::detail_sql("current") +
        " AS detail FROM frame AS current WHERE current.id = new.id) AS whole) WHERE id = new.id; END";
}

// The two triggers.
inline const std::vector<std::string>& objects_sql()
{
    static const std::vector<std::string> sql = {
        std::string("CREATE TRIGGER ") + kInsertTrigger +
            " AFTER INSERT ON frame WHEN new.analysis_detail IS NOT NULL OR new.analysis_lines IS NOT NULL BEGIN "
            "UPDATE frame SET analysis_lines = " +
            of_detail_sql("new.analysis_detail") + " WHERE id = new.id; END",
        update_trigger_sql(),
    };
    return sql;
}

}  // namespace keldary::db::verdict_lines
