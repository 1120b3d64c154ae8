#pragma once

// The EJTAG debug engine of one MIPS core: it puts the core into and out of debug mode and
// makes it run short code sequences served through processor access, and so reads and writes
// registers, memory, caches and TLB entries. It reaches the EJTAG registers only through an
// ejtag_regs object (over a TAP or an APB bus) and builds its sequences with an instruction
// buffer of the core's debug-mode encoding.
//
//   ejtag          the interface the EJTAG comms uses
//   ejtag_mips     state and operations common to the 32-bit and 64-bit engines
//   ejtag_mips32   the engine of 32-bit cores
//
// Between sequences the core is parked on a pending fetch of 0xFF200204; every sequence starts
// and ends there. Where the access a fetch brings next is known (the store of a sw through $1,
// a NOP in a delay slot), the 32-bit engine completes both in one wait and reads from the
// captures whether the second went as meant (ejtag_regs::complete_fetch_and_clear); where the
// access arrived unseen between a capture and its update, the run is made good one access per
// wait and that core is not paired again (a slow core). All of it runs on the probe server's
// main thread under the TAP lock; the callbacks run synchronously inside the calls that raise
// them. Failures reach the host as category-2 errors: code 1 a sequence failed, 3 a bad
// argument, 10 a reset during a sequence.

#include "cores/access/access_clock.h"
#include "cores/access/ejtag/address_record.h"
#include "cores/access/ejtag/debug_context.h"
#include "cores/access/ejtag/ejtag_memory_code.h"
#include "cores/access/ejtag/ejtag_regs.h"
#include "cores/access/ejtag/queued_window.h"
#include "cores/access/target_comms.h"
#include "cores/mips/code/instruction_buffer.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

struct core_part;
namespace tdd {
struct chain_table;
class mips_core;
} // namespace tdd

// The register sizes the engines move (bytes: 4, 8 or 16).
std::uint32_t ejtag_register_size(std::uint32_t index, bool engine_64bit);

// One cache line's or register list's entries, as the comms hands them over: consecutive
// entries of a register list and their value words (one word for sizes up to 4, two for 8,
// four for 16).
struct register_run {
    const comms::register_entry* entries = nullptr;
    std::size_t count = 0;
    std::uint32_t* values = nullptr;
};

class ejtag : private boost::noncopyable {
public:
    using basic_callback = target_comms::basic_callback;
    using thread_value_callback = target_comms::thread_value_callback;

    virtual ~ejtag();

    virtual void assert_reset(std::uint32_t kind, bool assert) = 0;
    virtual bool is_powered(std::uint32_t thread) = 0;
    virtual bool ack_reset(std::uint32_t thread, bool flag) = 0;
    virtual bool ack_reset_no_timeout(std::uint32_t thread) = 0;
    virtual bool enter_debug(std::uint32_t thread) = 0;
    virtual bool exit_debug(std::uint32_t thread, bool wait) = 0;
    virtual void do_on_halt(std::uint32_t thread) = 0;
    virtual void do_on_resume(std::uint32_t thread) = 0;
    virtual void reset_state() = 0;
    virtual void pop_default_regs(std::uint32_t thread) = 0;
    virtual bool setup_debug_start(std::uint32_t thread) = 0;
    virtual bool fast_monitor_loaded() = 0;
    virtual void cache_target_info() = 0;
    virtual bool probe_micromips_halfword_order(std::uint32_t thread) = 0;
    virtual bool is_big_endian() = 0;
    virtual bool is_running(std::uint32_t thread) = 0;
    virtual bool did_reset_occur(std::uint32_t thread) = 0;
    virtual void restore_fast_stub_ram(std::uint32_t thread) = 0;
    virtual void assert_dint(std::uint32_t thread, bool assert) = 0;
    virtual bool set_halt_after_reset(std::uint32_t thread, bool on) = 0;
    virtual bool set_halt_after_reset_all(std::uint32_t thread, bool on) = 0;

    virtual integer_variant read_register(std::uint32_t thread, std::uint32_t index) = 0;
    virtual std::uint64_t read_trace_reg(std::uint32_t thread, std::uint32_t index) = 0;
    virtual std::uint32_t read_ecr(std::uint32_t thread) = 0;
    virtual std::uint32_t read_address(std::uint32_t thread) = 0;
    virtual void read_pc_sample(std::uint32_t thread, std::uint32_t* buffer, unsigned bits,
                                unsigned count) = 0;
    virtual std::uint32_t read_impcode(std::uint32_t thread) = 0;
    virtual std::uint32_t read_idcode(std::uint32_t thread) = 0;
    virtual std::uint32_t read_data(std::uint32_t thread) = 0;
    virtual void write_register(std::uint32_t thread, std::uint32_t index,
                                const integer_variant& value) = 0;
    virtual void write_trace_reg(std::uint32_t thread, std::uint32_t index,
                                 std::uint64_t value) = 0;
    virtual void write_ecr(std::uint32_t thread, std::uint32_t value, bool allow_rocc_clear) = 0;
    virtual void write_data(std::uint32_t thread, std::uint32_t value) = 0;
    virtual void write_data_64(std::uint32_t thread, std::uint32_t low, std::uint32_t high) = 0;
    virtual void write_address(std::uint32_t thread, std::uint32_t value) = 0;
    virtual void write_address_64(std::uint32_t thread, std::uint32_t low, std::uint32_t high) = 0;

    // Register lists (indices of the MIPS register table).
    virtual void read_regs(std::uint32_t thread, const register_run& run) = 0;
    virtual void write_regs(std::uint32_t thread, const register_run& run) = 0;
    virtual void read_drseg_regs(std::uint32_t thread, const register_run& run) = 0;
    virtual void write_drseg_regs(std::uint32_t thread, const register_run& run) = 0;
    // The values of tc_count thread contexts follow each other in run.values.
    virtual void read_tc_regs(std::uint32_t thread, std::uint32_t tc, const register_run& run,
                              std::uint32_t tc_count) = 0;
    virtual void write_tc_regs(std::uint32_t thread, std::uint32_t tc, const register_run& run) = 0;
    virtual void read_mod_wr_tc_reg(std::uint32_t thread, std::uint32_t tc, std::uint32_t index,
                                    std::uint64_t value, std::uint64_t mask) = 0;

