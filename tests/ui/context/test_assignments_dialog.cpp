#include "ui/context/assignments_dialog.h"

#include "db/engine.h"
#include "db/models.h"
#include "domain/context/equipment.h"
#include "domain/context/sites.h"
#include "support/context_catalogue_support.h"
#include "support/event_wait.h"
#include "support/gui_statements.h"
#include "support/kit_test_util.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <memory>
#include <random>

using namespace keldary;
using namespace keldary::assignments;

class AssignmentsDialogTest : public ::testing::Test {
protected:
    test::TempDataHome home;
};

namespace {

struct Block {
    std::optional<std::string> instrument, telescope;
    std::optional<double> focal;
    std::optional<double> lat, lon;
    std::optional<std::string> date;
    std::optional<int64_t> setup_id, site_id;
};

void add_blocks(db::Session& s, const Block& spec, int count = 1)
{
    for (int i = 0; i < count; ++i) {
        db::ObservingSession b;
        b.instrument = spec.instrument;
        b.telescope = spec.telescope;
        b.focal_length_mm = spec.focal;
        b.site_lat = spec.lat;
        b.site_lon = spec.lon;
        b.session_date = spec.date;
        b.setup_id = spec.setup_id;
        b.site_id = spec.site_id;
        db::insert(s, b);
    }
}

int64_t add_setup(db::Session& s, const std::string& name, const std::string& camera, const std::string& scope)
{
    return equipment::save_setup(s, name, camera, scope, "#8b6fcf").id;
}

int64_t add_site(db::Session& s, const std::string& name, double lat, double lon)
{
    sites::SiteValues v;
    v.latitude = lat;
    v.longitude = lon;
    return sites::save_site(s, name, v).id;
}

ui::GroupCard* rig_card(const ui::AssignmentsDialog& d, const std::string& instrument)
{
    for (auto* card : d.rig_cards())
        if (std::get<RigGroup>(card->group()).instrument == instrument) return card;
    return nullptr;
}

QStringList captions(const QWidget& w)
{
    QStringList out;
    for (auto* label : w.findChildren<QLabel*>())
        if (label->property("role").toString() == "caption") out << label->text();
    return out;
}

bool apply_blocked(const ui::AssignmentsDialog& d) { return !d.apply_action()->button->isEnabled(); }

// The dialog reads off the window's thread; tests look once its answer is shown.
void settled(const ui::AssignmentsDialog& d)
{
    ASSERT_TRUE(test::wait_for([&] { return !d.loading(); }, 30000));
}

}  // namespace

TEST_F(AssignmentsDialogTest, EmptyCatalogueExplainsAndBlocksApply)
{
    ui::AssignmentsDialog d;
    settled(d);
    EXPECT_EQ(d.windowTitle(), "Assign setups and sites");
    EXPECT_EQ(d.minimumSize(), QSize(760, 560));
    EXPECT_TRUE(d.rig_cards().empty());
    EXPECT_TRUE(d.position_cards().empty());
    const auto texts = captions(d);
    EXPECT_TRUE(texts.contains("The catalogue holds no capture block yet."));
    EXPECT_TRUE(texts.contains("No setup described yet. Build one under Equipment, then the signatures above can be "
                               "pointed at it."));
    EXPECT_TRUE(texts.contains("No observing site described yet. Add one under Sites, then the positions above can "
                               "be pointed at it."));
    EXPECT_EQ(d.summary()->text(), "Nothing would change.");
    EXPECT_TRUE(d.replacement()->isHidden());
    EXPECT_TRUE(apply_blocked(d));
    EXPECT_EQ(d.apply_action()->reason_label()->text(), "Choose a setup or a site first.");
    EXPECT_TRUE(d.setup_choices().empty());
    EXPECT_TRUE(d.site_choices().empty());
}

