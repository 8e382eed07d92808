/*
 * Builds the form for one observing site, fills it from an existing site or with defaults for a
 * new one, and turns it back into a name and a set of values. The shorter constructor delegates to
 * the full one with an empty list and then starts a background read; the list it gets and the one
 * it reads both go through take_known, which may therefore run twice on one dialog. Save goes
 * through accept, which checks the fields in a fixed order and closes the dialog only when they
 * pass, so a caller runs the dialog first and asks for result_values afterwards.
 */
#include "ui/context/site_dialog.h"

#include "base/logs.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/features.h"
#include "domain/context/palette.h"
#include "ui/context/location_picker.h"
#include "ui/kit/components.h"
#include "ui/window/background_job.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

namespace keldary::ui {

namespace {

QString tr_site(const char* text) { return QCoreApplication::translate("SiteDialog", text); }

// A missing box and a box at its special value both give nullopt, so the -1 that marks "none"
// never gets into the stored values. The threshold boxes are null until add_thresholds has run.
std::optional<double> unless_unset(const SkyValueBox* box)
{
    if (!box || box->unset()) return std::nullopt;
    return box->value();
}

}  // namespace

SkyValueBox::SkyValueBox(double maximum, const QString& special_text, QWidget* parent) : DecimalBox(parent)
{
    setRange(UNSET, maximum);
    setDecimals(2);
    setSingleStep(0.05);
    // Qt shows this text instead of the number while the value equals the minimum, so UNSET has to
    // stay the lower end of the range.
    setSpecialValueText(special_text);
    setValue(UNSET);
}

void SkyValueBox::stepBy(int steps)
{
    // No sky is darker than a few mag/arcsec² below the floor; stepping across
    // that gap would save a value that shuts (or opens) every window.
    if (steps > 0 && value() < FLOOR) {
        // The jump to the floor uses up one step. Three steps up from "none" give 10.00 here, and
        // the base class adds the other two: 10.10.
        setValue(FLOOR);
        if (--steps == 0) return;
    } else if (steps < 0 && value() > UNSET && value() + steps * singleStep() < FLOOR) {
        // Taken when the step would end below the floor: one step down from 10.00 would give 9.95,
        // ten down from 10.10 would give 9.60, and both become "none".
        setValue(UNSET);
        return;
    }
    QDoubleSpinBox::stepBy(steps);
}

CoordinateBox::CoordinateBox(double limit, QWidget* parent) : DecimalBox(parent)
{
    setRange(-limit, limit);
    // About 0.1 m: what a map pick or a typed position holds is kept as given.
    setDecimals(6);
    setSuffix(QStringLiteral(" °"));
}

QString CoordinateBox::textFromValue(double value) const
{
    // The user's decimal sign, and only the decimals the position has.
    QString text = locale().toString(value, 'f', decimals());
    // Zeros are cut only behind a decimal sign, so those of a whole number survive: 50.000000
    // loses six zeros and then the sign and reads 50, while 10.250000 reads 10.25.
    const QString point = locale().decimalPoint();
    if (text.contains(point)) {
        while (text.endsWith(QLatin1Char('0'))) text.chop(1);
        if (text.endsWith(point)) text.chop(point.size());
    }
    return text;
}

const QStringList& SiteDialog::common_timezones()
{
    // These are suggestions only: the box that shows them is editable, and accept checks the name
    // that stands in it. The empty first entry is the choice of no zone.
    static const QStringList zones{QString(), QStringLiteral("Europe/Berlin"), QStringLiteral("Europe/London"),
                                   QStringLiteral("UTC"), QStringLiteral("Africa/Windhoek")};
    return zones;
}

// Delegating first means that every widget exists before the read can answer. Only this
// constructor sets read_job_, so loading() is false from the start in a dialog built with the
// other one.
SiteDialog::SiteDialog(const std::optional<sites::SiteUsage>& site, QWidget* parent)
    : SiteDialog(site, {}, false, parent)
{
    using Known = std::pair<std::vector<sites::SiteUsage>, bool>;
    read_job_ = new BackgroundJob(QStringLiteral("site-dialog-read"), this);
    read_job_->set_stops_statements(true);
    connect(read_job_, &BackgroundJob::finished, this, [this](const QVariant& result) {
        log::guard([&] {
            const auto known = result.value<Known>();
            take_known(known.first, known.second);
            // The flag is cleared before accept runs, so a refused Save is not repeated. accept
            // asks loading() again: the job must no longer count as loading when it emits this
            // signal, or the Save would only be noted once more.
            if (std::exchange(accept_asked_, false)) accept();
        });
    });
    connect(read_job_, &BackgroundJob::failed, this, [this](const QString& message) {
        log::get("keldary.ui.sites")
            .error("reading the other sites for the site dialog failed: " + message.toStdString());
        // What the dialog shows stands; a Save asked for is not lost.
        if (std::exchange(accept_asked_, false)) log::guard([&] { accept(); });
    });
    // The work captures nothing of the dialog, because it does not run on the window's thread. It
    // opens its own session and returns both answers as one value, which the finished handler
    // unpacks.
    read_job_->start([](JobContext&) {
        return QVariant::fromValue(db::session_scope([](db::Session& s) {
            return Known{sites::inventory(s), features::orbel_enabled(s)};
        }));
    });
}

// Builds the widgets, fills them from the site, takes in the other sites and then sizes the
// dialog. The order matters: take_known uses the colour button, the hint and the form rows, and
// fit_contents measures the finished layout.
SiteDialog::SiteDialog(const std::optional<sites::SiteUsage>& site, const std::vector<sites::SiteUsage>& known,
                       bool orbel, QWidget* parent)
    : QDialog(parent), site_(site), has_location_(site.has_value())
{
    setObjectName(QStringLiteral("siteDialog"));
    setWindowTitle(site ? tr_site("Site: {name}").replace(QStringLiteral("{name}"), to_q(site->name))
                        : tr_site("New site"));
    setMinimumWidth(420);
    auto* layout = new QVBoxLayout(this);
    auto* form = form_ = new FormLayout();

    name_ = new QLineEdit(site ? to_q(site->name) : QString(), this);
    name_->setPlaceholderText(tr_site("Garden, club site, holiday spot…"));
    form->addRow(tr_site("Name"), name_);

    // setValue does not emit editingFinished, so filling the boxes from code leaves has_location_
    // alone. That is why set_position and choose_on_map set the flag themselves.
    const auto coordinate = [this](double limit) {
        auto* box = new CoordinateBox(limit, this);
        // A position counts as given once a box was edited, changed or not.
        connect(box, &QDoubleSpinBox::editingFinished, this, [this] { has_location_ = true; });
        return box;
    };
    latitude_ = coordinate(90.0);
    longitude_ = coordinate(180.0);
    form->addRow(tr_site("Latitude"), latitude_);
    map_ = new QPushButton(tr_site("Choose on map…"), this);
    // Push buttons in a dialog are auto-default in Qt; without this, Enter in a field could open
    // the map instead of saving.
    map_->setAutoDefault(false);
    // Beside the position it fills: a row of its own made the dialog taller
    // than a small screen leaves in German.
    auto* longitude_row = new QHBoxLayout();
    longitude_row->addWidget(longitude_, 1);
    longitude_row->addWidget(map_);
    form->addRow(tr_site("Longitude"), longitude_row);

    elevation_ = new QDoubleSpinBox(this);
    elevation_->setRange(-500.0, 6000.0);
    elevation_->setDecimals(0);
    elevation_->setSuffix(QStringLiteral(" m"));
    form->addRow(tr_site("Elevation"), elevation_);

    sqm_ = new SkyValueBox(22.5, tr_site("not measured"), this);
    form->addRow(tr_site("Measured SQM"), sqm_);

    bortle_ = new QComboBox(this);
    // The invalid QVariant is what result_values recognises as "no class". The entries after it
    // carry their class as a double, so the index equals the class: entry 4 holds 4.0.
    bortle_->addItem(tr_site("not set"), QVariant());
    for (int n = 1; n <= 9; ++n)
        bortle_->addItem(tr_site("Bortle {n}  (about {sqm} mag/arcsec²)")
                             .replace(QStringLiteral("{n}"), QString::number(n))
                             .replace(QStringLiteral("{sqm}"), to_q(format_fixed(sites::sqm_from_bortle(n), 1))),
                         double(n));
    form->addRow(tr_site("Bortle class"), bortle_);

    timezone_ = new QComboBox(this);
    timezone_->setEditable(true);
    timezone_->addItems(common_timezones());
    form->addRow(tr_site("Time zone"), timezone_);
    // Nothing else tells that a site without a zone shows its nights in UTC:
    // the night review's clock reads like local time either way.
    timezone_hint_ = new QLabel(this);
    timezone_hint_->setObjectName(QStringLiteral("siteTimezoneHint"));
    timezone_hint_->setWordWrap(true);
    timezone_hint_->setProperty("role", QStringLiteral("caption"));
    form->addRow(QString(), timezone_hint_);
    const auto show_zone_hint = [this] {
        const std::string zone = trim(to_std(timezone_->currentText()));
        timezone_hint_->setText(
            zone.empty() ? tr_site("Without a time zone, the nights of this site are shown in UTC, not in local time.")
                         : QString());
        timezone_hint_->setVisible(zone.empty());
    };
    connect(timezone_, &QComboBox::editTextChanged, this, show_zone_hint);
    colour_ = new ColorButton(to_q(site ? site->color : palette::next_free_colour({}, sites::DEFAULT_COLOR)), this);
    // Keeps the offer so that take_known can tell an untouched button from a colour the user
    // picked. For an existing site nothing is kept, and its own colour stays.
    if (!site) offered_colour_ = colour_->color();
    form->addRow(tr_site("Colour"), colour_);
    notes_ = new QLineEdit(site ? to_q(site->notes.value_or(std::string())) : QString(), this);
    form->addRow(tr_site("Notes"), notes_);
    layout->addLayout(form);

    hint_ = new QLabel(this);
    hint_->setWordWrap(true);
    hint_->setEnabled(false);
    layout->addWidget(hint_);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Cancel, this);
    layout->addWidget(buttons);
    // Save has to go to this class's accept, which does the checks; Cancel goes straight to
    // QDialog::reject and checks nothing.
    connect(buttons, &QDialogButtonBox::accepted, this, &SiteDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(map_, &QPushButton::clicked, this, &SiteDialog::choose_on_map);

    if (site) {
        latitude_->setValue(site->latitude);
        longitude_->setValue(site->longitude);
        if (site->elevation_m) elevation_->setValue(*site->elevation_m);
        if (site->sqm) sqm_->setValue(*site->sqm);
        if (site->bortle) {
            // findData gives -1 for a class the list does not hold, such as 4.5; the box then
            // stays at "not set".
            const int index = bortle_->findData(*site->bortle);
            bortle_->setCurrentIndex(index > 0 ? index : 0);
        }
        timezone_->setEditText(to_q(site->timezone.value_or(std::string())));
    } else {
        timezone_->setEditText(QString());
    }
    // Called by hand as well, because a zone that was empty and stays empty emits no change, and
    // the hint would be left without its text.
    show_zone_hint();
    take_known(known, orbel);
    fit_contents();
}

void SiteDialog::fit_contents()
{
    // The wrapped texts need the height of their lines at the width the
    // dialog has: a size taken from their one-line hint squeezes every field
    // below the height its text needs. A dialog taller than the screen leaves
    // is made wider, which takes lines away from the wrapped texts.
    layout()->activate();
    int width = std::max({minimumWidth(), sizeHint().width(), this->width()});
    const auto height_at = [this](int w) {
        return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(w) : sizeHint().height();
    };
    const QScreen* shown_on = screen();
    const int room = shown_on ? shown_on->availableGeometry().height() - 40 : 0;
    const int widest = shown_on ? shown_on->availableGeometry().width() - 40 : width;
    // Widens by 40 pixels at a time, as long as the dialog is too tall, the next width fits the
    // screen and really lowers the height. With room for 700 and heights of 760, 720 and 690 at
    // widths 420, 460 and 500, it stops at 500. Without a screen, room is 0 and the loop is
    // skipped.
    while (room > 0 && height_at(width) > room && width + 40 <= widest && height_at(width + 40) < height_at(width))
        width += 40;
    const int height = height_at(width);
    // As the minimum, this height also keeps the user from shrinking the dialog until its fields
    // are squeezed. The resize below never makes a dialog lower than it already is.
    setMinimumHeight(height);
    resize(width, std::max(height, this->height()));
}

void SiteDialog::set_position(double latitude, double longitude)
{
    latitude_->setValue(latitude);
    longitude_->setValue(longitude);
    has_location_ = true;
}

bool SiteDialog::loading() const { return read_job_ && read_job_->loading(); }

void SiteDialog::take_known(const std::vector<sites::SiteUsage>& known, bool orbel)
{
    std::vector<std::string> colours;
    // Cleared because a second call replaces the list of the first. The edited site's own name is
    // left out of it, so that saving a site under its unchanged name is not refused as a
    // duplicate.
    other_names_.clear();
    for (const auto& other : known) {
        colours.push_back(other.color);
        if (!site_ || other.site_id != site_->site_id) other_names_ << to_q(other.name);
    }
    // A new site is offered the next free colour, unless one was picked by now.
    if (!site_ && colour_->color() == offered_colour_) {
        // The new offer is remembered too, so that a later call compares the button with this
        // colour and not with the first one.
        offered_colour_ = to_q(palette::next_free_colour(colours, sites::DEFAULT_COLOR));
        colour_->set_color(offered_colour_);
    }
    // The switch goes only from off to on within one dialog. A later call with it on adds no
    // second pair of rows, and one with it off removes none.
    const bool grown = orbel && !orbel_;
    if (grown) {
        orbel_ = true;
        add_thresholds();
    }
    hint_->setText(hint_text());
    // Rows added to a dialog already laid out take their room once shown
    // (a shown dialog shows new children on the next turn of its events).
    if (grown) QMetaObject::invokeMethod(this, &SiteDialog::fit_contents, Qt::QueuedConnection);
}

void SiteDialog::add_thresholds()
{
    // Above the time zone, where the dialog opened with the switch on has them.
    int row = 0;
    QFormLayout::ItemRole role{};
    form_->getWidgetPosition(timezone_, &row, &role);
    broadband_ = new SkyValueBox(25.0, tr_site("from settings"), this);
    broadband_->setSuffix(QStringLiteral(" mag/arcsec²"));
    narrowband_ = new SkyValueBox(25.0, tr_site("from settings"), this);
    narrowband_->setSuffix(QStringLiteral(" mag/arcsec²"));
    // Inserting at the zone's own row pushes the zone down: if it was in row 6, the two boxes take
    // rows 6 and 7 and the zone moves to 8.
    form_->insertRow(row, tr_site("Broadband threshold"), broadband_);
    form_->insertRow(row + 1, tr_site("Narrowband threshold"), narrowband_);
    // The stored thresholds are filled in here and not with the other fields in the constructor,
    // since the boxes may first come into being when the read answers.
    if (site_ && site_->threshold_broadband) broadband_->setValue(*site_->threshold_broadband);
    if (site_ && site_->threshold_narrowband) narrowband_->setValue(*site_->threshold_narrowband);
}

QString SiteDialog::hint_text() const
{
    return orbel_ ? tr_site("A measured SQM wins over the Bortle class. Without either, nights from this site stay "
                            "unjudged rather than being judged on a guessed sky. A threshold entered here overrides "
                            "whatever Settings would derive for this place; leave both empty unless you have checked "
                            "them against this site's own results.")
                  : tr_site("A measured SQM wins over the Bortle class. Both are recorded for the site and used again "
                            "as soon as the exposure assessment is switched on.");
}

// Reads the fields as they stand and checks nothing, so the values are fit for saving only after
// accept has let the dialog close. Blank text fields leave their optional empty instead of storing
// an empty string.
SiteResult SiteDialog::result_values() const
{
    SiteResult out;
    out.name = trim(to_std(name_->text()));
    auto& v = out.values;
    if (site_) v.site_id = site_->site_id;
    v.latitude = latitude_->value();
    v.longitude = longitude_->value();
    // This box has no special value, so 0 stands for "no elevation": a site without one opens at 0
    // and goes out without one.
    if (elevation_->value() != 0.0) v.elevation_m = elevation_->value();
    v.sqm = unless_unset(sqm_);
    const QVariant bortle = bortle_->currentData();
    if (bortle.isValid()) v.bortle = bortle.toDouble();
    const std::string zone = trim(to_std(timezone_->currentText()));
    if (!zone.empty()) v.timezone = zone;
    v.color = to_std(colour_->color());
    const std::string notes = trim(to_std(notes_->text()));
    if (!notes.empty()) v.notes = notes;
    if (orbel_) {
        v.threshold_broadband = unless_unset(broadband_);
        v.threshold_narrowband = unless_unset(narrowband_);
    } else if (site_) {
        // The boxes are not offered; what the site had is kept as it was.
        v.threshold_broadband = site_->threshold_broadband;
        v.threshold_narrowband = site_->threshold_narrowband;
    }
    return out;
}

void SiteDialog::refuse(const QString& text) { QMessageBox::warning(this, tr_site("Site not saved"), text); }

// A check that fails returns before QDialog::accept, so the dialog stays open with its input, and
// only the first problem is reported. The wait for the other sites comes before the checks that
// show a message, so a Save put off this way is judged once, from the top.
void SiteDialog::accept()
{
    const QString name = trim(name_->text());
    if (name.isEmpty()) return;
    if (loading()) {
        // The name must be checked against every other site.
        accept_asked_ = true;
        return;
    }
    if (!has_location_)
        return refuse(tr_site("Type the latitude and longitude, or choose the place on the map, before saving."));
    // Saving under another site's name would overwrite that site; names that
    // differ only in case ("Garden", "garden") would read as the same place.
    const QString folded = casefold(name);
    for (const QString& other : other_names_)
        if (casefold(other) == folded)
            return refuse(tr_site("Another site is already called “{name}”. Choose another name.")
                              .replace(QStringLiteral("{name}"), other));
    // QT_TRANSLATE_NOOP only marks the labels for the translation tools; tr_site translates the
    // one that is needed in the message below.
    const std::pair<const char*, SkyValueBox*> boxes[] = {
        {QT_TRANSLATE_NOOP("SiteDialog", "Measured SQM"), sqm_},
        {QT_TRANSLATE_NOOP("SiteDialog", "Broadband threshold"), broadband_},
        {QT_TRANSLATE_NOOP("SiteDialog", "Narrowband threshold"), narrowband_}};
    for (const auto& [label, box] : boxes) {
        // The arrows skip the gap below the floor, but the keyboard does not: a typed 5.00 is
        // caught here. Threshold boxes that were never made are null and pass.
        if (!box || !box->between()) continue;
        return refuse(tr_site("“{field}” is either “{none}” or a sky brightness of at least 10.00 mag/arcsec².")
                          .replace(QStringLiteral("{field}"), tr_site(label))
                          .replace(QStringLiteral("{none}"), box->specialValueText()));
    }
    const std::string zone = trim(to_std(timezone_->currentText()));
    if (!zone.empty() && !sites::known_timezone(zone))
        return refuse(tr_site("“{zone}” is not a time zone KELDARY knows. Use a name such as Europe/Berlin, or "
                              "leave the field empty.")
                          .replace(QStringLiteral("{zone}"), to_q(zone)));
    QDialog::accept();
}

void SiteDialog::choose_on_map()
{
    // Stays empty while no position counts as given, so the picker is told "none" instead of the
    // 0, 0 the untouched boxes hold.
    std::optional<double> lat, lon;
    if (has_location_) {
        lat = latitude_->value();
        lon = longitude_->value();
    }
    LocationPickerDialog picker(lat, lon, this);
    if (picker.exec() != QDialog::Accepted) return;
    latitude_->setValue(picker.latitude());
    longitude_->setValue(picker.longitude());
    has_location_ = true;
    // A place name only fills a blank field; a name the user has typed is kept.
    if (is_blank(name_->text()) && picker.place_name()) name_->setText(*picker.place_name());
}

}  // namespace keldary::ui
