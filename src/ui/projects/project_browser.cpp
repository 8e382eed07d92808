#include "ui/projects/project_browser.h"

#include "base/text.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/projects/dialog_parts.h"
#include "ui/projects/project_controls.h"
#include "ui/projects/turn_spacer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace keldary::ui {

namespace {

constexpr int PROJECT_ID_ROLE = Qt::UserRole + 1;
constexpr int NAME_ROLE = Qt::UserRole + 2;
// How long one idle turn may spend making row widgets once the rows in view
// have theirs: each row is styled by the style sheet when it is shown, which
// takes a few milliseconds on a loaded machine, so a fixed count per turn
// could hold the window for a tenth of a second.
constexpr qint64 DRESS_TURN_NS = 8'000'000;
const QString DOT = QStringLiteral(" \u00b7 ");

QString tr_rail(const char* text) { return QCoreApplication::translate("ProjectBrowser", text); }
// A count with the noun in the language's plural form ("%Ln" in the text).
QString tr_rail(const char* text, int64_t n)
{
    return QCoreApplication::translate("ProjectBrowser", text, nullptr, int(n));
}

QLabel* rail_label(const QString& text, const char* object_name, const char* role, QWidget* parent,
                   const QString& tone = {})
{
    auto* label = new QLabel(parent);
    // Names come from FITS headers and hand entry: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setObjectName(QString::fromLatin1(object_name));
    label->setProperty("role", QString::fromLatin1(role));
    if (!tone.isEmpty()) label->setProperty("tone", tone);
    return label;
}

// A project's or mosaic's name, shortened with an ellipsis where the rail is
// too narrow for it and its pills.
QLabel* name_label(const std::string& name, QWidget* parent)
{
    auto* label = new ElidedLabel(QString(), parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(to_q(name));
    label->setObjectName(QStringLiteral("projectBrowserName"));
    label->setProperty("role", QStringLiteral("strong"));
    return label;
}

// The second line: a long setup name is shortened rather than pushing the
// pills out of the row, but the figure after it ("· 2 h 05 min") is what the
// line is for, so only the setup gives way and the figure always stays whole.
class MetaLabel : public ElidedLabel {
public:
    MetaLabel(const QString& head, const QString& tail, QWidget* parent)
        : ElidedLabel(QString(), parent), head_(head), tail_(tail)
    {
        setTextFormat(Qt::PlainText);
        ElidedLabel::setText(head + tail);
        shorten();
    }

    QSize minimumSizeHint() const override
    {
        const int least = fontMetrics().horizontalAdvance(QStringLiteral("\u2026") + tail_) + 2;
        return QSize(std::max(least, int(MINIMUM_WIDTH)), ElidedLabel::minimumSizeHint().height());
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        shorten();
    }

private:
    void shorten()
    {
        const int room = contentsRect().width();
        const QFontMetrics metrics = fontMetrics();
        const QString whole = head_ + tail_;
        const QString shown = metrics.horizontalAdvance(whole) <= room
            ? whole
            : metrics.elidedText(head_, Qt::ElideRight, std::max(0, room - metrics.horizontalAdvance(tail_))) + tail_;
        if (shown != text()) QLabel::setText(shown);
    }

    QString head_;
    QString tail_;
};

QLabel* meta_label(const QString& head, const QString& tail, QWidget* parent)
{
    auto* label = new MetaLabel(head, tail, parent);
    label->setObjectName(QStringLiteral("projectBrowserMeta"));
    label->setProperty("role", QStringLiteral("caption"));
    return label;
}

// Stars for a stored rating; a value beyond the scale shows the full scale.
QString stars(const std::optional<int64_t>& rating)
{
    if (!rating || *rating <= 0) return {};
    return QString(int(std::min<int64_t>(*rating, 5)), QChar(0x2605));
}

std::pair<QString, QString> status_mark(const std::string& status)
{
    if (status == "active") return {QStringLiteral("\u25cf"), QStringLiteral("good")};
    if (status == "inactive") return {QStringLiteral("\u25cb"), QStringLiteral("muted")};
    if (status == "completed") return {QStringLiteral("\u2713"), QStringLiteral("accent")};
    return {QStringLiteral("\u00b7"), QStringLiteral("muted")};
}

QString setup_text(const stats::ProjectSummary& p)
{
    if (p.setup_name && !p.setup_name->empty()) return to_q(*p.setup_name);
    if (p.instrument && !p.instrument->empty()) return to_q(*p.instrument);
    return tr_rail("No setup");
}

// The accessible text of a project row: its name, technique labels and setup.
QString project_accessible(const stats::ProjectSummary& p)
{
    QStringList parts{to_q(p.name)};
    for (const std::string& key : p.techniques)
        if (const QString label = technique_label(to_q(key)); !label.isEmpty()) parts << label;
    parts << setup_text(p);
    return parts.join(QStringLiteral(", "));
}

QString duration(double seconds) { return decimals_in_language(stats::format_duration(seconds)); }

// The row widget both kinds share: two lines, transparent for the mouse so a
// click selects the item and the tree's own decorations fold mosaics. The
// name has the first line beside the status and the stars; where the rail is
// too narrow for the whole name there, the stars step down to the end of the
// second line, which shortens its setup text rather than the name.
class RailRowWidget : public QWidget {
public:
    // A new rating on a row already made: its stars change in place.
    void set_stars(const QString& text);

    QHBoxLayout* first = nullptr;
    QHBoxLayout* second = nullptr;
    QLabel* name = nullptr;
    QLabel* stars = nullptr;
    QString stars_full;
    QString stars_short;  // one star and the count, for the narrowest rails
    // The filter badges at the end of the second line.
    std::vector<QWidget*> pills;

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        place_stars();
        place_pills();
    }

private:
    int line_width(const QHBoxLayout* line, const QWidget* left_out) const
    {
        int used = 0;
        for (int i = 0; i < line->count(); ++i) {
            const QWidget* w = line->itemAt(i)->widget();
            if (!w || w == left_out) continue;
            used += (w == name || qobject_cast<const ElidedLabel*>(w) ? w->minimumSizeHint().width()
                                                                      : w->sizeHint().width()) +
                line->spacing();
        }
        return used;
    }

    void place_stars()
    {
        if (!stars || !name || !first || !second) return;
        const QMargins margins = layout()->contentsMargins();
        const int room = width() - margins.left() - margins.right();
        const int full = stars->fontMetrics().horizontalAdvance(stars_full) + 2;
        // Beside the whole name on the first line, else down to the second.
        int beside = line_width(first, stars) + full - name->minimumSizeHint().width() + name->sizeHint().width();
        const bool down = beside > room;
        if (down != (second->indexOf(stars) >= 0)) {
            (down ? first : second)->removeWidget(stars);
            (down ? second : first)->addWidget(stars);
        }
        // Where even the second line has no room for every star, one star
        // and the count say the same.
        const bool shorten = down && line_width(second, stars) + full > room;
        const QString& text = shorten ? stars_short : stars_full;
        if (stars->text() != text) stars->setText(text);
    }

    // Badges that do not fit beside the shortest setup text are left out
    // (the row's tooltip and accessible name still list them) instead of
    // running over the rail's edge.
    void place_pills()
    {
        if (pills.empty() || !second) return;
        const QMargins margins = layout()->contentsMargins();
        int room = width() - margins.left() - margins.right();
        for (int i = 0; i < second->count(); ++i) {
            QWidget* w = second->itemAt(i)->widget();
            if (!w || std::find(pills.begin(), pills.end(), w) != pills.end()) continue;
            room -=
                (qobject_cast<const QLabel*>(w) && w != stars ? w->minimumSizeHint().width() : w->sizeHint().width()) +
                second->spacing();
        }
        for (QWidget* pill : pills) {
            room -= pill->sizeHint().width() + second->spacing();
            pill->setVisible(room >= 0);
        }
    }
};

RailRowWidget* row_shell(const char* object_name, QHBoxLayout*& first, QVBoxLayout*& lines)
{
    auto* row = new RailRowWidget();
    row->setObjectName(QString::fromLatin1(object_name));
    row->setProperty("component", QStringLiteral("project-row"));
    row->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->setAttribute(Qt::WA_TranslucentBackground);
    lines = new QVBoxLayout(row);
    lines->setContentsMargins(theme::SPACE_SM, theme::SPACE_XS, theme::SPACE_SM, theme::SPACE_XS);
    lines->setSpacing(theme::SPACE_HAIR);
    first = new QHBoxLayout();
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(theme::SPACE_SM);
    lines->addLayout(first);
    row->first = first;
    row->second = new QHBoxLayout();
    row->second->setContentsMargins(0, 0, 0, 0);
    row->second->setSpacing(theme::SPACE_XS);
    lines->addLayout(row->second);
    return row;
}

void add_stars(RailRowWidget* row, const std::optional<int64_t>& rating)
{
    const QString text = stars(rating);
    if (text.isEmpty()) return;
    row->stars = rail_label(text, "projectBrowserRating", "caption", row, QStringLiteral("warning"));
    row->stars_full = text;
    row->stars_short = QString(QChar(0x2605)) + QString::number(text.size());
    row->first->addWidget(row->stars);
}

void RailRowWidget::set_stars(const QString& text)
{
    if (text.isEmpty()) {
        if (!stars) return;
        first->removeWidget(stars);
        second->removeWidget(stars);
        delete stars;
        stars = nullptr;
        stars_full.clear();
        stars_short.clear();
        return;
    }
    if (!stars) {
        stars = rail_label(text, "projectBrowserRating", "caption", this, QStringLiteral("warning"));
        first->addWidget(stars);
        stars->show();
    }
    stars_full = text;
    stars_short = QString(QChar(0x2605)) + QString::number(text.size());
    stars->setText(text);
    // A row not shown yet places its stars when it is laid out.
    if (isVisible()) place_stars();
}

// A new rating or status on a row already made, shown without making the row
// again: giving a tree row a new widget lays out every row of the tree.
void restate_row(QWidget* widget, const stats::ProjectSummary& p, bool mosaic)
{
    auto* row = static_cast<RailRowWidget*>(widget);
    if (!mosaic) {
        if (auto* status = row->findChild<QLabel*>(QStringLiteral("projectBrowserStatus"))) {
            const auto [glyph, tone] = status_mark(p.status);
            status->setText(glyph);
            status->setProperty("status", to_q(p.status));
            theme::set_style_property(status, "tone", tone);
        }
        row->setAccessibleName(project_accessible(p));
    }
    row->set_stars(stars(p.rating));
}

QWidget* project_row(const stats::ProjectSummary& p, bool panel)
{
    QHBoxLayout* first = nullptr;
    QVBoxLayout* lines = nullptr;
    RailRowWidget* row = row_shell("projectBrowserRow", first, lines);
    row->setProperty("panel", panel);
    const auto [glyph, tone] = status_mark(p.status);
    QLabel* status = rail_label(glyph, "projectBrowserStatus", "caption", row, tone);
    status->setProperty("status", to_q(p.status));
    first->addWidget(status);
    // The name has the first line to itself but for status and stars: a rail
    // is narrow, and pills beside it would leave a long name a few letters.
    row->name = name_label(p.name, row);
    first->addWidget(row->name, 1);
    add_stars(row, p.rating);
    row->second->addWidget(meta_label(setup_text(p), DOT + duration(p.integration_seconds), row), 1);
    for (const std::string& key : p.techniques) {
        row->pills.push_back(new TechniquePill(to_q(key), row));
        row->second->addWidget(row->pills.back(), 0, Qt::AlignVCenter);
    }
    row->setAccessibleName(project_accessible(p));
    return row;
}

QWidget* mosaic_row(const mosaic::MosaicListing& m)
{
    QHBoxLayout* first = nullptr;
    QVBoxLayout* lines = nullptr;
    RailRowWidget* row = row_shell("projectBrowserMosaicRow", first, lines);
    row->setAccessibleName(to_q(m.name()));
    first->addWidget(
        rail_label(QStringLiteral("\u25a6"), "projectBrowserMosaicMark", "caption", row, QStringLiteral("accent")));
    row->name = name_label(m.name(), row);
    first->addWidget(row->name, 1);
    add_stars(row, m.mosaic.rating);
    row->second->addWidget(meta_label(fill_in(tr_rail("%Ln panel(s) · {carried}", int64_t(m.panel_count())),
                                              {{QStringLiteral("carried"), duration(m.integration_seconds())}}),
                                      QString(), row),
                           1);
    return row;
}

void label_item(QTreeWidgetItem* item, int64_t project_id, const std::string& name, const QString& tooltip,
                const QString& accessible)
{
    item->setData(0, PROJECT_ID_ROLE, qint64(project_id));
    item->setData(0, NAME_ROLE, to_q(name));
    item->setData(0, Qt::AccessibleTextRole, accessible);
    item->setToolTip(0, tooltip.toHtmlEscaped());
}

void label_project_item(QTreeWidgetItem* item, const stats::ProjectSummary& p)
{
    const QString tooltip = fill_in(tr_rail("%Ln night(s) · {integration}", p.nights),
                                    {{QStringLiteral("integration"), duration(p.integration_seconds)}});
    label_item(item, p.project_id, p.name, tooltip, project_accessible(p));
}

void label_mosaic_item(QTreeWidgetItem* item, const mosaic::MosaicListing& m)
{
    const auto count = int64_t(m.panel_count());
    const QString tooltip = fill_in(tr_rail("%Ln panel(s) · thinnest {carried} · {total} in total", count),
                                    {{QStringLiteral("carried"), duration(m.integration_seconds())},
                                     {QStringLiteral("total"), duration(m.integration_total())}});
    const QString accessible =
        fill_in(tr_rail("{name}, mosaic of %Ln panel(s)", count), {{QStringLiteral("name"), to_q(m.name())}});
    label_item(item, m.project_id(), m.name(), tooltip, accessible);
}

QTreeWidgetItem* project_item(QTreeWidgetItem* parent, const stats::ProjectSummary& p)
{
    auto* item = new QTreeWidgetItem(parent);
    label_project_item(item, p);
    return item;
}

QTreeWidgetItem* mosaic_item(QTreeWidgetItem* parent, const mosaic::MosaicListing& m)
{
    auto* item = new QTreeWidgetItem(parent);
    label_mosaic_item(item, m);
    return item;
}

// Whether two rails hold the same rows in the same places (years, entries,
// mosaics and their panels), whatever those rows show.
bool same_places(const std::vector<ProjectRailGroup>& a, const std::vector<ProjectRailGroup>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t g = 0; g < a.size(); ++g) {
        if (a[g].year != b[g].year || a[g].entries.size() != b[g].entries.size()) return false;
        for (size_t e = 0; e < a[g].entries.size(); ++e) {
            const ProjectRailEntry& x = a[g].entries[e];
            const ProjectRailEntry& y = b[g].entries[e];
            if (x.project.project_id != y.project.project_id || x.mosaic.has_value() != y.mosaic.has_value())
                return false;
            if (!x.mosaic) continue;
            if (x.mosaic->panels.size() != y.mosaic->panels.size()) return false;
            for (size_t p = 0; p < x.mosaic->panels.size(); ++p)
                if (x.mosaic->panels[p].project_id != y.mosaic->panels[p].project_id) return false;
        }
    }
    return true;
}

