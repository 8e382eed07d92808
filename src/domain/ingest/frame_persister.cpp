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
#include <exception>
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

}  // namespace

namespace detail {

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

}  // namespace detail

namespace {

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
std::atomic<bool> g_written_while_read{true};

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

// Where a scan's frames are written.
struct RowPlace {
    int64_t location_id;
    const std::string& scanned_at;
    bool compute_hashes;
};

// Puts a frame as read over its row (a new one, or the row a known frame
// had), in its capture block and project.
void fill_row(db::Frame& row, ScannedFrame&& r, std::optional<int64_t> session, std::optional<int64_t> project,
              const RowPlace& place)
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
    row.session_id = session;
    row.project_id = project;
}

// A new frame's row made whole under its id, as the writer binds it.
db::Frame new_row(const PackedFrame& frame, int64_t id, std::optional<int64_t> session, std::optional<int64_t> project,
                  const RowPlace& place)
{
    db::Frame row;
    fill_row(row, frame.unpack(), session, project, place);
    row.id = id;
    // Written as text the writer binds where it lies.
    if (row.processing_evidence) row.processing_evidence = json_preserialised(json_dumps(*row.processing_evidence));
    return row;
}

// A frame as the writer takes it after the read: a new frame's row made
// whole, a known frame's read, to be put over its row where the writer
// reads that.
struct ReadyFrame {
    db::Frame row;
    std::optional<ScannedFrame> known;
};

}  // namespace

