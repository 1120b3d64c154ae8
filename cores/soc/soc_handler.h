#pragma once

// The SoC handler: the one implementation of soc. It owns the cores of its SoC, finds them
// (autodetection at the SoC's first TAP, plug-and-play tables, or the SoC's row of the chain
// table), puts placeholder cores where nothing usable is found, watches target power and the
// target's identity in the idle step, checks every core number it is given and forwards each
// operation to the addressed core. Reset with notification of the other cores, synchronised
// resume of several cores (team start), teams, channel status and the idle command lists are
// run here.
//
// The SoC's row of the chain table is its entry of the system description: the handler reads
// and writes its kind (tap_type), IDCODE (jtag_id), APB slot (pos_in_chain for a debug hub),
// core count and core descriptors.
//
// The core models and their debug transports are made through the factories registered with
// core creation (core_creation.h); a core that no factory can make is replaced by a placeholder.
// The devices on the APB bus of a MIPS Debug Hub are identified through the hub's APB accessor,
// and the cores behind a DBU are counted through the OCI registers of core 0's transport; tests
// may put readers of their own in place of both. Building the cores from the plug-and-play
// tables is handed in by the server (without it no SoC is built that way). The host channels
// of a core are its channel manager's, seen as the external client.
//
// Failures are errors of the server's error model: code 3 "Invalid Core Number" for a core the
// SoC does not have (also for a core number when the SoC has no core at all), code 9 "Core
// offline" for a core that reports itself offline, code 3 for a count or index given by the
// host or the target that does not fit. Autodetection never fails: it leaves a placeholder.
// Everything runs on the server's main thread under the TAP lock; nothing here locks.

#include "cores/framework/core.h"
#include "cores/framework/soc.h"
#include "cores/soc/core_creation.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

struct settings_record;

namespace soc_text {
extern const char* const invalid_core;
extern const char* const core_offline;
extern const char* const write_memory_failed;
extern const char* const read_context_invalid;
extern const char* const write_context_invalid;
extern const char* const no_apb_cores;
extern const char* const no_apb_cores_on_hub;
extern const char* const target_not_powered;
extern const char* const no_oci_cores;
extern const char* const unrecognised_tap;
extern const char* const access_too_large;
extern const char* const bad_thread;
extern const char* const bad_target_count;
extern const char* const table_dbu_not_answering;
} // namespace soc_text

// The kinds (tap_type) the handler writes into its row.
namespace soc_kind {
constexpr std::uint32_t pnp = 1;
constexpr std::uint32_t placeholder = 5;
constexpr std::uint32_t mips_ejtag = 6;
constexpr std::uint32_t mips_cm = 7;
constexpr std::uint32_t mips_oci = 8;
constexpr std::uint32_t mips_mdh = 9;
constexpr std::uint32_t mips_oci_behind_mux = 14;
constexpr std::uint32_t mips_oci_apb = 16;
} // namespace soc_kind

// Device kinds that the APB bus of a MIPS Debug Hub reports for a slot.
namespace apb_device_kind {
constexpr std::int32_t coresight_rom_table = -2;
constexpr std::int32_t coresight_debug_component = -1;
constexpr std::int32_t unknown = 0;
constexpr std::int32_t cascaded_mdh = 1;
constexpr std::int32_t dbu = 2;
constexpr std::int32_t apb_to_ejtag = 3;
constexpr std::int32_t mips_core = 4;
constexpr std::int32_t memory_block = 5;
constexpr std::int32_t memory_block_2 = 6;
constexpr std::int32_t coherent_system = 7;
constexpr std::int32_t challenge_interface = 8;
} // namespace apb_device_kind

// One device slot on the APB bus of a MIPS Debug Hub.
class apb_slot_reader {
public:
    struct identity {
        std::int32_t kind = apb_device_kind::unknown;
        std::uint32_t prid = 0;
    };
    virtual ~apb_slot_reader();
    virtual identity identify() = 0;
    // The 32-bit word at a byte offset within the slot.
    virtual std::uint32_t read_word(std::uint32_t offset) = 0;
};

