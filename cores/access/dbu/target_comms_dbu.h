#pragma once

// The debug transport of MIPS release-6 cores behind a debug unit (DBU). Three paths reach the
// core: the DBU's own registers (on its TAP or behind a debug hub's APB bus, through dbu_regs);
// the register ring bus (RRB), reached through the DBU's RB address and RB data registers, for
// the coherence manager (GCR), the cluster power controller (CPC), the interrupt controller
// (GIC) and the per-VP debug-segment registers of any core; and the DBU debug monitor running
// in the DMXSEG of a halted VP, for architectural registers, memory, caches and the TLB.
//
// Run control goes through the GIC and the CPC: a VP is halted by a debug interrupt routed to
// it (GIC EJTAG break), or, when it was not running, started by the CPC with halt-after-reset
// set; it is resumed by stepping it to the monitor's DERET under the global throttle.
//
// A core has at most four VPs here (the GIC's debug registers and the slave-address numbering
// give each core four): a thread number of 4 or more is refused with category 2, code 3, never
// aliased onto another core's VP.

#include "cores/access/access_clock.h"
#include "cores/access/target_comms.h"

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class dbu_regs;
class dmxseg_access;
class dbu_monitor;
struct core_part;
struct rb_scan;

// The texts this transport raises and logs in more than one place.
namespace dbu_comms_text {
extern const char* const thread_out_of_range;
extern const char* const register_no_longer_exists;
extern const char* const rrb_index_below_range;
extern const char* const rrb_index_above_range;
extern const char* const dbu_index_out_of_range_read;
extern const char* const dbu_index_out_of_range_write;
extern const char* const register_index_out_of_range;
extern const char* const unknown_memory_type;
extern const char* const only_64bit_accesses;
extern const char* const trace_width;
extern const char* const debugm_status_not_set;
extern const char* const freeze_timed_out;
extern const char* const deret_not_reached;
} // namespace dbu_comms_text

// RRB destinations (6-bit).
namespace rrb_destination {
constexpr std::uint32_t gic = 24;
constexpr std::uint32_t ugcr = 25;
constexpr std::uint32_t memory = 26;
constexpr std::uint32_t cm_master = 32;
constexpr std::uint32_t cpc = 33;
constexpr std::uint32_t gcr = 34;
constexpr std::uint32_t dbu_master = 35;
constexpr std::uint32_t dmxseg_normal = 36;
constexpr std::uint32_t dmxseg_debug = 37;
} // namespace rrb_destination

// "No error", "Endpoint Unavailable Error (EUE)", ... for the RB bus error code (control bits
// 6-7).
const char* rb_error_text(std::uint32_t code);

// A field of a register as the log lines decode it.
struct dbu_register_field {
    const char* name;
    unsigned first; // lowest bit
    unsigned bits;
};
// "name:value" for each field, separated by blanks: flags as 1 or 0, wider fields in
// hexadecimal with as many digits as the field is wide (1, 2, 4 or 5 for 2 to 20 bits).
std::string dbu_field_text(std::uint32_t value, std::initializer_list<dbu_register_field> fields);

// Where a register index lives on the RRB.
struct rrb_location {
    std::uint32_t destination = 0;
    std::uint32_t offset = 0;
    bool wide = true; // a 64-bit access
};

// The register-to-RRB mapping: default_destination is the caller's core number, wide the
// preset access width. Raises code 3 for indices that have no RRB location.
rrb_location get_rrb_dest_from_index(std::uint32_t index, std::uint32_t default_destination,
                                     bool wide);

// A register index as the monitor sees it: kind -1 is not a monitor register.
struct monitor_register {
    int kind = -1;
    std::uint32_t number = 0;
};
monitor_register monitor_register_of(std::uint32_t index) noexcept;

// The DBU TAP registers by register index.
namespace dbu_register_index {
constexpr std::uint32_t idcode = 1051;
constexpr std::uint32_t impcode = 1052;
constexpr std::uint32_t slave_address = 1053;
constexpr std::uint32_t cluster_address = 1054;
constexpr std::uint32_t rb_address = 1055;
constexpr std::uint32_t rb_data = 1056;
constexpr std::uint32_t vc_boot = 1057;
constexpr std::uint32_t control = 1058;
constexpr std::uint32_t dx_address = 1059;
constexpr std::uint32_t dx_data = 1060;
constexpr std::uint32_t rb_header = 1061;
constexpr std::uint32_t rb_payload = 1062;
constexpr std::uint32_t rb_bus_error_info = 1063;
} // namespace dbu_register_index

