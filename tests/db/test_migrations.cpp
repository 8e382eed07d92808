// In-process migration: the three opening cases, the copy before an upgrade,
// table rebuilds inside one transaction, and the revision chain's checks.
#include "base/errors.h"
#include "base/text.h"
#include "db/backup.h"
#include "db/engine.h"
#include "db/migrations.h"
#include "db/models.h"
#include "db/open_failure.h"
#include "db/schema.h"
#include "db/verdict_context.h"
#include "db/verdict_lines.h"
#include "rollup_reference.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cstdlib>
#include <map>
#include <regex>

using namespace keldary;
using namespace keldary::db;
namespace fs = std::filesystem;

namespace {

// Taken from the scripts, so a new revision does not touch the tests that compare with the head.
// The downgrade lists further down are written out by hand and do need the new number at their
// front.
std::string shipped_head()
{
    auto head = head_revision(migrations_dir());
    return head.value_or("");
}

// Everything SQLite knows about the schema, in a form two files can be compared
// by: columns, indexes (with their columns and partial conditions), foreign
// keys, and each object's SQL with the quoting a rename adds taken out.
std::map<std::string, std::string> fingerprint(Connection& conn)
{
    std::map<std::string, std::string> out;
    // Names beginning with sqlite_ are SQLite's own, such as automatic indexes, and are not
    // objects a script creates. Ordering by name makes the listing independent of the order in
    // which two files created their objects.
    auto objects =
        conn.prepare("SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' "
                     "ORDER BY name");
    // Renaming a table makes SQLite store its new name in quotes, so a rebuilt table reads CREATE
    // TABLE "project" ( where a new one reads CREATE TABLE project (. Only a name at the very
    // start is unquoted; every other difference in the text still counts.
    static const std::regex quoted_name(R"re(^CREATE TABLE "([^"]+)")re");
    while (objects->step()) {
        std::string type = objects->get_text(0), name = objects->get_text(1);
        std::string sql = std::regex_replace(objects->get_text(3), quoted_name, "CREATE TABLE $1");
        std::string desc = type + " on " + objects->get_text(2) + "\n" + sql + "\n";
        if (type == "table") {
            // The xinfo form also lists hidden and generated columns, which table_info leaves out.
            // The column's position is part of the line, so the same columns in another order give
            // another fingerprint.
            auto cols = conn.prepare("SELECT cid, name, type, \"notnull\", coalesce(dflt_value, '-'), pk "
                                     "FROM pragma_table_xinfo(?)");
            cols->bind(1, name);
            while (cols->step())
                desc += "col " + cols->get_text(0) + " " + cols->get_text(1) + " " + cols->get_text(2) + " " +
                    cols->get_text(3) + " " + cols->get_text(4) + " " + cols->get_text(5) + "\n";
            auto fks = conn.prepare("SELECT \"table\", \"from\", \"to\", on_delete, on_update FROM "
                                    "pragma_foreign_key_list(?) ORDER BY \"from\"");
            fks->bind(1, name);
            while (fks->step())
                desc += "fk " + fks->get_text(1) + " -> " + fks->get_text(0) + "." + fks->get_text(2) + " " +
                    fks->get_text(3) + " " + fks->get_text(4) + "\n";
            auto ixs = conn.prepare("SELECT name, \"unique\", origin, partial FROM pragma_index_list(?) ORDER BY name");
            ixs->bind(1, name);
            while (ixs->step()) {
                desc += "index " + ixs->get_text(1) + " " + ixs->get_text(2) + " " + ixs->get_text(3) + " (";
                // An index over an expression has no column name and gives NULL, written as "?"
                // here. The expression itself is compared through the index's SQL text, which is
                // an entry of its own in the map.
                auto ic = conn.prepare("SELECT coalesce(name, '?') FROM pragma_index_info(?) ORDER BY seqno");
                ic->bind(1, ixs->get_text(0));
                while (ic->step()) desc += ic->get_text(0) + ",";
                desc += ")\n";
            }
        }
        out[name] = desc;
    }
    return out;
}

// Gives each test a folder for its database files, a data home, and a hook in place of the real
// copy before an upgrade. The counters tell whether a copy was asked for, and in which state,
// without one being made.
class MigrationTest : public ::testing::Test {
protected:
    // 1 while the catalogue holds the index, 0 once a downgrade dropped it.
    static std::optional<int64_t> indexes_named(Connection& conn, const std::string& name)
    {
        Session s(conn);
        return s.scalar_int("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?", name);
    }
    // The steps SQLite plans for `sql`, one a line.
    static std::string query_plan(Session& s, const std::string& sql)
    {
        // Column 3 of EXPLAIN QUERY PLAN is the readable step, such as "SEARCH frame USING
        // COVERING INDEX ...". The statement belongs to the session and is only borrowed here, so
        // it is reset at the end and not left in the middle of a read.
        auto& plan = s.prepare("EXPLAIN QUERY PLAN " + sql);
        std::string steps;
        while (plan.step()) steps += plan.get_text(3) + "\n";
        plan.reset();
        return steps;
    }
    void SetUp() override
    {
        // Records the call before anything can go wrong, so a copy that fails is counted too. It
        // also notes whether a transaction was open at that moment. The path it returns is never
        // written; the tests using this hook look at the counters alone.
        set_pre_upgrade_copy_hook([this](Engine& engine) {
            ++copies;
            copy_outside_transaction = !engine.connection().in_transaction();
            if (copy_fails) throw OSError("disk full");
            return fs::path(dir.path().toStdString()) / "copy.sqlite3";
        });
    }
    // The hook is shared by the whole process and captures this fixture, so it has to go before
    // the fixture is destroyed, or a later upgrade would call into a dead object.
    void TearDown() override { set_pre_upgrade_copy_hook(nullptr); }

    fs::path root() const { return fs::path(dir.path().toStdString()); }
    fs::path db_path(const std::string& name = "catalogue.sqlite3") const { return root() / name; }

    // A copy of the shipped migration folder with extra revisions after its head.
    fs::path scripts(const std::vector<std::pair<std::string, std::string>>& extra = {})
    {
        // Every call takes a new number, so a test can build several different script folders side
        // by side, as BrokenScriptFoldersAreErrors does.
        fs::path loc = root() / ("migrations-" + std::to_string(++folders));
        fs::create_directories(loc);
        fs::copy(migrations_dir(), loc, fs::copy_options::recursive);
        std::string down = shipped_head();
        // Each extra revision names the one before it: the first follows the shipped head, a
        // second would follow the first. The files carry no down part, so these revisions can be
        // applied but not undone.
        for (const auto& [id, body] : extra) {
            test::write_file(loc / "versions" / (id + "_test.sql"),
                             "-- revision: " + id + "\n-- down_revision: " + down + "\n-- message: test\n\n" + body);
            down = id;
        }
        return loc;
    }

    // A catalogue made before revisions were recorded: the first revision's tables.
    void make_unversioned(Engine& engine)
    {
        // The script is run as plain SQL and not through upgrade, so the tables exist while no
        // revision is recorded. That is the state ensure_current has to adopt.
        engine.connection().exec(test::read_file(migrations_dir() / "versions" / "0001_initial_schema.sql"));
    }

    QTemporaryDir dir;
    test::TempDataHome home;
    int copies = 0;
    bool copy_outside_transaction = false;
    bool copy_fails = false;
    int folders = 0;
};

// A rebuild of project (named by many foreign keys, itself included) and of
// frame (named by none) to their unchanged definitions.
std::string identity_rebuild()
{
    // The text between the batch markers is the table's new definition and its indexes; the
    // migration code carries the rows over. The definitions come from the current schema, so this
    // body fits only after the shipped head, which is where scripts() places it.
    std::string body;
    for (const char* t : {"project", "frame", "session"}) {
        const auto& table = schema::table(t);
        body += std::string("-- batch: ") + t + "\n" + schema::create_table_sql(table) + ";\n";
        for (const auto& ix : schema::create_index_sql(table)) body += ix + ";\n";
        body += "-- end batch\n";
    }
    return body;
}

// Rows in a catalogue of the first revision's tables or the newest.
void add_rows(Connection& conn)
{
    Session s(conn);
    // The same rows are used on old and new tables, so the column's presence decides where a
    // header goes. The probe counts matching columns: 1 on the first revision's frame table, 0
    // once headers have moved out.
    const bool in_rows = s.scalar_int("SELECT count(*) FROM pragma_table_info('frame') WHERE name = 'raw_header'") == 1;
    StorageLocation loc;
    loc.label = "Disk";
    loc.volume_id = "vol-1";
    insert(s, loc);
    // Parents are inserted before the rows that name them, and insert fills in the id used by the
    // next one. The outcome is one location, two projects, one session and five frames, numbers
    // the tests rely on. Panel names Mosaic, which gives the project table a reference to itself.
    Project mosaic;
    mosaic.name = "Mosaic";
    insert(s, mosaic);
    Project panel;
    panel.name = "Panel";
    panel.mosaic_id = mosaic.id;
    insert(s, panel);
    ObservingSession block;
    block.project_id = panel.id;
    insert(s, block);
    for (int i = 0; i < 5; ++i) {
        Frame f;
        f.storage_location_id = loc.id;
        f.project_id = panel.id;
        f.session_id = block.id;
        f.relative_path = "f" + std::to_string(i) + ".fits";
        insert(s, f);
        const Json header{{"OBJECT", "Ω"}, {"N", i}};
        // Before the headers had a table of their own, the frame row held its header.
        if (in_rows)
            s.execute("UPDATE frame SET raw_header = ? WHERE id = ?", json_dumps(header), f.id);
        else
            put_frame_header(s, f.id, header);
    }
    s.commit();
}

}  // namespace

// Asking for the chain is itself a check, since a gap or a branch among the scripts makes these
// calls throw. The first entry must have no predecessor, and the two companion files have to lie
// beside the versions folder.
TEST_F(MigrationTest, ShippedScriptsFormOneChainFromTheFirstRevision)
{
    auto chain = revision_chain(migrations_dir());
    ASSERT_FALSE(chain.empty());
    EXPECT_EQ(chain.front().id, kInitialRevision);
    EXPECT_FALSE(chain.front().down_revision);
    EXPECT_TRUE(fs::is_regular_file(migrations_dir() / kEnvironmentFile));
    EXPECT_TRUE(fs::is_regular_file(migrations_dir() / kTemplateFile));
}

// Reaches the current schema by three roads and compares the outcomes: created directly, replayed
// script by script, and adopted from an unversioned file through table rebuilds. A script that
// changes the tables without the same change in the schema definitions, or the reverse, fails
// here.
TEST_F(MigrationTest, CreatedAndUpgradedFromTheFirstRevisionGiveTheSameSchema)
{
    Engine created(db_path("created.sqlite3"));
    EXPECT_EQ(ensure_current(created, migrations_dir()), SchemaAction::Created);

    // Replaying every revision from nothing on an empty file.
    Engine replayed(db_path("replayed.sqlite3"));
    // upgrade is called directly because ensure_current would take the short way on an empty file
    // and create the newest tables at once. The caller provides the transaction around it.
    replayed.connection().exec("BEGIN");
    upgrade(replayed.connection(), migrations_dir());
    replayed.connection().exec("COMMIT");
    EXPECT_EQ(stored_revision(replayed), shipped_head());
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(replayed.connection()));

    // An unversioned catalogue with rows, adopted through test revisions that
    // rebuild tables to their unchanged definitions, ends with the same schema.
    auto loc = scripts({{"9001", identity_rebuild()}});
    Engine adopted(db_path("adopted.sqlite3"));
    make_unversioned(adopted);
    add_rows(adopted.connection());
    // The adopted case needs no earlier copy, and the counter stays at 0. Revision 9001 runs on
    // top of the shipped ones, so the rebuilds work on tables that were just brought up from the
    // first revision.
    EXPECT_EQ(ensure_current(adopted, loc), SchemaAction::Adopted);
    EXPECT_EQ(stored_revision(adopted), "9001");
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(adopted.connection()));

    // The rows survived the rebuilds, references and JSON text included.
    Session s(adopted.connection());
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame"), 5);
    EXPECT_EQ(s.scalar_text("SELECT raw_header FROM frame_header ORDER BY frame_id LIMIT 1"),
              "{\"OBJECT\": \"\\u03a9\", \"N\": 0}");
    // Panel's reference to Mosaic points into the table being rebuilt, so it would be the first to
    // break if rows or ids changed on the way.
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM project WHERE mosaic_id IS NOT NULL"), 1);
    // The check lists one row for each broken reference, so 0 means that every reference still
    // finds its parent. The query after it looks for working tables left over from the rebuilds.
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM pragma_foreign_key_check"), 0);
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM sqlite_master WHERE name LIKE '_keldary_%'"), 0);
}

