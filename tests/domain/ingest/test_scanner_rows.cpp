// What a first scan stores, byte for byte: every row of every table a scan of
// a fixed archive leaves, compared with the rows the scan has always left.
// The scan builds the stored header text, the columns, the blocks, projects,
// rollups and the name index by several routes made for speed; none of them
// may change a stored byte.
#include "domain/ingest/scanner.h"

#include "base/io_ring.h"
#include "db/engine.h"
#include "db/verdict_context.h"
#include "domain/ingest/checksums.h"
#include "domain/ingest/volumes.h"
#include "support/fits_fixtures.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace keldary;
namespace fs = std::filesystem;

namespace stored_rows_test {

// One 80-column card.
std::string card(const std::string& text)
{
    std::string c = text.substr(0, 80);
    c.resize(80, ' ');
    return c;
}

// "KEYWORD = value" with the value as written (quoted text, a number, T/F).
std::string value_card(const std::string& key, const std::string& value, const std::string& comment = {})
{
    std::string c = key;
    c.resize(8, ' ');
    c += "= " + value;
    if (!comment.empty()) c += " / " + comment;
    return card(c);
}

std::string text_value(const std::string& text)
{
    std::string quoted = "'";
    for (char ch : text) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
    if (quoted.size() < 9) quoted.resize(9, ' ');
    return quoted + "'";
}

std::string padded(std::string bytes, char fill)
{
    bytes.resize((bytes.size() + 2879) / 2880 * 2880, fill);
    return bytes;
}

// A primary image of 4 x 3 pixels with the cards given, or (extension) an
// empty primary followed by an image extension holding them.
std::string fits_bytes(const std::vector<std::string>& cards, bool extension = false)
{
    std::string out;
    if (extension) {
        std::string primary = card("SIMPLE  =                    T") + card("BITPIX  =                    8") +
            card("NAXIS   =                    0") + card("EXTEND  =                    T") + card("END");
        out += padded(primary, ' ');
        out += card("XTENSION= 'IMAGE   '") + card("BITPIX  =                   16") +
            card("NAXIS   =                    2") + card("NAXIS1  =                    4") +
            card("NAXIS2  =                    3") + card("PCOUNT  =                    0") +
            card("GCOUNT  =                    1");
    } else {
        out += card("SIMPLE  =                    T") + card("BITPIX  =                   16") +
            card("NAXIS   =                    2") + card("NAXIS1  =                    4") +
            card("NAXIS2  =                    3");
    }
    for (const auto& c : cards) out += c;
    out += card("END");
    out = padded(out, ' ');
    out += padded(std::string(24, '\0'), '\0');
    return out;
}

// The cards of frame i: lights of three filters, flats, darks, dark flats
// (darks of the flats' exposure) and bias over four nights of three
// targets, in the dialects of two capture programs, with the notes and the
// odd cards capture programs and plate solvers leave.
std::vector<std::string> frame_cards(int i)
{
    const int night = i / 160;
    const int kind = i % 20;
    const char* const targets[] = {"M31", "NGC 7000", "IC 1396"};
    const char* const filters[] = {"Ha", "OIII", "SII"};
    const std::string target = targets[(i / 40) % 3];
    const std::string filter = filters[(i / 7) % 3];
    char date[64];
    std::snprintf(date, sizeof date, "2024-10-%02dT%02d:%02d:%02d.%03d", 5 + night, 20 + (i % 160) / 60 % 4,
                  (i % 160) % 60, (i * 7) % 60, (i * 37) % 1000);
    std::vector<std::string> c;
    auto type = [&](const std::string& t) { c.push_back(value_card("IMAGETYP", text_value(t))); };
    if (kind < 13) {
        type("LIGHT");
        c.push_back(value_card("EXPOSURE", "300.0"));
        c.push_back(value_card("OBJECT", text_value(target)));
        c.push_back(value_card("FILTER", text_value(filter)));
    } else if (kind == 13) {
        // Sequence Generator Pro's dialect.
        type("Light Frame");
        c.push_back(value_card("EXPTIME", "180"));
        c.push_back(value_card("OBJECT", text_value(target)));
        c.push_back(value_card("FILTER", text_value(filter)));
        c.push_back(value_card("OBJCTRA", text_value("00 42 44.3")));
        c.push_back(value_card("OBJCTDEC", text_value("+41 16 09")));
        c.push_back(value_card("SITELAT", text_value("51 3 0.000")));
    } else if (kind < 16) {
        type("FLAT");
        c.push_back(value_card("EXPOSURE", "2.5"));
        c.push_back(value_card("FILTER", text_value(filter)));
        c.push_back(value_card("OBJECT", text_value("FlatWizard")));
    } else if (kind == 16) {
        type("DARK");
        c.push_back(value_card("EXPOSURE", "300.0"));
    } else if (kind == 17) {
        type("DARK");
        c.push_back(value_card("EXPOSURE", "2.5"));
    } else if (kind == 18) {
        type("BIAS");
        c.push_back(value_card("EXPOSURE", "0.0"));
    } else {
        // No type: only what a bare program writes.
        c.push_back(value_card("EXPTIME", "60."));
        c.push_back(value_card("OBJECT", text_value(target)));
    }
    c.push_back(value_card("DATE-OBS", text_value(date), "UTC start of the exposure"));
    c.push_back(value_card("INSTRUME", text_value(i % 3 ? "ZWO ASI2600MM Pro" : "QHY268M")));
    c.push_back(value_card("TELESCOP", text_value("Esprit 100")));
    c.push_back(value_card("FOCALLEN", "550."));
    c.push_back(value_card("XPIXSZ", "3.76"));
    c.push_back(value_card("XBINNING", "1"));
    c.push_back(value_card("YBINNING", "1"));
    c.push_back(value_card("GAIN", std::to_string(100 + (i % 2) * 39)));
    c.push_back(value_card("OFFSET", "50"));
    c.push_back(value_card("CCD-TEMP", i % 4 ? "-9.8" : "-10.1000003814697"));
    c.push_back(value_card("SET-TEMP", "-10.0"));
    c.push_back(value_card("SITELONG", "7.25"));
    c.push_back(value_card("SITEELEV", "312"));
    c.push_back(value_card("RA", "10.6847083"));
    c.push_back(value_card("DEC", "41.26875"));
    c.push_back(value_card("AIRMASS", std::to_string(1.0 + (i % 13) / 10.0)));
    const bool siril = i % 50 == 21 || i % 50 == 22;
    c.push_back(value_card("SWCREATE", text_value(siril ? "Siril 1.2.0" : "N.I.N.A. 3.0.0.9001")));
    c.push_back(value_card("BAYERPAT", text_value(i % 5 ? "" : "RGGB")));
    c.push_back(value_card("READOUTM", text_value("High Gain Mode")));
    switch (i % 50) {
    case 3: c.push_back(card("HIERARCH ESO DET TEMP = -10.5 / a long keyword")); break;
    case 5:
        c.push_back(value_card("NOTES", "'A long note that a capture program continues over more than one card, &'"));
        c.push_back(card("CONTINUE  'and ends here.'"));
        break;
    case 7: c.push_back(value_card("BLKLEVEL", "", "undefined")); break;
    case 9: c.push_back(value_card("OBSERVER", text_value("Ren\xe9 M\xfcller"))); break;  // Latin-1, not ASCII
    case 11: c.push_back(value_card("GAIN", "120")); break;                               // the keyword again
    case 13: c.push_back(value_card("PEDESTAL", "1.5D-3")); break;
    case 15: c.push_back(value_card("BIGCOUNT", "123456789012345678901")); break;
    case 17: c.push_back(value_card("FLIPPED", "T")); break;
    case 19: c.push_back(value_card("OBSERVER", text_value("O'Brien \\ \"the\" observer"))); break;
    case 21:
        c.push_back(value_card("NCOMBINE", "20"));
        c.push_back(card("HISTORY Stacking of 20 images"));
        break;
    case 22:
        // Siril's registered copy: told by its history alone.
        c.push_back(card("HISTORY Registration with a global star alignment"));
        break;
    case 23: c.push_back(value_card("AVOGADRO", "6.02214076E23")); break;
    case 25: c.push_back(value_card("TINY", "-0.0")); break;
    case 27: c.push_back(value_card("COMPLEX", "(1.5, 2.5)")); break;
    case 29: c.push_back(value_card("EMPTY", "''")); break;
    case 31: c.push_back(card("        a card without a keyword")); break;
    default: break;
    }
    for (int n = 0; n < i % 9; ++n)
        c.push_back(card(std::string(n % 3 ? "COMMENT" : "HISTORY") + " Sequence step " + std::to_string(n) +
                         ": plate solve ok, offset 12.4 arcsec, guiding RMS 0.62\""));
    return c;
}

void write_bytes(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The columns of a table as "SELECT *" gives them; a frame's stored header,
// kept in a table of its own, in the place it had in the frame row, and its
// verdict detail whole (a shared head read back in, the reference to it left
// out), so that the rows compare with those stored before either moved.
std::string columns_of(db::Session& s, const std::string& table)
{
    std::string out;
    auto& st = s.prepare("SELECT name FROM pragma_table_info(?) ORDER BY cid");
    st.bind(1, table);
    while (st.step()) {
        const std::string column = st.get_text(0);
        if (table == "frame" && column == db::verdict_context::kColumn) continue;
        if (table == "frame" && column == "analysis_detail")
            out +=
                (out.empty() ? "" : ", ") + ("(" + db::verdict_context::detail_sql("frame") + ") AS analysis_detail");
        else
            out += (out.empty() ? "" : ", ") + ("\"" + column + "\"");
        if (table == "frame" && column == "sky_measured_at")
            out += ", (SELECT h.raw_header FROM frame_header h WHERE h.frame_id = frame.id) AS raw_header";
    }
    st.reset();
    return out;
}

// Every row of every table but the storage locations (which describe the
// machine's volume) and the catalogue's revision (which each new revision
// changes), times left out, the archive's place on the volume written as
// "<root>".
std::string stored_rows(const std::string& root_relative)
{
    return db::session_scope([&](db::Session& s) {
        std::vector<std::pair<std::string, bool>> tables;  // (name, ordered by its key rather than a rowid)
        {
            auto& st =
                s.prepare("SELECT name, sql LIKE '%WITHOUT ROWID%' FROM sqlite_master WHERE type = 'table' "
                          "AND name NOT LIKE 'sqlite_%' AND sql NOT LIKE 'CREATE VIRTUAL%' "
                          "AND name NOT IN ('storage_location', 'keldary_revision', 'frame_header') ORDER BY name");
            while (st.step()) tables.emplace_back(st.get_text(0), st.get_int(1) != 0);
            st.reset();
        }
        // Every header belongs to a frame row, where it is shown.
        EXPECT_EQ(s.scalar_int("SELECT count(*) FROM frame_header WHERE frame_id NOT IN (SELECT id FROM frame)"), 0);
        std::string out;
        for (const auto& [table, keyed] : tables) {
            auto& st = s.prepare("SELECT " + columns_of(s, table) + " FROM \"" + table + "\"" +
                                 (keyed ? "" : " ORDER BY rowid"));
            while (st.step()) {
                out += table + ":";
                for (int i = 0; i < st.column_count(); ++i) {
                    const std::string column = st.column_name(i);
                    const bool varies = column == "free_bytes" ||
                        (column.size() > 3 && column.compare(column.size() - 3, 3, "_at") == 0);
                    out += " " + column + "=";
                    if (st.is_null(i)) {
                        out += "NULL";
                    } else if (varies) {
                        out += "<varies>";
                    } else {
                        // Blobs (the name index's) as hexadecimal.
                        if (sqlite3_column_type(st.handle(), i) == SQLITE_BLOB) {
                            const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(st.handle(), i));
                            const int size = sqlite3_column_bytes(st.handle(), i);
                            static const char* const digits = "0123456789abcdef";
                            out += "x'";
                            for (int b = 0; b < size; ++b) {
                                out += digits[bytes[b] >> 4];
                                out += digits[bytes[b] & 15];
                            }
                            out += "'";
                        } else {
                            out += st.get_text(i);
                        }
                    }
                }
                out += "\n";
            }
            st.reset();
        }
        for (size_t at = out.find(root_relative); at != std::string::npos;
             at = out.find(root_relative, at + root_relative.size()))
            out.replace(at, root_relative.size(), "<root>");
        return out;
    });
}

}  // namespace stored_rows_test

