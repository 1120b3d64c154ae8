// The DSP ASE and MSA tables against the sweep files of fixtures/: GNU objdump (GNU as accepting
// each decoded line under the set's options) and llvm-objdump-14, run live. The swept words of each
// set walk to the entry objdump names, through the stated differences below; a ".word" walks to 1
// or 2.

#include "disasm/mips32_ase_tables.h"
#include "disasm/mips32_formatters.h"
#include "disasm/mips32_opcode_table.h"
#include "disasm/tests/support/mips32_sweep_names.h"
#include "disasm/tests/support/second_oracles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using disasm::OpcodeEntry;

constexpr std::uint32_t Config(std::uint32_t isa, std::uint32_t flags) {
    return (isa << disasm::Mips32IsaShift) | flags;
}

constexpr std::uint32_t AllIsas[] = {disasm::Mips32IsaAuto, disasm::Mips32IsaR2,
                                     disasm::Mips32IsaMips64, disasm::Mips32IsaR6,
                                     disasm::Mips32IsaMips64R6};
constexpr std::uint32_t AllFlags = 0x3F;

struct sweep_line {
    std::uint32_t word;
    std::string mnemonic; // objdump's, ".word" where it does not decode the word
    std::string text;
};

// A sweep file of fixtures/ (written by fixtures/make_ase_sweeps.py), by its name after
// "mips32_sweep_".
std::vector<sweep_line> read_listing(const std::string& name) {
    const std::string path = std::string(XQ_MIPS32_SWEEPS_DIR) + "/mips32_sweep_" + name + ".txt";
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("the sweep file " + path + " is missing");
    std::vector<sweep_line> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        const auto tab = line.find('\t');
        sweep_line entry;
        entry.word = static_cast<std::uint32_t>(std::stoul(line.substr(0, tab), nullptr, 16));
        entry.text = line.substr(tab + 1);
        std::istringstream words(entry.text);
        words >> entry.mnemonic;
        lines.push_back(entry);
    }
    if (lines.empty())
        throw std::runtime_error("empty sweep listing " + path);
    return lines;
}

struct walked {
    int result;
    const OpcodeEntry* entry;
};

walked walk(std::uint32_t word, std::uint32_t config) {
    const OpcodeEntry* entry = nullptr;
    const int result = disasm::WalkMips32Opcode(word, config, entry);
    return {result, result == 0 ? entry : nullptr};
}

// The storage differences (the names objdump prints otherwise) are those of
// support/mips32_sweep_names.h; besides them:
// - Operand values: the tables select on the opcode fields alone, objdump also refuses operand
//   and data-format values that it leaves undefined (nonzero bits of a must-be-zero field, a
//   data format an operation lacks). Such a ".word" is accepted when objdump decodes another
//   swept word of the same entry, or llvm-objdump-14 decodes this one to the entry.

struct sweep_set {
    const char* name;    // the words swept, and the mode llvm-objdump decodes them in
    const char* listing; // objdump's listing of them for one machine
    std::uint32_t config;
    bool msa;
    std::size_t decoded; // how many of the words objdump decodes there
};

constexpr sweep_set Sets[] = {
    {"dsp32", "dsp32", Config(disasm::Mips32IsaR2, disasm::Mips32FlagDsp), false, 345},
    {"dsp32", "dsp32_isa32r6", Config(disasm::Mips32IsaR6, disasm::Mips32FlagDsp), false, 345},
    {"dsp64", "dsp64", Config(disasm::Mips32IsaMips64, disasm::Mips32FlagDsp), false, 281},
    // Under MIPS64 release 6 only the 32-bit indexed loads of the LX group stay.
    {"dsp64", "dsp64_isa64r6", Config(disasm::Mips32IsaMips64R6, disasm::Mips32FlagDsp), false, 9},
    {"msa", "msa", Config(disasm::Mips32IsaR2, disasm::Mips32FlagMsa), true, 3133},
    {"msa", "msa_isa64r6", Config(disasm::Mips32IsaMips64R6, disasm::Mips32FlagMsa), true, 3134},
};

bool in_own_tables(std::uint32_t word) {
    const std::uint32_t primary = word >> 26;
    if (primary == 0x1E)
        return true;
    if (primary != 0x1F)
        return false;
    switch (word & 0x3F) {
    case 0x0A:
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x13:
    case 0x14:
    case 0x15:
    case 0x16:
    case 0x17:
    case 0x18:
    case 0x30:
    case 0x31:
    case 0x34:
    case 0x38:
    case 0x3C:
        return true;
    default:
        return false;
    }
}

