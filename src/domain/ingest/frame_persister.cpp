// The persister: the frames a scan read are grouped into capture blocks and
// projects first, so that every frame row is written once, with both; new
// frames go in by the batch, the rollups and the name index take them from
// the rows in hand, and the widest indexes are built afresh after a large scan.
#include "domain/ingest/frame_persister.h"

#include "base/text.h"
#include "db/bulk_write_hold.h"
#include "db/capture_rollup.h"
#include "db/equipment_rollup.h"
#include "db/light_group_rollup.h"
#include "db/models.h"
#include "db/name_search.h"
#include "db/rollup_batch.h"
#include "db/selections.h"
#include "db/verdict_lines.h"
#include "domain/context/equipment.h"
#include "domain/context/filters.h"
#include "domain/ingest/fits_reader.h"
#include "domain/ingest/made_ahead.h"
#include "domain/ingest/observing.h"
#include "domain/sky/targets.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <tuple>

namespace keldary::scanner {

namespace {

constexpr size_t ID_BATCH = 500;
// Frame indexes with long keys, whose one-by-one growth costs a first scan
// most; rebuilt in one sort when a scan adds many frames. (Rebuilding every
// plain frame index instead cost more: each rebuild reads every wide row.)
const std::vector<std::string> BULK_BUILT_FRAME_INDEXES{"ix_frame_raw_light_verdicts"};
// The name index's insert trigger, idle while a writer indexes names itself.
const std::string NAME_SEARCH_INSERT_TRIGGER = "frame_name_search_insert";
constexpr int64_t TRIGGER_HOLD_MINIMUM = 500;
constexpr size_t INSERT_BATCH = 256;

bool contains(const std::vector<std::string>& values, const std::optional<std::string>& value)
{
    return value && std::find(values.begin(), values.end(), *value) != values.end();
}

// Takes the metadata over: the header read is written once and not copied.
void apply_metadata(db::Frame& f, fits_reader::FrameMetadata&& m)
{
    f.file_name = std::move(m.file_name);
    f.captured_at = std::move(m.captured_at);
    f.frame_type = std::move(m.frame_type);
    f.exposure_seconds = std::move(m.exposure_seconds);
    f.filter = std::move(m.filter);
    f.gain = std::move(m.gain);
    f.offset = std::move(m.offset);
    f.ccd_temp_c = std::move(m.ccd_temp_c);
    f.set_temp_c = std::move(m.set_temp_c);
    f.binning_x = std::move(m.binning_x);
    f.binning_y = std::move(m.binning_y);
    f.instrument = std::move(m.instrument);
    f.telescope = std::move(m.telescope);
    f.focal_length_mm = std::move(m.focal_length_mm);
    f.pixel_size_um = std::move(m.pixel_size_um);
    f.image_width = std::move(m.image_width);
    f.image_height = std::move(m.image_height);
    f.object = std::move(m.object);
    f.frame_ra = std::move(m.frame_ra);
    f.frame_dec = std::move(m.frame_dec);
    f.frame_ra_deg = std::move(m.frame_ra_deg);
    f.frame_dec_deg = std::move(m.frame_dec_deg);
    f.airmass = std::move(m.airmass);
    f.object_alt = std::move(m.object_alt);
    f.software = std::move(m.software);
    f.read_mode = std::move(m.read_mode);
    f.bayer_pattern = std::move(m.bayer_pattern);
    f.site_lat = std::move(m.site_lat);
    f.site_lon = std::move(m.site_lon);
    f.site_elev_m = std::move(m.site_elev_m);
    f.processing_origin = std::move(m.processing_origin);
    if (m.processing_evidence.empty())
        f.processing_evidence.reset();
    else
        f.processing_evidence = Json(m.processing_evidence);
}

using NightKey = std::tuple<std::optional<std::string>, std::optional<std::string>, std::optional<std::string>,
                            std::optional<double>, std::optional<std::string>>;

NightKey night_key(const observing::Group& g)
{
    return {g.night, g.instrument, g.telescope, g.focal_length_mm, g.filter_name};
}

class Persister {
public:
    Persister(db::Session& db, ScanResult& result) : db_(db), result_(result) {}

