#include "domain/ingest/browse_snapshot.h"

#include "base/huge_pages.h"
#include "base/in_parts.h"
#include "base/threads.h"
#include "db/capture_rollup.h"
#include "db/change_notice.h"
#include "db/engine.h"
#include "db/id_chunks.h"
#include "db/schema.h"
#include "db/selections.h"
#include "db/side_reads.h"
#include "domain/ingest/volumes.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace keldary::scan_roots {

namespace {

// Making a million items is worth every idle processor; a part's folder
// totals cost as much to add up as fewer items in many small folders save.
constexpr size_t kItemsPerWidePart = 131072;

// Fewer frames than this per part are read in one walk.
constexpr size_t kFramesPerWalkPart = 100000;
size_t g_walk_parts = 0;  // tests: parts of every walk
std::function<void(size_t)> g_on_walk_part;

// How many parts a walk of `count` frames is read in, side by side.
size_t walk_parts_for(size_t count)
{
    return g_walk_parts ? g_walk_parts : wide_parts_for(count, kFramesPerWalkPart, kFramesPerWalkPart);
}

const std::vector<std::string> CALIBRATION_TYPES = {"bias", "dark", "flat", "master", "dark_flat"};

// Stored paths are written canonical; checking first spares re-building
// three hundred thousand strings on every reload.
bool looks_canonical(std::string_view p)
{
    if (p.empty()) return true;
    if (p.front() == '/' || p.back() == '/') return false;
    if (p.find('\\') != std::string::npos || p.find("//") != std::string::npos) return false;
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find('/', start);
        if (end == std::string::npos) end = p.size();
        const size_t len = end - start;
        if ((len == 1 && p[start] == '.') || (len == 2 && p[start] == '.' && p[start + 1] == '.')) return false;
        start = end + 1;
    }
    return true;
}

std::string canonical_or_stored(std::string_view stored_view)
{
    std::string stored(stored_view);
    if (looks_canonical(stored)) return stored;
    // A stored path that reaches outside its volume stays as stored: the
    // browser shows it rather than hiding a row the catalogue holds.
    if (auto canon = volumes::try_canonical_relative_path(stored)) return *canon;
    return stored;
}

std::string display_name(std::string_view file_name, std::string_view relative_path)
{
    return std::string(file_name.empty() ? last_component_view(relative_path) : file_name);
}

// The shared texts of one snapshot at hand without the program-wide lock:
// most items repeat the text of the item before.
class TextCache {
public:
    SharedText get(std::string_view text)
    {
        if (last_ && text == last_->first) return last_->second;
        auto found = texts_.find(text);
        if (found == texts_.end()) {
            const SharedText shared(text);
            found = texts_.emplace(std::string_view(shared.str()), shared).first;
        }
        last_ = &*found;
        return found->second;
    }

private:
    // Keys view the shared texts themselves, which live as long as the program.
    std::unordered_map<std::string_view, SharedText> texts_;
    const std::pair<const std::string_view, SharedText>* last_ = nullptr;
};

struct SessionFacts {
    SharedText night;
    std::optional<int64_t> project_id;
};

struct FolderKey {
    int64_t location_id;
    std::string path;
    bool operator==(const FolderKey&) const = default;
};


struct FolderTotals {
    int64_t count = 0;
    int64_t size = 0;
    std::optional<SharedText> scanned_at;
};

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};
template <class Value>
using TextMap = std::unordered_map<std::string, Value, TextHash, std::equal_to<>>;

// Folders by (location, exact path), numbered as first met.
class FolderNumbers {
public:
    // The number of a folder; `made` tells whether it is new.
    uint32_t number(int64_t location_id, std::string_view path, bool* made = nullptr)
    {
        auto& of_location = index_[location_id];
        auto found = of_location.find(path);
        if (made) *made = found == of_location.end();
        if (found != of_location.end()) return found->second;
        const auto n = uint32_t(keys_.size());
        keys_.push_back(FolderKey{location_id, std::string(path)});
        of_location.emplace(std::string(path), n);
        return n;
    }
    // The number of a folder known already, or kNoFolder.
    uint32_t find(int64_t location_id, std::string_view path) const
    {
        auto of_location = index_.find(location_id);
        if (of_location == index_.end()) return CatalogItem::kNoFolder;
        auto found = of_location->second.find(path);
        return found == of_location->second.end() ? CatalogItem::kNoFolder : found->second;
    }
    // Gives a folder a number it had before (numbers not given stay unused).
    void keep(int64_t location_id, const std::string& path, uint32_t n)
    {
        if (keys_.size() <= n) keys_.resize(size_t(n) + 1, FolderKey{kUnused, std::string()});
        keys_[n] = FolderKey{location_id, path};
        index_[location_id].emplace(path, n);
    }
    size_t size() const { return keys_.size(); }
    const FolderKey& key(uint32_t n) const { return keys_[n]; }
    // The location of a number no folder has.
    static constexpr int64_t kUnused = INT64_MIN;

private:
    std::unordered_map<int64_t, TextMap<uint32_t>> index_;
    std::vector<FolderKey> keys_;
};

// Every folder an item lies in and every folder above those, numbered. Items
// are added to the folder they lie directly in, by number; the totals are
// carried up the chains once at the end, so no item walks its chain.
class FolderTable {
public:
    // The number of the folder at a path, made with every folder above it when new.
    uint32_t number(int64_t location_id, std::string_view path)
    {
        bool made = false;
        const uint32_t n = numbers_.number(location_id, path, &made);
        if (made && !path.empty()) {
            const size_t slash = path.rfind('/');
            number(location_id, slash == std::string_view::npos ? std::string_view() : path.substr(0, slash));
        }
        return n;
    }
    // Gives a folder the number it had in an earlier snapshot.
    void keep(int64_t location_id, const std::string& path, uint32_t n) { numbers_.keep(location_id, path, n); }
    uint32_t find(int64_t location_id, std::string_view path) const { return numbers_.find(location_id, path); }
    size_t size() const { return numbers_.size(); }
    const FolderKey& key(uint32_t n) const { return numbers_.key(n); }
    // The number of the folder holding a numbered one; kNoFolder for a root.
    uint32_t parent(uint32_t n) const
    {
        const FolderKey& k = numbers_.key(n);
        if (k.path.empty()) return CatalogItem::kNoFolder;
        const size_t slash = k.path.rfind('/');
        return numbers_.find(
            k.location_id, slash == std::string::npos ? std::string_view() : std::string_view(k.path).substr(0, slash));
    }

    // The folders in order (by location, then path), each with the totals of
    // every item at or below it, from `direct`: by number, those of the items
    // lying directly in each. Folders holding nothing are left out.
    // `folder_at` gets each number's place among them.
    void finish(std::vector<FolderTotals> direct, std::vector<CatalogFolder>& folders,
                std::vector<uint32_t>& folder_at) const
    {
        const std::vector<uint32_t> sorted = in_order();
        direct.resize(numbers_.size());
        // A folder comes after every folder above it, so the totals are
        // carried up from the last to the first.
        for (size_t k = sorted.size(); k-- > 0;) {
            const FolderKey& key = numbers_.key(sorted[k]);
            if (key.path.empty()) continue;
            const size_t slash = key.path.rfind('/');
            const uint32_t parent = numbers_.find(
                key.location_id,
                slash == std::string::npos ? std::string_view() : std::string_view(key.path).substr(0, slash));
            if (parent != CatalogItem::kNoFolder) add_totals(direct[parent], direct[sorted[k]]);
        }
        folders.clear();
        folders.reserve(sorted.size());
        folder_at.assign(numbers_.size(), CatalogItem::kNoFolder);
        for (uint32_t n : sorted) {
            const FolderTotals& t = direct[n];
            if (t.count <= 0) continue;
            const FolderKey& key = numbers_.key(n);
            folder_at[n] = uint32_t(folders.size());
            folders.push_back(
                CatalogFolder{key.location_id, key.path, t.count, t.size,
                              t.scanned_at ? std::optional<std::string>(t.scanned_at->str()) : std::nullopt});
        }
    }

