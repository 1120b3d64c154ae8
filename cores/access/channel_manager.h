#pragma once

// The host channels of a core: byte channels between the server's own producers and consumers
// (the internal client: Fast Debug Channel paths, profilers, simple trace, command lists) and
// the host debugger (the external client, through the SoC handler's channel commands).
// Channels 0 to 31 exist separately for threads 0 to 3 and are made on first use; channel 4 is
// the profiler channel, one large ring per manager that only the internal client fills and
// only the external client drains.
//
// No locks: callers serialise every operation.

#include "cores/access/access_clock.h"
#include "foundation/os/elapsed_timer.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace channels {

constexpr std::uint32_t external_client = 0;
constexpr std::uint32_t internal_client = 1;

constexpr std::uint32_t channel_count = 32;
constexpr std::uint32_t thread_count = 4;
constexpr std::uint32_t profiler_channel = 4;
// Bytes each way of a per-thread channel.
constexpr std::uint32_t channel_capacity = 0x20000;
// The profiler ring of MIPS and Korva cores; Quv cores have none (0).
constexpr std::uint32_t profiler_capacity = 0x5E1000;
// A channel left empty this long is given back when the next channel is made.
constexpr std::uint64_t idle_ms = 60000;
// Bytes of one thread's channel status block; only the first 4 carry bits.
constexpr std::size_t status_block_size = 16;

// A ring of bytes of fixed capacity; the storage is taken on the first write.
class byte_ring {
public:
    explicit byte_ring(std::size_t capacity) : capacity_(capacity) {}

    std::size_t capacity() const noexcept { return capacity_; }
    std::size_t count() const noexcept { return count_; }
    std::size_t space() const noexcept { return capacity_ - count_; }

    // Appends n bytes; false (and nothing written) when they do not fit.
    bool write(const std::uint8_t* data, std::size_t n);
    // Takes min(n, count) bytes from the front; returns how many.
    std::size_t read(std::uint8_t* buffer, std::size_t n);

private:
    std::size_t capacity_;
    std::size_t count_ = 0;
    std::size_t read_position_ = 0;
    std::unique_ptr<std::uint8_t[]> storage_;
};

// One channel of one thread: a ring each way and the idle timer.
class p_channel {
public:
    // Starts the idle timer.
    p_channel(access_clock& clock);

    // Bytes the client can read, and can write.
    std::uint32_t used(std::uint32_t client) const noexcept;
    std::uint32_t free(std::uint32_t client) const noexcept;
    bool empty() const noexcept { return waiting_for_internal_ == 0 && waiting_for_external_ == 0; }
    // Writes all n bytes towards the other client, or nothing (result 0) when they do not fit.
    std::uint32_t insert(const std::uint8_t* data, std::uint32_t n, std::uint32_t client);
    // Reads at most n of the bytes waiting for the client; an emptied channel restarts its idle
    // timer.
    std::uint32_t extract(std::uint8_t* buffer, std::uint32_t n, std::uint32_t client);
    // Empty for the idle time.
    bool idle_expired() const;

private:
    access_clock* clock_;
    std::uint32_t waiting_for_internal_ = 0;
    std::uint32_t waiting_for_external_ = 0;
    byte_ring to_internal_;
    byte_ring to_external_;
    elapsed_timer idle_timer_;
};

class channel_manager {
public:
    // profiler_bytes: the size of the profiler ring (profiler_capacity, or 0 for none).
    channel_manager(int soc, int core, std::uint32_t profiler_bytes,
                    access_clock& clock = access_clock::system());

    // The channel, made when it does not exist yet. A thread above 3 raises code 1 "channel
    // manager: thread id out of range", then a channel above 31 code 1 "channel manager:
    // channel id out of range ".
    std::shared_ptr<p_channel> get_channel(std::uint32_t channel, std::uint32_t thread);

    // Bytes the client can read; never makes the channel.
    std::uint32_t channel_data_available(std::uint32_t channel, std::uint32_t thread,
                                         std::uint32_t client);
    // Bytes the client can write; never makes the channel.
    std::uint32_t channel_space(std::uint32_t channel, std::uint32_t thread, std::uint32_t client);
    // n or 0: a write is never partial.
    std::uint32_t write_channel(std::uint32_t channel, std::uint32_t thread, std::uint32_t client,
                                const std::uint8_t* data, std::uint32_t n);
    // At most n bytes.
    std::uint32_t read_channel(std::uint32_t channel, std::uint32_t thread, std::uint32_t client,
                               std::uint8_t* buffer, std::uint32_t n);
    // Removes every channel that is empty and has been idle for the idle time.
    void cleanup();

    // Thread's 16-byte status block: bit c set while the internal client's data on channel c
    // wait for the external client. A thread above 3 raises as get_channel does.
    const std::uint8_t* channel_status(std::uint32_t thread) const;

    // How many channels exist (for tests and diagnostics).
    std::size_t channel_objects() const noexcept { return channels_.size(); }

private:
    void check_thread(std::uint32_t thread) const;
    std::shared_ptr<p_channel> find(std::uint32_t channel, std::uint32_t thread) const;
    void set_status(std::uint32_t channel, std::uint32_t thread, bool on);

    std::map<std::uint32_t, std::shared_ptr<p_channel>> channels_;
    byte_ring profiler_;
    int soc_;
    int core_;
    std::array<std::array<std::uint8_t, status_block_size>, thread_count> status_{};
    access_clock* clock_;
};

} // namespace channels
