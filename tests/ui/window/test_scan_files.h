#pragma once
// Small capture files for the window's scan tests: a FITS header block with
// the keywords a capture program writes and one block of zero pixels.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace keldary::test {

inline std::string fits_card(const std::string& key, const std::string& value)
{
    std::string card = key;
    card.resize(8, ' ');
    card += "= ";
    std::string v = value;
    if (v.size() < 20 && v.front() != '\'') v.insert(0, 20 - v.size(), ' ');
    card += v;
    card.resize(80, ' ');
    return card;
}

inline std::string fits_text(const std::string& text) { return "'" + text + "'"; }

// A light of a target through a filter, as a capture program writes it.
inline void write_capture(const std::filesystem::path& path, const std::string& object = "M31",
                          const std::string& filter = "Ha", const std::string& date_obs = "2024-10-05T21:30:00",
                          const std::string& image_type = "LIGHT")
{
    std::filesystem::create_directories(path.parent_path());
    std::vector<std::pair<std::string, std::string>> cards{
        {"SIMPLE", "T"},
        {"BITPIX", "8"},
        {"NAXIS", "2"},
        {"NAXIS1", "4"},
        {"NAXIS2", "3"},
        {"IMAGETYP", fits_text(image_type)},
        {"OBJECT", fits_text(object)},
        {"FILTER", fits_text(filter)},
        {"EXPTIME", "300.0"},
        {"DATE-OBS", fits_text(date_obs)},
        {"INSTRUME", fits_text("ZWO ASI2600MM Pro")},
        {"TELESCOP", fits_text("Esprit 100")},
        {"FOCALLEN", "550.0"},
    };
    std::string header;
    for (const auto& [k, v] : cards) header += fits_card(k, v);
    std::string end = "END";
    end.resize(80, ' ');
    header += end;
    header.resize(2880, ' ');
    std::ofstream out(path, std::ios::binary);
    out << header << std::string(2880, '\0');
}

}  // namespace keldary::test