std::optional<int64_t> project_of(const QTreeWidgetItem* item)
{
    if (!item) return std::nullopt;
    const QVariant id = item->data(0, PROJECT_ID_ROLE);
    if (!id.isValid()) return std::nullopt;
    return int64_t(id.toLongLong());
}

}  // namespace

std::vector<ProjectRailGroup> project_rail_groups(const std::vector<stats::ProjectSummary>& rows)
{
    auto [listings, loose] = mosaic::fold(rows);
    struct Keyed {
        ProjectRailEntry entry;
        std::string folded;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(listings.size() + loose.size());
    for (auto& listing : listings) {
        std::string folded = casefold(listing.mosaic.name);
        ProjectRailEntry e{listing.mosaic, std::nullopt, listing.last_night().value_or(std::string())};
        e.mosaic = std::move(listing);
        keyed.push_back({std::move(e), std::move(folded)});
    }
    for (auto& p : loose) {
        std::string night = p.last_night.value_or(std::string());
        std::string folded = casefold(p.name);
        keyed.push_back({ProjectRailEntry{std::move(p), std::nullopt, std::move(night)}, std::move(folded)});
    }
    // Years descend as text with the undated last; within them nights descend
    // and one night's entries go Z to A. A year is a prefix of its nights, so
    // one ordering by night groups the years in their order.
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        const bool a_dated = !a.entry.night.empty(), b_dated = !b.entry.night.empty();
        if (a_dated != b_dated) return a_dated;
        if (a.entry.night != b.entry.night) return a.entry.night > b.entry.night;
        return a.folded > b.folded;
    });
    std::vector<ProjectRailGroup> groups;
    for (auto& k : keyed) {
        std::optional<std::string> year;
        if (!k.entry.night.empty()) year = k.entry.night.substr(0, 4);
        if (groups.empty() || groups.back().year != year) groups.push_back({year, {}});
        groups.back().entries.push_back(std::move(k.entry));
    }
    return groups;
}