TEST(Mips32AseTables, SweptWordsWalkToObjdumpsEntry) {
    std::map<std::string, std::uint32_t> id_of_name;
    std::map<std::uint32_t, std::string> name_of_id;
    std::set<std::string> no_oracle_reached;
    for (const sweep_set& set : Sets) {
        SCOPED_TRACE(set.listing);
        const auto objdump = read_listing(set.listing);
        // llvm-objdump-14 over the same words, live, with both extensions.
        std::vector<std::uint32_t> words;
        for (const sweep_line& line : objdump)
            words.push_back(line.word);
        disasm_test::oracle_machine machine =
            disasm_test::OracleMachine(disasm_test::SweepModeOf(set.name).mode);
        machine.features = "+dsp,+dspr2,+msa";
        std::vector<std::string> llvm;
        for (const std::string& text : disasm_test::SecondOracleTexts(
                 disasm_test::second_oracle::llvm, words, machine, 0x10000000))
            llvm.push_back(disasm_test::SecondOracleDecodes(text)
                               ? disasm_test::SecondOracleMnemonic(text)
                               : "<unknown>");
        std::set<const OpcodeEntry*> decoded_by_objdump;
        std::vector<std::size_t> silent;
        std::size_t decoded = 0;
        for (std::size_t i = 0; i < objdump.size(); ++i) {
            const sweep_line& line = objdump[i];
            const walked got = walk(line.word, set.config);
            SCOPED_TRACE(::testing::Message() << std::hex << line.word << " " << line.text);
            if (line.mnemonic == ".word") {
                if (got.result != 0) {
                    EXPECT_TRUE(got.result == 1 || got.result == 2) << got.result;
                    continue;
                }
                silent.push_back(i);
                continue;
            }
            ASSERT_EQ(got.result, 0);
            EXPECT_EQ(disasm_test::AseStoredName(line.mnemonic, *got.entry, set.msa),
                      got.entry->mnemonic);
            decoded_by_objdump.insert(got.entry);
            ++decoded;
            // Each name has one id and each id one name, within its extension's id range.
            const std::string name = got.entry->mnemonic;
            if (in_own_tables(line.word)) {
                if (set.msa)
                    EXPECT_TRUE(got.entry->id >= 679 && got.entry->id <= 857) << got.entry->id;
                else
                    EXPECT_TRUE(got.entry->id >= 312 && got.entry->id <= 652) << got.entry->id;
            }
            if (!id_of_name.emplace(name, got.entry->id).second)
                EXPECT_EQ(id_of_name[name], got.entry->id) << name;
            if (!name_of_id.emplace(got.entry->id, name).second)
                EXPECT_EQ(name_of_id[got.entry->id], name) << got.entry->id;
        }
        EXPECT_EQ(decoded, set.decoded);
        // The words objdump leaves undecoded but the tables take.
        for (const std::size_t i : silent) {
            const sweep_line& line = objdump[i];
            SCOPED_TRACE(::testing::Message() << std::hex << line.word);
            const OpcodeEntry& entry = *walk(line.word, set.config).entry;
            const std::string name = entry.mnemonic;
            if (llvm[i] != "<unknown>") {
                EXPECT_EQ(disasm_test::AseStoredName(llvm[i], entry, set.msa), name);
            } else if (disasm_test::DspNoOracle().count(name) != 0) {
                EXPECT_FALSE(set.msa);
                EXPECT_EQ(decoded_by_objdump.count(&entry), 0u) << name;
                no_oracle_reached.insert(name);
            } else {
                EXPECT_EQ(decoded_by_objdump.count(&entry), 1u)
                    << name << ": no oracle decodes any word of this entry";
            }
        }
    }
    // The entries that no oracle decodes were all swept, and objdump decodes none of them.
    EXPECT_EQ(no_oracle_reached, disasm_test::DspNoOracle());
    for (const std::string& name : disasm_test::DspNoOracle())
        EXPECT_EQ(id_of_name.count(name), 0u) << name;
}

