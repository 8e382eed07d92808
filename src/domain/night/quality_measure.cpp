// Measuring one FITS frame's pixels: read row by row through the FITS library,
// sampled for the robust levels, every pixel for the maximum. Non-finite
// pixels (and integer pixels equal to BLANK) are left out of every figure.
#include "domain/night/quality.h"

#include "base/errors.h"
#include "base/text.h"
#include "base/timeutil.h"
#include "db/engine.h"
#include "db/sqlite.h"

#include <fitsio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <system_error>

namespace keldary::quality {

namespace {

double median_in_place(std::vector<double>& v)
{
    const size_t n = v.size();
    auto mid = v.begin() + static_cast<std::ptrdiff_t>(n / 2);
    std::nth_element(v.begin(), mid, v.end());
    const double upper = *mid;
    if (n % 2) return upper;
    const double lower = *std::max_element(v.begin(), mid);
    return (lower + upper) / 2.0;
}

struct FitsCloser {
    void operator()(fitsfile* f) const
    {
        int status = 0;
        fits_close_file(f, &status);
    }
};

[[noreturn]] void fits_failure(int status, const std::string& what)
{
    char text[FLEN_STATUS] = {0};
    fits_get_errstatus(status, text);
    throw OSError(what + ": " + text);
}

// Reads the primary image one row at a time, a cube's planes averaged per
// pixel; undefined pixels come back as NaN.
class RowReader {
public:
    RowReader(fitsfile* f, int naxis, const long* naxes)
        : f_(f), width_(naxes[0]), height_(naxes[1]), planes_(naxis == 3 ? naxes[2] : 1), row_(size_t(width_)),
          sum_(size_t(width_)), count_(size_t(width_)), nulls_(size_t(width_))
    {}
    long width() const { return width_; }
    long height() const { return height_; }

    const std::vector<double>& row(long y)
    {
        if (planes_ == 1) {
            read(y, 0, row_);
            return row_;
        }
        std::fill(sum_.begin(), sum_.end(), 0.0);
        std::fill(count_.begin(), count_.end(), 0);
        for (long k = 0; k < planes_; ++k) {
            read(y, k, row_);
            for (long x = 0; x < width_; ++x)
                if (std::isfinite(row_[size_t(x)])) {
                    sum_[size_t(x)] += row_[size_t(x)];
                    ++count_[size_t(x)];
                }
        }
        for (long x = 0; x < width_; ++x)
            row_[size_t(x)] =
                count_[size_t(x)] ? sum_[size_t(x)] / count_[size_t(x)] : std::numeric_limits<double>::quiet_NaN();
        return row_;
    }

private:
    void read(long y, long plane, std::vector<double>& into)
    {
        long first[3] = {1, y + 1, plane + 1};
        int any = 0, status = 0;
        if (fits_read_pixnull(f_, TDOUBLE, first, width_, into.data(), nulls_.data(), &any, &status))
            fits_failure(status, "cannot read the image");
        if (any)
            for (long x = 0; x < width_; ++x)
                if (nulls_[size_t(x)]) into[size_t(x)] = std::numeric_limits<double>::quiet_NaN();
    }

