#pragma once

// The SoC handler interface: one object per SoC on the JTAG chain. The target handler keeps
// them in SoC-number order and forwards each target operation to the SoC that owns the
// addressed core, with the SoC's debug-hub position selected for the duration; the SoC checks
// the core number and forwards to the core (core.h). Chain discovery and core creation use the
// chain-facing operations (autodetect_tap, taps_spanned, mux_position, the core list).
//
// SoC handlers are made through make_soc_handler, which calls the factory that the program
// registered. Until one is registered, a placeholder SoC is made: it owns a core list, answers
// the chain-facing operations, forwards what the core interface offers and refuses the rest
// with code 9 "command not supported".
//
// Failures are errors of the server's error model (category 2): code 3 "Invalid Core Number"
// for a core the SoC does not have, code 9 for what the SoC or core cannot do.

#include "cores/framework/core.h"
#include "probe_server/target.h"
#include "probe_server/timer_events.h"

#include <boost/noncopyable.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

class probe_identity;
class settings_manager;
class tap;
namespace tdd {
struct chain_table;
} // namespace tdd

class soc : private boost::noncopyable {
public:
    using core_list = std::vector<std::shared_ptr<core>>;

    virtual ~soc();

    // Chain shape.
    virtual std::uint32_t soc_index() const = 0;
    // Chain TAPs the SoC occupies (1 for a simple SoC).
    virtual std::uint32_t taps_spanned() const = 0;
    // Position behind a MIPS Debug Hub; 0 when the SoC is not behind one.
    virtual std::uint32_t mux_position() const = 0;
    virtual void set_mux_position(std::uint32_t position) = 0;
    // The cores, indexed by core number; core creation appends to it.
    virtual core_list& cores() = 0;

    // Finding the cores. autodetect_tap recognises the SoC's cores at its first TAP and advances
    // the running core number and the count of cores found behind a hub; when recognition fails
    // it puts a placeholder core in their place instead of raising.
    virtual void autodetect_tap(std::uint8_t ir_length, std::int32_t& next_core_number,
                                std::int32_t& hub_core_count) = 0;
    // Replaces the cores by one placeholder core.
    virtual void create_dummy_core(std::uint8_t ir_length, std::uint32_t reason,
                                   std::uint32_t core_number) = 0;
    // Builds the cores from the SoC's row of the chain table.
    virtual void load_table() = 0;
    virtual void release_cores() = 0;
    // One monitoring step; false asks for the chain to be discovered again.
    virtual bool do_idle(operating_mode mode) = 0;

    // Shape and run control.
    // words[0] the SoC's IDCODE, words[1] its number of cores.
    virtual void read_soc_config(std::uint32_t (&words)[2]) = 0;
    virtual void enable_core(std::uint32_t core, std::uint8_t enable) = 0;
    virtual void reset(std::uint32_t core, std::uint32_t thread, reset_type type) = 0;
    // Stops the thread and the other members of its team.
    virtual void suspend(std::uint32_t core, std::uint32_t thread, std::int16_t sub_thread) = 0;
    // Runs the listed threads of this SoC (step count 0) or steps the single listed thread.
    virtual void resume(const std::vector<target_id>& targets, std::uint32_t step_count) = 0;
    // May raise exceptions::core_not_powered.
    virtual void inquiry(std::uint32_t core, std::uint32_t thread, std::int16_t sub_thread,
                         inquiry_result& result) = 0;
    virtual void read_core_config(std::uint32_t core, core_config_record& record) = 0;

    // Memory.
    virtual std::uint16_t read_memory(std::uint32_t core, std::uint32_t thread,
                                      std::uint32_t guest_id, std::uint32_t operation_count,
                                      std::uint32_t memory_type, std::uint32_t asid,
                                      std::uint32_t element_size, std::uint32_t element_count,
                                      std::uint64_t address, reply_area buffer) = 0;
    virtual void write_memory(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                              std::uint32_t operation_count, std::uint32_t memory_type,
                              std::uint32_t asid, std::uint32_t element_size,
                              std::uint32_t element_count, std::uint64_t address,
                              request_bytes data) = 0;
    // Returns the number of result bytes written into the buffer.
    virtual std::uint16_t read_memory_list(std::uint32_t core, std::uint32_t thread,
                                           request_bytes list, reply_area buffer) = 0;
    virtual void write_memory_list(std::uint32_t core, std::uint32_t thread,
                                   request_bytes list) = 0;
    virtual std::uint32_t read_mod_write(std::uint32_t core, std::uint32_t thread,
                                         std::uint32_t guest_id, std::uint32_t operation_count,
                                         std::uint32_t memory_type, std::uint32_t asid,
                                         const rmw_operation& operation, std::uint32_t element_size,
                                         std::uint64_t address, std::uint64_t new_value,
                                         std::uint64_t modify_mask, reply_area buffer) = 0;

