#pragma once

// What the cores of other families (Korva, Quv) answer for the operations of the core interface
// that only MIPS cores offer: cache, thread-context, TLB and trace operations and register
// read-modify-write are refused "not supported" (category 2, code 9); memory lists, flash
// devices, teams, linked cores and single registers by number do nothing. Base is the core's
// command-list flavour (dcl_capable_core or dcl_incapable_core).

#include "cores/framework/core.h"
#include "foundation/base/exceptions.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

template <class Base>
class non_mips_core : public Base {
public:
    using Base::Base;

    std::uint32_t read_core_config() override { return 0; }
    void prepare_inquiry() override {}
    std::uint16_t read_memory_list(std::uint32_t, request_bytes, reply_area) override { return 0; }
    void write_memory_list(std::uint32_t, request_bytes) override {}
    void read_mod_write_registers(std::uint32_t, std::uint32_t, std::uint32_t, const rmw_operation&,
                                  std::uint64_t, std::uint64_t, const register_list_out&,
                                  const register_list_out&) override {
        unsupported();
    }
    void cache_op(std::uint32_t, std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t,
                  std::uint32_t) override {
        unsupported();
    }
    cache_counts read_cache(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t, const cache_flags&, reply_area,
                            std::uint16_t&) override {
        unsupported();
    }
    void write_cache(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t,
                     request_bytes) override {
        unsupported();
    }
    std::uint32_t get_tc_list(std::uint32_t, reply_area) override { unsupported(); }
    tc_status_result get_tc_status(std::uint32_t) override { unsupported(); }
    void tlb_access(std::uint32_t, bool, std::uint32_t, bool, tlb_entry_words&) override {
        unsupported();
    }
    void bind_tc(std::uint32_t, std::uint32_t, std::uint32_t) override { unsupported(); }
    std::uint32_t tap_count() override { return 1; }
    void other_core_reset(reset_type) override {}
    void prepare_other_core_reset(reset_type) override {}
    void trace_config_text(std::ostream&) override { unsupported(); }
    std::uint32_t configure_trace(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint64_t) override {
        unsupported();
    }
    void poll_trace(trace_poll_result&) override { unsupported(); }
    void imtr_count(std::uint64_t, imtr_count_result&) override { unsupported(); }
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

private:
    [[noreturn]] static void unsupported() {
        exceptions::raise_category_error(exceptions::code::not_available,
                                         ::core_text::not_supported);
    }
};