TEST_F(AssignmentsDialogTest, WithoutSetupsEveryBoxOffersOnlyNotAssigned)
{
    db::session_scope([](db::Session& s) {
        add_blocks(s, {std::string("Cam"), std::string("Scope"), 530.0}, 2);
        add_site(s, "Garden", 50.0, 8.0);
    });
    ui::AssignmentsDialog d;
    settled(d);
    ASSERT_EQ(d.rig_cards().size(), 1u);
    auto* box = d.rig_cards()[0]->box();
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(box->itemText(0), "Not assigned");
    EXPECT_TRUE(captions(d).contains(
        "No setup described yet. Build one under Equipment, then the signatures above can be pointed at it."));
    // One site exists, so its caption is gone and the site box offers it.
    ASSERT_EQ(d.position_cards().size(), 1u);
    EXPECT_EQ(d.position_cards()[0]->box()->count(), 2);
    EXPECT_EQ(d.position_cards()[0]->box()->itemText(1), "Garden");
}

TEST_F(AssignmentsDialogTest, CardTextsNameTheSignatureAndItsFigures)
{
    db::session_scope([](db::Session& s) {
        test::CatalogueBuilder c(s);
        add_blocks(s, {std::string("Cam"), std::nullopt, 530.5, 50.123456, -8.5, std::string("2026-08-10")});
        add_blocks(s, {std::string("Cam"), std::nullopt, 530.5, 50.123456, -8.5, std::string("2026-08-12")});
        add_blocks(s, {std::nullopt, std::string("Scope"), std::nullopt, std::nullopt, 7.0, std::string("2026-09-01")});
        const auto lit = s.scalar_int("SELECT MIN(id) FROM session");
        c.add(c.frame(*lit));
        c.add(c.frame(*lit));
        c.add(c.frame(*lit, "dark"));
    });
    ui::AssignmentsDialog d;
    settled(d);
    ASSERT_EQ(d.rig_cards().size(), 2u);
    auto texts_of = [](ui::GroupCard* card) {
        QStringList out;
        for (auto* label : card->findChildren<QLabel*>()) out << label->text();
        return out;
    };
    const auto dot = QString::fromUtf8("  \u00b7  ");
    const auto first = texts_of(d.rig_cards()[0]);
    EXPECT_TRUE(first.contains("Cam" + dot + "Optic not stated")) << first.join("|").toStdString();
    EXPECT_TRUE(first.contains("530.5 mm" + dot + "Capture blocks: 2" + dot + "Nights: 2" + dot + "Lights: 2" + dot +
                               "2026-08-10 to 2026-08-12"))
        << first.join("|").toStdString();
    const auto second = texts_of(d.rig_cards()[1]);
    EXPECT_TRUE(second.contains("Camera not stated" + dot + "Scope"));
    EXPECT_TRUE(second.contains("Capture blocks: 1" + dot + "Nights: 1" + dot + "Lights: 0" + dot + "2026-09-01"));

    ASSERT_EQ(d.position_cards().size(), 2u);
    const auto pos = texts_of(d.position_cards()[0]);
    EXPECT_TRUE(pos.contains("50.1235, -8.5000")) << pos.join("|").toStdString();
    EXPECT_TRUE(texts_of(d.position_cards()[1]).contains("No coordinates in the header"));
    // Every chip has the same fixed width, wide enough for the widest word.
    const int width = d.rig_cards()[0]->chip()->width();
    EXPECT_GT(width, 0);
    EXPECT_EQ(d.rig_cards()[0]->chip()->minimumWidth(), d.position_cards()[1]->chip()->maximumWidth());
}

