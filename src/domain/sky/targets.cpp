/*
 * Tidies raw OBJECT texts into project names and works out where capture blocks were pointing. For
 * blocks without a project, unattributed_sessions takes the median pointing of the raw lights and
 * a radius from the focal length to the catalogue and returns the matches. assign_session stores
 * the choice made from them: it finds or creates the project, moves the block and its frames there
 * and records the raw texts as aliases. Project names go through normalise_target_name before the
 * lookup, so "m31" and "Messier 31" reach the same project.
 */
#include "domain/sky/targets.h"

#include "base/errors.h"
#include "base/text.h"
#include "db/models.h"
#include "db/selections.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace keldary::targets {

namespace {

constexpr double kPi = 3.14159265358979323846;

// `recognised` must be lower case, because normalise_target_name compares it with the lowered
// match; `canonical` is what ends up in the name.
struct Prefix {
    const char* recognised;
    const char* canonical;
};

// Longest first, equal lengths in table order, so "sh2" wins over "sh".
const Prefix kPrefixes[] = {
    {"collinder", "Cr"}, {"messier", "M"}, {"barnard", "B"}, {"melotte", "Mel"}, {"abell", "Abell"}, {"ngc", "NGC"},
    {"lbn", "LBN"},      {"ldn", "LDN"},   {"sh2", "Sh2"},   {"mel", "Mel"},     {"ugc", "UGC"},     {"pgc", "PGC"},
    {"vdb", "vdB"},      {"ic", "IC"},     {"sh", "Sh2"},    {"cr", "Cr"},       {"m", "M"},         {"b", "B"},
};

// Builds the pattern from kPrefixes once, on the first call. Table order decides between readings:
// "sh2155" becomes Sh2 155 because "sh2" is tried before "sh". The pattern must cover the whole
// text, so "M 31 panel 2" is no designation.
const QRegularExpression& designation()
{
    static const QRegularExpression re = [] {
        QStringList alternatives;
        for (const auto& p : kPrefixes) alternatives << QString::fromLatin1(p.recognised);
        return QRegularExpression("^\\s*(" + alternatives.join('|') + ")\\s*[-_ ]?\\s*(\\d+)\\s*([a-z])?\\s*$",
                                  QRegularExpression::CaseInsensitiveOption);
    }();
    return re;
}

// For a positive b the result lies in 0 up to but not including b, where fmod keeps the sign of a:
// -30 modulo 360 gives 330. A tiny negative value plus b can round to b itself, which the second
// test brings back to 0.
double py_mod(double a, double b)
{
    double r = std::fmod(a, b);
    if (r < 0) r += b;
    if (r >= b) r -= b;
    return r;
}

// Needs at least one value, which median_pointing checks first. Takes a copy because it sorts; an
// even count gives the mean of the middle two.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

}  // namespace

// Removes all blanks and lowers the case before the lookup, so "Flat Wizard" is found as
// "flatwizard". An absent text or one of blanks alone names no target.
bool is_target(const std::optional<std::string>& raw_object)
{
    if (!raw_object) return false;
    // Decoded to code points first, so is_space sees whole characters and not single UTF-8 bytes.
    std::u32string cps = QString::fromStdString(*raw_object).toStdU32String();
    std::u32string kept;
    for (char32_t c : cps)
        if (!is_space(c)) kept.push_back(c);
    std::string key = QString::fromStdU32String(kept).toLower().toStdString();
    if (key.empty()) return false;
    return std::find(NON_TARGET_OBJECTS.begin(), NON_TARGET_OBJECTS.end(), key) == NON_TARGET_OBJECTS.end();
}

// A text that is no designation keeps its case and wording, with just the blanks collapsed. A
// trailing letter is raised: "ngc 0224a" becomes "NGC 224A".
std::string normalise_target_name(const std::string& raw_object)
{
    QString text = QString::fromStdString(collapse_white_space(raw_object));
    auto m = designation().match(text);
    if (!m.hasMatch()) return text.toStdString();
    QString recognised = m.captured(1).toLower();
    QString canonical;
    for (const auto& p : kPrefixes)
        if (recognised == QLatin1String(p.recognised)) canonical = QString::fromLatin1(p.canonical);
    QString digits = m.captured(2);
    // Stops before the last digit, so "000" becomes "0" and not an empty number. Staying with text
    // also means a long run of digits cannot overflow.
    int lead = 0;
    while (lead < digits.size() - 1 && digits[lead] == '0') ++lead;
    QString name = canonical + ' ' + digits.mid(lead);
    if (!m.captured(3).isEmpty()) name += m.captured(3).toUpper();
    return name.toStdString();
}

