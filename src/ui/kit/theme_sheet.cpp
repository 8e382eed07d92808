// Builds the application style sheet from the rule table and the active tokens.
#include "ui/kit/theme.h"

#include "base/errors.h"

#include <QColor>

#include <cstring>
#include <string_view>

namespace keldary::ui::theme {

namespace {

QString px(int value) { return QString::number(value) + QStringLiteral("px"); }

// The substitution for one upper-case name in a declaration.
QString token_text(std::string_view name, const DerivedHeights& h, const SheetImages& images)
{
    struct Size {
        const char* name;
        int value;
    };
    static constexpr Size sizes[] = {
        {"SPACE_HAIR", SPACE_HAIR},       {"SPACE_XS", SPACE_XS},         {"SPACE_SM", SPACE_SM},
        {"SPACE_MD", SPACE_MD},           {"SPACE_LG", SPACE_LG},         {"SPACE_XL", SPACE_XL},
        {"SPACE_XXL", SPACE_XXL},         {"FONT_CAPTION", FONT_CAPTION}, {"FONT_LABEL", FONT_LABEL},
        {"FONT_BODY", FONT_BODY},         {"FONT_LEAD", FONT_LEAD},       {"FONT_TITLE", FONT_TITLE},
        {"FONT_HEADLINE", FONT_HEADLINE}, {"FONT_DISPLAY", FONT_DISPLAY}, {"RADIUS_SM", RADIUS_SM},
        {"RADIUS_MD", RADIUS_MD},         {"RADIUS_LG", RADIUS_LG},       {"FOCUS_WIDTH", FOCUS_WIDTH},
    };
    // Sizes are matched first, then heights and image marks, and colours last, so a colour sharing
    // a size's name is never reached. Matching is on the whole name: CONTROL does not catch
    // CONTROL_COMPACT.
    for (const auto& s : sizes)
        if (name == s.name) return px(s.value);
    if (name == "CONTROL") return px(h.control);
    if (name == "CONTROL_COMPACT") return px(h.control_compact);
    if (name == "CONTROL_LEAD_COMPACT") return px(h.control_lead_compact);
    if (name == "PILL") return px(h.pill);
    if (name == "BADGE") return px(h.badge);
    if (name == "ARROW_UP_URL") return css_url(images.arrow_up);
    if (name == "ARROW_DOWN_URL") return css_url(images.arrow_down);
    if (name == "CHECK_MARK_URL") return css_url(images.check_mark);
    if (name == "RADIO_MARK_URL") return css_url(images.radio_mark);
    // The view points into the middle of a declaration and has no terminator of its own, so its
    // length must be passed along.
    if (auto colour = colour_token(QString::fromLatin1(name.data(), int(name.size()))))
        return colour->name(QColor::HexRgb);
    // A misspelt token stops the build of the sheet here instead of leaving its raw name in the
    // output.
    throw ValueError("unknown token in style sheet: " + std::string(name));
}

bool is_name_start(char c) { return c >= 'A' && c <= 'Z'; }
bool is_name_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Substitutes every token name (with an optional .lighter(n) or .darker(n))
// in a declaration list.
void substitute(QString& out, const char* text, const DerivedHeights& h, const SheetImages& images)
{
    const std::string_view s(text);
    size_t i = 0;
    while (i < s.size()) {
        // A name starts at a capital that does not follow another name character or '#', so hex
        // colours pass through: in #1A2B, A follows 1 and B follows 2, and both are copied as they
        // are. A capital after a lower-case letter does start a name, so mixed-case words in
        // declarations are looked up as tokens.
        if (!is_name_start(s[i]) || (i > 0 && (is_name_char(s[i - 1]) || s[i - 1] == '#'))) {
            // Starting at i + 1 moves the scan on by at least one character, even when s[i] is
            // itself a capital, as in #FFF.
            size_t j = i + 1;
            while (j < s.size() && !is_name_start(s[j])) ++j;
            out += QLatin1String(s.data() + i, qsizetype(j - i));
            i = j;
            continue;
        }
        size_t j = i;
        while (j < s.size() && is_name_char(s[j])) ++j;
        const std::string_view name = s.substr(i, j - i);
        // X.lighter(n) / X.darker(n): Qt's lighter or darker colour of token X.
        for (const char* op : {".lighter(", ".darker("}) {
            const size_t len = std::strlen(op);
            // When the name ends the text, j equals s.size(); compare accepts that position and
            // simply finds no match.
            if (s.compare(j, len, op) == 0) {
                const size_t close = s.find(')', j + len);
                // The factor is a percentage, as Qt defines it: lighter(150) is 50% brighter,
                // darker(200) halves the brightness.
                const int factor = std::stoi(std::string(s.substr(j + len, close - j - len)));
                auto colour = colour_token(QString::fromLatin1(name.data(), int(name.size())));
                if (!colour) throw ValueError("unknown colour in style sheet: " + std::string(name));
                // op[1] is the letter after the dot, which tells the two operators apart.
                const QColor derived = op[1] == 'l' ? colour->lighter(factor) : colour->darker(factor);
                out += derived.name(QColor::HexRgb);
                i = close + 1;
                // Leaves the operator loop and also skips the plain substitution below, which
                // would otherwise append the base token after the derived colour.
                goto next;
            }
        }
        out += token_text(name, h, images);
        i = j;
    next:;
    }
}

}  // namespace

QString css_url(const QString& path)
{
    QString escaped = path;
    // Backslashes go first. In the other order, the backslash added before a quote would itself be
    // doubled, and the quote would end the string early.
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    escaped.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QStringLiteral("url(\"") + escaped + QStringLiteral("\")");
}

DerivedHeights derived_heights()
{
    const int body = text_height(FONT_BODY);
    // The values are positional and must follow the member order of DerivedHeights; two swapped
    // integers would still compile.
    return DerivedHeights{body + SPACE_MD, body + SPACE_SM, text_height(FONT_LEAD) + SPACE_SM,
                          text_height(FONT_LABEL) + SPACE_XS, body + SPACE_XS};
}

QString render_rule(const SheetRule& rule, const DerivedHeights& heights, const SheetImages& images)
{
    // The selector bypasses substitution, so capitals in widget class names are kept.
    QString out = QString::fromLatin1(rule.selector);
    out += QStringLiteral(" { ");
    substitute(out, rule.declarations, heights, images);
    out += QStringLiteral(" }");
    return out;
}

QString build_style_sheet(const DerivedHeights& heights, const SheetImages& images)
{
    QString sheet;
    sheet.reserve(64 * 1024);
    bool divided = false;
    for (const SheetRule& rule : sheet_rules()) {
        // Relies on the rules arriving in ascending position; the flag puts the divider once,
        // before the first rule past the named half.
        if (rule.position > SHEET_NAMED_HALF_END && !divided) {
            divided = true;
            // Below: rules addressed by card, role, tone, chip and component.
            // New panels declare what they are and need no rule of their own.
            sheet += QStringLiteral("/* role-addressed rules: card, role, tone, chip, component */\n");
        }
        sheet += render_rule(rule, heights, images);
        sheet += QLatin1Char('\n');
    }
    return sheet;
}

// The sheet holds finished pixel sizes and colours as text, so a later change of token or text
// height shows only after building it again.
QString style_sheet()
{
    const auto [up, down] = stepper_arrows();
    const auto [check, radio] = indicator_marks();
    return build_style_sheet(derived_heights(), SheetImages{up, down, check, radio});
}

}  // namespace keldary::ui::theme
