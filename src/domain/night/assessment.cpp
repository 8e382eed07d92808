// The window assessment: every project light of a capture block judged against
// the window of each line its filter passes, the frame's flag derived from the
// line verdicts, and the verdict written into the frame row.
//
// A run reads everything it needs in bulk (blocks, the lights' judged columns,
// sites, filter definitions, background scores, project positions), models each
// night once, and keeps the verdicts in a compact form; only then does it take
// the writer lock and write them, one prepared UPDATE per frame, each guarded
// so that a verdict a person made meanwhile is never written over.
#include "domain/night/assessment.h"

#include "base/errors.h"
#include "base/processors.h"
#include "base/text.h"
#include "base/timeutil.h"
#include "db/bulk_write_hold.h"
#include "db/capture_rollup.h"
#include "db/engine.h"
#include "db/light_group_rollup.h"
#include "db/models.h"
#include "db/page_cache_hold.h"
#include "db/sqlite.h"
#include "db/verdict_context.h"
#include "db/verdict_lines.h"
#include "domain/context/filters.h"
#include "domain/context/sites.h"
#include "domain/ingest/observing.h"
#include "domain/night/analysis_options.h"
#include "domain/night/assessment_settings.h"
#include "domain/night/quality.h"
#include "domain/sky/targets.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <exception>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <thread>
#include <tuple>
#include <unordered_map>

namespace keldary::assessment {

namespace {

// The columns of a light the run reads; never the raw header.
struct RunLight {
    int64_t id = 0;
    int64_t session_id = 0;
    std::optional<std::string> captured_at;
    std::optional<double> exposure;
    std::optional<std::string> filter;
    std::optional<double> ra;
    std::optional<double> dec;
    std::optional<double> site_lon;
    bool science = true;  // purpose absent or "science": counts for the field centre
    std::string source;
    std::optional<Json> sky_measured;
    // The model verdict the row holds, as a fingerprint (see `verdict_print`).
    std::optional<uint64_t> stored;
    bool stored_included = false;  // the row's status
    bool stored_excluded = false;
};

struct RunBlock {
    db::ObservingSession row;
    std::optional<sites::ResolvedSite> site;
};

// One judged band of a filter with the windows its lines are judged against.
struct BandWindows {
    night::EvalFilter band;
    night::Intervals model;     // configured modelled window, cut to the altitude window
    night::Intervals measured;  // configured altitude window, for lines judged on measured sky
    double model_minutes = 0.0;
    double measured_minutes = 0.0;
};

// What a modelled block hands to the write phase, shared by its frames.
struct BlockText {
    std::vector<std::string> detail_heads;  // per filter: the detail up to `"lines": `
    // Per filter: the stored context its written rows refer to (the detail
    // head without `"lines": `), 0 until the first of them is written.
    std::vector<int64_t> contexts;
    std::string reason_tail;  // from "; site " to the profile
    // Per filter: the key and width of each line its frames are judged on, in order.
    std::vector<std::vector<std::pair<std::string, double>>> lines;
    std::vector<std::string> total_names;  // per filter: its name in the per-line totals
};

// One line verdict of a frame as the run keeps it until it writes: a million
// judged lights are held at once, so the line's key and width, shared by the
// block's frames of one filter, stay with the block.
struct KeptLine {
    double coverage = 0.0;
    double window_minutes = 0.0;
    double measured_mag = 0.0;  // these three only when judged on measured sky
    double threshold_mag = 0.0;
    double error_mag = 0.0;
    bool usable = false;
    bool measured = false;
};

struct PendingVerdict {
    int64_t frame_id = 0;
    uint32_t block = 0;       // index into the run's BlockText
    uint32_t first_line = 0;  // index into the run's kept lines
    uint16_t filter = 0;      // index into the block's detail heads
    uint16_t line_count = 0;
    bool keep = false;
    bool outlier = false;
    bool status_stays = false;  // the row's status is the new one
    double seconds = 0.0;
    std::optional<double> background_z;
    std::optional<uint64_t> stored;  // the row's model verdict when it was read
};

struct PendingClear {
    int64_t frame_id = 0;
    const char* reason = nullptr;
};

// Nights worked out together before their blocks are judged: enough to keep
// every processor busy, few enough that their models stay small in memory.
constexpr size_t NIGHTS_AT_ONCE = 64;

// Blocks are read a stretch at a time: their lights, then their background
// scores, which read the same frame rows again. When a stretch's rows outgrow
// the run's page cache, the first read pushes out its own earliest pages and
// the second fetches every row anew (a million lights read their rows three
// times instead of twice), so a stretch is sized by the lights the one before
// it held: these many, at up to three pages a row, stay within the cache.
constexpr size_t LIGHTS_READ_AT_ONCE = 8192;
constexpr size_t FIRST_BLOCKS_READ = 64;

double exposure_seconds_of(const RunLight& light)
{
    return light.exposure && *light.exposure > 0.0 ? *light.exposure : 0.0;
}

// A night the model refuses ends the run; the message says which block and night.
std::string night_failure(int64_t block_id, const std::string& date, const std::exception& e)
{
    return "capture block " + std::to_string(block_id) + ", night " + date + ": " + e.what();
}

// The catalogue's change count as the connection last saw it, read without a
// statement: it moves when a transaction of the connection begins after
// another connection committed, and when the connection itself commits.
std::optional<uint32_t> data_version(db::Session& db)
{
    unsigned int version = 0;
    if (sqlite3_file_control(db.conn().handle(), "main", SQLITE_FCNTL_DATA_VERSION, &version) != SQLITE_OK)
        return std::nullopt;
    return version;
}

bool overwritable(const std::string& source) { return source == SOURCE_AUTO || source == SOURCE; }

// A verdict's status, reason and detail, the detail's computing time left out:
// a stored verdict with the fingerprint of a new one is the same verdict, and
// its row is left as it is. The time's value is the text between the quotes
// after the first `"computed_at": "`; inside a JSON string every quote is
// escaped, so only a key can match.
uint64_t verdict_print(std::string_view status, std::string_view reason, std::string_view detail)
{
    static constexpr std::string_view key = "\"computed_at\": \"";
    std::string_view head = detail, tail;
    if (const size_t at = detail.find(key); at != std::string_view::npos) {
        const size_t value = at + key.size();
        const size_t end = detail.find('"', value);
        head = detail.substr(0, value);
        tail = end == std::string_view::npos ? std::string_view() : detail.substr(end);
    }
    const std::hash<std::string_view> hash;
    uint64_t print = 0xcbf29ce484222325ull;
    for (const std::string_view part : {status, reason, head, tail}) {
        // Lengths go in too, so that text moving between parts changes the print.
        for (const uint64_t x : {uint64_t(hash(part)), uint64_t(part.size())}) {
            print ^= x + 0x9e3779b97f4a7c15ull + (print << 6) + (print >> 2);
            print *= 0x100000001b3ull;
        }
    }
    return print;
}

std::string id_marks(size_t n)
{
    std::string marks;
    for (size_t i = 0; i < n; ++i) marks += i ? ",?" : "?";
    return marks;
}

std::string line_part(const LineVerdict& v)
{
    std::string part = v.line + (v.usable ? " in" : " out");
    if (v.sky_source == SKY_MEASURED && v.measured_mag && v.threshold_mag) {
        part += " (measured " + format_fixed(*v.measured_mag, 2) + "\u00b1" +
            format_fixed(v.error_mag.value_or(0.0), 2) + " vs " + format_g(*v.threshold_mag) + ", " +
            format_percent0(v.coverage) + " high enough";
        if (!v.decisive()) part += ", inside its own error bar";
        part += ")";
    } else {
        part += " (" + format_percent0(v.coverage) + ")";
    }
    return part;
}

std::string outlier_part(double z)
{
    char buf[64];
    std::snprintf(buf, sizeof buf, "%+.1f", z);
    return std::string("; ") + REASON_OUTLIER + " (" + buf + "\u03c3)";
}

// The night model is costly, and each night's is independent of the others':
// the nights (and the skies of the targets watched in them) a stretch of
// blocks needs are worked out together on several threads, then taken by the
// judging in block order. Blocks of one site position, zone and date share
// the night, and blocks of that night at one position (one per filter, say)
// share the target's path and its sky. A model that fails keeps its error
// for the block that asks for it, as if it had been worked out there.
class NightModels {
public:
    // Notes a night and a target's sky in it for the next `work_out`.
    void want(const sites::ResolvedSite& site, const std::string& date, double ra_deg, double dec_deg, double sqm)
    {
        auto [it, fresh] = index_.try_emplace(key_of(site, date), nights_.size());
        if (fresh) {
            Night n;
            n.lat = site.latitude;
            n.lon = site.longitude;
            n.tz = site.timezone.value_or("");
            n.date = date;
            nights_.push_back(std::move(n));
        }
        Night& night = nights_[it->second];
        for (const Sky& s : night.skies)
            if (s.ra == ra_deg && s.dec == dec_deg && s.sqm == sqm) return;
        night.skies.push_back({ra_deg, dec_deg, sqm, nullptr, nullptr});
    }
    size_t wanted() const { return nights_.size(); }

