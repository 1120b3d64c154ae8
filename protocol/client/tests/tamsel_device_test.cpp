/*
 * Checks the Tamsel device by the bytes it sends and by what it makes of the replies, with no
 * probe attached. A request goes from the device through tamsel_link, which records it with its
 * time-out, to probe_model, which builds the payload; the link may then turn the reply into an
 * error. The fixture owns all of these, and connect() builds the device and then clears the
 * recording, so a test sees its own traffic. Model fields that the device learns from the probe
 * information have to be set before connect(), while answers and settings are looked up at each
 * request and may change later. Expected messages are spelled out as bytes or offsets, independent
 * of the device's own encoders.
 */
#include "protocol/client/tamsel_device.h"

#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/command_logger.h"
#include "protocol/client/tests/support/recording_progress.h"
#include "protocol/client/tests/support/scripted_transport.h"
#include "protocol/messages/framing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <sys/mman.h>

namespace {

using test_support::probe_action;
using test_support::recording_progress;
using test_support::scripted_transport;
using Bytes = std::vector<uint8_t>;

// Command ids of the Tamsel catalogue used below.
enum : uint16_t {
    // Numbers as they stand in bytes 2 and 3 of a request. Commands used in one or two places
    // appear in the tests as bare numbers, such as 43 and 44 for reading and writing a context.
    id_autodetect = 3,
    id_probe_tdd = 4,
    id_read_probe_info = 6,
    id_read_setting_list = 8,
    id_read_setting = 9,
    id_write_setting = 10,
    id_get_xq_mode = 12,
    id_enable_core = 13,
    id_read_diagnostic_file = 15,
    id_jtag_scan = 16,
    id_reset = 32,
    id_suspend = 33,
    id_resume = 34,
    id_inquiry = 35,
    id_read_memory = 36,
    id_write_memory = 37,
    id_read_mod_write = 40,
    id_write_registers = 41,
    id_read_registers = 42,
    id_read_channel = 45,
    id_read_core_config = 50,
    id_cache_operation = 51,
    id_read_tlb = 54,
    id_write_tlb = 55,
    id_flash_end = 59,
    id_read_cache = 93,
    id_list_teams = 92,
    id_read_mod_write_registers = 95,
};

// In microseconds: 1000 ms is 1000000. Expected time-outs are written as multiples of it, so they
// follow if the option given in the fixture changes together with this value.
constexpr uint64_t base_timeout = 1000000; // "command-timeout" 1000 ms
// The error numbers carry the code in the upper 16 bits and the category in the lower: an error
// reply with category 2 and code 4 is expected as 0x40002, so 0x20002 is category 2, code 2.
constexpr uint32_t unknown_command = 0x20002;
constexpr uint32_t bad_parameter = 0x30002;
constexpr uint32_t timed_out = 0x20003;
constexpr uint32_t cancelled = 0x40003;

// Most significant byte first: 0x01020304 appends 01 02 03 04. The shift has to be signed, because
// the loop ends when it drops below zero.
void put32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        b.push_back(static_cast<uint8_t>(v >> shift));
    }
}
// Least significant byte first, for the parts of a message that follow the probe's own order;
// 0x01020304 appends 04 03 02 01.
void put32le(Bytes& b, uint32_t v) {
    for (int shift = 0; shift <= 24; shift += 8) {
        b.push_back(static_cast<uint8_t>(v >> shift));
    }
}
// High word first, so the eight bytes are big-endian throughout.
void put64(Bytes& b, uint64_t v) {
    put32(b, static_cast<uint32_t>(v >> 32));
    put32(b, static_cast<uint32_t>(v));
}
// A field of fixed width: shorter text is padded with zeros and longer text is cut, in which case
// no terminating zero remains. "QB-1" in 16 bytes gives four characters and twelve zeros.
void put_text(Bytes& b, const std::string& text, std::size_t width) {
    Bytes field(width, 0);
    std::copy_n(text.begin(), std::min(text.size(), width), field.begin());
    b.insert(b.end(), field.begin(), field.end());
}

