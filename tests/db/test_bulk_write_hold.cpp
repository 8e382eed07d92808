// Indexes and triggers a bulk writer holds are made again from their own
// statements: the schema after the hold is the schema before it, and an
// index's entries are the table's rows, whether the writer finishes, fails, or
// ends without finishing. A holder whose transaction outgrows the page cache
// commits without reading its log back.
#include "base/logs.h"
#include "db/bulk_write_hold.h"
#include "db/engine.h"
#include "db/name_search.h"
#include "db/page_cache_hold.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

using namespace keldary;
using namespace keldary::db;

namespace {

const char* const kVerdicts = "ix_frame_raw_light_verdicts";
const char* const kCapturedAt = "ix_frame_captured_at";
const char* const kNameTrigger = "frame_name_search_insert";

bool has_index(const std::string& name)
{
    return session_scope([&](Session& s) {
        return s.scalar_int("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name = ?", name).value_or(0) ==
            1;
    });
}

// A mix of raw lights, lights the index leaves out, and other frame types.
void add_frames(Session& s, int from, int count)
{
    auto& st = s.prepare(
        "INSERT INTO frame (storage_location_id, relative_path, file_name, frame_type, processing_origin,"
        " capture_purpose, project_id, \"filter\", exposure_seconds, captured_at, analysis_status,"
        " analysis_status_source, analysis_detail, created_at) VALUES (1, ?, ?, ?, ?, ?, NULL, ?, ?, ?, 'pending',"
        " 'auto', ?, 'x')");
    static const char* const types[] = {"light", "light", "light", "flat", "dark"};
    for (int i = from; i < from + count; ++i) {
        const std::string path = "n" + std::to_string(i % 7) + "/f" + std::to_string(i) + ".fits";
        std::optional<std::string> origin, purpose, detail;
        if (i % 11 == 0) origin = "stacked";
        if (i % 13 == 0) purpose = i % 2 ? "science" : "snapshot";
        if (i % 3 == 0) detail = "{\"score\": " + std::to_string(i) + "}";
        st.bind_all(path, "f" + std::to_string(i) + ".fits", std::string(types[i % 5]), origin, purpose,
                    std::string(i % 2 ? "Ha" : "OIII"), double(i % 300), "2024-01-01T00:00:" + std::to_string(i % 60),
                    detail);
        st.run();
        st.reset();
    }
}

// What the raw-light index answers, against the same question over the rows.
void expect_index_matches_rows()
{
    session_scope([](Session& s) {
        EXPECT_EQ(s.scalar_text("PRAGMA integrity_check"), std::optional<std::string>("ok"));
        const std::string columns = "group_concat(id || ':' || relative_path || ':' || coalesce(analysis_detail, '-'))";
        const std::string where =
            " WHERE frame_type = 'light' AND processing_origin IS NULL AND (capture_purpose IS NULL OR"
            " capture_purpose = 'science')";
        const auto indexed = s.scalar_text("SELECT " + columns + " FROM (SELECT * FROM frame INDEXED BY " +
                                           std::string(kVerdicts) + where + " ORDER BY id)");
        const auto plain =
            s.scalar_text("SELECT " + columns + " FROM (SELECT * FROM frame NOT INDEXED" + where + " ORDER BY id)");
        EXPECT_EQ(indexed, plain);
        EXPECT_TRUE(indexed.has_value());
    });
}

// Bytes this thread has asked of read calls so far.
int64_t thread_bytes_read()
{
    std::ifstream io("/proc/thread-self/io");
    std::string line;
    while (std::getline(io, line))
        if (line.rfind("rchar:", 0) == 0) return std::stoll(line.substr(6));
    return 0;
}

class IndexHold : public ::testing::Test {
protected:
    test::TempDataHome home;
    std::string fresh_schema;

    void SetUp() override
    {
        session_scope([](Session& s) {
            s.execute("INSERT INTO storage_location (label, volume_id) VALUES ('A', 'v')");
            add_frames(s, 0, 300);
        });
        fresh_schema = test::schema_text();
    }
};

}  // namespace

