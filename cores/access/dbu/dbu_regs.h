#pragma once

// The registers of the debug unit (DBU) of one MIPS release-6 core as plain calls. The DBU
// comms and the debug monitor reach the core only through this interface, so they do not care
// whether the registers sit on the core's DBU TAP or in a register block behind the debug hub's
// APB bus. Unlike ejtag_regs, an object addresses exactly one TAP or block, so no operation
// takes a thread.
//
// The request-buffer data and DMXSEG exchange data registers are 66 bits wide: bits 0 and 1 a
// command on the way in and a status on the way out (bit 0 valid or done, bit 1 error), bits 2
// to 65 the 64-bit data. Their raw forms hold the 66 bits in three words: bits 0-31, 32-63 and
// 64-65.

#include "foundation/numbers/integer_variant.h"

#include <boost/noncopyable.hpp>

#include <array>
#include <cstdint>
#include <vector>

// The DBU instruction codes (5-bit instruction register).
namespace dbu_instruction {
constexpr std::uint32_t idcode = 0x01;
constexpr std::uint32_t impcode = 0x03;
constexpr std::uint32_t slave_address = 0x04;
constexpr std::uint32_t cluster_address = 0x05;
constexpr std::uint32_t rb_address = 0x06;
constexpr std::uint32_t rb_data = 0x07;
constexpr std::uint32_t vpe_boot = 0x09;
constexpr std::uint32_t control = 0x0A;
constexpr std::uint32_t dx_address = 0x0B;
constexpr std::uint32_t dx_data = 0x0C;
constexpr std::uint32_t rb_header = 0x0D;
constexpr std::uint32_t rb_payload = 0x0E;
constexpr std::uint32_t fdc = 0x17;
} // namespace dbu_instruction

// The bits of the DBU control register.
namespace dbu_control_bits {
// Writing 0 clears a pending access.
constexpr std::uint32_t pending_access = 1u << 1;
// Writing 1 resets the read-result buffer.
constexpr std::uint32_t reset_read_buffer = 1u << 2;
// The DMXSEG error code.
constexpr unsigned dmxseg_error_shift = 4;
constexpr std::uint32_t dmxseg_error_mask = 3;
} // namespace dbu_control_bits

// The DMXSEG exchange address register: bits 2-19 the word address, bits 20-23 the command;
// bit 0 a request flag going in and the completion flag coming out, bit 1 the error flag coming
// out.
namespace dx_address_bits {
constexpr std::uint32_t address_mask = 0xFFFFC;
constexpr unsigned command_shift = 20;
constexpr std::uint32_t request = 1u << 0;
constexpr std::uint32_t complete = 1u << 0;
constexpr std::uint32_t error = 1u << 1;
} // namespace dx_address_bits

// The status of a 66-bit data register.
namespace dbu_data_status {
constexpr std::uint32_t valid = 1u << 0;
constexpr std::uint32_t error = 1u << 1;
} // namespace dbu_data_status

// The milliseconds a DMXSEG exchange may take to complete: a link on which every scan is a
// round trip of the host needs longer.
constexpr unsigned dmxseg_valid_timeout_ms(bool high_latency) noexcept {
    return high_latency ? 50 : 1;
}

// Refusals of the transfers that need the probe's own transfer engine.
inline constexpr char no_fpga_dmxseg_write_text[] =
    "This tap does not supported FPGA dmxseg write.";
inline constexpr char no_fpga_dmxseg_read_text[] = "This tap does not supported FPGA dmxseg read.";

// One scan of a list of DMXSEG exchanges (dbu_regs::queue_exchanges): an exchange address
// write of value, or an exchange data scan shifting in data with command (bits 0 and 1).
struct dx_scan {
    bool address = false;
    std::uint32_t value = 0;
    std::uint64_t data = 0;
    std::uint32_t command = 0;
};

// What one scan of such a list captured: the exchange address register's value in status, or
// the data register's status (bits 0 and 1) and data.
struct dx_capture {
    std::uint32_t status = 0;
    std::uint64_t data = 0;
};

// One scan of a list of register ring-bus scans (dbu_regs::queue_ring_bus): a write of the
// cluster address, the slave address or the RB address register with value, or an RB data scan
// that writes data with command, or that reads (shifting in what the register was last known to
// hold, with command 0, as read_rb_data does). The captures come back as dx_capture: the
// address register's value in status, or the data register's status and data.
struct rb_scan {
    enum class target { cluster_address, slave_address, rb_address, rb_data };
    target reg = target::rb_address;
    std::uint32_t value = 0;
    std::uint64_t data = 0;
    std::uint32_t command = 0;
    bool read = false;
};

// Logs, at level 4, the notes of a control-register write that clears a pending access or
// resets the read-result buffer, in that order; unit 255 is none.
void log_control_write_notes(int unit, std::uint32_t value);

class dbu_regs : private boost::noncopyable {
public:
    // The 66 bits of a data register: bits 0-31, 32-63 and 64-65.
    using raw_data = std::array<std::uint32_t, 3>;

    virtual ~dbu_regs();

