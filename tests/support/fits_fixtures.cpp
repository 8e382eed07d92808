/*
 * Builds the files that scan tests read: FITS images, XISF files, plain text and a whole capture
 * folder made of them. A Capture holds the neutral facts of one exposure, a dialect function turns
 * it into a keyword list, and write_fits stores that list in a file. write_capture_tree combines
 * these steps and counts what it writes, so a test can compare a scan's totals with the returned
 * CaptureTree. Those counts are kept by hand beside the writes, so a file added to the tree needs
 * its counter raised too.
 */
#include "support/fits_fixtures.h"

#include <fitsio.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>

namespace keldary::test {

namespace {

// CFITSIO calls do nothing once the status they are given is nonzero, so several calls can share
// one status and be checked once afterwards. The first error is the one reported.
void check(int status, const char* what)
{
    if (status == 0) return;
    char text[FLEN_STATUS] = {0};
    fits_get_errstatus(status, text);
    throw std::runtime_error(std::string(what) + ": " + text);
}

}  // namespace

// Values are wrapped as std::string or int64_t so that the variant holds exactly that type,
// because write_fits picks the FITS type from it. Only the type, filter and object are left out
// when empty; an empty camera would still be written.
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
        std::string t = c.image_type;
        // No replacement text matches a later test, so at most one applies; an image type not
        // listed here passes through unchanged.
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
    keys.push_back({"SITELAT", std::string("51 3 0.000")});
    keys.push_back({"SITELONG", std::string("13 44 24.000")});
    keys.push_back({"OBJCTRA", std::string("00 42 44")});
    keys.push_back({"OBJCTDEC", std::string("+41 16 08")});
    if (!c.filter.empty()) keys.push_back({"FILTER", c.filter});
    if (!c.object.empty()) keys.push_back({"OBJECT", c.object});
    keys.push_back({"CREATOR", std::string("Sequence Generator Pro v4.2")});
    return keys;
}

// Drops the image type, filter, camera and telescope even when the Capture has them set.
std::vector<Key> bare_keys(const Capture& c)
{
    std::vector<Key> keys;
    keys.push_back({"DATE-OBS", c.date_obs});
    keys.push_back({"EXPTIME", c.exposure});
    if (!c.object.empty()) keys.push_back({"OBJECT", c.object});
    return keys;
}

// Here date_obs goes out as DATE-LOC, and only LIGHT is renamed, so a DARK stays "DARK". Binning
// is 2, where nina_keys writes 1.
std::vector<Key> observatory_keys(const Capture& c)
{
    std::vector<Key> keys;
    if (!c.image_type.empty())
        keys.push_back({"FRAME", c.image_type == "LIGHT" ? std::string("Object") : c.image_type});
    keys.push_back({"DATE-LOC", c.date_obs});
    keys.push_back({"EXPOSURE", c.exposure});
    keys.push_back({"CAMERA", c.camera});
    keys.push_back({"SCOPE", c.telescope});
    keys.push_back({"FOCALLEN", c.focal_length});
    keys.push_back({"GAIN", c.gain});
    keys.push_back({"BLKLEVEL", int64_t(40)});
    keys.push_back({"CCDTEMP", -9.8});
    keys.push_back({"SETTEMP", -10.0});
    keys.push_back({"BINX", int64_t(2)});
    keys.push_back({"BINY", int64_t(2)});
    keys.push_back({"PIXSIZE1", 3.76});
    keys.push_back({"READMODE", std::string("High Gain")});
    keys.push_back({"CENTALT", 62.5});
    keys.push_back({"LAT-OBS", 51.05});
    keys.push_back({"LONG-OBS", 13.74});
    keys.push_back({"ALT-OBS", 112.0});
    keys.push_back({"CRVAL1", 10.6847});
    keys.push_back({"CRVAL2", 41.2687});
    if (!c.filter.empty()) keys.push_back({"FILTER", c.filter});
    if (!c.object.empty()) keys.push_back({"OBJECT", c.object});
    keys.push_back({"PROGRAM", std::string("Observatory Control 5.1")});
    return keys;
}

