/*
 * Checks the named analysis profiles kept in the database: how names are cleaned and compared, and
 * how profiles are created, renamed, updated, listed and deleted. A name is stored as cleaned,
 * next to a folded form that decides on duplicates and on the order of the list. The profile's
 * name is also written into its config, so create, rename and update have to keep the two in step.
 * Saving a profile's config to a night copies it, which leaves the night independent of the
 * profile.
 */
#include "base/errors.h"
#include "db/engine.h"
#include "domain/night/analysis_options.h"
#include "domain/night/analysis_profiles.h"
#include "support/context_catalogue_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

using namespace keldary;
using namespace keldary::analysis_profiles;
using analysis_options::LineOption;
using analysis_options::NightAnalysisOptions;

namespace {

class Profiles : public ::testing::Test {
protected:
    test::TempDataHome home;
};

// The name "incoming" differs from those the tests pass to create, which shows that the options'
// own name is not used. OIII has a manual window so that it can be told apart from a default line.
NightAnalysisOptions two_lines()
{
    return NightAnalysisOptions("incoming", "any_line", 1.0,
                                {{"Ha", LineOption()}, {"OIII", LineOption(true, "manual", {{"22:00", "23:00"}})}});
}

}  // namespace

TEST(ProfileNames, CleaningAndFolding)
{
    // The ideographic space and the tab count as blanks, and a run of blanks becomes one space.
    EXPECT_EQ(clean_name("  Dark\u3000 \t hours "), "Dark hours");
    EXPECT_EQ(normalize("Dark\x1f  HOURS"), "dark hours");
    // Folding goes beyond lower case: the sharp s compares equal to ss.
    EXPECT_EQ(normalize("Straße"), normalize("STRASSE"));
    // A name made only of blanks has nothing left after cleaning and is refused.
    EXPECT_THROW(clean_name(" \u00a0\u2028\x1c"), ValueError);
}

TEST_F(Profiles, CreateRenameUpdateAndDelete)
{
    db::session_scope([&](db::Session& s) {
        const auto p = create(s, "Dark  hours ", two_lines());
        EXPECT_EQ(p.name, "Dark hours");
        EXPECT_EQ(p.config["name"], "Dark hours");
        EXPECT_EQ(p.config["version"], 1);
        EXPECT_EQ(s.scalar_text("SELECT normalized_name FROM analysis_profile WHERE id = ?", p.id), "dark hours");
        try {
            create(s, "DARK Hours", two_lines());
            FAIL() << "a folded duplicate was accepted";
        } catch (const DuplicateProfileName& e) {
            // The error carries the folded name, not the text that was typed.
            EXPECT_STREQ(e.what(), "dark hours");
        }
        // The new name folds to the one this profile already has, and a profile does not count as
        // its own duplicate.
        const auto renamed = rename(s, p.id, "dark HOURS");
        EXPECT_EQ(renamed.name, "dark HOURS");
        EXPECT_EQ(renamed.config["name"], "dark HOURS");
        EXPECT_EQ(renamed.created_at, p.created_at);
        EXPECT_THROW(rename(s, p.id, "   "), ValueError);
        EXPECT_EQ(profiles(s).front().name, "dark HOURS");

        // Update from options naming only Ha keeps the stored OIII object.
        const auto updated =
            update(s, p.id, NightAnalysisOptions("other", "all_lines", 0.5, {{"Ha", LineOption(true, "restrict")}}));
        EXPECT_EQ(updated.config["lines"]["Ha"]["window_mode"], "restrict");
        EXPECT_EQ(updated.config["lines"]["OIII"]["window_mode"], "manual");
        // The options call themselves "other", but update keeps the stored name.
        EXPECT_EQ(updated.config["name"], "dark HOURS");
        EXPECT_EQ(updated.config["aggregate"], "all_lines");
        EXPECT_THROW(update(s, 999, two_lines()), UnknownProfile);
        EXPECT_THROW(rename(s, 999, "x"), UnknownProfile);
        // Deleting an unknown id does nothing, unlike update and rename, which throw.
        delete_profile(s, 999);
        delete_profile(s, p.id);
        EXPECT_TRUE(profiles(s).empty());
    });
}

TEST_F(Profiles, ListedByFoldedNameAndNullConfigReadsEmpty)
{
    db::session_scope([&](db::Session& s) {
        for (const char* name : {"gamma", "Beta", "alpha"}) create(s, name, two_lines());
        s.execute("INSERT INTO analysis_profile (name, normalized_name, config, created_at, updated_at) "
                  "VALUES ('delta', 'delta', NULL, 'x', 'x'), ('eps', 'eps', '{broken', 'x', 'x')");
        std::vector<std::string> names;
        for (const auto& p : profiles(s)) names.push_back(p.name);
        // By plain code point order the capital B would put "Beta" first; the folded form places
        // it after "alpha".
        EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "delta", "eps", "gamma"}));
        const auto listed = profiles(s);
        // Index 2 is "delta" with a NULL config and index 3 is "eps" with broken JSON. Both read
        // as an empty object, so one bad row does not spoil the list.
        EXPECT_EQ(listed[2].config, Json::object());
        EXPECT_EQ(listed[3].config, Json::object());
        // With nothing stored to merge into, the update writes a complete config.
        const auto updated = update(s, listed[2].id, two_lines());
        EXPECT_EQ(updated.config["version"], 1);
        EXPECT_EQ(updated.config["lines"].size(), 2u);
    });
}

TEST_F(Profiles, UniqueColumnRefusalIsADuplicateName)
{
    // Another writer took the name between the look-up and the write: the
    // constraint's refusal is reported as the same error kind.
    db::session_scope([&](db::Session& s) {
        // The trigger fires inside create's own insert, after the look-up found the name free, and
        // adds a row holding "late" first. Its row is named "x", so it does not meet the trigger's
        // condition again.
        s.exec("CREATE TEMP TRIGGER sneak BEFORE INSERT ON analysis_profile WHEN NEW.name = 'Late' BEGIN "
               "INSERT INTO analysis_profile (name, normalized_name, created_at, updated_at) "
               "VALUES ('x', 'late', 'x', 'x'); END");
        EXPECT_THROW(create(s, "Late", two_lines()), DuplicateProfileName);
    });
}

TEST_F(Profiles, DeletingAProfileLeavesNightsAlone)
{
    db::session_scope([&](db::Session& s) {
        test::CatalogueBuilder build(s);
        const int64_t block = build.block();
        const auto p = create(s, "Night profile", two_lines());
        analysis_options::save_record(s, {block}, p.config);
        delete_profile(s, p.id);
        // The night holds its own copy of the config text, so it stays the same after the profile
        // is gone.
        EXPECT_EQ(s.scalar_text("SELECT analysis_config FROM session WHERE id = ?", block), json_dumps(p.config));
    });
}
