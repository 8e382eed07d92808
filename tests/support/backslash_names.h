#pragma once
// File and folder names that hold a backslash. On a POSIX file system a
// backslash is an ordinary character of a name, never a separator: the
// catalogue must keep such a path exactly, or every later step that rebuilds
// the file's place from its stored path looks for another file.
#include "support/fits_fixtures.h"

#include <filesystem>
#include <string>
#include <vector>

namespace keldary::test {

struct BackslashPath {
    std::string label;
    std::string path;  // below the scanned folder, "/" between names
};

inline std::vector<BackslashPath> backslash_paths()
{
    return {
        {"backslash in a file name in a sub-folder", "sub/back\\slash.fits"},
        {"folder named a\\b", "a\\b/light.fits"},
        {"name a Windows reading takes for a parent folder", "up/..\\escape.fits"},
        {"leading backslash", "lead/\\first.fits"},
    };
}

// A light of M31 at each of the paths below root, one minute apart, in one
// night. Written under a plain name first: the FITS library would read the
// name itself as syntax.
inline void write_lights_at(const std::filesystem::path& root, const std::vector<std::string>& paths)
{
    Capture c;
    int minute = 10;
    for (const auto& path : paths) {
        c.date_obs = "2024-10-05T21:" + std::to_string(minute++) + ":00";
        const std::filesystem::path target = root / path;
        std::filesystem::create_directories(target.parent_path());
        write_fits(root / "plain-name.fits", nina_keys(c));
        std::filesystem::rename(root / "plain-name.fits", target);
    }
}

}  // namespace keldary::test