TEST_F(AssignmentsDialogTest, ChipsAndPlanFollowTheBoxes)
{
    int64_t main = 0, other = 0;
    db::session_scope([&](db::Session& s) {
        main = add_setup(s, "Main", "CamU", "T");
        other = add_setup(s, "Other", "CamX", "T");
        add_blocks(s, {std::string("uniform"), std::string("T"), 100.0, {}, {}, {}, main}, 3);
        add_blocks(s, {std::string("none"), std::string("T"), 100.0}, 2);
        add_blocks(s, {std::string("mixed"), std::string("T"), 100.0, {}, {}, {}, main});
        add_blocks(s, {std::string("mixed"), std::string("T"), 100.0, {}, {}, {}, other});
        add_blocks(s, {std::string("partly"), std::string("T"), 100.0, {}, {}, {}, other});
        add_blocks(s, {std::string("partly"), std::string("T"), 100.0});
    });
    ui::AssignmentsDialog d;
    settled(d);
    auto* uniform = rig_card(d, "uniform");
    auto* none = rig_card(d, "none");
    auto* mixed = rig_card(d, "mixed");
    auto* partly = rig_card(d, "partly");
    ASSERT_TRUE(uniform && none && mixed && partly);

    struct Expect {
        const char* name;
        ui::GroupCard* card;
        QString chip, tone;
        Answer chosen;
        bool choice;
    };
    for (const auto& e : {Expect{"uniform", uniform, "Assigned", "good", main, true},
                          Expect{"none", none, "Not assigned", "danger", std::nullopt, true},
                          Expect{"mixed", mixed, "Mixed", "warning", std::nullopt, false},
                          Expect{"partly", partly, "Partly assigned", "warning", std::nullopt, false}}) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(e.card->chip()->text(), e.chip);
        EXPECT_EQ(e.card->chip()->tone(), e.tone);
        EXPECT_EQ(e.card->chosen(), e.chosen);
        EXPECT_EQ(e.card->makes_choice(), e.choice);
    }
    // At rest nothing changes, and the cards that make no choice stay out.
    EXPECT_EQ(d.summary()->text(), "Nothing would change.");
    EXPECT_TRUE(apply_blocked(d));
    EXPECT_EQ(d.setup_choices().size(), 2u);
    EXPECT_FALSE(d.setup_choices().count(std::get<RigGroup>(mixed->group()).key()));

    // Clearing a uniform group changes and replaces all its blocks.
    uniform->box()->setCurrentIndex(0);
    EXPECT_EQ(uniform->chip()->text(), "Will change");
    EXPECT_EQ(uniform->chip()->tone(), "accent");
    EXPECT_EQ(d.summary()->text(), "Blocks that get a setup: 3");
    EXPECT_FALSE(d.replacement()->isHidden());
    EXPECT_EQ(d.replacement()->text(),
              "Of those, blocks that already carried a different answer and have it replaced: 3");
    EXPECT_FALSE(apply_blocked(d));

    // A mixed group set to "Not assigned" once it changed: its choice now counts.
    mixed->box()->setCurrentIndex(1);
    mixed->box()->setCurrentIndex(0);
    EXPECT_TRUE(mixed->makes_choice());
    EXPECT_EQ(d.summary()->text(), "Blocks that get a setup: 5");
    EXPECT_EQ(d.setup_choices().at(std::get<RigGroup>(mixed->group()).key()), std::nullopt);

    uniform->box()->setCurrentIndex(uniform->box()->findText("Main"));
    mixed->box()->setCurrentIndex(mixed->box()->findText("Other"));
    EXPECT_EQ(uniform->chip()->text(), "Assigned");
    EXPECT_EQ(d.summary()->text(), "Blocks that get a setup: 1");
    EXPECT_EQ(d.replacement()->text(),
              "Of those, blocks that already carried a different answer and have it replaced: 1");
}

TEST_F(AssignmentsDialogTest, SiteHalfJoinsTheSummary)
{
    int64_t garden = 0;
    db::session_scope([&](db::Session& s) {
        const auto setup = add_setup(s, "Main", "Cam", "T");
        garden = add_site(s, "Garden", 50.0, 8.0);
        add_blocks(s, {std::string("Cam"), std::string("T"), 100.0, 50.0, 8.0}, 2);
        add_blocks(s, {std::string("Cam"), std::string("T"), 100.0, 48.0, 8.0, {}, setup});
    });
    ui::AssignmentsDialog d;
    settled(d);
    ASSERT_EQ(d.rig_cards().size(), 1u);
    ASSERT_EQ(d.position_cards().size(), 2u);
    d.rig_cards()[0]->box()->setCurrentIndex(1);
    for (auto* card : d.position_cards()) card->box()->setCurrentIndex(1);
    EXPECT_EQ(d.summary()->text(), QString::fromUtf8("Blocks that get a setup: 2  \u00b7  Blocks that get a site: 3"));
    EXPECT_TRUE(d.replacement()->isHidden());
    const auto sites = d.site_choices();
    EXPECT_EQ(sites.size(), 2u);
    EXPECT_EQ(sites.at(PositionKey{50.0, 8.0}), garden);
}

