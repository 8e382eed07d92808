#pragma once
// How the equipment inventory is worded wherever it is shown: group headings,
// filter kinds and passbands, a setup's sensor, the camera facts the headers
// recorded. Shared by the rail, the dossier and the setup dialog.
#include "domain/context/equipment.h"
#include "domain/context/filters.h"

#include <QString>
#include <QStringList>

#include <vector>

namespace keldary::ui {

inline const QString SETUP_KIND = QStringLiteral("setup");
inline const QString FILTER_KIND = QStringLiteral("filter");
// Groups of the rail in their order: setups, the four component kinds, filters.
const QStringList& group_order();

QString group_label(const QString& kind);
QString filter_kind_label(const QString& kind);
// One line saying what a filter passes ("Ha 7 nm, OIII 7 nm", "broadband, 89 nm").
QString filter_summary(const filters::FilterUsage& usage);
// "960 × 600 px, 3.76 µm" (and the reducer), or "no sensor specification".
QString sensor_phrase(const equipment::SetupUsage& setup);

// One fact of a camera with every value its frames recorded.
struct CameraFactRow {
    QString label;
    QStringList values;
    QString text() const { return values.join(QLatin1Char('\n')); }
};
std::vector<CameraFactRow> camera_header_rows(const equipment::CameraHeaderValues& values);

}  // namespace keldary::ui
