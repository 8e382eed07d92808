/*
 * Offers finished stacking runs for parking, plans where their working copies go, and hands the
 * moving and the undo to the shared parking code. A run and its configuration signature together
 * form a key, and that key ties everything together: groups() makes it from the cleanup
 * candidates, the caller picks from those keys, and build_plan() rebuilds it from each catalogue
 * row to find the rows that belong. build_plan() first looks on disk for the masters of the chosen
 * keys, then passes each matching working copy to a ParkingPlanner. execute() takes the finished
 * plan, and undo() takes the manifest of such a run.
 */
#include "domain/fileops/offload.h"

#include "db/engine.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/manifest.h"
#include "domain/ingest/file_paths.h"
#include "domain/ingest/pipeline_conventions.h"
#include "domain/ingest/processing_figures.h"

#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace keldary::file_ops::offload {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> run_segments(const std::string& run)
{
    // Empty parts are dropped, so "a//b/" gives "a" and "b". After a trailing slash, from equals
    // the length, which substr still accepts and answers with an empty part.
    std::vector<std::string> out;
    size_t from = 0;
    while (from <= run.size()) {
        const size_t at = run.find('/', from);
        const std::string part = run.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (!part.empty()) out.push_back(part);
        if (at == std::string::npos) break;
        from = at + 1;
    }
    return out;
}

