/*
 * Exercises file_ops::delete_verified on real files under a temporary data home. The check passed
 * in returns nothing to allow the delete or a text to refuse it, and an empty result from the call
 * means the file is gone. One file serves the steps in order, so each step needs the one before to
 * have left it in place.
 */
#include "domain/fileops/file_output.h"
#include "domain/fileops/move_engine.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace keldary;
namespace fs = std::filesystem;

namespace {

// The one delete of the file operations: the check runs right before the
// unlink, and a file swapped in during the check survives.
TEST(DeleteVerified, DeletesOnlyWhatStillPassesItsCheck)
{
    test::TempDataHome home;
    const fs::path dir = fs::canonical(home.root());
    const fs::path file = dir / "out/a.fits";
    test::write_file(file, "generated");

    EXPECT_EQ(file_ops::delete_verified(file, [](const fs::path&) { return std::optional<std::string>("changed"); }),
              std::optional<std::string>("changed"));
    EXPECT_TRUE(fs::exists(file)) << "a refused check deletes nothing";

    // This check replaces the file and then allows the delete, so the refusal has to come from
    // delete_verified itself noticing the change.
    const auto swapped = file_ops::delete_verified(file, [&](const fs::path& p) {
        fs::remove(p);
        test::write_file(p, "swapped in while checking");
        return std::optional<std::string>();
    });
    EXPECT_TRUE(swapped.has_value());
    EXPECT_EQ(test::read_file(file), "swapped in while checking");

    fs::create_symlink(file, dir / "out/link.fits");
    EXPECT_TRUE(
        file_ops::delete_verified(dir / "out/link.fits", [](const fs::path&) { return std::optional<std::string>(); })
            .has_value())
        << "a symbolic link is never deleted";

    EXPECT_FALSE(file_ops::delete_verified(file, [](const fs::path&) { return std::optional<std::string>(); }));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(fs::exists(dir / "out")) << "folders are the caller's business";
}

}  // namespace
