// The dossier's tabs past the overview, each built the first time it is
// shown or asked for: their registration, their bodies, the bar offering the
// tabs the project and the assessment call for, and the Nights tab's cards.
#include "ui/projects/project_detail.h"

#include "domain/projects/mosaic.h"
#include "ui/kit/components.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_analysis.h"
#include "ui/projects/project_capture.h"
#include "ui/projects/project_detail_parts.h"
#include "ui/projects/project_frames.h"
#include "ui/projects/project_nights.h"
#include "ui/projects/project_panels.h"
#include "ui/projects/shown_together.h"
#include "ui/projects/turn_spacer.h"
#include "ui/sky/target_field.h"
#include "ui/stacking/stacking_plan.h"

#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace keldary::ui {

namespace {

// A tab body, made in its final parent: margins round one panel with a
// stretch under it.
struct TabBody {
    QWidget* body;
    DossierTabPanel* panel;
};

TabBody tab_body(QWidget* parent, int floor)
{
    auto* body = new QWidget(parent);
    body->setObjectName(QStringLiteral("projectTabBody"));
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(24, 16, 24, 24);
    column->setSpacing(0);
    auto* panel = new DossierTabPanel(floor, body);
    column->addWidget(panel);
    column->addStretch(1);
    return {body, panel};
}

// A tab's scroll area. Its size hint is the most Qt gives a scroll area,
// what it gives for content as large as a tab's: asked for the content's own
// hint instead, it laid every wrapped text of the tab out once more, at
// another width than the tab's, each time the tab was shown (Qt asks every
// shown layout above a widget being shown), a fifth of the Analysis tab's
// first opening. The tab is laid out at its real width all the same.
class TabScroll : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    QSize sizeHint() const override
    {
        const int h = fontMetrics().height();
        return QSize(36 * h, 24 * h);
    }
};

// The panel's content column; the caller fills it.
QVBoxLayout* panel_column(DossierTabPanel* panel)
{
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(theme::SPACE_MD);
    return column;
}

}  // namespace

// ---------------------------------------------------------------- tab panel

DossierTabPanel::DossierTabPanel(int floor, QWidget* parent) : QFrame(parent), floor_(floor)
{
    setObjectName(QStringLiteral("projectPanel"));
}

QSize DossierTabPanel::minimumSizeHint() const
{
    QSize hint = layout() ? layout()->minimumSize() : QFrame::minimumSizeHint();
    hint.setHeight(std::max(hint.height(), floor_));
    return hint;
}

const std::vector<QString>& ProjectDetailPage::tab_keys()
{
    static const std::vector<QString> keys = {"overview", "panels",   "field",    "nights",
                                              "capture",  "analysis", "stacking", "frames"};
    return keys;
}

