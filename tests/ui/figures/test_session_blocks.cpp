// The capture timeline and the capture-block card: seconds of the night, bars,
// status texts, and a card refreshed in place.
#include "support/kit_test_util.h"
#include "ui/figures/session_blocks.h"
#include "ui/kit/theme.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

using namespace keldary;
using namespace keldary::ui;

namespace {

// Builds the summary of one block with a fixed id, 7, matching dossier(). The last capture equals
// the first, so a record without an end has a span of no length: 20:30 to 20:30.
stats::NightSummary record(std::optional<std::string> first, std::optional<std::string> ended,
                           std::optional<std::string> zone = std::nullopt)
{
    stats::NightSummary r;
    r.session_id = 7;
    r.night = "2026-03-01";
    r.project_name = "M 31";
    r.instrument = "Cam";
    r.lights = 10;
    r.filters = "Ha, OIII";
    r.first_captured_at = first;
    r.last_captured_at = first;
    r.ended_at = ended;
    r.timezone = zone;
    return r;
}

// Each flag leaves out one assignment, with its id and name together. The figures are chosen for
// easy sums: 3000 s are 50 minutes, and 1500 s of them usable make 50%.
stats::SessionDossier dossier(bool target = true, bool setup = true, bool site = true)
{
    stats::SessionDossier d;
    d.session_id = 7;
    if (target) d.project_name = "M 31";
    if (setup) {
        d.setup_id = 1;
        d.setup_name = "Main";
        d.setup_color = "#123456";
    }
    if (site) {
        d.site_id = 2;
        d.site_name = "Garden";
    }
    d.lights = 10;
    d.integration_seconds = 3000;
    d.usable_seconds = 1500;
    d.reviewed_lights = 4;
    d.excluded_lights = 5;
    d.filters = {{"Ha"}, {"OIII"}};
    return d;
}

// The second setup has id 3 but is entry 2 in the drop-down, after "Not assigned" and "Main". Code
// that mixes up id and position therefore fails.
const Choices kSetups{{1, "Main"}, {3, "Wide"}};
const Choices kSites{{2, "Garden"}};

}  // namespace

