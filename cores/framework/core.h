#pragma once

// One debuggable unit on a JTAG chain: a processor core, the coherence manager, a block of
// memory-mapped registers, or a placeholder that stands where nothing usable was found. The
// SoC handler of a SoC owns its cores (shared pointers in its core list) and forwards host
// commands to the core they address; chain discovery and core creation ask the cores how many
// chain TAPs they take and start their monitoring. The command-list host, the profilers and the
// trace capture reach cores through the same interface.
//
// Failures are errors of the server's error model: category 2 with code 1 (the operation
// failed), 3 (bad argument) or 9 (not possible now or not supported by this core). Operations
// that answer success as a boolean log why they failed instead of raising.
//
// Buffers are views that carry their size: an implementation never writes past a reply_area's
// capacity nor reads past a request_bytes' size.

#include "foundation/numbers/integer_variant.h"
#include "probe_server/probe/settings_observer.h"
#include "probe_server/target.h"
#include "probe_server/timer_events.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace channels {
class channel_manager;
} // namespace channels

// The state codes that get_state reports (the probe protocol's status codes).
namespace core_state_code {
constexpr std::uint8_t running = 0;
constexpr std::uint8_t stopped = 1;
constexpr std::uint8_t halted_by_probe = 2;
constexpr std::uint8_t single_stepped = 3;
constexpr std::uint8_t exception = 4;
constexpr std::uint8_t memory_fault = 5;
constexpr std::uint8_t sw_break = 6;
constexpr std::uint8_t hw_break = 7;
constexpr std::uint8_t expected_reset = 8;
constexpr std::uint8_t unexpected_reset = 9;
constexpr std::uint8_t soft_reset = 10;
constexpr std::uint8_t running_no_debug = 11;
constexpr std::uint8_t in_reset = 12;
constexpr std::uint8_t core_offline = 13;
constexpr std::uint8_t target_offline = 14;
constexpr std::uint8_t pyrn_locked_up = 15;
constexpr std::uint8_t target_not_ready = 16;
constexpr std::uint8_t vpe_has_no_tcs = 17;
constexpr std::uint8_t powered_off = 18;
constexpr std::uint8_t debugging_disabled = 19;
constexpr std::uint8_t thread_offline = 20;
} // namespace core_state_code

// What get_state reports of one thread.
struct core_state {
    std::uint8_t state = core_state_code::running;
    // Halt details of the core model (bits 1 and 2 set: no program counter is reported).
    std::uint32_t detail_1 = 0;
    std::uint32_t detail_2 = 0;
    // Where the state reports one, else 0.
    std::uint64_t pc = 0;
};

// Why a placeholder core exists.
namespace placeholder_kind {
constexpr std::uint32_t core_disabled = 0;
constexpr std::uint32_t autodetect_failed = 1;
constexpr std::uint32_t no_taps = 2;
constexpr std::uint32_t register_block = 3;
constexpr std::uint32_t listed_as_ignored = 4;
constexpr std::uint32_t creation_failed = 5;
constexpr std::uint32_t no_oci_cores = 6;
constexpr std::uint32_t no_apb_cores = 7;
constexpr std::uint32_t apb_register_block = 8;
} // namespace placeholder_kind

// Texts of the core framework's own refusals.
namespace core_text {
// Code 9: an operation this core does not offer.
extern const char* const not_supported;
// Code 1: channel() of a core without host channels.
extern const char* const no_channel;
} // namespace core_text

// One hardware thread: SoC, core, thread and thread context (-1, that is 0xFFFF, for none).
using thread_selector = target_id;

// The entry words of one TLB entry, read or written by tlb_access.
struct tlb_entry_words {
    std::uint64_t entrylo0 = 0;
    std::uint64_t entrylo1 = 0;
    std::uint64_t entryhi = 0;
    std::uint64_t pagemask = 0;
    std::uint32_t guestctl1 = 0;
    std::uint32_t further = 0;
};

