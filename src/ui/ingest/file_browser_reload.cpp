// The File browser's reload: the catalogue read, its index and the tree made
// off the window's thread (after a change made here, patched from what is on
// show rather than read and built whole), then put on show in one turn.
#include "ui/ingest/file_browser_page.h"

#include "ui/ingest/file_browser_page_internal.h"

#include "base/text.h"
#include "base/threads.h"
#include "db/change_notice.h"
#include "db/engine.h"
#include "domain/ingest/purpose.h"
#include "ui/kit/numbers.h"
#include "ui/window/background_job.h"

#include <QCoreApplication>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace keldary::ui {

using namespace browser;
namespace sr = keldary::scan_roots;

QString browser::scan_time(const std::optional<std::string>& stamp, const QString& unknown)
{
    return stamp ? format_time(stamp) : unknown;
}

// "1 run", "3 runs": how often a folder or an import was scanned.
QString browser::scan_runs(int64_t n)
{
    return QCoreApplication::translate("ScanRootsPage", "%Ln run(s)", nullptr, int(n));
}

namespace {

int slash_count(const std::string& s) { return int(std::count(s.begin(), s.end(), '/')); }

std::vector<size_t> tree_folder_order(const sr::CatalogSnapshot& snap)
{
    std::vector<size_t> order;
    std::vector<std::string> folded(snap.folders.size());
    std::vector<int> depth(snap.folders.size(), 0);
    for (size_t i = 0; i < snap.folders.size(); ++i) {
        if (snap.folders[i].relative_path.empty()) continue;
        order.push_back(i);
        folded[i] = fold(snap.folders[i].relative_path);
        depth[i] = slash_count(snap.folders[i].relative_path);
    }
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        const auto& fa = snap.folders[a];
        const auto& fb = snap.folders[b];
        if (fa.location_id != fb.location_id) return fa.location_id < fb.location_id;
        if (depth[a] != depth[b]) return depth[a] < depth[b];
        return folded[a] < folded[b];
    });
    return order;
}

QString tr_page(const char* text) { return QCoreApplication::translate("ScanRootsPage", text); }

using Rules = std::unordered_map<int64_t, std::vector<std::string>>;

void apply_rule_marks(QTreeWidgetItem* node, const BrowseReading& read, const TreeLook& look, int64_t location_id,
                      const std::string& path, QStringList& tips)
{
    auto shown = [](const std::string& rule) { return rule.empty() ? tr_page("volume root") : to_q(rule); };
    auto ignored = read.ignore_rules.find(location_id);
    if (ignored != read.ignore_rules.end()) {
        if (auto rule = covering_rule(ignored->second, path)) {
            node->setForeground(0, look.dim);
            node->setForeground(1, look.dim);
            tips << fill(tr_page("Ignored by scanner rule: {path}"), {{"path", shown(*rule)}});
        }
    }
    auto auxiliary = read.auxiliary_rules.find(location_id);
    if (auxiliary != read.auxiliary_rules.end()) {
        if (auto rule = covering_rule(auxiliary->second, path))
            tips << fill(tr_page("Raw lights are auxiliary below: {path}"), {{"path", shown(*rule)}});
    }
}

void set_count(QTreeWidgetItem* item, int64_t count, const TreeLook& look)
{
    item->setText(1, QString::number(count));
    item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    item->setForeground(1, look.dim);
}

// The texts every folder's tip takes, translated once per tree.
struct FolderTips {
    QString unknown = tr_page("unknown until next scan");
    QString last_scanned = tr_page("Last scanned: {when}");
};

