// The style sheet given to windows and window parts rather than to the
// application, so that a design switch re-styles only what is shown.
#include "ui/kit/theme.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QPainter>
#include <QPalette>
#include <QPointer>
#include <QSet>
#include <QSplitterHandle>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <vector>

namespace keldary::ui::theme {

namespace {

// Set by restyle_hidden_parts_ahead.
bool g_restyle_ahead = true;

// Set by builds_rows_after_shown.
constexpr const char* kRowsAfterShown = "keldaryRowsAfterShown";

// The object whose sheet a widget inherits, as Qt walks it: a tooltip's label
// is styled by the widget it explains, everything else by its parent.
const QObject* style_parent(const QObject* object)
{
    if (qstrcmp(object->metaObject()->className(), "QTipLabel") == 0)
        if (auto* explained = qvariant_cast<QObject*>(object->property("_q_stylesheet_parent"))) return explained;
    return object->parent();
}


// What a sheet rule can style: the last part of each of its selectors, read
// as the type it names (with every type deriving from it) and the object
// name it asks for. Qt matches the rest of a selector against the widgets
// above; only the last part has to be a widget of the part the sheet is on.
struct RuleSubject {
    QByteArray type;  // empty for any type
    QByteArray name;  // empty for any object name
};

// One rule of a sheet written one rule to a line ("selector { ... }").
struct SheetLine {
    QString text;
    std::vector<RuleSubject> subjects;
    bool everywhere = false;  // a tooltip's rule: any part's tooltip may need it
};

// Where in a selector text the characters `is_mark` picks stand outside
// attribute brackets and quoted values.
template <class Mark>
std::vector<int> top_level(const QString& selector, Mark is_mark)
{
    std::vector<int> at;
    int depth = 0;
    QChar quote;
    for (int i = 0; i < selector.size(); ++i) {
        const QChar c = selector.at(i);
        if (!quote.isNull()) {
            if (c == quote) quote = QChar();
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
        } else if (c == QLatin1Char('[')) {
            ++depth;
        } else if (c == QLatin1Char(']')) {
            --depth;
        } else if (depth == 0 && is_mark(c)) {
            at.push_back(i);
        }
    }
    return at;
}

// The last compound of a selector: after its last combinator.
QString last_compound(const QString& selector)
{
    const std::vector<int> combinators = top_level(selector, [](QChar c) {
        return c.isSpace() || c == QLatin1Char('>') || c == QLatin1Char('+') || c == QLatin1Char('~');
    });
    return combinators.empty() ? selector : selector.mid(combinators.back() + 1);
}

QStringList split_selectors(const QString& selectors)
{
    QStringList out;
    int start = 0;
    for (const int comma : top_level(selectors, [](QChar c) { return c == QLatin1Char(','); })) {
        out << selectors.mid(start, comma - start).trimmed();
        start = comma + 1;
    }
    out << selectors.mid(start).trimmed();
    return out;
}

bool is_name_char(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'); }

RuleSubject subject_of(const QString& compound)
{
    RuleSubject subject;
    int i = 0;
    while (i < compound.size() && is_name_char(compound.at(i))) ++i;
    // A class inside a namespace is written with "--" for "::".
    subject.type = compound.left(i).replace(QLatin1String("--"), QLatin1String("::")).toLatin1();
    // The object name, outside any attribute's brackets.
    int depth = 0;
    for (int j = i; j < compound.size(); ++j) {
        const QChar c = compound.at(j);
        if (c == QLatin1Char('[')) ++depth;
        if (c == QLatin1Char(']')) --depth;
        if (depth == 0 && c == QLatin1Char('#')) {
            int end = j + 1;
            while (end < compound.size() && is_name_char(compound.at(end))) ++end;
            subject.name = compound.mid(j + 1, end - j - 1).toLatin1();
            break;
        }
    }
    return subject;
}

// The sheet's rules, or nothing when the sheet is not written one rule to a
// line (comment lines aside): such a sheet is only ever given whole.
std::vector<SheetLine> sheet_lines(const QString& sheet)
{
    std::vector<SheetLine> lines;
    for (const QString& raw : sheet.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || (line.startsWith(QLatin1String("/*")) && line.endsWith(QLatin1String("*/")))) continue;
        const qsizetype open = line.indexOf(QLatin1Char('{'));
        if (open <= 0 || !line.endsWith(QLatin1Char('}')) || line.indexOf(QLatin1Char('{'), open + 1) >= 0 ||
            line.indexOf(QLatin1Char('}')) != line.size() - 1)
            return {};
        SheetLine rule;
        rule.text = line;
        for (const QString& selector : split_selectors(line.left(open).trimmed())) {
            RuleSubject subject = subject_of(last_compound(selector));
            if (subject.type == "QToolTip") rule.everywhere = true;
            rule.subjects.push_back(std::move(subject));
        }
        lines.push_back(std::move(rule));
    }
    return lines;
}

// What a widget can be addressed by: each type it is (Qt matches a type
// selector against every class the widget derives from) and its object name.
// A tooltip's label answers only to QToolTip, whose rules every part keeps.
void add_keys(const QWidget* widget, QSet<QByteArray>& keys)
{
    const QMetaObject* meta = widget->metaObject();
    if (qstrcmp(meta->className(), "QTipLabel") == 0) return;
    for (; meta; meta = meta->superClass()) keys.insert(QByteArray(meta->className()));
    if (!widget->objectName().isEmpty()) keys.insert('#' + widget->objectName().toLatin1());
    // A combo box makes its list when it is first asked for it, often after
    // its part took its rules: the part has them from the start, rather
    // than being re-styled whole for the list.
    if (qobject_cast<const QComboBox*>(widget))
        for (const char* list :
             {"QComboBoxPrivateContainer", "QComboBoxListView", "QComboBoxPrivateScroller", "QListView",
              "QAbstractItemView", "QAbstractScrollArea", "QFrame", "QScrollBar", "QAbstractSlider"})
            keys.insert(QByteArray(list));
}

bool keys_cover(const QWidget* widget, const QSet<QByteArray>& keys)
{
    const QMetaObject* meta = widget->metaObject();
    if (qstrcmp(meta->className(), "QTipLabel") == 0) return true;
    for (; meta; meta = meta->superClass())
        if (!keys.contains(QByteArray::fromRawData(meta->className(), qsizetype(qstrlen(meta->className())))))
            return false;
    return widget->objectName().isEmpty() || keys.contains('#' + widget->objectName().toLatin1());
}

bool may_style(const SheetLine& rule, const QSet<QByteArray>& keys)
{
    if (rule.everywhere) return true;
    for (const RuleSubject& subject : rule.subjects) {
        if (!subject.type.isEmpty() && subject.type != "*" && !keys.contains(subject.type)) continue;
        if (!subject.name.isEmpty() && !keys.contains('#' + subject.name)) continue;
        return true;
    }
    return false;
}

class SheetScopes : public QObject {
public:
    using QObject::QObject;

