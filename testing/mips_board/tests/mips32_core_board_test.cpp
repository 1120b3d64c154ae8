// The MIPS32 core model against the simulated board core through the real EJTAG transport:
// connecting reads the core's identity, the host's halt shows the program counter, registers
// and memory move through the model, and the core runs again.

#include "testing/mips_board/tests/board_chain.h"
#include "testing/mips_board/tests/ejtag_comms_scenario.h"

#include "cores/mips/model/context.h"
#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/mips32_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace ejtag_comms_scenario;

class core_board : public ::testing::TestWithParam<xq_testing::cpu_byte_order> {
protected:
    void SetUp() override {
        if (ejtag_board::programs_dir().empty()) {
            GTEST_FAIL() << "the board programs were not built";
        }
        bench = std::make_unique<board_chain>(GetParam());
        comms = make_ejtag_transport(bench->request());
        ASSERT_NE(comms, nullptr);
        core = bench->connect_model(comms);
        ASSERT_EQ(core->status().state(), core_life::online);
    }

    void TearDown() override {
        core.reset();
        comms.reset();
    }

    std::unique_ptr<board_chain> bench;
    std::shared_ptr<target_comms> comms;
    std::unique_ptr<mips32_core> core;
};

std::vector<std::uint8_t> entry_bytes(std::uint32_t index) {
    std::vector<std::uint8_t> bytes(8, 0);
    const std::uint32_t words[2] = {index, 4};
    std::memcpy(bytes.data(), words, 8);
    return bytes;
}

TEST_P(core_board, connecting_reads_the_identity) {
    const xq_testing::cpu_profile& profile =
        xq_testing::find_cpu_profile(bench->config.profile, bench->config.byte_order);
    EXPECT_EQ(core->prid(), profile.prid);
    EXPECT_EQ(core->config_record().prid, profile.prid);
    EXPECT_EQ(core->config(0), profile.config[0]);
    EXPECT_EQ(core->read_core_config(), GetParam() == xq_testing::cpu_byte_order::big ? 1u : 0u);
    EXPECT_EQ(core->thread_count(), 1u);
    EXPECT_FALSE(core->mt_present());
}

TEST_P(core_board, halted_thread_reports_its_pc_and_runs_again) {
    core->suspend(0, 0);
    core_state state = core->get_state(0, -1, true);
    EXPECT_NE(state.state, core_state_code::running);
    EXPECT_GE(state.pc, 0x80001000u) << "the pc lies in the program";

    const auto entries = entry_bytes(reg_pc);
    std::uint32_t pc = 0;
    core->read_register_list(0, 0, 0xFFFF,
                             register_list_out{{entries.data(), entries.size()},
                                               {reinterpret_cast<std::uint8_t*>(&pc), 4}});
    EXPECT_EQ(pc, state.pc);

    EXPECT_EQ(core->resume({thread_selector{0, 0, 0, -1}}, false, false), 1u);
    state = core->get_state(0, -1, true);
    EXPECT_EQ(state.state, core_state_code::running);
    EXPECT_EQ(state.pc, 0u);
}

TEST_P(core_board, memory_moves_through_the_memory_model) {
    core->suspend(0, 0);
    const std::vector<std::uint32_t> words = pattern(64, 0x600DF00Du);
    ASSERT_TRUE(core->write_memory(
        0, 0, 0, 0, 0, 64, 4, scratch,
        request_bytes{reinterpret_cast<const std::uint8_t*>(words.data()), words.size() * 4}));
    std::vector<std::uint32_t> back(64, 0);
    ASSERT_TRUE(core->read_memory(
        0, 0, 0, 0, 0, 64, 4, scratch,
        reply_area{reinterpret_cast<std::uint8_t*>(back.data()), back.size() * 4}));
    EXPECT_EQ(back, words);
    EXPECT_EQ(read_memory(*comms, scratch, 64, false), words);
}

// The host's register list read through the model, 4 bytes per register.
std::vector<std::uint32_t> host_read(mips32_core& core, const std::vector<std::uint32_t>& indexes) {
    std::vector<std::uint32_t> entries;
    for (std::uint32_t index : indexes) {
        entries.push_back(index);
        entries.push_back(4);
    }
    std::vector<std::uint32_t> values(indexes.size(), 0);
    core.read_register_list(
        0, 0, 0xFFFF,
        register_list_out{
            {reinterpret_cast<const std::uint8_t*>(entries.data()), entries.size() * 4},
            {reinterpret_cast<std::uint8_t*>(values.data()), values.size() * 4}});
    return values;
}

