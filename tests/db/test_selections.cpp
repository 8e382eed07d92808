// The frame rules against their per-row twins: code that decides on frames in
// hand (the bulk writer's rollup sums, the organiser) must count exactly what
// the catalogue's conditions count.
#include "db/selections.h"
#include "db/sqlite.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using namespace keldary;

namespace {

using Text = std::optional<std::string>;

struct Row {
    Text frame_type, processing_origin, capture_purpose;
    std::string analysis_status = "included";
};

std::string shown(const Text& t) { return t ? "'" + *t + "'" : "NULL"; }

std::string name_of(const Row& r)
{
    return "type " + shown(r.frame_type) + ", origin " + shown(r.processing_origin) + ", purpose " +
        shown(r.capture_purpose) + ", status '" + r.analysis_status + "'";
}

// Every combination of the values the rules look at, and values beside them
// (an empty purpose, a purpose nobody writes, a type in capitals).
std::vector<Row> rows()
{
    std::vector<Row> out;
    for (const Text& type : {Text("light"), Text("flat"), Text("Light"), Text()})
        for (const Text& origin : {Text(), Text("stacked"), Text(selections::INCOMPLETE_ORIGIN)})
            for (const Text& purpose : {Text(), Text("science"), Text("auxiliary"), Text(""), Text("framing")})
                out.push_back({type, origin, purpose});
    for (const char* status : {"excluded", "pending", "Included", ""})
        out.push_back({Text("light"), Text(), Text(), status});
    return out;
}

struct Rule {
    const char* name;
    std::function<std::string(const std::string& row)> sql;
    std::function<bool(const Row&)> in_hand;
};

}  // namespace

// Each rule, in each of its spellings and over a named row, says of every
// frame what its twin says of the same frame in hand.
TEST(Selections, EveryRuleAgreesWithItsTwinOnEveryFrame)
{
    const std::vector<Rule> rules = {
        {"raw_frames_only", selections::raw_frames_only,
         [](const Row& r) { return !selections::is_artifact(r.processing_origin); }},
        {"all_raw_lights", selections::all_raw_lights,
         [](const Row& r) { return selections::is_raw_light(r.frame_type, r.processing_origin); }},
        {"raw_light_terms", selections::raw_light_terms,
         [](const Row& r) { return selections::is_raw_light(r.frame_type, r.processing_origin); }},
        {"raw_lights", selections::raw_lights,
         [](const Row& r) {
             return selections::is_project_light(r.frame_type, r.processing_origin, r.capture_purpose);
         }},
        {"raw_science_light_terms", selections::raw_science_light_terms,
         [](const Row& r) {
             return selections::is_project_light(r.frame_type, r.processing_origin, r.capture_purpose);
         }},
        {"auxiliary_lights", selections::auxiliary_lights,
         [](const Row& r) {
             return selections::is_auxiliary_light(r.frame_type, r.processing_origin, r.capture_purpose);
         }},
        {"included", selections::included, [](const Row& r) { return selections::is_included(r.analysis_status); }},
        {"included_terms", selections::included_terms,
         [](const Row& r) { return selections::is_included(r.analysis_status); }},
        {"incomplete_frames", selections::incomplete_frames,
         [](const Row& r) { return selections::is_incomplete(r.processing_origin); }},
        {"processed_frames", selections::processed_frames,
         [](const Row& r) {
             return selections::is_artifact(r.processing_origin) && !selections::is_incomplete(r.processing_origin);
         }},
    };
    db::Connection conn(":memory:");
    conn.exec("CREATE TABLE frame (frame_type TEXT, processing_origin TEXT, capture_purpose TEXT,"
              " analysis_status TEXT)");
    const auto cases = rows();
    for (const auto& r : cases) {
        auto insert = conn.prepare("INSERT INTO frame VALUES (?, ?, ?, ?)");
        insert->bind_all(r.frame_type, r.processing_origin, r.capture_purpose, r.analysis_status);
        insert->run();
    }
    // The bare column names, the table's name, an alias, and the table's name
    // kept off its indexes.
    const std::vector<std::pair<std::string, std::string>> rows_named = {
        {"", "FROM frame"}, {"frame", "FROM frame"}, {"f", "FROM frame AS f"}, {"+frame", "FROM frame"}};
    for (const auto& rule : rules) {
        for (const auto& [row, from] : rows_named) {
            auto st =
                conn.prepare("SELECT CASE WHEN " + rule.sql(row) + " THEN 1 ELSE 0 END " + from + " ORDER BY rowid");
            for (const auto& r : cases) {
                SCOPED_TRACE(std::string(rule.name) + " over \"" + row + "\": " + name_of(r));
                ASSERT_TRUE(st->step());
                EXPECT_EQ(st->get_int(0) != 0, rule.in_hand(r));
            }
        }
    }
}
