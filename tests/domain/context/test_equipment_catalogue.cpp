/*
 * Checks how equipment names found on frames are counted, confirmed and merged. Frames keep the
 * raw spelling, and an alias maps a kind and raw spelling to a canonical name. usage reports
 * figures per spelling; inventory_usage folds spellings of one canonical name into a component and
 * counts a shared block once. Saving, deleting or merging changes that mapping, so later reads
 * fold differently while frames and blocks keep their text. The last test compares both reads with
 * plain SQL counts on a random catalogue.
 */
#include "base/errors.h"
#include "domain/context/equipment.h"
#include "support/context_catalogue_support.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace keldary;
using namespace keldary::equipment;

namespace {

class EquipmentCatalogue : public ::testing::Test {
protected:
    test::TempDataHome home;
};

// Both names are overwritten even when empty or absent, so no default of the builder's frame can
// slip into the counts.
void add_frame(test::CatalogueBuilder& c, std::optional<int64_t> block, std::optional<std::string> instrument,
               std::optional<std::string> telescope, const std::string& type = "light")
{
    auto f = c.frame(block, type);
    f.instrument = std::move(instrument);
    f.telescope = std::move(telescope);
    c.add(f);
}

// Compares the spelling exactly, so Cam and cam are different records. The result points into
// list, which has to outlive it, and is nullptr when nothing matches.
const EquipmentUsage* find(const std::vector<EquipmentUsage>& list, const std::string& kind, const std::string& raw)
{
    for (const auto& u : list)
        if (u.kind == kind && u.raw_name == raw) return &u;
    return nullptr;
}

}  // namespace

TEST_F(EquipmentCatalogue, UsagePerSpelling)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        const auto b1 = c.block(), b2 = c.block();
        add_frame(c, b1, std::string("Cam"), std::string("Scope"));
        add_frame(c, b1, std::string("Cam"), std::string(""), "dark");
        add_frame(c, b2, std::string("Cam"), std::nullopt);
        add_frame(c, std::nullopt, std::string("cam2"), std::string("Scope"));
        // No frame here carries Gone Scope or the mount; their aliases alone must bring them into
        // the list.
        save_alias(s, TELESCOPE, "Gone Scope", "Gone Scope");
        save_alias(s, MOUNT, "EQ6-R", "EQ6-R");
        save_alias(s, INSTRUMENT, "cam2", "Cam");

        const auto all = usage(s);
        std::vector<std::pair<std::string, std::string>> order;
        for (const auto& u : all) order.emplace_back(u.kind, u.raw_name);
        // Kinds come in alphabetical order, and within a kind the spelling with more frames leads:
        // Cam with 3 before cam2 with 1, Scope with 2 before Gone Scope with 0.
        EXPECT_EQ(order,
                  (std::vector<std::pair<std::string, std::string>>{{"instrument", "Cam"},
                                                                    {"instrument", "cam2"},
                                                                    {"mount", "EQ6-R"},
                                                                    {"telescope", "Scope"},
                                                                    {"telescope", "Gone Scope"}}));
        const auto* cam = find(all, INSTRUMENT, "Cam");
        EXPECT_EQ(cam->frames, 3);
        // One of the three frames is a dark, which leaves two lights.
        EXPECT_EQ(cam->lights, 2);
        EXPECT_EQ(cam->nights, 2);
        // cam2 is filed under the name Cam, but Cam has no alias of its own and so stays
        // unresolved.
        EXPECT_FALSE(cam->resolved());
        const auto* cam2 = find(all, INSTRUMENT, "cam2");
        EXPECT_EQ(cam2->nights, 0);  // frames without a block count no night
        EXPECT_EQ(cam2->display_name(), "Cam");
        const auto* gone = find(all, TELESCOPE, "Gone Scope");
        EXPECT_EQ(gone->frames, 0);
        EXPECT_EQ(find(all, TELESCOPE, "Scope")->frames, 2);  // empty and absent strings count nowhere
        EXPECT_EQ(usage(s, MOUNT).size(), 1u);
        EXPECT_EQ(usage(s, TELESCOPE).size(), 2u);
    });
}

