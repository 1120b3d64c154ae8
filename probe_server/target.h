#pragma once

// The operations through which the probe command handler and the periodic timer events drive
// the hardware behind a probe: one JTAG chain with its SoCs, cores and threads. Every host
// command that concerns the target becomes one call of one operation; the command handler
// unpacks the request into plain values and hands over views of the request and reply buffers.
//
// Every view of a buffer carries its size: the request bytes are only those the host sent, and
// the reply area ends where the reply buffer does, so an implementation never has to trust a
// count taken from the command. Failures are raised as exceptions of the server's error model
// (probe_server/server_exception.h); the command handler turns them into error replies.

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// The selector of one target.
struct target_id {
    std::uint32_t soc = 0;
    std::uint32_t core = 0;
    std::uint16_t thread = 0;     // 0 to 127
    std::int16_t sub_thread = -1; // the request's second thread selector; -1 when it names none
};

bool operator==(const target_id& a, const target_id& b);
bool operator!=(const target_id& a, const target_id& b);
// By soc, core, thread, then sub_thread compared as unsigned 16 bits, so -1 sorts last.
bool operator<(const target_id& a, const target_id& b);

enum class operating_mode : std::uint32_t {
    uncommitted = 0, // no target description yet
    autodetect = 1,  // the SoCs were found by chain discovery
    table = 2,       // the SoCs were built from a loaded target detection data table
    scan_only = 3,   // raw JTAG scans only
};

enum class reset_type : std::uint32_t {
    probe = 0,
    soft = 1,
    hard_run = 2,
    hard_halt = 3,
    hard_auto = 4,
    hard_all_halt = 5,
    hard_all_run = 6,
    tap_both = 7,
    tap_async = 8,
    tap_sync = 9,
};

// The name that log lines print; any other value prints as
// "<unknown value for reset_type : xxxxxxxx>".
std::string reset_type_text(reset_type type);
// Types that reset the TAPs only (they go to tap_reset, the others to reset).
bool is_tap_reset(reset_type type);

// What inquiry reports of one thread.
struct inquiry_result {
    std::uint64_t pc = 0;
    std::uint64_t status = 0;
    std::uint64_t status_data = 0;
    bool reset_occurred = false;
    bool target_powered_off = false;
    std::uint32_t flags_low = 0;
    std::uint32_t flags_high = 0; // 30 bits used
    std::array<std::uint8_t, 32> further{};
};

// Team number (from 0) to its members in the order they were given.
using team_map = std::map<std::int32_t, std::vector<target_id>>;

// Bytes of the received request.
struct request_bytes {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

// Room in the reply for the target to write into.
struct reply_area {
    std::uint8_t* data = nullptr;
    std::size_t capacity = 0;
};

// The decoded operation word of the read-modify-write commands.
struct rmw_operation {
    std::uint8_t restore = 0;
    std::uint8_t new_values = 0;
    std::uint8_t old_values = 0;
    std::uint8_t op = 0;
    std::uint8_t atomic = 0;
    std::uint32_t unused_bits = 0;
};

// Register entries of a register command (8 bytes each: register number and value size, both
// little-endian) and the area that holds or receives their values.
struct register_list_out {
    request_bytes entries;
    reply_area values;
};
struct register_list_in {
    request_bytes entries;
    request_bytes values;
};

// Byte order per kind of data: 1 big-endian, anything else little-endian.
struct core_config_record {
    std::uint32_t command = 1;
    std::uint32_t memory_data = 1;
    std::uint32_t register_data = 1;
    std::uint32_t variable_params = 1;
    std::uint32_t channel_data = 1;
    std::uint32_t target = 1;
    std::uint8_t unused_bits = 0;
};

struct cache_flags {
    std::uint8_t eva = 0;
    std::uint8_t skip_invalid = 0;
    std::uint8_t tag_only = 0;
    std::uint8_t unused_bits = 0;
};

struct cache_counts {
    std::uint32_t tag_count = 0;
    std::uint32_t data_count = 0;
    std::uint32_t word_size = 0;
};

struct tc_status_result {
    std::uint32_t mvpcontrol = 0;
    std::vector<std::array<std::uint8_t, 32>> entries;
};

struct trace_poll_result {
    std::uint32_t trace_status = 0;
    std::uint64_t data_count = 0;
};

struct imtr_count_result {
    std::uint64_t imtr_rec = 0;
    std::uint32_t offset = 0;
};

class target {
public:
    virtual ~target();

