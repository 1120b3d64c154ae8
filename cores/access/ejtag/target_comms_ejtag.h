#pragma once

// The debug transport of MIPS cores with classic EJTAG. It owns nothing but the core's EJTAG
// debug engine and turns each transport operation into engine operations: the action codes
// into run control, memory requests by their memory type into block, fast, debug-segment and
// trace transfers, and register lists into runs handed to five register accessors by register
// class (code sequences, EJTAG TAP registers, debug-segment registers, iFlowtrace registers,
// TCB data registers).
//
// The engine moves 32-bit words: a memory request whose byte count is not a multiple of 4 is
// refused with code 3. The caller's buffer is never read or written past its byte count.

#include "cores/access/ejtag/ejtag_engine.h"
#include "cores/access/target_comms.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace ejtag_comms_text {
extern const char* const invalid_memory_type;
extern const char* const tcb_reg_single_read;
extern const char* const read_mod_write_unsupported;
extern const char* const register_index_out_of_range;
extern const char* const unknown_action;
extern const char* const unsupported_callback;
extern const char* const byte_count_not_words;
extern const char* const range_too_long;
extern const char* const tap_register_out_of_range;
} // namespace ejtag_comms_text

// The memory types the comms serves.
namespace ejtag_memory_type {
constexpr std::uint32_t drseg = 1;
constexpr std::uint32_t eva_user = 4;
constexpr std::uint32_t tap_register = 31;
constexpr std::uint32_t trace = 32;
constexpr std::uint32_t trace_second = 33;
// Ordinary memory: 0, 5, 9, 10 and 11.
bool is_ordinary(std::uint32_t type) noexcept;
} // namespace ejtag_memory_type

// The register accessor that serves an index, by register class.
enum class ejtag_register_route {
    none,
    code_sequence,
    ejtag_regs,
    drseg,
    itcb_regs,
    tcbdata_regs,
};
ejtag_register_route ejtag_route_of(std::uint32_t index) noexcept;

class target_comms_ejtag : public target_comms {
public:
    // The register naming ABIs: "o32" and "n64".
    static constexpr std::uint32_t abi_o32 = 6;
    static constexpr std::uint32_t abi_n64 = 9;
    // The register index of the implementation-code register (ejtag_impcode).
    static constexpr std::uint32_t impcode_index = 690;

    // engine must not be null (refused with code 3). is_64bit tells that the engine is the
    // 64-bit one: register sizes and the default ABI follow it.
    target_comms_ejtag(int soc_index, int core_index, comms::scan_chain_state* chain_state,
                       std::shared_ptr<ejtag> engine, bool is_64bit);
    ~target_comms_ejtag() override;

    using target_comms::trace_action;

    int assert_reset(std::uint32_t kind, bool assert) override;
    bool simple_action(std::uint32_t thread, std::uint32_t action) override;
    bool simple_action_enable(std::uint32_t thread, std::uint32_t action, bool enable) override;
    std::uint64_t simple_action_value(std::uint32_t, std::uint32_t, std::uint32_t) override {
        return 0;
    }
    std::uint32_t default_abi() override { return is_64bit_ ? abi_n64 : abi_o32; }

    bool read_mod_wr_reg(std::uint32_t thread, std::uint32_t index, const integer_variant& value,
                         const integer_variant& keep_mask) override;
    // Only the PC-sample register is read this way.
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
    // words: the values of the tag-only registers, then the data words of the line in order.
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
    std::uint32_t impcode_register() override { return impcode_index; }

    int trace_action(std::uint32_t action, std::uint32_t value) override;
    std::optional<std::uint64_t> trace_status(std::uint32_t query) override;
    int trace_command(std::uint32_t command, std::uint32_t* argument) override;

    std::uint32_t get_status() override { return 0; }
    std::uint64_t get_zeljtag_pnp_64() override { return 0; }

    void register_basic_callback(std::uint32_t kind, const basic_callback& callback) override;
    void register_thread_val_callback(std::uint32_t kind,
                                      const thread_value_callback& callback) override;

    ejtag& engine() noexcept { return *engine_; }
    const std::shared_ptr<ejtag>& shared_engine() const noexcept { return engine_; }
    bool is_64bit() const noexcept { return is_64bit_; }
    bool target_info_cached() const noexcept { return target_info_cached_; }

    // What the register accessors work with: the engine, its width, and the per-thread values
    // of the scratch register (a register of the probe, not of the core).
    struct accessor_context {
        ejtag& engine;
        bool is_64bit;
        std::map<std::uint32_t, std::uint32_t>& scratch;
    };

private:
    void log_entry(int level, const char* source) const;
    // Logs under source and raises code 3 "Invalid Memory Type".
    [[noreturn]] void refuse_memory_type(const char* source) const;
    void cache_info_once();
    // Hands the list to the accessors in runs of one class; read or write.
    void route_registers(std::uint32_t thread, const comms::register_list& registers, bool read);

    std::shared_ptr<ejtag> engine_;
    bool target_info_cached_ = false;
    bool is_64bit_;
    std::map<std::uint32_t, std::uint32_t> scratch_;
};
