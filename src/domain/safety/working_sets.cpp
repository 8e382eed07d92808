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

std::vector<WorkingSet> working_sets(db::Session& db, bool include_partial)
{
    const std::string sql = "SELECT project.name, frame.\"filter\", frame.exposure_seconds, frame.relative_path, "
                            "storage_location.last_known_mount, frame.analysis_detail FROM frame "
                            "JOIN storage_location ON storage_location.id = frame.storage_location_id "
                            "LEFT JOIN project ON project.id = frame.project_id WHERE " +
        selections::raw_lights("frame") +
        " AND frame.analysis_status_source = ? AND frame.analysis_detail IS NOT NULL "
        "ORDER BY frame.captured_at, frame.id";
    std::map<std::tuple<std::string, std::string, std::string>, WorkingSet> sets;
    auto& st = db.prepare(sql);
    st.bind(1, std::string(assessment::SOURCE));
    while (st.step()) {
        std::optional<Json> detail;
        try {
            detail = json_loads(st.get_text(5));
        } catch (const std::exception&) {
            continue;
        }
        const PotVerdict verdict = pot_of(std::string(assessment::SOURCE), detail);
        if (verdict.pot == POT_REJECT || verdict.pot == POT_UNASSESSED) continue;
        if (verdict.pot == POT_PARTIAL && !include_partial) continue;
        const std::string project = st.get_opt_text(0).value_or(UNASSIGNED_PROJECT);
        const std::string filter = st.get_opt_text(1).value_or(filters::NO_FILTER_NAME);
        const double exposure = st.get_opt_double(2).value_or(0.0);
        const std::string path = file_ops::absolute_source(st.get_text(3), st.get_opt_text(4)).string();
        for (const Json& entry : (*detail)["lines"]) {
            if (!entry.is_object()) continue;
            const auto usable = entry.find("usable");
            if (usable == entry.end() || !usable->is_boolean() || !usable->get<bool>()) continue;
            const auto line = entry.find("line");
            if (line == entry.end() || !line->is_string()) continue;  // decides the pot, joins no set
            auto key = std::make_tuple(project, filter, line->get<std::string>());
            auto it = sets.find(key);
            if (it == sets.end()) {
                WorkingSet s;
                s.project = project;
                s.filter_name = filter;
                s.line = std::get<2>(key);
                const auto bw = entry.find("bandwidth_nm");
                if (bw != entry.end() && bw->is_number()) s.bandwidth_nm = bw->get<double>();
                it = sets.emplace(std::move(key), std::move(s)).first;
            }
            it->second.sources.push_back(path);
            it->second.seconds += exposure;
        }
    }
    st.reset();
    // std::string compares bytes: UTF-8 byte order is code-point order.
    std::vector<WorkingSet> out;
    out.reserve(sets.size());
    for (auto& [key, s] : sets) out.push_back(std::move(s));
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
            struct stat info {};
            // A relative path (no known mount) would be read against the
            // working folder: it is not there as far as the export can tell.
            if (!source.is_absolute() || ::stat(source.c_str(), &info) != 0) {
                result.missing.push_back(member);
                continue;
            }
            ++present;
            list += source.string();
            list += LINE_END;
            // The engine's one link never replaces an entry: a name already
            // taken (an earlier export, another member of the same name) is
            // left alone and counted nowhere.
            try {
                if (file_ops::link_file(source, folder / source.filename(), false) == file_ops::LinkResult::Linked)
                    ++result.linked;
            } catch (const OSError&) {
                ++result.listed_only;
            }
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
