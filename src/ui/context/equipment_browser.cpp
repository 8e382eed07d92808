/*
 * Fills a grouped tree of setups, components and filters, and builds the scrollable dossier shown
 * for one of them. Records are turned into uniform entries grouped by kind; the tree then either
 * updates its rows in place or is rebuilt. Tree items come first and their row widgets later: rows
 * in view at once, the rest over zero-delay timer turns, with `pending_` naming the rows still
 * bare by their place in `shown_`. Making an item current stores its key and emits
 * `entry_activated`. The dossier keeps no record: each show call starts a new content column,
 * which its helpers then fill from top to bottom.
 */
#include "ui/context/equipment_browser.h"

#include "base/text.h"
#include "ui/context/equipment_inventory.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace keldary::ui {

namespace {

// Free functions have no `tr()` of their own, so the context is passed by hand. It is part of the
// lookup key for translations: with another context string the texts would fall back to the source
// language.
QString tr_rail(const char* text) { return QCoreApplication::translate("EquipmentBrowser", text); }
QString tr_detail(const char* text) { return QCoreApplication::translate("EquipmentDetail", text); }
// A count with the noun in the language's plural form ("%Ln" in the text).
QString tr_rail(const char* text, qint64 n)
{
    // Qt takes the plural count as an int, hence the narrowing. `%Ln` is replaced by the localised
    // number even when no translation is loaded, so a count of 3 then reads "3 session(s)".
    return QCoreApplication::translate("EquipmentBrowser", text, nullptr, int(n));
}
QString tr_detail(const char* text, qint64 n)
{
    return QCoreApplication::translate("EquipmentDetail", text, nullptr, int(n));
}

const QString WIDE_DOT = QStringLiteral("  \u00b7  ");
// Holds the entry's kind and key as a list of two strings. Group headings never get this data,
// which is how `on_current` tells them from entries.
constexpr int KEY_ROLE = Qt::UserRole + 1;
// How long one idle turn may spend making row widgets once the rows in view
// have theirs: the style sheet styles each row's labels as it is made, a few
// milliseconds a row on a loaded machine, so the whole rail in one turn held
// the window for a tenth of a second.
constexpr qint64 DRESS_TURN_NS = 8'000'000;

// The properties are what the style sheet selects on. They are set before the label is first
// shown, because a property changed after styling does not restyle a widget by itself. An empty
// tone leaves that property unset.
QLabel* role_text(const QString& text, const char* role, QWidget* parent, const QString& tone = {})
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QString::fromLatin1(role));
    if (!tone.isEmpty()) label->setProperty("tone", tone);
    return label;
}

QString fill(QString text, std::initializer_list<std::pair<const char*, QString>> values)
{
    for (const auto& [name, value] : values) text.replace(QLatin1Char('{') + name + QLatin1Char('}'), value);
    return text;
}

using BrowserEntry = EquipmentBrowser::Entry;

BrowserEntry setup_entry(const equipment::SetupUsage& s)
{
    // A setup is keyed by its id in decimal, so renaming it keeps the key and lets `refresh_rows`
    // reuse its row. It counts as described in every case and never carries the mount tag.
    return {{SETUP_KIND, QString::number(s.setup_id)},
            to_q(s.name),
            tr_rail("%Ln session(s)", s.sessions) + QStringLiteral(" · ") + tr_rail("%Ln project(s)", s.projects),
            true,
            false};
}

BrowserEntry component_entry(const equipment::EquipmentUsage& u)
{
    QString detail = tr_rail("%Ln frame(s)", u.frames) + QStringLiteral(" · ") + tr_rail("%Ln session(s)", u.nights);
    // The header spelling is put in front only when a confirmed name hides it. Raw name "cam1"
    // shown as "Main camera" gives "cam1  ·  12 frame(s) · 3 session(s)"; when both names agree,
    // only the counts remain.
    if (u.resolved() && u.display_name() != u.raw_name) detail = to_q(u.raw_name) + WIDE_DOT + detail;
    return {{to_q(u.kind), to_q(u.raw_name)}, to_q(u.display_name()), detail, u.resolved(), u.is_mount()};
}

