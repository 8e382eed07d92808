/*
 * Checks what can be told about a processing file from folder names, file names and logs: its
 * step, the run it belongs to, its configuration and how many frames went into a master. Steps,
 * runs and signatures are derived from path text alone, so those tests need no files. Finding a
 * log directory and counting master frames do touch the disk and work in a temporary directory.
 */
#include "domain/ingest/pipeline_conventions.h"

#include "support/fits_test_files.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

using namespace keldary;
using namespace keldary::pipeline;

TEST(PipelineSteps, StagesAndRuns)
{
    struct Case {
        const char* path;
        std::optional<std::string> stage;
        std::optional<std::string> run;
    };
    // The step comes from a folder name regardless of case, and the run is the path in front of
    // that folder. An empty run means the step folder lies at the top and is a valid answer,
    // unlike an absent one. Backslashes separate folders too, and the run is given back without a
    // trailing separator.
    const Case cases[] = {
        {"a/Master/calibrated/x.xisf", "calibrated", "a/Master"},
        {"master/x.xisf", "master", ""},
        {"Projects/pi/x.xisf", std::nullopt, std::nullopt},
        {"run\\FastIntegration\\x.xisf", "registered", "run"},
        {"run/Cosmetic/Light_BIN-1/x.xisf", "cosmetized", "run"},
        {"run/debayered/x.xisf", "debayered", "run"},
        {"run/registered/x.xisf", "registered", "run"},
        {"calibrated", std::nullopt, std::nullopt},  // the file name is not looked at
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stage_of(c.path), c.stage) << c.path;
        EXPECT_EQ(pipeline_root(c.path), c.run) << c.path;
    }
    EXPECT_LT(stage_order(STAGE_CALIBRATED), stage_order(STAGE_MASTER));
    // An absent and an unknown step share one rank, and it lies behind the master step, so such
    // files sort last.
    EXPECT_EQ(stage_order(std::nullopt), stage_order(std::string("other")));
    EXPECT_GT(stage_order(std::nullopt), stage_order(STAGE_MASTER));
}

TEST(PipelineSteps, LogDirectory)
{
    QTemporaryDir dir;
    std::filesystem::path root(dir.path().toStdString());
    std::filesystem::create_directories(root / "run" / "calibrated" / "Light_x");
    std::filesystem::create_directories(root / "bare" / "registered");
    std::filesystem::create_directories(root / "run" / "logs");
    // The search climbs from the file past the group folder and the step folder to the run. The
    // file itself doesn't exist, so only the directories matter.
    EXPECT_EQ(log_directory(root / "run" / "calibrated" / "Light_x" / "a.xisf"), root / "run" / "logs");
    EXPECT_EQ(log_directory(root / "bare" / "registered" / "a.xisf"), std::nullopt);
    // This run does have a log directory, but without a step folder in the path the run can't be
    // recognised.
    EXPECT_EQ(log_directory(root / "run" / "a.xisf"), std::nullopt);
}

