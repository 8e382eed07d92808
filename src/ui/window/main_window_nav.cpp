// The navigation rail, the Ctrl+number section keys and the breadcrumb.
#include "base/logs.h"
#include "ui/window/main_window.h"
#include "ui/window/main_window_internal.h"
#include "ui/window/settings_writes.h"

#include <QAction>
#include <QDockWidget>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSettings>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace keldary::ui {

namespace {

// Rail widths and spacing of the design system.
constexpr int NAV_RAIL_MIN = 190;
constexpr int NAV_DOCK_MAX = 212;
constexpr int NAV_TREE_MAX = 206;
constexpr int NAV_RAIL_COLLAPSED = 66;
constexpr int NAV_DOCK_COLLAPSED_MAX = 74;
constexpr int NAV_INDENT = 12;
constexpr int FONT_LABEL = 12;
constexpr int SPACE_XXL = 32;

constexpr int kExtraOffset = 100;

}  // namespace

std::optional<RailEntry> rail_entry_of(const QTreeWidgetItem* item)
{
    if (!item) return std::nullopt;
    const QVariant data = item->data(0, Qt::UserRole);
    if (!data.isValid()) return std::nullopt;
    const int value = data.toInt();
    if (value >= kExtraOffset) return RailEntry(static_cast<Extra>(value - kExtraOffset));
    return RailEntry(static_cast<Section>(value));
}

void set_rail_entry(QTreeWidgetItem* item, const RailEntry& entry)
{
    const int value = std::holds_alternative<Section>(entry) ? static_cast<int>(std::get<Section>(entry))
                                                             : kExtraOffset + static_cast<int>(std::get<Extra>(entry));
    item->setData(0, Qt::UserRole, value);
}

void MainWindow::_build_navigation()
{
    _nav_expanded = settings_writes::value(*_settings, QStringLiteral("window/navigationExpanded"), true).toBool();
    for (Section s : all_sections()) {
        _nav_labels[s] = section_label(s);
        _nav_contexts[s] = section_group(s);
    }

    _nav_tree = new QTreeWidget;
    _nav_tree->setObjectName(QStringLiteral("mainNavigation"));
    _nav_tree->setColumnCount(1);
    _nav_tree->setHeaderHidden(true);
    _nav_tree->setRootIsDecorated(false);
    _nav_tree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _nav_tree->setUniformRowHeights(true);
    _nav_tree->setIconSize(QSize(22, 22));

    auto* shell = new QWidget;
    shell->setObjectName(QStringLiteral("navigationShell"));
    auto* shell_layout = new QVBoxLayout(shell);
    shell_layout->setContentsMargins(0, 0, 0, 0);
    shell_layout->setSpacing(0);
    shell_layout->addWidget(_nav_tree, 1);

    _nav_footer = new QWidget;
    _nav_footer->setObjectName(QStringLiteral("navigationFooter"));
    _nav_footer->setProperty("component", QStringLiteral("navigation-footer"));
    auto* footer_layout = new QHBoxLayout(_nav_footer);
    footer_layout->setContentsMargins(12, 8, 12, 8);
    footer_layout->setSpacing(8);
    _nav_footer_label = new QLabel(mw_tr("Navigation"));
    _nav_footer_label->setObjectName(QStringLiteral("navigationFooterLabel"));
    _nav_footer_label->setProperty("role", QStringLiteral("label"));
    footer_layout->addWidget(_nav_footer_label);
    footer_layout->addStretch(1);
    _nav_toggle = new QToolButton;
    _nav_toggle->setObjectName(QStringLiteral("navigationToggle"));
    _nav_toggle->setFixedSize(SPACE_XXL, SPACE_XXL);
    connect(_nav_toggle, &QToolButton::clicked, this,
            [this] { log::guard([this] { _set_navigation_expanded(!_nav_expanded); }); });
    footer_layout->addWidget(_nav_toggle);
    shell_layout->addWidget(_nav_footer);

    _nav_dock = new QDockWidget(mw_tr("Navigation"), this);
    _nav_dock->setObjectName(QStringLiteral("navigation"));
    _nav_dock->setAllowedAreas(Qt::LeftDockWidgetArea);
    _nav_dock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    _nav_dock->setTitleBarWidget(new QWidget(_nav_dock));
    _nav_dock->setWidget(shell);
    addDockWidget(Qt::LeftDockWidgetArea, _nav_dock);

    connect(_nav_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        log::guard([&] { _on_current_item_changed(current); });
    });
    connect(_nav_tree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { log::guard([&] { _on_item_clicked(item); }); });

    _rebuild_navigation();
    _apply_navigation_widths();
    _update_navigation_toggle();
}