// What a core calls on its execution events.
using core_event_callback = std::function<void()>;

// Event ids of command lists: run at once, and the idle event of every idle step.
namespace dcl_event {
constexpr std::int32_t run_now = -1;
constexpr std::int32_t idle = -2;
} // namespace dcl_event

class core : private boost::noncopyable {
public:
    // Releases what the core owns.
    virtual ~core();

    // The register-table scheme that sizes registers (MIPS32 cores 6, Korva cores 3).
    virtual std::uint32_t register_abi() = 0;
    // The target's endianness code: 1 for big-endian.
    virtual std::uint32_t read_core_config() = 0;
    // The number of hardware threads.
    virtual std::uint32_t thread_count() = 0;
    // One monitoring step; false when the SoC must be discovered again.
    virtual bool monitor_target(std::uint32_t core_power_bit, bool idle_step_running) = 0;
    virtual void reset(std::uint32_t thread, reset_type type, std::uint32_t core_number) = 0;
    virtual void suspend(std::uint32_t thread, std::int32_t option) = 0;
    // The number of threads left prepared for a synchronised team start.
    virtual std::uint32_t resume(const std::vector<thread_selector>& targets, bool step,
                                 bool prepare_only) = 0;
    virtual core_state get_state(std::uint32_t thread, std::int32_t tc_id, bool full) = 0;
    virtual std::uint32_t status_flags() = 0;
    virtual void reset_event_history() = 0;
    virtual void prepare_inquiry() = 0;

    // Memory. The buffer holds element_count elements of element_size bytes each, in host
    // order; an access whose elements do not fit the buffer is refused.
    virtual bool read_memory(std::uint32_t thread, std::uint32_t guest_id,
                             std::uint32_t operation_count, std::uint32_t memory_type,
                             std::uint32_t asid, std::uint32_t element_count,
                             std::uint32_t element_size, std::uint64_t address,
                             reply_area buffer) = 0;
    virtual bool write_memory(std::uint32_t thread, std::uint32_t guest_id,
                              std::uint32_t operation_count, std::uint32_t memory_type,
                              std::uint32_t asid, std::uint32_t element_count,
                              std::uint32_t element_size, std::uint64_t address,
                              request_bytes data) = 0;
    // Returns the number of result bytes written into the results.
    virtual std::uint16_t read_memory_list(std::uint32_t thread, request_bytes list,
                                           reply_area results) = 0;
    virtual void write_memory_list(std::uint32_t thread, request_bytes list) = 0;
    // Returns the number of result bytes (old and read-back values) written into the buffer.
    virtual std::uint32_t read_mod_write(std::uint32_t thread, std::uint32_t guest_id,
                                         std::uint32_t operation_count, std::uint32_t memory_type,
                                         std::uint32_t asid, const rmw_operation& operation,
                                         std::uint32_t element_size, std::uint64_t address,
                                         std::uint64_t new_value, std::uint64_t modify_mask,
                                         reply_area buffer) = 0;

    // Registers and contexts.
    virtual void write_register_list(std::uint32_t thread, std::uint32_t guest_id,
                                     std::uint32_t tc_id, const register_list_in& registers) = 0;
    virtual void read_register_list(std::uint32_t thread, std::uint32_t guest_id,
                                    std::uint32_t tc_id, const register_list_out& registers) = 0;
    virtual void read_mod_write_registers(std::uint32_t thread, std::uint32_t guest_id,
                                          std::uint32_t tc_id, const rmw_operation& operation,
                                          std::uint64_t new_value, std::uint64_t modify_mask,
                                          const register_list_out& old_values,
                                          const register_list_out& new_values) = 0;
    // Reads the context into the buffer, or writes it from the buffer (read false; the buffer
    // is then not changed). size is the context's size in bytes.
    virtual bool access_context(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                                std::uint32_t context, std::uint16_t size, reply_area buffer,
                                bool read) = 0;

