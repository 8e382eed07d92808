/*
 * Drives the observing-site page and its edit dialog through their widgets and compares what they
 * show, refuse and save with the rows in the database. Tests put sites in through the fixture's
 * helpers, open the page or a dialog, and read the result back from its widgets, its result values
 * or a fresh inventory. The page and dialog read off the window's thread, so a test waits for
 * loading to end before it relies on what was read. Modal dialogs and message boxes are answered
 * from a queue that has to be filled before the action that opens them.
 */
#include "ui/context/sites_page.h"

#include "base/paths.h"
#include "db/engine.h"
#include "db/features.h"
#include "db/models.h"
#include "domain/context/sites.h"
#include "modal_answers.h"
#include "support/event_wait.h"
#include "support/gui_statements.h"
#include "support/http_test_server.h"
#include "support/kit_test_util.h"
#include "support/test_support.h"
#include "ui/context/location_picker.h"
#include "ui/context/site_dialog.h"
#include "ui/kit/components.h"
#include "ui/kit/theme.h"
#include "ui/window/guide.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTranslator>

#include <memory>

using namespace keldary;
using namespace keldary::ui;

// Holds what the tests share: settings that point nowhere on the network, direct database access
// that goes round the page, and the waits for background reads. The helpers are static because
// their state lives in the database and the settings, not in the fixture object.
class SitesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The map picker must never reach the internet from a test.
        const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(test::HttpTestServer::closed_port());
        // Written before a test body runs, so a map picker opened later finds these addresses
        // instead of any default. Both servers point at a local port where nothing listens, which
        // makes a request fail at once rather than leave the machine.
        QSettings settings(ORG_NAME, APP_NAME);
        settings.setValue("map/tile_server", nowhere);
        settings.setValue("map/search_server", nowhere);
    }
    // Empties the whole settings store of the application, not just the two map keys, so nothing a
    // test or a dialog wrote there carries over into the next test.
    void TearDown() override { QSettings(ORG_NAME, APP_NAME).clear(); }

    // Saves in a session of its own and returns the row's id as a plain number, so no database
    // object outlives its session. An open page does not show the new site until it is reloaded.
    static int64_t add_site(const std::string& name, sites::SiteValues v)
    {
        return db::session_scope([&](db::Session& s) { return sites::save_site(s, name, v).id; });
    }
    // Stores the switch in the database. A dialog that is already open keeps what it has read, so
    // set this before building the dialog that should follow it.
    static void set_orbel(bool on)
    {
        db::session_scope([&](db::Session& s) { features::save(s, {on}); });
    }
    // Reads the inventory afresh on each call. The result is a snapshot: a site kept from an
    // earlier call does not follow later saves.
    static std::vector<sites::SiteUsage> stored()
    {
        return db::session_scope([](db::Session& s) { return sites::inventory(s); });
    }
    // Waits until a dialog opened without the other sites has read them (off
    // the window's thread) and taken them in.
    static void opened(SiteDialog& dialog)
    {
        // A fatal assertion in a helper ends the helper, not the test that called it. After a
        // timeout the test is marked as failed but runs on with a dialog that is still loading.
        ASSERT_TRUE(test::wait_for([&] { return !dialog.loading(); }, 30000));
        // Handling one event can queue others, such as a relayout after new rows appear, so a few
        // rounds let those follow-ups run too.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // The colour the dialog offers once it has read the other sites.
    static QString offered_colour(const std::optional<sites::SiteUsage>& site = std::nullopt)
    {
        SiteDialog d(site);
        // Without this wait the colour would be the one for an empty catalogue, which is the first
        // of the palette whatever is stored.
        opened(d);
        return d.colour()->color();
    }
    // Waits for the reads and writes the page started (they run off the GUI thread).
    static void settled(SitesPage& page)
    {
        ASSERT_TRUE(test::wait_for([&] { return !page.loading(); }, 30000));
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    // Collects label texts from the whole widget tree below w, hidden labels included. A label
    // replaced by a reload still counts until it is really destroyed.
    static QStringList labels(const QWidget* w)
    {
        QStringList out;
        for (auto* l : w->findChildren<QLabel*>()) out << l->text();
        return out;
    }

    // Built with the fixture, so it exists before SetUp runs and is destroyed after TearDown.
    // Tests count on starting with no sites: several expect an exact number of rows.
    test::TempDataHome home;
};

namespace {

// Sets the position and leaves the optional values at their defaults, so a test names just the
// ones it is about.
sites::SiteValues at(double lat, double lon)
{
    sites::SiteValues v;
    v.latitude = lat;
    v.longitude = lon;
    return v;
}

}  // namespace

// Loads the page twice, first without sites and then with three, to check the empty-state hint in
// both directions and the detail line for each kind of sky quality: measured, estimated and not
// set.
TEST_F(SitesTest, PageListsSitesAsCards)
{
    SitesPage page;
    EXPECT_EQ(page.add_button()->property(ui::guide::ANCHOR_PROPERTY).toString(), "sites.add");
    EXPECT_EQ(page.add_button()->property("component").toString(), "primary-action");
    page.reload();
    settled(page);
    EXPECT_TRUE(page.cards().empty());
    EXPECT_TRUE(labels(&page).contains("No observing site yet. Add the first place you image from."));

    auto measured = at(50.123456, 7.1);
    measured.sqm = 21.3;
    add_site("Garden", measured);
    auto bortle = at(-22.5, 17.0);
    bortle.bortle = 4.0;
    add_site("Farm", bortle);
    // Zero is a real coordinate and has to appear as 0.0000, not as a missing position.
    add_site("Balcony", at(0, 0));
    page.reload();
    settled(page);
    // The event rounds in settled() do not deliver deferred deletions when no event loop is
    // running. Sending them here destroys widgets the reload dropped with deleteLater(), which
    // findChildren would otherwise still return, the old hint among them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(page.cards().size(), 3u);
    EXPECT_FALSE(labels(&page).contains("No observing site yet. Add the first place you image from."));
    const auto dot = QString::fromUtf8("  \u00b7  ");
    // The cards come sorted by name although the sites were added as Garden, Farm, Balcony.
    // Coordinates are rounded to four decimals, so 50.123456 reads 50.1235, and an SQM value is
    // padded to two, so 21.3 reads 21.30.
    struct Case {
        size_t card;
        QString name, detail;
    } cases[] = {{0, "Balcony", "0.0000, 0.0000" + dot + "Sky quality not set"},
                 {1, "Farm", "-22.5000, 17.0000" + dot + "Bortle 4"},
                 {2, "Garden", "50.1235, 7.1000" + dot + "SQM 21.30"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        QWidget* card = page.cards()[c.card];
        EXPECT_EQ(card->objectName(), "equipmentCard");
        EXPECT_TRUE(labels(card).contains(c.name));
        EXPECT_EQ(card->findChild<QLabel*>("equipmentCardDetail")->text(), c.detail);
        EXPECT_TRUE(labels(card).contains("0 assigned sessions"));
    }
}

// Covers the three states of a site's time zone: known, not set and stored but unknown. The last
// two get different texts, because the unknown name is quoted to the user.
TEST_F(SitesTest, ACardSaysWhenItsSiteHasNoTimeZone)
{
    auto zoned = at(48.1, 11.6);
    zoned.timezone = "Europe/Berlin";
    add_site("Garden", zoned);
    add_site("Field", at(47.3, 11.4));
    // A stored name the time-zone database does not know.
    db::session_scope([&](db::Session& s) {
        sites::save_site(s, "Hut", at(47.0, 11.0));
        // The name is put in by SQL, past save_site, and in the same session, so the update finds
        // the row just saved.
        s.execute("UPDATE observing_site SET timezone = 'Mars/Olympus' WHERE name = 'Hut'");
    });
    SitesPage page;
    page.reload();
    settled(page);
    ASSERT_EQ(page.cards().size(), 3u);
    struct Case {
        size_t card;
        const char* site;
        QString warning;  // empty: none shown
    } cases[] = {{0, "Field", "No time zone: night times are shown in UTC."},
                 {1, "Garden", {}},
                 {2, "Hut", QString::fromUtf8("Time zone “Mars/Olympus” is unknown: night times are shown in UTC.")}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.site);
        const QWidget* card = page.cards()[c.card];
        EXPECT_TRUE(labels(card).contains(c.site));
        const auto* warning = card->findChild<QLabel*>("siteTimezoneWarning");
        // Compares presence in both directions: a missing warning fails, and so does one on a card
        // whose site has a valid zone. The text is read after that, and only if the label exists.
        EXPECT_EQ(warning != nullptr, !c.warning.isEmpty());
        if (warning) EXPECT_EQ(warning->text(), c.warning);
    }
}

// Takes one site through its whole life on the page. After each step it checks both the stored row
// and the count of changed signals, which has to grow by exactly one per completed action.
TEST_F(SitesTest, AddEditAndDeleteTellTheWindow)
{
    SitesPage page;
    page.reload();
    settled(page);
    int changed = 0;
    // Connected after the first load has settled, so the count starts with the user's own actions.
    QObject::connect(&page, &Page::changed, [&changed] { ++changed; });
    test::ModalAnswers answers;
    // Queued before the click, because the click opens a modal dialog and the test cannot step in
    // until that dialog has closed.
    answers.then_dialog<SiteDialog>([](SiteDialog* d) {
        EXPECT_EQ(d->windowTitle(), "New site");
        d->name_field()->setText("  Garden ");
        d->latitude()->setValue(50.5);
        d->longitude()->setValue(7.25);
        // Setting a value from code does not emit editingFinished the way leaving the field does.
        // The dialog takes that signal as the sign that a position was given, since the numbers
        // alone cannot tell an untouched 0, 0 from a real one.
        emit d->longitude()->editingFinished();
        d->elevation()->setValue(0);
        d->timezone()->setEditText("Europe/Berlin");
        d->accept();
    });
    page.add_button()->click();
    settled(page);
    EXPECT_EQ(changed, 1);
    auto rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "Garden");
    EXPECT_EQ(rows[0].latitude, 50.5);
    // An elevation of 0 in the box stands for "not given", so it is stored as null and not as sea
    // level. The name has likewise lost its surrounding spaces.
    EXPECT_EQ(rows[0].elevation_m, std::nullopt);
    EXPECT_EQ(rows[0].sqm, std::nullopt);
    EXPECT_EQ(rows[0].timezone, "Europe/Berlin");

    answers.then_dialog<SiteDialog>([](SiteDialog* d) {
        EXPECT_EQ(d->windowTitle(), "Site: Garden");
        EXPECT_EQ(d->timezone()->currentText(), "Europe/Berlin");
        d->sqm()->setValue(21.05);
        d->accept();
    });
    // The first button on a card edits and the second deletes, so the order of the buttons matters
    // here. The card is fetched anew for each click because the page reloads after a change and
    // the earlier pointer may be gone.
    page.cards()[0]->findChildren<QPushButton*>()[0]->click();
    settled(page);
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(stored()[0].sqm, 21.05);

    answers.then_button(QMessageBox::Yes);
    page.cards()[0]->findChildren<QPushButton*>()[1]->click();
    settled(page);
    EXPECT_EQ(answers.seen().back().title, "Delete site?");
    EXPECT_EQ(answers.seen().back().text,
              "Delete Garden? Assigned sessions keep their coordinates but lose the named "
              "site and its sky quality.");
    EXPECT_EQ(changed, 3);
    EXPECT_TRUE(stored().empty());
}

