// Instruction words and configuration words through the MIPS32/MIPS64 opcode walk. A second walk
// that knows every table's size (from its parent's selector) checks that no index passes the
// end of its table, that at most six tables are visited, and that it ends where the walk does:
// 0 only on an enabled instruction entry, 2 only on a reserved one, 1 on a disabled entry or a
// missing child.
//
// Input: pairs of 4-byte little-endian words, the instruction word then the configuration word.

#include "fuzz/fuzz_input.h"

#include "disasm/mips32_opcode_table.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace {

using disasm::OpcodeEntry;

// Every reachable table with its entry count.
std::map<const OpcodeEntry*, std::uint32_t> TableSizes() {
    std::map<const OpcodeEntry*, std::uint32_t> sizes;
    std::vector<std::pair<const OpcodeEntry*, std::uint32_t>> pending = {
        {disasm::Mips32OpcodeRoot, 64}};
    while (!pending.empty()) {
        auto [table, size] = pending.back();
        pending.pop_back();
        auto found = sizes.find(table);
        if (found != sizes.end()) {
            fuzz::check(found->second == size, "a table is reached with two sizes");
            continue;
        }
        sizes[table] = size;
        for (std::uint32_t i = 0; i < size; ++i) {
            const OpcodeEntry& entry = table[i];
            if (entry.next.table == nullptr)
                continue;
            if (entry.kind == disasm::KindSubtable)
                pending.push_back({entry.next.table, (entry.mask >> (entry.shift & 31)) + 1});
            else if (entry.kind == disasm::KindConditional)
                pending.push_back({entry.next.table, 2});
        }
    }
    return sizes;
}

void CheckWalk(std::uint32_t word, std::uint32_t config) {
    static const std::map<const OpcodeEntry*, std::uint32_t> sizes = TableSizes();
    const OpcodeEntry* table = disasm::Mips32OpcodeRoot;
    std::uint32_t index = word >> 26;
    std::uint32_t isa = config >> disasm::Mips32IsaShift;
    int expected = -1;
    const OpcodeEntry* leaf = nullptr;
    for (int visited = 1; expected < 0; ++visited) {
        fuzz::check(visited <= 6, "a walk visits more than six tables");
        auto size = sizes.find(table);
        fuzz::check(size != sizes.end(), "a walk reaches a table the tree does not hold");
        fuzz::check(index < size->second, "an index passes the end of its table");
        const OpcodeEntry& entry = table[index];
        if (entry.kind == disasm::KindSubtable || entry.kind == disasm::KindConditional) {
            index = entry.kind == disasm::KindSubtable
                        ? (word & entry.mask) >> (entry.shift & 31)
                        : (isa == disasm::Mips32IsaR6 || isa == disasm::Mips32IsaMips64R6 ? 1 : 0);
            table = entry.next.table;
            if (table == nullptr)
                expected = disasm::WalkNotDecodable;
        } else if (entry.kind == disasm::KindReserved || entry.kind == disasm::KindReservedToo) {
            expected = disasm::WalkReserved;
        } else if (!disasm::Mips32EntryEnabled(entry.kind, config)) {
            expected = disasm::WalkNotDecodable;
        } else {
            leaf = &entry;
            expected = entry.next.formatter != nullptr && entry.mnemonic != nullptr
                           ? 0
                           : disasm::WalkNoFormatter;
        }
    }
    const OpcodeEntry* entry = nullptr;
    int result = disasm::WalkMips32Opcode(word, config, entry);
    fuzz::check(result == expected, "the walk ends with another result");
    if (result == 0) {
        fuzz::check(entry == leaf, "the walk ends on another entry");
        fuzz::check(entry->id >= 1 && entry->id <= 961, "an instruction entry has no id");
        fuzz::check(entry->mnemonic[0] != '\0', "an instruction entry has no name");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input(data, size);
    while (!input.empty()) {
        std::uint32_t word = input.word();
        std::uint32_t config = input.word();
        CheckWalk(word, config);
    }
    return 0;
}
