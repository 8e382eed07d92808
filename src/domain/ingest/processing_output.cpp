/*
 * Records the processing files a scan has found, in two phases held together by described_at.
 * record first takes stock from directory data alone, matching each entry to a known row or adding
 * one, and commits. It then describes the rows that need it, opening XISF files and master logs,
 * and commits in batches. A row whose described_at is NULL still awaits that second phase, which
 * is how a stopped pass is picked up later. Last, reroute_projects assigns projects across the
 * whole table. classify_file judges by name only, and note_open reports opens to an optional
 * observer.
 */
#include "domain/ingest/processing_output.h"

#include "base/json.h"
#include "base/logs.h"
#include "base/text.h"
#include "base/timeutil.h"
#include "db/engine.h"
#include "domain/ingest/file_paths.h"
#include "domain/ingest/pipeline_conventions.h"
#include "domain/ingest/volumes.h"
#include "domain/ingest/xisf.h"
#include "domain/sky/targets.h"

#include <QString>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <unordered_map>
#include <unordered_set>

namespace fs = std::filesystem;

namespace keldary::processing_output {

namespace {

const log::Logger& logger() { return log::get("keldary.domain.processing_output"); }

// Guards g_observer. The atomic flag beside it lets note_open return without taking the lock while
// no observer is set.
std::mutex g_observer_mutex;
std::atomic<bool> g_observing{false};
OpenObserver g_observer;

// The suffix of a file name from its last "." on, lower-cased; a name whose
// only "." is its first character has none.
std::string lower_suffix(const std::string& name)
{
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {};
    return QString::fromStdString(name.substr(dot)).toLower().toStdString();
}

std::string lower(const std::string& text) { return QString::fromStdString(text).toLower().toStdString(); }

// A plain substring test in which case counts; classify_file lower-cases the stem before calling
// it.
bool contains_any(const std::string& text, const std::vector<std::string>& markers)
{
    return std::any_of(markers.begin(), markers.end(),
                       [&](const std::string& m) { return text.find(m) != std::string::npos; });
}

bool is_pipeline_format(const std::string& suffix)
{
    return std::find(PIPELINE_FORMATS.begin(), PIPELINE_FORMATS.end(), suffix) != PIPELINE_FORMATS.end();
}

// Rows written with Windows separators or another letter case are the same file.
std::string fold_key(const std::string& stored)
{
    std::string path = stored;
    std::replace(path.begin(), path.end(), '\\', '/');
    // A path that has no canonical form is folded as it stands, so every row still gets a key.
    auto canonical = volumes::try_canonical_relative_path(path);
    return casefold(canonical ? *canonical : path);
}

// The time is kept as text because it is compared with the text stored in file_mtime.
struct FileStat {
    int64_t size = 0;
    std::string mtime;
};

// Follows symbolic links, so size and time are those of the target. The error text is set only on
// failure.
std::optional<FileStat> stat_file(const fs::path& path, std::string& error)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    // Nanoseconds since the epoch: 5 seconds and 20 nanoseconds give "5000000020". A change within
    // one second shows where the file system records it.
    const int64_t ns = int64_t(info.st_mtim.tv_sec) * 1000000000LL + int64_t(info.st_mtim.tv_nsec);
    return FileStat{int64_t(info.st_size), std::to_string(ns)};
}

// Stored as a JSON array, the form reroute_projects needs to add or remove its note.
std::string evidence_text(const std::vector<std::string>& evidence)
{
    Json list = Json::array();
    for (const auto& e : evidence) list.push_back(e);
    return json_dumps(list);
}

// A row as it stood when the pass began; later updates in the pass are not copied back here.
struct KnownArtifact {
    int64_t id = 0;
    std::string relative_path;
    std::optional<int64_t> scan_root_id;
    std::optional<int64_t> file_size_bytes;
    std::optional<std::string> file_mtime;
    bool described = false;
};

// Every row of the location, found by exact stored path first and by its
// folded form otherwise, so a row is never renamed onto another row's path.
struct KnownArtifacts {
    // Both indexes hold positions in this vector, and lookups hand out pointers into it. No row
    // may be added once lookups have begun.
    std::vector<KnownArtifact> rows;
    std::unordered_map<std::string, size_t> by_exact;
    std::unordered_map<std::string, std::vector<size_t>> by_folded;  // in the order read
    std::vector<char> claimed;                                       // by an entry of this pass