    // Memory.
    virtual std::uint32_t read32(std::uint32_t thread, std::uint32_t address) = 0;
    virtual std::uint64_t read_trace_word(std::uint32_t thread, bool flag) = 0;
    virtual void write32(std::uint32_t thread, std::uint32_t address, std::uint32_t value,
                         bool sync_icache) = 0;
    virtual std::uint64_t read_tcbdata_register(std::uint32_t thread, std::uint32_t index) = 0;
    virtual void write_tcbdata_register(std::uint32_t thread, std::uint32_t index,
                                        std::uint64_t value) = 0;
    virtual std::uint64_t read64(std::uint32_t thread, std::uint64_t address) = 0;
    virtual void write64(std::uint32_t thread, std::uint64_t address, std::uint64_t value) = 0;
    virtual void block_read32(std::uint32_t thread, const address_record& address,
                              std::uint32_t* destination, std::uint32_t count) = 0;
    virtual void block_read32_eva_user(std::uint32_t thread, const address_record& address,
                                       std::uint32_t* destination, std::uint32_t count) = 0;
    virtual void read_drseg(std::uint32_t thread, const address_record& address,
                            std::uint32_t* destination, std::uint32_t count) = 0;
    virtual bool fast_mode_read(std::uint32_t thread, const address_record& start,
                                const address_record& end, std::uint32_t* destination) = 0;
    // count 64-bit trace words into buffer[0 .. 2 * count).
    virtual void read_trace_block(std::uint32_t thread, std::uint32_t count,
                                  std::uint32_t* buffer) = 0;
    virtual void block_write32(std::uint32_t thread, const address_record& address,
                               const std::uint32_t* source, std::uint32_t count,
                               bool sync_icache) = 0;
    virtual void block_write32_eva_user(std::uint32_t thread, const address_record& address,
                                        const std::uint32_t* source, std::uint32_t count) = 0;
    virtual void write_drseg(std::uint32_t thread, const address_record& address,
                             const std::uint32_t* source, std::uint32_t count) = 0;
    virtual bool fast_mode_write(std::uint32_t thread, const address_record& start,
                                 const address_record& end, const std::uint32_t* source) = 0;

    // Caches and TLB.
    virtual bool read_cache_line(std::uint32_t thread, std::uint64_t address,
                                 std::uint32_t line_size, std::uint32_t cache,
                                 std::vector<std::uint64_t>& results, std::uint32_t flags,
                                 const std::vector<std::uint32_t>& tag_registers,
                                 const std::vector<std::uint32_t>& data_registers,
                                 std::uint32_t kind) = 0;
    // The values follow their registers: tag_values[i] for tag_registers[i], data_values for
    // the data registers of each group in turn.
    virtual bool write_cache_line(std::uint32_t thread, std::uint64_t address,
                                  std::uint32_t line_size, std::uint32_t cache,
                                  const std::vector<std::uint32_t>& tag_registers,
                                  const std::vector<std::uint64_t>& tag_values, std::uint32_t flags,
                                  const std::vector<std::uint32_t>& data_registers,
                                  const std::vector<std::uint64_t>& data_values, std::uint32_t kind,
                                  std::uint32_t index_kind) = 0;
    virtual void cache_op(std::uint32_t thread, const address_record& address,
                          std::uint32_t line_size, std::uint32_t op, std::uint32_t count,
                          std::uint32_t flags) = 0;
    virtual bool tlb_read(std::uint32_t thread, std::uint32_t index, std::uint64_t& entry_lo0,
                          std::uint64_t& entry_lo1, std::uint64_t& entry_hi,
                          std::uint64_t& page_mask, std::uint64_t& guest_ctl1,
                          std::uint64_t& memory_map_id, bool with_guest_ctl1, bool guest,
                          bool with_memory_map_id) = 0;
    virtual bool tlb_write(std::uint32_t thread, std::uint32_t index, std::uint64_t entry_lo0,
                           std::uint64_t entry_lo1, std::uint64_t entry_hi, std::uint64_t page_mask,
                           std::uint64_t guest_ctl1, std::uint64_t memory_map_id,
                           bool with_guest_ctl1, bool guest, bool with_memory_map_id) = 0;
    // The Index register after the probe (bit 31 set: no match).
    virtual std::uint32_t tlb_probe(std::uint32_t thread, std::uint64_t entry_hi,
                                    std::uint64_t& entry_lo0, std::uint64_t& entry_lo1,
                                    std::uint64_t& page_mask, std::uint64_t& guest_ctl1,
                                    std::uint64_t& memory_map_id, bool with_guest_ctl1, bool guest,
                                    bool with_memory_map_id) = 0;
    virtual void scan_fdc(std::uint32_t thread, std::uint32_t channel, std::uint32_t& tx_word,
                          std::uint32_t& rx_word, bool no_tx, bool& rx_valid, bool rx_wanted,
                          bool& tx_blocked, std::uint32_t& rx_channel) = 0;
    virtual void sync_code_writes(std::uint32_t thread, std::uint64_t start, std::uint64_t end,
                                  bool eva) = 0;
    virtual std::uint32_t* get_fast_monitor_buff() = 0;

    virtual int trace_action(int action, int value) = 0;
    virtual int trace_command(int command, std::uint32_t* out) = 0;
    virtual integer_variant trace_info(unsigned item) = 0;

    // Type 0 the reset callback, 1 the time-out callback; type 2 the thread value callback.
    virtual void register_basic_callback(std::uint32_t type, const basic_callback& callback) = 0;
    virtual void register_thread_val_callback(std::uint32_t type,
                                              const thread_value_callback& callback) = 0;

    virtual std::uint64_t read_data_sized(std::uint32_t thread, bool wide) = 0;
    virtual void write_data_sized(std::uint32_t thread, std::uint64_t value, bool wide) = 0;
    // A core whose EJTAG registers sit on the APB bus of a debug hub (SoC kinds 9 and 10).
    virtual bool is_apb_attached() = 0;
    virtual std::uint32_t prid() = 0;
};

