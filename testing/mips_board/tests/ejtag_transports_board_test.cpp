// The EJTAG transports as the core creation makes them, against the simulated board core on an
// in-process chain: the registered factory, the core's settings, and a debugger's session through
// the transport it made (halt, registers, memory slow and fast, single step, resume) with "use all
// register" off and on.

#include "testing/mips_board/tests/ejtag_comms_scenario.h"

#include "cores/access/ejtag/target_comms_ejtag.h"
#include "cores/soc/core_creation.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/model_tap.h"
#include "testing/mips_board/mips_core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

using namespace ejtag_comms_scenario;

// The board core alone on an in-process chain, and what the factory is given for it.
class board_chain {
public:
    explicit board_chain(const xq_testing::mips_core_config& config)
        : config_(config), table_(board_table(config)) {
        device_ = xq_testing::mips_core::make_tap(config_);
        core_ = std::static_pointer_cast<xq_testing::mips_core>(device_->target());
        chain_ = std::make_shared<xq_testing::chain_model>(
            std::vector<std::shared_ptr<xq_testing::device>>{device_});
        tap_ = std::make_shared<xq_testing::model_tap>(chain_);
    }

    transport_request request() { return board_request(tap_, table_, settings_); }
    core_part& core_settings() { return settings_.core_entry(0, 0); }
    const xq_testing::mips_core_config& config() const { return config_; }
    tdd::chain_table& table() { return table_; }
    bool in_debug_mode() {
        return core_->with_core([](xq_testing::unicorn_cpu&, xq_testing::debug_unit& unit) {
            return unit.in_debug_mode();
        });
    }
    // Whether the board's instruction cache holds the line of a kseg0 address valid and locked.
    bool locked_in_icache(std::uint32_t address) {
        return core_->with_core([&](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
            const xq_testing::cache_arrays* caches = cpu.caches();
            if (caches == nullptr) {
                return false;
            }
            const xq_testing::cache_geometry& g =
                caches->geometry(xq_testing::cache_kind::instruction);
            const std::uint32_t physical = address & 0x1FFFFFFFu;
            const std::uint32_t index = (physical / g.line_bytes) % g.sets;
            const std::uint32_t wanted = ((physical >> 12) << 8) | 0x80u | 0x20u;
            for (std::uint32_t way = 0; way < g.ways; ++way) {
                if ((caches->tag(xq_testing::cache_kind::instruction, way, index).value_or(0) &
                     0xFFFFFFA0u) == wanted) {
                    return true;
                }
            }
            return false;
        });
    }
    std::uint32_t memory_word(std::uint32_t address) {
        return core_->with_core([&](xq_testing::unicorn_cpu& cpu, xq_testing::debug_unit&) {
            return cpu.read_word(*xq_testing::unicorn_cpu::unmapped_physical(address))
                .value_or(0xFFFFFFFFu);
        });
    }

private:
    xq_testing::mips_core_config config_;
    tdd::chain_table table_;
    settings_manager settings_;
    std::shared_ptr<xq_testing::ejtag_tap> device_;
    std::shared_ptr<xq_testing::mips_core> core_;
    std::shared_ptr<xq_testing::chain_model> chain_;
    std::shared_ptr<xq_testing::model_tap> tap_;
};

bool programs_built() {
    return !ejtag_board::programs_dir().empty();
}

TEST(ejtag_transports, registered_factory_makes_a_transport_that_halts_the_board_core) {
    if (!programs_built()) {
        GTEST_FAIL() << "the board programs were not built";
    }
    board_chain board(ejtag_board::board_config());
    EXPECT_EQ(create_target_comms(board.request()), nullptr) << "no factory yet";
    register_ejtag_transports();
    const std::shared_ptr<target_comms> comms = create_target_comms(board.request());
    clear_core_factories();
    ASSERT_NE(comms, nullptr);
    auto* ejtag_comms = dynamic_cast<target_comms_ejtag*>(comms.get());
    ASSERT_NE(ejtag_comms, nullptr);
    EXPECT_FALSE(ejtag_comms->is_64bit());
    EXPECT_EQ(comms->default_abi(), 6u);

    EXPECT_FALSE(board.in_debug_mode());
    ASSERT_TRUE(comms->simple_action(0, comms_action::halt));
    EXPECT_TRUE(board.in_debug_mode());
    EXPECT_TRUE(ejtag_comms->target_info_cached());
}

TEST(ejtag_transports, reads_the_core_settings_of_the_manager) {
    if (!programs_built()) {
        GTEST_FAIL() << "the board programs were not built";
    }
    board_chain board(ejtag_board::board_config());
    const std::shared_ptr<target_comms> comms = make_ejtag_transport(board.request());
    ASSERT_TRUE(comms->simple_action(0, comms_action::halt));
    // The fast monitor goes where the core's settings record of the manager says, and is
    // locked in the instruction cache as it says: memory under it keeps its own words.
    constexpr std::uint32_t elsewhere = 0x80E00000u;
    board.core_settings().mips.fast_monitor_address = elsewhere;
    ASSERT_TRUE(board.core_settings().ejtag.lock_monitor_in_cache);
    ASSERT_EQ(board.memory_word(elsewhere), 0u);
    std::vector<std::uint32_t> words(4, 0);
    memory::request request = request_of(scratch, words);
    EXPECT_TRUE(comms->read(request, true));
    EXPECT_TRUE(board.locked_in_icache(elsewhere));
    EXPECT_EQ(board.memory_word(elsewhere), 0u);
    EXPECT_TRUE(board.core_settings().ejtag.lock_monitor_in_cache);

    // Removed, the monitor leaves the cache; without locking the next one lies in memory.
    ASSERT_TRUE(comms->simple_action(0, comms_action::remove_fast_monitor));
    EXPECT_FALSE(board.locked_in_icache(elsewhere));
    board.core_settings().ejtag.lock_monitor_in_cache = false;
    EXPECT_TRUE(comms->read(request, true));
    EXPECT_FALSE(board.locked_in_icache(elsewhere));
    EXPECT_NE(board.memory_word(elsewhere), 0u);
}

struct session_case {
    xq_testing::cpu_byte_order order;
    std::uint32_t use_all_register;
};

class ejtag_transport_session : public ::testing::TestWithParam<session_case> {};

TEST_P(ejtag_transport_session, halts_reads_moves_memory_steps_and_resumes) {
    if (!programs_built()) {
        GTEST_FAIL() << "the board programs were not built";
    }
    board_chain board(ejtag_board::board_config(GetParam().order));
    configure(board.core_settings(), GetParam().use_all_register);
    const std::shared_ptr<target_comms> comms = make_ejtag_transport(board.request());
    ASSERT_NE(comms, nullptr);
    run_session(*comms, board.config());
    // What the session wrote last is in the board's own memory.
    const std::vector<std::uint32_t> expected = pattern(300, 0x00C0FFEEu);
    EXPECT_EQ(board.memory_word(scratch + 4), expected[1]);
    EXPECT_EQ(board.memory_word(scratch + 4 * 299), expected[299]);
}

INSTANTIATE_TEST_SUITE_P(orders_and_all_register, ejtag_transport_session,
                         ::testing::Values(session_case{xq_testing::cpu_byte_order::big, 0},
                                           session_case{xq_testing::cpu_byte_order::big, 1},
                                           session_case{xq_testing::cpu_byte_order::little, 0},
                                           session_case{xq_testing::cpu_byte_order::little, 1}));

} // namespace