namespace stored_rows_test {

// The first scan of the fixed archive stores the rows it has always stored.
void expect_the_rows_stored_always()
{
    test::TempDataHome home;
    const fs::path root = fs::canonical(home.root()) / "Archive";
    constexpr int FRAMES = 640;
    for (int i = 0; i < FRAMES; ++i) {
        const fs::path folder = root / ("2024-10-" + std::to_string(5 + i / 160)) /
            (i % 20 < 14       ? "LIGHT"
                 : i % 20 < 16 ? "FLAT"
                               : "CAL");
        char name[32];
        std::snprintf(name, sizeof name, "frame_%04d.fits", i);
        write_bytes(folder / name, fits_bytes(frame_cards(i), i % 97 == 0));
    }
    write_bytes(root / "2024-10-05/LIGHT/damaged.fits", "SIMPLE  =                    T");
    // Times the rows keep, the same on every run.
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file()) test::set_mtime_ns(entry.path(), 1728000000123456789LL);

    const auto result =
        db::session_scope([&](db::Session& s) { return scanner::scan_folder(s, root, false, false, {}, {}); });
    EXPECT_EQ(result.frames_added, FRAMES);
    EXPECT_EQ(result.unreadable.size(), 1u);

    const auto info = volumes::volume_info(root.string());
    const std::string rows = stored_rows(volumes::relative_path(root.string(), info.last_known_mount));
    const std::string digest = checksums::sha256_hex(rows);
    // The frame rows as they have always been stored (the header shown in its
    // old place); the equipment rollup has counted captures beside stored
    // frames since revision 0019. At revision 0017 the digest was
    // 2928a3d3dbcc87489e66b40a12129f0f6d64d50d47cc48446cf3f20f9bdd18af.
    const std::string expected = "aa892e02b53d5cc0446bbb7b210f91e7ac342af95724a668af4217541aae88c7";
    if (digest != expected) {
        const fs::path written = fs::path(::testing::TempDir()) / "keldary-first-scan-rows.txt";
        std::ofstream(written, std::ios::binary) << rows;
        ADD_FAILURE() << "the rows stored differ (digest " << digest << "); they are in " << written;
    }
}

}  // namespace stored_rows_test