// A new file has nothing worth copying, so the hook must stay uncalled. The second call returns
// Upgraded as well, although there was nothing to do; that value alone does not show that a script
// ran.
TEST_F(MigrationTest, NewFileIsCreatedAtTheHeadWithoutACopy)
{
    Engine engine(db_path());
    EXPECT_EQ(ensure_current(engine, migrations_dir()), SchemaAction::Created);
    EXPECT_EQ(stored_revision(engine), shipped_head());
    EXPECT_EQ(copies, 0);
    // At the head: nothing is run and no copy is taken.
    EXPECT_EQ(ensure_current(engine, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(copies, 0);
}

// Only the revision table exists, and it holds a number that is not in the chain. With no other
// tables the file counts as new: the tables are created, and the old row is replaced and not
// joined by a second, as the count of 1 shows.
TEST_F(MigrationTest, RevisionTableWithoutTablesIsCreatedAtTheHead)
{
    Engine engine(db_path());
    engine.connection().exec("CREATE TABLE keldary_revision (version_num VARCHAR(32) NOT NULL, "
                             "CONSTRAINT keldary_revision_pkc PRIMARY KEY (version_num));"
                             "INSERT INTO keldary_revision VALUES ('0000')");
    EXPECT_EQ(ensure_current(engine, migrations_dir()), SchemaAction::Created);
    EXPECT_EQ(stored_revision(engine), shipped_head());
    Session s(engine.connection());
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM keldary_revision"), 1);
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'stacking_plan'"), 1);
}

TEST_F(MigrationTest, OneRevisionBehindIsCopiedThenUpgraded)
{
    Engine engine(db_path());
    ensure_current(engine, migrations_dir());
    add_rows(engine.connection());
    // Project gets a new column and a narrower definition, and the set line computes label from
    // name while the rows are carried over, so Mosaic becomes MOSAIC. Frame is rebuilt without any
    // index statements, which tests that its existing indexes are made again. The closing UPDATE
    // runs on the rebuilt table.
    auto loc = scripts({{"9001",
                         "-- batch: project\n"
                         "CREATE TABLE project (id INTEGER NOT NULL, name VARCHAR NOT NULL, label VARCHAR, "
                         "mosaic_id INTEGER, hidden BOOLEAN NOT NULL DEFAULT 0, status VARCHAR NOT NULL, "
                         "in_statistics BOOLEAN NOT NULL DEFAULT 1, created_at VARCHAR NOT NULL, PRIMARY KEY (id), "
                         "FOREIGN KEY (mosaic_id) REFERENCES project (id));\n"
                         "-- set: label = upper(name)\n"
                         "-- end batch\n"
                         "-- batch: frame\n" +
                             schema::create_table_sql(schema::table("frame")) +
                             ";\n"
                             "-- end batch\n"
                             "UPDATE frame SET file_name = relative_path;\n"}});
    EXPECT_EQ(ensure_current(engine, loc), SchemaAction::Upgraded);
    EXPECT_EQ(copies, 1);
    // The copy has to be taken before the upgrade opens its transaction, so that it holds the
    // committed state from before the change.
    EXPECT_TRUE(copy_outside_transaction);
    EXPECT_EQ(stored_revision(engine), "9001");
    Session s(engine.connection());
    EXPECT_EQ(s.scalar_text("SELECT group_concat(label, ',') FROM (SELECT label FROM project ORDER BY id)"),
              "MOSAIC,PANEL");
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame WHERE file_name = relative_path"), 5);
    // Without index statements in its block, the old indexes of frame return.
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND tbl_name = 'frame' "
                           "AND name = 'ix_frame_unreviewed'"),
              1);
    // The rebuilt project is still the parent the foreign keys name.
    EXPECT_THROW(s.execute("DELETE FROM project WHERE name = 'Panel'"), IntegrityError);
}

// The revision table exists but is empty, beside the first revision's tables with rows in them.
// Unlike the adoption of a file with no such table, this counts as an upgrade and takes a copy
// first.
TEST_F(MigrationTest, EmptyRevisionTableBesideTablesIsStampedFirst)
{
    Engine engine(db_path());
    make_unversioned(engine);
    add_rows(engine.connection());
    engine.connection().exec("CREATE TABLE keldary_revision (version_num VARCHAR(32) NOT NULL, "
                             "CONSTRAINT keldary_revision_pkc PRIMARY KEY (version_num))");
    auto loc = scripts({{"9001", "UPDATE project SET notes = 'upgraded';\n"}});
    // Replaying the first revision would fail on its existing tables.
    EXPECT_EQ(ensure_current(engine, loc), SchemaAction::Upgraded);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(stored_revision(engine), "9001");
    Session s(engine.connection());
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM project WHERE notes = 'upgraded'"), 2);
}

// Everything in a revision, table rebuilds included, has to happen in one transaction, so that an
// error in the last statement takes back all that came before it.
TEST_F(MigrationTest, FailingRevisionLeavesTheDatabaseAsItWas)
{
    Engine engine(db_path());
    ensure_current(engine, migrations_dir());
    add_rows(engine.connection());
    auto before = fingerprint(engine.connection());
    // The failing statement comes last on purpose: by then three tables have been rebuilt and the
    // notes written, so there is a good deal to undo.
    auto loc =
        scripts({{"9001", identity_rebuild() + "UPDATE project SET notes = 'half';\nSELECT * FROM no_such_table;\n"}});
    EXPECT_THROW(ensure_current(engine, loc), DatabaseError);
    EXPECT_EQ(copies, 1);  // the copy taken before the upgrade remains the caller's
    EXPECT_FALSE(engine.connection().in_transaction());
    EXPECT_EQ(stored_revision(engine), shipped_head());
    // The fingerprint taken before the attempt covers tables, indexes and references alike, so a
    // half-finished rebuild or a missing index would show here even with all rows in place.
    EXPECT_EQ(fingerprint(engine.connection()), before);
    Session s(engine.connection());
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM project WHERE notes IS NOT NULL"), 0);
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame"), 5);
}

// The script runs to its end without an SQL error, but it deletes a session that five frames still
// name. The refusal is a MigrationError and not the IntegrityError of a single statement, so it
// comes from a check over the finished result, and the rollback brings the session back.
TEST_F(MigrationTest, RebuildThatLosesReferencedRowsIsRefused)
{
    Engine engine(db_path());
    ensure_current(engine, migrations_dir());
    add_rows(engine.connection());
    std::string create = schema::create_table_sql(schema::table("session"));
    auto loc = scripts({{"9001", "-- batch: session\n" + create + ";\n-- end batch\nDELETE FROM session;\n"}});
    EXPECT_THROW(ensure_current(engine, loc), MigrationError);
    Session s(engine.connection());
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM session"), 1);
    EXPECT_EQ(stored_revision(engine), shipped_head());
}

// A copy that cannot be made does not hold up the upgrade. The count of 1 shows that it was tried
// once and not repeated.
TEST_F(MigrationTest, FailedCopyIsLoggedAndTheUpgradeRuns)
{
    Engine engine(db_path());
    ensure_current(engine, migrations_dir());
    copy_fails = true;
    auto loc = scripts({{"9001", "SELECT 1;\n"}});
    EXPECT_EQ(ensure_current(engine, loc), SchemaAction::Upgraded);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(stored_revision(engine), "9001");
}

// Every folder here has a different defect, and the calls have to throw instead of picking some
// revision. Most of them are full copies of the shipped folder, so the added or removed file is
// the only difference.
TEST_F(MigrationTest, BrokenScriptFoldersAreErrors)
{
    // Two heads.
    auto two_heads = scripts({{"9001", "SELECT 1;\n"}});
    test::write_file(two_heads / "versions" / "9002_other.sql",
                     "-- revision: 9002\n-- down_revision: " + shipped_head() + "\n\nSELECT 1;\n");
    EXPECT_THROW(head_revision(two_heads), MigrationError);
    // A predecessor nobody defines.
    auto gap = scripts();
    // 9003 follows 9002, and no script in this folder defines that one.
    test::write_file(gap / "versions" / "9003_gap.sql", "-- revision: 9003\n-- down_revision: 9002\n\nSELECT 1;\n");
    EXPECT_THROW(revision_chain(gap), MigrationError);
    // A script without its header.
    auto headless = scripts();
    test::write_file(headless / "versions" / "9004.sql", "SELECT 1;\n");
    EXPECT_THROW(read_revisions(headless), MigrationError);
    // No folder at all, and a folder without its environment.
    EXPECT_THROW(head_revision(root() / "nowhere"), MigrationError);
    auto no_env = scripts();
    // Without the environment file the folder is refused before anything is written: no
    // transaction stays open and the new database holds no object at all, not even a revision
    // table.
    fs::remove(no_env / kEnvironmentFile);
    Engine engine(db_path());
    EXPECT_THROW(ensure_current(engine, no_env), MigrationError);
    EXPECT_FALSE(engine.connection().in_transaction());
    {
        Session s(engine.connection());
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM sqlite_master"), 0);
    }
    // An empty versions folder has no head to create a catalogue at.
    auto empty = root() / "empty";
    fs::create_directories(empty / "versions");
    // An empty folder is no error for head_revision, which returns nothing; it becomes one when a
    // catalogue has to be created from it.
    EXPECT_FALSE(head_revision(empty));
    EXPECT_THROW(ensure_current(engine, empty), MigrationError);
}

// A stored revision that no script defines gives no starting point for an upgrade. The error has
// to leave the stored value alone, so a program that knows the revision can still open the file.
TEST_F(MigrationTest, UnknownStoredRevisionIsAnError)
{
    Engine engine(db_path());
    ensure_current(engine, migrations_dir());
    engine.connection().exec("UPDATE keldary_revision SET version_num = 'abcd'");
    EXPECT_THROW(ensure_current(engine, migrations_dir()), MigrationError);
    EXPECT_EQ(stored_revision(engine), "abcd");
}

// The only test in this group that looks at the real copy: clearing the fixture's hook brings the
// default one back, which files its copies under the data home. They are listed by kind, so those
// taken for a migration can be told from others.
TEST_F(MigrationTest, DefaultCopyBeforeAnUpgradeIsAMigrationCopy)
{
    set_pre_upgrade_copy_hook(nullptr);
    Engine engine(db_path());
    ensure_current(engine, migrations_dir());
    add_rows(engine.connection());
    EXPECT_TRUE(snapshots(std::string(MIGRATION)).empty());
    auto loc = scripts({{"9001", "UPDATE project SET notes = 'x';\n"}});
    EXPECT_EQ(ensure_current(engine, loc), SchemaAction::Upgraded);
    auto copies_now = snapshots(std::string(MIGRATION));
    ASSERT_EQ(copies_now.size(), 1u);
    // The copy holds the state before the upgrade.
    Connection copy(copies_now[0].path.string(), SQLITE_OPEN_READONLY);
    EXPECT_EQ(stored_revision(copy), shipped_head());
    EXPECT_EQ(count_rows(copy)["frame"], 5);
    // Up to date: no further copy.
    ensure_current(engine, loc);
    EXPECT_EQ(snapshots(std::string(MIGRATION)).size(), 1u);
}

TEST_F(MigrationTest, CaseWords)
{
    EXPECT_EQ(to_string(SchemaAction::Created), "created");
    EXPECT_EQ(to_string(SchemaAction::Adopted), "adopted");
    EXPECT_EQ(to_string(SchemaAction::Upgraded), "upgraded");
}

