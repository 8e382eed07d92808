/*
 * Words the end of a run whose destination drive went away, as one translated sentence with a
 * second added when copied_unrecorded is above zero.
 */
#include "ui/fileops/drive_gone.h"

#include <QCoreApplication>

namespace keldary::ui {

QString drive_gone_sentence(const char* context, const QString& drive, int64_t files_left, int64_t copied_unrecorded)
{
    // The drive's name goes in after translation, so the lookup text stays the same for every
    // drive.
    QString sentence =
        QCoreApplication::translate(
            context, "The destination drive {drive} is no longer reachable; %Ln file(s) are left for the next run.",
            nullptr, int(files_left))
            .replace(QStringLiteral("{drive}"), drive);
    if (copied_unrecorded > 0)
        sentence += QLatin1Char(' ') +
            QCoreApplication::translate("DriveGone",
                                        "One more file was copied whole onto the drive as it went away; "
                                        "it is counted once the drive is back.");
    return sentence;
}

}  // namespace keldary::ui
