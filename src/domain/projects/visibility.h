#pragma once
// The two visibility flags of a project. `hidden` takes a project out of the
// project list and changes nothing else; `in_statistics` decides whether a
// hidden project's nights and integration still count in the archive figures.
// A project that is not hidden always counts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace keldary::db {
class Session;
}

namespace keldary::projects {

struct ProjectVisibility {
    int64_t project_id = 0;
    std::string name;
    bool hidden = false;
    bool in_statistics = true;
    // Each capture counted once: a copy of a frame on another storage location
    // adds nothing (the figures the project list shows).
    int nights = 0;                    // distinct night dates of its captures' blocks
    double integration_seconds = 0.0;  // summed exposure of its raw science lights, whole microseconds
    std::optional<std::string> last_night;
    std::optional<std::string> mosaic_name;  // the mosaic it is a panel of

    bool counts() const { return !hidden || in_statistics; }
    bool operator==(const ProjectVisibility&) const = default;
};

// Every project with its flags and figures, ordered by case-folded name, then
// id, from one query over the capture rollup (no frame row is read).
std::vector<ProjectVisibility> overview(db::Session& db);
// Sets the hidden flag; showing a project again also puts it back into the
// figures. Absent for an unknown project. Answers with the project's row of
// `overview`, computed by the same query narrowed to the project. Flushes;
// the caller commits.
std::optional<ProjectVisibility> set_hidden(db::Session& db, int64_t project_id, bool hidden);
// Whether a hidden project still counts in the figures; taking a visible
// project out is refused with a ValueError. Absent for an unknown project.
std::optional<ProjectVisibility> set_in_statistics(db::Session& db, int64_t project_id, bool in_statistics);

}  // namespace keldary::projects
