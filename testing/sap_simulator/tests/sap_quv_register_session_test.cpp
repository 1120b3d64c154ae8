// The Quv processor's registers end to end through a SAP link: the protocol client talks to the
// real XQ-sim, which starts the SAP simulator stand-in (or reaches one over TCP), whose Quv target
// is the chain's Quv system model. Each register kind takes its own path to the model: the debug
// register block (control codes 0 and 1), the call stack selected through the block, constants, the
// system-indirect window (memory type 16), and the register units (control codes 2 and 3). The
// values read are the ones the stand-in seeds into the model; written ones read back.

#include "targets/jov_config.h"
#include "testing/sap_simulator/tests/sap_session_link.h"
#include "testing/sim_mips_target/tests/sim_mips_session.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>

namespace {

using namespace sim_mips_session;

using sap_session_link::simulator;
using sap_session_link::xq_sim;

// The host's register naming of the Jov.
constexpr std::uint32_t abi_jov = 12;

// The system-indirect window's data word of a window register.
std::uint32_t window_word(std::uint32_t number) {
    const auto offset =
        static_cast<std::uint32_t>(targets::jov::register_table()->lookup(number).address.value);
    return 0x2001238 + 4 * ((offset >> 16) & 0xF);
}

std::uint32_t first_window_register() {
    const auto table = targets::jov::register_table();
    for (std::uint32_t i = 0;; ++i) {
        if (table->lookup(i).unit == 0xFFFFFFFCu) {
            return i;
        }
    }
}

class SapQuvRegisterSessionTest : public ::testing::TestWithParam<sap_session_link::link_case> {
protected:
    void SetUp() override {
        if (xq_sim() == nullptr) {
            GTEST_FAIL() << "XQ-sim is not here";
        }
        session::set_program(xq_sim());
    }

    // XQ-sim on the stand-in's Quv target over the link, with more options of the stand-in.
    void start(std::vector<std::string> options = {}) {
        options.insert(options.begin(), "--targets=quv");
        const std::string sim =
            sap_session_link::sim_setting(GetParam(), simulator(), options, simulator_);
        ASSERT_FALSE(sim.empty());
        s_ = std::make_unique<session>(sim);
        s_->state();
    }

    void TearDown() override {
        if (HasFailure() && s_) {
            s_->server().try_wait_for("no line holds this", 500000);
            const std::string seen = s_->server().seen();
            std::cerr << "XQ-sim's output, last part:\n"
                      << seen.substr(seen.size() > 8000 ? seen.size() - 8000 : 0) << "\n";
        }
    }

    std::uint64_t read(std::uint32_t number) {
        return s_->device().ReadRegistersByIndex(core0, {number}, abi_jov).at(0).to_uint64();
    }
    void write(std::uint32_t number, std::uint32_t value) {
        s_->device().WriteRegistersByIndex(core0, {number}, {integer_variant(value)}, abi_jov);
    }

    std::unique_ptr<test_support::peer_program> simulator_;
    std::unique_ptr<session> s_;
};

INSTANTIATE_TEST_SUITE_P(Links, SapQuvRegisterSessionTest,
                         ::testing::ValuesIn(sap_session_link::link_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(SapQuvRegisterSessionTest, EachRegisterKindReachesTheModel) {
    struct register_case {
        const char* name;
        std::uint32_t number;
        std::uint64_t seeded;
        std::optional<std::uint32_t> written;
    };
    const register_case cases[] = {
        {"block: core id", 147, 0x0F010003, std::nullopt},
        {"block: stack select", 162, 0, 5},
        {"computed: stack used", 165, 2, std::nullopt},
        {"computed: stack top", 166, 1, std::nullopt},
        {"computed: stack entry 3", 170, 0x503, std::nullopt},
        {"constant", 183, 96, std::nullopt},
        {"constant", 188, 12, std::nullopt},
        {"window", first_window_register(), 0, 0x55},
        {"address unit: PC", 141, 0xC0020, 0x40},
        {"data unit, shifted", 0, 0xA000, 0x1234},
    };
    start();
    for (const register_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read(c.number), c.seeded) << "register " << c.number;
        if (c.written) {
            write(c.number, *c.written);
            EXPECT_EQ(read(c.number), *c.written) << "register " << c.number;
        }
    }
}

TEST_P(SapQuvRegisterSessionTest, AFailingWindowTransferFailsTheRegisterAccess) {
    // The window's data word cannot be moved: the host is told, instead of being given a
    // made-up value or believing its write landed.
    const std::uint32_t window = first_window_register();
    start({"--fail-at=" + std::to_string(window_word(window)) + ":8"});
    EXPECT_EQ(read(141), 0xC0020u);
    EXPECT_THROW(read(window), Nail::Error::any);
    EXPECT_THROW(write(window, 0x55), Nail::Error::any);
}

} // namespace
