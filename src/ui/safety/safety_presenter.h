#pragma once
// Words one safety snapshot for every surface that shows it: the state word
// and tone of each volume and project, its context line, table cells and sort
// values, and the explanation and next-step texts. Touches neither the
// catalogue nor the disk.
#include "domain/safety/safety.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <utility>
#include <variant>
#include <vector>

namespace keldary::ui {

struct SafetyItem {
    std::variant<safety::VolumeSafety, safety::ProjectSafety> record;
    qint64 key = 0;
    QString name;
    QString state;
    QString tone;
    QString evidence;
    QString context;
    QStringList cells;
    QVariantList sort_values;  // an invalid QVariant is absent
    bool is_project() const { return std::holds_alternative<safety::ProjectSafety>(record); }
    const safety::ProjectSafety* project() const { return std::get_if<safety::ProjectSafety>(&record); }
    const safety::VolumeSafety* volume() const { return std::get_if<safety::VolumeSafety>(&record); }
    bool operator==(const SafetyItem&) const = default;
};

class SafetyPresenter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    std::pair<QString, QString> volume_state(const safety::VolumeSafety& row) const;
    std::pair<QString, QString> project_state(const safety::ProjectSafety& row) const;
    QString number(qint64 value) const;
    QString last_scanned(const safety::VolumeSafety& row) const;
    QString free_space(const safety::VolumeSafety& row) const;
    QStringList volume_columns() const;
    QStringList project_columns() const;
    SafetyItem volume(const safety::VolumeSafety& row) const;
    SafetyItem project(const safety::ProjectSafety& row) const;
    QString evidence_explanation() const;
    QString counting_explanation() const;
    std::vector<std::pair<QString, QString>> project_details(const SafetyItem& item) const;
    QString next_step(const safety::ProjectSafety& row) const;
};

}  // namespace keldary::ui