// Walks one dialog through its refusals in turn, mending one input at a time until it accepts. The
// same dialog is kept throughout to show that a refusal leaves the typed values in place.
TEST_F(SitesTest, DialogRefusesWhatWouldGoWrong)
{
    add_site("Farm", at(10, 10));
    SiteDialog d;
    opened(d);
    test::ModalAnswers answers;
    // Expects exactly one message box per attempt. The message carries the proof, because Rejected
    // is also the result of a dialog that was never closed; the size taken beforehand tells a new
    // message from an older one.
    const auto refused_with = [&](const QString& start) {
        const size_t before = answers.seen().size();
        answers.then_button(QMessageBox::Ok);
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        ASSERT_EQ(answers.seen().size(), before + 1);
        EXPECT_EQ(answers.seen().back().title, "Site not saved");
        EXPECT_TRUE(answers.seen().back().text.startsWith(start)) << answers.seen().back().text.toStdString();
    };
    // A blank name: nothing happens and nothing is said.
    d.name_field()->setText(QString::fromUtf8(" \u2003 "));
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(answers.seen().empty());

    d.name_field()->setText("Farm");
    // "Farm" is already taken, yet the message is about the position: the missing location is
    // reported before the name clash.
    refused_with("Type the latitude and longitude");
    // Confirms the untouched 0, 0 as a position, which lets the next attempt get as far as the
    // name check.
    emit d.latitude()->editingFinished();
    EXPECT_TRUE(d.has_location());
    refused_with(QString::fromUtf8("Another site is already called “Farm”."));
    d.name_field()->setText("Farm 2");
    // 5.0 lies between the "not measured" value of -1 and the lowest reading of 10. The box holds
    // such a number, so it is the dialog that has to turn it down when saving.
    d.sqm()->setValue(5.0);
    refused_with(QString::fromUtf8("“Measured SQM” is either “not measured” or a sky brightness"));
    d.sqm()->setValue(-1.0);
    d.timezone()->setEditText("Mars/Olympus");
    refused_with(QString::fromUtf8("“Mars/Olympus” is not a time zone"));
    EXPECT_EQ(d.timezone()->currentText(), "Mars/Olympus");  // typed values stay
    // A blank zone is allowed and comes back as no value, unlike an unknown name.
    d.timezone()->setEditText("  ");
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    const auto r = d.result_values();
    EXPECT_EQ(r.name, "Farm 2");
    EXPECT_EQ(r.values.timezone, std::nullopt);
    EXPECT_EQ(r.values.sqm, std::nullopt);
    // "Farm" has the first colour of the palette; the new site is offered the next.
    EXPECT_EQ(r.values.color, "#8b6fcf");
}