namespace {

// The catalogue file a revision wrote (tests/db/data, see its README).
fs::path frozen_catalogue(const std::string& revision)
{
    // The environment variable goes first because the path compiled into __FILE__ may not exist
    // where the tests run. A missing file is reported and an empty path returned, so callers
    // assert on the result before they copy.
    std::vector<fs::path> candidates;
    if (const char* src = std::getenv("KELDARY_TEST_SOURCE_DIR"); src && *src)
        candidates.push_back(fs::path(src) / "tests" / "db" / "data");
    candidates.push_back(fs::path(__FILE__).parent_path() / "data");
    for (const auto& dir : candidates)
        if (fs::is_regular_file(dir / ("catalogue_" + revision + ".sqlite3")))
            return dir / ("catalogue_" + revision + ".sqlite3");
    ADD_FAILURE() << "catalogue_" << revision << ".sqlite3 not found; set KELDARY_TEST_SOURCE_DIR to the source tree";
    return {};
}

std::map<std::string, int64_t> table_rows(Connection& conn, const std::vector<std::string>& tables)
{
    std::map<std::string, int64_t> out;
    Session s(conn);
    for (const auto& t : tables)
        out[t] = s.scalar_int("SELECT count(*) FROM " + schema::quote_identifier(t)).value_or(-1);
    return out;
}

// The tables that hold a catalogue's own records. An upgrade or a step down must leave their row
// counts as they were, whatever it does to indexes and derived tables.
const std::vector<std::string> kRowTables = {"storage_location", "observing_site", "project",
                                             "session",          "scan_root",      "frame"};

// Names of the frames whose file name holds `text` (case-insensitive for
// ASCII), found through the search index, then matched exactly.
std::vector<std::string> indexed_names(Connection& conn, const std::string& text)
{
    // Every trigram of the text (the index keeps no positions), then the exact match.
    std::vector<size_t> starts;
    // Collects where characters begin: a UTF-8 continuation byte has the top bits 10 and is
    // skipped, so a trigram never cuts a letter in two. The text's end is added as a last start.
    for (size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(text.size());
    std::string query;
    // For "abcd" the starts are 0, 1, 2, 3 and 4, so i takes the values 0 and 1 and the query
    // becomes "abc" AND "bcd". Each piece is quoted so that signs such as - and % are taken as
    // text and not as query syntax.
    for (size_t i = 0; i + 3 < starts.size(); ++i)
        query += (query.empty() ? "\"" : " AND \"") + text.substr(starts[i], starts[i + 3] - starts[i]) + "\"";
    auto st = conn.prepare("SELECT file_name FROM frame WHERE id IN (SELECT rowid FROM frame_name_search WHERE "
                           "frame_name_search MATCH ?1) AND file_name LIKE ?2 ESCAPE '/' ORDER BY id");
    st->bind(1, query);
    // Underscore and percent sign are wildcards in LIKE and occur in file names, so they are
    // escaped with a slash, the character named after ESCAPE.
    st->bind(2, "%" + escape_like(text, '/') + "%");
    std::vector<std::string> out;
    while (st->step()) out.push_back(st->get_text(0));
    return out;
}

// The reference for indexed_names: the same question answered from the frame rows without the
// search index. The caller passes a finished pattern and escapes the wildcards itself.
std::vector<std::string> scanned_names(Connection& conn, const std::string& like)
{
    auto st = conn.prepare("SELECT file_name FROM frame WHERE file_name LIKE ? ESCAPE '/' ORDER BY id");
    st->bind(1, like);
    std::vector<std::string> out;
    while (st->step()) out.push_back(st->get_text(0));
    return out;
}

// The check is a command written as an insert into the search table; SQLite answers a mismatch
// with an error, so the absence of an exception is the result. Running it after writes shows
// whether the triggers kept the index in step.
void expect_search_index_sound(Connection& conn)
{
    // Compares every indexed entry with the frame rows it was made from.
    EXPECT_NO_THROW(conn.exec("INSERT INTO frame_name_search (frame_name_search, rank) VALUES ('integrity-check', 1)"));
}

}  // namespace

// Uses a file written at the first revision instead of tables built by today's code, so the
// upgrade meets data as it really was. The kept file is copied first, because the upgrade writes
// to it.
TEST_F(MigrationTest, FrozenFirstRevisionCatalogueUpgradesWithItsRowsAndTheNewSchema)
{
    const fs::path frozen = frozen_catalogue("0001");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());

    Engine old(db_path("old.sqlite3"));
    EXPECT_EQ(stored_revision(old), kInitialRevision);
    const auto before = table_rows(old.connection(), kRowTables);
    EXPECT_EQ(before.at("frame"), 240);
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(copies, 1);  // copied first, like any upgrade
    EXPECT_EQ(stored_revision(old), shipped_head());
    EXPECT_EQ(table_rows(old.connection(), kRowTables), before);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(old.connection()));

    // The search index covers the rows that were there before it.
    Connection& conn = old.connection();
    expect_search_index_sound(conn);
    // Both sides could agree by being empty, so the next line requires a hit. The underscores are
    // escaped in the pattern written out here, or they would match any character and widen the
    // reference.
    EXPECT_EQ(indexed_names(conn, "light_ha_2026-02-11"), scanned_names(conn, "%light/_ha/_2026-02-11%"));
    EXPECT_FALSE(indexed_names(conn, "light_ha_2026-02-11").empty());
    EXPECT_EQ(indexed_names(conn, "100%.fits").size(), scanned_names(conn, "%100/%.fits%").size());
    // The equipment reads' covering index is there.
    Session s(conn);
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = 'ix_frame_equipment'"),
              1);
    // And the triggers keep it current from now on.
    s.execute("UPDATE frame SET file_name = 'renamed_flat.fits' WHERE id = 1");
    // One update, one delete and one insert, so each kind of write to frame passes through its
    // trigger before the index is checked again.
    s.execute("DELETE FROM frame WHERE id = 2");
    s.execute("INSERT INTO frame (storage_location_id, relative_path, file_name, analysis_status, "
              "analysis_status_source, created_at) VALUES (1, 'new/x.fits', 'fresh_LIGHT.fits', 'pending', 'auto', "
              "'2026-08-10T21:30:00+00:00')");
    s.commit();
    expect_search_index_sound(conn);
    EXPECT_EQ(indexed_names(conn, "renamed_fl"), std::vector<std::string>{"renamed_flat.fits"});
    // The search is in lower case and the name holds LIGHT in capitals: both the index and LIKE
    // ignore case for ASCII letters, and the name comes back as it was stored.
    EXPECT_EQ(indexed_names(conn, "fresh_light"), std::vector<std::string>{"fresh_LIGHT.fits"});
}

// Goes all the way down and compares with an untouched copy of the kept file. Each down step must
// therefore restore the earlier schema exactly, not merely remove what its revision added.
TEST_F(MigrationTest, SecondRevisionStepsDownToTheFirstAndUpAgain)
{
    const fs::path frozen = frozen_catalogue("0001");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("reference.sqlite3"));
    fs::copy_file(frozen, db_path("old.sqlite3"));
    Engine reference(db_path("reference.sqlite3"));
    Engine engine(db_path("old.sqlite3"));
    ensure_current(engine, migrations_dir());
    ASSERT_EQ(stored_revision(engine), shipped_head());
    const auto rows = table_rows(engine.connection(), kRowTables);

    Connection& conn = engine.connection();
    conn.exec("BEGIN IMMEDIATE");
    // downgrade returns the revisions it undid, newest first, without the target itself. It works
    // inside the caller's transaction, so the BEGIN and COMMIT around it belong to the test, and
    // an error on the way can be rolled back as a whole.
    EXPECT_EQ(downgrade(conn, migrations_dir(), kInitialRevision),
              (std::vector<std::string>{"0022", "0021", "0020", "0019", "0018", "0017", "0016",
                                        "0015", "0014", "0013", "0012", "0011", "0010", "0009",
                                        "0008", "0007", "0006", "0005", "0004", "0003", "0002"}));
    conn.exec("COMMIT");
    EXPECT_EQ(stored_revision(engine), kInitialRevision);
    // The reference catalogue was opened but never upgraded, so its fingerprint is that of the
    // kept file.
    EXPECT_EQ(fingerprint(conn), fingerprint(reference.connection()));
    EXPECT_EQ(table_rows(conn, kRowTables), rows);

    EXPECT_EQ(ensure_current(engine, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(stored_revision(engine), shipped_head());
    expect_search_index_sound(conn);

    // Targets the chain cannot go down to are refused.
    conn.exec("BEGIN IMMEDIATE");
    EXPECT_THROW(downgrade(conn, migrations_dir(), "0000"), MigrationError);
    conn.exec("ROLLBACK");
    auto loc = scripts({{"9001", "CREATE TABLE scratch (id INTEGER);\n"}});
    ensure_current(engine, loc);
    conn.exec("BEGIN IMMEDIATE");
    EXPECT_THROW(downgrade(conn, loc, kInitialRevision), MigrationError);  // 9001 has no down step
    conn.exec("ROLLBACK");
}

// Starts from a file that already has the earlier form of the search index, so the upgrade has to
// replace an index and fill the new one from rows that were written before it.
TEST_F(MigrationTest, FrozenSecondRevisionCatalogueUpgradesToTheLeanSearchIndex)
{
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    fs::copy_file(frozen, db_path("reference.sqlite3"));
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());
    Engine reference(db_path("reference.sqlite3"));

    Engine old(db_path("old.sqlite3"));
    EXPECT_EQ(stored_revision(old), "0002");
    const auto before = table_rows(old.connection(), kRowTables);
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(copies, 1);
    EXPECT_EQ(stored_revision(old), shipped_head());
    EXPECT_EQ(table_rows(old.connection(), kRowTables), before);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(old.connection()));

    // Every frame is in the new index, those 0002's triggers wrote included,
    // and a name's end starts a trigram of its own.
    Connection& conn = old.connection();
    expect_search_index_sound(conn);
    // The texts cover underscores, a percent sign, a name written while 0002's triggers were in
    // force, and a name in another case. For each, the index must return the same names in the
    // same order as the scan.
    for (const char* text : {"light_ha_2026-02-11", "dark_300s_ab", "renamed_at_0002", "100%.fits"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(indexed_names(conn, text), scanned_names(conn, "%" + escape_like(text, '/') + "%"));
    }
    EXPECT_FALSE(indexed_names(conn, "dark_300s_ab").empty());
    {
        Session s(conn);
        // The end of a name is marked with character 1. For dark_300s_AB the last trigram is a, b
        // and that mark, stored in lower case, which lets a search ask for names ending in "ab".
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame_name_search_terms WHERE term = 'ab' || char(1)"), 1);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame_name_search WHERE frame_name_search MATCH ?",
                               std::string("\"ab\x01\"")),
                  1);
        s.execute("UPDATE frame SET file_name = 'dark_300s_CD' WHERE file_name = 'dark_300s_AB'");
        s.commit();
    }
    expect_search_index_sound(conn);
    {
        Session s(conn);
        // Dropping the old ending matters as much as adding the new one: a term left behind would
        // go on finding the frame under a name it no longer has.
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame_name_search_terms WHERE term = 'ab' || char(1)"), 0);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame_name_search_terms WHERE term = 'cd' || char(1)"), 1);
    }

    // Down to 0002 gives exactly what 0002 wrote, and up again the head.
    conn.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(
        downgrade(conn, migrations_dir(), "0002"),
        (std::vector<std::string>{"0022", "0021", "0020", "0019", "0018", "0017", "0016", "0015", "0014", "0013",
                                  "0012", "0011", "0010", "0009", "0008", "0007", "0006", "0005", "0004", "0003"}));
    conn.exec("COMMIT");
    // Compared with a second copy of the kept file that stayed at 0002. The search index is
    // checked at this level too, since the older form has to be filled again and not only
    // declared.
    EXPECT_EQ(fingerprint(conn), fingerprint(reference.connection()));
    expect_search_index_sound(conn);
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    expect_search_index_sound(conn);
}

TEST_F(MigrationTest, CalibrationPoolIndexStepsDownAndUpAndServesThePool)
{
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());
    Engine old(db_path("old.sqlite3"));
    ASSERT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    Connection& conn = old.connection();
    auto index_count = [&conn] { return indexes_named(conn, "ix_frame_calibration_pool"); };
    EXPECT_EQ(index_count(), 1);
    {
        // The pool's per-block grouping reads the index alone, in its order.
        Session s(conn);
        // The condition comes from the schema's own constant. SQLite uses a partial index only
        // when the query's condition implies the index's, so a differently worded filter could
        // miss the index without any error.
        const std::string steps =
            query_plan(s,
                       "SELECT frame.frame_type, frame.instrument, frame.gain, frame.\"offset\","
                       " frame.set_temp_c, frame.exposure_seconds, frame.binning_x, frame.read_mode, frame.\"filter\","
                       " frame.session_id, COUNT(*) FROM frame WHERE " +
                           std::string(schema::kCalibrationPoolFrames) +
                           " GROUP BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 ORDER BY 1, 2, 3, 4, 5, 6, 7, 8, 9, 10");
        EXPECT_NE(steps.find("COVERING INDEX ix_frame_calibration_pool"), std::string::npos) << steps;
        // A TEMP B-TREE step would mean that SQLite sorts or groups in a temporary table. Its
        // absence shows that the index delivers the rows already in the order of the ten grouping
        // columns.
        EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
    }

    conn.exec("BEGIN IMMEDIATE");
    // The target 0003 is the last revision without the pool index, so stepping to it has to drop
    // the index, and the next upgrade has to build it again.
    EXPECT_EQ(downgrade(conn, migrations_dir(), "0003"),
              (std::vector<std::string>{"0022", "0021", "0020", "0019", "0018", "0017", "0016", "0015", "0014", "0013",
                                        "0012", "0011", "0010", "0009", "0008", "0007", "0006", "0005", "0004"}));
    conn.exec("COMMIT");
    EXPECT_EQ(stored_revision(old), "0003");
    EXPECT_EQ(index_count(), 0);
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(index_count(), 1);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
}