    // kind 0: hard reset line at level `assert`; 1: soft reset (none); 2, 3, 4: TAP resets.
    virtual void assert_reset(std::uint32_t kind, bool assert) = 0;
    virtual bool is_powered() = 0;
    virtual void assert_dint(bool assert) = 0;
    virtual std::uint32_t read_idcode() = 0;
    virtual std::uint32_t read_impcode() = 0;
    virtual std::uint32_t read_slave_addr() = 0;
    virtual std::uint32_t read_cluster_addr() = 0;
    virtual std::uint32_t read_rb_addr() = 0;
    virtual std::uint64_t read_rb_data(std::uint32_t& status) = 0;
    virtual void read_rb_data_raw(raw_data& raw) = 0;
    virtual std::uint32_t read_vpeboot() = 0;
    virtual std::uint32_t read_control() = 0;
    // read_control where the next call on this object scans at once: the read's write-back may
    // travel with that scan. Here read_control.
    virtual std::uint32_t read_control_posted();
    virtual std::uint32_t read_dxaddr() = 0;
    virtual std::uint64_t read_dxdata(std::uint32_t& status) = 0;
    virtual void read_dxdata_raw(raw_data& raw) = 0;
    virtual std::uint64_t read_rbheader() = 0;
    virtual std::uint64_t read_rbpayload() = 0;
    // The address writes return what the register held before (the last value written, where
    // the register cannot be read back).
    virtual std::uint32_t write_slave_addr(std::uint32_t value) = 0;
    virtual std::uint32_t write_cluster_addr(std::uint32_t value) = 0;
    virtual std::uint32_t write_rb_addr(std::uint32_t value) = 0;
    // Writes the data with the command (bits 0 and 1); returns the data the register held and
    // its status.
    virtual std::uint64_t write_rb_data(std::uint32_t low, std::uint32_t high,
                                        std::uint32_t command, std::uint32_t& status) = 0;
    virtual void write_rb_data_raw(const raw_data& raw) = 0;
    virtual void write_vpeboot(std::uint32_t value) = 0;
    virtual void write_control(std::uint32_t value) = 0;
    virtual std::uint32_t write_dxaddr(std::uint32_t value) = 0;
    virtual std::uint64_t write_dxdata(std::uint32_t low, std::uint32_t high, std::uint32_t command,
                                       std::uint32_t& status) = 0;
    virtual void write_dxdata_raw(const raw_data& raw) = 0;
    virtual void scan_fdc(std::uint32_t channel, std::uint32_t& tx_word, std::uint32_t& rx_word,
                          bool no_tx, bool& rx_valid, bool rx_wanted, bool& tx_blocked,
                          std::uint32_t& rx_channel) = 0;
    virtual void reset_cache() = 0;
    virtual int trace_action(int action, int value) = 0;
    virtual int trace_command(int command, std::uint32_t* out) = 0;
    virtual integer_variant trace_info(unsigned kind) = 0;
    // Whether the probe's own transfer engine moves DMXSEG words.
    virtual bool has_fpga_engine();
    // count 32-bit words at the DMXSEG byte address (only bits 2-19 reach the hardware). The
    // transfers return false when the DBU reported an error.
    virtual bool dmxseg_write32(std::uint64_t address, const std::uint32_t* buffer,
                                std::uint32_t count) = 0;
    virtual bool dmxseg_read32(std::uint64_t address, std::uint32_t* buffer,
                               std::uint32_t count) = 0;
    // Starts the write; check_dmxseg_write_status tells how it ended.
    virtual void dmxseg_write32_non_block(std::uint64_t address, const std::uint32_t* buffer,
                                          std::uint32_t count) = 0;
    // True when the last write completed without error.
    virtual bool check_dmxseg_write_status() = 0;
    // Milliseconds allowed for a DMXSEG exchange to complete.
    virtual unsigned valid_timeout_ms() = 0;

    // read_control, then write_control of what it found with the bits of set set and those of
    // clear cleared; answers what it found. Here those two calls.
    virtual std::uint32_t change_control(std::uint32_t set, std::uint32_t clear);
    // write_control of value, then read_rbheader; answers the header. Here those two calls.
    virtual std::uint64_t write_control_read_rbheader(std::uint32_t value);

    // Whether queue_exchanges sends its scans without waiting for each reply (false here).
    virtual bool queues_exchanges();
    // The most scans one queue_exchanges list should hold.
    virtual unsigned exchange_queue_limit();
    // The scans in order, each as write_dxaddr or write_dxdata makes it; captures gets what each
    // captured, in the same order. Here each scan is one of those calls.
    virtual void queue_exchanges(const std::vector<dx_scan>& scans,
                                 std::vector<dx_capture>& captures);
    // The ring-bus scans in order, each as write_cluster_addr, write_slave_addr, write_rb_addr,
    // write_rb_data or read_rb_data makes it, sent as one list where queues_exchanges is true;
    // here each scan is one of those calls. At most one RB data read, the last data scan of the
    // list, since what a read shifts in is what the scan before it captured.
    virtual void queue_ring_bus(const std::vector<rb_scan>& scans,
                                std::vector<dx_capture>& captures);
};

// The 66-bit data registers as DR scan words and back.
namespace dbu_data_register {
constexpr unsigned bits = 66;

// (data << 2) | command, in three words.
constexpr dbu_regs::raw_data pack(std::uint64_t data, std::uint32_t command) noexcept {
    return {static_cast<std::uint32_t>(data << 2) | (command & 3u),
            static_cast<std::uint32_t>(data >> 30), static_cast<std::uint32_t>(data >> 62)};
}
constexpr std::uint64_t data_of(const dbu_regs::raw_data& raw) noexcept {
    return (static_cast<std::uint64_t>(raw[0]) >> 2) | (static_cast<std::uint64_t>(raw[1]) << 30) |
           (static_cast<std::uint64_t>(raw[2] & 3u) << 62);
}
constexpr std::uint32_t status_of(const dbu_regs::raw_data& raw) noexcept {
    return raw[0] & 3u;
}
} // namespace dbu_data_register