// Lower-case hexadecimal digits of the bytes, as Python's bytes.hex() writes them.
std::string hex(const Bytes& bytes) {
    // Two digits for each byte, high half first, so 0x2A becomes "2a" and leading zeros survive.
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

// The 16-byte header is big-endian: size at 0, command id at 2, sequence number at 4, flags at 8,
// and the target in three words at 10, 12 and 14. The helpers below rely on these offsets and take
// it for granted that the request is at least that long.
uint16_t command_id(const Bytes& request) {
    return Nail::GetU16(request.data() + 2);
}
// Bit 0 is set in the memory and register requests checked below; bit 1 tells, for a memory write,
// that another chunk follows.
uint16_t flag_word(const Bytes& request) {
    return Nail::GetU16(request.data() + 8);
}
// Holds the thread number in the low bits. When a thread context is given as well, bit 7 is set
// and the context sits in the high byte: thread 1 with context 3 is 0x0381.
uint16_t thread_word(const Bytes& request) {
    return Nail::GetU16(request.data() + 14);
}
// Fields at payload offsets.
uint32_t field32(const Bytes& request, std::size_t offset) {
    // Offsets count from the end of the header, so offset 0 is byte 16 of the request. The length
    // is not checked; ask only for fields the command is known to carry.
    return Nail::GetU32(request.data() + 16 + offset);
}
uint64_t field64(const Bytes& request, std::size_t offset) {
    return Nail::GetU64(request.data() + 16 + offset);
}
// Needs a complete header; with fewer than 16 bytes the start of the range would lie beyond its
// end.
Bytes payload_of(const Bytes& request) {
    return Bytes(request.begin() + 16, request.end());
}
// The request without its sequence number, which the machine-wide counter chooses.
Bytes unnumbered(Bytes request) {
    // Works on its own copy, so the request kept in the link's record still has its number.
    std::fill(request.begin() + 4, request.begin() + 8, 0);
    return request;
}

template <class Call>
Nail::Error::any raised(Call call) {
    // Catches only the library's error type, so a std::invalid_argument passes through and fails
    // the test; use EXPECT_THROW where another type is expected. The error is returned by value
    // and a more derived part, if thrown, is cut off.
    try {
        call();
    } catch (const Nail::Error::any& error) {
        return error;
    }
    // Reached when the call returned normally. An error made of zeros lets the caller's comparison
    // of numbers fail with a readable value instead of needing a separate check.
    return Nail::Error::any(0, 0, "no error", 0);
}

// A probe as the tests see it: what it tells about itself and how it answers each command.
struct probe_model {
    // The text also decides which kind of probe the device takes this for: this one is seen as the
    // simulator, while "Quillbox 00042" is seen as a Quillbox, and several commands and header
    // forms depend on that.
    std::string serial = "XQ-sim local";
    // vmajor, vminor, revision, build_number: the dotted version in its order.
    std::array<uint32_t, 4> version{1, 2, 0, 0};
    // A set bit means little-endian: 0x02 for memory data, 0x04 for register data, 0x08 for
    // variable parameters. Zero is big-endian throughout.
    uint8_t endian = 0x00;
    uint32_t max_transfer = 8192;
    // Space-separated name=value pairs. With asid=0 an address space number cannot travel in the
    // command itself, so the device falls back on a setting.
    std::string capabilities = "asid=0 tapology=1";
    // Sent in the core configuration, not in the probe information. The tests use 0x40 for a core
    // whose own data order is little-endian while the probe still sends memory data big-endian.
    uint8_t core_endian = 0x00;
    uint32_t flash_code = 0x2A;
    std::map<std::string, uint32_t> settings;
    // Answers by command id that replace the built-in ones.
    std::map<uint16_t, std::function<Bytes(const Bytes&)>> answers;

    // The fixed part is 185 bytes: texts of 16, 16, 96, 16 and 16, four version words, the flash
    // code, one byte of order bits and the transfer size, which therefore starts at the odd offset
    // 181. The capabilities follow without a terminator and end with the reply.
    Bytes probe_info() const {
        Bytes p;
        put_text(p, "Quillbox", 16);
        put_text(p, "QB-1", 16);
        put_text(p, serial, 96);
        put_text(p, "2024-01-02", 16);
        put_text(p, "10:11:12", 16);
        for (uint32_t v : version) {
            put32(p, v);
        }
        put32(p, flash_code);
        p.push_back(endian);
        put32(p, max_transfer);
        p.insert(p.end(), capabilities.begin(), capabilities.end());
        return p;
    }

    // Returns the payload without a header. A test's own answer comes first, so it can replace a
    // built-in one or serve a command that has none here. The model is const: a write-setting
    // request does not change settings, and later reads still give what the test placed.
    Bytes operator()(const Bytes& request) const {
        const uint16_t id = command_id(request);
        const auto custom = answers.find(id);
        if (custom != answers.end()) {
            return custom->second(request);
        }
        switch (id) {
        case id_read_probe_info:
            return probe_info();
        case id_read_core_config: {
            // The smallest configuration the tests need: 29 zero bytes with the order bits at
            // offset 16.
            Bytes p(29, 0);
            p[16] = core_endian;
            return p;
        }
        case id_read_memory: {
            // Byte i of memory holds the low byte of its address.
            const uint64_t address = field64(request, 24);
            // Widened before multiplying, since element size and count are both 32 bits and their
            // product could wrap. For 4 and 2048 it gives 8192 bytes.
            const uint64_t bytes = uint64_t{field32(request, 16)} * field32(request, 20);
            Bytes p;
            for (uint64_t i = 0; i < bytes; ++i) {
                p.push_back(static_cast<uint8_t>(address + i));
            }
            return p;
        }
        case id_read_setting: {
            // The string ends at the first zero byte, so the request must carry the name's
            // terminator; otherwise the constructor would read past the request.
            const std::string name(reinterpret_cast<const char*>(request.data() + 16));
            const auto found = settings.find(name);
            Bytes p;
            // The reply head is type 4, size 4 and a zero word, in big-endian order whatever the
            // probe's order bits say. Only the value that follows turns with bit 0x08.
            put32(p, 4);
            put32(p, 4);
            put32(p, 0);
            // An unknown name reads as 0 instead of failing, so a test that expects a value has to
            // place it in settings first.
            const uint32_t value = found != settings.end() ? found->second : 0;
            (endian & 0x08) ? put32le(p, value) : put32(p, value);
            return p;
        }
        case id_inquiry:
            // Four zero 64-bit words, the shortest status the device accepts, without a channel
            // bitmap.
            return Bytes(32, 0);
        default:
            // An empty payload stands for plain success of commands whose reply has no fields the
            // device reads.
            return Bytes();
        }
    }
};

// The scripted connection, with error replies for chosen requests and the command time-out in
// force at each exchange.
class tamsel_link : public scripted_transport {
public:
    using scripted_transport::scripted_transport;

    // Names one request by its command id and its place among the requests with that id, with the
    // category and code to answer it with. An entry is not used up, so it applies again once the
    // record has been cleared and counting restarts.
    struct error_reply {
        uint16_t id;
        int ordinal; // 0 for the first request with the id
        uint8_t category;
        uint8_t code;
    };
    std::vector<error_reply> errors;
    // Runs parallel to sent: entry i is the time-out in force when request i went out. Clear both
    // together if timeouts_of() is to be used afterwards.
    std::vector<uint64_t> timeouts;
    // Marks the link as timed out during Open() without throwing, so the constructor gets past
    // opening and has to look at the flag itself.
    bool time_out_on_open = false;
    int opens = 0;

    void Open(Nail::IDevice&) override {
        ++opens;
        if (time_out_on_open) {
            SetTimedOut(true);
        }
    }

    Nail::MessageBuffer Transact(Nail::IDevice& device, Nail::CommandBase& command,
                                 uint32_t& retries, zel::logger& logger,
                                 zel::progress& progress) override {
        // Taken before the exchange, because the device puts its usual time-out back after a
        // command that needed a longer one.
        timeouts.push_back(GetTimeout());
        // The exchange runs in full even when an error is to be returned, so the request is
        // recorded and the model is asked as usual. Only the reply is replaced.
        Nail::MessageBuffer reply =
            scripted_transport::Transact(device, command, retries, logger, progress);
        const Bytes& request = sent.back();
        // Counts earlier requests with the same id, leaving out the one just added: the second
        // memory read gets ordinal 1 whatever other commands went between. Clearing sent starts
        // the count again at 0.
        const int ordinal =
            static_cast<int>(std::count_if(sent.begin(), sent.end() - 1, [&](const Bytes& r) {
                return command_id(r) == command_id(request);
            }));
        for (const error_reply& error : errors) {
            if (error.id == command_id(request) && error.ordinal == ordinal) {
                // Keeps the reply's own 16 header bytes, so its sequence number still fits the
                // request, then drops the payload, sets the size to 16 and writes category and
                // code into bytes 10 and 11.
                Bytes header(reply.data(), reply.data() + 16);
                Nail::PutU16(header.data(), 16);
                header[10] = error.category;
                header[11] = error.code;
                return Nail::MessageBuffer::CopyOf(header.data(), header.size());
            }
        }
        return reply;
    }
};

class memory_progress : public Nail::MemoryProgress {
public:
    // Notes the amount before deciding, so the call that stops the transfer is recorded too. With
    // stop_at 2 the first call returns true and the second false.
    bool Advance(uint64_t bytes) override {
        told.push_back(bytes);
        return static_cast<int>(told.size()) < stop_at;
    }
    std::vector<uint64_t> told;
    int stop_at = 1000;
};

class TamselDeviceTest : public testing::Test {
protected:
    // The link is built from log, counter and locks, so those members have to stay declared before
    // it; members are initialised in declaration order, not in the order written here. The unique
    // token keeps the shared sequence counter apart from other tests running on the machine.
    TamselDeviceTest()
        : counter("NailSequenceNumTamsel_" + test_support::unique_token()),
          link(std::make_shared<tamsel_link>(log, Nail::OptionMap{{"command-timeout", "1000"}},
                                             counter, locks.path())) {
        // Captures the fixture and asks the model at each request, which is why a test can change
        // answers or settings after connecting. The model outlives the device, since the
        // destructor resets the device first.
        link->payload = [this](const Bytes& request) { return model(request); };
        link->transmit_limit = 8192;
        link->receive_limit = 8192;
    }
    ~TamselDeviceTest() override {
        // The device goes first, while the link it uses and the log still exist. Then the name of
        // the shared counter is removed, which would otherwise stay on the machine after the
        // process ends.
        device.reset();
        ::shm_unlink(("/" + zel::ipc::qualified_name(counter + "_sharedmem")).c_str());
    }

    // May be called again within a test to meet a changed model: a new device replaces the old one
    // on the same link. It clears the record, so ordinals in errors restart, but leaves errors,
    // scripts and answers in place.
    Nail::TamselDevice& connect() {
        device = std::make_unique<Nail::TamselDevice>(
            link, log,
            std::make_shared<Nail::RealCommandLogger<Nail::fake_timer>>(log, link->identifier));
        // A clock that stands still makes elapsed times come out the same on every run.
        device->SetClock([] { return uint64_t{1000}; });
        link->sent.clear();
        link->timeouts.clear();
        return *device;
    }

    // Returns copies in sending order, so a result kept in a variable does not see requests sent
    // later; ask again after further calls.
    std::vector<Bytes> sent_with(uint16_t id) const {
        std::vector<Bytes> found;
        for (const Bytes& request : link->sent) {
            if (command_id(request) == id) {
                found.push_back(request);
            }
        }
        return found;
    }
    std::vector<uint16_t> sent_ids() const {
        std::vector<uint16_t> ids;
        for (const Bytes& request : link->sent) {
            ids.push_back(command_id(request));
        }
        return ids;
    }
    // Relies on sent and timeouts having the same length and start. A test that clears only sent
    // must not call this afterwards, since the indexes would no longer match.
    std::vector<uint64_t> timeouts_of(uint16_t id) const {
        std::vector<uint64_t> found;
        for (std::size_t i = 0; i < link->sent.size(); ++i) {
            if (command_id(link->sent[i]) == id) {
                found.push_back(link->timeouts[i]);
            }
        }
        return found;
    }
    // A negative level takes lines of whatever level. Levels are compared exactly, not as a
    // minimum; the tests use 20 for information and 40 for errors.
    std::vector<std::string> log_lines_with(const std::string& text, int level = -1) const {
        std::vector<std::string> found;
        for (const auto& line : log.lines) {
            if (line.second.find(text) != std::string::npos && (level < 0 || line.first == level)) {
                found.push_back(line.second);
            }
        }
        return found;
    }

    test_support::scratch_directory locks;
    std::string counter;
    recording_progress log;
    probe_model model;
    std::shared_ptr<tamsel_link> link;
    std::unique_ptr<Nail::TamselDevice> device;
    // Written s1c2t3 in the log, with -1 for no thread context. Three different numbers make it
    // visible when two header words are swapped.
    const Nail::TargetSelector target{1, 2, 3, -1};
};

// --- Connection and probe information -------------------------------------------------------

TEST_F(TamselDeviceTest, ConnectingOpensTheLinkAndReadsTheProbeInformation) {
    // The fields are set before the device exists because its constructor reads them. The device
    // is built here rather than by connect(), which would clear the very request under test.
    model.serial = "Quillbox 00042";
    model.version = {1, 3, 7, 12};
    model.endian = 0x2A; // memory data and variable parameters little-endian, bit 5 set
    model.max_transfer = 4000;
    // Covers the parser's cases: doubled spaces and a line break as separators, a repeated name,
    // where the first value is kept (asid stays 1), and a name without a value, which maps to an
    // empty text.
    model.capabilities = "asid=1  tapology=1\nasid=0 x";
    device = std::make_unique<Nail::TamselDevice>(link, log);
    EXPECT_EQ(link->opens, 1);
    ASSERT_EQ(link->sent.size(), 1u);
    // struct.pack('>HHIHHHH', 16, 6, 0, 0, 0, 0, 0)
    EXPECT_EQ(hex(unnumbered(link->sent[0])), std::string("00100006000000000000000000000000"));

    const Nail::TamselProbeInfo& info = device->ProbeInfo();
    EXPECT_EQ(info.product, "Quillbox");
    EXPECT_EQ(info.model, "QB-1");
    EXPECT_EQ(info.date, "2024-01-02");
    EXPECT_EQ(info.time, "10:11:12");
    EXPECT_EQ(info.product_flash_code, 0x2Au);
    EXPECT_EQ(info.max_transfer_size, 4000u);

    const Nail::FirmwareVersion version = device->GetFirmwareVersion();
    EXPECT_EQ(version.major, 1u);
    EXPECT_EQ(version.minor, 3u);
    // The third number on the wire lands in build and the fourth in revision, while the banner
    // keeps the order of the wire.
    EXPECT_EQ(version.build, 7u);
    EXPECT_EQ(version.revision, 12u);
    EXPECT_EQ(version.banner, "$ZELVersion: 1.3.7.12  $");

    const Nail::CapabilityMap capabilities = {{"asid", "1"}, {"tapology", "1"}, {"x", ""}};
    EXPECT_EQ(device->GetCapabilities(), capabilities);
    EXPECT_EQ(device->GetIdentifier().type, VrellSerialNum::Quillbox);
    EXPECT_EQ(device->GetIdentifier().ToString(), "Quillbox 00042");

    const Nail::AccessOptions options = device->DefaultAccessOptions();
    EXPECT_EQ(options.command_order, 1u);
    EXPECT_EQ(options.memory_data_order, 0u);
    EXPECT_EQ(options.register_data_order, 1u);
    EXPECT_EQ(options.variable_params_order, 0u);
    EXPECT_EQ(options.channel_data_order, 1u);
    // What remains of 0x2A once 0x02 and 0x08 are taken out as known order bits.
    EXPECT_EQ(options.unused_order_bits, 0x20);
    // The limit is the link's 8192, although the probe reported a transfer size of 4000.
    EXPECT_EQ(device->MaxReceivePayload(), link->receive_limit);
}

// The constructor must return without an exchange when opening timed out, leaving version and
// capabilities empty. The following ReadVersion() recovers the link once and then fills in the
// model's default version 1.2.0.0.
TEST_F(TamselDeviceTest, ALinkThatTimedOutWhileOpeningIsNotAskedForTheProbeInformation) {
    link->time_out_on_open = true;
    device = std::make_unique<Nail::TamselDevice>(link, log);
    EXPECT_TRUE(link->sent.empty());
    EXPECT_EQ(device->GetFirmwareVersion().major, 0u);
    EXPECT_TRUE(device->GetCapabilities().empty());
    // The next command starts afresh.
    device->ReadVersion();
    EXPECT_EQ(link->recover_calls, 1);
    EXPECT_EQ(device->GetFirmwareVersion().minor, 2u);
}

TEST_F(TamselDeviceTest, AShortProbeInformationReplyLeavesWhatTheDeviceKnew) {
    connect();
    // One byte less than the 185 of the fixed part. The reply has to be refused before anything is
    // taken over, so version, capabilities and identifier are still those from connecting.
    model.answers[id_read_probe_info] = [](const Bytes&) { return Bytes(184, 0); };
    EXPECT_EQ(raised([&] { device->ReadVersion(); }).Number(), 0x100003u);
    EXPECT_EQ(device->GetFirmwareVersion().minor, 2u);
    EXPECT_EQ(device->GetCapabilities().at("tapology"), "1");
    EXPECT_EQ(device->GetIdentifier().type, VrellSerialNum::XqSim);
}

TEST_F(TamselDeviceTest, ProductIdTypeCodeAndConfigurationComeFromTheProbeInformation) {
    connect();
    const Nail::ProductId id = device->ReadProductId();
    EXPECT_EQ(id.product, "Quillbox");
    EXPECT_EQ(id.model, "QB-1");
    EXPECT_EQ(id.serial, "XQ-sim local");
    EXPECT_EQ(id.test_date, "2024-01-02");
    EXPECT_EQ(device->GetProbeTypeCode(), 0x2Au);

    const Nail::ProbeConfig config = device->ReadConfig(target);
    EXPECT_EQ(config.xq_type, 1);
    EXPECT_EQ(config.must_be_one, 1);
    EXPECT_EQ(config.product_flash_code, 0x2A);
    // Three operations gave three requests, so none of them answered from what was read at
    // connection. The last is that of ReadConfig: it alone is checked for the caller's target, and
    // it waits five times the usual time, which must be put back afterwards.
    const std::vector<Bytes> infos = sent_with(id_read_probe_info);
    ASSERT_EQ(infos.size(), 3u);
    EXPECT_EQ(tsl::GetTarget(infos[2].data()), target);
    EXPECT_EQ(timeouts_of(id_read_probe_info).back(), 5 * base_timeout);
    EXPECT_EQ(device->GetCommandTimeout(), base_timeout);
}

TEST_F(TamselDeviceTest, OperationsOfTheOlderDialectRaiseCommandUnknownAndSendNothing) {
    connect();
    // A sink that accepts everything; it is needed only to make the call, as the operation has to
    // fail before any packet is written.
    struct : Nail::TracePacketSink {
        void Seek(uint64_t, uint32_t) override {}
        void Write(const uint8_t*, std::size_t, uint32_t) override {}
    } sink;
    zel::null_progress silent;
    // Pairs of name and call, so one loop holds them all to the same number and empty detail, and
    // a failure prints the name. The lambdas capture by reference and run while silent and sink
    // still exist.
    const std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"WriteConfig", [&] { device->WriteConfig(Nail::ProbeConfig()); }},
        {"ReadTraceConfig", [&] { device->ReadTraceConfig(); }},
        {"WriteTraceConfig", [&] { device->WriteTraceConfig(Nail::TraceConfig()); }},
        {"ReadConsoleConfig", [&] { device->ReadConsoleConfig(target); }},
        {"ProfileDataRequest", [&] { device->ProfileDataRequest(target, Nail::ProfileRequest()); }},
        {"PollXQTrace", [&] { device->PollXQTrace(); }},
        {"DumpXQTraceData", [&] { device->DumpXQTraceData(1, 2, 3, 4); }},
        {"GetXQTracePacket", [&] { device->GetXQTracePacket(0, 0, nullptr); }},
        {"CollectXQTracePackets", [&] { device->CollectXQTracePackets(1, 2, 0, 0, silent, sink); }},
    };
    for (const auto& call : calls) {
        const Nail::Error::any error = raised(call.second);
        EXPECT_EQ(error.Number(), unknown_command) << call.first;
        EXPECT_EQ(error.detail, "") << call.first;
    }
    EXPECT_TRUE(link->sent.empty());
}

// --- Memory ---------------------------------------------------------------------------------

TEST_F(TamselDeviceTest, AReadOfNoElementsSendsNothing) {
    connect();
    // Starts at 99 to show that the count is set to 0 even though nothing is sent. With no
    // elements a null buffer is accepted, and the address space number 5 causes no change of
    // settings either.
    uint32_t done = 99;
    device->ReadMemory(target, 0, TargetAddress(0x1000, TargetAddress::kind_32), 4, 0, nullptr,
                       done, std::nullopt, nullptr, 5);
    EXPECT_EQ(done, 0u);
    EXPECT_TRUE(link->sent.empty());
    // Two elements from a null buffer are refused before the first exchange, including the one
    // that would fetch the core configuration.
    EXPECT_EQ(raised([&] {
                  device->WriteMemory(target, 0, TargetAddress(0x1000, TargetAddress::kind_32), 4,
                                      2, nullptr, done, std::nullopt, nullptr, std::nullopt);
              }).Number(),
              bad_parameter);
    EXPECT_TRUE(link->sent.empty());
}

