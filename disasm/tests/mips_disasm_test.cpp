#include "disasm/mips_disasm.h"

#include "disasm/carbon_mips_dis_model.h"
#include "disasm/disassembler_options.h"
#include "disasm/isa_mode_text.h"
#include "disasm/mips32_opcode_table.h"
#include "disasm/tests/support/memory_stand_in.h"
#include "disasm/tests/support/mips32_sweep_differences.h"
#include "disasm/tests/support/mips32_sweep_names.h"
#include "disasm/tests/support/objdump_engine.h"
#include "disasm/tests/support/objdump_text.h"
#include "disasm/tests/support/second_oracles.h"
#include "foundation/os/process.h"
#include "foundation/tests/support/scratch_directory.h"
#include "targets/mips_register_naming.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using disasm::instruction;
using disasm_test::Cp0ByNumber;
using disasm_test::Joined;
using disasm_test::memory_stand_in;
using disasm_test::Normalise;

const char* const objdump = "/usr/bin/mips-linux-gnu-objdump";
const char* const objcopy = "/usr/bin/mips-linux-gnu-objcopy";

// A block of code at an address: reads that start past its end deliver nothing, as a script's
// memory block does; the ABI and the address size are the test's.
class block_model : public memory_stand_in {
public:
    block_model(std::uint64_t base, std::vector<std::uint8_t> bytes, std::uint32_t isa,
                int byteOrder, targets::abi::type abiKind, std::uint32_t addressKind)
        : memory_stand_in(base, bytes, isa, byteOrder), base_(base), size_(bytes.size()),
          abi_(abiKind), addressKind_(addressKind) {}
    targets::abi::type abi() override { return abi_; }
    std::uint32_t address_size() override { return addressKind_; }
    std::uint64_t read_memory(const TargetAddress& address, std::uint64_t length,
                              std::uint32_t unit, std::uint8_t* buffer,
                              std::uint32_t attribute) override {
        if (address.value < base_ || address.value - base_ >= size_) {
            reads.push_back({address, length, unit, attribute});
            return 0;
        }
        return memory_stand_in::read_memory(address, length, unit, buffer, attribute);
    }
    std::string read_error_text() override { return "Partial instruction found"; }

private:
    std::uint64_t base_;
    std::uint64_t size_;
    targets::abi::type abi_;
    std::uint32_t addressKind_;
};

std::vector<std::uint8_t> Words(const std::vector<std::uint32_t>& words, bool bigEndian) {
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t w : words) {
        for (int i = 0; i < 4; ++i) {
            const int shift = bigEndian ? 24 - 8 * i : 8 * i;
            bytes.push_back(static_cast<std::uint8_t>(w >> shift));
        }
    }
    return bytes;
}

std::string LineText(const instruction& result) {
    std::string text = result.lines.at(0).mnemonic;
    for (std::size_t i = 0; i < result.lines[0].operands.size(); ++i) {
        text += (i == 0 ? " " : ",") + result.lines[0].operands[i];
    }
    return text;
}

// --- The fixtures against objdump -------------------------------------------------------------

struct fixture {
    std::string name, path, order, isa, machine, options;
};

std::vector<fixture> Fixtures() {
    std::ifstream manifest(XQ_DISASM_FIXTURES_MANIFEST);
    std::vector<fixture> fixtures;
    fixture f;
    while (manifest >> f.name >> f.path >> f.order >> f.isa >> f.machine >> f.options) {
        fixtures.push_back(f);
    }
    return fixtures;
}

struct listed {
    std::uint64_t address;
    std::string text;
};