void ProjectDetailPage::add_tabs()
{
    // Each tab carries the design on its own: a design switch re-styles the
    // tab shown and leaves the hidden ones until they are shown. The tabs
    // beyond the overview are built the first time they are needed, so the
    // page's first opening neither builds nor styles controls nobody looks at.
    add_tab(
        "overview", dossier_tr("Project overview"),
        [this](QWidget* parent) {
            QWidget* body = build_overview(parent);
            apply_orbel_to_overview();
            if (vertical_) set_orientation_now(*vertical_);
            return body;
        },
        "projectOverviewScroll");
    add_tab(
        "panels", dossier_tr("Panels"),
        [this](QWidget* parent) {
            const auto [body, panel] = tab_body(parent, 320);
            panels_ = new ProjectPanels(panel);
            panel_column(panel)->addWidget(panels_);
            connect(panels_, &ProjectPanels::panel_activated, this, [this](qint64 id) { show_project(id); });
            return body;
        },
        "projectPanelsPage", false, true);
    add_tab(
        "field", dossier_tr("Target and field"),
        [this](QWidget* parent) {
            const auto [body, panel] = tab_body(parent, 620);
            field_tab_ = new TargetFieldPanel(panel);
            field_tab_->set_panel_ids([](db::Session& s, int64_t id) { return mosaic::panel_ids(s, id); });
            panel_column(panel)->addWidget(field_tab_);
            connect(field_tab_, &TargetFieldPanel::changed, this, &ProjectDetailPage::changed);
            return body;
        },
        "projectFieldScroll");
    add_tab(
        "nights", dossier_tr("Nights"),
        [this](QWidget* parent) {
            QWidget* body = build_nights_tab(parent);
            apply_orbel_to_nights();
            return body;
        },
        "projectNightsScroll");
    add_tab(
        "capture", dossier_tr("Capture"),
        [this](QWidget* parent) {
            const auto [body, panel] = tab_body(parent, 620);
            capture_ = new ProjectCapturePanel(panel);
            panel_column(panel)->addWidget(capture_);
            connect(capture_, &ProjectCapturePanel::goals_saved, this, &ProjectDetailPage::save_goals);
            connect(capture_, &ProjectCapturePanel::calibration_requested, this,
                    [this] { emit section_requested(QStringLiteral("calibration")); });
            return body;
        },
        "projectCaptureScroll", false, false, true);
    add_tab(
        "analysis", dossier_tr("Analysis"),
        [this](QWidget* parent) {
            const auto [body, panel] = tab_body(parent, 640);
            analysis_ = new ProjectAnalysisPanel(panel);
            // In a section that spaces its pieces, the rows take a turn of their own.
            analysis_->set_rows_on_request(spacer_ != nullptr);
            panel_column(panel)->addWidget(analysis_);
            connect(analysis_, &ProjectAnalysisPanel::frames_requested, this,
                    [this] { show_tab(QStringLiteral("frames")); });
            connect(analysis_, &ProjectAnalysisPanel::session_requested, this,
                    [this](qint64 session_id) { open_night(session_id); });
            connect(analysis_, &ProjectAnalysisPanel::goals_saved, this, &ProjectDetailPage::save_goals);
            connect(analysis_, &ProjectAnalysisPanel::planning_requested, this, [this] {
                if (project_id_) emit planning_requested(*project_id_);
            });
            connect(analysis_, &ProjectAnalysisPanel::parameter_requested, this, &ProjectDetailPage::request_parameter);
            return body;
        },
        "projectAnalysisScroll", true);
    add_tab(
        "stacking", dossier_tr("Stacking plan"),
        [this](QWidget* parent) {
            const auto [body, panel] = tab_body(parent, 760);
            stacking_ = new StackingPlanPanel(panel);
            panel_column(panel)->addWidget(stacking_);
            if (shut_down_) stacking_->shutdown();
            return body;
        },
        "projectStackingScroll", true);
    add_tab(
        "frames", dossier_tr("Frames"),
        [this](QWidget* parent) {
            const auto [body, panel] = tab_body(parent, 560);
            frames_ = new ProjectFramesPanel(panel);
            panel_column(panel)->addWidget(frames_);
            connect(frames_, &ProjectFramesPanel::night_requested, this, &ProjectDetailPage::show_frames_night);
            connect(frames_, &ProjectFramesPanel::overruled, this, [this] {
                read_again();
                emit changed();
            });
            connect(frames_, &ProjectFramesPanel::write_failed, work_, &WorkReporter::failed);
            connect(frames_, &ProjectFramesPanel::reassessment_requested, this,
                    [this](const std::vector<int64_t>& session_ids) { assess_blocks(session_ids); });
            // What the page learnt before the tab was first needed.
            frames_->set_orbel_enabled(orbel_);
            if (writes_blocked_) frames_->set_write_block(dossier_tr("Wait until the assessment has finished."));
            if (shut_down_) frames_->shutdown();
            return body;
        },
        "projectFramesScroll");
}

