#pragma once
// What the File browser page's own files share: what one reload reads and
// builds off the window's thread, the listings made there, and the texts both
// the tree and the status line show. Not for use outside the page.
#include "db/change_notice.h"
#include "ui/ingest/file_browser_page.h"

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QMetaType>
#include <QTreeWidgetItem>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace keldary::ui {

// The tree's items, made detached: the window only hangs them in. Items
// never handed over are freed with this.
struct BrowseTree {
    QTreeWidgetItem* storage = nullptr;
    QTreeWidgetItem* imports = nullptr;
    std::map<std::pair<int64_t, std::string>, QTreeWidgetItem*> place_nodes;
    std::map<int64_t, QTreeWidgetItem*> import_nodes;
    QTreeWidgetItem* first_location = nullptr;
    QTreeWidgetItem* first_import = nullptr;

    // After a small change the storage locations' part of the tree on show
    // is patched rather than made again (`storage` then stays empty): the
    // folders gone, deepest first; the new folders' nodes, parents first;
    // and the folders whose count or last scan changed, as new nodes whose
    // texts the shown ones take (a location's own folder: its count only).
    bool patch = false;
    using FolderKey = std::pair<int64_t, std::string>;
    std::vector<FolderKey> gone;
    std::vector<std::pair<FolderKey, QTreeWidgetItem*>> made;
    std::vector<std::pair<FolderKey, QTreeWidgetItem*>> changed;

    BrowseTree() = default;
    BrowseTree(const BrowseTree&) = delete;
    BrowseTree& operator=(const BrowseTree&) = delete;
    ~BrowseTree()
    {
        delete storage;
        delete imports;
        for (auto& [key, node] : made) delete node;
        for (auto& [key, node] : changed) delete node;
    }
};

// What the tree's items look like, taken from the page's style on the
// window's thread.
struct TreeLook {
    QIcon drive;
    QIcon folder;
    QIcon import;
    QColor dim;
    QFont heading;
};

// What one reload reads and builds, off the window's thread.
struct BrowseReading {
    std::shared_ptr<const browser::BrowseIndex> index;
    std::vector<import_history::ScanRootSummary> summaries;
    std::unordered_map<int64_t, std::vector<std::string>> ignore_rules;
    std::unordered_map<int64_t, std::vector<std::string>> auxiliary_rules;
    BrowseTree tree;
    // The look the tree was made with.
    std::shared_ptr<const TreeLook> look;
    // The last change notice the read took in.
    uint64_t changes_serial = 0;
};

// The change notices since the last reload, gathered on any thread.
struct ChangesSince {
    std::mutex mutex;
    db::ChangeNotice notice;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(std::shared_ptr<keldary::ui::BrowseReading>)

namespace keldary::ui {

// A listing made off the window's thread, with the number of its request.
struct ListingAnswer {
    uint64_t request = 0;
    browser::Listing listing;
};

}  // namespace keldary::ui

Q_DECLARE_METATYPE(std::shared_ptr<keldary::ui::ListingAnswer>)

namespace keldary::ui::browser {

// A stored scan stamp as the page shows it; `unknown` when there is none.
QString scan_time(const std::optional<std::string>& stamp, const QString& unknown);
// "1 run", "3 runs": how often a folder or an import was scanned.
QString scan_runs(int64_t n);

}  // namespace keldary::ui::browser
