/*
 * Runs a fixed list of independent probes over an installation and turns their findings into one
 * plain-text report and an exit status. Each probe collects its findings as text lines and packs
 * them with a verdict through make(); run() calls the probes in list order and turns whatever one
 * throws into a failed result, report() formats the results, and main() writes, prints and sums
 * them up. Probes with an injectable path come as a pair, the one without arguments passing the
 * shipped location to the other. The state they share is the Qt application object, created on
 * demand and destroyed as main() ends, and the list of installed translators, which the
 * translation check leaves as it found it.
 */
#include "app/self_check.h"

#include "app/entry.h"
#include "app/startup.h"
#include "base/errors.h"
#include "base/json.h"
#include "base/paths.h"
#include "base/text.h"
#include "base/version.h"
#include "db/migrations.h"
#include "db/sqlite.h"
#include "domain/ingest/fits_reader.h"
#include "domain/night/night.h"
#include "domain/sky/catalog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTranslator>
#include <QtGlobal>

#include <fitsio.h>
#include <sqlite3.h>
#include <zlib.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace keldary::self_check {

namespace {

// Spelled with a capital, like the "None" of the optional values, so the report keeps one style
// for such words.
std::string flag(bool value) { return value ? "True" : "False"; }

// Line feeds go between the lines only: the text has none at its end, and an empty list gives an
// empty text. main() adds the final one itself.
std::string join_lines(const std::vector<std::string>& lines)
{
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

Result make(const std::string& name, bool ok, const std::vector<std::string>& lines)
{
    return Result{name, ok, join_lines(lines)};
}

// Python-style quoting of an optional text in the read-back line: 'light' or None.
std::string quoted_or_none(const std::optional<std::string>& text)
{
    return text ? "'" + *text + "'" : std::string("None");
}

// The branch is picked at compile time: an exposure held as a floating-point number goes through
// json_float, a whole number such as an image width through to_string.
template <typename T>
std::string number_or_none(const std::optional<T>& value)
{
    if (!value) return "None";
    if constexpr (std::is_floating_point_v<T>)
        return json_float(*value);
    else
        return std::to_string(*value);
}

// A UTC offset written as hours, minutes and seconds ("2:00:00"); a negative
// one counts back from a day ("-1 day, 19:00:00"), as a time span prints.
std::string format_offset(int seconds)
{
    std::string prefix;
    // Days are rounded up so that what remains is never negative. For -18000: (18000 + 86399) /
    // 86400 = 1 day, and -18000 + 86400 = 68400 seconds, printed as "-1 day, 19:00:00".
    if (seconds < 0) {
        const int days = (-seconds + 86399) / 86400;
        prefix = "-" + std::to_string(days) + (days == 1 ? " day, " : " days, ");
        seconds += days * 86400;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%d:%02d:%02d", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return prefix + buf;
}

// The application object the translation check needs, when the process has
// none yet; it stays until the self-check ends.
std::unique_ptr<QCoreApplication>& owned_application()
{
    // Handed out by reference, so application() can fill the pointer and main() can empty it. It
    // stays null when the process already had an application, which is then not ours to destroy.
    static std::unique_ptr<QCoreApplication> app;
    return app;
}

// Returns the process's application, or makes one that needs no display. Called from
// check_translations(), so the checks listed before it may still run without an application.
QCoreApplication& application()
{
    if (auto* app = QCoreApplication::instance()) return *app;
    // Must be set before the application is constructed, since Qt picks its platform plugin there.
    // A value from the caller's environment wins.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt keeps references to argc and argv for as long as the application lives, so these are
    // static rather than locals that would end with this call.
    static int argc = 1;
    static char name[] = "keldary";
    static char* argv[] = {name, nullptr};
    owned_application() = std::make_unique<Application>(argc, argv);
    return *owned_application();
}

// Lines of a gzip-compressed text, counted while it is decompressed.
long long count_gzip_lines(const fs::path& file)
{
    // zlib also reads a file that is not compressed, passing its bytes through as they are, so
    // plain text is counted the same way.
    gzFile gz = gzopen(file.string().c_str(), "rb");
    if (!gz) throw OSError("cannot open " + file.string());
    long long newlines = 0;
    // Makes a last line without a line feed count: "a\nb" gives 1 + 1 = 2, "a\nb\n" gives 2 + 0,
    // and an empty text gives 0. It lives outside the loop because a line can span two buffers.
    bool pending = false;  // text after the last line feed
    std::array<char, 1 << 16> buf{};
    for (;;) {
        const int n = gzread(gz, buf.data(), unsigned(buf.size()));
        if (n < 0) {
            int errnum = 0;
            // Copied into a string before the close, because the text belongs to the gzip handle
            // and goes with it.
            std::string message = gzerror(gz, &errnum);
            gzclose(gz);
            throw OSError("cannot read " + file.string() + ": " + message);
        }
        if (n == 0) break;
        for (int i = 0; i < n; ++i) {
            if (buf[size_t(i)] == '\n') {
                ++newlines;
                pending = false;
            } else {
                pending = true;
            }
        }
    }
    gzclose(gz);
    return newlines + (pending ? 1 : 0);
}

// Qt knows the path only once an application exists. Before that the link under /proc is read, and
// where that fails the error code is swallowed and the path comes out empty.
std::string executable()
{
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath().toStdString();
    std::error_code ec;
    return fs::read_symlink("/proc/self/exe", ec).string();
}

// Closes the connection on each way out of the check, early returns and exceptions included.
// SQLite may hand back a handle even when opening failed, and closing a null one does nothing.
struct SqliteHandle {
    sqlite3* db = nullptr;
    ~SqliteHandle() { sqlite3_close_v2(db); }
};

// Not derived from std::exception, so it has to be caught by its own type, as check_database()
// does. Left to run(), it would end up as an error of unknown kind.
struct SqliteFailure {
    std::string message;
};

// Every value of the first column of a query; throws SqliteFailure.
std::vector<std::string> first_column(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
        // The message is copied before the statement is finalized, because later calls on the same
        // connection may overwrite SQLite's own text.
        std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        throw SqliteFailure{message};
    }
    std::vector<std::string> values;
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const auto* text = sqlite3_column_text(stmt, 0);
        // Numbers arrive as text too, which is why callers compare a count with "0". A NULL
        // becomes an empty string and still takes its place in the list.
        values.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    if (rc != SQLITE_DONE) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        throw SqliteFailure{message};
    }
    sqlite3_finalize(stmt);
    return values;
}

}  // namespace

