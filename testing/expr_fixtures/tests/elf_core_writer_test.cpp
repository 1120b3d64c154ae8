// The ELF core writer against gdb-multiarch: a core of each byte order, with distinct values in
// every register the note carries, the program's .data as objcopy extracts it and a stack block
// of a known pattern, read back with the fixture's ELF through `core-file`: `info registers`,
// `x/4xw` of globals and of the stack, and the globals' values by name. Blocks that would make
// no readable core are refused.

#include "foundation/tests/support/gdb_batch.h"
#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "testing/expr_fixtures/elf_core_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The board ELF of the manifest's row of that name; empty when it is not listed.
std::string CoreWriterFixture(const std::string& wanted) {
    // Each row is six blank-separated fields, read as one group; a manifest that cannot be opened
    // ends the loop at once and gives the empty string too.
    std::ifstream manifest(XQ_EXPR_FIXTURES_MANIFEST);
    std::string name, order, dwarf, opt, board, linux_program;
    while (manifest >> name >> order >> dwarf >> opt >> board >> linux_program)
        if (name == wanted)
            return board;
    return std::string();
}

// A file that cannot be opened gives an empty vector rather than an error, so callers check for
// emptiness.
std::vector<std::uint8_t> FileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file),
                                     std::istreambuf_iterator<char>());
}

// The address of a symbol as nm lists it, low 32 bits.
std::uint32_t NmAddress(const std::string& elf, const std::string& symbol) {
    // The cast keeps the low half of an address printed with 16 digits: ffffffff80001000 becomes
    // 0x80001000.
    const test_support::program_result listed = test_support::run_program({XQ_MIPS_NM, elf});
    std::istringstream lines(listed.output);
    std::string address, kind, name;
    while (lines >> address >> kind >> name)
        if (name == symbol)
            return static_cast<std::uint32_t>(std::stoull(address, nullptr, 16));
    throw std::runtime_error("nm lists no " + symbol);
}

// The words gdb's `x/Nxw` shows, in order: those after each line's address and its colon.
std::vector<std::uint32_t> ExaminedWords(const std::string& answer) {
    std::vector<std::uint32_t> words;
    std::istringstream lines(answer);
    std::string line;
    while (std::getline(lines, line)) {
        // Cutting at the colon drops the address and symbol, which would otherwise be parsed as
        // words. A line without a colon is read whole, as npos + 1 is 0.
        std::istringstream fields(line.substr(line.find(':') + 1));
        std::string field;
        while (fields >> field)
            words.push_back(static_cast<std::uint32_t>(std::stoul(field, nullptr, 16)));
    }
    return words;
}

struct core_writer_case {
    const char* fixture;
    bool bigEndian;
};

class ElfCoreWriterTest : public ::testing::TestWithParam<core_writer_case> {};