namespace detail {

// What the writer keeps of each frame while the read goes on.
struct FrameWriter::Read {
    int64_t id;  // a new frame's, numbered as its header was; 0 for a known frame
    uint32_t group;
    ProjectRule rule;
    bool type_final;  // no frame still to be read can make it a dark flat
    bool stays;       // in its block, as a dark flat too
    bool dark;
};

FrameWriter::FrameWriter(db::Session& db, int64_t location_id, const std::string& scanned_at, bool compute_hashes,
                         const std::vector<PackedFrame>& records, int64_t new_files, db::NameSearchHold& names,
                         ScanResult& result)
    : db_(db), location_id_(location_id), scanned_at_(scanned_at), compute_hashes_(compute_hashes), records_(records),
      names_(names), result_(result), persister_(std::make_unique<Persister>(db, result)),
      next_new_id_(db.scalar_int("SELECT max(id) FROM frame").value_or(0) + 1), unwinding_(std::uncaught_exceptions())
{
    // A scan that adds many frames against what the catalogue holds (a first
    // scan, a large import) has the widest frame indexes built afresh after
    // its writes instead of growing them one random insert at a time. A scan
    // adding more than a few frames sets the idle insert trigger of the name
    // index aside: its mere presence makes every insert keep a statement
    // journal. Both are decided before the first frame is written, on the
    // files the catalogue does not know yet.
    std::vector<std::string> held;
    if (rebuild_indexes(db_, new_files)) held = BULK_BUILT_FRAME_INDEXES;
    if (hold_insert_trigger(new_files)) {
        if (names_.holding()) held.push_back(NAME_SEARCH_INSERT_TRIGGER);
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
    if (!held.empty()) bulk_write_.emplace(db_, held);
    // While their insert triggers are held, the rollups take each batch
    // of new frames as it is inserted, from the rows in hand (a batch they
    // cannot sum from those is read back), before anything else is written:
    // an update of a known frame may sum its checksum's frames again. Known
    // frames read among a batch's new ones are thus written before the batch,
    // with the triggers held or not.
    const auto now_held = bulk_write_ ? bulk_write_->held() : std::vector<std::string>{};
    auto is_held = [&](const char* trigger) {
        return std::find(now_held.begin(), now_held.end(), trigger) != now_held.end();
    };
    captures_held_ = is_held(db::rollup::kInsertTrigger);
    light_groups_held_ = is_held(db::light_group_rollup::kInsertTrigger);
    equipment_held_ = is_held(db::equipment_rollup::kInsertTrigger);
    verdict_lines_held_ = is_held(db::verdict_lines::kInsertTrigger);
    added_.reserve(INSERT_BATCH);
}

FrameWriter::~FrameWriter()
{
    // On an error's way out (a stop while reading included) the scan's whole
    // transaction rolls back, held indexes, triggers and names with it: a
    // stop need not wait for them to be made again first.
    if (std::uncaught_exceptions() > unwinding_) {
        if (bulk_write_) bulk_write_->leave_to_rollback();
        names_.leave_to_rollback();
    }
}

void FrameWriter::write_added()
{
    // A frame with a verdict would need what the held trigger writes.
    if (verdict_lines_held_ &&
        std::any_of(added_.begin(), added_.end(), [](const db::Frame& row) { return row.analysis_detail.has_value(); }))
        throw std::logic_error("a scan inserts frames with a verdict while the verdict lines' trigger is held");
    if (added_.empty()) return;
    db::insert_rows(db_, added_);
    db::rollup_batch::add_new_rows(db_, added_, {captures_held_, light_groups_held_, equipment_held_});
    result_.frames_added += int64_t(added_.size());
}

// The frames read so far are grouped as they come, in the order read. A
// block is made while the read goes on once nothing still to be read can
// change it or the blocks before it: it holds a frame that stays in it (a
// dark may yet prove a dark flat, of another block), no such dark read
// before its first frame may yet start a block of its own, and a target's
// block knows whether it has a project (it holds a frame that is neither a
// flat nor a dark). A new frame of a made block is written then, under the
// number its header has, unless its type or project waits for the whole
// read: a dark that may prove a dark flat, a flat outside any project's
// block (it takes the night's one project).
void FrameWriter::read(bool is_new, std::string_view file_name)
{
    // A new frame's name is indexed as it is read, beside the readers, not
    // in the write after the read, where the scan's one thread works alone.
    if (is_new) names_.add(next_new_id_, std::string(file_name));
    const size_t number = records_.size() - 1;
    const auto meta = records_.back().observing_fields();
    const size_t group = grouper_.add(meta);
    if (group == permanent_.size()) {
        permanent_.push_back(false);
        bound_only_.push_back(true);
    }
    const auto settles = dark_flats_.note_in_order(meta, number);
    const bool type_final = dark_flats_.settled(meta);
    const ProjectRule rule = project_rule(meta.frame_type);
    bool stays = true;
    if (!type_final) {
        // As a dark flat it would have its filter, and so another block: a
        // block of its own where none has that key yet.
        auto as_dark_flat = meta;
        as_dark_flat.frame_type = fits_reader::FRAME_DARK_FLAT;
        if (observing::session_filter(as_dark_flat)) {
            stays = false;
            if (!grouper_.has_group_of(as_dark_flat)) open_darks_.insert(number);
        }
    }
    reads_.push_back({is_new ? next_new_id_++ : 0, uint32_t(group), rule, type_final, stays,
                      meta.frame_type == fits_reader::FRAME_DARK});
    if (stays) permanent_[group] = true;
    if (type_final && rule != ProjectRule::SessionBound) bound_only_[group] = false;
    for (size_t dark : settles) {
        Read& settled = reads_[dark];
        settled.type_final = true;
        permanent_[settled.group] = true;
        bound_only_[settled.group] = false;
        open_darks_.erase(dark);
    }
    if (g_written_while_read.load(std::memory_order_relaxed)) write_settled();
}

bool FrameWriter::make_groups_through(size_t group)
{
    const auto& groups = grouper_.groups();
    while (made_groups_ <= group) {
        const auto& g = groups[made_groups_];
        // Its first frame stays first, and no block may yet start before it.
        const Read& first = reads_[g.frames.front()];
        if (!first.type_final && !first.stays) return false;
        if (!open_darks_.empty() && *open_darks_.begin() < g.frames.front()) return false;
        if (!permanent_[made_groups_]) return false;
        const bool target = targets::is_target(g.object);
        if (target && bound_only_[made_groups_]) return false;
        std::optional<int64_t> project;
        if (target) project = persister_->project_for(*g.object);
        early_groups_.push_back({persister_->session_for(g, project), project});
        ++made_groups_;
    }
    return true;
}

void FrameWriter::write_settled()
{
    const RowPlace place{location_id_, scanned_at_, compute_hashes_};
    while (settled_ < reads_.size()) {
        const Read& read = reads_[settled_];
        if (!read.id) {
            ++settled_;
            continue;
        }
        if (!make_groups_through(read.group)) return;
        const EarlyGroup& g = early_groups_[read.group];
        std::optional<int64_t> project;
        bool waits = !read.type_final;
        switch (read.rule) {
        case ProjectRule::Pool: break;
        case ProjectRule::Own: project = g.project; break;
        case ProjectRule::SessionBound:
            project = g.project;
            waits = waits || !project;
            break;
        }
        if (waits) {
            waiting_.push_back(settled_++);
            continue;
        }
        added_.push_back(new_row(records_[settled_], read.id, g.session, project, place));
        ++settled_;
        if (added_.size() == INSERT_BATCH) {
            write_added();
            added_.clear();
        }
    }
}

void FrameWriter::finish(std::vector<PackedFrame>& records, PackedBytes& packed_bytes, NewFrames new_frames)
{
    write_added();
    added_.clear();
    if (new_frames.first_id + new_frames.count != next_new_id_)
        throw std::logic_error("a scan's new frames were numbered otherwise than their headers");
    // Darks taken at the flats' exposure are dark flats. Every frame read
    // was noted as it came: only the darks are asked.
    int64_t dark_flats = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        if (!reads_[i].dark || !dark_flats_.is_dark_flat(records[i].observing_fields())) continue;
        records[i].set_frame_type(fits_reader::FRAME_DARK_FLAT);
        ++dark_flats;
    }
    result_.dark_flats_reclassified += dark_flats;
    // Capture blocks and projects are decided over this scan's frames, dark
    // flats known, so every frame row is written once, with its block and
    // project; the blocks made while the read went on are found again.
    // Without a dark flat, the blocks are those the frames were grouped in
    // as they were read.
    std::vector<ProjectRule> rules;
    rules.reserve(records.size());
    std::vector<observing::Group> groups;
    if (!dark_flats) {
        for (const Read& read : reads_) rules.push_back(read.rule);
        groups = grouper_.take();
    } else {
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
    std::vector<std::optional<int64_t>> group_project(groups.size());
    std::vector<int64_t> group_session(groups.size());
    std::map<NightKey, std::set<int64_t>> night_projects;
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const auto& g = groups[gi];
        if (targets::is_target(g.object) && !only_session_bound(g)) {
            group_project[gi] = persister_->project_for(*g.object);
            night_projects[night_key(g)].insert(*group_project[gi]);
        }
        group_session[gi] = persister_->session_for(g, group_project[gi]);
        // A block made while the read went on is this one, or frames were
        // written in another's.
        if (gi < early_groups_.size() &&
            (early_groups_[gi].session != group_session[gi] || early_groups_[gi].project != group_project[gi]))
            throw std::logic_error("a scan placed frames in a block before its blocks were final");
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

    // The frames still to write, in the order read: the new ones the read
    // could not settle, and every known one.
    std::vector<uint32_t> rest;
    {
        auto waiting = waiting_.begin();
        for (size_t i = 0; i < records.size(); ++i) {
            const bool waited = waiting != waiting_.end() && *waiting == i;
            if (waited) ++waiting;
            if (i >= settled_ || !reads_[i].id || waited) rest.push_back(uint32_t(i));
        }
    }
    std::vector<size_t>().swap(waiting_);
    const RowPlace place{location_id_, scanned_at_, compute_hashes_};
    // A new frame's row is made whole beside the writer, which only binds
    // and steps it, and let go there once written.
    MadeAhead<ReadyFrame, std::vector<db::Frame>> ready(rest.size(), [&](size_t k) {
        const size_t i = rest[k];
        ReadyFrame made;
        if (reads_[i].id)
            made.row = new_row(records[i], reads_[i].id, frame_session[i], frame_project[i], place);
        else
            made.known = records[i].unpack();
        return made;
    });
    std::vector<db::Frame> gone;
    auto write_batch = [&] {
        write_added();
        std::vector<db::Frame> spent;
        spent.reserve(INSERT_BATCH);
        spent.swap(added_);
        ready.let_go(std::move(spent));
    };
    for (size_t k = 0; k < rest.size(); ++k) {
        // The packed frames are let go together once all are written: freed
        // one by one among the row writes, their buffers left holes that the
        // writes only partly filled, and the scan's peak memory was higher.
        ReadyFrame& r = ready.take(k);
        if (!r.known) {
            added_.push_back(std::move(r.row));
            if (added_.size() == INSERT_BATCH) write_batch();
            continue;
        }
        db::Frame row;
        const int64_t known_id = *r.known->known_id;
        if (auto known = frames_by_id(db_, {known_id}); !known.empty()) row = std::move(known.begin()->second);
        const size_t i = rest[k];
        fill_row(row, std::move(*r.known), frame_session[i], frame_project[i], place);
        r.known.reset();
        if (row.id) {
            db::update(db_, row);
            ++result_.frames_updated;
        } else {
            // Gone since the walk: written as new after the new frames,
            // whose numbers are their headers'.
            gone.push_back(std::move(row));
        }
    }
    write_added();
    added_ = std::move(gone);
    write_added();
    // Their names go to the index as they are: they were read as known frames.
    for (auto& row : added_) names_.add(row.id, std::move(row.file_name));
    ready.finish();
    std::vector<Read>().swap(reads_);
    std::vector<PackedFrame>().swap(records);
    packed_bytes = PackedBytes();
    names_.finish();
    if (bulk_write_) bulk_write_->finish();
    db_.flush();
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

void set_frames_written_while_read(bool early) { g_written_while_read.store(early); }

}  // namespace keldary::scanner
