#include "probe_server/option.h"

#include "foundation/settings/section_impl.h"
#include "probe_server/tests/support/settings_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using settings_test::captured_cerr;
using settings_test::command_line;

// The text of the config::bad_value that setting the option to text raises, or "accepted".
template <typename Option>
std::string refusal(Option& option, const std::string& text) {
    try {
        option.set(text);
    } catch (const config::bad_value& e) {
        return e.what();
    }
    return "accepted";
}

std::string wrapped(const std::string& name, const std::string& reason, const std::string& text) {
    return name + " configuration error : " + reason + "\n With value '" + text + "'";
}

TEST(option_test, booleans_read_words_in_any_case_and_integers) {
    const struct {
        const char* text;
        bool value;
    } cases[] = {
        {"", true},        {"yes", true},        {"YES", true},         {"On", true},
        {"Enabled", true}, {"enable", true},     {"TRUE", true},        {"2", true},
        {"-1", true},      {"+7", true},         {"0", false},          {"off", false},
        {"No", false},     {"DISABLED", false},  {"disable", false},    {"False", false},
        {"-0", false},     {"2147483647", true}, {"-2147483648", true},
    };
    config::option_registry registry;
    config::bool_option verbose(registry, "verbose", "no");
    for (const auto& c : cases) {
        verbose.set(c.text);
        EXPECT_EQ(verbose.value(), c.value) << c.text;
        EXPECT_EQ(verbose.text(), c.text);
    }
}

TEST(option_test, booleans_refuse_other_texts_with_the_name_and_the_value) {
    config::option_registry registry;
    config::bool_option verbose(registry, "verbose", "no");
    for (const char* text : {"maybe", "0x1", "2147483648", " yes", "1.0", "-2147483649", "+"}) {
        const std::string message = refusal(verbose, text);
        EXPECT_EQ(message.rfind("verbose configuration error : ", 0), 0u) << message;
        EXPECT_NE(message.find(std::string("\n With value '") + text + "'"), std::string::npos)
            << message;
        // The refused text leaves the value as it was.
        EXPECT_EQ(verbose.text(), "no");
    }
}

TEST(option_test, unsigned_numbers_take_a_sign_and_wrap_negatives) {
    config::option_registry registry;
    config::unsigned_option clock(registry, "jtag-clock", "0");
    const struct {
        const char* text;
        std::uint32_t value;
    } accepted[] = {
        {"0", 0u},           {"-1", 4294967295u}, {"+12", 12u}, {"4294967295", 4294967295u},
        {"-4294967295", 1u}, {"007", 7u},
    };
    for (const auto& c : accepted) {
        clock.set(c.text);
        EXPECT_EQ(clock.value(), c.value) << c.text;
    }
    for (const char* text : {"12MHz", "4294967296", "", "-", " 1", "0x10", "1e3"}) {
        EXPECT_NE(refusal(clock, text), "accepted") << text;
    }
}

TEST(option_test, ports_stop_at_65535_and_refuse_negative_numbers) {
    config::option_registry registry;
    config::port_option port(registry, "port", "0");
    port.set("65535");
    EXPECT_EQ(port.value().get(), 65535);
    port.set("+80");
    EXPECT_EQ(port.value().get(), 80);
    port.set("-0");
    EXPECT_EQ(port.value().get(), 0);
    for (const char* text : {"65536", "-80", "http", ""}) {
        EXPECT_NE(refusal(port, text), "accepted") << text;
    }
}

TEST(option_test, times_take_units_or_infinite) {
    config::option_registry registry;
    config::time_option poll(registry, "poll-interval", "1ms");
    EXPECT_EQ(poll.value().count(), 1000u);
    const struct {
        const char* text;
        std::uint64_t microseconds;
    } cases[] = {
        {"infinite", ~std::uint64_t{0}},
        {"10", 10000000u},
        {"2ms", 2000u},
        {"7us", 7u},
        {"3s", 3000000u},
        {"2m", 120000000u},
        {"1h", 3600000000u},
        {"1d", 86400000000u},
        {"213503982d", 213503982ull * 86400000000ull},
    };
    for (const auto& c : cases) {
        poll.set(c.text);
        EXPECT_EQ(poll.value().count(), c.microseconds) << c.text;
    }
}

