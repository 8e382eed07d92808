/*
 * Finds groups of identical files on one volume, plans where the surplus copies of the chosen
 * groups go, and moves them there. Listing and planning build their groups from copy_sets()
 * through the same helper, so a key taken from the list finds its set again while location and
 * checksum stand. The first copy of a set is the one that stays, and the others become plan items.
 * Planning looks at the kept copy through stat only. Execution reads it in full before the group's
 * first move, in a guard handed to the shared parking run, which also has the matching undo.
 */
#include "domain/fileops/duplicates.h"

#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/move_engine.h"
#include "domain/fileops/organizer.h"
#include "domain/ingest/checksums.h"
#include "domain/ingest/file_paths.h"

#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace keldary::file_ops::duplicates {

// The same checksum at two locations gives two keys, such as 3|ab12 and 5|ab12, so each volume's
// group can be chosen by itself.
std::string group_key(int64_t location_id, const std::string& file_hash)
{
    return std::to_string(location_id) + "|" + file_hash;
}

namespace {

namespace fs = std::filesystem;

// volume is meant for display and has a text even for a nameless location. label stays as stored,
// so that a folder name can fall back to something better than a question mark.
struct LocationInfo {
    std::string volume;  // label, else volume id, else "?"
    std::string label;
    std::optional<std::string> mount;
};

// Read once per call, so that the lookups for each set need no further query.
std::unordered_map<int64_t, LocationInfo> read_locations(db::Session& db)
{
    std::unordered_map<int64_t, LocationInfo> out;
    for (const auto& loc : db::select<db::StorageLocation>(db, "ORDER BY id"))
        out[loc.id] = {!loc.label.empty()           ? loc.label
                           : !loc.volume_id.empty() ? loc.volume_id
                                                    : "?",
                       loc.label, loc.last_known_mount};
    return out;
}

// Needs a set with at least one copy. Three copies of 50 MB give copies 3, files 2 and bytes 100
// MB, as the first one stays. A copy whose size is unknown adds nothing to the sum.
DuplicateGroup group_of(const CopySet& set, const std::unordered_map<int64_t, LocationInfo>& locations)
{
    DuplicateGroup g;
    g.key = group_key(set.location_id, set.file_hash);
    g.location_id = set.location_id;
    const auto it = locations.find(set.location_id);
    g.volume = it == locations.end() ? "?" : it->second.volume;
    g.file_hash = set.file_hash;
    g.kept = set.copies.front().relative_path;
    g.copies = int64_t(set.copies.size());
    g.files = g.copies - 1;
    for (size_t i = 1; i < set.copies.size(); ++i) g.bytes += set.copies[i].size_bytes.value_or(0);
    return g;
}

void order_groups(std::vector<DuplicateGroup>& out)
{
    std::stable_sort(out.begin(), out.end(), [](const DuplicateGroup& a, const DuplicateGroup& b) {
        if (a.bytes != b.bytes) return a.bytes > b.bytes;
        return std::tie(a.volume, a.kept) < std::tie(b.volume, b.kept);
    });
}

// Digests are compared as text, so a checksum catalogued in capitals has to be brought to small
// letters first.
std::string lower_hex(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
    return text;
}

// The stored path below the group's folder: a path stored absolute keeps
// its folders without its root.
fs::path below_group_folder(const std::string& relative_path)
{
    const fs::path stored(relative_path);
    // Joining an absolute path to a folder would discard the folder. Without its root,
    // /mnt/a/x.fits becomes mnt/a/x.fits and lands below the group's folder.
    return stored.is_absolute() ? stored.relative_path() : stored;
}

}  // namespace

std::vector<DuplicateGroup> groups(db::Session& db)
{
    const auto locations = read_locations(db);
    std::vector<DuplicateGroup> out;
    for (const CopySet& set : copy_sets(db)) out.push_back(group_of(set, locations));
    order_groups(out);
    return out;
}

