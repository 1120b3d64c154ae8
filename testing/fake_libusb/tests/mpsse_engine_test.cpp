#include "testing/fake_libusb/mpsse_engine.h"

#include "testing/fake_libusb/fake_bus.h"
#include "testing/jtag_chain/chain_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

using bytes = std::vector<std::uint8_t>;

// Command bytes as FTDI's application note AN_108 defines them.
const bytes mpsse_pins_jtag = {0x80, 0x08, 0x0B};   // TMS high, TCK/TDI/TMS outputs
const bytes tms_reset = {0x4B, 0x06, 0x7F};         // seven clocks with TMS high
const bytes reset_to_shift_dr = {0x4B, 0x03, 0x02}; // TMS 0, 1, 0, 0
const bytes reset_to_shift_ir = {0x4B, 0x04, 0x06}; // TMS 0, 1, 1, 0, 0

class mpsse_engine_test : public ::testing::Test {
protected:
    void make(const std::string& chain_text, bool high_speed = true,
              board_wiring board = board_wiring::busblaster) {
        chain = chain_model::from_configs(parse_chain_description(chain_text));
        wires = std::make_unique<chain_wires>(*chain, board);
        engine = std::make_unique<mpsse_engine>(wires.get(), high_speed);
        engine->set_bit_mode(0x02, 0x00);
    }
    void SetUp() override { make("5:0x1234567f,4:none,7:0x0bad1001"); }

    bytes run(std::initializer_list<bytes> commands) {
        for (const auto& command : commands)
            engine->write(command.data(), command.size());
        return engine->take(engine->pending());
    }

    std::unique_ptr<chain_model> chain;
    std::unique_ptr<chain_wires> wires;
    std::unique_ptr<mpsse_engine> engine;
};

