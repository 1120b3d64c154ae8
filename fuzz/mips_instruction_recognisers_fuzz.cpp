// Bytes become MIPS code and every recogniser is asked about every instruction the walk cuts
// from it, read from the bytes and from the call stack's record of them: every answer must
// keep its promises (a transfer's result is its delay-slot flag, a stack adjust keeps its
// offset whichever sign is asked for, a store or load never names register 0, a register list
// names real registers) and the two reads must agree. The first byte chooses the setting (bits
// 0-3: the ISA word, one of the MIPS instruction sets; bit 4: big-endian; bit 5: the thread has
// 64-bit registers; bit 6: the operating system saves contexts through k0); the rest is code.
// The seeds are the .text of the unwind fixture in several instruction sets.

#include "fuzz/fuzz_input.h"

#include "debug/callstack/instruction_record.h"
#include "debug/callstack/mips/mips_instruction_predicates.h"
#include "debug/callstack/mips/mips_instruction_recognisers.h"
#include "debug/callstack/mips/mips_instruction_walk.h"
#include "debug/targets/os_info.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace mips_unwind;

constexpr std::uint32_t kRecogniserFuzzIsas[16] = {
    0x1000000, 0x2000000, 0x10000000, 0x6000000, 0x7000000, 0x3000000, 0x4000000, 0x8000000,
    0x9000000, 0x5000000, 0xA000000,  0xD000000, 0xE000000, 0x3000000, 0x1000000, 0x100};

void recogniser_fuzz_ask(const MipsInstruction& insn, const COSInfo* os) {
    bool delay = false;
    std::int32_t reg = -1;
    std::int32_t offset = 0;
    IsJumpAndLink(insn, &delay);
    IsBranchAndLink(insn, &delay);
    IsPcReadIdiom(insn);
    IsRegisterJump(insn);
    IsReturnToRa(insn, &delay);
    IsExceptionReturn(insn);
    IsMoveFpSp(insn);
    IsMoveSpFp(insn);
    if (!IsAddFpSp(insn, &offset)) {
        fuzz::check(offset == 0, "a frame-pointer add that does not match sets an offset");
    }
    if (IsMips16FrameSetup(insn, &reg, &offset) || IsMips16MoveSpReg(insn, &reg) ||
        IsReadEpc(insn, &reg)) {
        fuzz::check(reg >= 0 && reg < 32, "a register outside 0 to 31");
    }
    const int step = GetGpSetupStep(insn);
    fuzz::check(step >= 0 && step <= 3, "a gp set-up step outside 0 to 3");

    std::int32_t allocation = 0x7FFFFFFF;
    std::int32_t release = 0x7FFFFFFF;
    const bool allocates = IsStackAdjust(insn, false, &allocation);
    const bool releases = IsStackAdjust(insn, true, &release);
    fuzz::check(allocation == release, "a stack adjust's offset depends on the sign asked for");
    if (allocation != 0x7FFFFFFF) {
        fuzz::check(allocates != releases, "a stack adjust is both or neither");
        fuzz::check(allocates == (allocation < 0), "an allocation that is not negative");
    }
    MemoryAccess access;
    if (IsRegisterStore(insn, &access) || IsRegisterLoad(insn, &access)) {
        fuzz::check(access.reg > 0 && access.reg < 32, "a store or load of register 0");
        fuzz::check(access.base >= 0 && access.base <= 34, "a base that is no register");
    }
    for (bool save : {true, false}) {
        RegisterListSave list;
        if (DecodeRegisterListSave(insn, save, &list)) {
            fuzz::check(list.step == 4 || list.step == -4, "a register list's step");
            fuzz::check((list.mask1 & list.mask2) == 0 && ((list.mask1 | list.mask2) & 1u) == 0,
                        "a register list names a register twice, or register 0");
        }
    }
    bool transferDelay = true;
    fuzz::check(IsControlTransfer(insn, &transferDelay) == transferDelay,
                "a transfer's answer is not its delay-slot flag");
    fuzz::check(ClassifyPrologueInstruction(insn, os) <= 3, "a prologue score above 3");
    IsScanStopInstruction(insn);
    IsEpilogueInstruction(insn);
    IsStackFrameAccess(insn);
    IsCallInstruction(insn);
    IsReturnInstruction(insn);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t setting = data[0];
    const std::uint32_t isa = kRecogniserFuzzIsas[setting & 0xF];
    const bool bigEndian = (setting & 0x10) != 0;
    const bool wide = (setting & 0x20) != 0;
    COSInfo os;
    os.osVariant = (setting & 0x40) != 0 ? 4 : 0;
    const std::vector<std::uint8_t> code(data + 1, data + size);
    const auto walked =
        SplitInstructions(code, isa, bigEndian, wide, SizesFromCode(code, isa, bigEndian), 4096);
    const MipsInstructionPredicates predicates(wide, &os);
    std::size_t at = 0;
    for (const auto& insn : walked) {
        fuzz::check(at + insn.length <= code.size(), "the walk ran past the code");
        recogniser_fuzz_ask(insn, &os);
        // The call stack's record of the same bytes, read as its read gives them.
        InstructionRecord record;
        record.bytes.assign(code.begin() + static_cast<std::ptrdiff_t>(at),
                            code.begin() + static_cast<std::ptrdiff_t>(at + insn.length));
        record.isaMode = isa;
        record.bigEndian = bigEndian;
        const MipsFamily family = FamilyOfIsa(isa);
        if (!bigEndian && insn.length == 4 && family != MipsFamily::Classic &&
            family != MipsFamily::Release6 && family != MipsFamily::Other) {
            std::swap(record.bytes[0], record.bytes[2]);
            std::swap(record.bytes[1], record.bytes[3]);
        }
        const MipsInstruction fromRecord = predicates.Instruction(record);
        fuzz::check(fromRecord.word == insn.word && fromRecord.third == insn.third,
                    "the record's word differs from the code's");
        bool delay = false;
        predicates.IsControlTransfer(record, delay);
        fuzz::check(predicates.ClassifyPrologueInstruction(record) ==
                        ClassifyPrologueInstruction(insn, &os),
                    "the record's prologue score differs");
        at += insn.length;
    }
    // Every size the walk may be handed; none is 0.
    for (std::uint8_t minimum : {0, 2, 4}) {
        for (std::uint8_t maximum : {4, 6}) {
            fuzz::check(UnwindInstructionSize({minimum, maximum}, setting) != 0,
                        "an instruction size of 0");
        }
    }
    return 0;
}
