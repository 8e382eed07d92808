// The catalogue schema as created from its declaration, and the record layer's
// defaults, stored forms and owned-collection deletes.
#include "base/errors.h"
#include "db/engine.h"
#include "db/models.h"
#include "db/schema.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <set>

using namespace keldary;
using namespace keldary::db;

namespace {

struct ColumnInfo {
    std::string name, type;
    bool notnull;
    // SQLite reports a column's 1-based position within the primary key, or 0 outside it; the flag
    // keeps membership and drops the position.
    bool pk;
};

// Reads the columns in table order. A table that doesn't exist yields no rows and hence an empty
// vector, not an error, so callers compare the size before they index into it.
std::vector<ColumnInfo> table_info(Session& s, const std::string& table)
{
    auto st = s.conn().prepare("PRAGMA table_info(" + table + ")");
    std::vector<ColumnInfo> out;
    while (st->step()) out.push_back({st->get_text(1), st->get_text(2), st->get_int(3) != 0, st->get_int(5) != 0});
    return out;
}

// Returns the CREATE text that SQLite keeps for a table or an index. An unknown name gives an
// empty string, in which every search comes back as npos, so a check that some word is absent
// means something only beside one that finds a text in the same object.
std::string object_sql(Session& s, const std::string& name)
{
    return s.scalar_text("SELECT sql FROM sqlite_master WHERE name = ?", name).value_or("");
}

class CatalogueTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so each one gets its own data home and
    // no rows carry over from another test.
    test::TempDataHome home;
};

// A storage location, a project and a capture block to hang frames on.
struct Fixture {
    StorageLocation loc;
    Project project;
    ObservingSession block;
};

// Stores the three parent rows inside the caller's session. The project has to be inserted before
// the block, because insert writes the new id into the record and the block copies it from there.
// The returned records carry their ids and can be updated or removed directly.
Fixture make_fixture(Session& s)
{
    Fixture f;
    f.loc.label = "Archive";
    f.loc.volume_id = "vol-1234";
    insert(s, f.loc);
    f.project.name = "M 31";
    insert(s, f.project);
    f.block.project_id = f.project.id;
    f.block.session_date = "2026-08-10";
    insert(s, f.block);
    return f;
}

// Builds a record without storing it, so a test can still alter or spoil it before the insert. It
// names the location, the project and the block, which makes it subject to the foreign keys of all
// three. Paths must differ within one location, or the second insert is refused.
Frame make_frame(const Fixture& f, const std::string& path)
{
    Frame fr;
    fr.storage_location_id = f.loc.id;
    fr.project_id = f.project.id;
    fr.session_id = f.block.id;
    fr.relative_path = path;
    fr.frame_type = "light";
    return fr;
}

}  // namespace