    int64_t project_for(const std::string& raw_object)
    {
        auto cached = projects_.find(raw_object);
        if (cached != projects_.end()) return cached->second;
        // A raw text seen before keeps its project even when its normalised
        // form would now be another name.
        if (auto alias = db_.scalar_int("SELECT project_id FROM object_alias WHERE raw_object = ? ORDER BY id LIMIT 1",
                                        raw_object)) {
            projects_[raw_object] = *alias;
            return *alias;
        }
        const std::string name = targets::normalise_target_name(raw_object);
        std::optional<int64_t> id = db_.scalar_int("SELECT id FROM project WHERE name = ? ORDER BY id LIMIT 1", name);
        if (!id) {
            db::Project p;
            p.name = name;
            db::insert(db_, p);
            id = p.id;
            ++result_.projects_created;
        }
        db::ObjectAlias alias;
        alias.raw_object = raw_object;
        alias.project_id = *id;
        db::insert(db_, alias);
        db_.flush();
        projects_[raw_object] = *id;
        return *id;
    }

    int64_t session_for(const observing::Group& g, std::optional<int64_t> project_id)
    {
        auto& st = db_.prepare(
            "SELECT id, setup_id FROM session WHERE session_date IS ? AND instrument IS ? AND telescope IS ? "
            "AND focal_length_mm IS ? AND filter_name IS ? AND project_id IS ? ORDER BY id LIMIT 1");
        st.bind_all(g.night, g.instrument, g.telescope, g.focal_length_mm, g.filter_name, project_id);
        std::optional<int64_t> id, setup_id;
        if (st.step()) {
            id = st.get_int(0);
            setup_id = st.get_opt_int(1);
        }
        st.reset();
        if (!id) {
            db::ObservingSession s;
            s.project_id = project_id;
            s.session_date = g.night;
            s.instrument = g.instrument;
            s.telescope = g.telescope;
            s.focal_length_mm = g.focal_length_mm;
            s.filter_name = g.filter_name;
            s.site_lat = g.site_lat;
            s.site_lon = g.site_lon;
            s.site_elev_m = g.site_elev_m;
            db::insert(db_, s);
            db_.flush();
            id = s.id;
            ++result_.sessions_created;
        }
        if (!setup_id) {
            if (auto match = matching_setup(g.instrument, g.telescope))
                db_.execute("UPDATE session SET setup_id = ? WHERE id = ?", *match, *id);
        }
        return *id;
    }

private:
    // The one named setup of the rig, through the confirmed equipment aliases;
    // setups and aliases are read once per scan, at the first block that needs them.
    std::optional<int64_t> matching_setup(const std::optional<std::string>& camera,
                                          const std::optional<std::string>& telescope)
    {
        if (!camera || camera->empty() || !telescope || telescope->empty()) return std::nullopt;
        if (!setups_) setups_.emplace(db_);
        return setups_->match(camera, telescope);
    }

