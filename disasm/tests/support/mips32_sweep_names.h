#pragma once

// What the sweep tests of the MIPS32/MIPS64 opcode tables share: the mnemonics a disassembler
// prints for the entry a word walks to (the storage differences of the tables), and the bits the
// walk selects on.

#include "disasm/mips32_opcode_table.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace disasm_test {

inline std::uint32_t SweepRs(std::uint32_t word) {
    return (word >> 21) & 31;
}
inline std::uint32_t SweepRt(std::uint32_t word) {
    return (word >> 16) & 31;
}

inline bool IsRelease6Config(std::uint32_t config) {
    const std::uint32_t isa = config >> disasm::Mips32IsaShift;
    return isa == disasm::Mips32IsaR6 || isa == disasm::Mips32IsaMips64R6;
}

// The mnemonics the binutils print for the entry a word walks to, outside the DSP and MSA groups.
// One entry serves each compact-branch group and the other groups below, whose member the
// register fields (or the enable bit) choose; the paired-single conversions print their formats
// inside the name. (objdump names all three extract and insert layouts dext and dins, as
// stored.)
inline std::set<std::string> PrintedMnemonics(const disasm::OpcodeEntry& entry,
                                              std::uint32_t word) {
    const std::uint32_t rs = SweepRs(word), rt = SweepRt(word);
    switch (entry.id) {
    case 939:
        return {rt == 0 ? "blez" : rs == 0 ? "blezalc" : rs == rt ? "bgezalc" : "bgeuc"};
    case 940:
        return {rt == 0 ? "bgtz" : rs == 0 ? "bgtzalc" : rs == rt ? "bltzalc" : "bltuc"};
    case 935:
        return {rs < rt ? (rs == 0 ? "beqzalc" : "beqc") : "bovc"};
    case 936:
        return {rs < rt ? (rs == 0 ? "bnezalc" : "bnec") : "bnvc"};
    case 937:
        return {rs == 0 ? "blezc" : rs == rt ? "bgezc" : "bgec"};
    case 938:
        return {rs == 0 ? "bgtzc" : rs == rt ? "bltzc" : "bltc"};
    // With a zero offset objdump names the register jumps jrc and jalrc.
    case 941:
        return {rs == 0 ? "jic" : "beqzc", "jrc"};
    case 942:
        return {rs == 0 ? "jialc" : "bnezc", "jalrc"};
    case 931:
        return {rs == 0 ? "lui" : "aui"};
    default:
        break;
    }
    static const std::map<std::string, std::set<std::string>> alsoPrinted = {
        {"sub", {"neg"}},
        {"subu", {"negu"}},
        {"dsub", {"dneg"}},
        {"dsubu", {"dnegu"}},
        {"ori", {"dli"}},
        {"aset", {"aclr"}},
        {"bltzal", {"nal"}},
        {"bgezal", {"bal"}},
        {"dmt", {"emt"}},
        {"di", {"ei"}},
        {"dvpe", {"evpe"}},
        {"dvp", {"evp"}},
        {"cvt.s", {"cvt.s.pu"}},
        {"cvt.w", {"cvt.pw.ps"}},
        {"cvt.ps", {"cvt.ps.pw"}},
        {"mftr",
         {"mftc0", "mftgpr", "mftlo", "mfthi", "mftacx", "mftdsp", "mftc1", "mfthc1", "cftc1",
          "mftc2", "mfthc2", "cftc2"}},
        {"mttr",
         {"mttc0", "mttgpr", "mttlo", "mtthi", "mttacx", "mttdsp", "mttc1", "mtthc1", "cttc1",
          "mttc2", "mtthc2", "cttc2"}},
    };
    std::set<std::string> names = {entry.mnemonic};
    const auto found = alsoPrinted.find(entry.mnemonic);
    if (found != alsoPrinted.end())
        names.insert(found->second.begin(), found->second.end());
    return names;
}

// The format suffixes printed after a stored floating-point or comparison name.
inline bool SameWithFormatSuffix(const std::string& stored, const std::string& printed) {
    for (const char* suffix : {".s", ".d", ".ps", ".w", ".l"})
        if (printed == stored + suffix)
            return true;
    return false;
}

