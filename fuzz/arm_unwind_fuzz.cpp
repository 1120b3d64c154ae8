// An ARM7 thread's call stack unwound over registers, code and stack memory that the input gives.
// Each frame's function starts at the highest of the input's function starts at or below its pc
// (the frame's own pc when none is), as an ELF symbol would give it. However the code and the
// stack read, the stack ends within 129 frames, and every frame answers for r0 to r15 only.
//
// Input: r0 to r15 as little-endian words; four function starts as little-endian words; a
// little-endian halfword L; L bytes of code at 0x10000; then the bytes of the stack from the 64 KB
// boundary at or below sp. The pc, lr and the function starts are taken into the code's 64 KB,
// sp and fp into the stack's. Bytes not given cannot be read.

#include "debug/callstack/arm/arm_call_stack.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/models/arm_thread.h"
#include "fuzz/function_start_stack.h"

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t kCode = 0x10000u;
constexpr std::size_t kHeader = 16 * 4 + 4 * 4 + 2;
// Where r0 to r15 sit in the ARM7 register context.
constexpr std::uint32_t kOffsets[16] = {0,  4,  8,  12, 16, 20, 24, 28,
                                        36, 40, 44, 48, 52, 56, 60, 32};

std::uint32_t Word(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

// The unwinder with each frame's function start taken from the input's table.
using fuzz_stack = TFunctionStartStack<CCallStack_ARM>;

ProcessorEntry Arm7Entry() {
    ProcessorEntry entry;
    entry.processorType = CThreadARM7::kProcessorType;
    return entry;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) {
        return 0;
    }
    auto comms = boost::make_shared<xq_test::model_comms>();
    comms->strictMemory = true;
    std::uint32_t registers[16];
    for (int n = 0; n < 16; ++n) {
        registers[n] = Word(data + 4 * n);
    }
    const std::uint32_t stack = registers[13] & ~0xFFFFu;
    registers[15] = kCode + registers[15] % 0x10000;
    registers[14] = kCode + registers[14] % 0x10000;
    registers[13] = stack + registers[13] % 0x10000;
    registers[11] = stack + registers[11] % 0x10000;
    std::vector<std::uint8_t> context(CThreadARM7::kContextSize);
    for (int n = 0; n < 16; ++n) {
        std::memcpy(context.data() + kOffsets[n], &registers[n], 4);
    }
    comms->registerBlocks[CGenericThread::kMainContext] = context;
    comms->pc = registers[15];
    std::vector<std::uint32_t> starts;
    for (int k = 0; k < 4; ++k) {
        starts.push_back(kCode + Word(data + 64 + 4 * k) % 0x10000);
    }
    const std::size_t codeLength = std::min<std::size_t>(
        static_cast<std::size_t>(data[80]) | static_cast<std::size_t>(data[81]) << 8,
        size - kHeader);
    comms->PutBytes(kCode, std::vector<std::uint8_t>(data + kHeader, data + kHeader + codeLength));
    comms->PutBytes(stack, std::vector<std::uint8_t>(data + kHeader + codeLength, data + size));

    CThreadARM7 thread(xq_test::model_thread::DefaultId(), comms, Arm7Entry(), nullptr, nullptr);
    fuzz_stack frames(starts, thread);
    thread.SetCallStack(&frames);
    const std::int32_t count = frames.GetFrameCount();
    if (count < 1 || count > 129) {
        std::abort();
    }
    for (std::int32_t level = 0; level < count; ++level) {
        CStackFrame* frame = frames.SelectFrame(level);
        if (frame == nullptr) {
            std::abort();
        }
        for (std::int32_t reg = -1; reg < 20; ++reg) {
            variant value;
            if (frame->ReadRegister(reg, value) != (reg >= 0 && reg < 16 && value.valid())) {
                std::abort();
            }
        }
    }
    thread.SetCallStack(nullptr);
    return 0;
}
