#pragma once

// A physical range whose stores the board drops: the store completes as far as the core can
// tell (no bus error, the debug code goes on), but memory keeps what it held, as on a bus that
// acknowledges writes it loses. It covers the stores the cores execute, the program's and the
// debug code's, in every core of the process; host writes (the program's loading, the tests'
// own) are not affected. Steered by the board program's "drop" and "keep" lines.

#include <atomic>
#include <cstdint>

namespace xq_testing::dropped_stores {

inline std::atomic<std::uint64_t> first{0};
inline std::atomic<std::uint64_t> size{0};

// From now on stores that touch physical..physical+bytes are dropped; bytes 0 drops nothing.
inline void set(std::uint64_t physical, std::uint64_t bytes) noexcept {
    size.store(0, std::memory_order_release);
    first.store(physical, std::memory_order_release);
    size.store(bytes, std::memory_order_release);
}

// Whether a store of bytes at the physical address touches the range.
inline bool drops(std::uint64_t physical, unsigned bytes) noexcept {
    const std::uint64_t length = size.load(std::memory_order_acquire);
    if (length == 0)
        return false;
    const std::uint64_t start = first.load(std::memory_order_acquire);
    return physical < start + length && start < physical + bytes;
}

} // namespace xq_testing::dropped_stores
