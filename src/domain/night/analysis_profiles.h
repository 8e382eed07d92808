#pragma once
// The library of named night configurations: each profile keeps an options
// record in exactly the form a capture block stores it, so a choice of lines,
// aggregate, coverage and clock windows is written once and reused. Nothing
// links a capture block or a verdict to a profile; changing or deleting one
// leaves every stored night as it is. Every operation flushes; the caller commits.
#include "base/errors.h"
#include "base/json.h"
#include "domain/night/analysis_options.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::analysis_profiles {

// The name is taken; the message is the normalised name.
KELDARY_DEFINE_ERROR(DuplicateProfileName, ValueError)
// No profile has the id; "unknown analysis profile <id>".
KELDARY_DEFINE_ERROR(UnknownProfile, ValueError)

// A detached snapshot of one stored profile.
struct AnalysisProfile {
    int64_t id = 0;
    std::string name;
    Json config = Json::object();  // an empty object when the column holds no object
    std::string created_at;
    std::string updated_at;
};

// Runs of white space become one blank, ends trimmed, then full case folding:
// the comparison form that carries the uniqueness rule.
std::string normalize(const std::string& name);
// The same white-space cleaning without folding: the stored display name.
// ValueError "a profile needs a name" when nothing is left.
std::string clean_name(const std::string& name);

// Every profile, ascending by normalised name in code-point order.
std::vector<AnalysisProfile> profiles(db::Session& db);
AnalysisProfile create(db::Session& db, const std::string& name, const analysis_options::NightAnalysisOptions& options);
// Merges the options into the stored record; the name stays.
AnalysisProfile update(db::Session& db, int64_t profile_id, const analysis_options::NightAnalysisOptions& options);
// Renames; the record is kept, only its "name" follows.
AnalysisProfile rename(db::Session& db, int64_t profile_id, const std::string& name);
// Removes the row; an unknown id does nothing.
void delete_profile(db::Session& db, int64_t profile_id);
// The record to store: the previous record with the incoming options laid over
// it, lines replaced whole by key, "version" 1 and "name" the given name.
Json record_for(const std::optional<Json>& previous,
                const std::optional<analysis_options::NightAnalysisOptions>& options, const std::string& name);

}  // namespace keldary::analysis_profiles