    QWidget* scope_of(const QObject* object) const
    {
        for (const QObject* o = object; o; o = style_parent(o))
            if (o->isWidgetType() && scopes_.contains(static_cast<const QWidget*>(o)))
                return const_cast<QWidget*>(static_cast<const QWidget*>(o));
        return nullptr;
    }

    bool is_stale(const QWidget* scope) const
    {
        auto it = scopes_.constFind(scope);
        return it != scopes_.constEnd() && it.value() != generation_;
    }

    void add_container(QWidget* container)
    {
        if (containers_.contains(container)) return;
        containers_.insert(container);
        connect(container, &QObject::destroyed, this, [this, container] {
            containers_.remove(container);
            shaped_.remove(container);
        });
    }

    void shape_kept_by_parts_of(QWidget* container) { shaped_.insert(container); }

    void set_sheet(const QString& sheet)
    {
        if (sheet == sheet_) return;
        sheet_ = sheet;
        lines_ = sheet_lines(sheet);
        ++generation_;
        // What is shown now takes the new design before the window paints
        // again; the rest when it is shown (see eventFilter).
        shown_.clear();
        waiting_.clear();
        for (auto it = scopes_.constBegin(); it != scopes_.constEnd(); ++it) {
            auto* part = const_cast<QWidget*>(it.key());
            if (part->isVisible())
                shown_.emplace_back(part);
            else
                waiting_.emplace_back(part);
        }
        restyle_shown();
        // The hidden parts follow one at a time, each after a pause in which
        // the window's thread has nothing to do, so a page opened a moment
        // later is mostly ready; a part too large for a step waits until it
        // is shown. They start once the design has been left alone for a
        // moment: begun at once, their steps ran into the next click of a
        // quick series and made one long freeze with it, and each click threw
        // away what the one before had re-styled ahead.
        if (!waiting_.empty() && g_restyle_ahead) restyle_next_after_pause(generation_, kQuietBeforeHiddenMs);
    }

