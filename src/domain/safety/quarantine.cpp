/*
 * Sorts raw lights by pot, plans the file moves into and out of quarantine, and has the move
 * engine carry them out or undo them. Both plan builders pass an SQL condition and a pot test to
 * one row reader, and one planner turns the rows into moves, skips and an in-place count. Planning
 * only reads; `quarantined_at` changes solely in hooks handed to the move engine by execute and
 * undo. That column ties the steps together: the quarantine plan takes frames where it is null,
 * the restore plan those where it is set. The run kind written by execute decides later whether
 * undo clears times.
 */
#include "domain/safety/quarantine.h"

#include "base/errors.h"
#include "base/timeutil.h"
#include "db/capture_rollup.h"
#include "db/engine.h"
#include "db/selections.h"
#include "domain/context/equipment.h"
#include "domain/ingest/file_paths.h"
#include "domain/night/assessment.h"

#include <algorithm>
#include <chrono>
#include <sys/stat.h>
#include <unordered_map>

namespace keldary::safety {

namespace fs = std::filesystem;
using file_ops::OrganisePlan;

namespace {

// The pot of the current row from its id, verdict source and narrow lines
// columns; only the model's own verdict sorts a frame.
PotVerdict pot_of_row(db::Statement& st, int id_col, int source_col, int lines_col, StoredVerdictLines& reader)
{
    // Tested before the lines are touched, so a frame with a hand verdict or none never has its
    // detail read.
    if (st.is_null(source_col) || st.get_text_view(source_col) != assessment::SOURCE)
        return PotVerdict{POT_UNASSESSED, {}, {}};
    const auto* lines = reader.read(st, id_col, lines_col);
    return lines ? pot_of_lines(*lines) : PotVerdict{POT_UNASSESSED, {}, {}};
}

// The same pot without the line names.
std::string_view pot_key_of_row(db::Statement& st, int id_col, int source_col, int lines_col,
                                StoredVerdictLines& reader)
{
    // Must stay the same test as in pot_of_row: the plans sort by this function and the summary by
    // the other, and a difference would show rejects that no plan moves.
    if (st.is_null(source_col) || st.get_text_view(source_col) != assessment::SOURCE) return POT_UNASSESSED;
    const auto* lines = reader.read(st, id_col, lines_col);
    return lines ? pot_key_of_lines(*lines) : std::string_view(POT_UNASSESSED);
}

// What planning needs of one frame: where its file is now (path and mount), what it is called, and
// the facts the folder rule is rendered from. The mount is null where the storage location has no
// known one.
struct QuarantineRow {
    int64_t id = 0;
    std::string relative_path;
    std::optional<std::string> file_name;
    std::optional<std::string> mount;
    file_ops::PlacementFacts facts;
};

// The raw lights the plan considers, each with its pot, its capture block,
// project and storage location, by volume-relative path. The verdicts are
// read first, narrow; only the frames kept then have their wide rows read.
template <class Keep>
std::vector<QuarantineRow> plan_rows(db::Session& db, const std::string& condition, Keep&& keep)
{
    // Only ids are kept from the first pass, so the wide joined read below costs one lookup per
    // chosen frame instead of one per raw light.
    std::vector<int64_t> chosen;
    {
        // The condition is pasted in as SQL text, so callers must build it from fixed fragments
        // and never from user input.
        auto& st = db.prepare("SELECT frame.id, frame.analysis_status_source, frame.analysis_lines FROM frame WHERE " +
                              selections::raw_lights("frame") + " AND " + condition);
        StoredVerdictLines reader(db);
        while (st.step())
            if (keep(pot_key_of_row(st, 0, 1, 2, reader))) chosen.push_back(st.get_int(0));
        st.reset();
    }
    // Ids in rising order also settle ties: the stable sort by path below leaves rows with equal
    // paths, such as on two storage locations, in id order.
    std::sort(chosen.begin(), chosen.end());
    // Columns from index 4 on are read by read_placement_facts, so a column added before them
    // shifts that start index too. Session and project are left joins because a light may have
    // neither and must still reach the plan.
    auto& st = db.prepare(
        "SELECT frame.id, frame.relative_path, frame.file_name, storage_location.last_known_mount, "
        "frame.frame_type, frame.processing_origin, frame.processing_evidence, frame.exposure_seconds, "
        "frame.filter, frame.gain, frame.offset, frame.set_temp_c, frame.binning_x, frame.binning_y, "
        "frame.instrument, frame.telescope, session.id, session.session_date, project.name "
        "FROM frame JOIN storage_location ON storage_location.id = frame.storage_location_id "
        "LEFT JOIN session ON session.id = frame.session_id LEFT JOIN project ON project.id = frame.project_id "
        "WHERE frame.id = ?");
    std::vector<QuarantineRow> out;
    out.reserve(chosen.size());
    for (const int64_t id : chosen) {
        st.bind(1, id);
        if (st.step()) {
            QuarantineRow r;
            r.id = st.get_int(0);
            r.relative_path = st.get_text(1);
            r.file_name = st.get_opt_text(2);
            r.mount = st.get_opt_text(3);
            file_ops::read_placement_facts(st, 4, r.facts);
            out.push_back(std::move(r));
        }
        st.reset();
    }
    // By path in code-point order, as the stored bytes compare.
    std::stable_sort(out.begin(), out.end(),
                     [](const QuarantineRow& a, const QuarantineRow& b) { return a.relative_path < b.relative_path; });
    return out;
}

// Compares path text only, without looking at the disk. With root /arc, /arc/Q/x gives "Q/x" and
// passes; /other/x gives "../other/x" and fails; /arc itself gives "." and fails, since a file
// cannot replace the root.
bool lies_below(const fs::path& path, const fs::path& root)
{
    const fs::path rel = path.lexically_normal().lexically_relative(root.lexically_normal());
    if (rel.empty()) return false;
    const std::string first = rel.begin()->string();
    return first != ".." && first != "." && !rel.is_absolute();
}

// Each row ends in exactly one place: a planned move, a skip with its reason, or the in-place
// count. Throws PlanError for an unusable root before any row is looked at.
OrganisePlan plan_moves(db::Session& db, const fs::path& root_in, const std::vector<QuarantineRow>& rows,
                        const std::string& rule, bool include_companions)
{
    if (root_in.empty()) throw file_ops::PlanError("no archive root was given");
    std::error_code ec;
    // Resolves links in the part of the root that exists and accepts a tail that does not, so a
    // root yet to be created can be planned for. If resolving fails, the root is only made
    // absolute and normalised as text.
    fs::path root = fs::weakly_canonical(fs::absolute(root_in), ec);
    if (ec) root = fs::absolute(root_in).lexically_normal();
    if (fs::exists(root, ec) && !fs::is_directory(root, ec))
        throw file_ops::PlanError("the archive root is not a folder: " + root.string());

    OrganisePlan plan;
    plan.root = root;
    const equipment::AliasMap aliases = equipment::canonical_names(db);
    file_ops::CompanionFinder companions;
    // The device of the root, or of its nearest existing parent.
    struct stat root_info {};
    // With /vol/arc/new as root and only /vol present, the probe climbs to /vol and takes its
    // device. The comparison with the parent ends the climb at "/", which is its own parent.
    for (fs::path probe = root;
         ::stat(probe.c_str(), &root_info) != 0 && probe.has_parent_path() && probe != probe.parent_path();)
        probe = probe.parent_path();
    // Points into the caller's rows, which must not change while the loop runs.
    const file_ops::PlacementFacts* last_facts = nullptr;
    std::optional<std::string> last_folder;
    std::unordered_map<std::string, bool> target_folder_exists;
    for (const QuarantineRow& row : rows) {
        const fs::path source = file_ops::absolute_source(row.relative_path, row.mount);
        // Without a known mount a stored relative path would be read against
        // the working folder, which may hold someone else's file.
        if (!source.is_absolute()) {
            plan.skipped.push_back({row.id, source, REASON_CANNOT_PLACE});
            continue;
        }
        // Frames of one capture folder mostly share their facts, and rows
        // come by path: render the rule once for each run of equal facts.
        if (!last_facts || !(*last_facts == row.facts)) {
            // An absent result is remembered as well, so a run of frames the rule cannot place is
            // skipped without rendering again.
            last_folder = file_ops::relative_target(row.facts, rule, file_ops::DEFAULT_POOL_TEMPLATE, aliases);
            last_facts = &row.facts;
        }
        const std::optional<std::string>& folder = last_folder;
        if (!folder) {
            plan.skipped.push_back({row.id, source, REASON_CANNOT_PLACE});
            continue;
        }
        const std::string name = row.file_name && !row.file_name->empty() ? *row.file_name : source.filename().string();
        // An empty folder is a valid rendering and means the root itself; only an absent one means
        // the frame cannot be placed.
        const fs::path target = ((folder->empty() ? root : root / fs::path(*folder)) / name).lexically_normal();
        // The name is tested apart from the path because normalising can hide a step upwards:
        // folder "Q/A" with name "../x.fits" becomes /arc/Q/x.fits, still below the root but in
        // the wrong folder.
        if (!lies_below(target, root) || name.find('/') != std::string::npos || name == "." || name == "..") {
            plan.skipped.push_back({row.id, source, file_ops::REASON_OUTSIDE_ROOT});
            continue;
        }
        // Has to come before the look at the target: a frame already in place would otherwise find
        // its own file there and be reported as blocked.
        if (target == source.lexically_normal()) {
            ++plan.already_in_place;
            continue;
        }
        // Nothing sits at a target whose folder is not there (yet): one look
        // at each target folder spares a look at each target in it.
        auto [known, fresh] = target_folder_exists.try_emplace(target.parent_path().native(), false);
        if (fresh) {
            struct stat folder_info {};
            known->second = ::stat(known->first.c_str(), &folder_info) == 0;
        }
        struct stat info {};
        // lstat does not follow links, so a link pointing nowhere also counts as a taken target.
        if (known->second && ::lstat(target.c_str(), &info) == 0) {
            plan.skipped.push_back({row.id, source, REASON_TARGET_TAKEN});
            continue;
        }
        file_ops::PlannedMove move;
        move.frame_id = row.id;
        move.source = source;
        move.target = target;
        if (include_companions) move.companions = companions.find(source);
        struct stat source_info {};
        // A source that is missing or no regular file is still planned, but without size or time,
        // and adds nothing to the total. Two frames of 50 MB and one missing give three moves and
        // 100 MB; companions are not counted here.
        if (::stat(source.c_str(), &source_info) == 0 && S_ISREG(source_info.st_mode)) {
            plan.total_bytes += int64_t(source_info.st_size);
            move.planned_size = int64_t(source_info.st_size);
            move.planned_mtime_ns = file_ops::mtime_ns(source_info);
            move.crosses_volume = root_info.st_dev != source_info.st_dev;
        } else {
            // There is no device to compare, so the move is marked as crossing volumes rather than
            // promised as a plain rename.
            move.crosses_volume = true;
        }
        plan.moves.push_back(std::move(move));
    }
    return plan;
}

// Rounds down, so 12:00:07.9 is stored as 12:00:07.
std::string whole_second_now()
{
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    return format_iso_utc(time_point_cast<microseconds>(now), false);
}

}  // namespace

// The text starts with " AND ", so it can only follow an existing condition, never stand directly
// after WHERE.
std::string captures_only(db::Session& db)
{
    return db::rollup::has_copies(db) ? std::string(" AND ") + db::rollup::kIsCapture : std::string();
}

// Reads the pots from the stored verdicts at each call, so a new verdict shows at once. With no
// project given, lights without a project are included.
std::vector<FramePot> frame_pots(db::Session& db, std::optional<int64_t> project_id)
{
    std::string sql = "SELECT id, analysis_status_source, analysis_lines, \"filter\", exposure_seconds, "
                      "quarantined_at IS NOT NULL FROM frame WHERE " +
        selections::raw_lights("frame") + captures_only(db);
    if (project_id) sql += " AND project_id = ?";
    auto& st = db.prepare(sql);
    if (project_id) st.bind(1, *project_id);
    std::vector<FramePot> out;
    StoredVerdictLines reader(db);
    while (st.step()) {
        PotVerdict v = pot_of_row(st, 0, 1, 2, reader);
        FramePot p;
        p.frame_id = st.get_int(0);
        p.pot = std::move(v.pot);
        p.filter_name = st.get_opt_text(3);
        p.usable_lines = std::move(v.usable_lines);
        p.unusable_lines = std::move(v.unusable_lines);
        // A light without a recorded exposure still counts as a frame and adds zero seconds.
        p.exposure_seconds = st.get_opt_double(4).value_or(0.0);
        p.quarantined = st.get_int(5) != 0;
        out.push_back(std::move(p));
    }
    st.reset();
    return out;
}

std::vector<PotSummary> summary(db::Session& db, std::optional<int64_t> project_id)
{
    std::vector<PotSummary> out;
    // All rows are made up front in POTS order, which gives empty pots their zeros and lets the
    // position in POTS serve as the row index.
    for (std::string_view pot : POTS) out.push_back({std::string(pot), 0, 0.0, 0});
    for (const FramePot& p : frame_pots(db, project_id)) {
        const auto it = std::find(POTS.begin(), POTS.end(), p.pot);
        // "reject" is at position 2 in POTS and so adds to out[2]. Every pot key that frame_pots
        // can give must be listed in POTS; a new pot has to be added there too.
        PotSummary& s = out[size_t(it - POTS.begin())];
        s.frames += 1;
        s.seconds += p.exposure_seconds;
        // Counted under today's pot, so a quarantined frame that has since been judged usable
        // appears in the "keep" row.
        if (p.quarantined) s.quarantined += 1;
    }
    return out;
}

// The SQL condition drops frames that could only come out unassessed; the pot test then picks the
// rejects among the rest.
OrganisePlan build_quarantine_plan(db::Session& db, const fs::path& root, const std::string& rule,
                                   bool include_companions)
{
    // A backup's copy of a reject stays where the backup keeps it: the
    // quarantine moves the subframe, not every copy of it.
    const std::string condition = "frame.quarantined_at IS NULL AND frame.analysis_status_source = '" +
        std::string(assessment::SOURCE) + "' AND frame.analysis_lines IS NOT NULL" + captures_only(db);
    auto rows = plan_rows(db, condition, [](std::string_view pot) { return pot == POT_REJECT; });
    return plan_moves(db, root, rows, rule, include_companions);
}

// Any pot but "reject" comes home, including "unassessed", as when a hand verdict has replaced the
// model's. Backup copies are not filtered out here, so a quarantined frame later counted as a copy
// can still return.
OrganisePlan build_restore_plan(db::Session& db, const fs::path& root, const std::string& rule, bool include_companions)
{
    auto rows =
        plan_rows(db, "frame.quarantined_at IS NOT NULL", [](std::string_view pot) { return pot != POT_REJECT; });
    return plan_moves(db, root, rows, rule, include_companions);
}

// The flag must match the builder the plan came from: it picks both the run kind and whether times
// are set or cleared.
file_ops::Manifest execute(db::Session& db, const OrganisePlan& plan, bool quarantining,
                           const file_ops::MoveProgress& on_progress)
{
    // The times go into the engine's one end-of-run transaction: a run never
    // leaves frames in the quarantine tree without their time, nor times
    // without their relocations.
    const auto stamp_moved = [quarantining](db::Session& s, const file_ops::Manifest& run) {
        // Taken once, so all frames of a run share one time; a restore writes null instead.
        const std::optional<std::string> stamp =
            quarantining ? std::optional<std::string>(whole_second_now()) : std::nullopt;
        for (const file_ops::MoveRecord& move : run.moves()) {
            if (!move.frame_id) continue;  // a companion
            s.execute("UPDATE frame SET quarantined_at = ? WHERE id = ?", stamp, *move.frame_id);
        }
    };
    return file_ops::execute_plan(db, plan, on_progress, quarantining ? file_ops::QUARANTINE : file_ops::RESTORE,
                                  stamp_moved);
}

// Only a quarantine run needs the extra hook; other runs go straight to the engine's undo.
file_ops::UndoResult undo(db::Session& db, const file_ops::Manifest& manifest)
{
    if (manifest.run_kind() != file_ops::QUARANTINE) return file_ops::undo(db, manifest);
    const auto clear_put_back = [](db::Session& s, const file_ops::Manifest& run) {
        for (const file_ops::MoveRecord& move : run.moves()) {
            if (!move.frame_id) continue;
            // Reads where the catalogue places the frame now, so the hook depends on running after
            // the relocations have been written back.
            auto& st = s.prepare("SELECT frame.relative_path, storage_location.last_known_mount FROM frame "
                                 "JOIN storage_location ON storage_location.id = frame.storage_location_id "
                                 "WHERE frame.id = ?");
            st.bind(1, *move.frame_id);
            std::optional<fs::path> now_at;
            if (st.step()) now_at = file_ops::absolute_source(st.get_text(0), st.get_opt_text(1));
            st.reset();
            // Without a row there is no recorded place to compare, and the frame is left as it is.
            if (!now_at) continue;
            // A frame still recorded in the quarantine tree was not put back:
            // it keeps its time, so it stays in quarantine and can come home.
            if (now_at->lexically_normal() == fs::path(move.target).lexically_normal()) continue;
            // For a move to /arc/Q/x.fits, a frame now recorded at /arc/A/x.fits loses its time,
            // while one still recorded at /arc/Q/x.fits was passed over above.
            s.execute("UPDATE frame SET quarantined_at = NULL WHERE id = ?", *move.frame_id);
        }
    };
    return file_ops::undo(db, manifest, {}, clear_put_back);
}

}  // namespace keldary::safety
