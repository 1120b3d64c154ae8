/*
 * Runs an XQ device object against a scripted in-process link and checks the bytes it sends, the
 * values it decodes and the errors it raises. A request goes from the device to the link, which
 * records it together with the timeout in force and then asks the probe model for a payload,
 * unless a scripted error or time-out takes its place. Tests change the model and the link between
 * calls, and both are consulted at the moment of a request. Clearing the record also restarts the
 * ordinals by which errors and time-outs are picked. The trace tests add a scripted datagram
 * source and a sink that logs what it is handed.
 */
#include "protocol/client/xq_device.h"

#include "foundation/net/socket_error.h"
#include "foundation/net/udp.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/command_logger.h"
#include "protocol/client/tests/support/recording_progress.h"
#include "protocol/messages/framing.h"
#include "protocol/messages/memory_transfer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <sys/mman.h>

namespace {

using test_support::recording_progress;
using Bytes = std::vector<uint8_t>;

// Command codes of the xq catalogue used below.
enum : uint8_t {
    // The value is the first byte of a request. Decimal and hexadecimal are mixed here, so
    // c_jtag_scan, 61, shows up as 3d in the expected bytes and as "cmd 61" in the event lists.
    c_read_version = 0x04,
    c_reset_and_debug = 0x05,
    c_suspend = 0x06,
    c_flash_start = 0x07,
    c_flash_data = 0x08,
    c_flash_end = 0x09,
    c_inquiry = 0x0a,
    c_xq_reset = 0x0b,
    c_read_product_id = 0x0c,
    c_make_safe = 0x0d,
    c_profile_data_request = 0x0e,
    c_read_config = 0x0f,
    c_write_config = 0x10,
    c_read_memory = 20,
    c_write_memory = 21,
    c_read_context = 22,
    c_write_context = 23,
    c_read_console_config = 0x19,
    c_resume = 0x1c,
    c_write_console_config = 0x1d,
    c_read_channel = 40,
    c_write_channel = 41,
    c_dcl_setup_command_list = 43,
    c_dcl_remove_command_list = 44,
    c_dcl_attach_command_list = 45,
    c_dcl_detach_command_list = 46,
    c_dcl_setup_timed_event = 47,
    c_dcl_remove_event = 48,
    c_dcl_flush_all = 49,
    c_jtag_scan = 61,
    c_probe_tdd = 62,
    c_load_tdd = 63,
    c_read_trace_config = 64,
    c_write_trace_config = 65,
    c_poll_xq_trace = 66,
    c_dump_xq_trace_data = 67,
    c_get_xq_trace_packet = 68,
    c_get_xq_mode = 0x45,
    c_enable_core = 0x46,
    c_read_diagnostic_file_list = 0x47,
    c_read_diagnostic_file = 0x48,
    c_write_registers = 73,
    c_read_registers = 74,
    c_read_setting_list = 0x4b,
    c_read_setting = 0x4c,
    c_write_setting = 0x4d,
    c_read_mod_write = 78,
    c_cache_operation = 79,
    c_get_tcs = 80,
    c_set_active_tc = 81,
    c_read_tlb = 82,
    c_write_tlb = 83,
    c_bind_tc = 84,
};

constexpr uint64_t base_timeout = 1000000; // "command-timeout" 1000 ms
// Error numbers hold the reply's error category in the low half and its error code in the upper
// half: category 2 with code 9 reads 0x90002. An error_reply of {code, ordinal, 2, 3} therefore
// surfaces as bad_parameter.
constexpr uint32_t unknown_command = 0x20002;
constexpr uint32_t bad_parameter = 0x30002;
constexpr uint32_t timed_out = 0x20003;
constexpr uint32_t cancelled = 0x40003;

// Most significant byte first, the order of the request header and of most payload words.
void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}
void put32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        b.push_back(static_cast<uint8_t>(v >> shift));
    }
}
// Least significant byte first, as needed for setting values: 0x01020304 becomes 04 03 02 01.
void put32le(Bytes& b, uint32_t v) {
    for (int shift = 0; shift <= 24; shift += 8) {
        b.push_back(static_cast<uint8_t>(v >> shift));
    }
}
// Writes a field of fixed width: shorter text is padded with zero bytes, longer text is cut, and
// text that fills the width gets no terminating zero.
void put_text(Bytes& b, const std::string& text, std::size_t width) {
    Bytes field(width, 0);
    std::copy_n(text.begin(), std::min(text.size(), width), field.begin());
    b.insert(b.end(), field.begin(), field.end());
}

// Turns pairs of hex digits into bytes and lets spaces group them freely between pairs. An odd
// digit at the end is dropped, because the loop needs two characters.
Bytes from_hex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        if (hex[i] == ' ') {
            // Stepping back by one before the loop adds two moves on by a single character. In "01
            // 02" the space at index 2 leads to index 3, where the next pair starts. A leading
            // space works too, since unsigned wrap-around brings 0 to 1.
            --i;
            continue;
        }
        bytes.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

uint8_t code_of(const Bytes& request) {
    return request[0];
}
// Fields at payload offsets (the payload starts after the 10-byte header).
uint32_t field32(const Bytes& request, std::size_t offset) {
    // The word is read most significant byte first. The caller must know that the request reaches
    // offset + 4 payload bytes, since nothing is checked here.
    return Nail::GetU32(request.data() + 10 + offset);
}
Bytes payload_of(const Bytes& request) {
    return Bytes(request.begin() + 10, request.end());
}
// The request without its sequence number, which the machine-wide counter chooses.
Bytes unnumbered(Bytes request) {
    // Bytes 2 and 3 of the header hold the number. The request was passed by value, so the
    // recorded one keeps its number.
    request[2] = 0;
    request[3] = 0;
    return request;
}
// Reads up to the first zero byte, so the request must hold a terminated text at that payload
// offset.
std::string text_at(const Bytes& request, std::size_t offset) {
    return std::string(reinterpret_cast<const char*>(request.data() + 10 + offset));
}

// Runs the call and hands back the protocol error it raised, so that number, detail and context
// can be checked together. A call that returns normally gives an error built from zeros, which
// makes a comparison with an expected number fail. Exceptions of other types pass through to the
// test framework.
template <class Call>
Nail::Error::any raised(Call call) {
    try {
        call();
    } catch (const Nail::Error::any& error) {
        return error;
    }
    return Nail::Error::any(0, 0, "no error", 0);
}