// The legacy COP1 functions that release 6 removed and the tables keep there: the release 6
// function tables fall back to the legacy one for every function they do not redefine. The
// disassemblers decode none of them for release 6.
inline const std::set<std::string>& Release6LegacyCop1() {
    static const std::set<std::string> names = {
        "c.f",    "c.un",  "c.eq",  "c.ueq",  "c.olt",  "c.ult",  "c.ole", "c.ule",  "c.sf",
        "c.ngle", "c.seq", "c.ngl", "c.lt",   "c.nge",  "c.le",   "c.ngt", "cvt.ps", "movf",
        "movt",   "movz",  "movn",  "pll.ps", "plu.ps", "pul.ps", "puu.ps"};
    return names;
}

// Where objdump prints another mnemonic than the one stored in the DSP and MSA groups.
// - The MIPS64 DSP precision-expansion operations: objdump names them after the operand pair,
//   the tables after the published MIPS64 DSP map.
inline const std::map<std::string, std::string>& DspStoredNames() {
    static const std::map<std::string, std::string> names = {
        {"preceq.s.l.pwl", "preceq.l.pwl"},     {"preceq.s.l.pwr", "preceq.l.pwr"},
        {"precequ.pw.qhl", "precequ.qh.obl"},   {"precequ.pw.qhr", "precequ.qh.obr"},
        {"precequ.pw.qhla", "precequ.qh.obla"}, {"precequ.pw.qhra", "precequ.qh.obra"},
    };
    return names;
}
// - The control-register and vector-move encodings of the MSA ELM group, which the disassemblers
//   print by their own names and the tables reach through the entry of their index.
inline const std::map<std::string, std::string>& MsaStoredNames() {
    static const std::map<std::string, std::string> names = {
        {"ctcmsa", "sldi"}, {"cfcmsa", "splati"}, {"move.v", "copy_s"}};
    return names;
}
// - MSA mnemonics stored without their data-format suffix: every entry of the MSA table and its
//   children (ids 679-857) except the I8 forms, the MI10 loads and stores and the VEC forms (ids
//   679-688, 701-708, 831-837); the disassemblers print the stored name followed by one of ".b",
//   ".h", ".w" and ".d". The MSA branches and "lsa" store the whole mnemonic.
inline bool MsaStoresSuffix(std::uint32_t id) {
    return id < 679 || id > 857 || (id >= 679 && id <= 688) || (id >= 701 && id <= 708) ||
           (id >= 831 && id <= 837);
}

// The stored name a printed DSP or MSA mnemonic stands for, given the walked entry; "" when none.
inline std::string AseStoredName(const std::string& mnemonic, const disasm::OpcodeEntry& entry,
                                 bool msa) {
    const auto& renamed = msa ? MsaStoredNames() : DspStoredNames();
    if (const auto found = renamed.find(mnemonic); found != renamed.end())
        return found->second;
    if (msa && !MsaStoresSuffix(entry.id)) {
        const auto dot = mnemonic.rfind('.');
        if (dot == std::string::npos || dot + 2 != mnemonic.size() ||
            std::string("bhwd").find(mnemonic[dot + 1]) == std::string::npos)
            return "";
        return mnemonic.substr(0, dot);
    }
    return mnemonic;
}

// The MIPS64 DSP operations that neither objdump, llvm-objdump-14 nor capstone decodes: each
// lists their words as not an instruction, the tables hold them as the MIPS64 DSP map places them.
inline const std::set<std::string>& DspNoOracle() {
    static const std::set<std::string> names = {
        "addu_s.qh",         "addu.qh",         "dpa.w.qh",      "dps.w.qh",     "precr.ob.qh",
        "precr_sra_r.qh.pw", "precr_sra.qh.pw", "shra_r.ob",     "shra.ob",      "shrav_r.ob",
        "shrav.ob",          "shrl.qh",         "shrlv.qh",      "subu_s.qh",    "subu.qh",
        "subuh_r.ob",        "subuh.ob",        "dpax.w.qh",     "dpsx.w.qh",    "dpaqx_s.w.qh",
        "dpsqx_s.w.qh",      "dpaqx_sa.w.qh",   "dpsqx_sa.w.qh", "cmpgdu.eq.ob", "cmpgdu.lt.ob",
        "cmpgdu.le.ob"};
    return names;
}