// The registers of the OCI bus behind a DBU that tell how many cores it connects.
class oci_bus {
public:
    virtual ~oci_bus();
    // Writes 1 to the coherence manager's power-up control register.
    virtual void power_up_coherence_manager() = 0;
    virtual std::uint32_t read_gcr_config() = 0;
    virtual void assert_reset(std::uint32_t kind, bool assert) = 0;
};

// What the plug-and-play builder is given: it fills the SoC's row from the SoC's own tables,
// creates its cores into the list and reports their number.
struct pnp_request {
    std::uint32_t soc_number = 0;
    std::shared_ptr<tap> jtag;
    std::uint8_t ir_length = 0;
    tdd::chain_table* table = nullptr;
    soc::core_list* cores = nullptr;
    probe_identity* services = nullptr;
    settings_manager* settings = nullptr;
    core_creation_context values;
    std::uint32_t* core_count = nullptr;
};

struct soc_handler_services {
    // A reader for one slot of the APB bus of the SoC's debug hub; empty: the hub's own APB
    // accessor for the slot.
    std::function<std::unique_ptr<apb_slot_reader>(std::uint32_t slot)> apb_slot;
    // The OCI registers reached through a transport of the request's kind; empty: through the
    // transport that core creation makes for the request. A null bus finds no core.
    std::function<std::unique_ptr<oci_bus>(const transport_request& request)> oci;
    // True when the cores were built from the plug-and-play tables; empty: never.
    std::function<bool(const pnp_request& request)> build_from_pnp;
};

// The readers the handler uses when none are handed in: the hub's APB accessor for a slot of
// the hub at hub_position, and the OCI registers of a transport made by core creation (null when
// none can be made for the request).
std::unique_ptr<apb_slot_reader> make_hub_slot_reader(std::shared_ptr<tap> jtag,
                                                      std::uint32_t hub_position,
                                                      std::uint32_t slot,
                                                      const settings_record* settings);
std::unique_ptr<oci_bus> make_oci_bus(const transport_request& request);

class soc_handler final : public soc, public std::enable_shared_from_this<soc_handler> {
public:
    // Bytes waiting in the profiler channel from which on channel_state sets bit 6.
    static constexpr std::uint32_t profiler_backlog = 4623360;
    // The profiler channel.
    static constexpr std::uint32_t profiler_channel = 4;
    // Written into every CONTROL register of a team start.
    static constexpr std::uint32_t team_start_control = 0x8000C000u;
    static constexpr std::uint32_t ejtag_control_instruction = 0x0A;
    static constexpr std::uint32_t ejtag_impcode_instruction = 0x03;
    // The most hardware threads a core may report.
    static constexpr std::uint32_t max_threads = 16;
    // The hub's power-status word has one bit per APB slot below this.
    static constexpr std::uint32_t power_status_bits = 32;

    soc_handler(const soc_creation& creation, soc_handler_services services);
    ~soc_handler() override;

    std::uint32_t soc_index() const override { return soc_number_; }
    std::uint32_t taps_spanned() const override;
    std::uint32_t mux_position() const override { return mux_position_; }
    void set_mux_position(std::uint32_t position) override { mux_position_ = position; }
    core_list& cores() override { return cores_; }

    // The running core number is the chain position of the SoC's first TAP and the hub count
    // the slot on a debug hub's APB bus (0 when not continuing one); both are advanced past
    // what the SoC takes.
    void autodetect_tap(std::uint8_t ir_length, std::int32_t& next_core_number,
                        std::int32_t& hub_core_count) override;
    void create_dummy_core(std::uint8_t ir_length, std::uint32_t reason,
                           std::uint32_t core_number) override;
    void load_table() override;
    void release_cores() override;
    bool do_idle(operating_mode mode) override;

