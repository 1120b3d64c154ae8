#include "shared_ram.h"

#include "mips_core.h"
#include "unicorn_cpu.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace xq_testing {
namespace {

// Instruction words, from the GNU assembler (mips-linux-gnu-as -mips32r2).
constexpr std::uint32_t addiu_v0_1 = 0x24420001;  // addiu v0,v0,1
constexpr std::uint32_t branch_back = 0x1000fffe; // b .-4
constexpr std::uint32_t sdbbp = 0x7000003f;       // sdbbp
constexpr std::uint32_t nop = 0;
constexpr unsigned v0 = 2;

constexpr std::uint32_t ram_size = 1u << 20;
constexpr std::uint32_t code = 0x1000; // physical
constexpr std::uint32_t kseg0 = 0x80000000;

// Two CPUs over one block of RAM, as two cores of a coherent system.
struct pair_of_cores {
    pair_of_cores()
        : ram(shared_ram::named("pair", ram_size)), first(profile()), second(profile()) {
        first.map_shared_ram(0, ram);
        second.map_shared_ram(0, ram);
    }
    static const cpu_profile& profile() { return find_cpu_profile("24Kf", cpu_byte_order::big); }

    std::shared_ptr<shared_ram> ram;
    unicorn_cpu first;
    unicorn_cpu second;
};

TEST(shared_ram, what_one_core_stores_the_other_loads) {
    pair_of_cores cores;
    ASSERT_TRUE(cores.first.write_word(0x2000, 0x11223344));
    EXPECT_EQ(cores.second.read_word(0x2000), 0x11223344u);
    ASSERT_TRUE(cores.second.write_word(0x2004, 0x55667788));
    EXPECT_EQ(cores.first.read_word(0x2004), 0x55667788u);
    // Beyond the block neither core has RAM.
    EXPECT_FALSE(cores.first.write_word(ram_size, 1));
}

// The second core runs a loop and so holds its translation; a break op-code the first core
// writes over the loop stops the second core's next run there.
TEST(shared_ram, code_one_core_writes_is_what_the_other_runs_next) {
    pair_of_cores cores;
    const std::uint32_t loop[] = {addiu_v0_1, branch_back, nop};
    for (std::uint32_t n = 0; n < 3; ++n) {
        ASSERT_TRUE(cores.first.write_word(code + 4 * n, loop[n]));
    }
    cores.second.set_pc(kseg0 + code);
    const run_outcome looped = cores.second.run(1000);
    ASSERT_EQ(looped.reason, stop_reason::budget) << looped.message;
    EXPECT_GT(cores.second.gpr(v0), 0u);

    ASSERT_TRUE(cores.first.write_word(code, sdbbp));
    cores.second.set_pc(kseg0 + code);
    const run_outcome stopped = cores.second.run(1000);
    EXPECT_EQ(stopped.reason, stop_reason::sdbbp) << stopped.message;
    EXPECT_EQ(stopped.pc, kseg0 + code);

    // And the other way round.
    cores.first.set_pc(kseg0 + code);
    EXPECT_EQ(cores.first.run(1000).reason, stop_reason::sdbbp);
    ASSERT_TRUE(cores.second.write_word(code, addiu_v0_1));
    cores.first.set_pc(kseg0 + code);
    EXPECT_EQ(cores.first.run(1000).reason, stop_reason::budget);
}

TEST(shared_ram, a_name_gives_one_block_while_a_core_holds_it) {
    std::shared_ptr<shared_ram> held = shared_ram::named("kept", ram_size);
    held->bytes()[0] = 0x5A;
    EXPECT_EQ(shared_ram::named("kept", ram_size), held);
    EXPECT_NE(shared_ram::named("other", ram_size), held);
    EXPECT_THROW(shared_ram::named("kept", 2 * ram_size), std::invalid_argument);
    held.reset();
    // Once nobody holds it, the name makes a new block, of any size, from zero pages.
    std::shared_ptr<shared_ram> again = shared_ram::named("kept", 2 * ram_size);
    EXPECT_EQ(again->size(), 2 * ram_size);
    EXPECT_EQ(again->bytes()[0], 0);
}

TEST(shared_ram, a_core_description_names_its_memory) {
    EXPECT_EQ(parse_mips32_description("mips32,cps=2,memory=system").memory, "system");
    EXPECT_EQ(parse_mips32_description("mips32").memory, "");
    EXPECT_THROW(parse_mips32_description("mips32,memory="), std::invalid_argument);
    // Two cores over one memory; a third that gives it another size is refused.
    mips_core_config config = parse_mips32_description("mips32,memory=board,ram=65536,halted");
    const mips_core first(config);
    const mips_core second(config);
    config.ram_bytes = 2 * 65536;
    EXPECT_THROW(mips_core refused(config), std::invalid_argument);
}

std::string demo_program() {
#ifdef XQ_MIPS_BOARD_PROGRAMS
    return std::string(XQ_MIPS_BOARD_PROGRAMS) + "/mips_board_demo_be.elf";
#else
    return {};
#endif
}

bool in_debug_mode(mips_core& core) {
    return core.with_core([](unicorn_cpu&, debug_unit& unit) { return unit.in_debug_mode(); });
}

// Whether the core is in debug mode within a generous bound.
bool reaches_debug_mode(mips_core& core) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        if (in_debug_mode(core)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

// Three cores of one system run the demo program; the first one's break group names the
// second alone. A debug interrupt takes the first into debug mode, and the second follows it
// there while the third runs on.
TEST(shared_ram, a_core_entering_debug_mode_takes_its_break_group_along) {
    if (demo_program().empty()) {
        GTEST_FAIL() << "the board programs were not built";
    }
    const mips_core_config config =
        parse_mips32_description("mips32,cps=3,memory=group,elf=" + demo_program());
    mips_core first(config);
    mips_core second(config);
    mips_core third(config);
    shared_ram::named("group", config.ram_bytes)->set_break_group(0, 1u << 1);
    ASSERT_FALSE(in_debug_mode(second));
    first.set_debug_interrupt(true);
    first.set_debug_interrupt(false);
    EXPECT_TRUE(in_debug_mode(first));
    EXPECT_TRUE(reaches_debug_mode(second));
    EXPECT_FALSE(in_debug_mode(third));
}

} // namespace
} // namespace xq_testing
