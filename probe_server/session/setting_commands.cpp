/*
 * Decodes the commands for settings and system shape, passes each to the session's target and
 * encodes the answer. add_setting_commands enters the handlers in the command table; they keep no
 * state between commands. Apart from write_setting_list, which refuses outright, a handler takes
 * its fields from the command, makes one target call through target_of and fills the reply only
 * after that call returns, so an error raised by the target leaves the reply untouched.
 * pack_core_config and unpack_core_config convert between the endian byte and the record the
 * target fills in.
 */
#include "probe_server/session/setting_commands.h"

#include "foundation/base/exceptions.h"
#include "probe_server/session/probe_target_handler.h"

#include <algorithm>
#include <cctype>

namespace {

constexpr std::uint16_t read_setting_list_id = 8;
constexpr std::uint16_t read_setting_id = 9;
constexpr std::uint16_t write_setting_id = 10;
constexpr std::uint16_t write_setting_list_id = 11;
constexpr std::uint16_t get_xq_mode_id = 12;
constexpr std::uint16_t enable_core_id = 13;
constexpr std::uint16_t read_system_config_id = 48;
constexpr std::uint16_t read_soc_config_id = 49;
constexpr std::uint16_t read_core_config_id = 50;

// Setting record.
constexpr std::size_t setting_type_offset = 16;
constexpr std::size_t size_offset = 20;
constexpr std::size_t scope_offset = 24;
constexpr std::size_t value_offset = 28;
constexpr std::size_t setting_reply_length = 32;

// read_setting_list: the flag word is only read when the host sent all of it.
constexpr std::size_t include_values_size = 4;

// read_soc_config reply.
constexpr std::size_t soc_first_offset = 16;
constexpr std::size_t soc_second_offset = 20;

// read_core_config reply: the endian byte among zero bytes 16 to 44.
constexpr std::size_t core_config_first = 16;
constexpr std::size_t core_config_endian_offset = 32;
constexpr std::size_t core_config_reply_length = 45;

// Bits of the endian byte.
constexpr std::uint8_t command_bit = 0x01;
constexpr std::uint8_t memory_data_bit = 0x02;
constexpr std::uint8_t register_data_bit = 0x04;
constexpr std::uint8_t variable_params_bit = 0x08;
constexpr std::uint8_t channel_data_bit = 0x10;
constexpr std::uint8_t target_bit = 0x40;
// 0xA0 is bits 7 and 5. The six masks above add up to 0x5F, so together with this one they cover
// each bit of the byte exactly once and packing loses nothing.
constexpr std::uint8_t setting_unused_bits_mask = 0xA0;
constexpr std::uint32_t big_endian = 1;

target& target_of(probe_target_handler& probe) {
    return probe.session_target();
}

void read_setting_list(probe_target_handler& probe, const target_id&, const command_view& command,
                       reply_buffer& reply, std::size_t capacity) {
    // The size test comes first so that the flag word is not read from a payload of fewer than 4
    // bytes; such a payload counts as a request without values.
    const bool include_values = command.payload_size() >= include_values_size &&
                                command.u32(command_buffer::payload_offset) != 0;
    const std::string text = target_of(probe).read_setting_list(include_values);
    // The text is cut at the reply's capacity, even in the middle of an entry: 5000 characters
    // with room for 4000 send the first 4000.
    const std::size_t count = std::min(text.size(), capacity);
    reply.put_bytes(command_buffer::payload_offset, text.data(), count);
    reply.set_payload_length(count);
}

void read_setting(probe_target_handler& probe, const target_id& id, const command_view& command,
                  reply_buffer& reply, std::size_t) {
    const std::string name =
        setting_commands::setting_name(command.text(command_buffer::payload_offset));
    // Reads take no scope from the host: scope 0 is passed here and reported in the reply.
    const std::uint32_t value = target_of(probe).read_setting(id, 0, name);
    reply.put_u32(setting_type_offset, setting_commands::setting_type);
    reply.put_u32(size_offset, setting_commands::setting_size);
    reply.put_u32(scope_offset, 0);
    // The value is the one little-endian field of the record. For 0x12345678, offsets 28 to 31
    // hold 78 56 34 12, while the type before it goes out as 00 00 00 04. The record ends there,
    // at 28 + 4 = 32 bytes, without a name.
    reply.put_le32(value_offset, value);
    reply.set_length(setting_reply_length);
}

void write_setting(probe_target_handler& probe, const target_id& id, const command_view& command,
                   reply_buffer&, std::size_t) {
    const std::uint32_t type = command.u32(setting_type_offset);
    const std::uint32_t size = command.u32(size_offset);
    // This check has to precede the use of size below: past it size can only be 4, so the name
    // offset is fixed at 28 + 4 = 32 and a huge size from the host cannot move it.
    if (size != setting_commands::setting_size || type != setting_commands::setting_type) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         setting_commands::unsupported_record_text);
    }
    // The name follows the value; a payload that ends before it names nothing.
    const std::size_t name_offset = value_offset + size;
    const std::string name = command.has(name_offset, 0)
                                 ? setting_commands::setting_name(command.text(name_offset))
                                 : std::string();
    const std::uint32_t scope = command.u32(scope_offset);
    // The scope is compared as an unsigned number, so a host's -1 arrives as 0xFFFFFFFF and is
    // refused like 3. Past this test the cast to int holds 0, 1 or 2.
    if (scope > setting_commands::largest_scope) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         setting_commands::invalid_scope_text);
    }
    // Refused as short when the host sent no whole value.
    const std::uint32_t value = command.le32(value_offset);
    target_of(probe).write_setting(id, static_cast<int>(scope), name, value);
}

