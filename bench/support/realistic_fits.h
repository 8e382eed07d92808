#pragma once
// Capture archives as the scan meets them: headers of 3 to 9 KB carrying the
// keywords capture programs write (with their comments), COMMENT and HISTORY
// cards, names and folders the way a capture program lays them out (target,
// night, frame type, then one file per exposure), and beside the lights a
// little processing output (calibrated and registered copies, previews, a
// log). Only headers are written: the scan never reads pixels, and a header
// alone keeps a million files within a few gigabytes.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace keldary::bench {

// One 80-byte card: KEY = value / comment.
inline std::string fits_card(const std::string& key, const std::string& value, const std::string& comment = {})
{
    std::string c = key;
    c.resize(8, ' ');
    c += "= ";
    if (value.size() < 20 && value.front() != '\'')
        c += std::string(20 - value.size(), ' ') + value;  // numbers right-aligned, as programs write them
    else
        c += value;
    if (!comment.empty()) c += " / " + comment;
    c.resize(80, ' ');
    return c;
}

inline std::string fits_text_card(const std::string& key, const std::string& text)
{
    std::string c = key;
    c.resize(8, ' ');
    c += text;
    c.resize(80, ' ');
    return c;
}

inline std::string fits_quoted(const std::string& text) { return "'" + text + "'"; }

struct RealisticFrame {
    int night = 0;   // days after the first night
    int target = 0;  // which of the archive's targets
    int index = 0;   // exposure number within the night
    std::string filter = "Ha";
    std::string frame_type = "LIGHT";
    bool processed = false;  // a calibrated or registered copy: the processing program's HISTORY
};

inline const char* const kTargets[] = {"M 31", "NGC 7000", "IC 1396", "M 42", "NGC 6960", "M 101"};
inline const char* const kTargetFolders[] = {"M31", "NGC7000", "IC1396", "M42", "NGC6960", "M101"};

// Twelve months of 28 nights a year from 2024 on: past the first 336 nights
// the years go on, so an archive of 10^6 files does not reuse a night's folder
// and names (it held about half as many distinct files when the year stayed).
inline std::string night_text(int night)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", 2024 + night / 336, 1 + night / 28 % 12, 1 + night % 28);
    return text;
}