TEST_F(IndexHold, HeldIndexesAreGoneWhileHeldAndReturnAsTheyWereWithTheNewRows)
{
    session_scope([](Session& s) {
        BulkWriteHold hold(s, {kVerdicts, kCapturedAt});
        EXPECT_EQ(hold.held(), (std::vector<std::string>{kVerdicts, kCapturedAt}));
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM sqlite_master WHERE name IN (?, ?)", std::string(kVerdicts),
                               std::string(kCapturedAt)),
                  0);
        add_frames(s, 300, 2000);
        s.exec("UPDATE frame SET project_id = NULL, analysis_detail = '{}' WHERE id % 17 = 0");
        hold.finish();
        EXPECT_TRUE(hold.held().empty());
        // The trigger is back at work.
        add_frames(s, 2300, 1);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame_name_search WHERE frame_name_search MATCH '\"230\"' AND "
                               "rowid = ?",
                               s.last_insert_id()),
                  1);
    });
    EXPECT_EQ(test::schema_text(), fresh_schema);
    expect_index_matches_rows();
}

TEST_F(IndexHold, IndexesAbsentOrWithoutAStatementAreLeftAlone)
{
    session_scope([](Session& s) {
        // The path constraint's own index has no statement to make it again.
        BulkWriteHold hold(s, {"ix_no_such_index", "sqlite_autoindex_frame_1", kVerdicts});
        EXPECT_EQ(hold.held(), std::vector<std::string>{kVerdicts});
        hold.finish();
    });
    EXPECT_EQ(test::schema_text(), fresh_schema);
}

TEST_F(IndexHold, AWriterThatFailsOrEndsUnfinishedLeavesEveryIndexInPlace)
{
    EXPECT_THROW(session_scope([](Session& s) {
                     BulkWriteHold hold(s, {kVerdicts, kCapturedAt});
                     add_frames(s, 300, 50);
                     throw std::runtime_error("stop");
                 }),
                 std::runtime_error);
    EXPECT_EQ(test::schema_text(), fresh_schema);
    EXPECT_EQ(session_scope([](Session& s) { return s.scalar_int("SELECT count(*) FROM frame"); }), 300);
    expect_index_matches_rows();

    // Not finished, yet committed: the hold's end builds the indexes.
    session_scope([](Session& s) {
        {
            BulkWriteHold hold(s, {kVerdicts});
            add_frames(s, 300, 50);
        }
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM sqlite_master WHERE name = ?", std::string(kVerdicts)), 1);
        add_frames(s, 350, 50);
    });
    EXPECT_TRUE(has_index(kVerdicts));
    EXPECT_EQ(test::schema_text(), fresh_schema);
    expect_index_matches_rows();
}

// A close cuts a held write in the middle of a statement: SQLite rolls the
// whole transaction back, which puts every held object back as it was. The
// hold's end then has nothing to do and says nothing; before, it tried to
// create the objects again outside any transaction and warned that they
// stood already, or that releasing the file-name index failed.
TEST_F(IndexHold, AHeldWriteCutShortEndsQuietlyWithTheSchemaAsBefore)
{
    const std::vector<std::pair<std::string, std::function<std::shared_ptr<void>(Session&)>>> cases = {
        {"the assessment's triggers",
         [](Session& s) {
             return std::make_shared<BulkWriteHold>(s,
                                                    std::vector<std::string>{"capture_rollup_update",
                                                                             "light_group_rollup_usable",
                                                                             "frame_verdict_lines_update"});
         }},
        {"the scan's index and insert trigger",
         [](Session& s) {
             return std::make_shared<BulkWriteHold>(s, std::vector<std::string>{kVerdicts, kNameTrigger});
         }},
        {"the file-name index", [](Session& s) { return std::make_shared<NameSearchHold>(s); }},
    };
    for (const auto& [name, hold_for] : cases) {
        SCOPED_TRACE(name);
        const log::Capture capture(log::Level::Warning);
        auto closing = std::make_shared<std::atomic<bool>>(false);
        const StopStatementsWhen cut(closing);
        EXPECT_THROW(session_scope([&](Session& s) {
                         const auto hold = hold_for(s);
                         add_frames(s, 300, 20);
                         closing->store(true);
                         // Thousands of steps: the stop ends it part-way.
                         s.exec("UPDATE frame SET exposure_seconds = exposure_seconds + 1, analysis_status = 'ok'");
                     }),
                     std::exception);
        closing->store(false);
        for (const auto& record : capture.records()) ADD_FAILURE() << record.logger << ": " << record.message;
        EXPECT_EQ(test::schema_text(), fresh_schema);
        EXPECT_EQ(session_scope([](Session& s) { return s.scalar_int("SELECT count(*) FROM frame"); }), 300);
        EXPECT_EQ(session_scope([](Session& s) { return s.scalar_int("SELECT count(*) FROM frame_name_search_hold"); }),
                  0);
    }
    expect_index_matches_rows();

    // The stop comes between statements: the hold's end, left undone for it,
    // makes sure the unit of work commits nothing, even one that would go on.
    const log::Capture capture(log::Level::Warning);
    auto closing = std::make_shared<std::atomic<bool>>(false);
    {
        const StopStatementsWhen cut(closing);
        EXPECT_THROW(session_scope([&](Session& s) {
                         {
                             const BulkWriteHold hold(s, {kVerdicts, "capture_rollup_update"});
                             add_frames(s, 300, 20);
                             closing->store(true);
                         }
                         EXPECT_TRUE(s.cut_short());
                     }),
                     DatabaseError);
    }
    EXPECT_TRUE(capture.records().empty());
    EXPECT_EQ(test::schema_text(), fresh_schema);
    EXPECT_EQ(session_scope([](Session& s) { return s.scalar_int("SELECT count(*) FROM frame"); }), 300);
}