std::vector<Key> keys_for(Dialect dialect, const Capture& c)
{
    switch (dialect) {
    case Dialect::Nina: return nina_keys(c);
    case Dialect::Sgp: return sgp_keys(c);
    case Dialect::Bare: return bare_keys(c);
    case Dialect::Observatory: return observatory_keys(c);
    }
    // Reached only by a value outside the enumerators; the switch has no default, so a compiler
    // can warn when a new dialect is not handled.
    return {};
}

// Replaces an existing file at the path. CFITSIO reads the path with its extended file name
// syntax, so brackets or a leading exclamation mark would not be taken as plain characters.
void write_fits(const std::filesystem::path& path, const std::vector<Key>& keys, bool in_extension, int width,
                int height)
{
    std::filesystem::create_directories(path.parent_path());
    // CFITSIO refuses to create a file that already exists, so the old one has to go first.
    std::filesystem::remove(path);
    int status = 0;
    fitsfile* f = nullptr;
    fits_create_file(&f, path.c_str(), &status);
    check(status, "create");
    // FITS puts the fastest-varying axis first, so the default size gives NAXIS1 = 4 and NAXIS2 =
    // 3.
    long naxes[2] = {width, height};
    if (in_extension) {
        // The image with no axes becomes the primary header. The second call appends the extension
        // and makes it current, so the keys and pixels below land there.
        fits_create_img(f, BYTE_IMG, 0, nullptr, &status);
        fits_create_img(f, BYTE_IMG, 2, naxes, &status);
    } else {
        fits_create_img(f, BYTE_IMG, 2, naxes, &status);
    }
    check(status, "image");
    for (const auto& k : keys) {
        char* name = const_cast<char*>(k.name.c_str());
        // CFITSIO takes the value through an untyped pointer, so each number is copied into a
        // local of the exact C type its datatype code names; a logical is passed as an int.
        // Updating rather than appending means that a repeated name keeps its last value.
        if (auto s = std::get_if<std::string>(&k.value)) {
            fits_update_key(f, TSTRING, name, const_cast<char*>(s->c_str()), nullptr, &status);
        } else if (auto d = std::get_if<double>(&k.value)) {
            double v = *d;
            fits_update_key(f, TDOUBLE, name, &v, nullptr, &status);
        } else if (auto i = std::get_if<int64_t>(&k.value)) {
            LONGLONG v = *i;
            fits_update_key(f, TLONGLONG, name, &v, nullptr, &status);
        } else {
            int v = std::get<bool>(k.value) ? 1 : 0;
            fits_update_key(f, TLOGICAL, name, &v, nullptr, &status);
        }
        check(status, "key");
    }
    // The sides are widened before multiplying, so a large image does not overflow int.
    std::vector<unsigned char> pixels(size_t(width) * size_t(height), 0);
    fits_write_img(f, TBYTE, 1, LONGLONG(pixels.size()), pixels.data(), &status);
    fits_close_file(f, &status);
    check(status, "close");
}