    // Chain, table and settings.
    virtual void autodetect(const std::vector<std::uint8_t>& ir_lengths) = 0;
    // Writes the current target detection data table; returns the bytes written.
    virtual std::uint32_t probe(reply_area buffer) = 0;
    virtual void load_table(request_bytes table) = 0;
    virtual std::string read_setting_list(bool include_values) = 0;
    virtual std::uint32_t read_setting(const target_id& id, int scope, const std::string& name) = 0;
    virtual void write_setting(const target_id& id, int scope, const std::string& name,
                               std::uint32_t value) = 0;
    virtual operating_mode get_mode() = 0;
    virtual void enable_core(const target_id& id, bool enable) = 0;

    // JTAG and reset. The IR and DR areas hold at least (bit count + 7) / 8 bytes.
    virtual void tap_reset(reset_type type) = 0;
    virtual void jtag_scan(std::uint32_t ir_bits, request_bytes ir_in, reply_area ir_out,
                           std::uint32_t dr_bits, request_bytes dr_in, reply_area dr_out) = 0;
    virtual void reset(const target_id& id, reset_type type) = 0;

    // Run control.
    virtual void suspend(const std::vector<target_id>& targets) = 0;
    // A step count of 0 runs the targets.
    virtual void resume(const std::vector<target_id>& targets, std::uint32_t step_count) = 0;
    virtual void inquiry(const target_id& id, inquiry_result& result) = 0;

    // Memory.
    virtual std::uint16_t read_memory(const target_id& id, std::uint32_t guest_id,
                                      std::uint32_t operation_count, std::uint32_t memory_type,
                                      std::uint32_t asid, std::uint32_t element_size,
                                      std::uint32_t element_count, std::uint64_t address,
                                      reply_area buffer) = 0;
    virtual void write_memory(const target_id& id, std::uint32_t guest_id,
                              std::uint32_t operation_count, std::uint32_t memory_type,
                              std::uint32_t asid, std::uint32_t element_size,
                              std::uint32_t element_count, std::uint64_t address,
                              request_bytes data) = 0;
    // Returns the number of result bytes written into the buffer.
    virtual std::uint16_t read_memory_list(const target_id& id, request_bytes list,
                                           reply_area buffer) = 0;
    virtual void write_memory_list(const target_id& id, request_bytes list) = 0;
    virtual std::uint32_t read_mod_write(const target_id& id, std::uint32_t guest_id,
                                         std::uint32_t operation_count, std::uint32_t memory_type,
                                         std::uint32_t asid, const rmw_operation& operation,
                                         std::uint32_t element_size, std::uint64_t address,
                                         std::uint64_t new_value, std::uint64_t modify_mask,
                                         reply_area buffer) = 0;

    // Registers and contexts.
    virtual void read_register_list(const target_id& id, std::uint32_t guest_id,
                                    std::uint32_t tc_id, const register_list_out& registers) = 0;
    virtual void write_register_list(const target_id& id, std::uint32_t guest_id,
                                     std::uint32_t tc_id, const register_list_in& registers) = 0;
    virtual void read_mod_write_registers(const target_id& id, std::uint32_t guest_id,
                                          std::uint32_t tc_id, const rmw_operation& operation,
                                          std::uint64_t new_value, std::uint64_t modify_mask,
                                          const register_list_out& old_values,
                                          const register_list_out& new_values) = 0;
    virtual std::uint16_t read_context(const target_id& id, std::uint32_t guest_id,
                                       std::uint32_t tc_id, std::uint32_t context,
                                       std::uint16_t context_size, reply_area buffer) = 0;
    virtual void write_context(const target_id& id, std::uint32_t guest_id, std::uint32_t tc_id,
                               std::uint32_t context, std::uint16_t context_size,
                               request_bytes data) = 0;

    // Channels.
    virtual std::uint32_t read_channel(const target_id& id, std::uint32_t channel_no,
                                       std::uint32_t requested, reply_area buffer) = 0;
    virtual std::uint32_t write_channel(const target_id& id, std::uint32_t channel_no,
                                        std::uint32_t bytes_to_write, request_bytes data) = 0;
    virtual std::uint32_t channel_space(const target_id& id, std::uint32_t channel_no) = 0;
    virtual std::uint32_t channel_data_available(const target_id& id, std::uint32_t channel_no) = 0;
    virtual int channel_state(const target_id& id) = 0;

    // System shape.
    virtual void read_system_config(std::uint32_t& soc_count) = 0;
    virtual void read_soc_config(const target_id& id, std::uint32_t (&words)[2]) = 0;
    virtual void read_core_config(const target_id& id, core_config_record& record) = 0;

