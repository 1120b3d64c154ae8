#include "disasm/micromips/micromips_decoder.h"

#include "disasm/carbon_disassembler_model.h"
#include "disasm/micromips/micromips_opcode_table.h"

namespace disasm {
namespace {

using Status = CarbonDisassemblerIF::Status;
using FlowKind = CarbonDisassemblerIF::FlowKind;

constexpr std::uint32_t MicroMipsIsaField = 0xFF000000u;

// The mode words the decoder serves: the four microMIPS sets, each with or without DSP.
constexpr std::uint32_t micromips_modes[] = {0x3000000, 0x3000008, 0x4000000, 0x4000008,
                                             0x8000000, 0x8000008, 0x9000000, 0x9000008};
// The representative words counted by GetNumSupportedModes.
constexpr std::uint32_t micromips_representative_modes[] = {0x3000000, 0x3000008, 0x4000000,
                                                            0x4000008, 0x8000000, 0x9000000};

// The instruction entry of a 16-bit unit or a 32-bit word, as the queries report the walk: an
// entry without formatter still names its instruction for the flow and target rules.
Status FindMicroMips(std::uint32_t isaMode, std::uint32_t value, bool is16,
                     const OpcodeEntry*& entry, bool forFormatting) {
    entry = nullptr;
    switch (WalkMicroMipsOpcode(value, is16, isaMode, entry)) {
    case 0:
        return CarbonDisassemblerIF::OK;
    case WalkReserved:
        return CarbonDisassemblerIF::NO_INSTRUCTION;
    case WalkNoFormatter:
        return forFormatting || entry == nullptr ? CarbonDisassemblerIF::ERROR
                                                 : CarbonDisassemblerIF::OK;
    default:
        return CarbonDisassemblerIF::UNSUPPORTED_MODE;
    }
}

std::int64_t MmSignExtend(std::uint64_t value, unsigned bits) {
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    const std::uint64_t field = value & ((sign << 1) - 1);
    return static_cast<std::int64_t>((field ^ sign) - sign);
}

// The kind and fall-through length of a transfer of control, by instruction id; NOT_FLOW with
// length 0 for everything else (and for bgeuc and bltuc with A zero, which write nothing).
struct MicroMipsFlow {
    FlowKind kind;
    unsigned length;
};

MicroMipsFlow FlowOf(std::uint32_t id, std::uint32_t value) {
    const std::uint32_t a = (value >> 21) & 31;
    const std::uint32_t b = (value >> 16) & 31;
    switch (id) {
    case 9:
    case 10:
    case 14:
    case 23:
        return {CarbonDisassemblerIF::BRANCH_WITH_SLOT, 2};
    case 64:
    case 66:
    case 67:
    case 68:
    case 69:
    case 70:
    case 71:
    case 73:
    case 74:
    case 76:
    case 108:
    case 281:
        return {CarbonDisassemblerIF::BRANCH_WITH_SLOT, 4};
    case 12:
    case 13:
    case 17:
    case 19:
    case 20:
    case 21:
        return {CarbonDisassemblerIF::CALL, 6};
    case 22:
    case 72:
    case 75:
    case 109:
        return {CarbonDisassemblerIF::CALL, 8};
    case 110:
    case 111:
        return {a != 0 ? CarbonDisassemblerIF::CALL : CarbonDisassemblerIF::BRANCH, 8};
    case 18:
    case 450:
    case 466:
    case 467:
        return {CarbonDisassemblerIF::CALL, 4};
    case 537:
        return {CarbonDisassemblerIF::CALL, 2};
    case 24:
    case 538:
        return {CarbonDisassemblerIF::RETURN, 2};
    case 25:
    case 528:
    case 529:
    case 536:
    case 541:
        return {CarbonDisassemblerIF::BRANCH, 2};
    case 11:
    case 15:
    case 282:
    case 439:
    case 440:
    case 441:
    case 442:
    case 445:
    case 446:
    case 449:
        return {CarbonDisassemblerIF::BRANCH, 4};
    case 451:
        // jialc (beqzc of register 0) links.
        return {a == 0 ? CarbonDisassemblerIF::CALL : CarbonDisassemblerIF::BRANCH, 4};
    case 443:
    case 444:
        // bnezalc and beqzalc link.
        return {b == 0 && a != 0 ? CarbonDisassemblerIF::CALL : CarbonDisassemblerIF::BRANCH, 4};
    case 447:
    case 448:
        if (a == 0)
            return {CarbonDisassemblerIF::NOT_FLOW, 0};
        // The linking compact branches against zero or against themselves.
        return {b != 0 && b != a ? CarbonDisassemblerIF::BRANCH : CarbonDisassemblerIF::CALL, 4};
    case 452:
        // jic (bnezc of register 0) jumps.
        return {CarbonDisassemblerIF::BRANCH, 4};
    case 96:
    case 103:
        return {CarbonDisassemblerIF::EXCEPTION_RETURN, 4};
    default:
        return {CarbonDisassemblerIF::NOT_FLOW, 0};
    }
}

Status ApplyFlow(const OpcodeEntry& entry, std::uint32_t value, std::uint64_t address,
                 FlowKind& flowKind, std::uint64_t& fallThrough) {
    const MicroMipsFlow flow = FlowOf(entry.id, value);
    if (flow.length != 0) {
        flowKind = flow.kind;
        fallThrough = address + flow.length;
    } else if (entry.id != 447 && entry.id != 448) {
        flowKind = CarbonDisassemblerIF::NOT_FLOW;
    }
    return CarbonDisassemblerIF::OK;
}

// Whether an id is a transfer of the 16-bit forms, which the 32-bit target rules refuse.
bool IsTransfer16(std::uint32_t id) {
    switch (id) {
    case 9:
    case 10:
    case 14:
    case 17:
    case 18:
    case 23:
    case 24:
    case 25:
    case 528:
    case 529:
    case 536:
    case 537:
    case 538:
    case 541:
        return true;
    default:
        return false;
    }
}

// Whether an id is a transfer of the 32-bit forms, which the 16-bit target rules refuse.
bool IsTransfer32(std::uint32_t id) {
    return (id >= 11 && id <= 13) || id == 15 || (id >= 19 && id <= 22) || id == 64 ||
           (id >= 66 && id <= 76) || (id >= 108 && id <= 111) || id == 281 || id == 282 ||
           (id >= 439 && id <= 452) || id == 466 || id == 467;
}

// A clear bit 0 of the target leaves microMIPS, unless the condition was not evaluated.
void MarkIsaSwitch(std::uint64_t target, CarbonDisassemblerIF::TargetKind& targetKind) {
    if (targetKind == CarbonDisassemblerIF::TARGET_KNOWN && (target & 1) == 0)
        targetKind = CarbonDisassemblerIF::TARGET_ISA_SWITCH;
}

} // namespace

MicroMipsDisassembler::MicroMipsDisassembler() : MipsIsaDisassemblerIF(2, 0x80318) {}

bool MicroMipsDisassembler::GetIsaDescription(const std::uint32_t& isaMode, std::string& text) {
    switch (isaMode & MicroMipsIsaField) {
    case 0x3000000:
        text += "ISA : MICROMIPS32 ";
        break;
    case 0x4000000:
        text += "ISA : MICROMIPS64 ";
        break;
    case 0x8000000:
        text += "ISA : MICROMIPS32R6 ";
        break;
    case 0x9000000:
        text += "ISA : MICROMIPS64R6 ";
        break;
    default:
        return false;
    }
    if ((isaMode & 0x8) != 0)
        text += "<ASE:MIPS DSP> ";
    return true;
}

bool MicroMipsDisassembler::IsSupported(std::uint32_t isaMode) {
    for (std::uint32_t mode : micromips_modes)
        if (mode == isaMode)
            return true;
    return false;
}

int MicroMipsDisassembler::GetNumSupportedModes() {
    int count = 0;
    for (std::uint32_t mode : micromips_representative_modes)
        count += IsSupported(mode) ? 1 : 0;
    return count;
}

bool MicroMipsDisassembler::IsLongInstruction(std::uint16_t firstUnit) {
    return MicroMipsIs32BitInstruction(firstUnit);
}

Status MicroMipsDisassembler::Format(std::uint32_t isaMode, std::uint32_t value, bool is16,
                                     std::uint64_t address, std::uint64_t& nextAddress,
                                     std::string& opcodeText, std::string& instructionText,
                                     CarbonDisassemblerModelIF& model) {
    const OpcodeEntry* entry = nullptr;
    const Status found = FindMicroMips(isaMode, value, is16, entry, true);
    if (found != CarbonDisassemblerIF::OK)
        return found;
    if (entry->mnemonic == nullptr || entry->next.formatter == nullptr)
        return CarbonDisassemblerIF::ERROR;
    ActiveRegisterNamingScope names(naming_);
    return entry->next.formatter(entry->id, value, entry->mnemonic, address, opcodeText,
                                 instructionText, nextAddress, model);
}

Status MicroMipsDisassembler::Disassemble32(std::uint32_t isaMode, std::uint32_t word,
                                            std::uint64_t address, std::uint64_t& nextAddress,
                                            std::string& opcodeText, std::string& instructionText,
                                            CarbonDisassemblerModelIF& model) {
    return Format(isaMode, word, false, address, nextAddress, opcodeText, instructionText, model);
}

Status MicroMipsDisassembler::Disassemble16(std::uint32_t isaMode, std::uint16_t unit,
                                            std::uint64_t address, std::uint64_t& nextAddress,
                                            std::string& opcodeText, std::string& instructionText,
                                            CarbonDisassemblerModelIF& model) {
    return Format(isaMode, unit, true, address, nextAddress, opcodeText, instructionText, model);
}

Status MicroMipsDisassembler::GetFlowInfo32(std::uint32_t isaMode, std::uint32_t word,
                                            FlowKind& flowKind, std::uint64_t address,
                                            std::uint64_t& fallThrough) {
    const OpcodeEntry* entry = nullptr;
    const Status found = FindMicroMips(isaMode, word, false, entry, false);
    if (found != CarbonDisassemblerIF::OK)
        return found;
    return ApplyFlow(*entry, word, address, flowKind, fallThrough);
}

Status MicroMipsDisassembler::GetFlowInfo16(std::uint32_t isaMode, std::uint16_t unit,
                                            FlowKind& flowKind, std::uint64_t address,
                                            std::uint64_t& fallThrough) {
    const OpcodeEntry* entry = nullptr;
    const Status found = FindMicroMips(isaMode, unit, true, entry, false);
    if (found != CarbonDisassemblerIF::OK)
        return found;
    return ApplyFlow(*entry, unit, address, flowKind, fallThrough);
}

Status MicroMipsDisassembler::SetRegisterNames(std::uint32_t gprScheme, std::uint32_t fprScheme) {
    return naming_.Select(gprScheme, fprScheme);
}

Status MicroMipsDisassembler::GetBranchTarget32(std::uint32_t isaMode, std::uint32_t word,
                                                std::uint64_t address,
                                                CarbonDisassemblerModelIF& model,
                                                std::uint64_t& target, TargetKind& targetKind) {
    const OpcodeEntry* entry = nullptr;
    const Status found = FindMicroMips(isaMode, word, false, entry, false);
    if (found != CarbonDisassemblerIF::OK)
        return found;
    const std::uint32_t id = entry->id;
    if (IsTransfer16(id))
        return CarbonDisassemblerIF::ERROR;
    target |= 1;
    const std::uint64_t base = (address | 1) + 4;
    const std::uint32_t a = (word >> 21) & 31;
    const std::uint32_t b = (word >> 16) & 31;
    const std::uint64_t t16 = base + static_cast<std::uint64_t>(MmSignExtend(word, 16) * 2);
    const std::uint64_t t21 = base + static_cast<std::uint64_t>(MmSignExtend(word, 21) * 2);
    const std::uint64_t t26 = base + static_cast<std::uint64_t>(MmSignExtend(word, 26) * 2);
    auto take = [&](bool taken, std::uint64_t to) {
        if (taken)
            target = to;
    };
    auto r = [&](std::uint32_t index) { return model.ReadGpr(index); };
    auto s = [&](std::uint32_t index) { return model.ReadGprSigned(index); };
    switch (id) {
    case 70:
        take(r(a) == r(b), t16);
        break;
    case 76:
        take(r(a) != r(b), t16);
        break;
    case 11:
        take(r(b) == 0, t16);
        break;
    case 15:
        take(r(b) != 0, t16);
        break;
    case 71:
    case 72:
    case 12:
        take(s(b) >= 0, t16);
        break;
    case 74:
    case 75:
    case 13:
        take(s(b) < 0, t16);
        break;
    case 64:
        take(s(b) <= 0, t16);
        break;
    case 73:
        take(s(b) > 0, t16);
        break;
    case 66:
        take(model.ReadFpConditionCode((word >> 18) & 7) == 0, t16);
        break;
    case 67:
        take(model.ReadFpConditionCode((word >> 18) & 7) == 1, t16);
        break;
    case 281:
    case 282:
        take((model.ReadDspControl() & 0x20) != 0, t16);
        break;
    case 449:
    case 450:
        target = t26;
        break;
    case 21:
    case 108:
    case 109:
        // The 128 MiB region of the next instruction; a 64-bit address keeps its upper half.
        target = (base & ~std::uint64_t{0x7FFFFFF}) + (word & 0x3FFFFFFu) * 2 + 1;
        break;
    case 22:
        target = (base & ~std::uint64_t{0xFFFFFFF}) + (word & 0x3FFFFFFu) * 4;
        break;
    case 19:
    case 20:
    case 110:
    case 111:
    case 466:
    case 467:
        target = r(b);
        break;
    case 451:
    case 452:
        if (a != 0)
            take(id == 451 ? s(a) == 0 : s(a) != 0, t21);
        else
            target = static_cast<std::uint64_t>(s(b) + MmSignExtend(word, 16));
        break;
    case 443:
    case 444: {
        if (b >= a) {
            // The overflow tests: nothing the model holds tells.
            targetKind = CarbonDisassemblerIF::TARGET_UNKNOWN;
            break;
        }
        const bool equal = b == 0 ? s(a) == 0 : s(b) == s(a);
        take(id == 444 ? equal : !equal, t16);
        break;
    }
    case 445:
        if (a != 0)
            take(b == 0 ? s(a) <= 0 : b == a ? s(b) >= 0 : s(b) >= s(a), t16);
        break;
    case 446:
        if (a != 0)
            take(b == 0 ? s(a) > 0 : b == a ? s(b) < 0 : s(b) < s(a), t16);
        break;
    case 447:
        if (a != 0)
            take(b == 0 ? s(a) <= 0 : b == a ? s(b) >= 0 : r(b) >= r(a), t16);
        break;
    case 448:
        if (a != 0)
            take(b == 0 ? s(a) > 0 : b == a ? s(b) < 0 : r(b) < r(a), t16);
        break;
    case 96:
        target = model.ReadCp0Register(Cp0Depc);
        break;
    case 103:
        target = model.ReadCp0Register((model.ReadCp0Register(Cp0Status) & 4) != 0 ? Cp0ErrorEpc
                                                                                   : Cp0Epc);
        break;
    case 68:
    case 69:
    case 439:
    case 440:
    case 441:
    case 442:
        targetKind = CarbonDisassemblerIF::TARGET_UNKNOWN;
        break;
    default:
        break;
    }
    MarkIsaSwitch(target, targetKind);
    return CarbonDisassemblerIF::OK;
}

Status MicroMipsDisassembler::GetBranchTarget16(std::uint32_t isaMode, std::uint16_t unit,
                                                std::uint64_t address,
                                                CarbonDisassemblerModelIF& model,
                                                std::uint64_t& target, TargetKind& targetKind) {
    const OpcodeEntry* entry = nullptr;
    const Status found = FindMicroMips(isaMode, unit, true, entry, false);
    if (found != CarbonDisassemblerIF::OK)
        return found;
    const std::uint32_t id = entry->id;
    if (IsTransfer32(id))
        return CarbonDisassemblerIF::ERROR;
    target |= 1;
    const std::uint64_t base = (address | 1) + 2;
    const std::uint32_t three = (unit >> 7) & 7;
    const std::uint32_t r = three < 2 ? 16 + three : three;
    switch (id) {
    case 9:
    case 541:
        target = base + static_cast<std::uint64_t>(MmSignExtend(unit, 10) * 2);
        break;
    case 10:
    case 528:
        if (model.ReadGpr(r) == 0)
            target = base + static_cast<std::uint64_t>(MmSignExtend(unit, 7) * 2);
        break;
    case 14:
    case 529:
        if (model.ReadGpr(r) != 0)
            target = base + static_cast<std::uint64_t>(MmSignExtend(unit, 7) * 2);
        break;
    case 17:
    case 18:
    case 23:
    case 25:
        target = model.ReadGpr(unit & 31);
        break;
    case 536:
    case 537:
        target = model.ReadGpr((unit >> 5) & 31);
        break;
    case 24:
    case 538:
        target = model.ReadGpr(31);
        break;
    default:
        break;
    }
    MarkIsaSwitch(target, targetKind);
    return CarbonDisassemblerIF::OK;
}

} // namespace disasm