void MainWindow::_rebuild_navigation()
{
    std::optional<Section> remembered;
    if (_nav_tree->topLevelItemCount() > 0) remembered = _current_section();
    const QSignalBlocker blocker(_nav_tree);
    _nav_tree->clear();
    _nav_items.clear();
    _extra_items.clear();
    if (_nav_expanded) {
        _nav_tree->setMinimumWidth(NAV_RAIL_MIN);
        _nav_tree->setMaximumWidth(NAV_TREE_MAX);
        _nav_tree->setIndentation(NAV_INDENT);
    } else {
        _nav_tree->setMinimumWidth(NAV_RAIL_COLLAPSED);
        _nav_tree->setMaximumWidth(NAV_RAIL_COLLAPSED);
        _nav_tree->setIndentation(0);
    }

    QFont header_font = _nav_tree->font();
    header_font.setBold(true);
    header_font.setPixelSize(FONT_LABEL);
    const QColor muted = muted_text_colour();

    for (const RailGroup& group : rail_groups()) {
        std::vector<RailEntry> entries;
        for (const RailEntry& entry : group.entries) {
            if (const auto* s = std::get_if<Section>(&entry)) {
                if (is_on_offer(*s)) entries.push_back(entry);
            } else if (_features.orbel || !is_orbel_extra(std::get<Extra>(entry))) {
                entries.push_back(entry);
            }
        }
        if (entries.empty()) continue;
        QTreeWidgetItem* header = nullptr;
        if (_nav_expanded) {
            header = new QTreeWidgetItem(_nav_tree);
            header->setText(0, translated_group(group.label).toUpper());
            header->setData(0, Qt::UserRole + 1, QStringLiteral("group"));
            header->setFlags(Qt::ItemIsEnabled);
            header->setForeground(0, muted);
            header->setFont(0, header_font);
        }
        for (const RailEntry& entry : entries) {
            auto* item = header ? new QTreeWidgetItem(header) : new QTreeWidgetItem(_nav_tree);
            set_rail_entry(item, entry);
            QString label;
            QString tooltip;
            if (const auto* s = std::get_if<Section>(&entry)) {
                label = _nav_labels[*s];
                tooltip = label;
                if (auto n = section_shortcut_number(*s)) tooltip += QStringLiteral("  (Ctrl+%1)").arg(*n);
                _nav_items[*s] = item;
            } else {
                const Extra e = std::get<Extra>(entry);
                label = extra_label(e);
                tooltip = extra_tooltip(e);
                // Tour entries start a tour on click and never become the current section.
                item->setFlags(Qt::ItemIsEnabled);
                item->setIcon(0, rail_icon(extra_key(e)));
                _extra_items[e] = item;
            }
            item->setToolTip(0, tooltip);
            if (_nav_expanded) {
                item->setText(0, label);
                item->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
            } else {
                item->setTextAlignment(0, Qt::AlignCenter);
            }
        }
        if (header) header->setExpanded(true);
    }
    for (const auto& [section, item] : _nav_items) item->setIcon(0, rail_icon(section_icon_key(section)));

    if (remembered) {
        auto it = _nav_items.find(*remembered);
        if (it != _nav_items.end()) _nav_tree->setCurrentItem(it->second);
    }
}

void MainWindow::_apply_navigation_widths()
{
    if (_nav_expanded) {
        _nav_dock->setMinimumWidth(NAV_RAIL_MIN);
        _nav_dock->setMaximumWidth(NAV_DOCK_MAX);
    } else {
        _nav_dock->setMinimumWidth(NAV_RAIL_COLLAPSED);
        _nav_dock->setMaximumWidth(NAV_DOCK_COLLAPSED_MAX);
    }
}

void MainWindow::_update_navigation_toggle()
{
    const QString tip = _nav_expanded ? mw_tr("Collapse navigation") : mw_tr("Expand navigation");
    _nav_toggle->setText(_nav_expanded ? QStringLiteral("\u2039") : QStringLiteral("\u203a"));
    _nav_toggle->setToolTip(tip);
    _nav_toggle->setAccessibleName(tip);
    _nav_footer_label->setVisible(_nav_expanded);
    if (auto* layout = _nav_footer->layout())
        layout->setContentsMargins(_nav_expanded ? 12 : 16, 8, _nav_expanded ? 12 : 16, 8);
    if (QAction* expanded = _commands ? _commands->navigation_expanded_action() : nullptr) {
        const QSignalBlocker blocker(expanded);
        expanded->setChecked(_nav_expanded);
    }
}