// Registered although it does no work, so that the host gets the not_available error with its own
// text. The payload is not looked at.
void write_setting_list(probe_target_handler&, const target_id&, const command_view&, reply_buffer&,
                        std::size_t) {
    exceptions::raise_category_error(exceptions::code::not_available,
                                     setting_commands::write_setting_list_text);
}

void get_xq_mode(probe_target_handler& probe, const target_id&, const command_view&,
                 reply_buffer& reply, std::size_t) {
    reply.put_u32(command_buffer::payload_offset,
                  static_cast<std::uint32_t>(target_of(probe).get_mode()));
}

void enable_core(probe_target_handler& probe, const target_id& id, const command_view& command,
                 reply_buffer&, std::size_t) {
    // Any nonzero word enables the core; only 0 disables it.
    target_of(probe).enable_core(id, command.u32(command_buffer::payload_offset) != 0);
}

void read_system_config(probe_target_handler& probe, const target_id&, const command_view&,
                        reply_buffer& reply, std::size_t) {
    std::uint32_t soc_count = 0;
    target_of(probe).read_system_config(soc_count);
    reply.put_u32(command_buffer::payload_offset, soc_count);
}

void read_soc_config(probe_target_handler& probe, const target_id& id, const command_view&,
                     reply_buffer& reply, std::size_t) {
    // Both words start at zero, so a word that the target does not set reaches the host as 0.
    std::uint32_t words[2] = {0, 0};
    target_of(probe).read_soc_config(id, words);
    reply.put_u32(soc_first_offset, words[0]);
    reply.put_u32(soc_second_offset, words[1]);
}

void read_core_config(probe_target_handler& probe, const target_id& id, const command_view&,
                      reply_buffer& reply, std::size_t) {
    // Unpacking 0 gives a record with each data kind big-endian and no unused bits. A field that
    // the target does not fill in therefore adds no bit to the endian byte.
    core_config_record record = setting_commands::unpack_core_config(0);
    target_of(probe).read_core_config(id, record);
    const std::uint8_t zeros[core_config_reply_length - core_config_first] = {};
    // The zeros cover 45 - 16 = 29 bytes, offsets 16 to 44, and include the endian byte's place at
    // 32. They must be written before that byte, or they would wipe it out.
    reply.put_bytes(core_config_first, zeros, sizeof zeros);
    reply.put_u8(core_config_endian_offset, setting_commands::pack_core_config(record));
    reply.set_length(core_config_reply_length);
}

// Only the exact value 1 counts as big-endian. A field of 0, but also one of 2, sets the bit, so
// packing then unpacking turns such a 2 into 0.
std::uint8_t bit_if_little(std::uint32_t field, std::uint8_t bit) {
    return field != big_endian ? bit : std::uint8_t{0};
}

std::uint32_t field_of(std::uint8_t endian, std::uint8_t bit) {
    return (endian & bit) == 0 ? big_endian : 0;
}

} // namespace

namespace setting_commands {

// With command and target 0, the other four fields 1 and no unused bits, the result is 0x01 | 0x40
// = 0x41. The mask on unused_bits keeps stray bits there from changing the six data bits.
std::uint8_t pack_core_config(const core_config_record& record) {
    return static_cast<std::uint8_t>(bit_if_little(record.command, command_bit) |
                                     bit_if_little(record.memory_data, memory_data_bit) |
                                     bit_if_little(record.register_data, register_data_bit) |
                                     bit_if_little(record.variable_params, variable_params_bit) |
                                     bit_if_little(record.channel_data, channel_data_bit) |
                                     bit_if_little(record.target, target_bit) |
                                     (record.unused_bits & setting_unused_bits_mask));
}

// The inverse of pack_core_config: 0x41 gives command 0, target 0 and 1 in the other four fields,
// and packing that record yields 0x41 again. That holds for all 256 byte values, since each bit
// lands in exactly one place.
core_config_record unpack_core_config(std::uint8_t endian) {
    core_config_record record;
    record.command = field_of(endian, command_bit);
    record.memory_data = field_of(endian, memory_data_bit);
    record.register_data = field_of(endian, register_data_bit);
    record.variable_params = field_of(endian, variable_params_bit);
    record.channel_data = field_of(endian, channel_data_bit);
    record.target = field_of(endian, target_bit);
    record.unused_bits = static_cast<std::uint8_t>(endian & setting_unused_bits_mask);
    return record;
}

std::string setting_name(const std::string& text) {
    // Without a NUL, find returns npos and substr keeps the whole text. A text that starts with a
    // NUL gives an empty name.
    std::string name = text.substr(0, text.find('\0'));
    // The lambda takes an unsigned char because std::tolower is undefined for negative values,
    // which a plain char above 0x7F can have.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return name;
}

} // namespace setting_commands

void add_setting_commands(command_table& table) {
    table.add(read_setting_list_id, read_setting_list);
    table.add(read_setting_id, read_setting);
    table.add(write_setting_id, write_setting);
    table.add(write_setting_list_id, write_setting_list);
    table.add(get_xq_mode_id, get_xq_mode);
    table.add(enable_core_id, enable_core);
    table.add(read_system_config_id, read_system_config);
    table.add(read_soc_config_id, read_soc_config);
    table.add(read_core_config_id, read_core_config);
}
