/*
 * Exercises two operations on a stored project: editing its status, rating and notes, and renaming
 * it. Each call runs in a session scope of its own, and results are then read back in a fresh
 * scope, so the assertions see what was kept rather than values still held by the caller. Renaming
 * has two steps: a plan lists blockers and notes without changing the row, and the rename itself
 * works that plan out again from the typed text. Refusals arrive as exceptions, and the tests
 * check both their wording and that the row stayed as it was.
 */
#include "base/errors.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/projects/projects.h"
#include "projects_catalogue.h"

#include <gtest/gtest.h>

using namespace keldary;
using projects::Edit;
using projects::RenamePlan;

namespace {

class ProjectEdits : public test::ProjectsCatalogue {
protected:
    // Reads the row in its own scope, after the scope under test has ended. The result is
    // dereferenced without a check, so the id must belong to an existing project.
    db::Project row(int64_t id)
    {
        return *db::session_scope([&](db::Session& s) { return db::get<db::Project>(s, id); });
    }
};

}  // namespace

TEST_F(ProjectEdits, UpdateSetsOnlyWhatIsPassedAndChecksEverythingFirst)
{
    const int64_t p = project("M 31");
    for (const char* status : {"inactive", "completed", "active"}) {
        SCOPED_TRACE(status);
        db::session_scope([&](db::Session& s) { projects::update_project(s, p, std::string(status)); });
        EXPECT_EQ(row(p).status, status);
    }
    // An Edit has three states: left out or {} keeps the stored value, a value sets it, and one
    // built from nullopt clears it. The notes are trimmed before storing, so the padded text comes
    // back as "first light".
    auto updated = db::session_scope([&](db::Session& s) {
        return projects::update_project(s, p, std::nullopt, Edit<int64_t>(4),
                                        Edit<std::string>(std::string("  first light  ")));
    });
    EXPECT_EQ(updated.rating, 4);
    EXPECT_EQ(row(p).notes, "first light");
    // Passing only a status leaves rating and notes alone.
    db::session_scope([&](db::Session& s) { projects::update_project(s, p, std::string("completed")); });
    EXPECT_EQ(row(p).rating, 4);
    EXPECT_EQ(row(p).notes, "first light");
    // Passing none clears; blank notes are stored as null.
    db::session_scope([&](db::Session& s) {
        projects::update_project(s, p, std::nullopt, Edit<int64_t>(std::nullopt),
                                 Edit<std::string>(std::string(" \t ")));
    });
    EXPECT_FALSE(row(p).rating);
    EXPECT_FALSE(row(p).notes);

    struct Case {
        const char* name;
        std::optional<std::string> status;
        Edit<int64_t> rating;
        const char* message;
    };
    // The last case pairs a valid status with a bad rating. The row holds "completed" here, so if
    // the status were written before the rating was checked, "inactive" would show up below.
    const std::vector<Case> refused{
        {"archived", std::string("archived"), {}, "unknown project status 'archived'"},
        {"rating 0", std::nullopt, Edit<int64_t>(0), "project rating must be between 1 and 5"},
        {"rating 6 after a good status", std::string("inactive"), Edit<int64_t>(6),
         "project rating must be between 1 and 5"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // Even a caller that commits after catching finds the row unchanged.
        db::session_scope([&](db::Session& s) {
            try {
                // Valid notes go along with each refused value. The stored notes are null at this
                // point, so an "x" in the row would reveal a partial write.
                projects::update_project(s, p, c.status, c.rating, Edit<std::string>(std::string("x")));
                ADD_FAILURE() << "not refused";
            } catch (const ValueError& e) {
                EXPECT_STREQ(e.what(), c.message);
            }
        });
        EXPECT_EQ(row(p).status, "completed");
        EXPECT_FALSE(row(p).notes);
    }
    try {
        db::session_scope([&](db::Session& s) { projects::update_project(s, 999, std::string("active")); });
        ADD_FAILURE();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "unknown project 999");
    }
}

