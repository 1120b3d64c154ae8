#include "cores/framework/dummy_core.h"

#include "cores/framework/timeouts.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "jtag/chain/chain_decoding.h"
#include "jtag/tap/tap.h"
#include "probe_server/probe/settings_manager.h"

#include <utility>

namespace {

const char* const target_changed_text = "Target has changed!\n";

} // namespace

dummy_core::dummy_core(std::shared_ptr<tap> jtag, std::uint32_t soc_index, std::uint32_t core_index,
                       probe_identity* services, const soc_identity_record& identity,
                       const tdd::chain_table* table, settings_manager* settings,
                       std::uint32_t reason, core_creation_context context,
                       std::uint32_t tap_number)
    : core_index_(core_index), soc_index_(soc_index), services_(services), context_(context),
      tap_(std::move(jtag)), tap_number_(tap_number), identity_(identity), table_(table),
      settings_(settings), reason_(reason) {}

dummy_core::~dummy_core() = default;

bool dummy_core::monitor_target(std::uint32_t core_power_bit, bool idle_step_running) {
    return monitor_target(core_power_bit, idle_step_running, elapsed_timer::now_us());
}

bool dummy_core::monitor_target(std::uint32_t, bool idle_step_running, std::uint64_t now) {
    if (identity_.monitor_off != 0) {
        return true;
    }
    if (report_soc_pending_) {
        report_soc_pending_ = false;
        return soc_index_ != 0;
    }
    if (!idle_step_running) {
        monitoring_ = false;
        return true;
    }
    if (!monitoring_) {
        return true;
    }
    if (first_check_pending_) {
        start_timeout(monitor_timer_, monitor_period_ms, now);
        first_check_pending_ = false;
    }
    if (!expired(monitor_timer_, now) || soc_index_ != 0 || core_index_ != 0 || table_ == nullptr) {
        return true;
    }
    bool changed = read_idcode(static_cast<int>(soc_index_), *tap_, *table_) != identity_.jtag_id;
    if (reason_ == placeholder_kind::creation_failed &&
        tap_scan_identify(static_cast<int>(soc_index_), *tap_, *table_) != identification_) {
        changed = true;
    }
    if (changed) {
        log_message(static_cast<int>(soc_index_), static_cast<int>(core_index_),
                    server_log_level::warning, "monitor_target", "%s", target_changed_text);
        return false;
    }
    restart_timeout(monitor_timer_, monitor_period_ms, now);
    return true;
}

void dummy_core::reset(std::uint32_t, reset_type type, std::uint32_t) {
    if (static_cast<std::uint32_t>(type) < 2) {
        return;
    }
    std::uint32_t duration = 0;
    std::uint32_t delay = 0;
    if (settings_ != nullptr) {
        duration = settings_->probe_values().probe.reset_duration;
        delay = settings_->probe_values().probe.post_reset_delay;
    }
    tap_->set_sideband(sideband::hard_reset, false);
    sleep_ms(duration);
    tap_->set_sideband(sideband::hard_reset, true);
    sleep_ms(delay);
}

core_state dummy_core::get_state(std::uint32_t, std::int32_t, bool) {
    core_state state;
    if (reason_ == placeholder_kind::core_disabled) {
        state.state = core_state_code::debugging_disabled;
    } else {
        state.state =
            target_powered() ? core_state_code::running_no_debug : core_state_code::powered_off;
    }
    return state;
}

void dummy_core::read_mod_write_registers(std::uint32_t, std::uint32_t, std::uint32_t,
                                          const rmw_operation&, std::uint64_t, std::uint64_t,
                                          const register_list_out&, const register_list_out&) {
    exceptions::raise_category_error(exceptions::code::not_available, core_text::not_supported);
}

tc_status_result dummy_core::get_tc_status(std::uint32_t) {
    exceptions::raise_category_error(exceptions::code::not_available, core_text::not_supported);
}

channels::channel_manager& dummy_core::channel() {
    exceptions::raise_category_error(exceptions::code::command_fatal, core_text::no_channel);
}

void dummy_core::read_identification() {
    if (table_ == nullptr) {
        return;
    }
    try {
        identification_ = tap_scan_identify(static_cast<int>(soc_index_), *tap_, *table_);
    } catch (const exceptions::base_exception& e) {
        log_message(static_cast<int>(soc_index_), static_cast<int>(core_index_),
                    server_log_level::warning, "make_dummy_core", "%s\n", e.what());
    }
}

bool dummy_core::target_powered() const {
    return tap_->get_sideband(sideband::target_power);
}

std::shared_ptr<dummy_core>
make_dummy_core(std::shared_ptr<tap> jtag, std::uint32_t soc_index, std::uint32_t core_index,
                probe_identity* services, const soc_identity_record& identity,
                const tdd::chain_table* table, settings_manager* settings, std::uint32_t reason,
                core_creation_context context, std::uint32_t tap_number) {
    auto made =
        std::make_shared<dummy_core>(std::move(jtag), soc_index, core_index, services, identity,
                                     table, settings, reason, context, tap_number);
    made->read_identification();
    return made;
}