    // Styles the windows that exist already (the sheet moves off the application).
    void adopt_existing()
    {
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->testAttribute(Qt::WA_WState_Polished) && is_candidate(window)) adopt(window);
    }

    // Takes the sheet off every part; returns it.
    QString release()
    {
        std::vector<QPointer<QWidget>> parts;
        for (auto it = scopes_.constBegin(); it != scopes_.constEnd(); ++it)
            parts.emplace_back(const_cast<QWidget*>(it.key()));
        scopes_.clear();
        containers_.clear();
        shaped_.clear();
        for (const QWidget* probe : std::as_const(probes_)) disconnect(probe, &QObject::destroyed, this, nullptr);
        probes_.clear();
        for (const QWidget* part : std::as_const(deferred_)) disconnect(part, &QObject::destroyed, this, nullptr);
        deferred_.clear();
        menu_palette_generation_ = ~0ULL;
        filtered_.clear();
        waiting_.clear();
        shown_.clear();
        release_painting();
        for (const auto& part : parts)
            if (part) part->setStyleSheet(QString());
        return sheet_;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::PaletteChange && measured_menu_ &&
            qstrcmp(watched->metaObject()->className(), "QComboBoxPrivateContainer") == 0)
            note_menu_palette();
        if ((type != QEvent::Polish && type != QEvent::Show && type != QEvent::ParentChange) ||
            !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (type == QEvent::ParentChange) {
            drop_sheet_once_placed(widget);
            if (widget->testAttribute(Qt::WA_WState_Polished)) cover(widget, true);
            return false;
        }
        if (type == QEvent::Show && deferred_.remove(widget)) {
            disconnect(widget, &QObject::destroyed, this, nullptr);
            take_in(widget);
            return false;
        }
        if (type == QEvent::Show && probes_.contains(widget)) {
            // A menu polished empty and shown after all: a real menu, styled whole.
            probes_.remove(widget);
            disconnect(widget, &QObject::destroyed, this, nullptr);
            if (!scope_of(widget)) adopt(widget);
            return false;
        }
        if (type == QEvent::Show && widget->isWindow()) take_design_of_hidden_part(widget);
        auto it = scopes_.constFind(widget);
        if (it != scopes_.constEnd()) {
            // Show comes before the first paint: a part hidden during a switch
            // is never seen in the old design.
            if (type == QEvent::Show && it.value() != generation_) {
                shown_.emplace_back(widget);
                if (slicing_)
                    hold_painting(widget->window());
                else
                    restyle_shown();
            }
            return false;
        }
        // Polish reaches a widget before its children, so they are polished
        // once, with the sheet already in place.
        if (type == QEvent::Polish) {
            if (is_palette_probe(widget))
                take_menu_palette(widget);
            else
                take_in(widget);
            cover(widget, false);
        }
        return false;
    }

public:
    // A widget of a part that carries only some of the sheet's rules (see
    // sheet_for) is polished, moved in or renamed: when it is of a type or
    // name the part did not hold before and some rule addresses it, the part
    // takes its rules anew, this widget's included.
    void cover(QWidget* widget, bool with_children)
    {
        if (filtered_.isEmpty()) return;
        QWidget* scope = scope_of(widget);
        if (!scope) return;
        const auto it = filtered_.constFind(scope);
        // A part still in the previous design takes every rule it needs when
        // it is shown and re-styled.
        if (it == filtered_.constEnd() || is_stale(scope)) return;
        bool covered = keys_cover(widget, it.value());
        if (covered && with_children)
            for (const QWidget* child : widget->findChildren<QWidget*>())
                if (!keys_cover(child, it.value())) {
                    covered = false;
                    break;
                }
        if (covered) return;
        const QString sheet = sheet_for(scope);
        if (sheet != scope->styleSheet()) scope->setStyleSheet(sheet);
    }

private:
    // A dialog or a menu over a part wears that part's sheet. Over a hidden
    // part still in the previous design (a page's question shown while
    // another page is, a page too large to be re-styled ahead), it would
    // show that design: the part takes the new one first, before the window
    // paints.
    void take_design_of_hidden_part(QWidget* window)
    {
        QWidget* scope = scope_of(style_parent(window));
        if (!scope || scope->isVisible() || !is_stale(scope)) return;
        const int widgets = widget_count(scope) + kSheetParseWidgets;
        timed(widgets, [&] { restyle(scope); });
    }

