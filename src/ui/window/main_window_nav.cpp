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

// Sections and extras share one integer under Qt::UserRole, and this offset keeps them apart: an
// extra of value 1 is stored as 101 and read back as 101 - 100 = 1. Section values must therefore
// stay below 100, or they would be read back as extras.
constexpr int kExtraOffset = 100;

}  // namespace

// Returns nothing for a null item and for one without data under Qt::UserRole. Group headers are
// such items, since they carry only the "group" mark, so callers need no separate check for them.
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

// Order matters here: the expanded state and the label maps are filled first because
// _rebuild_navigation reads them, and every widget exists before the three closing calls, which
// touch the tree, the dock, the toggle and the footer.
void MainWindow::_build_navigation()
{
    nav_expanded_ = settings_writes::value(*settings_, QStringLiteral("window/navigationExpanded"), true).toBool();
    // Filled for all sections, not just those on offer, so a later rebuild can show a newly
    // offered section without coming back here. A lookup of a missing section would yield an empty
    // label.
    for (Section s : all_sections()) {
        nav_labels_[s] = section_label(s);
        nav_contexts_[s] = section_group(s);
    }

    nav_tree_ = new QTreeWidget;
    nav_tree_->setObjectName(QStringLiteral("mainNavigation"));
    nav_tree_->setColumnCount(1);
    nav_tree_->setHeaderHidden(true);
    nav_tree_->setRootIsDecorated(false);
    nav_tree_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    nav_tree_->setUniformRowHeights(true);
    nav_tree_->setIconSize(QSize(22, 22));

    auto* shell = new QWidget;
    shell->setObjectName(QStringLiteral("navigationShell"));
    auto* shell_layout = new QVBoxLayout(shell);
    shell_layout->setContentsMargins(0, 0, 0, 0);
    shell_layout->setSpacing(0);
    shell_layout->addWidget(nav_tree_, 1);

    nav_footer_ = new QWidget;
    nav_footer_->setObjectName(QStringLiteral("navigationFooter"));
    nav_footer_->setProperty("component", QStringLiteral("navigation-footer"));
    auto* footer_layout = new QHBoxLayout(nav_footer_);
    footer_layout->setContentsMargins(12, 8, 12, 8);
    footer_layout->setSpacing(8);
    nav_footer_label_ = new QLabel(mw_tr("Navigation"));
    nav_footer_label_->setObjectName(QStringLiteral("navigationFooterLabel"));
    nav_footer_label_->setProperty("role", QStringLiteral("label"));
    footer_layout->addWidget(nav_footer_label_);
    footer_layout->addStretch(1);
    nav_toggle_ = new QToolButton;
    nav_toggle_->setObjectName(QStringLiteral("navigationToggle"));
    nav_toggle_->setFixedSize(SPACE_XXL, SPACE_XXL);
    connect(nav_toggle_, &QToolButton::clicked, this,
            [this] { log::guard([this] { _set_navigation_expanded(!nav_expanded_); }); });
    footer_layout->addWidget(nav_toggle_);
    shell_layout->addWidget(nav_footer_);

    nav_dock_ = new QDockWidget(mw_tr("Navigation"), this);
    nav_dock_->setObjectName(QStringLiteral("navigation"));
    nav_dock_->setAllowedAreas(Qt::LeftDockWidgetArea);
    nav_dock_->setFeatures(QDockWidget::NoDockWidgetFeatures);
    // An empty widget replaces the dock's standard title bar, so no caption is drawn above the
    // rail.
    nav_dock_->setTitleBarWidget(new QWidget(nav_dock_));
    nav_dock_->setWidget(shell);
    addDockWidget(Qt::LeftDockWidgetArea, nav_dock_);

    // Sections react to a change of the current item, which covers the mouse, the keyboard and
    // _select_section alike. Extras react only to the click below, so moving through the rail with
    // the arrow keys starts no tour.
    connect(nav_tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        log::guard([&] { _on_current_item_changed(current); });
    });
    connect(nav_tree_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item, int) { log::guard([&] { _on_item_clicked(item); }); });

    _rebuild_navigation();
    _apply_navigation_widths();
    _update_navigation_toggle();
}

