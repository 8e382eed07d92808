/*
 * Tests the object catalogue from file to query. The fixture packs a few tab-separated rows into a
 * gzip file in a temporary folder and reads them back with read_catalog, so each test knows the
 * exact rows behind its expected order or error. The last test leaves the fixture aside and uses
 * the shared catalogue behind load, identify and search.
 */
#include "domain/sky/catalog.h"

#include "base/errors.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <zlib.h>

#include <thread>

using namespace keldary;
using namespace keldary::catalog;

namespace {

// Returns void because the ASSERT macros need that; a failed open leaves this helper but not the
// test that called it.
void write_gz(const std::filesystem::path& path, const std::string& text)
{
    gzFile gz = gzopen(path.string().c_str(), "wb");
    ASSERT_NE(gz, nullptr);
    gzwrite(gz, text.data(), unsigned(text.size()));
    gzclose(gz);
}

// Counts as row 1 of the file, so the first data row of a test is row 2 in error messages.
const char* kHeader = "name\tcommon\ttype\tra_deg\tdec_deg\tmag\tsize_arcmin\tcatalog\trank\textra\n";

class SmallCatalog : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // One path for the whole test: each make() overwrites the file of the one before.
    std::filesystem::path path() const { return std::filesystem::path(dir.path().toStdString()) / "c.tsv.gz"; }
    std::shared_ptr<const Catalog> make(const std::string& rows)
    {
        write_gz(path(), std::string(kHeader) + rows);
        return read_catalog(path());
    }
};

}  // namespace

TEST_F(SmallCatalog, ReadsRowsAndQuotedFields)
{
    // Inside a quoted field a doubled quote stands for one quote and a tab is text, not a
    // separator. The second row's common name therefore holds both and its later columns still
    // line up.
    auto c = make("M 31\tAndromeda Galaxy\tGalaxy\t10.68\t41.27\t3.4\t178\tMessier\t0\tx\n"
                  "\"NGC 1\"\t\"with \"\"quotes\"\"\tand tab\"\tGalaxy\t1.8\t27.7\t\t\tNGC\t1\t\n");
    ASSERT_EQ(c->size(), 2u);
    EXPECT_EQ(c->objects()[0].label(), "M 31 (Andromeda Galaxy)");
    EXPECT_EQ(c->objects()[1].common, "with \"quotes\"\tand tab");
    // An empty figure must read as absent rather than 0, since 0 would pass for a very bright
    // object.
    EXPECT_EQ(c->objects()[1].mag, std::nullopt);
    EXPECT_EQ(c->objects()[1].size_arcmin, std::nullopt);
    EXPECT_EQ(c->objects()[1].rank, 1);
}

TEST_F(SmallCatalog, BrokenRowsGiveClearErrors)
{
    // The rows fail in turn on a right ascension that is no number, a rank that is no number,
    // missing columns, and "nan", which common number parsers accept and which therefore has to be
    // refused on its own.
    for (const char* row :
         {"M 1\t\tSNR\tabc\t22\t8\t8\tMessier\t0\tx\n", "M 1\t\tSNR\t83\t22\t8\t8\tMessier\tzero\tx\n",
          "M 1\t\tSNR\t83\n", "M 1\t\tSNR\tnan\t22\t8\t8\tMessier\t0\tx\n"}) {
        try {
            make(row);
            ADD_FAILURE() << row;
        } catch (const ValueError& e) {
            EXPECT_NE(std::string(e.what()).find("row 2"), std::string::npos) << e.what();
        }
    }
    // A header that lacks columns is refused even though no data row follows it.
    write_gz(path(), "name\tcommon\n");
    EXPECT_THROW(read_catalog(path()), ValueError);
    EXPECT_THROW(read_catalog(path().string() + ".missing"), OSError);
    // A file that is not gzip at all is read as-is by zlib; a cut gzip stream fails.
    std::string gz;
    {
        write_gz(path(), std::string(kHeader) + std::string(5000, 'x'));
        FILE* f = std::fopen(path().string().c_str(), "rb");
        char buf[8192];
        size_t n = std::fread(buf, 1, sizeof buf, f);
        std::fclose(f);
        // Half of the compressed bytes keeps the gzip signature at the front but loses the end of
        // the stream, so zlib sees a broken archive and not plain text.
        gz.assign(buf, n / 2);
    }
    {
        FILE* f = std::fopen(path().string().c_str(), "wb");
        std::fwrite(gz.data(), 1, gz.size(), f);
        std::fclose(f);
    }
    EXPECT_THROW(read_catalog(path()), KeldaryError);
}

