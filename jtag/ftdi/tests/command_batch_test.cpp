/*
 * Checks the encoding of JTAG operations into MPSSE commands and the decoding of the chip's
 * replies, without a probe. Short cases compare literal bytes; wider ones compare with an
 * independent model, either the TAP controller below or a Python script whose output is parsed
 * line by line. The model's state numbers must agree with jtag_state, because the move tests cast
 * between the two.
 */
#include "jtag/ftdi/command_batch.h"

#include "foundation/tests/support/python_script.h"
#include "jtag/tests/support/recording_comms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <queue>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using ftdi::byte_vector;
using ftdi::jtag_state;
using jtag_test::bytes_of;

// IEEE 1149.1 TAP controller, written out independently of the encoder's table.
enum class tap : int {
    // The first six stand in the order of jtag_state's values 0 to 5, which the move tests cast
    // directly; the states after them are only passed through. Inserting or reordering among the
    // first six would break those casts.
    test_logic_reset,
    run_test_idle,
    pause_dr,
    pause_ir,
    shift_dr,
    shift_ir,
    select_dr,
    capture_dr,
    exit1_dr,
    exit2_dr,
    update_dr,
    select_ir,
    capture_ir,
    exit1_ir,
    exit2_ir,
    update_ir,
};

// The state after one TCK with the given TMS level. All sixteen states have a case, so the return
// after the switch only serves values outside the enumeration.
tap next(tap state, bool tms) {
    switch (state) {
    case tap::test_logic_reset:
        return tms ? tap::test_logic_reset : tap::run_test_idle;
    case tap::run_test_idle:
        return tms ? tap::select_dr : tap::run_test_idle;
    case tap::select_dr:
        return tms ? tap::select_ir : tap::capture_dr;
    case tap::capture_dr:
        return tms ? tap::exit1_dr : tap::shift_dr;
    case tap::shift_dr:
        return tms ? tap::exit1_dr : tap::shift_dr;
    case tap::exit1_dr:
        return tms ? tap::update_dr : tap::pause_dr;
    case tap::pause_dr:
        return tms ? tap::exit2_dr : tap::pause_dr;
    case tap::exit2_dr:
        return tms ? tap::update_dr : tap::shift_dr;
    case tap::update_dr:
        return tms ? tap::select_dr : tap::run_test_idle;
    case tap::select_ir:
        return tms ? tap::test_logic_reset : tap::capture_ir;
    case tap::capture_ir:
        return tms ? tap::exit1_ir : tap::shift_ir;
    case tap::shift_ir:
        return tms ? tap::exit1_ir : tap::shift_ir;
    case tap::exit1_ir:
        return tms ? tap::update_ir : tap::pause_ir;
    case tap::pause_ir:
        return tms ? tap::exit2_ir : tap::pause_ir;
    case tap::exit2_ir:
        return tms ? tap::update_ir : tap::shift_ir;
    case tap::update_ir:
        return tms ? tap::select_dr : tap::run_test_idle;
    }
    return state;
}

// Fewest clocks (at least one) from one state to another.
int shortest_path(tap from, tap to) {
    // A breadth-first search that starts from the two successors at distance 1, not from the
    // origin at 0. A state's distance to itself is therefore a real round trip: 1 for Pause-DR,
    // which stays put with TMS low.
    std::map<tap, int> distance;
    std::queue<tap> open;
    for (bool tms : {false, true}) {
        const tap first = next(from, tms);
        if (distance.emplace(first, 1).second) {
            open.push(first);
        }
    }
    while (!open.empty()) {
        const tap state = open.front();
        open.pop();
        for (bool tms : {false, true}) {
            const tap following = next(state, tms);
            // emplace refuses a state already seen, so the first and shortest distance stands and
            // each state is queued once.
            if (distance.emplace(following, distance[state] + 1).second) {
                open.push(following);
            }
        }
    }
    return distance.at(to);
}

// Words run from the least significant upwards, with bit 0 of the first word shifted first.
zel::bitstream bits(std::uint32_t length, std::vector<std::uint32_t> words) {
    return zel::bitstream(std::move(words), length, false);
}

