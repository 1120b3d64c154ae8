// The MIPS32 encoding checked against GNU as (operation by operation), objdump (a whole
// sequence) and qemu (load-immediate sequences run on a MIPS user-mode emulator).

#include "cores/mips/code/instruction_buffer.h"
#include "cores/mips/code/tests/as_cases.h"
#include "cores/mips/code/tests/gnu_tools.h"

#include <gtest/gtest.h>

using namespace mips_code_test;

namespace {

// Big-endian tools. They serve the pre-release-6 comparisons, the disassembly, the big-endian half
// of the 32-bit run and the 64-bit run.
const std::string cross = "/usr/bin/mips-linux-gnu-";
// Used for the little-endian half of the 32-bit run, where the words are the same but their bytes
// are stored in the opposite order.
const std::string cross_el = "/usr/bin/mipsel-linux-gnu-";
// A separate toolchain for release 6, which gives some operations, JR and CACHE among them, other
// words than the releases before it.
const std::string cross_r6 = "/usr/bin/mipsisa32r6-linux-gnu-";
TEST(Mips32Encoding, every_operation_matches_gnu_as) {
    if (!tool_present(cross + "as")) {
        GTEST_FAIL() << "binutils-mips-linux-gnu is not installed";
    }
    Mips32InstructionBufferMips32Encoding buffer(false);
    std::vector<std::string> lines;
    // The empty list restricts nothing. Branches are included here, as this test needs no linking
    // step to settle their offsets.
    const auto source = emit_cases(buffer, {}, lines);
    // MIPS64 release 5 holds every pre-release-6 form the buffer writes (64-bit moves, MSA).
    const auto expected = assemble(cross + "as",
                                   {"-EB", "-mabi=64", "-mips64r5", "-mdsp", "-mmt", "-mmsa",
                                    "-mvirt", "-meva", "-mfp64", "-mxpa"},
                                   source);
    expect_same_words(expected, buffer.words(), lines);
}

TEST(Mips32Encoding, release6_forms_match_gnu_as) {
    if (!tool_present(cross_r6 + "as")) {
        GTEST_FAIL() << "binutils-mipsisa32r6-linux-gnu is not installed";
    }
    Mips32InstructionBufferMips32Encoding buffer(true);
    std::vector<std::string> lines;
    // The names pick the operations to compare. The jalr entry spells out its operands to name the
    // form with an explicit link register.
    const auto source = emit_cases(
        buffer, {"jr", "jr.hb", "cache", "jalr rd,rs", "jalr.hb", "lw", "sw", "lui", "synci"},
        lines);
    const auto expected = assemble(cross_r6 + "as", {"-EB", "-mips32r6", "-mvirt"}, source);
    expect_same_words(expected, buffer.words(), lines);
}

TEST(Mips32Encoding, a_sequence_disassembles_to_what_was_meant) {
    if (!tool_present(cross + "objdump")) {
        GTEST_FAIL() << "binutils-mips-linux-gnu is not installed";
    }
    Mips32InstructionBufferMips32Encoding buffer(false);
    const auto start = buffer.position();
    buffer.load_immediate(2, 0xFF201234u);
    buffer.lw(3, 8, 2);
    buffer.sw(3, -4, 2);
    buffer.mtc0(3, 31, 0);
    const auto at = buffer.position();
    // The two-word load puts the branch at index 5, so the offset is 0 - 5 - 1 = -6 and the target
    // is address 0, shown as 0x0.
    buffer.bne(2, 3, start - at - 1);
    // Fills the delay slot of the branch; the nop after jr does the same for the jump. On this
    // release the call gives a SYNC.
    buffer.delay_slot_sync();
    buffer.jr(31);
    buffer.nop();
    const std::vector<std::string> meant{"lui $2,0xff20", "ori $2,$2,0x1234", "lw $3,8($2)",
                                         "sw $3,-4($2)",  "mtc0 $3,$31",      "bne $2,$3,0x0",
                                         "sync",          "jr $31",           "nop"};
    EXPECT_EQ(meant, disassemble(buffer.words(), "mips:isa32r2", {}));
}

// The values load_immediate is run over: random ones and the edges of each sequence.
std::vector<std::uint32_t> values_32(std::mt19937& rng) {
    // Most edges sit where one form ends and another begins. 0x7FFF and 0x8000 lie on both sides
    // of the sign bit of a 16-bit immediate, 0xFFFF is the last value a lone ORI reaches, and
    // 0xFFFF8000 is the lowest sign-extended one, with 0xFFFF7FFF just outside.
    std::vector<std::uint32_t> v{0,          1,          0x7FFF,     0x8000,     0xFFFF,
                                 0x10000,    0x12340000, 0x7FFFFFFF, 0x80000000, 0xFFFF7FFF,
                                 0xFFFF8000, 0xFFFFFFFF, 0x00008001, 0xFF200000};
    for (int i = 0; i < 120; ++i) {
        auto x = static_cast<std::uint32_t>(rng());
        // Every third value with a zero halfword, to reach the short sequences.
        if (i % 3 == 1) {
            x &= 0xFFFF0000u;
        } else if (i % 3 == 2) {
            x &= 0x0000FFFFu;
        }
        v.push_back(x);
    }
    return v;
}

// A program that loads each value (half of them into a register already holding a value with
// the same upper halfword) and writes the registers out.
std::string load_immediate_program(std::mt19937& rng, const std::vector<std::uint32_t>& values,
                                   bool little_endian) {
    // $16 is set once to the address of the results and must survive every sequence. noat keeps
    // the assembler off $1, which may be the register under test.
    std::string source = " .set noreorder\n .set noat\n .text\n .globl __start\n__start:\n"
                         " lui $16, %hi(out)\n addiu $16, $16, %lo(out)\n";
    for (std::size_t k = 0; k < values.size(); ++k) {
        unsigned reg = 1 + draw(rng, 30);
        if (reg >= 16) {
            ++reg; // not $16
        }
        const bool holds = k % 2 == 1;
        // The previous value shares the upper halfword and differs at random below. For 0x12345678
        // it could be 0x1234ABCD, which one XORI of 0xFDB5 turns into the wanted value.
        const std::uint32_t previous = (values[k] & 0xFFFF0000u) | draw(rng, 0x10000);
        if (holds) {
            source += text(" li $%u, 0x%x\n", reg, previous);
        }
        // A new buffer per value, so that words() holds just this sequence when it is turned into
        // directives.
        Mips32InstructionBufferMips32Encoding buffer(false);
        buffer.load_immediate(reg, values[k], holds, previous);
        source += words_directives(buffer.words());
        // Result k goes to byte offset 4 * k, the order in which the caller compares them.
        source += text(" sw $%u, %u($16)\n", reg, static_cast<unsigned>(4 * k));
    }
    source +=
        text(" li $2, 4004\n li $4, 1\n move $5, $16\n li $6, %u\n syscall\n"
             " li $2, 4001\n li $4, 0\n syscall\n .data\nout: .space %u\n",
             static_cast<unsigned>(4 * values.size()), static_cast<unsigned>(4 * values.size()));
    (void)little_endian;
    return source;
}

TEST(Mips32Encoding, load_immediate_loads_the_value_under_qemu) {
    for (const bool little : {false, true}) {
        const std::string prefix = little ? cross_el : cross;
        const std::string qemu = little ? "/usr/bin/qemu-mipsel" : "/usr/bin/qemu-mips";
        if (!tool_present(prefix + "as") || !tool_present(qemu)) {
            GTEST_FAIL() << prefix << "as or " << qemu << " is not installed";
        }
        // The same generator first makes the values and then the registers and previous values, so
        // values_32 must run before load_immediate_program for a run to be repeatable.
        std::mt19937 rng(little ? 77 : 76);
        const auto values = values_32(rng);
        const auto out = run_program(prefix, qemu, {"-mips32r2"}, {}, "",
                                     load_immediate_program(rng, values, little));
        std::string expected;
        for (auto v : values) {
            for (int i = 0; i < 4; ++i) {
                // The expected bytes follow the order of the emulated machine. 0x12345678 gives 78
                // 56 34 12 when little and 12 34 56 78 when big.
                const int shift = little ? 8 * i : 24 - 8 * i;
                expected.push_back(static_cast<char>((v >> shift) & 0xFFu));
            }
        }
        // Stops here when the program died early, so that substr is not asked for a start beyond
        // the end.
        ASSERT_EQ(expected.size(), out.size());
        for (std::size_t k = 0; k < values.size(); ++k) {
            EXPECT_EQ(expected.substr(4 * k, 4), out.substr(4 * k, 4))
                << (little ? "mipsel" : "mips") << " value 0x" << std::hex << values[k];
        }
    }
}

TEST(Mips32Encoding, wide_load_immediate_loads_the_value_under_qemu_mips64) {
    const std::string qemu = "/usr/bin/qemu-mips64";
    if (!tool_present(cross + "as") || !tool_present(qemu)) {
        GTEST_FAIL() << "binutils-mips-linux-gnu or qemu-mips64 is not installed";
    }
    std::mt19937 rng(64);
    // 0xFFFFFFFF80000000 is what LUI leaves in a 64-bit register, while 0x80000000 with a zero
    // upper word is not, and needs the long sequence. The pair checks that the two are told apart.
    std::vector<std::uint64_t> values{0,
                                      0xFFFF,
                                      0x10000,
                                      0x7FFF0000,
                                      0x7FFF1234,
                                      0xFFFFFFFF80000000ull,
                                      0xFFFFFFFF80001234ull,
                                      0xFFFFFFFFFFFF8000ull,
                                      0xFFFFFFFFFFFFFFFFull,
                                      0x80000000ull,
                                      0xFFFFFFFFull,
                                      0x123456789ABC0000ull,
                                      0x1234000000000000ull,
                                      0x0000000100000000ull,
                                      0x8000000000000000ull};
    for (int i = 0; i < 120; ++i) {
        std::uint64_t x = (static_cast<std::uint64_t>(rng()) << 32) | rng();
        // Clear random halfwords so that the optional ORIs are left out as well.
        for (int h = 0; h < 4; ++h) {
            // Each halfword is cleared when the draw is 0. h = 1, for example, clears bits 31..16.
            if (draw(rng, 3) == 0) {
                x &= ~(0xFFFFull << (16 * h));
            }
        }
        // Done after the clearing, so the upper word ends up all ones here and all zeros in the
        // next branch, whatever the loop cleared. Half of the values keep a mixed upper word.
        if (i % 4 == 0) {
            x |= 0xFFFFFFFF00000000ull; // sign-extension patterns
        } else if (i % 4 == 1) {
            x &= 0xFFFFFFFFull;
        }
        values.push_back(x);
    }
    // dla loads a full 64-bit address, as the program is built for the 64-bit ABI.
    std::string source = " .set noreorder\n .set noat\n .text\n .globl __start\n__start:\n"
                         " dla $16, out\n";
    for (std::size_t k = 0; k < values.size(); ++k) {
        unsigned reg = 1 + draw(rng, 30);
        if (reg >= 16) {
            ++reg;
        }
        Mips32InstructionBufferMips32Encoding buffer(false);
        // No previous value is offered here; wide is the last argument. The sd below stores all 64
        // bits, so a wrong upper word shows.
        buffer.load_immediate(reg, values[k], false, 0, true);
        source += words_directives(buffer.words());
        source += text(" sd $%u, %u($16)\n", reg, static_cast<unsigned>(8 * k));
    }
    // The 64-bit ABI has its own system call numbers: 5001 writes, 5058 exits.
    source +=
        text(" li $2, 5001\n li $4, 1\n move $5, $16\n li $6, %u\n syscall\n"
             " li $2, 5058\n li $4, 0\n syscall\n .data\nout: .space %u\n",
             static_cast<unsigned>(8 * values.size()), static_cast<unsigned>(8 * values.size()));
    // The fourth argument goes to the linker, which must be told to produce a 64-bit big-endian
    // file to match the objects.
    const auto out =
        run_program(cross, qemu, {"-mabi=64", "-mips64r2"}, {"-m", "elf64btsmip"}, "", source);
    ASSERT_EQ(8 * values.size(), out.size());
    for (std::size_t k = 0; k < values.size(); ++k) {
        std::uint64_t got = 0;
        for (int i = 0; i < 8; ++i) {
            // Eight bytes, highest first. With out indexed at 8 * k + i, value k never overlaps
            // its neighbours.
            got = (got << 8) | static_cast<unsigned char>(out[8 * k + static_cast<unsigned>(i)]);
        }
        EXPECT_EQ(values[k], got) << std::hex << values[k];
    }
}

} // namespace
