// The browser's row pipeline over a hand-made snapshot: contexts, search,
// pills, folder rows and figures, without a database; and over snapshots
// read from a catalogue, against the same items taken by their paths.
#include "ui/ingest/file_browser_rows.h"

#include "base/errors.h"
#include "db/engine.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <set>
#include <stdexcept>
#include <thread>
#include <tuple>

using namespace keldary;
using namespace keldary::ui;
using namespace keldary::ui::browser;
using keldary::scan_roots::CatalogFolder;
using keldary::scan_roots::CatalogItem;
using keldary::scan_roots::CatalogLocation;
using keldary::scan_roots::CatalogSnapshot;

namespace {

// The frame type doubles as the detail text. Without further arguments a frame belongs to import
// root 1 and has neither a night nor a project; tests that count nights or files without a project
// rely on those defaults.
CatalogItem frame(int64_t id, int64_t loc, const std::string& path, const std::string& type, int64_t size,
                  const std::string& night = {}, std::optional<int64_t> project = std::nullopt,
                  std::optional<int64_t> root = 1)
{
    CatalogItem i;
    i.record_id = id;
    i.location_id = loc;
    i.relative_path = path;
    i.name = scan_roots::last_component(path);
    i.kind = scan_roots::KIND_FRAME;
    i.frame_type = type;
    i.detail = type;
    i.size_bytes = size;
    i.session = night;
    i.project_id = project;
    // The project's display name is built from its id, 7 giving "Project 7". That is the text the
    // search for "project 7" has to match.
    i.project = project ? "Project " + std::to_string(*project) : "";
    i.scan_root_id = root;
    return i;
}

// Outputs get neither a night, a project nor a frame type, so they count among the items without a
// project. They belong to import root 2, unlike the frames' default of 1, so choosing root 2 as
// import source singles them out.
CatalogItem output(int64_t id, int64_t loc, const std::string& path, int64_t size)
{
    CatalogItem i;
    i.record_id = id;
    i.location_id = loc;
    i.relative_path = path;
    i.name = scan_roots::last_component(path);
    i.kind = scan_roots::KIND_ARTIFACT;
    i.detail = "registered";
    i.size_bytes = size;
    i.scan_root_id = 2;
    return i;
}

// Folder totals as the snapshot makes them, from the items.
std::vector<CatalogFolder> folders_of(const scan_roots::ItemStore& items)
{
    // Keyed by location and exact path: the same path on two drives stays two folders, and so do
    // M31 and m31 on one drive. The sorted map also hands the folders out by location, then by
    // path.
    std::map<std::pair<int64_t, std::string>, CatalogFolder> out;
    for (const auto& item : items) {
        // Each chain begins with the empty path, the location's own root, so a file lying directly
        // in the root still counts there.
        std::vector<std::string> chain{""};
        std::string p = item.parent_path();
        // Walks the parent path slash by slash. For "M31/2024-05-01" the first slash at 3 adds
        // "M31"; the next search finds none, so the whole path is added and the loop ends. An
        // empty parent path skips the loop.
        for (size_t pos = p.find('/'); !p.empty(); pos = p.find('/', pos + 1)) {
            if (pos == std::string::npos) {
                chain.push_back(p);
                // Leaving here matters: the loop's step would add 1 to npos, which wraps to 0, and
                // the walk would begin again.
                break;
            }
            chain.push_back(p.substr(0, pos));
        }
        for (const auto& f : chain) {
            // The first item to reach a folder creates its entry with zero totals. An item adds to
            // each ancestor as well as to its own folder, so totals cover whole subtrees.
            auto& folder = out[{item.location_id, f}];
            folder.location_id = item.location_id;
            folder.relative_path = f;
            folder.item_count += 1;
            folder.size_bytes += item.size_bytes;
        }
    }
    std::vector<CatalogFolder> v;
    for (auto& [k, f] : out) v.push_back(f);
    return v;
}

// Eight items on two drives, where the item at position i has record id i + 1. Tests use both
// numbers: file_row takes the position, the missing sets and scope frames use the id.
std::shared_ptr<const CatalogSnapshot> archive()
{
    auto snap = std::make_shared<CatalogSnapshot>();
    CatalogLocation disk;
    disk.location_id = 1;
    disk.label = "Astro Disk";
    disk.volume_id = "vol-1";
    disk.mount = "/mnt/astro";
    // The second drive gets no mount, which is what leaves its file rows without an absolute path.
    CatalogLocation other;
    other.location_id = 2;
    other.label = "Stick";
    other.volume_id = "/media/stick";
    snap->locations = {disk, other};
    snap->items = {
        frame(1, 1, "M31/2024-05-01/light_1.fits", "light", 100, "2024-05-01", 7),
        frame(2, 1, "M31/2024-05-01/light_2.fits", "light", 100, "2024-05-01", 7),
        frame(3, 1, "M31/2024-05-02/light_3.fits", "light", 100, "2024-05-02", 7),
        frame(4, 1, "M31/darks/dark_1.fits", "dark", 50),
        frame(5, 1, "M31/top.fits", "flat", 10, "2024-05-02", 7),
        frame(6, 1, "loose.fits", "light", 1),
        frame(7, 2, "Straße/bias.fits", "bias", 5),
        output(8, 1, "M31/out/reg_1.xisf", 1000),
    };
    // The first item is the one with a filter and an exposure; its row text "Ha, 300 s" comes from
    // these two values.
    snap->items[0].filter_name = "Ha";
    snap->items[0].exposure_seconds = 300.0;
    // The totals are summed from the items, so this has to come after the item list is complete.
    snap->folders = folders_of(snap->items);
    return snap;
}

// An empty path means the drive itself and any other path a folder on it. The path is taken as
// given, so a test can ask for a spelling no folder has.
Node place(int64_t loc, const std::string& path)
{
    Node n;
    n.kind = path.empty() ? STORAGE_LOCATION : STORAGE_FOLDER;
    n.location_id = loc;
    n.path = path;
    return n;
}

QStringList names(const View& view)
{
    QStringList out;
    for (const auto& r : view.rows) {
        // Folder rows are put in brackets together with their acquisition text, which for a folder
        // holds the file count, as in "[darks 1 file]". Comparing these lists thus checks order,
        // kind and count at once.
        const auto& row = r.as<BrowserRow>();
        out << (row.is_folder ? "[" + row.name + " " + row.acquisition + "]" : row.name);
    }
    return out;
}

// Adds eight items that clash with the first eight by letter case or folding. "m31/2024-05-01"
// repeats a folder in another case, the file "m31/darks" has the folded path of the folders
// "M31/darks" and "M31/Darks", and "STRASSE" folds to the same text as "Straße". Some bring nights
// of their own, so night counts of clashing folders can go wrong visibly.
std::shared_ptr<CatalogSnapshot> archive_with_twins()
{
    auto snap = std::make_shared<CatalogSnapshot>(*archive());
    for (CatalogItem more : {
             frame(20, 1, "m31/2024-05-01/LIGHT_9.fits", "light", 7, "2024-05-03", 7),
             frame(21, 1, "M31/Darks/dark_2.fits", "dark", 3, "2024-05-01"),
             frame(22, 1, "m31/darks", "bias", 2),
             frame(23, 1, "M31/2024-05-01/sub/deep/light_4.fits", "light", 9, "2024-05-04", 7),
             output(24, 1, "M31/2024-05-01/sub/stack.xisf", 40),
             frame(25, 2, "STRASSE/flat.fits", "flat", 4, "2024-05-05"),
             frame(26, 2, "Straße/Bias.fits", "bias", 5, "2024-05-05"),
             frame(27, 2, "top.fits", "light", 6, "2024-05-06"),
         })
        snap->items.push_back(more);
    // Position 4 is "M31/top.fits", a flat. With a processing origin it is still a frame by kind
    // but shown as output, so both notions are exercised.
    snap->items[4].processing_origin = "integrated";
    // The copy brought along totals for eight items; they are summed again for all sixteen.
    snap->folders = folders_of(snap->items);
    return snap;
}

// Asks for each place twice, once plainly and once with a filter that lets everything through, and
// expects identical answers. The scope frames are then checked against the frames among the items
// the filter kept.
void expect_places_show_what_filtering_shows(const std::shared_ptr<const CatalogSnapshot>& snap,
                                             std::vector<Node> nodes)
{
    BrowseIndex index(snap);
    std::set<ItemKey> every;
    for (const auto& item : snap->items) every.insert({item.kind, item.record_id});
    // Marks all items as missing, so that "missing only" drops nothing and yet makes the query a
    // filtered one.
    const auto missing = index.missing_mask(every);

    for (const Node& node : nodes) {
        SCOPED_TRACE(std::to_string(node.location_id) + ":" + node.path);
        ViewQuery shown;
        shown.node = node;
        ViewQuery filtered = shown;
        filtered.missing_only = true;
        filtered.missing = missing;
        const View a = index.view(shown), b = index.view(filtered);
        EXPECT_EQ(names(a), names(b));
        EXPECT_TRUE(a.rows == b.rows);
        EXPECT_EQ(a.figures, b.figures);
        EXPECT_EQ(a.kept, b.kept);
        EXPECT_EQ(a.folder_listing, b.folder_listing);
        std::set<int64_t> frames_kept;
        // kept_items gives positions in the snapshot's item list, not record ids, so they are
        // translated before comparing with scope_frames. Outputs are passed over, since a frame
        // and an output may share an id.
        for (size_t i : index.kept_items(filtered))
            if (snap->items[i].is_frame()) frames_kept.insert(snap->items[i].record_id);
        EXPECT_EQ(index.scope_frames(node), frames_kept);
        EXPECT_EQ(index.has_scope_frame(node), !frames_kept.empty());
    }
    // An item is found by its exact path: the first with it, none by another case.
    for (size_t i = 0; i < snap->items.size(); i += 1 + snap->items.size() / 500) {
        const auto& item = snap->items[i];
        // Large snapshots repeat paths, so the expected answer is the lowest position with the
        // same drive and exact path, which may lie before i.
        size_t first = i;
        for (size_t j = 0; j < i; ++j)
            if (snap->items[j].location_id == item.location_id && snap->items[j].relative_path == item.relative_path) {
                first = j;
                break;
            }
        EXPECT_EQ(index.item_at(item.location_id, item.relative_path), first) << item.relative_path;
    }
    EXPECT_EQ(index.item_at(1, "M31/2024-05-01/LIGHT_1.fits"), std::nullopt);
    EXPECT_EQ(index.item_at(1, "M31/2024-05-01"), std::nullopt) << "a folder is no item";
}

}  // namespace