BrowserEntry filter_entry(const filters::FilterUsage& f)
{
    const QString counts =
        tr_rail("%Ln light(s)", f.lights) + QStringLiteral(" · ") + tr_rail("%Ln session(s)", f.nights);
    // The key is the raw name, while the row shows the display name or, without one, the label.
    // Code that selects a filter must therefore pass the raw name, not the text seen in the rail.
    return {{FILTER_KIND, to_q(f.raw_name)},
            to_q(f.display_name.value_or(f.label())),
            filter_summary(f) + WIDE_DOT + counts,
            f.assigned(),
            false};
}

// Returned without a parent: `setItemWidget` in `dress` hands it to the tree, which owns it from
// then on.
QWidget* row_widget(const BrowserEntry& entry)
{
    auto* row = new QWidget();
    row->setObjectName(QStringLiteral("equipmentBrowserRow"));
    row->setProperty("component", QStringLiteral("browser-row"));
    // Clicks pass through the widget to the tree beneath; otherwise the row would swallow them and
    // the item could not be selected by mouse. The translucent background lets the item's own
    // selection and hover painting show through.
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->setAttribute(Qt::WA_TranslucentBackground);
    row->setAccessibleName(entry.name);
    auto* lines = new QVBoxLayout(row);
    lines->setContentsMargins(theme::SPACE_SM, theme::SPACE_XS, theme::SPACE_SM, theme::SPACE_XS);
    lines->setSpacing(theme::SPACE_HAIR);
    auto* first = new QHBoxLayout();
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(theme::SPACE_SM);
    // A filled dot marks a described entry, a hollow one an entry still waiting for a name or
    // description.
    first->addWidget(role_text(entry.described ? QStringLiteral("\u25cf") : QStringLiteral("\u25cb"), "caption", row,
                               entry.described ? QStringLiteral("good") : QStringLiteral("muted")));
    first->addWidget(role_text(entry.name, "strong", row));
    first->addStretch(1);
    if (entry.mount_like) first->addWidget(role_text(tr_rail("mount?"), "caption", row, QStringLiteral("warning")));
    lines->addLayout(first);
    lines->addWidget(role_text(entry.detail, "caption", row));
    return row;
}

}  // namespace

// ---------------------------------------------------------------------------
// EquipmentBrowser
// ---------------------------------------------------------------------------

EquipmentBrowser::EquipmentBrowser(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("equipmentBrowser"));
    setProperty("component", QStringLiteral("browser-rail"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme::SPACE_MD, theme::SPACE_MD, theme::SPACE_MD, theme::SPACE_MD);
    layout->setSpacing(theme::SPACE_MD);
    layout->addWidget(role_text(tr_rail("Equipment"), "lead", this));
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("equipmentTree"));
    tree_->setProperty("component", QStringLiteral("browser-tree"));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setIndentation(14);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setColumnCount(1);
    layout->addWidget(tree_, 1);
    // The one path from a selection to `entry_activated`: clicks, keys, `select` and `rebuild` all
    // pass through here, because each of them changes the tree's current item.
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { on_current(item); });
    // A single shot of zero delay fires when control returns to the event loop, so input and
    // painting get their turn between batches. `dress_some` starts it again for as long as rows
    // are left.
    idle_ = new QTimer(this);
    idle_->setSingleShot(true);
    idle_->setInterval(0);
    connect(idle_, &QTimer::timeout, this, &EquipmentBrowser::dress_some);
    // Rows scrolled or unfolded into view get their widgets before they paint.
    connect(tree_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { dress_rows_in_view(); });
    connect(tree_, &QTreeWidget::itemExpanded, this, [this] { dress_rows_in_view(); });
}

