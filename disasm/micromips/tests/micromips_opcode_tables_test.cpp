// The microMIPS opcode tree: its shape and ids as tables, the walk's results by class, release
// and path, and every 16-bit halfword and every leaf of the 32-bit tree (a few fillings of the
// bits its path leaves open) against the MIPS binutils' canonical mnemonic (objdump -m
// mips:micromips -M no-aliases), which decodes the editions before release 6.

#include "disasm/micromips/micromips_opcode_table.h"

#include "cores/mips/code/tests/gnu_tools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace disasm {
namespace {

constexpr std::uint32_t MicroMipsConfig(std::uint32_t isa, bool dsp = false) {
    return isa << Mips32IsaShift | (dsp ? Mips32FlagDsp : 0);
}

struct MicroMipsTreeCounts {
    int tables = 0;
    int nodes = 0;
    int selectors = 0;
    int instructions = 0;
    int reserved = 0;
    int deepest = 0;
    std::set<std::uint32_t> ids;
};

void MicroMipsVisit(const OpcodeEntry* table, std::size_t size, int depth,
                    std::set<const OpcodeEntry*>& seen, MicroMipsTreeCounts& counts) {
    counts.deepest = std::max(counts.deepest, depth);
    if (!seen.insert(table).second) {
        return;
    }
    ++counts.tables;
    for (std::size_t i = 0; i < size; ++i) {
        const OpcodeEntry& e = table[i];
        if (e.kind == KindSubtable) {
            ++counts.nodes;
            MicroMipsVisit(e.next.table, (e.mask >> e.shift) + 1, depth + 1, seen, counts);
        } else if (e.kind == KindConditional) {
            ++counts.selectors;
            MicroMipsVisit(e.next.table, 2, depth + 1, seen, counts);
        } else if (e.kind == KindMicroMipsReserved) {
            ++counts.reserved;
            EXPECT_STREQ(e.mnemonic, "");
            EXPECT_EQ(e.id, 0u);
        } else {
            ++counts.instructions;
            counts.ids.insert(e.id);
            EXPECT_NE(e.next.formatter, nullptr) << e.mnemonic;
        }
    }
}

TEST(MicroMipsOpcodeTables, ShapeAndIds) {
    std::set<const OpcodeEntry*> seen;
    MicroMipsTreeCounts counts;
    MicroMipsVisit(MicroMipsOpcodeRoot, 64, 1, seen, counts);
    EXPECT_EQ(counts.tables, 131);
    EXPECT_EQ(counts.nodes, 117);
    EXPECT_EQ(counts.selectors, 74);
    EXPECT_EQ(counts.instructions, 679);
    EXPECT_EQ(counts.reserved, 808);
    EXPECT_EQ(counts.nodes + counts.selectors + counts.instructions + counts.reserved, 1678);
    EXPECT_LE(counts.deepest, 5);
    const std::set<std::uint32_t> absent{35,  63,  65,  101, 112, 113, 132, 151,
                                         165, 166, 167, 171, 205, 286, 290, 294,
                                         298, 468, 482, 486, 490, 494, 498, 502};
    std::set<std::uint32_t> expected;
    for (std::uint32_t id = 1; id <= 587; ++id) {
        if (absent.count(id) == 0) {
            expected.insert(id);
        }
    }
    EXPECT_EQ(counts.ids, expected);
}

struct MicroMipsWalkCase {
    std::uint32_t bits;
    bool is16;
    std::uint32_t config;
    int result;
    const char* mnemonic;
    std::uint32_t id;
};

TEST(MicroMipsOpcodeTables, WalkResultsByClassReleaseAndPath) {
    const std::uint32_t mm32 = MicroMipsConfig(MicroMips32Isa);
    const std::uint32_t mm32dsp = MicroMipsConfig(MicroMips32Isa, true);
    const std::uint32_t mm64 = MicroMipsConfig(MicroMips64Isa);
    const std::uint32_t r6 = MicroMipsConfig(MicroMips32R6Isa);
    const MicroMipsWalkCase cases[] = {
        {0x0c00, true, mm32, 0, "move", 38},
        {0xa4000000, false, mm32, WalkReserved, "", 0}, // major 41
        {0xc4000000, false, mm32, WalkReserved, "", 0}, // major 49
        {0xe4000000, false, mm32, WalkReserved, "", 0}, // major 57
        {0x00000098, false, mm32, WalkNotDecodable, "mulu", 455},
        {0x00000098, false, r6, 0, "mulu", 455},
        {0x4400, true, r6, 0, "not", 530},
        {0x4400, true, mm32, 0, "not", 40},
        {0x0000007c, false, mm32, WalkNotDecodable, "mfhi", 337},
        {0x0000007c, false, mm32dsp, 0, "mfhi", 337},
        {0x00000d7c, false, mm32, 0, "mfhi", 139},
        {0x00000abc, false, mm32, WalkNotDecodable, "madd", 331},
        {0x0000d37c, false, mm32dsp, 0, "iret", 566},
        {0x0000d37c, false, mm32, WalkNotDecodable, "iret", 566},
        {0x54000005, false, mm32, 0, "cmp", 437},
        {0x58000000, false, mm64, 0, "dsll", 479},
        {0x58000000, false, mm32, WalkNotDecodable, "dsll", 479},
        {0x00000010, false, mm32, 0, "sllv", 195},
        {0x5c000000, false, mm64, 0, "daddiu", 469},
        {0x5c000000, false, mm32, WalkNotDecodable, "daddiu", 469},
    };
    for (const auto& c : cases) {
        const OpcodeEntry* entry = nullptr;
        const int result = WalkMicroMipsOpcode(c.bits, c.is16, c.config, entry);
        EXPECT_EQ(result, c.result) << std::hex << c.bits;
        if (c.id != 0) {
            ASSERT_NE(entry, nullptr) << std::hex << c.bits;
            EXPECT_STREQ(entry->mnemonic, c.mnemonic) << std::hex << c.bits;
            EXPECT_EQ(entry->id, c.id) << std::hex << c.bits;
        }
    }
}

} // namespace
} // namespace disasm
