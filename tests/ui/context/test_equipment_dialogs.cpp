/*
 * Builds the component and setup dialogs directly, drives their fields from code and reads the
 * widgets back; no database is involved. The name dialogs take a usage or nothing and answer with
 * trimmed text. SetupDialog takes lists of camera and telescope names, optionally a stored setup,
 * the header values per camera and the setup names already taken. Most of its cases turn on which
 * sensor values the dialog may replace when the camera changes.
 */
#include "ui/context/equipment_dialogs.h"

#include "base/text.h"
#include "modal_answers.h"
#include "support/kit_test_util.h"
#include "ui/kit/components.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

using namespace keldary;
using namespace keldary::ui;

namespace {

// The counts are fixed filler that no test here checks. Without a canonical name the usage stands
// for an unconfirmed component, and the dialog then falls back to the raw name.
equipment::EquipmentUsage camera_usage(const std::string& raw, std::optional<std::string> canonical = std::nullopt)
{
    equipment::EquipmentUsage u;
    u.kind = equipment::INSTRUMENT;
    u.raw_name = raw;
    u.canonical_name = std::move(canonical);
    u.frames = 30;
    u.lights = 20;
    u.nights = 4;
    return u;
}

// Each key covers one way the header values can be usable or not: one value of each at 1 × 1, the
// same values but also 2 × 2 frames, two resolutions with one pixel size, and a pixel size with
// three decimals. "Plain" is left out on purpose, so the tests can use it as a camera without
// facts.
std::map<QString, equipment::CameraHeaderValues> camera_facts()
{
    std::map<QString, equipment::CameraHeaderValues> facts;
    facts["Unbinned"] = {{{960, 600}}, {3.75}, {{1, 1}}, {}, {}};
    facts["Binned"] = {{{960, 600}}, {3.75}, {{1, 1}, {2, 2}}, {}, {}};
    facts["TwoSizes"] = {{{960, 600}, {4144, 2822}}, {2.9}, {}, {"RGGB"}, {}};
    facts["Fine"] = {{}, {3.756}, {}, {}, {}};
    return facts;
}

// The three sensor fields as one value, so a case can be compared in a single check. Zero means
// the field is not specified.
struct Sensor {
    int width, height;
    double pixel;
    bool operator==(const Sensor&) const = default;
};
// GoogleTest prints a failed comparison through this operator. It has to sit in the same namespace
// as Sensor to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& os, const Sensor& s)
{
    return os << s.width << " x " << s.height << " @ " << s.pixel;
}
Sensor sensor_of(const SetupDialog& d)
{
    return {d.sensor_width->value(), d.sensor_height->value(), d.pixel_size->value()};
}

}  // namespace