    // Caches, thread contexts and the TLB.
    virtual void cache_op(std::uint32_t thread, std::uint64_t address, std::uint32_t line_size,
                          std::uint32_t operation, std::uint32_t count, std::uint32_t flags) = 0;
    virtual cache_counts read_cache(std::uint32_t core_number, std::uint32_t thread,
                                    std::uint32_t type, std::uint32_t start, std::uint32_t count,
                                    std::uint32_t ways, const cache_flags& flags, reply_area buffer,
                                    std::uint16_t& byte_count) = 0;
    virtual void write_cache(std::uint32_t core_number, std::uint32_t thread, std::uint32_t type,
                             std::uint32_t start, std::uint32_t count, std::uint32_t ways,
                             std::uint32_t tag_count, std::uint32_t data_count,
                             std::uint32_t word_size, std::uint8_t tag_only,
                             request_bytes data) = 0;
    // Returns the number of thread contexts listed.
    virtual std::uint32_t get_tc_list(std::uint32_t thread, reply_area buffer) = 0;
    virtual tc_status_result get_tc_status(std::uint32_t thread_context) = 0;
    virtual void tlb_access(std::uint32_t thread, bool read, std::uint32_t index, bool guest,
                            tlb_entry_words& entry) = 0;
    virtual void bind_tc(std::uint32_t thread, std::uint32_t thread_context,
                         std::uint32_t start_address) = 0;

    virtual void on_connect_target(std::uint32_t option) = 0;
    // The core's host channels; a core without them fails with code 1.
    virtual channels::channel_manager& channel() = 0;
    // How many chain TAPs the core occupies.
    virtual std::uint32_t tap_count() = 0;
    // Another core of the SoC has just been reset.
    virtual void other_core_reset(reset_type type) = 0;
    // Writes the core's trace configuration text.
    virtual void trace_config_text(std::ostream& out) = 0;
    // Another core of the SoC is about to be reset.
    virtual void prepare_other_core_reset(reset_type type) = 0;
    virtual std::uint32_t configure_trace(std::uint32_t trace_cmd, std::uint32_t trace_type,
                                          std::uint32_t connection_or_size,
                                          std::uint32_t channel_or_port, std::uint64_t offset) = 0;
    virtual void poll_trace(trace_poll_result& result) = 0;

