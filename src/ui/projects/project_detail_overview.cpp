// The dossier's overview tab: the hero (sky preview beside the integration
// summary, its facts, its breakdown by filter and the capture goal's line),
// the observing history and the project's context, and how its halves stand
// side by side or one above the other as the width allows.
#include "ui/projects/project_detail.h"

#include "base/text.h"
#include "domain/figures/stats.h"
#include "ui/kit/components.h"
#include "ui/kit/numbers.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_detail_parts.h"
#include "ui/projects/project_nights.h"
#include "ui/projects/shown_together.h"
#include "ui/sky/field_preview.h"
#include "ui/sky/object_types.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QSplitter>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <set>

namespace keldary::ui {

namespace {

// How tall a splitter's half must be at `width`: the height its wrapped
// captions and rows need there, never less than it can shrink to.
int overview_half_height(const QWidget* half, int width)
{
    // -1 marks a half that cannot answer for a width. A negative answer, from here or from
    // heightForWidth() itself, falls back to the preferred height, which does not depend on the
    // width.
    int height = half->hasHeightForWidth() ? half->heightForWidth(width) : -1;
    if (height < 0) height = half->sizeHint().height();
    return std::max(height, half->minimumSizeHint().height());
}

// The overview's splitters ask their halves how tall they must be at the
// widths they really get. A plain splitter offers the halves' preferred
// heights, worked out for some other width, and the page's scroll area then
// squeezes wrapped captions and timeline rows to part of their height.
// Where the halves do not fit side by side (a small window, longer German
// captions) they stand one above the other instead of being cut.
class OverviewSplitter : public QSplitter {
public:
    OverviewSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent)
    {
        // Dragging the handle gives the halves other widths and so other wrapped heights.
        // updateGeometry() makes the layout around the splitter drop the height it has cached and
        // ask heightForWidth() again.
        connect(this, &QSplitter::splitterMoved, this, [this] { updateGeometry(); });
    }

    // A splitter has no layout of its own to report this, so without the override the layout above
    // would go by the size hint and not call heightForWidth().
    bool hasHeightForWidth() const override { return true; }

    // Works out the height for a width the splitter may not have yet, without changing anything.
    // Side by side, the tallest half decides; one above the other, the heights of the halves and
    // the handles add up.
    int heightForWidth(int width) const override
    {
        std::vector<std::pair<const QWidget*, int>> shown;
        // sizes() measures along the current orientation, so it holds widths only while the halves
        // stand side by side. When stacked, the widths saved by arrange() give the shares instead.
        const QList<int> shares = side_by_side_ ? sizes() : side_shares_;
        int total = 0;
        for (int i = 0; i < count(); ++i) {
            if (widget(i)->isHidden()) continue;
            // value(i) gives 0 past the end of the list, so an empty or short list of shares is
            // allowed. If all shares are 0, the room is divided evenly below.
            shown.emplace_back(widget(i), std::max(0, shares.value(i)));
            total += shown.back().second;
        }
        if (shown.empty()) return 0;
        const int handles = handleWidth() * int(shown.size() - 1);
        // Asks about the width passed in, not about side_by_side_, which describes the arrangement
        // on screen. The answer is then already right for the resize that follows.
        if (!side_by_side_at(width)) {
            int height = handles;
            for (const auto& [half, share] : shown) height += overview_half_height(half, width);
            return height;
        }
        const int room = std::max(0, width - handles);
        int height = 0;
        for (const auto& [half, share] : shown) {
            // Each half gets its proportion of the room. With 1000 pixels and shares of 620 and
            // 400, the parts are 607 and 392. The 64-bit product keeps the multiplication from
            // overflowing an int.
            const int part = total > 0 ? int(qint64(room) * share / total) : room / int(shown.size());
            // A half is not measured narrower than its minimum width, since the splitter does not
            // lay it out narrower either. Measuring below that would count line wraps that never
            // appear.
            height = std::max(height, overview_half_height(half, std::max(part, half->minimumSizeHint().width())));
        }
        return height;
    }

