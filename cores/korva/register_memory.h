#pragma once

// How the Korva register context reaches memory-mapped registers: one word for a thread. The
// memory model implements it; port_register_memory reaches the words directly through the debug
// port (mode 1, through the target comms).

#include <cstdint>

namespace korva {

class korva_debug_port;

class register_memory {
public:
    virtual ~register_memory() = default;
    virtual bool read_word(std::uint16_t thread, std::uint32_t address, std::uint32_t& out) = 0;
    virtual bool write_word(std::uint16_t thread, std::uint32_t address, std::uint32_t value) = 0;
};

class port_register_memory : public register_memory {
public:
    explicit port_register_memory(korva_debug_port& port) : port_(port) {}
    bool read_word(std::uint16_t thread, std::uint32_t address, std::uint32_t& out) override;
    bool write_word(std::uint16_t thread, std::uint32_t address, std::uint32_t value) override;

private:
    korva_debug_port& port_;
};

} // namespace korva
