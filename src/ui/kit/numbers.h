#pragma once
// Numbers on screen follow the interface language: "0,5 s" in German, "0.5 s"
// in English, like the spin boxes beside them. The digits are the stored
// formats' (general format, half-to-even fixed decimals); only the decimal
// sign is the language's, and no thousands separator is added to them.
// Counts are written as a counted text ("%Ln frame(s)") writes them, with the
// language's thousands separator: "5,603" in English, "5.603" in German.
#include <QString>

#include <string>

namespace keldary::ui {

// A count of things (frames, files, nights) as the interface language writes
// it; the same digits a counted text's %Ln gives.
QString count_text(qint64 n);
// format_g of the value, with the language's decimal sign.
QString number_g(double value);
// format_fixed of the value, with the language's decimal sign.
QString number_fixed(double value, int decimals);
// A text made of figures by a lower layer ("10.5 h", "24× · 0.5 s"): every
// point between two digits becomes the language's decimal sign.
QString decimals_in_language(const std::string& text);

}  // namespace keldary::ui