// Names are compared by case folding, not by lower-casing: "ß" folds to "ss", so "STRASSE" meets
// "Straße", while a lower-cased "Straße" would still keep its "ß" and slip through.
TEST_F(SitesTest, NamesDifferingOnlyInCaseClash)
{
    add_site("Garden", at(10, 10));
    add_site(QString::fromUtf8("Straße").toStdString(), at(11, 11));
    const std::pair<const char*, const char*> clashes[] = {
        {"garden", "Garden"}, {"GARDEN", "Garden"}, {"STRASSE", "Straße"}, {"strasse", "Straße"}};
    for (const auto& [typed, stored] : clashes) {
        SCOPED_TRACE(typed);
        // Each spelling gets a new dialog and a new answer queue, so the count of one message
        // below belongs to this spelling alone.
        SiteDialog d;
        opened(d);
        test::ModalAnswers answers;
        answers.then_button(QMessageBox::Ok);
        d.name_field()->setText(QString::fromUtf8(typed));
        emit d.latitude()->editingFinished();
        d.accept();
        EXPECT_EQ(d.result(), QDialog::Rejected);
        ASSERT_EQ(answers.seen().size(), 1u);
        EXPECT_TRUE(answers.seen().back().text.startsWith(
            QString::fromUtf8("Another site is already called “%1”.").arg(QString::fromUtf8(stored))))
            << answers.seen().back().text.toStdString();
    }
    // The site itself may change the case of its own name.
    const auto garden = stored().front();
    // Built from the stored site, the dialog knows which entry is its own and leaves it out of the
    // clash check.
    SiteDialog own(garden);
    opened(own);
    own.name_field()->setText("GARDEN");
    own.accept();
    EXPECT_EQ(own.result(), QDialog::Accepted);
}