constexpr std::uint32_t gpr_t1 = 9;
constexpr std::uint32_t cp0_epc = 72 + 14;

// The general registers, the PC and a few CP0 registers a debugger shows on every halt.
std::vector<std::uint32_t> shown_registers() {
    std::vector<std::uint32_t> indexes;
    for (std::uint32_t i = 0; i < 32; ++i) {
        indexes.push_back(i);
    }
    for (std::uint32_t index : {reg_pc, cp0_epc, cp0_prid}) {
        indexes.push_back(index);
    }
    return indexes;
}

TEST_P(core_board, a_second_read_within_a_halt_costs_no_register_scan) {
    core->suspend(0, 0);
    const std::vector<std::uint32_t> shown = shown_registers();
    std::uint64_t before = bench->jtag->scans();
    const std::vector<std::uint32_t> first = host_read(*core, shown);
    EXPECT_GT(bench->jtag->scans(), before);
    EXPECT_EQ(read_registers(*comms, shown), first) << "the model's values are not the core's";

    // Every host command checks the thread for a reset and for running (the check that lets a
    // reset drop what was kept); the second read costs that check and nothing more.
    before = bench->jtag->scans();
    core->execution().halt_thread(0, false);
    const std::uint64_t check = bench->jtag->scans() - before;
    before = bench->jtag->scans();
    EXPECT_EQ(host_read(*core, shown), first);
    EXPECT_EQ(bench->jtag->scans() - before, check) << "the second read scanned registers";

    // The model's own reads (context, execution and memory models) cost nothing at all.
    before = bench->jtag->scans();
    EXPECT_EQ(read_registers(*core->comms(), shown), first);
    EXPECT_EQ(bench->jtag->scans(), before);
}

// Each way the registers of a halted thread change, through the model; after it the model's
// read must show what the core holds (read past the model, straight through the transport).
struct change_case {
    const char* name;
    std::function<void(mips32_core&)> change;
    // Whether the change may alter registers it does not write (a run, a step, a CP0 write):
    // then a register is also changed past the model first, which the model must see after it.
    bool may_change_any;
};

TEST_P(core_board, after_every_change_the_model_reads_what_the_core_holds) {
    const change_case changes[] = {
        {"general register write",
         [](mips32_core& c) {
             c.write_register(0, 0, 0xFFFF, gpr_t0, integer_variant(0x5EED0001u));
         },
         false},
        {"CP0 write",
         [](mips32_core& c) {
             c.write_register(0, 0, 0xFFFF, cp0_epc, integer_variant(0x80001234u));
         },
         true},
        {"read-modify-write",
         [](mips32_core& c) {
             std::vector<comms::register_entry> entries{{gpr_t0, 4}, {gpr_sp, 4}};
             std::vector<std::uint32_t> old_values(2, 0);
             std::vector<std::uint32_t> new_values(2, 0);
             comms::register_list old_list(entries, old_values);
             comms::register_list new_list(entries, new_values);
             // Add 4 to both.
             c.context().read_mod_write_registers(0, 0, -1, 1u << 24, 4, 0xFFFFFFFFu, old_list,
                                                  new_list);
         },
         false},
        {"run and halt",
         [](mips32_core& c) {
             c.resume({thread_selector{0, 0, 0, -1}}, false, false);
             c.suspend(0, 0);
         },
         true},
        {"single step",
         [](mips32_core& c) {
             c.resume({thread_selector{0, 0, 0, -1}}, true, false);
         },
         true},
    };
    const std::vector<std::uint32_t> shown = shown_registers();
    core->suspend(0, 0);
    for (const change_case& c : changes) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint32_t> before = host_read(*core, shown);
        if (c.may_change_any) {
            write_register(*comms, gpr_t1, before[gpr_t1] + 0x10001u);
        }
        c.change(*core);
        const std::vector<std::uint32_t> held = read_registers(*comms, shown);
        EXPECT_EQ(host_read(*core, shown), held);
        EXPECT_NE(held, before) << "the change changed nothing, so it shows nothing";
    }
}

INSTANTIATE_TEST_SUITE_P(orders, core_board,
                         ::testing::Values(xq_testing::cpu_byte_order::big,
                                           xq_testing::cpu_byte_order::little));

} // namespace