namespace {

// Binary mode keeps the bytes as given, which the XISF header and its length field need.
void write_text(const std::filesystem::path& path, const std::string& text)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), std::streamsize(text.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

// One pass over the input, so the ampersand of an inserted entity is not escaped again.
// Apostrophes stay as they are, since write_xisf puts attributes in double quotes: 'Light Frame'
// comes out unchanged.
std::string xml_attribute(const std::string& text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Pads to at least two digits and cuts nothing off: 3 gives "03" and 100 gives "100".
std::string two_digits(int n)
{
    char text[16];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

}  // namespace

// The layout is the eight-byte signature, the XML length, four reserved zero bytes, the XML and
// then twelve zero pixel bytes, which is 4 x 3 x 1 samples of one byte.
void write_xisf(const std::filesystem::path& path, const std::vector<std::pair<std::string, std::string>>& keywords)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                      "<xisf version=\"1.0\" xmlns=\"http://www.pixinsight.com/xisf\">"
                      "<Image geometry=\"4:3:1\" sampleFormat=\"UInt8\" location=\"attachment:4096:12\">";
    for (const auto& [name, value] : keywords)
        xml +=
            "<FITSKeyword name=\"" + xml_attribute(name) + "\" value=\"" + xml_attribute(value) + "\" comment=\"\"/>";
    xml += "</Image></xisf>";
    std::string bytes = "XISF0100";
    const uint32_t n = uint32_t(xml.size());
    // The length goes out lowest byte first, whatever the host's byte order: 300 becomes 2C 01 00
    // 00.
    for (int i = 0; i < 4; ++i) bytes.push_back(char((n >> (8 * i)) & 0xff));
    bytes += std::string(4, '\0');
    bytes += xml;
    bytes += std::string(12, '\0');
    write_text(path, bytes);
}

// With the default three lights per filter the nights hold 27 readable frames: 14 lights, 6 flats,
// 2 darks, 2 dark flats, 2 bias and 1 untyped. The damaged file brings fits_files to 28.
CaptureTree write_capture_tree(const std::filesystem::path& root, const TreeOptions& options)
{
    namespace fs = std::filesystem;
    CaptureTree tree;
    const int n = options.lights_per_filter;
    // Counts the file as FITS and as readable; the caller raises the counter of its frame type.
    auto fits = [&](const fs::path& p, const std::vector<Key>& keys, bool in_extension = false) {
        write_fits(p, keys, in_extension);
        ++tree.fits_files;
        ++tree.frames;
    };
    auto other = [&](const fs::path& p, const std::string& text) {
        write_text(p, text);
        ++tree.other_files;
    };

    // Night one, written by one program: two filters of one target.
    {
        const fs::path night = root / "2024-10-05";
        Capture c;
        for (const std::string filter : {"Ha", "OIII"}) {
            c.filter = filter;
            for (int i = 1; i <= n; ++i) {
                // The hour cycles through 20 to 23, so every light stays on the evening of the
                // 5th: i = 1 gives 21:01 and i = 4 gives 20:04. Both filters reuse the same times.
                c.date_obs = "2024-10-05T" + two_digits(20 + i % 4) + ":" + two_digits(i % 60) + ":00.1234567";
                fits(night / "M31" / filter / ("M31_" + filter + "_300s_" + two_digits(i) + ".fits"), nina_keys(c));
                ++tree.lights;
            }
        }
        c.filter = "";
        // One step of the last digit before midnight: rounding the fraction up would carry this
        // light into the next day.
        c.date_obs = "2024-10-05T23:59:59.9999999";
        fits(night / "M31" / "M31_nofilter_01.fits", nina_keys(c));
        ++tree.lights;
        c.filter = "Ha";
        // Past midnight, yet still in the folder of the night that began on the 5th.
        c.date_obs = "2024-10-06T00:30:00";
        fits(night / "M31" / "M31_Ha_extension_01.fits", nina_keys(c), true);
        ++tree.lights;

        // The copy keeps the lights' camera, telescope, focal length and gain, so the flats belong
        // to the same rig.
        Capture flat = c;
        flat.image_type = "FLAT";
        flat.object = "FlatWizard";
        flat.exposure = 2.5;
        for (const std::string filter : {"Ha", "OIII"}) {
            flat.filter = filter;
            for (int i = 1; i <= 2; ++i) {
                flat.date_obs = "2024-10-06T05:0" + std::to_string(i) + ":00";
                fits(night / "FLAT" / filter / ("flat_" + filter + "_" + two_digits(i) + ".fits"), nina_keys(flat));
                ++tree.flats;
            }
        }
        // Copied from the flat, so its object and filter must be cleared or the darks would carry
        // them.
        Capture dark = flat;
        dark.image_type = "DARK";
        dark.object = "";
        dark.filter = "";
        for (int i = 1; i <= 2; ++i) {
            // Both kinds say DARK in the header; only the exposure tells them apart, 2.5 s as in
            // the flats above or 300 s as in the lights.
            dark.exposure = 2.5;
            dark.date_obs = "2024-10-06T05:1" + std::to_string(i) + ":00";
            fits(night / "DARKFLAT" / ("darkflat_2.5s_" + two_digits(i) + ".fits"), nina_keys(dark));
            ++tree.dark_flats;
            dark.exposure = 300;
            dark.date_obs = "2024-10-06T05:2" + std::to_string(i) + ":00";
            fits(night / "DARK" / ("dark_300s_" + two_digits(i) + ".fits"), nina_keys(dark));
            ++tree.darks;
        }
        Capture bias = dark;
        bias.image_type = "BIAS";
        bias.exposure = 0;
        bias.date_obs = "2024-10-06T05:40:00";
        fits(night / "BIAS" / "bias_01.fits", nina_keys(bias));
        ++tree.bias;
        other(night / "capture.log", "2024-10-05 21:00 sequence started\n");
        other(night / "sequence.json", "{\"targets\": [\"M31\"]}\n");
    }

    // Night two, another program: two targets on one rig, each in its own filter.
    {
        const fs::path night = root / "2024-10-06";
        Capture c;
        c.date_obs = "2024-10-06T20:00:00";
        c.object = "NGC 7000";
        c.filter = "L";
        // The number is used directly as the minute, here and in the next loop, so
        // lights_per_filter has to stay below 60. The .fit and .FTS suffixes vary the spelling and
        // case a scan meets.
        for (int i = 1; i <= n; ++i) {
            c.date_obs = "2024-10-06T20:" + two_digits(i) + ":00";
            fits(night / "NGC 7000" / "L" / ("NGC7000_L_" + two_digits(i) + ".fit"), sgp_keys(c));
            ++tree.lights;
        }
        // The same target as on night one, now spelled with a space.
        c.object = "M 31";
        c.filter = "Ha";
        for (int i = 1; i <= n; ++i) {
            c.date_obs = "2024-10-06T23:" + two_digits(i) + ":00";
            fits(night / "M 31" / "Ha" / ("M31_Ha_" + two_digits(i) + ".FTS"), sgp_keys(c));
            ++tree.lights;
        }
        // A minimal program: no IMAGETYP, no FILTER.
        c.date_obs = "2024-10-07T01:00:00";
        // The Capture still says LIGHT and Ha, but bare_keys writes neither, so this frame counts
        // as untyped and not as a light.
        fits(night / "M 31" / "untyped_01.fits", bare_keys(c));
        ++tree.untyped;
        Capture flat = c;
        flat.image_type = "FLAT";
        flat.exposure = 1.0;
        for (const std::string filter : {"L", "Ha"}) {
            flat.filter = filter;
            // The L flat names a target while the Ha flat has no OBJECT at all.
            flat.object = filter == "L" ? "NGC 7000" : "";
            flat.date_obs = "2024-10-07T05:00:00";
            fits(night / "FLAT" / ("flat_" + filter + "_01.fits"), sgp_keys(flat));
            ++tree.flats;
        }
        Capture bias = flat;
        bias.image_type = "BIAS";
        bias.object = "";
        bias.filter = "";
        bias.exposure = 0;
        fits(night / "BIAS" / "bias_01.fits", sgp_keys(bias));
        ++tree.bias;
        tree.damaged = night / "damaged.fits";
        // Shorter than a single 80-byte header card. It is written past the fits helper, so it
        // counts in fits_files but not in frames.
        write_text(tree.damaged, "SIMPLE  =                    T / cut off by a full card");
        ++tree.fits_files;
    }

    // Returning here leaves run and master as empty paths and the processing counters at zero.
    if (!options.processing) return tree;

    // A batch-preprocessing run of the first night's Ha lights.
    const std::string group = "Light_BIN-1_4x3_EXPOSURE-300.00s_FILTER-Ha_mono";
    tree.run = root / "Processing" / "M31";
    for (int i = 1; i <= n; ++i) {
        // The stem repeats the names of night one's Ha lights, so M31_Ha_300s_01.fits has the
        // copies M31_Ha_300s_01_c.xisf and M31_Ha_300s_01_c_r.xisf.
        const std::string stem = "M31_Ha_300s_" + two_digits(i);
        const fs::path calibrated = tree.run / "calibrated" / group / (stem + "_c.xisf");
        const fs::path registered = tree.run / "registered" / group / (stem + "_c_r.xisf");
        const fs::path drizzle = tree.run / "registered" / group / (stem + "_c_r.xdrz");
        write_xisf(calibrated, {{"IMAGETYP", "'Light Frame'"}, {"EXPTIME", "300."}});
        write_xisf(registered, {{"IMAGETYP", "'Light Frame'"}, {"EXPTIME", "300."}});
        write_text(drizzle, "<?xml version=\"1.0\"?><drizzle/>");
        tree.processing_files += 3;
        tree.run_intermediates += 3;
        // Sizes are read back from disk, so the total follows the real files; the drizzle file
        // counts as an intermediate too.
        for (const auto& p : {calibrated, registered, drizzle})
            tree.run_intermediate_bytes += int64_t(fs::file_size(p));
    }
    tree.master = tree.run / "master" / ("master" + group + ".xisf");
    write_xisf(tree.master, {{"IMAGETYP", "'Master Light'"}, {"OBJECT", "'M31 '"}, {"EXPTIME", "300."}});
    ++tree.processing_files;
    // The flat line names a path this tree does not create, while the last line names the real
    // master and the real number of lights.
    write_text(tree.run / "logs" / "20241006120000.log",
               "[2024-10-06 12:00:00] Integration of 2 images:\n"
               "[2024-10-06 12:00:01] * Writing master Flat frame:\n"
               "[2024-10-06 12:00:01] /x/master/masterFlat_BIN-1_4x3_FILTER-Ha_mono.xisf\n"
               "[2024-10-06 12:05:00] Fast integration completed (" +
                   std::to_string(n) + " of " + std::to_string(n) + " integrated): master Light saved at path " +
                   tree.master.string() + "\n");
    ++tree.other_files;
    write_text(tree.run / "M31_final.tif", "II*\0 a stretched result");
    write_text(tree.run / "M31_final.jpg", "\xff\xd8\xff an export");
    write_text(tree.run / "M31 thumbnail.png", "\x89PNG a thumbnail");
    write_text(tree.run / "M31.psd", "8BPS a layered edit");
    // Matches the four exports just written; with three lights the total is 9 intermediates, 1
    // master and 4 exports, 14 in all.
    tree.processing_files += 4;
    other(tree.run / "notes.txt", "stretched with care\n");
    return tree;
}

// Splits the value into whole seconds and the rest: 1500000000 becomes 1 s and 500000000 ns. The
// value must not be negative, as the remainder would be negative too and the call would fail. The
// access time is set to the same moment.
void set_mtime_ns(const std::filesystem::path& path, int64_t ns)
{
    struct timespec times[2];
    times[0].tv_sec = ns / 1000000000LL;
    times[0].tv_nsec = ns % 1000000000LL;
    times[1] = times[0];
    if (::utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

// The inverse of set_mtime_ns, as precise as the file system stores times. Both follow symbolic
// links and throw when the file is missing.
int64_t mtime_ns(const std::filesystem::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("stat failed");
    return int64_t(info.st_mtim.tv_sec) * 1000000000LL + info.st_mtim.tv_nsec;
}

}  // namespace keldary::test