TEST_F(IndexHold, ALongHolderCommitsWithoutReadingItsLogBack)
{
    // Rows of a page each, rewritten in place one after the other as a long
    // run of verdicts does, and a trigger on them: of the pages the
    // transaction changes, only the schema's are changed both at its start
    // (the drop) and at its end (the trigger made again).
    constexpr int rows = 3000;
    session_scope([](Session& s) {
        s.exec("CREATE TABLE bulk_rows (id INTEGER PRIMARY KEY, body TEXT)");
        s.exec("CREATE TRIGGER bulk_rows_seen AFTER UPDATE ON bulk_rows BEGIN SELECT 1; END");
        auto& add = s.prepare("INSERT INTO bulk_rows (body) VALUES (?)");
        for (int i = 0; i < rows; ++i) {
            add.bind_all(std::string(3000, 'a'));
            add.run();
            add.reset();
        }
    });
    const std::string schema = test::schema_text();
    session_scope([](Session& s) {
        // A cache far smaller than the transaction: its changed pages go to
        // the log long before the commit, the least recently used first.
        PageCacheHold small_cache(s, 400);
        BulkWriteHold hold(s, {"bulk_rows_seen"});
        ASSERT_EQ(hold.held(), std::vector<std::string>{"bulk_rows_seen"});
        auto& rewrite = s.prepare("UPDATE bulk_rows SET body = ? WHERE id = ?");
        for (int64_t id = 1; id <= rows; ++id) {
            if (id % 20 == 1) hold.keep_schema_pages();
            rewrite.bind_all(std::string(3000, 'b'), id);
            rewrite.run();
            rewrite.reset();
        }
        hold.finish();
        const int64_t before = thread_bytes_read();
        s.commit_and_continue();
        // The commit writes what is left in the cache. A page written to the
        // log twice would have it read back every frame after the first one.
        EXPECT_LT(thread_bytes_read() - before, 64 * 1024);
    });
    EXPECT_EQ(test::schema_text(), schema);
}

TEST(IndexHoldChoice, ManyRowsAgainstWhatIsHeldAreWorthARebuild)
{
    struct Case {
        const char* name;
        int64_t held;
        int64_t adding;
        bool worth;
    };
    const Case cases[] = {
        {"first scan", 0, 100000, true},
        {"nothing to add", 0, 0, false},
        {"nothing to add to a large table", 1000000, 0, false},
        {"a few into an empty table", 0, 3, true},
        {"a night into a large table", 100000, 300, false},
        {"as many again as the table holds", 100000, 100000, false},
        {"twice what the table holds", 100000, 200000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BulkWriteHold::worth_holding(c.held, c.adding), c.worth);
    }
}
