// The dossier's header: the project's name and techniques, its rating and
// status, the structural actions beside or under the title as the width
// allows, and what the header shows of a dossier.
#include "ui/projects/project_detail.h"

#include "ui/kit/components.h"
#include "ui/kit/theme.h"
#include "ui/projects/project_controls.h"
#include "ui/projects/project_detail_parts.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace keldary::ui {

namespace {

// The page is narrower than this: the overview stacks its halves.
constexpr int kNarrowPage = 760;

}  // namespace

void ProjectDetailPage::build_header()
{
    auto* shell = new QFrame(this);
    shell->setObjectName(QStringLiteral("projectHeaderShell"));
    header_grid_ = new QGridLayout(shell);
    header_grid_->setContentsMargins(24, 12, 24, 12);
    header_grid_->setHorizontalSpacing(12);
    header_grid_->setVerticalSpacing(8);
    header_grid_->setColumnStretch(1, 1);
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    header_grid_->addLayout(row, 0, 0);

    toggle_ = new QToolButton(shell);
    toggle_->setProperty("component", "context-toggle");
    toggle_->setText(QStringLiteral("›"));
    toggle_->setFixedSize(theme::SPACE_XXL, theme::SPACE_XXL);
    toggle_->setToolTip(dossier_tr("Show project list"));
    toggle_->setAccessibleName(dossier_tr("Show project list"));
    row->addWidget(toggle_, 0, Qt::AlignVCenter);
    connect(toggle_, &QToolButton::clicked, this, &ProjectDetailPage::browser_toggle_requested);

    header_ = new PageHeader(QString(), QString(), shell, dossier_tr("Project"));
    header_->title->setTextFormat(Qt::PlainText);
    header_->description->setTextFormat(Qt::PlainText);
    header_->description->hide();
    techniques_ = new QWidget(header_);
    techniques_->setObjectName(QStringLiteral("projectHeaderTechniques"));
    auto* strip = new QHBoxLayout(techniques_);
    strip->setContentsMargins(0, 0, 0, 0);
    strip->setSpacing(4);
    header_->add_title_widget(techniques_);
    techniques_->hide();
    header_grid_->addWidget(header_, 0, 1, Qt::AlignVCenter);

    // The actions sit in one line beside the title when there is room; else
    // the rating and status stay beside it with the structure actions under
    // them; else both groups go under the title. Neither the name nor a
    // button is ever cut (place_header_actions).
    header_actions_ = new QWidget(shell);
    header_actions_->setObjectName(QStringLiteral("projectHeaderActions"));
    actions_grid_ = new QGridLayout(header_actions_);
    actions_grid_->setContentsMargins(0, 0, 0, 0);
    actions_grid_->setHorizontalSpacing(12);
    actions_grid_->setVerticalSpacing(8);
    header_grid_->addWidget(header_actions_, 0, 2, Qt::AlignVCenter);
    header_edits_ = new QWidget(header_actions_);
    header_edits_->setObjectName(QStringLiteral("projectHeaderEdits"));
    row = new QHBoxLayout(header_edits_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    header_marks_ = new QWidget(header_actions_);
    header_marks_->setObjectName(QStringLiteral("projectHeaderMarks"));
    auto* marks = new QHBoxLayout(header_marks_);
    marks->setContentsMargins(0, 0, 0, 0);
    marks->setSpacing(12);
    actions_grid_->addWidget(header_edits_, 0, 0);
    actions_grid_->addWidget(header_marks_, 0, 1);

    rename_ = quiet_button(dossier_tr("Rename…"), shell);
    rename_->setToolTip(dossier_tr("Give this project another name"));
    merge_ = quiet_button(dossier_tr("Merge…"), shell);
    merge_->setToolTip(dossier_tr("Merge this project with another one"));
    separate_ = quiet_button(dossier_tr("Separate…"), shell);
    separate_->setToolTip(dossier_tr("Take back a merge, or move nights into a project of their own"));
    mosaic_button_ = quiet_button(QString(), shell);
    mosaic_button_->hide();
    for (auto* button : {rename_, merge_, separate_}) button->setEnabled(false);
    for (auto* button : {rename_, merge_, separate_, mosaic_button_}) row->addWidget(button, 0, Qt::AlignVCenter);
    connect(rename_, &QPushButton::clicked, this, &ProjectDetailPage::rename);
    connect(merge_, &QPushButton::clicked, this, &ProjectDetailPage::merge);
    connect(separate_, &QPushButton::clicked, this, &ProjectDetailPage::separate);
    connect(mosaic_button_, &QPushButton::clicked, this, &ProjectDetailPage::toggle_mosaic);

    stars_ = new StarRating(shell);
    stars_->setToolTip(dossier_tr("Project rating"));
    marks->addWidget(stars_, 0, Qt::AlignVCenter);
    status_ = new ProjectStatusSelector(shell);
    marks->addWidget(status_, 0, Qt::AlignVCenter);
    for (QWidget* w : std::initializer_list<QWidget*>{rename_, merge_, separate_, mosaic_button_, stars_, status_})
        w->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(stars_, &StarRating::changed, this, &ProjectDetailPage::set_rating);
    connect(status_, &ProjectStatusSelector::changed, this, &ProjectDetailPage::set_status);
}

QString ProjectDetailPage::title() const { return header_->title->text(); }

void ProjectDetailPage::set_browser_toggle_visible(bool visible) { toggle_->setVisible(visible); }

void ProjectDetailPage::apply_role()
{
    if (mosaic_) {
        mosaic_button_->setText(dossier_tr("Dissolve mosaic"));
        mosaic_button_->setToolTip(dossier_tr("Make every panel an ordinary project again"));
        mosaic_button_->show();
    } else if (is_panel_) {
        mosaic_button_->setText(dossier_tr("Leave mosaic"));
        mosaic_button_->setToolTip(dossier_tr("Take this panel out of its mosaic and leave the rest"));
        mosaic_button_->show();
    } else {
        mosaic_button_->hide();
    }

    const bool merged_here = role_.merged_here;
    const bool can = merged_here || role_.blocks > 1;
    separate_->setEnabled(can && writes_allowed());
    separate_->setProperty("separable", can);
    if (writes_blocked_) return;
    separate_->setToolTip(merged_here ? dossier_tr("Take back a merge, or move nights into a project of their own")
                              : can   ? dossier_tr("Move observing nights into a project of their own")
                                      : dossier_tr("Nothing to separate: no merge is recorded here, and the project "
                                                     "holds no second observing night."));
}

void ProjectDetailPage::render_header(const projects::ProjectDetail& detail, const std::vector<std::string>& techniques)
{
    QTimer::singleShot(0, this, &ProjectDetailPage::place_header_actions);
    header_->title->setText(dossier_q(detail.name));
    // The pills stay when the techniques are the same, as between the
    // projects of one target or on a reload after an edit.
    QStringList shown, wanted;
    const auto pills = techniques_->findChildren<TechniquePill*>(Qt::FindDirectChildrenOnly);
    for (auto* pill : pills)
        if (!pill->isHidden()) shown << pill->technique();
    for (const auto& key : techniques) wanted << dossier_q(key);
    if (shown != wanted) {
        for (auto* pill : pills) {
            pill->hide();
            pill->deleteLater();
        }
        for (const QString& key : wanted) techniques_->layout()->addWidget(new TechniquePill(key, techniques_));
    }
    techniques_->setVisible(!techniques.empty());
    // Stored ratings outside 1 … 5 show as no rating rather than a strange star count.
    std::optional<int> rating;
    if (detail.rating && *detail.rating >= 1 && *detail.rating <= 5) rating = int(*detail.rating);
    stars_->set_value(rating);

    QString subtitle;
    if (mosaic_ && !mosaic_->panels.empty()) {
        subtitle = dossier_tr("Mosaic of %Ln panel(s)  ·  Nights: %1", nullptr, int(mosaic_->panel_count()))
                       .arg(count_text(mosaic_->nights));
    } else {
        QStringList parts{dossier_q(detail.period())};
        if (detail.catalog_id && !detail.catalog_id->empty()) parts << dossier_q(*detail.catalog_id);
        parts << (orbel_ ? usable_share_text(detail) : dossier_tr("%Ln light(s)", nullptr, int(detail.lights)));
        subtitle = parts.join(QStringLiteral("  ·  "));
    }
    header_->description->setText(subtitle);
    header_->description->show();
    // An unknown stored status ("archived") leaves every pill unselected.
    {
        const QSignalBlocker block(status_);
        for (const char* key : {"active", "inactive", "completed"})
            if (auto* pill = status_->pill(QLatin1String(key))) pill->setChecked(false);
    }
    status_->set_status(dossier_q(detail.status));
}

void ProjectDetailPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    set_orientation(event->size().width() < kNarrowPage);
    place_header_actions();
}

