#pragma once
// What the files of the dossier page share: its interface text under the
// page's translation context, its figures as text, its log and the labels
// and quiet buttons its header, overview and tabs are made of.
#include "base/logs.h"
#include "base/text.h"
#include "domain/figures/stats.h"
#include "domain/projects/projects.h"
#include "ui/kit/numbers.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>
#include <QString>
#include <QWidget>

#include <string>

namespace keldary::ui {

inline QString dossier_tr(const char* text, const char* disambiguation = nullptr, int n = -1)
{
    return QCoreApplication::translate("ProjectDetailPage", text, disambiguation, n);
}
inline QString dossier_q(const std::string& s) { return QString::fromStdString(s); }
inline QString dossier_duration(double seconds) { return decimals_in_language(stats::format_duration(seconds)); }
inline QString dossier_percent(double fraction) { return dossier_q(format_percent0(fraction)); }

// The usable share is taken over the judged lights alone: a light nobody has
// judged is neither usable nor unusable yet. While some wait, the text says
// whose share it is.
inline QString usable_share_text(const projects::ProjectDetail& detail)
{
    const auto share = detail.assessed_usable_fraction();
    if (!share) return dossier_tr("not assessed");
    if (detail.unassessed_lights() > 0) return dossier_tr("%1 of the assessed usable").arg(dossier_percent(*share));
    return dossier_tr("%1 usable").arg(dossier_percent(*share));
}

inline const log::Logger& dossier_log() { return log::get("keldary.ui.projects.detail"); }

inline QLabel* dossier_label(const QString& text, QWidget* parent, const char* object_name = nullptr)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    if (object_name) label->setObjectName(QString::fromLatin1(object_name));
    return label;
}

inline QPushButton* quiet_button(const QString& text, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    button->setProperty("component", "quiet-action");
    button->setCursor(Qt::PointingHandCursor);
    return button;
}

}  // namespace keldary::ui
