// libFuzzer target for the FITS header reader: any bytes written to a file
// must give a header or a FitsError, never a crash or a hang.
//   build: cmake -DKELDARY_BUILD_FUZZ=ON ...; run: fuzz_fits_header CORPUS_DIR
#include "base/errors.h"
#include "base/json.h"
#include "domain/ingest/fits_reader.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Kept in plain storage so the clean-up at exit does not outlive it.
char g_scratch_name[4096];

std::filesystem::path scratch()
{
    static const std::filesystem::path p = [] {
        const char* tmp = std::getenv("TMPDIR");
        auto path = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
            ("keldary-fuzz-" + std::to_string(::getpid()) + ".fits");
        std::snprintf(g_scratch_name, sizeof g_scratch_name, "%s", path.c_str());
        std::atexit([] { std::remove(g_scratch_name); });
        return path;
    }();
    return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto path = scratch();
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        if (size) std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    try {
        auto m = keldary::fits_reader::read_frame_metadata(path);
        (void)keldary::json_dumps(m.raw_header);
        for (const auto& e : m.processing_evidence) (void)e.size();
    } catch (const keldary::KeldaryError&) {
        // A clear error for a damaged file is the expected outcome.
    }
    return 0;
}
