#pragma once

// The DBU TAP of a simulated MIPS release-6 cluster, as a device of the chain model, with the
// DMXSEG exchange that lets a probe read and write the cluster's debug memory window. The
// instruction register is 5 bits, captures 00001 and selects IDCODE after a reset:
//
//   0x01 IDCODE                  32 bits, read only
//   0x03 IMPCODE                 32 bits, read only
//   0x04 slave address           24 bits, read/write
//   0x05 cluster address         24 bits, read/write
//   0x06 request buffer address  24 bits: the register ring bus's transactions
//   0x07 request buffer data     66 bits: data << 2 | status (dbu_ring_bus.h)
//   0x09 boot control            32 bits, read/write
//   0x0A control                 32 bits (dbu_control_bit below)
//   0x0B DMXSEG exchange address 24 bits: bits 19..2 the word address, 23..20 the command;
//                                in: bit 0 requests the access at once; out: bit 0 the last
//                                access completed, bit 1 it failed
//   0x0C DMXSEG exchange data    66 bits: data << 2 | two bits; in: bit 0 starts the access
//                                the exchange address names; out: bit 0 done, bit 1 error
//   0x0D read-buffer header      64 bits, read only: the fetch the global throttle holds
//                                (dbu_rb_header below), zeros when none waits
//   0x0E read-buffer payload     64 bits, read only: the data of the held access. A fetch
//                                sends no data, so for a held fetch the buffer shows what the
//                                fetch reads once let go: the window's double-word holding
//                                the instruction (low word at the lower address, as the ring
//                                bus's DMXSEG destination returns it), taken at the capture;
//                                zeros when nothing is held
//   0x17 Fast Debug Channel      38 bits: the cluster's one channel (fast_debug_channel.h);
//                                its program side is dbu_cluster::fdc(), and the VPs reach
//                                it at physical dbu_fdc_physical (its registers' offsets)
//   anything else                BYPASS
//
// Exchange commands (bits 23..20): bit 0 write, bit 3 wide. A narrow read (0x0, 0x2) returns
// the double-word holding the word and moves the address on by 4, so that consecutive narrow
// reads walk the window word by word; every other completed access moves it on by 8. A narrow
// write (0x1, 0x3) stores the half of the data its address selects, a wide one (0xA, 0xB)
// both. A read command written with the request bit starts at once; 0xA with the request bit
// is a block read: every capture of the exchange data that delivers a double-word starts the
// read of the next one, so a run of data scans streams the window.
//
// The window is 8 KiB << size code bytes (size code 0 to 7, 8 KiB to 1 MiB; a description
// names 1 to 7, as the debug monitor needs at least 16 KiB); an access beyond it completes
// with the error bit and sets the control register's DMXSEG error code to 1; a reset of the
// cluster (the hard reset line) sets code 2 (both: 3). The code stays until
// an RRB reset, as does the ring bus's error code (bits 6-7, with its flag in bit 8). Faults
// on request: completion held back for a number of data captures (the pending-access bit reads
// 1 meanwhile), or every access failing.
//
// Behind the registers sit the cluster's MIPS64 release 6 VPs (dbu_core.h), one core with one
// VP unless configured otherwise, that the debug interrupt line takes into debug mode, where
// they run code from the window; outside it they run the cluster's program (elf=), if it has
// one. Every register capture first lets them run up to their step budget. The register ring
// bus (dbu_ring_bus.h) reaches their power controller, interrupt controller and debug segments.
// The VPs of a core share its L1 caches, and every VP reaches the coherence manager's GCR, CPC
// and GIC blocks in physical memory (coherence_blocks.h), whose shared registers are the ring
// bus's endpoints: a VP's loads and stores there and the probe's ring-bus transactions meet
// one state.

#include "testing/jtag_chain/chain_model.h"
#include "testing/mips_board/coherence_blocks.h"
#include "testing/mips_board/cpu_profiles.h"
#include "testing/mips_board/dbu_core.h"
#include "testing/mips_board/dbu_ring_bus.h"
#include "testing/mips_board/fast_debug_channel.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace xq_testing {

namespace dbu_ir {
constexpr std::uint64_t idcode = 0x01;
constexpr std::uint64_t impcode = 0x03;
constexpr std::uint64_t slave_address = 0x04;
constexpr std::uint64_t cluster_address = 0x05;
constexpr std::uint64_t rb_address = 0x06;
constexpr std::uint64_t rb_data = 0x07;
constexpr std::uint64_t boot_control = 0x09;
constexpr std::uint64_t control = 0x0A;
constexpr std::uint64_t dx_address = 0x0B;
constexpr std::uint64_t dx_data = 0x0C;
constexpr std::uint64_t rb_header = 0x0D;
constexpr std::uint64_t rb_payload = 0x0E;
constexpr std::uint64_t fdc = 0x17;
} // namespace dbu_ir

