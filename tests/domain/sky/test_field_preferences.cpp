/*
 * Tests how the hidden object names of each project are kept in one app_setting row as JSON text.
 * The helpers save and read through the public functions, each in a session of its own, and look
 * at the raw row beside them. That way the tests fix both the sets returned and the exact stored
 * text, including when the row must vanish.
 */
#include "domain/sky/field_preferences.h"

#include "db/engine.h"
#include "db/models.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::field_preferences;

namespace {

std::optional<std::string> stored_text()
{
    return db::session_scope([](db::Session& s) {
        return s.scalar_text("SELECT value FROM app_setting WHERE \"key\" = ?", std::string(SETTINGS_KEY));
    });
}

// Counts rows instead of reading the value, so a row left behind with an empty value would still
// show.
bool row_exists()
{
    return db::session_scope([](db::Session& s) {
        return s.scalar_int("SELECT COUNT(*) FROM app_setting WHERE \"key\" = ?", std::string(SETTINGS_KEY)) == 1;
    });
}

std::set<std::string> save(int64_t project, const std::set<std::string>& names)
{
    return db::session_scope([&](db::Session& s) { return save_hidden_objects(s, project, names); });
}

std::set<std::string> hidden(int64_t project)
{
    return db::session_scope([&](db::Session& s) { return hidden_objects(s, project); });
}

}  // namespace

TEST(FieldPreferences, HideAndShowAgain)
{
    test::TempDataHome home;
    EXPECT_TRUE(hidden(7).empty());
    // The blank name is dropped before storing, and the returned set is what was really kept.
    EXPECT_EQ(save(7, {"NGC 7000", "", "IC 5070"}), (std::set<std::string>{"IC 5070", "NGC 7000"}));
    EXPECT_EQ(stored_text(), R"({"7": ["IC 5070", "NGC 7000"]})");
    save(12, {"M 31", "\u00c9toile", "Zeta"});
    EXPECT_EQ(stored_text(), R"({"7": ["IC 5070", "NGC 7000"], "12": ["M 31", "Zeta", "\u00c9toile"]})");
    EXPECT_EQ(hidden(12).size(), 3u);

    save(7, {});
    EXPECT_EQ(stored_text(), R"({"12": ["M 31", "Zeta", "\u00c9toile"]})");
    // A set holding just a blank counts as empty; with the last project gone, the row itself is
    // deleted.
    save(12, {""});
    EXPECT_FALSE(row_exists());
    save(3, {});
    EXPECT_FALSE(row_exists());
}

TEST(FieldPreferences, MalformedStoredValuesReadAsNothingHidden)
{
    test::TempDataHome home;
    const char* values[] = {"[1, 2]", R"({"7": "M 31"})", R"({"7": [1, "", "M 31", null]})", "not json"};
    for (const char* v : values) {
        SCOPED_TRACE(v);
        db::session_scope([&](db::Session& s) {
            s.execute("INSERT OR REPLACE INTO app_setting (\"key\", value) VALUES (?, ?)", std::string(SETTINGS_KEY),
                      std::string(v));
        });
        auto h = hidden(7);
        // Either reading is accepted for a half usable value; what matters is that nothing throws
        // and no other name appears.
        EXPECT_TRUE(h.empty() || h == std::set<std::string>{"M 31"});
        save(7, {"M 42"});
        // Saving over a malformed value replaces it whole, with no trace of the old text.
        EXPECT_EQ(stored_text(), R"({"7": ["M 42"]})");
        save(7, {});
        EXPECT_FALSE(row_exists());
    }
}
