// The style sheet given to windows and window parts rather than to the
// application, so that a design switch re-styles only what is shown.
#include "ui/kit/theme.h"

#include <QApplication>
#include <QEvent>
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QSplitterHandle>
#include <QTimer>
#include <QVariant>
#include <QWidget>

#include <vector>

namespace keldary::ui::theme {

namespace {

// The object whose sheet a widget inherits, as Qt walks it: a tooltip's label
// is styled by the widget it explains, everything else by its parent.
const QObject* style_parent(const QObject* object)
{
    if (qstrcmp(object->metaObject()->className(), "QTipLabel") == 0)
        if (auto* explained = qvariant_cast<QObject*>(object->property("_q_stylesheet_parent"))) return explained;
    return object->parent();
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
        connect(container, &QObject::destroyed, this, [this, container] { containers_.remove(container); });
    }

    void set_sheet(const QString& sheet)
    {
        if (sheet == sheet_) return;
        sheet_ = sheet;
        ++generation_;
        // What is shown now takes the new design in this turn; the rest when
        // it is shown (see eventFilter).
        std::vector<QPointer<QWidget>> shown;
        for (auto it = scopes_.constBegin(); it != scopes_.constEnd(); ++it)
            if (it.key()->isVisible()) shown.emplace_back(const_cast<QWidget*>(it.key()));
        for (const auto& scope : shown)
            if (scope) restyle(scope);
        // The hidden parts follow one per turn of the event loop, so a page
        // opened a moment later is ready; a part too large to re-style within
        // one turn waits until it is shown.
        waiting_.clear();
        for (auto it = scopes_.constBegin(); it != scopes_.constEnd(); ++it)
            if (it.value() != generation_) waiting_.emplace_back(const_cast<QWidget*>(it.key()));
        if (!waiting_.empty())
            QTimer::singleShot(0, this, [this, generation = generation_] { restyle_next(generation); });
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
        waiting_.clear();
        for (const auto& part : parts)
            if (part) part->setStyleSheet(QString());
        return sheet_;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::Polish && type != QEvent::Show) || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        auto it = scopes_.constFind(widget);
        if (it != scopes_.constEnd()) {
            // Show comes before the first paint: a part hidden during a switch
            // is never seen in the old design.
            if (type == QEvent::Show && it.value() != generation_) restyle(widget);
            return false;
        }
        // Polish reaches a widget before its children, so they are polished
        // once, with the sheet already in place.
        if (type == QEvent::Polish) take_in(widget);
        return false;
    }

private:
    bool is_candidate(const QWidget* widget) const
    {
        if (sheet_.isEmpty() || containers_.contains(widget)) return false;
        const QObject* parent = style_parent(widget);
        const bool own_part =
            parent && parent->isWidgetType() && containers_.contains(static_cast<const QWidget*>(parent));
        if (!own_part && !(widget->isWindow() && widget->windowType() != Qt::Desktop)) return false;
        // A splitter's handle is drawn by the splitter's style; a sheet of its
        // own would only be parsed and never used.
        if (own_part && qobject_cast<const QSplitterHandle*>(widget)) return false;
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

    bool holds_container(const QWidget* widget) const
    {
        for (const QWidget* container : containers_)
            for (const QObject* o = style_parent(container); o; o = style_parent(o))
                if (o == widget) return true;
        return false;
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
        connect(widget, &QObject::destroyed, this, [this, widget] { scopes_.remove(widget); });
        widget->setStyleSheet(sheet_);
        for (const auto& part : inner)
            if (part) {
                scopes_.remove(part);
                disconnect(part, &QObject::destroyed, this, nullptr);
                part->setStyleSheet(QString());
            }
    }

    // Widgets re-styled ahead within one turn: about 80 ms on a slow machine.
    static constexpr int kWidgetsPerTurn = 800;

    void restyle_next(quint64 generation)
    {
        if (generation != generation_) return;  // a newer switch queued its own
        while (!waiting_.empty()) {
            QPointer<QWidget> scope = waiting_.back();
            waiting_.pop_back();
            if (!scope || !is_stale(scope)) continue;
            if (scope->findChildren<QWidget*>().size() >= kWidgetsPerTurn) continue;
            restyle(scope);
            break;
        }
        if (!waiting_.empty()) QTimer::singleShot(0, this, [this, generation] { restyle_next(generation); });
    }

    void restyle(QWidget* scope)
    {
        scopes_.insert(scope, generation_);
        scope->setStyleSheet(sheet_);
    }

    QString sheet_;
    quint64 generation_ = 0;
    QHash<const QWidget*, quint64> scopes_;  // each part and the design generation its sheet has
    QSet<const QWidget*> containers_;
    std::vector<QPointer<QWidget>> waiting_;  // hidden parts still in the previous design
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

void give_sheet_to_children(QWidget* container)
{
    if (container && scopes()) scopes()->add_container(container);
}

QWidget* sheet_scope(const QWidget* widget) { return widget && scopes() ? scopes()->scope_of(widget) : nullptr; }

bool sheet_is_stale(const QWidget* scope) { return scope && scopes() && scopes()->is_stale(scope); }

void restyle_scopes(const QString& sheet)
{
    if (scopes()) scopes()->set_sheet(sheet);
}

}  // namespace keldary::ui::theme
