#pragma once
// The file browser's row pipeline: everything the page lists, counts and
// describes is computed here from one catalogue snapshot in memory, without
// touching the database or the disk. Folded search texts and the file rows are
// made once per reload, so a keystroke only filters.
#include "domain/ingest/browse_snapshot.h"
#include "ui/kit/tables.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace keldary::ui::browser {

// Tree node kinds (stored in column 0 of each tree item).
inline const QString STORAGE_GROUP = QStringLiteral("storage-group");
inline const QString IMPORT_GROUP = QStringLiteral("import-group");
inline const QString STORAGE_LOCATION = QStringLiteral("storage-location");
inline const QString STORAGE_FOLDER = QStringLiteral("storage-folder");
inline const QString IMPORT_SOURCE = QStringLiteral("import-source");

constexpr int ROLE_KIND = Qt::UserRole;
constexpr int ROLE_LOCATION = Qt::UserRole + 1;
constexpr int ROLE_PATH = Qt::UserRole + 2;
constexpr int ROLE_ROOT = Qt::UserRole + 3;

// Filter pills.
enum Pill : unsigned {
    PILL_LIGHTS = 1u << 0,
    PILL_CALIBRATION = 1u << 1,
    PILL_PROCESSING = 1u << 2,
    PILL_WITHOUT_PROJECT = 1u << 3,
};

// A tree node as the pipeline and the actions see it.
struct Node {
    QString kind;  // empty: no node
    int64_t location_id = 0;
    std::string path;  // canonical relative path; for an import its folder
    std::optional<int64_t> root_id;

    bool is_scope() const { return kind == STORAGE_LOCATION || kind == STORAGE_FOLDER || kind == IMPORT_SOURCE; }
    bool is_place() const { return kind == STORAGE_LOCATION || kind == STORAGE_FOLDER; }
    bool is_import() const { return kind == IMPORT_SOURCE; }
};

// What identifies a node across reloads: (kind, location, path) for a place,
// (kind, import id) for an import; absent for anything else.
struct TreeKey {
    QString kind;
    int64_t id = 0;  // location id or import id
    std::string path;
    bool operator==(const TreeKey&) const = default;
};
std::optional<TreeKey> tree_key(const Node& node);

// One row of the file table.
struct BrowserRow {
    QString name;
    QString type_name;
    QString project;
    QString session;
    QString acquisition;
    int64_t size_bytes = 0;
    int64_t location_id = 0;
    QString relative_path;
    std::optional<QString> absolute_path;
    std::optional<QString> scanned_at;
    // The file's snapshot item; absent for folders. Shares the snapshot's life.
    std::shared_ptr<const scan_roots::CatalogItem> item;
    // Its place among the snapshot's items (files only).
    size_t item_index = 0;
    bool is_folder = false;

    bool operator==(const BrowserRow& other) const;
};

// The figures strip over every kept item.
struct Figures {
    int64_t files = 0;
    int64_t lights = 0;
    int64_t calibration = 0;
    int64_t size_bytes = 0;
    int64_t nights = 0;
    bool operator==(const Figures&) const = default;
};

// Per item (by index): whether the last availability check found it missing.
using MissingMask = std::vector<char>;

// What the user has chosen to look at.
struct ViewQuery {
    Node node;
    bool entire_archive = false;
    QString search;  // as typed
    unsigned pills = 0;
    bool missing_only = false;
    // What "missing only" keeps; none kept without one.
    std::shared_ptr<const MissingMask> missing;
};

struct View {
    std::vector<Record> rows;  // folder rows first, then file rows
    Figures figures;           // over every kept item
    int64_t kept = 0;          // kept items (the match count)
    bool folder_listing = false;
    std::string query;  // the folded query, empty when none
};

// (kind, record id) of an item the availability check found missing.
using ItemKey = std::pair<std::string, int64_t>;

// Texts of the file table ("Frame · light", "Ha, 300 s").
QString type_text(const scan_roots::CatalogItem& item);
QString acquisition_text(const scan_roots::CatalogItem& item);
// A stored ISO stamp as "2024-05-01 21:03 UTC"; empty for an absent stamp.
QString format_time(const std::optional<std::string>& stamp);

// "{key}" placeholders of a translated text replaced by their values.
QString fill(QString text, std::initializer_list<std::pair<const char*, QString>> values);

// Full case folding with a quick path for plain ASCII text.
std::string fold(const std::string& utf8);
// The same, appended to `out`.
void fold_into(std::string& out, std::string_view utf8);

// The rule of `rules` (relative paths) covering `path`: the path itself or its
// nearest ancestor; the empty rule path covers the whole volume.
std::optional<std::string> covering_rule(const std::vector<std::string>& rules, const std::string& path);

class IndexFeed;

