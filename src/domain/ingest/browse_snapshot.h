#pragma once
// The catalogue as files in folders on storage locations: every frame and
// every processing-output row at the path the catalogue records for it now,
// whether or not its drive is connected. Folders exist only because items lie
// in them. Nothing on disk is read; the browser builds everything it shows
// from one snapshot in memory.
#include "base/json.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace keldary::db {
class Session;
struct ChangeNotice;
}  // namespace keldary::db

namespace keldary::scan_roots {

inline const std::string KIND_FRAME = "frame";
inline const std::string KIND_ARTIFACT = "artifact";

// A text that repeats across many items (a type, a project, a night, a
// filter, a scan stamp). Equal texts are held once for the whole program and
// an item keeps only a pointer: a million items then carry no text of their
// own, and comparing two shared texts compares pointers. Reads are safe from
// any thread.
class SharedText {
public:
    SharedText() = default;
    SharedText(std::string_view text);  // NOLINT(google-explicit-constructor): a text is a text
    SharedText(const std::string& text) : SharedText(std::string_view(text)) {}
    SharedText(const char* text) : SharedText(std::string_view(text)) {}

    const std::string& str() const { return text_ ? *text_ : empty_text(); }
    operator const std::string&() const { return str(); }  // NOLINT(google-explicit-constructor)
    bool empty() const { return !text_; }
    size_t size() const { return str().size(); }

    friend bool operator==(const SharedText& a, const SharedText& b) { return a.text_ == b.text_; }
    friend bool operator==(const SharedText& a, std::string_view b) { return std::string_view(a.str()) == b; }
    friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
    friend bool operator==(const SharedText& a, const char* b) { return std::string_view(a.str()) == b; }
    friend std::ostream& operator<<(std::ostream& out, const SharedText& t) { return out << t.str(); }

private:
    static const std::string& empty_text();
    const std::string* text_ = nullptr;  // absent for the empty text
};

// A file's path or name. An item the snapshot's read makes views its texts
// where that read keeps them for the items' life (a million paths and names
// copied into as many small blocks of fresh memory cost more than reading
// them); any other text, and any copy or move of an item, holds its own.
class ItemText {
public:
    ItemText() = default;
    ItemText(std::string_view text) { own(text); }  // NOLINT(google-explicit-constructor): a text is a text
    ItemText(const std::string& text) : ItemText(std::string_view(text)) {}
    ItemText(const char* text) : ItemText(std::string_view(text)) {}
    ItemText(const ItemText& other) { own(other.view()); }
    ItemText(ItemText&& other) noexcept
    {
        if (other.owned_) {
            data_ = std::exchange(other.data_, nullptr);
            size_ = std::exchange(other.size_, 0);
            owned_ = std::exchange(other.owned_, false);
        } else {
            own(other.view());
        }
    }
    ItemText& operator=(const ItemText& other)
    {
        if (this != &other) *this = other.view();
        return *this;
    }
    ItemText& operator=(ItemText&& other) noexcept
    {
        if (this == &other) return *this;
        if (!other.owned_) return *this = other.view();
        release();
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        owned_ = std::exchange(other.owned_, false);
        return *this;
    }
    ItemText& operator=(std::string_view text)
    {
        if (owned_ && text.data() >= data_ && text.data() < data_ + size_) {
            ItemText copy(text);
            return *this = std::move(copy);
        }
        release();
        own(text);
        return *this;
    }
    ItemText& operator=(const std::string& text) { return *this = std::string_view(text); }
    ItemText& operator=(const char* text) { return *this = std::string_view(text); }
    ~ItemText() { release(); }

    // Makes this text a view of `kept`, which must outlive it (never a copy
    // of it). Set in place: assigning a view made apart would copy it, as
    // any copy or move of a view does.
    void view_kept(std::string_view kept)
    {
        release();
        data_ = kept.data();
        size_ = uint32_t(kept.size());
    }

