// The walk against two more disassemblers, run live over the words of the sweep files (the
// objdump listings of fixtures/): llvm-objdump-14 and capstone (Debian's python3-capstone). Each
// word an oracle decodes walks to the entry whose stored name the oracle prints, through the
// stated differences below; a word it does not decode walks to 1 or 2, or to an entry that an
// oracle decodes another word of with the same selector bits. Where the oracles read a word
// differently from each other or from the tables, the table of answers below gives what the
// instruction set defines, and the walk must give that.

#include "disasm/mips32_opcode_table.h"
#include "disasm/tests/support/mips32_sweep_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace disasm;
using namespace disasm_test;

struct SweepWord {
    std::uint32_t word;
    std::string objdump; // objdump's mnemonic, ".word" where it does not decode the word
};

// The words of a sweep file and objdump's mnemonic for each: the base listings hold the table
// path and the word with its operands zero before objdump's text, the DSP and MSA ones only the
// text.
std::vector<SweepWord> ReadWords(const std::string& listing, bool base) {
    const std::string path =
        std::string(XQ_MIPS32_SWEEPS_DIR) + "/mips32_sweep_" + listing + ".txt";
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("the sweep file " + path + " is missing");
    std::vector<SweepWord> words;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string word, skipped;
        std::getline(fields, word, '\t');
        if (base) {
            std::getline(fields, skipped, '\t');
            std::getline(fields, skipped, '\t');
        }
        SweepWord w;
        w.word = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
        fields >> w.objdump;
        words.push_back(w);
    }
    return words;
}

struct OracleSet {
    const char* listing; // the words, with objdump's reading of them
    bool base;           // base and coprocessor tables (else the DSP or MSA groups)
    bool msa;
    std::uint32_t config;
};

enum Oracle { Objdump, Llvm, Capstone };
const char* OracleName(Oracle oracle) {
    return oracle == Objdump ? "objdump"
           : oracle == Llvm  ? SecondOracleName(second_oracle::llvm)
                             : SecondOracleName(second_oracle::capstone);
}

// The aliases LLVM's printer (and capstone's, which comes from it) uses for the stored entries,
// and its names of encodings the tables store under one name.
const std::map<std::string, std::set<std::string>>& LlvmAliases() {
    static const std::map<std::string, std::set<std::string>> aliases = {
        {"sll", {"nop", "ssnop", "ehb", "pause"}},
        {"beq", {"b", "beqz"}},
        {"bne", {"bnez"}},
        {"beql", {"beqzl"}},
        {"bnel", {"bnezl"}},
        {"addu", {"move"}},
        {"or", {"move"}},
        {"daddu", {"move"}},
        {"nor", {"not"}},
        {"jalr", {"jr"}},
        {"ror", {"rotr"}},
        {"rorv", {"rotrv"}},
        {"dror", {"drotr"}},
        {"dror32", {"drotr32"}},
        {"drorv", {"drotrv"}},
        // The published name of the PC-relative add, and the three extract and insert layouts.
        {"lapc", {"addiupc"}},
        {"dext", {"dextm", "dextu"}},
        {"dins", {"dinsm", "dinsu"}},
    };
    return aliases;
}

// Whether oracle prints printed for the entry word walks to.
bool Names(Oracle oracle, const OracleSet& set, const std::string& printed,
           const OpcodeEntry& entry, std::uint32_t word) {
    if (!set.base)
        return AseStoredName(printed, entry, set.msa) == entry.mnemonic;
    std::set<std::string> names = PrintedMnemonics(entry, word);
    if (oracle != Objdump) {
        const auto aliases = LlvmAliases().find(entry.mnemonic);
        if (aliases != LlvmAliases().end())
            names.insert(aliases->second.begin(), aliases->second.end());
    }
    for (const std::string& name : names)
        if (printed == name || SameWithFormatSuffix(name, printed))
            return true;
    return false;
}

bool Unknown(Oracle oracle, const std::string& printed) {
    if (oracle == Objdump)
        return printed == ".word" || printed == "c0" || printed == "c1" || printed == "c3";
    return printed == "<unknown>";
}

constexpr std::uint32_t Config(std::uint32_t isa, std::uint32_t flags) {
    return (isa << Mips32IsaShift) | flags;
}

const std::uint32_t LegacyFlags = Mips32FlagMips3d | Mips32FlagMt | Mips32FlagDsp | Mips32FlagMsa;
const std::uint32_t Release6Flags = Mips32FlagMt | Mips32FlagDsp | Mips32FlagMsa;

