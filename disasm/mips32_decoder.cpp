#include "disasm/mips32_decoder.h"

#include "disasm/carbon_disassembler_model.h"
#include "disasm/mips32_opcode_table.h"

#include <array>

namespace disasm {
namespace {

using Status = CarbonDisassemblerIF::Status;

// The instruction ids that flow classification and target evaluation look at.
enum InstructionId : std::uint32_t {
    IdBeq = 26,
    IdBgez = 27,
    IdBgezal = 28,
    IdBgtz = 29,
    IdBlez = 30,
    IdBltz = 31,
    IdBltzal = 32,
    IdBne = 33,
    IdJ = 34,
    IdJal = 35,
    IdJalr = 36,
    IdJalx = 38,
    IdJr = 39,
    IdBreak = 106,
    IdBeql = 120,
    IdBgezall = 121,
    IdBgezl = 122,
    IdBgtzl = 123,
    IdBlezl = 124,
    IdBltzall = 125,
    IdBltzl = 126,
    IdBnel = 127,
    IdBc1f = 141,
    IdBc1t = 142,
    IdBc1fl = 186,
    IdBc1tl = 187,
    IdBc2f = 188,
    IdBc2t = 189,
    IdBc2fl = 201,
    IdBc2tl = 202,
    IdEret = 206,
    IdDeret = 220,
    IdSdbbp = 221,
    IdBposge32 = 346,
    IdBzV = 858,
    IdBnzV = 859,
    IdBzB = 860,
    IdBzH = 861,
    IdBzW = 862,
    IdBzD = 863,
    IdBnzB = 864,
    IdBnzH = 865,
    IdBnzW = 866,
    IdBnzD = 867,
    IdBc = 878,
    IdBalc = 879,
    IdSdbbpR6 = 888,
    IdBc1eqz = 911,
    IdBc1nez = 912,
    IdBc2nez = 929,
    IdBc2eqz = 930,
    IdBovc = 935,
    IdBnvc = 936,
    IdBgec = 937,
    IdBltc = 938,
    IdBgeuc = 939,
    IdBltuc = 940,
    IdBeqzc = 941,
    IdBnezc = 942,
};

constexpr std::uint32_t IsaField = 0xFF000000u;
// jr ra, and jalr zero,ra that stands for it in release 6.
constexpr std::uint32_t JrRa = 0x03E00008u;
constexpr std::uint32_t JalrZeroRa = 0x03E00009u;

bool IsRelease6Mode(std::uint32_t isaMode) {
    return (isaMode & 0xFE000000u) == 0x6000000u;
}

bool Is64BitMode(std::uint32_t isaMode) {
    const std::uint32_t isa = isaMode & IsaField;
    return isa == 0x2000000u || isa == 0x7000000u;
}

// The walk's answer for a word, as the queries report it; an entry without formatter still
// names its instruction for the flow queries.
Status FindInstruction(std::uint32_t isaMode, std::uint32_t word, const OpcodeEntry*& entry) {
    entry = nullptr;
    switch (WalkMips32Opcode(word, isaMode, entry)) {
    case 0:
        return CarbonDisassemblerIF::OK;
    case WalkReserved:
        return CarbonDisassemblerIF::NO_INSTRUCTION;
    case WalkNoFormatter:
        return entry != nullptr ? CarbonDisassemblerIF::OK : CarbonDisassemblerIF::ERROR;
    default:
        return CarbonDisassemblerIF::UNSUPPORTED_MODE;
    }
}

std::int64_t SignExtend(std::uint32_t value, unsigned bits) {
    const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
    const std::uint64_t field = value & ((sign << 1) - 1);
    return static_cast<std::int64_t>((field ^ sign) - sign);
}

// Whether some element of elementSize bytes of the vector is all zero bytes.
bool SomeElementZero(const std::array<std::uint8_t, 16>& vector, unsigned elementSize) {
    for (unsigned start = 0; start < 16; start += elementSize) {
        bool zero = true;
        for (unsigned i = 0; i < elementSize; ++i)
            zero = zero && vector[start + i] == 0;
        if (zero)
            return true;
    }
    return false;
}

// The 13 representative words the decoder answers for.
constexpr std::uint32_t representative_modes[] = {
    0x1000000, 0x2000000, 0x2000008, 0x1000008, 0x2000001, 0x2000010, 0x1000004,
    0x1000002, 0x1000010, 0x6000000, 0x6000010, 0x7000000, 0x7000010,
};

struct AseMarker {
    std::uint32_t bit;
    const char* text;
};

// In the order they are printed.
constexpr AseMarker ase_markers[] = {
    {0x1, "<ASE:MIPS 3D> "},   {0x4, "<ASE:MIPS MT> "},  {0x2, "<ASE:MIPS SMART> "},
    {0x10, "<ASE:MIPS MSA> "}, {0x8, "<ASE:MIPS DSP> "},
};

} // namespace

Mips32IsaDisassembler::Mips32IsaDisassembler() : MipsIsaDisassemblerIF(0, 0x1F0007) {}

bool Mips32IsaDisassembler::GetIsaDescription(const std::uint32_t& isaMode, std::string& text) {
    switch (isaMode & IsaField) {
    case 0x2000000:
        text += "ISA : MIPS64  ";
        break;
    case 0x6000000:
        text += "ISA : MIPS32 r6 ";
        break;
    case 0x7000000:
        text += "ISA : MIPS64 r6 ";
        break;
    case 0x1000000:
        text += "ISA : MIPS32 r2 ";
        break;
    case 0:
        text += "ISA : MIPS32 ";
        break;
    default:
        return false;
    }
    for (const AseMarker& marker : ase_markers)
        if ((isaMode & marker.bit) != 0)
            text += marker.text;
    return true;
}

bool Mips32IsaDisassembler::IsSupported(std::uint32_t isaMode) {
    switch (isaMode & IsaField) {
    case 0:
    case 0x1000000:
    case 0x2000000:
        return (isaMode & 0xFFFF80u) == 0;
    case 0x6000000:
    case 0x7000000:
        return (isaMode & 0xFFFFE3u) == 0;
    default:
        return false;
    }
}

int Mips32IsaDisassembler::GetNumSupportedModes() {
    int count = 0;
    for (std::uint32_t mode : representative_modes)
        count += IsSupported(mode) ? 1 : 0;
    return count;
}

bool Mips32IsaDisassembler::IsLongInstruction(std::uint16_t) {
    return true;
}

Status Mips32IsaDisassembler::Disassemble32(std::uint32_t isaMode, std::uint32_t word,
                                            std::uint64_t address, std::uint64_t& nextAddress,
                                            std::string& opcodeText, std::string& instructionText,
                                            CarbonDisassemblerModelIF& model) {
    const OpcodeEntry* entry = nullptr;
    const Status found = FindInstruction(isaMode, word, entry);
    if (found != CarbonDisassemblerIF::OK)
        return found;
    if (entry->next.formatter == nullptr || entry->mnemonic == nullptr)
        return CarbonDisassemblerIF::ERROR;
    ActiveRegisterNamingScope names(naming_);
    return entry->next.formatter(entry->id, word, entry->mnemonic, address, opcodeText,
                                 instructionText, nextAddress, model);
}

Status Mips32IsaDisassembler::Disassemble16(std::uint32_t, std::uint16_t, std::uint64_t,
                                            std::uint64_t&, std::string&, std::string&,
                                            CarbonDisassemblerModelIF&) {
    return CarbonDisassemblerIF::UNSUPPORTED_MODE;
}

Status Mips32IsaDisassembler::GetFlowInfo32(std::uint32_t isaMode, std::uint32_t word,
                                            FlowKind& flowKind, std::uint64_t address,
                                            std::uint64_t& fallThrough) {
    const OpcodeEntry* entry = nullptr;
    const Status found = FindInstruction(isaMode, word, entry);
    if (found != CarbonDisassemblerIF::OK)
        return found;
    const std::uint32_t rs = (word >> 21) & 31;
    const std::uint32_t rt = (word >> 16) & 31;
    const bool release6 = IsRelease6Mode(isaMode);
    FlowKind kind = CarbonDisassemblerIF::NOT_FLOW;
    // The bytes from the instruction to where execution goes on when nothing is taken: past
    // the delay slot for the classic branches, past the instruction for the compact ones.
    unsigned length = 4;
    switch (entry->id) {
    case IdBgezal:
    case IdBltzal:
        // Release 6 keeps only the rs = 0 forms (bal).
        if (release6 && rs != 0)
            return CarbonDisassemblerIF::NO_INSTRUCTION;
        kind = CarbonDisassemblerIF::CALL;
        length = 8;
        break;
    case IdJal:
    case IdJalx:
    case IdBgezall:
    case IdBltzall:
        kind = CarbonDisassemblerIF::CALL;
        length = 8;
        break;
    case IdJalr:
        // Release 6 writes jr rs as jalr zero,rs: a jump that links nothing is no call.
        if (release6 && word == JalrZeroRa)
            kind = CarbonDisassemblerIF::RETURN;
        else if (release6 && ((word >> 11) & 31) == 0)
            kind = CarbonDisassemblerIF::BRANCH;
        else
            kind = CarbonDisassemblerIF::CALL;
        length = 8;
        break;
    case IdJr:
        kind = word == JrRa ? CarbonDisassemblerIF::RETURN : CarbonDisassemblerIF::BRANCH;
        length = 8;
        break;
    case IdBeq:
    case IdBne:
    case IdBgez:
    case IdBgtz:
    case IdBlez:
    case IdBltz:
    case IdBeql:
    case IdBnel:
    case IdBgezl:
    case IdBgtzl:
    case IdBlezl:
    case IdBltzl:
    case IdJ:
    case IdBc1f:
    case IdBc1t:
    case IdBc1fl:
    case IdBc1tl:
    case IdBc2f:
    case IdBc2t:
    case IdBc2fl:
    case IdBc2tl:
    case IdBposge32:
    case IdBzV:
    case IdBnzV:
    case IdBzB:
    case IdBzH:
    case IdBzW:
    case IdBzD:
    case IdBnzB:
    case IdBnzH:
    case IdBnzW:
    case IdBnzD:
    case IdBc1eqz:
    case IdBc1nez:
    case IdBc2eqz:
    case IdBc2nez:
        kind = CarbonDisassemblerIF::BRANCH;
        length = 8;
        break;
    case IdBgeuc:
    case IdBltuc:
        // rt = 0: blez and bgtz, which keep their delay slot; rs = 0 or rs = rt: the linking
        // compact forms against zero.
        if (rt == 0) {
            kind = CarbonDisassemblerIF::BRANCH;
            length = 8;
        } else {
            kind = rs == 0 || rs == rt ? CarbonDisassemblerIF::CALL : CarbonDisassemblerIF::BRANCH;
        }
        break;
    case IdBgec:
    case IdBltc:
        if (rt == 0)
            return CarbonDisassemblerIF::NO_INSTRUCTION;
        kind = CarbonDisassemblerIF::BRANCH;
        break;
    case IdBovc:
    case IdBnvc:
        // rs = 0: beqzalc and bnezalc.
        kind = rs == 0 ? CarbonDisassemblerIF::CALL : CarbonDisassemblerIF::BRANCH;
        break;
    case IdBc:
        kind = CarbonDisassemblerIF::BRANCH;
        break;
    case IdBalc:
        kind = CarbonDisassemblerIF::CALL;
        break;
    case IdBeqzc:
        // rs = 0: jic, whose jrc ra form returns.
        kind = rs == 0 && rt == 31 && (word & 0xFFFF) == 0 ? CarbonDisassemblerIF::RETURN
                                                           : CarbonDisassemblerIF::BRANCH;
        break;
    case IdBnezc:
        // rs = 0: jialc.
        kind = rs == 0 ? CarbonDisassemblerIF::CALL : CarbonDisassemblerIF::BRANCH;
        break;
    case IdEret:
    case IdDeret:
        kind = CarbonDisassemblerIF::EXCEPTION_RETURN;
        break;
    case IdBreak:
    case IdSdbbp:
    case IdSdbbpR6:
        kind = CarbonDisassemblerIF::BREAK;
        break;
    default:
        break;
    }
    flowKind = kind;
    if (kind != CarbonDisassemblerIF::NOT_FLOW)
        fallThrough = address + length;
    return CarbonDisassemblerIF::OK;
}

Status Mips32IsaDisassembler::GetFlowInfo16(std::uint32_t, std::uint16_t, FlowKind&, std::uint64_t,
                                            std::uint64_t&) {
    return CarbonDisassemblerIF::ERROR;
}

Status Mips32IsaDisassembler::SetRegisterNames(std::uint32_t gprScheme, std::uint32_t fprScheme) {
    return naming_.Select(gprScheme, fprScheme);
}

Status Mips32IsaDisassembler::GetBranchTarget32(std::uint32_t isaMode, std::uint32_t word,
                                                std::uint64_t address,
                                                CarbonDisassemblerModelIF& model,
                                                std::uint64_t& target, TargetKind& targetKind) {
    const OpcodeEntry* entry = nullptr;
    const Status found = FindInstruction(isaMode, word, entry);
    if (found != CarbonDisassemblerIF::OK)
        return found;
    target &= ~std::uint64_t{1};
    const std::uint64_t a = address & ~std::uint64_t{1};
    const std::uint32_t rs = (word >> 21) & 31;
    const std::uint32_t rt = (word >> 16) & 31;
    const std::uint64_t t16 = a + 4 + static_cast<std::uint64_t>(SignExtend(word, 16) * 4);
    const std::uint64_t t21 = a + 4 + static_cast<std::uint64_t>(SignExtend(word, 21) * 4);
    const std::uint64_t t26 = a + 4 + static_cast<std::uint64_t>(SignExtend(word, 26) * 4);
    auto take = [&](bool taken, std::uint64_t to) {
        if (taken)
            target = to;
    };
    auto gpr = [&](std::uint32_t index) { return model.ReadGpr(index); };
    auto signedGpr = [&](std::uint32_t index) { return model.ReadGprSigned(index); };
    auto jumpRegion = [&]() {
        const std::uint64_t next = a + 4;
        const std::uint64_t low = ((next & 0xF0000000u) | ((word & 0x3FFFFFFu) << 2)) & 0xFFFFFFFFu;
        const std::uint64_t high = Is64BitMode(model.GetIsaMode(a)) ? next >> 32 : 0;
        return high << 32 | low;
    };
    switch (entry->id) {
    case IdBeq:
    case IdBeql:
        take(gpr(rs) == gpr(rt), t16);
        break;
    case IdBne:
    case IdBnel:
        take(gpr(rs) != gpr(rt), t16);
        break;
    case IdBgez:
    case IdBgezal:
    case IdBgezall:
    case IdBgezl:
        take(signedGpr(rs) >= 0, t16);
        break;
    case IdBgtz:
    case IdBgtzl:
        take(signedGpr(rs) > 0, t16);
        break;
    case IdBlez:
    case IdBlezl:
        take(signedGpr(rs) <= 0, t16);
        break;
    case IdBltz:
    case IdBltzal:
    case IdBltzall:
    case IdBltzl:
        take(signedGpr(rs) < 0, t16);
        break;
    case IdJ:
    case IdJal:
        target = jumpRegion();
        break;
    case IdJalx:
        target = jumpRegion() + 1;
        break;
    case IdJr:
    case IdJalr:
        target = gpr(rs);
        break;
    case IdBc1f:
    case IdBc1fl:
        take(model.ReadFpConditionCode((word >> 18) & 7) == 0, t16);
        break;
    case IdBc1t:
    case IdBc1tl:
        take(model.ReadFpConditionCode((word >> 18) & 7) == 1, t16);
        break;
    case IdBposge32:
        take((model.ReadDspControl() & 0x3F) >= 32, t16);
        break;
    case IdEret:
        target = model.ReadCp0Register((model.ReadCp0Register(Cp0Status) & 4) != 0 ? Cp0ErrorEpc
                                                                                   : Cp0Epc);
        break;
    case IdDeret:
        target = model.ReadCp0Register(Cp0Depc);
        break;
    case IdBzV:
        take(SomeElementZero(model.ReadMsaRegister(rt), 16), t16);
        break;
    case IdBnzV:
        take(!SomeElementZero(model.ReadMsaRegister(rt), 16), t16);
        break;
    case IdBzB:
    case IdBzH:
    case IdBzW:
    case IdBzD:
        take(SomeElementZero(model.ReadMsaRegister(rt), 1u << (entry->id - IdBzB)), t16);
        break;
    case IdBnzB:
    case IdBnzH:
    case IdBnzW:
    case IdBnzD:
        take(!SomeElementZero(model.ReadMsaRegister(rt), 1u << (entry->id - IdBnzB)), t16);
        break;
    case IdBc:
    case IdBalc:
        target = t26;
        break;
    case IdBc1eqz:
        take(model.ReadFpr(rt) == 0.0L, t16);
        break;
    case IdBc1nez:
        // An unordered value is not equal to zero.
        take(!(model.ReadFpr(rt) == 0.0L), t16);
        break;
    case IdBovc:
    case IdBnvc: {
        if (rs >= rt) {
            // The overflow tests: nothing the model holds tells.
            targetKind = CarbonDisassemblerIF::TARGET_UNKNOWN;
            break;
        }
        const bool equal = rs == 0 ? signedGpr(rt) == 0 : signedGpr(rs) == signedGpr(rt);
        take(entry->id == IdBovc ? equal : !equal, t16);
        break;
    }
    case IdBgec:
        take(rs == 0    ? signedGpr(rt) <= 0
             : rs == rt ? signedGpr(rt) >= 0
                        : signedGpr(rs) >= signedGpr(rt),
             t16);
        break;
    case IdBltc:
        take(rs == 0    ? signedGpr(rt) > 0
             : rs == rt ? signedGpr(rt) < 0
                        : signedGpr(rs) < signedGpr(rt),
             t16);
        break;
    case IdBgeuc:
        take(rt == 0    ? signedGpr(rs) <= 0
             : rs == 0  ? signedGpr(rt) <= 0
             : rs == rt ? signedGpr(rt) >= 0
                        : gpr(rs) >= gpr(rt),
             t16);
        break;
    case IdBltuc:
        take(rt == 0    ? signedGpr(rs) > 0
             : rs == 0  ? signedGpr(rt) > 0
             : rs == rt ? signedGpr(rt) < 0
                        : gpr(rs) < gpr(rt),
             t16);
        break;
    case IdBeqzc:
        if (rs == 0)
            target = gpr(rt) + static_cast<std::uint64_t>(SignExtend(word, 16));
        else
            take(gpr(rs) == 0, t21);
        break;
    case IdBnezc:
        if (rs == 0)
            target = gpr(rt) + static_cast<std::uint64_t>(SignExtend(word, 16));
        else
            take(gpr(rs) != 0, t21);
        break;
    case IdBc2f:
    case IdBc2t:
    case IdBc2fl:
    case IdBc2tl:
    case IdBc2eqz:
    case IdBc2nez:
        targetKind = CarbonDisassemblerIF::TARGET_UNKNOWN;
        break;
    default:
        break;
    }
    if (targetKind == CarbonDisassemblerIF::TARGET_KNOWN && (target & 1) != 0)
        targetKind = CarbonDisassemblerIF::TARGET_ISA_SWITCH;
    return CarbonDisassemblerIF::OK;
}

Status Mips32IsaDisassembler::GetBranchTarget16(std::uint32_t, std::uint16_t, std::uint64_t,
                                                CarbonDisassemblerModelIF&, std::uint64_t&,
                                                TargetKind&) {
    return CarbonDisassemblerIF::ERROR;
}

} // namespace disasm
