// A call stack unwound over target memory that the input gives: the toy instruction set of the
// call-stack tests (debug/tests/support/toy_call_stack.h) for code, its return-address slots for
// the stack. However the memory reads, the frame count stays within 129, every prologue and
// epilogue search ends, and each frame's text can be made.
//
// Input: a byte of flags (bit 0 returns have delay slots, bit 1 memory that was not given cannot
// be read), the pc and the stack pointer as little-endian words (each taken modulo 0x10000),
// then the bytes of memory from address 0.

#include "debug/callstack/call_stack.h"
#include "debug/tests/support/frame_thread.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/toy_call_stack.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 9) {
        return 0;
    }
    const auto word = [&](std::size_t at) {
        return static_cast<std::uint32_t>(data[at]) |
               static_cast<std::uint32_t>(data[at + 1]) << 8 |
               static_cast<std::uint32_t>(data[at + 2]) << 16 |
               static_cast<std::uint32_t>(data[at + 3]) << 24;
    };
    auto comms = boost::make_shared<xq_test::model_comms>();
    comms->strictMemory = (data[0] & 2) != 0;
    comms->pc = word(1) % 0x10000;
    comms->registers[xq_test::toy::kThreadSp] = std::uint64_t{word(5) % 0x10000};
    comms->PutBytes(0, std::vector<std::uint8_t>(data + 9, data + size));
    xq_test::frame_thread thread(comms, TargetAddress::kind_32);
    xq_test::toy_call_stack stack(thread);
    stack.delaySlots = (data[0] & 1) != 0;
    stack.analyseFrames = true;
    thread.SetCallStack(&stack);
    const std::int32_t count = stack.GetFrameCount();
    if (count < 1 || count > 129) {
        std::abort();
    }
    for (std::int32_t level = 0; level < count; ++level) {
        CStackFrame* frame = stack.SelectFrame(level);
        if (frame == nullptr) {
            break;
        }
        stack.FormatFrame(*frame, FrameTextOptions());
        TargetAddress start;
        TargetAddress end;
        const TargetAddress pc = frame->GetFrameInfo()->CallSiteValue();
        if (stack.FindEpilogueExtent(pc, start, end, 4, false) && !(start < end)) {
            std::abort();
        }
    }
    thread.SetCallStack(nullptr);
    return 0;
}
