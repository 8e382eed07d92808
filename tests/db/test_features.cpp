// Feature switches stored in the catalogue's "features" setting.
#include "db/engine.h"
#include "db/features.h"
#include "db/models.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace keldary;

namespace {

// Writes the setting directly, past features::save, so the reader can meet text of any shape. The
// delete comes first so that repeated calls in one test leave a single row. An absent text is
// stored as SQL NULL, which is a different case from having no row at all.
void store_raw(const std::optional<std::string>& text)
{
    db::session_scope([&](db::Session& s) {
        s.execute("DELETE FROM app_setting WHERE \"key\" = 'features'");
        s.execute("INSERT INTO app_setting (\"key\", value) VALUES ('features', ?)", text);
    });
}

bool orbel()
{
    return db::session_scope([](db::Session& s) { return features::orbel_enabled(s); });
}

}  // namespace

TEST(Features, NoRowMeansOff)
{
    test::TempDataHome home;
    EXPECT_FALSE(orbel());
    EXPECT_EQ(db::session_scope([](db::Session& s) { return features::load(s); }), features::DEFAULTS);
}

TEST(Features, StoredValuesReadByTheirTruth)
{
    test::TempDataHome home;
    // Truth follows the JSON value and not its wording: "no" and [0] are non-empty and count as
    // on, while 0.0, "", [] and {} count as off. A missing key, a top level that is not an object,
    // unparsable text and NULL all read as off without an error.
    const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
        {R"({"orbel": true})", true},
        {R"({"orbel": false})", false},
        {R"({"orbel": 1})", true},
        {R"({"orbel": 0})", false},
        {R"({"orbel": 0.0})", false},
        {R"({"orbel": 2.5})", true},
        {R"({"orbel": "no"})", true},
        {R"({"orbel": ""})", false},
        {R"({"orbel": null})", false},
        {R"({"orbel": []})", false},
        {R"({"orbel": [0]})", true},
        {R"({"orbel": {}})", false},
        {R"({})", false},
        {R"({"other": true})", false},
        {R"([true])", false},
        {R"(1)", false},
        {R"("orbel")", false},
        {R"(not json)", false},
        {std::nullopt, false},
    };
    for (const auto& [text, expected] : cases) {
        store_raw(text);
        EXPECT_EQ(orbel(), expected) << (text ? *text : "NULL");
    }
}

TEST(Features, SaveInsertsThenReplacesTheWholeObject)
{
    test::TempDataHome home;
    db::session_scope([](db::Session& s) { features::save(s, features::Features{true}); });
    EXPECT_TRUE(orbel());
    // The extra key is put there to be lost: after the save the stored text is exactly the one-key
    // object, so save does not merge with what it finds.
    store_raw(R"({"orbel": true, "legacy": 3})");
    db::session_scope([](db::Session& s) { features::save(s, features::Features{false}); });
    auto stored = db::session_scope(
        [](db::Session& s) { return s.scalar_text("SELECT value FROM app_setting WHERE \"key\" = 'features'"); });
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, R"({"orbel": false})");
    EXPECT_EQ(db::session_scope([](db::Session& s) { return features::load(s); }), features::Features{false});
}

TEST(Features, SaveIsUndoneWithItsUnitOfWork)
{
    test::TempDataHome home;
    // The exception has to leave session_scope for the save to be undone; the check afterwards
    // reads through a new session.
    EXPECT_THROW(db::session_scope([](db::Session& s) {
                     features::save(s, features::Features{true});
                     throw std::runtime_error("later step failed");
                 }),
                 std::runtime_error);
    EXPECT_FALSE(orbel());
}
