#include "domain/safety/working_sets.h"

#include "base/errors.h"
#include "base/json.h"
#include "base/text.h"
#include "db/engine.h"
#include "domain/context/filters.h"
#include "domain/fileops/move_engine.h"
#include "domain/fileops/organizer.h"
#include "domain/ingest/file_paths.h"
#include "domain/ingest/selections.h"
#include "domain/night/assessment.h"
#include "domain/safety/pots.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <unordered_map>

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

// One pass over the raw lights: the pot of each (its detail parsed once),
// and the working sets of its usable lines. Rows come in table order; the
// members of each set are put in capture order (then id) at the end.
class LightPass {
public:
    LightPass(db::Session& db, bool include_partial, bool every_light) : include_partial_(include_partial)
    {
        for (std::string_view pot : POTS) pots_.push_back({std::string(pot), 0, 0.0, 0});
        auto& names = db.prepare("SELECT id, name FROM project");
        while (names.step()) project_names_[names.get_int(0)] = names.get_text(1);
        names.reset();
        auto& mounts = db.prepare("SELECT id, last_known_mount FROM storage_location");
        while (mounts.step()) mounts_[mounts.get_int(0)] = mounts.get_opt_text(1);
        mounts.reset();

        std::string sql = "SELECT frame.id, frame.analysis_status_source, frame.analysis_detail, "
                          "frame.exposure_seconds, frame.quarantined_at IS NOT NULL, frame.project_id, "
                          "frame.\"filter\", frame.captured_at, frame.relative_path, frame.storage_location_id "
                          "FROM frame WHERE " +
            selections::raw_lights("frame");
        if (!every_light)
            sql += " AND frame.analysis_status_source = '" + std::string(assessment::SOURCE) +
                "' AND frame.analysis_detail IS NOT NULL";
        auto& st = db.prepare(sql);
        while (st.step()) add(st);
        st.reset();
    }

    std::vector<PotSummary> take_pots() { return std::move(pots_); }

    std::vector<WorkingSet> take_sets()
    {
        // std::string compares bytes: UTF-8 byte order is code-point order.
        std::vector<WorkingSet> out;
        out.reserve(sets_.size());
        for (auto& [key, building] : sets_) {
            std::sort(building.members.begin(), building.members.end());
            // The bandwidth comes from the first member's line entry.
            building.set.bandwidth_nm = building.members.front().bandwidth_nm;
            building.set.sources.reserve(building.members.size());
            // Summed in capture order, as the sets list them.
            for (Member& m : building.members) {
                building.set.sources.push_back(std::move(m.path));
                building.set.seconds += m.exposure;
            }
            out.push_back(std::move(building.set));
        }
        sets_.clear();
        return out;
    }

private:
    struct Member {
        std::optional<std::string> captured_at;  // absent first, as SQLite orders
        int64_t id = 0;
        std::string path;
        std::optional<double> bandwidth_nm;
        double exposure = 0.0;
        bool operator<(const Member& o) const { return std::tie(captured_at, id) < std::tie(o.captured_at, o.id); }
    };
    struct Building {
        WorkingSet set;
        std::vector<Member> members;
    };

    void add(db::Statement& st)
    {
        const int64_t id = st.get_int(0);
        std::optional<std::vector<VerdictLine>> lines;
        if (!st.is_null(2) && st.get_text_view(1) == assessment::SOURCE) lines = verdict_lines(st.get_text_view(2));
        const std::string_view pot = lines ? pot_key_of_lines(*lines) : std::string_view(POT_UNASSESSED);
        const double exposure = st.get_opt_double(3).value_or(0.0);
        PotSummary& bucket = pots_[size_t(std::find(POTS.begin(), POTS.end(), pot) - POTS.begin())];
        bucket.frames += 1;
        bucket.seconds += exposure;
        if (st.get_int(4) != 0) bucket.quarantined += 1;

        if (pot == POT_REJECT || pot == POT_UNASSESSED) return;
        if (pot == POT_PARTIAL && !include_partial_) return;
        std::string project = UNASSIGNED_PROJECT;
        if (const auto p = st.get_opt_int(5)) {
            // A project id without its row reads as no project, as a join would.
            const auto it = project_names_.find(*p);
            if (it != project_names_.end()) project = it->second;
        }
        const std::string filter = st.get_opt_text(6).value_or(filters::NO_FILTER_NAME);
        const std::optional<std::string> captured_at = st.get_opt_text(7);
        const auto mount = mounts_.find(st.get_int(9));
        if (mount == mounts_.end()) return;  // no storage location: the join found no row
        const std::string path = file_ops::absolute_source(st.get_text(8), mount->second).string();
        for (VerdictLine& entry : *lines) {
            // An entry without a name decides the pot but joins no set.
            if (!entry.usable || !entry.line) continue;
            auto key = std::make_tuple(project, filter, *entry.line);
            auto it = sets_.find(key);
            if (it == sets_.end()) {
                Building b;
                b.set.project = project;
                b.set.filter_name = filter;
                b.set.line = std::move(*entry.line);
                it = sets_.emplace(std::move(key), std::move(b)).first;
            }
            it->second.members.push_back({captured_at, id, path, entry.bandwidth_nm, exposure});
        }
    }

    bool include_partial_;
    std::vector<PotSummary> pots_;
    std::unordered_map<int64_t, std::string> project_names_;
    std::unordered_map<int64_t, std::optional<std::string>> mounts_;
    std::map<std::tuple<std::string, std::string, std::string>, Building> sets_;
};

}  // namespace

std::vector<WorkingSet> working_sets(db::Session& db, bool include_partial)
{
    return LightPass(db, include_partial, false).take_sets();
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
