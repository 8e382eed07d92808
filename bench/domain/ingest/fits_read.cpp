// Header reading rate: read_frame_metadata over 10,000 header-only FITS files
// in the page cache, next to a plain open/read/close of the same first
// 2880-byte blocks. Compare the items_per_second of the two.
//   read_for_storing   what a first scan's reader does with each new file of
//                      an archive as capture programs leave it (headers of 3
//                      to 9 KB): open it, read its fields and the stored
//                      header's text, close it; beside it a plain open, read
//                      of the first 8 KB and close of the same files
#include "domain/ingest/fits_reader.h"
#include "support/realistic_fits.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kFiles = 10000;

std::string card(const std::string& key, const std::string& value)
{
    std::string c = key;
    c.resize(8, ' ');
    c += "= " + value;
    c.resize(80, ' ');
    return c;
}

// A capture program's typical header, 35 cards and END filling one block.
std::string header(int i)
{
    std::vector<std::string> cards{
        card("SIMPLE", "T"),
        card("BITPIX", "16"),
        card("NAXIS", "2"),
        card("NAXIS1", "6248"),
        card("NAXIS2", "4176"),
        card("IMAGETYP", "'LIGHT'"),
        card("EXPOSURE", "300."),
        card("EXPTIME", "300."),
        card("DATE-LOC", "'2024-05-01T23:03:04.123'"),
        card("DATE-OBS", "'2024-05-01T21:03:04.123'"),
        card("XBINNING", "1"),
        card("YBINNING", "1"),
        card("GAIN", "100"),
        card("OFFSET", "50"),
        card("XPIXSZ", "3.76"),
        card("INSTRUME", "'ZWO ASI6200MM Pro'"),
        card("SET-TEMP", "-10."),
        card("CCD-TEMP", "-10.1"),
        card("TELESCOP", "'RedCat 51'"),
        card("FOCALLEN", "250."),
        card("RA", "10.6847"),
        card("DEC", "41.2690"),
        card("CENTALT", "58.2"),
        card("AIRMASS", "1.17"),
        card("SITEELEV", "410."),
        card("SITELAT", "'+50 30 00'"),
        card("SITELONG", "'+10 15 00'"),
        card("OBJECT", "'M 31'"),
        card("OBJCTRA", "'00 42 44'"),
        card("OBJCTDEC", "'+41 16 09'"),
        card("FILTER", "'Ha'"),
        card("FOCPOS", std::to_string(1000 + i)),
        card("SWCREATE", "'N.I.N.A. 3.0'"),
        card("ROWORDER", "'TOP-DOWN'"),
    };
    std::string out;
    for (const auto& c : cards) out += c;
    std::string end = "END";
    end.resize(80, ' ');
    out += end;
    out.resize(2880, ' ');
    return out;
}

// Made before the clean-up at exit is asked for, so it is still there when
// that runs (the list of files, made after, is gone by then).
const std::filesystem::path& files_root()
{
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("keldary-bench-fits-" + std::to_string(::getpid()));
    return root;
}

const std::vector<std::filesystem::path>& files()
{
    static const std::vector<std::filesystem::path> paths = [] {
        const auto& dir = files_root();
        std::filesystem::create_directories(dir);
        std::vector<std::filesystem::path> out;
        for (int i = 0; i < kFiles; ++i) {
            auto p = dir / ("frame_" + std::to_string(i) + ".fits");
            std::ofstream(p, std::ios::binary) << header(i);
            out.push_back(p);
        }
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(files_root(), ec);
        });
        return out;
    }();
    return paths;
}

void BM_read_frame_metadata(benchmark::State& state)
{
    const auto& paths = files();
    size_t i = 0;
    for (auto _ : state) {
        auto m = keldary::fits_reader::read_frame_metadata(paths[i]);
        benchmark::DoNotOptimize(m);
        i = (i + 1) % paths.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_read_frame_metadata)->Unit(benchmark::kMicrosecond);

// Opens each file, reads its first bytes and closes it: what reading a header
// costs at least.
template <size_t Bytes, class Paths>
void plain_reads(benchmark::State& state, const Paths& paths)
{
    size_t i = 0;
    char buf[Bytes];
    for (auto _ : state) {
        int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
        ssize_t n = ::read(fd, buf, sizeof buf);
        ::close(fd);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
        i = (i + 1) % paths.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_plain_read_first_block(benchmark::State& state) { plain_reads<2880>(state, files()); }
BENCHMARK(BM_plain_read_first_block)->Unit(benchmark::kMicrosecond);

// A few thousand files of an archive like the scan benchmark's, kept apart from it.
const std::filesystem::path& realistic_root()
{
    static const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("keldary-bench-fits-archive-" + std::to_string(::getpid()));
    return root;
}

const std::vector<std::string>& realistic_files()
{
    static const std::vector<std::string> paths = [] {
        auto archive = keldary::bench::write_realistic_archive(realistic_root() / "Astro", 4000);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(realistic_root(), ec);
        });
        return archive.fits_files;
    }();
    return paths;
}

void BM_read_for_storing(benchmark::State& state)
{
    const auto& paths = realistic_files();
    size_t i = 0;
    std::string text;
    int64_t bytes = 0;
    for (auto _ : state) {
        const std::filesystem::path path(paths[i]);
        const int fd = ::open(paths[i].c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        ::fstat(fd, &info);
        auto m = keldary::fits_reader::read_frame_fields_for_storing(fd, path, uint64_t(info.st_size), text);
        ::close(fd);
        benchmark::DoNotOptimize(m);
        bytes += int64_t(text.size());
        i = (i + 1) % paths.size();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["stored_bytes_per_file"] = double(bytes) / double(state.iterations());
}
BENCHMARK(BM_read_for_storing)->Unit(benchmark::kMicrosecond);

void BM_plain_read_for_storing(benchmark::State& state) { plain_reads<8192>(state, realistic_files()); }
BENCHMARK(BM_plain_read_for_storing)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
