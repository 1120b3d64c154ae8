#pragma once

// A core that hosts command lists, for tests of the lists and their binding to hardware cores.
// Its memory is real target bytes in the core's byte order, moved in whole 32-bit words only, as
// hardware cores move them for command lists; every memory, run-control and register call is
// recorded as text. Everything else answers harmlessly.

#include "cores/access/channel_manager.h"
#include "cores/soc/dcl_command_lists.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace test_support {

class fake_dcl_core : public dcl_capable_core {
public:
    static constexpr std::uint32_t soc_number = 1;
    static constexpr std::uint32_t core_number = 2;

    explicit fake_dcl_core(std::uint32_t threads = 4, const settings_record* settings = nullptr);

    std::uint32_t threads;
    bool big_endian = false;
    // read_memory and write_memory answer false.
    bool memory_fails = false;
    // "read type 0 0x1000 count 2 size 4", "write ...", "resume 1/2/3/-1 step 0 prepare 0",
    // "suspend 3 -1", "read_register 3 5", "write_register 3 5 0x00000007".
    std::vector<std::string> calls;
    std::map<std::uint32_t, integer_variant> registers;
    channels::channel_manager channels{soc_number, core_number, 0};

    void place(std::uint64_t address, const std::vector<std::uint8_t>& bytes);
    std::vector<std::uint8_t> bytes(std::uint64_t address, std::size_t count) const;

    std::uint32_t register_abi() override { return 0; }
    std::uint32_t read_core_config() override { return big_endian ? 1 : 0; }
    std::uint32_t thread_count() override { return threads; }
    bool monitor_target(std::uint32_t, bool) override { return true; }
    void reset(std::uint32_t, reset_type, std::uint32_t) override {}
    void suspend(std::uint32_t thread, std::int32_t option) override;
    std::uint32_t resume(const std::vector<thread_selector>& targets, bool step,
                         bool prepare_only) override;
    core_state get_state(std::uint32_t, std::int32_t, bool) override { return core_state(); }
    std::uint32_t status_flags() override { return 0; }
    void reset_event_history() override {}
    void prepare_inquiry() override {}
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
    void write_register_list(std::uint32_t, std::uint32_t, std::uint32_t,
                             const register_list_in&) override {}
    void read_register_list(std::uint32_t, std::uint32_t, std::uint32_t,
                            const register_list_out&) override {}
    void read_mod_write_registers(std::uint32_t, std::uint32_t, std::uint32_t, const rmw_operation&,
                                  std::uint64_t, std::uint64_t, const register_list_out&,
                                  const register_list_out&) override {}
    bool access_context(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint16_t,
                        reply_area, bool) override {
        return false;
    }
    void cache_op(std::uint32_t, std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t,
                  std::uint32_t) override {}
    cache_counts read_cache(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t, const cache_flags&, reply_area,
                            std::uint16_t&) override {
        return cache_counts();
    }
    void write_cache(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t,
                     request_bytes) override {}
    std::uint32_t get_tc_list(std::uint32_t, reply_area) override { return 0; }
    tc_status_result get_tc_status(std::uint32_t) override { return tc_status_result(); }
    void tlb_access(std::uint32_t, bool, std::uint32_t, bool, tlb_entry_words&) override {}
    void bind_tc(std::uint32_t, std::uint32_t, std::uint32_t) override {}
    void on_connect_target(std::uint32_t) override {}
    channels::channel_manager& channel() override { return channels; }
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
    integer_variant read_register(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                                  std::uint32_t register_id) override;
    void read_var_len_register(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                               std::uint32_t, reply_area, std::uint32_t) override {}
    void write_register(std::uint32_t thread, std::uint32_t guest_id, std::uint32_t tc_id,
                        std::uint32_t register_id, const integer_variant& value) override;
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

private:
    // Records the access; true when it is whole aligned words that fit room bytes and memory
    // works.
    bool accepts_words(const char* direction, std::uint32_t memory_type,
                       std::uint32_t element_count, std::uint32_t element_size,
                       std::uint64_t address, std::size_t room);
    // Where byte k of a word sits in the core's byte order.
    std::uint32_t byte_shift(std::uint32_t k) const;

    std::map<std::uint64_t, std::uint8_t> memory_;
};

} // namespace test_support
