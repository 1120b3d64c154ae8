#pragma once

// Building blocks of the constant MIPS32/MIPS64 opcode tables: an instruction entry takes the
// formatter of its id, a table starts all reserved and gets its listed indexes filled.

#include "disasm/mips32_formatters.h"
#include "disasm/mips32_opcode_table.h"

#include <array>
#include <cstddef>
#include <initializer_list>

namespace disasm {
namespace mips32_build {

constexpr bool In(std::uint32_t id, std::uint32_t low, std::uint32_t high) {
    return id >= low && id <= high;
}

// The formatter of an instruction id.
constexpr OpcodeFormatter FormatterFor(std::uint32_t id) {
    if (id == 34 || id == 35 || id == 38 || id == 190 || id == 878 || id == 879)
        return FormatMips32JumpTarget;
    if (In(id, 2, 3) || In(id, 19, 20) || In(id, 26, 33) || In(id, 45, 59) || In(id, 61, 77) ||
        In(id, 79, 80) || id == 83 || id == 85 || id == 109 || In(id, 111, 112) ||
        In(id, 115, 116) || In(id, 119, 127) || In(id, 141, 142) || id == 164 || id == 167 ||
        id == 170 || id == 173 || In(id, 186, 189) || In(id, 191, 194) || id == 198 ||
        In(id, 200, 204) || id == 251 || id == 253 || In(id, 288, 298) || In(id, 346, 348) ||
        In(id, 659, 662) || id == 944 || id == 946)
        return FormatMips32Immediate;
    if (In(id, 128, 130) || In(id, 133, 134) || In(id, 137, 140) || In(id, 145, 150) ||
        In(id, 152, 163) || id == 179 || id == 181 || id == 183 || In(id, 653, 658))
        return FormatMips32FpuArith;
    if (In(id, 222, 237) || In(id, 663, 678))
        return FormatMips32FpuCompare;
    if (id == 180 || id == 182)
        return FormatMips32FpuMoveCond;
    if (id == 144 || In(id, 238, 249))
        return FormatMips32FpuMultiplyAdd;
    if (In(id, 679, 688))
        return FormatMsaI8;
    if (In(id, 689, 700))
        return FormatMsaI5;
    if (In(id, 701, 708))
        return FormatMsaMi10;
    if (In(id, 709, 720))
        return FormatMsaBit;
    if (In(id, 721, 783))
        return FormatMsa3R;
    if (In(id, 784, 789))
        return FormatMsaElm;
    if (In(id, 790, 830))
        return FormatMsa3RF;
    if (In(id, 831, 837))
        return FormatMsaVec;
    if (In(id, 838, 841))
        return FormatMsa2R;
    if (In(id, 842, 857))
        return FormatMsa2RF;
    if (In(id, 858, 867))
        return FormatMsaBranch;
    if (In(id, 868, 871))
        return FormatMips32R6Align;
    if (In(id, 872, 877))
        return FormatMips32R6LoadStore;
    if (In(id, 880, 885) || In(id, 925, 928) || In(id, 931, 934) || id == 943)
        return FormatMips32R6PcRelative;
    if (In(id, 886, 910) || In(id, 913, 924))
        return FormatMips32R6Register;
    if (In(id, 911, 912) || In(id, 929, 930) || In(id, 935, 942))
        return FormatMips32R6CompactBranch;
    if (id == 961)
        return FormatMips32SaveRestore;
    if ((id >= 1 && id < 653) || id == 945 || In(id, 948, 960))
        return FormatMips32Register;
    return nullptr;
}

constexpr OpcodeEntry Ins(std::uint32_t kind, const char* mnemonic, std::uint32_t id) {
    return {kind, mnemonic, id, OpcodeTarget(FormatterFor(id)), 0, 0};
}
// An instruction entry of one class, by its stored mnemonic and id.
template <std::uint32_t Kind>
constexpr OpcodeEntry Of(const char* mnemonic, std::uint32_t id) {
    return Ins(Kind, mnemonic, id);
}
constexpr auto Base = Of<KindMips32Base>;
constexpr auto Mips64 = Of<KindMips64Only>;
constexpr auto R6 = Of<KindRelease6>;
constexpr auto Mips64R6 = Of<KindMips64Release6>;
constexpr auto Mt = Of<KindMtAse>;
constexpr auto Smart = Of<KindSmartMipsAse>;
constexpr auto Dsp = Of<KindDspAse>;
constexpr auto Dsp64 = Of<KindDsp64Ase>;
constexpr auto Mips3d = Of<KindMips3dAse>;
constexpr auto Msa = Of<KindMsaAse>;
constexpr OpcodeEntry Reserved() {
    return {KindReserved, "", 0, OpcodeTarget(), 0, 0};
}

// A Subtable node selecting its child by bits high..low of the word.
constexpr OpcodeEntry Node(const char* label, const OpcodeEntry* child, unsigned high,
                           unsigned low) {
    std::uint32_t width = high - low + 1;
    std::uint32_t field = width >= 32 ? 0xFFFFFFFFu : ((1u << width) - 1u);
    return {KindSubtable,        label,        0,
            OpcodeTarget(child), field << low, static_cast<std::uint8_t>(low)};
}
// A Conditional node: entry 0 of the pair before release 6, entry 1 from release 6 on.
constexpr OpcodeEntry Release(const OpcodeEntry* pair) {
    return {KindConditional, "conditional", 0, OpcodeTarget(pair), 0, 0};
}

// Entries from index first to index last of a table.
struct Slot {
    std::size_t first;
    std::size_t last;
    OpcodeEntry entry;
};
constexpr Slot At(std::size_t index, OpcodeEntry entry) {
    return {index, index, entry};
}
constexpr Slot Span(std::size_t first, std::size_t last, OpcodeEntry entry) {
    return {first, last, entry};
}

// A table of N entries: the listed slots over a filler (reserved unless given).
template <std::size_t N>
constexpr std::array<OpcodeEntry, N> Table(std::initializer_list<Slot> slots,
                                           OpcodeEntry filler = Reserved()) {
    std::array<OpcodeEntry, N> table{};
    for (std::size_t i = 0; i < N; ++i)
        table[i] = filler;
    for (const Slot& slot : slots)
        for (std::size_t i = slot.first; i <= slot.last; ++i)
            table[i] = slot.entry;
    return table;
}

using Pair = std::array<OpcodeEntry, 2>;

} // namespace mips32_build
} // namespace disasm
