// The board's trace port, alone and feeding the hardware probe's capture memory: the MIPS32
// core model's trace capture drives the probe through the real EJTAG transport, the probe's TAP
// and trace unit, and the scan engine stand-in, whose capture memory the board's running
// program fills. What the host gets back is compared with what the port emitted.

#include "testing/mips_board/trace_port.h"

#include "cores/mips/model/execution_mips.h"
#include "cores/mips/model/mips32_core.h"
#include "cores/mips/model/pdtrace_capture.h"
#include "foundation/base/exceptions.h"
#include "jtag/tap/j_tap.h"
#include "probe_server/target.h"
#include "testing/mips_board/tests/board_chain.h"
#include "testing/mips_board/tests/ejtag_comms_scenario.h"
#include "testing/qb34_engine/qb34_engine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using xq_testing::trace_capture_buffer;

std::uint64_t u64_at(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i) {
        value = (value << 8) | bytes[at + i];
    }
    return value;
}

std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& bytes, std::size_t from,
                                std::size_t count) {
    return std::vector<std::uint8_t>(bytes.begin() + static_cast<long>(from),
                                     bytes.begin() + static_cast<long>(from + count));
}

// The demo program on a board core that runs only when its trace port asks for trace.
struct board_alone {
    xq_testing::mips_core_config config = ejtag_board::board_config();
    std::shared_ptr<xq_testing::ejtag_tap> device = xq_testing::mips_core::make_tap(config);

    xq_testing::board_core& core() {
        return *std::static_pointer_cast<xq_testing::mips_core>(device->target());
    }
};

TEST(board_trace_port, frames_carry_the_executed_pcs_in_order) {
    if (ejtag_board::programs_dir().empty()) {
        GTEST_FAIL() << "the board programs were not built";
    }
    board_alone first;
    xq_testing::board_trace_port port(first.core(), 32);
    // Requests that split frames give the same stream as whole frames.
    std::vector<std::uint8_t> stream;
    for (std::size_t size : {5u, 27u, 64u, 100u, 3u, 1u}) {
        const std::vector<std::uint8_t> part = port.emit(size);
        ASSERT_EQ(part.size(), size);
        stream.insert(stream.end(), part.begin(), part.end());
    }
    EXPECT_EQ(stream, port.emitted());
    const std::size_t frames = stream.size() / 32;
    ASSERT_GE(port.pcs().size(), frames);
    for (std::size_t f = 0; f < frames; ++f) {
        EXPECT_EQ(u64_at(stream, f * 32), port.pcs()[f]) << f;
        for (std::size_t at = 8; at < 32; at += 8) {
            EXPECT_EQ(u64_at(stream, f * 32 + at), f) << f;
        }
        // The demo program lives in kseg0 from 0x80001000.
        EXPECT_GE(port.pcs()[f], 0x80001000u) << f;
    }
    // Consecutive PCs of straight-line code differ by one instruction; a program that only
    // ever repeated one PC would not be running.
    std::size_t steps = 0;
    for (std::size_t f = 1; f < port.pcs().size(); ++f) {
        steps += port.pcs()[f] == port.pcs()[f - 1] + 4 ? 1 : 0;
    }
    EXPECT_GT(steps, port.pcs().size() / 2);

    // The same program gives the same stream on another board.
    board_alone second;
    xq_testing::board_trace_port other(second.core(), 32);
    EXPECT_EQ(other.emit(stream.size()), stream);

    EXPECT_THROW(xq_testing::board_trace_port(first.core(), 12), std::invalid_argument);
}

