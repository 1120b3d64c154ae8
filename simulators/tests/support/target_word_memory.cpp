#include "simulators/tests/support/target_word_memory.h"

#include "cores/framework/memory/range_operations.h"

namespace sim_test {

std::uint32_t target_word_memory::word(std::uint32_t address) const {
    const auto found = words_.find(address & ~3u);
    return found == words_.end() ? 0 : found->second;
}

void target_word_memory::set_word(std::uint32_t address, std::uint32_t value) {
    words_[address & ~3u] = value;
}

std::uint8_t target_word_memory::byte(std::uint32_t address) const {
    return static_cast<std::uint8_t>(word(address) >> (8 * (address & 3)));
}

void target_word_memory::set_byte(std::uint32_t address, std::uint8_t value) {
    const unsigned shift = 8 * (address & 3);
    std::uint32_t w = word(address);
    w = (w & ~(0xFFu << shift)) | (std::uint32_t{value} << shift);
    set_word(address, w);
}

std::vector<std::uint8_t> target_word_memory::bytes(std::uint32_t address,
                                                    std::uint32_t count) const {
    std::vector<std::uint8_t> b(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        b[i] = byte(address + i);
    }
    return b;
}

void target_word_memory::place(std::uint32_t address, const std::vector<std::uint8_t>& data) {
    for (std::size_t i = 0; i < data.size(); ++i) {
        set_byte(address + static_cast<std::uint32_t>(i), data[i]);
    }
}

void target_word_memory::place(std::uint32_t address, const std::string& text) {
    std::vector<std::uint8_t> data(text.begin(), text.end());
    data.push_back(0);
    place(address, data);
}

void target_word_memory::read(memory::request& r) {
    const auto length = static_cast<std::uint32_t>(zel::size(r.range));
    const auto start = static_cast<std::uint32_t>(r.range.start);
    for (std::uint32_t i = 0; i < length; ++i) {
        r.buffer[i] = byte(start + i);
    }
}

void target_word_memory::write(const memory::request& r) {
    const auto length = static_cast<std::uint32_t>(zel::size(r.range));
    const auto start = static_cast<std::uint32_t>(r.range.start);
    writes.emplace_back(start, length);
    for (std::uint32_t i = 0; i < length; ++i) {
        set_byte(start + i, r.buffer[i]);
    }
}

} // namespace sim_test
