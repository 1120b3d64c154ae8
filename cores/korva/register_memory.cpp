#include "cores/korva/register_memory.h"

#include "cores/korva/korva_debug_port.h"

namespace korva {

namespace {
constexpr std::uint32_t comms_mode = 1;
} // namespace

bool port_register_memory::read_word(std::uint16_t thread, std::uint32_t address,
                                     std::uint32_t& out) {
    return port_.read_register(address, out, comms_mode, thread);
}

bool port_register_memory::write_word(std::uint16_t thread, std::uint32_t address,
                                      std::uint32_t value) {
    return port_.write_register(address, value, comms_mode, thread);
}

} // namespace korva
