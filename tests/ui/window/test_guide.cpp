#include "ui/kit/spotlight.h"
#include "ui/window/guide.h"
#include "ui/window/guide_onboarding.h"
#include "ui/window/guide_orbel.h"
#include "ui/window/settings_writes.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QVBoxLayout>

using namespace keldary::ui;

namespace {

// Delivery is synchronous, so the handler has finished by the time this returns and the event can
// live on the stack.
void press(QWidget* w, int key)
{
    QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A stand-in window: an import button carrying its anchor, a hidden control
// carrying another, and rail entries resolved by name.
struct GuideFixture : ::testing::Test {
    // Declared before the settings so that it is destroyed after them; QSettings may still write
    // its file while being destroyed and needs the folder to exist.
    QTemporaryDir dir;
    std::unique_ptr<QSettings> settings;
    QWidget window;
    QPushButton* import = nullptr;
    // Page keys in the order the tour asked for them. Nothing clears the list within a test, so
    // expectations cover every step taken since the start, and a step that opens no page leaves no
    // entry.
    QStringList opened;
    // Rectangles are in window coordinates and are compared with the overlay's targets unchanged.
    // Names absent here, such as the one for the site step, resolve to nullopt.
    std::map<QString, QRect> rail = {{"filters", QRect(10, 200, 180, 30)}, {"guide", QRect(10, 600, 180, 30)}};

    void SetUp() override
    {
        settings = std::make_unique<QSettings>(dir.filePath("settings.ini"), QSettings::IniFormat);
        window.resize(1200, 800);
        auto* layout = new QVBoxLayout(&window);
        import = new QPushButton("Import", &window);
        import->setProperty(guide::ANCHOR_PROPERTY, "toolbar.import");
        layout->addWidget(import);
        auto* hidden = new QPushButton("Add setup", &window);
        hidden->setProperty(guide::ANCHOR_PROPERTY, "equipment.setup");
        layout->addWidget(hidden);
        // An explicit hide survives the parent's show() below, so this anchor exists in the widget
        // tree yet is never visible.
        hidden->hide();
        layout->addStretch(1);
        window.show();
    }
    // The tours' marks are written off the thread: on disk before the folder goes.
    void TearDown() override { settings_writes::flush(); }

    // The callbacks capture the fixture, so a controller must not outlive the test. They stand in
    // for page navigation and for the rail lookup, which lets a test see the first and steer the
    // second.
    std::unique_ptr<GuideController> controller(const guide::Tour& tour)
    {
        auto c = std::make_unique<GuideController>(
            &window, settings.get(), [this](const QString& key) { opened << key; },
            [this](const QString& name) -> std::optional<QRect> {
                auto it = rail.find(name);
                if (it == rail.end()) return std::nullopt;
                return it->second;
            },
            tour);
        // Leaves the unique_ptr as the sole owner, with no QObject parent that would also delete
        // the controller.
        c->setParent(nullptr);
        return c;
    }

    // The getting-started steps with a fixed answer to "what is done".
    guide::Tour intro_with(std::set<QString> done)
    {
        // The set is captured by value, so the callback stays valid after the argument is gone.
        return {guide::INTRO.setting, guide::INTRO.steps, [done] { return done; }};
    }
};

}  // namespace

TEST_F(GuideFixture, OfferOnceOpensTheTourOnlyTheFirstTime)
{
    auto c = controller(intro_with({}));
    EXPECT_FALSE(c->offered());
    EXPECT_FALSE(c->step().has_value());
    EXPECT_TRUE(c->offer_once());
    // Without the flush the mark might not have reached the settings yet, and the read below would
    // race with the write.
    settings_writes::flush();
    EXPECT_TRUE(settings->value("guide/introShown").toBool());
    ASSERT_NE(c->overlay(), nullptr);
    EXPECT_TRUE(c->overlay()->isVisible());
    EXPECT_EQ(c->overlay()->geometry(), window.rect());
    EXPECT_EQ(c->step()->key, "welcome");
    // The position shown counts from 1 while index() counts from 0, and the label is upper case
    // although the translatable text is "Step {position} of {total}".
    EXPECT_EQ(c->overlay()->eyebrow_label()->text(), "STEP 1 OF 7");
    EXPECT_EQ(c->overlay()->title_label()->text(), "Welcome to KELDARY");

    c->stop();
    // The stored mark alone refuses the second offer. start() ignores that mark, as the next test
    // shows by reopening a tour already marked.
    EXPECT_FALSE(c->offer_once());
    EXPECT_EQ(c->overlay(), nullptr);
}

TEST_F(GuideFixture, EscapeClosesAndMarksAndStartReopensAtStepOne)
{
    auto c = controller(intro_with({}));
    c->start();
    c->advance();
    EXPECT_EQ(c->index(), 1);
    EXPECT_EQ(opened, QStringList{"overview"});
    // QPointer turns null when the widget is destroyed, which separates "the controller let go of
    // it" from "it is really deleted".
    QPointer<SpotlightOverlay> first = c->overlay();
    press(c->overlay(), Qt::Key_Escape);
    EXPECT_EQ(c->overlay(), nullptr);
    settings_writes::flush();
    EXPECT_TRUE(settings->value("guide/introShown").toBool());
    // Deferred deletions are normally handled by the event loop, which is not running here, so
    // they have to be dispatched by hand.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());  // deleted once the event that closed it is done

    c->start();
    EXPECT_EQ(c->index(), 0);
    ASSERT_NE(c->overlay(), nullptr);
    EXPECT_EQ(c->overlay()->eyebrow_label()->text(), "STEP 1 OF 7");
}

TEST_F(GuideFixture, BackOnFirstStepDoesNothingFinishOnLastCloses)
{
    auto c = controller(intro_with({}));
    c->start();
    c->retreat();
    EXPECT_EQ(c->index(), 0);
    EXPECT_FALSE(c->overlay()->back_button()->isEnabled());
    // Seven steps have indexes 0 to 6, so six advances from the first land on the last.
    for (int i = 0; i < 6; ++i) c->advance();
    EXPECT_EQ(c->step()->key, "finish");
    EXPECT_EQ(c->overlay()->next_button()->text(), "Finish");
    c->overlay()->next_button()->click();
    EXPECT_EQ(c->overlay(), nullptr);
}

TEST_F(GuideFixture, AnchorsAreCutOutAndTheMissingOnesSkipped)
{
    auto c = controller(intro_with({}));
    c->start();
    c->advance();  // import: the toolbar button
    ASSERT_EQ(c->overlay()->targets().size(), 1u);
    // The button's own origin is mapped into window coordinates, the system the overlay's cut-outs
    // use.
    EXPECT_EQ(c->overlay()->targets()[0], QRect(import->mapTo(&window, QPoint(0, 0)), import->size()));

    c->advance();  // setup: the rail entry, and a hidden button that is skipped
    // This step names two anchors, "nav:filters" and "equipment.setup". The part after "nav:" goes
    // to the rail lookup and the other is searched among the widgets, where only a visible one
    // counts, leaving one target of two.
    ASSERT_EQ(c->overlay()->targets().size(), 1u);
    EXPECT_EQ(c->overlay()->targets()[0], rail["filters"]);

    c->advance();  // site: neither the rail entry nor the button exists here
    EXPECT_TRUE(c->overlay()->targets().empty());
    QWidget* panel = c->overlay()->panel();
    // Centred in the window inset by 16 px.
    EXPECT_EQ(panel->x(), (16 + 1183) / 2 - 210);
    // QRect's far edge is start + size - 1, so the 800 px height inset by 16 ends at 16 + 768 - 1
    // = 783 and its centre is 799 / 2 = 399. Likewise the width ends at 1183, with its centre at
    // 599. The panel's height is read from the widget instead of being fixed here.
    EXPECT_EQ(panel->y(), (16 + 783) / 2 - panel->height() / 2);
    EXPECT_EQ(opened, (QStringList{"overview", "filters", "sites"}));
}

TEST_F(GuideFixture, AlreadyDoneFollowsTheSatisfiedRequirements)
{
    const std::set<QString> all = {"archive", "setup", "site", "assign", "projects"};
    auto c = controller(intro_with(all));
    c->start();
    std::vector<bool> chips;
    for (int i = 0; i < 7; ++i) {
        // isHidden() reports the chip's own state, whereas isVisible() would also depend on its
        // ancestors being shown.
        chips.push_back(!c->overlay()->done_chip()->isHidden());
        // Stepping stops at index 6 so that the last step is still open when its chip is read.
        if (i < 6) c->advance();
    }
    // The first and last steps have no requirement to satisfy, so they show no chip even when
    // everything is done.
    EXPECT_EQ(chips, (std::vector<bool>{false, true, true, true, true, true, false}));

    auto none = controller(intro_with({}));
    none->start();
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(none->overlay()->done_chip()->isHidden());
        if (i < 6) none->advance();
    }
}

