#pragma once

// The debug transport of a MIPS core model as the model sees it: every call goes on to the
// core's own transport, but the values read of a halted thread's program registers are kept, so
// that reading them again within the same halt costs no scan.
//
// The answer that a thread is halted (is_running false) is kept the same way: a thread leaves
// debug mode only when told to run or by a reset, and the check for a reset (did_reset_occur)
// always goes to the target.
//
// What is kept: the general registers, HI and LO, the PC, the FPU, DSP and MSA registers, and a
// few CP0 registers that only instructions change (Status, BadVAddr, EPC, ErrorEPC, TCBind,
// SRSCtl, PRId, EBase, CMGCRBase, Config0 to Config5). Registers that change on their own while a
// thread is halted (Count, Random, Cause, the debug registers, everything outside the core) are
// never kept.
//
// On a core with a local throttle the core model lifts the freeze of a halted thread around each
// command and sets it again after: the lifting is held back until something goes to the target
// other than a status query, so a command answered from kept values costs neither.
//
// When the kept values are forgotten (for every thread):
// - any run control, reset or other action on the target, except the pure queries and the local
//   throttle (the freeze of a halted thread and its lifting, which run none of its program), and
//   a query that finds the thread running, reset or powered down, or a throttle change that fails;
// - a reset or time-out reported by the transport;
// - any register write other than of general registers 1 to 31 (whose new values are kept
//   instead: a write of another register may change more than itself, or not read back as
//   written) and of the probe's scratch register (outside the thread), any read-modify-write of
//   a register, any per-TC write;
// - memory writes, cache, TLB and trace operations, and a memory read that fails;
// - forget() by the core model, which calls it where it learns of a reset another way.

#include "cores/access/target_comms.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

class register_keeping_comms : public target_comms {
public:
    explicit register_keeping_comms(std::shared_ptr<target_comms> inner);
    ~register_keeping_comms() override;

    // Whether a value read of the register may be kept within a halt.
    static bool keepable(std::uint32_t index) noexcept;
    // Whether a write of the register leaves exactly the written value in it and nothing else
    // changed, so that the written value can be kept.
    static bool written_value_kept(std::uint32_t index) noexcept;
    // Whether the register lies outside the thread's state, so that writing it changes no
    // register of the thread.
    static bool outside_thread(std::uint32_t index) noexcept;

    // Drops every kept value.
    void forget() noexcept { drop(); }
    // How many values are kept (all threads).
    std::size_t kept_count() const noexcept { return store_->kept.size(); }

    int assert_reset(std::uint32_t kind, bool assert) override;
    bool simple_action(std::uint32_t thread, std::uint32_t action) override;
    bool simple_action_enable(std::uint32_t thread, std::uint32_t action, bool enable) override;
    std::uint64_t simple_action_value(std::uint32_t thread, std::uint32_t action,
                                      std::uint32_t value) override;
    std::uint32_t default_abi() override;
    bool read_mod_wr_reg(std::uint32_t thread, std::uint32_t index, const integer_variant& value,
                         const integer_variant& keep_mask) override;
    void read_var_len_reg(std::uint32_t thread, std::uint32_t index, std::uint32_t bits,
                          std::uint32_t* buffer, std::uint32_t count) override;
    void read_register_list(std::uint32_t thread, comms::register_list& registers) override;
    void write_register_list(std::uint32_t thread, const comms::register_list& registers) override;
    void read_tc_register_list(std::uint32_t thread, std::uint32_t first_tc,
                               comms::register_list& registers, std::uint32_t tc_count) override;
    void write_tc_register_list(std::uint32_t thread, std::uint32_t tc,
                                const comms::register_list& registers) override;
    bool read_mod_wr_tc_reg(std::uint32_t thread, std::uint32_t tc, std::uint32_t index,
                            const integer_variant& value,
                            const integer_variant& keep_mask) override;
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
    void scan_fdc(std::uint32_t thread, std::uint32_t channel, std::uint32_t& tx_word,
                  std::uint32_t& rx_word, bool no_tx, bool& rx_valid, bool rx_wanted,
                  bool& tx_blocked, std::uint32_t& rx_channel) override;
    std::uint32_t tlb_probe(std::uint32_t thread, const integer_variant& entry_hi,
                            integer_variant& entry_lo0, integer_variant& entry_lo1,
                            integer_variant& page_mask, integer_variant& guest_ctl1,
                            integer_variant& memory_map_id, bool with_guest_ctl1, bool guest_tlb,
                            bool with_memory_map_id) override;
    void sync_code_writes(std::uint32_t thread, std::uint64_t start, std::uint64_t end,
                          std::uint32_t address_kind, std::uint32_t unused, bool flag) override;
    std::uint32_t* get_fast_monitor_buff(std::uint32_t thread) override;
    std::uint32_t impcode_register() override;
    using target_comms::trace_action;
    int trace_action(std::uint32_t action, std::uint32_t value) override;
    std::optional<std::uint64_t> trace_status(std::uint32_t query) override;
    int trace_command(std::uint32_t command, std::uint32_t* argument) override;
    std::uint32_t get_status() override;
    std::uint64_t get_zeljtag_pnp_64() override;
    void register_basic_callback(std::uint32_t kind, const basic_callback& callback) override;
    void register_thread_val_callback(std::uint32_t kind,
                                      const thread_value_callback& callback) override;

private:
    struct kept_value {
        std::uint32_t size = 0;
        std::array<std::uint32_t, 4> words{};
    };
    using key = std::pair<std::uint32_t, std::uint32_t>; // thread, register index

    // Runs an operation that may change registers: the kept values are dropped before it (so a
    // failure leaves none) and after it (so a callback run inside cannot leave stale ones).
    template <typename Operation>
    auto changing(Operation&& operation) -> decltype(operation());
    // Runs an operation that changes no register, but whose answer (changed_when) or exception
    // tells that the thread may have changed: then the kept values are dropped.
    template <typename Operation>
    bool answering(Operation&& operation, bool changed_when);

    // Shared with the callbacks handed to the transport, which may outlive this object.
    struct store {
        std::map<key, kept_value> kept;
        // Threads found halted: a thread leaves debug mode only when told to or by a reset.
        std::set<std::uint32_t> halted;
        // Counts the drops, so that a read during which one happened keeps nothing of it.
        std::uint64_t generation = 0;
        void drop() noexcept {
            kept.clear();
            halted.clear();
            ++generation;
        }
    };

    void drop() noexcept { store_->drop(); }
    // The transport, once every held-back lifting of a freeze has been passed on to it.
    target_comms& target();
    void keep(std::uint32_t thread, const comms::register_list& registers, std::size_t i);

    std::shared_ptr<target_comms> inner_;
    std::shared_ptr<store> store_ = std::make_shared<store>();
    // Threads whose freeze the core model lifted, not yet passed on to the transport.
    std::set<std::uint32_t> unfreezing_;
};