// The rail can be filled while its page is hidden. Rows that are in view once it opens get their
// widgets here and need not wait for an idle turn.
void EquipmentBrowser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    dress_rows_in_view();
}

void EquipmentBrowser::set_records(const std::vector<equipment::SetupUsage>& setups,
                                   const std::vector<equipment::EquipmentUsage>& components,
                                   const std::vector<filters::FilterUsage>& filters)
{
    std::map<QString, std::vector<BrowserEntry>> by_kind;
    for (const auto& s : setups) by_kind[SETUP_KIND].push_back(setup_entry(s));
    for (const auto& c : components) by_kind[to_q(c.kind)].push_back(component_entry(c));
    for (const auto& f : filters) by_kind[FILTER_KIND].push_back(filter_entry(f));
    std::vector<Group> groups;
    // `group_order()` decides both the order of the groups and which kinds appear: entries of a
    // kind it does not list are dropped. Kinds without entries are skipped, and `refresh_rows` and
    // `rebuild` rely on that when they take `front()` of each group.
    for (const QString& kind : group_order()) {
        const auto found = by_kind.find(kind);
        if (found == by_kind.end() || found->second.empty()) continue;
        // `std::move` only casts here. The count is read while the heading is put together, before
        // `emplace_back` takes the entries out of the map. Since the count is part of the heading,
        // a group that grows or shrinks also changes its heading.
        groups.emplace_back(QStringLiteral("%1 (%2)").arg(group_label(kind)).arg(found->second.size()),
                            std::move(found->second));
    }

    // A reload after a change elsewhere mostly brings the same entries back:
    // their rows stay, and the current entry with them, without building
    // every row again.
    if (refresh_rows(groups)) {
        // The tree's current item did not change, so `on_current` does not run. The signal is sent
        // by hand so that a listener can show the new record behind the same key.
        if (current_) emit entry_activated(current_->first, current_->second);
        return;
    }
    rebuild(groups);
}

// Compares first and changes nothing until every group and key has matched, so on false the
// caller's `groups` are still whole for `rebuild`. Keys must match place by place: a renamed entry
// with the same key keeps its row, while two entries that swapped places force a rebuild.
bool EquipmentBrowser::refresh_rows(std::vector<Group>& groups)
{
    if (groups.size() != shown_.size() || tree_->topLevelItemCount() != int(groups.size())) return false;
    for (size_t g = 0; g < groups.size(); ++g) {
        const auto& [heading, entries] = groups[g];
        const auto& shown = shown_[g].second;
        if (heading != shown_[g].first || entries.size() != shown.size() ||
            tree_->topLevelItem(int(g))->childCount() != int(entries.size()))
            return false;
        for (size_t e = 0; e < entries.size(); ++e)
            if (entries[e].key != shown[e].key) return false;
    }
    // Rows still waiting for their widgets are made from the new entries,
    // which stand in the same places.
    shown_.swap(groups);
    // After the swap the argument holds the entries shown before, and `shown_` the new ones. The
    // swap has to come before the loop because `dress` reads its entry from `shown_`.
    const std::vector<Group>& before = groups;
    for (size_t g = 0; g < shown_.size(); ++g) {
        QTreeWidgetItem* head = tree_->topLevelItem(int(g));
        const QString label = group_label(shown_[g].second.front().key.first);
        for (size_t e = 0; e < shown_[g].second.size(); ++e) {
            const Entry& entry = shown_[g].second[e];
            if (entry == before[g].second[e]) continue;
            QTreeWidgetItem* item = head->child(int(e));
            label_row(item, entry, label);
            // A row without a widget is still in `pending_` and will be made from the new entry
            // when its turn comes. Only a row already dressed has to be replaced now.
            if (!tree_->itemWidget(item, 0)) continue;
            // The view deletes the old widget once this turn is over.
            tree_->removeItemWidget(item, 0);
            // The old widget has to be taken off first, since `dress` returns at once for an item
            // that still has one.
            dress({item, g, e});
        }
    }
    return true;
}

