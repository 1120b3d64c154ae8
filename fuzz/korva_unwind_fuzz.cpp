// A Korva thread's call stack unwound over registers, code and stack memory that the input
// gives. Each frame's function starts at the highest of the input's function starts at or below
// its pc (the frame's own pc when none is), as an ELF symbol would give it. However the code and
// the stack read, the stack ends within 129 frames, every frame's registers can be read, and a
// saved context is read wherever the frame pointer leads.
//
// Input: a byte of flags (bits 0 and 1 choose the core: a later one, the second generation
// (whose kernel call sites are saved-context frames), the first generation, or a core with the
// extended context layout); the pc, the stack pointer, the frame pointer and D1.4 as
// little-endian words; four function starts as little-endian words; a little-endian halfword L;
// L bytes of code at 0x80000000; then the bytes of the stack from 0x20000000. Addresses in the
// code are taken into its 64 KB, the stack pointer and the frame pointer into the stack's 64 KB.
// Bytes not given cannot be read.

#include "debug/callstack/korva/korva_call_stack.h"
#include "debug/callstack/korva/tests/korva_test_thread.h"
#include "fuzz/function_start_stack.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

constexpr std::uint32_t kCode = 0x80000000u;
constexpr std::uint32_t kStack = 0x20000000u;
constexpr std::uint32_t kTypes[] = {0x1200, 0x1100, 0x1000, 0x1300};

std::uint32_t Word(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// The unwinder with each frame's function start taken from the input's table.
using fuzz_stack = TFunctionStartStack<CCallStack_Korva>;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 35) {
        return 0;
    }
    xq_test::korva_target target(kTypes[data[0] & 3]);
    target.thread.extendedLayout = (data[0] & 3) == 3;
    std::vector<std::uint32_t> starts;
    for (int k = 0; k < 4; ++k) {
        starts.push_back(kCode + Word(data + 17 + 4 * k) % 0x10000);
    }
    const std::size_t codeLength = std::min<std::size_t>(
        static_cast<std::size_t>(data[33]) | static_cast<std::size_t>(data[34]) << 8, size - 35);
    target.comms->PutBytes(kCode, std::vector<std::uint8_t>(data + 35, data + 35 + codeLength));
    target.comms->PutBytes(kStack, std::vector<std::uint8_t>(data + 35 + codeLength, data + size));
    target.thread.SetLiveRegisters(
        kCode + Word(data + 1) % 0x10000, kStack + Word(data + 5) % 0x10000,
        kStack + Word(data + 9) % 0x10000, kCode + Word(data + 13) % 0x10000);

    fuzz_stack stack(starts, target.thread, 16, 8);
    target.thread.SetCallStack(&stack);
    const std::int32_t count = stack.GetFrameCount();
    if (count < 1 || count > 129) {
        std::abort();
    }
    for (std::int32_t level = 0; level < count; ++level) {
        auto* frame = dynamic_cast<CStackFrame_Korva*>(stack.SelectFrame(level));
        if (frame == nullptr) {
            std::abort();
        }
        for (std::int32_t id : {80, 83, 116, 48, 49, 55, 64, 40, 200}) {
            variant value;
            frame->ReadRegister(id, value, 8);
        }
    }
    target.thread.SetCallStack(nullptr);
    return 0;
}
