#include "probe_server/session/probe_cmd_handler.h"

#include "foundation/log/server_log.h"
#include "foundation/text/strings.h"
#include "jtag/ftdi/device_list.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/probe_target_handler.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace probe_command {

namespace {

constexpr int any = -1;

// The commands of the probe protocol: id, name, shortest payload, initial reply length.
// Ids without a row are unknown commands.
constexpr command_info command_rows[] = {
    {0, "no_operation", any, 16},
    {1, "connect", 524, 536},
    {2, "reset_probe", any, 16},
    {3, "autodetect", any, 16},
    {4, "probe_tdd", any, 16},
    {5, "load_tdd", any, 16},
    {6, "read_probe_info", any, 201},
    {8, "read_setting_list", any, 16},
    {9, "read_setting", any, 28},
    {10, "write_setting", 12, 16},
    {11, "write_setting_list", any, 16},
    {12, "get_xq_mode", any, 20},
    {13, "enable_core", 4, 16},
    {14, "read_diagnostic_file_list", any, 16},
    {15, "read_diagnostic_file", 8, 20},
    {16, "jtag_scan", 12, 16},
    {32, "reset", 4, 16},
    {33, "suspend", any, 16},
    {34, "resume", 4, 16},
    {35, "inquiry", any, 80},
    {36, "read_memory", 32, 16},
    {37, "write_memory", 32, 16},
    {38, "read_memory_list", any, 16},
    {39, "write_memory_list", any, 16},
    {40, "read_mod_write", 48, 16},
    {41, "write_registers", 12, 16},
    {42, "read_registers", 12, 16},
    {43, "read_context", 14, 16},
    {44, "write_context", 14, 16},
    {45, "read_channel", 8, 20},
    {46, "write_channel", 8, 20},
    {47, "channel_status", 4, 24},
    {48, "read_system_config", any, 20},
    {49, "read_soc_config", any, 24},
    {50, "read_core_config", any, 45},
    {51, "cache_operation", 24, 16},
    {52, "get_tcs", any, 16},
    {53, "get_tc_status", any, 20},
    {54, "read_tlb", 12, 56},
    {55, "write_tlb", 40, 16},
    {56, "bind_tc", 12, 16},
    {57, "flash_start", 4, 16},
    {58, "flash_data", 4, 16},
    {59, "flash_end", any, 16},
    {60, "reserved_60", 16, 16},
    {61, "reserved_61", 4, 16},
    {63, "dcl_setup_command_list", 8, 24},
    {64, "dcl_run_now", 12, 24},
    {65, "dcl_remove_command_list", 8, 20},
    {66, "dcl_attach_command_list", 12, 20},
    {67, "dcl_detach_command_list", 12, 20},
    {68, "dcl_setup_timed_event", 12, 24},
    {69, "dcl_remove_event", 8, 20},
    {70, "dcl_flush_all", 4, 20},
    {71, "reset_event_history", 8, 16},
    {80, "configure_trace", 24, 24},
    {81, "poll_trace", any, 28},
    {82, "trace_count", 8, 28},
    {89, "remote_breakpoint", 16, 16},
    {90, "create_team", any, 20},
    {91, "delete_team", 4, 16},
    {92, "list_teams", any, 16},
    {93, "read_cache", 17, 28},
    {94, "write_cache", 32, 16},
    {95, "read_mod_write_registers", 32, 16},
    {96, "flash_device_configure", 80, 16},
    {97, "flash_device_list", any, 16},
    {98, "flash_device_settings", 64, 16},
    {99, "flash_device_remove", 64, 16},
    {100, "flash_device_command", 20, 16},
};

} // namespace

const command_info* find_command(std::uint16_t id) {
    const auto* end = std::end(command_rows);
    const auto* row =
        std::lower_bound(std::begin(command_rows), end, id,
                         [](const command_info& r, std::uint16_t wanted) { return r.id < wanted; });
    return row != end && row->id == id ? row : nullptr;
}

const command_info* commands_begin() {
    return std::begin(command_rows);
}