TEST_F(TamselDeviceTest, AReadIsSplitByTheReceiveLimitWithAGrowingTimeOut) {
    connect();
    std::vector<uint8_t> buffer(10000, 0xEE);
    uint32_t done = 0;
    device->ReadMemory(target, 7, TargetAddress(0x180001000ull, TargetAddress::kind_64), 4, 2500,
                       buffer.data(), done, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 2500u);
    // 2500 elements of 4 bytes are 10000 bytes. The limit of 8192 takes 2048 elements, leaving
    // 452, and the second address is 0x2000 further on. The 64-bit start address would show a
    // truncation to 32 bits.
    const std::vector<Bytes> reads = sent_with(id_read_memory);
    ASSERT_EQ(reads.size(), 2u);
    // struct.pack('>HHIHHHH', 48, 36, 0, 3, 1, 2, 3) +
    // struct.pack('>IIIIIIQ', 0, 0, 7, 0, 4, 2048, 0x180001000)
    EXPECT_EQ(hex(unnumbered(reads[0])),
              std::string("003000240000000000030001000200030000000000000000000000070000000000000004"
                          "000008000000000180001000"));
    EXPECT_EQ(field32(reads[1], 20), 452u); // 1808 bytes
    EXPECT_EQ(field64(reads[1], 24), 0x180003000ull);
    // Unlike a write, a read sets the same flags on its last chunk as on the others.
    EXPECT_EQ(flag_word(reads[1]), 0x0003);
    // The full chunk waits twice the base time and the short one once; afterwards the device's own
    // time-out is the base again.
    EXPECT_EQ(timeouts_of(id_read_memory), (std::vector<uint64_t>{2 * base_timeout, base_timeout}));
    EXPECT_EQ(device->GetCommandTimeout(), base_timeout);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        ASSERT_EQ(buffer[i], static_cast<uint8_t>(0x1000 + i)) << i;
    }
}

TEST_F(TamselDeviceTest, ReadDataIsTurnedIntoTheOrderAsked) {
    model.core_endian = 0x40; // memory data big-endian, the core little-endian
    connect();
    std::vector<uint8_t> buffer(8, 0);
    uint32_t done = 0;
    device->ReadMemory(target, 0, TargetAddress(0x10, TargetAddress::kind_32), 4, 2, buffer.data(),
                       done, std::nullopt, nullptr, std::nullopt);
    // With no order given, elements come in the core's own order. The probe sends 10 11 12 13 for
    // the first word and the little-endian core wants 13 12 11 10, so each group of element size
    // is reversed.
    EXPECT_EQ(buffer, (Bytes{0x13, 0x12, 0x11, 0x10, 0x17, 0x16, 0x15, 0x14}));
    // Order 1 asks for big-endian, which is how the data arrived, so the bytes stay as they are
    // whatever the element size.
    device->ReadMemory(target, 0, TargetAddress(0x10, TargetAddress::kind_32), 2, 4, buffer.data(),
                       done, 1u, nullptr, std::nullopt);
    EXPECT_EQ(buffer, (Bytes{0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17}));
    EXPECT_EQ(sent_with(id_read_core_config).size(), 1u) << "the configuration is kept";
}

TEST_F(TamselDeviceTest, AShortReplyEndsTheReadWithTheElementsThatArrived) {
    // Answers with half of the 8192 bytes the first chunk asks for. That counts as 1024 elements
    // and ends the read: no second request goes out, since it would leave a gap, and the buffer
    // beyond byte 4095 is untouched.
    model.answers[id_read_memory] = [](const Bytes&) { return Bytes(4096, 0xAB); };
    connect();
    std::vector<uint8_t> buffer(10000, 0);
    uint32_t done = 0;
    device->ReadMemory(target, 0, TargetAddress(0x0, TargetAddress::kind_32), 4, 2500,
                       buffer.data(), done, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 1024u);
    EXPECT_EQ(sent_with(id_read_memory).size(), 1u);
    EXPECT_EQ(buffer[4095], 0xAB);
    EXPECT_EQ(buffer[4096], 0);
}

TEST_F(TamselDeviceTest, AReplyLongerThanItsChunkNeverOverrunsTheBuffer) {
    // Eight times what the read asks for. The copy has to be bounded by the chunk, because the
    // caller's buffer is exactly 8 bytes long, and the count stays at 2.
    model.answers[id_read_memory] = [](const Bytes&) { return Bytes(64, 0xCD); };
    connect();
    std::vector<uint8_t> buffer(8, 0);
    uint32_t done = 0;
    device->ReadMemory(target, 0, TargetAddress(0x0, TargetAddress::kind_32), 4, 2, buffer.data(),
                       done, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(buffer, Bytes(8, 0xCD));
}

TEST_F(TamselDeviceTest, AFailedChunkKeepsTheCountInElementsOfWhatArrivedBefore) {
    // Makes chunks of four 4-byte elements. The error has ordinal 1 and so hits the second chunk,
    // after 4 elements have arrived; done is counted in elements, not in the 16 bytes.
    link->receive_limit = 16;
    link->errors.push_back({id_read_memory, 1, 2, 4});
    connect();
    std::vector<uint8_t> buffer(64, 0);
    uint32_t done = 0;
    const Nail::Error::any error = raised([&] {
        device->ReadMemory(target, 0, TargetAddress(0x0, TargetAddress::kind_32), 4, 16,
                           buffer.data(), done, std::nullopt, nullptr, std::nullopt);
    });
    EXPECT_EQ(error.Number(), 0x40002u);
    EXPECT_EQ(error.context, "read_memory");
    EXPECT_EQ(done, 4u);
}

TEST_F(TamselDeviceTest, AReadStoppedByItsProgressRaisesTheUserAbort) {
    link->receive_limit = 16;
    connect();
    memory_progress progress;
    // Stops at the second chunk. Its bytes have arrived and been told to the progress, but the
    // count is raised only after the progress agrees, so done stays at the 4 elements of the first
    // chunk. A stop must not be taken for a time-out either.
    progress.stop_at = 2;
    std::vector<uint8_t> buffer(64, 0);
    uint32_t done = 0;
    const Nail::Error::any error = raised([&] {
        device->ReadMemory(target, 0, TargetAddress(0x0, TargetAddress::kind_32), 4, 16,
                           buffer.data(), done, std::nullopt, &progress, std::nullopt);
    });
    EXPECT_EQ(error.Number(), cancelled);
    EXPECT_EQ(error.detail, "");
    EXPECT_EQ(progress.told, (std::vector<uint64_t>{16, 16}));
    EXPECT_EQ(done, 4u) << "the stopped chunk is not counted";
    EXPECT_FALSE(device->HasTimedOut());
}

TEST_F(TamselDeviceTest, AWriteIsSplitByTheTransmitLimitAndTellsOfMoreData) {
    connect();
    std::vector<uint8_t> buffer(20000);
    for (std::size_t i = 0; i < buffer.size(); ++i) {
        // The pattern repeats every 256 bytes and chunks of 8160 bytes do not fall on that period:
        // the second starts with 0x20, the first with 0. A chunk taken from the wrong place in the
        // buffer is therefore noticed.
        buffer[i] = static_cast<uint8_t>(i * 7);
    }
    uint32_t done = 0;
    device->WriteMemory(target, 3, TargetAddress(0x2000, TargetAddress::kind_32), 4, 5000,
                        buffer.data(), done, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 5000u);
    const std::vector<Bytes> writes = sent_with(id_write_memory);
    ASSERT_EQ(writes.size(), 3u);
    // The 8192-byte limit covers the payload, of which 32 bytes are fields, leaving 8160 for data,
    // or 2040 elements. Two such chunks leave 3680 of the 20000 bytes.
    const uint32_t lengths[] = {8160, 8160, 3680};
    uint64_t address = 0x2000;
    std::size_t offset = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(writes[i].size(), 16u + 32u + lengths[i]);
        EXPECT_EQ(field32(writes[i], 8), 3u);
        EXPECT_EQ(field32(writes[i], 16), 4u);
        EXPECT_EQ(field32(writes[i], 20), lengths[i] / 4);
        EXPECT_EQ(field64(writes[i], 24), address);
        // Bit 1 announces more data, so it is set on the first two chunks and clear on the last,
        // which tells the probe that the write is complete.
        EXPECT_EQ(flag_word(writes[i]), i < 2 ? 0x0003 : 0x0001);
        EXPECT_TRUE(std::equal(writes[i].begin() + 48, writes[i].end(), buffer.begin() + offset));
        address += lengths[i];
        offset += lengths[i];
    }
    // The last chunk is the smallest and yet waits longest, so its factor does not follow from its
    // own length. The write of 100 bytes below, a last chunk too, gets just the base time.
    EXPECT_EQ(timeouts_of(id_write_memory),
              (std::vector<uint64_t>{2 * base_timeout, 2 * base_timeout, 4 * base_timeout}));

    link->sent.clear();
    link->timeouts.clear();
    device->WriteMemory(target, 3, TargetAddress(0x2000, TargetAddress::kind_32), 4, 25,
                        buffer.data(), done, std::nullopt, nullptr, std::nullopt);
    ASSERT_EQ(sent_with(id_write_memory).size(), 1u);
    EXPECT_EQ(flag_word(sent_with(id_write_memory)[0]), 0x0001);
    EXPECT_EQ(timeouts_of(id_write_memory), (std::vector<uint64_t>{base_timeout}));
}

TEST_F(TamselDeviceTest, WrittenElementsAreTurnedIntoTheCoresMemoryOrder) {
    model.core_endian = 0x40; // the caller's data comes in the core's little-endian order
    connect();
    // Elements of two bytes, so the swap works in pairs: 1 2 becomes 2 1. The fields in front stay
    // big-endian whatever the core's order.
    const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    uint32_t done = 0;
    device->WriteMemory(target, 0, TargetAddress(0x0, TargetAddress::kind_32), 2, 4, data.data(),
                        done, std::nullopt, nullptr, std::nullopt);
    Bytes expected(32, 0);
    expected[19] = 2; // element_size
    expected[23] = 4; // element_count
    const Bytes swapped = {2, 1, 4, 3, 6, 5, 8, 7};
    expected.insert(expected.end(), swapped.begin(), swapped.end());
    EXPECT_EQ(payload_of(sent_with(id_write_memory)[0]), expected);
}

TEST_F(TamselDeviceTest, AnUnmappedAddressStopsTheWriteWithoutAnError) {
    struct Case {
        uint8_t category;
        uint32_t done;
    };
    // Flagged for the chunk before, the first chunk is taken back too.
    const Case cases[] = {{0x82, 0}, {0x02, 2040}};
    // Code 13 on the second chunk ends the write quietly and done tells how far it got. The high
    // bit of the category, 0x82 against 0x02, says that the error belongs to the chunk before, so
    // the first 2040 elements are not counted either. The third chunk is not sent in either case.
    for (const Case& c : cases) {
        link->errors = {{id_write_memory, 1, c.category, 13}};
        // Connecting again in the loop empties the record, so ordinal 1 means the second write of
        // this case and not of the whole test.
        connect();
        std::vector<uint8_t> buffer(20000, 0);
        uint32_t done = 77;
        device->WriteMemory(target, 0, TargetAddress(0x0, TargetAddress::kind_32), 4, 5000,
                            buffer.data(), done, std::nullopt, nullptr, std::nullopt);
        EXPECT_EQ(done, c.done);
        EXPECT_EQ(sent_with(id_write_memory).size(), 2u);
        EXPECT_EQ(device->GetCommandTimeout(), base_timeout);
    }
}

TEST_F(TamselDeviceTest, OtherWriteErrorsReachTheCallerWithTheCountSoFar) {
    // Code 12 in place of 13 is enough to make this a raised error, 0xC0002. The first chunk's
    // 2040 elements must still be readable through done.
    link->errors = {{id_write_memory, 1, 2, 12}};
    connect();
    std::vector<uint8_t> buffer(20000, 0);
    uint32_t done = 0;
    EXPECT_EQ(raised([&] {
                  device->WriteMemory(target, 0, TargetAddress(0x0, TargetAddress::kind_32), 4,
                                      5000, buffer.data(), done, std::nullopt, nullptr,
                                      std::nullopt);
              }).Number(),
              0xC0002u);
    EXPECT_EQ(done, 2040u);
}

