/*
 * Reads pipeline facts out of paths, group names and log text, without touching the catalogue.
 * stage_of, pipeline_root and log_directory all rely on stage_of_folder, so they agree on what a
 * step folder is. config_signature packs a name into fields joined by "|" and describe_signature
 * takes that text apart again, so the two must change together. The disk is touched only by the
 * folder test in log_directory and the log read in master_frame_counts. Nothing is kept between
 * calls except constant tables and patterns built on first use.
 */
#include "domain/ingest/pipeline_conventions.h"

#include "base/json.h"
#include "base/text.h"

#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <charconv>
#include <regex>

namespace keldary::pipeline {

namespace {

// Changes only the bytes A to Z, so the result does not depend on the locale and multi-byte UTF-8
// letters pass through whole.
std::string ascii_lower(std::string s)
{
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

// Accepts both separators and drops empty and "." parts, so "a//./b\c" gives a, b and c. A ".."
// part is kept as written.
std::vector<std::string> split_path(const std::string& path)
{
    std::vector<std::string> parts;
    std::string cur;
    for (char c : path) {
        if (c == '/' || c == '\\') {
            if (!cur.empty() && cur != ".") parts.push_back(cur);
            cur.clear();
        } else {
            cur.push_back(c);
        }
    }
    // The last part has no separator after it. When the path ends in a separator nothing is added
    // here, and the last folder then stands where callers expect the file name.
    if (!cur.empty() && cur != ".") parts.push_back(cur);
    return parts;
}

// Index of the innermost step folder among the folders (not the file name).
std::optional<size_t> innermost_step(const std::vector<std::string>& parts)
{
    // Also keeps size() - 1 below from wrapping around on an empty list.
    if (parts.size() < 2) return std::nullopt;
    // The test comes before the decrement, so the last part is skipped: with four parts the
    // indexes tried are 2, 1 and 0.
    for (size_t i = parts.size() - 1; i-- > 0;)
        if (stage_of_folder(parts[i])) return i;
    return std::nullopt;
}

// Brings equal exposures to one spelling: "60" and "60.00" read as the same number and so give the
// same field.
std::string exposure_field(const std::string& token)
{
    double v = 0;
    auto [p, ec] = std::from_chars(token.data(), token.data() + token.size(), v);
    // A token such as ".." reads as no number; it is kept as written so the
    // configuration stays distinct and nothing fails.
    if (ec != std::errc() || p != token.data() + token.size() || !std::isfinite(v)) return "exp" + token;
    // The largest double has 309 digits before the point, so sign, point and two decimals bring
    // the text to 313 characters at most.
    char buf[400];
    auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 2);
    double rounded = v;
    // Rounding goes through the text: 1.239 is written as "1.24" and read back as 1.24.
    if (res.ec == std::errc()) std::from_chars(buf, res.ptr, rounded);
    return "exp" + json_float(rounded);
}

QString file_name_of(const QString& path)
{
    // lastIndexOf gives -1 for a separator that does not occur, so the larger value is the last
    // separator of either sort.
    int cut = std::max(path.lastIndexOf('/'), path.lastIndexOf('\\'));
    return cut < 0 ? path : path.mid(cut + 1);
}

bool is_line_break(QChar c)
{
    ushort u = c.unicode();
    return u == '\n' || u == '\r' || u == 0x0b || u == 0x0c || u == 0x1c || u == 0x1d || u == 0x1e || u == 0x85 ||
        u == 0x2028 || u == 0x2029;
}

// CR LF counts as one break, blank lines inside the text are kept and a final break adds no empty
// line: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<QString> split_lines(const QString& text)
{
    std::vector<QString> lines;
    qsizetype start = 0, n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!is_line_break(text[i])) continue;
        lines.push_back(text.mid(start, i - start));
        if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (start < n) lines.push_back(text.mid(start));
    return lines;
}

}  // namespace

int stage_order(const std::optional<std::string>& stage)
{
    if (!stage) return int(STAGES.size());
    auto it = std::find(STAGES.begin(), STAGES.end(), *stage);
    return it == STAGES.end() ? int(STAGES.size()) : int(it - STAGES.begin());
}

