/*
 * Three dialogs are laid out in their constructors and kept from acceptance while a required text
 * is blank. Two of them tie the OK button to the name field; the setup dialog checks in its
 * accept() override instead, where it also turns away a name in use. In the setup dialog the
 * camera text drives the rest: a change looks up that camera's header values, rewrites the facts
 * label and, for a new setup, refills the sensor fields through suggested_sensor() and
 * apply_suggestion(). Zero stands for "not given" in the numeric fields throughout.
 */
#include "ui/context/equipment_dialogs.h"

#include "base/text.h"
#include "ui/context/equipment_inventory.h"
#include "ui/kit/components.h"
#include "ui/kit/decimal_box.h"
#include "ui/kit/theme.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

namespace keldary::ui {

namespace {

// The context string is part of Qt's lookup key, so a text moved to another dialog has to go
// through that dialog's helper; otherwise the lookup misses and the source text is shown
// untranslated.
QString tr_confirm(const char* text) { return QCoreApplication::translate("EquipmentDialog", text); }
QString tr_new(const char* text) { return QCoreApplication::translate("NewEquipmentDialog", text); }
QString tr_setup(const char* text) { return QCoreApplication::translate("SetupDialog", text); }

// A null role leaves the dynamic property unset; otherwise it must be Latin-1 text.
QLabel* wrapped(const QString& text, const char* role, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    if (role) label->setProperty("role", QString::fromLatin1(role));
    return label;
}

// The translator comes in as a function pointer so that the same four words are looked up in the
// context of the dialog that asks. A kind outside the four is shown as it is stored.
QString kind_word(const std::string& kind, QString (*tr)(const char*))
{
    if (kind == equipment::TELESCOPE) return tr("Telescope");
    if (kind == equipment::INSTRUMENT) return tr("Camera");
    if (kind == equipment::MOUNT) return tr("Mount");
    if (kind == equipment::ACCESSORY) return tr("Accessory");
    return to_q(kind);
}

}  // namespace

// ---------------------------------------------------------------------------
// EquipmentDialog
// ---------------------------------------------------------------------------

EquipmentDialog::EquipmentDialog(const equipment::EquipmentUsage& usage, const equipment::Suggestion& suggestion,
                                 QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("equipmentDialog"));
    // The kind is put in through a placeholder after translation, so a translation can place the
    // word wherever its grammar wants it.
    setWindowTitle(tr_confirm("{kind} name").replace(QStringLiteral("{kind}"), kind_word(usage.kind, tr_confirm)));
    setMinimumWidth(460);
    auto* layout = new QVBoxLayout(this);

    auto* raw = new QLabel(to_q(usage.raw_name), this);
    QFont bold = raw->font();
    bold.setBold(true);
    raw->setFont(bold);
    raw->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(raw);

    // One translate() call can inflect for one number only, so the sentence takes the light count
    // and the other two counts are translated apart and put in afterwards. With 120 frames, 100
    // lights and 3 nights, the outer call fills %Ln with 100, then {frames} becomes the text for
    // 120 and {nights} the text for 3. Turning the counts into one call would lose two of the
    // plural forms.
    auto* counts = wrapped(
        QCoreApplication::translate("EquipmentDialog", "{frames}, %Ln of them light(s), across {nights}.", nullptr,
                                    int(usage.lights))
            .replace(QStringLiteral("{frames}"),
                     QCoreApplication::translate("EquipmentDialog", "%Ln frame(s)", nullptr, int(usage.frames)))
            .replace(QStringLiteral("{nights}"),
                     QCoreApplication::translate("EquipmentDialog", "%Ln session(s)", nullptr, int(usage.nights))),
        nullptr, this);
    counts->setEnabled(false);
    layout->addWidget(counts);