// Separates plain runtime errors, whose text is returned, from protocol errors. A few operations
// raise the former where most raise the latter, and the tests pin down which.
template <class Call>
std::string runtime_text(Call call) {
    try {
        // The protocol handler comes first, so such an error is told apart even if its type also
        // derives from std::runtime_error.
        call();
    } catch (const Nail::Error::any&) {
        return "protocol error";
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "no error";
}

// A probe as the tests see it: what it tells about itself and how it answers each command.
struct probe_model {
    // The version reply carries major and minor as words. The third and fourth version numbers
    // come from the leading digits of the two texts below: "8abc" gives 8 and "1x" gives 1.
    uint32_t major = 5;
    uint32_t minor = 7;
    std::string revision = "8abc";
    std::string insig = "1x";
    std::string product = "Vrell NG";
    std::string model = "ZA-zez";
    std::string serial = "za-1234";
    // Placed in the configuration block at byte 11. It is the probe type the device reports when
    // product and model are not a pair it knows.
    uint8_t flash_code = 0x31;
    // First byte of the console configuration. A set bit means order 0, a clear bit order 1: 0x02
    // makes memory data little-endian, and adding 0x40 makes the target little-endian as well.
    uint8_t core_endian = 0x00;
    // Written by c_write_setting and read by c_read_setting, so a test can seed it before a call
    // and inspect it afterwards.
    std::map<std::string, uint32_t> settings;
    std::string setting_list;
    // Twelve bytes is the shortest reply the device accepts. A channel bitmap of 32 bytes may
    // follow.
    Bytes inquiry = Bytes(12, 0);
    std::string diagnostic_file;
    // Reported as the sixth word of the trace configuration and also used as the data size of a
    // re-fetched packet.
    uint32_t packet_size = 100;
    // Answers by command code that replace the built-in ones.
    std::map<uint8_t, std::function<Bytes(const Bytes&)>> answers;

    // Builds the payload that follows the 10-byte reply header. The command code selects the
    // layout, and a code without a case gets an empty payload, which suits commands whose reply
    // carries nothing.
    Bytes operator()(const Bytes& request) {
        const uint8_t code = code_of(request);
        // Looked up first, so a test can replace a built-in answer in the middle of a run by
        // assigning to the map.
        const auto custom = answers.find(code);
        if (custom != answers.end()) {
            return custom->second(request);
        }
        Bytes p;
        switch (code) {
        case c_read_version:
            // The reply is 4 + 4 + 32 + 4 = 44 bytes, the least the device accepts.
            put32(p, major);
            put32(p, minor);
            put_text(p, revision, 32);
            put_text(p, insig, 4);
            return p;
        case c_read_product_id:
            put_text(p, product, 16);
            put_text(p, model, 16);
            put_text(p, serial, 16);
            put_text(p, "2024-01-02", 12);
            return p;
        case c_read_config:
            // The offsets match the block WriteConfig sends: two words come first, then the type
            // at 8 and the flash code at 11.
            p.assign(64, 0);
            p[8] = 1;
            p[10] = 1;
            p[11] = flash_code;
            return p;
        case c_read_console_config:
            p.assign(13, 0);
            p[0] = core_endian;
            return p;
        // The reply is two zero bytes, two size words of 4, then the value in little-endian order.
        // A setting that was never stored reads as 0 instead of failing.
        case c_read_setting: {
            const std::string name = text_at(request, 0);
            const auto found = settings.find(name);
            p = {0, 0};
            put32(p, 4);
            put32(p, 4);
            put32le(p, found != settings.end() ? found->second : 0);
            return p;
        }
        case c_write_setting: {
            // The payload is two bytes, two size words, the value and then the name. The value
            // thus starts at request byte 20, and the name at payload offset 10 plus the size of
            // the value.
            const uint32_t size = field32(request, 6);
            uint32_t value = 0;
            // A plain copy, because the value is little-endian on the wire; this expects a
            // little-endian host.
            std::memcpy(&value, request.data() + 20, sizeof value);
            settings[text_at(request, 10 + size)] = value;
            return p;
        }
        case c_read_setting_list:
            p.assign(setting_list.begin(), setting_list.end());
            // The list ends in a zero byte, where the device stops reading it.
            p.push_back(0);
            return p;
        case c_inquiry:
            return inquiry;
        case c_read_memory: {
            // Byte i of memory holds the low byte of its address.
            const uint32_t address = field32(request, 2);
            // With the top bit of the first payload byte set, the second byte holds an ASID and no
            // longer an element size, and the elements are words. Without it the second byte is
            // the size, so 04 with a count of 256 yields 1024 bytes.
            const uint32_t element_size = (request[10] & 0x80) != 0 ? 4 : request[11];
            const uint32_t bytes = element_size * field32(request, 6);
            // Two zero bytes precede the data. The receive limits in the memory tests, such as
            // 1026 for 1024 bytes, allow for them.
            p = {0, 0};
            for (uint32_t i = 0; i < bytes; ++i) {
                p.push_back(static_cast<uint8_t>(address + i));
            }
            return p;
        }
        case c_read_diagnostic_file: {
            const uint32_t offset = field32(request, 2);
            const uint32_t wanted = field32(request, 6);
            p = {0, 0};
            // The size of the whole file is sent with each part, and that is how the device learns
            // when to stop.
            put32(p, static_cast<uint32_t>(diagnostic_file.size()));
            // A request from the end of the file onward gets the size and no data. The check also
            // keeps substr from throwing on an offset past the end.
            if (offset < diagnostic_file.size()) {
                const std::string part = diagnostic_file.substr(offset, wanted);
                p.insert(p.end(), part.begin(), part.end());
            }
            return p;
        }
        case c_read_trace_config:
            for (uint32_t field : {1u, 2u, 3u, 4u, 5u}) {
                put32(p, field);
            }
            put32(p, packet_size);
            return p;
        case c_get_xq_trace_packet: {
            const uint32_t number = field32(request, 0);
            p = {0, 0};
            // The reply names the packet it carries, and the device compares that with the one it
            // asked for.
            put32(p, number);
            // A full packet is sent even for the last, partly used one, which leaves it to the
            // device to trim it.
            for (uint32_t i = 0; i < packet_size; ++i) {
                p.push_back(static_cast<uint8_t>(number));
            }
            return p;
        }
        case c_read_channel:
        case c_write_channel:
            // The word echoes the number of bytes moved, here always the whole request. A read
            // adds that many bytes of 0x5A.
            put32(p, field32(request, 2));
            if (code == c_read_channel) {
                p.insert(p.end(), field32(request, 2), 0x5A);
            }
            return p;
        case c_read_registers:
        case c_read_context:
        case c_jtag_scan:
        case c_probe_tdd:
        case c_get_xq_mode:
        case c_read_mod_write:
            // Two lead bytes suffice here. c_read_mod_write adds four more, and tests that want
            // data back replace the answer.
            return Bytes(code == c_read_mod_write ? 6 : 2, 0);
        case c_poll_xq_trace:
        case c_dcl_setup_command_list:
        case c_dcl_setup_timed_event:
            return Bytes(8, 0);
        case c_dcl_remove_command_list:
        case c_dcl_attach_command_list:
        case c_dcl_detach_command_list:
        case c_dcl_remove_event:
        case c_dcl_flush_all:
            return Bytes(2, 0);
        case c_read_tlb:
            // Two lead bytes and four words, the shortest TLB reply that is accepted.
            return Bytes(18, 0);
        case c_profile_data_request:
            return Bytes(88, 0);
        default:
            return p;
        }
    }
};

// An in-process connection that speaks the xq framing: each request is answered at once by
// the probe model, with the error status of a chosen request, the channel status byte, or a
// time-out instead.
class xq_link : public Nail::DeviceTransport {
public:
    // Options, counter name and lock directory go to the base transport. The command timeout lives
    // in those options, and GetTimeout and SetTimeout below work on that one copy.
    xq_link(zel::logger& logger, const Nail::OptionMap& options, const std::string& counter,
            const std::string& lock_directory)
        : Nail::DeviceTransport(logger, options, counter, lock_directory) {}

    // Picks one request by code and position and answers it with an error status. Positions count
    // requests with the same code since the record was last cleared, so an entry can match again
    // after a clear.
    struct error_reply {
        uint8_t code;
        int ordinal; // 0 for the first request with the code
        uint8_t category;
        uint8_t error_code;
    };
    std::vector<error_reply> errors;
    // Requests (by code and ordinal) that time out instead of being answered.
    std::vector<std::pair<uint8_t, int>> silences;
    // Produces the reply payload for awaited requests. The fixture points it at the probe model;
    // unset, replies are bare headers.
    std::function<Bytes(const Bytes&)> payload;
    // Called with every request sent without waiting for a reply.
    std::function<void(const Bytes&)> on_no_reply;
    // The next three vectors run in parallel: index i describes the same request in each. They
    // must be cleared together, or timeouts would be paired with the wrong requests.
    std::vector<Bytes> sent;
    std::vector<bool> awaited;
    // The timeout in force when the request left. It shows that a longer one was set for a single
    // command, even though the device has put the old value back by the time the test looks.
    std::vector<uint64_t> timeouts;
    // Goes into byte 1 of each reply header, where the device reads the readiness of channels 0 to
    // 5.
    uint8_t status_byte = 0;
    // Payload limits in bytes. They are asked for by the device when it splits a transfer, so a
    // small value forces several chunks with little data.
    uint32_t transmit_limit = 1024;
    uint32_t receive_limit = 1024;
    VrellSerialNum identifier{VrellSerialNum::XqSim, "sim"};
    std::string name = "127.0.0.1";
    bool time_out_on_open = false;
    int opens = 0;
    int recoveries = 0;

    zel::ip_address GetAddress() override { return zel::ip_address(127, 0, 0, 1); }
    std::string GetName() override { return name; }
    uint64_t GetTimeout() override { return Nail::GetCommandTimeout(Options()); }
    void SetTimeout(uint64_t microseconds) override {
        Nail::SetCommandTimeout(MutableOptions(), microseconds);
    }
    VrellSerialNum GetIdentifier() override { return identifier; }
    // The argument is ignored, so the one limit holds for whichever value is passed.
    uint32_t MaxTransmitPayload(uint32_t) override { return transmit_limit; }
    uint32_t MaxReceivePayload(uint32_t) override { return receive_limit; }
    void Open(Nail::IDevice&) override {
        ++opens;
        if (time_out_on_open) {
            // Leaves the transport marked as timed out without raising, so construction of the
            // device goes on but skips the version request.
            SetTimedOut(true);
        }
    }
    void WaitForReboot(Nail::IDevice&, zel::progress&) override {}
    // Counts the recoveries, which the device runs before the first operation after a time-out.
    void RecoverAfterTimeout(Nail::IDevice&) override { ++recoveries; }

    // Counts the earlier requests with the code of the latest one. The range stops before the last
    // element, so the first request with a code has ordinal 0 and the third has ordinal 2.
    int ordinal_of_last() const {
        const uint8_t code = code_of(sent.back());
        return static_cast<int>(std::count_if(sent.begin(), sent.end() - 1,
                                              [&](const Bytes& r) { return code_of(r) == code; }));
    }

    // Serves one awaited exchange. The request is recorded first, so that a silenced or failed one
    // still shows in the record. Then the scripted outcomes are tried in order: time-out, error
    // status, payload.
    Nail::MessageBuffer Transact(Nail::IDevice&, Nail::CommandBase& command, uint32_t& retries,
                                 zel::logger&, zel::progress&) override {
        retries = 0;
        record(command, true);
        // The reference into the record stays valid just as long as nothing is appended, so a
        // payload callback must not start another exchange.
        const Bytes& request = sent.back();
        const int ordinal = ordinal_of_last();
        for (const auto& silence : silences) {
            if (silence.first == code_of(request) && silence.second == ordinal) {
                Nail::Error::Raise(timed_out, "no reply");
            }
        }
        // The reply header echoes the code and number; bytes 4 and 5 carry its error status.
        Bytes reply(request.begin(), request.begin() + 10);
        // The copied header has the request's byte 1, which must be replaced by the status byte,
        // or request flags would be read as channel readiness.
        reply[1] = status_byte;
        reply[4] = 0;
        reply[5] = 0;
        for (const error_reply& error : errors) {
            if (error.code == code_of(request) && error.ordinal == ordinal) {
                reply[4] = error.category;
                reply[5] = error.error_code;
                // An error reply is a header alone, and the model is not consulted. A scripted
                // failure of a write therefore leaves the model's settings as they were.
                xq::SetPayloadLength(reply.data(), 0);
                return Nail::MessageBuffer::CopyOf(reply.data(), reply.size());
            }
        }
        const Bytes data = payload ? payload(request) : Bytes();
        reply.insert(reply.end(), data.begin(), data.end());
        // The length is narrowed to 16 bits, so a scripted payload has to stay below 65536 bytes.
        // It must equal the data appended above, as the header tells the device how much follows.
        xq::SetPayloadLength(reply.data(), static_cast<uint16_t>(data.size()));
        return Nail::MessageBuffer::CopyOf(reply.data(), reply.size());
    }
    Nail::MessageBuffer AwaitReply(Nail::IDevice&, Nail::CommandBase&, uint32_t&, zel::logger&,
                                   zel::progress&) override {
        // Stands for a probe that sends one reply per request: a device that waited for more would
        // time out.
        Nail::Error::Raise(timed_out, "no further reply");
    }
    // Records the request and returns without a reply. The hook runs after recording and before
    // the device goes on, which lets a test stream its datagrams in answer to the dump command.
    void SendNoReply(Nail::CommandBase& command, uint32_t& retries, zel::logger&) override {
        retries = 0;
        record(command, false);
        if (on_no_reply) {
            on_no_reply(sent.back());
        }
    }

private:
    // Takes a copy of the request bytes, since the buffer obtained from the command lives only
    // until this function returns.
    void record(const Nail::CommandBase& command, bool awaits) {
        const Nail::MessageBuffer request = command.RequestBuffer();
        sent.emplace_back(request.data(), request.data() + request.size());
        awaited.push_back(awaits);
        timeouts.push_back(GetTimeout());
    }
};

// Records the byte count of each finished chunk and asks for a stop at a chosen chunk.
class memory_progress : public Nail::MemoryProgress {
public:
    bool Advance(uint64_t bytes) override {
        told.push_back(bytes);
        // The count includes the current call, so with stop_at 2 the first call returns true and
        // the second returns false.
        return static_cast<int>(told.size()) < stop_at;
    }
    std::vector<uint64_t> told;
    int stop_at = 1000;
};

// Joins the probe model, the link and the device for each test. A test usually adjusts the model,
// calls connect, performs one operation and then reads the record, by code, as a list of codes or
// as readable events.
class XQDeviceTest : public testing::Test {
protected:
    // The counter gets a unique name, as sequence numbers come from shared memory: tests running
    // side by side would otherwise draw from the same counter.
    XQDeviceTest()
        : counter("NailSequenceNumXq_" + test_support::unique_token()),
          link(std::make_shared<xq_link>(log, Nail::OptionMap{{"command-timeout", "1000"}}, counter,
                                         locks.path())) {
        // Captures the fixture and not a copy of the model, so changes made to the model during a
        // test affect the next request.
        link->payload = [this](const Bytes& request) { return model(request); };
    }
    ~XQDeviceTest() override {
        // The device goes first, then the name of the shared memory is removed. Without the unlink
        // each test would leave a segment behind, because such segments outlive the process.
        device.reset();
        ::shm_unlink(("/" + zel::ipc::qualified_name(counter + "_sharedmem")).c_str());
    }

    // Creates a new device, which reads the firmware version while it is built, and then forgets
    // that exchange. Settings of the link such as the identifier belong before this call. Calling
    // it again replaces the device, and with it the state it cached.
    Nail::XQDevice& connect() {
        device = std::make_unique<Nail::XQDevice>(
            link, log,
            std::make_shared<Nail::RealCommandLogger<Nail::fake_timer>>(log, link->identifier));
        // A fixed clock keeps the run independent of real time.
        device->SetClock([] { return uint64_t{1000}; });
        clear();
        return *device;
    }
    // Also resets the ordinals, so errors and silences added after a clear count from the next
    // request.
    void clear() {
        link->sent.clear();
        link->awaited.clear();
        link->timeouts.clear();
    }

    // Returns copies in the order of sending. They remain valid after a clear.
    std::vector<Bytes> sent_with(uint8_t code) const {
        std::vector<Bytes> found;
        for (const Bytes& request : link->sent) {
            if (code_of(request) == code) {
                found.push_back(request);
            }
        }
        return found;
    }
    std::vector<uint8_t> sent_codes() const {
        std::vector<uint8_t> codes;
        for (const Bytes& request : link->sent) {
            codes.push_back(code_of(request));
        }
        return codes;
    }
    // Picks from the parallel timeout vector by the index of the matching request.
    std::vector<uint64_t> timeouts_of(uint8_t code) const {
        std::vector<uint64_t> found;
        for (std::size_t i = 0; i < link->sent.size(); ++i) {
            if (code_of(link->sent[i]) == code) {
                found.push_back(link->timeouts[i]);
            }
        }
        return found;
    }
    // The exchanges in a compact form: setting reads and writes with name and value, every
    // other command by its code.
    std::vector<std::string> events() const {
        std::vector<std::string> found;
        for (const Bytes& request : link->sent) {
            std::ostringstream line;
            if (code_of(request) == c_read_setting) {
                line << "read " << text_at(request, 0);
            } else if (code_of(request) == c_write_setting) {
                uint32_t value = 0;
                // Request byte 20 is payload offset 10, where the little-endian value starts.
                std::memcpy(&value, request.data() + 20, sizeof value);
                // Offset 14 is 10 plus a value of four bytes, so this holds for settings of that
                // size only.
                line << "write " << text_at(request, 14) << "=" << value;
            } else {
                line << "cmd " << static_cast<int>(code_of(request));
            }
            found.push_back(line.str());
        }
        return found;
    }
    // Matches on the text of a log line, its second part; the first is the log level.
    std::vector<std::string> log_lines_with(const std::string& text) const {
        std::vector<std::string> found;
        for (const auto& line : log.lines) {
            if (line.second.find(text) != std::string::npos) {
                found.push_back(line.second);
            }
        }
        return found;
    }

    // Order matters here: the lock directory, counter and log are used to build the link, and
    // members are built in the order of their declaration.
    test_support::scratch_directory locks;
    std::string counter;
    recording_progress log;
    probe_model model;
    std::shared_ptr<xq_link> link;
    std::unique_ptr<Nail::XQDevice> device;
    // Core 2 and thread 3 appear in a request header as 02 08, since the thread is sent as a bit
    // mask: 1 << 3 = 8. Requests to the probe itself carry 00 01.
    const Nail::TargetSelector target{0, 2, 3, -1};
};

// --- Connection and the probe ---------------------------------------------------------------

TEST_F(XQDeviceTest, ConnectingOpensTheLinkAndReadsTheFirmwareVersion) {
    // Built directly and not through connect, which would erase the version request this test
    // looks at.
    device = std::make_unique<Nail::XQDevice>(link, log);
    EXPECT_EQ(link->opens, 1);
    ASSERT_EQ(link->sent.size(), 1u);
    // struct.pack('>BBHBBI', 4, 0, 0, 0, 1, 0): no target is core 0, thread 0.
    EXPECT_EQ(unnumbered(link->sent[0]), from_hex("04000000 0001 00000000"));
    const Nail::FirmwareVersion version = device->GetFirmwareVersion();
    EXPECT_EQ(version.major, 5u);
    EXPECT_EQ(version.minor, 7u);
    // The numbers come from the start of the texts "8abc" and "1x"; the letters after the digits
    // are ignored there, yet the name keeps the whole first text.
    EXPECT_EQ(version.build, 8u);
    EXPECT_EQ(version.revision, 1u);
    EXPECT_EQ(version.name, "8abc");
    EXPECT_EQ(version.banner, "$ZELVersion: 5.7.8.1 8abc $");
}

TEST_F(XQDeviceTest, ALinkThatTimedOutWhileOpeningIsNotAskedForTheVersion) {
    link->time_out_on_open = true;
    // The factory returns an owning raw pointer, hence the unique_ptr around it.
    std::unique_ptr<Nail::IDevice> created(Nail::CreateXQDevice(link, log));
    EXPECT_TRUE(link->sent.empty());
    // With no version read, the numbers stay 0 and the texts empty. The operation itself neither
    // raises nor sends a late request.
    const Nail::FirmwareVersion version = created->GetFirmwareVersion();
    EXPECT_EQ(version.major, 0u);
    EXPECT_EQ(version.revision, 0u);
    EXPECT_TRUE(version.name.empty());
    EXPECT_TRUE(version.banner.empty());
}

TEST_F(XQDeviceTest, AVersionReplyThatIsTooShortFailsTheConnection) {
    // One byte short of the 44 a version reply needs. The error leaves the constructor, so no
    // device with half a version exists.
    model.answers[c_read_version] = [](const Bytes&) { return Bytes(43, 0); };
    EXPECT_EQ(raised([&] { Nail::XQDevice failing(link, log); }).Number(), 0x100003u);
}

TEST_F(XQDeviceTest, IdentityLimitsAndDefaultOrdersComeFromTheConnection) {
    // The values differ from the link's defaults, so a number fixed in the device would be
    // noticed.
    link->identifier = VrellSerialNum(VrellSerialNum::ZaZez, "za-77");
    link->transmit_limit = 1400;
    link->receive_limit = 8000;
    connect();
    EXPECT_EQ(device->GetIdentifier().ToString(), link->identifier.ToString());
    EXPECT_EQ(device->MaxTransmitPayload(), 1400u);
    EXPECT_EQ(device->MaxReceivePayload(), 8000u);
    const Nail::AccessOptions options = device->DefaultAccessOptions();
    EXPECT_EQ(options.command_order, 1u);
    EXPECT_EQ(options.memory_data_order, 0u);
    EXPECT_EQ(options.register_data_order, 0u);
    EXPECT_EQ(options.variable_params_order, 0u);
    EXPECT_EQ(options.channel_data_order, 0u);
    EXPECT_EQ(options.unused_order_bits, 0x40);
    // Identifier, limits and default orders are answered without any exchange with the probe.
    EXPECT_TRUE(link->sent.empty());
}

TEST_F(XQDeviceTest, TheProbeTypeComesFromTheModelOrElseFromTheConfiguration) {
    // reads_config says whether the names leave the type open, so that the device has to fetch the
    // configuration block.
    struct Case {
        const char* product;
        const char* model;
        uint32_t code;
        bool reads_config;
    };
    // Product and model must match exactly: a suffix such as in "ZA-zez 2", the product "Vrell"
    // alone and a lower-case spelling all fall through to 0x31, the flash code the model reports.
    const Case cases[] = {
        {"Vrell NG", "ZA-zez", 0x25, false},   {"Vrell NG", "ZA-zez cJTAG", 0x26, false},
        {"Vrell NG", "ZA-redad", 0x20, false}, {"Vrell NG", "RA-dod", 0x24, false},
        {"Vrell NG", "ZA-zez 2", 0x31, true},  {"Vrell", "ZA-zez", 0x31, true},
        {"vrell ng", "ZA-zez", 0x31, true},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.product) + "/" + c.model);
        model.product = c.product;
        model.model = c.model;
        clear();
        EXPECT_EQ(device->GetProbeTypeCode(), c.code);
        const std::vector<Bytes> configs = sent_with(c_read_config);
        ASSERT_EQ(configs.size(), c.reads_config ? 1u : 0u);
        if (c.reads_config) {
            // The configuration is read from the probe itself, core 0 with thread mask 1, as the
            // call names no target.
            EXPECT_EQ(configs[0][4], 0);
            EXPECT_EQ(configs[0][5], 1);
            EXPECT_EQ(timeouts_of(c_read_config)[0], 5 * base_timeout);
        }
    }
    // The fivefold timeout was in force for the configuration reads alone.
    EXPECT_EQ(device->GetCommandTimeout(), base_timeout);
}

TEST_F(XQDeviceTest, ProductIdentificationIsDecodedAndResetEventHistoryReadsIt) {
    connect();
    const Nail::ProductId id = device->ReadProductId();
    EXPECT_EQ(id.product, "Vrell NG");
    EXPECT_EQ(id.model, "ZA-zez");
    EXPECT_EQ(id.serial, "za-1234");
    EXPECT_EQ(id.test_date, "2024-01-02");
    // The target passed in does not reach the wire: the request is the same probe-wide product
    // read that ReadProductId makes.
    device->ResetEventHistory(target);
    EXPECT_EQ(sent_codes(), (std::vector<uint8_t>{c_read_product_id, c_read_product_id}));
    EXPECT_EQ(unnumbered(link->sent[1]), from_hex("0c000000 0001 00000000"));
}

TEST_F(XQDeviceTest, AutoDetectRefusesATapologyAndOtherwiseReadsTheConfiguration) {
    connect();
    // The refusal comes before anything is sent, so the record is still empty after it.
    const Nail::Error::any error = raised([&] { device->AutoDetect({1, 2}); });
    EXPECT_EQ(error.Number(), bad_parameter);
    EXPECT_EQ(error.detail, "This probe does not support passing tapology to autodetect");
    EXPECT_TRUE(link->sent.empty());
    device->AutoDetect({});
    EXPECT_EQ(sent_codes(), (std::vector<uint8_t>{c_read_config}));
}

