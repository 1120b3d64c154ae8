#pragma once

// The registers of one core's EJTAG block as plain calls. The debug engines drive the core only
// through this interface, so they do not care whether the registers sit on a TAP of the scan
// chain or behind the debug hub's APB bus.
//
// `thread` selects the virtual processor: on a TAP it is the offset of its EJTAG TAP from the
// core's first one; on APB it selects the register block at thread * 256. 64-bit values are
// returned as one integer; buffers hold them low word first.

#include "foundation/numbers/integer_variant.h"

#include <boost/noncopyable.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// The EJTAG instruction codes (5-bit instruction register).
namespace ejtag_instruction {
constexpr std::uint32_t idcode = 0x01;
constexpr std::uint32_t impcode = 0x03;
constexpr std::uint32_t address = 0x08;
constexpr std::uint32_t data = 0x09;
constexpr std::uint32_t control = 0x0A;
constexpr std::uint32_t all = 0x0B;
constexpr std::uint32_t ejtagboot = 0x0C;
constexpr std::uint32_t normalboot = 0x0D;
constexpr std::uint32_t fastdata = 0x0E;
constexpr std::uint32_t tcbcontrola = 0x10;
constexpr std::uint32_t tcbcontrolb = 0x11;
constexpr std::uint32_t tcbdata = 0x12;
constexpr std::uint32_t tcbcontrolc = 0x13;
constexpr std::uint32_t pcsample = 0x14;
constexpr std::uint32_t tcbcontrold = 0x15;
constexpr std::uint32_t tcbcontrole = 0x16;
constexpr std::uint32_t fdc = 0x17;
} // namespace ejtag_instruction

// The bits of the EJTAG Control register.
namespace ejtag_control_bits {
constexpr std::uint32_t rocc = 1u << 31;
constexpr std::uint32_t psz_shift = 29;
constexpr std::uint32_t psz_mask = 3u << 29;
constexpr std::uint32_t vped = 1u << 23;
constexpr std::uint32_t doze = 1u << 22;
constexpr std::uint32_t halt = 1u << 21;
constexpr std::uint32_t per_rst = 1u << 20;
constexpr std::uint32_t prnw = 1u << 19;
constexpr std::uint32_t pracc = 1u << 18;
constexpr std::uint32_t pr_rst = 1u << 16;
constexpr std::uint32_t prob_en = 1u << 15;
constexpr std::uint32_t prob_trap = 1u << 14;
constexpr std::uint32_t isa_on_debug = 1u << 13;
constexpr std::uint32_t ejtag_brk = 1u << 12;
constexpr std::uint32_t dm = 1u << 3;

// A Control word written back from one read: PrAcc written 0 (the access is served) and EjtagBrk
// written 0, which the core ignores. A break request that a read showed pending is never written
// again: the core may have taken it since, and in debug mode a new one would stay pending until
// the next DERET took the core straight back.
constexpr std::uint32_t served(std::uint32_t control) noexcept {
    return control & ~(pracc | ejtag_brk);
}
} // namespace ejtag_control_bits

// The 38-bit FDC register that EJTAG and DBU TAPs share. In: bits 0-31 the word sent, 32-35
// its channel, 36 set when a word is sent, 37 set when a received word is taken. Out: bits 0-31
// the word received, 32-35 its channel, 36 set when a word was received, 37 set when the
// transmitter is blocked.
namespace fdc_register {
constexpr unsigned bits = 38;

inline void fill_in(std::uint32_t channel, std::uint32_t tx_word, bool no_tx, bool rx_wanted,
                    std::uint32_t (&in)[2]) noexcept {
    in[0] = tx_word;
    in[1] = (channel & 0xFu) | (no_tx ? 0u : 1u << 4) | (rx_wanted ? 1u << 5 : 0u);
}

inline void take_out(const std::uint32_t (&out)[2], std::uint32_t& rx_word, bool& rx_valid,
                     bool& tx_blocked, std::uint32_t& rx_channel) noexcept {
    rx_word = out[0];
    rx_channel = out[1] & 0xFu;
    rx_valid = ((out[1] >> 4) & 1u) != 0;
    tx_blocked = ((out[1] >> 5) & 1u) != 0;
}
} // namespace fdc_register

