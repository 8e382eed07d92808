#pragma once
// Where one raw light stands after the window assessment: every line usable,
// some, none, or not judged by the model. Pots are computed on each read from
// the stored line verdicts and never stored; the quarantine, the per-line
// working sets and the project dossier all sort frames by this one rule.
#include "base/json.h"
#include "db/engine.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace keldary::safety {

inline constexpr const char* POT_KEEP = "keep";
inline constexpr const char* POT_PARTIAL = "partial";
inline constexpr const char* POT_REJECT = "reject";
inline constexpr const char* POT_UNASSESSED = "unassessed";

// Every total is given in this order.
inline constexpr std::array<std::string_view, 4> POTS{"keep", "partial", "reject", "unassessed"};

// The label of a pot key; empty for an unknown key.
std::string_view pot_label(std::string_view pot);

struct PotVerdict {
    std::string pot;
    std::vector<std::string> usable_lines;    // in the order the verdict lists them
    std::vector<std::string> unusable_lines;  // same
    bool operator==(const PotVerdict&) const = default;
};

// The pot of one frame from its verdict source and stored detail. Only the
// model's own verdict sorts a frame: a hand verdict, the undecided state, a
// detail that is no object or lists no line leave it "unassessed". A line is
// usable only when its "usable" member is JSON true; entries that are no
// objects are passed over. Reads no database.
PotVerdict pot_of(const std::optional<std::string>& source, const std::optional<Json>& detail);

// One object entry of a stored detail's "lines", as the pots and working sets
// read it: the name only when it is a string, usable only when JSON true, the
// bandwidth only when it is a number.
struct VerdictLine {
    std::optional<std::string> line;
    bool usable = false;
    std::optional<double> bandwidth_nm;
    bool operator==(const VerdictLine&) const = default;
};

// The object entries of a stored detail's "lines" in their order, read in one
// pass over the text without building the document; the same entries the
// parsed document gives (a repeated member counts with its last value).
// Absent where the detail gives no lines to judge by: no JSON, no object,
// "lines" missing or no array.
std::optional<std::vector<VerdictLine>> verdict_lines(std::string_view detail_text);

// verdict_lines for many details in a row (a whole catalogue's): the reader
// keeps its entries between details, so plain ones cost no allocation.
class VerdictLineReader {
public:
    // The entries verdict_lines gives for the text, null where it gives none.
    // Valid until the next read.
    const std::vector<VerdictLine>* read(std::string_view detail_text);
    // The same entries from the detail's narrow stored form (a value of
    // `frame.analysis_lines` other than the mark that the detail must be
    // read itself), null where it gives none.
    const std::vector<VerdictLine>* read_narrow(std::string_view stored);

private:
    std::vector<VerdictLine> entries_;
};

// The narrow stored form of a verdict's lines as the assessment writes it
// beside the detail, for the entries given; the form the catalogue's own
// rule gives for the detail holding exactly these entries.
std::string narrow_verdict_lines(const std::vector<VerdictLine>& lines);

// The verdict lines of the raw lights a read steps through, from the narrow
// column the verdict index holds; a row whose narrow value says the detail
// must be read has it read by id, in the same snapshot.
class StoredVerdictLines {
public:
    explicit StoredVerdictLines(db::Session& db) : db_(db) {}
    // The entries of the current row, from its id and narrow value columns;
    // null where it gives none.
    const std::vector<VerdictLine>* read(db::Statement& st, int id_col, int narrow_col);

private:
    db::Session& db_;
    VerdictLineReader reader_;
};

// pot_of over stored detail text, with its one pass.
PotVerdict pot_of_text(const std::optional<std::string_view>& source, const std::optional<std::string_view>& detail);
// The pot of the entries verdict_lines gave, with or without their names.
PotVerdict pot_of_lines(const std::vector<VerdictLine>& lines);
std::string_view pot_key_of_lines(const std::vector<VerdictLine>& lines);

}  // namespace keldary::safety
