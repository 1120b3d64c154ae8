#include "cores/framework/dummy_core.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/probe/settings_manager.h"
#include "testing/jtag_chain/chain_model.h"
#include "testing/jtag_chain/model_tap.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using xq_testing::chain_line;

constexpr std::uint32_t soc_idcode = 0x1000A001u;
constexpr std::uint64_t second_us = 1000000;

std::string verbose_log() {
    std::vector<char> buffer(1 << 16);
    unsigned total = 0;
    const unsigned n = read_diagnostic_log("XQ Verbose Log", buffer.data(),
                                           static_cast<unsigned>(buffer.size()), 0, total);
    return std::string(buffer.data(), n);
}

class dummy_core_test : public ::testing::Test {
protected:
    dummy_core_test() {
        server_log_detail::reset_for_tests();
        xq_testing::device_config device;
        device.ir_length = 4;
        device.idcode = soc_idcode;
        chain = xq_testing::chain_model::from_configs({device});
        jtag = std::make_shared<xq_testing::model_tap>(chain);
        tdd::soc row;
        row.ir_length = 4;
        row.jtag_id = soc_idcode;
        table.rows.push_back(row);
        settings.probe_values().probe.reset_duration = 0;
        settings.probe_values().probe.post_reset_delay = 0;
    }

    std::shared_ptr<dummy_core> placeholder(std::uint32_t reason, std::uint32_t soc_index = 0,
                                            std::uint32_t core_index = 0,
                                            std::uint32_t jtag_id = soc_idcode,
                                            std::uint32_t monitor_off = 0) {
        soc_identity_record identity;
        identity.jtag_id = jtag_id;
        identity.monitor_off = monitor_off;
        return make_dummy_core(jtag, soc_index, core_index, nullptr, identity, &table, &settings,
                               reason, {}, 0);
    }

    std::uint64_t scans() const {
        const auto s = chain->statistics();
        return s.ir_scans + s.dr_scans;
    }

    std::shared_ptr<xq_testing::chain_model> chain;
    std::shared_ptr<xq_testing::model_tap> jtag;
    tdd::chain_table table;
    settings_manager settings;
};

TEST_F(dummy_core_test, state_follows_the_reason_and_the_target_power) {
    struct case_row {
        std::uint32_t reason;
        bool powered;
        std::uint8_t state;
    };
    const case_row cases[] = {
        {placeholder_kind::core_disabled, true, core_state_code::debugging_disabled},
        {placeholder_kind::core_disabled, false, core_state_code::debugging_disabled},
        {placeholder_kind::no_taps, true, core_state_code::running_no_debug},
        {placeholder_kind::no_taps, false, core_state_code::powered_off},
        {placeholder_kind::creation_failed, true, core_state_code::running_no_debug},
    };
    for (const auto& c : cases) {
        chain->set_line(chain_line::target_power, c.powered);
        const core_state state = placeholder(c.reason)->get_state(0, 0, true);
        EXPECT_EQ(state.state, c.state) << c.reason << " " << c.powered;
        EXPECT_EQ(state.pc, 0u);
        EXPECT_EQ(state.detail_1, 0u);
        EXPECT_EQ(state.detail_2, 0u);
    }
}

TEST_F(dummy_core_test, only_hard_resets_pulse_the_reset_line) {
    auto core = placeholder(placeholder_kind::no_taps);
    core->reset(0, reset_type::soft, 0);
    core->reset(0, reset_type::probe, 0);
    EXPECT_EQ(chain->falling_edges(chain_line::hard_reset), 0u);
    core->reset(0, reset_type::hard_run, 0);
    EXPECT_EQ(chain->falling_edges(chain_line::hard_reset), 1u);
    EXPECT_TRUE(chain->line(chain_line::hard_reset));
}

TEST_F(dummy_core_test, a_reset_pulse_waits_the_reset_settings) {
    // The pulse and the wait after it take the two settings in milliseconds: at least 6 ms in
    // all. Only the lower bound is checked.
    settings.probe_values().probe.reset_duration = 2;
    settings.probe_values().probe.post_reset_delay = 4;
    auto core = placeholder(placeholder_kind::no_taps);
    const std::uint64_t before = elapsed_timer::now_us();
    core->reset(0, reset_type::hard_halt, 0);
    EXPECT_GE(elapsed_timer::now_us() - before, 6000u);
    EXPECT_EQ(chain->falling_edges(chain_line::hard_reset), 1u);
    EXPECT_TRUE(chain->line(chain_line::hard_reset));
}

