/*
 * Answers each question with SELECT statements over the frame and pipeline_artifact tables and
 * shapes the rows in memory. project_clause and bind_project work as a pair: the first adds a
 * placeholder to the SQL, the second fills it, and both do nothing without a project. Stage order
 * and run roots come from the pipeline conventions, so these figures group files just as the
 * recording code does. cleanup_candidates is the involved one: it rules out runs with undescribed
 * files, groups the other rows by run and signature, and keeps the groups that hold both a master
 * and intermediates.
 */
#include "domain/ingest/processing_figures.h"

#include "db/engine.h"
#include "db/selections.h"
#include "domain/ingest/pipeline_conventions.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace keldary::processing_figures {

namespace {

// The SQL must give a count in column 0 and a sum in column 1. A sum over no rows is NULL and is
// read as 0.
std::pair<int64_t, int64_t> count_and_bytes(db::Session& db, const std::string& sql)
{
    auto& st = db.prepare(sql);
    std::pair<int64_t, int64_t> out{0, 0};
    if (st.step()) out = {st.get_int(0), st.get_opt_int(1).value_or(0)};
    // Only one row is stepped, so the reset is what ends the read.
    st.reset();
    return out;
}

// The joiner is "WHERE" when the query has no condition yet and "AND" when it has one. The id
// itself goes in through bind_project.
std::string project_clause(const std::optional<int64_t>& project_id, const std::string& joiner)
{
    return project_id ? " " + joiner + " project_id = ?" : "";
}

// The index counts the placeholders before this one too: 1 in stage_summary, but 2 in masters,
// where the stage takes the first.
void bind_project(db::Statement& st, int index, const std::optional<int64_t>& project_id)
{
    if (project_id) st.bind(index, *project_id);
}

}  // namespace

double ArchiveComposition::raw_share() const
{
    const int64_t total = total_bytes();
    // The test for zero avoids 0/0, which would give NaN. With 300 raw bytes out of 600 the share
    // is 0.5.
    return total == 0 ? 0.0 : double(raw_bytes) / double(total);
}

// An absent stage compares unequal, so output outside any layout is not a master.
bool StageSummary::is_master() const { return stage == pipeline::STAGE_MASTER; }

std::string Master::configuration() const { return pipeline::describe_signature(config_signature); }

std::string CleanupCandidate::configuration() const { return pipeline::describe_signature(config_signature); }

// Covers intermediates only, because cleanup_candidates keeps masters out of the stages.
int64_t CleanupCandidate::files() const
{
    int64_t n = 0;
    for (const auto& s : stages) n += s.files;
    return n;
}

int64_t CleanupCandidate::reclaimable_bytes() const
{
    int64_t n = 0;
    for (const auto& s : stages) n += s.bytes;
    return n;
}

// A row without a recorded size still counts as a file but adds no bytes, since SQL sum passes
// over NULL.
ArchiveComposition composition(db::Session& db)
{
    ArchiveComposition c;
    std::tie(c.raw_frames, c.raw_bytes) =
        count_and_bytes(db, "SELECT count(*), sum(file_size_bytes) FROM frame WHERE " + selections::raw_frames_only());
    std::tie(c.processed_frames, c.processed_bytes) =
        count_and_bytes(db, "SELECT count(*), sum(file_size_bytes) FROM frame WHERE " + selections::processed_frames());
    std::tie(c.artifact_files, c.artifact_bytes) =
        count_and_bytes(db, "SELECT count(*), sum(file_size_bytes) FROM pipeline_artifact");
    return c;
}

// Rows without a stage form one group of their own, which stage_order puts at the end.
std::vector<StageSummary> stage_summary(db::Session& db, std::optional<int64_t> project_id)
{
    auto& st = db.prepare("SELECT pipeline_stage, count(*), coalesce(sum(file_size_bytes), 0) FROM pipeline_artifact" +
                          project_clause(project_id, "WHERE") + " GROUP BY pipeline_stage");
    bind_project(st, 1, project_id);
    std::vector<StageSummary> out;
    while (st.step()) out.push_back({st.get_opt_text(0), st.get_int(1), st.get_int(2)});
    st.reset();
    std::stable_sort(out.begin(), out.end(), [](const StageSummary& a, const StageSummary& b) {
        return pipeline::stage_order(a.stage) < pipeline::stage_order(b.stage);
    });
    return out;
}

std::vector<Master> masters(db::Session& db, std::optional<int64_t> project_id)
{
    auto& st = db.prepare(
        "SELECT file_name, relative_path, config_signature, source_frame_type, master_frame_count, file_size_bytes "
        "FROM pipeline_artifact WHERE pipeline_stage = ?" +
        project_clause(project_id, "AND") + " ORDER BY id");
    st.bind(1, pipeline::STAGE_MASTER);
    bind_project(st, 2, project_id);
    std::vector<Master> out;
    while (st.step()) {
        Master m;
        const std::string relative = st.get_text(1);
        // Without a "/" rfind gives npos, and npos + 1 is 0, so the whole path serves as the name.
        m.file_name = st.get_opt_text(0).value_or(relative.substr(relative.rfind('/') + 1));
        m.relative_path = relative;
        m.config_signature = st.get_opt_text(2);
        m.source_frame_type = st.get_opt_text(3);
        m.frame_count = st.get_opt_int(4);
        m.bytes = st.get_opt_int(5).value_or(0);
        out.push_back(std::move(m));
    }
    st.reset();
    // Rows arrive by id and the sort is stable, so masters of the same name stay in id order.
    std::stable_sort(out.begin(), out.end(),
                     [](const Master& a, const Master& b) { return a.file_name < b.file_name; });
    return out;
}

