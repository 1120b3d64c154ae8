// The nanoMIPS encoding. Debian's binutils have no nanoMIPS, so the words are checked against
// hand-assembled words (field by field from the nanoMIPS32 layouts), and what they do is
// checked by running them on qemu's I7200 core (nanoMIPS) in user mode.

#include "cores/mips/code/instruction_buffer.h"
#include "cores/mips/code/tests/as_cases.h"
#include "cores/mips/code/tests/gnu_tools.h"

#include "foundation/base/exceptions.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <functional>
#include <random>

using namespace mips_code_test;

namespace {

using words = std::vector<std::uint32_t>;
using Nano = NanomipsInstructionBuffer;

// One row of the table: a call on a fresh buffer and the word it must write first. The encoding
// test uses the word, the qemu test the disassembly.
struct hand_case {
    // The source text of the call, printed when a check fails.
    const char* call;
    std::function<void(Nano&)> emit;
    std::uint32_t expected;
    // What qemu's nanoMIPS disassembler makes of it (at address 0x500000); null where it has
    // none to offer.
    const char* disassembly;
};

// The call is given once and used twice: as text through # and as code in the lambda. Commas
// inside its parentheses do not split the macro argument, so sll(3, 4, 5) arrives whole.
#define NANO_CASE(call, word, disassembly)                                                         \
    {                                                                                              \
#call, [](Nano & b) { b.call; }, word, disassembly                                         \
    }

// The last column holds qemu's wording, which need not resemble the call: jr(31) is printed as
// JALRC zero, ra. Offsets choose the form, so lw with -4 gets a 0xA4 word and with 4000 a 0x84
// word. In bne with -1 the byte offset -4 gives 0x3FFC plus the sign in bit 0, hence 0x3FFD.
std::vector<hand_case> hand_cases() {
    return {
        NANO_CASE(nop(), 0x8000C000, "NOP"),
        NANO_CASE(ehb(), 0x8000C003, "EHB"),
        NANO_CASE(sync(), 0x8000C006, "SYNC 0x0"),
        NANO_CASE(sll(3, 4, 5), 0x8064C005, "SLL v1, a0, 0x5"),
        NANO_CASE(srl(3, 4, 5), 0x8064C045, "SRL v1, a0, 0x5"),
        NANO_CASE(sra(3, 4, 31), 0x8064C09F, "SRA v1, a0, 0x1f"),
        NANO_CASE(dsll(3, 4, 16), 0x8064C110, "DSLL v1, a0, 0x10"),
        NANO_CASE(sllv(3, 4, 5), 0x20A41810, "SLLV v1, a0, a1"),
        NANO_CASE(srlv(3, 4, 5), 0x20A41850, "SRLV v1, a0, a1"),
        NANO_CASE(srav(3, 4, 5), 0x20A41890, "SRAV v1, a0, a1"),
        NANO_CASE(jr(31), 0x481F0000, "JALRC zero, ra"),
        NANO_CASE(jr_hb(9), 0x48091000, "JALRC.HB zero, a5"),
        NANO_CASE(jalr(9), 0x4BE90000, "JALRC ra, a5"),
        NANO_CASE(jalr(7, 9), 0x48E90000, "JALRC a3, a5"),
        NANO_CASE(jalr_hb(7, 9), 0x48E91000, "JALRC.HB a3, a5"),
        NANO_CASE(movz(3, 4, 5), 0x20A41A10, "MOVZ v1, a0, a1"),
        NANO_CASE(movn(3, 4, 5), 0x20A41E10, "MOVN v1, a0, a1"),
        NANO_CASE(syscall(0x3FFFF), 0x000BFFFF, "SYSCALL 0x3ffff"),
        NANO_CASE(brk(0x7FFFF), 0x0017FFFF, "BREAK 0x7ffff"),
        NANO_CASE(beq(3, 4, 2), 0x88830008, "BEQC v1, a0, 0x50000c"),
        NANO_CASE(bne(3, 4, -1), 0xA8833FFD, "BNEC v1, a0, 0x500000"),
        NANO_CASE(ori(3, 4, 0xABC), 0x80640ABC, "ORI v1, a0, 0xabc"),
        NANO_CASE(xori(3, 4, 0xABC), 0x80641ABC, "XORI v1, a0, 0xabc"),
        NANO_CASE(lui(3, 0xFFFFF), 0xE07FFFFD, "LUI v1, %hi(-4096)"),
        NANO_CASE(addiu(3, 4, 0xFFFF), 0x0064FFFF, "ADDIU v1, a0, 0xffff"),
        // ADDIU[32] into register 0 would be a trap (P.RI): a NOP instead.
        NANO_CASE(addiu(0, 4, 5), 0x8000C000, "NOP"),
        NANO_CASE(mfc0(3, 12, 2), 0x206C1030, "MFC0 v1, CP12, 0x2"),
        NANO_CASE(mtc0(3, 12, 2), 0x206C1070, "MTC0 v1, CP12, 0x2"),
        NANO_CASE(mfhc0(3, 2, 0), 0x20620038, "MFHC0 v1, CP2, 0x0"),
        NANO_CASE(mthc0(3, 2, 0), 0x20620078, "MTHC0 v1, CP2, 0x0"),
        NANO_CASE(mfgc0(3, 12, 1), 0x206C08B0, "MFGC0 v1, CP12, 0x1"),
        NANO_CASE(mtgc0(3, 12, 1), 0x206C08F0, "MTGC0 v1, CP12, 0x1"),
        NANO_CASE(dmfc0(3, 14, 0), 0x206E0130, "DMFC0 v1, CP14, 0x0"),
        NANO_CASE(dmtc0(3, 14, 0), 0x206E0170, "DMTC0 v1, CP14, 0x0"),
        NANO_CASE(and_(3, 4, 5), 0x20A41A50, "AND v1, a0, a1"),
        NANO_CASE(or_(3, 4, 5), 0x20A41A90, "OR v1, a0, a1"),
        NANO_CASE(addu(3, 4, 5), 0x20A41950, "ADDU v1, a0, a1"),
        NANO_CASE(sltu(3, 4, 5), 0x20A41B90, "SLTU v1, a0, a1"),
        NANO_CASE(mftr(3, 4, 3, 2), 0x20641638, "MFHTR v1, 0x4, 0x1, 0x2"),
        NANO_CASE(mttr(3, 4, 1, 2), 0x20641278, "MTHTR v1, 0x4, 0x0, 0x2"),
        // A general register of the other context: the register fields trade places.
        NANO_CASE(mttr(3, 4, 2, 0), 0x20830670, "MTTR a0, 0x3, 0x1, 0x0"),
        NANO_CASE(mfc1(3, 4), 0xA064203B, "MFC1 v1, f4"),
        NANO_CASE(mtc1(3, 4), 0xA064283B, "MTC1 v1, f4"),
        NANO_CASE(mfhc1(3, 4), 0xA064303B, "MFHC1 v1, f4"),
        NANO_CASE(mthc1(3, 4), 0xA064383B, "MTHC1 v1, f4"),
        NANO_CASE(cfc1(3, 31), 0xA07F103B, "CFC1 v1, CP31"),
        NANO_CASE(ctc1(3, 31), 0xA07F183B, "CTC1 v1, CP31"),
        NANO_CASE(rddsp(3), 0x206FC67F, "RDDSP v1, 0x3f"),
        NANO_CASE(wrdsp(3), 0x206FD67F, "WRDSP v1, 0x3f"),
        NANO_CASE(deret(), 0x2000E37F, "DERET"),
        NANO_CASE(tlbp(), 0x2000037F, "TLBP"),
        NANO_CASE(tlbr(), 0x2000137F, "TLBR"),
        NANO_CASE(tlbwi(), 0x2000237F, "TLBWI"),
        NANO_CASE(tlbgp(), 0x2000017F, "TLBGP"),
        NANO_CASE(tlbgr(), 0x2000117F, "TLBGR"),
        NANO_CASE(tlbgwi(), 0x2000217F, "TLBGWI"),
        NANO_CASE(rdpgpr(3, 4), 0x2064E17F, "RDPGPR v1, a0"),
        NANO_CASE(wrpgpr(3, 4), 0x2064F17F, "WRPGPR v1, a0"),
        NANO_CASE(lw(3, -4, 4), 0xA464C0FC, "LW v1, -4(a0)"),
        NANO_CASE(lw(3, 4000, 4), 0x84648FA0, "LW v1, 0xfa0(a0)"),
        NANO_CASE(sw(3, -256, 4), 0xA464C800, "SW v1, -256(a0)"),
        NANO_CASE(sw(3, 4095, 4), 0x84649FFF, "SW v1, 0xfff(a0)"),
        NANO_CASE(lwe(3, 255, 4), 0xA46442FF, "LWE v1, 255(a0)"),
        NANO_CASE(swe(3, -8, 4), 0xA464CAF8, "SWE v1, -8(a0)"),
        NANO_CASE(cache(0x15, 16, 4), 0xA6A43910, "CACHE 0x15, 16(a0)"),
        NANO_CASE(cachee(0x15, -16, 4), 0xA6A4BAF0, nullptr),
        NANO_CASE(synci(4, 100), 0xA7E41864, "SYNCI 100(a0)"),
        // pos 0: the first rotation is left out, the last one rotates by 24.
        NANO_CASE(ins(3, 4, 0, 8), 0x20831A1F, "EXTW v1, v1, a0, 0x8"),
    };
}

TEST(NanomipsEncoding, every_operation_writes_the_hand_assembled_word) {
    for (const auto& c : hand_cases()) {
        Nano buffer(false);
        c.emit(buffer);
        // front() on an empty vector is undefined, so an operation that wrote nothing must stop
        // the test here.
        ASSERT_FALSE(buffer.words().empty()) << c.call;
        // Only the first word is compared. For a sequence such as ins, the later words are covered
        // by the tests that execute it.
        EXPECT_EQ(c.expected, buffer.words().front())
            << c.call << ": 0x" << std::hex << buffer.words().front();
    }
}

// --- Running words on qemu's nanoMIPS core --------------------------------------------------

const std::string cross = "/usr/bin/mips-linux-gnu-";
// Big-endian user-mode emulator; the I7200 core is chosen on each run.
const std::string qemu = "/usr/bin/qemu-mips";
// Start of the code, passed to the linker by run_nanomips. The jump test computes absolute
// addresses from it.
constexpr std::uint32_t text_address = 0x00500000;
constexpr std::uint32_t out_address = 0x10000000;    // 4 KiB of results
// Directly after the 4 KiB of results, because the generated data section holds the two blocks in
// this order. Changing the size of the first block means changing this address.
constexpr std::uint32_t memory_address = 0x10001000; // 128 KiB, word i holds pattern + i
constexpr std::uint32_t memory_size = 0x20000;
// Word i reads as 0x5A000000 + i, so a loaded value tells which address was really read. With
// 32768 words the index stays in the low 15 bits.
constexpr std::uint32_t pattern = 0x5A000000;
// The harness keeps the results' address in $30; the code under test leaves it alone.
constexpr unsigned out_register = 30;

// Needs the cross binutils (to link) and a qemu that still has the nanoMIPS I7200 core.
bool can_run() {
    // The static makes the probe run once; later calls return the stored answer. The file checks
    // come first, since starting a qemu that is absent would tell nothing.
    static const bool available = [] {
        if (!tool_present(cross + "as") || !tool_present(qemu)) {
            return false;
        }
        const auto cpus = test_support::run_program({qemu, "-cpu", "help"});
        return cpus.output.find("I7200") != std::string::npos;
    }();
    return available;
}

// The harness's own instructions, from the same layouts.
words li(unsigned rt, std::uint32_t value) {
    // The immediate is scattered: value bits 20..12 stay in place, bits 30..21 move to 11..2 and
    // bit 31 to bit 0. For $30 and 0x10000000 that gives 0xE3C00200, followed by the ORI
    // 0x83DE0000. The result is always two words, which run_nanomips and the jump test rely on. It
    // is built without the buffer, so an error in load_immediate cannot hide in the harness.
    const std::uint32_t lui = 0xE0000000u | rt << 21 | ((value >> 12) & 0x1FFu) << 12 |
                              ((value >> 21) & 0x3FFu) << 2 | (value >> 31);
    return {lui, 0x80000000u | rt << 21 | rt << 16 | (value & 0xFFFu)};
}

std::uint32_t store_result(unsigned rt, unsigned index) {
    // Stores through $30 with a 12-bit unsigned offset. The index must stay below 1024: 4 * 1023 =
    // 4092 still fits, while 4096 would spill into the instruction code above the field.
    return 0x84009000u | rt << 21 | out_register << 16 | (4 * index);
}

void append(words& to, const words& from) {
    to.insert(to.end(), from.begin(), from.end());
}

// Runs the body (which starts at text_address + 8) and returns `length` bytes from `address`.
std::string run_nanomips(const words& body, std::uint32_t address, std::uint32_t length) {
    // These two words are the reason the body starts 8 bytes after the text address. The body has
    // to run through to its end, since the write and exit calls follow it directly. It may change
    // other registers freely: those needed by the calls are loaded afterwards.
    words program = li(out_register, out_address);
    append(program, body);
    append(program, li(2, 4004)); // write(1, address, length)
    append(program, li(4, 1));
    append(program, li(5, address));
    append(program, li(6, length));
    // SYSCALL with code 0; the table above has the same instruction with its code field filled.
    program.push_back(0x00080000);
    append(program, li(2, 4001)); // exit(0)
    append(program, li(4, 0));
    program.push_back(0x00080000);
    // The assembler knows no nanoMIPS, so the program reaches it as plain data words. The .rept
    // loop fills the memory block with pattern + 0, pattern + 1 and so on.
    const std::string source = " .text\n .globl __start\n__start:\n" + words_directives(program) +
                               " .data\nout: .space 4096\nmemory:\n .set v, 0\n .rept " +
                               std::to_string(memory_size / 4) + "\n .word " +
                               std::to_string(pattern) + " + v\n .set v, v + 1\n .endr\n";
    // Fixing both section addresses is what lets the tests use text_address, out_address and
    // memory_address as constants.
    return run_program(
        cross, qemu, {"-EB"},
        {"-Ttext=" + text("0x%x", text_address), "-Tdata=" + text("0x%x", out_address)}, "I7200",
        source);
}

std::uint32_t result(const std::string& out, unsigned index) {
    std::uint32_t w = 0;
    for (unsigned i = 0; i < 4; ++i) {
        // Big-endian, first byte highest. at() throws when the output is too short, so a program
        // that crashed fails the test instead of causing a read past the end.
        w = (w << 8) | static_cast<unsigned char>(out.at(4 * index + i));
    }
    return w;
}

unsigned any_register(std::mt19937& rng) {
    // Leaves out $0, which cannot hold a value, and $30, which holds the address of the results.
    unsigned r = 1 + static_cast<unsigned>(rng() % 28); // 1..28, not $30/$31
    return r;
}

// qemu logs the nanoMIPS disassembly of the code it translates; the word is run alone (most of
// them fault in user mode, after the log line is written).
std::string qemu_disassembly(std::uint32_t word) {
    // The branch targets in the table are counted from 0x500000: beq with offset 2 goes to
    // 0x500000 + 4 + 8 = 0x50000c.
    return qemu_logged_instruction(
        cross, qemu, "I7200",
        " .text\n .globl __start\n__start:\n" + words_directives({word, 0x00080000}), 0x500000);
}

TEST(NanomipsEncoding, qemu_disassembles_every_word_as_the_operation) {
    if (!can_run()) {
        GTEST_FAIL() << "needs binutils-mips-linux-gnu and a qemu-mips with the I7200 core";
    }
    // The privileged instructions end the program with a signal: no core files.
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
    // A first try with a NOP tells a qemu that logs nothing apart from a wrong word, which would
    // otherwise show up as a failure of each row.
    if (qemu_disassembly(0x8000C000).empty()) {
        GTEST_FAIL() << "this qemu logs no nanoMIPS disassembly";
    }
    for (const auto& c : hand_cases()) {
        if (c.disassembly == nullptr) {
            continue;
        }
        Nano buffer(false);
        c.emit(buffer);
        EXPECT_EQ(c.disassembly, qemu_disassembly(buffer.words().front())) << c.call;
    }
}

TEST(NanomipsEncoding, load_immediate_loads_the_value_on_qemu) {
    if (!can_run()) {
        GTEST_FAIL() << "needs binutils-mips-linux-gnu and a qemu-mips with the I7200 core";
    }
    std::mt19937 rng(5);
    std::vector<std::uint32_t> values{0, 0xFFF, 0x1000, 0x12345000, 0x80000000, 0xFFFFFFFF};
    // 200 results take 800 bytes of the 4 KiB result block.
    while (values.size() < 200) {
        values.push_back(static_cast<std::uint32_t>(rng()));
    }
    words body;
    for (unsigned k = 0; k < values.size(); ++k) {
        Nano buffer(false);
        const unsigned reg = any_register(rng);
        // For odd k the call claims that the register holds the value with bit 0 flipped, which it
        // does not. The sequence must therefore ignore the claim: a single XORI would leave a
        // wrong result, and the check below demands two words.
        buffer.load_immediate(reg, values[k], k % 2 == 1, values[k] ^ 1);
        ASSERT_EQ(2u, buffer.words().size());
        append(body, buffer.words());
        // The register is stored before the next sequence, so the same register may be drawn
        // again.
        body.push_back(store_result(reg, k));
    }
    const auto out = run_nanomips(body, out_address, 4 * static_cast<std::uint32_t>(values.size()));
    for (unsigned k = 0; k < values.size(); ++k) {
        EXPECT_EQ(values[k], result(out, k)) << std::hex << values[k];
    }
}

// Register operations with random operands, against what they should compute.
TEST(NanomipsEncoding, register_operations_compute_what_they_should_on_qemu) {
    if (!can_run()) {
        GTEST_FAIL() << "needs binutils-mips-linux-gnu and a qemu-mips with the I7200 core";
    }
    // Pairs an instruction with a model of it in C++. Both get the same operands, and the emulated
    // result must equal the modelled one.
    struct op {
        const char* name;
        std::function<void(Nano&, unsigned d, unsigned a, unsigned b, std::uint32_t imm)> emit;
        // The old content of the destination is an input as well, because movz and movn may leave
        // it unchanged.
        std::function<std::uint32_t(std::uint32_t d, std::uint32_t a, std::uint32_t b,
                                    std::uint32_t imm)>
            expect;
    };
    // The immediates are full random 32-bit numbers, so each model must cut them as the encoding
    // does: 5 bits for shifts, 12 for ori and xori, 16 for addiu. For lui the upper 12 bits fall
    // out in the shift by 12.
    const op ops[] = {
        {"sll", [](Nano& n, unsigned d, unsigned a, unsigned, std::uint32_t i) { n.sll(d, a, i); },
         [](std::uint32_t, std::uint32_t a, std::uint32_t, std::uint32_t i) {
             return a << (i & 31);
         }},
        {"srl", [](Nano& n, unsigned d, unsigned a, unsigned, std::uint32_t i) { n.srl(d, a, i); },
         [](std::uint32_t, std::uint32_t a, std::uint32_t, std::uint32_t i) {
             return a >> (i & 31);
         }},
        {"sra", [](Nano& n, unsigned d, unsigned a, unsigned, std::uint32_t i) { n.sra(d, a, i); },
         [](std::uint32_t, std::uint32_t a, std::uint32_t, std::uint32_t i) {
             // The cast to signed makes the shift copy the sign bit: 0x80000000 shifted by 4 gives
             // 0xF8000000.
             return static_cast<std::uint32_t>(static_cast<std::int32_t>(a) >> (i & 31));
         }},
        {"sllv",
         [](Nano& n, unsigned d, unsigned a, unsigned b, std::uint32_t) { n.sllv(d, a, b); },
         [](std::uint32_t, std::uint32_t a, std::uint32_t b, std::uint32_t) {
             return a << (b & 31);
         }},
        {"srlv",
         [](Nano& n, unsigned d, unsigned a, unsigned b, std::uint32_t) { n.srlv(d, a, b); },
         [](std::uint32_t, std::uint32_t a, std::uint32_t b, std::uint32_t) {
             return a >> (b & 31);
         }},
        {"srav",
         [](Nano& n, unsigned d, unsigned a, unsigned b, std::uint32_t) { n.srav(d, a, b); },
         [](std::uint32_t, std::uint32_t a, std::uint32_t b, std::uint32_t) {
             return static_cast<std::uint32_t>(static_cast<std::int32_t>(a) >> (b & 31));
         }},
        {"movz",
         [](Nano& n, unsigned d, unsigned a, unsigned b, std::uint32_t) { n.movz(d, a, b); },
         [](std::uint32_t d, std::uint32_t a, std::uint32_t b, std::uint32_t) {
             // With b not zero the destination keeps what was loaded into it beforehand.
             return b == 0 ? a : d;
         }},
        {"movn",
         [](Nano& n, unsigned d, unsigned a, unsigned b, std::uint32_t) { n.movn(d, a, b); },
         [](std::uint32_t d, std::uint32_t a, std::uint32_t b, std::uint32_t) {
             return b != 0 ? a : d;
         }},
        {"and", [](Nano& n, unsigned d, unsigned a, unsigned b, std::uint32_t) { n.and_(d, a, b); },
         [](std::uint32_t, std::uint32_t a, std::uint32_t b, std::uint32_t) { return a & b; }},
        {"or", [](Nano& n, unsigned d, unsigned a, unsigned b, std::uint32_t) { n.or_(d, a, b); },
         [](std::uint32_t, std::uint32_t a, std::uint32_t b, std::uint32_t) { return a | b; }},
        {"addu",
         [](Nano& n, unsigned d, unsigned a, unsigned b, std::uint32_t) { n.addu(d, a, b); },
         [](std::uint32_t, std::uint32_t a, std::uint32_t b, std::uint32_t) { return a + b; }},
        {"sltu",
         [](Nano& n, unsigned d, unsigned a, unsigned b, std::uint32_t) { n.sltu(d, a, b); },
         [](std::uint32_t, std::uint32_t a, std::uint32_t b, std::uint32_t) {
             return a < b ? 1u : 0u;
         }},
        {"ori", [](Nano& n, unsigned d, unsigned a, unsigned, std::uint32_t i) { n.ori(d, a, i); },
         [](std::uint32_t, std::uint32_t a, std::uint32_t, std::uint32_t i) {
             return a | (i & 0xFFF);
         }},
        {"xori",
         [](Nano& n, unsigned d, unsigned a, unsigned, std::uint32_t i) { n.xori(d, a, i); },
         [](std::uint32_t, std::uint32_t a, std::uint32_t, std::uint32_t i) {
             return a ^ (i & 0xFFF);
         }},
        {"addiu",
         [](Nano& n, unsigned d, unsigned a, unsigned, std::uint32_t i) { n.addiu(d, a, i); },
         [](std::uint32_t, std::uint32_t a, std::uint32_t, std::uint32_t i) {
             // This form of ADDIU takes an unsigned immediate: 0xFFFF adds 65535, it does not
             // subtract 1.
             return a + (i & 0xFFFF);
         }},
        {"lui", [](Nano& n, unsigned d, unsigned, unsigned, std::uint32_t i) { n.lui(d, i); },
         [](std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t i) { return i << 12; }},
    };
    std::mt19937 rng(9);
    words body;
    std::vector<std::string> what;
    std::vector<std::uint32_t> expected;
    // Six rounds of 16 operations give 96 results, well inside the result block.
    for (int round = 0; round < 6; ++round) {
        for (const auto& o : ops) {
            // Three different registers, so that each operand is told apart.
            const unsigned d = any_register(rng);
            unsigned a = any_register(rng), b = any_register(rng);
            while (a == d) {
                a = any_register(rng);
            }
            while (b == d || b == a) {
                b = any_register(rng);
            }
            const std::uint32_t vd = rng(), va = rng();
            // A zero now and then for the conditional moves.
            const std::uint32_t vb = round % 3 == 0 ? 0 : static_cast<std::uint32_t>(rng());
            const std::uint32_t imm = rng();
            append(body, li(d, vd));
            append(body, li(a, va));
            append(body, li(b, vb));
            Nano buffer(false);
            o.emit(buffer, d, a, b, imm);
            append(body, buffer.words());
            // The index is expected.size() before the push below, which ties each stored word to
            // the expectation of the same index. Pushing first would shift them by one.
            body.push_back(store_result(d, static_cast<unsigned>(expected.size())));
            expected.push_back(o.expect(vd, va, vb, imm));
            what.push_back(text("%s $%u,$%u,$%u imm 0x%x with 0x%x 0x%x 0x%x", o.name, d, a, b, imm,
                                vd, va, vb));
        }
    }
    const auto out =
        run_nanomips(body, out_address, 4 * static_cast<std::uint32_t>(expected.size()));
    for (unsigned k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(expected[k], result(out, k)) << what[k];
    }
}

TEST(NanomipsEncoding, ins_inserts_the_field_on_qemu) {
    if (!can_run()) {
        GTEST_FAIL() << "needs binutils-mips-linux-gnu and a qemu-mips with the I7200 core";
    }
    std::mt19937 rng(11);
    words body;
    std::vector<std::uint32_t> expected;
    std::vector<std::string> what;
    const std::pair<unsigned, unsigned> edges[] = {{0, 1}, {0, 32}, {31, 1}, {1, 31}, {8, 8}};
    for (unsigned k = 0; k < 80; ++k) {
        unsigned pos = static_cast<unsigned>(rng() % 32);
        // The field never passes bit 31: with pos 30 the size is 1 or 2.
        unsigned size = 1 + static_cast<unsigned>(rng() % (32 - pos));
        if (k < std::size(edges)) {
            // The edges replace numbers already drawn, so the random sequence for the later rounds
            // does not depend on how many edges there are.
            std::tie(pos, size) = edges[k];
        }
        const unsigned rt = any_register(rng);
        unsigned rs = any_register(rng);
        // The sequence rotates rt while rs must keep its value, so the two have to differ here.
        // Equal registers have a test of their own.
        while (rs == rt) {
            rs = any_register(rng);
        }
        const std::uint32_t vt = rng(), vs = rng();
        append(body, li(rt, vt));
        append(body, li(rs, vs));
        Nano buffer(false);
        buffer.ins(rt, rs, pos, size);
        // With pos 0 the first rotation falls away, which leaves two words instead of three.
        EXPECT_EQ(pos == 0 ? 2u : 3u, buffer.words().size());
        append(body, buffer.words());
        body.push_back(store_result(rt, k));
        // Size 32 is handled apart because shifting a 32-bit number by 32 is undefined. For pos 8
        // and size 8 the mask is 0xFF00, so inserting 0xAABBCCDD into 0x11223344 gives 0x1122DD44.
        const std::uint32_t mask = size == 32 ? 0xFFFFFFFFu : ((1u << size) - 1) << pos;
        expected.push_back((vt & ~mask) | ((vs << pos) & mask));
        what.push_back(text("ins pos %u size %u", pos, size));
    }
    const auto out =
        run_nanomips(body, out_address, 4 * static_cast<std::uint32_t>(expected.size()));
    for (unsigned k = 0; k < expected.size(); ++k) {
        EXPECT_EQ(expected[k], result(out, k)) << what[k];
    }
}

// Equal registers are reported on standard output, without a line end, but not refused: the three
// words for a nonzero pos are still written. A caller that ignores the message gets a sequence the
// buffer itself calls not usable.
TEST(NanomipsEncoding, ins_with_rt_equal_to_rs_warns_and_writes_the_sequence) {
    Nano buffer(false);
    testing::internal::CaptureStdout();
    buffer.ins(3, 3, 4, 8);
    EXPECT_EQ("rt == rs, ext sequence not usable", testing::internal::GetCapturedStdout());
    EXPECT_EQ(3u, buffer.words().size());
}

TEST(NanomipsEncoding, branches_and_jumps_go_where_they_should_on_qemu) {
    if (!can_run()) {
        GTEST_FAIL() << "needs binutils-mips-linux-gnu and a qemu-mips with the I7200 core";
    }
    // Word k of `body` lies at text_address + 8 + 4k (after the harness's LI of $30).
    const auto address_of = [](std::size_t k) {
        return text_address + 8 + 4 * static_cast<std::uint32_t>(k);
    };
    // The code sits in one buffer, so position() gives word indexes within the body. The
    // instructions meant to be skipped add 1000, 2000, 3000 and 4000 to $4, so a jump that lands
    // wrong spoils the final 15.
    Nano b(false);
    // Count $4 up by 3 while $5 counts down from 5: BNEC back to the loop's head.
    for (auto w : li(4, 0)) {
        b.emit(w);
    }
    for (auto w : li(5, 5)) {
        b.emit(w);
    }
    const auto loop = b.position();
    b.addiu(4, 4, 3);
    b.emit(0x80008000u | 5u << 21 | 5u << 16 | 1u); // ADDIU[NEG] $5,$5,1
    // loop is 4 and the branch is at 6, so the offset is 4 - 6 - 1 = -3, which leads back to word
    // 4. Five rounds of 3 make 15.
    b.bne(5, 0, loop - b.position() - 1);
    // BEQC forward over one instruction that would spoil $4.
    const auto skip = b.beq(0, 0, 1);
    b.addiu(4, 4, 1000);
    // The branch at 7 passes over word 8 and lands on word 9, the next one to be written. There is
    // no delay slot, so the skipped word is not executed.
    EXPECT_EQ(skip + 2, b.position());
    // JALRC over two instructions; $31 gets the return address.
    const std::uint32_t target = address_of(static_cast<std::size_t>(b.position()) + 2 + 1 + 2);
    for (auto w : li(9, target)) {
        b.emit(w);
    }
    const auto call = b.jalr(9);
    b.addiu(4, 4, 2000);
    b.addiu(4, 4, 3000);
    // JRC lands here via $9 + 8.
    b.addiu(9, 9, 12);
    // $9 holds the address of word 14 plus 12, which is word 17: the first nop, just past the
    // addition of 4000.
    b.jr_hb(9);
    b.addiu(4, 4, 4000);
    b.nop();
    b.nop();
    words body = b.words();
    body.push_back(store_result(4, 0));
    body.push_back(store_result(31, 1));
    const auto out = run_nanomips(body, out_address, 8);
    EXPECT_EQ(15u, result(out, 0));
    // The return address is the word right after the jump, because no delay slot lies between
    // them.
    EXPECT_EQ(address_of(static_cast<std::size_t>(call) + 1), result(out, 1));
}

// --- Offsets out of the instructions' fields ------------------------------------------------

// What a sequence of ADDIU[32], ADDIU[NEG] and one P.LS.S9/P.LS.U12 instruction does to the
// registers, decoded from the layouts: the effective address and the instruction's minor code.
struct decoded_access {
    std::uint32_t address = 0;
    std::uint32_t s9_minor = 0;  // bits 14..8 of a P.LS.S9 instruction
    std::uint32_t u12_minor = 0; // bits 15..12 of a P.LS.U12 instruction
    unsigned rt = 0;
    // Stays false when the code holds no memory instruction; the address must not be used then.
    bool found = false;
};

// Runs the words in order on the caller's registers, which are changed in place so that the caller
// can look at the base afterwards. The memory access is only recorded: a load does not change rt
// here.
decoded_access simulate(const words& code, std::uint32_t registers[32]) {
    decoded_access access;
    for (auto w : code) {
        const unsigned major = w >> 26, rt = (w >> 21) & 31, rs = (w >> 16) & 31;
        // Register 0 as target is left out, as that encoding is not an addition; it ends in the
        // failure below.
        if (major == 0x00 && rt != 0) {
            registers[rt] = registers[rs] + (w & 0xFFFF);
        } else if (major == 0x20 && ((w >> 12) & 0xF) == 0x8) {
            // The negative form subtracts a 12-bit magnitude, at most 4095 per instruction.
            registers[rt] = registers[rs] - (w & 0xFFF);
        } else if (major == 0x29 || major == 0x21) {
            EXPECT_FALSE(access.found) << "two memory instructions";
            access.found = true;
            access.rt = rt;
            if (major == 0x29) {
                std::int32_t offset = static_cast<std::int32_t>(w & 0xFF);
                // Bit 15 is the sign, apart from the low eight bits. With 0xC0FC those give 252,
                // and 252 - 256 = -4.
                if (w & 0x8000u) {
                    offset -= 256;
                }
                access.address = registers[rs] + static_cast<std::uint32_t>(offset);
                access.s9_minor = w & 0x7F00u;
            } else {
                access.address = registers[rs] + (w & 0xFFF);
                access.u12_minor = w & 0xF000u;
            }
        } else {
            // A word the model does not know fails the test, so a new kind of instruction in these
            // sequences has to be added here first.
            ADD_FAILURE() << "unexpected instruction 0x" << std::hex << w;
        }
    }
    return access;
}

// Each operation is given near and far offsets, and the words are run through simulate. The
// address must be base plus offset, the base must end as it began, and an offset that fits the
// field must cost one word.
TEST(NanomipsEncoding, far_offsets_are_reached_and_the_base_kept) {
    struct kind {
        const char* name;
        // Gives the operations one common signature and returns the position they report. Cache
        // operations take the number as their operation code, and synci ignores it.
        std::function<std::int32_t(Nano&, unsigned rt, std::int32_t offset, unsigned base)> emit;
        std::uint32_t s9_minor;
        // A load may build the address in its own target register, which the loaded word replaces
        // anyway.
        bool load;
    };
    const kind kinds[] = {
        {"lw", [](Nano& n, unsigned r, std::int32_t o, unsigned b) { return n.lw(r, o, b); },
         0x4000, true},
        {"sw", [](Nano& n, unsigned r, std::int32_t o, unsigned b) { return n.sw(r, o, b); },
         0x4800, false},
        {"lwe", [](Nano& n, unsigned r, std::int32_t o, unsigned b) { return n.lwe(r, o, b); },
         0x4200, true},
        {"swe", [](Nano& n, unsigned r, std::int32_t o, unsigned b) { return n.swe(r, o, b); },
         0x4A00, false},
        {"cache", [](Nano& n, unsigned r, std::int32_t o, unsigned b) { return n.cache(r, o, b); },
         0x3900, false},
        {"cachee",
         [](Nano& n, unsigned r, std::int32_t o, unsigned b) { return n.cachee(r, o, b); }, 0x3A00,
         false},
        {"synci", [](Nano& n, unsigned, std::int32_t o, unsigned b) { return n.synci(b, o); },
         0x1800, false},
    };
    std::mt19937 rng(21);
    // The offsets the debug engine uses, and the edges of each form.
    std::vector<std::int32_t> offsets{-32768, -4351, -4352, -4096, -257, -256, 255,  256,
                                      4095,   4096,  32764, 32767, -4,   0,    5000, 65535 + 255};
    for (int i = 0; i < 60; ++i) {
        // Covers the signed 16-bit range, from -32768 to 32767.
        offsets.push_back(static_cast<std::int32_t>(rng() % 65536) - 32768);
    }
    for (const auto& k : kinds) {
        for (const auto offset : offsets) {
            const unsigned base = 1 + static_cast<unsigned>(rng() % 31);
            unsigned rt = 1 + static_cast<unsigned>(rng() % 31);
            if (rt == base) {
                // Picks the next register and wraps around: base 31 gives 1. A load or store of
                // its own base is not part of this test.
                rt = base % 31 + 1;
            }
            Nano buffer(false);
            // Moves the start to 1, so that the returned position can be told from a default of 0.
            // For a sequence of several words it must be the index of the first, not that of the
            // memory instruction.
            buffer.nop();
            // Nothing printed: a reached offset is not an overflow.
            testing::internal::CaptureStdout();
            std::int32_t at = -1;
            std::string error;
            try {
                at = k.emit(buffer, rt, offset, base);
            } catch (const std::exception& e) {
                error = e.what();
            }
            EXPECT_EQ("", testing::internal::GetCapturedStdout());
            EXPECT_EQ("", error) << k.name << " " << offset;
            EXPECT_EQ(1, at) << k.name << " " << offset;
            if (!error.empty()) {
                // After an exception there may be no sequence to decode, so the remaining checks
                // are left out.
                continue;
            }
            std::uint32_t registers[32] = {};
            const std::uint32_t base_value = 0x80001000u;
            registers[base] = base_value;
            // Drops the leading nop, which simulate would report as unexpected.
            const words code(buffer.words().begin() + 1, buffer.words().end());
            const auto access = simulate(code, registers);
            ASSERT_TRUE(access.found) << k.name << " " << offset;
            EXPECT_EQ(base_value + static_cast<std::uint32_t>(offset), access.address)
                << k.name << " " << offset;
            // The 12-bit form is accepted for lw and sw only; the other operations must use the
            // 9-bit form with their own code.
            EXPECT_TRUE(access.s9_minor == k.s9_minor ||
                        (access.u12_minor != 0 && (k.s9_minor == 0x4000 || k.s9_minor == 0x4800)))
                << k.name << " " << offset;
            // The base is what it was, unless the load wrote the loaded word into it.
            EXPECT_EQ(base_value, registers[base]) << k.name << " " << offset;
            // The upper bound depends on the form that was chosen: 4095 for the 12-bit one, 255
            // otherwise. The lower bound is -256 in both cases.
            const bool fits = offset >= -256 && offset <= (access.u12_minor != 0 ? 4095 : 255);
            if (fits) {
                EXPECT_EQ(1u, code.size()) << k.name << " " << offset;
            }
            // A far load builds its address in rt and needs no restore.
            if (k.load && !fits) {
                EXPECT_LE(code.size(), 18u);
            }
        }
    }
}

TEST(NanomipsEncoding, part_offsets_pick_the_right_form) {
    Nano buffer(false);
    buffer.lw(2, -4, 3);   // 9-bit signed form
    buffer.lw(2, 4000, 3); // 12-bit unsigned form
    EXPECT_EQ((words{0xA443C0FC, 0x84438FA0}), buffer.words());
    // 5000 does not fit 12 bits: ADDIU[32] $2,$3,905 then LW $2,4095($2).
    Nano far(false);
    // The address is built in $2, the target of the load, so $3 is never changed: 905 + 4095 =
    // 5000.
    far.lw(2, 5000, 3);
    EXPECT_EQ((words{0x00430389, 0x84428FFF}), far.words());
    // A store moves its base and puts it back: ADDIU[NEG] twice (-4095, -1), SW -256, ADDIU[32].
    Nano store(false);
    // Here $2 holds the data to store and cannot serve as scratch, so $3 itself moves: -4095 - 1 -
    // 256 = -4352, and the last instruction adds the 4096 back.
    store.sw(2, -4352, 3);
    EXPECT_EQ((words{0x80638FFF, 0x80638001, 0xA443C800, 0x00631000}), store.words());
}

TEST(NanomipsEncoding, offsets_that_cannot_be_reached_are_refused) {
    // Expects an exception with exactly this text, category and code. The buffer must still be
    // empty afterwards, so a refusal has to come before the first word is written.
    const auto refused = [](const std::function<void(Nano&)>& emit, const std::string& message) {
        Nano buffer(false);
        try {
            emit(buffer);
            ADD_FAILURE() << "not refused: " << message;
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(message, e.what());
            EXPECT_EQ(2, e.category());
            EXPECT_EQ(exceptions::code::bad_parameter, e.code());
        }
        EXPECT_TRUE(buffer.words().empty());
    };
    // A load into its own base: the base cannot be moved and put back.
    refused([](Nano& b) { b.lw(5, 8192, 5); }, "LW offset 0x2000 out of reach on nanoMIPS");
    refused([](Nano& b) { b.lwe(5, -300, 5); }, "LWE offset -0x12c out of reach on nanoMIPS");
    // A store of its own base would store the moved value.
    refused([](Nano& b) { b.sw(5, 8192, 5); }, "SW offset 0x2000 out of reach on nanoMIPS");
    // Register 0 cannot be moved.
    refused([](Nano& b) { b.cache(1, 1000, 0); }, "CACHE offset 0x3e8 out of reach on nanoMIPS");
    // Beyond what one ADDIU reaches.
    refused([](Nano& b) { b.synci(4, 0x20000); }, "SYNCI offset 0x20000 out of reach on nanoMIPS");
    refused([](Nano& b) { b.cachee(1, -0x20000, 4); },
            "CACHEE offset -0x20000 out of reach on nanoMIPS");
}

TEST(NanomipsEncoding, far_loads_and_stores_reach_memory_on_qemu) {
    if (!can_run()) {
        GTEST_FAIL() << "needs binutils-mips-linux-gnu and a qemu-mips with the I7200 core";
    }
    // $1 in the middle of the memory block, as the debug engine uses it for its data region.
    const unsigned base = 1;
    // The middle is 0x10011000, with 64 KiB on each side, so offsets from -32768 to 32764 stay
    // inside the block.
    const std::uint32_t base_value = memory_address + memory_size / 2;
    std::mt19937 rng(31);
    std::vector<std::int32_t> offsets{-32768, -4096, -260, -256, -4,   0,
                                      252,    256,   4092, 4096, 5000, 32764};
    for (int i = 0; i < 40; ++i) {
        // Multiples of 4, since the words are aligned, in the range -32768 to 32764.
        offsets.push_back(4 * (static_cast<std::int32_t>(rng() % 16384) - 8192));
    }
    words body = li(base, base_value);
    std::vector<std::uint32_t> expected;
    // Loads: the word there is pattern + its index.
    for (unsigned k = 0; k < offsets.size(); ++k) {
        // Gives 2 to 28, so a load never overwrites the base in $1 or the result address in $30.
        const unsigned rt = 2 + static_cast<unsigned>(rng() % 27);
        Nano buffer(false);
        buffer.lw(rt, offsets[k], base);
        append(body, buffer.words());
        body.push_back(store_result(rt, k));
        // The index is the distance from the start of the block divided by 4. Offset 0 gives
        // 0x10000 / 4 = 0x4000, so 0x5A004000 is expected. The loads must come before the stores,
        // which overwrite the pattern.
        expected.push_back(
            pattern + (base_value + static_cast<std::uint32_t>(offsets[k]) - memory_address) / 4);
    }
    // Stores: a value for each offset, then SYNCI at the same offset; $1 stays put throughout.
    std::vector<std::uint32_t> stored;
    for (unsigned k = 0; k < offsets.size(); ++k) {
        // The values differ from the pattern and from one another, so a store that went astray or
        // did nothing is seen.
        const std::uint32_t value = 0xC0000000u + k;
        append(body, li(2, value));
        Nano buffer(false);
        buffer.sw(2, offsets[k], base);
        // The SYNCI result cannot be seen in memory; what counts is that it runs without a fault
        // and puts the base back.
        buffer.synci(base, offsets[k]);
        append(body, buffer.words());
        stored.push_back(value);
    }
    // With 52 offsets the results are 52 loads, then the base, then 52 stored words read back.
    body.push_back(store_result(base, static_cast<unsigned>(offsets.size())));
    // Copy the stored words to the results through LW at the same offsets.
    const unsigned first_stored = static_cast<unsigned>(offsets.size()) + 1;
    for (unsigned k = 0; k < offsets.size(); ++k) {
        Nano buffer(false);
        // Read back in a second pass after the last store, so a store that damaged the word of
        // another offset is found too.
        buffer.lw(3, offsets[k], base);
        append(body, buffer.words());
        body.push_back(store_result(3, first_stored + k));
    }
    const auto out =
        run_nanomips(body, out_address, 4 * (first_stored + static_cast<unsigned>(offsets.size())));
    for (unsigned k = 0; k < offsets.size(); ++k) {
        EXPECT_EQ(expected[k], result(out, k)) << "lw at " << offsets[k];
        // Offsets repeat (0 twice would not), so the last store to an address wins.
        std::uint32_t last = stored[k];
        for (unsigned j = k + 1; j < offsets.size(); ++j) {
            if (offsets[j] == offsets[k]) {
                last = stored[j];
            }
        }
        EXPECT_EQ(last, result(out, first_stored + k)) << "sw at " << offsets[k];
    }
    // Each far store and SYNCI moved $1 and had to restore it; one missing correction would still
    // show in this final value.
    EXPECT_EQ(base_value, result(out, static_cast<unsigned>(offsets.size())));
}

} // namespace