const command_info* commands_end() {
    return std::end(command_rows);
}

} // namespace probe_command

namespace {

using probe_command::header_size;

// Header fields.
constexpr std::size_t length_offset = 0;
constexpr std::size_t id_offset = 2;
constexpr std::size_t echo_offset = 4;
constexpr std::size_t echo_size = 4;
constexpr std::size_t soc_offset = 10;
constexpr std::size_t core_offset = 12;
constexpr std::size_t thread_offset = 14;
constexpr std::uint16_t thread_mask = 0x7F;
constexpr std::uint16_t sub_thread_flag = 0x80;

constexpr int error_level = zel::log_level::error;
constexpr std::uint32_t command_error_category = 2;
constexpr const char* probe_exception_prefix = "Probe exception:";
constexpr const char* unexpected_exception_prefix = "Tamsel unexpected exception:";
constexpr const char* unknown_exception_text = "Tamsel unexpected exception (...)";

[[noreturn]] void refuse_short() {
    exceptions::raise_category_error(exceptions::code::bad_parameter,
                                     probe_command::not_enough_data_text);
}

std::uint64_t read_big(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < n; ++i) {
        v = (v << 8) | p[i];
    }
    return v;
}

std::uint64_t read_little(const std::uint8_t* p, std::size_t n) {
    std::uint64_t v = 0;
    for (std::size_t i = n; i > 0; --i) {
        v = (v << 8) | p[i - 1];
    }
    return v;
}

void write_big(std::uint8_t* p, std::uint64_t v, std::size_t n) {
    for (std::size_t i = n; i > 0; --i) {
        p[i - 1] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}

void write_little(std::uint8_t* p, std::uint64_t v, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        p[i] = static_cast<std::uint8_t>(v);
        v >>= 8;
    }
}

} // namespace

// --- command_view -------------------------------------------------------------------------------

void command_view::require(std::size_t offset, std::size_t count) const {
    if (!has(offset, count)) {
        refuse_short();
    }
}

template <typename T>
T command_view::number(std::size_t offset, bool little_endian) const {
    require(offset, sizeof(T));
    const std::uint8_t* at = data_ + offset;
    return static_cast<T>(little_endian ? read_little(at, sizeof(T)) : read_big(at, sizeof(T)));
}

template std::uint8_t command_view::number<std::uint8_t>(std::size_t, bool) const;
template std::uint16_t command_view::number<std::uint16_t>(std::size_t, bool) const;
template std::uint32_t command_view::number<std::uint32_t>(std::size_t, bool) const;
template std::uint64_t command_view::number<std::uint64_t>(std::size_t, bool) const;

request_bytes command_view::bytes(std::size_t offset, std::size_t count) const {
    require(offset, count);
    return request_bytes{data_ + offset, count};
}

request_bytes command_view::rest(std::size_t offset) const {
    require(offset, 0);
    return request_bytes{data_ + offset, size_ - offset};
}

std::string command_view::text(std::size_t offset, std::size_t max_size) const {
    require(offset, 0);
    const std::size_t available = std::min(max_size, size_ - offset);
    const auto* begin = reinterpret_cast<const char*>(data_ + offset);
    const auto* nul = static_cast<const char*>(std::memchr(begin, 0, available));
    return std::string(begin, nul ? static_cast<std::size_t>(nul - begin) : available);
}

// --- reply_buffer -------------------------------------------------------------------------------

std::size_t reply_buffer::length() const {
    return static_cast<std::size_t>(read_big(data_ + length_offset, 2));
}

void reply_buffer::set_length(std::size_t total) {
    if (total < header_size || total > limit_) {
        refuse_short();
    }
    write_big(data_ + length_offset, total, 2);
}

void reply_buffer::require(std::size_t offset, std::size_t count) const {
    if (!fits(offset, count)) {
        refuse_short();
    }
}

void reply_buffer::put_number(std::size_t offset, std::uint64_t value, std::size_t size,
                              bool little_endian) {
    require(offset, size);
    if (little_endian) {
        write_little(data_ + offset, value, size);
    } else {
        write_big(data_ + offset, value, size);
    }
}