    std::string_view view() const { return {data_, size_}; }
    operator std::string_view() const { return view(); }  // NOLINT(google-explicit-constructor)
    std::string str() const { return std::string(view()); }
    operator std::string() const { return str(); }  // NOLINT(google-explicit-constructor)
    const char* data() const { return data_; }
    size_t size() const { return size_; }
    size_t length() const { return size_; }
    bool empty() const { return size_ == 0; }
    char operator[](size_t at) const { return data_[at]; }
    const char* begin() const { return data_; }
    const char* end() const { return data_ + size_; }
    char front() const { return data_[0]; }
    char back() const { return data_[size_ - 1]; }
    size_t find(std::string_view what, size_t from = 0) const { return view().find(what, from); }
    size_t find(char c, size_t from = 0) const { return view().find(c, from); }
    size_t rfind(std::string_view what, size_t from = std::string_view::npos) const { return view().rfind(what, from); }
    size_t rfind(char c, size_t from = std::string_view::npos) const { return view().rfind(c, from); }
    std::string substr(size_t from, size_t count = std::string_view::npos) const
    {
        return std::string(view().substr(from, count));
    }
    int compare(std::string_view other) const { return view().compare(other); }
    int compare(size_t from, size_t count, std::string_view other) const { return view().compare(from, count, other); }
    bool starts_with(std::string_view prefix) const { return view().starts_with(prefix); }

    friend bool operator==(const ItemText& a, const ItemText& b) { return a.view() == b.view(); }
    friend bool operator==(const ItemText& a, std::string_view b) { return a.view() == b; }
    friend bool operator==(const ItemText& a, const std::string& b) { return a.view() == b; }
    friend bool operator==(const ItemText& a, const char* b) { return a.view() == b; }
    friend auto operator<=>(const ItemText& a, const ItemText& b) { return a.view() <=> b.view(); }
    friend auto operator<=>(const ItemText& a, std::string_view b) { return a.view() <=> b; }
    friend auto operator<=>(const ItemText& a, const std::string& b) { return a.view() <=> std::string_view(b); }
    friend auto operator<=>(const ItemText& a, const char* b) { return a.view() <=> std::string_view(b); }
    friend std::string operator+(const ItemText& a, std::string_view b) { return a.str().append(b); }
    friend std::string operator+(std::string a, const ItemText& b) { return a.append(b.view()); }
    friend std::string operator+(const char* a, const ItemText& b) { return std::string(a).append(b.view()); }
    friend std::ostream& operator<<(std::ostream& out, const ItemText& t) { return out << t.view(); }

private:
    void own(std::string_view text)
    {
        if (text.empty()) {
            data_ = nullptr;
            size_ = 0;
            owned_ = false;
            return;
        }
        char* made = new char[text.size()];
        std::copy(text.begin(), text.end(), made);
        data_ = made;
        size_ = uint32_t(text.size());
        owned_ = true;
    }
    void release()
    {
        if (owned_) delete[] data_;
        data_ = nullptr;
        size_ = 0;
        owned_ = false;
    }
    const char* data_ = nullptr;
    uint32_t size_ = 0;
    bool owned_ = false;
};

// One storage location.
struct CatalogLocation {
    int64_t location_id = 0;
    std::string label;
    std::string volume_id;
    std::optional<std::string> mount;  // last_known_mount
    std::optional<std::string> last_seen_at;

    // The absolute path of a volume-relative path on this location; absent
    // while the mount point is unknown. The empty path is the mount point.
    std::optional<std::string> path_for(const std::string& relative_path) const;

    bool operator==(const CatalogLocation&) const = default;
};

// One file at its currently recorded location: a frame or a processing-output row.
struct CatalogItem {
    int64_t record_id = 0;
    int64_t location_id = 0;
    std::optional<int64_t> scan_root_id;
    std::optional<int64_t> project_id;  // a frame's own, else its capture block's
    std::optional<int64_t> session_id;  // frames only
    ItemText relative_path;             // canonical
    ItemText name;
    SharedText kind;    // KIND_FRAME or KIND_ARTIFACT
    SharedText detail;  // frame type / pipeline stage, with fallbacks
    SharedText project;
    SharedText session;  // the capture block's observing night
    SharedText filter_name;
    std::optional<double> exposure_seconds;
    int64_t size_bytes = 0;
    std::optional<SharedText> scanned_at;
    std::optional<SharedText> frame_type;
    std::optional<SharedText> processing_origin;
    // The project is the capture block's: the frame names none of its own.
    bool project_of_block = false;
    // The number of the folder holding the item, as its snapshot gave it
    // (CatalogSnapshot::folder_at); kNoFolder for an item made elsewhere. It
    // spares whatever is built over a million items a search for each item's
    // folder by its path. Bookkeeping only: two items are alike whatever it is.
    uint32_t folder = kNoFolder;
    static constexpr uint32_t kNoFolder = UINT32_MAX;

