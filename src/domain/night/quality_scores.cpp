// Background scores of measured lights: each capture block and filter is its
// own group, scored on the sky's excess over the night model where every
// member has one, else on the measured backgrounds.
#include "domain/night/quality.h"

#include "db/engine.h"
#include "db/selections.h"
#include "db/sqlite.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace keldary::quality {

namespace {

// Takes its argument by value, so the sort leaves the caller's order alone. It needs at least one
// value; robust_z returns early below three, before it gets here.
double median_of(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
}

// Non-finite numbers count as absent, because a NaN would break the ordering that the sorts in
// robust_z and median_of rely on.
std::optional<double> finite_number(const Json& object, const char* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_number()) return std::nullopt;
    const double v = it->get<double>();
    if (!std::isfinite(v)) return std::nullopt;
    return v;
}

struct ScoredRow {
    FrameQuality q;
    std::optional<double> excess;
};

}  // namespace

// Scores line up index by index with the input, as frame_quality relies on. For {10, 11, 12, 13,
// 30} the centre is 12, the deviations are 2, 1, 0, 1 and 18 with median 1, and the last score is
// 18 / MAD_TO_SIGMA unless a floor is larger. Fewer than three values all score zero.
std::vector<double> robust_z(const std::vector<double>& values, double relative_floor, double absolute_floor)
{
    const size_t n = values.size();
    std::vector<double> scores(n, 0.0);
    if (n < 3) return scores;
    const double centre = median_of(values);
    std::vector<double> deviations;
    deviations.reserve(n);
    for (double v : values) deviations.push_back(std::fabs(v - centre));
    double spread = median_of(deviations) * MAD_TO_SIGMA;
    std::vector<double> sorted(values);
    std::sort(sorted.begin(), sorted.end());
    // The median deviation is zero once more than half the values equal the centre. {5, 5, 5, 5,
    // 5, 9, 9, 9} then uses its quartiles: (9 - 5) / 1.349, about 2.97.
    if (!(spread > 0.0)) spread = (sorted[(3 * n) / 4] - sorted[n / 4]) / 1.349;
    // When the quartiles agree too, the smallest positive gap between sorted neighbours serves as
    // the spread. {5, 5, 5, 5, 9} gives 4, so the 9 scores 1 unless a floor is larger.
    if (!(spread > 0.0)) {
        spread = 0.0;
        for (size_t i = 1; i < n; ++i) {
            const double step = sorted[i] - sorted[i - 1];
            if (step > 0.0 && (spread == 0.0 || step < spread)) spread = step;
        }
    }
    // The floors stop a very even group from turning tiny differences into large scores. If the
    // spread is still zero, the values are all equal and the zeros stand.
    spread = std::max({spread, relative_floor * std::fabs(centre), absolute_floor});
    if (!(spread > 0.0)) return scores;
    for (size_t i = 0; i < n; ++i) scores[i] = (values[i] - centre) / spread;
    return scores;
}

std::optional<double> excess_brightness(const std::optional<Json>& measured)
{
    if (!measured || !measured->is_object()) return std::nullopt;
    auto lines = measured->find("lines");
    if (lines == measured->end() || !lines->is_array()) return std::nullopt;
    double sum = 0.0;
    int count = 0;
    for (const auto& entry : *lines) {
        if (!entry.is_object()) continue;
        if (auto d = finite_number(entry, "difference_mag")) {
            sum += *d;
            ++count;
        }
    }
    if (count == 0) return std::nullopt;
    return -(sum / count);
}

