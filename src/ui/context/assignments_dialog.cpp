/*
 * Lets a person give whole groups of capture blocks one setup or one site, instead of answering
 * block by block. A background job reads the groups and the entries on offer; take() turns them
 * into one GroupChoice per group, and that state, not the widgets, is what the answers are read
 * from. Cards are costly, so each group starts as an empty space in the column, and build_card()
 * swaps in the real card when it comes near the view or is asked for. A changed box goes from card
 * to state to refresh(), which works out the plan again and sets the summary and the Apply button.
 * State, spaces and cards run parallel to the group lists, so an index means the same group in
 * each of them.
 */
#include "ui/context/assignments_dialog.h"

#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "domain/context/equipment.h"
#include "domain/context/sites.h"
#include "ui/window/background_job.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace keldary::ui {

// What the dialog reads: the groups and what their boxes offer.
struct AssignmentsReading {
    std::vector<assignments::RigGroup> rigs;
    std::vector<assignments::PositionGroup> positions;
    // Id and display name of each entry a rig's box offers; the id is what ends up in the answer.
    std::vector<AssignmentChoice> setups;
    std::vector<AssignmentChoice> sites;
};

namespace {

// The free functions here have no tr() of their own, so the translation context is given by hand
// and has to match the one the strings are marked with.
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

// The placeholder is filled in after translation, so a translator may move it within the sentence:
// "Nights: {count}" with 12 gives "Nights: 12". The text has to be the untranslated source string.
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
    // A span needs both ends. A group of a single night shows that date once, and one with either
    // end missing shows its counts alone.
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

// Each half falls back by itself, so a group with a known camera and no optic still names the
// camera.
QString rig_title(const assignments::RigGroup& g)
{
    return (g.instrument ? to_q(*g.instrument) : tr_dialog("Camera not stated")) + DOT +
        (g.telescope ? to_q(*g.telescope) : tr_dialog("Optic not stated"));
}

QString rig_detail(const assignments::RigGroup& g)
{
    QStringList parts;
    // Without a focal length the line simply starts with the block count; no placeholder stands in
    // for it.
    if (g.focal_length_mm) parts << to_q(format_g(*g.focal_length_mm)) + QStringLiteral(" mm");
    parts << figure_parts(g);
    return parts.join(DOT);
}

QString position_title(const assignments::PositionGroup& g)
{
    // One coordinate alone is treated like none. The test is for presence, not value, so a place
    // on the equator at latitude 0 still shows its numbers, with four decimals as in "0.0000,
    // 8.2500".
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
    // Taken from the member, because the constructor's own group parameter has already been moved
    // from.
    const auto& g = figures();
    auto* head = new QHBoxLayout();
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(theme::SPACE_SM);

    auto* title_label = new QLabel(title, this);
    title_label->setProperty("role", QStringLiteral("strong"));
    title_label->setWordWrap(true);
    head->addWidget(title_label, 1);

    box_ = new QComboBox(this);
    box_->setMinimumWidth(240);
    // The entry without an id has to stay at index 0: chosen() reads its invalid data as no
    // answer, and take_over() falls back to that index.
    box_->addItem(tr_card("Not assigned"), QVariant());
    for (const auto& [id, name] : choices) box_->addItem(name, QVariant::fromValue<qint64>(id));
    const GroupChoice open = opening(g, choices);
    // The box is set before its signal is connected, so opening a card does not count as a choice
    // by the person. opening() returns an id only if it is among the choices, so the lookup finds
    // it.
    if (open.chosen) box_->setCurrentIndex(box_->findData(QVariant::fromValue<qint64>(*open.chosen)));
    // chip_state() reads both the box and this flag, so the chip can be made only after they are
    // settled.
    makes_choice_ = open.makes_choice;

    // Made with its final state: styling a chip twice costs more than the
    // rest of the card, and a dialog holds a thousand of them.
    const auto [text, tone] = chip_state();
    chip_ = new StatusChip(text, tone, this);
    // A negative width makes the card measure for itself. The fixed width keeps the box beside the
    // chip from shifting when the chip's word changes.
    chip_->setFixedWidth(chip_width >= 0 ? chip_width : chip_width_hint());
    head->addWidget(chip_);

    auto* box_label = new QLabel(label, this);
    box_label->setProperty("role", QStringLiteral("caption"));
    box_label->setBuddy(box_);
    head->addWidget(box_label);
    head->addWidget(box_);
    body->addLayout(head);

    add(caption_label(detail, this));
    // Any move of the box makes the group choose, including a move to "Not assigned", which then
    // stands for an empty answer rather than for no answer. The flag is set before the chip and
    // the listeners look at it.
    connect(box_, &QComboBox::currentIndexChanged, this, [this](int) {
        makes_choice_ = true;
        refresh_chip();
        emit chosen_changed();
    });
}

// The written return type matters: it yields a reference to the figures inside whichever group
// type is held, without a copy. The reference is good for as long as the card's group is.
const assignments::GroupFigures& GroupCard::figures() const
{
    return std::visit([](const auto& g) -> const assignments::GroupFigures& { return g; }, group_);
}

// An empty result alone does not say whether the group is to be cleared or left as it is;
// makes_choice() tells the two apart.
assignments::Answer GroupCard::chosen() const
{
    const QVariant data = box_->currentData();
    if (!data.isValid()) return std::nullopt;
    return data.toLongLong();
}

// An id the box does not offer is ignored. Otherwise the box moves as if by hand, so the handler
// connected in the constructor marks the choice and updates the chip; if the box already shows the
// id, nothing fires and the flag stays as it was.
void GroupCard::propose(int64_t value)
{
    const int index = box_->findData(QVariant::fromValue<qint64>(value));
    if (index >= 0) box_->setCurrentIndex(index);
}

void GroupCard::take_over(const GroupChoice& choice)
{
    {
        // With the box silenced its handler does not run. It would set makes_choice_ to true
        // whatever the given choice says, and would report a change that came from the dialog
        // itself.
        const QSignalBlocker quiet(box_);
        box_->setCurrentIndex(choice.chosen ? std::max(0, box_->findData(QVariant::fromValue<qint64>(*choice.chosen)))
                                            : 0);
    }
    makes_choice_ = choice.makes_choice;
    refresh_chip();
}

// Static, so the dialog can work out a group's starting state before any card exists. The card's
// constructor calls it again with the same input, and so opens in the same state.
GroupChoice GroupCard::opening(const assignments::GroupFigures& group, const std::vector<AssignmentChoice>& choices)
{
    GroupChoice open;
    const auto uniform = group.uniform_id();
    if (uniform && std::any_of(choices.begin(), choices.end(), [&](const auto& c) { return c.first == *uniform; }))
        open.chosen = uniform;
    // A group whose blocks disagree, or are only partly answered, opens without
    // a choice so that looking at the dialog can never clear them.
    open.makes_choice = uniform.has_value() || group.assigned_blocks() == 0;
    return open;
}

// The order of the tests is the order of importance: a pending change hides what the group carries
// now. A partly assigned group thus shows "Partly assigned" until an entry is picked that changes
// blocks, then "Will change". "Assigned" is what remains once the other cases are ruled out.
std::pair<QString, QString> GroupCard::chip_state() const
{
    const auto& g = figures();
    // Without a choice the empty box must not be asked about, or a mixed group would look as if
    // its answers were about to be cleared.
    const int64_t changed = makes_choice_ ? g.blocks_changed_by(chosen()).first : 0;
    if (changed > 0) return {tr_card("Will change"), QStringLiteral("accent")};
    if (g.mixed()) return {tr_card("Mixed"), QStringLiteral("warning")};
    if (g.assigned_blocks() == 0) return {tr_card("Not assigned"), QStringLiteral("danger")};
    if (g.unassigned_blocks() > 0) return {tr_card("Partly assigned"), QStringLiteral("warning")};
    return {tr_card("Assigned"), QStringLiteral("good")};
}

void GroupCard::refresh_chip()
{
    const auto [text, tone] = chip_state();
    if (chip_->text() != text) chip_->setText(text);
    // Re-polishing a thousand chips on every box change would stall the
    // dialog; only a chip whose tone really changes is styled again.
    if (chip_->tone() != tone) chip_->set_tone(tone);
}

// Measures the five words in the four tones, twenty combinations, because the words are translated
// and a style may give each tone its own font or padding. A word added to chip_state() has to be
// added here too, or it may not fit the fixed width.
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
            // The style has to be applied before the size hint is read, otherwise the width would
            // be that of an unstyled label.
            probe.ensurePolished();
            width = std::max(width, probe.sizeHint().width());
        }
    }
    return width;
}

