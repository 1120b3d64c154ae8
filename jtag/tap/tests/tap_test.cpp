/*
 * Checks how scan bits are laid out in 32-bit words and padded for a chain of TAPs, then what the
 * TAP base classes do by default. Two test TAPs stand in for hardware: one records the scans it is
 * asked for, the other shifts them through a simulated chain. Tests on the recorder inspect the
 * scans that ir_dr_scan issues and the reset callbacks. Tests on the model send a value through
 * padding, shifting and cutting, and compare it with the state of the simulated devices. Both TAPs
 * pass resets on to the registered observers.
 */
#include "jtag/tap/tap.h"

#include "foundation/tests/support/thrown_message.h"
#include "testing/jtag_chain/chain_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

using test_support::message_of;

// One scan_sequence call as the recorder saw it. The input is copied so that a test can still read
// it after the caller's buffer is gone. It is empty when the caller passed null. For the output,
// only the presence of a buffer is kept.
struct recorded_scan {
    unsigned position;
    int type;
    unsigned bits;
    unsigned quantity;
    std::vector<std::uint32_t> in;
    bool has_out;
    bool select;
};

// Records the scans that reach it.
class recording_tap : public dumb_tap {
public:
    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override {
        std::vector<std::uint32_t> words;
        if (in != nullptr) {
            // Each of the quantity items takes a whole number of words, so a 34-bit scan with
            // quantity 1 copies two words. The caller's buffer must be at least that long.
            words.assign(in, in + scan_data::word_count(bits) * quantity);
        }
        // The output buffer is not written, so a caller gets back whatever it held before the
        // scan.
        scans.push_back({position, type, bits, quantity, words, out != nullptr, select});
    }
    void tap_reset(int mode) override { notify_reset_observers(mode); }

    std::vector<recorded_scan> scans;
};

// A dumb_tap that scans a chain model in process, extending scans in select mode with the
// shared helpers. It is what every chain-extending TAP does, so the helpers are checked here
// against the physical shift model.
class model_backed_tap : public dumb_tap {
public:
    // Keeps a reference, so the chain must outlive this TAP.
    explicit model_backed_tap(xq_testing::chain_model& chain) : chain_(chain) {
        std::vector<std::uint8_t> lengths;
        for (unsigned n : chain.ir_lengths()) {
            // Lengths are stored as bytes, so an IR longer than 255 bits would wrap here.
            lengths.push_back(static_cast<std::uint8_t>(n));
        }
        // Select-mode padding is computed from these lengths. They must match the model's, or the
        // value would land in a neighbour's register.
        set_ir_lengths(lengths);
    }

    void scan_sequence(unsigned position, int type, unsigned bits, unsigned quantity,
                       const std::uint32_t* in, std::uint32_t* out, bool select) override {
        // A failed ASSERT leaves only this function: the test goes on with a recorded failure and
        // an untouched output buffer.
        ASSERT_EQ(quantity, 1u);
        const bool ir = type == scan_kind::ir_scan;
        // Without select there is no padding: the caller's bits then go to the chain as they are
        // and must span all its registers themselves.
        const scan_data::chain_padding padding =
            select ? scan_data::select_padding(ir_lengths(), position, ir)
                   : scan_data::chain_padding();
        const scan_data::bit_string tdi = scan_data::pad(in, bits, padding);
        // Shifting gives one bit out for each bit in, so the capture has the padded length, not
        // the caller's.
        scan_data::bit_string tdo(tdi.size);
        if (ir) {
            chain_.shift_ir(tdi.size, tdi.words.data(), tdo.words.data());
        } else {
            chain_.shift_dr(tdi.size, tdi.words.data(), tdo.words.data());
        }
        // Drops the bits that came from the other TAPs, leaving the addressed TAP's bits starting
        // at bit 0.
        if (out != nullptr) {
            scan_data::cut(tdo.words.data(), tdo.size, bits, padding, out);
        }
    }
    void tap_reset(int mode) override {
        // The model is reset before the observers run, so an observer that scans finds the chain
        // already in its reset state.
        chain_.trst();
        notify_reset_observers(mode);
    }

private:
    xq_testing::chain_model& chain_;
};

