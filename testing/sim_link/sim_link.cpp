#include "testing/sim_link/sim_link.h"

#include "foundation/base/exceptions.h"
#include "probe_server/server_exception.h"

#include <sstream>

namespace test_support {

namespace {

constexpr char bad_target_text[] = "Simulator received a bad target index";
constexpr char bad_thread_text[] = "sim_link: no such thread";
constexpr char no_command_text[] = "sim_link: control command not available";

std::uint64_t range_length(const zel::address_range& range) {
    if (range.end == 0 && range.start != 0) {
        return (range.kind == TargetAddress::kind_32 ? (std::uint64_t{1} << 32) : 0) - range.start;
    }
    return range.end - range.start;
}

} // namespace

int sim_link::add(const simulator::simulator_target_description& description, int threads) {
    target_state s;
    s.threads.resize(static_cast<std::size_t>(threads));
    targets_.push_back(std::move(s));
    add_target(description);
    return static_cast<int>(targets_.size()) - 1;
}

sim_link::target_state& sim_link::state(int target) {
    if (target < 0 || static_cast<std::size_t>(target) >= targets_.size()) {
        throw exceptions::simulator_bad_target_index(bad_target_text);
    }
    return targets_[static_cast<std::size_t>(target)];
}

const sim_link::target_state& sim_link::state(int target) const {
    return const_cast<sim_link*>(this)->state(target);
}

void sim_link::map_window(int target, std::uint8_t type, std::uint64_t start, std::uint64_t end) {
    state(target).windows[type].emplace_back(start, end);
}

void sim_link::place(int target, std::uint8_t type, std::uint64_t address,
                     const std::vector<std::uint8_t>& bytes) {
    auto& s = state(target);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        s.bytes[{type, address + i}] = bytes[i];
    }
}

std::vector<std::uint8_t> sim_link::bytes(int target, std::uint8_t type, std::uint64_t address,
                                          std::size_t count) const {
    const auto& s = state(target);
    std::vector<std::uint8_t> out(count, 0);
    for (std::size_t i = 0; i < count; ++i) {
        auto it = s.bytes.find({type, address + i});
        if (it != s.bytes.end()) {
            out[i] = it->second;
        }
    }
    return out;
}

sim_link::thread_state& sim_link::thread(int target, std::uint32_t number) {
    auto& s = state(target);
    if (number >= s.threads.size()) {
        throw exceptions::simulator_error(bad_thread_text);
    }
    return s.threads[number];
}

void sim_link::run(int target, std::uint32_t number) {
    auto& t = thread(target, number);
    t.running = true;
    ++t.runs;
}

void sim_link::stop(int target, std::uint32_t number) {
    auto& t = thread(target, number);
    t.running = false;
    ++t.halts;
}

void sim_link::step(int target, std::uint32_t number) {
    auto& t = thread(target, number);
    t.running = false;
    t.pc += t.step_size;
    ++t.steps;
}

unsigned sim_link::target_resets(int target) const {
    return state(target).resets;
}

void sim_link::ioctl(int target, std::uint32_t number, std::uint32_t code, std::uint32_t count,
                     std::uint32_t* words) {
    state(target);
    ioctl_log_.push_back({target, number, code, std::vector<std::uint32_t>(words, words + count)});
    switch (code) {
    case ioctl_halt:
        stop(target, number);
        return;
    case ioctl_step:
        step(target, number);
        return;
    case ioctl_run:
        run(target, number);
        return;
    case ioctl_run_state:
        if (count >= 3) {
            const auto& t = thread(target, number);
            words[0] = t.running ? 1 : 0;
            words[1] = static_cast<std::uint32_t>(t.pc);
            words[2] = t.steps;
        }
        return;
    default:
        break;
    }
    if (!ioctl_handler) {
        throw exceptions::simulator_ioctl_command_not_supported(no_command_text);
    }
    ioctl_handler(target, number, code, count, words);
}

std::uint64_t sim_link::check(const char* what, int target, const zel::address_range& range,
                              std::uint8_t type) {
    auto& s = state(target);
    const std::uint64_t length = range_length(range);
    std::ostringstream text;
    text << what << ' ' << target << " type " << unsigned(type) << " 0x" << std::hex << range.start
         << '+' << std::dec << length;
    traffic_.push_back(text.str());
    if (!next_failure_.empty()) {
        const std::string failure = next_failure_;
        next_failure_.clear();
        throw exceptions::simulator_error(failure);
    }
    auto windows = s.windows.find(type);
    if (windows != s.windows.end()) {
        for (const auto& window : windows->second) {
            if (range.start >= window.first && range.start <= window.second &&
                length <= window.second - range.start) {
                return length;
            }
        }
    }
    throw exceptions::memory_not_mapped(exceptions::memory_not_mapped_text);
}

void sim_link::read_memory(int target, std::uint32_t, zel::address_range range,
                           std::uint8_t* buffer, std::uint8_t type) {
    const std::uint64_t length = check("read", target, range, type);
    const auto& s = state(target);
    for (std::uint64_t i = 0; i < length; ++i) {
        auto it = s.bytes.find({type, range.start + i});
        buffer[i] = it == s.bytes.end() ? 0 : it->second;
    }
}

void sim_link::write_memory(int target, std::uint32_t, zel::address_range range,
                            const std::uint8_t* buffer, std::uint8_t type) {
    const std::uint64_t length = check("write", target, range, type);
    auto& s = state(target);
    for (std::uint64_t i = 0; i < length; ++i) {
        s.bytes[{type, range.start + i}] = buffer[i];
    }
}

bool sim_link::has_memory_type(int target, std::uint8_t type) {
    return state(target).windows.count(type) != 0;
}

bool sim_link::use_read_write_registers(int target) {
    state(target);
    return register_transfers;
}

void sim_link::read_registers(int target, std::uint32_t number,
                              const std::vector<std::uint32_t>& indexes,
                              std::vector<std::uint64_t>& values) {
    if (!register_transfers) {
        simulator_comms::read_registers(target, number, indexes, values);
    }
    auto& s = state(target);
    thread(target, number);
    values.clear();
    for (auto index : indexes) {
        auto it = s.registers.find({number, index});
        values.push_back(it == s.registers.end() ? 0 : it->second);
    }
}

void sim_link::write_registers(int target, std::uint32_t number,
                               const std::vector<std::uint32_t>& indexes,
                               const std::vector<std::uint64_t>& values) {
    if (!register_transfers) {
        simulator_comms::write_registers(target, number, indexes, values);
    }
    auto& s = state(target);
    thread(target, number);
    for (std::size_t i = 0; i < indexes.size() && i < values.size(); ++i) {
        s.registers[{number, indexes[i]}] = values[i];
    }
}

void sim_link::hard_reset() {
    for (auto& s : targets_) {
        for (auto& t : s.threads) {
            t.running = false;
        }
    }
    ++generation_;
    notify_observers();
}

std::string sim_link::statistics() {
    std::ostringstream text;
    text << "ioctls " << ioctl_log_.size() << ", accesses " << traffic_.size() << ", generation "
         << generation_;
    return text.str();
}

void sim_link::reset_target(int target) {
    auto& s = state(target);
    for (auto& t : s.threads) {
        t.running = false;
        t.pc = 0;
    }
    ++s.resets;
}

int sim_link::thread_count(int target) {
    return static_cast<int>(state(target).threads.size());
}

} // namespace test_support
