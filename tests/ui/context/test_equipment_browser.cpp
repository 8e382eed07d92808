#include "ui/context/equipment_browser.h"
#include "ui/context/equipment_inventory.h"

#include "support/event_wait.h"
#include "support/kit_test_util.h"
#include "ui/kit/tables.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>

using namespace keldary;
using namespace keldary::ui;

namespace {

filters::FilterUsage filter(const std::string& raw, const std::string& kind, std::optional<Json> lines = std::nullopt,
                            std::optional<double> width = std::nullopt)
{
    filters::FilterUsage f;
    f.raw_name = raw;
    f.kind = kind;
    f.lines = std::move(lines);
    f.effective_width_nm = width;
    return f;
}

equipment::EquipmentUsage component(const std::string& kind, const std::string& raw,
                                    std::optional<std::string> canonical = std::nullopt,
                                    std::vector<std::string> folded = {})
{
    equipment::EquipmentUsage u;
    u.kind = kind;
    u.raw_name = raw;
    u.canonical_name = std::move(canonical);
    u.frames = 12;
    u.lights = 10;
    u.nights = 3;
    u.raw_names = std::move(folded);
    return u;
}

equipment::SetupUsage setup(int64_t id, const std::string& name)
{
    equipment::SetupUsage s;
    s.setup_id = id;
    s.name = name;
    s.camera_name = "Cam";
    s.telescope_name = "Scope";
    s.sessions = 4;
    s.projects = 2;
    return s;
}

QStringList texts(const QWidget* w)
{
    QStringList out;
    for (auto* label : w->findChildren<QLabel*>()) out << label->text();
    return out;
}

QStringList buttons(const QWidget* w)
{
    QStringList out;
    for (auto* b : w->findChildren<QPushButton*>()) out << b->text();
    return out;
}

}  // namespace

TEST(EquipmentInventory, FilterSummaries)
{
    const Json dual = Json::array({filters::line_entry("Ha", 7.0), filters::line_entry("OIII", 7.0)});
    const Json open = Json::array({filters::line_entry("Ha", std::nullopt)});
    struct Case {
        const char* name;
        filters::FilterUsage usage;
        QString expected;
    } cases[] = {
        {"undescribed", filter("X", "unassigned"), "not described yet"},
        {"broadband without width", filter("L", "broadband"), "broadband, 89 nm"},
        {"broadband width zero", filter("L", "broadband", std::nullopt, 0.0), "broadband, 89 nm"},
        {"broadband with width", filter("L", "broadband", std::nullopt, 120.5), "broadband, 120.5 nm"},
        {"dual", filter("D", "dual", dual), "Ha 7 nm, OIII 7 nm"},
        {"blocking without lines", filter("UV", "blocking"), "blocking"},
        {"dual without lines", filter("D", "dual", Json::array()), "dual narrowband"},
        {"line without width", filter("H", "narrowband", open), "Ha"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(filter_summary(c.usage), c.expected);
    }
}

TEST(EquipmentInventory, SensorPhraseAndCameraFacts)
{
    auto s = setup(1, "Rig");
    EXPECT_EQ(sensor_phrase(s), "no sensor specification");
    s.sensor_width_px = 960;
    s.sensor_height_px = 600;
    s.pixel_size_um = 3.75;
    EXPECT_EQ(sensor_phrase(s), QString::fromUtf8("960 × 600 px, 3.75 µm"));
    s.focal_reducer = 0.0;
    EXPECT_EQ(sensor_phrase(s), QString::fromUtf8("960 × 600 px, 3.75 µm"));
    s.focal_reducer = 0.8;
    EXPECT_EQ(sensor_phrase(s), QString::fromUtf8("960 × 600 px, 3.75 µm, 0.8× focal length"));

    equipment::CameraHeaderValues v;
    EXPECT_TRUE(camera_header_rows(v).empty());
    v.resolutions = {{960, 600}, {480, 300}};
    v.pixel_sizes_um = {3.76};
    v.read_modes = {"High Gain"};
    const auto rows = camera_header_rows(v);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].label, "Resolution (NAXIS1/2)");
    EXPECT_EQ(rows[0].text(), QString::fromUtf8("960 × 600 px\n480 × 300 px"));
    EXPECT_EQ(rows[1].label, "Pixel size (XPIXSZ)");
    EXPECT_EQ(rows[1].text(), QString::fromUtf8("3.76 µm"));
    EXPECT_EQ(rows[2].label, "Readout mode (READMODE)");
    EXPECT_EQ(group_label("telescope"), "Telescope");
    EXPECT_EQ(group_label("instrument"), "Camera");
    EXPECT_EQ(group_label("other"), "other");
    EXPECT_EQ(filter_kind_label("multi"), "multi narrowband");
}