TEST_F(CatalogueTest, NewCatalogueHoldsTheTwentyOneDeclaredTables)
{
    session_scope([&](Session& s) {
        // SQLite's own tables are filtered out by their prefix, so they need no place in the
        // expected set.
        auto st = s.conn().prepare(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name");
        std::set<std::string> names;
        while (st->step()) names.insert(st->get_text(0));
        std::set<std::string> expected = {"storage_location", "project", "session", "frame", "scan_root", "scan_error",
                                          "ignored_path", "capture_purpose_rule", "object_alias", "pipeline_artifact",
                                          "equipment_alias", "equipment_setup", "filter_definition", "observing_site",
                                          "app_setting", "analysis_profile", "calibration_exclusion", "project_merge",
                                          "capture_goal", "stacking_plan", "backup_file", "keldary_revision",
                                          // the file-name search index and its own tables
                                          "frame_name_search", "frame_name_search_config", "frame_name_search_data",
                                          "frame_name_search_hold", "frame_name_search_idx", "frame_name_search_terms",
                                          // the rollups their triggers keep
                                          "capture_rollup", "light_group_rollup", "equipment_rollup",
                                          // the scan stamps of frames a rescan found unchanged
                                          "frame_scan_stamp",
                                          // the frames' stored headers
                                          "frame_header",
                                          // the heads verdict details share
                                          "verdict_context"};
        // Comparing whole sets catches an unexpected table as well as a missing one; a new table
        // has to be entered above.
        EXPECT_EQ(names, expected);
        // The set above has 34 names while the declaration lists 21 tables, so the column checks
        // below don't reach the remaining 13, such as the search index and the rollups.
        EXPECT_EQ(schema::tables().size(), 21u);

        // Column order, declared types and nullability follow the declaration.
        for (const auto& t : schema::tables()) {
            auto info = table_info(s, t.name);
            // This has to be an ASSERT: the loop below indexes both vectors with the same counter
            // and would run past the end of the shorter one.
            ASSERT_EQ(info.size(), t.columns.size()) << t.name;
            for (size_t i = 0; i < info.size(); ++i) {
                EXPECT_EQ(info[i].name, t.columns[i].name) << t.name;
                EXPECT_EQ(info[i].type, schema::type_name(t.columns[i].type)) << t.name << "." << info[i].name;
                EXPECT_EQ(info[i].notnull, !t.columns[i].nullable) << t.name << "." << info[i].name;
                EXPECT_EQ(info[i].pk, t.columns[i].primary_key) << t.name << "." << info[i].name;
            }
        }
        auto frame = table_info(s, "frame");
        // The count and the positions below belong together: with 57 columns the last index is 56,
        // where analysis_context_id stands. A column inserted in the middle, not appended, would
        // shift them.
        EXPECT_EQ(frame.size(), 57u);
        EXPECT_EQ(frame[15].name, "offset");
        // The verdict lines' narrow form, the copy mark and the reference to a
        // verdict's shared head, appended by later revisions.
        EXPECT_EQ(frame[53].name, "created_at");
        EXPECT_EQ(frame[54].name, "analysis_lines");
        EXPECT_EQ(frame[55].name, "is_copy");
        EXPECT_EQ(frame.back().name, "analysis_context_id");
    });
}

TEST_F(CatalogueTest, DeclarationCarriesConstraintsIndexesAndServerDefaults)
{
    session_scope([&](Session& s) {
        std::string frame = object_sql(s, "frame");
        EXPECT_NE(frame.find("CONSTRAINT uq_frame_location_path UNIQUE (storage_location_id, relative_path)"),
                  std::string::npos);
        EXPECT_NE(frame.find("FOREIGN KEY (scan_root_id) REFERENCES scan_root (id)"), std::string::npos);
        // Without AUTOINCREMENT, SQLite gives a new row the highest existing id plus one, so an id
        // freed at the end is used again. The batch insert test below counts on that.
        EXPECT_EQ(frame.find("AUTOINCREMENT"), std::string::npos);
        EXPECT_EQ(frame.find("CHECK"), std::string::npos);
        EXPECT_NE(object_sql(s, "storage_location").find("UNIQUE (volume_id)"), std::string::npos);
        std::string project = object_sql(s, "project");
        EXPECT_NE(project.find("hidden BOOLEAN NOT NULL DEFAULT 0"), std::string::npos);
        EXPECT_NE(project.find("in_statistics BOOLEAN NOT NULL DEFAULT 1"), std::string::npos);
        // Only the project's two server-side defaults and the frame's copy mark are declared.
        const size_t mark = frame.find("is_copy INTEGER NOT NULL DEFAULT 0");
        ASSERT_NE(mark, std::string::npos);
        // The first DEFAULT in the text must begin right after "is_copy INTEGER NOT NULL ", which
        // is 25 characters past the mark; a default on an earlier column would be found sooner.
        // The next check compares the last occurrence with the first, which rules out another one
        // after it.
        EXPECT_EQ(frame.find("DEFAULT"), mark + std::string("is_copy INTEGER NOT NULL ").size());
        EXPECT_EQ(frame.rfind("DEFAULT"), frame.find("DEFAULT"));

        // Compared in full because the WHERE clause matters as much as the columns: SQLite can use
        // a partial index for a query only if the query's own condition implies that clause. The
        // INDEXED BY queries in later tests repeat it for this reason and would fail to prepare
        // otherwise.
        EXPECT_EQ(
            object_sql(s, "ix_frame_unreviewed"),
            "CREATE INDEX ix_frame_unreviewed ON frame (frame_type, processing_origin) WHERE analysis_detail IS NULL");
        // These indexes are checked for existence alone; their columns are not compared here.
        for (const char* name :
             {"ix_project_mosaic_id", "ix_session_date", "ix_session_setup_id", "ix_frame_scan_root_id",
              "ix_frame_captured_at", "ix_frame_type", "ix_frame_hash", "ix_frame_project_rollup",
              "ix_frame_project_optics", "ix_frame_session_rollup", "ix_pipeline_artifact_scan_root_id",
              "ix_pipeline_artifact_project_id", "ix_pipeline_artifact_pipeline_stage",
              "ix_pipeline_artifact_config_signature", "ix_project_merge_target_id", "ix_capture_goal_project_id",
              "ix_stacking_plan_project_id"})
            EXPECT_FALSE(object_sql(s, name).empty()) << name;
        for (const char* name :
             {"uq_scan_root_location_path", "uq_scan_error_location_path", "uq_ignored_path_location_path",
              "uq_capture_purpose_rule_location_path", "uq_artifact_location_path", "uq_equipment_alias_kind_raw",
              "uq_capture_goal_project_kind_label", "uq_stacking_plan_project_normalized_name"}) {
            // Looks for the constraint name inside the stored table text, since SQLite names the
            // index behind a UNIQUE constraint itself. A count of 1 means that exactly one table
            // carries it.
            auto n = s.scalar_int("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND sql LIKE ?",
                                  std::string("%CONSTRAINT ") + name + " UNIQUE%");
            EXPECT_EQ(n.value_or(0), 1) << name;
        }
    });
}

TEST_F(CatalogueTest, InsertAppliesRecordDefaults)
{
    session_scope([&](Session& s) {
        auto f = make_fixture(s);
        EXPECT_GT(f.project.id, 0);
        EXPECT_EQ(f.project.status, "active");
        EXPECT_FALSE(f.project.created_at.empty());
        // The timestamp is text with an explicit UTC offset.
        EXPECT_NE(f.project.created_at.find("+00:00"), std::string::npos);

        Frame fr = make_frame(f, "lights/a.fits");
        insert(s, fr);
        // Reads the row again, so the checks below see what was stored and not what insert left in
        // the record.
        auto back = get<Frame>(s, fr.id);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->analysis_status, "included");
        EXPECT_EQ(back->analysis_status_source, "auto");
        // Absent detail is what marks a frame as not yet judged, even though its status already
        // reads included.
        EXPECT_FALSE(back->analysis_detail);
        EXPECT_EQ(back->created_at, fr.created_at);
        // A frame never judged sits in the partial index of unreviewed frames.
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame INDEXED BY ix_frame_unreviewed "
                               "WHERE frame_type = 'light' AND analysis_detail IS NULL"),
                  1);

        ScanRoot root;
        root.storage_location_id = f.loc.id;
        insert(s, root);
        // Inserting a root counts as its first scan, so the counter starts at 1 and not at 0.
        EXPECT_EQ(root.scan_count, 1);
        // Both stamps must be the same text; two separate readings of the clock could differ.
        EXPECT_EQ(root.first_scanned_at, root.last_scanned_at);

        ProjectMerge merge;
        merge.target_id = f.project.id;
        merge.source_name = "M31";
        insert(s, merge);
        auto m = get<ProjectMerge>(s, merge.id);
        EXPECT_TRUE(m->whole_project);
        EXPECT_TRUE(m->source_removed);
        // Read as raw text, because an empty object and an absent value have to be told apart in
        // the column itself.
        EXPECT_EQ(s.scalar_text("SELECT record FROM project_merge"), "{}");

        FilterDefinition fd;
        fd.raw_name = "";
        insert(s, fd);
        // An entry that has nothing but an empty raw name counts as unassigned.
        EXPECT_FALSE(get<FilterDefinition>(s, fd.id)->assigned());

        ObservingSite site;
        site.name = "Home";
        insert(s, site);
        EXPECT_EQ(get<ObservingSite>(s, site.id)->color, "#4f8fda");
        EquipmentSetup setup;
        setup.name = "Rig";
        setup.camera_name = "Cam";
        setup.telescope_name = "Scope";
        insert(s, setup);
        EXPECT_EQ(get<EquipmentSetup>(s, setup.id)->color, "#8b6fcf");
    });
}