TEST_F(SitesTest, ANewSiteIsOfferedTheNextFreeColour)
{
    EXPECT_EQ(offered_colour(), "#4f8fda");
    sites::SiteValues first = at(10, 10);
    // Saved without a colour, the site still occupies the first palette colour, so the next offer
    // moves on to the second.
    add_site("Garden", first);
    EXPECT_EQ(offered_colour(), "#8b6fcf");
    sites::SiteValues second = at(20, 20);
    // Upper case on purpose: the colour must be recognised as taken although the palette writes it
    // in lower case. The edit further down shows it in lower case again.
    second.color = "#8B6FCF";
    add_site("Alps", second);
    EXPECT_EQ(offered_colour(), "#58c48b");
    // Editing keeps the site's own colour.
    for (const auto& site : stored())
        if (site.name == "Alps") EXPECT_EQ(offered_colour(site), "#8b6fcf");
}

// The box has one value for "not measured", -1, and real readings from 10 upwards in steps of
// 0.05. Stepping has to jump the gap between them in both directions and never stop inside it.
TEST_F(SitesTest, SkyBoxesStepAcrossTheGap)
{
    SiteDialog d;
    opened(d);
    auto* sqm = d.sqm();
    EXPECT_EQ(sqm->value(), -1.0);
    EXPECT_EQ(sqm->text(), "not measured");
    sqm->stepBy(1);
    EXPECT_DOUBLE_EQ(sqm->value(), 10.0);
    sqm->stepBy(1);
    EXPECT_DOUBLE_EQ(sqm->value(), 10.05);
    sqm->stepBy(-1);
    sqm->stepBy(-1);
    EXPECT_DOUBLE_EQ(sqm->value(), -1.0);
    // Already at the bottom, so another step down changes nothing.
    sqm->stepBy(-1);
    EXPECT_DOUBLE_EQ(sqm->value(), -1.0);
    // The jump over the gap counts as one step: -1 goes to 10, then 10.05, then 10.1.
    sqm->stepBy(3);
    EXPECT_DOUBLE_EQ(sqm->value(), 10.1);
    // Thresholds are only there while ORBEL is on.
    EXPECT_EQ(d.threshold_broadband(), nullptr);
    // Entry 0 means not set and the nine classes follow, so the index of an entry equals its
    // Bortle class.
    ASSERT_EQ(d.bortle()->count(), 10);
    EXPECT_EQ(d.bortle()->itemText(4), QString::fromUtf8("Bortle 4  (about 21.1 mag/arcsec²)"));
    EXPECT_EQ(d.timezone()->count(), 5);
}

