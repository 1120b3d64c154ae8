#include "simulators/target/sim_handler.h"

#include "cores/framework/memory/accessor.h"
#include "cores/framework/memory/translated_accessor.h"
#include "cores/framework/virtual_vrell_utilities.h"
#include "foundation/text/strings.h"
#include "probe_server/serve_loop.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/probe_cmd_handler.h"
#include "probe_server/target_settings.h"
#include "simulators/processor/processor_factories.h"
#include "simulators/session/soc_layout.h"
#include "simulators/simcore_comms.h"
#include "simulators/target/memory_writer.h"
#include "simulators/target/sim_command_layout.h"
#include "targets/register_table.h"

#include <algorithm>
#include <cstring>

namespace simulator {

namespace {

const char* const no_processor_made_text =
    "The xq_info object create_processor function returned null";
const char* const cannot_communicate_format = "Cannot communicate with core %d : %s";
const char* const problem_connecting_format = "Problem connecting to simulator: %s";
const char* const core_disabled_text = "Command not available when the core is disabled";
const char* const target_offline_text = "Target offline";
const char* const thread_out_of_range_format = "Thread %u has no thread context slot";
const char* const unsupported_reset_format = "Unsuppored reset type %s";
const char* const enabling_sync_writes_text = "Enabling synchronous writes to memory";
const char* const memory_writer_suffix = " Memory Writer";
const char* const sampling_not_restarted_format = "Sampling not restarted after the reset: %s";

const char* const idle_polling_setting = "Idle Polling Enabled";
const char* const verbose_logging_setting = "Verbose Logging";
const char* const jtag_clock_setting = "JTAG Clock";
const char* const timeout_scale_setting = "Timeout Scale";
const char* const sampling_duration_setting = "sampling duration";
const char* const sampling_threads_setting = "sampling threads";
const char* const sampling_soc_setting = "sampling soc num";
const char* const sampling_core_setting = "sampling core num";

const char* const memory_configuration_file = "Target Memory Configuration";
const char* const register_configuration_file = "Target Register Configuration";
const char* const comms_statistics_file = "Target Comms Statistics";
const char* const dcl_log_file = "Target DCL Log";
const char* const server_log_prefix = "XQ";
const char* const simulator_log_prefix = "Simulator";

const char* const get_tc_status_refused =
    "get_tc_status support has not yet been implemented for simulators";
const char* const configure_trace_refused = "configure_trace support has not been implemented";
const char* const poll_trace_refused = "poll_trace support has not been implemented";
const char* const trace_count_refused = "trace_count support has not been implemented";
const char* const team_refused = "Team support has not been implemented";
const char* const read_mod_write_registers_refused =
    "read_mod_write_registers has not been implemented";
const char* const flash_device_refused = "flash_device support has not been implemented";

// needs_halt_mask bits.
constexpr std::uint32_t halt_for_memory_read = 1u << 0;
constexpr std::uint32_t halt_for_memory_write = 1u << 1;
constexpr std::uint32_t halt_for_register_read = 1u << 2;
constexpr std::uint32_t halt_for_register_write = 1u << 3;

// The configuration byte of read_core_config, at payload offset 16.
constexpr std::size_t core_config_byte = 16;
constexpr std::uint8_t big_endian_core_config = 0x1C;
constexpr std::uint8_t little_endian_core_config = 0x5E;

// Reset types of the probe protocol that this handler serves.
constexpr std::uint32_t probe_reset = 0;
constexpr std::uint32_t soft_reset = 1;
constexpr std::uint32_t first_hard_reset = 2;
constexpr std::uint32_t last_hard_reset = 6;

[[noreturn]] void refuse(const char* text) {
    exceptions::raise_category_error(exceptions::code::command_unknown, text);
}

// A 32-bit setting: the getter answers kind 4, size 4; the setter ignores any other value.
void register_number_setting(xq_settings::registrar& registry, const std::string& name,
                             std::function<std::uint32_t()> get,
                             std::function<void(std::uint32_t)> set) {
    registry.register_setting(
        name, [get](std::uint16_t) { return xq_settings::value::from_uint32(get()); },
        [set](std::uint16_t, const xq_settings::value& value) {
            if (const std::optional<std::uint32_t> number = value.as_uint32()) {
                set(*number);
            }
        });
}

// Joined with "\n", cut so that the reply's total length still fits its 16-bit field.
std::string joined_names(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) {
        if (!text.empty()) {
            text += '\n';
        }
        text += name;
    }
    if (text.size() > sim_target::reply_payload_limit) {
        text.resize(sim_target::reply_payload_limit);
    }
    return text;
}

} // namespace

