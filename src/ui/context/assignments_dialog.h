#pragma once
// "Assign setups and sites": one card per rig signature and per recorded
// position of the capture blocks, each with one choice box, and a summary of
// what Apply would change. The dialog reads the groups once, off the window's
// thread, and writes nothing; whoever opens it applies `setup_choices()` and
// `site_choices()` after it was accepted.
//
// An archive holds a thousand positions, and a card costs a few milliseconds
// to build: the dialog keeps every group's choice itself and builds a card
// only when it scrolls into view (or is asked for). Until then a space of a
// card's height stands in for it, so the scroll bar measures the whole list.
#include "ui/kit/components.h"

// moc cannot parse <compare>, which the groups' keys need; it sees no use of them.
#ifndef Q_MOC_RUN
#include "domain/context/assignments.h"
#endif

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QScrollArea;
class QSpacerItem;
class QVBoxLayout;

namespace keldary::ui {

class BackgroundJob;
struct AssignmentsReading;

// (id, name) of one setup or site the boxes offer.
using AssignmentChoice = std::pair<int64_t, QString>;
using AnyGroup = std::variant<assignments::RigGroup, assignments::PositionGroup>;

// What a group's box stands on, and whether the group makes a choice.
struct GroupChoice {
    assignments::Answer chosen;
    bool makes_choice = false;
    bool operator==(const GroupChoice&) const = default;
};

// One group of capture blocks with its state chip and its choice box.
class GroupCard : public Card {
    Q_OBJECT
public:
    // `chip_width` is the fixed width of the state chip; below 0 the card
    // measures it itself (a dialog measures once and passes it to every card).
    GroupCard(const QString& title, const QString& detail, const std::vector<AssignmentChoice>& choices, AnyGroup group,
              const QString& label, QWidget* parent = nullptr, int chip_width = -1);

    const AnyGroup& group() const { return group_; }
    const assignments::GroupFigures& figures() const;
    // The id of the box's entry; absent for "Not assigned".
    assignments::Answer chosen() const;
    // False for a mixed or partly assigned group until its box first changes:
    // until then its blocks keep what they carry.
    bool makes_choice() const { return makes_choice_; }
    // Moves the box to the entry carrying `value`, when there is one.
    void propose(int64_t value);
    // Puts a card built late where its group's choice already stands: the
    // box on `choice.chosen`, announcing nothing.
    void take_over(const GroupChoice& choice);
    void refresh_chip();

    // How a card for the group opens: on the entry of the group's uniform id
    // when the choices hold it, else on "Not assigned".
    static GroupChoice opening(const assignments::GroupFigures& group, const std::vector<AssignmentChoice>& choices);

    StatusChip* chip() const { return chip_; }
    QComboBox* box() const { return box_; }

    // The widest of the five state words on a chip styled by the style sheet.
    static int chip_width_hint();

signals:
    void chosen_changed();

private:
    // The chip's words and tone for the group and the current choice.
    std::pair<QString, QString> chip_state() const;

    AnyGroup group_;
    StatusChip* chip_ = nullptr;
    QComboBox* box_ = nullptr;
    bool makes_choice_ = false;
};

class AssignmentsDialog : public QDialog {
    Q_OBJECT
public:
    // Starts reading the groups, setups and sites in one unit of work off the
    // window's thread. Until the answer arrives the list is empty and says so,
    // and neither Apply nor Assign automatically can be pressed; a failed read
    // says why in the summary and leaves them so. Closing the dialog before
    // the answer ends the read.
    explicit AssignmentsDialog(QWidget* parent = nullptr);
    ~AssignmentsDialog() override;

    // The read runs or its answer has not been shown yet.
    bool loading() const { return loading_; }

    assignments::SetupChoices setup_choices() const;
    assignments::SiteChoices site_choices() const;

    // One entry per group, in the groups' order; null for a card not built yet.
    const std::vector<GroupCard*>& rig_cards() const { return rig_cards_; }
    const std::vector<GroupCard*>& position_cards() const { return position_cards_; }
    // The card of a group, built now when it was not yet.
    GroupCard* rig_card(size_t index);
    GroupCard* position_card(size_t index);
    size_t built_cards() const { return built_; }

    QLabel* summary() const { return summary_; }
    QLabel* replacement() const { return replacement_; }
    BlockedAction* apply_action() const { return apply_; }
    QPushButton* automatic_button() const { return automatic_; }
    QScrollArea* scroll_area() const { return scroll_; }

    // Moves every box with a proposal to it; writes nothing.
    void assign_automatically();

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The cards of one kind: groups, their choices, cards and stand-ins.
    struct Section {
        std::vector<AssignmentChoice> choices;
        std::vector<GroupChoice> state;
        std::vector<GroupCard*>* cards = nullptr;
        std::vector<QSpacerItem*> spaces;
    };
    void take(AssignmentsReading reading);
    GroupCard* card_of(Section& section, size_t index);
    GroupCard* build_card(Section& section, size_t index);
    // Builds the cards within a screen of the visible part of the list.
    void build_visible();
    void refresh();

    std::vector<assignments::RigGroup> rigs_;
    std::vector<assignments::PositionGroup> positions_;
    Section rig_section_;
    Section position_section_;
    std::vector<GroupCard*> rig_cards_;
    std::vector<GroupCard*> position_cards_;
    size_t built_ = 0;
    int chip_width_ = 0;
    int card_height_ = 0;
    // Milliseconds one turn of the event loop may spend on cards out of view.
    static constexpr int kTurnBudgetMs = 20;
    bool building_ = false;
    bool more_queued_ = false;
    bool loading_ = true;
    BackgroundJob* read_job_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* content_ = nullptr;
    QVBoxLayout* column_ = nullptr;
    QLabel* summary_ = nullptr;
    QLabel* replacement_ = nullptr;
    BlockedAction* apply_ = nullptr;
    QPushButton* automatic_ = nullptr;
};

}  // namespace keldary::ui