// Purely informative: the result is ok whatever the lines say.
Result check_environment()
{
    std::vector<std::string> lines{
        std::string("version: ") + VERSION,
        "frozen: " + flag(is_installed_build()),
        "executable: " + executable(),
        "bundle: " + share_dir().string(),
    };
    std::string runtime = std::string("runtime: Qt ") + qVersion();
#ifdef _GLIBCXX_RELEASE
    // This is the release of the headers compiled against, while qVersion() above names the Qt
    // library loaded at run time.
    runtime += ", libstdc++ " + std::to_string(_GLIBCXX_RELEASE);
#endif
    lines.push_back(runtime);
    return make("environment", true, lines);
}

// Judges where the data lives, not whether there is any: a database not created yet is reported
// and still passes. Only an entry in problems fails the check.
Result check_data_directory()
{
    const fs::path folder = data_dir();
    const fs::path database = database_path();
    std::vector<std::string> lines{"data directory: " + folder.string(), "database: " + database.string()};
    std::error_code ec;
    if (fs::is_regular_file(database, ec))
        lines.push_back("database size: " + std::to_string(fs::file_size(database)) + " bytes");
    else
        lines.push_back("database: not created yet");
    std::vector<std::string> problems;
    // Looks for the name as a folder directly inside itself, "KELDARY/KELDARY" with the platform's
    // own separator.
    const std::string doubled = std::string("KELDARY") + char(fs::path::preferred_separator) + "KELDARY";
    if (folder.string().find(doubled) != std::string::npos)
        problems.push_back("the application name appears twice - Qt's path, not ours");
#ifdef _WIN32
    if (folder.string().find("Roaming") != std::string::npos)
        problems.push_back("this is the roaming profile; the database belongs in Local");
#endif
    lines.insert(lines.end(), problems.begin(), problems.end());
    return make("data directory", problems.empty(), lines);
}

