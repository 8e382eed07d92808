/*
 * Checks the target field tab at two levels. The plain tests build a framing value in memory and
 * compare the texts made from it: figure rows, sources, coordinates and notes. The fixture tests
 * fill a temporary database with projects, nights and light frames, show a project in the panel
 * and read its widgets back. Showing a project fills the figures before the call returns, while
 * stored changes finish later, so checks after a write first wait until writing() is false. The
 * survey address, theme, translators and default locale are process-wide, so tests that change
 * them put them back at the end.
 */
#include "ui/sky/target_field.h"

#include "base/paths.h"
#include "db/engine.h"
#include "db/models.h"
#include "domain/sky/field_preferences.h"
#include "support/event_wait.h"
#include "support/gui_statements.h"
#include "support/kit_test_util.h"
#include "support/sky_test_server.h"
#include "support/test_support.h"
#include "ui/kit/tables.h"
#include "ui/kit/theme.h"
#include "ui/sky/field_preview.h"
#include "ui/sky/sky_cache.h"

#include <QApplication>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSettings>
#include <QTableView>
#include <QTranslator>

#include <gtest/gtest.h>
#include <tuple>

using namespace keldary;
using namespace keldary::ui;
using namespace keldary::ui::target_field;

namespace {

// The two counts say how many lights carry the value and how many there are. The source text shows
// them only when they differ: 12 of 412 is spelled out, 412 of 412 is not.
framing::Value header_value(double v, int64_t frames, int64_t of)
{
    return framing::Value{v, std::string("header"), frames, of};
}

framing::Value setup_value(double v) { return framing::Value{v, std::string("setup"), 0, 0}; }

// A complete framing without a rotation, which each case then alters in one respect. The derived
// figures follow from the optics: 206.265 × 3.76 / 530 is about 1.463 arcseconds per pixel, so
// 6248 pixels span about 152.4 arcminutes, or 2.54 degrees. They are computed once here, so
// changing the focal length or pixel size in a case does not update the scale or the field.
framing::Framing base()
{
    framing::Framing f;
    f.centre = framing::Centre{10.6847, 41.2687, 412, 1.0};
    f.focal_length = header_value(530.0, 412, 412);
    f.native_focal_length = f.focal_length;
    f.pixel_size = header_value(3.76, 412, 412);
    f.sensor_width = header_value(6248, 412, 412);
    f.sensor_height = header_value(4176, 412, 412);
    f.pixel_scale_arcsec = 206.265 * 3.76 / 530.0;
    f.width_arcmin = *f.pixel_scale_arcsec * 6248 / 60;
    f.height_arcmin = *f.pixel_scale_arcsec * 4176 / 60;
    framing::SetupOptics s;
    s.name = "Refractor";
    s.sensor_width_px = 6248;
    s.sensor_height_px = 4176;
    s.pixel_size_um = 3.76;
    f.setup = s;
    f.setup_names = {"Refractor"};
    return f;
}

}  // namespace