    static void add_totals(FolderTotals& into, const FolderTotals& from)
    {
        into.count += from.count;
        into.size += from.size;
        add_stamp(into, from.scanned_at);
    }
    static void add_item(FolderTotals& into, const CatalogItem& item)
    {
        into.count += 1;
        into.size += item.size_bytes;
        add_stamp(into, item.scanned_at);
    }
    static void add_stamp(FolderTotals& into, const std::optional<SharedText>& stamp)
    {
        // Most items of a folder carry the very stamp its total has (one
        // shared text per scan): only another text is compared.
        if (stamp && (!into.scanned_at || (!(*stamp == *into.scanned_at) && stamp->str() > into.scanned_at->str())))
            into.scanned_at = stamp;
    }

private:
    // The numbers in use, by location and path.
    std::vector<uint32_t> in_order() const
    {
        std::vector<uint32_t> sorted;
        sorted.reserve(numbers_.size());
        for (size_t k = 0; k < numbers_.size(); ++k)
            if (numbers_.key(uint32_t(k)).location_id != FolderNumbers::kUnused) sorted.push_back(uint32_t(k));
        std::sort(sorted.begin(), sorted.end(), [&](uint32_t a, uint32_t b) {
            const FolderKey& ka = numbers_.key(a);
            const FolderKey& kb = numbers_.key(b);
            if (ka.location_id != kb.location_id) return ka.location_id < kb.location_id;
            return ka.path < kb.path;
        });
        return sorted;
    }

    FolderNumbers numbers_;
};

// Where each part of a walk of `count` frames begins. A part skips the places
// before its own, which costs a fraction of reading them, so later parts are
// made shorter until every part costs about the same.
std::vector<size_t> walk_part_starts(size_t count, size_t parts)
{
    // Skipping a place of the index costs about a sixth of reading its row.
    constexpr double kSkip = 0.16;
    // Part k starting at b_k reads T - kSkip * b_k rows: find T that ends the
    // last part at the walk's end.
    auto end_for = [&](double t) {
        double b = 0;
        for (size_t k = 0; k < parts; ++k) b += std::max(1.0, t - kSkip * b);
        return b;
    };
    double low = 0, high = double(count);
    for (int i = 0; i < 50; ++i) {
        const double mid = (low + high) / 2;
        (end_for(mid) < double(count) ? low : high) = mid;
    }
    std::vector<size_t> starts;
    double b = 0;
    for (size_t k = 0; k < parts; ++k) {
        starts.push_back(std::min(count, size_t(b)));
        b += std::max(1.0, high - kSkip * b);
    }
    return starts;
}

// The places of the first `count` ids in the order of the ids. Ids are the
// table's row ids: dense but for removed frames, so where they span no more
// than a few times their count each place is put at its id directly instead
// of sorting.
std::vector<uint32_t> in_id_order(const std::vector<int64_t>& ids, size_t count)
{
    std::vector<uint32_t> order;
    order.reserve(count);
    if (count == 0) return order;
    const auto [low, high] = std::minmax_element(ids.begin(), ids.begin() + ptrdiff_t(count));
    const uint64_t span = uint64_t(*high) - uint64_t(*low) + 1;
    if (span <= 4 * uint64_t(count) + 4096) {
        constexpr uint32_t NONE = UINT32_MAX;
        std::vector<uint32_t> at_id(size_t(span), NONE);
        for (size_t i = 0; i < count; ++i) at_id[size_t(ids[i] - *low)] = uint32_t(i);
        for (uint32_t i : at_id)
            if (i != NONE) order.push_back(i);
        return order;
    }
    for (size_t i = 0; i < count; ++i) order.push_back(uint32_t(i));
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return ids[a] < ids[b]; });
    return order;
}

// A helper thread that is always waited for, also when the read fails.
class JoinedThread {
public:
    explicit JoinedThread(std::thread thread) : thread_(std::move(thread)) {}
    ~JoinedThread() { join(); }
    JoinedThread(const JoinedThread&) = delete;
    JoinedThread& operator=(const JoinedThread&) = delete;
    void join()
    {
        if (thread_.joinable()) thread_.join();
    }

private:
    std::thread thread_;
};

// The frames' scan stamps by frame id, from their own narrow index and the
// narrow table of the stamps a rescan gave unchanged frames, which stand in
// for their rows' own: neither read touches the wide rows.
std::vector<std::pair<int64_t, SharedText>> scan_stamps(db::Session& db, TextCache& texts, size_t frames)
{
    std::vector<std::pair<int64_t, SharedText>> stamps;
    reserve_in_huge_pages(stamps, frames);
    auto& st = db.prepare("SELECT id, scanned_at FROM frame WHERE scanned_at IS NOT NULL");
    while (st.step()) stamps.emplace_back(st.get_int(0), texts.get(st.get_text_view(1)));
    st.reset();
    auto by_id = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(stamps.begin(), stamps.end(), by_id)) std::sort(stamps.begin(), stamps.end(), by_id);
    std::vector<std::pair<int64_t, SharedText>> restamped;
    auto& own = db.prepare("SELECT frame_id, scanned_at FROM frame_scan_stamp");
    while (own.step()) restamped.emplace_back(own.get_int(0), texts.get(own.get_text_view(1)));
    own.reset();
    if (restamped.empty()) return stamps;
    std::vector<std::pair<int64_t, SharedText>> merged;
    merged.reserve(std::max(stamps.size(), restamped.size()));
    auto row = stamps.begin();
    for (auto& stamp : restamped) {
        while (row != stamps.end() && row->first < stamp.first) merged.push_back(std::move(*row++));
        if (row != stamps.end() && row->first == stamp.first) ++row;
        merged.push_back(std::move(stamp));
    }
    merged.insert(merged.end(), std::make_move_iterator(row), std::make_move_iterator(stamps.end()));
    return merged;
}

std::vector<CatalogLocation> read_locations(db::Session& db)
{
    std::vector<CatalogLocation> locations;
    auto& st =
        db.prepare("SELECT id, label, volume_id, last_known_mount, last_seen_at FROM storage_location ORDER BY label");
    while (st.step()) {
        CatalogLocation loc;
        loc.location_id = st.get_int(0);
        loc.label = st.get_text(1);
        loc.volume_id = st.get_text(2);
        loc.mount = st.get_opt_text(3);
        loc.last_seen_at = st.get_opt_text(4);
        locations.push_back(std::move(loc));
    }
    st.reset();
    return locations;
}

// The projects' names and the capture blocks' nights and projects, by id.
// Values by row id: in an array where the ids are dense, as they are but
// for rows removed, so that a million items each find theirs by number.
template <class T>
class ById {
public:
    void add(int64_t id, T value) { map_.emplace(id, std::move(value)); }
    // Called once every value is added.
    void settle()
    {
        int64_t largest = -1;
        for (const auto& [id, value] : map_) {
            if (id < 0) return;
            largest = std::max(largest, id);
        }
        if (size_t(largest) > 8 * map_.size() + 65536) return;
        dense_.assign(size_t(largest + 1), std::nullopt);
        for (const auto& [id, value] : map_) dense_[size_t(id)] = value;
        map_.clear();
        settled_ = true;
    }
    const T* find(int64_t id) const
    {
        if (settled_)
            return id >= 0 && size_t(id) < dense_.size() && dense_[size_t(id)] ? &*dense_[size_t(id)] : nullptr;
        auto found = map_.find(id);
        return found == map_.end() ? nullptr : &found->second;
    }

private:
    std::unordered_map<int64_t, T> map_;
    std::vector<std::optional<T>> dense_;
    bool settled_ = false;
};

struct BlockNames {
    ById<SharedText> projects;
    ById<SessionFacts> sessions;