TEST_F(XQDeviceTest, TheConfigurationBlockIsWrittenFieldByField) {
    connect();
    // Each field gets a value of its own, so that two swapped fields would show. The thread caps
    // pack the upper thread into the high half of a byte: 1 and 2 give 0x21, 3 and 4 give 0x43.
    Nail::ProbeConfig config;
    config.profiler_sample_period = 0x11223344;
    config.xq_type = 1;
    config.must_be_one = 1;
    config.product_flash_code = 0x25;
    config.xq_spec = 0x55667788;
    config.profile_threads = 3;
    config.korva_thread_23_cap.lower_thread = 1;
    config.korva_thread_23_cap.upper_thread = 2;
    config.korva_thread_01_cap.lower_thread = 3;
    config.korva_thread_01_cap.upper_thread = 4;
    config.num_threads = 4;
    config.core_version = 0x0a0b0c0d;
    config.jtag_frequency = 1000;
    config.num_targets = 2;
    device->WriteConfig(config);
    ASSERT_EQ(link->sent.size(), 1u);
    // struct.pack('>BBHBBI', 0x10, 0, 0, 0, 1, 64) +
    // struct.pack('>IIBBBBIIBBBBIIB', 0, 0x11223344, 1, 0, 1, 0x25, 0x55667788, 3, 0x21, 0x43,
    //             0, 4, 0x0a0b0c0d, 1000, 2) + bytes(31)
    Bytes expected = from_hex("10000000 0001 00000040"
                              "00000000 11223344 01 00 01 25 55667788 00000003 21 43 00 04"
                              "0a0b0c0d 000003e8 02");
    // The named fields take 33 bytes, and zeros fill the block up to 64, the length given in the
    // header.
    expected.resize(10 + 64, 0);
    EXPECT_EQ(unnumbered(link->sent[0]), expected);

    const Nail::ProbeConfig read = device->ReadConfig(target);
    EXPECT_EQ(read.product_flash_code, 0x31);
    EXPECT_EQ(read.xq_type, 1);
    // Unlike the write, which went to the probe, this read carries the target's core 2 and mask 8.
    EXPECT_EQ(link->sent[1][4], 2);
    EXPECT_EQ(link->sent[1][5], 8);
}

TEST_F(XQDeviceTest, TraceConfigurationTravelsAsSixWords) {
    connect();
    const Nail::TraceConfig read = device->ReadTraceConfig();
    EXPECT_EQ(read, (Nail::TraceConfig{1, 2, 3, 4, 5, 100}));
    // Values with four different bytes at both ends of the block would reveal a wrong byte order
    // in the first or the last word.
    device->WriteTraceConfig({0x01020304, 5, 6, 7, 8, 0xa0b0c0d0});
    // struct.pack('>BBHBBI6I', 65, 0, 0, 0, 1, 24, 0x01020304, 5, 6, 7, 8, 0xa0b0c0d0)
    EXPECT_EQ(unnumbered(link->sent[1]),
              from_hex("41000000 0001 00000018 01020304 00000005 00000006 00000007 00000008"
                       "a0b0c0d0"));
}

TEST_F(XQDeviceTest, TargetDescriptionWordsGoBackAsTheyCame) {
    connect();
    // After two lead bytes come two whole words and one spare byte. LoadTDD then sends 2 + 8 = 10
    // bytes, so the spare byte does not travel back.
    model.answers[c_probe_tdd] = [](const Bytes&) {
        return from_hex("0000 01020304 a1b2c3d4 ee"); // a trailing part word is dropped
    };
    const std::vector<uint32_t> words = device->ProbeTDD();
    ASSERT_EQ(words.size(), 2u);
    device->LoadTDD(words);
    // struct.pack('>BBHBBIH', 63, 0, 0, 0, 1, 10, 0) + the words' bytes unchanged
    EXPECT_EQ(unnumbered(link->sent[1]), from_hex("3f000000 0001 0000000a 0000 01020304 a1b2c3d4"));
    EXPECT_EQ(timeouts_of(c_probe_tdd), (std::vector<uint64_t>{5 * base_timeout}));
    EXPECT_EQ(timeouts_of(c_load_tdd), (std::vector<uint64_t>{5 * base_timeout}));
    // Both calls waited five times as long, and the ordinary timeout is back afterwards.
    EXPECT_EQ(device->GetCommandTimeout(), base_timeout);
}

TEST_F(XQDeviceTest, OldFirmwareWithoutAModeAnswersFour) {
    connect();
    // This test makes four mode requests without clearing, with ordinals 0 to 3. The answer is
    // replaced between them, while the scripted error at the end relies on being the fourth.
    model.answers[c_get_xq_mode] = [](const Bytes&) { return from_hex("0003"); };
    EXPECT_EQ(device->GetXQMode(), 3u);
    // An empty payload is an error as long as the firmware reports major version 5.
    model.answers[c_get_xq_mode] = [](const Bytes&) { return Bytes(); };
    EXPECT_EQ(raised([&] { device->GetXQMode(); }).Number(), 0x90003u);
    // The version is cached, so changing the model is not enough; ReadVersion makes the device
    // take over major version 0. The same empty reply then yields 4.
    model.major = 0;
    device->ReadVersion();
    EXPECT_EQ(device->GetXQMode(), 4u);
    // Other failures reach the caller whatever the version.
    link->errors.push_back({c_get_xq_mode, 3, 2, 9});
    EXPECT_EQ(raised([&] { device->GetXQMode(); }).Number(), 0x90002u);
}

TEST_F(XQDeviceTest, EnableCoreSendsTheByteWidened) {
    connect();
    // The value travels as two bytes, 00 a5, which makes the payload length 2.
    device->EnableCore(target, 0xA5);
    // struct.pack('>BBHBBIH', 0x46, 0, 0, 2, 8, 2, 0xA5)
    EXPECT_EQ(unnumbered(link->sent[0]), from_hex("46000000 0208 00000002 00a5"));
}

TEST_F(XQDeviceTest, ProfileRequestsCarryMarkerAndFlags) {
    connect();
    // The payload is two zero bytes, the marker and one flags byte. With both generate switches
    // on, the flags byte is still the 0xF3 of further_flags.
    Nail::ProfileRequest request;
    request.marker = 0x7E;
    request.generate_tpp = true;
    request.generate_ssp = true;
    request.further_flags = 0xF3;
    device->ProfileDataRequest(target, request);
    // struct.pack('>BBHBBIHBB', 14, 0, 0, 2, 8, 4, 0, 0x7E, 0xF3)
    EXPECT_EQ(unnumbered(link->sent[0]), from_hex("0e000000 0208 00000004 0000 7e f3"));
}

TEST_F(XQDeviceTest, FirmwareIsSentInChunksOfTheTransmitLimit) {
    connect();
    // A data request starts with a word for its size, so a limit of 14 leaves 10 bytes of image.
    // The 25 bytes go out as 10, 10 and 5.
    link->transmit_limit = 14;
    std::istringstream image(std::string(25, 'x'));
    recording_progress progress;
    device->ReflashFirmware(image, "image.bin", progress);
    // The version is read again at the end, since new firmware makes the cached one stale.
    EXPECT_EQ(sent_codes(), (std::vector<uint8_t>{c_flash_start, c_flash_data, c_flash_data,
                                                  c_flash_data, c_flash_end, c_read_version}));
    // The start command announces the size of the whole image, whereas each data command gives the
    // size of its own part.
    EXPECT_EQ(field32(link->sent[0], 0), 25u);
    // struct.pack('>BBHBBII', 8, 0, 0, 0, 1, 14, 10) + b'x' * 10
    EXPECT_EQ(unnumbered(link->sent[1]),
              from_hex("08000000 0001 0000000e 0000000a 78787878787878787878"));
    EXPECT_EQ(field32(link->sent[3], 0), 5u);
    // Ending the transfer gets 120 seconds in place of the usual one, and the usual timeout
    // returns afterwards.
    EXPECT_EQ(timeouts_of(c_flash_end)[0], 120000000u);
    EXPECT_EQ(device->GetCommandTimeout(), base_timeout);
}

// --- Diagnostic files and settings ----------------------------------------------------------

TEST_F(XQDeviceTest, DiagnosticFilesAreReadInChunksUntilTheirSize) {
    connect();
    // The device reserves 16 bytes of the limit, so 48 leaves 32 for data.
    link->receive_limit = 48; // chunks of 32 bytes
    model.diagnostic_file = std::string(64, 'a');
    EXPECT_EQ(device->ReadDiagnosticFile(target, "log.txt"), model.diagnostic_file);
    std::vector<Bytes> requests = sent_with(c_read_diagnostic_file);
    // 64 bytes are exactly two chunks. No third request is made to discover the end, because the
    // replies state the file's size.
    ASSERT_EQ(requests.size(), 2u);
    // struct.pack('>BBHBBIHII', 0x48, 0, 0, 2, 8, 18, 0, 0, 32) + b'log.txt\0'
    EXPECT_EQ(unnumbered(requests[0]),
              from_hex("48000000 0208 00000012 0000 00000000 00000020 6c6f672e74787400"));
    EXPECT_EQ(field32(requests[1], 2), 32u);

    clear();
    model.diagnostic_file = std::string(40, 'b');
    EXPECT_EQ(device->ReadDiagnosticFile(target, "x"), model.diagnostic_file);
    // 40 bytes need a full chunk and one of 8.
    EXPECT_EQ(sent_with(c_read_diagnostic_file).size(), 2u);

    clear();
    model.diagnostic_file = "short";
    EXPECT_EQ(device->ReadDiagnosticFile(target, "x"), "short");
    EXPECT_EQ(link->sent.size(), 1u);

    // With 16 bytes reserved nothing is left for data. A chunk of zero bytes could never finish,
    // so the call is refused.
    link->receive_limit = 16;
    EXPECT_EQ(raised([&] { device->ReadDiagnosticFile(target, "x"); }).Number(), bad_parameter);
}

TEST_F(XQDeviceTest, TextRepliesEndAtTheirFirstZeroByte) {
    connect();
    // The bytes after the zero must not appear in the result, even though the reply's length
    // includes them.
    model.answers[c_read_diagnostic_file_list] = [](const Bytes&) {
        return from_hex("612e74787400 ffff");
    };
    EXPECT_EQ(device->ReadDiagnosticFileList(target), "a.txt");
    model.setting_list = "One";
    EXPECT_EQ(device->ReadSettingList(target), "One");
}

TEST_F(XQDeviceTest, SettingsAreReadAndWrittenAsLittleEndianWords) {
    connect();
    model.settings["JTAG Clock"] = 0x01020304;
    EXPECT_EQ(device->ReadSetting(target, "JTAG Clock").to_uint32(), 0x01020304u);
    // struct.pack('>BBHBBI', 0x4c, 0, 0, 2, 8, 11) + b'JTAG Clock\0'
    EXPECT_EQ(unnumbered(link->sent[0]), from_hex("4c000000 0208 0000000b 4a54414720436c6f636b00"));

    // The payload is 2 + 4 + 4 bytes ahead of the value, 4 for the value and 6 for "Speed" with
    // its zero, 20 in all. The sizes are big-endian while the value is little-endian.
    device->WriteSetting(target, "Speed", integer_variant(uint32_t{0x0a0b0c0d}), 4,
                         Nail::SettingScope::probe);
    // struct.pack('>BBHBBIHII', 0x4d, 0, 0, 2, 8, 20, 0, 4, 4) + struct.pack('<I', 0x0a0b0c0d)
    //   + b'Speed\0'
    EXPECT_EQ(unnumbered(link->sent[1]),
              from_hex("4d000000 0208 00000014 0000 00000004 00000004 0d0c0b0a 537065656400"));
    EXPECT_EQ(model.settings["Speed"], 0x0a0b0c0du);
}

TEST_F(XQDeviceTest, SettingsOfAPartOfTheProbeOrOfAnotherTypeAreRefused) {
    connect();
    for (Nail::SettingScope scope : {Nail::SettingScope::core, Nail::SettingScope::soc}) {
        // The message names the probe's model, so callers see which kind of probe turned the
        // setting down.
        const Nail::Error::any error = raised(
            [&] { device->WriteSetting(target, "X", integer_variant(uint32_t{1}), 4, scope); });
        EXPECT_EQ(error.Number(), bad_parameter);
        EXPECT_EQ(error.detail, "ZA-zez does not support per-core config items");
    }
    // The scope is acceptable this time; the element size of 8 is what gets refused.
    EXPECT_EQ(raised([&] {
                  device->WriteSetting(target, "X", integer_variant(uint32_t{1}), 8,
                                       Nail::SettingScope::probe);
              }).Number(),
              bad_parameter);
    // All three writes were rejected before reaching the link.
    EXPECT_TRUE(link->sent.empty());

    // Announces a value of 6 bytes, which does not fit a setting word. The reply is well formed
    // otherwise, so the size alone causes the error.
    model.answers[c_read_setting] = [](const Bytes&) {
        return from_hex("0000 00000004 00000006 01020304 0506");
    };
    EXPECT_EQ(raised([&] { device->ReadSetting(target, "X"); }).Number(), bad_parameter);
}

TEST_F(XQDeviceTest, TheSettingListIsReadNameByName) {
    connect();
    // The empty line between the names and the final line break must not turn into settings
    // without a name.
    model.setting_list = "Alpha\n\nBeta\n";
    model.settings = {{"Alpha", 1}, {"Beta", 2}};
    const Nail::SettingMap settings = device->GetSettingList();
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings.at("Alpha").to_uint32(), 1u);
    EXPECT_EQ(settings.at("Beta").to_uint32(), 2u);
    // The list comes first (75 is 0x4b), then one read per name in the order of the list.
    EXPECT_EQ(events(), (std::vector<std::string>{"cmd 75", "read Alpha", "read Beta"}));
    for (const Bytes& request : link->sent) {
        // List and values are both read from the probe itself, core 0 with mask 1.
        EXPECT_EQ(request[4], 0);
        EXPECT_EQ(request[5], 1);
    }
}

TEST_F(XQDeviceTest, TheJtagClockIsACodeOfTheSetting) {
    // Set ahead of connect, so that the device is built for this kind of probe.
    link->identifier = VrellSerialNum(VrellSerialNum::ZaZez, "za-1");
    connect();
    model.settings["JTAG Clock"] = 0;
    model.settings["Timeout Scale"] = 50;
    EXPECT_EQ(device->SetJTAGClock(5000), 5000u);
    // What is stored is the code 2 and not the frequency, and reading it back turns the code into
    // 5000 again.
    EXPECT_EQ(model.settings["JTAG Clock"], 2u);
    EXPECT_EQ(device->GetJTAGClock(), 5000u);
}

// --- Resets ---------------------------------------------------------------------------------