TEST(scan_data, layout_helpers) {
    EXPECT_EQ(scan_data::word_count(0), 0u);
    EXPECT_EQ(scan_data::word_count(1), 1u);
    EXPECT_EQ(scan_data::word_count(32), 1u);
    EXPECT_EQ(scan_data::word_count(33), 2u);
    EXPECT_EQ(scan_data::word_count(64), 2u);

    std::uint32_t words[2] = {0, 0};
    scan_data::set_bit(words, 0, true);
    // Bit 33 is bit 1 of word 1 and bit 63 is bit 31 of the same word, which together give
    // 0x80000002. Clearing bit 33 must leave bit 63 alone.
    scan_data::set_bit(words, 33, true);
    scan_data::set_bit(words, 63, true);
    EXPECT_EQ(words[0], 0x00000001u);
    EXPECT_EQ(words[1], 0x80000002u);
    EXPECT_TRUE(scan_data::get_bit(words, 33));
    EXPECT_FALSE(scan_data::get_bit(words, 32));
    scan_data::set_bit(words, 33, false);
    EXPECT_EQ(words[1], 0x80000000u);
}

TEST(scan_data, instruction_bits_of_any_ir_length) {
    const struct {
        std::size_t ir_bits;
        std::vector<std::uint32_t> words;
    } cases[] = {
        {0, {0}}, {5, {0x15}}, {32, {0xDEADBEF5}}, {40, {0xDEADBEF5, 0}}, {70, {0xDEADBEF5, 0, 0}},
    };
    for (const auto& c : cases) {
        const scan_data::bit_string ir = scan_data::instruction_bits(0xDEADBEF5, c.ir_bits);
        EXPECT_EQ(ir.size, c.ir_bits);
        EXPECT_EQ(ir.words, c.words) << c.ir_bits;
    }
}

// IR lengths 4, 5, 3; TAP 1 addressed with 0x15: TAP 0's four ones first (bits 0-3), the five
// value bits (4-8), TAP 2's three ones last (9-11): 0b111'10101'1111.
TEST(scan_data, pad_and_cut_in_chain_order) {
    const std::vector<std::uint8_t> lengths = {4, 5, 3};
    const std::uint32_t value = 0x15;
    // The low padding is the sum of the IR lengths before the position, the high padding the sum
    // of those after it.
    const scan_data::chain_padding ir = scan_data::ir_padding(lengths, 1);
    EXPECT_EQ(ir.low, 4u);
    EXPECT_EQ(ir.high, 3u);
    const scan_data::bit_string chain = scan_data::pad(&value, 5, ir);
    EXPECT_EQ(chain.size, 12u);
    EXPECT_EQ(chain.words[0], 0xF5Fu);

    // DR: one bypass bit per other TAP, zeros.
    const scan_data::chain_padding dr = scan_data::dr_padding(lengths, 2);
    EXPECT_EQ(dr.low, 2u);
    EXPECT_EQ(dr.high, 0u);
    // 33 ones moved up by two bypass bits fill bits 2 to 34: word 0 loses its two lowest bits and
    // word 1 holds three ones, 0x7.
    const std::uint32_t data[2] = {0xFFFFFFFFu, 0x1u};
    const scan_data::bit_string dr_chain = scan_data::pad(data, 33, dr);
    EXPECT_EQ(dr_chain.size, 35u);
    EXPECT_EQ(dr_chain.words[0], 0xFFFFFFFCu);
    EXPECT_EQ(dr_chain.words[1], 0x7u);

    // Cutting back gives the addressed bits; bits the capture lacks read as 0.
    std::uint32_t out[2] = {0xDEADBEEF, 0xDEADBEEF};
    scan_data::cut(dr_chain.words.data(), dr_chain.size, 33, dr, out);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[1], 0x1u);
    // Of 20 captured bits, 2 are padding, so 18 data bits remain: 0x3FFFF. The rest must be
    // cleared, since out still holds the result of the previous cut.
    scan_data::cut(dr_chain.words.data(), 20, 33, dr, out);
    EXPECT_EQ(out[0], 0x0003FFFFu);
    EXPECT_EQ(out[1], 0x0u);
}