    SharedText project_name(const std::optional<int64_t>& id) const
    {
        if (!id) return {};
        const SharedText* found = projects.find(*id);
        return found ? *found : SharedText();
    }

    // A frame's night and, when it names no project of its own
    // (`own_project`), its capture block's; then the project's name.
    struct Placed {
        std::optional<int64_t> project_id;
        bool project_of_block = false;
        SharedText session;
        SharedText project;
    };
    Placed placed(const std::optional<int64_t>& own_project, const std::optional<int64_t>& session_id) const
    {
        Placed out;
        out.project_id = own_project;
        out.project_of_block = !own_project;
        if (session_id) {
            if (const SessionFacts* found = sessions.find(*session_id)) {
                out.session = found->night;
                if (!out.project_id) out.project_id = found->project_id;
            }
        }
        out.project = project_name(out.project_id);
        return out;
    }

    void place(CatalogItem& item, const std::optional<int64_t>& own_project) const
    {
        Placed p = placed(own_project, item.session_id);
        item.project_id = p.project_id;
        item.project_of_block = p.project_of_block;
        item.session = p.session;
        item.project = p.project;
    }

    // Gives an item of an earlier read its names as read now; whether any changed.
    bool place_again(CatalogItem& item) const
    {
        if (!item.is_frame()) {
            const SharedText project = project_name(item.project_id);
            if (project == item.project) return false;
            item.project = project;
            return true;
        }
        if (!changed(item)) return false;
        place(item, item.project_of_block ? std::nullopt : item.project_id);
        return true;
    }
    // Whether place_again would change an item.
    bool changed(const CatalogItem& item) const
    {
        if (!item.is_frame()) return !(project_name(item.project_id) == item.project);
        const Placed p = placed(item.project_of_block ? std::nullopt : item.project_id, item.session_id);
        return p.project_id != item.project_id || p.project_of_block != item.project_of_block ||
            !(p.session == item.session) || !(p.project == item.project);
    }
};

BlockNames read_block_names(db::Session& db, TextCache& texts)
{
    BlockNames names;
    {
        auto& st = db.prepare("SELECT id, name FROM project");
        while (st.step()) names.projects.add(st.get_int(0), texts.get(st.get_text_view(1)));
        st.reset();
    }
    {
        auto& st = db.prepare("SELECT id, session_date, project_id FROM session");
        while (st.step())
            names.sessions.add(st.get_int(0), SessionFacts{texts.get(st.get_text_view(1)), st.get_opt_int(2)});
        st.reset();
    }
    names.projects.settle();
    names.sessions.settle();
    return names;
}

// Texts kept for the items that view them: appended in chunks that never
// move, so a view stays good while the arena lives.
class TextArena {
public:
    std::string_view put(std::string_view text)
    {
        if (text.empty()) return {};
        if (room_ < text.size()) {
            // Chunks grow to the size that is had in huge pages.
            const size_t size = std::max(std::min(kLargestChunk, kFirstChunk << chunks_.size()), text.size());
            // Not zeroed: every byte handed out is written. Aligned to the
            // huge page, a chunk is had whole in them.
            chunks_.emplace_back(static_cast<char*>(::operator new[](size, std::align_val_t(kHugePage))));
            at_ = chunks_.back().get();
            prefer_huge_pages(at_, size);
            room_ = size;
        }
        char* const start = at_;
        std::copy(text.begin(), text.end(), start);
        at_ += text.size();
        room_ -= text.size();
        return {start, text.size()};
    }

private:
    static constexpr size_t kFirstChunk = size_t(64) << 10;
    static constexpr size_t kLargestChunk = size_t(8) << 20;
    static constexpr size_t kHugePage = size_t(2) << 20;
    struct Free {
        void operator()(char* chunk) const { ::operator delete[](chunk, std::align_val_t(kHugePage)); }
    };
    std::vector<std::unique_ptr<char[], Free>> chunks_;
    char* at_ = nullptr;
    size_t room_ = 0;
};

// The scan stamps by frame id (`stamps` sorted by id): in an array by id
// where the ids are dense, as they are but for frames removed.
class StampsById {
public:
    explicit StampsById(const std::vector<std::pair<int64_t, SharedText>>& stamps) : stamps_(stamps)
    {
        if (stamps.empty()) return;
        low_ = stamps.front().first;
        const uint64_t span = uint64_t(stamps.back().first) - uint64_t(low_) + 1;
        if (span > 4 * uint64_t(stamps.size()) + 4096) return;
        reserve_in_huge_pages(dense_, size_t(span));
        dense_.assign(size_t(span), nullptr);
        for (const auto& [id, stamp] : stamps) dense_[size_t(id - low_)] = &stamp;
    }
    const SharedText* find(int64_t id) const
    {
        if (!dense_.empty())
            return id >= low_ && uint64_t(id - low_) < dense_.size() ? dense_[size_t(id - low_)] : nullptr;
        auto found = std::lower_bound(stamps_.begin(), stamps_.end(), id,
                                      [](const auto& stamp, int64_t wanted) { return stamp.first < wanted; });
        return found != stamps_.end() && found->first == id ? &found->second : nullptr;
    }

private:
    const std::vector<std::pair<int64_t, SharedText>>& stamps_;
    int64_t low_ = 0;
    std::vector<const SharedText*> dense_;
};

// What a walk in one part gives each frame as it is made, rather than in a
// second pass over a million frames: its scan stamp, and its folder's
// totals (its folder numbered as the snapshot numbers it).
struct InWalk {
    const StampsById& stamps;
    const FolderTable& folders;
    std::vector<FolderTotals>& totals;  // by folder number
};

// Every column read lies in ix_frame_browse, so the walk goes through that
// index rather than the wide rows (whose scan stamp lies past the raw header,
// in overflow pages). One statement over one committed state walks in one
// order, so parts of the walk can be read apart by their places in it.
const char* const FRAME_WALK =
    "SELECT id, storage_location_id, scan_root_id, project_id, session_id, relative_path, file_name, "
    "frame_type, filter, exposure_seconds, file_size_bytes, processing_origin FROM frame LIMIT ? OFFSET ?";

