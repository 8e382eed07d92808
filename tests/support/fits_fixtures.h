#pragma once
// Small FITS files written with the FITS library the way capture programs
// write them: each program has its own keyword dialect, and the scan must read
// them all alike. Only headers matter; the images are a few zero pixels.
#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace keldary::test {

struct Key {
    std::string name;
    std::variant<std::string, double, int64_t, bool> value;
};

struct Capture {
    std::string image_type = "LIGHT";  // written as IMAGETYP unless empty
    std::string object = "M31";        // OBJECT unless empty
    std::string filter = "Ha";         // FILTER unless empty
    double exposure = 300.0;
    std::string date_obs = "2024-10-05T21:30:00.1234567";
    std::string camera = "ZWO ASI2600MM Pro";
    std::string telescope = "Esprit 100";
    double focal_length = 550.0;
    double gain = 100;
};

// A file as N.I.N.A. writes it: IMAGETYP "LIGHT", EXPOSURE, RA/DEC in degrees,
// DATE-OBS with seven fractional digits, SITELAT/SITELONG in degrees.
std::vector<Key> nina_keys(const Capture& c);
// A file as Sequence Generator Pro writes it: IMAGETYP "Light Frame", EXPTIME,
// OBJCTRA/OBJCTDEC as "HH MM SS" text, SITELAT as "51 3 0.000".
std::vector<Key> sgp_keys(const Capture& c);

// A bare capture program: DATE-OBS, EXPTIME and OBJECT only, no IMAGETYP and
// no FILTER.
std::vector<Key> bare_keys(const Capture& c);

// A file as an observatory's control software writes it, in the older
// spellings: FRAME "Object", DATE-LOC, CCDTEMP/SETTEMP, BINX/BINY, CAMERA,
// SCOPE, PIXSIZE1, READMODE, CENTALT, PROGRAM, the site as LAT-OBS/LONG-OBS/
// ALT-OBS and the pointing only as the plate solution's CRVAL1/CRVAL2.
std::vector<Key> observatory_keys(const Capture& c);

// Each capture program's keyword dialect, for tests that read them all alike.
enum class Dialect { Nina, Sgp, Bare, Observatory };
std::vector<Key> keys_for(Dialect dialect, const Capture& c);

// Writes the keys into a primary image (or, with in_extension, a NAXIS=0
// primary followed by an image extension holding them); folders are created.
void write_fits(const std::filesystem::path& path, const std::vector<Key>& keys, bool in_extension = false,
                int width = 4, int height = 3);

// An XISF file with these FITS keywords in its XML header (values as FITS
// writes them: 'text' in quotes, numbers bare) and a few bytes of pixels.
void write_xisf(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& keywords);

// A capture folder the way years of imaging leave it: nights of two capture
// programs with lights of two targets in several filters, flats, darks, dark
// flats (darks of the flats' exposure), bias, a light without FILTER, one
// without IMAGETYP, a NAXIS=0 primary with the image in an extension, a
// damaged file, logs and sequence files that are not frames, and beside it a
// batch-preprocessing run with calibrated and registered copies, drizzle data,
// a master and its log, plus exported results.
struct TreeOptions {
    int lights_per_filter = 3;
    bool processing = true;
};

struct CaptureTree {
    int64_t fits_files = 0;  // every file with a FITS suffix, the damaged one included
    int64_t frames = 0;      // the readable ones
    int64_t lights = 0;      // typed light, the one in the extension included
    int64_t untyped = 0;     // no IMAGETYP
    int64_t flats = 0;
    int64_t darks = 0;       // real darks (the light exposure)
    int64_t dark_flats = 0;  // written as darks with the flats' exposure
    int64_t bias = 0;
    int64_t processing_files = 0;   // files the scan claims as processing output
    int64_t other_files = 0;        // files neither read nor claimed
    int64_t run_intermediates = 0;  // calibrated and registered copies of the run
    int64_t run_intermediate_bytes = 0;
    std::filesystem::path damaged;
    std::filesystem::path run;     // the batch-preprocessing run folder
    std::filesystem::path master;  // its master light
};

CaptureTree write_capture_tree(const std::filesystem::path& root, const TreeOptions& options = {});

// Sets a file's modification time (nanoseconds since the epoch).
void set_mtime_ns(const std::filesystem::path& path, int64_t ns);
int64_t mtime_ns(const std::filesystem::path& path);

}  // namespace keldary::test