// The index is partial, so two things can go wrong: a raw light missing from it, or another frame
// in it. The test counts through the index and past it after every kind of write.
TEST_F(MigrationTest, RawLightVerdictIndexHoldsTheRawLightsAndStepsDownAndUp)
{
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());
    Engine old(db_path("old.sqlite3"));
    ASSERT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(old.connection()));
    Connection& conn = old.connection();
    const std::string raw_lights = "frame_type = 'light' AND processing_origin IS NULL AND "
                                   "(capture_purpose IS NULL OR capture_purpose = 'science')";
    auto index_count = [&conn] { return indexes_named(conn, "ix_frame_raw_light_verdicts"); };
    // Entries in the index, and the raw lights the table holds.
    auto entries = [&](Session& s) {
        return std::make_pair(
            s.scalar_int("SELECT count(*) FROM frame INDEXED BY ix_frame_raw_light_verdicts WHERE " + raw_lights),
            s.scalar_int("SELECT count(*) FROM frame NOT INDEXED WHERE " + raw_lights));
    };
    EXPECT_EQ(index_count(), 1);
    {
        // Frames of every kind written after the upgrade: only raw lights
        // enter the index, and a frame that stops being one leaves it.
        Session s(conn);
        const auto before = entries(s);
        EXPECT_GT(before.first, 0);
        EXPECT_EQ(before.first, before.second);
        struct Kind {
            const char* name;
            const char* type;
            std::optional<std::string> origin;
            std::optional<std::string> purpose;
            int enters;
        };
        // The last field is what the frame adds to the count: 1 for the two raw lights, with the
        // purpose given or absent, and 0 for the auxiliary light, the stack and the flat. From n
        // entries at the start the expected number goes to n + 2.
        const Kind kinds[] = {{"science light", "light", std::nullopt, std::string("science"), 1},
                              {"light of no purpose", "light", std::nullopt, std::nullopt, 1},
                              {"auxiliary light", "light", std::nullopt, std::string("auxiliary"), 0},
                              {"stacked light", "light", std::string("stack"), std::nullopt, 0},
                              {"flat", "flat", std::nullopt, std::nullopt, 0}};
        int64_t expected = *before.first;
        for (const Kind& k : kinds) {
            SCOPED_TRACE(k.name);
            s.execute("INSERT INTO frame (storage_location_id, relative_path, file_name, frame_type, "
                      "processing_origin, capture_purpose, analysis_status, analysis_status_source, analysis_detail, "
                      "created_at) VALUES (1, ?, 'x.fits', ?, ?, ?, 'included', 'orbel_window', "
                      "'{\"lines\": [{\"line\": \"Ha\", \"usable\": false}]}', '2026-08-10T21:30:00+00:00')",
                      std::string("kinds/") + k.name + ".fits", std::string(k.type), k.origin, k.purpose);
            expected += k.enters;
            EXPECT_EQ(entries(s), std::make_pair(std::optional<int64_t>(expected), std::optional<int64_t>(expected)));
        }
        // The row stays in the table and only stops meeting the condition, so its entry has to
        // leave the index: n + 2 becomes n + 1 in both counts.
        s.execute("UPDATE frame SET capture_purpose = 'auxiliary' WHERE relative_path = 'kinds/science light.fits'");
        EXPECT_EQ(entries(s),
                  std::make_pair(std::optional<int64_t>(expected - 1), std::optional<int64_t>(expected - 1)));
        s.commit();
        // SQLite's own check compares every index with its table, and so finds entries that a
        // count alone would miss.
        EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
    }

    conn.exec("BEGIN IMMEDIATE");
    // 0004 is the revision before this index, so it has to be gone there. Coming up again builds
    // it from rows that by then include the ones added above.
    EXPECT_EQ(downgrade(conn, migrations_dir(), "0004"),
              (std::vector<std::string>{"0022", "0021", "0020", "0019", "0018", "0017", "0016", "0015", "0014", "0013",
                                        "0012", "0011", "0010", "0009", "0008", "0007", "0006", "0005"}));
    conn.exec("COMMIT");
    EXPECT_EQ(stored_revision(old), "0004");
    EXPECT_EQ(index_count(), 0);
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(stored_revision(old), shipped_head());
    EXPECT_EQ(index_count(), 1);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    Session s(conn);
    EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
}

// The rollup is a stored sum that triggers keep up to date. The reference computes the same
// figures from the frame rows, and the two are compared after the upgrade, after more writes, and
// after a step down and up.
TEST_F(MigrationTest, KeptCatalogueUpgradeFillsTheCaptureRollupOnceAndTriggersKeepIt)
{
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());
    Engine old(db_path("old.sqlite3"));
    const auto before = table_rows(old.connection(), kRowTables);
    ASSERT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(table_rows(old.connection(), kRowTables), before);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(old.connection()));
    Connection& conn = old.connection();
    {
        // Filled from every frame the kept catalogue holds.
        Session s(conn);
        const auto filled = test::rollup_reference::rolled_up(s);
        EXPECT_FALSE(filled.empty());
        // Both sides are turned into text first, so a difference shows in the test's output with
        // its figures.
        EXPECT_EQ(test::rollup_reference::describe(filled),
                  test::rollup_reference::describe(test::rollup_reference::recomputed(s)));
        // Every frame row counts as stored, captured or not, so the sum over the rollup must be
        // the number of rows in the table.
        EXPECT_EQ(s.scalar_int("SELECT sum(stored_frames) FROM capture_rollup"),
                  s.scalar_int("SELECT count(*) FROM frame"));
        // A backup of the catalogued lights on a second drive: evidence, not captures.
        s.execute("UPDATE frame SET file_hash = 'sum-' || id WHERE file_hash IS NULL");
        // The new location stands for the second drive. Its id is read straight after the insert,
        // because the next insert would replace it.
        s.execute("INSERT INTO storage_location (label, volume_id) VALUES ('Backup', 'vol-backup')");
        const int64_t backup = s.last_insert_id();
        const auto captures = s.scalar_int("SELECT sum(frames) FROM capture_rollup");
        // Repeats every frame with its checksum on the other location. The checksums were filled
        // with the row's id just before, so each original has one of its own and each copy pairs
        // with exactly one original. Captured frames must stay as they were while stored frames
        // follow the doubled table.
        s.execute("INSERT INTO frame (storage_location_id, relative_path, file_name, file_hash, frame_type,"
                  " exposure_seconds, analysis_status, analysis_status_source, created_at)"
                  " SELECT ?, relative_path, file_name, file_hash, frame_type, exposure_seconds, analysis_status,"
                  " analysis_status_source, created_at FROM frame",
                  backup);
        EXPECT_EQ(s.scalar_int("SELECT sum(frames) FROM capture_rollup"), captures);
        EXPECT_EQ(s.scalar_int("SELECT sum(stored_frames) FROM capture_rollup"),
                  s.scalar_int("SELECT count(*) FROM frame"));
        EXPECT_EQ(test::rollup_reference::describe(test::rollup_reference::rolled_up(s)),
                  test::rollup_reference::describe(test::rollup_reference::recomputed(s)));
        s.commit();
    }

    // Down to 0005 and up again: the rollup is filled anew from what is there.
    conn.exec("BEGIN IMMEDIATE");
    // Revision 0006 brought the rollup, so at 0005 neither its tables nor its triggers may be
    // left. A trigger that survived would make the next write to frame fail on a missing table.
    EXPECT_EQ(downgrade(conn, migrations_dir(), "0005"),
              (std::vector<std::string>{"0022", "0021", "0020", "0019", "0018", "0017", "0016", "0015", "0014", "0013",
                                        "0012", "0011", "0010", "0009", "0008", "0007", "0006"}));
    conn.exec("COMMIT");
    {
        Session s(conn);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM sqlite_master WHERE name LIKE 'capture_rollup%'"
                               " OR name = 'frame_rollup_part'"),
                  0);
    }
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    Session s(conn);
    EXPECT_EQ(test::rollup_reference::describe(test::rollup_reference::rolled_up(s)),
              test::rollup_reference::describe(test::rollup_reference::recomputed(s)));
}

// The index covers calibration frames that have been measured. The test clears the measurements
// the catalogue came with, adds five frames with a known result and counts what the index then
// holds.
TEST_F(MigrationTest, CalibrationSeriesIndexHoldsTheMeasuredFramesAndStepsDownAndUp)
{
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());
    Engine old(db_path("old.sqlite3"));
    ASSERT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(old.connection()));
    Connection& conn = old.connection();
    auto index_count = [&conn] { return indexes_named(conn, "ix_frame_calibration_series"); };
    EXPECT_EQ(index_count(), 1);
    {
        Session s(conn);
        // A measured dark and bias enter the index; a dark not yet measured, a
        // measured flat and a measured light do not.
        s.execute("UPDATE frame SET quality = NULL");
        // Quality stays NULL for the insert that finds two series rows already present, which is
        // the third, the second dark. So the first dark and the bias are measured calibration
        // frames, the second dark is not measured, and the flat and the light are measured but of
        // the wrong type: two entries remain.
        for (const char* type : {"dark", "bias", "dark", "flat", "light"})
            s.execute("INSERT INTO frame (storage_location_id, relative_path, frame_type, instrument, exposure_seconds,"
                      " quality, analysis_status, analysis_status_source, created_at) SELECT id, 'series/' || ? ||"
                      " (SELECT count(*) FROM frame), ?, 'Cam', 60, CASE WHEN (SELECT count(*) FROM frame WHERE"
                      " relative_path LIKE 'series/%') = 2 THEN NULL ELSE '{\"background\": 500}' END, 'included',"
                      " 'auto', '2026-01-01T00:00:00+00:00' FROM storage_location LIMIT 1",
                      std::string(type), std::string(type));
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame INDEXED BY ix_frame_calibration_series WHERE " +
                               std::string(schema::kCalibrationSeriesFrames) + " AND quality IS NOT NULL"),
                  2);
        // The series read takes its columns from the index alone.
        const std::string steps = query_plan(
            s,
            "SELECT frame.frame_type, frame.instrument, frame.gain, frame.\"offset\","
            " frame.set_temp_c, frame.binning_x, frame.read_mode, frame.exposure_seconds, frame.quality,"
            " frame.captured_at, session.session_date FROM frame LEFT JOIN session ON session.id = frame.session_id"
            " WHERE " +
                std::string(schema::kCalibrationSeriesFrames) + " AND frame.quality IS NOT NULL");
        EXPECT_NE(steps.find("COVERING INDEX ix_frame_calibration_series"), std::string::npos) << steps;
        s.commit();
    }

    conn.exec("BEGIN IMMEDIATE");
    // 0007 is the last revision without the index. After the way back up the fingerprint also
    // compares its columns and its condition, which the count by name does not.
    EXPECT_EQ(downgrade(conn, migrations_dir(), "0007"),
              (std::vector<std::string>{"0022", "0021", "0020", "0019", "0018", "0017", "0016", "0015", "0014", "0013",
                                        "0012", "0011", "0010", "0009", "0008"}));
    conn.exec("COMMIT");
    EXPECT_EQ(stored_revision(old), "0007");
    EXPECT_EQ(index_count(), 0);
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(index_count(), 1);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    Session s(conn);
    EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
}

// This index lives only between two revisions: a later one drops it again, so at the head it is
// absent. The test steps down to a revision that has it, checks it there, and then goes on below
// the revision that created it.
TEST_F(MigrationTest, LightGroupIndexHoldsTheRawLightsServesTheGroupsAndStepsDownAndUp)
{
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());
    Engine old(db_path("old.sqlite3"));
    ASSERT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(old.connection()));
    Connection& conn = old.connection();
    const std::string raw_lights = "((frame.frame_type = 'light' AND frame.processing_origin IS NULL) AND"
                                   " (frame.capture_purpose IS NULL OR frame.capture_purpose = 'science'))";
    auto index_count = [&conn] { return indexes_named(conn, "ix_frame_light_groups"); };
    // The first count is forced through the index and the second past it. The condition is written
    // with table names and brackets as the reads word it, so the partial index also has to be
    // found usable in that form.
    auto entries = [&](Session& s) {
        return std::make_pair(
            s.scalar_int("SELECT count(*) FROM frame INDEXED BY ix_frame_light_groups WHERE " + raw_lights),
            s.scalar_int("SELECT count(*) FROM frame NOT INDEXED WHERE " + raw_lights));
    };
    // The light-group rollup took over its reads, and the next revision
    // drops it; one step down builds it again from the rows.
    EXPECT_EQ(index_count(), 0);
    // Stepping down over the revision that dropped the index has to create it again and fill it
    // from the present rows, not from those that existed when it was first built.
    conn.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(
        downgrade(conn, migrations_dir(), "0012"),
        (std::vector<std::string>{"0022", "0021", "0020", "0019", "0018", "0017", "0016", "0015", "0014", "0013"}));
    conn.exec("COMMIT");
    EXPECT_EQ(stored_revision(old), "0012");
    EXPECT_EQ(index_count(), 1);
    {
        Session s(conn);
        const auto before = entries(s);
        EXPECT_GT(before.first, 0);
        EXPECT_EQ(before.first, before.second);
        // Only raw science lights enter; a light that stops being one leaves.
        struct Kind {
            const char* name;
            const char* type;
            std::optional<std::string> origin;
            std::optional<std::string> purpose;
            int enters;
        };
        // As with the verdict index, the last field is the change expected in the count. The dark
        // takes the flat's place as the frame of another type.
        const Kind kinds[] = {{"science light", "light", std::nullopt, std::string("science"), 1},
                              {"light of no purpose", "light", std::nullopt, std::nullopt, 1},
                              {"auxiliary light", "light", std::nullopt, std::string("auxiliary"), 0},
                              {"stacked light", "light", std::string("stack"), std::nullopt, 0},
                              {"dark", "dark", std::nullopt, std::nullopt, 0}};
        int64_t expected = *before.first;
        for (const Kind& k : kinds) {
            SCOPED_TRACE(k.name);
            s.execute("INSERT INTO frame (storage_location_id, relative_path, file_name, frame_type,"
                      " processing_origin, capture_purpose, analysis_status, analysis_status_source, created_at)"
                      " VALUES (1, ?, 'x.fits', ?, ?, ?, 'included', 'auto', '2026-08-10T21:30:00+00:00')",
                      std::string("groups/") + k.name + ".fits", std::string(k.type), k.origin, k.purpose);
            expected += k.enters;
            EXPECT_EQ(entries(s), std::make_pair(std::optional<int64_t>(expected), std::optional<int64_t>(expected)));
        }
        // The light becomes a stack, so its origin is what disqualifies it here. Its entry must go
        // although type and purpose are unchanged.
        s.execute("UPDATE frame SET processing_origin = 'stack' WHERE relative_path = 'groups/science light.fits'");
        EXPECT_EQ(entries(s),
                  std::make_pair(std::optional<int64_t>(expected - 1), std::optional<int64_t>(expected - 1)));
        // The light groups are counted from the index alone, the wide rows unread.
        const std::string steps =
            query_plan(s,
                       "SELECT frame.project_id, frame.session_id, frame.instrument, frame.telescope,"
                       " frame.\"filter\", frame.gain, frame.\"offset\", frame.set_temp_c, frame.exposure_seconds,"
                       " frame.binning_x, frame.read_mode, CASE WHEN (frame.analysis_status = 'included') AND"
                       " frame.quarantined_at IS NULL THEN 1 ELSE 0 END FROM frame WHERE " +
                           raw_lights);
        // "COVERING" in the plan means that every selected column is in the index. Adding a column
        // to this read without adding it to the index would lose the word and fail here.
        EXPECT_NE(steps.find("COVERING INDEX ix_frame_light_groups"), std::string::npos) << steps;
        s.commit();
        EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
    }

    conn.exec("BEGIN IMMEDIATE");
    // Four revisions are listed and not fourteen, because the catalogue already stands at 0012
    // when this step begins.
    EXPECT_EQ(downgrade(conn, migrations_dir(), "0008"), (std::vector<std::string>{"0012", "0011", "0010", "0009"}));
    conn.exec("COMMIT");
    EXPECT_EQ(stored_revision(old), "0008");
    EXPECT_EQ(index_count(), 0);
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(stored_revision(old), shipped_head());
    // On the way up the index is created by one revision and dropped by a later one, so the count
    // is 0 again and the schema equals a newly created one.
    EXPECT_EQ(index_count(), 0);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    Session s(conn);
    EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
}