// Logs the DBU's selector, RB and control registers with their fields decoded (level 4, source
// "dump_regs").
void dump_dbu_regs(dbu_regs& regs, int soc, int core);

// Register reads and writes over the register ring bus. The slave-address and cluster-address
// values last written are cached in the TAP's scan-chain state (shared by every transport on
// the TAP), so consecutive accesses to one destination write them once.
//
// With the core's queued_scans setting on and a register layer that sends lists, each
// transaction's scans up to its data scan go as one list (the selector writes, the address
// request twice, as the first capture of a request is always the one before it, and the data
// scan), checked afterwards in order; from the first capture that is not valid the transaction
// goes on stepwise, polling that scan. A data scan behind a request that was not yet accepted
// changes nothing on the bus (a read only looks, a write's data is taken only by a scan whose
// capture shows the buffer ready), so the scans made are those of the stepwise path plus at most
// that one. A write's closing address scan, which would replace the request's offset, is made
// only once its data was seen taken.
class rrb_access {
public:
    // timeout_us: how long one RB register may take to show valid. settings: the core's
    // settings, read at every transaction (null: never queued).
    rrb_access(dbu_regs& regs, comms::scan_chain_state* chain_state, int soc, int core,
               std::uint64_t timeout_us, access_clock& clock, const core_part* settings = nullptr);

    // name: the register's name for the log lines (may be empty).
    std::uint64_t read(std::uint32_t destination, std::uint32_t core, std::uint32_t thread,
                       std::uint32_t offset, bool wide, const std::string& name = {});
    void write(std::uint32_t destination, std::uint32_t core, std::uint32_t thread,
               std::uint32_t offset, std::uint64_t value, bool wide, const std::string& name = {});

    // The selector registers were written behind this object's back: the next access writes
    // them again.
    void forget_selection() noexcept;

    std::uint32_t cluster_id() const noexcept { return cluster_id_; }
    std::uint32_t guest_id() const noexcept { return guest_id_; }

private:
    // The selector scans a transaction to this endpoint needs first (none when they are set
    // already); the chain state takes each value once its scan has been made (selected).
    std::vector<rb_scan> select(std::uint32_t destination, std::uint32_t core,
                                std::uint32_t thread) const;
    void selected(const rb_scan& scan) noexcept;
    // The selector scans one by one, as the stepwise path makes them.
    void write_selectors(const std::vector<rb_scan>& scans);
    // A transaction's selection: made already when its scans do not go queued, else the scans
    // that go first in the queued list; marks_sent notes them once they have been sent.
    struct selection {
        std::vector<rb_scan> scans;
        bool queued = false;
        std::function<void()> marks_sent;
    };
    selection begin_selection(std::uint32_t destination, std::uint32_t core, std::uint32_t thread);
    bool queues() const;

    dbu_regs* regs_;
    const core_part* settings_;
    comms::scan_chain_state own_state_;
    comms::scan_chain_state* chain_state_;
    int soc_;
    int core_;
    std::uint64_t timeout_us_;
    access_clock* clock_;
    std::uint32_t cluster_id_ = 0;
    std::uint32_t guest_id_ = 0;
};

class target_comms_dbu : public target_comms {
public:
    // The register naming ABI ("n64").
    static constexpr std::uint32_t abi_n64 = 9;
    static constexpr std::uint32_t threads_per_core = 4;

    struct setup {
        std::shared_ptr<dbu_regs> regs; // must not be null
        int soc = 0;
        int core = 0;
        // The core's settings, read at every call (null: the built-in defaults).
        const core_part* settings = nullptr;
        // Shared by the transports on one TAP; null: this transport keeps its own.
        comms::scan_chain_state* chain_state = nullptr;
        access_clock* clock = &access_clock::system();
    };

    explicit target_comms_dbu(const setup& values);
    ~target_comms_dbu() override;

    using target_comms::trace_action;

