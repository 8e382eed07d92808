#include "support/test_support.h"

#include "db/engine.h"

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
    keldary::db::reset();
    setenv("XDG_DATA_HOME", dir_.path().toStdString().c_str(), 1);
}

TempDataHome::~TempDataHome()
{
    keldary::db::reset();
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
        auto& st = s.prepare("SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master ORDER BY name");
        while (st.step())
            out += st.get_text(0) + " " + st.get_text(1) + " on " + st.get_text(2) + ": " + st.get_text(3) + "\n";
        st.reset();
        return out;
    });
}

}  // namespace keldary::test
