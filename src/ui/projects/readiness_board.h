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
    // Shows the record's rows; a row that would read exactly as the one in its
    // place is kept, so switching between projects that rest on the same
    // parameters builds nothing. Without a record the board hides itself.
    void set_readiness(const std::optional<project_readiness::ProjectReadiness>& readiness);

    QLabel* summary() const { return summary_; }
    const std::vector<QWidget*>& rows() const { return rows_; }

signals:
    // The key of the missing parameter, followed by "/" and what it names
    // where the row names one ("goal_filters/B"; "site/48.25,11.65": where
    // the blocks without a site were taken).
    void parameter_requested(const QString& key);

private:
    // What a row shows: name, context line, whether it is ready, and the key
    // its button asks for (empty when nothing is missing).
    struct RowFace {
        QString name;
        QString context;
        bool ready = true;
        QString action_key;
        QString action_target;  // what the key asks for, where it names one
        bool operator==(const RowFace&) const = default;
    };
    static RowFace face_of(const project_readiness::Computation& computation);
    QWidget* make_row(const RowFace& face);

    QLabel* summary_;
    QVBoxLayout* rows_layout_;
    std::vector<QWidget*> rows_;
    std::vector<RowFace> faces_;
};

}  // namespace keldary::ui