TEST_F(XQDeviceTest, ResetsChangeSettingsOnlyForTheirDuration) {
    // before and after are the model's whole settings, so a stray write to a setting outside the
    // case would be caught too. events fixes the order of reads, writes and the reset command.
    struct Case {
        Nail::ResetType type;
        bool keep;
        std::map<std::string, uint32_t> before;
        std::vector<std::string> events;
        std::map<std::string, uint32_t> after;
    };
    const std::string halt = "Halt after reset";
    const std::string boot = "EJTAG Boot all";
    const std::string ntrst = "Assert nTRST during tap reset";
    // A setting is written only if it differs from the value the reset needs, and restored after
    // the reset in reverse order. For hard_halt, halt becomes 1 and boot 0, then boot is put back
    // before halt. With keep, hard_halt leaves halt at 1 and does not look at boot, while
    // hard_all_halt still restores both. hard_auto with keep touches no setting at all.
    const Case cases[] = {
        {Nail::ResetType::hard_halt,
         false,
         {{halt, 0}, {boot, 1}},
         {"read " + halt, "write " + halt + "=1", "read " + boot, "write " + boot + "=0", "cmd 5",
          "write " + boot + "=1", "write " + halt + "=0"},
         {{halt, 0}, {boot, 1}}},
        {Nail::ResetType::hard_halt,
         true,
         {{halt, 0}, {boot, 1}},
         {"read " + halt, "write " + halt + "=1", "cmd 5"},
         {{halt, 1}, {boot, 1}}},
        {Nail::ResetType::hard_run,
         false,
         {{halt, 0}, {boot, 0}},
         {"read " + halt, "read " + boot, "cmd 5"},
         {{halt, 0}, {boot, 0}}},
        {Nail::ResetType::hard_auto,
         false,
         {{halt, 1}, {boot, 1}},
         {"read " + boot, "write " + boot + "=0", "cmd 5", "write " + boot + "=1"},
         {{halt, 1}, {boot, 1}}},
        {Nail::ResetType::hard_auto,
         true,
         {{halt, 1}, {boot, 1}},
         {"cmd 5"},
         {{halt, 1}, {boot, 1}}},
        {Nail::ResetType::hard_all_halt,
         true,
         {{halt, 0}, {boot, 0}},
         {"read " + halt, "write " + halt + "=1", "read " + boot, "write " + boot + "=1", "cmd 5",
          "write " + boot + "=0", "write " + halt + "=0"},
         {{halt, 0}, {boot, 0}}},
        {Nail::ResetType::hard_all_run,
         false,
         {{halt, 1}, {boot, 0}},
         {"read " + halt, "write " + halt + "=0", "read " + boot, "write " + boot + "=1", "cmd 5",
          "write " + boot + "=0", "write " + halt + "=1"},
         {{halt, 1}, {boot, 0}}},
        {Nail::ResetType::tap_both,
         false,
         {{ntrst, 0}},
         {"read " + ntrst, "write " + ntrst + "=1", "cmd 61", "write " + ntrst + "=0"},
         {{ntrst, 0}}},
        {Nail::ResetType::tap_both, true, {{ntrst, 0}}, {"cmd 61"}, {{ntrst, 0}}},
        {Nail::ResetType::tap_sync,
         false,
         {{ntrst, 1}},
         {"read " + ntrst, "write " + ntrst + "=0", "cmd 61", "write " + ntrst + "=1"},
         {{ntrst, 1}}},
        {Nail::ResetType::probe, false, {}, {"cmd 11"}, {}},
        {Nail::ResetType::soft, false, {}, {"cmd 13"}, {}},
    };
    connect();
    // One device serves all cases, so a reset that left something behind in the device would
    // disturb the cases after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(xq::reset_type_text(static_cast<uint32_t>(c.type)) +
                     (c.keep ? " keeping" : ""));
        model.settings = c.before;
        clear();
        device->Reset(target, c.type, c.keep);
        EXPECT_EQ(events(), c.events);
        // Compares the end state as the probe holds it, which covers the restoring writes as well
        // as the order checked above.
        EXPECT_EQ(model.settings, c.after);
    }
}

TEST_F(XQDeviceTest, TheResetRequestsAddressTheirTargetsAndWaitLonger) {
    connect();
    // The settings already have the values a hard_halt needs, so no writes mix with the reset
    // request.
    model.settings = {{"Halt after reset", 1}, {"EJTAG Boot all", 0}};
    device->Reset(target, Nail::ResetType::hard_halt, false);
    ASSERT_EQ(sent_with(c_reset_and_debug).size(), 1u);
    // struct.pack('>BBHBBI', 5, 0, 0, 2, 8, 0)
    EXPECT_EQ(unnumbered(sent_with(c_reset_and_debug)[0]), from_hex("05000000 0208 00000000"));
    EXPECT_EQ(timeouts_of(c_reset_and_debug)[0], 5 * base_timeout);
    EXPECT_EQ(device->GetCommandTimeout(), base_timeout);

    clear();
    model.settings = {{"Assert nTRST during tap reset", 0}};
    // A tap reset is a scan request with selector 2 and no bits, and it goes to the probe itself
    // and not to the target's core.
    device->Reset(target, Nail::ResetType::tap_sync, false);
    // struct.pack('>BBHBBIBBB', 61, 0, 0, 0, 1, 3, 0, 2, 0)
    EXPECT_EQ(unnumbered(sent_with(c_jtag_scan)[0]), from_hex("3d000000 0001 00000003 000200"));

    clear();
    device->Reset(target, Nail::ResetType::soft, false);
    // A soft reset addresses the target's core and thread, a probe reset the probe.
    EXPECT_EQ(unnumbered(link->sent[0]), from_hex("0d000000 0208 00000000"));
    clear();
    device->Reset(target, Nail::ResetType::probe, false);
    EXPECT_EQ(unnumbered(link->sent[0]), from_hex("0b000000 0001 00000000"));
}

TEST_F(XQDeviceTest, AFailedResetStillPutsTheSettingsBack) {
    connect();
    model.settings = {{"Halt after reset", 0}, {"EJTAG Boot all", 1}};
    // The reset command itself is answered with category 2, code 1, which becomes 0x10002.
    link->errors.push_back({c_reset_and_debug, 0, 2, 1});
    // The first restoring write fails too; the second is still made.
    link->errors.push_back({c_write_setting, 2, 2, 1});
    const Nail::Error::any error =
        raised([&] { device->Reset(target, Nail::ResetType::hard_halt, false); });
    // The caller sees the failure of the reset. The failure of the restoring write is logged and
    // does not replace it.
    EXPECT_EQ(error.Number(), 0x10002u);
    EXPECT_EQ(error.context, "reset_and_debug");
    const std::vector<std::string> all = events();
    // Two reads, two writes, the reset and two restoring writes. The writes have ordinals 0 to 3,
    // so the scripted failure at ordinal 2 hits "EJTAG Boot all=1" while the halt setting is still
    // put back.
    ASSERT_EQ(all.size(), 7u);
    EXPECT_EQ(all[5], "write EJTAG Boot all=1");
    EXPECT_EQ(all[6], "write Halt after reset=0");
    EXPECT_EQ(model.settings["Halt after reset"], 0u);
    EXPECT_EQ(device->GetCommandTimeout(), base_timeout);
    EXPECT_FALSE(log_lines_with("write_setting").empty());
}

TEST_F(XQDeviceTest, ResetTypesTheDialectLacksAreRefusedByName) {
    connect();
    Nail::Error::any error =
        raised([&] { device->Reset(target, Nail::ResetType::tap_async, false); });
    EXPECT_EQ(error.Number(), bad_parameter);
    EXPECT_EQ(error.detail, "ZA-zez does not support tap reset type of tap_async");
    // A value outside the enumeration must be refused as well; its text contains the number in
    // hex, 2a for 42.
    error = raised([&] { device->Reset(target, static_cast<Nail::ResetType>(42), true); });
    EXPECT_EQ(error.Number(), bad_parameter);
    EXPECT_EQ(error.detail.rfind("ZA-zez does not support tap reset type of <unknown", 0), 0u);
    EXPECT_NE(error.detail.find("2a"), std::string::npos);
    EXPECT_TRUE(link->sent.empty());
}

TEST_F(XQDeviceTest, AZaZezProbeIsWatchedWhileTheCoreComesOutOfReset) {
    // The polling after the reset belongs to this kind of probe; the default simulator identifier
    // of the other reset tests shows no inquiries after the reset.
    link->identifier = VrellSerialNum(VrellSerialNum::ZaZez, "za-1");
    connect();
    model.settings = {{"Halt after reset", 0}, {"EJTAG Boot all", 0}};
    // Target history says the console is still resetting on the first two inquiries.
    int inquiries = 0;
    model.answers[c_inquiry] = [&](const Bytes&) {
        Bytes p(12, 0);
        // Byte 9 is the target history, where 0x02 stands for a console that was resetting. The
        // first two answers carry it and the third does not.
        p[9] = ++inquiries <= 2 ? 0x02 : 0x00;
        return p;
    };
    device->Reset(target, Nail::ResetType::hard_run, true);
    // The halt setting is read and already has the right value, so nothing is written. A product
    // read follows each inquiry that still reports the reset, and the third inquiry ends the wait.
    EXPECT_EQ(sent_codes(),
              (std::vector<uint8_t>{c_read_setting, c_reset_and_debug, c_inquiry, c_read_product_id,
                                    c_inquiry, c_read_product_id, c_inquiry}));
    EXPECT_EQ(timeouts_of(c_inquiry)[0], 5 * base_timeout);
}

// --- Run control and target state -----------------------------------------------------------

TEST_F(XQDeviceTest, RunControlSendsOneCommandPerCoreWithAllItsThreads) {
    connect();
    // Cores and threads are given out of order on purpose. Threads 2 and 0 of core 1 merge into
    // mask 4 | 1 = 5, while core 1 under the other first number keeps a request of its own with
    // mask 2.
    const std::vector<Nail::TargetSelector> targets = {
        {0, 1, 2, -1}, {0, 1, 0, -1}, {0, 0, 3, -1}, {1, 1, 1, -1}};
    device->RunTargets(targets);
    device->Suspend(targets);
    ASSERT_EQ(link->sent.size(), 6u);
    // struct.pack('>BBHBBI', 28, 0, 0, core, mask, 0) in (soc, core) order
    const char* expected[] = {"1c000000 0008 00000000", "1c000000 0105 00000000",
                              "1c000000 0102 00000000", "06000000 0008 00000000",
                              "06000000 0105 00000000", "06000000 0102 00000000"};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(unnumbered(link->sent[i]), from_hex(expected[i])) << i;
    }

    clear();
    // The first target is valid and the second names thread 8, for which the one-byte mask has no
    // bit. All targets are checked before the first command, so core 0 is not stopped on its own.
    EXPECT_EQ(raised([&] {
                  device->Suspend({{0, 0, 1, -1}, {0, 1, 8, -1}});
              }).Number(),
              bad_parameter);
    EXPECT_EQ(raised([&] {
                  device->Resume({{0, 0, 1, -1}, {0, 1, 8, -1}}, 2);
              }).Number(),
              bad_parameter);
    EXPECT_TRUE(link->sent.empty());
}

TEST_F(XQDeviceTest, SteppingWritesTheConsoleConfigurationBeforeEachResume) {
    connect();
    const Nail::TargetSelector a{0, 1, 1, -1};
    const Nail::TargetSelector b{0, 0, 0, -1};
    device->Resume({a, b}, 3);
    // Three steps for two targets, with two requests each, make 12.
    ASSERT_EQ(link->sent.size(), 12u);
    // The targets take turns within a step and keep the caller's order, core 1 before core 0,
    // unlike a plain run, which sorts by core.
    for (std::size_t i = 0; i < 12; i += 4) {
        // struct.pack('>BBHBBIH', 29, 0, 0, 1, 2, 2, 1) then the resume of that thread alone
        EXPECT_EQ(unnumbered(link->sent[i]), from_hex("1d000000 0102 00000002 0001"));
        EXPECT_EQ(unnumbered(link->sent[i + 1]), from_hex("1c000000 0102 00000000"));
        EXPECT_EQ(unnumbered(link->sent[i + 2]), from_hex("1d000000 0001 00000002 0001"));
        EXPECT_EQ(unnumbered(link->sent[i + 3]), from_hex("1c000000 0001 00000000"));
    }
    clear();
    // Zero steps is an ordinary resume without the configuration writes.
    device->Resume({a, b}, 0);
    EXPECT_EQ(sent_codes(), (std::vector<uint8_t>{c_resume, c_resume}));
    clear();
    // Without targets, a step count has no effect.
    device->Resume({}, 4);
    EXPECT_TRUE(link->sent.empty());
}

// A reply with the optional bitmap: 12 fixed bytes and 32 bytes with one bit per channel. The
// status bytes mix set and clear bits, so that neighbouring flags can be told apart.
Bytes full_inquiry() {
    Bytes p;
    put32(p, 0x80001234);
    p.push_back(2);    // signal number: halted
    p.push_back(14);   // category
    put16(p, 0xC1F3);  // extended status data, bits 7 and 8 set
    p.push_back(0x81); // target status
    p.push_back(0x42); // target history
    p.push_back(0x0C); // probe status
    p.push_back(0xF1); // probe history
    for (uint8_t i = 0; i < 32; ++i) {
        p.push_back(static_cast<uint8_t>(i == 1 ? 0x04 : 0));
    }
    return p;
}

TEST_F(XQDeviceTest, InquiryDecodesEveryFieldAndStoresTheChannelBitmap) {
    connect();
    model.inquiry = full_inquiry();
    // Decodes the reply and, as a side effect, keeps the channel bitmap for GetChannelStatus.
    const Nail::TargetStatus status = device->Inquiry(target, 7);
    EXPECT_EQ(status.pc, 0x80001234u);
    EXPECT_EQ(status.pc_high, 0u);
    EXPECT_EQ(status.signal_number, 2);
    EXPECT_EQ(status.signal_category, 14);
    EXPECT_TRUE(status.step_acknowledge);
    EXPECT_TRUE(status.implicit_stop);
    // The two flag bits are taken out of the data: 0xC1F3 without 0x0180 is 0xC073.
    EXPECT_EQ(status.extended_status_data, 0xC073);
    // 0x81 has bits 0 and 7 set, which are the powered-off and the reloaded flag. The resetting
    // flag, bit 1, stays clear.
    EXPECT_TRUE(status.target_status.console_powered_off);
    EXPECT_FALSE(status.target_status.console_resetting);
    EXPECT_TRUE(status.target_status.stub_full_reloaded);
    EXPECT_TRUE(status.target_history.console_resetting);
    EXPECT_TRUE(status.target_history.stub_full_corrupted);
    EXPECT_FALSE(status.target_history.stub_full_reloaded);
    EXPECT_TRUE(status.probe_status.flash_stub_not_present);
    EXPECT_TRUE(status.probe_status.unmatched_version_numbers);
    // 0x0C consists of the two named flags alone, so nothing remains here. The history byte 0xF1
    // has neither of them and is kept whole.
    EXPECT_EQ(status.probe_status.other_bits, 0);
    EXPECT_FALSE(status.probe_history.flash_stub_not_present);
    EXPECT_EQ(status.probe_history.other_bits, 0xF1);
    EXPECT_TRUE(status.bitmap_present);
    EXPECT_EQ(status.channel_bitmap[1], 0x04);
    // Channel 10 is bit 2 of byte 1; the stored bitmap answers without asking again.
    clear();
    EXPECT_TRUE(device->HasChannelBitmap());
    EXPECT_TRUE(device->GetChannelStatus(target, 10));
    EXPECT_FALSE(device->GetChannelStatus(target, 11));
    EXPECT_TRUE(link->sent.empty());

    // Twelve bytes are a complete reply without a bitmap, and the returned status then holds zeros
    // in place of the bits seen before.
    model.inquiry = Bytes(12, 0);
    const Nail::TargetStatus short_status = device->Inquiry(target, 0);
    EXPECT_FALSE(short_status.bitmap_present);
    EXPECT_EQ(short_status.channel_bitmap[1], 0);
    // One byte fewer cuts into the fixed part, and the reply is rejected.
    model.inquiry = Bytes(11, 0);
    EXPECT_EQ(raised([&] { device->Inquiry(target, 0); }).Number(), 0x100003u);
}

