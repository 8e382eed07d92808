#include "domain/safety/working_sets.h"

#include "base/errors.h"
#include "base/json.h"
#include "base/text.h"
#include "db/engine.h"
#include "db/selections.h"
#include "db/verdict_lines.h"
#include "domain/context/filters.h"
#include "domain/fileops/file_output.h"
#include "domain/fileops/move_engine.h"
#include "domain/fileops/organizer.h"
#include "domain/ingest/file_paths.h"
#include "domain/night/assessment.h"
#include "domain/safety/pots.h"

#include <QRandomGenerator>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace keldary::safety {

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char* LINE_END = "\r\n";
#else
constexpr const char* LINE_END = "\n";
#endif

// Replaces a list file without ever opening the existing entry: a link or a
// hard link planted at that name would otherwise pass the write on.
void replace_file(const fs::path& path, const std::string& content)
{
    fs::path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", QRandomGenerator::global()->generate());
        temp = path.parent_path() / ("." + path.filename().string() + suffix);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) throw OSError(temp.string() + ": " + std::strerror(errno));
    size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            ::unlink(temp.c_str());
            throw OSError(temp.string() + ": " + std::strerror(err));
        }
        done += size_t(n);
    }
    if (::close(fd) != 0 || ::rename(temp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        throw OSError(path.string() + ": " + std::strerror(err));
    }
}

void make_folders(const fs::path& path)
{
    std::error_code ec;
    fs::create_directories(path, ec);
    if (ec) throw OSError(path.string() + ": " + ec.message());
}

}  // namespace

std::string WorkingSet::filter_label() const { return filter_name.empty() ? filters::NO_FILTER_LABEL : filter_name; }

std::string WorkingSetTotals::filter_label() const
{
    return filter_name.empty() ? filters::NO_FILTER_LABEL : filter_name;
}

std::string WorkingSet::directory_name() const
{
    std::string name = (filter_name.empty() ? std::string("NoFilter") : filter_name) + " - " + line;
    if (bandwidth_nm && *bandwidth_nm != 0) name += " " + format_g(*bandwidth_nm) + "nm";
    return file_ops::sanitise(name).value_or("NoFilter");
}

int64_t ExportResult::frames() const
{
    int64_t n = 0;
    for (const WorkingSet& s : sets) n += int64_t(s.sources.size());
    return n;
}