// A header as N.I.N.A. writes it, with a varying tail of COMMENT and HISTORY
// cards that brings it to between 3 and 9 KB.
inline std::string realistic_header(const RealisticFrame& f)
{
    char date[64];
    std::snprintf(date, sizeof date, "%sT%02d:%02d:%02d.1234567", night_text(f.night).c_str(), 20 + f.index / 3600 % 4,
                  f.index / 60 % 60, f.index % 60);
    const std::string date_obs = date;
    const std::string object = kTargets[f.target % 6];
    std::vector<std::string> c{
        fits_card("SIMPLE", "T", "C# FITS"),
        fits_card("BITPIX", "16"),
        fits_card("NAXIS", "2", "Dimensionality"),
        fits_card("NAXIS1", "6248"),
        fits_card("NAXIS2", "4176"),
        fits_card("BZERO", "32768"),
        fits_card("EXTEND", "T", "Extensions are permitted"),
        fits_card("IMAGETYP", fits_quoted(f.frame_type), "Type of exposure"),
        fits_card("EXPOSURE", "300.0", "[s] Exposure duration"),
        fits_card("EXPTIME", "300.0", "[s] Exposure duration"),
        fits_card("DATE-LOC", fits_quoted(date_obs), "Time of observation (local)"),
        fits_card("DATE-OBS", fits_quoted(date_obs), "Time of observation (UTC)"),
        fits_card("XBINNING", "1", "X axis binning factor"),
        fits_card("YBINNING", "1", "Y axis binning factor"),
        fits_card("GAIN", "100", "Sensor gain"),
        fits_card("OFFSET", "50", "Sensor gain offset"),
        fits_card("EGAIN", "0.25", "[e-/ADU] Electrons per A/D unit"),
        fits_card("XPIXSZ", "3.76", "[um] Pixel X axis size"),
        fits_card("YPIXSZ", "3.76", "[um] Pixel Y axis size"),
        fits_card("INSTRUME", fits_quoted("ZWO ASI6200MM Pro"), "Imaging instrument name"),
        fits_card("SET-TEMP", "-10.0", "[degC] CCD temperature setpoint"),
        fits_card("CCD-TEMP", "-10.1", "[degC] CCD temperature"),
        fits_card("READOUTM", fits_quoted("Normal"), "Sensor readout mode"),
        fits_card("USBLIMIT", "40", "Camera-specific USB setting"),
        fits_card("TELESCOP", fits_quoted("Esprit 100ED"), "Name of telescope"),
        fits_card("FOCALLEN", "550.0", "[mm] Focal length"),
        fits_card("FOCRATIO", "5.5", "Focal ratio"),
        fits_card("RA", "10.684708", "[deg] RA of telescope"),
        fits_card("DEC", "41.268750", "[deg] Declination of telescope"),
        fits_card("CENTALT", "62.3", "[deg] Altitude of telescope"),
        fits_card("CENTAZ", "81.4", "[deg] Azimuth of telescope"),
        fits_card("AIRMASS", "1.128", "Airmass at frame center (Gueymard 1993)"),
        fits_card("PIERSIDE", fits_quoted("WEST"), "Telescope pointing state"),
        fits_card("SITEELEV", "410.0", "[m] Observation site elevation"),
        fits_card("SITELAT", "50.5", "[deg] Observation site latitude"),
        fits_card("SITELONG", "10.25", "[deg] Observation site longitude"),
        fits_card("FWHEEL", fits_quoted("ZWO FilterWheel"), "Filter Wheel name"),
        fits_card("FILTER", fits_quoted(f.filter), "Active filter name"),
        fits_card("FOCNAME", fits_quoted("ZWO Focuser (1)"), "Focusing equipment name"),
        fits_card("FOCPOS", std::to_string(4000 + f.index % 300), "[step] Focuser position"),
        fits_card("FOCUSPOS", std::to_string(4000 + f.index % 300), "[step] Focuser position"),
        fits_card("FOCUSSZ", "5.0", "[um] Focuser step size"),
        fits_card("FOCTEMP", "7.4", "[degC] Focuser temperature"),
        fits_card("FOCUSTEM", "7.4", "[degC] Focuser temperature"),
        fits_card("ROTNAME", fits_quoted("ZWO CAA"), "Rotator equipment name"),
        fits_card("ROTATOR", "181.5", "[deg] Mechanical rotator angle"),
        fits_card("OBJECT", fits_quoted(object), "Name of the object of interest"),
        fits_card("OBJCTRA", fits_quoted("00 42 44"), "[H M S] RA of imaged object"),
        fits_card("OBJCTDEC", fits_quoted("+41 16 07"), "[D M S] Declination of imaged object"),
        fits_card("OBJCTROT", "1.50", "[deg] planned rotation of imaged object"),
        fits_card("ROWORDER", fits_quoted("TOP-DOWN"), "FITS Image Orientation"),
        fits_card("EQUINOX", "2000.0", "Equinox of celestial coordinate system"),
        fits_card("AMBTEMP", "6.9", "[degC] Ambient air temperature"),
        fits_card("HUMIDITY", "78.0", "[%] Relative humidity"),
        fits_card("DEWPOINT", "3.2", "[degC] Dew point"),
        fits_card("PRESSURE", "1013.2", "[hPa] Air pressure"),
        fits_card("SKYQUAL", "20.85", "[mag/arcsec^2] Sky quality"),
        fits_card("WINDSPD", "2.3", "[kph] Wind speed"),
        fits_card("SWCREATE", fits_quoted("N.I.N.A. 3.1.2.9001 (x64)"), "Software that created this file"),
    };
    // A flat comes from the lean flat-panel sequence: the camera and optics only.
    if (f.frame_type == "FLAT") {
        c.resize(26);
        c.push_back(fits_card("FILTER", fits_quoted(f.filter), "Active filter name"));
    }
    c.push_back(fits_text_card("COMMENT", "  FITS (Flexible Image Transport System) format is defined in 'Astronomy"));
    c.push_back(fits_text_card("COMMENT", "  and Astrophysics', volume 376, page 359; bibcode: 2001A&A...376..359H"));
    if (f.processed) {
        c.push_back(fits_text_card("HISTORY", "Calibration: master bias subtracted (master_bias_G100.fits)"));
        c.push_back(fits_text_card("HISTORY", "Calibration: master dark subtracted (master_dark_300s.fits)"));
        c.push_back(fits_text_card("HISTORY", "Calibration: divided by master flat (master_flat_" + f.filter + ")"));
        c.push_back(fits_text_card("HISTORY", "Registration: global star alignment, 2412 stars matched"));
        c.push_back(fits_card("PROGRAM", fits_quoted("Siril 1.2.1"), "Software that processed this file"));
    }
    // 3 to 9 KB in all: a growing tail of notes, as sequencers and plate solvers leave them.
    const int notes = f.frame_type == "FLAT" ? 0 : (f.index * 7 + f.night * 3) % 40;
    for (int i = 0; i < notes; ++i)
        c.push_back(fits_text_card(i % 3 ? "COMMENT" : "HISTORY",
                                   "Sequence step " + std::to_string(i) + ": plate solve ok, offset 12.4 arcsec, " +
                                       "guiding RMS 0.62\""));
    c.push_back(fits_text_card("END", ""));
    std::string out;
    out.reserve(c.size() * 80 + 2880);
    for (const auto& card : c) out += card;
    out.resize((out.size() + 2879) / 2880 * 2880, ' ');
    return out;
}

