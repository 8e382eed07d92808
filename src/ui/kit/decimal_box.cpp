#include "ui/kit/decimal_box.h"

#include <QLocale>

#include <algorithm>
#include <cmath>

namespace keldary::ui {

DecimalBox::DecimalBox(QWidget* parent) : QDoubleSpinBox(parent) {}

bool DecimalBox::never_grouped() const { return std::max(std::abs(minimum()), std::abs(maximum())) < 1000.0; }

QString DecimalBox::as_decimal(const QString& text) const
{
    // A box without decimals has no decimal sign to read.
    if (decimals() == 0) return text;
    const QString point = locale().decimalPoint();
    if (point.size() != 1) return text;
    const QChar other = point[0] == QLatin1Char('.') ? QLatin1Char(',') : QLatin1Char('.');
    const qsizetype at = text.indexOf(other);
    // Two of them are thousands groups ("1.000.000"), and a text holding the
    // decimal sign already uses the other one as a group.
    if (at < 0 || text.indexOf(other, at + 1) >= 0 || text.contains(point[0])) return text;
    if (!never_grouped()) {
        qsizetype digits = 0;
        while (at + 1 + digits < text.size() && text[at + 1 + digits].isDigit()) ++digits;
        if (digits == 3) return text;
    }
    QString decimal = text;
    decimal[at] = point[0];
    return decimal;
}

QValidator::State DecimalBox::validate(QString& input, int& pos) const
{
    QString decimal = as_decimal(input);
    if (decimal == input) return QDoubleSpinBox::validate(input, pos);
    int decimal_pos = pos;
    const QValidator::State as_decimal_state = QDoubleSpinBox::validate(decimal, decimal_pos);
    // Where the sign can only be a decimal, the box shows the user's own.
    if (never_grouped()) {
        if (as_decimal_state != QValidator::Invalid) input = decimal;
        return as_decimal_state;
    }
    // A box that may hold thousands keeps the text as typed: "1.0" on its way
    // to "1.000" is a decimal too long for the box, and a group not yet whole.
    QString grouped = input;
    int grouped_pos = pos;
    return std::max(as_decimal_state, QDoubleSpinBox::validate(grouped, grouped_pos));
}

double DecimalBox::valueFromText(const QString& text) const
{
    QString decimal = as_decimal(text);
    int pos = 0;
    if (decimal != text && !never_grouped() && QDoubleSpinBox::validate(decimal, pos) != QValidator::Acceptable)
        return QDoubleSpinBox::valueFromText(text);
    return QDoubleSpinBox::valueFromText(decimal);
}

}  // namespace keldary::ui