Result check_translations()
{
    QCoreApplication& app = application();
    const fs::path catalogue = share_dir() / "translations" / "keldary_de.qm";
    std::error_code ec;
    std::vector<std::string> lines{"catalogue: " + catalogue.string(),
                                   "present: " + flag(fs::is_regular_file(catalogue, ec))};
    auto& installed = _translators();
    // The list is shared with the running interface. Its length now marks the boundary:
    // translators below it belong to others and must stay installed.
    const size_t before = installed.size();
    // Only what this check installed comes out again, whatever happens in between.
    struct Remove {
        QCoreApplication& app;
        std::vector<QTranslator*>& installed;
        size_t before;
        ~Remove()
        {
            // Newest first, down to the old length. Each one leaves the list and the application
            // before it is deleted, so neither keeps a dangling pointer. The loop copes with none,
            // one or two, as the toolkit's and our own catalogue load independently.
            while (installed.size() > before) {
                QTranslator* t = installed.back();
                installed.pop_back();
                app.removeTranslator(t);
                delete t;
            }
        }
    } remove{app, installed, before};
    // Goes straight to the installing step, not through apply_language(), which would drop the
    // translators in use and change the default locale of the process.
    _install_translation(app, QLocale(QStringLiteral("de_DE")));
    // Qt asks the translator installed last first, so the German one answers even if others are
    // present. Where no translation is found the source text comes back unchanged, and that is
    // what the comparison below detects.
    const std::string german = QCoreApplication::translate("MainWindow", "Projects").toStdString();
    lines.push_back("\"Projects\" in German: \"" + german + "\"");
    const bool ok = german != "Projects";
    if (!ok) lines.push_back("the string came back untranslated - the interface will be English");
    return make("translations (de)", ok, lines);
}

Result check_catalog_file() { return check_catalog_file(catalog::catalog_path()); }

// Reads the file itself, without the catalogue code that check_catalog() goes through. A file that
// is present but cannot be decompressed throws, and run() reports it.
Result check_catalog_file(const fs::path& file)
{
    std::error_code ec;
    const bool present = fs::is_regular_file(file, ec);
    const auto size = present ? fs::file_size(file) : 0;
    // The first line is not counted as a row: 4 lines give 3 rows. The lower bound keeps an empty
    // file at 0 instead of -1. The size above is that of the file on disk, still compressed.
    const long long rows = present ? std::max(0LL, count_gzip_lines(file) - 1) : 0;
    return make("catalogue file", present && rows > 0,
                {"file: " + file.string(), "present: " + flag(present), "size: " + std::to_string(size) + " bytes",
                 "rows: " + std::to_string(rows)});
}

Result check_catalog()
{
    const auto loaded = catalog::load();
    std::vector<std::string> lines{"objects: " + std::to_string(loaded->size())};
    // The verdict rests on this search by position alone. The name search further down is shown in
    // the report but cannot fail the check.
    const auto matches = catalog::identify(_PROBE_RA_DEG, _PROBE_DEC_DEG, _PROBE_RADIUS_DEG, _PROBE_MATCHES);
    for (const auto& m : matches)
        lines.push_back("  " + m.obj.label() + " at " + format_fixed(m.separation_arcmin(), 1) + "'");
    if (matches.empty()) {
        lines.push_back("the cone search found nothing - the catalogue file is missing");
        return make("object catalogue", false, lines);
    }
    const auto hits = catalog::search(_PROBE_NAME);
    lines.push_back(std::string("name search \"") + _PROBE_NAME +
                    "\": " + (hits.empty() ? "nothing" : hits.front().label()));
    return make("object catalogue", true, lines);
}

Result check_migrations() { return check_migrations(db::script_location()); }

