// The board's EJTAG hardware breakpoints through XQ-sim, end to end: the protocol client programs
// the comparators of the board's MIPS32 core by register id (XQ-sim reaches them in drseg with
// debug code), the demo program runs until one matches, and XQ-sim reports the stop as a
// hardware break. Addresses come from the program's symbols (the MIPS nm); the instructions the
// core stops before are read back from the target and decoded here. Both byte orders.

#include "xq_sim_board_session.h"

#include "mips_register_ids.h"

#include "bsp/legacy_board_table.h"

#include <string>

namespace {

using namespace xq_sim_board;

using mips_board_test::register_id;

constexpr std::uint64_t state_hw_break = 7;

// Control bits: BE, NoLB, NoSB, and BLM masking every byte lane from the value compare.
constexpr std::uint32_t be = 1u << 0;
constexpr std::uint32_t no_lb = 1u << 12;
constexpr std::uint32_t no_sb = 1u << 13;
constexpr std::uint32_t any_value = 0xFu << 4;
// Debug cause bits.
constexpr std::uint32_t debug_ddbl = 1u << 2;
constexpr std::uint32_t debug_ddbs = 1u << 3;
constexpr std::uint32_t debug_dib = 1u << 4;
constexpr std::uint32_t debug_causes = 0x3Fu;
// MIPS32 opcodes (bits 31..26) of LW and SW.
constexpr std::uint32_t opcode_lw = 0x23;
constexpr std::uint32_t opcode_sw = 0x2B;

class XqSimMipsTriggersTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        if (!available()) {
            GTEST_FAIL() << "XQ-sim, the MIPS board, its programs or the MIPS nm is not built here";
        }
        const std::string elf = program("demo", GetParam());
        symbols_ = symbols_of(elf);
        for (const char* name : {"demo_tick", "demo_counter"}) {
            ASSERT_EQ(symbols_.count(name), 1u) << name << " is not in " << elf;
        }
        board_ = std::make_unique<session>(
            std::vector<std::string>{"--tap", GetParam() ? "mips32" : "mips32,endian=little"},
            "mips triggers");
        board_->halt();
    }
    void TearDown() override { board_.reset(); }

    std::uint32_t at(const std::string& name) const { return symbols_.at(name).address; }
    bool inside(const std::string& function, std::uint32_t pc) const {
        const symbol& s = symbols_.at(function);
        return pc >= s.address && pc < s.address + s.size;
    }
    void write(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& registers) {
        for (const auto& [id, value] : registers) {
            board_->set_reg(id, value);
        }
    }
    // Resumes and waits for the core to stop; the stop must be a hardware break.
    std::uint32_t run_to_break() {
        board_->resume();
        const Nail::TamselStatus status = board_->wait_stopped();
        EXPECT_EQ(session::state_of(status), state_hw_break);
        return session::pc_of(status);
    }
    // Over the comparator that stopped the core: disabled for one step, then as it was, its
    // status cleared.
    void step_over(std::uint32_t control_id, std::uint32_t control, std::uint32_t status_id) {
        board_->set_reg(control_id, 0);
        board_->resume(1);
        board_->wait_stopped();
        write({{control_id, control}, {status_id, 0}});
    }

    std::map<std::string, symbol> symbols_;
    std::unique_ptr<session> board_;
};

TEST_P(XqSimMipsTriggersTest, TheCoreReportsItsComparators) {
    const std::vector<std::uint64_t> values = board_->registers(
        {register_id("ejtag_dcr"), register_id("ejtag_ibs"), register_id("ejtag_dbs")});
    ASSERT_EQ(values.size(), 3u);
    // DCR: InstBrk and DataBrk.
    EXPECT_EQ(values[0] & 0x30000u, 0x30000u) << std::hex << values[0];
    // ASIDsup and 4 instruction comparators, ASIDsup and 2 data comparators, no status bits.
    EXPECT_EQ(values[1], 0x44000000u);
    EXPECT_EQ(values[2], 0x42000000u);
    // XQ-sim's detection data carries the same words for the core, which is where a debugger
    // takes its comparator counts from.
    const bsp::LegacyBoardTable table = bsp::ReadLegacyBoardTable(board_->device().ProbeTDD());
    ASSERT_FALSE(table.socs.empty());
    ASSERT_FALSE(table.socs[0].cores.empty());
    const auto* core = dynamic_cast<const xq::mips_core_table*>(table.socs[0].cores[0].get());
    ASSERT_NE(core, nullptr);
    EXPECT_EQ(core->dcr & 0x30000u, 0x30000u) << std::hex << core->dcr;
    EXPECT_EQ(core->ibs, 0x44000000u);
    EXPECT_EQ(core->dbs, 0x42000000u);
    // The comparator registers keep what is written.
    const std::vector<std::uint32_t> kept{register_id("ejtag_iba", 3), register_id("ejtag_ibm", 3),
                                          register_id("ejtag_dba", 1)};
    write({{kept[0], 0x80001234}, {kept[1], 0xFC}, {kept[2], 0x80004000}});
    EXPECT_EQ(board_->registers(kept), (std::vector<std::uint64_t>{0x80001234, 0xFC, 0x80004000}));
}