TEST_F(CatalogueTest, RowsWrittenOutsideTheRecordLayerGetServerDefaults)
{
    session_scope([&](Session& s) {
        // Leaves out hidden and in_statistics on purpose: plain SQL doesn't pass through the
        // record layer, so the values can come only from the DEFAULT clauses in the table.
        s.execute("INSERT INTO project (name, status, created_at) VALUES ('NGC 7000', 'active', 'x')");
        auto p = select_one<Project>(s, "WHERE name = ?", "NGC 7000");
        ASSERT_TRUE(p);
        EXPECT_FALSE(p->hidden);
        EXPECT_TRUE(p->in_statistics);
        // Checks the stored integers too, apart from their conversion to bool in the record.
        EXPECT_EQ(s.scalar_int("SELECT hidden FROM project"), 0);
        EXPECT_EQ(s.scalar_int("SELECT in_statistics FROM project"), 1);
    });
}

TEST_F(CatalogueTest, JsonColumnsKeepTheStoredFormAndAbsenceIsNull)
{
    session_scope([&](Session& s) {
        auto f = make_fixture(s);
        Frame raw = make_frame(f, "a.fits");
        // An empty array is a value and is stored as [], unlike the JSON null on the next line,
        // which ends up as SQL NULL.
        raw.processing_evidence = Json::array();
        raw.quality = Json();  // a JSON null held in the field is still stored as absent
        insert(s, raw);
        Json header = Json::object();
        header["OBJECT"] = "Straße Ω 😀";
        header["EXPTIME"] = 300.0;
        header["GAIN"] = 100;
        put_frame_header(s, raw.id, header);
        EXPECT_EQ(s.scalar_text("SELECT processing_evidence FROM frame WHERE id = ?", raw.id), "[]");
        const std::string stored_header =
            "{\"OBJECT\": \"Stra\\u00dfe \\u03a9 \\ud83d\\ude00\", \"EXPTIME\": 300.0, \"GAIN\": 100}";
        EXPECT_EQ(s.scalar_text("SELECT raw_header FROM frame_header WHERE frame_id = ?", raw.id), stored_header);
        EXPECT_EQ(frame_header_text(s, raw.id), stored_header);
        // A header read for storing is stored as its own text; a later one replaces it.
        put_frame_header(s, raw.id, json_preserialised("{\"OBJECT\": \"M 31\"}"));
        EXPECT_EQ(frame_header_text(s, raw.id), std::optional<std::string>("{\"OBJECT\": \"M 31\"}"));
        // The one frame must have all three fields as SQL NULL at once, including quality, which
        // was set to a JSON null above.
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame WHERE quality IS NULL AND analysis_detail IS NULL "
                               "AND sky_measured IS NULL"),
                  1);
        auto back = get<Frame>(s, raw.id);
        EXPECT_TRUE(back->processing_evidence->is_array());

        // Judged: the detail is an object and the frame leaves the unreviewed index.
        back->analysis_detail = Json{{"model", "orbel_window"}};
        back->analysis_status = "excluded";
        back->analysis_status_source = "orbel_window";
        // The update takes the row out of the partial index, because its detail is no longer NULL.
        update(s, *back);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame INDEXED BY ix_frame_unreviewed "
                               "WHERE frame_type = 'light' AND analysis_detail IS NULL"),
                  0);
        // Clearing the optional must write NULL back; a stored "null" text would keep the frame
        // out of the IS NULL condition and so out of the unreviewed index.
        back->analysis_detail.reset();
        update(s, *back);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame WHERE analysis_detail IS NULL"), 1);
    });
}

