// libFuzzer target for the XISF header reader: any bytes must give keywords or
// nothing, never a crash, a hang or an entity expansion.
//   build: cmake -DKELDARY_BUILD_FUZZ=ON ...; run: fuzz_xisf_header CORPUS_DIR
#include "domain/ingest/xisf.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    auto keywords = keldary::xisf::parse_header_bytes(bytes);
    (void)keldary::xisf::frame_type_of(keywords);
    (void)keldary::xisf::object_of(keywords);
    // The XML on its own too, so the parser is reached without a valid prefix.
    (void)keldary::xisf::parse_header_xml(bytes);
    return 0;
}
