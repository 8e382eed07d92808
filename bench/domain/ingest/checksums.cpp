// Checksums of cached files beside what SHA-256 itself costs, all in one run,
// since the machine's speed varies and the ratio is what compares:
//   file_hash/round       file_hash over 16 files of 64 MiB, read from the page cache
//   memory/round          the same bytes hashed from memory through the same EVP
//                         interface (what `openssl speed` measures)
//   openssl_speed/round   `openssl speed -evp sha256 -bytes 16384`, its own figure
// Each round runs the three one after the other; file_hash reports its rate and
// its ratio to the memory rate and to the last `openssl speed` figure taken.
// The files live under $TMPDIR/keldary-bench-checksums-<pid> and are removed at the end.
#include "domain/ingest/checksums.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace keldary;

namespace {

constexpr int kFiles = 16;
constexpr int64_t kFileBytes = 64LL << 20;
constexpr double kMiB = 1024.0 * 1024.0;

struct Fixture {
    fs::path base;
    std::vector<fs::path> files;
    std::string block;  // the bytes every file holds, 1 MiB repeated

    Fixture()
    {
        base = fs::temp_directory_path() / ("keldary-bench-checksums-" + std::to_string(::getpid()));
        fs::create_directories(base);
        block.resize(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 131 + 7);
        for (int i = 0; i < kFiles; ++i) {
            const fs::path path = base / ("frame_" + std::to_string(i) + ".fits");
            std::ofstream out(path, std::ios::binary);
            for (int64_t written = 0; written < kFileBytes; written += int64_t(block.size())) out << block;
            files.push_back(path);
        }
    }
    ~Fixture()
    {
        std::error_code ec;
        fs::remove_all(base, ec);
    }
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

void warm_cache(const std::vector<fs::path>& files)
{
    std::vector<char> buffer(1 << 20);
    for (const auto& f : files) {
        std::ifstream in(f, std::ios::binary);
        while (in.read(buffer.data(), std::streamsize(buffer.size())) || in.gcount() > 0) {}
    }
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// MiB/s of the last measurement of each kind, for the ratios.
double g_memory_rate = 0;
double g_openssl_rate = 0;

void BM_memory(benchmark::State& state)
{
    auto& fx = fixture();
    // As much memory as the files hold would not stay in the processor's
    // caches either: 64 MiB, hashed as often as there are files.
    std::string bytes;
    bytes.reserve(size_t(kFileBytes));
    while (int64_t(bytes.size()) < kFileBytes) bytes += fx.block;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kFiles; ++i) benchmark::DoNotOptimize(checksums::sha256_hex(bytes));
        seconds = seconds_since(start);
    }
    g_memory_rate = double(kFiles) * double(kFileBytes) / kMiB / seconds;
    state.counters["MiB_per_s"] = g_memory_rate;
}

void BM_openssl_speed(benchmark::State& state)
{
    double rate = 0;
    for (auto _ : state) {
        std::unique_ptr<FILE, int (*)(FILE*)> out(
            ::popen("openssl speed -evp sha256 -seconds 2 -bytes 16384 2>/dev/null", "r"), &::pclose);
        if (!out) {
            state.SkipWithError("openssl could not be started");
            return;
        }
        char line[512];
        while (std::fgets(line, sizeof line, out.get())) {
            // "sha256   1615953.92k": thousands of bytes per second.
            double thousands = 0;
            if (std::sscanf(line, "sha256 %lfk", &thousands) == 1) rate = thousands * 1000.0 / kMiB;
        }
    }
    if (rate <= 0) {
        state.SkipWithError("no figure from openssl speed");
        return;
    }
    g_openssl_rate = rate;
    state.counters["MiB_per_s"] = rate;
}

void BM_file_hash(benchmark::State& state)
{
    auto& fx = fixture();
    warm_cache(fx.files);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (const auto& f : fx.files) benchmark::DoNotOptimize(checksums::file_hash(f));
        seconds = seconds_since(start);
    }
    const double rate = double(kFiles) * double(kFileBytes) / kMiB / seconds;
    state.counters["MiB_per_s"] = rate;
    if (g_memory_rate > 0) state.counters["ratio_to_memory"] = rate / g_memory_rate;
    if (g_openssl_rate > 0) state.counters["ratio_to_openssl_speed"] = rate / g_openssl_rate;
}

}  // namespace

// Alternating, so that a change of the machine's load hits all three alike.
BENCHMARK(BM_openssl_speed)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Name("openssl_speed/1");
BENCHMARK(BM_memory)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Name("memory/1");
BENCHMARK(BM_file_hash)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Name("file_hash/1");
BENCHMARK(BM_openssl_speed)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Name("openssl_speed/2");
BENCHMARK(BM_memory)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Name("memory/2");
BENCHMARK(BM_file_hash)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Name("file_hash/2");
BENCHMARK(BM_openssl_speed)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Name("openssl_speed/3");
BENCHMARK(BM_memory)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Name("memory/3");
BENCHMARK(BM_file_hash)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond)->Name("file_hash/3");

BENCHMARK_MAIN();
