#pragma once

// The register port of a Korva core: a small set of 32-bit registers that the core maps at the
// top of its 32-bit address space, reached through the core's transport like any memory word
// (one-word transfers on the slow path). The simple trace reads the trace registers through it,
// and the register and memory models claim the core's TXUXXRXRC ports through it, under the
// port's LOCK2 hardware lock.
//
// Registers, as word numbers from the window:
//   0  control: bit 7 lets the trace data register hand out trace words; a write carries
//      bit 15 as its write strobe
//   1  features: bit 0 set when the TXUXXRXRC ports exist
//   8  trace status: bits 16 to 20 announce the trace waiting (in half words, less one)
//   9  trace data: each read takes one trace word
//   16 + p  LOCK2 of port p: writing 1 asks for the lock, 0 gives it back; bit 0 reads set
//           while port p holds it
//   24 + p  TXUXXRXRC of port p
//
// Nothing here raises: a failed transfer is logged (with its reason) and answers false or no
// value, since the users poll and report by their results.

#include <cstdint>
#include <optional>

class target_comms;

namespace korva_port {
constexpr std::uint32_t window = 0xFFFF0000u;
constexpr std::uint32_t control = 0;
constexpr std::uint32_t features = 1;
constexpr std::uint32_t trace_status = 8;
constexpr std::uint32_t trace_data = 9;
constexpr std::uint32_t lock2 = 16;
constexpr std::uint32_t txuxxrxrc = 24;
// Ports with a LOCK2 and a TXUXXRXRC register.
constexpr std::uint32_t ports = 8;

constexpr std::uint32_t control_write_strobe = 0x8000u;
constexpr std::uint32_t trace_read_enable = 0x80u;
constexpr std::uint32_t txuxxrxrc_present = 1u;
// What a free TXUXXRXRC register holds, and what gives one back.
constexpr std::uint32_t txuxxrxrc_free = 0x800331FFu;
constexpr std::uint32_t txuxxrxrc_release = 0x331FFu;

// The byte address of a register.
constexpr std::uint32_t address_of(std::uint32_t index) noexcept {
    return window + 4 * index;
}
} // namespace korva_port

class korva_register_port {
public:
    // The comms must outlive the port.
    explicit korva_register_port(target_comms& comms);

    std::optional<std::uint32_t> read(std::uint32_t index);
    bool write(std::uint32_t index, std::uint32_t value);

    // Asks for port's LOCK2 up to attempts times (at least once); true once the port holds it.
    // A port outside the ports is refused (false).
    bool request_LOCK2(std::uint32_t port, std::uint32_t attempts);
    bool release_LOCK2(std::uint32_t port);

    std::optional<std::uint32_t> read_txuxxrxrc(std::uint32_t port);
    bool write_txuxxrxrc(std::uint32_t port, std::uint32_t value);
    // Whether the core has the TXUXXRXRC ports (false when the features cannot be read).
    bool txuxxrxrc_supported();

    std::optional<std::uint32_t> read_trace_status();
    std::optional<std::uint32_t> read_trace_data();
    // Read-modify-write of the control register: its high byte and its low byte with bit
    // changed, and the write strobe.
    bool set_control_bit(std::uint32_t bit_mask, bool on);

    target_comms& comms() const noexcept { return *comms_; }
    // The comms' SoC and core numbers, for log lines.
    int soc_index() const noexcept;
    int core_index() const noexcept;

private:
    void log_failure(const char* source, const char* reason) const;

    target_comms* comms_;
};
