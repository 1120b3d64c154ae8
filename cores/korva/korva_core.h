#pragma once

// The probe server's model of one Korva-family core on a JTAG chain. It owns the target comms,
// the debug and MCM ports, the memory, context and execution models, the Ruv services, the
// status tracker, the PC-sampling profiler and the debug-port trace, takes its settings from the
// session (and the host's changes of them), and runs the core's life: reset and start-up, enabling
// debug support, finding the hardware threads, the periodic monitor that follows power, reset and
// on-line state, and the inquiry of each thread. The variants (Korva 2.1, Zib, Pyrn 1.2) build the
// target models and change what differs between them.
//
// Failures of host commands are errors of the server's error model; start-up and monitoring
// steps log and answer false. Thread numbers at or beyond the counted threads (at most four)
// are refused before anything is indexed by them. Main thread only.

#include "cores/framework/non_mips_core.h"
#include "cores/korva/core_status_tracker.h"
#include "cores/korva/execution_korva.h"
#include "cores/korva/korva_core_services.h"
#include "cores/korva/korva_debug_port.h"
#include "cores/korva/korva_description.h"
#include "cores/soc/dcl_command_lists.h"

#include <cstdint>
#include <memory>
#include <string>

class access_clock;
class korva_register_port;
class korva_tprofiler;
class settings_manager;
class tap;
class ttrace;
class target_comms_korva;
namespace channels {
class channel_manager;
} // namespace channels
namespace tdd {
class korva_core;
struct chain_table;
} // namespace tdd

namespace korva {

class context_korva;
class mcm;

// Texts the host sees.
namespace core_text {
extern const char* const execute_failed;
extern const char* const suspend_failed;
extern const char* const resume_failed_2;
extern const char* const resume_failed_3;
extern const char* const lock_failed;
extern const char* const bad_system_status;
extern const char* const read_64bit;
extern const char* const write_64bit;
extern const char* const inquiry_failed;
extern const char* const core_offline;
extern const char* const pyrn_locked_up;
extern const char* const register_read_failed;
extern const char* const register_write_failed;
extern const char* const failed_to_read_ct0;
} // namespace core_text

// What a Korva core is made from.
struct korva_core_setup {
    std::uint32_t soc_number = 0;
    std::uint32_t core_number = 0;
    std::shared_ptr<tap> jtag;
    // The chain table and the core's descriptor in it (both outlive the core).
    const tdd::chain_table* table = nullptr;
    tdd::korva_core* descriptor = nullptr;
    // The session's settings; null reads the defaults.
    settings_manager* settings = nullptr;
    // Waits and timers; null is the system's clock.
    access_clock* clock = nullptr;
    // The 32-bit identification the chain is expected to answer.
    std::uint32_t expected_id = 0;
};

// The settings the core reads, taken afresh at each use.
struct korva_core_settings {
    bool halt_after_reset = false;
    std::uint32_t reset_duration = 500;
    std::uint32_t post_reset_delay = 0;
    // Whether a hard reset waits the core's own settling time beyond post_reset_delay.
    bool settle_after_reset = true;
    bool reset_on_connect = false;
    bool force_availability = true;
    bool vantle_translations = true;
    std::uint32_t jtag_clock = 0;
};

// How long a hard reset waits once the reset is released: the post reset delay and, while the
// core is to settle, its own 500 ms.
inline std::uint64_t korva_post_reset_wait_ms(const korva_core_settings& s) {
    return std::uint64_t{s.post_reset_delay} + (s.settle_after_reset ? 500u : 0u);
}

// The values of the core's configuration that the variants find over the chain and the
// target models read.
struct core_values {
    std::uint32_t config0 = 0;
    std::uint32_t core_id = 0;
    std::uint32_t config2 = 0;
    std::uint32_t config3 = 0;
    std::uint32_t p = 0, q = 0, r = 0, s = 0, t = 0, u = 0, v = 0, w = 0;
    std::uint32_t icache_size = 0;
    std::uint32_t dcache_size = 0;
    std::uint32_t cache_ways = 0;
    std::uint32_t cache_line_size = 0;
    std::uint32_t core_memory_mode = 0;
    // The cache geometry; all 0 for a core without caches.
    std::uint32_t words_per_line = 0;
    std::uint32_t line_mask = 0;
    std::uint32_t line_shift = 0;
    std::uint32_t lines_per_page = 0;
};

class korva_core : public non_mips_core<dcl_capable_core>, public execution_hooks {
public:
    static constexpr std::uint32_t core_revision_register = 0x0B000000u;
    static constexpr std::uint32_t txenable_address = 0x04800000u;

