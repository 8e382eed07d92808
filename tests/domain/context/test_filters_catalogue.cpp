/*
 * Runs the filter catalogue against a temporary database: a test writes frames and descriptions in
 * a session, then reads the figures back in the same session or a later one. filter_usage gives an
 * entry per raw name, filter_inventory folds names that share a display name into one logical
 * filter, and filter_usage_and_inventory returns both. save_definition and merge_filters write the
 * description of a whole logical filter. Frames, raw lights and nights are counted separately, so
 * a name can have many frames and few lights.
 */
#include "base/errors.h"
#include "db/selections.h"
#include "domain/context/filters.h"
#include "support/context_catalogue_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <random>

using namespace keldary;
using namespace keldary::filters;

namespace {

class FilterCatalogue : public ::testing::Test {
protected:
    // Lives as long as the fixture object, which the test framework builds anew for each test, so
    // the sessions opened in a test body run while it exists.
    test::TempDataHome home;
};

// Adds n frames that differ in nothing set here. An absent filter and an empty one are passed on
// as they are, which lets the tests check that the reads treat both as the same name.
void add_frames(test::CatalogueBuilder& c, std::optional<int64_t> block, std::optional<std::string> filter, int n,
                const std::string& type = "light", std::optional<std::string> origin = std::nullopt)
{
    for (int i = 0; i < n; ++i) {
        auto f = c.frame(block, type);
        f.filter = filter;
        f.processing_origin = origin;
        c.add(f);
    }
}

// Inserts one row directly instead of going through save_definition, so no other spelling of the
// same logical filter is touched. The returned row carries its new id, which UsageCountsAndOrder
// compares with the usage entry.
db::FilterDefinition define(db::Session& s, const std::string& raw, const std::string& kind,
                            std::optional<std::string> display = std::nullopt)
{
    db::FilterDefinition row;
    row.raw_name = raw;
    row.kind = kind;
    row.display_name = std::move(display);
    db::insert(s, row);
    return row;
}

}  // namespace

TEST_F(FilterCatalogue, EmptyNameListedOnlyWithARawLight)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        const auto b = c.block();
        add_frames(c, b, std::nullopt, 3, "flat");
        add_frames(c, b, std::string(""), 1, "dark");
        // Four frames without a filter name exist by now, but flats and darks alone do not make
        // the empty name worth listing.
        EXPECT_TRUE(filter_usage(s).empty());

        add_frames(c, b, std::nullopt, 1, "light");
        const auto usage = filter_usage(s);
        ASSERT_EQ(usage.size(), 1u);
        EXPECT_EQ(usage[0].raw_name, "");
        EXPECT_EQ(usage[0].label(), "(no filter name in the header)");
        // The single light brings the earlier frames into the figures as well: 3 flats, 1 dark and
        // 1 light make 5 frames, of which 1 is a light.
        EXPECT_EQ(usage[0].frames, 5);
        EXPECT_EQ(usage[0].lights, 1);
        EXPECT_EQ(usage[0].nights, 1);
        EXPECT_EQ(usage[0].kind, "unassigned");
        EXPECT_FALSE(usage[0].definition_id);
    });
}

TEST_F(FilterCatalogue, UsageCountsAndOrder)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        const auto b1 = c.block(), b2 = c.block();
        add_frames(c, b1, std::string("OIII"), 2);
        add_frames(c, b2, std::string("OIII"), 1);
        add_frames(c, std::nullopt, std::string("OIII"), 1);               // no capture block
        add_frames(c, b1, std::string("OIII"), 2, "light", "pixinsight");  // processed
        add_frames(c, b1, std::string("Ha"), 5);
        add_frames(c, b1, std::string("L"), 1);
        add_frames(c, b1, std::string("B"), 1);
        auto aux = c.frame(b1);
        aux.filter = "L";
        aux.capture_purpose = "auxiliary";
        c.add(aux);
        const auto ha = define(s, "Ha", "narrowband");

        const auto usage = filter_usage(s);
        std::vector<std::string> names;
        for (const auto& u : usage) names.push_back(u.raw_name);
        // Undescribed first; more lights first; then code-point order.
        EXPECT_EQ(names, (std::vector<std::string>{"OIII", "B", "L", "Ha"}));
        EXPECT_EQ(usage[0].frames, 6);
        // Of the 6 OIII frames, 2 + 1 + 1 are raw lights; the two processed ones count as frames
        // only. The light without a capture block is counted here but adds no night, so the nights
        // stay at 2.
        EXPECT_EQ(usage[0].lights, 4);
        EXPECT_EQ(usage[0].nights, 2);
        EXPECT_EQ(usage[2].frames, 2);
        // The auxiliary exposure raises the frames of L to 2 but not its lights. B and L therefore
        // tie at one light and fall back to name order, while Ha comes last despite its 5 lights
        // because it is described.
        EXPECT_EQ(usage[2].lights, 1);
        EXPECT_EQ(usage[3].definition_id, ha.id);
        EXPECT_TRUE(usage[3].assigned());
    });
}

