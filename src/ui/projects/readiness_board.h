#pragma once
// The four computations of a project and what each rests on: one row per
// computation with its parameters, a Ready or Incomplete chip and, when
// something is missing, the way to where the first missing input is entered.
// It reads nothing; it words the keys of the readiness record.
#include "domain/projects/project_readiness.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace keldary::ui {

QString computation_label(const QString& key);
QString parameter_label(const QString& key);
// The word that qualifies a value's source; empty for sources that need none.
QString source_label(const QString& key);
// The button text for a row whose first missing parameter has this key.
QString action_label(const QString& key);
// "sky brightness 21.30 (from the Bortle class)", "observing site (Home · Farm)".
QString parameter_summary(const project_readiness::Parameter& parameter);

class ComputationReadinessBoard : public QWidget {
    Q_OBJECT
public:
    explicit ComputationReadinessBoard(QWidget* parent = nullptr);
    // Rebuilds every row; without a record the board hides itself.
    void set_readiness(const std::optional<project_readiness::ProjectReadiness>& readiness);

    QLabel* summary() const { return summary_; }
    const std::vector<QWidget*>& rows() const { return rows_; }

signals:
    void parameter_requested(const QString& key);

private:
    QWidget* make_row(const project_readiness::Computation& computation);

    QLabel* summary_;
    QVBoxLayout* rows_layout_;
    std::vector<QWidget*> rows_;
};

}  // namespace keldary::ui
