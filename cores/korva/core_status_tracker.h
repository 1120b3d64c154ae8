#pragma once

// What a core model knows of its system from the JTAG side alone: powered, held in reset, off
// line (clocks or power gated) or ready, and the events the host must be told about (power lost,
// a reset behind the debugger's back), latched until the host clears its event history. Every
// inquiry of the core consults it. Main thread only.

#include <cstdint>
#include <functional>

class target_comms_korva;

namespace korva {

namespace core_event {
constexpr std::uint32_t power_loss_latch = 0x01000000u;
constexpr std::uint32_t powered_off = 0x00010000u;
constexpr std::uint32_t reset_latch = 0x02000000u;
constexpr std::uint32_t reset_occurred = 0x00020000u;
} // namespace core_event

// System status values.
namespace system_status {
constexpr std::uint8_t disabled = 0;
constexpr std::uint8_t needs_start = 1;
constexpr std::uint8_t absent = 2;
constexpr std::uint8_t ready = 4;
constexpr std::uint8_t offline = 5;
constexpr std::uint8_t in_reset = 6;
} // namespace system_status

class core_status_tracker {
public:
    // Called when an off-line core comes back (argument false: not the first connection).
    using connect_hook = std::function<void(bool)>;

    core_status_tracker(target_comms_korva& comms, int log_soc, int log_core,
                        connect_hook on_connect);
    core_status_tracker(const core_status_tracker&) = delete;
    core_status_tracker& operator=(const core_status_tracker&) = delete;

    void note_event(std::uint32_t bits, bool set);
    std::uint32_t get_flags() const noexcept { return flags_; }
    void clear_reported_events() noexcept;
    void clear_latched_events() noexcept;
    std::uint8_t get_status() const noexcept { return status_; }
    void set_status(std::uint8_t value) noexcept { status_ = value; }
    std::uint8_t update_status(bool poll_jtag, bool jov);
    void refresh_presence();

    bool reset_expected() const noexcept { return reset_expected_; }
    void set_reset_expected(bool on) noexcept { reset_expected_ = on; }
    bool offline() const noexcept { return offline_; }

private:
    void reconnected();
    void note_presence(bool present);

    target_comms_korva& comms_;
    int log_soc_;
    int log_core_;
    connect_hook on_connect_;
    std::uint32_t flags_ = 0;
    std::uint8_t status_ = system_status::needs_start;
    bool offline_ = false;
    bool reset_expected_ = false;
};

// The bookkeeping of a ring of bytes: the newest capacity bytes are kept.
struct channel_ring {
    std::uint32_t count = 0;
    std::uint32_t capacity = 0;
    std::uint32_t start = 0;

    void init(std::uint32_t size) noexcept;
    void advance(std::uint32_t n) noexcept;
    std::uint32_t end_index() const noexcept;
};

} // namespace korva