// ---------------------------------------------------------------------------
// AssignmentsDialog
// ---------------------------------------------------------------------------

AssignmentsDialog::AssignmentsDialog(QWidget* parent)
    : QDialog(parent), read_job_(new BackgroundJob(QStringLiteral("assignments-read"), this))
{
    // The sections keep pointers to these two vectors for the dialog's whole life. take() refills
    // the vectors in place, which leaves the pointers valid.
    rig_section_.cards = &rig_cards_;
    position_section_.cards = &position_cards_;
    // A dialog closed before its answer ends the read at once.
    read_job_->set_stops_statements(true);
    connect(read_job_, &BackgroundJob::finished, this,
            [this](const QVariant& v) { log::guard([&] { take(v.value<AssignmentsReading>()); }); });
    connect(read_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        log::get("keldary.ui.context").error("reading the assignment groups failed: " + message.toStdString());
        // After a failed read the lists stay empty and both action buttons stay disabled, since it
        // is take() that enables them; Cancel still works. The label for replaced answers carries
        // the error text here.
        loading_ = false;
        summary_->setText(tr_dialog("The capture blocks could not be read."));
        replacement_->setText(message);
        replacement_->show();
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

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    content_ = new QWidget(scroll_);
    column_ = new QVBoxLayout(content_);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(theme::SPACE_SM);
    scroll_->setWidget(content_);
    layout->addWidget(scroll_, 1);
    // Measured once and handed to each card, which would otherwise go through every word and tone
    // again for itself.
    chip_width_ = GroupCard::chip_width_hint();

    auto* outcome = new Card(QStringLiteral("quiet"), this);
    summary_ = outcome->add(new QLabel(tr_dialog("Reading the capture blocks\u2026"), outcome));
    summary_->setObjectName(QStringLiteral("assignmentSummary"));
    summary_->setProperty("role", QStringLiteral("strong"));
    summary_->setWordWrap(true);
    replacement_ = outcome->add(caption_label(QString(), outcome));
    replacement_->setObjectName(QStringLiteral("assignmentReplacement"));
    replacement_->hide();
    layout->addWidget(outcome);

    auto* footer = new QHBoxLayout();
    footer->setSpacing(theme::SPACE_SM);
    automatic_ = new QPushButton(tr_dialog("Assign automatically"), this);
    automatic_->setToolTip(tr_dialog("Fills in every signature that names exactly one setup, and every position "
                                     "within reach of one described site. Blocks that already carry an answer are "
                                     "left alone."));
    // Push buttons in a dialog are auto-default, so one that has the focus would take the Enter
    // key. Switching that off here and on Cancel leaves Enter to Apply.
    automatic_->setAutoDefault(false);
    automatic_->setEnabled(false);
    footer->addWidget(automatic_);
    auto* apply_button = new QPushButton(tr_dialog("Apply"), this);
    apply_button->setDefault(true);
    apply_ = new BlockedAction(apply_button, this);
    // Nothing to apply before the groups are known; no reason is shown, the
    // summary says what the dialog waits for.
    apply_button->setEnabled(false);
    footer->addWidget(apply_, 1);
    auto* cancel = new QPushButton(tr_dialog("Cancel"), this);
    cancel->setAutoDefault(false);
    footer->addWidget(cancel);
    layout->addLayout(footer);

    connect(automatic_, &QPushButton::clicked, this, &AssignmentsDialog::assign_automatically);
    // Accepting closes the dialog and writes nothing here; the answers are then taken from
    // setup_choices() and site_choices().
    connect(apply_button, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Scrolling, a longer list and a taller window each bring cards into view.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { build_visible(); });
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { build_visible(); });
    // The visible height changes with the viewport, whose resize events do not pass through this
    // dialog's own handlers.
    scroll_->viewport()->installEventFilter(this);

    // The job starts after its signals are connected and the widgets its answer fills exist. The
    // function captures nothing of the dialog, so it cannot touch a widget from the worker thread;
    // its result travels back as a value.
    read_job_->start([](JobContext&) {
        return QVariant::fromValue(db::session_scope([](db::Session& s) {
            AssignmentsReading read;
            read.rigs = assignments::rig_groups(s);
            read.positions = assignments::position_groups(s);
            for (const auto& setup : equipment::setups(s)) read.setups.emplace_back(setup.setup_id, to_q(setup.name));
            for (const auto& site : sites::inventory(s)) read.sites.emplace_back(site.site_id, to_q(site.name));
            return read;
        }));
    });
}