TEST_F(SmallCatalog, ConeSearchOrdering)
{
    // Each row loses or wins on one point. IC 9 lies at the very centre and is the largest in
    // reach, yet rank 2 puts it last; NGC 3 beats the nearer NGC 2 by magnitude 9 against 14; NGC
    // 6 is some 20 degrees away and drops out.
    auto c = make("IC 9\t\tGalaxy\t10.0\t10.0\t9\t50\tIC\t2\t\n"
                  "NGC 2\tfaint\tGalaxy\t10.01\t10.0\t14\t1\tNGC\t1\t\n"
                  "NGC 3\tbright\tGalaxy\t10.3\t10.0\t9\t1\tNGC\t1\t\n"
                  "NGC 4\tbig\tGalaxy\t10.5\t10.0\t\t20\tNGC\t1\t\n"
                  "M 5\t\tGlobular cluster\t10.9\t10.0\t\t\tMessier\t0\t\n"
                  "NGC 6\tfar\tGalaxy\t30.0\t10.0\t1\t100\tNGC\t1\t\n");
    auto m = c->cone_search(10.0, 10.0, 1.5);
    std::vector<std::string> names;
    for (const auto& x : m) names.push_back(x.obj.name);
    // Rank first, then larger size, then brighter (absent size 0, absent magnitude 99), then nearer.
    EXPECT_EQ(names, (std::vector<std::string>{"M 5", "NGC 4", "NGC 3", "NGC 2", "IC 9"}));
    // Entry 3 is NGC 2. A step of 0.01 degrees in right ascension shrinks by the cosine of the
    // declination, to about 0.59 arcmin.
    EXPECT_NEAR(m[3].separation_arcmin(), 0.01 * std::cos(10.0 * M_PI / 180) * 60, 1e-3);
    EXPECT_EQ(c->cone_search(10.0, 10.0, 1.5, 2).size(), 2u);
    EXPECT_TRUE(c->cone_search(200.0, -60.0, 1.5).empty());
    // The separations wrap around 0h.
    auto seps = c->separations_deg(359.5, 10.0);
    // From 359.5 to 10.0 is 10.5 degrees through 0h, about 10.34 on the sky; a plain difference
    // would give 349.5.
    EXPECT_NEAR(seps[0], 10.5 * std::cos(10.0 * M_PI / 180), 0.05);
}

TEST_F(SmallCatalog, TextSearch)
{
    auto c = make("M 30\t\tGlobular cluster\t325\t-23\t7\t12\tMessier\t0\t\n"
                  "M 3\t\tGlobular cluster\t205\t28\t6\t16\tMessier\t0\t\n"
                  "NGC 7000\tNorth America Nebula\tNebula\t314\t44\t4\t120\tNGC\t1\t\n"
                  "M 31\tAndromeda Galaxy\tGalaxy\t10.68\t41.27\t3.4\t178\tMessier\t0\t\n");
    auto names = [&](const std::string& q) {
        std::vector<std::string> out;
        for (const auto& o : c->search(q)) out.push_back(o.name);
        return out;
    };
    // Case and the space are ignored, and the exact name comes first. M 30 stands first in the
    // file yet ends last, so file order does not settle the rest; M 31 is the larger and brighter
    // of the two.
    EXPECT_EQ(names("m3"), (std::vector<std::string>{"M 3", "M 31", "M 30"}));
    EXPECT_EQ(names("M-31"), std::vector<std::string>{"M 31"});
    EXPECT_EQ(names("america"), std::vector<std::string>{"NGC 7000"});
    EXPECT_TRUE(names("").empty());
    // Separators alone leave nothing to look for, which must act like an empty query and not match
    // every object.
    EXPECT_TRUE(names(" -- ").empty());
    EXPECT_EQ(c->search("m", 2).size(), 2u);
}

TEST(ShippedCatalog, LoadsOnceAndAnswersTheSelfCheckProbes)
{
    // Sized before the threads start, so each writes its own slot and the vector never moves under
    // them.
    std::vector<std::shared_ptr<const Catalog>> seen(4);
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[size_t(i)] = load(); });
    for (auto& t : threads) t.join();
    // Equal pointers show that the racing first calls ended up with one shared catalogue, not four
    // equal copies.
    for (const auto& c : seen) EXPECT_EQ(c.get(), seen[0].get());
    EXPECT_GT(seen[0]->size(), 12000u);
    auto near = identify(339.27, 34.42, 0.5);
    ASSERT_FALSE(near.empty());
    bool ngc7331 = false;
    // Looks through the whole answer, because rank and size come before distance in the order and
    // the nearest object need not be first.
    for (const auto& m : near) ngc7331 |= m.obj.name == "NGC 7331";
    EXPECT_TRUE(ngc7331);
    auto hit = search("M 31");
    ASSERT_FALSE(hit.empty());
    EXPECT_EQ(hit[0].name, "M 31");
    EXPECT_EQ(hit[0].common, "Andromeda Galaxy");
    EXPECT_TRUE(identify(std::nullopt, 10.0).empty());
}