namespace {

// The full path of a stored location as file_ops::absolute_source gives it,
// as text: the pass keeps paths as UTF-8 and makes no path object per frame.
std::string absolute_source_text(std::string_view relative_path, const std::optional<std::string>& mount)
{
    if ((!relative_path.empty() && relative_path.front() == '/') || !mount || mount->empty())
        return std::string(relative_path);
    // The volume root is stored as the empty path: it is the mount itself.
    if (relative_path.empty()) return *mount;
    std::string out;
    out.reserve(mount->size() + 1 + relative_path.size());
    out += *mount;
    if (out.back() != '/') out += '/';
    out += relative_path;
    return out;
}

// Heterogeneous lookups, so a name read from a row needs no copy to be found.
struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Small numbers for the texts many frames share (project names, filters,
// lines), so a set is found by three integers.
class Interned {
public:
    uint32_t of(std::string_view text)
    {
        const auto it = index_.find(text);
        if (it != index_.end()) return it->second;
        const auto n = uint32_t(texts_.size());
        texts_.emplace_back(text);
        index_.emplace(texts_.back(), n);
        return n;
    }
    const std::string& text(uint32_t n) const { return texts_[n]; }

private:
    std::deque<std::string> texts_;  // stable, so the index may hold views of them
    std::unordered_map<std::string_view, uint32_t, TextHash, std::equal_to<>> index_;
};

// Short texts kept for the length of a pass without an allocation each
// (capture times: one per member frame, a million in a large archive).
class TextArena {
public:
    std::string_view keep(std::string_view text)
    {
        if (blocks_.empty() || blocks_.back().capacity() - blocks_.back().size() < text.size()) {
            blocks_.emplace_back();
            blocks_.back().reserve(std::max<size_t>(kBlock, text.size()));
        }
        std::string& block = blocks_.back();
        const size_t at = block.size();
        block.append(text);  // within the reserved capacity: earlier views stay valid
        return std::string_view(block).substr(at, text.size());
    }
    void clear() { blocks_.clear(); }

private:
    static constexpr size_t kBlock = 1 << 16;
    std::deque<std::string> blocks_;
};

// How both passes name a row's set and count it in its pot. The rows come
// from statements whose columns 3 to 6 are the exposure, whether the frame is
// quarantined, its project id and its filter.
class SetNaming {
public:
    explicit SetNaming(db::Session& db)
    {
        unassigned_ = projects_.of(UNASSIGNED_PROJECT);
        auto& names = db.prepare("SELECT id, name FROM project");
        while (names.step()) project_of_id_[names.get_int(0)] = projects_.of(names.get_text_view(1));
        names.reset();
    }
    uint32_t project(db::Statement& st) const
    {
        if (st.is_null(5)) return unassigned_;
        // A project id without its row reads as no project, as a join would.
        const auto it = project_of_id_.find(st.get_int(5));
        return it != project_of_id_.end() ? it->second : unassigned_;
    }
    uint32_t filter(db::Statement& st)
    {
        return filters_.of(st.is_null(6) ? std::string_view(filters::NO_FILTER_NAME) : st.get_text_view(6));
    }
    const std::string& project_text(uint32_t n) const { return projects_.text(n); }
    const std::string& filter_text(uint32_t n) const { return filters_.text(n); }

    static std::vector<PotSummary> empty_pots()
    {
        std::vector<PotSummary> pots;
        for (std::string_view pot : POTS) pots.push_back({std::string(pot), 0, 0.0, 0});
        return pots;
    }
    static void count(PotSummary& bucket, db::Statement& st, double exposure)
    {
        bucket.frames += 1;
        bucket.seconds += exposure;
        if (st.get_int(4) != 0) bucket.quarantined += 1;
    }

private:
    Interned projects_;
    Interned filters_;
    uint32_t unassigned_ = 0;
    std::unordered_map<int64_t, uint32_t> project_of_id_;
};

// One pass over the raw lights: the pot of each (its detail parsed once),
// and the working sets of its usable lines. Rows come in index order; the
// members of each set are put in capture order (then id, then the verdict's
// order) at the end.
class LightPass {
public:
    // `keep_paths` off: the members' paths are not built (the sets' figures
    // are all the caller wants). `condition` narrows the raw lights read.
    LightPass(db::Session& db, bool include_partial, bool every_light, bool keep_paths = true,
              const std::string& condition = {})
        : include_partial_(include_partial), keep_paths_(keep_paths), reader_(db), naming_(db)
    {
        auto& mounts = db.prepare("SELECT id, last_known_mount FROM storage_location");
        while (mounts.step()) mounts_[mounts.get_int(0)] = mounts.get_opt_text(1);
        mounts.reset();

        std::string sql = "SELECT frame.id, frame.analysis_status_source, frame.analysis_lines, "
                          "frame.exposure_seconds, frame.quarantined_at IS NOT NULL, frame.project_id, "
                          "frame.\"filter\", frame.captured_at, frame.relative_path, frame.storage_location_id "
                          "FROM frame WHERE " +
            selections::raw_lights("frame") + captures_only(db);
        if (!every_light)
            sql += " AND frame.analysis_status_source = '" + std::string(assessment::SOURCE) +
                "' AND frame.analysis_lines IS NOT NULL";
        if (!condition.empty()) sql += " AND " + condition;
        auto& st = db.prepare(sql);
        while (st.step()) add(st);
        st.reset();
    }

    std::vector<PotSummary> take_pots() { return std::move(pots_); }

    std::vector<WorkingSet> take_sets()
    {
        std::vector<WorkingSet> out;
        visit_sets([&](const std::string& project, const std::string& filter, const std::string& line,
                       std::vector<Member>& members) {
            WorkingSet set;
            set.project = project;
            set.filter_name = filter;
            set.line = line;
            // The bandwidth comes from the first member's line entry.
            set.bandwidth_nm = members.front().bandwidth_nm;
            set.sources.reserve(members.size());
            // Summed in capture order, as the sets list them.
            for (const Member& m : members) {
                Frame& frame = frames_[m.frame];
                // The last set to list a frame takes its path.
                set.sources.push_back(--frame.uses == 0 ? std::move(frame.path) : frame.path);
                set.seconds += frame.exposure;
            }
            out.push_back(std::move(set));
        });
        return out;
    }

    std::vector<WorkingSetTotals> take_totals()
    {
        std::vector<WorkingSetTotals> out;
        visit_sets([&](const std::string& project, const std::string& filter, const std::string& line,
                       std::vector<Member>& members) {
            WorkingSetTotals set;
            set.project = project;
            set.filter_name = filter;
            set.line = line;
            set.bandwidth_nm = members.front().bandwidth_nm;
            set.subframes = int64_t(members.size());
            // The same order of addition as take_sets, so the same sum.
            for (const Member& m : members) set.seconds += frames_[m.frame].exposure;
            out.push_back(std::move(set));
        });
        return out;
    }

private:
    struct Frame {
        std::optional<std::string_view> captured_at;  // absent first, as SQLite orders; held in captures_
        int64_t id = 0;
        std::string path;
        double exposure = 0.0;
        uint32_t uses = 0;
    };
    struct Member {
        uint32_t frame = 0;
        uint32_t sequence = 0;  // the entry's place among all members
        std::optional<double> bandwidth_nm;
    };

    // Each set in project, filter and line order, its members in capture
    // order; the pass is spent afterwards.
    template <class Visit>
    void visit_sets(Visit&& visit)
    {
        // std::string compares bytes: UTF-8 byte order is code-point order.
        struct Keyed {
            const std::string* project;
            const std::string* filter;
            const std::string* line;
            uint32_t members;
        };
        std::vector<Keyed> keyed;
        keyed.reserve(sets_.size());
        for (const auto& [key, n] : sets_)
            keyed.push_back({&naming_.project_text(std::get<0>(key)), &naming_.filter_text(std::get<1>(key)),
                             &lines_.text(std::get<2>(key)), n});
        std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
            return std::tie(*a.project, *a.filter, *a.line) < std::tie(*b.project, *b.filter, *b.line);
        });
        for (const Keyed& k : keyed) {
            std::vector<Member>& members = members_[k.members];
            sort_members(members);
            visit(*k.project, *k.filter, *k.line, members);
        }
        sets_.clear();
        members_.clear();
        frames_.clear();
        captures_.clear();
    }