    bool is_candidate(const QWidget* widget) const
    {
        if (sheet_.isEmpty() || containers_.contains(widget)) return false;
        const QObject* parent = style_parent(widget);
        const bool own_part = is_own_part(widget);
        if (!own_part && !(widget->isWindow() && widget->windowType() != Qt::Desktop)) return false;
        // A splitter's handle is drawn by the splitter's style; a sheet of its
        // own would only be parsed and never used.
        if (own_part && qobject_cast<const QSplitterHandle*>(widget)) return false;
        // A combo box's list is made while its page is still being built,
        // before the page's part has the sheet; styled on its own then, it
        // parsed the whole sheet only to lose it when the part took the sheet
        // a moment later. It takes the design with its combo box.
        if (widget->isWindow() && parent && qobject_cast<const QComboBox*>(parent)) return false;
        // Inside a styled part (a popup, a dialog over a page) the part's sheet applies.
        return !scope_of(parent);
    }

    void take_in(QWidget* widget)
    {
        if (scopes_.contains(widget) || !is_candidate(widget)) return;
        // A sheet on a widget that holds a container would re-style the
        // container's parts with its own: such a widget hands the sheet on to
        // its children as well.
        if (!holds_container(widget)) {
            if (waits_for_show(widget)) {
                deferred_.insert(widget);
                connect(widget, &QObject::destroyed, this, [this, widget] { deferred_.remove(widget); });
                return;
            }
            adopt(widget);
            return;
        }
        add_container(widget);
        // Children polished before their parent was known to hand the sheet
        // on (measured while the page was built) take it now.
        for (QObject* child : widget->children())
            if (child->isWidgetType() && static_cast<QWidget*>(child)->testAttribute(Qt::WA_WState_Polished))
                take_in(static_cast<QWidget*>(child));
    }

    // A combo box asks an empty menu without a parent for the colours its
    // list should wear (Qt does so whenever the combo box's style or palette
    // changes: as it is built, styled, and at each design switch). Given the
    // sheet of its own, each such menu parsed the whole sheet for nothing but
    // its palette; a page with a few combo boxes parsed it a dozen times.
    bool is_palette_probe(const QWidget* widget) const
    {
        const auto* menu = qobject_cast<const QMenu*>(widget);
        return menu && !menu->parent() && menu->actions().isEmpty() && menu->title().isEmpty() && !menu->isVisible() &&
            menu->styleSheet().isEmpty() && !sheet_.isEmpty();
    }

    // The first such menu of a design is styled whole, as before; the palette
    // it wears is noted when the combo box hands it to its list (below), and
    // the later ones of the same design are given that palette alone.
    void take_menu_palette(QWidget* menu)
    {
        if (menu_palette_generation_ != generation_) {
            take_in(menu);
            measured_menu_ = menu;
            return;
        }
        menu->setPalette(menu_palette_);
        probes_.insert(menu);
        connect(menu, &QObject::destroyed, this, [this, menu] { probes_.remove(menu); });
    }

    // The combo box's list takes the menu's palette while the menu still exists.
    void note_menu_palette()
    {
        if (!measured_menu_) return;
        menu_palette_ = measured_menu_->palette();
        menu_palette_generation_ = generation_;
        measured_menu_ = nullptr;
    }