// The node of a folder below a location's root, not yet hung in.
QTreeWidgetItem* folder_node(const sr::CatalogFolder& f, const sr::CatalogLocation* loc, const BrowseReading& read,
                             const TreeLook& look, const FolderTips& texts)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, to_q(sr::last_component(f.relative_path)));
    item->setIcon(0, look.folder);
    item->setData(0, ROLE_KIND, STORAGE_FOLDER);
    item->setData(0, ROLE_LOCATION, QVariant::fromValue<qint64>(f.location_id));
    item->setData(0, ROLE_PATH, to_q(f.relative_path));
    set_count(item, f.item_count, look);
    std::optional<std::string> abs = loc ? loc->path_for(f.relative_path) : std::nullopt;
    QStringList tips{abs ? to_q(*abs) : to_q(f.relative_path)};
    apply_rule_marks(item, read, look, f.location_id, f.relative_path, tips);
    tips << fill(texts.last_scanned, {{"when", scan_time(f.scanned_at, texts.unknown)}});
    item->setToolTip(0, tips.join(QLatin1Char('\n')));
    return item;
}

QTreeWidgetItem* group_heading(const char* text, const QString& kind, const TreeLook& look)
{
    auto* item = new QTreeWidgetItem;
    item->setText(0, tr_page(text).toUpper());
    item->setData(0, ROLE_KIND, kind);
    item->setFont(0, look.heading);
    item->setFlags(item->flags() & ~Qt::ItemIsSelectable);
    return item;
}

// The storage locations' part of the tree, made detached off the window's
// thread: sixteen thousand folders take longer than a frame of the window
// to make.
void build_storage_tree(BrowseReading& read, const sr::CatalogSnapshot& snap, const TreeLook& look,
                        const std::function<bool()>& stopped)
{
    BrowseTree& tree = read.tree;
    std::unordered_map<int64_t, const sr::CatalogLocation*> locations;
    for (const auto& loc : snap.locations) locations.emplace(loc.location_id, &loc);
    std::unordered_map<int64_t, const sr::CatalogFolder*> roots;
    for (const auto& f : snap.folders)
        if (f.relative_path.empty()) roots.emplace(f.location_id, &f);
    tree.storage = group_heading(QT_TRANSLATE_NOOP("ScanRootsPage", "Storage locations"), STORAGE_GROUP, look);

    for (const auto& loc : snap.locations) {
        auto* item = new QTreeWidgetItem(tree.storage);
        const auto mount = loc.path_for("");
        item->setText(0, mount ? to_q(*mount) : to_q(loc.label));
        item->setIcon(0, look.drive);
        item->setData(0, ROLE_KIND, STORAGE_LOCATION);
        item->setData(0, ROLE_LOCATION, QVariant::fromValue<qint64>(loc.location_id));
        item->setData(0, ROLE_PATH, QString());
        auto root = roots.find(loc.location_id);
        set_count(item, root != roots.end() ? root->second->item_count : 0, look);
        QStringList tips{mount ? to_q(*mount) : tr_page("Mount unknown")};
        apply_rule_marks(item, read, look, loc.location_id, "", tips);
        item->setToolTip(0, tips.join(QLatin1Char('\n')));
        tree.place_nodes[{loc.location_id, std::string()}] = item;
        if (!tree.first_location) tree.first_location = item;
    }

    const FolderTips texts;
    size_t made = 0;
    for (const size_t at : tree_folder_order(snap)) {
        if (stopped && ++made % 1024 == 0 && stopped()) return;
        const sr::CatalogFolder* f = &snap.folders[at];
        const size_t slash = f->relative_path.rfind('/');
        const std::string parent = slash == std::string::npos ? std::string() : f->relative_path.substr(0, slash);
        auto parent_node = tree.place_nodes.find({f->location_id, parent});
        if (parent_node == tree.place_nodes.end()) continue;
        auto loc = locations.find(f->location_id);
        QTreeWidgetItem* item = folder_node(*f, loc != locations.end() ? loc->second : nullptr, read, look, texts);
        parent_node->second->addChild(item);
        tree.place_nodes[{f->location_id, f->relative_path}] = item;
    }
}

