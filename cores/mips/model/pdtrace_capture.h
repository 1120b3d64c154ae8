#pragma once

// The per-core controller of off-chip trace capture by the probe: starting, stopping and
// reading single, circular and continuous (streaming) captures, the probe's count over captured
// data, and the periodic check that stops a capture on a DMA error or a lost trace clock and
// holds the core's threads while a stream's buffer is too full. Everything probe-side goes
// through the core's comms (trace_action, trace_status, trace_command).

#include "cores/mips/model/core_tap_description.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

class mips_core;
class target_comms;
struct trace_poll_result;
struct imtr_count_result;

// Texts of the capture's refusals and log lines.
namespace pdtrace_text {
extern const char* const streaming_refusal;    // "Not available in Continuous Streaming mode\n"
extern const char* const unknown_command;      // "Unknown trace command"
extern const char* const not_calibrated;       // "FPGA is not calibrated."
extern const char* const busy;                 // "Trace is busy."
extern const char* const clock_not_calibrated; // "... for that specific trace clock."
extern const char* const buffer_too_big;       // "Trying to set a buffer bigger than the DDR size"
extern const char* const wrong_revision;       // "Wrong PDTrace revision number %d"
extern const char* const not_through_sockets;  // "Connection should always be through sockets"
extern const char* const wrong_port; // "Trace through sockets should always use 5511 port"
extern const char* const
    read_while_streaming;                  // "Command not available in Continuous Streaming mode"
extern const char* const offset_too_big;   // "offset should be less than the captured trace data"
extern const char* const read_past_buffer; // "offset + length exceeds allocated trace buffer size"
extern const char* const length_too_big;   // "length should be less than the trace buffer size"
extern const char* const count_needs_qb34; // "Command available only on Quillbox34XXX"
extern const char* const count_while_active; // "Command not available while trace is active"
extern const char* const count_while_busy;   // "Command not available while trace is busy"
extern const char* const pll_unlocked;       // "Trace clock is not stable, PLL failed ..."
extern const char* const overflow_format;    // "PDtrace Overflow (dma_status: %08x)\n"
extern const char* const safe_to_continue;   // "It's safe to continue\n"
} // namespace pdtrace_text

// What the probe keeps about the last capture, whichever core made it.
struct pdtrace_probe_state {
    std::uint64_t captured_size = 0;
    // Where the captured data begins in the circular buffer.
    std::uint64_t start_offset = 0;
    // What poll_trace reports while no capture runs.
    std::uint64_t last_reported_size = 0;
};

class pdtrace_capture {
public:
    // Capture states (state()).
    static constexpr std::int32_t idle = 0;
    static constexpr std::int32_t single = 1;
    static constexpr std::int32_t circular = 2;
    static constexpr std::int32_t streaming = 3;
    static constexpr std::int32_t sending = 4;
    static constexpr std::int32_t overflow = -1;

    // How long a start waits for a capture that still runs.
    static constexpr std::chrono::milliseconds busy_wait{3000};

    using clock_function = std::function<std::chrono::steady_clock::time_point()>;

    // The description is read again at every start; null stands for a default one (no trace
    // hardware). The owner is only used once the capture is asked to act.
    pdtrace_capture(std::uint32_t soc, std::uint32_t core_number, mips_core& owner,
                    std::shared_ptr<target_comms> comms,
                    std::shared_ptr<const core_tap_description> description);

    // command 0 stop, 1 to 3 start (single, circular, streaming), 4 read, 5 status word. Returns
    // the capability (128 on the DDR probes, 64 otherwise).
    std::uint32_t configure_trace(std::uint32_t command, std::uint32_t w1, std::uint32_t w2,
                                  std::uint32_t w3, std::uint64_t w4);
    void poll_trace(trace_poll_result& result);
    // The probe's count over the captured data; imtr_num carries the two host words (low word
    // first). The reply holds the probe's answer and the offset the count started at.
    void imtr_count(std::uint64_t imtr_num, imtr_count_result& result);
    // The periodic check, run from the core's monitoring step while the core has trace logic.
    void monitor_trace_data();

    std::int32_t state() const noexcept { return state_; }
    bool paused() const noexcept { return paused_; }
    // Threads this capture halted to let the probe drain a stream (bit n: thread n).
    std::uint32_t held_threads() const noexcept { return held_threads_; }
    std::uint64_t buffer_size() const noexcept;
    std::uint32_t unit_size() const noexcept { return unit_size_; }
    std::uint32_t fpga_version() const noexcept { return fpga_version_; }

    // Shared by every capture of the program.
    static pdtrace_probe_state& probe_state();

    // The clock of the busy wait (tests step it).
    void set_clock(clock_function clock) { clock_ = std::move(clock); }

private:
    const core_tap_description& description() const;
    std::uint32_t command_word(std::uint32_t option) const;
    void stop_capture();
    void start_capture(std::uint32_t command, std::uint32_t option, std::uint32_t units);
    void configure(std::uint32_t command, std::uint32_t units);
    void socket_capture(std::uint32_t command, std::uint32_t option, std::uint32_t flag,
                        std::uint32_t port);
    void read_captured(std::uint64_t length, std::uint64_t offset);
    void read_small_buffer(std::uint64_t length, std::uint64_t offset);
    void check_fill_level(std::uint16_t high, std::uint16_t low);
    bool capture_running();
    bool buffer_wrapped();
    std::uint64_t status(std::uint32_t query);
    bool pdtrace_present() const;
    bool ddr_probe() const noexcept { return probe_model_ == 57 || probe_model_ == 58; }

    std::uint32_t soc_;
    std::uint32_t core_number_;
    mips_core& owner_;
    std::shared_ptr<target_comms> comms_;
    std::shared_ptr<const core_tap_description> description_;
    std::uint8_t probe_model_;
    std::uint32_t fpga_version_ = 0;
    bool pause_allowed_ = false;
    std::uint32_t trace_port_ = 10;
    std::int32_t state_ = idle;
    std::uint32_t buffer_units_ = 0;
    bool paused_ = false;
    std::uint32_t unit_size_ = 16;
    std::uint32_t held_threads_ = 0;
    clock_function clock_;
};
