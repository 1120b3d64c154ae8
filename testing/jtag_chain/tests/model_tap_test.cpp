#include "testing/jtag_chain/model_tap.h"

#include "jtag/tap/socket_tap.h"
#include "jtag/tap/zel_fast_transfer.h"
#include "probe_server/server_exception.h"
#include "testing/jtag_chain/chain_server.h"
#include "testing/jtag_chain/korva_port_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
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

// The fast Korva block transfers on a Korva debug port, through the in-process TAP and through
// the socket TAP and the chain server: the words the model holds are the oracle, the port's scan
// count tells the scans each word took.
enum class fast_front { model, socket };

class FastBlockTransfer : public ::testing::TestWithParam<fast_front> {
protected:
    FastBlockTransfer()
        : port(std::make_shared<korva_port_model>()),
          chain(std::make_shared<chain_model>(std::vector<std::shared_ptr<device>>{port})) {
        if (GetParam() == fast_front::socket) {
            server = std::make_unique<chain_server>(chain, chain_protocol::socket_tap);
            server->start();
            auto s = std::make_shared<socket_tap>("127.0.0.1:" + std::to_string(server->port()));
            s->set_ir_lengths({static_cast<std::uint8_t>(port->port_config().ir_length)});
            jtag = s;
        } else {
            jtag = std::make_shared<model_tap>(chain);
        }
        const auto select = static_cast<std::uint32_t>(port->port_config().fast_select);
        std::uint32_t ignored = 0;
        jtag->scan_sequence(0, scan_kind::ir_scan, port->port_config().ir_length, 1, &select,
                            &ignored, true);
    }

    ~FastBlockTransfer() override {
        jtag.reset();
        if (server) {
            server->stop();
        }
    }

    std::uint64_t port_scans() {
        auto held = chain->lock();
        return port->port_scans();
    }

    std::shared_ptr<korva_port_model> port;
    std::shared_ptr<chain_model> chain;
    std::unique_ptr<chain_server> server;
    std::shared_ptr<tap> jtag;
};

constexpr std::uint32_t fast_local = 0x08000000u;

std::uint32_t pattern(std::uint32_t address) {
    return address * 0x9E3779B1u ^ 0x5A5A0000u;
}

TEST_P(FastBlockTransfer, ShapesMoveTheModelsWordsInFewScans) {
    struct shape {
        int kind;
        unsigned words;
        std::uint32_t address;
        // Scans of the port per word, and those of the address set-up.
        unsigned scans_per_word;
    };
    const shape shapes[] = {
        {scan_kind::zel_fast_r, 1, fast_local, 3},
        {scan_kind::zel_fast_r, 2, fast_local + 0x40, 3},
        {scan_kind::zel_fast_r, 3, fast_local + 0x103, 3},
        {scan_kind::zel_fast_r, 70, fast_local + 0x200, 3},
        {scan_kind::zel_fast_r, dumb_tap::default_max_block_words, fast_local + 0x1000, 3},
        {scan_kind::zel_fast_w, 1, fast_local + 0x8000, 2},
        {scan_kind::zel_fast_w, 2, fast_local + 0x8040, 2},
        {scan_kind::zel_fast_w, 5, fast_local + 0x8102, 2},
        {scan_kind::zel_fast_w, 200, fast_local + 0x9000, 2},
    };
    for (const shape& s : shapes) {
        const std::uint32_t base = s.address & ~3u;
        std::vector<std::uint32_t> words(s.words);
        {
            auto held = chain->lock();
            for (std::uint32_t k = 0; k <= s.words; ++k) {
                port->set_word(base + 4 * k, pattern(base + 4 * k));
            }
        }
        for (std::uint32_t k = 0; k < s.words; ++k) {
            words[k] = ~pattern(base + 4 * k);
        }
        const std::uint64_t before = port_scans();
        std::uint32_t address = s.address;
        if (s.kind == scan_kind::zel_fast_r) {
            jtag->scan_sequence(0, s.kind, 32, s.words, &address, words.data(), true);
        } else {
            jtag->scan_sequence(0, s.kind, 32, s.words, words.data(), &address, true);
        }
        EXPECT_EQ(port_scans() - before, 2u + std::uint64_t{s.scans_per_word} * s.words)
            << s.kind << " " << s.words;
        auto held = chain->lock();
        for (std::uint32_t k = 0; k < s.words; ++k) {
            const std::uint32_t expected =
                s.kind == scan_kind::zel_fast_r ? pattern(base + 4 * k) : ~pattern(base + 4 * k);
            EXPECT_EQ(s.kind == scan_kind::zel_fast_r ? words[k] : port->word(base + 4 * k),
                      expected)
                << s.kind << " " << s.words << " word " << k;
        }
        // Nothing beyond the block moved.
        EXPECT_EQ(port->word(base + 4 * s.words), pattern(base + 4 * s.words))
            << s.kind << " " << s.words;
    }
}