    ~korva_core() override;

    // The core interface.
    std::uint32_t register_abi() override { return 3; }
    std::uint32_t thread_count() override { return thread_count_; }
    bool monitor_target(std::uint32_t attention, bool poll) override;
    void reset(std::uint32_t thread, reset_type type, std::uint32_t core_number) override;
    void suspend(std::uint32_t thread, std::int32_t option) override;
    std::uint32_t resume(const std::vector<thread_selector>& targets, bool step,
                         bool prepare_only) override;
    core_state get_state(std::uint32_t thread, std::int32_t tc_id, bool full) override;
    std::uint32_t status_flags() override;
    void reset_event_history() override;
    bool read_memory(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t operation_count,
                     std::uint32_t memory_type, std::uint32_t asid, std::uint32_t element_count,
                     std::uint32_t element_size, std::uint64_t address, reply_area buffer) override;
    bool write_memory(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t operation_count,
                      std::uint32_t memory_type, std::uint32_t asid, std::uint32_t element_count,
                      std::uint32_t element_size, std::uint64_t address,
                      request_bytes data) override;
    std::uint32_t read_mod_write(std::uint32_t thread, std::uint32_t guest_id,
                                 std::uint32_t operation_count, std::uint32_t memory_type,
                                 std::uint32_t asid, const rmw_operation& operation,
                                 std::uint32_t element_size, std::uint64_t address,
                                 std::uint64_t new_value, std::uint64_t modify_mask,
                                 reply_area buffer) override;
    void write_register_list(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                             const register_list_in& registers) override;
    void read_register_list(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                            const register_list_out& registers) override;
    bool access_context(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                        std::uint32_t context, std::uint16_t size, reply_area buffer,
                        bool read) override;
    void on_connect_target(std::uint32_t force_reset_event) override;
    channels::channel_manager& channel() override { return *channels_; }
    integer_variant read_register(std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint32_t) override;

    // Operations of the family, completed or changed by the variants.
    void thread_setup_hook(std::uint16_t thread) override;
    virtual bool cache_korva_thread_details(std::uint32_t expected_id, std::uint32_t revision);
    bool build_inquiry_details(core_state& record, std::uint16_t thread);
    int core_variant() override = 0;
    bool is_valid_thread(std::uint32_t thread) const;
    virtual void reset_state();
    void set_vantle_translations(bool on);
    void set_force_availability(bool on);
    virtual void create_target_models() = 0;
    virtual bool set_up_HWSTATKORVA(std::uint16_t thread);
    virtual bool dynamic_coremem_check(std::uint16_t thread);
    virtual bool enable_debug_support(bool halt_threads, bool keep_port);
    virtual std::uint8_t reset_target(bool soft);

    // Start-up and monitoring.
    bool target_reset_and_startup(bool reset);
    bool reset_jtag_port();
    bool prepare_dbg_port(std::uint16_t thread);
    bool get_JTAG_privilege(std::uint16_t thread);
    std::string type_of_thread(std::uint16_t thread) const;
    bool read_thread_info(std::uint16_t thread, bool halt);
    bool get_slave_setting();
    std::uint32_t read_chain_id();
    bool service_ruv_switches(bool attention);
    // True while a thread may have stopped without the debug port flagging it: one running
    // with its halt triggers not routed to the port, or one standing on a SWITCH that no Ruv
    // service took, its stop not yet reported.
    bool stop_unflagged() const;

