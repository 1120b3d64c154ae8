// The walk against the MIPS binutils: each sweep file lists every selector value of each table
// path with objdump's text for one ISA. A word objdump decodes walks to the entry whose stored
// name is objdump's mnemonic through the storage differences (PrintedMnemonics in
// support/mips32_sweep_names.h) and the differences below; a ".word" walks to 1 or 2.

#include "disasm/mips32_opcode_table.h"
#include "disasm/tests/support/mips32_sweep_names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace disasm {
namespace {

using namespace disasm_test;

std::string FixturePath(const std::string& isa) {
    return std::string(XQ_MIPS32_SWEEPS_DIR) + "/mips32_sweep_" + isa + ".txt";
}

struct SweepLine {
    std::uint32_t word;
    std::string path;
    std::uint32_t base;
    std::string mnemonic; // objdump's
    std::string text;
};

std::vector<SweepLine> ReadSweep(const std::string& isa) {
    std::ifstream in(FixturePath(isa));
    EXPECT_TRUE(in) << "the sweep file " << FixturePath(isa) << " is missing";
    std::vector<SweepLine> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        SweepLine l;
        std::string word, base;
        std::getline(fields, word, '\t');
        std::getline(fields, l.path, '\t');
        std::getline(fields, base, '\t');
        std::getline(fields, l.text);
        l.word = static_cast<std::uint32_t>(std::stoul(word, nullptr, 16));
        l.base = static_cast<std::uint32_t>(std::stoul(base, nullptr, 16));
        l.mnemonic = l.text.substr(0, l.text.find('\t'));
        lines.push_back(l);
    }
    return lines;
}

// Words objdump decodes for this machine as instructions the tables leave to a configuration,
// reserve or give another meaning.
bool ObjdumpReadsOtherwise(const std::string& isa, const SweepLine& line) {
    // The user-defined SPECIAL2 functions, and the release 6 CRC and global invalidate
    // instructions.
    if (line.mnemonic.compare(0, 3, "udi") == 0 ||
        ((line.mnemonic.compare(0, 3, "crc") == 0 || line.mnemonic.compare(0, 4, "ginv") == 0) &&
         line.path == "SPECIAL3"))
        return true;
    bool release6 = isa == "isa32r6" || isa == "isa64r6";
    // The DSP accumulator forms of mfhi, mthi, mflo, mtlo, mult, multu and madd stay under
    // release 6 with the DSP extension; the tables give those indexes their release 6 meaning.
    if (release6 && line.text.find("$ac") != std::string::npos)
        return true;
    // MIPS-3D for a 32-bit machine; the tables enable it only for MIPS64.
    static const std::set<std::string> mips3d = {
        "bc1any2f", "bc1any2t", "bc1any4f",  "bc1any4t", "addr.ps",  "mulr.ps",
        "recip2.s", "recip2.d", "recip2.ps", "recip1.s", "recip1.d", "recip1.ps",
        "rsqrt1.s", "rsqrt1.d", "rsqrt1.ps", "rsqrt2.s", "rsqrt2.d", "rsqrt2.ps"};
    if (isa == "isa32r2" &&
        (mips3d.count(line.mnemonic) == 1 || line.mnemonic.compare(0, 5, "cabs.") == 0))
        return true;
    // Two SmartMIPS instructions objdump takes for this machine without the extension.
    if (isa == "isa32r2" && (line.mnemonic == "mflhxu" || line.mnemonic == "mtlhx"))
        return true;
    // objdump takes the MIPS64 daui for MIPS32 release 6 and primary 0x2F as dctr for MIPS64
    // release 6, where the tables reserve the legacy cache index.
    return (isa == "isa32r6" && line.mnemonic == "daui") ||
           (isa == "isa64r6" && line.mnemonic == "dctr");
}

// The instruction entries of the tree outside the DSP and MSA groups that a walk under config can
// end on enabled.
std::set<const OpcodeEntry*> EnabledEntries(std::uint32_t config) {
    std::set<const OpcodeEntry*> found, tables;
    std::vector<std::pair<const OpcodeEntry*, std::uint32_t>> pending = {{Mips32OpcodeRoot, 64}};
    while (!pending.empty()) {
        auto [table, size] = pending.back();
        pending.pop_back();
        if (!tables.insert(table).second)
            continue;
        for (std::uint32_t i = 0; i < size; ++i) {
            const OpcodeEntry& entry = table[i];
            if (entry.kind == KindSubtable && AseGroups().count(entry.mnemonic) != 0)
                continue;
            if (entry.kind == KindSubtable && entry.next.table != nullptr)
                pending.push_back({entry.next.table, (entry.mask >> (entry.shift & 31)) + 1});
            else if (entry.kind == KindConditional)
                pending.push_back({entry.next.table + (IsRelease6Config(config) ? 1 : 0), 1});
            else if (Mips32EntryEnabled(entry.kind, config))
                found.insert(&entry);
        }
    }
    return found;
}

// Words the tables decode that objdump rejects: the forms the formatter refuses (a compact branch
// or daui with a zero register field), dlsa (MIPS64 only for objdump) and the COP1 functions of
// the legacy table: objdump takes each only with the formats it allows, the tables select by
// function for every format value 16 to 23 and, under release 6, keep the legacy functions
// that release 6 removed where the release 6 function tables fall back.
bool TablesAloneDecode(const std::string& isa, const OpcodeEntry& entry, std::uint32_t word,
                       const WalkPath& path) {
    if (path.throughC1)
        return true;
    if ((entry.id == 937 || entry.id == 938) && SweepRt(word) == 0)
        return true;
    if (entry.id == 932 && SweepRs(word) == 0)
        return true;
    return entry.id == 887 && (isa == "isa32r2" || isa == "isa32r6");
}