    QSize minimumSizeHint() const override
    {
        // The base hint adds the widths of the halves when they stand side by side, and a layout
        // would hold the splitter at that sum, so it could not become narrow enough to stack. Only
        // the widest half counts here: minimums of 300 and 250 give 300. The height stays as the
        // base class reports it.
        QSize hint = QSplitter::minimumSizeHint();
        int widest = 0;
        for (int i = 0; i < count(); ++i)
            if (!widget(i)->isHidden()) widest = std::max(widest, widget(i)->minimumSizeHint().width());
        hint.setWidth(widest);
        return hint;
    }

    // The page stands the halves one above the other on a narrow page, even
    // where they would fit.
    void set_stacked(bool stacked)
    {
        // The arrangement is settled at the current width first. The layout above is then told,
        // because stacked halves need a different height from halves side by side.
        if (stacked_ == stacked) return;
        stacked_ = stacked;
        arrange(width());
        updateGeometry();
    }

protected:
    bool event(QEvent* event) override
    {
        // A half's content changed: the page above asks again how tall this is.
        if (event->type() == QEvent::LayoutRequest) updateGeometry();
        // The base class still has to see the event, as QSplitter works out the limits of its
        // children again on a layout request.
        return QSplitter::event(event);
    }

    void resizeEvent(QResizeEvent* event) override
    {
        // Runs before the base class lays out the children, so that they are placed in the
        // orientation that suits the new width. It also means that sizes() still holds the old
        // widths when arrange() saves them.
        arrange(event->size().width());
        QSplitter::resizeEvent(event);
        // The halves' share of a new width changes how tall they wrap.
        if (event->oldSize().width() != event->size().width()) updateGeometry();
    }

private:
    // Adds the minimum widths of the halves that are not hidden and the handles between them.
    // Minimums of 400 and 300 with a handle of 5 fit from a width of 705 on. A hidden half takes
    // neither width nor a handle.
    bool fits_side_by_side(int width) const
    {
        int needed = 0, shown = 0;
        for (int i = 0; i < count(); ++i) {
            if (widget(i)->isHidden()) continue;
            needed += widget(i)->minimumSizeHint().width();
            ++shown;
        }
        return needed + handleWidth() * std::max(0, shown - 1) <= width;
    }

    // The page's wish to stack wins over the fit. Without that wish the width alone decides, so
    // the halves may stack on a wide page too if their minimums are large.
    bool side_by_side_at(int width) const { return !stacked_ && fits_side_by_side(width); }

    // Switches between the two arrangements when the answer for this width changes, and keeps
    // side_by_side_, the orientation and the saved widths in step with each other.
    void arrange(int width)
    {
        const bool side = side_by_side_at(width);
        if (side == side_by_side_) {
            // Even without a switch, stacked halves wrap differently at the new width and need new
            // heights. Side by side, the splitter shares out the new width by itself.
            if (!side) stack_heights(width);
            return;
        }
        // Must come before setOrientation(): afterwards sizes() describes heights, and the
        // proportion the user dragged the handle to would be lost.
        if (!side) side_shares_ = sizes();
        side_by_side_ = side;
        setOrientation(side ? Qt::Horizontal : Qt::Vertical);
        if (side)
            setSizes(side_shares_);
        else
            stack_heights(width);
    }

    // One above the other, each half gets the height it needs at the width.
    void stack_heights(int width)
    {
        // One entry for each child, hidden ones included, because setSizes() matches its values to
        // the children by index.
        QList<int> heights;
        for (int i = 0; i < count(); ++i)
            heights << (widget(i)->isHidden() ? 0 : overview_half_height(widget(i), width));
        // setSizes() lays the children out again, so it is left out when the heights already
        // match.
        if (heights != sizes()) setSizes(heights);
    }

    // The arrangement now in force. It starts as true to match the horizontal orientation both
    // splitters are built with, and only arrange() changes it.
    bool side_by_side_ = true;
    // What the page asked for through set_stacked(), kept apart from the arrangement itself: false
    // permits standing side by side but does not force it.
    bool stacked_ = false;
    // The widths the halves had when they last stood side by side, put back on return to that
    // arrangement. Empty until the first switch to stacked.
    QList<int> side_shares_;
};

// A progress bar repaints itself at once when its value moves far enough; the
// hero's bar takes its value with the rest of the page's next paint instead.
void set_bar_value(QProgressBar* bar, int value)
{
    // Turning updates back on schedules a paint even if nothing has changed, so an equal value
    // leaves before that.
    if (bar->value() == value) return;
    const bool updates = bar->updatesEnabled();
    // With updates off, the immediate repaint inside setValue() does nothing. Switching them on
    // again calls update(), which waits for the event loop.
    bar->setUpdatesEnabled(false);
    bar->setValue(value);
    bar->setUpdatesEnabled(updates);
}

}  // namespace