// Works in two stages: first the files on disk, then the chain read from them. The second is
// reached only when the required files and at least one revision are there.
Result check_migrations(const fs::path& folder)
{
    std::error_code ec;
    std::vector<std::string> lines{"script location: " + folder.string()};
    std::vector<std::string> missing;
    for (const char* required : {db::kEnvironmentFile, db::kTemplateFile})
        if (!fs::is_regular_file(folder / required, ec)) missing.push_back(required);
    std::string missing_line = "required files missing: ";
    if (missing.empty()) missing_line += "none";
    for (size_t i = 0; i < missing.size(); ++i) missing_line += (i ? ", " : "") + missing[i];
    lines.push_back(missing_line);
    long long revision_files = 0;
    const fs::path versions = folder / db::kVersionsFolder;
    // A missing or unreadable folder leaves the count at 0, which fails the check below. Only
    // ".sql" files directly in the folder count.
    if (fs::is_directory(versions, ec)) {
        for (const auto& entry : fs::directory_iterator(versions, ec))
            if (entry.is_regular_file(ec) && entry.path().extension() == ".sql") ++revision_files;
    }
    lines.push_back("revision files: " + std::to_string(revision_files));
    if (!missing.empty() || revision_files == 0) {
        lines.push_back("the migration runner cannot run from this folder - the database will not open");
        return make("migrations", false, lines);
    }
    const auto chain = db::revision_chain(folder);
    const auto head = db::head_revision(folder);
    lines.push_back("head: " + head.value_or("None"));
    lines.push_back("chain length: " + std::to_string(chain.size()));
    // Both counts must agree: with 5 revision files and a chain of 4, one script is not linked to
    // the others, and the check fails even though a head was found.
    const bool ok = head.has_value() && (long long)chain.size() == revision_files;
    if (!ok) lines.push_back("the chain does not cover every revision file on disk");
    return make("migrations", ok, lines);
}

Result check_timezones()
{
    const QTimeZone zone{QByteArray(_PROBE_ZONE)};
    if (!zone.isValid())
        return make("time zones", false,
                    {std::string(_PROBE_ZONE) + ": LookupError: no time zone found with key " + _PROBE_ZONE});
    // Noon in July is far from a clock change, so this local time exists exactly once. Berlin is
    // on summer time then, 7200 seconds ahead of UTC, which prints as "2:00:00"; the offset is
    // shown, not judged.
    const QDateTime noon(QDate(2026, 7, 1), QTime(12, 0), zone);
    const bool found = noon.isValid();
    std::vector<std::string> lines{
        std::string(_PROBE_ZONE) + " offset in July: " + (found ? format_offset(noon.offsetFromUtc()) : "None"),
        "zones available: " + std::to_string(QTimeZone::availableTimeZoneIds().size()),
    };
    return make("time zones", found, lines);
}

// A round trip: a tiny frame is written with cfitsio directly and read back through the
// application's own reader. The temporary folder removes itself with the probe file on return and
// on a throw.
Result check_fits_reader()
{
    QTemporaryDir folder;
    if (!folder.isValid()) throw OSError("cannot create a temporary folder: " + folder.errorString().toStdString());
    const fs::path probe = fs::path(folder.path().toStdString()) / "probe.fits";
    // cfitsio calls do nothing once status is non-zero, so the calls can follow one another
    // untested and the first error survives to the single test after the close.
    int status = 0;
    fitsfile* f = nullptr;
    fits_create_file(&f, probe.string().c_str(), &status);
    long axes[2] = {4, 4};
    fits_create_img(f, USHORT_IMG, 2, axes, &status);
    std::array<unsigned short, 16> pixels{};
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<unsigned short>(i);
    fits_write_img(f, TUSHORT, 1, LONGLONG(pixels.size()), pixels.data(), &status);
    // Writable arrays rather than literals, since fits_update_key takes its value through a
    // pointer to non-const data.
    char imagetyp[] = "LIGHT";
    char date_obs[] = "2026-08-10T21:30:00";
    double exptime = 60.0;
    fits_update_key(f, TSTRING, "IMAGETYP", imagetyp, nullptr, &status);
    fits_update_key(f, TDOUBLE, "EXPTIME", &exptime, nullptr, &status);
    fits_update_key(f, TSTRING, "DATE-OBS", date_obs, nullptr, &status);
    // The close writes out what cfitsio still buffers, so it must come before the read. The
    // pointer is null when the file could not be created.
    if (f) fits_close_file(f, &status);
    if (status) {
        char message[FLEN_STATUS] = {};
        fits_get_errstatus(status, message);
        throw OSError(std::string("cannot write the probe file: ") + message);
    }
    const auto meta = fits_reader::read_frame_metadata(probe);
    std::vector<std::string> lines{
        "cfitsio " + std::to_string(CFITSIO_MAJOR) + "." + std::to_string(CFITSIO_MINOR) + "." +
            std::to_string(CFITSIO_MICRO),
        std::string("arrays: std::vector"),
        "read back: frame type " + quoted_or_none(meta.frame_type) + ", exposure " +
            number_or_none(meta.exposure_seconds) + ", " + number_or_none(meta.image_width) + "x" +
            number_or_none(meta.image_height),
    };
    // Only the exposure decides; the frame type and the size are just shown. Comparing exactly is
    // fine, as 60.0 has an exact binary form.
    const bool ok = meta.exposure_seconds && *meta.exposure_seconds == 60.0;
    if (!ok) lines.push_back("the header did not come back as written");
    return make("cfitsio", ok, lines);
}