// Padding and cutting move whole words: every offset and length gives the bits a bit-by-bit
// copy gives, with the spare bits of the input ignored and those of the output clear.
TEST(scan_data, pad_and_cut_agree_with_bit_by_bit_copies) {
    std::uint32_t in[5];
    for (std::size_t w = 0; w < 5; ++w) {
        // Gives each word a different bit pattern, so a copy from the wrong word or with a wrong
        // shift shows up.
        in[w] = 0x9E3779B9u * static_cast<std::uint32_t>(w + 1) ^ 0xA5A55A5Au;
    }
    for (const bool fill : {false, true}) {
        // Offsets reach 39 and lengths 127, so values start on, before and after word boundaries
        // and span up to four input words.
        for (std::size_t low = 0; low <= 40; low += 3) {
            for (std::size_t bits = 1; bits <= 130; bits += 7) {
                SCOPED_TRACE(testing::Message() << "low " << low << " bits " << bits);
                const scan_data::chain_padding padding{low, 5, fill};
                // Starts at a size that matches no particular case: results run from 6 to 171
                // bits, so pad_into has to both shrink and grow the string it is given.
                scan_data::bit_string chain(99);
                scan_data::pad_into(in, bits, padding, chain);
                ASSERT_EQ(chain.size, low + bits + 5);
                ASSERT_EQ(chain.words.size(), scan_data::word_count(chain.size));
                // Runs to the end of the last word, past chain.size, because the spare bits there
                // must be 0 even when the fill is ones.
                for (std::size_t i = 0; i < 32 * chain.words.size(); ++i) {
                    bool expected = false;
                    if (i < low || (i >= low + bits && i < chain.size)) {
                        expected = fill;
                    } else if (i < low + bits) {
                        expected = scan_data::get_bit(in, i - low);
                    }
                    ASSERT_EQ(scan_data::get_bit(chain.words.data(), i), expected) << i;
                }
                EXPECT_EQ(scan_data::pad(in, bits, padding).words, chain.words);

                // Captures the whole chain, then one that ends partway through the value, then the
                // low padding alone, then nothing.
                for (const std::size_t captured :
                     {chain.size, low + bits / 2, low, std::size_t{0}}) {
                    std::uint32_t out[6];
                    std::fill(std::begin(out), std::end(out), 0xDEADBEEFu);
                    scan_data::cut(chain.words.data(), captured, bits, padding, out);
                    for (std::size_t i = 0; i < 32 * scan_data::word_count(bits); ++i) {
                        // A value bit survives only if its place in the chain, low + i, was
                        // captured. For low 3 and a capture of 10, bits 0 to 6 come through and
                        // the others read as 0.
                        const bool expected =
                            i < bits && low + i < captured && scan_data::get_bit(in, i);
                        ASSERT_EQ(scan_data::get_bit(out, i), expected) << captured << " " << i;
                    }
                    // The word just past the result keeps its marker, which proves that cut writes
                    // no more than word_count(bits) words.
                    EXPECT_EQ(out[scan_data::word_count(bits)], 0xDEADBEEFu);
                }
            }
        }
    }
}

// A three-device chain with a TAP scanning it. Members are built in declaration order, so chain
// must stay ahead of tap, whose constructor reads it.
class select_mode_on_model : public ::testing::Test {
protected:
    // Asymmetric IR lengths; the middle device has no IDCODE.
    select_mode_on_model()
        : chain(xq_testing::chain_model::from_configs({
              {4, 0x1000A001u, 1, 1},
              {5, std::nullopt, 1, 1},
              {7, 0xB000C003u, 1, 1},
          })),
          tap(*chain) {
        // Done in the constructor body because data_register is declared last and is still empty
        // while chain and tap are being built. Instruction 0x0A on device 1 then selects this
        // 12-bit register.
        chain->device_at(1)->add_register(0x0A, data_register);
    }

    std::unique_ptr<xq_testing::chain_model> chain;
    model_backed_tap tap;
    std::shared_ptr<xq_testing::value_register> data_register =
        std::make_shared<xq_testing::value_register>(12, 0x5A5);
};

