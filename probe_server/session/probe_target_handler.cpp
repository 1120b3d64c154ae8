#include "probe_server/session/probe_target_handler.h"

#include "cores/soc/soc_handler.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "probe_server/option.h"
#include "probe_server/session/pnp_discovery.h"
#include "probe_server/session/tap_building.h"
#include "probe_server/session/target_handler.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>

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

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(' ');
    if (first == std::string::npos) {
        return std::string();
    }
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Puts the "name=value" items of a core-settings text into the record: names as the setting
// commands take them, values as numbers (0x for hexadecimal). A text the settings cannot take
// raises config::bad_value naming the item.
void put_core_settings(settings_record& record, const std::string& text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = std::min(text.find(',', start), text.size());
        const std::string item = trimmed(text.substr(start, comma - start));
        start = comma + 1;
        if (item.empty()) {
            continue;
        }
        const std::size_t equals = item.rfind('=');
        if (equals == std::string::npos) {
            throw config::bad_value(config::key::core_settings, "an item is not name=value", item);
        }
        try {
            const std::string number = trimmed(item.substr(equals + 1));
            std::size_t used = 0;
            const unsigned long long value = std::stoull(number, &used, 0);
            if (used != number.size() || value > 0xFFFFFFFFull) {
                throw std::out_of_range(number);
            }
            settings_manager::put(record,
                                  settings_manager::setting_id(trimmed(item.substr(0, equals))),
                                  static_cast<std::uint32_t>(value));
        } catch (const exceptions::base_exception& e) {
            throw config::bad_value(config::key::core_settings, e.what(), item);
        } catch (const std::logic_error&) {
            throw config::bad_value(config::key::core_settings, "the value is not a 32-bit number",
                                    item);
        }
    }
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
    settings_.probe_values().probe.settle_after_reset = settings.settle_after_reset();
    put_core_settings(settings_.probe_values(), settings.core_settings());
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
