#pragma once
// Editing one observing site: name, position (typed or picked on the map),
// elevation, measured SQM or Bortle class, the per-site thresholds while the
// ORBEL assessment is on, time zone, colour and notes. The dialog writes
// nothing; it refuses on Save what the catalogue would refuse or silently
// misread, and says why. What it needs of the other sites it is given, or
// reads off the window's thread.
#include "domain/context/sites.h"
#include "ui/kit/decimal_box.h"

#include <QDialog>
#include <QDoubleSpinBox>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace keldary::ui {

class BackgroundJob;
class ColorButton;
class FormLayout;

// A sky-brightness box whose lowest value stands for "none": one step up from
// it gives the floor, one step down from the floor gives it back.
class SkyValueBox : public DecimalBox {
    Q_OBJECT
public:
    static constexpr double UNSET = -1.0;
    static constexpr double FLOOR = 10.0;
    SkyValueBox(double maximum, const QString& special_text, QWidget* parent = nullptr);
    void stepBy(int steps) override;
    // At the special value.
    bool unset() const { return value() <= UNSET; }
    // Neither the special value nor a real sky value.
    bool between() const { return value() > UNSET && value() < FLOOR; }
};

struct SiteResult {
    std::string name;
    sites::SiteValues values;
};

// A latitude or longitude in degrees, written as the user writes numbers:
// their decimal sign, no trailing zeros; the value keeps six decimals.
class CoordinateBox : public DecimalBox {
    Q_OBJECT
public:
    CoordinateBox(double limit, QWidget* parent = nullptr);

protected:
    QString textFromValue(double value) const override;
};

class SiteDialog : public QDialog {
    Q_OBJECT
public:
    static const QStringList& common_timezones();

    // Reads the ORBEL switch and the other sites off the window's thread: the
    // dialog shows at once and takes them in when they arrive (the threshold
    // boxes, the next free colour for a new site, the names a new name must
    // not repeat). A Save asked for meanwhile is judged once they are there.
    explicit SiteDialog(const std::optional<sites::SiteUsage>& site = std::nullopt, QWidget* parent = nullptr);
    // With the sites and the switch its page has read already: nothing is
    // read on the window's thread.
    SiteDialog(const std::optional<sites::SiteUsage>& site, const std::vector<sites::SiteUsage>& known, bool orbel,
               QWidget* parent = nullptr);
    // A new site where something was taken: the position counts as given,
    // the name stays for the user.
    void set_position(double latitude, double longitude);
    SiteResult result_values() const;
    bool has_location() const { return has_location_; }
    // The other sites and the switch are still being read.
    bool loading() const;

    QLineEdit* name_field() const { return name_; }
    QDoubleSpinBox* latitude() const { return latitude_; }
    QDoubleSpinBox* longitude() const { return longitude_; }
    QDoubleSpinBox* elevation() const { return elevation_; }
    SkyValueBox* sqm() const { return sqm_; }
    QComboBox* bortle() const { return bortle_; }
    SkyValueBox* threshold_broadband() const { return broadband_; }
    SkyValueBox* threshold_narrowband() const { return narrowband_; }
    QComboBox* timezone() const { return timezone_; }
    // Says, under the zone, that a site without one has its times in UTC.
    QLabel* timezone_hint() const { return timezone_hint_; }
    ColorButton* colour() const { return colour_; }
    QLineEdit* notes() const { return notes_; }
    QPushButton* map_button() const { return map_; }

public slots:
    void accept() override;
    void choose_on_map();

private:
    void refuse(const QString& text);

    // Takes in the other sites and the switch.
    void take_known(const std::vector<sites::SiteUsage>& known, bool orbel);
    void add_thresholds();
    // Sizes the dialog so that no field is squeezed below its text.
    void fit_contents();
    QString hint_text() const;

    std::optional<sites::SiteUsage> site_;
    QStringList other_names_;
    bool orbel_ = false;
    bool has_location_ = false;
    BackgroundJob* read_job_ = nullptr;
    bool accept_asked_ = false;  // while the other sites were being read
    QString offered_colour_;     // the colour a new site was offered, until changed
    FormLayout* form_ = nullptr;
    QLabel* hint_ = nullptr;
    QLabel* timezone_hint_ = nullptr;
    QLineEdit* name_ = nullptr;
    QDoubleSpinBox* latitude_ = nullptr;
    QDoubleSpinBox* longitude_ = nullptr;
    QDoubleSpinBox* elevation_ = nullptr;
    SkyValueBox* sqm_ = nullptr;
    QComboBox* bortle_ = nullptr;
    SkyValueBox* broadband_ = nullptr;
    SkyValueBox* narrowband_ = nullptr;
    QComboBox* timezone_ = nullptr;
    ColorButton* colour_ = nullptr;
    QLineEdit* notes_ = nullptr;
    QPushButton* map_ = nullptr;
};

}  // namespace keldary::ui