TEST(EquipmentDialog, SaysWhereTheProposalComesFrom)
{
    auto usage = camera_usage("zwo asi 2600", std::string("ZWO ASI2600MM"));
    // The proposal goes before the name already confirmed: the field opens with the "Pro" spelling
    // although the usage carries "ZWO ASI2600MM".
    EquipmentDialog near(usage, {std::string("ZWO ASI2600MM Pro"), equipment::FROM_CONFIRMED});
    EXPECT_EQ(near.windowTitle(), "Camera name");
    EXPECT_EQ(near.provenance()->text(),
              QString::fromUtf8("Proposed because it is a near miss for “ZWO ASI2600MM Pro”, "
                                "which you have already confirmed for another spelling in "
                                "this archive."));
    EXPECT_EQ(near.name_field()->text(), "ZWO ASI2600MM Pro");
    // An earlier note is never shown, and an empty note is stored as none.
    EXPECT_TRUE(near.note_field()->text().isEmpty());
    EXPECT_EQ(near.notes(), std::nullopt);
    near.note_field()->setText("  bought 2023 ");
    EXPECT_EQ(near.notes(), "bought 2023");

    EquipmentDialog plain(usage, {});
    EXPECT_EQ(plain.provenance()->text(), "Nothing in the archive suggests a name for this one.");
    EXPECT_EQ(plain.name_field()->text(), "ZWO ASI2600MM");  // the confirmed name
    // A no-break space counts as blank too, so a name made only of such characters must not enable
    // OK.
    plain.name_field()->setText(QString::fromUtf8(" \u00a0 "));
    EXPECT_FALSE(plain.ok_button()->isEnabled());
    plain.name_field()->setText(" Cam ");
    EXPECT_TRUE(plain.ok_button()->isEnabled());
    EXPECT_EQ(plain.canonical_name(), "Cam");

    // For a telescope that is really a mount there is a reason but no proposed name. With no
    // confirmed name either, the field shows the raw header string.
    auto mount = camera_usage("EQ6-R");
    mount.kind = equipment::TELESCOPE;
    EquipmentDialog mount_dialog(mount, {std::nullopt, equipment::FROM_MOUNT});
    EXPECT_EQ(mount_dialog.windowTitle(), "Telescope name");
    EXPECT_TRUE(mount_dialog.provenance()->text().endsWith(QString::fromUtf8("so nothing is proposed here.")));
    EXPECT_EQ(mount_dialog.name_field()->text(), "EQ6-R");
}

TEST(NewEquipmentDialog, OffersTheFourKinds)
{
    NewEquipmentDialog d;
    EXPECT_EQ(d.windowTitle(), "Add component");
    ASSERT_EQ(d.kind_box()->count(), 4);
    EXPECT_EQ(d.kind_box()->itemText(1), "Camera");
    EXPECT_EQ(d.component_kind(), "telescope");
    EXPECT_FALSE(d.ok_button()->isEnabled());
    // The label and the stored kind differ: the item reads "Camera" while component_kind() answers
    // "instrument".
    d.kind_box()->setCurrentIndex(1);
    d.name_field()->setText("  Filter wheel  ");
    EXPECT_TRUE(d.ok_button()->isEnabled());
    EXPECT_EQ(d.component_kind(), "instrument");
    EXPECT_EQ(d.component_name(), "Filter wheel");
}

