// Halfwords, registers and a stack word through the nanoMIPS front end of a MIPS thread whose
// core reports nanoMIPS (with or without the subset), decoded with and without tracing. The
// front end must read only the request's bytes (the buffer is cut to the bytes the input gives,
// in memory of its own), answer a length of 2, 4 or 6 within them, the nanoMIPS ISA mode before
// and after, and flow flags of one kind; a ".word" fallback is two bytes and has no flow.
//
// Input: byte 0 the setting (bit 0 little-endian, bit 1 the subset, bit 2 capitals, bit 3 the
// stack word's memory is missing, bits 4-5 the halfwords given less one: 1 to 3, bit 6 a 32-bit
// instruction address); then the instruction address, sp, the stack word and registers 1 to 28
// and 30, 31 (four bytes each, little-endian; missing bytes read 0); the rest is the halfwords.
// The seeds are the project's nanoMIPS assembler output behind a few register files.

#include "fuzz/fuzz_input.h"
#include "fuzz/mips_model_thread.h"

#include "debug/threads/mips/nanomips_disassembler.h"
#include "targets/mips_register_blocks.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr std::uint32_t kFlowKinds =
    DISASM_BRANCH | DISASM_CALL | DISASM_RETURN | DISASM_EXCEPTION_RETURN | DISASM_TRAP;

void CheckResult(bool accepted, const DisassemblyResult& result, std::uint32_t given,
                 bool tracing) {
    fuzz::check(result.isaMode == Dis_nanoMIPS::kIsaMode, "an ISA mode other than nanoMIPS");
    fuzz::check(result.nextIsaMode == Dis_nanoMIPS::kIsaMode,
                "a next ISA mode other than nanoMIPS");
    fuzz::check(!result.lines.empty() && !result.lines[0].mnemonic.empty(), "no mnemonic");
    if (!accepted) {
        fuzz::check(result.size == 2, "a .word of other than two bytes");
        fuzz::check(result.flowFlags == 0, "a .word with flow flags");
        fuzz::check(result.lines[0].mnemonic == ".word" || result.lines[0].mnemonic == ".WORD",
                    "a refused instruction that is no .word");
        return;
    }
    fuzz::check(result.size == 2 || result.size == 4 || result.size == 6,
                "a length other than 2, 4 or 6");
    fuzz::check(result.size <= given, "an instruction longer than the bytes given");
    fuzz::check(result.longForm == (result.size > 2 ? 1 : 0), "a long form that is not the size's");
    const std::uint32_t kind = result.flowFlags & kFlowKinds;
    fuzz::check((kind & (kind - 1)) == 0, "more than one flow kind");
    fuzz::check((kind != 0) == ((result.flowFlags & DISASM_FLOW_CONTROL) != 0),
                "a flow kind without flow control, or the reverse");
    const std::uint32_t targetFlags =
        result.flowFlags & (DISASM_TARGET_UNKNOWN | DISASM_TARGET_IS_NEXT);
    if (!tracing) {
        fuzz::check(targetFlags == 0, "target flags without tracing");
    } else {
        fuzz::check(targetFlags != (DISASM_TARGET_UNKNOWN | DISASM_TARGET_IS_NEXT),
                    "a target both unresolved and next");
        fuzz::check((result.flowFlags & DISASM_TARGET_IS_NEXT) == 0 ||
                        (result.flowFlags & DISASM_TRAP) != 0,
                    "a following-instruction target of no trap");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    const std::uint8_t setting = input.byte();
    const bool littleEndian = (setting & 1) != 0;
    const std::uint32_t halfwordsGiven = 1 + ((setting >> 4) & 3) % 3;
    const std::uint32_t address = input.word() & ~1u;
    const std::uint32_t sp = input.word();
    const std::uint32_t stackWord = input.word();
    std::uint32_t registers[32] = {};
    for (std::uint32_t n = 1; n < 32; ++n) {
        registers[n] = n == 29 ? sp : input.word();
    }

    fuzz::mips_model_thread& model =
        fuzz::mips_model_thread::NanoMips(littleEndian, (setting & 2) != 0);
    xq_test::model_comms& comms = *model.comms;
    comms.memory.clear();
    comms.strictMemory = true;
    if ((setting & 8) == 0) {
        // The stack word at every word of the frames RESTORE.JRC can reach.
        for (std::uint32_t offset = 0; offset < 0x1000; offset += 4) {
            for (std::uint32_t i = 0; i < 4; ++i) {
                const std::uint32_t byte = littleEndian ? i : 3 - i;
                comms.memory[(sp + offset - 0x100 + byte) & 0xFFFFFFFFu] =
                    static_cast<std::uint8_t>(stackWord >> (8 * i));
            }
        }
    }
    const auto slots = targets::mips::block_slots(targets::mips::kCategoryGeneral, 4, false);
    std::vector<std::uint8_t> block(targets::mips::block_size(slots));
    std::size_t offset = 0;
    for (const targets::mips::block_slot& slot : slots) {
        const std::uint32_t value = slot.number < 32 ? registers[slot.number] : 0;
        std::memcpy(block.data() + offset, &value, 4);
        offset += slot.size;
    }
    comms.registerBlocks[targets::mips::kCategoryGeneral] = block;

    // The halfwords in memory of their own, cut to what the input gives.
    const std::string code = input.rest();
    const std::uint32_t bytes =
        static_cast<std::uint32_t>(std::min<std::size_t>(code.size(), 2 * halfwordsGiven));
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bytes == 0 ? 1 : bytes]);
    std::memcpy(buffer.get(), code.data(), bytes);

    CThreadMIPS32& thread = model.thread;
    Dis_nanoMIPS frontEnd(thread);
    for (const bool tracing : {false, true}) {
        DisassemblyRequest request;
        request.address = TargetAddress(address, (setting & 0x40) != 0 ? TargetAddress::kind_32
                                                                       : thread.addressKind());
        request.buffer = bytes == 0 ? nullptr : buffer.get();
        request.length = bytes;
        request.options = disassembly_options::kOpStrings |
                          (tracing ? disassembly_options::kTracing : 0) |
                          ((setting & 4) != 0 ? disassembly_options::kUpperCase : 0);
        DisassemblyResult result;
        const bool accepted = frontEnd.Disassemble(request, result);
        CheckResult(accepted, result, bytes, tracing);
    }
    // The thread forgets this input's registers.
    thread.ForgetStopTimeState();
    return 0;
}
