// Shown numbers take the decimal sign of the interface language.
#include "ui/kit/numbers.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace keldary;

namespace {

struct LocaleScope {
    // A default-constructed QLocale is the current default, and members are initialised before the
    // constructor body runs, so this holds the locale in force before the switch.
    QLocale before;
    explicit LocaleScope(QLocale::Language language) { QLocale::setDefault(QLocale(language)); }
    // Runs at the end of each loop pass, so the next case and later tests start from the earlier
    // default again.
    ~LocaleScope() { QLocale::setDefault(before); }
};

}  // namespace

TEST(Numbers, DecimalSignFollowsTheLanguage)
{
    struct Case {
        const char* name;
        QLocale::Language language;
        double value;
        QString general, one_decimal;
    };
    // -10.25 is exact in binary and so a real tie at one decimal, which is why it can show the
    // rounding rule.
    const Case cases[] = {
        {"English half", QLocale::English, 0.5, "0.5", "0.5"},
        {"German half", QLocale::German, 0.5, "0,5", "0,5"},
        {"German whole number", QLocale::German, 300.0, "300", "300,0"},
        {"German negative", QLocale::German, -10.25, "-10,25", "-10,2"},  // half to even
        {"German large: no thousands sign", QLocale::German, 12345.5, "12345,5", "12345,5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocaleScope scope(c.language);
        EXPECT_EQ(ui::number_g(c.value), c.general);
        EXPECT_EQ(ui::number_fixed(c.value, 1), c.one_decimal);
    }
}

TEST(Numbers, FiguresInsideATextTakeTheSignButOtherPointsStay)
{
    LocaleScope scope(QLocale::German);
    EXPECT_EQ(ui::decimals_in_language("10.5 h"), "10,5 h");
    EXPECT_EQ(ui::decimals_in_language("24× · 0.5 s · -10 °C"), "24× · 0,5 s · -10 °C");
    // The point in "1.fits" has a digit before it but a letter after it, and the other points
    // follow letters, so none of them stands inside a figure.
    EXPECT_EQ(ui::decimals_in_language("light_1.fits. Done."), "light_1.fits. Done.");
}

// Counts are written one way per language, as a counted text writes them.
TEST(Numbers, CountsTakeTheLanguagesThousandsSign)
{
    struct Case {
        const char* name;
        QLocale::Language language;
        qint64 n;
        QString shown;
    };
    // Digits are grouped in threes from the right: 5603 gives 5,603 in English and 5.603 in
    // German, while 7 and 212 are too short for a sign.
    const Case cases[] = {
        {"English small", QLocale::English, 7, "7"},
        {"English thousands", QLocale::English, 5603, "5,603"},
        {"English millions", QLocale::English, 1234567, "1,234,567"},
        {"German thousands", QLocale::German, 5603, "5.603"},
        {"German small", QLocale::German, 212, "212"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LocaleScope scope(c.language);
        EXPECT_EQ(ui::count_text(c.n), c.shown);
    }
}
