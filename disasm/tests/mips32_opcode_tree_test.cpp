/*
 * Walks the MIPS32 decoding tables from the root and holds their shape to fixed numbers: entries
 * of each kind, ids and names in use, the bits that select a child, and the longest walk.
 * Tree::Visit recurses, checking each entry's fields while it gathers the counts that two tests
 * compare. The selector test makes its own walk with a stack and matches it against Selectors in
 * both directions. A table's size comes from the entry that points to it, and for the root it is
 * given as 64.
 */
#include "disasm/mips32_opcode_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace disasm {
namespace {

// Every table reachable from the root with its size, each shared table counted once; a table
// reached with two different sizes fails.
struct Tree {
    // Doubles as the visited set: a table with a key here has been counted, and its size is kept
    // to compare with later arrivals.
    std::map<const OpcodeEntry*, std::uint32_t> sizes;
    std::map<std::uint32_t, int> kinds;
    std::map<std::string, int> labels;
    int entries = 0;
    int nullChildren = 0;
    std::map<std::uint32_t, std::set<std::string>> namesById;
    // Number of Conditional entries leading to each two-entry table, so a pair shared by two nodes
    // is one key with the value 2.
    std::map<const OpcodeEntry*, int> pairs;

    void Visit(const OpcodeEntry* table, std::uint32_t size) {
        auto found = sizes.find(table);
        if (found != sizes.end()) {
            EXPECT_EQ(found->second, size) << "a shared table reached with two sizes";
            return;
        }
        // Stored before the loop descends, so even a table that led back to itself would stop at
        // the lookup above.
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
                    // Adding 1 to an unbroken run of ones from bit 0 clears the run: mask
                    // 0x03E00000 with shift 21 gives field 0x1F, and 0x1F & 0x20 is 0. With a
                    // shift of 20 the field would be 0x3E, and 0x3E & 0x3F is not 0.
                    EXPECT_EQ(field & (field + 1), 0u) << entry.mnemonic;
                    EXPECT_EQ(field << (entry.shift & 31), entry.mask) << entry.mnemonic;
                    ++labels[entry.mnemonic];
                }
                if (entry.next.table == nullptr) {
                    ++nullChildren;
                    continue;
                }
                // The child has one entry for each value of the field, so its size is the largest
                // value plus 1: field 0x1F gives 32. A Conditional entry has a zero mask, so its
                // size of 2 has to be given outright.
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

TEST(Mips32OpcodeTree, ClassCounts) {
    Tree tree;
    tree.Visit(Mips32OpcodeRoot, 64);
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
    EXPECT_EQ(tree.kinds[KindDspAse], 151);
    EXPECT_EQ(tree.kinds[KindDsp64Ase], 155);
    EXPECT_EQ(tree.kinds[KindMsaAse], 191);
    EXPECT_EQ(tree.kinds[KindReservedToo], 0);
    // The whole tree: 168 tables of 1814 entries, 215 of them Subtable nodes, 957 instructions
    // and 573 reserved, every child present.
    EXPECT_EQ(tree.sizes.size(), 168u);
    EXPECT_EQ(tree.entries, 1814);
    EXPECT_EQ(tree.kinds[KindSubtable], 215);
    EXPECT_EQ(tree.kinds[KindReserved], 573);
    EXPECT_EQ(tree.nullChildren, 0);
    // 67 release pairs (two of them serve two nodes each); the "C1" table is shared
    // by 101 entries and the "C0" table by 16.
    EXPECT_EQ(tree.pairs.size(), 67u);
    // These sharers explain the 168 tables: the root, 67 pairs, one table each for "C0" and "C1",
    // and one for each of the other 215 - 16 - 101 = 98 Subtable nodes.
    EXPECT_EQ(tree.labels["C0"], 16);
    EXPECT_EQ(tree.labels["C1"], 101);
    EXPECT_EQ(tree.labels["conditional"], 0);
}

TEST(Mips32OpcodeTree, EveryIdNamesOneInstruction) {
    Tree tree;
    tree.Visit(Mips32OpcodeRoot, 64);
    // Every id from 1 to 961 but those no entry has.
    std::set<std::uint32_t> expected;
    for (std::uint32_t id = 1; id <= 961; ++id)
        expected.insert(id);
    // Ranges include both ends, and a single id is written twice, as in {37, 37}. They take away
    // 55 of the 961 ids and leave 906.
    const std::pair<std::uint32_t, std::uint32_t> unused[] = {
        {24, 25},   {37, 37},   {40, 44},   {131, 132}, {135, 136}, {143, 143}, {151, 151},
        {205, 205}, {299, 300}, {311, 311}, {322, 322}, {338, 339}, {349, 359}, {501, 502},
        {590, 591}, {599, 608}, {617, 622}, {632, 632}, {643, 643}, {947, 947}};
    for (const auto& range : unused)
        for (std::uint32_t id = range.first; id <= range.second; ++id)
            expected.erase(id);
    std::set<std::uint32_t> ids;
    for (const auto& named : tree.namesById) {
        ids.insert(named.first);
        if (named.first != 913)
            EXPECT_EQ(named.second.size(), 1u) << "id " << named.first;
    }
    // Comparing whole sets catches both an id that went missing and an unused one that came into
    // use.
    EXPECT_EQ(ids, expected);
    // All 22 release 6 comparisons share one id.
    EXPECT_EQ(tree.namesById[913].size(), 22u);
    // A second name under the id fails here, and so does a missing id, for which operator[] yields
    // an empty set.
    EXPECT_EQ(tree.namesById[262], std::set<std::string>{"dext"});
    EXPECT_EQ(tree.namesById[267], std::set<std::string>{"dins"});
}

// Every node label with the selector bits of its child table and how many nodes carry it (in the
// tables reachable from the root, a shared table counted once), and the longest walk.
struct Selector {
    const char* label;
    unsigned high, low;
    int nodes;
};

// One row for each label, 97 in all; the nodes column adds up to the 215 Subtable entries counted
// above. The row {"mul_muh", 7, 6, 2} stands for two nodes that select with mask 0xC0, each among
// four entries.
const Selector Selectors[] = {
    {"SPECIAL", 5, 0, 1},     {"MOVCI", 16, 16, 1},    {"SRL", 21, 21, 1},
    {"SRLV", 6, 6, 1},        {"MFLO", 6, 6, 1},       {"MTLO", 6, 6, 1},
    {"DSRLV", 6, 6, 1},       {"mul_muh", 7, 6, 2},    {"MULTU", 6, 6, 1},
    {"div_mod", 7, 6, 1},     {"divu_modu", 7, 6, 3},  {"ddiv", 7, 6, 1},
    {"ddivu", 7, 6, 1},       {"DSRL", 21, 21, 1},     {"DSRL32", 21, 21, 1},
    {"REGIMM", 20, 16, 1},    {"COP0", 25, 21, 1},     {"VZ", 10, 8, 1},
    {"MFMC0", 14, 11, 1},     {"dvp", 2, 0, 1},        {"C0", 5, 0, 16},
    {"COP1", 25, 21, 1},      {"BC1", 17, 16, 1},      {"BC1ANY2", 16, 16, 1},
    {"BC1ANY4", 16, 16, 1},   {"C1", 5, 0, 101},       {"MOVCF", 16, 16, 1},
    {"cond_f", 6, 6, 1},      {"cond_un", 6, 6, 1},    {"cond_eq", 6, 6, 1},
    {"cond_ueq", 6, 6, 1},    {"cond_olt", 6, 6, 1},   {"cond_ult", 6, 6, 1},
    {"cond_ole", 6, 6, 1},    {"cond_ule", 6, 6, 1},   {"cond_sf", 6, 6, 1},
    {"cond_ngle", 6, 6, 1},   {"cond_seq", 6, 6, 1},   {"cond_ngl", 6, 6, 1},
    {"cond_lt", 6, 6, 1},     {"cond_nge", 6, 6, 1},   {"cond_le", 6, 6, 1},
    {"cond_ngt", 6, 6, 1},    {"maddf", 5, 0, 1},      {"cmp", 5, 0, 1},
    {"COP2", 25, 21, 1},      {"BC2", 17, 16, 1},      {"COP1X", 5, 0, 1},
    {"SPECIAL2", 5, 0, 1},    {"MADDU", 7, 6, 1},      {"MSA", 5, 0, 1},
    {"I8_0_0", 25, 24, 1},    {"I8_0_1", 25, 24, 1},   {"I8_0_2", 25, 24, 1},
    {"I5_0_6", 25, 23, 1},    {"I5_0_7", 25, 23, 1},   {"BIT_1_1", 25, 23, 1},
    {"BIT_1_2", 25, 23, 1},   {"3R_1_5", 25, 23, 1},   {"3R_1_6", 25, 23, 1},
    {"3R_1_7", 25, 23, 1},    {"3R_2_0", 25, 23, 1},   {"3R_2_1", 25, 23, 1},
    {"3R_2_2", 25, 23, 1},    {"3R_2_3", 25, 23, 1},   {"3R_2_4", 25, 23, 1},
    {"3R_2_5", 25, 23, 1},    {"ELM", 25, 22, 1},      {"3RF_3_2", 25, 22, 1},
    {"3RF_3_3", 25, 22, 1},   {"3RF_3_4", 25, 22, 1},  {"VEC_2R_2RF", 25, 23, 1},
    {"VEC0", 22, 21, 1},      {"VEC1", 22, 21, 1},     {"2R_2RF", 22, 21, 1},
    {"2R", 20, 18, 1},        {"2RF", 20, 17, 1},      {"SPECIAL3", 5, 0, 1},
    {"LX", 10, 6, 1},         {"ADDU_QB", 10, 6, 1},   {"CMPU_EQ_QB", 10, 6, 1},
    {"ABSQ_S_PH", 10, 6, 1},  {"SHLL_QB", 10, 6, 1},   {"ADDU_OB", 10, 6, 1},
    {"CMPU_EQ_OB", 10, 6, 1}, {"ABSQ_S_QH", 10, 6, 1}, {"SHLL_OB", 10, 6, 1},
    {"ADDUH_QB", 10, 6, 1},   {"BSHFL", 10, 6, 1},     {"DBSHFL", 10, 6, 1},
    {"DPA_W_PH", 10, 6, 1},   {"APPEND", 10, 6, 1},    {"DPAQ_W_QH", 10, 6, 1},
    {"EXTR_W", 10, 6, 1},     {"DEXTR_W", 10, 6, 1},   {"ADDIU", 20, 19, 1},
    {"ADDIU2", 18, 16, 1},
};

// The most tables a walk from table visits, under either half of every Conditional node.
int Depth(const OpcodeEntry* table, std::uint32_t size) {
    int deepest = 0;
    // Keeps no visited set, so a shared table is measured again from each parent; the recursion
    // ends because the tables form no cycle.
    for (std::uint32_t i = 0; i < size; ++i) {
        const OpcodeEntry& entry = table[i];
        if (entry.kind == KindSubtable && entry.next.table != nullptr)
            deepest =
                std::max(deepest, Depth(entry.next.table, (entry.mask >> (entry.shift & 31)) + 1));
        else if (entry.kind == KindConditional && entry.next.table != nullptr)
            deepest = std::max(deepest, Depth(entry.next.table, 2));
    }
    return deepest + 1;
}

TEST(Mips32OpcodeTree, NodesSelectTheirTablesFields) {
    std::map<std::string, std::set<std::uint32_t>> masks;
    std::map<std::string, int> nodes;
    std::set<const OpcodeEntry*> seen;
    std::vector<std::pair<const OpcodeEntry*, std::uint32_t>> pending = {{Mips32OpcodeRoot, 64}};
    while (!pending.empty()) {
        // Copied out, not bound by reference, because pop_back destroys the element.
        const auto [table, size] = pending.back();
        pending.pop_back();
        if (!seen.insert(table).second)
            continue;
        for (std::uint32_t i = 0; i < size; ++i) {
            const OpcodeEntry& entry = table[i];
            if (entry.kind == KindSubtable) {
                // Two nodes with one label but different masks leave two members in the set and
                // fail the comparison below.
                masks[entry.mnemonic].insert(entry.mask);
                ++nodes[entry.mnemonic];
                pending.push_back({entry.next.table, (entry.mask >> (entry.shift & 31)) + 1});
            } else if (entry.kind == KindConditional) {
                pending.push_back({entry.next.table, 2});
            }
        }
    }
    std::set<std::string> labels;
    for (const Selector& s : Selectors) {
        SCOPED_TRACE(s.label);
        labels.insert(s.label);
        // Bits 7 to 6 give (1 << 2) - 1 = 3, and 3 << 6 = 0xC0. The full-width case stands apart
        // because shifting a 32-bit value by 32 is undefined.
        const std::uint32_t field =
            (s.high - s.low == 31) ? 0xFFFFFFFFu : ((1u << (s.high - s.low + 1)) - 1u);
        EXPECT_EQ(masks[s.label], std::set<std::uint32_t>{field << s.low});
        EXPECT_EQ(nodes[s.label], s.nodes);
    }
    // The loop above finds rows without a node; this one finds nodes without a row. Labels that
    // operator[] added above with a count of 0 are in the set already and cannot fail here.
    for (const auto& named : nodes)
        EXPECT_EQ(labels.count(named.first), 1u) << "a node labelled " << named.first;
    // primary, COP1, a release pair, "maddf", "C1", one of the "cond_" tables.
    EXPECT_EQ(Depth(Mips32OpcodeRoot, 64), 6);
}

} // namespace
} // namespace disasm
