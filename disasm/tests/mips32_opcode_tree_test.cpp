#include "disasm/mips32_opcode_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace disasm {
namespace {

// The DSP and MSA groups, which the counts below leave out.
const std::set<std::string> GroupLabels = {"LX",        "ADDU_QB",  "CMPU_EQ_QB", "ABSQ_S_PH",
                                           "SHLL_QB",   "ADDU_OB",  "CMPU_EQ_OB", "ABSQ_S_QH",
                                           "SHLL_OB",   "ADDUH_QB", "DPA_W_PH",   "APPEND",
                                           "DPAQ_W_QH", "EXTR_W",   "DEXTR_W",    "MSA"};

// Every table reachable from the root outside the DSP and MSA groups, with its size, each shared
// table counted once; a table reached with two different sizes fails.
struct Tree {
    std::map<const OpcodeEntry*, std::uint32_t> sizes;
    std::map<std::uint32_t, int> kinds;
    std::map<std::string, int> labels;
    int entries = 0;
    int nullChildren = 0;
    std::map<std::uint32_t, std::set<std::string>> namesById;
    std::map<const OpcodeEntry*, int> pairs;

    void Visit(const OpcodeEntry* table, std::uint32_t size) {
        auto found = sizes.find(table);
        if (found != sizes.end()) {
            EXPECT_EQ(found->second, size) << "a shared table reached with two sizes";
            return;
        }
        sizes[table] = size;
        entries += static_cast<int>(size);
        for (std::uint32_t i = 0; i < size; ++i) {
            const OpcodeEntry& entry = table[i];
            ++kinds[entry.kind];
            if (entry.kind == KindSubtable || entry.kind == KindConditional) {
                EXPECT_EQ(entry.id, 0u);
                if (entry.kind == KindConditional) {
                    ++pairs[entry.next.table];
                    EXPECT_STREQ(entry.mnemonic, "conditional");
                    EXPECT_EQ(entry.mask, 0u);
                    EXPECT_EQ(entry.shift, 0u);
                } else {
                    // The selector is one run of bits starting at the shift.
                    std::uint32_t field = entry.mask >> (entry.shift & 31);
                    EXPECT_EQ(field & (field + 1), 0u) << entry.mnemonic;
                    EXPECT_EQ(field << (entry.shift & 31), entry.mask) << entry.mnemonic;
                    ++labels[entry.mnemonic];
                }
                if (entry.kind == KindSubtable && GroupLabels.count(entry.mnemonic) == 1)
                    continue;
                if (entry.next.table == nullptr) {
                    ++nullChildren;
                    continue;
                }
                Visit(entry.next.table,
                      entry.kind == KindConditional ? 2 : (entry.mask >> (entry.shift & 31)) + 1);
            } else if (entry.kind == KindReserved) {
                EXPECT_STREQ(entry.mnemonic, "");
                EXPECT_EQ(entry.id, 0u);
                EXPECT_EQ(entry.next.table, nullptr);
                EXPECT_EQ(entry.mask, 0u);
                EXPECT_EQ(entry.shift, 0u);
            } else {
                namesById[entry.id].insert(entry.mnemonic);
                EXPECT_NE(entry.mnemonic, nullptr);
                EXPECT_NE(entry.next.formatter, nullptr) << entry.mnemonic;
                EXPECT_GE(entry.id, 1u);
                EXPECT_LE(entry.id, 961u);
                EXPECT_EQ(entry.mask, 0u);
                EXPECT_EQ(entry.shift, 0u);
            }
        }
    }
};

TEST(Mips32OpcodeTree, ClassCountsOutsideTheDspAndMsaGroups) {
    Tree tree;
    tree.Visit(Mips32OpcodeRoot, 64);
    // The base, MIPS64, MT, SmartMIPS, MIPS-3D, release 6 and macro classes live outside the DSP
    // and MSA groups, so their counts are those of the whole tree.
    EXPECT_EQ(tree.kinds[KindMips32Base], 260);
    EXPECT_EQ(tree.kinds[KindMips64Only], 49);
    EXPECT_EQ(tree.kinds[KindMtAse], 6);
    EXPECT_EQ(tree.kinds[KindSmartMipsAse], 6);
    EXPECT_EQ(tree.kinds[KindMips3dAse], 26);
    EXPECT_EQ(tree.kinds[KindRelease6], 81);
    EXPECT_EQ(tree.kinds[KindMips64Release6], 30);
    EXPECT_EQ(tree.kinds[KindDspRelease6], 1);
    EXPECT_EQ(tree.kinds[KindMacroAse], 1);
    EXPECT_EQ(tree.kinds[KindConditional], 69);
    // The entries of these tables outside the groups: aset, iret, bposge32, insv; bposge64,
    // dinsv; lsa, dlsa and the ten MSA branches of COP1.
    EXPECT_EQ(tree.kinds[KindDspAse], 4);
    EXPECT_EQ(tree.kinds[KindDsp64Ase], 2);
    EXPECT_EQ(tree.kinds[KindMsaAse], 12);
    EXPECT_EQ(tree.kinds[KindReservedToo], 0);
    // Every node outside the groups has its child.
    EXPECT_EQ(tree.nullChildren, 0);
    // 67 release pairs (two of them serve two nodes each); the "C1" table is shared
    // by 101 entries and the "C0" table by 16.
    EXPECT_EQ(tree.pairs.size(), 67u);
    EXPECT_EQ(tree.labels["C0"], 16);
    EXPECT_EQ(tree.labels["C1"], 101);
    EXPECT_EQ(tree.labels["conditional"], 0);
}

TEST(Mips32OpcodeTree, EveryIdNamesOneInstruction) {
    Tree tree;
    tree.Visit(Mips32OpcodeRoot, 64);
    // The ids outside the DSP and MSA groups: the integer, floating-point, coprocessor 2,
    // privileged, comparison, multiply-add, MIPS64, MT, SmartMIPS, MIPS-3D and release 6 ranges
    // without the ids no entry has, and the DSP and MSA entries that sit in these tables.
    std::set<std::uint32_t> expected;
    for (std::uint32_t id = 1; id <= 310; ++id)
        expected.insert(id);
    for (std::uint32_t id = 653; id <= 678; ++id)
        expected.insert(id);
    for (std::uint32_t id = 858; id <= 961; ++id)
        expected.insert(id);
    for (std::uint32_t id :
         {24, 25, 37, 40, 41, 42, 43, 44, 131, 132, 135, 136, 143, 151, 205, 299, 300, 947})
        expected.erase(id);
    for (std::uint32_t id : {346, 347, 348, 371, 417})
        expected.insert(id);
    std::set<std::uint32_t> ids;
    for (const auto& named : tree.namesById) {
        ids.insert(named.first);
        if (named.first != 913)
            EXPECT_EQ(named.second.size(), 1u) << "id " << named.first;
    }
    EXPECT_EQ(ids, expected);
    // All 22 release 6 comparisons share one id.
    EXPECT_EQ(tree.namesById[913].size(), 22u);
    EXPECT_EQ(tree.namesById[262], std::set<std::string>{"dext"});
    EXPECT_EQ(tree.namesById[267], std::set<std::string>{"dins"});
}

} // namespace
} // namespace disasm
