#pragma once
// The catalogue as files in folders on storage locations: every frame and
// every processing-output row at the path the catalogue records for it now,
// whether or not its drive is connected. Folders exist only because items lie
// in them. Nothing on disk is read; the browser builds everything it shows
// from one snapshot in memory.
#include "base/json.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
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
    std::string relative_path;          // canonical
    std::string name;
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

    bool is_frame() const { return kind == KIND_FRAME; }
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

    bool operator==(const CatalogItem&) const = default;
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

struct CatalogSnapshot {
    std::vector<CatalogLocation> locations;  // by label
    std::vector<CatalogFolder> folders;      // by location id, then path
    std::vector<CatalogItem> items;          // frames first, in database order
};

// What the browser reads of one frame when the user asks for its header.
struct CatalogFrameDetail {
    int64_t record_id = 0;
    std::string file_name;
    std::optional<Json> raw_header;
};

// The whole catalogue in five reads, assembled in memory. Only reads. Called
// before the unit of work's first read, a large catalogue's frames are read
// in parts on several connections at once, and kept only when every part
// read the same committed state as the unit of work.
CatalogSnapshot catalog_snapshot(db::Session& db);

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
}  // namespace detail

// The last component of a "/"-separated path.
std::string_view last_component_view(std::string_view relative_path);
std::string last_component(const std::string& relative_path);

}  // namespace keldary::scan_roots
