#include "probe_server/setting_accessors.h"

#include "foundation/base/exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The category-2 failure that action raises: its code and text.
template <typename Action>
std::pair<int, std::string> refusal(Action action) {
    try {
        action();
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.category(), 2);
        return {e.code(), e.what()};
    }
    return {0, "no error"};
}

struct stored_setting {
    std::uint32_t number = 0;
    std::vector<std::uint16_t> selectors;

    xq_settings::getter getter() {
        return [this](std::uint16_t selector) {
            selectors.push_back(selector);
            return xq_settings::value::from_uint32(number);
        };
    }
    xq_settings::setter setter() {
        return [this](std::uint16_t selector, const xq_settings::value& v) {
            selectors.push_back(selector);
            number = v.as_uint32().value();
        };
    }
};

TEST(setting_accessors_test, names_are_listed_in_byte_order) {
    xq_settings::accessor_registrar settings;
    xq_settings::registrar& publish = settings;
    publish.register_setting("Verbose Logging", {}, {});
    publish.register_setting("JTAG Clock", {}, {});
    publish.register_setting("jtag clock", {}, {});
    EXPECT_EQ(settings.list(),
              (std::vector<std::string>{"JTAG Clock", "Verbose Logging", "jtag clock"}));
    publish.unregister_setting("Verbose Logging");
    publish.unregister_setting("never registered");
    EXPECT_EQ(settings.list(), (std::vector<std::string>{"JTAG Clock", "jtag clock"}));
}

TEST(setting_accessors_test, reads_and_writes_reach_the_functions_with_the_selector) {
    xq_settings::accessor_registrar settings;
    stored_setting clock;
    settings.register_setting("JTAG Clock", clock.getter(), clock.setter());
    xq_settings::accessor& host = settings;
    host.set("JTAG Clock", 3, xq_settings::value::from_uint32(15000000));
    EXPECT_EQ(clock.number, 15000000u);
    EXPECT_EQ(host.get("JTAG Clock", 9).as_uint32(), 15000000u);
    EXPECT_EQ(clock.selectors, (std::vector<std::uint16_t>{3, 9}));
}

TEST(setting_accessors_test, missing_read_only_and_write_only_settings_are_bad_parameters) {
    xq_settings::accessor_registrar settings;
    stored_setting clock;
    settings.register_setting("JTAG Clock", clock.getter(), clock.setter());
    // Registering again replaces both functions: only a getter makes it read-only.
    settings.register_setting("JTAG Clock", clock.getter(), {});
    settings.register_setting("Reset", {}, clock.setter());
    const auto one = xq_settings::value::from_uint32(1);
    const struct {
        std::pair<int, std::string> got;
        const char* text;
    } cases[] = {
        {refusal([&] { settings.get("Missing", 0); }), "Setting Missing is not valid"},
        {refusal([&] { settings.set("Missing", 0, one); }), "Setting Missing is not valid"},
        {refusal([&] { settings.set("JTAG Clock", 0, one); }), "Setting JTAG Clock is read only"},
        {refusal([&] { settings.get("Reset", 0); }), "Setting Reset is write only"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got.first, 3) << c.text;
        EXPECT_EQ(c.got.second, c.text);
    }
    EXPECT_EQ(clock.number, 0u);
    EXPECT_NO_THROW(settings.set("Reset", 0, one));
    EXPECT_EQ(clock.number, 1u);
}

TEST(setting_accessors_test, failures_of_the_functions_pass_unchanged) {
    xq_settings::accessor_registrar settings;
    settings.register_setting(
        "Broken", [](std::uint16_t) -> xq_settings::value { throw std::logic_error("no read"); },
        [](std::uint16_t, const xq_settings::value&) { throw std::out_of_range("no write"); });
    EXPECT_THROW(settings.get("Broken", 0), std::logic_error);
    EXPECT_THROW(settings.set("Broken", 0, xq_settings::value()), std::out_of_range);
}

TEST(setting_accessors_test, a_setting_may_unregister_itself_while_it_is_used) {
    xq_settings::accessor_registrar settings;
    settings.register_setting("Once",
                              [&settings](std::uint16_t) {
                                  settings.unregister_setting("Once");
                                  return xq_settings::value::from_uint32(7);
                              },
                              {});
    EXPECT_EQ(settings.get("Once", 0).as_uint32(), 7u);
    EXPECT_TRUE(settings.list().empty());
}

TEST(setting_accessors_test, only_type_4_with_four_bytes_reads_as_a_number) {
    const std::uint32_t number = 0x12345678u;
    std::vector<std::uint8_t> bytes(4);
    std::memcpy(bytes.data(), &number, 4);
    const struct {
        xq_settings::value value;
        bool readable;
    } cases[] = {
        {xq_settings::value(4, bytes), true},  {xq_settings::value(4, {0x78, 0x56}), false},
        {xq_settings::value(3, bytes), false}, {xq_settings::value(4, {1, 2, 3, 4, 5}), false},
        {xq_settings::value(), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.value.as_uint32().has_value(), c.readable)
            << c.value.type() << "/" << c.value.size();
    }
    EXPECT_EQ(xq_settings::value(4, bytes).as_uint32(), number);
    const auto made = xq_settings::value::from_uint32(number);
    EXPECT_EQ(made.type(), 4u);
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(std::memcmp(made.data(), bytes.data(), 4), 0);
    // Copies share the bytes.
    const xq_settings::value copy = made;
    EXPECT_EQ(copy.data(), made.data());
}

} // namespace