TEST_F(FilterCatalogue, CountsAddUpOverFrameKindsPurposesAndOrigins)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        const auto b1 = c.block(), b2 = c.block();
        struct Row {
            std::optional<int64_t> block;
            std::optional<std::string> type, purpose, origin;
        };
        // The frames of one name spread over every kind, purpose and origin,
        // written out of block order.
        const std::vector<Row> rows{
            {b1, "light", {}, {}},          {b2, "light", "science", {}},
            {b1, "light", "auxiliary", {}}, {b1, "light", {}, "pixinsight"},
            {b2, "flat", {}, {}},           {b1, std::nullopt, {}, {}},
            {b1, "light", "science", {}},   {std::nullopt, "light", {}, {}},
            {b1, "light", {}, {}},          {b2, "light", "", {}},
            {b1, "light", {}, ""},
        };
        for (const auto& r : rows) {
            db::Frame f = r.type ? c.frame(r.block, *r.type) : c.frame(r.block);
            // The builder has filled in a type of its own by this point, so it must be cleared to
            // get a frame whose type is really absent.
            if (!r.type) f.frame_type = std::nullopt;
            f.filter = "Ha";
            f.capture_purpose = r.purpose;
            // An empty purpose or origin is written as an empty string, not as null. The two rows
            // that carry one are left out of the 5 lights, so for these fields, unlike the filter
            // name, empty and absent differ.
            f.processing_origin = r.origin;
            c.add(f);
        }
        // Absent and empty names are one name; it shows once a raw light carries it.
        add_frames(c, b1, std::nullopt, 2, "dark");
        add_frames(c, b2, std::string(""), 1);

        const auto usage = filter_usage(s);
        ASSERT_EQ(usage.size(), 2u);
        EXPECT_EQ(usage[0].raw_name, "Ha");
        EXPECT_EQ(usage[0].frames, 11);
        // Absent or "science" purpose, no processing origin, and the block-less one.
        EXPECT_EQ(usage[0].lights, 5);
        EXPECT_EQ(usage[0].nights, 2);
        EXPECT_EQ(usage[1].raw_name, "");
        EXPECT_EQ(usage[1].frames, 3);
        EXPECT_EQ(usage[1].lights, 1);
        // The darks lie in b1 and the light in b2, so a night counts for a name through a frame of
        // any type, not through its lights alone.
        EXPECT_EQ(usage[1].nights, 2);
        const auto inventory = filter_inventory(s);
        ASSERT_EQ(inventory.size(), 2u);
        EXPECT_EQ(inventory[0].frames, 11);
        EXPECT_EQ(inventory[0].lights, 5);
        EXPECT_EQ(inventory[0].nights, 2);
    });
}