// Reads up to `count` frames from place `first` of the walk, each made as an
// item at that place of `items`' room (its id also in `ids`), its path and
// name viewing `arena`, its folder numbered as `folders` number them; returns
// how many it read. The walk comes by location and path, so the items of a
// folder come together, and a folder is looked up only where the walk enters
// it. The items are listed in the order of their ids once every id is known:
// only the list is put in order, never the items, which stay in the order
// read (what walks every item walks them in that order).
template <class Numbers>
size_t walk_frames(db::Session& db, size_t first, size_t count, ItemStore& items, std::vector<int64_t>& ids,
                   TextArena& arena, Numbers& folders, const BlockNames& names, ItemsMade* told = nullptr,
                   const InWalk* in_walk = nullptr)
{
    // Told in runs that never cross a block of the room (its items lie one
    // after another only within a block).
    constexpr size_t kRun = 4096;
    static_assert(ItemStore::kBlock % kRun == 0);
    size_t untold = first;
    auto tell = [&](size_t end) {
        if (told && end > untold) told->made(static_cast<const CatalogItem*>(items.room(untold)), end - untold);
        untold = end;
    };
    static const SharedText frame_kind(KIND_FRAME);
    static const SharedText frame_word("Frame");
    int64_t last_location = 0;
    std::string_view last_parent;
    uint32_t last_folder = CatalogItem::kNoFolder;
    TextCache texts;
    auto opt_text = [&](db::Statement& st, int col) -> std::optional<SharedText> {
        if (st.is_null(col)) return std::nullopt;
        return texts.get(st.get_text_view(col));
    };
    // A value read first and its absence asked only when it reads as zero
    // (what an absent value reads as): one call to the library per value
    // rather than two, for most values of a million rows.
    auto opt_int = [](db::Statement& st, int col) -> std::optional<int64_t> {
        const int64_t value = st.get_int(col);
        if (value == 0 && st.is_null(col)) return std::nullopt;
        return value;
    };
    auto& st = db.prepare(FRAME_WALK);
    st.bind_all(int64_t(count), int64_t(first));
    size_t read = 0;
    while (read < count && st.step()) {
        const size_t place = first + read++;
        CatalogItem& item = *new (items.room(place)) CatalogItem;
        item.record_id = ids[place] = st.get_int(0);
        item.location_id = st.get_int(1);
        item.scan_root_id = opt_int(st, 2);
        item.session_id = opt_int(st, 4);
        const std::string_view stored = st.get_text_view(5);
        const std::string_view path =
            arena.put(looks_canonical(stored) ? stored : std::string_view(canonical_or_stored(stored)));
        item.relative_path.view_kept(path);
        const size_t slash = path.rfind('/');
        const std::string_view parent = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
        if (last_folder == CatalogItem::kNoFolder || item.location_id != last_location || parent != last_parent) {
            last_folder = folders.number(item.location_id, parent);
            last_location = item.location_id;
            last_parent = parent;
        }
        item.folder = last_folder;
        // The stored name is nearly always the path's last component: the
        // item then views that.
        const std::string_view file_name = st.get_text_view(6);
        const std::string_view last = last_component_view(path);
        item.name.view_kept(file_name.empty() || file_name == last ? last : arena.put(file_name));
        item.kind = frame_kind;
        item.frame_type = opt_text(st, 7);
        item.detail = item.frame_type && !item.frame_type->empty() ? *item.frame_type : frame_word;
        item.filter_name = texts.get(st.get_text_view(8));
        const double exposure = st.get_double(9);
        item.exposure_seconds = exposure == 0.0 && st.is_null(9) ? std::nullopt : std::optional<double>(exposure);
        item.size_bytes = st.get_int(10);  // absent: 0
        item.processing_origin = opt_text(st, 11);
        names.place(item, opt_int(st, 3));
        if (in_walk) {
            if (const SharedText* stamp = in_walk->stamps.find(item.record_id)) item.scanned_at = *stamp;
            if (in_walk->totals.size() <= item.folder) in_walk->totals.resize(in_walk->folders.size());
            FolderTable::add_item(in_walk->totals[item.folder], item);
        }
        if ((place + 1) % kRun == 0) tell(place + 1);
    }
    st.reset();
    tell(first + read);
    return read;
}

const char* const ARTIFACT_COLUMNS =
    "SELECT id, storage_location_id, scan_root_id, project_id, relative_path, file_name, kind, pipeline_stage, "
    "file_size_bytes, scanned_at FROM pipeline_artifact";

// The item of a processing-output row read with ARTIFACT_COLUMNS.
CatalogItem artifact_item(db::Statement& st, TextCache& texts, const BlockNames& names)
{
    static const SharedText artifact_kind(KIND_ARTIFACT);
    static const SharedText output_word("Processing output");
    CatalogItem item;
    item.record_id = st.get_int(0);
    item.location_id = st.get_int(1);
    item.scan_root_id = st.get_opt_int(2);
    item.project_id = st.get_opt_int(3);
    item.relative_path = canonical_or_stored(st.get_text_view(4));
    item.name = display_name(st.get_text_view(5), item.relative_path);
    item.kind = artifact_kind;
    const std::string_view kind = st.get_text_view(6);
    const std::string_view stage = st.get_text_view(7);
    if (!stage.empty())
        item.detail = texts.get(stage);
    else if (!kind.empty())
        item.detail = texts.get(kind);
    else
        item.detail = output_word;
    item.size_bytes = st.get_opt_int(8).value_or(0);
    if (!st.is_null(9)) item.scanned_at = texts.get(st.get_text_view(9));
    item.project = names.project_name(item.project_id);
    return item;
}

// The columns of the frame walk, then the scan stamp. A reload after a change
// reads the stamps of the frames whose rows were told with them: a stamp kept
// in a table of its own needs that table's rows told as the frames' are.
const std::string FRAME_COLUMNS =
    "SELECT id, storage_location_id, scan_root_id, project_id, session_id, relative_path, file_name, frame_type, "
    "filter, exposure_seconds, file_size_bytes, processing_origin, " +
    db::schema::frame_scanned_at_sql() + " FROM frame";

// The item of a frame row read with FRAME_COLUMNS, as the walk makes it.
CatalogItem frame_item(db::Statement& st, TextCache& texts, const BlockNames& names)
{
    static const SharedText frame_kind(KIND_FRAME);
    static const SharedText frame_word("Frame");
    auto opt_text = [&](int col) -> std::optional<SharedText> {
        if (st.is_null(col)) return std::nullopt;
        return texts.get(st.get_text_view(col));
    };
    CatalogItem item;
    item.record_id = st.get_int(0);
    item.location_id = st.get_int(1);
    item.scan_root_id = st.get_opt_int(2);
    item.session_id = st.get_opt_int(4);
    item.relative_path = canonical_or_stored(st.get_text_view(5));
    item.name = display_name(st.get_text_view(6), item.relative_path);
    item.kind = frame_kind;
    item.frame_type = opt_text(7);
    item.detail = item.frame_type && !item.frame_type->empty() ? *item.frame_type : frame_word;
    item.filter_name = texts.get(st.get_text_view(8));
    item.exposure_seconds = st.get_opt_double(9);
    item.size_bytes = st.get_opt_int(10).value_or(0);
    item.processing_origin = opt_text(11);
    item.scanned_at = opt_text(12);
    names.place(item, st.get_opt_int(3));
    return item;
}

// The rows of `select` (the columns of one table) with these ids, in id order.
std::vector<CatalogItem> items_with_ids(db::Session& db, const std::string& select, const std::vector<int64_t>& ids,
                                        const std::function<CatalogItem(db::Statement&)>& make)
{
    std::vector<CatalogItem> items;
    if (ids.empty()) return items;
    auto& st = db.prepare(select + " WHERE " + db::id_chunk_where());
    for (size_t from = 0; from < ids.size(); from += db::kMaxBoundIds) {
        for (size_t i = 0; i < db::kMaxBoundIds; ++i) {
            if (from + i < ids.size())
                st.bind(int(i + 1), ids[from + i]);
            else
                st.bind(int(i + 1), nullptr);
        }
        while (st.step()) items.push_back(make(st));
        st.reset();
    }
    std::sort(items.begin(), items.end(),
              [](const CatalogItem& a, const CatalogItem& b) { return a.record_id < b.record_id; });
    return items;
}

// The folder totals of every item, each item carrying its folder's number
// in `table`, added up side by side in parts.
void folders_of(const ItemStore& items, const FolderTable& table, CatalogSnapshot& snap)
{
    const size_t parts = std::max<size_t>(1, wide_parts_for(items.size(), 16384, kItemsPerWidePart));
    std::vector<std::vector<FolderTotals>> part_totals(parts);
    in_parts(items.size(), parts, [&](size_t part, size_t begin, size_t end) {
        std::vector<FolderTotals>& totals = part_totals[part];
        totals.resize(table.size());
        for (size_t k = begin; k < end; ++k) FolderTable::add_item(totals[items[k].folder], items[k]);
    });
    std::vector<FolderTotals> totals(table.size());
    for (const auto& part : part_totals)
        for (size_t n = 0; n < part.size(); ++n) FolderTable::add_totals(totals[n], part[n]);
    table.finish(std::move(totals), snap.folders, snap.folder_at);
}