// Three partial indexes serve questions about one block: when its lights begin, when they end and
// which filters they use. Each has a condition of its own, so each is counted against the table
// with that condition.
TEST_F(MigrationTest, BlockLightIndexesHoldTheirLightsAndStepDownAndUp)
{
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());
    Engine old(db_path("old.sqlite3"));
    ASSERT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(old.connection()));
    Connection& conn = old.connection();
    // Kept as a list, so a failure shows which of the three is missing; a sum would hide it.
    auto index_counts = [&conn] {
        return std::vector<std::optional<int64_t>>{indexes_named(conn, "ix_frame_block_light_times"),
                                                   indexes_named(conn, "ix_frame_block_light_ends"),
                                                   indexes_named(conn, "ix_frame_block_filters")};
    };
    const std::vector<std::optional<int64_t>> present(3, 1), absent(3, 0);
    const std::string raw_lights = "frame_type = 'light' AND processing_origin IS NULL";
    EXPECT_EQ(index_counts(), present);
    {
        // The kept catalogue's raw lights are all in the first index, those
        // with a capture time in the second, each with its end.
        Session s(conn);
        const auto lights = s.scalar_int("SELECT count(*) FROM frame NOT INDEXED WHERE " + raw_lights);
        EXPECT_GT(lights.value_or(0), 0);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame INDEXED BY ix_frame_block_light_times WHERE " + raw_lights),
                  lights);
        // The end index takes only lights with a capture time, a narrower set than the first
        // index, and the counts below use the same extra condition.
        const std::string timed = raw_lights + " AND captured_at IS NOT NULL";
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame INDEXED BY ix_frame_block_light_ends WHERE " + timed),
                  s.scalar_int("SELECT count(*) FROM frame NOT INDEXED WHERE " + timed));
        // The end is an expression over the row and can be NULL even with a capture time. Counting
        // the rows where it has a value, through the index and past it, shows that both see the
        // same ends.
        EXPECT_EQ(s.scalar_int(std::string("SELECT count(*) FROM frame INDEXED BY ix_frame_block_light_ends WHERE ") +
                               timed + " AND " + schema::kBlockLightEnd + " IS NOT NULL"),
                  s.scalar_int(std::string("SELECT count(*) FROM frame NOT INDEXED WHERE ") + timed + " AND " +
                               schema::kBlockLightEnd + " IS NOT NULL"));
        const std::string science = raw_lights + " AND (capture_purpose IS NULL OR capture_purpose = 'science')";
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame INDEXED BY ix_frame_block_filters WHERE " + science),
                  s.scalar_int("SELECT count(*) FROM frame NOT INDEXED WHERE " + science));
        // A block's first capture, last end and next filter are read from the indexes alone.
        const std::string block = " FROM frame WHERE session_id = ?1 AND " + raw_lights;
        // The first read takes the smallest entry of a block and the second the largest end. The
        // third asks for the next filter after a given one, so walking through a block's filters
        // takes one short read for each and not one for each light.
        for (const std::string& read :
             {"SELECT min(captured_at)" + block,
              "SELECT captured_at, exposure_seconds" + block + " AND captured_at IS NOT NULL AND " +
                  schema::kBlockLightEnd + " IS NOT NULL ORDER BY " + schema::kBlockLightEnd + " DESC LIMIT 1",
              "SELECT min(\"filter\") FROM frame WHERE session_id = ?1 AND " + science + " AND \"filter\" > ?2"}) {
            SCOPED_TRACE(read);
            const std::string steps = query_plan(s, read);
            // The name is cut after block_ so that any of the three indexes will do; which one
            // serves a read is left to SQLite. The line after it rules out sorting, which the
            // ORDER BY on the end expression would otherwise need.
            EXPECT_NE(steps.find("COVERING INDEX ix_frame_block_"), std::string::npos) << steps;
            EXPECT_EQ(steps.find("TEMP B-TREE"), std::string::npos) << steps;
        }
    }

    conn.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(downgrade(conn, migrations_dir(), "0008"),
              (std::vector<std::string>{"0022", "0021", "0020", "0019", "0018", "0017", "0016", "0015", "0014", "0013",
                                        "0012", "0011", "0010", "0009"}));
    conn.exec("COMMIT");
    EXPECT_EQ(stored_revision(old), "0008");
    // All three have to be gone at 0008, which the comparison with the list of zeros checks in one
    // go.
    EXPECT_EQ(index_counts(), absent);
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(index_counts(), present);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    Session s(conn);
    EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
}

// A short form of the verdict's lines is kept in a column of its own, so the index can carry that
// instead of the long detail. The test looks at the fill during the upgrade, at the triggers
// afterwards and at the removal on the way down.
TEST_F(MigrationTest, VerdictLinesStandInForTheDetailInTheVerdictIndexAndStepDownAndUp)
{
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());
    Engine old(db_path("old.sqlite3"));
    ASSERT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(old.connection()));
    Connection& conn = old.connection();
    // The rule as an SQL expression over a detail column. Applied to every row, it gives the value
    // the stored column must have, whichever way the row was written.
    const std::string rule = verdict_lines::of_detail_sql("analysis_detail");
    auto column_count = [&conn] {
        Session s(conn);
        return s.scalar_int("SELECT count(*) FROM pragma_table_info('frame') WHERE name = 'analysis_lines'");
    };
    // Returns the last column of the index apart from is_copy, not the whole list: analysis_lines
    // at the head and analysis_detail before the column existed.
    auto verdict_index_columns = [&conn] {
        Session s(conn);
        // The copy mark, a later revision's, follows the verdict columns.
        auto& st = s.prepare("SELECT name FROM pragma_index_info('ix_frame_raw_light_verdicts') WHERE name <> "
                             "'is_copy' ORDER BY seqno DESC");
        std::string last = st.step() ? st.get_text(0) : std::string();
        st.reset();
        return last;
    };
    EXPECT_EQ(column_count(), 1);
    EXPECT_EQ(verdict_index_columns(), "analysis_lines");

    // Details of every kind written before the revision, in the catalogue one
    // revision down: the upgrade fills their narrow form by the rule.
    conn.exec("BEGIN IMMEDIATE");
    // The rows have to be written under the older schema, so the catalogue first steps down to
    // 0010. Written at the head, they would pass through the triggers and the upgrade's own fill
    // would go untested.
    EXPECT_EQ(downgrade(conn, migrations_dir(), "0010"),
              (std::vector<std::string>{"0022", "0021", "0020", "0019", "0018", "0017", "0016", "0015", "0014", "0013",
                                        "0012", "0011"}));
    conn.exec("COMMIT");
    EXPECT_EQ(stored_revision(old), "0010");
    EXPECT_EQ(column_count(), 0);
    EXPECT_EQ(verdict_index_columns(), "analysis_detail");
    // In order: a normal verdict with two lines, a line that gives usable twice, an empty list, a
    // decision by hand without any lines, text that is not JSON, and no detail.
    const std::vector<std::optional<std::string>> details = {
        std::string(R"({"lines": [{"line": "Ha", "bandwidth_nm": 7.0, "usable": true}, )"
                    R"({"line": "OIII", "bandwidth_nm": 3.50, "usable": false}]})"),
        std::string(R"({"lines": [{"line": "Ha", "usable": true, "usable": false}]})"),
        std::string(R"({"lines": []})"),
        std::string(R"({"manual": {"status": "excluded"}})"),
        std::string("not JSON"),
        std::nullopt};
    {
        Session s(conn);
        for (size_t i = 0; i < details.size(); ++i)
            s.execute("INSERT INTO frame (storage_location_id, relative_path, file_name, frame_type, analysis_status, "
                      "analysis_status_source, analysis_detail, created_at) VALUES ((SELECT min(id) FROM "
                      "storage_location), ?, 'x.fits', 'light', 'included', 'orbel_window', ?, "
                      "'2026-08-10T21:30:00+00:00')",
                      "verdicts/" + std::to_string(i) + ".fits", details[i]);
        s.commit();
    }
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(stored_revision(old), shipped_head());
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    {
        Session s(conn);
        auto stored = [&s](const std::string& path) {
            return s.scalar_text("SELECT analysis_lines FROM frame WHERE relative_path = ?", path);
        };
        // Each line becomes [usable, name, bandwidth], and numbers keep their written form, so
        // 3.50 does not turn into 3.5. A repeated key and unreadable text give "?", which says
        // that a detail is there but cannot be shortened. An empty list stays [], while a detail
        // without lines and a missing one give NULL.
        const std::vector<std::optional<std::string>> filled = {std::string(R"([[1,"Ha",7.0],[0,"OIII",3.50]])"),
                                                                std::string("?"),
                                                                std::string("[]"),
                                                                std::nullopt,
                                                                std::string("?"),
                                                                std::nullopt};
        for (size_t i = 0; i < details.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(stored("verdicts/" + std::to_string(i) + ".fits"), filled[i]);
        }
        // IS NOT compares NULL as a value, so a row where one side is NULL and the other is not
        // counts as a difference; with <> such a row would be passed over.
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame WHERE analysis_lines IS NOT (" + rule + ")"), 0);

        // Every later write keeps the value: an insert, an update of the
        // detail alone, a write that sets both, one that clears the detail.
        struct Write {
            const char* name;
            std::string sql;
            std::optional<std::string> expected;
        };
        // The writes run one after the other on the same row, so each starts from what the last
        // one left. The third changes the detail but not its lines, so the value stays; the fifth
        // names neither line nor bandwidth, and both come out as null.
        const std::vector<Write> writes = {
            {"update of the detail alone",
             R"(UPDATE frame SET analysis_detail = '{"lines": [{"line": "SII", "usable": false}]}' WHERE id = ?1)",
             std::string(R"([[0,"SII",null]])")},
            {"detail and value together",
             R"(UPDATE frame SET analysis_detail = '{"lines": [{"line": "SII", "usable": true}]}', )"
             R"(analysis_lines = '[[1,"SII",null]]' WHERE id = ?1)",
             std::string(R"([[1,"SII",null]])")},
            {"the same lines in another detail",
             R"(UPDATE frame SET analysis_detail = '{"lines": [{"line": "SII", "usable": true}], "x": 1}' WHERE id = ?1)",
             std::string(R"([[1,"SII",null]])")},
            {"detail withdrawn", "UPDATE frame SET analysis_detail = NULL WHERE id = ?1", std::nullopt},
            {"a detail given again",
             R"(UPDATE frame SET analysis_detail = '{"lines": [{"usable": true}]}' WHERE id = ?1)",
             std::string("[[1,null,null]]")},
            {"cleared together", "UPDATE frame SET analysis_detail = NULL, analysis_lines = NULL WHERE id = ?1",
             std::nullopt},
        };
        const int64_t id = *s.scalar_int("SELECT id FROM frame WHERE relative_path = 'verdicts/0.fits'");
        for (const Write& w : writes) {
            SCOPED_TRACE(w.name);
            s.execute(w.sql, id);
            EXPECT_EQ(s.scalar_text("SELECT analysis_lines FROM frame WHERE id = ?", id), w.expected);
        }
        s.execute("INSERT INTO frame (storage_location_id, relative_path, file_name, frame_type, analysis_status, "
                  "analysis_status_source, analysis_detail, created_at) VALUES ((SELECT min(id) FROM "
                  "storage_location), 'verdicts/new.fits', 'x.fits', 'light', 'included', 'orbel_window', "
                  "'{\"lines\": [{\"line\": \"Ha\", \"usable\": true, \"bandwidth_nm\": 7}]}', "
                  "'2026-08-10T21:30:00+00:00')");
        // The new frame gives its bandwidth as 7 and last in the object. The short form has a
        // fixed order, so the key's place does not matter, and 7 stays 7 where the earlier row had
        // 7.0.
        EXPECT_EQ(stored("verdicts/new.fits"), std::optional<std::string>(R"([[1,"Ha",7]])"));
        // A row copied with another row's value takes its own detail's.
        s.execute("INSERT INTO frame (storage_location_id, relative_path, file_name, frame_type, analysis_status, "
                  "analysis_status_source, analysis_detail, analysis_lines, created_at) VALUES ((SELECT min(id) FROM "
                  "storage_location), 'verdicts/copied.fits', 'x.fits', 'light', 'included', 'orbel_window', NULL, "
                  "'[[1,\"Ha\",7]]', '2026-08-10T21:30:00+00:00')");
        EXPECT_EQ(stored("verdicts/copied.fits"), std::nullopt);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame WHERE analysis_lines IS NOT (" + rule + ")"), 0);

        // The pots' read of every raw light steps through the index alone.
        const std::string steps = query_plan(
            s,
            "SELECT id, analysis_status_source, analysis_lines, exposure_seconds, quarantined_at IS NOT NULL, "
            "project_id, \"filter\", captured_at, relative_path, storage_location_id FROM frame WHERE "
            "frame_type = 'light' AND processing_origin IS NULL AND (capture_purpose IS NULL OR "
            "capture_purpose = 'science')");
        // The read asks for the short lines, not the detail, and is answered without touching the
        // wide rows. Asking for analysis_detail here would lose the covering index.
        EXPECT_NE(steps.find("COVERING INDEX ix_frame_raw_light_verdicts"), std::string::npos) << steps;
        s.commit();
        EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
    }

    conn.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(downgrade(conn, migrations_dir(), "0010"),
              (std::vector<std::string>{"0022", "0021", "0020", "0019", "0018", "0017", "0016", "0015", "0014", "0013",
                                        "0012", "0011"}));
    conn.exec("COMMIT");
    EXPECT_EQ(column_count(), 0);
    {
        Session s(conn);
        // The column and its triggers have to go together; a trigger left behind would name a
        // column that no longer exists and break every later write.
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM sqlite_master WHERE type = 'trigger' AND name LIKE "
                               "'frame_verdict_lines_%'"),
                  0);
        EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
    }
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
}