    // The two known sources have their own sentence; any other source falls through to the last
    // one, so a new source value needs a branch here to be explained.
    QString source;
    if (suggestion.source == equipment::FROM_CONFIRMED)
        source = tr_confirm("Proposed because it is a near miss for “{name}”, which you have already confirmed for "
                            "another spelling in this archive.")
                     .replace(QStringLiteral("{name}"), to_q(suggestion.canonical_name.value_or(std::string())));
    else if (suggestion.source == equipment::FROM_MOUNT)
        source = tr_confirm("This looks like a mount rather than a telescope. Capture software writes the mount into "
                            "TELESCOP, and what the telescope actually was is not in the file — so nothing is "
                            "proposed here.");
    else
        source = tr_confirm("Nothing in the archive suggests a name for this one.");
    provenance_ = wrapped(source, nullptr, this);
    provenance_->setObjectName(QStringLiteral("equipmentProvenance"));
    layout->addWidget(provenance_);

    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("equipmentName"));
    name_->setPlaceholderText(tr_confirm("the name this should be filed under"));
    // The first name present wins: the suggestion, then the name already on record, then the raw
    // header string. With no suggestion and no recorded name, the field therefore starts with the
    // raw string, and pressing OK files the spelling under itself.
    name_->setText(to_q(suggestion.canonical_name.value_or(usage.canonical_name.value_or(usage.raw_name))));
    layout->addWidget(name_);
    note_ = new QLineEdit(this);
    note_->setObjectName(QStringLiteral("equipmentNote"));
    note_->setPlaceholderText(tr_confirm("note, optional"));
    layout->addWidget(note_);

    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // OK follows the text on each edit. The check is also run once by hand, since the field was
    // filled before the signal was connected and that change went unnoticed. It needs the button
    // box, so it has to stay below its creation.
    const auto check = [this] { ok_button()->setEnabled(!is_blank(name_->text())); };
    connect(name_, &QLineEdit::textChanged, this, check);
    check();
}

// Qt hands back the button for a standard role, or null when the box was built without it, so the
// Ok flag in the constructor must stay.
QPushButton* EquipmentDialog::ok_button() const { return buttons_->button(QDialogButtonBox::Ok); }

std::string EquipmentDialog::canonical_name() const { return trim(to_std(name_->text())); }

// A note of nothing but spaces counts as no note, which callers see as nullopt and not as an empty
// string.
std::optional<std::string> EquipmentDialog::notes() const
{
    const std::string text = trim(to_std(note_->text()));
    if (text.empty()) return std::nullopt;
    return text;
}

// ---------------------------------------------------------------------------
// NewEquipmentDialog
// ---------------------------------------------------------------------------

NewEquipmentDialog::NewEquipmentDialog(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("newEquipmentDialog"));
    setWindowTitle(tr_new("Add component"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr_new("Component type"), this));
    kind_ = new QComboBox(this);
    // The translated word is for display only. The stored kind travels as item data, and
    // component_kind() reads that, so the language in use has no effect on what is saved.
    for (const auto& kind : equipment::kinds()) kind_->addItem(kind_word(kind, tr_new), to_q(kind));
    layout->addWidget(kind_);
    layout->addWidget(new QLabel(tr_new("Name"), this));
    name_ = new QLineEdit(this);
    name_->setPlaceholderText(tr_new("Manufacturer and model"));
    layout->addWidget(name_);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons_);
    connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // The field starts empty and no edit has happened yet, so the first check by hand is what
    // disables OK when the dialog opens.
    const auto check = [this] { ok_button()->setEnabled(!is_blank(name_->text())); };
    connect(name_, &QLineEdit::textChanged, this, check);
    check();
}

QPushButton* NewEquipmentDialog::ok_button() const { return buttons_->button(QDialogButtonBox::Ok); }
std::string NewEquipmentDialog::component_kind() const { return to_std(kind_->currentData().toString()); }
std::string NewEquipmentDialog::component_name() const { return trim(to_std(name_->text())); }

// ---------------------------------------------------------------------------
// SetupDialog
// ---------------------------------------------------------------------------

SensorSuggestion suggested_sensor(const equipment::CameraHeaderValues& values)
{
    // A single binned mode rules out all suggestions. The lists of resolutions, pixel sizes and
    // binnings are separate, so nothing tells which resolution belongs to which binning: with 1×1
    // and 2×2 on record, the result is empty. An empty list of binnings passes.
    for (const auto& [x, y] : values.binnings)
        if (x != 1 || y != 1) return {};
    SensorSuggestion out;
    // Resolution and pixel size are judged apart. Two resolutions and one pixel size of 3.76 give
    // no width or height but still a pixel size of 3.76.
    if (values.resolutions.size() == 1) {
        out.width = values.resolutions.front().first;
        out.height = values.resolutions.front().second;
    }
    if (values.pixel_sizes_um.size() == 1) out.pixel_size = values.pixel_sizes_um.front();
    return out;
}