TEST_F(GuideFixture, OrbelTourHasSixStepsAndNoChips)
{
    auto c = controller(orbel_guide::TOUR);
    EXPECT_TRUE(c->offer_once());
    settings_writes::flush();
    EXPECT_TRUE(settings->value("guide/orbelShown").toBool());
    // Each tour keeps its mark under its own key, so seeing one does not suppress the offer of the
    // other.
    EXPECT_FALSE(settings->contains("guide/introShown"));
    EXPECT_EQ(c->step_count(), 6);
    QStringList keys;
    for (int i = 0; i < 6; ++i) {
        keys << c->step()->key;
        EXPECT_TRUE(c->overlay()->done_chip()->isHidden());
        if (i < 5) c->advance();
    }
    EXPECT_EQ(keys, (QStringList{"what", "thresholds", "planner", "verdicts", "acting", "finish"}));
    // Six steps but four keys: two of the steps open no page.
    EXPECT_EQ(opened, (QStringList{"settings", "planner", "nights", "quarantine"}));
}

TEST(GuideSteps, TextsAndAnchorsOfTheGettingStartedTour)
{
    const auto steps = guide::intro_steps();
    ASSERT_EQ(steps.size(), 7u);
    EXPECT_EQ(steps[2].anchors, (QStringList{"nav:filters", "equipment.setup"}));
    EXPECT_EQ(steps[4].requirement.value_or(""), "assign");
    EXPECT_FALSE(steps[6].requirement.has_value());
    for (const auto& s : steps) {
        // One blank line means exactly two paragraphs, which the German test relies on when it
        // splits the body and compares both halves.
        EXPECT_EQ(s.body.count("\n\n"), 1) << s.key.toStdString();
        EXPECT_FALSE(s.body.contains(QChar(0x2014))) << s.key.toStdString();
    }
    EXPECT_TRUE(steps[1].body.endsWith("alters nothing - it only reads."));
    const auto orbel = orbel_guide::steps();
    EXPECT_TRUE(orbel[0].body.contains(QString::fromUtf8("per frame \u2014 was this")));
}