    // What the tests and the variants look at.
    bool is_set_up() const noexcept { return set_up_; }
    core_status_tracker& status() { return *status_; }
    std::uint32_t thread_caps() const noexcept { return thread_caps_; }
    std::uint32_t core_version() const noexcept { return core_version_; }
    std::uint8_t last_status() const noexcept { return last_status_; }
    const core_values& values() const noexcept { return values_; }
    const description& core_description() const noexcept { return description_; }
    korva_core_settings settings() const;
    execution_korva* execution() const noexcept { return execution_.get(); }
    context_korva* context() const noexcept { return context_.get(); }
    memory_model* memory() const noexcept { return memory_.get(); }

protected:
    explicit korva_core(const korva_core_setup& setup);
    // The variant's constructor: a status tracker, and the target models when the core is
    // ready.
    void start_tracking();
    // One word over the chain (simple action 31 with 1 first).
    bool read_chain_word(std::uint32_t address, std::uint32_t& out);
    bool write_chain_word(std::uint32_t address, std::uint32_t value);
    // The owned objects every variant builds the same way over its memory model.
    void build_common_models(std::unique_ptr<memory_model> memory);
    // The trace collected through the debug port (the Korva 2.0 and Zib variants).
    void build_trace();
    // The monitor's profiling and trace step of a ready core.
    void sample_and_trace();
    // What the model kit builds the models from.
    model_parts parts_for_models();
    void log(int level, const char* source, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));
    void sleep_ms(std::uint64_t ms);
    void require_set_up() const;
    std::uint16_t checked_thread(std::uint32_t thread) const;
    // A host memory request as the memory model takes it; refuses 64-bit addresses (naming the
    // direction), a core not set up and elements that do not fit the room of the buffer.
    memory_request checked_request(std::uint32_t thread, std::uint32_t memory_type,
                                   std::uint32_t element_count, std::uint32_t element_size,
                                   std::uint64_t address, std::size_t room, bool read) const;

    std::uint32_t soc_;
    std::uint32_t core_;
    settings_manager* settings_;
    access_clock* clock_;
    std::unique_ptr<channels::channel_manager> channels_;
    std::unique_ptr<target_comms_korva> comms_;
    tdd::korva_core* descriptor_;
    description description_;
    core_values values_;
    std::unique_ptr<korva_debug_port> debug_port_;
    std::unique_ptr<mcm> mcm_;
    std::unique_ptr<memory_model> memory_;
    std::unique_ptr<context_korva> context_;
    std::unique_ptr<execution_korva> execution_;
    std::unique_ptr<cache_model> cache_;
    std::unique_ptr<ruv_services> ruv_;
    std::unique_ptr<core_status_tracker> status_;
    std::uint16_t thread_count_ = 1;
    std::uint32_t thread_caps_ = 0;
    std::uint32_t startup_revision_ = 0;
    std::uint32_t core_version_ = 0;
    std::uint32_t expected_id_;
    std::uint64_t chain_identity_ = 0;
    std::uint8_t inquiry_failures_ = 0;
    bool set_up_ = false;
    bool identity_confirmed_ = false;
    bool ruv_switch_enabled_ = true;
    bool monitoring_ = true;
    bool first_poll_ = true;
    port_timer poll_timer_;
    std::uint8_t switch_failures_ = 0;
    std::uint8_t last_status_ = 1;
    // PC sampling and the trace collected through the debug port, run by the monitor's ready
    // looks; the trace only where the variant has it.
    std::unique_ptr<korva_tprofiler> profiler_;
    std::unique_ptr<korva_register_port> register_port_;
    std::unique_ptr<ttrace> trace_;
    // The core's place among the session's settings: its Korva settings are taken and the
    // host's changes of them reach the core. Last, so that it goes first.
    class settings_link;
    std::unique_ptr<settings_link> settings_link_;
};

} // namespace korva