TEST_F(dummy_core_test, the_first_check_only_starts_the_timer) {
    auto core = placeholder(placeholder_kind::no_taps);
    const std::uint64_t start = 5 * second_us;
    chain->reset_statistics();
    EXPECT_TRUE(core->monitor_target(0, true, start));
    EXPECT_TRUE(core->monitor_target(0, true, start + second_us - 1000));
    EXPECT_EQ(scans(), 0u);
    EXPECT_TRUE(core->monitor_target(0, true, start + second_us));
    EXPECT_GT(scans(), 0u);
}

TEST_F(dummy_core_test, a_changed_chain_is_reported_once_the_timer_has_run_out) {
    auto core = placeholder(placeholder_kind::no_taps, 0, 0, 0x12345678u);
    const std::uint64_t start = 5 * second_us;
    EXPECT_TRUE(core->monitor_target(0, true, start));
    EXPECT_FALSE(core->monitor_target(0, true, start + second_us));
    EXPECT_NE(verbose_log().find("Target has changed!\n"), std::string::npos);
}

TEST_F(dummy_core_test, only_core_0_of_soc_0_watches_the_chain) {
    struct case_row {
        std::uint32_t soc;
        std::uint32_t core;
    };
    for (const auto& c : {case_row{0, 1}, case_row{1, 0}}) {
        auto core = placeholder(placeholder_kind::no_taps, c.soc, c.core, 0x12345678u);
        chain->reset_statistics();
        EXPECT_TRUE(core->monitor_target(0, true, 0));
        EXPECT_TRUE(core->monitor_target(0, true, 10 * second_us));
        EXPECT_EQ(scans(), 0u);
    }
}

TEST_F(dummy_core_test, monitoring_stops_when_the_idle_step_is_not_running) {
    auto core = placeholder(placeholder_kind::no_taps, 0, 0, 0x12345678u);
    EXPECT_TRUE(core->monitor_target(0, false, 0));
    EXPECT_FALSE(core->monitoring());
    chain->reset_statistics();
    EXPECT_TRUE(core->monitor_target(0, true, 10 * second_us));
    EXPECT_TRUE(core->monitor_target(0, true, 20 * second_us));
    EXPECT_EQ(scans(), 0u);

    auto unwatched = placeholder(placeholder_kind::no_taps, 0, 0, 0x12345678u, 1);
    EXPECT_TRUE(unwatched->monitor_target(0, true, 0));
    EXPECT_TRUE(unwatched->monitor_target(0, true, 10 * second_us));
    EXPECT_EQ(scans(), 0u);
}

