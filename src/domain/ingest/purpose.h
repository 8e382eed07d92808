#pragma once
// Capture purpose and ignore rules. Snapshots and framing tests are valid
// lights, but counting them as project exposure invents integration time; a
// raw light therefore carries a reversible purpose with the source of that
// statement. Ignore rules name volume-relative folders the scan leaves alone.
// Both kinds of rule are kept per storage location and never nest.
#include "base/errors.h"
#include "db/models.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldary::capture_purpose {

inline const std::string SCIENCE = "science";
inline const std::string AUXILIARY = "auxiliary";
inline const std::string MANUAL = "manual";
inline const std::string SNAPSHOT_PATH = "snapshot_path";
inline const std::string PATH_RULE = "path_rule";

// Whether a component of the path (the file name included) is a snapshot folder name.
bool is_snapshot_path(const std::string& relative_path);
// (purpose, source) the scan gives a light without a decided purpose: a
// covering rule first, then a snapshot folder; absent otherwise.
std::optional<std::pair<std::string, std::string>>
automatic_classification(const std::string& relative_path, const std::optional<std::string>& frame_type,
                         const std::vector<std::string>& rule_paths);

std::vector<db::CapturePurposeRule> rules_for_location(db::Session& db, int64_t location_id);
std::vector<db::CapturePurposeRule> all_rules(db::Session& db);
// The closest rule covering the path (itself, an ancestor or the volume root).
std::optional<db::CapturePurposeRule> effective_rule(db::Session& db, int64_t location_id,
                                                     const std::string& relative_path);
// Marks the subtree auxiliary; returns the covering rule unchanged when one exists.
db::CapturePurposeRule add_auxiliary_rule(db::Session& db, int64_t location_id, const std::string& relative_path);
// Removes the rule covering the path; frames keep the purpose they were given.
std::optional<db::CapturePurposeRule> remove_rule(db::Session& db, int64_t location_id,
                                                  const std::string& relative_path);
// Sets the purpose of a capture block's raw lights by hand; returns how many changed.
int set_session_purpose(db::Session& db, int64_t session_id, const std::string& purpose);

}  // namespace keldary::capture_purpose

namespace keldary::ignored_paths {

// The path asked for is already covered by an ignore rule; the message is
// that rule's relative path.
class AlreadyIgnoredError : public ValueError {
public:
    explicit AlreadyIgnoredError(db::IgnoredPath rule)
        : ValueError("AlreadyIgnoredError", rule.relative_path), rule_(std::move(rule))
    {}
    const db::IgnoredPath& rule() const { return rule_; }

private:
    db::IgnoredPath rule_;
};

std::vector<db::IgnoredPath> rules_for_location(db::Session& db, int64_t location_id);
std::vector<db::IgnoredPath> all_rules(db::Session& db);
std::optional<db::IgnoredPath> effective_rule(db::Session& db, int64_t location_id, const std::string& relative_path);
// The closest of the given rules covering the path (for callers holding the
// rules already, such as the scan).
std::optional<db::IgnoredPath> closest(const std::vector<db::IgnoredPath>& rules, const std::string& relative_path);
// Ignores the path; raises AlreadyIgnoredError when a rule covers it already.
db::IgnoredPath ignore(db::Session& db, int64_t location_id, const std::string& relative_path);
// Removes the rule covering the path (possibly an ancestor's).
std::optional<db::IgnoredPath> stop_ignoring(db::Session& db, int64_t location_id, const std::string& relative_path);

}  // namespace keldary::ignored_paths
