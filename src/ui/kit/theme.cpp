#include "ui/kit/theme.h"

#include "base/errors.h"
#include "base/logs.h"
#include "base/paths.h"

#include <QApplication>
#include <QFileInfo>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPointer>
#include <QPolygonF>
#include <QProxyStyle>
#include <QStandardPaths>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QVariant>
#include <QWidget>

#ifdef Q_OS_WIN
#include <QLibrary>
#endif

#include <filesystem>
#include <system_error>

namespace keldary::ui::theme {

namespace {

struct Palette {
    const char* background;
    const char* surface;
    const char* surface_alt;
    const char* border;
    const char* text;
    const char* text_muted;
    const char* accent;
    const char* accent_soft;
    const char* warning;
    const char* good;
    const char* danger;
    const char* mark_on_accent;
    const char* astronomical_night;
    const char* nautical_twilight;
};

constexpr Palette DARK = {"#0f1319", "#161c24", "#1c242f", "#2a3543", "#edf1f7", "#94a1b1", "#76a5f5",
                          "#1d2b41", "#d8ab61", "#58c48b", "#dc7878", "#0f1319", "#080a0e", "#0f1319"};
constexpr Palette LIGHT = {"#f4f6f9", "#ffffff", "#edf1f6", "#d5dde8", "#1c2633", "#637286", "#376fc4",
                           "#e4edfb", "#9b681a", "#23835b", "#b84c4c", "#ffffff", "#aebfd8", "#d7e1f0"};

QColor with_alpha(const QColor& c, int alpha)
{
    QColor copy(c);
    copy.setAlpha(alpha);
    return copy;
}

}  // namespace

// The module starts in the dark design, before any activation.
QColor BACKGROUND{DARK.background};
QColor SURFACE{DARK.surface};
QColor SURFACE_ALT{DARK.surface_alt};
QColor BORDER{DARK.border};
QColor TEXT{DARK.text};
QColor TEXT_MUTED{DARK.text_muted};
QColor ACCENT{DARK.accent};
QColor ACCENT_SOFT{DARK.accent_soft};
QColor WARNING{DARK.warning};
QColor GOOD{DARK.good};
QColor DANGER{DARK.danger};
QColor MARK_ON_ACCENT{DARK.mark_on_accent};

QColor ASTRONOMICAL_NIGHT{DARK.astronomical_night};
QColor NAUTICAL_TWILIGHT{DARK.nautical_twilight};
QColor MOON{DARK.warning};
QColor MOONLIGHT{with_alpha(QColor(DARK.warning), 40)};
QColor TARGET{DARK.accent};
QColor EXPOSED{with_alpha(QColor(DARK.text), 90)};
QColor EXPOSED_EDGE{with_alpha(QColor(DARK.text), 200)};

const std::map<QString, QColor> LINE_COLOURS = {
    {QStringLiteral("Ha"), QColor(200, 117, 132)},   {QStringLiteral("SII"), QColor(189, 135, 144)},
    {QStringLiteral("OIII"), QColor(112, 174, 178)}, {QStringLiteral("Hb"), QColor(131, 159, 198)},
    {QStringLiteral("RGB"), QColor(130, 169, 152)},
};

const QStringList MODES = {QStringLiteral("dark"), QStringLiteral("light")};

QColor line_colour(const QString& key)
{
    auto it = LINE_COLOURS.find(key);
    return it == LINE_COLOURS.end() ? ACCENT : it->second;
}

bool is_mode(const QString& mode) { return MODES.contains(mode); }

namespace {

struct NamedToken {
    const char* name;
    QColor* colour;
};

const std::array<NamedToken, 19>& named_tokens()
{
    static const std::array<NamedToken, 19> tokens = {{
        {"BACKGROUND", &BACKGROUND},
        {"SURFACE", &SURFACE},
        {"SURFACE_ALT", &SURFACE_ALT},
        {"BORDER", &BORDER},
        {"TEXT", &TEXT},
        {"TEXT_MUTED", &TEXT_MUTED},
        {"ACCENT", &ACCENT},
        {"ACCENT_SOFT", &ACCENT_SOFT},
        {"WARNING", &WARNING},
        {"GOOD", &GOOD},
        {"DANGER", &DANGER},
        {"MARK_ON_ACCENT", &MARK_ON_ACCENT},
        {"ASTRONOMICAL_NIGHT", &ASTRONOMICAL_NIGHT},
        {"NAUTICAL_TWILIGHT", &NAUTICAL_TWILIGHT},
        {"MOON", &MOON},
        {"MOONLIGHT", &MOONLIGHT},
        {"TARGET", &TARGET},
        {"EXPOSED", &EXPOSED},
        {"EXPOSED_EDGE", &EXPOSED_EDGE},
    }};
    return tokens;
}

}  // namespace

std::optional<QColor> colour_token(const QString& name)
{
    for (const auto& t : named_tokens())
        if (name == QLatin1String(t.name)) return *t.colour;
    return std::nullopt;
}

QColor colour_token(const QString& name, const QColor& fallback)
{
    auto c = colour_token(name);
    return c ? *c : fallback;
}

QStringList colour_token_names()
{
    QStringList names;
    for (const auto& t : named_tokens()) names << QString::fromLatin1(t.name);
    return names;
}

void activate(const QString& mode)
{
    const Palette& p = mode == QLatin1String("light") ? LIGHT : DARK;
    BACKGROUND = QColor(p.background);
    SURFACE = QColor(p.surface);
    SURFACE_ALT = QColor(p.surface_alt);
    BORDER = QColor(p.border);
    TEXT = QColor(p.text);
    TEXT_MUTED = QColor(p.text_muted);
    ACCENT = QColor(p.accent);
    ACCENT_SOFT = QColor(p.accent_soft);
    WARNING = QColor(p.warning);
    GOOD = QColor(p.good);
    DANGER = QColor(p.danger);
    MARK_ON_ACCENT = QColor(p.mark_on_accent);
    TARGET = ACCENT;
    ASTRONOMICAL_NIGHT = QColor(p.astronomical_night);
    NAUTICAL_TWILIGHT = QColor(p.nautical_twilight);
    MOONLIGHT = with_alpha(WARNING, 40);
    MOON = WARNING;
    EXPOSED = with_alpha(TEXT, 90);
    EXPOSED_EDGE = with_alpha(TEXT, 200);
}

QStringList font_families(const QString& current_family)
{
#ifdef Q_OS_MACOS
    // Asking Qt for a family it lacks makes it build its whole alias table
    // first, which costs tens of milliseconds at every start on macOS.
    return {current_family};
#else
    return {QStringLiteral("Segoe UI Variable Text"), QStringLiteral("Segoe UI"), current_family};
#endif
}

int text_height(int size)
{
    QFont font = QGuiApplication::font();
    font.setPixelSize(size);
    return QFontMetrics(font).height();
}

// ---- Generated images ----

namespace {

namespace fs = std::filesystem;

// Where the generated images go: the data folder's "ui", else (a data folder
// the program may not write) "ui" in the user's cache folder.
// The images only dress the controls, so a folder that cannot be had never
// ends the start: the start goes on to the catalogue, whose own window then
// tells the user that the data folder cannot be written.
fs::path ui_folder()
{
    const fs::path dir = keldary::data_dir() / "ui";
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (!ec) return dir;
    static bool told = false;
    if (!told) {
        told = true;
        keldary::log::get("keldary.ui.theme")
            .warning("cannot create " + dir.string() + ": " + ec.message() + "; the design's images go elsewhere");
    }
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (cache.isEmpty()) return dir;
    const fs::path fallback = fs::path(cache.toStdU16String()) / "ui";
    std::error_code cache_ec;
    fs::create_directories(fallback, cache_ec);
    // Without either folder the images are not written and the controls go
    // without their arrows and marks.
    return cache_ec ? dir : fallback;
}

// Forward-slash form of a path, as the style sheet names it.
QString generic(const fs::path& p) { return QString::fromStdU16String(p.generic_u16string()); }

using Draw = void (*)(QPainter&, const QColor&);

// Writes `stem`-rrggbb.png and its @2x twin unless they exist; returns the 1x path.
QString write_image(const fs::path& dir, const char* stem, const QColor& colour, Draw draw)
{
    const QString hex = colour.name(QColor::HexRgb).mid(1);
    QString normal;
    for (int scale : {1, 2}) {
        const QString name = QString::fromLatin1(stem) + QLatin1Char('-') + hex +
            (scale == 2 ? QStringLiteral("@2x") : QString()) + QStringLiteral(".png");
        const fs::path path = dir / name.toStdU16String();
        if (scale == 1) normal = generic(path);
        std::error_code ec;
        if (fs::is_regular_file(path, ec)) continue;  // an existing file is trusted as it is
        QImage image(14 * scale, 14 * scale, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.scale(scale, scale);
            draw(painter, colour);
        }
        // A failed write is retried at the next apply, since the file is still missing.
        if (!image.save(QString::fromStdU16String(path.u16string()), "PNG"))
            keldary::log::get("keldary.ui.theme").debug("could not write " + path.string());
    }
    return normal;
}

void draw_arrow(QPainter& p, const QColor& colour, double apex, double base)
{
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF({QPointF(3.5, base), QPointF(10.5, base), QPointF(7.0, apex)}));
}

void draw_arrow_up(QPainter& p, const QColor& c) { draw_arrow(p, c, 4.5, 9.5); }
void draw_arrow_down(QPainter& p, const QColor& c) { draw_arrow(p, c, 9.5, 4.5); }

void draw_check_mark(QPainter& p, const QColor& c)
{
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c, 1.8));
    p.drawPolyline(QPolygonF({QPointF(3.0, 7.6), QPointF(6.1, 10.6), QPointF(11.4, 3.6)}));
}

