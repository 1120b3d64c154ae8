#pragma once

// The board's off-chip trace port: what a core's trace logic sends to the probe while the
// program runs. Every instruction the program executes goes out as one frame of frame_bytes:
// its PC as 8 bytes, most significant first, then the frame's sequence number in the same form,
// repeated to fill the frame. The probe treats the stream as opaque; tests compare what the
// probe captured with emitted().
//
// The port runs the program itself (board_core::trace_instructions), a frame's worth at a time,
// so a stream is exactly what the program did while it was asked for trace.

#include "testing/mips_board/board_core.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace xq_testing {

class board_trace_port {
public:
    // Throws std::invalid_argument for frames that are not a positive multiple of 8 bytes.
    explicit board_trace_port(board_core& core, std::size_t frame_bytes = 16);

    // Up to max_bytes of trace; fewer when the program stopped (debug mode, reset, parked).
    // A frame may be split between two calls.
    std::vector<std::uint8_t> emit(std::size_t max_bytes);

    // Everything emitted so far, in order.
    const std::vector<std::uint8_t>& emitted() const noexcept { return emitted_; }
    // The PCs of the frames emitted or begun so far.
    const std::vector<std::uint64_t>& pcs() const noexcept { return pcs_; }
    std::size_t frame_bytes() const noexcept { return frame_bytes_; }

private:
    board_core& core_;
    std::size_t frame_bytes_;
    std::deque<std::uint8_t> pending_;
    std::vector<std::uint8_t> emitted_;
    std::vector<std::uint64_t> pcs_;
};

} // namespace xq_testing