    void work_out(int threads)
    {
        if (nights_.empty()) return;
        std::atomic<size_t> next{0};
        auto work = [&] {
            for (size_t i = next++; i < nights_.size(); i = next++) work_out(nights_[i]);
        };
        const size_t helpers = std::min(nights_.size(), size_t(std::max(threads, 1))) - 1;
        std::vector<std::thread> pool;
        pool.reserve(helpers);
        for (size_t i = 0; i < helpers; ++i) pool.emplace_back(work);
        work();
        for (auto& t : pool) t.join();
    }

    std::shared_ptr<const night::NightResult> night(const sites::ResolvedSite& site, const std::string& date) const
    {
        const Night& n = find(site, date);
        if (n.failure) std::rethrow_exception(n.failure);
        return n.result;
    }

    std::shared_ptr<const night::SkyResult> sky(const sites::ResolvedSite& site, const std::string& date, double ra_deg,
                                                double dec_deg, double sqm) const
    {
        const Night& n = find(site, date);
        if (n.failure) std::rethrow_exception(n.failure);
        for (const Sky& s : n.skies) {
            if (s.ra != ra_deg || s.dec != dec_deg || s.sqm != sqm) continue;
            if (s.failure) std::rethrow_exception(s.failure);
            return s.result;
        }
        throw RuntimeError("the sky of a target was not worked out");
    }

    void clear()
    {
        nights_.clear();
        index_.clear();
    }

private:
    using Key = std::tuple<double, double, std::string, std::string>;
    struct Sky {
        double ra, dec, sqm;
        std::shared_ptr<const night::SkyResult> result;
        std::exception_ptr failure;
    };
    struct Night {
        double lat = 0.0, lon = 0.0;
        std::string tz, date;
        std::vector<Sky> skies;
        std::shared_ptr<const night::NightResult> result;
        std::exception_ptr failure;
    };

    static Key key_of(const sites::ResolvedSite& site, const std::string& date)
    {
        return {site.latitude, site.longitude, site.timezone.value_or(""), date};
    }

    const Night& find(const sites::ResolvedSite& site, const std::string& date) const
    {
        auto it = index_.find(key_of(site, date));
        if (it == index_.end()) throw RuntimeError("the night " + date + " was not worked out");
        return nights_[it->second];
    }

    static void work_out(Night& n)
    {
        try {
            n.result = std::make_shared<const night::NightResult>(night::compute_night(n.lat, n.lon, n.date, n.tz));
        } catch (...) {
            n.failure = std::current_exception();
            return;
        }
        for (Sky& s : n.skies) {
            try {
                const night::TargetResult target = night::compute_target(*n.result, s.ra, s.dec);
                s.result = std::make_shared<const night::SkyResult>(night::compute_sky(*n.result, target, s.sqm));
            } catch (...) {
                s.failure = std::current_exception();
            }
        }
    }

    std::vector<Night> nights_;
    std::map<Key, size_t> index_;
};

class Run {
public:
    Run(db::Session& db, const settings::AssessmentSettings& settings) : db_(db), settings_(settings) {}

    AssessmentResult go(const std::optional<std::vector<int64_t>>& session_ids, const ProgressFn& progress);

private:
    void load_shared();
    std::vector<RunBlock> load_blocks(const std::optional<std::vector<int64_t>>& session_ids);
    std::vector<RunLight> load_lights(const std::vector<int64_t>& block_ids);
    std::unordered_map<int64_t, double> load_scores(const std::vector<int64_t>& block_ids);
    const std::vector<night::EvalFilter>& bands_of(const std::string& raw_name);
    void judge_block(const RunBlock& block, const std::vector<const RunLight*>& lights,
                     const std::unordered_map<int64_t, double>& scores, const std::optional<std::string>& date);
    void skip_block(const char* reason, const std::vector<const RunLight*>& lights);
    TargetPosition position_of(const RunBlock& block, const std::vector<const RunLight*>& lights) const;
    void want_night(const RunBlock& block, const std::vector<const RunLight*>& lights,
                    const std::optional<std::string>& date);
    void skip_frame(const RunLight& light, const char* reason);
    void write_all();
    std::vector<LineVerdict> lines_of(const PendingVerdict& v) const;