TEST_P(XqSimMipsTriggersTest, AnInstructionComparatorStopsAtItsAddressEveryRound) {
    const std::uint32_t tick = at("demo_tick");
    const std::uint32_t control = register_id("ejtag_ibc", 2);
    write({{register_id("ejtag_iba", 2), tick},
           {register_id("ejtag_ibm", 2), 0},
           {register_id("ejtag_ibasid", 2), 0},
           {control, be}});
    std::uint32_t round = 0;
    for (int hit = 0; hit < 3; ++hit) {
        SCOPED_TRACE(testing::Message() << "hit " << hit);
        if (hit > 0) {
            step_over(control, be, register_id("ejtag_ibs"));
        }
        EXPECT_EQ(run_to_break(), tick);
        const std::vector<std::uint64_t> state =
            board_->registers({register_id("debug"), register_id("ejtag_ibs"), reg_a0});
        EXPECT_EQ(state[0] & debug_causes, debug_dib) << std::hex << state[0];
        EXPECT_EQ(state[1] & 0x7FFFu, 1u << 2);
        // demo_tick's argument is the round, one more each time.
        if (hit > 0) {
            EXPECT_EQ(state[2], round + 1);
        }
        round = static_cast<std::uint32_t>(state[2]);
    }
    // Disabled, the comparator lets the demo run on.
    board_->set_reg(control, 0);
    const std::uint32_t counter = board_->read_word(at("demo_counter"));
    board_->resume();
    board_->halt();
    board_->resume();
    board_->halt();
    EXPECT_NE(board_->read_word(at("demo_counter")), counter);
}

TEST_P(XqSimMipsTriggersTest, DataComparatorsStopBeforeTheLoadOrStoreOfTheCounter) {
    struct access_case {
        const char* what;
        std::uint32_t control;
        std::uint32_t opcode;
        std::uint32_t cause;
    };
    const access_case cases[] = {
        {"store", be | no_lb | any_value, opcode_sw, debug_ddbs},
        {"load", be | no_sb | any_value, opcode_lw, debug_ddbl},
    };
    const std::uint32_t counter = at("demo_counter");
    for (const access_case& c : cases) {
        SCOPED_TRACE(c.what);
        write({{register_id("ejtag_dba", 1), counter},
               {register_id("ejtag_dbm", 1), 0},
               {register_id("ejtag_dbc", 1), c.control}});
        const std::uint32_t pc = run_to_break();
        EXPECT_TRUE(inside("demo_tick", pc)) << std::hex << pc;
        // The instruction at the stop reaches the counter: base register plus offset.
        const std::uint32_t word = board_->read_word(pc);
        EXPECT_EQ(word >> 26, c.opcode) << std::hex << word;
        const std::uint32_t base = board_->reg((word >> 21) & 31u);
        const auto offset = static_cast<std::uint32_t>(static_cast<std::int16_t>(word & 0xFFFFu));
        EXPECT_EQ(base + offset, counter);
        const std::vector<std::uint64_t> state =
            board_->registers({register_id("debug"), register_id("ejtag_dbs")});
        EXPECT_EQ(state[0] & debug_causes, c.cause) << std::hex << state[0];
        EXPECT_EQ(state[1] & 0x7FFFu, 1u << 1);
        // A store has not happened yet: its register holds one more than memory.
        if (c.opcode == opcode_sw) {
            EXPECT_EQ(board_->reg((word >> 16) & 31u), board_->read_word(counter) + 1);
        }
        write({{register_id("ejtag_dbc", 1), 0}, {register_id("ejtag_dbs"), 0}});
    }

    // With a value compare the store of one particular count stops the core: DBV holds it, in
    // the word's lanes whatever the byte order.
    const std::uint32_t target = board_->read_word(counter) + 5;
    write({{register_id("ejtag_dba", 0), counter},
           {register_id("ejtag_dbv", 0), target},
           {register_id("ejtag_dbc", 0), be | no_lb}});
    run_to_break();
    EXPECT_EQ(board_->read_word(counter), target - 1);
    EXPECT_EQ(board_->registers({register_id("debug")})[0] & debug_causes, debug_ddbs);
}

INSTANTIATE_TEST_SUITE_P(ByteOrders, XqSimMipsTriggersTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "big" : "little");
                         });

} // namespace