// Everything an engine is made with.
struct ejtag_engine_setup {
    std::shared_ptr<ejtag_regs> regs;
    std::uint32_t soc = 0;
    std::uint32_t core = 0;
    // The core's settings, read on every use (the fast monitor may switch "lock monitor in
    // cache" off); null: the built-in defaults, held by the engine.
    core_part* settings = nullptr;
    // The chain's target description: the engine's core descriptor (DCR, PRId, Config words)
    // and its SoC's access kind are looked up by SoC and core number. Must outlive the engine;
    // may be null (no descriptor: every cached value 0).
    const tdd::chain_table* targets = nullptr;
    // The chain's JTAG clock in Hz, asked whenever the choice of combined scans is made.
    std::function<std::uint32_t()> jtag_clock;
    // Every time-out and wait of the engine.
    access_clock* clock = &access_clock::system();
};

class ejtag_mips : public ejtag {
public:
    ~ejtag_mips() override;

    // Forwarded to the register access.
    void assert_reset(std::uint32_t kind, bool assert) override;
    bool is_powered(std::uint32_t thread) override;
    void assert_dint(std::uint32_t thread, bool assert) override;
    bool set_halt_after_reset(std::uint32_t thread, bool on) override;
    bool set_halt_after_reset_all(std::uint32_t thread, bool on) override;
    std::uint32_t read_ecr(std::uint32_t thread) override;
    std::uint32_t read_address(std::uint32_t thread) override;
    void read_pc_sample(std::uint32_t thread, std::uint32_t* buffer, unsigned bits,
                        unsigned count) override;
    std::uint32_t read_impcode(std::uint32_t thread) override;
    std::uint32_t read_idcode(std::uint32_t thread) override;
    std::uint32_t read_data(std::uint32_t thread) override;
    void write_ecr(std::uint32_t thread, std::uint32_t value, bool allow_rocc_clear) override;
    void write_data(std::uint32_t thread, std::uint32_t value) override;
    void write_address(std::uint32_t thread, std::uint32_t value) override;
    std::uint64_t read_tcbdata_register(std::uint32_t thread, std::uint32_t index) override;
    void write_tcbdata_register(std::uint32_t thread, std::uint32_t index,
                                std::uint64_t value) override;
    void read_trace_block(std::uint32_t thread, std::uint32_t count,
                          std::uint32_t* buffer) override;
    void scan_fdc(std::uint32_t thread, std::uint32_t channel, std::uint32_t& tx_word,
                  std::uint32_t& rx_word, bool no_tx, bool& rx_valid, bool rx_wanted,
                  bool& tx_blocked, std::uint32_t& rx_channel) override;
    int trace_action(int action, int value) override;
    int trace_command(int command, std::uint32_t* out) override;
    integer_variant trace_info(unsigned item) override;
    std::uint64_t read_data_sized(std::uint32_t thread, bool wide) override;
    void write_data_sized(std::uint32_t thread, std::uint64_t value, bool wide) override;
    void read_drseg_regs(std::uint32_t thread, const register_run& run) override;
    void write_drseg_regs(std::uint32_t thread, const register_run& run) override;

    bool is_running(std::uint32_t thread) override;
    bool did_reset_occur(std::uint32_t thread) override;
    bool is_big_endian() override { return big_endian_; }
    bool fast_monitor_loaded() override { return fast_monitor_state_ != 0; }
    void cache_target_info() override;
    bool is_apb_attached() override;
    std::uint32_t prid() override;
    // Type 0 the reset callback, 1 the time-out callback, 2 the thread value callback.
    void register_basic_callback(std::uint32_t type, const basic_callback& callback) override;
    void register_thread_val_callback(std::uint32_t type,
                                      const thread_value_callback& callback) override;

    // Debug-mode entry and reset acknowledgement, the same for both widths: they reach the core
    // through setup_debug_start and push_default_regs of the engine.
    bool enter_debug(std::uint32_t thread) override;
    bool ack_reset(std::uint32_t thread, bool flag) override;
    bool ack_reset_no_timeout(std::uint32_t thread) override;
    void do_on_halt(std::uint32_t thread) override;
    void do_on_resume(std::uint32_t thread) override;
    void ack_imprecise_exceptions(std::uint32_t thread);
    void reset_state() override;
    // Saves the registers the sequences use (once per halt).
    void push_default_regs(std::uint32_t thread);
    // The bookkeeping of the save area: whether the save (or restore) is to be made now, with the
    // warning when saves and restores do not alternate.
    bool begin_push_default_regs();
    bool begin_pop_default_regs();
    // For the engines' destructors: a core left in debug mode still holds the sequences' values
    // in the registers saved at its halt, and only this engine knows the program's values. They
    // are put back, so that whoever debugs the core next finds and resumes the program's
    // registers. The owner's callbacks are dropped first: it may be gone already. A failure is
    // logged and dropped.
    void hand_back_saved_registers() noexcept;

    // Registers, moved through the data region by code sequences of the engine's width.
    integer_variant read_register(std::uint32_t thread, std::uint32_t index) override;
    void write_register(std::uint32_t thread, std::uint32_t index,
                        const integer_variant& value) override;
    std::uint64_t read_trace_reg(std::uint32_t thread, std::uint32_t index) override;
    void write_trace_reg(std::uint32_t thread, std::uint32_t index, std::uint64_t value) override;
    void read_regs(std::uint32_t thread, const register_run& run) override;
    void write_regs(std::uint32_t thread, const register_run& run) override;
    void read_tc_regs(std::uint32_t thread, std::uint32_t tc, const register_run& run,
                      std::uint32_t tc_count) override;
    void write_tc_regs(std::uint32_t thread, std::uint32_t tc, const register_run& run) override;
    void read_mod_wr_tc_reg(std::uint32_t thread, std::uint32_t tc, std::uint32_t index,
                            std::uint64_t value, std::uint64_t mask) override;

