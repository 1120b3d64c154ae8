#include "simulators/simcore_comms.h"

namespace simulator {

void simcore_comms::read(memory::request& r) {
    owner_.read_memory(index_, r.thread, r.range, r.buffer, static_cast<std::uint8_t>(r.type));
}

void simcore_comms::write(const memory::request& r) {
    owner_.write_memory(index_, r.thread, r.range, r.buffer, static_cast<std::uint8_t>(r.type));
}

void simcore_comms::read_list(std::vector<memory::request>& list) {
    owner_.read_memory_list(index_, list);
}

void simcore_comms::write_list(const std::vector<memory::request>& list) {
    owner_.write_memory_list(index_, list);
}

bool simcore_comms::has_memory_type(std::uint32_t type) {
    return owner_.has_memory_type(index_, static_cast<std::uint8_t>(type));
}

bool simcore_comms::use_read_write_registers() {
    return owner_.use_read_write_registers(index_);
}

bool simcore_comms::bypass_read_write_registers() {
    return owner_.bypass_read_write_registers(index_);
}

void simcore_comms::read_registers(std::uint32_t thread, const std::vector<std::uint32_t>& indexes,
                                   std::vector<std::uint64_t>& values) {
    owner_.read_registers(index_, thread, indexes, values);
}

void simcore_comms::write_registers(std::uint32_t thread, const std::vector<std::uint32_t>& indexes,
                                    const std::vector<std::uint64_t>& values) {
    owner_.write_registers(index_, thread, indexes, values);
}

int simcore_comms::thread_count() {
    return owner_.thread_count(index_);
}

bool simcore_comms::dcl_events_supported() {
    return owner_.dcl_events_supported();
}

void simcore_comms::ioctl(std::uint32_t thread, std::uint32_t code, std::uint32_t count,
                          std::uint32_t* words) {
    owner_.ioctl(index_, thread, code, count, words);
}

void simcore_comms::reset_target() {
    owner_.reset_target(index_);
}

void simcore_comms::hard_reset() {
    owner_.hard_reset();
}

int simcore_comms::target_count() {
    return owner_.target_count();
}

int simcore_comms::max_transfer_size() {
    return owner_.max_transfer_size();
}

void simcore_comms::add_observer(std::function<void()> callback) {
    owner_.add_observer(std::move(callback));
}

std::string simcore_comms::statistics() {
    return owner_.statistics();
}

std::unique_lock<std::mutex> simcore_comms::lock_link() {
    return owner_.lock_link();
}

} // namespace simulator
