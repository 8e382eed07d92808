// The built program's window closed as a user closes it: the process ends
// with status 0, the crash file empty, and its log telling the end of the
// event loop and of the process.
#include "program_run.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>

namespace fs = std::filesystem;
using namespace keldary;

namespace {

struct CloseCase {
    const char* name;
    const char* close_after_ms;
};

class ProgramEnd : public testing::TestWithParam<CloseCase> {};

std::string crash_text(const fs::path& logs)
{
    const fs::path crash = logs / "crash.log";
    return fs::exists(crash) ? test::read_file(crash) : std::string();
}

}  // namespace

TEST_P(ProgramEnd, ClosingTheWindowEndsTheProcessCleanly)
{
    test::TempDataHome home;
    QTemporaryDir work;
    // A generous bound: a process that outlives its window for good fails
    // here; how soon it ends is the benchmark's to measure.
    const auto r =
        test::run_built_program(test::built_program(), {}, work.path(), home.root(), 60000, test::Screen::Offscreen,
                                {{"KELDARY_CLOSE_AFTER_MS", GetParam().close_after_ms}});
    ASSERT_TRUE(r.finished) << "the process outlived its window";
    EXPECT_EQ(r.status, 0) << r.out;
    const fs::path logs = home.data_dir() / "logs";
    EXPECT_EQ(crash_text(logs), "");
    const std::string log = test::read_file(logs / "keldary.log");
    EXPECT_NE(log.find("closing the window as KELDARY_CLOSE_AFTER_MS asks"), std::string::npos) << log;
    EXPECT_NE(log.find("the event loop ended with status 0"), std::string::npos) << log;
    EXPECT_NE(log.find("KELDARY ends with status 0"), std::string::npos) << log;
    EXPECT_EQ(log.find("s for worker thread"), std::string::npos) << log;
    EXPECT_EQ(log.find("unhandled exception"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramEnd,
                         testing::Values(CloseCase{"WhileTheStartReads", "0"}, CloseCase{"Idle", "1500"}),
                         [](const testing::TestParamInfo<CloseCase>& info) { return std::string(info.param.name); });
