// Panels (distinct pointings of one project) and the catalogue objects inside
// the field. Everything here shares the tangent plane at the project centre,
// so a drawing needs one projection for all panels.
#include "base/text.h"
#include "domain/sky/catalog.h"
#include "domain/sky/framing.h"
#include "domain/sky/framing_internal.h"
#include "domain/sky/targets.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace keldary::framing {

namespace detail {

// Tallies the values in order of first appearance, so a tie goes to the value met first: 24, 26,
// 26, 24 gives 24 with a count of 2. Zeros are skipped as if absent, and a list that is empty or
// all zeros gives nullopt.
std::optional<Mode> mode_of(const std::vector<double>& values, bool round_reals)
{
    std::vector<Mode> counted;
    std::unordered_map<double, size_t> where;
    for (double raw : values) {
        if (raw == 0) continue;
        // Rounding before the lookup lets reals that differ only by noise share one key; unrounded
        // they would split the vote.
        double v = round_reals ? round_half_even(raw, 4) : raw;
        // The map holds positions in `counted`, not pointers, because the vector may move its
        // elements as it grows.
        auto [it, fresh] = where.emplace(v, counted.size());
        if (fresh)
            counted.push_back(Mode{v, 1});
        else
            ++counted[it->second].count;
    }
    if (counted.empty()) return std::nullopt;
    const Mode* best = &counted.front();
    for (const auto& m : counted)
        if (m.count > best->count) best = &m;
    return *best;
}

namespace {

// One capture block's pointing and optics.
struct BlockPointing {
    int64_t session_id = 0;
    std::optional<std::string> night;
    std::optional<int64_t> owner;
    double ra_deg = 0, dec_deg = 0;
    std::optional<double> focal, pixel, width, height;
    int64_t lights = 0;
};

// A panel while blocks are still being joined to it. The pointing and the optics stay those of the
// founding block; the lights, sessions, nights, owners and angles grow with each block that joins.
struct PanelDraft {
    double ra_deg = 0, dec_deg = 0;
    int64_t lights = 0;
    std::vector<int64_t> sessions;
    std::vector<std::string> nights;
    std::vector<std::pair<int64_t, int64_t>> owners;  // project, lights; in order met
    std::optional<double> focal, pixel, width, height;
    std::vector<double> angles;
};

std::optional<double> mode_value(const std::vector<double>& v, bool round_reals)
{
    auto m = mode_of(v, round_reals);
    return m ? std::optional<double>(m->value) : std::nullopt;
}

// Groups the lights by session and reduces each group to one median pointing and its most frequent
// optics. The order of the result matters: group_panels takes the blocks one by one, and the
// earlier ones found the panels.
std::vector<BlockPointing> block_pointings(const std::vector<PanelLight>& lights)
{
    std::vector<int64_t> order;
    // The pointers refer into the caller's `lights`, which must stay unchanged until this returns.
    std::unordered_map<int64_t, std::vector<const PanelLight*>> by_block;
    for (const auto& l : lights) {
        auto [it, fresh] = by_block.try_emplace(l.session_id);
        if (fresh) order.push_back(l.session_id);
        it->second.push_back(&l);
    }
    std::vector<BlockPointing> out;
    out.reserve(order.size());
    for (int64_t id : order) {
        const auto& members = by_block[id];
        std::vector<std::pair<double, double>> rows;
        std::vector<double> focal, pixel, width, height;
        for (const PanelLight* l : members) {
            rows.emplace_back(l->ra_deg, l->dec_deg);
            // Lights without a figure are left out of the vote, so a block gets its optics even
            // when just some headers carry them.
            if (l->focal) focal.push_back(*l->focal);
            if (l->pixel) pixel.push_back(*l->pixel);
            if (l->width) width.push_back(double(*l->width));
            if (l->height) height.push_back(double(*l->height));
        }
        auto [ra, dec] = targets::median_pointing(rows);
        BlockPointing b;
        b.session_id = id;
        // Night and owner come from the block's first light; the other lights are not compared
        // with it.
        b.night = members.front()->night;
        b.owner = members.front()->owner;
        // The zeros are never used: a block has at least one light, and median_pointing gives no
        // value just for an empty list.
        b.ra_deg = ra.value_or(0);
        b.dec_deg = dec.value_or(0);
        b.focal = mode_value(focal, true);
        b.pixel = mode_value(pixel, true);
        // Widths and heights are whole pixel counts, so they need no rounding.
        b.width = mode_value(width, false);
        b.height = mode_value(height, false);
        b.lights = int64_t(members.size());
        out.push_back(std::move(b));
    }
    // The block holding the most material founds the first panel.
    std::sort(out.begin(), out.end(), [](const BlockPointing& a, const BlockPointing& b) {
        if (a.lights != b.lights) return a.lights > b.lights;
        // On equal lights, blocks without a night come first, then the older night, then the lower
        // session id. Ids are distinct here, so the order is complete and does not hang on the
        // sort.
        if (a.night.has_value() != b.night.has_value()) return !a.night.has_value();
        if (a.night && *a.night != *b.night) return *a.night < *b.night;
        return a.session_id < b.session_id;
    });
    return out;
}

// Two unknown figures match, but a known one never matches an unknown one. The difference is
// measured relative to the block's figure, hence the test for zero before the division.
bool optic_matches(const std::optional<double>& panel, const std::optional<double>& night)
{
    if (!panel && !night) return true;
    if (!panel || !night) return false;
    if (*night == 0) return false;
    return std::fabs(*panel - *night) / std::fabs(*night) <= PANEL_OPTICS_TOLERANCE;
}

bool usable(const std::optional<double>& v) { return v && *v != 0; }

// Field size in arcminutes from a panel's optics, when all four are known.
std::optional<std::pair<double, double>> draft_field(const PanelDraft& d)
{
    if (!usable(d.focal) || !usable(d.pixel) || !usable(d.width) || !usable(d.height)) return std::nullopt;
    // Arcseconds per pixel from a pixel in micrometres and a focal length in millimetres. 3.76 and
    // 530 give about 1.463, so 6000 pixels span about 146.3 arcminutes.
    double scale = 206.265 * *d.pixel / *d.focal;
    return std::make_pair(scale * *d.width / 60.0, scale * *d.height / 60.0);
}

// A fallback of zero becomes nullopt, so optic_matches sees an unknown figure and not a known
// zero.
std::optional<double> figure(const Value& v) { return v.known() && *v.value != 0 ? v.value : std::nullopt; }

}  // namespace

// Walks the blocks from the largest down. Each joins the first panel with matching focal length
// and pixel size whose pointing is near enough, or else founds a new one. The panels are then
// ordered by earliest night and numbered. Without a centre the offsets have no origin, so the
// result stays empty.
PanelResult group_panels(const std::vector<PanelLight>& lights, const std::optional<Centre>& centre,
                         const std::map<int64_t, std::string>& names, const std::optional<SetupOptics>& setup,
                         const Value& fallback_pixel, const Value& fallback_width, const Value& fallback_height,
                         const Rotation& rotation, const std::vector<LightAngle>& angles,
                         std::optional<double> stated_focal)
{
    PanelResult result;
    if (!centre) return result;
    std::unordered_map<int64_t, std::vector<double>> block_angles;
    for (const auto& a : angles)
        if (a.session_id) block_angles[*a.session_id].push_back(a.angle);
    // 1 where no single setup states a reducer.
    double reducer = setup && setup->focal_reducer && *setup->focal_reducer != 0 ? *setup->focal_reducer : 1.0;

    std::vector<PanelDraft> drafts;
    std::vector<int64_t> founders;
    for (const auto& b : block_pointings(lights)) {
        PanelDraft night;
        night.ra_deg = b.ra_deg;
        night.dec_deg = b.dec_deg;
        // Pixel size, width and height can fall back to the given figures. The focal length has no
        // such fallback: a block without one joins just those panels that lack one too.
        night.pixel = usable(b.pixel) ? b.pixel : figure(fallback_pixel);
        night.width = usable(b.width) ? b.width : figure(fallback_width);
        night.height = usable(b.height) ? b.height : figure(fallback_height);
        // A focal length stated by hand holds for every pointing, as for the
        // whole field; a reducer applies only to a header's.
        night.focal = stated_focal ? stated_focal : b.focal;
        // The reducer is applied before the comparison with the panels: a header's 1000 mm with a
        // reducer of 0.8 is compared as 800 mm.
        if (night.focal && !stated_focal) *night.focal *= reducer;

        // Points into `drafts` and holds for this pass alone, since a later push_back may move the
        // drafts.
        PanelDraft* home = nullptr;
        for (auto& d : drafts) {
            if (!optic_matches(d.focal, night.focal) || !optic_matches(d.pixel, night.pixel)) continue;
            auto field = draft_field(d);
            // The limit scales with the panel's diagonal: a field of 120 by 90 arcminutes has one
            // of 150, and the share is taken of that.
            double join = field ? PANEL_SEPARATION_SHARE * std::hypot(field->first, field->second)
                                : PANEL_SEPARATION_FALLBACK_ARCMIN;
            // Measured from the panel's own pointing, so the distance does not depend on where the
            // project centre lies.
            Offset o = tangent_offsets(b.ra_deg, b.dec_deg, d.ra_deg, d.dec_deg);
            if (60.0 * std::hypot(o.east_deg, o.north_deg) <= join) {
                home = &d;
                // The first panel that fits wins, not the nearest, which favours panels founded by
                // larger blocks.
                break;
            }
        }
        if (!home) {
            if (int(drafts.size()) >= PANEL_LIMIT) {
                // Counts blocks, not panels. A block left out here adds nothing to the result, but
                // later blocks can still join the panels that exist.
                ++result.omitted;
                continue;
            }
            drafts.push_back(std::move(night));
            // Runs parallel to `drafts`, so both must grow together; the final sort uses it to
            // break ties.
            founders.push_back(b.session_id);
            home = &drafts.back();
        }
        // Founding blocks pass through here too. The draft therefore starts with no lights,
        // sessions or nights, or they would count twice.
        home->lights += b.lights;
        home->sessions.push_back(b.session_id);
        if (b.owner) {
            auto it = std::find_if(home->owners.begin(), home->owners.end(),
                                   [&](const auto& o) { return o.first == *b.owner; });
            if (it == home->owners.end())
                home->owners.emplace_back(*b.owner, b.lights);
            else
                it->second += b.lights;
        }
        if (b.night) home->nights.push_back(*b.night);
        // Angles are pooled light by light, so a block with more measured lights weighs more in
        // the panel's median.
        auto found = block_angles.find(b.session_id);
        if (found != block_angles.end())
            home->angles.insert(home->angles.end(), found->second.begin(), found->second.end());
    }

    // Sorting positions and not the drafts keeps `drafts` and `founders` aligned.
    std::vector<size_t> order(drafts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    auto earliest = [&](size_t i) -> std::optional<std::string> {
        if (drafts[i].nights.empty()) return std::nullopt;
        return *std::min_element(drafts[i].nights.begin(), drafts[i].nights.end());
    };
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        auto ea = earliest(a), eb = earliest(b);
        if (ea.has_value() != eb.has_value()) return !ea.has_value();
        if (ea && *ea != *eb) return *ea < *eb;
        return founders[a] < founders[b];
    });