TEST_F(TamselDeviceTest, AWriteStoppedHalfWayAsksForTheStatusBeforeItAborts) {
    connect();
    memory_progress progress;
    progress.stop_at = 1;
    std::vector<uint8_t> buffer(20000, 0);
    uint32_t done = 0;
    EXPECT_EQ(raised([&] {
                  device->WriteMemory(target, 0, TargetAddress(0x0, TargetAddress::kind_32), 4,
                                      5000, buffer.data(), done, std::nullopt, &progress,
                                      std::nullopt);
              }).Number(),
              cancelled);
    // In contrast to a stopped read, the chunk at which the progress stopped is counted, as the
    // probe has already taken it. The inquiry after it is sent because the probe was told that
    // more data would come.
    EXPECT_EQ(done, 2040u);
    EXPECT_EQ(sent_ids(),
              (std::vector<uint16_t>{id_read_core_config, id_write_memory, id_inquiry}));

    // A single chunk has nothing left to settle.
    link->sent.clear();
    progress.told.clear();
    EXPECT_EQ(raised([&] {
                  device->WriteMemory(target, 0, TargetAddress(0x0, TargetAddress::kind_32), 4, 4,
                                      buffer.data(), done, std::nullopt, &progress, std::nullopt);
              }).Number(),
              cancelled);
    // The first chunk was also the last, so no inquiry follows. The core configuration is not
    // asked for again, having been kept from the first write.
    EXPECT_EQ(sent_ids(), (std::vector<uint16_t>{id_write_memory}));
}

TEST_F(TamselDeviceTest, AnAsidSwitchesUseCurrentAsidOffForTheReadOnly) {
    // Without an asid capability the probe is steered by the setting: read it, write 0, read
    // memory, write the old value 1 back. The order matters, since the memory read has to fall
    // between the two writes.
    model.capabilities = "tapology=1";
    model.settings["Use Current ASID"] = 1;
    connect();
    std::vector<uint8_t> buffer(8, 0);
    uint32_t done = 0;
    device->ReadMemory(target, 0, TargetAddress(0x0, TargetAddress::kind_32), 4, 2, buffer.data(),
                       done, std::nullopt, nullptr, 5u);
    EXPECT_EQ(sent_ids(),
              (std::vector<uint16_t>{id_read_core_config, id_read_setting, id_write_setting,
                                     id_read_memory, id_write_setting}));
    const std::vector<Bytes> writes = sent_with(id_write_setting);
    EXPECT_EQ(field32(writes[0], 12), 0u);
    EXPECT_EQ(field32(writes[1], 12), 1u);
    EXPECT_EQ(field32(writes[1], 8), 0u) << "probe scope";
    EXPECT_EQ(field32(sent_with(id_read_memory)[0], 12), 5u);

    // Already off: nothing to switch.
    model.settings["Use Current ASID"] = 0;
    link->sent.clear();
    device->ReadMemory(target, 0, TargetAddress(0x0, TargetAddress::kind_32), 4, 2, buffer.data(),
                       done, std::nullopt, nullptr, 6u);
    EXPECT_EQ(sent_ids(), (std::vector<uint16_t>{id_read_setting, id_read_memory}));
}

TEST_F(TamselDeviceTest, TheSettingIsPutBackWhenTheReadFails) {
    model.capabilities = "";
    model.settings["Use Current ASID"] = 1;
    // Fails the memory read itself. The second write still has to go out and carry the old value
    // 1, or the probe would be left with a changed setting after a failed read, and the read's own
    // error has to be the one that reaches the caller.
    link->errors = {{id_read_memory, 0, 2, 4}};
    connect();
    std::vector<uint8_t> buffer(8, 0);
    uint32_t done = 0;
    EXPECT_EQ(raised([&] {
                  device->ReadMemory(target, 0, TargetAddress(0x0, TargetAddress::kind_32), 4, 2,
                                     buffer.data(), done, std::nullopt, nullptr, 5u);
              }).Number(),
              0x40002u);
    const std::vector<Bytes> writes = sent_with(id_write_setting);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(field32(writes[1], 12), 1u);
}

TEST_F(TamselDeviceTest, AProbeThatTakesAsidsGetsThemInTheCommandAndNoSettingChanges) {
    model.capabilities = "asid=1";
    connect();
    std::vector<uint8_t> buffer(8, 0);
    uint32_t done = 0;
    device->ReadMemory(target, 0, TargetAddress(0x0, TargetAddress::kind_32), 4, 2, buffer.data(),
                       done, std::nullopt, nullptr, 5u);
    device->WriteMemory(target, 0, TargetAddress(0x0, TargetAddress::kind_32), 4, 2, buffer.data(),
                        done, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(sent_ids(),
              (std::vector<uint16_t>{id_read_core_config, id_read_memory, id_write_memory}));
    // The number travels with bit 31 set to mark it as given: 5 becomes 0x80000005. No number is
    // sent as all ones. Against this, the probe without the capability got a plain 5.
    EXPECT_EQ(field32(sent_with(id_read_memory)[0], 12), 0x80000005u);
    EXPECT_EQ(field32(sent_with(id_write_memory)[0], 12), 0xFFFFFFFFu);
}

TEST_F(TamselDeviceTest, AnAsidCapabilityThatIsNoNumberFailsWithItsConversionError) {
    model.capabilities = "asid=yes";
    connect();
    std::vector<uint8_t> buffer(8, 0);
    uint32_t done = 0;
    // The error is the standard library's, not one of the device's own, so raised() would not
    // catch it. The value is looked at before the memory command goes out.
    EXPECT_THROW(device->ReadMemory(target, 0, TargetAddress(0x0, TargetAddress::kind_32), 4, 2,
                                    buffer.data(), done, std::nullopt, nullptr, 5u),
                 std::invalid_argument);
    EXPECT_TRUE(sent_with(id_read_memory).empty());
}

// --- Read-modify-write ----------------------------------------------------------------------

TEST_F(TamselDeviceTest, ReadModWriteWithReturnedValuesIsEmulatedOnOldFirmware) {
    // The last version before the probe's own command can return values; the next test uses build
    // 27. Asking for the old value here costs one read and one write instead.
    model.version = {1, 0, 0, 26};
    connect();
    Nail::ReadModWriteOptions options;
    options.old_values = 1;
    device->ReadModWrite(target, TargetAddress(0x100, TargetAddress::kind_32), 5, 0xFFFFFFFF,
                         options, 1, 0, std::nullopt);
    EXPECT_TRUE(sent_with(id_read_mod_write).empty());
    EXPECT_EQ(sent_with(id_read_memory).size(), 1u);
    EXPECT_EQ(sent_with(id_write_memory).size(), 1u);

    // Without values to return or restore the probe's own command serves.
    link->sent.clear();
    device->ReadModWrite(target, TargetAddress(0x100, TargetAddress::kind_32), 5, 0xFFFFFFFF,
                         Nail::ReadModWriteOptions(), 1, 0, std::nullopt);
    EXPECT_EQ(sent_ids(), (std::vector<uint16_t>{id_read_mod_write}));
}

TEST_F(TamselDeviceTest, ReadModWriteOnNewFirmwareSendsTheProbesCommand) {
    model.version = {1, 0, 0, 27};
    // Eight words because old and new values are both asked for: the four old ones come first,
    // then the four new ones.
    model.answers[id_read_mod_write] = [](const Bytes&) {
        Bytes p;
        for (uint32_t i = 1; i <= 8; ++i) {
            put32(p, i);
        }
        return p;
    };
    connect();
    Nail::ReadModWriteOptions options;
    options.new_values = 1;
    options.old_values = 1;
    options.operation = 1;
    options.atomic = 1;
    // Its low byte and the bits that the named options occupy must not disturb them. Masking
    // leaves 0x12300; adding both value bits (0x400 and 0x200), the operation (2) and atomic (1)
    // gives the 0x12703 seen in the message.
    options.further_bits = 0x12345;
    // The count of 3 means three further operations after the first, so four words come back for
    // each kind of value.
    const Nail::ReadModWriteResult result = device->ReadModWrite(
        Nail::TargetSelector(0, 1, 0, -1), TargetAddress(0x1000, TargetAddress::kind_32),
        0xdeadbeef, 0xffff0000, options, 3, 2, 0u);
    const std::vector<Bytes> sent = sent_with(id_read_mod_write);
    ASSERT_EQ(sent.size(), 1u);
    // struct.pack('>HHIHHHH', 64, 40, 0, 1, 0, 1, 0) + struct.pack('>IIIIIIQQQ', 0, 3, 2, 0,
    // (0x12345 & 0xFFFFF100) | 1 << 10 | 1 << 9 | 1 * 2 | 1, 4, 0x1000, 0xdeadbeef, 0xffff0000)
    EXPECT_EQ(hex(unnumbered(sent[0])),
              std::string("00400028000000000001000000010000000000000000000300000002000000000001270"
                          "300000004000000000000100000000000deadbeef00000000ffff0000"));
    // The caller wants little-endian words: the big-endian reply is turned round.
    ASSERT_EQ(result.first.size(), 4u);
    ASSERT_EQ(result.second.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(result.first[i].to_uint32(), i + 1);
        EXPECT_EQ(result.second[i].to_uint32(), i + 5);
    }
}

TEST_F(TamselDeviceTest, ReadModWriteTimeOutGrowsWithTheWordsMoved) {
    connect();
    Nail::ReadModWriteOptions options;
    options.old_values = 1;
    // A count of 1000 means 1001 operations, and at 4 bytes each that is the 4004 bytes needed
    // here. A shorter answer would be refused before the time-out could be looked at.
    model.answers[id_read_mod_write] = [](const Bytes&) { return Bytes(4004, 0); };
    device->ReadModWrite(target, TargetAddress(0x0, TargetAddress::kind_32), 0, 0, options, 1000, 0,
                         std::nullopt);
    EXPECT_EQ(timeouts_of(id_read_mod_write), (std::vector<uint64_t>{3 * base_timeout}));
    EXPECT_EQ(device->GetCommandTimeout(), base_timeout);
}

TEST_F(TamselDeviceTest, AShortReadModWriteReplyIsRefused) {
    connect();
    Nail::ReadModWriteOptions options;
    options.old_values = 1;
    // Three further operations need four words, 16 bytes. Six bytes are more than one word, so
    // this shows that the whole length is checked and not just the first value.
    model.answers[id_read_mod_write] = [](const Bytes&) { return Bytes(6, 0); };
    EXPECT_EQ(raised([&] {
                  device->ReadModWrite(target, TargetAddress(0x0, TargetAddress::kind_32), 0, 0,
                                       options, 3, 0, std::nullopt);
              }).Number(),
              0x100003u);
}

// --- Registers and thread contexts ------------------------------------------------------------

TEST_F(TamselDeviceTest, TheActiveThreadContextReachesTheHeaderOnlyWhereTheProbeTakesIt) {
    struct Case {
        const char* serial;
        std::array<uint32_t, 4> version;
        uint16_t header_word;
    };
    const Case cases[] = {
        {"Quillbox 00042", {1, 1, 5, 0}, 0x0001},
        {"Quillbox 00042", {1, 2, 0, 0}, 0x0381},
        {"XQ-sim local", {1, 0, 0, 0}, 0x0381},
    };
    const Nail::TargetSelector thread(0, 0, 1, -1);
    for (const Case& c : cases) {
        model.serial = c.serial;
        model.version = c.version;
        model.answers[id_read_registers] = [](const Bytes&) { return Bytes{0, 0, 0, 9}; };
        connect();
        device->SetActiveTC(thread, 3);
        EXPECT_TRUE(link->sent.empty()) << "SetActiveTC talks to nobody";
        const std::vector<integer_variant> values = device->ReadRegisters(thread, {{5, 4}}, 0);
        const Bytes request = sent_with(id_read_registers).at(0);
        EXPECT_EQ(field32(request, 4), 3u) << c.serial;
        EXPECT_EQ(field32(request, 8), 1u);
        EXPECT_EQ(thread_word(request), c.header_word) << c.serial;
        EXPECT_EQ(flag_word(request), 0x0001);
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].to_uint32(), 9u);
    }
}

TEST_F(TamselDeviceTest, ActiveThreadContextsAreKeptPerSelector) {
    connect();
    const Nail::TargetSelector thread(0, 0, 1, -1);
    // 0xFF means that no context was chosen for the selector. The whole selector is the key:
    // setting 4 for thread 1 leaves the selector that names context 4 itself without an entry.
    EXPECT_EQ(device->GetActiveTC(thread), 0xFF);
    device->SetActiveTC(thread, 4);
    EXPECT_EQ(device->GetActiveTC(thread), 4);
    EXPECT_EQ(device->GetActiveTC(Nail::TargetSelector(0, 0, 1, 4)), 0xFF);
    // A target's own context wins over the active one; no context gives -1.
    device->ReadContext(Nail::TargetSelector(0, 0, 1, 6), 2, 16, 0);
    // Kind and size are sent in 16 bits each, so 0x10002 arrives as 2 and 0x10010 as 0x10. Thread
    // 2 has no active context, hence all ones in the payload and no marker in the header.
    device->ReadContext(Nail::TargetSelector(0, 0, 2, -1), 0x10002, 0x10010, 0);
    const std::vector<Bytes> reads = sent_with(43);
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(field32(reads[0], 4), 6u);
    EXPECT_EQ(thread_word(reads[0]), 0x0681);
    EXPECT_EQ(field32(reads[1], 4), 0xFFFFFFFFu);
    EXPECT_EQ(thread_word(reads[1]), 0x0002);
    EXPECT_EQ(field32(reads[1], 8), 2u) << "the context kind is 16 bits";
    EXPECT_EQ(Nail::GetU16(reads[1].data() + 28), 0x0010);
}