// The same pattern as for the capture rollup, with the light groups: stored sums on one side and
// sums recomputed from the raw lights on the other, compared after each stage.
TEST_F(MigrationTest, KeptCatalogueUpgradeFillsTheLightGroupRollupAndStepsDownAndUp)
{
    namespace ref = test::rollup_reference;
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());
    Engine old(db_path("old.sqlite3"));
    const auto before = table_rows(old.connection(), kRowTables);
    ASSERT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(table_rows(old.connection(), kRowTables), before);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(old.connection()));
    Connection& conn = old.connection();
    {
        // Filled from every raw light the kept catalogue holds.
        Session s(conn);
        const auto filled = ref::rolled_up_light_groups(s);
        EXPECT_FALSE(filled.empty());
        EXPECT_EQ(filled, ref::recomputed_light_groups(s));
        // A trigger's fold finds the frame and its checksum's frames by their
        // own indexes: read through the frame type's index instead, every
        // write would read every light.
        for (const std::string where : {"id = ?1 OR (?2 <> '' AND file_hash = ?2)",
                                        "id = ?1 OR (?2 <> '' AND file_hash = ?2) OR (?3 <> '' AND file_hash = ?3)"}) {
            SCOPED_TRACE(where);
            const std::string steps =
                query_plan(s,
                           "SELECT session_key, count(*) FROM light_group_part WHERE " + where +
                               " GROUP BY session_key, project_key, instrument, telescope, \"filter\", gain,"
                               " \"offset\", set_temp_c, exposure_seconds, binning, read_mode");
            // This step means that each arm of the OR is looked up in its own index and the
            // results are joined, so the cost follows the few rows found and not the size of the
            // catalogue.
            EXPECT_NE(steps.find("MULTI-INDEX OR"), std::string::npos) << steps;
            EXPECT_EQ(steps.find("ix_frame_type"), std::string::npos) << steps;
        }
        // The triggers keep it: a verdict, a quarantine, a copy on a backup drive.
        s.execute("UPDATE frame SET analysis_status = 'excluded' WHERE id IN (SELECT id FROM frame"
                  " WHERE frame_type = 'light' ORDER BY id LIMIT 3)");
        // The last two lights are put in quarantine while the verdicts above went to the first
        // three. Starting from opposite ends of the id order lets both changes reach the rollup on
        // different rows, provided there are enough lights.
        s.execute("UPDATE frame SET quarantined_at = '2026-12-16T08:00:00.000000+00:00' WHERE id IN"
                  " (SELECT id FROM frame WHERE frame_type = 'light' ORDER BY id DESC LIMIT 2)");
        s.execute("UPDATE frame SET file_hash = 'sum-' || id WHERE file_hash IS NULL");
        s.execute("INSERT INTO storage_location (label, volume_id) VALUES ('Backup', 'vol-backup')");
        // No project, session or instrument is copied over, so the new rows would form groups of
        // their own if they were counted as captures. The reference decides what is right, and the
        // rollup has to agree with it after the whole batch.
        s.execute("INSERT INTO frame (storage_location_id, relative_path, file_name, file_hash, frame_type,"
                  " exposure_seconds, analysis_status, analysis_status_source, created_at)"
                  " SELECT ?, relative_path, file_name, file_hash, frame_type, exposure_seconds, analysis_status,"
                  " analysis_status_source, created_at FROM frame",
                  s.last_insert_id());
        EXPECT_EQ(ref::rolled_up_light_groups(s), ref::recomputed_light_groups(s));
        s.commit();
    }

    conn.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(downgrade(conn, migrations_dir(), "0011"),
              (std::vector<std::string>{"0022", "0021", "0020", "0019", "0018", "0017", "0016", "0015", "0014", "0013",
                                        "0012"}));
    conn.exec("COMMIT");
    EXPECT_EQ(stored_revision(old), "0011");
    {
        Session s(conn);
        // The view the folds read from is looked for by name as well, because it does not contain
        // the word rollup.
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM sqlite_master WHERE name LIKE '%light_group_rollup%'"
                               " OR name = 'light_group_part'"),
                  0);
    }
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(stored_revision(old), shipped_head());
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    Session s(conn);
    EXPECT_EQ(ref::rolled_up_light_groups(s), ref::recomputed_light_groups(s));
    EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
}

// Unlike the partial indexes, this one has no condition, so its entries must equal the number of
// frame rows. The index on the scan stamp belongs to the same step and is tested along with it.
TEST_F(MigrationTest, BrowseIndexHoldsEveryFrameAndStepsDownAndUp)
{
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());
    Engine old(db_path("old.sqlite3"));
    ASSERT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(old.connection()));
    Connection& conn = old.connection();
    // Adds up the two indexes: 2 means that both exist and 0 that neither does. A result of 1
    // would show a step that handled only one of them.
    auto index_count = [&conn] {
        return *indexes_named(conn, "ix_frame_browse") + *indexes_named(conn, "ix_frame_scanned_at");
    };
    EXPECT_EQ(index_count(), 2);
    {
        Session s(conn);
        const auto entries = s.scalar_int("SELECT count(*) FROM frame INDEXED BY ix_frame_browse");
        EXPECT_GT(entries.value_or(0), 0);
        EXPECT_EQ(entries, s.scalar_int("SELECT count(*) FROM frame NOT INDEXED"));
        // A new stamp reaches its index with the row.
        s.execute("UPDATE frame SET scanned_at = 'restamped'");
        // Every row was given the same stamp, so the number found under it must be the number of
        // all frames. An entry left under an old stamp would make the count fall short.
        EXPECT_EQ(
            s.scalar_int("SELECT count(*) FROM frame INDEXED BY ix_frame_scanned_at WHERE scanned_at = 'restamped'"),
            entries);
        s.commit();
        EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
    }

    conn.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(downgrade(conn, migrations_dir(), "0013"),
              (std::vector<std::string>{"0022", "0021", "0020", "0019", "0018", "0017", "0016", "0015", "0014"}));
    conn.exec("COMMIT");
    EXPECT_EQ(stored_revision(old), "0013");
    EXPECT_EQ(index_count(), 0);
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(stored_revision(old), shipped_head());
    EXPECT_EQ(index_count(), 2);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    Session s(conn);
    EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
}

// Both indexes existed long before under the same names, with a single column each. Counting them
// by name would show no change, so the test compares their column lists.
TEST_F(MigrationTest, ChecksumAndFolderIndexesCarryWhatTheirReadsNeedAndStepDownAndUp)
{
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());
    Engine old(db_path("old.sqlite3"));
    ASSERT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(old.connection()));
    Connection& conn = old.connection();
    // Joins the column names in index order, separated by commas. Order is part of the result
    // because SQLite can seek only on the leading columns: file_hash has to come first, and the
    // rest are carried along for the reads.
    auto columns = [&conn](const std::string& index) {
        Session s(conn);
        std::string out;
        auto& st = s.prepare("SELECT name FROM pragma_index_info(?) ORDER BY seqno");
        st.bind_all(index);
        while (st.step()) out += (out.empty() ? "" : ",") + st.get_text(0);
        st.reset();
        return out;
    };
    const std::string hash_columns =
        "file_hash,id,storage_location_id,project_id,processing_origin,frame_type,capture_purpose,file_size_bytes";
    EXPECT_EQ(columns("ix_frame_hash"), hash_columns);
    EXPECT_EQ(columns("ix_frame_scan_root_id"), "scan_root_id,is_copy");
    {
        Session s(conn);
        const auto frames = s.scalar_int("SELECT count(*) FROM frame NOT INDEXED");
        EXPECT_GT(frames.value_or(0), 0);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame INDEXED BY ix_frame_hash"), frames);
        // The overview's question of a folder, one seek into the folder index.
        const std::string steps = query_plan(s, "SELECT 1 FROM frame WHERE scan_root_id = 1 AND is_copy = 0");
        // The text in brackets shows that both columns take part in the search. With scan_root_id
        // alone, SQLite would have to go through a folder's copies one by one before it finds a
        // capture.
        EXPECT_NE(steps.find("COVERING INDEX ix_frame_scan_root_id (scan_root_id=? AND is_copy=?)"), std::string::npos)
            << steps;
        EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
    }

    conn.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(downgrade(conn, migrations_dir(), "0019"), (std::vector<std::string>{"0022", "0021", "0020"}));
    conn.exec("COMMIT");
    EXPECT_EQ(stored_revision(old), "0019");
    // On the way down the wider indexes must be replaced by the narrow ones and not just dropped,
    // as the older program still reads by them.
    EXPECT_EQ(columns("ix_frame_hash"), "file_hash");
    EXPECT_EQ(columns("ix_frame_scan_root_id"), "scan_root_id");
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(stored_revision(old), shipped_head());
    EXPECT_EQ(columns("ix_frame_hash"), hash_columns);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    Session s(conn);
    EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
}