    db::Session& db_;
    const settings::AssessmentSettings& settings_;
    AssessmentResult result_;
    std::vector<db::ObservingSite> sites_;
    std::unordered_map<std::string, std::vector<night::EvalFilter>> bands_;
    std::unordered_map<int64_t, std::pair<double, double>> project_positions_;
    NightModels nights_;
    std::vector<BlockText> texts_;
    std::vector<PendingVerdict> verdicts_;
    std::vector<KeptLine> lines_;  // the verdicts' lines, each verdict's in a row
    std::vector<PendingClear> clears_;
    std::set<std::string> noted_;
    std::optional<uint32_t> read_version_;  // the catalogue's change count the reads saw
};

void Run::load_shared()
{
    {
        auto st = db_.conn().prepare("SELECT " + db::column_list<db::ObservingSite>() + " FROM observing_site");
        while (st->step()) sites_.push_back(db::read_row<db::ObservingSite>(*st));
    }
    {
        // Read by hand, so that a malformed stored "lines" leaves that filter
        // undescribed instead of ending the run.
        auto st = db_.conn().prepare("SELECT raw_name, kind, lines, effective_width_nm FROM filter_definition");
        while (st->step()) {
            db::FilterDefinition def;
            def.raw_name = st->get_text(0);
            def.kind = st->get_text(1);
            if (!st->is_null(2)) def.lines = json_try_loads(st->get_text(2));
            def.effective_width_nm = st->get_opt_double(3);
            bands_[def.raw_name] = filters::bands_for_definition(def);
        }
    }
    {
        auto st = db_.conn().prepare("SELECT id, ra, dec FROM project WHERE ra IS NOT NULL AND dec IS NOT NULL");
        while (st->step()) project_positions_[st->get_int(0)] = {st->get_double(1), st->get_double(2)};
    }
}

std::vector<RunBlock> Run::load_blocks(const std::optional<std::vector<int64_t>>& session_ids)
{
    const std::string head =
        "SELECT id, project_id, session_date, site_lat, site_lon, site_id, analysis_config FROM session";
    std::vector<RunBlock> blocks;
    auto read = [&](db::Statement& st) {
        while (st.step()) {
            RunBlock b;
            b.row.id = st.get_int(0);
            b.row.project_id = st.get_opt_int(1);
            b.row.session_date = st.get_opt_text(2);
            b.row.site_lat = st.get_opt_double(3);
            b.row.site_lon = st.get_opt_double(4);
            b.row.site_id = st.get_opt_int(5);
            if (!st.is_null(6)) b.row.analysis_config = json_try_loads(st.get_text(6));
            blocks.push_back(std::move(b));
        }
    };
    if (!session_ids) {
        auto st = db_.conn().prepare(head);
        read(*st);
    } else {
        std::vector<int64_t> ids(*session_ids);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (size_t from = 0; from < ids.size(); from += db::kMaxBoundIds) {
            const size_t to = std::min(ids.size(), from + db::kMaxBoundIds);
            auto st = db_.conn().prepare(head + " WHERE id IN (" + id_marks(to - from) + ")");
            for (size_t i = from; i < to; ++i) st->bind(int(i - from + 1), ids[i]);
            read(*st);
        }
    }
    return blocks;
}

std::vector<RunLight> Run::load_lights(const std::vector<int64_t>& block_ids)
{
    std::vector<RunLight> lights;
    if (block_ids.empty()) return lights;
    auto st = db_.conn().prepare(
        "SELECT id, session_id, captured_at, exposure_seconds, filter, frame_ra_deg, frame_dec_deg, site_lon, "
        "capture_purpose, analysis_status_source, sky_measured, analysis_status, analysis_status_reason, " +
        db::verdict_context::detail_sql("frame") + " FROM frame WHERE session_id IN (" + id_marks(block_ids.size()) +
        ") AND frame_type = 'light' AND processing_origin IS NULL "
        "AND (capture_purpose IS NULL OR capture_purpose != 'auxiliary') ORDER BY session_id, id");
    for (size_t i = 0; i < block_ids.size(); ++i) st->bind(int(i + 1), block_ids[i]);
    while (st->step()) {
        RunLight l;
        l.id = st->get_int(0);
        l.session_id = st->get_int(1);
        l.captured_at = st->get_opt_text(2);
        l.exposure = st->get_opt_double(3);
        l.filter = st->get_opt_text(4);
        l.ra = st->get_opt_double(5);
        l.dec = st->get_opt_double(6);
        l.site_lon = st->get_opt_double(7);
        const auto purpose = st->get_opt_text(8);
        l.science = !purpose || *purpose == "science";
        l.source = st->get_text(9);
        if (!st->is_null(10) && settings_.use_measured_sky()) l.sky_measured = json_try_loads(st->get_text(10));
        l.stored_included = st->get_text_view(11) == STATUS_INCLUDED;
        l.stored_excluded = st->get_text_view(11) == STATUS_EXCLUDED;
        if (l.source == SOURCE && !st->is_null(11) && !st->is_null(12) && !st->is_null(13))
            l.stored = verdict_print(st->get_text_view(11), st->get_text_view(12), st->get_text_view(13));
        lights.push_back(std::move(l));
    }
    return lights;
}

std::unordered_map<int64_t, double> Run::load_scores(const std::vector<int64_t>& block_ids)
{
    std::unordered_map<int64_t, double> scores;
    for (const auto& q : quality::frame_quality(db_, quality::DEFAULT_OUTLIER_Z, block_ids))
        scores[q.frame_id] = q.background_z;
    return scores;
}

const std::vector<night::EvalFilter>& Run::bands_of(const std::string& raw_name)
{
    static const std::vector<night::EvalFilter> none;
    auto it = bands_.find(raw_name);
    return it == bands_.end() ? none : it->second;
}

void Run::skip_frame(const RunLight& light, const char* reason)
{
    ++result_.unassessed;
    result_.seconds_unassessed += exposure_seconds_of(light);
    ++result_.skipped_frames[reason];
    // Only a model verdict is taken back; "auto" and hand verdicts keep their columns.
    if (light.source == SOURCE) clears_.push_back({light.id, reason});
}

void Run::skip_block(const char* reason, const std::vector<const RunLight*>& lights)
{
    ++result_.sessions_skipped[reason];
    for (const RunLight* light : lights) skip_frame(*light, reason);
}

TargetPosition Run::position_of(const RunBlock& block, const std::vector<const RunLight*>& lights) const
{
    std::vector<std::pair<double, double>> pointings;
    for (const RunLight* l : lights)
        if (l->science && l->ra && l->dec) pointings.emplace_back(*l->ra, *l->dec);
    const auto [ra, dec] = targets::median_pointing(pointings);
    if (ra && dec) return {ra, dec, "frames"};
    if (block.row.project_id) {
        if (auto it = project_positions_.find(*block.row.project_id); it != project_positions_.end())
            return {it->second.first, it->second.second, "project"};
    }
    return {};
}

// Notes the night a block will be judged in, when it gets that far.
void Run::want_night(const RunBlock& block, const std::vector<const RunLight*>& lights,
                     const std::optional<std::string>& date)
{
    if (lights.empty() || !block.site || !date) return;
    const TargetPosition position = position_of(block, lights);
    if (!position.ra_deg || !position.dec_deg) return;
    nights_.want(*block.site, *date, *position.ra_deg, *position.dec_deg, block.site->sqm);
}

void Run::judge_block(const RunBlock& block, const std::vector<const RunLight*>& lights,
                      const std::unordered_map<int64_t, double>& scores, const std::optional<std::string>& date)
{
    if (lights.empty()) return;
    if (!block.site) return skip_block(SKIP_NO_SITE, lights);
    const sites::ResolvedSite& site = *block.site;
    const settings::AssessmentSettings tunables = site.thresholds_for(settings_);
    if (!date) return skip_block(SKIP_NO_NIGHT, lights);

    const TargetPosition position = position_of(block, lights);
    if (!position.ra_deg || !position.dec_deg) return skip_block(SKIP_NO_POINTING, lights);

    std::shared_ptr<const night::NightResult> night_ptr;
    std::shared_ptr<const night::SkyResult> sky_ptr;
    try {
        night_ptr = nights_.night(site, *date);
        sky_ptr = nights_.sky(site, *date, *position.ra_deg, *position.dec_deg, site.sqm);
    } catch (const ValueError& e) {
        throw ValueError(night_failure(block.row.id, *date, e));
    } catch (const LookupError& e) {
        throw LookupError(night_failure(block.row.id, *date, e));
    } catch (const std::exception& e) {
        throw RuntimeError(night_failure(block.row.id, *date, e));
    }
    const night::NightResult& night = *night_ptr;
    const night::SkyResult& sky = *sky_ptr;
    ++result_.sessions;

    const auto computed_at = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    Json common = Json::object();
    common["model"] = SOURCE;
    common["computed_at"] = format_iso_utc(SysMicros(computed_at), false);
    common["site"] = site.as_record();
    common["settings"] = tunables.as_record();
    Json night_record = Json::object();
    night_record["date"] = *date;
    night_record["window_start"] = format_iso_utc(*night::to_datetime(night.window_start_ms));
    night_record["window_end"] = format_iso_utc(*night::to_datetime(night.window_end_ms));
    night_record["moon_illumination"] = round_half_even(night.moon_illumination, 1);
    night_record["astronomical_night_minutes"] = round_half_even(night.night_minutes, 1);
    common["night"] = std::move(night_record);
    Json target_record = Json::object();
    target_record["ra_deg"] = round_half_even(*position.ra_deg, 5);
    target_record["dec_deg"] = round_half_even(*position.dec_deg, 5);
    target_record["source"] = position.source;
    common["target"] = std::move(target_record);

    const night::WindowSettings window = tunables.window();
    const night::Intervals altitude = night::above_altitude(sky, window);

    // The block's filters in the order first met, with their bands; a light
    // without a filter value is judged with the definition of the empty name.
    std::vector<std::optional<std::string>> filter_values;
    std::unordered_map<std::string, uint16_t> filter_index;
    auto filter_key = [](const std::optional<std::string>& value) { return value ? "=" + *value : std::string(); };
    std::vector<std::string> line_keys;
    for (const RunLight* l : lights) {
        if (filter_index.count(filter_key(l->filter))) continue;
        filter_index[filter_key(l->filter)] = static_cast<uint16_t>(filter_values.size());
        filter_values.push_back(l->filter);
        for (const auto& band : bands_of(l->filter.value_or("")))
            if (std::find(line_keys.begin(), line_keys.end(), band.key) == line_keys.end())
                line_keys.push_back(band.key);
    }
    const analysis_options::NightAnalysisOptions options =
        analysis_options::for_session(block.row, line_keys, tunables.aggregate(), tunables.min_coverage());
    const std::optional<std::string>& zone = site.timezone;

    std::vector<std::vector<BandWindows>> windows(filter_values.size());
    for (size_t f = 0; f < filter_values.size(); ++f) {
        for (const auto& band : bands_of(filter_values[f].value_or(""))) {
            const analysis_options::LineOption option = options.line(band.key);
            if (!option.enabled()) continue;
            BandWindows w;
            w.band = band;
            w.model = analysis_options::configured_segments(night::worthwhile_segments(sky, band, window), option,
                                                            night, zone, altitude);
            w.measured = analysis_options::configured_segments(altitude, option, night, zone, altitude);
            w.model_minutes = night::duration_minutes(w.model);
            w.measured_minutes = night::duration_minutes(w.measured);
            windows[f].push_back(std::move(w));
            const double floor = night::minimum_sky_brightness(band, window);
            if (site.sqm < floor) {
                std::string note = site.name + " is SQM " + format_fixed(site.sqm, 2) + "; " + band.label + " needs " +
                    format_fixed(floor, 2) +
                    " or darker before its window can open at all. Measure the site, or lower the threshold.";
                if (noted_.insert(note).second) result_.notes.push_back(std::move(note));
            }
        }
    }

    // Texts shared by the block's frames, rendered once.
    BlockText text;
    const Json config_record = options.as_record();
    for (const auto& value : filter_values) {
        Json head = common;
        head["filter"] = value ? Json(*value) : Json(nullptr);
        head["analysis_config"] = config_record;
        head["lines"] = Json::array();
        std::string dumped = json_dumps(head);
        dumped.resize(dumped.size() - 3);  // drop "[]}" so the frame's lines follow
        text.detail_heads.push_back(std::move(dumped));
        text.contexts.push_back(0);
        text.total_names.push_back(value && !value->empty() ? *value : "-");
    }
    for (const auto& filter_windows : windows) {
        auto& lines = text.lines.emplace_back();
        for (const BandWindows& w : filter_windows) lines.emplace_back(w.band.key, w.band.bandwidth_nm);
    }
    text.reason_tail = "; site " + site.name + " (SQM " + format_fixed(site.sqm, 2) + "); T_BB " +
        format_g(tunables.threshold_broadband()) + " / T_NB " + format_g(tunables.threshold_narrowband()) +
        ", min alt " + format_g(tunables.min_altitude_deg()) + " deg, coverage " +
        format_percent0(options.min_coverage());
    if (!options.name().empty()) text.reason_tail += "; profile " + options.name();
    const uint32_t block_text = static_cast<uint32_t>(texts_.size());
    texts_.push_back(std::move(text));

    const bool all_lines = options.aggregate() == analysis_options::AGGREGATE_ALL;
    const auto limit = settings_.max_background_z();
    std::vector<LineVerdict> lines;
    for (const RunLight* lp : lights) {
        const RunLight& light = *lp;
        const double seconds = exposure_seconds_of(light);
        result_.seconds_total += seconds;
        if (!overwritable(light.source)) {
            ++result_.protected_;
            continue;
        }
        const uint16_t f = filter_index.at(filter_key(light.filter));
        if (windows[f].empty()) {
            skip_frame(light, SKIP_FILTER);
            continue;
        }
        const auto exposure = exposure_interval(light.captured_at, light.exposure);
        if (!exposure) {
            skip_frame(light, SKIP_NO_TIME);
            continue;
        }
        if (exposure->start < night.window_start_ms || exposure->end > night.window_end_ms) {
            skip_frame(light, SKIP_OUTSIDE);
            continue;
        }
        const auto measured = settings_.use_measured_sky() ? measured_lines(light.sky_measured)
                                                           : std::map<std::string, std::pair<double, double>>{};
        PendingVerdict v;
        v.frame_id = light.id;
        v.block = block_text;
        v.filter = f;
        v.seconds = seconds;
        v.stored = light.stored;
        lines.clear();
        for (const BandWindows& w : windows[f]) {
            LineVerdict line;
            line.line = w.band.key;
            line.bandwidth_nm = w.band.bandwidth_nm;
            auto m = measured.find(w.band.key);
            if (m == measured.end()) {
                line.coverage = coverage(*exposure, w.model);
                line.usable = line.coverage >= options.min_coverage();
                line.window_minutes = w.model_minutes;
            } else {
                const double threshold =
                    w.band.broadband ? tunables.threshold_broadband() : tunables.threshold_narrowband();
                line.coverage = coverage(*exposure, w.measured);
                line.usable = line.coverage >= options.min_coverage() && m->second.first >= threshold;
                line.window_minutes = w.measured_minutes;
                line.sky_source = SKY_MEASURED;
                line.measured_mag = m->second.first;
                line.threshold_mag = threshold;
                line.error_mag = m->second.second;
            }
            lines.push_back(std::move(line));
        }
        v.keep = all_lines ? std::all_of(lines.begin(), lines.end(), [](const auto& l) { return l.usable; })
                           : std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.usable; });
        if (auto s = scores.find(light.id); s != scores.end()) {
            v.background_z = s->second;
            if (limit && s->second > *limit) {
                v.keep = false;
                v.outlier = true;
                for (auto& line : lines) {
                    LineVerdict plain;
                    plain.line = line.line;
                    plain.bandwidth_nm = line.bandwidth_nm;
                    plain.window_minutes = line.window_minutes;
                    plain.coverage = line.coverage;
                    line = std::move(plain);
                }
            }
        }
        v.status_stays = v.keep ? light.stored_included : light.stored_excluded;
        v.first_line = static_cast<uint32_t>(lines_.size());
        v.line_count = static_cast<uint16_t>(lines.size());
        for (const LineVerdict& line : lines) {
            KeptLine kept;
            kept.coverage = line.coverage;
            kept.window_minutes = line.window_minutes;
            kept.usable = line.usable;
            kept.measured = line.sky_source == SKY_MEASURED;
            if (kept.measured) {
                kept.measured_mag = line.measured_mag.value_or(0.0);
                kept.threshold_mag = line.threshold_mag.value_or(0.0);
                kept.error_mag = line.error_mag.value_or(0.0);
            }
            lines_.push_back(kept);
        }
        verdicts_.push_back(v);
    }
}