const OracleSet Sets[] = {
    {"isa32r2", true, false, Config(Mips32IsaR2, LegacyFlags)},
    {"isa64r2", true, false, Config(Mips32IsaMips64, LegacyFlags)},
    {"isa32r6", true, false, Config(Mips32IsaR6, Release6Flags)},
    {"isa64r6", true, false, Config(Mips32IsaMips64R6, Release6Flags)},
    {"dsp32", false, false, Config(Mips32IsaR2, Mips32FlagDsp)},
    {"dsp32_isa32r6", false, false, Config(Mips32IsaR6, Mips32FlagDsp)},
    {"dsp64", false, false, Config(Mips32IsaMips64, Mips32FlagDsp)},
    {"dsp64_isa64r6", false, false, Config(Mips32IsaMips64R6, Mips32FlagDsp)},
    {"msa", false, true, Config(Mips32IsaR2, Mips32FlagMsa)},
    {"msa_isa64r6", false, true, Config(Mips32IsaMips64R6, Mips32FlagMsa)},
};

// Words the oracles read differently from each other or from the tables, with what the
// instruction set defines: the walk's result and, for 0, the entry's stored name.
struct Answer {
    const char* listings; // the sweep sets it holds for, each followed by a space
    std::vector<std::uint32_t> words;
    int result;
    const char* mnemonic;
    const char* readings; // what the oracles print
};

const Answer Answers[] = {
    // Release 6 COP1 functions 0x1D and 0x1E are mina and max; LLVM (and capstone) swap the two.
    {"isa32r6 isa64r6 ",
     {0x4600001D, 0x4605295D, 0x4616B59D, 0x4620001D, 0x4625295D, 0x4636B59D},
     0,
     "mina",
     "objdump mina.s and mina.d, llvm and capstone max.s and max.d"},
    {"isa32r6 isa64r6 ",
     {0x4600001E, 0x4605295E, 0x4616B59E, 0x4620001E, 0x4625295E, 0x4636B59E},
     0,
     "max",
     "objdump max.s and max.d, llvm and capstone mina.s and mina.d"},
    // Release 6 removed the accumulator forms (the DSP extension keeps them only before release
    // 6): SPECIAL 0x10 to 0x13 are the count-leading instructions, 0x18 and 0x19 the multiply
    // groups (index 0 reserved), SPECIAL2 is reserved. All three oracles keep the DSP forms.
    {"isa32r6 isa64r6 ", {0x00000010}, 0, "clz", "objdump, llvm and capstone mfhi"},
    {"isa32r6 isa64r6 ", {0x00000011}, 0, "clo", "objdump, llvm and capstone mthi"},
    {"isa32r6 ", {0x00000012, 0x00000013}, 1, nullptr, "objdump, llvm and capstone mflo, mtlo"},
    {"isa64r6 ", {0x00000012}, 0, "dclz", "objdump, llvm and capstone mflo"},
    {"isa64r6 ", {0x00000013}, 0, "dclo", "objdump, llvm and capstone mtlo"},
    {"isa32r6 isa64r6 ",
     {0x00000018, 0x00000019, 0x70000000, 0x70000001, 0x70000004, 0x70000005},
     2,
     nullptr,
     "objdump, llvm and capstone mult, multu, madd, maddu, msub, msubu"},
    // Release 6 reserves SPECIAL 0x08: jr is jalr with rd 0 there.
    {"isa32r6 isa64r6 ", {0x00000008}, 2, nullptr, "objdump and llvm none, capstone jr"},
    // Release 6 aui with rs 0 is lui (one entry serves both); LLVM prints it as aui.
    {"isa32r6 isa64r6 ", {0x3C000000}, 0, "aui", "objdump lui, llvm and capstone aui"},
    // SPECIAL2 0x10 to 0x1F are left to the implementation (objdump's udi functions); capstone
    // takes two of them as Octeon operations.
    {"isa64r2 ",
     {0x70000010, 0x70000011},
     2,
     nullptr,
     "objdump udi0 and udi1, llvm none, capstone vmm0 and v3mulu"},
    // The MIPS32 and MIPS64 maps give COP0 rs 8 to MT's mftr; capstone takes the MIPS I
    // coprocessor branches.
    {"isa32r2 isa64r2 ",
     {0x41000000, 0x41052940, 0x4116B5AD},
     0,
     "mftr",
     "objdump mftc0, llvm none, capstone bc0f, bc0t, bc0fl"},
};