    KnownArtifact* exact(const std::string& relative_path)
    {
        if (auto it = by_exact.find(relative_path); it != by_exact.end()) return &rows[it->second];
        return nullptr;
    }
    // A row no entry names exactly, folding alike, that may be this file's.
    KnownArtifact* folded(const std::string& folded_path, const std::function<bool(const KnownArtifact&)>& may_take)
    {
        // Candidates are tried from the highest id down. The claimed test comes first because
        // may_take can go to the disk.
        auto it = by_folded.find(folded_path);
        if (it == by_folded.end()) return nullptr;
        for (auto at = it->second.rbegin(); at != it->second.rend(); ++at)
            if (!claimed[*at] && may_take(rows[*at])) return &rows[*at];
        return nullptr;
    }
    // The pointer must come from this object's rows, since its distance from the start is the
    // index.
    void claim(const KnownArtifact* row) { claimed[size_t(row - rows.data())] = 1; }
};

KnownArtifacts load_known(db::Session& db, int64_t location_id)
{
    KnownArtifacts known;
    auto& st =
        db.prepare("SELECT id, relative_path, scan_root_id, file_size_bytes, file_mtime, described_at IS NOT NULL "
                   "FROM pipeline_artifact WHERE storage_location_id = ? ORDER BY id");
    st.bind_all(location_id);
    while (st.step()) {
        known.rows.push_back(
            {st.get_int(0), st.get_text(1), st.get_opt_int(2), st.get_opt_int(3), st.get_opt_text(4), st.get_bool(5)});
        const size_t index = known.rows.size() - 1;
        // If one path is stored twice, the row with the higher id wins.
        known.by_exact[known.rows.back().relative_path] = index;
        known.by_folded[fold_key(known.rows.back().relative_path)].push_back(index);
    }
    st.reset();
    known.claimed.assign(known.rows.size(), 0);
    return known;
}

// A file the describing phase opens.
struct ToOpen {
    int64_t id = 0;
    fs::path path;
    std::string relative_path;
    std::string file_name;
};

// A row described in the current batch.
struct Described {
    int64_t id = 0;
    fs::path path;
    std::string file_name;
    bool is_master = false;
};

// Sends ids in groups so that no statement carries more than 501 placeholders: 1200 ids take three
// updates of 500, 500 and 200. An empty list runs nothing.
void refresh_stamps(db::Session& db, const std::string& scanned_at, const std::vector<int64_t>& ids)
{
    constexpr size_t batch = 500;
    for (size_t start = 0; start < ids.size(); start += batch) {
        const size_t end = std::min(ids.size(), start + batch);
        std::string sql = "UPDATE pipeline_artifact SET scanned_at = ? WHERE id IN (";
        for (size_t i = start; i < end; ++i) sql += i > start ? ", ?" : "?";
        sql += ")";
        auto& st = db.prepare(sql);
        st.bind(1, scanned_at);
        // Placeholder 1 is the time stamp, so the ids start at 2.
        int idx = 2;
        for (size_t i = start; i < end; ++i) st.bind(idx++, ids[i]);
        st.run();
    }
}

// Master frame counts of the batch's masters, read from their run's logs:
// keyed by the log folder, since two runs write masters of the same name.
void attach_master_counts(db::Session& db, const std::vector<Described>& batch)
{
    // Grouping by folder means each run's logs are read once per batch, however many of its
    // masters are in it.
    std::map<fs::path, std::vector<const Described*>> by_folder;
    for (const auto& d : batch) {
        if (!d.is_master) continue;
        if (auto logs = pipeline::log_directory(d.path)) by_folder[*logs].push_back(&d);
    }
    for (const auto& [folder, masters] : by_folder) {
        std::vector<fs::path> logs;
        std::error_code ec;
        // A listing error ends the loop without throwing, and the logs found up to then are still
        // used.
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".log") == 0) logs.push_back(it->path());
        }
        // Directory order is not defined. Sorting makes the result repeatable: for a master named
        // in several logs, the last log by name gives the count.
        std::sort(logs.begin(), logs.end());
        std::map<std::string, long long> counts;
        for (const auto& log_path : logs) {
            note_open(log_path);
            for (const auto& [name, n] : pipeline::master_frame_counts(log_path)) counts[name] = n;
        }
        for (const Described* d : masters) {
            // Stays empty when no log names the master, and the update then replaces any older
            // count with NULL.
            std::optional<int64_t> count;
            if (auto it = counts.find(d->file_name); it != counts.end()) count = int64_t(it->second);
            db.execute("UPDATE pipeline_artifact SET master_frame_count = ? WHERE id = ?", count, d->id);
        }
    }
}

