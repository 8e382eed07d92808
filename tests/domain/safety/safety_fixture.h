/*
 * Each helper inserts one row through the caller's session and hands back its id, so a catalogue
 * is built from the outside in: locations and projects first, then a capture block, then the
 * frames that carry those ids. Frames are described by a plain spec that is mapped onto the row in
 * one place. The verdict text for a frame comes from lines_detail, either inside the spec or
 * written later by a test's own update.
 */
#pragma once
// Small catalogues for the safety and quarantine tests: storage locations,
// projects, capture blocks and frames written straight into the tables.
#include "base/json.h"
#include "db/engine.h"
#include "db/models.h"

#include <cstdint>
#include <optional>
#include <string>

namespace keldary::test {

inline int64_t add_location(db::Session& s, const std::string& label, const std::string& volume_id,
                            std::optional<std::string> mount)
{
    db::StorageLocation l;
    l.label = label;
    l.volume_id = volume_id;
    l.last_known_mount = std::move(mount);
    db::insert(s, l);
    return l.id;
}

inline int64_t add_project(db::Session& s, const std::string& name, const std::string& status = "active")
{
    db::Project p;
    p.name = name;
    p.status = status;
    db::insert(s, p);
    return p.id;
}

inline int64_t add_block(db::Session& s, std::optional<int64_t> project, std::optional<std::string> night,
                         std::optional<std::string> telescope = std::nullopt)
{
    db::ObservingSession b;
    b.project_id = project;
    b.session_date = std::move(night);
    b.telescope = std::move(telescope);
    db::insert(s, b);
    return b.id;
}

// Tests fill this with designated initialisers, which must follow declaration order, so moving a
// field breaks their calls.
struct FrameSpec {
    int64_t location = 0;
    std::string path;
    std::optional<int64_t> project;
    std::optional<std::string> hash;
    std::optional<int64_t> size;
    std::string type = "light";
    std::optional<std::string> origin;
    std::optional<int64_t> block;
    std::optional<std::string> filter;
    std::optional<double> exposure;
    std::optional<std::string> source;  // analysis_status_source; "auto" when absent
    std::optional<std::string> detail;  // JSON text
    std::optional<std::string> quarantined_at;
    std::optional<std::string> captured_at;
    std::optional<std::string> telescope;
};

inline int64_t add_frame(db::Session& s, const FrameSpec& spec)
{
    db::Frame f;
    f.storage_location_id = spec.location;
    f.relative_path = spec.path;
    // "M42/keep.fits" gives "keep.fits"; a path without a slash is its own file name.
    const auto slash = spec.path.rfind('/');
    f.file_name = slash == std::string::npos ? spec.path : spec.path.substr(slash + 1);
    f.project_id = spec.project;
    f.file_hash = spec.hash;
    f.file_size_bytes = spec.size;
    f.frame_type = spec.type;
    f.processing_origin = spec.origin;
    f.session_id = spec.block;
    f.filter = spec.filter;
    f.exposure_seconds = spec.exposure;
    // Assigned only when given, so an absent source leaves the row's own default standing.
    if (spec.source) f.analysis_status_source = *spec.source;
    if (spec.detail) f.analysis_detail = json_loads(*spec.detail);
    f.quarantined_at = spec.quarantined_at;
    f.captured_at = spec.captured_at;
    f.telescope = spec.telescope;
    db::insert(s, f);
    return f.id;
}

// A model verdict detail with the given lines ("Ha" usable, "OIII" not, ...).
inline std::string lines_detail(std::initializer_list<std::pair<const char*, bool>> lines, double bandwidth = 0)
{
    Json entries = Json::array();
    for (const auto& [line, usable] : lines) {
        Json e = Json::object();
        e["line"] = line;
        e["usable"] = usable;
        // Zero stands for no bandwidth: the key is then left out instead of being written as 0.
        if (bandwidth != 0) e["bandwidth_nm"] = bandwidth;
        entries.push_back(e);
    }
    Json d = Json::object();
    d["lines"] = entries;
    return json_dumps(d);
}

}  // namespace keldary::test