TEST(GuideAnchors, FoundOnlyWhenShownDepthFirst)
{
    QWidget root;
    auto* outer = new QWidget(&root);
    auto* nested = new QPushButton(outer);
    nested->setProperty(guide::ANCHOR_PROPERTY, "a");
    auto* later = new QPushButton(&root);
    // Both buttons carry the same anchor, so the one returned reveals the search order and not
    // just that something was found.
    later->setProperty(guide::ANCHOR_PROPERTY, "a");
    EXPECT_EQ(guide::find_anchor(&root, "a"), nullptr);  // nothing shown yet
    root.show();
    EXPECT_EQ(guide::find_anchor(&root, "a"), nested);  // depth-first, child order
    outer->hide();
    EXPECT_EQ(guide::find_anchor(&root, "a"), later);  // a hidden ancestor hides it
    later->hide();
    EXPECT_EQ(guide::find_anchor(&root, "a"), nullptr);
    EXPECT_EQ(guide::find_anchor(&root, "b"), nullptr);
}

TEST(OnboardingProgress, CompletedKeys)
{
    using onboarding::Progress;
    struct Case {
        Progress p;
        std::set<QString> expected;
    };
    // The first count is the frames and the fourth the blocks still outstanding. "assign" needs
    // frames and no outstanding block: 10 frames with 0 outstanding gives it, 10 with 1 does not,
    // and neither does 0 with 0.
    const std::vector<Case> cases = {
        {{0, 0, 0, 0, 0}, {}},
        {{10, 1, 1, 0, 1}, {"archive", "setup", "site", "assign", "projects"}},
        // A block still waiting for its site: the assign step is not done.
        {{10, 1, 1, 1, 1}, {"archive", "setup", "site", "projects"}},
        // No frame at all: nothing is outstanding, and nothing is assigned either.
        {{0, 1, 1, 0, 0}, {"setup", "site"}},
    };
    for (const auto& c : cases) EXPECT_EQ(c.p.completed(), c.expected);
}

#include "base/paths.h"

#include <QTranslator>