void ProjectDetailPage::header_changed_size()
{
    // A filled star or a bold pill measures differently: the arrangement is
    // chosen again once the header's widgets have their new size.
    header_place_ = -1;
    QTimer::singleShot(0, this, &ProjectDetailPage::place_header_actions);
}

void ProjectDetailPage::place_header_actions()
{
    // Pills and labels made for this project may not have their style yet;
    // measured unstyled, they claim less room than they then take, and the
    // row beside the title runs out of the page.
    ensurePolished();
    // Room the shell's margins and the spacing between its columns take.
    const int frame = 24 * 2 + 12 * (toggle_->isHidden() ? 1 : 2) + (toggle_->isHidden() ? 0 : toggle_->width());
    // The title and pills must stay whole; the subtitle (dates, lights) takes
    // the actions' room beside it as well before it wraps, so a date range is
    // not broken over lines while the buttons could have gone under it.
    const QLabel* subtitle = header_->description;
    const int subtitle_width =
        subtitle->isHidden() ? 0 : subtitle->fontMetrics().horizontalAdvance(subtitle->text()) + 2;
    const int title = std::max(
        {header_->minimumSizeHint().width(), subtitle_width,
         header_->title->sizeHint().width() + (techniques_->isHidden() ? 0 : techniques_->sizeHint().width() + 8)});
    const int room = width() - frame;
    const int edits = header_edits_->sizeHint().width();
    const int marks = header_marks_->sizeHint().width();
    const int spacing = actions_grid_->horizontalSpacing();

    enum class Place { ONE_LINE, TWO_LINES, BELOW_ONE_LINE, BELOW_TWO_LINES };
    Place place = Place::BELOW_TWO_LINES;
    if (room >= title + 12 + edits + spacing + marks)
        place = Place::ONE_LINE;
    else if (room >= title + 12 + std::max(edits, marks))
        place = Place::TWO_LINES;
    else if (room >= edits + spacing + marks)
        place = Place::BELOW_ONE_LINE;

    if (int(place) == header_place_) return;
    header_place_ = int(place);
    const bool beside = place == Place::ONE_LINE || place == Place::TWO_LINES;
    const bool one_line = place == Place::ONE_LINE || place == Place::BELOW_ONE_LINE;
    const Qt::Alignment side = beside ? Qt::AlignRight : Qt::AlignLeft;
    actions_grid_->removeWidget(header_edits_);
    actions_grid_->removeWidget(header_marks_);
    if (one_line) {
        actions_grid_->addWidget(header_edits_, 0, 0, side | Qt::AlignVCenter);
        actions_grid_->addWidget(header_marks_, 0, 1, side | Qt::AlignVCenter);
    } else {
        // The rating and status first: they are what a glance looks for.
        actions_grid_->addWidget(header_marks_, 0, 0, side | Qt::AlignVCenter);
        actions_grid_->addWidget(header_edits_, 1, 0, side | Qt::AlignVCenter);
    }
    header_grid_->removeWidget(header_actions_);
    header_grid_->addWidget(header_actions_, beside ? 0 : 1, beside ? 2 : 1, 1, beside ? 1 : 2,
                            beside ? Qt::AlignRight | Qt::AlignVCenter : Qt::AlignLeft | Qt::AlignVCenter);
}

}  // namespace keldary::ui