bool regular_file_there(const fs::path& path)
{
    // stat follows links, so a link to a regular file counts as there. Any failure, a refused
    // folder included, counts as not there.
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

std::string group_key(const std::string& run, const std::string& signature) { return run + "|" + signature; }

std::vector<OffloadGroup> groups(db::Session& db)
{
    std::vector<OffloadGroup> out;
    for (const auto& c : processing_figures::cleanup_candidates(db)) {
        OffloadGroup g;
        g.key = group_key(c.run, c.config_signature);
        g.run = c.run;
        g.configuration = c.configuration();
        g.project_name = c.project_name;
        g.master_files = c.master_files;
        g.files = c.files();
        g.bytes = c.reclaimable_bytes();
        for (const auto& stage : c.stages) g.stages.push_back(stage.stage.value_or(""));
        out.push_back(std::move(g));
    }
    return out;
}

fs::path parked_path(const std::string& run, const std::string& relative_path)
{
    const fs::path stored(relative_path);
    // Without this return the prefix below would be "/", and an absolute stored path would keep
    // all its folders.
    if (run.empty()) return stored.filename();
    const std::vector<std::string> segments = run_segments(run);
    fs::path out;
    // For "x/M31/run1" the loop starts at 3 - 2 = 1 and gives "M31/run1". The size test keeps a
    // single segment from wrapping the unsigned subtraction.
    for (size_t i = segments.size() >= 2 ? segments.size() - 2 : 0; i < segments.size(); ++i) out /= segments[i];
    // The closing slash keeps run "a/run1" from matching a file under "a/run10".
    const std::string prefix = run + "/";
    if (relative_path.compare(0, prefix.size(), prefix) == 0) return out / relative_path.substr(prefix.size());
    return out / stored.filename();
}

OffloadPlan build_plan(db::Session& db, const std::set<std::string>& keys, const fs::path& root)
{
    return build_plan(db, groups(db), keys, root);
}

OffloadPlan build_plan(db::Session& db, const std::vector<OffloadGroup>& offered, const std::set<std::string>& keys,
                       const fs::path& root)
{
    OffloadPlan plan;
    plan.root = resolved_root(root);
    // Keys that match no offered group are passed over silently; only a choice that matches
    // nothing at all is an error.
    for (const OffloadGroup& g : offered)
        if (keys.count(g.key)) plan.groups.push_back(g);
    if (plan.groups.empty()) throw OffloadError("no stacking run selected");
    std::unordered_set<std::string> chosen;
    for (const auto& g : plan.groups) chosen.insert(g.key);

    // The catalogue says each chosen run has a master; whether one is on disk
    // now decides whether its working copies may go.
    std::unordered_set<std::string> master_there;
    {
        auto& st = db.prepare("SELECT a.relative_path, a.config_signature, l.last_known_mount FROM pipeline_artifact a "
                              "JOIN storage_location l ON l.id = a.storage_location_id "
                              "WHERE a.config_signature IS NOT NULL AND a.pipeline_stage = ?");
        st.bind(1, std::string(pipeline::STAGE_MASTER));
        while (st.step()) {
            const std::string rel = st.get_text(0);
            // The signature is part of the key, so a master of one configuration does not release
            // the working copies of another in the same run folder.
            const std::string key = group_key(pipeline::pipeline_root(rel).value_or(""), st.get_text(1));
            // One master found is enough for a key, which spares the disk a look at the others.
            if (!chosen.count(key) || master_there.count(key)) continue;
            const std::optional<std::string> mount = st.get_opt_text(2);
            if (!fs::path(rel).is_absolute() && (!mount || mount->empty())) continue;
            if (regular_file_there(absolute_source(rel, mount))) master_there.insert(key);
        }
        st.reset();
    }

    ParkingPlanner planner(plan);
    auto& st = db.prepare("SELECT a.id, a.relative_path, a.config_signature, a.file_size_bytes, l.last_known_mount "
                          "FROM pipeline_artifact a JOIN storage_location l ON l.id = a.storage_location_id "
                          "WHERE a.config_signature IS NOT NULL AND a.pipeline_stage IS NOT NULL "
                          "AND a.pipeline_stage != ? ORDER BY a.relative_path, a.id");
    st.bind(1, std::string(pipeline::STAGE_MASTER));
    struct Row {
        int64_t id;
        std::string rel, key, run;
        std::optional<int64_t> size;
        std::optional<std::string> mount;
    };
    // Rows are gathered before planning, so the statement is reset and the exact count known when
    // the planner starts.
    std::vector<Row> rows;
    while (st.step()) {
        std::string rel = st.get_text(1);
        std::string run = pipeline::pipeline_root(rel).value_or("");
        std::string key = group_key(run, st.get_text(2));
        if (!chosen.count(key)) continue;
        rows.push_back(
            {st.get_int(0), std::move(rel), std::move(key), std::move(run), st.get_opt_int(3), st.get_opt_text(4)});
    }
    st.reset();
    planner.reserve(rows.size());
    for (Row& row : rows) {
        OffloadItem item;
        item.id = row.id;
        item.key = row.key;
        // Without a mount a stored relative path names no file: it is not there.
        const bool reachable = fs::path(row.rel).is_absolute() || (row.mount && !row.mount->empty());
        item.source = absolute_source(row.rel, row.mount);
        item.relative_target = parked_path(row.run, row.rel);
        item.target = plan.root / item.relative_target;
        // A copy whose run has no master on disk is still handed to the planner, with its status
        // and reason already set, instead of being dropped here.
        if (!master_there.count(row.key)) {
            item.status = SOURCE_MISSING;
            item.reason = PARK_MASTER_NOT_THERE;
        }
        planner.add(std::move(item), row.size, reachable, PARK_NOT_THERE);
    }
    planner.finish(db);
    return plan;
}

Manifest execute(db::Session& db, const OffloadPlan& plan, const ParkingProgress& on_progress)
{
    if (!plan.can_execute()) throw OffloadError("the offload plan is not safe to execute");
    ParkingRun run;
    run.kind = OFFLOAD;
    run.table = "pipeline_artifact";
    run.warning = "could not offload %s to %s: %s";
    run.further = Json::object();
    Json runs = Json::array();
    // One entry per group: a run chosen with two configurations is listed twice.
    for (const OffloadGroup& g : plan.groups) runs.push_back(g.run);
    run.further["runs"] = runs;
    return run_parking(db, plan, run, on_progress);
}

std::pair<int64_t, int64_t> undo(db::Session& db, const Manifest& manifest)
{
    return undo_parking(db, manifest, OFFLOAD);
}

}  // namespace keldary::file_ops::offload