std::vector<LineVerdict> Run::lines_of(const PendingVerdict& v) const
{
    const auto& bands = texts_[v.block].lines[v.filter];
    std::vector<LineVerdict> lines(v.line_count);
    for (size_t n = 0; n < lines.size(); ++n) {
        const KeptLine& kept = lines_[v.first_line + n];
        LineVerdict& line = lines[n];
        line.line = bands[n].first;
        line.bandwidth_nm = bands[n].second;
        line.window_minutes = kept.window_minutes;
        line.coverage = kept.coverage;
        line.usable = kept.usable;
        if (kept.measured) {
            line.sky_source = SKY_MEASURED;
            line.measured_mag = kept.measured_mag;
            line.threshold_mag = kept.threshold_mag;
            line.error_mag = kept.error_mag;
        }
    }
    return lines;
}

// Where a detail head ends in the text the run renders once per block and
// filter; the stored context is the head without it.
constexpr std::string_view kLinesKey = "\"lines\": ";

// The rows written by one statement each between two folds of the rollups
// when their triggers are held: as many as one fold binds.
constexpr size_t ROWS_PER_FOLD = db::kMaxBoundIds;

// A run writing at least this many rows holds the per-row triggers of the
// rollups and of the narrow verdict lines, and keeps the rollups itself, a
// fold for each stretch of rows. The rollups' triggers run three statements
// for every row; the narrow lines' one rewrites a whole frame row a second
// time wherever a new detail leaves the lines as they were (a rerun with new
// settings: that doubled its writing). Setting them aside changes the schema,
// which makes every other connection prepare its statements again, so a run
// over a few blocks keeps them.
constexpr size_t FOLD_FROM_ROWS = 1000;

