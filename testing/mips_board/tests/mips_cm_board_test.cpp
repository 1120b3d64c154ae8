// The coherence manager's core model and a MIPS32 core model against the board's trace control
// blocks, in process, through the real EJTAG transport: the trace configuration texts carry what
// the blocks hold, and a linked core's event stops the manager's trace.

#include "testing/mips_board/coherence_manager_tap.h"
#include "testing/mips_board/tests/board_chain.h"
#include "testing/mips_board/tests/dbu_board_fixture.h"
#include "testing/mips_board/tests/ejtag_comms_scenario.h"

#include "cores/access/dbu/target_comms_dbu.h"

#include "cores/mips/model/mips32_core.h"
#include "cores/mips/model/mips_cm.h"
#include "foundation/base/exceptions.h"
#include "foundation/text/strings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using control = xq_testing::trace_control_block::control;

// The manager's and the core's configuration words differ from each other, so a text printed with
// the word of the wrong block cannot match the expected one.
constexpr std::uint32_t manager_config = 0x00040023u;
constexpr std::uint32_t core_config = 0x00020022u;

// The five control registers the texts show, A to E.
const control controls[] = {control::a, control::b, control::c, control::d, control::e};
// Entry i belongs to controls[i], so both arrays keep the same order and length. The five values
// are distinct, which makes two swapped registers show. Control B (0x301) has bit 0, the enable
// bit, set, so a linked core's event has something to clear.
constexpr std::uint32_t control_values[] = {0x11112222u, 0x00000301u, 0x33334444u, 0x0000F00Du,
                                            0x00000002u};

// Sets the registers in the block itself rather than through a transport, so what a model later
// reads over the transport is compared with values that did not come that way. The 5 is the length
// of both arrays and has to grow with them.
void load_controls(xq_testing::trace_control_block& block) {
    for (std::size_t i = 0; i < 5; ++i) {
        block.set_control(controls[i], control_values[i]);
    }
}

// Builds the lines the manager's and the core's texts share. Each value is padded to eight
// hexadecimal digits, so 0x301 appears as 0x00000301, and the comparison is exact down to the line
// ends. The configuration word is a parameter because each fixture gives its block its own.
std::string control_lines(std::uint32_t config) {
    return zel::format_text("TCBCONTROLA=0x%08x\nTCBCONTROLB=0x%08x\nTCBCONTROLC=0x%08x\n"
                            "TCBCONTROLD=0x%08x\nTCBCONTROLE=0x%08x\nTCBCONFIG=0x%08x\n",
                            control_values[0], control_values[1], control_values[2],
                            control_values[3], control_values[4], config);
}

// The coherence manager's TAP alone on a chain, its SoC described as detection describes it,
// and the manager's core model over the EJTAG transport to it.
class cm_board : public ::testing::Test {
protected:
    void SetUp() override {
        xq_testing::coherence_manager_config config;
        config.tcb_config = manager_config;
        tap = std::make_shared<xq_testing::coherence_manager_tap>(config);
        chain = std::make_shared<xq_testing::chain_model>(
            std::vector<std::shared_ptr<xq_testing::device>>{tap});
        jtag = std::make_shared<xq_testing::model_tap>(chain);
        tdd::soc row;
        row.pos_in_chain = 0;
        row.ir_length = xq_testing::ejtag_ir_length;
        row.tap_type = tdd::tap_types::mips_ejtag;
        row.core_count = 1;
        row.cores.push_back(std::make_shared<tdd::mips_core>(tdd::core_kinds::mips_cm));
        table.header.taps_on_chain = 1;
        table.header.soc_count = 1;
        // The row is copied into the table, so later changes have to go to table.rows[0]. The copy
        // still shares the core record, which is held by a shared pointer.
        table.rows.push_back(row);
        comms = make_ejtag_transport(ejtag_comms_scenario::board_request(jtag, table, settings));
        ASSERT_NE(comms, nullptr);
        // The transport is requested while the row is typed mips_ejtag, and the row becomes
        // mips_cm only afterwards. The managers made later see the second type, so this line has
        // to stay below the request.
        table.rows[0].tap_type = tdd::tap_types::mips_cm;
        // Loaded last, so nothing that setting up the transport does to the block can disturb the
        // values the tests compare with.
        load_controls(block());
    }