    // Registers and contexts.
    virtual void read_register_list(std::uint32_t core, std::uint32_t thread,
                                    std::uint32_t guest_id, std::uint32_t tc_id,
                                    const register_list_out& registers) = 0;
    virtual void write_register_list(std::uint32_t core, std::uint32_t thread,
                                     std::uint32_t guest_id, std::uint32_t tc_id,
                                     const register_list_in& registers) = 0;
    virtual void read_mod_write_registers(std::uint32_t core, std::uint32_t thread,
                                          std::uint32_t guest_id, std::uint32_t tc_id,
                                          const rmw_operation& operation, std::uint64_t new_value,
                                          std::uint64_t modify_mask,
                                          const register_list_out& old_values,
                                          const register_list_out& new_values) = 0;
    virtual std::uint16_t read_context(std::uint32_t core, std::uint32_t thread,
                                       std::uint32_t guest_id, std::uint32_t tc_id,
                                       std::uint32_t context, std::uint16_t context_size,
                                       reply_area buffer) = 0;
    virtual void write_context(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                               std::uint32_t tc_id, std::uint32_t context,
                               std::uint16_t context_size, request_bytes data) = 0;

    // Channels.
    virtual std::uint32_t read_channel(std::uint32_t core, std::uint32_t thread,
                                       std::uint32_t channel_no, std::uint32_t requested,
                                       reply_area buffer) = 0;
    virtual std::uint32_t write_channel(std::uint32_t core, std::uint32_t thread,
                                        std::uint32_t channel_no, std::uint32_t bytes_to_write,
                                        request_bytes data) = 0;
    virtual std::uint32_t channel_space(std::uint32_t core, std::uint32_t thread,
                                        std::uint32_t channel_no) = 0;
    virtual std::uint32_t channel_data_available(std::uint32_t core, std::uint32_t thread,
                                                 std::uint32_t channel_no) = 0;
    virtual int channel_state(std::uint32_t core, std::uint32_t thread) = 0;

    // Caches, TLB and thread contexts.
    virtual void cache_op(std::uint32_t core, std::uint32_t thread, std::uint64_t address,
                          std::uint32_t line_size, std::uint32_t operation, std::uint32_t count,
                          std::uint32_t flags) = 0;
    virtual cache_counts read_cache(std::uint32_t core, std::uint32_t thread, std::uint32_t type,
                                    std::uint32_t start, std::uint32_t count, std::uint32_t ways,
                                    const cache_flags& flags, reply_area buffer,
                                    std::uint16_t& byte_count) = 0;
    virtual void write_cache(std::uint32_t core, std::uint32_t thread, std::uint32_t type,
                             std::uint32_t start, std::uint32_t count, std::uint32_t ways,
                             std::uint32_t tag_count, std::uint32_t data_count,
                             std::uint32_t word_size, std::uint8_t tag_only,
                             request_bytes data) = 0;
    virtual std::uint32_t get_tc_list(std::uint32_t core, std::uint32_t thread,
                                      reply_area buffer) = 0;
    virtual tc_status_result get_tc_status(std::uint32_t core, std::uint32_t thread) = 0;
    virtual void tlb_access(std::uint32_t core, std::uint32_t thread, std::uint32_t index,
                            std::uint8_t read, std::uint8_t guest, std::uint64_t& entrylo0,
                            std::uint64_t& entrylo1, std::uint64_t& entryhi,
                            std::uint64_t& pagemask, std::uint32_t& guestctl1,
                            std::uint32_t& further) = 0;
    virtual void bind_tc(std::uint32_t core, std::uint32_t thread, std::uint32_t tc,
                         std::uint32_t start_address) = 0;
    virtual void reset_event_history(std::uint32_t core, std::uint32_t thread,
                                     std::uint64_t flags) = 0;

    // Trace.
    virtual std::uint32_t configure_trace(std::uint32_t core, std::uint32_t trace_cmd,
                                          std::uint32_t trace_type,
                                          std::uint32_t connection_or_size,
                                          std::uint32_t channel_or_port, std::uint64_t offset) = 0;
    virtual void poll_trace(std::uint32_t core, trace_poll_result& result) = 0;
    virtual void imtr_count(std::uint32_t core, std::uint64_t imtr_num,
                            imtr_count_result& result) = 0;
    // Writes the SoC's trace configuration text.
    virtual void write_trace_config(std::ostream& out) = 0;

