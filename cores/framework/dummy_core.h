#pragma once

// The placeholder core: it stands where nothing usable was found on the chain (a TAP that was
// not recognised, a core that could not be created, a core the target table lists as ignored,
// a core the host disabled) and gives every core operation a harmless answer: queries answer
// zero, actions do nothing, memory accesses answer false, and what only a real core can do
// (register read-modify-write, thread-context status, command lists, host channels) is refused.
// It also watches the chain: core 0 of SoC 0 reads the chain's identity once a second and
// reports a changed target, so that the SoC is discovered again.
//
// The register blocks (cores/soc/register_blocks.h) are placeholders that serve memory.

#include "cores/framework/core.h"
#include "foundation/os/elapsed_timer.h"

#include <cstdint>
#include <memory>

class probe_identity;
class settings_manager;
class tap;
namespace tdd {
struct chain_table;
} // namespace tdd

// The 16-byte identity record of a SoC that the creator hands to a placeholder.
struct soc_identity_record {
    // The chain identity (the SoC's IDCODE) when the core was made.
    std::uint32_t jtag_id = 0;
    // Not 0: the placeholder does not watch the chain.
    std::uint32_t monitor_off = 0;
    std::uint32_t spare_1 = 0;
    std::uint32_t spare_2 = 0;
};

// Values of the SoC handler that every core it creates is given; the placeholder only keeps
// them.
struct core_creation_context {
    const void* factory = nullptr;
    void* shared_access = nullptr;
};

class dummy_core : public dcl_incapable_core {
public:
    static constexpr std::uint64_t monitor_period_ms = 1000;

    // settings and table may be null; the probe's reset settings then read as 0 and the chain
    // is not watched.
    dummy_core(std::shared_ptr<tap> jtag, std::uint32_t soc_index, std::uint32_t core_index,
               probe_identity* services, const soc_identity_record& identity,
               const tdd::chain_table* table, settings_manager* settings, std::uint32_t reason,
               core_creation_context context, std::uint32_t tap_number);
    ~dummy_core() override;

    std::uint32_t register_abi() override { return 0; }
    std::uint32_t read_core_config() override { return 0; }
    std::uint32_t thread_count() override { return 1; }
    bool monitor_target(std::uint32_t core_power_bit, bool idle_step_running) override;
    // Types 0 and 1 do nothing; the others pulse the target's reset line for "reset duration"
    // and wait "post reset delay" (milliseconds) afterwards.
    void reset(std::uint32_t thread, reset_type type, std::uint32_t core_number) override;
    void suspend(std::uint32_t, std::int32_t) override {}
    std::uint32_t resume(const std::vector<thread_selector>&, bool, bool) override { return 0; }
    // 19 for a disabled core; otherwise 11 while the target is powered and 18 when not.
    core_state get_state(std::uint32_t thread, std::int32_t tc_id, bool full) override;
    std::uint32_t status_flags() override { return 0; }
    void reset_event_history() override {}
    void prepare_inquiry() override {}

    bool read_memory(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t, std::uint64_t, reply_area) override {
        return false;
    }
    bool write_memory(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                      std::uint32_t, std::uint32_t, std::uint64_t, request_bytes) override {
        return false;
    }
    std::uint16_t read_memory_list(std::uint32_t, request_bytes, reply_area) override { return 0; }
    void write_memory_list(std::uint32_t, request_bytes) override {}
    std::uint32_t read_mod_write(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t, const rmw_operation&, std::uint32_t, std::uint64_t,
                                 std::uint64_t, std::uint64_t, reply_area) override {
        return 0;
    }

    void write_register_list(std::uint32_t, std::uint32_t, std::uint32_t,
                             const register_list_in&) override {}
    void read_register_list(std::uint32_t, std::uint32_t, std::uint32_t,
                            const register_list_out&) override {}
    // Refused: "command not supported".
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
    // Fails with code 1 "No Channel on Dummy Cores".
    channels::channel_manager& channel() override;
    std::uint32_t tap_count() override { return 1; }
    void other_core_reset(reset_type) override {}
    void trace_config_text(std::ostream&) override {}
    void prepare_other_core_reset(reset_type) override {}
    std::uint32_t configure_trace(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint64_t) override {
        return 0;
    }
    void poll_trace(trace_poll_result&) override {}

    void imtr_count(std::uint64_t, imtr_count_result&) override {}
    integer_variant read_register(std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint32_t) override {
        return integer_variant(std::uint32_t{0});
    }
    void read_var_len_register(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                               std::uint32_t, reply_area, std::uint32_t) override {}
    void write_register(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                        const integer_variant&) override {}
    void set_event_callback(core_event_callback) override {}
    void on_linked_core_event() override {}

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

    // Forget cached target state; a placeholder keeps none.
    virtual void reset_state() {}
    virtual void reset_per_thread_state() {}

    // monitor_target with the monotonic time given, in microseconds.
    bool monitor_target(std::uint32_t core_power_bit, bool idle_step_running, std::uint64_t now);

    // Reads the identification of the SoC's device on the chain (kept for the monitor). A
    // failing read is logged and leaves the identification as it was: a placeholder is what
    // stands in when the chain misbehaves, so it must still be made.
    void read_identification();

    std::uint32_t soc_index() const noexcept { return soc_index_; }
    std::uint32_t core_index() const noexcept { return core_index_; }
    std::uint32_t reason() const noexcept { return reason_; }
    std::uint32_t tap_number() const noexcept { return tap_number_; }
    std::uint64_t identification() const noexcept { return identification_; }
    const soc_identity_record& identity() const noexcept { return identity_; }
    bool enabled() const noexcept { return enabled_; }
    void set_enabled(bool enabled) noexcept { enabled_ = enabled; }
    bool monitoring() const noexcept { return monitoring_; }

protected:
    tap& jtag() const noexcept { return *tap_; }
    const std::shared_ptr<tap>& shared_jtag() const noexcept { return tap_; }
    // The probe's identity record, for core models that report it.
    probe_identity* services() const noexcept { return services_; }
    const tdd::chain_table* table() const noexcept { return table_; }
    settings_manager* settings() const noexcept { return settings_; }
    const core_creation_context& creation_context() const noexcept { return context_; }
    bool target_powered() const;

private:
    std::uint32_t core_index_;
    std::uint32_t soc_index_;
    probe_identity* services_;
    core_creation_context context_;
    bool enabled_ = true;
    std::shared_ptr<tap> tap_;
    std::uint32_t tap_number_;
    std::uint64_t identification_ = 0;
    bool first_check_pending_ = true;
    elapsed_timer monitor_timer_;
    bool monitoring_ = true;
    bool report_soc_pending_ = false;
    soc_identity_record identity_;
    const tdd::chain_table* table_;
    settings_manager* settings_;
    std::uint32_t reason_;
};

// A placeholder with its identification read from the chain; a failing read leaves it 0.
std::shared_ptr<dummy_core>
make_dummy_core(std::shared_ptr<tap> jtag, std::uint32_t soc_index, std::uint32_t core_index,
                probe_identity* services, const soc_identity_record& identity,
                const tdd::chain_table* table, settings_manager* settings, std::uint32_t reason,
                core_creation_context context, std::uint32_t tap_number);