TEST(EquipmentBrowser, GroupsInOrderAndEmptyRail)
{
    EquipmentBrowser rail;
    int activated = 0;
    QObject::connect(&rail, &EquipmentBrowser::entry_activated, [&activated] { ++activated; });
    rail.set_records({}, {}, {});
    EXPECT_FALSE(rail.current());
    EXPECT_EQ(activated, 0);
    EXPECT_EQ(rail.tree()->topLevelItemCount(), 0);

    rail.set_records({}, {component("instrument", "ZWO Cam"), component("telescope", "Scope")}, {});
    ASSERT_EQ(rail.tree()->topLevelItemCount(), 2);
    EXPECT_EQ(rail.tree()->topLevelItem(0)->text(0), "Telescope (1)");
    EXPECT_EQ(rail.tree()->topLevelItem(1)->text(0), "Camera (1)");
    EXPECT_FALSE(rail.tree()->topLevelItem(0)->flags() & Qt::ItemIsSelectable);
    EXPECT_EQ(rail.current(), (EntryKey{"telescope", "Scope"}));
    ASSERT_EQ(activated, 1);

    rail.set_records({setup(3, "Rig"), setup(4, "Travel")}, {component("telescope", "Scope")},
                     {filter("Ha", "narrowband")});
    QStringList heads;
    for (int i = 0; i < rail.tree()->topLevelItemCount(); ++i) heads << rail.tree()->topLevelItem(i)->text(0);
    EXPECT_EQ(heads, (QStringList{"Setups (2)", "Telescope (1)", "Filters (1)"}));
    // The current entry survived the rebuild and was activated again.
    EXPECT_EQ(rail.current(), (EntryKey{"telescope", "Scope"}));
    EXPECT_EQ(activated, 2);
    auto* item = rail.tree()->topLevelItem(0)->child(1);
    EXPECT_EQ(item->data(0, Qt::AccessibleTextRole).toString(), "Travel, Setups");
    EXPECT_EQ(item->toolTip(0), QString::fromUtf8("4 sessions · 2 projects"));
    EXPECT_GT(item->sizeHint(0).height(), 0);

    EXPECT_TRUE(rail.select("setup", "4"));
    EXPECT_EQ(rail.current(), (EntryKey{"setup", "4"}));
    EXPECT_FALSE(rail.select("setup", "99"));
    // The current setup is deleted: the first entry of the first group takes over.
    rail.set_records({setup(3, "Rig")}, {component("telescope", "Scope")}, {});
    EXPECT_EQ(rail.current(), (EntryKey{"setup", "3"}));
    // A click on a group heading changes nothing.
    const int before = activated;
    rail.tree()->setCurrentItem(rail.tree()->topLevelItem(1));
    EXPECT_EQ(activated, before);
    EXPECT_EQ(rail.current(), (EntryKey{"setup", "3"}));
}

TEST(EquipmentBrowser, RowsShowStateMountTagAndDetail)
{
    EquipmentBrowser rail;
    rail.set_records({},
                     {component("telescope", "EQ6-R Pro", std::string("EQ6-R Pro")),
                      component("telescope", "esprit100", std::string("Esprit 100")), component("instrument", "Cam")},
                     {filter("Ha", "dual", Json::array({filters::line_entry("Ha", 7.0)}))});
    rail.finish_rows();
    const auto row_texts = [&](int group, int child) {
        auto* row = rail.tree()->itemWidget(rail.tree()->topLevelItem(group)->child(child), 0);
        EXPECT_EQ(row->objectName(), "equipmentBrowserRow");
        return texts(row);
    };
    const auto mount = row_texts(0, 0);
    EXPECT_TRUE(mount.contains("mount?")) << mount.join("|").toStdString();
    EXPECT_TRUE(mount.contains(QString::fromUtf8("\u25cf")));
    EXPECT_TRUE(mount.contains(QString::fromUtf8("12 frames · 3 sessions")));  // canonical equals raw
    const auto renamed = row_texts(0, 1);
    EXPECT_TRUE(renamed.contains("Esprit 100"));
    EXPECT_TRUE(renamed.contains(QString::fromUtf8("esprit100  ·  12 frames · 3 sessions")));
    EXPECT_FALSE(renamed.contains("mount?"));
    const auto camera = row_texts(1, 0);
    EXPECT_TRUE(camera.contains(QString::fromUtf8("\u25cb")));
    const auto ha = row_texts(2, 0);
    EXPECT_TRUE(ha.contains(QString::fromUtf8("Ha 7 nm  ·  0 lights · 0 sessions")));
}