// The equipment rollup counts frame rows by the equipment that made them. The sum of its frames
// must be the number of rows in the table, and the reference recomputes every group from those
// rows.
TEST_F(MigrationTest, KeptCatalogueUpgradeFillsTheEquipmentRollupAndStepsDownAndUp)
{
    namespace ref = test::rollup_reference;
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());
    Engine old(db_path("old.sqlite3"));
    const auto before = table_rows(old.connection(), kRowTables);
    ASSERT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(table_rows(old.connection(), kRowTables), before);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(old.connection()));
    Connection& conn = old.connection();
    {
        // Filled from every frame the kept catalogue holds.
        Session s(conn);
        const auto filled = ref::rolled_up_equipment(s);
        EXPECT_FALSE(filled.empty());
        EXPECT_EQ(filled, ref::recomputed_equipment(s));
        EXPECT_EQ(s.scalar_int("SELECT sum(frames) FROM equipment_rollup"), s.scalar_int("SELECT count(*) FROM frame"));
        // The triggers keep it: a copy on a backup drive counts as a frame
        // row, a block merged into another, a camera renamed, a removal.
        s.execute("INSERT INTO storage_location (label, volume_id) VALUES ('Backup', 'vol-backup')");
        // The copies are given neither a checksum nor an entry in the backup list, so nothing
        // marks them as copies and they have to be counted as further frames.
        s.execute("INSERT INTO frame (storage_location_id, relative_path, file_name, frame_type, instrument,"
                  " telescope, \"filter\", session_id, analysis_status, analysis_status_source, created_at)"
                  " SELECT ?, relative_path, file_name, frame_type, instrument, telescope, \"filter\", session_id,"
                  " analysis_status, analysis_status_source, created_at FROM frame",
                  s.last_insert_id());
        // Moves every frame of the newest session into the oldest, as merging two blocks does. A
        // group keyed by the old session has to shrink or vanish while another one grows.
        s.execute("UPDATE frame SET session_id = (SELECT min(id) FROM session) WHERE session_id ="
                  " (SELECT max(id) FROM session)");
        s.execute("UPDATE frame SET instrument = 'Renamed' WHERE id IN (SELECT id FROM frame ORDER BY id LIMIT 5)");
        // Removes the three newest rows, which are among the copies just added. The comparison
        // after it covers all four kinds of change at once, so a failure does not say which
        // trigger is at fault.
        s.execute("DELETE FROM frame WHERE id IN (SELECT id FROM frame ORDER BY id DESC LIMIT 3)");
        EXPECT_EQ(ref::rolled_up_equipment(s), ref::recomputed_equipment(s));
        s.commit();
    }

    conn.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(downgrade(conn, migrations_dir(), "0014"),
              (std::vector<std::string>{"0022", "0021", "0020", "0019", "0018", "0017", "0016", "0015"}));
    conn.exec("COMMIT");
    EXPECT_EQ(stored_revision(old), "0014");
    {
        Session s(conn);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM sqlite_master WHERE name LIKE 'equipment_rollup%'"), 0);
    }
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(stored_revision(old), shipped_head());
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    Session s(conn);
    EXPECT_EQ(ref::rolled_up_equipment(s), ref::recomputed_equipment(s));
    EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
}

// A backup scanned in without checksums before the upgrade: the frames a
// verified backup wrote become copies, the rollups lose them as captures and
// the equipment rollup counts them as stored only; on the way down they are
// captures again, as the older program counted them.
TEST_F(MigrationTest, KeptBackupWithoutChecksumsBecomesCopiesAndStepsDownAndUp)
{
    namespace ref = test::rollup_reference;
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());
    Engine old(db_path("old.sqlite3"));
    Connection& conn = old.connection();
    ASSERT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    conn.exec("BEGIN IMMEDIATE");
    // The backup has to be there before the upgrade, so the catalogue steps down to the last
    // revision that knows no copy mark, and the rows are written under that schema.
    downgrade(conn, migrations_dir(), "0017");
    conn.exec("COMMIT");
    int64_t frames = 0, captures_before = 0;
    {
        Session s(conn);
        // Only the originals are given checksums here. The upgrade has to recognise the copies by
        // their drive and path, not by comparing checksums between frame rows.
        s.execute("UPDATE frame SET file_hash = 'sum-' || id WHERE file_hash IS NULL OR file_hash = ''");
        frames = *s.scalar_int("SELECT count(*) FROM frame");
        captures_before = *s.scalar_int("SELECT sum(frames) FROM capture_rollup");
        s.execute("INSERT INTO storage_location (label, volume_id) VALUES ('Backup', 'vol-backup')");
        const int64_t backup = s.last_insert_id();
        // The backup's own record says which file it wrote on which volume and with what checksum.
        // The paths get the prefix copy/, the same as the frame rows inserted next.
        s.execute("INSERT INTO backup_file (volume_id, relative_path, file_hash) SELECT 'vol-backup', 'copy/' ||"
                  " relative_path, file_hash FROM frame");
        // The checksum is left out of the column list and so is NULL, as after a scan that
        // computes none. Location and path together match the backup's record.
        s.execute("INSERT INTO frame (session_id, project_id, storage_location_id, relative_path, file_name,"
                  " frame_type, exposure_seconds, instrument, telescope, \"filter\", analysis_status,"
                  " analysis_status_source, created_at) SELECT session_id, project_id, ?, 'copy/' || relative_path,"
                  " file_name, frame_type, exposure_seconds, instrument, telescope, \"filter\", analysis_status,"
                  " analysis_status_source, created_at FROM frame",
                  backup);
        EXPECT_EQ(s.scalar_int("SELECT sum(frames) FROM capture_rollup"), 2 * captures_before)
            << "the older program counts them twice";
        s.commit();
    }
    ASSERT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    {
        Session s(conn);
        // Every frame was backed up once, so the marked rows must be as many as there were frames
        // at first. The captures fall back from twice the number to the number before the backup.
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame WHERE is_copy = 1"), frames);
        EXPECT_EQ(s.scalar_int("SELECT sum(frames) FROM capture_rollup"), captures_before);
        EXPECT_EQ(ref::rolled_up(s), ref::recomputed(s));
        EXPECT_EQ(ref::rolled_up_light_groups(s), ref::recomputed_light_groups(s));
        EXPECT_EQ(ref::rolled_up_equipment(s), ref::recomputed_equipment(s));
        // The two sums separate the meanings: with n original frames, n were captured and 2n rows
        // are stored.
        EXPECT_EQ(s.scalar_int("SELECT sum(captured_frames) FROM equipment_rollup"), frames);
        EXPECT_EQ(s.scalar_int("SELECT sum(frames) FROM equipment_rollup"), 2 * frames);
        // Their checksums computed later leave them copies.
        s.execute("UPDATE frame SET file_hash = (SELECT file_hash FROM backup_file WHERE backup_file.relative_path ="
                  " frame.relative_path) WHERE file_hash IS NULL");
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame WHERE is_copy = 1"), frames);
        EXPECT_EQ(ref::rolled_up(s), ref::recomputed(s));
        EXPECT_EQ(ref::rolled_up_equipment(s), ref::recomputed_equipment(s));
        // Takes the checksums away again, so the older revision has nothing to recognise the
        // copies by. That is why the figures double after the step down, as they did before the
        // upgrade.
        s.execute("UPDATE frame SET file_hash = NULL WHERE relative_path LIKE 'copy/%'");
        s.commit();
    }
    conn.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(downgrade(conn, migrations_dir(), "0017"),
              (std::vector<std::string>{"0022", "0021", "0020", "0019", "0018"}));
    conn.exec("COMMIT");
    {
        Session s(conn);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame WHERE is_copy = 1"), 0);
        EXPECT_EQ(s.scalar_int("SELECT sum(frames) FROM capture_rollup"), 2 * captures_before);
        EXPECT_EQ(s.scalar_int("SELECT sum(frames) FROM equipment_rollup"), 2 * frames);
    }
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    Session s(conn);
    // The second upgrade finds the copies again from the backup's record, which the step down left
    // in place.
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame WHERE is_copy = 1"), frames);
    EXPECT_EQ(ref::rolled_up(s), ref::recomputed(s));
    EXPECT_EQ(ref::rolled_up_light_groups(s), ref::recomputed_light_groups(s));
    EXPECT_EQ(ref::rolled_up_equipment(s), ref::recomputed_equipment(s));
    EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
}

// A kept catalogue's stamps stay in the frame rows; those a rescan later
// writes apart are what every frame record reads until a new stamp is
// written into the row or the frame goes; stepping down folds them into the
// rows, so the older program reads the same stamps.
TEST_F(MigrationTest, KeptCatalogueKeepsItsStampsReadsThoseWrittenApartAndFoldsThemInOnTheWayDown)
{
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());
    Engine old(db_path("old.sqlite3"));
    Connection& conn = old.connection();
    // Reads through the frame records, the way the program does, so a stamp written apart takes
    // precedence over the one in the row. A frame without a stamp is given as "none" to keep its
    // id in the map.
    auto stamps = [&conn] {
        Session s(conn);
        std::map<int64_t, std::string> out;
        for (const auto& f : select<Frame>(s, "ORDER BY id")) out[f.id] = f.scanned_at.value_or("none");
        return out;
    };
    // The stamps as the frame rows hold them (the records' read needs the new table).
    auto row_stamps = [&conn] {
        Session s(conn);
        std::map<int64_t, std::string> rows;
        auto& st = s.prepare("SELECT id, ifnull(scanned_at, 'none') FROM frame ORDER BY id");
        while (st.step()) rows[st.get_int(0)] = st.get_text(1);
        st.reset();
        return rows;
    };
    // Read from the old file before it is upgraded, straight from the rows. Four frames are needed
    // because the test treats the first four differently.
    const auto kept = row_stamps();
    ASSERT_GE(kept.size(), 4u);
    ASSERT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    EXPECT_EQ(stamps(), kept);

    auto expected = kept;
    std::vector<int64_t> ids;
    for (const auto& [id, stamp] : kept) ids.push_back(id);
    {
        Session s(conn);
        // Every frame but the first stamped apart; the second's row then
        // written with a stamp of its own; the third removed.
        s.execute("INSERT INTO frame_scan_stamp (frame_id, scanned_at) SELECT id, 'apart' FROM frame WHERE id > ?",
                  ids[0]);
        // A stamp written into the row is newer than the one apart, so it has to win from here on.
        s.execute("UPDATE frame SET scanned_at = 'row' WHERE id = ?", ids[1]);
        // Rewriting the row with the stamp it read changes nothing.
        auto fourth = get<Frame>(s, ids[3]);
        ASSERT_TRUE(fourth);
        EXPECT_EQ(fourth->scanned_at, std::optional<std::string>("apart"));
        // The record read "apart" from the separate table and writes the same value back with the
        // rest of its fields. That must not be taken for a new stamp that differs from the old.
        update(s, *fourth);
        remove(s, *get<Frame>(s, ids[2]));
        s.commit();
    }
    // The expected picture after all the writes: the first frame keeps its stamp, the second reads
    // "row", the third is gone, and the fourth and all later ones read "apart".
    for (size_t i = 1; i < ids.size(); ++i) expected[ids[i]] = "apart";
    expected[ids[1]] = "row";
    expected.erase(ids[2]);
    EXPECT_EQ(stamps(), expected);
    {
        Session s(conn);
        // Removing the third frame must take its separate stamp with it; one left behind could be
        // read for a later frame that is given the same id.
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame_scan_stamp WHERE frame_id NOT IN (SELECT id FROM frame)"),
                  0);
    }

    conn.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(downgrade(conn, migrations_dir(), "0015"),
              (std::vector<std::string>{"0022", "0021", "0020", "0019", "0018", "0017", "0016"}));
    conn.exec("COMMIT");
    EXPECT_EQ(stored_revision(old), "0015");
    {
        Session s(conn);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM sqlite_master WHERE name LIKE 'frame_scan_stamp%'"), 0);
    }
    // At 0015 the separate table no longer exists, so the rows alone have to show what the records
    // showed before the step down.
    EXPECT_EQ(row_stamps(), expected);
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(stored_revision(old), shipped_head());
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    EXPECT_EQ(stamps(), expected);
    Session s(conn);
    EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
}

// A kept catalogue's stored headers move out of the frame rows whole, each
// under its frame's id; a frame's removal takes its header along; stepping
// down puts every header back into its row, byte for byte.
TEST_F(MigrationTest, KeptCatalogueKeepsEveryHeaderApartFromTheRowsAndPutsThemBackOnTheWayDown)
{
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());
    Engine old(db_path("old.sqlite3"));
    Connection& conn = old.connection();
    // Runs one of the two queries below and returns the headers by frame id. Both give the id
    // first and the text second, so headers in the rows and headers kept apart can be compared
    // directly.
    auto headers_in = [&conn](const std::string& sql) {
        Session s(conn);
        std::map<int64_t, std::string> out;
        auto& st = s.prepare(sql);
        while (st.step()) out[st.get_int(0)] = st.get_text(1);
        st.reset();
        return out;
    };
    const std::string in_rows = "SELECT id, raw_header FROM frame WHERE raw_header IS NOT NULL ORDER BY id";
    const std::string apart = "SELECT frame_id, raw_header FROM frame_header ORDER BY frame_id";
    auto kept = headers_in(in_rows);
    ASSERT_GE(kept.size(), 4u);
    const int64_t frames = Session(conn).scalar_int("SELECT count(*) FROM frame").value_or(0);
    // At least one frame has to be without a header, or the test could not show that the move
    // makes no entry for such a frame: the separate table must equal the set of headers that
    // existed, not the set of frames.
    ASSERT_GT(frames, int64_t(kept.size())) << "the frozen catalogue holds a frame without a header";

    ASSERT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    EXPECT_EQ(headers_in(apart), kept);
    {
        Session s(conn);
        const int64_t first = kept.begin()->first;
        EXPECT_EQ(frame_header_text(s, first), std::optional<std::string>(kept.begin()->second));
        // The header is read once before the removal, to show that it was there. Afterwards it
        // must be gone, and the expected map loses the same first entry.
        remove(s, *get<Frame>(s, first));
        EXPECT_FALSE(frame_header_text(s, first));
        s.commit();
    }
    kept.erase(kept.begin());
    EXPECT_EQ(headers_in(apart), kept);

    conn.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(downgrade(conn, migrations_dir(), "0017"),
              (std::vector<std::string>{"0022", "0021", "0020", "0019", "0018"}));
    conn.exec("COMMIT");
    EXPECT_EQ(stored_revision(old), "0017");
    // The comparison is on the text itself, so a header that was parsed and written again with
    // other spacing or escapes would fail.
    EXPECT_EQ(headers_in(in_rows), kept);
    EXPECT_EQ(Session(conn).scalar_int("SELECT count(*) FROM frame"), frames - 1);
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    EXPECT_EQ(headers_in(apart), kept);
    Session s(conn);
    EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM pragma_foreign_key_check"), 0);
}

