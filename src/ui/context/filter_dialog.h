#pragma once
// Describing one filter name: the name to show, the kind, and either an
// effective width or the emission lines passed with their bandwidths. An
// undescribed name opens with the name-based suggestion and says where the
// values come from. The dialog writes nothing.
#include "base/json.h"
#include "domain/context/filters.h"

#include <QDialog>
#include <QString>
#include <QWidget>

#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QGroupBox;
class QLabel;
class QLineEdit;

namespace keldary::ui {

// Kind key -> label, in the order the kinds are offered, translated at the call.
std::vector<std::pair<std::string, QString>> kind_labels();

// One emission line: a check box and the line's bandwidth.
class LineRow : public QWidget {
    Q_OBJECT
public:
    explicit LineRow(const std::string& line, QWidget* parent = nullptr);
    void set_state(bool enabled, std::optional<double> bandwidth = std::nullopt);
    // The line entry, or absent while unchecked.
    std::optional<Json> value() const;
    const std::string& line() const { return line_; }
    QCheckBox* check() const { return check_; }
    QDoubleSpinBox* bandwidth() const { return bandwidth_; }

private:
    std::string line_;
    QCheckBox* check_ = nullptr;
    QDoubleSpinBox* bandwidth_ = nullptr;
};

class FilterDialog : public QDialog {
    Q_OBJECT
public:
    explicit FilterDialog(const filters::FilterUsage& usage, QWidget* parent = nullptr);
    filters::FilterDescription result_values() const;

    QLineEdit* shown_as() const { return shown_as_; }
    QComboBox* kind_box() const { return kind_; }
    QDoubleSpinBox* width_box() const { return width_; }
    QGroupBox* lines_box() const { return lines_box_; }
    const std::vector<LineRow*>& rows() const { return rows_; }
    QLabel* hint() const { return hint_; }

public slots:
    void accept() override;

private:
    void kind_rule();
    bool line_kind() const;

    QLineEdit* shown_as_ = nullptr;
    QComboBox* kind_ = nullptr;
    QDoubleSpinBox* width_ = nullptr;
    QFormLayout* form_ = nullptr;
    QGroupBox* lines_box_ = nullptr;
    std::vector<LineRow*> rows_;
    QLabel* hint_ = nullptr;
};

}  // namespace keldary::ui
