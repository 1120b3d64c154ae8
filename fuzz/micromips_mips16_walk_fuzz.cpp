// Halfwords through the microMIPS and MIPS16e opcode walks under the ISA words of their editions
// (3, 4, 8 and 9 for microMIPS, 5 and 10 for MIPS16e, with and without the DSP flag). The walks
// promise: only the results 0, 1, 2 and 4; every entry they answer with lies inside a table of the
// tree (no index past a table), an instruction entry on 0 with its mnemonic, a reserved entry on
// 2; the size rules agree with the published opcode maps.
//
// Input: a flags byte (bits 0-2 pick the ISA word, bit 3 the DSP flag), then halfwords (two bytes
// each, big-endian), walked in turn as 16-bit instructions or, with the next halfword, 32-bit ones.

#include "fuzz/fuzz_input.h"

#include "disasm/micromips/micromips_opcode_table.h"
#include "disasm/mips16e/mips16e_opcode_table.h"

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

namespace {

using namespace disasm;

// Every entry of a tree, by the walk from its root.
void AddEntries(const OpcodeEntry* table, std::size_t size, std::set<const OpcodeEntry*>& seen,
                std::set<const OpcodeEntry*>& entries) {
    if (!seen.insert(table).second) {
        return;
    }
    for (std::size_t i = 0; i < size; ++i) {
        entries.insert(&table[i]);
        if (table[i].kind == KindSubtable) {
            AddEntries(table[i].next.table, (table[i].mask >> table[i].shift) + 1, seen, entries);
        } else if (table[i].kind == KindConditional) {
            AddEntries(table[i].next.table, 2, seen, entries);
        }
    }
}

const std::set<const OpcodeEntry*>& TreeEntries(const OpcodeEntry* root, std::size_t size) {
    static std::set<const OpcodeEntry*> micromips, mips16e;
    std::set<const OpcodeEntry*>& entries = root == MicroMipsOpcodeRoot ? micromips : mips16e;
    if (entries.empty()) {
        std::set<const OpcodeEntry*> seen;
        AddEntries(root, size, seen, entries);
    }
    return entries;
}

void CheckResult(int result, const OpcodeEntry* entry, const std::set<const OpcodeEntry*>& tree,
                 std::uint32_t reservedKind, const char* walk) {
    const std::string what = std::string(walk) + " result " + std::to_string(result);
    fuzz::check(result == 0 || result == WalkNotDecodable || result == WalkReserved ||
                    result == WalkNoFormatter,
                what);
    if (result == 0 || result == WalkReserved) {
        fuzz::check(entry != nullptr && tree.count(entry) == 1, what + ": an entry off the tree");
        fuzz::check(result != 0 || (entry->mnemonic != nullptr && entry->mnemonic[0] != '\0'),
                    what + ": an instruction without mnemonic");
        fuzz::check(result != WalkReserved || entry->kind == reservedKind ||
                        entry->kind == reservedKind + 1,
                    what + ": reserved answer for a non-reserved entry");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    static const std::uint32_t isas[8] = {3, 4, 8, 9, 5, 10, 3, 9};
    const std::uint32_t isa = isas[data[0] & 7];
    const std::uint32_t config = isa << Mips32IsaShift | ((data[0] & 8) ? Mips32FlagDsp : 0);
    const bool micromips = isa != 5 && isa != 10;
    const auto& tree =
        micromips ? TreeEntries(MicroMipsOpcodeRoot, 64) : TreeEntries(Mips16eOpcodeRoot, 32);
    std::size_t at = 1;
    for (int n = 0; n < 256 && at + 2 <= size; ++n) {
        const std::uint16_t first = static_cast<std::uint16_t>(data[at] << 8 | data[at + 1]);
        at += 2;
        const bool wide =
            micromips ? MicroMipsIs32BitInstruction(first) : Mips16eIs32BitInstruction(first);
        std::uint32_t bits = first;
        if (wide) {
            if (at + 2 > size) {
                break;
            }
            bits = std::uint32_t{first} << 16 | std::uint32_t{data[at]} << 8 | data[at + 1];
            at += 2;
        }
        const OpcodeEntry* entry = nullptr;
        if (micromips) {
            CheckResult(WalkMicroMipsOpcode(bits, !wide, config, entry), entry, tree,
                        KindMicroMipsReserved, "microMIPS");
        } else {
            OpcodeFormatter formatter = nullptr;
            const int result = WalkMips16eOpcode(bits, wide, config, entry, formatter);
            CheckResult(result, entry, tree, KindMips16eReserved, "MIPS16e");
            fuzz::check(result != 0 || formatter != nullptr, "MIPS16e: no formatter on 0");
        }
    }
    return 0;
}