std::optional<std::string> stage_of_folder(const std::string& folder_name)
{
    // The keys must be in lower case, because the name is lower-cased before the lookup. Several
    // folder names may share one stage.
    static const std::map<std::string, std::string> folders{
        {"calibrated", STAGE_CALIBRATED}, {"cosmetized", STAGE_COSMETIZED}, {"cosmetic", STAGE_COSMETIZED},
        {"debayered", STAGE_DEBAYERED},   {"registered", STAGE_REGISTERED}, {"fastintegration", STAGE_REGISTERED},
        {"master", STAGE_MASTER},
    };
    auto it = folders.find(ascii_lower(folder_name));
    if (it == folders.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> stage_of(const std::string& relative_path)
{
    auto parts = split_path(relative_path);
    auto i = innermost_step(parts);
    if (!i) return std::nullopt;
    return stage_of_folder(parts[*i]);
}

// Rebuilt from the split parts, so "M31\night1/calibrated/a.xisf" gives "M31/night1" whichever
// separators were stored. Letter case is kept, so roots that differ in case count as different
// runs.
std::optional<std::string> pipeline_root(const std::string& relative_path)
{
    auto parts = split_path(relative_path);
    auto i = innermost_step(parts);
    if (!i) return std::nullopt;
    std::string root;
    for (size_t k = 0; k < *i; ++k) {
        if (k) root += "/";
        root += parts[k];
    }
    return root;
}

std::optional<std::filesystem::path> log_directory(const std::filesystem::path& path)
{
    // The nearest step folder decides: if it has no "logs" beside it the search ends there and
    // does not climb to an outer one.
    for (auto dir = path.parent_path(); !dir.empty(); dir = dir.parent_path()) {
        if (stage_of_folder(dir.filename().string())) {
            auto logs = dir.parent_path() / "logs";
            // With an error code the test does not throw; a folder that cannot be queried counts
            // as absent.
            std::error_code ec;
            if (std::filesystem::is_directory(logs, ec)) return logs;
            return std::nullopt;
        }
        // A root folder is its own parent, so an absolute path would otherwise loop here for good.
        if (dir == dir.parent_path()) break;
    }
    return std::nullopt;
}

// The category must open the name, and binning and geometry must both occur.
// "masterLight_BIN-1_3840x2160_EXPOSURE-60.00s_FILTER-Ha" gives
// "light|bin1|3840x2160|exp60.0|filtHa".
std::optional<std::string> config_signature(const std::string& name)
{
    static const std::regex master_prefix("^master(Dark|Flat|Light|Bias)", std::regex::icase);
    static const std::regex category_prefix("^(Light|Flat|Dark|Bias)", std::regex::icase);
    static const std::regex token_bin(R"(BIN-(\d+))");
    static const std::regex token_geometry(R"((\d+x\d+))");
    static const std::regex token_exposure(R"(EXPOSURE-([\d.]+)s)");
    static const std::regex token_filter(R"(FILTER-([^_]+))");
    // File names are short; a longer text describes no configuration (and
    // std::regex recursion stays bounded).
    if (name.size() > 1024) return std::nullopt;
    std::smatch m;
    std::string category;
    // The "master" prefix is left out of the category, so a master gets the same signature as the
    // frames it was made from. Cleanup grouping depends on this.
    if (std::regex_search(name, m, master_prefix))
        category = ascii_lower(m[1].str());
    else if (std::regex_search(name, m, category_prefix))
        category = ascii_lower(m[1].str());
    else
        return std::nullopt;
    std::smatch bin, geometry;
    if (!std::regex_search(name, bin, token_bin) || !std::regex_search(name, geometry, token_geometry))
        return std::nullopt;
    std::smatch exposure, filter;
    // A missing exposure or filter still fills its field with a fixed word, which
    // describe_signature later recognises and leaves out.
    std::string exp = std::regex_search(name, exposure, token_exposure) ? exposure_field(exposure[1].str()) : "expNone";
    std::string filt =
        std::regex_search(name, filter, token_filter) ? "filt" + strip_ascii(filter[1].str()) : "filtNone";
    return category + "|bin" + bin[1].str() + "|" + geometry[1].str() + "|" + exp + "|" + filt;
}

std::optional<std::string> signature_for(const std::string& relative_path)
{
    std::string p = relative_path;
    std::replace(p.begin(), p.end(), '\\', '/');
    std::vector<std::string> parts;
    size_t start = 0;
    // Running up to size() itself closes the last part, so even an empty path yields one part and
    // back() is valid.
    for (size_t i = 0; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            parts.push_back(p.substr(start, i - start));
            start = i + 1;
        }
    }
    while (parts.size() > 1 && parts.back().empty()) parts.pop_back();
    const std::string& name = parts.back();
    // Only the last dot ends the stem, so the dot in "EXPOSURE-60.00s" survives when a suffix
    // follows.
    size_t dot = name.rfind('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    if (auto sig = config_signature(stem)) return sig;
    // The folder name is passed whole, since a dot in it belongs to the exposure. Folders further
    // up are not tried.
    if (parts.size() >= 2) return config_signature(parts[parts.size() - 2]);
    return std::nullopt;
}

std::string describe_signature(const std::optional<std::string>& signature)
{
    if (!signature || signature->empty()) return "-";
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t i = 0; i <= signature->size(); ++i) {
        if (i == signature->size() || (*signature)[i] == '|') {
            fields.push_back(signature->substr(start, i - start));
            start = i + 1;
        }
    }
    // Text with another number of fields is shown unchanged.
    if (fields.size() != 5) return *signature;
    std::string category = fields[0];
    if (!category.empty() && category[0] >= 'a' && category[0] <= 'z') category[0] = char(category[0] - 'a' + 'A');
    std::string binning = fields[1].rfind("bin", 0) == 0 ? "bin " + fields[1].substr(3) : fields[1];
    // Exposure and then filter are both inserted at index 1, so the filter ends up ahead of the
    // exposure and the geometry and binning stay last.
    std::vector<std::string> parts{category, fields[2], binning};
    if (fields[3] != "expNone") {
        std::string secs = fields[3].rfind("exp", 0) == 0 ? fields[3].substr(3) : fields[3];
        parts.insert(parts.begin() + 1, secs + " s");
    }
    if (fields[4] != "filtNone") {
        std::string filt = fields[4].rfind("filt", 0) == 0 ? fields[4].substr(4) : fields[4];
        parts.insert(parts.begin() + 1, filt);
    }
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out += " \u00b7 ";
        out += parts[i];
    }
    return out;
}