TEST_F(ProjectEdits, PlanRenameReportsBlockersAndNotesInOrder)
{
    const int64_t p = project("North America");
    project("Pelican");
    for (int i = 0; i < 120; ++i) frame({.project_id = p});
    db::session_scope([&](db::Session& s) {
        s.execute("INSERT INTO object_alias (raw_object, project_id) VALUES ('NAN', ?), ('n america', ?)", p, p);
    });
    struct Case {
        const char* typed;
        int64_t id;
        std::string name;
        std::vector<std::string> blockers;
        std::vector<std::string> notes;
    };
    // These notes depend on the project, not on the typed name: it has frames and aliases, so they
    // appear even when a blocker rules the rename out.
    const std::vector<std::string> counts{"folders_keep_old_name", "aliases_follow"};
    // "  North   America " earns two notes: cleaning changes the typed text, and the cleaned name
    // equals the current one. For id 999 the name is still checked, so "name_taken" follows
    // "unknown_project", but there are no frames or aliases to note.
    const std::vector<Case> cases{
        {"ngc7000", p, "NGC 7000", {}, {"normalised", "folders_keep_old_name", "aliases_follow"}},
        {"North America", p, "North America", {}, {"unchanged", "folders_keep_old_name", "aliases_follow"}},
        {"  North   America ",
         p,
         "North America",
         {},
         {"normalised", "unchanged", "folders_keep_old_name", "aliases_follow"}},
        {"Pelican", p, "Pelican", {"name_taken"}, counts},
        {"pelican", p, "pelican", {}, counts},  // another letter case of a proper name is another name
        {" \t", p, "", {"empty"}, counts},
        {"", p, "", {"empty"}, counts},
        {"Pelican", 999, "Pelican", {"unknown_project", "name_taken"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("typed '") + c.typed + "'");
        RenamePlan plan = db::session_scope([&](db::Session& s) { return projects::plan_rename(s, c.id, c.typed); });
        EXPECT_EQ(plan.name, c.name);
        EXPECT_EQ(plan.blockers, c.blockers);
        EXPECT_EQ(plan.notes, c.notes);
        EXPECT_EQ(plan.typed, c.typed);
        if (c.id == p) {
            EXPECT_EQ(plan.current_name, "North America");
            EXPECT_EQ(plan.frames, 120);
            EXPECT_EQ(plan.aliases, 2);
        } else {
            EXPECT_EQ(plan.current_name, "");
            EXPECT_EQ(plan.frames, 0);
        }
    }
}

TEST_F(ProjectEdits, RenameWorksThePlanOutAgainAndRefusesAStaleOne)
{
    const int64_t p = project("ngc 7000 wrong");
    auto preview = db::session_scope([&](db::Session& s) { return projects::plan_rename(s, p, "ngc7000"); });
    EXPECT_TRUE(preview.possible());
    project("NGC 7000");  // a scan made the project meanwhile
    try {
        // The rename receives the typed text, not the preview, so it meets the "NGC 7000" created
        // in between and refuses with "name_taken".
        db::session_scope([&](db::Session& s) { projects::rename_project(s, p, "ngc7000"); });
        ADD_FAILURE() << "not refused";
    } catch (const projects::RenameRefused& e) {
        EXPECT_EQ(e.blockers(), (std::vector<std::string>{"name_taken"}));
        EXPECT_STREQ(e.what(), "name_taken");
        EXPECT_EQ(e.kind(), "RenameRefused");
    }
    EXPECT_EQ(row(p).name, "ngc 7000 wrong");
    // The message joins the blockers with a comma and a space, and falls back to "refused" when
    // the list is empty.
    EXPECT_STREQ(projects::RenameRefused({}).what(), "refused");
    EXPECT_STREQ(projects::RenameRefused({"unknown_project", "empty"}).what(), "unknown_project, empty");

    // The stored name is the normalised one, so "sh2-155" is kept as "Sh2 155", and the returned
    // project must agree with the row.
    auto done = db::session_scope([&](db::Session& s) { return projects::rename_project(s, p, "sh2-155"); });
    EXPECT_EQ(done.name, row(p).name);
    EXPECT_EQ(row(p).name, "Sh2 155");
    // Renaming to the current name is allowed.
    EXPECT_NO_THROW(db::session_scope([&](db::Session& s) { projects::rename_project(s, p, "Sh2 155"); }));
}
