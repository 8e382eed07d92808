// Coverage rollups per camera and project, and the shared dark library: pure
// computation over records already read.
#include "base/text.h"
#include "domain/calibration/calibration.h"
#include "domain/calibration/calibration_index.h"

#include <QDate>

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

namespace keldary::calibration {

namespace {

// Absent text folds to the empty string, so a missing name and an empty one tie in the sorts below
// and come before all others.
std::string folded(const std::optional<std::string>& text) { return text ? casefold(*text) : std::string(); }

// One missing status outweighs any number of short ones, and one short outweighs every ok.
// Whatever is neither missing nor short reads as ok, so "not needed" has to be filtered out first,
// as kind_matches does.
std::string worst_status(const std::vector<std::string>& statuses)
{
    if (statuses.empty()) return STATUS_MISSING;
    if (std::find(statuses.begin(), statuses.end(), STATUS_MISSING) != statuses.end()) return STATUS_MISSING;
    if (std::find(statuses.begin(), statuses.end(), STATUS_SHORT) != statuses.end()) return STATUS_SHORT;
    return STATUS_OK;
}

// The statuses of a kind across folded groups; "not needed" says nothing about a gap.
std::vector<const Match*> kind_matches(const std::vector<const Requirement*>& rows, const std::string& kind)
{
    std::vector<const Match*> out;
    for (const Requirement* r : rows) {
        // Requirement::match gives nullptr for a group that was not evaluated; such a group
        // contributes nothing here rather than counting as a gap.
        const Match* m = r->match(kind);
        if (m && m->status != STATUS_NOT_NEEDED) out.push_back(m);
    }
    return out;
}

std::string kind_status(const std::vector<const Requirement*>& rows, const std::string& kind)
{
    const auto matches = kind_matches(rows, kind);
    // This must come before worst_status, which turns an empty list into "missing": a kind that no
    // folded group needs would otherwise show as a gap.
    if (matches.empty()) return STATUS_NOT_NEEDED;
    std::vector<std::string> statuses;
    for (const Match* m : matches) statuses.push_back(m->status);
    return worst_status(statuses);
}

// The weakest folded group's count: two nights of twenty flats are 20, not 40.
int64_t kind_frames(const std::vector<const Requirement*>& rows, const std::string& kind)
{
    const auto matches = kind_matches(rows, kind);
    // A kind nobody needs also reports 0 frames, so a zero count is only a shortage when read
    // together with kind_status.
    if (matches.empty()) return 0;
    // Starting from the first match instead of 0 keeps the minimum from sticking at zero.
    int64_t least = matches.front()->frames;
    for (const Match* m : matches) least = std::min(least, m->frames);
    return least;
}

// Bias and dark flats are alternative pedestal corrections in this view.
std::string support_status(const std::string& bias, const std::string& dark_flat)
{
    // The better of the two wins here, the reverse of worst_status. Bias missing with dark flats
    // ok gives ok; bias short with dark flats not needed gives short; when neither is needed the
    // list stays empty and the result is missing.
    std::vector<std::string> left;
    for (const auto& s : {bias, dark_flat})
        if (s != STATUS_NOT_NEEDED) left.push_back(s);
    if (std::find(left.begin(), left.end(), STATUS_OK) != left.end()) return STATUS_OK;
    if (std::find(left.begin(), left.end(), STATUS_SHORT) != left.end()) return STATUS_SHORT;
    return STATUS_MISSING;
}

using CoverageKey = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<double>,
                               std::optional<std::string>, std::optional<double>, std::optional<double>,
                               std::optional<double>, std::optional<int64_t>>;

}  // namespace

bool ProjectCoverage::complete() const
{
    // Bias and dark flats count only through support_status, so a missing bias does not block
    // completeness when the dark flats are ok. Darks and flats must be exactly "ok"; "not needed"
    // does not pass for them.
    return dark_status == STATUS_OK && flat_status == STATUS_OK && support_status == STATUS_OK;
}

std::string ProjectCoverage::configuration() const
{
    std::vector<std::string> parts;
    if (exposure_seconds) parts.push_back(number_text(*exposure_seconds) + " s");
    if (read_mode && !read_mode->empty()) parts.push_back(*read_mode);
    if (gain) parts.push_back("gain " + number_text(*gain));
    if (offset) parts.push_back("offset " + number_text(*offset));
    if (set_temp_c) parts.push_back(number_text(*set_temp_c) + " °C");
    if (binning) parts.push_back("bin " + std::to_string(*binning));
    std::string out;
    // The separator goes in front of every part but the first, so absent values leave no stray
    // dots behind.
    for (const auto& p : parts) out += (out.empty() ? "" : " · ") + p;
    return out;
}

// Folds evaluated groups that agree on everything but night, filter and telescope into one row,
// then sorts the rows. Totals are summed over the folded groups, while frame counts and statuses
// take the weakest one. The folding works on pointers into `groups`; the returned rows hold
// copies.
std::vector<ProjectCoverage> project_coverage(const std::vector<Requirement>& groups)
{
    std::map<CoverageKey, size_t> index;
    std::vector<std::vector<const Requirement*>> folded_groups;
    for (const Requirement& g : groups) {
        // Lights of unevaluated groups are missing from the row totals, and a project having only
        // such groups gets no row at all.
        if (!g.evaluated()) continue;
        const CoverageKey key{g.instrument, g.project, g.exposure_seconds, g.read_mode,
                              g.gain,       g.offset,  g.set_temp_c,       g.binning};
        // The offered index is the position the next bucket would take. It is stored only for a
        // new key, and the bucket is appended right after, so index and folded_groups stay in
        // step.
        auto [it, fresh] = index.emplace(key, folded_groups.size());
        if (fresh) folded_groups.emplace_back();
        folded_groups[it->second].push_back(&g);
    }

    std::vector<ProjectCoverage> rows;
    rows.reserve(folded_groups.size());
    for (const auto& members : folded_groups) {
        // Any member could supply these fields, since they make up the key all members share.
        const Requirement& first = *members.front();
        ProjectCoverage row;
        row.instrument = first.instrument;
        row.project = first.project;
        row.exposure_seconds = first.exposure_seconds;
        row.read_mode = first.read_mode;
        row.gain = first.gain;
        row.offset = first.offset;
        row.set_temp_c = first.set_temp_c;
        row.binning = first.binning;
        // The sets drop duplicates and give nights and filters in ascending order.
        std::set<std::string> nights, filters;
        for (const Requirement* g : members) {
            if (g->night && !g->night->empty()) nights.insert(*g->night);
            if (g->filter && !g->filter->empty()) filters.insert(*g->filter);
            // This sums all raw lights of the groups, not just the usable ones.
            row.lights += g->lights;
            row.seconds += g->seconds;
        }
        row.nights.assign(nights.begin(), nights.end());
        row.filters.assign(filters.begin(), filters.end());
        row.dark_frames = kind_frames(members, DARK);
        row.flat_frames = kind_frames(members, FLAT);
        row.bias_frames = kind_frames(members, BIAS);
        row.dark_flat_frames = kind_frames(members, DARK_FLAT);
        row.dark_status = kind_status(members, DARK);
        row.flat_status = kind_status(members, FLAT);
        row.bias_status = kind_status(members, BIAS);
        row.dark_flat_status = kind_status(members, DARK_FLAT);
        // Needs the bias and dark flat statuses, so it has to follow both assignments.
        row.support_status = support_status(row.bias_status, row.dark_flat_status);
        rows.push_back(std::move(row));
    }

    using SortKey = std::tuple<std::string, std::string, double, std::string, double, double, double>;
    // Sort keys are built once per row and sorted with the row's position, so names are not folded
    // again at each comparison and the rows move only once.
    std::vector<std::pair<SortKey, size_t>> order;
    order.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& r = rows[i];
        order.push_back(
            {SortKey{folded(r.instrument), folded(r.project), r.exposure_seconds.value_or(0.0), folded(r.read_mode),
                     r.gain.value_or(-1.0), r.offset.value_or(-1.0), r.set_temp_c.value_or(-999.0)},
             i});
    }
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ProjectCoverage> sorted;
    sorted.reserve(rows.size());
    for (const auto& [key, i] : order) sorted.push_back(std::move(rows[i]));
    return sorted;
}

