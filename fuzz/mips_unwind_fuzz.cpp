// A MIPS32 thread's call stack unwound over registers, code and stack memory that the input
// gives. However the code and the stack read, the stack ends within 129 frames, every frame's
// prologue and epilogue searches end, and each frame's text can be made.
//
// Input: a byte of flags (bit 0 a little-endian core, bit 1 memory that was not given cannot be
// read); the pc, the stack pointer and ra as little-endian words; a little-endian halfword L;
// L bytes of code at 0x80001000 (the fixture programs' code address); then the bytes of the
// stack from the stack pointer up. The pc and ra are taken into the code's 64 KB from
// 0x80000000, the stack pointer into the 64 KB below 0x80100000.
//
// Making a thread costs some fifty times an unwind (its register list is built name by name), so
// one thread of each byte order serves every input: its comms is given the input's target, and
// the thread forgets what it read and unwound, as at a new stop.

#include "fuzz/mips_model_thread.h"

#include "debug/callstack/mips/mips_call_stack.h"
#include "targets/mips_register_blocks.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t kCodeBase = 0x80000000u;
constexpr std::uint32_t kCodeStart = 0x80001000u;
constexpr std::uint32_t kStackTop = 0x80100000u;

std::uint32_t Word(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 15) {
        return 0;
    }
    const bool littleEndian = (data[0] & 1) != 0;
    const std::uint32_t pc = kCodeBase + Word(data + 1) % 0x10000u;
    const std::uint32_t sp = kStackTop - 0x10000u + Word(data + 5) % 0x10000u;
    const std::uint32_t ra = kCodeBase + Word(data + 9) % 0x10000u;
    std::size_t codeSize = static_cast<std::size_t>(data[13]) | std::size_t{data[14]} << 8;
    codeSize = std::min(codeSize, size - 15);
    const std::uint8_t* code = data + 15;
    const std::uint8_t* stack = code + codeSize;
    const std::size_t stackSize = std::min<std::size_t>(size - 15 - codeSize, kStackTop - sp);

    fuzz::mips_model_thread& target = fuzz::mips_model_thread::OfOrder(littleEndian);
    xq_test::model_comms& comms = *target.comms;
    comms.strictMemory = (data[0] & 2) != 0;
    for (std::size_t i = 0; i < codeSize; ++i) {
        comms.memory[kCodeStart + i] = code[i];
    }
    for (std::size_t i = 0; i < stackSize; ++i) {
        comms.memory[sp + i] = stack[i];
    }
    const auto slots = targets::mips::block_slots(targets::mips::kCategoryGeneral, 4, false);
    std::vector<std::uint8_t> block(targets::mips::block_size(slots));
    std::size_t offset = 0;
    for (const targets::mips::block_slot& slot : slots) {
        std::uint32_t value = 0;
        if (slot.number == 29) {
            value = sp;
        } else if (slot.number == 31) {
            value = ra;
        } else if (slot.number == 66) {
            value = pc;
        }
        std::memcpy(block.data() + offset, &value, 4);
        offset += slot.size;
    }
    comms.registerBlocks[targets::mips::kCategoryGeneral] = block;
    comms.pc = pc;

    CThreadMIPS32& thread = target.thread;
    CCallStack& calls = *thread.callStack();
    const std::int32_t count = calls.GetFrameCount();
    if (count < 1 || count > 129) {
        std::abort();
    }
    for (std::int32_t level = 0; level < count; ++level) {
        CStackFrame* frame = calls.SelectFrame(level);
        if (frame == nullptr) {
            break;
        }
        calls.FormatFrame(*frame, FrameTextOptions());
    }
    // The thread forgets the registers, memory and frames of this input's target, and the
    // target goes with them: every input frees what it took, so the fuzzer's leak check, which
    // looks at the whole heap when an input does not, stays quiet.
    thread.ForgetStopTimeState();
    thread.RefreshFrames();
    comms.memory.clear();
    comms.ClearCalls();
    comms.notifications.clear();
    return 0;
}
