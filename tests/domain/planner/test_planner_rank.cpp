// Night ranking: request checks in order, usable minutes, the order and progress.
#include <gtest/gtest.h>

#include <QDateTime>

#include "domain/planner/planner_rank.h"

using namespace keldary;
using namespace keldary::night;
using namespace keldary::planner;

namespace {

const EvalFilter kHa = line_filter("Ha", 7.0);
const EvalFilter kOiii = line_filter("OIII", 7.0);
const EvalFilter kSii = line_filter("SII", 7.0);

RankRequest make(DateInput start, DateInput end, std::vector<EvalFilter> bands,
                 std::optional<std::string> focus = std::nullopt,
                 std::variant<BandCombination, std::string> combination = BandCombination::SIMULTANEOUS)
{
    // The constructor does the checking, so a bad request throws here, before any night is
    // computed.
    return RankRequest(50.0, 10.0, 21.3, 313.0, 44.3, start, end, std::move(bands), "Europe/Berlin", DEFAULT_SETTINGS,
                       std::move(focus), combination);
}

template <class F>
std::string message_of(F&& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    // An empty text means nothing was thrown, which fails each comparison with an expected
    // message.
    return "";
}

constexpr double kMin = MINUTE_MS;

}  // namespace

TEST(PlannerRank, RequestChecksInOrder)
{
    const QDate d(2026, 3, 1);
    // Well-formed but not a day of the calendar, so a check of the pattern alone would let it
    // through.
    EXPECT_EQ(message_of([&] { make(std::string("2026-02-30"), d, {kHa}); }),
              "start_date is not an ISO date: '2026-02-30'");
    EXPECT_EQ(message_of([&] { make(d, std::string("soon"), {kHa}); }), "end_date is not an ISO date: 'soon'");
    EXPECT_THROW(make(QDate(), d, {kHa}), planner::TypeError);
    // An invalid QDate is an error of type, not of format, and so has a message of its own.
    EXPECT_EQ(message_of([&] { make(QDate(), d, {kHa}); }),
              "start_date must be a date or an ISO date string, got an invalid date");
    // No bands comes before the reversed dates.
    EXPECT_EQ(message_of([&] { make(d, d.addDays(-1), {}); }), "at least one band is required to rank nights");
    // Each repeated key is named once and in sorted order, although OIII comes first in the
    // request. SII occurs once and is not named.
    EXPECT_EQ(message_of([&] { make(d, d, {kOiii, kHa, kOiii, kHa, kSii}); }), "duplicate band keys: Ha, OIII");
    // A foreign focus line is reported before the reversed dates.
    EXPECT_EQ(message_of([&] {
                  // The bands are listed here as requested, SII before Ha, not sorted as in the
                  // message about duplicates.
                  make(d, d.addDays(-1), {kSii, kHa}, "OIII");
              }),
              "focus line 'OIII' is not among the bands: SII, Ha");
    EXPECT_EQ(message_of([&] { make(d, d.addDays(-1), {kHa}); }), "end_date 2026-02-28 precedes start_date 2026-03-01");
    // Both ends count: 92 days after the start makes 93 nights.
    EXPECT_EQ(message_of([&] { make(d, d.addDays(92), {kHa}); }), "93 nights requested, at most 92 can be ranked");
    // The combination may come as text, and unknown text is refused instead of falling back to a
    // default.
    EXPECT_EQ(message_of([&] { make(d, d, {kHa}, std::nullopt, std::string("together")); }),
              "'together' is not a valid BandCombination");

    // 31 + 30 + 31 nights from March to May is exactly the limit of 92. The end carries a time of
    // day, which must be dropped and not push the range into a further night.
    const RankRequest ok = make(std::string("2026-03-01"), QDateTime(QDate(2026, 5, 31), QTime(23, 59)), {kHa, kOiii},
                                std::nullopt, std::string("sequential"));
    EXPECT_EQ(ok.night_count(), 92);
    EXPECT_EQ(ok.end_date, QDate(2026, 5, 31));
    EXPECT_EQ(ok.combination, BandCombination::SEQUENTIAL);
    EXPECT_EQ(ok.line_keys(), (std::vector<std::string>{"Ha", "OIII"}));
    EXPECT_EQ(ok.night_dates().front(), QDate(2026, 3, 1));
    EXPECT_EQ(ok.night_dates().back(), QDate(2026, 5, 31));
}