// Works as a small state machine: an "Integration of" line leaves a pending count, and the next
// "Writing master" line gives it to the file named on the line after. Fast integration lines carry
// count and path together. A name met again takes the later count.
std::map<std::string, long long> master_frame_counts(const std::filesystem::path& log_path)
{
    std::map<std::string, long long> counts;
    QFile file(QString::fromStdString(log_path.string()));
    if (!file.open(QIODevice::ReadOnly)) return counts;
    QByteArray bytes = file.readAll();
    // A read that fails midway yields nothing rather than counts from part of the log.
    if (file.error() != QFileDevice::NoError) return counts;
    // Undecodable bytes become U+FFFD.
    QString text = QString::fromUtf8(bytes);
    // Removed from each line first, because two of the patterns below are anchored to the line
    // start.
    static const QRegularExpression timestamp(R"(^\[[^\]]*\]\s?)");
    static const QRegularExpression integration_of(R"(^Integration of (\d+) images:)");
    static const QRegularExpression writing_master(R"(^\* Writing master (Bias|Dark|Flat) frame:)");
    // The first number is the one kept: "(28 of 30 integrated)" counts 28.
    static const QRegularExpression fast_integration(
        R"(Fast integration completed \((\d+) of \d+ integrated\): master Light saved at path (.+)$)");
    auto to_count = [](const QString& digits) -> std::optional<long long> {
        bool ok = false;
        long long v = digits.toLongLong(&ok);
        if (!ok) return std::nullopt;
        return v;
    };
    auto lines = split_lines(text);
    bool has_pending = false;
    long long pending = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        line.remove(timestamp);
        if (auto m = integration_of.match(line); m.hasMatch()) {
            // A number too large for long long clears the older pending count, so that one is not
            // credited to the wrong master.
            auto n = to_count(m.captured(1));
            has_pending = n.has_value();
            pending = n.value_or(0);
            continue;
        }
        if (writing_master.match(line).hasMatch()) {
            if (has_pending && i + 1 < lines.size()) {
                QString next = lines[i + 1];
                next.remove(timestamp);
                next = next.trimmed();
                if (!next.isEmpty()) counts[file_name_of(next).toStdString()] = pending;
            }
            // A count serves one master; the next needs an integration line of its own.
            has_pending = false;
            continue;
        }
        if (auto m = fast_integration.match(line); m.hasMatch()) {
            if (auto n = to_count(m.captured(1))) counts[file_name_of(m.captured(2)).toStdString()] = *n;
        }
    }
    return counts;
}

}  // namespace keldary::pipeline