sim_handler::sim_handler(const processor_factory_list& processors,
                         std::shared_ptr<virtual_vrell_utilities> utilities, host_protocol&,
                         simcore_comms& target)
    : utilities_(std::move(utilities)), target_comms_(target),
      refresh_pending_(std::make_shared<std::atomic<bool>>(false)) {
    selected_tc_.fill(target_selector::no_thread_context);
    identity_record_ = find_processor_identity(processors, *utilities_, target_comms_);
    try {
        processor_ = identity_record_->create_processor();
        if (!processor_) {
            exceptions::raise_probe_error(5, no_processor_made_text);
        }
        attach_processor();
        needs_halt_mask_ = processor_->needs_halt_mask();
    } catch (const exceptions::base_exception& e) {
        if (e.category() == 2 && e.code() == exceptions::code::not_available) {
            utilities_->warning(
                zel::format_text(cannot_communicate_format, target_comms_.index(), e.what()));
            throw;
        }
        utilities_->warning(zel::format_text(problem_connecting_format, e.what()));
        processor_.reset();
        core_disabled_ = true;
    }
    register_handler_settings();
    std::weak_ptr<std::atomic<bool>> flag = refresh_pending_;
    target_comms_.add_observer([flag] {
        if (const std::shared_ptr<std::atomic<bool>> pending = flag.lock()) {
            *pending = true;
        }
    });
}

sim_handler::~sim_handler() {
    close();
}

void sim_handler::close() {
    // A queued write goes through the memory map that is emptied below.
    if (memory_writer_) {
        memory_writer_->wait_idle();
    }
    stop_profilers();
    if (processor_) {
        processor_->unregister_settings(settings_registry_);
        clear_memory_map();
    }
    processor_.reset();
    command_lists_.clear();
    event_lists_.clear();
}

void sim_handler::clear_memory_map() {
    utilities_->memory_registrar().clear();
    if (memory::translator_registrar* translators = utilities_->translators()) {
        translators->clear_translators();
    }
}

void sim_handler::attach_processor() {
    clear_memory_map();
    processor_->connect();
    processor_->register_memory(utilities_->memory_registrar());
    apply_verbose_logging();
    if (sync_write_size() != config::never_write_size) {
        utilities_->info(enabling_sync_writes_text);
        memory_writer_.reset();
        memory_writer_ = std::make_unique<memory_writer>(utilities_->target_settings().name() +
                                                             memory_writer_suffix,
                                                         utilities_->memory(), *utilities_);
    }
    processor_->register_settings(settings_registry_);
    set_attached_diagnostic_files();
}

void sim_handler::apply_verbose_logging() {
    utilities_->memory().set_logger(verbose_logging_ ? utilities_.get() : nullptr);
}

std::uint32_t sim_handler::sync_write_size() const {
    return utilities_->target_settings().sync_write_size().get();
}

void sim_handler::set_attached_diagnostic_files() {
    memory::accessor& memory = utilities_->memory();
    diagnostic_files_.set_diagnostic_file(memory_configuration_file,
                                          [&memory] { return memory.describe_map(); });
    diagnostic_files_.set_diagnostic_file(register_configuration_file, [this] {
        std::string text;
        if (!processor_) {
            return text;
        }
        for (std::uint32_t thread = 0; thread < processor_->thread_count(); ++thread) {
            text += "Thread " + std::to_string(thread) + " :\n" +
                    processor_->register_table(thread).dump() + "\n";
        }
        return text;
    });
    simcore_comms& link = target_comms_;
    diagnostic_files_.set_diagnostic_file(comms_statistics_file,
                                          [&link] { return link.statistics(); });
    if (zel::circular_log* log = utilities_->server_log()) {
        diagnostic_files_.add_log_files(server_log_prefix, *log);
    }
    if (zel::circular_log* log = utilities_->simulator_log()) {
        diagnostic_files_.add_log_files(simulator_log_prefix, *log);
    }
}