// With ORBEL off the dialog has no threshold boxes, but it must hand the stored thresholds back
// unchanged; otherwise saving any other edit would erase them. With ORBEL on the boxes show the
// values and decide what is saved.
TEST_F(SitesTest, ThresholdsFollowTheOrbelSwitch)
{
    auto v = at(48.0, 11.0);
    v.threshold_broadband = 19.5;
    v.threshold_narrowband = 17.0;
    v.bortle = 5.0;
    v.elevation_m = 520;
    const auto id = add_site("Hill", v);
    const auto hill = stored()[0];

    {
        SiteDialog off(hill);
        opened(off);
        EXPECT_EQ(off.threshold_broadband(), nullptr);
        EXPECT_EQ(off.bortle()->currentData().toDouble(), 5.0);
        EXPECT_TRUE(off.has_location());
        const auto r = off.result_values();
        EXPECT_EQ(r.values.site_id, id);
        EXPECT_EQ(r.values.threshold_broadband, 19.5);
        EXPECT_EQ(r.values.threshold_narrowband, 17.0);
        EXPECT_EQ(r.values.elevation_m, 520.0);
        EXPECT_EQ(r.values.bortle, 5.0);
    }
    set_orbel(true);
    SiteDialog on(hill);
    opened(on);
    ASSERT_NE(on.threshold_broadband(), nullptr);
    EXPECT_DOUBLE_EQ(on.threshold_broadband()->value(), 19.5);
    // -1 is the unset value here as well and is saved as null, not as a number. The broadband
    // threshold was not touched and stays at 19.5.
    on.threshold_narrowband()->setValue(-1.0);
    on.bortle()->setCurrentIndex(0);
    const auto r = on.result_values();
    EXPECT_EQ(r.values.threshold_broadband, 19.5);
    EXPECT_EQ(r.values.threshold_narrowband, std::nullopt);
    EXPECT_EQ(r.values.bortle, std::nullopt);
    // 9.0 is neither the unset value nor an accepted brightness, so the save is refused just as
    // for a measured SQM in the gap.
    on.threshold_broadband()->setValue(9.0);
    test::ModalAnswers answers;
    answers.then_button(QMessageBox::Ok);
    on.accept();
    EXPECT_EQ(on.result(), QDialog::Rejected);
}

// Opened without what its page has read, the dialog shows at once and reads
// the other sites and the switch off the window's thread; what it shows before
// the answer is what a catalogue without other sites would give.
TEST_F(SitesTest, TheDialogReadsTheOtherSitesOffTheWindowsThread)
{
    add_site("Farm", at(10, 10));
    auto hill_values = at(48.0, 11.0);
    hill_values.threshold_broadband = 19.5;
    add_site("Hill", hill_values);
    set_orbel(true);
    std::optional<sites::SiteUsage> hill;
    for (const auto& site : stored())
        if (site.name == "Hill") hill = site;
    ASSERT_TRUE(hill);
    db::init();  // the window's own connection exists before the count starts
    for (const auto& site : {std::optional<sites::SiteUsage>(), hill}) {
        SCOPED_TRACE(site ? "editing a site" : "a new site");
        // Starts counting before the dialog is built, so a statement run by its constructor on the
        // window's thread would show up too.
        test::GuiStatements gui;
        SiteDialog d(site);
        EXPECT_TRUE(d.loading());
        // The switch is on in the database, but the dialog has not heard back yet and so starts
        // without threshold boxes. They have to appear once the answer is in.
        EXPECT_EQ(d.threshold_broadband(), nullptr);
        opened(d);
        EXPECT_EQ(gui.count(), 0) << gui.statements();
        ASSERT_NE(d.threshold_broadband(), nullptr);
        ASSERT_NE(d.threshold_narrowband(), nullptr);
        EXPECT_DOUBLE_EQ(d.threshold_broadband()->value(), site ? 19.5 : SkyValueBox::UNSET);
        // Farm and Hill were both saved without a colour and share the first one. A new site is
        // therefore offered the second colour, not the third, while editing Hill keeps the first.
        EXPECT_EQ(d.colour()->color(), site ? "#4f8fda" : "#8b6fcf");
    }
}

