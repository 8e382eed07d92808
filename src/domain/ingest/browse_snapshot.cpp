#include "domain/ingest/browse_snapshot.h"

#include "base/in_parts.h"
#include "base/threads.h"
#include "db/engine.h"
#include "domain/ingest/volumes.h"

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace keldary::scan_roots {

namespace {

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

std::string display_name(std::string_view file_name, const std::string& relative_path)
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

struct FolderKeyHash {
    size_t operator()(const FolderKey& k) const
    {
        return std::hash<std::string>()(k.path) ^ (std::hash<int64_t>()(k.location_id) * 0x9e3779b97f4a7c15ULL);
    }
};

struct FolderTotals {
    int64_t count = 0;
    int64_t size = 0;
    std::optional<SharedText> scanned_at;
};

// Adds every item to its folder chain. Items of one folder mostly arrive
// together, so the chain of the last folder seen is kept at hand.
class FolderAccumulator {
public:
    void add(const CatalogItem& item)
    {
        const std::string_view parent = item.parent_view();
        if (!last_ || last_key_.location_id != item.location_id || last_key_.path != parent) {
            last_key_ = FolderKey{item.location_id, std::string(parent)};
            auto found = chains_.find(last_key_);
            if (found == chains_.end()) found = chains_.emplace(last_key_, chain_of(last_key_)).first;
            last_ = &found->second;
        }
        for (size_t index : *last_) {
            FolderTotals& t = totals_[index];
            t.count += 1;
            t.size += item.size_bytes;
            if (item.scanned_at && (!t.scanned_at || item.scanned_at->str() > t.scanned_at->str()))
                t.scanned_at = item.scanned_at;
        }
    }

    // Adds the totals another accumulator gathered over other items.
    void merge(const FolderAccumulator& other)
    {
        for (size_t i = 0; i < other.keys_.size(); ++i) {
            FolderTotals& t = totals_[folder_index(other.keys_[i])];
            const FolderTotals& o = other.totals_[i];
            t.count += o.count;
            t.size += o.size;
            if (o.scanned_at && (!t.scanned_at || o.scanned_at->str() > t.scanned_at->str()))
                t.scanned_at = o.scanned_at;
        }
    }

    std::vector<CatalogFolder> folders() const
    {
        std::vector<CatalogFolder> out;
        out.reserve(keys_.size());
        for (size_t i = 0; i < keys_.size(); ++i)
            out.push_back(CatalogFolder{keys_[i].location_id, keys_[i].path, totals_[i].count, totals_[i].size,
                                        totals_[i].scanned_at ? std::optional<std::string>(totals_[i].scanned_at->str())
                                                              : std::nullopt});
        std::sort(out.begin(), out.end(), [](const CatalogFolder& a, const CatalogFolder& b) {
            if (a.location_id != b.location_id) return a.location_id < b.location_id;
            return a.relative_path < b.relative_path;
        });
        return out;
    }

private:
    size_t folder_index(const FolderKey& key)
    {
        auto found = index_.find(key);
        if (found != index_.end()) return found->second;
        const size_t index = keys_.size();
        keys_.push_back(key);
        totals_.emplace_back();
        index_.emplace(key, index);
        return index;
    }

    // The root, then every ancestor from the outermost down to the folder itself.
    std::vector<size_t> chain_of(const FolderKey& folder)
    {
        std::vector<size_t> chain;
        chain.push_back(folder_index(FolderKey{folder.location_id, std::string()}));
        const std::string& p = folder.path;
        if (p.empty()) return chain;
        size_t pos = 0;
        while (true) {
            const size_t slash = p.find('/', pos);
            if (slash == std::string::npos) break;
            chain.push_back(folder_index(FolderKey{folder.location_id, p.substr(0, slash)}));
            pos = slash + 1;
        }
        chain.push_back(folder_index(folder));
        return chain;
    }

    std::unordered_map<FolderKey, std::vector<size_t>, FolderKeyHash> chains_;
    std::unordered_map<FolderKey, size_t, FolderKeyHash> index_;
    std::vector<FolderKey> keys_;
    std::vector<FolderTotals> totals_;
    FolderKey last_key_{0, {}};
    const std::vector<size_t>* last_ = nullptr;
};

// A frame row as the index walk gives it. The walk comes by location and
// path; the frames are listed in the order of their ids, so each row waits
// here, small and with its own texts in one shared buffer, until every id is
// known, and its item is then made once in its final place.
struct StagedFrame {
    int64_t id = 0;
    int64_t location_id = 0;
    std::optional<int64_t> scan_root_id;
    std::optional<int64_t> project_id;
    std::optional<int64_t> session_id;
    std::optional<double> exposure_seconds;
    int64_t size_bytes = 0;
    size_t path_at = 0;  // the canonical path, then the stored file name
    uint32_t path_length = 0;
    uint32_t name_length = 0;  // none: the name is the path's last component
    std::optional<SharedText> frame_type;
    std::optional<SharedText> processing_origin;
    SharedText filter_name;
};

// The rows' places in the order of their ids. Ids are the table's row ids:
// dense but for removed frames, so where they span no more than a few times
// their count each row is put at its id directly instead of sorting.
std::vector<uint32_t> in_id_order(const std::vector<StagedFrame>& rows)
{
    std::vector<uint32_t> order;
    order.reserve(rows.size());
    if (rows.empty()) return order;
    int64_t low = rows.front().id, high = rows.front().id;
    for (const auto& row : rows) {
        low = std::min(low, row.id);
        high = std::max(high, row.id);
    }
    const uint64_t span = uint64_t(high) - uint64_t(low) + 1;
    if (span <= 4 * uint64_t(rows.size()) + 4096) {
        constexpr uint32_t NONE = UINT32_MAX;
        std::vector<uint32_t> at_id(size_t(span), NONE);
        for (size_t i = 0; i < rows.size(); ++i) at_id[size_t(rows[i].id - low)] = uint32_t(i);
        for (uint32_t i : at_id)
            if (i != NONE) order.push_back(i);
        return order;
    }
    for (size_t i = 0; i < rows.size(); ++i) order.push_back(uint32_t(i));
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return rows[a].id < rows[b].id; });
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

// The frames' scan stamps by frame id, from their own narrow index: every
// rescan rewrites them, and an index of every browsed column holding them
// too would make each rescan rewrite that whole index.
std::vector<std::pair<int64_t, SharedText>> scan_stamps(db::Session& db, TextCache& texts)
{
    std::vector<std::pair<int64_t, SharedText>> stamps;
    auto& st = db.prepare("SELECT id, scanned_at FROM frame WHERE scanned_at IS NOT NULL");
    while (st.step()) stamps.emplace_back(st.get_int(0), texts.get(st.get_text_view(1)));
    st.reset();
    auto by_id = [](const auto& a, const auto& b) { return a.first < b.first; };
    if (!std::is_sorted(stamps.begin(), stamps.end(), by_id)) std::sort(stamps.begin(), stamps.end(), by_id);
    return stamps;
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

bool CatalogItem::is_processing_output() const { return kind == KIND_ARTIFACT || processing_origin.has_value(); }

bool CatalogItem::is_light() const
{
    return is_frame() && !is_processing_output() && frame_type && *frame_type == "light";
}

bool CatalogItem::is_calibration() const
{
    if (!is_frame() || is_processing_output() || !frame_type) return false;
    const std::string& type = frame_type->str();
    return std::find(CALIBRATION_TYPES.begin(), CALIBRATION_TYPES.end(), type) != CALIBRATION_TYPES.end();
}

CatalogSnapshot catalog_snapshot(db::Session& db)
{
    CatalogSnapshot snap;

    {
        auto& st = db.prepare(
            "SELECT id, label, volume_id, last_known_mount, last_seen_at FROM storage_location ORDER BY label");
        while (st.step()) {
            CatalogLocation loc;
            loc.location_id = st.get_int(0);
            loc.label = st.get_text(1);
            loc.volume_id = st.get_text(2);
            loc.mount = st.get_opt_text(3);
            loc.last_seen_at = st.get_opt_text(4);
            snap.locations.push_back(std::move(loc));
        }
        st.reset();
    }

    TextCache texts;
    std::unordered_map<int64_t, SharedText> project_names;
    {
        auto& st = db.prepare("SELECT id, name FROM project");
        while (st.step()) project_names.emplace(st.get_int(0), texts.get(st.get_text_view(1)));
        st.reset();
    }
    std::unordered_map<int64_t, SessionFacts> sessions;
    {
        auto& st = db.prepare("SELECT id, session_date, project_id FROM session");
        while (st.step())
            sessions.emplace(st.get_int(0), SessionFacts{texts.get(st.get_text_view(1)), st.get_opt_int(2)});
        st.reset();
    }
    auto project_name = [&](const std::optional<int64_t>& id) -> SharedText {
        if (!id) return {};
        auto found = project_names.find(*id);
        return found == project_names.end() ? SharedText() : found->second;
    };
    auto opt_text = [&](db::Statement& st, int col) -> std::optional<SharedText> {
        if (st.is_null(col)) return std::nullopt;
        return texts.get(st.get_text_view(col));
    };
    const SharedText frame_kind(KIND_FRAME);
    const SharedText artifact_kind(KIND_ARTIFACT);
    const SharedText frame_word("Frame");
    const SharedText output_word("Processing output");

    FolderAccumulator folders;
    const auto frame_count = size_t(db.scalar_int("SELECT COUNT(*) FROM frame").value_or(0));
    snap.items.reserve(frame_count + size_t(db.scalar_int("SELECT COUNT(*) FROM pipeline_artifact").value_or(0)));
    {
        // Making a million empty items is mostly the system handing out fresh
        // memory: it is done beside the walk rather than after it.
        // Fresh memory for a million rows and items is mostly the system
        // handing out pages: the rows' pages are had while the stamps are
        // read, the items' while the frames are.
        std::vector<StagedFrame> staged;
        std::string texts_of_frames;
        JoinedThread make_rows(spawn_thread("browse-rows", [&] {
            staged.resize(frame_count);
            texts_of_frames.resize(frame_count * 64);
            texts_of_frames.clear();
        }));
        JoinedThread make_items(spawn_thread("browse-items", [&] { snap.items.resize(frame_count); }));
        const auto stamps = scan_stamps(db, texts);
        make_rows.join();

        // Every column read here lies in ix_frame_browse, so the read walks that
        // index rather than the wide rows (whose scan stamp lies past the raw
        // header, in overflow pages).
        auto& st = db.prepare(
            "SELECT id, storage_location_id, scan_root_id, project_id, session_id, relative_path, file_name, "
            "frame_type, filter, exposure_seconds, file_size_bytes, processing_origin FROM frame");
        size_t read = 0;
        while (st.step()) {
            StagedFrame& row = read < staged.size() ? staged[read] : staged.emplace_back();
            ++read;
            row.id = st.get_int(0);
            row.location_id = st.get_int(1);
            row.scan_root_id = st.get_opt_int(2);
            row.project_id = st.get_opt_int(3);
            row.session_id = st.get_opt_int(4);
            row.path_at = texts_of_frames.size();
            const std::string_view path = st.get_text_view(5);
            if (looks_canonical(path))
                texts_of_frames += path;
            else
                texts_of_frames += canonical_or_stored(path);
            row.path_length = uint32_t(texts_of_frames.size() - row.path_at);
            const std::string_view name = st.get_text_view(6);
            texts_of_frames += name;
            row.name_length = uint32_t(name.size());
            row.frame_type = opt_text(st, 7);
            row.filter_name = texts.get(st.get_text_view(8));
            row.exposure_seconds = st.get_opt_double(9);
            row.size_bytes = st.get_opt_int(10).value_or(0);
            row.processing_origin = opt_text(st, 11);
        }
        st.reset();
        staged.resize(read);

        // Frames listed as they were catalogued.
        const std::vector<uint32_t> order = in_id_order(staged);
        make_items.join();

        // A million items are made side by side in parts; each part gathers
        // its own folder totals, added up after.
        snap.items.resize(staged.size());
        const size_t parts = parts_for(staged.size(), 16384);
        std::vector<FolderAccumulator> part_folders(parts);
        in_parts(staged.size(), parts, [&](size_t part, size_t begin, size_t end) {
            auto stamp = std::lower_bound(stamps.begin(), stamps.end(), begin < end ? staged[order[begin]].id : 0,
                                          [](const auto& s, int64_t id) { return s.first < id; });
            for (size_t k = begin; k < end; ++k) {
                const StagedFrame& row = staged[order[k]];
                CatalogItem& item = snap.items[k];
                item.record_id = row.id;
                item.location_id = row.location_id;
                item.scan_root_id = row.scan_root_id;
                item.project_id = row.project_id;
                item.session_id = row.session_id;
                item.relative_path.assign(texts_of_frames, row.path_at, row.path_length);
                if (row.name_length)
                    item.name.assign(texts_of_frames, row.path_at + row.path_length, row.name_length);
                else
                    item.name = last_component_view(item.relative_path);
                item.kind = frame_kind;
                item.frame_type = row.frame_type;
                item.detail = row.frame_type && !row.frame_type->empty() ? *row.frame_type : frame_word;
                item.filter_name = row.filter_name;
                item.exposure_seconds = row.exposure_seconds;
                item.size_bytes = row.size_bytes;
                item.processing_origin = row.processing_origin;
                if (item.session_id) {
                    auto found = sessions.find(*item.session_id);
                    if (found != sessions.end()) {
                        item.session = found->second.night;
                        if (!item.project_id) item.project_id = found->second.project_id;
                    }
                }
                item.project = project_name(item.project_id);
                while (stamp != stamps.end() && stamp->first < item.record_id) ++stamp;
                if (stamp != stamps.end() && stamp->first == item.record_id) item.scanned_at = stamp->second;
                part_folders[part].add(item);
            }
        });
        for (const auto& part : part_folders) folders.merge(part);
    }
    {
        auto& st =
            db.prepare("SELECT id, storage_location_id, scan_root_id, project_id, relative_path, file_name, kind, "
                       "pipeline_stage, file_size_bytes, scanned_at FROM pipeline_artifact");
        while (st.step()) {
            CatalogItem& item = snap.items.emplace_back();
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
            item.scanned_at = opt_text(st, 9);
            item.project = project_name(item.project_id);
            folders.add(item);
        }
        st.reset();
    }
    snap.folders = folders.folders();
    return snap;
}

std::optional<CatalogFrameDetail> catalog_frame_detail(db::Session& db, int64_t frame_id)
{
    auto& st = db.prepare("SELECT f.id, f.file_name, f.relative_path, f.raw_header FROM frame f "
                          "JOIN storage_location l ON l.id = f.storage_location_id WHERE f.id = ?");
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