TEST_F(AssignmentsDialogTest, AssignAutomaticallyMovesOnlyUnambiguousGroups)
{
    int64_t main = 0, other = 0, garden = 0;
    db::session_scope([&](db::Session& s) {
        main = add_setup(s, "Main", "Cam", "Scope");
        other = add_setup(s, "Other", "Cam2", "Scope");
        add_setup(s, "Twin A", "Twin", "Scope");
        add_setup(s, "Twin B", "Twin", "Scope");
        garden = add_site(s, "Garden", 50.0, 8.0);
        // Partly assigned with the suggestion: proposed, only the gap counts.
        add_blocks(s, {std::string("Cam"), std::string("Scope"), 530.0, {}, {}, {}, main}, 2);
        add_blocks(s, {std::string("Cam"), std::string("Scope"), 530.0});
        // Another setup on some blocks: no proposal, left alone.
        add_blocks(s, {std::string("Cam"), std::string("Scope"), 400.0, {}, {}, {}, other});
        add_blocks(s, {std::string("Cam"), std::string("Scope"), 400.0});
        // Ambiguous match: left alone.
        add_blocks(s, {std::string("Twin"), std::string("Scope"), 530.0});
        // A position within reach of the garden.
        add_blocks(s, {std::nullopt, std::nullopt, std::nullopt, 50.001, 8.0}, 2);
    });
    ui::AssignmentsDialog d;
    settled(d);
    // The position-only blocks form a fourth rig group, without an instrument.
    ASSERT_EQ(d.rig_cards().size(), 4u);
    ui::GroupCard *partly = nullptr, *mixed = nullptr, *twin = nullptr;
    for (auto* card : d.rig_cards()) {
        const auto& g = std::get<RigGroup>(card->group());
        if (!g.instrument) continue;
        if (g.instrument == "Twin")
            twin = card;
        else if (g.focal_length_mm == 530.0)
            partly = card;
        else
            mixed = card;
    }
    ASSERT_TRUE(partly && mixed && twin);
    EXPECT_EQ(partly->chip()->text(), "Partly assigned");

    d.automatic_button()->click();
    EXPECT_EQ(partly->chosen(), main);
    EXPECT_EQ(partly->chip()->text(), "Will change");
    EXPECT_FALSE(mixed->makes_choice());
    EXPECT_EQ(mixed->chosen(), std::nullopt);
    EXPECT_EQ(mixed->chip()->text(), "Partly assigned");
    EXPECT_EQ(twin->chosen(), std::nullopt);
    EXPECT_EQ(twin->chip()->text(), "Not assigned");
    ASSERT_EQ(d.position_cards().size(), 2u);  // the rigs' blocks have no coordinates
    for (auto* card : d.position_cards()) {
        const bool near_garden = std::get<PositionGroup>(card->group()).latitude.has_value();
        EXPECT_EQ(card->chosen(), near_garden ? Answer(garden) : std::nullopt);
    }
    EXPECT_EQ(d.summary()->text(), QString::fromUtf8("Blocks that get a setup: 1  \u00b7  Blocks that get a site: 2"));
    EXPECT_TRUE(d.replacement()->isHidden());
    EXPECT_FALSE(apply_blocked(d));
}

TEST_F(AssignmentsDialogTest, CancelAndApplyWriteNothing)
{
    db::session_scope([&](db::Session& s) {
        add_setup(s, "Main", "Cam", "Scope");
        add_blocks(s, {std::string("Cam"), std::string("Scope"), 530.0}, 2);
    });
    for (const bool accept : {false, true}) {
        SCOPED_TRACE(accept ? "apply" : "cancel");
        ui::AssignmentsDialog d;
        settled(d);
        d.assign_automatically();
        if (accept)
            d.apply_action()->button->click();
        else
            d.reject();
        EXPECT_EQ(d.result(), accept ? QDialog::Accepted : QDialog::Rejected);
        EXPECT_EQ(db::session_scope([](db::Session& s) {
                      return *s.scalar_int("SELECT COUNT(*) FROM session WHERE setup_id IS NOT NULL");
                  }),
                  0);
    }
}

