/*
 * Checks the simulated JTAG chain and its helpers, mostly by running two routes to the same result
 * and comparing them. The TAP controller is held against a written-out transition table, small
 * chains against bit strings worked out by hand, and the fast paths (whole scans, runs of clocks,
 * packed bits) against plain one-bit-at-a-time references. The random tests use fixed seeds, so a
 * failing scan or step number comes back on the next run. Throughout, index 0 of a bit string is
 * the bit that is shifted first.
 */
#include "testing/jtag_chain/chain_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace xq_testing {
namespace {

using S = tap_state;

// The controller's transitions as IEEE 1149.1 draws them: state, TMS, next state.
struct transition {
    S from;
    bool tms;
    S to;
};

// Sixteen states with two rows each, so that every state and TMS level is covered. Two tests read
// the table: one through next_state alone, one through a clocked chain.
const transition transitions[] = {
    {S::test_logic_reset, false, S::run_test_idle},
    {S::test_logic_reset, true, S::test_logic_reset},
    {S::run_test_idle, false, S::run_test_idle},
    {S::run_test_idle, true, S::select_dr_scan},
    {S::select_dr_scan, false, S::capture_dr},
    {S::select_dr_scan, true, S::select_ir_scan},
    {S::capture_dr, false, S::shift_dr},
    {S::capture_dr, true, S::exit1_dr},
    {S::shift_dr, false, S::shift_dr},
    {S::shift_dr, true, S::exit1_dr},
    {S::exit1_dr, false, S::pause_dr},
    {S::exit1_dr, true, S::update_dr},
    {S::pause_dr, false, S::pause_dr},
    {S::pause_dr, true, S::exit2_dr},
    {S::exit2_dr, false, S::shift_dr},
    {S::exit2_dr, true, S::update_dr},
    {S::update_dr, false, S::run_test_idle},
    {S::update_dr, true, S::select_dr_scan},
    {S::select_ir_scan, false, S::capture_ir},
    {S::select_ir_scan, true, S::test_logic_reset},
    {S::capture_ir, false, S::shift_ir},
    {S::capture_ir, true, S::exit1_ir},
    {S::shift_ir, false, S::shift_ir},
    {S::shift_ir, true, S::exit1_ir},
    {S::exit1_ir, false, S::pause_ir},
    {S::exit1_ir, true, S::update_ir},
    {S::pause_ir, false, S::pause_ir},
    {S::pause_ir, true, S::exit2_ir},
    {S::exit2_ir, false, S::shift_ir},
    {S::exit2_ir, true, S::update_ir},
    {S::update_ir, false, S::run_test_idle},
    {S::update_ir, true, S::select_dr_scan},
};

TEST(TapStateMachine, FollowsTheStandardTable) {
    for (const auto& t : transitions) {
        EXPECT_EQ(next_state(t.from, t.tms), t.to) << state_name(t.from) << " with TMS " << t.tms;
    }
}

TEST(TapStateMachine, ADeviceWalksTheTableClockByClock) {
    // Drive one device's controller along every transition of the table.
    auto chain = chain_model::from_configs({device_config{}});
    for (const auto& t : transitions) {
        chain->go_to(t.from);
        // An ASSERT, since from a wrong starting state the check after the clock would say nothing
        // about this row.
        ASSERT_EQ(chain->state(), t.from);
        chain->clock(t.tms, false);
        EXPECT_EQ(chain->state(), t.to) << state_name(t.from) << " with TMS " << t.tms;
    }
}

// Walks every pair of states, equal ones included, through next_state. The loop proves only that a
// path arrives; the two literal paths at the end also pin its length. From Test-Logic-Reset, TMS
// 0, 1, 0, 0 passes Run-Test/Idle, Select-DR-Scan and Capture-DR into Shift-DR.
TEST(TapStateMachine, ShortestPathsReachTheirTarget) {
    for (std::size_t f = 0; f < tap_state_count; ++f) {
        for (std::size_t t = 0; t < tap_state_count; ++t) {
            S at = static_cast<S>(f);
            const auto path = tms_path(at, static_cast<S>(t));
            for (bool tms : path) {
                at = next_state(at, tms);
            }
            EXPECT_EQ(at, static_cast<S>(t));
        }
    }
    EXPECT_EQ(tms_path(S::test_logic_reset, S::shift_dr),
              (std::vector<bool>{false, true, false, false}));
    EXPECT_EQ(tms_path(S::run_test_idle, S::shift_ir),
              (std::vector<bool>{true, true, false, false}));
}

// Five is the worst case in the table: from Shift-DR the highs lead through Exit1-DR, Update-DR,
// Select-DR-Scan and Select-IR-Scan to Test-Logic-Reset. States nearer to it arrive earlier and
// stay there while TMS is high.
TEST(TapStateMachine, FiveTmsHighReachTestLogicResetFromEveryState) {
    auto chain = chain_model::from_configs({device_config{}});
    for (std::size_t f = 0; f < tap_state_count; ++f) {
        chain->go_to(static_cast<S>(f));
        chain->reset_by_tms();
        EXPECT_EQ(chain->state(), S::test_logic_reset) << f;
    }
}

bit_vector ones(std::size_t n) {
    return bit_vector(n, true);
}

// Prints the first bit shifted leftmost, the reverse of how a binary number is written: the value
// 0101 reads "1010". Comparing these strings makes a failed assertion show both bit patterns.
std::string text(const bit_vector& bits) {
    std::string s;
    for (bool b : bits) {
        s += b ? '1' : '0';
    }
    return s;
}

// A chain with asymmetric IR lengths: position 0 (nearest TDO) has a 3-bit IR and an IDCODE,
// position 1 a 7-bit IR without IDCODE, position 2 a 4-bit IR capturing 0101 and an IDCODE.
class AsymmetricChain : public ::testing::Test {
protected:
    void SetUp() override {
        device_config d0;
        d0.ir_length = 3;
        d0.idcode = 0x1234567f;
        device_config d1;
        d1.ir_length = 7;
        device_config d2;
        d2.ir_length = 4;
        // IEEE 1149.1 fixes bit 0 of an IDCODE at 1, which tells it from the single 0 of a bypass
        // register, so the even constant is made odd.
        d2.idcode = 0x0badc0de | 1;
        d2.ir_capture = 0x5;
        chain = chain_model::from_configs({d0, d1, d2});
        // The test keeps its own shared pointer to the register, so it can look at the value and
        // the update count behind the chain's back.
        reg = std::make_shared<value_register>(8, 0xa5);
        chain->device_at(1)->add_register(0x22, reg);
    }

