#pragma once

// The hardware probe's devices and its trace capture unit.
//
// The probe's kernel drivers offer the scan engine's register window, the DMA buffer between
// the host and the engine's data FIFO, and the trace capture buffers, as device nodes. The qb34
// namespace puts a small layer between the engine code and those nodes: the engine code opens,
// maps and drives them only through device_nodes, so that a simulated engine can stand in for
// the hardware. system_device_nodes is the real thing (open, mmap, read, write, ioctl).
//
// The trace unit drives the capture of target trace into the probe's own memory: it calibrates
// the trace clock, starts and stops the capture and answers the trace operations of the TAP. It
// also decides whether the scan engine may use DMA: only while no capture is running.

#include "foundation/numbers/integer_variant.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace qb34 {

// The device nodes of the probe.
enum class node {
    // The scan engine's register window (read-write).
    registers,
    // The DMA buffer and its transfers to and from the data FIFO (read-write).
    dma,
    // The QB31 trace capture buffer (read-only).
    qb31_trace,
    // The QB34 DDR trace buffer (read-only).
    qb34_trace,
};

// Where the nodes are; tests point them into a scratch directory.
struct node_paths {
    std::string registers = "/dev/qb34";
    std::string dma = "/dev/qb34dma";
    std::string qb31_trace = "/dev/qb31et";
    std::string qb34_trace = "/dev/qb34buf";
};

// A window of 32-bit registers at byte offsets.
class register_window {
public:
    virtual ~register_window();
    // The window's length in bytes.
    virtual std::size_t size() const = 0;
    // The offset must leave 4 bytes inside the window; implementations refuse others with a
    // probe error rather than reach outside their mapping.
    virtual std::uint32_t read(std::uint32_t offset) = 0;
    virtual void write(std::uint32_t offset, std::uint32_t value) = 0;
};

// One open device node; destroying it closes the node and ends its mappings.
class device_file {
public:
    virtual ~device_file();
    // Maps bytes bytes at offset 0 as a register window; null when the mapping failed.
    virtual std::unique_ptr<register_window> map_registers(std::size_t bytes) = 0;
    // Maps bytes bytes at offset 0, shared, writable or read-only; null when it failed.
    virtual void* map_buffer(std::size_t bytes, bool writable) = 0;
    // A write of bytes bytes without a buffer: the driver sends the first bytes of the mapped
    // buffer into the data FIFO. Negative when the transfer did not happen.
    virtual long send_buffer(std::size_t bytes) = 0;
    // A read of bytes bytes without a buffer: the driver fills the first bytes of the mapped
    // buffer from the data FIFO. Negative when the transfer did not happen.
    virtual long fill_buffer(std::size_t bytes) = 0;
    // A driver request (ioctl); negative when it failed.
    virtual int control(unsigned long request, void* argument) = 0;
};

class device_nodes {
public:
    virtual ~device_nodes();
    // Opens a node (read-write for the engine's nodes, read-only for the trace buffers); null
    // when it cannot be opened.
    virtual std::unique_ptr<device_file> open(node which) = 0;
    // The size of a memory page, or -1 when the system does not tell.
    virtual long page_size() = 0;
};

// The probe's own nodes, through the operating system.
std::unique_ptr<device_nodes> system_device_nodes(const node_paths& paths = node_paths());

// Writes (old & ~mask) | ((value << shift) & mask) to the register. An offset that is not a
// multiple of 4 is reported on standard output before the read and before the write, and the
// access goes ahead.
void reg_helper(register_window& window, std::uint32_t offset, std::uint32_t value,
                std::uint32_t mask, unsigned shift);

// Requests of the trace driver.
namespace trace_request {
constexpr unsigned long configure = 0x4004380a;
constexpr unsigned long start = 0x3802;
constexpr unsigned long stop = 0x3803;
constexpr unsigned long capture_state = 0x40043804;
constexpr unsigned long parameters = 0x40043809;
constexpr unsigned long capture_complete = 0x80043805;
constexpr unsigned long capture_count = 0x80043808;
constexpr unsigned long action_12 = 0x380b;
constexpr unsigned long action_14 = 0x8004380d;
constexpr unsigned long quick_request = 0xc004380e;
constexpr unsigned long quick_result = 0x8004380f;
} // namespace trace_request

// The engine's registers (byte offsets in the window).
namespace reg {
constexpr std::uint32_t data_fifo = 0x000;
constexpr std::uint32_t data_path_control = 0x100;
constexpr std::uint32_t dma_size = 0x120;
constexpr std::uint32_t trace_enable = 0x200;
constexpr std::uint32_t temperature = 0x208;
constexpr std::uint32_t capture_control = 0x40c;
constexpr std::uint32_t trace_status = 0x410;
constexpr std::uint32_t channel_config = 0x41c;
constexpr std::uint32_t ddr_control = 0x420;
constexpr std::uint32_t trace_capture = 0x600;
constexpr std::uint32_t trace_clock_status = 0x604;
constexpr std::uint32_t slot_shift = 0x608;
constexpr std::uint32_t word_length = 0x60c;
constexpr std::uint32_t sampling = 0x614;
constexpr std::uint32_t fpga_version = 0x800;
constexpr std::uint32_t line_control = 0x808;
constexpr std::uint32_t line_status = 0x80c;
constexpr std::uint32_t tck_divider = 0x810;
constexpr std::uint32_t memory_status = 0x814;
constexpr std::uint32_t command = 0xa00;
constexpr std::uint32_t taps_after = 0xa04;
constexpr std::uint32_t taps_before = 0xa08;
constexpr std::uint32_t ir_after = 0xa0c;
constexpr std::uint32_t ir_before = 0xa10;
constexpr std::uint32_t engine_status = 0xa14;
constexpr std::uint32_t bit_count = 0xa18;
constexpr std::uint32_t quantity = 0xa1c;
constexpr std::uint32_t engine_control = 0xa20;
constexpr std::uint32_t poll_mask = 0xa24;
} // namespace reg