    // What the sequences of both widths are built and run with.
    // A new, empty buffer of the core's debug-mode encoding.
    virtual std::unique_ptr<Mips32InstructionBuffer> new_instruction_buffer() const = 0;
    virtual debug_context_mips& get_debug_context() = 0;
    // Makes the words the current code block and runs them until the core is back at the start.
    virtual void run_sequence(std::uint32_t thread, const Mips32InstructionBuffer& code) = 0;
    // How this engine's memory sequences load addresses and get back to the start.
    virtual ejtag_memory_code::chunk_frame memory_frame() const = 0;
    // Writes the saved DEPC back to the core.
    virtual void restore_depc(std::uint32_t thread) = 0;

    // Block transfers, cut into the chunks one sequence carries (see ejtag_memory_code.h).
    void block_read32(std::uint32_t thread, const address_record& address,
                      std::uint32_t* destination, std::uint32_t count) override;
    void block_read32_eva_user(std::uint32_t thread, const address_record& address,
                               std::uint32_t* destination, std::uint32_t count) override;
    void read_drseg(std::uint32_t thread, const address_record& address, std::uint32_t* destination,
                    std::uint32_t count) override;
    void block_write32(std::uint32_t thread, const address_record& address,
                       const std::uint32_t* source, std::uint32_t count, bool sync_icache) override;
    void block_write32_eva_user(std::uint32_t thread, const address_record& address,
                                const std::uint32_t* source, std::uint32_t count) override;
    void write_drseg(std::uint32_t thread, const address_record& address,
                     const std::uint32_t* source, std::uint32_t count) override;
    // One chunk of each block transfer.
    virtual void block_read32_(std::uint32_t thread, const address_record& address,
                               std::uint32_t* destination, std::uint32_t count) = 0;
    virtual void block_write32_(std::uint32_t thread, const address_record& address,
                                const std::uint32_t* source, std::uint32_t count,
                                bool sync_icache) = 0;
    virtual void block_read32_eva_user_(std::uint32_t thread, const address_record& address,
                                        std::uint32_t* destination, std::uint32_t count) = 0;
    virtual void block_write32_eva_user_(std::uint32_t thread, const address_record& address,
                                         const std::uint32_t* source, std::uint32_t count) = 0;

    // TLB entries (Index, EntryLo0/1, EntryHi, PageMask and the optional GuestCtl1 and
    // MemoryMapID); the guest forms with guest set.
    bool tlb_read(std::uint32_t thread, std::uint32_t index, std::uint64_t& entry_lo0,
                  std::uint64_t& entry_lo1, std::uint64_t& entry_hi, std::uint64_t& page_mask,
                  std::uint64_t& guest_ctl1, std::uint64_t& memory_map_id, bool with_guest_ctl1,
                  bool guest, bool with_memory_map_id) override;
    bool tlb_write(std::uint32_t thread, std::uint32_t index, std::uint64_t entry_lo0,
                   std::uint64_t entry_lo1, std::uint64_t entry_hi, std::uint64_t page_mask,
                   std::uint64_t guest_ctl1, std::uint64_t memory_map_id, bool with_guest_ctl1,
                   bool guest, bool with_memory_map_id) override;
    std::uint32_t tlb_probe(std::uint32_t thread, std::uint64_t entry_hi, std::uint64_t& entry_lo0,
                            std::uint64_t& entry_lo1, std::uint64_t& page_mask,
                            std::uint64_t& guest_ctl1, std::uint64_t& memory_map_id,
                            bool with_guest_ctl1, bool guest, bool with_memory_map_id) override;

    // Cache operations over a range, the same loops for both widths (see ejtag_memory_code.h).
    void cache_op(std::uint32_t thread, const address_record& address, std::uint32_t line_size,
                  std::uint32_t op, std::uint32_t count, std::uint32_t flags) override;
    void sync_code_writes(std::uint32_t thread, std::uint64_t start, std::uint64_t end,
                          bool eva) override;
    // Index Store Tag on every way of the lines of [start, end) in both L1 caches.
    void invalidate_cache(std::uint32_t thread, std::uint64_t start, std::uint64_t end, bool eva);
    // For the fast monitor: an uncached kseg0 (Config.K0) made cacheable with the "fast mon
    // cache mode" setting (true when it was changed), and put back.
    bool set_kseg0_cacheable(std::uint32_t thread);
    void restore_kseg0(std::uint32_t thread);
    // The value restore_kseg0 would write back without reading Config first (nullopt when it
    // has none), for code that writes it itself; kseg0_restored then keeps the books as
    // restore_kseg0 would.
    std::optional<std::uint32_t> kseg0_restore_value() const;
    void kseg0_restored();
    std::uint32_t saved_kseg0_mode() const noexcept { return saved_kseg0_mode_; }

    // After a fast write: writes again, one word at a time and each synchronised with the
    // instruction cache as the monitor's stores are, the words that the queued FASTDATA scans
    // left out of place (ejtag_regs::take_fastdata_repairs), first being the address of the
    // download's word 0.
    void repair_fast_write(std::uint32_t thread, std::uint64_t first);

    // Suppresses the non-linear-jump warning while set.
    void set_quiet_jumps(bool on) noexcept { quiet_jumps_ = on; }
    // The quiet-jumps flag for one run, cleared however the run ends.
    class quiet_jumps_scope {
    public:
        explicit quiet_jumps_scope(ejtag_mips& engine) : engine_(engine) {
            engine_.set_quiet_jumps(true);
        }
        ~quiet_jumps_scope() { engine_.set_quiet_jumps(false); }
        quiet_jumps_scope(const quiet_jumps_scope&) = delete;
        quiet_jumps_scope& operator=(const quiet_jumps_scope&) = delete;

    private:
        ejtag_mips& engine_;
    };

    // While one lives, the code the engine runs keeps $1 at the data region, so that every sw
    // through $1 is a processor access the engine serves: the 32-bit engine may then complete
    // such a store in the same wait as the fetch of its instruction.
    class data_region_stores_scope {
    public:
        explicit data_region_stores_scope(ejtag_mips& engine)
            : engine_(engine), was_(engine.data_region_stores_) {
            engine_.data_region_stores_ = true;
        }
        ~data_region_stores_scope() { engine_.data_region_stores_ = was_; }
        data_region_stores_scope(const data_region_stores_scope&) = delete;
        data_region_stores_scope& operator=(const data_region_stores_scope&) = delete;