TEST(PlannerRank, UsableMinutesPerCombination)
{
    // Hα 200 min with O III's 90 min inside it.
    const std::vector<Intervals> windows{{{0, 200 * kMin}}, {{50 * kMin, 140 * kMin}}};
    const std::vector<double> minutes{200, 90};
    // Simultaneous bands are limited by the shortest, 90 of 200 minutes. Sequential ones count the
    // union, and O III lies inside the Hα window, so it adds nothing to the 200.
    EXPECT_EQ(usable_minutes(windows, minutes, std::nullopt, BandCombination::SIMULTANEOUS), 90);
    EXPECT_EQ(usable_minutes(windows, minutes, std::nullopt, BandCombination::SEQUENTIAL), 200);
    // Given focus minutes replace the combination: 200 stands here although the simultaneous bands
    // allow 90.
    EXPECT_EQ(usable_minutes(windows, minutes, 200.0, BandCombination::SIMULTANEOUS), 200);
    // A focus of 0 is a real value, not an absent one, and must not fall back to the union.
    EXPECT_EQ(usable_minutes(windows, minutes, 0.0, BandCombination::SEQUENTIAL), 0);
    // One band: its minutes whatever the combination.
    EXPECT_EQ(usable_minutes({windows[1]}, {90}, std::nullopt, BandCombination::SEQUENTIAL), 90);
    // Sequential counts the union once: touching intervals join, no gap is bridged.
    const std::vector<Intervals> apart{{{0, 10 * kMin}, {30 * kMin, 40 * kMin}}, {{10 * kMin, 20 * kMin}}};
    // 0 to 10 and 10 to 20 join to 20 minutes, and 30 to 40 adds 10. Bridging the gap would give
    // 40.
    EXPECT_EQ(usable_minutes(apart, {20, 10}, std::nullopt, BandCombination::SEQUENTIAL), 30);
}

TEST(PlannerRank, OrderOfNights)
{
    auto night = [](int day, double usable, std::optional<double> peak) {
        NightRank n;
        n.night_date = QDate(2026, 3, day);
        n.usable_minutes = usable;
        n.night_max_altitude_deg = peak;
        return n;
    };
    std::vector<NightRank> nights{
        night(1, 0, 80),   night(2, 100, 40), night(3, 100, 60),        night(4, 100, std::nullopt),
        night(5, 100, 60), night(6, 150, 10), night(7, 0, std::nullopt)};
    // Smaller keys rank first. Night 6 leads with 150 minutes despite its low peak; among those
    // with 100 the higher peak wins, so 3 and 5 precede 2, and night 4 without a peak follows.
    // Nights with 0 minutes end the list, even night 1 with its peak of 80.
    std::stable_sort(nights.begin(), nights.end(), [](auto& a, auto& b) { return a.sort_key() < b.sort_key(); });
    std::vector<int> days;
    for (const NightRank& n : nights) days.push_back(n.night_date.day());
    // Nights 3 and 5 are equal in minutes and peak, and the earlier date stays in front.
    EXPECT_EQ(days, (std::vector<int>{6, 3, 5, 2, 4, 1, 7}));
}

