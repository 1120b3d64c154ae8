#include "probe_server/target_settings.h"

#include "foundation/settings/section_impl.h"
#include "foundation/text/regex.h"
#include "foundation/text/strings.h"
#include "probe_server/split_path.h"

#include <stdexcept>

namespace config {

namespace {

const char* const invalid_filter_format = "Invalid filter-cores expression \"%s\" : %s";

// Older spellings that configuration files still use.
const char* const use_read_write_registers_alias = "use_read_write_registers";
const char* const filter_cores_alias = "filter_cores";
const char* const jtag_clock_alias = "jtag_clock";

const char* const empty_text = "";
const char* const zero_seconds = "0s";
const char* const twenty_seconds = "20s";
const char* const one_millisecond = "1ms";
const char* const never = "never";
const char* const enabled = "enabled";
const char* const yes = "yes";
const char* const true_text = "true";
const char* const zero = "0";
const char* const default_tick_rate = "100";
const char* const default_prefix_trace = "KVSIMINFO: ";
const char* const default_prefix_warning = "KVSIMWARN: ";
const char* const default_prefix_error = "KVSIMERROR: ";

} // namespace

target_settings::~target_settings() = default;

target_settings_impl::target_settings_impl(const std::string& config_path,
                                           const std::string& mdi_sdbbp_default,
                                           const std::string& mdi_park_default)
    : sim_(registry_, key::sim, empty_text),
      sim_additional_argv_(registry_, key::sim_additional_argv, empty_text),
      cwd_(registry_, key::cwd, empty_text), env_(registry_, key::env, empty_text),
      disconnect_latency_(registry_, key::disconnect_latency, zero_seconds),
      handshake_timeout_(registry_, key::handshake_timeout, twenty_seconds),
      sync_write_size_(registry_, key::sync_write_size, never),
      poll_interval_(registry_, key::poll_interval, one_millisecond),
      korva_async_triggers_(registry_, key::korva_async_triggers, enabled),
      korva_tick_rate_(registry_, key::korva_tick_rate, default_tick_rate),
      korva_unwind_ruv_(registry_, key::korva_unwind_ruv, enabled),
      korva_map_mcm_memory_(registry_, key::korva_map_mcm_memory, enabled),
      korva_wait_for_mcm_idle_(registry_, key::korva_wait_for_mcm_idle, enabled),
      korva2_cache_policy_(registry_, key::korva2_cache_policy, invalidate_all_using_lines),
      prefix_trace_(registry_, key::prefix_trace, default_prefix_trace),
      prefix_warning_(registry_, key::prefix_warning, default_prefix_warning),
      prefix_error_(registry_, key::prefix_error, default_prefix_error),
      prefix_strip_(registry_, key::prefix_strip, yes),
      display_args_(registry_, key::display_args, yes),
      allow_remotes_(registry_, key::allow_remotes, default_allow_remotes),
      port_(registry_, key::port, zero), search_path_(registry_, key::search_path, empty_text),
      use_read_write_registers_(registry_, key::use_read_write_registers, true_text,
                                use_read_write_registers_alias),
      ejtag_queued_scans_(registry_, key::ejtag_queued_scans, true_text),
      settle_after_reset_(registry_, key::settle_after_reset, true_text),
      core_settings_(registry_, key::core_settings, empty_text),
      filter_cores_(registry_, key::filter_cores, empty_text, filter_cores_alias),
      write_through_breakpoint_op_codes_(registry_, key::write_through_breakpoint_op_codes,
                                         true_text),
      use_mdi_to_simulate_sdbbp_(registry_, key::use_mdi_to_simulate_sdbbp, mdi_sdbbp_default),
      use_mdi_park_to_simulate_multi_threading_(
          registry_, key::use_mdi_park_to_simulate_multi_threading, mdi_park_default),
      jtag_clock_(registry_, key::jtag_clock, zero, jtag_clock_alias),
      ziz_(registry_, key::ziz, empty_text), config_file_(registry_, key::config_file, empty_text),
      imperas_home_(registry_, key::imperas_home, empty_text),
      imperas_platform_(registry_, key::imperas_platform, empty_text),
      soc_layout_(registry_, key::soc_layout, automatic_layout),
      ftdi_layout_(registry_, key::ftdi_layout, automatic_layout), config_path_(config_path),
      raw_(zel::persistence::make_section_impl()) {}

target_settings_impl::target_settings_impl(const target_settings_impl& defaults)
    : target_settings(), sim_(registry_, defaults.sim_),
      sim_additional_argv_(registry_, defaults.sim_additional_argv_),
      cwd_(registry_, defaults.cwd_), env_(registry_, defaults.env_),
      disconnect_latency_(registry_, defaults.disconnect_latency_),
      handshake_timeout_(registry_, defaults.handshake_timeout_),
      sync_write_size_(registry_, defaults.sync_write_size_),
      poll_interval_(registry_, defaults.poll_interval_),
      korva_async_triggers_(registry_, defaults.korva_async_triggers_),
      korva_tick_rate_(registry_, defaults.korva_tick_rate_),
      korva_unwind_ruv_(registry_, defaults.korva_unwind_ruv_),
      korva_map_mcm_memory_(registry_, defaults.korva_map_mcm_memory_),
      korva_wait_for_mcm_idle_(registry_, defaults.korva_wait_for_mcm_idle_),
      korva2_cache_policy_(registry_, defaults.korva2_cache_policy_),
      prefix_trace_(registry_, defaults.prefix_trace_),
      prefix_warning_(registry_, defaults.prefix_warning_),
      prefix_error_(registry_, defaults.prefix_error_),
      prefix_strip_(registry_, defaults.prefix_strip_),
      display_args_(registry_, defaults.display_args_),
      allow_remotes_(registry_, defaults.allow_remotes_), port_(registry_, defaults.port_),
      search_path_(registry_, defaults.search_path_),
      use_read_write_registers_(registry_, defaults.use_read_write_registers_),
      ejtag_queued_scans_(registry_, defaults.ejtag_queued_scans_),
      settle_after_reset_(registry_, defaults.settle_after_reset_),
      core_settings_(registry_, defaults.core_settings_),
      filter_cores_(registry_, defaults.filter_cores_),
      write_through_breakpoint_op_codes_(registry_, defaults.write_through_breakpoint_op_codes_),
      use_mdi_to_simulate_sdbbp_(registry_, defaults.use_mdi_to_simulate_sdbbp_),
      use_mdi_park_to_simulate_multi_threading_(registry_,
                                                defaults.use_mdi_park_to_simulate_multi_threading_),
      jtag_clock_(registry_, defaults.jtag_clock_), ziz_(registry_, defaults.ziz_),
      config_file_(registry_, defaults.config_file_),
      imperas_home_(registry_, defaults.imperas_home_),
      imperas_platform_(registry_, defaults.imperas_platform_),
      soc_layout_(registry_, defaults.soc_layout_), ftdi_layout_(registry_, defaults.ftdi_layout_),
      name_(defaults.name_), config_path_(defaults.config_path_),
      raw_(zel::persistence::make_section_impl()) {
    zel::persistence::copy_section(raw_, defaults.raw_);
}

std::unique_ptr<target_settings> target_settings_impl::copy() const {
    return std::make_unique<target_settings_impl>(*this);
}

void target_settings_impl::apply(const zel::persistence::isection& section) {
    registry_.apply(section);
    zel::persistence::copy_section(raw_, section);
}

bool target_settings_impl::core_passes_filter(const std::string& core_name,
                                              const std::string& filter) {
    if (filter.empty()) {
        return true;
    }
    const zel::regex expression = [&filter] {
        try {
            return zel::regex(filter, zel::regex::perl | zel::regex::icase);
        } catch (const zel::regex_error& e) {
            throw std::runtime_error(
                zel::format_text(invalid_filter_format, zel::escape(filter).c_str(), e.what()));
        }
    }();
    return zel::regex_search(core_name, expression, zel::match_continuous);
}

std::string target_settings_impl::config_dir() const {
    std::string directory = config_path_;
    split_path(directory);
    return directory;
}

} // namespace config
