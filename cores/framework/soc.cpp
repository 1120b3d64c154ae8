#include "cores/framework/soc.h"

#include "cores/framework/dummy_core.h"
#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "jtag/chain/chain_table.h"
#include "probe_server/probe/settings_manager.h"

#include <map>
#include <utility>

soc::~soc() = default;

namespace {

const char* const invalid_core_text = "Invalid Core Number";
const char* const core_offline_text = "Core offline";
const char* const not_supported_text = "command not supported";
const char* const write_failed_text = "Write Memory Failed";
const char* const no_channel_text = "No Channel on Dummy Cores";
const char* const read_context_text = "read_context : Invalid register context";
const char* const write_context_text = "write_context : Invalid register context";

[[noreturn]] void refuse_soc_request() {
    exceptions::raise_category_error(exceptions::code::not_available, not_supported_text);
}

soc_factory& registered_factory() {
    static soc_factory factory;
    return factory;
}

// Stands in for the SoC handler of the core framework: its cores are placeholders made from
// the SoC's row of the chain table, and what a placeholder core cannot do is refused.
class placeholder_soc final : public soc {
public:
    explicit placeholder_soc(const soc_creation& creation) : creation_(creation) {}

    std::uint32_t soc_index() const override { return creation_.soc_number; }

    std::uint32_t taps_spanned() const override {
        std::uint32_t taps = 0;
        for (const auto& c : cores_) {
            taps += c->tap_count();
        }
        return taps == 0 ? 1 : taps;
    }

    std::uint32_t mux_position() const override { return mux_position_; }
    void set_mux_position(std::uint32_t position) override { mux_position_ = position; }
    core_list& cores() override { return cores_; }

    // Nothing can be recognised here: the SoC gets one placeholder, which counts as one core
    // (of the hub's when a hub count is running).
    void autodetect_tap(std::uint8_t ir_length, std::int32_t& next_core_number,
                        std::int32_t& hub_core_count) override {
        create_dummy_core(ir_length, placeholder_kind::no_taps,
                          static_cast<std::uint32_t>(next_core_number));
        if (hub_core_count != 0) {
            ++hub_core_count;
        } else {
            ++next_core_number;
        }
    }

    void create_dummy_core(std::uint8_t, std::uint32_t reason, std::uint32_t) override {
        cores_.clear();
        cores_.push_back(make_placeholder(0, reason, row_jtag_id()));
    }

    void load_table() override {
        cores_.clear();
        const tdd::soc* r = row();
        if (r == nullptr) {
            return;
        }
        for (std::size_t i = 0; i < r->cores.size(); ++i) {
            const auto kind = r->cores[i] ? r->cores[i]->core_zel_id : tdd::core_kinds::ignore;
            const auto number = static_cast<std::uint32_t>(i);
            if (kind == tdd::core_kinds::custom_register_block) {
                cores_.push_back(
                    make_placeholder(number, placeholder_kind::register_block, r->jtag_id));
            } else {
                cores_.push_back(make_placeholder(number,
                                                  kind == tdd::core_kinds::ignore
                                                      ? placeholder_kind::listed_as_ignored
                                                      : placeholder_kind::creation_failed,
                                                  r->jtag_id));
            }
        }
    }

    void release_cores() override { cores_.clear(); }

    bool do_idle(operating_mode mode) override {
        if (creation_.settings != nullptr && !creation_.settings->probe_values().probe.polling) {
            return true;
        }
        for (std::size_t i = 0; i < cores_.size(); ++i) {
            if (!cores_[i]->monitor_target(0, true) && mode == operating_mode::autodetect) {
                return false;
            }
        }
        return true;
    }

    void read_soc_config(std::uint32_t (&words)[2]) override {
        words[0] = row_jtag_id();
        words[1] = static_cast<std::uint32_t>(cores_.size());
    }

    void enable_core(std::uint32_t c, std::uint8_t) override { checked(c); }