TEST_F(XQDeviceTest, EveryReplyReportsTheReadinessOfChannelsZeroToFive) {
    connect();
    // 0xE5 has bits 0, 2 and 5 set within the six channel bits. Bits 6 and 7 are set as well and
    // must not be taken for channels.
    link->status_byte = 0xE5;
    // Any exchange will do; this one goes to the probe itself, so the readiness is stored for core
    // 0, thread 0.
    device->PollXQTrace();
    clear();
    // Bits 0 to 5 of header byte 1, for the target the request addressed (core 0, thread 0).
    const Nail::TargetSelector probe = Nail::ProbeTarget();
    EXPECT_TRUE(device->GetChannelStatus(probe, 0));
    EXPECT_FALSE(device->GetChannelStatus(probe, 1));
    EXPECT_TRUE(device->GetChannelStatus(probe, 2));
    EXPECT_TRUE(device->GetChannelStatus(probe, 5));
    // The answers came from the stored status, without a request.
    EXPECT_TRUE(link->sent.empty());
}

// Builds the shortest reply, 12 bytes with no bitmap, from the four values that decide the state;
// the three remaining bytes are 0.
Bytes inquiry_of(uint8_t signal, uint8_t category, uint16_t extended, uint8_t target_status) {
    Bytes p;
    put32(p, 0x1000);
    p.push_back(signal);
    p.push_back(category);
    put16(p, extended);
    p.push_back(target_status);
    p.insert(p.end(), 3, 0);
    return p;
}

TEST_F(XQDeviceTest, TheTamselStateIsChosenFromSignalCategoryAndStatus) {
    // kind is the caller's argument and can change how an exception is reported. The last two
    // members are the expected outcome.
    struct Case {
        uint8_t signal;
        uint8_t category;
        uint16_t extended;
        uint8_t target_status;
        uint32_t kind;
        uint64_t state;
        uint64_t state_data;
    };
    // For exceptions, signal 2 with category 3, the kind and the top bits of the extended data
    // decide together. Kind 5 with 0xC001 gives state 7 and data 0x4001, with bit 15 removed. Kind
    // 9 with 0x4001 gives state 6 and data 0x0001, with bit 14 removed. Kind 4 leaves 0xC001 as a
    // plain exception.
    const Case cases[] = {
        {0, 0, 0, 0, 0, 0, 0},           // running
        {1, 0, 0, 0, 0, 1, 0},           // stopped
        {2, 2, 0, 0, 0, 5, 0},           // memory fault
        {2, 2, 0x0080, 0, 0, 3, 0},      // step acknowledge wins over the category
        {2, 2, 0x0100, 0, 0, 2, 0},      // implicit stop
        {2, 14, 0, 0, 0, 15, 0},         // locked up
        {2, 3, 0x1234, 0, 0, 4, 0x1234}, // exception
        {2, 3, 0xC001, 0, 5, 7, 0x4001}, // hardware breakpoint
        {2, 3, 0x4001, 0, 9, 6, 0x0001}, // software breakpoint
        {2, 3, 0xC001, 0, 4, 4, 0xC001}, // other kinds keep the exception
        {3, 8, 0, 0, 0, 9, 0},           // unexpected reset
        {3, 1, 0, 0, 0, 8, 0},           // expected reset
        {4, 0, 0, 0, 0, 10, 0},          // safe
        {6, 0, 0, 0, 0, 11, 0},          // running without debug
        {7, 0, 0, 0, 0, 12, 0},          // in reset
        {8, 0, 0, 0, 0, 0, 0},           // programming
        {10, 0, 0, 0, 0, 13, 0},         // core offline
        {11, 0, 0, 0, 0, 16, 0},         // not ready
        {12, 0, 0, 0, 0, 17, 0},         // no thread contexts
        {13, 0, 0, 0, 0, 18, 0},         // powered off
        {1, 0, 0, 0x01, 0, 18, 0},       // console powered off
        {1, 0, 0, 0x02, 0, 12, 0},       // console resetting
        {14, 0, 0, 0x01, 0, 19, 0},      // debugging disabled wins
        {99, 0, 0, 0, 0, 0, 0},          // unknown
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.signal));
        model.inquiry = inquiry_of(c.signal, c.category, c.extended, c.target_status);
        const Nail::TamselStatus status = device->InquiryTarget(target, c.kind);
        EXPECT_EQ(status.pc, 0x1000u);
        EXPECT_EQ(status.state, c.state);
        EXPECT_EQ(status.state_data, c.state_data);
        // inquiry_of sends no bitmap, so none may be reported as valid.
        EXPECT_FALSE(status.channel_bitmap_valid);
        EXPECT_EQ(status.flags_low, 0u);
    }
    // Signal 5 has no state to map to. It raises a plain runtime error and not a protocol error,
    // which is why runtime_text is used here.
    model.inquiry = inquiry_of(5, 0, 0, 0);
    EXPECT_EQ(runtime_text([&] { device->InquiryTarget(target, 0); }),
              "Tamsel does not support these stub_fail status.");
}

TEST_F(XQDeviceTest, ConsoleAndCoreConfigurationsAreDecoded) {
    connect();
    // In the first byte, 0x4a, a set bit yields order 0 and a clear one order 1. The last two
    // bytes, 0xffe3, hold flags in the low five bits, and the rest is kept as 0xFFE0.
    model.answers[c_read_console_config] = [](const Bytes&) {
        return from_hex("4a 01 02 03 04 05 06 0a0b0c0d ffe3");
    };
    const Nail::ConsoleConfig config = device->ReadConsoleConfig(target);
    EXPECT_EQ(config.core_config.command, 1u);
    EXPECT_EQ(config.core_config.memory_data, 0u);
    EXPECT_EQ(config.core_config.register_data, 1u);
    EXPECT_EQ(config.core_config.variable_params, 0u);
    EXPECT_EQ(config.core_config.target, 0u);
    EXPECT_EQ(config.jtag_id, 0x0a0b0c0du);
    EXPECT_EQ(config.revision_letter, 6);
    EXPECT_TRUE(config.ldtlb_exceptions);
    EXPECT_FALSE(config.trace_cache);
    EXPECT_EQ(config.unused_bits, 0xFFE0);
    const Nail::CoreConfig core = device->GetCoreConfig(target);
    EXPECT_EQ(core.memory_data, 0u);
    // The explicit read did not fill the cache, so GetCoreConfig made a second request.
    EXPECT_EQ(sent_with(c_read_console_config).size(), 2u);
    // Cached per core.
    device->GetCoreConfig(Nail::TargetSelector(0, 2, 1, -1));
    EXPECT_EQ(sent_with(c_read_console_config).size(), 2u);

    const Nail::RegisterLayout layout = device->RegisterFormat(core);
    EXPECT_EQ(layout.data_order, 1u);
    EXPECT_EQ(layout.order_applies, 0u);
}

// --- Memory ---------------------------------------------------------------------------------

TEST_F(XQDeviceTest, ReadsAreSplitByTheReceiveLimit) {
    connect();
    // Two lead bytes and 1024 bytes of data, which is 256 words per reply. The 600 words are read
    // as 256, 256 and 88, at 0x1000, 0x1400 and 0x1800.
    link->receive_limit = 1026;
    std::vector<uint8_t> buffer(2400);
    uint32_t done = 0;
    device->ReadMemory(target, 3, TargetAddress(0x1000, TargetAddress::kind_32), 4, 600,
                       buffer.data(), done, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 600u);
    const std::vector<Bytes> reads = sent_with(c_read_memory);
    ASSERT_EQ(reads.size(), 3u);
    // struct.pack('>BBHBBIBBII', 20, 3, 0, 2, 8, 10, 3, 4, 0x1000, 256)
    EXPECT_EQ(unnumbered(reads[0]), from_hex("14030000 0208 0000000a 03 04 00001000 00000100"));
    EXPECT_EQ(field32(reads[1], 2), 0x1400u);
    EXPECT_EQ(field32(reads[1], 6), 256u);
    EXPECT_EQ(field32(reads[2], 2), 0x1800u);
    EXPECT_EQ(field32(reads[2], 6), 88u);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        // The pattern repeats every 256 bytes and so cannot tell one full chunk from another. The
        // address checks above establish that the chunks are the right ones.
        ASSERT_EQ(buffer[i], static_cast<uint8_t>(0x1000 + i)) << i;
    }
    // Each chunk is one transaction-log line, naming the probe's target.
    const std::vector<std::string> lines = log_lines_with("c2t3] read_memory(");
    // The marker "c2t3" comes from core 2, thread 3 of the target.
    EXPECT_EQ(lines.size(), 3u);
}

TEST_F(XQDeviceTest, ABusyProbeIsAskedAgainWithANewNumber) {
    connect();
    // Category 2 with code 8 makes the device repeat the request instead of raising an error.
    link->errors.push_back({c_read_memory, 0, 2, 8});
    std::vector<uint8_t> buffer(4);
    uint32_t done = 0;
    device->ReadMemory(target, 0, TargetAddress(0x30, TargetAddress::kind_32), 4, 1, buffer.data(),
                       done, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(buffer, (Bytes{0x30, 0x31, 0x32, 0x33}));
    const std::vector<Bytes> reads = sent_with(c_read_memory);
    ASSERT_EQ(reads.size(), 2u);
    // Apart from the number the repeat is identical, and a new number lets its reply be told from
    // one to the first attempt.
    EXPECT_EQ(unnumbered(reads[0]), unnumbered(reads[1]));
    EXPECT_NE(Nail::GetU16(reads[0].data() + 2), Nail::GetU16(reads[1].data() + 2));
}

TEST_F(XQDeviceTest, AShortReplyEndsARead) {
    connect();
    link->receive_limit = 1026;
    // Each reply holds 600 bytes although 1024 were asked for.
    model.answers[c_read_memory] = [](const Bytes&) {
        Bytes p(2, 0);
        p.insert(p.end(), 600, 0x11);
        return p;
    };
    std::vector<uint8_t> buffer(2400, 0);
    uint32_t done = 0;
    memory_progress progress;
    device->ReadMemory(target, 0, TargetAddress(0, TargetAddress::kind_32), 4, 600, buffer.data(),
                       done, std::nullopt, &progress, std::nullopt);
    // 600 bytes are 150 whole words. The call ends there without an error, and done is how the
    // caller learns that the read was short.
    EXPECT_EQ(done, 150u);
    EXPECT_EQ(sent_with(c_read_memory).size(), 1u);
    EXPECT_EQ(progress.told, (std::vector<uint64_t>{600}));
    EXPECT_EQ(buffer[599], 0x11);
    // The buffer past the received bytes is left untouched.
    EXPECT_EQ(buffer[600], 0);

    // More data than the chunk asked for is never copied.
    model.answers[c_read_memory] = [](const Bytes&) { return Bytes(2 + 64, 0x22); };
    std::vector<uint8_t> small(8, 0);
    device->ReadMemory(target, 0, TargetAddress(0, TargetAddress::kind_32), 4, 1, small.data(),
                       done, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(small, (Bytes{0x22, 0x22, 0x22, 0x22, 0, 0, 0, 0}));
}

TEST_F(XQDeviceTest, MemoryDataIsReorderedWhenTheOrdersDiffer) {
    struct Case {
        uint8_t core_endian;
        std::optional<uint32_t> data_order;
        bool reversed;
    };
    // Without an explicit order the data is delivered in the target's order, otherwise in the one
    // given, where 0 is little-endian. Bytes are reversed within each element when that differs
    // from the order of memory: 0x02 alone reverses, 0x42 does not.
    const Case cases[] = {
        {0x00, std::nullopt, false}, // memory and target big-endian
        {0x02, std::nullopt, true},  // memory little, target big
        {0x42, std::nullopt, false}, // both little
        {0x02, 0u, false},           // the caller asks for memory's own order
        {0x00, 0u, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.core_endian));
        model.core_endian = c.core_endian;
        // A new device for each case, because the configuration is cached per core and the changed
        // byte would go unnoticed.
        connect();
        std::vector<uint8_t> buffer(8);
        uint32_t done = 0;
        device->ReadMemory(target, 0, TargetAddress(0x10, TargetAddress::kind_32), 4, 2,
                           buffer.data(), done, c.data_order, nullptr, std::nullopt);
        const Bytes plain = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
        const Bytes swapped = {0x13, 0x12, 0x11, 0x10, 0x17, 0x16, 0x15, 0x14};
        // The reversal works on elements of 4 bytes, so the two words keep their places.
        EXPECT_EQ(buffer, c.reversed ? swapped : plain);

        device->WriteMemory(target, 0, TargetAddress(0x10, TargetAddress::kind_32), 4, 2,
                            plain.data(), done, c.data_order, nullptr, std::nullopt);
        const Bytes written = payload_of(sent_with(c_write_memory).back());
        // Ten payload bytes precede the data: type, size, address and count. Writing applies the
        // same reversal as reading.
        EXPECT_EQ(Bytes(written.begin() + 10, written.end()), c.reversed ? swapped : plain);
    }
}

TEST_F(XQDeviceTest, AnAsidNeedsWordsAndUseCurrentAsidOffForTheDuration) {
    connect();
    model.settings["Use Current ASID"] = 1;
    std::vector<uint8_t> buffer(16);
    uint32_t done = 0;
    // Elements of 2 bytes cannot be combined with an ASID.
    const Nail::Error::any error = raised([&] {
        device->ReadMemory(target, 0, TargetAddress(0x20, TargetAddress::kind_32), 2, 4,
                           buffer.data(), done, std::nullopt, nullptr, 7u);
    });
    EXPECT_EQ(error.Number(), bad_parameter);
    EXPECT_EQ(error.detail,
              "Only 32-bit accesses are supported when specifying an ASID on ZA-zez, ");
    EXPECT_TRUE(sent_with(c_read_memory).empty());
    // The setting is switched off before the refusal and switched back on after it, so the error
    // path restores it too. Command 25 is the console configuration, fetched once for the core.
    EXPECT_EQ(events(),
              (std::vector<std::string>{"cmd 25", "read Use Current ASID",
                                        "write Use Current ASID=0", "write Use Current ASID=1"}));

    clear();
    // Type 5 is sent as 0x85, and the ASID 7 takes the place of the element size, which is why
    // words are the one size possible.
    device->ReadMemory(target, 5, TargetAddress(0x20, TargetAddress::kind_32), 4, 4, buffer.data(),
                       done, std::nullopt, nullptr, 7u);
    EXPECT_EQ(done, 4u);
    ASSERT_EQ(sent_with(c_read_memory).size(), 1u);
    // struct.pack('>BBHBBIBBII', 20, 3, 0, 2, 8, 10, 0x85, 7, 0x20, 4)
    EXPECT_EQ(unnumbered(sent_with(c_read_memory)[0]),
              from_hex("14030000 0208 0000000a 85 07 00000020 00000004"));
    EXPECT_EQ(model.settings["Use Current ASID"], 1u);

    clear();
    // With the setting already off there is nothing to write and nothing to restore.
    model.settings["Use Current ASID"] = 0;
    device->WriteMemory(target, 0, TargetAddress(0x20, TargetAddress::kind_32), 4, 1, buffer.data(),
                        done, std::nullopt, nullptr, 9u);
    EXPECT_EQ(events(), (std::vector<std::string>{"read Use Current ASID", "cmd 21"}));
}

TEST_F(XQDeviceTest, AddressesAndTypesTheWireCannotCarryAreRefused) {
    connect();
    std::vector<uint8_t> buffer(8);
    uint32_t done = 0;
    // The address needs 33 bits and the request has room for 32. Cutting it would silently read
    // address 0.
    EXPECT_EQ(raised([&] {
                  device->ReadMemory(target, 0,
                                     TargetAddress(0x100000000ull, TargetAddress::kind_64), 4, 2,
                                     buffer.data(), done, std::nullopt, nullptr, std::nullopt);
              }).Number(),
              bad_parameter);
    // The type 0x100 does not fit its single byte.
    EXPECT_EQ(raised([&] {
                  device->WriteMemory(target, 0x100, TargetAddress(0x10, TargetAddress::kind_32), 4,
                                      2, buffer.data(), done, std::nullopt, nullptr, std::nullopt);
              }).Number(),
              bad_parameter);
    EXPECT_TRUE(sent_with(c_read_memory).empty());
    EXPECT_TRUE(sent_with(c_write_memory).empty());

    // A sign-extended 32-bit address travels as its low half.
    device->ReadMemory(target, 0, TargetAddress(0xFFFFFFFF80000000ull, TargetAddress::kind_64), 4,
                       1, buffer.data(), done, std::nullopt, nullptr, std::nullopt);
    // The upper half merely repeats the sign bit, so nothing is lost by dropping it.
    EXPECT_EQ(field32(sent_with(c_read_memory)[0], 2), 0x80000000u);
}

TEST_F(XQDeviceTest, AStoppedReadKeepsWhatArrivedAndTheDeviceGoesOn) {
    connect();
    // Two lead bytes and 64 of data are 16 words per chunk, so 64 words take four chunks.
    link->receive_limit = 66; // chunks of 64 bytes
    std::vector<uint8_t> buffer(256);
    uint32_t done = 0;
    memory_progress progress;
    progress.stop_at = 2;
    EXPECT_EQ(raised([&] {
                  device->ReadMemory(target, 0, TargetAddress(0, TargetAddress::kind_32), 4, 64,
                                     buffer.data(), done, std::nullopt, &progress, std::nullopt);
              }).Number(),
              cancelled);
    // The stop came with the second chunk, whose 16 words were already in the buffer. They count,
    // although the call ends with an error.
    EXPECT_EQ(done, 32u);
    EXPECT_EQ(sent_with(c_read_memory).size(), 2u);

    // A time-out on the third chunk: the elements before it are reported, and the next
    // operation starts afresh.
    clear();
    // Ordinal 2 counts from the clear above. The two chunks before it deliver 32 words.
    link->silences.push_back({c_read_memory, 2});
    EXPECT_EQ(raised([&] {
                  device->ReadMemory(target, 0, TargetAddress(0, TargetAddress::kind_32), 4, 64,
                                     buffer.data(), done, std::nullopt, nullptr, std::nullopt);
              }).Number(),
              timed_out);
    EXPECT_EQ(done, 32u);
    EXPECT_EQ(device->PollXQTrace(), (std::pair<uint32_t, uint32_t>{0, 0}));
    // The recovery ran once, ahead of the poll. Without it, a late reply to the silent request
    // could be taken for the answer to the new one.
    EXPECT_EQ(link->recoveries, 1);
}

TEST_F(XQDeviceTest, WritesAreSplitByTheTransmitLimitAndFlagTheChunksThatFollow) {
    connect();
    // Ten bytes of type, size, address and count come before 1024 bytes of data.
    link->transmit_limit = 1034;
    std::vector<uint8_t> data(2400);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7);
    }
    uint32_t done = 0;
    memory_progress progress;
    device->WriteMemory(target, 1, TargetAddress(0x2000, TargetAddress::kind_32), 4, 600,
                        data.data(), done, std::nullopt, &progress, std::nullopt);
    EXPECT_EQ(done, 600u);
    // Progress is told in bytes, while done counts elements: 1024 + 1024 + 352 = 2400 bytes, or
    // 600 words.
    EXPECT_EQ(progress.told, (std::vector<uint64_t>{1024, 1024, 352}));
    const std::vector<Bytes> writes = sent_with(c_write_memory);
    ASSERT_EQ(writes.size(), 3u);
    // Bit 1 of the header's second byte is set while another chunk follows and clear on the last
    // one.
    EXPECT_EQ(writes[0][1], 3);
    EXPECT_EQ(writes[1][1], 3);
    EXPECT_EQ(writes[2][1], 1);
    // struct.pack('>BBHBBIBBII', 21, 3, 0, 2, 8, 1034, 1, 4, 0x2000, 256) + the first 1024 bytes
    Bytes first = from_hex("15030000 0208 0000040a 01 04 00002000 00000100");
    first.insert(first.end(), data.begin(), data.begin() + 1024);
    EXPECT_EQ(unnumbered(writes[0]), first);
    EXPECT_EQ(field32(writes[2], 2), 0x2800u);
    EXPECT_EQ(field32(writes[2], 6), 88u);
    // Data starts at byte 20, after 10 bytes of header and 10 of address fields. The last 352
    // bytes begin at 2 * 1024.
    EXPECT_EQ(Bytes(writes[2].begin() + 20, writes[2].end()),
              Bytes(data.begin() + 2048, data.end()));
}