TEST_F(FilterCatalogue, SpellingsFoldIntoLogicalFilters)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        const auto b1 = c.block(), b2 = c.block(), b3 = c.block();
        add_frames(c, b1, std::string("Ha"), 2);
        add_frames(c, b1, std::string("Ha 7nm"), 3);
        add_frames(c, b2, std::string("Ha 7nm"), 1);
        add_frames(c, b2, std::string("h-alpha"), 1);
        add_frames(c, b3, std::string("OIII"), 1);
        // Two spellings are filed under the display name "Ha", which is also the raw name of
        // frames that have no description. That shared text is what joins all three into one
        // logical filter.
        define(s, "Ha 7nm", "narrowband", "Ha");
        define(s, "h-alpha", "narrowband", "Ha");
        define(s, "OIII", "narrowband", "O3");

        const auto inventory = filter_inventory(s);
        ASSERT_EQ(inventory.size(), 2u);
        const auto& ha = inventory[0];
        EXPECT_EQ(ha.raw_name, "Ha");  // the spelling equal to the group name represents it
        // The entry takes its assigned state from the representative. "Ha" has no row, so the
        // filter still reads as unassigned although its two other spellings are narrowband.
        EXPECT_FALSE(ha.assigned());
        EXPECT_EQ(ha.display_name, "Ha");
        // The representative leads and the rest follow as they sort with case ignored; by code
        // point "Ha 7nm" would come before "h-alpha".
        EXPECT_EQ(ha.raw_names, (std::vector<std::string>{"Ha", "h-alpha", "Ha 7nm"}));
        EXPECT_EQ(ha.frames, 7);
        EXPECT_EQ(ha.lights, 7);
        // "Ha" was used in b1, "Ha 7nm" in b1 and b2, "h-alpha" in b2. Adding up the nights of the
        // spellings would give 4, so the inventory needs the distinct blocks of the group.
        EXPECT_EQ(ha.nights, 2);  // blocks counted once across spellings
        EXPECT_TRUE(ha.merged());
        const auto& o3 = inventory[1];
        EXPECT_EQ(o3.raw_name, "OIII");
        EXPECT_EQ(o3.display_name, "O3");  // one member keeps its own display name
        EXPECT_EQ(o3.raw_names, (std::vector<std::string>{"OIII"}));
    });
}

TEST_F(FilterCatalogue, InventoryReadsAreFewWhateverTheNumberOfFilters)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        for (int i = 0; i < 30; ++i) {
            const auto b = c.block();
            const std::string name = "F" + std::to_string(i);
            add_frames(c, b, name, 2);
            add_frames(c, b, name + " alt", 1);
            define(s, name + " alt", "broadband", name);
        }
        // Created after the setup so that its many inserts stay out of the count. With 60 raw
        // names to fold, a query per name would go far beyond the limit of 2.
        test::StatementCounter counter(s);
        const auto inventory = filter_inventory(s);
        EXPECT_EQ(inventory.size(), 30u);
        EXPECT_LE(counter.count(), 2);
        // The lower bound shows that the counter did see the read; a counter stuck at 0 would pass
        // the upper bound.
        EXPECT_GE(counter.count(), 1);
    });
}

// A page showing the spellings and the logical filters reads both in one walk
// of the frames, with the very figures of the two separate reads.
TEST_F(FilterCatalogue, SpellingsAndInventoryFromOneWalk)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        for (int i = 0; i < 6; ++i) {
            const auto b = c.block();
            const std::string name = "F" + std::to_string(i % 3);
            add_frames(c, b, name, 2 + i);
            // Names repeat after three rounds, and i and i + 3 differ in parity, so each "alt"
            // spelling ends up with one flat and one light. With flats alone it would not be
            // certain to be compared.
            add_frames(c, b, name + " alt", 1, i % 2 ? "light" : "flat");
            add_frames(c, b, std::nullopt, 1);
            // The second pass reuses the names of the first, so descriptions are written in the
            // first three rounds only and no raw name gets two rows.
            if (i < 3) define(s, name + " alt", "broadband", name);
        }
        add_frames(c, std::nullopt, std::string("Loose"), 2);
        const auto spellings = filter_usage(s);
        const auto inventory = filter_inventory(s);
        test::StatementCounter counter(s);
        const auto both = filter_usage_and_inventory(s);
        EXPECT_LE(counter.count(), 2);
        auto same = [](const std::vector<FilterUsage>& a, const std::vector<FilterUsage>& b) {
            // Stops this lambda before b is indexed past its end. A fatal assertion returns from
            // the function it stands in, so the lambda must return void and the test itself goes
            // on.
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) {
                SCOPED_TRACE(a[i].raw_name);
                EXPECT_EQ(a[i].raw_name, b[i].raw_name);
                EXPECT_EQ(a[i].raw_names, b[i].raw_names);
                EXPECT_EQ(a[i].display_name, b[i].display_name);
                EXPECT_EQ(a[i].kind, b[i].kind);
                EXPECT_EQ(a[i].frames, b[i].frames);
                EXPECT_EQ(a[i].lights, b[i].lights);
                EXPECT_EQ(a[i].nights, b[i].nights);
            }
        };
        same(both.spellings, spellings);
        same(both.inventory, inventory);
        // Eight names (three plain, three "alt", the empty one and "Loose") fold into five
        // filters. Without any folding the two lists could match trivially.
        EXPECT_GT(spellings.size(), inventory.size());
    });
}

