#include "ui/context/assignments_dialog.h"

#include "base/text.h"
#include "db/engine.h"
#include "domain/context/equipment.h"
#include "domain/context/sites.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

namespace keldary::ui {

namespace {

QString tr_card(const char* text) { return QCoreApplication::translate("GroupCard", text); }
QString tr_dialog(const char* text) { return QCoreApplication::translate("AssignmentsDialog", text); }

const QString DOT = QStringLiteral("  \u00b7  ");

QLabel* caption_label(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setProperty("role", QStringLiteral("caption"));
    label->setWordWrap(true);
    return label;
}

QString count_text(const char* text, int64_t count)
{
    return tr_dialog(text).replace(QStringLiteral("{count}"), QString::number(count));
}

// Nights, blocks and lights of a group, then its date span.
QStringList figure_parts(const assignments::GroupFigures& g)
{
    QStringList parts{count_text(QT_TRANSLATE_NOOP("AssignmentsDialog", "Capture blocks: {count}"), g.blocks),
                      count_text(QT_TRANSLATE_NOOP("AssignmentsDialog", "Nights: {count}"), g.nights),
                      count_text(QT_TRANSLATE_NOOP("AssignmentsDialog", "Lights: {count}"), g.lights)};
    if (g.first_night && g.last_night) {
        if (*g.first_night != *g.last_night)
            parts << tr_dialog("{first} to {last}")
                         .replace(QStringLiteral("{first}"), to_q(*g.first_night))
                         .replace(QStringLiteral("{last}"), to_q(*g.last_night));
        else
            parts << to_q(*g.first_night);
    }
    return parts;
}

QString rig_title(const assignments::RigGroup& g)
{
    return (g.instrument ? to_q(*g.instrument) : tr_dialog("Camera not stated")) + DOT +
        (g.telescope ? to_q(*g.telescope) : tr_dialog("Optic not stated"));
}

QString rig_detail(const assignments::RigGroup& g)
{
    QStringList parts;
    if (g.focal_length_mm) parts << to_q(format_g(*g.focal_length_mm)) + QStringLiteral(" mm");
    parts << figure_parts(g);
    return parts.join(DOT);
}

QString position_title(const assignments::PositionGroup& g)
{
    if (!g.latitude || !g.longitude) return tr_dialog("No coordinates in the header");
    return to_q(format_fixed(*g.latitude, 4)) + QStringLiteral(", ") + to_q(format_fixed(*g.longitude, 4));
}

QString position_detail(const assignments::PositionGroup& g) { return figure_parts(g).join(DOT); }

}  // namespace

// ---------------------------------------------------------------------------
// GroupCard
// ---------------------------------------------------------------------------

GroupCard::GroupCard(const QString& title, const QString& detail, const std::vector<AssignmentChoice>& choices,
                     AnyGroup group, const QString& label, QWidget* parent, int chip_width)
    : Card(QStringLiteral("true"), parent, theme::SPACE_MD, theme::SPACE_XS), group_(std::move(group))
{
    const auto& g = figures();
    auto* head = new QHBoxLayout();
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(theme::SPACE_SM);

    auto* title_label = new QLabel(title, this);
    title_label->setProperty("role", QStringLiteral("strong"));
    title_label->setWordWrap(true);
    head->addWidget(title_label, 1);

    chip_ = new StatusChip(QString(), QStringLiteral("neutral"), this);
    chip_->setFixedWidth(chip_width >= 0 ? chip_width : chip_width_hint());
    head->addWidget(chip_);

    auto* box_label = new QLabel(label, this);
    box_label->setProperty("role", QStringLiteral("caption"));
    head->addWidget(box_label);

    box_ = new QComboBox(this);
    box_->setMinimumWidth(240);
    box_->addItem(tr_card("Not assigned"), QVariant());
    for (const auto& [id, name] : choices) box_->addItem(name, QVariant::fromValue<qint64>(id));
    box_label->setBuddy(box_);
    head->addWidget(box_);
    body->addLayout(head);

    add(caption_label(detail, this));

    const auto uniform = g.uniform_id();
    if (uniform) {
        const int index = box_->findData(QVariant::fromValue<qint64>(*uniform));
        if (index > 0) box_->setCurrentIndex(index);
    }
    // A group whose blocks disagree, or are only partly answered, opens without
    // a choice so that looking at the dialog can never clear them.
    makes_choice_ = uniform.has_value() || g.assigned_blocks() == 0;
    connect(box_, &QComboBox::currentIndexChanged, this, [this](int) {
        makes_choice_ = true;
        refresh_chip();
        emit chosen_changed();
    });
    refresh_chip();
}

const assignments::GroupFigures& GroupCard::figures() const
{
    return std::visit([](const auto& g) -> const assignments::GroupFigures& { return g; }, group_);
}

assignments::Answer GroupCard::chosen() const
{
    const QVariant data = box_->currentData();
    if (!data.isValid()) return std::nullopt;
    return data.toLongLong();
}

void GroupCard::propose(int64_t value)
{
    const int index = box_->findData(QVariant::fromValue<qint64>(value));
    if (index >= 0) box_->setCurrentIndex(index);
}

void GroupCard::refresh_chip()
{
    const auto& g = figures();
    const int64_t changed = makes_choice_ ? g.blocks_changed_by(chosen()).first : 0;
    QString text;
    QString tone;
    if (changed > 0) {
        text = tr_card("Will change");
        tone = QStringLiteral("accent");
    } else if (g.mixed()) {
        text = tr_card("Mixed");
        tone = QStringLiteral("warning");
    } else if (g.assigned_blocks() == 0) {
        text = tr_card("Not assigned");
        tone = QStringLiteral("danger");
    } else if (g.unassigned_blocks() > 0) {
        text = tr_card("Partly assigned");
        tone = QStringLiteral("warning");
    } else {
        text = tr_card("Assigned");
        tone = QStringLiteral("good");
    }
    if (chip_->text() != text) chip_->setText(text);
    // Re-polishing a thousand chips on every box change would stall the
    // dialog; only a chip whose tone really changes is styled again.
    if (chip_->tone() != tone) chip_->set_tone(tone);
}

int GroupCard::chip_width_hint()
{
    StatusChip probe;
    int width = 0;
    for (const char* word :
         {QT_TRANSLATE_NOOP("GroupCard", "Will change"), QT_TRANSLATE_NOOP("GroupCard", "Mixed"),
          QT_TRANSLATE_NOOP("GroupCard", "Not assigned"), QT_TRANSLATE_NOOP("GroupCard", "Partly assigned"),
          QT_TRANSLATE_NOOP("GroupCard", "Assigned")}) {
        probe.setText(tr_card(word));
        for (const char* tone : {"accent", "warning", "danger", "good"}) {
            probe.set_tone(QString::fromLatin1(tone));
            probe.ensurePolished();
            width = std::max(width, probe.sizeHint().width());
        }
    }
    return width;
}

// ---------------------------------------------------------------------------
// AssignmentsDialog
// ---------------------------------------------------------------------------

AssignmentsDialog::AssignmentsDialog(QWidget* parent) : QDialog(parent)
{
    db::session_scope([this](db::Session& s) {
        rigs_ = assignments::rig_groups(s);
        positions_ = assignments::position_groups(s);
        for (const auto& setup : equipment::setups(s)) setup_choices_.emplace_back(setup.setup_id, to_q(setup.name));
        for (const auto& site : sites::inventory(s)) site_choices_.emplace_back(site.site_id, to_q(site.name));
    });

    setObjectName(QStringLiteral("assignmentsDialog"));
    setWindowTitle(tr_dialog("Assign setups and sites"));
    setMinimumSize(760, 560);
    resize(960, 720);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG, theme::SPACE_LG);
    layout->setSpacing(theme::SPACE_MD);
    layout->addWidget(new PageHeader(
        tr_dialog("Assign setups and sites"),
        tr_dialog("A filter change starts a new capture block, but it changes neither the rig nor the place. One "
                  "choice here covers every block that carries the same equipment signature or the same position."),
        this, tr_dialog("Observing archive")));

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(theme::SPACE_SM);