std::vector<CleanupCandidate> cleanup_candidates(db::Session& db, std::optional<int64_t> project_id)
{
    // A run holding a file that was never opened is not judged: its
    // undescribed rows have no stage yet, and what is left would look like a
    // run whose copies were already thinned out. Whatever the project asked for.
    std::set<std::string> unfinished;
    {
        // A path without a step folder falls under the empty run, as does one whose step folder
        // comes first. The read below uses the same rule, so the keys match.
        auto& st = db.prepare("SELECT relative_path FROM pipeline_artifact WHERE described_at IS NULL");
        while (st.step()) unfinished.insert(pipeline::pipeline_root(st.get_text(0)).value_or(""));
        st.reset();
    }

    struct Row {
        std::string stage;
        std::optional<std::string> file_name;
        std::optional<int64_t> size;
        std::optional<int64_t> frame_count;
        std::optional<int64_t> project_id;
    };
    // The map iterates by key, so this list is what keeps the catalogue order, which later decides
    // between candidates of equal size.
    std::vector<std::pair<std::string, std::string>> order;  // (run, signature) in the order first met
    std::map<std::pair<std::string, std::string>, std::vector<Row>> groups;
    {
        auto& st = db.prepare(
            "SELECT relative_path, config_signature, pipeline_stage, file_name, file_size_bytes, master_frame_count, "
            "project_id FROM pipeline_artifact WHERE config_signature IS NOT NULL AND pipeline_stage IS NOT NULL" +
            project_clause(project_id, "AND") + " ORDER BY id");
        bind_project(st, 1, project_id);
        while (st.step()) {
            std::string run = pipeline::pipeline_root(st.get_text(0)).value_or("");
            if (unfinished.count(run)) continue;
            std::pair<std::string, std::string> key{std::move(run), st.get_text(1)};
            // An existing group is left as it is; fresh is true only when the key is new, so each
            // key enters the order once.
            auto [it, fresh] = groups.try_emplace(key);
            if (fresh) order.push_back(key);
            it->second.push_back(
                {st.get_text(2), st.get_opt_text(3), st.get_opt_int(4), st.get_opt_int(5), st.get_opt_int(6)});
        }
        st.reset();
    }

    std::vector<CleanupCandidate> out;
    for (const auto& key : order) {
        const auto& rows = groups[key];
        std::vector<std::string> master_names;
        std::optional<int64_t> frames;
        std::vector<StageSummary> stages;  // in the order met, sorted below
        // Holds positions rather than pointers, since the vector may move its elements as it
        // grows.
        std::map<std::string, size_t> stage_index;
        std::optional<int64_t> owner;
        for (const auto& r : rows) {
            // The first row by id that has a project decides the owner of the whole group.
            if (!owner && r.project_id) owner = r.project_id;
            if (r.stage == pipeline::STAGE_MASTER) {
                master_names.push_back(r.file_name.value_or(""));
                // With several masters the largest known count is reported: 20, none and 35 give
                // 35.
                if (r.frame_count && (!frames || *r.frame_count > *frames)) frames = r.frame_count;
                continue;
            }
            auto [it, fresh] = stage_index.try_emplace(r.stage, stages.size());
            if (fresh) stages.push_back({r.stage, 0, 0});
            stages[it->second].files += 1;
            stages[it->second].bytes += r.size.value_or(0);
        }
        if (master_names.empty() || stages.empty()) continue;  // unfinished, or already cleaned up
        std::sort(master_names.begin(), master_names.end());
        CleanupCandidate c;
        c.project_id = owner;
        if (owner) c.project_name = db.scalar_text("SELECT name FROM project WHERE id = ?", *owner);
        c.run = key.first;
        c.config_signature = key.second;
        // A master without a recorded name satisfied the check above but is not listed here.
        for (auto& name : master_names)
            if (!name.empty()) c.master_files.push_back(std::move(name));
        c.master_frames = frames;
        std::stable_sort(stages.begin(), stages.end(), [](const StageSummary& x, const StageSummary& y) {
            return pipeline::stage_order(x.stage) < pipeline::stage_order(y.stage);
        });
        c.stages = std::move(stages);
        out.push_back(std::move(c));
    }
    // The largest saving comes first.
    std::stable_sort(out.begin(), out.end(), [](const CleanupCandidate& a, const CleanupCandidate& b) {
        return a.reclaimable_bytes() > b.reclaimable_bytes();
    });
    return out;
}

}  // namespace keldary::processing_figures