    bool is_frame() const
    {
        static const SharedText frame(KIND_FRAME);
        return kind == frame;
    }
    // The folder holding the item; empty at the volume root.
    std::string parent_path() const { return std::string(parent_view()); }
    std::string_view parent_view() const;
    // Processing output, or a processed FITS frame.
    bool is_processing_output() const;
    // A frame whose file holds less data than its header declares.
    bool is_incomplete() const;
    // A raw light frame, whatever its capture purpose.
    bool is_light() const;
    // A raw bias, dark, flat, master or dark flat frame.
    bool is_calibration() const;

    bool operator==(const CatalogItem& other) const;
};

// One virtual folder with the totals of every item at or below it.
struct CatalogFolder {
    int64_t location_id = 0;
    std::string relative_path;  // canonical; empty for the location's root
    int64_t item_count = 0;
    int64_t size_bytes = 0;
    std::optional<std::string> scanned_at;  // the latest stamp among its items

    bool operator==(const CatalogFolder&) const = default;
};

// A snapshot's items. A snapshot updated after a change shares the blocks
// its items lie in with the snapshot it was made from, and only the items the
// change touched are made again: two generations of a million items cost
// little more than one. Items are values: changing one through a store
// changes it there alone, never in another store sharing its block. Reads are
// safe from any thread; changes are not.
class ItemStore {
public:
    using value_type = CatalogItem;
    class const_iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = CatalogItem;
        using difference_type = std::ptrdiff_t;
        using pointer = const CatalogItem*;
        using reference = const CatalogItem&;

        const_iterator() = default;
        reference operator*() const { return **at_; }
        pointer operator->() const { return *at_; }
        reference operator[](difference_type n) const { return *at_[n]; }
        const_iterator& operator++() { return ++at_, *this; }
        const_iterator operator++(int) { return const_iterator(at_++); }
        const_iterator& operator--() { return --at_, *this; }
        const_iterator operator--(int) { return const_iterator(at_--); }
        const_iterator& operator+=(difference_type n) { return at_ += n, *this; }
        const_iterator& operator-=(difference_type n) { return at_ -= n, *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) { return a.at_ - b.at_; }
        friend auto operator<=>(const const_iterator&, const const_iterator&) = default;
        friend bool operator==(const const_iterator&, const const_iterator&) = default;

    private:
        friend class ItemStore;
        explicit const_iterator(CatalogItem* const* at) : at_(at) {}
        CatalogItem* const* at_ = nullptr;
    };
    using iterator = const_iterator;

    ItemStore() = default;
    ItemStore(std::initializer_list<CatalogItem> items);
    // A copy shares the blocks; either side's changes stay its own.
    ItemStore(const ItemStore&) = default;
    ItemStore(ItemStore&&) noexcept = default;
    ItemStore& operator=(const ItemStore&) = default;
    ItemStore& operator=(ItemStore&&) noexcept = default;
    ItemStore& operator=(std::initializer_list<CatalogItem> items);

    size_t size() const { return at_.size(); }
    bool empty() const { return at_.empty(); }
    const CatalogItem& operator[](size_t i) const { return *at_[i]; }
    // The item to change: made again in a block of this store's own first
    // when another store shares its block.
    CatalogItem& operator[](size_t i);
    const CatalogItem& front() const { return *at_.front(); }
    const CatalogItem& back() const { return *at_.back(); }
    CatalogItem& back() { return (*this)[size() - 1]; }
    const_iterator begin() const { return const_iterator(at_.data()); }
    const_iterator end() const { return const_iterator(at_.data() + at_.size()); }