ProjectBrowser::ProjectBrowser(QWidget* parent, ProjectSummaryRead read) : QWidget(parent)
{
    setObjectName(QStringLiteral("projectBrowser"));
    setProperty("component", QStringLiteral("project-browser"));
    model_ = new RecordTableModel(std::vector<Column>{}, this);
    loader_ = new ProjectSummaryController(this, std::move(read));
    // In a section that spaces its pieces, the answer waits its turn, after
    // the section's own build and paint.
    connect(loader_, &ProjectSummaryController::finished, this,
            [this](const ProjectSummaries& rows) { in_turn([this, rows] { show_list(rows); }); });
    connect(loader_, &ProjectSummaryController::failed, this,
            [this](const QString& message) { in_turn([this, message] { show_failure(message); }); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme::SPACE_MD, theme::SPACE_MD, theme::SPACE_MD, theme::SPACE_MD);
    layout->setSpacing(theme::SPACE_MD);
    auto* heading = new QHBoxLayout();
    heading->setContentsMargins(0, 0, 0, 0);
    heading->addWidget(rail_label(tr_rail("Projects"), "projectBrowserTitle", "lead", this));
    heading->addStretch(1);
    auto* close = new QToolButton(this);
    close->setObjectName(QStringLiteral("projectBrowserClose"));
    close->setProperty("component", QStringLiteral("context-toggle"));
    close->setText(QStringLiteral("\u2039"));
    close->setFixedSize(32, 32);
    close->setToolTip(tr_rail("Hide project list"));
    close->setAccessibleName(tr_rail("Hide project list"));
    connect(close, &QToolButton::clicked, this, &ProjectBrowser::close_requested);
    heading->addWidget(close);
    layout->addLayout(heading);
    summary_ = new QLabel(this);
    summary_->setProperty("role", QStringLiteral("muted"));
    summary_->setWordWrap(true);
    layout->addWidget(summary_);
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("projectTree"));
    tree_->setProperty("component", QStringLiteral("browser-tree"));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setIndentation(14);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setColumnCount(1);
    layout->addWidget(tree_, 1);
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) { on_current(item); });
    idle_ = new QTimer(this);
    idle_->setSingleShot(true);
    // Rows out of view wait a frame between turns: the window's thread
    // sleeps meanwhile, so a click or a paint goes before them rather than
    // after a run of back-to-back turns.
    idle_->setInterval(FRAME_MS);
    connect(idle_, &QTimer::timeout, this, &ProjectBrowser::dress_some);
    hold_ = new QTimer(this);
    hold_->setSingleShot(true);
    connect(hold_, &QTimer::timeout, this, [this] {
        if (!pending_.empty() || !retired_.empty()) idle_->start();
    });
    // Rows scrolled or unfolded into view get their widgets before they paint.
    connect(tree_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { dress_rows_in_view(); });
    connect(tree_, &QTreeWidget::itemExpanded, this, [this] { dress_rows_in_view(); });
}