    // Capture order (absent first, as SQLite orders), then id, then the
    // verdict's order.
    bool before(const Member& a, const Member& b) const
    {
        const Frame& fa = frames_[a.frame];
        const Frame& fb = frames_[b.frame];
        if (fa.captured_at.has_value() != fb.captured_at.has_value()) return !fa.captured_at.has_value();
        if (fa.captured_at) {
            if (const int c = fa.captured_at->compare(*fb.captured_at); c != 0) return c < 0;
        }
        if (fa.id != fb.id) return fa.id < fb.id;
        return a.sequence < b.sequence;
    }

    // The raw lights' index gives each set's members as a few runs already
    // in capture order (one per exposure, project and the like): merging the
    // runs takes far fewer comparisons than sorting. The order is total, so
    // the result is the sorted one whatever order the rows came in.
    void sort_members(std::vector<Member>& members) const
    {
        const auto less = [this](const Member& a, const Member& b) { return before(a, b); };
        std::vector<size_t> bounds{0};
        for (size_t i = 1; i < members.size(); ++i)
            if (less(members[i], members[i - 1])) bounds.push_back(i);
        bounds.push_back(members.size());
        while (bounds.size() > 2) {
            std::vector<size_t> merged{0};
            for (size_t r = 0; r + 1 < bounds.size(); r += 2) {
                if (r + 2 < bounds.size()) {
                    std::inplace_merge(members.begin() + std::ptrdiff_t(bounds[r]),
                                       members.begin() + std::ptrdiff_t(bounds[r + 1]),
                                       members.begin() + std::ptrdiff_t(bounds[r + 2]), less);
                    merged.push_back(bounds[r + 2]);
                } else {
                    merged.push_back(bounds[r + 1]);
                }
            }
            bounds = std::move(merged);
        }
    }