AssignmentsDialog::~AssignmentsDialog()
{
    // The read ends before the members its answer would fill go.
    read_job_->stop();
}

// Meant to run once per dialog, because states and spaces are appended rather than replaced. The
// choices have to be in place before the opening states, which look ids up in them.
void AssignmentsDialog::take(AssignmentsReading reading)
{
    loading_ = false;
    rigs_ = std::move(reading.rigs);
    positions_ = std::move(reading.positions);
    rig_section_.choices = std::move(reading.setups);
    position_section_.choices = std::move(reading.sites);
    for (const auto& group : rigs_) rig_section_.state.push_back(GroupCard::opening(group, rig_section_.choices));
    for (const auto& group : positions_)
        position_section_.state.push_back(GroupCard::opening(group, position_section_.choices));
    // A null entry means that the group has no card yet; card_of() and refresh() both rely on
    // that.
    rig_cards_.assign(rigs_.size(), nullptr);
    position_cards_.assign(positions_.size(), nullptr);

    // Every card stands in as a space until it is built; the first screen and
    // a half of cards are built now, and the first of them measures the space
    // the others take.
    const auto add_spaces = [this](Section& section, size_t count) {
        // The spaces have no height until build_card() has measured a first card. The layout owns
        // them, and the section keeps plain pointers so that each can be found again and swapped.
        for (size_t i = 0; i < count; ++i) {
            auto* space = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
            section.spaces.push_back(space);
            column_->addItem(space);
        }
    };
    const auto add_caption = [this](const QString& text) {
        auto* label = caption_label(text, content_);
        column_->addWidget(label);
        label->show();
    };
    const auto add_header = [this](const QString& title, const QString& detail) {
        auto* header = new SectionHeader(title, content_, detail, QStringLiteral("sub"));
        column_->addWidget(header);
        header->show();
    };
    add_header(tr_dialog("Equipment"), tr_dialog("One row per camera, optic and focal length the headers name."));
    add_spaces(rig_section_, rigs_.size());
    if (rigs_.empty()) add_caption(tr_dialog("The catalogue holds no capture block yet."));
    if (rig_section_.choices.empty())
        add_caption(tr_dialog("No setup described yet. Build one under Equipment, then the signatures above can be "
                              "pointed at it."));

    add_header(tr_dialog("Observing site"),
               tr_dialog("One row per position the headers recorded. Material without coordinates \u2014 every "
                         "ASIAIR night \u2014 shares the last row."));
    add_spaces(position_section_, positions_.size());
    if (position_section_.choices.empty())
        add_caption(tr_dialog("No observing site described yet. Add one under Sites, then the positions above can be "
                              "pointed at it."));
    // Takes up the spare height, so that a short list stays at the top.
    column_->addStretch(1);

    // A shown dialog builds what is in view; one not shown yet has its first
    // screen and a half ready for its opening.
    if (isVisible()) {
        build_visible();
    } else {
        constexpr size_t first_cards = 16;
        // The limit of 16 counts both sections together: with 10 rigs, 6 positions are built as
        // well; with 20 rigs, 16 of them are built and no position.
        for (size_t i = 0; i < rigs_.size() && built_ < first_cards; ++i) build_card(rig_section_, i);
        for (size_t i = 0; i < positions_.size() && built_ < first_cards; ++i) build_card(position_section_, i);
    }
    automatic_->setEnabled(true);
    refresh();
}

