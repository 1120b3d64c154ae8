/*
 * Checks the 32-bit ELF reader against the demo program in both byte orders. The fixture reads the
 * file afresh for each test, and the tests parse it as it is, patched, cut short or randomly
 * changed. Loading is judged by comparing the whole RAM with the program headers, which small byte
 * helpers decode without the parser's help. Refusals must come as elf_error and, where RAM is
 * inspected afterwards, must leave it untouched.
 */
#include "elf_image.h"

#include "unicorn_cpu.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>

namespace xq_testing {
namespace {

#ifdef XQ_MIPS_BOARD_PROGRAMS
const std::string programs = XQ_MIPS_BOARD_PROGRAMS;
#else
// Left empty, this makes SetUp fail the elf_file tests instead of passing over them silently; the
// missing-file test needs no programs and still runs.
const std::string programs;
#endif

std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Field writers in the file's byte order, independent of the parser.
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v, bool big) {
    // Machine 40 is 0x0028: stored as 00 28 in a big-endian file and as 28 00 in a little-endian
    // one.
    b[at + (big ? 0 : 1)] = static_cast<std::uint8_t>(v >> 8);
    b[at + (big ? 1 : 0)] = static_cast<std::uint8_t>(v);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, bool big) {
    // i counts from the most significant byte, so the 0x60 of 0x60000000 goes to at in a
    // big-endian file and to at + 3 in a little-endian one.
    for (int i = 0; i < 4; ++i)
        b[at + (big ? i : 3 - i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at, bool big) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= std::uint32_t{b[at + (big ? i : 3 - i)]} << (24 - 8 * i);
    return v;
}

class elf_file : public ::testing::TestWithParam<cpu_byte_order> {
protected:
    // A fatal failure here keeps the test body from running, so the bodies can rely on bytes
    // holding a whole header.
    void SetUp() override {
        if (programs.empty())
            GTEST_FAIL() << "the MIPS programs are not built";
        big = GetParam() == cpu_byte_order::big;
        bytes = file_bytes(programs + "/mips_board_demo_" + (big ? "be" : "le") + ".elf");
        ASSERT_GT(bytes.size(), 1000u);
    }
    // Offset 28 of an ELF32 header holds the file offset of the program header table.
    std::uint32_t phoff() const { return get32(bytes, 28, big); }
    bool big = true;
    std::vector<std::uint8_t> bytes;
};

INSTANTIATE_TEST_SUITE_P(orders, elf_file,
                         ::testing::Values(cpu_byte_order::big, cpu_byte_order::little));

// The demo's segments land at their physical places with .bss cleared, the entry point and
// symbols are the linker's, and nothing else in RAM changes.
TEST_P(elf_file, loads_segments_into_ram) {
    const elf_image image = elf_image::parse(bytes, "demo");
    EXPECT_EQ(image.byte_order(), GetParam());
    EXPECT_EQ(image.entry(), 0x80001000u);
    EXPECT_EQ(image.symbol("_start"), 0x80001000u);
    ASSERT_TRUE(image.symbol("demo_tick").has_value());
    EXPECT_FALSE(image.symbol("no_such_symbol").has_value());

    unicorn_cpu cpu(find_cpu_profile("24Kf", GetParam()));
    cpu.map_ram(0, 1u << 20);
    // A nonzero fill shows both mistakes: .bss left uncleared would still read 0xAA, and a stray
    // write would replace it.
    std::vector<std::uint8_t> fill(1u << 20, 0xAA);
    ASSERT_TRUE(cpu.write_physical(0, fill.data(), fill.size()));
    EXPECT_EQ(image.load_into(cpu), 0x80001000u);

    std::vector<std::uint8_t> ram(1u << 20);
    ASSERT_TRUE(cpu.read_physical(0, ram.data(), ram.size()));
    // Segments, as the program headers describe them (read here independently).
    std::vector<bool> covered(ram.size(), false);
    // The 16-bit entry count at offset 44, put together in the file's order: the high byte is at
    // 44 when big-endian and at 45 when little-endian.
    const std::uint32_t count = bytes[44 + (big ? 1 : 0)] | bytes[44 + (big ? 0 : 1)] << 8;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t ph = phoff() + 32u * i;
        // Type 1 is a loadable segment; other entries put nothing into RAM.
        if (get32(bytes, ph, big) != 1)
            continue;
        const std::uint32_t offset = get32(bytes, ph + 4, big);
        // The demo is linked in kseg0, so taking off the base gives the physical address:
        // 0x80001000 becomes 0x1000.
        const std::uint32_t physical = get32(bytes, ph + 8, big) - 0x80000000u;
        const std::uint32_t filesz = get32(bytes, ph + 16, big);
        const std::uint32_t memsz = get32(bytes, ph + 20, big);
        // The first filesz bytes come from the file and the rest up to memsz must be zero.
        for (std::uint32_t k = 0; k < memsz; ++k) {
            ASSERT_EQ(ram[physical + k], k < filesz ? bytes[offset + k] : 0) << physical + k;
            covered[physical + k] = true;
        }
    }
    for (std::size_t a = 0; a < ram.size(); ++a) {
        if (!covered[a]) {
            ASSERT_EQ(ram[a], 0xAA) << a;
        }
    }
}

// One way to damage a good file: spoil edits a copy in place, using phoff to find the first
// program header, and message is a part of the expected error text.
struct refusal {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&, bool big, std::uint32_t phoff)> spoil;
    const char* message;
};