// A Save clicked before the other sites have arrived is judged against them
// once they are there, never against an empty list.
TEST_F(SitesTest, ASaveBeforeTheOtherSitesArriveWaitsForThem)
{
    add_site("Farm", at(10, 10));
    SiteDialog d;
    test::ModalAnswers answers;
    answers.then_button(QMessageBox::Ok);
    d.name_field()->setText("FARM");
    emit d.latitude()->editingFinished();
    // The dialog is still loading, so this must neither close it nor show a message. The decision
    // falls while opened() runs the events, which is why the answer was queued beforehand.
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_TRUE(answers.seen().empty());
    opened(d);
    EXPECT_EQ(d.result(), QDialog::Rejected);
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_TRUE(answers.seen().back().text.startsWith(QString::fromUtf8("Another site is already called “Farm”.")))
        << answers.seen().back().text.toStdString();

    // The other outcome of a waiting save: the name is free, so the dialog accepts by itself once
    // the sites are there, without a second click. Its colour also comes from the list that was
    // read, as Farm already has the first one.
    SiteDialog fresh;
    fresh.name_field()->setText("Garden");
    emit fresh.latitude()->editingFinished();
    fresh.accept();
    EXPECT_EQ(fresh.result(), QDialog::Rejected);
    opened(fresh);
    EXPECT_EQ(fresh.result(), QDialog::Accepted);
    EXPECT_EQ(fresh.result_values().values.color, "#8b6fcf");
}

// Opens the picker three times from one dialog: cancelled, accepted, and opened again on the
// accepted position. Cancelling must leave both the numbers and the "no location yet" state as
// they were.
TEST_F(SitesTest, MapPickerFillsThePositionAndTheName)
{
    SiteDialog d;
    test::ModalAnswers answers;
    answers.then_dialog<LocationPickerDialog>([](LocationPickerDialog* picker) {
        // Never edited: the map opens on its default view.
        EXPECT_EQ(picker->map()->zoom(), DEFAULT_ZOOM);
        EXPECT_EQ(picker->latitude(), DEFAULT_LATITUDE);
        picker->map()->set_location(47.1234567, 8.7654321, true);
        picker->reject();
    });
    d.choose_on_map();
    EXPECT_FALSE(d.has_location());
    EXPECT_EQ(d.latitude()->value(), 0.0);

    answers.then_dialog<LocationPickerDialog>([](LocationPickerDialog* picker) {
        picker->map()->set_location(47.1234567, 8.7654321, true);
        picker->accept();
    });
    d.choose_on_map();
    EXPECT_TRUE(d.has_location());
    // The position is rounded to six decimals on its way into the boxes: 47.1234567 becomes
    // 47.123457 and 8.7654321 becomes 8.765432.
    EXPECT_DOUBLE_EQ(d.latitude()->value(), 47.123457);
    EXPECT_DOUBLE_EQ(d.longitude()->value(), 8.765432);

    // Now there is a location: the map opens at it, zoomed in.
    answers.then_dialog<LocationPickerDialog>([](LocationPickerDialog* picker) {
        EXPECT_EQ(picker->map()->zoom(), SITE_ZOOM);
        EXPECT_DOUBLE_EQ(picker->latitude(), 47.123457);
        picker->accept();
    });
    d.choose_on_map();
}

