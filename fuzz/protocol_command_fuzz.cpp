// Every command of both dialects, given any reply: acceptance either keeps the reply or raises
// a protocol error, and the printers, the reply data and its size stay inside the message
// (the reply sits in a heap block of exactly its size, so the address sanitizer sees any
// access beyond it). The same bytes also overwrite the command's request fields, so the request
// printers meet damaged requests too.

#include "fuzz/fuzz_input.h"

#include "protocol/errors/error.h"
#include "protocol/messages/channel_commands.h"
#include "protocol/messages/tsl_cache_dcl_commands.h"
#include "protocol/messages/tsl_connect.h"
#include "protocol/messages/tsl_flash_trace_commands.h"
#include "protocol/messages/tsl_probe_commands.h"
#include "protocol/messages/tsl_target_commands.h"
#include "protocol/messages/xq_config_commands.h"
#include "protocol/messages/xq_dcl_commands.h"
#include "protocol/messages/xq_flash_jtag_commands.h"
#include "protocol/messages/xq_identity_commands.h"
#include "protocol/messages/xq_memory_commands.h"
#include "protocol/messages/xq_register_commands.h"
#include "protocol/messages/xq_run_control_commands.h"
#include "protocol/messages/xq_trace_commands.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <type_traits>
#include <vector>