    // Each call builds a new model over the same transport, table and record. What one manager
    // caches in the record is therefore seen by the next. The model gets pointers to fixture
    // members and must not outlive the fixture.
    std::unique_ptr<mips_cm> make_manager() {
        auto& record = static_cast<tdd::mips_core&>(*table.rows[0].cores[0]);
        return std::make_unique<mips_cm>(0, 0, comms, &table, &record, settings);
    }
    xq_testing::trace_control_block& block() { return tap->trace_block(); }

    std::shared_ptr<xq_testing::coherence_manager_tap> tap;
    std::shared_ptr<xq_testing::chain_model> chain;
    std::shared_ptr<xq_testing::model_tap> jtag;
    tdd::chain_table table;
    settings_manager settings;
    // Declared last and so destroyed first, while the TAP, the table and the settings it was made
    // from still exist.
    std::shared_ptr<target_comms> comms;
};

TEST_F(cm_board, the_trace_configuration_text_carries_the_blocks_registers) {
    const std::unique_ptr<mips_cm> manager = make_manager();
    EXPECT_EQ(manager_config, manager->tcb_config());
    std::ostringstream text;
    manager->trace_config_text(text);
    // Sections 2 and 3 are expected as bare headings: for the manager, the five control registers
    // and the configuration word are all the text carries.
    EXPECT_EQ("[section 1]\nVERSION=1.0\nCore=cm\n" + control_lines(manager_config) +
                  "[section 2]\n[section 3]\n",
              text.str());
    // Reading them changed none of them.
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(control_values[i], block().control_value(controls[i])) << i;
    }
}

TEST_F(cm_board, a_linked_core_event_stops_a_running_trace) {
    struct event_case {
        std::uint32_t before;
        std::uint32_t after;
    };
    const event_case cases[] = {
        // Trace on: only the enable bit goes (BF, bit 14, included; TR, bit 15, acts when
        // written and never reads 1).
        {0x00000301u, 0x00000300u},
        {0x00007F01u, 0x00007F00u},
        // Trace off: nothing is written.
        {0x00000300u, 0x00000300u},
    };
    const std::unique_ptr<mips_cm> manager = make_manager();
    for (const event_case& c : cases) {
        SCOPED_TRACE(c.before);
        // Changes control B behind the manager's back, and one manager serves all the cases. A
        // model that remembered the 0x300 left by the first case would take the trace for stopped
        // and leave 0x7F01 in the second, where 0x7F00 is expected.
        block().set_control(control::b, c.before);
        manager->on_linked_core_event();
        EXPECT_EQ(c.after, block().control_value(control::b));
        // Control A still has its loaded value, so the event did not spill into the neighbouring
        // register.
        EXPECT_EQ(control_values[0], block().control_value(control::a));
    }
}

TEST_F(cm_board, the_configuration_word_is_read_once_per_record) {
    const std::unique_ptr<mips_cm> first = make_manager();
    // The first request fills the record's cached word; the rest of the test depends on that,
    // hence the fatal assertion.
    ASSERT_EQ(manager_config, first->tcb_config());
    // A second manager of the same record keeps the cached word, whatever the block says now.
    tdd::mips_core& record = static_cast<tdd::mips_core&>(*table.rows[0].cores[0]);
    // Only the cached word changes here; the block still holds 0x00040023. A second manager that
    // went to the block would answer that value instead of 1.
    record.tcbconfig = 0x00000001u;
    EXPECT_EQ(0x00000001u, make_manager()->tcb_config());
}

// A DBU cluster of one core with the coherence manager listed after it: the manager's model
// over the DBU transport reads the debug-segment forms of its registers through the ring bus.
class cm_dbu_board : public ::testing::Test {
protected:
    // One number with three uses: the manager's place in the row's core list, the core number
    // given to the transport and the model, and its destination on the ring bus. Core 0 is the
    // processor core, so the records below must be added in that order.
    static constexpr unsigned manager_core = 1;