    int index = 0;
    for (size_t i : order) {
        const PanelDraft& d = drafts[i];
        FieldPanel p;
        p.index = ++index;
        p.ra_deg = d.ra_deg;
        p.dec_deg = d.dec_deg;
        // This time the offset is from the project centre, which puts the panels on one common
        // plane.
        Offset o = tangent_offsets(d.ra_deg, d.dec_deg, centre->ra_deg, centre->dec_deg);
        p.east_deg = o.east_deg;
        p.north_deg = o.north_deg;
        if (auto field = draft_field(d)) {
            p.width_arcmin = field->first;
            p.height_arcmin = field->second;
        }
        // Angles measured in the panel's own lights come first. Failing those, just a rotation set
        // by hand is taken over; one from another source leaves the panel's rotation unknown.
        if (!d.angles.empty())
            p.rotation_deg = median_angle(d.angles);
        else if (rotation.known() && rotation.source == SOURCE_MANUAL)
            p.rotation_deg = rotation.value;
        p.rotation_known = p.rotation_deg.has_value();
        p.sessions = int64_t(d.sessions.size());
        p.lights = d.lights;
        if (!d.nights.empty()) {
            auto [lo, hi] = std::minmax_element(d.nights.begin(), d.nights.end());
            p.first_night = *lo;
            p.last_night = *hi;
        }
        p.session_ids = d.sessions;
        if (!d.owners.empty()) {
            auto best = d.owners.begin();
            // Only a larger count replaces the best, so a tie goes to the project met first.
            for (auto it = d.owners.begin(); it != d.owners.end(); ++it)
                if (it->second > best->second) best = it;
            p.project_id = best->first;
            auto n = names.find(best->first);
            if (n != names.end()) p.name = n->second;
        }
        result.panels.push_back(std::move(p));
    }
    return result;
}

}  // namespace detail