    void add(db::Statement& st)
    {
        const std::vector<VerdictLine>* lines = nullptr;
        if (st.get_text_view(1) == assessment::SOURCE) lines = reader_.read(st, 0, 2);
        const std::string_view pot = lines ? pot_key_of_lines(*lines) : std::string_view(POT_UNASSESSED);
        const double exposure = st.get_opt_double(3).value_or(0.0);
        SetNaming::count(pots_[size_t(std::find(POTS.begin(), POTS.end(), pot) - POTS.begin())], st, exposure);

        if (pot == POT_REJECT || pot == POT_UNASSESSED) return;
        if (pot == POT_PARTIAL && !include_partial_) return;
        const auto mount = mounts_.find(st.get_int(9));
        if (mount == mounts_.end()) return;  // no storage location: the join found no row
        const uint32_t project = naming_.project(st);
        const uint32_t filter = naming_.filter(st);
        std::optional<uint32_t> frame;
        for (const VerdictLine& entry : *lines) {
            // An entry without a name decides the pot but joins no set.
            if (!entry.usable || !entry.line) continue;
            if (!frame) {
                frame = uint32_t(frames_.size());
                std::optional<std::string_view> captured;
                if (!st.is_null(7)) captured = captures_.keep(st.get_text_view(7));
                frames_.push_back(
                    {captured, st.get_int(0),
                     keep_paths_ ? absolute_source_text(st.get_text_view(8), mount->second) : std::string(), exposure,
                     0});
            }
            const auto key = std::make_tuple(project, filter, lines_.of(*entry.line));
            const auto [it, fresh] = sets_.try_emplace(key, uint32_t(members_.size()));
            if (fresh) members_.emplace_back();
            members_[it->second].push_back({*frame, sequence_++, entry.bandwidth_nm});
            frames_[*frame].uses += 1;
        }
    }

    bool include_partial_;
    bool keep_paths_;
    TextArena captures_;
    StoredVerdictLines reader_;
    SetNaming naming_;
    std::vector<PotSummary> pots_ = SetNaming::empty_pots();
    Interned lines_;
    std::unordered_map<int64_t, std::optional<std::string>> mounts_;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> sets_;  // to its members
    std::vector<std::vector<Member>> members_;
    std::vector<Frame> frames_;
    uint32_t sequence_ = 0;
};

// The pot totals and the sets' figures in one pass that keeps nothing per
// frame: each set's count, exposure sum and the bandwidth of its first member
// in capture order. The sets add their members' exposures in capture order;
// this pass adds them in the order the index gives them, which is the very
// same sum wherever every partial sum is exact in any order: every exposure a
// multiple of 1/1024 s and the set's total far below 2^53 of those steps (a
// camera's exposure times are). A set that breaks this ends the pass early,
// and the caller reads the members in capture order instead.
class FigurePass {
public:
    FigurePass(db::Session& db, bool include_partial) : include_partial_(include_partial), reader_(db), naming_(db)
    {
        auto& locations = db.prepare("SELECT id FROM storage_location");
        while (locations.step()) locations_.insert(locations.get_int(0));
        locations.reset();

        // The members' paths are not read: only the index entry's narrow
        // columns cross into the pass.
        auto& st = db.prepare("SELECT frame.id, frame.analysis_status_source, frame.analysis_lines, "
                              "frame.exposure_seconds, frame.quarantined_at IS NOT NULL, frame.project_id, "
                              "frame.\"filter\", frame.captured_at, frame.storage_location_id FROM frame WHERE " +
                              selections::raw_lights("frame") + captures_only(db));
        while (exact_ && st.step()) add(st);
        st.reset();
    }