TEST_F(mpsse_engine_test, ReadsTheChainIdcodesAndBypassAfterReset) {
    // Nine bytes with TDI high: IDCODE of position 0, the BYPASS bit of the TAP without
    // IDCODE, the IDCODE of position 2, then the ones shifted in.
    const bytes read_72_bits = {0x39, 0x08, 0x00, 0xFF, 0xFF, 0xFF,
                                0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    bytes answer = run({mpsse_pins_jtag, tms_reset, reset_to_shift_dr, read_72_bits});
    EXPECT_EQ(answer, (bytes{0x7f, 0x56, 0x34, 0x12, 0x02, 0x20, 0x5a, 0x17, 0xfe}));
    EXPECT_EQ(chain->state(), tap_state::shift_dr);
    EXPECT_EQ(engine->clocks(), 7u + 4u + 72u);
}

TEST_F(mpsse_engine_test, ByteReadsInEitherBitOrder) {
    // Bytes in without driving TDI, on either clock edge: LSB first (0x28, 0x2C) and MSB first
    // (0x20, 0x24).
    const bytes lsb_first = {0x7f, 0x56, 0x34, 0x12};
    const bytes msb_first = {0xfe, 0x6a, 0x2c, 0x48};
    for (std::uint8_t op : {0x28, 0x2C, 0x20, 0x24}) {
        make("5:0x1234567f");
        bytes answer = run({mpsse_pins_jtag, tms_reset, reset_to_shift_dr, {op, 0x03, 0x00}});
        EXPECT_EQ(answer, (op & 0x08) ? lsb_first : msb_first) << int(op);
    }
}

TEST_F(mpsse_engine_test, BitReadsFillTheAnswerByteFromTheBitOrdersEnd) {
    // The IR capture of the chain: 00001, 0001, 0000001, nearest TDO first.
    bytes answer = run({mpsse_pins_jtag,
                        tms_reset,
                        reset_to_shift_ir,
                        {0x3B, 0x06, 0x00}, // 7 bits out and in, LSB first
                        {0x2A, 0x04},       // 5 bits in, LSB first
                        {0x22, 0x03}});     // 4 bits in, MSB first
    // LSB first, bits enter at the top: 1,0,0,0,0,1,0 and then 0,0,1,0,0; MSB first they
    // enter at the bottom: 0,0,0,0.
    EXPECT_EQ(answer, (bytes{0x42, 0x20, 0x00}));
}

TEST_F(mpsse_engine_test, MsbFirstBitWritesTakeTheTopBits) {
    // Shift 4 bits 1, 0, 1, 0 (the top of 0xA0) into a 5-bit IR, then shift them out.
    make("5:none");
    bytes answer = run({mpsse_pins_jtag,
                        tms_reset,
                        reset_to_shift_ir,
                        {0x12, 0x03, 0xA0},   // 4 bits out, MSB first: 1, 0, 1, 0
                        {0x3B, 0x04, 0x00}}); // 5 bits out and in
    // The 5-bit IR captured 00001; after 4 bits in, the next bits out are the capture's last
    // bit 0 and then 1, 0, 1, 0, filling the answer's top five bits.
    EXPECT_EQ(answer, (bytes{0x50}));
}

TEST_F(mpsse_engine_test, ClosingTmsMoveCarriesAndReadsTheLastBit) {
    make("5:0x8badf00d");
    bytes answer = run({mpsse_pins_jtag,
                        tms_reset,
                        {0x4B, 0x00, 0x00},          // to Run-Test/Idle
                        {0x4B, 0x02, 0x01},          // to Shift-DR
                        {0x39, 0x02, 0x00, 0, 0, 0}, // 24 bits
                        {0x3B, 0x06, 0x00},          // 7 bits
                        {0x6B, 0x02, 0x83}});        // TMS 1, 1, 0 with TDI 1, read
    ASSERT_EQ(answer.size(), 5u);
    EXPECT_EQ(bytes(answer.begin(), answer.begin() + 4), (bytes{0x0d, 0xf0, 0xad, 0x16}));
    // The IDCODE's bit 31 was sampled on the first of three TMS clocks: bit 8 - 3 of the byte.
    EXPECT_TRUE(answer[4] & 0x20);
    EXPECT_EQ(chain->state(), tap_state::run_test_idle);
    // TDI followed the data bit 7, TMS the last TMS bit.
    EXPECT_EQ(engine->gpio_value() & 0x0A, 0x02);
}

TEST_F(mpsse_engine_test, BadCommandsAreEchoedAfterFA) {
    EXPECT_EQ(run({{0xAA}}), (bytes{0xFA, 0xAA}));
    EXPECT_EQ(run({{0xAB, 0x00, 0x87}}), (bytes{0xFA, 0xAB, 0xFA, 0x00}));
    EXPECT_EQ(engine->bad_commands(), 3u);
}

TEST_F(mpsse_engine_test, CommandsSplitOverWritesRunWhenComplete) {
    run({mpsse_pins_jtag, tms_reset, reset_to_shift_dr});
    const bytes read_4 = {0x39, 0x03, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    for (std::size_t i = 0; i + 1 < read_4.size(); ++i) {
        engine->write(&read_4[i], 1);
        EXPECT_EQ(engine->pending(), 0u) << "after byte " << i;
    }
    engine->write(&read_4.back(), 1);
    EXPECT_EQ(engine->take(16), (bytes{0x7f, 0x56, 0x34, 0x12}));
}

TEST_F(mpsse_engine_test, RemembersClockSettings) {
    run({{0x86, 0x1D, 0x00}, {0x8A}, {0x8D}, {0x97}, {0x85}});
    EXPECT_EQ(engine->clock_divisor(), 29u);
    EXPECT_FALSE(engine->divide_by_5());
    EXPECT_FALSE(engine->three_phase());
    EXPECT_FALSE(engine->adaptive());
    EXPECT_FALSE(engine->loopback());
    EXPECT_EQ(run({{0x8B}, {0x8C}, {0x96}, {0x84}}), bytes{});
    EXPECT_TRUE(engine->divide_by_5());
    EXPECT_TRUE(engine->three_phase());
    EXPECT_TRUE(engine->adaptive());
    EXPECT_TRUE(engine->loopback());
}

TEST_F(mpsse_engine_test, Ft2232cLacksTheHighSpeedCommands) {
    make("5:0x1234567f", false);
    EXPECT_EQ(run({{0x8A}, {0x8D}, {0x97}, {0x86, 0x05, 0x00}}),
              (bytes{0xFA, 0x8A, 0xFA, 0x8D, 0xFA, 0x97}));
    EXPECT_EQ(engine->clock_divisor(), 5u);
}

TEST_F(mpsse_engine_test, LoopbackReturnsTdi) {
    EXPECT_EQ(run({mpsse_pins_jtag, {0x84}, {0x39, 0x01, 0x00, 0xA5, 0x3C}}), (bytes{0xA5, 0x3C}));
    EXPECT_EQ(engine->clocks(), 16u);
}

TEST_F(mpsse_engine_test, ClockOnlyCommandsCountClocks) {
    run({mpsse_pins_jtag, {0x8E, 0x04}, {0x8F, 0x01, 0x00}, tms_reset});
    EXPECT_EQ(engine->clocks(), 5u + 16u + 7u);
}

TEST_F(mpsse_engine_test, NoClockReachesTheChainWithoutTckAsOutput) {
    run({{0x80, 0x08, 0x0A}, reset_to_shift_dr});
    EXPECT_EQ(engine->clocks(), 0u);
    EXPECT_EQ(chain->state(), tap_state::test_logic_reset);
}

TEST_F(mpsse_engine_test, IgnoresBytesOutsideMpsseMode) {
    engine->set_bit_mode(0x00, 0x00);
    EXPECT_EQ(run({{0xAA}}), bytes{});
}

TEST_F(mpsse_engine_test, WaitingForALevelGpiol1NeverReachesStallsUntilPurged) {
    // GPIOL1 floats high: waiting for high passes, waiting for low never ends.
    EXPECT_EQ(run({{0x88}, {0xAA}}), (bytes{0xFA, 0xAA}));
    EXPECT_EQ(run({{0x89}, {0xAA}}), bytes{});
    EXPECT_TRUE(engine->stalled());
    engine->purge_commands();
    EXPECT_EQ(run({{0xAB}}), (bytes{0xFA, 0xAB}));
}

TEST_F(mpsse_engine_test, ReadsPinsBack) {
    // Low byte: TCK, TDI low, TMS high driven; TDO (idle, pulled up) and pins 4 to 7 float high.
    // High byte: pins 12 to 15 driven with 1010, pins 8 to 11 released (their lines high).
    EXPECT_EQ(run({mpsse_pins_jtag, {0x82, 0x50, 0xF0}, {0x81}, {0x83}}), (bytes{0xFC, 0x5F}));
}

struct sideband_case {
    const char* name;
    bytes command;
    bool trst;
    bool hard_reset;
    bool debug_interrupt;
};

TEST_F(mpsse_engine_test, BusBlasterPinsDriveTheSidebandLines) {
    const sideband_case cases[] = {
        {"buffer enabled, both low", {0x82, 0x00, 0x0F}, false, false, false},
        {"buffer disabled", {0x82, 0x0C, 0x0F}, true, true, false},
        {"one enable pin low", {0x82, 0x09, 0x0F}, true, false, false},
        {"reset pins not outputs", {0x82, 0x00, 0x0C}, true, true, false},
        {"DINT pin driven low", {0x80, 0x08, 0x4B}, true, true, true},
        {"DINT pin driven high", {0x80, 0x48, 0x4B}, true, true, false},
    };
    for (const auto& c : cases) {
        make("5:0x1234567f");
        run({c.command});
        EXPECT_EQ(chain->line(chain_line::trst), c.trst) << c.name;
        EXPECT_EQ(chain->line(chain_line::hard_reset), c.hard_reset) << c.name;
        EXPECT_EQ(chain->line(chain_line::debug_interrupt), c.debug_interrupt) << c.name;
    }
}

TEST_F(mpsse_engine_test, NtrstResetsTheTaps) {
    run({mpsse_pins_jtag, tms_reset, reset_to_shift_dr});
    ASSERT_EQ(chain->state(), tap_state::shift_dr);
    run({{0x82, 0x02, 0x0F}}); // nTRST (pin 8) low through the enabled buffer
    EXPECT_EQ(chain->state(), tap_state::test_logic_reset);
    EXPECT_FALSE(chain->line(chain_line::trst));
}

TEST_F(mpsse_engine_test, WifirePinEightIsSystemReset) {
    make("5:0x1234567f", true, board_wiring::wifire);
    run({{0x82, 0x00, 0x01}});
    EXPECT_FALSE(chain->line(chain_line::hard_reset));
    EXPECT_TRUE(chain->line(chain_line::trst));
    run({{0x82, 0x01, 0x01}});
    EXPECT_TRUE(chain->line(chain_line::hard_reset));
}

// Wires that clock the chain one TCK at a time only (the default run of clocks).
class clock_by_clock_wires : public jtag_wires {
public:
    explicit clock_by_clock_wires(chain_model& chain) : inner_(chain, board_wiring::busblaster) {}
    bool clock(bool tms, bool tdi) override { return inner_.clock(tms, tdi); }
    bool tdo() override { return inner_.tdo(); }
    bool input_level(unsigned pin) override { return inner_.input_level(pin); }
    void pins_changed(std::uint16_t value, std::uint16_t direction) override {
        inner_.pins_changed(value, direction);
    }

private:
    chain_wires inner_;
};

// Byte shifts of every opcode, in Shift-DR, Shift-IR and Run-Test/Idle and with TDI or TMS not
// driven, answer what clocking the chain one TCK at a time answers, and leave the chain and the
// pins the same.
TEST_F(mpsse_engine_test, ByteShiftsMatchClockingOneTckAtATime) {
    const std::string chain_text = "5:0x1234567f,4:none,7:0x0bad1001";
    const auto by_clock_chain = chain_model::from_configs(parse_chain_description(chain_text));
    clock_by_clock_wires by_clock_wires(*by_clock_chain);
    mpsse_engine by_clock(&by_clock_wires, true);
    by_clock.set_bit_mode(0x02, 0x00);
    const bytes to_idle = {0x4B, 0x00, 0x00};           // one clock with TMS low
    const bytes idle_to_shift_dr = {0x4B, 0x02, 0x01};  // TMS 1, 0, 0
    const bytes idle_to_shift_ir = {0x4B, 0x03, 0x03};  // TMS 1, 1, 0, 0
    const bytes shift_to_idle = {0x6B, 0x02, 0x03};     // TMS 1, 1, 0, reading the last bit
    const bytes pins_tdi_floating = {0x80, 0x08, 0x09}; // TDI not an output
    const bytes pins_tms_floating = {0x80, 0x08, 0x03}; // TMS not an output
    const std::uint8_t opcodes[] = {0x10, 0x11, 0x18, 0x19, 0x20, 0x24, 0x28, 0x2C,
                                    0x30, 0x31, 0x34, 0x35, 0x38, 0x39, 0x3C, 0x3D};
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<std::uint8_t>(seed >> 16);
    };
    const auto both = [&](const bytes& command) {
        engine->write(command.data(), command.size());
        by_clock.write(command.data(), command.size());
    };
    both(mpsse_pins_jtag);
    both(tms_reset);
    both(to_idle);
    for (int round = 0; round < 300; ++round) {
        const int where = round % 5;
        if (where == 1) {
            both(idle_to_shift_dr);
        } else if (where == 2) {
            both(idle_to_shift_ir);
        } else if (where == 3) {
            both(pins_tdi_floating);
            both(idle_to_shift_dr);
        }
        const std::uint8_t op = opcodes[next() % std::size(opcodes)];
        const std::size_t count = 1 + next() % 12;
        bytes command = {op, static_cast<std::uint8_t>(count - 1), 0x00};
        if (op & 0x10) {
            for (std::size_t i = 0; i < count; ++i) {
                command.push_back(next());
            }
        }
        if (where == 4) {
            both(pins_tms_floating);
        }
        both(command);
        both(mpsse_pins_jtag);
        if (where != 0 && where != 4) {
            both(shift_to_idle);
        } else {
            both(tms_reset);
            both(to_idle);
        }
        SCOPED_TRACE(testing::Message() << "round " << round << " opcode " << int(op));
        ASSERT_EQ(engine->take(engine->pending()), by_clock.take(by_clock.pending()));
        ASSERT_EQ(engine->clocks(), by_clock.clocks());
        ASSERT_EQ(engine->gpio_value(), by_clock.gpio_value());
        ASSERT_EQ(chain->state(), by_clock_chain->state());
        ASSERT_EQ(chain->statistics().clocks, by_clock_chain->statistics().clocks);
        for (std::size_t d = 0; d < 3; ++d) {
            ASSERT_EQ(chain->device_at(d)->instruction(),
                      by_clock_chain->device_at(d)->instruction());
        }
    }
}

} // namespace
} // namespace xq_testing
