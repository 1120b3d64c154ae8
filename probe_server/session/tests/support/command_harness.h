#pragma once

// What the tests of the probe command handler and its families share: a host protocol that
// keeps every frame it sends, a TAP that counts the statistics brackets, and a harness that puts
// a probe target handler over a recording target and hands single commands to the dispatcher.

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

// A probe target handler over a recording target and a recording TAP; dispatch () runs one
// command and returns the frames it sent.
class harness {
public:
    explicit harness(const command_table* table = nullptr);

    std::vector<bytes> dispatch(const bytes& frame);
    // The only frame a command sent; throws when it sent another number of frames.
    bytes reply_to(const bytes& frame);

    std::unique_ptr<config::target_settings_impl> settings;
    std::shared_ptr<recording_tap> jtag;
    std::shared_ptr<recording_target> target;
    std::unique_ptr<probe_target_handler> probe;
    recording_host_protocol protocol;
    const command_table& table;
};

// The settings of a probe configuration whose "sim" is the given text.
std::unique_ptr<config::target_settings_impl> probe_settings(const std::string& sim,
                                                             const std::string& name);

} // namespace command_test
