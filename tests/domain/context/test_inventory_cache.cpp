// The filter inventory kept between readers on different threads and
// connections: served only while nothing was committed to the catalogue file
// since it was read, by this process or another.
#include "db/engine.h"
#include "db/selections.h"
#include "domain/context/filters.h"
#include "support/context_catalogue_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

using namespace keldary;
using namespace keldary::filters;

namespace {

// What a reader sees of the inventory: name, kind and counts per entry.
using Seen = std::vector<std::tuple<std::string, std::string, int64_t>>;

Seen seen(const std::vector<FilterUsage>& inventory)
{
    Seen out;
    for (const auto& f : inventory) out.emplace_back(f.label(), f.kind, f.lights);
    return out;
}

Seen fresh()
{
    return db::session_scope([](db::Session& s) { return seen(assigned_filter_inventory(s)); });
}

void describe(db::Session& s, const std::string& raw, const std::string& kind)
{
    FilterDescription d;
    d.kind = kind;
    if (kind == "narrowband") d.lines = Json::array({line_entry(raw == "OIII" ? "OIII" : "Ha", 7.0)});
    if (kind == "broadband") d.effective_width_nm = 300.0;
    save_definition(s, raw, d);
}

class InventoryCache : public ::testing::Test {
protected:
    void SetUp() override
    {
        db::session_scope([](db::Session& s) {
            test::CatalogueBuilder c(s);
            const auto b = c.block();
            for (const char* name : {"Ha", "Ha", "OIII"}) {
                auto f = c.frame(b);
                f.filter = std::string(name);
                c.add(f);
            }
            describe(s, "Ha", "narrowband");
            describe(s, "OIII", "narrowband");
        });
    }
    test::TempDataHome home;
};

// A committed change on a connection that is not the reader's.
void commit_elsewhere(const std::string& sql)
{
    db::Connection other(db::current_engine()->path().string());
    other.exec(sql);
}

}  // namespace