ProjectBrowser::~ProjectBrowser() { loader_->stop(); }

void ProjectBrowser::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    dress_rows_in_view();
}

QString ProjectBrowser::summary_text() const { return summary_->text(); }

void ProjectBrowser::reload()
{
    emit loading_started();
    summary_->setText(tr_rail("Reading projects…"));
    loader_->start();
}

void ProjectBrowser::shutdown()
{
    loader_->stop();
    // An answer that came before the stop is not shown any more.
    ++answer_serial_;
    answers_waiting_ = 0;
}

void ProjectBrowser::set_spacer(TurnSpacer* spacer) { spacer_ = spacer; }

void ProjectBrowser::in_turn(std::function<void()> answer)
{
    if (!spacer_) return answer();
    ++answers_waiting_;
    spacer_->run([this, answer = std::move(answer), serial = answer_serial_] {
        if (serial != answer_serial_) return;
        --answers_waiting_;
        answer();
    });
}

QString ProjectBrowser::listed_summary() const
{
    return fill_in(tr_rail("Projects: {count} · grouped by observing year"),
                   {{QStringLiteral("count"), count_text(entries_)}});
}

bool ProjectBrowser::patch_project(int64_t project_id, const std::optional<int64_t>& rating, const std::string& status)
{
    if (!last_rows_) return false;
    auto it = std::find_if(last_rows_->begin(), last_rows_->end(),
                           [&](const stats::ProjectSummary& r) { return r.project_id == project_id; });
    if (it == last_rows_->end()) return false;
    const auto patch = [&](stats::ProjectSummary& p) {
        p.rating = rating;
        p.status = status;
    };
    patch(*it);
    // Neither a rating nor a status decides a row's place: the one project's
    // row is all that changes, and it changes in place. Regrouping the list
    // and giving the row a new widget laid out every row of the tree.
    for (int row = 0; row < model_->rowCount(); ++row)
        if (const auto* listed = model_->row_as<stats::ProjectSummary>(row);
            listed && listed->project_id == project_id) {
            model_->replace_record(row, Record(*it));
            break;
        }
    // Rows not made yet are made from the patched entries when their turn comes.
    const auto restate = [this](QTreeWidgetItem* item, const stats::ProjectSummary& p, bool mosaic) {
        if (QWidget* widget = tree_->itemWidget(item, 0)) restate_row(widget, p, mosaic);
    };
    for (int g = 0; g < int(groups_.size()); ++g) {
        QTreeWidgetItem* head = tree_->topLevelItem(g);
        for (int e = 0; head && e < int(groups_[size_t(g)].entries.size()); ++e) {
            ProjectRailEntry& entry = groups_[size_t(g)].entries[size_t(e)];
            QTreeWidgetItem* item = head->child(e);
            if (!item) continue;
            if (!entry.mosaic) {
                if (entry.project.project_id != project_id) continue;
                patch(entry.project);
                label_project_item(item, entry.project);
                restate(item, entry.project, false);
                continue;
            }
            mosaic::MosaicListing& m = *entry.mosaic;
            if (m.mosaic.project_id == project_id) {
                patch(m.mosaic);
                patch(entry.project);
                label_mosaic_item(item, m);
                restate(item, m.mosaic, true);
            }
            // The mosaic's row shows its panels' figures, not their ratings or status.
            for (int p = 0; p < int(m.panels.size()); ++p) {
                if (m.panels[size_t(p)].project_id != project_id) continue;
                patch(m.panels[size_t(p)]);
                if (QTreeWidgetItem* panel_item = item->child(p)) {
                    label_project_item(panel_item, m.panels[size_t(p)]);
                    restate(panel_item, m.panels[size_t(p)], false);
                }
            }
        }
    }
    emit loaded();
    // A read already under way started before the write: one more follows it.
    if (loader_->busy()) loader_->start();
    // The patched row paints with the next frame; the rows go on after it.
    if (hold_->isActive()) hold_->start(FRAME_MS);
    return true;
}