// Builds one core, asks gdb everything in a single batch, then compares the answers by their index
// with the values written.
TEST_P(ElfCoreWriterTest, GdbReadsTheRegistersAndMemoryWritten) {
    const std::string elf = CoreWriterFixture(GetParam().fixture);
    ASSERT_FALSE(elf.empty()) << "the manifest lists no " << GetParam().fixture;
    test_support::scratch_directory scratch;
    const std::string data = scratch.path() + "data.bin";
    // The raw binary output holds only the section's bytes and no address, so the load address has
    // to come from nm below.
    ASSERT_TRUE(
        test_support::run_program({XQ_MIPS_OBJCOPY, "-O", "binary", "-j", ".data", elf, data})
            .succeeded());
    const elf_core::program_header_facts facts = elf_core::read_program_facts(elf);
    EXPECT_EQ(facts.bigEndian, GetParam().bigEndian);

    elf_core::memory_block dataBlock;
    // The extracted bytes start at the section's first byte, so this symbol must stay first in
    // .data; otherwise every global would be read at a shifted address.
    dataBlock.address = NmAddress(elf, "program_result"); // the first word of .data
    dataBlock.bytes = FileBytes(data);
    ASSERT_FALSE(dataBlock.bytes.empty());
    elf_core::memory_block stack;
    stack.address = NmAddress(elf, "_stack_bottom");
    // The sum wraps at i = 96, where the byte is 0x00, so the 256 bytes are all different and a
    // shifted read shows.
    for (std::uint32_t i = 0; i < 256; ++i)
        stack.bytes.push_back(static_cast<std::uint8_t>(0xA0 + i));
    elf_core::o32_registers registers;
    // Every byte repeats the register's number, so s0 (16) holds 0x10101010 and a value in the
    // wrong slot names its source. Register 0 keeps its default.
    for (std::uint32_t i = 1; i < 32; ++i)
        registers.gpr[i] = 0x01010101u * i;
    // Replaces the pattern for sp with an address inside the stack block.
    registers.gpr[29] = stack.address + 16;
    registers.lo = 0x4c4f4c4f;
    registers.hi = 0x48494849;
    registers.pc = NmAddress(elf, "add");
    registers.badvaddr = 0xbadbad00;
    registers.status = 0x00400004;
    registers.cause = 0x00800024;
    const std::string core = scratch.path() + "board.core";
    elf_core::write_o32_core(core, facts.bigEndian, facts.flags, registers, {stack, dataBlock});

    char stackText[32];
    std::snprintf(stackText, sizeof stackText, "x/4xw 0x%08x", stack.address);
    // Answers are taken by position and prints by history number ($1 to $4), so a command added in
    // the middle shifts the checks below.
    const std::vector<std::string> answers = test_support::gdb_batch_answers(
        XQ_GDB, elf,
        {"core-file " + core, "info registers", "x/4xw &g_array", "x/2xw &g_ullong", stackText,
         "print g_int", "print g_text", "print/x $pc", "print/x $sp"},
        true);

    // info registers: the names' row, then their values' row.
    std::map<std::string, std::uint32_t> shown;
    std::istringstream lines(answers[1]);
    std::string names;
    std::string values;
    while (std::getline(lines, names) && std::getline(lines, values)) {
        std::istringstream nameFields(names);
        std::istringstream valueFields(values);
        std::string name;
        std::string value;
        // Only some value rows start with a label such as R0; left in place, it would pair each
        // name with its neighbour's value.
        if (values.rfind(" R", 0) == 0)
            valueFields >> value; // the row's label
        while (nameFields >> name && valueFields >> value) {
            if (value.find_first_not_of("0123456789abcdef") == std::string::npos)
                shown[name] = static_cast<std::uint32_t>(std::stoul(value, nullptr, 16));
        }
    }
    // Indexed by register number, with the o32 names, where 8 to 15 are t0 to t7.
    const char* const gprNames[32] = {"zero", "at", "v0", "v1", "a0", "a1", "a2", "a3",
                                      "t0",   "t1", "t2", "t3", "t4", "t5", "t6", "t7",
                                      "s0",   "s1", "s2", "s3", "s4", "s5", "s6", "s7",
                                      "t8",   "t9", "k0", "k1", "gp", "sp", "s8", "ra"};
    // A name gdb did not show is created here as 0, which differs from each nonzero value written.
    for (std::uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(shown[gprNames[i]], registers.gpr[i]) << gprNames[i] << "\n" << answers[1];
    EXPECT_EQ(shown["lo"], registers.lo);
    EXPECT_EQ(shown["hi"], registers.hi);
    EXPECT_EQ(shown["pc"], registers.pc);
    EXPECT_EQ(shown["bad"], registers.badvaddr);
    EXPECT_EQ(shown["sr"], registers.status);
    EXPECT_EQ(shown["cause"], registers.cause);

    EXPECT_EQ(ExaminedWords(answers[2]), (std::vector<std::uint32_t>{10, 20, 30, 40}));
    // The 64-bit value is examined as two words, and a big-endian target stores the high one
    // first.
    EXPECT_EQ(ExaminedWords(answers[3]),
              GetParam().bigEndian ? (std::vector<std::uint32_t>{0xfedcba98, 0x76543210})
                                   : (std::vector<std::uint32_t>{0x76543210, 0xfedcba98}));
    // Assembles the word as the target reads it: bytes A0 A1 A2 A3 give 0xa0a1a2a3 big-endian and
    // 0xa3a2a1a0 little-endian.
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i)
            value |= std::uint32_t(stack.bytes[at + i]) << (8 * (facts.bigEndian ? 3 - i : i));
        return value;
    };
    EXPECT_EQ(ExaminedWords(answers[4]),
              (std::vector<std::uint32_t>{word(0), word(4), word(8), word(12)}));
    EXPECT_EQ(answers[5], "$1 = -123456\n");
    // The array has three zero bytes after the text, and gdb leaves out the last when printing.
    EXPECT_EQ(answers[6], "$2 = \"board\\000\\000\"\n");
    char pc[32];
    std::snprintf(pc, sizeof pc, "$3 = 0x%x\n", registers.pc);
    EXPECT_EQ(answers[7], pc);
    char sp[32];
    std::snprintf(sp, sizeof sp, "$4 = 0x%x\n", registers.gpr[29]);
    EXPECT_EQ(answers[8], sp);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, ElfCoreWriterTest,
                         ::testing::Values(core_writer_case{"expr_fixture_be_dwarf4_O0", true},
                                           core_writer_case{"expr_fixture_le_dwarf2_O1", false}),
                         [](const ::testing::TestParamInfo<core_writer_case>& info) {
                             // The suffix must be unique within the suite, which holds as there is
                             // one case per byte order.
                             return std::string(info.param.bigEndian ? "big" : "little");
                         });

TEST(ElfCoreWriter, RefusesBlocksThatMakeNoCore) {
    const elf_core::o32_registers registers;
    const auto block = [](std::uint32_t address, std::size_t size) {
        elf_core::memory_block made;
        made.address = address;
        made.bytes.assign(size, 0x5a);
        return made;
    };
    // In turn: an empty block; a first block ending at 0x80000100, one byte into the second; the
    // same one-byte overlap with the higher block given first; and a block running past the end of
    // the 32-bit address space.
    const std::vector<std::vector<elf_core::memory_block>> refused = {
        {block(0x80000000, 0)},
        {block(0x80000000, 0x100), block(0x800000ff, 4)},
        {block(0x80001000, 16), block(0x80000ff8, 9)},
        {block(0xfffffff0, 17)},
    };
    for (const auto& blocks : refused)
        EXPECT_THROW(elf_core::o32_core_image(true, 0, registers, blocks), std::invalid_argument);
    // Touching blocks, given in any order, are laid out by address.
    const std::vector<std::uint8_t> image =
        elf_core::o32_core_image(false, 0, registers, {block(0x80000100, 4), block(0x800000fc, 4)});
    // The ELF header, three program headers (the note and two loads), the note's header, name and
    // 256 bytes of data, then both 4-byte blocks: 432 bytes, with no padding between them.
    EXPECT_EQ(image.size(), 52u + 3 * 32u + 12 + 8 + 256 + 8);
    // The second program header (the first load) is at the lower address.
    const std::size_t load = 52 + 32;
    // The virtual address is at offset 8 of a 32-bit program header, little-endian here. The top
    // byte is widened to unsigned first, because 0x80 shifted by 24 does not fit an int.
    const std::uint32_t address = image[load + 8] | image[load + 9] << 8 | image[load + 10] << 16 |
                                  std::uint32_t(image[load + 11]) << 24;
    EXPECT_EQ(address, 0x800000fcu);
}

} // namespace