TEST(PipelineSignatures, ConfigSignatureTable)
{
    // The "master" prefix and trailing parts such as "_mono" or "_CFA_N-2" are dropped, so a
    // master and the folder of its source frames get equal signatures. Exposures are rounded to
    // two decimals and lose needless zeros: 60.00 becomes 60.0 and 1.234 becomes 1.23, while the
    // tie 0.125 goes to the even digit, 0.12. An unreadable exposure stays as written. Without a
    // known type, a binning or an image size there is no signature.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"masterLight_BIN-1_3840x2160_EXPOSURE-60.00s_FILTER-Ha_mono", "light|bin1|3840x2160|exp60.0|filtHa"},
        {"Light_BIN-1_3840x2160_EXPOSURE-60.00s_FILTER-Ha_CFA_N-2", "light|bin1|3840x2160|exp60.0|filtHa"},
        {"FLAT_BIN-2_100x50_EXPOSURE-0.50s_FILTER-OIII", "flat|bin2|100x50|exp0.5|filtOIII"},
        {"Dark_BIN-1_10x10_EXPOSURE-1.234s", "dark|bin1|10x10|exp1.23|filtNone"},
        {"Dark_BIN-1_10x10_EXPOSURE-0.125s", "dark|bin1|10x10|exp0.12|filtNone"},
        {"masterBias_BIN-1_4144x2822", "bias|bin1|4144x2822|expNone|filtNone"},
        {"Light_BIN-1_10x10_EXPOSURE-..s", "light|bin1|10x10|exp..|filtNone"},
        {"M338h", std::nullopt},
        {"Light_3840x2160_EXPOSURE-60.00s", std::nullopt},
        {"Light_BIN-1_EXPOSURE-60.00s", std::nullopt},
        {"Snapshot_BIN-1_10x10", std::nullopt},
    };
    for (const auto& [name, sig] : cases) EXPECT_EQ(config_signature(name), sig) << name;

    EXPECT_EQ(signature_for("run/master/masterLight_BIN-1_3840x2160_EXPOSURE-60.00s_FILTER-Ha_mono.xisf"),
              "light|bin1|3840x2160|exp60.0|filtHa");
    // The name "f_c" says nothing here, so the signature comes from the folder above it.
    EXPECT_EQ(signature_for("run\\calibrated\\Light_BIN-1_3840x2160_EXPOSURE-60.00s_FILTER-Ha_CFA_N-2\\f_c.xisf"),
              "light|bin1|3840x2160|exp60.0|filtHa");
    EXPECT_EQ(signature_for("M338h.xisf"), std::nullopt);
}

TEST(PipelineSignatures, Descriptions)
{
    // The parts are reordered for reading, and those marked None are left out, as the bias shows.
    EXPECT_EQ(describe_signature(std::string("light|bin1|3840x2160|exp60.0|filtHa")),
              "Light \u00b7 Ha \u00b7 60.0 s \u00b7 3840x2160 \u00b7 bin 1");
    EXPECT_EQ(describe_signature(std::string("bias|bin1|4144x2822|expNone|filtNone")),
              "Bias \u00b7 4144x2822 \u00b7 bin 1");
    EXPECT_EQ(describe_signature(std::nullopt), "-");
    EXPECT_EQ(describe_signature(std::string("")), "-");
    // Text that isn't a signature is returned unchanged.
    EXPECT_EQ(describe_signature(std::string("odd|text")), "odd|text");
}

TEST(PipelineLogs, MasterFrameCounts)
{
    QTemporaryDir dir;
    auto log = std::filesystem::path(dir.path().toStdString()) / "run.log";
    // Written as raw bytes so that the carriage return and the invalid UTF-8 reach the reader
    // untouched.
    test::write_bytes(log,
                      "[2024-05-01 10:00:00] Integration of 30 images:\n"
                      "[2024-05-01 10:01:00] * Writing master Flat frame:\n"
                      "[2024-05-01 10:01:00] C:/run/master/masterFlat_BIN-1_FILTER-Ha.xisf  \r\n"
                      "Integration of 25 images:\n"
                      "lots of other work\n"
                      "* Writing master Light frame:\n"
                      "/run/master/masterLight_BIN-1.xisf\n"
                      "[x] Fast integration completed (388 of 390 integrated): master Light saved at path "
                      "D:\\run\\master\\masterLight_fast.xisf\n"
                      "Integration of 12 images:\n"
                      "* Writing master Dark frame:\n"
                      "[t]   \n"
                      "Integration of \xff\xfe broken bytes\n"
                      "Integration of 9 images:\n"
                      "* Writing master Bias frame:");
    // The flat pairs the count of 30 with the file name two lines further on, trimmed of blanks
    // and line end. The fast integration carries both in one line, and the integrated 388 counts,
    // not the 390 offered. The dark has a blank line where its path belongs and the bias
    // announcement ends the log, so neither 12 nor 9 appears.
    auto counts = master_frame_counts(log);
    EXPECT_EQ(
        counts,
        (std::map<std::string, long long>{{"masterFlat_BIN-1_FILTER-Ha.xisf", 30}, {"masterLight_fast.xisf", 388}}));
    // A log that doesn't exist gives an empty result and no exception.
    EXPECT_TRUE(master_frame_counts(log.string() + ".missing").empty());
}