    // A scroll area keeps its bars in holders of their own, hidden until a bar
    // is needed, which a page's holder seldom does. Given the sheet when it
    // was polished, each parsed the whole sheet for a bar nobody saw, twice
    // at every page's first opening. It takes the sheet when it is first
    // shown, before it paints.
    static bool waits_for_show(const QWidget* widget)
    {
        if (!widget->isHidden() || !qobject_cast<const QAbstractScrollArea*>(widget->parentWidget())) return false;
        const QString& name = widget->objectName();
        return name == QLatin1String("qt_scrollarea_hcontainer") || name == QLatin1String("qt_scrollarea_vcontainer");
    }

    bool holds_container(const QWidget* widget) const
    {
        for (const QWidget* container : containers_)
            for (const QObject* o = style_parent(container); o; o = style_parent(o))
                if (o == widget) return true;
        return false;
    }

    // A part styled on its own while it had no parent (measured before it was
    // placed) keeps no sheet of its own once it is placed: Qt parses a
    // widget's own sheet anew each time the widget or one above it moves, and
    // a page built of such parts parsed the whole sheet some twenty times on
    // its first opening. It is styled with the part it joined, as soon as that
    // part is.
    void drop_sheet_once_placed(QWidget* widget)
    {
        if (!scopes_.contains(widget) || widget->isWindow() || is_own_part(widget)) return;
        scopes_.remove(widget);
        filtered_.remove(widget);
        disconnect(widget, &QObject::destroyed, this, nullptr);
        widget->setStyleSheet(QString());
    }

    bool is_own_part(const QWidget* widget) const
    {
        const QObject* parent = style_parent(widget);
        return parent && parent->isWidgetType() && containers_.contains(static_cast<const QWidget*>(parent));
    }

    void adopt(QWidget* widget)
    {
        // A part styled before it was moved into this one (a page built in the
        // stack, then put into its scroll area) would match every rule twice.
        std::vector<QPointer<QWidget>> inner;
        for (auto it = scopes_.constBegin(); it != scopes_.constEnd(); ++it)
            for (const QObject* o = style_parent(it.key()); o; o = style_parent(o))
                if (o == widget) {
                    inner.emplace_back(const_cast<QWidget*>(it.key()));
                    break;
                }
        scopes_.insert(widget, generation_);
        connect(widget, &QObject::destroyed, this, [this, widget] {
            scopes_.remove(widget);
            filtered_.remove(widget);
        });
        widget->setStyleSheet(sheet_for(widget));
        for (const auto& part : inner)
            if (part) {
                scopes_.remove(part);
                filtered_.remove(part);
                disconnect(part, &QObject::destroyed, this, nullptr);
                part->setStyleSheet(QString());
            }
    }

    // Work done within one turn of the event loop: some 20 ms, which leaves
    // room for the relayout that follows within the 100 ms a user does not
    // notice as a freeze. A step is started while its estimate still fits; a
    // step larger than a turn still goes whole, in a turn of its own.
    static constexpr qint64 kTurnNs = 20'000'000;
    // A hidden part is re-styled ahead in a turn of its own up to this size
    // (nothing is drawn for it then); a larger one waits until it is shown.
    static constexpr qint64 kHiddenStepNs = 30'000'000;
    // A sheet given to a part is parsed whole for it, whatever its size: as
    // long as polishing this many widgets.
    static constexpr int kSheetParseWidgets = 25;

    // Takes a step of `widgets` into this turn when its estimate fits in what
    // is left, or when the turn has done nothing yet. A few small parts (a
    // dialog, a window's bars) always go together, however busy the machine
    // is just then.
    static constexpr int kSmallTurnWidgets = 100;
    bool spend(int widgets)
    {
        if (!turn_reset_posted_) {
            turn_reset_posted_ = true;
            turn_.start();
            turn_widgets_ = widgets;
            QTimer::singleShot(0, this, [this] {
                turn_reset_posted_ = false;
                // Parts re-styled in a turn that held nothing were painted as usual.
                if (held_.empty() && !slicing_) restyled_.clear();
            });
            return true;
        }
        turn_widgets_ += widgets;
        if (turn_widgets_ <= kSmallTurnWidgets) return true;
        if (turn_.nsecsElapsed() + widgets * widget_ns_ <= kTurnNs) return true;
        turn_widgets_ -= widgets;
        return false;
    }

