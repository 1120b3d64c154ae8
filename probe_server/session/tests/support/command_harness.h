#pragma once

// What the tests of the probe command handler and its families share: a host protocol that
// keeps every frame it sends, a TAP that counts the statistics brackets, a harness that puts
// a probe target handler over a recording target and hands single commands to the dispatcher,
// the fixture of one family's commands alone, and the bytes of frames and replies.

#include "jtag/tap/tap.h"
#include "probe_server/host_protocol.h"
#include "probe_server/session/probe_cmd_handler.h"
#include "probe_server/session/probe_target_handler.h"
#include "probe_server/session/tests/support/recording_target.h"
#include "probe_server/target_settings.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace command_test {

using bytes = std::vector<std::uint8_t>;

// A TAP without a chain that counts the statistics brackets and reports a chosen adapter kind.
class recording_tap : public dumb_tap {
public:
    void scan_sequence(unsigned, int, unsigned, unsigned, const std::uint32_t*, std::uint32_t* out,
                       bool) override;
    void tap_reset(int) override {}
    void start_statistics() override { ++started; }
    void end_statistics() override { ++ended; }
    int adapter_kind() const override { return kind; }

    int started = 0;
    int ended = 0;
    int kind = 0;
};

// Keeps what the server's log sends to the host.
class recording_logger : public zel::logger {
public:
    int level() const override { return 0; }
    std::vector<std::pair<int, std::string>> lines;

protected:
    void do_log(int level, const std::string&, const std::string& text) override {
        lines.emplace_back(level, text);
    }
};

// A host protocol with one host that never leaves: load () puts a command in and prepares the
// reply header as the real one does on receipt; every frame sent is kept in order.
class recording_host_protocol : public host_protocol_base {
public:
    static constexpr std::uint32_t buffer_bytes = 0x10000;

    recording_host_protocol();

    // Copies the frame (header and payload) and prepares the reply header.
    void load(const bytes& frame);

    bool wait_for_command(std::uint64_t) override { return false; }
    std::uint8_t* command_data() override { return command_.data(); }
    std::uint8_t* reply_data() override { return reply_.data(); }
    std::uint32_t buffer_size() const override { return buffer_bytes; }
    void send_reply() override;
    std::string peer_name() const override { return "test"; }
    bool is_connected() const override { return true; }
    zel::logger& live_logger() override { return live; }
    void send_async(const std::uint8_t*) override {}

    std::vector<bytes> sent;
    recording_logger live;

private:
    bytes command_;
    bytes reply_;
    bool current_ = false;
};

// A command frame: the header words, then the payload. The length word is 16 + payload size
// unless a length is given.
struct frame_fields {
    std::uint16_t id = 0;
    std::uint32_t tag = 0x11223344;
    std::uint16_t flags = 0;
    std::uint16_t soc = 0;
    std::uint16_t core = 0;
    std::uint16_t thread = 0;
};
bytes make_frame(const frame_fields& fields, const bytes& payload);

// Big-endian numbers in and out of byte vectors.
void put_be(bytes& out, std::uint64_t value, std::size_t size);
std::uint64_t get_be(const bytes& in, std::size_t offset, std::size_t size);

// The bytes written as hex digits, two a byte ("0a1B..."); a last odd digit is ignored.
bytes from_hex(const std::string& hex);
// The bytes of a Python expression over the struct module; the arguments are a[1], a[2], ...
bytes python_bytes(const std::string& expression, const std::vector<std::string>& args = {});
// A reply of the bare header to the command id with the tests' tag 0x11223344, laid out by
// Python.
bytes header_only(std::uint16_t id);
// A text as bytes, and bytes as a text.
bytes text_bytes(const std::string& text);
std::string bytes_text(const bytes& data);

// The selectors the tests address: SoC 1, core 2, thread 3 with the second thread index 5
// (thread word 0x0583) or -2 (thread word 0xFE83).
constexpr std::uint16_t sub_thread_5_word = 0x0583;
constexpr target_id sub_thread_5{1, 2, 3, 5};
constexpr std::uint16_t sub_thread_minus_2_word = 0xFE83;
constexpr target_id sub_thread_minus_2{1, 2, 3, -2};

// The header of the command id addressed to SoC 1, core 2 and the thread word.
frame_fields addressed(std::uint16_t id, std::uint16_t thread_word);
// A frame of that header with the payload.
bytes addressed_frame(std::uint16_t id, const bytes& payload,
                      std::uint16_t thread_word = sub_thread_5_word);

// The status of a reply: category at 10, code at 11.
struct reply_status {
    int category;
    int code;
};
reply_status status_of(const bytes& reply);
// The text of an error reply: from 16 to its NUL or the end of the reply.
std::string error_text(const bytes& reply);
// "<category>/<code> <text>" of an error reply.
std::string error_of(const bytes& reply);

// What a stale reply buffer holds before a command; no reply may carry it.
constexpr std::uint8_t stale = 0xEE;

// A probe target handler over a recording target and a recording TAP; dispatch () runs one
// command and returns the frames it sent.
class harness {
public:
    explicit harness(const command_table* table = nullptr);

    // Puts a new probe target handler over the target (the old one goes first).
    void use(const std::shared_ptr<recording_target>& other);

    std::vector<bytes> dispatch(const bytes& frame);
    // The only frame a command sent; throws when it sent another number of frames.
    bytes reply_to(const bytes& frame);
    // The same after filling the whole reply buffer with `stale`, so that a reply byte the
    // command leaves unwritten shows.
    bytes stale_reply_to(const bytes& frame);

    std::unique_ptr<config::target_settings_impl> settings;
    std::shared_ptr<recording_tap> jtag;
    std::shared_ptr<recording_target> target;
    std::unique_ptr<probe_target_handler> probe;
    recording_host_protocol protocol;
    const command_table& table;
};

// One command family's handlers alone, over a target of the test's kind. A family whose
// handlers need more than the table is added by the test itself.
template <typename target_type>
struct family_fixture {
    explicit family_fixture(void (*add_family)(command_table&) = nullptr) {
        if (add_family != nullptr) {
            add_family(table);
        }
        h.use(target);
    }

    // The reply to the frame, over a stale reply buffer.
    bytes run(const bytes& frame) { return h.stale_reply_to(frame); }
    // The frame of the command id addressed to `sub_thread_5`, with the payload.
    static bytes frame(std::uint16_t id, const bytes& payload) {
        return addressed_frame(id, payload);
    }

    command_table table;
    harness h{&table};
    std::shared_ptr<target_type> target = std::make_shared<target_type>();
};

// The settings of a probe configuration whose "sim" is the given text.
std::unique_ptr<config::target_settings_impl> probe_settings(const std::string& sim,
                                                             const std::string& name);

} // namespace command_test