void ProjectBrowser::hold_rows(int hold_ms)
{
    idle_->stop();
    hold_->start(hold_ms);
}

bool ProjectBrowser::rows_held() const { return hold_->isActive(); }

void ProjectBrowser::renew(const PendingRow& row)
{
    QWidget* old = tree_->itemWidget(row.item, 0);
    if (!old) {
        // Not made yet: it is made from the list as it is now. Its height may
        // change with its shape, as a rebuild would give it.
        const std::pair<bool, bool> shape{row.mosaic != nullptr, row.project && !row.project->techniques.empty()};
        if (const auto hint = hints_.find(shape); hint != hints_.end()) row.item->setSizeHint(0, hint->second);
        return;
    }
    // The view deletes the old widget once this turn is over.
    old->hide();
    tree_->removeItemWidget(row.item, 0);
    dress(row);
}

void ProjectBrowser::show_list(const ProjectSummaries& rows)
{
    model_->set_records(rows);
    if (last_rows_ && *last_rows_ == rows && tree_->topLevelItemCount() > 0) {
        // Folding, the current row and the scroll position stay as they are.
        summary_->setText(listed_summary());
        emit loaded();
        return;
    }
    last_rows_ = rows;
    std::vector<ProjectRailGroup> groups = project_rail_groups(rows);
    if (tree_->topLevelItemCount() > 0 && same_places(groups_, groups))
        refresh_in_place(std::move(groups));
    else
        rebuild(rows);
    emit loaded();
}

