#include "probe_server/session/cache_commands.h"

#include "foundation/base/exceptions.h"
#include "probe_server/session/probe_target_handler.h"
#include "probe_server/session/session_common.h"

#include <algorithm>

namespace {

constexpr std::uint16_t cache_operation_id = 51;
constexpr std::uint16_t get_tcs_id = 52;
constexpr std::uint16_t get_tc_status_id = 53;
constexpr std::uint16_t read_tlb_id = 54;
constexpr std::uint16_t write_tlb_id = 55;
constexpr std::uint16_t bind_tc_id = 56;
constexpr std::uint16_t read_cache_id = 93;
constexpr std::uint16_t write_cache_id = 94;

// cache_operation.
constexpr std::size_t cache_address_offset = 16;
constexpr std::size_t line_size_offset = 24;
constexpr std::size_t cache_operation_offset = 28;
constexpr std::size_t cache_count_offset = 32;
constexpr std::size_t cache_flags_offset = 36;

// read_cache and write_cache: the first four fields are shared.
constexpr std::size_t type_offset = 16;
constexpr std::size_t start_offset = 20;
constexpr std::size_t count_offset = 24;
constexpr std::size_t ways_offset = 28;
constexpr std::size_t read_flags_offset = 32;
constexpr std::size_t tag_count_reply_offset = 16;
constexpr std::size_t data_count_reply_offset = 20;
constexpr std::size_t word_size_reply_offset = 24;
constexpr std::size_t cache_data_reply_offset = 28;
constexpr std::size_t tag_count_offset = 32;
constexpr std::size_t data_count_offset = 36;
constexpr std::size_t word_size_offset = 40;
constexpr std::size_t tag_only_offset = 44;
constexpr std::size_t write_data_offset = 48;

// Cache flag bits.
constexpr std::uint8_t tag_only_flag = 0x1;
constexpr std::uint8_t skip_invalid_flag = 0x2;
constexpr std::uint8_t eva_flag = 0x4;
constexpr std::uint8_t known_flags = tag_only_flag | skip_invalid_flag | eva_flag;

// get_tc_status reply.
constexpr std::size_t mvpcontrol_offset = 16;
constexpr std::size_t tc_records_offset = 20;

// TLB: the read_tlb request and reply, the write_tlb request.
constexpr std::size_t read_index_offset = 16;
constexpr std::size_t read_guest_offset = 24;
constexpr std::size_t reply_entrylo0_offset = 16;
constexpr std::size_t reply_entrylo1_offset = 24;
constexpr std::size_t reply_entryhi_offset = 32;
constexpr std::size_t reply_pagemask_legacy_offset = 40;
constexpr std::size_t reply_guestctl1_offset = 44;
constexpr std::size_t reply_pagemask_offset = 48;
constexpr std::size_t write_index_offset = 16;
constexpr std::size_t write_guest_offset = 20;
constexpr std::size_t write_entrylo0_offset = 24;
constexpr std::size_t write_entrylo1_offset = 32;
constexpr std::size_t write_entryhi_offset = 40;
constexpr std::size_t write_pagemask_legacy_offset = 48;
constexpr std::size_t write_guestctl1_offset = 52;
constexpr std::size_t write_pagemask_offset = 56;
// The payload from which a write_tlb carries the 64-bit page mask.
constexpr std::size_t pagemask_payload = 48;

// bind_tc.
constexpr std::size_t tc_offset = 16;
constexpr std::size_t start_address_offset = 20;

void cache_operation(probe_target_handler& probe, const target_id& id, const command_view& command,
                     reply_buffer&, std::size_t) {
    probe.session_target().cache_op(
        id, command.u64(cache_address_offset), command.u32(line_size_offset),
        command.u32(cache_operation_offset), command.u32(cache_count_offset),
        command.u32(cache_flags_offset));
}

void get_tcs(probe_target_handler& probe, const target_id& id, const command_view&,
             reply_buffer& reply, std::size_t capacity) {
    const reply_area area = reply.area(command_buffer::payload_offset, capacity);
    const std::uint32_t written = probe.session_target().get_tc_list(id, area);
    if (written > area.capacity) {
        refuse(cache_commands::tc_list_overrun_text);
    }
    reply.set_payload_length(written);
}

// Only whole records that fit in the reply are sent, in the target's order.
void get_tc_status(probe_target_handler& probe, const target_id& id, const command_view&,
                   reply_buffer& reply, std::size_t capacity) {
    const tc_status_result result = probe.session_target().get_tc_status(id);
    reply.put_u32(mvpcontrol_offset, result.mvpcontrol);
    const std::size_t count =
        std::min(result.entries.size(), capacity / cache_commands::tc_status_record_size);
    std::size_t offset = tc_records_offset;
    for (std::size_t i = 0; i < count; ++i) {
        reply.put_bytes(offset, result.entries[i].data(), cache_commands::tc_status_record_size);
        offset += cache_commands::tc_status_record_size;
    }
    reply.set_length(offset);
}

void read_tlb(probe_target_handler& probe, const target_id& id, const command_view& command,
              reply_buffer& reply, std::size_t) {
    std::uint64_t entrylo0 = 0;
    std::uint64_t entrylo1 = 0;
    std::uint64_t entryhi = 0;
    std::uint64_t pagemask = 0;
    std::uint32_t guestctl1 = 0;
    std::uint32_t further = 0;
    probe.session_target().tlb_access(id, command.u32(read_index_offset), true,
                                      command.u32(read_guest_offset) != 0, entrylo0, entrylo1,
                                      entryhi, pagemask, guestctl1, further);
    reply.put_u64(reply_entrylo0_offset, entrylo0);
    reply.put_u64(reply_entrylo1_offset, entrylo1);
    reply.put_u64(reply_entryhi_offset, entryhi);
    reply.put_u32(reply_pagemask_legacy_offset, static_cast<std::uint32_t>(pagemask));
    reply.put_u32(reply_guestctl1_offset, guestctl1);
    reply.put_u64(reply_pagemask_offset, pagemask);
}

void write_tlb(probe_target_handler& probe, const target_id& id, const command_view& command,
               reply_buffer&, std::size_t) {
    std::uint64_t entrylo0 = command.u64(write_entrylo0_offset);
    std::uint64_t entrylo1 = command.u64(write_entrylo1_offset);
    std::uint64_t entryhi = command.u64(write_entryhi_offset);
    std::uint64_t pagemask = command.payload_size() >= pagemask_payload
                                 ? command.u64(write_pagemask_offset)
                                 : std::uint64_t{command.u32(write_pagemask_legacy_offset)};
    std::uint32_t guestctl1 = command.u32(write_guestctl1_offset);
    std::uint32_t further = 0;
    probe.session_target().tlb_access(id, command.u32(write_index_offset), false,
                                      command.u32(write_guest_offset) != 0, entrylo0, entrylo1,
                                      entryhi, pagemask, guestctl1, further);
}

void bind_tc(probe_target_handler& probe, const target_id& id, const command_view& command,
             reply_buffer&, std::size_t) {
    probe.session_target().bind_tc(id, command.u32(tc_offset),
                                   static_cast<std::uint32_t>(command.u64(start_address_offset)));
}

void read_cache(probe_target_handler& probe, const target_id& id, const command_view& command,
                reply_buffer& reply, std::size_t capacity) {
    const cache_flags flags = cache_commands::decode_cache_flags(command.u8(read_flags_offset));
    const reply_area area = reply.area(cache_data_reply_offset, capacity);
    std::uint16_t length = 0;
    const cache_counts counts = probe.session_target().read_cache(
        id, command.u32(type_offset), command.u32(start_offset), command.u32(count_offset),
        command.u32(ways_offset), flags, area, length);
    if (length > area.capacity) {
        refuse(cache_commands::cache_read_overrun_text);
    }
    reply.put_u32(tag_count_reply_offset, counts.tag_count);
    reply.put_u32(data_count_reply_offset, counts.data_count);
    reply.put_u32(word_size_reply_offset, counts.word_size);
    reply.set_length(cache_data_reply_offset + length);
}

// The data are everything after the fixed fields; they must hold at least the words the
// request names.
void write_cache(probe_target_handler& probe, const target_id& id, const command_view& command,
                 reply_buffer&, std::size_t) {
    const std::uint32_t tag_count = command.u32(tag_count_offset);
    const std::uint32_t data_count = command.u32(data_count_offset);
    const std::uint32_t word_size = command.u32(word_size_offset);
    const request_bytes data = command.rest(write_data_offset);
    if (cache_commands::write_cache_data_size(tag_count, data_count, word_size) > data.size) {
        refuse(cache_commands::cache_data_missing_text);
    }
    probe.session_target().write_cache(id, command.u32(type_offset), command.u32(start_offset),
                                       command.u32(count_offset), command.u32(ways_offset),
                                       tag_count, data_count, word_size,
                                       command.u8(tag_only_offset), data);
}

} // namespace

namespace cache_commands {

cache_flags decode_cache_flags(std::uint8_t flags) {
    cache_flags record;
    record.eva = (flags & eva_flag) != 0 ? 1 : 0;
    record.skip_invalid = (flags & skip_invalid_flag) != 0 ? 1 : 0;
    record.tag_only = (flags & tag_only_flag) != 0 ? 1 : 0;
    record.unused_bits = static_cast<std::uint8_t>(flags & ~known_flags);
    return record;
}

std::uint64_t write_cache_data_size(std::uint32_t tag_count, std::uint32_t data_count,
                                    std::uint32_t word_size) {
    // At most 2^33 words of at most 2^32 - 1 bytes: no overflow.
    return (std::uint64_t{tag_count} + data_count) * word_size;
}

} // namespace cache_commands

void add_cache_commands(command_table& table) {
    table.add(cache_operation_id, cache_operation);
    table.add(get_tcs_id, get_tcs);
    table.add(get_tc_status_id, get_tc_status);
    table.add(read_tlb_id, read_tlb);
    table.add(write_tlb_id, write_tlb);
    table.add(bind_tc_id, bind_tc);
    table.add(read_cache_id, read_cache);
    table.add(write_cache_id, write_cache);
}