double search_radius_deg(std::optional<double> focal_length_mm)
{
    if (!focal_length_mm || *focal_length_mm == 0 || !std::isfinite(*focal_length_mm)) return FALLBACK_RADIUS_DEG;
    // 500 mm gives atan(14 / 500), about 1.6 degrees. 50 mm would give about 15.6 and is cut to
    // 10; 4000 mm would give about 0.2 and is raised to 0.25.
    double half = std::atan(ASSUMED_SENSOR_DIAGONAL_MM / 2.0 / *focal_length_mm) * 180.0 / kPi;
    return std::clamp(half, MIN_RADIUS_DEG, MAX_RADIUS_DEG);
}

// Takes the medians of right ascension and declination separately, so the result need not be one
// of the rows. For right ascensions 359 and 1 the anchor is 0, they unwrap to -1 and 1, and the
// median is 0, where a plain one would give 180.
Pointing median_pointing(const std::vector<std::pair<double, double>>& rows)
{
    if (rows.empty()) return {std::nullopt, std::nullopt};
    double ss = 0, sc = 0;
    for (const auto& r : rows) {
        ss += std::sin(r.first * kPi / 180.0);
        sc += std::cos(r.first * kPi / 180.0);
    }
    // Summing unit vectors gives a mean direction that does not depend on where the circle is cut.
    double anchor = std::atan2(ss, sc) * 180.0 / kPi;
    std::vector<double> ras, decs;
    for (const auto& r : rows) {
        // Moves each value to within 180 degrees of the anchor, so neighbours across 0h become
        // neighbouring numbers.
        ras.push_back(anchor + (py_mod(r.first - anchor + 180.0, 360.0) - 180.0));
        decs.push_back(r.second);
    }
    double ra = py_mod(median(ras), 360.0);
    // A value a hair below 360 can come back as 360.0 itself.
    if (ra >= 360.0) ra = 0.0;
    return {ra, median(decs)};
}

std::string format_right_ascension(double ra_deg)
{
    // Round to tenths of a second first and carry, so 59.96 s reads 00.0 s of
    // the next minute instead of 60.0 s.
    long long tenths = std::llround(std::nearbyint(ra_deg / 15.0 * 3600.0 * 10.0));
    // Adding a full day before the second modulo also handles negative input: -1 tenth becomes
    // 863999, which reads 23h 59m 59.9s.
    tenths = ((tenths % 864000) + 864000) % 864000;  // 24 h wraps to 0 h
    long long h = tenths / 36000, m = (tenths % 36000) / 600, s = tenths % 600;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02lldh %02lldm %02lld.%llds", h, m, s / 10, s % 10);
    return buf;
}

// The sign is written apart from the degrees, or -0.5 would lose it: its whole degrees are 0, and
// it reads "-00° 30′ 00.0″". Unlike right ascension, nothing wraps here.
std::string format_declination(double dec_deg, const char* minus)
{
    const char* sign = dec_deg >= 0 ? "+" : minus;
    long long tenths = std::llround(std::nearbyint(std::fabs(dec_deg) * 3600.0 * 10.0));
    long long d = tenths / 36000, m = (tenths % 36000) / 600, s = tenths % 600;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%02lld\u00b0 %02lld\u2032 %02lld.%lld\u2033", sign, d, m, s / 10, s % 10);
    return buf;
}

std::string format_position(std::optional<double> ra_deg, std::optional<double> dec_deg)
{
    // NaN and infinities are turned away too, since they have no meaningful conversion to whole
    // tenths.
    if (!ra_deg || !dec_deg || !std::isfinite(*ra_deg) || !std::isfinite(*dec_deg)) return "unknown";
    return format_right_ascension(*ra_deg) + "   " + format_declination(*dec_deg);
}

namespace {

// `where` goes into the SQL as it stands and must be a column name from the code; the ids are
// bound. An empty id list runs no query and gives an empty pointing.
Pointing centre_of(db::Session& db, const std::string& where, const std::vector<int64_t>& ids)
{
    std::vector<std::pair<double, double>> rows;
    // Reads in batches to stay within the limit on bound values. The rows are pooled before the
    // median is taken, because a median of batch medians could differ.
    for (size_t start = 0; start < ids.size(); start += db::kMaxBoundIds) {
        size_t end = std::min(ids.size(), start + db::kMaxBoundIds);
        std::string marks;
        for (size_t i = start; i < end; ++i) marks += i == start ? "?" : ",?";
        auto st = db.conn().prepare("SELECT frame_ra_deg, frame_dec_deg FROM frame WHERE " + where + " IN (" + marks +
                                    ") AND " + selections::raw_lights() +
                                    " AND frame_ra_deg IS NOT NULL AND frame_dec_deg IS NOT NULL");
        for (size_t i = start; i < end; ++i) st->bind(int(i - start + 1), ids[i]);
        while (st->step()) rows.emplace_back(st->get_double(0), st->get_double(1));
    }
    return median_pointing(rows);
}

}  // namespace

Pointing field_centre(db::Session& db, int64_t session_id) { return centre_of(db, "session_id", {session_id}); }

Pointing project_centre(db::Session& db, int64_t project_id) { return centre_of(db, "project_id", {project_id}); }

