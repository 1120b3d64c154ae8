#pragma once

// The register ring bus (RRB) of the simulated DBU cluster: the transaction engine behind the
// DBU's request-buffer address and data registers, and the endpoints it reaches: the coherence
// manager's registers (GCR), the cluster power controller (CPC), the interrupt controller's
// debug registers (GIC), each core's DBU debug segment (one per VP) and the DBU's own spaces.
//
// A transaction goes to the endpoint the slave address names (destination, core, VP; see
// rrb_slave) in the cluster the cluster address names (only cluster 0 exists):
//
//   read:  request-buffer address scanned with offset | valid-request (bit 0) | wide (bit 23)
//          until its capture shows valid (the request accepted), then the request-buffer data
//          scanned until its capture shows valid: the data, and bit 1 when the bus failed.
//   write: request-buffer address scanned with offset | write (bit 20) | wide (bit 23) until
//          accepted; the data scanned in with command bit 0 until a capture shows valid (the
//          buffer ready: the update of that same scan is the one taken); then the address
//          scanned with 0 until its capture shows valid: the write done, bit 1 when it failed.
//
// A request that arrives while a transaction is under way is the probe repeating itself and
// is ignored, so the repeated scans of a polling loop issue one transaction. The delivery of a
// read's data, and of a write's completion, ends the transaction.
//
// A failed transaction sets the control register's RB error code (bits 6-7: 1 endpoint
// unavailable, 2 destination not found, 3 bus parity) and its bus-error flag (bit 8); both stay
// until an RRB reset (control bit 2), which also abandons any transaction under way. Faults on
// request: every polled status held back a number of captures, and the next transaction
// failing once with a chosen code.
//
// The address register's increment field (bits 21-22) is kept but moves nothing: every
// transaction names its own offset.
//
// 64-bit registers sit at 8-byte offsets; a 32-bit access (wide clear) reaches the half its
// offset selects (bit 2 set: the upper half), so the data are the same in either byte order.
// Offsets the endpoints do not name read 0 and ignore writes. A VP's debug segment holds its
// PC-sampling registers too (dbu_pc_sampler.h).
//
// Trace control blocks (trace_control_block.h), in their debug-segment form: each core's
// (shared by its VPs) at the TCB offsets of its destination and, where the cluster's
// configuration gives the coherence manager one (cm_tcb_config), the manager's at the
// destination just past the cores (where a SoC description lists the manager after its cores;
// VP 0 only; there are no others there). 64-bit accesses read the 32-bit registers
// zero-extended.
//
// The trace funnel (destination 36): TFCONTROL, TFCONFIG, the write and read pointers, the eight
// data registers and TFSTUSER, TFSTCONTROL. Without trace memory (trace_funnel_config() in
// dbu_tap.h) the registers keep what is written (the read pointer reads 0) and the data registers
// show set_trace_data(). With it, the funnel is a trace control block (trace_control_block.h):
// TFCONTROL is its control B (EN bit 0, TM 12, BF 14, TR 15, RM 16; the other bits keep what is
// written, WE reads 0), TFCONFIG its read-only configuration word, the pointers its byte pointers;
// data register k reads the word 8 x k bytes past the read pointer, and reading the last moves the
// read pointer on by 64 bytes. While EN is set the funnel records each instruction VP 0 of core
// 0 runs in normal mode (a word (sequence << 32) | PC, with the block's executed-PC log).
//
// Debug teams (the GIC's team registers, read/write in full): VP n (n = VP + 4 x core, the bit
// numbering of the debug interrupt partition, the break and the debug-mode status) belongs to
// the team named by bits 4n+3..4n of GIC_SH_TEAMID_LO for n < 16, of GIC_SH_TEAMID_HI (bits
// 4(n-16)+3..4(n-16)) for n from 16; team 0 is none. GIC_SH_TEAMID_EXT would hold VPs 32-47,
// which no cluster here has: it keeps what is written. While bit 0 of GIC_SH_DBG_CONFIG is
// set, a break (GIC_SH_EJTAG_BRK) or the external debug interrupt that reaches a VP of a team
// reaches every VP of that team too, so a team stops together; the other bits keep what is
// written.

