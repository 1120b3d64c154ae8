#pragma once

// The configuration of one simulator or probe connection: how to reach or start the simulator,
// the time limits of the serve loop, the JTAG clock and FTDI layout of a probe, options of the
// simulator models, and the remote-access rules and port of the listener. There is one object
// for the simulator defaults and one per configured simulator; the one served is read through
// config::target_settings.

#include "foundation/net/ip_address.h"
#include "foundation/settings/section.h"
#include "foundation/settings/time_spec.h"
#include "probe_server/option.h"

#include <memory>
#include <string>

namespace config {

// The option names of a target configuration; the help text documents them under the same names.
namespace key {
constexpr char sim[] = "sim";
constexpr char sim_additional_argv[] = "sim-additional-argv";
constexpr char cwd[] = "cwd";
constexpr char env[] = "env";
constexpr char disconnect_latency[] = "disconnect-latency";
constexpr char handshake_timeout[] = "handshake-timeout";
constexpr char sync_write_size[] = "sync-write-size";
constexpr char poll_interval[] = "poll-interval";
constexpr char korva_async_triggers[] = "korva-async-triggers";
constexpr char korva_tick_rate[] = "korva-tick-rate";
constexpr char korva_unwind_ruv[] = "korva-unwind-ruv";
constexpr char korva_map_mcm_memory[] = "korva-map-mcm-memory";
constexpr char korva_wait_for_mcm_idle[] = "korva-wait-for-mcm-idle";
constexpr char korva2_cache_policy[] = "korva2-cache-policy";
constexpr char prefix_trace[] = "prefix-trace";
constexpr char prefix_warning[] = "prefix-warning";
constexpr char prefix_error[] = "prefix-error";
constexpr char prefix_strip[] = "prefix-strip";
constexpr char display_args[] = "display-args";
constexpr char allow_remotes[] = "allow-remotes";
constexpr char port[] = "port";
constexpr char search_path[] = "search-path";
constexpr char use_read_write_registers[] = "use-read-write-registers";
constexpr char ejtag_queued_scans[] = "ejtag-queued-scans";
constexpr char settle_after_reset[] = "settle-after-reset";
constexpr char core_settings[] = "core-settings";
constexpr char filter_cores[] = "filter-cores";
constexpr char write_through_breakpoint_op_codes[] = "write-through-breakpoint-op-codes";
constexpr char use_mdi_to_simulate_sdbbp[] = "use-mdi-to-simulate-sdbbp";
constexpr char use_mdi_park_to_simulate_multi_threading[] =
    "use-mdi-park-to-simulate-multi-threading";
constexpr char jtag_clock[] = "jtag-clock";
constexpr char ziz[] = "ziz";
constexpr char config_file[] = "config-file";
constexpr char imperas_home[] = "imperas-home";
constexpr char imperas_platform[] = "imperas-platform";
constexpr char soc_layout[] = "soc-layout";
constexpr char ftdi_layout[] = "ftdi-layout";
} // namespace key

// Default texts that the help text shows as they are.
constexpr char default_allow_remotes[] = "/$(USER)@.*/";
constexpr char automatic_layout[] = "auto";

// The two cache flush policies of Korva 2 simulators.
constexpr char invalidate_all_using_flush[] = "invalidate-all-using-flush";
constexpr char invalidate_all_using_lines[] = "invalidate-all-using-lines";

class target_settings {
public:
    virtual ~target_settings();