    std::unique_ptr<chain_model> chain;
    std::shared_ptr<value_register> reg;
};

TEST_F(AsymmetricChain, IrCaptureComesOutNearestTdoFirst) {
    // 14 captured bits leave first; the 6 clocks after them bring out the first 6 ones that were
    // fed in, which have then crossed the whole chain.
    const bit_vector out = chain->shift_ir(ones(3 + 7 + 4 + 6));
    // Device 0 "100", device 1 "1000000", device 2 captures 0101 -> "1010", then the ones fed.
    EXPECT_EQ(text(out), "100"
                         "1000000"
                         "1010"
                         "111111");
}

TEST_F(AsymmetricChain, IdcodesAfterResetAndBypassForTheDeviceWithout) {
    chain->reset_by_tms();
    // After a reset the data path is 32 + 1 + 32 bits long. The extra 4 clocks show that nothing
    // else lies in it, because the ones fed in follow directly.
    const bit_vector out = chain->shift_dr(ones(32 + 1 + 32 + 4));
    bit_vector expected = to_bits(0x1234567f, 32);
    expected.push_back(false);
    const bit_vector d2 = to_bits(0x0badc0de | 1, 32);
    expected.insert(expected.end(), d2.begin(), d2.end());
    expected.insert(expected.end(), 4, true);
    EXPECT_EQ(out, expected);
    // Without a scan, the reset selects instruction 1 where there is an IDCODE and all ones
    // (BYPASS, 0x7f for 7 bits) where there is none.
    EXPECT_EQ(chain->device_at(0)->instruction(), 1u);
    EXPECT_EQ(chain->device_at(1)->instruction(), 0x7fu);
}

TEST_F(AsymmetricChain, AllBypassDelaysByOneBitPerDevice) {
    chain->shift_ir(ones(14));
    const bit_vector out = chain->shift_dr(bit_vector{true, false, true, true, false, false});
    // Each of the three bypass registers captures a 0, so three zeros come first. Then the input
    // follows, and of its six bits only the first three, 101, get out before the scan ends.
    EXPECT_EQ(text(out), "000101");
}

TEST_F(AsymmetricChain, LowerPositionsTakeTheFirstBits) {
    // IR string: position 0's BYPASS first, then position 1's instruction, then position 2's.
    bit_vector ir = ones(3);
    // The bits sent first travel furthest and end nearest TDO, so the string is built from
    // position 0 upwards: 3 + 7 + 4 = 14 bits. With the order reversed the unequal lengths would
    // cut the instructions at the wrong places.
    const bit_vector select = to_bits(0x22, 7);
    ir.insert(ir.end(), select.begin(), select.end());
    ir.insert(ir.end(), 4, true);
    chain->shift_ir(ir);
    EXPECT_EQ(chain->device_at(0)->instruction(), 0x7u);
    EXPECT_EQ(chain->device_at(1)->instruction(), 0x22u);
    EXPECT_EQ(chain->device_at(2)->instruction(), 0xfu);

    // DR string: one bypass bit for position 0, eight bits of the register, one for position 2.
    bit_vector dr{false};
    const bit_vector value = to_bits(0x3c, 8);
    dr.insert(dr.end(), value.begin(), value.end());
    dr.push_back(false);
    const bit_vector first = chain->shift_dr(dr);
    // The scan reads and writes at once: bits 1 to 8 bring out the old 0xa5 while 0x3c goes in.
    // Bits 0 and 9 are the zeros captured by the bypass registers on either side.
    EXPECT_EQ(to_value(bit_vector(first.begin() + 1, first.begin() + 9)), 0xa5u);
    EXPECT_FALSE(first[0]);
    EXPECT_FALSE(first[9]);
    EXPECT_EQ(reg->value(), 0x3cu);
    EXPECT_EQ(reg->update_count(), 1u);

    // Another capture shows that the update reached the register itself, not only the shift stage.
    // This scan feeds zeros, so it leaves 0 behind in turn.
    const bit_vector second = chain->shift_dr(bit_vector(10, false));
    EXPECT_EQ(to_value(bit_vector(second.begin() + 1, second.begin() + 9)), 0x3cu);
}

TEST_F(AsymmetricChain, AScanEndingInPauseDoesNotUpdate) {
    bit_vector ir = ones(3);
    const bit_vector select = to_bits(0x22, 7);
    ir.insert(ir.end(), select.begin(), select.end());
    ir.insert(ir.end(), 4, true);
    chain->shift_ir(ir);
    // 0x1fe in 10 bits is a 0 for each bypass register and eight ones between them, so the
    // register is to receive 0xff.
    chain->shift_dr(to_bits(0x1fe, 10), S::pause_dr);
    EXPECT_EQ(chain->state(), S::pause_dr);
    EXPECT_EQ(reg->update_count(), 0u);
    // The way from Pause-DR to Run-Test/Idle goes through Exit2-DR and Update-DR, so the held-back
    // value lands now, without any further shifting.
    chain->go_to(S::run_test_idle);
    EXPECT_EQ(reg->value(), 0xffu);
}

TEST_F(AsymmetricChain, TrstResetsInstructionsAndNtrstLowHoldsTheReset) {
    // Loads an instruction that no reset selects, so that the values checked after trst() can only
    // come from the reset.
    chain->shift_ir(bit_vector(14, false));
    EXPECT_EQ(chain->device_at(0)->instruction(), 0u);
    chain->trst();
    EXPECT_EQ(chain->state(), S::test_logic_reset);
    EXPECT_EQ(chain->device_at(0)->instruction(), 1u);
    EXPECT_EQ(chain->device_at(1)->instruction(), 0x7fu);
    EXPECT_EQ(chain->device_at(2)->instruction(), 1u);
    EXPECT_EQ(chain->statistics().trst_pulses, 1u);

    // Leaves Test-Logic-Reset first; otherwise the check after the line falls would pass without
    // the line doing anything. No clock is given in between, as the reset is asynchronous.
    chain->go_to(S::shift_dr);
    chain->set_line(chain_line::trst, false);
    EXPECT_EQ(chain->state(), S::test_logic_reset);
    // With TMS low this clock would go to Run-Test/Idle if the low line did not hold the
    // controller. The same clock after the line is high again does go there.
    chain->clock(false, false);
    chain->clock(true, false);
    EXPECT_EQ(chain->state(), S::test_logic_reset);
    chain->set_line(chain_line::trst, true);
    chain->clock(false, false);
    EXPECT_EQ(chain->state(), S::run_test_idle);
    // Counts the fall made by set_line; the earlier trst() pulse is counted in trst_pulses and not
    // here.
    EXPECT_EQ(chain->falling_edges(chain_line::trst), 1u);
}

TEST_F(AsymmetricChain, ClocksAreCounted) {
    chain->reset_statistics();
    // From Test-Logic-Reset: four clocks to Capture-IR, one into Shift-IR, the bits (the last
    // leaves to Exit1-IR), two to Run-Test/Idle.
    chain->shift_ir(ones(14));
    EXPECT_EQ(chain->statistics().clocks, 14u + 7u);
    EXPECT_EQ(chain->statistics().ir_scans, 1u);
    // The way to the instruction register passes Select-DR-Scan, which alone must not count as a
    // data scan.
    EXPECT_EQ(chain->statistics().dr_scans, 0u);
}

TEST(ChainModel, WordFormsUseTheWordLayout) {
    device_config d;
    d.idcode = 0x4ba00477;
    auto chain = chain_model::from_configs({d, d});
    // Filled with a pattern, so that a word left unwritten or only partly written shows.
    std::uint32_t out[3] = {0xdeadbeef, 0xdeadbeef, 0xdeadbeef};
    // The first three bits shifted in (bits 0 to 2 of word 0) come out after the two IDCODEs;
    // nothing above them.
    const std::uint32_t in[3] = {0x5, 0xffffffff, 0xffffffff};
    // 67 bits are two IDCODEs of 32 and 3 bits more. Output bits 64 to 66 are input bits 0 to 2,
    // so the last word is 5 and its upper 29 bits must be cleared. The ones in the other input
    // words would show up if the wrong bits came through.
    chain->shift_dr(67, in, out);
    EXPECT_EQ(out[0], 0x4ba00477u);
    EXPECT_EQ(out[1], 0x4ba00477u);
    EXPECT_EQ(out[2], 0x5u);
}

TEST(ChainModel, SidebandLinesReadBackAndReachDevices) {
    // Records the calls in order, so the final comparison catches a missing, repeated or
    // misordered notice, which reading the levels back would not.
    struct watcher : device {
        explicit watcher(const device_config& c) : device(c) {}
        std::vector<std::pair<chain_line, bool>> seen;
        void line_changed(chain_line line, bool level) override { seen.push_back({line, level}); }
    };
    auto dev = std::make_shared<watcher>(device_config{});
    chain_model chain({dev});
    // The resting levels: the two resets are active low and start high, as does the power line,
    // while the debug interrupt starts low.
    EXPECT_TRUE(chain.line(chain_line::hard_reset));
    EXPECT_FALSE(chain.line(chain_line::debug_interrupt));
    EXPECT_TRUE(chain.line(chain_line::trst));
    EXPECT_TRUE(chain.line(chain_line::target_power));
    chain.set_line(chain_line::hard_reset, false);
    // Setting a level that is already there is no change: it must give neither a second falling
    // edge nor a second notice to the device.
    chain.set_line(chain_line::hard_reset, false);
    chain.set_line(chain_line::debug_interrupt, true);
    chain.set_line(chain_line::target_power, false);
    EXPECT_FALSE(chain.line(chain_line::hard_reset));
    EXPECT_TRUE(chain.line(chain_line::debug_interrupt));
    EXPECT_FALSE(chain.line(chain_line::target_power));
    EXPECT_EQ(chain.falling_edges(chain_line::hard_reset), 1u);
    const std::vector<std::pair<chain_line, bool>> expected{{chain_line::hard_reset, false},
                                                            {chain_line::debug_interrupt, true},
                                                            {chain_line::target_power, false}};
    EXPECT_EQ(dev->seen, expected);
}

TEST(ChainModel, DeviceHooksSeeInstructionsResetsAndIdleClocks) {
    struct hooked : device {
        explicit hooked(const device_config& c) : device(c) {}
        std::vector<std::uint64_t> instructions;
        int resets = 0;
        int idles = 0;
        // Replaces the configured capture value; its low two bits are still 01, as the standard
        // wants them.
        std::uint64_t ir_capture_value() override { return 0x1d; }
        void instruction_updated(std::uint64_t i) override { instructions.push_back(i); }
        void reset_entered() override { ++resets; }
        void idle_clock() override { ++idles; }
    };
    auto dev = std::make_shared<hooked>(device_config{});
    chain_model chain({dev});
    // Whatever construction added to the count is taken out, so the test depends only on the reset
    // it makes itself.
    const int resets_before = dev->resets;
    EXPECT_EQ(to_value(chain.shift_ir(to_bits(0x0a, 5))), 0x1du);
    EXPECT_EQ(dev->instructions, std::vector<std::uint64_t>{0x0a});
    chain.idle(3);
    // Exactly three: the clocks with which shift_ir entered and left Run-Test/Idle do not count as
    // idle clocks, only those that start and end there do.
    EXPECT_EQ(dev->idles, 3);
    chain.reset_by_tms();
    // From Run-Test/Idle the third high TMS enters Test-Logic-Reset. Further high clocks stay in
    // that state and must not call the hook again.
    EXPECT_EQ(dev->resets, resets_before + 1);
}

// With no device between TDI and TDO, each clock returns its own TDI. The chain still follows TMS:
// the first clock leaves Test-Logic-Reset and the second stays in Run-Test/Idle.
TEST(ChainModel, EmptyChainPassesTdiThrough) {
    chain_model chain;
    EXPECT_TRUE(chain.clock(false, true));
    EXPECT_FALSE(chain.clock(false, false));
    EXPECT_EQ(chain.state(), S::run_test_idle);
}

TEST(ChainModel, RefusesBadDevices) {
    device_config short_ir;
    short_ir.ir_length = 1;
    device_config long_ir;
    long_ir.ir_length = 65;
    device_config bad_capture;
    // The standard fixes the two lowest captured instruction bits at 01, which lets a probe find
    // the register boundaries; 0x2 ends in 10.
    bad_capture.ir_capture = 0x2;
    for (const auto& c : {short_ir, long_ir, bad_capture}) {
        // The braces matter: as a statement, device(c) would declare a new variable named c
        // instead of constructing from the loop's one.
        EXPECT_THROW(device{c}, std::invalid_argument);
    }
    EXPECT_THROW(chain_model({nullptr}), std::invalid_argument);
    auto chain = chain_model::from_configs({device_config{}});
    EXPECT_THROW(chain->device_at(1), std::out_of_range);
}

// The longest length accepted, one below the refused 65. Here a mask built as 1 << length would be
// undefined in a 64-bit type, so all 64 bits are checked on the way in and out.
TEST(ChainModel, SixtyFourBitInstructionRegister) {
    device_config wide;
    wide.ir_length = 64;
    auto chain = chain_model::from_configs({wide});
    EXPECT_EQ(to_value(chain->shift_ir(ones(64))), 1u);
    EXPECT_EQ(chain->device_at(0)->instruction(), ~std::uint64_t{0});
}

// A register whose shifts go through the bit-at-a-time default of data_register.
class plain_register : public data_register {
public:
    // The length must be at least 1, because tdo() and shift() use the first bit.
    explicit plain_register(std::size_t length) : bits_(length, false) {}
    std::size_t length() const override { return bits_.size(); }
    void capture() override { bits_ = held_; }
    bool tdo() const override { return bits_.front(); }
    // The front bit, which tdo() showed before this clock, is dropped, and the new bit enters at
    // the far end, so the length never changes.
    void shift(bool tdi) override {
        bits_.erase(bits_.begin());
        bits_.push_back(tdi);
    }
    void update() override { held_ = bits_; }
    const bit_vector& held() const { return held_; }

private:
    bit_vector bits_;
    // Takes its size from bits_, so bits_ has to stay declared before it: members are initialized
    // in the order of declaration.
    bit_vector held_ = bit_vector(bits_.size(), true);
};

// A chain of devices of odd sizes: IRs of 2, 9, 64 and 5 bits, one without IDCODE, data
// registers of 1, 63, 64, 65 and 130 bits, one of them shifting bit by bit.
struct odd_chain {
    std::unique_ptr<chain_model> chain;
    std::vector<std::shared_ptr<value_register>> registers;
    std::shared_ptr<plain_register> plain = std::make_shared<plain_register>(37);

