#include "probe_server/server_settings.h"

#include "probe_server/configuration_file.h"
#include "probe_server/tests/support/settings_files.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using settings_test::captured_cerr;
using settings_test::command_line;

std::shared_ptr<config::server_settings> load(const std::vector<std::string>& arguments,
                                              const std::string& file_text,
                                              const std::string& path = "/etc/xq/xq.ini") {
    std::istringstream file(file_text);
    return config::load_server_settings(command_line(arguments), config::read_configuration(file),
                                        path);
}

std::string served_name(const config::server_settings& settings) {
    return settings.target().name();
}

TEST(server_settings_test, the_command_line_settings_come_from_the_command_line) {
    const auto none = config::make_cmdline_settings(command_line({}), "");
    EXPECT_FALSE(none->help());
    EXPECT_FALSE(none->discover());
    EXPECT_FALSE(none->version());
    EXPECT_EQ(none->ini(), "");

    const auto given = config::make_cmdline_settings(
        command_line({"-help", "-discover=yes", "-version=1", "-ini=/x/xq.ini"}), "default.ini");
    EXPECT_TRUE(given->help());
    EXPECT_TRUE(given->discover());
    EXPECT_TRUE(given->version());
    EXPECT_EQ(given->ini(), "/x/xq.ini");

    EXPECT_EQ(config::make_cmdline_settings(command_line({"-verbose"}), "default.ini")->ini(),
              "default.ini");
    EXPECT_THROW(config::make_cmdline_settings(command_line({"-help=perhaps"}), ""),
                 config::bad_value);
}

TEST(server_settings_test, without_a_file_or_a_name_there_is_nothing_to_serve) {
    const auto settings = config::default_server_settings(command_line({"-verbose"}));
    try {
        settings->target();
        ADD_FAILURE() << "served";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Need at least one configured target");
    }
    EXPECT_TRUE(settings->verbose());
    EXPECT_FALSE(settings->single_connect());
}

TEST(server_settings_test, a_name_without_a_file_serves_the_defaults_under_that_name) {
    const auto settings = config::default_server_settings(
        command_line({"-name=test", "-sim=sockettap:localhost:5555", "-single-connect"}));
    const config::target_settings& served = settings->target();
    EXPECT_EQ(served.name(), "test");
    EXPECT_EQ(served.sim(), "sockettap:localhost:5555");
    EXPECT_EQ(served.config_path(), "");
    EXPECT_TRUE(settings->single_connect());
}

TEST(server_settings_test, the_first_section_in_byte_order_is_served_unless_a_name_picks_one) {
    const std::string file = "[Simulator b]\nsim=b-sim\n[Simulator a]\nsim=a-sim\n";
    const struct {
        std::vector<std::string> arguments;
        const char* name;
        const char* sim;
    } cases[] = {
        {{}, "Simulator a", "a-sim"},
        {{"-name=Simulator b"}, "Simulator b", "b-sim"},
        {{"-name=\"Simulator b\""}, "Simulator b", "b-sim"},
        // A name that matches no section serves the defaults under that name.
        {{"-name=Simulator c"}, "Simulator c", ""},
        {{"-name=simulator b"}, "simulator b", ""},
    };
    for (const auto& c : cases) {
        const auto settings = load(c.arguments, file);
        EXPECT_EQ(settings->target().name(), c.name);
        EXPECT_EQ(settings->target().sim(), c.sim);
    }
}

TEST(server_settings_test, a_name_in_the_file_selects_like_one_on_the_command_line) {
    const auto settings =
        load({}, "name=Simulator two\n[Simulator one]\nsim=1\n[Simulator two]\nsim=2\n");
    EXPECT_EQ(served_name(*settings), "Simulator two");
    EXPECT_EQ(settings->target().sim(), "2");
    // The command line wins.
    EXPECT_EQ(served_name(*load({"-name=Simulator one"},
                                "name=Simulator two\n[Simulator one]\n[Simulator two]\n")),
              "Simulator one");
}

TEST(server_settings_test, the_command_line_wins_over_sections_which_win_over_the_top_level) {
    const std::string file = "poll-interval=5ms\njtag-clock=7\n"
                             "[Simulator one]\nsim=1\npoll-interval=3ms\n"
                             "[Simulator two]\nsim=2\n";
    const auto from_file = load({}, file);
    EXPECT_EQ(from_file->target().poll_interval().count(), 3000u);
    EXPECT_EQ(load({"-name=Simulator two"}, file)->target().poll_interval().count(), 5000u);
    EXPECT_EQ(from_file->target().jtag_clock(), 7u);

    for (const char* name : {"Simulator one", "Simulator two", "neither"}) {
        const auto settings =
            load({"-poll-interval=9ms", std::string("-name=") + name, "-jtag_clock=8"}, file);
        EXPECT_EQ(settings->target().poll_interval().count(), 9000u) << name;
        EXPECT_EQ(settings->target().jtag_clock(), 8u) << name;
    }
}

