// Data locations come from the environment on every call, and every folder
// asked for exists afterwards.
#include "base/paths.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTemporaryDir>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace keldary;

namespace {

// Saves and restores one environment variable.
class EnvVar {
public:
    // The name is kept as a pointer, so it must outlive the object; the tests pass literals. The
    // value is copied, since later changes to the environment may invalidate what getenv returned.
    explicit EnvVar(const char* name) : name_(name)
    {
        if (const char* v = std::getenv(name)) {
            old_ = v;
            had_ = true;
        }
    }
    // A variable that was set but empty is put back as empty, and one that was absent is removed
    // again.
    ~EnvVar()
    {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }
    void set(const std::string& v) { setenv(name_, v.c_str(), 1); }
    void unset() { unsetenv(name_); }

private:
    const char* name_;
    std::string old_;
    bool had_ = false;
};

}  // namespace

TEST(DataLocations, XdgDataHomeUnsetOrEmptyFallsBackToHome)
{
    EnvVar xdg("XDG_DATA_HOME"), home("HOME");
    QTemporaryDir dir;
    home.set(dir.path().toStdString());
    // An empty value must act like an absent one; used as it stands, it would give a path without
    // a base folder.
    for (bool empty : {false, true}) {
        if (empty)
            xdg.set("");
        else
            xdg.unset();
        fs::path expected = fs::path(dir.path().toStdString()) / ".local" / "share" / "keldary";
        EXPECT_EQ(data_dir(), expected);
        EXPECT_TRUE(fs::is_directory(expected));
        EXPECT_EQ(database_path(), expected / "keldary.sqlite3");
        // Asking for the database path creates the folder around it but not the file.
        EXPECT_FALSE(fs::exists(database_path()));
    }
}

TEST(DataLocations, XdgDataHomeIsUsedUnchangedAndReadOnEveryCall)
{
    EnvVar xdg("XDG_DATA_HOME");
    QTemporaryDir a, b;
    xdg.set(a.path().toStdString());
    EXPECT_EQ(data_dir(), fs::path(a.path().toStdString()) / "keldary");
    // A location remembered from the first call would still point into the first folder.
    xdg.set(b.path().toStdString());
    EXPECT_EQ(data_dir(), fs::path(b.path().toStdString()) / "keldary");

    // A relative value stays relative (resolved against the working folder).
    fs::path old = fs::current_path();
    // The working folder belongs to the whole process, so the old one is saved above and restored
    // at the end.
    fs::current_path(a.path().toStdString());
    xdg.set("rel/data");
    EXPECT_EQ(data_dir(), fs::path("rel/data/keldary"));
    EXPECT_TRUE(fs::is_directory(fs::path(a.path().toStdString()) / "rel" / "data" / "keldary"));
    fs::current_path(old);
}

TEST(DataLocations, SameWithAnApplicationObjectAndNamedOnce)
{
    test::TempDataHome home;
    ASSERT_NE(QCoreApplication::instance(), nullptr);
    // Qt's own application data path would add both names as folders. The result must still have a
    // single keldary below the root.
    QCoreApplication::setOrganizationName("KELDARY");
    QCoreApplication::setApplicationName("KELDARY");
    fs::path dir = data_dir();
    EXPECT_EQ(dir, home.data_dir());
    EXPECT_EQ(dir.lexically_relative(home.root()), fs::path("keldary"));
}

TEST(DataLocations, DeletedFoldersComeBackOnTheNextCall)
{
    test::TempDataHome home;
    for (auto get : {&log_dir, &manifest_dir, &backup_dir}) {
        fs::path dir = get();
        EXPECT_TRUE(fs::is_directory(dir));
        // The second call has to create the folder again, not trust that the first one did.
        fs::remove_all(dir);
        EXPECT_EQ(get(), dir);
        EXPECT_TRUE(fs::is_directory(dir));
    }
    EXPECT_EQ(log_dir(), home.data_dir() / "logs");
    EXPECT_EQ(manifest_dir(), home.data_dir() / "manifests");
    EXPECT_EQ(backup_dir(), home.data_dir() / "backups");
}

TEST(DataLocations, UncreatableFolderRaisesTheFileSystemError)
{
    test::TempDataHome home;
    test::write_file(home.root() / "keldary", "a file where the folder belongs");
    EXPECT_THROW(data_dir(), fs::filesystem_error);
    // The logs folder lies inside the blocked one, so the same error comes out.
    EXPECT_THROW(log_dir(), fs::filesystem_error);
}

TEST(Relaunch, StartsTheOwnExecutableWithoutArguments)
{
    auto [program, args] = relaunch_command();
    // Qt needs the application object for this path.
    EXPECT_EQ(program, QCoreApplication::applicationFilePath().toStdString());
    EXPECT_TRUE(args.empty());
}