// Shifted into CONTROL while reading it: leaves a pending processor access pending, does not
// clear the reset-occurred flag and keeps the debug vector in probe memory.
constexpr std::uint32_t neutral_control_word = 0x8004C000u;

// Control, Data and Address as one ALL scan captured them, before the scan's update.
struct ejtag_all_capture {
    std::uint32_t control = neutral_control_word;
    std::uint32_t data = 0;
    std::uint32_t address = 0;
};

// The scans of complete_fetch_and_clear, in order.
namespace fetch_and_clear_scan {
// Completed the access the caller had seen.
constexpr std::size_t completing = 0;
// Looked at the core after it.
constexpr std::size_t after_completing = 1;
// Cleared PrAcc without knowing what was there: where its capture shows PrAcc, it completed
// that access.
constexpr std::size_t clearing = 2;
// Looked at the core after the clear.
constexpr std::size_t after_clearing = 3;
constexpr std::size_t count = 4;
} // namespace fetch_and_clear_scan

// What a look at a 64-bit core found: CONTROL (the neutral word shifted in), then ADDRESS as
// scanned right after it. ADDRESS is that of the access CONTROL shows only where CONTROL shows
// PrAcc: an access stays until it is completed, but one that arrives later may already show in
// ADDRESS.
struct ejtag_access_look {
    std::uint32_t control = neutral_control_word;
    std::uint64_t address = 0;
};

// A word of a FASTDATA download that reached memory at the wrong place: a queued scan found the
// core's access not there yet, so the next word in the queue went to that access instead. The
// engine writes the word again at its place once the download is over.
struct fastdata_repair {
    // The word's position in the download.
    std::uint32_t index = 0;
    std::uint32_t word = 0;
};

class ejtag_regs : private boost::noncopyable {
public:
    virtual ~ejtag_regs();