    void read_soc_config(std::uint32_t (&words)[2]) override;
    void enable_core(std::uint32_t core, std::uint8_t enable) override;
    void reset(std::uint32_t core, std::uint32_t thread, reset_type type) override;
    void suspend(std::uint32_t core, std::uint32_t thread, std::int16_t sub_thread) override;
    void resume(const std::vector<target_id>& targets, std::uint32_t step_count) override;
    void inquiry(std::uint32_t core, std::uint32_t thread, std::int16_t sub_thread,
                 inquiry_result& result) override;
    void read_core_config(std::uint32_t core, core_config_record& record) override;

    std::uint16_t read_memory(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                              std::uint32_t operation_count, std::uint32_t memory_type,
                              std::uint32_t asid, std::uint32_t element_size,
                              std::uint32_t element_count, std::uint64_t address,
                              reply_area buffer) override;
    void write_memory(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                      std::uint32_t operation_count, std::uint32_t memory_type, std::uint32_t asid,
                      std::uint32_t element_size, std::uint32_t element_count,
                      std::uint64_t address, request_bytes data) override;
    std::uint16_t read_memory_list(std::uint32_t core, std::uint32_t thread, request_bytes list,
                                   reply_area buffer) override;
    void write_memory_list(std::uint32_t core, std::uint32_t thread, request_bytes list) override;
    std::uint32_t read_mod_write(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                                 std::uint32_t operation_count, std::uint32_t memory_type,
                                 std::uint32_t asid, const rmw_operation& operation,
                                 std::uint32_t element_size, std::uint64_t address,
                                 std::uint64_t new_value, std::uint64_t modify_mask,
                                 reply_area buffer) override;

    void read_register_list(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                            std::uint32_t tc_id, const register_list_out& registers) override;
    void write_register_list(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                             std::uint32_t tc_id, const register_list_in& registers) override;
    void read_mod_write_registers(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                                  std::uint32_t tc_id, const rmw_operation& operation,
                                  std::uint64_t new_value, std::uint64_t modify_mask,
                                  const register_list_out& old_values,
                                  const register_list_out& new_values) override;
    std::uint16_t read_context(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                               std::uint32_t tc_id, std::uint32_t context,
                               std::uint16_t context_size, reply_area buffer) override;
    void write_context(std::uint32_t core, std::uint32_t thread, std::uint32_t guest_id,
                       std::uint32_t tc_id, std::uint32_t context, std::uint16_t context_size,
                       request_bytes data) override;

    std::uint32_t read_channel(std::uint32_t core, std::uint32_t thread, std::uint32_t channel_no,
                               std::uint32_t requested, reply_area buffer) override;
    std::uint32_t write_channel(std::uint32_t core, std::uint32_t thread, std::uint32_t channel_no,
                                std::uint32_t bytes_to_write, request_bytes data) override;
    std::uint32_t channel_space(std::uint32_t core, std::uint32_t thread,
                                std::uint32_t channel_no) override;
    std::uint32_t channel_data_available(std::uint32_t core, std::uint32_t thread,
                                         std::uint32_t channel_no) override;
    int channel_state(std::uint32_t core, std::uint32_t thread) override;

