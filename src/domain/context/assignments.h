#pragma once
// Bulk assignment of setups and sites: every capture block grouped by rig
// signature and by recorded header position, what a set of choices would
// change, and writing the choices with one statement per group.
#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::assignments {

// Keys compare part by part; an absent part equals only an absent part.
struct RigKey {
    std::optional<std::string> instrument;
    std::optional<std::string> telescope;
    std::optional<double> focal_length_mm;
    auto operator<=>(const RigKey&) const = default;
    bool operator==(const RigKey&) const = default;
};

struct PositionKey {
    std::optional<double> latitude;
    std::optional<double> longitude;
    auto operator<=>(const PositionKey&) const = default;
    bool operator==(const PositionKey&) const = default;
};

using Answer = std::optional<int64_t>;  // a setup or site id, or none
using Distribution = std::vector<std::pair<Answer, int64_t>>;

struct GroupFigures {
    int64_t blocks = 0;
    int64_t nights = 0;
    int64_t lights = 0;
    std::optional<std::string> first_night;
    std::optional<std::string> last_night;
    Distribution distribution;
    Answer suggestion;

    int64_t assigned_blocks() const;
    int64_t unassigned_blocks() const;
    std::vector<int64_t> assigned_ids() const;
    // The one id every block carries; none when blocks differ or some have none.
    Answer uniform_id() const;
    bool mixed() const;
    // (changed, replaced): blocks whose answer differs from `chosen`, and those
    // of them that carried an id.
    std::pair<int64_t, int64_t> blocks_changed_by(Answer chosen) const;
};

struct RigGroup : GroupFigures {
    std::optional<std::string> instrument;
    std::optional<std::string> telescope;
    std::optional<double> focal_length_mm;
    RigKey key() const { return {instrument, telescope, focal_length_mm}; }
};

struct PositionGroup : GroupFigures {
    std::optional<double> latitude;
    std::optional<double> longitude;
    PositionKey key() const { return {latitude, longitude}; }
};

using SetupChoices = std::map<RigKey, Answer>;
using SiteChoices = std::map<PositionKey, Answer>;

struct PlannedChange {
    int64_t blocks = 0;
    int64_t replaced = 0;
    bool operator==(const PlannedChange&) const = default;
};

struct AssignmentPlan {
    PlannedChange setups;
    PlannedChange sites;
    bool empty() const { return setups.blocks == 0 && sites.blocks == 0; }
};

struct AssignmentResult {
    int64_t setup_blocks = 0;
    int64_t site_blocks = 0;
};

// One group per rig signature, most blocks first, then by instrument and
// telescope in code-point order.
std::vector<RigGroup> rig_groups(db::Session& db);
// One group per recorded position, most blocks first.
std::vector<PositionGroup> position_groups(db::Session& db);

// Key -> suggested id for the groups with unassigned blocks whose assigned
// blocks (if any) already carry the suggestion.
std::map<RigKey, int64_t> proposals(const std::vector<RigGroup>& groups);
std::map<PositionKey, int64_t> proposals(const std::vector<PositionGroup>& groups);

AssignmentPlan plan(const std::vector<RigGroup>& rigs, const std::vector<PositionGroup>& positions,
                    const SetupChoices& setup_choices, const SiteChoices& site_choices);

// Writes the choices to every block of each group whose answer really changes.
AssignmentResult apply(db::Session& db, const SetupChoices& setup_choices, const SiteChoices& site_choices);

// Capture blocks holding a raw science light that still lack a project, a
// setup or a site: the blocks the Sessions page draws red.
int64_t outstanding_blocks(db::Session& db);

}  // namespace keldary::assignments