// Every entry reached by a swept word answers to its class under every configuration: DSP
// entries need the DSP flag, the 64-bit ones also ISA 2; MSA entries need the MSA flag alone;
// reserved encodings are 2 whatever the flags.
TEST(Mips32AseTables, EntriesAnswerToTheirClassInEveryConfiguration) {
    std::set<std::string> decoded_32bit;
    for (const sweep_line& line : read_listing("dsp32"))
        if (line.mnemonic != ".word")
            decoded_32bit.insert(line.mnemonic);
    for (const sweep_set& set : Sets) {
        SCOPED_TRACE(set.listing);
        for (const sweep_line& line : read_listing(set.listing)) {
            if (!in_own_tables(line.word))
                continue;
            SCOPED_TRACE(::testing::Message() << std::hex << line.word << " " << line.text);
            const walked own = walk(line.word, set.config);
            if (own.result == 2) {
                for (const std::uint32_t isa : AllIsas)
                    for (const std::uint32_t flags : {0u, AllFlags})
                        EXPECT_EQ(walk(line.word, Config(isa, flags)).result, 2);
                continue;
            }
            if (own.result != 0)
                continue; // a 64-bit group word under the MIPS32 set, checked from dsp64
            const std::string name = own.entry->mnemonic;
            // What objdump decodes under isa32r2 is a 32-bit DSP operation.
            const bool is64 = !set.msa && decoded_32bit.count(name) == 0 &&
                              decoded_32bit.count(line.mnemonic) == 0;
            const std::uint32_t flag = set.msa ? disasm::Mips32FlagMsa : disasm::Mips32FlagDsp;
            EXPECT_EQ(own.entry->kind, set.msa ? disasm::KindMsaAse
                                       : is64  ? disasm::KindDsp64Ase
                                               : disasm::KindDspAse);
            for (const std::uint32_t isa : AllIsas) {
                SCOPED_TRACE(isa);
                const bool enabled = !is64 || isa == disasm::Mips32IsaMips64;
                const walked with = walk(line.word, Config(isa, AllFlags));
                EXPECT_EQ(with.result, enabled ? 0 : 1);
                if (enabled)
                    EXPECT_EQ(with.entry, own.entry);
                EXPECT_EQ(walk(line.word, Config(isa, flag)).entry, enabled ? own.entry : nullptr);
                EXPECT_EQ(walk(line.word, Config(isa, AllFlags & ~flag)).result, 1);
            }
        }
    }
}

struct edge_case {
    std::uint32_t word;
    std::uint32_t config;
    int result;
    const char* mnemonic;
};

TEST(Mips32AseTables, EdgeCases) {
    using namespace disasm;
    const std::uint32_t dsp = Mips32FlagDsp;
    const std::uint32_t msa = Mips32FlagMsa;
    const std::uint32_t ldx = 0x7C22180Au | (8u << 6);
    const edge_case cases[] = {
        {ldx, Config(Mips32IsaAuto, dsp), 1, nullptr},
        {ldx, Config(Mips32IsaR2, dsp), 1, nullptr},
        {ldx, Config(Mips32IsaR6, dsp), 1, nullptr},
        {ldx, Config(Mips32IsaMips64R6, dsp), 1, nullptr},
        {ldx, Config(Mips32IsaMips64, dsp), 0, "ldx"},
        {0x7C22180Au, Config(Mips32IsaMips64R6, dsp), 0, "lwx"},
        {0x7C22180Au | (4u << 6), Config(Mips32IsaR6, dsp), 0, "lhx"},
        {0x7C22180Au | (6u << 6), Config(Mips32IsaAuto, dsp), 0, "lbux"},
        {0x7C221814u, Config(Mips32IsaMips64, dsp), 0, "addu.ob"},
        {0x7C221814u, Config(Mips32IsaMips64R6, dsp), 1, nullptr},
        {0x7C221810u, Config(Mips32IsaR2, 0), 1, nullptr},
        {0x7C221810u | (2u << 6), Config(Mips32IsaR2, dsp), 2, nullptr},
        {0x7C221810u | (2u << 6), Config(Mips32IsaMips64, 0), 2, nullptr},
        {0x7C000034u | (25u << 6), Config(Mips32IsaMips64, dsp), 0, "dmadd"},
        {0x7C000034u | (27u << 6), Config(Mips32IsaMips64, dsp), 0, "dmsub"},
        {0x7C000034u | (29u << 6), Config(Mips32IsaMips64, dsp), 0, "dmaddu"},
        {0x7C000034u | (31u << 6), Config(Mips32IsaMips64, dsp), 0, "dmsubu"},
        {0x78000003u, Config(Mips32IsaR2, msa), 2, nullptr},
        {0x78000003u, Config(Mips32IsaR2, 0), 2, nullptr},
        {0x7B000001u, Config(Mips32IsaR2, msa), 2, nullptr},
        {0x7B000002u, Config(Mips32IsaR6, msa), 2, nullptr},
        {0x7B00001Eu, Config(Mips32IsaR6, msa), 0, "fill"},
        {0x7B00001Eu, Config(Mips32IsaMips64R6, 0), 1, nullptr},
        {0x7800001Au, Config(Mips32IsaMips64, msa), 0, "fcaf"},
        {0x7800001Cu, Config(Mips32IsaMips64, msa), 2, nullptr},
        {0x7822180Eu, Config(Mips32IsaMips64R6, msa), 0, "addv"},
    };
    for (const edge_case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.word << " " << c.config);
        const walked got = walk(c.word, c.config);
        EXPECT_EQ(got.result, c.result);
        if (c.mnemonic != nullptr && got.entry != nullptr)
            EXPECT_STREQ(got.entry->mnemonic, c.mnemonic);
    }
}