// Builds the widgets of the tab once, mostly with empty texts; render_overview() and
// apply_orbel_to_overview() fill them and set what is visible. The page keeps plain pointers to
// the widgets it refills, while ownership lies with the Qt parents, so these pointers are valid
// only as long as the body exists.
QWidget* ProjectDetailPage::build_overview(QWidget* parent)
{
    auto* body = new QWidget(parent);
    body->setObjectName(QStringLiteral("projectDashboard"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(16);

    // The hero: sky preview beside the integration summary.
    auto* hero = new QFrame(body);
    hero->setObjectName(QStringLiteral("projectHero"));
    auto* hero_column = new QVBoxLayout(hero);
    hero_column->setContentsMargins(0, 0, 0, 0);
    hero_split_ = new OverviewSplitter(Qt::Horizontal, hero);
    hero_split_->setObjectName(QStringLiteral("projectHeroSplit"));
    // A half cannot be dragged down to nothing. The fit test relies on this, as it counts on each
    // half that is not hidden keeping at least its minimum width.
    hero_split_->setChildrenCollapsible(false);
    hero_column->addWidget(hero_split_);

    auto* visual = new QWidget(hero_split_);
    visual->setObjectName(QStringLiteral("projectHeroVisual"));
    auto* visual_column = new QVBoxLayout(visual);
    visual_column->setContentsMargins(12, 12, 12, 12);
    visual_column->setSpacing(8);
    auto* caption_line = new QHBoxLayout();
    caption_line->addWidget(dossier_label(dossier_tr("Sky preview"), visual, "projectHeroCaption"));
    preview_status_ = dossier_label({}, visual);
    preview_status_->setProperty("role", "muted");
    preview_status_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    caption_line->addWidget(preview_status_, 1);
    visual_column->addLayout(caption_line);
    preview_ = new FieldPreview(visual, false);
    preview_->setObjectName(QStringLiteral("projectOverviewFieldPreview"));
    // This goes into the minimum height of the visual half, so overview_half_height() keeps the
    // sky at 310 pixels or more in both arrangements.
    preview_->setMinimumHeight(310);
    preview_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    visual_column->addWidget(preview_, 1);
    // The preview writes its own status into the caption line. render_overview() writes to the
    // same label when the field is incomplete.
    connect(preview_, &FieldPreview::statusChanged, preview_status_, &QLabel::setText);
    auto* open_field = quiet_button(dossier_tr("Open target and image field"), visual);
    visual_column->addWidget(open_field, 0, Qt::AlignRight);
    connect(open_field, &QPushButton::clicked, this, [this] { show_tab(QStringLiteral("field")); });

    auto* summary = new QWidget(hero_split_);
    summary->setObjectName(QStringLiteral("projectHeroSummary"));
    auto* summary_column = new QVBoxLayout(summary);
    summary_column->setContentsMargins(16, 16, 16, 16);
    summary_column->setSpacing(8);
    hero_eyebrow_ = dossier_label({}, summary, "projectHeroEyebrow");
    hero_value_ = dossier_label({}, summary, "projectHeroValue");
    hero_detail_ = dossier_label({}, summary);
    hero_detail_->setProperty("role", "muted");
    hero_detail_->setWordWrap(true);
    hero_progress_ = new QProgressBar(summary);
    hero_progress_->setObjectName(QStringLiteral("projectIntegrationProgress"));
    hero_progress_->setTextVisible(false);
    hero_progress_->setFixedHeight(8);
    // The bar counts in thousandths, so a fraction of 0.25 is the value 250. render_hero()
    // multiplies by 1000 to match; a change of the range has to be made in both places.
    hero_progress_->setRange(0, 1000);
    hero_progress_->setValue(0);
    for (QWidget* w : std::initializer_list<QWidget*>{hero_eyebrow_, hero_value_, hero_detail_, hero_progress_})
        summary_column->addWidget(w);

    auto* facts = new QGridLayout();
    facts->setContentsMargins(0, 16, 0, 0);
    facts->setHorizontalSpacing(16);
    facts->setVerticalSpacing(2);
    // The first text of each pair is the fixed key that render_hero() and hero_fact() look up;
    // only the second is translated. Renaming a key here alone would leave its value label at the
    // dash.
    const std::pair<const char*, QString> fact_keys[] = {
        {"nights", dossier_tr("Nights")}, {"last", dossier_tr("Last capture")}, {"frames", dossier_tr("Raw lights")}};
    int col = 0;
    for (const auto& [key, caption] : fact_keys) {
        facts->addWidget(dossier_label(caption.toUpper(), summary, "projectHeroFactLabel"), 0, col);
        auto* value = dossier_label(QStringLiteral("-"), summary, "projectHeroFactValue");
        facts->addWidget(value, 1, col);
        facts->setColumnStretch(col, 1);
        facts_[QLatin1String(key)] = value;
        ++col;
    }
    summary_column->addLayout(facts);
    auto* divider = new QFrame(summary);
    divider->setObjectName(QStringLiteral("projectHeroDivider"));
    divider->setFrameShape(QFrame::HLine);
    summary_column->addWidget(divider);
    identity_ = dossier_label({}, summary);
    identity_->setProperty("role", "strong");
    identity_->setWordWrap(true);
    summary_column->addWidget(identity_);
    breakdown_caption_ = dossier_label({}, summary, "projectHeroFactLabel");
    summary_column->addWidget(breakdown_caption_);
    breakdown_ = new QGridLayout();
    breakdown_->setContentsMargins(0, 0, 0, 0);
    breakdown_->setHorizontalSpacing(theme::SPACE_LG);
    breakdown_->setVerticalSpacing(theme::SPACE_XS);
    // The name column takes the spare width, which lines up the totals and usable times at the
    // right edge.
    breakdown_->setColumnStretch(0, 1);
    summary_column->addLayout(breakdown_);
    auto* goal_row = new QHBoxLayout();
    goal_line_ = dossier_label({}, summary);
    goal_line_->setProperty("role", "strong");
    goal_line_->setWordWrap(true);
    goal_row->addWidget(goal_line_, 1);
    open_analysis_ = quiet_button(dossier_tr("Open analysis"), summary);
    goal_row->addWidget(open_analysis_, 0, Qt::AlignRight | Qt::AlignBottom);
    summary_column->addLayout(goal_row);
    summary_column->addStretch(1);
    connect(open_analysis_, &QPushButton::clicked, this, [this] { show_tab(QStringLiteral("analysis")); });

    // The order of adding fixes the indices: the preview is 0 and the summary 1. The stretch
    // factors, the sizes below and the saved widths all rely on it.
    hero_split_->addWidget(visual);
    hero_split_->addWidget(summary);
    hero_split_->setStretchFactor(0, 6);
    hero_split_->setStretchFactor(1, 4);
    // Starting widths that the splitter scales to the room it really has, so their proportion
    // matters and not their sum. The stretch factors guide how later changes of width are shared.
    hero_split_->setSizes({620, 400});
    column->addWidget(hero);

    // Observing history beside the project context.
    lower_split_ = new OverviewSplitter(Qt::Horizontal, body);
    lower_split_->setObjectName(QStringLiteral("projectOverviewLower"));
    lower_split_->setChildrenCollapsible(false);
    auto* history = new QFrame(lower_split_);
    history->setObjectName(QStringLiteral("projectOverviewPanel"));
    auto* history_column = new QVBoxLayout(history);
    history_column->setContentsMargins(12, 12, 12, 12);
    history_column->setSpacing(8);
    auto* history_heading = new QHBoxLayout();
    history_heading->addWidget(new SectionHeader(dossier_tr("Observing history"), history), 1);
    auto* all_nights = quiet_button(dossier_tr("All nights"), history);
    history_heading->addWidget(all_nights);
    history_column->addLayout(history_heading);
    connect(all_nights, &QPushButton::clicked, this, [this] { show_tab(QStringLiteral("nights")); });
    history_hint_ = dossier_label({}, history);
    history_hint_->setProperty("role", "muted");
    history_hint_->setWordWrap(true);
    history_column->addWidget(history_hint_);
    timeline_ = new ProjectNightTimeline(history);
    history_column->addWidget(timeline_, 1);
    // Activating a night goes through open_night(), which selects the night before it brings the
    // nights tab to the front.
    connect(timeline_, &ProjectNightTimeline::session_activated, this,
            [this](qint64 session_id) { open_night(session_id); });

    auto* context = new QFrame(lower_split_);
    context->setObjectName(QStringLiteral("projectOverviewPanel"));
    auto* context_column = new QVBoxLayout(context);
    context_column->setContentsMargins(16, 12, 16, 16);
    context_column->setSpacing(12);
    context_column->addWidget(new SectionHeader(dossier_tr("Project context"), context));
    // As with the facts of the hero, the keys are fixed and the captions translated.
    // render_context() writes to each of these four keys.
    const std::pair<const char*, QString> context_keys[] = {{"setup", dossier_tr("Setup")},
                                                            {"site", dossier_tr("Location")},
                                                            {"period", dossier_tr("Period")},
                                                            {"size", dossier_tr("Raw data")}};
    for (const auto& [key, caption] : context_keys) {
        context_column->addWidget(dossier_label(caption.toUpper(), context, "projectContextLabel"));
        auto* value = dossier_label({}, context, "projectContextValue");
        value->setWordWrap(true);
        context_column->addWidget(value);
        context_[QLatin1String(key)] = value;
    }
    context_column->addStretch(1);

    lower_split_->addWidget(history);
    lower_split_->addWidget(context);
    lower_split_->setStretchFactor(0, 7);
    lower_split_->setStretchFactor(1, 3);
    lower_split_->setSizes({700, 300});
    column->addWidget(lower_split_);
    // Spare height gathers below the last panel instead of pulling the hero and the lower half
    // apart.
    column->addStretch(1);
    return body;
}

void ProjectDetailPage::apply_orbel_to_overview()
{
    // timeline_ stands for the whole tab: build_overview() makes it together with the other
    // widgets used here, so without it there is nothing to adjust.
    if (!timeline_) return;
    timeline_->set_orbel_enabled(orbel_);
    open_analysis_->setVisible(orbel_);
    // Only the visibility is decided here. render_hero() sets the bar's value whether or not it is
    // shown.
    hero_progress_->setVisible(orbel_);
    history_hint_->setText(orbel_ ? dossier_tr("Usable integration in blue; recorded time still excluded or "
                                               "undecided in grey.")
                                  : dossier_tr("Recorded integration per night, longest night full width."));
}

void ProjectDetailPage::render_overview(const projects::ProjectDetail& detail,
                                        const std::optional<framing::Framing>& field)
{
    preview_->show_field(field, dossier_tr("This project has no framing to draw."));
    // Written after show_field(), because the preview's statusChanged goes to the same label and a
    // status sent during that call would otherwise replace this text.
    if (!field || !field->has_field() || !field->centre) preview_status_->setText(dossier_tr("Image field incomplete"));
    render_hero(detail, field);
    render_context(detail);
}

// Each row holds a name and a total, and optionally a usable text as its third entry. The first
// two are read without a check, so a caller must supply at least two texts.
void ProjectDetailPage::render_breakdown(const QString& caption, const std::vector<std::vector<QString>>& rows)
{
    breakdown_caption_->setText(caption.toUpper());
    // The labels are kept and refilled: a switch of projects then styles no
    // new ones.
    auto* owner = breakdown_caption_->parentWidget();
    // The second argument is true only if this call will make labels: on the first call, or when
    // there are more rows than lines so far. Three lines and five rows make two new lines; five
    // lines and three rows make none.
    const ShownTogether together(owner, !breakdown_none_ || breakdown_lines_.size() < rows.size());
    if (!breakdown_none_) {
        breakdown_none_ = dossier_label(dossier_tr("No light frames yet"), owner);
        breakdown_none_->setProperty("tone", "muted");
        // Shares grid row 0 with the first breakdown line. They do not show together, as this
        // label is visible only when there are no rows, and then every line is hidden.
        breakdown_->addWidget(breakdown_none_, 0, 0, 1, 3);
    }
    breakdown_none_->setVisible(rows.empty());
    // The set of lines only grows. Going from five filters to two keeps all five lines, and the
    // loop below hides the last three.
    for (size_t r = breakdown_lines_.size(); r < rows.size(); ++r) {
        BreakdownLine line;
        line.name = dossier_label({}, owner);
        line.name->setProperty("role", "strong");
        breakdown_->addWidget(line.name, int(r), 0);
        line.total = dossier_label({}, owner);
        line.total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        breakdown_->addWidget(line.total, int(r), 1);
        line.usable = dossier_label({}, owner);
        line.usable->setProperty("tone", "muted");
        line.usable->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        breakdown_->addWidget(line.usable, int(r), 2);
        breakdown_lines_.push_back(line);
    }
    for (size_t r = 0; r < breakdown_lines_.size(); ++r) {
        const BreakdownLine& line = breakdown_lines_[r];
        const bool shown = r < rows.size();
        // The test of shown comes first because it guards the index: lines beyond the rows have no
        // entry to look at.
        const bool usable = shown && rows[r].size() > 2;
        if (shown) {
            line.name->setText(rows[r][0]);
            line.total->setText(rows[r][1]);
        }
        // Cleared when there is no third text, so the usable time of an earlier project does not
        // stay in a hidden label.
        line.usable->setText(usable ? rows[r][2] : QString());
        line.name->setVisible(shown);
        line.total->setVisible(shown);
        line.usable->setVisible(usable);
    }
}

// Fills the hero from the mosaic when it has panels, and otherwise from the project itself. The
// widgets are reused from one project to the next, so each path must set every text and visibility
// that the other may have changed.
void ProjectDetailPage::render_hero(const projects::ProjectDetail& detail, const std::optional<framing::Framing>& field)
{
    const QString dash = QStringLiteral("-");
    if (mosaic_ && !mosaic_->panels.empty()) {
        const auto& m = *mosaic_;
        hero_eyebrow_->setText(dossier_tr("Mosaic integration").toUpper());
        hero_value_->setText(dossier_duration(m.integration_seconds()));
        hero_detail_->setText(
            dossier_tr("the thinnest of %Ln panel(s) · %1 across all of them", nullptr, int(m.panel_count()))
                .arg(dossier_duration(m.integration_total())));
        // Needed because the path for a single project hides this label when orbel_ is off, and it
        // would stay hidden after a switch to a mosaic.
        hero_detail_->show();
        const double deepest = m.deepest_seconds();
        // The bar compares the mosaic's integration with its deepest panel: 7200 seconds against
        // 28800 give 250 of 1000. A mosaic with nothing recorded has a deepest value of 0 and
        // shows an empty bar instead of dividing by it.
        set_bar_value(hero_progress_,
                      deepest > 0 ? int(round_half_even(m.integration_seconds() / deepest * 1000.0)) : 0);
        facts_["nights"]->setText(count_text(m.nights));
        facts_["last"]->setText(m.last_night() ? dossier_q(*m.last_night()) : dash);
        facts_["frames"]->setText(count_text(m.lights()));
        std::vector<std::vector<QString>> rows;
        for (const auto& panel : m.panels) {
            std::vector<QString> row{dossier_q(panel.name()), dossier_duration(panel.integration_seconds())};
            // Without orbel_ the row has only two texts, and render_breakdown() then hides the
            // third column.
            if (orbel_) row.push_back(dossier_tr("%1 usable").arg(dossier_duration(panel.usable_seconds())));
            rows.push_back(row);
        }
        render_breakdown(dossier_tr("Integration by panel"), rows);
        goal_line_->hide();
        identity_->setText(dossier_tr("A mosaic has no single pointing. Its panels each have one."));
        return;
    }

    if (orbel_ && detail.assessed_lights() == 0) {
        // Nothing judged yet: no usable time and no percentage of nothing.
        hero_eyebrow_->setText(dossier_tr("Integration").toUpper());
        hero_value_->setText(dossier_duration(detail.seconds_total));
        hero_detail_->setText(dossier_tr("%1 recorded · not assessed").arg(dossier_duration(detail.seconds_total)));
        set_bar_value(hero_progress_, 0);
    } else if (orbel_) {
        hero_eyebrow_->setText(dossier_tr("Usable integration").toUpper());
        hero_value_->setText(dossier_duration(detail.seconds_usable));
        hero_detail_->setText(
            dossier_tr("%1 recorded · %2").arg(dossier_duration(detail.seconds_total), usable_share_text(detail)));
        // The usable fraction in thousandths, rounded to a whole step: 0.6254 becomes 625.
        set_bar_value(hero_progress_, int(round_half_even(detail.usable_fraction() * 1000.0)));
    } else {
        hero_eyebrow_->setText(dossier_tr("Integration").toUpper());
        hero_value_->setText(dossier_duration(detail.seconds_total));
        hero_detail_->clear();
    }
    // Without orbel_ the total already stands in the large value, and the emptied label would only
    // take up space.
    hero_detail_->setVisible(orbel_);
    facts_["nights"]->setText(count_text(detail.nights));
    facts_["last"]->setText(detail.last_night ? dossier_q(*detail.last_night) : dash);
    facts_["frames"]->setText(count_text(detail.lights));

    QStringList identity;
    if (field) {
        const auto& t = field->target;
        // Ordered from the most familiar name to the plainest. The plain name is wrapped in an
        // optional only so that the three can stand in one list.
        for (const auto& part : {t.common_name, t.catalog_id, std::optional<std::string>(t.name)}) {
            if (!part || part->empty()) continue;
            const QString text = dossier_q(*part);
            // Names that read the same appear once: a common name "Orion Nebula" with "M 42" as
            // both catalogue id and name gives "Orion Nebula · M 42". The comparison is exact, so
            // a different spelling counts as another name.
            if (!identity.contains(text)) identity << text;
        }
        // The catalogue's object type is a word of the catalogue, shown in the language in use.
        if (t.object_type && !t.object_type->empty() && !identity.contains(object_type_text(*t.object_type)))
            identity << object_type_text(*t.object_type);
    }
    identity_->setText(identity.isEmpty() ? dossier_tr("Target identity has not been resolved yet.")
                                          : identity.join(QStringLiteral(" · ")));

    // A copy, since the detail is const and keeps its own order. The stable sort leaves filters
    // with the same order key in the sequence the detail gave them.
    auto filters = detail.filters;
    std::stable_sort(filters.begin(), filters.end(), [](const auto& a, const auto& b) {
        return filters::filter_order_key(a.filter_name) < filters::filter_order_key(b.filter_name);
    });
    std::vector<std::vector<QString>> rows;
    for (const auto& f : filters) {
        std::vector<QString> row{dossier_q(f.filter_name), dossier_duration(f.seconds_total)};
        // As the header: no usable time is claimed for a filter nobody judged.
        if (orbel_)
            row.push_back(f.assessed_frames > 0 ? dossier_tr("%1 usable").arg(dossier_duration(f.seconds_usable))
                                                : dossier_tr("not assessed"));
        rows.push_back(row);
    }
    render_breakdown(dossier_tr("Integration by filter"), rows);

    // A completed plan is tested first, then the gap still open. With neither there is no goal to
    // speak of and the line is hidden, which also removes the text of the project shown before.
    if (detail.capture_plan_complete()) {
        goal_line_->setText(
            dossier_tr("Capture plan complete · %Ln goals reached", nullptr, int(detail.capture_goals.size())));
        goal_line_->show();
    } else if (auto gap = detail.capture_gap()) {
        // Time is preferred. Only when no seconds remain does the text count frames, with 0
        // standing in for a missing count.
        const QString remaining = gap->remaining_seconds() > 0
            ? dossier_duration(gap->remaining_seconds())
            : dossier_tr("%Ln frame(s)", nullptr, int(gap->remaining_frames().value_or(0)));
        // All three texts go into a single arg() call, which replaces the markers in one pass.
        // With chained calls, a label that contains "%2" would be taken for a marker.
        goal_line_->setText(dossier_tr("Next: %1 · %2 remaining · %3")
                                .arg(dossier_q(gap->label), remaining, dossier_percent(gap->progress_fraction())));
        goal_line_->show();
    } else {
        goal_line_->hide();
    }
}

void ProjectDetailPage::render_context(const projects::ProjectDetail& detail)
{
    const QString dash = QStringLiteral("-");
    QStringList setups;
    for (const auto& n : detail.project_nights) {
        // The name of the setup goes before the instrument, which is used only where the night has
        // no setup name. Nights with the same equipment add one line between them.
        const auto& name = n.setup_name ? n.setup_name : n.instrument;
        if (name && !name->empty() && !setups.contains(dossier_q(*name))) setups << dossier_q(*name);
    }
    // The project's equipment list steps in only when none of its nights yielded a name.
    if (setups.isEmpty())
        for (const auto& rig : detail.equipment) setups << dossier_q(rig);
    context_["setup"]->setText(setups.isEmpty() ? dash : setups.join(QLatin1Char('\n')));
    QStringList sites;
    for (const auto& site : detail.sites) sites << dossier_q(site);
    context_["site"]->setText(sites.isEmpty() ? dash : sites.join(QLatin1Char('\n')));
    context_["period"]->setText(dossier_q(detail.period()));
    // The same condition as in render_hero(), so the size covers the whole mosaic exactly when the
    // hero speaks of the mosaic. A mosaic without panels counts as a single project in both.
    const int64_t bytes = mosaic_ && !mosaic_->panels.empty() ? mosaic_->total_bytes() : detail.total_bytes;
    context_["size"]->setText(dossier_q(stats::format_bytes(bytes)));
}

// Reads the breakdown back from the labels as they stand. It asks isHidden() and not isVisible(),
// since the latter is also false for a label whose tab is not on screen.
std::vector<QStringList> ProjectDetailPage::breakdown_texts() const
{
    // The result is not used. The call comes before the first member is read, here and in the
    // accessors below, and that order should be kept.
    tab_scroll(QStringLiteral("overview"));
    std::vector<QStringList> out;
    if (breakdown_none_ && !breakdown_none_->isHidden()) out.push_back({breakdown_none_->text()});
    for (const BreakdownLine& line : breakdown_lines_) {
        if (line.name->isHidden()) continue;
        QStringList texts{line.name->text(), line.total->text()};
        if (!line.usable->isHidden()) texts << line.usable->text();
        out.push_back(texts);
    }
    return out;
}

QLabel* ProjectDetailPage::hero_value() const
{
    tab_scroll(QStringLiteral("overview"));
    return hero_value_;
}

QLabel* ProjectDetailPage::hero_detail() const
{
    tab_scroll(QStringLiteral("overview"));
    return hero_detail_;
}

QLabel* ProjectDetailPage::hero_eyebrow() const
{
    tab_scroll(QStringLiteral("overview"));
    return hero_eyebrow_;
}

QProgressBar* ProjectDetailPage::hero_progress() const
{
    tab_scroll(QStringLiteral("overview"));
    return hero_progress_;
}

QLabel* ProjectDetailPage::goal_line() const
{
    tab_scroll(QStringLiteral("overview"));
    return goal_line_;
}

QPushButton* ProjectDetailPage::open_analysis_button() const
{
    tab_scroll(QStringLiteral("overview"));
    return open_analysis_;
}

QSplitter* ProjectDetailPage::hero_split() const
{
    tab_scroll(QStringLiteral("overview"));
    return hero_split_;
}

QSplitter* ProjectDetailPage::lower_split() const
{
    tab_scroll(QStringLiteral("overview"));
    return lower_split_;
}

// Answers for the keys "nights", "last" and "frames" and gives null for others. find() is used
// because operator[] would insert an entry and cannot be called on a const map.
QLabel* ProjectDetailPage::hero_fact(const QString& key) const
{
    tab_scroll(QStringLiteral("overview"));
    const auto it = facts_.find(key);
    return it == facts_.end() ? nullptr : it->second;
}

// The counterpart for "setup", "site", "period" and "size", likewise null for an unknown key.
QLabel* ProjectDetailPage::context_value(const QString& key) const
{
    tab_scroll(QStringLiteral("overview"));
    const auto it = context_.find(key);
    return it == context_.end() ? nullptr : it->second;
}

void ProjectDetailPage::set_orientation(bool vertical)
{
    // Every resize of the page comes through here, but only crossing the limit goes further: with
    // kNarrowPage at 760, a width of 759 stacks the halves and 760 lifts that demand.
    if (vertical_ == vertical) return;
    vertical_ = vertical;
    set_orientation_now(vertical);
}

// Applies the orientation without comparing it with vertical_, so it also reaches splitters that
// did not exist when vertical_ last changed.
void ProjectDetailPage::set_orientation_now(bool vertical)
{
    // The members are plain QSplitter pointers, as OverviewSplitter is known only in this source.
    // The cast gives null for a null pointer as well, so a tab that has not been built is passed
    // over.
    for (QSplitter* split : {hero_split_, lower_split_})
        if (auto* overview = dynamic_cast<OverviewSplitter*>(split)) overview->set_stacked(vertical);
}

}  // namespace keldary::ui
