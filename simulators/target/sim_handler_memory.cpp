#include "simulators/target/sim_handler.h"

#include "cores/framework/memory/accessor.h"
#include "cores/framework/memory/map.h"
#include "cores/framework/memory/read_mod_write.h"
#include "cores/framework/virtual_vrell_utilities.h"
#include "foundation/text/strings.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/probe_cmd_handler.h"
#include "probe_server/target_settings.h"
#include "simulators/simcore_comms.h"
#include "simulators/target/memory_writer.h"
#include "simulators/target/sim_command_layout.h"
#include "targets/register_context.h"

#include <cstring>
#include <vector>

namespace simulator {

namespace {

const char* const range_invalid_prefix = "Address range invalid : ";
const char* const unmapped_format = "%d:%s%s";
const char* const no_read_suffix = " <invalid - no read occurred>";
const char* const no_write_suffix = "<invalid - no write occurred>";
const char* const idle_disabled_suffix = "<idle processing disabled>";
const char* const idle_enabled_suffix = "<idle processing enabled>";
const char* const atomic_refused_text = "Atomic read modify writes are not supported";
const char* const invalid_repeat_format = "Invalid repeat, should be 0 <= n <= 0xffff (is 0x%x)";
const char* const invalid_register_text = "Specified register index is invalid";
const char* const read_context_index_prefix = "read_context register index is invalid : ";
const char* const write_context_index_prefix = "write_context register index is invalid : ";
const char* const context_warning_format = "[%s] %s";
const char* const reply_too_long_text = "The reply cannot hold the requested data";

// The control words of the debug monitor, written as one word at the control address.
constexpr std::uint32_t control_start = 0x87FFFFFC;
constexpr std::uint32_t control_end = 0x88000000;
constexpr std::uint32_t control_word_mask = 0xFFFFFF00;
constexpr std::uint32_t control_word_base = 0xDEBDAB00;
constexpr std::uint32_t disable_idle_word = 0xDEBDAB03;
constexpr std::uint32_t enable_idle_word = 0xDEBDAB04;

// read_mod_write operation word.
constexpr std::uint32_t rmw_restore = 1u << 11;
constexpr std::uint32_t rmw_new_values = 1u << 10;
constexpr std::uint32_t rmw_old_values = 1u << 9;
constexpr std::uint32_t rmw_op_shift = 1;
constexpr std::uint32_t rmw_op_mask = 0x7F;
constexpr std::uint32_t rmw_atomic = 1u << 0;
constexpr std::uint32_t max_rmw_repeat = 0xFFFF;

// A register-list entry: index and size, both little-endian.
constexpr std::size_t register_entry_size = 8;
constexpr std::size_t register_entries_offset = payload + 12;
// A write_context's register bytes.
constexpr std::size_t context_data_offset = payload + 14;
constexpr std::size_t tlb_reply_size = 40;
// A write_tlb request this long supplies the last value.
constexpr std::size_t tlb_full_request = 48;

[[noreturn]] void bad_parameter(const std::string& text) {
    exceptions::raise_category_error(exceptions::code::bad_parameter, text);
}

[[noreturn]] void not_enough_data() {
    bad_parameter(probe_command::not_enough_data_text);
}

// The thread context of a register command: the selector's, or the request's word when the
// selector names none.
std::uint16_t register_thread_context(target_selector selector, const command_view& command) {
    if (selector.thread_context != target_selector::no_thread_context) {
        return selector.thread_context;
    }
    return static_cast<std::uint16_t>(command.u32(payload + 4));
}

// The range of length bytes from address, in the processor's address size; a range past the
// top of the address space is refused.
zel::address_range memory_range(std::uint64_t address, std::uint64_t length,
                                std::uint32_t address_kind) {
    const TargetAddress start(address, address_kind);
    try {
        return zel::address_range(start, length);
    } catch (const zel::invalid_range_error&) {
        bad_parameter(range_invalid_prefix + start.ToString() + "+" +
                      zel::format_text("0x%llx", static_cast<unsigned long long>(length)));
    }
}

std::string unmapped_text(std::uint8_t type, const zel::address_range& range, const char* suffix) {
    return zel::format_text(unmapped_format, static_cast<int>(type), range.text().c_str(), suffix);
}

// The processor as the register engines reach it.
class processor_registers final : public registers::register_accessor {
public:
    explicit processor_registers(processor& core) : core_(core) {}
    integer_variant read_register(std::uint32_t thread, std::uint32_t index) override {
        return core_.read_register(thread, index);
    }
    void write_register(std::uint32_t thread, std::uint32_t index,
                        const integer_variant& value) override {
        core_.write_register(thread, index, value);
    }

private:
    processor& core_;
};

// The entries of a register-list request and the bytes their values take.
struct register_request {
    registers::register_list entries;
    std::uint64_t total = 0;
};

register_request read_register_entries(const command_view& command) {
    const std::uint64_t count = command.u32(payload + 8);
    if (!command.has(register_entries_offset, count * register_entry_size)) {
        not_enough_data();
    }
    register_request request;
    request.entries.reserve(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t offset = register_entries_offset + i * register_entry_size;
        const std::uint32_t index = command.le32(offset);
        const std::uint32_t size = command.le32(offset + 4);
        request.entries.emplace_back(index, size);
        request.total += size < 4 ? 4 : size;
    }
    return request;
}

} // namespace

// ---- memory ----

void sim_handler::read_memory(target_selector selector, const command_view& command,
                              reply_buffer& reply) {
    processor& core = select_processor(selector.thread, selector.thread_context);
    const std::uint8_t type = static_cast<std::uint8_t>(command.u32(payload + 8));
    const std::uint64_t length =
        std::uint64_t{command.u32(payload + 16)} * command.u32(payload + 20);
    if (length > sim_target::reply_payload_limit || !reply.fits(payload, length)) {
        bad_parameter(reply_too_long_text);
    }
    const zel::address_range range =
        memory_range(command.u64(payload + 24), length, core.address_size_kind());
    memory::accessor& memory = utilities_->memory();
    if (!memory.is_mapped(type, range)) {
        const std::string text = unmapped_text(type, range, no_read_suffix);
        utilities_->error(text);
        bad_parameter(text);
    }
    reply_area area = reply.area(payload, static_cast<std::size_t>(length));
    memory::request request(selector.thread, range, area.data, type);
    try {
        memory.read(request);
    } catch (const exceptions::mmu_address_not_mapped&) {
        reply.set_payload_length(0);
        return;
    }
    reply.set_payload_length(static_cast<std::size_t>(length));
}

bool sim_handler::control_write(const zel::address_range& range, std::uint8_t type,
                                const std::uint8_t* data, std::size_t size) {
    if (size < 4 || static_cast<std::uint32_t>(range.start) != control_start ||
        static_cast<std::uint32_t>(range.end) != control_end) {
        return false;
    }
    const std::uint32_t word = std::uint32_t{data[0]} | std::uint32_t{data[1]} << 8 |
                               std::uint32_t{data[2]} << 16 | std::uint32_t{data[3]} << 24;
    if ((word & control_word_mask) != control_word_base) {
        return false;
    }
    if (word == disable_idle_word) {
        utilities_->info(unmapped_text(type, range, idle_disabled_suffix));
        idle_polling_enabled_ = false;
    } else if (word == enable_idle_word) {
        utilities_->info(unmapped_text(type, range, idle_enabled_suffix));
        idle_polling_enabled_ = true;
        idle_processing_active_ = true;
    }
    return true;
}

void sim_handler::write_memory(target_selector selector, const command_view& command,
                               reply_buffer&) {
    processor& core = select_processor(selector.thread, selector.thread_context);
    const std::uint8_t type = static_cast<std::uint8_t>(command.u32(payload + 8));
    const std::uint64_t length =
        std::uint64_t{command.u32(payload + 16)} * command.u32(payload + 20);
    const std::size_t data_offset = payload + 32;
    if (!command.has(data_offset, length)) {
        not_enough_data();
    }
    const zel::address_range range =
        memory_range(command.u64(payload + 24), length, core.address_size_kind());
    const std::uint8_t* data = command.data() + data_offset;
    const std::size_t size = static_cast<std::size_t>(length);
    if (control_write(range, type, data, size)) {
        return;
    }
    if (!utilities_->memory().is_mapped(type, range)) {
        const std::string text = unmapped_text(type, range, no_write_suffix);
        utilities_->error(text);
        bad_parameter(text);
    }
    write_target_memory(selector.thread, range, type, data, size);
}

void sim_handler::write_target_memory(std::uint32_t thread, const zel::address_range& range,
                                      std::uint8_t type, const std::uint8_t* data,
                                      std::size_t size) {
    if (memory_writer_ && size >= sync_write_size()) {
        memory_writer_->post(thread, range, type, data, size);
        return;
    }
    const memory::request request(thread, range, data, type);
    utilities_->memory().write(request);
}

void sim_handler::read_mod_write(target_selector selector, const command_view& command,
                                 reply_buffer& reply) {
    const std::uint32_t operation = command.u32(payload + 16);
    if ((operation & rmw_atomic) != 0) {
        exceptions::raise_category_error(exceptions::code::not_available, atomic_refused_text);
    }
    const std::uint32_t repeat = command.u32(payload + 4);
    if (repeat > max_rmw_repeat) {
        bad_parameter(zel::format_text(invalid_repeat_format, repeat));
    }
    processor& core = select_processor(selector.thread, selector.thread_context);
    memory::rmw_options options;
    options.restore = (operation & rmw_restore) != 0;
    options.read_back = (operation & rmw_new_values) != 0;
    options.return_old = (operation & rmw_old_values) != 0;
    options.operation = static_cast<std::uint8_t>((operation >> rmw_op_shift) & rmw_op_mask);
    const std::uint8_t type = static_cast<std::uint8_t>(command.u32(payload + 8));
    const std::uint32_t element_size = command.u32(payload + 20);
    const TargetAddress address(command.u64(payload + 24), core.address_size_kind());
    // The engine appends to an area of its own size; what it returns must then fit the reply.
    std::vector<std::uint8_t> output(memory::rmw_output_size);
    const std::uint32_t written = memory::read_mod_write(
        utilities_->memory(), selector.thread, repeat, type, options, element_size, address,
        command.u64(payload + 32), command.u64(payload + 40), output.data());
    if (!reply.fits(payload, written)) {
        bad_parameter(reply_too_long_text);
    }
    reply.put_bytes(payload, output.data(), written);
    reply.set_payload_length(written);
}

// ---- registers and contexts ----

void sim_handler::read_registers(target_selector selector, const command_view& command,
                                 reply_buffer& reply) {
    const std::uint16_t thread_context = register_thread_context(selector, command);
    const register_request request = read_register_entries(command);
    if (request.total > sim_target::reply_payload_limit || !reply.fits(payload, request.total)) {
        bad_parameter(reply_too_long_text);
    }
    processor& core = select_processor(selector.thread, thread_context);
    processor_registers registers_of(core);
    const std::size_t total = static_cast<std::size_t>(request.total);
    reply_area area = reply.area(payload, total);
    try {
        registers::read_list(selector.thread, core.register_table(selector.thread), request.entries,
                             registers_of, register_memory(), area.data, total,
                             target_comms_.description().big_endian == 1);
    } catch (const registers::invalid_register_index&) {
        bad_parameter(invalid_register_text);
    }
    reply.set_payload_length(total);
}

void sim_handler::write_registers(target_selector selector, const command_view& command,
                                  reply_buffer&) {
    const std::uint16_t thread_context = register_thread_context(selector, command);
    const register_request request = read_register_entries(command);
    const std::size_t values_offset =
        register_entries_offset + request.entries.size() * register_entry_size;
    if (!command.has(values_offset, request.total)) {
        not_enough_data();
    }
    processor& core = select_processor(selector.thread, thread_context);
    processor_registers registers_of(core);
    try {
        registers::write_list(
            selector.thread, core.register_table(selector.thread), request.entries, registers_of,
            register_memory(), command.data() + values_offset,
            static_cast<std::size_t>(request.total), target_comms_.description().big_endian == 1);
    } catch (const registers::invalid_register_index&) {
        bad_parameter(invalid_register_text);
    }
}

memory::basic_accessor& sim_handler::register_memory() {
    if (memory::map* map = utilities_->memory_map()) {
        return *map;
    }
    return utilities_->memory();
}

bool sim_handler::transfer_context(target_selector selector, const command_view& command,
                                   std::size_t size, const char* index_prefix,
                                   const context_transfer& move) {
    const std::uint32_t kind = command.u32(payload + 8);
    processor& core = select_processor(selector.thread, selector.thread_context);
    const boost::shared_ptr<registers::context> context = core.context_registers(kind, size);
    if (!context) {
        return false;
    }
    processor& selected =
        select_processor(selector.thread, register_thread_context(selector, command));
    try {
        move(selected, context->indexes, target_comms_.description().big_endian == 1);
    } catch (const registers::invalid_context& e) {
        log_context_warning(context->name, e.what());
    } catch (const registers::invalid_register_index& e) {
        bad_parameter(index_prefix + std::string(e.what()));
    }
    return true;
}

void sim_handler::read_context(target_selector selector, const command_view& command,
                               reply_buffer& reply) {
    const std::size_t size = command.u16(payload + 12);
    if (!reply.fits(payload, size)) {
        bad_parameter(reply_too_long_text);
    }
    reply_area area = reply.area(payload, size);
    // A context the processor refuses (another size than its own) is not read: its reply holds
    // zeros, never the bytes an earlier reply left in the buffer.
    std::memset(area.data, 0, size);
    const std::uint32_t thread = selector.thread;
    const bool moved = transfer_context(
        selector, command, size, read_context_index_prefix,
        [&](processor& core, const std::vector<std::uint32_t>& indexes, bool swap) {
            processor_registers registers_of(core);
            registers::read_context(thread, core.register_table(thread), indexes, registers_of,
                                    register_memory(), area.data, size, swap);
        });
    if (moved) {
        reply.set_payload_length(size);
    }
}

void sim_handler::write_context(target_selector selector, const command_view& command,
                                reply_buffer&) {
    const std::size_t size = command.u16(payload + 12);
    if (!command.has(context_data_offset, size)) {
        not_enough_data();
    }
    const std::uint8_t* data = command.data() + context_data_offset;
    const std::uint32_t thread = selector.thread;
    transfer_context(selector, command, size, write_context_index_prefix,
                     [&](processor& core, const std::vector<std::uint32_t>& indexes, bool swap) {
                         processor_registers registers_of(core);
                         registers::write_context(thread, core.register_table(thread), indexes,
                                                  registers_of, register_memory(), data, size,
                                                  swap);
                     });
}

void sim_handler::log_context_warning(const std::string& context_name, const char* text) {
    if (context_warning_logged_) {
        return;
    }
    context_warning_logged_ = true;
    utilities_->error(zel::format_text(context_warning_format, context_name.c_str(), text));
}

// ---- caches and TLB ----

void sim_handler::cache_operation(target_selector selector, const command_view& command,
                                  reply_buffer&) {
    processor& core = select_processor(selector.thread, selector.thread_context);
    const std::uint64_t address = command.u64(payload);
    const std::uint32_t line_size = command.u32(payload + 8);
    const std::uint32_t operation = command.u32(payload + 12);
    const std::uint32_t count = command.u32(payload + 16);
    const std::uint32_t flags = command.u32(payload + 20);
    if (core.address_size_kind() == TargetAddress::kind_32) {
        core.cache_operation(selector.thread, static_cast<std::uint32_t>(address), line_size,
                             operation, count, flags);
    } else {
        core.cache_operation64(selector.thread, address, line_size, operation, count, flags);
    }
}

void sim_handler::read_tlb(target_selector selector, const command_view& command,
                           reply_buffer& reply) {
    processor& core = select_processor(selector.thread, selector.thread_context);
    const tlb_entry entry = core.read_tlb(selector.thread, command.u32(payload));
    reply.put_u64(payload, entry.entry_lo0);
    reply.put_u64(payload + 8, entry.entry_lo1);
    reply.put_u64(payload + 16, entry.entry_hi);
    reply.put_u32(payload + 24, entry.page_mask_32);
    reply.put_u32(payload + 28, entry.guest_ctl1);
    reply.put_u64(payload + 32, entry.page_mask);
    reply.set_payload_length(tlb_reply_size);
}

void sim_handler::write_tlb(target_selector selector, const command_view& command, reply_buffer&) {
    processor& core = select_processor(selector.thread, selector.thread_context);
    tlb_entry entry;
    entry.entry_lo0 = command.u64(payload + 8);
    entry.entry_lo1 = command.u64(payload + 16);
    entry.entry_hi = command.u64(payload + 24);
    entry.page_mask_32 = command.u32(payload + 32);
    entry.guest_ctl1 = command.u32(payload + 36);
    entry.flag = command.payload_size() >= tlb_full_request ? 1 : 0;
    if (entry.flag != 0) {
        entry.page_mask = command.u64(payload + 40);
    }
    core.write_tlb(selector.thread, command.u32(payload), entry);
}

} // namespace simulator