    // False where a set's sum depends on the order of addition: the figures
    // are then incomplete and must be read another way.
    bool exact() const { return exact_; }

    std::vector<PotSummary> take_pots() { return std::move(pots_); }

    std::vector<WorkingSetTotals> take_totals()
    {
        std::vector<WorkingSetTotals> out;
        out.reserve(sets_.size());
        for (const auto& [key, n] : sets_) {
            const Set& set = figures_[n];
            out.push_back({naming_.project_text(std::get<0>(key)), naming_.filter_text(std::get<1>(key)),
                           lines_.text(std::get<2>(key)), set.bandwidth_nm, set.subframes, set.seconds});
        }
        // std::string compares bytes: UTF-8 byte order is code-point order.
        std::sort(out.begin(), out.end(), [](const WorkingSetTotals& a, const WorkingSetTotals& b) {
            return std::tie(a.project, a.filter_name, a.line) < std::tie(b.project, b.filter_name, b.line);
        });
        return out;
    }

private:
    // What one stored verdict gives: its pot and its usable named lines.
    struct Verdict {
        size_t pot = 0;                                                  // in POTS
        std::vector<std::pair<uint32_t, std::optional<double>>> usable;  // line, bandwidth, in the verdict's order
    };
    struct Set {
        int64_t subframes = 0;
        double seconds = 0.0;
        double magnitude = 0.0;  // the sum of the exposures' sizes
        std::optional<double> bandwidth_nm;
        // The earliest member so far: capture time (absent first), then id.
        std::optional<std::string> first_captured;
        int64_t first_id = 0;
    };

    // Multiples of 2^-10 below 2^43 in size add exactly in any order; the
    // bound leaves room for the rounding of the size sum itself.
    static constexpr double kStep = 1024.0;
    static constexpr double kLargest = 4398046511104.0;  // 2^42

    Verdict verdict_of(const std::vector<VerdictLine>* lines)
    {
        Verdict v;
        const std::string_view pot = lines ? pot_key_of_lines(*lines) : std::string_view(POT_UNASSESSED);
        v.pot = size_t(std::find(POTS.begin(), POTS.end(), pot) - POTS.begin());
        if (lines)
            for (const VerdictLine& entry : *lines)
                // An entry without a name decides the pot but joins no set.
                if (entry.usable && entry.line) v.usable.emplace_back(lines_.of(*entry.line), entry.bandwidth_nm);
        return v;
    }

    // Stored narrow values repeat across a catalogue: each is read once.
    const Verdict& verdict(db::Statement& st)
    {
        if (st.get_text_view(1) != assessment::SOURCE || st.is_null(2)) return unassessed_;
        const std::string_view stored = st.get_text_view(2);
        if (stored == db::verdict_lines::kDetailNeeded) {
            scratch_ = verdict_of(reader_.read(st, 0, 2));
            return scratch_;
        }
        // Rows come in index order, so a verdict mostly repeats the last one.
        if (last_verdict_ && stored == last_stored_) return *last_verdict_;
        auto it = verdicts_.find(stored);
        if (it == verdicts_.end())
            it = verdicts_.emplace(std::string(stored), verdict_of(lines_reader_.read_narrow(stored))).first;
        last_stored_.assign(stored);
        last_verdict_ = &it->second;
        return it->second;
    }

