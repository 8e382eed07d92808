/*
 * Turns one description of an exposure into the header keywords of two capture programs, and
 * writes such a list into a new FITS file through cfitsio. The lists are plain vectors, so a test
 * can add, drop or change entries between the two steps. A separate pair of functions sets and
 * reads a file's modification time as one nanosecond count. Failures are thrown as
 * std::runtime_error, so a broken fixture stops the test that asked for it.
 */
#include "fits_fixtures.h"

#include <fitsio.h>

#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>

namespace keldary::test {

namespace {

// While status is non-zero, cfitsio's calls do nothing and leave it as it is, so one check after
// several calls reports the first that failed.
void check(int status, const char* what)
{
    if (status == 0) return;
    char text[FLEN_STATUS] = {0};
    fits_get_errstatus(status, text);
    throw std::runtime_error(std::string(what) + ": " + text);
}

}  // namespace

std::vector<Key> nina_keys(const Capture& c)
{
    std::vector<Key> keys;
    if (!c.image_type.empty()) keys.push_back({"IMAGETYP", c.image_type});
    keys.push_back({"EXPOSURE", c.exposure});
    keys.push_back({"DATE-OBS", c.date_obs});
    keys.push_back({"INSTRUME", c.camera});
    keys.push_back({"TELESCOP", c.telescope});
    keys.push_back({"FOCALLEN", c.focal_length});
    keys.push_back({"GAIN", c.gain});
    keys.push_back({"XBINNING", int64_t(1)});
    keys.push_back({"YBINNING", int64_t(1)});
    keys.push_back({"SITELAT", 51.05});
    keys.push_back({"SITELONG", 13.74});
    keys.push_back({"RA", 10.6847});
    keys.push_back({"DEC", 41.2687});
    if (!c.filter.empty()) keys.push_back({"FILTER", c.filter});
    if (!c.object.empty()) keys.push_back({"OBJECT", c.object});
    keys.push_back({"SWCREATE", std::string("N.I.N.A. 3.0.0.9001")});
    return keys;
}

std::vector<Key> sgp_keys(const Capture& c)
{
    std::vector<Key> keys;
    if (!c.image_type.empty()) {
        // Only these four exact spellings are translated; another type goes out unchanged.
        std::string t = c.image_type;
        if (t == "LIGHT") t = "Light Frame";
        if (t == "FLAT") t = "Flat Frame";
        if (t == "DARK") t = "Dark Frame";
        if (t == "BIAS") t = "Bias Frame";
        keys.push_back({"IMAGETYP", t});
    }
    keys.push_back({"EXPTIME", c.exposure});
    keys.push_back({"DATE-OBS", c.date_obs});
    keys.push_back({"INSTRUME", c.camera});
    keys.push_back({"TELESCOP", c.telescope});
    keys.push_back({"FOCALLEN", c.focal_length});
    keys.push_back({"GAIN", c.gain});
    // The same site as in nina_keys, as text: 51 + 3/60 is 51.05, and 13 + 44/60 + 24/3600 is
    // 13.74.
    keys.push_back({"SITELAT", std::string("51 3 0.000")});
    keys.push_back({"SITELONG", std::string("13 44 24.000")});
    keys.push_back({"OBJCTRA", std::string("00 42 44")});
    keys.push_back({"OBJCTDEC", std::string("+41 16 08")});
    if (!c.filter.empty()) keys.push_back({"FILTER", c.filter});
    if (!c.object.empty()) keys.push_back({"OBJECT", c.object});
    keys.push_back({"CREATOR", std::string("Sequence Generator Pro v4.2")});
    return keys;
}

void write_fits(const std::filesystem::path& path, const std::vector<Key>& keys, bool in_extension, int width,
                int height)
{
    std::filesystem::create_directories(path.parent_path());
    // fits_create_file refuses a path that exists, so a file from an earlier call goes first;
    // removing an absent one is no error.
    std::filesystem::remove(path);
    int status = 0;
    fitsfile* f = nullptr;
    fits_create_file(&f, path.c_str(), &status);
    check(status, "create");
    long naxes[2] = {width, height};
    if (in_extension) {
        // The second call appends the extension and makes it the current unit, so the keys and
        // pixels below land there and not in the primary.
        fits_create_img(f, BYTE_IMG, 0, nullptr, &status);
        fits_create_img(f, BYTE_IMG, 2, naxes, &status);
    } else {
        fits_create_img(f, BYTE_IMG, 2, naxes, &status);
    }
    check(status, "image");
    for (const auto& k : keys) {
        char* name = const_cast<char*>(k.name.c_str());
        if (auto s = std::get_if<std::string>(&k.value)) {
            // Updating replaces a keyword that is already there, so of two entries with one name
            // the later wins.
            fits_update_key(f, TSTRING, name, const_cast<char*>(s->c_str()), nullptr, &status);
        } else if (auto d = std::get_if<double>(&k.value)) {
            double v = *d;
            fits_update_key(f, TDOUBLE, name, &v, nullptr, &status);
        } else if (auto i = std::get_if<int64_t>(&k.value)) {
            LONGLONG v = *i;
            fits_update_key(f, TLONGLONG, name, &v, nullptr, &status);
        } else {
            // TLOGICAL reads an int, so the bool is widened first.
            int v = std::get<bool>(k.value) ? 1 : 0;
            fits_update_key(f, TLOGICAL, name, &v, nullptr, &status);
        }
        check(status, "key");
    }
    std::vector<unsigned char> pixels(size_t(width) * size_t(height), 0);
    fits_write_img(f, TBYTE, 1, LONGLONG(pixels.size()), pixels.data(), &status);
    fits_close_file(f, &status);
    check(status, "close");
}

void set_mtime_ns(const std::filesystem::path& path, int64_t ns)
{
    struct timespec times[2];
    times[0].tv_sec = ns / 1000000000LL;
    times[0].tv_nsec = ns % 1000000000LL;
    // Access and modification time get the same value.
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

int64_t mtime_ns(const std::filesystem::path& path)
{
    // This follows a symbolic link to its target, as set_mtime_ns does.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("stat failed");
    return int64_t(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

}  // namespace keldary::test