// No session list means every matching light; an empty list runs no query and returns nothing.
std::vector<FrameQuality> frame_quality(db::Session& db, double outlier_z,
                                        const std::optional<std::vector<int64_t>>& session_ids)
{
    std::vector<ScoredRow> rows;
    const std::string head = "SELECT id, session_id, filter, captured_at, quality, sky_measured FROM frame WHERE " +
        selections::raw_lights() + " AND quality IS NOT NULL";
    auto read = [&](db::Statement& st) {
        while (st.step()) {
            if (st.is_null(4)) continue;
            auto measurement = json_try_loads(st.get_text(4));
            // A row dropped here or for want of a background takes no part in its group, so it
            // counts neither towards the median nor towards the minimum of three.
            if (!measurement || !measurement->is_object()) continue;
            const auto background = finite_number(*measurement, "background");
            if (!background) continue;
            ScoredRow r;
            r.q.frame_id = st.get_int(0);
            r.q.session_id = st.get_opt_int(1);
            r.q.filter_name = st.get_opt_text(2);
            r.q.captured_at = st.get_opt_text(3);
            r.q.background = *background;
            r.q.noise = finite_number(*measurement, "noise").value_or(0.0);
            r.q.clipped_fraction = finite_number(*measurement, "clipped_fraction").value_or(0.0);
            if (!st.is_null(5)) r.excess = excess_brightness(json_try_loads(st.get_text(5)));
            rows.push_back(std::move(r));
        }
    };
    if (!session_ids) {
        auto st = db.conn().prepare(head + " ORDER BY id");
        read(*st);
    } else {
        // "+id" keeps SQLite on the capture-block index (sorting those
        // blocks' lights) instead of walking every light of the archive.
        std::vector<int64_t> ids(*session_ids);
        std::sort(ids.begin(), ids.end());
        // A repeated id that fell into two batches would read its lights twice and give them
        // double weight in their group.
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        for (size_t from = 0; from < ids.size(); from += db::kMaxBoundIds) {
            const size_t to = std::min(ids.size(), from + db::kMaxBoundIds);
            std::string marks;
            for (size_t i = from; i < to; ++i) marks += i == from ? "?" : ",?";
            auto st = db.conn().prepare(head + " AND session_id IN (" + marks + ") ORDER BY +id");
            for (size_t i = from; i < to; ++i) st->bind(int(i - from + 1), ids[i]);
            read(*st);
        }
    }

    // Groups by (capture block, filter), in the order first met.
    std::map<std::pair<std::optional<int64_t>, std::optional<std::string>>, size_t> group_of;
    std::vector<std::vector<size_t>> groups;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto key = std::make_pair(rows[i].q.session_id, rows[i].q.filter_name);
        // For a known key emplace changes nothing and returns the stored group index. Missing
        // session ids or filters compare equal, so they share groups too.
        auto [it, added] = group_of.emplace(key, groups.size());
        if (added) groups.emplace_back();
        groups[it->second].push_back(i);
    }
    for (const auto& members : groups) {
        // Magnitudes and raw backgrounds cannot be ranked together, so one member without an
        // excess moves the whole group to backgrounds.
        const bool residual =
            std::all_of(members.begin(), members.end(), [&](size_t i) { return rows[i].excess.has_value(); });
        std::vector<double> values;
        values.reserve(members.size());
        for (size_t i : members) values.push_back(residual ? *rows[i].excess : rows[i].q.background);
        // An excess can centre near zero, where a relative floor would vanish, so it gets an
        // absolute one in magnitudes.
        const auto scores =
            residual ? robust_z(values, 0.0, MIN_RESIDUAL_SPREAD_MAG) : robust_z(values, MIN_RELATIVE_SPREAD, 0.0);
        for (size_t k = 0; k < members.size(); ++k) {
            auto& q = rows[members[k]].q;
            q.background_z = scores[k];
            q.outlier = std::fabs(scores[k]) >= outlier_z;
            q.reference = residual ? REFERENCE_RESIDUAL : REFERENCE_SESSION;
        }
    }
    std::vector<FrameQuality> out;
    out.reserve(rows.size());
    for (auto& r : rows) out.push_back(std::move(r.q));
    static const std::string no_time;
    // Lights without a capture time come first, and the id settles equal times, which keeps the
    // order repeatable.
    std::sort(out.begin(), out.end(), [](const FrameQuality& a, const FrameQuality& b) {
        const std::string& ta = a.captured_at ? *a.captured_at : no_time;
        const std::string& tb = b.captured_at ? *b.captured_at : no_time;
        if (const int c = ta.compare(tb); c != 0) return c < 0;
        return a.frame_id < b.frame_id;
    });
    return out;
}

}  // namespace keldary::quality
