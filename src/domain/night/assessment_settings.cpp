/*
 * Carries the assessment tunables between their stored JSON form and a checked settings object.
 * Reading starts from the field defaults, lays the stored members over them with a type check
 * each, and then applies the range rules. Constructing settings from fields applies the same
 * rules, so the copy with thresholds worked out for one site passes them as well. Saving writes
 * the long-named form that reading understands; the short-named record is a separate form that
 * reading does not take in.
 */
#include "domain/night/assessment_settings.h"

#include "base/errors.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/models.h"

namespace keldary::settings {

namespace {

// How a stored value is quoted in a refusal: text in single quotes (double
// quotes when it holds a single quote), anything else as its JSON text.
std::string quoted(const Json& value)
{
    if (!value.is_string()) return json_dumps(value);
    const std::string text = value.get<std::string>();
    // it's is quoted as "it's". Text holding both kinds of quote stays in single quotes, with its
    // single quotes escaped below.
    const char q = text.find('\'') != std::string::npos && text.find('"') == std::string::npos ? '"' : '\'';
    std::string out(1, q);
    for (char c : text) {
        if (c == '\\' || c == q) {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    out += q;
    return out;
}

void validate(const AssessmentFields& f, const Json* stored_aggregate = nullptr)
{
    if (f.aggregate != AGGREGATE_ANY && f.aggregate != AGGREGATE_ALL) {
        throw ValueError("unknown aggregate " +
                         (stored_aggregate ? quoted(*stored_aggregate) : quoted(Json(f.aggregate))));
    }
    // Written as a negated range so that NaN, which fails every comparison, is refused too. 0 is
    // refused and 1 is allowed.
    if (!(f.min_coverage > 0.0 && f.min_coverage <= 1.0)) {
        throw ValueError("min_coverage has to be in (0, 1]");
    }
    if (f.max_background_z && !(*f.max_background_z > 0.0)) {
        throw ValueError("max_background_z has to be positive, or unset");
    }
}

Json number_or_null(const std::optional<double>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace

AssessmentSettings::AssessmentSettings(AssessmentFields fields) : f_(std::move(fields)) { validate(f_); }

night::WindowSettings AssessmentSettings::window() const
{
    return {f_.threshold_broadband, f_.threshold_narrowband, f_.min_altitude_deg, f_.gap_minutes};
}

// Leaves out the two relative offsets; the thresholds written are those this object holds, after
// for_site the site's own.
Json AssessmentSettings::as_record() const
{
    Json r = Json::object();
    r["t_bb"] = f_.threshold_broadband;
    r["t_nb"] = f_.threshold_narrowband;
    r["min_alt"] = f_.min_altitude_deg;
    r["gap_min"] = f_.gap_minutes;
    r["min_coverage"] = f_.min_coverage;
    r["aggregate"] = f_.aggregate;
    r["max_background_z"] = number_or_null(f_.max_background_z);
    r["use_measured_sky"] = f_.use_measured_sky;
    r["relative_thresholds"] = f_.relative_thresholds;
    return r;
}

// The names have to match those in from_json: a member renamed only here would be ignored on
// reading, and its default would silently take its place.
Json AssessmentSettings::as_json() const
{
    Json r = Json::object();
    r["threshold_broadband"] = f_.threshold_broadband;
    r["threshold_narrowband"] = f_.threshold_narrowband;
    r["min_altitude_deg"] = f_.min_altitude_deg;
    r["gap_minutes"] = f_.gap_minutes;
    r["min_coverage"] = f_.min_coverage;
    r["aggregate"] = f_.aggregate;
    r["max_background_z"] = number_or_null(f_.max_background_z);
    r["use_measured_sky"] = f_.use_measured_sky;
    r["relative_thresholds"] = f_.relative_thresholds;
    r["relative_broadband"] = f_.relative_broadband;
    r["relative_narrowband"] = f_.relative_narrowband;
    return r;
}

// An explicit threshold wins over a relative one, and that over the stored one. With relative
// thresholds on, sqm 21.0 and an offset of -0.5 give 20.5; an explicit 20.0 gives 20.0.
AssessmentSettings AssessmentSettings::for_site(double sqm, std::optional<double> threshold_broadband,
                                                std::optional<double> threshold_narrowband) const
{
    double bb = f_.threshold_broadband;
    double nb = f_.threshold_narrowband;
    if (f_.relative_thresholds) {
        bb = sqm + f_.relative_broadband;
        nb = sqm + f_.relative_narrowband;
    }
    if (threshold_broadband) bb = *threshold_broadband;
    if (threshold_narrowband) nb = *threshold_narrowband;
    if (bb == f_.threshold_broadband && nb == f_.threshold_narrowband) {
        return *this;
    }
    AssessmentFields copy = f_;
    // Both are rounded to three decimals, so 20.12345 becomes 20.123; settings left unchanged were
    // returned above without rounding.
    copy.threshold_broadband = round_half_even(bb, 3);
    copy.threshold_narrowband = round_half_even(nb, 3);
    return AssessmentSettings(std::move(copy));
}

// Members that are absent keep their defaults and unknown ones are ignored, but a known member of
// the wrong type throws a ValueError.
AssessmentSettings from_json(const Json& stored)
{
    if (!stored.is_object()) return DEFAULTS;
    AssessmentFields f;
    // A null is refused here, unlike for max_background_z, where it means unset.
    auto number = [&](const char* name, double& into) {
        if (!stored.contains(name)) return;
        const Json& v = stored.at(name);
        if (!v.is_number()) throw ValueError(std::string(name) + " has to be a number");
        into = v.get<double>();
    };
    auto flag = [&](const char* name, bool& into) {
        if (!stored.contains(name)) return;
        const Json& v = stored.at(name);
        if (!v.is_boolean()) throw ValueError(std::string(name) + " has to be true or false");
        into = v.get<bool>();
    };
    number("threshold_broadband", f.threshold_broadband);
    number("threshold_narrowband", f.threshold_narrowband);
    number("min_altitude_deg", f.min_altitude_deg);
    number("gap_minutes", f.gap_minutes);
    number("min_coverage", f.min_coverage);
    const Json* stored_aggregate = nullptr;
    if (stored.contains("aggregate")) {
        stored_aggregate = &stored.at("aggregate");
        // Anything but text is refused by the aggregate rule with its own value quoted.
        f.aggregate = stored_aggregate->is_string() ? stored_aggregate->get<std::string>() : std::string("\x01");
    }
    if (stored.contains("max_background_z")) {
        const Json& v = stored.at("max_background_z");
        if (v.is_null()) {
            f.max_background_z.reset();
        } else if (v.is_number()) {
            f.max_background_z = v.get<double>();
        } else {
            throw ValueError("max_background_z has to be a number, or unset");
        }
    }
    flag("use_measured_sky", f.use_measured_sky);
    flag("relative_thresholds", f.relative_thresholds);
    number("relative_broadband", f.relative_broadband);
    number("relative_narrowband", f.relative_narrowband);
    // Runs ahead of the constructor's own check because only here is the stored aggregate at hand
    // for the message.
    validate(f, stored_aggregate);
    return AssessmentSettings(std::move(f));
}

// Only a missing setting or one that is not an object falls back to the defaults; a bad member
// throws out of here.
AssessmentSettings load(db::Session& db)
{
    const auto stored = db::get_setting(db, SETTINGS_KEY);
    if (!stored) return DEFAULTS;
    return from_json(*stored);
}

// Returns the caller's own object, not a copy, so the reference lives only as long as the
// argument.
const AssessmentSettings& save(db::Session& db, const AssessmentSettings& settings)
{
    db::put_setting(db, SETTINGS_KEY, settings.as_json());
    db.flush();
    return settings;
}

}  // namespace keldary::settings
