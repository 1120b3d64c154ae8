#include "simulators/comms/reconnectable_simulator_comms.h"

#include "probe_server/server_exception.h"
#include "simulators/simcore_comms.h"

#include <exception>

namespace simulator {

const char* const target_count_changed_text = "Number of targets has changed during a hard reset";

reconnectable_simulator_comms::reconnectable_simulator_comms(
    comms_factory& inner, const config::target_settings& settings, zel::logger& logger,
    std::uint32_t session_parameter)
    : inner_(inner), settings_(settings), logger_(logger), session_parameter_(session_parameter),
      current_(inner.create(settings, logger, session_parameter)) {
    for (int i = 0; i < current_->target_count(); ++i) {
        add_target(current_->target(i).description());
    }
}

reconnectable_simulator_comms::~reconnectable_simulator_comms() = default;

basic_simulator_comms& reconnectable_simulator_comms::current() {
    if (!current_) {
        throw exceptions::process_not_found(failure_);
    }
    return *current_;
}

simcore_comms& reconnectable_simulator_comms::view(int target) {
    return current().target(target);
}

void reconnectable_simulator_comms::ioctl(int target, std::uint32_t thread, std::uint32_t code,
                                          std::uint32_t count, std::uint32_t* words) {
    view(target).ioctl(thread, code, count, words);
}

void reconnectable_simulator_comms::read_memory(int target, std::uint32_t thread,
                                                zel::address_range range, std::uint8_t* buffer,
                                                std::uint8_t type) {
    memory::request r(thread, range, buffer, type);
    view(target).read(r);
}

void reconnectable_simulator_comms::write_memory(int target, std::uint32_t thread,
                                                 zel::address_range range,
                                                 const std::uint8_t* buffer, std::uint8_t type) {
    view(target).write(memory::request(thread, range, buffer, type));
}

void reconnectable_simulator_comms::read_memory_list(int target,
                                                     std::vector<memory::request>& list) {
    view(target).read_list(list);
}

void reconnectable_simulator_comms::write_memory_list(int target,
                                                      const std::vector<memory::request>& list) {
    view(target).write_list(list);
}

bool reconnectable_simulator_comms::has_memory_type(int target, std::uint8_t type) {
    return view(target).has_memory_type(type);
}

int reconnectable_simulator_comms::max_transfer_size() {
    return view(0).max_transfer_size();
}

std::string reconnectable_simulator_comms::statistics() {
    return view(0).statistics();
}

void reconnectable_simulator_comms::reset_target(int target) {
    view(target).reset_target();
}

int reconnectable_simulator_comms::thread_count(int target) {
    return view(target).thread_count();
}

bool reconnectable_simulator_comms::dcl_events_supported() {
    return view(0).dcl_events_supported();
}

void reconnectable_simulator_comms::hard_reset() {
    current_.reset();
    try {
        current_ = inner_.create(settings_, logger_, session_parameter_);
        if (current_->target_count() != target_count()) {
            throw exceptions::gpf(target_count_changed_text);
        }
    } catch (const std::exception& e) {
        failure_ = e.what();
        throw;
    }
    failure_.clear();
    notify_observers();
}

std::shared_ptr<basic_simulator_comms>
reconnectable_comms_factory::create(const config::target_settings& settings, zel::logger& logger,
                                    std::uint32_t session_parameter) {
    return std::make_shared<reconnectable_simulator_comms>(*inner_, settings, logger,
                                                           session_parameter);
}

} // namespace simulator