const Answer* AnswerFor(const OracleSet& set, std::uint32_t word) {
    for (const Answer& answer : Answers)
        if (std::find(answer.words.begin(), answer.words.end(), word) != answer.words.end() &&
            std::string(answer.listings).find(std::string(set.listing) + " ") != std::string::npos)
            return &answer;
    return nullptr;
}

// What one oracle decodes that the tables leave to another machine, reserve or give another
// meaning, without an answer of its own above.
bool OracleReadsOtherwise(Oracle oracle, const OracleSet& set, const std::string& printed,
                          std::uint32_t word) {
    const std::uint32_t isa = set.config >> Mips32IsaShift;
    // Both decode MIPS64 instructions for a 32-bit machine of the same release (llvm scd for
    // MIPS32 release 6; capstone the 64-bit COP1 moves, dlsa, lld and lwupc): the word walks to
    // the printed instruction under the MIPS64 machine.
    if (isa == Mips32IsaR2 || isa == Mips32IsaR6) {
        const std::uint32_t wide =
            Config(isa == Mips32IsaR2 ? Mips32IsaMips64 : Mips32IsaMips64R6, set.config & 0xFF);
        const OpcodeEntry* entry = nullptr;
        if (WalkMips32Opcode(word, wide, entry) == 0 && Names(oracle, set, printed, *entry, word))
            return true;
    }
    // capstone's MIPS64 mode decodes the Octeon (cnMIPS) instructions: in SPECIAL2 and, as the
    // bit-test branches, over the COP2 loads and stores.
    static const std::set<std::string> octeon = {
        "baddu",  "cins", "cins32", "dmul",  "dpop",    "exts",  "exts32", "mtm0", "mtm1",
        "mtm2",   "mtp0", "mtp1",   "mtp2",  "pop",     "seq",   "seqi",   "sne",  "snei",
        "v3mulu", "vmm0", "vmulu",  "bbit0", "bbit032", "bbit1", "bbit132"};
    return oracle == Capstone && isa == Mips32IsaMips64 && octeon.count(printed) != 0;
}

// Words an oracle does not decode that the tables take without another oracle decoding a word of
// the same entry and selector bits.
bool TablesAloneDecode(Oracle oracle, const OracleSet& set, const OpcodeEntry& entry,
                       std::uint32_t word) {
    // The compact-branch forms and daui with a zero register field, which the formatter refuses.
    if ((entry.id == 937 || entry.id == 938) && SweepRt(word) == 0)
        return true;
    if (entry.id == 932 && SweepRs(word) == 0)
        return true;
    if (IsRelease6Config(set.config) && Release6LegacyCop1().count(entry.mnemonic) != 0)
        return true;
    if (!set.base && !set.msa && DspNoOracle().count(entry.mnemonic) != 0)
        return true;
    // capstone's release 6 mode has no 64-bit instructions.
    return oracle == Capstone && (set.config >> Mips32IsaShift) == Mips32IsaMips64R6 &&
           (entry.kind == KindMips64Only || entry.kind == KindMips64Release6);
}

// The entries objdump decodes somewhere that an oracle never names in any set (the 64-bit DSP
// operations aside, which neither second oracle has).
// - llvm-objdump-14: no MIPS-3D instructions despite the option; no COP1X paired-single or
//   prefetch operations, coprocessor 2 branches, control moves or generic operations, high-half
//   coprocessor moves, rdhwr, rdpgpr or wrpgpr; no DSP-gated aset, iret and bposge32c; only the
//   first 16 of the release 6 comparisons; mina and max swapped (see the answers).
const std::set<std::string> LlvmNeverNames = {
    "alnv.ps",  "aset",     "bc1any2f",  "bc1any2t", "bc1any4f", "bc1any4t", "bc2f",     "bc2fl",
    "bc2t",     "bc2tl",    "bposge32c", "c2",       "cabs.eq",  "cabs.f",   "cabs.le",  "cabs.lt",
    "cabs.nge", "cabs.ngl", "cabs.ngle", "cabs.ngt", "cabs.ole", "cabs.olt", "cabs.seq", "cabs.sf",
    "cabs.ueq", "cabs.ule", "cabs.ult",  "cabs.un",  "cfc2",     "cmp.ne",   "cmp.or",   "cmp.sne",
    "cmp.sor",  "cmp.sune", "cmp.une",   "ctc2",     "iret",     "madd.ps",  "max",      "mfhc0",
    "mfhc2",    "mina",     "msub.ps",   "mthc0",    "mthc2",    "nmadd.ps", "nmsub.ps", "prefx",
    "rdhwr",    "rdpgpr",   "recip1",    "recip2",   "rsqrt1",   "rsqrt2",   "wrpgpr"};