// The board core behind the hardware probe: the scan engine stand-in clocks the chain and keeps
// a capture memory the board's trace port feeds; the MIPS32 model (probe model 58) talks to
// the board through the EJTAG transport over the probe's TAP.
struct probe_bench {
    xq_testing::mips_core_config config;
    tdd::chain_table table = ejtag_board::board_table(config);
    settings_manager settings;
    std::shared_ptr<xq_testing::ejtag_tap> device = xq_testing::mips_core::make_tap(config);
    std::shared_ptr<xq_testing::chain_model> chain = std::make_shared<xq_testing::chain_model>(
        std::vector<std::shared_ptr<xq_testing::device>>{device});
    xq_testing::qb34_engine engine{chain};
    fixed_link_settings link;
    std::shared_ptr<j3_tap> jtag;
    std::unique_ptr<xq_testing::board_trace_port> port;
    std::shared_ptr<trace_capture_buffer> capture;
    std::shared_ptr<core_tap_description> tap = std::make_shared<core_tap_description>();
    std::shared_ptr<target_comms> comms;
    std::unique_ptr<mips32_core> core;

    // With trace logic the board core has a trace control block (and Config3.TL), so the model
    // configures the port from it and its monitoring step watches the capture.
    explicit probe_bench(std::size_t frame_bytes, bool trace_logic = false)
        : config(config_of(trace_logic)) {
        auto nodes = engine.nodes();
        jtag = std::make_shared<j3_tap>(link, *nodes);
        jtag->set_ir_lengths({static_cast<std::uint8_t>(table.rows[0].ir_length)});
        port = std::make_unique<xq_testing::board_trace_port>(
            *std::static_pointer_cast<xq_testing::mips_core>(device->target()), frame_bytes);
        capture = std::make_shared<trace_capture_buffer>(
            1, [this](std::size_t bytes) { return port->emit(bytes); });
        engine.attach_capture(capture);
        comms = make_ejtag_transport(ejtag_comms_scenario::board_request(jtag, table, settings));

        // The QB34; its trace clock goes in the option word's clock bits (50 MHz, sampled by
        // the port: source type 2).
        tap->probe_model = 58;
        tap->pause_allowed = 1;
        tap->trace_option = 50;
        core = connect_mips32_model(table, settings, jtag, comms, tap);
    }
    ~probe_bench() {
        core.reset();
        comms.reset();
    }

    static xq_testing::mips_core_config config_of(bool trace_logic) {
        xq_testing::mips_core_config made = ejtag_board::board_config();
        if (trace_logic) {
            made.tap.tcb_config = xq_testing::default_tcb_config;
        }
        return made;
    }

    static constexpr std::uint32_t port_source = 2;

    void start(std::uint32_t command, std::uint32_t units) {
        core->configure_trace(command, port_source, units, 0, 0);
    }
    void stop() { core->configure_trace(0, 0, 0, 0, 0); }
    // The host's read of captured data; returns what the probe sent.
    std::vector<std::uint8_t> read(std::uint32_t length, std::uint64_t offset) {
        core->configure_trace(4, 0, length, 0, offset);
        return capture->sent();
    }
    trace_poll_result poll() {
        trace_poll_result result;
        core->poll_trace(result);
        return result;
    }
    // The core's periodic step: it notices halts and resumes, then watches the capture.
    void monitor() { core->monitor_target(0, false); }
    bool thread_running() { return core->execution().is_running(0); }
};

constexpr std::uint64_t one_unit = std::uint64_t{0x400000};

class probe_trace : public ::testing::Test {
protected:
    void SetUp() override {
        if (ejtag_board::programs_dir().empty()) {
            GTEST_FAIL() << "the board programs were not built";
        }
        pdtrace_capture::probe_state() = pdtrace_probe_state{};
    }
};