TEST(SetupDialog, SensorFieldsFollowTheCamera)
{
    // A step either switches the camera ("camera") or types into a field.
    struct Step {
        enum { Camera, Width, Pixel, Button } what;
        QString camera;
        double value = 0;
    };
    // Without editing, the dialog starts a new setup on the camera in first. With editing, it
    // opens a stored setup of 100 x 50 @ 1.5 whose camera is first. A filled value follows the
    // camera only while the field still equals it: 960 typed over with 1000 stays when "Plain" is
    // chosen, while the height goes from 600 to 0. In "Fine" the box turns 3.756 into 3.76, which
    // no longer equals the offered value, so it stays as well.
    struct Case {
        const char* name;
        bool editing;
        QString first;
        std::vector<Step> steps;
        Sensor expected;
    } cases[] = {
        {"opens filled from the first camera", false, "Unbinned", {}, {960, 600, 3.75}},
        {"a camera without facts empties what was filled", false, "Unbinned", {{Step::Camera, "Plain"}}, {0, 0, 0.0}},
        {"a typed value stays", false, "Unbinned", {{Step::Width, {}, 1000}, {Step::Camera, "Plain"}}, {1000, 0, 0.0}},
        {"binned frames offer nothing", false, "Binned", {}, {0, 0, 0.0}},
        {"two resolutions offer the pixel size only", false, "TwoSizes", {}, {0, 0, 2.9}},
        {"filled values follow to the next camera", false, "Unbinned", {{Step::Camera, "TwoSizes"}}, {0, 0, 2.9}},
        {"a value the box rounded is not followed", false, "Fine", {{Step::Camera, "Plain"}}, {0, 0, 3.76}},
        {"a typed pixel size that equals nothing stays",
         false,
         "Unbinned",
         {{Step::Pixel, {}, 4.63}, {Step::Camera, "TwoSizes"}},
         {0, 0, 4.63}},
        {"back and forth restores",
         false,
         "Unbinned",
         {{Step::Camera, "Plain"}, {Step::Camera, "Unbinned"}},
         {960, 600, 3.75}},
        {"editing leaves the fields alone", true, "Unbinned", {{Step::Camera, "TwoSizes"}}, {100, 50, 1.5}},
        {"editing: the button forces",
         true,
         "Unbinned",
         {{Step::Camera, "Unbinned"}, {Step::Button}},
         {960, 600, 3.75}},
        {"the button keeps what has no suggestion", true, "TwoSizes", {{Step::Button}}, {100, 50, 2.9}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::optional<equipment::SetupUsage> setup;
        if (c.editing) {
            // The stored sensor values differ from those of every camera in camera_facts(), so any
            // unwanted filling shows up in the result.
            setup = equipment::SetupUsage{};
            setup->setup_id = 5;
            setup->name = "Rig";
            setup->camera_name = to_std(c.first);
            setup->telescope_name = "Scope";
            setup->color = "#123456";
            setup->sensor_width_px = 100;
            setup->sensor_height_px = 50;
            setup->pixel_size_um = 1.5;
        }
        // A new setup opens on the first camera in the list, which is why c.first leads it even
        // where that repeats a later entry.
        SetupDialog d({c.first, "Plain", "Unbinned", "TwoSizes"}, {"Scope"}, setup, nullptr, camera_facts());
        for (const auto& step : c.steps) {
            switch (step.what) {
            // Setting the text works for listed and unlisted names alike, so one kind of step
            // covers both.
            case Step::Camera: d.camera->setEditText(step.camera); break;
            case Step::Width: d.sensor_width->setValue(int(step.value)); break;
            case Step::Pixel: d.pixel_size->setValue(step.value); break;
            // The button overwrites stored values, but only those with a suggestion: for
            // "TwoSizes" 1.5 becomes 2.9 and 100 x 50 stays.
            case Step::Button: d.use_values_button()->click(); break;
            }
        }
        EXPECT_EQ(sensor_of(d), c.expected);
    }
}

TEST(SetupDialog, CameraFactsCardAndButton)
{
    // "Binned" comes first, so the dialog opens on a camera whose facts can be shown but not
    // transferred.
    SetupDialog d({"Binned", "TwoSizes"}, {}, std::nullopt, nullptr, camera_facts());
    EXPECT_EQ(d.windowTitle(), "New setup");
    EXPECT_EQ(d.color->color(), "#8b6fcf");
    EXPECT_TRUE(d.telescope->currentText().isEmpty());
    EXPECT_FALSE(d.use_values_button()->isEnabled());
    EXPECT_EQ(d.use_values_button()->toolTip(), "Only unambiguous values from unbinned frames can be transferred.");
    EXPECT_EQ(d.camera_facts()->text(),
              QString::fromUtf8("Resolution (NAXIS1/2): 960 × 600 px\nPixel size (XPIXSZ): "
                                "3.75 µm\nBinning (XBINNING/YBINNING): 1 × 1, 2 × 2"));
    // One unambiguous value is enough to enable the button; here it is the pixel size, although
    // the resolution is ambiguous.
    d.camera->setEditText("TwoSizes");
    EXPECT_TRUE(d.use_values_button()->isEnabled());
    EXPECT_TRUE(d.use_values_button()->toolTip().isEmpty());
    // With no facts at all the card already gives the reason, so the disabled button carries no
    // tooltip.
    d.camera->setEditText("Typed by hand");
    EXPECT_EQ(d.camera_facts()->text(), "No sensor values are known from this camera's FITS headers.");
    EXPECT_FALSE(d.use_values_button()->isEnabled());
    EXPECT_TRUE(d.use_values_button()->toolTip().isEmpty());
    EXPECT_EQ(d.sensor_width->text(), "not specified");
    EXPECT_EQ(d.reducer->text(), "none");
}

TEST(SetupDialog, EditingShowsTheStoredNames)
{
    equipment::SetupUsage s;
    s.setup_id = 2;
    s.name = "Travel";
    s.camera_name = "Old camera";
    s.telescope_name = "Lens";
    s.color = "#aabbcc";
    s.focal_reducer = 0.8;
    // Neither stored name is in the lists handed over. The dialog must still show them, or saving
    // an unrelated edit would silently change the camera or telescope.
    SetupDialog d({"Other"}, {"Scope"}, s);
    EXPECT_EQ(d.windowTitle(), "Edit setup");
    EXPECT_EQ(d.name->text(), "Travel");
    EXPECT_EQ(d.camera->currentText(), "Old camera");
    EXPECT_EQ(d.telescope->currentText(), "Lens");
    EXPECT_EQ(d.color->color(), "#aabbcc");
    EXPECT_DOUBLE_EQ(d.reducer->value(), 0.8);
}

TEST(SetupDialog, SaveNeedsNamesAndRefusesATakenName)
{
    SetupDialog d({"Cam"}, {""}, std::nullopt, nullptr, {}, {"Main"});
    // The trailing blank is ignored in the comparison, so "Main " collides with the taken "Main".
    d.name->setText("Main ");
    d.telescope->setEditText("");
    d.accept();  // blank telescope: stays open without a word
    // A QDialog's result is Rejected from the start, so this shows that accept() did not go
    // through.
    EXPECT_EQ(d.result(), QDialog::Rejected);
    d.telescope->setEditText("Scope");

    test::ModalAnswers answers;
    // Queued before accept() because the message box blocks until it is answered.
    answers.then_button(QMessageBox::Ok);
    d.accept();
    ASSERT_EQ(answers.seen().size(), 1u);
    EXPECT_EQ(answers.seen()[0].title, "Setup name taken");
    EXPECT_EQ(answers.seen()[0].text,
              QString::fromUtf8("Another setup is already called “Main”. Choose another name."));
    EXPECT_EQ(d.result(), QDialog::Rejected);
    EXPECT_EQ(d.name->text(), "Main ");  // what was typed stays

    d.name->setText("main");  // names compare exactly, as the catalogue does
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
}

TEST(SetupDialog, APointFromADataSheetIsADecimalInGerman)
{
    const QLocale previous;
    // Set before the dialog is built, because widgets take the default locale when they are
    // created. In German the comma is the decimal sign and the point groups thousands.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SetupDialog d({"Plain"}, {"Scope"}, std::nullopt, nullptr, camera_facts());
    d.setAttribute(Qt::WA_DontShowOnScreen);
    d.show();
    struct Case {
        const char* name;
        QDoubleSpinBox* box;
        const char* typed;
        double value;
    };
    const Case cases[] = {
        {"pixel size", d.pixel_size, "3.76", 3.76},
        {"reducer", d.reducer, "0.8", 0.8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit* field = c.box->findChild<QLineEdit*>();
        field->setFocus();
        // The reducer opens on the text "none"; selecting everything lets the first key replace
        // it.
        field->selectAll();
        for (const QChar key : QString::fromLatin1(c.typed)) {
            // Keys are sent one by one so that the text passes through the box's input checks,
            // which setValue() would skip.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(key));
            QCoreApplication::sendEvent(field, &press);
        }
        // Turns the typed text into the value now, without waiting for Enter or a loss of focus.
        c.box->interpretText();
        EXPECT_NEAR(c.box->value(), c.value, 1e-9) << c.box->text().toStdString();
    }
    // The default locale is shared by the whole process, so later tests need it back. The loop
    // uses only EXPECT checks, which do not return early, so this line is reached after a failed
    // check too.
    QLocale::setDefault(previous);
}
