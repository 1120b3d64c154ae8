// The probe command dispatcher with every command family, fed host frames as they arrive over
// a connection, over a target that fills every reply area it gets to the end and reads every
// request view it gets to the end. Each frame lies in a heap block of exactly its own length, so
// a read past the message is a finding of the address sanitizer, as is a write past the reply
// buffer. Every command must end in exactly one reply of 16 to 65535 bytes (or an error that
// waits for the next command, after an early acknowledgement); nothing but a restart request
// or a simulator fault may leave the dispatcher.
//
// Input: one byte of settings, then the host's byte stream.
//   bits 0-1  what the target's counting operations return: 0, 1, 0xFFFF or 0xFFFFFFFF
//   bits 2-3  how the target fails: never, with a command error, a standard exception or an
//             exception of no known kind
// The stream is cut into frames by their length words; a length below the header ends the
// stream, as the host connection would, and so does a frame whose bytes are not all there.
// The probe's firmware commands are left out: they install software on the probe.

#include "fuzz/fuzz_input.h"
#include "fuzz/probe_host.h"

#include "foundation/base/exceptions.h"
#include "foundation/log/server_log.h"
#include "jtag/tap/tap.h"
#include "probe_server/server_exception.h"
#include "probe_server/session/probe_cmd_handler.h"
#include "probe_server/session/probe_target_handler.h"
#include "probe_server/tests/support/null_target.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using fuzz::first_firmware_id;
using fuzz::frame_protocol;
using fuzz::last_firmware_id;
constexpr std::size_t header_size = fuzz::probe_header_size;

// How the target behaves for one input.
struct target_mode {
    std::uint64_t result = 0;
    int failure = 0;
};

// Every operation with a buffer touches all of it; counting operations return the chosen
// value; with a failure mode, every operation fails after touching its buffers.
class touching_target : public null_target {
public:
    explicit touching_target(const target_mode& mode) : mode_(mode) {}

    std::uint32_t probe(reply_area b) override { return give(b); }
    void load_table(request_bytes t) override { take(t); }
    std::string read_setting_list(bool) override {
        fail();
        return std::string(mode_.result & 0xFFFF, 'x');
    }
    void jtag_scan(std::uint32_t, request_bytes ir_in, reply_area ir_out, std::uint32_t,
                   request_bytes dr_in, reply_area dr_out) override {
        take(ir_in);
        take(dr_in);
        touch(ir_out);
        give(dr_out);
    }
    std::uint16_t read_memory(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint32_t, std::uint32_t, std::uint32_t, std::uint64_t,
                              reply_area b) override {
        return static_cast<std::uint16_t>(give(b));
    }
    void write_memory(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                      std::uint32_t, std::uint32_t, std::uint64_t, request_bytes d) override {
        take(d);
    }
    std::uint16_t read_memory_list(const target_id&, request_bytes l, reply_area b) override {
        take(l);
        give(b);
        return static_cast<std::uint16_t>(b.capacity);
    }
    void write_memory_list(const target_id&, request_bytes l) override { take(l); }
    std::uint32_t read_mod_write(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t,
                                 std::uint32_t, const rmw_operation&, std::uint32_t, std::uint64_t,
                                 std::uint64_t, std::uint64_t, reply_area b) override {
        return give(b);
    }
    void read_register_list(const target_id&, std::uint32_t, std::uint32_t,
                            const register_list_out& r) override {
        take(r.entries);
        give(r.values);
    }
    void write_register_list(const target_id&, std::uint32_t, std::uint32_t,
                             const register_list_in& r) override {
        take(r.entries);
        take(r.values);
    }
    void read_mod_write_registers(const target_id&, std::uint32_t, std::uint32_t,
                                  const rmw_operation&, std::uint64_t, std::uint64_t,
                                  const register_list_out& o, const register_list_out& n) override {
        take(o.entries);
        take(n.entries);
        touch(o.values);
        give(n.values);
    }
    std::uint16_t read_context(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t,
                               std::uint16_t, reply_area b) override {
        return static_cast<std::uint16_t>(give(b));
    }
    void write_context(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint16_t,
                       request_bytes d) override {
        take(d);
    }
    std::uint32_t read_channel(const target_id&, std::uint32_t, std::uint32_t,
                               reply_area b) override {
        return give(b);
    }
    std::uint32_t write_channel(const target_id&, std::uint32_t, std::uint32_t,
                                request_bytes d) override {
        take(d);
        return static_cast<std::uint32_t>(mode_.result);
    }
    cache_counts read_cache(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t,
                            std::uint32_t, const cache_flags&, reply_area b,
                            std::uint16_t& byte_count) override {
        byte_count = static_cast<std::uint16_t>(give(b));
        return {};
    }
    void write_cache(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t, std::uint32_t, std::uint32_t, std::uint8_t,
                     request_bytes d) override {
        take(d);
    }
    std::uint32_t get_tc_list(const target_id&, reply_area b) override { return give(b); }
    void reserved_b(const target_id&, std::uint32_t, request_bytes d) override { take(d); }
    std::uint32_t configure_trace(const target_id&, std::uint32_t, std::uint32_t, std::uint32_t,
                                  std::uint32_t, std::uint64_t, const std::string&) override {
        fail();
        return static_cast<std::uint32_t>(mode_.result);
    }
    std::uint32_t dcl_setup_command_list(const target_id&, std::uint32_t version,
                                         request_bytes counts, request_bytes words,
                                         std::uint32_t& list) override {
        take(counts);
        take(words);
        list = static_cast<std::uint32_t>(mode_.result);
        return version;
    }
    std::uint32_t flash_device_list(const target_id&, reply_area b) override { return give(b); }
    std::uint16_t flash_device_settings(const target_id&, const std::string&,
                                        reply_area b) override {
        return static_cast<std::uint16_t>(give(b));
    }
    std::uint32_t create_team(const std::vector<target_id>&) override {
        fail();
        return static_cast<std::uint32_t>(mode_.result);
    }
    void suspend(const std::vector<target_id>&) override { fail(); }
    void resume(const std::vector<target_id>&, std::uint32_t) override { fail(); }
    void inquiry(const target_id&, inquiry_result&) override { fail(); }

private:
    void fail() const {
        switch (mode_.failure) {
        case 1:
            exceptions::raise_category_error(exceptions::code::bad_address, "target refused");
        case 2:
            throw std::runtime_error("target broke");
        case 3:
            throw 7;
        default:
            return;
        }
    }
    void take(request_bytes bytes) {
        for (std::size_t i = 0; i < bytes.size; ++i) {
            sum_ += bytes.data[i];
        }
        fail();
    }
    void touch(reply_area area) {
        if (area.capacity != 0) {
            std::memset(area.data, 0xA5, area.capacity);
        }
    }
    std::uint32_t give(reply_area area) {
        touch(area);
        fail();
        return static_cast<std::uint32_t>(mode_.result);
    }