TEST_F(CatalogueTest, UniqueAndForeignKeyRulesRefuseWrites)
{
    session_scope([&](Session& s) {
        auto f = make_fixture(s);
        Frame a = make_frame(f, "Lights/a.fits");
        insert(s, a);
        Frame dup = make_frame(f, "Lights/a.fits");
        // The refusal costs this statement and not the session: the inserts after it run in the
        // same transaction.
        EXPECT_THROW(insert(s, dup), IntegrityError);
        // Paths are compared with case, so names that differ just in capitals are two files.
        Frame other_case = make_frame(f, "lights/A.fits");
        EXPECT_NO_THROW(insert(s, other_case));

        Frame orphan = make_frame(f, "b.fits");
        orphan.storage_location_id = 999;
        // The missing location is reported at the insert itself, not put off until the commit.
        EXPECT_THROW(insert(s, orphan), IntegrityError);

        AnalysisProfile p1;
        p1.name = "Ha strict";
        p1.normalized_name = "ha strict";
        insert(s, p1);
        AnalysisProfile p2 = p1;
        // The copy took over p1's id as well. Setting it to 0 lets insert assign a new one, so the
        // refusal comes from the repeated normalised name and not from a clash of primary keys.
        p2.id = 0;
        EXPECT_THROW(insert(s, p2), IntegrityError);

        // The same plan name may stand in two projects, not twice in one.
        Project other;
        other.name = "M 33";
        insert(s, other);
        StackingPlan plan;
        plan.project_id = f.project.id;
        plan.name = plan.normalized_name = "first";
        insert(s, plan);
        StackingPlan again = plan;
        again.id = 0;
        EXPECT_THROW(insert(s, again), IntegrityError);
        // Changes nothing but the project, which shows that uniqueness covers project and name
        // together.
        again.project_id = other.id;
        EXPECT_NO_THROW(insert(s, again));
    });
}

TEST_F(CatalogueTest, ErrorInsideUnitOfWorkStoresNothing)
{
    EXPECT_THROW(session_scope([&](Session& s) {
                     // Three rows have been written by the time the error is thrown, so there is
                     // something to roll back.
                     make_fixture(s);
                     throw ValueError("stop");
                 }),
                 ValueError);
    // Looks from a new session, after the failed one has ended.
    session_scope([&](Session& s) { EXPECT_EQ(s.scalar_int("SELECT count(*) FROM project"), 0); });
}

