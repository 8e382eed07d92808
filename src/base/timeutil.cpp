/*
 * Converts between UTC time points in microseconds and their text forms, and tells whether a zone
 * name exists in the installed time-zone database. Both directions use the UTC calendar functions,
 * so the machine's local zone has no influence. A zone name is first checked for its form, then
 * looked up in a shared cache, and only then searched for on disk.
 */
#include "base/timeutil.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <vector>

namespace keldary {

std::string format_iso_utc(SysMicros t, bool with_fraction)
{
    using namespace std::chrono;
    auto us = t.time_since_epoch().count();
    int64_t secs = us / 1000000;
    int64_t frac = us % 1000000;
    // Division rounds toward zero, so times before 1970 are shifted to a non-negative fraction: -1
    // becomes second -1 and fraction 999999, printed as 1969-12-31T23:59:59.999999+00:00.
    if (frac < 0) {
        frac += 1000000;
        secs -= 1;
    }
    std::time_t tt = std::time_t(secs);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[64];
    if (with_fraction && frac != 0)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld+00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (long long)frac);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d+00:00", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::string now_iso()
{
    return format_iso_utc(std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now()));
}

std::string utc_file_stamp(SysMicros t)
{
    std::time_t tt = std::time_t(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count());
    std::tm tm{};
    gmtime_r(&tt, &tm);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04d%02d%02dT%02d%02d%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    return buf;
}

std::optional<int64_t> parse_iso_micros(const std::string& text)
{
    // Built once, as compiling a regex is slow. Groups 1 to 3 are the date, 4 to 6 the time, 7 the
    // fraction and 8 the offset; the time, the seconds and the fraction may each be absent.
    static const std::regex re(
        R"(^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,}))?)?)?(Z|[+-]\d{2}:?\d{2})?$)");
    std::smatch m;
    if (!std::regex_match(text, m, re)) return std::nullopt;
    std::tm tm{};
    tm.tm_year = std::stoi(m[1]) - 1900;
    tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_mday = std::stoi(m[3]);
    tm.tm_hour = m[4].matched ? std::stoi(m[4]) : 0;
    tm.tm_min = m[5].matched ? std::stoi(m[5]) : 0;
    tm.tm_sec = m[6].matched ? std::stoi(m[6]) : 0;
    if (tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 59)
        return std::nullopt;
    int64_t secs = int64_t(timegm(&tm));
    int64_t micros = 0;
    if (m[7].matched) {
        std::string f = m[7].str();
        // Cut, not rounded, to six digits, then filled with zeros: "5" gives 500000 and "1234567"
        // gives 123456.
        f = f.substr(0, 6);
        while (f.size() < 6) f.push_back('0');
        micros = std::stoll(f);
    }
    if (m[8].matched && m[8].str() != "Z") {
        std::string o = m[8].str();
        int sign = o[0] == '-' ? -1 : 1;
        std::string digits;
        for (char c : o.substr(1))
            if (c != ':') digits.push_back(c);
        // The pattern guarantees four digits once the colon is dropped, so "+05:30" and "+0530"
        // both give 19800 seconds.
        int off = std::stoi(digits.substr(0, 2)) * 3600 + std::stoi(digits.substr(2, 2)) * 60;
        // Local time is ahead of UTC for a positive offset, so it is subtracted: 12:00+02:00 is
        // 10:00 UTC.
        secs -= sign * off;
    }
    return secs * 1000000 + micros;
}

namespace {

// The folders a TZif database is looked for in, TZDIR first (as the C library does).
std::vector<std::filesystem::path> zoneinfo_roots()
{
    std::vector<std::filesystem::path> roots;
    // An empty TZDIR is skipped, since it would make the lookup relative to the current folder.
    if (const char* env = std::getenv("TZDIR"); env && *env) roots.emplace_back(env);
    for (const char* p : {"/usr/share/zoneinfo", "/usr/lib/zoneinfo", "/usr/share/lib/zoneinfo", "/etc/zoneinfo"})
        roots.emplace_back(p);
    return roots;
}

// A zone key is a relative path of plain components; anything else ("..",
// an absolute path, Qt's "UTC+05:00") is no key of the database.
bool is_zone_key_form(const std::string& name)
{
    // A leading slash must be refused because joining an absolute path to a root discards the
    // root.
    if (name.empty() || name.size() > 255 || name.front() == '/' || name.back() == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        // Unsigned, because isalnum is undefined for negative values. The colon in "UTC+05:00"
        // fails here.
        for (unsigned char c : part)
            if (!(std::isalnum(c) || c == '_' || c == '-' || c == '+' || c == '.')) return false;
        start = end + 1;
    }
    return true;
}

// The folders also hold plain tables such as zone.tab whose names pass the form test, so the
// file's first four bytes decide.
bool is_tzif_file(const std::filesystem::path& file)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) return false;
    std::ifstream in(file, std::ios::binary);
    char magic[4] = {};
    return in.read(magic, 4) && std::string(magic, 4) == "TZif";
}

}  // namespace

bool is_known_time_zone(const std::string& name)
{
    if (!is_zone_key_form(name)) return false;
    static std::mutex mutex;
    static std::map<std::string, bool> known;
    // Held during the disk search too, so two threads asking for the same new name search only
    // once.
    std::lock_guard lock(mutex);
    if (auto it = known.find(name); it != known.end()) return it->second;
    bool found = false;
    for (const auto& root : zoneinfo_roots())
        if (is_tzif_file(root / name)) {
            found = true;
            break;
        }
    // Misses are kept as well, so a zone installed after it was asked for stays unknown until a
    // restart. Once 4096 names are held, new ones are still answered correctly but searched for
    // each time.
    if (known.size() < 4096) known.emplace(name, found);
    return found;
}

}  // namespace keldary