void reply_buffer::put_bytes(std::size_t offset, const void* bytes, std::size_t count) {
    require(offset, count);
    if (count != 0) {
        std::memmove(data_ + offset, bytes, count);
    }
}

void reply_buffer::put_text(std::size_t offset, std::size_t field_size, const std::string& text) {
    require(offset, field_size);
    std::memset(data_ + offset, 0, field_size);
    std::memcpy(data_ + offset, text.data(), std::min(field_size, text.size()));
}

reply_area reply_buffer::area(std::size_t offset, std::size_t count) {
    require(offset, count);
    return reply_area{data_ + offset, count};
}

reply_area reply_buffer::area_from(std::size_t offset) {
    require(offset, 0);
    return reply_area{data_ + offset, limit_ - offset};
}

// --- command_table ------------------------------------------------------------------------------

void command_table::add(std::uint16_t id, command_function handler) {
    if (probe_command::find_command(id) == nullptr) {
        throw std::invalid_argument("no probe command has the id " + std::to_string(id));
    }
    handlers_[id] = std::move(handler);
}

const command_function* command_table::find(std::uint16_t id) const {
    if (id >= handlers_.size() || !handlers_[id]) {
        return nullptr;
    }
    return &handlers_[id];
}

const command_table& probe_command_table() {
    static const command_table table = [] {
        command_table t;
        add_all_command_families(t);
        return t;
    }();
    return table;
}

// --- dispatch -----------------------------------------------------------------------------------

target_id target_id_of(const command_view& command) {
    target_id id;
    id.soc = command.u16(soc_offset);
    id.core = command.u16(core_offset);
    const std::uint16_t thread_word = command.u16(thread_offset);
    id.thread = static_cast<std::uint16_t>(thread_word & thread_mask);
    id.sub_thread = (thread_word & sub_thread_flag) != 0
                        ? static_cast<std::int16_t>(static_cast<std::int8_t>(thread_word >> 8))
                        : std::int16_t{-1};
    return id;
}

namespace {

// The bytes of the received message: as many as its length word says, never more than the
// buffer holds.
command_view received_command(host_protocol& protocol) {
    const std::uint8_t* data = protocol.command_data();
    const std::size_t total = static_cast<std::size_t>(read_big(data + length_offset, 2));
    return command_view(data, std::min<std::size_t>(total, protocol.buffer_size()));
}

void prepare_reply(const command_view& command, std::uint8_t* reply, std::uint16_t length) {
    std::memset(reply, 0, length);
    write_big(reply + length_offset, length, 2);
    std::memcpy(reply + id_offset, command.data() + id_offset, 2);
    std::memcpy(reply + echo_offset, command.data() + echo_offset, echo_size);
}

void run_command(const command_table& table, probe_target_handler& probe, tap* jtag,
                 host_protocol& protocol) {
    const command_view command = received_command(protocol);
    // A frame shorter than its header never gets here; the view still refuses to read past it.
    const std::uint16_t id = command.id();
    const probe_command::command_info* row =
        id <= probe_command::largest_id ? probe_command::find_command(id) : nullptr;
    if (row == nullptr) {
        exceptions::raise_category_error(
            exceptions::code::not_available,
            zel::format_text(probe_command::unknown_command_format, static_cast<int>(id)));
    }
    if (id == probe_command::write_memory_id &&
        (command.flags() & probe_command::reply_first_flag) != 0) {
        protocol.send_reply_now();
    }
    if (row->min_payload >= 0 &&
        command.payload_size() < static_cast<std::size_t>(row->min_payload)) {
        refuse_short();
    }
    const command_function* handler = table.find(id);
    if (handler == nullptr) {
        exceptions::raise_category_error(
            exceptions::code::not_available,
            zel::format_text(probe_command::not_available_format, static_cast<int>(id)));
    }

    const std::size_t limit =
        std::min<std::size_t>(protocol.buffer_size(), probe_command::message_limit);
    reply_buffer reply(protocol.reply_data(), limit);
    prepare_reply(command, reply.data(), row->reply_length);
    const target_id selector = target_id_of(command);

    if (jtag != nullptr) {
        jtag->start_statistics();
    }
    const host_event_history::serving host(probe.host_history(), protocol);
    (*handler)(probe, selector, command, reply, limit - row->reply_length);
    if (jtag != nullptr) {
        jtag->end_statistics();
    }
    protocol.send_reply();
}

} // namespace