void sim_handler::register_handler_settings() {
    register_number_setting(
        settings_registry_, idle_polling_setting,
        [this] { return idle_polling_enabled_ ? 1u : 0u; },
        [this](std::uint32_t value) { idle_polling_enabled_ = value != 0; });
    register_number_setting(
        settings_registry_, verbose_logging_setting, [this] { return verbose_logging_ ? 1u : 0u; },
        [this](std::uint32_t value) {
            verbose_logging_ = value != 0;
            apply_verbose_logging();
        });
    register_number_setting(
        settings_registry_, jtag_clock_setting, [this] { return jtag_clock_; },
        [this](std::uint32_t value) { jtag_clock_ = value; });
    register_number_setting(
        settings_registry_, timeout_scale_setting, [this] { return timeout_scale_; },
        [this](std::uint32_t value) { timeout_scale_ = value; });
    register_sampling_settings();
}

void sim_handler::register_sampling_settings() {
    register_number_setting(
        settings_registry_, sampling_duration_setting, [this] { return sampling_duration_; },
        [this](std::uint32_t value) {
            sampling_duration_ = value;
            apply_sampling();
        });
    register_number_setting(
        settings_registry_, sampling_threads_setting, [this] { return sampling_threads_; },
        [this](std::uint32_t value) {
            sampling_threads_ = value;
            apply_sampling();
        });
    register_number_setting(
        settings_registry_, sampling_soc_setting, [this] { return sampling_soc_; },
        [this](std::uint32_t value) { sampling_soc_ = value; });
    register_number_setting(
        settings_registry_, sampling_core_setting, [this] { return sampling_core_; },
        [this](std::uint32_t value) { sampling_core_ = value; });
}

processor& sim_handler::select_processor(std::uint32_t thread, std::uint16_t thread_context) {
    if (thread >= sim_target::thread_context_slots) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         zel::format_text(thread_out_of_range_format, thread));
    }
    if (core_disabled_) {
        exceptions::raise_category_error(exceptions::code::not_available, core_disabled_text);
    }
    if (!processor_) {
        exceptions::raise_category_error(exceptions::code::unspecified, target_offline_text);
    }
    if (selected_tc_[thread] != thread_context) {
        processor_->set_active_tc(thread, thread_context & 0xFFu);
        selected_tc_[thread] = thread_context;
    }
    return *processor_;
}

void sim_handler::begin_command(std::uint16_t) {
    if (memory_writer_) {
        memory_writer_->wait_idle();
    }
}

std::uint32_t sim_handler::thread_count() {
    return processor_ ? processor_->thread_count() : 0;
}

bool sim_handler::needs_stop(std::uint16_t command) {
    switch (command) {
    case 36:
        return (needs_halt_mask_ & halt_for_memory_read) != 0;
    case 37:
        return (needs_halt_mask_ & halt_for_memory_write) != 0;
    case 40:
        return (needs_halt_mask_ & (halt_for_memory_read | halt_for_memory_write)) != 0;
    case 42:
    case 43:
        return (needs_halt_mask_ & halt_for_register_read) != 0;
    case 41:
    case 44:
        return (needs_halt_mask_ & halt_for_register_write) != 0;
    default:
        return false;
    }
}

std::shared_ptr<const ::simulator::core_description> sim_handler::core_description() {
    if (processor_) {
        return processor_->cpu_info();
    }
    return make_core_description(core_kind::placeholder);
}

// ---- commands that need nothing of the target ----