constexpr unsigned dbu_ir_length = 5;
constexpr std::size_t dbu_address_bits = 24;
constexpr std::size_t dbu_data_bits = 66;
constexpr std::size_t dbu_buffer_bits = 64;
constexpr std::size_t dbu_fdc_bits = 38;

namespace dbu_control_bit {
// Global throttle: VPs hold each fetch from the DMXSEG until the probe lets it go.
constexpr std::uint32_t global_throttle = 1u << 0;
// An exchange is under way, or a held fetch waits; written 0 it abandons the exchange and,
// under the global throttle, lets the fetch the header shows go.
constexpr std::uint32_t pending_access = 1u << 1;
// Written 1: empties the read-result buffer (the exchange data's status and data); reads 0.
constexpr std::uint32_t rrb_reset = 1u << 2;
constexpr unsigned dx_error_shift = 4;
constexpr std::uint32_t dx_error_mask = 3u << dx_error_shift;
constexpr unsigned rb_error_shift = 6;
constexpr std::uint32_t rb_error_mask = 3u << rb_error_shift;
constexpr std::uint32_t rb_bus_error = 1u << 8;
constexpr unsigned dx_size_shift = 12;
constexpr std::uint32_t dx_size_mask = 7u << dx_size_shift;
constexpr unsigned dx_fdc_size_shift = 16;
constexpr std::uint32_t dx_fdc_size_mask = 7u << dx_fdc_size_shift;
// What a control write changes directly; the error code is cleared by an RRB reset, so that
// the probe's read of the register, which writes back what it read, never loses it.
constexpr std::uint32_t writable = global_throttle | dx_fdc_size_mask;
} // namespace dbu_control_bit

namespace dbu_dx_error {
constexpr std::uint32_t out_of_range = 1;
constexpr std::uint32_t reset = 2;
} // namespace dbu_dx_error

namespace dbu_dx_command {
constexpr std::uint32_t single_read = 0x0;
constexpr std::uint32_t single_write = 0x1;
constexpr std::uint32_t narrow_read = 0x2;
constexpr std::uint32_t narrow_write = 0x3;
constexpr std::uint32_t wide_read = 0xA;
constexpr std::uint32_t wide_write = 0xB;
constexpr std::uint32_t block_read = wide_read;
constexpr std::uint32_t block_write = wide_write;
} // namespace dbu_dx_command

// The exchange address register's fields.
namespace dbu_dx_address {
constexpr std::uint32_t request = 1u << 0;
constexpr std::uint32_t complete = 1u << 0;
constexpr std::uint32_t error = 1u << 1;
constexpr std::uint32_t word_mask = 0xFFFFCu;
constexpr unsigned command_shift = 20;
} // namespace dbu_dx_address

// The read-buffer header of a held fetch: type, destination (the DMXSEG's debug side), core,
// VP and the 20-bit offset in the window (upper-word bits 0-5 over lower-word bits 18-31).
namespace dbu_rb_header {
constexpr std::uint64_t type_fetch = 2;
constexpr unsigned type_shift = 62;
constexpr unsigned destination_shift = 56;
constexpr unsigned core_shift = 50;
constexpr unsigned vp_shift = 46;
constexpr unsigned offset_shift = 18;
constexpr std::uint64_t offset_mask = 0xFFFFFu;

constexpr std::uint64_t fetch(unsigned core, unsigned vp, std::uint32_t offset) noexcept {
    return (type_fetch << type_shift) |
           (std::uint64_t{rrb_destination::dbu_dmxseg_debug} << destination_shift) |
           (std::uint64_t{core & 0x3Fu} << core_shift) | (std::uint64_t{vp & 0xFu} << vp_shift) |
           ((offset & offset_mask) << offset_shift);
}
} // namespace dbu_rb_header

// Any identity may be configured; these are the model's own. The implementation code has bits
// 13..11 = 3 and bit 0 set, which is how a probe tells a DBU TAP from an EJTAG one.
constexpr std::uint32_t default_dbu_idcode = 0x1000D24Fu;
constexpr std::uint32_t default_dbu_impcode = 0x20001801u;
// The base of the window in the core's address space.
constexpr std::uint64_t dmxseg_base = 0xFFFFFFFFFF200000ull;
// Where the VPs find the Fast Debug Channel's registers: just past the boot ROM.
constexpr std::uint64_t dbu_fdc_physical = 0x1FC10000u;

