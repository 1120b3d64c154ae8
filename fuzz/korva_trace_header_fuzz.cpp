// Any bytes as a raw trace file's header file: reading always succeeds on a stream that opened,
// a word is not 0 only when a line of the form "name = value" names it, and the snapshot read
// writes a header that reads back to the same words, the version aside.

#include "fuzz/fuzz_input.h"

#include "debug/trace/korva_trace_register_snapshot.h"

#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

namespace {

const char* const register_names[KorvaTraceRegisterSnapshot::kWords] = {
    "VERSION_NO",   "GTEXEC",       "PERF_CNT_0", "PERF_CNT_1", "PERF_CHANNEL_0", "PERF_CHANNEL_1",
    "PERF_ICORE_0", "PERF_ICORE_1", "TTCTRL_T0",  "TTEXEC_T0",  "TTCTRL_T1",      "TTEXEC_T1",
    "TTCTRL_T2",    "TTEXEC_T2",    "TTCTRL_T3",  "TTEXEC_T3",
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    KorvaTraceRegisterSnapshot snapshot;
    std::istringstream in(text);
    fuzz::check(snapshot.Read(in), "a good stream refused");
    for (unsigned i = 0; i < KorvaTraceRegisterSnapshot::kWords; ++i) {
        if (snapshot.words[i] != 0) {
            fuzz::check(text.find(register_names[i]) != std::string::npos,
                        "a word set by no line of its name");
        }
    }
    for (unsigned thread = 0; thread < 6; ++thread) {
        const std::uint32_t control = snapshot.ThreadControl(thread);
        fuzz::check(thread < 4 ? control == snapshot.words[8 + 2 * thread] : control == 0,
                    "a thread's control word from elsewhere");
        fuzz::check(snapshot.IsThreadTraceSelected(thread) == ((control & 0x600) != 0),
                    "trace selection from other bits");
    }
    const std::string written = snapshot.ToText("");
    KorvaTraceRegisterSnapshot back;
    std::istringstream again(written);
    fuzz::check(back.Read(again), "a written header refused");
    fuzz::check(back.words[0] == KorvaTraceRegisterSnapshot::kVersion, "the version not written");
    back.words[0] = snapshot.words[0];
    fuzz::check(back.words == snapshot.words, "a header that does not read back");
    fuzz::check(back.ToText("") == written, "a header written two ways");
    return 0;
}