// The name N.I.N.A.'s default pattern gives a light:
// <target>_<date>_<time>_<filter>_<exposure>s_<temperature>C_<number>.fits
inline std::string realistic_name(const RealisticFrame& f)
{
    char name[160];
    std::snprintf(name, sizeof name, "%s_%s_%02d-%02d-%02d_%s_300.00s_-10.00C_%04d.fits", kTargetFolders[f.target % 6],
                  night_text(f.night).c_str(), 20 + f.index / 3600 % 4, f.index / 60 % 60, f.index % 60,
                  f.filter.c_str(), f.index);
    return name;
}

struct RealisticArchive {
    std::vector<std::string> fits_files;         // every file with a FITS suffix
    std::vector<std::string> all_files;          // everything written
    std::vector<std::filesystem::path> folders;  // every folder, the root first
};

// The image data a realistic header declares (16-bit 6248 x 4176), in whole
// FITS blocks.
inline constexpr std::uintmax_t kRealisticDataBytes = (6248ull * 4176ull * 2ull + 2879ull) / 2880ull * 2880ull;

// An archive of about `frames` files below root: nights of two targets, lights
// in <target>/<night>/LIGHT, a few flats in <target>/<night>/FLAT, and for
// every tenth night a Processing folder with calibrated and registered copies
// of some lights, two previews and a log. Files are written once: a second
// call over the same root only lists them again.
// A FITS file holds only its header unless `whole_frames`: then it also
// holds the data its header declares, as a hole the file system keeps no
// blocks for, so the scan finds complete frames as a real archive has them
// (header-only files are frames still being written).
inline RealisticArchive write_realistic_archive(const std::filesystem::path& root, int64_t frames,
                                                bool whole_frames = false)
{
    namespace fs = std::filesystem;
    RealisticArchive archive;
    archive.folders.push_back(root);
    constexpr int kLightsPerTarget = 240;
    constexpr int kFlatsPerTarget = 20;
    constexpr int kFilesPerNight = 2 * (kLightsPerTarget + kFlatsPerTarget);
    const int nights = int((frames + kFilesPerNight - 1) / kFilesPerNight);
    const char* const filters[] = {"Ha", "OIII", "SII"};
    archive.fits_files.reserve(size_t(frames) + size_t(nights) * 10);
    auto write = [&](const fs::path& path, const std::string& bytes, bool fits) {
        if (!fs::exists(path)) {
            std::ofstream(path, std::ios::binary) << bytes;
            if (fits && whole_frames) fs::resize_file(path, bytes.size() + kRealisticDataBytes);
        }
        (fits ? archive.fits_files : archive.all_files).push_back(path.native());
        if (fits) archive.all_files.push_back(path.native());
    };
    auto folder = [&](const fs::path& dir) {
        fs::create_directories(dir);
        archive.folders.push_back(dir);
    };
    int64_t written = 0;
    for (int n = 0; n < nights && written < frames; ++n) {
        for (int t = 0; t < 2 && written < frames; ++t) {
            const int target = (n / 30 * 2 + t) % 6;
            const fs::path night = root / kTargetFolders[target] / night_text(n);
            folder(night / "LIGHT");
            folder(night / "FLAT");
            for (int i = 0; i < kLightsPerTarget && written < frames; ++i, ++written) {
                RealisticFrame f{n, target, i, filters[(i / 80) % 3]};
                write(night / "LIGHT" / realistic_name(f), realistic_header(f), true);
            }
            for (int i = 0; i < kFlatsPerTarget && written < frames; ++i, ++written) {
                RealisticFrame f{n, target, 9000 + i, filters[(i / 7) % 3], "FLAT"};
                write(night / "FLAT" / realistic_name(f), realistic_header(f), true);
            }
            if (n % 10 == 0 && t == 0) {
                const fs::path run = night / "Processing";
                folder(run);
                for (int i = 0; i < 5; ++i) {
                    RealisticFrame f{n, target, i, "Ha", "LIGHT", true};
                    write(run / ("pp_" + realistic_name(f)), realistic_header(f), true);
                    write(run / ("r_pp_" + realistic_name(f)), realistic_header(f), true);
                }
                write(run / "stack_preview.jpg", std::string(4096, '\x7f'), false);
                write(run / "result_Ha.tif", std::string(4096, '\0'), false);
                write(run / "siril.log", "14:02:11: Stacking 240 images\n", false);
            }
        }
    }
    return archive;
}

}  // namespace keldary::bench