    const int chip_width = GroupCard::chip_width_hint();
    column->addWidget(new SectionHeader(tr_dialog("Equipment"), content,
                                        tr_dialog("One row per camera, optic and focal length the headers name."),
                                        QStringLiteral("sub")));
    for (const auto& group : rigs_) {
        auto* card = new GroupCard(rig_title(group), rig_detail(group), setup_choices_, group, tr_dialog("Setup"),
                                   content, chip_width);
        rig_cards_.push_back(card);
        column->addWidget(card);
    }
    if (rigs_.empty())
        column->addWidget(caption_label(tr_dialog("The catalogue holds no capture block yet."), content));
    if (setup_choices_.empty())
        column->addWidget(caption_label(tr_dialog("No setup described yet. Build one under Equipment, then the "
                                                  "signatures above can be pointed at it."),
                                        content));

    column->addWidget(new SectionHeader(tr_dialog("Observing site"), content,
                                        tr_dialog("One row per position the headers recorded. Material without "
                                                  "coordinates \u2014 every ASIAIR night \u2014 shares the last row."),
                                        QStringLiteral("sub")));
    for (const auto& group : positions_) {
        auto* card = new GroupCard(position_title(group), position_detail(group), site_choices_, group,
                                   tr_dialog("Site"), content, chip_width);
        position_cards_.push_back(card);
        column->addWidget(card);
    }
    if (site_choices_.empty())
        column->addWidget(caption_label(tr_dialog("No observing site described yet. Add one under Sites, then the "
                                                  "positions above can be pointed at it."),
                                        content));
    column->addStretch(1);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    auto* outcome = new Card(QStringLiteral("quiet"), this);
    summary_ = outcome->add(new QLabel(outcome));
    summary_->setObjectName(QStringLiteral("assignmentSummary"));
    summary_->setProperty("role", QStringLiteral("strong"));
    summary_->setWordWrap(true);
    replacement_ = outcome->add(caption_label(QString(), outcome));
    replacement_->setObjectName(QStringLiteral("assignmentReplacement"));
    layout->addWidget(outcome);