// Returns whether the point may lie in the panel, and whether that is certain. Without a rotation
// the frame could be turned any way: half sides of 1.0 and 0.75 degrees reach 1.25 at the corners,
// so a point at 1.0 is possible, one at 0.7 certain and one at 1.3 outside.
std::pair<bool, bool> panel_hit(double east_deg, double north_deg, const FieldPanel& panel)
{
    if (!panel.has_field()) return {false, false};
    double hw = *panel.half_width_deg(), hh = *panel.half_height_deg();
    double e = east_deg - panel.east_deg, n = north_deg - panel.north_deg;
    if (panel.rotation_deg) {
        bool inside = inside_frame(e, n, hw, hh, *panel.rotation_deg);
        return {inside, inside};
    }
    double d = std::hypot(e, n);
    if (d > std::hypot(hw, hh)) return {false, false};
    return {true, d <= std::min(hw, hh)};
}

// Searches a circle around the centre that covers the whole field, then tests each candidate
// against the real frame. With two or more panels that have a field, the panels decide; otherwise
// the width, height and rotation passed in do.
std::vector<FieldObject> field_objects(const std::optional<Centre>& centre, std::optional<double> width_arcmin,
                                       std::optional<double> height_arcmin, const Rotation& rotation,
                                       const std::vector<FieldPanel>& panels, const CandidateSearch& search)
{
    if (!centre || !width_arcmin || !height_arcmin) return {};
    // Dividing by 120 turns arcminutes into degrees and halves them: 180 arcminutes give 1.5
    // degrees.
    double hw = *width_arcmin / 120.0, hh = *height_arcmin / 120.0;
    double outer = std::hypot(hw, hh), inner = std::min(hw, hh);
    std::vector<const FieldPanel*> fields;
    for (const auto& p : panels)
        if (p.has_field()) fields.push_back(&p);
    bool multi = fields.size() > 1;
    double radius = outer;
    if (multi) {
        radius = 0;
        // The circle must reach the far corner of the outermost panel. One lying 1.0 degree off
        // with a diagonal of 150 arcminutes needs 1.0 + 1.25 = 2.25 degrees.
        for (const FieldPanel* p : fields)
            radius = std::max(radius, std::hypot(p->east_deg, p->north_deg) + *p->diagonal_arcmin() / 120.0);
    }
    std::vector<catalog::Match> candidates = search
        ? search(centre->ra_deg, centre->dec_deg, radius, OBJECT_SEARCH_LIMIT)
        : catalog::identify(centre->ra_deg, centre->dec_deg, radius, OBJECT_SEARCH_LIMIT);
    if (int(candidates.size()) > OBJECT_SEARCH_LIMIT) candidates.resize(OBJECT_SEARCH_LIMIT);

    std::vector<FieldObject> certain, uncertain;
    for (const auto& m : candidates) {
        Offset o = tangent_offsets(m.obj.ra_deg, m.obj.dec_deg, centre->ra_deg, centre->dec_deg);
        bool sure = true;
        if (multi) {
            bool inside = false;
            sure = false;
            // Does not stop at the first hit, because a later panel can make certain what an
            // earlier one left open.
            for (const FieldPanel* p : fields) {
                auto [in, c] = panel_hit(o.east_deg, o.north_deg, *p);
                inside = inside || in;
                sure = sure || (in && c);
            }
            if (!inside) continue;
        } else if (rotation.known()) {
            if (!inside_frame(o.east_deg, o.north_deg, hw, hh, *rotation.value)) continue;
        } else {
            double d = std::hypot(o.east_deg, o.north_deg);
            if (d > outer) continue;
            sure = d <= inner;
        }
        FieldObject obj{m.obj.name, m.obj.common, m.obj.type, m.obj.mag, m.obj.size_arcmin, m.separation_arcmin(),
                        o.east_deg, o.north_deg,  sure};
        (sure ? certain : uncertain).push_back(std::move(obj));
    }
    // The certain objects go first, so the cut to the limit drops uncertain ones before them.
    certain.insert(certain.end(), uncertain.begin(), uncertain.end());
    if (certain.size() > size_t(OBJECT_LIMIT)) certain.resize(OBJECT_LIMIT);
    return certain;
}

}  // namespace keldary::framing