void EquipmentBrowser::label_row(QTreeWidgetItem* item, const Entry& entry, const QString& group_label)
{
    item->setData(0, KEY_ROLE, QStringList{entry.key.first, entry.key.second});
    // The item itself has no display text, as the row widget draws everything. This gives
    // assistive tools the entry's name and group even while the row has no widget.
    item->setData(0, Qt::AccessibleTextRole, entry.name + QStringLiteral(", ") + group_label);
    item->setToolTip(0, entry.detail);
}

void EquipmentBrowser::dress(const PendingRow& row)
{
    // A row may be reached by more than one path, such as scrolling and an idle turn. This check
    // keeps it from getting a second widget.
    if (tree_->itemWidget(row.item, 0)) return;
    const Entry& entry = shown_[row.group].second[row.entry];
    QWidget* widget = row_widget(entry);
    tree_->setItemWidget(row.item, 0, widget);
    const QSize hint = tree_row_hint(widget);
    // `emplace` keeps the first height measured for each shape, and `rebuild` gives it to the rows
    // that wait. The line below corrects a row whose real widget turns out to need another height.
    hints_.emplace(entry.mount_like, hint);
    if (row.item->sizeHint(0) != hint) row.item->setSizeHint(0, hint);
}

void EquipmentBrowser::dress_rows_in_view()
{
    dress_pending_in_view(tree_, pending_, [this](const PendingRow& row) { dress(row); });
}

// With rows of 3 ms each and nothing in view to dress, rows start at 0, 3 and 6 ms; at 9 ms the 8
// ms budget is spent, so three rows are made. Time spent on rows in view counts too, yet one
// further row still follows.
void EquipmentBrowser::dress_some()
{
    QElapsedTimer turn;
    turn.start();
    dress_rows_in_view();
    size_t n = 0;
    // At least one row a turn, so the rail is always finished.
    while (n < pending_.size() && (n == 0 || turn.nsecsElapsed() < DRESS_TURN_NS)) dress(pending_[n++]);
    // Rows are taken from the front and erased in one go after the loop, so no index shifts while
    // `dress` runs. The timer starts again only if something is left.
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(n));
    if (!pending_.empty()) idle_->start();
}

// Dresses the whole backlog in one go, however long it takes. The timer is stopped first, as no
// later turn is needed.
void EquipmentBrowser::finish_rows()
{
    idle_->stop();
    for (const PendingRow& row : pending_) dress(row);
    pending_.clear();
}