TEST(GuideSteps, EveryTourTextHasGerman)
{
    // Texts are translated when the steps are built, so the English lists must be taken before the
    // translator is installed and the German ones while it is active.
    const auto english = guide::intro_steps();
    const auto english_orbel = orbel_guide::steps();
    QTranslator german;
    ASSERT_TRUE(
        german.load(QString::fromStdString((keldary::share_dir() / "translations" / "keldary_de.qm").string())));
    QCoreApplication::installTranslator(&german);
    const auto de = guide::intro_steps();
    const auto de_orbel = orbel_guide::steps();
    const QString eyebrow = QCoreApplication::translate("GuideController", "Step {position} of {total}");
    QStringList overlay;
    for (const char* t : {"Already done", "End guide", "Back", "Next", "Finish"})
        overlay << QCoreApplication::translate("SpotlightOverlay", t);
    // Removed before the checks so that tests running later in the same process see English again.
    QCoreApplication::removeTranslator(&german);

    // ASSERT inside a lambda returns from the lambda only, so a mismatch in one tour still lets
    // the other be checked. The size asserts guard the indexing that follows them.
    auto check = [](const std::vector<guide::Step>& en, const std::vector<guide::Step>& tr) {
        ASSERT_EQ(en.size(), tr.size());
        for (size_t i = 0; i < en.size(); ++i) {
            // A missing translation falls back to the source text, so a German text equal to the
            // English one counts as untranslated.
            EXPECT_NE(en[i].title, tr[i].title) << en[i].key.toStdString();
            const auto en_p = en[i].body.split("\n\n");
            const auto tr_p = tr[i].body.split("\n\n");
            ASSERT_EQ(tr_p.size(), 2);
            EXPECT_NE(en_p[0], tr_p[0]) << en[i].key.toStdString();
            EXPECT_NE(en_p[1], tr_p[1]) << en[i].key.toStdString();
        }
    };
    check(english, de);
    check(english_orbel, de_orbel);
    // The placeholders have to come through translation unchanged, since the numbers are filled in
    // afterwards.
    EXPECT_EQ(eyebrow, "Schritt {position} von {total}");
    EXPECT_EQ(overlay, (QStringList{"Bereits erledigt", "Rundgang beenden", "Zurück", "Weiter", "Fertig"}));
}

#include "db/engine.h"
#include "db/models.h"
#include "support/test_support.h"

TEST(OnboardingProgress, ReadCountsTheCatalogue)
{
    keldary::test::TempDataHome home;
    namespace db = keldary::db;
    db::init();
    EXPECT_EQ(db::session_scope([](db::Session& s) { return onboarding::read(s); }), onboarding::Progress{});
    EXPECT_TRUE(guide::intro_completed().empty());

    // Kept outside the session lambda because the block object goes out of scope with it, while
    // the later update needs its id.
    int64_t block_id = 0;
    db::session_scope([&](db::Session& s) {
        db::StorageLocation loc;
        loc.label = "disk";
        loc.volume_id = "vol-1";
        db::insert(s, loc);
        db::Project p;
        p.name = "M 31";
        // insert() fills in the generated id, so parent rows go in first and the rows below can
        // refer to them.
        db::insert(s, p);
        db::EquipmentSetup setup;
        setup.name = "Refractor";
        setup.camera_name = "cam";
        setup.telescope_name = "scope";
        db::insert(s, setup);
        db::ObservingSite site;
        site.name = "Garden";
        db::insert(s, site);
        db::ObservingSession block;
        block.project_id = p.id;
        block.setup_id = setup.id;
        db::insert(s, block);  // no site yet
        block_id = block.id;
        db::ObservingSession calib;  // holds only a dark: never outstanding
        db::insert(s, calib);
        auto frame = [&](const char* path, int64_t session, const char* type) {
            db::Frame f;
            f.storage_location_id = loc.id;
            f.relative_path = path;
            f.session_id = session;
            f.frame_type = type;
            db::insert(s, f);
        };
        frame("a.fits", block.id, "light");
        frame("b.fits", block.id, "light");
        frame("c.fits", calib.id, "dark");
    });
    const auto p = db::session_scope([](db::Session& s) { return onboarding::read(s); });
    // Three frames are counted, dark included, but the two lights share one block, so the
    // outstanding count is 1: it counts blocks, not frames.
    EXPECT_EQ(p, (onboarding::Progress{3, 1, 1, 1, 1}));
    EXPECT_EQ(guide::intro_completed(), (std::set<QString>{"archive", "setup", "site", "projects"}));

    db::session_scope([&](db::Session& s) {
        // Only one site exists, so the subquery yields its id. The block now has project, setup
        // and site, the outstanding count falls to 0, and "assign" joins the completed keys.
        s.execute("UPDATE session SET site_id = (SELECT id FROM observing_site) WHERE id = ?", block_id);
    });
    EXPECT_EQ(guide::intro_completed(), (std::set<QString>{"archive", "setup", "site", "assign", "projects"}));
}
