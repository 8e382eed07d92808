#pragma once
// "Assign setups and sites": one card per rig signature and per recorded
// position of the capture blocks, each with one choice box, and a summary of
// what Apply would change. The dialog reads the groups once and writes
// nothing; whoever opens it applies `setup_choices()` and `site_choices()`
// after it was accepted.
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

namespace keldary::ui {

// (id, name) of one setup or site the boxes offer.
using AssignmentChoice = std::pair<int64_t, QString>;
using AnyGroup = std::variant<assignments::RigGroup, assignments::PositionGroup>;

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
    void refresh_chip();

    StatusChip* chip() const { return chip_; }
    QComboBox* box() const { return box_; }

    // The widest of the five state words on a chip styled by the style sheet.
    static int chip_width_hint();

signals:
    void chosen_changed();

private:
    AnyGroup group_;
    StatusChip* chip_ = nullptr;
    QComboBox* box_ = nullptr;
    bool makes_choice_ = false;
};

class AssignmentsDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the groups, setups and sites in one unit of work; a database error
    // leaves the dialog unbuilt and reaches the caller.
    explicit AssignmentsDialog(QWidget* parent = nullptr);

    assignments::SetupChoices setup_choices() const;
    assignments::SiteChoices site_choices() const;

    const std::vector<GroupCard*>& rig_cards() const { return rig_cards_; }
    const std::vector<GroupCard*>& position_cards() const { return position_cards_; }
    QLabel* summary() const { return summary_; }
    QLabel* replacement() const { return replacement_; }
    BlockedAction* apply_action() const { return apply_; }
    QPushButton* automatic_button() const { return automatic_; }

    // Moves every box with a proposal to it; writes nothing.
    void assign_automatically();

private:
    void refresh();

    std::vector<assignments::RigGroup> rigs_;
    std::vector<assignments::PositionGroup> positions_;
    std::vector<AssignmentChoice> setup_choices_;
    std::vector<AssignmentChoice> site_choices_;
    std::vector<GroupCard*> rig_cards_;
    std::vector<GroupCard*> position_cards_;
    QLabel* summary_ = nullptr;
    QLabel* replacement_ = nullptr;
    BlockedAction* apply_ = nullptr;
    QPushButton* automatic_ = nullptr;
};

}  // namespace keldary::ui
