#pragma once

// The life state of one core and its status flag word, as the SoC handler reports them to the
// host. The state is one of the core_life values; the flag word carries the power-off and
// reset-now flags and their sticky history bits, which stay set until the host clears them.

#include <cstdint>
#include <memory>

class target_comms;

namespace core_life {
constexpr std::uint8_t not_connected = 0;
constexpr std::uint8_t powered = 1; // debug not established yet
constexpr std::uint8_t powered_off = 2;
constexpr std::uint8_t in_reset = 3;
constexpr std::uint8_t online = 4;
constexpr std::uint8_t offline = 5;
constexpr std::uint8_t no_debug_access = 6;
} // namespace core_life

namespace core_status_flag {
constexpr std::uint32_t offline_mark = 0x1;
constexpr std::uint32_t power_loss_history = 0x10000;
constexpr std::uint32_t reset_history = 0x20000;
constexpr std::uint32_t powered_off = 0x1000000;
constexpr std::uint32_t reset_now = 0x2000000;
// What clear_history clears.
constexpr std::uint32_t history = 0x30001;
} // namespace core_status_flag

class core_status {
public:
    explicit core_status(std::shared_ptr<target_comms> comms);

    // Asks the comms whether the target is powered and updates the flags and the state.
    void refresh();
    void set_state(std::uint8_t value) noexcept { state_ = value; }
    std::uint8_t state() const noexcept { return state_; }
    void set_flag(std::uint32_t flag, bool on) noexcept;
    std::uint32_t flags() const noexcept { return flags_; }
    void clear_history() noexcept { flags_ &= ~core_status_flag::history; }
    // Raises and drops the reset-now flag, which leaves a reset in the history.
    void record_reset() noexcept;

private:
    std::shared_ptr<target_comms> comms_;
    std::uint8_t state_ = core_life::not_connected;
    std::uint32_t flags_ = 0;
};
