#include "simulators/processor/target_words.h"

#include <cstring>

namespace simulator {

std::uint32_t read_word32(memory::basic_accessor& accessor, std::uint32_t thread,
                          std::uint32_t address, std::uint8_t memory_type) {
    std::uint8_t bytes[4];
    memory::request r(thread, zel::make_range32(address, sizeof bytes), bytes, memory_type);
    r.width = sizeof bytes;
    accessor.read(r);
    std::uint32_t value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

} // namespace simulator