TEST_F(dummy_core_test, placeholder_answers_are_harmless) {
    auto core = placeholder(placeholder_kind::creation_failed, 2, 3);
    EXPECT_EQ(core->tap_count(), 1u);
    EXPECT_EQ(core->thread_count(), 1u);
    EXPECT_EQ(core->register_abi(), 0u);
    EXPECT_EQ(core->read_core_config(), 0u);
    EXPECT_EQ(core->resume({}, false, true), 0u);
    EXPECT_EQ(core->soc_index(), 2u);
    EXPECT_EQ(core->core_index(), 3u);
    EXPECT_TRUE(core->enabled());
    // The row has no attention instruction: no identification to read.
    EXPECT_EQ(core->identification(), 0u);

    std::uint8_t bytes[16] = {0xAA};
    EXPECT_FALSE(core->read_memory(0, 0, 0, 0, 0, 4, 4, 0x1000, {bytes, sizeof bytes}));
    EXPECT_FALSE(core->write_memory(0, 0, 0, 0, 0, 4, 4, 0x1000, {bytes, sizeof bytes}));
    EXPECT_FALSE(core->read_mod_write(0, 0, 0, 0, 0, {}, 4, 0x1000, 1, 1, {bytes, 8}));
    EXPECT_FALSE(core->access_context(0, 0, 0, 1, 16, {bytes, sizeof bytes}, true));
    EXPECT_EQ(core->read_memory_list(0, {}, {bytes, sizeof bytes}), 0u);
    EXPECT_EQ(bytes[0], 0xAA);

    const integer_variant r = core->read_register(0, 0, 0, 31);
    EXPECT_TRUE(r.is_uint32());
    EXPECT_EQ(r, integer_variant(std::uint32_t{0}));

    std::uint16_t byte_count = 7;
    const cache_counts counts = core->read_cache(3, 0, 0, 0, 1, 1, {}, {bytes, 16}, byte_count);
    EXPECT_EQ(counts.tag_count, 0u);
    EXPECT_EQ(counts.data_count, 0u);
    EXPECT_EQ(counts.word_size, 0u);
    EXPECT_EQ(core->get_tc_list(0, {bytes, 16}), 0u);
    EXPECT_EQ(core->flash_device_list(0, {bytes, 16}), 0u);
    EXPECT_EQ(core->flash_device_settings(0, "flash", {bytes, 16}), 0u);
    EXPECT_EQ(core->configure_trace(1, 2, 3, 4, 5), 0u);
    EXPECT_EQ(core->status_flags(), 0u);
}

struct refusal {
    const char* operation;
    std::function<void(dummy_core&)> call;
    int code;
    const char* text;
};

TEST_F(dummy_core_test, what_only_a_real_core_can_do_is_refused) {
    timer_event_list timers;
    const refusal refusals[] = {
        {"read_mod_write_registers",
         [](dummy_core& c) { c.read_mod_write_registers(0, 0, 0, {}, 1, 1, {}, {}); }, 9,
         "command not supported"},
        {"get_tc_status", [](dummy_core& c) { c.get_tc_status(0); }, 9, "command not supported"},
        {"dcl_setup_command_list",
         [](dummy_core& c) {
             std::uint32_t id = 0;
             c.dcl_setup_command_list(0, 1, {1, 2}, id);
         },
         9, "command not supported"},
        {"dcl_remove_command_list", [](dummy_core& c) { c.dcl_remove_command_list(0, 1, 1); }, 9,
         "command not supported"},
        {"dcl_attach_command_list",
         [](dummy_core& c) { c.dcl_attach_command_list(0, 1, 1, dcl_event::run_now); }, 9,
         "command not supported"},
        {"dcl_detach_command_list", [](dummy_core& c) { c.dcl_detach_command_list(0, 1, 1, -2); },
         9, "command not supported"},
        {"dcl_remove_event", [](dummy_core& c) { c.dcl_remove_event(0, 1, -48); }, 9,
         "command not supported"},
        {"dcl_setup_timed_event",
         [&timers](dummy_core& c) {
             std::int32_t id = 0;
             c.dcl_setup_timed_event(0, 1, 1000, 5, id, timers);
         },
         9, "command not supported"},
        {"dcl_run", [](dummy_core& c) { c.dcl_run(0, 1, -1); }, 9, "command not supported"},
        {"channel", [](dummy_core& c) { c.channel(); }, 1, "No Channel on Dummy Cores"},
    };
    auto core = placeholder(placeholder_kind::creation_failed);
    for (const refusal& r : refusals) {
        try {
            r.call(*core);
            ADD_FAILURE() << r.operation << " did not fail";
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(e.category(), 2) << r.operation;
            EXPECT_EQ(e.code(), r.code) << r.operation;
            EXPECT_STREQ(e.what(), r.text) << r.operation;
        }
    }
    EXPECT_TRUE(timers.empty());
}

TEST_F(dummy_core_test, command_lists_that_cannot_exist_flush_and_run_as_nothing) {
    auto core = placeholder(placeholder_kind::creation_failed);
    timer_event_list timers(1);
    EXPECT_EQ(core->dcl_flush_all(0, 0x1234, timers), 0x1234u);
    EXPECT_EQ(timers.size(), 1u);
    EXPECT_TRUE(core->dcl_run_periodic(dcl_event::idle));
}

} // namespace