// The folder totals of an updated snapshot's items from the previous
// snapshot's: the items gone (or read again) are taken off their folders and
// the ones read now added, so a small change does not add up every item
// again. Folders are found by their numbers in `table` (which keeps the
// previous snapshot's), never by their paths. `plan` as in
// catalog_snapshot_update. False, with nothing set, where an item's folder
// has no number in the table (a snapshot not made by these reads).
bool folders_after(const CatalogSnapshot& previous, const ItemStore& items, const std::vector<int64_t>& plan,
                   const FolderTable& table, CatalogSnapshot& snap)
{
    constexpr uint32_t NONE = CatalogItem::kNoFolder;
    struct Totals {
        int64_t count = 0;
        int64_t size = 0;
        std::optional<std::string> scanned_at;
        // The latest stamp belonged to an item gone: found again below.
        bool stale = false;
        const std::string* latest = nullptr;  // while found again
        bool was = false;                     // a folder of the previous snapshot
    };
    std::vector<Totals> totals(table.size());
    std::vector<uint32_t> number_at(previous.folders.size(), NONE);
    for (size_t n = 0; n < previous.folder_at.size(); ++n)
        if (previous.folder_at[n] < number_at.size()) number_at[previous.folder_at[n]] = uint32_t(n);
    for (size_t k = 0; k < previous.folders.size(); ++k) {
        const uint32_t n = number_at[k];
        if (n >= totals.size()) return false;
        const CatalogFolder& f = previous.folders[k];
        totals[n] = Totals{f.item_count, f.size_bytes, f.scanned_at, false, nullptr, true};
    }
    // Each folder's parent by number, found once.
    std::vector<uint32_t> parent_of(table.size(), NONE - 1);
    auto parent = [&](uint32_t n) {
        if (parent_of[n] == NONE - 1) parent_of[n] = table.parent(n);
        return parent_of[n];
    };
    // The folder holding an item, by its number where it carries one of the table's.
    auto folder_of = [&](const CatalogItem& item) {
        if (item.folder < table.size()) {
            const FolderKey& key = table.key(item.folder);
            if (key.location_id == item.location_id && key.path == item.parent_view()) return item.folder;
        }
        return table.find(item.location_id, item.parent_view());
    };
    // The folder and every folder above it, up to the location's root.
    auto chain_of = [&](uint32_t n, const auto& visit) {
        for (; n != NONE; n = parent(n)) visit(totals[n]);
    };
    std::vector<char> kept(previous.items.size(), 0);
    for (int64_t from : plan)
        if (from >= 0) kept[size_t(from)] = 1;
    for (size_t j = 0; j < previous.items.size(); ++j) {
        if (kept[j]) continue;
        const CatalogItem& gone = previous.items[j];
        const uint32_t n = folder_of(gone);
        if (n == NONE) return false;
        chain_of(n, [&](Totals& t) {
            t.count -= 1;
            t.size -= gone.size_bytes;
            if (gone.scanned_at && t.scanned_at && *t.scanned_at == gone.scanned_at->str()) t.stale = true;
        });
    }
    for (size_t k = 0; k < items.size(); ++k) {
        if (plan[k] >= 0) continue;
        const CatalogItem& added = items[k];
        const uint32_t n = folder_of(added);
        if (n == NONE) return false;
        chain_of(n, [&](Totals& t) {
            t.count += 1;
            t.size += added.size_bytes;
            // No item left can be later than the latest stamp before.
            if (added.scanned_at && (!t.scanned_at || added.scanned_at->str() >= *t.scanned_at)) {
                t.scanned_at = added.scanned_at->str();
                t.stale = false;
            }
        });
    }
    bool any_stale = false;
    for (Totals& t : totals)
        if (t.stale && t.count > 0) {
            t.scanned_at.reset();
            any_stale = true;
        }
    if (any_stale) {
        // The stale folders of each item's chain, found once per folder; the
        // latest stamp kept as its shared text, which most items of a folder
        // share.
        std::vector<std::vector<Totals*>> stale_of_number(table.size());
        std::vector<char> found_for_number(table.size(), 0);
        for (const CatalogItem& item : items) {
            if (!item.scanned_at) continue;
            // This snapshot's own items carry the table's numbers.
            const uint32_t n = item.folder < table.size() ? item.folder : folder_of(item);
            if (n == NONE) return false;
            std::vector<Totals*>& chain = stale_of_number[n];
            if (!found_for_number[n]) {
                chain_of(n, [&](Totals& t) {
                    if (t.stale) chain.push_back(&t);
                });
                found_for_number[n] = 1;
            }
            const std::string& stamp = item.scanned_at->str();
            for (Totals* t : chain)
                if (t->latest != &stamp && (!t->latest || stamp > *t->latest)) t->latest = &stamp;
        }
        for (Totals& t : totals)
            if (t.stale && t.latest) t.scanned_at = *t.latest;
    }
    // The previous folders keep their order; the new ones are put among them.
    std::vector<uint32_t> made;
    for (size_t n = 0; n < totals.size(); ++n)
        if (!totals[n].was && totals[n].count > 0) made.push_back(uint32_t(n));
    auto before = [&](uint32_t a, uint32_t b) {
        const FolderKey& ka = table.key(a);
        const FolderKey& kb = table.key(b);
        if (ka.location_id != kb.location_id) return ka.location_id < kb.location_id;
        return ka.path < kb.path;
    };
    std::sort(made.begin(), made.end(), before);
    std::vector<CatalogFolder> out;
    out.reserve(previous.folders.size() + made.size());
    std::vector<uint32_t> folder_at(table.size(), NONE);
    auto put = [&](uint32_t n) {
        Totals& t = totals[n];
        if (t.count <= 0) return;
        const FolderKey& key = table.key(n);
        folder_at[n] = uint32_t(out.size());
        out.push_back(CatalogFolder{key.location_id, key.path, t.count, t.size, std::move(t.scanned_at)});
    };
    auto next_made = made.begin();
    for (size_t k = 0; k < previous.folders.size(); ++k) {
        while (next_made != made.end() && before(*next_made, number_at[k])) put(*next_made++);
        put(number_at[k]);
    }
    while (next_made != made.end()) put(*next_made++);
    snap.folders = std::move(out);
    snap.folder_at = std::move(folder_at);
    return true;
}

}  // namespace

SharedText::SharedText(std::string_view text)
{
    if (text.empty()) return;
    // Every text ever shared stays for the life of the program: there are few
    // of them (types, projects, nights, filters, scan stamps), and an item
    // may be copied to any thread without counting references.
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    static std::mutex lock;
    static auto* texts = new std::unordered_set<std::string, Hash, std::equal_to<>>();
    const std::lock_guard hold(lock);
    auto found = texts->find(text);
    if (found == texts->end()) found = texts->emplace(text).first;
    text_ = &*found;
}

const std::string& SharedText::empty_text()
{
    static const std::string* empty = new std::string();
    return *empty;
}

std::string_view last_component_view(std::string_view relative_path)
{
    const size_t slash = relative_path.rfind('/');
    return slash == std::string_view::npos ? relative_path : relative_path.substr(slash + 1);
}

std::string last_component(const std::string& relative_path) { return std::string(last_component_view(relative_path)); }

std::optional<std::string> CatalogLocation::path_for(const std::string& relative_path) const
{
    if (!mount || mount->empty()) return std::nullopt;
    if (relative_path.empty()) return *mount;
#ifdef _WIN32
    std::filesystem::path out(*mount);
    size_t start = 0;
    while (start <= relative_path.size()) {
        size_t end = relative_path.find('/', start);
        if (end == std::string::npos) end = relative_path.size();
        if (end > start) out /= relative_path.substr(start, end - start);
        start = end + 1;
    }
    return out.string();
#else
    // The stored path is already "/"-separated without empty components, so
    // joining its components is joining the text.
    const char last = mount->back();
    return last == '/' ? *mount + relative_path : *mount + "/" + relative_path;
#endif
}

std::string_view CatalogItem::parent_view() const
{
    const size_t slash = relative_path.rfind('/');
    return slash == std::string::npos ? std::string_view() : std::string_view(relative_path).substr(0, slash);
}

