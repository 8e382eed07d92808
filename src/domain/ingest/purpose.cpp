/*
 * Decides whether a light counts as science or auxiliary, and which folders are ignored, by
 * matching volume-relative paths against rules stored per location. Both namespaces load a
 * location's rules from the database and let one shared template pick the covering one. Adding a
 * rule first looks for a covering rule, then deletes the rules below the new path, so stored rules
 * don't nest. Writers end in a flush and issue no commit themselves.
 */
#include "domain/ingest/purpose.h"

#include "base/text.h"
#include "domain/ingest/volumes.h"

#include <QString>

namespace keldary {

namespace {

// The closest covering rule: the longest stored path, the first in path order
// among equals (rules arrive ordered by path).
template <class Rule>
std::optional<Rule> closest_rule(const std::vector<Rule>& rules, const std::string& relative_path)
{
    // Rules that cover one path are all ancestors of it or the path itself, so the longer one is
    // the deeper: for "M31/tests/a.fits", "M31/tests" (9) beats "M31" (3). The strict comparison
    // keeps the first of equals, and the test on `best` lets a rule of length zero win when
    // nothing else covers.
    std::optional<Rule> best;
    size_t best_len = 0;
    for (const auto& r : rules) {
        if (!volumes::path_in_tree(relative_path, r.relative_path)) continue;
        size_t len = code_point_count(r.relative_path);
        if (!best || len > best_len) {
            best = r;
            best_len = len;
        }
    }
    return best;
}

}  // namespace

namespace capture_purpose {

bool is_snapshot_path(const std::string& relative_path)
{
    auto canon = volumes::try_canonical_relative_path(relative_path);
    if (!canon) canon = relative_path;
    size_t start = 0;
    const std::string& p = *canon;
    bool ascii = true;
    // Runs one step past the end so that the last component is tested too. In
    // "M31/Snapshots/a.fits" the slash at 13 closes the component begun at 4, nine bytes long,
    // which folds to a match. Whole components must match, so "snapshots_old" does not.
    for (size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/' || p[i] == '\\') {
            const size_t length = i - start;
            // An ASCII name folds to its lower case, so only one of eight or
            // nine letters can be the word; other names go through full folding.
            if (!ascii || length == 8 || length == 9) {
                std::string folded = casefold(p.substr(start, length));
                if (folded == "snapshot" || folded == "snapshots") return true;
            }
            start = i + 1;
            ascii = true;
        } else if (static_cast<unsigned char>(p[i]) >= 0x80) {
            ascii = false;
        }
    }
    return false;
}

std::optional<std::pair<std::string, std::string>>
automatic_classification(const std::string& relative_path, const std::optional<std::string>& frame_type,
                         const std::vector<std::string>& rule_paths)
{
    // An absent frame type compares unequal as well, so it gets no purpose. Rules are tried before
    // the folder name because both give auxiliary and only the recorded source tells them apart.
    if (frame_type != std::string("light")) return std::nullopt;
    for (const auto& rule : rule_paths)
        if (volumes::path_in_tree(relative_path, rule)) return std::make_pair(AUXILIARY, PATH_RULE);
    if (is_snapshot_path(relative_path)) return std::make_pair(AUXILIARY, SNAPSHOT_PATH);
    return std::nullopt;
}

std::vector<db::CapturePurposeRule> rules_for_location(db::Session& db, int64_t location_id)
{
    // The path order settles which rule wins a tie in `closest_rule`; the id makes it repeatable
    // for identical paths.
    return db::select<db::CapturePurposeRule>(
        db, "WHERE storage_location_id = ? ORDER BY relative_path, capture_purpose_rule.id", location_id);
}

std::vector<db::CapturePurposeRule> all_rules(db::Session& db)
{
    return db::select<db::CapturePurposeRule>(db,
                                              "ORDER BY storage_location_id, relative_path, capture_purpose_rule.id");
}

std::optional<db::CapturePurposeRule> effective_rule(db::Session& db, int64_t location_id,
                                                     const std::string& relative_path)
{
    return closest_rule(rules_for_location(db, location_id), relative_path);
}

db::CapturePurposeRule add_auxiliary_rule(db::Session& db, int64_t location_id, const std::string& relative_path)
{
    std::string path = volumes::canonical_relative_path(relative_path);
    auto rules = rules_for_location(db, location_id);
    if (auto covering = closest_rule(rules, path)) return *covering;
    // Nothing covers the path at this point, so whatever lies in its tree is a narrower rule the
    // new one replaces: adding "M31" deletes "M31/tests".
    for (const auto& r : rules)
        if (volumes::path_in_tree(r.relative_path, path)) db::remove(db, r);
    db::CapturePurposeRule rule;
    rule.storage_location_id = location_id;
    rule.relative_path = path;
    rule.purpose = AUXILIARY;
    db::insert(db, rule);
    // Hand decisions stand; every other raw light below the rule follows it.
    std::vector<int64_t> ids;
    {
        // The NULL test is needed because in SQL NULL != 'manual' is not true, and lights with no
        // source yet would be left out. Ids are gathered first and the statement reset, so the
        // updates don't change the table while it is being read.
        auto& st = db.prepare(
            "SELECT id, relative_path FROM frame WHERE storage_location_id = ? AND frame_type = 'light' "
            "AND processing_origin IS NULL AND (capture_purpose_source IS NULL OR capture_purpose_source != 'manual')");
        st.bind_all(location_id);
        while (st.step())
            if (volumes::path_in_tree(st.get_text(1), path)) ids.push_back(st.get_int(0));
        st.reset();
    }
    for (int64_t id : ids)
        db.execute("UPDATE frame SET capture_purpose = ?, capture_purpose_source = ? WHERE id = ?", AUXILIARY,
                   PATH_RULE, id);
    db.flush();
    return rule;
}

std::optional<db::CapturePurposeRule> remove_rule(db::Session& db, int64_t location_id,
                                                  const std::string& relative_path)
{
    // The copy taken here outlives the deleted row and is what the caller gets back. It may be an
    // ancestor's rule, in which case that whole subtree loses its cover.
    auto rule = effective_rule(db, location_id, relative_path);
    if (!rule) return std::nullopt;
    db::remove(db, *rule);
    db.flush();
    return rule;
}

int set_session_purpose(db::Session& db, int64_t session_id, const std::string& purpose)
{
    if (purpose != AUXILIARY && purpose != SCIENCE) throw ValueError("unsupported capture purpose: " + purpose);
    // IS NOT also compares NULLs, so undecided lights are included. A light already auxiliary
    // through a path rule still counts as changed, since its source becomes manual, which shields
    // it from later rules; repeating the call changes nothing.
    int changed = db.execute("UPDATE frame SET capture_purpose = ?, capture_purpose_source = ? WHERE session_id = ? "
                             "AND frame_type = 'light' AND processing_origin IS NULL "
                             "AND (capture_purpose IS NOT ? OR capture_purpose_source IS NOT ?)",
                             purpose, MANUAL, session_id, purpose, MANUAL);
    db.flush();
    return changed;
}

}  // namespace capture_purpose