// What the storage locations' part of the tree on show, made from `before`,
// needs to show `snap`, when the change is small and touched nothing else the
// part shows (the locations, the scanner rules and the look are as before).
// Returns false, with nothing made, for a change better shown by a new tree.
bool patch_storage_tree(BrowseReading& read, const sr::CatalogSnapshot& before, const sr::CatalogSnapshot& snap,
                        const TreeLook& look)
{
    // Past this many folders to edit, the window's thread would spend
    // longer hanging them in than a new tree costs to make.
    constexpr size_t kMostEdits = 1024;
    if (!(before.locations == snap.locations)) return false;
    auto less = [](const sr::CatalogFolder& a, const sr::CatalogFolder& b) {
        return std::tie(a.location_id, a.relative_path) < std::tie(b.location_id, b.relative_path);
    };
    if (!std::is_sorted(before.folders.begin(), before.folders.end(), less) ||
        !std::is_sorted(snap.folders.begin(), snap.folders.end(), less))
        return false;
    std::vector<const sr::CatalogFolder*> gone, made, changed;
    auto was = before.folders.begin();
    auto now = snap.folders.begin();
    while (was != before.folders.end() || now != snap.folders.end()) {
        if (now == snap.folders.end() || (was != before.folders.end() && less(*was, *now))) {
            gone.push_back(&*was++);
        } else if (was == before.folders.end() || less(*now, *was)) {
            made.push_back(&*now++);
        } else {
            if (was->item_count != now->item_count || was->scanned_at != now->scanned_at) changed.push_back(&*now);
            ++was;
            ++now;
        }
        if (gone.size() + made.size() + changed.size() > kMostEdits) return false;
    }

    BrowseTree& tree = read.tree;
    tree.patch = true;
    const FolderTips texts;
    std::unordered_map<int64_t, const sr::CatalogLocation*> locations;
    for (const auto& loc : snap.locations) locations.emplace(loc.location_id, &loc);
    auto location_of = [&](int64_t id) {
        auto found = locations.find(id);
        return found == locations.end() ? nullptr : found->second;
    };
    // A location's own folder is its node's count.
    auto count_node = [&](int64_t count) {
        auto* node = new QTreeWidgetItem;
        set_count(node, count, look);
        return node;
    };
    for (const sr::CatalogFolder* f : changed)
        tree.changed.emplace_back(BrowseTree::FolderKey{f->location_id, f->relative_path},
                                  f->relative_path.empty()
                                      ? count_node(f->item_count)
                                      : folder_node(*f, location_of(f->location_id), read, look, texts));
    std::stable_sort(gone.begin(), gone.end(), [](const sr::CatalogFolder* a, const sr::CatalogFolder* b) {
        return slash_count(a->relative_path) > slash_count(b->relative_path);
    });
    for (const sr::CatalogFolder* f : gone) {
        if (f->relative_path.empty())
            tree.changed.emplace_back(BrowseTree::FolderKey{f->location_id, std::string()}, count_node(0));
        else
            tree.gone.emplace_back(f->location_id, f->relative_path);
    }
    std::stable_sort(made.begin(), made.end(), [](const sr::CatalogFolder* a, const sr::CatalogFolder* b) {
        return slash_count(a->relative_path) < slash_count(b->relative_path);
    });
    for (const sr::CatalogFolder* f : made)
        tree.made.emplace_back(BrowseTree::FolderKey{f->location_id, f->relative_path},
                               f->relative_path.empty()
                                   ? count_node(f->item_count)
                                   : folder_node(*f, location_of(f->location_id), read, look, texts));
    return true;
}