#include "testing/mips_board/trace_control_block.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace xq_testing {

class dbu_cluster;

namespace rrb_destination {
constexpr unsigned first_core = 0; // cores 0-5: their DBU debug segments
constexpr unsigned last_core = 5;
constexpr unsigned iommu0 = 16;
constexpr unsigned iommu1 = 17;
constexpr unsigned gic = 24;
constexpr unsigned ugcr = 25;
constexpr unsigned memory = 26;
constexpr unsigned mmio0 = 28;
constexpr unsigned mmio1 = 29;
constexpr unsigned cm_master = 32;
constexpr unsigned cpc = 33;
constexpr unsigned gcr = 34;
constexpr unsigned dbu_master = 35;
constexpr unsigned dbu_dmxseg_normal = 36;
constexpr unsigned dbu_dmxseg_debug = 37;
} // namespace rrb_destination

// The RB error codes of the control register's bits 6-7.
namespace rrb_bus_error {
constexpr std::uint32_t none = 0;
constexpr std::uint32_t endpoint_unavailable = 1;
constexpr std::uint32_t destination_not_found = 2;
constexpr std::uint32_t parity = 3;
} // namespace rrb_bus_error

// The slave-address register's fields, as the probe composes them: VP in bits 0-3, core in
// bits 6-11, destination in bits 12-17.
struct rrb_slave {
    unsigned destination = 0;
    unsigned core = 0;
    unsigned vp = 0;

    static constexpr rrb_slave decode(std::uint32_t value) noexcept {
        return {(value >> 12) & 0x3Fu, (value >> 6) & 0x3Fu, value & 0xFu};
    }
    constexpr std::uint32_t encode() const noexcept {
        return ((destination << 12) & 0x3F000u) | ((core << 6) & 0xFC0u) | (vp & 0xFu);
    }
};

// The request-buffer address register's fields.
namespace rrb_address_bit {
constexpr std::uint32_t valid = 1u << 0; // out: accepted or done; in: a read request
constexpr std::uint32_t error = 1u << 1; // out: the write failed
constexpr std::uint32_t offset_mask = 0xFFFFCu;
constexpr std::uint32_t write = 1u << 20; // in: a write request
constexpr std::uint32_t wide = 1u << 23;  // a 64-bit access
} // namespace rrb_address_bit

// Register offsets of the endpoints, as the probe's register indices map onto them.
namespace rrb_offset {
// GCR (destination 34); 0x2000 up is the addressed core's local block.
constexpr std::uint32_t gcr_config = 0x0;
constexpr std::uint32_t gcr_rev = 0x30;
constexpr std::uint32_t gcr_sys_config = 0x140;
constexpr std::uint32_t gcr_cl_config = 0x2010;
constexpr std::uint32_t gcr_cl_id = 0x2028;
// CPC (destination 33); 0x2000 up is the addressed core's local block.
constexpr std::uint32_t cpc_revision = 0x20;
constexpr std::uint32_t cpc_rocc_ctl = 0x40;
constexpr std::uint32_t cpc_config = 0x138;
constexpr std::uint32_t cpc_sys_config = 0x140;
constexpr std::uint32_t cpc_cl_cmd = 0x2000;
constexpr std::uint32_t cpc_cl_stat_conf = 0x2008;
constexpr std::uint32_t cpc_cl_vp_stop = 0x2020;
constexpr std::uint32_t cpc_cl_vp_run = 0x2028;
constexpr std::uint32_t cpc_cl_vp_running = 0x2030;
// GIC (destination 24).
constexpr std::uint32_t gic_sh_config = 0x0;
constexpr std::uint32_t gic_revision = 0x20;
constexpr std::uint32_t gic_sh_dbg_config = 0x680;
constexpr std::uint32_t gic_sh_ejtag_brk = 0x6010;
constexpr std::uint32_t gic_sh_teamid_lo = 0x6020;
constexpr std::uint32_t gic_sh_teamid_hi = 0x6028;
constexpr std::uint32_t gic_sh_teamid_ext = 0x6070;
constexpr std::uint32_t gic_sh_dint_part = 0x6090;
constexpr std::uint32_t gic_sh_debugm_status = 0x60A0;
// A core's DBU debug segment (destinations 0-5), per VP.
constexpr std::uint32_t drseg_vccontrol1 = 0x0;
constexpr std::uint32_t drseg_vccontrol2 = 0x8;
// The DBU's trace funnel (destination 36).
constexpr std::uint32_t tf_control = 0x100;
constexpr std::uint32_t tf_config = 0x108;
constexpr std::uint32_t tf_writeptr = 0x110;
constexpr std::uint32_t tf_readptr = 0x118;
constexpr std::uint32_t tf_data = 0x120; // eight double-words to 0x158
constexpr std::uint32_t tf_stuser = 0x160;
constexpr std::uint32_t tf_stcontrol = 0x168;
} // namespace rrb_offset

