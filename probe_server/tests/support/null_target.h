#pragma once

// A target whose every operation does nothing and reports zero; tests override what they watch.

#include "probe_server/target.h"

class null_target : public target {
public:
    void autodetect(const std::vector<std::uint8_t>&) override {}
    std::uint32_t probe(reply_area) override { return 0; }
    void load_table(request_bytes) override {}
    std::string read_setting_list(bool) override { return {}; }
    std::uint32_t read_setting(const target_id&, int, const std::string&) override { return 0; }
    void write_setting(const target_id&, int, const std::string&, std::uint32_t) override {}
    operating_mode get_mode() override { return operating_mode::uncommitted; }
    void enable_core(const target_id&, bool) override {}
    void tap_reset(reset_type) override {}
    void jtag_scan(std::uint32_t, request_bytes, reply_area, std::uint32_t, request_bytes,
                   reply_area) override {}
    void reset(const target_id&, reset_type) override {}
    void suspend(const std::vector<target_id>&) override {}
    void resume(const std::vector<target_id>&, std::uint32_t) override {}
    void inquiry(const target_id&, inquiry_result&) override {}
    std::uint16_t read_memory(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t,
                              reply_area) override {
        return 0;
    }
    void write_memory(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                      std::uint32_t, std::uint32_t, std::uint64_t, request_bytes) override {}
    std::uint16_t read_memory_list(const target_id&, request_bytes, reply_area) override {
        return 0;
    }
    void write_memory_list(const target_id&, request_bytes) override {}
    std::uint32_t read_mod_write(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t, const rmw_operation&, std::uint32_t, std::uint64_t,
                                 std::uint64_t, std::uint64_t, reply_area) override {
        return 0;
    }
    void read_register_list(const target_id&, std::uint32_t, std::uint32_t,
                            const register_list_out&) override {}
    void write_register_list(const target_id&, std::uint32_t, std::uint32_t,
                             const register_list_in&) override {}
    void read_mod_write_registers(const target_id&, std::uint32_t, std::uint32_t,
                                  const rmw_operation&, std::uint64_t, std::uint64_t,
                                  const register_list_out&, const register_list_out&) override {}
    std::uint16_t read_context(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t,
                               std::uint16_t, reply_area) override {
        return 0;
    }
    void write_context(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint16_t,
                       request_bytes) override {}
    std::uint32_t read_channel(const target_id&, std::uint32_t, std::uint32_t,
                               reply_area) override {
        return 0;
    }
    std::uint32_t write_channel(const target_id&, std::uint32_t, std::uint32_t,
                                request_bytes) override {
        return 0;
    }
    std::uint32_t channel_space(const target_id&, std::uint32_t) override { return 0; }
    std::uint32_t channel_data_available(const target_id&, std::uint32_t) override { return 0; }
    int channel_state(const target_id&) override { return 0; }
    void read_system_config(std::uint32_t& count) override { count = 0; }
    void read_soc_config(const target_id&, std::uint32_t (&)[2]) override {}
    void read_core_config(const target_id&, core_config_record&) override {}
    void cache_op(const target_id&, std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t,
                  std::uint32_t) override {}
    cache_counts read_cache(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, const cache_flags&, reply_area,
                            std::uint16_t& byte_count) override {
        byte_count = 0;
        return {};
    }
    void write_cache(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t,
                     request_bytes) override {}
    std::uint32_t get_tc_list(const target_id&, reply_area) override { return 0; }
    tc_status_result get_tc_status(const target_id&) override { return {}; }
    void tlb_access(const target_id&, std::uint32_t, bool, bool, std::uint64_t&, std::uint64_t&,
                    std::uint64_t&, std::uint64_t&, std::uint32_t&, std::uint32_t&) override {}
    void bind_tc(const target_id&, std::uint32_t, std::uint32_t) override {}
    std::uint32_t configure_trace(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint32_t, std::uint64_t, const std::string&) override {
        return 0;
    }
    void poll_trace(const target_id&, trace_poll_result&) override {}
    void imtr_count(const target_id&, std::uint64_t, imtr_count_result&) override {}
    std::uint32_t dcl_setup_command_list(const target_id&, std::uint32_t version, request_bytes,
                                         request_bytes, std::uint32_t&) override {
        return version;
    }
    std::uint32_t dcl_remove_command_list(const target_id&, std::uint32_t version,
                                          std::uint32_t) override {
        return version;
    }
    std::uint32_t dcl_attach_command_list(const target_id&, std::uint32_t version, std::uint32_t,
                                          std::uint32_t) override {
        return version;
    }
    std::uint32_t dcl_detach_command_list(const target_id&, std::uint32_t version, std::uint32_t,
                                          std::uint32_t) override {
        return version;
    }
    std::uint32_t dcl_setup_timed_event(const target_id&, std::uint32_t version, std::uint32_t,
                                        std::uint32_t, std::uint32_t&) override {
        return version;
    }
    std::uint32_t dcl_remove_event(const target_id&, std::uint32_t version,
                                   std::uint32_t) override {
        return version;
    }
    std::uint32_t dcl_flush_all(const target_id&, std::uint32_t version) override {
        return version;
    }
    bool dcl_run_periodic(const target_id&, std::uint32_t) override { return false; }
    void reset_event_history(const target_id&, std::uint64_t) override {}
    void do_idle() override {}
    void log_temperature() override {}
    std::uint32_t create_team(const std::vector<target_id>&) override { return 0; }
    void delete_team(std::int32_t) override {}
    const team_map& list_teams() override { return teams_; }
    void flash_device_configure(const target_id&, const std::string&, std::uint64_t, std::uint64_t,
                                const std::string&) override {}
    std::uint32_t flash_device_list(const target_id&, reply_area) override { return 0; }
    std::uint16_t flash_device_settings(const target_id&, const std::string&, reply_area) override {
        return 0;
    }
    void flash_device_remove(const target_id&, const std::string&) override {}
    void flash_device_command(const target_id&, std::uint32_t, std::uint64_t,
                              std::uint64_t) override {}

private:
    team_map teams_;
};
