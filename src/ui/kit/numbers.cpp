/*
 * Formats numbers for display by taking finished text and swapping its decimal points for the
 * default QLocale's sign.
 */
#include "ui/kit/numbers.h"

#include "base/text.h"

#include <QLocale>

namespace keldary::ui {

QString decimals_in_language(const std::string& text)
{
    QString out = QString::fromStdString(text);
    const QString point = QLocale().decimalPoint();
    if (point == QStringLiteral(".")) return out;
    // The bounds keep both neighbours inside the text, so a leading or trailing point stays: "10.5
    // h." becomes "10,5 h.".
    for (qsizetype i = 1; i + 1 < out.size(); ++i)
        if (out[i] == QLatin1Char('.') && out[i - 1].isDigit() && out[i + 1].isDigit()) out.replace(i, 1, point);
    return out;
}

QString count_text(qint64 n) { return QLocale().toString(qlonglong(n)); }

QString number_g(double value) { return decimals_in_language(format_g(value)); }

QString number_fixed(double value, int decimals) { return decimals_in_language(format_fixed(value, decimals)); }

}  // namespace keldary::ui