// Builds the rail anew from rail_groups() for the present expanded state and offer, keeping the
// current section where it still has an item. Every item is deleted and recreated, so pointers
// obtained earlier from nav_item() or extra_item() are invalid afterwards.
void MainWindow::_rebuild_navigation()
{
    // Has to be read before clear() deletes the items. On the first build the tree is empty and
    // there is nothing to remember.
    std::optional<Section> remembered;
    if (nav_tree_->topLevelItemCount() > 0) remembered = _current_section();
    // Holds until the method returns, so neither clearing the tree nor restoring the current item
    // reaches _on_current_item_changed. A mere rebuild must not look like a change of section.
    const QSignalBlocker blocker(nav_tree_);
    nav_tree_->clear();
    // Both maps hold plain pointers to the items just deleted, so they are emptied together with
    // the tree.
    nav_items_.clear();
    extra_items_.clear();
    if (nav_expanded_) {
        nav_tree_->setMinimumWidth(NAV_RAIL_MIN);
        nav_tree_->setMaximumWidth(NAV_TREE_MAX);
        nav_tree_->setIndentation(NAV_INDENT);
    } else {
        nav_tree_->setMinimumWidth(NAV_RAIL_COLLAPSED);
        nav_tree_->setMaximumWidth(NAV_RAIL_COLLAPSED);
        nav_tree_->setIndentation(0);
    }

    QFont header_font = nav_tree_->font();
    header_font.setBold(true);
    header_font.setPixelSize(FONT_LABEL);
    const QColor muted = muted_text_colour();

    for (const RailGroup& group : rail_groups()) {
        // Entries are filtered before any item is made, so a group with nothing on offer leaves no
        // empty header behind.
        std::vector<RailEntry> entries;
        for (const RailEntry& entry : group.entries) {
            if (const auto* s = std::get_if<Section>(&entry)) {
                if (is_on_offer(*s)) entries.push_back(entry);
            } else if (features_.orbel || !is_orbel_extra(std::get<Extra>(entry))) {
                entries.push_back(entry);
            }
        }
        if (entries.empty()) continue;
        QTreeWidgetItem* header = nullptr;
        if (nav_expanded_) {
            header = new QTreeWidgetItem(nav_tree_);
            header->setText(0, translated_group(group.label).toUpper());
            header->setData(0, Qt::UserRole + 1, QStringLiteral("group"));
            // Enabled but not selectable: the header keeps its normal look and cannot be picked
            // like a section.
            header->setFlags(Qt::ItemIsEnabled);
            header->setForeground(0, muted);
            header->setFont(0, header_font);
        }
        for (const RailEntry& entry : entries) {
            // The collapsed rail has no headers, so its entries become top-level items and form
            // one flat column of icons.
            auto* item = header ? new QTreeWidgetItem(header) : new QTreeWidgetItem(nav_tree_);
            set_rail_entry(item, entry);
            QString label;
            QString tooltip;
            if (const auto* s = std::get_if<Section>(&entry)) {
                label = nav_labels_[*s];
                tooltip = label;
                // A section with the number 3 gets its label followed by "(Ctrl+3)"; one without a
                // number keeps the bare label.
                if (auto n = section_shortcut_number(*s)) tooltip += QStringLiteral("  (Ctrl+%1)").arg(*n);
                nav_items_[*s] = item;
            } else {
                const Extra e = std::get<Extra>(entry);
                label = extra_label(e);
                tooltip = extra_tooltip(e);
                // Tour entries start a tour on click and never become the current section.
                item->setFlags(Qt::ItemIsEnabled);
                item->setIcon(0, rail_icon(extra_key(e)));
                extra_items_[e] = item;
            }
            item->setToolTip(0, tooltip);
            // When collapsed, the item gets no text at all; the icon stands alone and the tooplip
            // carries the name.
            if (nav_expanded_) {
                item->setText(0, label);
                item->setTextAlignment(0, Qt::AlignLeft | Qt::AlignVCenter);
            } else {
                item->setTextAlignment(0, Qt::AlignCenter);
            }
        }
        if (header) header->setExpanded(true);
    }
    for (const auto& [section, item] : nav_items_) item->setIcon(0, rail_icon(section_icon_key(section)));

    // If the remembered section is no longer on offer, it has no item, and the rebuilt rail is
    // left without a restored selection.
    if (remembered) {
        auto it = nav_items_.find(*remembered);
        if (it != nav_items_.end()) nav_tree_->setCurrentItem(it->second);
    }
}