    void reset(std::uint32_t c, std::uint32_t thread, reset_type type) override {
        core& target = checked(c);
        for (std::size_t i = 0; i < cores_.size(); ++i) {
            if (i != c) {
                cores_[i]->prepare_other_core_reset(type);
            }
        }
        target.reset(thread, type, c);
        target.reset_event_history();
        for (std::size_t i = 0; i < cores_.size(); ++i) {
            if (i != c) {
                cores_[i]->other_core_reset(type);
            }
        }
    }

    void suspend(std::uint32_t c, std::uint32_t thread, std::int16_t sub_thread) override {
        online(c).suspend(thread, sub_thread);
    }

    void resume(const std::vector<target_id>& targets, std::uint32_t step_count) override {
        if (targets.size() == 1) {
            online(targets[0].core).resume(targets, step_count != 0, false);
            return;
        }
        std::size_t first = 0;
        while (first < targets.size()) {
            std::size_t end = first + 1;
            while (end < targets.size() && targets[end].core == targets[first].core) {
                ++end;
            }
            const std::vector<target_id> run(targets.begin() + static_cast<long>(first),
                                             targets.begin() + static_cast<long>(end));
            online(targets[first].core).resume(run, false, true);
            first = end;
        }
    }

    void inquiry(std::uint32_t c, std::uint32_t thread, std::int16_t sub_thread,
                 inquiry_result& result) override {
        core& target = checked(c);
        target.prepare_inquiry();
        const core_state state = target.get_state(thread, sub_thread, true);
        const std::uint32_t flags = target.status_flags();
        result.pc = state.pc;
        result.status = state.state;
        result.status_data = 0;
        result.flags_low = state.detail_1;
        result.flags_high = state.detail_2 | ((flags & 0x20000u) != 0 ? 0x80000000u : 0u) |
                            ((flags & 0x10000u) != 0 ? 0x40000000u : 0u);
    }

    void read_core_config(std::uint32_t c, core_config_record& record) override {
        const bool big_endian = online(c).read_core_config() == 1;
        record = core_config_record{};
        record.command = 1;
        record.memory_data = 0;
        record.register_data = 0;
        record.variable_params = 0;
        record.channel_data = 0;
        record.target = big_endian ? 1 : 0;
        record.unused_bits = 0;
    }

    // A placeholder has no memory: reads give nothing, writes fail.
    std::uint16_t read_memory(std::uint32_t c, std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint64_t, reply_area) override {
        online(c);
        return 0;
    }
    void write_memory(std::uint32_t c, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                      std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t,
                      request_bytes) override {
        online(c);
        exceptions::raise_category_error(exceptions::code::command_fatal, write_failed_text);
    }
    std::uint16_t read_memory_list(std::uint32_t c, std::uint32_t, request_bytes,
                                   reply_area) override {
        online(c);
        return 0;
    }
    void write_memory_list(std::uint32_t c, std::uint32_t, request_bytes) override { online(c); }
    std::uint32_t read_mod_write(std::uint32_t c, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t, std::uint32_t, const rmw_operation&, std::uint32_t,
                                 std::uint64_t, std::uint64_t, std::uint64_t, reply_area) override {
        online(c);
        return 0;
    }

    void read_register_list(std::uint32_t c, std::uint32_t, std::uint32_t, std::uint32_t,
                            const register_list_out&) override {
        checked(c);
    }
    void write_register_list(std::uint32_t c, std::uint32_t, std::uint32_t, std::uint32_t,
                             const register_list_in&) override {
        checked(c);
    }
    void read_mod_write_registers(std::uint32_t c, std::uint32_t, std::uint32_t, std::uint32_t,
                                  const rmw_operation&, std::uint64_t, std::uint64_t,
                                  const register_list_out&, const register_list_out&) override {
        checked(c);
        refuse_soc_request();
    }
    std::uint16_t read_context(std::uint32_t c, std::uint32_t, std::uint32_t, std::uint32_t,
                               std::uint32_t, std::uint16_t, reply_area) override {
        online(c);
        exceptions::raise_category_error(exceptions::code::bad_parameter, read_context_text);
    }
    void write_context(std::uint32_t c, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                       std::uint16_t, request_bytes) override {
        online(c);
        exceptions::raise_category_error(exceptions::code::bad_parameter, write_context_text);
    }