    virtual std::string sim() const = 0;
    virtual std::string sim_additional_argv() const = 0;
    virtual std::string cwd() const = 0;
    virtual std::string env() const = 0;
    // The configuration name: the simulator's section, or the "name" setting for the defaults.
    virtual std::string name() const = 0;
    virtual zel::time disconnect_latency() const = 0;
    virtual write_size sync_write_size() const = 0;
    virtual zel::time poll_interval() const = 0;
    virtual bool korva_async_triggers() const = 0;
    virtual unsigned int korva_tick_rate() const = 0;
    virtual bool korva_unwind_ruv() const = 0;
    virtual bool korva_map_mcm_memory() const = 0;
    virtual bool korva_wait_for_mcm_idle() const = 0;
    virtual std::string korva2_cache_policy() const = 0;
    virtual bool use_read_write_registers() const = 0;
    // Whether EJTAG cores queue the scans whose replies can be checked afterwards.
    virtual bool ejtag_queued_scans() const = 0;
    // Whether a hard reset waits the core models' own settling times after its release.
    virtual bool settle_after_reset() const = 0;
    // The values every core's settings start from, "name=value" items separated by commas
    // ("enter debug timeout=1000, pracc timeout=2000"); empty when none is given.
    virtual std::string core_settings() const = 0;
    virtual std::string filter_cores() const = 0;
    virtual bool write_through_breakpoint_op_codes() const = 0;
    virtual bool use_mdi_to_simulate_sdbbp() const = 0;
    virtual bool use_mdi_park_to_simulate_multi_threading() const = 0;
    virtual zel::time handshake_timeout() const = 0;
    virtual std::string prefix_trace() const = 0;
    virtual std::string prefix_warning() const = 0;
    virtual std::string prefix_error() const = 0;
    virtual bool prefix_strip() const = 0;
    virtual bool display_args() const = 0;
    // The patterns text; the empty setting reads as "all".
    virtual std::string allow_remotes() const = 0;
    virtual zel::sockets::port_number port() const = 0;
    virtual string_list search_path() const = 0;
    virtual unsigned int jtag_clock() const = 0;
    virtual std::string ziz() const = 0;
    virtual std::string imperas_home() const = 0;
    virtual std::string imperas_platform() const = 0;
    virtual std::string soc_layout() const = 0;
    virtual std::string ftdi_layout() const = 0;
    // The directory of the configuration file; empty without a file or for a bare file name.
    virtual std::string config_dir() const = 0;
    virtual std::string config_path() const = 0;
    // Every section applied to this configuration, keys without an option included; shares its
    // storage with the configuration.
    virtual zel::persistence::isection section() const = 0;
    // A copy that lives on its own, for work that may outlast this object.
    virtual std::unique_ptr<target_settings> copy() const = 0;
};

class target_settings_impl final : public target_settings {
public:
    // The two defaults are the texts of "use-mdi-to-simulate-sdbbp" and
    // "use-mdi-park-to-simulate-multi-threading".
    target_settings_impl(const std::string& config_path, const std::string& mdi_sdbbp_default,
                         const std::string& mdi_park_default);
    // A configured simulator starting from the defaults as they are now: every option with its
    // current text, the name, the configuration path and a copy of the raw section.
    target_settings_impl(const target_settings_impl& defaults);
    target_settings_impl& operator=(const target_settings_impl&) = delete;

    // Sets the options that the section names (bad values raise config::bad_value), then keeps
    // a copy of the section, sub-sections included, for the simulator code.
    void apply(const zel::persistence::isection& section);
    void set_name(const std::string& name) { name_ = name; }
    std::unique_ptr<target_settings> copy() const override;

    // Whether the core name passes a "filter-cores" expression: a Perl-syntax regular
    // expression that ignores case and must match from the name's first character on. The
    // empty filter passes every name; an invalid expression raises std::runtime_error.
    static bool core_passes_filter(const std::string& core_name, const std::string& filter);