// Whether objdump rejects the word: ".word", or its generic coprocessor form where no
// instruction of the coprocessor matches.
bool ObjdumpRejects(const SweepLine& line, int result, const OpcodeEntry* entry) {
    if (line.mnemonic == ".word" || line.mnemonic == "c0" || line.mnemonic == "c1" ||
        line.mnemonic == "c3")
        return true;
    return line.mnemonic == "c2" && !(result == 0 && std::string(entry->mnemonic) == "c2");
}

struct SweepCase {
    const char* isa;
    std::uint32_t config;
};

class Mips32OpcodeSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(Mips32OpcodeSweep, WalksToObjdumpsInstruction) {
    const SweepCase& c = GetParam();
    std::vector<SweepLine> lines = ReadSweep(c.isa);
    ASSERT_GT(lines.size(), 4000u);
    // The entries of the words objdump decodes, by the bits the walk selects on.
    std::map<std::uint32_t, std::set<const OpcodeEntry*>> decodedBySelectors;
    for (const SweepLine& l : lines) {
        const OpcodeEntry* entry = nullptr;
        int result = WalkMips32Opcode(l.word, c.config, entry);
        if (result == 0 && !ObjdumpRejects(l, result, entry))
            decodedBySelectors[SelectorKey(l.word, FollowWalk(l.word, c.config))].insert(entry);
    }
    std::set<std::string> missingGroups, aseGroups;
    std::set<const OpcodeEntry*> matched;
    std::set<std::string> paths;
    int decoded = 0, mismatches = 0;
    for (const SweepLine& l : lines) {
        paths.insert(l.path);
        const OpcodeEntry* entry = nullptr;
        int result = WalkMips32Opcode(l.word, c.config, entry);
        std::ostringstream where;
        where << std::hex << l.word << " (" << l.path << ") objdump \"" << l.text << "\" walk "
              << result << " " << (result == 0 ? entry->mnemonic : "") << " " << std::dec
              << (result == 0 ? entry->id : 0);
        WalkPath walked = FollowWalk(l.word, c.config);
        if (!walked.missingGroup.empty())
            missingGroups.insert(walked.missingGroup);
        if (!walked.aseGroup.empty()) {
            aseGroups.insert(walked.aseGroup);
            continue;
        }
        if (ObjdumpRejects(l, result, entry)) {
            if (result == 0 && TablesAloneDecode(c.isa, *entry, l.word, walked))
                continue;
            if (result == 0) {
                // objdump also rejects words whose must-be-zero or fixed operand fields do not
                // hold their values; the tables select on the opcode fields alone, so such a
                // word walks to the entry objdump gives another word with its selector bits.
                auto decoding = decodedBySelectors.find(SelectorKey(l.word, walked));
                if (decoding != decodedBySelectors.end() && decoding->second.count(entry) == 1)
                    continue;
            }
            if (result != 1 && result != 2 && ++mismatches < 300)
                ADD_FAILURE() << where.str();
            continue;
        }
        if (result != 0) {
            if (ObjdumpReadsOtherwise(c.isa, l))
                continue;
            if (++mismatches < 300)
                ADD_FAILURE() << where.str();
            continue;
        }
        ++decoded;
        bool same = false;
        for (const std::string& name : PrintedMnemonics(*entry, l.word))
            same = same || l.mnemonic == name || SameWithFormatSuffix(name, l.mnemonic);
        if (same)
            matched.insert(entry);
        else if (!ObjdumpReadsOtherwise(c.isa, l) && ++mismatches < 300)
            ADD_FAILURE() << where.str();
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(missingGroups, std::set<std::string>{});
    EXPECT_EQ(aseGroups, AseGroups());
    EXPECT_GT(decoded, 600);
    // Every instruction entry enabled for this machine is met by a word objdump decodes to it.
    std::set<std::string> unmatched;
    for (const OpcodeEntry* entry : EnabledEntries(c.config))
        if (matched.count(entry) == 0)
            unmatched.insert(entry->mnemonic);
    // objdump takes dlsa for MIPS64 only, and none of the legacy COP1 functions that release 6
    // removed (see TablesAloneDecode).
    std::set<std::string> objdumpNeverDecodes;
    if (std::string(c.isa) == "isa32r2")
        objdumpNeverDecodes = {"dlsa"};
    if (IsRelease6Config(c.config))
        objdumpNeverDecodes = Release6LegacyCop1();
    EXPECT_EQ(unmatched, objdumpNeverDecodes);
}

constexpr std::uint32_t Isa(std::uint32_t code, std::uint32_t flags) {
    return (code << Mips32IsaShift) | flags;
}

// objdump's default extensions for these machines include MT, DSP, MSA and MIPS-3D (SmartMIPS
// needs an option); release 6 modes take only the MT, DSP and MSA flags.
INSTANTIATE_TEST_SUITE_P(
    Isas, Mips32OpcodeSweep,
    ::testing::Values(
        SweepCase{"isa32r2", Isa(Mips32IsaR2,
                                 Mips32FlagMips3d | Mips32FlagMt | Mips32FlagDsp | Mips32FlagMsa)},
        SweepCase{"isa64r2", Isa(Mips32IsaMips64,
                                 Mips32FlagMips3d | Mips32FlagMt | Mips32FlagDsp | Mips32FlagMsa)},
        SweepCase{"isa32r6", Isa(Mips32IsaR6, Mips32FlagMt | Mips32FlagDsp | Mips32FlagMsa)},
        SweepCase{"isa64r6", Isa(Mips32IsaMips64R6, Mips32FlagMt | Mips32FlagDsp | Mips32FlagMsa)}),
    [](const ::testing::TestParamInfo<SweepCase>& info) { return std::string(info.param.isa); });

} // namespace
} // namespace disasm