    std::uint32_t read_channel(std::uint32_t c, std::uint32_t, std::uint32_t, std::uint32_t,
                               reply_area) override {
        no_channel(c);
    }
    std::uint32_t write_channel(std::uint32_t c, std::uint32_t, std::uint32_t, std::uint32_t,
                                request_bytes) override {
        no_channel(c);
    }
    std::uint32_t channel_space(std::uint32_t c, std::uint32_t, std::uint32_t) override {
        no_channel(c);
    }
    std::uint32_t channel_data_available(std::uint32_t c, std::uint32_t, std::uint32_t) override {
        no_channel(c);
    }
    int channel_state(std::uint32_t, std::uint32_t) override { return 0; }

    void cache_op(std::uint32_t c, std::uint32_t, std::uint64_t, std::uint32_t, std::uint32_t,
                  std::uint32_t, std::uint32_t) override {
        online(c);
    }
    cache_counts read_cache(std::uint32_t c, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, std::uint32_t, const cache_flags&, reply_area,
                            std::uint16_t& byte_count) override {
        online(c);
        byte_count = 0;
        return {};
    }
    void write_cache(std::uint32_t c, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t,
                     request_bytes) override {
        online(c);
    }
    std::uint32_t get_tc_list(std::uint32_t c, std::uint32_t, reply_area) override {
        online(c);
        return 0;
    }
    tc_status_result get_tc_status(std::uint32_t c, std::uint32_t) override {
        online(c);
        refuse_soc_request();
    }
    void tlb_access(std::uint32_t c, std::uint32_t, std::uint32_t, std::uint8_t, std::uint8_t,
                    std::uint64_t&, std::uint64_t&, std::uint64_t&, std::uint64_t&, std::uint32_t&,
                    std::uint32_t&) override {
        online(c);
    }
    void bind_tc(std::uint32_t c, std::uint32_t, std::uint32_t, std::uint32_t) override {
        checked(c);
    }
    void reset_event_history(std::uint32_t c, std::uint32_t, std::uint64_t) override {
        online(c).reset_event_history();
    }

    std::uint32_t configure_trace(std::uint32_t c, std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint32_t, std::uint64_t) override {
        online(c);
        return 0;
    }
    void poll_trace(std::uint32_t c, trace_poll_result&) override { online(c); }
    void imtr_count(std::uint32_t c, std::uint64_t, imtr_count_result&) override { online(c); }
    void write_trace_config(std::ostream& out) override {
        for (const auto& c : cores_) {
            if (c->get_state(0, 0, true).state != core_state_code::core_offline) {
                c->trace_config_text(out);
            }
        }
    }

    std::uint32_t dcl_setup_command_list(std::uint32_t c, std::uint32_t, std::uint32_t,
                                         request_bytes, request_bytes, std::uint32_t&) override {
        online(c);
        refuse_soc_request();
    }
    std::uint32_t dcl_remove_command_list(std::uint32_t c, std::uint32_t, std::uint32_t,
                                          std::uint32_t) override {
        online(c);
        refuse_soc_request();
    }
    std::uint32_t dcl_attach_command_list(std::uint32_t c, std::uint32_t, std::uint32_t,
                                          std::uint32_t, std::uint32_t) override {
        online(c);
        refuse_soc_request();
    }
    std::uint32_t dcl_detach_command_list(std::uint32_t c, std::uint32_t, std::uint32_t,
                                          std::uint32_t, std::uint32_t) override {
        online(c);
        refuse_soc_request();
    }
    std::uint32_t dcl_setup_timed_event(std::uint32_t c, std::uint32_t, std::uint32_t,
                                        std::uint32_t, std::uint32_t, std::uint32_t&) override {
        online(c);
        refuse_soc_request();
    }
    std::uint32_t dcl_remove_event(std::uint32_t c, std::uint32_t, std::uint32_t,
                                   std::uint32_t) override {
        online(c);
        refuse_soc_request();
    }
    // Nothing to flush: the version goes back unchanged.
    std::uint32_t dcl_flush_all(std::uint32_t c, std::uint32_t,
                                std::uint32_t dcl_version) override {
        online(c);
        return dcl_version;
    }
    // No lists: nothing ever runs.
    bool dcl_run_periodic(std::uint32_t c, std::uint32_t, std::uint32_t) override {
        try {
            online(c);
        } catch (const exceptions::base_exception& e) {
            log_message(static_cast<int>(creation_.soc_number), 255, server_log_level::exception,
                        "dcl_run_periodic", "%s\n", e.what());
        }
        return false;
    }

