// The microMIPS encoding checked against GNU as (operation by operation, 32-bit forms only),
// objdump (a whole sequence) and qemu (load-immediate sequences run on a microMIPS core).

#include "cores/mips/code/instruction_buffer.h"
#include "cores/mips/code/tests/as_cases.h"
#include "cores/mips/code/tests/gnu_tools.h"

#include <gtest/gtest.h>

using namespace mips_code_test;

namespace {

// The tool names as and objdump are appended to this prefix.
const std::string cross = "/usr/bin/mips-linux-gnu-";

TEST(MicromipsEncoding, every_operation_matches_gnu_as) {
    if (!tool_present(cross + "as")) {
        // GTEST_FAIL returns from the test at once, so a machine without the tools reports a
        // failure, not a skip.
        GTEST_FAIL() << "binutils-mips-linux-gnu is not installed";
    }
    Mips32InstructionBufferMicromipsEncoding buffer(false);
    std::vector<std::string> lines;
    // The buffer and the assembler source are filled by the same call, so both describe the same
    // operations in the same order. The branches are checked in the next test.
    const auto source = emit_cases(buffer, {"beq", "bne"}, lines, true);
    // -minsn32: the assembler must not pick the 16-bit forms the buffer never writes.
    const auto expected = assemble(cross + "as",
                                   {"-EB", "-mabi=64", "-mips64r5", "-mmicromips", "-minsn32",
                                    "-mdsp", "-mmsa", "-mvirt", "-meva", "-mfp64", "-mxpa"},
                                   source);
    expect_same_words(expected, buffer.words(), lines);
}

// The assembler leaves microMIPS branches to the linker.
TEST(MicromipsEncoding, branches_match_gnu_as_and_ld) {
    if (!tool_present(cross + "as")) {
        GTEST_FAIL() << "binutils-mips-linux-gnu is not installed";
    }
    Mips32InstructionBufferMicromipsEncoding buffer(false);
    std::vector<std::string> lines;
    const auto source = emit_cases(buffer, {"beq", "bne"}, lines);
    // The trailing true, not passed in the test above, asks for linking as well. Before that step
    // the branch offsets are not in the words yet.
    const auto expected =
        assemble(cross + "as", {"-EB", "-mips32r2", "-mmicromips", "-minsn32"}, source, true);
    expect_same_words(expected, buffer.words(), lines);
}

TEST(MicromipsEncoding, a_sequence_disassembles_to_what_was_meant) {
    if (!tool_present(cross + "objdump")) {
        GTEST_FAIL() << "binutils-mips-linux-gnu is not installed";
    }
    Mips32InstructionBufferMicromipsEncoding buffer(false);
    const auto start = buffer.position();
    buffer.load_immediate(2, 0xFF201234u);
    buffer.lw(3, 8, 2);
    buffer.sw(3, -4, 2);
    buffer.mfc0(4, 12, 0);
    const auto at = buffer.position();
    // The load takes two words, so the branch sits at index 5 and gets 0 - 5 - 1 = -6. Its target
    // is address 0, which the disassembler prints as 0x1 because bit 0 of a microMIPS code address
    // marks the instruction set.
    buffer.beq(2, 3, start - at - 1);
    buffer.nop();
    buffer.jr_hb(31);
    buffer.ehb();
    const std::vector<std::string> meant{"lui $2,0xff20", "ori $2,$2,0x1234", "lw $3,8($2)",
                                         "sw $3,-4($2)",  "mfc0 $4,$12",      "beq $2,$3,0x1",
                                         "nop",           "jr.hb $31",        "ehb"};
    EXPECT_EQ(meant, disassemble(buffer.words(), "mips:micromips", {}));
}

TEST(MicromipsEncoding, load_immediate_loads_the_value_under_qemu) {
    const std::string qemu = "/usr/bin/qemu-mips";
    if (!tool_present(cross + "as") || !tool_present(qemu)) {
        GTEST_FAIL() << "binutils-mips-linux-gnu or qemu-mips is not installed";
    }
    // The fixed seed makes each run use the same values and registers, so a failure can be
    // repeated.
    std::mt19937 rng(15);
    std::vector<std::uint32_t> values{0,          1,          0x7FFF,     0x8000,
                                      0xFFFF,     0x10000,    0x7FFFFFFF, 0x80000000,
                                      0xFFFF7FFF, 0xFFFF8000, 0xFFFFFFFF, 0xFF200000};
    // A third of the random values keep both halfwords, a third have a zero low halfword and a
    // third a zero high one; purely random values would hardly ever reach the one-instruction
    // forms.
    for (int i = 0; i < 90; ++i) {
        auto x = static_cast<std::uint32_t>(rng());
        if (i % 3 == 1) {
            x &= 0xFFFF0000u;
        } else if (i % 3 == 2) {
            x &= 0x0000FFFFu;
        }
        values.push_back(x);
    }
    // noat matters because $1 is among the registers drawn below and the assembler must not use it
    // as scratch. noreorder keeps the instructions where they are put. $16 holds the address of
    // the results for the whole program.
    std::string source = " .set noreorder\n .set noat\n .text\n .globl __start\n"
                         " .ent __start\n__start:\n"
                         " lui $16, %hi(out)\n addiu $16, $16, %lo(out)\n";
    for (std::size_t k = 0; k < values.size(); ++k) {
        unsigned reg = 1 + draw(rng, 30);
        // Skips $16, the result pointer: a drawn 15 gives $17 instead, while 14 still gives $15.
        if (reg >= 16) {
            ++reg;
        }
        // Every second register is first loaded with a value that has the same upper halfword, so
        // that the sequence relying on the old content is really executed. For the others the flag
        // is false and previous is not loaded.
        const bool holds = k % 2 == 1;
        const std::uint32_t previous = (values[k] & 0xFFFF0000u) | draw(rng, 0x10000);
        if (holds) {
            source += text(" li $%u, 0x%x\n", reg, previous);
        }
        Mips32InstructionBufferMicromipsEncoding buffer(false);
        buffer.load_immediate(reg, values[k], holds, previous);
        // .insn keeps the words in the microMIPS instruction stream.
        for (auto w : buffer.words()) {
            // A 32-bit microMIPS instruction is stored as two halfwords, the one with the opcode
            // first: 0x41A21234 becomes 0x41a2, 0x1234.
            source += text(" .insn\n .hword 0x%04x, 0x%04x\n", w >> 16, w & 0xFFFFu);
        }
        source += text(" sw $%u, %u($16)\n", reg, static_cast<unsigned>(4 * k));
    }
    // System call 4004 writes the result block to standard output and 4001 exits with 0. The
    // length and the reserved space must both be four bytes per value.
    source +=
        text(" li $2, 4004\n li $4, 1\n move $5, $16\n li $6, %u\n syscall\n"
             " li $2, 4001\n li $4, 0\n syscall\n .end __start\n .data\nout: .space %u\n",
             static_cast<unsigned>(4 * values.size()), static_cast<unsigned>(4 * values.size()));
    const auto out = run_program(cross, qemu, {"-mips32r2", "-mmicromips"}, {}, "M14Kc", source);
    // A program that faults writes too little. Checking the size first keeps the indexing below
    // inside the string.
    ASSERT_EQ(4 * values.size(), out.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        std::uint32_t got = 0;
        for (unsigned i = 0; i < 4; ++i) {
            // The program is big-endian, so the first byte is the highest. The cast stops a byte
            // such as 0x80 from being sign-extended and setting the upper bits.
            got = (got << 8) | static_cast<unsigned char>(out[4 * k + i]);
        }
        EXPECT_EQ(values[k], got) << std::hex << values[k];
    }
}

} // namespace