std::vector<listed> ObjdumpListing(const fixture& f, bool numeric) {
    std::string options = numeric ? "gpr-names=numeric,fpr-names=numeric,cp0-names=numeric,"
                                    "hwr-names=numeric"
                                  : "cp0-names=numeric,hwr-names=numeric";
    if (f.options != "-") {
        options += "," + f.options;
    }
    const std::string output = ipc::check_output(
        {objdump, "-d", "-z", "-j", ".text", "-m", f.machine, "-M", options, f.path});
    std::vector<listed> lines;
    std::istringstream in(output);
    std::string line;
    static const std::regex row(R"(^ *([0-9a-f]+):\t[0-9a-f ]+\t(.*)$)");
    std::smatch m;
    while (std::getline(in, line)) {
        if (std::regex_match(line, m, row)) {
            lines.push_back({std::stoull(m[1].str(), nullptr, 16), m[2].str()});
        }
    }
    return lines;
}

std::vector<std::uint8_t> TextOf(const fixture& f) {
    test_support::scratch_directory scratch;
    const std::string out = scratch.path() + "text.bin";
    ipc::check_output({objcopy, "-O", "binary", "-j", ".text", f.path, out});
    const std::string bytes = test_support::file_contents(out);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

// Where the decoder's text is not objdump's on purpose: the word, the decoder's text (normalised,
// numeric names) and the rule it follows.
struct known_difference {
    std::uint32_t word;
    const char* text;
    const char* rule;
};
const char* const msa_names = "MSA vector registers are named w0 to w31";
const char* const jialc_form = "jialc prints its offset, objdump shows the jalrc alias";
const known_difference known_differences[] = {
    {0xf8120000, "jialc|$18|0", jialc_form},     {0x78001022, "ld.w|w0|0($2)", msa_names},
    {0x78001062, "ld.w|w1|0($2)", msa_names},    {0x780040a2, "ld.w|w2|0($8)", msa_names},
    {0x78004820, "ld.b|w0|0($9)", msa_names},    {0x780048e2, "ld.w|w3|0($9)", msa_names},
    {0x7801000e, "addv.b|w0|w0|w1", msa_names},  {0x78707099, "splati.w|w2|w14[0]", msa_names},
    {0x78be1819, "move.v|w0|w3", msa_names},     {0x78c11012, "maddv.w|w0|w2|w1", msa_names},
    {0x7902081b, "fmadd.w|w0|w1|w2", msa_names}, {0x7bf01060, "ld.b|w1|-16($2)", msa_names},
    {0x7bf04024, "st.b|w0|-16($8)", msa_names},  {0x7bfc1026, "st.w|w0|-16($2)", msa_names},
    {0x7bfc1826, "st.w|w0|-16($3)", msa_names},  {0x7bfc1862, "ld.w|w1|-16($3)", msa_names},
};

const known_difference* KnownDifference(std::uint32_t word) {
    for (const known_difference& known : known_differences) {
        if (known.word == word) {
            return &known;
        }
    }
    return nullptr;
}

// Every instruction of each fixture's code, under numeric names and under the ABI's own, reads
// as objdump lists it, and the sizes step from one listed address to the next.
TEST(MipsDisasm, FixtureCodeReadsAsObjdumpListsIt) {
    const std::vector<fixture> fixtures = Fixtures();
    ASSERT_FALSE(fixtures.empty());
    std::set<std::uint32_t> met;
    for (const fixture& f : fixtures) {
        const std::vector<std::uint8_t> text = TextOf(f);
        ASSERT_FALSE(text.empty()) << f.name;
        const std::uint32_t isa = disasm::ParseIsaFormat(f.isa);
        const bool is64 = (isa & disasm::IsaMipsField) == disasm::IsaMips64 ||
                          (isa & disasm::IsaMipsField) == disasm::IsaMips64R6;
        const bool n64 = is64 && f.machine != "mips:isa32r2";
        for (bool numeric : {true, false}) {
            const targets::abi::type abi =
                numeric ? targets::abi::numeric
                        : (f.name.rfind("mips3d", 0) == 0 || !n64 ? targets::abi::o32
                                                                  : targets::abi::n64);
            block_model memory(0, text, isa, f.order == "be" ? 1 : 0, abi, TargetAddress::kind_32);
            const boost::shared_ptr<disasm::disassembler> engine = disasm::CreateMipsDisassembler();
            std::vector<std::string> differences;
            const std::vector<listed> lines = ObjdumpListing(f, numeric);
            ASSERT_EQ(lines.size() * 4, text.size()) << f.name;
            for (std::size_t i = 0; i < lines.size(); ++i) {
                const instruction result = engine->disassemble(
                    memory, TargetAddress(lines[i].address, TargetAddress::kind_32), 0);
                EXPECT_EQ(result.size, 4u) << f.name << " " << lines[i].text;
                const std::string ours = Joined(Cp0ByNumber(Normalise(LineText(result)), abi));
                const std::string theirs = Joined(Normalise(lines[i].text));
                std::uint32_t word = 0;
                for (std::uint8_t b : result.bytes) {
                    word = word << 8 | b;
                }
                if (f.order == "le") {
                    word = __builtin_bswap32(word);
                }
                const known_difference* known = KnownDifference(word);
                if (known != nullptr && numeric) {
                    met.insert(known->word);
                    EXPECT_EQ(ours, known->text) << known->rule;
                    continue;
                }
                if (known != nullptr) {
                    continue;
                }
                if (ours != theirs) {
                    differences.push_back(f.name + (numeric ? " numeric " : " named ") +
                                          std::to_string(lines[i].address) + ": " + ours + " / " +
                                          theirs);
                }
            }
            std::string report;
            for (std::size_t i = 0; i < differences.size() && i < 30; ++i) {
                report += differences[i] + "\n";
            }
            EXPECT_TRUE(differences.empty()) << differences.size() << " differ\n" << report;
        }
    }
    for (const known_difference& known : known_differences) {
        EXPECT_EQ(met.count(known.word), 1u) << std::hex << known.word << " is in no fixture";
    }
}

// --- Every leaf of the opcode tree with its other bits filled ---------------------------------

using disasm_test::SweepMode;

// Each leaf's selector bits kept, its other bits filled from a fixed-seed generator, a few times.
std::vector<std::uint32_t> FilledLeaves(const SweepMode& mode, std::uint32_t fillings) {
    std::mt19937 random(0x133F);
    std::vector<std::uint32_t> words;
    for (const std::uint32_t leaf : disasm_test::SweepFileWords(XQ_MIPS32_SWEEPS_DIR, mode.file)) {
        const std::uint32_t selectors = disasm_test::FollowWalk(leaf, mode.mode).selectors;
        for (std::uint32_t i = 0; i < fillings; ++i) {
            words.push_back((leaf & selectors) |
                            (static_cast<std::uint32_t>(random()) & ~selectors));
        }
    }
    return words;
}

// Where the engine and objdump read a filled leaf differently, the word must fall in a stated
// difference (support/mips32_sweep_differences.h) that its second oracle, run live over the same
// words at the same addresses, bears out.
class MipsDisasmSweep : public ::testing::TestWithParam<SweepMode> {};

TEST_P(MipsDisasmSweep, FilledLeavesReadAsObjdumpReadsThem) {
    const SweepMode& mode = GetParam();
    const std::vector<std::uint32_t> words = FilledLeaves(mode, 3);
    ASSERT_FALSE(words.empty()) << mode.file;
    // High enough that no branch of the sweep reaches below address 0.
    constexpr std::uint64_t sweepBase = 0x10000000;
    const std::vector<std::string> theirs = disasm_test::ObjdumpWordTexts(
        words, mode.machine, sweepBase,
        std::string("gpr-names=numeric,fpr-names=numeric,cp0-names=numeric,hwr-names=numeric") +
            (*mode.objdumpOptions != 0 ? "," : "") + mode.objdumpOptions);
    ASSERT_EQ(theirs.size(), words.size());
    block_model memory(sweepBase, Words(words, true), mode.mode, 1, targets::abi::numeric,
                       TargetAddress::kind_32);
    const boost::shared_ptr<disasm::disassembler> engine = disasm::CreateMipsDisassembler();
    // objdump's "$w0".."$w31" are the MSA vector registers w0..w31 of the architecture.
    static const std::regex msaVector(R"(\$w(?=[0-9]))");
    // The second oracles' readings, for the words where the engine and objdump differ.
    const disasm_test::second_readings second =
        disasm_test::SecondReadings(words, mode.mode, sweepBase);
    // Read as objdump's texts are (they print registers and numbers in their own notation;
    // "<unknown>" is their ".word"), so that a row compares like with like.
    auto normalised = [](const std::string& text) {
        return Joined(disasm_test::SecondOracleDecodes(text)
                          ? Normalise(std::regex_replace(text, msaVector, "w"))
                          : std::vector<std::string>{".word"});
    };
    std::map<std::string, std::vector<std::string>> differences;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const instruction result = engine->disassemble(
            memory, TargetAddress(sweepBase + 4 * i, TargetAddress::kind_32), 0);
        const std::vector<std::string> ourPieces =
            Cp0ByNumber(Normalise(LineText(result)), targets::abi::numeric);
        const std::vector<std::string> theirPieces =
            Normalise(std::regex_replace(theirs[i], msaVector, "w"));
        const std::string ours = Joined(ourPieces);
        if (ours == Joined(theirPieces))
            continue;
        const disasm_test::sweep_difference* row =
            disasm_test::SweepDifference(words[i], mode.mode, ourPieces, theirPieces);
        const std::string llvmText = normalised(second.llvm[i]);
        const std::string capstoneText = normalised(second.capstone[i]);
        if (row != nullptr && disasm_test::Arbitrated(*row, ours, llvmText, capstoneText))
            continue;
        char word[16];
        std::snprintf(word, sizeof word, "%08x", words[i]);
        differences[(row != nullptr ? std::string(row->fact).substr(0, 40) + " (" +
                                          disasm_test::ArbiterName(row->by) + ")"
                                    : std::string("no stated difference")) +
                    ": " + ourPieces.front() + " / " + theirPieces.front()]
            .push_back(std::string(word) + " " + ours + " / objdump " + Joined(theirPieces) +
                       " / llvm " + llvmText + " / capstone " + capstoneText);
    }
    std::string report;
    for (const auto& [kind, cases] : differences)
        report += kind + " (" + std::to_string(cases.size()) + "): " + cases.front() + "\n";
    EXPECT_TRUE(differences.empty()) << report;
}