QWidget* ProjectDetailPage::build_nights_tab(QWidget* parent)
{
    const auto [body, panel] = tab_body(parent, 760);
    auto* column = new QVBoxLayout(panel);
    column->setContentsMargins(12, 8, 12, 12);
    column->setSpacing(24);

    auto* upper = new QWidget(panel);
    upper->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto* upper_column = new QVBoxLayout(upper);
    upper_column->setContentsMargins(0, 0, 0, 0);
    upper_column->setSpacing(8);
    auto* header = new SectionHeader(dossier_tr("Observing nights"), upper, QStringLiteral(" "));
    nights_description_ = header->description;
    upper_column->addWidget(header);
    auto* cards = new QWidget(upper);
    night_cards_ = new QVBoxLayout(cards);
    night_cards_->setContentsMargins(0, 0, 0, 0);
    night_cards_->setSpacing(8);
    night_column_ = new NightCardColumn(night_cards_);
    // Cards arrive in batches after a reload; each takes the page's state as it comes.
    night_column_->prepare = [this](ProjectNightCard* card) {
        card->set_selected(chosen_night_ && *chosen_night_ == card->record.session_id);
        if (auto* menu = card->profile_button(); menu && writes_blocked_) {
            menu->setProperty("idleTip", menu->toolTip());
            menu->setEnabled(false);
            menu->setToolTip(dossier_tr("Wait until the assessment has finished."));
        }
        connect(card, &ProjectNightCard::activated, this, [this](qint64 session_id) { select_night(session_id); });
        connect(card, &ProjectNightCard::profile_requested, this,
                [this](qint64 session_id, const QString& key) { apply_fixed_profile(session_id, key, QString()); });
    };
    // A kept card missed what happened while it was out of the column.
    night_column_->reused = [this](ProjectNightCard* card) {
        card->set_selected(chosen_night_ && *chosen_night_ == card->record.session_id);
        block_card_writes(card);
    };
    upper_column->addWidget(cards);
    nights_empty_ = dossier_label(dossier_tr("No observing nights yet."), upper);
    nights_empty_->setProperty("tone", "muted");
    upper_column->addWidget(nights_empty_);
    column->addWidget(upper);

    review_shell_ = new QWidget(panel);
    review_shell_->setObjectName(QStringLiteral("projectNightReviewShell"));
    auto* review_column = new QVBoxLayout(review_shell_);
    review_column->setContentsMargins(0, 0, 0, 0);
    review_column->setSpacing(12);
    review_column->addWidget(
        new SectionHeader(dossier_tr("What was possible, and what was shot"), review_shell_,
                          dossier_tr("The modelled windows for this night, next to the subframes that were actually "
                                     "recorded in them.")));
    column->addWidget(review_shell_);
    column->addStretch(1);
    return body;
}

void ProjectDetailPage::add_tab(const QString& key, const QString& title, std::function<QWidget*(QWidget*)> build,
                                const char* scroll_name, bool needs_orbel, bool needs_mosaic, bool never_mosaic)
{
    // The tab bar's page holds the tab's scroll area once the tab is built;
    // the scroll area carries the design (a holder with nothing in it parses
    // no sheet).
    auto* page = new QWidget(this);
    page->setObjectName(QStringLiteral("projectTabPage"));
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    theme::give_sheet_to_children(page);
    page->hide();
    tab_list_.push_back(
        {key, title, page, nullptr, std::move(build), scroll_name, needs_orbel, needs_mosaic, never_mosaic});
}

