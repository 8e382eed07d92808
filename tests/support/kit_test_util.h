#pragma once
// Readable gtest output for Qt values in the kit's tests.
#include <QColor>
#include <QString>

#include <ostream>

static inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