// The index is made once per reload and read, never changed, afterwards: one
// index may serve the window's thread and listings made on job threads at
// once (the file rows it keeps are made under a lock).
class BrowseIndex {
public:
    BrowseIndex();
    // `stopped` is asked between batches of items; once it says yes the
    // index is left unfinished, for the caller to drop.
    explicit BrowseIndex(std::shared_ptr<const scan_roots::CatalogSnapshot> snapshot,
                         const std::function<bool()>& stopped = {});
    // The index of a snapshot updated from `previous`'s (`lineage` tells
    // where each item came from): what the unchanged items gave is taken
    // over, and only the places the changed items lie in are counted again.
    // Answers as the index made whole would; a large change is made whole.
    BrowseIndex(std::shared_ptr<const scan_roots::CatalogSnapshot> snapshot, const BrowseIndex& previous,
                const scan_roots::SnapshotLineage& lineage, const std::function<bool()>& stopped = {});
    // Whether this index was patched from a previous one (tests).
    bool patched() const { return patched_; }

    const scan_roots::CatalogSnapshot& snapshot() const { return *snapshot_; }
    const std::shared_ptr<const scan_roots::CatalogSnapshot>& shared_snapshot() const { return snapshot_; }
    const scan_roots::CatalogLocation* location(int64_t location_id) const;
    const scan_roots::CatalogFolder* folder(int64_t location_id, const std::string& path) const;

    BrowseIndex(const BrowseIndex&) = delete;
    BrowseIndex& operator=(const BrowseIndex&) = delete;

    // The kept items' indexes for a query (context, search, pills, missing).
    // `stopped` is asked now and then; once it says yes the answer is left
    // unfinished, for the caller to drop.
    std::vector<size_t> kept_items(const ViewQuery& query, const std::function<bool()>& stopped = {}) const;
    View view(const ViewQuery& query, const std::function<bool()>& stopped = {}) const;
    // How many items making the view of a query walks: what tells a listing
    // worth making off the window's thread from one that is not.
    size_t listing_work(const ViewQuery& query) const;

    // The ids of every frame item (processed ones too) at or below a place.
    std::set<int64_t> scope_frames(const Node& node) const;
    bool has_scope_frame(const Node& node) const;
    // How many items lie at or below a place (0 for anything else).
    size_t items_in_place(const Node& node) const;

    // The mask of the items with these keys.
    std::shared_ptr<const MissingMask> missing_mask(const std::set<ItemKey>& missing) const;

    // The file row of an item, made the first time it is listed and kept
    // until the next reload; safe from any thread.
    Record file_row(size_t item_index) const;
    // Index of the item with exactly this relative path on the location.
    std::optional<size_t> item_at(int64_t location_id, const std::string& relative_path) const;

private:
    friend class IndexFeed;
    // The index of the snapshot a feed is told of (see IndexFeed::index).
    BrowseIndex(IndexFeed& feed, const std::function<bool()>& stopped);
    void lay_out_places();
    void clear_built();
    void build_whole(const std::function<bool()>& stopped);
    struct Counting;
    void add_up(std::vector<std::unique_ptr<Counting>>& parts);
    // The number of an observing night, numbered as first met; -1 for none.
    int32_t night_number(const scan_roots::SharedText& night, const std::string*& last, int32_t& last_night);
    bool patch(const BrowseIndex& previous, const scan_roots::SnapshotLineage& lineage,
               const std::function<bool()>& stopped);
    bool in_context(size_t index, const ViewQuery& query, std::string_view folded_node_path) const;
    std::string_view folded_path(size_t index) const;
    const QString& shared_text(const std::string& text) const;