QScrollArea* ProjectDetailPage::ensure_tab(const QString& key)
{
    auto it = std::find_if(tab_list_.begin(), tab_list_.end(), [&](const Tab& t) { return t.key == key; });
    if (it == tab_list_.end()) return nullptr;
    if (it->scroll) return it->scroll;
    // The other tabs' fills rely on what the overview's fill makes (the
    // night review on its cards): the overview is always there before them.
    if (key != QLatin1String("overview")) {
        ensure_tab(QStringLiteral("overview"));
        it = std::find_if(tab_list_.begin(), tab_list_.end(), [&](const Tab& t) { return t.key == key; });
    }
    auto* scroll = new TabScroll(it->page);
    scroll->setObjectName(QString::fromLatin1(it->scroll_name));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // A tab narrower than its content (the overview in German at a small
    // window) scrolls sideways rather than cutting its right column off.
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    it->scroll = scroll;
    const auto build = std::move(it->build);
    // Made inside the scroll area: measured on the way, a part without its
    // parent would be styled as a window of its own.
    scroll->setWidget(build(scroll->viewport()));
    it->page->layout()->addWidget(scroll);
    // Asked for by a caller before it was shown: it is styled as the shown
    // tabs are.
    if (it->page->testAttribute(Qt::WA_WState_Polished)) scroll->ensurePolished();
    // The dossier shown before the tab existed.
    if (auto waiting = waiting_fills_.find(key); waiting != waiting_fills_.end()) {
        const std::function<void()> run = std::move(waiting->second);
        waiting_fills_.erase(waiting);
        run();
    }
    // Built for a tab being shown: it shows whole now, with what the fill
    // put in it, rather than part by part in the turns after. Rows a panel
    // would add as it is shown are made before: added to a shown panel, each
    // would be shown on its own in a later event, laid out again and ask the
    // display where the pointer is.
    if (it->page->isVisible()) {
        if (key == QLatin1String("analysis") && analysis_ && !spacer_) analysis_->build_pending_rows();
        scroll->show();
    }
    if (spacer_) spacer_->ran();
    return scroll;
}

void ProjectDetailPage::make_analysis_rows_in_turn()
{
    if (!spacer_ || !analysis_ || !analysis_->rows_pending() || analysis_rows_waiting_) return;
    analysis_rows_waiting_ = true;
    spacer_->run([this] {
        analysis_rows_waiting_ = false;
        // Made while the tab is shown; a tab left meanwhile makes them when
        // shown again. The panel shows them with itself, in one go.
        if (!analysis_ || current_tab() != QLatin1String("analysis")) return;
        const ShownTogether together(analysis_, analysis_->rows_pending());
        analysis_->build_pending_rows();
    });
}

bool ProjectDetailPage::tab_built(const QString& key) const
{
    for (const auto& tab : tab_list_)
        if (tab.key == key) return tab.scroll != nullptr;
    return false;
}

std::vector<QString> ProjectDetailPage::offered_tabs() const
{
    std::vector<QString> keys;
    for (int i = 0; i < tabs_->count(); ++i)
        for (const auto& tab : tab_list_)
            if (tab.page == tabs_->widget(i)) keys.push_back(tab.key);
    return keys;
}

QWidget* ProjectDetailPage::tab_page(const QString& key) const { return tab_scroll(key); }

QScrollArea* ProjectDetailPage::tab_scroll(const QString& key) const
{
    return const_cast<ProjectDetailPage*>(this)->ensure_tab(key);
}

StackingPlanPanel* ProjectDetailPage::stacking_panel() const
{
    tab_scroll(QStringLiteral("stacking"));
    return stacking_;
}

TargetFieldPanel* ProjectDetailPage::target_field() const
{
    tab_scroll(QStringLiteral("field"));
    return field_tab_;
}

ProjectFramesPanel* ProjectDetailPage::frames_panel() const
{
    tab_scroll(QStringLiteral("frames"));
    return frames_;
}

ProjectPanels* ProjectDetailPage::panels_panel() const
{
    tab_scroll(QStringLiteral("panels"));
    return panels_;
}

QWidget* ProjectDetailPage::night_review_shell() const
{
    tab_scroll(QStringLiteral("nights"));
    return review_shell_;
}

QVBoxLayout* ProjectDetailPage::night_card_list() const
{
    tab_scroll(QStringLiteral("nights"));
    return night_cards_;
}

