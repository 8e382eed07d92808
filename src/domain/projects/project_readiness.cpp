/*
 * Works out, for one project, which inputs its computations have and which they still lack. The
 * main readiness function gathers the capture blocks' sites, the filter descriptions, the goals,
 * the light settings and the framing figures, and turns each into a parameter that is present or
 * not. The finished parameters are then dealt out to the assessment, planning, calibration and
 * field computations, some of them to two at once. With panel ids the material is read across the
 * project and its panels together, while goals stay the project's own. The small accessors
 * afterwards only filter, count or look up in that result.
 */
#include "domain/projects/project_readiness.h"

#include "base/json.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/context/filters.h"
#include "domain/context/sites.h"
#include "domain/projects/capture_goals.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

namespace keldary::project_readiness {

namespace {

// The separator depends on the text built so far, so an empty list gives an empty string and {"a",
// "b"} gives "a · b".
std::string dot_joined(const std::vector<std::string>& items)
{
    std::string text;
    for (const auto& item : items) text += (text.empty() ? "" : " \u00b7 ") + item;
    return text;
}

// Covers parameters without unsited places; the site parameter is built directly because it
// carries that list too. The object is const because several computations may hold the same one.
ParameterRef make(std::string key, bool present, std::string detail = {}, std::string source = {})
{
    return std::make_shared<const Parameter>(Parameter{std::move(key), present, std::move(detail), std::move(source)});
}

// The resolved sites under every capture block of the projects (blocks
// without lights included), each once, and the blocks that have none, by the
// position they recorded.
std::pair<std::vector<db::ObservingSite>, std::vector<UnsitedPlace>>
sites_under(db::Session& db, const std::vector<int64_t>& project_ids)
{
    // The ids travel as one JSON array in a single bound value, so the statement keeps one
    // parameter however many panels there are.
    Json ids = Json::array();
    for (auto id : project_ids) ids.push_back(id);
    // A null or empty date makes the first sort term 0, which puts undated blocks first. This
    // order decides the order of the site names shown later.
    auto& st = db.prepare("SELECT site_id, site_lat, site_lon FROM session"
                          " WHERE project_id IN (SELECT value FROM json_each(?))"
                          " ORDER BY NULLIF(session_date, '') IS NOT NULL, session_date, id");
    st.bind_all(ids.dump());
    struct Block {
        std::optional<int64_t> site_id;
        std::optional<double> lat, lon;
    };
    std::vector<Block> blocks;
    while (st.step()) blocks.push_back({st.get_opt_int(0), st.get_opt_double(1), st.get_opt_double(2)});
    st.reset();
    std::vector<db::ObservingSite> resolved;
    std::vector<UnsitedPlace> unresolved;
    if (blocks.empty()) return {resolved, unresolved};
    const auto all = db::select<db::ObservingSite>(db, "ORDER BY name, id");
    // The pointers refer into `all`, which stays unchanged until the function returns; matched
    // sites are copied out of it.
    std::unordered_map<int64_t, const db::ObservingSite*> by_id;
    for (const auto& site : all) by_id[site.id] = &site;
    std::set<int64_t> seen;
    for (const auto& block : blocks) {
        std::optional<db::ObservingSite> site;
        // A recorded site id settles the question alone: if it is not among the stored sites the
        // block counts as unsited, and its coordinates are not tried. Matching by position is for
        // blocks without an id.
        if (block.site_id) {
            if (auto it = by_id.find(*block.site_id); it != by_id.end()) site = *it->second;
        } else {
            site = sites::match_site(all, block.lat, block.lon);
        }
        if (!site) {
            // Places are grouped by exact equality, so latitudes 48.1 and 48.1001 make two
            // entries, while blocks that recorded no coordinates at all share one.
            auto place = std::find_if(unresolved.begin(), unresolved.end(), [&](const UnsitedPlace& p) {
                return p.latitude == block.lat && p.longitude == block.lon;
            });
            if (place == unresolved.end())
                place = unresolved.insert(unresolved.end(), UnsitedPlace{block.lat, block.lon, 0});
            ++place->blocks;
            continue;
        }
        // The insert succeeds only the first time an id is seen, so a site used by ten blocks is
        // listed once, at its first block's place.
        if (seen.insert(site->id).second) resolved.push_back(*site);
    }
    // Places with the most blocks come first; the stable sort keeps ties in block order, so counts
    // 1, 3, 1 become 3, 1, 1 with the two single ones in their old order.
    std::stable_sort(unresolved.begin(), unresolved.end(),
                     [](const UnsitedPlace& a, const UnsitedPlace& b) { return a.blocks > b.blocks; });
    return {resolved, unresolved};
}

std::string band_text(const night::EvalFilter& band) { return band.key + " " + format_g(band.bandwidth_nm) + " nm"; }

}  // namespace

// Keeps the computation's own parameter order and copies only the shared references. Together with
// entered() it covers each parameter exactly once.
std::vector<ParameterRef> Computation::missing() const
{
    std::vector<ParameterRef> out;
    for (const auto& p : parameters)
        if (!p->present) out.push_back(p);
    return out;
}

std::vector<ParameterRef> Computation::entered() const
{
    std::vector<ParameterRef> out;
    for (const auto& p : parameters)
        if (p->present) out.push_back(p);
    return out;
}

int ProjectReadiness::ready_count() const
{
    return int(std::count_if(computations.begin(), computations.end(), [](const auto& c) { return c.ready(); }));
}

// The pointer leads into this object's own list, so it must not outlive the result. An unknown key
// gives null, which callers have to check.
const Computation* ProjectReadiness::computation(const std::string& key) const
{
    for (const auto& c : computations)
        if (c.key == key) return &c;
    return nullptr;
}

// Counts blocks, not places: two places with 3 and 1 blocks give 4.
int64_t Parameter::unsited_blocks() const
{
    int64_t n = 0;
    for (const auto& place : unsited) n += place.blocks;
    return n;
}

// The plus sign is chosen from the formatted text, so it cannot meet a minus. 10.5 and 41.25 read
// "10.500° / +41.250°".
std::string position_text(double ra_deg, double dec_deg)
{
    const std::string dec = format_fixed(dec_deg, 3);
    return format_fixed(ra_deg, 3) + "\u00b0 / " + (dec.starts_with('-') ? "" : "+") + dec + "\u00b0";
}

ProjectReadiness readiness(db::Session& db, const projects::ProjectDetail& detail, const framing::Framing& field,
                           const std::vector<int64_t>& panel_ids)
{
    // Only described filters have bands or serve a goal: their part of the inventory is enough.
    return readiness(db, detail, field, panel_ids, filters::assigned_filter_inventory(db));
}

ProjectReadiness readiness(db::Session& db, const projects::ProjectDetail& detail, const framing::Framing& field,
                           const std::vector<int64_t>& panel_ids, const std::vector<filters::FilterUsage>& inventory)
{
    std::vector<int64_t> ids{detail.project_id};
    ids.insert(ids.end(), panel_ids.begin(), panel_ids.end());
    // Without panels the settings already in `detail` serve and no further query for them runs.
    const bool mosaic_read = !panel_ids.empty();
    const std::vector<projects::Acquisition> configs =
        mosaic_read ? projects::capture_settings(db, ids) : detail.acquisitions;

    // Sites and their sky.
    const auto [resolved, unresolved] = sites_under(db, ids);
    std::vector<std::string> site_names;
    for (const auto& s : resolved) site_names.push_back(s.name);
    // One unsited place is enough to make the site missing, even when other blocks have one. The
    // detail still names the sites that were found, and the unsited places go along with it.
    const ParameterRef site = std::make_shared<const Parameter>(
        Parameter{NEEDS_SITE, !resolved.empty() && unresolved.empty(), dot_joined(site_names), {}, unresolved});
    ParameterRef sky;
    {
        std::vector<std::string> values, without;
        bool from_bortle = false;
        for (const auto& s : resolved) {
            if (auto v = sites::sky_brightness(s))
                values.push_back(format_fixed(*v, 2));
            else
                without.push_back(s.name);
            // One site without its own reading marks the whole parameter as Bortle-derived, even
            // if the others have one.
            if (!s.sqm) from_bortle = true;
        }
        // Only resolved sites are judged here, so the sky can be present while the site parameter
        // is missing because of unsited blocks. When it is missing, the detail names the sites
        // without a brightness.
        if (!resolved.empty() && without.empty())
            sky = make(NEEDS_SKY_BRIGHTNESS, true, dot_joined(values), from_bortle ? SOURCE_BORTLE : SOURCE_SITE);
        else
            sky = make(NEEDS_SKY_BRIGHTNESS, false, dot_joined(without));
    }

    ParameterRef position;
    if (field.target.positioned())
        position =
            make(NEEDS_POSITION, true, position_text(*field.target.ra_deg, *field.target.dec_deg), SOURCE_PROJECT);
    else if (field.centre)
        position =
            make(NEEDS_POSITION, true, position_text(field.centre->ra_deg, field.centre->dec_deg), SOURCE_FRAMES);
    else
        position = make(NEEDS_POSITION, false);

    // Filters used and their descriptions.
    std::vector<std::string> used;
    // Panels can repeat a filter, so names are taken once each in settings order, with "-" for
    // lights that name none.
    if (mosaic_read) {
        for (const auto& c : configs) {
            const std::string name = c.filter_name && !c.filter_name->empty() ? *c.filter_name : "-";
            if (std::find(used.begin(), used.end(), name) == used.end()) used.push_back(name);
        }
    } else {
        for (const auto& f : detail.filters) used.push_back(f.filter_name);
    }
    ParameterRef bands;
    {
        // Both sides of the lookup are normalized labels. emplace keeps the first text stored for
        // a key, so an earlier inventory entry wins when two share a name.
        std::unordered_map<std::string, std::string> descriptions;
        for (const auto& entry : inventory) {
            const auto entry_bands = filters::eval_bands(entry.kind, entry.lines, entry.effective_width_nm);
            // A filter without bands gets no entry, so its name ends up among the undescribed ones
            // below.
            if (entry_bands.empty()) continue;
            std::string text;
            for (const auto& b : entry_bands) text += (text.empty() ? "" : " / ") + band_text(b);
            for (const auto& raw : entry.raw_names) descriptions.emplace(capture_goals::normalize_label(raw), text);
            descriptions.emplace(capture_goals::normalize_label(entry.raw_name), text);
            descriptions.emplace(capture_goals::normalize_label(entry.label()), text);
        }
        std::vector<std::string> described, undescribed;
        for (const auto& name : used) {
            const std::string key = name == "-" ? std::string() : capture_goals::normalize_label(name);
            // Filters of one kind read alike ("RGB 89 nm" for L, R, G and B):
            // the name says which filter each description is.
            if (auto it = descriptions.find(key); it != descriptions.end())
                described.push_back(name + " (" + it->second + ")");
            else
                undescribed.push_back(name);
        }
        // With no filters used the parameter is missing and its detail is empty; otherwise the
        // detail lists just the names that lack a description.
        if (!used.empty() && undescribed.empty())
            bands = make(NEEDS_FILTER_BANDS, true, dot_joined(described), SOURCE_MANUAL);
        else
            bands = make(NEEDS_FILTER_BANDS, false, dot_joined(undescribed));
    }

    // Goals are stated per project: always the dossier's own.
    std::vector<std::string> goal_labels;
    for (const auto& g : detail.capture_goals) goal_labels.push_back(g.label);
    const auto goals = goal_labels.empty() ? make(NEEDS_CAPTURE_GOALS, false)
                                           : make(NEEDS_CAPTURE_GOALS, true, dot_joined(goal_labels), SOURCE_MANUAL);
    ParameterRef goal_filters;
    {
        // Completed goals need no filter any more, so only open ones are checked.
        std::vector<const projects::CaptureGoalProgress*> open;
        for (const auto& g : detail.capture_goals)
            if (!g.complete()) open.push_back(&g);
        std::vector<std::string> without;
        if (!open.empty()) {
            const auto described = capture_goals::described_filters(inventory);
            for (const auto* g : open)
                if (capture_goals::filter_options(g->kind, g->label, described).first.empty())
                    without.push_back(g->label);
        }
        // No goals, or none open, counts as present with no source. A project without goals
        // therefore lacks the goals parameter but is not faulted a second time for filters.
        if (!without.empty())
            goal_filters = make(NEEDS_GOAL_FILTERS, false, dot_joined(without));
        else
            goal_filters = make(NEEDS_GOAL_FILTERS, true, {}, open.empty() ? "" : SOURCE_MANUAL);
    }

    // Exposure and camera of the lights.
    ParameterRef exposure;
    {
        // The set sorts and drops repeats: 300, 60 and 300 read "60 s · 300 s". A single setting
        // with no exposure, or with zero, makes the whole parameter missing.
        std::set<double> times;
        bool lacking = configs.empty();
        for (const auto& c : configs) {
            if (!c.exposure_seconds || *c.exposure_seconds == 0.0)
                lacking = true;
            else
                times.insert(*c.exposure_seconds);
        }
        std::vector<std::string> texts;
        for (double t : times) texts.push_back(format_g(t) + " s");
        exposure = lacking ? make(NEEDS_FRAME_EXPOSURE, false)
                           : make(NEEDS_FRAME_EXPOSURE, true, dot_joined(texts), SOURCE_HEADER);
    }
    ParameterRef camera;
    {
        // The empty check is needed because all_of holds for an empty list, and front() below
        // requires an element.
        const bool every_named = !configs.empty() && std::all_of(configs.begin(), configs.end(), [](const auto& c) {
            return c.instrument && !c.instrument->empty();
        });
        if (every_named) {
            // Every setting must name its instrument, but the text describes the first one only. A
            // gain or offset of 0 is shown, since only its presence is tested; a binning of 0 is
            // left out.
            const auto& first = configs.front();
            std::vector<std::string> parts{*first.instrument};
            if (first.gain) parts.push_back("Gain " + format_g(*first.gain));
            if (first.offset) parts.push_back("Offset " + format_g(*first.offset));
            if (first.set_temp_c) parts.push_back(format_g(*first.set_temp_c) + " \u00b0C");
            if (first.binning && *first.binning != 0) {
                const std::string n = std::to_string(*first.binning);
                parts.push_back("Bin " + n + "\u00d7" + n);
            }
            camera = make(NEEDS_CAMERA_SETTINGS, true, dot_joined(parts), SOURCE_HEADER);
        } else {
            camera = make(NEEDS_CAMERA_SETTINGS, false);
        }
    }

    // The field, from the framing's own figures and sources.
    auto listed = [&](const char* key) {
        // A figure the framing lists as missing reads as missing here even if a value exists.
        return std::find(field.missing.begin(), field.missing.end(), key) != field.missing.end();
    };
    // Takes only the centre from the frames, unlike the position above, which prefers the target's
    // own coordinates. A project can thus have a position and still lack a centre.
    const auto centre = !listed(framing::NEEDS_CENTRE) && field.centre
        ? make(framing::NEEDS_CENTRE, true, position_text(field.centre->ra_deg, field.centre->dec_deg), SOURCE_FRAMES)
        : make(framing::NEEDS_CENTRE, false);
    const auto focal = !listed(framing::NEEDS_FOCAL_LENGTH) && field.focal_length.known()
        ? make(framing::NEEDS_FOCAL_LENGTH, true, format_g(*field.focal_length.value) + " mm",
               field.focal_length.source.value_or(""))
        : make(framing::NEEDS_FOCAL_LENGTH, false);
    const auto pixel = !listed(framing::NEEDS_PIXEL_SIZE) && field.pixel_size.known()
        ? make(framing::NEEDS_PIXEL_SIZE, true, format_g(*field.pixel_size.value) + " \u00b5m",
               field.pixel_size.source.value_or(""))
        : make(framing::NEEDS_PIXEL_SIZE, false);
    // Both sides must be known; the source given is that of the width.
    const auto sensor = !listed(framing::NEEDS_SENSOR) && field.sensor_width.known() && field.sensor_height.known()
        ? make(framing::NEEDS_SENSOR, true,
               format_g(*field.sensor_width.value) + " \u00d7 " + format_g(*field.sensor_height.value) + " px",
               field.sensor_width.source.value_or(""))
        : make(framing::NEEDS_SENSOR, false);

    // Position and sky go into both assessment and planning as the same objects, so one gap shows
    // up in the missing list of each.
    ProjectReadiness result;
    result.project_id = detail.project_id;
    result.computations = {
        {ASSESSMENT, {site, sky, position, bands}},
        {PLANNING, {goals, goal_filters, position, sky}},
        {CALIBRATION, {exposure, camera}},
        {FIELD, {centre, focal, pixel, sensor}},
    };
    return result;
}

}  // namespace keldary::project_readiness