TEST(NightSeconds, Table)
{
    struct Case {
        const char* name;
        std::optional<std::string> value;
        std::optional<std::string> zone;
        std::optional<int> seconds;
    };
    // Seconds are counted from noon, so an evening and the morning after it lie on one rising
    // axis. 21:30 is 9.5 hours after noon, or 34200. 20:30 UTC in Berlin is 21:30 in March, the
    // same 34200, while 21:30+01:00 without a zone is 20:30 UTC, or 30600. The night is not passed
    // in, so the time of day alone decides.
    const Case cases[] = {
        {"noon is zero", "2026-03-01T12:00:00", std::nullopt, 0},
        {"midnight", "2026-03-02T00:00:00Z", std::nullopt, 43200},
        {"one second before the next noon", "2026-03-02T11:59:59", std::nullopt, 86399},
        {"fractions are dropped", "2026-03-01T21:30:00.900", std::nullopt, 34200},
        {"the site's zone", "2026-03-01T20:30:00Z", "Europe/Berlin", 34200},
        {"an offset is honoured", "2026-03-01T21:30:00+01:00", std::nullopt, 30600},
        {"an unknown zone reads as UTC", "2026-03-01T21:30:00", "Mars/Olympus", 34200},
        {"no time", std::nullopt, std::nullopt, std::nullopt},
        {"unreadable", "yesterday evening", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Compares optionals, so a missing or unreadable time must give no value; zero would mean
        // noon.
        EXPECT_EQ(night_seconds(c.value, c.zone), c.seconds);
    }
}

TEST(NightCaptureTimeline, BarsFollowTheNightAxis)
{
    NightCaptureTimeline timeline;
    // The left margin plus a plot of 2400 px, which makes one hour exactly 100 px.
    timeline.resize(78 + 2400, 100);
    // Holds a dossier for block 7 only. Blocks 8 and 9 have none, and their rows must still be
    // laid out.
    std::map<int64_t, stats::SessionDossier> dossiers{{7, dossier()}};
    // 10:00 is 22 hours after noon and starts at 2200 px, which leaves 200 px to the right edge.
    auto late = record("2026-03-02T10:00:00", "2026-03-02T11:59:00");
    late.session_id = 8;
    auto wraps = record("2026-03-01T21:30:00", "2026-03-02T13:00:00");
    wraps.session_id = 9;
    timeline.set_records(
        {record("2026-03-01T21:30:00", "2026-03-02T02:10:00"), record(std::nullopt, std::nullopt), late, wraps},
        dossiers);
    // 58 px without any rows and 30 px for each of the four: 178.
    EXPECT_EQ(timeline.height(), 58 + 30 * 4);
    // 21:30 to 02:10 on a 2400 px plot: 9.5 h to 14.17 h after noon.
    const auto bar = timeline.bar_rect(0);
    ASSERT_TRUE(bar);
    // 34200 of 86400 seconds on 2400 px is 950.
    EXPECT_EQ(bar->x(), NightCaptureTimeline::LEFT + 950);
    // 02:10 is 14 h 10 min after noon, 51000 s. Less the start at 34200 that leaves 16800 s, about
    // 466.7 px, so a pixel of rounding is allowed.
    EXPECT_NEAR(bar->width(), 2400.0 * (14.0 * 3600 + 600 - 34200) / 86400, 1.0);
    EXPECT_EQ(bar->y(), 42);
    EXPECT_TRUE(timeline.shows_times(0));
    // No capture times: no bar, the row is kept.
    EXPECT_FALSE(timeline.bar_rect(1));
    // Too close to the right end for the times text.
    EXPECT_FALSE(timeline.shows_times(2));
    // An end after the next noon reads earlier than the start: the minimum bar.
    EXPECT_EQ(timeline.bar_rect(3)->width(), 5);
    // Clearing the records must also take back the height of the rows.
    timeline.set_records({}, {});
    EXPECT_EQ(timeline.height(), 58);
}

TEST(SessionBlock, StatusAndColourTable)
{
    // Three auxiliary exposures and no light make the block auxiliary, whatever its dossier lacks.
    auto auxiliary = record("2026-03-01T21:30:00", std::nullopt);
    auxiliary.lights = 0;
    auxiliary.auxiliary_lights = 3;
    struct Case {
        const char* name;
        stats::NightSummary r;
        stats::SessionDossier d;
        QString status;
        bool complete;
        QColor colour;
    };
    auto bad_colour = dossier();
    bad_colour.setup_color = "not a colour";
    // The times are plain "x" because status and colour do not depend on them. The auxiliary case
    // lacks all three assignments and still counts as complete, so that test comes before the one
    // for missing parts.
    const Case cases[] = {
        {"complete: the setup's colour", record("x", "x"), dossier(), "Ready", true, QColor("#123456")},
        {"site missing", record("x", "x"), dossier(true, true, false), "Missing: site", false, theme::DANGER},
        {"all missing", record("x", "x"), dossier(false, false, false), "Missing: target, setup, site", false,
         theme::DANGER},
        {"auxiliary is complete", auxiliary, dossier(false, false, false), "Auxiliary", true, theme::TEXT_MUTED},
        {"unreadable setup colour", record("x", "x"), bad_colour, "Ready", true, theme::ACCENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(block_status(c.r, c.d), c.status);
        EXPECT_EQ(block_complete(c.r, &c.d), c.complete);
        EXPECT_EQ(block_colour(c.r, &c.d), c.colour);
    }
    // A block without a dossier is drawn like an incomplete one; the pointer may be null.
    EXPECT_EQ(block_colour(record("x", "x"), nullptr), theme::DANGER);
}

TEST(SessionBlock, CardShowsTheBlockAndItsChoices)
{
    // The last argument turns the assessment on, which gives the third panel. The times are in UTC
    // and the zone is one hour ahead in March, so the card shows 21:30 to 23:00.
    SessionBlock card(2, record("2026-03-01T20:30:00Z", "2026-03-01T22:00:00Z", "Europe/Berlin"), dossier(), kSetups,
                      kSites, nullptr, true);
    EXPECT_EQ(card.target_label()->text(), "M 31");
    EXPECT_EQ(card.meta_label()->text(), "Cam \u00b7 Ha, OIII");
    EXPECT_EQ(card.time_label()->text(), "21:30\u201323:00 local time");
    EXPECT_EQ(card.status_label()->text(), "Ready");
    EXPECT_EQ(card.property("complete").toBool(), true);
    EXPECT_TRUE(card.target_button()->isHidden());
    EXPECT_EQ(card.purpose_button()->text(), "Treat as auxiliary");
    EXPECT_EQ(card.setup_combo()->currentText(), "Main");
    EXPECT_EQ(card.site_combo()->currentText(), "Garden");
    EXPECT_EQ(card.panels().size(), 3u);
    EXPECT_EQ(card.panels().at("assignments")->text(), "Main\nGarden");
    EXPECT_EQ(card.panels().at("capture")->text(), "10 lights \u00b7 50 min\nHa, OIII");
    // The share is by time, 1500 of 3000 s. The reviewed and excluded counts are numbers of lights
    // and do not enter into it.
    EXPECT_EQ(card.panels().at("quality")->text(), "50% usable \u00b7 4 reviewed\n5 excluded");
}

TEST(SessionBlock, ABlockNobodyJudgedReadsNotAssessedInsteadOfAShareOfNothing)
{
    auto unjudged = dossier();
    // All time counts as usable while nobody has judged a light. Worked out as a share that would
    // read 100%, which would look like a verdict.
    unjudged.usable_seconds = unjudged.integration_seconds;
    unjudged.reviewed_lights = 0;
    unjudged.excluded_lights = 0;
    SessionBlock card(2, record("2026-03-01T20:30:00Z", "2026-03-01T22:00:00Z", "Europe/Berlin"), unjudged, kSetups,
                      kSites, nullptr, true);
    EXPECT_EQ(card.panels().at("quality")->text(), "not assessed");
}

TEST(SessionBlock, UtcWithoutAKnownZoneAndWithoutTheAssessment)
{
    // The zone cannot be resolved, so the card keeps to UTC and says so in place of "local time".
    // With no end given, the last capture closes the span.
    auto r = record("2026-03-01T20:30:00Z", std::nullopt, "Mars/Olympus");
    r.project_name.reset();
    r.filters.clear();
    auto d = dossier(false, false, true);
    // The drop-down has no entry for id 99 and falls back to "Not assigned", while the panel takes
    // the name from the dossier and still shows "Retired".
    d.setup_id = 99;  // a setup no longer offered
    d.setup_name = "Retired";
    SessionBlock card(1, r, d, kSetups, kSites, nullptr, false);
    EXPECT_EQ(card.time_label()->text(), "20:30\u201320:30 UTC");
    EXPECT_EQ(card.target_label()->text(), "Unassigned");
    EXPECT_EQ(card.meta_label()->text(), "Cam \u00b7 No filter data");
    EXPECT_FALSE(card.target_button()->isHidden());
    EXPECT_EQ(card.setup_combo()->currentText(), "Not assigned");
    EXPECT_EQ(card.panels().at("assignments")->text(), "Retired\nGarden");
    EXPECT_EQ(card.panels().size(), 2u);
    // The target is missing, which alone is enough to make the block incomplete.
    EXPECT_EQ(card.property("complete").toBool(), false);
}

TEST(SessionBlock, RefreshMovesTheDropDownsWithoutEmittingAndNeverAddsQuality)
{
    SessionBlock card(1, record("2026-03-01T20:30:00Z", std::nullopt), dossier(true, false, false), kSetups, kSites,
                      nullptr, false);
    // Collects what the card emits, so a silent refresh leaves both lists empty.
    std::vector<std::optional<qint64>> setups, sites;
    QObject::connect(&card, &SessionBlock::setup_changed,
                     [&](qint64, std::optional<qint64> id) { setups.push_back(id); });
    QObject::connect(&card, &SessionBlock::site_changed,
                     [&](qint64, std::optional<qint64> id) { sites.push_back(id); });
    // The new dossier adds the setup and the site, so both drop-downs move. A signal here would be
    // taken for a user's pick and written back to the catalogue.
    card.refresh(card.record(), dossier());
    EXPECT_TRUE(setups.empty());
    EXPECT_TRUE(sites.empty());
    EXPECT_EQ(card.setup_combo()->currentText(), "Main");
    EXPECT_EQ(card.status_label()->text(), "Ready");
    EXPECT_EQ(card.property("complete").toBool(), true);
    // The card was made without the assessment and keeps its two panels, although the dossier
    // carries quality figures.
    EXPECT_EQ(card.panels().size(), 2u);
    // A user's pick emits the chosen id, "Not assigned" emits none.
    card.setup_combo()->setCurrentIndex(2);
    // One signal for one pick, with the id of the entry, 3, and not its position, 2.
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0], std::optional<qint64>(3));
    card.site_combo()->setCurrentIndex(0);
    ASSERT_EQ(sites.size(), 1u);
    // An empty optional means the site was taken away, which differs from an id of zero.
    EXPECT_FALSE(sites[0]);
}