TEST(option_test, times_refuse_bad_texts_with_the_units_parser_reason) {
    config::option_registry registry;
    config::time_option poll(registry, "poll-interval", "1ms");
    EXPECT_EQ(refusal(poll, "5x"),
              wrapped("poll-interval", "Cannot convert '5x' units 'x' not recognised", "5x"));
    EXPECT_EQ(
        refusal(poll, "Infinite"),
        wrapped("poll-interval", "Cannot convert 'Infinite' scalar not recognised", "Infinite"));
    // A time beyond 64 bits of microseconds is refused rather than wrapped.
    for (const char* text : {"213503983d", "18446744073709551616us", "-1s", "1.5s"}) {
        const std::string message = refusal(poll, text);
        EXPECT_EQ(message.rfind("poll-interval configuration error : ", 0), 0u) << message;
    }
}

TEST(option_test, write_sizes_take_never_always_and_size_units) {
    config::option_registry registry;
    config::write_size_option size(registry, "sync-write-size", "never");
    EXPECT_EQ(size.value().get(), 0xFFFFFFFFu);
    const struct {
        const char* text;
        std::uint32_t bytes;
    } cases[] = {
        {"NEVER", 0xFFFFFFFFu}, {"Always", 0u},      {"4k", 4096u},
        {"4kb", 4096u},         {"12", 12u},         {"3b", 3u},
        {"2m", 2097152u},       {"3g", 3221225472u}, {"4294967295", 0xFFFFFFFFu},
    };
    for (const auto& c : cases) {
        size.set(c.text);
        EXPECT_EQ(size.value().get(), c.bytes) << c.text;
    }
    EXPECT_EQ(refusal(size, "5x"),
              wrapped("sync-write-size", "Cannot convert '5x' units 'x' not recognised", "5x"));
    // Sizes beyond 32 bits are refused rather than wrapped.
    for (const char* text : {"4g", "4294967296", "sometimes"}) {
        EXPECT_NE(refusal(size, text), "accepted") << text;
    }
}

TEST(option_test, search_paths_drop_empty_entries_and_keep_blanks) {
    config::option_registry registry;
    config::search_path_option path(registry, "search-path", "");
    EXPECT_TRUE(path.value().empty());
    path.set(":/a::/b:");
    EXPECT_EQ(path.value(), (config::string_list{"/a", "/b"}));
    path.set(" /c :d");
    EXPECT_EQ(path.value(), (config::string_list{" /c ", "d"}));
}

TEST(option_test, allow_patterns_read_empty_as_all_and_refuse_bad_patterns_with_their_own_error) {
    config::option_registry registry;
    config::allow_option allow(registry, "allow-remotes", "/$(USER)@.*/");
    EXPECT_EQ(allow.value(), "/$(USER)@.*/");
    allow.set("");
    EXPECT_EQ(allow.text(), "");
    EXPECT_EQ(allow.value(), "all");
    allow.set("none");
    allow.set("buildhost,/$(USER)@$(HOST)/");
    EXPECT_EQ(allow.value(), "buildhost,/$(USER)@$(HOST)/");

    // The matcher's failures pass through as they are, not as bad values.
    for (const char* text : {"/unterminated", "/(/"}) {
        try {
            allow.set(text);
            ADD_FAILURE() << text << " accepted";
        } catch (const config::bad_value& e) {
            ADD_FAILURE() << "wrapped: " << e.what();
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find("Allowed remote expression 1"), std::string::npos)
                << e.what();
        }
        EXPECT_EQ(allow.value(), "buildhost,/$(USER)@$(HOST)/");
    }
}

TEST(option_test, a_default_that_cannot_be_read_fails_at_construction) {
    config::option_registry registry;
    try {
        config::unsigned_option bad(registry, "korva-tick-rate", "fast");
        ADD_FAILURE() << "constructed";
    } catch (const config::bad_value& e) {
        EXPECT_EQ(std::string(e.what()).rfind("korva-tick-rate configuration error : ", 0), 0u);
    }
    EXPECT_EQ(registry.find("korva-tick-rate"), nullptr);
}

TEST(option_test, a_copy_takes_the_current_text_and_alias_into_another_registry) {
    config::option_registry defaults;
    config::unsigned_option clock(defaults, "jtag-clock", "0", "jtag_clock");
    clock.set("25");
    config::option_registry simulator;
    config::unsigned_option copy(simulator, clock);
    EXPECT_EQ(copy.value(), 25u);
    EXPECT_EQ(copy.alias(), "jtag_clock");
    EXPECT_EQ(simulator.find("jtag-clock"), &copy);

    simulator.apply(command_line({"-jtag_clock=7"}));
    EXPECT_EQ(copy.value(), 7u);
    EXPECT_EQ(clock.value(), 25u);
}