TEST_F(CatalogueTest, DeletingAProjectTakesItsOwnedRowsAlong)
{
    // Ids are carried out of the first session so that the second can load the committed rows
    // anew.
    int64_t project_id = 0, panel_id = 0, frame_id = 0;
    session_scope([&](Session& s) {
        auto f = make_fixture(s);
        project_id = f.project.id;
        Project panel;
        panel.name = "M 31 panel 2";
        // The panel points at the project that will be deleted but is a project in its own right,
        // so it must survive with this reference cleared.
        panel.mosaic_id = f.project.id;
        insert(s, panel);
        panel_id = panel.id;
        CaptureGoal goal;
        goal.project_id = f.project.id;
        goal.kind = "signal";
        goal.label = goal.normalized_label = "ha";
        goal.target_seconds = 3600;
        insert(s, goal);
        StackingPlan plan;
        plan.project_id = f.project.id;
        plan.name = plan.normalized_name = "plan";
        insert(s, plan);
        ProjectMerge merge;
        merge.target_id = f.project.id;
        merge.source_name = "old";
        insert(s, merge);
        // A frame of the block that no longer names the project stays, without block.
        Frame fr = make_frame(f, "x.fits");
        // The frame keeps its block while letting go of the project. Had it still named the
        // project, the removal would be refused, as the next test shows.
        fr.project_id.reset();
        insert(s, fr);
        frame_id = fr.id;
    });
    session_scope([&](Session& s) {
        auto p = get<Project>(s, project_id);
        remove(s, *p);
        EXPECT_FALSE(get<Project>(s, project_id));
        // The block made by the fixture counts as owned too, so the session table is expected to
        // be empty along with the other three.
        for (const char* t : {"session", "capture_goal", "stacking_plan", "project_merge"})
            EXPECT_EQ(s.scalar_int(std::string("SELECT count(*) FROM ") + t), 0) << t;
        EXPECT_FALSE(get<Project>(s, panel_id)->mosaic_id);
        auto fr = get<Frame>(s, frame_id);
        ASSERT_TRUE(fr);
        EXPECT_FALSE(fr->session_id);
    });
}

TEST_F(CatalogueTest, DeletingAProjectStillNamedByFramesFailsWhole)
{
    session_scope([&](Session& s) {
        auto f = make_fixture(s);
        Frame fr = make_frame(f, "x.fits");
        insert(s, fr);
        CaptureGoal goal;
        goal.project_id = f.project.id;
        goal.kind = "filter";
        goal.label = goal.normalized_label = "L";
        insert(s, goal);
        // The frame still names the project, so the foreign key stops the removal, even though
        // blocks and goals would have gone with it.
        EXPECT_THROW(remove(s, f.project), IntegrityError);
        // Nothing of the compound delete survives the refusal.
        EXPECT_TRUE(get<Project>(s, f.project.id));
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM capture_goal"), 1);
        // The frame's link to its block must be back as well. Removing a block clears that link,
        // so this catches a removal that was undone only in part. The surrounding session goes on
        // working after the refusal.
        EXPECT_EQ(get<Frame>(s, fr.id)->session_id, f.block.id);

        ObjectAlias alias;
        alias.raw_object = "m31";
        alias.project_id = f.project.id;
        insert(s, alias);
        // With the frames gone, the alias is the one row left that blocks the removal. It isn't
        // owned by the project, so it has to be removed separately first.
        s.execute("DELETE FROM frame");
        EXPECT_THROW(remove(s, f.project), IntegrityError);
        remove(s, alias);
        EXPECT_NO_THROW(remove(s, f.project));
    });
}

TEST_F(CatalogueTest, DeletingBlocksLocationsAndSetups)
{
    session_scope([&](Session& s) {
        auto f = make_fixture(s);
        Frame fr = make_frame(f, "x.fits");
        insert(s, fr);
        // A frame outlives its block: the row stays and its link is cleared.
        remove(s, f.block);
        EXPECT_FALSE(get<Frame>(s, fr.id)->session_id);

        EquipmentSetup setup;
        setup.name = "Rig";
        setup.camera_name = "Cam";
        setup.telescope_name = "Scope";
        insert(s, setup);
        // This block has no project, so the setup is its one parent here, and removing the setup
        // must clear the link and keep the block.
        ObservingSession block;
        block.setup_id = setup.id;
        insert(s, block);
        remove(s, setup);
        auto b = get<ObservingSession>(s, block.id);
        ASSERT_TRUE(b);
        EXPECT_FALSE(b->setup_id);

        IgnoredPath ig;
        ig.storage_location_id = f.loc.id;
        ig.relative_path = "tmp";
        insert(s, ig);
        CapturePurposeRule rule;
        rule.storage_location_id = f.loc.id;
        rule.relative_path = "snapshots";
        rule.purpose = "auxiliary";
        insert(s, rule);
        // Frames are not owned: the location cannot go while one lies on it.
        EXPECT_THROW(remove(s, f.loc), IntegrityError);
        // The ignored path is owned by the location, yet it must still be there after the refusal.
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM ignored_path"), 1);
        // The record in hand is out of date, since it still holds the id of the block removed
        // above; the removal has to work all the same. Once the frame is gone, the location can go
        // and takes its owned paths and rules along.
        remove(s, fr);
        remove(s, f.loc);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM ignored_path"), 0);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM capture_purpose_rule"), 0);
    });
}

