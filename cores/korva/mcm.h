#pragma once

// The MCM port of a Korva core: the window through which the core memory units (code and data
// memories, cache tag and line memories) move word by word, shared with the core's software
// through a claim: a unit field of 0xFF or 0xFC in the control register marks a free port, and
// the debugger takes it by writing unit 0xF1. Every register access goes through the debug port
// in mode 3 for the given thread. Main thread only.

#include <cstdint>

namespace korva {

class korva_debug_port;

namespace mcm_register {
constexpr std::uint32_t control = 0x04830310u;
constexpr std::uint32_t data = 0x04830308u;
constexpr std::uint32_t last_data = 0x04830300u;
constexpr std::uint32_t claim_word = 0x0F100000u;
constexpr std::uint32_t free_unit = 0xFFu;
constexpr std::uint32_t released_unit = 0xFCu;
// Where a Pyrn core has the same three registers.
constexpr std::uint32_t pyrn_control = 0x04800108u;
constexpr std::uint32_t pyrn_data = 0x04800104u;
constexpr std::uint32_t pyrn_last_data = 0x04800100u;
} // namespace mcm_register

class mcm {
public:
    // How long the control register must show the same free port before it is claimed, how
    // long a claim may take, and the wait between looks.
    static constexpr std::uint64_t quiet_ms = 40;
    static constexpr std::uint64_t claim_ms = 400;
    static constexpr std::uint64_t retry_ms = 10;

    mcm(korva_debug_port& port, int log_soc, int log_core);
    // A port whose control, data and last-data registers lie elsewhere.
    mcm(korva_debug_port& port, int log_soc, int log_core, std::uint32_t control,
        std::uint32_t data, std::uint32_t last_data);
    mcm(const mcm&) = delete;
    mcm& operator=(const mcm&) = delete;

    bool claim(std::uint16_t thread);
    bool release(std::uint16_t thread);
    bool read(std::uint32_t* words, std::uint32_t count, std::uint32_t address, std::uint32_t unit,
              std::uint16_t thread);
    bool write(const std::uint32_t* words, std::uint32_t count, std::uint32_t address,
               std::uint32_t unit, std::uint16_t thread);

    std::uint32_t saved_unit() const noexcept { return saved_unit_; }
    std::uint32_t control_address() const noexcept { return control_address_; }
    bool tracing_active() const noexcept { return tracing_active_; }
    void set_tracing_active(bool on) noexcept { tracing_active_ = on; }

private:
    korva_debug_port& port_;
    std::uint32_t control_address_ = mcm_register::control;
    std::uint32_t data_address_ = mcm_register::data;
    std::uint32_t last_data_address_ = mcm_register::last_data;
    std::uint32_t saved_unit_ = 0;
    int log_soc_;
    int log_core_;
    bool tracing_active_ = false;
};

// Releases the port for the thread on every way out when claimed is set.
struct scoped_claim {
    mcm& port;
    bool claimed;
    std::uint16_t thread;

    ~scoped_claim();
};

} // namespace korva