void draw_radio_mark(QPainter& p, const QColor& c)
{
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QPointF(7.0, 7.0), 3.5, 3.5);
}

}  // namespace

std::pair<QString, QString> stepper_arrows()
{
    const fs::path dir = ui_folder();
    QString up = write_image(dir, "arrow-up", TEXT_MUTED, draw_arrow_up);
    QString down = write_image(dir, "arrow-down", TEXT_MUTED, draw_arrow_down);
    return {up, down};
}

std::pair<QString, QString> indicator_marks()
{
    const fs::path dir = ui_folder();
    QString check = write_image(dir, "check-mark", MARK_ON_ACCENT, draw_check_mark);
    QString radio = write_image(dir, "radio-mark", MARK_ON_ACCENT, draw_radio_mark);
    return {check, radio};
}

// ---- The proxy style ----

namespace {

// Fusion paints an item view's check box as a frameless square in the Base
// colour, which is exactly the colour of a table row; a sheet rule cannot
// reach that indicator, so it is painted here.
class ItemViewCheckStyle : public QProxyStyle {
public:
    ItemViewCheckStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override
    {
        if (element == PE_IndicatorDockWidgetResizeHandle && option && painter) {
            painter->fillRect(option->rect, BORDER);
            return;
        }
        if (element != PE_IndicatorItemViewItemCheck || !option || !painter) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const bool enabled = option->state & State_Enabled;
        const bool checked = option->state & State_On;
        const QRectF box = QRectF(option->rect).adjusted(1, 1, -1, -1);
        if (box.isEmpty()) return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QColor fill, frame;
        if (checked && enabled) {
            fill = ACCENT;
            frame = ACCENT;
        } else {
            fill = option->palette.color(QPalette::Base);
            frame = enabled ? TEXT_MUTED : BORDER;
        }
        painter->setPen(QPen(frame, 1));
        painter->setBrush(fill);
        // Half a pixel in, so the 1 px frame lies on whole pixels.
        painter->drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), RADIUS_SM, RADIUS_SM);
        if (checked && enabled) {
            const double w = box.width(), h = box.height();
            painter->setBrush(Qt::NoBrush);
            painter->setPen(QPen(MARK_ON_ACCENT, std::max(1.4, 0.12 * w)));
            painter->drawPolyline(
                QPolygonF({box.topLeft() + QPointF(0.22 * w, 0.55 * h), box.topLeft() + QPointF(0.44 * w, 0.74 * h),
                           box.topLeft() + QPointF(0.78 * w, 0.28 * h)}));
        }
        painter->restore();
    }

    // The line between the main window's navigation and its pages, and the
    // one between a list and its detail in a workspace splitter: one pixel in
    // the border colour, as the sheet draws them where it styles their holder.
    // With the sheet on each part of a page, the holders carry none.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_DockWidgetSeparatorExtent) return 1;
        if (metric == PM_SplitterWidth && is_workspace_splitter(widget)) return 1;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        if (element == CE_Splitter && option && painter && is_workspace_splitter(widget)) {
            painter->fillRect(option->rect, BORDER);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    static bool is_workspace_splitter(const QWidget* widget)
    {
        if (!widget) return false;
        const QString component = widget->property("component").toString();
        return component == QLatin1String("project-workspace") || component == QLatin1String("split-workspace");
    }

    // Fusion puts a header's sort arrow at the far edge of its section, a
    // hand's width from a short heading over a wide column ("Name" in the
    // middle, the arrow at the end). The arrow goes right after the heading's
    // text instead, as long as the section has room for it there.
    QRect subElementRect(SubElement element, const QStyleOption* option, const QWidget* widget) const override
    {
        QRect rect = QProxyStyle::subElementRect(element, option, widget);
        // The dossier's tabs carry the sheet each on their own, its tab widget
        // none: its pages keep the place under the pane's one-pixel top
        // border, which the sheet gives them where it styles the tab widget.
        if (element == SE_TabWidgetTabContents && widget && widget->objectName() == QLatin1String("projectTabs"))
            return rect.adjusted(0, 1, 0, 0);
        const auto* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (element != SE_HeaderArrow || !header || header->orientation != Qt::Horizontal ||
            header->direction == Qt::RightToLeft || header->text.isEmpty() || rect.isEmpty())
            return rect;
        const QRect label = QProxyStyle::subElementRect(SE_HeaderLabel, option, widget);
        // Headings are drawn semi-bold by the sheet: measure them so.
        QFont font = widget ? widget->font() : QApplication::font();
        font.setWeight(QFont::DemiBold);
        const int text = std::min(QFontMetrics(font).horizontalAdvance(header->text), label.width());
        int text_end = label.left() + text;
        if (header->textAlignment & Qt::AlignRight)
            text_end = label.right();
        else if (header->textAlignment & Qt::AlignHCenter)
            text_end = label.left() + (label.width() + text) / 2;
        if (text_end + SPACE_XS < rect.left()) rect.moveLeft(text_end + SPACE_XS);
        return rect;
    }
};

}  // namespace