// The readiness board's way to a missing site: a new site where the blocks
// without one were taken, the name left for the user.
TEST_F(SitesTest, ANewSiteAskedForAtAPositionOpensFilledWithIt)
{
    SitesPage page;
    page.reload();
    settled(page);
    test::ModalAnswers answers;
    struct Ignored {
        const char* name;
        const char* category;
    };
    // Requests that must not open a dialog. The text has to be "new/" followed by two numbers with
    // a comma between them, and the position has to exist: 91 is past the largest latitude of 90.
    const Ignored ignored[] = {
        {"no position", "new"},
        {"one number", "new/48.25"},
        {"not numbers", "new/north,east"},
        {"beyond the pole", "new/91,11.65"},
        {"another part of the page", "edit/48.25,11.65"},
    };
    for (const auto& c : ignored) {
        SCOPED_TRACE(c.name);
        page.show_category(QString::fromLatin1(c.category));
        // A dialog may open a little after show_category returns, so the events are run before
        // concluding that none came.
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
        EXPECT_TRUE(answers.seen().empty());
    }

    answers.then_dialog<SiteDialog>([](SiteDialog* d) {
        EXPECT_EQ(d->windowTitle(), "New site");
        EXPECT_TRUE(d->name_field()->text().isEmpty());
        EXPECT_TRUE(d->has_location());
        EXPECT_DOUBLE_EQ(d->latitude()->value(), 48.25);
        EXPECT_DOUBLE_EQ(d->longitude()->value(), -11.65);
        EXPECT_TRUE(d->timezone()->currentText().isEmpty());
        d->name_field()->setText("Garten");
        d->accept();
    });
    page.show_category("new/48.25,-11.65");
    // Waits until the queued dialog has been answered. Checking the page alone could pass too
    // early, before the dialog has opened and started a save.
    ASSERT_TRUE(test::wait_for([&] { return answers.done(); }));
    settled(page);
    const auto rows = stored();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].name, "Garten");
    EXPECT_DOUBLE_EQ(rows[0].latitude, 48.25);
    EXPECT_DOUBLE_EQ(rows[0].longitude, -11.65);
}

namespace {

// What a shown dialog cuts: a field lower than its text needs, a label or
// button narrower than its text, the dialog taller than a 1024 x 700 screen
// leaves for it below the title bar.
QStringList cut_in(QDialog& dialog)
{
    QStringList faults;
    // 700 px of screen less 40 px for the title bar leaves 660 px for the dialog.
    if (dialog.height() > 700 - 40) faults << QStringLiteral("the dialog is %1 px high").arg(dialog.height());
    const auto is_field = [](const QWidget* w) {
        return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
            qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractButton*>(w);
    };
    for (QWidget* w : dialog.findChildren<QWidget*>()) {
        // A box's own editor is laid out by the box.
        if (!w->isVisibleTo(&dialog) || is_field(w->parentWidget())) continue;
        const bool field = is_field(w);
        auto* label = qobject_cast<QLabel*>(w);
        const QString name = label ? label->text() : w->metaObject()->className() + (" " + w->objectName());
        if (field && w->height() < w->sizeHint().height())
            faults << QStringLiteral("%1 has %2 px of height for %3")
                          .arg(name)
                          .arg(w->height())
                          .arg(w->sizeHint().height());
        // A label that wraps may be narrower than its size hint and simply takes more lines, so
        // only the others are held to their width.
        if ((field || (label && !label->wordWrap())) && w->width() < w->sizeHint().width())
            faults
                << QStringLiteral("%1 has %2 px of width for %3").arg(name).arg(w->width()).arg(w->sizeHint().width());
    }
    return faults;
}

}  // namespace

