// A Jov thread's call stack unwound from the return-stack block its core gives. Whatever the
// block holds, the walk ends within the eight slots' reach (a top of 8 lets the slot index wrap
// twice: 17 frames at most), every caller frame holds the return
// address and argument pointer of one slot (with that slot's status word exactly where the core
// saves one), and its text shows those words.
//
// Input (little-endian): a byte choosing the core (even: a Jov 230, which saves no status word;
// odd: a Jov 310), then the return-stack block the core answers (as much of it as the input
// holds; a block of any other length than the core's is refused).

#include "debug/callstack/jov/jov_call_stack.h"
#include "debug/tests/support/model_comms.h"
#include "debug/threads/models/jov/jov_layout.h"
#include "debug/threads/models/jov/jov_thread.h"
#include "fuzz/fuzz_input.h"
#include "targets/jov_config.h"

#include <boost/make_shared.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Check(bool holds) {
    if (!holds) {
        std::abort();
    }
}

std::uint32_t Word(const std::vector<std::uint8_t>& block, std::size_t offset) {
    std::uint32_t word = 0;
    if (offset + 4 <= block.size()) {
        std::memcpy(&word, block.data() + offset, 4);
    }
    return word;
}

std::uint32_t RegisterOf(const CFrameInfo& info, std::int32_t reg) {
    return static_cast<std::uint32_t>(info.GetRegisterValue(reg).to_uint64());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader in(data, size);
    const bool withStatus = (in.byte() & 1) != 0;
    std::vector<std::uint8_t> block;
    while (!in.empty() && block.size() < JovReturnStack::kBlockBytes) {
        block.push_back(in.byte());
    }
    const std::size_t expected =
        withStatus ? JovReturnStack::kBlockBytes : JovReturnStack::kBlockBytesWithoutStatus;
    const bool served = block.size() >= expected;
    block.resize(expected);

    auto comms = boost::make_shared<xq_test::model_comms>();
    comms->registerBlocks[jov::kGeneralContext] = std::vector<std::uint8_t>(560);
    comms->registerBlocks[jov::kStaticConfigContext] = std::vector<std::uint8_t>(88);
    if (served) {
        comms->registerBlocks[jov::kCallStackContext] = block;
    }
    ProcessorEntry processor;
    processor.processorType = CThreadJOV::kProcessorType;
    processor.cpuInfo =
        boost::make_shared<targets::jov::config>(withStatus ? 0x0F010003 : 0x0F010002, 0, 2);
    const STPID id = STPID::ForCore(STPIDCore(VrellSerialNum(VrellSerialNum::XqSim, "1"), 0, 0));
    CThreadJOV thread(id, comms, processor, nullptr, nullptr);
    auto* stack = dynamic_cast<CCallStack_JOV*>(thread.callStack());
    Check(stack != nullptr && stack->hasStatus() == withStatus);

    const std::uint32_t count = stack->GetFrameCount();
    std::uint16_t depth = 0;
    std::memcpy(&depth, block.data(), 2);
    Check(count >= 1 && count <= 17 && count <= std::uint32_t{depth} + 1);
    Check(served || count == 1);
    CStackFrame* frame = stack->SelectFrame(0);
    Check(frame != nullptr && frame->GetText(thread, true, 16).empty());
    for (std::uint32_t n = 1; n < count; ++n) {
        frame = stack->UnwindNextFrame();
        Check(frame != nullptr);
        const CFrameInfo& info = *frame->GetFrameInfo();
        // The frame runs at the call site, the word before the slot's return address (0 for a
        // return address of 0), and its pc register is the word after that site.
        const std::uint32_t callSite = RegisterOf(info, jov_frame::kCallSite);
        const std::uint32_t argPtr = RegisterOf(info, jov_frame::kArgPtr);
        bool found = false;
        for (std::size_t k = 0; k < JovReturnStack::kSlots && !found; ++k) {
            const std::uint32_t returnAddress = Word(block, 4 + 8 * k);
            found =
                (returnAddress == 0 ? 0 : returnAddress - 1) == callSite &&
                Word(block, 8 + 8 * k) == argPtr &&
                (!withStatus || Word(block, 68 + 4 * k) == RegisterOf(info, jov_frame::kStatus));
        }
        Check(found);
        Check(info.HasRegister(jov_frame::kStatus) == withStatus);
        Check(RegisterOf(info, jov_frame::kPc) == callSite + 1);
        char arg[32];
        std::snprintf(arg, sizeof arg, "0x%05x", argPtr);
        const std::string text = frame->GetText(thread, false, 16);
        Check(text.compare(0, std::strlen(arg), arg) == 0);
        Check(frame->GetText(thread, true, 16) == "ArgPtr = " + text);
    }
    Check(stack->UnwindNextFrame() == nullptr);
    return 0;
}