// Each step reads the inventory as a dossier read does (ticket first, then the
// unit of work) unless it says otherwise; every answer must equal a fresh
// walk, and only the steps marked `walks` may walk the archive.
TEST_F(InventoryCache, KeptAcrossConnectionsUntilACommit)
{
    SharedInventoryCache cache;
    auto read = [&cache] {
        const auto ticket = cache.ticket();
        return db::session_scope([&](db::Session& s) { return seen(*cache.inventory(s, ticket)); });
    };
    struct Step {
        const char* name;
        std::function<Seen()> read;
        bool walks;
    };
    const Step steps[] = {
        {"the first read", read, true},
        {"nothing committed", read, false},
        {"a reader on another thread and connection",
         [&] {
             Seen out;
             std::thread([&] { out = read(); }).join();
             return out;
         },
         false},
        {"a light's filter changed by this process",
         [&] {
             db::session_scope([](db::Session& s) {
                 s.execute("UPDATE frame SET filter = 'OIII' WHERE id = (SELECT min(id) FROM frame)");
             });
             return read();
         },
         true},
        {"a filter described by another process",
         [&] {
             commit_elsewhere("UPDATE filter_definition SET kind = 'broadband' WHERE raw_name = 'OIII'");
             return read();
         },
         true},
        {"a frame removed by another process",
         [&] {
             commit_elsewhere("DELETE FROM frame WHERE id = (SELECT max(id) FROM frame)");
             return read();
         },
         true},
        {"nothing committed since", read, false},
        // The reader's own change is in no kept state: it reads fresh, and
        // once it is rolled back the kept inventory holds again.
        {"the reader's unit of work has written",
         [&] {
             Seen out;
             const auto ticket = cache.ticket();
             try {
                 db::session_scope([&](db::Session& s) {
                     describe(s, "Ha", "broadband");
                     out = seen(*cache.inventory(s, ticket));
                     EXPECT_NE(std::find(out.begin(), out.end(),
                                         std::make_tuple(std::string("Ha"), std::string("broadband"), int64_t(1))),
                               out.end())
                         << "the reader sees its own write";
                     throw std::runtime_error("roll back");
                 });
             } catch (const std::runtime_error&) {}
             return read();
         },
         true},
        {"after the rolled-back write", read, false},
        // A ticket taken inside a unit of work that already holds a snapshot
        // older than a commit must not label that snapshot as the newest.
        {"a ticket taken inside a unit of work older than a commit",
         [&] {
             db::session_scope([&](db::Session& s) {
                 ASSERT_TRUE(s.scalar_int("SELECT count(*) FROM frame"));  // the snapshot begins here
                 commit_elsewhere("UPDATE filter_definition SET kind = 'narrowband' WHERE raw_name = 'OIII'");
                 const auto ticket = cache.ticket();
                 cache.inventory(s, ticket);
             });
             return read();
         },
         true},
        {"a new engine on the same file",
         [&] {
             db::reset();
             db::init();
             return read();
         },
         true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const int64_t before = cache.reads();
        const Seen got = step.read();
        EXPECT_EQ(got, fresh()) << "the reader is served what a fresh walk finds";
        // A walk the step itself made to find its own write does not count here.
        if (!step.walks)
            EXPECT_EQ(cache.reads(), before) << "walked although nothing changed";
        else
            EXPECT_GT(cache.reads(), before) << "served a kept inventory after a change";
    }
}

namespace {

// A commit of this process through the engine, as a page's write makes it.
void commit_here(const std::string& sql)
{
    db::session_scope([&](db::Session& s) { s.execute(sql); });
}

}  // namespace

// The kept inventory outlives a commit of this process that cannot change it
// and no other: every write kind below is committed after a read, then read
// again; the answer must equal a fresh walk, and only the kinds marked
// `walks` may walk the archive. The other process's commit is one the
// program's change notices never hear of.
TEST_F(InventoryCache, KeptOverUnrelatedCommitsOfThisProcessOnly)
{
    const int64_t project = db::session_scope([](db::Session& s) {
        db::Project p;
        p.name = "M 42";
        db::insert(s, p);
        s.execute("UPDATE frame SET project_id = ? WHERE frame_type = 'light'", p.id);
        return p.id;
    });
    const std::string p = std::to_string(project);
    struct Case {
        const char* name;
        std::function<void()> write;
        bool walks;
    };
    const Case cases[] = {
        {"a project's rating",
         [&] { commit_here("UPDATE project SET rating = COALESCE(rating, 0) % 5 + 1 WHERE id = " + p); }, false},
        {"a project's status", [&] { commit_here("UPDATE project SET status = 'finished' WHERE id = " + p); }, false},
        {"a project's note", [&] { commit_here("UPDATE project SET notes = 'windy' WHERE id = " + p); }, false},
        {"several unrelated commits in a row",
         [&] {
             for (int i = 0; i < 3; ++i)
                 commit_here("UPDATE project SET rating = " + std::to_string(i + 1) + " WHERE id = " + p);
         },
         false},
        {"a setting", [] { commit_here("INSERT OR REPLACE INTO app_setting (key, value) VALUES ('probe', '1')"); },
         false},
        {"a light's filter",
         [] { commit_here("UPDATE frame SET filter = 'OIII' WHERE id = (SELECT min(id) FROM frame)"); }, true},
        {"a light made a flat",
         [] { commit_here("UPDATE frame SET frame_type = 'flat' WHERE id = (SELECT max(id) FROM frame)"); }, true},
        {"a frame added by a scan",
         [] {
             db::session_scope([](db::Session& s) {
                 db::Frame f;
                 f.session_id = s.scalar_int("SELECT min(session_id) FROM frame");
                 f.storage_location_id = *s.scalar_int("SELECT min(id) FROM storage_location");
                 f.relative_path = "added.fits";
                 f.frame_type = "light";
                 f.filter = std::string("Ha");
                 db::insert(s, f);
             });
         },
         true},
        {"a frame removed", [] { commit_here("DELETE FROM frame WHERE id = (SELECT max(id) FROM frame)"); }, true},
        {"a filter described", [] { db::session_scope([](db::Session& s) { describe(s, "OIII", "broadband"); }); },
         true},
        {"filters filed under one name",
         [] { commit_here("UPDATE filter_definition SET display_name = 'Ha' WHERE raw_name = 'OIII'"); }, true},
        {"a filter's description removed", [] { commit_here("DELETE FROM filter_definition WHERE raw_name = 'OIII'"); },
         true},
        {"another process rates the project",
         [&] { commit_elsewhere("UPDATE project SET rating = 2 WHERE id = " + p); }, true},
        {"another process changes a filter, then this process rates",
         [&] {
             commit_elsewhere("UPDATE frame SET filter = 'Ha' WHERE id = (SELECT min(id) FROM frame)");
             commit_here("UPDATE project SET rating = 3 WHERE id = " + p);
         },
         true},
        {"this process rates, then another process describes a filter",
         [&] {
             commit_here("UPDATE project SET rating = 4 WHERE id = " + p);
             commit_elsewhere("UPDATE filter_definition SET effective_width_nm = 6.5 WHERE raw_name = 'Ha'");
         },
         true},
    };
    SharedInventoryCache cache;
    auto read = [&cache] {
        const auto ticket = cache.ticket();
        return db::session_scope([&](db::Session& s) { return seen(*cache.inventory(s, ticket)); });
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        read();  // kept as the case begins
        const int64_t before = cache.reads();
        c.write();
        const Seen got = read();
        EXPECT_EQ(got, fresh()) << "the reader is served what a fresh walk finds";
        if (c.walks)
            EXPECT_EQ(cache.reads(), before + 1) << "served a kept inventory after a change";
        else
            EXPECT_EQ(cache.reads(), before) << "walked although nothing it counts changed";
    }
}
