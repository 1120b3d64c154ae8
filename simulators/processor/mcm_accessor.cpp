#include "simulators/processor/mcm_accessor.h"

#include "cores/framework/simulator_target_view.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"
#include "simulators/processor/target_words.h"

#include <cstring>
#include <mutex>

namespace simulator {

namespace {

constexpr std::uint32_t operation_read = 3;
constexpr std::uint32_t operation_write = 2;
constexpr std::uint32_t address_mask = 0xffffc;
constexpr unsigned unit_shift = 20;
// The port registers sit in the core's own memory.
constexpr std::uint8_t register_memory_type = 0;
constexpr std::uint64_t word_bytes = 4;
constexpr std::uint8_t code_bad_parameter = 3;

constexpr char short_request_format[] =
    "MCM port transfers whole words: a request of %llu bytes is refused";
constexpr char port_busy_format[] = "MCM port still busy after %u polls of its status register";

std::uint64_t length_of(const zel::address_range& range) {
    if (range.end != 0 || (range.start == 0 && range.flag == 0)) {
        return range.end - range.start;
    }
    // A range that runs to the top of its address space.
    const std::uint64_t top =
        range.kind == TargetAddress::kind_32 ? std::uint64_t{1} << 32 : std::uint64_t{0};
    return top - range.start;
}

} // namespace

std::uint64_t mcm_accessor::words_of(const memory::request& r) const {
    const std::uint64_t length = length_of(r.range);
    if (length < word_bytes) {
        exceptions::raise_category_error(
            code_bad_parameter,
            zel::format_text(short_request_format, static_cast<unsigned long long>(length)));
    }
    return length / word_bytes;
}

std::uint32_t mcm_accessor::read_word(std::uint32_t thread, std::uint32_t address) {
    return read_word32(target_, thread, address, register_memory_type);
}

void mcm_accessor::write_word(std::uint32_t thread, std::uint32_t address, std::uint32_t value) {
    zel::write_word32(target_, thread, TargetAddress(address, TargetAddress::kind_32),
                      register_memory_type, value);
}

void mcm_accessor::wait_until_idle(std::uint32_t thread) {
    if (!wait_for_idle_) {
        return;
    }
    for (unsigned poll = 0; poll < idle_polls; ++poll) {
        if (read_word(thread, registers_.status) != 0) {
            return;
        }
    }
    // Going on would move a word the port has not produced or taken yet.
    throw exceptions::simulator_error(zel::format_text(port_busy_format, idle_polls));
}

void mcm_accessor::start(const memory::request& r, std::uint32_t operation) {
    const std::uint32_t control = (static_cast<std::uint32_t>(r.range.start) & address_mask) |
                                  operation | ((r.type & 0xffu) << unit_shift);
    write_word(r.thread, registers_.control, control);
}

void mcm_accessor::read(memory::request& r) {
    if (target_.has_memory_type(r.type)) {
        target_.read(r);
        return;
    }
    const std::uint64_t words = words_of(r);
    const std::unique_lock<std::mutex> link = target_.lock_link();
    start(r, operation_read);
    for (std::uint64_t i = 0; i + 1 < words; ++i) {
        wait_until_idle(r.thread);
        const std::uint32_t value = read_word(r.thread, registers_.data);
        std::memcpy(r.buffer + i * word_bytes, &value, sizeof value);
    }
    wait_until_idle(r.thread);
    const std::uint32_t last = read_word(r.thread, registers_.final_data);
    std::memcpy(r.buffer + (words - 1) * word_bytes, &last, sizeof last);
}

void mcm_accessor::write(const memory::request& r) {
    if (target_.has_memory_type(r.type)) {
        target_.write(r);
        return;
    }
    const std::uint64_t words = words_of(r);
    const std::unique_lock<std::mutex> link = target_.lock_link();
    start(r, operation_write);
    for (std::uint64_t i = 0; i < words; ++i) {
        std::uint32_t value;
        std::memcpy(&value, r.buffer + i * word_bytes, sizeof value);
        write_word(r.thread, registers_.data, value);
        wait_until_idle(r.thread);
    }
}

} // namespace simulator