// Per-row triggers a run that writes many verdicts holds. The rollups' only
// fire on a verdict; the narrow lines' would work out again what the run
// writes beside each detail itself; the shared heads' release would look for
// another row of each head a rewritten row lets go of, where the run removes
// the unreferenced heads once at its end.
const std::vector<std::string>& held_triggers()
{
    static const std::vector<std::string> names = {db::rollup::kUpdateTrigger, db::light_group_rollup::kUsableTrigger,
                                                   db::verdict_lines::kUpdateTrigger,
                                                   db::verdict_context::kReleaseTrigger};
    return names;
}

// Frames about to be written in place (their block, checksum and location
// left alone) taken out of a rollup, and added again once written; with the
// triggers in place, the triggers do it. Whether a light counts as usable
// changes only with its status, so the light-group rollup is folded only
// around rows whose status may change.
class RollupFold {
public:
    RollupFold(db::Session& db, bool folding) : db_(db), folding_(folding), verdicts_(db) {}
    // Only the frames' verdicts change between before() and after(): the
    // capture rollup's verdict sums are moved without reading the frames
    // through its view a second time.
    void before(const std::vector<int64_t>& ids, bool usable_too)
    {
        if (!folding_) return;
        verdicts_.take_out(ids);
        if (usable_too) db::light_group_rollup::fold_frames(db_, ids, false);
    }
    void after(const std::vector<int64_t>& ids, bool usable_too)
    {
        if (!folding_) return;
        verdicts_.add_back();
        if (usable_too) db::light_group_rollup::fold_frames(db_, ids, true);
    }
    void before_usable(const std::vector<int64_t>& ids)
    {
        if (folding_) db::light_group_rollup::fold_frames(db_, ids, false);
    }
    void after_usable(const std::vector<int64_t>& ids)
    {
        if (folding_) db::light_group_rollup::fold_frames(db_, ids, true);
    }

private:
    db::Session& db_;
    bool folding_;
    db::rollup::VerdictFold verdicts_;
};

