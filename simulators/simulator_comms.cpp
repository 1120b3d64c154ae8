#include "simulators/simulator_comms.h"

#include "probe_server/server_exception.h"
#include "simulators/simcore_comms.h"

namespace simulator {

namespace {

constexpr char bad_target_index_text[] = "Simulator received a bad target index";
constexpr char read_registers_text[] = "read_registers not supported on this comms configuration";
constexpr char write_registers_text[] = "write_registers not supported on this comms configuration";

} // namespace

basic_simulator_comms::~basic_simulator_comms() = default;

simulator_comms::~simulator_comms() = default;

int simulator_comms::target_count() {
    return static_cast<int>(targets_.size());
}

simcore_comms& simulator_comms::target(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= targets_.size()) {
        throw exceptions::simulator_bad_target_index(bad_target_index_text);
    }
    return *targets_[static_cast<std::size_t>(index)];
}

void simulator_comms::read_memory_list(int target, std::vector<memory::request>& list) {
    for (auto& r : list) {
        read_memory(target, r.thread, r.range, r.buffer, static_cast<std::uint8_t>(r.type));
    }
}

void simulator_comms::write_memory_list(int target, const std::vector<memory::request>& list) {
    for (const auto& r : list) {
        write_memory(target, r.thread, r.range, r.buffer, static_cast<std::uint8_t>(r.type));
    }
}

bool simulator_comms::use_read_write_registers(int) {
    return false;
}

bool simulator_comms::bypass_read_write_registers(int) {
    return false;
}

void simulator_comms::read_registers(int, std::uint32_t, const std::vector<std::uint32_t>&,
                                     std::vector<std::uint64_t>&) {
    throw exceptions::not_supported_error(read_registers_text);
}

void simulator_comms::write_registers(int, std::uint32_t, const std::vector<std::uint32_t>&,
                                      const std::vector<std::uint64_t>&) {
    throw exceptions::not_supported_error(write_registers_text);
}

std::shared_ptr<simcore_comms>
simulator_comms::make_target_view(const simulator_target_description& d, int index) {
    return std::make_shared<simcore_comms>(*this, d, index);
}

void simulator_comms::add_observer(std::function<void()> callback) {
    observers_.push_back(std::move(callback));
}

std::unique_lock<std::mutex> simulator_comms::lock_link() {
    return std::unique_lock<std::mutex>(lock_);
}

void simulator_comms::add_target(const simulator_target_description& d) {
    targets_.push_back(make_target_view(d, static_cast<int>(targets_.size())));
}

void simulator_comms::notify_observers() {
    for (const auto& observer : observers_) {
        observer();
    }
}

} // namespace simulator