TEST_F(CatalogueTest, SelectUpdateAndLookups)
{
    session_scope([&](Session& s) {
        auto f = make_fixture(s);
        for (int i = 0; i < 3; ++i) {
            Frame fr = make_frame(f, "f" + std::to_string(i) + ".fits");
            // Gives f0, f1 and f2 exposures of 180, 120 and 60 seconds, so insertion order is the
            // reverse of exposure order.
            fr.exposure_seconds = 60.0 * (3 - i);
            insert(s, fr);
        }
        // The comparison is strict, so f2 with exactly 60 seconds drops out; ascending order then
        // puts f1 with 120 before f0 with 180.
        auto rows = select<Frame>(s, "WHERE project_id = ? AND exposure_seconds > ? ORDER BY exposure_seconds",
                                  f.project.id, 60.0);
        ASSERT_EQ(rows.size(), 2u);
        EXPECT_EQ(rows[0].relative_path, "f1.fits");
        // A clause joining another table: the record's own columns are qualified.
        auto joined = select<Frame>(s, "JOIN session ON session.id = frame.session_id WHERE session.session_date = ?",
                                    std::string("2026-08-10"));
        EXPECT_EQ(joined.size(), 3u);
        // Binds are values, never spliced into the text.
        EXPECT_TRUE(select<Frame>(s, "WHERE relative_path = ?", std::string("x' OR '1'='1")).empty());

        Project ghost;
        ghost.id = 424242;
        ghost.name = "ghost";
        // Updating an id that has no row is an error, not a silent update of nothing, and the
        // check below shows that it doesn't insert one either.
        EXPECT_THROW(update(s, ghost), LookupError);
        EXPECT_FALSE(get<Project>(s, 424242));
        // A row inserted with its id set keeps it.
        insert(s, ghost);
        EXPECT_EQ(ghost.id, 424242);
        EXPECT_TRUE(get<Project>(s, 424242));
    });
}

TEST_F(CatalogueTest, SettingsAreFoundByKey)
{
    session_scope([&](Session& s) {
        EXPECT_FALSE(get_setting(s, "features"));
        put_setting(s, "features", Json{{"orbel", true}});
        EXPECT_EQ(s.scalar_text("SELECT value FROM app_setting WHERE key = 'features'"), "{\"orbel\": true}");
        // Storing under a key that exists replaces its value; the count further down finds a
        // single row.
        put_setting(s, "features", Json::object());
        EXPECT_EQ(*get_setting(s, "features"), Json::object());
        put_setting(s, "features", Json());
        // A JSON null leaves the row in place with a NULL value. Reading it gives the same result
        // as a key that was never stored, so callers can't tell the two apart.
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM app_setting WHERE value IS NULL"), 1);
        EXPECT_FALSE(get_setting(s, "features"));
        s.execute("UPDATE app_setting SET value = 'not json' WHERE key = 'features'");
        // Text that doesn't parse is read as absent and doesn't throw, so a damaged setting can't
        // stop its reader.
        EXPECT_FALSE(get_setting(s, "features"));
        delete_setting(s, "features");
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM app_setting"), 0);

        AppSetting row;
        row.key = "assessment";
        row.value = Json{{"gap_minutes", 10}};
        // The same table is also open to the record functions, and what they write must be visible
        // through get_setting.
        insert(s, row);
        row.value = Json{{"gap_minutes", 20}};
        update(s, row);
        EXPECT_EQ((*get_setting(s, "assessment"))["gap_minutes"], 20);
        // An empty clause selects the whole table.
        EXPECT_EQ(select<AppSetting>(s, "").size(), 1u);
        remove(s, row);
        EXPECT_FALSE(get_setting(s, "assessment"));
    });
}

