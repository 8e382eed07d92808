#pragma once
// Shared test helpers: a private data folder per test and a catalogue in it.
#include <QTemporaryDir>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace keldary::test {

// Points XDG_DATA_HOME at a fresh temporary folder for the test's life and
// closes the process-wide engine before and after, so each test starts clean.
class TempDataHome {
public:
    TempDataHome();
    ~TempDataHome();
    std::filesystem::path root() const;      // the XDG data home
    std::filesystem::path data_dir() const;  // root()/keldary
    std::filesystem::path database() const;  // the user's catalogue path

private:
    QTemporaryDir dir_;
    std::string old_;
    bool had_old_ = false;
};

// Writes text to a file, creating folders.
void write_file(const std::filesystem::path& path, const std::string& content);
std::string read_file(const std::filesystem::path& path);

// Every schema object of the open catalogue by name, with its statement: two
// schemas compare equal exactly when their texts do.
std::string schema_text();

// The page at which SQLite keeps the named table's or index's root in the
// catalogue file; 0 when there is no such object.
int64_t sqlite_root_page(const std::filesystem::path& file, const std::string& name);
// Overwrites one whole page of a catalogue file with garbage, as a failing
// disk or a stray write would.
void garble_sqlite_page(const std::filesystem::path& file, int64_t page);

// Starts this test program again as a child process running the tests the
// filter names, with this process's environment and `extra_env` ("NAME=value"
// entries) beside it; the child's process id (not waited for).
int spawn_test_child(const std::string& gtest_filter, const std::vector<std::string>& extra_env);

}  // namespace keldary::test
