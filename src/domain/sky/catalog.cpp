/*
 * Reads a gzip-compressed, tab-separated catalogue into memory and answers position and text
 * queries by scanning it. read_catalog unpacks the file with read_gzip, splits it with parse_tsv,
 * checks the rows and hands the objects to Catalog, whose constructor derives radians, cosines,
 * sort keys and reduced names. Queries work on those vectors by index and copy objects out at the
 * end. The free functions identify and search go through load, which keeps one shared catalogue
 * behind a mutex.
 */
#include "domain/sky/catalog.h"

#include "base/errors.h"
#include "base/paths.h"

#include <QString>

#include <zlib.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <mutex>
#include <numeric>
#include <unordered_map>

namespace keldary::catalog {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;

std::string read_gzip(const std::filesystem::path& path)
{
    gzFile gz = gzopen(path.string().c_str(), "rb");
    if (!gz) {
        int err = errno ? errno : ENOENT;
        throw OSError("[Errno " + std::to_string(err) + "] " + std::strerror(err) + ": '" + path.string() + "'");
    }
    std::string out;
    char buf[1 << 16];
    for (;;) {
        int n = gzread(gz, buf, sizeof buf);
        if (n < 0) {
            int errnum = 0;
            // The text belongs to the gz handle, so it is copied before gzclose frees it.
            std::string message = gzerror(gz, &errnum);
            gzclose(gz);
            throw OSError("cannot read " + path.string() + ": " + message);
        }
        if (n == 0) break;
        out.append(buf, size_t(n));
    }
    // A zero from gzread also ends a file cut off in mid-stream; zlib reports that through gzerror
    // as Z_BUF_ERROR, so the state is asked before closing.
    int errnum = 0;
    const char* message = gzerror(gz, &errnum);
    std::string msg = message ? message : "";
    gzclose(gz);
    if (errnum != Z_OK && errnum != Z_STREAM_END) throw OSError("cannot read " + path.string() + ": " + msg);
    return out;
}

// Delimited text with tab separators: a field that starts with a double quote
// runs to the closing quote ("" inside stands for one quote) and may hold tabs
// and line breaks.
std::vector<std::vector<std::string>> parse_tsv(const std::string& text)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    size_t i = 0, n = text.size();
    // True while characters were taken since the last line break, so a final line without one is
    // still kept and a text ending in one gains no extra row.
    bool row_open = false;
    while (i < n) {
        row_open = true;
        // A quote opens quoting only while the field is empty. Text after the closing quote joins
        // the same field, so "a"b gives ab; without a closing quote the field runs to the end of
        // the text.
        if (text[i] == '"' && field.empty()) {
            ++i;
            for (;;) {
                if (i >= n) break;
                if (text[i] == '"') {
                    if (i + 1 < n && text[i + 1] == '"') {
                        field.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field.push_back(text[i++]);
            }
            continue;
        }
        char c = text[i];
        if (c == '\t') {
            row.push_back(std::move(field));
            field.clear();
            ++i;
        } else if (c == '\n' || c == '\r') {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            row_open = false;
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
            ++i;
        } else {
            field.push_back(c);
            ++i;
        }
    }
    if (row_open) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}

// Accepts a field only when the whole of it, less outer spaces and tabs, is one finite number: "
// +4.5 " gives 4.5, while 12abc, nan and an empty field give nothing. from_chars takes no plus
// sign, so it is skipped by hand.
std::optional<double> number(const std::string& raw)
{
    size_t b = 0, e = raw.size();
    while (b < e && (raw[b] == ' ' || raw[b] == '\t')) ++b;
    while (e > b && (raw[e - 1] == ' ' || raw[e - 1] == '\t')) --e;
    if (b == e) return std::nullopt;
    const char* first = raw.data() + b;
    if (*first == '+') ++first;
    double v = 0;
    auto [p, ec] = std::from_chars(first, raw.data() + e, v);
    if (ec != std::errc() || p != raw.data() + e || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Takes radians and returns degrees; the cosines come from the caller so that a scan can reuse
// stored ones. Two points on the equator 90 degrees apart give a = 0.5, an arcsine of 45 degrees
// and, doubled, 90.
double hav_sep_deg(double ra1, double dec1, double cos1, double ra2, double dec2, double cos2)
{
    double sd = std::sin((dec2 - dec1) / 2.0);
    // The squared sine repeats every 360 degrees of difference, so right ascensions 359 and 1
    // count as 2 degrees apart without wrapping.
    double sa = std::sin((ra2 - ra1) / 2.0);
    double a = sd * sd + cos1 * cos2 * sa * sa;
    // Rounding can push a past 1 for opposite points, where asin would return NaN.
    a = std::clamp(a, 0.0, 1.0);
    return 2.0 * std::asin(std::sqrt(a)) / kDeg;
}

std::mutex g_mutex;
std::shared_ptr<const Catalog> g_catalog;

}  // namespace

double angular_separation_deg(double ra1_deg, double dec1_deg, double ra2_deg, double dec2_deg)
{
    const double dec1 = dec1_deg * kDeg, dec2 = dec2_deg * kDeg;
    return hav_sep_deg(ra1_deg * kDeg, dec1, std::cos(dec1), ra2_deg * kDeg, dec2, std::cos(dec2));
}

std::string CatalogObject::label() const { return common.empty() ? name : name + " (" + common + ")"; }

// Brings spellings together: "M 31", "m31" and "M-31" all become m31. Text beyond ASCII goes
// through QString, so accented letters are lowered and kept; punctuation alone gives an empty
// string.
std::string reduce(const std::string& text)
{
    // Where char is signed, bytes from 0x80 up are negative and would pass the test without the
    // cast.
    bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return (unsigned char)c < 0x80; });
    if (ascii) {
        std::string out;
        out.reserve(text.size());
        for (char c : text) {
            if (c >= 'A' && c <= 'Z')
                out.push_back(char(c - 'A' + 'a'));
            else if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
                out.push_back(c);
        }
        return out;
    }
    QString q = QString::fromStdString(text).toLower();
    QString out;
    out.reserve(q.size());
    for (QChar c : q)
        if (c.isLetterOrNumber()) out.append(c);
    return out.toStdString();
}

// Entry i of every vector belongs to objects_[i]; the queries rely on it, so a new vector must be
// filled in the same loop.
Catalog::Catalog(std::vector<CatalogObject> objects) : objects_(std::move(objects))
{
    size_t n = objects_.size();
    ra_rad_.reserve(n);
    dec_rad_.reserve(n);
    cos_dec_.reserve(n);
    rank_.reserve(n);
    size_.reserve(n);
    mag_.reserve(n);
    reduced_name_.reserve(n);
    reduced_common_.reserve(n);
    for (const auto& o : objects_) {
        ra_rad_.push_back(o.ra_deg * kDeg);
        dec_rad_.push_back(o.dec_deg * kDeg);
        cos_dec_.push_back(std::cos(o.dec_deg * kDeg));
        rank_.push_back(o.rank);
        // An absent size sorts as 0 and an absent magnitude as 99, which puts such objects behind
        // ordinary ones on that key. The objects themselves keep the figure absent.
        size_.push_back(o.size_arcmin.value_or(0.0));
        mag_.push_back(o.mag.value_or(99.0));
        reduced_name_.push_back(reduce(o.name));
        reduced_common_.push_back(o.common.empty() ? std::string() : reduce(o.common));
    }
}

std::vector<double> Catalog::separations_deg(double ra_deg, double dec_deg) const
{
    double ra = ra_deg * kDeg, dec = dec_deg * kDeg, c = std::cos(dec);
    std::vector<double> out(objects_.size());
    for (size_t i = 0; i < objects_.size(); ++i) out[i] = hav_sep_deg(ra, dec, c, ra_rad_[i], dec_rad_[i], cos_dec_[i]);
    return out;
}

std::vector<Match> Catalog::cone_search(double ra_deg, double dec_deg, double radius_deg, int limit) const
{
    // The negated comparison refuses a NaN radius too; a radius of 0 still finds an object at that
    // very position.
    if (!std::isfinite(ra_deg) || !std::isfinite(dec_deg) || !(radius_deg >= 0) || limit <= 0) return {};
    double ra = ra_deg * kDeg, dec = dec_deg * kDeg, c = std::cos(dec);
    std::vector<std::pair<size_t, double>> hits;
    // An object farther in declination than the radius is farther in total;
    // the band test spares the trigonometry for most of the sky.
    double band = radius_deg * kDeg + 1e-9;
    for (size_t i = 0; i < objects_.size(); ++i) {
        // The band is a hair wider than the radius, so rounding does not drop an object on the
        // edge; the test on sep decides.
        if (std::fabs(dec_rad_[i] - dec) > band) continue;
        double sep = hav_sep_deg(ra, dec, c, ra_rad_[i], dec_rad_[i], cos_dec_[i]);
        if (sep <= radius_deg) hits.emplace_back(i, sep);
    }
    // Rank outweighs distance: rank 1 at 1.4 degrees comes before rank 2 at 0.1. The limit cuts
    // after the sort, so it drops the worst matches.
    std::stable_sort(hits.begin(), hits.end(), [&](const auto& a, const auto& b) {
        size_t i = a.first, j = b.first;
        if (rank_[i] != rank_[j]) return rank_[i] < rank_[j];
        if (size_[i] != size_[j]) return size_[i] > size_[j];
        if (mag_[i] != mag_[j]) return mag_[i] < mag_[j];
        return a.second < b.second;
    });
    std::vector<Match> out;
    for (size_t k = 0; k < hits.size() && int(k) < limit; ++k) out.push_back({objects_[hits[k].first], hits[k].second});
    return out;
}

std::vector<CatalogObject> Catalog::search(const std::string& text, int limit) const
{
    std::string needle = reduce(text);
    // An empty needle would be found in every name.
    if (needle.empty() || limit <= 0) return {};
    std::vector<size_t> hits;
    for (size_t i = 0; i < objects_.size(); ++i) {
        if (reduced_name_[i].find(needle) != std::string::npos ||
            (!reduced_common_[i].empty() && reduced_common_[i].find(needle) != std::string::npos))
            hits.push_back(i);
    }
    // Searching "M 3" lists M 3 before M 31 whatever their ranks. An exact common name gets no
    // such lead.
    std::stable_sort(hits.begin(), hits.end(), [&](size_t i, size_t j) {
        bool ei = reduced_name_[i] == needle, ej = reduced_name_[j] == needle;
        if (ei != ej) return ei;
        if (rank_[i] != rank_[j]) return rank_[i] < rank_[j];
        if (size_[i] != size_[j]) return size_[i] > size_[j];
        return mag_[i] < mag_[j];
    });
    std::vector<CatalogObject> out;
    for (size_t k = 0; k < hits.size() && int(k) < limit; ++k) out.push_back(objects_[hits[k]]);
    return out;
}

std::shared_ptr<const Catalog> read_catalog(const std::filesystem::path& path)
{
    auto rows = parse_tsv(read_gzip(path));
    if (rows.empty()) throw ValueError(path.filename().string() + ": no header line");
    std::unordered_map<std::string, size_t> col;
    // Columns are found by name, so their order is free and extra ones are ignored; of two with
    // the same name the first counts.
    for (size_t i = 0; i < rows[0].size(); ++i) col.emplace(rows[0][i], i);
    const char* names[] = {"name", "common", "type", "ra_deg", "dec_deg", "mag", "size_arcmin", "catalog", "rank"};
    for (const char* n : names)
        if (!col.count(n)) throw ValueError(path.filename().string() + ": no column '" + n + "'");
    std::vector<CatalogObject> objects;
    objects.reserve(rows.size());
    for (size_t r = 1; r < rows.size(); ++r) {
        const auto& row = rows[r];
        if (row.size() == 1 && row[0].empty()) continue;  // a blank line
        // Rows are numbered with the header as 1, so the first data row is reported as row 2. The
        // names passed in were checked above, so col[n] adds no entry.
        auto field = [&](const char* n) -> const std::string& {
            size_t i = col[n];
            if (i >= row.size())
                throw ValueError(path.filename().string() + " row " + std::to_string(r + 1) + ": missing field '" + n +
                                 "'");
            return row[i];
        };
        auto bad = [&](const char* n) {
            return ValueError(path.filename().string() + " row " + std::to_string(r + 1) + ": bad " + n + " '" +
                              field(n) + "'");
        };
        CatalogObject o;
        o.name = field("name");
        o.common = field("common");
        o.type = field("type");
        auto ra = number(field("ra_deg"));
        auto dec = number(field("dec_deg"));
        if (!ra) throw bad("ra_deg");
        if (!dec) throw bad("dec_deg");
        o.ra_deg = *ra;
        o.dec_deg = *dec;
        // Only an empty field means no magnitude; a lone space is not empty, fails in number and
        // rejects the file.
        if (!field("mag").empty()) {
            o.mag = number(field("mag"));
            if (!o.mag) throw bad("mag");
        }
        if (!field("size_arcmin").empty()) {
            o.size_arcmin = number(field("size_arcmin"));
            if (!o.size_arcmin) throw bad("size_arcmin");
        }
        o.catalog = field("catalog");
        {
            const std::string& raw = field("rank");
            int v = 0;
            const char* b = raw.data() + (!raw.empty() && raw[0] == '+' ? 1 : 0);
            auto [p, ec] = std::from_chars(b, raw.data() + raw.size(), v);
            if (raw.empty() || ec != std::errc() || p != raw.data() + raw.size()) throw bad("rank");
            o.rank = v;
        }
        objects.push_back(std::move(o));
    }
    return std::make_shared<const Catalog>(std::move(objects));
}

std::filesystem::path catalog_path() { return share_dir() / "data" / CATALOG_FILE; }

std::shared_ptr<const Catalog> load()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    // The lock is held through the read, so callers arriving together wait for one load instead of
    // each starting their own.
    if (!g_catalog) g_catalog = read_catalog(catalog_path());
    return g_catalog;
}

std::vector<Match> identify(std::optional<double> ra_deg, std::optional<double> dec_deg, double radius_deg, int limit)
{
    if (!ra_deg || !dec_deg) return {};
    return load()->cone_search(*ra_deg, *dec_deg, radius_deg, limit);
}

std::vector<CatalogObject> search(const std::string& text, int limit) { return load()->search(text, limit); }

}  // namespace keldary::catalog
