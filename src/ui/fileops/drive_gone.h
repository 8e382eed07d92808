#pragma once
// The one sentence every file run's end shows when its destination drive went
// away before the last file: which drive, how many files the next run still
// has to place, and the copy that was whole on the drive as it went (counted
// once the drive is back, so the end and the run's history agree). Built here
// once so each window words it alike.
#include <QString>

#include <cstdint>

namespace keldary::ui {

// Translated in the window's own context, which carries the counted forms.
QString drive_gone_sentence(const char* context, const QString& drive, int64_t files_left,
                            int64_t copied_unrecorded = 0);

}  // namespace keldary::ui