// The order matters here: ranges before stored values, all fields before the signals, and
// camera_changed() last, because it reads and writes nearly everything built above it.
SetupDialog::SetupDialog(const QStringList& cameras, const QStringList& telescopes,
                         const std::optional<equipment::SetupUsage>& setup, QWidget* parent,
                         std::map<QString, equipment::CameraHeaderValues> camera_headers, QStringList taken_names)
    : QDialog(parent), camera_headers_(std::move(camera_headers)), taken_names_(std::move(taken_names)),
      editing_(setup.has_value())
{
    setObjectName(QStringLiteral("setupDialog"));
    setWindowTitle(editing_ ? tr_setup("Edit setup") : tr_setup("New setup"));
    setMinimumWidth(440);
    auto* layout = new QVBoxLayout(this);

    auto* form = new FormLayout();
    name = new QLineEdit(setup ? to_q(setup->name) : QString(), this);
    name->setPlaceholderText(tr_setup("For example: Widefield rig"));
    form->addRow(tr_setup("Setup name"), name);
    camera = new QComboBox(this);
    camera->setEditable(true);
    // Filling an empty combo box selects its first entry, so a new setup opens with the first
    // camera chosen and, through the call at the end, with that camera's suggestions.
    camera->addItems(cameras);
    form->addRow(tr_setup("Camera"), camera);
    telescope = new QComboBox(this);
    telescope->setEditable(true);
    telescope->addItems(telescopes);
    form->addRow(tr_setup("Telescope / optic"), telescope);
    color = new ColorButton(setup ? to_q(setup->color) : to_q(equipment::DEFAULT_SETUP_COLOR), this);
    form->addRow(tr_setup("Colour"), color);
    // Both boxes are editable, so a stored name that is no longer among the listed components is
    // still shown and kept.
    if (setup) {
        camera->setEditText(to_q(setup->camera_name));
        telescope->setEditText(to_q(setup->telescope_name));
    }
    layout->addLayout(form);
    layout->addWidget(wrapped(tr_setup("A setup is a named camera and telescope combination. Mounts and additional "
                                       "components can be added to this model later."),
                              "muted", this));

    auto* heading = new QLabel(tr_setup("Sensor and light path"), this);
    heading->setObjectName(QStringLiteral("dashboardHeading"));
    layout->addWidget(heading);
    auto* card = new Card(QStringLiteral("quiet"), this);
    card->add(wrapped(tr_setup("Recognised in FITS headers"), "strong", card));
    facts_ = card->add(wrapped(QString(), "muted", card));
    facts_->setObjectName(QStringLiteral("setupCameraHeaderValues"));
    use_values_ = card->add(new QPushButton(tr_setup("Use recognised sensor values"), card));
    use_values_->setObjectName(QStringLiteral("useCameraHeaderValues"));
    // Push buttons in a dialog are auto-default, so Return could press this one while it has the
    // focus, overwriting sensor fields where Save was meant.
    use_values_->setAutoDefault(false);
    layout->addWidget(card);

    auto* sensor = new FormLayout();
    const QString not_specified = tr_setup("not specified");
    sensor_width = new QSpinBox(this);
    // Qt shows the special text in place of the minimum value, so 0 has to remain the lower bound
    // for "not specified" to appear. The page turns that 0 back into an absent value.
    sensor_width->setRange(0, 100000);
    sensor_width->setSuffix(QStringLiteral(" px"));
    sensor_width->setSpecialValueText(not_specified);
    sensor->addRow(tr_setup("Sensor width"), sensor_width);
    sensor_height = new QSpinBox(this);
    sensor_height->setRange(0, 100000);
    sensor_height->setSuffix(QStringLiteral(" px"));
    sensor_height->setSpecialValueText(not_specified);
    sensor->addRow(tr_setup("Sensor height"), sensor_height);
    pixel_size = new DecimalBox(this);
    pixel_size->setRange(0.0, 100.0);
    // Two decimals also limit what a suggestion can put in: 3.759 is held as 3.76.
    // apply_suggestion() compares the two and then treats the field as not its own.
    pixel_size->setDecimals(2);
    pixel_size->setSingleStep(0.01);
    pixel_size->setSuffix(QStringLiteral(" µm"));
    pixel_size->setSpecialValueText(not_specified);
    sensor->addRow(tr_setup("Pixel size"), pixel_size);
    reducer = new DecimalBox(this);
    reducer->setRange(0.0, 10.0);
    reducer->setDecimals(2);
    reducer->setSingleStep(0.05);
    reducer->setSuffix(QStringLiteral(" ×"));
    // A factor of 0 means that no reducer is set, not a focal length of zero.
    reducer->setSpecialValueText(tr_setup("none"));
    sensor->addRow(tr_setup("Reducer / Barlow"), reducer);
    // This has to follow setRange(): a fresh QSpinBox stops at 99, so a stored width of 6000 would
    // be cut to 99.
    if (setup) {
        sensor_width->setValue(static_cast<int>(setup->sensor_width_px.value_or(0)));
        sensor_height->setValue(static_cast<int>(setup->sensor_height_px.value_or(0)));
        pixel_size->setValue(setup->pixel_size_um.value_or(0.0));
        reducer->setValue(setup->focal_reducer.value_or(0.0));
    }
    layout->addLayout(sensor);
    layout->addWidget(wrapped(tr_setup("Optional, and only ever used where the FITS header is silent. The reducer or "
                                       "Barlow is a factor on the focal length the header states — leave it empty "
                                       "when your capture software already writes the reduced focal length."),
                              "muted", this));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // Save goes through the override, which may keep the dialog open; the base class would close
    // it unchecked.
    connect(buttons, &QDialogButtonBox::accepted, this, &SetupDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(use_values_, &QPushButton::clicked, this, [this] { apply_suggestion(true); });
    // The signal fires for picked entries and for each typed character alike. While a name is half
    // typed the lookup finds nothing, so values the dialog filled in for a new setup go back to 0
    // and return once the text matches a known camera.
    connect(camera, &QComboBox::currentTextChanged, this, [this](const QString&) { camera_changed(); });
    // Nothing above reached the handler, as the signal was not yet connected, so the first state
    // is set by hand.
    camera_changed();
}

// The lookup takes the text exactly as it stands, without trimming or case folding. A camera that
// is not found is handled like one without any header values.
void SetupDialog::camera_changed()
{
    const auto found = camera_headers_.find(camera->currentText());
    const equipment::CameraHeaderValues values =
        found == camera_headers_.end() ? equipment::CameraHeaderValues{} : found->second;
    const auto rows = camera_header_rows(values);
    if (rows.empty()) {
        facts_->setText(tr_setup("No sensor values are known from this camera's FITS headers."));
    } else {
        QStringList lines;
        for (const auto& row : rows) lines << row.label + QStringLiteral(": ") + row.values.join(QStringLiteral(", "));
        facts_->setText(lines.join(QLatin1Char('\n')));
    }
    const auto suggestion = suggested_sensor(values);
    // This asks whether a suggestion is present, so one field out of three is enough to enable the
    // button.
    const bool any = suggestion.width || suggestion.height || suggestion.pixel_size;
    use_values_->setEnabled(any);
    // The tooltip is for the puzzling case, where facts are listed but none can be used. With no
    // facts at all, the label already says so.
    use_values_->setToolTip(!rows.empty() && !any
                                ? tr_setup("Only unambiguous values from unbinned frames can be transferred.")
                                : QString());
    // An existing setup keeps its stored numbers when the camera changes; there the button is the
    // one way to bring in suggestions.
    if (!editing_) apply_suggestion(false);
}

void SetupDialog::apply_suggestion(bool force)
{
    const auto found = camera_headers_.find(camera->currentText());
    const auto suggestion =
        suggested_sensor(found == camera_headers_.end() ? equipment::CameraHeaderValues{} : found->second);
    // Written once for whole and decimal boxes; V is the type of the remembered value. Take a new
    // setup with width 0 and a camera suggesting 6000: the last branch fills in 6000 and remembers
    // it. A change to a camera without a suggestion finds 6000 still there and resets it to 0. Had
    // 5000 been typed meanwhile, no branch would match and 5000 would stay.
    const auto step = [force](auto* box, auto suggested, auto& applied) {
        using V = std::remove_reference_t<decltype(applied)>;
        // With `force` but no suggestion for this field, the later branches still apply, so a
        // number left over from the previous camera is cleared while a typed one stays.
        if (force && suggested)
            box->setValue(*suggested);
        else if (applied != V(0) && box->value() == applied)
            box->setValue(suggested ? *suggested : V(0));
        else if (suggested && box->value() == V(0))
            box->setValue(*suggested);
        // A value the box had to round or clamp is not the dialog's own.
        applied = suggested && box->value() == *suggested ? V(*suggested) : V(0);
    };
    step(sensor_width, suggestion.width, applied_width_);
    step(sensor_height, suggestion.height, applied_height_);
    step(pixel_size, suggestion.pixel_size, applied_pixel_);
}

// A blank name, camera or telescope leaves the dialog open without a message.
void SetupDialog::accept()
{
    const QString trimmed = trim(name->text());
    if (trimmed.isEmpty() || is_blank(camera->currentText()) || is_blank(telescope->currentText())) return;
    // The catalogue refuses a second setup of the same name; say so while the
    // person can still choose another one.
    if (taken_names_.contains(trimmed)) {
        QMessageBox::warning(this, tr_setup("Setup name taken"),
                             tr_setup("Another setup is already called “{name}”. Choose another name.")
                                 .replace(QStringLiteral("{name}"), trimmed));
        return;
    }
    // The base call is what closes the dialog with the Accepted result that the page waits for.
    QDialog::accept();
}

}  // namespace keldary::ui