TEST_F(EquipmentCatalogue, FoldedInventoryCountsABlockOnce)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        const auto b1 = c.block(), b2 = c.block();
        add_frame(c, b1, std::string("ASI 2600"), std::nullopt);
        add_frame(c, b1, std::string("asi2600mm"), std::nullopt);
        add_frame(c, b2, std::string("asi2600mm"), std::nullopt);
        add_frame(c, b2, std::string("Other"), std::nullopt);
        save_alias(s, INSTRUMENT, "ASI 2600", "ASI2600MM");
        save_alias(s, INSTRUMENT, "asi2600mm", "ASI2600MM");

        const auto per_spelling = usage(s, INSTRUMENT);
        EXPECT_EQ(find(per_spelling, INSTRUMENT, "ASI 2600")->nights, 1);
        EXPECT_EQ(find(per_spelling, INSTRUMENT, "asi2600mm")->nights, 2);

        test::StatementCounter counter(s);
        const auto folded = inventory_usage(s);
        EXPECT_LE(counter.count(), 3);
        ASSERT_EQ(folded.size(), 2u);
        EXPECT_EQ(folded[0].display_name(), "ASI2600MM");
        // The component shows the first of its spellings, not the most frequent: asi2600mm has two
        // frames, ASI 2600 one.
        EXPECT_EQ(folded[0].raw_name, "ASI 2600");
        EXPECT_EQ(folded[0].raw_names, (std::vector<std::string>{"ASI 2600", "asi2600mm"}));
        EXPECT_EQ(folded[0].frames, 3);
        // Adding up the spellings would give 1 + 2 = 3 nights, because b1 holds both; folded, each
        // block counts once.
        EXPECT_EQ(folded[0].nights, 2);
        EXPECT_TRUE(folded[0].merged());
        EXPECT_EQ(folded[1].raw_name, "Other");
        EXPECT_FALSE(folded[1].resolved());
    });
}

TEST_F(EquipmentCatalogue, InterleavedSpellingsAndBlocksCountAsIfGrouped)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        const auto b1 = c.block(), b2 = c.block();
        // Spellings and blocks alternate from frame to frame, and a spelling
        // comes back to a block after another spelling and block came between.
        add_frame(c, b1, std::string("Cam"), std::string("Scope"));
        add_frame(c, b1, std::string("cam"), std::string("Scope"), "flat");
        add_frame(c, b2, std::string("Cam"), std::string(""));
        add_frame(c, b1, std::string("Cam"), std::nullopt);
        add_frame(c, std::nullopt, std::string("cam"), std::string("Scope"));
        // An empty instrument does not drop the frame: it still counts for its telescope.
        add_frame(c, b2, std::string(""), std::string("scope"));
        add_frame(c, b1, std::string("cam"), std::string("Scope"));
        add_frame(c, b2, std::nullopt, std::string("Scope"), "dark");
        // A processed frame counts as a frame and for its block but not as a light, which is why
        // Cam has 4 frames and 3 lights.
        auto processed = c.frame(b2);
        processed.instrument = "Cam";
        processed.telescope = "scope";
        processed.processing_origin = "pixinsight";
        c.add(processed);
        save_alias(s, INSTRUMENT, "cam", "Cam");

        struct Expected {
            std::string kind, raw;
            int64_t frames, lights, nights;
        };
        // The numbers are frames, lights and nights. Scope, for example, has three frames on b1,
        // one without a block and a dark on b2: 5 frames, 3 lights after leaving out the flat and
        // the dark, and 2 nights, the second from the dark alone.
        const std::vector<Expected> expected{
            {INSTRUMENT, "Cam", 4, 3, 2},
            {INSTRUMENT, "cam", 3, 2, 1},
            {TELESCOPE, "Scope", 5, 3, 2},
            {TELESCOPE, "scope", 2, 1, 1},
        };
        const auto all = usage(s);
        ASSERT_EQ(all.size(), expected.size());
        for (const auto& e : expected) {
            SCOPED_TRACE(e.kind + " " + e.raw);
            const auto* u = find(all, e.kind, e.raw);
            ASSERT_TRUE(u);
            EXPECT_EQ(u->frames, e.frames);
            EXPECT_EQ(u->lights, e.lights);
            EXPECT_EQ(u->nights, e.nights);
        }
        // One kind read alone gives the same records in the same order.
        for (const auto& kind : scanned_kinds()) {
            // Filtering keeps the order of the full list, so the comparison covers order as well
            // as content.
            std::vector<EquipmentUsage> of_kind;
            for (const auto& u : all)
                if (u.kind == kind) of_kind.push_back(u);
            EXPECT_EQ(usage(s, kind), of_kind);
        }
        const auto folded = inventory_usage(s);
        const auto* cam = find(folded, INSTRUMENT, "Cam");
        ASSERT_TRUE(cam);
        // 4 + 3 frames fold to 7, while b1, shared by both spellings, keeps the nights at 2
        // instead of 3.
        EXPECT_EQ(cam->frames, 7);
        EXPECT_EQ(cam->nights, 2);
    });
}