// Counts are attached before the commit, so a batch's descriptions and its master counts are
// committed together.
void write_down(db::Session& db, std::vector<Described>& batch)
{
    db.flush();
    attach_master_counts(db, batch);
    db.commit_and_continue();
    batch.clear();
}

}  // namespace

// Keys are in lower case with the dot, the form lower_suffix returns. A suffix missing here makes
// classify_file give no classification.
const std::map<std::string, std::string>& suffix_kinds()
{
    static const std::map<std::string, std::string> kinds{
        {".xisf", KIND_INTERMEDIATE}, {".xdrz", KIND_INTERMEDIATE}, {".tif", KIND_INTERMEDIATE},
        {".tiff", KIND_INTERMEDIATE}, {".jpg", KIND_PREVIEW},       {".jpeg", KIND_PREVIEW},
        {".png", KIND_PREVIEW},       {".bmp", KIND_PREVIEW},       {".webp", KIND_PREVIEW},
        {".psd", KIND_DOCUMENT},      {".psb", KIND_DOCUMENT},      {".xcf", KIND_DOCUMENT},
        {".pxi", KIND_DOCUMENT},
    };
    return kinds;
}

// Flag and function change under one lock. An empty observer switches reporting off.
void set_open_observer(OpenObserver observer)
{
    std::lock_guard lock(g_observer_mutex);
    g_observing.store(bool(observer));
    g_observer = std::move(observer);
}

// The observer is tested again under the lock because it may have been removed since the flag was
// read. It runs with the lock held, so it must not call note_open or set_open_observer itself.
void note_open(const fs::path& path)
{
    if (!g_observing.load(std::memory_order_relaxed)) return;
    std::lock_guard lock(g_observer_mutex);
    if (g_observer) g_observer(path);
}

// Checks the flag first so that no path object is built while nobody listens.
void note_open(const std::string& path)
{
    if (g_observing.load(std::memory_order_relaxed)) note_open(fs::path(path));
}

// The suffix sets the kind and the name may then override it, each step adding its reason to the
// evidence. The file itself is not touched.
std::optional<Classification> classify_file(const fs::path& path)
{
    const std::string name = path.filename().string();
    const std::string suffix = lower_suffix(name);
    if (suffix.empty()) return std::nullopt;
    const auto& kinds = suffix_kinds();
    auto it = kinds.find(suffix);
    if (it == kinds.end()) return std::nullopt;
    Classification c{it->second, {suffix + " is not a format a camera writes"}};
    const std::string stem = lower(name.substr(0, name.size() - suffix.size()));
    // Only an intermediate can become a stack, so a .jpg with a stack marker stays a preview. The
    // stack test comes first and wins when an intermediate's name carries markers of both sorts.
    if (c.kind == KIND_INTERMEDIATE && contains_any(stem, STACK_MARKERS)) {
        c.kind = KIND_STACK;
        c.evidence.push_back(NAMED_LIKE_STACK);
    } else if (contains_any(stem, PREVIEW_MARKERS)) {
        c.kind = KIND_PREVIEW;
        c.evidence.push_back(NAMED_LIKE_PREVIEW);
    }
    return c;
}