    private:
        ejtag_mips& engine_;
        bool was_;
    };

    // While one lives, queued runs may load from, store to and run hit cache operations on
    // [first, end), ordinary memory the caller owns (the fast monitor's words), through a base
    // register whose value the code set before the run (see queued_window.h); none where the
    // range is not unmapped memory.
    class queued_ram_scope {
    public:
        queued_ram_scope(ejtag_mips& engine, std::uint64_t first, std::uint64_t end)
            : engine_(engine), was_(engine.queued_ram_) {
            const auto w =
                engine.is_64bit() ? queued_window::width::word64 : queued_window::width::word32;
            engine_.queued_ram_.reset();
            if (queued_window::unmapped_range(first, end, w)) {
                engine_.queued_ram_ = queued_window::ram_window{first, end};
            }
        }
        ~queued_ram_scope() { engine_.queued_ram_ = was_; }
        queued_ram_scope(const queued_ram_scope&) = delete;
        queued_ram_scope& operator=(const queued_ram_scope&) = delete;

    private:
        ejtag_mips& engine_;
        std::optional<queued_window::ram_window> was_;
    };

    // While one lives, the loads and stores of a block transfer of count words from first (as
    // the core computes addresses) may go queued, where the block is cached unmapped memory
    // (queued_window::cached_unmapped_range): a run that falls back loads or stores some of its
    // words again, which ordinary memory does not tell from once. Elsewhere (device registers
    // behind uncached segments, mapped memory) each word is moved once, one access per wait.
    class queued_block_scope {
    public:
        queued_block_scope(ejtag_mips& engine, std::uint64_t first, std::uint32_t count) {
            const std::uint64_t end = first + 4ull * count;
            const auto w =
                engine.is_64bit() ? queued_window::width::word64 : queued_window::width::word32;
            if (queued_window::cached_unmapped_range(first, end, w)) {
                ram_.emplace(engine, first, end);
            }
        }

    private:
        std::optional<queued_ram_scope> ram_;
    };

    // Combined scans: ALL scans (Control, Data and Address together) when the settings and the
    // chain allow.
    bool combined_scans_possible() { return !is_apb_attached(); }
    bool combined_scans_worthwhile();
    bool use_combined_scans();
    // Control has none of DM, PrAcc and VPED.
    bool is_out_of_debug(std::uint32_t thread);
    // is_out_of_debug, or the Address register reads exactly 0xFF200200.
    bool has_left_debug(std::uint32_t thread);
    // Called first by exit_debug. A core that halted by itself (an SDBBP, a breakpoint) between
    // the entry's look and its break request holds that request pending in debug mode, and
    // would take it as soon as it leaves: back in debug mode at once, a stop nobody asked for.
    // Such a request is taken here, before the exit: one DERET, the core back at the debug
    // vector with DEPC where it was, and brought to the start again. False when the core ran
    // on instead (it is out of debug mode, and the exit is done).
    bool take_break_left_pending(std::uint32_t thread);
    void print_all_ecrs();
    // Waits for PrAcc ("pracc timeout"); false on expiry.
    bool wait_for_pracc(std::uint32_t thread, std::uint32_t& control);
    bool poll_pracc(bool combined, std::uint32_t thread, std::uint32_t& control,
                    std::uint32_t& data, std::uint32_t& address);
    // Waits for PrAcc and lets the core go on; fails with "Timeout waiting for PrACC\n".
    void complete_pracc(std::uint32_t thread);

    // The register size of an index for this engine's width.
    std::uint32_t register_size(std::uint32_t index) const {
        return ejtag_register_size(index, is_64bit_);
    }
    virtual std::uint32_t register_list_size(const std::vector<std::uint32_t>& registers) const;
    virtual bool wide_cache_data(std::uint32_t index) const;

    // State shared with the sequence code.
    const std::shared_ptr<ejtag_regs>& regs() const noexcept { return regs_; }
    std::uint32_t soc() const noexcept { return soc_; }
    std::uint32_t core() const noexcept { return core_; }
    bool release6() const noexcept { return release6_; }
    bool is_64bit() const noexcept { return is_64bit_; }
    bool mt_core() const noexcept { return mt_core_; }
    core_part& settings() noexcept { return *settings_; }
    access_clock& clock() noexcept { return *clock_; }
    // The core's descriptor in the target description; null when there is none.
    const tdd::mips_core* descriptor() const;
    std::uint32_t icache_line_size() const noexcept { return icache_line_size_; }
    std::uint32_t icache_sets() const noexcept { return icache_sets_; }
    std::uint32_t icache_ways() const noexcept { return icache_ways_; }
    // Config3 and Config5 of the descriptor (0 when not given).
    std::uint32_t config_word(unsigned select) const;
    // Whether the description gives Config<select> (config_word is 0 for one it does not).
    bool config_given(unsigned select) const;

protected:
    ejtag_mips(const ejtag_engine_setup& setup, bool is_64bit);

    // The service loop's shared checks. A reset or a disabled VPE seen in control fails the
    // sequence (the VPE message names the Control value with log_control). A time-out is
    // forgiven once per sequence on an MT core, after the time-out callback has had its chance:
    // true then.
    void fail_on_reset_or_disabled_vpe(std::uint32_t thread, std::uint32_t control,
                                       bool log_control);
    bool forgive_timeout(std::uint32_t thread, bool& first_timeout);
    [[noreturn]] void fail_pracc_timeout(std::uint32_t thread);
    [[noreturn]] void fail_debug_mode_exited(std::uint32_t thread);
    // An access the core shows again however it is answered has not completed, and a sequence
    // whose accesses never end it has no end: the service loops pass each access they serve
    // through a guard, which fails the sequence as a time-out once the same access (address and
    // direction) has come back for longer than "pracc timeout" with no other between, or once
    // the sequence has served more accesses than any sequence needs.
    class unanswered_access_guard {
    public:
        explicit unanswered_access_guard(ejtag_mips& engine) noexcept : engine_(engine) {}
        void served(std::uint32_t thread, std::uint32_t control, std::uint64_t address);

