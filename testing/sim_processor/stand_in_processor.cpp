#include "testing/sim_processor/stand_in_processor.h"

#include "foundation/base/exceptions.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"

#include <algorithm>

namespace test_support {

namespace {

constexpr std::uint64_t space_end = std::uint64_t{1} << 32;
constexpr std::uint8_t code_bad_parameter = 3;
constexpr std::uint32_t report_stop = 3;

std::uint64_t end_of(const zel::address_range& range) {
    return range.end == 0 ? space_end : range.end;
}

} // namespace

void named_register_table::add(std::uint32_t index, const std::string& name, std::uint32_t size) {
    registers::descriptor d{};
    d.idx = index;
    d.sz = size;
    d.attr = registers::attribute::readable | registers::attribute::writable;
    registers_[index] = {d, name};
}

bool named_register_table::contains(std::uint32_t index) const {
    return registers_.count(index) != 0;
}

const registers::descriptor& named_register_table::lookup(std::uint32_t index) const {
    const auto found = registers_.find(index);
    if (found == registers_.end()) {
        throw registers::invalid_register_index(index);
    }
    return found->second.first;
}

std::string named_register_table::name(std::uint32_t index) const {
    const auto found = registers_.find(index);
    if (found == registers_.end()) {
        throw registers::invalid_register_index(index);
    }
    return found->second.second;
}

std::string named_register_table::dump() const {
    std::string text;
    for (const auto& entry : registers_) {
        text += entry.second.second + "\n";
    }
    return text;
}

void stand_in_memory::map_window(std::uint8_t type, std::uint32_t start, std::uint32_t end) {
    windows_[type].emplace_back(start, end == 0 ? space_end : end);
}

void stand_in_memory::place(std::uint8_t type, std::uint32_t address,
                            const std::vector<std::uint8_t>& bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes_[{type, address + i}] = bytes[i];
    }
}

std::vector<std::uint8_t> stand_in_memory::bytes(std::uint8_t type, std::uint32_t address,
                                                 std::size_t count) const {
    std::vector<std::uint8_t> result;
    for (std::size_t i = 0; i < count; ++i) {
        const auto found = bytes_.find({type, address + i});
        result.push_back(found == bytes_.end() ? fill : found->second);
    }
    return result;
}

bool stand_in_memory::is_mapped(std::uint8_t type, const zel::address_range& range) {
    const auto windows = windows_.find(type);
    if (windows == windows_.end()) {
        return false;
    }
    const std::uint64_t end = end_of(range);
    return std::any_of(windows->second.begin(), windows->second.end(),
                       [&](const auto& w) { return range.start >= w.first && end <= w.second; });
}

std::uint64_t stand_in_memory::check(const memory::request& r) {
    if (!is_mapped(static_cast<std::uint8_t>(r.type), r.range)) {
        throw exceptions::memory_not_mapped(exceptions::memory_not_mapped_text);
    }
    return end_of(r.range) - r.range.start;
}

void stand_in_memory::read(memory::request& r) {
    const std::uint64_t length = check(r);
    const auto type = static_cast<std::uint8_t>(r.type);
    traffic_.push_back(zel::format_text("read 0x%llx+%llu type %u",
                                        static_cast<unsigned long long>(r.range.start),
                                        static_cast<unsigned long long>(length), r.type));
    const std::vector<std::uint8_t> data =
        bytes(type, static_cast<std::uint32_t>(r.range.start), length);
    std::copy(data.begin(), data.end(), r.buffer);
}

void stand_in_memory::write(const memory::request& r) {
    const std::uint64_t length = check(r);
    traffic_.push_back(zel::format_text("write 0x%llx+%llu type %u",
                                        static_cast<unsigned long long>(r.range.start),
                                        static_cast<unsigned long long>(length), r.type));
    place(static_cast<std::uint8_t>(r.type), static_cast<std::uint32_t>(r.range.start),
          std::vector<std::uint8_t>(r.buffer, r.buffer + length));
}

void stand_in_channel::write(std::uint64_t data, std::uint32_t width) {
    if (width > 8 || width > free_space()) {
        return;
    }
    for (std::uint32_t i = 0; i < width; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(data >> (8 * i)));
    }
}