// Enough frames for the scan's bulk routes (the writer's unpacking thread,
// the held triggers and indexes) over dialects, notes and odd cards: the
// rows are the ones the scan has always stored. When the digest differs, the
// rows are written out beside the test's temporary files to compare.
TEST(StoredRows, AFirstScanStoresEveryRowAsItAlwaysHas) { stored_rows_test::expect_the_rows_stored_always(); }

// The header readers open and begin their files several at a time where the
// kernel gives them a ring to do it with, and one by one where it gives none
// (or where one thread reads every header): the rows are the same.
TEST(StoredRows, TheRowsAreTheSameHoweverTheReadersOpenTheirFiles)
{
    struct Way {
        const char* name;
        int readers;
        bool rings;
    };
    for (const Way& way :
         {Way{"two readers, files opened together", 2, true}, Way{"two readers, each file opened alone", 2, false},
          Way{"the scan's own thread, files opened together", 1, true},
          Way{"the scan's own thread, each file opened alone", 1, false}}) {
        SCOPED_TRACE(way.name);
        scanner::set_header_readers(way.readers);
        set_io_rings_refused(!way.rings);
        stored_rows_test::expect_the_rows_stored_always();
        set_io_rings_refused(false);
        scanner::set_header_readers(0);
    }
}

namespace stored_rows_test {

// A frame of a layout: the folder it lies in and what its header says.
struct Shot {
    std::string folder;
    std::string type;
    double exposure;
    std::string object;  // none when empty
    std::string filter;  // none when empty
    int night;
};

std::vector<std::string> shot_cards(const Shot& shot, int number)
{
    char date[64];
    std::snprintf(date, sizeof date, "2024-10-%02dT%02d:%02d:%02d.000", 5 + shot.night, 20 + number / 3600 % 4,
                  number / 60 % 60, number % 60);
    std::vector<std::string> c{value_card("IMAGETYP", text_value(shot.type)),
                               value_card("EXPOSURE", std::to_string(shot.exposure)),
                               value_card("DATE-OBS", text_value(date)),
                               value_card("INSTRUME", text_value("ZWO ASI2600MM Pro")),
                               value_card("TELESCOP", text_value("Esprit 100")),
                               value_card("FOCALLEN", "550."),
                               value_card("SITELONG", "7.25")};
    if (!shot.object.empty()) c.push_back(value_card("OBJECT", text_value(shot.object)));
    if (!shot.filter.empty()) c.push_back(value_card("FILTER", text_value(shot.filter)));
    return c;
}

// `count` frames of one kind in one folder.
void add_shots(std::vector<Shot>& shots, int count, const Shot& shot)
{
    for (int i = 0; i < count; ++i) shots.push_back(shot);
}

void write_shots(const fs::path& root, const std::vector<Shot>& shots, int first_number)
{
    for (size_t i = 0; i < shots.size(); ++i) {
        const int number = first_number + int(i);
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.fits", number);
        const fs::path path = root / shots[i].folder / name;
        write_bytes(path, fits_bytes(shot_cards(shots[i], number)));
        test::set_mtime_ns(path, 1728000000123456789LL);
    }
}

// The rows a scan of the layout stores, with new frames written while the
// read goes on or only after it; `later`, when given, is added and
// `changed` frames rewritten before a second scan, which is the one asked.
// `copies`: frames copied byte for byte into another folder (read after
// their originals); checksums are then taken, so the rollups tell the
// captures from their copies.
std::string rows_written(const std::vector<Shot>& shots, bool early, const std::vector<Shot>& later = {},
                         size_t changed = 0, const std::vector<std::pair<size_t, std::string>>& copies = {})
{
    test::TempDataHome home;
    const fs::path root = fs::canonical(home.root()) / "Archive";
    write_shots(root, shots, 0);
    for (const auto& [index, folder] : copies) {
        char name[32];
        std::snprintf(name, sizeof name, "frame_%05d.fits", int(index));
        fs::create_directories(root / folder);
        fs::copy_file(root / shots[index].folder / name, root / folder / name);
        test::set_mtime_ns(root / folder / name, 1728000000123456789LL);
    }
    auto scan = [&](bool written_while_read) {
        scanner::set_frames_written_while_read(written_while_read);
        const auto result = db::session_scope(
            [&](db::Session& s) { return scanner::scan_folder(s, root, !copies.empty(), false, {}, {}); });
        scanner::set_frames_written_while_read(true);
        EXPECT_TRUE(result.unreadable.empty());
        return result;
    };
    if (!later.empty() || changed) {
        scan(true);
        write_shots(root, later, int(shots.size()));
        for (size_t i = 0; i < changed && i < shots.size(); ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "frame_%05d.fits", int(i * 7 % shots.size()));
            Shot moved = shots[i * 7 % shots.size()];
            moved.night = (moved.night + 1) % 3;
            const fs::path path = root / moved.folder / name;
            write_bytes(path, fits_bytes(shot_cards(moved, int(i))));
            test::set_mtime_ns(path, 1728000000999999999LL);
        }
    }
    const auto result = scan(early);
    EXPECT_EQ(result.frames_added, int64_t(later.empty() && !changed ? shots.size() + copies.size() : later.size()));
    const auto info = volumes::volume_info(root.string());
    return stored_rows(volumes::relative_path(root.string(), info.last_known_mount));
}

}  // namespace stored_rows_test