    std::shared_ptr<const scan_roots::CatalogSnapshot> snapshot_;
    std::unordered_map<int64_t, size_t> location_index_;
    std::unordered_map<int64_t, std::unordered_map<std::string, size_t>> folder_index_;
    // Per item: where its folded path lies in the folded paths of the part
    // of the items it was made in (one buffer per part rather than a string
    // per item: a million small blocks of fresh memory cost more than the
    // folding), and its observing night.
    struct Folded {
        uint32_t part = 0;
        uint32_t path_at = 0;
        uint32_t path_length = 0;
        int32_t night = -1;  // interned observing night, -1 for none
        // What the item adds to the figures of a place holding it, at hand
        // without reading the item: a place is counted again from these.
        int64_t size_bytes = 0;
        bool light = false;
        bool calibration = false;
        bool frame = false;
    };
    // The figures' part of an item's entry.
    static void take_figures(Folded& f, const scan_roots::CatalogItem& item);
    std::vector<Folded> folded_;
    // Shared with the indexes patched from this one: an unchanged item keeps
    // its folded path where it was first folded.
    std::vector<std::shared_ptr<std::string>> folded_paths_;
    // The bytes of folded_paths_ the items still use (the rest belongs to
    // items since removed or changed).
    size_t folded_live_ = 0;
    // Observing nights by their shared text, numbered as first met; kept
    // across patches so an unchanged item keeps its number.
    std::unordered_map<const std::string*, int32_t> night_ids_;
    int32_t night_count_ = 0;
    bool patched_ = false;
    // Per item: its folded search text (name, path, project, night, detail,
    // filter and location label, joined by blanks). Only a search reads them,
    // so the first search makes them (a search asked for meanwhile waits for
    // it), not the reload before the catalogue is first shown.
    struct SearchTexts {
        std::vector<std::string> buffers;
        std::vector<std::string_view> of_item;
    };
    mutable std::once_flag search_once_;
    mutable SearchTexts search_;
    const std::vector<std::string_view>& search_texts() const;
    // What a place shows before any search, pill or missing-only filter, made
    // once per reload so choosing a folder never walks every item: per
    // location, the figures of every folded folder path (with the frames among
    // them), and the items lying directly in each folder by exact path, in
    // item order.
    struct PlaceFigures {
        Figures figures;
        int64_t frames = 0;
    };
    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    using PlaceMap = std::unordered_map<std::string, PlaceFigures, TextHash, std::equal_to<>>;
    std::unordered_map<int64_t, PlaceMap> place_figures_;
    struct Folder {
        std::string folded;  // the folder's path folded
        std::vector<uint32_t> items;
    };
    std::unordered_map<int64_t, std::unordered_map<std::string, Folder>> direct_items_;
    const PlaceFigures* place(int64_t location_id, const std::string& folded_path) const;
    // The figures of a place counted from the items in it; absent when no
    // folder lies at or below it (the place does not exist).
    std::optional<PlaceFigures> count_place(int64_t location_id, const std::string& folded_place) const;
    // Calls `found` with every item at or below a place (by folded path), in
    // folder order, without walking the items of other folders; stops when
    // it returns false.
    void in_scope(const Node& node, const std::function<bool(size_t)>& found) const;
    // Made on demand, under the lock; texts that repeat across items share
    // one buffer.
    mutable std::mutex rows_lock_;
    mutable std::vector<Record> file_rows_;
    mutable std::unordered_map<std::string, QString> shared_texts_;
    QString frame_word_;
    QString output_word_;
    QString incomplete_word_;
};

// An index made while its snapshot is read: the frames the read tells as it
// makes them are counted on the indexer's thread meanwhile, the rest once the
// snapshot is whole, so that a first opening's index costs little wait after
// the read. Answers as the index made whole over the snapshot.
class IndexFeed : public scan_roots::ItemsMade {
public:
    // From the read (scan_roots::catalog_snapshot).
    void expect(size_t count) override;
    void made(const scan_roots::CatalogItem* first, size_t count) override;
    void abandoned() override;
    // The read is over and gave `snapshot` (null: it failed or was given
    // up). Only the first call counts.
    void finish(std::shared_ptr<const scan_roots::CatalogSnapshot> snapshot);
    // On the indexer's thread: counts what is told as it comes and makes the
    // index once the read is over; null when the read gave no snapshot.
    // `stopped` as for the index made whole.
    std::shared_ptr<const BrowseIndex> index(const std::function<bool()>& stopped = {});

private:
    friend class BrowseIndex;
    struct Run {
        const scan_roots::CatalogItem* first;
        size_t count;
    };
    // The run told after the first `taken`, waited for; absent once the
    // read is over and every run is taken, or the read failed.
    std::optional<Run> next(size_t taken);

    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Run> runs_;
    size_t expected_ = 0;
    bool over_ = false;
    std::shared_ptr<const scan_roots::CatalogSnapshot> snapshot_;
    // Held while told items are read, so a failed read waits for the
    // reading to stop before it lets them go.
    std::mutex reading_;
    std::atomic<bool> abandoned_{false};
};

// Every file's position in one sort of the table, so that a long filtered
// list is put in that order without a sort key per row on every keystroke.
struct Ranking {
    int column = 0;
    Qt::SortOrder order = Qt::AscendingOrder;
    std::vector<uint32_t> rank;  // by item index
};

// The table's columns and the sort the user left it in (none: unsorted).
struct TableOrder {
    std::vector<Column> columns;
    std::optional<int> column;
    Qt::SortOrder order = Qt::AscendingOrder;
};

// A view with its rows ready for the table.
struct Listing {
    View view;
    // The rows are in the table's sort already (else the table sorts them).
    bool in_order = false;
    // The ranking the rows were put in order with (made here or reused).
    std::shared_ptr<const Ranking> ranking;
};

// The view of a query, its long lists of files put in the table's sort by a
// ranking of every file (`ranking` when it is of this sort, else made anew).
// With `sort_everything` every list leaves sorted; otherwise a short list or
// one with folder rows is left to the table to sort. `stopped` as for view();
// a stopped listing is unfinished.
Listing make_listing(const BrowseIndex& index, const ViewQuery& query, const TableOrder& order,
                     std::shared_ptr<const Ranking> ranking, bool sort_everything,
                     const std::function<bool()>& stopped = {});

}  // namespace keldary::ui::browser