Pointing project_centre(db::Session& db, const std::vector<int64_t>& project_ids)
{
    return centre_of(db, "project_id", project_ids);
}

// No list at all means every block without a project, while an empty list runs no query and
// returns nothing. The inner join drops blocks that have no raw light.
std::vector<SessionCandidate> unattributed_sessions(db::Session& db,
                                                    const std::optional<std::vector<int64_t>>& session_ids)
{
    struct Row {
        SessionCandidate c;
        std::optional<double> focal;
    };
    std::vector<Row> rows;
    auto read = [&](const std::string& narrowing, const std::vector<int64_t>& ids) {
        // Block by block: each block's lights are then counted in the block's
        // own index entries, where a pass over every light would read each
        // light's wide row.
        auto st = db.conn().prepare(
            "SELECT s.id, s.session_date, s.instrument, s.focal_length_mm, COUNT(f.id) FROM session s "
            "CROSS JOIN frame f ON f.session_id = s.id WHERE s.project_id IS NULL AND " +
            selections::raw_lights("f") + narrowing + " GROUP BY s.id");
        for (size_t i = 0; i < ids.size(); ++i) st->bind(int(i + 1), ids[i]);
        while (st->step()) {
            Row r;
            r.c.session_id = st->get_int(0);
            r.c.night = st->get_opt_text(1);
            r.c.instrument = st->get_opt_text(2);
            r.focal = st->get_opt_double(3);
            r.c.lights = st->get_int(4);
            rows.push_back(std::move(r));
        }
    };
    if (!session_ids) {
        read("", {});
    } else {
        for (size_t start = 0; start < session_ids->size(); start += db::kMaxBoundIds) {
            const size_t end = std::min(session_ids->size(), start + db::kMaxBoundIds);
            std::string marks;
            for (size_t i = start; i < end; ++i) marks += i == start ? "?" : ",?";
            read(" AND s.id IN (" + marks + ")",
                 std::vector<int64_t>(session_ids->begin() + long(start), session_ids->begin() + long(end)));
        }
    }
    // Newest night first; blocks without a night last.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
        if (a.c.night.has_value() != b.c.night.has_value()) return a.c.night.has_value();
        // Here both nights are present or both absent. Two absent ones compare equal, so the
        // dereference is reached just with values.
        if (a.c.night != b.c.night) return *a.c.night > *b.c.night;
        return a.c.session_id < b.c.session_id;
    });
    std::vector<SessionCandidate> out;
    out.reserve(rows.size());
    for (auto& r : rows) {
        auto [ra, dec] = field_centre(db, r.c.session_id);
        r.c.ra_deg = ra;
        r.c.dec_deg = dec;
        r.c.matches = catalog::identify(ra, dec, search_radius_deg(r.focal), catalog::DEFAULT_CONE_LIMIT);
        out.push_back(std::move(r.c));
    }
    return out;
}

// Refuses an empty name, and a name held by several projects, since nothing tells which one is
// meant. Frames whose type is NULL move with the block; they need their own test in the UPDATE
// because NOT IN gives NULL for them.
db::Project assign_session(db::Session& db, int64_t session_id, const std::string& target_name)
{
    std::string name = normalise_target_name(target_name);
    if (name.empty()) throw ValueError("a target name is required");
    auto found = db::select<db::Project>(db, "WHERE name = ?", name);
    if (found.size() > 1) throw LookupError("more than one project is named '" + name + "'");
    db::Project project;
    if (found.empty()) {
        project.name = name;
        db::insert(db, project);
        // Writes the new project out before the block, frames and aliases refer to its id.
        db.flush();
    } else {
        project = found.front();
    }
    auto block = db::get<db::ObservingSession>(db, session_id);
    if (!block) throw LookupError("unknown session " + std::to_string(session_id));
    block->project_id = project.id;
    db::update(db, *block);
    // The calibration pool (darks and bias) keeps having no project.
    db.execute("UPDATE frame SET project_id = ? WHERE session_id = ? "
               "AND (frame_type IS NULL OR frame_type NOT IN ('dark', 'bias'))",
               project.id, session_id);
    // Collects the texts first and resets the statement, so no read is still open while the loop
    // below inserts aliases.
    std::vector<std::string> objects;
    {
        auto& st =
            db.prepare("SELECT DISTINCT object FROM frame WHERE session_id = ? AND object IS NOT NULL AND object != '' "
                       "ORDER BY object");
        st.bind_all(session_id);
        while (st.step()) objects.push_back(st.get_text(0));
        st.reset();
    }
    for (const auto& text : objects) {
        // An existing alias is never redirected.
        if (db.scalar_int("SELECT id FROM object_alias WHERE raw_object = ?", text)) continue;
        db::ObjectAlias alias;
        alias.raw_object = text;
        alias.project_id = project.id;
        db::insert(db, alias);
    }
    db.flush();
    return project;
}

}  // namespace keldary::targets
