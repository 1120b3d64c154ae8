#pragma once

// The core-register interlock of a Korva core: the register-transfer request register, which
// reads 0x800331FF while no one uses it. The debugger takes it by writing its specifier under
// LOCK2 and gives it back with 0x331FF. Main thread only.

#include <cstdint>

namespace korva {

class korva_debug_port;

class core_register_interlock {
public:
    static constexpr std::uint32_t free_value = 0x800331FFu;
    static constexpr std::uint32_t release_value = 0x331FFu;
    static constexpr std::uint64_t claim_ms = 400;
    static constexpr std::uint64_t initialise_ms = 1400;
    static constexpr std::uint64_t retry_ms = 10;

    core_register_interlock(korva_debug_port& port, std::uint32_t request_address);

    bool claim(std::uint16_t thread, std::uint32_t specifier);
    bool release(std::uint16_t thread);
    bool initialise();

private:
    void log_failure(const char* source, const char* text) const;

    korva_debug_port& port_;
    std::uint32_t address_;
};

} // namespace korva
