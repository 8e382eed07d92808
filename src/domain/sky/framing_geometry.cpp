// Position angle and tangent-plane geometry: pure functions, no catalogue.
#include "base/text.h"
#include "domain/sky/framing.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

namespace keldary::framing {

namespace {

constexpr double kGeoPi = 3.14159265358979323846;
constexpr double kGeoRad = kGeoPi / 180.0;

double geo_median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

double atan2_degrees(double y, double x) { return reduce_degrees(std::atan2(y, x) / kGeoRad); }

}  // namespace

double reduce_degrees(double x)
{
    double r = std::fmod(x, 360.0);
    if (r < 0) r += 360.0;
    // A tiny negative remainder plus 360 rounds to 360.0 itself.
    if (r >= 360.0) r = 0.0;
    return r;
}

const std::vector<std::string>& angle_keyword_names()
{
    static const std::vector<std::string> names{"CD1_1", "CD1_2",  "CD2_1",  "CD2_2",  "PC1_2",
                                                "PC2_2", "CDELT1", "CDELT2", "CROTA2", "OBJCTROT"};
    return names;
}

std::optional<double> header_number(const Json& value)
{
    if (value.is_number_integer()) return double(value.get<int64_t>());
    if (value.is_number_unsigned()) return double(value.get<uint64_t>());
    if (value.is_number_float()) {
        double d = value.get<double>();
        return std::isfinite(d) ? std::optional<double>(d) : std::nullopt;
    }
    if (value.is_string()) return parse_decimal(value.get<std::string>());
    return std::nullopt;
}

AngleKeywords angle_keywords(const Json& header)
{
    AngleKeywords k;
    if (!header.is_object()) return k;
    auto members = k.members();
    const auto& names = angle_keyword_names();
    for (size_t i = 0; i < names.size(); ++i) {
        auto it = header.find(names[i]);
        if (it != header.end()) *members[i] = header_number(*it);
    }
    return k;
}

const std::string& angle_keywords_extract_sql()
{
    static const std::string sql = [] {
        std::string out = "json_extract(raw_header";
        for (const auto& k : angle_keyword_names()) out += ", '$.\"" + k + "\"'";
        return out + ")";
    }();
    return sql;
}

namespace {

// A walk over one JSON text that finds where each member of the top-level
// object begins and ends, without building anything. It answers only for
// what it fully understands; anything else (another top-level value, a text
// that does not close) is left to a real parser.
class MemberWalk {
public:
    explicit MemberWalk(std::string_view text) : text_(text) {}