TEST_F(TamselDeviceTest, WriteRegistersSendsTheListAndTheValueBlock) {
    model.serial = "Quillbox 00042";
    connect();
    const Nail::TargetSelector thread(0, 0, 1, -1);
    device->SetActiveTC(thread, 3);
    // The list of register and size pairs comes first, then the values one after another without
    // padding: 4 bytes, then 8. The 56 bytes are 16 of header, 12 of fields, 16 of list and 12 of
    // values.
    device->WriteRegisters(
        thread, {{5, 4}, {40, 8}},
        {integer_variant(uint32_t{0x11223344}), integer_variant(uint64_t{0x0102030405060708})}, 0);
    // struct.pack('>HHIHHHH', 56, 41, 0, 1, 0, 0, 0x0381) + struct.pack('>III', 0, 3, 2) +
    // struct.pack('>IIII', 5, 4, 40, 8) + struct.pack('>I', 0x11223344) +
    // struct.pack('>Q', 0x0102030405060708)
    EXPECT_EQ(hex(unnumbered(sent_with(id_write_registers).at(0))),
              std::string("0038002900000000000100000000038100000000000000030000000200000005000000"
                          "040000002800000008112233440102030405060708"));
}

TEST_F(TamselDeviceTest, RegisterListsFollowALittleEndianProbesOrders) {
    model.endian = 0x0C; // register data and variable parameters little-endian
    // Two bytes more than the one register needs; they are ignored. The 9 is read little-endian,
    // following bit 0x04, and the list in the request turns with bit 0x08.
    model.answers[id_read_registers] = [](const Bytes&) { return Bytes{9, 0, 0, 0, 1, 2}; };
    connect();
    const std::vector<integer_variant> values = device->ReadRegisters(target, {{0x11, 4}}, 0);
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].to_uint32(), 9u);
    const Bytes request = sent_with(id_read_registers).at(0);
    EXPECT_EQ(Bytes(request.begin() + 28, request.end()), (Bytes{0x11, 0, 0, 0, 4, 0, 0, 0}));

    // Three bytes cannot hold the 4-byte register. This is refused with a number of its own,
    // 0x80003, not the 0x100003 of other short replies.
    model.answers[id_read_registers] = [](const Bytes&) { return Bytes{1, 2, 3}; };
    EXPECT_EQ(raised([&] { device->ReadRegisters(target, {{0x11, 4}}, 0); }).Number(), 0x80003u);
}

TEST_F(TamselDeviceTest, RegisterReadModWriteUsesTheGenericFormOffTheQuillbox) {
    model.serial = "XQ-sim local";
    // A very high version, to show that the kind of probe decides here and not the firmware. The
    // device reads the register, changes it and writes it back: old value 1, mask 0xF and value 6
    // give 6.
    model.version = {9, 0, 0, 0};
    model.answers[id_read_registers] = [](const Bytes&) { return Bytes{0, 0, 0, 1}; };
    connect();
    Nail::ReadModWriteOptions options;
    options.old_values = 1;
    const Nail::ReadModWriteResult result =
        device->ReadModWriteRegisters(target, {{2, 4}}, 6, 0xF, options, 0);
    EXPECT_EQ(sent_ids(), (std::vector<uint16_t>{id_read_registers, id_write_registers}));
    EXPECT_EQ(field32(sent_with(id_write_registers)[0], 20), 6u);
    ASSERT_EQ(result.first.size(), 1u);
    EXPECT_EQ(result.first[0].to_uint32(), 1u);
}

TEST_F(TamselDeviceTest, RegisterReadModWriteOnAQuillboxSendsTheProbesCommand) {
    model.serial = "Quillbox 00042";
    model.version = {1, 1, 1, 0};
    model.answers[id_read_mod_write_registers] = [](const Bytes&) {
        Bytes p;
        put32(p, 1);
        put32(p, 2);
        put32(p, 3);
        put32(p, 4);
        return p;
    };
    connect();
    // The selector names context 7 while 2 is made active for it. This command takes the active
    // one, whereas ReadContext prefers the selector's own.
    const Nail::TargetSelector thread(0, 0, 1, 7);
    device->SetActiveTC(thread, 2);
    Nail::ReadModWriteOptions options;
    options.old_values = 1;
    options.new_values = 1;
    options.operation = 2;
    const Nail::ReadModWriteResult result = device->ReadModWriteRegisters(
        thread, {{2, 4}, {3, 4}}, 0x1122334455667788ull, 0xFFull, options, 0);
    const Bytes request = sent_with(id_read_mod_write_registers).at(0);
    EXPECT_EQ(field32(request, 4), 2u) << "the active context, not the target's own";
    // Both value bits, 0x400 and 0x200, and operation 2 shifted left by one.
    EXPECT_EQ(field32(request, 8), 0x604u);
    EXPECT_EQ(field32(request, 12), 2u);
    EXPECT_EQ(field64(request, 16), 0x1122334455667788ull);
    EXPECT_EQ(field64(request, 24), 0xFFull);
    EXPECT_EQ(flag_word(request), 0);
    EXPECT_EQ(thread_word(request), 0x0001) << "the header keeps the constructor's addressing";
    ASSERT_EQ(result.first.size(), 2u);
    ASSERT_EQ(result.second.size(), 2u);
    EXPECT_EQ(result.first[1].to_uint32(), 2u);
    EXPECT_EQ(result.second[0].to_uint32(), 3u);

    // Older firmware falls back to the generic form.
    model.version = {1, 1, 0, 99};
    model.answers[id_read_registers] = [](const Bytes&) { return Bytes(8, 0); };
    connect();
    device->ReadModWriteRegisters(thread, {{2, 4}, {3, 4}}, 1, 1, options, 0);
    EXPECT_TRUE(sent_with(id_read_mod_write_registers).empty());
}

// --- Run control ----------------------------------------------------------------------------

TEST_F(TamselDeviceTest, ResumeListsTheFurtherTargetsInTheVariableOrder) {
    model.endian = 0x08; // variable parameters little-endian
    connect();
    // The first target travels in the header and each further one as three words. The last of
    // those holds context 5 from bit 16, the marker 0x8000 and thread 1, giving 0x00058001.
    device->Resume({Nail::TargetSelector(0, 1, 2, -1), Nail::TargetSelector(0, 3, 1, 5)}, 0);
    // struct.pack('>HHIHHHH', 32, 34, 0, 0, 0, 1, 2) + struct.pack('>I', 0) +
    // struct.pack('<III', 0, 3, 0x00058001)
    EXPECT_EQ(hex(unnumbered(sent_with(id_resume).at(0))),
              std::string("0020002200000000000000000001000200000000000000000300000001800500"));
    // With no target the header is addressed to the probe itself and no list follows.
    device->Suspend({});
    const Bytes suspend = sent_with(id_suspend).at(0);
    EXPECT_EQ(suspend.size(), 16u);
    EXPECT_EQ(tsl::GetTarget(suspend.data()), Nail::ProbeTarget());
}

TEST_F(TamselDeviceTest, ASingleStepRunsOnlyItsOwnTarget) {
    connect();
    const Nail::TargetSelector a(0, 0, 1, -1);
    const Nail::TargetSelector b(0, 1, 0, 2);
    // Only remembers the wish to step and sends nothing. The next RunTargets uses it up, sending 1
    // as the first word of the resume command.
    device->WriteConsoleConfig(a);
    EXPECT_TRUE(link->sent.empty());
    device->RunTargets({a});
    EXPECT_EQ(field32(sent_with(id_resume).at(0), 0), 1u);
    EXPECT_FALSE(device->SingleStepPending());

    device->WriteConsoleConfig(a);
    // A step asked for on one target must not let the others run, so the pair is refused and
    // nothing is sent. The wish is used up by the refusal as well: the same call right afterwards
    // goes through with 0 as its first word.
    const Nail::Error::any error = raised([&] { device->RunTargets({a, b}); });
    EXPECT_EQ(error.Number(), bad_parameter);
    EXPECT_EQ(error.detail, "Single step was enabled on s0c0t1, but s0c0t1,s0c1t0tc2 is being run");
    EXPECT_EQ(sent_with(id_resume).size(), 1u);
    device->RunTargets({a, b});
    const Bytes resume = sent_with(id_resume).at(1);
    EXPECT_EQ(field32(resume, 0), 0u);
    EXPECT_EQ(field32(resume, 8), 1u);
    EXPECT_EQ(field32(resume, 12), 0x00028000u);
}

TEST_F(TamselDeviceTest, InquiryConvertsTheStatusAndStoresTheChannelBitmap) {
    // Four 64-bit words (address, reason, history, flags) and then 32 bytes of channel bitmap. The
    // reason 14 comes out as signal 10, while 21 further down is not known and gives 0.
    model.answers[id_inquiry] = [](const Bytes&) {
        Bytes p;
        put64(p, 0x80001234);
        put64(p, 14);
        put64(p, 0x0100);
        put64(p, 0xC000000000000005ull);
        Bytes bitmap(32, 0);
        // Channel n is bit n % 8 of byte n / 8, so channel 10 is bit 2 of byte 1, which is 0x04.
        bitmap[1] = 0x04; // channel 10
        p.insert(p.end(), bitmap.begin(), bitmap.end());
        return p;
    };
    connect();
    const Nail::TargetStatus status = device->Inquiry(target, 0);
    EXPECT_EQ(status.pc, 0x80001234u);
    EXPECT_EQ(status.signal_number, 10);
    EXPECT_TRUE(status.target_status.console_powered_off);
    EXPECT_TRUE(status.target_status.stub_1k_loaded);
    EXPECT_TRUE(status.target_history.console_resetting);
    EXPECT_TRUE(status.target_history.console_powered_off);
    EXPECT_TRUE(status.implicit_stop);

    const Nail::TamselStatus raw = device->InquiryTarget(target, 0);
    EXPECT_EQ(raw.flags_low, 5u);
    // The two highest bits of the flags word do not show up in flags_high, which is 0 here
    // although the word starts with 0xC.
    EXPECT_EQ(raw.flags_high, 0u);
    EXPECT_TRUE(raw.channel_bitmap_valid);
    EXPECT_EQ(raw.channel_bitmap[1], 0x04);
    // GetChannelStatus answers from the bitmap that came with the last inquiry. The count of two
    // inquiries below proves that it sends none of its own.
    EXPECT_TRUE(device->GetChannelStatus(target, 10));
    EXPECT_FALSE(device->GetChannelStatus(target, 11));
    EXPECT_EQ(sent_with(id_inquiry).size(), 2u) << "the stored bitmap answers";

    model.answers[id_inquiry] = [](const Bytes&) {
        Bytes p;
        put64(p, 0);
        put64(p, 21);
        put64(p, 0);
        put64(p, 0);
        return p;
    };
    const Nail::TargetStatus unknown = device->Inquiry(target, 0);
    EXPECT_EQ(unknown.signal_number, 0);
    EXPECT_TRUE(unknown.target_status.stub_1k_loaded);

    // One byte short of the four words a status needs.
    model.answers[id_inquiry] = [](const Bytes&) { return Bytes(31, 0); };
    EXPECT_EQ(raised([&] { device->Inquiry(target, 0); }).Number(), 0x100003u);
}

// --- Probe operations -----------------------------------------------------------------------

TEST_F(TamselDeviceTest, AutoDetectChecksTheTapologyCapabilityOnlyForADescription) {
    model.capabilities = "";
    connect();
    // An empty description needs no capability and sends the bare header. With a description the
    // capability is checked first, so a refused call leaves no second request behind.
    device->AutoDetect({});
    ASSERT_EQ(sent_with(id_autodetect).size(), 1u);
    EXPECT_EQ(sent_with(id_autodetect)[0].size(), 16u);
    EXPECT_EQ(timeouts_of(id_autodetect), (std::vector<uint64_t>{5 * base_timeout}));

    const Nail::Error::any error = raised([&] { device->AutoDetect({1, 2, 3}); });
    EXPECT_EQ(error.Number(), bad_parameter);
    EXPECT_EQ(error.detail, "This probe does not support passing tapology to autodetect");
    EXPECT_EQ(sent_with(id_autodetect).size(), 1u);

    // A capability of 0 counts as not having it, while 2 is accepted below, so the test is not for
    // exactly 1.
    model.capabilities = "tapology=0";
    connect();
    EXPECT_EQ(raised([&] { device->AutoDetect({1}); }).Number(), bad_parameter);

    model.capabilities = "tapology=2";
    connect();
    device->AutoDetect({1, 2, 3});
    EXPECT_EQ(payload_of(sent_with(id_autodetect).at(0)), (Bytes{1, 2, 3}));
}