    void SetUp() override {
        regs = std::make_shared<dbu_regs_tap_impl>(board.jtag, board.position);
        // The setup takes plain pointers to the settings, chain state and clock. They are members
        // of the fixture, so they live longer than the transport.
        target_comms_dbu::setup s;
        s.regs = regs;
        s.core = manager_core;
        s.settings = &part;
        s.chain_state = &chain_state;
        s.clock = &clock;
        comms = std::make_shared<target_comms_dbu>(s);
        tdd::soc row;
        row.pos_in_chain = board.position;
        row.ir_length = xq_testing::dbu_ir_length;
        row.tap_type = tdd::tap_types::mips_oci;
        // Has to agree with the two records pushed below, the processor core first and the manager
        // second.
        row.core_count = 2;
        row.cores.push_back(std::make_shared<tdd::mips_core>(tdd::core_kinds::mips64r6));
        row.cores.push_back(std::make_shared<tdd::mips_core>(tdd::core_kinds::mips_cm));
        table.rows.push_back(row);
        table.header.soc_count = 1;
        load_controls(block());
    }
    // Lets go of the transport before the register access it shares, while the board beneath both
    // still exists. The managers also share the transport, but they are locals of the test bodies
    // and are gone by now.
    void TearDown() override {
        comms.reset();
        regs.reset();
    }

    std::unique_ptr<mips_cm> make_manager() {
        auto& record = static_cast<tdd::mips_core&>(*table.rows[0].cores[manager_core]);
        return std::make_unique<mips_cm>(0, manager_core, comms, &table, &record, settings);
    }
    // Reaches the manager's block directly on the ring bus, not through the transport, so tests
    // can check what a model wrote independently of how the model reads.
    xq_testing::trace_control_block& block() {
        return board.cluster()->ring_bus().trace_block(manager_core);
    }

    // Static because it runs in the initializer of the first member, before the rest of the
    // fixture exists. Setting cm_tcb_config gives the manager's block the configuration word that
    // the tests expect to read back.
    static xq_testing::dbu_cluster_config with_manager() {
        xq_testing::dbu_cluster_config config =
            xq_testing::dbu_board::cluster_config(xq_testing::cpu_byte_order::little);
        config.cm_tcb_config = xq_testing::default_tcb_config;
        return config;
    }

    // Stays the first member: the register access is built from its JTAG side and position, and
    // members declared after it are destroyed before it.
    xq_testing::dbu_board::tap_board board{xq_testing::dbu_board::front_end::in_process,
                                           with_manager()};
    core_part part = default_settings().core;
    comms::scan_chain_state chain_state;
    xq_testing::dbu_board::polling_clock clock;
    std::shared_ptr<dbu_regs_tap_impl> regs;
    std::shared_ptr<target_comms> comms;
    tdd::chain_table table;
    settings_manager settings;
};

TEST_F(cm_dbu_board, the_text_and_the_linked_event_reach_the_debug_segment_registers) {
    // Marks the core's own block with a value the manager's does not hold. A model that addressed
    // destination 0 by mistake would print 0x0c0c0c0c for TCBCONTROLA instead of 0x11112222.
    board.cluster()->ring_bus().trace_block(0).set_control(control::a, 0x0C0C0C0Cu);
    const std::unique_ptr<mips_cm> manager = make_manager();
    ASSERT_TRUE(manager->behind_debug_unit());
    EXPECT_EQ(xq_testing::default_tcb_config, manager->tcb_config());
    std::ostringstream text;
    manager->trace_config_text(text);
    EXPECT_EQ("[section 1]\nVERSION=1.0\nCore=cm\n" +
                  control_lines(xq_testing::default_tcb_config) + "[section 2]\n[section 3]\n",
              text.str());

    // Trace on: the event clears the enable bit; the core's block is untouched.
    manager->on_linked_core_event();
    // 0x301 without bit 0 is 0x300: the other bits of control B survive the stop.
    EXPECT_EQ(control_values[1] & ~1u, block().control_value(control::b));
    EXPECT_EQ(0x0C0C0C0Cu, board.cluster()->ring_bus().trace_block(0).control_value(control::a));
    // Control B of the core's block was not loaded in this test. An event sent to the wrong
    // destination would leave 0x300 here instead of 0.
    EXPECT_EQ(0u, board.cluster()->ring_bus().trace_block(0).control_value(control::b));
}

