#pragma once

// The command handler of a session whose target is a probe. For each host command it reads the
// 16-byte header, picks the handler by command id, checks the payload against the command's
// shortest accepted payload, prepares the reply header and the zeroed fixed reply fields, runs
// the handler between the TAP's statistics calls, and sends the reply.
//
// Command header (big-endian words): 0 total length, 2 command id, 4..7 echoed to the reply,
// 8 flags (bit 1: acknowledge write_memory before writing), 10 SoC, 12 core, 14 thread word
// (bits 0-6 thread; bit 7 set: bits 8-15 a signed second thread index).
//
// Handlers are grouped in families, each adding its handlers to a command_table. A handler
// reads the request only through command_view and writes the reply only through reply_buffer;
// both check every offset and count, and refuse what does not fit with category 2, code 3, so
// no host count can move a read or write outside the buffers.
//
// Failures become the command's error reply: server exceptions with their category and code
// (category 255 as 2/1), other standard exceptions and anything else as 2/1; the server goes on
// serving. Simulator faults (exceptions::gpf) and cmd_handler::reset_xq pass on to the serve
// loop, reset_xq after the reply has been sent.

#include "probe_server/command_buffer.h"
#include "probe_server/host_protocol.h"
#include "probe_server/serve_loop.h"
#include "probe_server/target.h"
#include "probe_server/target_settings.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class probe_target_handler;
class tap;

namespace probe_command {

constexpr std::size_t header_size = 16;
constexpr std::uint16_t largest_id = 100;
// Flag bit of the header word at 8: send the acknowledgement before writing memory.
constexpr std::uint16_t reply_first_flag = 0x2;
constexpr std::uint16_t write_memory_id = 37;
// The longest message the 16-bit length word can describe.
constexpr std::size_t message_limit = 0xFFFF;

constexpr const char* not_enough_data_text = command_buffer::not_enough_parameter_data_text;
// printf form, the command id.
constexpr const char* unknown_command_format = "Unknown Command : %d";
// printf form, the command id: a known command that this server has no handler for.
constexpr const char* not_available_format = "Command not available : %d";

// One row of the command table. A min_payload below 0 accepts any payload.
struct command_info {
    std::uint16_t id;
    const char* name;
    int min_payload;
    std::uint16_t reply_length;
};

// The row of the id; null for ids that are no command.
const command_info* find_command(std::uint16_t id);
// Every row, in id order.
const command_info* commands_begin();
const command_info* commands_end();

} // namespace probe_command

// A received command: exactly the bytes the host sent, header included. Offsets are offsets in
// the whole message (the payload starts at 16). Every read outside the message raises category
// 2, code 3 "Not enough parameter data".
class command_view {
public:
    command_view(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t size() const noexcept { return size_; }
    std::size_t payload_size() const noexcept {
        return size_ > probe_command::header_size ? size_ - probe_command::header_size : 0;
    }
    std::uint16_t id() const { return u16(2); }
    std::uint16_t flags() const { return u16(8); }

    // True when count bytes from offset lie inside the message.
    bool has(std::size_t offset, std::size_t count) const noexcept {
        return offset <= size_ && count <= size_ - offset;
    }
    // Raises category 2, code 3 unless has (offset, count).
    void require(std::size_t offset, std::size_t count) const;

    // Big-endian numbers.
    std::uint8_t u8(std::size_t offset) const { return number<std::uint8_t>(offset, false); }
    std::uint16_t u16(std::size_t offset) const { return number<std::uint16_t>(offset, false); }
    std::uint32_t u32(std::size_t offset) const { return number<std::uint32_t>(offset, false); }
    std::uint64_t u64(std::size_t offset) const { return number<std::uint64_t>(offset, false); }
    // Little-endian numbers.
    std::uint16_t le16(std::size_t offset) const { return number<std::uint16_t>(offset, true); }
    std::uint32_t le32(std::size_t offset) const { return number<std::uint32_t>(offset, true); }
    std::uint64_t le64(std::size_t offset) const { return number<std::uint64_t>(offset, true); }

    // count bytes from offset.
    request_bytes bytes(std::size_t offset, std::size_t count) const;
    // Everything from offset to the end of the message (empty at the end).
    request_bytes rest(std::size_t offset) const;
    // The text at offset up to its NUL, at most max_size bytes and never past the message end.
    std::string text(std::size_t offset, std::size_t max_size = message_text_limit) const;

    static constexpr std::size_t message_text_limit = probe_command::message_limit;

private:
    // The unsigned number of sizeof (T) bytes at offset, little- or big-endian, after require.
    template <typename T>
    T number(std::size_t offset, bool little_endian) const;

    const std::uint8_t* data_;
    std::size_t size_;
};

// The reply being built: its 16-byte header, then the payload. limit () is the most bytes the
// reply may have in all (the buffer size, at most 65535). Every write and every length outside
// the limit raises category 2, code 3 "Not enough parameter data".
class reply_buffer {
public:
    reply_buffer(std::uint8_t* data, std::size_t limit) : data_(data), limit_(limit) {}