// The dock may grow slightly wider than the tree inside it: 212 against 206 pixels expanded, 74
// against 66 collapsed. Changing the tree's limits in _rebuild_navigation means checking these
// too.
void MainWindow::_apply_navigation_widths()
{
    if (nav_expanded_) {
        nav_dock_->setMinimumWidth(NAV_RAIL_MIN);
        nav_dock_->setMaximumWidth(NAV_DOCK_MAX);
    } else {
        nav_dock_->setMinimumWidth(NAV_RAIL_COLLAPSED);
        nav_dock_->setMaximumWidth(NAV_DOCK_COLLAPSED_MAX);
    }
}

void MainWindow::_update_navigation_toggle()
{
    const QString tip = nav_expanded_ ? mw_tr("Collapse navigation") : mw_tr("Expand navigation");
    nav_toggle_->setText(nav_expanded_ ? QStringLiteral("\u2039") : QStringLiteral("\u203a"));
    nav_toggle_->setToolTip(tip);
    nav_toggle_->setAccessibleName(tip);
    nav_footer_label_->setVisible(nav_expanded_);
    if (auto* layout = nav_footer_->layout())
        layout->setContentsMargins(nav_expanded_ ? 12 : 16, 8, nav_expanded_ ? 12 : 16, 8);
    // The command bar may not exist yet when this runs, hence the null checks.
    if (QAction* expanded = commands_ ? commands_->navigation_expanded_action() : nullptr) {
        // The action only mirrors the rail's state here; unblocked, setChecked would emit toggled
        // as if the user had switched it.
        const QSignalBlocker blocker(expanded);
        expanded->setChecked(nav_expanded_);
    }
}

// An unchanged value returns before anything is stored or rebuilt. Otherwise nav_expanded_ is set
// first, because the three calls at the end take the new state from it.
void MainWindow::_set_navigation_expanded(bool expanded)
{
    if (expanded == nav_expanded_) return;
    nav_expanded_ = expanded;
    settings_writes::put(*settings_, QStringLiteral("window/navigationExpanded"), expanded);
    _rebuild_navigation();
    _apply_navigation_widths();
    _update_navigation_toggle();
}

// Only moves the tree's current item; the resulting currentItemChanged signal drives the rest. A
// section that is not on offer, has no item or is already current is silently ignored.
void MainWindow::_select_section(Section section)
{
    if (!is_on_offer(section)) return;
    auto it = nav_items_.find(section);
    if (it == nav_items_.end()) return;
    if (nav_tree_->currentItem() == it->second) return;
    nav_tree_->setCurrentItem(it->second);
}

// Empty before the tree exists, without a current item, and when the current item is a header or
// an extra.
std::optional<Section> MainWindow::_current_section() const
{
    auto entry = rail_entry_of(nav_tree_ ? nav_tree_->currentItem() : nullptr);
    if (!entry || !std::holds_alternative<Section>(*entry)) return std::nullopt;
    return std::get<Section>(*entry);
}

// Null for a section that has no item in the rail. The pointer is good only until the next
// _rebuild_navigation.
QTreeWidgetItem* MainWindow::nav_item(Section section) const
{
    auto it = nav_items_.find(section);
    return it == nav_items_.end() ? nullptr : it->second;
}

QTreeWidgetItem* MainWindow::extra_item(Extra extra) const
{
    auto it = extra_items_.find(extra);
    return it == extra_items_.end() ? nullptr : it->second;
}

