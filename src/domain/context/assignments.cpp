/*
 * Works out, from groups already read, how many blocks hold an id, which ids to propose and what a
 * set of choices would change; nothing here touches the database. The counts come from each
 * group's distribution, which pairs an id or none with a number of blocks. Two templates build the
 * proposals and the plan from them, so rigs and positions follow the same rules.
 */
#include "domain/context/assignments.h"

#include <algorithm>

namespace keldary::assignments {

int64_t GroupFigures::assigned_blocks() const
{
    int64_t total = 0;
    for (const auto& [id, count] : distribution)
        if (id) total += count;
    return total;
}

// Derived from the total, so blocks absent from the distribution count as unassigned too.
int64_t GroupFigures::unassigned_blocks() const { return blocks - assigned_blocks(); }

std::vector<int64_t> GroupFigures::assigned_ids() const
{
    std::vector<int64_t> ids;
    for (const auto& [id, count] : distribution)
        if (id) ids.push_back(*id);
    return ids;
}

Answer GroupFigures::uniform_id() const
{
    const auto ids = assigned_ids();
    if (ids.size() == 1 && unassigned_blocks() == 0) return ids.front();
    return std::nullopt;
}

bool GroupFigures::mixed() const { return assigned_ids().size() > 1; }

std::pair<int64_t, int64_t> GroupFigures::blocks_changed_by(Answer chosen) const
{
    int64_t changed = 0, replaced = 0;
    for (const auto& [id, count] : distribution) {
        // None equals none here. With 3 blocks on none, 5 on id 1 and 2 on id 2, choosing 1 gives
        // (5, 2), while choosing none gives (7, 7).
        if (id == chosen) continue;
        changed += count;
        if (id) replaced += count;
    }
    return {changed, replaced};
}

namespace {

template <class Group, class Key>
std::map<Key, int64_t> proposals_of(const std::vector<Group>& groups)
{
    std::map<Key, int64_t> out;
    for (const auto& group : groups) {
        if (!group.suggestion || group.unassigned_blocks() <= 0) continue;
        const auto ids = group.assigned_ids();
        // True for an empty list as well, so a group with no assigned block still gets its
        // proposal; one block with another id rules the group out.
        const bool only_suggested =
            std::all_of(ids.begin(), ids.end(), [&](int64_t id) { return id == *group.suggestion; });
        if (only_suggested) out.emplace(group.key(), *group.suggestion);
    }
    return out;
}

template <class Group, class Choices>
PlannedChange plan_half(const std::vector<Group>& groups, const Choices& choices)
{
    // Holds pointers into `groups`, which must not be resized while the map is in use.
    std::map<typename Choices::key_type, const Group*> by_key;
    for (const auto& group : groups) by_key.emplace(group.key(), &group);
    PlannedChange change;
    for (const auto& [key, chosen] : choices) {
        const auto group = by_key.find(key);
        if (group == by_key.end()) continue;  // the group is gone
        const auto [changed, replaced] = group->second->blocks_changed_by(chosen);
        change.blocks += changed;
        change.replaced += replaced;
    }
    return change;
}

}  // namespace

std::map<RigKey, int64_t> proposals(const std::vector<RigGroup>& groups)
{
    return proposals_of<RigGroup, RigKey>(groups);
}

std::map<PositionKey, int64_t> proposals(const std::vector<PositionGroup>& groups)
{
    return proposals_of<PositionGroup, PositionKey>(groups);
}

AssignmentPlan plan(const std::vector<RigGroup>& rigs, const std::vector<PositionGroup>& positions,
                    const SetupChoices& setup_choices, const SiteChoices& site_choices)
{
    return {plan_half(rigs, setup_choices), plan_half(positions, site_choices)};
}

}  // namespace keldary::assignments
