#include "testing/jtag_chain/model_tap.h"

#include "probe_server/server_exception.h"
#include "testing/jtag_chain/chain_server.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace xq_testing {
namespace {

// Position 0 (nearest TDO): 4-bit IR with IDCODE; position 1: 7-bit IR, no IDCODE, an 8-bit
// register on instruction 0x22; position 2: 5-bit IR capturing 00101, IDCODE.
class ModelTap : public ::testing::Test {
protected:
    ModelTap()
        : chain(build_chain({parse_tap_description("irlen=4,idcode=0x4ba00477"),
                             parse_tap_description("irlen=7,dr=0x22:8:0x5a"),
                             parse_tap_description("irlen=5,idcode=0x0badc0df,ircapture=5")})),
          tap(chain) {}

    std::shared_ptr<chain_model> chain;
    model_tap tap;
};

TEST_F(ModelTap, DeclaresTheChainsIrLengths) {
    EXPECT_EQ(tap.ir_lengths(), (std::vector<std::uint8_t>{4, 7, 5}));
}

TEST_F(ModelTap, SelectedIrScanLoadsOnlyTheAddressedTap) {
    struct row {
        unsigned position;
        std::uint32_t value;
        std::uint32_t captured;
    };
    const row rows[] = {{0, 0x2, 0x1}, {1, 0x22, 0x1}, {2, 0x3, 0x5}};
    for (const auto& r : rows) {
        std::uint32_t out = 0xdeadbeef;
        tap.scan_sequence(r.position, scan_kind::ir_scan, tap.ir_lengths()[r.position], 1, &r.value,
                          &out, true);
        EXPECT_EQ(out, r.captured) << r.position;
        for (unsigned p = 0; p < 3; ++p) {
            const auto d = chain->device_at(p);
            EXPECT_EQ(d->instruction(), p == r.position ? r.value : d->bypass_instruction())
                << r.position << " " << p;
        }
    }
}

TEST_F(ModelTap, SelectedDrScansReachEachTap) {
    tap.tap_reset(reset_mode::state_machine);
    std::uint32_t idcode = 0;
    tap.ir_dr_scan(0, 1, 32, nullptr, &idcode);
    EXPECT_EQ(idcode, 0x4ba00477u);
    tap.ir_dr_scan(2, 1, 32, nullptr, &idcode);
    EXPECT_EQ(idcode, 0x0badc0dfu);

    const std::uint32_t write = 0xc3;
    std::uint32_t read = 0;
    tap.ir_dr_scan(1, 0x22, 8, &write, &read);
    EXPECT_EQ(read, 0x5au);
    tap.ir_dr_scan(1, 0x22, 8, nullptr, &read);
    EXPECT_EQ(read, 0xc3u);
}

TEST_F(ModelTap, WholeChainIrScanShowsEveryCapture) {
    tap.tap_reset(reset_mode::state_machine);
    std::uint32_t words[5] = {0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
    tap.scan_sequence(0, scan_kind::ir_scan, 160, 1, words, words, false);
    // Bits 0-3: 1000, bits 4-10: 1000000, bits 11-15: 10100, then the ones shifted in.
    EXPECT_EQ(words[0], 0xffff2811u);
    for (int i = 1; i < 5; ++i) {
        EXPECT_EQ(words[i], 0xffffffffu);
    }
}

TEST_F(ModelTap, RepeatedScansRunItemByItem) {
    const std::uint32_t instruction = 0x22;
    tap.scan_sequence(1, scan_kind::ir_scan, 7, 1, &instruction, nullptr, true);
    const std::uint32_t in[2] = {0x11, 0x22};
    std::uint32_t out[2] = {0, 0};
    tap.scan_sequence(1, scan_kind::dr_scan, 8, 2, in, out, true);
    EXPECT_EQ(out[0], 0x5au);
    EXPECT_EQ(out[1], 0x11u);
    EXPECT_EQ(tap.scans(), 3u);
}

TEST_F(ModelTap, BypassDrScanSelectsEvenWithoutTheFlag) {
    // The selected IR scan puts the other TAPs in BYPASS, as the bypass DR scan expects.
    const std::uint32_t idcode_instruction = 1;
    tap.scan_sequence(2, scan_kind::ir_scan, 5, 1, &idcode_instruction, nullptr, true);
    std::uint32_t idcode = 0;
    tap.scan_sequence(2, scan_kind::bypass_dr_scan, 32, 1, nullptr, &idcode, false);
    EXPECT_EQ(idcode, 0x0badc0dfu);
}

TEST_F(ModelTap, OutsideTheDeclaredChainNothingHappens) {
    const auto before = chain->statistics().clocks;
    std::uint32_t out = 0xdeadbeef;
    const std::uint32_t in = 0;
    tap.scan_sequence(3, scan_kind::dr_scan, 8, 1, &in, &out, true);
    tap.scan_sequence(0, scan_kind::dr_scan, 0, 1, &in, &out, true);
    tap.scan_sequence(0, scan_kind::dr_scan, 8, 0, &in, &out, true);
    EXPECT_EQ(out, 0xdeadbeefu);
    EXPECT_EQ(chain->statistics().clocks, before);
}

TEST_F(ModelTap, OtherKindsFailWithASimulatorError) {
    std::uint32_t word = 0;
    for (int kind : {scan_kind::zel_slow_r, scan_kind::mips_fast_w, scan_kind::none}) {
        EXPECT_THROW(tap.scan_sequence(0, kind, 32, 1, &word, &word, true),
                     exceptions::simulator_error)
            << kind;
    }
}

TEST_F(ModelTap, ResetModesAndObservers) {
    std::vector<int> seen;
    tap.add_reset_observer([&](int mode) { seen.push_back(mode); });
    struct row {
        int mode;
        std::uint64_t trst_falls;
        std::uint64_t clocks;
    };
    const row rows[] = {
        {reset_mode::trst, 1, 0}, {reset_mode::state_machine, 0, 5}, {reset_mode::both, 1, 5}};
    for (const auto& r : rows) {
        const std::uint32_t instruction = 0;
        tap.scan_sequence(0, scan_kind::ir_scan, 4, 1, &instruction, nullptr, true);
        const auto falls = chain->falling_edges(chain_line::trst);
        const auto clocks = chain->statistics().clocks;
        tap.tap_reset(r.mode);
        EXPECT_EQ(chain->falling_edges(chain_line::trst) - falls, r.trst_falls) << r.mode;
        EXPECT_EQ(chain->statistics().clocks - clocks, r.clocks) << r.mode;
        EXPECT_EQ(chain->state(), tap_state::test_logic_reset);
        EXPECT_EQ(chain->device_at(0)->instruction(), 1u);
        EXPECT_TRUE(chain->line(chain_line::trst));
    }
    EXPECT_EQ(seen, (std::vector<int>{0, 1, 2}));
}

TEST_F(ModelTap, SidebandLinesMapOntoTheModel) {
    tap.set_sideband(sideband::hard_reset, false);
    EXPECT_FALSE(chain->line(chain_line::hard_reset));
    EXPECT_FALSE(tap.get_sideband(sideband::hard_reset));
    tap.set_sideband(sideband::debug_interrupt, true);
    EXPECT_TRUE(chain->line(chain_line::debug_interrupt));
    EXPECT_TRUE(tap.get_sideband(sideband::debug_interrupt));
    tap.set_sideband(sideband::trst, false);
    EXPECT_FALSE(chain->line(chain_line::trst));
    EXPECT_FALSE(tap.get_sideband(sideband::trst));
    tap.set_sideband(sideband::trst, true);

    chain->set_line(chain_line::target_power, false);
    EXPECT_FALSE(tap.get_sideband(sideband::target_power));
    tap.set_sideband(sideband::target_power, true);
    EXPECT_FALSE(chain->line(chain_line::target_power));
    EXPECT_TRUE(tap.get_sideband(sideband::none));
}

} // namespace
} // namespace xq_testing
