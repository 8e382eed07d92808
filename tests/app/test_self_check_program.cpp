// The built program's self-check: a fresh installation passes every check; a
// copy of the installation without its deep-sky catalogue fails exactly the
// two checks that depend on it.
#include "program_run.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <filesystem>

namespace fs = std::filesystem;
using namespace keldary;

namespace {

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool ends_with(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// bin/keldary and share/keldary of the build, copied into root (the program
// is linked, not copied, where the file system allows).
void copy_installation(const fs::path& root)
{
    const fs::path bin = QCoreApplication::applicationDirPath().toStdString();
    fs::create_directories(root / "bin");
    std::error_code ec;
    fs::create_hard_link(bin / "keldary", root / "bin" / "keldary", ec);
    if (ec) fs::copy_file(bin / "keldary", root / "bin" / "keldary");
    fs::create_directories(root / "share");
    fs::copy(bin.parent_path() / "share" / "keldary", root / "share" / "keldary", fs::copy_options::recursive);
}

}  // namespace

TEST(SelfCheckProgram, FreshInstallationPassesEveryCheck)
{
    test::TempDataHome home;
    QTemporaryDir work;
    const auto r =
        test::run_built_program(test::built_program(), {"--self-check", "report.txt"}, work.path(), home.root());
    ASSERT_TRUE(r.finished);
    const std::string written = test::read_file(fs::path(work.path().toStdString()) / "report.txt");
    EXPECT_EQ(r.status, 0) << written;
    EXPECT_TRUE(ends_with(written, "\n10 of 10 checks passed\n")) << written;
    EXPECT_FALSE(contains(written, "failed: "));
    EXPECT_EQ(r.out, written);
    EXPECT_TRUE(contains(written, "[ok  ] translations (de)\n")) << written;
    EXPECT_TRUE(contains(written, "       no database yet - nothing to read\n")) << written;
}

TEST(SelfCheckProgram, MissingCatalogueFileFailsTheTwoChecksThatNeedIt)
{
    test::TempDataHome home;
    QTemporaryDir install;
    const fs::path root = install.path().toStdString();
    copy_installation(root);
    const fs::path catalogue = root / "share" / "keldary" / "data" / "catalog.tsv.gz";
    ASSERT_TRUE(fs::remove(catalogue));

    const auto r = test::run_built_program(QString::fromStdString((root / "bin" / "keldary").string()),
                                           {"--self-check"}, install.path(), home.root());
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out,
                         "[FAIL] catalogue file\n       file: " + catalogue.string() +
                             "\n       present: False\n       size: 0 bytes\n       rows: 0\n"))
        << r.out;
    EXPECT_TRUE(contains(r.out, "[FAIL] check_catalog\n       raised OSError: ")) << r.out;
    EXPECT_TRUE(ends_with(r.out, "\n8 of 10 checks passed\nfailed: catalogue file, check_catalog\n")) << r.out;
    // The copy runs as an installed program, and says where its files are.
    EXPECT_TRUE(contains(r.out, "       frozen: True\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "       bundle: " + (root / "share" / "keldary").string() + "\n")) << r.out;
}
