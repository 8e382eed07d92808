#include "ui/night/profile_names.h"

#include "domain/night/analysis_options.h"
#include "domain/projects/fixed_profiles.h"

#include <QCoreApplication>

namespace keldary::ui {

namespace {

// The English label of a built-in key; null for any other key.
const char* english_label(const QString& key)
{
    if (key == QLatin1String(fixed_profiles::BALANCED))
        return QT_TRANSLATE_NOOP("FixedAnalysisProfileSelector", "Balanced");
    if (key == QLatin1String(fixed_profiles::STRICT))
        return QT_TRANSLATE_NOOP("FixedAnalysisProfileSelector", "Strict");
    if (key == QLatin1String(fixed_profiles::HA_FOCUS))
        return QT_TRANSLATE_NOOP("FixedAnalysisProfileSelector", "Ha focus");
    if (key == QLatin1String(fixed_profiles::O3_FOCUS))
        return QT_TRANSLATE_NOOP("FixedAnalysisProfileSelector", "O3 focus");
    if (key == QLatin1String(fixed_profiles::S2_FOCUS))
        return QT_TRANSLATE_NOOP("FixedAnalysisProfileSelector", "S2 focus");
    return nullptr;
}

}  // namespace

QString fixed_profile_label(const QString& key)
{
    const char* english = english_label(key);
    return english ? QCoreApplication::translate("FixedAnalysisProfileSelector", english) : key;
}

std::string fixed_profile_stored_name(const QString& key)
{
    const char* english = english_label(key);
    return english ? std::string(english) : key.toStdString();
}

QString profile_display_name(const std::string& stored)
{
    // Options that were never given a name are stored under this one; it is
    // ours, not the user's, so it follows the language like the built-ins.
    if (stored == analysis_options::DEFAULT_NAME)
        return QCoreApplication::translate("FixedAnalysisProfileSelector",
                                           QT_TRANSLATE_NOOP("FixedAnalysisProfileSelector", "Night profile"));
    for (auto key : fixed_profiles::PROFILE_KEYS) {
        const QString k = QString::fromLatin1(key.data(), qsizetype(key.size()));
        if (stored == english_label(k)) return fixed_profile_label(k);
    }
    return QString::fromStdString(stored);
}

}  // namespace keldary::ui