TEST_F(TamselDeviceTest, TimeOutFactorsOfResetAndCacheOperationsAndTheirFields) {
    connect();
    device->Reset(target, Nail::ResetType::hard_halt, false);
    EXPECT_EQ(field32(sent_with(id_reset).at(0), 0), 3u);
    EXPECT_EQ(timeouts_of(id_reset), (std::vector<uint64_t>{10 * base_timeout}));

    // The factor agrees with the count rounded to the nearest 1024: 1535 gives 1, 1536 gives 2 and
    // 0xFFFFFFFF gives 4194304. The last case needs care for width, since the rounding would wrap
    // in 32 bits and the time-out of about 4.2e12 microseconds does not fit either.
    device->CacheOperation(target, 0x1122334455667788ull, 32, 5, 1535, 1);
    device->CacheOperation(target, 0, 32, 5, 1536, 0);
    device->CacheOperation(target, 0, 32, 5, 0xFFFFFFFF, 0);
    EXPECT_EQ(timeouts_of(id_cache_operation),
              (std::vector<uint64_t>{base_timeout, 2 * base_timeout, 4194304 * base_timeout}));
    const Bytes first = sent_with(id_cache_operation).at(0);
    EXPECT_EQ(field64(first, 0), 0x1122334455667788ull);
    EXPECT_EQ(field32(first, 8), 32u);
    EXPECT_EQ(field32(first, 12), 5u);
    EXPECT_EQ(field32(first, 16), 1535u);
    EXPECT_EQ(field32(first, 20), 1u);
    EXPECT_EQ(device->GetCommandTimeout(), base_timeout);
}

TEST_F(TamselDeviceTest, SettingsAreReadAndWrittenInTheProbesVariableOrder) {
    model.settings["Timeout Scale"] = 0x01020304;
    connect();
    EXPECT_EQ(device->ReadSetting(target, "Timeout Scale").to_uint32(), 0x01020304u);
    const Bytes read = sent_with(id_read_setting).at(0);
    EXPECT_EQ(payload_of(read),
              (Bytes{'T', 'i', 'm', 'e', 'o', 'u', 't', ' ', 'S', 'c', 'a', 'l', 'e', 0}));

    // The value 20000000 is 0x01312D00. The fields are type, size, scope and value, and the name
    // follows with its terminator: 16 + 16 + 11 bytes make the 43 of the header's size.
    device->WriteSetting(Nail::ProbeTarget(), "JTAG Clock", integer_variant(uint32_t{20000000}), 4,
                         Nail::SettingScope::core);
    // struct.pack('>HHIHHHH', 43, 10, 0, 0, 0, 0, 0) + struct.pack('>IIII', 4, 4, 2,
    // 0x01312D00) + b'JTAG Clock\0'
    EXPECT_EQ(hex(unnumbered(sent_with(id_write_setting).at(0))),
              std::string("002b000a00000000000000000000000000000004000000040000000201312d004a5441"
                          "4720436c6f636b00"));
    // Type 5 is not one the device can encode, so it is refused before anything is sent.
    EXPECT_EQ(raised([&] {
                  device->WriteSetting(target, "x", integer_variant(uint32_t{1}), 5,
                                       Nail::SettingScope::probe);
              }).Number(),
              bad_parameter);
    EXPECT_EQ(sent_with(id_write_setting).size(), 1u);

    model.endian = 0x08;
    connect();
    EXPECT_EQ(device->ReadSetting(target, "Timeout Scale").to_uint32(), 0x01020304u);
    device->WriteSetting(target, "Timeout Scale", integer_variant(uint32_t{0x0A0B0C0D}), 4,
                         Nail::SettingScope::probe);
    const Bytes write = sent_with(id_write_setting).at(0);
    // Only the value is turned round for a little-endian probe. Reading the same setting gives the
    // same number in both orders, as the model turns its reply too.
    EXPECT_EQ(Bytes(write.begin() + 28, write.begin() + 32), (Bytes{0x0D, 0x0C, 0x0B, 0x0A}));
}

TEST_F(TamselDeviceTest, ASettingReplyIsCheckedBeforeItsValueIsTaken) {
    connect();
    struct Case {
        uint32_t type;
        uint32_t size;
        std::size_t value_bytes;
        uint32_t number;
    };
    const Case cases[] = {
        {0, 0, 4, bad_parameter}, // a zero type never divides the size
        {5, 5, 5, bad_parameter}, // unknown type
        {4, 6, 6, bad_parameter}, // not a multiple of the type
        {4, 0, 0, bad_parameter}, // no value at all
        {4, 8, 2, 0x100003},      // fewer bytes than the one word it reads
    };
    for (const Case& c : cases) {
        // Captures the case by value, because the function stays in the model after the loop
        // variable has gone.
        model.answers[id_read_setting] = [c](const Bytes&) {
            Bytes p;
            put32(p, c.type);
            put32(p, c.size);
            put32(p, 0);
            // Appends filler to the 12-byte head, so that claimed size and delivered bytes can be
            // set independently of each other.
            p.resize(p.size() + c.value_bytes, 0x11);
            return p;
        };
        EXPECT_EQ(raised([&] { device->ReadSetting(target, "s"); }).Number(), c.number)
            << c.type << " " << c.size;
    }
    // One byte less than the head of type, size and the third word.
    model.answers[id_read_setting] = [](const Bytes&) { return Bytes(11, 0); };
    EXPECT_EQ(raised([&] { device->ReadSetting(target, "s"); }).Number(), 0x100003u);
}

TEST_F(TamselDeviceTest, TheSettingListReadsValuesItDoesNotCarry) {
    model.settings["Plain"] = 77;
    // A first word of 1 asks for values and 0 for the names alone. The X after the zero byte shows
    // that the text ends at the terminator, not at the end of the reply.
    model.answers[id_read_setting_list] = [](const Bytes& request) {
        const std::string text = field32(request, 0) == 1
                                     ? "Hex=0x10\n\nDec=42\nPlain\nDec=43\nBig=0x100000000\n"
                                     : "Hex\nDec\n";
        Bytes p(text.begin(), text.end());
        p.push_back(0);
        p.push_back('X');
        return p;
    };
    connect();
    const Nail::SettingMap settings = device->GetSettingList();
    ASSERT_EQ(settings.size(), 4u);
    EXPECT_EQ(settings.at("Hex").to_uint32(), 16u);
    EXPECT_TRUE(settings.at("Hex").is_uint128());
    // Dec is listed twice and the later value wins, unlike in the capabilities, where the first is
    // kept. The blank line adds no entry, and the value of Big shows that numbers are not cut to
    // 32 bits.
    EXPECT_EQ(settings.at("Dec").to_uint32(), 43u);
    EXPECT_EQ(settings.at("Big").to_uint64(), 0x100000000ull);
    EXPECT_EQ(settings.at("Plain").to_uint32(), 77u);
    EXPECT_EQ(tsl::GetTarget(sent_with(id_read_setting_list)[0].data()), Nail::TargetSelector());
    // Plain has no value in the list, so the device asks for it by a separate read, addressed to
    // the probe.
    const Bytes read = sent_with(id_read_setting).at(0);
    EXPECT_EQ(tsl::GetTarget(read.data()), Nail::ProbeTarget());

    EXPECT_EQ(device->ReadSettingList(target), "Hex\nDec\n");
    EXPECT_EQ(field32(sent_with(id_read_setting_list)[1], 0), 0u);

    model.answers[id_read_setting_list] = [](const Bytes&) {
        // Digits followed by letters are an error, not the number 12. The text has no terminator
        // either, so it ends with the reply.
        const std::string text = "Bad=12ab\n";
        return Bytes(text.begin(), text.end());
    };
    EXPECT_THROW(device->GetSettingList(), zel::large_int_bad_string_conversion_error);
}

TEST_F(TamselDeviceTest, DiagnosticFilesAreReadInChunksOfTheReceiveLimit) {
    // The device keeps 20 bytes of the limit for itself. With a limit of 20 nothing is left for
    // data, which the end of the test expects to be refused rather than to loop without progress.
    link->receive_limit = 30; // chunks of 10 bytes
    const std::string file = "0123456789abcdefghij";
    model.answers[id_read_diagnostic_file] = [&file](const Bytes& request) {
        const uint32_t offset = field32(request, 0);
        const uint32_t size = field32(request, 4);
        Bytes p;
        put32(p, static_cast<uint32_t>(file.size()));
        // substr() throws for a start beyond the end, so the offset is held to the file's size and
        // such a request gets an empty chunk.
        const std::string chunk = file.substr(std::min<std::size_t>(offset, file.size()), size);
        p.insert(p.end(), chunk.begin(), chunk.end());
        return p;
    };
    connect();
    EXPECT_EQ(device->ReadDiagnosticFile(target, "log.txt"), file);
    const std::vector<Bytes> reads = sent_with(id_read_diagnostic_file);
    // The first word of each reply gives the file's size, 20, so the device stops after the second
    // chunk without a third request to find the end.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(field32(reads[1], 0), 10u);
    EXPECT_EQ(field32(reads[1], 4), 10u);
    EXPECT_EQ(Bytes(reads[0].begin() + 24, reads[0].end()),
              (Bytes{'l', 'o', 'g', '.', 't', 'x', 't', 0}));

    model.answers[id_read_diagnostic_file] = [](const Bytes&) {
        Bytes p;
        // Claims size 0 yet delivers a chunk. The bytes that came are kept and the read ends
        // there.
        put32(p, 0);
        const std::string chunk = "0123456789";
        p.insert(p.end(), chunk.begin(), chunk.end());
        return p;
    };
    link->sent.clear();
    EXPECT_EQ(device->ReadDiagnosticFile(target, "x"), "0123456789");
    EXPECT_EQ(sent_with(id_read_diagnostic_file).size(), 1u);

    link->receive_limit = 20;
    EXPECT_EQ(raised([&] { device->ReadDiagnosticFile(target, "x"); }).Number(), bad_parameter);
}

TEST_F(TamselDeviceTest, JtagScanSplitsTheReplyAndRefusesAWrongSize) {
    model.answers[id_jtag_scan] = [](const Bytes&) { return Bytes{9, 8, 7}; };
    connect();
    // Lengths are in bits and are rounded up to bytes: 5 bits take 1 byte and 12 take 2, so a
    // reply of 3 bytes is split after the first.
    const Nail::JtagScanResult result = device->JtagScan(5, {0x1F}, 12, {0xAB, 0x0C});
    EXPECT_EQ(result.ir, (Bytes{9}));
    EXPECT_EQ(result.dr, (Bytes{8, 7}));
    const Bytes request = sent_with(id_jtag_scan).at(0);
    EXPECT_EQ(payload_of(request), (Bytes{0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 12, 0x1F, 0xAB, 0x0C}));

    // Now 5 and 8 bits need 1 + 1 bytes while the answer still has 3. Too many bytes are an error
    // here and are not dropped as in other replies, since the split would be in doubt.
    const Nail::Error::any error = raised([&] { device->JtagScan(5, {0x1F}, 8, {0xAB}); });
    EXPECT_EQ(error.Number(), bad_parameter);
    EXPECT_EQ(error.detail,
              "Reply data size of scan command is incorrect, expected 2 bytes but got 3 bytes");
}

TEST_F(TamselDeviceTest, ScanChainWordsFollowTheVariableOrder) {
    model.endian = 0x08;
    // Nine bytes are two little-endian words and one byte over, which is ignored.
    model.answers[id_probe_tdd] = [](const Bytes&) { return Bytes{1, 0, 0, 0, 2, 0, 0, 0, 3}; };
    connect();
    EXPECT_EQ(device->ProbeTDD(), (std::vector<uint32_t>{1, 2}));
    EXPECT_EQ(timeouts_of(id_probe_tdd), (std::vector<uint64_t>{5 * base_timeout}));
    device->LoadTDD({0x01020304});
    EXPECT_EQ(payload_of(sent_with(5).at(0)), (Bytes{4, 3, 2, 1}));
    EXPECT_EQ(tsl::GetTarget(sent_with(5).at(0).data()), Nail::ProbeTarget());
}