    // Command lists and events; each returns the DCL version.
    virtual std::uint32_t dcl_setup_command_list(std::uint32_t core, std::uint32_t thread,
                                                 std::uint32_t dcl_version,
                                                 request_bytes list_word_counts,
                                                 request_bytes command_words,
                                                 std::uint32_t& command_list_id) = 0;
    virtual std::uint32_t dcl_remove_command_list(std::uint32_t core, std::uint32_t thread,
                                                  std::uint32_t dcl_version,
                                                  std::uint32_t command_list_id) = 0;
    virtual std::uint32_t dcl_attach_command_list(std::uint32_t core, std::uint32_t thread,
                                                  std::uint32_t dcl_version,
                                                  std::uint32_t command_list_id,
                                                  std::uint32_t event_id) = 0;
    virtual std::uint32_t dcl_detach_command_list(std::uint32_t core, std::uint32_t thread,
                                                  std::uint32_t dcl_version,
                                                  std::uint32_t command_list_id,
                                                  std::uint32_t event_id) = 0;
    virtual std::uint32_t dcl_setup_timed_event(std::uint32_t core, std::uint32_t thread,
                                                std::uint32_t dcl_version, std::uint32_t period,
                                                std::uint32_t repeat, std::uint32_t& event_id) = 0;
    // Removes that one timed event of the core.
    virtual std::uint32_t dcl_remove_event(std::uint32_t core, std::uint32_t thread,
                                           std::uint32_t dcl_version, std::uint32_t event_id) = 0;
    // Removes every command list and timed event of the core.
    virtual std::uint32_t dcl_flush_all(std::uint32_t core, std::uint32_t thread,
                                        std::uint32_t dcl_version) = 0;
    // Runs the lists attached to the event; true when one ran, false when none did or a run
    // failed (the failure is logged, never raised). A limited timed event counts the runs that
    // answered true.
    virtual bool dcl_run_periodic(std::uint32_t core, std::uint32_t thread,
                                  std::uint32_t event_id) = 0;

    // Teams: the members are all on this SoC. A team number the SoC does not know is ignored.
    virtual void create_team(const std::vector<target_id>& members, std::int32_t team) = 0;
    virtual void delete_team(std::int32_t team) = 0;

    // Flash devices.
    virtual void flash_device_configure(std::uint32_t core, std::uint32_t thread,
                                        const std::string& name, std::uint64_t address,
                                        std::uint64_t size, const std::string& settings) = 0;
    virtual std::uint32_t flash_device_list(std::uint32_t core, std::uint32_t thread,
                                            reply_area buffer) = 0;
    virtual std::uint16_t flash_device_settings(std::uint32_t core, std::uint32_t thread,
                                                const std::string& name, reply_area buffer) = 0;
    virtual void flash_device_remove(std::uint32_t core, std::uint32_t thread,
                                     const std::string& name) = 0;
    virtual void flash_device_command(std::uint32_t core, std::uint32_t thread,
                                      std::uint32_t flash_cmd, std::uint64_t address,
                                      std::uint64_t size) = 0;

protected:
    soc() = default;
};

using soc_list = std::vector<std::shared_ptr<soc>>;

// What a SoC handler is made with. The pointers are not owned: they belong to the probe
// session and outlive the SoC handlers.
struct soc_creation {
    std::uint32_t soc_number = 0;
    probe_identity* services = nullptr;
    std::shared_ptr<tap> jtag;
    timer_event_list* events = nullptr;
    tdd::chain_table* table = nullptr;
    settings_manager* settings = nullptr;
    // The handlers of the SoCs made so far, in SoC-number order.
    const soc_list* socs = nullptr;
    // The target handler's operating mode, read when needed.
    const operating_mode* mode = nullptr;
};

using soc_factory = std::function<std::shared_ptr<soc>(const soc_creation&)>;

// Registers the factory that make_soc_handler calls; an empty function brings back the
// placeholder SoC. Set at start-up (or by a test), before any session exists.
void set_soc_factory(soc_factory factory);

// A new SoC handler for the SoC's row of the chain table; the caller appends it to its list.
std::shared_ptr<soc> make_soc_handler(const soc_creation& creation);

// The SoC that stands in until a real SoC handler is registered.
std::shared_ptr<soc> make_placeholder_soc(const soc_creation& creation);