    target_mode mode_;
    std::uint64_t sum_ = 0;
};

class quiet_tap : public dumb_tap {
public:
    void scan_sequence(unsigned, int, unsigned bits, unsigned quantity, const std::uint32_t*,
                       std::uint32_t* out, bool) override {
        if (out != nullptr) {
            std::fill(out, out + quantity * ((bits + 31) / 32), 0u);
        }
    }
    void tap_reset(int) override {}
};

const command_table& fuzz_table() {
    static const command_table table = [] {
        command_table t;
        add_all_command_families(t);
        for (std::uint16_t id = first_firmware_id; id <= last_firmware_id; ++id) {
            t.add(id, [](probe_target_handler&, const target_id&, const command_view&,
                         reply_buffer&, std::size_t) {});
        }
        return t;
    }();
    return table;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The probe's start-up lines would fill the output of every run.
    static const bool quiet = [] {
        set_log_level(server_log_level::off);
        return true;
    }();
    (void)quiet;
    static const std::uint64_t results[] = {0, 1, 0xFFFF, 0xFFFFFFFF};
    target_mode mode;
    mode.result = results[data[0] & 3];
    mode.failure = (data[0] >> 2) & 3;
    ++data;
    --size;

    auto target = std::make_shared<touching_target>(mode);
    probe_target_handler probe(
        fuzz::probe_settings(), std::make_shared<quiet_tap>(),
        [target](probe_target_handler&) { return target; }, probe_locations::defaults());
    frame_protocol protocol;

    std::size_t at = 0;
    while (size - at >= header_size) {
        const std::size_t total = (data[at] << 8) | data[at + 1];
        if (total < header_size || total > size - at) {
            break;
        }
        const bool late_error_waiting = protocol.pending();
        protocol.load(data + at, total);
        at += total;
        try {
            dispatch_probe_command(fuzz_table(), probe, &probe.session_tap(), protocol);
        } catch (const cmd_handler::reset_xq&) {
        } catch (const exceptions::gpf&) {
            continue;
        }
        // One reply per command; after an early acknowledgement the failure may wait instead.
        fuzz::check(protocol.sent() == 1 || (protocol.sent() == 0 && late_error_waiting),
                    "a command ended with " + std::to_string(protocol.sent()) + " replies");
    }
    return 0;
}
