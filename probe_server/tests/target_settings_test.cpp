#include "probe_server/target_settings.h"

#include "foundation/settings/section_impl.h"
#include "probe_server/tests/support/settings_files.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using settings_test::command_line;

config::target_settings_impl make_defaults(const std::string& path = std::string()) {
    return config::target_settings_impl(path, "false", "false");
}

TEST(target_settings_test, every_option_starts_with_its_default) {
    const config::target_settings_impl s("", "no", "1");
    EXPECT_EQ(s.sim(), "");
    EXPECT_EQ(s.sim_additional_argv(), "");
    EXPECT_EQ(s.cwd(), "");
    EXPECT_EQ(s.env(), "");
    EXPECT_EQ(s.name(), "");
    EXPECT_EQ(s.disconnect_latency().count(), 0u);
    EXPECT_EQ(s.handshake_timeout().count(), 20000000u);
    EXPECT_EQ(s.sync_write_size().get(), 0xFFFFFFFFu);
    EXPECT_EQ(s.poll_interval().count(), 1000u);
    EXPECT_TRUE(s.korva_async_triggers());
    EXPECT_EQ(s.korva_tick_rate(), 100u);
    EXPECT_TRUE(s.korva_unwind_ruv());
    EXPECT_TRUE(s.korva_map_mcm_memory());
    EXPECT_TRUE(s.korva_wait_for_mcm_idle());
    EXPECT_EQ(s.korva2_cache_policy(), "invalidate-all-using-lines");
    EXPECT_EQ(s.prefix_trace(), "KVSIMINFO: ");
    EXPECT_EQ(s.prefix_warning(), "KVSIMWARN: ");
    EXPECT_EQ(s.prefix_error(), "KVSIMERROR: ");
    EXPECT_TRUE(s.prefix_strip());
    EXPECT_TRUE(s.display_args());
    EXPECT_EQ(s.allow_remotes(), "/$(USER)@.*/");
    EXPECT_EQ(s.port().get(), 0);
    EXPECT_TRUE(s.search_path().empty());
    EXPECT_TRUE(s.use_read_write_registers());
    EXPECT_TRUE(s.ejtag_queued_scans());
    EXPECT_TRUE(s.settle_after_reset());
    EXPECT_EQ(s.filter_cores(), "");
    EXPECT_TRUE(s.write_through_breakpoint_op_codes());
    // These two defaults come from the constructor.
    EXPECT_FALSE(s.use_mdi_to_simulate_sdbbp());
    EXPECT_TRUE(s.use_mdi_park_to_simulate_multi_threading());
    EXPECT_EQ(s.jtag_clock(), 0u);
    EXPECT_EQ(s.ziz(), "");
    EXPECT_EQ(s.imperas_home(), "");
    EXPECT_EQ(s.imperas_platform(), "");
    EXPECT_EQ(s.soc_layout(), "auto");
    EXPECT_EQ(s.ftdi_layout(), "auto");
    EXPECT_EQ(s.config_path(), "");
    EXPECT_EQ(s.config_dir(), "");
    EXPECT_TRUE(s.section().value_names().empty());
}