    private:
        ejtag_mips& engine_;
        std::uint64_t accesses_ = 0;
        std::uint64_t address_ = 0;
        bool store_ = false;
        std::uint64_t repeats_ = 0;
        std::uint64_t first_seen_us_ = 0;
    };
    // Saves $1 in DESAVE, points $1 at the data region and saves $8, $9, DEPC, TCBind (32-bit
    // cores), Debug (with the count stopped when the settings ask), Config and EntryHi in the
    // save area: words on a 32-bit core, doublewords on a 64-bit one. The program's other GPRs
    // go to the data region, and after them the registers of saved_beside_gprs.
    void emit_save_default_regs(Mips32InstructionBuffer& code);
    // A register that the save code stores in the data region after the GPRs (word or
    // doubleword 32 + k for the k-th), so that the first read of it within the halt needs no
    // code: the ones a debugger reads at every stop.
    struct saved_beside_gprs {
        std::uint32_t index;
        // The CP0 register and select (accumulators: none).
        unsigned cp0;
        unsigned select;
        // 64 bits wide on a 64-bit core.
        bool doubleword;
        bool accumulator;
    };
    // Those of this core: Status, Cause, EPC and BadVAddr; HI and LO too where the target
    // description shows a release before 6 and the debug code (of encoding isa) is not
    // nanoMIPS.
    std::vector<saved_beside_gprs> registers_saved_beside_gprs(debug_isa isa) const;
    // Whether the save code's write of Debug may go in the delay slot of the branch that closes
    // it (a core whose branches have delay slots and whose engine feeds that slot in the
    // branch's wait), instead of on its own before the branch.
    virtual bool writes_debug_in_closing_slot() const noexcept { return false; }
    // The way out of debug mode: SYNC, NOP, EHB, NOP, DERET.
    static void emit_deret(Mips32InstructionBuffer& code);
    // An exception taken in debug mode: the core is parked again, Debug and DEPC are read and
    // reported, before_failing runs (between the report and the DEPC restore) and the sequence
    // fails with the report.
    [[noreturn]] void fail_with_debug_mode_exception(std::uint32_t thread,
                                                     const std::function<void()>& before_failing);

    // Control, Data and Address as one ALL scan captured them.
    using access_capture = ejtag_all_capture;
    // A look that changes nothing (ejtag_regs::scan_all: Control neutral, Data read only where
    // a store shows); on a 64-bit engine CONTROL and ADDRESS only (Data left 0).
    access_capture capture_access(std::uint32_t thread);
    // On a 64-bit engine whose registers serve an access in one wait: writes the break request
    // and looks at CONTROL and ADDRESS after it, in that wait, into seen. False where nothing
    // was scanned.
    bool request_and_look_64(std::uint32_t thread, std::optional<access_capture>& seen);
    // Whether enter_debug hands its last capture on: on a 32-bit engine using ALL scans (it
    // polls with them), on a 64-bit engine whose registers look at CONTROL and ADDRESS in one
    // wait with queued scans on.
    bool keeps_entry_capture();
    // setup_debug_start within enter_debug. capture: the core's state as the entry's last scan
    // saw it (empty: not known); on return, the state as the last scan of this step saw it, or
    // empty. The 32-bit engine uses and hands on the capture; by default it is dropped.
    virtual bool setup_entered_debug_start(std::uint32_t thread,
                                           std::optional<access_capture>& capture);
    // Only between the entry's setup and the first scan of the save sequence that follows it:
    // the state the setup's last scan captured, which the sequence starts from instead of
    // capturing it again.
    std::optional<access_capture> entry_capture_;
    // The thread whose last sequence ran to its end and left the core on the pending fetch of
    // the debug-mode start, with nothing scanned or written since (every write of the EJTAG
    // registers, reset, entry and fast transfer forgets it): the next sequence of that thread
    // may queue its first accesses without looking first, checking the fetch in the queue's
    // own captures.
    std::optional<std::uint32_t> parked_at_start_;
    // The threads whose entry into debug mode saw their break request still pending.
    std::set<std::uint32_t> break_left_pending_;
    // The thread and its Debug register as the last resume read it (ack_imprecise_exceptions),
    // until the exit that follows.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> debug_at_resume_;

    std::shared_ptr<ejtag_regs> regs_;
    std::uint32_t soc_;
    std::uint32_t core_;
    bool release6_ = false;
    bool is_64bit_;
    bool mt_core_ = false;
    core_part* settings_;
    std::unique_ptr<core_part> own_settings_;
    const tdd::chain_table* targets_;
    std::function<std::uint32_t()> jtag_clock_;
    access_clock* clock_;
    basic_callback timeout_callback_;
    basic_callback reset_callback_;
    thread_value_callback thread_value_callback_;
    bool quiet_jumps_ = false;
    // See data_region_stores_scope.
    bool data_region_stores_ = false;
    // See queued_ram_scope: the memory, with no register value known.
    std::optional<queued_window::ram_window> queued_ram_;
    bool timeout_callback_armed_ = true;
    // Set while an exception taken in debug mode is being handled.
    bool cleaning_up_ = false;
    bool default_regs_pushed_ = false;
    bool default_regs_popped_ = true;
    // The thread whose registers the last save took.
    std::uint32_t pushed_thread_ = 0;
    // 0 none, 1 loaded in memory, 2 loaded and locked in the instruction cache.
    std::uint32_t fast_monitor_state_ = 0;
    std::uint32_t saved_kseg0_mode_ = 0;
    // Config as set_kseg0_cacheable read it before its change, and whether that read was
    // answered from the save word, until restore_kseg0 writes it back.
    struct changed_config {
        std::uint32_t value = 0;
        bool was_saved = false;
    };
    std::optional<changed_config> changed_config_;
    bool big_endian_ = false;
    std::uint32_t icache_line_size_ = 0;
    std::uint32_t icache_sets_ = 0;
    std::uint32_t icache_ways_ = 0;
};

class ejtag_mips32 : public ejtag_mips {
public:
    explicit ejtag_mips32(const ejtag_engine_setup& setup);
    ~ejtag_mips32() override;

