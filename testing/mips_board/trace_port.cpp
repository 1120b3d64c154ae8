/*
 * Turns the PCs of executed instructions into a byte stream that the caller draws in pieces of its
 * own size. emit() runs the core only when pending_ holds too few bytes, queues whole frames
 * there, then moves the front of the queue to the caller and to emitted_. What a request leaves
 * over stays queued for the next call.
 */
#include "testing/mips_board/trace_port.h"

#include <stdexcept>

namespace xq_testing {

namespace {

void put_u64(std::deque<std::uint8_t>& out, std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    }
}

} // namespace

board_trace_port::board_trace_port(board_core& core, std::size_t frame_bytes)
    : core_(core), frame_bytes_(frame_bytes) {
    if (frame_bytes == 0 || frame_bytes % 8 != 0) {
        throw std::invalid_argument("trace frames must be a positive multiple of 8 bytes");
    }
}

std::vector<std::uint8_t> board_trace_port::emit(std::size_t max_bytes) {
    if (pending_.size() < max_bytes) {
        const std::size_t missing = max_bytes - pending_.size();
        // Rounds up to whole frames: 20 bytes short with 16-byte frames asks for 2 instructions,
        // and 12 bytes stay queued.
        const auto frames = static_cast<unsigned>((missing + frame_bytes_ - 1) / frame_bytes_);
        for (std::uint64_t pc : core_.trace_instructions(frames)) {
            // Taken before the push, so the first frame is number 0.
            const std::uint64_t sequence = pcs_.size();
            pcs_.push_back(pc);
            put_u64(pending_, pc);
            for (std::size_t at = 8; at < frame_bytes_; at += 8) {
                put_u64(pending_, sequence);
            }
        }
    }
    const std::size_t n = pending_.size() < max_bytes ? pending_.size() : max_bytes;
    std::vector<std::uint8_t> out(pending_.begin(), pending_.begin() + static_cast<long>(n));
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(n));
    emitted_.insert(emitted_.end(), out.begin(), out.end());
    return out;
}

} // namespace xq_testing
