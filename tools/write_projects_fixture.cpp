// Writes the projects-area fixture catalogue into a data folder, so the
// projects section can be looked at and rendered over it:
//
//   build/bin/keldary_projects_fixture /tmp/projects-data [LIGHTS [BLOCKS]]
//   XDG_DATA_HOME=/tmp/projects-data build/bin/keldary --render projects.png projects
//
// The folder is used as XDG_DATA_HOME (the catalogue goes to
// <folder>/keldary/keldary.sqlite3). An existing catalogue there is never
// touched: the program refuses and changes nothing.
#include "base/paths.h"
#include "db/engine.h"
#include "support/projects_fixture.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

namespace {

int count_argument(const char* text, int fallback)
{
    if (!text) return fallback;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    if (!end || *end || value < 1 || value > 10'000'000) {
        std::fprintf(stderr, "not a count: %s\n", text);
        std::exit(2);
    }
    return int(value);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s DATA_FOLDER [LIGHTS [BLOCKS]]\n", argv[0]);
        return 2;
    }
    const int lights = count_argument(argc > 2 ? argv[2] : nullptr, 20000);
    const int blocks = count_argument(argc > 3 ? argv[3] : nullptr, 300);
    try {
        const std::filesystem::path root = std::filesystem::absolute(argv[1]);
        std::filesystem::create_directories(root);
        setenv("XDG_DATA_HOME", root.c_str(), 1);
        const std::filesystem::path database = keldary::database_path();
        if (std::filesystem::exists(database)) {
            std::fprintf(stderr, "a catalogue already exists at %s; nothing was written\n", database.c_str());
            return 1;
        }
        const auto fixture = keldary::test::write_projects_fixture(lights, blocks);
        keldary::db::reset();
        std::printf("wrote %s (%zu dated, %zu undated projects, a mosaic of %zu panels, %d lights in the large "
                    "project)\n",
                    database.c_str(), fixture.dated.size() + 1, fixture.undated.size(), fixture.panels.size(), lights);
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "could not write the fixture: %s\n", e.what());
        return 1;
    }
}