TEST(BrowserRows, ThisFolderListsSubfoldersWithTotalsThenItsOwnFiles)
{
    BrowseIndex index(archive());
    ViewQuery q;
    q.node = place(1, "M31");
    const View v = index.view(q);
    EXPECT_TRUE(v.folder_listing);
    EXPECT_EQ(
        names(v),
        QStringList({"[2024-05-01 2 files]", "[2024-05-02 1 file]", "[darks 1 file]", "[out 1 file]", "top.fits"}));
    // Six files lie under M31 on the first drive. Their sizes are 3 x 100 for the lights, 50 for
    // the dark, 10 for the flat and 1000 for the output, together 1360.
    EXPECT_EQ(v.figures, (Figures{6, 3, 2, 1360, 2}));

    // The first row stands for the folder 2024-05-01 with its two lights of 100 bytes each. Its
    // path is the drive's mount joined with the folder's path, and it carries no item because it
    // is no file.
    const auto& folder_row = v.rows[0].as<BrowserRow>();
    EXPECT_EQ(folder_row.type_name, "Folder");
    EXPECT_EQ(folder_row.size_bytes, 200);
    EXPECT_EQ(folder_row.absolute_path, QString("/mnt/astro/M31/2024-05-01"));
    EXPECT_FALSE(folder_row.item);
}

TEST(BrowserRows, AQueryListsEveryMatchOfTheSubtreeFlat)
{
    BrowseIndex index(archive());
    ViewQuery q;
    q.node = place(1, "M31");
    // The blanks around the text and its capitals must not matter: the view reports the query as
    // "light_", trimmed and folded, and matches with that.
    q.search = "  LIGHT_ ";
    const View v = index.view(q);
    EXPECT_FALSE(v.folder_listing);
    EXPECT_EQ(v.query, "light_");
    EXPECT_EQ(names(v), QStringList({"light_1.fits", "light_2.fits", "light_3.fits"}));
    EXPECT_EQ(v.kept, 3);

    // Project, night, detail and the location's label are searched as well.
    struct Case {
        const char* text;
        int expected;
    };
    // The node is still M31, so the loose light in the root is not counted: "astro disk" finds six
    // files, not seven. The date "2024-05-02" finds light_3 and also top.fits, which has the date
    // as its night and not in its path.
    for (const Case& c : std::vector<Case>{
             {"project 7", 4}, {"2024-05-02", 2}, {"registered", 1}, {"astro disk", 6}, {"dark", 1}, {"nothing", 0}}) {
        q.search = c.text;
        EXPECT_EQ(index.view(q).kept, c.expected) << c.text;
    }
}

TEST(BrowserRows, SearchFoldsFullUnicodeCase)
{
    BrowseIndex index(archive());
    ViewQuery q;
    q.entire_archive = true;
    // Both sides are folded before they are compared: "STRASSE" and the folder name "Straße"
    // become "strasse". Plain lower-casing would leave the ß and find nothing.
    q.search = "STRASSE";
    EXPECT_EQ(names(index.view(q)), QStringList({"bias.fits"}));
    q.search = "stick";  // the label of the drive
    EXPECT_EQ(index.view(q).kept, 1);
}

TEST(BrowserRows, EntireArchiveIsFlatWhateverTheNode)
{
    BrowseIndex index(archive());
    ViewQuery q;
    // The node holds a single dark, yet all eight items of both drives are expected, so the node
    // is disregarded once the entire archive is asked for.
    q.node = place(1, "M31/darks");
    q.entire_archive = true;
    const View v = index.view(q);
    EXPECT_FALSE(v.folder_listing);
    EXPECT_EQ(v.rows.size(), 8u);
    EXPECT_EQ(v.figures.nights, 2);
}

TEST(BrowserRows, PillsKeepTheUnionAndFolderRowsCountWhatTheyKeep)
{
    BrowseIndex index(archive());
    ViewQuery q;
    q.node = place(1, "M31");
    // top.fits is a flat and drops out together with the darks folder, which shows that pills act
    // on the folder's own files as well as on its subfolders.
    q.pills = PILL_LIGHTS;
    EXPECT_EQ(names(index.view(q)), QStringList({"[2024-05-01 2 files]", "[2024-05-02 1 file]"}))
        << "a subfolder holding only darks gets no row";

    // Pills add up: with calibration joined to the lights, the dark's folder and the flat come
    // back, while the output folder stays away.
    q.pills = PILL_LIGHTS | PILL_CALIBRATION;
    EXPECT_EQ(names(index.view(q)),
              QStringList({"[2024-05-01 2 files]", "[2024-05-02 1 file]", "[darks 1 file]", "top.fits"}));

    q.pills = PILL_PROCESSING;
    const View out = index.view(q);
    EXPECT_EQ(names(out), QStringList({"[out 1 file]"}));
    EXPECT_EQ(out.rows[0].as<BrowserRow>().size_bytes, 1000);

    // An empty path widens the scope to the first drive as a whole. The bias on the second drive
    // has no project either but lies outside.
    q.node = place(1, "");
    q.pills = PILL_WITHOUT_PROJECT;
    EXPECT_EQ(index.view(q).kept, 3);  // the dark, the loose light, the output
}