// The import sources' part of the tree, made detached (always whole: they are few).
void build_import_tree(BrowseReading& read, const TreeLook& look)
{
    BrowseTree& tree = read.tree;
    tree.imports = group_heading(QT_TRANSLATE_NOOP("ScanRootsPage", "Import sources"), IMPORT_GROUP, look);
    for (const auto& s : read.summaries) {
        auto* item = new QTreeWidgetItem(tree.imports);
        item->setText(0, to_q(s.path));
        item->setIcon(0, look.import);
        item->setData(0, ROLE_KIND, IMPORT_SOURCE);
        item->setData(0, ROLE_LOCATION, QVariant::fromValue<qint64>(s.location_id));
        item->setData(0, ROLE_PATH, to_q(s.relative_path));
        item->setData(0, ROLE_ROOT, QVariant::fromValue<qint64>(s.root_id));
        set_count(item, s.frames + s.artifacts, look);
        QStringList tips{to_q(s.path)};
        tips << fill(
            tr_page("First scanned {first}; last scanned {last}; {runs}; {seen}; "
                    "{unreadable} unreadable in the last run."),
            {{"first", format_time(s.first_scanned_at)},
             {"last", format_time(s.last_scanned_at)},
             {"runs", scan_runs(s.scan_count)},
             {"seen",
              QCoreApplication::translate("ScanRootsPage", "%Ln FITS file(s) seen", nullptr, int(s.files_seen))},
             {"unreadable", count_text(s.unreadable_files)}});
        apply_rule_marks(item, read, look, s.location_id, s.relative_path, tips);
        item->setToolTip(0, tips.join(QLatin1Char('\n')));
        tree.import_nodes[s.root_id] = item;
        if (!tree.first_import) tree.first_import = item;
    }
}

}  // namespace

// ---------------------------------------------------------------- reload

void ScanRootsPage::reload()
{
    // At a million frames the snapshot, and the search text folded from it,
    // take seconds: both are made off the window's thread, and a newer request
    // (a commit, an action's change) stops the older read's statements.
    // The tree's look as the page has it now (it may have been restyled
    // since the last reload).
    const QColor dim = tree_->palette().color(QPalette::Disabled, QPalette::Text);
    if (!look_ || look_->dim != dim) {
        auto look = std::make_shared<TreeLook>();
        look->drive = style()->standardIcon(QStyle::SP_DriveHDIcon);
        look->folder = style()->standardIcon(QStyle::SP_DirIcon);
        look->import = style()->standardIcon(QStyle::SP_FileDialogDetailedView);
        look->dim = dim;
        look->heading.setBold(true);
        look_ = std::move(look);
    }
    // Only a reload after this process's own changes reads again just what
    // they touched: one asked for with nothing changed here (a manual
    // refresh) reads everything, as another program may have written.
    {
        std::lock_guard lock(changes_->mutex);
        unshown_->merge(changes_->notice);
        changes_->notice = {};
    }
    // The index on show: what a reload after a change reads and builds
    // again is only what the change touched.
    std::shared_ptr<const BrowseIndex> base;
    std::optional<sr::SnapshotChanges> changed;
    if (has_report_ && !unshown_->empty() && sr::update_suffices(*unshown_)) {
        base = index_;
        changed = sr::SnapshotChanges{unshown_->frame_rows, unshown_->artifact_rows};
    }
    // What the tree on show was made with: after a small change with these
    // alike, the tree is patched rather than made again.
    struct ShownTree {
        std::shared_ptr<const TreeLook> look;
        std::unordered_map<int64_t, std::vector<std::string>> ignore_rules;
        std::unordered_map<int64_t, std::vector<std::string>> auxiliary_rules;
    };
    std::optional<ShownTree> shown;
    if (base) shown = ShownTree{tree_look_, ignore_rules_, auxiliary_rules_};
    read_job_->restart([look = look_, base, changed = std::move(changed), shown = std::move(shown),
                        serial = unshown_->serial](JobContext& ctx) {
        auto out = std::make_shared<BrowseReading>();
        out->changes_serial = serial;
        std::shared_ptr<const sr::CatalogSnapshot> shared;
        std::vector<db::IgnoredPath> ignored;
        std::vector<db::CapturePurposeRule> purpose;
        std::exception_ptr index_error;
        std::atomic<bool> abandoned{false};
        std::thread indexer;
        // A whole read is indexed as its frames are made, on another
        // processor, rather than after.
        const auto feed = changed ? nullptr : std::make_shared<IndexFeed>();
        // However the reads below end, the indexer has ended before what it
        // uses goes.
        struct Joiner {
            std::thread& thread;
            std::atomic<bool>& abandoned;
            IndexFeed* feed;
            ~Joiner()
            {
                if (!thread.joinable()) return;
                abandoned = true;
                if (feed) feed->finish(nullptr);
                thread.join();
            }
        } joiner{indexer, abandoned, feed.get()};
        const auto stopped = [&] { return abandoned.load() || ctx.stop_requested(); };
        if (feed)
            indexer = spawn_thread("browser-index", [&] {
                try {
                    out->index = feed->index(stopped);
                } catch (...) {
                    index_error = std::current_exception();
                }
            });
        sr::SnapshotLineage lineage;
        db::session_scope([&](db::Session& s) {
            shared = std::make_shared<const sr::CatalogSnapshot>(
                changed ? sr::catalog_snapshot_update(s, base->snapshot(), *changed, &lineage)
                        : sr::catalog_snapshot(s, feed.get()));
            if (feed) feed->finish(shared);
            ctx.check_stop();
            // An index patched from the one on show is made while the rest
            // is read, in the same unit of work; the tree once the import
            // history is in.
            if (!feed)
                indexer = spawn_thread("browser-index", [&] {
                    try {
                        out->index = std::make_shared<const BrowseIndex>(shared, *base, lineage, stopped);
                    } catch (...) {
                        index_error = std::current_exception();
                    }
                });
            // Each import's files are counted from the snapshot just read
            // rather than by two index walks per import.
            out->summaries = import_history::summaries(s, import_history::file_counts(*shared));
            ignored = ignored_paths::all_rules(s);
            purpose = capture_purpose::all_rules(s);
        });
        for (const auto& r : ignored) out->ignore_rules[r.storage_location_id].push_back(r.relative_path);
        for (const auto& r : purpose) out->auxiliary_rules[r.storage_location_id].push_back(r.relative_path);
        ctx.check_stop();
        out->look = look;
        const bool patchable = shown && shown->look == look && shown->ignore_rules == out->ignore_rules &&
            shown->auxiliary_rules == out->auxiliary_rules;
        if (!patchable || !patch_storage_tree(*out, base->snapshot(), *shared, *look))
            build_storage_tree(*out, *shared, *look, ctx.stop_test());
        build_import_tree(*out, *look);
        indexer.join();
        if (index_error) std::rethrow_exception(index_error);
        ctx.check_stop();
        return QVariant::fromValue(out);
    });
}

