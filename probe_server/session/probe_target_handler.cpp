#include "probe_server/session/probe_target_handler.h"

#include "cores/soc/soc_handler.h"
#include "foundation/log/server_log.h"
#include "probe_server/session/pnp_discovery.h"
#include "probe_server/session/tap_building.h"
#include "probe_server/session/target_handler.h"

#include <array>
#include <stdexcept>

namespace {

constexpr const char* log_source = "probe_target_handler";
constexpr const char* monitor_event_format = "monitor_event.id: %ld, monitor_event.period: %ld;\n";
constexpr const char* thermal_event_format = "thermal_event.id: %ld, thermal_event.period: %ld;\n";
constexpr std::uint64_t monitor_period_ms = 1;
constexpr std::uint64_t thermal_period_ms = 5000;

timer_event probe_event(std::int32_t id, std::uint64_t period) {
    timer_event event;
    event.id = id;
    event.period = period;
    return event;
}

// The SoC handlers of a session also recognise SoCs by their plug-and-play tables.
soc_handler_services session_soc_services() {
    soc_handler_services services;
    services.build_from_pnp = [](const pnp_request& request) {
        static const std::array<tdd::soc, tdd::default_table_rows> built_in = [] {
            std::array<tdd::soc, tdd::default_table_rows> rows;
            tdd::build_default_table(rows);
            return rows;
        }();
        return create_from_pnp(request.soc_number, request.jtag, request.ir_length, *request.table,
                               *request.cores, request.services, *request.core_count, built_in,
                               request.settings, request.values);
    };
    return services;
}

} // namespace

probe_target_handler::probe_target_handler(const config::target_settings& settings,
                                           probe_locations places)
    : probe_target_handler(settings, nullptr, make_session_target, std::move(places)) {}

probe_target_handler::probe_target_handler(const config::target_settings& settings,
                                           std::shared_ptr<tap> jtag,
                                           const target_maker& make_target, probe_locations places)
    : places_(std::move(places)), identity_(settings.name(), places_) {
    // The settings store starts with its defaults.
    tap_ = jtag ? std::move(jtag) : build_tap(settings, settings_);
    // Every core's settings start from the probe values.
    settings_.probe_values().core.ejtag.queued_scans = settings.ejtag_queued_scans();
    target_ = make_target(*this);
    if (!target_) {
        throw std::logic_error("the probe session has no target handler");
    }

    log_message(255, 255, server_log_level::debug, log_source, monitor_event_format,
                static_cast<long>(timer_event::monitor_id), static_cast<long>(monitor_period_ms));
    add_event(events_, probe_event(timer_event::monitor_id, monitor_period_ms));
    log_message(255, 255, server_log_level::debug, log_source, thermal_event_format,
                static_cast<long>(timer_event::thermal_id), static_cast<long>(thermal_period_ms));
    add_event(events_, probe_event(timer_event::thermal_id, thermal_period_ms));
}

probe_target_handler::~probe_target_handler() = default;

void probe_target_handler::run_due_events() {
    ::run_due_events(events_, *target_);
}

std::shared_ptr<target> make_session_target(probe_target_handler& probe) {
    // The session's SoCs are served by the SoC handlers of the core framework.
    set_soc_factory(soc_handler_factory(session_soc_services()));
    return std::make_shared<target_handler>(probe.identity(), probe.shared_tap(), probe.events(),
                                            probe.settings(), probe.places());
}