TEST_F(select_mode_on_model, ir_scan_loads_the_addressed_tap_and_bypasses_the_others) {
    for (unsigned position = 0; position < 3; ++position) {
        SCOPED_TRACE(position);
        // Fits the shortest IR, 4 bits, so the same value can be loaded into every device.
        const std::uint32_t value = 0x2;
        // Preset to ones so that a result of exactly 1 also shows that the unused upper bits were
        // cleared.
        std::uint32_t captured = 0xFFFFFFFF;
        tap.scan_sequence(position, scan_kind::ir_scan, tap.ir_lengths()[position], 1, &value,
                          &captured, true);
        // The IR capture pattern of the addressed TAP only.
        EXPECT_EQ(captured, 1u);
        for (unsigned other = 0; other < 3; ++other) {
            const auto device = chain->device_at(other);
            EXPECT_EQ(device->instruction(),
                      other == position ? value : device->bypass_instruction());
        }
    }
}

TEST_F(select_mode_on_model, idcodes_read_through_select_mode) {
    tap.tap_reset(reset_mode::trst);
    const std::uint32_t expected[3] = {0x1000A001u, 0, 0xB000C003u};
    // Position 1 is left out because that device has no IDCODE; its entry in expected only keeps
    // the indexes aligned.
    for (unsigned position : {0u, 2u}) {
        SCOPED_TRACE(position);
        std::uint32_t idcode = 0;
        tap.ir_dr_scan(position, 1, 32, nullptr, &idcode);
        EXPECT_EQ(idcode, expected[position]);
    }
}

TEST_F(select_mode_on_model, dr_scan_reaches_the_addressed_register_only) {
    const std::uint32_t written = 0xC3C;
    std::uint32_t captured = 0;
    // A DR scan captures before it updates, so the scan that writes 0xC3C returns the old value
    // 0x5A5.
    tap.ir_dr_scan(1, 0x0A, 12, &written, &captured);
    EXPECT_EQ(captured, 0x5A5u);
    EXPECT_EQ(data_register->value(), 0xC3Cu);
    EXPECT_EQ(data_register->update_count(), 1u);
    // The neighbours stayed in BYPASS.
    EXPECT_EQ(chain->device_at(0)->instruction(), chain->device_at(0)->bypass_instruction());
    EXPECT_EQ(chain->device_at(2)->instruction(), chain->device_at(2)->bypass_instruction());

    // No IR scan is needed here: the instruction stays loaded, so the same register is selected
    // again and now returns what was written.
    tap.scan_sequence(1, scan_kind::dr_scan, 12, 1, nullptr, &captured, true);
    EXPECT_EQ(captured, 0xC3Cu);
}

TEST_F(select_mode_on_model, whole_chain_scan_puts_position_zero_first) {
    tap.tap_reset(reset_mode::trst);
    // After reset: IDCODE (32), BYPASS (1), IDCODE (32); the nearest-TDO TAP comes out first.
    std::uint32_t out[3] = {};
    // 65 bits are 32 + 1 + 32. The bypass bit reads 0 and takes bit 32, so the second IDCODE
    // starts at bit 33: its low 31 bits fill the rest of out[1] and its top bit falls into out[2].
    tap.scan_sequence(0, scan_kind::dr_scan, 65, 1, nullptr, out, false);
    EXPECT_EQ(out[0], 0x1000A001u);
    EXPECT_EQ(out[1], (0xB000C003u << 1) & 0xFFFFFFFFu);
    EXPECT_EQ(out[2], 0xB000C003u >> 31);
}