// Clicks on sections and headers fall through here, as sections are handled by the change of the
// current item. Any extra other than GUIDE starts the Orbel guide, so a new extra needs its own
// branch.
void MainWindow::_on_item_clicked(QTreeWidgetItem* item)
{
    auto entry = rail_entry_of(item);
    if (!entry || !std::holds_alternative<Extra>(*entry)) return;
    if (std::get<Extra>(*entry) == Extra::GUIDE)
        start_guide();
    else
        start_orbel_guide();
}

// A section with no built page, or whose page does not offer RailCount, counts as 0 and shows the
// plain label; a count of 12 appears as "(12)" after it.
void MainWindow::_refresh_nav_counts()
{
    for (const auto& [section, item] : nav_items_) {
        int count = 0;
        if (Page* page = built_page(section))
            if (page->offers(PageCapability::RailCount)) count = page->rail_count();
        const QString& label = nav_labels_[section];
        item->setToolTip(0, count > 0 ? QStringLiteral("%1 (%2)").arg(label).arg(count) : label);
    }
}

// Numbers follow the position among the offered sections: if the second is withdrawn, the third
// moves from Ctrl+3 to Ctrl+2. This must therefore run again when the offer changes.
void MainWindow::_build_section_shortcuts()
{
    for (auto& [section, action] : section_shortcuts_) {
        // Old actions go first, because two actions with the same key in one window make the
        // shortcut ambiguous and neither triggers. deleteLater keeps an action alive until control
        // is back in the event loop, even if its own handler led here.
        removeAction(action);
        action->deleteLater();
    }
    section_shortcuts_.clear();
    int position = 0;
    for (Section section : offered_sections()) {
        // Ctrl+1 to Ctrl+9 are given out; the tenth section raises position to 10 and ends the
        // loop.
        if (++position > 9) break;
        auto* action = new QAction(this);
        action->setShortcut(QKeySequence(QStringLiteral("Ctrl+%1").arg(position)));
        action->setShortcutContext(Qt::WindowShortcut);
        // Captures the section rather than its tree item, so the shortcut keeps working after a
        // rebuild replaces the items.
        connect(action, &QAction::triggered, this, [this, section] { log::guard([&] { _select_section(section); }); });
        addAction(action);
        section_shortcuts_[section] = action;
    }
}

// The detail is not tied to a section: it stays in the breadcrumb until another call replaces it,
// and an empty text removes it.
void MainWindow::_set_breadcrumb_detail(const QString& text)
{
    breadcrumb_detail_ = text;
    _refresh_breadcrumb();
}

QString MainWindow::breadcrumb_text() const
{
    const QLabel* shown = commands_ ? commands_->section_label() : nullptr;
    return shown ? shown->text() : QString();
}

// Joins group, section and detail as "Group / Section / Detail". OVERVIEW appears without its
// group, and an empty detail is left out. With no current section the label keeps its previous
// text.
void MainWindow::_refresh_breadcrumb()
{
    auto current = _current_section();
    QLabel* shown = commands_ ? commands_->section_label() : nullptr;
    if (!current || !shown) return;
    QStringList crumbs;
    if (*current != Section::OVERVIEW) crumbs << nav_contexts_[*current];
    crumbs << nav_labels_[*current];
    if (!breadcrumb_detail_.isEmpty()) crumbs << breadcrumb_detail_;
    shown->setText(crumbs.join(QStringLiteral(" / ")));
}

// Finds the rectangle of a rail entry by its key, in this window's coordinates. Extras are tried
// first, so a key known to both kinds would mean the extra. An unknown key, an entry without an
// item and an item with no visible area, as in a folded group, all give nothing.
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
    // Forces the layout now; after a rebuild it may still be pending, and the rectangle would not
    // match the new items.
    nav_tree_->doItemsLayout();
    const QRect rect = nav_tree_->visualItemRect(item);
    if (rect.isEmpty()) return std::nullopt;
    // visualItemRect answers in viewport coordinates, so the corner is mapped to the window; the
    // size carries over unchanged.
    const QPoint top_left = nav_tree_->viewport()->mapTo(this, rect.topLeft());
    return QRect(top_left, rect.size());
}

}  // namespace keldary::ui
