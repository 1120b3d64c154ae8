#pragma once

// One end of a simulator channel: the simulated target and the host each hold an end of a pair
// of byte queues, writing one and reading the other. Writes never wait: when the queue is full
// the oldest bytes make room. Reads always deliver what was asked, zeros after the queued bytes,
// so callers that must not see the fill ask data_available first.

#include "cores/framework/simulator_processor.h"

#include <cstdint>
#include <functional>

namespace sim_channels {

// Bytes each direction of a channel holds.
constexpr std::uint32_t queue_capacity = 0x20000;

class channel : public simulator::channel {
public:
    using callback = std::function<void()>;
    // Sees a block as it is written or read: its start and its length.
    using observer = std::function<void(const std::uint8_t*, std::uint32_t)>;

    ~channel() override;

    // Free bytes in the queue this end writes.
    virtual std::uint32_t space() = 0;
    using simulator::channel::write;
    virtual void write(const std::uint8_t* bytes, std::uint32_t length) = 0;
    using simulator::channel::read;
    virtual void read(std::uint8_t* buffer, std::uint32_t length) = 0;

    // After a read of this end leaves at most level bytes queued, the callback runs.
    virtual void notify_after_read(std::uint32_t level, callback c) = 0;
    // After a write of this end leaves at least level bytes queued, the callback runs.
    virtual void notify_after_write(std::uint32_t level, callback c) = 0;
    // Sees every block this end writes.
    virtual void observe_writes(observer o) = 0;
    // Sees every block the other end reads from what this end wrote.
    virtual void observe_peer_reads(observer o) = 0;

    // The word forms, in host byte order; widths above 8 are cut to 8.
    void write(std::uint64_t data, std::uint32_t width) override;
    void read(std::uint64_t& data, std::uint32_t width) override;
    std::uint32_t free_space() override { return space(); }
};

} // namespace sim_channels