void Run::write_all()
{
    if (verdicts_.empty() && clears_.empty()) return;
    db_.lock_for_writing();
    // A stored verdict that equals the new one is left alone without a
    // statement, unless another connection committed since the rows were
    // read: then the row may have been decided by hand meanwhile, and the
    // guarded UPDATE finds out.
    const bool unchanged_since_read = read_version_ && data_version(db_) == read_version_;
    // A verdict the row already holds keeps its stored detail, whenever it was
    // computed: the row stays byte for byte as it was, so SQLite writes none
    // of its pages, where a new computing time made every reassessment
    // rewrite every judged row.
    //
    // The row stores the detail's remainder (?6) and refers to the block's
    // shared head (?7); ?3 is the whole detail, compared with the stored one.
    const std::string stored_detail = db::verdict_context::detail_sql("frame");
    const std::string same_verdict = "analysis_status_source = 'orbel_window' AND analysis_status IS ?1 AND "
                                     "analysis_status_reason IS ?2 AND json_valid(" +
        stored_detail + ") AND json_remove(" + stored_detail + ", '$.computed_at') IS json_remove(?3, '$.computed_at')";
    const std::string detail_sets = "analysis_detail = CASE WHEN " + same_verdict +
        " THEN analysis_detail ELSE ?6 END, analysis_context_id = CASE WHEN " + same_verdict +
        " THEN analysis_context_id ELSE ?7 END, analysis_lines = ?5";
    auto& write = db_.prepare("UPDATE frame SET analysis_status = ?1, analysis_status_source = 'orbel_window', "
                              "analysis_status_reason = ?2, " +
                              detail_sets + " WHERE id = ?4 AND analysis_status_source IN ('auto', 'orbel_window')");
    // The same for a row whose status stays, without setting it: SQLite then
    // leaves alone the indexes that hold the status. Where the status was
    // changed meanwhile, the full statement decides.
    auto& write_keeping_status = db_.prepare(
        "UPDATE frame SET analysis_status_source = 'orbel_window', analysis_status_reason = ?2, " + detail_sets +
        " WHERE id = ?4 AND analysis_status_source IN ('auto', 'orbel_window') AND analysis_status = ?1");
    // The block's shared head is stored once its first row is written.
    auto& add_context = db_.prepare("INSERT INTO verdict_context (head) VALUES (?)");
    int64_t first_context = 0;  // the first head this run stores
    bool row_kept_by_hand = false;
    auto context_of = [&](const PendingVerdict& v) {
        BlockText& text = texts_[v.block];
        int64_t& id = text.contexts[v.filter];
        if (!id) {
            const std::string& head = text.detail_heads[v.filter];
            add_context.bind_all(std::string_view(head).substr(0, head.size() - kLinesKey.size()));
            add_context.run();
            add_context.reset();
            id = db_.last_insert_id();
            if (!first_context) first_context = id;
        }
        return id;
    };
    // Rows are written in the order they are stored, so that each table page
    // is changed once and not again after the page cache let it go.
    std::vector<uint32_t> order(verdicts_.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](uint32_t a, uint32_t b) { return verdicts_[a].frame_id < verdicts_[b].frame_id; });
    std::vector<char> stands(verdicts_.size(), 0);
    // One stretch of rows at a time: its texts made, the rows that need a
    // statement taken out of the rollups, written, and added again.
    struct RowWrite {
        uint32_t verdict = 0;
        std::string reason;
        std::string detail;
        std::string rest;  // what the row stores of the detail: from "lines" on
        std::string lines;
    };
    auto make_texts = [&](const PendingVerdict& v, RowWrite& w) {
        const BlockText& text = texts_[v.block];
        const std::vector<LineVerdict> lines = lines_of(v);
        Json records = Json::array();
        for (const auto& line : lines) records.push_back(line.as_record());
        w.detail = text.detail_heads[v.filter];
        w.detail += json_dumps(records);
        if (v.background_z) w.detail += ", \"background_z\": " + json_float(round_half_even(*v.background_z, 2));
        w.detail += "}";
        w.rest = "{" + w.detail.substr(text.detail_heads[v.filter].size() - kLinesKey.size());
        w.reason = "window ";
        for (size_t n = 0; n < lines.size(); ++n) w.reason += (n ? ", " : "") + line_part(lines[n]);
        w.reason += text.reason_tail;
        if (v.outlier) w.reason += outlier_part(*v.background_z);
    };
    // Whether the row already holds this verdict, the texts made.
    auto stands_as_stored = [&](const PendingVerdict& v, const RowWrite& w) {
        return unchanged_since_read && v.stored &&
            *v.stored == verdict_print(v.keep ? STATUS_INCLUDED : STATUS_EXCLUDED, w.reason, w.detail);
    };
    // Counted before anything is written, so that the triggers are held only
    // for a run that writes many rows. The count stops once that is known: the
    // rows left are compared as they are written, their texts made once.
    size_t rows_to_write = clears_.size();
    std::vector<char> compared(verdicts_.size(), 0);
    {
        RowWrite w;
        for (uint32_t i = 0; i < verdicts_.size() && rows_to_write < FOLD_FROM_ROWS; ++i) {
            const PendingVerdict& v = verdicts_[i];
            compared[i] = 1;
            if (unchanged_since_read && v.stored) {
                make_texts(v, w);
                if (stands_as_stored(v, w)) {
                    stands[i] = 1;
                    continue;
                }
            }
            ++rows_to_write;
        }
    }
    std::optional<db::BulkWriteHold> held;
    if (rows_to_write >= FOLD_FROM_ROWS) held.emplace(db_, held_triggers());
    // A catalogue taken down to an earlier revision may lack a rollup and
    // its trigger: then there is nothing to fold.
    const auto held_names = held ? held->held() : std::vector<std::string>();
    const bool holding_rollups =
        std::find(held_names.begin(), held_names.end(), db::rollup::kUpdateTrigger) != held_names.end() &&
        std::find(held_names.begin(), held_names.end(), db::light_group_rollup::kUsableTrigger) != held_names.end();
    if (held && !holding_rollups) {
        held->finish();
        held.reset();
    }
    const bool holding_contexts =
        std::find(held_names.begin(), held_names.end(), db::verdict_context::kReleaseTrigger) != held_names.end();
    RollupFold fold(db_, holding_rollups);
    // The rows of one stretch that need a statement, their texts made.
    struct Stretch {
        std::vector<RowWrite> writes;
        std::vector<int64_t> ids;
        std::vector<int64_t> status_ids;  // rows whose status the write sets
    };
    // Touches only the run's own verdicts and the stretch's entries of
    // `stands`, so it may run beside the writing of another stretch.
    auto prepare = [&](size_t from) {
        Stretch stretch;
        const size_t to = std::min(order.size(), from + ROWS_PER_FOLD);
        for (size_t k = from; k < to; ++k) {
            const uint32_t i = order[k];
            if (stands[i]) continue;
            const PendingVerdict& v = verdicts_[i];
            RowWrite w;
            w.verdict = i;
            make_texts(v, w);
            if (!compared[i] && stands_as_stored(v, w)) {
                stands[i] = 1;
                continue;
            }
            // The lines' narrow form, which the raw lights' verdict index holds in
            // place of the detail, by the catalogue's rule. Where the stored
            // detail stays (it differs only in its computing time) its lines are
            // these too.
            if (db::verdict_lines::detail_needed(w.detail)) {
                w.lines = std::string(db::verdict_lines::kDetailNeeded);
            } else {
                db::verdict_lines::NarrowLines narrow;
                const auto& bands = texts_[v.block].lines[v.filter];
                for (size_t n = 0; n < v.line_count; ++n)
                    narrow.add(lines_[v.first_line + n].usable, bands[n].first, bands[n].second);
                w.lines = narrow.text();
            }
            stretch.ids.push_back(v.frame_id);
            if (!v.status_stays) stretch.status_ids.push_back(v.frame_id);
            stretch.writes.push_back(std::move(w));
        }
        return stretch;
    };
    std::vector<const RowWrite*> fallbacks;
    std::vector<int64_t> fallback_ids;
    auto write_whole = [&](const RowWrite& w) {
        const PendingVerdict& v = verdicts_[w.verdict];
        write.bind_all(std::string(v.keep ? STATUS_INCLUDED : STATUS_EXCLUDED), w.reason, w.detail, v.frame_id, w.lines,
                       w.rest, context_of(v));
        write.run();
        write.reset();
        // No change: decided by hand while the run computed, and the hand verdict stands.
        stands[w.verdict] = db_.conn().changes() > 0;
        if (!stands[w.verdict]) row_kept_by_hand = true;
    };
    // The writer lock is held from here on: the texts of the next stretch are
    // made on a helper thread while this one is written, so that making them
    // (about a tenth of the writing) does not lengthen the hold.
    std::future<Stretch> next;
    if (!order.empty()) next = std::async(std::launch::async, prepare, size_t(0));
    for (size_t from = 0; from < order.size(); from += ROWS_PER_FOLD) {
        const Stretch stretch = next.get();
        if (from + ROWS_PER_FOLD < order.size()) next = std::async(std::launch::async, prepare, from + ROWS_PER_FOLD);
        const auto& writes = stretch.writes;
        const auto& ids = stretch.ids;
        const auto& status_ids = stretch.status_ids;
        fallbacks.clear();
        fallback_ids.clear();
        // Once a stretch is often enough: a stretch changes a few thousand
        // pages, far fewer than the run's page cache holds.
        if (held) held->keep_schema_pages();
        fold.before(ids, false);
        fold.before_usable(status_ids);
        for (const RowWrite& w : writes) {
            const PendingVerdict& v = verdicts_[w.verdict];
            if (!v.status_stays) {
                write_whole(w);
                continue;
            }
            write_keeping_status.bind_all(std::string(v.keep ? STATUS_INCLUDED : STATUS_EXCLUDED), w.reason, w.detail,
                                          v.frame_id, w.lines, w.rest, context_of(v));
            write_keeping_status.run();
            write_keeping_status.reset();
            if (db_.conn().changes() > 0) {
                stands[w.verdict] = 1;
                continue;
            }
            // The status was changed meanwhile: the whole statement decides, and
            // may set the status too.
            fallbacks.push_back(&w);
            fallback_ids.push_back(v.frame_id);
        }
        fold.before_usable(fallback_ids);
        for (const RowWrite* w : fallbacks) write_whole(*w);
        fold.after_usable(fallback_ids);
        fold.after_usable(status_ids);
        fold.after(ids, false);
    }
    // Totals in the order the verdicts were judged, so that sums of seconds
    // come out the same whatever order the rows were written in.
    for (size_t i = 0; i < verdicts_.size(); ++i) {
        const PendingVerdict& v = verdicts_[i];
        if (!stands[i]) {
            ++result_.protected_;
            continue;
        }
        if (v.keep) {
            ++result_.included;
            result_.seconds_included += v.seconds;
        } else {
            ++result_.excluded;
        }
        const std::string& filter_name = texts_[v.block].total_names[v.filter];
        for (const auto& line : lines_of(v)) {
            auto& entry = result_.per_line[filter_name + " / " + line.line];
            entry.second += v.seconds;
            if (line.usable) entry.first += v.seconds;
            if (line.sky_source == SKY_MEASURED) {
                ++result_.measured_lines;
                if (!line.decisive()) ++result_.undecided_lines;
            }
        }
    }
    std::sort(clears_.begin(), clears_.end(),
              [](const PendingClear& a, const PendingClear& b) { return a.frame_id < b.frame_id; });
    auto& clear = db_.prepare(
        "UPDATE frame SET analysis_status = 'included', analysis_status_source = 'auto', analysis_status_reason = ?, "
        "analysis_detail = NULL, analysis_context_id = NULL, analysis_lines = NULL WHERE id = ? AND "
        "analysis_status_source = 'orbel_window'");
    for (size_t from = 0; from < clears_.size(); from += ROWS_PER_FOLD) {
        const size_t to = std::min(clears_.size(), from + ROWS_PER_FOLD);
        std::vector<int64_t> ids;
        for (size_t k = from; k < to; ++k) ids.push_back(clears_[k].frame_id);
        if (held) held->keep_schema_pages();
        fold.before(ids, true);
        for (size_t k = from; k < to; ++k) {
            clear.bind_all(std::string("not assessed: ") + clears_[k].reason, clears_[k].frame_id);
            clear.run();
            clear.reset();
            if (db_.conn().changes() > 0) ++result_.reset;
        }
        fold.after(ids, true);
    }
    // With its trigger held, the heads the rewritten rows let go of are removed
    // here; a head stored for rows a person decided meanwhile goes too.
    if (held && holding_contexts)
        db::verdict_context::remove_unreferenced(db_);
    else if (row_kept_by_hand && first_context)
        db::verdict_context::remove_unreferenced(db_, first_context);
    if (held) held->finish();
    db_.flush();
}