    db::Session& db_;
    ScanResult& result_;
    std::map<std::string, int64_t> projects_;
    std::optional<equipment::SetupMatcher> setups_;
};

std::map<int64_t, db::Frame> frames_by_id(db::Session& db, std::vector<int64_t> ids)
{
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::map<int64_t, db::Frame> rows;
    for (size_t start = 0; start < ids.size(); start += ID_BATCH) {
        const size_t end = std::min(ids.size(), start + ID_BATCH);
        std::string clause = "WHERE id IN (";
        for (size_t i = start; i < end; ++i) clause += (i > start ? ", ?" : "?");
        clause += ")";
        auto& st = db::select_statement<db::Frame>(db, clause);
        int idx = 1;
        for (size_t i = start; i < end; ++i) st.bind(idx++, ids[i]);
        while (st.step()) {
            auto row = db::read_row<db::Frame>(st);
            rows.emplace(row.id, std::move(row));
        }
        st.reset();
    }
    return rows;
}

// How a frame's type decides its project.
enum class ProjectRule : uint8_t { Own, Pool, SessionBound };

ProjectRule project_rule(const std::optional<std::string>& frame_type)
{
    if (contains(POOL_FRAME_TYPES, frame_type)) return ProjectRule::Pool;
    if (contains(SESSION_BOUND_FRAME_TYPES, frame_type)) return ProjectRule::SessionBound;
    return ProjectRule::Own;
}

std::atomic<IndexRebuild> g_index_rebuild{IndexRebuild::Auto};

bool rebuild_indexes(db::Session& db, int64_t new_frames)
{
    switch (g_index_rebuild.load(std::memory_order_relaxed)) {
    case IndexRebuild::Always: return true;
    case IndexRebuild::Never: return false;
    case IndexRebuild::Auto: break;
    }
    if (new_frames == 0) return false;
    // The highest id bounds the rows from above without counting them.
    const int64_t held = db.scalar_int("SELECT max(id) FROM frame").value_or(0);
    return db::BulkWriteHold::worth_holding(held, new_frames);
}

bool hold_insert_trigger(int64_t new_frames)
{
    switch (g_index_rebuild.load(std::memory_order_relaxed)) {
    case IndexRebuild::Always: return true;
    case IndexRebuild::Never: return false;
    case IndexRebuild::Auto: break;
    }
    // Setting it aside and back changes the schema, which every statement of
    // the connection then prepares anew: not worth it for a few frames.
    return new_frames >= TRIGGER_HOLD_MINIMUM;
}

// Where a scan's frames are written, and the capture block and project of each.
struct RowPlace {
    int64_t location_id;
    const std::string& scanned_at;
    bool compute_hashes;
    const std::vector<std::optional<int64_t>>& session;
    const std::vector<std::optional<int64_t>>& project;
};

// Puts frame `index` as read over its row (a new one, or the row a known
// frame had).
void fill_row(db::Frame& row, ScannedFrame&& r, size_t index, const RowPlace& place)
{
    apply_metadata(row, std::move(r.meta));
    row.relative_path = std::move(r.relative_path);
    row.file_size_bytes = r.size;
    row.file_mtime = std::move(r.mtime);
    row.storage_location_id = place.location_id;
    row.scanned_at = place.scanned_at;
    row.scan_root_id = r.scan_root_id;
    if (r.purpose) {
        row.capture_purpose = r.purpose->first;
        row.capture_purpose_source = r.purpose->second;
    }
    // A checksum of the file's earlier content would be a false proof that
    // a copy of the new content is identical.
    row.file_hash = place.compute_hashes ? std::move(r.file_hash) : std::nullopt;
    row.session_id = place.session[index];
    row.project_id = place.project[index];
}

// A frame as the writer takes it: a new frame's row made whole, or a known
// frame's read, to be put over its row where the writer reads that.
struct ReadyFrame {
    db::Frame row;
    std::optional<ScannedFrame> known;
};

}  // namespace

namespace detail {

void persist(db::Session& db, int64_t location_id, const std::string& scanned_at, bool compute_hashes,
             std::vector<PackedFrame>& records, PackedBytes& packed_bytes, NewFrames new_frames, ScanResult& result)
{
    // Capture blocks and projects are decided over this scan's frames first,
    // so every frame row is written once, with its block and project.
    std::vector<ProjectRule> rules;
    rules.reserve(records.size());
    std::vector<int64_t> known_ids;
    std::vector<observing::Group> groups;
    {
        observing::SessionGrouper grouper;
        for (const auto& r : records) {
            const auto meta = r.observing_fields();
            rules.push_back(project_rule(meta.frame_type));
            grouper.add(meta);
        }
        groups = grouper.take();
    }
    auto only_session_bound = [&](const observing::Group& g) {
        return std::all_of(g.frames.begin(), g.frames.end(),
                           [&](size_t i) { return rules[i] == ProjectRule::SessionBound; });
    };
    Persister persister(db, result);
    std::vector<std::optional<int64_t>> group_project(groups.size());
    std::vector<int64_t> group_session(groups.size());
    std::map<NightKey, std::set<int64_t>> night_projects;
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const auto& g = groups[gi];
        if (targets::is_target(g.object) && !only_session_bound(g)) {
            group_project[gi] = persister.project_for(*g.object);
            night_projects[night_key(g)].insert(*group_project[gi]);
        }
        group_session[gi] = persister.session_for(g, group_project[gi]);
    }
    std::vector<std::optional<int64_t>> frame_session(records.size()), frame_project(records.size());
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const auto& g = groups[gi];
        std::optional<int64_t> fallback;
        auto it = night_projects.find(night_key(g));
        if (it != night_projects.end() && it->second.size() == 1) fallback = *it->second.begin();
        for (size_t i : g.frames) {
            frame_session[i] = group_session[gi];
            switch (rules[i]) {
            case ProjectRule::Pool: frame_project[i] = std::nullopt; break;
            case ProjectRule::SessionBound: frame_project[i] = group_project[gi] ? group_project[gi] : fallback; break;
            case ProjectRule::Own: frame_project[i] = group_project[gi]; break;
            }
        }
    }
    std::vector<ProjectRule>().swap(rules);
    std::vector<observing::Group>().swap(groups);