    // Entry, exit and reset.
    bool exit_debug(std::uint32_t thread, bool wait) override;
    void pop_default_regs(std::uint32_t thread) override;
    bool setup_debug_start(std::uint32_t thread) override;
    bool probe_micromips_halfword_order(std::uint32_t thread) override;
    bool probe_nanomips_halfword_order(std::uint32_t thread);
    bool setup_entered_debug_start(std::uint32_t thread,
                                   std::optional<access_capture>& capture) override;
    std::uint32_t fix_up_start_address(std::uint32_t thread);
    void restore_depc(std::uint32_t thread) override;

    // Registers (the rest are ejtag_mips's).
    void write_data_64(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void write_address_64(std::uint32_t, std::uint32_t, std::uint32_t) override {}

    // Memory, caches and TLB.
    std::uint32_t read32(std::uint32_t thread, std::uint32_t address) override;
    std::uint64_t read_trace_word(std::uint32_t thread, bool flag) override;
    void write32(std::uint32_t thread, std::uint32_t address, std::uint32_t value,
                 bool sync_icache) override;
    std::uint64_t read64(std::uint32_t, std::uint64_t) override { return 0; }
    void write64(std::uint32_t, std::uint64_t, std::uint64_t) override {}
    // One chunk of each block transfer.
    void block_read32_(std::uint32_t thread, const address_record& address,
                       std::uint32_t* destination, std::uint32_t count) override;
    void block_write32_(std::uint32_t thread, const address_record& address,
                        const std::uint32_t* source, std::uint32_t count,
                        bool sync_icache) override;
    void block_read32_eva_user_(std::uint32_t thread, const address_record& address,
                                std::uint32_t* destination, std::uint32_t count) override;
    void block_write32_eva_user_(std::uint32_t thread, const address_record& address,
                                 const std::uint32_t* source, std::uint32_t count) override;
    bool read_cache_line(std::uint32_t thread, std::uint64_t address, std::uint32_t line_size,
                         std::uint32_t cache, std::vector<std::uint64_t>& results,
                         std::uint32_t flags, const std::vector<std::uint32_t>& tag_registers,
                         const std::vector<std::uint32_t>& data_registers,
                         std::uint32_t kind) override;
    bool write_cache_line(std::uint32_t thread, std::uint64_t address, std::uint32_t line_size,
                          std::uint32_t cache, const std::vector<std::uint32_t>& tag_registers,
                          const std::vector<std::uint64_t>& tag_values, std::uint32_t flags,
                          const std::vector<std::uint32_t>& data_registers,
                          const std::vector<std::uint64_t>& data_values, std::uint32_t kind,
                          std::uint32_t index_kind) override;

    // The fast monitor.
    bool fast_mode_read(std::uint32_t thread, const address_record& start,
                        const address_record& end, std::uint32_t* destination) override;
    bool fast_mode_write(std::uint32_t thread, const address_record& start,
                         const address_record& end, const std::uint32_t* source) override;
    void restore_fast_stub_ram(std::uint32_t thread) override;
    std::uint32_t* get_fast_monitor_buff() override { return fast_monitor_buffer_.data(); }

    // Sequences.
    // A new, empty buffer of the core's debug-mode encoding.
    std::unique_ptr<Mips32InstructionBuffer> new_instruction_buffer() const override;
    // Serves the context's current code block until the core is back at 0xFF200204.
    void execute(std::uint32_t thread, std::uint32_t ops, std::uint32_t start, bool stop_after_ops,
                 bool deret_pending, bool complete_last);
    // execute(thread, 999999, 0, false, false, true).
    void run_code(std::uint32_t thread);
    // Makes the words the current code block and runs them.
    void run_sequence(std::uint32_t thread, const Mips32InstructionBuffer& code) override;
    debug_context_mips32& get_debug_context() noexcept override { return *context_; }
    // Ends a sequence: a branch back to entry 0 and a NOP.
    static void close_sequence(Mips32InstructionBuffer& code);
    // Ends a sequence that leaves the linear path: a jump back to the debug-mode start through
    // $8, and a NOP.
    void jump_to_start(Mips32InstructionBuffer& code) const;
    // Whether the words served must have their halfwords exchanged.
    bool exchange_halfwords() const noexcept {
        return compressed_isa_ && isa_recorded_ && !halfword_order_;
    }
    debug_isa isa() const noexcept;
    // A MIPS32 core: the delay slot's fetch is fed in the closing branch's wait.
    bool writes_debug_in_closing_slot() const noexcept override;
    // The debug-mode start address, with bit 0 set on a microMIPS core.
    std::uint32_t start_address() const noexcept;
    ejtag_memory_code::chunk_frame memory_frame() const override;

private:
    std::uint32_t begin_execute(std::uint32_t thread, bool combined, std::uint32_t& data,
                                std::uint32_t& address);
    // A fetch about to be completed, as the service loop saw it.
    struct fetch_served {
        std::uint32_t word = 0;
        std::uint32_t address = 0;
        // The code block's start within the code region.
        std::uint32_t start = 0;
        bool deret_pending = false;
        // The run ends after this fetch.
        bool stops_after = false;
        // The fetches the run still completes after this one (0: the next is left pending).
        std::uint32_t served_after = 0;
        // The memory queued runs may reach and the values of $8 and $9 known before this
        // fetch's word runs (null: none).
        const queued_window::ram_window* ram = nullptr;
    };
    // The access a completed fetch is known to bring next, which a blind PrAcc clear in the
    // same wait may complete: the store of a sw through $1, the fetch of a branch's delay slot
    // holding a NOP or the save code's move to Debug (the clear feeds it its word), or the
    // fetch of the word after a move to DESAVE, a LUI or an ORI, which cannot take an exception
    // (the clear feeds it that word).
    struct next_access {
        enum kind_type { none, store, delay_slot, next_fetch };
        kind_type kind = none;
        // The delay slot's or the next fetch's address.
        std::uint32_t address = 0;
        // The store's instruction, or the word the delay slot's or the next fetch is fed.
        std::uint32_t word = 0;
        // Whether an access a clear met (its Control and Address) is one the clear may
        // complete: the access meant, or (where the clear feeds a delay slot or a store its
        // NOP) the debug vector's fetch, which gets the NOP that the debug-mode start feeds
        // there.
        bool allows(std::uint32_t control, std::uint32_t access_address) const;
        // The data the clear is shifted in with.
        std::uint32_t clear_word() const noexcept;
    };
    next_access next_access_of(const fetch_served& fetch);
    // Whether following, the word after the fetch's, is a load a queued run may make within
    // fetch.ram once the fetch's word has run.
    bool starts_ram_window_after(const fetch_served& fetch, std::uint32_t following) const;
    // Completes a fetch (control and data as the stepwise acknowledgement writes them) and
    // clears PrAcc for the access it brings next in the same wait. On return control, data and
    // address hold the access the stepwise path would serve next, as first seen; completed
    // holds, when the clear completed that access already, what the core showed after it (the
    // access is then served without acknowledging it again). False when the registers offer no
    // such call: nothing was done.
    // unseen is set when neither the look after the fetch nor the clear found an access, so
    // that the clear may have completed one that arrived between its capture and its update.
    bool complete_fetch_and_next(std::uint32_t thread, const next_access& next,
                                 std::uint32_t& control, std::uint32_t& data,
                                 std::uint32_t& address, std::optional<access_capture>& completed,
                                 bool& unseen);
    // After a clear completed the access it was meant for unseen (the next access, pending in
    // control, data and address, is not that one): the run goes on as the stepwise path's would.
    // A delay slot's fetch got its NOP from the clear, so only its count is kept; a store's
    // value was lost under the clear's data, so the store is made again, stepwise, before the
    // pending fetch is served (replay_lost_store). False when the pending access cannot follow
    // the one meant: the run fails as before. From then on no fetch is paired on this core: a
    // core slow enough to race a scan once is likely to do so again.
    bool recover_unseen(std::uint32_t thread, const next_access& meant, std::uint32_t& control,
                        std::uint32_t& data, std::uint32_t& address, std::uint32_t& ops,
                        std::uint32_t& previous);
    // Feeds the pending fetch a branch to itself with the lost store's instruction in its delay
    // slot, serves the store (the register still holds the value: the debug code only stored it)
    // and waits for the same fetch to be pending again, all one access per wait.
    void replay_lost_store(std::uint32_t thread, std::uint32_t store_word, std::uint32_t& control,
                           std::uint32_t& data, std::uint32_t& address);

    // A run of fetches of known code served in one wait.
    enum class window_outcome { not_queued, served, fell_back };
    // Serves the pending fetch from first (seen in control) and the instructions that follow it
    // in the code, with their stores, as one queue of ALL scans, then checks every capture in
    // order. The run holds only instructions that are harmless wherever a late access makes the
    // core take one in place of another: stores through $1 to the data region, CP0 reads and
    // bit inserts into $8 and $9 (none of which are in use by the code around it: see
    // plan_window) and SYNC, EHB and NOP; no branch, load or CP0 write, but within the memory
    // ram names (a queued_ram_scope), through a base it knows (see queued_window.h); ram then
    // learns what a run that went as planned left in $8 and $9. served: every capture
    // showed the access planned for it; fell_back: one did not, and the stepwise path must run
    // the code again from rewind_to, the last instruction before the failed access from which
    // nothing the run may have overwritten is needed (the stores seen before it were kept).
    // Either way control, data and address hold the last look and fetches the instructions
    // confirmed. not_queued: nothing was scanned. first_seen: the fetch of first was seen
    // pending (not taken as there without a look), so the run's first word is the core's next.
    window_outcome serve_window(std::uint32_t thread, std::uint32_t start, std::uint32_t first,
                                std::uint32_t ops, std::uint32_t& control, std::uint32_t& data,
                                std::uint32_t& address, std::uint32_t& fetches,
                                std::uint32_t& rewind_to, queued_window::ram_window* ram,
                                bool first_seen);
    // Whether code may go queued: the core has not raced a scan, no DERET is pending, the
    // settings allow it and the code is MIPS32.
    bool queues_code(bool deret_pending);
    // Whether word may start or continue such a run, given the state of the data region.
    bool fits_window(std::uint32_t word) const noexcept;
    // Whether word may start a run: it fits one, or it is a step within ram (when set).
    bool starts_window(std::uint32_t word, const queued_window::ram_window* ram) const noexcept;

    std::unique_ptr<debug_context_mips32> context_;
    // Cleared once a blind clear met an access between a capture and its update.
    bool pairs_fetches_ = true;
    std::vector<std::uint32_t> fast_monitor_buffer_;
    // Where the loaded monitor lies: the setting may name another place by the time it goes.
    std::uint32_t fast_monitor_at_ = 0;
    bool isa_recorded_ = false;
    bool compressed_isa_ = false;
    std::uint32_t nanomips_field_ = 0;
    bool halfword_order_ = false;
    bool fpga_engine_ = false;
    // Built on first use and kept.
    std::unique_ptr<Mips32InstructionBuffer> fast_monitor_code_;
    std::unique_ptr<Mips32InstructionBuffer> pop_default_regs_code_;
    std::unique_ptr<Mips32InstructionBuffer> restore_depc_code_;
    std::unique_ptr<Mips32InstructionBuffer> exit_debug_code_;
    std::unique_ptr<Mips32InstructionBuffer> extra_nop_code_;

    // The fast monitor's internals.
    bool load_fast_stub(std::uint32_t thread);
    void lock_monitor_in_cache(std::uint32_t thread);
    void unlock_monitor_in_cache(std::uint32_t thread);
    const Mips32InstructionBuffer& fast_monitor_code();

    // --- slice E ---
    // Both fast transfers: destination set for a read, source for a write.
    bool fast_transfer(std::uint32_t thread, const address_record& start, const address_record& end,
                       std::uint32_t* destination, const std::uint32_t* source);
    // fast_transfer's work, with the locking setting as it was on entry; Config is restored by
    // the caller when this throws.
    bool transfer_through_monitor(std::uint32_t thread, bool reading, bool locking,
                                  std::uint64_t first, std::uint64_t last,
                                  std::uint32_t* destination, const std::uint32_t* source);
};