TEST_F(probe_trace, buffer_captures_read_back_what_the_board_emitted) {
    struct capture_case {
        const char* name;
        std::uint32_t command;
        std::size_t frame_bytes;
        std::uint64_t emitted;
        // What the host then sees: the captured size and where in the emitted stream the
        // buffer's data starts.
        std::uint64_t captured;
        std::uint64_t first_byte;
        // A part read: offset and length into the captured data.
        std::uint64_t part_offset;
        std::uint32_t part_length;
    };
    const capture_case cases[] = {
        {"single", 1, 16, 0x3000, 0x3000, 0, 0x1000, 0x800},
        {"single that filled up", 1, 256, one_unit + 0x2000, one_unit, 0, 0x100, 0x40},
        {"circular", 2, 16, 0x3000, 0x3000, 0, 0x2ff0, 0x10},
        // Wrapped: the oldest data starts right after the last byte written, and a part read
        // runs across the top of the memory.
        {"circular wrapped", 2, 256, one_unit + 0x10100, one_unit, 0x10100, one_unit - 0x10900,
         0x1000},
    };
    for (const capture_case& c : cases) {
        SCOPED_TRACE(c.name);
        probe_bench bench(c.frame_bytes);
        bench.start(c.command, 1);
        ASSERT_EQ(bench.capture->size(), one_unit);
        ASSERT_EQ(bench.capture->advance(c.emitted), c.emitted);
        const trace_poll_result running = bench.poll();
        EXPECT_EQ(running.trace_status, c.command);
        EXPECT_EQ(running.data_count, c.captured);
        bench.stop();
        const trace_poll_result stopped = bench.poll();
        EXPECT_EQ(stopped.trace_status, 0u);
        EXPECT_EQ(stopped.data_count, c.captured);
        // The stopped port takes nothing more from the board.
        EXPECT_EQ(bench.capture->advance(0x100), 0u);

        const std::vector<std::uint8_t>& emitted = bench.port->emitted();
        ASSERT_EQ(emitted.size(), c.emitted);
        const std::vector<std::uint8_t> whole = bench.read(0, 0);
        ASSERT_EQ(whole.size(), c.captured);
        EXPECT_TRUE(whole == slice(emitted, c.first_byte, c.captured));
        EXPECT_EQ(bench.core->trace_capture().state(), pdtrace_capture::sending);
        EXPECT_EQ(bench.poll().data_count, c.captured);

        const std::vector<std::uint8_t> part = bench.read(c.part_length, c.part_offset);
        EXPECT_TRUE(part == slice(emitted, c.first_byte + c.part_offset, c.part_length));
        // Past the captured data the host is refused.
        EXPECT_THROW(bench.read(1, c.captured + 1), exceptions::base_exception);
    }
}

TEST_F(probe_trace, a_stream_reaches_the_host_as_emitted_and_pauses_at_the_port) {
    probe_bench bench(16);
    bench.start(3, 4);
    EXPECT_EQ(bench.core->trace_capture().state(), pdtrace_capture::streaming);
    ASSERT_EQ(bench.capture->capture(), trace_capture_buffer::mode::streaming);
    EXPECT_EQ(bench.capture->size(), one_unit);

    ASSERT_EQ(bench.capture->advance(0x3000), 0x3000u);
    EXPECT_EQ(bench.capture->drain(0x1000), 0x1000u);
    trace_poll_result poll = bench.poll();
    EXPECT_EQ(poll.trace_status, 3u);
    EXPECT_EQ(poll.data_count, 0x1000u);
    // The fill level the probe reports, in sixteenths of the memory.
    bench.capture->advance(one_unit / 2);
    EXPECT_EQ(bench.comms->trace_action(14), 8);

    // Reads and status words are refused while streaming.
    for (std::uint32_t command : {4u, 5u}) {
        try {
            bench.core->configure_trace(command, 0, 0x10, 0, 0);
            ADD_FAILURE() << command;
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(std::string(e.what()), pdtrace_text::streaming_refusal);
        }
    }

    // A paused stream takes nothing from the board; resumed, it goes on where it stopped.
    bench.comms->trace_action(4, 0);
    EXPECT_EQ(bench.capture->advance(0x100), 0u);
    bench.comms->trace_action(4, 1);
    EXPECT_EQ(bench.capture->advance(0x100), 0x100u);
    bench.capture->drain(one_unit);
    EXPECT_TRUE(bench.capture->sent() == bench.port->emitted());
    EXPECT_EQ(bench.poll().data_count, bench.port->emitted().size());

    bench.stop();
    EXPECT_EQ(bench.core->trace_capture().state(), pdtrace_capture::idle);
    EXPECT_FALSE(bench.capture->running());
}