bool CatalogItem::operator==(const CatalogItem& o) const
{
    return record_id == o.record_id && location_id == o.location_id && scan_root_id == o.scan_root_id &&
        project_id == o.project_id && session_id == o.session_id && relative_path == o.relative_path &&
        name == o.name && kind == o.kind && detail == o.detail && project == o.project && session == o.session &&
        filter_name == o.filter_name && exposure_seconds == o.exposure_seconds && size_bytes == o.size_bytes &&
        scanned_at == o.scanned_at && frame_type == o.frame_type && processing_origin == o.processing_origin &&
        project_of_block == o.project_of_block;
}

ItemStore::ItemStore(std::initializer_list<CatalogItem> items) { *this = items; }

ItemStore& ItemStore::operator=(std::initializer_list<CatalogItem> items)
{
    clear();
    reserve(items.size());
    for (const CatalogItem& item : items) push_back(item);
    return *this;
}

CatalogItem& ItemStore::operator[](size_t i)
{
    const uint32_t block = block_of_[i];
    if (blocks_[block].use_count() == 1) return *at_[i];
    // Shared with another store: this store's item is made again in a block
    // of its own, and the other keeps the one it has.
    const CatalogItem copy = *at_[i];
    CatalogItem& made = own_block_with_room().emplace_back(copy);
    at_[i] = &made;
    block_of_[i] = uint32_t(blocks_.size() - 1);
    return made;
}

namespace {
// A block's room: kBlock items, in as many bytes at least as the system
// serves in huge pages (the room past the items is never written, so never
// had).
constexpr size_t kBlockRoom =
    std::max(ItemStore::kBlock, ((size_t(8) << 20) + sizeof(CatalogItem) - 1) / sizeof(CatalogItem));
}  // namespace

ItemStore::Block::Block() : items_(std::allocator<CatalogItem>().allocate(kBlockRoom))
{
    prefer_huge_pages(items_, kBlockRoom * sizeof(CatalogItem));
}

ItemStore::Block::~Block()
{
    std::destroy_n(items_, size_);
    std::allocator<CatalogItem>().deallocate(items_, kBlockRoom);
}

void ItemStore::populate_room() const
{
#ifdef MADV_POPULATE_WRITE
    constexpr uintptr_t kPage = 4096;
    for (const auto& block : blocks_) {
        const auto begin = (reinterpret_cast<uintptr_t>(block->items_) + kPage - 1) & ~(kPage - 1);
        const auto end = (reinterpret_cast<uintptr_t>(block->items_ + kBlock)) & ~(kPage - 1);
        // Leaves the bytes as they are: items being made meanwhile keep theirs.
        if (end > begin && ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE) != 0)
            return;  // not offered here: the pages come as they are first written
    }
#endif
}

ItemStore::Block& ItemStore::own_block_with_room()
{
    if (blocks_.empty() || blocks_.back().use_count() != 1 || blocks_.back()->size() >= kBlock)
        blocks_.push_back(std::make_shared<Block>());
    return *blocks_.back();
}

void ItemStore::reserve(size_t count)
{
    at_.reserve(count);
    block_of_.reserve(count);
}

void ItemStore::clear()
{
    blocks_.clear();
    at_.clear();
    block_of_.clear();
}

void ItemStore::make_room(size_t count)
{
    clear();
    reserve(count);
    grow_room(count);
}

void ItemStore::grow_room(size_t count)
{
    // The room fills each block before the next: a place's block is the
    // place divided by the block's size.
    for (size_t place = at_.size(); place < count; ++place) {
        if (place % kBlock == 0) blocks_.push_back(std::make_shared<Block>());
        at_.push_back(blocks_.back()->items_ + place % kBlock);
        block_of_.push_back(uint32_t(blocks_.size() - 1));
    }
}

void ItemStore::finish_making(size_t made, const std::vector<uint32_t>* order)
{
    made = std::min(made, size());
    at_.resize(made);
    block_of_.resize(made);
    blocks_.resize((made + kBlock - 1) / kBlock);
    for (size_t b = 0; b < blocks_.size(); ++b) blocks_[b]->size_ = std::min(kBlock, made - b * kBlock);
    if (!order) return;
    std::vector<CatalogItem*> at(made);
    std::vector<uint32_t> block_of(made);
    at.reserve(at_.capacity());
    block_of.reserve(block_of_.capacity());
    for (size_t k = 0; k < made; ++k) {
        at[k] = at_[(*order)[k]];
        block_of[k] = block_of_[(*order)[k]];
    }
    at_ = std::move(at);
    block_of_ = std::move(block_of);
}

void ItemStore::keep_with_blocks(std::shared_ptr<const void> kept)
{
    for (const auto& block : blocks_) block->kept_.push_back(kept);
}

void ItemStore::take_blocks_of(const ItemStore& from)
{
    clear();
    blocks_ = from.blocks_;
}

std::vector<uint32_t> ItemStore::places_in_memory_order() const
{
    constexpr uint32_t NONE = UINT32_MAX;
    std::vector<uint32_t> by_slot(blocks_.size() * kBlock, NONE);
    for (size_t k = 0; k < at_.size(); ++k) {
        const uint32_t block = block_of_[k];
        by_slot[size_t(block) * kBlock + size_t(at_[k] - blocks_[block]->items_)] = uint32_t(k);
    }
    std::vector<uint32_t> order;
    order.reserve(at_.size());
    for (const uint32_t k : by_slot)
        if (k != NONE) order.push_back(k);
    return order;
}

std::vector<uint32_t> ItemStore::items_per_block() const
{
    std::vector<uint32_t> counts(blocks_.size(), 0);
    for (uint32_t block : block_of_) ++counts[block];
    return counts;
}

void ItemStore::drop_unused_blocks()
{
    const std::vector<uint32_t> counts = items_per_block();
    std::vector<uint32_t> renumbered(blocks_.size(), 0);
    size_t kept = 0;
    for (size_t b = 0; b < blocks_.size(); ++b) {
        if (counts[b] == 0 && !(b + 1 == blocks_.size() && blocks_[b].use_count() == 1)) continue;
        renumbered[b] = uint32_t(kept);
        blocks_[kept++] = std::move(blocks_[b]);
    }
    if (kept == blocks_.size()) return;
    blocks_.resize(kept);
    for (uint32_t& block : block_of_) block = renumbered[block];
}

bool operator==(const ItemStore& a, const ItemStore& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a.at_[i] != b.at_[i] && !(*a.at_[i] == *b.at_[i])) return false;
    return true;
}

const CatalogFolder* CatalogSnapshot::folder_of(const CatalogItem& item) const
{
    if (item.folder >= folder_at.size()) return nullptr;
    const uint32_t at = folder_at[item.folder];
    if (at >= folders.size()) return nullptr;
    const CatalogFolder& folder = folders[at];
    if (items_numbered) return &folder;
    // A number copied with an item from another snapshot, or kept while the
    // item was moved, names another folder.
    if (folder.location_id != item.location_id || folder.relative_path != item.parent_view()) return nullptr;
    return &folder;
}

bool CatalogItem::is_processing_output() const
{
    return kind == KIND_ARTIFACT || (processing_origin.has_value() && !is_incomplete());
}

bool CatalogItem::is_incomplete() const
{
    return is_frame() && processing_origin && processing_origin->str() == selections::INCOMPLETE_ORIGIN;
}

bool CatalogItem::is_light() const { return is_frame() && !processing_origin && frame_type && *frame_type == "light"; }

bool CatalogItem::is_calibration() const
{
    if (!is_frame() || processing_origin || !frame_type) return false;
    const std::string& type = frame_type->str();
    return std::find(CALIBRATION_TYPES.begin(), CALIBRATION_TYPES.end(), type) != CALIBRATION_TYPES.end();
}

