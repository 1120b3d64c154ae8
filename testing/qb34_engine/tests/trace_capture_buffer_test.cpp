// The probe's capture memory stand-in on its own, fed by a counting port: what each kind of
// capture keeps, the wrap flag, the write position, DMA status, a stream's fill level and
// drain, read-outs across the top of the memory, and the port switched off.

#include "testing/qb34_engine/trace_capture_buffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace xq_testing {
namespace {

// Byte n of the port's stream is n modulo 251, so a misplaced byte shows.
struct counting_port {
    std::uint64_t given = 0;
    std::vector<std::uint8_t> operator()(std::size_t bytes) {
        std::vector<std::uint8_t> out;
        for (std::size_t i = 0; i < bytes; ++i) {
            out.push_back(static_cast<std::uint8_t>(given++ % 251));
        }
        return out;
    }
};

std::vector<std::uint8_t> stream(std::uint64_t from, std::uint64_t count) {
    std::vector<std::uint8_t> out;
    for (std::uint64_t n = from; n < from + count; ++n) {
        out.push_back(static_cast<std::uint8_t>(n % 251));
    }
    return out;
}

TEST(trace_capture_buffer, each_capture_keeps_what_its_kind_says) {
    using mode = trace_capture_buffer::mode;
    struct capture_case {
        const char* name;
        mode capture;
        std::size_t fed;
        bool wrapped;
        std::uint64_t write_position;
        std::uint32_t dma_status;
        std::uint64_t lost;
        // The memory's bytes 0 to 255 are the stream from here on.
        std::uint64_t memory_from;
    };
    const capture_case cases[] = {
        {"single, room left", mode::single, 100, false, 100, 0, 0, 0},
        {"single, exactly full", mode::single, 256, true, 256, trace_capture_buffer::full_bit, 0,
         0},
        {"single, more than fits", mode::single, 300, true, 256, trace_capture_buffer::full_bit, 44,
         0},
        {"circular, room left", mode::circular, 100, false, 100, 0, 0, 0},
        {"circular, wrapped", mode::circular, 300, true, 44, 0, 0, 256},
        {"stream, undrained overflow", mode::streaming, 300, true, 0,
         trace_capture_buffer::overflow_bit, 44, 0},
    };
    for (const capture_case& c : cases) {
        SCOPED_TRACE(c.name);
        trace_capture_buffer buffer(256, counting_port());
        buffer.start(c.capture);
        buffer.set_port_enabled(true);
        EXPECT_EQ(buffer.advance(c.fed), c.fed);
        EXPECT_EQ(buffer.wrapped(), c.wrapped);
        EXPECT_EQ(buffer.write_position(), c.write_position);
        EXPECT_EQ(buffer.dma_status(), c.dma_status);
        EXPECT_EQ(buffer.lost(), c.lost);
        if (c.memory_from == 0) {
            const std::size_t kept = c.fed - c.lost;
            EXPECT_EQ(std::vector<std::uint8_t>(buffer.memory().begin(),
                                                buffer.memory().begin() +
                                                    static_cast<long>(kept < 256 ? kept : 256)),
                      stream(0, kept < 256 ? kept : 256));
        } else {
            // Bytes before the write position are the newest, the rest the oldest.
            EXPECT_EQ(buffer.memory()[0], stream(c.memory_from, 1)[0]);
            EXPECT_EQ(buffer.memory()[c.write_position], stream(c.write_position, 1)[0]);
        }
    }
}

TEST(trace_capture_buffer, a_stream_drains_in_order_and_reports_its_fill_level) {
    trace_capture_buffer buffer(256, counting_port());
    buffer.start(trace_capture_buffer::mode::streaming);
    buffer.set_port_enabled(true);
    buffer.advance(200);
    EXPECT_EQ(buffer.fill_level(), 12u);
    EXPECT_EQ(buffer.drain(150), 150u);
    EXPECT_EQ(buffer.fill_level(), 3u);
    // The memory is reused round and round while the host keeps up.
    buffer.advance(180);
    EXPECT_EQ(buffer.drain(1000), 230u);
    EXPECT_EQ(buffer.sent(), stream(0, 380));
    EXPECT_EQ(buffer.transferred(), 380u);
    EXPECT_EQ(buffer.dma_status(), 0u);
    EXPECT_EQ(buffer.fill_level(), 0u);
}

TEST(trace_capture_buffer, the_port_gives_nothing_while_off_or_stopped) {
    counting_port port;
    trace_capture_buffer buffer(64, [&port](std::size_t n) { return port(n); });
    buffer.set_port_enabled(true);
    EXPECT_EQ(buffer.advance(10), 0u) << "no capture yet";
    buffer.start(trace_capture_buffer::mode::circular);
    buffer.set_port_enabled(false);
    EXPECT_EQ(buffer.advance(10), 0u) << "paused";
    buffer.set_port_enabled(true);
    EXPECT_EQ(buffer.advance(10), 10u);
    buffer.stop();
    EXPECT_FALSE(buffer.port_enabled());
    EXPECT_EQ(buffer.advance(10), 0u) << "stopped";
    EXPECT_EQ(port.given, 10u);
}

TEST(trace_capture_buffer, read_outs_wrap_at_the_top_and_faults_show_on_request) {
    trace_capture_buffer buffer(64, counting_port());
    buffer.start(trace_capture_buffer::mode::circular);
    buffer.set_port_enabled(true);
    buffer.advance(100);
    // The oldest 64 bytes start at the write position (36).
    buffer.send(buffer.write_position(), 64);
    EXPECT_EQ(buffer.sent(), stream(36, 64));
    // Positions 60 to 63 still hold bytes 60 to 63; 0 to 3 the newer 64 to 67.
    buffer.send(60, 8);
    EXPECT_EQ(buffer.sent(), stream(60, 8));
    buffer.inject_dma_status(1u << 31);
    buffer.set_pll_locked(false);
    EXPECT_EQ(buffer.dma_status(), 1u << 31);
    EXPECT_FALSE(buffer.pll_locked());
    // A new capture clears the DMA status, not the clock.
    buffer.start(trace_capture_buffer::mode::single);
    EXPECT_EQ(buffer.dma_status(), 0u);
    EXPECT_FALSE(buffer.pll_locked());
    EXPECT_THROW(trace_capture_buffer(0, counting_port()), std::invalid_argument);
}

} // namespace
} // namespace xq_testing
