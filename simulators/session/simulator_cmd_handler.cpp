#include "simulators/session/simulator_cmd_handler.h"

#include "cores/framework/virtual_vrell_utilities.h"
#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "probe_server/command_buffer.h"
#include "probe_server/command_failure.h"
#include "probe_server/host_protocol.h"
#include "probe_server/probe/probe_identity.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/probe_cmd_handler.h"
#include "probe_server/target_settings.h"
#include "probe_server/tcp_host_connection.h"
#include "simulators/session/simulator_host_commands.h"
#include "simulators/simcore_comms.h"
#include "simulators/simulator_comms.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace simulator {

const char* const simulator_cmd_handler::no_targets_text = "Could not communicate with target";
const char* const simulator_cmd_handler::invalid_thread_prefix = "Invalid thread_id :";
const char* const simulator_cmd_handler::no_thread_text = "No target available";
const char* const simulator_cmd_handler::description_too_large_text =
    "The target description does not fit the reply";

namespace {

const char* const statistics_file = "Target Comms Statistics";
const char* const server_log_prefix = "XQ";
const char* const simulator_log_prefix = "Simulator";
const char* const base_exception_building_format = "base_exception occurred building target : %s";
const char* const runtime_error_building_format = "runtime_error occurred building target : %s";

constexpr std::size_t run_flag = 0x1;

// What a simulator session reports as its probe in read_probe_info.
constexpr std::uint32_t virtual_product_code = 33;
constexpr std::uint8_t virtual_endian = '^';

// The bytes of the received command: as many as its length word says, never more than the
// buffer holds.
command_view received_command(host_protocol& protocol) {
    const std::uint8_t* data = protocol.command_data();
    const std::size_t total = static_cast<std::size_t>((data[0] << 8) | data[1]);
    return command_view(data, std::min<std::size_t>(total, protocol.buffer_size()));
}

reply_buffer reply_of(host_protocol& protocol) {
    return reply_buffer(protocol.reply_data(), std::min<std::size_t>(protocol.buffer_size(),
                                                                     probe_command::message_limit));
}

// The length in bytes of a description record: its first word, the two low bits cleared.
std::size_t record_bytes(const std::vector<std::uint32_t>& words) {
    return words.empty() ? 0 : (words[0] & ~std::uint32_t{3});
}

// Copies the record's length of bytes; a record that holds fewer words than its length says is
// completed with zero bytes.
std::size_t put_record(reply_buffer& reply, std::size_t offset,
                       const std::vector<std::uint32_t>& words) {
    const std::size_t length = record_bytes(words);
    const std::size_t held = std::min(length, words.size() * sizeof(std::uint32_t));
    reply.put_bytes(offset, words.data(), held);
    if (held < length) {
        std::memset(reply.area(offset + held, length - held).data, 0, length - held);
    }
    return length;
}

} // namespace

simulator_cmd_handler::simulator_cmd_handler(const processor_factory_list& processors,
                                             std::shared_ptr<virtual_vrell_utilities> utilities,
                                             host_protocol& protocol,
                                             std::shared_ptr<basic_simulator_comms> comms,
                                             const target_handler_creator& create_target,
                                             std::shared_ptr<zel::write_logger> session_logger)
    : live_log_(protocol), session_logger_(std::move(session_logger)),
      utilities_(std::move(utilities)), comms_(std::move(comms)) {
    if (auto* full = dynamic_cast<simulator_comms*>(comms_.get())) {
        diagnostic_files_.set_diagnostic_file(statistics_file,
                                              [full] { return full->statistics(); });
    }
    if (zel::circular_log* log = utilities_->server_log()) {
        diagnostic_files_.add_log_files(server_log_prefix, *log);
    }
    if (zel::circular_log* log = utilities_->simulator_log()) {
        diagnostic_files_.add_log_files(simulator_log_prefix, *log);
    }
    build_targets(processors, protocol, create_target);
}

simulator_cmd_handler::~simulator_cmd_handler() = default;

simulator_cmd_handler::live_log_guard::live_log_guard(host_protocol& protocol)
    : live_(protocol.live_logger()) {
    add_global_logger(live_);
}

simulator_cmd_handler::live_log_guard::~live_log_guard() {
    remove_global_logger(live_);
}

void simulator_cmd_handler::build_targets(const processor_factory_list& processors,
                                          host_protocol& protocol,
                                          const target_handler_creator& create_target) {
    soc_layout layout(utilities_->target_settings().soc_layout(), *utilities_);
    // The first target handler that is made gets the session's own utilities; every later one
    // a child of them.
    bool handler_made = false;
    for (int index = 0; index < comms_->target_count(); ++index) {
        const std::shared_ptr<virtual_vrell_utilities> utilities =
            handler_made ? utilities_->child() : utilities_;
        try {
            std::shared_ptr<simulator_target_handler> target =
                create_target(processors, utilities, protocol, comms_->target(index));
            handler_made = true;
            if (const std::optional<target_selector> position =
                    layout.assign(target->core_description())) {
                targets_[*position] = std::move(target);
            }
        } catch (const exceptions::base_exception& e) {
            utilities_->error(zel::format_text(base_exception_building_format, e.what()));
        } catch (const std::runtime_error& e) {
            utilities_->error(zel::format_text(runtime_error_building_format, e.what()));
        }
    }
    description_ = layout.finish();
}

void simulator_cmd_handler::dispatch(host_protocol& protocol) {
    try {
        if (!protocol.has_error()) {
            run_command(protocol);
        }
        protocol.send_reply();
    } catch (const cmd_handler::reset_xq&) {
        protocol.send_reply();
        throw;
    } catch (const host_disconnected&) {
        // The last host has gone: the serve loop's business, not this command's.
        throw;
    } catch (const std::exception&) {
        report_exception(protocol);
    }
}

