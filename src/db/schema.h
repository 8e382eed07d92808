#pragma once
// The catalogue schema, declared once. Every CREATE statement, and every column
// list the record layer (db/models.h) binds, is generated from these tables, so
// the stored schema and the code that reads and writes it cannot drift apart.
#include <string>
#include <string_view>
#include <vector>

namespace keldary::db {

class Connection;

namespace schema {

// Column types as declared to SQLite. BOOLEAN holds 0 or 1 (no CHECK); JSON holds text.
enum class Type { Integer, Varchar, Float, Boolean, Json };

struct Column {
    std::string name;
    Type type = Type::Varchar;
    bool nullable = true;
    bool primary_key = false;
    bool unique = false;         // an unnamed UNIQUE (column) table constraint
    bool default_now = false;    // the record layer fills in now_iso() when left empty at insert
    std::string references;      // referenced table (its id), empty for none
    std::string server_default;  // text of a DEFAULT clause, empty for none
    // Added to the table by a later revision (ALTER TABLE ADD COLUMN): SQLite
    // writes it into the table's text after the column before it, on the same
    // line, and a new catalogue's table must read the same.
    bool appended = false;
};

// A named unique table constraint.
struct Unique {
    std::string name;
    std::vector<std::string> columns;
};

struct Index {
    std::string name;
    std::vector<std::string> columns;
    std::string where;  // non-empty for a partial index
};

struct Table {
    std::string name;
    std::vector<Column> columns;
    std::vector<Unique> uniques;
    std::vector<Index> indexes;

    // Position of a column in declaration order, -1 when there is none.
    int column_index(std::string_view column) const;
    const Column& column(std::string_view column) const;  // throws LookupError
    // The primary key column ("id", or "key" for app_setting).
    const Column& primary_key() const;
};

// The twenty tables in declaration order.
const std::vector<Table>& tables();
// A table by name; throws LookupError for an unknown name.
const Table& table(std::string_view name);

// An identifier as it is written into SQL: quoted when SQLite reads it as a keyword.
std::string quote_identifier(std::string_view name);
std::string type_name(Type type);

std::string create_table_sql(const Table& table, bool if_not_exists = false);
std::vector<std::string> create_index_sql(const Table& table, bool if_not_exists = false);

// The file-name search index: an FTS5 trigram index over frame.file_name that
// keeps only which frames hold which trigram (no copy of the names), kept
// current by triggers on frame, with its term list beside it. Each name is
// indexed with char(1) appended. Searches use it to find candidate rows, then
// match them exactly.
inline constexpr const char* kFrameNameSearch = "frame_name_search";

// When a frame's exposure ended, as a Julian day: its capture time plus its
// exposure. Written exactly so in the index of capture blocks' raw lights by
// their end, and in a read that wants that index (SQLite matches the
// expression's text).
inline constexpr const char* kBlockLightEnd = "julianday(captured_at) + coalesce(exposure_seconds, 0) / 86400.0";
// Its CREATE statements (the index, its term list, then its triggers), as revision 0003 writes them.
const std::vector<std::string>& search_objects_sql();

// The frames the calibration pool's index and the calibration series' index
// hold, as their conditions say them and as a read that wants either index
// says them too: SQLite reads a partial index only where the read's condition
// holds the index's own, word for word. One equality after another, as a
// list after IN is filled into a temporary table again for every frame
// written, which a first scan paid on each of its frames.
inline constexpr const char* kCalibrationPoolFrames =
    "(frame_type = 'dark' OR frame_type = 'bias' OR frame_type = 'flat' OR frame_type = 'dark_flat')";
inline constexpr const char* kCalibrationSeriesFrames =
    "(frame_type = 'dark' OR frame_type = 'bias' OR frame_type = 'dark_flat')";

// Scan stamps of frames a rescan found unchanged, in a narrow table of their
// own: written into the frame row, each stamp rewrote the row's pages (then
// kilobytes, with the stored header inside). A frame's stamp is the one here where there is
// one, else its row's; a new stamp written into the row (a changed file read
// again) drops the one here, and a frame's removal takes it along (triggers).
inline constexpr const char* kFrameScanStamp = "frame_scan_stamp";
// The table and its triggers, as revision 0016 creates them.
const std::vector<std::string>& scan_stamp_objects_sql();
// A frame's scan stamp as every reader sees it, for the frame row named
// `frame_row` (a table name or alias) of a query.
std::string frame_scanned_at_sql(const std::string& frame_row = "frame");

// Each frame's stored header (the JSON text of its FITS cards), in a table of
// its own keyed by the frame's id: in the frame row, kilobytes in the middle
// of it, every write of the row (a verdict, a block) rewrote them. A frame
// without a header has no row here; a frame's removal takes its header along.
inline constexpr const char* kFrameHeader = "frame_header";
// The table and its trigger, as revision 0018 creates them.
const std::vector<std::string>& header_objects_sql();

// Creates every table (with its indexes) that does not exist yet, and the
// file-name search index when it does not exist, on the
// connection as it is (inside the caller's transaction, if any).
void create_all(Connection& conn);

// The whole schema as one SQL script (tables, indexes, then the search index),
// as a new database gets it.
std::string schema_script();

}  // namespace schema
}  // namespace keldary::db