namespace {

// A catalogue of many groups: rigs and positions with uniform, mixed, partly
// assigned and unassigned blocks, setups and sites some of them match.
void add_random_catalogue(uint32_t seed, int rigs, int positions)
{
    std::mt19937 random(seed);
    db::session_scope([&](db::Session& s) {
        std::vector<int64_t> setups, sites;
        for (int i = 0; i < 3; ++i)
            setups.push_back(add_setup(s, "Setup " + std::to_string(i), "Cam " + std::to_string(i), "Scope"));
        for (int i = 0; i < 3; ++i) sites.push_back(add_site(s, "Site " + std::to_string(i), 40.0 + i, 8.0));
        for (int b = 0; b < 4 * (rigs + positions); ++b) {
            const int rig = int(random() % rigs), position = int(random() % positions);
            Block block;
            block.instrument = "Cam " + std::to_string(rig % 7);
            block.telescope = std::string("Scope");
            block.focal = 400.0 + rig;
            // Every third position lies within reach of a site.
            block.lat = position % 3 == 0 ? 40.0 + position % 9 / 3 + 0.0001 * position : 10.0 + position;
            block.lon = 8.0;
            block.date = "2026-0" + std::to_string(1 + random() % 9) + "-1" + std::to_string(random() % 10);
            if (rig % 4 == 1 || (rig % 4 == 2 && random() % 2)) block.setup_id = setups[size_t(rig % 3)];
            if (rig % 4 == 3 && random() % 2) block.setup_id = setups[random() % 3];
            if (position % 4 == 1 || (position % 4 == 2 && random() % 2)) block.site_id = sites[size_t(position % 3)];
            add_blocks(s, block);
        }
    });
}

// Everything the dialog shows outside the cards, and what it would apply.
std::string outcome_of(const ui::AssignmentsDialog& d)
{
    std::string out = d.summary()->text().toStdString() + " | " +
        (d.replacement()->isHidden() ? std::string("-") : d.replacement()->text().toStdString()) + " | " +
        (apply_blocked(d) ? "blocked" : "open");
    for (const auto& [key, answer] : d.setup_choices())
        out += " | setup " + std::to_string(key.focal_length_mm.value_or(0)) + "=" +
            (answer ? std::to_string(*answer) : "none");
    for (const auto& [key, answer] : d.site_choices())
        out +=
            " | site " + std::to_string(key.latitude.value_or(0)) + "=" + (answer ? std::to_string(*answer) : "none");
    return out;
}

std::string card_state(ui::GroupCard* card)
{
    return card->chip()->text().toStdString() + "/" + card->chip()->tone().toStdString() + "/" +
        card->box()->currentText().toStdString() + "/" + (card->makes_choice() ? "choice" : "no choice");
}

}  // namespace

// The cards are built as they come into view; what the dialog holds, shows and
// hands over is the same as with every card built at once, whatever was done
// before a card existed.
TEST_F(AssignmentsDialogTest, CardsBuiltLateBehaveAsCardsBuiltAtOnce)
{
    add_random_catalogue(7, 40, 90);
    ui::AssignmentsDialog lazy, eager;
    settled(lazy);
    settled(eager);
    const size_t rigs = eager.rig_cards().size(), positions = eager.position_cards().size();
    ASSERT_GT(rigs + positions, 60u);
    for (size_t i = 0; i < rigs; ++i) eager.rig_card(i);
    for (size_t i = 0; i < positions; ++i) eager.position_card(i);
    EXPECT_EQ(eager.built_cards(), rigs + positions);
    EXPECT_LT(lazy.built_cards(), 20u) << "the dialog built cards nobody sees";
    ASSERT_EQ(outcome_of(lazy), outcome_of(eager));

    std::mt19937 random(11);
    for (int step = 0; step < 60; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const unsigned what = random() % 8;
        if (what == 0) {
            lazy.assign_automatically();
            eager.assign_automatically();
        } else {
            const bool rig = what % 2 == 0;
            const size_t index = random() % (rig ? rigs : positions);
            ui::GroupCard* a = rig ? lazy.rig_card(index) : lazy.position_card(index);
            ui::GroupCard* b = rig ? eager.rig_card(index) : eager.position_card(index);
            ASSERT_EQ(card_state(a), card_state(b));
            const int entry = int(random() % unsigned(b->box()->count()));
            a->box()->setCurrentIndex(entry);
            b->box()->setCurrentIndex(entry);
        }
        ASSERT_EQ(outcome_of(lazy), outcome_of(eager));
    }
    for (size_t i = 0; i < rigs; ++i) EXPECT_EQ(card_state(lazy.rig_card(i)), card_state(eager.rig_card(i))) << i;
    for (size_t i = 0; i < positions; ++i)
        EXPECT_EQ(card_state(lazy.position_card(i)), card_state(eager.position_card(i))) << i;
}

