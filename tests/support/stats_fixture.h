/*
 * Gives each test a private catalogue and helpers for filling it with projects, blocks, frames and
 * locations. The data folder member exists before SetUp runs and outlives TearDown, so the engine
 * closes while its folder is still there.
 */
#pragma once
// A small catalogue for the figure tests: rows are written with plain SQL so
// each case shows exactly the columns it depends on.
#include "db/engine.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace keldary::test {

// A test names just the fields it cares about; the rest describe an included 60 s light of size
// 1000 at location 1. Optionals without a default start out empty.
struct FrameRow {
    std::optional<int64_t> project_id;
    std::optional<int64_t> session_id;
    std::string frame_type = "light";
    std::optional<double> exposure = 60.0;
    std::optional<int64_t> size = 1000;
    std::optional<std::string> origin;
    std::optional<std::string> purpose;
    std::string status = "included";
    std::optional<std::string> detail;
    int64_t location = 1;
    std::optional<std::string> file_name;
    std::optional<std::string> captured_at;
    std::optional<std::string> instrument;
    std::optional<std::string> telescope;
    std::optional<std::string> filter;
    std::optional<std::string> bayer;
};

class StatsCatalogue : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override { db::reset(); }

    int64_t project(const std::string& name, bool hidden = false, bool in_statistics = true,
                    std::optional<int64_t> mosaic = std::nullopt);
    int64_t block(std::optional<int64_t> project_id, const std::string& date,
                  std::optional<std::string> instrument = std::nullopt, std::optional<int64_t> setup = std::nullopt);
    int64_t frame(const FrameRow& row);
    int64_t location(const std::string& volume);
    void set(const std::string& sql);

    TempDataHome home_;
    // GoogleTest builds a new fixture object per test, so this restarts at 0.
    int64_t frame_counter_ = 0;
};

}  // namespace keldary::test
