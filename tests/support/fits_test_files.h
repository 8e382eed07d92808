#pragma once
// Hand-made FITS files for the reader's tests: cards are written byte for
// byte so damaged headers can be made as easily as sound ones.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace keldary::test {

inline std::string card(const std::string& keyword, const std::string& value = {})
{
    std::string c = keyword;
    c.resize(8, ' ');
    if (!value.empty()) c += "= " + value;
    c.resize(80, ' ');
    return c;
}

inline std::string quoted(const std::string& text) { return "'" + text + "'"; }

inline std::string block(std::vector<std::string> cards, bool with_end = true)
{
    std::string out;
    for (const auto& c : cards) out += c;
    if (with_end) out += card("END");
    out.resize((out.size() + 2879) / 2880 * 2880, ' ');
    return out;
}

// A primary header of an 8-bit image of width x height, then the cards, END and data.
inline std::string image_file(const std::vector<std::string>& cards, int width = 4, int height = 3)
{
    std::vector<std::string> all{card("SIMPLE", "T"), card("BITPIX", "8"), card("NAXIS", "2"),
                                 card("NAXIS1", std::to_string(width)), card("NAXIS2", std::to_string(height))};
    all.insert(all.end(), cards.begin(), cards.end());
    std::string data(size_t(width) * size_t(height), '\0');
    data.resize((data.size() + 2879) / 2880 * 2880, '\0');
    return block(all) + data;
}

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace keldary::test
