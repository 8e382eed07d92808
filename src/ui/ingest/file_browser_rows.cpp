#include "ui/ingest/file_browser_rows.h"

#include "base/huge_pages.h"
#include "base/in_parts.h"
#include "base/text.h"
#include "domain/ingest/volumes.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <set>
#include <unordered_set>

namespace keldary::ui::browser {

namespace {

QString tr_page(const char* text) { return QCoreApplication::translate("ScanRootsPage", text); }

bool in_folded_tree(std::string_view folded_value, std::string_view folded_root)
{
    if (folded_root.empty() || folded_value == folded_root) return true;
    return folded_value.size() > folded_root.size() && folded_value.compare(0, folded_root.size(), folded_root) == 0 &&
        folded_value[folded_root.size()] == '/';
}

// Whether `path` lies directly or deeper below `folder`, by exact text.
bool below_exact(const std::string& path, const std::string& folder)
{
    if (folder.empty()) return true;
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// The folder directly inside `parent` that holds `path` (exact text), or
// absent when path lies directly in `parent`.
std::optional<std::string> child_folder(const std::string& path, const std::string& parent)
{
    const size_t start = parent.empty() ? 0 : parent.size() + 1;
    const size_t slash = path.find('/', start);
    if (slash == std::string::npos) return std::nullopt;
    return path.substr(0, slash);
}

bool passes_pills(const scan_roots::CatalogItem& item, unsigned pills)
{
    if (!pills) return true;
    if ((pills & PILL_LIGHTS) && item.is_light()) return true;
    if ((pills & PILL_CALIBRATION) && item.is_calibration()) return true;
    if ((pills & PILL_PROCESSING) && item.is_processing_output()) return true;
    if ((pills & PILL_WITHOUT_PROJECT) && !item.project_id) return true;
    return false;
}

}  // namespace

std::optional<TreeKey> tree_key(const Node& node)
{
    if (node.is_place()) return TreeKey{node.kind, node.location_id, node.path};
    if (node.is_import() && node.root_id) return TreeKey{node.kind, *node.root_id, {}};
    return std::nullopt;
}

bool BrowserRow::operator==(const BrowserRow& o) const
{
    if (item != o.item) {
        if (!item || !o.item || !(*item == *o.item)) return false;
    }
    return is_folder == o.is_folder && size_bytes == o.size_bytes && location_id == o.location_id && name == o.name &&
        type_name == o.type_name && project == o.project && session == o.session && acquisition == o.acquisition &&
        relative_path == o.relative_path && absolute_path == o.absolute_path && scanned_at == o.scanned_at;
}

QString type_text(const scan_roots::CatalogItem& item)
{
    const QString head = item.is_processing_output() ? tr_page("Output")
        : item.is_incomplete()                       ? tr_page("Incomplete frame")
                                                     : tr_page("Frame");
    return head + QStringLiteral(" · ") + to_q(item.detail);
}

QString acquisition_text(const scan_roots::CatalogItem& item)
{
    if (!item.exposure_seconds) return to_q(item.filter_name);
    const QString seconds = to_q(format_g(*item.exposure_seconds)) + QStringLiteral(" s");
    if (item.filter_name.empty()) return seconds;
    return to_q(item.filter_name) + QStringLiteral(", ") + seconds;
}

QString format_time(const std::optional<std::string>& stamp)
{
    if (!stamp) return {};
    QString text = to_q(stamp->substr(0, 16));
    text.replace(QLatin1Char('T'), QLatin1Char(' '));
    return text + QStringLiteral(" UTC");
}

QString fill(QString text, std::initializer_list<std::pair<const char*, QString>> values)
{
    for (const auto& [key, value] : values)
        text.replace(QLatin1Char('{') + QLatin1String(key) + QLatin1Char('}'), value);
    return text;
}

void fold_into(std::string& out, std::string_view utf8)
{
    for (unsigned char c : utf8) {
        if (c >= 0x80) {
            out += casefold(std::string(utf8));
            return;
        }
    }
    const size_t at = out.size();
    out.append(utf8);
    for (size_t k = at; k < out.size(); ++k)
        if (out[k] >= 'A' && out[k] <= 'Z') out[k] = char(out[k] - 'A' + 'a');
}

std::string fold(const std::string& utf8)
{
    for (unsigned char c : utf8)
        if (c >= 0x80) return casefold(utf8);
    std::string out = utf8;
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

std::optional<std::string> covering_rule(const std::vector<std::string>& rules, const std::string& path)
{
    std::optional<std::string> best;
    for (const std::string& rule : rules) {
        if (!volumes::path_in_tree(path, rule)) continue;
        if (!best || rule.size() > best->size()) best = rule;
    }
    return best;
}

// Both ways of making an index start from the new snapshot's places and one row slot per item.
void BrowseIndex::lay_out_places()
{
    const auto& snap = *snapshot_;
    for (size_t i = 0; i < snap.locations.size(); ++i) location_index_.emplace(snap.locations[i].location_id, i);
    for (size_t i = 0; i < snap.folders.size(); ++i)
        folder_index_[snap.folders[i].location_id].emplace(snap.folders[i].relative_path, i);
    frame_word_ = tr_page("Frame");
    output_word_ = tr_page("Output");
    incomplete_word_ = tr_page("Incomplete frame");
    reserve_in_huge_pages(file_rows_, snap.items.size());
    file_rows_.resize(snap.items.size());
}

BrowseIndex::BrowseIndex() : BrowseIndex(std::make_shared<const scan_roots::CatalogSnapshot>()) {}

BrowseIndex::BrowseIndex(std::shared_ptr<const scan_roots::CatalogSnapshot> snapshot,
                         const std::function<bool()>& stopped)
    : snapshot_(std::move(snapshot))
{
    lay_out_places();
    build_whole(stopped);
}

BrowseIndex::BrowseIndex(std::shared_ptr<const scan_roots::CatalogSnapshot> snapshot, const BrowseIndex& previous,
                         const scan_roots::SnapshotLineage& lineage, const std::function<bool()>& stopped)
    : snapshot_(std::move(snapshot))
{
    lay_out_places();
    patched_ = patch(previous, lineage, stopped);
    if (!patched_) build_whole(stopped);
}

// What one part of the items adds to the places, counted item by item: the
// figures of every place holding each item, the nights met below each place
// and the items lying directly in each folder.
struct BrowseIndex::Counting {
    // What an item adds to each place holding it, told once per item rather
    // than once per place.
    struct Adds {
        bool light = false;
        bool calibration = false;
        bool frame = false;
        int64_t size_bytes = 0;
        int32_t night = -1;
    };
    static Adds adds_of(const Folded& f) { return Adds{f.light, f.calibration, f.frame, f.size_bytes, f.night}; }
    static void add_figures(PlaceFigures& place, const Adds& item)
    {
        Figures& f = place.figures;
        f.files += 1;
        if (item.light) f.lights += 1;
        if (item.calibration) f.calibration += 1;
        f.size_bytes += item.size_bytes;
        if (item.frame) place.frames += 1;
    }
    static void add_night(std::vector<int32_t>& seen, int32_t night)
    {
        if (night >= 0 && (seen.empty() || seen.back() != night)) seen.push_back(night);
    }

    // The folders holding an item, from the location's root down, made once
    // per folder of the part and kept by the folder's exact text: items of
    // one folder need not come together (a catalogue listed as it was
    // scanned night after night takes turns among thousands of folders),
    // and each item then looks up one folder, not its chain.
    struct Chain {
        Folder* direct = nullptr;
        // The folder's path folded: an item's folded path is this and its
        // own name folded, so a path is folded once per folder.
        std::string folded;
        std::vector<PlaceFigures*> places;
        std::vector<std::vector<int32_t>*> nights;
        // The nights of the folder's own items, handed to the places above
        // once the part is counted: items of many folders taking turns
        // would otherwise add a night to every place per item.
        std::vector<int32_t> nights_here;
    };

    Counting(uint32_t part, std::string& paths, size_t folders) : part(part), paths(paths), by_folder(folders) {}
    Counting(const Counting&) = delete;
    Counting& operator=(const Counting&) = delete;

    // Counts the item numbered `at` (its place in the list, or another
    // number the caller gives the items meanwhile) into the places above
    // it; `holder` is the folder holding it as its snapshot numbers it
    // (absent: it is found by its path).
    void add(uint32_t at, const scan_roots::CatalogItem& item, Folded& f, const scan_roots::CatalogFolder* holder,
             const scan_roots::CatalogFolder* first_folder)
    {
        take_figures(f, item);
        Chain** numbered = holder ? &by_folder[size_t(holder - first_folder)] : nullptr;
        Chain* found_chain = numbered ? *numbered : nullptr;
        if (!found_chain) {
            const std::string_view parent = item.parent_view();
            if (!last || last_location != item.location_id || last_parent != parent) {
                auto& of_location = chains[item.location_id];
                auto known = of_location.find(parent);
                if (known == of_location.end())
                    known = of_location.emplace(std::string(parent), chain_of(item.location_id, parent)).first;
                last = &known->second;
                last_location = item.location_id;
                last_parent = known->first;
            }
            found_chain = last;
            if (numbered) *numbered = found_chain;
        }
        Chain& chain = *found_chain;
        f.part = part;
        f.path_at = uint32_t(paths.size());
        if (!chain.folded.empty() || item.relative_path.find('/') != std::string_view::npos) {
            paths += chain.folded;
            paths += '/';
        }
        fold_into(paths, scan_roots::last_component_view(item.relative_path));
        f.path_length = uint32_t(paths.size() - f.path_at);
        chain.direct->items.push_back(at);
        const Adds adds = adds_of(f);
        for (PlaceFigures* place : chain.places) add_figures(*place, adds);
        add_night(chain.nights_here, adds.night);
    }

    // Every item counted: each folder's nights handed to the places above.
    void finish_nights()
    {
        for (auto& [location_id, of_location] : chains)
            for (auto& [parent, chain] : of_location) {
                std::sort(chain.nights_here.begin(), chain.nights_here.end());
                chain.nights_here.erase(std::unique(chain.nights_here.begin(), chain.nights_here.end()),
                                        chain.nights_here.end());
                for (std::vector<int32_t>* seen : chain.nights)
                    seen->insert(seen->end(), chain.nights_here.begin(), chain.nights_here.end());
                chain.nights_here.clear();
            }
    }

    // The items counted so far numbered anew: `number[at]` for `at`.
    void renumber(const std::vector<uint32_t>& number)
    {
        for (auto& [location_id, folders] : direct)
            for (auto& [folder, list] : folders)
                for (uint32_t& at : list.items) at = number[at];
    }

    std::unordered_map<int64_t, PlaceMap> places;
    std::unordered_map<const PlaceFigures*, std::vector<int32_t>> nights;
    std::unordered_map<int64_t, std::unordered_map<std::string, Folder>> direct;

private:
    Chain chain_of(int64_t location_id, std::string_view parent)
    {
        Chain chain;
        fold_into(chain.folded, parent);
        const std::string_view path = chain.folded;
        chain.direct = &direct[location_id][std::string(parent)];
        if (chain.direct->items.empty()) chain.direct->folded = chain.folded;
        PlaceMap& of_location = places[location_id];
        auto enter = [&](std::string_view folder) {
            auto found = of_location.find(folder);
            if (found == of_location.end()) found = of_location.emplace(std::string(folder), PlaceFigures{}).first;
            chain.places.push_back(&found->second);
            chain.nights.push_back(&nights[&found->second]);
        };
        enter({});
        for (size_t at = 0; !path.empty() && at <= path.size();) {
            size_t next = path.find('/', at);
            if (next == std::string_view::npos) next = path.size();
            enter(path.substr(0, next));
            at = next + 1;
        }
        return chain;
    }

    uint32_t part;
    std::string& paths;
    std::vector<Chain*> by_folder;
    std::unordered_map<int64_t, std::unordered_map<std::string, Chain, TextHash, std::equal_to<>>> chains;
    Chain* last = nullptr;
    int64_t last_location = -1;
    std::string_view last_parent;
};

void BrowseIndex::clear_built()
{
    folded_.clear();
    folded_paths_.clear();
    folded_live_ = 0;
    night_ids_.clear();
    night_count_ = 0;
    place_figures_.clear();
    direct_items_.clear();
}

int32_t BrowseIndex::night_number(const scan_roots::SharedText& night, const std::string*& last, int32_t& last_night)
{
    if (night.empty()) return -1;
    if (&night.str() != last) {
        auto [it, added] = night_ids_.emplace(&night.str(), night_count_);
        if (added) ++night_count_;
        last = &night.str();
        last_night = it->second;
    }
    return last_night;
}

void BrowseIndex::build_whole(const std::function<bool()>& stopped)
{
    const auto& snap = *snapshot_;
    const size_t n = snap.items.size();
    clear_built();
    reserve_in_huge_pages(folded_, n);
    folded_.resize(n);
    // The items are walked in the order they lie in memory, which need not
    // be their order in the list (a read makes them as it reads them).
    const std::vector<uint32_t> in_memory = snap.items.places_in_memory_order();
    // Observing nights, numbered in the order they are first met.
    {
        const std::string* last = nullptr;
        int32_t last_night = -1;
        for (const uint32_t i : in_memory) folded_[i].night = night_number(snap.items[i].session, last, last_night);
    }

    // The items are folded and counted in parts side by side, and the parts
    // added up in order. A million items are worth every idle processor; a
    // part's places cost as much to add up as fewer items in many small
    // folders save.
    const size_t part_count = wide_parts_for(n, 32768, 131072);
    std::vector<std::unique_ptr<Counting>> parts;
    for (size_t p = 0; p < part_count; ++p) {
        folded_paths_.push_back(std::make_shared<std::string>());
        parts.push_back(std::make_unique<Counting>(uint32_t(p), *folded_paths_.back(), snap.folders.size()));
    }
    std::atomic<bool> left{false};
    in_parts(n, part_count, [&](size_t p, size_t begin, size_t end) {
        Counting& part = *parts[p];
        std::string& paths = *folded_paths_[p];
        size_t length = 0;
        for (size_t j = begin; j < end; ++j) length += snap.items[in_memory[j]].relative_path.size();
        paths.reserve(length + 64);
        for (size_t j = begin; j < end; ++j) {
            // A million items take a while: a reader that was stopped (a
            // newer read, the window closing) leaves early.
            if (stopped && j % 4096 == 0 && (left || stopped())) {
                left = true;
                return;
            }
            const size_t i = in_memory[j];
            const auto& item = snap.items[i];
            part.add(uint32_t(i), item, folded_[i], snap.folder_of(item), snap.folders.data());
        }
        part.finish_nights();
    });
    if (left || (stopped && stopped())) return;
    add_up(parts);
}

void BrowseIndex::add_up(std::vector<std::unique_ptr<Counting>>& parts)
{
    for (const auto& paths : folded_paths_) folded_live_ += paths->size();
    std::unordered_map<const PlaceFigures*, std::vector<int32_t>> place_nights;
    for (auto& part : parts) {
        for (auto& [location_id, places] : part->places) {
            PlaceMap& into = place_figures_[location_id];
            for (auto& [path, figures] : places) {
                auto [it, added] = into.try_emplace(path);
                PlaceFigures& total = it->second;
                total.figures.files += figures.figures.files;
                total.figures.lights += figures.figures.lights;
                total.figures.calibration += figures.figures.calibration;
                total.figures.size_bytes += figures.figures.size_bytes;
                total.frames += figures.frames;
                auto seen = part->nights.find(&figures);
                if (seen != part->nights.end()) {
                    auto& all = place_nights[&total];
                    all.insert(all.end(), seen->second.begin(), seen->second.end());
                }
            }
        }
        for (auto& [location_id, folders] : part->direct) {
            auto& into = direct_items_[location_id];
            for (auto& [folder, direct] : folders) {
                Folder& list = into[folder];
                if (list.items.empty())
                    list = std::move(direct);
                else
                    list.items.insert(list.items.end(), direct.items.begin(), direct.items.end());
            }
        }
        part.reset();
    }
    // Each folder's items in item order, as they were met in memory order.
    for (auto& [location_id, folders] : direct_items_)
        for (auto& [folder, direct] : folders)
            if (!std::is_sorted(direct.items.begin(), direct.items.end()))
                std::sort(direct.items.begin(), direct.items.end());

    // A place whose folded path is also an item's (a file and a folder whose
    // names differ only in letter case) holds that item too. Such an item
    // lies in a folder that holds folders, so only the items of those
    // folders are looked up among the places.
    for (auto& [location_id, places] : place_figures_) {
        std::unordered_set<std::string_view> holding;
        for (const auto& [path, figures] : places) {
            if (path.empty()) continue;
            const size_t slash = path.rfind('/');
            holding.insert(slash == std::string::npos ? std::string_view() : std::string_view(path).substr(0, slash));
        }
        const auto direct = direct_items_.find(location_id);
        if (direct == direct_items_.end()) continue;
        for (const auto& [exact_path, folder] : direct->second) {
            if (!holding.count(folder.folded)) continue;
            for (const uint32_t i : folder.items) {
                if (folded_path(i).empty()) continue;  // counted at the root already
                const auto found = places.find(folded_path(i));
                if (found == places.end()) continue;
                const Counting::Adds adds = Counting::adds_of(folded_[i]);
                Counting::add_figures(found->second, adds);
                Counting::add_night(place_nights[&found->second], adds.night);
            }
        }
    }
    for (auto& [place, seen] : place_nights) {
        std::sort(seen.begin(), seen.end());
        const_cast<PlaceFigures*>(place)->figures.nights =
            int64_t(std::unique(seen.begin(), seen.end()) - seen.begin());
    }
}

bool BrowseIndex::patch(const BrowseIndex& previous, const scan_roots::SnapshotLineage& lineage,
                        const std::function<bool()>& stopped)
{
    const auto& items = snapshot_->items;
    const auto& before = previous.snapshot_->items;
    const size_t n = items.size();
    if (lineage.size() != n || previous.folded_.size() != before.size() || n >= size_t(UINT32_MAX)) return false;
    constexpr uint32_t NONE = UINT32_MAX;
    // Where each previous item lies now; the kept ones keep their order, so
    // a folder's list of items stays in item order once renumbered.
    std::vector<uint32_t> moved_to(before.size(), NONE);
    size_t fresh = 0;
    int64_t last_from = -1;
    for (size_t k = 0; k < n; ++k) {
        const int64_t from = lineage[k];
        if (from < 0) {
            ++fresh;
            continue;
        }
        if (size_t(from) >= before.size() || from <= last_from) return false;
        last_from = from;
        moved_to[size_t(from)] = uint32_t(k);
    }
    const size_t removed = before.size() - (n - fresh);
    // A large change (a rescan stamps every frame) is made whole quicker,
    // and so is an index whose folded paths are mostly those of items gone.
    if ((fresh + removed) * 4 > n + 65536) return false;
    size_t folded_bytes = 0;
    for (const auto& paths : previous.folded_paths_) folded_bytes += paths->size();
    if (folded_bytes > 2 * previous.folded_live_ + (size_t(1) << 20)) return false;

    // The places a changed item lies in, by location and folded path: its
    // folder's chain, and the place that is its own path (a folder whose
    // name differs from the file's only in letter case holds it too). Such
    // a place exists only where a folder lies at or below it: before the
    // change (a place of the previous index) or after it (in the chain of
    // an item read now), so the own paths of a thousand new files are not
    // each looked for among every folder.
    std::set<std::pair<int64_t, std::string>> touched;
    std::set<std::pair<int64_t, std::string>> own_paths;
    auto touch = [&](int64_t location_id, std::string_view path) {
        touched.emplace(location_id, std::string());
        for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
            touched.emplace(location_id, std::string(path.substr(0, slash)));
        if (!path.empty()) own_paths.emplace(location_id, std::string(path));
    };
    for (size_t j = 0; j < before.size(); ++j) {
        if (moved_to[j] != NONE) continue;
        touch(before[j].location_id, previous.folded_path(j));
    }

    folded_paths_ = previous.folded_paths_;
    auto fresh_paths = std::make_shared<std::string>();
    const auto fresh_part = uint32_t(folded_paths_.size());
    folded_paths_.push_back(fresh_paths);
    folded_live_ = previous.folded_live_;
    for (size_t j = 0; j < before.size(); ++j)
        if (moved_to[j] == NONE) folded_live_ -= previous.folded_[j].path_length;
    night_ids_ = previous.night_ids_;
    night_count_ = previous.night_count_;
    reserve_in_huge_pages(folded_, n);
    folded_.resize(n);
    const std::string* last = nullptr;
    int32_t last_night = -1;
    for (size_t k = 0; k < n; ++k) {
        // An item the snapshot kept as it was (the very item, shared with
        // the previous snapshot) keeps its entry whole, unread.
        if (lineage[k] >= 0 && &items[k] == &before[size_t(lineage[k])]) {
            folded_[k] = previous.folded_[size_t(lineage[k])];
            continue;
        }
        const auto& item = items[k];
        int32_t night = -1;
        if (!item.session.empty()) {
            if (&item.session.str() != last) {
                auto [it, added] = night_ids_.emplace(&item.session.str(), night_count_);
                if (added) ++night_count_;
                last = &item.session.str();
                last_night = it->second;
            }
            night = last_night;
        }
        Folded& f = folded_[k];
        if (lineage[k] >= 0) {
            f = previous.folded_[size_t(lineage[k])];
            take_figures(f, item);
            // A capture block given another night moves its frames between
            // the nights of the places holding them.
            if (f.night != night) {
                f.night = night;
                touch(item.location_id, folded_path(k));
            }
            continue;
        }
        f.part = fresh_part;
        f.path_at = uint32_t(fresh_paths->size());
        fold_into(*fresh_paths, item.relative_path);
        f.path_length = uint32_t(fresh_paths->size() - f.path_at);
        f.night = night;
        take_figures(f, item);
        folded_live_ += f.path_length;
        touch(item.location_id, folded_path(k));
    }

    // The items directly in each folder, renumbered, with the new ones added.
    for (const auto& [location_id, folders] : previous.direct_items_) {
        auto& into = direct_items_[location_id];
        into.reserve(folders.size());
        for (const auto& [path, folder] : folders) {
            Folder kept;
            kept.items.reserve(folder.items.size());
            for (uint32_t i : folder.items)
                if (moved_to[i] != NONE) kept.items.push_back(moved_to[i]);
            if (kept.items.empty()) continue;
            kept.folded = folder.folded;
            into.emplace(path, std::move(kept));
        }
        if (into.empty()) direct_items_.erase(location_id);
    }
    std::vector<Folder*> unordered;
    for (size_t k = 0; k < n; ++k) {
        if (lineage[k] >= 0) continue;
        const auto& item = items[k];
        Folder& folder = direct_items_[item.location_id][std::string(item.parent_view())];
        if (folder.items.empty()) {
            const std::string_view path = folded_path(k);
            const size_t slash = path.rfind('/');
            folder.folded = slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
        } else if (folder.items.back() > k) {
            unordered.push_back(&folder);
        }
        folder.items.push_back(uint32_t(k));
    }
    for (Folder* folder : unordered)
        if (!std::is_sorted(folder->items.begin(), folder->items.end()))
            std::sort(folder->items.begin(), folder->items.end());
    if (stopped && stopped()) return true;

    // Every place a changed item lies in is counted again from its items.
    for (const auto& own : own_paths)
        if (touched.count(own) || previous.place(own.first, own.second)) touched.insert(own);
    place_figures_ = previous.place_figures_;
    const std::vector<std::pair<int64_t, std::string>> places(touched.begin(), touched.end());
    std::vector<std::optional<PlaceFigures>> counted(places.size());
    in_parts(places.size(), parts_for(places.size(), 64), [&](size_t, size_t begin, size_t end) {
        for (size_t k = begin; k < end; ++k) counted[k] = count_place(places[k].first, places[k].second);
    });
    for (size_t k = 0; k < places.size(); ++k) {
        const auto& [location_id, path] = places[k];
        if (counted[k]) {
            place_figures_[location_id][path] = *counted[k];
            continue;
        }
        auto of_location = place_figures_.find(location_id);
        if (of_location == place_figures_.end()) continue;
        of_location->second.erase(path);
        if (of_location->second.empty()) place_figures_.erase(of_location);
    }
    return true;
}

BrowseIndex::BrowseIndex(IndexFeed& feed, const std::function<bool()>& stopped)
{
    // The told frames are counted as they come, numbered in the order told
    // until their places in the list are known.
    std::vector<Folded> told;
    std::vector<IndexFeed::Run> runs;
    folded_paths_.push_back(std::make_shared<std::string>());
    std::vector<std::unique_ptr<Counting>> parts;
    parts.push_back(std::make_unique<Counting>(0, *folded_paths_.back(), 0));
    Counting& part = *parts.back();
    const std::string* last_night_text = nullptr;
    int32_t last_night = -1;
    bool left = false;
    while (const std::optional<IndexFeed::Run> run = feed.next(runs.size())) {
        const std::lock_guard reading(feed.reading_);
        if (feed.abandoned_) break;
        if (stopped && stopped()) {
            left = true;
            break;
        }
        if (told.capacity() == 0) {
            const std::lock_guard hold(feed.lock_);
            reserve_in_huge_pages(told, feed.expected_);
        }
        runs.push_back(*run);
        for (size_t k = 0; k < run->count; ++k) {
            const scan_roots::CatalogItem& item = run->first[k];
            Folded& f = told.emplace_back();
            f.night = night_number(item.session, last_night_text, last_night);
            part.add(uint32_t(told.size() - 1), item, f, nullptr, nullptr);
        }
        // The folded paths' room, once the first run tells about how long
        // a path is: grown by doubling, a few hundred megabytes would be
        // copied and handed out anew on the way.
        if (runs.size() == 1) {
            std::string& paths = *folded_paths_.back();
            const size_t expected = std::max(told.capacity(), told.size());
            paths.reserve(paths.size() / std::max<size_t>(told.size(), 1) * expected / 8 * 9 + 4096);
            prefer_huge_pages(paths.data(), paths.capacity());
        }
    }
    std::shared_ptr<const scan_roots::CatalogSnapshot> snapshot;
    {
        std::unique_lock hold(feed.lock_);
        feed.changed_.wait(hold, [&] { return feed.over_; });
        snapshot = feed.snapshot_;
    }
    if (!snapshot) return;  // the read failed: nothing to index
    snapshot_ = std::move(snapshot);
    lay_out_places();
    if (left || (stopped && stopped())) return;  // left unfinished, for the caller to drop
    const auto& snap = *snapshot_;
    const size_t n = snap.items.size();
    // The told frames lie first in memory, as told, unless the read went
    // another way: then the index is made whole.
    const std::vector<uint32_t> in_memory = snap.items.places_in_memory_order();
    bool as_told = told.size() <= n;
    for (size_t j = 0, r = 0; as_told && r < runs.size(); ++r)
        for (size_t k = 0; as_told && k < runs[r].count; ++k, ++j)
            as_told = in_memory[j] < told.size() && &snap.items[in_memory[j]] == runs[r].first + k;
    if (!as_told) {
        build_whole(stopped);
        return;
    }
    // Each told entry moved to its item's place, in place (the frames are
    // the first items listed, so the told ones are a reordering of those).
    const size_t counted = told.size();
    std::vector<bool> placed(counted);
    for (size_t start = 0; start < counted; ++start) {
        if (placed[start]) continue;
        Folded carried = told[start];
        for (size_t at = start;;) {
            placed[at] = true;
            const size_t to = in_memory[at];
            if (to == start) {
                told[start] = carried;
                break;
            }
            std::swap(carried, told[to]);
            at = to;
        }
    }
    folded_ = std::move(told);
    folded_.resize(n);
    part.renumber(in_memory);
    for (size_t j = counted; j < n; ++j) {
        const uint32_t i = in_memory[j];
        const auto& item = snap.items[i];
        folded_[i].night = night_number(item.session, last_night_text, last_night);
        part.add(i, item, folded_[i], nullptr, nullptr);
    }
    part.finish_nights();
    add_up(parts);
}

void IndexFeed::expect(size_t count)
{
    const std::lock_guard hold(lock_);
    expected_ = count;
}

void IndexFeed::made(const scan_roots::CatalogItem* first, size_t count)
{
    {
        const std::lock_guard hold(lock_);
        if (over_) return;
        runs_.push_back(Run{first, count});
    }
    changed_.notify_all();
}

void IndexFeed::abandoned()
{
    {
        const std::lock_guard hold(lock_);
        abandoned_ = true;
        over_ = true;
    }
    changed_.notify_all();
    // Once held, nothing reads the told items any more.
    const std::lock_guard reading(reading_);
}

void IndexFeed::finish(std::shared_ptr<const scan_roots::CatalogSnapshot> snapshot)
{
    {
        const std::lock_guard hold(lock_);
        if (over_) return;
        over_ = true;
        snapshot_ = std::move(snapshot);
    }
    changed_.notify_all();
}

std::optional<IndexFeed::Run> IndexFeed::next(size_t taken)
{
    std::unique_lock hold(lock_);
    changed_.wait(hold, [&] { return runs_.size() > taken || over_; });
    if (abandoned_ || runs_.size() <= taken) return std::nullopt;
    return runs_[taken];
}

std::shared_ptr<const BrowseIndex> IndexFeed::index(const std::function<bool()>& stopped)
{
    std::shared_ptr<const BrowseIndex> made(new BrowseIndex(*this, stopped));
    return made->snapshot_ ? made : nullptr;
}

void BrowseIndex::take_figures(Folded& f, const scan_roots::CatalogItem& item)
{
    f.size_bytes = item.size_bytes;
    // Whether an item is a light, a calibration frame or a frame follows
    // from its kind, type and whether it was processed, which few items
    // differ in: each such triple is told once (shared texts live as long as
    // the program and compare by address).
    struct Sort {
        const std::string* kind;
        const std::string* type;
        bool processed;
        bool light, calibration, frame;
    };
    thread_local std::vector<Sort> sorts;
    const std::string* type = item.frame_type ? &item.frame_type->str() : nullptr;
    const bool processed = item.processing_origin.has_value();
    for (const Sort& known : sorts)
        if (known.kind == &item.kind.str() && known.type == type && known.processed == processed) {
            f.light = known.light;
            f.calibration = known.calibration;
            f.frame = known.frame;
            return;
        }
    if (sorts.size() >= 64) sorts.clear();
    const Sort& made = sorts.emplace_back(
        Sort{&item.kind.str(), type, processed, item.is_light(), item.is_calibration(), item.is_frame()});
    f.light = made.light;
    f.calibration = made.calibration;
    f.frame = made.frame;
}

std::optional<BrowseIndex::PlaceFigures> BrowseIndex::count_place(int64_t location_id,
                                                                  const std::string& folded_place) const
{
    auto folders = direct_items_.find(location_id);
    if (folders == direct_items_.end()) return std::nullopt;
    const size_t slash = folded_place.rfind('/');
    const std::string_view folded_parent =
        slash == std::string::npos ? std::string_view() : std::string_view(folded_place).substr(0, slash);
    PlaceFigures out;
    bool exists = false;
    std::vector<char> seen(size_t(night_count_), 0);
    auto add = [&](uint32_t i) {
        const Folded& item = folded_[i];
        Counting::add_figures(out, Counting::adds_of(item));
        if (item.night >= 0 && !seen[size_t(item.night)]) {
            seen[size_t(item.night)] = 1;
            out.figures.nights += 1;
        }
    };
    // As in_scope: the folders at or below the place, and the files in its
    // parent whose own folded path is the place's.
    for (const auto& [path, folder] : folders->second) {
        if (folded_place.empty() || (!path.empty() && in_folded_tree(folder.folded, folded_place))) {
            exists = exists || !folder.items.empty();
            for (uint32_t i : folder.items) add(i);
            continue;
        }
        if (folder.folded != folded_parent) continue;
        for (uint32_t i : folder.items)
            if (folded_path(i) == folded_place) add(i);
    }
    if (!exists) return std::nullopt;
    return out;
}

const BrowseIndex::PlaceFigures* BrowseIndex::place(int64_t location_id, const std::string& folded_path) const
{
    auto places = place_figures_.find(location_id);
    if (places == place_figures_.end()) return nullptr;
    auto found = places->second.find(folded_path);
    return found == places->second.end() ? nullptr : &found->second;
}

const QString& BrowseIndex::shared_text(const std::string& text) const
{
    auto found = shared_texts_.find(text);
    if (found == shared_texts_.end()) found = shared_texts_.emplace(text, to_q(text)).first;
    return found->second;
}

Record BrowseIndex::file_row(size_t i) const
{
    const std::lock_guard hold(rows_lock_);
    Record& slot = file_rows_[i];
    if (slot.has_value()) return slot;
    const auto& item = snapshot_->items[i];
    BrowserRow row;
    row.name = to_q(item.name);
    // Type and acquisition texts repeat across thousands of files.
    const bool output = item.is_processing_output();
    const bool incomplete = !output && item.is_incomplete();
    const std::string type_key = std::string(output ? "o\x1f" : incomplete ? "i\x1f" : "f\x1f") + item.detail.str();
    auto type = shared_texts_.find(type_key);
    if (type == shared_texts_.end())
        type = shared_texts_
                   .emplace(type_key,
                            (output           ? output_word_
                                 : incomplete ? incomplete_word_
                                              : frame_word_) +
                                QStringLiteral(" · ") + to_q(item.detail))
                   .first;
    row.type_name = type->second;
    row.project = shared_text(item.project);
    row.session = shared_text(item.session);
    std::string acquisition_key = "a\x1f" + item.filter_name.str();
    if (item.exposure_seconds) acquisition_key += "\x1f" + format_g(*item.exposure_seconds);
    auto acquisition = shared_texts_.find(acquisition_key);
    if (acquisition == shared_texts_.end())
        acquisition = shared_texts_.emplace(acquisition_key, acquisition_text(item)).first;
    row.acquisition = acquisition->second;
    row.size_bytes = item.size_bytes;
    row.location_id = item.location_id;
    row.relative_path = to_q(item.relative_path);
    if (const auto* loc = location(item.location_id))
        if (auto abs = loc->path_for(item.relative_path)) row.absolute_path = to_q(*abs);
    if (item.scanned_at) row.scanned_at = shared_text(*item.scanned_at);
    // Shares ownership of the snapshot: a row never outlives its item.
    row.item = std::shared_ptr<const scan_roots::CatalogItem>(snapshot_, &item);
    row.item_index = i;
    slot = Record(std::move(row));
    return slot;
}

std::string_view BrowseIndex::folded_path(size_t i) const
{
    const Folded& f = folded_[i];
    return std::string_view(*folded_paths_[f.part]).substr(f.path_at, f.path_length);
}

const std::vector<std::string_view>& BrowseIndex::search_texts() const
{
    std::call_once(search_once_, [&] {
        const auto& snap = *snapshot_;
        const size_t n = snap.items.size();
        std::unordered_map<int64_t, std::string> folded_labels;
        for (const auto& loc : snap.locations) folded_labels.emplace(loc.location_id, fold(loc.label));
        // Made in place: a short buffer's text lives inside it, so a moved
        // one would leave its views behind.
        SearchTexts& made = search_;
        made = SearchTexts();
        made.of_item.resize(n);
        const size_t part_count = parts_for(n, 32768);
        made.buffers.resize(part_count);
        std::vector<std::vector<size_t>> ends(part_count);
        in_parts(n, part_count, [&](size_t p, size_t begin, size_t end) {
            std::string& text = made.buffers[p];
            std::vector<size_t>& item_ends = ends[p];
            item_ends.reserve(end - begin);
            // Projects, nights, details and filters are shared texts that
            // repeat: each is folded once.
            std::unordered_map<const std::string*, std::string> folded_parts;
            auto folded_part = [&](const scan_roots::SharedText& piece) -> const std::string& {
                auto found = folded_parts.find(&piece.str());
                if (found == folded_parts.end()) found = folded_parts.emplace(&piece.str(), fold(piece.str())).first;
                return found->second;
            };
            for (size_t i = begin; i < end; ++i) {
                const auto& item = snap.items[i];
                fold_into(text, item.name);
                text += ' ';
                text += folded_path(i);
                for (const scan_roots::SharedText* piece :
                     {&item.project, &item.session, &item.detail, &item.filter_name}) {
                    text += ' ';
                    text += folded_part(*piece);
                }
                text += ' ';
                auto label = folded_labels.find(item.location_id);
                if (label != folded_labels.end()) text += label->second;
                item_ends.push_back(text.size());
            }
            // The views are taken once the buffer has stopped growing.
            size_t at = 0;
            for (size_t k = 0; k < item_ends.size(); ++k) {
                made.of_item[begin + k] = std::string_view(text).substr(at, item_ends[k] - at);
                at = item_ends[k];
            }
        });
    });
    return search_.of_item;
}

const scan_roots::CatalogLocation* BrowseIndex::location(int64_t location_id) const
{
    auto found = location_index_.find(location_id);
    return found == location_index_.end() ? nullptr : &snapshot_->locations[found->second];
}

const scan_roots::CatalogFolder* BrowseIndex::folder(int64_t location_id, const std::string& path) const
{
    auto loc = folder_index_.find(location_id);
    if (loc == folder_index_.end()) return nullptr;
    auto found = loc->second.find(path);
    return found == loc->second.end() ? nullptr : &snapshot_->folders[found->second];
}

bool BrowseIndex::in_context(size_t i, const ViewQuery& query, std::string_view folded_node_path) const
{
    if (query.entire_archive) return true;
    const auto& item = snapshot_->items[i];
    if (query.node.is_import()) return query.node.root_id && item.scan_root_id == query.node.root_id;
    if (query.node.is_place())
        return item.location_id == query.node.location_id && in_folded_tree(folded_path(i), folded_node_path);
    return false;
}

std::vector<size_t> BrowseIndex::kept_items(const ViewQuery& query, const std::function<bool()>& stopped) const
{
    std::vector<size_t> kept;
    if (!query.entire_archive && !query.node.is_scope()) return kept;
    const std::string folded_node_path = fold(query.node.path);
    const std::string needle = fold(trim(query.search.toStdString()));
    const auto& items = snapshot_->items;
    const MissingMask* missing = query.missing_only ? query.missing.get() : nullptr;
    if (query.missing_only && (!missing || missing->size() != items.size())) return kept;
    const std::vector<std::string_view>* texts = needle.empty() ? nullptr : &search_texts();
    for (size_t i = 0; i < items.size(); ++i) {
        if (stopped && i % 4096 == 0 && stopped()) return kept;
        if (!in_context(i, query, folded_node_path)) continue;
        if (texts && (*texts)[i].find(needle) == std::string_view::npos) continue;
        if (!passes_pills(items[i], query.pills)) continue;
        if (missing && !(*missing)[i]) continue;
        kept.push_back(i);
    }
    return kept;
}

size_t BrowseIndex::listing_work(const ViewQuery& query) const
{
    if (!query.entire_archive && !query.node.is_scope()) return 0;
    const bool plain_place = query.node.is_place() && !query.entire_archive &&
        trim(query.search.toStdString()).empty() && !query.pills && !query.missing_only &&
        location(query.node.location_id);
    if (!plain_place) return snapshot_->items.size();
    // The folder rows look at every folder; the files are those directly in it.
    size_t work = snapshot_->folders.size();
    auto folders = direct_items_.find(query.node.location_id);
    if (folders != direct_items_.end()) {
        auto found = folders->second.find(query.node.path);
        if (found != folders->second.end()) work += found->second.items.size();
    }
    return work;
}

View BrowseIndex::view(const ViewQuery& query, const std::function<bool()>& stopped) const
{
    View out;
    out.query = fold(trim(query.search.toStdString()));
    const auto* loc = location(query.node.location_id);
    // A place as it is first shown, before any filter: its figures and the
    // items directly in it were made with the index.
    const bool plain_place = query.node.is_place() && !query.entire_archive && out.query.empty() && !query.pills &&
        !query.missing_only && loc;
    const bool filtered = !plain_place;
    const std::vector<size_t> kept = filtered ? kept_items(query, stopped) : std::vector<size_t>();
    if (stopped && stopped()) return out;
    const auto& items = snapshot_->items;
    out.kept = int64_t(kept.size());
    if (plain_place) {
        if (const PlaceFigures* here = place(query.node.location_id, fold(query.node.path))) {
            out.figures = here->figures;
            out.kept = here->figures.files;
        }
    }

    std::vector<char> seen_night(filtered ? size_t(night_count_) : 0, 0);
    for (size_t i : kept) {
        const auto& item = items[i];
        out.figures.files += 1;
        if (item.is_light()) out.figures.lights += 1;
        if (item.is_calibration()) out.figures.calibration += 1;
        out.figures.size_bytes += item.size_bytes;
        if (folded_[i].night >= 0 && !seen_night[size_t(folded_[i].night)]) {
            seen_night[size_t(folded_[i].night)] = 1;
            out.figures.nights += 1;
        }
    }

    out.folder_listing = query.node.is_place() && !query.entire_archive && out.query.empty() && loc;
    if (out.folder_listing) {
        const std::string& here = query.node.path;
        // With a pill on, a folder row counts only what the pills keep below it.
        std::unordered_map<std::string, std::pair<int64_t, int64_t>> kept_below;
        if (query.pills) {
            for (size_t i : kept) {
                const auto& item = items[i];
                if (!below_exact(item.relative_path, here)) continue;
                if (auto child = child_folder(item.relative_path, here)) {
                    auto& totals = kept_below[*child];
                    totals.first += 1;
                    totals.second += item.size_bytes;
                }
            }
        }
        for (const auto& f : snapshot_->folders) {
            if (f.location_id != query.node.location_id || f.relative_path.empty()) continue;
            if (!below_exact(f.relative_path, here)) continue;
            if (f.relative_path.find('/', here.empty() ? 0 : here.size() + 1) != std::string::npos) continue;
            int64_t count = f.item_count;
            int64_t size = f.size_bytes;
            if (query.pills) {
                auto found = kept_below.find(f.relative_path);
                if (found == kept_below.end()) continue;
                count = found->second.first;
                size = found->second.second;
            }
            BrowserRow row;
            row.name = to_q(scan_roots::last_component(f.relative_path));
            row.type_name = tr_page("Folder");
            row.acquisition = QCoreApplication::translate("ScanRootsPage", "%Ln file(s)", nullptr, int(count));
            row.size_bytes = size;
            row.location_id = f.location_id;
            row.relative_path = to_q(f.relative_path);
            if (auto abs = loc->path_for(f.relative_path)) row.absolute_path = to_q(*abs);
            if (f.scanned_at) row.scanned_at = to_q(*f.scanned_at);
            row.is_folder = true;
            out.rows.emplace_back(std::move(row));
        }
        if (plain_place) {
            // Every item directly in the folder lies in its tree.
            auto folders = direct_items_.find(query.node.location_id);
            if (folders != direct_items_.end()) {
                auto found = folders->second.find(here);
                if (found != folders->second.end())
                    for (uint32_t i : found->second.items) out.rows.push_back(file_row(i));
            }
        }
        for (size_t i : kept) {
            const auto& path = items[i].relative_path;
            const size_t slash = path.rfind('/');
            const bool direct =
                slash == std::string::npos ? here.empty() : (slash == here.size() && path.compare(0, slash, here) == 0);
            if (direct) out.rows.push_back(file_row(i));
        }
    } else {
        out.rows.reserve(kept.size());
        for (size_t k = 0; k < kept.size(); ++k) {
            if (stopped && k % 4096 == 0 && stopped()) return out;
            out.rows.push_back(file_row(kept[k]));
        }
    }
    return out;
}

void BrowseIndex::in_scope(const Node& node, const std::function<bool(size_t)>& found) const
{
    if (!node.is_place()) return;
    auto folders = direct_items_.find(node.location_id);
    if (folders == direct_items_.end()) return;
    const std::string folded = fold(node.path);
    // An item lies in the scope when its folder does, or when it is a file
    // whose own folded path is the scope's (it then lies in the scope's parent).
    const size_t slash = folded.rfind('/');
    const std::string_view folded_parent =
        slash == std::string::npos ? std::string_view() : std::string_view(folded).substr(0, slash);
    for (const auto& [path, folder] : folders->second) {
        const bool whole = folded.empty() || (!path.empty() && in_folded_tree(folder.folded, folded));
        if (!whole && folder.folded != folded_parent) continue;
        for (uint32_t i : folder.items)
            if ((whole || folded_path(i) == folded) && !found(i)) return;
    }
}

std::set<int64_t> BrowseIndex::scope_frames(const Node& node) const
{
    // Gathered and sorted first: a set filled in order is made in one pass.
    std::vector<int64_t> found;
    const auto& items = snapshot_->items;
    in_scope(node, [&](size_t i) {
        if (items[i].is_frame()) found.push_back(items[i].record_id);
        return true;
    });
    std::sort(found.begin(), found.end());
    return std::set<int64_t>(found.begin(), found.end());
}

bool BrowseIndex::has_scope_frame(const Node& node) const
{
    if (!node.is_place()) return false;
    if (const PlaceFigures* here = place(node.location_id, fold(node.path))) return here->frames > 0;
    bool any = false;
    const auto& items = snapshot_->items;
    in_scope(node, [&](size_t i) {
        any = items[i].is_frame();
        return !any;
    });
    return any;
}

size_t BrowseIndex::items_in_place(const Node& node) const
{
    if (!node.is_place()) return 0;
    const PlaceFigures* here = place(node.location_id, fold(node.path));
    return here ? size_t(here->figures.files) : 0;
}

std::shared_ptr<const MissingMask> BrowseIndex::missing_mask(const std::set<ItemKey>& missing) const
{
    const auto& items = snapshot_->items;
    auto mask = std::make_shared<MissingMask>(items.size(), 0);
    if (missing.empty()) return mask;
    // The record ids of each kind, looked up by number: a check of a drive
    // that is gone finds every one of its files missing. Ids are dense, so a
    // table by id is quicker than hashing while it stays small.
    struct Ids {
        std::vector<char> by_id;
        std::unordered_set<int64_t> sparse;
        bool has(int64_t id) const
        {
            if (!by_id.empty()) return id >= 0 && size_t(id) < by_id.size() && by_id[size_t(id)];
            return sparse.count(id) > 0;
        }
    };
    std::unordered_map<std::string, std::vector<int64_t>> listed;
    for (const auto& [kind, id] : missing) listed[kind].push_back(id);
    std::unordered_map<std::string, Ids> ids;
    for (auto& [kind, list] : listed) {
        Ids& of_kind = ids[kind];
        const int64_t largest = list.back();  // the set holds them in order
        if (list.front() >= 0 && largest < int64_t(8 * items.size() + 1024)) {
            of_kind.by_id.assign(size_t(largest) + 1, 0);
            for (int64_t id : list) of_kind.by_id[size_t(id)] = 1;
        } else {
            of_kind.sparse.insert(list.begin(), list.end());
        }
    }
    const std::string* last_kind = nullptr;
    const Ids* of_kind = nullptr;
    for (size_t i = 0; i < items.size(); ++i) {
        const std::string& kind = items[i].kind.str();
        if (&kind != last_kind) {
            auto found = ids.find(kind);
            of_kind = found == ids.end() ? nullptr : &found->second;
            last_kind = &kind;
        }
        if (of_kind && of_kind->has(items[i].record_id)) (*mask)[i] = 1;
    }
    return mask;
}

std::optional<size_t> BrowseIndex::item_at(int64_t location_id, const std::string& relative_path) const
{
    // The item lies directly in its folder, whose items are kept in item order.
    auto folders = direct_items_.find(location_id);
    if (folders == direct_items_.end()) return std::nullopt;
    const size_t slash = relative_path.rfind('/');
    auto found = folders->second.find(slash == std::string::npos ? std::string() : relative_path.substr(0, slash));
    if (found == folders->second.end()) return std::nullopt;
    for (uint32_t i : found->second.items)
        if (snapshot_->items[i].relative_path == relative_path) return i;
    return std::nullopt;
}

Listing make_listing(const BrowseIndex& index, const ViewQuery& query, const TableOrder& order,
                     std::shared_ptr<const Ranking> ranking, bool sort_everything, const std::function<bool()>& stopped)
{
    // Below this many rows the table's own sort is quicker than a ranking.
    constexpr size_t LONG_LIST = 2000;
    Listing out;
    out.view = index.view(query, stopped);
    if (!order.column || (stopped && stopped())) return out;
    std::vector<Record>& rows = out.view.rows;
    const auto& items = index.snapshot().items;
    const bool files_only = std::all_of(rows.begin(), rows.end(), [](const Record& r) {
        const auto* row = r.get<BrowserRow>();
        return row && row->item;
    });
    if (rows.size() >= LONG_LIST && files_only) {
        // Sorting a long list costs a sort key per row, so the files are
        // ranked once per reload and sort, and every list put in that order.
        if (!ranking || ranking->column != *order.column || ranking->order != order.order ||
            ranking->rank.size() != items.size()) {
            std::vector<Record> all;
            all.reserve(items.size());
            for (size_t i = 0; i < items.size(); ++i) {
                if (stopped && i % 4096 == 0 && stopped()) return out;
                all.push_back(index.file_row(i));
            }
            RecordTableModel ranker(order.columns);
            ranker.sort(*order.column, order.order);
            ranker.set_records(std::move(all));
            if (stopped && stopped()) return out;
            auto made = std::make_shared<Ranking>();
            made->column = *order.column;
            made->order = order.order;
            made->rank.assign(items.size(), 0);
            const auto& sorted = ranker.records();
            for (size_t r = 0; r < sorted.size(); ++r) made->rank[sorted[r].as<BrowserRow>().item_index] = uint32_t(r);
            ranking = std::move(made);
        }
        std::vector<int32_t> at_rank(items.size(), -1);
        for (size_t k = 0; k < rows.size(); ++k)
            at_rank[ranking->rank[rows[k].as<BrowserRow>().item_index]] = int32_t(k);
        std::vector<Record> ordered;
        ordered.reserve(rows.size());
        for (int32_t k : at_rank)
            if (k >= 0) ordered.push_back(std::move(rows[size_t(k)]));
        rows = std::move(ordered);
        out.in_order = true;
        out.ranking = std::move(ranking);
        return out;
    }
    out.ranking = std::move(ranking);
    if (sort_everything) {
        // The very order the table's own sort would give.
        RecordTableModel sorter(order.columns);
        sorter.sort(*order.column, order.order);
        sorter.set_records(std::move(rows));
        rows = sorter.records();
        out.in_order = true;
    }
    return out;
}

}  // namespace keldary::ui::browser