    void push_back(const CatalogItem& item) { emplace_back(item); }
    void push_back(CatalogItem&& item) { emplace_back(std::move(item)); }
    template <class... Args>
    CatalogItem& emplace_back(Args&&... args)
    {
        CatalogItem& made = own_block_with_room().emplace_back(std::forward<Args>(args)...);
        at_.push_back(&made);
        block_of_.push_back(uint32_t(blocks_.size() - 1));
        return made;
    }
    void reserve(size_t count);
    void clear();

    // Room in an empty store for `count` items, each then made in place at
    // room(place) (placement new; by place, from several threads at once:
    // each item is its own), a million items written once rather than made
    // empty first. Nothing else may touch the store until finish_making()
    // has counted them made, and every one must be by then.
    void make_room(size_t count);
    // More room, for `count` items in all: the items made keep their
    // places and memory. Not while populate_room() runs.
    void grow_room(size_t count);
    size_t room_size() const { return at_.size(); }
    void* room(size_t place) { return at_[place]; }
    // Has the system hand out the room's memory now, leaving its bytes as
    // they are: may run on another thread while items are made, until
    // finish_making().
    void populate_room() const;
    // Counts the first `made` places made; the room past them is let go.
    // With `order` the store's places then hold the items made at those
    // places of the room, one each (moved there whole, their bytes as they
    // are: items that view texts kept with the room).
    void finish_making(size_t made, const std::vector<uint32_t>* order = nullptr);
    // Keeps `kept` (the texts the items made in the room view) as long as
    // any store holds one of the room's blocks.
    void keep_with_blocks(std::shared_ptr<const void> kept);
    // Appends the item at `place` of `from` without copying it: the item's
    // block is shared from then on. Both stores must have been made
    // alike since `from`'s blocks were taken (take_blocks_of).
    void append_shared(const ItemStore& from, size_t place)
    {
        at_.push_back(from.at_[place]);
        block_of_.push_back(from.block_of_[place]);
    }
    // Starts a store that shares items of `from`: its blocks are taken, and
    // those no item of this store lies in are let go by drop_unused_blocks.
    void take_blocks_of(const ItemStore& from);
    void drop_unused_blocks();
    // The places in the order their items lie in memory: a walk over a
    // million items in this order reads their blocks from start to end
    // rather than hopping between them (a read lists its items in the order
    // of their ids, and makes them in the order it reads them).
    std::vector<uint32_t> places_in_memory_order() const;
    // How many items of this store lie in each of its blocks, and the block
    // holding the item at a place.
    std::vector<uint32_t> items_per_block() const;
    uint32_t block_of(size_t place) const { return block_of_[place]; }
    size_t block_count() const { return blocks_.size(); }
    // How many items were ever made in a block, those no store holds now included.
    size_t made_in_block(uint32_t block) const { return blocks_[block]->size(); }

    friend bool operator==(const ItemStore& a, const ItemStore& b);

    // Items per block: a block of some megabytes is had in huge pages where
    // the system offers them.
    static constexpr size_t kBlock = 32768;

private:
    // Items made in place and never moved: room for kBlock, the first
    // `size` of them made (freed with the block).
    class Block {
    public:
        Block();
        ~Block();
        Block(const Block&) = delete;
        Block& operator=(const Block&) = delete;
        size_t size() const { return size_; }
        CatalogItem& operator[](size_t k) { return items_[k]; }
        template <class... Args>
        CatalogItem& emplace_back(Args&&... args)
        {
            CatalogItem* made = new (items_ + size_) CatalogItem(std::forward<Args>(args)...);
            ++size_;
            return *made;
        }

    private:
        friend class ItemStore;
        CatalogItem* items_;
        size_t size_ = 0;
        // What the items made here view; let go after them.
        std::vector<std::shared_ptr<const void>> kept_;
    };
    // The last block when it is this store's alone and has room, else a new one.
    Block& own_block_with_room();

    std::vector<std::shared_ptr<Block>> blocks_;  // never grown past kBlock: items stay where they are made
    std::vector<CatalogItem*> at_;                // per place: the item
    std::vector<uint32_t> block_of_;              // per place: its block
};