TEST(server_settings_test, every_simulator_knows_the_configuration_file) {
    const auto settings = load({}, "[Simulator one]\nsim=1\n", "/opt/t/ziz/board/cfg/x.ini");
    EXPECT_EQ(settings->target().config_path(), "/opt/t/ziz/board/cfg/x.ini");
    EXPECT_EQ(settings->target().config_dir(), "/opt/t/ziz/board/cfg");
}

TEST(server_settings_test, server_options_are_read_only_from_the_top_level) {
    EXPECT_FALSE(load({}, "[Simulator one]\nverbose=yes\nsingle-connect=yes\n")->verbose());
    EXPECT_FALSE(load({}, "[Simulator one]\nsingle-connect=yes\n")->single_connect());
    EXPECT_TRUE(load({}, "verbose=yes\n[Simulator one]\n")->verbose());
    EXPECT_TRUE(load({}, "single-connect=on\n[Simulator one]\n")->single_connect());
    // A name inside a section does not pick the served configuration.
    EXPECT_EQ(served_name(*load({}, "[Simulator b]\nname=Simulator b\n[Simulator a]\n")),
              "Simulator a");
}

TEST(server_settings_test, the_command_line_settings_are_not_read_from_the_file) {
    std::istringstream file("help=yes\nini=/other.ini\n");
    const zel::persistence::isection section = config::read_configuration(file);
    // The file's keys name no option of the server settings and are simply kept.
    const auto settings = config::load_server_settings(command_line({"-name=x"}), section, "");
    EXPECT_EQ(settings->target().section().get("ini"), "/other.ini");
}

TEST(server_settings_test, removed_options_write_a_notice_and_change_nothing) {
    captured_cerr errors;
    const auto settings =
        config::default_server_settings(command_line({"-debug", "-listen-on=x", "-name=n"}));
    EXPECT_EQ(errors.text(), "The option debug has been removed.\n"
                             "Please use the verbose option instead.\n"
                             "The option listen-on has been removed.\n"
                             "This option is no longer supported as the XQ-sim uses zeroconf to "
                             "advertise it's services\n");
    EXPECT_FALSE(settings->verbose());
    EXPECT_EQ(served_name(*settings), "n");
}

TEST(server_settings_test, sections_start_from_the_defaults_after_the_top_level_only) {
    // The command line reaches every simulator; the file's top level reaches them through the
    // defaults they were copied from.
    const auto settings = std::make_shared<config::server_settings_impl>("/x.ini");
    std::istringstream file(
        "port=4000\nvendor-key=v\n[Simulator one]\nport=4001\n[Simulator two]\n");
    settings->load(config::read_configuration(file));
    settings->load(command_line({"-korva-tick-rate=7"}));
    ASSERT_EQ(settings->simulators().size(), 2u);
    const auto& one = *settings->simulators()[0];
    const auto& two = *settings->simulators()[1];
    EXPECT_EQ(one.name(), "Simulator one");
    EXPECT_EQ(two.name(), "Simulator two");
    EXPECT_EQ(one.port().get(), 4001);
    EXPECT_EQ(two.port().get(), 4000);
    EXPECT_EQ(settings->defaults().port().get(), 4000);
    for (const auto* s : {&one, &two, &settings->defaults()}) {
        EXPECT_EQ(s->korva_tick_rate(), 7u);
        EXPECT_EQ(s->section().get("vendor-key"), "v");
    }
}

TEST(server_settings_test, a_bad_value_anywhere_fails_loading_with_its_option_name) {
    const struct {
        std::vector<std::string> arguments;
        const char* file;
        const char* name;
    } cases[] = {
        {{}, "poll-interval=5x\n[Simulator one]\n", "poll-interval"},
        {{}, "[Simulator one]\nkorva-tick-rate=fast\n", "korva-tick-rate"},
        {{"-verbose=maybe"}, "[Simulator one]\n", "verbose"},
        {{"-port=65536"}, "[Simulator one]\n", "port"},
    };
    for (const auto& c : cases) {
        try {
            load(c.arguments, c.file);
            ADD_FAILURE() << c.file;
        } catch (const config::bad_value& e) {
            EXPECT_EQ(
                std::string(e.what()).rfind(std::string(c.name) + " configuration error : ", 0), 0u)
                << e.what();
        }
    }
}

} // namespace