void sim_handler::no_operation(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::connect(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::autodetect(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::probe_tdd(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::load_tdd(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::read_probe_info(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::write_setting_list(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::read_memory_list(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::write_memory_list(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::bind_tc(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::flash_start(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::flash_data(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::flash_end(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::reserved_60(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::reserved_61(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::reset_event_history(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::read_cache(target_selector, const command_view&, reply_buffer&) {}
void sim_handler::write_cache(target_selector, const command_view&, reply_buffer&) {}

void sim_handler::get_tc_status(target_selector, const command_view&, reply_buffer&) {
    refuse(get_tc_status_refused);
}
void sim_handler::configure_trace(target_selector, const command_view&, reply_buffer&) {
    refuse(configure_trace_refused);
}
void sim_handler::poll_trace(target_selector, const command_view&, reply_buffer&) {
    refuse(poll_trace_refused);
}
void sim_handler::trace_count(target_selector, const command_view&, reply_buffer&) {
    refuse(trace_count_refused);
}
void sim_handler::create_team(target_selector, const command_view&, reply_buffer&) {
    refuse(team_refused);
}
void sim_handler::delete_team(target_selector, const command_view&, reply_buffer&) {
    refuse(team_refused);
}
void sim_handler::list_teams(target_selector, const command_view&, reply_buffer&) {
    refuse(team_refused);
}
void sim_handler::read_mod_write_registers(target_selector, const command_view&, reply_buffer&) {
    refuse(read_mod_write_registers_refused);
}
void sim_handler::flash_device_configure(target_selector, const command_view&, reply_buffer&) {
    refuse(flash_device_refused);
}
void sim_handler::flash_device_list(target_selector, const command_view&, reply_buffer&) {
    refuse(flash_device_refused);
}
void sim_handler::flash_device_settings(target_selector, const command_view&, reply_buffer&) {
    refuse(flash_device_refused);
}
void sim_handler::flash_device_remove(target_selector, const command_view&, reply_buffer&) {
    refuse(flash_device_refused);
}
void sim_handler::flash_device_command(target_selector, const command_view&, reply_buffer&) {
    refuse(flash_device_refused);
}

// ---- settings ----

void sim_handler::read_setting_list(target_selector, const command_view&, reply_buffer& reply) {
    const std::string text = joined_names(settings_registry_.list());
    reply.put_bytes(payload, text.data(), text.size());
    reply.set_payload_length(text.size());
}

void sim_handler::read_setting(target_selector selector, const command_view& command,
                               reply_buffer& reply) {
    const std::string name = command.text(payload, command.payload_size());
    const xq_settings::value value = settings_registry_.get(name, selector.thread);
    reply.put_u32(payload, value.type());
    reply.put_u32(payload + 4, value.size());
    // put_bytes checks the value against the reply's room.
    reply.put_bytes(payload + 12, value.data(), value.size());
    reply.set_payload_length(std::size_t{value.size()} + 12);
}

void sim_handler::write_setting(target_selector selector, const command_view& command,
                                reply_buffer&) {
    const std::uint32_t kind = command.u32(payload);
    const std::uint64_t size = command.u32(payload + 4);
    const std::size_t value_offset = payload + 12;
    // The value and at least the name's terminating zero must lie inside the request.
    if (!command.has(value_offset, size) || !command.has(value_offset + size, 1)) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         probe_command::not_enough_data_text);
    }
    const std::uint8_t* bytes = command.data() + value_offset;
    std::vector<std::uint8_t> data(bytes, bytes + size);
    const std::size_t name_offset = value_offset + static_cast<std::size_t>(size);
    const std::string name = command.text(name_offset, command.size() - name_offset);
    settings_registry_.set(name, selector.thread, xq_settings::value(kind, std::move(data)));
}

// ---- diagnostic files ----

void sim_handler::read_diagnostic_file_list(target_selector, const command_view&,
                                            reply_buffer& reply) {
    diagnostic_files_.write_list_reply(reply);
}

void sim_handler::read_diagnostic_file(target_selector, const command_view& command,
                                       reply_buffer& reply) {
    diagnostic_files_.write_read_reply(command, reply);
}

// ---- configuration queries ----

void sim_handler::get_xq_mode(target_selector, const command_view&, reply_buffer& reply) {
    reply.put_u32(payload, 1);
}

void sim_handler::read_system_config(target_selector, const command_view&, reply_buffer& reply) {
    reply.put_u32(payload, 1);
}

void sim_handler::read_soc_config(target_selector, const command_view&, reply_buffer& reply) {
    const std::uint32_t code = target_comms_.description().reserved;
    reply.put_u32(payload, code != 0 ? code : identity_record_->core_id());
    reply.put_u32(payload + 4, static_cast<std::uint32_t>(target_comms_.target_count()));
}

void sim_handler::read_core_config(target_selector, const command_view&, reply_buffer& reply) {
    reply.put_u8(payload + core_config_byte, target_comms_.description().big_endian == 1
                                                 ? big_endian_core_config
                                                 : little_endian_core_config);
}

void sim_handler::enable_core(target_selector, const command_view& command, reply_buffer&) {
    core_disabled_ = command.u32(payload) == 0;
}

void sim_handler::jtag_scan(target_selector, const command_view& command, reply_buffer& reply) {
    idle_processing_active_ = false;
    const std::uint64_t bits = std::uint64_t{command.u32(payload + 4)} + command.u32(payload + 8);
    const std::uint64_t bytes = (bits + 7) / 8;
    const std::size_t data_offset = payload + 12;
    if (!command.has(data_offset, bytes) || !reply.fits(payload, bytes)) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         probe_command::not_enough_data_text);
    }
    reply.put_bytes(payload, command.data() + data_offset, static_cast<std::size_t>(bytes));
    reply.set_payload_length(static_cast<std::size_t>(bytes));
}

// ---- resets ----

void sim_handler::xq_reset(target_selector, const command_view&, reply_buffer&) {
    restart_session();
}

void sim_handler::restart_session() {
    idle_processing_active_ = false;
    idle_polling_enabled_ = true;
    throw cmd_handler::reset_xq();
}

void sim_handler::mark_reset(std::uint8_t kind) {
    thread_states_.mark_reset(kind, thread_count());
}

void sim_handler::hard_reset() {
    utilities_->clear();
    if (!processor_) {
        processor_ = identity_record_->create_processor();
        if (!processor_) {
            exceptions::raise_probe_error(5, no_processor_made_text);
        }
        selected_tc_.fill(target_selector::no_thread_context);
    }
    // No profiler samples while the processor is reset and attached again; those the settings ask
    // for are made again afterwards.
    stop_profilers();
    processor_->reset(false);
    mark_reset(sim_target::reset_kind::hard);
    attach_processor();
    needs_halt_mask_ = processor_->needs_halt_mask();
    *refresh_pending_ = false;
    try {
        apply_sampling();
    } catch (const std::exception& e) {
        utilities_->warning(zel::format_text(sampling_not_restarted_format, e.what()));
    }
}

void sim_handler::reset(target_selector, const command_view& command, reply_buffer&) {
    const std::uint32_t type = command.u32(payload);
    if (type == probe_reset) {
        restart_session();
    }
    if (type == soft_reset) {
        if (processor_) {
            processor_->reset(true);
            mark_reset(sim_target::reset_kind::soft);
        }
        return;
    }
    if (type >= first_hard_reset && type <= last_hard_reset) {
        hard_reset();
        return;
    }
    exceptions::raise_category_error(
        exceptions::code::bad_parameter,
        zel::format_text(unsupported_reset_format, std::to_string(type).c_str()));
}

// ---- command-list log ----

void sim_handler::append_dcl_log(const std::string& text) {
    zel::lose_old_up_to_new_line::write(dcl_log_, text.data(), text.size());
}

std::string sim_handler::dcl_log_text() const {
    return dcl_log_.contents();
}

void sim_handler::set_dcl_log_file() {
    diagnostic_files_.set_diagnostic_file(dcl_log_file, [this] { return dcl_log_text(); });
}

} // namespace simulator