    void add(db::Statement& st)
    {
        const Verdict& v = verdict(st);
        const double exposure = st.get_opt_double(3).value_or(0.0);
        SetNaming::count(pots_[v.pot], st, exposure);

        const std::string_view pot = POTS[v.pot];
        if (pot == POT_REJECT || pot == POT_UNASSESSED || v.usable.empty()) return;
        if (pot == POT_PARTIAL && !include_partial_) return;
        // No storage location: the join found no row.
        const int64_t location = st.get_int(8);
        if (location != known_location_) {
            if (!locations_.count(location)) return;
            known_location_ = location;
        }
        // The index gives the rows grouped by project, then filter: the last
        // row's names mostly hold for this one.
        const std::optional<int64_t> project_id = st.get_opt_int(5);
        if (!named_ || project_id != last_project_id_) {
            last_project_ = naming_.project(st);
            last_project_id_ = project_id;
        }
        const bool has_filter = !st.is_null(6);
        const std::string_view filter_text = has_filter ? st.get_text_view(6) : std::string_view();
        if (!named_ || has_filter != last_has_filter_ || filter_text != last_filter_text_) {
            last_filter_ = naming_.filter(st);
            last_has_filter_ = has_filter;
            last_filter_text_.assign(filter_text);
        }
        named_ = true;
        const uint32_t project = last_project_;
        const uint32_t filter = last_filter_;
        const bool has_captured = !st.is_null(7);
        const std::string_view captured = has_captured ? st.get_text_view(7) : std::string_view();
        const int64_t id = st.get_int(0);
        const double scaled = exposure * kStep;
        const bool stepped = std::isfinite(scaled) && scaled == std::trunc(scaled);
        for (const auto& [line, bandwidth] : v.usable) {
            Set& set = figures_[set_of(project, filter, line)];
            if (set.subframes == 0 || earlier(has_captured, captured, id, set)) {
                set.bandwidth_nm = bandwidth;
                if (has_captured)
                    set.first_captured.emplace(captured);
                else
                    set.first_captured.reset();
                set.first_id = id;
            }
            set.subframes += 1;
            set.seconds += exposure;
            set.magnitude += std::fabs(exposure);
            if (!stepped || !(set.magnitude < kLargest)) exact_ = false;
        }
    }

    // The set's place among the figures, made on first use; the sets of the
    // last few rows are found without a search of the map.
    uint32_t set_of(uint32_t project, uint32_t filter, uint32_t line)
    {
        const std::tuple<uint32_t, uint32_t, uint32_t> key{project, filter, line};
        for (size_t i = 0; i < std::min(next_recent_, recent_sets_.size()); ++i)
            if (recent_sets_[i].first == key) return recent_sets_[i].second;
        const auto [it, fresh] = sets_.try_emplace(key, uint32_t(figures_.size()));
        if (fresh) figures_.emplace_back();
        recent_sets_[next_recent_++ % recent_sets_.size()] = {key, it->second};
        return it->second;
    }

    // Capture order (absent first, as SQLite orders), then id; a frame's
    // later entries never come before its first.
    static bool earlier(bool has_captured, std::string_view captured, int64_t id, const Set& set)
    {
        if (has_captured != set.first_captured.has_value()) return !has_captured;
        if (has_captured) {
            if (const int c = captured.compare(*set.first_captured); c != 0) return c < 0;
        }
        return id < set.first_id;
    }

    bool include_partial_;
    bool exact_ = true;
    StoredVerdictLines reader_;
    VerdictLineReader lines_reader_;
    SetNaming naming_;
    std::vector<PotSummary> pots_ = SetNaming::empty_pots();
    Interned lines_;
    std::unordered_set<int64_t> locations_;
    std::unordered_map<std::string, Verdict, TextHash, std::equal_to<>> verdicts_;
    Verdict unassessed_{size_t(std::find(POTS.begin(), POTS.end(), POT_UNASSESSED) - POTS.begin()), {}};
    Verdict scratch_;
    std::map<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t> sets_;  // to its figures
    std::vector<Set> figures_;
    // What the last rows named (see add and verdict).
    std::string last_stored_;
    const Verdict* last_verdict_ = nullptr;
    int64_t known_location_ = -1;
    bool named_ = false;
    std::optional<int64_t> last_project_id_;
    uint32_t last_project_ = 0;
    bool last_has_filter_ = false;
    std::string last_filter_text_;
    uint32_t last_filter_ = 0;
    std::array<std::pair<std::tuple<uint32_t, uint32_t, uint32_t>, uint32_t>, 4> recent_sets_{};
    size_t next_recent_ = 0;
};

}  // namespace