void EquipmentBrowser::rebuild(const std::vector<Group>& groups)
{
    // Copied before the reset below, because the key is looked up again among the new items. A key
    // outlives the rebuild, whereas a pointer to the old item would not.
    const auto remembered = current_;
    // A rebuild after a save keeps the rail where the user scrolled it.
    const int scrolled = tree_->verticalScrollBar()->value();
    {
        // Clearing moves the current item to nothing; that is no choice.
        const QSignalBlocker quiet(tree_);
        tree_->clear();
    }
    current_.reset();
    // Must be complete before any item is made. `dress` reads from it inside the loop, and
    // expanding a heading emits `itemExpanded`, which calls `dress_rows_in_view` while later
    // groups are still to come.
    shown_ = groups;
    pending_.clear();
    hints_.clear();
    // Items first, each with its final height so the scroll range is right;
    // one real row of each shape gives the height of all rows of that shape.
    // The other rows get their widgets when they come into view or over the
    // idle turns after.
    for (size_t g = 0; g < shown_.size(); ++g) {
        const auto& [heading, entries] = shown_[g];
        const QString label = group_label(entries.front().key.first);
        auto* head = new QTreeWidgetItem(tree_, {heading});
        head->setFlags(Qt::ItemIsEnabled);
        for (size_t e = 0; e < entries.size(); ++e) {
            auto* item = new QTreeWidgetItem(head);
            label_row(item, entries[e], label);
            const PendingRow row{item, g, e};
            // The first row of each shape is dressed at once and sets the height for the others.
            // In a rail of 40 plain rows and 2 with the mount tag, one of each is made here and
            // the other 40 go to `pending_`.
            if (const auto hint = hints_.find(entries[e].mount_like); hint != hints_.end()) {
                item->setSizeHint(0, hint->second);
                pending_.push_back(row);
            } else {
                dress(row);
            }
        }
        head->setExpanded(true);
    }
    // The entry that was current is preferred. If it is gone, the first child of the first group
    // takes its place; with no entries at all, `current_` stays empty and nothing is emitted.
    QTreeWidgetItem* target = remembered ? find(*remembered) : nullptr;
    const bool kept = target != nullptr;
    if (!target) {
        for (int i = 0; i < tree_->topLevelItemCount() && !target; ++i)
            if (tree_->topLevelItem(i)->childCount() > 0) target = tree_->topLevelItem(i)->child(0);
    }
    if (target) {
        // Runs with signals on again, so `on_current` stores the key and emits `entry_activated`.
        // This also happens when the same entry survived, since the clear left the tree without a
        // current item.
        tree_->setCurrentItem(target);
        // A tree not yet laid out would scroll its first heading away.
        if (tree_->isVisible()) {
            if (kept) {
                // The new rows must be laid out before the old position is set, or the scroll bar
                // would clamp it to a range that does not cover them yet. The `scrollToItem` after
                // it then moves the view only if the target is not visible.
                tree_->doItemsLayout();
                tree_->verticalScrollBar()->setValue(scrolled);
            }
            tree_->scrollToItem(target);
        }
    }
    dress_rows_in_view();
    if (!pending_.empty()) idle_->start();
}

// Returns false and leaves the current entry alone when the key is not in the rail. Selecting the
// entry that is already current returns true but emits nothing, since the tree reports only
// changes.
bool EquipmentBrowser::select(const QString& kind, const QString& key)
{
    QTreeWidgetItem* item = find({kind, key});
    if (!item) return false;
    tree_->setCurrentItem(item);
    tree_->scrollToItem(item);
    return true;
}

QTreeWidgetItem* EquipmentBrowser::find(const EntryKey& key) const
{
    // Kind and key are compared together, so a telescope and a filter that share a raw name remain
    // two entries.
    const QStringList wanted{key.first, key.second};
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* head = tree_->topLevelItem(i);
        for (int j = 0; j < head->childCount(); ++j)
            if (head->child(j)->data(0, KEY_ROLE).toStringList() == wanted) return head->child(j);
    }
    return nullptr;
}

void EquipmentBrowser::on_current(QTreeWidgetItem* item)
{
    // A null item or a heading leaves `current_` as it was, so clicking a heading keeps the last
    // entry and its dossier.
    if (!item) return;
    const QStringList pair = item->data(0, KEY_ROLE).toStringList();
    if (pair.size() != 2) return;  // a group heading
    // Stored before the signal goes out, so a slot that asks `current()` already gets the new
    // entry.
    current_ = EntryKey{pair[0], pair[1]};
    emit entry_activated(pair[0], pair[1]);
}

// ---------------------------------------------------------------------------
// EquipmentDetail
// ---------------------------------------------------------------------------

EquipmentDetail::EquipmentDetail(QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("equipmentDetail"));
    setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport. With the horizontal bar off, long texts have
    // to wrap, which is why notes and values turn word wrap on.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    clear();
}

// Has to run before any other helper of a dossier: they add to `column_` and use `widget()` as
// parent, and both are set here. `takeWidget` gives up the old content first, because `setWidget`
// would otherwise delete it on the spot.
QVBoxLayout* EquipmentDetail::fresh()
{
    if (QWidget* old = takeWidget()) {
        old->hide();
        old->deleteLater();
    }
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("equipmentDetailContent"));
    column_ = new QVBoxLayout(content);
    column_->setContentsMargins(theme::SPACE_LG, theme::SPACE_MD, theme::SPACE_LG, theme::SPACE_LG);
    column_->setSpacing(theme::SPACE_MD);
    setWidget(content);
    return column_;
}