    std::string sim() const override { return sim_.value(); }
    std::string sim_additional_argv() const override { return sim_additional_argv_.value(); }
    std::string cwd() const override { return cwd_.value(); }
    std::string env() const override { return env_.value(); }
    std::string name() const override { return name_; }
    zel::time disconnect_latency() const override { return disconnect_latency_.value(); }
    write_size sync_write_size() const override { return sync_write_size_.value(); }
    zel::time poll_interval() const override { return poll_interval_.value(); }
    bool korva_async_triggers() const override { return korva_async_triggers_.value(); }
    unsigned int korva_tick_rate() const override { return korva_tick_rate_.value(); }
    bool korva_unwind_ruv() const override { return korva_unwind_ruv_.value(); }
    bool korva_map_mcm_memory() const override { return korva_map_mcm_memory_.value(); }
    bool korva_wait_for_mcm_idle() const override { return korva_wait_for_mcm_idle_.value(); }
    std::string korva2_cache_policy() const override { return korva2_cache_policy_.value(); }
    bool use_read_write_registers() const override { return use_read_write_registers_.value(); }
    bool ejtag_queued_scans() const override { return ejtag_queued_scans_.value(); }
    bool settle_after_reset() const override { return settle_after_reset_.value(); }
    std::string core_settings() const override { return core_settings_.value(); }
    std::string filter_cores() const override { return filter_cores_.value(); }
    bool write_through_breakpoint_op_codes() const override {
        return write_through_breakpoint_op_codes_.value();
    }
    bool use_mdi_to_simulate_sdbbp() const override { return use_mdi_to_simulate_sdbbp_.value(); }
    bool use_mdi_park_to_simulate_multi_threading() const override {
        return use_mdi_park_to_simulate_multi_threading_.value();
    }
    zel::time handshake_timeout() const override { return handshake_timeout_.value(); }
    std::string prefix_trace() const override { return prefix_trace_.value(); }
    std::string prefix_warning() const override { return prefix_warning_.value(); }
    std::string prefix_error() const override { return prefix_error_.value(); }
    bool prefix_strip() const override { return prefix_strip_.value(); }
    bool display_args() const override { return display_args_.value(); }
    std::string allow_remotes() const override { return allow_remotes_.value(); }
    zel::sockets::port_number port() const override { return port_.value(); }
    string_list search_path() const override { return search_path_.value(); }
    unsigned int jtag_clock() const override { return jtag_clock_.value(); }
    std::string ziz() const override { return ziz_.value(); }
    std::string imperas_home() const override { return imperas_home_.value(); }
    std::string imperas_platform() const override { return imperas_platform_.value(); }
    std::string soc_layout() const override { return soc_layout_.value(); }
    std::string ftdi_layout() const override { return ftdi_layout_.value(); }
    std::string config_dir() const override;
    std::string config_path() const override { return config_path_; }
    zel::persistence::isection section() const override { return raw_; }

private:
    // The options register themselves, so the registry comes first.
    option_registry registry_;
    string_option sim_;
    string_option sim_additional_argv_;
    string_option cwd_;
    string_option env_;
    time_option disconnect_latency_;
    time_option handshake_timeout_;
    write_size_option sync_write_size_;
    time_option poll_interval_;
    bool_option korva_async_triggers_;
    unsigned_option korva_tick_rate_;
    bool_option korva_unwind_ruv_;
    bool_option korva_map_mcm_memory_;
    bool_option korva_wait_for_mcm_idle_;
    string_option korva2_cache_policy_;
    string_option prefix_trace_;
    string_option prefix_warning_;
    string_option prefix_error_;
    bool_option prefix_strip_;
    bool_option display_args_;
    allow_option allow_remotes_;
    port_option port_;
    search_path_option search_path_;
    bool_option use_read_write_registers_;
    bool_option ejtag_queued_scans_;
    bool_option settle_after_reset_;
    string_option core_settings_;
    string_option filter_cores_;
    bool_option write_through_breakpoint_op_codes_;
    bool_option use_mdi_to_simulate_sdbbp_;
    bool_option use_mdi_park_to_simulate_multi_threading_;
    unsigned_option jtag_clock_;
    string_option ziz_;
    string_option config_file_;
    string_option imperas_home_;
    string_option imperas_platform_;
    string_option soc_layout_;
    string_option ftdi_layout_;
    std::string name_;
    std::string config_path_;
    zel::persistence::iosection raw_;
};

} // namespace config