TEST_P(FastBlockTransfer, TheSocketTapSendsABlockWithoutWaitingForEachScan) {
    if (GetParam() != fast_front::socket) {
        GTEST_SKIP() << "only the socket TAP waits for replies";
    }
    constexpr unsigned words = 256;
    std::vector<std::uint32_t> out(words);
    std::uint32_t address = fast_local;
    const std::uint64_t before = jtag->round_trips();
    jtag->scan_sequence(0, scan_kind::zel_fast_r, 32, words, &address, out.data(), true);
    const std::uint64_t scans = 2 + 3 * words;
    EXPECT_LE(jtag->round_trips() - before, scans / socket_tap::max_scans_in_flight + 2);
}

TEST_P(FastBlockTransfer, ABusyPortFailsTheTransferAndTheTapStaysUsable) {
    {
        auto held = chain->lock();
        port->set_word(fast_local, 0x600DF00Du);
        port->set_ready_bits(0);
    }
    std::uint32_t address = fast_local;
    std::uint32_t words[2] = {0xEEEEEEEEu, 0xEEEEEEEEu};
    EXPECT_THROW(jtag->scan_sequence(0, scan_kind::zel_fast_r, 32, 2, &address, words, true),
                 exceptions::simulator_error);
    // A read that found the port busy hands nothing back.
    EXPECT_EQ(words[0], 0xEEEEEEEEu);
    const std::uint32_t value = 0x12345678u;
    EXPECT_THROW(jtag->scan_sequence(0, scan_kind::zel_fast_w, 32, 1, &value, &address, true),
                 exceptions::simulator_error);
    {
        auto held = chain->lock();
        port->set_ready_bits(0x17);
    }
    jtag->scan_sequence(0, scan_kind::zel_fast_r, 32, 1, &address, words, true);
    EXPECT_EQ(words[0], 0x12345678u);
}

TEST_P(FastBlockTransfer, OnlyWholeWordsAndNothingOutsideTheChain) {
    std::uint32_t address = fast_local;
    std::uint32_t word = 0;
    for (unsigned bits : {6u, 31u, 33u}) {
        EXPECT_THROW(jtag->scan_sequence(0, scan_kind::zel_fast_r, bits, 1, &address, &word, true),
                     exceptions::simulator_error)
            << bits;
    }
    const std::uint64_t before = port_scans();
    jtag->scan_sequence(1, scan_kind::zel_fast_r, 32, 4, &address, &word, true);
    jtag->scan_sequence(0, scan_kind::zel_fast_w, 32, 0, &word, &address, true);
    EXPECT_EQ(port_scans(), before);
}

INSTANTIATE_TEST_SUITE_P(FrontEnds, FastBlockTransfer,
                         ::testing::Values(fast_front::model, fast_front::socket),
                         [](const ::testing::TestParamInfo<fast_front>& info) {
                             return std::string(info.param == fast_front::model ? "model_tap"
                                                                                : "socket_tap");
                         });

} // namespace
} // namespace xq_testing