// Newton has no alias, but its text equals the canonical name newton-200 is filed under, so both
// must fall into one component.
TEST_F(EquipmentCatalogue, UnconfirmedStringAndAliasUnderItsTextCountAsConfirmed)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        const auto b = c.block();
        add_frame(c, b, std::nullopt, std::string("Newton"));
        add_frame(c, b, std::nullopt, std::string("newton-200"));
        save_alias(s, TELESCOPE, "newton-200", "Newton");
        const auto folded = inventory_usage(s);
        ASSERT_EQ(folded.size(), 1u);
        EXPECT_EQ(folded[0].canonical_name, "Newton");
        EXPECT_EQ(folded[0].raw_names, (std::vector<std::string>{"Newton", "newton-200"}));
    });
}

TEST_F(EquipmentCatalogue, AliasesSavedAndTakenBack)
{
    db::session_scope([](db::Session& s) {
        // A try block instead of EXPECT_THROW because the message is checked too; ADD_FAILURE
        // reports the case in which nothing is thrown.
        try {
            save_alias(s, "rotator", "x", "X");
            ADD_FAILURE();
        } catch (const ValueError& e) {
            EXPECT_STREQ(e.what(), "unknown equipment kind 'rotator'");
        }
        EXPECT_THROW(save_alias(s, TELESCOPE, "x", " \t"), ValueError);
        auto alias = save_alias(s, TELESCOPE, " raw ", "  Canon  ", std::string("note"));
        // The raw name keeps its spaces, as it has to equal the text on the frames; the canonical
        // name is trimmed.
        EXPECT_EQ(alias.raw_name, " raw ");
        EXPECT_EQ(alias.canonical_name, "Canon");
        alias = save_alias(s, TELESCOPE, " raw ", "Canon");
        EXPECT_FALSE(alias.notes);  // confirming again without a note clears it
        // The second save has rewritten the row for this kind and raw name instead of adding
        // another.
        EXPECT_EQ(s.scalar_int("SELECT COUNT(*) FROM equipment_alias"), 1);
        EXPECT_EQ(canonical_names(s).at({TELESCOPE, " raw "}), "Canon");
        // The result tells whether there was an alias to remove, so repeating the call gives false
        // rather than an error.
        EXPECT_TRUE(delete_alias(s, TELESCOPE, " raw "));
        EXPECT_FALSE(delete_alias(s, TELESCOPE, " raw "));
    });
}

TEST_F(EquipmentCatalogue, SuggestFromTheConfirmedNamesOfTheKind)
{
    db::session_scope([](db::Session& s) {
        save_alias(s, TELESCOPE, "refractor80", "Refractor 80");
        save_alias(s, INSTRUMENT, "newton200", "Newton 200");
        EXPECT_EQ(suggest(s, TELESCOPE, "refractor-80"), (Suggestion{"Refractor 80", FROM_CONFIRMED}));
        // Newton 200 is confirmed as an instrument, so it is no candidate for a telescope. Asked
        // for as an instrument, it is found although 200 and 250 differ.
        EXPECT_EQ(suggest(s, TELESCOPE, "Newton 250"), Suggestion{});
        EXPECT_EQ(suggest(s, INSTRUMENT, "Newton 250"), (Suggestion{"Newton 200", FROM_CONFIRMED}));
        // No name is offered, but the source still tells that the text was taken for a mount.
        EXPECT_EQ(suggest(s, TELESCOPE, "EQ6 mount"), (Suggestion{std::nullopt, FROM_MOUNT}));
    });
}

TEST_F(EquipmentCatalogue, MergeComponentsRepointsAliasesAndSetups)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        const auto b = c.block(std::string("A1"), std::string("T"));
        add_frame(c, b, std::string("A1"), std::string("T"));
        add_frame(c, b, std::string("A2"), std::string("T"));
        add_frame(c, b, std::string("B"), std::string("T"));
        save_alias(s, INSTRUMENT, "A1", "A", std::string("old note"));
        save_alias(s, INSTRUMENT, "A2", "A");
        const auto setup_a = save_setup(s, "Rig A", "A", "T", "#8b6fcf");
        const auto setup_other = save_setup(s, "Rig C", "C", "T", "#8b6fcf");

        // Refused are a merge into itself, an unknown target and an unknown kind. They run before
        // the real merge, which would go wrong if one of them had already moved the aliases of A.
        EXPECT_THROW(merge_components(s, INSTRUMENT, "A", "A"), ValueError);
        EXPECT_THROW(merge_components(s, INSTRUMENT, "A", "Nobody"), ValueError);
        EXPECT_THROW(merge_components(s, "rotator", "A", "B"), ValueError);

        merge_components(s, INSTRUMENT, "A", "B");
        const auto aliases = canonical_names(s);
        EXPECT_EQ(aliases.at({INSTRUMENT, "A1"}), "B");
        EXPECT_EQ(aliases.at({INSTRUMENT, "A2"}), "B");
        // A had no alias and no frame carries it; the merge files it too, so the old canonical
        // name now leads to B.
        EXPECT_EQ(aliases.at({INSTRUMENT, "A"}), "B");
        EXPECT_EQ(aliases.count({INSTRUMENT, "B"}), 0u);  // the target's own spelling gets no alias
        // The note belonged to the old confirmation and goes when the alias is repointed.
        EXPECT_FALSE(db::select<db::EquipmentAlias>(s, "WHERE raw_name = 'A1'")[0].notes);
        // A setup holds the canonical camera name and so follows the merge; Rig C names another
        // camera and stays as it is.
        EXPECT_EQ(db::get<db::EquipmentSetup>(s, setup_a.id)->camera_name, "B");
        EXPECT_EQ(db::get<db::EquipmentSetup>(s, setup_other.id)->camera_name, "C");
        EXPECT_EQ(db::get<db::ObservingSession>(s, b)->instrument, "A1");  // blocks untouched

        const auto folded = inventory_usage(s);
        const auto* cam = find(folded, INSTRUMENT, "B");
        ASSERT_TRUE(cam);
        // The target's own spelling comes first and the others follow by name.
        EXPECT_EQ(cam->raw_names, (std::vector<std::string>{"B", "A", "A1", "A2"}));
    });
}