    // The new frames' names are indexed in bulk, not one by one by the trigger.
    db::NameSearchHold name_search(db);
    // A scan that adds many frames against what the catalogue holds (a first
    // scan, a large import) has the widest frame indexes built afresh after
    // its writes instead of growing them one random insert at a time. A scan
    // adding more than a few frames sets the idle insert trigger of the name
    // index aside: its mere presence makes every insert keep a statement journal.
    std::optional<db::BulkWriteHold> bulk_write;
    {
        std::vector<std::string> held;
        if (rebuild_indexes(db, new_frames.count)) held = BULK_BUILT_FRAME_INDEXES;
        if (hold_insert_trigger(new_frames.count)) {
            if (name_search.holding()) held.push_back(NAME_SEARCH_INSERT_TRIGGER);
            held.push_back(db::rollup::kBeforeInsertTrigger);
            held.push_back(db::rollup::kInsertTrigger);
            held.push_back(db::light_group_rollup::kBeforeInsertTrigger);
            held.push_back(db::light_group_rollup::kInsertTrigger);
            held.push_back(db::equipment_rollup::kInsertTrigger);
            // A new frame comes without a verdict, so the verdict lines'
            // insert trigger would be idle for every one of them; present,
            // it is compiled into each insert and costs it a sixth.
            held.push_back(db::verdict_lines::kInsertTrigger);
        }
        if (!held.empty()) bulk_write.emplace(db, held);
    }
    // While their insert triggers are held, the rollups take each batch
    // of new frames as it is inserted, from the rows in hand (a batch they
    // cannot sum from those is read back), before anything else is written:
    // an update of a known frame may sum its checksum's frames again. Known
    // frames read among a batch's new ones are thus written before the batch,
    // with the triggers held or not.
    auto is_held = [&](const char* trigger) {
        if (!bulk_write) return false;
        const auto names = bulk_write->held();
        return std::find(names.begin(), names.end(), trigger) != names.end();
    };
    const bool rollup_held = is_held(db::rollup::kInsertTrigger);
    const bool light_groups_held = is_held(db::light_group_rollup::kInsertTrigger);
    const bool equipment_held = is_held(db::equipment_rollup::kInsertTrigger);
    const bool verdict_lines_held = is_held(db::verdict_lines::kInsertTrigger);
    // New frames go in by the batch, in the order read, so they are numbered as before.
    const RowPlace place{location_id, scanned_at, compute_hashes, frame_session, frame_project};
    // A new frame's row is made whole beside the writer, which only binds
    // and steps it, and let go there once written.
    MadeAhead<ReadyFrame, std::vector<db::Frame>> ready(records.size(), [&](size_t i) {
        ReadyFrame made;
        ScannedFrame r = records[i].unpack();
        if (r.known_id) {
            made.known = std::move(r);
            return made;
        }
        fill_row(made.row, std::move(r), i, place);
        // Written as text the writer binds where it lies.
        if (made.row.processing_evidence)
            made.row.processing_evidence = json_preserialised(json_dumps(*made.row.processing_evidence));
        return made;
    });
    std::vector<db::Frame> added;
    added.reserve(INSERT_BATCH);
    int64_t next_new_id = new_frames.first_id;
    auto write_added = [&] {
        // A frame with a verdict would need what the held trigger writes.
        if (verdict_lines_held && std::any_of(added.begin(), added.end(), [](const db::Frame& row) {
                return row.analysis_detail.has_value();
            }))
            throw std::logic_error("a scan inserts frames with a verdict while the verdict lines' trigger is held");
        if (added.empty()) return;
        db::insert_rows(db, added);
        // Their headers were written under these ids while they were read.
        if (added.front().id != next_new_id)
            throw std::logic_error("a scan's new frames were numbered otherwise than their headers");
        next_new_id += int64_t(added.size());
        db::rollup_batch::add_new_rows(db, added, {rollup_held, light_groups_held, equipment_held});
        // The rows are done with: their names go to the index as they are.
        for (auto& row : added) name_search.add(row.id, std::move(row.file_name));
        result.frames_added += int64_t(added.size());
        std::vector<db::Frame> spent;
        spent.reserve(INSERT_BATCH);
        spent.swap(added);
        ready.let_go(std::move(spent));
    };
    for (size_t i = 0; i < records.size(); ++i) {
        // The packed frames are let go together once all are written: freed
        // one by one among the row writes, their buffers left holes that the
        // writes only partly filled, and the scan's peak memory was higher.
        ReadyFrame& r = ready.take(i);
        if (!r.known) {
            added.push_back(std::move(r.row));
            if (added.size() == INSERT_BATCH) write_added();
            continue;
        }
        db::Frame row;
        const int64_t known_id = *r.known->known_id;
        if (auto known = frames_by_id(db, {known_id}); !known.empty()) row = std::move(known.begin()->second);
        fill_row(row, std::move(*r.known), i, place);
        r.known.reset();
        if (row.id) {
            db::update(db, row);
            ++result.frames_updated;
        } else {
            added.push_back(std::move(row));
            if (added.size() == INSERT_BATCH) write_added();
        }
    }
    write_added();
    ready.finish();
    std::vector<PackedFrame>().swap(records);
    packed_bytes = PackedBytes();
    name_search.finish();
    if (bulk_write) bulk_write->finish();
    db.flush();
}

