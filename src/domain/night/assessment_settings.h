#pragma once
// The assessment tunables: every number that decides a verdict, stored in the
// catalogue's app_setting row "assessment", resolved per observing site, and
// recorded next to each verdict in the form it was used.
#include <optional>
#include <string>

#include "base/json.h"
#include "domain/night/night.h"

namespace keldary::db {
class Session;
}

namespace keldary::settings {

inline constexpr const char* SETTINGS_KEY = "assessment";
inline constexpr const char* AGGREGATE_ANY = "any_line";
inline constexpr const char* AGGREGATE_ALL = "all_lines";
// The zenith brightness at which the default offsets give the default absolute pair.
inline constexpr double RELATIVE_REFERENCE_SQM = 21.3;

// The plain values; an AssessmentSettings made from them is validated.
struct AssessmentFields {
    double threshold_broadband = 20.6;
    double threshold_narrowband = 23.1;
    double min_altitude_deg = 20.0;
    double gap_minutes = 12.0;
    double min_coverage = 1.0;
    std::string aggregate = AGGREGATE_ANY;
    std::optional<double> max_background_z;
    bool use_measured_sky = true;
    bool relative_thresholds = true;
    double relative_broadband = -0.7;
    double relative_narrowband = 1.8;

    bool operator==(const AssessmentFields&) const = default;
};

class AssessmentSettings {
public:
    AssessmentSettings() = default;  // every default
    // Refuses, in this order, an unknown aggregate, a coverage outside (0, 1]
    // and a background limit that is not positive, each with a ValueError.
    explicit AssessmentSettings(AssessmentFields fields);

    const AssessmentFields& fields() const { return f_; }
    double threshold_broadband() const { return f_.threshold_broadband; }
    double threshold_narrowband() const { return f_.threshold_narrowband; }
    double min_altitude_deg() const { return f_.min_altitude_deg; }
    double gap_minutes() const { return f_.gap_minutes; }
    double min_coverage() const { return f_.min_coverage; }
    const std::string& aggregate() const { return f_.aggregate; }
    std::optional<double> max_background_z() const { return f_.max_background_z; }
    bool use_measured_sky() const { return f_.use_measured_sky; }
    bool relative_thresholds() const { return f_.relative_thresholds; }
    double relative_broadband() const { return f_.relative_broadband; }
    double relative_narrowband() const { return f_.relative_narrowband; }

    // The four values the night model's windows depend on.
    night::WindowSettings window() const;
    // The record stored with every verdict: the thresholds actually used, no offsets.
    Json as_record() const;
    // The stored row: all eleven fields.
    Json as_json() const;
    // The settings as they apply at a site of zenith brightness `sqm`, with the
    // site's own thresholds where it has any (a typed site threshold always wins).
    AssessmentSettings for_site(double sqm, std::optional<double> threshold_broadband = std::nullopt,
                                std::optional<double> threshold_narrowband = std::nullopt) const;

    bool operator==(const AssessmentSettings&) const = default;

private:
    AssessmentFields f_;
};

inline const AssessmentSettings DEFAULTS{};

// The stored tunables laid over the defaults; no row, or a value that is not
// an object, gives the defaults. A stored value that breaks a rule (or has the
// wrong JSON type) fails with a ValueError.
AssessmentSettings load(db::Session& db);
// Writes all eleven fields to the row (made when missing); the caller commits.
const AssessmentSettings& save(db::Session& db, const AssessmentSettings& settings);

// The settings from a stored object, as `load` reads it.
AssessmentSettings from_json(const Json& stored);

}  // namespace keldary::settings