TEST_F(probe_trace, overflow_and_a_lost_trace_clock_show_through_the_transport) {
    struct fault_case {
        const char* name;
        std::uint32_t command;
        std::function<void(probe_bench&)> fault;
        std::uint32_t dma_status;
        std::uint64_t pll_locked;
    };
    const fault_case cases[] = {
        {"healthy", 2, [](probe_bench& b) { b.capture->advance(0x1000); }, 0, 1},
        {"stream overflow", 3, [](probe_bench& b) { b.capture->advance(one_unit + 0x100); },
         trace_capture_buffer::overflow_bit, 1},
        {"dma error", 2, [](probe_bench& b) { b.capture->inject_dma_status(1u << 31); }, 1u << 31,
         1},
        {"pll lost", 2, [](probe_bench& b) { b.capture->set_pll_locked(false); }, 0, 0},
    };
    for (const fault_case& c : cases) {
        SCOPED_TRACE(c.name);
        probe_bench bench(256);
        bench.start(c.command, 1);
        c.fault(bench);
        EXPECT_EQ(static_cast<std::uint32_t>(bench.comms->trace_action(1)), c.dma_status);
        EXPECT_EQ(bench.comms->trace_status(4).value_or(99), c.pll_locked);
        if (c.dma_status == trace_capture_buffer::overflow_bit) {
            // The stream kept what fitted; the rest is lost.
            EXPECT_EQ(bench.capture->lost(), 0x100u);
            bench.capture->drain(one_unit);
            EXPECT_TRUE(bench.capture->sent() == slice(bench.port->emitted(), 0, one_unit));
        }
    }
}

TEST_F(probe_trace, a_new_capture_replaces_the_one_still_running) {
    probe_bench bench(16);
    bench.start(2, 1);
    ASSERT_EQ(bench.capture->advance(0x1000), 0x1000u);
    ASSERT_EQ(bench.comms->trace_status(0).value_or(0), 1u);
    // The probe still runs the circular capture; the single one takes its place at once.
    bench.start(1, 1);
    EXPECT_EQ(bench.core->trace_capture().state(), pdtrace_capture::single);
    EXPECT_EQ(bench.capture->capture(), trace_capture_buffer::mode::single);
    ASSERT_EQ(bench.capture->advance(0x800), 0x800u);
    bench.stop();
    EXPECT_EQ(bench.poll().data_count, 0x800u);
    EXPECT_TRUE(bench.read(0, 0) == slice(bench.port->emitted(), 0x1000, 0x800));
}