void stand_in_channel::read(std::uint64_t& data, std::uint32_t width) {
    for (std::uint32_t i = 0; i < width && i < 8 && !bytes.empty(); ++i) {
        data &= ~(std::uint64_t{0xff} << (8 * i));
        data |= std::uint64_t{bytes.front()} << (8 * i);
        bytes.pop_front();
    }
}

std::uint32_t stand_in_channel::free_space() {
    return capacity_ - static_cast<std::uint32_t>(bytes.size());
}

std::uint32_t stand_in_channel::data_available() {
    return static_cast<std::uint32_t>(bytes.size());
}

std::shared_ptr<simulator::channel> stand_in_channel_store::target_channel(std::uint32_t number) {
    return target(number);
}

std::shared_ptr<simulator::channel> stand_in_channel_store::host_channel(std::uint32_t number) {
    return host(number);
}

std::shared_ptr<stand_in_channel> stand_in_channel_store::target(std::uint32_t number) {
    auto& slot = target_[number];
    if (!slot) {
        slot = std::make_shared<stand_in_channel>(capacity);
    }
    return slot;
}

std::shared_ptr<stand_in_channel> stand_in_channel_store::host(std::uint32_t number) {
    auto& slot = host_[number];
    if (!slot) {
        slot = std::make_shared<stand_in_channel>(capacity);
    }
    return slot;
}

stand_in_processor::stand_in_processor(std::uint32_t thread_count) : threads(thread_count) {
    table.add(pc_index, "pc");
    for (std::uint32_t i = 1; i <= 7; ++i) {
        table.add(i, "r" + std::to_string(i));
    }
    for (auto& t : threads) {
        t.registers[pc_index] = integer_variant(std::uint32_t{0});
        for (std::uint32_t i = 1; i <= 7; ++i) {
            t.registers[i] = integer_variant(std::uint32_t{0});
        }
    }
}

stand_in_processor::thread_state& stand_in_processor::thread(std::uint32_t number) {
    if (number >= threads.size()) {
        exceptions::raise_category_error(code_bad_parameter, "Bad thread number");
    }
    return threads[number];
}

integer_variant stand_in_processor::read_register(std::uint32_t t, std::uint32_t register_index) {
    auto& registers = thread(t).registers;
    const auto found = registers.find(register_index);
    if (found == registers.end()) {
        throw registers::invalid_register_index(register_index);
    }
    return found->second;
}

void stand_in_processor::write_register(std::uint32_t t, std::uint32_t register_index,
                                        const integer_variant& value) {
    auto& registers = thread(t).registers;
    if (registers.count(register_index) == 0) {
        throw registers::invalid_register_index(register_index);
    }
    registers[register_index] = value;
}

const registers::simple_table& stand_in_processor::register_table(std::uint32_t t) {
    thread(t);
    return table;
}

void stand_in_processor::resume(std::uint32_t t, bool single_step) {
    thread_state& state = thread(t);
    if (single_step) {
        ++state.steps;
    } else {
        ++state.resumes;
        state.stopped = false;
    }
}

void stand_in_processor::halt(std::uint32_t t) {
    thread_state& state = thread(t);
    ++state.halts;
    state.stopped = true;
}

bool stand_in_processor::is_stopped(std::uint32_t t) {
    return thread(t).stopped;
}

void stand_in_processor::acknowledge_event(std::uint32_t t, thread_status_record&) {
    ++thread(t).acknowledged;
}

std::uint32_t stand_in_processor::stop_reason(std::uint32_t t, const integer_variant&,
                                              std::uint32_t) {
    thread_state& state = thread(t);
    ++state.stop_reason_calls;
    return state.stop_kind;
}

std::uint32_t stand_in_processor::handle_break(std::uint32_t t, std::uint32_t,
                                               const integer_variant&) {
    thread_state& state = thread(t);
    ++state.break_calls;
    if (state.break_results.empty()) {
        return report_stop;
    }
    const std::uint32_t result = state.break_results.front();
    state.break_results.pop_front();
    if (result == simulator::break_result::runs_on) {
        state.stopped = false;
    } else if (result == simulator::break_result::pc_moved) {
        state.registers[pc_index] = integer_variant(state.moved_pc);
    }
    return result;
}

std::uint16_t stand_in_processor::halt_code(std::uint32_t t, std::uint32_t kind,
                                            const integer_variant&) {
    return static_cast<std::uint16_t>(thread(t).halt_code_base + kind);
}

} // namespace test_support
