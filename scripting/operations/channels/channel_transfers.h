#pragma once

// The arithmetic of channel block transfers, kept apart from the handler so that its limits can
// be checked without a target: block sizes in bytes, read deadlines and element byte order.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Scripting {

// The most one block read may ask for: the capacity of a channel's receive buffer.
constexpr std::uint32_t channel_read_limit = 0x4000;
// The most one block write may send.
constexpr std::uint32_t channel_write_limit = 0x400;

// count elements of elementSize bytes, without wrapping: every 32-bit count stays comparable
// with the read limit.
std::uint64_t BlockByteCount(std::uint32_t count, std::uint32_t elementSize);

// When a channel read gives up: a negative time-out never, zero at the first check, otherwise
// after that many seconds.
class ReadDeadline {
public:
    using Clock = std::chrono::steady_clock;

    static ReadDeadline FromSeconds(std::int32_t seconds, Clock::time_point now);
    // The time-out in microseconds, -1 for none; wide enough for every 32-bit seconds count.
    static std::int64_t TimeoutMicroseconds(std::int32_t seconds);

    bool Passed(Clock::time_point now) const;
    bool Infinite() const { return infinite_; }

private:
    bool infinite_ = false;
    Clock::time_point at_{};
};

// Reverses the bytes of every elementSize-byte element of the block (elementSize at least 1).
void SwapElementBytes(std::vector<std::uint8_t>& block, std::size_t elementSize);

} // namespace Scripting
