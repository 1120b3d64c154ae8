#include "cores/framework/virtual_vrell_utilities.h"

#include "probe_server/server_exception.h"

namespace simulator {

processor_callstack::~processor_callstack() = default;
waiter::~waiter() = default;
virtual_vrell_utilities::~virtual_vrell_utilities() = default;

std::shared_ptr<virtual_vrell_utilities> virtual_vrell_utilities::child() {
    throw exceptions::not_supported_error("These utilities make no further targets");
}

zel::circular_log* virtual_vrell_utilities::server_log() {
    return nullptr;
}

zel::circular_log* virtual_vrell_utilities::simulator_log() {
    return nullptr;
}

zel::logger& virtual_vrell_utilities::simulator_logger() {
    return *this;
}

std::shared_ptr<sim_channels::store> virtual_vrell_utilities::sample_channels(std::int32_t) {
    return nullptr;
}

memory::map* virtual_vrell_utilities::memory_map() {
    return nullptr;
}

memory::translator_registrar* virtual_vrell_utilities::translators() {
    return nullptr;
}

simulator::waiter& virtual_vrell_utilities::waiter() {
    throw exceptions::not_supported_error("These utilities have no waiter");
}

bool virtual_vrell_utilities::ruv_log_call(std::uint32_t, processor_callstack&) {
    return false;
}

bool virtual_vrell_utilities::bios_call(std::uint32_t, processor_callstack&) {
    return false;
}

} // namespace simulator