TEST_F(XQDeviceTest, AnUnmappedAddressEndsAWriteWithoutError) {
    connect();
    link->transmit_limit = 74; // chunks of 64 bytes
    std::vector<uint8_t> data(256);
    uint32_t done = 0;
    // The third chunk is refused with code 13. The write returns normally, and done tells the
    // caller that just the first two chunks, 32 words, were stored.
    link->errors.push_back({c_write_memory, 2, 2, 13});
    device->WriteMemory(target, 0, TargetAddress(0, TargetAddress::kind_32), 4, 64, data.data(),
                        done, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 32u);
    EXPECT_EQ(sent_with(c_write_memory).size(), 3u);

    // Reported against the chunk before: that chunk did not arrive either.
    clear();
    // The top bit of the category marks an error that belongs to the previous chunk. Two chunks
    // had been counted by then, and one is taken back: 32 - 16 = 16.
    link->errors = {{c_write_memory, 2, 0x82, 13}};
    device->WriteMemory(target, 0, TargetAddress(0, TargetAddress::kind_32), 4, 64, data.data(),
                        done, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 16u);

    // Other errors reach the caller.
    clear();
    // Code 4 is not treated as the end of mapped memory, so it is raised, with done at 0.
    link->errors = {{c_write_memory, 0, 2, 4}};
    EXPECT_EQ(raised([&] {
                  device->WriteMemory(target, 0, TargetAddress(0, TargetAddress::kind_32), 4, 64,
                                      data.data(), done, std::nullopt, nullptr, std::nullopt);
              }).Number(),
              0x40002u);
    EXPECT_EQ(done, 0u);
}

TEST_F(XQDeviceTest, AStoppedWriteAsksForTheTargetStateOnlyWhenChunksWereLeft) {
    connect();
    // Chunks of 16 words, so the 32 words make two.
    link->transmit_limit = 74;
    std::vector<uint8_t> data(128);
    uint32_t done = 0;
    memory_progress progress;
    progress.stop_at = 1;
    EXPECT_EQ(raised([&] {
                  device->WriteMemory(target, 0, TargetAddress(0, TargetAddress::kind_32), 4, 32,
                                      data.data(), done, std::nullopt, &progress, std::nullopt);
              }).Number(),
              cancelled);
    EXPECT_EQ(done, 16u);
    // After the first chunk a second one had been announced but was not sent, and the inquiry
    // follows in that case. The console configuration was read first to learn the byte order.
    EXPECT_EQ(sent_codes(),
              (std::vector<uint8_t>{c_read_console_config, c_write_memory, c_inquiry}));

    clear();
    memory_progress last;
    last.stop_at = 2;
    EXPECT_EQ(raised([&] {
                  device->WriteMemory(target, 0, TargetAddress(0, TargetAddress::kind_32), 4, 32,
                                      data.data(), done, std::nullopt, &last, std::nullopt);
              }).Number(),
              cancelled);
    // The stop at the last chunk still raises cancelled even though all 32 words were written.
    // With nothing outstanding, no inquiry is sent.
    EXPECT_EQ(done, 32u);
    EXPECT_EQ(sent_codes(), (std::vector<uint8_t>{c_write_memory, c_write_memory}));
}

TEST_F(XQDeviceTest, ReadModifyWriteIsOneCommandUnlessValuesAreWanted) {
    connect();
    Nail::ReadModWriteOptions options;
    options.operation = 2;
    options.atomic = 1;
    const Nail::ReadModWriteResult result = device->ReadModWrite(
        // The upper half of a 32-bit address counts as 0.
        target, TargetAddress(0x100000040ull, TargetAddress::kind_32), 0xAABBCCDD, 0x0000FFFF,
        options, 2000, 6, std::nullopt);
    EXPECT_TRUE(result.first.empty());
    EXPECT_TRUE(result.second.empty());
    // No old or new values are wanted, so the probe does the whole operation and the results stay
    // empty.
    ASSERT_EQ(link->sent.size(), 1u);
    // struct.pack('>BBHBBIBBIIII', 78, 1, 0, 2, 8, 18, 6, (2 << 1) | 1, 0x40, 0xAABBCCDD,
    //             0xFFFF, 2000)
    EXPECT_EQ(unnumbered(link->sent[0]),
              from_hex("4e010000 0208 00000012 06 05 00000040 aabbccdd 0000ffff 000007d0"));
    // (2000 * 8 + 4000) / 8000 + 1 = 3
    EXPECT_EQ(link->timeouts[0], 3 * base_timeout);
    // The longer wait, derived from the 2000 passed in, applied to this command alone.
    EXPECT_EQ(device->GetCommandTimeout(), base_timeout);

    clear();
    // The single command returns no old value, so the device reads and writes memory itself.
    options.old_values = 1;
    options.operation = 0;
    const Nail::ReadModWriteResult old =
        device->ReadModWrite(target, TargetAddress(0x40, TargetAddress::kind_32), 1, 0xFFFFFFFF,
                             options, 0, 0, std::nullopt);
    ASSERT_EQ(old.first.size(), 1u);
    // The bytes 40 41 42 43 from address 0x40 upward form a number with the lowest address in its
    // least significant byte.
    EXPECT_EQ(old.first[0].to_uint32(), 0x43424140u);
    EXPECT_EQ(sent_codes(),
              (std::vector<uint8_t>{c_read_console_config, c_read_memory, c_write_memory}));

    options.old_values = 0;
    // An operation number outside the supported ones is rejected, even though the old values are
    // no longer asked for.
    options.operation = 200;
    EXPECT_EQ(raised([&] {
                  device->ReadModWrite(target, TargetAddress(0, TargetAddress::kind_32), 0, 0,
                                       options, 0, 0, std::nullopt);
              }).Number(),
              bad_parameter);
}

TEST_F(XQDeviceTest, CacheOperationsCarryFiveWords) {
    connect();
    device->CacheOperation(target, 0x80001000, 32, 0x15, 128, 0x101);
    // struct.pack('>BBHBBIH5I', 79, 0, 0, 2, 8, 22, 0, 0x80001000, 32, 0x15, 128, 0x101)
    EXPECT_EQ(unnumbered(link->sent[0]),
              from_hex("4f000000 0208 00000016 0000 80001000 00000020 00000015 00000080"
                       "00000101"));
    // A 33-bit address cannot travel in a word, and the count below shows that nothing was sent
    // for it.
    EXPECT_EQ(raised([&] { device->CacheOperation(target, 0x123456789ull, 32, 0, 1, 0); }).Number(),
              bad_parameter);
    EXPECT_EQ(link->sent.size(), 1u);
}

// --- Registers and contexts -----------------------------------------------------------------

TEST_F(XQDeviceTest, RegistersTravelWithLittleEndianEntriesAndTheCoreOrderForValues) {
    model.core_endian = 0x00; // register data big-endian
    connect();
    const Nail::RegisterList entries = {{0x10, 4}, {0x22, 2}};
    // The entries, an index and a size each, are little-endian whatever the core uses. The values
    // follow in the core's register order, here big-endian, and the two-byte 0xABCD is widened to
    // a full word.
    device->WriteRegisters(
        target, entries, {integer_variant(uint32_t{0x11223344}), integer_variant(uint16_t{0xABCD})},
        6);
    const Bytes write = sent_with(c_write_registers).at(0);
    // struct.pack('>BBHBBIHI', 73, 1, 0, 2, 8, 30, 0, 2) + struct.pack('<4I', 0x10, 4, 0x22, 2)
    //   + struct.pack('>II', 0x11223344, 0xABCD)
    EXPECT_EQ(unnumbered(write), from_hex("49010000 0208 0000001e 0000 00000002"
                                          "10000000 04000000 22000000 02000000"
                                          "11223344 0000abcd"));

    model.answers[c_read_registers] = [](const Bytes&) {
        // The reply holds one word per entry after two lead bytes. The two bytes at the end belong
        // to no entry and are ignored.
        return from_hex("0000 01020304 0000beef ffff");
    };
    const std::vector<integer_variant> values = device->ReadRegisters(target, entries, 6);
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0].to_uint32(), 0x01020304u);
    EXPECT_EQ(values[1].to_uint32(), 0xBEEFu);
    const Bytes read = sent_with(c_read_registers).at(0);
    EXPECT_EQ(unnumbered(read), from_hex("4a010000 0208 00000016 0000 00000002"
                                         "10000000 04000000 22000000 02000000"));

    // One word for two entries: a missing value is an error and is not filled with zero.
    model.answers[c_read_registers] = [](const Bytes&) { return from_hex("0000 01020304"); };
    EXPECT_EQ(raised([&] { device->ReadRegisters(target, entries, 6); }).Number(), 0x80003u);
}

TEST_F(XQDeviceTest, RegisterReadModifyWriteReadsThenWritesTheRegisters) {
    connect();
    model.answers[c_read_registers] = [](const Bytes&) { return from_hex("0000 000000f0"); };
    Nail::ReadModWriteOptions options;
    options.old_values = 1;
    options.operation = 1;
    const Nail::ReadModWriteResult result =
        device->ReadModWriteRegistersByIndex(target, {4}, 0x10, 0xFF, options, 6);
    ASSERT_EQ(result.first.size(), 1u);
    EXPECT_EQ(result.first[0].to_uint32(), 0xF0u);
    EXPECT_TRUE(result.second.empty());
    const std::vector<Bytes> writes = sent_with(c_write_registers);
    ASSERT_EQ(writes.size(), 1u);
    // The old value plus 0x10 within the mask, big-endian as the core holds registers.
    EXPECT_EQ(Bytes(writes[0].end() - 4, writes[0].end()), from_hex("00000000"));
    EXPECT_EQ(field32(writes[0], 2), 1u);
}

TEST_F(XQDeviceTest, OlderFirmwareSizesSomeProcessorKindsByTheNumericTables) {
    // The third id, 121, is the one whose size the loop below adjusts.
    const std::vector<uint32_t> ids = {1, 37, 121, 340};
    model.revision = "7";
    model.insig = "9"; // 5.7.7.9
    connect();
    // For these four kinds the older firmware gets the entries of kind 4, with size 4 for id 121.
    // Kind 7 keeps its own table even there.
    for (uint32_t abi : {4u, 6u, 8u, 10u}) {
        Nail::RegisterList expected = Nail::MakeRegisterEntries(ids, 4);
        expected[2].size = 4;
        EXPECT_EQ(device->RegisterEntries(ids, abi), expected) << abi;
    }
    EXPECT_EQ(device->RegisterEntries(ids, 7), Nail::MakeRegisterEntries(ids, 7));

    model.revision = "8";
    model.insig = "1"; // 5.7.8.1
    device->ReadVersion();
    EXPECT_EQ(device->RegisterEntries(ids, 8), Nail::MakeRegisterEntries(ids, 8));
}