TEST_F(cm_dbu_board, each_destination_reaches_its_own_block) {
    // One read on the ring bus: wide selects a 64-bit access instead of a 32-bit one, and value is
    // compared only when error is 0.
    struct access_case {
        unsigned destination;
        unsigned vp;
        std::uint32_t offset;
        bool wide;
        std::uint32_t error;
        std::uint64_t value;
    };
    // Kept in a named variable because bus is a reference into the cluster and is used until the
    // end of the test. The accesses go straight to the bus, with no model or transport in between.
    xq_testing::dbu_board::locked_cluster cluster = board.cluster();
    xq_testing::dbu_ring_bus& bus = cluster->ring_bus();
    bus.trace_block(0).set_control(control::c, 0x0000C0DEu);
    const access_case cases[] = {
        // The core's block and the manager's, each its own.
        {0, 0, xq_testing::tcb_drseg::control_c, true, 0, 0x0000C0DEu},
        {manager_core, 0, xq_testing::tcb_drseg::control_c, true, 0, control_values[2]},
        {manager_core, 0, xq_testing::tcb_drseg::config, false, 0, xq_testing::default_tcb_config},
        // The upper half of a 32-bit register reads 0.
        {manager_core, 0, xq_testing::tcb_drseg::control_c + 4, false, 0, 0},
        // Other offsets of the manager's destination read 0; it has VP 0 only, and nothing
        // lies beyond it.
        {manager_core, 0, 0x0, true, 0, 0},
        {manager_core, 1, xq_testing::tcb_drseg::control_c, true,
         xq_testing::rrb_bus_error::destination_not_found, 0},
        {manager_core + 1, 0, xq_testing::tcb_drseg::control_c, true,
         xq_testing::rrb_bus_error::destination_not_found, 0},
    };
    for (const access_case& c : cases) {
        // Packs the three coordinates into one number for the failure message: destination 1, VP 1
        // and offset x give 0x110000 + x.
        SCOPED_TRACE(c.destination * 0x100000 + c.vp * 0x10000 + c.offset);
        // A starting value that no row expects. Without it, an access that reported success but
        // stored nothing would pass the rows whose answer is 0.
        std::uint64_t value = 0xDEAD;
        const xq_testing::rrb_target target{{c.destination, c.destination, c.vp}, 0};
        EXPECT_EQ(c.error, bus.access(target, c.offset, c.wide, false, value));
        if (c.error == 0) {
            EXPECT_EQ(c.value, value);
        }
    }
    // A write of the low half writes the register; one of the upper half leaves it.
    std::uint64_t value = 0x12345678u;
    const xq_testing::rrb_target manager{{manager_core, manager_core, 0}, 0};
    EXPECT_EQ(0u, bus.access(manager, xq_testing::tcb_drseg::control_e, false, true, value));
    EXPECT_EQ(0x12345678u, bus.trace_block(manager_core).control_value(control::e));
    // The write to offset + 4 is accepted without an error and yet has no effect, so control E
    // must keep 0x12345678 and not take 0x9999.
    value = 0x9999u;
    EXPECT_EQ(0u, bus.access(manager, xq_testing::tcb_drseg::control_e + 4, false, true, value));
    EXPECT_EQ(0x12345678u, bus.trace_block(manager_core).control_value(control::e));
    EXPECT_EQ(0x0000C0DEu, bus.trace_block(0).control_value(control::c));
}