// - capstone: what llvm-objdump-14 lacks but the COP2 ones it has, and besides: EVA, MT,
//   virtualisation, the TLB invalidations, dvp, sigrie, the 64-bit release 6
//   instructions (see TablesAloneDecode), recip and rsqrt, and the paired-single operations.
std::set<std::string> CapstoneNeverNames() {
    std::set<std::string> names = LlvmNeverNames;
    for (const char* has : {"bc2f", "bc2fl", "bc2t", "bc2tl"})
        names.erase(has);
    for (const char* lacks :
         {"addr.ps",  "cachee", "cvt.ps", "cvt.s.pl", "dahi",    "dalign",   "dati",   "daui",
          "dbitswap", "dmfgc0", "dmod",   "dmodu",    "dmt",     "dmtgc0",   "dmuh",   "dmuhu",
          "dmul",     "dmulu",  "dvp",    "dvpe",     "fork",    "hypcall",  "lbe",    "lbue",
          "ldpc",     "lhe",    "lhue",   "lle",      "lwe",     "lwle",     "lwre",   "mfgc0",
          "mfhgc0",   "mftr",   "mttr",   "mtgc0",    "mthgc0",  "mulr.ps",  "pll.ps", "plu.ps",
          "prefe",    "pul.ps", "puu.ps", "recip",    "rsqrt",   "sbe",      "sce",    "she",
          "sigrie",   "swe",    "swle",   "swre",     "tlbginv", "tlbginvf", "tlbgp",  "tlbgr",
          "tlbgwi",   "tlbgwr", "tlbinv", "tlbinvf",  "yield"})
        names.insert(lacks);
    return names;
}