// New frames are written while the headers are still being read wherever
// nothing read later can change their rows; darks that may prove dark
// flats, flats that take their night's one project and blocks that may yet
// gain a project wait for the whole read. Whatever the archive's order, the
// catalogue is the one a scan writing every frame after its read leaves.
TEST(StoredRows, FramesWrittenWhileReadAreTheRowsWrittenAfterTheRead)
{
    using stored_rows_test::add_shots;
    using stored_rows_test::Shot;
    struct Layout {
        const char* name;
        std::vector<Shot> shots;
        std::vector<Shot> later;
        size_t changed;
        std::vector<std::pair<size_t, std::string>> copies;
    };
    std::vector<Layout> layouts;
    for (int night = 0; night < 2; ++night) {
        // Each night's darks first, settled only once the night's lights are read.
        std::vector<Shot> s;
        add_shots(s, 12, {"n" + std::to_string(night) + "/A_DARK", "DARK", 300, "", "", night});
        add_shots(s, 40, {"n" + std::to_string(night) + "/B_LIGHT", "LIGHT", 300, "M31", "Ha", night});
        add_shots(s, 10, {"n" + std::to_string(night) + "/C_FLAT", "FLAT", 2, "", "Ha", night});
        if (night == 0)
            layouts.push_back({"darks before the lights that settle them", s, {}, 0});
        else
            layouts.front().shots.insert(layouts.front().shots.end(), s.begin(), s.end());
    }
    {
        std::vector<Shot> s;
        // Darks at the flats' exposure, read first: dark flats, in the flats' block.
        add_shots(s, 8, {"A_DARK", "DARK", 2, "", "Ha", 0});
        add_shots(s, 8, {"A_DARK", "DARK", 300, "", "", 0});
        add_shots(s, 10, {"B_FLAT", "FLAT", 2, "", "Ha", 0});
        add_shots(s, 40, {"C_LIGHT", "LIGHT", 300, "M31", "Ha", 0});
        // And darks of an exposure no flat or light of their night has: never settled.
        add_shots(s, 6, {"D_DARK", "DARK", 120, "", "OIII", 0});
        add_shots(s, 30, {"E_LIGHT", "LIGHT", 300, "M31", "OIII", 0});
        layouts.push_back({"dark flats and darks never settled before the lights", s, {}, 0});
    }
    {
        std::vector<Shot> s;
        for (int night = 0; night < 3; ++night)
            for (const char* filter : {"Ha", "OIII", "SII"}) {
                add_shots(s, 5, {"M31/" + std::to_string(night) + "/FLAT", "FLAT", 2, "", filter, night});
                add_shots(s, 20, {"M31/" + std::to_string(night) + "/LIGHT", "LIGHT", 300, "M31", filter, night});
            }
        layouts.push_back({"flats without an object before their night's lights", s, {}, 0});
        layouts.push_back(
            {"a rescan of changed frames and new ones",
             s,
             {Shot{"M31/9/LIGHT", "LIGHT", 300, "M31", "Ha", 2}, Shot{"M31/9/FLAT", "FLAT", 2, "", "Ha", 2},
              Shot{"M31/9/LIGHT", "LIGHT", 300, "M31", "OIII", 1}},
             9});
    }
    {
        std::vector<Shot> s;
        // A target's flats of a filter no light uses: a block without a project.
        add_shots(s, 10, {"A_FLAT", "FLAT", 2, "M31", "L", 0});
        add_shots(s, 10, {"A_FLAT", "FLAT", 2, "M31", "Ha", 0});
        add_shots(s, 30, {"B_LIGHT", "LIGHT", 300, "M31", "Ha", 0});
        add_shots(s, 5, {"C_BIAS", "BIAS", 0, "", "", 0});
        layouts.push_back({"a target's flats of a filter no light uses", s, {}, 0});
    }
    {
        std::vector<Shot> s;
        // Two spellings of one target, two targets in one night, and one
        // block's frames in folders far apart.
        add_shots(s, 5, {"A_FLAT", "FLAT", 2, "", "Ha", 0});
        add_shots(s, 20, {"B_M31", "LIGHT", 300, "M31", "Ha", 0});
        add_shots(s, 20, {"C_NGC7000", "LIGHT", 300, "NGC 7000", "Ha", 0});
        add_shots(s, 20, {"D_M 31", "LIGHT", 300, "M 31", "Ha", 0});
        add_shots(s, 20, {"E_M31_again", "LIGHT", 300, "M31", "Ha", 0});
        add_shots(s, 5, {"F_FLAT", "FLAT", 2, "", "Ha", 1});
        add_shots(s, 20, {"G_LIGHT", "LIGHT", 300, "M31", "Ha", 1});
        layouts.push_back({"two targets in a night, two spellings, a block in folders apart", s, {}, 0});
    }
    {
        std::vector<Shot> s;
        // Flats without an object take their night's one project: none in a
        // night that gains a second and a third target after its flats, the
        // target's in a night with one, none in a night without lights. Some
        // of them, and lights, copied.
        add_shots(s, 5, {"A/0/FLAT", "FLAT", 2, "", "Ha", 0});
        add_shots(s, 3, {"A/0/FLAT", "FLAT", 2, "", "OIII", 0});
        add_shots(s, 20, {"A/0/LIGHT", "LIGHT", 300, "M31", "Ha", 0});
        add_shots(s, 10, {"A/0/LIGHT", "LIGHT", 300, "M31", "OIII", 0});
        add_shots(s, 5, {"A/1/FLAT", "FLAT", 2, "", "Ha", 1});
        add_shots(s, 20, {"A/1/LIGHT", "LIGHT", 300, "M31", "Ha", 1});
        add_shots(s, 5, {"B/0/FLAT", "FLAT", 2, "", "Ha", 0});
        add_shots(s, 20, {"B/0/LIGHT", "LIGHT", 300, "NGC 7000", "Ha", 0});
        add_shots(s, 5, {"C/0/FLAT", "FLAT", 2, "", "Ha", 0});
        add_shots(s, 10, {"C/0/LIGHT", "LIGHT", 300, "IC 1396", "Ha", 0});
        add_shots(s, 4, {"D/2/FLAT", "FLAT", 2, "", "Ha", 2});
        layouts.push_back({"flats waiting on their night's projects",
                           s,
                           {},
                           0,
                           {{1, "Z_COPY"}, {6, "Z_COPY"}, {40, "Z_COPY"}, {70, "Z_COPY"}, {95, "Z_COPY"}}});
    }
    {
        std::vector<Shot> s;
        // A dark left for the whole read while its copy, read once the lights
        // settled it, is written at once: the copy goes in before the capture.
        add_shots(s, 6, {"A_DARK", "DARK", 300, "", "", 0});
        add_shots(s, 5, {"B_FLAT", "FLAT", 2, "", "Ha", 0});
        add_shots(s, 30, {"C_LIGHT", "LIGHT", 300, "M31", "Ha", 0});
        layouts.push_back({"copies with checksums, some written before their captures",
                           s,
                           {},
                           0,
                           {{0, "D_COPY"}, {3, "D_COPY"}, {7, "D_COPY"}, {12, "D_COPY"}, {20, "D_COPY"}}});
    }
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const std::string early =
            stored_rows_test::rows_written(layout.shots, true, layout.later, layout.changed, layout.copies);
        const std::string late =
            stored_rows_test::rows_written(layout.shots, false, layout.later, layout.changed, layout.copies);
        EXPECT_FALSE(early.empty());
        if (early != late) {
            const fs::path written = fs::path(::testing::TempDir()) / "keldary-rows-written-while-read.txt";
            std::ofstream(written, std::ios::binary) << early << "\n---- after the read\n" << late;
            ADD_FAILURE() << "the rows differ; both are in " << written;
        }
    }
}