namespace detail {

int64_t count_rows(db::Session& db, const std::string& table)
{
    // count(*) is one step of SQLite's own that walks every page of the
    // table; count(1) steps row by row, where a stop ends it.
    return db.scalar_int("SELECT count(1) FROM " + table).value_or(0);
}

size_t frames_by_rollup(db::Session& db)
{
    return size_t(std::max<int64_t>(
        0, db.scalar_int(std::string("SELECT sum(stored_frames) FROM ") + db::rollup::kTable).value_or(0)));
}

}  // namespace detail

CatalogSnapshot catalog_snapshot(db::Session& db, ItemsMade* told)
{
    // Before the first read: whether parts of the walk may be read elsewhere.
    const db::SideReads side(db);
    CatalogSnapshot snap;
    snap.items_numbered = true;

    snap.locations = read_locations(db);

    TextCache texts;
    const BlockNames names = read_block_names(db, texts);

    FolderTable folders;
    // The room is sized by the rollup's totals; a walk in parts, whose
    // parts are places in the walk, counts the frames themselves.
    const size_t by_rollup = detail::frames_by_rollup(db);
    const size_t walk_parts = side.possible() ? walk_parts_for(by_rollup) : 1;
    const size_t frame_count = walk_parts > 1 ? size_t(detail::count_rows(db, "frame")) : by_rollup;
    const auto output_count = size_t(detail::count_rows(db, "pipeline_artifact"));
    // One place more than the frames counted: a walk that fills it finds
    // the count short.
    size_t room = frame_count + 1;
    snap.items.reserve(room + output_count);
    snap.items.make_room(room);
    // Fresh memory for a million items is mostly the system handing out
    // pages: another processor has the room's pages handed out while the
    // frames are read into it.
    JoinedThread populate(spawn_thread("browse-items", [&] { snap.items.populate_room(); }));
    std::vector<int64_t> ids;
    reserve_in_huge_pages(ids, room);
    ids.resize(room);
    // The frames' paths and names, one arena per part of the walk, kept
    // with the items that view them.
    std::vector<std::shared_ptr<TextArena>> arenas;
    std::vector<FolderNumbers> folders_of_parts;
    std::vector<size_t> part_starts;
    std::vector<std::pair<int64_t, SharedText>> stamps;
    size_t made = 0;
    // A walk in one part numbers the folders as the snapshot does and adds
    // up their totals as it goes (absent: the parts' walks left both for a
    // pass over the frames).
    std::optional<std::vector<FolderTotals>> walked_totals;
    // Whatever was told of the frames is let go on a failed read, with the
    // snapshot and the arenas their texts lie in (all declared above, so
    // they outlive this): not before what reads them has stopped.
    struct Abandon {
        ItemsMade* told;
        int uncaught = std::uncaught_exceptions();
        ~Abandon()
        {
            if (told && std::uncaught_exceptions() > uncaught) told->abandoned();
        }
    } abandon{told};
    auto walk_alone = [&] {
        TextCache stamp_texts;
        stamps = scan_stamps(db, stamp_texts, frame_count);
        arenas.assign(1, std::make_shared<TextArena>());
        folders_of_parts.clear();
        part_starts.clear();
        if (told) told->expect(frame_count + output_count);
        const StampsById by_id(stamps);
        walked_totals.emplace();
        const InWalk in_walk{by_id, folders, *walked_totals};
        made = walk_frames(db, 0, room, snap.items, ids, *arenas[0], folders, names, told, &in_walk);
        // More frames than the room was made for (totals out of step): the
        // walk reads on from where it stopped, in more room, until a read
        // ends short of its room.
        for (size_t more = std::max<size_t>(room / 8, 4096); made == room; more *= 2) {
            populate.join();
            room += more;
            snap.items.grow_room(room);
            ids.resize(room);
            made += walk_frames(db, made, more, snap.items, ids, *arenas[0], folders, names, told, &in_walk);
        }
    };
    // A million frames are walked in parts on several connections, the
    // stamps on one more, each part from its own place in the walk.
    if (walk_parts > 1) {
        part_starts = walk_part_starts(frame_count, walk_parts);
        auto end_of = [&](size_t k) { return k + 1 < walk_parts ? part_starts[k + 1] : frame_count; };
        arenas.clear();
        for (size_t k = 0; k < walk_parts; ++k) arenas.push_back(std::make_shared<TextArena>());
        folders_of_parts.resize(walk_parts);
        std::vector<size_t> read(walk_parts, 0);
        side.run(walk_parts + 1, [&](size_t part, db::Session& session) {
            if (part == 0) {
                TextCache stamp_texts;
                stamps = scan_stamps(session, stamp_texts, frame_count);
                return;
            }
            const size_t k = part - 1;
            if (g_on_walk_part) g_on_walk_part(k);
            read[k] = walk_frames(session, part_starts[k], end_of(k) - part_starts[k], snap.items, ids, *arenas[k],
                                  folders_of_parts[k], names);
        });
        bool whole = true;
        for (size_t k = 0; k < walk_parts; ++k) whole = whole && read[k] == end_of(k) - part_starts[k];
        // Something committed meanwhile: the parts may have read
        // different states, so the walk is read again in this unit of
        // work alone (over the items made, which own nothing).
        if (whole && side.agreed())
            made = frame_count;
        else
            walk_alone();
    } else {
        walk_alone();
    }
    for (auto& arena : arenas) snap.items.keep_with_blocks(std::move(arena));

    // The processing output, few beside the frames, read as they come.
    std::vector<CatalogItem> outputs;
    {
        auto& st = db.prepare(ARTIFACT_COLUMNS);
        while (st.step()) {
            CatalogItem& item = outputs.emplace_back(artifact_item(st, texts, names));
            item.folder = folders.number(item.location_id, item.parent_view());
        }
        st.reset();
    }

    // Each part's folders by the snapshot's numbers.
    std::vector<std::vector<uint32_t>> numbers_of_parts(folders_of_parts.size());
    for (size_t p = 0; p < folders_of_parts.size(); ++p) {
        const FolderNumbers& of_part = folders_of_parts[p];
        numbers_of_parts[p].resize(of_part.size());
        for (size_t k = 0; k < of_part.size(); ++k) {
            const FolderKey& key = of_part.key(uint32_t(k));
            numbers_of_parts[p][k] = folders.number(key.location_id, key.path);
        }
    }

    // After a walk in parts: the items' scan stamps and folders by the
    // snapshot's numbers, side by side in parts over the items as they lie
    // (as read); each part gathers the totals of the folders its items lie
    // directly in, added up after.
    std::vector<std::vector<FolderTotals>> part_totals;
    if (!walked_totals) {
        const StampsById by_id(stamps);
        const size_t parts = wide_parts_for(made, 16384, kItemsPerWidePart);
        part_totals.resize(parts);
        in_parts(made, parts, [&](size_t part, size_t begin, size_t end) {
            std::vector<FolderTotals>& totals = part_totals[part];
            totals.resize(folders.size());
            // The walk part that made each item, by its place.
            size_t walk_part =
                size_t(std::upper_bound(part_starts.begin(), part_starts.end(), begin) - part_starts.begin() - 1);
            for (size_t place = begin; place < end; ++place) {
                while (walk_part + 1 < part_starts.size() && part_starts[walk_part + 1] <= place) ++walk_part;
                auto& item = *static_cast<CatalogItem*>(snap.items.room(place));
                if (const SharedText* stamp = by_id.find(item.record_id)) item.scanned_at = *stamp;
                item.folder = numbers_of_parts[walk_part][item.folder];
                FolderTable::add_item(totals[item.folder], item);
            }
        });
    }
    // The frames listed as they were catalogued.
    const std::vector<uint32_t> order = in_id_order(ids, made);
    populate.join();
    snap.items.finish_making(made, &order);
    std::vector<FolderTotals> totals = walked_totals ? std::move(*walked_totals) : std::vector<FolderTotals>();
    totals.resize(folders.size());
    for (const auto& part : part_totals)
        for (size_t n = 0; n < part.size(); ++n) FolderTable::add_totals(totals[n], part[n]);
    for (CatalogItem& item : outputs) {
        FolderTable::add_item(totals[item.folder], item);
        snap.items.push_back(std::move(item));
    }
    folders.finish(std::move(totals), snap.folders, snap.folder_at);
    return snap;
}

