/*
 * Switches a test to a temporary data home, reads and writes whole files, inspects or damages a
 * SQLite file, and runs the test program again as a child. TempDataHome brackets a test: the
 * engine closes, the environment changes, the test runs, the engine closes again and the
 * environment is put back. The page number that sqlite_root_page finds can go to
 * garble_sqlite_page, which rewrites the file through read_file and write_file.
 */
#include "support/test_support.h"

#include "base/threads.h"

#include "db/engine.h"
#include "db/sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace keldary::test {

TempDataHome::TempDataHome()
{
    if (const char* old = std::getenv("XDG_DATA_HOME")) {
        old_ = old;
        had_old_ = true;
    }
    // The engine is process-wide, so one left open by an earlier test has to close before the
    // variable points elsewhere.
    keldary::db::reset();
    setenv("XDG_DATA_HOME", dir_.path().toStdString().c_str(), 1);
}

TempDataHome::~TempDataHome()
{
    // A stop that left a worker to finish its commit on its own: the
    // catalogue closes under no unit of work, as at the program's end.
    keldary::wait_for_threads_left_running(120000);
    keldary::db::reset();
    // Unset and empty are different states of the variable, so the flag decides, not the text in
    // old_.
    if (had_old_)
        setenv("XDG_DATA_HOME", old_.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");
}

std::filesystem::path TempDataHome::root() const { return dir_.path().toStdString(); }
std::filesystem::path TempDataHome::data_dir() const { return root() / "keldary"; }
std::filesystem::path TempDataHome::database() const { return data_dir() / "keldary.sqlite3"; }

void write_file(const std::filesystem::path& path, const std::string& content)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << content;
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string schema_text()
{
    return db::session_scope([](db::Session& s) {
        std::string out;
        // SQLite stores no statement for the indexes it makes itself, hence the coalesce.
        auto& st = s.prepare("SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master ORDER BY name");
        while (st.step())
            out += st.get_text(0) + " " + st.get_text(1) + " on " + st.get_text(2) + ": " + st.get_text(3) + "\n";
        st.reset();
        return out;
    });
}

int64_t sqlite_root_page(const std::filesystem::path& file, const std::string& name)
{
    db::Connection c(file.string(), SQLITE_OPEN_READONLY);
    auto st = c.prepare("SELECT rootpage FROM sqlite_master WHERE name = ?");
    st->bind(1, name);
    if (!st->step()) return 0;
    return st->get_int(0);
}

void garble_sqlite_page(const std::filesystem::path& file, int64_t page)
{
    std::string bytes = read_file(file);
    // The file header keeps the page size big-endian at offset 16: bytes 0x10 0x00 give 4096.
    const size_t page_size = (size_t(uint8_t(bytes[16])) << 8) | size_t(uint8_t(bytes[17]));
    // Page 1 holds the file header and is refused. A failed assertion leaves this function before
    // anything is written.
    ASSERT_GT(page, 1);
    ASSERT_LE(size_t(page) * page_size, bytes.size());
    uint32_t x = 2463534242u;
    for (size_t i = 0; i < page_size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // Pages count from 1: with 4096-byte pages, page 3 starts at byte 8192.
        bytes[size_t(page - 1) * page_size + i] = char(x & 0xff);
    }
    write_file(file, bytes);
}

int spawn_test_child(const std::string& gtest_filter, const std::vector<std::string>& extra_env)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=" + gtest_filter;
    char* argv[] = {exe.data(), filter.data(), nullptr};
    // The strings and pointer arrays are built before the fork, so the child only has to call
    // execve, or exit with 127 if that fails.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execve(exe.c_str(), argv, envp.data());
        ::_exit(127);
    }
    return pid;
}

}  // namespace keldary::test
