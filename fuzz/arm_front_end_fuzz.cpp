// The ARM front end of an ARM7 thread over a word, the register context (CPSR and every bank)
// and one word of memory that the input gives, with the input's option bits. Whatever they are,
// every word decodes into one line of 4 bytes in ARM mode, a word without a form as "dc.l" with
// the word in operand 1, the flow flags are those of a branch, call, return or exception return
// or none, and the same input decodes the same way again. The front end reads only the 4 bytes
// of the request, which sit at its end in a buffer of their own.
//
// Input: the 148 bytes of the ARM7 register context; then little-endian words: the instruction,
// its address, the option bits, a memory address and the memory word there. Other memory cannot
// be read.

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/models/arm_disassembler.h"
#include "debug/threads/models/arm_thread.h"

#include <boost/make_shared.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kContext = CThreadARM7::kContextSize;
constexpr std::size_t kInput = kContext + 5 * 4;
constexpr std::uint32_t kFlowKinds =
    DISASM_BRANCH | DISASM_CALL | DISASM_RETURN | DISASM_EXCEPTION_RETURN;

std::uint32_t Word(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
           static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
}

ProcessorEntry Arm7Entry() {
    ProcessorEntry entry;
    entry.processorType = CThreadARM7::kProcessorType;
    return entry;
}

bool SameResult(const DisassemblyResult& a, const DisassemblyResult& b) {
    if (a.size != b.size || a.flowFlags != b.flowFlags || a.isaMode != b.isaMode ||
        a.lines.size() != b.lines.size()) {
        return false;
    }
    for (std::size_t n = 0; n < a.lines.size(); ++n) {
        const DisassembledLine& x = a.lines[n];
        const DisassembledLine& y = b.lines[n];
        if (x.mnemonic != y.mnemonic || x.operands.size() != y.operands.size()) {
            return false;
        }
        for (std::size_t k = 0; k < x.operands.size(); ++k) {
            const OperandText& p = x.operands[k];
            const OperandText& q = y.operands[k];
            if (p.text != q.text || p.address1 != q.address1 || p.value1 != q.value1 ||
                p.address2 != q.address2 || p.value2 != q.value2) {
                return false;
            }
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kInput) {
        return 0;
    }
    auto comms = boost::make_shared<xq_test::model_comms>();
    comms->strictMemory = true;
    comms->registerBlocks[CGenericThread::kMainContext] =
        std::vector<std::uint8_t>(data, data + kContext);
    const std::uint8_t* words = data + kContext;
    const std::uint32_t instruction = Word(words);
    const std::uint32_t address = Word(words + 4) & ~3u;
    const std::uint32_t options = Word(words + 8);
    const std::uint32_t memoryAddress = Word(words + 12);
    comms->PutBytes(memoryAddress, std::vector<std::uint8_t>(words + 16, words + 20));
    comms->pc = address;

    CThreadARM7 thread(xq_test::model_thread::DefaultId(), comms, Arm7Entry(), nullptr, nullptr);
    auto* handed = dynamic_cast<Dis_Arm*>(&thread.GetDisassembler());
    if (handed == nullptr) {
        std::abort();
    }
    Dis_Arm& front = *handed;
    // The request's bytes end the allocation, so that a read past them is caught.
    std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[4]);
    for (int n = 0; n < 4; ++n) {
        bytes[n] = static_cast<std::uint8_t>(instruction >> (8 * n));
    }
    DisassemblyRequest request;
    request.address = TargetAddress(address, TargetAddress::kind_32);
    request.buffer = bytes.get();
    request.length = 4;
    request.options = options;
    DisassemblyResult first;
    DisassemblyResult again;
    if (!front.Disassemble(request, first) || !front.Disassemble(request, again) ||
        !SameResult(first, again)) {
        std::abort();
    }
    if (first.size != 4 || first.isaMode != Dis_Arm::kIsaMode || first.lines.size() != 1) {
        std::abort();
    }
    const std::uint32_t flow = first.flowFlags;
    if (flow != 0 && (flow & ~kFlowKinds) != DISASM_FLOW_CONTROL) {
        std::abort();
    }
    if ((options & disassembly_options::kTracing) == 0 && flow != 0) {
        std::abort();
    }
    const DisassembledLine& line = first.lines[0];
    if (line.mnemonic == directive_texts::kLong) {
        char text[16];
        std::snprintf(text, sizeof(text), "0x%x", instruction);
        const bool shown = (options & disassembly_options::kOpStrings) == 0 ||
                           (line.operands.size() == 2 && line.operands[0].text.empty() &&
                            line.operands[1].text == text);
        if (!shown || flow != 0) {
            std::abort();
        }
    }
    return 0;
}