void ProjectBrowser::refresh_in_place(std::vector<ProjectRailGroup> groups)
{
    // Every row keeps its place (a rating or status changed, say): only the
    // rows that show something else get new widgets. Folding, the current
    // row, the scroll position and every other row widget stay as they are.
    std::map<const QTreeWidgetItem*, PendingRow> now;
    std::vector<PendingRow> changed;
    for (size_t g = 0; g < groups.size(); ++g) {
        QTreeWidgetItem* head = tree_->topLevelItem(int(g));
        for (size_t e = 0; e < groups[g].entries.size(); ++e) {
            const ProjectRailEntry& before = groups_[g].entries[e];
            const ProjectRailEntry& entry = groups[g].entries[e];
            QTreeWidgetItem* item = head->child(int(e));
            if (!entry.mosaic) {
                const PendingRow row{item, &entry.project, nullptr, false};
                now.emplace(item, row);
                if (entry.project == before.project) continue;
                label_project_item(item, entry.project);
                changed.push_back(row);
                continue;
            }
            const mosaic::MosaicListing& m = *entry.mosaic;
            const PendingRow row{item, nullptr, &m, false};
            now.emplace(item, row);
            // The mosaic's row shows figures of its panels too.
            if (!(m.mosaic == before.mosaic->mosaic && m.panels == before.mosaic->panels)) {
                label_mosaic_item(item, m);
                changed.push_back(row);
            }
            for (size_t p = 0; p < m.panels.size(); ++p) {
                QTreeWidgetItem* panel_item = item->child(int(p));
                const PendingRow panel{panel_item, &m.panels[p], nullptr, true};
                now.emplace(panel_item, panel);
                if (m.panels[p] == before.mosaic->panels[p]) continue;
                label_project_item(panel_item, m.panels[p]);
                changed.push_back(panel);
            }
        }
    }
    // Rows still waiting for their widgets point into the new list.
    for (PendingRow& row : pending_) row = now.at(row.item);
    groups_ = std::move(groups);
    for (const PendingRow& row : changed) renew(row);
    summary_->setText(listed_summary());
}