TEST(device_type, names) {
    EXPECT_EQ("FT2232C", ftdi::device_type_name(ftdi::device_type::ft2232c));
    EXPECT_EQ("FT2232H", ftdi::device_type_name(ftdi::device_type::ft2232h));
    EXPECT_EQ("FT4232H", ftdi::device_type_name(ftdi::device_type::ft4232h));
    // Values outside the enumeration are printed as numbers; the -1 below shows that the sign is
    // kept.
    EXPECT_EQ("<unknown device_type:7>", ftdi::device_type_name(static_cast<ftdi::device_type>(7)));
    std::ostringstream out;
    out << static_cast<ftdi::device_type>(-1) << ' ' << ftdi::device_type::ft2232h;
    EXPECT_EQ("<unknown device_type:-1> FT2232H", out.str());
}

TEST(clock_divisor, examples) {
    struct example {
        ftdi::device_type type;
        std::uint32_t requested;
        std::uint16_t divisor;
        std::uint32_t actual;
    };
    // The frequency is base / (2 * (divisor + 1)), with a base of 12 MHz for the FT2232C and 60
    // MHz for the other two. A request of 7 MHz at 60 MHz takes divisor 4 for 6 MHz, as divisor 3
    // would give 7.5 MHz, above the request. A request of 0 cannot be met and gets the largest
    // divisor: 60000000 / 131072 is 457 after truncation.
    const example examples[] = {
        {ftdi::device_type::ft2232h, 15000000, 1, 15000000},
        {ftdi::device_type::ft4232h, 15000000, 1, 15000000},
        {ftdi::device_type::ft2232c, 15000000, 0, 6000000},
        {ftdi::device_type::ft2232h, 1000000, 29, 1000000},
        {ftdi::device_type::ft2232c, 1000000, 5, 1000000},
        {ftdi::device_type::ft2232h, 7000000, 4, 6000000},
        {ftdi::device_type::ft2232h, 0, 65535, 457},
        {ftdi::device_type::ft2232c, 0, 65535, 91},
        {ftdi::device_type::ft2232h, 4294967295u, 0, 30000000},
    };
    for (const auto& e : examples) {
        const ftdi::clock_setting setting = ftdi::clock_divisor(e.type, e.requested);
        EXPECT_EQ(e.divisor, setting.divisor) << e.requested;
        EXPECT_EQ(e.actual, setting.frequency) << e.requested;
    }
}