// CPC values.
namespace rrb_cpc {
constexpr std::uint32_t command_clock_off = 1;
constexpr std::uint32_t command_power_down = 2;
constexpr std::uint32_t command_power_up = 3;
constexpr std::uint32_t command_reset = 4;
constexpr unsigned seq_state_shift = 19;
constexpr std::uint64_t seq_state_mask = 0xFull << seq_state_shift;
constexpr std::uint32_t seq_powered_down = 0;
constexpr std::uint32_t seq_clock_off = 3;
constexpr std::uint32_t seq_coherent = 7;
constexpr unsigned power_up_policy_shift = 8;
constexpr std::uint32_t power_up_policy = 2;
// Reset-occurred flags: one per core in the low bits, the CPC's own in bit 31; a write of ones
// acknowledges (clears) the bits of this mask.
constexpr std::uint64_t rocc_cpc = 1ull << 31;
constexpr std::uint64_t rocc_acknowledge_mask = 0x9FFFFFFFull;
} // namespace rrb_cpc

// GIC_SH_DBG_CONFIG: a break of one team member breaks the team.
constexpr std::uint64_t gic_dbg_config_team_break = 1u << 0;
// Team numbers in GIC_SH_TEAMID_LO/HI: four bits per VP, sixteen VPs per register.
constexpr unsigned gic_team_bits = 4;
constexpr unsigned gic_team_vps_per_register = 16;

// The drseg VC control 2 bit that makes a VP enter debug mode as it starts.
constexpr std::uint32_t vccontrol2_halt_after_reset = 1u << 2;

// Identities the endpoints report.
constexpr std::uint64_t rrb_gcr_revision = 0x0A00;
constexpr std::uint64_t rrb_gic_revision = 0x0500;

// Where a transaction goes: the slave address and the cluster address's cluster id.
struct rrb_target {
    rrb_slave slave;
    unsigned cluster = 0;
};

class dbu_ring_bus {
public:
    explicit dbu_ring_bus(dbu_cluster& cluster);
    dbu_ring_bus(const dbu_ring_bus&) = delete;
    dbu_ring_bus& operator=(const dbu_ring_bus&) = delete;

    // The request-buffer registers as the TAP scans them (capture, then update).
    std::uint32_t capture_address();
    void update_address(std::uint32_t value, std::uint32_t slave_address,
                        std::uint32_t cluster_address);
    // data in bits 2..65, status (bit 0 valid, bit 1 error) in bits 0-1.
    struct data_capture {
        std::uint64_t data;
        std::uint32_t status;
    };
    data_capture capture_data();
    void update_data(std::uint64_t data, std::uint32_t command_bits);

    // Control-register bits 6-8 as they read now.
    std::uint32_t control_bits() const noexcept;
    // The RRB reset: abandons the transaction, clears the error code and flag.
    void reset();
    // The hard reset line: every core's and the CPC's reset-occurred flag, transactions gone.
    void hard_reset();
    // The external debug interrupt's rising edge, to every VP of the interrupt partition.
    void external_debug_interrupt();