TEST(TargetFieldTexts, FigureRows)
{
    // Each case changes a fresh base() and checks one row by its index: 0 centre, 1 field, 2
    // scale, 3 focal length, 4 pixel size, 5 sensor, 6 angle. A figure that is not known shows a
    // dash and an empty source.
    struct Case {
        const char* name;
        std::function<void(framing::Framing&)> change;
        int row;
        QString value, source;
    } cases[] = {
        {"centre", [](framing::Framing&) {}, 0, "00h 42m 44.3s   +41\u00b0 16\u2032 07.3\u2033",
         "FITS header · 412 lights"},
        {"centre carried",
         [](framing::Framing& f) {
             // This is 0.024 seconds short of 24h, so rounding to tenths must carry through
             // seconds, minutes and hours and wrap to 00h instead of printing 60.0s or 24h.
             f.centre->ra_deg = 359.9999;
             f.centre->dec_deg = -5.391;
         },
         0, "00h 00m 00.0s   \u221205\u00b0 23\u2032 27.6\u2033", "FITS header · 412 lights"},
        {"field", [](framing::Framing&) {}, 1, "2.54\u00b0 × 1.70\u00b0   (diagonal 3.05\u00b0)",
         "computed from FITS header"},
        {"field just under a degree",
         [](framing::Framing& f) {
             // The unit is chosen before rounding and separately for each figure: 59.99 stays in
             // arcminutes although it prints as 60.0, while the diagonal of about 72.1 arcminutes
             // prints as 1.20 degrees.
             f.width_arcmin = 59.99;
             f.height_arcmin = 40;
         },
         1, "60.0\u2032 × 40.0\u2032   (diagonal 1.20\u00b0)", "computed from FITS header"},
        {"scale", [](framing::Framing&) {}, 2, "1.46 \u2033/px", "computed from FITS header"},
        {"focal reduced",
         [](framing::Framing& f) {
             f.native_focal_length = header_value(1000, 412, 412);
             // The tiny excess imitates floating-point noise from multiplying by the reducer and
             // must not reach the text.
             f.focal_length = header_value(700.00000001, 412, 412);
             f.reducer = 0.7;
         },
         3, "700 mm   (1000 mm × 0.7)", "FITS header × setup"},
        {"focal by hand with a reducer",
         [](framing::Framing& f) {
             // A focal length stated by hand is shown as it is, with no product, even though the
             // setup has a reducer.
             f.native_focal_length = framing::Value{700.0, std::string("manual"), 0, 0};
             f.focal_length = f.native_focal_length;
             f.reducer = 0.7;
         },
         3, "700 mm", "by hand"},
        {"pixel on 12 of 412", [](framing::Framing& f) { f.pixel_size = header_value(3.76, 12, 412); }, 4, "3.76 µm",
         "FITS header · 12 of 412 lights"},
        {"pixel from setup", [](framing::Framing& f) { f.pixel_size = setup_value(3.8); }, 4, "3.8 µm", "setup"},
        {"sensor mixed sources", [](framing::Framing& f) { f.sensor_height = setup_value(4176); }, 5, "6248 × 4176 px",
         "FITS header / setup"},
        {"sensor binned", [](framing::Framing& f) { f.binning = header_value(2, 412, 412); }, 5,
         "6248 × 4176 px, binned 2×2", "FITS header"},
        {"sensor half known", [](framing::Framing& f) { f.sensor_height = {}; }, 5, "-", ""},
        {"angle plate solve",
         [](framing::Framing& f) {
             f.rotation.value = 12.34;
             f.rotation.source = "header";
             f.rotation.keyword = "wcs";
         },
         6, "12.3° east of north", "FITS header · plate solve"},
        {"angle rotator",
         [](framing::Framing& f) {
             f.rotation.value = 90;
             f.rotation.source = "header";
             f.rotation.keyword = "rotator";
         },
         6, "90.0° east of north", "FITS header · rotator reading"},
        {"angle by hand",
         [](framing::Framing& f) {
             // Zero is a real angle and must not be confused with an unknown one, which shows a
             // dash.
             f.rotation.value = 0;
             f.rotation.source = "manual";
         },
         6, "0.0° east of north", "by hand"},
        {"no angle", [](framing::Framing&) {}, 6, "-", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        framing::Framing f = base();
        c.change(f);
        auto rows = fact_texts(f);
        // Fatal on purpose, because the next lines index into the rows.
        ASSERT_EQ(rows.size(), 7u);
        EXPECT_EQ(rows[size_t(c.row)].value, c.value);
        EXPECT_EQ(rows[size_t(c.row)].source, c.source);
    }
    // Exactly 60 arcminutes already counts as a degree; anything below stays in arcminutes.
    EXPECT_EQ(angle_text(60.0), "1.00\u00b0");
    EXPECT_EQ(angle_text(59.99), "60.0\u2032");
}

// Coordinates follow the language's decimal sign like every other figure.
TEST(TargetFieldTexts, CoordinatesInTheLanguage)
{
    // A default-constructed QLocale takes the current default, so this keeps the locale to restore
    // after the loop. Later tests in the same process would otherwise format their numbers in
    // German.
    const QLocale previous;
    for (const auto& [locale, ra, dec] : {std::tuple{QLocale(QLocale::English, QLocale::UnitedStates), "05h 35m 17.3s",
                                                     "\u221205\u00b0 23\u2032 27.6\u2033"},
                                          std::tuple{QLocale(QLocale::German, QLocale::Germany), "05h 35m 17,3s",
                                                     "\u221205\u00b0 23\u2032 27,6\u2033"}}) {
        SCOPED_TRACE(locale.name().toStdString());
        QLocale::setDefault(locale);
        EXPECT_EQ(right_ascension_text(83.822), QString::fromUtf8(ra));
        EXPECT_EQ(declination_text(-5.391), QString::fromUtf8(dec));
    }
    QLocale::setDefault(previous);
}

TEST(TargetFieldTexts, Notes)
{
    // No setup and no setup names means that none was assigned. With the setup empty but two names
    // listed, as in the next case, the note speaks of several setups instead.
    framing::Framing none = base();
    none.setup.reset();
    none.setup_names.clear();
    EXPECT_EQ(notes_text(none),
              "No setup is assigned to these nights, so nothing but the header can contribute here. "
              "No position angle is recorded, so the frame is drawn north up and objects near the "
              "corners are marked as depending on the rotation.");

    framing::Framing two = base();
    two.setup.reset();
    two.setup_names = {"A", "B"};
    EXPECT_TRUE(notes_text(two).startsWith("This project was shot with more than one setup (A, B), so"));

    framing::Framing unspecified = base();
    // One absent sensor figure is enough for the setup to count as having no specification.
    unspecified.setup->pixel_size_um.reset();
    unspecified.missing = {"rotation"};
    EXPECT_TRUE(notes_text(unspecified).startsWith("The setup “Refractor” has no sensor specification yet."));

    framing::Framing conflict = base();
    conflict.conflicts = {framing::Conflict{"pixel_size", 3.76, 3.8}};
    conflict.rotation.value = 10;
    // The spread is rounded to whole degrees in the text, so 7.6 reads as 8. The pointing scatter
    // below is treated the same way, 12.4 becoming 12.
    conflict.rotation.spread_deg = 7.6;
    QString text = notes_text(conflict);
    EXPECT_TRUE(text.contains("disagree about the pixel size: 3.76 against 3.8."));
    EXPECT_TRUE(text.contains("the frames differ by 8°"));

    framing::Framing wanders = base();
    wanders.centre->scatter_arcmin = 12.4;
    EXPECT_TRUE(notes_text(wanders).contains("No position angle is recorded"));
    EXPECT_TRUE(
        notes_text(wanders).endsWith("The pointing wanders up to 12′ across this project, so the centre above is "
                                     "a middle rather than one framing."));

    framing::Framing many = base();
    // The count in the note includes panels left out of the list: 24 held plus 1 omitted gives 25.
    many.panels.resize(24);
    many.panels_omitted = 1;
    EXPECT_TRUE(notes_text(many).contains("This project covers 25 separate fields"));
    EXPECT_EQ(object_empty_text(many), "No catalogue object falls inside any of these fields.");
    EXPECT_EQ(object_empty_text(base()), "No catalogue object falls inside this field.");
    framing::Framing blank = base();
    // Losing one side is enough to leave no field, and the table's empty text then says so rather
    // than claiming that nothing was found.
    blank.width_arcmin.reset();
    EXPECT_EQ(object_empty_text(blank), "Without a field there is nothing to look inside.");

    framing::FieldPanel p;
    // No dates give a dash, equal dates a single date, and different dates a range.
    EXPECT_EQ(period_text(p), "-");
    p.first_night = "2024-01-01";
    p.last_night = "2024-01-01";
    EXPECT_EQ(period_text(p), "2024-01-01");
    p.last_night = "2024-02-03";
    EXPECT_EQ(period_text(p), "2024-01-01 \u2013 2024-02-03");
}

namespace {

// A catalogue of three projects for the tab: one field with objects, three
// pointings, and one whose setup has no sensor specification.
class TargetFieldTab : public ::testing::Test {
protected:
    test::TempDataHome home;
    // Row ids filled in by SetUp. serial counts across all calls of lights(), so no two frames
    // share a relative path in the one storage location.
    int64_t location = 0, single = 0, panels = 0, missing = 0, serial = 0;

    // Rows are created in the order in which they refer to each other: the location first, then
    // project, setup and night, and the lights last. The cache is reset before any panel can ask
    // for an image.
    void SetUp() override
    {
        sky::reset_cache_for_tests();
        db::session_scope([&](db::Session& s) {
            db::StorageLocation loc;
            loc.label = "Disk";
            loc.volume_id = "vol-1";
            db::insert(s, loc);
            location = loc.id;
        });
        single = project("M 42");
        int64_t rig = setup("Refractor 530", 6248, 4176, 3.76);
        // The header's CD matrix is the only source of a position angle in this data; the other
        // projects get empty headers and so have none.
        lights(single, block(single, "2024-01-10", rig), 83.82, -5.39, 530.0, 3.76, 6248, 4176,
               R"({"CD1_1": -2.3e-4, "CD1_2": 1.3e-4, "CD2_1": 1.3e-4, "CD2_2": 2.3e-4})", 6);
        panels = project("Veil");
        int64_t r2 = setup("Lens 200", std::nullopt, std::nullopt, std::nullopt, 0.8);
        // The three pointings lie degrees apart, while frames within one differ by at most 0.003
        // degrees, so they group into three fields. The setup states only a reducer, which turns
        // the header's 250 mm into 200 mm.
        lights(panels, block(panels, "2024-06-01", r2), 312.75, 30.7, 250.0, 3.76, 6248, 4176, "{}", 4);
        lights(panels, block(panels, "2024-06-05", r2), 316.5, 31.3, 250.0, 3.76, 6248, 4176, "{}", 3);
        lights(panels, block(panels, "2024-07-02", r2), 309.0, 33.5, 250.0, 3.76, 6248, 4176, "{}", 2);
        missing = project("NGC 7000");
        int64_t r3 = setup("Unspecified rig", std::nullopt, std::nullopt, std::nullopt);
        // Only the focal length is known here. With no pixel size or sensor from either the header
        // or the setup, no field can be computed.
        lights(missing, block(missing, "2024-08-01", r3), 314.7, 44.3, 800.0, std::nullopt, std::nullopt, std::nullopt,
               "{}", 3);
    }
    void TearDown() override { sky::reset_cache_for_tests(); }

    int64_t project(const std::string& name)
    {
        return db::session_scope([&](db::Session& s) {
            db::Project p;
            p.name = name;
            db::insert(s, p);
            return p.id;
        });
    }
    int64_t setup(const std::string& name, std::optional<int64_t> w, std::optional<int64_t> h,
                  std::optional<double> pixel, std::optional<double> reducer = std::nullopt)
    {
        return db::session_scope([&](db::Session& s) {
            db::EquipmentSetup e;
            e.name = name;
            e.camera_name = "Cam";
            e.telescope_name = name;
            e.sensor_width_px = w;
            e.sensor_height_px = h;
            e.pixel_size_um = pixel;
            e.focal_reducer = reducer;
            db::insert(s, e);
            return e.id;
        });
    }
    int64_t block(int64_t project_id, const std::string& night, int64_t setup_id)
    {
        return db::session_scope([&](db::Session& s) {
            db::ObservingSession b;
            b.project_id = project_id;
            b.session_date = night;
            b.setup_id = setup_id;
            db::insert(s, b);
            return b.id;
        });
    }
    // Adds count light frames to one night, each 0.001 degrees further in right ascension, so the
    // pointing varies slightly but stays one field. Optional arguments left empty are stored as
    // unknown. The header is stored separately under the frame's id, so it can be written only
    // after the insert has set that id.
    void lights(int64_t project_id, int64_t block_id, double ra, double dec, std::optional<double> focal,
                std::optional<double> pixel, std::optional<int64_t> w, std::optional<int64_t> h,
                const std::string& header, int count)
    {
        db::session_scope([&](db::Session& s) {
            for (int i = 0; i < count; ++i) {
                db::Frame f;
                f.storage_location_id = location;
                f.relative_path = "t" + std::to_string(++serial) + ".fits";
                f.project_id = project_id;
                f.session_id = block_id;
                f.frame_type = "light";
                f.frame_ra_deg = ra + 0.001 * i;
                f.frame_dec_deg = dec;
                f.focal_length_mm = focal;
                f.pixel_size_um = pixel;
                f.image_width = w;
                f.image_height = h;
                db::insert(s, f);
                db::put_frame_header(s, f.id, json_loads(header));
            }
        });
    }
};

}  // namespace

TEST_F(TargetFieldTab, ClearedUntilAProjectIsShown)
{
    TargetFieldPanel tab;
    EXPECT_FALSE(tab.state_button()->isEnabled());
    EXPECT_EQ(tab.fact_value(0), "-");
    EXPECT_EQ(tab.status_label()->text(), "Online sky survey · loaded when this tab opens");
    EXPECT_EQ(tab.object_table()->empty_text(), "No project is open.");
    EXPECT_EQ(tab.preview()->empty_text(), "No project is open.");
    EXPECT_TRUE(tab.atlas_link()->text().contains("/AladinLite/\">Aladin / CDS · DSS2 colour</a>"));

    // A project without frames is still open: the button works and every figure is a dash. The
    // notes drop the sentence about drawing the frame north up, as there is no frame to draw.
    int64_t bare = project("Bare");
    tab.show_project(bare);
    EXPECT_TRUE(tab.state_button()->isEnabled());
    for (int i = 0; i < 7; ++i) EXPECT_EQ(tab.fact_value(i), "-") << i;
    EXPECT_EQ(tab.notes_label()->text(),
              "No setup is assigned to these nights, so nothing but the header can contribute here.");
    EXPECT_EQ(tab.object_table()->empty_text(), "Without a field there is nothing to look inside.");

    tab.show_project(bare + 100);  // gone: cleared as if none were open
    EXPECT_FALSE(tab.state_button()->isEnabled());
    EXPECT_EQ(tab.fact_value(0), "-");
}

TEST_F(TargetFieldTab, OneFieldWithObjectsAndHiddenRings)
{
    TargetFieldPanel tab;
    tab.show_project(single);
    EXPECT_TRUE(tab.fact_value(0).startsWith("05h 35m"));
    EXPECT_EQ(tab.fact_source(6), "FITS header · plate solve");
    // Visibility is asked relative to the tab because the tab itself is never shown here;
    // isVisible() would be false for every child.
    EXPECT_FALSE(tab.field_block()->isVisibleTo(&tab));
    ASSERT_GE(tab.object_model()->rowCount(), 2);
    const auto* first = tab.object_model()->row_as<ObjectRow>(0);
    ASSERT_TRUE(first);
    // Copied because the name is also used with the second panel, which has a model of its own.
    QString name = first->name;

    tab.set_object_shown(name, false);
    // The preview changes at once, before the write has finished; only the stored copy needs the
    // wait below.
    EXPECT_TRUE(tab.preview()->hidden().contains(name));
    ASSERT_TRUE(test::wait_for([&] { return !tab.writing(); }));
    auto stored = db::session_scope([&](db::Session& s) { return field_preferences::hidden_objects(s, single); });
    EXPECT_EQ(stored.count(name.toStdString()), 1u);

    // A new tab (a new run) reads the hidden ring back.
    TargetFieldPanel again;
    again.show_project(single);
    EXPECT_TRUE(again.preview()->hidden().contains(name));
    again.set_object_shown(name, true);
    ASSERT_TRUE(test::wait_for([&] { return !again.writing(); }));
    // Showing the last hidden object again removes the whole setting row instead of leaving an
    // empty list behind.
    bool row = db::session_scope([](db::Session& s) {
        return s.scalar_int("SELECT COUNT(*) FROM app_setting WHERE \"key\" = 'project_field_hidden_objects'") == 1;
    });
    EXPECT_FALSE(row);

    // Selecting a row highlights it; another project resets the highlight.
    again.object_table()->selectRow(0);
    EXPECT_EQ(again.preview()->highlighted(), name);
    again.show_project(panels);
    EXPECT_FALSE(again.preview()->highlighted());
}

TEST_F(TargetFieldTab, SeveralFieldsAndNamedPanels)
{
    TargetFieldPanel tab;
    tab.show_project(panels);
    ASSERT_TRUE(tab.shown_framing());
    EXPECT_EQ(tab.shown_framing()->panels.size(), 3u);
    EXPECT_TRUE(tab.field_block()->isVisibleTo(&tab));
    EXPECT_EQ(tab.field_model()->rowCount(), 3);
    EXPECT_TRUE(tab.field_table()->isColumnHidden(PANEL_COLUMN));
    EXPECT_TRUE(tab.notes_label()->text().contains("This project covers 3 separate fields"));
    EXPECT_EQ(tab.fact_value(3), "200 mm   (250 mm × 0.8)");

    // A mosaic with named panels shows the "Panel" column.
    int64_t mosaic = project("Veil mosaic");
    // The callback names the projects that make up a mosaic and has to be set before the mosaic is
    // shown. The mosaic has no frames of its own, so its fields come from the two members. For
    // other ids the empty list keeps the column hidden.
    tab.set_panel_ids([&](db::Session&, int64_t id) {
        return id == mosaic ? std::vector<int64_t>{panels, missing} : std::vector<int64_t>{};
    });
    tab.show_project(mosaic);
    EXPECT_FALSE(tab.field_table()->isColumnHidden(PANEL_COLUMN));
}

TEST_F(TargetFieldTab, StatingByHand)
{
    TargetFieldPanel tab;
    int changes = 0;
    QObject::connect(&tab, &TargetFieldPanel::changed, [&] { ++changes; });
    tab.show_project(missing);
    EXPECT_EQ(tab.fact_value(3), "800 mm");

    // With nothing stated, both spin boxes start at the value that means "not stated", and the
    // getters return nothing for it.
    ManualFramingDialog dialog(std::nullopt, std::nullopt);
    EXPECT_FALSE(dialog.focal_length());
    EXPECT_FALSE(dialog.position_angle());
    EXPECT_EQ(dialog.focal_spin()->specialValueText(), "not stated");
    dialog.focal_spin()->setValue(640.0);
    // An angle of zero is a valid statement, north up, and must be stored and shown as such.
    dialog.angle_spin()->setValue(0.0);
    {
        // Stored, and the field read again, off the window's thread.
        test::GuiStatements gui;
        // Passing a filled dialog takes the place of a person typing into it. The wait stays
        // inside the recorder's scope, so statements run on this thread while the result comes
        // back are caught as well.
        tab.state_by_hand(&dialog);
        ASSERT_TRUE(test::wait_for([&] { return !tab.writing(); }));
        // Only the project's own row, to fill the dialog; no write, no frame.
        EXPECT_EQ(gui.statements().find("frame"), std::string::npos) << gui.statements();
        EXPECT_EQ(gui.statements().find("UPDATE"), std::string::npos) << gui.statements();
    }
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(tab.fact_value(3), "640 mm");
    EXPECT_EQ(tab.fact_source(3), "by hand");
    EXPECT_EQ(tab.fact_value(6), "0.0° east of north");
    auto row = db::session_scope([&](db::Session& s) { return *db::get<db::Project>(s, missing); });
    EXPECT_EQ(row.framing_rotation_deg, 0.0);

    ManualFramingDialog withdraw(640.0, 0.0);
    // Zero for the focal length and -1 for the angle withdraw the statements. The angle needs a
    // value below zero because zero is a real angle. Afterwards the header's 800 mm applies again
    // and the angle is unknown.
    withdraw.focal_spin()->setValue(0.0);
    withdraw.angle_spin()->setValue(-1.0);
    tab.state_by_hand(&withdraw);
    ASSERT_TRUE(test::wait_for([&] { return !tab.writing(); }));
    EXPECT_EQ(tab.fact_value(3), "800 mm");
    EXPECT_EQ(tab.fact_value(6), "-");
}

// A cutout server sending a byte now and then never trips the transfer
// timeout; the reply's deadline ends the wait with the usual status and the
// way to try again.
TEST_F(TargetFieldTab, ASlowSkyServerEndsInTryAgain)
{
    test::SkyTestServer server;
    server.set_reply({.body = test::jpeg_bytes(1200, 600), .delivery = test::SkyTestServer::Delivery::Trickle});
    sky::reset_cache_for_tests();
    QSettings().setValue(sky::CUTOUT_URL_SETTING, server.base_url());
    {
        TargetFieldPanel tab;
        // Shortened to one second so the test need not sit through the normal deadline, and set
        // before the project is shown so that it covers the first request.
        tab.preview()->set_reply_deadline_ms(1000);
        tab.resize(1280, 1000);
        tab.show();
        tab.show_project(single);
        // Waiting for the request first proves that the tab reached the server, so the status
        // checked later comes from an attempt that really began.
        ASSERT_TRUE(test::wait_until([&] { return server.requests() == 1; }, 8000));
        // The trickle would last hours; the wait ends with the status.
        ASSERT_TRUE(test::wait_until([&] { return !tab.status_label()->text().startsWith("Loading"); }, 60000));
        EXPECT_EQ(tab.status_label()->text(), "Aladin sky image unavailable. The field diagram remains available.");
        EXPECT_TRUE(tab.retry_button()->isVisibleTo(&tab));
    }
    QSettings().remove(sky::CUTOUT_URL_SETTING);
}

TEST_F(TargetFieldTab, RendersForReview)
{
    // Writes the tab's pictures where KELDARY_SKY_RENDER_DIR points (for a
    // person to look at); otherwise only checks that rendering works.
    QByteArray out_dir = qgetenv("KELDARY_SKY_RENDER_DIR");
    test::SkyTestServer server;
    server.set_reply({.body = test::jpeg_bytes(1200, 600)});
    QTranslator german;
    ASSERT_TRUE(
        german.load(QStringLiteral("keldary_de"), QString::fromStdString((share_dir() / "translations").string())));
    struct Shot {
        const char* name;
        // Pointers, since the table refers to the fixture's ids rather than copying them.
        int64_t* project;
        const char* design;
        bool german, online;
    } shots[] = {
        {"single-dark-en-online", &single, "dark", false, true},
        {"single-light-de-online", &single, "light", true, true},
        {"panels-dark-en-online", &panels, "dark", false, true},
        {"panels-light-de-offline", &panels, "light", true, false},
        {"missing-dark-en-offline", &missing, "dark", false, false},
        {"missing-light-de-online", &missing, "light", true, true},
    };
    for (const auto& shot : shots) {
        SCOPED_TRACE(shot.name);
        sky::reset_cache_for_tests();
        QSettings().setValue(sky::CUTOUT_URL_SETTING, shot.online ? server.base_url() : QString("http://127.0.0.1:9"));
        theme::apply(qApp, shot.design);
        // Installed before the panel is built, so its texts are created in German, and removed
        // only after the inner block has destroyed it.
        if (shot.german) QCoreApplication::installTranslator(&german);
        {
            TargetFieldPanel tab;
            tab.resize(1280, 1000);
            tab.show();
            tab.show_project(*shot.project);
            ASSERT_TRUE(test::wait_until([&] { return !tab.preview()->request_in_flight(); }, 60000));
            // The request can end before the widgets have repainted, so pending events run before
            // the picture is grabbed.
            test::spin_events(50);
            QImage img = tab.grab().toImage();
            EXPECT_FALSE(img.isNull());
            if (!out_dir.isEmpty()) img.save(QString::fromLocal8Bit(out_dir) + "/" + shot.name + ".png");
        }
        if (shot.german) QCoreApplication::removeTranslator(&german);
    }
    // The theme belongs to the application and would otherwise carry over into later tests.
    theme::apply(qApp, "dark");
    QSettings().remove(sky::CUTOUT_URL_SETTING);
}

// A window restored smaller than the one the tab was first laid out in (a
// restart) narrows the figure pane: each value and its source still take the
// lines they need, in both languages.
TEST_F(TargetFieldTab, FiguresStayWholeWhenThePaneNarrows)
{
    QTranslator german;
    ASSERT_TRUE(
        german.load(QStringLiteral("keldary_de"), QString::fromStdString((share_dir() / "translations").string())));
    for (const bool de : {false, true}) {
        SCOPED_TRACE(de ? "de" : "en");
        if (de) QCoreApplication::installTranslator(&german);
        TargetFieldPanel tab;
        // Lets the panel go through showing and layout without putting a window on the screen.
        tab.setAttribute(Qt::WA_DontShowOnScreen);
        tab.resize(1600, 1000);
        tab.show();
        tab.show_project(single);
        test::spin_events(50);
        // The first layout at 1600 pixels matters: the fault to catch is a label keeping the
        // height it was given for the wide pane after its text wraps into more lines.
        tab.resize(760, 1000);
        test::spin_events(50);
        auto* facts = tab.findChild<QWidget*>(QStringLiteral("framingFacts"));
        ASSERT_NE(facts, nullptr);
        int checked = 0;
        for (QLabel* label : facts->findChildren<QLabel*>()) {
            // Only wrapping labels with text that would be visible can be cut off; the others say
            // nothing about the height.
            if (!label->wordWrap() || label->text().isEmpty() || !label->isVisibleTo(&tab)) continue;
            ++checked;
            EXPECT_GE(label->height(), label->heightForWidth(label->width()))
                << label->text().toStdString() << " at " << label->width() << " px";
        }
        // Guards against an empty pass, since the loop would also succeed if the filter skipped
        // every label. Seven rows with a value and a source give up to fourteen.
        EXPECT_GE(checked, 10);
        if (de) QCoreApplication::removeTranslator(&german);
    }
}