// A reload that brings the same entries back keeps their rows and the current
// entry; one whose figures changed shows the new figures on that row alone;
// any change of the entries themselves builds the rail anew. Whichever way,
// the rail reads as a fresh one given the same records.
TEST(EquipmentBrowser, AReloadRebuildsOnlyTheRowsThatChanged)
{
    const std::vector<equipment::SetupUsage> setups{setup(3, "Rig"), setup(4, "Travel")};
    std::vector<equipment::EquipmentUsage> components{component("telescope", "Scope"), component("instrument", "Cam A"),
                                                      component("instrument", "Cam B")};
    const std::vector<filters::FilterUsage> filters{filter("Ha", "narrowband")};
    EquipmentBrowser rail;
    std::vector<EntryKey> activated;
    QObject::connect(&rail, &EquipmentBrowser::entry_activated,
                     [&activated](const QString& kind, const QString& key) { activated.emplace_back(kind, key); });
    rail.set_records(setups, components, filters);
    rail.finish_rows();
    ASSERT_TRUE(rail.select("instrument", "Cam B"));
    const auto row = [&](int group, int child) {
        return rail.tree()->itemWidget(rail.tree()->topLevelItem(group)->child(child), 0);
    };
    const auto reads_as_fresh = [&] {
        EquipmentBrowser fresh;
        fresh.set_records(setups, components, filters);
        fresh.finish_rows();
        ASSERT_EQ(rail.tree()->topLevelItemCount(), fresh.tree()->topLevelItemCount());
        for (int g = 0; g < fresh.tree()->topLevelItemCount(); ++g) {
            const auto* head = rail.tree()->topLevelItem(g);
            const auto* fresh_head = fresh.tree()->topLevelItem(g);
            EXPECT_EQ(head->text(0), fresh_head->text(0));
            ASSERT_EQ(head->childCount(), fresh_head->childCount());
            for (int c = 0; c < head->childCount(); ++c) {
                SCOPED_TRACE(fresh_head->child(c)->toolTip(0).toStdString());
                EXPECT_EQ(head->child(c)->data(0, Qt::AccessibleTextRole),
                          fresh_head->child(c)->data(0, Qt::AccessibleTextRole));
                EXPECT_EQ(head->child(c)->toolTip(0), fresh_head->child(c)->toolTip(0));
                EXPECT_EQ(texts(row(g, c)), texts(fresh.tree()->itemWidget(fresh_head->child(c), 0)));
            }
        }
    };

    struct Step {
        const char* name;
        std::function<void()> change;
        bool rig_kept, cam_a_kept;  // the same row widgets as before
        EntryKey current;
    };
    const std::vector<Step> steps{
        {"the same records", [] {}, true, true, {"instrument", "Cam B"}},
        {"Cam B's figures changed", [&] { components[2].frames = 99; }, true, true, {"instrument", "Cam B"}},
        {"Cam A confirmed under a new name",
         [&] { components[1].canonical_name = "Camera A"; },
         true,
         false,
         {"instrument", "Cam B"}},
        {"Cam B gone", [&] { components.pop_back(); }, false, false, {"setup", "3"}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // Marks on the rows shown now tell whether the same widgets are shown after.
        row(0, 0)->setProperty("probe", QStringLiteral("rig"));
        row(2, 0)->setProperty("probe", QStringLiteral("cam a"));
        activated.clear();
        step.change();
        rail.set_records(setups, components, filters);
        rail.finish_rows();
        EXPECT_EQ(rail.current(), step.current);
        EXPECT_EQ(activated, std::vector<EntryKey>{step.current});
        EXPECT_EQ(row(0, 0)->property("probe").toString() == "rig", step.rig_kept);
        EXPECT_EQ(row(2, 0)->property("probe").toString() == "cam a", step.cam_a_kept);
        reads_as_fresh();
    }
}

// A rail of many entries, shown: the rows in view get their widgets at once,
// the rest over the turns after, and every row has the height its widget
// asks for before it has one, so the scroll range never jumps. Figures that
// change while rows wait are the ones those rows then show.
TEST(EquipmentBrowser, ALongRailMakesTheRowsInViewFirst)
{
    std::vector<equipment::EquipmentUsage> components;
    for (int i = 0; i < 80; ++i)
        components.push_back(component(i % 2 ? "telescope" : "instrument", "Name " + std::to_string(100 + i)));
    components[1].raw_name = "EQ6-R Pro";  // a mount-like row, of a shape of its own
    EquipmentBrowser rail;
    rail.resize(360, 400);
    rail.show();
    const auto made = [&] {
        int n = 0;
        for (int g = 0; g < rail.tree()->topLevelItemCount(); ++g)
            for (int c = 0; c < rail.tree()->topLevelItem(g)->childCount(); ++c)
                n += rail.tree()->itemWidget(rail.tree()->topLevelItem(g)->child(c), 0) != nullptr;
        return n;
    };
    rail.set_records({}, components, {});
    const int at_once = made();
    EXPECT_GT(at_once, 0);
    EXPECT_LT(at_once, 40);
    const QRect view = rail.tree()->viewport()->rect();
    for (auto* item = rail.tree()->itemAt(QPoint(1, 1));
         item && rail.tree()->visualItemRect(item).top() <= view.bottom(); item = rail.tree()->itemBelow(item))
        if (item->parent()) EXPECT_NE(rail.tree()->itemWidget(item, 0), nullptr) << item->toolTip(0).toStdString();

    components[60].frames = 5;
    rail.set_records({}, components, {});
    ASSERT_TRUE(test::wait_for([&] { return made() == 80; }, 10000));
    EquipmentBrowser fresh;
    fresh.set_records({}, components, {});
    fresh.finish_rows();
    for (int g = 0; g < fresh.tree()->topLevelItemCount(); ++g) {
        for (int c = 0; c < fresh.tree()->topLevelItem(g)->childCount(); ++c) {
            auto* item = rail.tree()->topLevelItem(g)->child(c);
            SCOPED_TRACE(item->toolTip(0).toStdString());
            auto* fresh_item = fresh.tree()->topLevelItem(g)->child(c);
            EXPECT_EQ(texts(rail.tree()->itemWidget(item, 0)), texts(fresh.tree()->itemWidget(fresh_item, 0)));
            EXPECT_EQ(item->sizeHint(0), fresh_item->sizeHint(0));
            EXPECT_EQ(item->sizeHint(0), tree_row_hint(rail.tree()->itemWidget(item, 0)));
        }
    }
}

TEST(EquipmentDetail, SurfacesOfferTheirActions)
{
    EquipmentDetail detail;
    EXPECT_TRUE(detail.showing_empty());
    EXPECT_TRUE(texts(detail.widget()).contains("Nothing selected"));

    // A camera without header facts, not confirmed, near miss.
    detail.show_component(component("instrument", "ZWO ASI2600MM"), {component("instrument", "ZWO ASI2600MM")}, {},
                          {std::string("ZWO ASI 2600MM"), equipment::FROM_CONFIRMED}, std::nullopt);
    auto t = texts(detail.widget());
    EXPECT_TRUE(t.contains("No camera details were found in the FITS headers."));
    EXPECT_TRUE(t.contains(QString::fromUtf8("Looks like a near miss for “ZWO ASI 2600MM”, which is already confirmed "
                                             "for another spelling in this archive.")));
    EXPECT_EQ(buttons(detail.widget()), (QStringList{QString::fromUtf8("Confirm name…"), QString::fromUtf8("Merge…")}));

    // A telescope has no facts section; a confirmed one can be taken back.
    detail.show_component(component("telescope", "Scope", std::string("Scope")), {}, {}, {}, std::nullopt);
    t = texts(detail.widget());
    EXPECT_FALSE(t.contains("Known from FITS headers"));
    EXPECT_TRUE(t.contains("This name occurs in no frame header."));
    EXPECT_TRUE(t.contains("No named setup uses this component yet."));
    EXPECT_EQ(buttons(detail.widget()),
              (QStringList{QString::fromUtf8("Confirm name…"), "Take confirmation back", QString::fromUtf8("Merge…")}));

    // Two folded spellings: only Merge.
    detail.show_component(component("telescope", "A", std::string("Scope"), {"A", "B"}), {}, {}, {}, std::nullopt);
    EXPECT_EQ(buttons(detail.widget()), (QStringList{QString::fromUtf8("Merge…")}));

    detail.show_filter(filter("Ha", "unassigned"), {filter("Ha", "unassigned")});
    t = texts(detail.widget());
    EXPECT_TRUE(t.contains("Until this filter is described, no frame taken through it can be assessed against its "
                           "own line."));
    EXPECT_EQ(buttons(detail.widget()),
              (QStringList{QString::fromUtf8("Describe filter…"), QString::fromUtf8("Merge…")}));

    auto s = setup(7, "Rig");
    detail.show_setup(s);
    t = texts(detail.widget());
    EXPECT_TRUE(t.contains(QString::fromUtf8("Setups  ·  named rig")));
    EXPECT_TRUE(t.contains("no sensor specification"));
    EXPECT_FALSE(detail.showing_empty());
}

TEST(EquipmentDetail, AButtonMayRebuildTheDossierItLivesIn)
{
    EquipmentDetail detail;
    detail.show_setup(setup(1, "Rig"));
    int rebuilt = 0;
    QObject::connect(&detail, &EquipmentDetail::edit_setup, [&] {
        ++rebuilt;
        detail.show_setup(setup(1, "Rig again"));
    });
    QPushButton* edit = nullptr;
    for (auto* b : detail.widget()->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8("Edit setup…")) edit = b;
    ASSERT_TRUE(edit);
    edit->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(rebuilt, 1);
    EXPECT_TRUE(texts(detail.widget()).contains("Rig again"));
    detail.clear();
    detail.clear();
    EXPECT_TRUE(detail.showing_empty());
}

// The detail's figures are written as the rail beside it and every other page
// write counts, with the digits grouped in the user's language: "18,377"
// beside "18377" read as two different numbers.
TEST(EquipmentDetail, FiguresGroupTheirDigitsAsTheRailDoes)
{
    const QLocale previous;
    struct Case {
        const char* name;
        QLocale locale;
        QString frames, lights, sessions;
    };
    const Case cases[] = {
        {"English", QLocale(QLocale::English, QLocale::UnitedStates), "18,377", "12,040", "1,205"},
        {"German", QLocale(QLocale::German, QLocale::Germany), "18.377", "12.040", "1.205"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLocale::setDefault(c.locale);
        EquipmentDetail detail;
        auto usage = component("telescope", "Scope");
        usage.frames = 18377;
        usage.lights = 12040;
        usage.nights = 1205;
        const auto expect_grouped = [&](const char* surface) {
            SCOPED_TRACE(surface);
            const QStringList t = texts(detail.widget());
            EXPECT_TRUE(t.contains(c.frames) && t.contains(c.lights) && t.contains(c.sessions))
                << t.join(" | ").toStdString();
            EXPECT_FALSE(t.contains("18377") || t.contains("12040") || t.contains("1205"));
        };
        detail.show_component(usage, {}, {}, {}, std::nullopt);
        expect_grouped("component");
        auto f = filter("Ha", "narrowband");
        f.frames = 18377;
        f.lights = 12040;
        f.nights = 1205;
        detail.show_filter(f, {f});
        expect_grouped("filter");
        auto s = setup(3, "Rig");
        s.sessions = 1205;
        s.projects = 1205;
        detail.show_setup(s);
        const QStringList t = texts(detail.widget());
        EXPECT_TRUE(t.contains(c.sessions)) << t.join(" | ").toStdString();
    }
    QLocale::setDefault(previous);
}