// Bits of the trace registers.
namespace trace_bits {
// data_path_control: pulsed when a capture starts.
constexpr std::uint32_t capture_start = 1u << 3;
// capture_control: pulsed at start; cleared with bits 22 and 23 when a capture stops.
constexpr std::uint32_t capture_reset = 1u << 28;
constexpr std::uint32_t capture_run = (1u << 22) | (1u << 23);
// trace_status.
constexpr std::uint32_t trace_busy = 1u << 0;
constexpr std::uint32_t trace_status_flag = 1u << 22;
constexpr std::uint32_t trace_status_summary = 0xf00c0000;
// ddr_control.
constexpr std::uint32_t ddr_load = 1u << 31;
constexpr std::uint32_t ddr_store_top = 1u << 29;
constexpr std::uint32_t ddr_out_of_reset = 1u << 28;
constexpr std::uint32_t ddr_pointer = 0x07ffffff;
// trace_capture: capture enable; the clock manager is reset through bit 3 and its
// configuration port (DRP) written with the setting word in the high half, the port address in
// bits 8 to 14 and the write strobe in bit 1.
constexpr std::uint32_t capture_enable = 1u << 0;
constexpr std::uint32_t drp_write = 1u << 1;
constexpr std::uint32_t clock_reset = 1u << 3;
constexpr unsigned drp_address_shift = 8;
// trace_clock_status.
constexpr std::uint32_t drp_ready = 1u << 15;
constexpr std::uint32_t clock_locked = (1u << 2) | (1u << 4);
constexpr std::uint32_t clock_valid = 1u << 2;
} // namespace trace_bits

// The DRP addresses of the clock manager's feedback divider and its two output dividers.
namespace drp_address {
constexpr std::uint32_t clkfb = 0x14;
constexpr std::uint32_t clk0 = 0x08;
constexpr std::uint32_t clk1 = 0x0a;
} // namespace drp_address

} // namespace qb34

class trace_unit {
public:
    // Device modes.
    static constexpr std::uint8_t no_device = 0;
    // The QB31 trace device with a 4 MiB buffer.
    static constexpr std::uint8_t qb31_small = 1;
    // The QB34 DDR buffer (512 MiB).
    static constexpr std::uint8_t qb34_ddr = 2;
    // The QB31 trace device with a 16 MiB buffer.
    static constexpr std::uint8_t qb31_large = 3;

    static constexpr std::size_t qb31_small_bytes = std::size_t{4} << 20;
    static constexpr std::size_t qb31_large_bytes = std::size_t{16} << 20;
    static constexpr std::size_t qb34_ddr_bytes = std::size_t{512} << 20;

    // Every wait of the unit for a register bit.
    static constexpr unsigned wait_milliseconds = 100;

    // A unit without a trace device (mode 0): the capture commands have nothing to drive.
    explicit trace_unit(qb34::register_window& window);
    // Opens and maps the trace device of the mode (1, 2 or 3) and configures it. Throws the
    // probe error of the failing step; any other mode is refused the same way.
    trace_unit(qb34::register_window& window, qb34::device_nodes& nodes, std::uint8_t mode);
    ~trace_unit();
    trace_unit(const trace_unit&) = delete;
    trace_unit& operator=(const trace_unit&) = delete;

    // Whether the scan engine may move data by DMA (no capture running).
    bool dma_available() const noexcept { return dma_available_; }

    int trace_action(int action, int value);
    int trace_command(int command, std::uint32_t* word);
    integer_variant trace_info(unsigned item);

    std::uint8_t mode() const noexcept { return mode_; }
    std::uint32_t capture_state() const noexcept { return capture_state_; }
    bool capture_running() const noexcept { return capture_running_; }
    bool trace_enabled() const noexcept { return trace_enabled_; }
    std::uint32_t ddr_start_pointer() const noexcept { return ddr_start_pointer_; }
    std::uint8_t slot_position() const noexcept { return slot_position_; }

private:
    bool has_device() const noexcept { return device_ != nullptr; }
    // The DDR memory holds the capture (every mode but 1).
    bool ddr_mode() const noexcept { return mode_ != qb31_small; }
    int request(unsigned long number, void* argument);

    // Starts a capture of the state and, for the captures that a command word configures, sets
    // up the trace source. A failure stops the capture again.
    void start(std::uint32_t state, bool configure);
    void start_capture(std::uint32_t state);
    void configure_source();
    void stop(bool wait);
    void calibrate_clock();
    bool try_band(std::uint32_t setting);
    void set_oversampling();
    // Polls until (register & bits) == value or the unit's wait ends; false on expiry.
    bool wait_for(std::uint32_t offset, std::uint32_t bits, std::uint32_t value);

    qb34::register_window& window_;
    std::unique_ptr<qb34::device_file> device_;
    const void* buffer_ = nullptr;
    std::uint8_t mode_ = no_device;
    bool dma_available_ = true;
    bool capture_running_ = false;
    bool trace_enabled_ = false;
    std::uint32_t capture_state_ = 0;
    std::uint32_t source_type_ = 1;
    std::uint32_t clock_mode_ = 2;
    std::uint32_t clock_mhz_ = 0;
    std::uint8_t oversampling_ = 0;
    std::uint8_t sampling_delay_ = 0;
    std::uint8_t slot_position_ = 0;
    std::uint32_t extra_control_ = 0;
    std::uint32_t ddr_start_pointer_ = 0;
};