namespace {

using Nail::CommandBase;
using Nail::ConstBuffer;
using Nail::TargetSelector;

// Builds the command with whichever constructor it has, from small fixed arguments.
template <class Tag>
std::unique_ptr<CommandBase> make() {
    using C = Nail::Command<Tag>;
    static const uint8_t words[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const TargetSelector target(0, 1, 2);
    const ConstBuffer data(words, sizeof words);
    if constexpr (std::is_constructible_v<C, TargetSelector, ConstBuffer, ConstBuffer>) {
        return std::make_unique<C>(target, data, data);
    } else if constexpr (std::is_constructible_v<C, TargetSelector, ConstBuffer>) {
        return std::make_unique<C>(target, data);
    } else if constexpr (std::is_constructible_v<C, TargetSelector>) {
        return std::make_unique<C>(target);
    } else {
        return std::make_unique<C>();
    }
}

using maker = std::unique_ptr<CommandBase> (*)();

template <class Tag>
constexpr maker entry() {
    return &make<Tag>;
}

const maker makers[] = {
    entry<xq::read_channel>(),
    entry<xq::write_channel>(),
    entry<tsl::read_channel>(),
    entry<tsl::write_channel>(),
    entry<tsl::cache_operation>(),
    entry<tsl::read_cache>(),
    entry<tsl::write_cache>(),
    entry<tsl::get_tcs>(),
    entry<tsl::get_tc_status>(),
    entry<tsl::read_tlb>(),
    entry<tsl::write_tlb>(),
    entry<tsl::bind_tc>(),
    entry<tsl::dcl_setup_command_list>(),
    entry<tsl::dcl_run_now>(),
    entry<tsl::dcl_remove_command_list>(),
    entry<tsl::dcl_attach_command_list>(),
    entry<tsl::dcl_detach_command_list>(),
    entry<tsl::dcl_setup_timed_event>(),
    entry<tsl::dcl_remove_event>(),
    entry<tsl::dcl_flush_all>(),
    entry<tsl::remote_breakpoint>(),
    entry<tsl::connect>(),
    entry<tsl::flash_start>(),
    entry<tsl::flash_data>(),
    entry<tsl::flash_end>(),
    entry<tsl::configure_trace>(),
    entry<tsl::poll_trace>(),
    entry<tsl::trace_count>(),
    entry<tsl::create_team>(),
    entry<tsl::delete_team>(),
    entry<tsl::list_teams>(),
    entry<tsl::flash_device_configure>(),
    entry<tsl::flash_device_list>(),
    entry<tsl::flash_device_settings>(),
    entry<tsl::flash_device_remove>(),
    entry<tsl::flash_device_command>(),
    entry<tsl::autodetect>(),
    entry<tsl::probe_tdd>(),
    entry<tsl::load_tdd>(),
    entry<tsl::read_probe_info>(),
    entry<tsl::read_setting_list>(),
    entry<tsl::read_setting>(),
    entry<tsl::write_setting>(),
    entry<tsl::get_xq_mode>(),
    entry<tsl::enable_core>(),
    entry<tsl::read_diagnostic_file_list>(),
    entry<tsl::read_diagnostic_file>(),
    entry<tsl::jtag_scan>(),
    entry<tsl::reset_event_history>(),
    entry<tsl::reset>(),
    entry<tsl::suspend>(),
    entry<tsl::resume>(),
    entry<tsl::inquiry>(),
    entry<tsl::read_memory>(),
    entry<tsl::write_memory>(),
    entry<tsl::read_mod_write>(),
    entry<tsl::write_registers>(),
    entry<tsl::read_registers>(),
    entry<tsl::read_mod_write_registers>(),
    entry<tsl::read_context>(),
    entry<tsl::write_context>(),
    entry<tsl::read_core_config>(),
    entry<xq::read_config>(),
    entry<xq::write_config>(),
    entry<xq::read_console_config>(),
    entry<xq::write_console_config>(),
    entry<xq::read_setting_list>(),
    entry<xq::read_setting>(),
    entry<xq::write_setting>(),
    entry<xq::dcl_setup_command_list>(),
    entry<xq::dcl_remove_command_list>(),
    entry<xq::dcl_attach_command_list>(),
    entry<xq::dcl_detach_command_list>(),
    entry<xq::dcl_setup_timed_event>(),
    entry<xq::dcl_remove_event>(),
    entry<xq::dcl_flush_all>(),
    entry<xq::flash_start>(),
    entry<xq::flash_data>(),
    entry<xq::flash_end>(),
    entry<xq::jtag_scan>(),
    entry<xq::probe_tdd>(),
    entry<xq::load_tdd>(),
    entry<xq::read_product_id>(),
    entry<xq::read_diagnostic_file_list>(),
    entry<xq::read_diagnostic_file>(),
    entry<xq::read_memory>(),
    entry<xq::write_memory>(),
    entry<xq::read_context>(),
    entry<xq::write_context>(),
    entry<xq::read_mod_write>(),
    entry<xq::cache_operation>(),
    entry<xq::write_registers>(),
    entry<xq::read_registers>(),
    entry<xq::get_tcs>(),
    entry<xq::set_active_tc>(),
    entry<xq::read_tlb>(),
    entry<xq::write_tlb>(),
    entry<xq::bind_tc>(),
    entry<xq::read_version>(),
    entry<xq::reset_and_debug>(),
    entry<xq::suspend>(),
    entry<xq::resume>(),
    entry<xq::inquiry>(),
    entry<xq::xq_reset>(),
    entry<xq::make_safe>(),
    entry<xq::profile_data_request>(),
    entry<xq::get_xq_mode>(),
    entry<xq::enable_core>(),
    entry<xq::read_trace_config>(),
    entry<xq::write_trace_config>(),
    entry<xq::poll_xq_trace>(),
    entry<xq::dump_xq_trace_data>(),
    entry<xq::get_xq_trace_packet>(),
};

bool is_tamsel(const CommandBase& command) {
    return command.RequestBuffer().size() >= 16 &&
           Nail::GetU16(command.RequestBuffer().data()) == command.RequestBuffer().size();
}

void exercise(CommandBase& command, const std::vector<uint8_t>& reply) {
    auto kept = std::make_unique<uint8_t[]>(reply.size());
    std::memcpy(kept.get(), reply.data(), reply.size());
    try {
        command.AcceptReply(Nail::MessageBuffer::CopyOf(reply.data(), reply.size()));
    } catch (const Nail::Error::any&) {
        return;
    } catch (const Nail::invalid_sequence_number&) {
        return;
    }
    command.FormatReply(32);
    command.FormatReply(8192);
    const Nail::MessageBuffer data = command.Reply();
    if (data.size() > static_cast<int32_t>(reply.size()) || command.ReplyPayloadSize() > 65535) {
        fuzz::fail("reply data larger than the reply");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const std::size_t count = sizeof makers / sizeof makers[0];
    std::unique_ptr<CommandBase> command;
    try {
        command = makers[data[0] % count]();
    } catch (const std::exception&) {
        return 0;
    }
    const bool tamsel = is_tamsel(*command);
    const std::size_t header = tamsel ? 16 : 10;
    std::vector<uint8_t> reply(data + 1, data + size);

    // Damaged request fields: the header stays, the fields after it take the input's bytes.
    Nail::MessageBuffer request = command->RequestBuffer();
    if (static_cast<std::size_t>(request.size()) > header && (data[1] & 1)) {
        const std::size_t n = std::min(reply.size(), request.size() - header);
        std::memcpy(request.data() + header, reply.data(), n);
        command->FormatRequest(32);
        command->FormatRequest(8192);
    }

    // The reply echoes the request's command (and sequence number) unless the input says not.
    if (reply.size() >= header && (data[1] & 2)) {
        const uint8_t* rq = request.data();
        if (tamsel) {
            std::memcpy(reply.data() + 2, rq + 2, 6);
        } else {
            reply[0] = rq[0];
        }
        if (data[1] & 4) {
            // A length field that matches the bytes.
            if (tamsel) {
                Nail::PutU16(reply.data(),
                             static_cast<uint16_t>(std::min<std::size_t>(reply.size(), 65535)));
            } else {
                Nail::PutU32(reply.data() + 6, static_cast<uint32_t>(std::min<std::size_t>(
                                                   reply.size() - 10, 65535)));
            }
        }
        if (data[1] & 8) {
            // No error status.
            reply[tamsel ? 10 : 4] = 0;
        }
    }
    exercise(*command, reply);
    return 0;
}