TEST_F(TamselDeviceTest, SmallProbeOperationsFillTheirFields) {
    model.answers[id_get_xq_mode] = [](const Bytes&) { return Bytes{0, 0, 0, 2}; };
    connect();
    EXPECT_EQ(device->GetXQMode(), 2u);
    device->EnableCore(target, 7);
    EXPECT_EQ(field32(sent_with(id_enable_core).at(0), 0), 7u);
    device->ResetEventHistory(target);
    // All 64 bits set, so the reset covers the complete mask.
    EXPECT_EQ(field64(sent_with(71).at(0), 0), ~uint64_t(0));
    // Contexts travel in the target's byte order, not in that of the register lists.
    EXPECT_EQ(device->RegisterFormat(Nail::CoreConfigFromEndian(0x04)).data_order, 1u);
    EXPECT_EQ(device->RegisterFormat(Nail::CoreConfigFromEndian(0x40)).data_order, 0u);
    EXPECT_EQ(device->RegisterFormat(Nail::CoreConfigFromEndian(0x00)).order_applies, 1u);

    model.answers[id_get_xq_mode] = [](const Bytes&) { return Bytes{0, 0, 2}; };
    EXPECT_EQ(raised([&] { device->GetXQMode(); }).Number(), 0x100003u);
}

// --- Caches and the TLB ---------------------------------------------------------------------

TEST_F(TamselDeviceTest, CacheDataIsLittleEndianForTheCaller) {
    // One tag word and two data words of 4 bytes, 12 bytes in all. The caller's buffer takes 8, so
    // the last word is left out, and the two that fit are turned from big-endian.
    model.answers[id_read_cache] = [](const Bytes&) {
        Bytes p;
        put32(p, 1);
        put32(p, 2);
        put32(p, 4);
        const Bytes data = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        p.insert(p.end(), data.begin(), data.end());
        return p;
    };
    connect();
    Nail::CacheFlags flags;
    flags.eva = 1;
    flags.tag_only = 1;
    Bytes buffer(8, 0);
    const Nail::CacheReadResult result =
        device->ReadCache(target, 1, 2, 3, 4, flags, buffer.data(), 8);
    EXPECT_EQ(result.tag_count, 1u);
    EXPECT_EQ(result.data_count, 2u);
    EXPECT_EQ(result.word_size, 4u);
    EXPECT_EQ(buffer, (Bytes{4, 3, 2, 1, 8, 7, 6, 5}));
    const Bytes request = sent_with(id_read_cache).at(0);
    // The flags are packed into the last byte: eva is bit 0 and tag_only bit 2, together 0x05.
    EXPECT_EQ(payload_of(request), (Bytes{0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0x05}));

    // The buffer still holds the words from the read, so writing them must undo the swap and send
    // 1 to 8 in order. The 0xDEAD has no place in the fields checked below: 6 at offset 20 is
    // followed directly by 4 at offset 24.
    device->WriteCache(target, 1, 2, 3, 4, 5, 6, 0xDEAD, 4, 1, buffer.data(), 8);
    const Bytes write = sent_with(94).at(0);
    EXPECT_EQ(Bytes(write.begin() + 48, write.end()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(field32(write, 16), 5u);
    EXPECT_EQ(field32(write, 20), 6u);
    EXPECT_EQ(field32(write, 24), 4u);
    EXPECT_EQ(write[16 + 28], 1);
}

TEST_F(TamselDeviceTest, ATlbEntryWithoutTheWidePagemaskUsesTheLegacyOne) {
    // Builds the 32-byte entry or, with wide, the 40-byte one that adds the 64-bit page mask. The
    // device tells them apart by the length of the reply.
    const auto entry = [](bool wide) {
        return [wide](const Bytes&) {
            Bytes p;
            put64(p, 1);
            put64(p, 2);
            put64(p, 3);
            put32(p, 0xF000);
            put32(p, 5);
            if (wide) {
                put64(p, 0x1234567890ull);
            }
            return p;
        };
    };
    model.answers[id_read_tlb] = entry(false);
    connect();
    Nail::TlbEntry narrow = device->ReadTLB(target, 9, 1);
    EXPECT_FALSE(narrow.has_pagemask64);
    EXPECT_EQ(narrow.pagemask, 0xF000u);
    EXPECT_EQ(narrow.guestctl1, 5u);
    EXPECT_EQ(field32(sent_with(id_read_tlb).at(0), 0), 9u);
    // In a read the last argument is the third word, at offset 8; in the write below it is the
    // second, at offset 4, because the entry starts at 8.
    EXPECT_EQ(field32(sent_with(id_read_tlb).at(0), 8), 1u);

    model.answers[id_read_tlb] = entry(true);
    const Nail::TlbEntry wide = device->ReadTLB(target, 9, 1);
    EXPECT_TRUE(wide.has_pagemask64);
    EXPECT_EQ(wide.pagemask, 0x1234567890ull);

    Nail::TlbEntry written = wide;
    // Cleared to show that the 32-bit field is filled from the wide mask and not from this member:
    // the low half of 0x1234567890 is 0x34567890.
    written.pagemask_legacy = 0;
    device->WriteTLB(target, 4, 2, written);
    const Bytes request = sent_with(id_write_tlb).at(0);
    EXPECT_EQ(field32(request, 0), 4u);
    EXPECT_EQ(field32(request, 4), 2u);
    EXPECT_EQ(field64(request, 8), 1u);
    EXPECT_EQ(field64(request, 24), 3u);
    EXPECT_EQ(field32(request, 32), 0x34567890u);
    EXPECT_EQ(field64(request, 40), 0x1234567890ull);

    model.answers[id_read_tlb] = [](const Bytes&) { return Bytes(31, 0); };
    EXPECT_EQ(raised([&] { device->ReadTLB(target, 0, 0); }).Number(), 0x100003u);
}

// --- Teams and lists in the variable order ----------------------------------------------------

TEST_F(TamselDeviceTest, TeamsAreGroupedByIdInReplyOrder) {
    model.endian = 0x08;
    model.answers[id_list_teams] = [](const Bytes&) {
        Bytes p;
        // Each row is a team id and a target in three words. In the last word 0x8000 marks a
        // context: 0x00038002 is thread 2 with context 3, whereas 4 is thread 4 with none.
        const uint32_t rows[][4] = {{7, 0, 1, 0x00038002}, {2, 1, 0, 4}, {7, 0, 2, 1}};
        for (const auto& row : rows) {
            for (uint32_t word : row) {
                put32le(p, word);
            }
        }
        p.push_back(0xFF); // a partial record is ignored
        return p;
    };
    connect();
    const Nail::TeamMap teams = device->ListTeams();
    ASSERT_EQ(teams.size(), 2u);
    EXPECT_EQ(teams.at(2), (std::vector<Nail::TargetSelector>{Nail::TargetSelector(1, 0, 4, -1)}));
    // Both targets of team 7 are kept in reply order, although a row of team 2 stands between
    // them.
    EXPECT_EQ(teams.at(7), (std::vector<Nail::TargetSelector>{Nail::TargetSelector(0, 1, 2, 3),
                                                              Nail::TargetSelector(0, 2, 1, -1)}));
}

TEST_F(TamselDeviceTest, CommandListsCarryTheirWordsInTheVariableOrder) {
    model.endian = 0x08;
    // These replies start with four bytes that the device requires even when nothing else follows;
    // the two-byte answer at the end of the test is refused.
    const auto version_only = [](const Bytes&) { return Bytes{1, 0, 0, 0}; };
    for (uint16_t id : {65, 66, 67, 69, 70}) {
        model.answers[id] = version_only;
    }
    model.answers[63] = [](const Bytes&) { return Bytes{1, 0, 0, 0, 0, 0, 0, 9}; };
    model.answers[64] = [](const Bytes&) {
        // After the first four bytes comes a big-endian count of 2, then the words in the probe's
        // little-endian order, then a spare byte that is ignored. The count does not turn with the
        // order bits, as the words do.
        return Bytes{1, 0, 0, 0, 0, 0, 0, 2, 5, 0, 0, 0, 6, 0, 0, 0, 7};
    };
    model.answers[68] = [](const Bytes&) { return Bytes{1, 0, 0, 0, 0, 0, 0, 3}; };
    connect();
    EXPECT_EQ(device->DclRunNow(target, {0x11, 0x22}, {0x33}), (std::vector<uint32_t>{5, 6}));
    const Bytes run = sent_with(64).at(0);
    // Commands and parameters form one run of words; the counts at offsets 4 and 8 tell the probe
    // where the first list ends.
    EXPECT_EQ(Bytes(run.begin() + 28, run.end()),
              (Bytes{0x11, 0, 0, 0, 0x22, 0, 0, 0, 0x33, 0, 0, 0}));
    EXPECT_EQ(field32(run, 4), 2u);
    EXPECT_EQ(field32(run, 8), 1u);
    EXPECT_EQ(device->DclSetupCommandList(target, {0x01020304}), 9u);
    const Bytes setup = sent_with(63).at(0);
    EXPECT_EQ(Bytes(setup.begin() + 24, setup.end()), (Bytes{4, 3, 2, 1}));
    device->DclRemoveCommandList(target, 4);
    EXPECT_EQ(field32(sent_with(65).at(0), 4), 4u);
    device->DclAttachCommandList(target, 4, 6);
    device->DclDetachCommandList(target, 5, 7);
    EXPECT_EQ(field32(sent_with(66).at(0), 8), 6u);
    EXPECT_EQ(field32(sent_with(67).at(0), 4), 5u);
    EXPECT_EQ(device->DclSetupTimedEvent(target, 100, 2), 3u);
    EXPECT_EQ(field32(sent_with(68).at(0), 4), 100u);
    device->DclRemoveEvent(target, 8);
    EXPECT_EQ(field32(sent_with(69).at(0), 4), 8u);
    device->DclFlushAll(target);
    EXPECT_EQ(tsl::GetTarget(sent_with(70).at(0).data()), target);

    model.answers[70] = [](const Bytes&) { return Bytes{1, 0}; };
    EXPECT_EQ(raised([&] { device->DclFlushAll(target); }).Number(), 0x100003u);
}

TEST_F(TamselDeviceTest, TraceOperationsTakeTheirReplyFields) {
    model.answers[81] = [](const Bytes&) {
        Bytes p;
        put32(p, 0xFFFFFFFF);
        // Larger than 32 bits, so a count read as one word would be noticed.
        put64(p, 0x123456789ull);
        return p;
    };
    model.answers[80] = [](const Bytes&) {
        Bytes p;
        put32(p, 16);
        put32(p, 9000);
        return p;
    };
    model.answers[82] = [](const Bytes&) {
        Bytes p;
        put64(p, 77);
        put32(p, 12);
        return p;
    };
    connect();
    const Nail::TraceState state = device->PollTrace(target);
    EXPECT_EQ(state.status, 0xFFFFFFFFu);
    EXPECT_EQ(state.data_count, 0x123456789ull);
    const Nail::TraceSetup setup = device->ConfigureTrace(target, 1, 2, 3, 4, 5, "t.bin");
    EXPECT_EQ(setup.record_size, 16u);
    EXPECT_EQ(setup.port, 9000u);
    const Bytes configure = sent_with(80).at(0);
    EXPECT_EQ(field32(configure, 12), 4u);
    EXPECT_EQ(field64(configure, 16), 5u);
    // The file name starts after four words and one 64-bit value, at payload offset 24, and
    // carries its terminator.
    EXPECT_EQ(Bytes(configure.begin() + 40, configure.end()), (Bytes{'t', '.', 'b', 'i', 'n', 0}));
    const Nail::TraceCountResult count = device->TraceCount(target, 42);
    EXPECT_EQ(count.records, 77u);
    EXPECT_EQ(count.offset, 12u);
    EXPECT_EQ(field64(sent_with(82).at(0), 0), 42u);
}

TEST_F(TamselDeviceTest, ThreadContextsBreakpointsAndContextsFillTheirFields) {
    model.answers[52] = [](const Bytes&) { return Bytes{0, 1, 3}; };
    model.answers[53] = [](const Bytes&) {
        Bytes p;
        // The reply is one word and then entries of 32 bytes: six words and a 64-bit status. The
        // 31 bytes added at the end fall one short of a second entry, so one entry is expected.
        put32(p, 0x55);
        for (uint32_t word = 1; word <= 6; ++word) {
            put32(p, word);
        }
        put64(p, 0x700000007ull);
        p.resize(p.size() + 31, 0xEE); // a partial entry is ignored
        return p;
    };
    connect();
    device->BindTC(target, 5, 0x1122334455667788ull);
    EXPECT_EQ(field32(sent_with(56).at(0), 0), 5u);
    // The 64-bit value follows the context number directly at offset 4, without padding to a
    // multiple of 8.
    EXPECT_EQ(field64(sent_with(56).at(0), 4), 0x1122334455667788ull);
    EXPECT_EQ(device->GetTCs(target), (Bytes{0, 1, 3}));

    const Nail::TCStatus status = device->GetTCStatus(target);
    EXPECT_EQ(status.mvpcontrol, 0x55u);
    ASSERT_EQ(status.entries.size(), 1u);
    EXPECT_EQ(status.entries[0].tcbind, 1u);
    EXPECT_EQ(status.entries[0].is_last_halted, 6u);
    EXPECT_EQ(status.entries[0].status, 0x700000007ull);

    device->RemoteBreakpoint(target, 2, 0x8000, 4, {1, 2, 3, 4});
    device->RemoteBreakpointClear(target, 2, 0x8000, 4, {1, 2, 3, 4});
    const std::vector<Bytes> breakpoints = sent_with(89);
    ASSERT_EQ(breakpoints.size(), 2u);
    // Setting and clearing share command 89 and differ in the second byte, 1 or 0. Length, 64-bit
    // address and the instruction bytes follow.
    EXPECT_EQ(payload_of(breakpoints[0]),
              (Bytes{2, 1, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0, 0, 0x80, 0, 1, 2, 3, 4}));
    EXPECT_EQ(breakpoints[1][17], 0);

    const Nail::TargetSelector thread(0, 0, 2, 4);
    const Bytes block = {9, 8, 7, 6, 5, 4};
    device->WriteContext(thread, 3, Nail::MessageBuffer::CopyOf(block.data(), block.size()), 0);
    const Bytes write = sent_with(44).at(0);
    EXPECT_EQ(field32(write, 4), 4u);
    EXPECT_EQ(field32(write, 8), 3u);
    // The size is a 16-bit field at payload offset 12, so the block starts at byte 30 of the
    // request, not on a word boundary.
    EXPECT_EQ(Nail::GetU16(write.data() + 28), 6u);
    EXPECT_EQ(flag_word(write), 0x0001);
    EXPECT_EQ(thread_word(write), 0x0482);
    EXPECT_EQ(Bytes(write.begin() + 30, write.end()), block);
}

TEST_F(TamselDeviceTest, TeamsFlashDevicesAndTheJtagClock) {
    model.answers[90] = [](const Bytes&) { return Bytes{0, 0, 0, 11}; };
    model.answers[97] = [](const Bytes&) {
        Bytes p;
        // A record has 64 bytes of name, address and size, 80 in all; the 79 zeros that follow do
        // not make a second one.
        put_text(p, "nor0", 64);
        put64(p, 0x1000);
        put64(p, 0x2000);
        p.resize(p.size() + 79, 0); // a partial record is ignored
        return p;
    };
    model.answers[98] = [](const Bytes&) { return Bytes{'a', '=', '1', 0, 'z'}; };
    model.settings["JTAG Clock"] = 10000000;
    connect();
    EXPECT_EQ(
        device->CreateTeam({Nail::TargetSelector(0, 1, 0, -1), Nail::TargetSelector(0, 2, 0, -1)}),
        11u);
    const Bytes team = sent_with(90).at(0);
    EXPECT_EQ(tsl::GetTarget(team.data()), Nail::TargetSelector(0, 1, 0, -1));
    // The first member goes into the header and just the second is listed, as three words.
    EXPECT_EQ(payload_of(team), (Bytes{0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0}));
    device->DeleteTeam(11);
    EXPECT_EQ(field32(sent_with(91).at(0), 0), 11u);

    tsl::flash_device_record nor;
    nor.name = "nor0";
    nor.address = 0x1000;
    nor.size = 0x2000;
    device->FlashDeviceConfigure(target, nor, "a=1");
    const Bytes configure = sent_with(96).at(0);
    EXPECT_EQ(configure[16], 'n');
    EXPECT_EQ(configure[20], 0);
    EXPECT_EQ(field64(configure, 64), 0x1000u);
    EXPECT_EQ(field64(configure, 72), 0x2000u);
    EXPECT_EQ(Bytes(configure.begin() + 96, configure.end()), (Bytes{'a', '=', '1', 0}));
    const std::vector<tsl::flash_device_record> devices = device->FlashDeviceList(target);
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].name, "nor0");
    EXPECT_EQ(devices[0].size, 0x2000u);
    // The text ends at the zero byte, so the z behind it is dropped.
    EXPECT_EQ(device->FlashDeviceSettings(target, "nor0"), "a=1");
    device->FlashDeviceRemove(target, "nor0");
    EXPECT_EQ(sent_with(99).at(0)[16], 'n');
    device->FlashDeviceCommand(target, 3, 0x10, 0x20);
    EXPECT_EQ(field32(sent_with(100).at(0), 0), 3u);
    EXPECT_EQ(field64(sent_with(100).at(0), 12), 0x20u);

    // The probe keeps its clock in Hz.
    EXPECT_EQ(device->GetJTAGClock(), 10000u);
    // Callers work in kHz and the setting is in Hz: 5000 is written as 5000000, as 10000000 was
    // read above as 10000.
    device->SetJTAGClock(5000);
    EXPECT_EQ(field32(sent_with(id_write_setting).at(0), 12), 5000000u);
}