    // Caches, TLB and thread contexts.
    virtual void cache_op(const target_id& id, std::uint64_t address, std::uint32_t line_size,
                          std::uint32_t operation, std::uint32_t count, std::uint32_t flags) = 0;
    virtual cache_counts read_cache(const target_id& id, std::uint32_t type, std::uint32_t start,
                                    std::uint32_t count, std::uint32_t ways,
                                    const cache_flags& flags, reply_area buffer,
                                    std::uint16_t& byte_count) = 0;
    virtual void write_cache(const target_id& id, std::uint32_t type, std::uint32_t start,
                             std::uint32_t count, std::uint32_t ways, std::uint32_t tag_count,
                             std::uint32_t data_count, std::uint32_t word_size,
                             std::uint8_t tag_only, request_bytes data) = 0;
    virtual std::uint32_t get_tc_list(const target_id& id, reply_area buffer) = 0;
    virtual tc_status_result get_tc_status(const target_id& id) = 0;
    virtual void tlb_access(const target_id& id, std::uint32_t index, bool read, bool guest,
                            std::uint64_t& entrylo0, std::uint64_t& entrylo1,
                            std::uint64_t& entryhi, std::uint64_t& pagemask,
                            std::uint32_t& guestctl1, std::uint32_t& further) = 0;
    virtual void bind_tc(const target_id& id, std::uint32_t tc, std::uint32_t start_address) = 0;

    // Reserved operations; they do nothing unless an implementation says otherwise.
    virtual void reserved_a(const target_id& id, std::uint32_t a, std::uint32_t b, std::uint32_t c);
    virtual void reserved_b(const target_id& id, std::uint32_t a, request_bytes data);
    virtual void reserved_c();

    // Trace.
    virtual std::uint32_t configure_trace(const target_id& id, std::uint32_t trace_cmd,
                                          std::uint32_t trace_type,
                                          std::uint32_t connection_or_size,
                                          std::uint32_t channel_or_port, std::uint64_t offset,
                                          const std::string& filename) = 0;
    virtual void poll_trace(const target_id& id, trace_poll_result& result) = 0;
    virtual void imtr_count(const target_id& id, std::uint64_t imtr_num,
                            imtr_count_result& result) = 0;

    // Command lists and events; each returns the DCL version.
    virtual std::uint32_t dcl_setup_command_list(const target_id& id, std::uint32_t dcl_version,
                                                 request_bytes list_word_counts,
                                                 request_bytes command_words,
                                                 std::uint32_t& command_list_id) = 0;
    virtual std::uint32_t dcl_remove_command_list(const target_id& id, std::uint32_t dcl_version,
                                                  std::uint32_t command_list_id) = 0;
    virtual std::uint32_t dcl_attach_command_list(const target_id& id, std::uint32_t dcl_version,
                                                  std::uint32_t command_list_id,
                                                  std::uint32_t event_id) = 0;
    virtual std::uint32_t dcl_detach_command_list(const target_id& id, std::uint32_t dcl_version,
                                                  std::uint32_t command_list_id,
                                                  std::uint32_t event_id) = 0;
    virtual std::uint32_t dcl_setup_timed_event(const target_id& id, std::uint32_t dcl_version,
                                                std::uint32_t period, std::uint32_t repeat,
                                                std::uint32_t& event_id) = 0;
    virtual std::uint32_t dcl_remove_event(const target_id& id, std::uint32_t dcl_version,
                                           std::uint32_t event_id) = 0;
    virtual std::uint32_t dcl_flush_all(const target_id& id, std::uint32_t dcl_version) = 0;
    // True when a list attached to the event ran (the timer counts those runs of a limited
    // event); false when none did or a run failed.
    virtual bool dcl_run_periodic(const target_id& id, std::uint32_t event_id) = 0;
    virtual void reset_event_history(const target_id& id, std::uint64_t flags) = 0;

    // Periodic work between host commands.
    virtual void do_idle() = 0;
    virtual void log_temperature() = 0;

    // Teams.
    virtual std::uint32_t create_team(const std::vector<target_id>& members) = 0;
    // -1 deletes every team.
    virtual void delete_team(std::int32_t team) = 0;
    virtual const team_map& list_teams() = 0;

    // Flash devices of the target.
    virtual void flash_device_configure(const target_id& id, const std::string& name,
                                        std::uint64_t address, std::uint64_t size,
                                        const std::string& settings) = 0;
    // Returns the number of 80-byte entries written.
    virtual std::uint32_t flash_device_list(const target_id& id, reply_area buffer) = 0;
    virtual std::uint16_t flash_device_settings(const target_id& id, const std::string& name,
                                                reply_area buffer) = 0;
    virtual void flash_device_remove(const target_id& id, const std::string& name) = 0;
    virtual void flash_device_command(const target_id& id, std::uint32_t flash_cmd,
                                      std::uint64_t address, std::uint64_t size) = 0;
};