struct dbu_cluster_config {
    std::uint32_t idcode = default_dbu_idcode;
    std::uint32_t impcode = default_dbu_impcode;
    // The window's size code, 0 to 7.
    std::uint32_t dmxseg_size_code = 1;
    cpu_byte_order byte_order = cpu_byte_order::big;
    // Debug-mode steps each VP may take before each register capture.
    std::size_t step_budget = 20000;
    // Cores (1 to 6) and VPs per core (1 to 4).
    unsigned cores = 1;
    unsigned vps = 1;
    // Above 0x2FF the power controller reports the byte order itself.
    std::uint32_t cpc_revision = 0x300;
    // TCBCONFIG of the cores' trace control blocks, and of the coherence manager's where the
    // cluster has one on the ring bus (dbu_ring_bus.h).
    std::uint32_t tcb_config = default_tcb_config;
    std::optional<std::uint32_t> cm_tcb_config;
    // Faults on request: every dx_hold_every-th exchange access (every one for 0 or 1)
    // completes only after dx_hold further data captures.
    unsigned dx_hold = 0;
    unsigned dx_hold_every = 1;
    // A 64-bit ELF program the VPs run in normal mode (load_dbu_program in dbu_core.h); none
    // when empty.
    std::string elf;
    // The VPs' PRId ("prid=X"); none: the profile's (mips64r6_cp0.h).
    std::optional<std::uint32_t> prid;
    // TFCONFIG of the trace funnel's trace memory ("tfconfig=X", dbu_ring_bus.h); a cluster
    // whose PRId names company 1, processor 0xB0 has one with default_tf_config unless given.
    std::optional<std::uint32_t> tf_config;
};

// TFCONFIG: on-chip trace (bit 5), SZ 2 (bits 20:17): 1 KiB of trace memory.
constexpr std::uint32_t default_tf_config = 0x00040020u;
// The PRId company and processor (bits 23:8) of the cores whose trace the funnel holds.
constexpr std::uint32_t trace_funnel_prid_core = 0x01B0u;
// The funnel's TFCONFIG for a cluster; nullopt when it has no trace memory.
std::optional<std::uint32_t> trace_funnel_config(const dbu_cluster_config& config);

// "dbu[,endian=big|little][,dmxseg=CODE][,idcode=X][,impcode=X][,budget=STEPS][,cores=N]
// [,vps=N][,cpcrev=X][,elf=PATH][,tcbconfig=X][,cmtcbconfig=X][,dxhold=N][,dxholdevery=K]
// [,prid=X][,tfconfig=X]";
// throws std::invalid_argument
// naming what is wrong.
dbu_cluster_config parse_dbu_description(const std::string& text);

// The cluster's debug unit: the DBU registers and the DMXSEG window behind the exchange.
// Called with the chain's mutex held (through the TAP) or, in tests, alone.
class dbu_cluster {
public:
    // Throws std::invalid_argument for a size code above 7, or core and VP counts outside
    // their ranges; elf_error for a program the VPs cannot run.
    explicit dbu_cluster(const dbu_cluster_config& config);
    ~dbu_cluster();
    dbu_cluster(const dbu_cluster&) = delete;
    dbu_cluster& operator=(const dbu_cluster&) = delete;

    // Core 0's first VP.
    dbu_core& core() noexcept { return *vps_.front(); }
    // A VP by core and VP number; throws std::out_of_range beyond the configured counts.
    dbu_core& vp(unsigned core, unsigned vp);
    const dbu_core& vp(unsigned core, unsigned vp) const;
    dbu_ring_bus& ring_bus() noexcept { return *ring_bus_; }
    // The coherence manager's blocks as the VPs see them.
    coherence_blocks& coherence() noexcept { return *coherence_; }
    // The memory the VPs share.
    mips64::physical_memory& memory() noexcept { return *memory_; }
    // Lets every VP run its budget; the TAP calls it before every capture.
    void poll();
    // Stalled: from now on no VP of any cluster of the process runs, in debug mode or out of
    // it, so a debug monitor never answers a command (not stalled: they run again).
    static void set_stalled(bool stalled) noexcept;
    // The debug interrupt line (true: raised); a rising edge takes the VPs of the interrupt
    // controller's debug partition into debug mode.
    void set_debug_interrupt(bool raised);

    const dbu_cluster_config& config() const noexcept { return config_; }
    std::size_t dmxseg_bytes() const noexcept { return window_.size() * 4; }

    // The window as 32-bit words at byte offsets from its base (the low 20 bits of an
    // address); throws std::out_of_range outside it.
    std::uint32_t dmxseg_word(std::uint32_t offset) const;
    void set_dmxseg_word(std::uint32_t offset, std::uint32_t value);