AssessmentResult Run::go(const std::optional<std::vector<int64_t>>& session_ids, const ProgressFn& progress)
{
    if (session_ids && session_ids->empty()) return result_;
    std::vector<RunBlock> blocks = load_blocks(session_ids);
    // Every read of the run sees the snapshot its first read began.
    read_version_ = data_version(db_);
    if (blocks.empty()) return result_;
    load_shared();
    for (auto& b : blocks) b.site = sites::resolve_site(b.row, sites_);
    // Blocks of one place and night follow each other, so the night is modelled once for them.
    std::sort(blocks.begin(), blocks.end(), [](const RunBlock& a, const RunBlock& b) {
        auto key = [](const RunBlock& x) {
            return std::make_tuple(!x.site, x.site ? x.site->latitude : 0.0, x.site ? x.site->longitude : 0.0,
                                   x.site ? x.site->timezone.value_or("") : std::string(),
                                   x.row.session_date.value_or(""), x.row.id);
        };
        return key(a) < key(b);
    });
    const int total = static_cast<int>(blocks.size());
    int position = 0;
    const int threads = usable_processors();
    size_t stretch = FIRST_BLOCKS_READ;
    for (size_t from = 0, to = 0; from < blocks.size(); from = to) {
        to = std::min({blocks.size(), from + stretch, from + db::kMaxBoundIds});
        std::vector<int64_t> ids;
        for (size_t i = from; i < to; ++i) ids.push_back(blocks[i].row.id);
        const std::vector<RunLight> lights = load_lights(ids);
        const auto scores = load_scores(ids);
        stretch = std::max<size_t>(1, (to - from) * LIGHTS_READ_AT_ONCE / std::max<size_t>(1, lights.size()));
        std::unordered_map<int64_t, std::vector<const RunLight*>> by_block;
        for (const auto& l : lights) by_block[l.session_id].push_back(&l);
        static const std::vector<const RunLight*> no_lights;
        auto lights_of = [&](const RunBlock& block) -> const std::vector<const RunLight*>& {
            auto it = by_block.find(block.row.id);
            return it == by_block.end() ? no_lights : it->second;
        };
        std::vector<std::optional<std::string>> dates;
        dates.reserve(to - from);
        for (size_t i = from; i < to; ++i) {
            const RunBlock& block = blocks[i];
            std::vector<std::pair<std::optional<std::string>, std::optional<double>>> times;
            if (!block.row.session_date || block.row.session_date->empty())
                for (const RunLight* l : lights_of(block)) times.emplace_back(l->captured_at, l->site_lon);
            dates.push_back(night_date_for(block.row.session_date, block.row.site_lon, times));
        }
        for (size_t i = from; i < to;) {
            size_t end = i;
            for (; end < to && nights_.wanted() < NIGHTS_AT_ONCE; ++end)
                want_night(blocks[end], lights_of(blocks[end]), dates[end - from]);
            nights_.work_out(threads);
            for (; i < end; ++i) {
                const RunBlock& block = blocks[i];
                const auto& date = dates[i - from];
                judge_block(block, lights_of(block), scores, date);
                if (progress) progress(++position, total, block.row.id, date.value_or(""));
            }
            nights_.clear();
        }
    }
    write_all();
    return result_;
}

}  // namespace