TEST_F(AssignmentsDialogTest, ScrollingShowsTheCardsComingIntoView)
{
    add_random_catalogue(3, 20, 300);
    ui::AssignmentsDialog d;
    settled(d);
    d.show();
    QCoreApplication::processEvents();
    ASSERT_NE(d.rig_cards().front(), nullptr);

    // Assign automatically before the last cards were shown: they show it.
    d.assign_automatically();
    const auto choices = d.site_choices();
    auto* bar = d.scroll_area()->verticalScrollBar();
    bar->setValue(bar->maximum());
    QCoreApplication::processEvents();
    ui::GroupCard* last = d.position_cards().back();
    ASSERT_NE(last, nullptr) << "the end of the list came into view without its card";
    EXPECT_TRUE(last->isVisible());
    const auto key = std::get<PositionGroup>(last->group()).key();
    if (choices.count(key)) EXPECT_EQ(last->chosen(), choices.at(key));
    EXPECT_EQ(d.site_choices(), choices);
}

// Opening the dialog builds about a screen of cards, not the whole list; the
// list still measures every group, so its scroll bar reaches the last one.
TEST_F(AssignmentsDialogTest, ShowingBuildsOnlyTheCardsInReach)
{
    add_random_catalogue(5, 20, 600);
    ui::AssignmentsDialog d;
    settled(d);
    const size_t groups = d.rig_cards().size() + d.position_cards().size();
    ASSERT_GT(groups, 400u);
    d.show();
    QCoreApplication::processEvents();
    EXPECT_GT(d.built_cards(), 0u);
    EXPECT_LT(d.built_cards(), 80u) << "showing the dialog built cards nobody sees";
    const int card_height = d.rig_cards().front()->height();
    EXPECT_GT(d.scroll_area()->verticalScrollBar()->maximum(), int(groups / 2) * card_height);
}

// The groups are read off the window's thread: until they arrive the dialog
// says it reads, offers no card and nothing to press; then it is the dialog a
// synchronous read would have built, without one statement on this thread.
TEST_F(AssignmentsDialogTest, ReadsOffTheWindowsThreadAndWaitsWithNothingToPress)
{
    add_random_catalogue(9, 10, 30);
    test::GuiStatements gui;
    ui::AssignmentsDialog d;
    EXPECT_TRUE(d.loading());
    EXPECT_EQ(d.summary()->text(), QString::fromUtf8("Reading the capture blocks…"));
    EXPECT_TRUE(d.rig_cards().empty());
    EXPECT_TRUE(d.position_cards().empty());
    EXPECT_TRUE(apply_blocked(d));
    EXPECT_TRUE(d.apply_action()->reason_label()->isHidden());
    EXPECT_FALSE(d.automatic_button()->isEnabled());
    d.show();
    settled(d);
    QCoreApplication::processEvents();
    EXPECT_EQ(gui.count(), 0) << gui.statements();
    EXPECT_FALSE(d.rig_cards().empty());
    EXPECT_FALSE(d.position_cards().empty());
    EXPECT_TRUE(d.automatic_button()->isEnabled());
    EXPECT_NE(d.summary()->text(), QString::fromUtf8("Reading the capture blocks…"));
    ASSERT_NE(d.rig_cards().front(), nullptr);
    EXPECT_TRUE(d.rig_cards().front()->isVisible());
    // The keyboard starts on the list, as when the cards were built before
    // the dialog was shown, not on Cancel, the one control enabled meanwhile.
    EXPECT_EQ(d.focusWidget(), d.scroll_area());
}

// A dialog closed while it still reads ends the read and shows nothing after.
TEST_F(AssignmentsDialogTest, ClosingWhileReadingDropsTheAnswer)
{
    add_random_catalogue(4, 10, 30);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE("round " + std::to_string(i));
        auto d = std::make_unique<ui::AssignmentsDialog>();
        d->show();
        d.reset();
        for (int n = 0; n < 5; ++n) QCoreApplication::processEvents();
    }
    ui::AssignmentsDialog d;
    settled(d);
    EXPECT_FALSE(d.rig_cards().empty());
}
