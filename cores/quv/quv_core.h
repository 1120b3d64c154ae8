#pragma once

// The probe server's model of a Jov DSP core of a Quv system on a JTAG chain. It watches the
// target's power, reset and debug state through its status tracker, resets the system or the
// single Jov, enables debug access, tells the Quv generation from the Jov's identification
// words, builds the register context, run control and memory models over one Korva comms, and
// turns the Jov's status word into the inquiry the host sees. One hardware thread; no command
// lists.
//
// A core that is not ready when it is made is configured by the monitor once it reports ready,
// and from then on answers like one that was ready from the start. Failures of host commands are
// errors of the server's error model; start-up and monitoring steps log and answer false. Main
// thread only.

#include "cores/framework/core.h"
#include "cores/framework/non_mips_core.h"
#include "cores/korva/core_status_tracker.h"
#include "cores/korva/korva_debug_port.h"
#include "cores/quv/tcontext_quv.h"
#include "cores/quv/texecution_quv.h"
#include "cores/quv/tmemory_quv.h"
#include "cores/quv/treg_base.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class access_clock;
class settings_manager;
class tap;
class target_comms_korva;
struct core_model_request;
namespace channels {
class channel_manager;
} // namespace channels
namespace tdd {
class korva_core;
struct chain_table;
} // namespace tdd

namespace quv {

// Texts the host sees.
namespace core_text {
extern const char* const suspend_failed;
extern const char* const resume_failed;
extern const char* const execute_failed;
extern const char* const bad_target_status;
extern const char* const bad_inquiry_status;
extern const char* const inquiry_failed;
extern const char* const core_offline;
} // namespace core_text

struct quv_core_setup {
    std::uint32_t soc_number = 0;
    std::uint32_t core_number = 0;
    // Which Jov of its system (selects the register block of a Quv 320).
    std::uint32_t jov_index = 0;
    std::shared_ptr<tap> jtag;
    // The chain table and the core's descriptor in it (both outlive the core).
    const tdd::chain_table* table = nullptr;
    tdd::korva_core* descriptor = nullptr;
    // The session's settings; null reads the defaults.
    settings_manager* settings = nullptr;
    // Waits and timers; null is the system's clock.
    access_clock* clock = nullptr;
    std::uint32_t expected_id = 0;
};

struct quv_core_settings {
    bool halt_after_reset = false;
    std::uint32_t reset_duration = 500;
    std::uint32_t post_reset_delay = 0;
    bool reset_on_connect = false;
    std::uint32_t jtag_clock = 0;
};

// Base offsets of the Jov register blocks of a Quv 320 by Jov index (the last two unused).
constexpr std::uint32_t jov_block_offsets[8] = {0x1000, 0x3000, 0x4000, 0x5000,
                                                0x7000, 0x8000, 0xDEAD, 0xDEAD};
// The Quv version of a SYS core id and core revision word.
int quv_version_of(std::uint32_t sys_core_id, std::uint32_t core_rev);
// The register block base of a Jov.
std::uint32_t jov_block_base(std::uint32_t sys_core_id, std::uint32_t jov_index);

class quv_core : public non_mips_core<dcl_incapable_core> {
public:
    explicit quv_core(const quv_core_setup& setup);
    ~quv_core() override;

    std::uint32_t register_abi() override { return 12; }
    std::uint32_t thread_count() override { return 1; }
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
                                  std::uint32_t) override {
        return integer_variant(std::uint32_t{0});
    }

    bool build_inquiry_details(core_state& record, std::uint32_t thread);
    bool set_core_identity(std::uint32_t expected, std::uint32_t id);
    bool target_reset_and_startup(bool do_reset);
    bool enable_debug_support(bool halt, bool skip_port_reset);
    bool configure_core();

    // What the tests look at.
    bool is_configured() const noexcept { return configured_; }
    int quv_version() const noexcept { return quv_version_; }
    std::uint32_t sys_core_id() const noexcept { return sys_core_id_; }
    const treg_base& register_block() const noexcept { return *reg_block_; }
    korva::core_status_tracker& status() { return *status_; }
    quv_core_settings settings() const;

private:
    void log(int level, const char* source, const char* format, ...) const
        __attribute__((format(printf, 4, 5)));
    void sleep_ms(std::uint64_t ms);
    void require_configured() const;
    void check_thread(std::uint32_t thread) const;
    void reset_target(bool single);
    bool read_thread_info(bool halt);
    bool read_memory_layout();

    std::uint32_t soc_;
    std::uint32_t core_;
    settings_manager* settings_;
    access_clock* clock_;
    std::shared_ptr<tap> jtag_;
    std::unique_ptr<target_comms_korva> comms_;
    std::unique_ptr<treg_base> reg_block_;
    std::unique_ptr<channels::channel_manager> channels_;
    std::unique_ptr<tmemory_quv> memory_;
    std::unique_ptr<tcontext_quv> context_;
    std::unique_ptr<texecution_quv> execution_;
    std::unique_ptr<korva::core_status_tracker> status_;
    tdd::korva_core* descriptor_;
    std::uint32_t suspend_state_ = 0;
    bool identity_cached_ = false;
    std::uint32_t sys_core_id_ = 0;
    std::uint32_t expected_id_;
    std::uint64_t chain_identity_ = 0;
    std::uint8_t inquiry_failures_ = 0;
    bool identity_confirmed_ = false;
    bool first_poll_ = true;
    bool monitoring_ = true;
    korva::port_timer poll_timer_;
    bool breakpoint_rewound_ = false;
    std::uint8_t last_status_ = 1;
    int quv_version_ = 0;
    std::uint32_t core_rev_ = 0;
    std::uint32_t jov_index_;
    bool configured_ = false;
    // What the identification reads found, kept for the next configuration.
    bool sys_core_id_known_ = false;
    bool core_rev_known_ = false;
};

// The core for a Quv core of a chain row, connected: the factory of the SoC handler.
std::shared_ptr<core> create_quv_core(const core_model_request& request);
// Registers create_quv_core with the SoC handler's core creation.
void register_quv_core_model();

} // namespace quv