void MainWindow::_set_navigation_expanded(bool expanded)
{
    if (expanded == _nav_expanded) return;
    _nav_expanded = expanded;
    settings_writes::put(*_settings, QStringLiteral("window/navigationExpanded"), expanded);
    _rebuild_navigation();
    _apply_navigation_widths();
    _update_navigation_toggle();
}

void MainWindow::_select_section(Section section)
{
    if (!is_on_offer(section)) return;
    auto it = _nav_items.find(section);
    if (it == _nav_items.end()) return;
    if (_nav_tree->currentItem() == it->second) return;
    _nav_tree->setCurrentItem(it->second);
}

std::optional<Section> MainWindow::_current_section() const
{
    auto entry = rail_entry_of(_nav_tree ? _nav_tree->currentItem() : nullptr);
    if (!entry || !std::holds_alternative<Section>(*entry)) return std::nullopt;
    return std::get<Section>(*entry);
}

QTreeWidgetItem* MainWindow::nav_item(Section section) const
{
    auto it = _nav_items.find(section);
    return it == _nav_items.end() ? nullptr : it->second;
}

QTreeWidgetItem* MainWindow::extra_item(Extra extra) const
{
    auto it = _extra_items.find(extra);
    return it == _extra_items.end() ? nullptr : it->second;
}

void MainWindow::_on_item_clicked(QTreeWidgetItem* item)
{
    auto entry = rail_entry_of(item);
    if (!entry || !std::holds_alternative<Extra>(*entry)) return;
    if (std::get<Extra>(*entry) == Extra::GUIDE)
        start_guide();
    else
        start_orbel_guide();
}

void MainWindow::_refresh_nav_counts()
{
    for (const auto& [section, item] : _nav_items) {
        int count = 0;
        if (Page* page = built_page(section))
            if (page->offers(PageCapability::RailCount)) count = page->rail_count();
        const QString& label = _nav_labels[section];
        item->setToolTip(0, count > 0 ? QStringLiteral("%1 (%2)").arg(label).arg(count) : label);
    }
}

void MainWindow::_build_section_shortcuts()
{
    for (auto& [section, action] : _section_shortcuts) {
        removeAction(action);
        action->deleteLater();
    }
    _section_shortcuts.clear();
    int position = 0;
    for (Section section : offered_sections()) {
        if (++position > 9) break;
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(position)));
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, [this, section] { log::guard([&] { _select_section(section); }); });
        addAction(action);
        _section_shortcuts[section] = action;
    }
}

void MainWindow::_set_breadcrumb_detail(const QString& text)
{
    _breadcrumb_detail = text;
    _refresh_breadcrumb();
}

QString MainWindow::breadcrumb_text() const
{
    const QLabel* shown = _commands ? _commands->section_label() : nullptr;
    return shown ? shown->text() : QString();
}

void MainWindow::_refresh_breadcrumb()
{
    auto current = _current_section();
    QLabel* shown = _commands ? _commands->section_label() : nullptr;
    if (!current || !shown) return;
    QStringList crumbs;
    if (*current != Section::OVERVIEW) crumbs << _nav_contexts[*current];
    crumbs << _nav_labels[*current];
    if (!_breadcrumb_detail.isEmpty()) crumbs << _breadcrumb_detail;
    shown->setText(crumbs.join(QStringLiteral(" / ")));
}

std::optional<QRect> MainWindow::_navigation_rect(const QString& name) const
{
    QTreeWidgetItem* item = nullptr;
    if (auto extra = extra_from_key(name))
        item = extra_item(*extra);
    else if (auto section = section_from_key(name))
        item = nav_item(*section);
    else
        return std::nullopt;
    if (!item) return std::nullopt;
    _nav_tree->doItemsLayout();
    const QRect rect = _nav_tree->visualItemRect(item);
    if (rect.isEmpty()) return std::nullopt;
    const QPoint top_left = _nav_tree->viewport()->mapTo(this, rect.topLeft());
    return QRect(top_left, rect.size());
}

}  // namespace keldary::ui