CatalogSnapshot catalog_snapshot_update(db::Session& db, const CatalogSnapshot& previous,
                                        const SnapshotChanges& changed, SnapshotLineage* lineage)
{
    if (lineage) lineage->clear();
    const auto& before = previous.items;
    CatalogSnapshot snap;
    snap.items_numbered = previous.items_numbered;
    snap.locations = read_locations(db);
    TextCache texts;
    const BlockNames names = read_block_names(db, texts);
    auto numbered = [&](const CatalogItem& item) {
        return item.folder < previous.folder_at.size() && previous.folder_at[item.folder] != CatalogItem::kNoFolder;
    };

    // One pass over the previous items, each read once: their ids, where the
    // processing output begins, and which of them a project renamed or a
    // capture block moved changed though their own rows did not (or which
    // carry no folder number of the previous snapshot). A snapshot not made
    // by these reads (out of order, a frame among the output) has no order
    // to keep to.
    // The items are read as they lie in memory, what each tells kept by its place.
    std::vector<int64_t> before_ids(before.size());
    std::vector<char> renamed_before(before.size(), 0);
    std::vector<char> frame_before(before.size(), 0);
    for (const uint32_t k : before.places_in_memory_order()) {
        const CatalogItem& item = before[k];
        before_ids[k] = item.record_id;
        frame_before[k] = item.is_frame();
        renamed_before[k] = names.changed(item) || !numbered(item);
    }
    size_t first_artifact = before.size();
    for (size_t k = 0; k < before.size(); ++k) {
        const bool frame = frame_before[k];
        if (frame && first_artifact < k) return catalog_snapshot(db);
        if (!frame && first_artifact == before.size()) first_artifact = k;
        if (k > 0 && k != first_artifact && before_ids[k] < before_ids[k - 1]) return catalog_snapshot(db);
    }

    auto sorted = [](std::vector<int64_t> ids) {
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    };
    const std::vector<int64_t> frame_ids = sorted(changed.frames);
    const std::vector<int64_t> artifact_ids = sorted(changed.artifacts);
    std::vector<CatalogItem> fresh =
        items_with_ids(db, FRAME_COLUMNS, frame_ids, [&](db::Statement& st) { return frame_item(st, texts, names); });
    const size_t fresh_frames = fresh.size();
    for (auto& item : items_with_ids(db, ARTIFACT_COLUMNS, artifact_ids,
                                     [&](db::Statement& st) { return artifact_item(st, texts, names); }))
        fresh.push_back(std::move(item));

    // Where each item of the new snapshot comes from, in id order: a kept
    // item of the previous one (its place there), or a row read now (-1 -
    // its place among those).
    std::vector<int64_t> plan;
    plan.reserve(before.size() + fresh.size());
    auto merge = [&](size_t begin, size_t end, const std::vector<int64_t>& ids, size_t fresh_begin, size_t fresh_end) {
        size_t at_id = 0, at_fresh = fresh_begin;
        for (size_t k = begin; k < end; ++k) {
            const int64_t id = before_ids[k];
            while (at_fresh < fresh_end && fresh[at_fresh].record_id < id) plan.push_back(-1 - int64_t(at_fresh++));
            while (at_id < ids.size() && ids[at_id] < id) ++at_id;
            if (at_id < ids.size() && ids[at_id] == id) continue;  // read again, or gone
            plan.push_back(int64_t(k));
        }
        while (at_fresh < fresh_end) plan.push_back(-1 - int64_t(at_fresh++));
    };
    merge(0, first_artifact, frame_ids, 0, fresh_frames);
    merge(first_artifact, before.size(), artifact_ids, fresh_frames, fresh.size());

    // The folders keep their numbers: the kept items keep theirs. A row
    // read now is given its folder's, a folder new since a new one.
    FolderTable table;
    {
        std::vector<uint32_t> number_at(previous.folders.size(), CatalogItem::kNoFolder);
        for (size_t n = 0; n < previous.folder_at.size(); ++n)
            if (previous.folder_at[n] < number_at.size()) number_at[previous.folder_at[n]] = uint32_t(n);
        for (size_t k = 0; k < previous.folders.size(); ++k)
            if (number_at[k] != CatalogItem::kNoFolder)
                table.keep(previous.folders[k].location_id, previous.folders[k].relative_path, number_at[k]);
    }
    for (CatalogItem& item : fresh) item.folder = table.number(item.location_id, item.parent_view());

    // A project renamed or a capture block moved changes items whose own
    // rows did not change: every kept item takes its names as read now. A
    // kept item whose names are as they were is shared with the previous
    // snapshot, not copied, unless most of its block's items are gone (the
    // block is then let go, its kept items made again).
    std::vector<uint32_t> shared_of_block(before.block_count(), 0);
    for (const int64_t from : plan)
        if (from >= 0 && !renamed_before[size_t(from)]) ++shared_of_block[before.block_of(size_t(from))];
    snap.items.take_blocks_of(before);
    snap.items.reserve(plan.size());
    for (size_t k = 0; k < plan.size(); ++k) {
        if (plan[k] < 0) {
            snap.items.push_back(std::move(fresh[size_t(-1 - plan[k])]));
            continue;
        }
        const auto from = size_t(plan[k]);
        const uint32_t block = before.block_of(from);
        if (!renamed_before[from] && 2 * size_t(shared_of_block[block]) >= before.made_in_block(block)) {
            snap.items.append_shared(before, from);
            continue;
        }
        CatalogItem& item = snap.items.emplace_back(before[from]);
        names.place_again(item);
        if (!numbered(item)) item.folder = table.number(item.location_id, item.parent_view());
    }
    snap.items.drop_unused_blocks();

    // A change of most items is added up again whole, side by side.
    if ((before.size() - (plan.size() - fresh.size())) + fresh.size() > plan.size() / 4 + 65536) {
        folders_of(snap.items, table, snap);
    } else {
        if (!folders_after(previous, snap.items, plan, table, snap)) folders_of(snap.items, table, snap);
    }
    if (lineage) {
        for (int64_t& from : plan)
            if (from < 0) from = -1;
        *lineage = std::move(plan);
    }
    return snap;
}

bool update_suffices(const db::ChangeNotice& since)
{
    if (!since.rows_told) return false;
    // A commit that wrote no row the notices see is told as of no table's
    // kind: whatever it changed was not named.
    if (since.touches(db::ChangeKind::Other))
        return std::any_of(since.tables.begin(), since.tables.end(), [](const std::string& table) {
            return db::change_kind_of_table(table) == db::ChangeKind::Other;
        });
    return true;
}

namespace detail {
void set_walk_parts(size_t parts, std::function<void(size_t)> on_part)
{
    g_walk_parts = parts;
    g_on_walk_part = std::move(on_part);
}
}  // namespace detail

std::optional<CatalogFrameDetail> catalog_frame_detail(db::Session& db, int64_t frame_id)
{
    auto& st = db.prepare("SELECT f.id, f.file_name, f.relative_path, h.raw_header FROM frame f "
                          "JOIN storage_location l ON l.id = f.storage_location_id "
                          "LEFT JOIN frame_header h ON h.frame_id = f.id WHERE f.id = ?");
    st.bind_all(frame_id);
    if (!st.step()) {
        st.reset();
        return std::nullopt;
    }
    CatalogFrameDetail detail;
    detail.record_id = st.get_int(0);
    detail.file_name = display_name(st.get_text_view(1), canonical_or_stored(st.get_text_view(2)));
    if (auto text = st.get_opt_text(3)) detail.raw_header = json_try_loads(*text);
    st.reset();
    return detail;
}

}  // namespace keldary::scan_roots