QStyle* make_item_view_check_style() { return new ItemViewCheckStyle(); }

// ---- Applying ----

namespace {

// Qt answers a changed application sheet by re-polishing every widget, and
// that re-polish also walks into the children of each one: a widget is
// polished again for every ancestor it has (with every section open, 2,700
// styled widgets took some 29,000 polishes). Taking the sheet away and setting
// the new one polishes each widget once per step instead, and ends in the same
// look, since the style beneath the sheet stays the same object.
void replace_style_sheet(QApplication& app, const QString& sheet)
{
    app.setStyleSheet(QString());
    app.setStyleSheet(sheet);
}

}  // namespace

void apply(QApplication* app, const QString& mode) { apply(*app, mode); }

void apply(QApplication& app, const QString& requested)
{
    const QString mode = is_mode(requested) ? requested : QStringLiteral("dark");
    activate(mode);

    // Each of the style, the font, the palette and the sheet, once set, makes
    // Qt polish every widget of the application again; with every section
    // open that is thousands of widgets each time. The style and the font are
    // the same in both designs, so a design switch only sets what changed.
    static QPointer<QStyle> installed;
    if (!installed) {
        app.setStyle(QStringLiteral("Fusion"));
        installed = make_item_view_check_style();
        app.setStyle(installed);
    }

    // The font comes before the sheet: the sheet measures its control heights
    // with text_height, which reads the application font. The family Qt really
    // uses is taken, so applying twice does not grow the family list.
    QFont font = QApplication::font();
    font.setFamilies(font_families(QFontInfo(font).family()));
    font.setPixelSize(FONT_BODY);
    if (!(font == QApplication::font())) QApplication::setFont(font);

    QPalette palette;
    const auto set = [&palette](QPalette::ColorRole role, const QColor& colour) {
        palette.setColor(QPalette::All, role, colour);
    };
    set(QPalette::Window, BACKGROUND);
    set(QPalette::WindowText, TEXT);
    set(QPalette::Base, SURFACE);
    set(QPalette::AlternateBase, SURFACE_ALT);
    set(QPalette::Text, TEXT);
    set(QPalette::Button, SURFACE);
    set(QPalette::ButtonText, TEXT);
    set(QPalette::ToolTipBase, SURFACE_ALT);
    set(QPalette::ToolTipText, TEXT);
    set(QPalette::Highlight, ACCENT);
    set(QPalette::HighlightedText, BACKGROUND);
    set(QPalette::PlaceholderText, TEXT_MUTED);
    set(QPalette::Link, ACCENT);
    palette.setColor(QPalette::Disabled, QPalette::Text, TEXT_MUTED);
    palette.setColor(QPalette::Disabled, QPalette::ButtonText, TEXT_MUTED);
    palette.setColor(QPalette::Disabled, QPalette::WindowText, TEXT_MUTED);
    if (!(palette == QApplication::palette())) QApplication::setPalette(palette);

    const QString sheet = style_sheet();
    if (style_sheets_scoped()) {
        restyle_scopes(sheet);
        return;
    }
    if (sheet == app.styleSheet()) return;
    if (app.styleSheet().isEmpty())
        app.setStyleSheet(sheet);
    else
        replace_style_sheet(app, sheet);
}