    // Faults: every polled status shows valid only after this many further captures; the
    // next transaction fails with the code (1 to 3).
    void hold_valid(unsigned captures) noexcept { hold_ = captures; }
    void fail_once(std::uint32_t code) noexcept { fail_code_ = code & 3u; }

    // One access straight to an endpoint, as a completed transaction makes it: the bus error
    // code (0 when it succeeded). Reads fill value.
    std::uint32_t access(const rrb_target& target, std::uint32_t offset, bool wide, bool write,
                         std::uint64_t& value);

    // Transactions issued through the registers since construction, for tests.
    std::size_t transactions() const noexcept { return transactions_; }
    bool core_powered(unsigned core) const;
    std::uint32_t dint_part() const noexcept { return dint_part_; }
    // The team of VP n (VP + 4 x core); 0 for none.
    unsigned team_of(unsigned n) const noexcept;
    // What the trace funnel's eight data registers (tf_data to tf_data + 0x38) show: the
    // 512-bit word at the head of the funnel, which tests set as a trace source would.
    void set_trace_data(const std::array<std::uint64_t, 8>& words) noexcept { trace_data_ = words; }
    // The trace control block at a core destination (the coherence manager's: the core count);
    // throws std::out_of_range where there is none.
    trace_control_block& trace_block(unsigned destination) { return trace_blocks_.at(destination); }
    // The trace funnel's trace memory (trace_funnel_config() in dbu_tap.h); null without one.
    trace_control_block* trace_funnel() noexcept { return funnel_ ? &*funnel_ : nullptr; }

private:
    enum class phase { idle, reading, write_address, write_data_taken };

    std::uint64_t read_register(const rrb_target& target, std::uint32_t offset8,
                                std::uint32_t& error);
    std::uint64_t read_gcr(unsigned core, std::uint32_t offset8) const;
    std::uint64_t read_cpc(unsigned core, std::uint32_t offset8) const;
    std::uint64_t read_gic(std::uint32_t offset8) const;
    // The trace funnel with trace memory.
    std::uint64_t read_funnel(std::uint32_t offset8);
    void write_funnel(std::uint32_t offset8, std::uint64_t value, std::uint64_t mask);
    void write_register(const rrb_target& target, std::uint32_t offset8, std::uint64_t value,
                        std::uint64_t mask, std::uint32_t& error);
    std::uint32_t check_target(const rrb_target& target, std::uint32_t offset8) const;
    void cpc_command(unsigned core, std::uint32_t command);
    void run_vps(unsigned core, std::uint64_t bits);
    void stop_vps(unsigned core, std::uint64_t bits);
    std::uint64_t running_vps(unsigned core) const;
    std::uint64_t debug_mode_vps() const;
    // A debug break of the VPs whose bits are set (VP + 4 x core), and of their teams.
    void break_vps(std::uint64_t bits);
    void finish_with(std::uint32_t error);
    bool waited(unsigned& wait);

    dbu_cluster& cluster_;
    // The transaction.
    phase phase_ = phase::idle;
    std::uint32_t address_ = 0;
    rrb_target target_;
    std::uint64_t data_ = 0;
    std::uint32_t result_error_ = 0;
    bool accepted_ = false;
    bool ready_shown_ = false;
    unsigned address_wait_ = 0;
    unsigned data_wait_ = 0;
    unsigned hold_ = 0;
    std::uint32_t fail_code_ = 0;
    std::uint32_t error_code_ = 0;
    bool bus_error_ = false;
    std::size_t transactions_ = 0;
    // Endpoint state.
    struct core_power {
        std::uint32_t seq_state = rrb_cpc::seq_coherent;
        std::uint32_t last_command = 0;
    };
    std::vector<core_power> power_;
    std::uint64_t rocc_ = 0;
    std::uint32_t dint_part_;
    std::uint64_t gic_dbg_config_ = 0;
    std::array<std::uint64_t, 3> gic_teams_{}; // LO, HI, EXT
    std::array<std::uint64_t, 5> trace_funnel_{};
    std::array<std::uint64_t, 8> trace_data_{};
    std::vector<trace_control_block> trace_blocks_;
    std::optional<trace_control_block> funnel_;
};

} // namespace xq_testing
