/*
 * Explains why our decoder and objdump list the same word differently, and says which other
 * disassembler should confirm the explanation. SweepDifference sorts a disagreement by who decodes
 * the word: neither side, only ours, only objdump, or both. It then picks a row holding a reason
 * and an arbiter, or null when no row fits. Arbitrated takes that row and tests its claim against
 * the llvm and capstone texts, so a row is an assertion to be checked and not just an excuse.
 */
#include "disasm/tests/support/mips32_sweep_differences.h"

#include "disasm/isa_mode_text.h"
#include "disasm/mips32_opcode_table.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace disasm_test {
namespace {

// A text shorter than the prefix does not match, because compare stops at the end of the text.
bool Begins(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The decoder decodes the word, objdump does not: objdump wants the fields an instruction's text
// does not show to be zero, the decoder reads only the fields it shows.
const sweep_difference unshownFields{
    "objdump wants the fields an instruction's text does not show to be zero; the decoder reads "
    "only the fields it shows, and neither second oracle takes the word",
    arbiter::neither};
const sweep_difference shiftFields{
    "objdump wants the bits above a DSP shift amount or byte count to be zero; the decoder reads "
    "the amount's own bits, as llvm does (capstone shows the whole field)",
    arbiter::llvm};
const sweep_difference plainSync{
    "objdump wants sync's other fields to be zero; the decoder reads its barrier type alone",
    arbiter::either};
// With arbiter::none, Arbitrated demands that both oracles differ from our text, so this row stops
// holding as soon as one of them prints the same.
const sweep_difference namedSync{
    "objdump wants sync's other fields to be zero; the decoder names barrier types 4 and 16 to "
    "19, where llvm and capstone print every type as a number",
    arbiter::none};
const sweep_difference dspMask{
    "rddsp and wrdsp show the six mask bits the DSP extension defines; llvm and capstone show the "
    "whole ten-bit field, objdump wants the other four zero",
    arbiter::none};
const sweep_difference wideFields{
    "copy_u's word and doubleword forms and repl.qb's whole immediate field: capstone reads them "
    "as the decoder does, objdump and llvm want copy_u.w in 64-bit code only and repl.qb's two "
    "high bits zero",
    arbiter::capstone};
const sweep_difference daui{
    "daui with rs 0: objdump lists it as reserved, the decoder and llvm read its fields",
    arbiter::llvm};
// SweepDifference picks this row by the primary opcode, not by mnemonic, so it covers whatever the
// decoder finds under 0x13 that no earlier test has claimed.
const sweep_difference cop1x{
    "the COP1X indexed loads and stores with an unused field not zero: llvm does not take them, "
    "capstone reads primary opcode 0x13 as the coprocessor 3 branches MIPS32 removed",
    arbiter::none};

// The decoder lists ".word", objdump decodes the word.
const sweep_difference userDefined{
    "the user-defined SPECIAL2 functions are the configuration's to define (capstone reads two as "
    "Octeon operations)",
    arbiter::llvm};
const sweep_difference accumulators{
    "release 6 removed the HI/LO accumulator instructions (the DSP extension brings back the "
    "moves); capstone's release 6 mode keeps them all",
    arbiter::llvm};
const sweep_difference outsideTheMode{
    "an extension outside the mode word, which objdump's machine and capstone decode whatever the "
    "mode",
    arbiter::llvm};
const char* const mips3dMips64 = "MIPS-3D goes with the MIPS64 sets of release 2 only";
const char* const crcAndGinv =
    "release 6's CRC and global invalidation extensions: no mode word bit enables them";
// Keys are objdump's mnemonics. A key that ends in a dot matches as a prefix, so "recip1." covers
// "recip1.s"; other keys must equal the whole mnemonic. Keys must not be empty, since the lookup
// reads their last character.
const std::vector<std::pair<std::string, sweep_difference>> objdumpOnlyWords = {
    {"aclr",
     {"the MCU extension's bit operations: no mode word bit enables that extension",
      arbiter::either}},
    {"aset",
     {"the MCU extension's bit operations: no mode word bit enables that extension",
      arbiter::either}},
    {"daui",
     {"daui is a MIPS64 release 6 instruction; objdump's 32-bit machine takes it too",
      arbiter::either}},
    {"dctr",
     {"release 6 gives up primary opcode 0x2F (cache moved to SPECIAL3); objdump prints a "
      "vendor's cache instruction there",
      arbiter::either}},
    {"dctw",
     {"release 6 gives up primary opcode 0x2F (cache moved to SPECIAL3); objdump prints a "
      "vendor's cache instruction there",
      arbiter::either}},
    {"crc32b", {crcAndGinv, arbiter::either}},
    {"crc32h", {crcAndGinv, arbiter::either}},
    {"crc32w", {crcAndGinv, arbiter::either}},
    {"crc32d", {crcAndGinv, arbiter::either}},
    {"crc32cb", {crcAndGinv, arbiter::either}},
    {"crc32ch", {crcAndGinv, arbiter::either}},
    {"crc32cw", {crcAndGinv, arbiter::either}},
    {"crc32cd", {crcAndGinv, arbiter::either}},
    {"ginvi", {crcAndGinv, arbiter::either}},
    {"ginvt", {crcAndGinv, arbiter::either}},
    {"cabs.", {mips3dMips64, arbiter::either}},
    {"bc1any2f", {mips3dMips64, arbiter::either}},
    {"bc1any2t", {mips3dMips64, arbiter::either}},
    {"bc1any4f", {mips3dMips64, arbiter::either}},
    {"bc1any4t", {mips3dMips64, arbiter::either}},
    {"addr.ps", {mips3dMips64, arbiter::either}},
    {"mulr.ps", {mips3dMips64, arbiter::either}},
    {"recip1.", {mips3dMips64, arbiter::either}},
    {"recip2.", {mips3dMips64, arbiter::either}},
    {"rsqrt1.", {mips3dMips64, arbiter::either}},
    {"rsqrt2.", {mips3dMips64, arbiter::either}},
};

// Neither decodes the word: objdump prints its bare coprocessor form.
const sweep_difference bareCoprocessor{"neither decodes the word", arbiter::either};

// Both decode the word, to other texts.
const sweep_difference dsp64Name{"the 64-bit DSP expansion's name as the opcode table stores it",
                                 arbiter::neither};
// Looked up by mnemonic only once both sides agree on it, so these rows account for differences in
// the operands. A mnemonic that the two sides spell differently needs its own test in
// SweepDifference.
const std::map<std::string, sweep_difference> textsByDesign = {
    {"break",
     {"break's code is bits 25..16 alone; every oracle shows bits 15..6 too", arbiter::none}},
    {"wait", {"wait shows bits 10..6 of its code", arbiter::neither}},
    {"sdbbp",
     {"the debug breakpoint's code always shows; every oracle leaves a code of 0 out",
      arbiter::none}},
    {"cfc1", {"FPU control registers go by number", arbiter::either}},
    {"ctc1", {"FPU control registers go by number", arbiter::either}},
    {"cftc1", {"FPU control registers go by number", arbiter::either}},
    {"cttc1", {"FPU control registers go by number", arbiter::either}},
    {"rdhwr", {"release 6 reads take a select", arbiter::neither}},
    {"nal",
     {"nal links like a branch to the next instruction but one, which is shown as its target",
      arbiter::neither}},
    {"jalx",
     {"jalx enters compressed code: its target is that code's address, without the mode bit",
      arbiter::either}},
    {"cvt.ps.s", {"with ft 0 the pair is made of fs alone; llvm shows $f0", arbiter::none}},
    {"mfhc2",
     {"release 6 moves the high half from a general register, with a selector", arbiter::neither}},
    {"mthc2",
     {"release 6 moves the high half to a general register, with a selector", arbiter::neither}},
    {"scwpe", {"the paired forms take a base register in parentheses", arbiter::neither}},
    {"llwpe", {"the paired forms take a base register in parentheses", arbiter::neither}},
};

} // namespace

// The switch has no default; the empty string after it is reached only by a value outside the
// listed enumerators.
const char* ArbiterName(arbiter by) {
    switch (by) {
    case arbiter::llvm:
        return "llvm-objdump-14";
    case arbiter::capstone:
        return "capstone";
    case arbiter::either:
        return "llvm-objdump-14 or capstone";
    case arbiter::neither:
        return "neither oracle decodes the word";
    case arbiter::none:
        return "no oracle prints the text";
    }
    return "";
}

// Both lists must be non-empty: element 0 is the mnemonic, the rest are operands. The result
// points to a row with static storage, so callers may keep it but do not own it. The function does
// not test whether the texts differ at all: two identical "wait" lists still get the "wait" row,
// so it is for pairs already known to disagree.
const sweep_difference* SweepDifference(std::uint32_t word, std::uint32_t mode,
                                        const std::vector<std::string>& ours,
                                        const std::vector<std::string>& objdump) {
    // objdump's bare coprocessor forms c0 to c3 count as undecoded, just like ".word".
    static const std::set<std::string> undecoded = {".word", "c0", "c1", "c2", "c3"};
    const std::string& our = ours.front();
    const std::string& their = objdump.front();
    if (our == ".word" && undecoded.count(their) != 0)
        return &bareCoprocessor;
    // Only our side decodes the word. This branch never returns null, because unshownFields takes
    // whatever the specific tests leave over. A wrong decoding therefore gets a row too, and it is
    // Arbitrated that exposes it: that row demands ".word" from both oracles. New special cases
    // must go before the final return.
    if (our != ".word" && undecoded.count(their) != 0) {
        static const std::set<std::string> shifts = {"balign",  "shll.ph", "shll.qb",   "shll_s.ph",
                                                     "shra.ph", "shra.qb", "shra_r.ph", "shra_r.qb",
                                                     "shrl.ph", "shrl.qb"};
        if (shifts.count(our) != 0)
            return &shiftFields;
        if (our == "sync")
            return &plainSync;
        if (Begins(our, "sync_"))
            return &namedSync;
        if (our == "rddsp" || our == "wrdsp")
            return &dspMask;
        if (our == "copy_u.w" || our == "copy_u.d" || our == "repl.qb")
            return &wideFields;
        // The top six bits are the primary opcode: 0x4C000000 >> 26 is 0x13.
        if ((word >> 26) == 0x13)
            return &cop1x;
        if (our == "daui")
            return &daui;
        return &unshownFields;
    }
    // Only objdump decodes the word. Unlike the branch above, this one can end in null, which
    // marks a word that our decoder may be missing.
    if (our == ".word") {
        static const std::set<std::string> hiLo = {"mfhi",  "mthi", "mflo",  "mtlo", "mult",
                                                   "multu", "madd", "maddu", "msub", "msubu"};
        // The mask strips the extension bits from the mode, so the release 6 comparison works
        // whichever extensions are on. In other modes a missing "mult" is not excused here and
        // goes on to the tests below.
        const std::uint32_t isa = mode & disasm::IsaMipsField;
        if ((isa == disasm::IsaMips32R6 || isa == disasm::IsaMips64R6) && hiLo.count(their) != 0)
            return &accumulators;
        if (Begins(their, "udi"))
            return &userDefined;
        // The first matching row wins. "addr.ps" matches only itself, while "cabs." matches each
        // mnemonic that starts with it.
        for (const auto& [prefix, row] : objdumpOnlyWords)
            if (Begins(their, prefix) && (prefix.back() == '.' || their.size() == prefix.size()))
                return &row;
        const disasm::OpcodeEntry* entry = nullptr;
        const std::uint32_t every =
            disasm::Ase3d | disasm::AseSmart | disasm::AseMt | disasm::AseDsp | disasm::AseMsa;
        // Walks the opcode table twice: the word must fail under the given mode and succeed once
        // the five extension bits are added. A DSP word in a mode without AseDsp passes both
        // tests; a word that fails with the extensions on as well falls through to null. The entry
        // is needed only as an output argument and is not read.
        if (disasm::WalkMips32Opcode(word, mode, entry) == disasm::WalkNotDecodable &&
            disasm::WalkMips32Opcode(word, mode | every, entry) == 0)
            return &outsideTheMode;
        return nullptr;
    }
    // Six 64-bit DSP expansions go by the names the opcode table stores.
    static const std::map<std::string, std::string> dsp64Names = {
        {"precequ.qh.obl", "precequ.pw.qhl"},   {"precequ.qh.obr", "precequ.pw.qhr"},
        {"precequ.qh.obla", "precequ.pw.qhla"}, {"precequ.qh.obra", "precequ.pw.qhra"},
        {"preceq.l.pwl", "preceq.s.l.pwl"},     {"preceq.l.pwr", "preceq.s.l.pwr"}};
    const auto stored = dsp64Names.find(our);
    // The row excuses the name alone, so the operands must be equal. The four-iterator form of
    // equal also compares the counts, so an extra operand on either side rejects the match.
    if (stored != dsp64Names.end() && stored->second == their &&
        std::equal(ours.begin() + 1, ours.end(), objdump.begin() + 1, objdump.end()))
        return &dsp64Name;
    static const sweep_difference jialc{
        "jialc keeps its offset when it is 0, where objdump and llvm print the jalrc alias",
        arbiter::capstone};
    // The mnemonics differ here, so textsByDesign, which requires equal ones, could not hold this
    // case.
    if (our == "jialc" && their == "jalrc")
        return &jialc;
    const auto byDesign = textsByDesign.find(our);
    if (our == their && byDesign != textsByDesign.end())
        return &byDesign->second;
    return nullptr;
}

// Compares whole texts exactly, so ours, llvm and capstone must come in the same normalised form.
// For arbiter::either one agreeing oracle is enough: if capstone prints our text, llvm may print
// anything.
bool Arbitrated(const sweep_difference& row, const std::string& ours, const std::string& llvm,
                const std::string& capstone) {
    switch (row.by) {
    case arbiter::llvm:
        return llvm == ours;
    case arbiter::capstone:
        return capstone == ours;
    case arbiter::either:
        return llvm == ours || capstone == ours;
    case arbiter::neither:
        // Our text plays no part here. Each oracle's text must be exactly ".word", with no operand
        // after it.
        return llvm == ".word" && capstone == ".word";
    case arbiter::none:
        return llvm != ours && capstone != ours;
    }
    return false;
}

} // namespace disasm_test