    auto* footer = new QHBoxLayout();
    footer->setSpacing(theme::SPACE_SM);
    automatic_ = new QPushButton(tr_dialog("Assign automatically"), this);
    automatic_->setToolTip(tr_dialog("Fills in every signature that names exactly one setup, and every position "
                                     "within reach of one described site. Blocks that already carry an answer are "
                                     "left alone."));
    automatic_->setAutoDefault(false);
    footer->addWidget(automatic_);
    auto* apply_button = new QPushButton(tr_dialog("Apply"), this);
    apply_button->setDefault(true);
    apply_ = new BlockedAction(apply_button, this);
    footer->addWidget(apply_, 1);
    auto* cancel = new QPushButton(tr_dialog("Cancel"), this);
    cancel->setAutoDefault(false);
    footer->addWidget(cancel);
    layout->addLayout(footer);

    connect(automatic_, &QPushButton::clicked, this, &AssignmentsDialog::assign_automatically);
    connect(apply_button, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    for (auto* card : rig_cards_) connect(card, &GroupCard::chosen_changed, this, &AssignmentsDialog::refresh);
    for (auto* card : position_cards_) connect(card, &GroupCard::chosen_changed, this, &AssignmentsDialog::refresh);
    refresh();
}

assignments::SetupChoices AssignmentsDialog::setup_choices() const
{
    assignments::SetupChoices out;
    for (size_t i = 0; i < rig_cards_.size(); ++i)
        if (rig_cards_[i]->makes_choice()) out[rigs_[i].key()] = rig_cards_[i]->chosen();
    return out;
}

assignments::SiteChoices AssignmentsDialog::site_choices() const
{
    assignments::SiteChoices out;
    for (size_t i = 0; i < position_cards_.size(); ++i)
        if (position_cards_[i]->makes_choice()) out[positions_[i].key()] = position_cards_[i]->chosen();
    return out;
}

void AssignmentsDialog::assign_automatically()
{
    // One refresh at the end instead of one per moved box.
    const auto propose_all = [this](const auto& groups, const std::vector<GroupCard*>& cards) {
        const auto proposed = assignments::proposals(groups);
        for (size_t i = 0; i < cards.size(); ++i) {
            const auto found = proposed.find(groups[i].key());
            if (found == proposed.end()) continue;
            const QSignalBlocker quiet(cards[i]);
            cards[i]->propose(found->second);
        }
    };
    propose_all(rigs_, rig_cards_);
    propose_all(positions_, position_cards_);
    refresh();
}

void AssignmentsDialog::refresh()
{
    for (auto* card : rig_cards_) card->refresh_chip();
    for (auto* card : position_cards_) card->refresh_chip();
    const auto plan = assignments::plan(rigs_, positions_, setup_choices(), site_choices());
    if (plan.empty()) {
        summary_->setText(tr_dialog("Nothing would change."));
        replacement_->clear();
        replacement_->hide();
        apply_->set_blocked(tr_dialog("Choose a setup or a site first."));
        return;
    }
    QStringList parts;
    if (plan.setups.blocks > 0)
        parts << count_text(QT_TRANSLATE_NOOP("AssignmentsDialog", "Blocks that get a setup: {count}"),
                            plan.setups.blocks);
    if (plan.sites.blocks > 0)
        parts << count_text(QT_TRANSLATE_NOOP("AssignmentsDialog", "Blocks that get a site: {count}"),
                            plan.sites.blocks);
    summary_->setText(parts.join(DOT));
    const int64_t replaced = plan.setups.replaced + plan.sites.replaced;
    if (replaced > 0) {
        replacement_->setText(count_text(QT_TRANSLATE_NOOP("AssignmentsDialog",
                                                           "Of those, blocks that already carried a different answer "
                                                           "and have it replaced: {count}"),
                                         replaced));
        replacement_->show();
    } else {
        replacement_->clear();
        replacement_->hide();
    }
    apply_->set_blocked();
}

}  // namespace keldary::ui
