// The built program draws every section off-screen into a 1600 x 1000 image.
#include "program_run.h"
#include "support/test_support.h"
#include "ui/window/navigation.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>

#include <filesystem>

namespace fs = std::filesystem;
using namespace keldary;

namespace {

// Runs the built program as a separate process and judges it by exit status, standard output, log
// and the images it leaves in a temporary working directory. One list of section keys feeds the
// parameterised render test, and another test holds that list against the window's own sections,
// so a new section without an entry is noticed. The remaining tests cover an unknown key, a
// machine without a display and the choice of language.
class RenderProgram : public testing::TestWithParam<const char*> {};

// The order counts, because the list is compared with all_sections() element by element. Each key
// also ends a test name, so it may hold only letters, digits and underscores.
std::vector<const char*> section_keys()
{
    return {"overview",    "projects", "nights",     "folders", "safety",  "filters", "sites",
            "calibration", "organise", "quarantine", "hygiene", "planner", "settings"};
}

}  // namespace

TEST(RenderProgramKeys, TheTableCoversEverySection)
{
    std::vector<QString> keys;
    for (ui::Section s : ui::all_sections()) keys.push_back(ui::section_key(s));
    std::vector<QString> listed;
    for (const char* k : section_keys()) listed.push_back(QString::fromLatin1(k));
    EXPECT_EQ(keys, listed);
}

TEST_P(RenderProgram, WritesTheWindowForTheSection)
{
    test::TempDataHome home;
    QTemporaryDir work;
    // The file name is relative and lands in the working directory given to the run, while the
    // program's message repeats it as typed.
    const auto r = test::run_built_program(test::built_program(), {"--render", "out.png", GetParam(), "en"},
                                           work.path(), home.root());
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "wrote out.png\n");
    const QImage image(work.path() + "/out.png");
    EXPECT_EQ(image.size(), QSize(1600, 1000));
    EXPECT_EQ(image.format() == QImage::Format_Invalid, false);
}

// The key becomes the last part of the name, as in
// EverySection/RenderProgram.WritesTheWindowForTheSection/planner, so one section can be run alone
// with a filter.
INSTANTIATE_TEST_SUITE_P(EverySection, RenderProgram, testing::ValuesIn(section_keys()),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

TEST(RenderProgramErrors, UnknownSectionIsLoggedAndEndsWithStatusOne)
{
    test::TempDataHome home;
    QTemporaryDir work;
    // In process the same mistake surfaces as a ValueError; here it has to end as a log entry and
    // status 1, with no image written.
    const auto r = test::run_built_program(test::built_program(), {"--render", "out.png", "everything", "en"},
                                           work.path(), home.root());
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(fs::path(work.path().toStdString()) / "out.png"));
    const std::string log = test::read_file(home.data_dir() / "logs" / "keldary.log");
    EXPECT_NE(log.find("unhandled exception"), std::string::npos) << log;
}

// Typed at a machine with no display (a build server, a remote shell), the
// render and the self-check still run.
TEST(RenderProgramHeadless, RendersAndChecksWithoutAnyDisplay)
{
    test::TempDataHome home;
    QTemporaryDir work;
    const auto r = test::run_built_program(test::built_program(), {"--render", "out.png", "folders", "en"}, work.path(),
                                           home.root(), 60000, test::Screen::None);
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(QImage(work.path() + "/out.png").size(), QSize(1600, 1000));
    // Uses the data home the render has just used, so the checks run on a home that is no longer
    // fresh. The expected text holds the total, so adding a check means changing it here.
    const auto check = test::run_built_program(test::built_program(), {"--self-check"}, work.path(), home.root(), 60000,
                                               test::Screen::None);
    ASSERT_TRUE(check.finished);
    EXPECT_NE(check.out.find("10 of 10 checks passed"), std::string::npos) << check.out;
}

TEST(RenderProgramLanguage, GermanUnlessEnglishIsAsked)
{
    test::TempDataHome home;
    QTemporaryDir work;
    // No language and an unsupported one both draw German.
    const auto a = test::run_built_program(test::built_program(), {"--render", "a.png"}, work.path(), home.root());
    const auto b = test::run_built_program(test::built_program(), {"--render", "b.png", "overview", "fr"}, work.path(),
                                           home.root());
    const auto c = test::run_built_program(test::built_program(), {"--render", "c.png", "overview", "en"}, work.path(),
                                           home.root());
    // These stop the test before the pictures are compared: two images that failed to load are
    // both null and compare equal, which would pass for matching German pictures.
    ASSERT_EQ(a.status, 0);
    ASSERT_EQ(b.status, 0);
    ASSERT_EQ(c.status, 0);
    // The navigation rail holds only section names: the same in both German
    // pictures, different in the English one.
    const QRect rail(0, 80, 200, 600);
    // The strip spans x 0 to 199 and y 80 to 679, well inside the 1600 x 1000 picture, so the
    // copies hold drawn pixels and no padding.
    const QImage ia = QImage(work.path() + "/a.png").copy(rail);
    const QImage ib = QImage(work.path() + "/b.png").copy(rail);
    const QImage ic = QImage(work.path() + "/c.png").copy(rail);
    EXPECT_EQ(ia, ib);
    EXPECT_NE(ia, ic);
}