GroupCard* AssignmentsDialog::rig_card(size_t index) { return card_of(rig_section_, index); }

GroupCard* AssignmentsDialog::position_card(size_t index) { return card_of(position_section_, index); }

// Builds the card on demand, even far out of view, so a caller need not scroll first. Returns null
// for an index past the end, which before the read has arrived means any index.
GroupCard* AssignmentsDialog::card_of(Section& section, size_t index)
{
    if (index >= section.state.size()) return nullptr;
    if (auto* card = (*section.cards)[index]) return card;
    return build_card(section, index);
}

// Expects a valid index whose space is still in the column; building the same group twice would
// find no space to replace.
GroupCard* AssignmentsDialog::build_card(Section& section, size_t index)
{
    // The address tells which section is meant, so a Section has to be passed by reference; a copy
    // would be taken for positions.
    const bool rigs = &section == &rig_section_;
    GroupCard* card = rigs
        ? new GroupCard(rig_title(rigs_[index]), rig_detail(rigs_[index]), section.choices, rigs_[index],
                        tr_dialog("Setup"), content_, chip_width_)
        : new GroupCard(position_title(positions_[index]), position_detail(positions_[index]), section.choices,
                        positions_[index], tr_dialog("Site"), content_, chip_width_);
    // A choice made before the card existed ("Assign automatically") stands.
    GroupChoice& state = section.state[index];
    // The constructor knows only the opening state. If the stored one differs, the card is brought
    // in line with it before its signal is connected below.
    if (!(GroupChoice{card->chosen(), card->makes_choice()} == state)) card->take_over(state);
    (*section.cards)[index] = card;
    ++built_;

    // takeAt() hands the item over to the caller, hence the delete. The null marks the group as
    // built, so build_visible() passes over it, and inserting at the same position keeps the order
    // of cards and headings.
    QSpacerItem* space = section.spaces[index];
    const int at = column_->indexOf(space);
    delete column_->takeAt(at);
    section.spaces[index] = nullptr;
    column_->insertWidget(at, card);
    // A widget added to a shown window waits for a later show; the list is
    // measured before that, so it shows now.
    if (content_->isVisible()) card->show();
    // The first card built lends its height to every remaining space. With 999 spaces and a height
    // of 70 the list is at once about 69930 pixels tall plus spacing, so the scroll bar is roughly
    // right from the start. The layout has to be invalidated, as changing a spacer's size does not
    // do that by itself.
    if (card_height_ == 0) {
        card->ensurePolished();
        card_height_ = card->sizeHint().height();
        for (Section* each : {&rig_section_, &position_section_})
            for (QSpacerItem* other : each->spaces)
                if (other) other->changeSize(0, card_height_, QSizePolicy::Minimum, QSizePolicy::Fixed);
        column_->invalidate();
    }

    // The section is a member of the dialog and the index never shifts, so both may be held by the
    // handler. The state is stored before refresh(), which reads the state and not the box.
    connect(card, &GroupCard::chosen_changed, this, [this, &section, index, card] {
        section.state[index] = GroupChoice{card->chosen(), card->makes_choice()};
        refresh();
    });
    return card;
}