    // Calls on_member(raw key text, raw value text) for every member in order;
    // false when the text is not an object the walk could follow to its end.
    template <class F>
    bool members(F&& on_member)
    {
        skip_space();
        if (!take('{')) return false;
        skip_space();
        if (take('}')) return at_end();
        for (;;) {
            skip_space();
            if (peek() != '"') return false;
            const size_t key_start = pos_ + 1;
            if (!skip_string()) return false;
            const std::string_view key = text_.substr(key_start, pos_ - 1 - key_start);
            skip_space();
            if (!take(':')) return false;
            skip_space();
            const size_t value_start = pos_;
            if (!skip_value()) return false;
            on_member(key, text_.substr(value_start, pos_ - value_start));
            skip_space();
            if (take(',')) continue;
            if (take('}')) return at_end();
            return false;
        }
    }

private:
    char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
    bool take(char c)
    {
        if (peek() != c) return false;
        ++pos_;
        return true;
    }
    void skip_space()
    {
        while (pos_ < text_.size() &&
               (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
            ++pos_;
    }
    bool at_end()
    {
        skip_space();
        return pos_ == text_.size();
    }
    // From the opening quote to just past the closing one.
    bool skip_string()
    {
        ++pos_;
        for (;;) {
            const void* hit = std::memchr(text_.data() + pos_, '"', text_.size() - pos_);
            if (!hit) return false;
            const size_t quote = size_t(static_cast<const char*>(hit) - text_.data());
            size_t backslashes = 0;
            while (quote - backslashes > pos_ && text_[quote - backslashes - 1] == '\\') ++backslashes;
            pos_ = quote + 1;
            if (backslashes % 2 == 0) return true;
        }
    }
    bool skip_value()
    {
        const char c = peek();
        if (c == '"') return skip_string();
        if (c == '{' || c == '[') {
            std::string nesting;
            for (;;) {
                const char d = peek();
                if (d == '\0' && pos_ >= text_.size()) return false;
                if (d == '"') {
                    if (!skip_string()) return false;
                    if (nesting.empty()) return true;
                    continue;
                }
                ++pos_;
                if (d == '{' || d == '[') {
                    nesting.push_back(d == '{' ? '}' : ']');
                } else if (d == '}' || d == ']') {
                    if (nesting.empty() || nesting.back() != d) return false;
                    nesting.pop_back();
                    if (nesting.empty()) return true;
                }
            }
        }
        // A number or a literal: up to the next separator.
        const size_t start = pos_;
        while (pos_ < text_.size()) {
            const char d = text_[pos_];
            if (d == ',' || d == '}' || d == ']' || d == ' ' || d == '\t' || d == '\n' || d == '\r') break;
            ++pos_;
        }
        return pos_ > start;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

}  // namespace

namespace {

// Whether a key has the length and the first letter of one of the angle
// keywords. A header holds a hundred or so keys, most of which fail this at
// once instead of against ten names.
bool may_be_angle_keyword(std::string_view key)
{
    struct Shapes {
        std::array<bool, 64> lengths{};
        std::array<bool, 256> firsts{};
    };
    static const Shapes shapes = [] {
        Shapes out;
        for (const auto& name : angle_keyword_names()) {
            out.lengths.at(name.size()) = true;
            out.firsts[static_cast<unsigned char>(name.front())] = true;
        }
        return out;
    }();
    return key.size() < shapes.lengths.size() && shapes.lengths[key.size()] &&
        shapes.firsts[static_cast<unsigned char>(key.front())];
}

// A value text that is a JSON number exactly as the grammar spells it (no
// leading zero, no lone point, no plus sign), read as the JSON parser reads it:
// an integer of up to 18 digits through a 64-bit integer, anything with a
// fraction or an exponent correctly rounded, as strtod does. Any other text,
// or a number out of range, is none of this: it goes to the parser, which
// settles it as before. Headers carry their angle keywords as plain numbers,
// and parsing each through a whole JSON document cost more than the walk.
std::optional<double> plain_json_number(std::string_view text)
{
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && text[i] == '-') ++i;
    if (i >= n) return std::nullopt;
    if (text[i] == '0') {
        ++i;
    } else if (text[i] >= '1' && text[i] <= '9') {
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
    } else {
        return std::nullopt;
    }
    bool integer = true;
    if (i < n && text[i] == '.') {
        integer = false;
        const size_t digits = ++i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == digits) return std::nullopt;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        integer = false;
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
        const size_t digits = i;
        while (i < n && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == digits) return std::nullopt;
    }
    if (i != n) return std::nullopt;
    const char* first = text.data();
    const char* last = first + n;
    if (integer) {
        // "-0" is the integer 0, whose double has no sign.
        if (n - (text[0] == '-') > 18) return std::nullopt;
        int64_t whole = 0;
        const auto [end, error] = std::from_chars(first, last, whole);
        if (error != std::errc() || end != last) return std::nullopt;
        return double(whole);
    }
    double real = 0.0;
    const auto [end, error] = std::from_chars(first, last, real);
    if (error != std::errc() || end != last || !std::isfinite(real)) return std::nullopt;
    return real;
}

}  // namespace

std::optional<AngleKeywords> angle_keywords_from_text(std::string_view header)
{
    const auto& names = angle_keyword_names();
    std::array<std::optional<std::string_view>, 10> found;
    bool whole = MemberWalk(header).members([&](std::string_view key, std::string_view value) {
        if (!may_be_angle_keyword(key)) return;
        // The first member of a name counts, as json_extract takes it.
        for (size_t i = 0; i < names.size(); ++i)
            if (!found[i] && key == names[i]) found[i] = value;
    });
    if (!whole) return std::nullopt;
    AngleKeywords k;
    auto members = k.members();
    for (size_t i = 0; i < members.size(); ++i) {
        if (!found[i]) continue;
        if (const auto number = plain_json_number(*found[i])) {
            *members[i] = number;
            continue;
        }
        const auto value = json_try_loads(std::string(*found[i]));
        // A value the walk passed over but no parser reads: the text is no JSON.
        if (!value) return std::nullopt;
        *members[i] = header_number(*value);
    }
    return k;
}

AngleKeywords angle_keywords_from_extract(const std::string& array_text)
{
    AngleKeywords k;
    auto parsed = json_try_loads(array_text);
    if (!parsed || !parsed->is_array() || parsed->size() != angle_keyword_names().size()) return k;
    auto members = k.members();
    for (size_t i = 0; i < members.size(); ++i) *members[i] = header_number((*parsed)[i]);
    return k;
}

std::optional<PositionAngle> position_angle(const AngleKeywords& k)
{
    if (k.cd1_1 && k.cd1_2 && k.cd2_1 && k.cd2_2 && (*k.cd1_2 != 0 || *k.cd2_2 != 0))
        return PositionAngle{atan2_degrees(*k.cd1_2, *k.cd2_2), FROM_WCS};
    if (k.cdelt1 && k.cdelt2 && k.pc1_2 && k.pc2_2 && (*k.pc1_2 != 0 || *k.pc2_2 != 0))
        return PositionAngle{atan2_degrees(*k.cdelt1 * *k.pc1_2, *k.cdelt2 * *k.pc2_2), FROM_WCS};
    if (k.crota2 && k.cdelt1 && k.cdelt2) {
        double c = *k.crota2 * kGeoRad;
        // The AIPS convention's CD1_2 and CD2_2 for that rotation.
        return PositionAngle{atan2_degrees(-*k.cdelt2 * std::sin(c), *k.cdelt2 * std::cos(c)), FROM_CROTA};
    }
    if (k.objctrot) return PositionAngle{reduce_degrees(*k.objctrot), FROM_ROTATOR};
    return std::nullopt;
}

std::optional<PositionAngle> position_angle(const std::optional<Json>& header)
{
    if (!header || !header->is_object() || header->empty()) return std::nullopt;
    return position_angle(angle_keywords(*header));
}

double median_angle(const std::vector<double>& angles)
{
    if (angles.empty()) return 0.0;
    double anchor = angles.front();
    std::vector<double> unwrapped;
    unwrapped.reserve(angles.size());
    for (double a : angles) unwrapped.push_back(anchor + (reduce_degrees(a - anchor + 180.0) - 180.0));
    return reduce_degrees(geo_median(std::move(unwrapped)));
}

Offset tangent_offsets(double ra_deg, double dec_deg, double centre_ra_deg, double centre_dec_deg)
{
    double d0 = centre_dec_deg * kGeoRad, d = dec_deg * kGeoRad;
    double delta = (ra_deg - centre_ra_deg) * kGeoRad;
    double cosine = std::sin(d0) * std::sin(d) + std::cos(d0) * std::cos(d) * std::cos(delta);
    // A position exactly 90° away leaves a cosine of about 1e-17 after
    // rounding, which would project to an offset of 1e17 degrees.
    if (cosine <= 1e-12) return {180.0, 180.0};
    double east = std::cos(d) * std::sin(delta) / cosine;
    double north = (std::cos(d0) * std::sin(d) - std::sin(d0) * std::cos(d) * std::cos(delta)) / cosine;
    return {east / kGeoRad, north / kGeoRad};
}

SkyPosition offset_position(double centre_ra_deg, double centre_dec_deg, double east_deg, double north_deg)
{
    double e = east_deg * kGeoRad, n = north_deg * kGeoRad, d0 = centre_dec_deg * kGeoRad;
    double along = std::cos(d0) - n * std::sin(d0);
    double ra = reduce_degrees(centre_ra_deg + std::atan2(e, along) / kGeoRad);
    double dec = std::atan2(std::sin(d0) + n * std::cos(d0), std::hypot(along, e)) / kGeoRad;
    return {ra, dec};
}

bool inside_frame(double east_deg, double north_deg, double half_width_deg, double half_height_deg, double rotation_deg)
{
    double t = rotation_deg * kGeoRad;
    double along_y = east_deg * std::sin(t) + north_deg * std::cos(t);
    double along_x = -east_deg * std::cos(t) + north_deg * std::sin(t);
    return std::fabs(along_x) <= half_width_deg && std::fabs(along_y) <= half_height_deg;
}

}  // namespace keldary::framing