// Entries that vanish or repeat do not end the pass. A stop request is honoured only while
// describing, so the stock-taking is complete by then.
ArtifactTally record(db::Session& db, const db::StorageLocation& location, const std::vector<ProcessingEntry>& entries,
                     std::optional<int64_t> scan_root_id, const std::string& scanned_at, const FileCallback& on_file,
                     const StopTest& should_stop, bool skip_xisf, bool volume_folds_case)
{
    ArtifactTally tally;

    // Stock-taking: directory entries only, never an open.
    KnownArtifacts known = load_known(db, location.id);
    std::vector<ToOpen> to_open;
    std::vector<int64_t> stamp_only;
    const int64_t n = int64_t(entries.size());
    // Rows named exactly by an entry are that entry's.
    for (const ProcessingEntry& entry : entries)
        if (const KnownArtifact* k = known.exact(entry.relative_path)) known.claim(k);
    // Decides whether an entry may take over a row stored under another spelling. A backslash in
    // the stored path is enough; otherwise, where case matters, the row's own file must be gone.
    auto may_take = [&](const KnownArtifact& row) {
        if (volume_folds_case || row.relative_path.find('\\') != std::string::npos) return true;
        // On a volume that keeps case apart, only a row whose own file is gone.
        struct stat info {};
        const fs::path own = file_ops::absolute_source(row.relative_path, location.last_known_mount);
        // lstat does not follow links, so a dangling link still counts as present. Other errors,
        // such as a denied folder, do not prove that the file is gone.
        return ::lstat(own.c_str(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR);
    };
    for (int64_t i = 1; i <= n; ++i) {
        const ProcessingEntry& entry = entries[size_t(i - 1)];
        if (i % LOG_EVERY == 0 || i == n)
            logger().info("at processing file " + std::to_string(i) + " of " + std::to_string(n) + ": " +
                          entry.path.string());
        std::string error;
        auto st = stat_file(entry.path, error);
        if (!st) {
            // Gone since the walk: the frames are committed and the rest of the
            // output is worth recording; the next scan sees what is there.
            logger().warning("processing file passed over, it can no longer be queried (" + error +
                             "): " + entry.path.string());
            continue;
        }
        // Reached only after a successful stat, so vanished files are left out of the totals.
        tally.count(entry.classification.kind, st->size);
        const std::string file_name = entry.path.filename().string();
        const std::string evidence = evidence_text(entry.classification.evidence);
        KnownArtifact* k = known.exact(entry.relative_path);
        // The entry's path is only case-folded here, so it has to be canonical already to meet the
        // keys made by fold_key. Claiming the row makes a second entry that folds alike get a row
        // of its own.
        if (!k && (k = known.folded(casefold(entry.relative_path), may_take))) known.claim(k);
        int64_t id = 0;
        if (k) {
            id = k->id;
            // Size and time must both be stored and equal; a row lacking either counts as changed.
            const bool unchanged =
                k->file_size_bytes && *k->file_size_bytes == st->size && k->file_mtime && *k->file_mtime == st->mtime;
            if (unchanged) {
                ++tally.unchanged;
                // Nothing is left to read for such a file. If path and scan root also stand, only
                // the time stamp changes and is written in bulk later; otherwise the row is
                // updated singly with the new path or the missing scan root.
                if (k->described) {
                    if (k->relative_path == entry.relative_path && k->scan_root_id)
                        stamp_only.push_back(k->id);
                    else
                        db.execute("UPDATE pipeline_artifact SET relative_path = ?, scanned_at = ?, "
                                   "scan_root_id = coalesce(scan_root_id, ?) WHERE id = ?",
                                   entry.relative_path, scanned_at, scan_root_id, k->id);
                    continue;
                }
                // Same file as before but not yet described, so it goes on to the full update and
                // is queued for opening.
                ++tally.backfilled;
            }
            // Clearing described_at sends the row back to the second phase. If the pass stops
            // before reaching it, the next scan sees it as undescribed even though size and time
            // match. coalesce keeps the scan root already recorded.
            db.execute("UPDATE pipeline_artifact SET relative_path = ?, scanned_at = ?, "
                       "scan_root_id = coalesce(scan_root_id, ?), file_name = ?, file_size_bytes = ?, file_mtime = ?, "
                       "kind = ?, evidence = ?, described_at = NULL WHERE id = ?",
                       entry.relative_path, scanned_at, scan_root_id, file_name, st->size, st->mtime,
                       entry.classification.kind, evidence, k->id);
        } else {
            db.execute("INSERT INTO pipeline_artifact (storage_location_id, scan_root_id, relative_path, file_name, "
                       "file_size_bytes, file_mtime, kind, evidence, scanned_at, created_at) "
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                       location.id, scan_root_id, entry.relative_path, file_name, st->size, st->mtime,
                       entry.classification.kind, evidence, scanned_at, now_iso());
            // Read straight after the insert, before another insert can replace it.
            id = db.last_insert_id();
            ++tally.added;
        }
        // The row keeps its NULL described_at, so a later pass without the skip opens the file.
        // Until then cleanup_candidates leaves its run out.
        if (skip_xisf && lower_suffix(file_name) == xisf::SUFFIX) {
            ++tally.skipped;
            continue;
        }
        to_open.push_back({id, entry.path, entry.relative_path, file_name});
    }
    // The stock-taking is committed before any file is opened, so a stop or failure while
    // describing does not lose it.
    refresh_stamps(db, scanned_at, stamp_only);
    db.flush();
    db.commit_and_continue();
    logger().info(std::to_string(n) + " processing files recorded, " + std::to_string(to_open.size()) +
                  " of them to open, " + std::to_string(tally.skipped) + " XISF skipped");

    // Describing: opens files, may be stopped, commits every batch.
    const int64_t total = int64_t(to_open.size());
    std::vector<Described> batch;
    for (int64_t i = 1; i <= total; ++i) {
        const ToOpen& file = to_open[size_t(i - 1)];
        // Asked before each file. The break still leads through the last write_down and
        // reroute_projects, so finished work is kept.
        if (should_stop && should_stop()) {
            tally.stopped = true;
            logger().warning("asked to stop: " + std::to_string(tally.described) + " of " + std::to_string(total) +
                             " processing files described, the rest keep their entry and are described by the next "
                             "scan");
            break;
        }
        const std::string path_text = file.path.string();
        if (on_file) on_file(i, total, path_text);
        logger().debug("describing " + path_text + " (" + std::to_string(i) + " of " + std::to_string(total) + ")");
        if (i % LOG_EVERY == 0 || i == total)
            logger().info("described " + std::to_string(i) + " of " + std::to_string(total) + " processing files, at " +
                          path_text);

        const std::string suffix = lower_suffix(file.file_name);
        // Stays empty for formats other than XISF, which are described from their path alone.
        std::optional<xisf::Keywords> keywords;
        if (suffix == xisf::SUFFIX) {
            note_open(file.path);
            keywords = xisf::read_keywords(file.path);
        }
        std::optional<std::string> stage, signature;
        // Other formats get NULL for stage and signature, which also clears values from an earlier
        // description.
        if (is_pipeline_format(suffix)) {
            stage = pipeline::stage_of(file.relative_path);
            try {
                signature = pipeline::signature_for(file.relative_path);
            } catch (const std::exception& e) {
                // A group name that reads as no configuration says nothing of it.
                logger().warning("no configuration read from " + file.relative_path + ": " + e.what());
            }
        }
        // The findings and described_at go into one update, so a row is not marked as described
        // without them.
        db.execute("UPDATE pipeline_artifact SET pipeline_stage = ?, config_signature = ?, source_frame_type = ?, "
                   "object = ?, described_at = ? WHERE id = ?",
                   stage, signature, xisf::frame_type_of(keywords), xisf::object_of(keywords), now_iso(), file.id);
        ++tally.described;
        if (stage) ++tally.by_stage[*stage];
        // An absent stage compares unequal to the master stage, so such a file needs no log
        // lookup.
        batch.push_back({file.id, file.path, file.file_name, stage == pipeline::STAGE_MASTER});
        if (i % COMMIT_EVERY == 0) write_down(db, batch);
    }
    // Writes the remainder when the total is no multiple of COMMIT_EVERY or the loop was stopped.
    if (!batch.empty()) write_down(db, batch);

    // Runs after the descriptions are written because it reads the objects and signatures they
    // have just stored.
    reroute_projects(db);
    db.flush();
    return tally;
}

// An alias of the raw name goes before a project of the normalised name, and the lowest id wins
// among duplicates.
std::optional<int64_t> resolve_project_id(db::Session& db, const std::optional<std::string>& raw_object,
                                          std::map<std::string, std::optional<int64_t>>& cache)
{
    // is_target has to refuse an absent object, because the next line reads the value without a
    // test.
    if (!targets::is_target(raw_object)) return std::nullopt;
    const std::string& raw = *raw_object;
    if (auto it = cache.find(raw); it != cache.end()) return it->second;
    std::optional<int64_t> id =
        db.scalar_int("SELECT project_id FROM object_alias WHERE raw_object = ? ORDER BY id LIMIT 1", raw);
    if (!id)
        id = db.scalar_int("SELECT id FROM project WHERE name = ? ORDER BY id LIMIT 1",
                           targets::normalise_target_name(raw));
    // Misses are cached as well, so an unknown name shared by a thousand rows is looked up once.
    cache[raw] = id;
    return id;
}

// Works over the whole table, not one location. A row takes the project of its own object, or else
// inherits the one its run agrees on. Returns how many rows changed project; a change of evidence
// alone is not counted.
int64_t reroute_projects(db::Session& db)
{
    struct Row {
        int64_t id = 0;
        std::optional<std::string> run;
        std::optional<std::string> signature;
        std::optional<int64_t> stored;
        std::optional<std::string> evidence;
        std::optional<int64_t> own;
    };
    std::vector<Row> rows;
    // Lives for one call, so aliases and projects added later are seen by the next call.
    std::map<std::string, std::optional<int64_t>> cache;
    {
        auto& st = db.prepare(
            "SELECT id, relative_path, object, config_signature, project_id, evidence FROM pipeline_artifact "
            "ORDER BY id");
        // Runs parallel to rows: the object at index i belongs to the row at index i.
        std::vector<std::optional<std::string>> objects;
        while (st.step()) {
            Row r;
            r.id = st.get_int(0);
            r.run = pipeline::pipeline_root(st.get_text(1));
            objects.push_back(st.get_opt_text(2));
            r.signature = st.get_opt_text(3);
            r.stored = st.get_opt_int(4);
            r.evidence = st.get_opt_text(5);
            rows.push_back(std::move(r));
        }
        st.reset();
        // Resolved after the read: the lookups use statements of their own.
        for (size_t i = 0; i < rows.size(); ++i) rows[i].own = resolve_project_id(db, objects[i], cache);
    }

    // Only projects found from a row's own object are entered. An inherited project therefore does
    // not serve as a source for further rows.
    std::map<std::string, std::set<int64_t>> by_run;
    std::map<std::pair<std::string, std::string>, std::set<int64_t>> by_config;
    for (const auto& r : rows) {
        if (!r.own || !r.run) continue;
        by_run[*r.run].insert(*r.own);
        if (r.signature) by_config[{*r.run, *r.signature}].insert(*r.own);
    }

    int64_t moved = 0;
    for (const auto& r : rows) {
        std::optional<int64_t> resolved = r.own;
        bool inherited = false;
        if (!r.own && r.run) {
            // The rows of the same configuration are asked first and the whole run only if they
            // name no project. In a run with projects 3 and 5, a row whose configuration knows
            // only 3 gets 3.
            const std::set<int64_t>* candidates = nullptr;
            if (r.signature) {
                auto it = by_config.find({*r.run, *r.signature});
                if (it != by_config.end() && !it->second.empty()) candidates = &it->second;
            }
            if (!candidates) {
                auto it = by_run.find(*r.run);
                if (it != by_run.end()) candidates = &it->second;
            }
            // Two or more candidates settle nothing: the row is left without a project, and one
            // stored earlier is cleared. A configuration that names several does not fall back to
            // the run.
            if (candidates && candidates->size() == 1) {
                resolved = *candidates->begin();
                inherited = true;
            }
        }

        // The evidence is parsed only where the note may have to come or go.
        std::optional<std::string> evidence = r.evidence;
        // A quick text search that may match too much; the exact comparison of elements follows
        // below.
        const bool may_hold_note = r.evidence && r.evidence->find(INHERITED) != std::string::npos;
        if (inherited || may_hold_note) {
            Json list = Json::array();
            // Evidence that is not a JSON array is left as stored, though the project may still
            // change.
            bool readable = true;
            if (r.evidence) {
                auto parsed = json_try_loads(*r.evidence);
                if (parsed && parsed->is_array())
                    list = *parsed;
                else
                    readable = false;
            }
            if (readable) {
                // The old note is dropped before a new one is added, so repeated calls do not pile
                // up copies.
                Json kept = Json::array();
                for (const auto& e : list)
                    if (!(e.is_string() && e.get<std::string>() == INHERITED)) kept.push_back(e);
                if (inherited) kept.push_back(INHERITED);
                if (r.evidence || inherited) {
                    std::string text = json_dumps(kept);
                    // Parsed lists are compared rather than texts, so a mere difference in JSON
                    // spacing causes no write.
                    if (!r.evidence || kept != list) evidence = text;
                }
            }
        }

        // Two absent projects compare equal, so rows that had none and still have none are not
        // counted.
        const bool project_moved = resolved != r.stored;
        if (project_moved) ++moved;
        // Only the columns that changed are written, and a row with no change costs no statement.
        if (evidence != r.evidence && project_moved)
            db.execute("UPDATE pipeline_artifact SET project_id = ?, evidence = ? WHERE id = ?", resolved, evidence,
                       r.id);
        else if (evidence != r.evidence)
            db.execute("UPDATE pipeline_artifact SET evidence = ? WHERE id = ?", evidence, r.id);
        else if (project_moved)
            db.execute("UPDATE pipeline_artifact SET project_id = ? WHERE id = ?", resolved, r.id);
    }
    db.flush();
    return moved;
}

}  // namespace keldary::processing_output