void simulator_cmd_handler::run_command(host_protocol& protocol) {
    const command_view command = received_command(protocol);
    // A frame shorter than its header has no payload to speak of; its length must not wrap.
    if (command.size() < probe_command::header_size) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         probe_command::not_enough_data_text);
    }
    const std::uint16_t number = command.id();
    const host_commands::command_row* row = host_commands::find_command(number);
    if (row == nullptr) {
        exceptions::raise_category_error(
            exceptions::code::not_available,
            zel::format_text(probe_command::unknown_command_format, static_cast<int>(number)));
    }
    reply_buffer reply = reply_of(protocol);
    forward_command(*row, command, reply);
}

void simulator_cmd_handler::forward_command(const host_commands::command_row& row,
                                            const command_view& command, reply_buffer& reply) {
    host_commands::check_payload(row, command);
    host_commands::preset_reply(row, command, reply);
    target_selector selector = read_target_selector(command);

    if (targets_.empty() && answer_without_targets(row.number, command, reply)) {
        return;
    }
    simulator_target_handler& target = resolve_target(selector);
    if (row.number == host_commands::number::probe_tdd) {
        probe_tdd(reply);
        return;
    }

    if (selector.thread >= target.thread_count()) {
        if (row.thread == host_commands::thread_rule::required) {
            exceptions::raise_category_error(exceptions::code::not_available, no_thread_text);
        }
        selector.thread = 0;
        selector.thread_context = target_selector::no_thread_context;
    } else if (row.stop) {
        const bool leave_running = (command.flags() & run_flag) != 0;
        if (!leave_running || target.needs_stop(row.number)) {
            target.stop_thread(selector);
        }
    }
    target.begin_command(row.number);
    (target.*row.operation)(selector, command, reply);
    if (row.number == host_commands::number::read_probe_info) {
        fill_probe_info(reply);
    }
}

bool simulator_cmd_handler::answer_without_targets(std::uint16_t number,
                                                   const command_view& command,
                                                   reply_buffer& reply) {
    switch (number) {
    case host_commands::number::xq_reset:
        throw cmd_handler::reset_xq();
    case host_commands::number::read_probe_info:
        fill_probe_info(reply);
        return true;
    case host_commands::number::get_xq_mode:
        return true;
    case host_commands::number::read_diagnostic_file_list:
        diagnostic_files_.write_list_reply(reply);
        return true;
    case host_commands::number::read_diagnostic_file:
        diagnostic_files_.write_read_reply(command, reply);
        return true;
    default:
        return false;
    }
}

simulator_target_handler& simulator_cmd_handler::resolve_target(const target_selector& selector) {
    target_selector key;
    key.soc = selector.soc;
    key.core = selector.core;
    const auto found = targets_.find(key);
    if (found == targets_.end()) {
        if (targets_.empty()) {
            exceptions::raise_category_error(exceptions::code::not_available, no_targets_text);
        }
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         invalid_thread_prefix + target_selector_text(selector));
    }
    return *found->second;
}

void simulator_cmd_handler::probe_tdd(reply_buffer& reply) {
    std::size_t bytes = record_bytes({description_.board.begin(), description_.board.end()});
    for (const soc_entry& soc : description_.socs) {
        bytes += record_bytes(soc.record);
        for (const core_record& core : soc.cores) {
            bytes += core ? record_bytes(core->words) : 0;
        }
    }
    // Refused whole rather than cut: a part of a description would describe another board.
    if (bytes > reply.limit() - command_buffer::header_size) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         description_too_large_text);
    }
    std::size_t offset = command_buffer::header_size;
    offset += put_record(reply, offset, {description_.board.begin(), description_.board.end()});
    for (const soc_entry& soc : description_.socs) {
        offset += put_record(reply, offset, soc.record);
        for (const core_record& core : soc.cores) {
            if (core) {
                offset += put_record(reply, offset, core->words);
            }
        }
    }
    reply.set_length(offset);
}

void simulator_cmd_handler::fill_probe_info(reply_buffer& reply) {
    const probe_identity identity{std::string(), probe_locations()};
    namespace info = command_buffer::probe_info;
    reply.put_text(info::probe_name_offset, info::probe_name_size, identity.long_name());
    reply.put_text(info::probe_kind_offset, info::probe_kind_size, identity.short_name());
    reply.put_text(info::configuration_name_offset, info::configuration_name_size,
                   utilities_->target_settings().name());
    reply.put_text(info::build_date_offset, info::build_date_size, identity.build_date());
    reply.put_text(info::build_time_offset, info::build_time_size, identity.build_time());
    const std::uint32_t version[4] = {identity.firmware_major(), identity.firmware_minor(),
                                      identity.firmware_patch(), identity.firmware_build()};
    for (std::size_t i = 0; i < 4; ++i) {
        reply.put_u32(info::version_offset + 4 * i, version[i]);
    }
    reply.put_u32(info::capability_offset, virtual_product_code);
    reply.put_u8(info::marker_offset, virtual_endian);
}

void simulator_cmd_handler::report_exception(host_protocol& protocol) {
    exceptions::report_command_failure(std::current_exception(), *utilities_, protocol,
                                       exceptions::simulator_failure_texts);
}

void simulator_cmd_handler::idle(host_protocol& protocol) {
    for (const auto& target : targets_) {
        try {
            target.second->idle();
        } catch (const exceptions::base_exception&) {
            report_exception(protocol);
            return;
        }
    }
}

void simulator_cmd_handler::close() {
    for (const auto& target : targets_) {
        target.second->close();
    }
}

} // namespace simulator