std::vector<WorkingSet> working_sets(db::Session& db, bool include_partial)
{
    return LightPass(db, include_partial, false).take_sets();
}

PotsAndSetTotals pots_and_set_totals(db::Session& db, bool include_partial)
{
    PotsAndSetTotals out;
    FigurePass figures(db, include_partial);
    if (figures.exact()) {
        out.pots = figures.take_pots();
        out.sets = figures.take_totals();
        return out;
    }
    LightPass pass(db, include_partial, true, false);
    out.pots = pass.take_pots();
    out.sets = pass.take_totals();
    return out;
}

std::vector<WorkingSet> working_sets_of_frame(db::Session& db, int64_t frame_id, bool include_partial)
{
    return LightPass(db, include_partial, false, true, "frame.id = " + std::to_string(frame_id)).take_sets();
}

PotsAndSets pots_and_working_sets(db::Session& db, bool include_partial)
{
    LightPass pass(db, include_partial, true);
    PotsAndSets out;
    out.pots = pass.take_pots();
    out.sets = pass.take_sets();
    return out;
}

ExportResult export_working_sets(db::Session& db, const fs::path& directory, bool include_partial)
{
    if (directory.empty()) throw ValueError("no export folder was given");
    std::error_code ec;
    fs::path root = fs::weakly_canonical(fs::absolute(directory), ec);
    if (ec) root = fs::absolute(directory).lexically_normal();
    make_folders(root);
    root = fs::canonical(root, ec);
    if (ec) throw OSError(directory.string() + ": " + ec.message());

    ExportResult result;
    result.directory = root;
    std::string index = "project\tfilter\tline\tbandwidth_nm\tsubframes\texposure_seconds\tdirectory";
    index += LINE_END;
    for (WorkingSet& set : working_sets(db, include_partial)) {
        const std::string project_folder = file_ops::sanitise(set.project, std::string("Project")).value_or("Project");
        const fs::path relative = fs::path(project_folder) / set.directory_name();
        const fs::path folder = root / relative;
        make_folders(folder);
        std::string list;
        int64_t present = 0;
        for (const std::string& member : set.sources) {
            const fs::path source(member);
            // A relative path (no known mount) would be read against the
            // working folder: it is not there as far as the export can tell.
            if (!source.is_absolute()) {
                result.missing.push_back(member);
                continue;
            }
            // The engine's one link never replaces an entry: a name already
            // taken (an earlier export, another member of the same name) is
            // left alone and counted nowhere. link(2) looks the source up
            // before the new name, so a taken name means the source is there;
            // only a failed link needs a look at whether the source exists.
            bool linked = false;
            try {
                linked = file_ops::link_file(source, folder / source.filename(), false) == file_ops::LinkResult::Linked;
            } catch (const OSError&) {
                struct stat info {};
                if (::stat(source.c_str(), &info) != 0) {
                    result.missing.push_back(member);
                    continue;
                }
                ++result.listed_only;
            }
            if (linked) ++result.linked;
            ++present;
            list += member;
            list += LINE_END;
        }
        if (present == 0) list = LINE_END;
        replace_file(folder / "files.txt", list);
        index += set.project + "\t" + set.filter_label() + "\t" + set.line + "\t" +
            (set.bandwidth_nm && *set.bandwidth_nm != 0 ? json_float(*set.bandwidth_nm) : std::string()) + "\t" +
            std::to_string(present) + "\t" + format_fixed(set.seconds, 0) + "\t" +
            fs::path(relative).make_preferred().string() + LINE_END;
        result.sets.push_back(std::move(set));
    }
    replace_file(root / "index.tsv", index);
    return result;
}

}  // namespace keldary::safety
