// A long writer's larger page cache is the connection's only while it works:
// the size the connection had comes back when the hold ends, also when the
// work throws, and the writes made under it are the transaction's as before.
#include "db/engine.h"
#include "db/page_cache_hold.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace keldary;
using namespace keldary::db;

namespace {

class PageCacheHoldTest : public ::testing::Test {
protected:
    test::TempDataHome home;
};

TEST_F(PageCacheHoldTest, SizeComesBackWhenTheHoldEnds)
{
    session_scope([](Session& s) {
        s.exec("PRAGMA cache_size = -3000");
        {
            PageCacheHold hold(s, 65536);
            EXPECT_EQ(s.scalar_int("PRAGMA cache_size"), -65536);
            s.exec("CREATE TEMP TABLE held (x)");
            s.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
                   "INSERT INTO held SELECT randomblob(900) FROM n");
        }
        EXPECT_EQ(s.scalar_int("PRAGMA cache_size"), -3000);
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM held"), 5000);
    });
}

TEST_F(PageCacheHoldTest, SizeComesBackWhenTheWorkThrows)
{
    session_scope([](Session& s) {
        s.exec("PRAGMA cache_size = 500");
        try {
            PageCacheHold hold(s, 65536);
            throw std::runtime_error("the work failed");
        } catch (const std::runtime_error&) {}
        EXPECT_EQ(s.scalar_int("PRAGMA cache_size"), 500);
    });
}

}  // namespace