namespace ignored_paths {

std::vector<db::IgnoredPath> rules_for_location(db::Session& db, int64_t location_id)
{
    return db::select<db::IgnoredPath>(db, "WHERE storage_location_id = ? ORDER BY relative_path, ignored_path.id",
                                       location_id);
}

std::vector<db::IgnoredPath> all_rules(db::Session& db)
{
    return db::select<db::IgnoredPath>(db, "ORDER BY storage_location_id, relative_path, ignored_path.id");
}

std::optional<db::IgnoredPath> closest(const std::vector<db::IgnoredPath>& rules, const std::string& relative_path)
{
    return closest_rule(rules, relative_path);
}

std::optional<db::IgnoredPath> effective_rule(db::Session& db, int64_t location_id, const std::string& relative_path)
{
    return closest_rule(rules_for_location(db, location_id), relative_path);
}

db::IgnoredPath ignore(db::Session& db, int64_t location_id, const std::string& relative_path)
{
    std::string path = volumes::canonical_relative_path(relative_path);
    auto rules = rules_for_location(db, location_id);
    // Unlike `add_auxiliary_rule`, a covering rule is an error here, thrown before anything is
    // deleted or inserted.
    if (auto covering = closest_rule(rules, path)) throw AlreadyIgnoredError(*covering);
    for (const auto& r : rules)
        if (volumes::path_in_tree(r.relative_path, path)) db::remove(db, r);
    db::IgnoredPath rule;
    rule.storage_location_id = location_id;
    rule.relative_path = path;
    db::insert(db, rule);
    db.flush();
    return rule;
}

std::optional<db::IgnoredPath> stop_ignoring(db::Session& db, int64_t location_id, const std::string& relative_path)
{
    auto rule = effective_rule(db, location_id, relative_path);
    if (!rule) return std::nullopt;
    db::remove(db, *rule);
    db.flush();
    return rule;
}

}  // namespace ignored_paths

}  // namespace keldary