// Files the board cannot load are refused with a message saying why.
TEST_P(elf_file, refuses_bad_files_with_a_reason) {
    // The wrapping offset 0xFFFFFFF0 plus one 32-byte entry is 0x10 in 32 bits, so a bounds check
    // on the wrapped sum would accept it.
    const refusal refusals[] = {
        {"not ELF", [](auto& b, bool, auto) { b[1] = 'X'; }, "not an ELF file"},
        {"empty", [](auto& b, bool, auto) { b.clear(); }, "not an ELF file"},
        {"header cut", [](auto& b, bool, auto) { b.resize(40); }, "truncated"},
        {"64-bit class", [](auto& b, bool, auto) { b[4] = 2; }, "not a 32-bit ELF file"},
        {"bad byte order", [](auto& b, bool, auto) { b[5] = 3; }, "unknown ELF byte order"},
        {"not MIPS", [](auto& b, bool big, auto) { put16(b, 18, 40, big); }, "not a MIPS program"},
        {"relocatable", [](auto& b, bool big, auto) { put16(b, 16, 1, big); }, "not an executable"},
        {"MIPS64 code", [](auto& b, bool big, auto) { put32(b, 36, 0x60000000, big); },
         "64-bit MIPS architecture"},
        {"no program headers", [](auto& b, bool big, auto) { put16(b, 44, 0, big); },
         "no program headers"},
        {"program headers past the end",
         [](auto& b, bool big, auto) { put32(b, 28, static_cast<std::uint32_t>(b.size()), big); },
         "truncated"},
        {"program header offset wraps",
         [](auto& b, bool big, auto) { put32(b, 28, 0xFFFFFFF0, big); }, "truncated"},
        {"segment data past the end",
         [](auto& b, bool big, auto ph) {
             // Both sizes are raised together; with the file size alone, the check for more file
             // bytes than memory bytes could answer first.
             put32(b, ph + 16, 0x7FFFFFF0, big);
             put32(b, ph + 20, 0x7FFFFFF0, big);
         },
         "truncated"},
        {"file bytes over memory bytes",
         [](auto& b, bool big, auto ph) { put32(b, ph + 20, 4, big); },
         "more file bytes than memory bytes"},
        {"segment in a mapped segment",
         [](auto& b, bool big, auto ph) { put32(b, ph + 8, 0x00400000, big); },
         "not inside kseg0 or kseg1"},
        {"segment straddling kseg0 and kseg1",
         [](auto& b, bool big, auto ph) { put32(b, ph + 8, 0x9FFFFFF0, big); },
         "not inside kseg0 or kseg1"},
        {"segment wrapping", [](auto& b, bool big, auto ph) { put32(b, ph + 8, 0xFFFFFFF0, big); },
         "not inside kseg0 or kseg1"},
        {"entry outside", [](auto& b, bool big, auto) { put32(b, 24, 0x80F00000, big); },
         "entry point 0x80f00000 is outside"},
        {"section headers past the end",
         [](auto& b, bool big, auto) {
             // Only 8 bytes are left for the table, while one ELF32 section header takes 40.
             put32(b, 32, static_cast<std::uint32_t>(b.size()) - 8, big);
         },
         "truncated"},
    };
    for (const refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        std::vector<std::uint8_t> spoiled = bytes;
        r.spoil(spoiled, big, phoff());
        try {
            elf_image::parse(spoiled, "board.elf");
            ADD_FAILURE() << "accepted";
        } catch (const elf_error& e) {
            // The name given to parse must appear in the message, so the user can tell which file
            // was refused.
            EXPECT_NE(std::string(e.what()).find("board.elf: "), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
        }
    }
}

// An image for the other byte order, or larger than the board's RAM, changes nothing.
TEST_P(elf_file, refuses_a_core_it_does_not_suit_without_writing) {
    const elf_image image = elf_image::parse(bytes, "demo");
    const cpu_byte_order other = big ? cpu_byte_order::little : cpu_byte_order::big;
    unicorn_cpu wrong_order(find_cpu_profile("M14K", other));
    // This is the RAM size the demo loads into elsewhere, which leaves the byte order as the
    // reason.
    wrong_order.map_ram(0, 1u << 20);
    EXPECT_THROW(
        try { image.load_into(wrong_order); } catch (const elf_error& e) {
            EXPECT_NE(std::string(e.what()).find(big ? "the program is big-endian"
                                                     : "the program is little-endian"),
                      std::string::npos)
                << e.what();
            // Thrown again so that EXPECT_THROW, outside this block, still sees the exception
            // after its text was checked.
            throw;
        },
        elf_error);

    // RAM ends inside the image (the stack lies past 0x2000).
    unicorn_cpu small(find_cpu_profile("P5600", GetParam()));
    small.map_ram(0, 0x2000);
    // The marker sits at the program's first instruction, inside the small RAM. A loader that
    // copied before checking the whole image would overwrite it.
    ASSERT_TRUE(small.write_word(0x1000, 0x12345678));
    EXPECT_THROW(image.load_into(small), elf_error);
    EXPECT_EQ(small.read_word(0x1000), 0x12345678u);

    std::vector<std::uint8_t> r6 = bytes;
    // The top four bits of the flags word at offset 36 name the architecture; 9 is MIPS32 Release
    // 6. The other flags are kept.
    put32(r6, 36, (get32(r6, 36, big) & 0x0FFFFFFFu) | 0x90000000u, big);
    unicorn_cpu core(find_cpu_profile("24Kf", GetParam()));
    core.map_ram(0, 1u << 20);
    EXPECT_THROW(elf_image::parse(r6, "r6").load_into(core), elf_error);
}

// Any prefix of a file, and files with bytes changed, are loaded or refused; never a crash or a
// read past the buffer (the sanitizer build watches).
TEST_P(elf_file, survives_truncation_and_corruption) {
    std::size_t refused = 0;
    // Sizes below 1024 are tried one by one, since the headers lie there, and larger ones in steps
    // of 61 to keep the run short.
    for (std::size_t size = 0; size <= bytes.size(); size += (size < 1024 ? 1 : 61)) {
        try {
            elf_image::parse(bytes.data(), size, "cut");
        } catch (const elf_error&) {
            ++refused;
        }
    }
    EXPECT_GT(refused, 500u);
    // A fixed seed makes each run change the same bytes, so a failure can be repeated.
    std::uint32_t seed = 1;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint8_t> spoiled = bytes;
        for (int k = 0; k < 4; ++k) {
            seed = seed * 1103515245u + 12345u;
            // Mostly the headers and tables, where the offsets are.
            const std::size_t span = (seed & 0x80000000u) ? 256 : spoiled.size();
            // The first seed is 0x41C67EA6: its top bit is clear, so the position is 0x41C67E
            // modulo the file size, and the byte written is 0xD4.
            spoiled[(seed >> 8) % span] = static_cast<std::uint8_t>(seed >> 3);
        }
        // Accepting the file is as good as refusing it, since a change may hit plain data. An
        // exception of another type escapes and fails the test.
        try {
            elf_image::parse(spoiled, "spoiled");
        } catch (const elf_error&) {
        }
    }
}

// A file that cannot be opened is reported by the same exception type as a bad one, so callers
// need a single handler.
TEST(elf_image, a_missing_file_is_refused) {
    EXPECT_THROW(elf_image::read_file("/nonexistent/board.elf"), elf_error);
}

} // namespace
} // namespace xq_testing