TEST(PlannerRank, RanksARealRangeWithProgress)
{
    std::vector<RankProgress> seen;
    const RankRequest r =
        make(QDate(2026, 8, 8), QDate(2026, 8, 12), {kHa, kOiii}, std::nullopt, BandCombination::SEQUENTIAL);
    const RankingResult result = rank_nights(r, [&](const RankProgress& p) { seen.push_back(p); });
    ASSERT_EQ(seen.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // Progress is called before a night is computed, so done runs from 0 to 4 and 5 of 5 is
        // not reported.
        EXPECT_EQ(seen[i].done, i);
        EXPECT_EQ(seen[i].total, 5);
        // Nights are computed in order of date; ranking sorts them afterwards.
        EXPECT_EQ(seen[i].night_date, QDate(2026, 8, 8).addDays(i));
    }
    ASSERT_EQ(result.nights.size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(result.nights[i].rank, i + 1);
    EXPECT_EQ(result.line_keys, (std::vector<std::string>{"Ha", "OIII"}));
    EXPECT_EQ(result.combination, BandCombination::SEQUENTIAL);
    for (std::size_t i = 1; i < result.nights.size(); ++i) {
        // Equal keys are allowed, hence "not greater" and not "less".
        EXPECT_LE(result.nights[i - 1].sort_key(), result.nights[i].sort_key());
    }
    const NightRank& top = result.nights.front();
    EXPECT_TRUE(top.is_usable());
    EXPECT_EQ(top.line_minutes.size(), 2u);
    // In sequence the bands count as a union, which cannot be shorter than the longest of them.
    EXPECT_GE(top.usable_minutes, std::max(*top.minutes_for("Ha"), *top.minutes_for("OIII")));
    ASSERT_TRUE(top.night_max_altitude_deg);
    EXPECT_GT(top.astronomical_night_minutes, 0);
    ASSERT_TRUE(result.best());
    // nights is in order of rank, so finding the first date again takes by_date.
    EXPECT_EQ(result.by_date().front().night_date, QDate(2026, 8, 8));
    EXPECT_EQ(result.usable_nights().size(), 5u);

    // One night ranks first; the peak inside astronomical night matches the model.
    const RankingResult one = rank_nights(make(QDate(2026, 8, 10), QDate(2026, 8, 10), {kHa}, "Ha"));
    ASSERT_EQ(one.nights.size(), 1u);
    EXPECT_EQ(one.nights[0].rank, 1);
    // With a focus line its own minutes are what the night is ranked by.
    EXPECT_EQ(one.nights[0].focused_minutes, one.nights[0].usable_minutes);
    EXPECT_EQ(one.focus_line, "Ha");
}

TEST(PlannerRank, NightsWithoutDarknessOrWindowsStillRank)
{
    // Summer at 60° N: no astronomical night, so no peak; a 17 mag site never opens Hα 3 nm.
    const RankRequest r(60.0, 10.0, 17.0, 313.0, 44.3, QDate(2026, 6, 19), QDate(2026, 6, 21), {line_filter("Ha", 3.0)},
                        "Europe/Oslo");
    const RankingResult result = rank_nights(r);
    ASSERT_EQ(result.nights.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(result.nights[i].rank, i + 1);
        EXPECT_FALSE(result.nights[i].is_usable());
        // Without astronomical night the peak is absent, not 0, which would read as an altitude on
        // the horizon.
        EXPECT_FALSE(result.nights[i].night_max_altitude_deg.has_value());
        // The three nights tie at no minutes and no peak, so the date alone orders them.
        EXPECT_EQ(result.nights[i].night_date, QDate(2026, 6, 19 + i));  // by date
    }
    // A rank says nothing about use: rank 1 exists here, but best requires a usable night.
    EXPECT_FALSE(result.best().has_value());
    EXPECT_TRUE(result.usable_nights().empty());
}

TEST(PlannerRank, ProgressErrorEndsTheRun)
{
    const RankRequest r = make(QDate(2026, 8, 1), QDate(2026, 8, 10), {kHa});
    int calls = 0;
    // Not derived from std::exception, so the test also shows that an exception of a foreign type
    // passes through unchanged.
    struct Stop {};
    EXPECT_THROW(rank_nights(r,
                             [&](const RankProgress& p) {
                                 ++calls;
                                 // Calls carry done 0, 1 and 2, so this throws in the third.
                                 if (p.done == 2) throw Stop{};
                             }),
                 Stop);
    EXPECT_EQ(calls, 3);  // two nights were computed before the third call
}

TEST(PlannerRank, ModelErrorsReachTheCaller)
{
    // The unknown time zone passes the constructor, which stands outside the expectation; the
    // error appears once the nights are computed.
    const RankRequest r(50.0, 10.0, 21.3, 313.0, 44.3, QDate(2026, 8, 1), QDate(2026, 8, 2), {kHa}, "Atlantis/Capital");
    EXPECT_THROW(rank_nights(r), LookupError);
}
