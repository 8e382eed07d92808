// libFuzzer target for the run-manifest reader: recovery reads every manifest
// at each start, so any bytes (a torn write, a disk error, a hand edit) must
// give lines or a ValueError naming the line, never a crash or a hang, and
// the history's byte scan must agree with the reader on what it accepts.
//   build: cmake -DKELDARY_BUILD_FUZZ=ON ...; run: fuzz_manifest CORPUS_DIR
#include "base/errors.h"
#include "domain/fileops/manifest.h"

#include <cstdint>
#include <string>

using namespace keldary;
using namespace keldary::file_ops;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    try {
        const ManifestLines lines = parse_manifest_text(text, "fuzz.jsonl");
        if (lines.complete_bytes > text.size()) __builtin_trap();
        for (const Json& line : lines.lines) {
            const std::string kind = line_text(line, "kind");
            if (kind == "move") {
                const MoveRecord m = move_record_from(line);
                // What was read is written back with the same paths.
                if (move_record_from(json_loads(move_line(m))).source != m.source) __builtin_trap();
            } else if (kind == "failed") {
                (void)failure_record_from(line);
            } else if (kind == "begin") {
                const BeginRecord b = begin_record_from(line);
                if (begin_record_from(json_loads(begin_line(b))).target != b.target) __builtin_trap();
            }
        }
        (void)standing_moves(lines.lines);
        if (!lines.lines.empty()) (void)run_sequence(lines.lines.front());
        check_known_format(lines, "fuzz.jsonl");
    } catch (const ValueError&) {}
    try {
        (void)summarise_manifest_text(text, "fuzz.jsonl");
    } catch (const ValueError&) {}
    return 0;
}
