// The off-screen render in process: the wait for the safety page's read, the
// failures that leave no image, and the language of the picture.
#include "app/render.h"
#include "app/startup.h"
#include "base/errors.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QLocale>
#include <QTemporaryDir>
#include <QTimer>

#include <filesystem>

namespace fs = std::filesystem;
using namespace keldary;
using namespace keldary::self_check;

namespace {

// Calls render() inside the test process and checks what it returns, what it prints and which
// image it leaves on disk. late_safety() builds options whose factory supplies LateSafetyPage for
// the safety section and the ordinary page for the others, so a test chooses how the safety read
// ends and how long render waits. The page reports its shutdown through a counter owned by the
// test. The Render fixture gives each test its own directories and puts the process-wide language
// back to English afterwards.
enum class Answer { Loads, Fails, Never };

// A data-safety page whose read answers on a timer, long after the window
// processed its pending events once.
class LateSafetyPage : public ui::SafetyPageBase {
public:
    LateSafetyPage(QWidget* parent, Answer answer, int* shutdowns)
        : SafetyPageBase(parent, ui::PageCapability::Reload | ui::PageCapability::Shutdown), answer_(answer),
          shutdowns_(shutdowns)
    {}
    void reload() override
    {
        // Set before the early return: a page told never to answer stays busy with neither report
        // nor error, so only the timeout can end the wait.
        busy_ = true;
        if (answer_ == Answer::Never) return;
        // The page is the timer's context object, so if it is destroyed within the 300 ms the
        // callback is dropped instead of touching a dead page.
        QTimer::singleShot(300, this, [this] {
            // The state changes before the signal goes out, so a slot called directly by loaded or
            // failed already sees the final busy, report and error values.
            busy_ = false;
            if (answer_ == Answer::Loads) {
                has_report_ = true;
                emit loaded();
            } else {
                error_ = QStringLiteral("the archive drive is gone");
                emit failed(error_);
            }
        });
    }
    // Counted outside the page, because the test reads the number after render has returned; the
    // int must outlive the page.
    void shutdown() override { ++*shutdowns_; }
    bool busy() const override { return busy_; }
    bool has_report() const override { return has_report_; }
    QString error() const override { return error_; }
    int project_count() const override { return 0; }

private:
    Answer answer_;
    int* shutdowns_;
    bool busy_ = false;
    bool has_report_ = false;
    QString error_;
};

RenderOptions late_safety(Answer answer, int* shutdowns, int timeout_ms = 60000)
{
    RenderOptions options;
    // Captures by value, since the factory is called after this function has returned and
    // references to its parameters would dangle.
    options.factory = [answer, shutdowns](ui::Section section, QWidget* parent) -> ui::Page* {
        if (section == ui::Section::SAFETY) return new LateSafetyPage(parent, answer, shutdowns);
        return ui::make_page(section, parent);
    };
    options.safety_timeout_ms = timeout_ms;
    return options;
}

class Render : public testing::Test {
protected:
    void TearDown() override
    {
        // The render makes its language the process's; the next test starts in English.
        apply_language(*QCoreApplication::instance(), QLocale(QStringLiteral("en_US")));
    }
    test::TempDataHome home;
    // The fixture is built anew for each test, so an image left by one test cannot satisfy or
    // spoil a file check in another.
    QTemporaryDir dir;
    std::string path(const char* name) const { return dir.path().toStdString() + "/" + name; }
};

}  // namespace

TEST_F(Render, WaitsForTheSafetyReadBeforeDrawing)
{
    int shutdowns = 0;
    testing::internal::CaptureStdout();
    const int status = render(path("safety.png"), "safety", "en", late_safety(Answer::Loads, &shutdowns));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "wrote " + path("safety.png") + "\n");
    EXPECT_EQ(status, 0);
    // Read back from disk: a missing or undecodable file gives a null image of size 0 x 0 and
    // fails here.
    EXPECT_EQ(QImage(QString::fromStdString(path("safety.png"))).size(), QSize(1600, 1000));
    EXPECT_EQ(shutdowns, 1);  // the window's shutdown reached the page
}

TEST_F(Render, FailedSafetyReadDrawsNothing)
{
    int shutdowns = 0;
    testing::internal::CaptureStdout();
    // The text after the colon in the expected line is the string the page set as its error 300 ms
    // after the reload.
    const int status = render(path("safety.png"), "safety", "en", late_safety(Answer::Fails, &shutdowns));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not render data safety: the archive drive is gone\n");
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(fs::exists(path("safety.png")));
    EXPECT_EQ(shutdowns, 1);
}

TEST_F(Render, SafetyReadThatNeverEndsTimesOut)
{
    int shutdowns = 0;
    testing::internal::CaptureStdout();
    // 200 ms replaces the default of 60000, which would hold this test for a minute because the
    // page never answers.
    const int status = render(path("safety.png"), "safety", "en", late_safety(Answer::Never, &shutdowns, 200));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not render data safety: read timed out\n");
    EXPECT_EQ(status, 1);
    EXPECT_FALSE(fs::exists(path("safety.png")));
    EXPECT_EQ(shutdowns, 1);
}

TEST_F(Render, OtherSectionsDoNotWaitForTheSafetyPage)
{
    int shutdowns = 0;
    testing::internal::CaptureStdout();
    // Waiting for the safety page here would last the full 60000 ms and end with status 1, as in
    // the timeout test.
    const int status = render(path("overview.png"), "overview", "en", late_safety(Answer::Never, &shutdowns, 60000));
    // The text is not needed, but the call ends the capture; GoogleTest allows one stdout capture
    // at a time.
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 0);
    EXPECT_EQ(shutdowns, 0);  // never built
}

TEST_F(Render, UnknownSectionKeyIsAnErrorAndDrawsNothing)
{
    // The bad key leaves render as an exception, not as a status, so a caller has to catch it.
    EXPECT_THROW(render(path("x.png"), "dashboard", "en"), ValueError);
    EXPECT_FALSE(fs::exists(path("x.png")));
}

TEST_F(Render, UnknownImageSuffixCannotBeWritten)
{
    testing::internal::CaptureStdout();
    const int status = render(path("picture.nosuchformat"), "overview", "en");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "could not write " + path("picture.nosuchformat") + "\n");
    EXPECT_EQ(status, 1);
}

TEST_F(Render, LanguageAndLocaleChangeTogether)
{
    struct Case {
        std::optional<std::string> language;
        const char* locale;
        const char* projects;
    };
    // English runs first so that "fr" has something to change: if render ignored an unsupported
    // language, the locale would still be en_US from the case before.
    for (const Case& c : {Case{"en", "en_US", "Projects"}, Case{"fr", "de_DE", "Projekte"},
                          Case{std::nullopt, "de_DE", "Projekte"}, Case{"de", "de_DE", "Projekte"}}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(render(path("lang.png"), std::nullopt, c.language), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(QLocale().name(), QString::fromLatin1(c.locale)) << c.language.value_or("(none)");
        EXPECT_EQ(QCoreApplication::translate("MainWindow", "Projects"), QString::fromUtf8(c.projects));
    }
}

TEST_F(Render, DataSafetyWithItsStandInPage)
{
    testing::internal::CaptureStdout();
    const int status = render(path("safety.png"), "safety", "de");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "wrote " + path("safety.png") + "\n");
    EXPECT_EQ(status, 0);
}
