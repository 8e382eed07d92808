#pragma once
// A model verdict's detail, stored in two parts. Most of it (the model, when
// it was computed, the site, the settings, the night, the target, the filter
// and the block's line options: everything before "lines") is the same for
// every light of a block and filter judged in one run. That part, the head,
// is stored once in `verdict_context`; the frame row keeps a reference to it
// (`frame.analysis_context_id`) and, in `analysis_detail`, its own remainder
// as a JSON object of its own: `{"lines": [...], "background_z": ...}`.
//
// The whole detail is the head followed by the remainder without its opening
// brace, byte for byte the text the verdict's writer made. A row without a
// reference (a verdict decided by hand, one written before the split, or by
// a writer that knows nothing of contexts) holds its whole detail itself.
// Whether a row holds a detail at all is still `analysis_detail IS NULL`.
//
// Every reader of the detail reads it through `detail_sql`. A writer that
// knows nothing of the split and sets a row's detail writes it whole; a
// trigger then drops the row's reference. A context no row refers to any
// more is removed by the triggers below; a writer that holds
// the release trigger removes such contexts itself (`remove_unreferenced`).
#include <cstdint>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::db::verdict_context {

inline constexpr const char* kTable = "verdict_context";
inline constexpr const char* kColumn = "analysis_context_id";
inline constexpr const char* kIndex = "ix_frame_verdict_context";
inline constexpr const char* kReleaseTrigger = "verdict_context_release";
inline constexpr const char* kDeleteTrigger = "verdict_context_delete";
inline constexpr const char* kWholeTrigger = "verdict_context_whole";

// The whole stored detail of the frame row `row` (a table name, an alias, or
// `new`/`old` in a trigger), NULL where the row holds none.
inline std::string detail_sql(const std::string& row)
{
    return "CASE WHEN " + row + ".analysis_context_id IS NULL THEN " + row +
        ".analysis_detail ELSE (SELECT verdict_context.head FROM verdict_context WHERE verdict_context.id = " + row +
        ".analysis_context_id) || substr(" + row + ".analysis_detail, 2) END";
}

// The table and the triggers that remove a context once its last row lets go
// of it, as the revision that brought them creates them. The frame index
// that finds a context's rows (`kIndex`) is declared with the frame table.
inline const std::vector<std::string>& objects_sql()
{
    static const std::vector<std::string> sql = {
        "CREATE TABLE verdict_context (id INTEGER NOT NULL PRIMARY KEY, head TEXT NOT NULL)",
        "CREATE TRIGGER verdict_context_release AFTER UPDATE OF analysis_context_id ON frame WHEN "
        "old.analysis_context_id IS NOT NULL AND new.analysis_context_id IS NOT old.analysis_context_id BEGIN "
        "DELETE FROM verdict_context WHERE id = old.analysis_context_id AND NOT EXISTS (SELECT 1 FROM frame WHERE "
        "analysis_context_id = old.analysis_context_id); END",
        "CREATE TRIGGER verdict_context_delete AFTER DELETE ON frame WHEN old.analysis_context_id IS NOT NULL BEGIN "
        "DELETE FROM verdict_context WHERE id = old.analysis_context_id AND NOT EXISTS (SELECT 1 FROM frame WHERE "
        "analysis_context_id = old.analysis_context_id); END",
        // A writer that sets the detail and leaves the reference as it was
        // wrote a whole detail: the row lets go of the head.
        "CREATE TRIGGER verdict_context_whole AFTER UPDATE OF analysis_detail ON frame WHEN "
        "new.analysis_context_id IS NOT NULL AND new.analysis_context_id IS old.analysis_context_id AND "
        "new.analysis_detail IS NOT old.analysis_detail BEGIN UPDATE frame SET analysis_context_id = NULL WHERE id = "
        "new.id; END",
    };
    return sql;
}

// Removes every context from `from_id` on that no frame row refers to: what
// the release trigger would have done for a writer that held it, or a head a
// writer stored for rows it then did not write. Returns how many went.
int remove_unreferenced(Session& db, int64_t from_id = 0);

}  // namespace keldary::db::verdict_context