TEST_F(XQDeviceTest, ContextsCarryModeSizeAndTheAccessFlag) {
    connect();
    model.answers[c_read_context] = [](const Bytes&) { return from_hex("0000 0a0b0c0d"); };
    const Nail::MessageBuffer data = device->ReadContext(target, 3, 0x40, 6);
    // The two lead bytes of the reply are removed before the block is handed out.
    EXPECT_EQ(Bytes(data.data(), data.data() + data.size()), from_hex("0a0b0c0d"));
    // struct.pack('>BBHBBIHHH', 22, 1, 0, 2, 8, 6, 0, 3, 0x40)
    EXPECT_EQ(unnumbered(sent_with(c_read_context)[0]),
              from_hex("16010000 0208 00000006 0000 0003 0040"));

    const Bytes block = {1, 2, 3};
    // The size field is taken from the block, 3 here, and the payload is 2 + 2 + 2 + 3 = 9 bytes.
    device->WriteContext(target, 5, Nail::MessageBuffer::CopyOf(block.data(), block.size()), 6);
    EXPECT_EQ(unnumbered(sent_with(c_write_context)[0]),
              from_hex("17010000 0208 00000009 0000 0005 0003 010203"));
}

// --- Thread contexts and the TLB ------------------------------------------------------------

TEST_F(XQDeviceTest, TheActiveThreadContextIsRecordedOnceTheProbeTookIt) {
    connect();
    // 0xFF means that none has been set through this device. No request is needed to say so.
    EXPECT_EQ(device->GetActiveTC(target), 0xFF);
    link->errors.push_back({c_set_active_tc, 0, 2, 3});
    EXPECT_EQ(raised([&] { device->SetActiveTC(target, 4); }).Number(), bad_parameter);
    // The refused 4 was not recorded; storing it before the reply would leave the device and the
    // probe disagreeing.
    EXPECT_EQ(device->GetActiveTC(target), 0xFF);
    device->SetActiveTC(target, 4);
    device->SetActiveTC(target, 6);
    EXPECT_EQ(device->GetActiveTC(target), 6);
    // The record is kept per full selector, so the same thread with another last number has none
    // yet.
    EXPECT_EQ(device->GetActiveTC(Nail::TargetSelector(0, 2, 3, 1)), 0xFF);
    // struct.pack('>BBHBBIB', 81, 0, 0, 2, 8, 1, 6)
    EXPECT_EQ(unnumbered(link->sent.back()), from_hex("51000000 0208 00000001 06"));
}

TEST_F(XQDeviceTest, ThreadContextsAreListedAndBound) {
    connect();
    // Unlike many other replies, this one has no lead bytes: all three bytes are entries, the
    // leading 0 included.
    model.answers[c_get_tcs] = [](const Bytes&) { return from_hex("000103"); };
    EXPECT_EQ(device->GetTCs(target), (std::vector<uint8_t>{0, 1, 3}));
    device->BindTC(target, 7, 0x80002000);
    // struct.pack('>BBHBBIHII', 84, 0, 0, 2, 8, 10, 0, 7, 0x80002000)
    EXPECT_EQ(unnumbered(link->sent[1]), from_hex("54000000 0208 0000000a 0000 00000007 80002000"));
    // The address exceeds 32 bits. It is refused before sending, so the count stays at two.
    EXPECT_EQ(raised([&] { device->BindTC(target, 7, 0x180002000ull); }).Number(), bad_parameter);
    EXPECT_EQ(link->sent.size(), 2u);
}

TEST_F(XQDeviceTest, TlbEntriesTravelAsTheirLowWords) {
    connect();
    model.answers[c_read_tlb] = [](const Bytes&) {
        return from_hex("0000 11111111 22222222 33333333 44444444");
    };
    const Nail::TlbEntry entry = device->ReadTLB(target, 9, 1);
    EXPECT_EQ(entry.entrylo0, 0x11111111u);
    EXPECT_EQ(entry.entrylo1, 0x22222222u);
    EXPECT_EQ(entry.entryhi, 0x33333333u);
    EXPECT_EQ(entry.pagemask, 0x44444444u);
    // Fields without a place in the reply are 0 and the wide page mask is marked absent, so
    // callers can tell that they were not read.
    EXPECT_EQ(entry.pagemask_legacy, 0u);
    EXPECT_EQ(entry.guestctl1, 0u);
    EXPECT_FALSE(entry.has_pagemask64);
    EXPECT_EQ(unnumbered(link->sent[0]), from_hex("52000000 0208 00000006 0000 00000009"));

    Nail::TlbEntry written;
    // The upper halves, 0xA and 0xB, are dropped and the words 1 and 4 are sent. The legacy mask
    // and guestctl1 have values here to show that they are not sent at all.
    written.entrylo0 = 0xA00000001ull;
    written.entrylo1 = 2;
    written.entryhi = 3;
    written.pagemask_legacy = 0x55;
    written.guestctl1 = 0x66;
    written.pagemask = 0xB00000004ull;
    device->WriteTLB(target, 9, 1, written);
    // struct.pack('>BBHBBIH5I', 83, 0, 0, 2, 8, 22, 0, 9, 1, 2, 3, 4)
    EXPECT_EQ(unnumbered(link->sent[1]),
              from_hex("53000000 0208 00000016 0000 00000009 00000001 00000002 00000003"
                       "00000004"));

    // The dialect reaches threads 0 to 7 only.
    clear();
    // Threads travel as bits of one byte, and thread 8 would need a ninth.
    EXPECT_EQ(raised([&] { device->ReadTLB(Nail::TargetSelector(0, 2, 8, -1), 9, 1); }).Number(),
              bad_parameter);
    EXPECT_TRUE(link->sent.empty());

    // One byte less than the two lead bytes and four words.
    model.answers[c_read_tlb] = [](const Bytes&) { return Bytes(17, 0); };
    EXPECT_EQ(raised([&] { device->ReadTLB(target, 9, 1); }).Number(), 0x100003u);
}

// --- Operations the dialect lacks -----------------------------------------------------------

TEST_F(XQDeviceTest, OperationsTheDialectLacksRaiseCommandUnknownAndSendNothing) {
    connect();
    struct : Nail::TracePacketSink {
        void Seek(uint64_t, uint32_t) override {}
        void Write(const uint8_t*, std::size_t, uint32_t) override {}
    } sink;
    (void)sink;
    // Each entry pairs a call with the detail text expected of its error; many carry no text. The
    // calls are stored as functions so that a single loop can check number and text.
    const std::vector<std::pair<std::function<void()>, std::string>> calls = {
        {[&] { device->GetTCStatus(target); }, "GetTCStatus is not supported by this target"},
        {[&] { device->RemoteBreakpoint(target, 0, 0, 4, {}); },
         "remote_breakpoint is only supported in the Tamsel protocol for simulator targets"},
        {[&] { device->RemoteBreakpointClear(target, 0, 0, 4, {}); },
         "remote_breakpoint is only supported in the Tamsel protocol for simulator targets"},
        {[&] { device->DclRunNow(target, {1}, {2}); }, ""},
        {[&] { device->PollTrace(target); }, ""},
        {[&] { device->ConfigureTrace(target, 0, 0, 0, 0, 0, "f"); }, ""},
        {[&] { device->TraceCount(target, 0); }, ""},
        {[&] { device->CreateTeam({target}); }, ""},
        {[&] { device->DeleteTeam(1); }, ""},
        {[&] { device->ListTeams(); }, ""},
        {[&] { device->FlashDeviceConfigure(target, {}, ""); }, ""},
        {[&] { device->FlashDeviceList(target); }, ""},
        {[&] { device->FlashDeviceSettings(target, "n"); }, ""},
        {[&] { device->FlashDeviceRemove(target, "n"); }, ""},
        {[&] { device->FlashDeviceCommand(target, 0, 0, 0); }, ""},
    };
    for (const auto& call : calls) {
        const Nail::Error::any error = raised(call.first);
        EXPECT_EQ(error.Number(), unknown_command);
        EXPECT_EQ(error.detail, call.second);
    }
    // Cache access raises a plain runtime error naming the model, in contrast to the protocol
    // error of the calls above.
    EXPECT_EQ(
        runtime_text([&] { device->WriteCache(target, 0, 0, 1, 1, 0, 0, 0, 4, 0, nullptr, 0); }),
        "WriteCache not available on ZA-zez");
    EXPECT_EQ(runtime_text([&] { device->ReadCache(target, 0, 0, 1, 1, {}, nullptr, 0); }),
              "ReadCache not available on ZA-zez");
    EXPECT_TRUE(link->sent.empty());
}

// --- Channels, command lists and scans ------------------------------------------------------

TEST_F(XQDeviceTest, ChannelsAreCheckedAndMovedInChunks) {
    connect();
    // A reply starts with a word for the number of bytes moved, which leaves 16 of the 20 for
    // data.
    link->receive_limit = 20; // 16 bytes per read
    std::vector<uint8_t> buffer(40);
    // Starts at a value that is plainly wrong, to show that the refused call resets it to 0.
    uint32_t moved = 99;
    EXPECT_EQ(
        raised([&] { device->ReadChannel(target, 256, 4, buffer.data(), 0, &moved); }).Number(),
        0x110003u);
    EXPECT_EQ(moved, 0u);
    EXPECT_EQ(device->ReadChannel(target, 3, 40, buffer.data(), 0, &moved), 40u);
    EXPECT_EQ(moved, 40u);
    const std::vector<Bytes> reads = sent_with(c_read_channel);
    // 40 bytes are read as 16, 16 and 8, and the total is reported in both the result and moved.
    ASSERT_EQ(reads.size(), 3u);
    // struct.pack('>BBHBBIBBI', 40, 0, 0, 2, 8, 6, 3, 0, 16)
    EXPECT_EQ(unnumbered(reads[0]), from_hex("28000000 0208 00000006 03 00 00000010"));
    EXPECT_EQ(field32(reads[2], 2), 8u);

    // Six bytes for channel and count precede the data, so 25 bytes are written as 10, 10 and 5.
    link->transmit_limit = 16; // 10 bytes per write
    EXPECT_EQ(device->WriteChannel(target, 4, 25, buffer.data(), 0, &moved), 25u);
    EXPECT_EQ(sent_with(c_write_channel).size(), 3u);
}

TEST_F(XQDeviceTest, CommandListsTravelAsBigEndianWords) {
    connect();
    // The identifier follows two lead bytes: 0x2a is the 42 expected from the call.
    model.answers[c_dcl_setup_command_list] = [](const Bytes&) {
        return from_hex("0100 0000002a");
    };
    model.answers[c_dcl_setup_timed_event] = [](const Bytes&) { return from_hex("0100 00000007"); };
    EXPECT_EQ(device->DclSetupCommandList(target, {0x01020304, 0xAABBCCDD}), 42u);
    // struct.pack('>BBHBBIBBI2I', 43, 0, 0, 2, 8, 14, 1, 0, 2, 0x01020304, 0xAABBCCDD)
    EXPECT_EQ(unnumbered(link->sent[0]),
              from_hex("2b000000 0208 0000000e 0100 00000002 01020304 aabbccdd"));
    // The remaining requests share the lead bytes 01 00 and differ in code and words. An event
    // takes two words, a removal one, and flushing none.
    device->DclRemoveCommandList(target, 42);
    device->DclAttachCommandList(target, 42, 5);
    device->DclDetachCommandList(target, 42, 5);
    EXPECT_EQ(device->DclSetupTimedEvent(target, 100, 3), 7u);
    device->DclRemoveEvent(target, 7);
    device->DclFlushAll(target);
    EXPECT_EQ(unnumbered(link->sent[1]), from_hex("2c000000 0208 00000006 0100 0000002a"));
    EXPECT_EQ(unnumbered(link->sent[2]), from_hex("2d000000 0208 0000000a 0100 0000002a 00000005"));
    EXPECT_EQ(unnumbered(link->sent[3]), from_hex("2e000000 0208 0000000a 0100 0000002a 00000005"));
    EXPECT_EQ(unnumbered(link->sent[4]), from_hex("2f000000 0208 0000000a 0100 00000064 00000003"));
    EXPECT_EQ(unnumbered(link->sent[5]), from_hex("30000000 0208 00000006 0100 00000007"));
    EXPECT_EQ(unnumbered(link->sent[6]), from_hex("31000000 0208 00000002 0100"));
}

TEST_F(XQDeviceTest, ScansAreMadeForRegistersWithBitsAndData) {
    connect();
    model.answers[c_jtag_scan] = [](const Bytes& request) {
        Bytes p = {0};
        // A request has 10 header bytes and 3 for a zero, the register selector and the bit count,
        // so the scan data begins at 13. Inverting it proves that the result comes from the reply.
        for (std::size_t i = 13; i < request.size(); ++i) {
            p.push_back(static_cast<uint8_t>(~request[i]));
        }
        p.push_back(0xEE); // more than was sent is not handed on
        return p;
    };
    // Both registers have bits and data, so two scans are made, the instruction register first
    // with selector 1 and then the data register with selector 0.
    const Nail::JtagScanResult both = device->JtagScan(255, {0x0F}, 8, {0x01, 0x02});
    EXPECT_EQ(both.ir, (Bytes{0xF0}));
    EXPECT_EQ(both.dr, (Bytes{0xFE, 0xFD}));
    ASSERT_EQ(link->sent.size(), 2u);
    // struct.pack('>BBHBBIBBB', 61, 0, 0, 0, 1, 4, 0, 1, 255) + b'\x0f'
    EXPECT_EQ(unnumbered(link->sent[0]), from_hex("3d000000 0001 00000004 00 01 ff 0f"));
    EXPECT_EQ(unnumbered(link->sent[1]), from_hex("3d000000 0001 00000005 00 00 08 0102"));

    clear();
    // A register with zero bits is skipped although data was passed for it.
    const Nail::JtagScanResult dr_only = device->JtagScan(0, {0x0F}, 8, {0x01});
    EXPECT_TRUE(dr_only.ir.empty());
    EXPECT_EQ(dr_only.dr, (Bytes{0xFE}));
    // Here one register has no data and the other no bits, so no scan takes place and both results
    // are empty.
    const Nail::JtagScanResult none = device->JtagScan(8, {}, 0, {0x01});
    EXPECT_TRUE(none.ir.empty() && none.dr.empty());
    EXPECT_EQ(link->sent.size(), 1u);

    clear();
    // The bit count is one byte. Both counts are checked first, so the valid scan of 8 bits is not
    // sent on its own.
    const Nail::Error::any error = raised([&] { device->JtagScan(8, {1}, 256, {1}); });
    EXPECT_EQ(error.Number(), bad_parameter);
    EXPECT_EQ(error.detail, "ZA-zez only supports scans of up to and including 255 bits");
    EXPECT_TRUE(link->sent.empty());
}

// --- Trace ----------------------------------------------------------------------------------

TEST_F(XQDeviceTest, TracePollDumpAndPacketRequests) {
    connect();
    // This reply is two words without lead bytes.
    model.answers[c_poll_xq_trace] = [](const Bytes&) { return from_hex("00000002 00001000"); };
    EXPECT_EQ(device->PollXQTrace(), (std::pair<uint32_t, uint32_t>{2, 0x1000}));

    device->DumpXQTraceData(0x1234, 0x100, 0x2000, 0);
    // With 0 as the last argument the dump is sent without waiting, as its data comes back by
    // another way; with 1 a reply is awaited.
    EXPECT_FALSE(link->awaited.back());
    // struct.pack('>BBHBBI3I', 67, 0, 0, 0, 1, 12, 0x1234, 0x100, 0x2000)
    EXPECT_EQ(unnumbered(link->sent.back()),
              from_hex("43000000 0001 0000000c 00001234 00000100 00002000"));
    device->DumpXQTraceData(1, 2, 3, 1);
    EXPECT_TRUE(link->awaited.back());

    // The packet is larger than the caller's buffer. The full size, 6, is returned, but no more
    // than the 4 bytes of capacity are copied.
    model.packet_size = 6;
    std::vector<uint8_t> buffer(4, 0);
    EXPECT_EQ(device->GetXQTracePacket(9, 4, buffer.data()), 6u);
    EXPECT_EQ(buffer, (Bytes{9, 9, 9, 9}));
    EXPECT_EQ(unnumbered(link->sent.back()), from_hex("44000000 0001 00000004 00000009"));

    model.answers[c_get_xq_trace_packet] = [](const Bytes&) {
        // The reply names packet 3 where 9 was asked for, and its data must not be accepted as
        // packet 9.
        return from_hex("0000 00000003 aa");
    };
    const Nail::Error::any error = raised([&] { device->GetXQTracePacket(9, 4, buffer.data()); });
    EXPECT_EQ(error.Number(), 0x10006u);
    EXPECT_EQ(error.detail, "");
}

