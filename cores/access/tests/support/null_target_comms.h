/*
 * Stubs the target comms interface. Most overrides pass their own name to count(), which adds one
 * to that name's entry in calls and returns 0; the bool operations compare that 0 and so answer
 * false. A few getters return a fixed value without an entry, and the two-argument trace_action
 * stores its arguments in trace_actions instead. Output arguments are not written, so a test that
 * needs data or success has to derive from the class and override the operation.
 */
#pragma once

// A target comms that does nothing and answers zeros, for tests of what the base class adds
// and of users that only need a comms object to exist. Every call is counted by name.

#include "cores/access/target_comms.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace access_testing {

class null_target_comms : public target_comms {
public:
    // The arguments go straight to the base class; a chain state passed here can be read back
    // through state(), and the default leaves it null.
    explicit null_target_comms(int soc = 0, int core = 0, comms::scan_chain_state* state = nullptr)
        : target_comms(soc, core, state) {}

    using target_comms::trace_action;

    int assert_reset(std::uint32_t, bool) override { return count("assert_reset"); }
    // count() returns 0 whatever the tally is, so the comparison yields false on the first call
    // and on later ones.
    bool simple_action(std::uint32_t, std::uint32_t) override {
        return count("simple_action") != 0;
    }
    bool simple_action_enable(std::uint32_t, std::uint32_t, bool) override {
        return count("simple_action_enable") != 0;
    }
    std::uint64_t simple_action_value(std::uint32_t, std::uint32_t, std::uint32_t) override {
        return static_cast<std::uint64_t>(count("simple_action_value"));
    }
    std::uint32_t default_abi() override { return 0; }
    bool read_mod_wr_reg(std::uint32_t, std::uint32_t, const integer_variant&,
                         const integer_variant&) override {
        return count("read_mod_wr_reg") != 0;
    }
    // The value words are not written; the caller's buffer keeps its contents.
    void read_var_len_reg(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t*,
                          std::uint32_t) override {
        count("read_var_len_reg");
    }
    void read_register_list(std::uint32_t, comms::register_list&) override {
        count("read_register_list");
    }
    void write_register_list(std::uint32_t, const comms::register_list&) override {
        count("write_register_list");
    }
    void read_tc_register_list(std::uint32_t, std::uint32_t, comms::register_list&,
                               std::uint32_t) override {
        count("read_tc_register_list");
    }
    void write_tc_register_list(std::uint32_t, std::uint32_t,
                                const comms::register_list&) override {
        count("write_tc_register_list");
    }
    bool read_mod_wr_tc_reg(std::uint32_t, std::uint32_t, std::uint32_t, const integer_variant&,
                            const integer_variant&) override {
        return count("read_mod_wr_tc_reg") != 0;
    }
    // The request's buffer is not filled and the answer is false, so to the caller this is a
    // failed read, not a read of zeros.
    bool read(memory::request&, bool) override { return count("read") != 0; }
    bool write(const memory::request&, bool, bool) override { return count("write") != 0; }
    bool read_list(std::vector<memory::request>&, bool) override { return count("read_list") != 0; }
    bool write_list(const std::vector<memory::request>&, bool) override {
        return count("write_list") != 0;
    }
    bool read_cache_line(std::uint32_t, const zel::address_range&, std::uint32_t, std::uint32_t,
                         std::vector<std::uint64_t>&, comms::cache_access_flags,
                         const std::vector<std::uint32_t>&, const std::vector<std::uint32_t>&,
                         std::uint32_t) override {
        return count("read_cache_line") != 0;
    }
    bool write_cache_line(std::uint32_t, const zel::address_range&, std::uint32_t, std::uint32_t,
                          const std::vector<std::uint64_t>&, comms::cache_access_flags,
                          const std::vector<std::uint32_t>&, const std::vector<std::uint32_t>&,
                          std::uint32_t) override {
        return count("write_cache_line") != 0;
    }
    void cache_op(std::uint32_t, const zel::address_range&, std::uint32_t, std::uint32_t,
                  std::uint32_t, std::uint32_t) override {
        count("cache_op");
    }
    bool tlb_read(std::uint32_t, std::uint32_t, integer_variant&, integer_variant&,
                  integer_variant&, integer_variant&, integer_variant&, integer_variant&, bool,
                  bool, bool) override {
        return count("tlb_read") != 0;
    }
    bool tlb_write(std::uint32_t, std::uint32_t, const integer_variant&, const integer_variant&,
                   const integer_variant&, const integer_variant&, const integer_variant&,
                   const integer_variant&, bool, bool, bool) override {
        return count("tlb_write") != 0;
    }
    void scan_fdc(std::uint32_t, std::uint32_t, std::uint32_t&, std::uint32_t&, bool, bool&, bool,
                  bool&, std::uint32_t&) override {
        count("scan_fdc");
    }
    // Answers all ones instead of the 0 of the other stubs, which a caller could take for entry 0.
    // The five output values are left as they were.
    std::uint32_t tlb_probe(std::uint32_t, const integer_variant&, integer_variant&,
                            integer_variant&, integer_variant&, integer_variant&, integer_variant&,
                            bool, bool, bool) override {
        count("tlb_probe");
        return 0xFFFFFFFFu;
    }
    void sync_code_writes(std::uint32_t, std::uint64_t, std::uint64_t, std::uint32_t, std::uint32_t,
                          bool) override {
        count("sync_code_writes");
    }
    // Null, and no entry in calls: a caller has to be ready to work without the buffer.
    std::uint32_t* get_fast_monitor_buff(std::uint32_t) override { return nullptr; }
    std::uint32_t impcode_register() override { return 0; }
    // Keeps the arguments in call order, so a test can check what was sent and not merely how
    // often. The using declaration near the top keeps the base class's other overloads of this
    // name visible, which this override would otherwise hide.
    int trace_action(std::uint32_t action, std::uint32_t value) override {
        trace_actions.emplace_back(action, value);
        return 0;
    }
    // An empty optional tells the caller that there is no status, which differs from a status of
    // 0.
    std::optional<std::uint64_t> trace_status(std::uint32_t) override { return std::nullopt; }
    int trace_command(std::uint32_t, std::uint32_t*) override { return count("trace_command"); }
    std::uint32_t get_status() override { return 0; }
    std::uint64_t get_zeljtag_pnp_64() override { return 0; }
    // The callback is not kept, so it is not called later; only the registration is counted.
    void register_basic_callback(std::uint32_t, const basic_callback&) override {
        count("register_basic_callback");
    }
    void register_thread_val_callback(std::uint32_t, const thread_value_callback&) override {
        count("register_thread_val_callback");
    }

    comms::scan_chain_state* state() const noexcept { return chain_state(); }

    // A name has no entry until its first call. Looking one up with operator[] adds it with 0, so
    // compare the whole map before such lookups, or use find() or count().
    std::map<std::string, int> calls;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> trace_actions;

private:
    // Returns 0, not the tally: after three reads calls["read"] is 3, yet each read answered
    // false. A name seen for the first time starts from 0.
    int count(const std::string& name) {
        ++calls[name];
        return 0;
    }
};

} // namespace access_testing