// The DSP and MSA groups, held against their own sweep files.
inline const std::set<std::string>& AseGroups() {
    static const std::set<std::string> groups = {"LX",        "ADDU_QB",  "CMPU_EQ_QB", "ABSQ_S_PH",
                                                 "SHLL_QB",   "ADDU_OB",  "CMPU_EQ_OB", "ABSQ_S_QH",
                                                 "SHLL_OB",   "ADDUH_QB", "DPA_W_PH",   "APPEND",
                                                 "DPAQ_W_QH", "EXTR_W",   "DEXTR_W",    "MSA"};
    return groups;
}

// The word bits the walk of word selects on, the label of a node without a child table that it
// met, and the DSP or MSA group it entered.
struct WalkPath {
    std::uint32_t selectors = 0xFC000000u;
    std::string missingGroup;
    std::string aseGroup;
    // Whether the walk went through the legacy COP1 function table.
    bool throughC1 = false;
};

inline WalkPath FollowWalk(std::uint32_t word, std::uint32_t config) {
    using namespace disasm;
    WalkPath path;
    const OpcodeEntry* table = Mips32OpcodeRoot;
    std::uint32_t index = word >> 26;
    while (table != nullptr) {
        const OpcodeEntry& entry = table[index];
        if (entry.kind == KindSubtable) {
            path.selectors |= entry.mask;
            index = (word & entry.mask) >> (entry.shift & 31);
            if (entry.next.table == nullptr)
                path.missingGroup = entry.mnemonic;
            if (AseGroups().count(entry.mnemonic) != 0)
                path.aseGroup = entry.mnemonic;
            if (std::string(entry.mnemonic) == "C1")
                path.throughC1 = true;
        } else if (entry.kind == KindConditional) {
            index = IsRelease6Config(config) ? 1 : 0;
        } else {
            break;
        }
        table = entry.next.table;
    }
    return path;
}

// The selector bits of a word; the binutils take the C0 functions only with the rs field 0x10,
// the tables with every rs from 0x10 to 0x1F.
inline std::uint32_t SelectorKey(std::uint32_t word, const WalkPath& path) {
    std::uint32_t key = word & path.selectors;
    if ((key >> 26) == 0x10 && SweepRs(key) >= 0x10)
        key = (key & ~0x03E00000u) | (0x10u << 21);
    return key;
}

// A mode word with the sweep file of its leaves (fixtures/mips32_sweep_<file>.txt) and the
// objdump machine and -M options that decode its words.
struct SweepMode {
    const char* file;
    std::uint32_t mode;
    const char* machine;
    const char* objdumpOptions;
};

inline const std::vector<SweepMode>& SweepModes() {
    static const std::vector<SweepMode> modes = {
        {"isa32r2", 0x1000000, "mips:isa32r2", ""},
        {"isa64r2", 0x2000000, "mips:isa64r2", ""},
        {"isa32r6", 0x6000000, "mips:isa32r6", ""},
        {"isa64r6", 0x7000000, "mips:isa64r6", ""},
        {"dsp32", 0x1000008, "mips:isa32r2", ""},
        {"dsp32_isa32r6", 0x6000008, "mips:isa32r6", ""},
        {"dsp64", 0x2000008, "mips:isa64r2", ""},
        {"dsp64_isa64r6", 0x7000008, "mips:isa64r6", ""},
        {"msa", 0x1000010, "mips:isa32r2", "msa"},
        {"msa_isa64r6", 0x7000010, "mips:isa64r6", "msa"},
    };
    return modes;
}

inline const SweepMode& SweepModeOf(const std::string& file) {
    for (const SweepMode& mode : SweepModes())
        if (file == mode.file)
            return mode;
    throw std::runtime_error("no sweep mode " + file);
}

// The words of a sweep file (fixtures/mips32_sweep_<name>.txt, under dir), in its order; none
// when the file cannot be read.
inline std::vector<std::uint32_t> SweepFileWords(const std::string& dir, const std::string& name) {
    std::ifstream in(dir + "/mips32_sweep_" + name + ".txt");
    std::vector<std::uint32_t> words;
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#')
            words.push_back(static_cast<std::uint32_t>(std::stoul(line.substr(0, 8), nullptr, 16)));
    return words;
}

} // namespace disasm_test