TEST(target_settings_test, every_option_is_set_by_its_name_and_the_old_spellings_by_alias) {
    config::target_settings_impl s = make_defaults();
    s.apply(command_line({
        "-sim=sockettap:localhost:5555",
        "-sim-additional-argv=-x 1",
        "-cwd=/run",
        "-env=A=1",
        "-disconnect-latency=infinite",
        "-handshake-timeout=2m",
        "-sync-write-size=64kb",
        "-poll-interval=5ms",
        "-korva-async-triggers=off",
        "-korva-tick-rate=50",
        "-korva-unwind-ruv=0",
        "-korva-map-mcm-memory=no",
        "-korva-wait-for-mcm-idle=disabled",
        "-korva2-cache-policy=invalidate-all-using-flush",
        "-prefix-trace=I:",
        "-prefix-warning=W:",
        "-prefix-error=E:",
        "-prefix-strip=false",
        "-display-args=no",
        "-allow-remotes=all",
        "-port=4000",
        "-search-path=/lib:/usr/lib",
        "-use_read_write_registers=no",
        "-ejtag-queued-scans=no",
        "-settle-after-reset=off",
        "-filter_cores=Tavin",
        "-write-through-breakpoint-op-codes=no",
        "-use-mdi-to-simulate-sdbbp=yes",
        "-use-mdi-park-to-simulate-multi-threading=yes",
        "-jtag_clock=1000000",
        "-ziz=/b/board.xml",
        "-imperas-home=/imperas",
        "-imperas-platform=Linux64",
        "-soc-layout=s0c0,ignore",
        "-ftdi-layout=name=wifired",
    }));
    EXPECT_EQ(s.sim(), "sockettap:localhost:5555");
    EXPECT_EQ(s.sim_additional_argv(), "-x 1");
    EXPECT_EQ(s.cwd(), "/run");
    EXPECT_EQ(s.env(), "A=1");
    EXPECT_TRUE(s.disconnect_latency().is_infinite());
    EXPECT_EQ(s.handshake_timeout().count(), 120000000u);
    EXPECT_EQ(s.sync_write_size().get(), 65536u);
    EXPECT_EQ(s.poll_interval().count(), 5000u);
    EXPECT_FALSE(s.korva_async_triggers());
    EXPECT_EQ(s.korva_tick_rate(), 50u);
    EXPECT_FALSE(s.korva_unwind_ruv());
    EXPECT_FALSE(s.korva_map_mcm_memory());
    EXPECT_FALSE(s.korva_wait_for_mcm_idle());
    EXPECT_EQ(s.korva2_cache_policy(), "invalidate-all-using-flush");
    EXPECT_EQ(s.prefix_trace(), "I:");
    EXPECT_EQ(s.prefix_warning(), "W:");
    EXPECT_EQ(s.prefix_error(), "E:");
    EXPECT_FALSE(s.prefix_strip());
    EXPECT_FALSE(s.display_args());
    EXPECT_EQ(s.allow_remotes(), "all");
    EXPECT_EQ(s.port().get(), 4000);
    EXPECT_EQ(s.search_path(), (config::string_list{"/lib", "/usr/lib"}));
    EXPECT_FALSE(s.use_read_write_registers());
    EXPECT_FALSE(s.ejtag_queued_scans());
    EXPECT_FALSE(s.settle_after_reset());
    EXPECT_EQ(s.filter_cores(), "Tavin");
    EXPECT_FALSE(s.write_through_breakpoint_op_codes());
    EXPECT_TRUE(s.use_mdi_to_simulate_sdbbp());
    EXPECT_TRUE(s.use_mdi_park_to_simulate_multi_threading());
    EXPECT_EQ(s.jtag_clock(), 1000000u);
    EXPECT_EQ(s.ziz(), "/b/board.xml");
    EXPECT_EQ(s.imperas_home(), "/imperas");
    EXPECT_EQ(s.imperas_platform(), "Linux64");
    EXPECT_EQ(s.soc_layout(), "s0c0,ignore");
    EXPECT_EQ(s.ftdi_layout(), "name=wifired");
}

TEST(target_settings_test, an_empty_allow_remotes_reads_as_all) {
    config::target_settings_impl s = make_defaults();
    s.apply(command_line({"-allow-remotes="}));
    EXPECT_EQ(s.allow_remotes(), "all");
}

TEST(target_settings_test, a_bad_value_names_its_option) {
    config::target_settings_impl s = make_defaults();
    try {
        s.apply(command_line({"-port=99999"}));
        ADD_FAILURE() << "accepted";
    } catch (const config::bad_value& e) {
        EXPECT_EQ(std::string(e.what()).rfind("port configuration error : ", 0), 0u) << e.what();
    }
    EXPECT_EQ(s.port().get(), 0);
}

