#include "ui/fileops/drive_gone.h"

#include <QCoreApplication>

namespace keldary::ui {

QString drive_gone_sentence(const char* context, const QString& drive, int64_t files_left)
{
    return QCoreApplication::translate(
               context, "The destination drive {drive} is no longer reachable; %Ln file(s) are left for the next run.",
               nullptr, int(files_left))
        .replace(QStringLiteral("{drive}"), drive);
}

}  // namespace keldary::ui