// Spellings' and components' figures are a plain count over the frames on a
// random catalogue whose frames do not arrive in block order; and a spelling
// filed within the same unit of work is seen by the next read.
TEST_F(EquipmentCatalogue, FiguresMatchAPlainCountOnARandomCatalogue)
{
    // The seed is fixed, and the expected figures are counted from the stored frames rather than
    // written down, so they fit whatever catalogue the draws give.
    std::mt19937 random(23);
    const char* cameras[] = {"ASI2600MM", "asi2600mm", "ZWO ASI2600MM Pro", "QHY268M"};
    db::session_scope([&](db::Session& s) {
        test::CatalogueBuilder c(s);
        std::vector<int64_t> blocks;
        for (int b = 0; b < 25; ++b) blocks.push_back(c.block());
        for (int i = 0; i < 500; ++i) {
            // About one frame in ten has no block and one in four is a dark. A frame that skips an
            // assignment below keeps the name the builder gave it.
            auto f = c.frame(random() % 10 ? std::optional<int64_t>(blocks[random() % blocks.size()]) : std::nullopt,
                             random() % 4 ? "light" : "dark");
            if (random() % 7) f.instrument = cameras[random() % 4];
            if (random() % 5) f.telescope = random() % 2 ? "Esprit 100" : "RASA 8";
            c.add(f);
        }
        save_alias(s, INSTRUMENT, "asi2600mm", "ASI2600MM");
    });
    db::session_scope([&](db::Session& s) {
        // kind doubles as the column name in frame, so it has to be one that frames carry.
        // Spellings go into the statement unescaped and must hold no single quote. COUNT(DISTINCT
        // session_id) skips NULL, which fits the rule that frames without a block add no night.
        const auto count = [&](const std::string& kind, const std::vector<std::string>& raw, const std::string& what) {
            std::string in;
            for (const auto& r : raw) in += (in.empty() ? "'" : ", '") + r + "'";
            return *s.scalar_int("SELECT " + what + " FROM frame WHERE " + kind + " IN (" + in + ")");
        };
        for (const auto& u : usage(s)) {
            SCOPED_TRACE(u.kind + " '" + u.raw_name + "'");
            EXPECT_EQ(u.frames, count(u.kind, {u.raw_name}, "COUNT(*)"));
            EXPECT_EQ(u.nights, count(u.kind, {u.raw_name}, "COUNT(DISTINCT session_id)"));
        }
        for (const auto& u : inventory_usage(s)) {
            SCOPED_TRACE(u.kind + " '" + u.display_name() + "'");
            // Without a list of spellings the record stands for its raw_name alone.
            const auto raw = u.raw_names.empty() ? std::vector<std::string>{u.raw_name} : u.raw_names;
            EXPECT_EQ(u.frames, count(u.kind, raw, "COUNT(*)"));
            EXPECT_EQ(u.nights, count(u.kind, raw, "COUNT(DISTINCT session_id)"));
        }
        // Filed now, in this unit of work: the next read shows it.
        save_alias(s, INSTRUMENT, "ZWO ASI2600MM Pro", "ASI2600MM");
        // Stays false when the component is missing altogether, and the comparison with 1 also
        // rules out a spelling listed twice.
        bool folded = false;
        for (const auto& u : inventory_usage(s))
            if (u.display_name() == "ASI2600MM")
                folded = std::count(u.raw_names.begin(), u.raw_names.end(), "ZWO ASI2600MM Pro") == 1;
        EXPECT_TRUE(folded);
    });
}