TEST(dumb_tap, defaults) {
    recording_tap tap;
    EXPECT_EQ(tap.jtag_clock(), 0u);
    // A rate of 0 leaves the clock unchanged and just returns the current one, here before and
    // after a real rate is set.
    EXPECT_EQ(tap.set_jtag_clock(0), 0u);
    EXPECT_EQ(tap.set_jtag_clock(1000000), 1000000u);
    EXPECT_EQ(tap.jtag_clock(), 1000000u);
    EXPECT_EQ(tap.set_jtag_clock(0), 1000000u);

    EXPECT_FALSE(tap.keeps_own_clock());
    EXPECT_TRUE(tap.get_sideband(sideband::target_power));
    EXPECT_EQ(tap.temperature(), 0.0);
    EXPECT_EQ(tap.max_block_words(), 1024u);
    EXPECT_EQ(tap.timeout_factor(), 50u);
    // The timeout factor and the protocol ignore their setters in the base class, while scan
    // logging keeps what it is given.
    tap.set_timeout_factor(7);
    EXPECT_EQ(tap.timeout_factor(), 50u);
    EXPECT_FALSE(tap.scan_logging());
    tap.set_scan_logging(true);
    EXPECT_TRUE(tap.scan_logging());
    EXPECT_TRUE(tap.notifies_resets());
    EXPECT_FALSE(tap.fpga_accelerated());
    EXPECT_FALSE(tap.high_latency());
    EXPECT_EQ(tap.protocol(), jtag_protocol::jtag);
    tap.set_protocol(jtag_protocol::cjtag);
    EXPECT_EQ(tap.protocol(), jtag_protocol::jtag);
    EXPECT_EQ(tap.adapter_kind(), 0);
    EXPECT_EQ(tap.trace_action(1, 2), 0);
    EXPECT_EQ(tap.trace_command(1, nullptr), 0);
    EXPECT_TRUE(tap.trace_info(3).is_int32());
    EXPECT_EQ(tap.trace_info(3).to_int32(), 0);
    EXPECT_EQ(tap.shared_selection(), -1);
    // The accessor returns a reference, so callers assign through it and the value stays with the
    // TAP.
    tap.shared_selection() = 3;
    EXPECT_EQ(tap.shared_selection(), 3);

    tap.set_ir_lengths({5, 4});
    EXPECT_EQ(tap.ir_lengths(), (std::vector<std::uint8_t>{5, 4}));

    EXPECT_EQ(message_of<std::runtime_error>([&] { tap.set_poll_bits(1); }),
              "dumb_tap implementation does not implement set_poll_bits");
}

TEST(tap, dmxseg_operations_are_refused) {
    recording_tap tap;
    std::uint32_t word = 0;
    EXPECT_EQ(message_of<std::runtime_error>([&] { tap.dmxseg_write32(0, 0, &word, 1); }),
              "FPGA DMXSEG write not supported.");
    EXPECT_EQ(message_of<std::runtime_error>([&] { tap.dmxseg_read32(0, 0, &word, 1); }),
              "FPGA DMXSEG read not supported.");
    EXPECT_EQ(message_of<std::runtime_error>([&] { tap.dmxseg_write(0, 0, &word, 1); }),
              "FPGA DMXSEG write not supported.");
    // The status check throws as well, with the same text as the writes.
    EXPECT_EQ(message_of<std::runtime_error>([&] { tap.check_dmxseg_write_status(); }),
              "FPGA DMXSEG write not supported.");
}

TEST(tap, multi_scans_do_nothing_on_a_software_tap) {
    recording_tap tap;
    tap.set_ir_lengths({5, 5});
    tap.multi_ir_scan({{1, 5}, {2, 5}}, 0, 0);
    tap.multi_dr_scan({{1, 32}}, 0, 1);
    // An empty record shows that the multi scans are not turned into scan_sequence calls.
    EXPECT_TRUE(tap.scans.empty());
}

TEST(tap, base_ir_dr_scan_is_two_select_scans) {
    recording_tap tap;
    tap.set_ir_lengths({4, 7, 3});
    const std::uint32_t dr_in[2] = {0x11111111, 0x2};
    std::uint32_t dr_out[2] = {};
    // The caller gives no IR length: the 7 bits of the first scan come from the lengths set above,
    // at index 1.
    tap.ir_dr_scan(1, 0x5A, 34, dr_in, dr_out);
    ASSERT_EQ(tap.scans.size(), 2u);
    // References into the vector hold only until the next scan is recorded, since push_back may
    // move the elements.
    const recorded_scan& ir = tap.scans[0];
    EXPECT_EQ(ir.position, 1u);
    EXPECT_EQ(ir.type, scan_kind::ir_scan);
    EXPECT_EQ(ir.bits, 7u);
    EXPECT_EQ(ir.quantity, 1u);
    EXPECT_EQ(ir.in, (std::vector<std::uint32_t>{0x5A}));
    // The IR scan gets an output buffer too, although it was only asked for DR data.
    EXPECT_TRUE(ir.has_out);
    EXPECT_TRUE(ir.select);
    const recorded_scan& dr = tap.scans[1];
    EXPECT_EQ(dr.type, scan_kind::dr_scan);
    EXPECT_EQ(dr.bits, 34u);
    EXPECT_EQ(dr.quantity, 1u);
    EXPECT_EQ(dr.in, (std::vector<std::uint32_t>{0x11111111, 0x2}));
    EXPECT_TRUE(dr.select);
}