void AssignmentsDialog::build_visible()
{
    // Resizing the list and laying it out below can move the scroll bar or its range, which calls
    // this method again; the flag stops that nesting. A hidden dialog has no view to measure
    // against.
    if (building_ || !isVisible()) return;
    building_ = true;
    QElapsedTimer spent;
    spent.start();
    bool more = false;
    // Building moves what follows by the difference to the stand-in's height:
    // look again until the cards in reach are all there.
    for (int round = 0; round < 8 && !more; ++round) {
        // The list is laid out here at the viewport's width: while the dialog
        // is being shown its layout is not yet activated, every stand-in
        // would still measure nothing and so seem in view. The scroll area
        // gives the list its full height only on a later turn as well.
        const int width = std::max(scroll_->viewport()->width(), column_->minimumSize().width());
        // Wrapping labels make the height depend on the width, so it is asked for at the width the
        // list will really have.
        const int full =
            column_->hasHeightForWidth() ? column_->totalHeightForWidth(width) : column_->totalSizeHint().height();
        if (content_->height() < full) content_->resize(width, full);
        // Gives every space its current geometry, which the search below compares with the view.
        column_->setGeometry(QRect(0, 0, width, std::max(full, content_->height())));
        const int top = scroll_->verticalScrollBar()->value();
        const int height = scroll_->viewport()->height();
        bool built_any = false;
        // The cards in view are built at once. Those within a screen above
        // and below follow a few at a time on later turns of the event loop,
        // so that opening or scrolling never holds the window long enough to
        // be seen.
        const auto build_between = [&](int from, int to, bool in_view) {
            // With the view at 1000 and 600 high, the first pass covers 1000 to 1600 and the
            // second 400 to 2200. Spaces run from top to bottom, so one that starts below the
            // range ends its section, while one that ends above it is skipped.
            for (Section* section : {&rig_section_, &position_section_}) {
                for (size_t i = 0; i < section->spaces.size(); ++i) {
                    QSpacerItem* space = section->spaces[i];
                    if (!space) continue;
                    const QRect at = space->geometry();
                    if (at.top() > to) break;
                    if (at.bottom() < from) continue;
                    // The time counts from the start of the call, so a turn that spent its budget
                    // on cards in view leaves the others to the next turn.
                    if (!in_view && spent.elapsed() >= kTurnBudgetMs) {
                        more = true;
                        return;
                    }
                    // Noted before the call, because build_card() sets the height.
                    const bool measures = card_height_ == 0;
                    build_card(*section, i);
                    built_any = true;
                    // The first card gives every stand-in its height: where
                    // the others are is known after the next layout only.
                    if (measures) return;
                }
            }
        };
        build_between(top, top + height, true);
        // Cards outside the view get their turn once a round finds nothing left to build inside
        // it. When neither pass builds anything, the positions are settled and the loop ends.
        if (!built_any) build_between(top - height, top + 2 * height, false);
        if (!built_any) break;
    }
    building_ = false;
    // One follow-up at a time, however many scroll events ask for one. A zero timer lets waiting
    // events in first, and being tied to the dialog it does not fire once the dialog is gone.
    if (more && !more_queued_) {
        more_queued_ = true;
        QTimer::singleShot(0, this, [this] {
            more_queued_ = false;
            build_visible();
        });
    }
}