bool apply_window_chrome(QWidget* window, const QString& mode)
{
#ifdef Q_OS_WIN
    if (!window) return false;
    using SetAttribute = long(__stdcall*)(void*, unsigned long, const void*, unsigned long);
    QLibrary dwm(QStringLiteral("dwmapi"));
    auto call = reinterpret_cast<SetAttribute>(dwm.resolve("DwmSetWindowAttribute"));
    if (!call) return false;
    const qint32 value = mode == QLatin1String("light") ? 0 : 1;
    void* handle = reinterpret_cast<void*>(window->winId());
    if (!handle) return false;
    // 20 is the dark-caption attribute of current releases, 19 its number on
    // older Windows 10 builds.
    for (unsigned long attribute : {20UL, 19UL})
        if (call(handle, attribute, &value, sizeof(value)) == 0) return true;
    return false;
#else
    Q_UNUSED(window);
    Q_UNUSED(mode);
    return false;
#endif
}

void repolish(QWidget* widget)
{
    if (!widget) return;
    cover_in_scope(widget);
    QStyle* style = widget->style();
    style->unpolish(widget);
    style->polish(widget);
    // A border or padding of the new rules changes the room inside: a frame
    // reads its width again and its layout moves the content only on this.
    QEvent changed(QEvent::StyleChange);
    QCoreApplication::sendEvent(widget, &changed);
    widget->update();
}

void set_style_property(QWidget* widget, const char* name, const QVariant& value)
{
    if (!widget) return;
    if (widget->property(name) == value) return;
    widget->setProperty(name, value);
    repolish(widget);
}

}  // namespace keldary::ui::theme
