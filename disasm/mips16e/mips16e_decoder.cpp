#include "disasm/mips16e/mips16e_decoder.h"

#include "disasm/carbon_disassembler_model.h"
#include "disasm/mips16e/mips16e_opcode_table.h"

namespace disasm {
namespace {

using Status = CarbonDisassemblerIF::Status;

constexpr std::uint32_t Mips16eMode = Mips16eIsa << Mips32IsaShift;
constexpr std::uint32_t Mips16e2Mode = Mips16e2Isa << Mips32IsaShift;
constexpr std::uint32_t Mips16eSetField = 0xFF000000u;
constexpr std::uint32_t ExtendMajor = 30;
// jrc ra, the one return without a delay slot.
constexpr std::uint32_t JrcRa = 0xE8A0;

// The instruction ids the flow and target rules look at.
enum Mips16eId : std::uint32_t {
    M16IdB = 39,
    M16IdBeqz = 40,
    M16IdBnez = 41,
    M16IdBteqz = 42,
    M16IdBtnez = 43,
    M16IdJal = 44,
    M16IdJalr = 45,
    M16IdJalrc = 46,
    M16IdJalx = 47,
    M16IdJr = 67,
    M16IdJrRa = 68,
    M16IdJrc = 69,
    M16IdJrcRa = 70,
};

// The register a 3-bit field names: s0, s1, v0 to a3.
constexpr std::uint32_t three_bit_registers[8] = {16, 17, 2, 3, 4, 5, 6, 7};

// The walk's answer as the queries report it; an entry without formatter still names its
// instruction for the flow queries (formatted is false for those).
Status FindMips16eInstruction(std::uint32_t isaMode, std::uint32_t value, bool is32,
                              const OpcodeEntry*& entry, OpcodeFormatter& formatter,
                              bool& formatted) {
    entry = nullptr;
    formatter = nullptr;
    formatted = false;
    switch (WalkMips16eOpcode(value, is32, isaMode, entry, formatter)) {
    case 0:
        formatted = true;
        return CarbonDisassemblerIF::OK;
    case WalkReserved:
        return CarbonDisassemblerIF::NO_INSTRUCTION;
    case WalkNoFormatter:
        return entry != nullptr ? CarbonDisassemblerIF::OK : CarbonDisassemblerIF::ERROR;
    default:
        return CarbonDisassemblerIF::UNSUPPORTED_MODE;
    }
}

bool IsMips16eMode(std::uint32_t isaMode) {
    const std::uint32_t set = isaMode & Mips16eSetField;
    return set == Mips16eMode || set == Mips16e2Mode;
}

std::int64_t Mips16eSext(std::uint32_t value, unsigned bits) {
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    const std::uint64_t field = value & ((sign << 1) - 1);
    return static_cast<std::int64_t>((field ^ sign) - sign);
}

} // namespace

Mips16eIsaDisassembler::Mips16eIsaDisassembler() : MipsIsaDisassemblerIF(2, 0x20) {}

bool Mips16eIsaDisassembler::GetIsaDescription(const std::uint32_t& isaMode, std::string& text) {
    switch (isaMode & Mips16eSetField) {
    case Mips16eMode:
        text += "ISA : MIPS16e ";
        return true;
    case Mips16e2Mode:
        text += "ISA : MIPS16e2 ";
        return true;
    default:
        return false;
    }
}

bool Mips16eIsaDisassembler::IsSupported(std::uint32_t isaMode) {
    return IsMips16eMode(isaMode);
}

int Mips16eIsaDisassembler::GetNumSupportedModes() {
    return IsSupported(Mips16eMode) || IsSupported(Mips16e2Mode) ? 1 : 0;
}

bool Mips16eIsaDisassembler::IsLongInstruction(std::uint16_t firstUnit) {
    return Mips16eIs32BitInstruction(firstUnit);
}

std::uint32_t Mips16eIsaDisassembler::GetDecoderId() {
    return 0x600420;
}

Status Mips16eIsaDisassembler::Format(std::uint32_t isaMode, std::uint32_t value, bool is32,
                                      std::uint64_t address, std::uint64_t& nextAddress,
                                      std::string& opcodeText, std::string& instructionText,
                                      CarbonDisassemblerModelIF& model) {
    const OpcodeEntry* entry = nullptr;
    OpcodeFormatter formatter = nullptr;
    bool formatted = false;
    const Status found = FindMips16eInstruction(isaMode, value, is32, entry, formatter, formatted);
    if (found != CarbonDisassemblerIF::OK)
        return found;
    if (!formatted || formatter == nullptr || entry->mnemonic == nullptr)
        return CarbonDisassemblerIF::ERROR;
    ActiveRegisterNamingScope names(naming_);
    return formatter(entry->id, value, entry->mnemonic, address, opcodeText, instructionText,
                     nextAddress, model);
}

Status Mips16eIsaDisassembler::Disassemble32(std::uint32_t isaMode, std::uint32_t word,
                                             std::uint64_t address, std::uint64_t& nextAddress,
                                             std::string& opcodeText, std::string& instructionText,
                                             CarbonDisassemblerModelIF& model) {
    extended_ = (word >> 27) == ExtendMajor;
    return Format(isaMode, word, true, address, nextAddress, opcodeText, instructionText, model);
}

Status Mips16eIsaDisassembler::Disassemble16(std::uint32_t isaMode, std::uint16_t unit,
                                             std::uint64_t address, std::uint64_t& nextAddress,
                                             std::string& opcodeText, std::string& instructionText,
                                             CarbonDisassemblerModelIF& model) {
    return Format(isaMode, unit, false, address, nextAddress, opcodeText, instructionText, model);
}

Status Mips16eIsaDisassembler::FlowInfo(std::uint32_t isaMode, std::uint32_t value, bool is32,
                                        FlowKind& flowKind, std::uint64_t address,
                                        std::uint64_t& fallThrough) {
    const OpcodeEntry* entry = nullptr;
    OpcodeFormatter formatter = nullptr;
    bool formatted = false;
    const Status found = FindMips16eInstruction(isaMode, value, is32, entry, formatter, formatted);
    if (found != CarbonDisassemblerIF::OK)
        return found;
    FlowKind kind = CarbonDisassemblerIF::NOT_FLOW;
    unsigned length = 0;
    const unsigned own = extended_ ? 4 : 2;
    switch (entry->id) {
    case M16IdJal:
    case M16IdJalx:
        kind = CarbonDisassemblerIF::CALL;
        length = 6;
        break;
    case M16IdJalr:
        kind = CarbonDisassemblerIF::CALL;
        length = 4;
        break;
    case M16IdJalrc:
        kind = CarbonDisassemblerIF::CALL;
        length = own;
        break;
    case M16IdJr:
    case M16IdJrRa:
        kind = CarbonDisassemblerIF::BRANCH;
        length = 4;
        break;
    case M16IdJrcRa:
        kind = !extended_ && value == JrcRa ? CarbonDisassemblerIF::RETURN
                                            : CarbonDisassemblerIF::BRANCH;
        length = own;
        break;
    case M16IdJrc:
    case M16IdB:
    case M16IdBeqz:
    case M16IdBnez:
    case M16IdBteqz:
    case M16IdBtnez:
        kind = CarbonDisassemblerIF::BRANCH;
        length = own;
        break;
    default:
        break;
    }
    flowKind = kind;
    if (kind != CarbonDisassemblerIF::NOT_FLOW)
        fallThrough = address + length;
    return CarbonDisassemblerIF::OK;
}

Status Mips16eIsaDisassembler::GetFlowInfo32(std::uint32_t isaMode, std::uint32_t word,
                                             FlowKind& flowKind, std::uint64_t address,
                                             std::uint64_t& fallThrough) {
    extended_ = (word >> 27) == ExtendMajor;
    const Status status = FlowInfo(isaMode, word, true, flowKind, address, fallThrough);
    extended_ = false;
    return status;
}

Status Mips16eIsaDisassembler::GetFlowInfo16(std::uint32_t isaMode, std::uint16_t unit,
                                             FlowKind& flowKind, std::uint64_t address,
                                             std::uint64_t& fallThrough) {
    extended_ = false;
    return FlowInfo(isaMode, unit, false, flowKind, address, fallThrough);
}

Status Mips16eIsaDisassembler::SetRegisterNames(std::uint32_t gprScheme, std::uint32_t fprScheme) {
    if (Mips32GprTable(gprScheme) == nullptr)
        return CarbonDisassemblerIF::ERROR;
    return naming_.Select(gprScheme, fprScheme);
}

Status Mips16eIsaDisassembler::BranchTarget(std::uint32_t isaMode, std::uint32_t value, bool is32,
                                            std::uint64_t address, CarbonDisassemblerModelIF& model,
                                            std::uint64_t& target, TargetKind& targetKind) {
    const OpcodeEntry* entry = nullptr;
    OpcodeFormatter formatter = nullptr;
    bool formatted = false;
    const Status found = FindMips16eInstruction(isaMode, value, is32, entry, formatter, formatted);
    if (found != CarbonDisassemblerIF::OK)
        return found;
    target |= 1;
    const std::uint64_t base = (address | 1) + (is32 ? 4 : 2);
    const std::uint32_t rx = three_bit_registers[(value >> 8) & 7];
    const std::int64_t offset =
        is32 ? Mips16eSext((value >> 16 & 31) << 12 | (value >> 21 & 63) << 6 | (value & 31) << 1,
                           17)
             : Mips16eSext((value & 0xFF) << 1, 9);
    const std::uint64_t branch = base + static_cast<std::uint64_t>(offset);
    auto take = [&](bool taken) {
        if (taken)
            target = branch;
    };
    switch (entry->id) {
    case M16IdB:
        target = is32 ? branch
                      : base + static_cast<std::uint64_t>(Mips16eSext((value & 0x7FF) << 1, 12));
        break;
    case M16IdBeqz:
        take(model.ReadGpr(rx) == 0);
        break;
    case M16IdBnez:
        take(model.ReadGpr(rx) != 0);
        break;
    case M16IdBteqz:
        take(model.ReadGpr(24) == 0);
        break;
    case M16IdBtnez:
        take(model.ReadGpr(24) != 0);
        break;
    case M16IdJal:
    case M16IdJalx: {
        if (!is32)
            return CarbonDisassemblerIF::ERROR;
        const std::uint64_t index =
            (value >> 16 & 31) << 21 | (value >> 21 & 31) << 16 | (value & 0xFFFF);
        target = (base & 0xF0000000u) + index * 4 + (entry->id == M16IdJal ? 1 : 0);
        break;
    }
    case M16IdJalr:
    case M16IdJalrc:
    case M16IdJr:
    case M16IdJrc:
        if (is32)
            return CarbonDisassemblerIF::ERROR;
        target = model.ReadGpr(rx);
        break;
    case M16IdJrRa:
    case M16IdJrcRa:
        if (is32)
            return CarbonDisassemblerIF::ERROR;
        target = model.ReadGpr(31);
        break;
    default:
        break;
    }
    if (targetKind == CarbonDisassemblerIF::TARGET_KNOWN && (target & 1) == 0)
        targetKind = CarbonDisassemblerIF::TARGET_ISA_SWITCH;
    return CarbonDisassemblerIF::OK;
}

Status Mips16eIsaDisassembler::GetBranchTarget32(std::uint32_t isaMode, std::uint32_t word,
                                                 std::uint64_t address,
                                                 CarbonDisassemblerModelIF& model,
                                                 std::uint64_t& target, TargetKind& targetKind) {
    extended_ = (word >> 27) == ExtendMajor;
    const Status status = BranchTarget(isaMode, word, true, address, model, target, targetKind);
    extended_ = false;
    return status;
}

Status Mips16eIsaDisassembler::GetBranchTarget16(std::uint32_t isaMode, std::uint16_t unit,
                                                 std::uint64_t address,
                                                 CarbonDisassemblerModelIF& model,
                                                 std::uint64_t& target, TargetKind& targetKind) {
    extended_ = false;
    return BranchTarget(isaMode, unit, false, address, model, target, targetKind);
}

} // namespace disasm
