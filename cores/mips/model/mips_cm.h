#pragma once

// The coherence manager of a MIPS multi-core cluster, standing as a core of its SoC so that the
// host reads and writes its trace control block, reads its trace memory and fetches its trace
// configuration text as it does for a processor core. It is not a processor: it has no run
// control, threads, caches, TLB or host channels, and those operations answer harmlessly or are
// refused as for any core without them.
//
// Registers go through the coherence manager's own register context (context_mipscm). Memory
// goes through a map of two regions: the trace control block registers (memory type 31, byte
// addresses 64 to 91) and the trace data (memory type 32, the whole space, read only).
//
// SoCs reached through a debug unit hold the trace control block in the debug segment, which the
// debug unit reaches over its ring bus. There the trace control block registers, named in either
// form (EJTAG TAP or debug segment), are read and written as their debug-segment forms through
// the comms, in register lists and in the register window of memory type 31 alike; the
// configuration text then carries the values the hardware holds. The registers a debug unit
// cannot reach (TCBDATA and the registers behind it but the configuration word, the PC sample
// register in the window) are refused rather than read as zeros. Trace data (memory type 32) is
// what the debug unit's trace funnel delivers.

#include "cores/framework/core.h"
#include "cores/framework/memory/map.h"
#include "cores/soc/core_creation.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/probe/settings_core.h"

#include <cstdint>
#include <memory>

class context;
class settings_manager;
class target_comms;

// Texts of the coherence manager's refusals.
namespace mips_cm_text {
extern const char* const no_channel;        // "No Channel on CM"
extern const char* const trace_data_write;  // "Cannot Write Trace Data Region."
extern const char* const access_failed;     // a comms memory access answered false
extern const char* const trace_config_text; // the layout of the trace configuration text
extern const char* const unreachable;       // a register a debug unit cannot reach
extern const char* const window_words;      // a register window access of part words
} // namespace mips_cm_text

// Memory types and register indexes the coherence manager serves.
namespace mips_cm_layout {
constexpr std::uint8_t tcb_register_space = 31;
constexpr std::uint8_t trace_data_space = 32;
// Byte addresses of the trace control block registers: four per TAP instruction code.
constexpr std::uint64_t tcb_register_first = 64;
constexpr std::uint64_t tcb_register_end = 92;

// The trace control block registers in the two namings.
struct tcb_register_set {
    std::uint32_t config;
    std::uint32_t control[5]; // A to E
};
constexpr tcb_register_set ejtag_registers{7714, {703, 704, 706, 708, 709}};
constexpr tcb_register_set drseg_registers{7710, {7699, 7700, 7708, 7709, 7711}};
// The window's word at byte address 4 * code is the EJTAG TAP register of that instruction
// code, whose index is this plus the code.
constexpr std::uint32_t ejtag_tap_first = 687;
constexpr std::uint32_t control_b = 1;
constexpr std::uint64_t trace_enable = 1;
constexpr std::uint64_t write_registers = 0x80000000u;
} // namespace mips_cm_layout

class mips_cm : public dcl_incapable_core, public settings_core {
public:
    // description: the CM's record in system, where the TCB configuration word is cached (null:
    // the CM keeps a record of its own). system may be null (a SoC reached through EJTAG).
    mips_cm(std::uint32_t soc_number, std::uint32_t core_number,
            std::shared_ptr<target_comms> comms, tdd::chain_table* system,
            tdd::mips_core* description, settings_manager& settings);
    ~mips_cm() override;

    // Whether the SoC is reached through a debug unit (the registers are then the drseg forms).
    bool behind_debug_unit() const;
    const mips_cm_layout::tcb_register_set& tcb_registers() const;
    // The cached TCB configuration word.
    std::uint32_t tcb_config() const { return description_->tcbconfig; }
    memory::map& memory_map() noexcept { return map_; }

    std::uint32_t register_abi() override { return 4; }
    std::uint32_t read_core_config() override { return 0; }
    std::uint32_t thread_count() override { return 1; }
    bool monitor_target(std::uint32_t, bool) override { return true; }
    void reset(std::uint32_t, reset_type, std::uint32_t) override {}
    void suspend(std::uint32_t, std::int32_t) override {}
    std::uint32_t resume(const std::vector<thread_selector>&, bool, bool) override { return 0; }
    core_state get_state(std::uint32_t, std::int32_t, bool) override { return {}; }
    std::uint32_t status_flags() override { return 0; }
    void reset_event_history() override {}
    void prepare_inquiry() override {}

