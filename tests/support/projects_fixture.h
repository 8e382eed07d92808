#pragma once
// A catalogue for looking at the projects area as a user would: projects
// over three years and some never observed, an assessed dual-band project
// with capture goals and exclusions, a mosaic of three panels (2 h, 5 h and
// 10 h), a hidden project and one long-running project of many lights. Rows
// go in with plain SQL in one unit of work; the tests and the fixture writer
// program use the same function.
#include <cstdint>
#include <vector>

namespace keldary::test {

struct ProjectsFixture {
    std::vector<int64_t> dated;    // ordinary projects with nights in 2023 to 2025
    std::vector<int64_t> undated;  // projects without any night
    int64_t dual_band = 0;         // assessed, with goals and excluded lights
    std::vector<int64_t> dual_band_sessions;
    int64_t mosaic = 0;
    std::vector<int64_t> panels;  // 2 h, 5 h and 10 h of lights, in that order
    int64_t hidden = 0;
    int64_t large = 0;  // `large_lights` lights over `large_blocks` capture blocks
};

// Writes into the catalogue of the process-wide engine (opened if needed).
ProjectsFixture write_projects_fixture(int large_lights = 20000, int large_blocks = 300);

}  // namespace keldary::test
