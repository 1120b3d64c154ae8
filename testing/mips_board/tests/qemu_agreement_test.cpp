/*
 * Captures what a Linux program prints under a qemu command, then loads the bare-metal ELF into a
 * unicorn_cpu, runs it to a planted SDBBP and compares the result word in RAM with that text. The
 * test body runs once per profile from cpu_profiles(), and the profile's byte order picks both the
 * qemu command and the pair of programs.
 */
#include "elf_image.h"
#include "unicorn_cpu.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace xq_testing {
namespace {

// The same computation, built bare-metal for the board and as a static Linux program, gives the
// same answer on every core profile as under qemu-user.

constexpr std::uint32_t sdbbp = 0x7000003f;

// Returns standard output alone. A failed popen gives an empty string, which the caller's length
// check catches; a nonzero exit status is recorded as a test failure here.
std::string run_qemu(const std::string& qemu, const std::string& program) {
    std::string command = qemu + " " + program;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return {};
    std::string output;
    char buffer[256];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    EXPECT_EQ(pclose(pipe), 0) << command;
    return output;
}

// Formats as the expected text has it: 0x2a becomes "0000002a" and a newline, nine characters,
// hence the size check on qemu's output.
std::string hex8(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "%08x\n", value);
    return text;
}

class qemu_agreement : public ::testing::TestWithParam<cpu_profile> {};

INSTANTIATE_TEST_SUITE_P(all, qemu_agreement, ::testing::ValuesIn(cpu_profiles()),
                         [](const auto& info) {
                             return info.param.name +
                                    (info.param.byte_order == cpu_byte_order::big ? "_be" : "_le");
                         });

TEST_P(qemu_agreement, the_board_computes_what_qemu_computes) {
    const bool big = GetParam().byte_order == cpu_byte_order::big;
    const std::string order = big ? "be" : "le";
    const std::string expected =
        run_qemu(big ? XQ_QEMU_MIPS : XQ_QEMU_MIPSEL,
                 std::string(XQ_MIPS_BOARD_PROGRAMS) + "/mips_board_compute_" + order + "_linux");
    ASSERT_EQ(expected.size(), 9u) << expected;

    unicorn_cpu cpu(GetParam());
    cpu.map_ram(0, 1u << 20);
    const elf_image image = elf_image::read_file(std::string(XQ_MIPS_BOARD_PROGRAMS) +
                                                 "/mips_board_compute_" + order + ".elf");
    cpu.set_pc(image.load_into(cpu));
    // A software breakpoint where the program ends up once main returns.
    const std::uint32_t done = *image.symbol("_done");
    // Planted after the load, which would otherwise put the program's own word over it. Memory is
    // written by physical address, while done stays virtual to be compared with outcome.pc.
    ASSERT_TRUE(cpu.write_word(*unicorn_cpu::unmapped_physical(done), sdbbp));
    const run_outcome outcome = cpu.run(50'000'000);
    ASSERT_EQ(outcome.reason, stop_reason::sdbbp) << outcome.message;
    EXPECT_EQ(outcome.pc, done);
    EXPECT_GT(outcome.instructions, 100000u);

    const std::uint32_t result =
        *cpu.read_word(*unicorn_cpu::unmapped_physical(*image.symbol("program_result")));
    EXPECT_EQ(hex8(result), expected);
    EXPECT_EQ(*cpu.read_word(*unicorn_cpu::unmapped_physical(*image.symbol("compute_result"))),
              result);
}

} // namespace
} // namespace xq_testing