// A trace stream as the tests script it: one entry per wait, a datagram or a silent wait.
struct scripted_stream {
    struct datagram {
        Bytes bytes;
        zel::ip_address sender;
    };
    // Consumed from the front. An empty optional is a wait that ends without data, and so is a
    // queue that has run out.
    std::deque<std::optional<datagram>> entries;
    // One entry per created source, with the local address and port range the device asked for.
    std::vector<std::tuple<zel::ip_address, uint16_t, uint16_t>> opened;
    // Makes the next wait throw a socket failure.
    bool fail = false;
    // Counts every wait, the failing and empty ones included, which shows when the device gave up.
    int waits = 0;

    // The packet number occupies the first four bytes in the host's order, in contrast to the
    // big-endian words of the command protocol. The rest is the fill byte.
    static Bytes packet(uint32_t number, std::size_t size, uint8_t fill) {
        Bytes bytes(4 + size, fill);
        std::memcpy(bytes.data(), &number, 4);
        return bytes;
    }
};

class scripted_source : public Nail::TraceDatagramSource {
public:
    // Keeps a reference, so the test can still read the counters after the device has destroyed
    // the source.
    explicit scripted_source(scripted_stream& stream) : stream_(stream) {}
    // The dump request must carry this port: 4321 is 0x10e1.
    uint16_t LocalPort() override { return 4321; }
    bool Receive(uint64_t timeout_us, uint8_t* buffer, std::size_t capacity, std::size_t& size,
                 zel::ip_address& sender) override {
        // The device waits in steps of a tenth of a second.
        EXPECT_EQ(timeout_us, 100000u);
        ++stream_.waits;
        if (stream_.fail) {
            throw zel::sockets::failure("the network is down");
        }
        // An exhausted queue and a scripted silence look the same to the device, but the silence
        // has to be removed so that later entries can follow.
        if (stream_.entries.empty() || !stream_.entries.front()) {
            if (!stream_.entries.empty()) {
                stream_.entries.pop_front();
            }
            return false;
        }
        // Copied before the entry is popped, because a reference would dangle afterwards.
        const scripted_stream::datagram d = *stream_.entries.front();
        stream_.entries.pop_front();
        // Cut to the caller's capacity, as a datagram socket would do with a datagram that is too
        // long.
        size = std::min(capacity, d.bytes.size());
        std::memcpy(buffer, d.bytes.data(), size);
        sender = d.sender;
        return true;
    }

private:
    scripted_stream& stream_;
};

// Turns the calls into text, so that their order and arguments can be compared as one list. The
// first data byte tells which packet was written, since arrive fills a packet with its own number.
struct recording_sink : Nail::TracePacketSink {
    std::vector<std::string> events;
    void Seek(uint64_t offset, uint32_t skipped) override {
        events.push_back("seek " + std::to_string(offset) + " " + std::to_string(skipped));
    }
    void Write(const uint8_t* data, std::size_t size, uint32_t next_packet) override {
        events.push_back("write " + std::to_string(size) + " of " +
                         std::to_string(size != 0 ? data[0] : 0) + " next " +
                         std::to_string(next_packet));
    }
};

// Adds the scripted stream to a connected device. A test queues arrivals and silences, runs the
// collection, and compares the calls the sink received with the packets fetched again.
class XQTraceTest : public XQDeviceTest {
protected:
    XQTraceTest() {
        connect();
        // Replaces the real socket. The arguments are kept for checking, and the source it returns
        // reads from the stream held by this fixture.
        device->SetTraceSourceFactory([this](zel::ip_address local, uint16_t first, uint16_t end) {
            stream.opened.emplace_back(local, first, end);
            return std::make_unique<scripted_source>(stream);
        });
        // A small packet size keeps the offsets easy to follow: packet n starts at byte 10 * n.
        model.packet_size = 10;
    }

    void arrive(uint32_t number, std::size_t size = 10) {
        stream.entries.push_back(scripted_stream::datagram{
            scripted_stream::packet(number, size, static_cast<uint8_t>(number)), probe_address});
    }
    void silence(int count) {
        for (int i = 0; i < count; ++i) {
            stream.entries.push_back(std::nullopt);
        }
    }
    // The packet number is the first payload word of a fetch request.
    std::vector<uint32_t> fetched() const {
        std::vector<uint32_t> numbers;
        for (const Bytes& request : sent_with(c_get_xq_trace_packet)) {
            numbers.push_back(field32(request, 0));
        }
        return numbers;
    }

    const zel::ip_address probe_address{127, 0, 0, 1};
    scripted_stream stream;
    recording_sink sink;
    recording_progress progress;
};

TEST_F(XQTraceTest, LostPacketsAreFetchedAgainOneByOne) {
    for (uint32_t n = 0; n < 10; ++n) {
        if (n != 5 && n != 6) {
            arrive(n);
        }
    }
    // Packets 10 and 11 never arrive. After 30 waits in a row without data the device stops
    // listening and turns to fetching.
    silence(30);
    // 115 bytes in packets of 10 make 12 packets, the last of them with 5 bytes.
    device->CollectXQTracePackets(7000, 7010, 0x400, 115, progress, sink);

    ASSERT_EQ(stream.opened.size(), 1u);
    EXPECT_EQ(std::get<0>(stream.opened[0]), zel::ip_address(127, 0, 0, 1));
    EXPECT_EQ(std::get<1>(stream.opened[0]), 7000);
    EXPECT_EQ(std::get<2>(stream.opened[0]), 7010);
    // The dump names the socket's port, the start and the size, and awaits no reply.
    const std::vector<Bytes> dumps = sent_with(c_dump_xq_trace_data);
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_EQ(unnumbered(dumps[0]), from_hex("43000000 0001 0000000c 000010e1 00000400 00000073"));
    EXPECT_EQ(sent_codes().front(), c_read_trace_config);
    // Both kinds of loss are fetched: the gap noticed when packet 7 arrived, and the tail that the
    // stream never delivered.
    EXPECT_EQ(fetched(), (std::vector<uint32_t>{5, 6, 10, 11}));

    // When packet 7 follows packet 4, the sink is told to move to byte 70, with 2 packets skipped.
    // The fetched packets are written later at 50 and 100, with one seek per run of consecutive
    // packets.
    const std::vector<std::string> expected = {
        "write 10 of 0 next 1", "write 10 of 1 next 2", "write 10 of 2 next 3",
        "write 10 of 3 next 4", "write 10 of 4 next 5", "seek 70 2", "write 10 of 7 next 8",
        "write 10 of 8 next 9", "write 10 of 9 next 10",
        // the gaps, in order; the last packet holds 115 mod 10 bytes
        "seek 50 0", "write 10 of 5 next 6", "write 10 of 6 next 7", "seek 100 0",
        "write 10 of 10 next 11", "write 5 of 11 next 12"};
    EXPECT_EQ(sink.events, expected);
    ASSERT_FALSE(progress.lines.empty());
    EXPECT_EQ(progress.lines.front().second, "Collecting 12 packets of 10 bytes");
    EXPECT_EQ(progress.lines.front().first, zel::log_level::info);
    bool retrieving = false;
    for (const auto& line : progress.lines) {
        retrieving |= line.second == "Retrieving 4 dropped packets...";
    }
    EXPECT_TRUE(retrieving);
    EXPECT_NE(std::find_if(progress.lines.begin(), progress.lines.end(),
                           [](const auto& line) {
                               return line.second ==
                                      "Timed out waiting for packet 10, retries 30 of 30";
                           }),
              progress.lines.end());
}

TEST_F(XQTraceTest, AStreamWithoutAnyPacketTimesOut) {
    // More silence than the device is willing to wait for; it stops after 30.
    silence(40);
    EXPECT_EQ(raised([&] { device->CollectXQTracePackets(1, 2, 0, 100, progress, sink); }).Number(),
              timed_out);
    EXPECT_EQ(stream.waits, 30);
    EXPECT_TRUE(sink.events.empty());
    // With no packet received at all, the transfer counts as failed, and the device does not fetch
    // everything one by one.
    EXPECT_TRUE(sent_with(c_get_xq_trace_packet).empty());
}

TEST_F(XQTraceTest, DatagramsFromStrangersOrOutsideTheTransferAreIgnored) {
    // The right number from the wrong address. Its fill byte 0xEE would show in the sink if it
    // were accepted.
    stream.entries.push_back(scripted_stream::datagram{scripted_stream::packet(0, 10, 0xEE),
                                                       zel::ip_address(127, 0, 0, 2)});
    arrive(0);
    // 20 bytes are two packets, numbers 0 and 1, so 7 lies outside. The next entry tries the
    // largest number, and the one after it is too short to hold a number.
    stream.entries.push_back(
        scripted_stream::datagram{scripted_stream::packet(7, 10, 0xEE), probe_address});
    stream.entries.push_back(
        scripted_stream::datagram{scripted_stream::packet(0xFFFFFFFF, 10, 0xEE), probe_address});
    stream.entries.push_back(scripted_stream::datagram{Bytes{1, 0, 0}, probe_address});
    arrive(0);     // a late copy
    // The 30 surplus bytes must not be written, as they would run beyond the end of the transfer.
    arrive(1, 40); // more data than a packet holds
    device->CollectXQTracePackets(1, 2, 0, 20, progress, sink);
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"write 10 of 0 next 1", "write 10 of 1 next 2"}));
    // The transfer is complete after packet 1, so there is nothing to fetch.
    EXPECT_TRUE(sent_with(c_get_xq_trace_packet).empty());
    bool stranger = false;
    for (const auto& line : progress.lines) {
        stranger |=
            line.second ==
            "Received packet from ip address 127.0.0.2, expected 127.0.0.1, ignoring packet.";
    }
    EXPECT_TRUE(stranger);
}

TEST_F(XQTraceTest, StrangersCannotKeepTheCollectionGoing) {
    // An ignored datagram uses up one of the 30 waits, just as silence does. Otherwise a steady
    // flow of foreign datagrams would hold the call for as long as it lasted.
    for (int i = 0; i < 100; ++i) {
        stream.entries.push_back(scripted_stream::datagram{scripted_stream::packet(0, 10, 0),
                                                           zel::ip_address(10, 1, 1, 1)});
    }
    EXPECT_EQ(raised([&] { device->CollectXQTracePackets(1, 2, 0, 100, progress, sink); }).Number(),
              timed_out);
    EXPECT_EQ(stream.waits, 30);
}

TEST_F(XQTraceTest, NothingHappensForAnEmptyTransferAndAZeroPacketSizeIsRefused) {
    clear();
    // A size of 0 returns before the trace configuration is read and before a socket is opened.
    device->CollectXQTracePackets(1, 2, 0, 0, progress, sink);
    EXPECT_TRUE(link->sent.empty());
    EXPECT_TRUE(stream.opened.empty());

    // The number of packets is found by dividing by this size, so 0 must be caught before the
    // socket is opened and the dump requested.
    model.packet_size = 0;
    const Nail::Error::any error =
        raised([&] { device->CollectXQTracePackets(1, 2, 0, 100, progress, sink); });
    EXPECT_EQ(error.Number(), 0x20006u);
    EXPECT_TRUE(stream.opened.empty());
    EXPECT_TRUE(sent_with(c_dump_xq_trace_data).empty());
}

TEST_F(XQTraceTest, SocketFailuresAreLoggedAndRaisedAsTraceErrors) {
    stream.fail = true;
    // The socket's own exception does not leave the device: it is logged at error level and raised
    // again as a protocol error with the same text.
    const Nail::Error::any error =
        raised([&] { device->CollectXQTracePackets(1, 2, 0, 100, progress, sink); });
    EXPECT_EQ(error.Number(), 0x20006u);
    EXPECT_EQ(error.detail, "the network is down");
    ASSERT_FALSE(progress.lines.empty());
    EXPECT_EQ(progress.lines.back().second,
              "Unexpected error whilst collecting trace data over UDP: the network is down");
    EXPECT_EQ(progress.lines.back().first, zel::log_level::error);
}

TEST_F(XQTraceTest, ACancelledCollectionFetchesNothingAgain) {
    // Packets 1 and 2 are missing, which would lead to fetches if the collection were not
    // cancelled.
    arrive(0);
    arrive(3);
    progress.go_on = true;
    // Counted down by the source through a reference, so the stop falls right after the second
    // datagram was received.
    int waits_before_cancel = 2;
    link->on_no_reply = [&](const Bytes&) {};
    // The progress asks to stop once two datagrams were taken.
    struct stopping_source : scripted_source {
        stopping_source(scripted_stream& s, recording_progress& p, int& left)
            : scripted_source(s), progress(p), remaining(left) {}
        bool Receive(uint64_t t, uint8_t* b, std::size_t c, std::size_t& s,
                     zel::ip_address& a) override {
            const bool got = scripted_source::Receive(t, b, c, s, a);
            // The base class has already taken the datagram when the flag changes, so packet 3 is
            // still handed to the device.
            if (--remaining == 0) {
                progress.go_on = false;
            }
            return got;
        }
        recording_progress& progress;
        int& remaining;
    };
    // Takes the place of the factory installed by the fixture, as it has to be set before the
    // collection starts.
    device->SetTraceSourceFactory([&](zel::ip_address, uint16_t, uint16_t) {
        return std::make_unique<stopping_source>(stream, progress, waits_before_cancel);
    });
    device->CollectXQTracePackets(1, 2, 0, 100, progress, sink);
    // The cancelled call returns normally and keeps what arrived, packet 3 included, with the seek
    // over the two lost packets.
    EXPECT_EQ(sink.events, (std::vector<std::string>{"write 10 of 0 next 1", "seek 30 2",
                                                     "write 10 of 3 next 4"}));
    EXPECT_TRUE(sent_with(c_get_xq_trace_packet).empty());
}

TEST_F(XQDeviceTest, TraceDataArrivesOverARealUdpSocket) {
    connect();
    model.packet_size = 8;
    // The probe streams every packet to the port the dump names, from its own address.
    zel::sockets::udp::socket probe_socket(zel::ip_address(127, 0, 0, 1), false);
    // Runs while the dump is being sent. The device has already bound its socket, as the request
    // names the port, so the datagrams wait there until the first receive.
    link->on_no_reply = [&](const Bytes& request) {
        const auto port = static_cast<uint16_t>(field32(request, 0));
        const zel::sockets::ip_address_with_port destination(zel::ip_address(127, 0, 0, 1),
                                                             zel::sockets::port_number(port));
        for (uint32_t n = 0; n < 4; ++n) {
            // Fill bytes 64 to 67 make the four packets distinguishable in the sink.
            const Bytes bytes = scripted_stream::packet(n, 8, static_cast<uint8_t>(0x40 + n));
            probe_socket.send_to(bytes.data(), bytes.size(), 0, destination);
        }
    };
    recording_sink sink;
    recording_progress progress;
    // Port 0 of the range lets the system choose a free port.
    device->CollectXQTracePackets(0, 1, 0, 32, progress, sink);
    EXPECT_EQ(sink.events,
              (std::vector<std::string>{"write 8 of 64 next 1", "write 8 of 65 next 2",
                                        "write 8 of 66 next 3", "write 8 of 67 next 4"}));
    // The dump carries the port the system picked and not the 0 that was passed in.
    EXPECT_NE(field32(sent_with(c_dump_xq_trace_data).at(0), 0), 0u);
}

} // namespace
