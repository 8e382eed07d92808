/*
 * Gathers the findings from the catalogue and turns a single finding back into a path on disk. The
 * main findings() takes each kind from its own query or from the copy sets, appends everything to
 * one list and sorts it at the end. The pool place passed in has two uses: it goes into the choice
 * of the duplicate that stays, and it decides which calibration frames count as strays.
 * configured_pool() builds that place from the application settings, and the hygiene list and its
 * totals share the kind order given by kinds().
 */
#include "domain/ingest/hygiene.h"

#include "base/paths.h"
#include "base/text.h"
#include "db/models.h"
#include "db/selections.h"
#include "domain/ingest/copy_sets.h"
#include "domain/ingest/file_paths.h"
#include "domain/ingest/volumes.h"

#include <QSettings>

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_map>

namespace keldary::hygiene {

namespace fs = std::filesystem;

namespace {

struct LocationFacts {
    std::string volume;
    std::optional<std::string> mount;
};

std::string volume_text(const db::StorageLocation& loc)
{
    if (!loc.label.empty()) return loc.label;
    if (!loc.volume_id.empty()) return loc.volume_id;
    return "?";
}

// Trims slashes and backslashes at both ends only, so "/Cal/Darks/" gives "Cal/Darks". Text made
// of nothing but slashes gives an empty string, because the two ends meet.
std::string strip_slashes(const std::string& text)
{
    size_t b = 0, e = text.size();
    while (b < e && (text[b] == '/' || text[b] == '\\')) ++b;
    while (e > b && (text[e - 1] == '/' || text[e - 1] == '\\')) --e;
    return text.substr(b, e - b);
}

// Compares byte for byte, so a caller that wants case ignored must casefold both sides first.
bool starts_with(const std::string& s, const std::string& prefix)
{
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Gives no texts for a missing value or one that is not an array. Items that are not strings are
// written out as JSON, so ["stacked", 3] gives "stacked" and "3".
std::vector<std::string> evidence_texts(const std::optional<Json>& value)
{
    std::vector<std::string> out;
    if (!value || !value->is_array()) return out;
    for (const auto& item : *value) out.push_back(item.is_string() ? item.get<std::string>() : json_dumps(item));
    return out;
}

}  // namespace

// The position here is the sort rank in findings(), and summarize() starts its counts from the
// same list. A new kind must be added here, or it sorts after all the others and has no zero entry
// in the totals.
const std::vector<std::string>& kinds()
{
    static const std::vector<std::string> k{KIND_EDITED,     KIND_DUPLICATE,  KIND_XISF,
                                            KIND_UNREADABLE, KIND_INCOMPLETE, KIND_POOL_STRAY};
    return k;
}

// Sets no archive root, so the pool is looked for at the top of every volume; the project root
// keeps its default.
std::vector<Finding> findings(db::Session& db, const std::string& pool_root)
{
    PoolPlace place;
    place.pool_root = pool_root;
    return findings(db, place);
}

std::vector<Finding> findings(db::Session& db, const PoolPlace& pool)
{
    std::vector<db::StorageLocation> locations = db::select<db::StorageLocation>(db, "ORDER BY id");
    std::unordered_map<int64_t, std::string> volume_of;
    for (const auto& loc : locations) volume_of[loc.id] = volume_text(loc);
    // A location id without a row still gets its finding, under "?".
    auto volume = [&](int64_t id) {
        auto it = volume_of.find(id);
        return it == volume_of.end() ? std::string("?") : it->second;
    };

    std::vector<Finding> out;

    // Frames of one processing origin, with its evidence.
    auto frames_of_origin = [&](const char* kind, const std::string& condition) {
        // The condition becomes part of the SQL text as it stands, so it must be a complete WHERE
        // expression.
        auto& st = db.prepare("SELECT storage_location_id, relative_path, file_size_bytes, processing_evidence FROM "
                              "frame WHERE " +
                              condition + " ORDER BY relative_path");
        while (st.step()) {
            Finding f;
            f.kind = kind;
            f.location_id = st.get_int(0);
            f.volume = volume(*f.location_id);
            f.relative_path = st.get_text(1);
            f.size_bytes = st.get_opt_int(2);
            auto evidence = st.get_opt_text(3);
            if (evidence) {
                try {
                    f.evidence = evidence_texts(json_loads(*evidence));
                } catch (const std::exception&) {
                    // Evidence that does not parse as JSON is kept whole as one text, so one bad
                    // row does not stop the list.
                    f.evidence = {*evidence};
                }
            }
            out.push_back(std::move(f));
        }
        st.reset();
    };

    // Edited exports.
    frames_of_origin(KIND_EDITED, "processing_origin = 'edited'");

    // Copies on one volume: the copy the clean-up keeps stays, every other one is a finding.
    for (const auto& set : copy_sets(db, organised_archive(pool))) {
        // Copy 0 is the one that stays, so counting starts at 1: a set of three copies gives two
        // findings, each with a copy count of 3 and the path of copy 0.
        for (size_t i = 1; i < set.copies.size(); ++i) {
            Finding f;
            f.kind = KIND_DUPLICATE;
            f.location_id = set.location_id;
            f.volume = volume(set.location_id);
            f.relative_path = set.copies[i].relative_path;
            f.size_bytes = set.copies[i].size_bytes;
            f.related_path = set.copies.front().relative_path;
            f.copy_count = int64_t(set.copies.size());
            out.push_back(std::move(f));
        }
    }

    // XISF files, whether or not their contents were read.
    {
        auto& st = db.prepare(
            "SELECT storage_location_id, relative_path, file_size_bytes, described_at FROM pipeline_artifact "
            "WHERE relative_path LIKE '%.xisf' ORDER BY relative_path");
        while (st.step()) {
            Finding f;
            f.kind = KIND_XISF;
            f.location_id = st.get_int(0);
            f.volume = volume(*f.location_id);
            f.relative_path = st.get_text(1);
            f.size_bytes = st.get_opt_int(2);
            f.opened = !st.is_null(3);
            out.push_back(std::move(f));
        }
        st.reset();
    }

    // FITS files the scan could not read.
    {
        auto& st = db.prepare(
            "SELECT storage_location_id, relative_path, size_bytes, error FROM scan_error ORDER BY relative_path");
        while (st.step()) {
            Finding f;
            f.kind = KIND_UNREADABLE;
            f.location_id = st.get_int(0);
            f.volume = volume(*f.location_id);
            f.relative_path = st.get_text(1);
            f.size_bytes = st.get_opt_int(2);
            f.evidence = {st.get_text(3)};
            out.push_back(std::move(f));
        }
        st.reset();
    }

    // Frames holding less data than their headers declare.
    frames_of_origin(KIND_INCOMPLETE, selections::incomplete_frames());

    // Darks and bias outside the pool; a copy of one (a backup's own
    // calibration) is where the backup put it, not a stray.
    {
        std::string top = strip_slashes(pool.pool_root);
        // The closing slash makes the match end at a folder name: "calibration/" does not take in
        // "calibration2/dark.fits". Both sides are casefolded, so a folder spelled in another case
        // still counts as the pool.
        std::string top_prefix = casefold(top) + "/";
        // The archive root's volume and its path below that volume's top. It stays empty when no
        // root is set or the root is blank, and then top_prefix serves all volumes.
        std::optional<std::pair<int64_t, std::string>> own;
        if (pool.archive_root && !trim(*pool.archive_root).empty())
            own = place_on_volume(trim(*pool.archive_root), locations);
        std::string own_prefix;
        if (own) {
            // With the archive at "Astro" and the pool root "Calibration", the prefix becomes
            // "astro/calibration/". An archive at the volume's top adds no folder, and a path with
            // no canonical form falls back to the pool root alone.
            auto canon = volumes::try_canonical_relative_path(own->second.empty() ? top : own->second + "/" + top,
                                                              volumes::NATIVE);
            own_prefix = casefold(canon.value_or(top)) + "/";
        }
        auto& st = db.prepare("SELECT storage_location_id, relative_path, file_size_bytes, frame_type FROM frame "
                              "WHERE frame_type IN ('dark', 'bias') AND is_copy = 0 ORDER BY relative_path");
        while (st.step()) {
            int64_t loc = st.get_int(0);
            std::string path = st.get_text(1);
            // On the archive's own volume only the pool below the archive root counts, so a dark
            // in a pool folder at that volume's top is a stray when the archive lies deeper.
            const std::string& prefix = own && own->first == loc ? own_prefix : top_prefix;
            if (starts_with(casefold(path), prefix)) continue;
            Finding f;
            f.kind = KIND_POOL_STRAY;
            f.location_id = loc;
            f.volume = volume(loc);
            f.relative_path = path;
            f.size_bytes = st.get_opt_int(2);
            f.evidence = {st.get_text(3)};
            out.push_back(std::move(f));
        }
        st.reset();
    }

    auto rank = [](const std::string& kind) {
        const auto& k = kinds();
        return size_t(std::find(k.begin(), k.end(), kind) - k.begin());
    };
    // Volumes are compared by their shown text, so two with the same label are sorted together by
    // path. Full ties keep the order in which they were gathered.
    std::stable_sort(out.begin(), out.end(), [&](const Finding& a, const Finding& b) {
        size_t ra = rank(a.kind), rb = rank(b.kind);
        if (ra != rb) return ra < rb;
        if (a.volume != b.volume) return a.volume < b.volume;
        return a.relative_path < b.relative_path;
    });
    return out;
}

// Exactly one half of the pair is set: the path on success, the reason otherwise.
std::pair<std::optional<std::string>, std::optional<std::string>> resolve_path(db::Session& db, const Finding& finding)
{
    if (!finding.location_id) return {std::nullopt, std::string("the finding names no volume")};
    auto loc = db::get<db::StorageLocation>(db, *finding.location_id);
    if (!loc || !loc->last_known_mount || loc->last_known_mount->empty())
        return {std::nullopt, std::string("the volume is not currently mounted")};
    // A stored path names the file as the file system spells it.
    std::string rel =
        volumes::try_canonical_relative_path(finding.relative_path, volumes::NATIVE).value_or(finding.relative_path);
    fs::path path = file_ops::absolute_source(rel, loc->last_known_mount);
    std::error_code ec;
    // The stored mount is only the last known one, so the folder is checked on disk. With the
    // error code passed in, a failed check reads as a missing folder instead of throwing.
    if (!fs::is_directory(path.parent_path(), ec))
        return {std::nullopt, std::string("the folder this file was in is not currently there")};
    return {path.string(), std::nullopt};
}

std::map<std::string, int64_t> summarize(const std::vector<Finding>& rows)
{
    std::map<std::string, int64_t> out;
    for (const auto& k : kinds()) out[k] = 0;
    out["bytes"] = 0;
    // A finding of unknown size is counted under its kind but adds 0 to the bytes.
    for (const auto& f : rows) {
        ++out[f.kind];
        out["bytes"] += f.size_bytes.value_or(0);
    }
    return out;
}

std::string pool_root_from_template(const std::string& folder_rule)
{
    // A rule without a slash is taken whole, since substr with npos runs to the end: "Darks" stays
    // "Darks", while "/Darks" has nothing before its slash and gives the default.
    std::string first = trim(folder_rule.substr(0, folder_rule.find('/')));
    return first.empty() ? std::string(POOL_ROOT) : first;
}

PoolPlace configured_pool()
{
    QSettings settings(QString::fromLatin1(ORG_NAME), QString::fromLatin1(APP_NAME));
    PoolPlace place;
    QVariant rule = settings.value(QString::fromLatin1(file_ops::POOL_TEMPLATE_SETTING));
    // Validity tells an unset rule from one stored empty: the first takes the default template,
    // the second falls through to POOL_ROOT.
    place.pool_root = pool_root_from_template(rule.isValid() ? rule.toString().toStdString()
                                                             : std::string(file_ops::DEFAULT_POOL_TEMPLATE));
    std::string root =
        trim(settings.value(QString::fromLatin1(file_ops::ARCHIVE_ROOT_SETTING)).toString().toStdString());
    if (!root.empty()) place.archive_root = root;
    const QVariant project_rule = settings.value(QString::fromLatin1(file_ops::PROJECT_TEMPLATE_SETTING));
    // A rule with no fixed top folder must overwrite the struct's own "Projects" with an empty
    // string.
    place.project_root = rule_top_folder(project_rule.isValid() ? project_rule.toString().toStdString()
                                                                : std::string(file_ops::DEFAULT_PROJECT_TEMPLATE))
                             .value_or(std::string());
    return place;
}

OrganisedArchive organised_archive(const PoolPlace& pool)
{
    OrganisedArchive out;
    out.root = pool.archive_root;
    out.top_folders = {pool.project_root, rule_top_folder(pool.pool_root).value_or(std::string())};
    return out;
}

std::vector<Finding> configured_findings(db::Session& db) { return findings(db, configured_pool()); }

}  // namespace keldary::hygiene