    std::uint8_t* data() noexcept { return data_; }
    const std::uint8_t* data() const noexcept { return data_; }
    std::size_t limit() const noexcept { return limit_; }

    // The total length in the header.
    std::size_t length() const;
    // Sets the total length in the header (header included).
    void set_length(std::size_t total);
    // Sets the total length to 16 + payload bytes.
    void set_payload_length(std::size_t payload) {
        set_length(probe_command::header_size + payload);
    }

    bool fits(std::size_t offset, std::size_t count) const noexcept {
        return offset <= limit_ && count <= limit_ - offset;
    }
    void require(std::size_t offset, std::size_t count) const;

    // Big-endian numbers.
    void put_u8(std::size_t offset, std::uint8_t value) { put_number(offset, value, 1, false); }
    void put_u16(std::size_t offset, std::uint16_t value) { put_number(offset, value, 2, false); }
    void put_u32(std::size_t offset, std::uint32_t value) { put_number(offset, value, 4, false); }
    void put_u64(std::size_t offset, std::uint64_t value) { put_number(offset, value, 8, false); }
    // Little-endian numbers.
    void put_le16(std::size_t offset, std::uint16_t value) { put_number(offset, value, 2, true); }
    void put_le32(std::size_t offset, std::uint32_t value) { put_number(offset, value, 4, true); }
    void put_le64(std::size_t offset, std::uint64_t value) { put_number(offset, value, 8, true); }
    void put_bytes(std::size_t offset, const void* bytes, std::size_t count);
    // Zero-fills the field, then copies at most field_size bytes of the text (a text that fills
    // the field has no NUL).
    void put_text(std::size_t offset, std::size_t field_size, const std::string& text);

    // count bytes from offset for a target to write into.
    reply_area area(std::size_t offset, std::size_t count);
    // Everything from offset to the limit.
    reply_area area_from(std::size_t offset);

private:
    // Writes the low size bytes of the value at offset, little- or big-endian, after require.
    void put_number(std::size_t offset, std::uint64_t value, std::size_t size, bool little_endian);

    std::uint8_t* data_;
    std::size_t limit_;
};

// The handler of one command: (probe target handler, target selector from the header, the
// command, the reply, the reply capacity). The capacity is the number of payload bytes the
// handler may add after the command's fixed reply fields; the reply buffer enforces it.
using command_function =
    std::function<void(probe_target_handler& probe, const target_id& id,
                       const command_view& command, reply_buffer& reply, std::size_t capacity)>;

// Handlers by command id. Families add theirs; an id that is no command is refused with
// std::invalid_argument (a programming error, never host input).
class command_table {
public:
    void add(std::uint16_t id, command_function handler);
    // Null when no handler is registered for the id.
    const command_function* find(std::uint16_t id) const;

private:
    std::array<command_function, probe_command::largest_id + 1> handlers_;
};

// Adds every command family of the server.
void add_all_command_families(command_table& table);
// The table with every family of the server, built on first use.
const command_table& probe_command_table();

// The selector the header names.
target_id target_id_of(const command_view& command);

// One command of the host protocol, steps and failure handling as described at the top. The
// TAP may be null (no statistics). Exposed for tests and fuzzing.
void dispatch_probe_command(const command_table& table, probe_target_handler& probe, tap* jtag,
                            host_protocol& protocol);

class probe_cmd_handler : public cmd_handler {
public:
    // Builds the session's probe target handler from the target settings and adds the host's
    // live logger to the server's logger tee. The logger is not used.
    probe_cmd_handler(const config::target_settings& settings, zel::logger& logger,
                      host_protocol& protocol);
    // Over a probe target handler of the caller's making, with the given table (the server's
    // when null).
    probe_cmd_handler(std::unique_ptr<probe_target_handler> probe, host_protocol& protocol,
                      const command_table* table = nullptr);
    ~probe_cmd_handler() override;

    void dispatch(host_protocol& protocol) override;
    // Runs the due periodic events.
    void idle(host_protocol& protocol) override;
    void close() override {}
    virtual void query() {}

    probe_target_handler& probe() noexcept { return *probe_; }

private:
    std::unique_ptr<probe_target_handler> probe_;
    host_protocol& protocol_;
    const command_table& table_;
};

// Makes a probe_cmd_handler for each session; discover lists the FTDI probes it can find, one
// "BusBlaster <identifier>" line each.
class probe_cmd_handler_factory : public cmd_handler_factory {
public:
    std::unique_ptr<cmd_handler> create(const config::target_settings& settings,
                                        canceller_signaller& canceller, zel::logger& logger,
                                        host_protocol& protocol) override;
    std::vector<std::string> discover(zel::logger& logger) override;
};
