// A decimal box reads a point or a comma as the decimal sign in every
// language, unless the sign can only be a thousands group.
#include "ui/kit/decimal_box.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>

#include <gtest/gtest.h>

using namespace keldary;

namespace {

// Checks which number a decimal box makes of text typed or pasted under German and English number
// formats. Each case first swaps the process-wide default locale through a scoped object, then
// builds a box with its range and decimals, feeds the text into the box's line edit and compares
// the value. The locale object has to be created before the box and puts the earlier default back
// when its scope ends.
struct InputLanguage {
    // A default-constructed QLocale is a copy of the current default. Members are initialised
    // before the constructor body runs, so this holds the old locale and not the new one.
    QLocale before;
    explicit InputLanguage(bool german)
    {
        QLocale::setDefault(german ? QLocale(QLocale::German, QLocale::Germany)
                                   : QLocale(QLocale::English, QLocale::UnitedStates));
    }
    ~InputLanguage() { QLocale::setDefault(before); }
};

// Types the text key by key, so each partial text goes through the box's
// check as a user's typing does, or pastes it whole.
double entered(ui::DecimalBox& box, const QString& text, bool paste)
{
    QLineEdit* field = box.findChild<QLineEdit*>();
    field->setFocus();
    // With everything selected, the first key or the paste replaces the old content instead of
    // being inserted into it.
    field->selectAll();
    if (paste) {
        QGuiApplication::clipboard()->setText(text);
        field->paste();
    } else {
        for (const QChar key : text) {
            // The key code is 0 because the line edit inserts the event's text.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
            QCoreApplication::sendEvent(field, &press);
        }
    }
    // Makes the box turn the entered text into its value now, without waiting for the focus to
    // leave.
    box.interpretText();
    return box.value();
}

}  // namespace

TEST(DecimalBox, EitherSignIsADecimalUnlessItCanOnlyBeAGroup)
{
    struct Case {
        const char* name;
        bool german;
        double maximum;
        int decimals;
        const char* text;
        bool paste;
        double value;
    };
    // Range and decimals settle the reading. In German "1.234" is 1.234 in a box up to 100 with
    // three decimals, while "1.000" is 1000 in a box up to 1000 with one decimal.
    const Case cases[] = {
        {"German pixel size typed with a point", true, 100.0, 2, "3.76", false, 3.76},
        {"German pixel size typed with a comma", true, 100.0, 2, "3,76", false, 3.76},
        {"German pixel size pasted from a data sheet", true, 100.0, 2, "3.76", true, 3.76},
        {"German, small box: three digits after a point are decimals", true, 100.0, 3, "1.234", false, 1.234},
        {"English pixel size typed with a comma", false, 100.0, 2, "3,76", false, 3.76},
        {"English pixel size typed with a point", false, 100.0, 2, "3.76", false, 3.76},
        {"German hours typed with a point", true, 1000.0, 1, "2.5", false, 2.5},
        {"German hours: a thousands group stays a group", true, 1000.0, 1, "1.000", false, 1000.0},
        {"German hours with a comma", true, 1000.0, 1, "12,5", false, 12.5},
        {"English focal length: a thousands group", false, 30000.0, 1, "2,000", false, 2000.0},
        {"English focal length with a comma decimal", false, 30000.0, 1, "540,5", false, 540.5},
        {"German focal length: a group and a decimal", true, 30000.0, 1, "2.000,5", false, 2000.5},
        {"German focal length pasted with a point", true, 30000.0, 1, "1624.5", true, 1624.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputLanguage scope(c.german);
        ui::DecimalBox box;
        box.setRange(0.0, c.maximum);
        box.setDecimals(c.decimals);
        box.setAttribute(Qt::WA_DontShowOnScreen);
        box.show();
        // Values such as 3.76 have no exact binary form, hence the small tolerance.
        EXPECT_NEAR(entered(box, QString::fromLatin1(c.text), c.paste), c.value, 1e-9) << box.text().toStdString();
    }
}

TEST(DecimalBox, ABoxWithoutDecimalsReadsTheOtherSignAsAGroup)
{
    InputLanguage scope(true);
    ui::DecimalBox box;
    box.setRange(-500.0, 6000.0);
    // With no decimals the point cannot be a decimal sign, so "1.200" is read as 1200, which lies
    // within the range.
    box.setDecimals(0);
    box.setAttribute(Qt::WA_DontShowOnScreen);
    box.show();
    EXPECT_DOUBLE_EQ(entered(box, QStringLiteral("1.200"), false), 1200.0);
}