void ProjectBrowser::show_failure(const QString& message)
{
    summary_->setText(tr_rail("The project list could not be read."));
    emit load_failed(message);
}

void ProjectBrowser::rebuild(const ProjectSummaries& rows)
{
    const std::optional<int64_t> wanted = remembered_;
    pending_.clear();
    hints_.clear();
    std::vector<QWidget*> leaving;
    for (QTreeWidgetItemIterator it(tree_); *it; ++it)
        if (QWidget* w = tree_->itemWidget(*it, 0)) leaving.push_back(w);
    {
        // Clearing moves the current item to nothing; that is no choice.
        const QSignalBlocker quiet(tree_);
        tree_->clear();
    }
    // The view hands each row widget of the old list to deleteLater, and a
    // thousand rows deleted in one turn of the loop would hold the window.
    // They stay hidden and go a few at a time with the idle turns instead.
    for (QWidget* w : leaving) {
        QCoreApplication::removePostedEvents(w, QEvent::DeferredDelete);
        w->hide();
        retired_.emplace_back(w);
    }
    groups_ = project_rail_groups(rows);
    entries_ = 0;
    // Unfolding while items are added would look for rows in view each time.
    building_ = true;
    QTreeWidgetItem* target = nullptr;
    QTreeWidgetItem* first = nullptr;
    // Items first, each with its final size so the scroll range is right;
    // the row widgets on them follow (dress_rows_in_view, dress_some).
    for (const ProjectRailGroup& group : groups_) {
        const QString year = group.year ? to_q(*group.year) : tr_rail("No date");
        auto* head = new QTreeWidgetItem(tree_, {QStringLiteral("%1 (%2)").arg(year).arg(group.entries.size())});
        head->setFlags(Qt::ItemIsEnabled);
        for (const ProjectRailEntry& entry : group.entries) {
            ++entries_;
            if (!entry.mosaic) {
                QTreeWidgetItem* item = project_item(head, entry.project);
                pending_.push_back({item, &entry.project, nullptr, false});
                if (!first) first = item;
                if (wanted == entry.project.project_id) target = item;
                continue;
            }
            const mosaic::MosaicListing& m = *entry.mosaic;
            QTreeWidgetItem* item = mosaic_item(head, m);
            pending_.push_back({item, nullptr, &m, false});
            if (wanted == m.project_id()) target = item;
            for (const auto& panel : m.panels) {
                QTreeWidgetItem* panel_item = project_item(item, panel);
                pending_.push_back({panel_item, &panel, nullptr, true});
                if (!first) first = panel_item;
                if (wanted == panel.project_id) {
                    target = panel_item;
                    item->setExpanded(true);
                }
            }
        }
        head->setExpanded(true);
    }
    // One real row of each shape gives the height of all rows of that shape.
    for (const PendingRow& row : pending_) {
        const std::pair<bool, bool> shape{row.mosaic != nullptr, row.project && !row.project->techniques.empty()};
        if (!hints_.count(shape))
            dress(row);
        else
            row.item->setSizeHint(0, hints_.at(shape));
    }
    building_ = false;
    summary_->setText(listed_summary());
    if (!first) {
        remembered_.reset();
    } else if (target || !wanted) {
        // A remembered project the list lacks is one the dossier shows without
        // the rail (a hidden one): the rail then marks nothing rather than
        // replace it.
        if (!target) target = first;
        // A current panel shows inside its unfolded mosaic.
        if (QTreeWidgetItem* parent = target->parent(); parent && project_of(parent)) parent->setExpanded(true);
        tree_->setCurrentItem(target);
        // A tree not yet laid out would scroll its first heading away.
        if (tree_->isVisible()) tree_->scrollToItem(target);
    }
    dress_rows_in_view();
    if ((!pending_.empty() || !retired_.empty()) && !hold_->isActive()) idle_->start();
}