TEST_F(probe_trace, a_full_stream_holds_the_running_thread_until_the_probe_drained_it) {
    struct hold_case {
        const char* name;
        // The host halted the thread itself before the stream filled up.
        bool halted_by_host;
    };
    const hold_case cases[] = {{"running thread", false}, {"thread halted by the host", true}};
    const std::uint64_t above_high = one_unit / 16 * 14 + 0x100;
    for (const hold_case& c : cases) {
        SCOPED_TRACE(c.name);
        probe_bench bench(256, true);
        bench.start(3, 0);
        ASSERT_EQ(bench.core->trace_capture().state(), pdtrace_capture::streaming);
        ASSERT_EQ(bench.capture->advance(one_unit / 2), one_unit / 2);
        // Below the high mark nothing is held.
        bench.monitor();
        EXPECT_TRUE(bench.thread_running());
        EXPECT_FALSE(bench.core->trace_capture().paused());
        ASSERT_EQ(bench.capture->advance(above_high - one_unit / 2), above_high - one_unit / 2);
        ASSERT_GT(bench.capture->fill_level(), 13u);
        if (c.halted_by_host) {
            ASSERT_TRUE(bench.core->execution().halt_thread(0, false));
        }

        bench.monitor();
        EXPECT_TRUE(bench.core->trace_capture().paused());
        EXPECT_EQ(bench.core->trace_capture().held_threads(), c.halted_by_host ? 0u : 1u);
        EXPECT_FALSE(bench.capture->port_enabled());
        EXPECT_EQ(bench.capture->advance(0x100), 0u);
        // Still full: nothing more is paused or held, and the held thread stays halted.
        bench.monitor();
        EXPECT_EQ(bench.core->trace_capture().held_threads(), c.halted_by_host ? 0u : 1u);
        EXPECT_FALSE(bench.thread_running());

        // The probe drains the stream below the low mark: the port resumes, and exactly the
        // held thread runs again.
        ASSERT_EQ(bench.capture->drain(above_high - one_unit / 16), above_high - one_unit / 16);
        ASSERT_LT(bench.capture->fill_level(), 2u);
        bench.monitor();
        EXPECT_FALSE(bench.core->trace_capture().paused());
        EXPECT_EQ(bench.core->trace_capture().held_threads(), 0u);
        EXPECT_TRUE(bench.capture->port_enabled());
        EXPECT_EQ(bench.thread_running(), !c.halted_by_host);
        EXPECT_EQ(bench.capture->advance(0x100), c.halted_by_host ? 0u : 0x100u);

        bench.capture->drain(one_unit);
        EXPECT_TRUE(bench.capture->sent() == bench.port->emitted());
        bench.stop();
    }
}

TEST_F(probe_trace, the_monitor_stops_a_capture_the_probe_reports_broken) {
    struct monitor_case {
        const char* name;
        std::uint32_t command;
        std::function<void(probe_bench&)> fault;
        std::int32_t state;
        // Whether the probe's capture still runs afterwards.
        bool running;
        // What the host polls afterwards (not checked for a capture that still runs).
        std::uint64_t reported;
    };
    const monitor_case cases[] = {
        {"healthy", 2, [](probe_bench& b) { b.capture->advance(0x1000); },
         pdtrace_capture::circular, true, 0},
        {"stream overflow", 3, [](probe_bench& b) { b.capture->advance(one_unit + 0x100); },
         pdtrace_capture::overflow, false, 0},
        {"dma error", 2,
         [](probe_bench& b) {
             b.capture->advance(0x1000);
             b.capture->inject_dma_status(1u << 31);
         },
         pdtrace_capture::overflow, false, 0},
        // A single capture that filled its memory has simply ended.
        {"single filled up", 1, [](probe_bench& b) { b.capture->advance(one_unit + 0x100); },
         pdtrace_capture::idle, false, one_unit},
        {"trace clock lost", 2,
         [](probe_bench& b) {
             b.capture->advance(0x1000);
             b.capture->set_pll_locked(false);
         },
         pdtrace_capture::idle, false, 0x1000},
    };
    for (const monitor_case& c : cases) {
        SCOPED_TRACE(c.name);
        probe_bench bench(256, true);
        bench.start(c.command, 1);
        c.fault(bench);
        bench.monitor();
        EXPECT_EQ(bench.core->trace_capture().state(), c.state);
        EXPECT_EQ(bench.capture->running(), c.running);
        EXPECT_EQ(bench.comms->trace_status(0).value_or(99), c.running ? 1u : 0u);
        const trace_poll_result polled = bench.poll();
        EXPECT_EQ(polled.trace_status, static_cast<std::uint32_t>(c.state));
        if (c.state == pdtrace_capture::idle) {
            EXPECT_EQ(polled.data_count, c.reported);
        }
        // Whatever ended the capture, the next one starts cleanly.
        bench.start(2, 1);
        EXPECT_EQ(bench.core->trace_capture().state(), pdtrace_capture::circular);
        bench.stop();
    }
}

} // namespace