// Expects the rows of project_coverage, one per configuration, and folds them twice: by camera,
// then by project within the camera.
std::vector<CameraCoverage> camera_coverage(const std::vector<ProjectCoverage>& projects)
{
    std::vector<std::optional<std::string>> cameras;
    std::map<std::optional<std::string>, std::vector<const ProjectCoverage*>> by_camera;
    for (const auto& row : projects) {
        auto& list = by_camera[row.instrument];
        // An empty list means the camera is seen for the first time, so each camera is noted once,
        // in input order.
        if (list.empty()) cameras.push_back(row.instrument);
        list.push_back(&row);
    }
    std::vector<CameraCoverage> out;
    for (const auto& camera : cameras) {
        CameraCoverage c;
        c.instrument = camera;
        std::map<std::optional<std::string>, std::pair<bool, bool>> per_project;  // (all complete, lacks darks)
        for (const ProjectCoverage* row : by_camera[camera]) {
            // The flags start as (true, false) because the first is and-ed and the second or-ed
            // over the project's rows. A project with one complete configuration and one lacking
            // darks adds 0 to complete_projects and 1 to projects_missing_darks.
            auto [it, fresh] = per_project.emplace(row->project, std::make_pair(true, false));
            it->second.first = it->second.first && row->complete();
            it->second.second = it->second.second || row->dark_status == STATUS_MISSING;
            ++c.configurations;
            c.lights += row->lights;
            c.seconds += row->seconds;
        }
        // Rows without a project name share the absent key and together count as one project.
        c.projects = int64_t(per_project.size());
        for (const auto& [name, flags] : per_project) {
            if (flags.first) ++c.complete_projects;
            if (flags.second) ++c.projects_missing_darks;
        }
        out.push_back(std::move(c));
    }
    // Camera names that differ only in case stay separate entries; the stable sort leaves them in
    // input order.
    std::stable_sort(out.begin(), out.end(), [](const CameraCoverage& a, const CameraCoverage& b) {
        return folded(a.instrument) < folded(b.instrument);
    });
    return out;
}