std::string SweepModeName(const ::testing::TestParamInfo<SweepMode>& info) {
    return info.param.file;
}

INSTANTIATE_TEST_SUITE_P(Modes, MipsDisasmSweep, ::testing::ValuesIn(disasm_test::SweepModes()),
                         SweepModeName);

} // namespace

namespace {

// --- One request at a time ---------------------------------------------------------------------

block_model Mips32(std::vector<std::uint32_t> words, bool bigEndian = true,
                   std::uint32_t isa = disasm::IsaMips32) {
    return block_model(0x1000, Words(words, bigEndian), isa, bigEndian ? 1 : 0, targets::abi::o32,
                       TargetAddress::kind_32);
}

// Flow kinds and fall-throughs with and without tracing; targets from the stand-in's registers,
// which read as their own index (ra is 31: a target in a compressed set).
TEST(MipsDisasm, FlowFlagsDelaySlotsAndTargets) {
    struct row {
        std::uint32_t word;
        std::uint32_t options;
        std::string text;
        std::uint32_t flags;
        std::uint32_t delaySlot;
        std::uint64_t target;
    };
    const std::uint32_t trace = disasm::OptionTracing;
    const row rows[] = {
        {0x0c000040, 0, "jal 0x00000100", 0x20002, 4, 0},
        {0x0c000040, trace, "jal 0x00000100", 0x20002, 4, 0x100},
        {0x03e00008, trace, "jr ra", 0x20004 | 0x10000, 4, 30},
        {0x10000003, trace, "b 0x00001010", 0x20001, 4, 0x1010},
        {0x0000000d, 0, "break", 0x20010, 0, 0},
        {0x42000018, 0, "eret", 0x20008, 0, 0},
        {0x24420001, trace, "addiu v0,v0,1", 0, 0, 0},
        // jalx enters the compressed set: the target's text shows it only with show_isa.
        {0x74000040, trace, "jalx 0x00000100", 0x20002 | 0x10000, 4, 0x100},
        {0x74000040, trace | disasm::OptionShowIsa, "jalx 0x00000101", 0x20002 | 0x10000, 4, 0x100},
        // Status (index 84) has ERL set, so eret returns to ErrorEPC (102); deret to DEPC (96).
        {0x42000018, trace, "eret", 0x20008, 0, 102},
        {0x4200001f, trace, "deret", 0x20008, 0, 96},
    };
    for (const row& r : rows) {
        block_model memory = Mips32({r.word, 0});
        const instruction result = disasm::CreateMipsDisassembler()->disassemble(
            memory, TargetAddress(0x1000, TargetAddress::kind_32), r.options);
        EXPECT_EQ(LineText(result), r.text) << std::hex << r.word;
        EXPECT_EQ(result.flags, r.flags) << std::hex << r.word;
        EXPECT_EQ(result.delay_slot_size, r.delaySlot) << std::hex << r.word;
        EXPECT_EQ(result.target.value, r.target) << std::hex << r.word;
        EXPECT_EQ(result.size, 4u);
        EXPECT_EQ(result.bytes, std::vector<std::uint8_t>(Words({r.word}, true)));
        EXPECT_EQ(result.lines.at(0).separator, ",");
    }
}

// A word that is no instruction is a data line with the opcode text; past the end of a block the
// line is the model's read-failure text; a set without a decoder fails the request.
TEST(MipsDisasm, DataWordsUnreadableCodeAndUnsupportedSets) {
    block_model memory = Mips32({0xfc000000});
    const boost::shared_ptr<disasm::disassembler> engine = disasm::CreateMipsDisassembler();
    instruction word = engine->disassemble(memory, TargetAddress(0x1000, TargetAddress::kind_32),
                                           disasm::OptionUpperCase);
    EXPECT_EQ(LineText(word), ".word 0xfc000000");
    EXPECT_EQ(word.flags, disasm::DISASM_NOT_INSTRUCTION);
    EXPECT_EQ(word.size, 4u);

    instruction past =
        engine->disassemble(memory, TargetAddress(0x1004, TargetAddress::kind_32), 0);
    EXPECT_EQ(LineText(past), "Partial instruction found");
    EXPECT_EQ(past.flags, disasm::DISASM_NOT_INSTRUCTION);
    EXPECT_EQ(past.size, 4u);
    EXPECT_TRUE(past.bytes.empty());

    // microMIPS with MT: no decoder serves it.
    block_model compressed = Mips32({0}, true, disasm::IsaMicroMips | disasm::AseMt);
    try {
        engine->disassemble(compressed, TargetAddress(0x1000, TargetAddress::kind_32), 0);
        ADD_FAILURE() << "microMIPS with MT decoded";
    } catch (const disasm::disassembler_failure& failure) {
        EXPECT_STREQ(failure.what(), "ISA Mode is not supported by disassembler");
    }
}

// nanoMIPS words: six bytes read in halfwords; each undecoded word is a two-byte data line of its
// first halfword in the model's byte order; fewer than two bytes are the read-failure text, of
// the bytes read (two when none), so that a caller advancing by the size always moves on.
TEST(MipsDisasm, NanoMipsWordsAndShortReads) {
    struct row {
        std::vector<std::uint8_t> bytes;
        int bigEndian;
        std::uint32_t options;
        std::string text;
        std::uint32_t size;
        std::vector<std::uint8_t> shown;
    };
    const row rows[] = {
        // Major opcode 010110 is reserved: 0x5a5b in one byte order, 0x5b5a in the other.
        {{0x5a, 0x5b, 0x56, 0x78, 0x9a, 0xbc}, 1, 0, ".word 0x5a5b", 2, {0x5a, 0x5b}},
        {{0x5a, 0x5b, 0x56, 0x78, 0x9a, 0xbc}, 0, 0, ".word 0x5b5a", 2, {0x5a, 0x5b}},
        // Major opcode 100111 is reserved too.
        {{0x9c, 0xdc}, 1, disasm::OptionUpperCase, ".WORD 0x9cdc", 2, {0x9c, 0xdc}},
        // Zeroed halfwords are SIGRIE, 32 bits: two readable bytes are a partial instruction.
        {{0x00, 0x00}, 1, 0, "Partial instruction found", 2, {0x00, 0x00}},
        {{0x7f}, 1, 0, "Partial instruction found", 1, {0x7f}},
        {{}, 1, 0, "Partial instruction found", 2, {}},
    };
    for (std::uint32_t isa : {disasm::IsaNanoMips, disasm::IsaNanoMips64 | disasm::AseDsp}) {
        for (const row& r : rows) {
            std::vector<std::uint8_t> bytes = r.bytes;
            bytes.push_back(0);
            block_model memory(0x2000, bytes, isa, r.bigEndian, targets::abi::p32,
                               TargetAddress::kind_32);
            memory.readLimit = r.bytes.size();
            const instruction result = disasm::CreateMipsDisassembler()->disassemble(
                memory, TargetAddress(0x2000, TargetAddress::kind_32), r.options);
            EXPECT_EQ(LineText(result), r.text) << r.text;
            EXPECT_EQ(result.size, r.size) << r.text;
            EXPECT_EQ(result.bytes, r.shown) << r.text;
            EXPECT_EQ(result.flags, disasm::DISASM_NOT_INSTRUCTION);
            ASSERT_EQ(memory.reads.size(), 1u);
            EXPECT_EQ(memory.reads[0].length, 6u);
            EXPECT_EQ(memory.reads[0].unit, 2u);
        }
    }
}

// The adaptor's register indexes: the FCSR for a floating-point branch, coprocessor 0's EPC and
// ErrorEPC for eret, DSPControl for bposge32, general registers for a register jump.
TEST(MipsDisasm, TracingReadsTheRegistersOfTheTable) {
    struct row {
        std::uint32_t word;
        std::uint32_t isa;
        std::vector<std::uint32_t> registers;
    };
    const row rows[] = {
        {0x45010004, disasm::IsaMips32, {71}},
        {0x041c0004, disasm::IsaMips32 | disasm::AseDsp, {334}},
        {0x00800008, disasm::IsaMips32, {4}},
    };
    for (const row& r : rows) {
        block_model memory = Mips32({r.word, 0}, true, r.isa);
        disasm::CreateMipsDisassembler()->disassemble(
            memory, TargetAddress(0x1000, TargetAddress::kind_32), disasm::OptionTracing);
        for (std::uint32_t index : r.registers) {
            EXPECT_NE(std::find(memory.registerReads.begin(), memory.registerReads.end(), index),
                      memory.registerReads.end())
                << std::hex << r.word << " " << std::dec << index;
        }
    }
}

// Each stretch of code a request needs is asked of the model once, whatever the text, flow,
// delay-slot and target queries read again (a live target answers each read over the probe):
// the reads of each instruction, traced or not, in the order the first of each is made. A read
// that delivers less is not taken for more the second time.
TEST(MipsDisasm, EachUnitIsReadOncePerRequest) {
    struct row {
        std::vector<std::uint8_t> bytes;
        std::uint32_t isa;
        std::string text;
        std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> reads;
        // The bytes shown: the first of the block.
        std::size_t shown;
    };
    const row rows[] = {
        // A MIPS32 branch: its word read once for its text, flow, target and bytes.
        {{0x10, 0x85, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00},
         disasm::IsaMips32,
         "beq a0,a1,0x00001010",
         {{0x1000, 4, 4}},
         4},
        // microMIPS bne in two units with a 16-bit xor in its delay slot, which is decoded for
        // its length; the bytes in one read.
        {{0xb4, 0x85, 0xff, 0xfe, 0x44, 0x53},
         disasm::IsaMicroMips,
         "bne a1,a0,0x00001000",
         {{0x1000, 2, 2}, {0x1002, 2, 2}, {0x1004, 2, 2}, {0x1000, 4, 4}},
         4},
        // The second unit cut short: the first unit alone was read whole.
        {{0xb4, 0x85, 0xff},
         disasm::IsaMicroMips,
         "Partial instruction found",
         {{0x1000, 2, 2}, {0x1002, 2, 2}, {0x1000, 4, 4}},
         3},
        // MIPS16e: an extended save, and jr ra in one unit.
        {{0xf1, 0xf8, 0x64, 0xff},
         disasm::IsaMips16,
         "save a0-a1, 2040,ra,s0-s2",
         {{0x1000, 2, 2}, {0x1002, 2, 2}, {0x1000, 4, 4}},
         4},
        {{0xe8, 0x20, 0x65, 0x00}, disasm::IsaMips16, "jr ra", {{0x1000, 2, 2}}, 2},
    };
    for (const row& r : rows) {
        for (std::uint32_t options : {0u, disasm::OptionTracing}) {
            block_model memory(0x1000, r.bytes, r.isa, 1, targets::abi::o32,
                               TargetAddress::kind_32);
            const instruction result = disasm::CreateMipsDisassembler()->disassemble(
                memory, TargetAddress(0x1000, TargetAddress::kind_32), options);
            EXPECT_EQ(LineText(result), r.text) << r.text << " " << options;
            std::vector<std::tuple<std::uint64_t, std::uint64_t, std::uint32_t>> reads;
            for (const auto& read : memory.reads) {
                reads.emplace_back(read.address.value, read.length, read.unit);
            }
            EXPECT_EQ(reads, r.reads) << r.text << " " << options;
            EXPECT_EQ(result.bytes,
                      std::vector<std::uint8_t>(r.bytes.begin(), r.bytes.begin() + r.shown))
                << r.text;
        }
    }
}

// What one request read is not another's: an engine asked again at the same address of other
// code lists that code.
TEST(MipsDisasm, RequestsReadTheirOwnModel) {
    const boost::shared_ptr<disasm::disassembler> engine = disasm::CreateMipsDisassembler();
    const std::pair<std::vector<std::uint8_t>, std::string> codes[] = {
        {{0x44, 0x53, 0x0c, 0x00}, "xor v0,v0,v1"},
        {{0x0c, 0x00, 0x44, 0x53}, "nop"},
        {{0x44, 0x53, 0x0c, 0x00}, "xor v0,v0,v1"},
    };
    for (const auto& code : codes) {
        block_model memory(0x1000, code.first, disasm::IsaMicroMips, 1, targets::abi::o32,
                           TargetAddress::kind_32);
        EXPECT_EQ(
            LineText(engine->disassemble(memory, TargetAddress(0x1000, TargetAddress::kind_32), 0)),
            code.second);
        EXPECT_EQ(memory.reads.size(), 1u) << code.second;
    }
}

} // namespace

namespace {

// Engines made for requests on different threads, under different ABIs, decode at the same
// time and each prints its own ABI's names.
TEST(MipsDisasm, EnginesOnOtherThreadsKeepTheirOwnNames) {
    struct side {
        targets::abi::type abi;
        std::string text;
        bool same = true;
    };
    side sides[] = {{targets::abi::numeric, "addiu $2,$2,1"},
                    {targets::abi::o32, "addiu v0,v0,1"},
                    {targets::abi::n64, "addiu v0,v0,1"}};
    std::vector<std::thread> threads;
    for (side& s : sides) {
        threads.emplace_back([&s] {
            block_model memory(0x1000, Words({0x24420001}, true), disasm::IsaMips32, 1, s.abi,
                               TargetAddress::kind_32);
            for (int i = 0; i < 2000 && s.same; ++i) {
                const instruction result = disasm::CreateMipsDisassembler()->disassemble(
                    memory, TargetAddress(0x1000, TargetAddress::kind_32), 0);
                s.same = LineText(result) == s.text;
            }
        });
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const side& s : sides) {
        EXPECT_TRUE(s.same) << s.abi << " " << s.text;
    }
}

} // namespace