struct CatalogSnapshot {
    std::vector<CatalogLocation> locations;  // by label
    std::vector<CatalogFolder> folders;      // by location id, then path
    ItemStore items;                         // frames first, in database order
    // Per folder number an item carries, the folder's place in `folders`
    // (CatalogItem::kNoFolder for a number no longer in use). Numbers stay
    // with their folders from one update to the next, so kept items keep
    // theirs; a snapshot read whole numbers its folders by their places.
    std::vector<uint32_t> folder_at;
    // Every item carries the number of the folder holding it, as the reads
    // here give them: what is built over a million items takes each item's
    // number at its word rather than checking it against the item's path.
    bool items_numbered = false;

    // The folder holding an item, by its number; absent when the item
    // carries none (or one this snapshot does not give).
    const CatalogFolder* folder_of(const CatalogItem& item) const;
};

// What the browser reads of one frame when the user asks for its header.
struct CatalogFrameDetail {
    int64_t record_id = 0;
    std::string file_name;
    std::optional<Json> raw_header;
};

// Told of the frames a whole read makes, as it makes them, so that what is
// built over them can begin while the rest is read. Only some fields of a
// told frame are final when told: the scan stamp and the folder number are
// given later, and are not to be read before the snapshot is returned.
// Everything else stays as told, where it was told.
class ItemsMade {
public:
    virtual ~ItemsMade() = default;
    // Before the first run: about how many items the snapshot will hold.
    virtual void expect(size_t count) = 0;
    // Frames made one after another in memory, in the order made; the
    // order the snapshot lists them in is another (by id).
    virtual void made(const CatalogItem* first, size_t count) = 0;
    // The read failed: the frames told are let go once this returns, so it
    // returns once nothing reads them any more.
    virtual void abandoned() = 0;
};

// The whole catalogue in five reads, assembled in memory. Only reads. Called
// before the unit of work's first read, a large catalogue's frames are read
// in parts on several connections at once, and kept only when every part
// read the same committed state as the unit of work. A read in one part
// tells `told` of the frames as it makes them (frames read in parts are not
// told: all of them are in the snapshot returned).
CatalogSnapshot catalog_snapshot(db::Session& db, ItemsMade* told = nullptr);

// The rows written since a snapshot was read, by id, as the change notices
// tell them: frames and processing-output rows added, changed or removed.
struct SnapshotChanges {
    std::vector<int64_t> frames;
    std::vector<int64_t> artifacts;
};

// Where each item of an updated snapshot comes from: its place among the
// previous snapshot's items, or -1 for a row read again (changed or new).
// Empty when the update read everything again.
using SnapshotLineage = std::vector<int64_t>;

// What catalog_snapshot would give now, when `changed` names every frame and
// processing-output row written since `previous` was read: the storage
// locations, projects and observing nights are read again whole (they are
// few), of the files only the rows named. Only reads. `lineage`, when given,
// tells where each item came from, so that what was built over the previous
// snapshot can be patched rather than built again.
CatalogSnapshot catalog_snapshot_update(db::Session& db, const CatalogSnapshot& previous,
                                        const SnapshotChanges& changed, SnapshotLineage* lineage = nullptr);

// Whether catalog_snapshot_update, given the rows the notices since a
// snapshot name, reads everything that changed: every frame and output row
// was told, and no commit changed rows unseen (a table emptied at once, a
// schema change).
bool update_suffices(const db::ChangeNotice& since);

// The stored header of one frame; absent when the frame or its storage
// location is gone.
std::optional<CatalogFrameDetail> catalog_frame_detail(db::Session& db, int64_t frame_id);

namespace detail {
// Tests: how many parts every walk of the frames is read in where parts can
// be read side by side (0: as many as the catalogue's size and the
// processors call for), and a call as each part begins to read.
void set_walk_parts(size_t parts, std::function<void(size_t part)> on_part = {});
// The rows of a table (a name of the program's own, never from outside), in
// steps a stopped read's statement stop can end between; the snapshot's count.
int64_t count_rows(db::Session& db, const std::string& table);
// How many frames the catalogue holds by its capture rollup's totals, kept
// with every write to the frames (a few thousand rows rather than a
// million): what the snapshot's room is sized by before a walk, which reads
// on where the frames turn out more.
size_t frames_by_rollup(db::Session& db);
}  // namespace detail

// The last component of a "/"-separated path.
std::string_view last_component_view(std::string_view relative_path);
std::string last_component(const std::string& relative_path);

}  // namespace keldary::scan_roots