QLabel* ProjectDetailPage::nights_empty_label() const
{
    tab_scroll(QStringLiteral("nights"));
    return nights_empty_;
}

QWidget* ProjectDetailPage::tab_holder(const QString& key) const
{
    for (const auto& tab : tab_list_)
        if (tab.key == key) return tab.page;
    return nullptr;
}

QString ProjectDetailPage::current_tab() const
{
    for (const auto& tab : tab_list_)
        if (tab.page == tabs_->currentWidget()) return tab.key;
    return {};
}

QString ProjectDetailPage::current_tab_title() const { return tabs_->tabText(tabs_->currentIndex()); }

void ProjectDetailPage::show_tab(const QString& key)
{
    const int index = tabs_->indexOf(tab_holder(key));
    if (index >= 0) tabs_->setCurrentIndex(index);
}

void ProjectDetailPage::rebuild_tabs()
{
    const bool holds_panels = mosaic_ && !mosaic_->panels.empty();
    std::vector<QWidget*> offered;
    for (const auto& tab : tab_list_) {
        if (tab.needs_orbel && !orbel_) continue;
        if (tab.needs_mosaic && !holds_panels) continue;
        if (tab.never_mosaic && holds_panels) continue;
        offered.push_back(tab.page);
    }
    // Moving the pages out and back costs more than a second with a long frame table.
    if (offered_once_ && offered == offered_) return;
    offered_once_ = true;
    offered_ = offered;

    QWidget* current = tabs_->currentWidget();
    {
        const QSignalBlocker block(tabs_);
        while (tabs_->count() > 0) tabs_->removeTab(0);
        for (const auto& tab : tab_list_)
            if (std::find(offered.begin(), offered.end(), tab.page) != offered.end())
                tabs_->addTab(tab.page, tab.title);
        tabs_->setCurrentIndex(0);
    }
    const int again = current ? tabs_->indexOf(current) : -1;
    if (again > 0) {
        tabs_->setCurrentIndex(again);  // announces the move itself
    } else if (current && current != tabs_->widget(0)) {
        // The page shown before is withdrawn: the first tab took its place.
        emit current_tab_changed();
    }
}

void ProjectDetailPage::apply_orbel_to_nights()
{
    if (!review_shell_) return;
    review_shell_->setVisible(orbel_);
    nights_description_->setText(orbel_ ? dossier_tr("Pick the night the review below is about.") : QString());
    nights_description_->setVisible(orbel_);
}

std::vector<projects::ProjectNight> ProjectDetailPage::nights_in_order(const projects::ProjectDetail& detail)
{
    // The blocks of one night in the order they were taken, not in the
    // order they were first read.
    std::vector<projects::ProjectNight> nights = detail.project_nights;
    for (auto first = nights.begin(); first != nights.end();) {
        const auto end = std::find_if(first, nights.end(), [&](const auto& n) { return n.night != first->night; });
        // A block without a capture time keeps its place after the timed ones.
        std::stable_sort(first, end, [](const projects::ProjectNight& a, const projects::ProjectNight& b) {
            if (!a.first_captured_at || !b.first_captured_at) return a.first_captured_at && !b.first_captured_at;
            return *a.first_captured_at < *b.first_captured_at;
        });
        first = end;
    }
    return nights;
}

void ProjectDetailPage::render_nights(const projects::ProjectDetail& detail)
{
    // Cards of unchanged nights stay: a reload after a hand verdict touches
    // only the nights it changed.
    // Out of view, the cards come from the event loop, after the tab in view.
    const std::vector<projects::ProjectNight> nights = nights_in_order(detail);
    night_column_->set_nights(nights, filter_techniques_, orbel_,
                              current_tab() == QLatin1String("nights") ? NightCardColumn::FIRST_CARDS : 0);
    for (auto* card : night_column_->cards())
        card->set_selected(chosen_night_ && *chosen_night_ == card->record.session_id);
    nights_empty_->setVisible(nights.empty());
}

}  // namespace keldary::ui
