#pragma once
// The self-check: ten probes of what a packaged installation can get quietly
// wrong (translations, shipped data, migration scripts, time zones, the FITS
// library, the night model, the catalogue on disk), each reporting what it
// found, as a plain-text report for the command line.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace keldary::self_check {

struct Result {
    std::string name;  // the check's report name
    bool ok = false;
    std::string detail;  // one or more lines separated by line feeds
};

inline constexpr double _PROBE_LATITUDE = 50.0;
inline constexpr double _PROBE_LONGITUDE = 10.0;
inline constexpr const char* _PROBE_NIGHT = "2026-08-10";
inline constexpr double _PROBE_RA_DEG = 339.27;
inline constexpr double _PROBE_DEC_DEG = 34.42;
inline constexpr double _PROBE_RADIUS_DEG = 0.5;
inline constexpr int _PROBE_MATCHES = 3;
inline constexpr const char* _PROBE_NAME = "M 31";
inline constexpr const char* _PROBE_ZONE = "Europe/Berlin";

struct Check {
    const char* identifier;  // reported as the name when the check raises
    std::function<Result()> run;
};

// The ten checks in report order.
const std::vector<Check>& CHECKS();

Result check_environment();
Result check_data_directory();
Result check_translations();
Result check_catalog_file();
Result check_catalog();
Result check_migrations();
Result check_timezones();
Result check_fits_reader();
Result check_night_model();
Result check_database();

// The checks that read a file or folder, on another one than the shipped.
Result check_catalog_file(const std::filesystem::path& file);
Result check_migrations(const std::filesystem::path& folder);
Result check_database(const std::filesystem::path& database);

// One result per check, in order; a check that throws is a failed result
// under its identifier with "raised <Kind>: <message>".
std::vector<Result> run();
std::vector<Result> run(const std::vector<Check>& checks);
std::string report(const std::vector<Result>& results);

// Runs every check, writes the report (and a line feed) to the destination
// when one is given, prints it and returns 0 when every check passed, else 1.
// A report file that cannot be written throws OSError before anything is printed.
int main(const std::optional<std::string>& destination);

}  // namespace keldary::self_check