TEST(Mips32SecondOracles, SweptWordsWalkToEachOraclesEntry) {
    // The stored names each oracle prints for some word, and those of the 64-bit DSP entries,
    // which neither second oracle has.
    std::set<std::string> named[3], dsp64;
    std::set<std::pair<const Answer*, std::uint32_t>> answered;
    int mismatches = 0;
    for (const OracleSet& set : Sets) {
        SCOPED_TRACE(set.listing);
        const std::vector<SweepWord> words = ReadWords(set.listing, set.base);
        ASSERT_GT(words.size(), 600u);
        std::vector<std::uint32_t> values;
        for (const SweepWord& w : words)
            values.push_back(w.word);
        // What each oracle prints for each word.
        std::vector<std::string> printed[3];
        for (const SweepWord& w : words)
            printed[Objdump].push_back(w.objdump);
        // llvm with every extension the tables hold.
        oracle_machine machine = OracleMachine(SweepModeOf(set.listing).mode);
        machine.features = "+dsp,+dspr2,+msa,+mt,+eva,+virt,+mips3d";
        for (const auto& [oracle, second] :
             {std::pair{Llvm, second_oracle::llvm}, std::pair{Capstone, second_oracle::capstone}})
            for (const std::string& text : SecondOracleTexts(second, values, machine, 0x10000000))
                printed[oracle].push_back(SecondOracleDecodes(text) ? SecondOracleMnemonic(text)
                                                                    : "<unknown>");

        struct Walked {
            int result;
            const OpcodeEntry* entry;
            WalkPath path;
        };
        std::vector<Walked> walks;
        // The entries the oracles name for words, by the bits the walk selects on; the legacy
        // COP1 function table is reached under every format value 16 to 23 alike.
        std::map<std::uint32_t, std::set<const OpcodeEntry*>> namedBySelectors;
        auto key = [](std::uint32_t word, const WalkPath& path) {
            std::uint32_t selectors = SelectorKey(word, path);
            return path.throughC1 ? (selectors & ~0x03E00000u) : selectors;
        };
        for (std::size_t i = 0; i < words.size(); ++i) {
            Walked walked{0, nullptr, FollowWalk(words[i].word, set.config)};
            walked.result = WalkMips32Opcode(words[i].word, set.config, walked.entry);
            walks.push_back(walked);
            if (walked.result != 0)
                continue;
            if (walked.entry->kind == KindDsp64Ase)
                dsp64.insert(walked.entry->mnemonic);
            for (Oracle oracle : {Objdump, Llvm, Capstone})
                if (Names(oracle, set, printed[oracle][i], *walked.entry, words[i].word)) {
                    namedBySelectors[key(words[i].word, walked.path)].insert(walked.entry);
                    named[oracle].insert(walked.entry->mnemonic);
                }
        }

        // Whether an oracle's reading of word i is the walk's, through the storage differences and
        // the operand fields.
        auto reads = [&](Oracle oracle, std::size_t i) {
            const std::uint32_t word = words[i].word;
            const Walked& walked = walks[i];
            const std::string& text = printed[oracle][i];
            if (Unknown(oracle, text))
                return walked.result == 1 || walked.result == 2 ||
                       (walked.result == 0 &&
                        (namedBySelectors[key(word, walked.path)].count(walked.entry) != 0 ||
                         TablesAloneDecode(oracle, set, *walked.entry, word)));
            return walked.result == 0 && Names(oracle, set, text, *walked.entry, word);
        };
        // The same, or one of the stated readings of another machine or extension where objdump
        // reads the word as the tables do.
        auto agrees = [&](Oracle oracle, std::size_t i) {
            return reads(oracle, i) ||
                   (OracleReadsOtherwise(oracle, set, printed[oracle][i], words[i].word) &&
                    reads(Objdump, i));
        };
        for (std::size_t i = 0; i < words.size(); ++i) {
            const std::uint32_t word = words[i].word;
            const Walked& walked = walks[i];
            // The DSP and MSA groups are held against their own sweep sets.
            if (set.base && !walked.path.aseGroup.empty())
                continue;
            std::ostringstream where;
            where << std::hex << word << std::dec << ": walk " << walked.result << " "
                  << (walked.result == 0 ? walked.entry->mnemonic : "") << "; objdump "
                  << printed[Objdump][i] << ", llvm " << printed[Llvm][i] << ", capstone "
                  << printed[Capstone][i];
            if (const Answer* answer = AnswerFor(set, word)) {
                answered.insert({answer, word});
                EXPECT_EQ(walked.result, answer->result) << where.str();
                if (walked.result == 0 && answer->mnemonic != nullptr)
                    EXPECT_STREQ(walked.entry->mnemonic, answer->mnemonic) << where.str();
                // An answer stands only for a word the oracles read otherwise.
                bool disputed = false;
                for (Oracle oracle : {Objdump, Llvm, Capstone})
                    disputed = disputed || !agrees(oracle, i);
                EXPECT_TRUE(disputed) << "every oracle agrees with the walk of " << where.str();
                continue;
            }
            for (Oracle oracle : {Llvm, Capstone})
                if (!agrees(oracle, i) && ++mismatches < 200)
                    ADD_FAILURE() << OracleName(oracle) << " " << where.str();
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Every word of every answer is met.
    std::size_t answers = 0;
    for (const Answer& answer : Answers)
        answers += answer.words.size();
    EXPECT_EQ(answered.size(), answers);
    // What each oracle names, against what objdump names.
    for (Oracle oracle : {Llvm, Capstone}) {
        std::set<std::string> never;
        for (const std::string& name : named[Objdump])
            if (named[oracle].count(name) == 0 && dsp64.count(name) == 0)
                never.insert(name);
        const std::set<std::string> expected =
            oracle == Llvm ? LlvmNeverNames : CapstoneNeverNames();
        for (const std::string& name : never)
            EXPECT_EQ(expected.count(name), 1u) << OracleName(oracle) << " never names " << name;
        for (const std::string& name : expected)
            EXPECT_EQ(never.count(name), 1u) << OracleName(oracle) << " names " << name;
    }
}

} // namespace

namespace {

// The oracles' texts as the sweeps compare them: general registers by number, branch and jump
// targets as addresses (below the words too), the text llvm wraps in ".set" lines, and words
// neither decodes.
TEST(Mips32SecondOracles, TextsAsTheSweepsCompareThem) {
    using namespace disasm_test;
    const std::vector<std::uint32_t> words = {
        0x10A50003, // beq $5,$5 forward
        0x0C000400, // jal within the 256 MiB region
        0x1000B5AD, // b far below the words
        0x7C03E83B, // rdhwr $3,$29
        0x40886000, // mtc0 $8,$12
        0xFC000000, // no instruction
    };
    const second_readings got = SecondReadings(words, 0x1000000, 0x10000000);
    // Both print these words alike.
    const std::vector<std::string> expected = {
        "beq\t$5, $5, 0x10000010", "jal\t0x10001000",  "b\t0xffed6c0",
        "rdhwr\t$3, $29",          "mtc0\t$8, $12, 0", "<unknown>"};
    EXPECT_EQ(got.llvm, expected);
    EXPECT_EQ(got.capstone, expected);
}

} // namespace