    // kind 0: hard reset line; 1: soft reset (none); 2, 3, 4: TAP resets.
    virtual void assert_reset(std::uint32_t kind, bool assert) = 0;
    virtual bool is_powered(std::uint32_t thread) = 0;
    virtual void assert_dint(std::uint32_t thread, bool assert) = 0;
    virtual bool set_halt_after_reset(std::uint32_t thread, bool on) = 0;
    virtual bool set_halt_after_reset_all(std::uint32_t thread, bool on) = 0;
    virtual std::uint32_t read_impcode(std::uint32_t thread) = 0;
    virtual std::uint32_t read_idcode(std::uint32_t thread) = 0;
    virtual std::uint32_t read_ecr(std::uint32_t thread) = 0;
    virtual std::uint32_t read_address(std::uint32_t thread) = 0;
    // A poll: control shifted into CONTROL, and what CONTROL and ADDRESS held; data gets DATA
    // where a store shows (else it keeps its value). Where DATA is one register with the
    // processor's, the scan writes DATA only after a capture that showed the store, so a store
    // arriving between a capture and its update keeps its value.
    virtual void scan_all(std::uint32_t thread, std::uint32_t& control, std::uint32_t& data,
                          std::uint32_t& address) = 0;
    virtual std::uint32_t read_data(std::uint32_t thread) = 0;
    // Reads CONTROL of the TAP at an absolute chain position (thread is not used).
    virtual std::uint32_t read_control(std::uint32_t thread, unsigned chain_position) = 0;
    virtual void write_ecr(std::uint32_t thread, std::uint32_t value, bool allow_rocc_clear) = 0;
    virtual void write_data(std::uint32_t thread, std::uint32_t value) = 0;
    virtual void write_address(std::uint32_t thread, std::uint32_t value) = 0;
    virtual void write_all(std::uint32_t thread, std::uint32_t control, std::uint32_t data) = 0;
    // An ALL scan writing control and data (serving the access a capture showed), then a poll
    // as scan_all makes (Control neutral) into control, data and address.
    virtual void write_all_and_read(std::uint32_t thread, std::uint32_t& control,
                                    std::uint32_t& data, std::uint32_t& address) = 0;
    virtual std::uint32_t write_ecr_and_read(std::uint32_t thread, std::uint32_t& control) = 0;
    virtual void read_pc_sample(std::uint32_t thread, std::uint32_t* buffer, unsigned bits,
                                unsigned count) = 0;
    virtual void scan_fdc(std::uint32_t thread, std::uint32_t channel, std::uint32_t& tx_word,
                          std::uint32_t& rx_word, bool no_tx, bool& rx_valid, bool rx_wanted,
                          bool& tx_blocked, std::uint32_t& rx_channel) = 0;
    // The fast transfers return false when the words could not all be moved (the fpga forms so
    // that the caller falls back to the polled forms).
    virtual bool fast_read_fpga(std::uint32_t thread, std::uint32_t count,
                                std::uint32_t* buffer) = 0;
    virtual bool fast_read(std::uint32_t thread, std::uint32_t count, std::uint32_t* buffer) = 0;
    virtual bool fast_write_fpga(std::uint32_t thread, std::uint32_t count,
                                 const std::uint32_t* buffer) = 0;
    virtual bool fast_write(std::uint32_t thread, std::uint32_t count,
                            const std::uint32_t* buffer) = 0;
    // The words of the last fast write (fast_write or fast_write_32_over_64) that must be written
    // again, in position order; taking them empties the list. None where writes are not queued.
    virtual std::vector<fastdata_repair> take_fastdata_repairs() { return {}; }
    // In one wait, four scans: the first completes the access the caller has seen (control
    // with PrAcc clear, data), the third clears PrAcc again without knowing what is there (Data
    // then holds blind_data; Rocc is shifted in set, which keeps it), the second and the fourth
    // are looks that change nothing and write no DATA (so a store arriving between a capture and
    // its update keeps its value). captures gets what each scan found before its update
    // (indexes in fetch_and_clear_scan; a store the last look shows has its DATA read after the
    // wait). False where the registers offer no such call: nothing was scanned.
    virtual bool complete_fetch_and_clear(
        std::uint32_t /*thread*/, std::uint32_t /*control*/, std::uint32_t /*data*/,
        std::uint32_t /*blind_data*/,
        std::array<ejtag_all_capture, fetch_and_clear_scan::count>& /*captures*/) {
        return false;
    }
    // In one wait, one ALL scan per word of data, each completing whatever access is pending
    // (acknowledge written to CONTROL with PrAcc clear; Rocc shifted in set, which keeps it;
    // Data then holds the word), then a look that changes nothing and writes no DATA. captures
    // gets what each scan found before its update: data.size() + 1 of them (a store the look
    // shows has its DATA read after the wait). False where the registers offer no such call, or
    // the scans do not fit in one wait: nothing was scanned.
    virtual bool serve_accesses_queued(std::uint32_t /*thread*/, std::uint32_t /*acknowledge*/,
                                       const std::vector<std::uint32_t>& /*data*/,
                                       std::vector<ejtag_all_capture>& /*captures*/) {
        return false;
    }
    // Writes CONTROL as write_ecr does, then captures Control, Data and Address with an ALL
    // scan (into seen): in one wait where the registers can, else as the two calls.
    virtual void write_ecr_and_scan_all(std::uint32_t thread, std::uint32_t value,
                                        bool allow_rocc_clear, ejtag_all_capture& seen) {
        write_ecr(thread, value, allow_rocc_clear);
        scan_all(thread, seen.control, seen.data, seen.address);
    }
    // The most scans serve_accesses_queued sends in one wait (0: it sends none).
    virtual unsigned queued_scans_limit() const { return 0; }
    // Whether look_at_access_64 and serve_access_64 scan, each in one wait.
    virtual bool serves_accesses_in_one_wait() const { return false; }
    // For a 64-bit core, in one wait: CONTROL, then ADDRESS (see ejtag_access_look). False where
    // the registers offer no such call: nothing was scanned.
    virtual bool look_at_access_64(std::uint32_t /*thread*/, ejtag_access_look& /*look*/) {
        return false;
    }
    // For a 64-bit core, in one wait, the access a CONTROL capture showed the caller: moves its
    // DATA (writes *data_in, or reads it into *data_out; neither when both are null), completes
    // it by writing acknowledge to CONTROL (PrAcc clear; Rocc, ProbEn and ProbTrap are written
    // 1, which keeps them), then looks at the core as look_at_access_64 does. False where the
    // registers offer no such call: nothing was scanned.
    virtual bool serve_access_64(std::uint32_t /*thread*/, const std::uint64_t* /*data_in*/,
                                 std::uint64_t* /*data_out*/, std::uint32_t /*acknowledge*/,
                                 ejtag_access_look& /*look*/) {
        return false;
    }
    // For a 64-bit core, in one wait, one served access per word of data, each completing
    // whatever access is pending: ADDRESS read, DATA written with the word (what DATA held
    // before is captured: a store's value), CONTROL written acknowledge (PrAcc clear; Rocc,
    // ProbEn and ProbTrap written 1, which keeps them); then a look as look_at_access_64 makes.
    // looks gets, per word, the CONTROL and ADDRESS captured for it, stored what DATA held, and
    // after the final look. False where the registers offer no such call, or the scans do not
    // fit in one wait: nothing was scanned.
    virtual bool serve_accesses_queued_64(std::uint32_t /*thread*/, std::uint32_t /*acknowledge*/,
                                          const std::vector<std::uint64_t>& /*data*/,
                                          std::vector<ejtag_access_look>& /*looks*/,
                                          std::vector<std::uint64_t>& /*stored*/,
                                          ejtag_access_look& /*after*/) {
        return false;
    }
    // index: register-table index of a trace register (ejtag_tcbcontrola ...).
    virtual std::uint64_t read_trace_reg(std::uint32_t thread, std::uint32_t index) = 0;
    virtual void write_trace_reg(std::uint32_t thread, std::uint32_t index, std::uint32_t low,
                                 std::uint32_t high) = 0;
    virtual std::uint64_t read_trace_word(std::uint32_t thread) = 0;
    // count 64-bit trace words into buffer[0 .. 2*count) (low word first as scanned)
    virtual void read_trace_block(std::uint32_t thread, std::uint32_t count,
                                  std::uint32_t* buffer) = 0;
    virtual int trace_action(int action, int value) = 0;
    virtual int trace_command(int command, std::uint32_t* out) = 0;
    virtual integer_variant trace_info(unsigned item) = 0;
    // index: register-table index of a TCB data register (ejtag_tcbconfig ...).
    virtual std::uint64_t read_tcbdata_register(std::uint32_t thread, std::uint32_t index) = 0;
    virtual void write_tcbdata_register(std::uint32_t thread, std::uint32_t index,
                                        std::uint32_t low, std::uint32_t high) = 0;
    virtual std::uint32_t read_drseg_reg(std::uint32_t thread, std::uint32_t index) = 0;
    virtual void write_drseg_reg(std::uint32_t thread, std::uint32_t index,
                                 std::uint32_t value) = 0;
    virtual void reset_cache() = 0;
    virtual unsigned tap_count() = 0;
    virtual std::uint64_t read_address_64(std::uint32_t thread) = 0;
    virtual void write_address_64(std::uint32_t thread, std::uint32_t low, std::uint32_t high) = 0;
    virtual std::uint64_t read_data_64(std::uint32_t thread) = 0;
    virtual void write_data_64(std::uint32_t thread, std::uint32_t low, std::uint32_t high) = 0;
    virtual bool fast_read_32_over_64(std::uint32_t thread, std::uint32_t count, bool upper_half,
                                      std::uint32_t* buffer) = 0;
    virtual bool fast_write_32_over_64(std::uint32_t thread, std::uint32_t count, bool upper_half,
                                       const std::uint32_t* buffer) = 0;
    virtual std::uint64_t read_data_sized(std::uint32_t thread, bool wide) = 0;
    virtual void write_data_sized(std::uint32_t thread, std::uint64_t value, bool wide) = 0;
    virtual bool has_fpga_engine() = 0;
    virtual bool is_high_latency() = 0;
};