    // Run control and the actions (run control file).
    int assert_reset(std::uint32_t kind, bool assert) override;
    bool simple_action(std::uint32_t thread, std::uint32_t action) override;
    bool simple_action_enable(std::uint32_t thread, std::uint32_t action, bool enable) override;
    std::uint64_t simple_action_value(std::uint32_t, std::uint32_t, std::uint32_t) override {
        return 0;
    }
    std::uint32_t default_abi() override { return abi_n64; }
    std::uint32_t impcode_register() override { return dbu_register_index::impcode; }
    std::uint32_t get_status() override { return 0; }
    std::uint64_t get_zeljtag_pnp_64() override { return 0; }
    void register_basic_callback(std::uint32_t, const basic_callback&) override {}
    void register_thread_val_callback(std::uint32_t, const thread_value_callback&) override {}
    bool read_mod_wr_reg(std::uint32_t thread, std::uint32_t index, const integer_variant& value,
                         const integer_variant& keep_mask) override;
    void read_var_len_reg(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t*,
                          std::uint32_t) override {}
    void read_tc_register_list(std::uint32_t thread, std::uint32_t first_tc,
                               comms::register_list& registers, std::uint32_t tc_count) override;
    void write_tc_register_list(std::uint32_t thread, std::uint32_t tc,
                                const comms::register_list& registers) override;
    bool read_mod_wr_tc_reg(std::uint32_t thread, std::uint32_t tc, std::uint32_t index,
                            const integer_variant& value,
                            const integer_variant& keep_mask) override;
    void sync_code_writes(std::uint32_t thread, std::uint64_t start, std::uint64_t end,
                          std::uint32_t address_kind, std::uint32_t unused, bool flag) override;
    std::uint32_t* get_fast_monitor_buff(std::uint32_t thread) override;

    // Registers, memory, caches, TLB, FDC and trace (access file).
    void read_register_list(std::uint32_t thread, comms::register_list& registers) override;
    void write_register_list(std::uint32_t thread, const comms::register_list& registers) override;
    bool read(memory::request& request, bool fast) override;
    bool write(const memory::request& request, bool code, bool fast) override;
    bool read_list(std::vector<memory::request>& requests, bool fast) override;
    bool write_list(const std::vector<memory::request>& requests, bool fast) override;
    bool read_cache_line(std::uint32_t thread, const zel::address_range& range,
                         std::uint32_t line_size, std::uint32_t cache_kind,
                         std::vector<std::uint64_t>& out, comms::cache_access_flags flags,
                         const std::vector<std::uint32_t>& tag_registers,
                         const std::vector<std::uint32_t>& data_registers,
                         std::uint32_t core_value) override;
    bool write_cache_line(std::uint32_t thread, const zel::address_range& range,
                          std::uint32_t line_size, std::uint32_t cache_kind,
                          const std::vector<std::uint64_t>& words, comms::cache_access_flags flags,
                          const std::vector<std::uint32_t>& tag_registers,
                          const std::vector<std::uint32_t>& data_registers,
                          std::uint32_t core_value) override;
    void cache_op(std::uint32_t thread, const zel::address_range& range, std::uint32_t line_size,
                  std::uint32_t operation, std::uint32_t line_count, std::uint32_t flags) override;
    bool tlb_read(std::uint32_t thread, std::uint32_t index, integer_variant& entry_hi,
                  integer_variant& entry_lo0, integer_variant& entry_lo1,
                  integer_variant& page_mask, integer_variant& guest_ctl1,
                  integer_variant& memory_map_id, bool with_guest_ctl1, bool guest_tlb,
                  bool with_memory_map_id) override;
    bool tlb_write(std::uint32_t thread, std::uint32_t index, const integer_variant& entry_hi,
                   const integer_variant& entry_lo0, const integer_variant& entry_lo1,
                   const integer_variant& page_mask, const integer_variant& guest_ctl1,
                   const integer_variant& memory_map_id, bool with_guest_ctl1, bool guest_tlb,
                   bool with_memory_map_id) override;
    std::uint32_t tlb_probe(std::uint32_t thread, const integer_variant& entry_hi,
                            integer_variant& entry_lo0, integer_variant& entry_lo1,
                            integer_variant& page_mask, integer_variant& guest_ctl1,
                            integer_variant& memory_map_id, bool with_guest_ctl1, bool guest_tlb,
                            bool with_memory_map_id) override;
    void scan_fdc(std::uint32_t thread, std::uint32_t channel, std::uint32_t& tx_word,
                  std::uint32_t& rx_word, bool no_tx, bool& rx_valid, bool rx_wanted,
                  bool& tx_blocked, std::uint32_t& rx_channel) override;
    int trace_action(std::uint32_t action, std::uint32_t value) override;
    std::optional<std::uint64_t> trace_status(std::uint32_t query) override;
    int trace_command(std::uint32_t command, std::uint32_t* argument) override;

