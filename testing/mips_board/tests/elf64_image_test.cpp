/*
 * Runs the 64-bit ELF reader over a counter program built in both byte orders, with the order as
 * the test parameter. One test parses the file, loads it into simulated memory and looks for its
 * first instruction there. The other patches one header field at a time in a copy of the file and
 * expects elf_error. The tests are compiled only where XQ_MIPS64_BOARD_PROGRAMS names the
 * directory of the programs.
 */
#include "testing/mips_board/elf64_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

#ifdef XQ_MIPS64_BOARD_PROGRAMS

std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

std::string counter_program(bool big) {
    return std::string(XQ_MIPS64_BOARD_PROGRAMS) + "/mips64_board_counter_" + (big ? "be" : "le") +
           ".elf";
}

class Elf64Image : public ::testing::TestWithParam<bool> {
protected:
    bool big() const { return GetParam(); }
};

TEST_P(Elf64Image, LoadsTheCounterProgram) {
    const elf64_image image = elf64_image::read_file(counter_program(big()));
    EXPECT_EQ(image.byte_order(), big() ? cpu_byte_order::big : cpu_byte_order::little);
    EXPECT_EQ(image.entry(), 0xFFFFFFFF80001000u);
    ASSERT_FALSE(image.segments().empty());

    // The entry 0xFFFFFFFF80001000 lies in ckseg0, which maps straight to physical memory from 0,
    // so the code is looked for at 0x1000.
    mips64::physical_memory memory(big());
    memory.map_ram(0, 0x10000);
    EXPECT_EQ(image.load_into(memory), 0xFFFFFFFF80001000u);
    // The first word: daddiu $2, $0, 5 (GNU as).
    std::uint64_t word = 0;
    ASSERT_TRUE(memory.load(0x1000, 4, word));
    EXPECT_EQ(word, 0x64020005u);

    // The other byte order, or too little RAM: refused before anything is written.
    mips64::physical_memory other(!big());
    // The RAM is as large as in the load that worked, so only the byte order can cause this
    // refusal.
    other.map_ram(0, 0x10000);
    EXPECT_THROW(image.load_into(other), elf_error);
    mips64::physical_memory small(big());
    // RAM ends at 0x0FFF, one byte before the program's first instruction.
    small.map_ram(0, 0x1000);
    EXPECT_THROW(image.load_into(small), elf_error);
}

TEST_P(Elf64Image, RefusesWhatTheCoreCannotLoad) {
    const std::vector<std::uint8_t> good = file_bytes(counter_program(big()));
    // 64 header bytes plus one 56-byte program header make 120, so the patches below stay inside
    // the buffer.
    ASSERT_GT(good.size(), 120u);
    // Offsets of ELF64 header fields; the program header table starts at 64 (readelf).
    const auto field = [&](std::size_t offset, std::size_t size, std::uint64_t value) {
        std::vector<std::uint8_t> bytes = good;
        for (std::size_t i = 0; i < size; ++i) {
            // i counts from the least significant byte. Machine 62 at offset 18 with size 2 puts
            // 62 at 19 in a big-endian file and at 18 in a little-endian one.
            const std::size_t at = offset + (big() ? size - 1 - i : i);
            bytes[at] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        return bytes;
    };
    // The huge offsets also probe for wrapping sums: 0xFFFFFFFFFFFFFFF0 plus one 56-byte entry
    // wraps to 0x28, which would seem to lie inside the file.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"magic", field(0, 1, 0x7E)},
        {"32-bit class", field(4, 1, 1)},
        {"byte order", field(5, 1, 3)},
        {"machine", field(18, 2, 62)},
        {"type", field(16, 2, 1)},
        {"entry in xkphys", field(24, 8, 0x9000000000001000u)},
        {"misaligned entry", field(24, 8, 0xFFFFFFFF80001002u)},
        {"program headers past the end", field(32, 8, 0xFFFFFFFFFFFFFFF0u)},
        {"no program headers", field(56, 2, 0)},
        {"segment outside ckseg0", field(64 + 16, 8, 0x0000000120000000u)},
        {"segment data past the end", field(64 + 8, 8, 0x7FFFFFFFFFFFFFFFu)},
        {"more file bytes than memory bytes", field(64 + 32, 8, 0x100000000u)},
        {"truncated", std::vector<std::uint8_t>(good.begin(), good.begin() + 60)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THROW(elf64_image::parse(c.bytes.data(), c.bytes.size()), elf_error);
    }
    // The unpatched bytes parse, so the refusals above come from the changes made to them.
    EXPECT_NO_THROW(elf64_image::parse(good.data(), good.size()));
    EXPECT_THROW(elf64_image::read_file(std::string(XQ_MIPS64_BOARD_PROGRAMS) + "/none.elf"),
                 elf_error);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, Elf64Image, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "big" : "little");
                         });

#endif

} // namespace
} // namespace xq_testing