// Another program holding the writer lock (a second instance scanning, a
// backup tool in a transaction) must not keep an up-to-date catalogue from
// opening: there is nothing to write.
TEST_F(MigrationTest, UpToDateCatalogueOpensWhileAnotherConnectionHoldsTheWriterLock)
{
    // Creates an up-to-date catalogue and closes it, so that the later opening finds nothing to
    // upgrade.
    create_db_engine(db_path())->dispose();
    Connection other(db_path().string());
    other.exec("PRAGMA journal_mode=WAL");
    // BEGIN IMMEDIATE takes the writer lock at once and the insert keeps it in use. In WAL mode
    // readers are still let in, so an opening that only reads must succeed, and one that asked for
    // the lock would have to wait.
    other.exec("BEGIN IMMEDIATE");
    other.exec("INSERT INTO app_setting (\"key\", value) VALUES ('held', '1')");
    std::shared_ptr<Engine> engine;
    // The assignment is inside the assertion, so a thrown error ends the test before the empty
    // pointer is used.
    ASSERT_NO_THROW(engine = create_db_engine(db_path()));
    EXPECT_EQ(stored_revision(*engine), shipped_head());
    EXPECT_EQ(copies, 0);
    other.exec("ROLLBACK");
    engine->dispose();
}

// Work that needs the writer lock while another program holds it fails as
// busy once the wait runs out, and changes nothing; the next try succeeds.
TEST_F(MigrationTest, PendingUpgradeWhileAnotherConnectionHoldsTheLockFailsAsBusyAndChangesNothing)
{
    const fs::path frozen = frozen_catalogue("0002");
    ASSERT_FALSE(frozen.empty());
    fs::copy_file(frozen, db_path("old.sqlite3"));
    {
        Connection other(db_path("old.sqlite3").string());
        other.exec("PRAGMA journal_mode=WAL");
        other.exec("BEGIN IMMEDIATE");
        // Cuts the wait for the lock to 50 ms while this object lives; the test would otherwise
        // sit through the full wait before the expected failure.
        LimitLockWait brief(std::chrono::milliseconds(50));
        try {
            create_db_engine(db_path("old.sqlite3"));
            FAIL() << "opened while another connection held the writer lock";
        } catch (const std::exception& e) {
            // The failure is judged by its class and not its words, because the start-up acts on
            // that class. The message is printed only if the check fails.
            EXPECT_EQ(classify_open_failure(e), OpenFailure::Busy) << e.what();
        }
        // Nothing was copied for an upgrade that could not begin.
        EXPECT_EQ(copies, 0);
        other.exec("ROLLBACK");
    }
    {
        // Opened after the other connection is gone and read-only, so this look at the stored
        // revision cannot itself upgrade the file.
        Connection look(db_path("old.sqlite3").string(), SQLITE_OPEN_READONLY);
        EXPECT_EQ(stored_revision(look), "0002");
    }
    // The same call as before, now with the lock free: the failed attempt must not have left
    // anything that stands in the way.
    auto engine = create_db_engine(db_path("old.sqlite3"));
    EXPECT_EQ(stored_revision(*engine), shipped_head());
    engine->dispose();
}

// A catalogue a newer program wrote is refused before anything is copied or
// changed, with an error the start-up can word.
TEST_F(MigrationTest, RevisionNoScriptNamesIsANewerCatalogueAndNothingIsCopiedOrChanged)
{
    {
        auto engine = create_db_engine(db_path());
        engine->connection().exec(std::string("UPDATE ") + kRevisionTable + " SET version_num = '9999'");
        // The engine is closed before the file's bytes are read, so the change lies in the
        // database file and not in a log beside it.
        engine->dispose();
    }
    // The whole file is kept as bytes. Comparing it at the end is stricter than looking at the
    // revision, as any page written by the refused opening would show.
    const std::string before = test::read_file(db_path());
    try {
        create_db_engine(db_path());
        FAIL() << "a newer catalogue was opened";
    } catch (const NewerRevisionError& e) {
        // The catch names the specific type, so another error would end the test as a failure. The
        // message has to contain the stored revision, the one detail that tells which catalogue
        // was met.
        EXPECT_EQ(classify_open_failure(e), OpenFailure::Newer);
        EXPECT_NE(std::string(e.what()).find("9999"), std::string::npos) << e.what();
    }
    EXPECT_EQ(copies, 0);
    EXPECT_EQ(test::read_file(db_path()), before);
}

// The window assessment's details, each about 1 KB, share their head with
// every light of their block and filter judged in the same run. The upgrade
// stores each distinct head once and leaves each row its remainder; every
// reader still gets the detail byte for byte, and the way down puts it back.
TEST_F(MigrationTest, KeptVerdictDetailsShareTheirHeadsAndArePutBackWholeOnTheWayDown)
{
    Engine created(db_path("created.sqlite3"));
    ensure_current(created, migrations_dir());
    Engine old(db_path("old.sqlite3"));
    ensure_current(old, migrations_dir());
    Connection& conn = old.connection();
    conn.exec("BEGIN IMMEDIATE");
    // 0020 is the last revision that keeps each detail whole in its row, so the rows below are
    // written in the form the upgrade has to split.
    downgrade(conn, migrations_dir(), "0020");
    conn.exec("COMMIT");
    const std::string head_ha =
        R"({"model": "orbel_window", "computed_at": "2026-01-02T03:04:05+00:00", "site": {"id": 1, "name": "Home"}, )"
        R"("filter": "Ha", "analysis_config": {"version": 1, "lines": {"Ha": {"enabled": true}}}, )";
    // The filter's name holds the text that normally begins the lines, with its quotes escaped.
    // Splitting at that place would cut the head inside a string, so the split has to find the
    // real key further on.
    const std::string head_odd =
        R"({"model": "orbel_window", "computed_at": "2026-01-02T03:04:05+00:00", "site": {"id": 1, "name": "Home"}, )"
        R"("filter": "Ha \", \"lines\": [", "analysis_config": {"version": 1, "lines": {}}, )";
    const std::string line_in = R"("lines": [{"line": "Ha", "bandwidth_nm": 7.0, "usable": true}])";
    const std::string line_out = R"("lines": [{"line": "Ha", "bandwidth_nm": 7.0, "usable": false}])";
    struct Row {
        const char* name;
        const char* source;
        std::optional<std::string> detail;
        bool shares;  // whether the upgrade stores its head apart
    };
    // The first two share a head and differ only in what follows it. The third has a head of its
    // own. The other four must stay as they are: no head to share, lines that are not a list, text
    // that is not JSON, and no detail.
    const std::vector<Row> rows = {
        {"judged in", "orbel_window", head_ha + line_in + ", \"background_z\": 0.5}", true},
        {"judged out, same block", "orbel_window", head_ha + line_out + "}", true},
        {"a filter name holding the key's text", "orbel_window", head_odd + line_in + "}", true},
        {"decided by hand", "manual", R"({"manual": {"status": "excluded"}})", false},
        {"another writer's shape", "orbel_window", R"({"model": "orbel_window", "lines": "none"})", false},
        {"no JSON", "orbel_window", "{not json, \"lines\": [", false},
        {"not judged", "auto", std::nullopt, false},
    };
    std::vector<int64_t> ids;
    std::map<int64_t, std::optional<std::string>> lines_before;
    {
        Session s(conn);
        // Both catalogues start empty, so this is the first location and gets the id 1 that the
        // frame inserts use.
        s.execute("INSERT INTO storage_location (label, volume_id) VALUES ('Archive', 'vol-a')");
        for (size_t i = 0; i < rows.size(); ++i) {
            s.execute("INSERT INTO frame (storage_location_id, relative_path, frame_type, analysis_status, "
                      "analysis_status_source, analysis_detail, created_at) VALUES (1, ?, 'light', 'included', ?, ?, "
                      "'2026-01-01T00:00:00+00:00')",
                      "f" + std::to_string(i) + ".fits", std::string(rows[i].source), rows[i].detail);
            ids.push_back(s.last_insert_id());
            // The short lines are noted before the upgrade, because splitting a detail must not
            // change the value derived from it.
            lines_before[ids.back()] = s.scalar_text("SELECT analysis_lines FROM frame WHERE id = ?", ids.back());
        }
        s.commit();
    }
    ASSERT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    // Reads the detail through the shared SQL expression, which joins head and remainder again.
    // Every check of a complete detail goes through it, as the program's readers do.
    auto whole = [&](Session& s, int64_t id) {
        return s.scalar_text("SELECT " + verdict_context::detail_sql("frame") + " FROM frame WHERE id = ?", id);
    };
    {
        Session s(conn);
        for (size_t i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(rows[i].name);
            EXPECT_EQ(whole(s, ids[i]), rows[i].detail);
            EXPECT_EQ(s.scalar_text("SELECT analysis_lines FROM frame WHERE id = ?", ids[i]), lines_before[ids[i]]);
            const auto stored = s.scalar_text("SELECT analysis_detail FROM frame WHERE id = ?", ids[i]);
            // A shared row keeps an object that starts directly with its lines; that it is not the
            // whole detail shows in this beginning. The other rows must hold their text unchanged.
            if (rows[i].shares)
                EXPECT_EQ(stored.value_or("").rfind("{\"lines\": [", 0), 0u) << stored.value_or("NULL");
            else
                EXPECT_EQ(stored, rows[i].detail);
        }
        // One head for the block's two lights, one for the odd filter.
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM verdict_context"), 2);
        // DISTINCT counts leave NULL out, so rows without a head do not add to the 2.
        EXPECT_EQ(s.scalar_int("SELECT count(DISTINCT analysis_context_id) FROM frame"), 2);

        // A writer unaware of the heads writes a whole detail: the row lets go
        // of its head, which stays while the other light holds it.
        const std::string hand = R"({"manual": {"status": "included"}})";
        // After this write the first row holds a whole detail and must not be joined with its old
        // head, which would produce broken text. The count of heads stays at 2 because the second
        // light still uses the first head.
        s.execute("UPDATE frame SET analysis_detail = ? WHERE id = ?", hand, ids[0]);
        EXPECT_EQ(whole(s, ids[0]), std::optional<std::string>(hand));
        EXPECT_EQ(s.scalar_text("SELECT analysis_lines FROM frame WHERE id = ?", ids[0]), std::nullopt);
        EXPECT_EQ(whole(s, ids[1]), rows[1].detail);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM verdict_context"), 2);
        // The last light of a head gone, its head goes too.
        s.execute("DELETE FROM frame WHERE id = ?", ids[2]);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM verdict_context"), 1);
        // With the first light rewritten, this was the last one holding that head. Clearing its
        // detail leaves the head without a user, and the table becomes empty.
        s.execute("UPDATE frame SET analysis_detail = NULL WHERE id = ?", ids[1]);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM verdict_context"), 0);
        s.execute("UPDATE frame SET analysis_detail = ? WHERE id = ?", *rows[1].detail, ids[1]);
        s.commit();
    }

    // Down again with a head in use: every detail lies whole in its row.
    {
        Session s(conn);
        // The row was last written whole, so a split one is made by hand for the way down. The
        // remainder is "{", the lines and "}"; joined with the head, its own opening brace is
        // dropped and the text equals the second row's detail. The id 7 only has to be the same in
        // both statements.
        s.execute("INSERT INTO verdict_context (id, head) VALUES (7, ?)", head_ha);
        s.execute("UPDATE frame SET analysis_detail = ?, analysis_context_id = 7 WHERE id = ?", "{" + line_out + "}",
                  ids[1]);
        EXPECT_EQ(whole(s, ids[1]), rows[1].detail);
        s.commit();
    }
    conn.exec("BEGIN IMMEDIATE");
    EXPECT_EQ(downgrade(conn, migrations_dir(), "0020"), (std::vector<std::string>{"0022", "0021"}));
    conn.exec("COMMIT");
    {
        Session s(conn);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM pragma_table_info('frame') WHERE name = 'analysis_context_id'"),
                  0);
        // After the step down the plain column must hold the joined text, with no expression
        // needed to read it. The row decided by hand is checked too, since it never had a head and
        // must come through as it was.
        EXPECT_EQ(s.scalar_text("SELECT analysis_detail FROM frame WHERE id = ?", ids[1]), rows[1].detail);
        EXPECT_EQ(s.scalar_text("SELECT analysis_detail FROM frame WHERE id = ?", ids[3]), rows[3].detail);
    }
    EXPECT_EQ(ensure_current(old, migrations_dir()), SchemaAction::Upgraded);
    EXPECT_EQ(fingerprint(created.connection()), fingerprint(conn));
    Session s(conn);
    // Going up once more splits the detail a second time, and the reader still has to get the same
    // text.
    EXPECT_EQ(whole(s, ids[1]), rows[1].detail);
    EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
    EXPECT_EQ(s.scalar_int("SELECT count(*) FROM pragma_foreign_key_check"), 0);
}