bool LineVerdict::decisive() const
{
    if (!measured_mag || !threshold_mag) return true;
    return std::fabs(*measured_mag - *threshold_mag) > error_mag.value_or(0.0);
}

Json LineVerdict::as_record() const
{
    Json r = Json::object();
    r["line"] = line;
    r["bandwidth_nm"] = bandwidth_nm;
    r["window_minutes"] = round_half_even(window_minutes, 1);
    r["coverage"] = round_half_even(coverage, 4);
    r["usable"] = usable;
    r["sky_source"] = sky_source;
    if (sky_source == SKY_MEASURED) {
        r["measured_mag"] = measured_mag ? Json(round_half_even(*measured_mag, 3)) : Json(nullptr);
        r["threshold_mag"] = threshold_mag ? Json(*threshold_mag) : Json(nullptr);
        r["error_mag"] = round_half_even(error_mag.value_or(0.0), 3);
        r["decisive"] = decisive();
    }
    return r;
}

std::optional<night::Interval> exposure_interval(const std::optional<std::string>& captured_at,
                                                 std::optional<double> exposure_seconds)
{
    if (!captured_at) return std::nullopt;
    const auto micros = parse_iso_micros(*captured_at);
    if (!micros) return std::nullopt;
    const double start = static_cast<double>(*micros) / 1000.0;
    const double seconds = exposure_seconds && *exposure_seconds > 0.0 ? *exposure_seconds : 0.0;
    return night::Interval{start, start + seconds * 1000.0};
}

double coverage(const night::Interval& exposure, const night::Intervals& segments)
{
    const double length = exposure.end - exposure.start;
    if (length > 0.0) return night::overlap_ms(exposure, segments) / length;
    for (const auto& s : segments)
        if (exposure.start >= s.start && exposure.start < s.end) return 1.0;
    return 0.0;
}

TargetPosition target_position(db::Session& db, const db::ObservingSession& session)
{
    const auto [ra, dec] = targets::field_centre(db, session.id);
    if (ra && dec) return {ra, dec, "frames"};
    if (session.project_id) {
        auto& st = db.prepare("SELECT ra, dec FROM project WHERE id = ?");
        st.bind_all(*session.project_id);
        TargetPosition found;
        if (st.step() && !st.is_null(0) && !st.is_null(1)) found = {st.get_double(0), st.get_double(1), "project"};
        st.reset();
        if (found.ra_deg) return found;
    }
    return {std::nullopt, std::nullopt, "none"};
}

std::optional<std::string>
night_date_for(const std::optional<std::string>& session_date, std::optional<double> session_longitude,
               const std::vector<std::pair<std::optional<std::string>, std::optional<double>>>& light_times)
{
    if (session_date && !session_date->empty()) return session_date;
    for (const auto& [captured_at, longitude] : light_times) {
        auto night = observing::observing_night(captured_at, longitude ? longitude : session_longitude);
        if (night) return night;
    }
    return std::nullopt;
}

std::map<std::string, std::pair<double, double>> measured_lines(const std::optional<Json>& sky_measured)
{
    std::map<std::string, std::pair<double, double>> out;
    if (!sky_measured || !sky_measured->is_object()) return out;
    auto lines = sky_measured->find("lines");
    if (lines == sky_measured->end() || !lines->is_array()) return out;
    for (const auto& entry : *lines) {
        if (!entry.is_object()) continue;
        auto key = entry.find("line");
        auto value = entry.find("measured_mag");
        if (key == entry.end() || !key->is_string() || key->get<std::string>().empty()) continue;
        if (value == entry.end() || !value->is_number() || !std::isfinite(value->get<double>())) continue;
        double error = 0.0;
        if (auto e = entry.find("error_mag"); e != entry.end() && e->is_number() && std::isfinite(e->get<double>()))
            error = e->get<double>();
        out[key->get<std::string>()] = {value->get<double>(), error};
    }
    return out;
}

AssessmentResult assess(db::Session& db, const std::optional<std::vector<int64_t>>& session_ids,
                        const std::optional<settings::AssessmentSettings>& settings, const ProgressFn& progress)
{
    const settings::AssessmentSettings tunables = settings ? *settings : settings::load(db);
    // A run rewrites whole frame rows, raw headers and all: a page cache that
    // holds them spares the file system most of its reads.
    db::PageCacheHold page_cache(db, 128 * 1024);
    Run run(db, tunables);
    return run.go(session_ids, progress);
}

}  // namespace keldary::assessment
