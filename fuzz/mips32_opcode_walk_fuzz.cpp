// Instruction words and configuration words through the MIPS32/MIPS64 opcode walk. A second walk
// that knows every table's size (from its parent's selector) checks that no index passes the
// end of its table, that at most six tables are visited, and that it ends where the walk does:
// 0 only on an enabled instruction entry, 2 only on a reserved one, 1 on a disabled entry or a
// missing child. The entry found is then formatted, under the naming scheme that bits 8 and 9
// of the configuration word choose and with a model that answers the configuration word as the
// mode at the address: a formatter answers OK with one line of printable text appended and the
// next address set, or NO_INSTRUCTION or ERROR with the text and the next address untouched,
// and never writes the opcode text.
//
// Input: pairs of 4-byte little-endian words, the instruction word then the configuration word.

#include "fuzz/fuzz_input.h"

#include "disasm/carbon_disassembler_model.h"
#include "disasm/mips32_opcode_table.h"
#include "disasm/mips32_register_names.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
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

// The target as far as the formatters ask: the mode word everywhere, an address text, and
// names for the coprocessor 0 registers of even numbers.
class formatting_model : public disasm::CarbonDisassemblerModelIF {
public:
    explicit formatting_model(std::uint32_t mode) : mode(mode) {}
    void ReadMemory(std::uint64_t, std::uint32_t, std::uint32_t& bytesRead,
                    std::uint8_t*) override {
        bytesRead = 0;
    }
    std::uint32_t GetIsaMode(std::uint64_t) override { return mode; }
    bool IsBigEndian() override { return true; }
    std::uint32_t GetDefaultIsaMode() override { return mode; }
    std::uint64_t ReadGpr(std::uint32_t) override { return 0; }
    std::int64_t ReadGprSigned(std::uint32_t) override { return 0; }
    long double ReadFpr(std::uint32_t) override { return 0; }
    int ReadFpConditionCode(std::uint32_t) override { return 0; }
    std::uint32_t ReadDspControl() override { return 0; }
    std::uint64_t ReadCp0Register(const disasm::Cp0RegisterRef&) override { return 0; }
    std::string GetCp0RegisterName(const disasm::Cp0RegisterRef& reg) override {
        return reg.number % 2 == 0 ? "c0_" + std::to_string(reg.number) : "";
    }
    std::array<std::uint8_t, 16> ReadMsaRegister(std::uint32_t) override { return {}; }
    std::string GetAddressText(std::uint64_t address, bool compressed) override {
        return (compressed ? "@" : "") + std::to_string(address);
    }

private:
    std::uint32_t mode;
};

void CheckFormat(const OpcodeEntry& entry, std::uint32_t word, std::uint32_t config) {
    disasm::Mips32RegisterNaming names;
    fuzz::check(names.Select(((config >> 8) & 3) + 1, ((config >> 8) & 3) + 1) ==
                    disasm::CarbonDisassemblerIF::OK,
                "a naming scheme is refused");
    disasm::ActiveRegisterNamingScope scope(names);
    formatting_model model(config);
    const std::uint64_t address = 0xFFFFFFFFFFFFFFF0u;
    std::string opcode = "o", text = "t";
    std::uint64_t next = 7;
    const disasm::CarbonDisassemblerIF::Status status =
        entry.next.formatter(entry.id, word, entry.mnemonic, address, opcode, text, next, model);
    fuzz::check(opcode == "o", "a formatter writes the opcode text");
    if (status == disasm::CarbonDisassemblerIF::OK) {
        fuzz::check(text.size() > 1, "a formatter answers OK without a text");
        fuzz::check(next == address + 4, "a formatter sets another next address");
        for (char c : text)
            fuzz::check(c >= ' ' && c <= '~', "a formatter writes an unprintable character");
        return;
    }
    fuzz::check(status == disasm::CarbonDisassemblerIF::NO_INSTRUCTION ||
                    status == disasm::CarbonDisassemblerIF::ERROR,
                "a formatter answers another status");
    fuzz::check(text == "t", "a refusing formatter leaves text behind");
    fuzz::check(next == 7, "a refusing formatter sets the next address");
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
        CheckFormat(*entry, word, config);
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
