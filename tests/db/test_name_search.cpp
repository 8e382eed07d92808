// Frames added while a writer holds the file-name index are indexed by the
// writer in bulk, exactly as the trigger would have indexed them.
#include "db/engine.h"
#include "db/name_search.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace keldary;
using namespace keldary::db;

namespace {

// Takes its path from the current row count, so the first frame gets p/0 and the next p/1; paths
// stay unique as long as no frame is deleted between calls. Storage location 1 has to exist
// already, and an empty optional stores NULL as the name.
int64_t add_frame(Session& s, const std::optional<std::string>& name)
{
    s.execute("INSERT INTO frame (storage_location_id, relative_path, file_name, analysis_status,"
              " analysis_status_source, created_at) VALUES (1, ?, ?, 'pending', 'auto', 'x')",
              "p/" + std::to_string(s.scalar_int("SELECT count(*) FROM frame").value_or(0)), name);
    return s.last_insert_id();
}

int64_t matches(const std::string& query)
{
    // Opens a session of its own and so sees what earlier sessions committed. A missing answer
    // becomes -1, which can't pass for zero matches.
    return session_scope([&](Session& s) {
        return s.scalar_int("SELECT count(*) FROM frame_name_search WHERE frame_name_search MATCH ?", query)
            .value_or(-1);
    });
}

int64_t holds()
{
    return session_scope(
        [](Session& s) { return s.scalar_int("SELECT count(*) FROM frame_name_search_hold").value_or(-1); });
}

void expect_index_sound()
{
    session_scope([](Session& s) {
        // With rank 1, FTS5 also compares an external-content index with its content table, so a
        // missing or stale entry raises an error.
        EXPECT_NO_THROW(
            s.exec("INSERT INTO frame_name_search (frame_name_search, rank) VALUES ('integrity-check', 1)"));
    });
}

}  // namespace

TEST(NameSearchHold, HeldFramesAreIndexedByTheWriterAndTheTriggerResumes)
{
    test::TempDataHome home;
    session_scope([](Session& s) { s.execute("INSERT INTO storage_location (label, volume_id) VALUES ('A', 'v')"); });
    session_scope([](Session& s) {
        NameSearchHold hold(s);
        for (int i = 0; i < 25000; ++i)
            hold.add(add_frame(s, "held_" + std::to_string(i) + ".fits"), "held_" + std::to_string(i) + ".fits");
        hold.add(add_frame(s, std::nullopt), std::nullopt);
        hold.add(add_frame(s, "AB"), std::string("AB"));
        // The hold object is still in scope after this, so the insert below shows that finishing,
        // not destruction, hands indexing back to the trigger.
        hold.finish();
        add_frame(s, "after_release.fits");  // the trigger's again
    });
    EXPECT_EQ(holds(), 0);
    expect_index_sound();
    EXPECT_EQ(matches("\"hel\" AND \"ld_\""), 25000);
    // A two-character name is found by a query in lower case, filled up to three characters with
    // \x01.
    EXPECT_EQ(matches("\"ab\x01\""), 1);
    EXPECT_EQ(matches("\"rel\" AND \"ase\""), 1);
    // Removing and renaming held frames later keeps the index sound.
    session_scope([](Session& s) {
        // Takes held_1, held_10 to held_19 and so on up to held_19999, 11111 frames in all, and
        // leaves held_2.fits for the rename.
        s.exec("DELETE FROM frame WHERE file_name LIKE 'held_1%'");
        s.exec("UPDATE frame SET file_name = 'renamed.fits' WHERE file_name = 'held_2.fits'");
    });
    expect_index_sound();
    EXPECT_EQ(matches("\"ren\" AND \"ame\""), 1);
}

TEST(NameSearchHold, AWriterThatFailsLeavesNothingAndOneThatGoesOnStillIndexes)
{
    test::TempDataHome home;
    session_scope([](Session& s) { s.execute("INSERT INTO storage_location (label, volume_id) VALUES ('A', 'v')"); });
    EXPECT_THROW(session_scope([](Session& s) {
                     NameSearchHold hold(s);
                     // The throw below destroys the hold during unwinding, while the session is
                     // still alive.
                     hold.add(add_frame(s, "lost.fits"), std::string("lost.fits"));
                     throw std::runtime_error("stop");
                 }),
                 std::runtime_error);
    EXPECT_EQ(holds(), 0);
    EXPECT_EQ(matches("\"los\""), 0);
    // Not finished, yet committed: the hold's end indexes and releases.
    session_scope([](Session& s) {
        {
            NameSearchHold hold(s);
            hold.add(add_frame(s, "kept.fits"), std::string("kept.fits"));
        }
        // The inner block has ended the hold by now, so this frame falls to the trigger.
        add_frame(s, "later.fits");
    });
    EXPECT_EQ(holds(), 0);
    expect_index_sound();
    EXPECT_EQ(matches("\"kep\""), 1);
    EXPECT_EQ(matches("\"lat\""), 1);
}