    // Command lists: every operation takes the thread and the DCL version flag first. Event ids
    // are dcl_event values or the negative ids of timed events.
    virtual bool dcl_setup_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                        const std::vector<std::uint32_t>& words,
                                        std::uint32_t& list_id) = 0;
    virtual bool dcl_remove_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                         std::uint32_t list_id) = 0;
    virtual bool dcl_attach_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                         std::uint32_t list_id, std::int32_t event_id) = 0;
    virtual bool dcl_detach_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                         std::uint32_t list_id, std::int32_t event_id) = 0;
    // Forgets every list and attachment of the thread and its timed events in the list. Cores
    // without command lists return the version unchanged.
    virtual std::uint32_t dcl_flush_all(std::uint32_t thread, std::uint32_t dcl_version,
                                        timer_event_list& timers) = 0;
    virtual bool dcl_remove_event(std::uint32_t thread, std::uint32_t dcl_version,
                                  std::int32_t event_id) = 0;
    // period in microseconds; the id of the new timed event (or the idle event) is returned in
    // event_id.
    virtual bool dcl_setup_timed_event(std::uint32_t thread, std::uint32_t dcl_version,
                                       std::uint32_t period, std::uint32_t value,
                                       std::int32_t& event_id, timer_event_list& timers) = 0;
    // Runs the lists attached to the event on every thread; true when one ran.
    virtual bool dcl_run_periodic(std::int32_t event_id) = 0;
    // Runs one stored list; returns its result.
    virtual integer_variant dcl_run(std::uint32_t thread, std::uint32_t list_id,
                                    std::int32_t event_id) = 0;

    virtual void imtr_count(std::uint64_t imtr_num, imtr_count_result& result) = 0;

    // Single registers by register id.
    virtual integer_variant read_register(std::uint32_t thread, std::uint32_t guest_id,
                                          std::uint32_t tc_id, std::uint32_t register_id) = 0;
    // size bytes of the register into the buffer.
    virtual void read_var_len_register(std::uint32_t thread, std::uint32_t guest_id,
                                       std::uint32_t tc_id, std::uint32_t register_id,
                                       std::uint32_t size, reply_area buffer,
                                       std::uint32_t options) = 0;
    virtual void write_register(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                                std::uint32_t register_id, const integer_variant& value) = 0;

    // Events: the core calls the callback on its execution events; on_linked_core_event tells
    // it that a core of the preceding SoC fired its callback.
    virtual void set_event_callback(core_event_callback callback) = 0;
    virtual void on_linked_core_event() = 0;

    // Flash devices on the core's memory map.
    virtual void flash_device_configure(std::uint32_t thread, const std::string& name,
                                        std::uint64_t address, std::uint64_t size,
                                        const std::string& options) = 0;
    // Returns the number of devices listed.
    virtual std::uint32_t flash_device_list(std::uint32_t thread, reply_area buffer) = 0;
    // Returns the number of bytes written into the buffer.
    virtual std::uint16_t flash_device_settings(std::uint32_t thread, const std::string& name,
                                                reply_area buffer) = 0;
    virtual void flash_device_remove(std::uint32_t thread, const std::string& name) = 0;
    virtual void flash_device_command(std::uint32_t thread, const std::string& name,
                                      std::uint32_t command, std::uint64_t address,
                                      std::uint64_t size) = 0;

    // Teams of threads that start together.
    virtual void create_team(std::uint32_t thread, const std::vector<thread_selector>& members,
                             std::int32_t team) = 0;
    virtual void delete_team(std::uint32_t thread, std::int32_t team,
                             std::uint32_t core_number) = 0;

    // Does nothing, in every core kind.
    virtual void no_op_hook(void*) {}

protected:
    core() = default;
};

// The base of cores that do not host command lists: the command-list operations refuse with
// code 9 "command not supported", except dcl_flush_all (returns the version unchanged) and
// dcl_run_periodic (nothing ran to fail: true).
class dcl_incapable_core : public core {
public:
    bool dcl_setup_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                const std::vector<std::uint32_t>& words,
                                std::uint32_t& list_id) override;
    bool dcl_remove_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                 std::uint32_t list_id) override;
    bool dcl_attach_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                 std::uint32_t list_id, std::int32_t event_id) override;
    bool dcl_detach_command_list(std::uint32_t thread, std::uint32_t dcl_version,
                                 std::uint32_t list_id, std::int32_t event_id) override;
    std::uint32_t dcl_flush_all(std::uint32_t thread, std::uint32_t dcl_version,
                                timer_event_list& timers) override;
    bool dcl_remove_event(std::uint32_t thread, std::uint32_t dcl_version,
                          std::int32_t event_id) override;
    bool dcl_setup_timed_event(std::uint32_t thread, std::uint32_t dcl_version,
                               std::uint32_t period, std::uint32_t value, std::int32_t& event_id,
                               timer_event_list& timers) override;
    bool dcl_run_periodic(std::int32_t event_id) override;
    integer_variant dcl_run(std::uint32_t thread, std::uint32_t list_id,
                            std::int32_t event_id) override;

protected:
    dcl_incapable_core() = default;
};

// Delivers one setting change to a core's settings observer: setting numbers 0 to 79 reach the
// observer's notification of that number (boolean settings as 0 or 1, the others unchanged);
// larger numbers change nothing. Errors of the notification pass on.
inline void notify_setting_change(settings_observer& observer, std::uint32_t setting,
                                  std::uint32_t value) {
    notify_setting(observer, setting, value);
}