    void create_team(const std::vector<target_id>& members, std::int32_t team) override {
        if (members.size() < 2) {
            return;
        }
        for (const auto& m : members) {
            online(m.core).create_team(m.thread, members, team);
        }
        teams_[team] = members;
    }

    void delete_team(std::int32_t team) override {
        const auto found = teams_.find(team);
        if (found == teams_.end()) {
            return;
        }
        for (const auto& m : found->second) {
            online(m.core).delete_team(m.thread, team, m.core);
        }
        teams_.erase(found);
    }

    void flash_device_configure(std::uint32_t c, std::uint32_t t, const std::string& name,
                                std::uint64_t address, std::uint64_t size,
                                const std::string& options) override {
        online(c).flash_device_configure(t, name, address, size, options);
    }
    std::uint32_t flash_device_list(std::uint32_t c, std::uint32_t t, reply_area buffer) override {
        return online(c).flash_device_list(t, buffer);
    }
    std::uint16_t flash_device_settings(std::uint32_t c, std::uint32_t t, const std::string& name,
                                        reply_area buffer) override {
        return online(c).flash_device_settings(t, name, buffer);
    }
    void flash_device_remove(std::uint32_t c, std::uint32_t t, const std::string& name) override {
        online(c).flash_device_remove(t, name);
    }
    void flash_device_command(std::uint32_t c, std::uint32_t t, std::uint32_t flash_cmd,
                              std::uint64_t address, std::uint64_t size) override {
        online(c).flash_device_command(t, std::string(), flash_cmd, address, size);
    }

private:
    const tdd::soc* row() const {
        if (creation_.table == nullptr || creation_.soc_number >= creation_.table->rows.size()) {
            return nullptr;
        }
        return &creation_.table->rows[creation_.soc_number];
    }

    std::uint32_t row_jtag_id() const {
        const tdd::soc* r = row();
        return r == nullptr ? 0 : r->jtag_id;
    }

    static soc_identity_record identity(std::uint32_t jtag_id) {
        soc_identity_record record;
        record.jtag_id = jtag_id;
        return record;
    }

    std::shared_ptr<core> make_placeholder(std::uint32_t number, std::uint32_t reason,
                                           std::uint32_t jtag_id) {
        return make_dummy_core(creation_.jtag, creation_.soc_number, number, creation_.services,
                               identity(jtag_id), creation_.table, creation_.settings, reason, {},
                               0);
    }

    core& checked(std::uint32_t c) {
        if (c >= cores_.size()) {
            exceptions::raise_category_error(exceptions::code::bad_parameter, invalid_core_text);
        }
        return *cores_[c];
    }

    core& online(std::uint32_t c) {
        core& target = checked(c);
        const auto state = target.get_state(0, 0, false).state;
        if (state == core_state_code::core_offline || state == core_state_code::target_not_ready) {
            exceptions::raise_category_error(exceptions::code::not_available, core_offline_text);
        }
        return target;
    }

    [[noreturn]] void no_channel(std::uint32_t c) {
        checked(c);
        exceptions::raise_category_error(exceptions::code::command_fatal, no_channel_text);
    }

    soc_creation creation_;
    core_list cores_;
    std::uint32_t mux_position_ = 0;
    std::map<std::int32_t, std::vector<target_id>> teams_;
};

} // namespace

void set_soc_factory(soc_factory factory) {
    registered_factory() = std::move(factory);
}

std::shared_ptr<soc> make_soc_handler(const soc_creation& creation) {
    const soc_factory& factory = registered_factory();
    if (factory) {
        return factory(creation);
    }
    return make_placeholder_soc(creation);
}

std::shared_ptr<soc> make_placeholder_soc(const soc_creation& creation) {
    return std::make_shared<placeholder_soc>(creation);
}