// Host register entries (index, size) or values as the host sends them: little-endian words.
std::vector<std::uint8_t> host_words(const std::vector<std::uint32_t>& words) {
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t w : words) {
        // Shifting puts the low byte first whatever the byte order of the machine running the
        // test: 0x00000301 becomes 01 03 00 00.
        for (int b = 0; b < 4; ++b) {
            bytes.push_back(static_cast<std::uint8_t>(w >> (8 * b)));
        }
    }
    return bytes;
}

// The category code of the server error an action raises; 0 when it raises none.
template <typename Action>
int error_code_of(Action action) {
    // Only exceptions derived from base_exception turn into a code. Any other exception leaves
    // this function and fails the test, so it cannot be mistaken for a refusal.
    try {
        action();
    } catch (const exceptions::base_exception& e) {
        return e.code();
    }
    return 0;
}

namespace reg_index {
// The same register has one index in each naming: control A is 703 or 7699, control B 704 or 7700,
// control E 709 or 7711, and the configuration word 7714 or 7710. The tests mix both in one list.
constexpr std::uint32_t ejtag_idcode = 688;
constexpr std::uint32_t ejtag_control_a = 703;
constexpr std::uint32_t ejtag_control_b = 704;
constexpr std::uint32_t ejtag_tcbdata = 705;
constexpr std::uint32_t ejtag_control_c = 706;
constexpr std::uint32_t ejtag_control_e = 709;
constexpr std::uint32_t ejtag_config = 7714;
constexpr std::uint32_t ejtag_trace_word = 7718;
constexpr std::uint32_t ejtag_read_pointer = 7719;
constexpr std::uint32_t ejtag_trigger0 = 7730;
constexpr std::uint32_t drseg_control_a = 7699;
constexpr std::uint32_t drseg_control_b = 7700;
constexpr std::uint32_t drseg_control_d = 7709;
constexpr std::uint32_t drseg_config = 7710;
constexpr std::uint32_t drseg_control_e = 7711;
} // namespace reg_index

TEST_F(cm_dbu_board, host_register_lists_reach_the_managers_block_in_either_naming) {
    const std::unique_ptr<mips_cm> manager = make_manager();
    struct entry_case {
        std::uint32_t index;
        std::uint32_t size;
        std::uint64_t expected;
    };
    const entry_case entries[] = {
        {reg_index::ejtag_control_a, 4, control_values[0]},
        {reg_index::drseg_control_b, 4, control_values[1]},
        // Other registers of the list keep their own way: the identification through the DBU.
        {reg_index::ejtag_idcode, 4, regs->read_idcode()},
        {reg_index::ejtag_control_c, 8, control_values[2]},
        {reg_index::drseg_control_d, 4, control_values[3]},
        {reg_index::ejtag_control_e, 4, control_values[4]},
        {reg_index::ejtag_config, 4, xq_testing::default_tcb_config},
        {reg_index::drseg_config, 4, xq_testing::default_tcb_config},
    };
    std::vector<std::uint32_t> request;
    std::size_t words = 0;
    for (const entry_case& e : entries) {
        // An entry is an index and a size in bytes, while the reply holds only values. The eight
        // entries here make nine words, 36 bytes, because control C is asked for with 8 bytes.
        request.insert(request.end(), {e.index, e.size});
        words += e.size / 4;
    }
    const std::vector<std::uint8_t> list = host_words(request);
    std::vector<std::uint8_t> reply(words * 4, 0xEE);
    manager->read_register_list(
        0, 0, 0xFFFF, register_list_out{{list.data(), list.size()}, {reply.data(), reply.size()}});
    std::size_t at = 0;
    for (const entry_case& e : entries) {
        SCOPED_TRACE(e.index);
        std::uint64_t value = 0;
        // Copies 4 or 8 bytes into a zeroed 64-bit value, so a short entry leaves the upper half 0
        // on a little-endian host. For control C all 8 bytes are compared, which also checks that
        // its upper word reads 0 and not the 0xEE fill.
        std::memcpy(&value, reply.data() + at, e.size);
        EXPECT_EQ(e.expected, value);
        // Values are packed without padding, so the step is the entry's own size: control C starts
        // at byte 12 and control D at byte 20.
        at += e.size;
    }

    // Writes in either naming reach the manager's block (control B whether WE is set or not);
    // the core's block keeps its values.
    const std::vector<std::uint8_t> written =
        host_words({reg_index::ejtag_control_a, 4, reg_index::drseg_control_e, 4,
                    reg_index::ejtag_control_b, 4});
    // The values follow the order of the list: control A, control E, then control B. The last one
    // leaves the enable bit clear, which the read-modify-write below starts from.
    const std::vector<std::uint8_t> values = host_words({0xA0A0A0A0u, 0xE0E0E0E0u, 0x00000300u});
    manager->write_register_list(
        0, 0, 0xFFFF,
        register_list_in{{written.data(), written.size()}, {values.data(), values.size()}});
    EXPECT_EQ(0xA0A0A0A0u, block().control_value(control::a));
    EXPECT_EQ(0xE0E0E0E0u, block().control_value(control::e));
    EXPECT_EQ(0x00000300u, block().control_value(control::b));
    EXPECT_EQ(0u, board.cluster()->ring_bus().trace_block(0).control_value(control::a));

    // A read-modify-write sets the enable bit of control B by its EJTAG name.
    rmw_operation op;
    op.op = 0; // set
    op.old_values = 1;
    op.new_values = 1;
    const std::vector<std::uint8_t> one = host_words({reg_index::ejtag_control_b, 4});
    std::vector<std::uint8_t> old_reply(4, 0);
    std::vector<std::uint8_t> new_reply(4, 0);
    manager->read_mod_write_registers(
        0, 0, 0xFFFF, op, 1, 1,
        register_list_out{{one.data(), one.size()}, {old_reply.data(), old_reply.size()}},
        register_list_out{{one.data(), one.size()}, {new_reply.data(), new_reply.size()}});
    // The two replies show the register before and after the operation: 0x300 with bit 0 set gives
    // 0x301.
    EXPECT_EQ(host_words({0x00000300u}), old_reply);
    EXPECT_EQ(host_words({0x00000301u}), new_reply);
    EXPECT_EQ(0x00000301u, block().control_value(control::b));
}