void dispatch_probe_command(const command_table& table, probe_target_handler& probe, tap* jtag,
                            host_protocol& protocol) {
    try {
        run_command(table, probe, jtag, protocol);
    } catch (const exceptions::gpf&) {
        throw;
    } catch (const host_disconnected&) {
        // Sending the reply lost the last host: the serve loop's business, not this command's.
        throw;
    } catch (const exceptions::base_exception& e) {
        protocol.live_logger().log(error_level, std::string(),
                                   std::string(probe_exception_prefix) + e.what());
        const exceptions::error_triple status = exceptions::error_triple_of(e);
        protocol.set_error(status.category, status.code, status.message);
    } catch (const cmd_handler::reset_xq&) {
        protocol.send_reply();
        throw;
    } catch (const std::exception& e) {
        protocol.live_logger().log(error_level, std::string(),
                                   std::string(unexpected_exception_prefix) + e.what());
        const exceptions::error_triple status = exceptions::error_triple_of(e);
        protocol.set_error(status.category, status.code, status.message);
    } catch (...) {
        // A failure of unknown kind ends this command only: the host gets a fatal command error
        // and the server goes on serving.
        protocol.live_logger().log(error_level, std::string(), unknown_exception_text);
        protocol.set_error(command_error_category, exceptions::code::command_fatal,
                           unknown_exception_text);
    }
}

// --- probe_cmd_handler --------------------------------------------------------------------------

probe_cmd_handler::probe_cmd_handler(const config::target_settings& settings, zel::logger&,
                                     host_protocol& protocol)
    : probe_cmd_handler(std::make_unique<probe_target_handler>(settings), protocol) {}

probe_cmd_handler::probe_cmd_handler(std::unique_ptr<probe_target_handler> probe,
                                     host_protocol& protocol, const command_table* table)
    : probe_(std::move(probe)), protocol_(protocol),
      table_(table != nullptr ? *table : probe_command_table()) {
    // The server's log reaches this host too while the session lasts.
    add_global_logger(protocol_.live_logger());
}

probe_cmd_handler::~probe_cmd_handler() {
    remove_global_logger(protocol_.live_logger());
}

void probe_cmd_handler::dispatch(host_protocol& protocol) {
    dispatch_probe_command(table_, *probe_, probe_->shared_tap().get(), protocol);
}

void probe_cmd_handler::idle(host_protocol&) {
    probe_->run_due_events();
}

// --- probe_cmd_handler_factory ------------------------------------------------------------------

namespace {

constexpr const char* discovered_probe_prefix = "BusBlaster ";

// Hands the device listing's notes to the caller's logger.
class logger_progress : public zel::progress {
public:
    explicit logger_progress(zel::logger& logger) : logger_(logger) {}
    bool should_continue() const override { return true; }
    int level() const override { return logger_.level(); }
    void set_percentage(double) override {}
    void enable_progress(bool) override {}

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        logger_.log(level, tag, text);
    }

private:
    zel::logger& logger_;
};

} // namespace

std::unique_ptr<cmd_handler>
probe_cmd_handler_factory::create(const config::target_settings& settings, canceller_signaller&,
                                  zel::logger& logger, host_protocol& protocol) {
    return std::make_unique<probe_cmd_handler>(settings, logger, protocol);
}

std::vector<std::string> probe_cmd_handler_factory::discover(zel::logger& logger) {
    logger_progress progress(logger);
    std::vector<std::string> lines;
    for (const auto& device : ftdi::list_devices(progress)) {
        lines.push_back(discovered_probe_prefix + ftdi::display_name(device));
    }
    return lines;
}