TEST_F(FilterCatalogue, SaveDefinitionDescribesTheWholeLogicalFilter)
{
    db::session_scope([](db::Session& s) {
        define(s, "Ha 7nm", "unassigned", "Ha");
        define(s, "H-alpha", "unassigned", "Ha");
        define(s, "Other", "unassigned", "Other");
        FilterDescription d;
        d.kind = "narrowband";
        d.lines = Json::array({line_entry("Ha", 7.0)});
        d.display_name = "Ha";
        d.brand = "Maker";
        // Saved under one spelling, the description also reaches "Ha 7nm", because both rows carry
        // the display name "Ha". "Other" is in a group of its own and keeps its kind.
        const auto row = save_definition(s, "H-alpha", d);
        EXPECT_EQ(row.raw_name, "H-alpha");
        EXPECT_EQ(row.brand, "Maker");
        for (const auto& r : db::select<db::FilterDefinition>(s, "ORDER BY raw_name")) {
            if (r.raw_name == "Other") {
                EXPECT_EQ(r.kind, "unassigned");
                continue;
            }
            EXPECT_EQ(r.kind, "narrowband") << r.raw_name;
            EXPECT_EQ(json_dumps(*r.lines), R"([{"line": "Ha", "center_nm": 656.3, "bandwidth_nm": 7.0}])");
        }
        // A new name gets a row of its own; saving without brand and notes clears them.
        FilterDescription plain;
        plain.kind = "broadband";
        plain.effective_width_nm = 300.0;
        const auto fresh = save_definition(s, "UV/IR", plain);
        EXPECT_GT(fresh.id, 0);
        EXPECT_EQ(fresh.effective_width_nm, 300.0);
        // The description has no display name, so the one on this row is cleared. "H-alpha" still
        // turns broadband below, which means the group must be found from the old display name
        // before it is overwritten.
        const auto again = save_definition(s, "Ha 7nm", plain);
        EXPECT_FALSE(again.brand);
        EXPECT_FALSE(again.display_name);
        EXPECT_EQ(db::select<db::FilterDefinition>(s, "WHERE raw_name = 'H-alpha'")[0].kind, "broadband");
        // Three defined rows plus the new "UV/IR" make 4; saving "Ha 7nm" again updates its row
        // and adds none.
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM filter_definition"), 4);
    });
}

TEST_F(FilterCatalogue, MergeFilesEverySpellingUnderTheTarget)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        const auto b = c.block();
        add_frames(c, b, std::string("Ha"), 1);
        add_frames(c, b, std::string("Ha 7nm"), 1);
        add_frames(c, b, std::string("H-alpha"), 1);
        add_frames(c, b, std::string("Halpha"), 1);
        define(s, "Ha 7nm", "unassigned", "Hydrogen");
        define(s, "H-alpha", "unassigned", "Hydrogen");  // "Ha" itself has no row yet
        auto target = define(s, "Halpha", "narrowband");
        target.lines = Json::array({line_entry("Ha", 6.0)});
        target.brand = "Maker";
        db::update(s, target);

        // An unknown source, a filter merged into itself and a spelling that does not represent
        // its group are all refused.
        EXPECT_THROW(merge_filters(s, "Nope", "Halpha"), ValueError);
        EXPECT_THROW(merge_filters(s, "Halpha", "Halpha"), ValueError);
        // "Ha 7nm" is a spelling, not the representative of its logical filter.
        EXPECT_THROW(merge_filters(s, "Ha 7nm", "Halpha"), ValueError);

        // "H-alpha" stands for the group "Hydrogen", since no spelling equals that name and it
        // sorts first. Its sibling "Ha 7nm" moves along, and the target, defined without a display
        // name, gets its own raw name as one.
        merge_filters(s, "H-alpha", "Halpha");
        const auto rows = db::select<db::FilterDefinition>(s, "ORDER BY raw_name");
        ASSERT_EQ(rows.size(), 3u);
        for (const auto& r : rows) {
            EXPECT_EQ(r.display_name, "Halpha") << r.raw_name;
            EXPECT_EQ(r.kind, "narrowband") << r.raw_name;
            EXPECT_EQ(r.brand, "Maker") << r.raw_name;
        }
        const auto inventory = filter_inventory(s);
        ASSERT_EQ(inventory.size(), 2u);  // "Ha" (no row) stays apart
        EXPECT_EQ(inventory[1].raw_names, (std::vector<std::string>{"Halpha", "H-alpha", "Ha 7nm"}));
    });
}

