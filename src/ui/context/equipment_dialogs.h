#pragma once
// The Equipment page's dialogs: confirming what a header string names, adding
// a component no header names, and creating or editing a named setup. They
// write nothing; the page reads them after acceptance.
#include "domain/context/equipment.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <string>
#include <tuple>

class QComboBox;
class QDialogButtonBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace keldary::ui {

class ColorButton;

class EquipmentDialog : public QDialog {
    Q_OBJECT
public:
    EquipmentDialog(const equipment::EquipmentUsage& usage, const equipment::Suggestion& suggestion,
                    QWidget* parent = nullptr);
    std::string canonical_name() const;
    std::optional<std::string> notes() const;

    QLineEdit* name_field() const { return name_; }
    QLineEdit* note_field() const { return note_; }
    QLabel* provenance() const { return provenance_; }
    QPushButton* ok_button() const;

private:
    QLineEdit* name_ = nullptr;
    QLineEdit* note_ = nullptr;
    QLabel* provenance_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

class NewEquipmentDialog : public QDialog {
    Q_OBJECT
public:
    explicit NewEquipmentDialog(QWidget* parent = nullptr);
    std::string component_kind() const;
    std::string component_name() const;

    QComboBox* kind_box() const { return kind_; }
    QLineEdit* name_field() const { return name_; }
    QPushButton* ok_button() const;

private:
    QComboBox* kind_ = nullptr;
    QLineEdit* name_ = nullptr;
    QDialogButtonBox* buttons_ = nullptr;
};

// (width, height, pixel size) suggested for a camera; each absent when not suggested.
struct SensorSuggestion {
    std::optional<int64_t> width;
    std::optional<int64_t> height;
    std::optional<double> pixel_size;
};
// Only unambiguous values of unbinned frames are suggested.
SensorSuggestion suggested_sensor(const equipment::CameraHeaderValues& values);

class SetupDialog : public QDialog {
    Q_OBJECT
public:
    SetupDialog(const QStringList& cameras, const QStringList& telescopes,
                const std::optional<equipment::SetupUsage>& setup = std::nullopt, QWidget* parent = nullptr,
                std::map<QString, equipment::CameraHeaderValues> camera_headers = {}, QStringList taken_names = {});

    // Read by the page after acceptance.
    QLineEdit* name = nullptr;
    QComboBox* camera = nullptr;
    QComboBox* telescope = nullptr;
    ColorButton* color = nullptr;
    QSpinBox* sensor_width = nullptr;
    QSpinBox* sensor_height = nullptr;
    QDoubleSpinBox* pixel_size = nullptr;
    QDoubleSpinBox* reducer = nullptr;

    QLabel* camera_facts() const { return facts_; }
    QPushButton* use_values_button() const { return use_values_; }
    // Puts the camera's suggested values into the sensor fields; `force` is
    // the button, which overrides whatever the fields hold.
    void apply_suggestion(bool force);

public slots:
    void accept() override;

private:
    void camera_changed();

    std::map<QString, equipment::CameraHeaderValues> camera_headers_;
    QStringList taken_names_;
    bool editing_ = false;
    // What the dialog itself put into each field last time (0: nothing), so a
    // value it filled in follows the camera while a typed value stays.
    int64_t applied_width_ = 0;
    int64_t applied_height_ = 0;
    double applied_pixel_ = 0.0;
    QLabel* facts_ = nullptr;
    QPushButton* use_values_ = nullptr;
};

}  // namespace keldary::ui