TEST(tap, base_ir_dr_scan_with_an_ir_longer_than_a_word) {
    recording_tap tap;
    tap.set_ir_lengths({40});
    tap.ir_dr_scan(0, 0x5, 8, nullptr, nullptr);
    ASSERT_EQ(tap.scans.size(), 2u);
    EXPECT_EQ(tap.scans[0].bits, 40u);
    // The instruction must be widened to two words, as a 40-bit scan reads that many from its
    // input; a single 32-bit variable would be read past its end.
    EXPECT_EQ(tap.scans[0].in, (std::vector<std::uint32_t>{0x5, 0x0}));
}

TEST(tap, reset_observers_in_id_order) {
    recording_tap tap;
    std::vector<std::pair<int, int>> calls;
    const int first = tap.add_reset_observer([&](int mode) { calls.push_back({0, mode}); });
    const int second = tap.add_reset_observer([&](int mode) { calls.push_back({1, mode}); });
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    tap.remove_reset_observer(first);
    // Removing an id that was not handed out has no effect and does not throw.
    tap.remove_reset_observer(42);
    tap.tap_reset(reset_mode::state_machine);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, reset_mode::state_machine}}));

    // An empty slot is skipped; ids keep growing after removals.
    EXPECT_EQ(tap.add_reset_observer(tap::reset_observer()), 2);
    // The empty observer used up id 2, so this one gets 3. The freed id 0 is not given out again,
    // so an old id cannot come to name a different observer.
    const int third = tap.add_reset_observer([&](int mode) { calls.push_back({3, mode}); });
    EXPECT_EQ(third, 3);
    calls.clear();
    tap.tap_reset(reset_mode::both);
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{1, 2}, {3, 2}}));
}

TEST(tap, observer_may_remove_observers_while_notified) {
    recording_tap tap;
    std::vector<int> calls;
    int later = -1;
    // Captures later by reference because that id is known only after the next registration. The
    // callback removes itself and then still reads its captures, so the notifying code has to keep
    // the running callable alive until it returns.
    const int self = tap.add_reset_observer([&](int) {
        calls.push_back(0);
        tap.remove_reset_observer(0);
        tap.remove_reset_observer(later);
    });
    later = tap.add_reset_observer([&](int) { calls.push_back(1); });
    tap.add_reset_observer([&](int) { calls.push_back(2); });
    EXPECT_EQ(self, 0);
    tap.tap_reset(reset_mode::trst);
    // Observer 1 was removed before its turn and must not run, while observer 2 must not be
    // skipped because of the removals.
    EXPECT_EQ(calls, (std::vector<int>{0, 2}));
}

TEST(scan_kind, names) {
    EXPECT_STREQ(scan_kind::name(scan_kind::dr_scan), "dr_scan");
    EXPECT_STREQ(scan_kind::name(scan_kind::ir_scan), "ir_scan");
    EXPECT_STREQ(scan_kind::name(scan_kind::trst), "trst");
    EXPECT_STREQ(scan_kind::name(scan_kind::zel_slow_r), "zel_slow_r");
    EXPECT_STREQ(scan_kind::name(scan_kind::cjtag_esc_oac), "cjtag_esc_oac");
    // Numbers without a name, including negative ones, give a printable string and not null, so
    // the result can go straight into a message.
    EXPECT_STREQ(scan_kind::name(5), "none");
    EXPECT_STREQ(scan_kind::name(16), "none");
    EXPECT_STREQ(scan_kind::name(-1), "none");
    EXPECT_TRUE(scan_kind::is_block_write(scan_kind::dmxseg_w));
    EXPECT_FALSE(scan_kind::is_block_write(scan_kind::dmxseg_r));
    EXPECT_TRUE(scan_kind::is_block_read(scan_kind::zel_fast_r));
    EXPECT_FALSE(scan_kind::is_block_read(scan_kind::ir_scan));
}

} // namespace