TEST(target_settings_test, unknown_keys_and_sub_sections_reach_the_raw_section_only) {
    config::target_settings_impl s = make_defaults();
    zel::persistence::iosection applied = zel::persistence::make_section_impl();
    applied.set("config-file", "/sim/board.cfg");
    applied.set("tulk-option", "fast");
    applied.set("poll-interval", "3ms");
    (applied / "extra").set("depth", "2");
    s.apply(applied);
    s.apply(command_line({"-tulk-option=slow"}));

    const zel::persistence::isection raw = s.section();
    EXPECT_EQ(raw.get("config-file"), "/sim/board.cfg");
    EXPECT_EQ(raw.get("poll-interval"), "3ms");
    // The section applied last wins in the raw section too.
    EXPECT_EQ(raw.get("tulk-option"), "slow");
    EXPECT_EQ((raw / "extra").get("depth"), "2");
    EXPECT_EQ(s.poll_interval().count(), 3000u);
    EXPECT_EQ(s.sim(), "");
}

TEST(target_settings_test, a_copy_starts_from_the_defaults_as_they_are_and_then_goes_its_own_way) {
    config::target_settings_impl defaults = make_defaults("/cfg/xq.ini");
    defaults.set_name("board");
    defaults.apply(command_line({"-poll-interval=5ms", "-jtag_clock=9", "-vendor=x"}));

    config::target_settings_impl copy(defaults);
    EXPECT_EQ(copy.name(), "board");
    EXPECT_EQ(copy.config_path(), "/cfg/xq.ini");
    EXPECT_EQ(copy.poll_interval().count(), 5000u);
    EXPECT_EQ(copy.jtag_clock(), 9u);
    EXPECT_EQ(copy.section().get("vendor"), "x");

    copy.set_name("Simulator a");
    copy.apply(command_line({"-poll-interval=7ms", "-jtag_clock=10", "-vendor=y"}));
    EXPECT_EQ(copy.poll_interval().count(), 7000u);
    EXPECT_EQ(copy.jtag_clock(), 10u);
    EXPECT_EQ(defaults.poll_interval().count(), 5000u);
    EXPECT_EQ(defaults.jtag_clock(), 9u);
    EXPECT_EQ(defaults.section().get("vendor"), "x");
    EXPECT_EQ(defaults.name(), "board");
}

TEST(target_settings_test, config_dir_is_the_directory_of_the_configuration_file) {
    const struct {
        const char* path;
        const char* directory;
    } cases[] = {
        {"/opt/sim/cfg/xq.ini", "/opt/sim/cfg"},
        {"xq.ini", ""},
        {"", ""},
        {"/xq.ini", "/"},
        {"cfg//xq.ini", "cfg"},
        {"C:\\sim\\xq.ini", "C:\\sim"},
        {"C:\\xq.ini", "C:\\"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(make_defaults(c.path).config_dir(), c.directory) << c.path;
    }
}

TEST(target_settings_test, core_filters_match_from_the_start_of_the_name_ignoring_case) {
    const struct {
        const char* filter;
        const char* core;
        bool passes;
    } cases[] = {
        {"Tavin", "Tavin_cpu0_vpe0", true},
        {"Tavin", "tavin_cpu1_vpe0", true},
        {"Tavin", "cpu_Tavin", false},
        {".*vpe0", "Tavin_cpu0_vpe0", true},
        {".*vpe0", "Tavin_cpu0_vpe1", false},
        {"", "anything", true},
        {"tavin_cpu0", "Tavin_cpu0_vpe1", true},
        {"tavin_cpu0", "Tavos", false},
        {"Tavos$", "Tavos", true},
        {"Tavos$", "Tavos2", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(config::target_settings_impl::core_passes_filter(c.core, c.filter), c.passes)
            << c.filter << " / " << c.core;
    }
}

TEST(target_settings_test, an_invalid_core_filter_fails_when_it_is_used) {
    config::target_settings_impl s = make_defaults();
    s.apply(command_line({"-filter-cores=(\"x"}));
    try {
        config::target_settings_impl::core_passes_filter("Tavin", s.filter_cores());
        ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
        const std::string message = e.what();
        const std::string prefix = "Invalid filter-cores expression \"(\\\"x\" : ";
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        EXPECT_GT(message.size(), prefix.size());
    }
}

} // namespace