TEST(clock_divisor, smallest_divisor_not_above_request_agrees_with_a_search) {
    // Chosen around the limits: 457 Hz is the slowest clock of the 60 MHz base, and 6 MHz and 30
    // MHz are the fastest of the two bases.
    const std::vector<std::uint32_t> requests = {1,       456,     457,      458,     1000,
                                                 99999,   100000,  333333,   2500000, 5999999,
                                                 6000000, 6000001, 29999999, 30000000};
    std::string arguments;
    for (auto r : requests) {
        arguments += std::to_string(r) + " ";
    }
    // Tries the divisors from 0 upwards and takes the first whose truncated frequency does not
    // exceed the request, or 65535 when none qualifies. It prints the 12 MHz results before the 60
    // MHz ones.
    const std::string script = R"(
import sys
for base in (12000000, 60000000):
    for hz in map(int, sys.argv[1].split()):
        d = next((d for d in range(65536) if base // (2 * (d + 1)) <= hz), 65535)
        print(d, base // (2 * (d + 1)))
)";
    std::istringstream expected(test_support::run_python(script, {arguments}));
    // The types must follow the script's order of bases, since results are matched by position
    // only.
    for (auto type : {ftdi::device_type::ft2232c, ftdi::device_type::ft2232h}) {
        for (auto hz : requests) {
            unsigned divisor = 0;
            std::uint32_t actual = 0;
            // If the script printed too few lines, both values stay 0, and the frequency
            // comparison fails because no real setting runs at 0 Hz.
            expected >> divisor >> actual;
            const ftdi::clock_setting setting = ftdi::clock_divisor(type, hz);
            EXPECT_EQ(divisor, setting.divisor) << hz;
            EXPECT_EQ(actual, setting.frequency) << hz;
        }
    }
}

TEST(encoders, clock_divisor_and_gpio_commands) {
    // The divisor follows the opcode with its low byte first.
    EXPECT_EQ(bytes_of("86 1d 00"), ftdi::clock_divisor_command(29));
    EXPECT_EQ(bytes_of("86 ff ff"), ftdi::clock_divisor_command(65535));
    EXPECT_EQ(bytes_of("86 34 12"), ftdi::clock_divisor_command(0x1234));
    // The first argument is the direction and the second the value. Each half is sent as opcode,
    // value, direction: 80 for the low byte, 82 for the high one. The next case shows the JTAG
    // pins being forced: with direction 0 and value 0xffff, the low direction still comes out as
    // 0b and value bits 0 to 2 as zeros.
    EXPECT_EQ(bytes_of("80 08 fb 82 0f 0f"), ftdi::gpio_command(0x0ffb, 0x0f08));
    EXPECT_EQ(bytes_of("80 f8 0b 82 ff 00"), ftdi::gpio_command(0, 0xffff));
    EXPECT_EQ(bytes_of("80 08 8b 82 01 01"), ftdi::gpio_command(0x018b, 0x0108));
}

TEST(encoders, tms_command) {
    // One command holds 1 to 7 TMS bits, so counts of 0 and 8 give no bytes at all.
    EXPECT_TRUE(ftdi::tms_command(0, 0x7f, false).empty());
    EXPECT_TRUE(ftdi::tms_command(8, 0x7f, true).empty());
    EXPECT_EQ(bytes_of("4b 00 01"), ftdi::tms_command(1, 0x01, false));
    EXPECT_EQ(bytes_of("4b 06 7f"), ftdi::tms_command(7, 0x7f, false));
    // The second byte is the clock count less one. In 0x83 the low bits clock TMS as 1, 1, 0, and
    // bit 7 is the TDI level held meanwhile. Opcode 6b samples TDO as well, which 4b does not.
    EXPECT_EQ(bytes_of("6b 02 83"), ftdi::tms_command(3, 0x83, true));
}

TEST(move_state, every_table_entry_reaches_its_state_by_the_documented_path) {
    // Entries that are deliberately not the shortest way round.
    const std::map<std::pair<int, int>, int> longer = {
        {{1, 1}, 5}, // Run-Test/Idle idles five clocks
        {{2, 2}, 6}, // a Pause state goes round through Update and Capture
        {{3, 3}, 7},
        {{5, 1}, 4}, // Shift-IR to Run-Test/Idle idles one clock more
    };
    for (int from = 0; from < 6; ++from) {
        for (int to = 0; to < 6; ++to) {
            SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
            const auto move = ftdi::move_state(static_cast<jtag_state>(from),
                                               static_cast<jtag_state>(to), 0, false);
            // Between Shift states, the same one included, the expected answer is an empty move.
            const bool shift_to_shift = from >= 4 && to >= 4;
            if (shift_to_shift) {
                EXPECT_EQ(0u, move.clocks);
                EXPECT_TRUE(move.bytes.empty());
                continue;
            }
            const auto found = longer.find({from, to});
            // Every pair not listed as an exception must take the fewest clocks the TAP model
            // allows.
            const int expected = found != longer.end()
                                     ? found->second
                                     : shortest_path(static_cast<tap>(from), static_cast<tap>(to));
            ASSERT_EQ(static_cast<std::uint32_t>(expected), move.clocks);
            // Even the longest move, 7 clocks, fits one three-byte command. The assertion stops
            // the test before the bytes are indexed.
            ASSERT_EQ(3u, move.bytes.size());
            EXPECT_EQ(0x4B, move.bytes[0]);
            EXPECT_EQ(expected - 1, move.bytes[1]);
            tap state = static_cast<tap>(from);
            // Replays the TMS bits on the model, lowest bit first as the chip sends them, to prove
            // that the path ends in the target and not merely that its length is right.
            for (int clock = 0; clock < expected; ++clock) {
                state = next(state, (move.bytes[2] >> clock) & 1);
            }
            EXPECT_EQ(static_cast<tap>(to), state);
            // Bit 7 holds TDI, which was passed as 0.
            EXPECT_EQ(0, move.bytes[2] & 0x80);
        }
    }
}

TEST(move_state, tdi_read_and_unknown_origin) {
    // Shift-DR passes Exit1 and Update to Run-Test/Idle with TMS 1, 1, 0, which is 0x03; TDI at 1
    // adds 0x80.
    auto move = ftdi::move_state(jtag_state::shift_dr, jtag_state::run_test_idle, 1, true);
    EXPECT_EQ(bytes_of("6b 02 83"), move.bytes);
    // From an unknown state, seven clocks with TMS high come first, since five already reach
    // Test-Logic-Reset from anywhere.
    move = ftdi::move_state(jtag_state::unknown, jtag_state::test_logic_reset, 0, false);
    EXPECT_EQ(bytes_of("4b 06 7f"), move.bytes);
    EXPECT_EQ(7u, move.clocks);
    move = ftdi::move_state(jtag_state::unknown, jtag_state::run_test_idle, 0, false);
    EXPECT_EQ(bytes_of("4b 06 7f 4b 00 00"), move.bytes);
    // When a second command follows the reset, clocks counts that command alone: 1 here, although
    // 8 clocks are sent. In the next case TDI likewise appears only in the second command, as 0x86
    // and not in 0x7f.
    EXPECT_EQ(1u, move.clocks);
    move = ftdi::move_state(jtag_state::unknown, jtag_state::shift_ir, 1, false);
    EXPECT_EQ(bytes_of("4b 06 7f 4b 04 86"), move.bytes);
    EXPECT_EQ(5u, move.clocks);
}

TEST(move_state, bad_states_are_refused_target_first) {
    const auto message = [](int from, int to) -> std::string {
        try {
            ftdi::move_state(static_cast<jtag_state>(from), static_cast<jtag_state>(to), 0, false);
        } catch (const std::logic_error& e) {
            return e.what();
        }
        // Returned when nothing was thrown, so that the comparison with the expected message
        // fails.
        return "no error";
    };
    EXPECT_EQ("Bad new jtag state for state machine", message(1, 6));
    // Both states are bad here, and the message shows that the target is checked before the
    // origin.
    EXPECT_EQ("Bad new jtag state for state machine", message(9, 7));
    EXPECT_EQ("Bad new jtag state for state machine", message(1, -1));
    EXPECT_EQ("Bad current jtag state for state machine", message(7, 1));
    EXPECT_EQ("Bad current jtag state for state machine", message(-1, 1));
}

TEST(shift_command, lengths_and_last_bit) {
    // 1 bit: nothing shifted, the bit goes with the TMS move.
    auto shift = ftdi::shift_command(1, bits(1, {1}), 0x19);
    EXPECT_TRUE(shift.bytes.empty());
    EXPECT_EQ(1u, shift.last_bit);
    shift = ftdi::shift_command(8, bits(8, {0xA5}), 0x19);
    // The last bit is always held back for the TMS move that leaves the Shift state. Of the 8 bits
    // of 0xA5, seven go out as 0x25 in a bit command, whose length byte is 7 - 1 and whose opcode
    // is the given one with bit 1 set; the top bit becomes last_bit.
    EXPECT_EQ(bytes_of("1b 06 25"), shift.bytes);
    EXPECT_EQ(1u, shift.last_bit);
    shift = ftdi::shift_command(9, bits(9, {0x0A5}), 0x39);
    // Nine bits are one whole byte plus the last bit, so no bit command is needed. The two length
    // bytes hold the byte count less one, low byte first.
    EXPECT_EQ(bytes_of("39 00 00 a5"), shift.bytes);
    EXPECT_EQ(0u, shift.last_bit);
    shift = ftdi::shift_command(17, bits(17, {0x1BEEF}), 0x19);
    EXPECT_EQ(bytes_of("19 01 00 ef be"), shift.bytes);
    EXPECT_EQ(1u, shift.last_bit);
    // Bits the value does not hold are zeros.
    shift = ftdi::shift_command(12, bits(4, {0xF}), 0x19);
    // Of 12 bits, 11 are shifted: one byte, 0x0f, then three zero bits with length byte 02.
    EXPECT_EQ(bytes_of("19 00 00 0f 1b 02 00"), shift.bytes);
    EXPECT_EQ(0u, shift.last_bit);
    EXPECT_TRUE(ftdi::shift_command(0, bits(0, {}), 0x19).bytes.empty());
}

TEST(shift_command, more_than_one_byte_command_can_carry_is_split) {
    const std::uint32_t n = 65536 * 8 + 10; // 65537 whole bytes and one bit to shift
    // A repeating 0x5A makes every whole byte alike, so the expected bytes do not depend on where
    // the split falls.
    std::vector<std::uint32_t> words((n + 31) / 32, 0x5A5A5A5A);
    const auto shift = ftdi::shift_command(n, bits(n, words), 0x39);
    // A full command of 65536 bytes, a second one carrying a single byte, and a bit command for
    // the remaining bit. The full command's length field is ff ff, as 65536 - 1.
    ASSERT_EQ(3u + 65536 + 3 + 1 + 3, shift.bytes.size());
    EXPECT_EQ(bytes_of("39 ff ff"), byte_vector(shift.bytes.begin(), shift.bytes.begin() + 3));
    EXPECT_EQ(bytes_of("39 00 00 5a 3b 00 00"),
              byte_vector(shift.bytes.begin() + 3 + 65536, shift.bytes.end()));
    // The value's top byte holds two bits, 0b10: the first is shifted, the second is the last.
    EXPECT_EQ(1u, shift.last_bit);
}

TEST(scans, literal_encodings) {
    ftdi::command_batch batch;
    ftdi::append_write_scan(batch, ftdi::data_register, bits(1, {1}));
    // Run-Test/Idle to Shift-DR is TMS 1, 0, 0, sent as 01. A single bit needs no shift command;
    // it travels as TDI in the closing move, 0x83.
    EXPECT_EQ(bytes_of("4b 02 01 4b 02 83"), batch.commands);
    EXPECT_TRUE(batch.reads.empty());

    batch = {};
    EXPECT_EQ(0u, ftdi::append_read_scan(batch, ftdi::data_register, bits(9, {0x1C3})));
    EXPECT_EQ(bytes_of("4b 02 01 39 00 00 c3 6b 02 83"), batch.commands);
    ASSERT_EQ(1u, batch.reads.size());
    EXPECT_EQ(9u, batch.reads[0].bit_count);
    // One reply byte for the whole byte shifted and one for the closing move, which samples the
    // ninth bit.
    EXPECT_EQ(2u, batch.reads[0].byte_count);
    EXPECT_EQ(3u, batch.reads[0].tms_clocks);
    // Appending only records the read; its result stays empty until a reply is decoded.
    EXPECT_EQ(0u, batch.reads[0].result.length());

    batch = {};
    ftdi::append_read_scan(batch, ftdi::data_register, bits(32, {0xF1234567}));
    // The 31 bits before the last are three bytes and seven bits. The top byte 0xF1 gives 0x71
    // without its bit 7, and that bit travels in the closing 0x83. The replies are three bytes,
    // one for the bit command and one for the move.
    EXPECT_EQ(bytes_of("4b 02 01 39 02 00 67 45 23 3b 06 71 6b 02 83"), batch.commands);
    EXPECT_EQ(5u, batch.reads[0].byte_count);

    batch = {};
    ftdi::append_read_scan(batch, ftdi::instruction_register, bits(5, {0x01}));
    // The way into Shift-IR needs one more clock than for DR, and the closing move idles once
    // more. tms_clocks records that 4, because it decides where the last bit sits in the reply.
    EXPECT_EQ(bytes_of("4b 03 03 3b 03 01 6b 03 03"), batch.commands);
    EXPECT_EQ(4u, batch.reads[0].tms_clocks);
    EXPECT_EQ(2u, batch.reads[0].byte_count);
}

TEST(scans, reads_are_numbered_in_order_and_write_scans_add_none) {
    ftdi::command_batch batch;
    EXPECT_EQ(0u, ftdi::append_read_scan(batch, ftdi::instruction_register, bits(4, {2})));
    ftdi::append_write_scan(batch, ftdi::data_register, bits(32, {7}));
    ftdi::append_idle_clocks(batch, 3);
    // The returned number is the read's index in batch.reads, so the write scan and idle clocks in
    // between leave no gap.
    EXPECT_EQ(1u, ftdi::append_read_scan(batch, ftdi::data_register, bits(32, {7})));
    ASSERT_EQ(2u, batch.reads.size());
    EXPECT_EQ(4u, batch.reads[0].bit_count);
    EXPECT_EQ(32u, batch.reads[1].bit_count);
}

TEST(scans, bytes_written_per_dr_scan) {
    // Enter (3) + byte command (3 + bytes) + bit command (3) + closing move (3).
    const struct {
        // A scan of 33 bits is shorter than one of 32: its first 32 bits are four whole bytes and
        // need no bit command, giving 3 + 3 + 4 + 3 = 13 instead of 15. Two bits need no byte
        // command, giving 9. Reading changes the opcodes but not the size.
        std::uint32_t bits;
        bool read;
        std::size_t bytes;
    } cases[] = {{32, true, 15},     {32, false, 15}, {4096, true, 523},
                 {4096, false, 523}, {33, true, 13},  {2, true, 9}};
    for (const auto& c : cases) {
        ftdi::command_batch batch;
        const zel::bitstream value(std::vector<std::uint32_t>((c.bits + 31) / 32, 0xFFFFFFFF),
                                   c.bits, false);
        if (c.read) {
            ftdi::append_read_scan(batch, ftdi::data_register, value);
        } else {
            ftdi::append_write_scan(batch, ftdi::data_register, value);
        }
        EXPECT_EQ(c.bytes, batch.commands.size()) << c.bits << (c.read ? " read" : " write");
    }
}

TEST(scans, empty_value_is_refused) {
    ftdi::command_batch batch;
    EXPECT_THROW(ftdi::append_write_scan(batch, ftdi::data_register, zel::bitstream()),
                 std::logic_error);
    EXPECT_THROW(ftdi::append_read_scan(batch, ftdi::data_register, zel::bitstream()),
                 std::logic_error);
    // The refusal comes before anything is appended, so a batch stays usable after the exception.
    EXPECT_TRUE(batch.commands.empty());
    EXPECT_TRUE(batch.reads.empty());
}

TEST(idle_clocks, in_commands_of_at_most_seven) {
    const struct {
        std::uint32_t count;
        const char* bytes;
    } cases[] = {{0, ""},
                 {1, "4b 00 00"},
                 {7, "4b 06 00"},
                 {8, "4b 06 00 4b 00 00"},
                 {16, "4b 06 00 4b 06 00 4b 01 00"}};
    for (const auto& c : cases) {
        ftdi::command_batch batch;
        // TMS stays low, which keeps the TAP in Run-Test/Idle, and each command carries at most 7
        // clocks: 16 become 7 + 7 + 2.
        ftdi::append_idle_clocks(batch, c.count);
        EXPECT_EQ(bytes_of(c.bytes), batch.commands) << c.count;
    }
}

TEST(read_back_bytes, counts) {
    // One byte for each full eight of the first n - 1 bits, one for any remainder and one for the
    // closing move. For 10 bits, the first nine give 1 + 1 and the move one more, so 3; an empty
    // read has no reply.
    const std::map<std::uint32_t, std::uint32_t> cases = {
        {0, 0}, {1, 1}, {2, 2}, {8, 2}, {9, 2}, {10, 3}, {32, 5}, {33, 5}, {4096, 513}};
    for (const auto& c : cases) {
        EXPECT_EQ(c.second, ftdi::read_back_bytes(c.first)) << c.first;
    }
}

TEST(decode_read, literal_cases) {
    // 1-bit IR read: bit 4 of the single byte (8 - 4 clocks).
    EXPECT_EQ(bits(1, {1}), ftdi::decode_read(1, 4, {0x10}));
    // The complement of the case above: every bit but bit 4 is set, so a decoder looking at any
    // other bit would return 1.
    EXPECT_EQ(bits(1, {0}), ftdi::decode_read(1, 4, {0xEF}));
    // 9-bit DR read: the ninth bit is bit 5 of the second byte.
    EXPECT_EQ(bits(9, {0x1A5}), ftdi::decode_read(9, 3, {0xA5, 0x20}));
    // With 3 clocks the last bit lies at 8 - 3 = 5. 0xDF has only that bit clear, so the noise
    // around it must not count.
    EXPECT_EQ(bits(9, {0x0A5}), ftdi::decode_read(9, 3, {0xA5, 0xDF}));
    // 32-bit DR read: bits 24 to 30 are the top seven bits of reply byte 3.
    EXPECT_EQ(bits(32, {0xF3112233}), ftdi::decode_read(32, 3, {0x33, 0x22, 0x11, 0xE6, 0x20}));
}

TEST(decode_read, replies_built_as_the_chip_shifts_them) {
    // The chip shifts each sampled TDO bit into bit 7 of a register that shifts right, and
    // returns the register at the end of each byte, bit-mode or TMS command.
    const std::string script = R"(
import random, sys
random.seed(int(sys.argv[1]))
for n in (1, 2, 7, 8, 9, 10, 31, 32, 33, 4096):
    for t in (3, 4):
        tdo = [random.randint(0, 1) for _ in range(n)]
        value = sum(b << i for i, b in enumerate(tdo))
        reply = []
        full, rest = (n - 1) // 8, (n - 1) % 8
        for k in range(full):
            reply.append(sum(tdo[8 * k + i] << i for i in range(8)))
        def shifted(samples):
            register = 0
            for b in samples:
                register = (register >> 1) | (b << 7)
            return register
        if rest:
            reply.append(shifted(tdo[8 * full:8 * full + rest]))
        # The closing move samples the last bit on its first clock; later clocks sample noise.
        reply.append(shifted([tdo[-1]] + [random.randint(0, 1) for _ in range(t - 1)]))
        print(n, t, format(value, 'x'), ' '.join('%02x' % b for b in reply))
)";
    // The argument is the random seed; a fixed one makes the same replies on every run.
    std::istringstream lines(test_support::run_python(script, {"1234"}));
    std::string line;
    // Ten lengths with two clock counts, 3 and 4, make 20 lines. Without this count, a script that
    // printed nothing would let the test pass.
    int checked = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::uint32_t n = 0, t = 0;
        std::string value_hex;
        fields >> n >> t >> value_hex;
        std::string rest_of_line;
        std::getline(fields, rest_of_line);
        const byte_vector reply = bytes_of(rest_of_line);
        // Also ties the script's reply length to read_back_bytes, and stops before a wrongly sized
        // reply is decoded.
        ASSERT_EQ(ftdi::read_back_bytes(n), reply.size()) << line;
        std::vector<std::uint32_t> words((n + 31) / 32, 0);
        for (std::size_t digit = 0; digit < value_hex.size(); ++digit) {
            // Digits are taken from the end of the text, least significant first, eight to a word:
            // digit 9 goes to bits 4 to 7 of words[1]. Leading zeros that the script does not
            // print remain as the zeros set above.
            const std::size_t position = value_hex.size() - 1 - digit;
            const std::uint32_t nibble = std::stoul(value_hex.substr(position, 1), nullptr, 16);
            words[digit / 8] |= nibble << (4 * (digit % 8));
        }
        EXPECT_EQ(bits(n, words), ftdi::decode_read(n, t, reply)) << line;
        ++checked;
    }
    EXPECT_EQ(20, checked);
}

TEST(decode_read, short_reply_and_bad_clock_count_are_refused) {
    try {
        // A 32-bit read needs five bytes, so four are one too few.
        ftdi::decode_read(32, 3, {1, 2, 3, 4});
        FAIL() << "no error";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ("Not enough bytes to decode output", e.what());
    }
    EXPECT_THROW(ftdi::decode_read(1, 3, {}), std::logic_error);
    // Two bytes are enough for 8 bits, so only the clock count can be refused here: one TMS reply
    // byte has room for 1 to 8 samples.
    EXPECT_THROW(ftdi::decode_read(8, 0, {0, 0}), std::logic_error);
    EXPECT_THROW(ftdi::decode_read(8, 9, {0, 0}), std::logic_error);
    // More bytes than the read needs: the surplus is not looked at.
    EXPECT_EQ(bits(1, {1}), ftdi::decode_read(1, 3, {0x20, 0x00}));
}

} // namespace