// Both questions are answered from indexes holding the filter column: the
// frame rows themselves, wide with their headers, are never read.
std::vector<std::string> register_filters(db::Session& db)
{
    std::set<std::string> existing;
    {
        auto& st = db.prepare("SELECT raw_name FROM filter_definition");
        while (st.step()) existing.insert(st.get_text(0));
        st.reset();
    }
    std::set<std::string> names;
    {
        auto& st = db.prepare("SELECT DISTINCT filter FROM frame WHERE filter IS NOT NULL");
        while (st.step()) {
            std::string name = st.get_text(0);
            if (!is_blank(name)) names.insert(name);
        }
        st.reset();
    }
    // Whether a raw light lacks a filter matters only while the name for it is
    // not defined. The "+" keeps the frame-type index out of the plan: through
    // it every light row would be read, when the search finds none.
    if (!existing.count(filters::NO_FILTER_NAME)) {
        std::string lights = selections::raw_lights();
        const auto type_term = lights.find("frame_type = ");
        if (type_term != std::string::npos) lights.insert(type_term, "+");
        if (db.scalar_int("SELECT 1 FROM frame WHERE " + lights + " AND (filter IS NULL OR filter = '') LIMIT 1"))
            names.insert(filters::NO_FILTER_NAME);
    }
    std::vector<std::string> added;
    for (const auto& name : names) {  // std::set orders UTF-8 bytes: code-point order
        if (existing.count(name)) continue;
        db::FilterDefinition row;
        row.raw_name = name;
        db::insert(db, row);
        added.push_back(name);
    }
    db.flush();
    return added;
}

}  // namespace detail

void set_index_rebuild(IndexRebuild choice) { g_index_rebuild.store(choice); }

}  // namespace keldary::scanner