    // Runs a re-style and learns from it what a widget costs on this machine
    // now (drawing one costs less, so the same figure is a safe guess there).
    template <class Step>
    void timed(int widgets, Step step)
    {
        QElapsedTimer took;
        took.start();
        step();
        // Bounded, so that one part that draws much of its own (a chart, a
        // photograph) does not make every later step look too large for a turn.
        widget_ns_ = std::clamp<qint64>((widget_ns_ + took.nsecsElapsed() / std::max(widgets, 1)) / 2, 80'000, 400'000);
    }

    static int widget_count(const QWidget* scope) { return int(scope->findChildren<QWidget*>().size()) + 1; }

    // Re-styles the shown parts still in the previous design, as many as one
    // turn allows. When some remain, the windows they belong to paint nothing
    // until the last is done, so a window half in one design and half in the
    // other is never seen, and what each re-styled part holds is drawn once
    // off screen: the first paint after a re-style works out every rule anew,
    // which costs as much as the re-style itself, and done here it is spread
    // over the turns too. The window's own paint then only draws. A switch
    // that fits in one turn paints as it always did.
    void restyle_shown()
    {
        while (!shown_.empty()) {
            QPointer<QWidget> scope = shown_.front();
            if (!scope || !is_stale(scope)) {
                shown_.pop_front();
                continue;
            }
            const int widgets = widget_count(scope) + kSheetParseWidgets;
            if (!spend(widgets)) break;
            shown_.pop_front();
            restyled_.emplace_back(scope);
            timed(widgets, [&] { restyle(scope); });
        }
        if (!shown_.empty()) {
            for (const auto& scope : restyled_)
                if (scope) hold_painting(scope->window());
            for (const auto& scope : shown_)
                if (scope) hold_painting(scope->window());
            go_on_next_turn();
            return;
        }
        // Everything fitted in this turn: the window paints as it always did.
        if (held_.empty()) return;
        while (!restyled_.empty()) {
            QPointer<QWidget> scope = restyled_.front();
            if (!scope || !scope->isVisible() || is_stale(scope)) {
                restyled_.pop_front();
                continue;
            }
            const int widgets = widget_count(scope);
            if (!spend(widgets)) break;
            restyled_.pop_front();
            draw_ahead(scope);
        }
        if (!restyled_.empty()) {
            go_on_next_turn();
            return;
        }
        // The relayout the last part asks for runs in the next turn, the
        // window's paint in the one after.
        if (!releasing_) {
            releasing_ = true;
            QTimer::singleShot(0, this, [this] {
                releasing_ = false;
                if (shown_.empty() && restyled_.empty()) release_painting();
            });
        }
    }

    void go_on_next_turn()
    {
        if (slicing_) return;
        slicing_ = true;
        QTimer::singleShot(0, this, [this] {
            slicing_ = false;
            restyle_shown();
        });
    }

    static void draw_ahead(QWidget* scope)
    {
        // Drawing skips what may not update; the window stays held all the same.
        std::vector<QWidget*> lifted;
        const auto lift = [&lifted](QWidget* w) {
            if (w->testAttribute(Qt::WA_UpdatesDisabled) && !w->testAttribute(Qt::WA_ForceUpdatesDisabled)) {
                w->setAttribute(Qt::WA_UpdatesDisabled, false);
                lifted.push_back(w);
            }
        };
        lift(scope);
        for (QWidget* w : scope->findChildren<QWidget*>()) lift(w);
        // The part's own paint is left to the window's: what that costs is
        // its own drawing rather than the sheet's rules (a tour's backdrop is
        // a picture of the whole window), and drawn here it would be paid
        // twice, in a turn sized for its children alone.
        for (QObject* object : scope->children()) {
            auto* child = qobject_cast<QWidget*>(object);
            if (!child || child->isWindow() || !child->isVisible()) continue;
            QImage image(child->size(), QImage::Format_ARGB32_Premultiplied);
            if (image.isNull()) continue;
            QPainter painter(&image);
            child->render(&painter);
        }
        for (QWidget* w : lifted) w->setAttribute(Qt::WA_UpdatesDisabled, true);
    }

    void hold_painting(QWidget* window)
    {
        if (!window) return;
        for (const auto& held : held_)
            if (held == window) return;
        // A window something else keeps from painting is left to it.
        if (!window->updatesEnabled()) return;
        window->setUpdatesEnabled(false);
        held_.emplace_back(window);
    }