    // The request runs from the address to address + count * size: up to the top of the 32-bit
    // space, and to an end of all ones where it would run past it (refused by the map as
    // misaligned). A buffer too small for the elements is refused (code 3).
    bool read_memory(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t operation_count,
                     std::uint32_t memory_type, std::uint32_t asid, std::uint32_t element_count,
                     std::uint32_t element_size, std::uint64_t address, reply_area buffer) override;
    bool write_memory(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t operation_count,
                      std::uint32_t memory_type, std::uint32_t asid, std::uint32_t element_count,
                      std::uint32_t element_size, std::uint64_t address,
                      request_bytes data) override;
    std::uint16_t read_memory_list(std::uint32_t, request_bytes, reply_area) override { return 0; }
    void write_memory_list(std::uint32_t, request_bytes) override {}
    std::uint32_t read_mod_write(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t, const rmw_operation&, std::uint32_t, std::uint64_t,
                                 std::uint64_t, std::uint64_t, reply_area) override {
        return 0;
    }

    void write_register_list(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                             const register_list_in& registers) override;
    void read_register_list(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                            const register_list_out& registers) override;
    void read_mod_write_registers(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                                  const rmw_operation& operation, std::uint64_t new_value,
                                  std::uint64_t modify_mask, const register_list_out& old_values,
                                  const register_list_out& new_values) override;
    bool access_context(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint16_t,
                        reply_area, bool) override {
        return false;
    }

    void cache_op(std::uint32_t, std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t,
                  std::uint32_t) override {}
    cache_counts read_cache(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t, const cache_flags&, reply_area,
                            std::uint16_t&) override {
        return {};
    }
    void write_cache(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t,
                     request_bytes) override {}
    std::uint32_t get_tc_list(std::uint32_t, reply_area) override { return 0; }
    // Refused: "command not supported".
    tc_status_result get_tc_status(std::uint32_t thread_context) override;
    void tlb_access(std::uint32_t, bool, std::uint32_t, bool, tlb_entry_words&) override {}
    void bind_tc(std::uint32_t, std::uint32_t, std::uint32_t) override {}

    void on_connect_target(std::uint32_t) override {}
    // Fails with code 1 "No Channel on CM".
    channels::channel_manager& channel() override;
    std::uint32_t tap_count() override { return 1; }
    void other_core_reset(reset_type) override {}
    // The five trace control registers (one list read) and the cached configuration word.
    void trace_config_text(std::ostream& out) override;
    void prepare_other_core_reset(reset_type) override {}
    std::uint32_t configure_trace(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint64_t) override {
        return 0;
    }
    void poll_trace(trace_poll_result&) override {}

    void imtr_count(std::uint64_t, imtr_count_result&) override {}
    integer_variant read_register(std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint32_t) override {
        return {};
    }
    void read_var_len_register(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                               std::uint32_t, reply_area, std::uint32_t) override {}
    void write_register(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        const integer_variant&) override {}
    void set_event_callback(core_event_callback) override {}
    // A core of the preceding SoC fired its execution event: a running trace of the coherence
    // manager is stopped (control B written back with its enable bit clear), so that what it
    // captured up to the event is kept.
    void on_linked_core_event() override;

    void flash_device_configure(std::uint32_t, const std::string&, std::uint64_t, std::uint64_t,
                                const std::string&) override {}
    std::uint32_t flash_device_list(std::uint32_t, reply_area) override { return 0; }
    std::uint16_t flash_device_settings(std::uint32_t, const std::string&, reply_area) override {
        return 0;
    }
    void flash_device_remove(std::uint32_t, const std::string&) override {}
    void flash_device_command(std::uint32_t, const std::string&, std::uint32_t, std::uint64_t,
                              std::uint64_t) override {}
    void create_team(std::uint32_t, const std::vector<thread_selector>&, std::int32_t) override {}
    void delete_team(std::uint32_t, std::int32_t, std::uint32_t) override {}

private:
    // Reads (or writes) trace control block registers as 8-byte values for thread 0 through the
    // context.
    void read_tcb(const std::uint32_t* indexes, std::size_t count, std::uint64_t* values);
    void write_tcb(std::uint32_t index, std::uint64_t value);
    void read_tcb_config();
    void add_regions();
    // The register window behind a debug unit: each word through the context as the register of
    // its instruction code.
    void read_window(memory::request& r);
    void write_window(const memory::request& r);

    memory::map map_;
    std::shared_ptr<target_comms> comms_;
    std::unique_ptr<context> context_;
    tdd::chain_table* system_;
    // Used when the factory gives no record.
    tdd::mips_core own_description_;
    tdd::mips_core* description_;
};

// The coherence manager for a request of the core creation. Refuses (code 1) a request without
// a transport or without the session's settings store.
std::shared_ptr<core> make_mips_cm(const core_model_request& request);