    // Register captures and updates, as the TAP makes them.
    std::uint32_t control() const;
    void write_control(std::uint32_t value);
    std::uint32_t dx_address() const;
    void write_dx_address(std::uint32_t value);
    // The exchange data as 66 bits: data in bits 2..65 (words 0 to 2 of three 32-bit words).
    std::array<std::uint32_t, 3> capture_dx_data();
    // Lets an access under way complete as a capture of the exchange data would (the APB front
    // end polls the exchange address for a write's completion).
    void advance_exchange();
    bool exchange_pending() const noexcept { return pending_; }
    // Whether a block read streams (started by an exchange address write with the request bit).
    bool exchange_streaming() const noexcept { return block_; }
    void update_dx_data(std::uint64_t data, std::uint32_t command_bits);

    // The slave and cluster address registers, which direct the ring bus's transactions.
    std::uint32_t slave_address() const noexcept { return slave_address_; }
    void write_slave_address(std::uint32_t value) noexcept { slave_address_ = value & 0xFFFFFFu; }
    std::uint32_t cluster_address() const noexcept { return cluster_address_; }
    void write_cluster_address(std::uint32_t value) noexcept {
        cluster_address_ = value & 0xFFFFFFu;
    }

    std::uint32_t boot_control() const noexcept { return boot_control_; }
    void write_boot_control(std::uint32_t value) noexcept { boot_control_ = value; }

    bool global_throttle() const noexcept {
        return (control_ & dbu_control_bit::global_throttle) != 0;
    }
    // The read-buffer header: the first held fetch by core and VP, 0 when none waits; and its
    // payload, the double-word that fetch reads (0 when none waits).
    std::uint64_t rb_header() const;
    std::uint64_t rb_payload() const;

    // The cluster's one Fast Debug Channel (the DBU's register names no VP): the probe side
    // behind the FDC register, the program side (fast_debug_channel::read and write at the
    // device's register offsets) for whatever runs on the cluster, tests included.
    fast_debug_channel& fdc() noexcept { return fdc_; }

    // The hard reset line: asserting it records the reset error and resets every VP; a running
    // one with halt-after-reset set comes out of the reset in debug mode.
    void set_hard_reset(bool asserted);

    // Faults: the next accesses complete only after this many further data captures each; and
    // every access fails as if out of range.
    void hold_completion(unsigned captures) noexcept { hold_ = captures; }
    // Holds back only every `every`-th access from now on (every one for 0 or 1).
    void hold_every(unsigned every) noexcept { hold_every_ = every; }
    void fail_accesses(bool fail) noexcept { fail_ = fail; }

    // Accesses started since construction, for tests.
    std::size_t accesses() const noexcept { return accesses_; }

private:
    dbu_core* held_vp() const;
    // The coherence blocks' shared registers: the ring bus's GCR, CPC and GIC endpoints.
    bool shared_register(unsigned destination, unsigned core, unsigned vp, std::uint32_t offset,
                         bool wide, bool write, std::uint64_t& value);
    void start_access();
    void finish_access();

    dbu_cluster_config config_;
    std::vector<std::uint32_t> window_;
    std::uint32_t control_ = 0;
    // The exchange address: word address and command as last written or advanced.
    std::uint32_t dx_address_ = 0;
    bool block_ = false;
    // The access under way (pending), and the read-result buffer: what the last one left.
    bool pending_ = false;
    unsigned wait_ = 0;
    std::uint64_t written_ = 0;
    bool done_ = false;
    bool error_ = false;
    std::uint64_t result_ = 0;
    unsigned hold_ = 0;
    unsigned hold_every_ = 1;
    bool fail_ = false;
    std::size_t accesses_ = 0;
    bool interrupt_ = false;
    std::uint32_t slave_address_ = 0;
    std::uint32_t cluster_address_ = 0;
    std::uint32_t boot_control_ = 0;
    std::shared_ptr<mips64::physical_memory> memory_;
    std::vector<std::unique_ptr<dbu_core>> vps_;
    std::unique_ptr<dbu_ring_bus> ring_bus_;
    std::unique_ptr<coherence_blocks> coherence_;
    fast_debug_channel fdc_;
};

class dbu_tap : public device {
public:
    // Throws std::invalid_argument without a cluster.
    explicit dbu_tap(std::shared_ptr<dbu_cluster> cluster);
    ~dbu_tap() override;

    const std::shared_ptr<dbu_cluster>& cluster() const noexcept { return cluster_; }

    static std::shared_ptr<dbu_tap> make_tap(const dbu_cluster_config& config);

protected:
    data_register& select_register(std::uint64_t instruction) override;
    void line_changed(chain_line line, bool level) override;

private:
    std::shared_ptr<dbu_cluster> cluster_;
    std::vector<std::pair<std::uint64_t, std::unique_ptr<data_register>>> registers_;
};

} // namespace xq_testing
