#include "probe_server/session/flash_commands.h"

#include "foundation/base/exceptions.h"
#include "probe_server/session/probe_target_handler.h"

#include <string>

namespace {

constexpr std::uint16_t flash_start_id = 57;
constexpr std::uint16_t flash_data_id = 58;
constexpr std::uint16_t flash_end_id = 59;
constexpr std::uint16_t reserved_60_id = 60;
constexpr std::uint16_t reserved_61_id = 61;
constexpr std::uint16_t flash_device_configure_id = 96;
constexpr std::uint16_t flash_device_list_id = 97;
constexpr std::uint16_t flash_device_settings_id = 98;
constexpr std::uint16_t flash_device_remove_id = 99;
constexpr std::uint16_t flash_device_command_id = 100;

constexpr std::size_t image_size_offset = 16;
constexpr std::size_t image_bytes_offset = 20;

constexpr std::size_t reserved_first_offset = 16;
constexpr std::size_t reserved_second_offset = 20;
constexpr std::size_t reserved_third_offset = 28;
constexpr std::size_t reserved_bytes_offset = 20;

constexpr std::size_t name_offset = 16;
constexpr std::size_t configure_address_offset = 80;
constexpr std::size_t configure_size_offset = 88;
constexpr std::size_t configure_settings_offset = 96;
constexpr std::size_t flash_cmd_offset = 16;
constexpr std::size_t command_address_offset = 20;
constexpr std::size_t command_size_offset = 28;
constexpr std::size_t reply_data_offset = 16;

std::string device_name(const command_view& command) {
    command.require(name_offset, flash_commands::device_name_size);
    return command.text(name_offset, flash_commands::device_name_size);
}

// Sets the reply to carry count bytes written by the target into area.
void take_reply_data(reply_buffer& reply, const reply_area& area, std::uint64_t count) {
    if (count > area.capacity) {
        exceptions::raise_category_error(exceptions::code::bad_parameter,
                                         flash_commands::reply_overflow_text);
    }
    reply.set_payload_length(static_cast<std::size_t>(count));
}

void reserved_60(probe_target_handler& probe, const target_id& id, const command_view& command,
                 reply_buffer&, std::size_t) {
    probe.session_target().reserved_a(
        id, command.u32(reserved_first_offset),
        static_cast<std::uint32_t>(command.u64(reserved_second_offset)),
        command.u32(reserved_third_offset));
}

void reserved_61(probe_target_handler& probe, const target_id& id, const command_view& command,
                 reply_buffer&, std::size_t) {
    probe.session_target().reserved_b(id, command.u32(reserved_first_offset),
                                      command.rest(reserved_bytes_offset));
}

void flash_device_configure(probe_target_handler& probe, const target_id& id,
                            const command_view& command, reply_buffer&, std::size_t) {
    const std::string name = device_name(command);
    const request_bytes settings = command.rest(configure_settings_offset);
    probe.session_target().flash_device_configure(
        id, name, command.u64(configure_address_offset), command.u64(configure_size_offset),
        std::string(reinterpret_cast<const char*>(settings.data), settings.size));
}

void flash_device_list(probe_target_handler& probe, const target_id& id, const command_view&,
                       reply_buffer& reply, std::size_t) {
    const reply_area area = reply.area_from(reply_data_offset);
    const std::uint32_t entries = probe.session_target().flash_device_list(id, area);
    take_reply_data(reply, area,
                    static_cast<std::uint64_t>(entries) * flash_commands::device_entry_size);
}

void flash_device_settings(probe_target_handler& probe, const target_id& id,
                           const command_view& command, reply_buffer& reply, std::size_t) {
    const std::string name = device_name(command);
    const reply_area area = reply.area_from(reply_data_offset);
    take_reply_data(reply, area, probe.session_target().flash_device_settings(id, name, area));
}

void flash_device_remove(probe_target_handler& probe, const target_id& id,
                         const command_view& command, reply_buffer&, std::size_t) {
    probe.session_target().flash_device_remove(id, device_name(command));
}

void flash_device_command(probe_target_handler& probe, const target_id& id,
                          const command_view& command, reply_buffer&, std::size_t) {
    probe.session_target().flash_device_command(id, command.u32(flash_cmd_offset),
                                                command.u64(command_address_offset),
                                                command.u64(command_size_offset));
}

} // namespace

void add_flash_commands(command_table& table) {
    add_flash_commands(table, process_firmware_upgrade());
}

void add_flash_commands(command_table& table, firmware_upgrade& upgrade) {
    firmware_upgrade* state = &upgrade;
    table.add(flash_start_id, [state](probe_target_handler& probe, const target_id&,
                                      const command_view& command, reply_buffer&, std::size_t) {
        state->flash_start(probe.identity(), command.u32(image_size_offset));
    });
    table.add(flash_data_id, [state](probe_target_handler&, const target_id&,
                                     const command_view& command, reply_buffer&, std::size_t) {
        const request_bytes image = command.rest(image_bytes_offset);
        state->flash_data(static_cast<std::uint32_t>(image.size), image);
    });
    table.add(flash_end_id,
              [state](probe_target_handler& probe, const target_id&, const command_view&,
                      reply_buffer&, std::size_t) { state->flash_end(probe.identity()); });
    table.add(reserved_60_id, reserved_60);
    table.add(reserved_61_id, reserved_61);
    table.add(flash_device_configure_id, flash_device_configure);
    table.add(flash_device_list_id, flash_device_list);
    table.add(flash_device_settings_id, flash_device_settings);
    table.add(flash_device_remove_id, flash_device_remove);
    table.add(flash_device_command_id, flash_device_command);
}