bool ScanRootsPage::loading() const { return read_job_->loading(); }

void ScanRootsPage::apply(BrowseReading& read)
{
    // What the read took in is on show now; changes told since stay for
    // the next reload (a read started before them counts them again, which
    // only reads their rows twice).
    if (read.changes_serial == unshown_->serial) *unshown_ = {};
    has_report_ = true;
    error_.clear();
    // The availability result belongs to the catalogue just replaced, and the
    // drives may have come or gone since the places were checked.
    availability_scope_.reset();
    place_asked_.reset();
    missing_keys_.clear();
    if (actions_.missing_only) {
        const QSignalBlocker block(actions_.missing_only);
        actions_.missing_only->setChecked(false);
        actions_.missing_only->setEnabled(false);
    }
    // The place on show when the answer arrives, which the user may have
    // chosen while it was read.
    const std::optional<TreeKey> remembered = tree_key(current_node());

    // Freeing the catalogue just replaced takes longer than a frame of the
    // window in a large archive: it is freed off the window's thread once the
    // table no longer shows its rows.
    std::shared_ptr<void> replaced = std::const_pointer_cast<BrowseIndex>(std::exchange(index_, read.index));
    ranking_.reset();
    missing_mask_.reset();
    summaries_.clear();
    summary_order_.clear();
    for (auto& s : read.summaries) {
        summary_order_.push_back(s.root_id);
        summaries_.emplace(s.root_id, std::move(s));
    }
    ignore_rules_ = std::move(read.ignore_rules);
    auxiliary_rules_ = std::move(read.auxiliary_rules);

    tree_summary_->setText(
        QCoreApplication::translate("ScanRootsPage", "%Ln location(s)", nullptr,
                                    int(index_->snapshot().locations.size())) +
        QStringLiteral(" · ") +
        QCoreApplication::translate("ScanRootsPage", "%Ln source(s)", nullptr, int(summary_order_.size())));
    populate_tree(remembered, read.tree);
    tree_look_ = read.look;
    refresh_rows();
    retire(std::move(replaced));
    emit loaded();
}