DuplicatePlan build_plan(db::Session& db, const std::set<std::string>& keys, const fs::path& root)
{
    DuplicatePlan plan;
    plan.root = resolved_root(root);
    const auto locations = read_locations(db);
    const std::vector<CopySet> sets = copy_sets(db);
    for (const CopySet& set : sets)
        if (keys.count(group_key(set.location_id, set.file_hash))) plan.groups.push_back(group_of(set, locations));
    order_groups(plan.groups);
    // A key that matches no present set is passed over. The plan fails only when no chosen key is
    // left.
    if (plan.groups.empty()) throw DuplicatesError("no duplicate group selected");

    // A copy that stays inside a parking folder was parked by an earlier run
    // and sorted first since: the original is among the copies to be moved.
    std::vector<fs::path> parking = parking_roots(DUPLICATES);
    // The destination counts as a parking folder already in this plan, so a kept copy lying in it
    // blocks its group.
    parking.push_back(plan.root);

    ParkingPlanner planner(plan);
    std::unordered_set<std::string> folders;  // case-folded names claimed
    for (const CopySet& set : sets) {         // by location id, then checksum
        const std::string key = group_key(set.location_id, set.file_hash);
        if (!keys.count(key)) continue;
        const auto loc = locations.find(set.location_id);
        const std::optional<std::string> mount = loc == locations.end() ? std::nullopt : loc->second.mount;
        const bool mounted = mount && !mount->empty();

        const std::string base =
            sanitise(loc == locations.end() ? std::string() : loc->second.label, std::string("volume"))
                .value_or("volume");
        std::string folder = base;
        // Each chosen set claims a folder of its own, even when two sets share a volume: with the
        // label Astro the first gets Astro, the next Astro-2, then Astro-3. Names are compared
        // case-folded, because astro and Astro would be one folder on a disk that ignores case.
        for (int n = 2; !folders.insert(casefold(folder)).second; ++n) folder = base + "-" + std::to_string(n);

        const DuplicateCopy& kept = set.copies.front();
        const fs::path kept_path = absolute_source(kept.relative_path, mount);
        std::string blocked, reason;
        // Without a mount nothing can be learned about the kept copy, so no block is set here and
        // the planner is told through the same flag.
        if (mounted) {
            struct stat info {};
            // A catalogued size that is unknown or not positive accepts a regular file of whatever
            // length. With 1000 bytes catalogued and 900 on disk, the copy counts as not there.
            const bool there = ::stat(kept_path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
                (!kept.size_bytes || *kept.size_bytes <= 0 || int64_t(info.st_size) == *kept.size_bytes);
            // The path is tested both resolved and as written, and one of the two lying in a
            // parking folder is enough to block.
            const fs::path resolved = resolved_root(kept_path);
            const bool parked = std::any_of(parking.begin(), parking.end(), [&](const fs::path& p) {
                return lies_within(resolved, p) || lies_within(kept_path, p);
            });
            if (!there) {
                blocked = SOURCE_MISSING;
                reason = PARK_KEPT_NOT_THERE;
            } else if (parked) {
                blocked = TARGET_CONFLICT;
                reason = PARK_KEPT_PARKED;
            }
        }
        // Starts at 1 because copy 0 stays. A fault found on the kept copy is written on each of
        // these items, so the whole group is held back together.
        for (size_t i = 1; i < set.copies.size(); ++i) {
            const DuplicateCopy& copy = set.copies[i];
            DuplicateItem item;
            item.id = copy.frame_id;
            item.key = key;
            item.source = absolute_source(copy.relative_path, mount);
            item.relative_target = fs::path(folder) / below_group_folder(copy.relative_path);
            item.target = plan.root / item.relative_target;
            item.file_hash = set.file_hash;
            item.kept = kept_path;
            item.status = blocked;
            if (!blocked.empty()) item.reason = reason;
            planner.add(std::move(item), copy.size_bytes, mounted);
        }
    }
    planner.finish(db);
    return plan;
}

Manifest execute(db::Session& db, const DuplicatePlan& plan, const ParkingProgress& on_progress)
{
    if (!plan.can_execute()) throw DuplicatesError("the duplicate plan is not safe to execute");
    std::vector<std::pair<int64_t, std::string>> chosen;
    for (const DuplicateGroup& g : plan.groups) chosen.emplace_back(g.location_id, g.file_hash);
    // Sorted by number and then checksum, not as key text, where 10| would come before 2|. The
    // manifest's list thus does not depend on the display order of the plan.
    std::sort(chosen.begin(), chosen.end());
    Json keys = Json::array();
    for (const auto& [location, hash] : chosen) keys.push_back(group_key(location, hash));

    ParkingRun run;
    run.kind = DUPLICATES;
    run.table = "frame";
    run.warning = "could not move duplicate %s to %s: %s";
    run.further = Json::object();
    run.further["groups"] = keys;
    // The kept copy of each group, read from disk once before its first copy
    // moves: the error that keeps the whole group, or none.
    std::map<std::string, std::optional<std::string>> kept_checked;
    // Judges one item just before its move: throwing keeps the copy where it is, otherwise the
    // group's checksum is returned. It captures local variables by reference, so it must not
    // outlive this call.
    run.guard = [&](const DuplicateItem& item) -> std::optional<std::string> {
        const std::string expected = lower_hex(item.file_hash.value_or(""));
        if (item.kept) {
            // Only the group's first item finds no entry and reads the kept file. With five
            // surplus copies it is read once, and the later four reuse the stored verdict, good or
            // bad.
            auto [it, fresh] = kept_checked.try_emplace(item.key);
            if (fresh) {
                std::string digest;
                try {
                    digest = checksums::file_hash(*item.kept);
                } catch (const std::exception&) {
                    it->second = std::string(PARK_KEPT_NOT_THERE) + ": " + item.kept->string();
                }
                // After a failed read the digest is empty and would differ too, so the first
                // message must not be overwritten.
                if (!it->second && digest != expected)
                    it->second = std::string(PARK_KEPT_DIFFERS) + ": " + item.kept->string();
            }
            if (it->second) throw OSError(*it->second);
            // Two rows may name one file (a disk that ignores case): moving
            // it would park the copy that stays.
            if (same_file(item.source, *item.kept))
                throw OSError(std::string(PARK_SAME_FILE) + ": " + item.kept->string());
        }
        if (!same_volume(item.source, item.target)) return expected;  // checked by the copy itself
        // A move within one volume need not read the content, so it is hashed here. Otherwise a
        // file changed since it was catalogued would be parked as a duplicate.
        if (checksums::file_hash(item.source) != expected)
            throw OSError(std::string(PARK_COPY_DIFFERS) + ": " + item.source.string());
        return expected;
    };
    return run_parking(db, plan, run, on_progress);
}

std::pair<int64_t, int64_t> undo(db::Session& db, const Manifest& manifest)
{
    return undo_parking(db, manifest, DUPLICATES);
}

}  // namespace keldary::file_ops::duplicates