TEST(BrowserRows, MissingOnlyNarrowsFilesButNotFolderTotals)
{
    BrowseIndex index(archive());
    ViewQuery q;
    q.node = place(1, "M31");
    q.missing_only = true;
    // Names frames 5 and 1 and an artifact with id 1. No output has that id, so two items are
    // marked, and top.fits, which is frame 5, keeps its row.
    q.missing = index.missing_mask({{"frame", 5}, {"frame", 1}, {"artifact", 1}});
    const View v = index.view(q);
    EXPECT_EQ(
        names(v),
        QStringList({"[2024-05-01 2 files]", "[2024-05-02 1 file]", "[darks 1 file]", "[out 1 file]", "top.fits"}));
    EXPECT_EQ(v.kept, 2) << "an artifact with the id of a missing frame is not missing";
    // An empty set still gives a mask, one that marks nothing. Together with missing_only it must
    // keep nothing, not switch the filter off.
    q.missing = index.missing_mask({});
    EXPECT_EQ(index.view(q).kept, 0);
}

TEST(BrowserRows, MissingMaskMarksItemsByKindAndId)
{
    const auto snap = archive();
    BrowseIndex index(snap);
    struct Case {
        const char* name;
        std::set<ItemKey> missing;
        std::vector<int64_t> marked;  // record ids
    };
    // Kind and id have to match together. Artifact 1 marks nothing although frame 1 exists, kind
    // "other" marks nothing although frame 3 exists, and an id as large as 2 to the 40th is simply
    // passed over.
    const Case cases[] = {
        {"nothing missing", {}, {}},
        {"frames by id", {{"frame", 1}, {"frame", 5}}, {1, 5}},
        {"an output, not the frame with its id", {{"artifact", 1}, {"artifact", 8}}, {8}},
        {"ids far beyond the catalogue's", {{"frame", 2}, {"frame", int64_t(1) << 40}}, {2}},
        {"a kind no item has", {{"other", 3}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto mask = index.missing_mask(c.missing);
        // The mask has one entry for each item, in the snapshot's order. The ASSERT stops the test
        // before the loop below uses a mask of another length to index the items.
        ASSERT_EQ(mask->size(), snap->items.size());
        std::vector<int64_t> marked;
        for (size_t i = 0; i < mask->size(); ++i)
            if ((*mask)[i]) marked.push_back(snap->items[i].record_id);
        EXPECT_EQ(marked, c.marked);
    }
}

TEST(BrowserRows, ContextsOfImportsAndOfNothing)
{
    BrowseIndex index(archive());
    ViewQuery q;
    // An import source is chosen by root id, with no path. Root 2 belongs to the output alone, and
    // the result is a flat list, not a folder listing.
    q.node.kind = IMPORT_SOURCE;
    q.node.root_id = 2;
    EXPECT_EQ(names(index.view(q)), QStringList({"reg_1.xisf"}));
    EXPECT_FALSE(index.view(q).folder_listing);
    // A node left at its defaults selects nothing and must give an empty view, not the whole
    // archive.
    q.node = Node{};
    EXPECT_TRUE(index.view(q).rows.empty());
    // A folder is selected case-insensitively, its direct files by exact text.
    q.node = place(1, "m31/DARKS");
    EXPECT_EQ(index.view(q).kept, 1);
}

TEST(BrowserRows, ScopeFramesCountProcessedFramesButNotOutputRows)
{
    // Works on a copy, because archive() hands out a const snapshot.
    auto snap = std::make_shared<CatalogSnapshot>(*archive());
    snap->items.push_back(frame(9, 1, "M31/out/integrated.fits", "light", 1));
    snap->items.back().processing_origin = "integrated";
    BrowseIndex index(snap);
    // The folder now holds output 8 and frame 9. Frame 9 counts although it was made by
    // processing, because the record's kind decides; output 8 is no frame and stays out.
    EXPECT_EQ(index.scope_frames(place(1, "M31/out")), std::set<int64_t>({9}));
    EXPECT_TRUE(index.has_scope_frame(place(1, "M31/out")));
    // Frames 1 to 5 lie below M31 in the archive, and the added frame 9 makes six.
    EXPECT_EQ(index.scope_frames(place(1, "M31")).size(), 6u);

    BrowseIndex plain(archive());
    EXPECT_FALSE(plain.has_scope_frame(place(1, "M31/out"))) << "only processing-output rows";
    Node import;
    import.kind = IMPORT_SOURCE;
    import.root_id = 1;
    // All seven frames have import root 1, yet the answer is empty: an import source gives no
    // scope frames.
    EXPECT_TRUE(plain.scope_frames(import).empty());
}

TEST(BrowserRows, FileRowTexts)
{
    const auto snap = archive();
    BrowseIndex index(snap);
    // file_row takes a position in the item list: 0 is the first light, 7 the output, and 6 the
    // bias on the drive that has no mount.
    const auto& light = index.file_row(0).as<BrowserRow>();
    EXPECT_EQ(light.type_name, "Frame · light");
    EXPECT_EQ(light.acquisition, "Ha, 300 s");
    EXPECT_EQ(light.absolute_path, QString("/mnt/astro/M31/2024-05-01/light_1.fits"));
    EXPECT_EQ(index.file_row(7).as<BrowserRow>().type_name, "Output · registered");
    EXPECT_FALSE(index.file_row(6).as<BrowserRow>().absolute_path) << "mount unknown";

    // A copy is varied so that one item can go through the text functions with different fields,
    // without an index.
    CatalogItem item = snap->items[0];
    struct Case {
        std::string filter;
        std::optional<double> seconds;
        QString text;
    };
    // Filter and exposure are joined by a comma only when both are there. Seconds are written with
    // up to six significant digits and no trailing zeros: 120.0 becomes "120" and a million
    // "1e+06".
    for (const Case& c : std::vector<Case>{{"", std::nullopt, ""},
                                           {"OIII", std::nullopt, "OIII"},
                                           {"", 0.5, "0.5 s"},
                                           {"L", 1e6, "L, 1e+06 s"},
                                           {"R", 120.0, "R, 120 s"}}) {
        item.filter_name = c.filter;
        item.exposure_seconds = c.seconds;
        EXPECT_EQ(acquisition_text(item), c.text);
    }
    // The processing origin alone turns "Frame" into "Output"; the part after the dot is still the
    // item's detail.
    item.processing_origin = "integrated";
    EXPECT_EQ(type_text(item), "Output · light");
}

TEST(BrowserRows, TimesAndRules)
{
    // Seconds and fractions are cut off, not rounded, and a missing time gives an empty text.
    EXPECT_EQ(format_time(std::string("2024-05-01T21:03:04.123456+00:00")), "2024-05-01 21:03 UTC");
    EXPECT_EQ(format_time(std::nullopt), "");
    const std::vector<std::string> rules = {"Astro", "Astro/M31/darks", "Other"};
    // Two rules cover this path, "Astro" and "Astro/M31/darks". The deeper one wins, letter case
    // is ignored, and the answer keeps the rule's own spelling.
    EXPECT_EQ(covering_rule(rules, "astro/m31/Darks/x"), "Astro/M31/darks");
    EXPECT_EQ(covering_rule(rules, "Astro/M42"), "Astro");
    // A rule covers whole path components: "Astronomy" begins with "Astro" but is another folder.
    EXPECT_EQ(covering_rule(rules, "Astronomy"), std::nullopt);
    // The empty rule stands for the root and covers any path. Its answer is an empty text, which
    // differs from nullopt, no rule at all.
    EXPECT_EQ(covering_rule({""}, "anything/below"), "");
    EXPECT_EQ(fold("ÄB Straße"), "äb strasse");
}

TEST(BrowserRows, RowsCompareByValue)
{
    const auto snap = archive();
    BrowseIndex a(snap);
    // The second index gets its own copy of the snapshot, so its items lie at other addresses.
    // Rows compared by pointer would differ here.
    BrowseIndex b(std::make_shared<CatalogSnapshot>(*snap));
    EXPECT_TRUE(a.file_row(0) == b.file_row(0)) << "equal items in another snapshot";
    EXPECT_FALSE(a.file_row(0) == a.file_row(1));
}

// A place as first shown comes from totals made with the index; it must show
// exactly what filtering every item shows. Folders whose names differ only in
// letter case share their folded tree, and a file may have the folded path of
// a folder.
TEST(BrowserRows, APlaceShowsWhatFilteringEveryItemShows)
{
    const auto snap = archive_with_twins();
    std::vector<Node> nodes;
    // Takes each folder in its own spelling first. The places added below include "strasse", a
    // folded spelling no folder has, and "nowhere", which must come out empty both ways.
    for (const auto& f : snap->folders) nodes.push_back(place(f.location_id, f.relative_path));
    nodes.push_back(place(1, "m31"));
    nodes.push_back(place(1, "M31/darks"));
    nodes.push_back(place(1, "nowhere"));
    nodes.push_back(place(2, "strasse"));
    // Guards against a fixture that lost its folders, with which the comparison loop would check
    // next to nothing.
    ASSERT_GT(nodes.size(), 12u);
    expect_places_show_what_filtering_shows(snap, nodes);
}

// The same over enough items that the index is made in several parts side by
// side: folders whose items straddle the parts, twins in many folders.
TEST(BrowserRows, APlaceShowsWhatFilteringEveryItemShowsWhenMadeInParts)
{
    const auto small = archive_with_twins();
    auto snap = std::make_shared<CatalogSnapshot>();
    snap->locations = small->locations;
    int64_t id = 0;
    // Sixteen items go in per copy, so the loop ends after 5625 copies with exactly 90000 items.
    for (int copy = 0; snap->items.size() < 90000; ++copy) {
        for (CatalogItem item : small->items) {
            // Ids are numbered afresh because the copies would otherwise share them, and both the
            // missing mask and the scope frames tell items apart by id.
            item.record_id = ++id;
            // A third of the copies share the original folders, the rest lie
            // in forty others.
            if (copy % 3) item.relative_path = "Copy " + std::to_string(copy % 40) + "/" + item.relative_path;
            // Every fifth copy gets a night of its own, also for items that had none. The
            // remainder by 9 keeps the day between 1 and 9, so the single leading zero is right:
            // copy 10 gets 2025-01-02.
            if (copy % 5 == 0) item.session = "2025-01-0" + std::to_string(1 + copy % 9);
            snap->items.push_back(std::move(item));
        }
    }
    snap->folders = folders_of(snap->items);
    std::vector<Node> nodes;
    // Leaves out the folders that begin with "Copy 1" or "Copy 2", which also covers 10 to 19 and
    // 20 to 29. That drops 22 of the forty copies' trees and keeps the number of places to compare
    // down.
    for (const auto& f : snap->folders)
        if (f.relative_path.rfind("Copy 1", 0) != 0 && f.relative_path.rfind("Copy 2", 0) != 0)
            nodes.push_back(place(f.location_id, f.relative_path));
    nodes.push_back(place(1, "m31"));
    // Meets three things at once: the folders "Copy 7/M31/darks" and "Copy 7/M31/Darks", and the
    // file "Copy 7/m31/darks", which has their folded path.
    nodes.push_back(place(1, "copy 7/m31/darks"));
    nodes.push_back(place(2, "copy 3/strasse"));
    ASSERT_GT(nodes.size(), 40u);
    expect_places_show_what_filtering_shows(snap, nodes);
}

// The search texts are made when a search first needs them: the first
// searches on an index, also two at once, find what later ones find, in a
// catalogue made in parts as in a small one.
TEST(BrowserRows, TheFirstSearchesOnAnIndexFindWhatLaterOnesFind)
{
    const auto small = archive_with_twins();
    auto large = std::make_shared<CatalogSnapshot>();
    large->locations = small->locations;
    int64_t id = 0;
    for (int copy = 0; large->items.size() < 70000; ++copy)
        for (CatalogItem item : small->items) {
            item.record_id = ++id;
            item.relative_path = "Copy " + std::to_string(copy % 25) + "/" + item.relative_path;
            large->items.push_back(std::move(item));
        }
    large->folders = folders_of(large->items);

    // Covers text from paths, labels, projects, nights and details, with capitals and a lone ß,
    // and ends with a word that must find nothing.
    const std::vector<const char*> searches = {"light_",     "STRASSE",      "stick",  "project 7", "2024-05-0",
                                               "registered", "fits project", "copy 1", "ß",         "nothing"};
    for (const auto& [name, snap] : {std::pair{"small", std::shared_ptr<const CatalogSnapshot>(small)},
                                     std::pair{"in parts", std::shared_ptr<const CatalogSnapshot>(large)}}) {
        SCOPED_TRACE(name);
        auto query = [](const char* text) {
            ViewQuery q;
            q.entire_archive = true;
            // The texts are UTF-8 and one of them is "ß", so they are converted as such.
            q.search = QString::fromUtf8(text);
            return q;
        };
        // One index has run a search already and so has its texts; the other is left untouched, so
        // that the two searches below are its first.
        BrowseIndex prepared(snap);
        prepared.kept_items(query("warm"));
        BrowseIndex fresh(snap);
        // Two searches ask for the texts at once.
        std::vector<size_t> first, second;
        // Each thread writes to a vector of its own, and the first is read only after the join.
        // The index is the one thing they share.
        std::thread other([&] { first = fresh.kept_items(query(searches[0])); });
        second = fresh.kept_items(query(searches[1]));
        other.join();
        EXPECT_EQ(first, prepared.kept_items(query(searches[0])));
        EXPECT_EQ(second, prepared.kept_items(query(searches[1])));
        for (const char* text : searches) {
            SCOPED_TRACE(text);
            const View a = fresh.view(query(text)), b = prepared.view(query(text));
            EXPECT_EQ(names(a), names(b));
            EXPECT_EQ(a.kept, b.kept);
        }
        // Two indexes that both found nothing would agree as well, so one search is required to
        // find something and one to find nothing.
        EXPECT_GT(fresh.view(query("light_")).kept, 0);
        EXPECT_EQ(fresh.view(query("nothing")).kept, 0);
    }
}

namespace {

// An item of the next snapshot with where it came from: its place among the
// previous snapshot's items, or -1 for a row read again.
using Entries = std::vector<std::pair<int64_t, CatalogItem>>;

// The name becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores. The function edits the entries in place, starting from those of
// archive_with_twins().
struct IndexChange {
    const char* name;
    std::function<void(Entries&)> apply;
};

// Gives a reference into the vector, which holds until entries are added or removed. An unknown id
// throws, so a mistyped case fails instead of changing nothing.
CatalogItem& entry_with_id(Entries& entries, int64_t id)
{
    for (auto& [from, item] : entries)
        if (item.record_id == id) return item;
    throw std::runtime_error("no item " + std::to_string(id));
}

// Reads a row again at another path.
void move_item(Entries& entries, int64_t id, const std::string& path)
{
    for (auto& [from, item] : entries)
        if (item.record_id == id) {
            // A moved row no longer equals the one at its old position, so its origin is given up.
            // The name is derived again to stay in step with the path.
            from = -1;
            item.relative_path = path;
            item.name = scan_roots::last_component(path);
        }
}

void remove_item(Entries& entries, int64_t id)
{
    // The remaining entries keep their order, so their origins still rise from front to back,
    // which a lineage needs to be fit for a patch.
    std::erase_if(entries, [&](const auto& e) { return e.second.record_id == id; });
}

// Each case turns the sixteen items into the next snapshot's entries. An origin left in place says
// the row was kept, and -1 that it was read again; the patch has to get the same answers from
// either.
const IndexChange kIndexChanges[] = {
    {"FrameMovedToAnotherNight", [](Entries& e) { move_item(e, 2, "M31/2024-05-02/light_2.fits"); }},
    {"LastFrameOfAFolderRemoved", [](Entries& e) { remove_item(e, 3); }},
    {"FramesAdded",
     [](Entries& e) {
         // One ahead of every kept item in a folder that has items, and a
         // folder chain of its own on another drive path.
         e.insert(e.begin(), {-1, frame(19, 1, "M31/2024-05-01/light_0.fits", "light", 11, "2024-05-07", 7)});
         // Both levels of this folder chain are new, while the next frame goes to a folder that
         // exists already.
         e.push_back({-1, frame(30, 1, "M42/2024-06-01/light_1.fits", "light", 12, "2024-06-01")});
         e.push_back({-1, frame(31, 2, "Straße/flat_2.fits", "flat", 13)});
     }},
    {"FolderRenamed",
     [](Entries& e) {
         // The prefix "M31/2024-05-01/" is 15 characters long, so substr(15) keeps what follows
         // it, including "sub/deep/". The comparison is exact, so the twin folder "m31/2024-05-01"
         // stays where it is.
         for (auto& [from, item] : e)
             if (item.location_id == 1 && item.relative_path.rfind("M31/2024-05-01/", 0) == 0)
                 move_item(e, item.record_id, "M31/first night/" + item.relative_path.substr(15));
     }},
    {"CaseClashFolders",
     [](Entries& e) {
         // A folder whose folded path is a file's, and the file named as a
         // folder's folded path gone.
         e.push_back({-1, frame(32, 1, "M31/TOP.FITS/extra.fits", "light", 14, "2024-05-08")});
         remove_item(e, 22);
         // Moves the file to the folder's other spelling. Its folded path stays
         // "strasse/bias.fits", which the first bias on that drive has too, so exact and folded
         // look-ups must both come out right.
         move_item(e, 26, "STRASSE/bias.fits");
     }},
    {"RescanStampsEveryItem",
     [](Entries& e) {
         // With all origins at -1 nothing counts as kept, although just the scan time differs. The
         // index is still expected to be patched.
         for (auto& [from, item] : e) {
             from = -1;
             item.scanned_at = scan_roots::SharedText("2026-01-02T00:00:00+00:00");
         }
     }},
    {"CaptureBlockGivenAnotherNight",
     [](Entries& e) {
         // Unchanged rows take their night as read now: one that other
         // frames of their folders have already, so those folders count
         // one night fewer.
         for (auto& [from, item] : e)
             if (item.session == "2024-05-01") item.session = "2024-05-02";
     }},
    {"ProjectRenamed",
     [](Entries& e) {
         // The origins stay, so these rows count as kept although their project text is new. The
         // search for "andromeda" later shows whether a patch carried over old search texts.
         for (auto& [from, item] : e)
             if (item.project_id == 7) item.project = "Andromeda";
         entry_with_id(e, 1).project = "Andromeda";
     }},
    {"FilesWithoutANightAddedInANewFolder",
     [](Entries& e) {
         // The new folder holds two frames and an output without a night, so it has files to count
         // but no nights.
         e.push_back({-1, frame(40, 1, "M31/added tonight/a_1.fits", "light", 15)});
         e.push_back({-1, frame(41, 1, "M31/added tonight/a_2.fits", "dark", 16)});
         e.push_back({-1, output(42, 1, "M31/added tonight/stack.xisf", 17)});
     }},
    {"FolderEmptiedBesideAFileAtItsFoldedPath",
     [](Entries& e) {
         // "m31/darks" is a file too: the place goes with its folders' last items.
         remove_item(e, 4);
         remove_item(e, 21);
     }},
    {"NewFolderAtAnUnchangedFilesFoldedPath",
     [](Entries& e) {
         // The new folder "LOOSE.FITS" folds to "loose.fits", the path of a file that did not
         // change. One folded path must now answer as both.
         e.push_back({-1, frame(43, 1, "LOOSE.FITS/deep/x.fits", "light", 18)});
     }},
    {"FileWithoutANightMovedToAnotherFolder", [](Entries& e) { move_item(e, 4, "M31/2024-05-02/dark_1.fits"); }},
    {"EverythingRemoved", [](Entries& e) { e.clear(); }},
};

class PatchedIndex : public ::testing::TestWithParam<IndexChange> {};

// Compares two indexes over equal items, question by question. The snapshot from before the change
// only supplies more places and paths to ask about.
void expect_same_answers(const BrowseIndex& got, const BrowseIndex& whole, const CatalogSnapshot& before)
{
    const CatalogSnapshot& snap = whole.snapshot();
    std::vector<Node> nodes;
    // Folders and items that the change removed are asked for as well, since leftovers of them are
    // what a patch could wrongly keep.
    for (const auto* s : {&snap, &before}) {
        for (const auto& f : s->folders) {
            nodes.push_back(place(f.location_id, f.relative_path));
            // The folded spelling reaches all folders that share it, where the exact one names a
            // single folder.
            nodes.push_back(place(f.location_id, fold(f.relative_path)));
        }
        // File paths are asked for as if they were places, because a file may share its folded
        // path with a folder.
        for (const auto& item : s->items) nodes.push_back(place(item.location_id, item.relative_path));
    }
    nodes.push_back(place(1, "nowhere"));
    for (const Node& node : nodes) {
        SCOPED_TRACE(std::to_string(node.location_id) + ":" + node.path);
        EXPECT_EQ(got.items_in_place(node), whole.items_in_place(node));
        EXPECT_EQ(got.has_scope_frame(node), whole.has_scope_frame(node));
        EXPECT_EQ(got.scope_frames(node), whole.scope_frames(node));
        EXPECT_EQ(got.listing_work({.node = node}), whole.listing_work({.node = node}));
        // A plain query, one with a pill and one with a search, so that listings with and without
        // a filter are compared for each place.
        for (const ViewQuery& q : {ViewQuery{.node = node}, ViewQuery{.node = node, .pills = PILL_LIGHTS},
                                   ViewQuery{.node = node, .search = "light"}}) {
            const View a = got.view(q), b = whole.view(q);
            EXPECT_EQ(names(a), names(b));
            EXPECT_TRUE(a.rows == b.rows);
            EXPECT_EQ(a.figures, b.figures);
            EXPECT_EQ(a.kept, b.kept);
            EXPECT_EQ(a.folder_listing, b.folder_listing);
        }
    }
    // An empty text lists the entire archive; the others look for details, nights, a renamed
    // project and a folded folder name.
    for (const char* text : {"", "light", "2024-05", "andromeda", "strasse"}) {
        SCOPED_TRACE(text);
        const ViewQuery q{.entire_archive = true, .search = text};
        const View a = got.view(q), b = whole.view(q);
        EXPECT_EQ(names(a), names(b));
        EXPECT_EQ(a.figures, b.figures);
    }
    // Paths from before the change must be gone, or point to the new position, in both indexes
    // alike.
    for (const auto* s : {&snap, &before})
        for (const auto& item : s->items)
            EXPECT_EQ(got.item_at(item.location_id, item.relative_path),
                      whole.item_at(item.location_id, item.relative_path))
                << item.relative_path;
    std::set<ItemKey> every;
    for (const auto& item : snap.items) every.insert({item.kind, item.record_id});
    EXPECT_EQ(*got.missing_mask(every), *whole.missing_mask(every));
}

}  // namespace

// A reload after a change patches the index on show by the items that
// changed: it must answer every question as an index made whole does, and
// so must the next one patched from it.
TEST_P(PatchedIndex, AnswersAsOneMadeWhole)
{
    const auto before = archive_with_twins();
    Entries entries;
    // Each item starts with its own position as origin, which says nothing changed; the case then
    // edits this list.
    for (size_t i = 0; i < before->items.size(); ++i) entries.emplace_back(int64_t(i), before->items[i]);
    GetParam().apply(entries);
    auto after = std::make_shared<CatalogSnapshot>();
    after->locations = before->locations;
    scan_roots::SnapshotLineage lineage;
    // Lineage and items are filled side by side, so that entry k of the lineage tells where item k
    // came from. With a frame inserted at the front, the lineage reads -1, 0, 1 and so on.
    for (auto& [from, item] : entries) {
        lineage.push_back(from);
        after->items.push_back(item);
    }
    after->folders = folders_of(after->items);

    const BrowseIndex previous(before);
    previous.view({.entire_archive = true, .search = "warm"});  // its rows and search texts made
    const BrowseIndex patched(after, previous, lineage);
    // Without this check an index that gave up on the patch and was made whole would pass all
    // comparisons.
    EXPECT_TRUE(patched.patched());
    const BrowseIndex whole(after);
    expect_same_answers(patched, whole, *before);

    // Nothing changed since: patched again from the patched one.
    scan_roots::SnapshotLineage same(after->items.size());
    // Item i comes from position i: the lineage of a reload that found no change. It has to be
    // counted over the new items, which may be more or fewer than before.
    for (size_t i = 0; i < same.size(); ++i) same[i] = int64_t(i);
    const BrowseIndex again(after, patched, same);
    EXPECT_TRUE(again.patched());
    expect_same_answers(again, whole, *before);
}

// Runs the test once for each entry of kIndexChanges, with the entry's name in the test's name, so
// a failure says which change broke the patch.
INSTANTIATE_TEST_SUITE_P(EachKindOfChange, PatchedIndex, ::testing::ValuesIn(kIndexChanges),
                         [](const ::testing::TestParamInfo<IndexChange>& info) {
                             return std::string(info.param.name);
                         });

// A lineage that does not fit the snapshots (another catalogue, items out of
// order) is no ground for a patch: the index is made whole.
TEST(PatchedIndex, ALineageThatDoesNotFitMakesTheIndexWhole)
{
    const auto before = archive_with_twins();
    const BrowseIndex previous(before);
    auto after = std::make_shared<CatalogSnapshot>(*before);
    scan_roots::SnapshotLineage reversed;
    // Holds each position once, but falling from 15 to 0. Counting down within the condition ends
    // the loop at 0 without stepping below it, which an unsigned index would wrap.
    for (size_t i = after->items.size(); i-- > 0;) reversed.push_back(int64_t(i));
    // Two zeros for sixteen items, so the length cannot fit.
    scan_roots::SnapshotLineage too_short(2, 0);
    for (const auto* lineage : {&reversed, &too_short}) {
        const BrowseIndex index(after, previous, *lineage);
        EXPECT_FALSE(index.patched());
        expect_same_answers(index, BrowseIndex(after), *before);
    }
}

namespace {

// Frames written to a catalogue, then what a reload after a change writes.
struct ReadCase {
    const char* name;
    // (location 1 or 2, relative path, stored file name or empty)
    std::vector<std::tuple<int, std::string, std::string>> frames;
    // Rewrites rows; the ids of the frames it touched (moved, added, removed).
    std::function<std::vector<int64_t>(db::Session&, const std::vector<int64_t>& ids)> change;
};

// Writes the path and the file name together, as a moved file would have them. The ids come back
// in the order of the moves, so the caller can report them as changed.
std::vector<int64_t> move_frames(db::Session& s, const std::vector<std::pair<int64_t, std::string>>& moves)
{
    std::vector<int64_t> touched;
    for (const auto& [id, path] : moves) {
        s.execute("UPDATE frame SET relative_path = ?, file_name = ? WHERE id = ?", path,
                  scan_roots::last_component(path), id);
        touched.push_back(id);
    }
    return touched;
}

// An empty file name means the last part of the path is stored. "Stored ß.fits" and "X.FITS"
// differ from their paths on purpose, so name and path cannot be taken for each other.
const ReadCase kReadCases[] = {
    {"FoldersWithTheSameFoldedName",
     {{1, "M31/Night1/a.fits", ""},
      {1, "m31/NIGHT1/b.fits", ""},
      {1, "M31/night1/c.fits", ""},
      {1, "m31/night1", ""},
      {1, "M31/Night1/d.fits", ""},
      {2, "m31/night1/e.fits", ""}},
     {}},
    {"NonAsciiNames",
     {{1, "Straße/Flat_1.fits", ""},
      {1, "STRASSE/flat_2.fits", "Stored ß.fits"},
      {1, "Ünïcode/ß/Ⅻ.fits", ""},
      {1, "ünïcode/SS/x.fits", "X.FITS"},
      {2, "Straße/Flat_1.fits", ""}},
     {}},
    {"ItemsInTheRootFolder",
     {{1, "a.fits", ""}, {1, "B.FITS", "b.fits"}, {1, "sub/c.fits", ""}, {2, "a.fits", ""}, {1, "b.fits", ""}},
     {}},
    {"AReloadMovesItemsBetweenFolders",
     {{1, "M31/one/a.fits", ""},
      {1, "M31/one/b.fits", ""},
      {1, "M31/two/c.fits", ""},
      {1, "m31/ONE/d.fits", ""},
      {1, "top.fits", ""},
      {2, "M31/one/e.fits", ""}},
     [](db::Session& s, const std::vector<int64_t>& ids) {
         // Into a folder that has items, a new one, the root, a folder that
         // differs only in case, and one emptied; a frame added, one removed.
         auto touched = move_frames(s,
                                    {{ids[0], "M31/two/a.fits"},
                                     {ids[1], "M31/three/b.fits"},
                                     {ids[2], "c.fits"},
                                     {ids[3], "M31/ONE/d.fits"},
                                     {ids[4], "m31/one/top.fits"}});
         s.execute("INSERT INTO frame (storage_location_id, relative_path, file_name, file_size_bytes, frame_type, "
                   "analysis_status, analysis_status_source, created_at) VALUES (1, 'M31/one/new.fits', 'new.fits', 9, "
                   "'light', 'pending', 'auto', '2024-05-01T00:00:00+00:00')");
         // The new row's id has to be fetched directly after the INSERT, before another one
         // replaces it.
         touched.push_back(s.last_insert_id());
         s.execute("DELETE FROM frame WHERE id = ?", ids[5]);
         // The removed frame is reported too; the update learns from this list alone which ids to
         // look at again.
         touched.push_back(ids[5]);
         return touched;
     }},
};

class IndexOfARead : public ::testing::TestWithParam<ReadCase> {
protected:
    // GoogleTest makes a new fixture object for each test, so each one starts with its own data
    // home and the item counts below hold.
    test::TempDataHome home;
};

// The same snapshot whose items' folder numbers are not taken at their word:
// the index then finds every item's folder by its path.
std::shared_ptr<const CatalogSnapshot> by_paths(const CatalogSnapshot& read)
{
    auto copy = std::make_shared<CatalogSnapshot>(read);
    // Clears both the flag and the numbers themselves, so a number read in spite of the flag would
    // show up as a wrong folder.
    copy->items_numbered = false;
    for (size_t i = 0; i < copy->items.size(); ++i) copy->items[i].folder = CatalogItem::kNoFolder;
    return copy;
}

// Checks each item's folder number against its path: the folder it leads to must be on the same
// drive and spell the parent path exactly, not merely in folded form.
void expect_numbers_name_the_folders(const CatalogSnapshot& snap)
{
    ASSERT_TRUE(snap.items_numbered);
    for (const auto& item : snap.items) {
        SCOPED_TRACE(item.relative_path);
        const CatalogFolder* folder = snap.folder_of(item);
        // Stops before a null folder is used. An ASSERT leaves just this helper, not the test that
        // called it.
        ASSERT_NE(folder, nullptr);
        EXPECT_EQ(folder->location_id, item.location_id);
        EXPECT_EQ(folder->relative_path, item.parent_path());
    }
}

}  // namespace

// An index made over a snapshot read from the catalogue takes the folder
// numbers the read gave at their word: it answers as one finding each item's
// folder by its path does, after a reload as after a first read.
TEST_P(IndexOfARead, AnswersAsOneFindingFoldersByPath)
{
    const ReadCase& c = GetParam();
    std::vector<int64_t> ids;
    db::session_scope([&](db::Session& s) {
        s.execute("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES ('Disk', 'vol-1', "
                  "'/mnt/disk'), ('Stick', 'vol-2', NULL)");
        // The cases call the drives 1 and 2, which become ids by adding the first id less one.
        // With a first id of 1, location 2 gives 1 + 2 - 1 = 2.
        const int64_t first = s.scalar_int("SELECT min(id) FROM storage_location").value_or(0);
        for (const auto& [location, path, file_name] : c.frames) {
            // Sizes run 10, 11, 12 and so on, so a folder total that counts the wrong file comes
            // out different.
            s.execute("INSERT INTO frame (storage_location_id, relative_path, file_name, file_size_bytes, frame_type, "
                      "analysis_status, analysis_status_source, created_at) VALUES (?, ?, ?, ?, 'light', 'pending', "
                      "'auto', '2024-05-01T00:00:00+00:00')",
                      first + location - 1, path, file_name.empty() ? scan_roots::last_component(path) : file_name,
                      int64_t(10 + ids.size()));
            // The ids are kept in the order of the case's frames, so ids[0] in a change means its
            // first frame.
            ids.push_back(s.last_insert_id());
        }
    });
    // Read in a session of its own, after the one that wrote the rows has ended.
    auto read = std::make_shared<const CatalogSnapshot>(
        db::session_scope([](db::Session& s) { return scan_roots::catalog_snapshot(s); }));
    ASSERT_EQ(read->items.size(), c.frames.size());
    expect_numbers_name_the_folders(*read);
    expect_same_answers(BrowseIndex(read), BrowseIndex(by_paths(*read)), *read);
    // A case with an empty function has nothing to reload and ends here.
    if (!c.change) return;

    scan_roots::SnapshotChanges changed;
    // The ids of the touched frames are collected first; the update is then given them together
    // with the earlier snapshot and fills in the lineage.
    db::session_scope([&](db::Session& s) { changed.frames = c.change(s, ids); });
    scan_roots::SnapshotLineage lineage;
    auto updated = std::make_shared<const CatalogSnapshot>(db::session_scope(
        [&](db::Session& s) { return scan_roots::catalog_snapshot_update(s, *read, changed, &lineage); }));
    expect_numbers_name_the_folders(*updated);
    const BrowseIndex whole(by_paths(*updated));
    // The updated snapshot is checked in two ways against the same index by paths: indexed whole
    // with the numbers, and patched from the index of the first read.
    expect_same_answers(BrowseIndex(updated), whole, *read);
    const BrowseIndex previous(read);
    const BrowseIndex patched(updated, previous, lineage);
    expect_same_answers(patched, whole, *read);
}

namespace {

// A first read indexed as it tells its frames: the indexer's thread counts
// them while the rest is read.
std::shared_ptr<const BrowseIndex> index_told(std::shared_ptr<const CatalogSnapshot>& read)
{
    IndexFeed feed;
    std::shared_ptr<const BrowseIndex> index;
    // The indexer starts before the read, so that it is there to take frames as they are told. It
    // writes the index, which is looked at only after the join.
    std::thread indexer([&] { index = feed.index(); });
    try {
        read = std::make_shared<const CatalogSnapshot>(
            db::session_scope([&](db::Session& s) { return scan_roots::catalog_snapshot(s, &feed); }));
        // Hands over the finished snapshot, the same object the caller gets, so the index ends up
        // referring to it and not to a copy.
        feed.finish(read);
    } catch (...) {
        // The indexer still has to be told that nothing more comes, or the join would wait for it.
        // Unwinding past a thread that was not joined would end the program.
        feed.finish(nullptr);
        indexer.join();
        throw;
    }
    indexer.join();
    return index;
}

// The output is put on the drive with the lowest id, which is location 1 in the cases.
void add_output(const std::string& path)
{
    db::session_scope([&](db::Session& s) {
        s.execute("INSERT INTO pipeline_artifact (storage_location_id, relative_path, file_name, kind, created_at) "
                  "VALUES ((SELECT min(id) FROM storage_location), ?, ?, 'master', '2024-05-01T00:00:00+00:00')",
                  path, scan_roots::last_component(path));
    });
}

}  // namespace

// The index of a first read made while the read tells its frames (listed by
// id, made in the order of their paths), the processing output counted once
// the read is whole, answers as the index made whole over the snapshot; so
// does one over a read in parts, which tells nothing.
TEST_P(IndexOfARead, MadeAsTheReadTellsItsFramesAnswersAsOneMadeWhole)
{
    const ReadCase& c = GetParam();
    db::session_scope([&](db::Session& s) {
        s.execute("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES ('Disk', 'vol-1', "
                  "'/mnt/disk'), ('Stick', 'vol-2', NULL)");
        const int64_t first = s.scalar_int("SELECT min(id) FROM storage_location").value_or(0);
        for (const auto& [location, path, file_name] : c.frames)
            s.execute("INSERT INTO frame (storage_location_id, relative_path, file_name, file_size_bytes, frame_type, "
                      "analysis_status, analysis_status_source, created_at) VALUES (?, ?, ?, 10, 'light', 'pending', "
                      "'auto', '2024-05-01T00:00:00+00:00')",
                      first + location - 1, path, file_name.empty() ? scan_roots::last_component(path) : file_name);
    });
    // Appending to the first frame's path makes a new folder beside it, such as
    // "M31/Night1/a.fits.out". The second output lies in the drive's root; these are the two added
    // to the expected item count.
    add_output(std::get<1>(c.frames.front()) + ".out/stack.xisf");
    add_output("stack.xisf");
    for (const size_t walk_parts : {1, 3}) {
        SCOPED_TRACE("walked in " + std::to_string(walk_parts) + " part(s)");
        scan_roots::detail::set_walk_parts(walk_parts);
        std::shared_ptr<const CatalogSnapshot> read;
        const auto index = index_told(read);
        // Reset before the ASSERTs, which leave the test at once when they fail and would let the
        // part count carry over into later tests.
        scan_roots::detail::set_walk_parts(0);
        ASSERT_TRUE(index);
        ASSERT_EQ(read->items.size(), c.frames.size() + 2);
        // Compares addresses: the index must refer to the very snapshot the read returned.
        EXPECT_EQ(&index->snapshot(), read.get());
        expect_same_answers(*index, BrowseIndex(by_paths(*read)), *read);
    }
}

// Many runs told, the frames' ids running against the order of their paths
// and folders met again after others (several thousand frames).
TEST(IndexOfAManyFrameRead, MadeAsTheReadTellsItsFramesAnswersAsOneMadeWhole)
{
    test::TempDataHome home;
    constexpr int FRAMES = 9000;
    db::session_scope([&](db::Session& s) {
        s.execute("INSERT INTO storage_location (label, volume_id, last_known_mount) VALUES ('Disk', 'vol-1', "
                  "'/mnt/disk'), ('Stick', 'vol-2', NULL)");
        const int64_t first = s.scalar_int("SELECT min(id) FROM storage_location").value_or(0);
        const char* folders[] = {"M31/Night1", "m31/NIGHT1", "Straße/flats", "STRASSE/flats", "", "M31/deep/er"};
        // Counts down, so the lowest ids get the highest numbers in their names and the order of
        // ids runs against that of the paths.
        for (int k = FRAMES; k-- > 0;) {
            // The folder changes every 700 frames and repeats after six. 9000 frames make 13 such
            // runs, the first of them short, so folders come up again after others have been read.
            const std::string folder = folders[(k / 700) % 6];
            const std::string name = (k % 3 ? "light_" : "Lïght_") + std::to_string(k) + ".fits";
            // Every fifth frame goes to the second drive and every fourth is a dark, so within one
            // run both the drive and the type keep changing.
            s.execute("INSERT INTO frame (storage_location_id, relative_path, file_name, file_size_bytes, frame_type, "
                      "analysis_status, analysis_status_source, created_at) VALUES (?, ?, ?, ?, ?, 'pending', "
                      "'auto', '2024-05-01T00:00:00+00:00')",
                      first + (k % 5 == 0 ? 1 : 0), folder.empty() ? name : folder + "/" + name, name, int64_t(k % 100),
                      k % 4 ? "light" : "dark");
        }
    });
    add_output("M31/Night1/out/stack.xisf");
    std::shared_ptr<const CatalogSnapshot> read;
    const auto index = index_told(read);
    ASSERT_TRUE(index);
    ASSERT_EQ(read->items.size(), size_t(FRAMES + 1));
    // The reference finds its folders by path and is made in one go, so it shares neither the
    // folder numbers nor the told frames with the index under test.
    const BrowseIndex whole(by_paths(*read));
    for (const auto& f : read->folders) {
        for (const Node& node : {place(f.location_id, f.relative_path), place(f.location_id, fold(f.relative_path))}) {
            SCOPED_TRACE(std::to_string(node.location_id) + ":" + node.path);
            EXPECT_EQ(index->items_in_place(node), whole.items_in_place(node));
            EXPECT_EQ(index->scope_frames(node), whole.scope_frames(node));
            const View a = index->view({.node = node}), b = whole.view({.node = node});
            EXPECT_EQ(names(a), names(b));
            EXPECT_EQ(a.figures, b.figures);
        }
    }
    // "light_12" must miss the names written with ï, which "lïght" finds; "strasse" joins two
    // folder spellings, and "stack" finds the output that was counted after the frames.
    for (const char* text : {"", "light_12", "lïght", "strasse", "stack"}) {
        SCOPED_TRACE(text);
        const ViewQuery q{.entire_archive = true, .search = text};
        const View a = index->view(q), b = whole.view(q);
        EXPECT_EQ(names(a), names(b));
        EXPECT_EQ(a.figures, b.figures);
    }
    // Steps of 97 sample the items. The number in each name makes the paths unique, so the look-up
    // must lead back to the same position.
    for (size_t i = 0; i < read->items.size(); i += 97) {
        const CatalogItem& item = read->items[i];
        EXPECT_EQ(index->item_at(item.location_id, item.relative_path), std::optional<size_t>(i)) << item.relative_path;
    }
}

// A read that fails once it has told frames lets them go only after the
// indexer has stopped reading them; the indexer then gives no index.
TEST(IndexOfAManyFrameRead, AReadFailingMidwayLeavesNoIndex)
{
    test::TempDataHome home;
    db::session_scope([&](db::Session& s) {
        s.execute("INSERT INTO storage_location (label, volume_id) VALUES ('Disk', 'vol-1')");
        // Makes 20000 frames in seven folders within one statement, enough that the read is still
        // under way once its first run has been told.
        s.execute("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 20000) "
                  "INSERT INTO frame (storage_location_id, relative_path, file_name, file_size_bytes, frame_type, "
                  "analysis_status, analysis_status_source, created_at) SELECT (SELECT min(id) FROM "
                  "storage_location), 'f' || (x % 7) || '/' || x || '.fits', x || '.fits', x, 'light', 'pending', "
                  "'auto', '2024-05-01T00:00:00+00:00' FROM c");
    });
    // Stops the read's statements as the first run is told.
    struct StopOnFirstRun : scan_roots::ItemsMade {
        IndexFeed feed;
        // Shared with the object that watches it during the read, and atomic so that it can be set
        // and looked at from different threads.
        std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
        size_t runs = 0;
        bool abandoned_told = false;
        const CatalogItem* told_first = nullptr;
        size_t told_count = 0;
        size_t path_bytes_when_abandoned = 0;
        void expect(size_t count) override { feed.expect(count); }
        void made(const CatalogItem* first, size_t count) override
        {
            // The feed gets the run before the flag is set, so the indexer has frames in hand when
            // the read breaks off.
            feed.made(first, count);
            // Points into the reader's own items, which have to stay alive until abandoned() has
            // returned.
            told_first = first;
            told_count = count;
            ++runs;
            *stop = true;
        }
        void abandoned() override
        {
            abandoned_told = true;
            // What the indexer may still be reading is whole until it has
            // stopped: the told items' paths too, not only the items.
            for (size_t k = 0; k < told_count; ++k)
                path_bytes_when_abandoned += std::string(told_first[k].relative_path).size();
            // Passed on last. Once this call returns, the reader may let the items go, so looking
            // at them has to come before it.
            feed.abandoned();
        }
    } through;
    std::shared_ptr<const BrowseIndex> index;
    std::thread indexer([&] { index = through.feed.index(); });
    {
        // Lives just for this block, so the stop applies to the failing read and not to what
        // follows.
        const db::StopStatementsWhen stopping(through.stop);
        EXPECT_THROW(db::session_scope([&](db::Session& s) { return scan_roots::catalog_snapshot(s, &through); }),
                     DatabaseError);
    }
    // Tells the indexer that there is no snapshot, on which its call returns without an index. The
    // join then makes the result readable here.
    through.feed.finish(nullptr);
    indexer.join();
    EXPECT_EQ(through.runs, 1u);
    EXPECT_TRUE(through.abandoned_told);
    // The shortest path, such as "f1/1.fits", has nine characters and most are longer, so intact
    // paths add up to more than nine for each item. Paths already emptied would fall short.
    EXPECT_GT(through.path_bytes_when_abandoned, through.told_count * std::string_view("f0/1.fits").size());
    EXPECT_FALSE(index);
}

// Both tests of IndexOfARead run for each of the four catalogues. The one that tells its frames
// uses just the frames of a case and leaves its change aside.
INSTANTIATE_TEST_SUITE_P(EachCatalogue, IndexOfARead, ::testing::ValuesIn(kReadCases),
                         [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });
