/*
 * Drives trace_unit against qb34_engine, which takes the place of the hardware and its driver. A
 * test sets fields of the engine to choose what the device answers, calls the unit, then reads
 * back what reached the engine: registers, clock settings and driver requests. The unit gets to
 * the engine through a register window and the device nodes, both opened by the fixture. Captures
 * begin with trace_command and end with trace_action(0, 0), and in between the unit must report
 * that DMA is not available. The last test checks reg_helper without a unit.
 */
#include "jtag/tap/trace_unit.h"

#include "foundation/tests/support/thrown_message.h"
#include "probe_server/server_exception.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/qb34_engine/qb34_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using test_support::message_of;
using xq_testing::qb34_engine;
namespace reg = qb34::reg;

// The words of a trace command that starts a capture: source type and trace clock in MHz.
std::uint32_t capture_word(std::uint32_t source_type, std::uint32_t mhz) {
    // The shift binds tighter than the OR, so type 1 at 45 MHz gives 0x2d01. A source type must
    // stay below 256 or it would run into the clock bits.
    return source_type | mhz << 8;
}

// Units are created inside the test bodies, so they are gone before the window and nodes they were
// given.
class trace_unit_test : public ::testing::Test {
protected:
    // Each initializer uses the member before it, so this order has to match the declarations
    // below.
    trace_unit_test()
        : engine_(std::make_shared<xq_testing::chain_model>()), nodes_(engine_.nodes()),
          registers_(nodes_->open(qb34::node::registers)),
          window_(registers_->map_registers(4096)) {}

    // Clears the engine's records after construction, so that tests can index requests from 0. In
    // mode 2 the constructor itself sends a configuration request, which would otherwise be the
    // first entry.
    std::unique_ptr<trace_unit> make(std::uint8_t mode) {
        auto unit = std::make_unique<trace_unit>(*window_, *nodes_, mode);
        engine_.clear_records();
        return unit;
    }

    // Keeps only the request numbers, for tests that do not care about the argument word. Calling
    // back() on the result needs at least one request since the records were cleared.
    std::vector<unsigned long> request_numbers() const {
        std::vector<unsigned long> numbers;
        for (const auto& r : engine_.trace_requests()) {
            numbers.push_back(r.number);
        }
        return numbers;
    }

    // Declared first and so destroyed last: the window goes first, then the register file, the
    // nodes and finally the engine they came from.
    qb34_engine engine_;
    std::unique_ptr<qb34::device_nodes> nodes_;
    std::unique_ptr<qb34::device_file> registers_;
    std::unique_ptr<qb34::register_window> window_;
};

// The expected lists cover the constructor alone. Mode 1 sends no configuration and leaves the
// word length alone; modes 2 and 3 send one word each and write 1 and then 0 to the word length
// register, in that order.
TEST_F(trace_unit_test, creation_opens_maps_and_configures_the_device_of_the_mode) {
    struct creation_case {
        std::uint8_t mode;
        qb34::node node;
        std::vector<std::uint32_t> configuration;
        std::vector<std::uint32_t> word_length_writes;
    };
    const creation_case cases[] = {
        {1, qb34::node::qb31_trace, {}, {}},
        {2, qb34::node::qb34_trace, {0x10}, {1, 0}},
        {3, qb34::node::qb31_trace, {0x80}, {1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mode));
        // The unit is constructed directly here, not through make(), so the records of the
        // previous case must go first and those of this constructor must stay.
        engine_.clear_records();
        {
            trace_unit unit(*window_, *nodes_, c.mode);
            EXPECT_EQ(engine_.open_files(c.node), 1);
            std::vector<std::uint32_t> configuration;
            for (const auto& r : engine_.trace_requests()) {
                EXPECT_EQ(r.number, 0x4004380au);
                configuration.push_back(r.word);
            }
            EXPECT_EQ(configuration, c.configuration);
            // written() gives the sequence of writes, where raw() would show just the final 0 and
            // miss the 1 before it.
            EXPECT_EQ(engine_.written(reg::word_length), c.word_length_writes);
            EXPECT_NE(unit.trace_info(1).to_uint64(), 0u);
            EXPECT_TRUE(unit.dma_available());
        }
        // The inner block has ended, so this checks that the destructor closed the trace node.
        EXPECT_EQ(engine_.open_files(c.node), 0);
    }
}

TEST_F(trace_unit_test, creation_failures_name_the_device) {
    struct failure_case {
        std::uint8_t mode;
        std::function<void(qb34_engine&)> arrange;
        const char* text;
    };
    const failure_case cases[] = {
        {1, [](qb34_engine& e) { e.unopenable = {qb34::node::qb31_trace}; },
         "TAP failed to open /dev/qb31et"},
        {3, [](qb34_engine& e) { e.unmappable = {qb34::node::qb31_trace}; },
         "TAP failed to mmap /dev/qb31et"},
        {2, [](qb34_engine& e) { e.unopenable = {qb34::node::qb34_trace}; },
         "TAP failed to open /dev/qb34buf"},
        {2, [](qb34_engine& e) { e.unmappable = {qb34::node::qb34_trace}; },
         "TAP failed to mmap /dev/qb34buf"},
        {4, [](qb34_engine&) {}, "Unknown trace device mode 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A case fills one of the two lists, so a leftover in the other would change the outcome:
        // with qb31_trace still unopenable from the first case, the second would report a failed
        // open instead of a failed mmap.
        engine_.unopenable.clear();
        engine_.unmappable.clear();
        c.arrange(engine_);
        EXPECT_EQ(message_of<exceptions::probe_error>(
                      [&] { trace_unit unit(*window_, *nodes_, c.mode); }),
                  c.text);
        // An object whose constructor throws never gets its destructor run, so a node opened
        // before the failure must be closed some other way. Both nodes are checked in each case.
        EXPECT_EQ(engine_.open_files(qb34::node::qb31_trace), 0);
        EXPECT_EQ(engine_.open_files(qb34::node::qb34_trace), 0);
    }
}

TEST_F(trace_unit_test, a_unit_without_device_has_no_trace_support) {
    trace_unit unit(*window_);
    EXPECT_EQ(message_of<exceptions::probe_error>([&] { unit.trace_info(3); }),
              "No trace support\n");
    EXPECT_EQ(message_of<exceptions::probe_error>([&] { unit.trace_action(12, 0); }),
              "No trace support\n");
    // Query 0 still answers without a device, with 0 for no capture running, while the other calls
    // above throw.
    EXPECT_EQ(unit.trace_info(0).to_uint32(), 0u);
}

TEST_F(trace_unit_test, word_length_codes) {
    auto unit = make(2);
    // The code grows by 4 with each doubling from 64 bits: 256 is two doublings, so 8. The action
    // returns the length it was given, not the code.
    const std::pair<int, std::uint32_t> lengths[] = {{64, 0}, {128, 4}, {256, 8}, {512, 12}};
    for (const auto& l : lengths) {
        EXPECT_EQ(unit->trace_action(10, l.first), l.first);
        EXPECT_EQ(engine_.raw(reg::word_length), l.second);
    }
    EXPECT_EQ(message_of<exceptions::probe_error>([&] { unit->trace_action(10, 100); }),
              "Invalid trace word length");
}

TEST_F(trace_unit_test, register_actions) {
    auto unit = make(2);
    engine_.trace_status = 0xf04c1234 | 1u << 22;
    // Action 1 returns the status without bit 22 and the low 16 bits: 0xf04c1234 becomes
    // 0xf00c0000.
    EXPECT_EQ(static_cast<std::uint32_t>(unit->trace_action(1, 0)), 0xf00c0000u);
    EXPECT_TRUE(unit->trace_info(2).to_uint32() != 0);
    unit->trace_action(3, 8);
    // The argument 8 is stored as 7 from bit 16 upwards, and action 2 reads the register back in
    // that stored form.
    EXPECT_EQ(engine_.raw(reg::channel_config), 0x70000u);
    EXPECT_EQ(unit->trace_action(2, 0), 0x70000);
    // The upper half is preset to show that action 6 keeps it. The argument 5 becomes five low one
    // bits, 0x1f.
    engine_.set_raw(reg::sampling, 0x00050000);
    unit->trace_action(6, 5);
    EXPECT_EQ(engine_.raw(reg::sampling), 0x0005001fu);
    engine_.ddr_write_pointer = 0x0123456;
    EXPECT_EQ(unit->trace_action(8, 0), 0x0123456 >> 1);
    unit->trace_action(9, 5);
    EXPECT_EQ(engine_.slot_pulses(), 5u);
    // Slots only advance: 35 wraps to slot 3, and going from 5 to 3 takes 27 pulses up to the wrap
    // and 3 more, 30 in all.
    unit->trace_action(9, 35); // slot 3: around the 32 slots
    EXPECT_EQ(engine_.slot_pulses(), 5u + 30u);
    EXPECT_EQ(unit->slot_position(), 3);
    engine_.action_14_word = 0x77;
    EXPECT_EQ(unit->trace_action(14, 0), 0x77);
    unit->trace_action(12, 0);
    EXPECT_EQ(request_numbers().back(), 0x380bu);
    unit->trace_action(7, 0x44);
    EXPECT_EQ(engine_.trace_requests().back().word, 0x44u);
    EXPECT_EQ(message_of<exceptions::probe_error>([&] { unit->trace_action(15, 0); }),
              "Invalid trace action");
    EXPECT_EQ(message_of<exceptions::probe_error>([&] { unit->trace_command(8, nullptr); }),
              "Invalid trace command\n");
    EXPECT_EQ(message_of<exceptions::probe_error>([&] { unit->trace_info(5); }),
              "Invalid trace info\n");
}

TEST_F(trace_unit_test, mode_1_reads_the_capture_count_from_the_driver) {
    auto unit = make(1);
    engine_.capture_count = 0x123456789ull;
    EXPECT_EQ(unit->trace_info(3).to_uint64(), 0x123456789ull);
    // Action 8 returns an int, so only the low 32 bits of the count survive. The value is not
    // halved here, unlike the DDR write pointer in mode 2.
    EXPECT_EQ(unit->trace_action(8, 0), 0x23456789);
}

// No locking setting is arranged, so the clock never becomes stable. The one band is written three
// times, no other band is tried, and the failed start must leave the unit idle with DMA available.
TEST_F(trace_unit_test, a_45_mhz_clock_in_mode_1_tries_only_its_band) {
    auto unit = make(1);
    std::uint32_t word = capture_word(1, 45);
    EXPECT_EQ(message_of<exceptions::probe_error>([&] { unit->trace_command(1, &word); }),
              "Trace Clock not stable!\n");
    EXPECT_EQ(engine_.drp_settings(),
              (std::vector<std::uint32_t>{0x128a0000, 0x128a0000, 0x128a0000}));
    EXPECT_TRUE(unit->dma_available());
    EXPECT_FALSE(unit->capture_running());
    EXPECT_EQ(unit->capture_state(), 0u);
}

// A clock of 0 MHz asks for autodetection. Each band shows up as three equal writes, including the
// one that locks, so nine writes mean two failed bands and a third that worked.
TEST_F(trace_unit_test, autodetect_tries_bands_from_the_fastest_until_one_locks) {
    auto unit = make(1);
    engine_.locking_settings = {0x15140000};
    std::uint32_t word = capture_word(0, 0);
    unit->trace_command(1, &word);
    const std::vector<std::uint32_t> expected = {
        0x11450000, 0x11450000, 0x11450000, 0x128a0000, 0x128a0000,
        0x128a0000, 0x15140000, 0x15140000, 0x15140000,
    };
    EXPECT_EQ(engine_.drp_settings(), expected);
    EXPECT_TRUE(unit->capture_running());
    EXPECT_TRUE(unit->trace_enabled());
    EXPECT_FALSE(unit->dma_available());
    EXPECT_EQ(engine_.raw(reg::trace_enable), 12u);
    EXPECT_EQ(engine_.raw(reg::capture_control), 0xb90000u);
    EXPECT_EQ(engine_.raw(reg::channel_config), 0xff0000u);
    // Index 1 is the second request of this start; it carries the word 1.
    EXPECT_EQ(engine_.trace_requests()[1].number, 0x40043804u);
    EXPECT_EQ(engine_.trace_requests()[1].word, 1u);
    EXPECT_EQ(unit->trace_info(0).to_uint32(), 1u);

    // The stop has to undo the start: it clears the enable register, frees DMA and sends 0x3803 as
    // its last request.
    unit->trace_action(0, 0);
    EXPECT_TRUE(unit->dma_available());
    EXPECT_FALSE(unit->trace_enabled());
    EXPECT_EQ(engine_.raw(reg::trace_enable), 0u);
    EXPECT_EQ(request_numbers().back(), 0x3803u);
}

// Action 13 sets the clock mode, and with 1 this unit programs a clock band instead of
// oversampling. The same 45 MHz that gives 0x128a0000 in mode 1 gives 0x14510000 here.
TEST_F(trace_unit_test, the_qb34_bands_apply_outside_oversampling) {
    auto unit = make(2);
    unit->trace_action(13, 1);
    engine_.locking_settings = {0x14510000};
    std::uint32_t word = capture_word(1, 45);
    unit->trace_command(2, &word);
    EXPECT_EQ(engine_.drp_settings(),
              (std::vector<std::uint32_t>{0x14510000, 0x14510000, 0x14510000}));
    EXPECT_EQ(engine_.raw(reg::capture_control), 0x20780000u);
    EXPECT_TRUE(unit->capture_running());
    EXPECT_FALSE(unit->dma_available());
}

TEST_F(trace_unit_test, a_started_capture_reports_running_until_it_is_stopped) {
    // Whatever the device, the capture a trace command starts is seen running by the status
    // query until a stop: the caller's monitoring of overflow, clock loss and fill level
    // depends on it.
    struct running_case {
        std::uint8_t mode;
        int command;
    };
    const running_case cases[] = {
        {trace_unit::qb31_small, 1}, {trace_unit::qb31_small, 2}, {trace_unit::qb31_small, 3},
        {trace_unit::qb34_ddr, 1},   {trace_unit::qb34_ddr, 2},   {trace_unit::qb34_ddr, 3},
        {trace_unit::qb31_large, 1}, {trace_unit::qb31_large, 3},
    };
    for (const running_case& c : cases) {
        // The mode is a std::uint8_t, which a stream would print as a character, hence the
        // conversion to int.
        SCOPED_TRACE(testing::Message() << "mode " << int{c.mode} << " command " << c.command);
        auto unit = make(c.mode);
        EXPECT_EQ(unit->trace_info(0).to_uint32(), 0u);
        // Source type 2 starts in all the listed cases although this test arranges no locking
        // setting; type 1 at 45 MHz in mode 1 fails without one.
        std::uint32_t word = capture_word(2, 0);
        unit->trace_command(c.command, &word);
        EXPECT_EQ(unit->trace_info(0).to_uint32(), 1u);
        EXPECT_TRUE(unit->capture_running());
        EXPECT_FALSE(unit->dma_available());
        unit->trace_action(0, 0);
        EXPECT_EQ(unit->trace_info(0).to_uint32(), 0u);
        EXPECT_FALSE(unit->capture_running());
        EXPECT_TRUE(unit->dma_available());
    }
}

TEST_F(trace_unit_test, slow_clocks_on_the_ddr_device_are_oversampled) {
    auto unit = make(2);
    unit->trace_action(5, 3);
    std::uint32_t word = capture_word(1, 15);
    unit->trace_command(1, &word);
    EXPECT_TRUE(engine_.drp_settings().empty());
    // The argument of action 5 lands from bit 5 upwards, above a fixed 17: 3 * 32 + 17 = 113. No
    // clock band is programmed on this path.
    EXPECT_EQ(engine_.raw(reg::trace_capture), 3u * 32 + 17);
    EXPECT_EQ(engine_.raw(reg::capture_control), 0x20b80000u);
    // Stops the accepted capture, so that the DMA checks below show the effect of the refusals and
    // not of this capture.
    unit->trace_action(0, 0);

    struct refusal {
        std::uint32_t clock_mode;
        std::uint32_t mhz;
        const char* text;
    };
    const refusal cases[] = {
        {0, 31, "Trace clock should be less than 30MHz in oversample mode"},
        {2, 0, "Trace clock cannot be zero (autodetect) in oversample mode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        unit->trace_action(13, static_cast<int>(c.clock_mode));
        word = capture_word(1, c.mhz);
        EXPECT_EQ(message_of<exceptions::probe_error>([&] { unit->trace_command(1, &word); }),
                  c.text);
        EXPECT_TRUE(unit->dma_available());
    }
    // 25 MHz passes both clock checks above, so the refusal can only come from source type 3.
    word = capture_word(3, 25);
    EXPECT_EQ(message_of<exceptions::probe_error>([&] { unit->trace_command(1, &word); }),
              "Not supported imon_or_trace type\n");
}

TEST_F(trace_unit_test, state_4_loads_the_start_pointer_and_runs_until_the_driver_is_done) {
    auto unit = make(2);
    std::uint32_t pointer = 0x100;
    unit->trace_command(6, &pointer);
    // The pointer is doubled when it is loaded, 0x100 to 0x200, the reverse of the halving that
    // action 8 does when reading. Command 4 then writes it together with bit 29.
    EXPECT_EQ(unit->ddr_start_pointer(), 0x200u);
    std::uint32_t parameters = 0x55;
    // Despite the field's name, 1 makes the unit go on reporting a running capture, and 0 lets it
    // finish.
    engine_.capture_complete = 1;
    unit->trace_command(4, &parameters);
    EXPECT_EQ(engine_.written(reg::ddr_control).back(), 0x200u | 1u << 29);
    EXPECT_EQ(engine_.raw(reg::capture_control), 0x28b80000u);
    ASSERT_EQ(engine_.trace_requests().size(), 2u);
    EXPECT_EQ(engine_.trace_requests()[0].number, 0x40043809u);
    EXPECT_EQ(engine_.trace_requests()[0].word, 0x55u);
    EXPECT_EQ(engine_.trace_requests()[1].number, 0x3802u);
    EXPECT_FALSE(unit->dma_available());

    // A stop keeps the engine off DMA until the driver reports the capture complete.
    unit->trace_action(0, 0);
    EXPECT_FALSE(unit->dma_available());
    EXPECT_EQ(unit->trace_info(0).to_uint32(), 1u);
    engine_.capture_complete = 0;
    // This query is made before the DMA check: after it has seen the driver's 0, the unit is back
    // in state 0 with DMA free.
    EXPECT_EQ(unit->trace_info(0).to_uint32(), 0u);
    EXPECT_TRUE(unit->dma_available());
    EXPECT_EQ(unit->capture_state(), 0u);
}

TEST_F(trace_unit_test, a_quick_capture_returns_the_driver_result) {
    auto unit = make(2);
    engine_.quick_result = 0xabcd;
    // The word works in both directions: 7 goes to the driver and its result overwrites it. The
    // command ends with the stop request 0x3803 and leaves the unit idle, so the caller needs no
    // stop of its own.
    std::uint32_t word = 7;
    EXPECT_EQ(unit->trace_command(7, &word), 0);
    EXPECT_EQ(word, 0xabcdu);
    EXPECT_EQ(engine_.trace_requests()[0].number, 0xc004380eu);
    EXPECT_EQ(engine_.trace_requests()[0].word, 7u);
    EXPECT_EQ(request_numbers().back(), 0x3803u);
    EXPECT_TRUE(unit->dma_available());
    EXPECT_EQ(unit->capture_state(), 0u);
}

TEST_F(trace_unit_test, ddr_handshake_time_outs_stop_the_capture) {
    auto unit = make(2);
    std::uint32_t word = capture_word(2, 0);
    engine_.ddr_out_of_reset = false;
    EXPECT_EQ(message_of<exceptions::probe_error>([&] { unit->trace_command(1, &word); }),
              "Timeout waiting for ddr_out_of_reset bit to go high");
    EXPECT_TRUE(unit->dma_available());
    // Restored so that the second command can fail only at the store-top wait. Starting it also
    // relies on the first time-out having returned the unit to idle.
    engine_.ddr_out_of_reset = true;
    engine_.store_top_follows = false;
    EXPECT_EQ(message_of<exceptions::probe_error>([&] { unit->trace_command(4, &word); }),
              "Timeout waiting for ddr_store_top bit to set");
    EXPECT_TRUE(unit->dma_available());
    EXPECT_EQ(unit->capture_state(), 0u);
}

TEST_F(trace_unit_test, trace_info_4_reads_the_clock_only_for_a_measured_external_clock) {
    auto unit = make(2);
    // Without a capture the answer is 1. It drops to 0 only after clock mode 1 is chosen and a
    // type 2 capture at 50 MHz has started.
    EXPECT_EQ(unit->trace_info(4).to_uint32(), 1u);
    unit->trace_action(13, 1);
    std::uint32_t word = capture_word(2, 50);
    unit->trace_command(1, &word);
    EXPECT_EQ(unit->trace_info(4).to_uint32(), 0u);
}

TEST(reg_helper, replaces_only_the_masked_bits) {
    struct case_row {
        std::uint32_t old;
        std::uint32_t value;
        std::uint32_t mask;
        unsigned shift;
        std::uint32_t result;
    };
    // The last row has a value too wide for its field: 0x1ff shifted by 8 is 0x1ff00, and the mask
    // cuts it to 0xff00. Without the mask, bit 16 would spill over and give 0x1235ff78.
    const case_row rows[] = {
        {0xffffffff, 0, 0x80000000, 31, 0x7fffffff},
        {0x00000000, 1, 0x40000000, 30, 0x40000000},
        {0x12345678, 0xab, 0x0000ff00, 8, 0x1234ab78},
        {0x12345678, 0x1ff, 0x0000ff00, 8, 0x1234ff78},
    };
    qb34_engine engine(std::make_shared<xq_testing::chain_model>());
    auto nodes = engine.nodes();
    auto file = nodes->open(qb34::node::registers);
    auto window = file->map_registers(4096);
    for (const auto& r : rows) {
        // The old value is set directly in the engine, so the helper has to read it through the
        // window to keep the bits outside the mask.
        engine.set_raw(0x300, r.old);
        qb34::reg_helper(*window, 0x300, r.value, r.mask, r.shift);
        EXPECT_EQ(engine.raw(0x300), r.result);
    }
}

} // namespace