// ---------------------------------------------------------------- tree

void ScanRootsPage::retire(std::shared_ptr<void> replaced)
{
    if (replaced) retired_.push_back(std::move(replaced));
    if (retired_.empty() || release_job_->busy()) return;
    release_job_->start([retired = std::exchange(retired_, {})](JobContext&) mutable {
        retired.clear();
#ifdef __GLIBC__
        // A catalogue's generation is freed in many threads' heaps, where
        // the next reload's threads may not reuse it: it goes back to the
        // system, so that a reload's peak is not stacked on the last one's.
        malloc_trim(0);
#endif
        return QVariant();
    });
}

void ScanRootsPage::populate_tree(const std::optional<TreeKey>& remembered, BrowseTree& tree)
{
    const QSignalBlocker block(tree_);
    auto retire_node = [&](QTreeWidgetItem* old) {
        retired_.push_back(std::shared_ptr<void>(old, [](void* item) { delete static_cast<QTreeWidgetItem*>(item); }));
    };
    QTreeWidgetItem* storage = nullptr;
    QTreeWidgetItem* first_location = nullptr;
    if (tree.patch && tree_->topLevelItemCount() == 2) {
        // The storage part stays and takes the change; the imports are new.
        retire_node(tree_->takeTopLevelItem(1));
        storage = tree_->topLevelItem(0);
        patch_storage_nodes(tree);
        // As a new tree shows it: only the way to the current node open.
        tree_->collapseAll();
        first_location = storage->childCount() > 0 ? storage->child(0) : nullptr;
    } else {
        // The old items leave the tree whole and are freed off the window's
        // thread with the catalogue they showed.
        for (int i = tree_->topLevelItemCount() - 1; i >= 0; --i) retire_node(tree_->takeTopLevelItem(i));
        place_nodes_ = std::move(tree.place_nodes);
        storage = std::exchange(tree.storage, nullptr);
        first_location = tree.first_location;
        tree_->addTopLevelItem(storage);
    }
    import_nodes_ = std::move(tree.import_nodes);
    QTreeWidgetItem* imports = std::exchange(tree.imports, nullptr);
    QTreeWidgetItem* first_import = tree.first_import;
    tree_->addTopLevelItem(imports);
    for (QTreeWidgetItem* group : {storage, imports}) {
        group->setFirstColumnSpanned(true);
        group->setExpanded(true);
    }

    QTreeWidgetItem* current = nullptr;
    if (remembered) {
        if (remembered->kind == IMPORT_SOURCE) {
            auto found = import_nodes_.find(remembered->id);
            if (found != import_nodes_.end()) current = found->second;
        } else {
            auto found = place_nodes_.find({remembered->id, remembered->path});
            if (found != place_nodes_.end()) current = found->second;
        }
    }
    if (!current) current = first_location ? first_location : first_import;
    if (current) {
        for (QTreeWidgetItem* p = current->parent(); p; p = p->parent()) p->setExpanded(true);
        tree_->setCurrentItem(current);
    }
    fit_tree_columns();
}