TEST_F(TamselDeviceTest, AFirmwareImageIsSentInChunksAndTheProbeIsAskedAgainAfterwards) {
    // Four bytes of each payload hold the chunk's length, leaving 8 for the image: 20 bytes go out
    // as 8, 8 and 4.
    link->transmit_limit = 12; // 8 bytes of image a chunk
    connect();
    std::istringstream image("0123456789ABCDEFGHIJ");
    zel::null_progress silent;
    device->ReflashFirmware(image, "image.bin", silent);
    // The size is announced first, then the chunks, then the end. The probe information is read
    // last, after the one wait for the restart, so that the device knows the new firmware's
    // version.
    EXPECT_EQ(sent_ids(),
              (std::vector<uint16_t>{57, 58, 58, 58, id_flash_end, id_read_probe_info}));
    EXPECT_EQ(field32(sent_with(57).at(0), 0), 20u);
    const Bytes last = sent_with(58).at(2);
    EXPECT_EQ(field32(last, 0), 4u);
    EXPECT_EQ(Bytes(last.begin() + 20, last.end()), (Bytes{'G', 'H', 'I', 'J'}));
    EXPECT_EQ(link->reboot_waits, 1);
}

// --- Firmware -------------------------------------------------------------------------------

TEST_F(TamselDeviceTest, TheExpectedTimeOutOfFlashEndIsLoggedAsInformationAndCleared) {
    connect();
    // The probe restarts instead of answering, so silence counts as success for this one command.
    // It must neither throw nor leave the device marked as timed out, and it is logged at level
    // 20, not 40.
    link->script = {probe_action::time_out};
    zel::null_progress silent;
    device->FlashEnd(silent);
    EXPECT_FALSE(device->HasTimedOut());
    EXPECT_EQ(sent_with(id_flash_end).size(), 1u);
    EXPECT_FALSE(log_lines_with("flash_end ->", 20).empty());
    EXPECT_TRUE(log_lines_with("flash_end ->", 40).empty());

    // Ordinal 1, as the first flash_end is still on record. An error that the probe does report is
    // not swallowed along with the expected silence.
    link->errors = {{id_flash_end, 1, 2, 4}};
    EXPECT_EQ(raised([&] { device->FlashEnd(silent); }).Number(), 0x40002u);
}

TEST_F(TamselDeviceTest, AFlashEndStoppedByItsProgressIsACancelNotATimeOut) {
    connect();
    recording_progress stopping;
    stopping.go_on = false;
    EXPECT_EQ(raised([&] { device->FlashEnd(stopping); }).Number(), cancelled);
    EXPECT_FALSE(device->HasTimedOut());
    // A following command shows that the cancel left the link usable.
    model.answers[id_get_xq_mode] = [](const Bytes&) { return Bytes{0, 0, 0, 3}; };
    EXPECT_EQ(device->GetXQMode(), 3u);
}

// --- Time-outs, cancels, channels and the log ----------------------------------------------------

TEST_F(TamselDeviceTest, ATimeOutDoesNotMakeLaterOperationsFail) {
    connect();
    link->script = {probe_action::time_out};
    // The flag stays set after the error and is cleared by the next command, which first recovers
    // the link and then runs as usual. The one scripted action applies to a single exchange.
    EXPECT_EQ(raised([&] { device->GetXQMode(); }).Number(), timed_out);
    EXPECT_TRUE(device->HasTimedOut());
    model.answers[id_get_xq_mode] = [](const Bytes&) { return Bytes{0, 0, 0, 1}; };
    EXPECT_EQ(device->GetXQMode(), 1u);
    EXPECT_EQ(link->recover_calls, 1);
    EXPECT_FALSE(device->HasTimedOut());

    // A lost connection has its own number, 0x10003, and leads to a recovery before the next
    // command in the same way.
    link->script = {probe_action::drop};
    EXPECT_EQ(raised([&] { device->GetXQMode(); }).Number(), 0x10003u);
    EXPECT_EQ(device->GetXQMode(), 1u);
    EXPECT_EQ(link->recover_calls, 2);
}

TEST_F(TamselDeviceTest, ChannelReadsKeepTheBytesDrainedBeforeAFailure) {
    link->receive_limit = 8; // 4 data bytes a chunk
    model.answers[id_read_channel] = [](const Bytes& request) {
        Bytes p;
        put32(p, field32(request, 4));
        for (uint32_t i = 0; i < field32(request, 4); ++i) {
            p.push_back(static_cast<uint8_t>(0x40 + i));
        }
        return p;
    };
    // Fails the second chunk. The four bytes of the first have already left the probe's channel
    // and could not be read again, so moved has to report them although the call throws.
    link->errors = {{id_read_channel, 1, 2, 4}};
    connect();
    Bytes destination(10, 0);
    uint32_t moved = 0;
    EXPECT_EQ(
        raised([&] { device->ReadChannel(target, 3, 10, destination.data(), 0, &moved); }).Number(),
        0x40002u);
    EXPECT_EQ(moved, 4u);
    EXPECT_EQ(Bytes(destination.begin(), destination.begin() + 4), (Bytes{0x40, 0x41, 0x42, 0x43}));

    // A reply that claims more than it carries moves only what it carries.
    model.answers[id_read_channel] = [](const Bytes&) { return Bytes{0, 0, 0, 100, 1, 2, 3}; };
    EXPECT_EQ(device->ReadChannel(target, 3, 10, destination.data(), 0, &moved), 3u);
    EXPECT_EQ(moved, 3u);
    // Channel 256 is refused; a status bitmap of 32 bytes covers the channels 0 to 255.
    EXPECT_EQ(raised([&] {
                  device->ReadChannel(target, 256, 1, destination.data(), 0, &moved);
              }).Number(),
              0x110003u);

    model.answers[46] = [](const Bytes& request) {
        Bytes p;
        // The reply to a write tells how many bytes the probe took, and that is what the device
        // returns.
        put32(p, field32(request, 4));
        return p;
    };
    const Bytes source = {7, 8, 9};
    EXPECT_EQ(device->WriteChannel(target, 5, 3, source.data(), 0, &moved), 3u);
    EXPECT_EQ(moved, 3u);
    EXPECT_EQ(payload_of(sent_with(46).at(0)), (Bytes{0, 0, 0, 5, 0, 0, 0, 3, 7, 8, 9}));
}

TEST_F(TamselDeviceTest, EveryExchangeIsWrittenToTheTransactionLog) {
    connect();
    std::vector<uint8_t> buffer(8, 0);
    uint32_t done = 0;
    device->ReadMemory(target, 0, TargetAddress(0x40, TargetAddress::kind_32), 4, 2, buffer.data(),
                       done, std::nullopt, nullptr, std::nullopt);
    const std::vector<std::string> requests = log_lines_with("] read_memory(");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].find("[XQ-sim sim s1c2t3]"), std::string::npos) << requests[0];
    // Fields are logged by name as hexadecimal digits padded to their width: 8 digits for 32 bits
    // and 16 for the address.
    EXPECT_NE(requests[0].find("read_memory(guest_id=00000000, operation_count=00000000, "
                               "memory_type=00000000, asid=00000000, element_size=00000004, "
                               "element_count=00000002, address=0000000000000040)"),
              std::string::npos)
        << requests[0];
    EXPECT_EQ(log_lines_with("read_memory -> (").size(), 1u);

    // The second read is the one that fails, since the first is still on record. Its reply is
    // expected as a line at level 40.
    link->errors = {{id_read_memory, 1, 2, 4}};
    EXPECT_ANY_THROW(device->ReadMemory(target, 0, TargetAddress(0x40, TargetAddress::kind_32), 4,
                                        2, buffer.data(), done, std::nullopt, nullptr,
                                        std::nullopt));
    EXPECT_EQ(log_lines_with("read_memory -> ", 40).size(), 1u);
}

TEST_F(TamselDeviceTest, CreateTamselDeviceHandsOverAConnectedDevice) {
    // The function returns a plain pointer that the caller has to delete, so it goes straight into
    // a unique_ptr. The link is opened once, by the device's constructor, and the version is known
    // without a further call.
    std::unique_ptr<Nail::IDevice> created(Nail::CreateTamselDevice(link, log));
    EXPECT_EQ(created->GetFirmwareVersion().minor, 2u);
    EXPECT_EQ(link->opens, 1);
}

} // namespace
