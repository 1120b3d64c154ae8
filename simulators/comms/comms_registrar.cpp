/*
 * Keeps factories by kind name and hands each create call to the one that fits the session's sim
 * setting. All add calls for a kind must come before a session asks for it.
 */
#include "simulators/comms/comms_registrar.h"

#include "probe_server/comms_kind.h"
#include "probe_server/target_settings.h"

#include <stdexcept>

namespace simulator {

const char* const unknown_comms_text = "Unable to create comms for : ";

namespace {

const char* const null_factory_text = "Null pointer in ptr_map_adapter::insert()";

} // namespace

void comms_registrar::add(const std::string& name, std::unique_ptr<comms_factory> factory) {
    if (!factory) {
        throw std::invalid_argument(null_factory_text);
    }
    factories_.emplace(name, std::move(factory));
}

std::shared_ptr<basic_simulator_comms>
comms_registrar::create(const config::target_settings& settings, zel::logger& logger,
                        std::uint32_t session_parameter) {
    const std::string sim = settings.sim();
    // The setting is first mapped to its kind name, the key used by add; the error below quotes
    // the setting itself.
    const auto found = factories_.find(comms_kind_of_sim(sim));
    if (found == factories_.end()) {
        throw std::runtime_error(unknown_comms_text + sim);
    }
    return found->second->create(settings, logger, session_parameter);
}

} // namespace simulator
