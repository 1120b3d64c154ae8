#pragma once

// The status a simulator processor keeps for each of its hardware threads, filled by its thread
// status query.

#include "foundation/numbers/integer_variant.h"

#include <array>
#include <cstdint>

struct thread_status_record {
    static constexpr std::uint32_t default_run_mode = 2;
    // The value reported for a thread the processor cannot report on.
    static constexpr std::uint32_t unknown_value = 0x9c9c9c9c;

    std::array<std::uint8_t, 6> status{};
    integer_variant value;
    bool marked = false;
    std::array<std::uint8_t, 2> flags{};
    std::uint32_t run_mode = default_run_mode;
    std::array<std::uint8_t, 3> mode_flags{};

    // Everything cleared, run mode 2.
    void reset();
    // The run mode changes and the flags are cleared; status and value stay.
    void set_run_mode(std::uint32_t mode);
    // What the query answers when the processor cannot report a thread.
    static thread_status_record unknown();
};