void EquipmentDetail::clear()
{
    // Clearing twice keeps the placeholder already there. This rests on each show method setting
    // `empty_` to false; one that forgot to would leave its dossier standing after a clear.
    if (empty_ && widget()) return;
    fresh();
    column_->addWidget(
        new EmptyState(tr_detail("Nothing selected"),
                       tr_detail("Pick a setup, a telescope, a camera or a filter on the left to see how it is used."),
                       widget(), QStringLiteral("\U0001F52D")));
    empty_ = true;
}

void EquipmentDetail::heading(const QString& name, const QString& group, const QString& state, bool described)
{
    auto* title = role_text(name, "title", widget());
    title->setObjectName(QStringLiteral("equipmentDetailTitle"));
    title->setWordWrap(true);
    column_->addWidget(title);
    auto* line = role_text(group + WIDE_DOT + state, "caption", widget(),
                           described ? QStringLiteral("good") : QStringLiteral("muted"));
    line->setObjectName(QStringLiteral("equipmentDetailState"));
    column_->addWidget(line);
}

// Each button is connected straight to one of the panel's signals, and the button's checked
// argument is dropped. The signals carry no key, so a receiver has to know by itself which entry
// is shown.
void EquipmentDetail::actions(const std::vector<std::pair<QString, void (EquipmentDetail::*)()>>& list)
{
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(theme::SPACE_SM);
    for (const auto& [text, signal] : list) {
        auto* button = new QPushButton(text, widget());
        connect(button, &QPushButton::clicked, this, signal);
        row->addWidget(button);
    }
    row->addStretch(1);
    column_->addLayout(row);
}

void EquipmentDetail::note(const QString& text, const QString& tone)
{
    auto* label = role_text(text, "caption", widget(), tone);
    label->setObjectName(QStringLiteral("equipmentDetailNote"));
    label->setWordWrap(true);
    column_->addWidget(label);
}

// The bodies from `figures`, `rows` and `listing` are created without a parent and are meant to be
// passed on here, where a card takes them in.
void EquipmentDetail::section(const QString& title, QWidget* body, const QString& description)
{
    column_->addWidget(new SectionHeader(title, widget(), description));
    auto* card = new Card(QStringLiteral("quiet"), widget());
    card->add(body);
    column_->addWidget(card);
}

QWidget* EquipmentDetail::figures(const std::vector<std::pair<QString, int64_t>>& list)
{
    auto* box = new QWidget();
    auto* grid = new QGridLayout(box);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(theme::SPACE_XL);
    grid->setVerticalSpacing(theme::SPACE_XS);
    int column = 0;
    for (const auto& [caption, value] : list) {
        grid->addWidget(role_text(count_text(value), "headline", box), 0, column);
        grid->addWidget(role_text(caption, "caption", box), 1, column);
        ++column;
    }
    // The column after the last figure takes all spare width and keeps the figures together on the
    // left. Three figures fill columns 0 to 2, and column 3 stretches.
    grid->setColumnStretch(column, 1);
    return box;
}

QWidget* EquipmentDetail::rows(const std::vector<std::pair<QString, QString>>& list)
{
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::SPACE_SM);
    for (const auto& [label, value] : list) {
        auto* line = new QHBoxLayout();
        line->setSpacing(theme::SPACE_SM);
        line->addWidget(role_text(label, "caption", box), 0, Qt::AlignTop);
        // The value takes the spare width, so it wraps only when it must.
        auto* text = role_text(value, "body", box);
        text->setWordWrap(true);
        text->setAlignment(Qt::AlignRight | Qt::AlignTop);
        line->addWidget(text, 1);
        layout->addLayout(line);
    }
    return box;
}

