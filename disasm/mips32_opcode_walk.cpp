/*
 * Walks a tree of opcode tables to the entry for one 32-bit instruction word, then checks whether
 * the configuration allows that entry. The configuration word holds the ISA code from
 * Mips32IsaShift upward, while the extension flags are tested on the unshifted word. The walk uses
 * the ISA code to pick a branch at conditional nodes, and Mips32EntryEnabled judges the leaf it
 * ends on.
 */
#include "disasm/mips32_opcode_table.h"

namespace disasm {

const Cp0RegisterRef Cp0Status = {0, 12, 0};
const Cp0RegisterRef Cp0Epc = {0, 14, 0};
const Cp0RegisterRef Cp0Depc = {0, 24, 0};
const Cp0RegisterRef Cp0ErrorEpc = {0, 30, 0};

namespace {

bool IsRelease6(std::uint32_t isa) {
    return isa == Mips32IsaR6 || isa == Mips32IsaMips64R6;
}

} // namespace

// An unlisted kind is refused, so a new table kind stays undecodable until it gets a case here.
bool Mips32EntryEnabled(std::uint32_t kind, std::uint32_t config) {
    std::uint32_t isa = config >> Mips32IsaShift;
    switch (kind) {
    case KindMips32Base:
        return isa <= Mips32IsaMips64 || IsRelease6(isa);
    case KindMips64Only:
        return isa == Mips32IsaMips64 || isa == Mips32IsaMips64R6;
    case KindRelease6:
        return IsRelease6(isa);
    case KindMips64Release6:
        return isa == Mips32IsaMips64R6;
    case KindDspRelease6:
        return IsRelease6(isa) && (config & Mips32FlagDsp) != 0;
    case KindMtAse:
        return (config & Mips32FlagMt) != 0;
    case KindSmartMipsAse:
        return (config & Mips32FlagSmartMips) != 0;
    case KindDspAse:
        return (config & Mips32FlagDsp) != 0;
    // Compares with one ISA code, so Mips32IsaMips64R6 is refused even with the DSP flag set.
    case KindDsp64Ase:
        return (config & Mips32FlagDsp) != 0 && isa == Mips32IsaMips64;
    case KindMips3dAse:
        return (config & Mips32FlagMips3d) != 0 && isa == Mips32IsaMips64;
    case KindMsaAse:
        return (config & Mips32FlagMsa) != 0;
    case KindMacroAse:
        return (config & Mips32FlagMacro) != 0;
    default:
        return false;
    }
}

int WalkMips32Opcode(std::uint32_t word, std::uint32_t config, const OpcodeEntry*& entry) {
    const OpcodeEntry* table = Mips32OpcodeRoot;
    // The top six bits index the root, giving 0 to 63: 0x8C430004 starts at entry 35.
    std::uint32_t index = word >> 26;
    // The release decides a Conditional node by the ISA code alone.
    std::uint32_t release6 = IsRelease6(config >> Mips32IsaShift) ? 1 : 0;
    for (;;) {
        const OpcodeEntry& current = table[index];
        switch (current.kind) {
        case KindSubtable:
            index = (word & current.mask) >> (current.shift & 31);
            table = current.next.table;
            break;
        case KindConditional:
            index = release6;
            table = current.next.table;
            break;
        case KindReserved:
        case KindReservedToo:
            return WalkReserved;
        default:
            if (!Mips32EntryEnabled(current.kind, config))
                return WalkNotDecodable;
            // Set before the formatter check, so a WalkNoFormatter caller still gets the entry;
            // the other failures leave it untouched.
            entry = &current;
            if (current.next.formatter == nullptr || current.mnemonic == nullptr)
                return WalkNoFormatter;
            return 0;
        }
        // A null link must end the walk here, before the next pass indexes it.
        if (table == nullptr)
            return WalkNotDecodable;
    }
}

} // namespace disasm