std::string count_tone(int64_t frames)
{
    // Each bound belongs to the better tone: 19 is danger, 20 and 29 are warning, 30 is good.
    if (frames < COUNT_POOR) return "danger";
    if (frames < COUNT_GOOD) return "warning";
    return "good";
}

// ---- dark library ----

ProjectNames::ProjectNames(std::vector<std::string> names)
{
    // An empty list allocates nothing and leaves the pointer null, which list() handles. Copies of
    // a ProjectNames share the vector, and it is const so that no holder can change it for the
    // others.
    if (!names.empty()) names_ = std::make_shared<const std::vector<std::string>>(std::move(names));
}

const std::vector<std::string>& ProjectNames::list() const
{
    // Static, so the returned reference outlives the call and begin() and end() of an empty object
    // come from the same vector.
    static const std::vector<std::string> none;
    return names_ ? *names_ : none;
}

std::optional<std::string> anniversary(const std::string& iso_day)
{
    // The first ten characters cut off any time of day; shorter text is taken whole and fails the
    // validity check if it is no date.
    const QDate day = QDate::fromString(QString::fromStdString(iso_day.substr(0, 10)), Qt::ISODate);
    if (!day.isValid()) return std::nullopt;
    // The year after a leap year has no 29 February, so 2024-02-29 becomes 2025-02-28.
    const int d = (day.month() == 2 && day.day() == 29) ? 28 : day.day();
    const QDate next(day.year() + 1, day.month(), d);
    if (!next.isValid()) return std::nullopt;
    return next.toString(Qt::ISODate).toStdString();
}