    fitsfile* f_;
    long width_, height_, planes_;
    std::vector<double> row_, sum_;
    std::vector<int> count_;
    std::vector<char> nulls_;
};

// The reading below allocates by the header's word: a header that claims more
// pixels than its file holds would have a row of gigabytes allocated before
// the first read failed.
void check_data_present(fitsfile* f, const std::filesystem::path& path, int bitpix, int naxis, const long* naxes)
{
    LONGLONG header_start = 0, data_start = 0, data_end = 0;
    int status = 0;
    if (fits_get_hduaddrll(f, &header_start, &data_start, &data_end, &status)) fits_failure(status, path.string());
    std::error_code ec;
    const uintmax_t file_size = std::filesystem::file_size(path, ec);
    if (ec) throw OSError(path.string() + ": " + ec.message());
    const uintmax_t available = file_size > uintmax_t(data_start) ? file_size - uintmax_t(data_start) : 0;
    // Counted in pixels against what the file can hold, so that no product overflows.
    const uintmax_t bytes_per_pixel = uintmax_t(std::abs(bitpix) / 8);
    uintmax_t pixels_room = bytes_per_pixel ? available / bytes_per_pixel : 0;
    for (int i = 0; i < naxis; ++i) {
        const auto extent = uintmax_t(naxes[i]);
        if (extent > pixels_room) throw OSError("the file holds less image data than its header declares");
        pixels_room /= extent;
    }
}

}  // namespace

RobustLevel robust_background(std::vector<double> values)
{
    if (values.empty()) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    std::vector<double> work(values);
    double centre = median_in_place(work);
    for (size_t i = 0; i < values.size(); ++i) work[i] = std::fabs(values[i] - centre);
    double spread = median_in_place(work) * MAD_TO_SIGMA;
    for (int pass = 0; pass < CLIP_PASSES; ++pass) {
        if (!(spread > 0.0)) break;
        std::vector<double> kept;
        kept.reserve(values.size());
        for (double v : values)
            if (std::fabs(v - centre) <= CLIP_SIGMA * spread) kept.push_back(v);
        if (kept.empty()) break;
        values.swap(kept);
        work = values;
        centre = median_in_place(work);
        for (size_t i = 0; i < values.size(); ++i) work[i] = std::fabs(values[i] - centre);
        spread = median_in_place(work) * MAD_TO_SIGMA;
    }
    double sum = 0.0;
    for (double v : values) sum += v;
    return {sum / double(values.size()), spread};
}

Json measure_file(const std::filesystem::path& path, const std::optional<std::string>& bayer_pattern)
{
    fitsfile* raw = nullptr;
    int status = 0;
    if (fits_open_diskfile(&raw, path.string().c_str(), READONLY, &status)) fits_failure(status, path.string());
    std::unique_ptr<fitsfile, FitsCloser> file(raw);
    int bitpix = 0, naxis = 0;
    long naxes[4] = {0, 0, 0, 0};
    if (fits_get_img_param(raw, 4, &bitpix, &naxis, naxes, &status)) fits_failure(status, path.string());
    if (naxis == 0) throw OSError("no image data");
    if (naxis < 2 || naxis > 3) throw ValueError("an image of " + std::to_string(naxis) + " axes cannot be measured");
    for (int i = 0; i < naxis; ++i)
        if (naxes[i] <= 0) throw OSError("no image data");
    check_data_present(raw, path, bitpix, naxis, naxes);

    std::string pattern = bayer_pattern.value_or("");
    if (!bayer_pattern) {
        char value[FLEN_VALUE] = {0};
        int s = 0;
        if (!fits_read_key(raw, TSTRING, "BAYERPAT", value, nullptr, &s)) pattern = value;
    }
    const bool bayer = code_point_count(pattern) == 4 && pattern.size() == 4;

    RowReader reader(raw, naxis, naxes);
    double maximum = -std::numeric_limits<double>::infinity();
    long long at_maximum = 0, finite = 0;
    std::vector<double> plain;
    std::vector<double> cells[4];
    for (long y = 0; y < reader.height(); ++y) {
        const auto& row = reader.row(y);
        for (long x = 0; x < reader.width(); ++x) {
            const double v = row[size_t(x)];
            if (!std::isfinite(v)) continue;
            ++finite;
            if (v > maximum) {
                maximum = v;
                at_maximum = 1;
            } else if (v == maximum) {
                ++at_maximum;
            }
            if (bayer) {
                // Position (y % 2, x % 2) of the 2 x 2 cell; every fourth row
                // and column of that position's sub-image.
                if ((y / 2) % SAMPLE_STRIDE == 0 && (x / 2) % SAMPLE_STRIDE == 0)
                    cells[(y % 2) * 2 + (x % 2)].push_back(v);
            } else if (y % SAMPLE_STRIDE == 0 && x % SAMPLE_STRIDE == 0) {
                plain.push_back(v);
            }
        }
    }
    if (finite == 0) throw ValueError("no finite pixel values");

    Json out = Json::object();
    std::vector<std::pair<char, RobustLevel>> positions;
    RobustLevel level;
    if (bayer) {
        double levels = 0.0, noises = 0.0;
        for (int i = 0; i < 4; ++i) {
            if (cells[i].empty()) throw ValueError("no finite pixel values");
            const RobustLevel l = robust_background(std::move(cells[i]));
            positions.emplace_back(char(std::tolower(static_cast<unsigned char>(pattern[size_t(i)]))), l);
            levels += l.level;
            noises += l.noise;
        }
        level = {levels / 4.0, noises / 4.0};
    } else {
        if (plain.empty()) throw ValueError("no finite pixel values");
        level = robust_background(std::move(plain));
    }
    out["background"] = round_half_even(level.level, 4);
    out["noise"] = round_half_even(level.noise, 3);
    out["maximum"] = maximum;
    out["clipped_fraction"] = maximum > 0.0 ? round_half_even(double(at_maximum) / double(finite), 8) : 0.0;
    out["width"] = reader.width();
    out["height"] = reader.height();
    for (const auto& [colour, _] : positions) {
        const std::string key = std::string("background_") + colour;
        if (out.contains(key)) continue;
        double sum = 0.0;
        int n = 0;
        for (const auto& [c, l] : positions)
            if (c == colour) {
                sum += l.level;
                ++n;
            }
        out[key] = round_half_even(sum / n, 4);
    }
    return out;
}

MeasureResult measure_archive(db::Session& db, const std::optional<std::vector<std::string>>& frame_types,
                              bool remeasure, const MeasureProgress& on_progress)
{
    std::string sql = "SELECT frame.id, frame.relative_path, frame.file_name, frame.bayer_pattern, "
                      "storage_location.last_known_mount FROM frame JOIN storage_location "
                      "ON storage_location.id = frame.storage_location_id WHERE 1";
    std::vector<std::string> types = frame_types.value_or(std::vector<std::string>{"light"});
    if (!types.empty()) {
        sql += " AND frame.frame_type IN (";
        for (size_t i = 0; i < types.size(); ++i) sql += i ? ",?" : "?";
        sql += ")";
        if (std::find(types.begin(), types.end(), "light") != types.end())
            sql += " AND (frame.frame_type != 'light' OR frame.capture_purpose IS NULL OR frame.capture_purpose = '' "
                   "OR frame.capture_purpose = 'science')";
    }
    if (!remeasure) sql += " AND frame.quality_measured_at IS NULL";
    sql += " ORDER BY frame.relative_path";
    struct Item {
        int64_t id;
        std::string relative_path;
        std::string file_name;
        std::optional<std::string> bayer;
        std::optional<std::string> mount;
    };
    std::vector<Item> items;
    {
        auto st = db.conn().prepare(sql);
        for (size_t i = 0; i < types.size(); ++i) st->bind(int(i + 1), types[i]);
        while (st->step())
            items.push_back({st->get_int(0), st->get_text(1),
                             st->get_opt_text(2).value_or(std::filesystem::path(st->get_text(1)).filename().string()),
                             st->get_opt_text(3), st->get_opt_text(4)});
    }
    MeasureResult result;
    auto& write = db.prepare("UPDATE frame SET quality = ?, quality_measured_at = ? WHERE id = ?");
    const int total = static_cast<int>(items.size());
    for (int i = 0; i < total; ++i) {
        const Item& item = items[size_t(i)];
        if (on_progress) on_progress(i + 1, total, item.file_name);
        // Without a known mount point the path would resolve against the
        // working directory: such a frame is not looked for.
        if (!item.mount || item.mount->empty()) {
            ++result.skipped;
            continue;
        }
        const std::filesystem::path path = std::filesystem::path(*item.mount) / item.relative_path;
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            ++result.skipped;
            continue;
        }
        Json measurement;
        try {
            measurement = measure_file(path, item.bayer);
        } catch (const KeldaryError& e) {
            result.unreadable.emplace_back(path.string(), e.what());
            continue;
        }
        const auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        write.bind_all(json_dumps(measurement), format_iso_utc(SysMicros(now), false), item.id);
        write.run();
        write.reset();
        ++result.measured;
    }
    db.flush();
    return result;
}

}  // namespace keldary::quality