TEST_F(cm_dbu_board, registers_the_debug_unit_cannot_reach_are_refused_whole) {
    const std::unique_ptr<mips_cm> manager = make_manager();
    const std::uint32_t unreachable[] = {reg_index::ejtag_tcbdata, reg_index::ejtag_trace_word,
                                         reg_index::ejtag_read_pointer, reg_index::ejtag_trigger0};
    for (const std::uint32_t refused : unreachable) {
        SCOPED_TRACE(refused);
        // Behind a reachable register, so that a list written in part would show.
        const std::vector<std::uint8_t> list =
            host_words({reg_index::drseg_control_a, 4, refused, 8});
        // Room for both entries, 4 + 8 bytes, so the refusal cannot come from a reply area that is
        // too small.
        std::vector<std::uint8_t> reply(12, 0);
        EXPECT_EQ(3, error_code_of([&] {
                      manager->read_register_list(0, 0, 0xFFFF,
                                                  register_list_out{{list.data(), list.size()},
                                                                    {reply.data(), reply.size()}});
                  }));
        const std::vector<std::uint8_t> values = host_words({0x5555u, 0, 0});
        EXPECT_EQ(
            3, error_code_of([&] {
                manager->write_register_list(
                    0, 0, 0xFFFF,
                    register_list_in{{list.data(), list.size()}, {values.data(), values.size()}});
            }));
        // Control A comes first in the list, yet it still holds 0x11112222 and not 0x5555: the
        // whole list is checked before the first register is written.
        EXPECT_EQ(control_values[0], block().control_value(control::a));
    }
}