TEST(option_test, names_with_underscores_are_refused_and_the_first_of_two_names_stays) {
    config::option_registry registry;
    try {
        config::bool_option bad(registry, "single_connect", "no");
        ADD_FAILURE() << "constructed";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(),
                     "single_connect contains an underscore, use hyphens for consistency");
    }
    config::string_option first(registry, "sim", "a");
    config::string_option second(registry, "sim", "b");
    EXPECT_EQ(registry.find("sim"), &first);
    registry.apply(command_line({"-sim=c"}));
    EXPECT_EQ(first.value(), "c");
    EXPECT_EQ(second.value(), "b");
}

TEST(option_test, the_primary_name_wins_over_the_alias_in_either_order) {
    for (const auto& lines : std::vector<std::vector<std::string>>{
             {"-jtag_clock=1", "-jtag-clock=2"}, {"-jtag-clock=2", "-jtag_clock=1"}}) {
        config::option_registry registry;
        config::unsigned_option clock(registry, "jtag-clock", "0", "jtag_clock");
        registry.apply(command_line(lines));
        EXPECT_EQ(clock.value(), 2u) << lines[0];
    }
    // The same in a section that keeps its keys in the order they were added.
    config::option_registry registry;
    config::unsigned_option clock(registry, "jtag-clock", "0", "jtag_clock");
    zel::persistence::iosection section = zel::persistence::make_section_impl();
    section.add("jtag-clock", "2");
    section.add("jtag_clock", "1");
    registry.apply(section);
    EXPECT_EQ(clock.value(), 2u);
}

TEST(option_test, command_line_values_apply_in_order_and_the_last_stays) {
    config::option_registry registry;
    config::time_option latency(registry, "disconnect-latency", "0s");
    config::bool_option verbose(registry, "verbose", "no");
    config::string_option sim(registry, "sim", "");
    registry.apply(command_line({"-disconnect-latency=infinite", "-verbose",
                                 "-disconnect-latency=5s", "-sim=\"a b\"", "bare"}));
    EXPECT_EQ(latency.value().count(), 5000000u);
    EXPECT_TRUE(verbose.value());
    EXPECT_EQ(sim.value(), "a b");
}

TEST(option_test, keys_that_name_no_option_are_ignored) {
    config::option_registry registry;
    config::bool_option verbose(registry, "verbose", "no");
    // A capital letter, a second hyphen and an unknown name match nothing.
    registry.apply(command_line({"-Verbose=yes", "--verbose=yes", "-loud=yes", "verbose=yes"}));
    EXPECT_FALSE(verbose.value());
}

TEST(option_test, a_bad_value_stops_applying_the_section) {
    config::option_registry registry;
    config::bool_option verbose(registry, "verbose", "no");
    config::unsigned_option clock(registry, "jtag-clock", "0");
    EXPECT_THROW(registry.apply(command_line({"-jtag-clock=12MHz", "-verbose"})),
                 config::bad_value);
}

TEST(option_test, callback_options_hand_over_each_value_and_keep_nothing) {
    config::option_registry registry;
    std::vector<std::string> seen;
    config::callback_option name(registry, "name",
                                 [&seen](const std::string& text) { seen.push_back(text); });
    registry.apply(command_line({"-name=one", "-name=two"}));
    EXPECT_EQ(seen, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(name.text(), "");
    EXPECT_NO_THROW(name.check("anything at all"));
    EXPECT_EQ(name.alias(), "");
}

TEST(option_test, removed_options_write_their_notice_once_per_value) {
    config::option_registry registry;
    config::removed_option debug(registry, "debug", "Please use the verbose option instead.");
    captured_cerr errors;
    registry.apply(command_line({"-debug", "-debug=2"}));
    const std::string notice =
        "The option debug has been removed.\nPlease use the verbose option instead.\n";
    EXPECT_EQ(errors.text(), notice + notice);
}

TEST(option_test, sizes_print_in_whole_units) {
    const struct {
        std::uint32_t bytes;
        const char* text;
    } cases[] = {
        {0u, "0B"},           {1023u, "1023B"},  {1024u, "1KB"},          {1536u, "1KB"},
        {1048575u, "1023KB"}, {1048576u, "1MB"}, {1073741823u, "1023MB"}, {1073741824u, "1GB"},
        {0xFFFFFFFFu, "3GB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(config::format_size(c.bytes), c.text) << c.bytes;
    }
}

} // namespace
