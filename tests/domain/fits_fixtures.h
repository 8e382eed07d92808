#pragma once
// Small FITS files written with the FITS library the way capture programs
// write them: each program has its own keyword dialect, and the scan must read
// them all alike. Only headers matter; the images are a few zero pixels.
#include <cstdint>
#include <filesystem>
#include <string>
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

// Writes the keys into a primary image (or, with in_extension, a NAXIS=0
// primary followed by an image extension holding them); folders are created.
void write_fits(const std::filesystem::path& path, const std::vector<Key>& keys, bool in_extension = false,
                int width = 4, int height = 3);

// Sets a file's modification time (nanoseconds since the epoch).
void set_mtime_ns(const std::filesystem::path& path, int64_t ns);
int64_t mtime_ns(const std::filesystem::path& path);

}  // namespace keldary::test