    void release_painting()
    {
        std::vector<QPointer<QWidget>> held;
        held.swap(held_);
        restyled_.clear();
        for (const auto& window : held) {
            if (!window) continue;
            window->setUpdatesEnabled(true);
            // The re-style asked the window to paint before it was held; Qt
            // delivered that request while the window could not paint, dropped
            // it, and enabling updates again does not always ask anew. On a
            // real display the window then showed the old design until
            // something else made it paint (the pointer leaving a button,
            // another page). The request it lost:
            QCoreApplication::postEvent(window, new QEvent(QEvent::UpdateRequest), Qt::LowEventPriority);
        }
    }

    void restyle_next(quint64 generation)
    {
        if (generation != generation_) return;  // a newer switch queued its own
        // A timer that comes late was due while the thread was busy (a
        // click, a paint, a page building its rows): a step now would make
        // that stretch longer. The step waits for a pause of its own.
        const bool late = pause_.elapsed() > pause_ms_ + kLateMs;
        if (!slicing_ && held_.empty() && !late) {
            while (!waiting_.empty()) {
                QPointer<QWidget> scope = waiting_.back();
                waiting_.pop_back();
                if (!scope || !is_stale(scope) || scope->isVisible()) continue;
                const int widgets = widget_count(scope) + kSheetParseWidgets;
                if (widgets * widget_ns_ > kHiddenStepNs) continue;
                if (!spend(widgets)) {
                    waiting_.push_back(scope);
                    break;
                }
                timed(widgets, [&] { restyle(scope); });
                break;
            }
        }
        if (!waiting_.empty()) restyle_next_after_pause(generation);
    }

    // Steps queued one right after the other never let the thread wait for
    // events: a click or a paint arriving meanwhile is handled between two
    // steps, but the window's thread is busy all along, some hundred ms for
    // a window with every page opened, and each further click of a burst
    // added its own chain to it. A pause between steps, in which the thread
    // sleeps, leaves each step a short stretch of its own.
    static constexpr int kHiddenPauseMs = 40;
    static constexpr int kQuietBeforeHiddenMs = 600;
    static constexpr int kLateMs = 20;
    void restyle_next_after_pause(quint64 generation, int pause_ms = kHiddenPauseMs)
    {
        pause_.start();
        pause_ms_ = pause_ms;
        QTimer::singleShot(pause_ms, Qt::PreciseTimer, this, [this, generation] { restyle_next(generation); });
    }

    void restyle(QWidget* scope)
    {
        scopes_.insert(scope, generation_);
        scope->setStyleSheet(sheet_for(scope));
    }

    // A part of up to this many widgets carries only the rules that can
    // style one of its widgets. Qt parses a part's sheet whole, as often as
    // the part is given one: the window's bars, its dock and a small dialog
    // each parsed all of the sheet's rules at every design switch and every
    // first showing, some 4 ms each on a busy machine, to use a tenth of
    // them. A widget of a new type or name polished in such a part later
    // makes the part take its rules anew, which re-styles the whole part; a
    // larger part keeps the whole sheet.
    static constexpr int kFilteredMaxWidgets = 400;

    // A part that is not a page: a window (a dialog, a menu), a part of a
    // container whose parts keep their shape (a window's bars and dock), a
    // scroll bar's holder. Pages and tabs build their rows after they are
    // first shown, and a part re-styled whole for each new kind of row would
    // cost more than the sheet's parsing saves.
    bool keeps_its_shape(const QWidget* scope) const
    {
        if (scope->property(kRowsAfterShown).toBool()) return false;
        if (scope->isWindow()) return true;
        const QObject* parent = style_parent(scope);
        const QString& name = scope->objectName();
        return (parent && parent->isWidgetType() && shaped_.contains(static_cast<const QWidget*>(parent))) ||
            name == QLatin1String("qt_scrollarea_hcontainer") || name == QLatin1String("qt_scrollarea_vcontainer");
    }

