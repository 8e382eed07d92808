#pragma once
// The "Target and field" tab of a project's dossier: the field preview over a
// sky cutout, the framing figures each with its source, the distinct fields of
// a project that covers several, the catalogue objects in the field (each with
// a tick that leaves its ring out of the drawing), and the dialog that states
// focal length and position angle by hand. Nothing is filled in from a
// plausible default: a blank shows "-" and a sentence names what is missing.
//
// Interface text uses the contexts "TargetFieldPanel" and "ManualFramingDialog".
#include "domain/sky/framing.h"

#include <QDialog>
#include <QSet>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSplitter;
class QTableView;

namespace keldary::db {
class Session;
}

namespace keldary::ui {

class BackgroundJob;
struct StatedFraming;

class FieldPreview;
class RecordTableModel;
class RecordTableView;
class SectionHeader;
class WrappingLabel;

namespace target_field {

inline constexpr double NOTABLE_SCATTER_ARCMIN = 5.0;
inline constexpr int OBJECT_ROWS_MIN = 5;
inline constexpr int FIELD_ROWS_SHOWN = 4;
inline constexpr int PANEL_COLUMN = 1;

// One figure row: its value and where it came from ("-" and empty when unknown).
struct FactText {
    QString value;
    QString source;
};

QString source_label(const std::optional<std::string>& source);
QString provenance(const framing::Value& value);
QString derived_from(const framing::Framing& framing);
// 60′ or more in degrees with two decimals, less in arcminutes with one.
QString angle_text(double arcmin);
QString right_ascension_text(double ra_deg);
QString declination_text(double dec_deg);
// The seven rows in order: centre, field, scale, focal, pixel, sensor, rotation.
std::vector<FactText> fact_texts(const framing::Framing& framing);
QString notes_text(const framing::Framing& framing);
QString period_text(const framing::FieldPanel& panel);
QString object_empty_text(const framing::Framing& framing);

struct ObjectRow {
    QString name, label, type, size, mag, from_centre;
    bool operator==(const ObjectRow&) const = default;
};
struct PanelRow {
    int index = 0;
    QString name, period;
    qint64 nights = 0, lights = 0;
    QString size, from_centre;
    bool operator==(const PanelRow&) const = default;
};
std::vector<ObjectRow> object_rows(const framing::Framing& framing);
std::vector<PanelRow> panel_rows(const framing::Framing& framing);

}  // namespace target_field

class ManualFramingDialog : public QDialog {
    Q_OBJECT
public:
    ManualFramingDialog(std::optional<double> focal_length_mm, std::optional<double> rotation_deg,
                        QWidget* parent = nullptr);
    std::optional<double> focal_length() const;
    std::optional<double> position_angle() const;
    QDoubleSpinBox* focal_spin() const { return focal_; }
    QDoubleSpinBox* angle_spin() const { return angle_; }

private:
    QDoubleSpinBox* focal_;
    QDoubleSpinBox* angle_;
};

class TargetFieldPanel : public QWidget {
    Q_OBJECT
public:
    // The panel projects of a mosaic (none for an ordinary project); the
    // dossier hands in the mosaic grouping's reader.
    using PanelIds = std::function<std::vector<int64_t>(db::Session&, int64_t)>;

    explicit TargetFieldPanel(QWidget* parent = nullptr);

    void set_panel_ids(PanelIds source) { panel_ids_ = std::move(source); }
    void show_project(std::optional<int64_t> project_id);
    void reload();
    // Shows a project from a read made elsewhere (the dossier reads the same
    // framing off the GUI thread); objects ticked away for the project shown
    // stay as ticked here.
    void show_read(int64_t project_id, const std::optional<framing::Framing>& framing,
                   const std::set<std::string>& hidden);

    // Parts a test or the dossier reaches.
    FieldPreview* preview() const { return preview_; }
    const std::optional<framing::Framing>& shown_framing() const { return framing_; }
    QPushButton* state_button() const { return state_button_; }
    QPushButton* retry_button() const { return retry_button_; }
    QLabel* status_label() const { return status_; }
    QLabel* atlas_link() const { return link_; }
    QLabel* notes_label() const { return notes_; }
    QWidget* field_block() const { return field_block_; }
    RecordTableView* object_table() const { return object_table_; }
    RecordTableView* field_table() const { return field_table_; }
    RecordTableModel* object_model() const { return object_model_; }
    RecordTableModel* field_model() const { return field_model_; }
    const std::set<std::string>& hidden_names() const { return hidden_; }
    QString fact_value(int row) const;
    QString fact_source(int row) const;
    // Ticks or clears an object's tick as a click would.
    void set_object_shown(const QString& name, bool shown);
    // Opens the dialog when given none; tests hand in one already filled.
    void state_by_hand(ManualFramingDialog* dialog = nullptr);
    // A tick or a stated value is being stored (and the field read again).
    bool writing() const;

signals:
    void changed();

private:
    void clear();
    void show_framing(const framing::Framing& framing);
    void update_retry();
    void update_link();
    QSet<QString> hidden_for_preview() const;
    void framing_stated(const StatedFraming& stated);

    std::optional<int64_t> project_id_;
    std::optional<framing::Framing> framing_;
    std::set<std::string> hidden_;
    bool objects_sized_ = false;
    PanelIds panel_ids_;
    // Stores ticks and stated values off the window's thread, which would
    // otherwise wait for the write lock while a scan or an assessment holds it.
    BackgroundJob* write_job_;

    QPushButton* state_button_;
    FieldPreview* preview_;
    QLabel* status_;
    QPushButton* retry_button_;
    QLabel* link_;
    std::vector<std::pair<QLabel*, QLabel*>> facts_;  // value, source
    QLabel* notes_;
    QWidget* field_block_;
    RecordTableModel* field_model_;
    RecordTableView* field_table_;
    RecordTableModel* object_model_;
    RecordTableView* object_table_;
};

}  // namespace keldary::ui