void ProjectBrowser::dress(const PendingRow& row)
{
    if (tree_->itemWidget(row.item, 0)) return;
    QWidget* widget = row.mosaic ? mosaic_row(*row.mosaic) : project_row(*row.project, row.panel);
    tree_->setItemWidget(row.item, 0, widget);
    const std::pair<bool, bool> shape{row.mosaic != nullptr, row.project && !row.project->techniques.empty()};
    const QSize hint = tree_row_hint(widget);
    hints_.emplace(shape, hint);
    if (row.item->sizeHint(0) != hint) row.item->setSizeHint(0, hint);
}

void ProjectBrowser::dress_rows_in_view()
{
    if (building_) return;
    dress_pending_in_view(tree_, pending_, [this](const PendingRow& row) { dress(row); });
}

void ProjectBrowser::dress_some()
{
    // The section's other pieces go first; the rows take a turn of their own.
    if (spacer_ && spacer_->busy()) {
        idle_->start();
        return;
    }
    QElapsedTimer turn;
    turn.start();
    dress_rows_in_view();
    while (!retired_.empty() && turn.nsecsElapsed() < DRESS_TURN_NS / 2) {
        delete retired_.back().data();
        retired_.pop_back();
    }
    size_t n = 0;
    // At least one row a turn, so the list is always finished.
    while (n < pending_.size() && (n == 0 || turn.nsecsElapsed() < DRESS_TURN_NS)) dress(pending_[n++]);
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(n));
    if (spacer_) spacer_->ran();
    if ((!pending_.empty() || !retired_.empty()) && !hold_->isActive()) idle_->start();
}

void ProjectBrowser::finish_rows()
{
    idle_->stop();
    hold_->stop();
    for (const PendingRow& row : pending_) dress(row);
    pending_.clear();
    for (const auto& w : retired_) delete w.data();
    retired_.clear();
}

QTreeWidgetItem* ProjectBrowser::find(int64_t project_id) const
{
    for (int i = 0; i < tree_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* head = tree_->topLevelItem(i);
        for (int j = 0; j < head->childCount(); ++j) {
            QTreeWidgetItem* entry = head->child(j);
            if (project_of(entry) == project_id) return entry;
            for (int k = 0; k < entry->childCount(); ++k)
                if (project_of(entry->child(k)) == project_id) return entry->child(k);
        }
    }
    return nullptr;
}

bool ProjectBrowser::select_project(int64_t project_id)
{
    QTreeWidgetItem* item = find(project_id);
    if (!item) return false;
    if (QTreeWidgetItem* parent = item->parent(); parent && project_of(parent)) parent->setExpanded(true);
    tree_->setCurrentItem(item);
    tree_->scrollToItem(item);
    return true;
}

void ProjectBrowser::follow_project(std::optional<int64_t> project_id)
{
    remembered_ = project_id;
    const QSignalBlocker quiet(tree_);
    QTreeWidgetItem* item = project_id ? find(*project_id) : nullptr;
    if (!item) {
        // The dossier shows something the rail does not list, or nothing.
        tree_->setCurrentItem(nullptr);
        tree_->clearSelection();
        return;
    }
    if (QTreeWidgetItem* parent = item->parent(); parent && project_of(parent)) parent->setExpanded(true);
    tree_->setCurrentItem(item);
    tree_->scrollToItem(item);
}

void ProjectBrowser::on_current(QTreeWidgetItem* item)
{
    const std::optional<int64_t> id = project_of(item);
    if (!id) return;  // a year heading reached by keyboard
    remembered_ = id;
    emit project_activated(qint64(*id));
}

}  // namespace keldary::ui