    // The sheet a part is given: the rules that can style one of its
    // widgets, in sheet order, or the whole sheet.
    QString sheet_for(QWidget* scope)
    {
        const QList<QWidget*> widgets = scope->findChildren<QWidget*>();
        if (lines_.empty() || !keeps_its_shape(scope) || widgets.size() + 1 > kFilteredMaxWidgets) {
            filtered_.remove(scope);
            return sheet_;
        }
        QSet<QByteArray> keys;
        add_keys(scope, keys);
        for (const QWidget* widget : widgets) add_keys(widget, keys);
        QString sheet;
        sheet.reserve(sheet_.size() / 4);
        for (const SheetLine& rule : lines_)
            if (may_style(rule, keys)) {
                sheet += rule.text;
                sheet += QLatin1Char('\n');
            }
        filtered_.insert(scope, std::move(keys));
        return sheet;
    }

    QString sheet_;
    std::vector<SheetLine> lines_;  // the sheet's rules, for parts given some of them
    quint64 generation_ = 0;
    QPalette menu_palette_;                    // a menu's palette under the sheet
    quint64 menu_palette_generation_ = ~0ULL;  // the design generation it was worked out in
    QPointer<QWidget> measured_menu_;          // the design's first such menu, styled whole
    QSet<const QWidget*> probes_;              // empty menus given that palette only
    QHash<const QWidget*, quint64> scopes_;    // each part and the design generation its sheet has
    QSet<const QWidget*> containers_;
    QSet<const QWidget*> shaped_;                       // containers whose parts keep their shape
    QHash<const QWidget*, QSet<QByteArray>> filtered_;  // parts given some rules, with what they were chosen for
    QSet<const QWidget*> deferred_;                     // scroll bar holders that take the sheet when first shown
    std::vector<QPointer<QWidget>> waiting_;            // hidden parts still in the previous design
    std::deque<QPointer<QWidget>> shown_;               // shown parts still in the previous design
    std::vector<QPointer<QWidget>> held_;               // windows whose painting waits for shown_
    std::deque<QPointer<QWidget>> restyled_;            // shown parts re-styled, not yet drawn in the new design
    QElapsedTimer turn_;                                // since the first step of this turn
    QElapsedTimer pause_;                               // since the pause before the next hidden step began
    int pause_ms_ = 0;                                  // how long that pause is
    int turn_widgets_ = 0;                              // widgets in the steps of this turn
    qint64 widget_ns_ = 120'000;                        // what polishing or drawing a widget costs, lately
    bool turn_reset_posted_ = false;
    bool slicing_ = false;    // a turn to go on with shown_ is queued
    bool releasing_ = false;  // a turn to release held_ is queued
};

QPointer<SheetScopes>& scopes()
{
    static QPointer<SheetScopes> instance;
    return instance;
}

}  // namespace

void scope_style_sheets(QApplication& app, bool scoped)
{
    if (!scoped) {
        if (!scopes()) return;
        const QString sheet = scopes()->release();
        delete scopes().data();
        app.setStyleSheet(sheet);
        return;
    }
    if (scopes()) return;
    auto* installed = new SheetScopes(&app);
    scopes() = installed;
    app.installEventFilter(installed);
    const QString sheet = app.styleSheet();
    if (sheet.isEmpty()) return;
    app.setStyleSheet(QString());
    installed->set_sheet(sheet);
    installed->adopt_existing();
}

bool style_sheets_scoped() { return !scopes().isNull(); }

void builds_rows_after_shown(QWidget* part) { part->setProperty(kRowsAfterShown, true); }

void give_sheet_to_children(QWidget* container, bool parts_keep_their_shape)
{
    if (!container || !scopes()) return;
    scopes()->add_container(container);
    if (parts_keep_their_shape) scopes()->shape_kept_by_parts_of(container);
}

QWidget* sheet_scope(const QWidget* widget) { return widget && scopes() ? scopes()->scope_of(widget) : nullptr; }

bool sheet_is_stale(const QWidget* scope) { return scope && scopes() && scopes()->is_stale(scope); }

void restyle_hidden_parts_ahead(bool ahead) { g_restyle_ahead = ahead; }

void cover_in_scope(QWidget* widget)
{
    if (widget && scopes()) scopes()->cover(widget, false);
}

void restyle_scopes(const QString& sheet)
{
    if (scopes()) scopes()->set_sheet(sheet);
}

}  // namespace keldary::ui::theme
