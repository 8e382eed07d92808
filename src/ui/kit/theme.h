#pragma once
// The design system: named design values (tokens) of the two designs, the
// application-wide look built from them, and the one generated style sheet.
//
// Colour tokens are plain global values that `apply` rebinds; read them at the
// moment you paint or build (`theme::ACCENT`), never keep a copy across a
// design switch. Everything here is GUI-thread only.
#include <QColor>
#include <QString>
#include <QStringList>

#include <array>
#include <map>
#include <optional>
#include <utility>
#include <vector>

class QApplication;
class QStyle;
class QVariant;
class QWidget;

namespace keldary::ui::theme {

// ---- Palette colour tokens (rebound by every design activation) ----
extern QColor BACKGROUND;
extern QColor SURFACE;
extern QColor SURFACE_ALT;
extern QColor BORDER;
extern QColor TEXT;
extern QColor TEXT_MUTED;
extern QColor ACCENT;
extern QColor ACCENT_SOFT;
extern QColor WARNING;
extern QColor GOOD;
extern QColor DANGER;
extern QColor MARK_ON_ACCENT;

// ---- Night-chart tokens (rebound too) ----
extern QColor ASTRONOMICAL_NIGHT;
extern QColor NAUTICAL_TWILIGHT;
extern QColor MOON;
extern QColor MOONLIGHT;
extern QColor TARGET;
extern QColor EXPOSED;
extern QColor EXPOSED_EDGE;

// Colour of each emission line's band; the same in both designs, never rebound.
extern const std::map<QString, QColor> LINE_COLOURS;
// The band colour of a line key, `ACCENT` for a key without one.
QColor line_colour(const QString& key);

// The design names. A stored name outside this list means "dark".
extern const QStringList MODES;
bool is_mode(const QString& mode);

// The colour token of that name ("GOOD", "TEXT_MUTED", "MOONLIGHT", ...) in the
// design active now; absent for a name that is not a colour token.
std::optional<QColor> colour_token(const QString& name);
// Same, with a fallback for an unknown name.
QColor colour_token(const QString& name, const QColor& fallback);
// Names of every colour token, palette first, then the night-chart tokens.
QStringList colour_token_names();

// ---- Spacing scale (px) ----
constexpr int SPACE_HAIR = 2;
constexpr int SPACE_XS = 4;
constexpr int SPACE_SM = 8;
constexpr int SPACE_MD = 12;
constexpr int SPACE_LG = 16;
constexpr int SPACE_XL = 24;
constexpr int SPACE_XXL = 32;
// The scale with a zero step in front, index 0 to 7.
constexpr std::array<int, 8> SPACES = {0, 2, 4, 8, 12, 16, 24, 32};

// ---- Type scale (px) ----
constexpr int FONT_CAPTION = 11;
constexpr int FONT_LABEL = 12;
constexpr int FONT_BODY = 13;
constexpr int FONT_LEAD = 15;
constexpr int FONT_TITLE = 18;
constexpr int FONT_HEADLINE = 22;
constexpr int FONT_DISPLAY = 28;

// ---- Shape (px) ----
constexpr int RADIUS_SM = 6;
constexpr int RADIUS_MD = 8;
constexpr int RADIUS_LG = 10;
constexpr int FOCUS_WIDTH = 2;

// ---- Rail and sidebar widths (px) ----
constexpr int NAV_RAIL_MIN = 190;
constexpr int NAV_TREE_MAX = 206;
constexpr int NAV_DOCK_MAX = 212;
constexpr int NAV_RAIL_COLLAPSED = 66;
constexpr int NAV_DOCK_COLLAPSED_MAX = 74;
constexpr int NAV_INDENT = 12;
constexpr int BROWSER_RAIL_MIN = 220;
constexpr int BROWSER_RAIL_MAX = 336;
constexpr int LIST_RAIL_MIN = 288;
constexpr int LIST_RAIL_MAX = 420;
constexpr int CATALOG_SIDEBAR_MIN = 320;
constexpr int CATALOG_TREE_MIN = 288;

// Rebinds every colour token to the design `mode` ("light" exactly gives the
// light design, anything else the dark one). Called by `apply`; tests and the
// render mode may call it to get the tokens without touching the application.
void activate(const QString& mode);

// The interface face's family list for the family Qt reports: on macOS that
// family alone, elsewhere "Segoe UI Variable Text", "Segoe UI", then it.
QStringList font_families(const QString& current_family);

// Height in pixels of one line (ascent + descent) of the application font at
// pixel size `size`. Measures the font `apply` set; before that Qt's default.
int text_height(int size);

// Turns a design name into the look of the whole application: palette tokens,
// Fusion with the item-view check painter, the 13 px interface font, the Qt
// palette and the generated style sheet (its images written on first use).
// Throws OSError when the data folder's "ui" cannot be created.
void apply(QApplication& app, const QString& mode = QStringLiteral("dark"));
void apply(QApplication* app, const QString& mode = QStringLiteral("dark"));

// Hands the style sheet to windows and parts of windows instead of the
// application. Qt re-styles every widget of the application whenever the
// application's sheet changes, hidden ones too; with the sheet on each window
// and on each child of a container marked by `give_sheet_to_children`, a
// design switch re-styles what is shown within a few short turns, before the
// window paints again, and every hidden part when it is next shown. Windows,
// dialogs and the children of marked containers get the sheet when they are
// first polished; popups and tooltips take it from the widget they belong to.
// Call once, before `apply`; the application's own sheet stays empty from then
// on. `scoped` false gives the sheet back to the application.
void scope_style_sheets(QApplication& app, bool scoped = true);
bool style_sheets_scoped();
// Marks a container (the main window, its page stack) whose children are
// styled one by one; the container itself gets no sheet. Call before the
// container is first shown. Without scoped sheets this does nothing.
// `parts_keep_their_shape` says the children hold the same kinds of widgets
// all along (a window's bars, the categories of a settings page): each then
// carries only the rules its widgets use, and parses that much less at each
// design switch. Parts that build rows of new kinds after they are shown
// (pages, tabs) would be re-styled whole for each such kind: leave it off.
void give_sheet_to_children(QWidget* container, bool parts_keep_their_shape = false);
// Marks a widget that builds rows of new kinds after it is first shown (a
// page): shown as a window of its own too, it keeps the whole sheet rather
// than being re-styled whole for each new kind, which would also make its
// drop-downs build their lists before anyone opens them.
void builds_rows_after_shown(QWidget* part);
// The part whose sheet styles the widget (itself, a window, or a child of a
// marked container); null when none does.
QWidget* sheet_scope(const QWidget* widget);
// A part still styled in the previous design, waiting to be shown.
bool sheet_is_stale(const QWidget* scope);
// Whether hidden parts take a new design ahead, a moment after the last
// switch, or only when they are shown (for tests that look at what a part
// still in the previous design shows first). On by default.
void restyle_hidden_parts_ahead(bool ahead);

// Asks the window manager for a dark or light native caption. Only Windows has
// one to ask; everywhere else this does nothing and returns false.
bool apply_window_chrome(QWidget* window, const QString& mode = QStringLiteral("dark"));

// The style `apply` installs: Fusion inside a proxy that paints item-view
// check boxes in the design's colours (a sheet rule cannot reach them).
QStyle* make_item_view_check_style();

// Re-applies the style sheet to a widget whose selecting property or object
// name changed while it was shown (Qt does not do this by itself).
void repolish(QWidget* widget);
// Sets a dynamic property and repolishes when the value actually changed.
void set_style_property(QWidget* widget, const char* name, const QVariant& value);

// ---- The generated style sheet (internals, exposed for tests and benches) ----

// One rule: its position in the sheet, its selector and its declarations with
// token names standing for their values.
struct SheetRule {
    int position;
    const char* selector;
    const char* declarations;
};
// Every rule in sheet order (ascending position).
const std::vector<SheetRule>& sheet_rules();
// The position after which the role-addressed half begins (the divider).
constexpr int SHEET_NAMED_HALF_END = 188;

// Heights derived from the application font each time the sheet is built.
struct DerivedHeights {
    int control;               // text_height(FONT_BODY) + SPACE_MD
    int control_compact;       // text_height(FONT_BODY) + SPACE_SM
    int control_lead_compact;  // text_height(FONT_LEAD) + SPACE_SM
    int pill;                  // text_height(FONT_LABEL) + SPACE_XS
    int badge;                 // text_height(FONT_BODY) + SPACE_XS
};
DerivedHeights derived_heights();

// The four image urls the sheet names (absolute, forward slashes).
struct SheetImages {
    QString arrow_up, arrow_down, check_mark, radio_mark;
};

// One rule rendered with the active tokens: "selector { a; b }".
QString render_rule(const SheetRule& rule, const DerivedHeights& heights, const SheetImages& images);
// The whole sheet for the active tokens; writes the missing images first.
QString style_sheet();
// The whole sheet for given heights and images, without touching the disk.
QString build_style_sheet(const DerivedHeights& heights, const SheetImages& images);

// With scoped sheets: gives `sheet` to every part, those shown at once and the
// hidden ones when they are next shown. Called by `apply`.
void restyle_scopes(const QString& sheet);
// With scoped sheets: a widget renamed or moved into a part that carries only
// the rules its widgets need gets the rules its new name asks for.
void cover_in_scope(QWidget* widget);

// Writes the missing stepper arrows / check and radio marks into the data
// folder's "ui" (1x and @2x) and returns the normal-size paths, forward slashes.
std::pair<QString, QString> stepper_arrows();
std::pair<QString, QString> indicator_marks();

// How a path is written inside url(...): quoted, so blanks and parentheses in
// the data folder's path cannot end the url early.
QString css_url(const QString& path);

}  // namespace keldary::ui::theme