TEST_F(CatalogueTest, EveryRecordTypeMatchesItsTable)
{
    // Building the statements checks field names against the declaration.
    EXPECT_EQ(column_list<Frame>().substr(0, 19), "frame.id, frame.ses");
    // OFFSET is an SQL keyword, so the column is written in quotes.
    EXPECT_NE(column_list<Frame>().find("frame.\"offset\""), std::string::npos);
    // The lists themselves are dropped; what counts is that building them doesn't throw. A new
    // record type needs a line of its own here.
    EXPECT_NO_THROW({
        column_list<StorageLocation>();
        column_list<Project>();
        column_list<ObservingSession>();
        column_list<ScanRoot>();
        column_list<ScanError>();
        column_list<IgnoredPath>();
        column_list<CapturePurposeRule>();
        column_list<ObjectAlias>();
        column_list<PipelineArtifact>();
        column_list<EquipmentAlias>();
        column_list<EquipmentSetup>();
        column_list<FilterDefinition>();
        column_list<ObservingSite>();
        column_list<AppSetting>();
        column_list<AnalysisProfile>();
        column_list<CalibrationExclusion>();
        column_list<ProjectMerge>();
        column_list<CaptureGoal>();
        column_list<StackingPlan>();
    });
    // The type and its table have different names, so queries written by hand must say session.
    EXPECT_STREQ(table_name<ObservingSession>(), "session");
}

// Frames inserted many to a statement are the rows inserting them one by one
// gives: the same ids, in order after the highest, and the same columns. The
// counts cross the rows one statement carries, with and without a remainder,
// up to a scan's whole batch and beyond.
TEST_F(CatalogueTest, FramesInsertedInBatchesMatchOneByOne)
{
    auto frames_of = [](Session& s) {
        std::vector<std::string> rows;
        auto st = s.conn().prepare("SELECT id, json_array(storage_location_id, relative_path, file_name, frame_type, "
                                   "exposure_seconds, \"filter\", processing_evidence, analysis_status, session_id, "
                                   "project_id), created_at FROM frame ORDER BY id");
        while (st->step()) rows.push_back(std::to_string(st->get_int(0)) + " " + st->get_text(1));
        return rows;
    };
    // Apart from 0, 1 and 300, the counts lie on or within one of a multiple of 64: 129 is 2 × 64
    // + 1, 321 is 5 × 64 + 1 and 575 is 9 × 64 - 1. Zero covers the empty batch, which must be
    // accepted.
    for (size_t count : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(129), size_t(255),
                         size_t(256), size_t(257), size_t(300), size_t(321), size_t(575)}) {
        SCOPED_TRACE(testing::Message() << count << " frames");
        std::vector<std::string> one_by_one, batched;
        for (bool batch : {false, true}) {
            // Both passes start from an empty catalogue. Without the reset, the second would meet
            // the paths of the first and be refused, and its ids would not start from the same
            // place.
            reset_database();
            session_scope([&](Session& s) {
                auto f = make_fixture(s);
                // A frame removed from the end leaves its id free, as SQLite would reuse it.
                for (const char* path : {"old/a.fits", "old/b.fits"}) {
                    Frame old = make_frame(f, path);
                    insert(s, old);
                }
                // The two old frames had ids 1 and 2; with the second deleted, 1 is the highest
                // left and the next insert gets 2.
                s.execute("DELETE FROM frame WHERE relative_path = 'old/b.fits'");
                std::vector<Frame> rows;
                for (size_t i = 0; i < count; ++i) {
                    Frame fr = make_frame(f, "night/Light_" + std::to_string(i) + ".fits");
                    // Leaves the exposure empty for rows 0, 3, 6 and so on, so NULLs and values
                    // are mixed within a batch.
                    fr.exposure_seconds = i % 3 ? std::optional<double>(300.0) : std::nullopt;
                    fr.filter = i % 2 ? "Ha" : "OIII";
                    rows.push_back(fr);
                }
                if (batch) {
                    insert_rows(s, rows);
                } else {
                    for (auto& row : rows) insert(s, row);
                }
                for (size_t i = 0; i < rows.size(); ++i) {
                    // Both ways of inserting must write the ids back into the records. They run on
                    // from the remaining old frame: 65 rows get 2 to 66.
                    EXPECT_EQ(rows[i].id, int64_t(2 + i));
                    EXPECT_FALSE(rows[i].created_at.empty());
                }
                auto& out = batch ? batched : one_by_one;
                for (auto row : frames_of(s)) out.push_back(row.substr(0, row.rfind(' ')));
                // Every row read back carries the timestamp its record was given.
                for (const auto& row : rows)
                    EXPECT_EQ(s.scalar_text("SELECT created_at FROM frame WHERE id = ?", row.id), row.created_at);
            });
        }
        EXPECT_EQ(batched, one_by_one);
    }
}

