// Bytes of any kind as a Korva RAW trace file beside a fixed header that traces every hardware
// thread, profiled for each thread: every result is one of the codes 0 to 6, and a profile that
// was built has every frame of every task closed.

#include "fuzz/fuzz_input.h"

#include "debug/comms/description_head.h"
#include "debug/profilers/trace_profile/korva_raw_trace_profiler.h"
#include "debug/profilers/trace_profile/profiler_trace_profile.h"
#include "foundation/tests/support/scratch_directory.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

namespace {

const std::string& ScratchFile() {
    static test_support::scratch_directory scratch;
    static const std::string path = scratch.path() + "fuzzed.raw";
    return path;
}

// Every thread traced, with bit 1 of its TTCTRL.
void WriteHeader(const std::string& raw) {
    KorvaTraceRegisterSnapshot registers;
    registers.words[KorvaTraceRegisterSnapshot::VERSION_NO] = KorvaTraceRegisterSnapshot::kVersion;
    for (unsigned t = 0; t < 4; ++t) {
        registers.words[KorvaTraceRegisterSnapshot::TTCTRL_T0 + 2 * t] = 0x602;
    }
    WriteHeaderFile(raw, registers.ToText(""));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string& raw = ScratchFile();
    static const bool header = (WriteHeader(raw), true);
    (void)header;
    {
        std::ofstream out(raw, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    for (unsigned thread = 0; thread < 4; ++thread) {
        CProfilerTraceProfile profile;
        korva_raw_profile::HeaderWords words{};
        const int result =
            ProfileRawTraceFile(thread, DescriptionHead{}, profile, words, raw, nullptr);
        fuzz::check(result >= 0 && result <= 6, "a result outside 0 to 6");
        if (result == 0 || result == 3 || result == 6) {
            for (const auto& context : profile.tasks.All()) {
                fuzz::check(context.second->stack.Frames().empty(), "a frame left open");
            }
        }
    }
    return 0;
}