// Gives one row per dark entry of the pool, with the projects it can serve and its renewal date.
// Project lists and renewals are worked out once per distinct key and reused, and the rows are
// sorted at the end.
std::vector<DarkLibrarySet> dark_library(const std::vector<PoolEntry>& entries, const std::vector<Requirement>& groups,
                                         const std::optional<std::string>& today)
{
    QDate judged = QDate::currentDate();
    if (today) {
        const QDate given = QDate::fromString(QString::fromStdString(today->substr(0, 10)), Qt::ISODate);
        // A given text that is no date is ignored, and the local calendar date stays in force.
        if (given.isValid()) judged = given;
    }

    // Groups by the exactly compared part of their sensor, so each set looks
    // only at its own; of the groups of one set temperature, exposure and
    // project (nights, filters and telescopes apart) one stands for all, as
    // they pass or fail the same tests.
    std::map<detail::SensorKey, std::vector<const Requirement*>> by_sensor;
    {
        using Seen = std::tuple<detail::SensorKey, std::optional<double>, std::optional<double>, std::string_view>;
        // Holds views into the project names of `groups`, which stay in place for the whole call.
        std::set<Seen> seen;
        for (const Requirement& g : groups) {
            // A group without a project name has no user to list. Groups that were never evaluated
            // are kept, so a project with no usable light can still appear as a user.
            if (!g.project || g.project->empty()) continue;
            auto key = detail::sensor_key_of(DARK, g);
            // The key is copied into `seen` here, which is why the next line may move it away.
            if (!seen.emplace(key, g.set_temp_c, g.exposure_seconds, std::string_view(*g.project)).second) continue;
            by_sensor[std::move(key)].push_back(&g);
        }
    }

    std::map<detail::ExposureKey, ProjectNames> users_of;
    // Sets of one night are due on one day: the date and its status once per night.
    auto renewal_of = [&judged](const std::optional<std::string>& night) {
        std::pair<std::optional<std::string>, std::string> out;
        if (night) out.first = anniversary(*night);
        // Covers both an absent night and one that anniversary could not read; neither gets a due
        // date.
        if (!out.first) {
            out.second = "unknown";
        } else {
            const QDate due = QDate::fromString(QString::fromStdString(*out.first), Qt::ISODate);
            const qint64 ahead = judged.daysTo(due);
            // A night of 2024-01-05 is due on 2025-01-05: judged on that day or later it is "due",
            // on 2024-12-06 (30 days ahead) "soon", on 2024-12-05 (31 days) "current".
            out.second = ahead <= 0 ? "due" : ahead <= 30 ? "soon" : "current";
        }
        return out;
    };
    std::map<std::optional<std::string>, std::pair<std::optional<std::string>, std::string>> renewals;
    std::vector<DarkLibrarySet> sets;
    for (const PoolEntry& e : entries) {
        if (e.frame_type != DARK) continue;
        DarkLibrarySet s;
        s.instrument = e.instrument;
        s.night = e.night;
        s.frames = e.frames;
        s.exposure_seconds = e.exposure_seconds;
        s.gain = e.gain;
        s.offset = e.offset;
        s.set_temp_c = e.set_temp_c;
        s.binning = e.binning;
        s.read_mode = e.read_mode;
        // Sets of one sensor, set temperature and exposure from other nights serve the same projects.
        const detail::ExposureKey key{detail::sensor_key_of(DARK, e), e.set_temp_c, e.exposure_seconds};
        auto known = users_of.find(key);
        if (known == users_of.end()) {
            std::set<std::string_view> users;
            // Both sides built their key with DARK, so this finds exactly the groups equal in
            // camera, binning, read mode, gain and offset.
            auto it = by_sensor.find(std::get<0>(key));
            if (it != by_sensor.end()) {
                for (const Requirement* g : it->second) {
                    // The bucket says nothing about temperature or exposure, so both are tested
                    // here: a set at -10 °C and 300 s serves lights at -10.5 °C and 300.05 s, but
                    // not lights at -12 °C.
                    if (sensor_matches(e, *g) &&
                        close_enough(g->exposure_seconds, e.exposure_seconds, EXPOSURE_TOLERANCE_S))
                        users.insert(*g->project);
                }
            }
            // The views are copied into strings here, so the list does not depend on `groups`
            // after the call. The set has already made the names distinct and ascending.
            known = users_of.emplace(key, ProjectNames(std::vector<std::string>(users.begin(), users.end()))).first;
        }
        s.projects = known->second;
        auto renewal = renewals.find(e.night);
        if (renewal == renewals.end()) renewal = renewals.emplace(e.night, renewal_of(e.night)).first;
        s.renewal_due = renewal->second.first;
        s.renewal_status = renewal->second.second;
        sets.push_back(std::move(s));
    }

    // A library holds thousands of sets of a few cameras: each camera's name
    // is folded once.
    std::map<std::optional<std::string>, std::string> folded_cameras;
    // The reference stays valid while more cameras are added, because inserting into a std::map
    // does not move its elements.
    auto folded_camera = [&folded_cameras](const std::optional<std::string>& camera) -> const std::string& {
        auto it = folded_cameras.find(camera);
        if (it == folded_cameras.end()) it = folded_cameras.emplace(camera, folded(camera)).first;
        return it->second;
    };
    using SortKey = std::tuple<std::string, std::string, double>;
    std::vector<std::pair<SortKey, size_t>> order;
    order.reserve(sets.size());
    for (size_t i = 0; i < sets.size(); ++i)
        order.push_back({SortKey{folded_camera(sets[i].instrument), sets[i].renewal_due.value_or(std::string()),
                                 sets[i].exposure_seconds.value_or(0.0)},
                         i});
    // Swapped operands sort descending: camera names from last to first, then the latest due date,
    // then the longest exposure. ISO dates order correctly as text, and sets without a due date
    // come last within their camera. Ties keep pool order.
    std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return b.first < a.first; });
    std::vector<DarkLibrarySet> sorted;
    sorted.reserve(sets.size());
    for (const auto& [key, i] : order) sorted.push_back(std::move(sets[i]));
    return sorted;
}

}  // namespace keldary::calibration
