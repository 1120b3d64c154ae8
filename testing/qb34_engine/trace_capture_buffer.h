#pragma once

// The probe's trace capture memory as the scan engine stand-in keeps it: a circular memory that
// a target's trace port fills while a capture runs, with the state the probe's trace unit reads
// back (capture running, wrap, write position, DMA status, trace clock lock, stream fill level)
// and the bytes the probe sends on to the host (a read-out of the memory, or a drained stream).
//
// Captures:
//   single     fills the memory once; when it is full the capture ends with the wrap flag and
//              the DMA status full_bit set, and the port's later bytes are dropped.
//   circular   writes round and round; the wrap flag tells that the oldest data was overwritten.
//   streaming  the memory is a queue the host side drains (drain); a stream that finds it full
//              loses the bytes and sets the DMA status overflow_bit.
// A read-out (send) copies length bytes from an offset, wrapping at the end, to what was sent.
//
// Time is the test's: the port gives trace only when advance() asks it to, and the host side
// drains a stream only when drain() is called. Faults on request: an overflow or DMA error
// (inject_dma_status) and the loss of the trace clock (set_pll_locked(false)).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace xq_testing {

class trace_capture_buffer {
public:
    // Up to max_bytes of the target's trace, in order; fewer when the target gives no more now.
    using trace_feed = std::function<std::vector<std::uint8_t>(std::size_t max_bytes)>;

    enum class mode { idle, single, circular, streaming };

    // DMA status bits (the trace status register's summary bits).
    static constexpr std::uint32_t overflow_bit = 1u << 18;
    static constexpr std::uint32_t full_bit = 1u << 28;

    // Throws std::invalid_argument for a size of 0.
    trace_capture_buffer(std::size_t bytes, trace_feed feed);

    // A new size empties the memory.
    void resize(std::size_t bytes);
    std::size_t size() const noexcept { return memory_.size(); }

    void start(mode capture);
    void stop();
    // The port is on (trace enabled) or off (paused or stopped).
    void set_port_enabled(bool on) noexcept { port_enabled_ = on; }
    bool port_enabled() const noexcept { return port_enabled_; }

    // Takes up to bytes of trace from the port into the memory, as the capture says; returns
    // the bytes the port gave. Nothing is taken while no capture runs or the port is off.
    std::size_t advance(std::size_t bytes);
    // The host side of a stream takes up to bytes; returns how many it took.
    std::size_t drain(std::size_t bytes);
    // A read-out: length bytes from offset (wrapping) go to the host.
    void send(std::uint64_t offset, std::uint64_t length);

    mode capture() const noexcept { return mode_; }
    bool running() const noexcept { return mode_ != mode::idle; }
    bool wrapped() const noexcept { return wrapped_; }
    std::uint64_t write_position() const noexcept { return write_position_; }
    std::uint32_t dma_status() const noexcept { return dma_status_; }
    bool pll_locked() const noexcept { return pll_locked_; }
    // Sixteenths of the memory that a stream holds undrained.
    std::uint32_t fill_level() const noexcept;
    // Bytes sent to the host by the last read-out, or drained from the stream since the
    // capture started.
    std::uint64_t transferred() const noexcept { return sent_.size(); }
    const std::vector<std::uint8_t>& sent() const noexcept { return sent_; }
    void clear_sent() noexcept { sent_.clear(); }
    const std::vector<std::uint8_t>& memory() const noexcept { return memory_; }
    // Bytes the port gave that the capture had no room for.
    std::uint64_t lost() const noexcept { return lost_; }

    // Faults.
    void inject_dma_status(std::uint32_t bits) noexcept { dma_status_ |= bits; }
    void set_pll_locked(bool locked) noexcept { pll_locked_ = locked; }

private:
    void store(std::uint8_t byte);

    trace_feed feed_;
    std::vector<std::uint8_t> memory_;
    mode mode_ = mode::idle;
    bool port_enabled_ = false;
    bool wrapped_ = false;
    bool pll_locked_ = true;
    std::uint32_t dma_status_ = 0;
    std::uint64_t write_position_ = 0;
    // A stream's undrained bytes start at read_position_.
    std::uint64_t read_position_ = 0;
    std::uint64_t pending_ = 0;
    std::uint64_t lost_ = 0;
    std::vector<std::uint8_t> sent_;
};

} // namespace xq_testing
