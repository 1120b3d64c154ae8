#include "testing/mips_board/mips_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

constexpr std::uint32_t boot_flash = 0x1FC00000u;
constexpr std::uint32_t program_flash = 0x1D000000u;
constexpr std::uint32_t staging = 0x1000u;
// pic32_counter.c's counter, where pic32.ld puts it (nm lists it at 0x80000140).
constexpr std::uint32_t counter_physical = 0x140u;

// Debug code ignores nothing here: every access is plain memory or the CPU's I/O windows.
class no_handler : public debug_access_handler {
public:
    bool claims(std::uint32_t) override { return false; }
    std::optional<std::uint32_t> load(std::uint32_t, unsigned) override { return std::nullopt; }
    bool store(std::uint32_t, unsigned, std::uint32_t) override { return false; }
};

std::vector<std::uint8_t> file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string program_file(const std::string& suffix) {
#ifdef XQ_MIPS_BOARD_PROGRAMS
    return std::string(XQ_MIPS_BOARD_PROGRAMS) + "/mips_board_pic32_counter" + suffix;
#else
    return {};
#endif
}

std::shared_ptr<mips_core> make_pic32(const std::string& profile, const std::string& extra = "") {
    return std::make_shared<mips_core>(
        parse_mips32_description("mips32,profile=" + profile + ",endian=little,halted" + extra));
}

// Programs an image the way a debugger does it through the controller: rows from RAM, then
// single words for the tail.
void program_image(nvm_controller& nvm, unicorn_cpu& cpu, std::uint32_t physical,
                   std::vector<std::uint8_t> image) {
    const nvm_registers& r = nvm.registers();
    const std::uint32_t row = nvm.geometry().row_bytes;
    image.resize((image.size() + 3) & ~std::size_t{3}, 0xFF);
    const auto run = [&](std::uint32_t op) {
        nvm.write(r.nvmcon, nvmcon_bits::wren | op);
        nvm.write(r.nvmkey, nvm_keys::first);
        nvm.write(r.nvmkey, nvm_keys::second);
        nvm.write(r.nvmcon + 8, nvmcon_bits::wr);
        while (nvm.read(r.nvmcon) & nvmcon_bits::wr) {
        }
        ASSERT_EQ(nvm.read(r.nvmcon) & nvmcon_bits::wrerr, 0u);
    };
    std::uint32_t done = 0;
    for (; done + row <= image.size(); done += row) {
        ASSERT_TRUE(cpu.write_physical(staging, image.data() + done, row));
        nvm.write(r.nvmaddr, physical + done);
        nvm.write(r.nvmsrcaddr, staging);
        run(3);
    }
    for (; done < image.size(); done += 4) {
        std::uint32_t word = 0;
        for (unsigned i = 0; i < 4; ++i) {
            word |= std::uint32_t{image[done + i]} << (8 * i);
        }
        nvm.write(r.nvmaddr, physical + done);
        nvm.write(r.nvmdata0, word);
        run(1);
    }
}

std::uint32_t counter_after_running(unicorn_cpu& cpu) {
    cpu.clear_stop_request();
    cpu.run(200000);
    return cpu.read_word(counter_physical).value_or(0);
}

class pic32_core : public ::testing::TestWithParam<std::string> {};

INSTANTIATE_TEST_SUITE_P(families, pic32_core, ::testing::Values("PIC32MX", "PIC32MZ"),
                         [](const auto& info) { return info.param; });

// A fresh part has erased flash and starts at the reset vector in boot flash; with nothing
// programmed it cannot run.
TEST_P(pic32_core, a_blank_part_has_erased_flash) {
    auto core = make_pic32(GetParam());
    core->with_core([](unicorn_cpu& cpu, debug_unit&) {
        EXPECT_EQ(cpu.pc(), 0xBFC00000u);
        EXPECT_EQ(cpu.read_word(boot_flash), 0xFFFFFFFFu);
        EXPECT_EQ(cpu.read_word(program_flash), 0xFFFFFFFFu);
        EXPECT_NE(cpu.run(1000).reason, stop_reason::budget);
    });
}

// The program's two images, programmed through the controller, run from flash after a reset:
// the counter in RAM grows.
TEST_P(pic32_core, programmed_flash_runs_from_the_reset_vector) {
    if (program_file("").empty()) {
        GTEST_FAIL() << "the MIPS cross compiler is not here";
    }
    auto core = make_pic32(GetParam());
    core->with_core([&](unicorn_cpu& cpu, debug_unit&) {
        nvm_controller& nvm = *core->nvm();
        program_image(nvm, cpu, boot_flash, file_bytes(program_file("_boot.bin")));
        program_image(nvm, cpu, program_flash, file_bytes(program_file("_text.bin")));
        cpu.set_pc(0xBFC00000u);
        const std::uint32_t first = counter_after_running(cpu);
        EXPECT_GT(first, 0u);
        EXPECT_GT(counter_after_running(cpu), first);
    });
}

// An ELF given to the core fills the flash it is linked for.
TEST_P(pic32_core, an_elf_is_loaded_into_flash) {
    if (program_file("").empty()) {
        GTEST_FAIL() << "the MIPS cross compiler is not here";
    }
    auto core = make_pic32(GetParam(), ",elf=" + program_file(".elf"));
    core->with_core([&](unicorn_cpu& cpu, debug_unit&) {
        const std::vector<std::uint8_t> boot = file_bytes(program_file("_boot.bin"));
        std::vector<std::uint8_t> flash(boot.size());
        ASSERT_TRUE(cpu.read_physical(boot_flash, flash.data(), flash.size()));
        EXPECT_EQ(flash, boot);
        EXPECT_GT(counter_after_running(cpu), 0u);
    });
}

// Code on the CPU reaches the controller's registers through kseg1, with word stores and loads.
TEST_P(pic32_core, cpu_accesses_reach_the_controller) {
    auto core = make_pic32(GetParam());
    core->with_core([&](unicorn_cpu& cpu, debug_unit&) {
        nvm_controller& nvm = *core->nvm();
        no_handler handler;
        cpu.set_gpr(8, 0xA0000000u | nvm.registers().nvmaddr);
        cpu.set_gpr(9, 0x1D000040u);
        const std::uint32_t sw_t1_t0 = 0xAD090000u; // sw $t1, 0($t0)
        const std::uint32_t lw_t2_t0 = 0x8D0A0000u; // lw $t2, 0($t0)
        const std::uint32_t sw_t1_t0_set = 0xAD090008u;
        EXPECT_EQ(cpu.step_debug_instruction(0xFF200200u, sw_t1_t0, handler).status,
                  debug_step_status::done);
        EXPECT_EQ(nvm.read(nvm.registers().nvmaddr), 0x1D000040u);
        cpu.set_gpr(9, 0x2u);
        cpu.step_debug_instruction(0xFF200204u, sw_t1_t0_set, handler);
        cpu.step_debug_instruction(0xFF200208u, lw_t2_t0, handler);
        EXPECT_EQ(cpu.gpr(10), 0x1D000042u);
    });
}

// PIC32 parts are little-endian only and have no room for the Fast Debug Channel.
TEST(pic32_core_description, refused_forms) {
    for (const std::string text : {"mips32,profile=PIC32MX", "mips32,profile=PIC32MZ,endian=big",
                                   "mips32,profile=PIC32MZ,endian=little,ejtag=5,halted"}) {
        EXPECT_THROW(std::make_shared<mips_core>(parse_mips32_description(text)),
                     std::invalid_argument)
            << text;
    }
}

} // namespace
} // namespace xq_testing
