#include "cores/framework/core.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// Records the notifications it hears by setting name.
class recording_observer : public settings_observer {
public:
    std::vector<std::pair<std::string, std::uint32_t>> heard;

    void on_force_availability(std::uint32_t v) override { heard.emplace_back("force", v); }
    void on_jtag_clock(std::uint32_t v) override { heard.emplace_back("jtag clock", v); }
    void on_reset_duration(std::uint32_t v) override { heard.emplace_back("reset duration", v); }
    void on_polling(std::uint32_t v) override { heard.emplace_back("polling", v); }
    void on_log_level(std::uint32_t v) override { heard.emplace_back("log level", v); }
};

TEST(core_test, a_setting_change_reaches_the_notification_of_its_number) {
    struct row {
        std::uint32_t setting;
        std::uint32_t value;
        const char* heard; // nullptr: nothing
        std::uint32_t delivered;
    };
    // Numbers and kinds from the settings table: 25 "force availability" (boolean), 35 "jtag
    // clock", 43 "log level", 53 "polling" (boolean), 59 "reset duration".
    const row rows[] = {
        {25, 7, "force", 1},     {25, 0, "force", 0},         {35, 1000000, "jtag clock", 1000000},
        {43, 6, "log level", 6}, {53, 0x100, "polling", 1},   {59, 250, "reset duration", 250},
        {80, 5, nullptr, 0},     {0xFFFFFFFF, 5, nullptr, 0},
    };
    for (const row& r : rows) {
        recording_observer observer;
        notify_setting_change(observer, r.setting, r.value);
        if (r.heard == nullptr) {
            EXPECT_TRUE(observer.heard.empty()) << r.setting;
            continue;
        }
        ASSERT_EQ(observer.heard.size(), 1u) << r.setting;
        EXPECT_EQ(observer.heard[0].first, r.heard) << r.setting;
        EXPECT_EQ(observer.heard[0].second, r.delivered) << r.setting;
    }
}

TEST(core_test, state_codes_are_the_protocol_numbers) {
    // The protocol's list, in order from 0.
    const std::uint8_t codes[] = {
        core_state_code::running,          core_state_code::stopped,
        core_state_code::halted_by_probe,  core_state_code::single_stepped,
        core_state_code::exception,        core_state_code::memory_fault,
        core_state_code::sw_break,         core_state_code::hw_break,
        core_state_code::expected_reset,   core_state_code::unexpected_reset,
        core_state_code::soft_reset,       core_state_code::running_no_debug,
        core_state_code::in_reset,         core_state_code::core_offline,
        core_state_code::target_offline,   core_state_code::pyrn_locked_up,
        core_state_code::target_not_ready, core_state_code::vpe_has_no_tcs,
        core_state_code::powered_off,      core_state_code::debugging_disabled,
        core_state_code::thread_offline,
    };
    for (std::size_t i = 0; i < sizeof codes; ++i) {
        EXPECT_EQ(codes[i], i);
    }
}

} // namespace
