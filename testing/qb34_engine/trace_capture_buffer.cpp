/*
 * Bytes pulled from the feed by advance() pass through store() into one ring, under the rules of
 * the mode that start() chose. They reach sent_ either through drain(), which consumes a stream's
 * queue, or through send(), which copies any span and leaves the queue as it was.
 */
#include "testing/qb34_engine/trace_capture_buffer.h"

#include <stdexcept>
#include <utility>

namespace xq_testing {

trace_capture_buffer::trace_capture_buffer(std::size_t bytes, trace_feed feed)
    : feed_(std::move(feed)) {
    resize(bytes);
}

void trace_capture_buffer::resize(std::size_t bytes) {
    // A size of at least 1 is what lets fill_level() divide and drain() and send() take remainders
    // by it.
    if (bytes == 0) {
        throw std::invalid_argument("trace capture memory of 0 bytes");
    }
    memory_.assign(bytes, 0);
    write_position_ = read_position_ = pending_ = 0;
    wrapped_ = false;
}

void trace_capture_buffer::start(mode capture) {
    mode_ = capture;
    write_position_ = read_position_ = pending_ = 0;
    wrapped_ = false;
    dma_status_ = 0;
    sent_.clear();
}

// Memory and positions stay, so a read-out still works afterwards; a later start() does not switch
// the port back on.
void trace_capture_buffer::stop() {
    mode_ = mode::idle;
    port_enabled_ = false;
}

std::uint32_t trace_capture_buffer::fill_level() const noexcept {
    // Rounds down: 200 of 256 bytes pending gives 12, a full memory 16.
    return static_cast<std::uint32_t>(pending_ * 16 / memory_.size());
}

void trace_capture_buffer::store(std::uint8_t byte) {
    memory_[write_position_] = byte;
    if (++write_position_ == memory_.size()) {
        write_position_ = 0;
        wrapped_ = true;
    }
}

std::size_t trace_capture_buffer::advance(std::size_t bytes) {
    if (!running() || !port_enabled_ || bytes == 0) {
        return 0;
    }
    const std::vector<std::uint8_t> trace = feed_(bytes);
    for (std::uint8_t byte : trace) {
        switch (mode_) {
        case mode::single:
            if (wrapped_) {
                ++lost_;
                break;
            }
            store(byte);
            if (wrapped_) {
                // store() has just reset the position to 0; the size is reported instead. That is
                // no valid index, so the wrapped_ test above must keep later bytes from store().
                write_position_ = memory_.size();
                dma_status_ |= full_bit;
            }
            break;
        case mode::circular:
            store(byte);
            break;
        case mode::streaming:
            // Read and write positions are equal both when empty and when full, so pending_
            // decides.
            if (pending_ == memory_.size()) {
                ++lost_;
                dma_status_ |= overflow_bit;
                break;
            }
            store(byte);
            ++pending_;
            break;
        case mode::idle:
            break;
        }
    }
    // Counts lost bytes too.
    return trace.size();
}

std::size_t trace_capture_buffer::drain(std::size_t bytes) {
    std::size_t taken = 0;
    while (taken < bytes && pending_ > 0) {
        sent_.push_back(memory_[read_position_]);
        read_position_ = (read_position_ + 1) % memory_.size();
        --pending_;
        ++taken;
    }
    return taken;
}

void trace_capture_buffer::send(std::uint64_t offset, std::uint64_t length) {
    sent_.clear();
    for (std::uint64_t i = 0; i < length; ++i) {
        // With 64 bytes, offset 60 and length 8 read 60 to 63, then 0 to 3.
        sent_.push_back(memory_[(offset + i) % memory_.size()]);
    }
}

} // namespace xq_testing