// At 50 degrees north in mid-August the sun sinks about 24 degrees below the horizon, well past
// the 18 that astronomical darkness needs. A night must therefore come out, and its absence fails
// the check.
Result check_night_model()
{
    const auto n = night::compute_night(_PROBE_LATITUDE, _PROBE_LONGITUDE, std::string(_PROBE_NIGHT));
    auto whole = [](double v) { return std::to_string((long long)round_half_even(v)); };
    return make("night model", n.has_night(),
                {"astronomical night: " + whole(n.night_minutes) + " min",
                 "moon free: " + whole(n.moon_free_minutes) + " min",
                 "moon illumination: " + whole(n.moon_illumination) + "%"});
}

Result check_database() { return check_database(database_path()); }

// Looks at the catalogue without changing it. No file, or a file without tables, is the normal
// state before first use and passes; a failed query or damage does not.
Result check_database(const fs::path& database)
{
    const std::string name = "database contents";
    std::error_code ec;
    if (!fs::exists(database, ec)) return make(name, true, {"no database yet - nothing to read"});
    SqliteHandle handle;
    // Read only by flag and by URI, so a missing file is not created. SQLITE_OPEN_URI is what
    // makes SQLite read "?mode=ro" as an option and not as part of the file name.
    const int rc = sqlite3_open_v2(db::file_uri(database, "?mode=ro").c_str(), &handle.db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc != SQLITE_OK) {
        // Without a handle there is no connection to ask, so the text then comes from the result
        // code alone.
        const std::string message = handle.db ? sqlite3_errmsg(handle.db) : sqlite3_errstr(rc);
        return make(name, false, {"could not open read only: " + message});
    }
    try {
        // A catalogue without a single table (a first start cut off before
        // its schema was committed) is a new one: the program opens it and
        // makes the schema.
        if (first_column(handle.db, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'").front() == "0")
            return make(name, true, {"no database yet - nothing to read"});
        std::vector<std::string> lines;
        const auto revision = first_column(handle.db, std::string("SELECT version_num FROM ") + db::kRevisionTable);
        lines.push_back("schema revision: " + (revision.empty() ? std::string("none") : revision.front()));
        // Table names cannot be bound as parameters, so they are joined into the query; they come
        // from this fixed list. COUNT(*) yields one row even for an empty table, which makes
        // front() valid.
        for (const char* table : {"frame", "project", "session"})
            lines.push_back(std::string(table) + ": " +
                            first_column(handle.db, std::string("SELECT COUNT(*) FROM \"") + table + "\"").front());
        // Counts read only what they count: a damaged page elsewhere (an
        // index, another table) goes unseen until a write or a copy meets it.
        const auto findings = first_column(handle.db, "PRAGMA integrity_check(5)");
        // A sound database answers with the single row "ok"; otherwise the rows describe the
        // damage, at most 5 of them as asked for above.
        const bool sound = findings.size() == 1 && findings.front() == "ok";
        if (sound) {
            lines.push_back("integrity: ok");
        } else {
            lines.push_back("integrity: damaged");
            for (const auto& f : findings) lines.push_back("  " + f);
            lines.push_back("the catalogue is damaged - put back a sound copy from the Database copies window");
        }
        return make(name, sound, lines);
    } catch (const SqliteFailure& failure) {
        return make(name, false, {"read failed: " + failure.message});
    }
}

// Built on the first call. The lambdas pick the overload without arguments, which a bare function
// name could not do for the overloaded checks.
const std::vector<Check>& CHECKS()
{
    static const std::vector<Check> checks{
        {"check_environment", [] { return check_environment(); }},
        {"check_data_directory", [] { return check_data_directory(); }},
        {"check_translations", [] { return check_translations(); }},
        {"check_catalog_file", [] { return check_catalog_file(); }},
        {"check_catalog", [] { return check_catalog(); }},
        {"check_migrations", [] { return check_migrations(); }},
        {"check_timezones", [] { return check_timezones(); }},
        {"check_fits_reader", [] { return check_fits_reader(); }},
        {"check_night_model", [] { return check_night_model(); }},
        {"check_database", [] { return check_database(); }},
    };
    return checks;
}

std::vector<Result> run() { return run(CHECKS()); }

// Each check has a try of its own, so one that throws does not keep the following ones from
// running. Its result carries the identifier, "check_fits_reader" for example, instead of the
// report name "cfitsio", and the lines it had gathered are lost.
std::vector<Result> run(const std::vector<Check>& checks)
{
    std::vector<Result> results;
    for (const auto& check : checks) {
        try {
            results.push_back(check.run());
        } catch (const std::exception& e) {
            results.push_back({check.identifier, false, describe_exception(e)});
        } catch (...) {
            results.push_back({check.identifier, false, "raised UnknownError: an error of unknown kind"});
        }
    }
    return results;
}

std::string report(const std::vector<Result>& results)
{
    std::vector<std::string> lines{
        "KELDARY self check - " + QDateTime::currentDateTime().toString(Qt::ISODate).toStdString(), ""};
    size_t passed = 0;
    std::string failed;
    for (const auto& r : results) {
        // "ok" is padded to the width of "FAIL", so the mark with its space is 7 characters either
        // way, and the 7 spaces before each detail line align it with the name.
        lines.push_back(std::string("[") + (r.ok ? "ok  " : "FAIL") + "] " + r.name);
        std::istringstream detail(r.detail);
        for (std::string line; std::getline(detail, line);) lines.push_back("       " + line);
        lines.push_back("");
        if (r.ok) {
            ++passed;
        } else {
            failed += (failed.empty() ? "" : ", ") + r.name;
        }
    }
    // The summary comes last, for example "9 of 10 checks passed" followed by "failed: cfitsio";
    // the second line is left out when nothing failed.
    lines.push_back(std::to_string(passed) + " of " + std::to_string(results.size()) + " checks passed");
    if (!failed.empty()) lines.push_back("failed: " + failed);
    return join_lines(lines);
}

int main(const std::optional<std::string>& destination)
{
    // Destroys the application made by application() on return and on a throw alike, instead of
    // leaving it to the end of the statics. If the process brought its own, the pointer is null
    // and nothing happens.
    struct Release {
        ~Release() { owned_application().reset(); }
    } release;
    const auto results = run();
    const std::string text = report(results);
    if (destination) {
        // Binary mode keeps the line feeds as they are on Windows too.
        std::ofstream out(*destination, std::ios::binary | std::ios::trunc);
        out << text << '\n';
        // Closed before the test, because a full disk may show only when the buffer is flushed. A
        // file that could not be opened leaves the stream failed as well, so one test covers both.
        out.close();
        if (!out) throw OSError("cannot write the self-check report to '" + *destination + "'");
    }
    std::fputs((text + "\n").c_str(), stdout);
    std::fflush(stdout);
    for (const auto& r : results)
        if (!r.ok) return 1;
    return 0;
}

}  // namespace keldary::self_check