    void cache_op(std::uint32_t core, std::uint32_t thread, std::uint64_t address,
                  std::uint32_t line_size, std::uint32_t operation, std::uint32_t count,
                  std::uint32_t flags) override;
    cache_counts read_cache(std::uint32_t core, std::uint32_t thread, std::uint32_t type,
                            std::uint32_t start, std::uint32_t count, std::uint32_t ways,
                            const cache_flags& flags, reply_area buffer,
                            std::uint16_t& byte_count) override;
    void write_cache(std::uint32_t core, std::uint32_t thread, std::uint32_t type,
                     std::uint32_t start, std::uint32_t count, std::uint32_t ways,
                     std::uint32_t tag_count, std::uint32_t data_count, std::uint32_t word_size,
                     std::uint8_t tag_only, request_bytes data) override;
    std::uint32_t get_tc_list(std::uint32_t core, std::uint32_t thread, reply_area buffer) override;
    tc_status_result get_tc_status(std::uint32_t core, std::uint32_t thread) override;
    void tlb_access(std::uint32_t core, std::uint32_t thread, std::uint32_t index,
                    std::uint8_t read, std::uint8_t guest, std::uint64_t& entrylo0,
                    std::uint64_t& entrylo1, std::uint64_t& entryhi, std::uint64_t& pagemask,
                    std::uint32_t& guestctl1, std::uint32_t& further) override;
    void bind_tc(std::uint32_t core, std::uint32_t thread, std::uint32_t tc,
                 std::uint32_t start_address) override;
    void reset_event_history(std::uint32_t core, std::uint32_t thread,
                             std::uint64_t flags) override;

    std::uint32_t configure_trace(std::uint32_t core, std::uint32_t trace_cmd,
                                  std::uint32_t trace_type, std::uint32_t connection_or_size,
                                  std::uint32_t channel_or_port, std::uint64_t offset) override;
    void poll_trace(std::uint32_t core, trace_poll_result& result) override;
    void imtr_count(std::uint32_t core, std::uint64_t imtr_num, imtr_count_result& result) override;
    void write_trace_config(std::ostream& out) override;

    std::uint32_t dcl_setup_command_list(std::uint32_t core, std::uint32_t thread,
                                         std::uint32_t dcl_version, request_bytes list_word_counts,
                                         request_bytes command_words,
                                         std::uint32_t& command_list_id) override;
    std::uint32_t dcl_remove_command_list(std::uint32_t core, std::uint32_t thread,
                                          std::uint32_t dcl_version,
                                          std::uint32_t command_list_id) override;
    std::uint32_t dcl_attach_command_list(std::uint32_t core, std::uint32_t thread,
                                          std::uint32_t dcl_version, std::uint32_t command_list_id,
                                          std::uint32_t event_id) override;
    std::uint32_t dcl_detach_command_list(std::uint32_t core, std::uint32_t thread,
                                          std::uint32_t dcl_version, std::uint32_t command_list_id,
                                          std::uint32_t event_id) override;
    std::uint32_t dcl_setup_timed_event(std::uint32_t core, std::uint32_t thread,
                                        std::uint32_t dcl_version, std::uint32_t period,
                                        std::uint32_t repeat, std::uint32_t& event_id) override;
    std::uint32_t dcl_remove_event(std::uint32_t core, std::uint32_t thread,
                                   std::uint32_t dcl_version, std::uint32_t event_id) override;
    std::uint32_t dcl_flush_all(std::uint32_t core, std::uint32_t thread,
                                std::uint32_t dcl_version) override;
    // Whether a list of the event ran; an error is logged and answered false, as nothing ran
    // whole.
    bool dcl_run_periodic(std::uint32_t core, std::uint32_t thread,
                          std::uint32_t event_id) override;

    void create_team(const std::vector<target_id>& members, std::int32_t team) override;
    void delete_team(std::int32_t team) override;

    void flash_device_configure(std::uint32_t core, std::uint32_t thread, const std::string& name,
                                std::uint64_t address, std::uint64_t size,
                                const std::string& settings) override;
    std::uint32_t flash_device_list(std::uint32_t core, std::uint32_t thread,
                                    reply_area buffer) override;
    std::uint16_t flash_device_settings(std::uint32_t core, std::uint32_t thread,
                                        const std::string& name, reply_area buffer) override;
    void flash_device_remove(std::uint32_t core, std::uint32_t thread,
                             const std::string& name) override;
    void flash_device_command(std::uint32_t core, std::uint32_t thread, std::uint32_t flash_cmd,
                              std::uint64_t address, std::uint64_t size) override;

