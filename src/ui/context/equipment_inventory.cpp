/*
 * Turns equipment, filter and camera records into the words shown for them, without keeping state
 * of its own. Kind labels pass an unknown kind through unchanged, so new data still shows up, if
 * untranslated. filter_summary() leans on filter_kind_label() when a filter has no usable lines,
 * and camera_header_rows() yields one row per kind of fact that has values.
 */
#include "ui/context/equipment_inventory.h"

#include "base/text.h"
#include "domain/night/night.h"

#include <QCoreApplication>

namespace keldary::ui {

namespace {

// Two contexts are in use, one for the inventory wording and one for the camera facts; a text must
// stay with its helper for its translation to be found.
QString tr_inv(const char* text) { return QCoreApplication::translate("EquipmentInventory", text); }
QString tr_facts(const char* text) { return QCoreApplication::translate("CameraHeaderValues", text); }
QString g_text(double value) { return to_q(format_g(value)); }

}  // namespace

const QStringList& group_order()
{
    // The list is built on the first call and then shared, which keeps it clear of the
    // initialisation order of globals in different source files.
    static const QStringList order{SETUP_KIND,
                                   to_q(equipment::TELESCOPE),
                                   to_q(equipment::INSTRUMENT),
                                   to_q(equipment::MOUNT),
                                   to_q(equipment::ACCESSORY),
                                   FILTER_KIND};
    return order;
}

QString group_label(const QString& kind)
{
    if (kind == SETUP_KIND) return tr_inv("Setups");
    if (kind == QLatin1String("telescope")) return tr_inv("Telescope");
    if (kind == QLatin1String("instrument")) return tr_inv("Camera");
    if (kind == QLatin1String("mount")) return tr_inv("Mount");
    if (kind == QLatin1String("accessory")) return tr_inv("Accessory");
    if (kind == FILTER_KIND) return tr_inv("Filters");
    return kind;
}

QString filter_kind_label(const QString& kind)
{
    if (kind == QLatin1String("broadband")) return tr_inv("broadband");
    if (kind == QLatin1String("narrowband")) return tr_inv("narrowband");
    if (kind == QLatin1String("dual")) return tr_inv("dual narrowband");
    if (kind == QLatin1String("multi")) return tr_inv("multi narrowband");
    if (kind == QLatin1String("blocking")) return tr_inv("blocking");
    return kind;
}

QString filter_summary(const filters::FilterUsage& usage)
{
    if (!usage.assigned()) return tr_inv("not described yet");
    if (usage.kind == "broadband") {
        // A width that is absent or zero is replaced by the night module's V width, so a broadband
        // filter is always shown with a figure.
        const double width = usage.effective_width_nm && *usage.effective_width_nm != 0.0 ? *usage.effective_width_nm
                                                                                          : night::V_WIDTH_NM;
        return tr_inv("broadband, {width} nm").replace(QStringLiteral("{width}"), g_text(width));
    }
    // The lines are JSON, so their shape is checked before use. Anything but a filled array falls
    // back to the label of the kind.
    const bool has_lines = usage.lines && usage.lines->is_array() && !usage.lines->empty();
    if (!has_lines) return filter_kind_label(to_q(usage.kind));
    QStringList parts;
    for (const auto& entry : *usage.lines) {
        // Entries that are not objects are skipped. A line "Ha" with bandwidth 7 followed by a
        // line "OIII" without one gives "Ha 7 nm, OIII".
        if (!entry.is_object()) continue;
        const auto line = entry.find("line");
        const QString key = line != entry.end() && line->is_string() ? to_q(line->get<std::string>()) : QString();
        const auto width = entry.find("bandwidth_nm");
        if (width != entry.end() && width->is_number())
            parts << key + QLatin1Char(' ') + g_text(width->get<double>()) + QStringLiteral(" nm");
        else
            parts << key;
    }
    return parts.join(QStringLiteral(", "));
}

QString sensor_phrase(const equipment::SetupUsage& setup)
{
    if (!setup.sensor_specified()) return tr_inv("no sensor specification");
    // Once the sensor counts as specified, a part that is still absent is printed as 0.
    QString sensor = tr_inv("{width} × {height} px, {pixel} µm")
                         .replace(QStringLiteral("{width}"), QString::number(setup.sensor_width_px.value_or(0)))
                         .replace(QStringLiteral("{height}"), QString::number(setup.sensor_height_px.value_or(0)))
                         .replace(QStringLiteral("{pixel}"), g_text(setup.pixel_size_um.value_or(0.0)));
    // A factor of 0 is treated like an absent one. With 0.8 the finished phrase is wrapped as a
    // whole and ends in "0.8× focal length", so a translation can reorder both parts.
    if (setup.focal_reducer && *setup.focal_reducer != 0.0)
        sensor = tr_inv("{sensor}, {factor}× focal length")
                     .replace(QStringLiteral("{sensor}"), sensor)
                     .replace(QStringLiteral("{factor}"), g_text(*setup.focal_reducer));
    return sensor;
}

std::vector<CameraFactRow> camera_header_rows(const equipment::CameraHeaderValues& values)
{
    std::vector<CameraFactRow> rows;
    // replace() changes the string in place, so each pair starts from a fresh copy of the form:
    // 6000 and 4000 in "{a} × {b} px" become "6000 × 4000 px".
    const auto pairs = [](const std::vector<std::pair<int64_t, int64_t>>& list, const QString& form) {
        QStringList out;
        for (const auto& [a, b] : list)
            out << QString(form)
                       .replace(QStringLiteral("{a}"), QString::number(a))
                       .replace(QStringLiteral("{b}"), QString::number(b));
        return out;
    };
    // An empty list adds no row, here and below. The setup dialog relies on that: no rows at all
    // means that nothing is known about the camera.
    if (!values.resolutions.empty())
        rows.push_back({tr_facts("Resolution (NAXIS1/2)"), pairs(values.resolutions, tr_facts("{a} × {b} px"))});
    if (!values.pixel_sizes_um.empty()) {
        QStringList sizes;
        for (double size : values.pixel_sizes_um)
            sizes << tr_facts("{size} µm").replace(QStringLiteral("{size}"), g_text(size));
        rows.push_back({tr_facts("Pixel size (XPIXSZ)"), sizes});
    }
    if (!values.binnings.empty())
        rows.push_back({tr_facts("Binning (XBINNING/YBINNING)"), pairs(values.binnings, QStringLiteral("{a} × {b}"))});
    const auto texts = [](const std::vector<std::string>& list) {
        QStringList out;
        for (const auto& text : list) out << to_q(text);
        return out;
    };
    if (!values.bayer_patterns.empty())
        rows.push_back({tr_facts("Bayer pattern (BAYERPAT)"), texts(values.bayer_patterns)});
    if (!values.read_modes.empty()) rows.push_back({tr_facts("Readout mode (READMODE)"), texts(values.read_modes)});
    return rows;
}

}  // namespace keldary::ui