struct census {
    std::map<std::uint32_t, int> kinds;
    int tables = 0;
    std::vector<const OpcodeEntry*> instructions;
};

void count(const OpcodeEntry* table, std::size_t size, census& into) {
    ++into.tables;
    for (std::size_t i = 0; i < size; ++i) {
        const OpcodeEntry& entry = table[i];
        ++into.kinds[entry.kind];
        if (entry.kind == disasm::KindSubtable)
            count(entry.next.table, (entry.mask >> entry.shift) + 1, into);
        else if (entry.kind != disasm::KindReserved)
            into.instructions.push_back(&entry);
    }
}

// The formatter of every entry is its group's, and the groups hold what the opcode maps list.
TEST(Mips32AseTables, GroupsHoldTheirEntries) {
    using namespace disasm;
    census dsp;
    for (const auto* group :
         {&Mips32DspLx, &Mips32DspAdduQb, &Mips32DspCmpuEqQb, &Mips32DspAbsqSPh, &Mips32DspShllQb,
          &Mips32DspAdduOb, &Mips32DspCmpuEqOb, &Mips32DspAbsqSQh, &Mips32DspShllOb,
          &Mips32DspAdduhQb, &Mips32DspDpaWPh, &Mips32DspAppend, &Mips32DspDpaqWQh, &Mips32DspExtrW,
          &Mips32DspDextrW}) {
        count(group->data(), group->size(), dsp);
        for (const OpcodeEntry& entry : *group)
            if (entry.kind != KindReserved)
                EXPECT_EQ(entry.next.formatter, &FormatMips32Register) << entry.mnemonic;
    }
    EXPECT_EQ(dsp.tables, 15);
    EXPECT_EQ(dsp.kinds[KindDspAse], 147);
    EXPECT_EQ(dsp.kinds[KindDsp64Ase], 153);
    EXPECT_EQ(dsp.kinds[KindReserved], 15 * 32 - 300);
    EXPECT_EQ(dsp.kinds.size(), 3u);

    census msa;
    count(Mips32Msa.data(), Mips32Msa.size(), msa);
    EXPECT_EQ(msa.tables, 27);
    EXPECT_EQ(msa.kinds[KindMsaAse], 179);
    EXPECT_EQ(msa.kinds[KindSubtable], 26);
    EXPECT_EQ(msa.kinds.size(), 3u);
    struct range {
        std::uint32_t low, high;
        OpcodeFormatter formatter;
    };
    const range ranges[] = {
        {679, 688, FormatMsaI8},  {689, 700, FormatMsaI5},  {701, 708, FormatMsaMi10},
        {709, 720, FormatMsaBit}, {721, 783, FormatMsa3R},  {784, 789, FormatMsaElm},
        {790, 830, FormatMsa3RF}, {831, 837, FormatMsaVec}, {838, 841, FormatMsa2R},
        {842, 857, FormatMsa2RF},
    };
    // Every MSA id from 679 to 857 is one entry, with its range's formatter.
    std::set<std::uint32_t> ids;
    for (const OpcodeEntry* entry : msa.instructions) {
        EXPECT_TRUE(ids.insert(entry->id).second) << entry->id;
        bool placed = false;
        for (const range& r : ranges)
            if (entry->id >= r.low && entry->id <= r.high) {
                EXPECT_EQ(entry->next.formatter, r.formatter) << entry->mnemonic;
                placed = true;
            }
        EXPECT_TRUE(placed) << entry->id;
    }
    EXPECT_EQ(ids.size(), 857u - 679u + 1u);
}

} // namespace