// Every name's and every logical filter's figures are those a plain count
// over the frames gives, on a random catalogue whose frames do not arrive in
// block order: blocks written out of order, names shared across blocks, names
// folded under another's display name.
TEST_F(FilterCatalogue, FiguresMatchAPlainCountOnARandomCatalogue)
{
    // A fixed seed makes the catalogue the same on each run. The engine's sequence is set by the
    // C++ standard, and plain remainders are used instead of distributions, whose results may vary
    // between libraries.
    std::mt19937 random(17);
    const char* names[] = {"Ha", "H-alpha", "OIII", "L", "", "SII"};
    db::session_scope([&](db::Session& s) {
        test::CatalogueBuilder c(s);
        std::vector<int64_t> blocks;
        for (int b = 0; b < 30; ++b) blocks.push_back(c.block());
        for (int i = 0; i < 600; ++i) {
            const auto block = random() % 10 ? std::optional<int64_t>(blocks[random() % blocks.size()]) : std::nullopt;
            const char* type = random() % 4 ? "light" : "flat";
            std::optional<std::string> filter;
            // About one frame in eight keeps a null filter while the name list also holds an empty
            // string, so both forms of the empty name occur in the data.
            if (random() % 8) filter = names[random() % 6];
            add_frames(c, block, filter, 1, type, random() % 9 ? std::nullopt : std::optional<std::string>("wbpp"));
        }
        define(s, "Ha", "narrowband", std::string("Ha"));
        define(s, "H-alpha", "narrowband", std::string("Ha"));
        define(s, "OIII", "narrowband");
    });
    db::session_scope([&](db::Session& s) {
        // Counts straight from the frame table for a set of names, for example IN ('Ha',
        // 'H-alpha'). COALESCE turns a null filter into '' so that the empty name finds both
        // forms.
        const auto count = [&](const std::vector<std::string>& raw, const std::string& what) {
            std::string in;
            for (const auto& r : raw) in += (in.empty() ? "'" : ", '") + r + "'";
            return *s.scalar_int("SELECT " + what + " FROM frame WHERE COALESCE(\"filter\", '') IN (" + in + ")");
        };
        // SUM over no rows is NULL in SQL, and the outer COALESCE makes that 0 before the result
        // is dereferenced.
        const std::string lights = "COALESCE(SUM(CASE WHEN " + selections::raw_lights() + " THEN 1 ELSE 0 END), 0)";
        for (const auto& u : filter_usage(s)) {
            SCOPED_TRACE("name '" + u.raw_name + "'");
            EXPECT_EQ(u.frames, count({u.raw_name}, "COUNT(*)"));
            EXPECT_EQ(u.lights, count({u.raw_name}, lights));
            // COUNT(DISTINCT ...) skips nulls, which matches the rule that a frame without a block
            // adds no night.
            EXPECT_EQ(u.nights, count({u.raw_name}, "COUNT(DISTINCT session_id)"));
        }
        const auto inventory = filter_inventory(s);
        // An empty inventory would let the loop below pass without comparing anything.
        ASSERT_FALSE(inventory.empty());
        for (const auto& u : inventory) {
            SCOPED_TRACE("filter '" + u.raw_name + "'");
            EXPECT_EQ(u.frames, count(u.raw_names, "COUNT(*)"));
            EXPECT_EQ(u.lights, count(u.raw_names, lights));
            // Counting over all spellings at once takes a block shared by "Ha" and "H-alpha" as
            // one night.
            EXPECT_EQ(u.nights, count(u.raw_names, "COUNT(DISTINCT session_id)"));
        }
    });
}