void ScanRootsPage::patch_storage_nodes(BrowseTree& tree)
{
    for (const auto& key : tree.gone) {
        auto found = place_nodes_.find(key);
        if (found == place_nodes_.end()) continue;
        QTreeWidgetItem* node = found->second;
        place_nodes_.erase(found);
        // The deepest go first: a folder leaves with none of its own below.
        if (QTreeWidgetItem* parent = node->parent()) parent->removeChild(node);
        retired_.push_back(std::shared_ptr<void>(node, [](void* item) { delete static_cast<QTreeWidgetItem*>(item); }));
    }
    for (auto& [key, made] : tree.changed) {
        const std::unique_ptr<QTreeWidgetItem> texts(std::exchange(made, nullptr));
        auto found = place_nodes_.find(key);
        if (found == place_nodes_.end()) continue;
        found->second->setText(1, texts->text(1));
        if (!key.second.empty()) found->second->setToolTip(0, texts->toolTip(0));
    }
    for (auto& [key, made] : tree.made) {
        std::unique_ptr<QTreeWidgetItem> node(std::exchange(made, nullptr));
        const auto& [location_id, path] = key;
        const size_t slash = path.rfind('/');
        auto parent =
            place_nodes_.find({location_id, slash == std::string::npos ? std::string() : path.substr(0, slash)});
        if (parent == place_nodes_.end()) continue;
        if (path.empty()) {
            parent->second->setText(1, node->text(1));
            continue;
        }
        // Among its siblings where a new tree puts it: by folded name, then name.
        const std::string folded = fold(path);
        QTreeWidgetItem* holder = parent->second;
        int low = 0, high = holder->childCount();
        while (low < high) {
            const int mid = low + (high - low) / 2;
            const std::string other = holder->child(mid)->data(0, ROLE_PATH).toString().toStdString();
            const std::string other_folded = fold(other);
            if (std::tie(other_folded, other) < std::tie(folded, path))
                low = mid + 1;
            else
                high = mid;
        }
        QTreeWidgetItem* hung = node.release();
        holder->insertChild(low, hung);
        place_nodes_[key] = hung;
    }
    tree.changed.clear();
    tree.made.clear();
}

void ScanRootsPage::fit_tree_columns()
{
    if (!tree_) return;
    tree_->resizeColumnToContents(1);
    tree_->resizeColumnToContents(0);
    const int room = tree_->viewport()->width() - tree_->columnWidth(1);
    if (tree_->columnWidth(0) < room) tree_->setColumnWidth(0, room);
}

bool ScanRootsPage::eventFilter(QObject* watched, QEvent* event)
{
    if (tree_ && watched == tree_->viewport() && event->type() == QEvent::Resize) fit_tree_columns();
    return Page::eventFilter(watched, event);
}

Node ScanRootsPage::current_node() const
{
    Node node;
    const QTreeWidgetItem* item = tree_ ? tree_->currentItem() : nullptr;
    if (!item) return node;
    node.kind = item->data(0, ROLE_KIND).toString();
    if (!node.is_scope()) {
        node.kind.clear();
        return node;
    }
    node.location_id = item->data(0, ROLE_LOCATION).toLongLong();
    node.path = item->data(0, ROLE_PATH).toString().toStdString();
    if (node.is_import()) node.root_id = item->data(0, ROLE_ROOT).toLongLong();
    return node;
}

bool ScanRootsPage::select_key(const TreeKey& key)
{
    QTreeWidgetItem* item = nullptr;
    if (key.kind == IMPORT_SOURCE) {
        auto found = import_nodes_.find(key.id);
        if (found != import_nodes_.end()) item = found->second;
    } else {
        auto found = place_nodes_.find({key.id, key.path});
        if (found != place_nodes_.end()) item = found->second;
    }
    if (!item) return false;
    select_item(item);
    return true;
}

void ScanRootsPage::select_item(QTreeWidgetItem* item)
{
    for (QTreeWidgetItem* p = item->parent(); p; p = p->parent()) p->setExpanded(true);
    tree_->setCurrentItem(item);
    tree_->scrollToItem(item);
}

const BrowserRow* ScanRootsPage::current_row() const
{
    const QModelIndex index = table_->selectionModel()->currentIndex();
    if (!index.isValid()) return nullptr;
    return model_->row_as<BrowserRow>(index.row());
}

}  // namespace keldary::ui
