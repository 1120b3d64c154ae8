#include "probe_server/session/run_control_commands.h"

#include "foundation/base/exceptions.h"
#include "probe_server/session/probe_target_handler.h"

namespace {

constexpr std::uint16_t suspend_id = 33;
constexpr std::uint16_t resume_id = 34;
constexpr std::uint16_t inquiry_id = 35;
constexpr std::uint16_t reset_event_history_id = 71;
constexpr std::uint16_t remote_breakpoint_id = 89;
constexpr std::uint16_t create_team_id = 90;
constexpr std::uint16_t delete_team_id = 91;
constexpr std::uint16_t list_teams_id = 92;

// resume: the step count, then the entries.
constexpr std::size_t step_count_offset = 16;
constexpr std::size_t resume_entries_offset = 20;

// inquiry reply.
constexpr std::size_t pc_offset = 16;
constexpr std::size_t status_offset = 24;
constexpr std::size_t status_data_offset = 32;
constexpr std::size_t flags_offset = 40;
constexpr std::size_t further_offset = 48;

// Thread word of entries.
constexpr std::uint32_t run_control_thread_mask = 0x7FFF;
constexpr std::uint32_t run_control_sub_thread_flag = 0x8000;
constexpr unsigned sub_thread_shift = 16;

// Inquiry flags.
constexpr std::uint64_t reset_occurred_bit = std::uint64_t{1} << 63;
constexpr std::uint64_t powered_off_bit = std::uint64_t{1} << 62;
constexpr std::uint64_t high_flags_mask = 0x3FFFFFFF;
constexpr unsigned high_flags_shift = 32;

void suspend(probe_target_handler& probe, const target_id& id, const command_view& command,
             reply_buffer&, std::size_t) {
    probe.session_target().suspend(
        run_control_commands::target_list(id, command, command_buffer::payload_offset));
}

void resume(probe_target_handler& probe, const target_id& id, const command_view& command,
            reply_buffer&, std::size_t) {
    const std::uint32_t step_count = command.u32(step_count_offset);
    probe.session_target().resume(
        run_control_commands::target_list(id, command, resume_entries_offset), step_count);
}

void inquiry(probe_target_handler& probe, const target_id& id, const command_view&,
             reply_buffer& reply, std::size_t) {
    inquiry_result result;
    probe.session_target().inquiry(id, result);
    probe.host_history().reported(id, result);
    reply.put_u64(pc_offset, result.pc);
    reply.put_u64(status_offset, result.status);
    reply.put_u64(status_data_offset, result.status_data);
    reply.put_u64(flags_offset, run_control_commands::inquiry_flags(result));
    reply.put_bytes(further_offset, result.further.data(), result.further.size());
}

void reset_event_history(probe_target_handler& probe, const target_id& id,
                         const command_view& command, reply_buffer&, std::size_t) {
    probe.session_target().reset_event_history(id, command.u64(command_buffer::payload_offset));
    probe.host_history().cleared(id);
}

// Accepted and answered; the probe keeps no host breakpoints of its own.
void remote_breakpoint(probe_target_handler&, const target_id&, const command_view&, reply_buffer&,
                       std::size_t) {}

void create_team(probe_target_handler& probe, const target_id& id, const command_view& command,
                 reply_buffer& reply, std::size_t) {
    const std::uint32_t team = probe.session_target().create_team(
        run_control_commands::target_list(id, command, command_buffer::payload_offset));
    reply.put_u32(command_buffer::payload_offset, team);
}

void delete_team(probe_target_handler& probe, const target_id&, const command_view& command,
                 reply_buffer&, std::size_t) {
    probe.session_target().delete_team(
        static_cast<std::int32_t>(command.u32(command_buffer::payload_offset)));
}

void list_teams(probe_target_handler& probe, const target_id&, const command_view&,
                reply_buffer& reply, std::size_t capacity) {
    using run_control_commands::team_entry_size;
    const team_map& teams = probe.session_target().list_teams();
    std::size_t written = 0;
    for (const auto& team : teams) {
        for (const target_id& member : team.second) {
            if (written + team_entry_size > capacity) {
                exceptions::raise_category_error(exceptions::code::bad_parameter,
                                                 run_control_commands::too_many_teams_text);
            }
            const std::size_t at = command_buffer::payload_offset + written;
            reply.put_le32(at, static_cast<std::uint32_t>(team.first));
            reply.put_le32(at + 4, member.soc);
            reply.put_le32(at + 8, member.core);
            reply.put_le32(at + 12, run_control_commands::thread_word_of(member));
            written += team_entry_size;
        }
    }
    reply.set_payload_length(written);
}

} // namespace

namespace run_control_commands {

target_id target_of_entry(std::uint32_t soc, std::uint32_t core, std::uint32_t thread_word) {
    target_id id;
    id.soc = soc;
    id.core = core;
    id.thread = static_cast<std::uint16_t>(thread_word & run_control_thread_mask);
    id.sub_thread = (thread_word & run_control_sub_thread_flag) != 0
                        ? static_cast<std::int16_t>(thread_word >> sub_thread_shift)
                        : std::int16_t{-1};
    return id;
}

std::uint32_t thread_word_of(const target_id& id) {
    std::uint32_t word = id.thread & run_control_thread_mask;
    if (id.sub_thread != -1) {
        word |= run_control_sub_thread_flag |
                (static_cast<std::uint32_t>(static_cast<std::uint16_t>(id.sub_thread))
                 << sub_thread_shift);
    }
    return word;
}

std::vector<target_id> target_list(const target_id& first, const command_view& command,
                                   std::size_t offset) {
    std::vector<target_id> targets{first};
    for (std::size_t at = offset; command.has(at, entry_size); at += entry_size) {
        targets.push_back(
            target_of_entry(command.le32(at), command.le32(at + 4), command.le32(at + 8)));
    }
    return targets;
}

std::uint64_t inquiry_flags(const inquiry_result& result) {
    std::uint64_t flags = result.flags_low;
    flags |= (result.flags_high & high_flags_mask) << high_flags_shift;
    if (result.reset_occurred) {
        flags |= reset_occurred_bit;
    }
    if (result.target_powered_off) {
        flags |= powered_off_bit;
    }
    return flags;
}

} // namespace run_control_commands

void add_run_control_commands(command_table& table) {
    table.add(suspend_id, suspend);
    table.add(resume_id, resume);
    table.add(inquiry_id, inquiry);
    table.add(reset_event_history_id, reset_event_history);
    table.add(remote_breakpoint_id, remote_breakpoint);
    table.add(create_team_id, create_team);
    table.add(delete_team_id, delete_team);
    table.add(list_teams_id, list_teams);
}
