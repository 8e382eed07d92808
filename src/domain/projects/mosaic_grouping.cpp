/*
 * Plans and carries out joining projects into a mosaic and releasing them again. Planning only
 * reads: it collects blockers, notes and the name to be used, so a plan can be shown before
 * anything changes. Carrying out makes the plan afresh, throws if it is not possible, and
 * otherwise writes `mosaic_id` on the panels, creating or removing the mosaic's own project row as
 * the plan says. Dissolving and detaching share one planner and one executor and differ in which
 * panels they free. Changes are flushed here but not committed.
 */
#include "domain/projects/mosaic_grouping.h"

#include "base/text.h"
#include "db/models.h"
#include "domain/ingest/import_history.h"
#include "domain/projects/mosaic.h"
#include "domain/sky/framing.h"
#include "domain/sky/targets.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

namespace keldary::mosaic {

namespace {

// The fallback word keeps the exception text from being empty when there are no keys.
std::string grouping_refusal_message(const std::vector<std::string>& keys)
{
    if (keys.empty()) return "refused";
    std::string out;
    for (const auto& k : keys) out += (out.empty() ? "" : ", ") + k;
    return out;
}

// Several panels can break the same rule; its key is kept once, at the place where it was first
// found.
void add_group_key(std::vector<std::string>& keys, const char* key)
{
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
}

std::vector<std::string> name_words(const std::string& name)
{
    std::vector<std::string> out;
    // After collapsing, single blanks are the only separators, so no empty words arise and a blank
    // name gives an empty list.
    const std::string collapsed = collapse_white_space(name);
    size_t start = 0;
    while (start < collapsed.size()) {
        size_t end = collapsed.find(' ', start);
        if (end == std::string::npos) end = collapsed.size();
        out.push_back(collapsed.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

bool is_panel_number(const std::string& w)
{
    // Only plain digits count: "12" is a panel number, "2b" is not.
    return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Every pair of known centres within SAME_FIELD_ARCMIN (30.0 still counts).
bool panels_share_field(db::Session& db, const std::vector<int64_t>& ids)
{
    std::vector<std::pair<double, double>> centres;
    for (int64_t id : ids) {
        const auto [ra, dec] = targets::project_centre(db, id);
        if (ra && dec) centres.emplace_back(*ra, *dec);
    }
    // Projects without a known centre were left out above. With fewer than two centres there is
    // nothing to compare, so no shared field is claimed.
    if (centres.size() < 2) return false;
    // Each pair has to be checked, because closeness does not carry over: with centres in a row at
    // 0, 25 and 50 arc minutes, neighbours are within 30 of each other but the two ends are not.
    for (size_t i = 0; i < centres.size(); ++i)
        for (size_t j = i + 1; j < centres.size(); ++j) {
            const auto o =
                framing::tangent_offsets(centres[i].first, centres[i].second, centres[j].first, centres[j].second);
            if (std::hypot(o.east_deg, o.north_deg) * 60.0 > SAME_FIELD_ARCMIN) return false;
        }
    return true;
}

bool panel_optics_differ(db::Session& db, const std::vector<int64_t>& ids)
{
    std::vector<double> focals;
    for (int64_t id : ids)
        if (auto f = framing::focal_length(db, id); f && f->value) focals.push_back(*f->value);
    if (focals.size() < 2) return false;
    const auto [lo, hi] = std::minmax_element(focals.begin(), focals.end());
    // The widest spread covers all pairs at once. It is measured against the longest focal length,
    // so the permitted difference grows with the optics.
    return *hi - *lo > OPTICS_TOLERANCE * *hi;
}

// Tells whether an emptied holder still has a reason to exist. The table names are joined into the
// SQL because a statement parameter can stand for a value but not for a table; they come from the
// fixed list below.
bool holder_owns_anything(db::Session& db, int64_t project_id)
{
    // A merge record targeting the holder is something it owns: deleting the
    // holder would delete the record with it.
    for (const char* table : {"frame", "session", "pipeline_artifact", "object_alias", "stacking_plan", "capture_goal"})
        if (db.scalar_int(std::string("SELECT 1 FROM ") + table + " WHERE project_id = ? LIMIT 1", project_id))
            return true;
    return db.scalar_int("SELECT 1 FROM project_merge WHERE target_id = ? LIMIT 1", project_id).has_value();
}

UngroupPlan ungroup_plan_for(db::Session& db, int64_t holder_id, const std::vector<int64_t>& freed)
{
    UngroupPlan u;
    u.mosaic_id = holder_id;
    const auto holder = db::get<db::Project>(db, holder_id);
    if (!holder) {
        u.blockers.push_back(BLOCK_UNKNOWN_PROJECT);
        return u;
    }
    u.mosaic_name = holder->name;
    u.panel_ids = freed;
    const std::unordered_set<int64_t> leaving(freed.begin(), freed.end());
    // Counts the panels that stay behind. Freeing one of three leaves two, and the mosaic is then
    // kept whatever it owns.
    for (int64_t id : panel_ids(db, holder_id))
        if (!leaving.count(id)) ++u.remaining_panels;
    for (int64_t id : freed)
        if (auto p = db::get<db::Project>(db, id)) u.panel_names.push_back(p->name);
    // Sorted for display, so a name's position no longer corresponds to the same position in
    // `panel_ids`.
    std::sort(u.panel_names.begin(), u.panel_names.end());
    // The holder goes only when no panel remains and it owns nothing itself. A mosaic with goals
    // of its own survives as an ordinary project.
    u.mosaic_removed = u.remaining_panels == 0 && !holder_owns_anything(db, holder_id);
    u.notes.push_back(u.mosaic_removed ? NOTE_MOSAIC_REMOVED : NOTE_MOSAIC_KEPT);
    return u;
}

UngroupPlan carry_out_ungroup(db::Session& db, const UngroupPlan& u)
{
    if (!u.possible()) throw UngroupRefused(u.blockers);
    // The panels are released and flushed before the holder is deleted, so that they no longer
    // refer to it at that point.
    for (int64_t id : u.panel_ids) db.execute("UPDATE project SET mosaic_id = NULL WHERE id = ?", id);
    db.flush();
    if (u.mosaic_removed) {
        import_history::scrub_removed_projects(db, {u.mosaic_id});
        if (auto holder = db::get<db::Project>(db, u.mosaic_id)) db::remove(db, *holder);
        db.flush();
    }
    return u;
}

}  // namespace

GroupRefused::GroupRefused(std::vector<std::string> blockers)
    : RefusalError("GroupRefused", grouping_refusal_message(blockers), blockers)
{}

UngroupRefused::UngroupRefused(std::vector<std::string> blockers)
    : RefusalError("UngroupRefused", grouping_refusal_message(blockers), blockers)
{}

// Joins the leading words that all names have in common, letter case included. "NGC 7000 East" and
// "NGC 7000 West" give "NGC 7000". "M31 Panel 1" and "M31 Panel 2" share "M31 Panel" and differ
// just in a final number, so the last shared word is dropped and "M31" remains. The result is
// empty for fewer than two names or when nothing is left.
std::string shared_name(const std::vector<std::string>& names)
{
    if (names.size() < 2) return {};
    std::vector<std::vector<std::string>> words;
    // Limits the index to words that every name has; a blank name makes this zero and ends the
    // search at once.
    size_t shortest = SIZE_MAX;
    for (const auto& n : names) {
        words.push_back(name_words(n));
        shortest = std::min(shortest, words.back().size());
    }
    std::vector<std::string> shared;
    for (size_t i = 0; i < shortest; ++i) {
        const std::string& w = words[0][i];
        if (!std::all_of(words.begin(), words.end(), [&](const auto& ws) { return ws[i] == w; })) break;
        shared.push_back(w);
    }
    // "M31 1" and "M31 2": the shared word is the series before the panel number.
    if (!shared.empty() && std::all_of(words.begin(), words.end(), [&](const auto& ws) {
            return ws.size() == shared.size() + 1 && is_panel_number(ws.back());
        }))
        shared.pop_back();
    std::string out;
    for (const auto& w : shared) out += (out.empty() ? "" : " ") + w;
    return out;
}

GroupPlan plan_group(db::Session& db, const std::vector<int64_t>& project_ids, std::optional<int64_t> mosaic_id,
                     const std::optional<std::string>& name)
{
    GroupPlan g;
    std::vector<int64_t> asked;
    // Repeated ids are dropped with the order kept, since a panel should be listed once and the
    // first one may supply the mosaic's name.
    for (int64_t id : project_ids)
        if (std::find(asked.begin(), asked.end(), id) == asked.end()) asked.push_back(id);
    const auto parent = mosaic_id ? db::get<db::Project>(db, *mosaic_id) : std::nullopt;
    std::vector<db::Project> panels;
    for (int64_t id : asked)
        if (auto p = db::get<db::Project>(db, id)) panels.push_back(*p);

    // Projects not found are missing from `panels`, so the shorter list reveals an unknown id. The
    // checks below still run, which lets one plan report several blockers together.
    if ((mosaic_id && !parent) || panels.size() < asked.size()) add_group_key(g.blockers, BLOCK_UNKNOWN_PROJECT);
    if (asked.empty()) add_group_key(g.blockers, BLOCK_NOTHING_SELECTED);
    if (mosaic_id && std::find(asked.begin(), asked.end(), *mosaic_id) != asked.end())
        add_group_key(g.blockers, BLOCK_SAME_PROJECT);
    for (const auto& p : panels) {
        if (is_mosaic(db, p.id)) add_group_key(g.blockers, BLOCK_NESTED_MOSAIC);
        // A panel already in the requested mosaic may be sent again. For a new mosaic the
        // requested id is absent and differs from any stored one, so every existing membership
        // blocks.
        if (p.mosaic_id && p.mosaic_id != mosaic_id) add_group_key(g.blockers, BLOCK_PANEL_TAKEN);
    }
    if (parent) {
        // With the check on the panels above, this keeps mosaics one level deep: a holder may not
        // be a panel, nor a panel a holder.
        if (parent->mosaic_id) add_group_key(g.blockers, BLOCK_NESTED_MOSAIC);
        if (db.scalar_int("SELECT 1 FROM session WHERE project_id = ? LIMIT 1", parent->id))
            add_group_key(g.blockers, BLOCK_MOSAIC_HAS_NIGHTS);
    }
    const bool structure_holds = g.blockers.empty();

    for (const auto& p : panels) {
        g.panel_ids.push_back(p.id);
        g.panel_names.push_back(p.name);
    }
    g.creates_mosaic = !mosaic_id;
    // Zero stands for a mosaic yet to be created; `group` replaces it with the new row's id.
    g.mosaic_id = mosaic_id.value_or(0);
    // A name of blanks alone counts as not given. The name then comes from the existing mosaic,
    // the words the panels share, or the first panel, in that order.
    const std::string given = name ? trim(*name) : std::string();
    if (!given.empty())
        g.mosaic_name = given;
    else if (parent)
        g.mosaic_name = parent->name;
    else if (auto shared = shared_name(g.panel_names); !shared.empty())
        g.mosaic_name = shared;
    else if (!g.panel_names.empty())
        g.mosaic_name = g.panel_names.front();
    auto taken = [&](const std::string& candidate) {
        return db.scalar_int("SELECT 1 FROM project WHERE name = ? LIMIT 1", candidate).has_value();
    };
    // A proposed name is one that can be used: the panels' shared name, or the
    // first panel's, is usually a project already.
    if (given.empty() && g.creates_mosaic && !g.mosaic_name.empty() && taken(g.mosaic_name)) {
        // If "M31" is taken, "M31 mosaic" is tried, then "M31 mosaic 2", "M31 mosaic 3" and so on
        // until one is free.
        const std::string base = g.mosaic_name + " mosaic";
        std::string candidate = base;
        for (int n = 2; taken(candidate); ++n) candidate = base + " " + std::to_string(n);
        g.mosaic_name = candidate;
    }
    // A proposed name was made free above, so this catches a name the caller gave. That one is
    // reported instead of being altered.
    if (g.creates_mosaic && !g.mosaic_name.empty() && taken(g.mosaic_name)) add_group_key(g.blockers, BLOCK_NAME_TAKEN);

    g.notes.push_back(mosaic_id ? NOTE_MOSAIC_EXTENDED : NOTE_MOSAIC_CREATED);
    // A taken name only asks for another one; the notes about the projects
    // themselves are what helps choosing it.
    if (structure_holds) {
        if (panels_share_field(db, g.panel_ids)) g.notes.push_back(NOTE_SAME_FIELD);
        if (panel_optics_differ(db, g.panel_ids)) g.notes.push_back(NOTE_OPTICS_DIFFER);
    }
    return g;
}

GroupPlan group(db::Session& db, const std::vector<int64_t>& project_ids, std::optional<int64_t> mosaic_id,
                const std::optional<std::string>& name)
{
    // Planning again at this point checks the projects as they are now, not as they were when a
    // plan was last shown.
    GroupPlan g = plan_group(db, project_ids, mosaic_id, name);
    if (!g.possible()) throw GroupRefused(g.blockers);
    if (g.creates_mosaic) {
        db::Project holder;
        holder.name = g.mosaic_name;
        // The row has to be inserted before the panels are updated, as its id is what they are
        // given.
        db::insert(db, holder);
        g.mosaic_id = holder.id;
    }
    for (int64_t id : g.panel_ids) db.execute("UPDATE project SET mosaic_id = ? WHERE id = ?", g.mosaic_id, id);
    db.flush();
    return g;
}

// With every panel freed, none remains, and whether the holder is removed depends on what it owns.
// An unknown id has no panels either and is reported as not being a mosaic.
UngroupPlan plan_dissolve(db::Session& db, int64_t mosaic_id)
{
    const auto panels = panel_ids(db, mosaic_id);
    if (panels.empty()) {
        UngroupPlan u;
        u.mosaic_id = mosaic_id;
        if (auto p = db::get<db::Project>(db, mosaic_id)) u.mosaic_name = p->name;
        u.blockers.push_back(BLOCK_NOT_A_MOSAIC);
        return u;
    }
    return ungroup_plan_for(db, mosaic_id, panels);
}

// Detaching the last panel can remove the mosaic as well, just as dissolving does, because both
// use the same planner.
UngroupPlan plan_detach(db::Session& db, int64_t panel_id)
{
    const auto panel = db::get<db::Project>(db, panel_id);
    if (!panel || !panel->mosaic_id) {
        UngroupPlan u;
        u.blockers.push_back(BLOCK_NOT_A_PANEL);
        return u;
    }
    return ungroup_plan_for(db, *panel->mosaic_id, {panel_id});
}

UngroupPlan dissolve(db::Session& db, int64_t mosaic_id) { return carry_out_ungroup(db, plan_dissolve(db, mosaic_id)); }

UngroupPlan detach(db::Session& db, int64_t panel_id) { return carry_out_ungroup(db, plan_detach(db, panel_id)); }

}  // namespace keldary::mosaic
