/*
 * Stores named option sets as rows of analysis_profile and reads them back as snapshots. Writes
 * pass through two forms of the name, the cleaned one for display and the folded one for the
 * uniqueness check, while record_for builds the JSON that goes into config. Create, update and
 * rename then flush and read the row again, so the caller gets what the table holds. The name sits
 * both in its column and inside the record, and the writes keep the two in step.
 */
#include "domain/night/analysis_profiles.h"

#include "base/text.h"
#include "base/timeutil.h"
#include "db/engine.h"

#include <QString>

namespace keldary::analysis_profiles {

namespace {

// Reads by position, so the indexes must follow the column order in kColumns. A null, unparsable
// or non-object config leaves the default empty object instead of failing the read.
AnalysisProfile read_profile(const db::Statement& st)
{
    AnalysisProfile p;
    p.id = st.get_int(0);
    p.name = st.get_text(1);
    if (!st.is_null(2))
        if (auto config = json_try_loads(st.get_text(2)); config && config->is_object()) p.config = std::move(*config);
    p.created_at = st.get_text(3);
    p.updated_at = st.get_text(4);
    return p;
}

// The trailing blank lets callers append WHERE or ORDER BY directly.
const char* const kColumns = "SELECT id, name, config, created_at, updated_at FROM analysis_profile ";

AnalysisProfile row_or_throw(db::Session& db, int64_t profile_id)
{
    auto& st = db.prepare(std::string(kColumns) + "WHERE id = ?");
    st.bind_all(profile_id);
    if (!st.step()) {
        // The statement is held by reference and outlives this call, so it is reset before the
        // throw as well as on the normal path.
        st.reset();
        throw UnknownProfile("unknown analysis profile " + std::to_string(profile_id));
    }
    AnalysisProfile p = read_profile(st);
    st.reset();
    return p;
}

// The raw stored record (null or whatever object/value it holds), for merging.
std::optional<Json> stored_record(db::Session& db, int64_t profile_id)
{
    const auto text = db.scalar_text("SELECT config FROM analysis_profile WHERE id = ?", profile_id);
    if (!text) return std::nullopt;
    return json_try_loads(*text);
}

// A rename passes its own id as exclude: changing "Ha Set" to "HA  set" gives the same normalised
// name, and the row found is the profile itself.
void refuse_duplicate(db::Session& db, const std::string& normalized, std::optional<int64_t> exclude)
{
    const auto holder = db.scalar_int("SELECT id FROM analysis_profile WHERE normalized_name = ?", normalized);
    if (holder && (!exclude || *holder != *exclude)) throw DuplicateProfileName(normalized);
}

// A write the unique column refused: another writer took the name meanwhile.
template <class F>
void write_guarded(const std::string& normalized, F&& write)
{
    try {
        write();
    } catch (const IntegrityError&) {
        throw DuplicateProfileName(normalized);
    }
}

}  // namespace

std::string normalize(const std::string& name) { return casefold(collapse_white_space(name)); }

std::string clean_name(const std::string& name)
{
    std::string cleaned = collapse_white_space(name);
    if (cleaned.empty()) throw ValueError("a profile needs a name");
    return cleaned;
}

std::vector<AnalysisProfile> profiles(db::Session& db)
{
    auto& st = db.prepare(std::string(kColumns) + "ORDER BY normalized_name");
    std::vector<AnalysisProfile> out;
    while (st.step()) out.push_back(read_profile(st));
    st.reset();
    return out;
}

// With previous lines {A: 1-option object, B: old} and incoming lines {B: new}, the result holds A
// as it was and B as new. Previous line values that are not objects are dropped.
Json record_for(const std::optional<Json>& previous,
                const std::optional<analysis_options::NightAnalysisOptions>& options, const std::string& name)
{
    const Json incoming = options ? options->as_record() : Json::object();
    Json lines = Json::object();
    if (previous && previous->is_object())
        if (auto it = previous->find("lines"); it != previous->end() && it->is_object())
            for (const auto& [key, value] : it->items())
                if (value.is_object()) lines[key] = value;
    if (auto it = incoming.find("lines"); it != incoming.end() && it->is_object())
        for (const auto& [key, value] : it->items()) lines[key] = value;
    Json result = previous && previous->is_object() ? *previous : Json::object();
    // This also copies the incoming "lines" over the previous ones, so the merged lines must be
    // assigned after the loop.
    for (const auto& [key, value] : incoming.items()) result[key] = value;
    result["version"] = 1;
    result["name"] = name;
    result["lines"] = std::move(lines);
    return result;
}

AnalysisProfile create(db::Session& db, const std::string& name, const analysis_options::NightAnalysisOptions& options)
{
    const std::string cleaned = clean_name(name);
    const std::string normalized = normalize(cleaned);
    refuse_duplicate(db, normalized, std::nullopt);
    const std::string record = json_dumps(record_for(std::nullopt, options, cleaned));
    const std::string created_at = now_iso();
    // A second clock reading, so a new profile's two stamps may differ slightly.
    const std::string updated_at = now_iso();
    write_guarded(normalized, [&] {
        db.execute("INSERT INTO analysis_profile (name, normalized_name, config, created_at, updated_at) "
                   "VALUES (?, ?, ?, ?, ?)",
                   cleaned, normalized, record, created_at, updated_at);
    });
    // Taken straight after the insert, before another insert on this connection can change it.
    const int64_t id = db.last_insert_id();
    db.flush();
    return row_or_throw(db, id);
}

AnalysisProfile update(db::Session& db, int64_t profile_id, const analysis_options::NightAnalysisOptions& options)
{
    const AnalysisProfile row = row_or_throw(db, profile_id);
    const std::string record = json_dumps(record_for(stored_record(db, profile_id), options, row.name));
    db.execute("UPDATE analysis_profile SET config = ?, updated_at = ? WHERE id = ?", record, now_iso(), profile_id);
    db.flush();
    return row_or_throw(db, profile_id);
}

AnalysisProfile rename(db::Session& db, int64_t profile_id, const std::string& name)
{
    // Called only for its throw: an unknown id is reported before any fault in the name.
    row_or_throw(db, profile_id);
    const std::string cleaned = clean_name(name);
    const std::string normalized = normalize(cleaned);
    refuse_duplicate(db, normalized, profile_id);
    // Without options the incoming record is empty, so the stored settings carry over.
    const std::string record = json_dumps(record_for(stored_record(db, profile_id), std::nullopt, cleaned));
    write_guarded(normalized, [&] {
        db.execute("UPDATE analysis_profile SET name = ?, normalized_name = ?, config = ?, updated_at = ? WHERE id = ?",
                   cleaned, normalized, record, now_iso(), profile_id);
    });
    db.flush();
    return row_or_throw(db, profile_id);
}

void delete_profile(db::Session& db, int64_t profile_id)
{
    db.execute("DELETE FROM analysis_profile WHERE id = ?", profile_id);
    db.flush();
}

}  // namespace keldary::analysis_profiles