TEST_F(CatalogueTest, ABatchWithARefusedFrameStoresNoneOfItsStatement)
{
    session_scope([&](Session& s) {
        auto f = make_fixture(s);
        std::vector<Frame> rows;
        for (int i = 0; i < 70; ++i) rows.push_back(make_frame(f, "night/" + std::to_string(i) + ".fits"));
        // Row 10 repeats the path of row 3. The zero count below shows that none of the ten good
        // rows before it were stored, nor any of the 59 after it.
        rows[10].relative_path = rows[3].relative_path;  // twice the same file
        EXPECT_THROW(insert_rows(s, rows), IntegrityError);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame"), 0);

        // Rows that all have ids go in under them, in statements of any
        // length; a batch mixing rows with and without ids is refused.
        std::vector<Frame> mixed{make_frame(f, "night/x.fits"), make_frame(f, "night/y.fits")};
        // The first record still has no id, so this batch mixes both kinds. It is refused with a
        // logic_error, a mistake of the caller and not a conflict in the data, and leaves no row
        // behind.
        mixed[1].id = 5;
        EXPECT_THROW(insert_rows(s, mixed), std::logic_error);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame"), 0);
        std::vector<Frame> numbered;
        for (int i = 0; i < 67; ++i) {
            numbered.push_back(make_frame(f, "numbered/" + std::to_string(i) + ".fits"));
            // Even numbers from 1000 to 1132 leave gaps, so ids that were counted up from the
            // first would not match.
            numbered.back().id = 1000 + 2 * i;
        }
        insert_rows(s, numbered);
        // Recomputes each id from its path: "numbered/" has 9 characters, so the number starts at
        // the 10th, and CAST reads the leading digits and ignores the rest. For numbered/12.fits
        // this gives 12 and the id 1024.
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame WHERE id = 1000 + 2 * CAST(substr(relative_path, 10) AS "
                               "INTEGER)"),
                  67);
    });
}

// Rows are bound without copying their texts; every batch must still store
// its own rows' texts, also when the batch before failed and its rows are gone.
TEST_F(CatalogueTest, BatchesStoreTheirOwnTextsAfterEarlierRowsAreGone)
{
    session_scope([&](Session& s) {
        auto f = make_fixture(s);
        // Builds rows whose name and evidence both carry the tag, and whose evidence also carries
        // the row number, so a text that ended up in the wrong row or came from another batch can
        // be recognised.
        auto batch = [&](const std::string& tag, size_t count) {
            std::vector<Frame> rows;
            for (size_t i = 0; i < count; ++i) {
                Frame fr = make_frame(f, tag + "/" + std::to_string(i) + ".fits");
                // Forty extra characters make the text too long for the inline buffer of common
                // string implementations, so it lies in memory that is given back when the row is
                // destroyed.
                fr.file_name = tag + std::string(40, 'x');
                fr.processing_evidence =
                    json_preserialised("{\"OBJECT\": \"" + tag + "\", \"N\": " + std::to_string(i) + "}");
                rows.push_back(std::move(fr));
            }
            return rows;
        };
        {
            auto refused = batch("refused", 70);
            refused[10].relative_path = refused[3].relative_path;
            // The batch fails while its texts are bound, and the end of this block destroys them
            // before the next batch is inserted.
            EXPECT_THROW(insert_rows(s, refused), IntegrityError);
        }
        {
            auto kept = batch("kept", 130);
            insert_rows(s, kept);
        }
        // Written over by later allocations, if anything still pointed at it.
        auto filler = batch("later", 130);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame"), 130);
        // Rebuilds the expected evidence from the path. "kept/" and ".fits" take 5 characters
        // each, so the number starts at the 6th and is the length minus 10 long: kept/12.fits has
        // 12 characters and gives the 2 characters "12". All 130 rows must match their own number.
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame WHERE relative_path LIKE 'kept/%' AND file_name = ? "
                               "AND processing_evidence = '{\"OBJECT\": \"kept\", \"N\": ' || "
                               "substr(relative_path, 6, length(relative_path) - 10) || '}'",
                               "kept" + std::string(40, 'x')),
                  130);
        auto one = batch("one", 1);
        insert(s, one[0]);
        // Inserting a single row is put to the same test: its record is destroyed before the text
        // is read back.
        one.clear();
        EXPECT_EQ(s.scalar_text("SELECT processing_evidence FROM frame WHERE relative_path = 'one/0.fits'"),
                  "{\"OBJECT\": \"one\", \"N\": 0}");
    });
}