    // GCR, CPC, GIC and debug-segment registers by index, of any core of the cluster; for this
    // core they are the register reads and writes run control uses.
    std::uint64_t read_other_core_rrb_reg(std::uint32_t core, std::uint32_t thread,
                                          std::uint32_t index);
    void write_other_core_rrb_reg(std::uint32_t core, std::uint32_t thread, std::uint32_t index,
                                  std::uint64_t value);
    // One register of this core through the register-list paths.
    std::uint64_t read_register_impl(std::uint32_t thread, std::uint32_t index);
    void write_register_impl(std::uint32_t thread, std::uint32_t index, std::uint64_t value);
    // The DBU TAP registers by index (1051-1063).
    std::uint64_t read_dbu_reg(std::uint32_t index);
    void write_dbu_reg(std::uint32_t index, std::uint64_t value);

    // Diagnostic dumps (run control file).
    void dump_gic_debug_regs();
    void dump_monitor_status_info();

    dbu_regs& regs() noexcept { return *regs_; }
    dbu_monitor& monitor() noexcept { return *monitor_; }
    dmxseg_access& window() noexcept { return *window_; }
    // The CPC's VP running word saved at the thread's last halt (15 before any halt).
    std::uint32_t saved_running(std::uint32_t thread) const;
    bool is_big_endian();

private:
    // Refuses thread numbers of 4 and above (code 3).
    void check_thread(std::uint32_t thread) const;
    const core_part& settings() const noexcept { return *settings_; }
    std::uint32_t core() const noexcept { return static_cast<std::uint32_t>(core_index()); }

    // Run control (run control file).
    bool enter_debug(std::uint32_t thread);
    void resume(std::uint32_t thread);
    void step_to_deret(std::uint32_t thread);
    void prepare_monitor(std::uint32_t thread);
    void local_throttle(std::uint32_t thread, bool on);
    bool ack_reset(std::uint32_t thread);
    bool ack_reset_no_timeout(std::uint32_t thread);
    void halt_after_reset(std::uint32_t thread, bool enable);
    void halt_after_reset_all(bool enable);
    bool core_is_powered();
    // Sets the thread's two reset-acknowledge flags in VC control 2 when the core is powered.
    void set_reset_acknowledged(std::uint32_t thread);
    // The thread's bit in the GIC's debug registers: 1 << (thread + 4 x core).
    std::uint64_t gic_vp_bit(std::uint32_t thread) const;
    void set_global_throttle(bool on);
    // Reads the DBU control register and writes it back with the bits of set set and those of
    // clear cleared (the two sent together when scans are queued); answers what it read.
    std::uint32_t change_control(std::uint32_t set, std::uint32_t clear);

    // Register runs (access file).
    void read_registers(std::uint32_t thread, comms::register_list& registers, std::size_t first,
                        std::size_t count, int kind, std::uint32_t first_number);
    void write_registers(std::uint32_t thread, const comms::register_list& registers,
                         std::size_t first, std::size_t count, int kind,
                         std::uint32_t first_number);
    // Refuses, as write_registers would, a register of kind -1 that no write reaches.
    void check_direct_write(std::uint32_t index);
    // Refuses a write of a DBU register index the DBU has no writable register for (code 3).
    [[noreturn]] void refuse_dbu_reg_write();
    // Logs the monitor's state after a failed command; a failure of the dump itself is only
    // logged, so that the command's error goes on.
    void dump_monitor_status_quietly() noexcept;
    // Logs and refuses a memory type that the operation does not serve (code 3).
    [[noreturn]] void refuse_memory_type(const char* operation, std::uint32_t type);

    std::shared_ptr<dbu_regs> regs_;
    std::unique_ptr<core_part> default_settings_;
    const core_part* settings_;
    access_clock* clock_;
    std::shared_ptr<dmxseg_access> window_;
    std::unique_ptr<dbu_monitor> monitor_;
    rrb_access rrb_;
    std::array<std::uint32_t, threads_per_core> saved_running_{};
};