    // Recognises the SoC's cores at a chain position, or continues a debug hub's APB bus at a
    // slot other than 0. Never fails: what cannot be recognised becomes a placeholder, and the
    // slot (when not 0) or else the position moves on by one.
    void autodetect(bool monitor, std::uint32_t& chain_position, std::uint32_t& apb_slot);
    // The same recognition without a placeholder: a failure empties the SoC's row and raises
    // code 1 with the reason.
    void probe(bool monitor, std::uint32_t& chain_position);
    // Replaces the cores by one placeholder made for the reason.
    void make_placeholder_core(bool monitor, std::uint32_t reason, std::uint32_t chain_position);
    void set_core_event_callback(std::uint32_t core, core_event_callback callback);
    void on_linked_core_event();
    // The synchronised start of the prepared cores of a chain of EJTAG TAPs.
    void team_start(const std::vector<target_id>& targets);

    std::uint32_t core_count() const noexcept { return core_count_; }
    bool found_by_detection() const noexcept { return found_by_detection_; }
    bool monitoring_enabled() const noexcept { return monitoring_enabled_; }
    bool power_seen() const noexcept { return power_seen_; }
    const team_map& teams() const noexcept { return teams_; }
    bool is_disabled(std::uint32_t core) const { return disabled_.count(core) != 0; }
    // The power bits the idle step hands the cores: bit i for core i. Read from the hub's
    // power-status word for the cores on a debug hub's APB bus (the bit of each core's slot);
    // 0 for every other SoC, which has no power-status instruction.
    std::uint32_t core_power_mask();

private:
    struct shared_access_state {
        std::uint8_t selected = 255;
        std::int32_t words[3] = {-1, -1, -1};
    };

    tdd::soc& row();
    const tdd::soc* row_if_present() const;
    core& checked(std::uint32_t core);
    core& online(std::uint32_t core);
    core& channel_core(std::uint32_t core);
    channels::channel_manager& channel_of(std::uint32_t core);
    void check_thread(core& target, std::uint32_t thread);
    core_creation_context creation_values();
    std::uint32_t chain_identity();
    void drop_cores();
    void monitor_all_unpowered();
    void link_to_previous_soc();

    void detect(bool monitor, std::uint32_t& chain_position, std::uint32_t& apb_slot);
    void detect_mips_chain(bool is_64bit, std::uint32_t& chain_position);
    std::uint32_t scan_apb_device(std::uint32_t& slot);
    std::unique_ptr<apb_slot_reader> slot_reader(std::uint32_t slot);
    std::uint32_t hub_position() const;
    std::uint32_t oci_core_count(std::uint32_t kind, std::uint32_t chain_position,
                                 std::uint32_t apb_slot);
    std::shared_ptr<core> create_core(core_model model, std::uint32_t kind,
                                      std::uint32_t chain_position, std::uint32_t apb_slot,
                                      std::uint32_t threads, std::uint32_t* soc_core_count);
    void add_template(std::size_t template_row);

    std::uint32_t soc_number_;
    probe_identity* services_;
    std::shared_ptr<tap> jtag_;
    timer_event_list* timers_;
    tdd::chain_table* table_;
    settings_manager* settings_;
    // The handlers of the SoCs before this one, by SoC number.
    std::vector<std::weak_ptr<soc>> previous_;
    soc_handler_services detection_;

    core_list cores_;
    // The APB slot of each core found on a debug hub's APB bus, by core number; empty for other
    // SoCs.
    std::vector<std::uint32_t> core_slots_;
    std::map<std::uint32_t, std::shared_ptr<core>> disabled_;
    std::uint32_t core_count_ = 1;
    bool monitoring_enabled_ = false;
    bool power_seen_ = true;
    bool found_by_detection_ = false;
    shared_access_state shared_access_;
    team_map teams_;
    std::uint32_t mux_position_ = 0;
    std::uint8_t ir_length_ = 0;
};

// A SoC factory (set_soc_factory) that makes SoC handlers with these services.
soc_factory soc_handler_factory(soc_handler_services services);