QWidget* EquipmentDetail::listing(const std::vector<std::pair<QString, QString>>& lines, const QString& empty_text,
                                  const std::optional<QString>& strong)
{
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(theme::SPACE_SM);
    if (lines.empty()) {
        auto* label = role_text(empty_text, "caption", box);
        label->setWordWrap(true);
        layout->addWidget(label);
        return box;
    }
    for (const auto& [name, detail] : lines) {
        auto* line = new QHBoxLayout();
        line->setSpacing(theme::SPACE_SM);
        // Without `strong` every name is in body style. With it, only the name equal to it is, and
        // the others drop to caption style. The comparison is on the exact text, so callers must
        // derive `strong` the same way as the names in `lines`.
        line->addWidget(role_text(name, !strong || *strong == name ? "body" : "caption", box));
        line->addStretch(1);
        line->addWidget(role_text(detail, "caption", box));
        layout->addLayout(line);
    }
    return box;
}

void EquipmentDetail::show_setup(const equipment::SetupUsage& setup)
{
    fresh();
    empty_ = false;
    heading(to_q(setup.name), group_label(SETUP_KIND), tr_detail("named rig"), true);
    actions({{tr_detail("Edit setup…"), &EquipmentDetail::edit_setup},
             {tr_detail("Delete"), &EquipmentDetail::delete_setup}});
    section(tr_detail("Use in the archive"),
            figures({{tr_detail("Sessions"), setup.sessions}, {tr_detail("Projects"), setup.projects}}));
    section(tr_detail("What it is made of"),
            rows({{tr_detail("Camera"), to_q(setup.camera_name)},
                  {tr_detail("Telescope / optic"), to_q(setup.telescope_name)},
                  {tr_detail("Sensor"), sensor_phrase(setup)}}));
    column_->addStretch(1);
}

void EquipmentDetail::show_component(const equipment::EquipmentUsage& usage,
                                     const std::vector<equipment::EquipmentUsage>& spellings,
                                     const std::vector<equipment::SetupUsage>& setups,
                                     const equipment::Suggestion& suggestion,
                                     const std::optional<equipment::CameraHeaderValues>& camera_header)
{
    fresh();
    empty_ = false;
    const bool confirmed = usage.resolved();
    heading(to_q(usage.display_name()), group_label(to_q(usage.kind)),
            confirmed ? tr_detail("confirmed name") : tr_detail("header spelling, not confirmed"), confirmed);

    // An unconfirmed name that is not merged offers confirm and merge; a confirmed one adds taking
    // the confirmation back. A merged one offers merge alone.
    std::vector<std::pair<QString, void (EquipmentDetail::*)()>> list;
    if (!usage.merged()) list.emplace_back(tr_detail("Confirm name…"), &EquipmentDetail::confirm_name);
    if (confirmed && !usage.merged())
        list.emplace_back(tr_detail("Take confirmation back"), &EquipmentDetail::forget_name);
    list.emplace_back(tr_detail("Merge…"), &EquipmentDetail::merge_component);
    actions(list);

    // The suggestion is used only while the name is unconfirmed. Its source picks the text, but
    // the tone follows `is_mount()` on its own, so a mount keeps the warning colour whichever text
    // is chosen.
    if (!confirmed) {
        const bool mount = usage.is_mount();
        QString text;
        if (suggestion.source == equipment::FROM_CONFIRMED)
            text = tr_detail("Looks like a near miss for “{name}”, which is already confirmed for another spelling "
                             "in this archive.")
                       .replace(QStringLiteral("{name}"), to_q(suggestion.canonical_name.value_or(std::string())));
        else if (suggestion.source == equipment::FROM_MOUNT)
            text = tr_detail("This looks like a mount rather than a telescope. Capture software writes the mount into "
                             "TELESCOP, and what the telescope actually was is not in the file.");
        else
            text = tr_detail("Nothing in the archive suggests a name for this one.");
        note(text, mount ? QStringLiteral("warning") : QStringLiteral("muted"));
    }

    section(tr_detail("Use in the archive"),
            figures({{tr_detail("Frames"), usage.frames},
                     {tr_detail("Lights"), usage.lights},
                     {tr_detail("Sessions"), usage.nights}}));
    // Only cameras get this section. An absent `camera_header` is handled like one without values,
    // and if no row comes out of it, the section says so instead of showing an empty card.
    if (usage.kind == equipment::INSTRUMENT) {
        std::vector<std::pair<QString, QString>> facts;
        for (const auto& row : camera_header_rows(camera_header.value_or(equipment::CameraHeaderValues{})))
            facts.emplace_back(row.label, row.text());
        section(tr_detail("Known from FITS headers"),
                facts.empty() ? listing({}, tr_detail("No camera details were found in the FITS headers."))
                              : rows(facts),
                tr_detail("Values recorded for this camera across the archive. More than one value means that "
                          "different capture modes or image sizes occur."));
    }
    std::vector<std::pair<QString, QString>> spelled;
    // Listed under the raw header text, which is also what is passed as `strong`, so the spelling
    // this dossier was opened for stands out from the others.
    for (const auto& s : spellings) spelled.emplace_back(to_q(s.raw_name), tr_detail("%Ln frame(s)", s.frames));
    section(tr_detail("Spellings in the headers"),
            listing(spelled, tr_detail("This name occurs in no frame header."), to_q(usage.raw_name)),
            tr_detail("Every string in the archive that is filed under this name."));
    std::vector<std::pair<QString, QString>> used;
    for (const auto& s : setups)
        used.emplace_back(to_q(s.name),
                          tr_detail("%Ln session(s)", s.sessions) + QStringLiteral(" · ") +
                              tr_detail("%Ln project(s)", s.projects));
    section(tr_detail("Setups using it"), listing(used, tr_detail("No named setup uses this component yet.")));
    column_->addStretch(1);
}