// Covers an answer that arrived before the dialog was shown. If the read is still running, the
// sections are empty and take() does the building later.
void AssignmentsDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    build_visible();
}

bool AssignmentsDialog::eventFilter(QObject* watched, QEvent* event)
{
    // The event is only observed and goes on to the base class as usual.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize) build_visible();
    return QDialog::eventFilter(watched, event);
}

// Reads the stored states, so groups whose cards were never built are included. A group that makes
// no choice is missing from the map, which differs from an entry with an empty answer.
assignments::SetupChoices AssignmentsDialog::setup_choices() const
{
    assignments::SetupChoices out;
    for (size_t i = 0; i < rigs_.size(); ++i)
        if (rig_section_.state[i].makes_choice) out[rigs_[i].key()] = rig_section_.state[i].chosen;
    return out;
}

assignments::SiteChoices AssignmentsDialog::site_choices() const
{
    assignments::SiteChoices out;
    for (size_t i = 0; i < positions_.size(); ++i)
        if (position_section_.state[i].makes_choice) out[positions_[i].key()] = position_section_.state[i].chosen;
    return out;
}

void AssignmentsDialog::assign_automatically()
{
    // One refresh at the end instead of one per moved box. A card not built
    // yet takes the proposal as its box would: only an entry it offers, and
    // only a change of entry makes the group choose.
    const auto propose_all = [](const auto& groups, Section& section) {
        const auto proposed = assignments::proposals(groups);
        for (size_t i = 0; i < groups.size(); ++i) {
            const auto found = proposed.find(groups[i].key());
            if (found == proposed.end()) continue;
            GroupChoice& state = section.state[i];
            // Blocking the card holds back its own signal but not the one from its box, so the
            // card still updates its flag and chip. The dialog's handler does not run, which is
            // why the state is copied by hand.
            if (GroupCard* card = (*section.cards)[i]) {
                const QSignalBlocker quiet(card);
                card->propose(found->second);
                state = GroupChoice{card->chosen(), card->makes_choice()};
                continue;
            }
            const bool offered = std::any_of(section.choices.begin(), section.choices.end(),
                                             [&](const auto& c) { return c.first == found->second; });
            // A group already at 7 that is proposed 7 keeps its flag, just as a box that does not
            // move sends no signal; a group without a choice that is proposed 7 becomes 7 and
            // chooses.
            if (offered && state.chosen != found->second) state = GroupChoice{found->second, true};
        }
    };
    propose_all(rigs_, rig_section_);
    propose_all(positions_, position_section_);
    refresh();
}

// Works the plan out afresh from all states, so it may be called after any change and in any
// number. Cards not built yet are passed over here, since they get a current chip when they are
// made.
void AssignmentsDialog::refresh()
{
    for (auto* card : rig_cards_)
        if (card) card->refresh_chip();
    for (auto* card : position_cards_)
        if (card) card->refresh_chip();
    const auto plan = assignments::plan(rigs_, positions_, setup_choices(), site_choices());
    if (plan.empty()) {
        summary_->setText(tr_dialog("Nothing would change."));
        replacement_->clear();
        replacement_->hide();
        // The reason goes with the blocked button; the call without one at the end of this method
        // releases it again.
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
    // The figures of both halves are added: 2 replaced setups and 1 replaced site show as 3. The
    // line is hidden at zero, so it appears just when existing answers would be overwritten.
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