TEST_F(cm_dbu_board, the_register_window_reaches_the_managers_controls) {
    const std::unique_ptr<mips_cm> manager = make_manager();
    struct window_case {
        // The byte address is four times the instruction code: 64 is 0x10, 68 is 0x11 and 84 is
        // 0x15. Two words from 84 therefore give controls D and E, while five words from 64 run
        // over 0x12 and are refused although the first two registers could be read.
        std::uint64_t address;
        std::uint32_t words;
        int error;
        std::vector<std::uint32_t> expected;
    };
    const window_case cases[] = {
        // Four bytes per TAP instruction code from 0x10 (TCBCONTROLA).
        {64, 1, 0, {control_values[0]}},
        {68, 1, 0, {control_values[1]}},
        {76, 1, 0, {control_values[2]}},
        {84, 2, 0, {control_values[3], control_values[4]}},
        // TCBDATA (0x12) and the PC sample register (0x14) are none the debug unit reaches.
        {72, 1, 3, {}},
        {80, 1, 3, {}},
        {64, 5, 3, {}},
    };
    for (const window_case& c : cases) {
        SCOPED_TRACE(c.address);
        std::vector<std::uint8_t> buffer(c.words * 4, 0xEE);
        EXPECT_EQ(c.error, error_code_of([&] {
                      manager->read_memory(0, 0, 0, mips_cm_layout::tcb_register_space, 0, c.words,
                                           4, c.address, reply_area{buffer.data(), buffer.size()});
                  }));
        // The buffer is compared only after a successful read; the test asks nothing of its
        // contents after a refusal.
        if (c.error == 0) {
            EXPECT_EQ(host_words(c.expected), buffer);
        }
    }

    // A write of control B stops the manager's trace; one of TCBDATA is refused.
    const std::vector<std::uint8_t> stop = host_words({0x80000300u});
    manager->write_memory(0, 0, 0, mips_cm_layout::tcb_register_space, 0, 1, 4, 68,
                          request_bytes{stop.data(), stop.size()});
    // The value written had bit 31 set as well, but the block holds 0x300: that bit is not kept.
    EXPECT_EQ(0x00000300u, block().control_value(control::b));
    EXPECT_EQ(3, error_code_of([&] {
                  manager->write_memory(0, 0, 0, mips_cm_layout::tcb_register_space, 0, 1, 4, 72,
                                        request_bytes{stop.data(), stop.size()});
              }));
    EXPECT_EQ(0x00000300u, block().control_value(control::b));
}

TEST_F(cm_dbu_board, trace_data_is_what_the_trace_funnel_delivers) {
    const std::unique_ptr<mips_cm> manager = make_manager();
    const std::array<std::uint64_t, 8> head = {
        0x0011223344556677ull, 0x8899AABBCCDDEEFFull, 1, 2, 3, 4, 5, 0xFEDCBA9876543210ull};
    board.cluster()->ring_bus().set_trace_data(head);
    std::vector<std::uint8_t> buffer(64, 0);
    // Eight items of 8 bytes fill the 64-byte buffer exactly, which is the full width of the
    // funnel.
    EXPECT_TRUE(manager->read_memory(0, 0, 0, mips_cm_layout::trace_data_space, 0, 8, 8, 0,
                                     reply_area{buffer.data(), buffer.size()}));
    // Each 64-bit word high half first.
    for (std::size_t k = 0; k < head.size(); ++k) {
        SCOPED_TRACE(k);
        std::uint32_t high = 0;
        std::uint32_t low = 0;
        // The halves are little-endian words, but the high one comes first: 0x0011223344556677
        // arrives as 33 22 11 00 77 66 55 44. Copying all 8 bytes at once would give the halves
        // swapped.
        std::memcpy(&high, buffer.data() + 8 * k, 4);
        std::memcpy(&low, buffer.data() + 8 * k + 4, 4);
        EXPECT_EQ(head[k], (std::uint64_t{high} << 32) | low);
    }
    // Less than the funnel's width is refused, not answered in part.
    EXPECT_EQ(3, error_code_of([&] {
                  // The buffer still has room for 64 bytes, so it is the request for a single
                  // 8-byte item that is refused.
                  manager->read_memory(0, 0, 0, mips_cm_layout::trace_data_space, 0, 1, 8, 0,
                                       reply_area{buffer.data(), buffer.size()});
              }));
}