// The dialog shows whole in both languages and designs at the small window
// size, with ORBEL's threshold rows and the time-zone hint, and writes its
// position as the program writes numbers: the user's decimal sign, no
// trailing zeros, the stored precision kept.
TEST_F(SitesTest, TheDialogIsWholeAndWritesPositionsInTheUsersNumbers)
{
    QTranslator german;
    ASSERT_TRUE(german.load(QString::fromStdString((share_dir() / "translations" / "keldary_de.qm").string())));
    // A default-constructed QLocale copies the current default, which is put back at the end
    // because the default holds for the whole process.
    const QLocale previous;
    struct Case {
        const char* name;
        bool german;
        const char* mode;
        bool known;  // the other sites handed over, or read by the dialog
        const char* latitude;
        const char* longitude;
    };
    const Case cases[] = {
        {"English, light, from the page", false, "light", true, "52.5 °", "-13.123457 °"},
        {"English, dark, read by the dialog", false, "dark", false, "52.5 °", "-13.123457 °"},
        {"German, dark, from the page", true, "dark", true, "52,5 °", "-13,123457 °"},
        {"German, light, read by the dialog", true, "light", false, "52,5 °", "-13,123457 °"},
    };
    set_orbel(true);
    auto spot = at(52.5, -13.123457);
    add_site("Garden", spot);
    const auto site = stored().front();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.german) {
            QCoreApplication::installTranslator(&german);
            QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        } else {
            QCoreApplication::removeTranslator(&german);
            QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        }
        ui::theme::apply(*qApp, QString::fromLatin1(c.mode));
        for (const bool edit : {false, true}) {
            SCOPED_TRACE(edit ? "Edit site" : "New site");
            const std::optional<sites::SiteUsage> shown = edit ? std::optional(site) : std::nullopt;
            // Built after the translator, locale and theme are set, so its texts and number
            // formats come from this case. The longer form hands over the sites and the switch as
            // the page does; the shorter one has to read them, hence the wait below.
            std::unique_ptr<SiteDialog> d =
                c.known ? std::make_unique<SiteDialog>(shown, stored(), true) : std::make_unique<SiteDialog>(shown);
            // Lets the dialog go through show and layout, so its sizes are real, without a window
            // appearing on the screen.
            d->setAttribute(Qt::WA_DontShowOnScreen);
            d->show();
            if (!c.known) opened(*d);
            for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
            ASSERT_TRUE(d->threshold_broadband() && d->threshold_broadband()->isVisible());
            const QStringList faults = cut_in(*d);
            // With KELDARY_SHOTS set to a directory, a picture of each state is saved there.
            // Language, design and mode together make the names distinct, so no case overwrites
            // another.
            if (const char* dir = std::getenv("KELDARY_SHOTS"))
                d->grab().save(QDir(QString::fromLocal8Bit(dir))
                                   .filePath(QStringLiteral("site-dialog-%1-%2-%3.png")
                                                 .arg(c.german ? "de" : "en", QString::fromLatin1(c.mode),
                                                      edit ? "edit" : "new")));
            EXPECT_TRUE(faults.isEmpty()) << faults.join(QLatin1Char('\n')).toStdString();
            if (edit) {
                EXPECT_EQ(d->latitude()->text().toStdString(), c.latitude);
                EXPECT_EQ(d->longitude()->text().toStdString(), c.longitude);
                // Kept as stored until changed.
                EXPECT_DOUBLE_EQ(d->result_values().values.longitude, spot.longitude);
            }
        }
    }
    QCoreApplication::removeTranslator(&german);
    QLocale::setDefault(previous);
    ui::theme::apply(*qApp, QStringLiteral("dark"));
}

// A position typed or pasted with the other decimal sign is read as a
// decimal, never as grouped digits: a German "13.4" copied from a map is
// 13.4 °, not 134 °, which lies in range and would be stored silently wrong.
TEST_F(SitesTest, APositionWithEitherDecimalSignIsReadAsADecimal)
{
    const QLocale previous;
    struct Case {
        const char* name;
        bool german;
        bool paste;
        const char* typed;
        double longitude;
    };
    const Case cases[] = {
        {"German, typed with a point", true, false, "13.4", 13.4},
        {"German, typed with a comma", true, false, "13,4", 13.4},
        {"German, pasted from a map", true, true, "-13.123457", -13.123457},
        {"German, a point and trailing zeros", true, false, "52.50000", 52.5},
        {"English, typed with a comma", false, false, "13,4", 13.4},
        {"English, typed with a point", false, false, "13.4", 13.4},
        {"English, pasted with a comma", false, true, "-0,5", -0.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLocale::setDefault(c.german ? QLocale(QLocale::German, QLocale::Germany)
                                     : QLocale(QLocale::English, QLocale::UnitedStates));
        // Given an empty list of sites, the dialog has nothing to read and can be typed into right
        // away. The locale is set first because the boxes take their decimal sign from it.
        SiteDialog d(std::nullopt, {}, false);
        d.setAttribute(Qt::WA_DontShowOnScreen);
        d.show();
        QLineEdit* field = d.longitude()->findChild<QLineEdit*>();
        ASSERT_NE(field, nullptr);
        field->setFocus();
        // Selects the existing text so that the first key or the paste replaces it instead of
        // adding to it.
        field->selectAll();
        if (c.paste) {
            QGuiApplication::clipboard()->setText(QString::fromLatin1(c.typed));
            field->paste();
        } else {
            // One key at a time: each partial text goes through the box's check.
            for (const QChar key : QString::fromLatin1(c.typed)) {
                // The key code is 0 because the line edit inserts the event's text, which carries
                // the character.
                QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
                QCoreApplication::sendEvent(field, &press);
            }
        }
        // Makes the box turn its text into a value now, as it would on Enter or on losing the
        // focus.
        d.longitude()->interpretText();
        EXPECT_NEAR(d.longitude()->value(), c.longitude, 1e-9) << d.longitude()->text().toStdString();
        EXPECT_NEAR(d.result_values().values.longitude, c.longitude, 1e-9);
    }
    QLocale::setDefault(previous);
}