    odd_chain() {
        // The instruction lengths add up to 80 bits, so instruction scans do not fit in one 64-bit
        // word, and the 64-bit register starts at bit 11, across a word boundary.
        std::vector<device_config> configs(4);
        configs[0].ir_length = 2;
        configs[0].idcode = 0x1234567f;
        configs[1].ir_length = 9;
        configs[1].ir_capture = 0x1a5;
        configs[2].ir_length = 64;
        configs[2].idcode = 0x0badc0de | 1;
        configs[3].ir_length = 5;
        configs[3].idcode = 0x4ba00477;
        chain = chain_model::from_configs(configs);
        const std::size_t lengths[] = {1, 63, 64, 65, 130};
        for (std::size_t i = 0; i < 5; ++i) {
            registers.push_back(std::make_shared<value_register>(lengths[i], 0x5a5a5a5a5a5a5a5au));
            // The first four registers go to devices 0 to 3 under instruction 2. The fifth, of 130
            // bits, comes round to device 0 under instruction 3, and the plain register takes
            // instruction 3 on device 3.
            chain->device_at(i % 4)->add_register(2 + i / 4, registers.back());
        }
        chain->device_at(3)->add_register(3, plain);
    }
};

bit_vector random_bits(std::mt19937& random, std::size_t n) {
    bit_vector bits(n);
    for (std::size_t i = 0; i < n; ++i) {
        bits[i] = (random() & 1u) != 0;
    }
    return bits;
}

// A scan clocked bit by bit through clock(), as a probe that only wiggles pins makes it.
bit_vector clocked_scan(chain_model& chain, bool ir, const bit_vector& in, tap_state end) {
    chain.go_to(ir ? S::capture_ir : S::capture_dr);
    bit_vector out;
    // A scan of no bits still captures: TMS high takes Capture straight to Exit1, past the shift
    // state.
    if (in.empty()) {
        chain.clock(true, false);
    } else {
        // This clock only moves from Capture to Shift, so its TDO is no part of the scan and is
        // not kept.
        chain.clock(false, false);
        for (std::size_t i = 0; i < in.size(); ++i) {
            // TMS goes high together with the last bit, since the clock that leaves the shift
            // state still shifts. Raising it one clock later would shift one bit too many.
            out.push_back(chain.clock(i + 1 == in.size(), in[i]));
        }
    }
    chain.go_to(end);
    return out;
}

// Gives two identical chains the same scans, one through shift_ir and shift_dr, the other pin by
// pin, and compares all that can be seen after each. State carries over from scan to scan, so each
// scan also starts from what the earlier ones left, including pause states.
TEST(ChainModel, WholeScansMatchClockingBitByBit) {
    odd_chain fast;
    odd_chain clocked;
    std::mt19937 random(20240611);
    const S ends[] = {S::run_test_idle, S::pause_dr, S::pause_ir, S::update_dr};
    for (int scan = 0; scan < 400; ++scan) {
        const bool ir = random() % 3 == 0;
        bit_vector in;
        if (ir) {
            // Instructions 2 and 3 select the extra registers; anything else is mostly BYPASS.
            const std::uint64_t pick = random() % 4;
            // The lengths stand in chain order, as in odd_chain, so that each part lands in its
            // own device's register.
            for (unsigned length : {2u, 9u, 64u, 5u}) {
                const bit_vector part =
                    pick < 2 ? to_bits(2 + pick, length) : random_bits(random, length);
                in.insert(in.end(), part.begin(), part.end());
            }
            // Adds 0 to 2 zero bits beyond the 80 of the chain. With 2 extra, the first 2 bits
            // sent fall out at TDO and each device takes its instruction from 2 bits further on.
            in.resize(in.size() + random() % 3);
        } else {
            in = random_bits(random, random() % 400);
        }
        // Some ends lie in the other column: a data scan that ends in Pause-IR passes Update-DR
        // and then captures the instruction registers on its way.
        const S end = ends[random() % 4];
        // Scans 49, 99 and so on run with nTRST low, so both ways of scanning are also compared
        // while the controllers are held in reset. The line goes high again before the next scan.
        if (scan % 50 == 49) {
            fast.chain->set_line(chain_line::trst, false);
            clocked.chain->set_line(chain_line::trst, false);
        }
        if (scan % 50 == 0) {
            fast.chain->set_line(chain_line::trst, true);
            clocked.chain->set_line(chain_line::trst, true);
        }
        const bit_vector expected = clocked_scan(*clocked.chain, ir, in, end);
        const bit_vector got = ir ? fast.chain->shift_ir(in, end) : fast.chain->shift_dr(in, end);
        ASSERT_EQ(text(expected), text(got)) << "scan " << scan;
        ASSERT_EQ(clocked.chain->state(), fast.chain->state()) << "scan " << scan;
        // A whole scan must account for each clock that the pins would have made, even where it
        // moves many bits at once.
        ASSERT_EQ(clocked.chain->statistics().clocks, fast.chain->statistics().clocks);
        for (std::size_t d = 0; d < 4; ++d) {
            ASSERT_EQ(clocked.chain->device_at(d)->instruction(),
                      fast.chain->device_at(d)->instruction())
                << "scan " << scan << " device " << d;
        }
        for (std::size_t r = 0; r < fast.registers.size(); ++r) {
            ASSERT_EQ(text(clocked.registers[r]->value_bits()),
                      text(fast.registers[r]->value_bits()))
                << "scan " << scan << " register " << r;
            // The values alone would not show an update made twice or one that wrote back the same
            // bits.
            ASSERT_EQ(clocked.registers[r]->update_count(), fast.registers[r]->update_count());
        }
        ASSERT_EQ(text(clocked.plain->held()), text(fast.plain->held())) << "scan " << scan;
    }
}

// Runs of clocks with TMS steady, as the FTDI emulation clocks whole bytes: in the shift states
// they move whole registers, elsewhere they are clocked one by one; either way every TDO bit,
// state, instruction and register is what clocking bit by bit gives.
TEST(ChainModel, RunsOfClocksMatchClockingBitByBit) {
    // Both chains keep their state across steps, and no step is steered to a particular state, so
    // a run may begin anywhere the random TMS walk has led.
    odd_chain runs;
    odd_chain clocked;
    std::mt19937 random(20251229);
    for (int step = 0; step < 600; ++step) {
        // Steps 96, 193 and so on run with nTRST held low, and the next step raises it again.
        if (step % 97 == 96) {
            runs.chain->set_line(chain_line::trst, false);
            clocked.chain->set_line(chain_line::trst, false);
        }
        if (step % 97 == 0) {
            runs.chain->set_line(chain_line::trst, true);
            clocked.chain->set_line(chain_line::trst, true);
        }
        // Mostly TMS low (shifting, idling, pausing), now and then a walk with it high.
        const bool tms = random() % 4 == 0;
        // One to three high clocks make short moves through the state graph. Low runs have 0 to
        // 199 clocks, so empty runs and runs that end inside a byte both occur.
        const std::size_t count = tms ? 1 + random() % 3 : random() % 200;
        const bit_vector in = random_bits(random, count);
        // One byte more than the bits need, as a guard. The 0xA5 fill has its top bit set, so the
        // unused bits of a part-filled last byte start out nonzero and must be cleared by the
        // call.
        std::vector<std::uint8_t> bytes((count + 7) / 8 + 1, 0xA5);
        for (std::size_t i = 0; i < count; ++i) {
            // Sets or clears just this bit, lowest bit first, and leaves the rest of the fill in
            // place.
            bytes[i / 8] = static_cast<std::uint8_t>(in[i] ? bytes[i / 8] | 1u << (i % 8)
                                                           : bytes[i / 8] & ~(1u << (i % 8)));
        }
        // The buffer is used both ways: it brings the TDI bits and comes back with the TDO bits.
        // The reference chain is therefore fed from in, which still has the input.
        runs.chain->clock_bits(tms, bytes.data(), count);
        for (std::size_t i = 0; i < count; ++i) {
            const bool expected = clocked.chain->clock(tms, in[i]);
            ASSERT_EQ(((bytes[i / 8] >> (i % 8)) & 1u) != 0, expected)
                << "step " << step << " bit " << i;
        }
        // For 11 clocks, bits 3 to 7 of byte 1 must be zero and byte 2, the guard, must still be
        // 0xA5.
        if (count % 8 != 0) {
            EXPECT_EQ(bytes[count / 8] >> (count % 8), 0u) << "step " << step;
        }
        EXPECT_EQ(bytes[(count + 7) / 8], 0xA5u) << "step " << step;
        ASSERT_EQ(clocked.chain->state(), runs.chain->state()) << "step " << step;
        ASSERT_EQ(clocked.chain->statistics().clocks, runs.chain->statistics().clocks);
        for (std::size_t d = 0; d < 4; ++d) {
            ASSERT_EQ(clocked.chain->device_at(d)->instruction(),
                      runs.chain->device_at(d)->instruction())
                << "step " << step << " device " << d;
        }
        for (std::size_t r = 0; r < runs.registers.size(); ++r) {
            ASSERT_EQ(text(clocked.registers[r]->value_bits()),
                      text(runs.registers[r]->value_bits()))
                << "step " << step << " register " << r;
            ASSERT_EQ(clocked.registers[r]->update_count(), runs.registers[r]->update_count());
        }
        ASSERT_EQ(text(clocked.plain->held()), text(runs.plain->held())) << "step " << step;
    }
}

TEST(PackedBits, SlicesAppendsAndLayoutsAgreeWithBitVectors) {
    std::mt19937 random(7);
    // The sizes lie at and beside multiples of 32 and 64, where word and byte conversions change
    // from full to part-filled last words; 0 covers the empty string.
    for (std::size_t size : {0u, 1u, 31u, 32u, 33u, 63u, 64u, 65u, 127u, 128u, 200u}) {
        const bit_vector bits = random_bits(random, size);
        const packed_bits packed = packed_bits::from_bits(bits);
        ASSERT_EQ(text(bits), text(packed.to_bits())) << size;
        // Has one word more than needed. The whole vectors are compared, so the two conversions
        // must also agree on what they leave of the fill.
        std::vector<std::uint32_t> words((size + 31) / 32 + 1, 0xdeadbeef);
        packed.to_words(words.data());
        std::vector<std::uint32_t> expected_words(words.size(), 0xdeadbeef);
        bits_to_words(bits, expected_words.data());
        EXPECT_EQ(expected_words, words) << size;
        EXPECT_EQ(packed, packed_bits::from_words(words.data(), size)) << size;
        // Starts at zero, because or_into_bytes merges into what is there and older bits would
        // stay set.
        std::vector<std::uint8_t> bytes((size + 7) / 8, 0);
        packed.or_into_bytes(bytes.data());
        for (std::size_t i = 0; i < size; ++i) {
            ASSERT_EQ(bits[i], ((bytes[i / 8] >> (i % 8)) & 1u) != 0) << size << " " << i;
        }
        // Set high bits beyond the size in the sources: they stay out.
        if (size % 8 != 0) {
            // With 33 bits the fifth byte holds one real bit, so 0xff << 1 sets the seven above
            // it. Equality then holds only if from_bytes drops them.
            bytes.back() |= static_cast<std::uint8_t>(0xff << (size % 8));
        }
        EXPECT_EQ(packed, packed_bits::from_bytes(bytes.data(), size)) << size;
        // Steps through about seven starting points, the end itself among them for small sizes.
        // The count is drawn from what is left after first, so a slice never runs past the end and
        // may be empty.
        for (std::size_t first = 0; first <= size; first += 1 + size / 7) {
            const std::size_t count = random() % (size - first + 1);
            const bit_vector part(bits.begin() + static_cast<long>(first),
                                  bits.begin() + static_cast<long>(first + count));
            ASSERT_EQ(text(part), text(packed.slice(first, count).to_bits()))
                << size << " from " << first << " count " << count;
            // Compares the packed form too, so bits left over beyond the end of a slice would
            // show, not only wrong ones inside it.
            ASSERT_EQ(packed_bits::from_bits(part), packed.slice(first, count));
        }
        for (std::size_t tail_size : {0u, 1u, 63u, 64u, 70u}) {
            const bit_vector tail = random_bits(random, tail_size);
            // A copy, because append changes its object and the same bits are needed for the next
            // tail.
            packed_bits joined = packed;
            joined.append(packed_bits::from_bits(tail));
            bit_vector both = bits;
            both.insert(both.end(), tail.begin(), tail.end());
            ASSERT_EQ(packed_bits::from_bits(both), joined) << size << " + " << tail_size;
        }
    }
}

TEST(PackedBits, AShiftClockMovesEveryBitTowardsTheFirstAndTakesTheTopOne) {
    std::mt19937 random(11);
    for (std::size_t size : {1u, 2u, 63u, 64u, 65u, 127u, 128u, 130u}) {
        bit_vector bits = random_bits(random, size);
        packed_bits packed = packed_bits::from_bits(bits);
        // 70 clocks replace all the bits in sizes up to 65, and in the longer ones carry the new
        // bits down over a multiple of 64.
        for (int clock = 0; clock < 70; ++clock) {
            const bool top = (random() & 1u) != 0;
            packed.shift_towards_first(top);
            bits.erase(bits.begin());
            bits.push_back(top);
            // Equal as packed bits too: the spare bits of the last word stay clear.
            ASSERT_EQ(packed_bits::from_bits(bits), packed) << size << " clock " << clock;
        }
    }
    // An empty string has no top to take the bit, so the bit is dropped and the size stays 0.
    packed_bits none;
    none.shift_towards_first(true);
    EXPECT_EQ(none.size(), 0u);
}

// shift_packed_through against a register clocked a bit at a time: each clock the register's
// bit 0 leaves and the scan's next bit enters its top. Edge lengths on both sides, then random
// pairs; the same scratch line serves scans of every length in turn, and the assignment into a
// register or scan that held more bits before leaves no stale bits behind.
TEST(PackedBits, ShiftThroughARegisterAgreesWithClockingItBitByBit) {
    std::mt19937 random(13);
    packed_bits line;
    // A failed ASSERT leaves only this lambda, so the remaining length pairs are still tried; the
    // trace names the pair at fault.
    const auto check = [&random, &line](std::size_t register_length, std::size_t scan_length) {
        SCOPED_TRACE(std::to_string(register_length) + "-bit register, " +
                     std::to_string(scan_length) + "-bit scan");
        const bit_vector held = random_bits(random, register_length);
        const bit_vector in = random_bits(random, scan_length);
        bit_vector reference_register = held;
        bit_vector reference_out;
        for (const bool tdi : in) {
            // A register without bits passes the scan through unchanged, as an empty chain does.
            if (reference_register.empty()) {
                reference_out.push_back(tdi);
                continue;
            }
            // The bit leaves before the new one enters. For a 1-bit register holding 1 and the
            // scan 0, 1, the output is 1, 0 and the register keeps 1.
            reference_out.push_back(reference_register.front());
            reference_register.erase(reference_register.begin());
            reference_register.push_back(tdi);
        }
        // Storage that held longer strings first, so a reused buffer is exercised.
        packed_bits register_bits = packed_bits::from_bits(random_bits(random, 1100));
        register_bits.assign_bits(held, register_length);
        packed_bits bits = packed_bits::from_bits(random_bits(random, 1100));
        bits.assign_bits(in, scan_length);
        shift_packed_through(register_bits, bits, line);
        ASSERT_EQ(text(reference_out), text(bits.to_bits()));
        ASSERT_EQ(text(reference_register), text(register_bits.to_bits()));
        // Equal as packed bits too: the spare bits of the last word are clear.
        ASSERT_EQ(packed_bits::from_bits(reference_out), bits);
        ASSERT_EQ(packed_bits::from_bits(reference_register), register_bits);
    };
    // Taking each length with each other covers scans shorter than, equal to and longer than the
    // register, with either side empty.
    const std::size_t edges[] = {0, 1, 63, 64, 65, 1000};
    for (const std::size_t register_length : edges) {
        for (const std::size_t scan_length : edges) {
            check(register_length, scan_length);
        }
    }
    for (int round = 0; round < 200; ++round) {
        check(random() % 300, random() % 300);
    }
}

// A packed register clocked a bit at a time gives out and keeps what a scan of the same bits
// through shift_through does, whatever the scan's length against the register's.
TEST(ChainModel, PackedRegistersShiftBitByBitAsInWholeScans) {
    std::mt19937 random(5);
    for (std::size_t length : {1u, 63u, 64u, 65u, 130u}) {
        const packed_bits captured = packed_bits::from_bits(random_bits(random, length));
        // Scans as long as the register, longer, of a fixed 5 bits and of about half its length.
        // The 5 is spelled as std::size_t because all items of the list must have one type.
        for (std::size_t scan : {length, length + 3, std::size_t{5}, length / 2 + 1}) {
            SCOPED_TRACE(std::to_string(length) + "-bit register, " + std::to_string(scan) +
                         "-bit scan");
            packed_bits clocked_update;
            packed_bits whole_update;
            // Both registers capture the same bits, and each update callback stores into its own
            // variable, so the results can be compared at the end.
            packed_function_register clocked(
                length, [&] { return captured; },
                [&](const packed_bits& value) { clocked_update = value; });
            packed_function_register whole(
                length, [&] { return captured; },
                [&](const packed_bits& value) { whole_update = value; });
            const bit_vector in = random_bits(random, scan);

            clocked.capture();
            bit_vector clocked_out;
            for (const bool bit : in) {
                // Read before the shift: TDO shows the bit that this clock is about to push out.
                clocked_out.push_back(clocked.tdo());
                clocked.shift(bit);
            }
            clocked.update();
            whole.capture();
            packed_bits whole_bits = packed_bits::from_bits(in);
            // Works in place: the bits go in as TDI and come back as TDO.
            whole.shift_through(whole_bits);
            whole.update();

            EXPECT_EQ(text(whole_bits.to_bits()), text(clocked_out));
            EXPECT_EQ(whole_update, clocked_update);
            // The update hands over the full register length even after a shorter scan. This check
            // also fails if the callbacks were never run, when two empty values would compare
            // equal.
            EXPECT_EQ(clocked_update.size(), length);
        }
    }
}

// The number of parts is one more than the number of separators: "a,,b," has three commas and
// gives four parts, the last one empty. An empty text is one empty part, not none.
TEST(DescriptionHelpers, SplitKeepsEmptyParts) {
    EXPECT_EQ(split_description("", ','), (std::vector<std::string>{""}));
    EXPECT_EQ(split_description("a", ','), (std::vector<std::string>{"a"}));
    EXPECT_EQ(split_description("a,,b,", ','), (std::vector<std::string>{"a", "", "b", ""}));
    EXPECT_EQ(split_description("3:32:0x8", ':'), (std::vector<std::string>{"3", "32", "0x8"}));
}

TEST(DescriptionHelpers, NumbersAreUnsignedAndBounded) {
    struct row {
        const char* text;
        std::uint64_t largest;
        std::uint64_t value;
    };
    // The limit itself is accepted, as in 17 with a largest of 17. A leading 0 means octal, so
    // "010" is 8.
    const row good[] = {
        {"0", 0, 0},
        {"17", 17, 17},
        {"0x1f", 31, 31},
        {"010", 8, 8},
        {"0xffffffffffffffff", ~std::uint64_t{0}, ~std::uint64_t{0}},
    };
    for (const row& r : good) {
        EXPECT_EQ(parse_description_number(r.text, r.largest, "value"), r.value) << r.text;
    }
    // Signs, leading spaces and trailing characters are refused, though strtoull would let them
    // pass and turn "-1" into the largest value. The long hexadecimal number is 2 to the 64th, one
    // more than fits. The value column is not read for these rows.
    const row bad[] = {{"", 9, 0},    {"18", 17, 0}, {"-1", ~std::uint64_t{0}, 0},
                       {"+1", 9, 0},  {" 1", 9, 0},  {"1 ", 9, 0},
                       {"0x", 9, 0},  {"1x", 9, 0},  {"0x10000000000000000", ~std::uint64_t{0}, 0},
                       {"five", 9, 0}};
    for (const row& r : bad) {
        try {
            parse_description_number(r.text, r.largest, "IR length");
            // Reached only when nothing was thrown; an exception of another type leaves the loop
            // and fails the test as well.
            ADD_FAILURE() << '"' << r.text << "\" accepted";
        } catch (const std::invalid_argument& e) {
            // The caller's name for the number and the text as given both belong in the message:
            // "18" with a largest of 17 gives: bad IR length: "18".
            EXPECT_EQ(std::string(e.what()), std::string("bad IR length: \"") + r.text + "\"");
        }
    }
}

} // namespace
} // namespace xq_testing