// A board core with a trace control block and the MIPS32 core model over it.
class core_tcb_board : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so the test never uses a null
        // board. The same goes for the assertions below.
        if (ejtag_board::programs_dir().empty()) {
            GTEST_FAIL() << "the board programs were not built";
        }
        xq_testing::mips_core_config config = ejtag_board::board_config();
        // The block's configuration word has to be set before the board is built and connected,
        // since the model picks it up from there.
        config.tap.tcb_config = core_config;
        board = std::make_unique<connected_board_core>(config);
        ASSERT_NE(board->core, nullptr);
        ASSERT_EQ(board->core->status().state(), core_life::online);
    }

    // Held by pointer because the board needs a configuration that is only complete inside SetUp.
    std::unique_ptr<connected_board_core> board;
};

TEST_F(core_tcb_board, the_cores_text_carries_its_own_blocks_registers) {
    mips32_core& core = *board->core;
    ASSERT_NE(nullptr, board->bench.device->trace_block());
    load_controls(*board->bench.device->trace_block());
    const tdd::mips_core& record = core.config_record();
    // The record already holds the block's word before any text is asked for.
    EXPECT_EQ(core_config, record.tcbconfig);
    std::ostringstream text;
    core.trace_config_text(text);
    const std::string expected =
        "[section 1]\nVERSION=4.0\nCore=0\n" + control_lines(core_config) +
        zel::format_text("CONFIG=0x%08x\nCONFIG1=0x%08x\nCONFIG3=0x%08x\nCONFIG4=0x%08x\n"
                         "CONFIG5=0x%08x\nCONFIG7=0x%08x\nPRID=0x%08x\nIFCTL=0x00000000\n"
                         "IFCTL2=0x00000000\nTCBSYS=0x00000000\nguestIDBitWidth=0x%08x\n"
                         "[section 2]\n",
                         record.config[0], record.config[1], record.config[3], record.config[4],
                         record.config[5], record.config[7], record.prid, core.guest_id_bits());
    EXPECT_EQ(expected, text.str());
    const xq_testing::cpu_profile& profile =
        xq_testing::find_cpu_profile("24Kf", xq_testing::cpu_byte_order::big);
    // The expected text above is built from the same record the model prints, so a wrongly read
    // identification would pass there. Comparing the record with the core's profile ties it to a
    // source of its own.
    EXPECT_EQ(profile.prid, record.prid);
    EXPECT_EQ(profile.config[0], record.config[0]);
}

// A board core described as one of a coherent processing system points the model at a GCR block
// that counts the system's cores.
TEST(cps_board, the_model_counts_the_cores_the_gcr_block_reports) {
    if (ejtag_board::programs_dir().empty()) {
        GTEST_FAIL() << "the board programs were not built";
    }
    // Without a core count the model must still answer 1, the core itself.
    struct cps_case {
        std::optional<unsigned> cores;
        std::int32_t counted;
    };
    const cps_case cases[] = {{std::nullopt, 1}, {2u, 2}, {4u, 4}};
    for (const cps_case& c : cases) {
        SCOPED_TRACE(c.cores.value_or(0));
        xq_testing::mips_core_config config = ejtag_board::board_config();
        config.cps_cores = c.cores;
        // Each case builds and connects a board of its own, so a count cached by one model cannot
        // reach the next.
        const connected_board_core board(config);
        ASSERT_NE(board.core, nullptr);
        ASSERT_EQ(board.core->status().state(), core_life::online);
        EXPECT_EQ(c.counted, board.core->cps_core_count());
        if (c.cores) {
            // The register holds the number of cores less one: 4 cores give 3, and 2 give 1. It is
            // checked only when the board was given a count.
            EXPECT_EQ(*c.cores - 1, board.core->config_record().gcr_config);
        }
    }
    for (const char* refused : {"mips32,cps=1", "mips32,cps=65", "mips32,cps"}) {
        EXPECT_THROW(xq_testing::parse_mips32_description(refused), std::invalid_argument)
            << refused;
    }
}

} // namespace