void EquipmentDetail::show_filter(const filters::FilterUsage& usage, const std::vector<filters::FilterUsage>& spellings)
{
    fresh();
    empty_ = false;
    // Falls back to the label in the same way as the rail's row, so heading and row show the same
    // name.
    heading(to_q(usage.display_name.value_or(usage.label())), group_label(FILTER_KIND),
            usage.assigned() ? tr_detail("described") : tr_detail("not described yet"), usage.assigned());
    actions({{tr_detail("Describe filter…"), &EquipmentDetail::describe_filter},
             {tr_detail("Merge…"), &EquipmentDetail::merge_filter}});
    if (!usage.assigned())
        note(tr_detail("Until this filter is described, no frame taken through it can be assessed against its own "
                       "line."),
             QStringLiteral("muted"));
    section(tr_detail("Use in the archive"),
            figures({{tr_detail("Frames"), usage.frames},
                     {tr_detail("Lights"), usage.lights},
                     {tr_detail("Sessions"), usage.nights}}));
    std::vector<std::pair<QString, QString>> passes{{tr_detail("Name in header"), to_q(usage.label())},
                                                    {tr_detail("Passes"), filter_summary(usage)}};
    // The width is optional, and without it the row is left out. The placeholder is filled after
    // translation, so a translated text has to keep `{width}` as it stands.
    if (usage.effective_width_nm)
        passes.emplace_back(
            tr_detail("Effective width"),
            tr_detail("{width} nm").replace(QStringLiteral("{width}"), to_q(format_g(*usage.effective_width_nm))));
    section(tr_detail("What it passes"), rows(passes));
    std::vector<std::pair<QString, QString>> spelled;
    // Spellings are shown by label, not by raw name, so the emphasised one below has to be the
    // label as well.
    for (const auto& s : spellings) spelled.emplace_back(to_q(s.label()), tr_detail("%Ln frame(s)", s.frames));
    section(tr_detail("Spellings in the headers"),
            listing(spelled, tr_detail("This filter occurs in no frame header."), to_q(usage.label())),
            tr_detail("Every filter string filed under this component."));
    column_->addStretch(1);
}

}  // namespace keldary::ui
