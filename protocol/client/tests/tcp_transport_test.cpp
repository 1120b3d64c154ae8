#include "protocol/client/tcp_transport.h"

#include "foundation/net/tcp.h"
#include "foundation/net/udp.h"
#include "foundation/os/pipe.h"
#include "foundation/os/process.h"
#include "foundation/tests/support/descriptors.h"
#include "foundation/tests/support/python_script.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/command_logger.h"
#include "protocol/client/probe_ownership.h"
#include "protocol/client/tamsel_device.h"
#include "protocol/client/tests/support/recording_progress.h"
#include "protocol/errors/error.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;
using zel::sockets::port_number;

constexpr uint64_t second = 1000000;
const Nail::TargetSelector core0(0, 0, 0, -1);
constexpr uint64_t memory_base = 0x80000000u;

// --- Helpers ---------------------------------------------------------------------------------

struct LogLine {
    int level;
    std::string tag;
    std::string text;
};

class RecordingLogger : public zel::logger {
public:
    int level() const override { return zel::log_level::debug; }
    std::vector<LogLine> lines;

    bool Has(int level, const std::string& tag, const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(), [&](const LogLine& l) {
            return l.level == level && l.tag == tag && l.text == text;
        });
    }
    bool HasText(const std::string& text) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const LogLine& l) { return l.text == text; });
    }

protected:
    void do_log(int level, const std::string& tag, const std::string& text) override {
        lines.push_back({level, tag, text});
    }
};

// Writes down each entry of the command log as "request <name>", "reply <name>" or
// "failure <name> <number>", and each expected error as "expect <number>".
class RecordingCommandLogger : public Nail::CommandLogger {
public:
    Lines entries;

    void FlushRepeats() override {}
    void LogRequest(const Nail::CommandBase& command, int) override {
        entries.push_back("request " + command.Name());
    }
    void LogReply(const Nail::CommandBase& command, unsigned, int) override {
        entries.push_back("reply " + command.Name());
    }
    void LogFailure(const Nail::CommandBase& command, unsigned, const std::string&, uint32_t number,
                    int) override {
        entries.push_back("failure " + command.Name() + " " + Hex(number));
    }
    void ExpectError(uint32_t number) override { entries.push_back("expect " + Hex(number)); }
    void ClearExpectedErrors() override {}

private:
    static std::string Hex(uint32_t number) {
        char text[16];
        std::snprintf(text, sizeof text, "%#x", number);
        return text;
    }
};

// A test peer program on pipes: ready once it has printed "ready <port>"; it ends when this
// object goes (its standard input closes).
class PeerProcess {
public:
    PeerProcess(const char* program, const Lines& arguments)
        : process_(Start(program, arguments, input_, output_)) {
        input_.close_other();
        output_.close_other();
        output_.set_timeout(20 * second);
        const std::string ready = ReadLine();
        unsigned port = 0;
        if (std::sscanf(ready.c_str(), "ready %u", &port) != 1) {
            throw std::runtime_error("peer did not start: '" + ready + "'");
        }
        port_ = port_number(static_cast<unsigned short>(port));
    }
    ~PeerProcess() {
        input_.close();
        process_.kill();
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    port_number port() const { return port_; }
    std::string PortText() const { return std::to_string(port_.get()); }

    std::string ReadLine() {
        std::string line;
        char c = 0;
        while (output_.read_some(&c, 1) == 1) {
            if (c == '\n') {
                return line;
            }
            line += c;
        }
        throw std::runtime_error("peer printed no line; so far: '" + line + "'");
    }
    // The lines printed up to and including the first that starts with the prefix.
    Lines Until(const std::string& prefix) {
        Lines lines;
        do {
            lines.push_back(ReadLine());
        } while (lines.back().compare(0, prefix.size(), prefix) != 0);
        return lines;
    }
    // Sends a control line; returns the lines printed before its acknowledgement.
    Lines Control(const std::string& line) {
        const std::string text = line + "\n";
        input_.write(text.data(), 1, text.size());
        Lines lines = Until("ok " + line);
        lines.pop_back();
        return lines;
    }
    // Every line printed since the last look.
    Lines Events() { return Control("sync"); }

private:
    static ipc::process Start(const char* program, const Lines& arguments, ipc::write_pipe& input,
                              ipc::read_pipe& output) {
        ipc::process::argument_list command{program};
        command.insert(command.end(), arguments.begin(), arguments.end());
        return ipc::process::start(command, std::string(), ipc::environment(), &input, &output,
                                   nullptr, false);
    }

    ipc::write_pipe input_;
    ipc::read_pipe output_;
    ipc::process process_;
    port_number port_;
};

std::size_t Count(const Lines& lines, const std::string& prefix) {
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.compare(0, prefix.size(), prefix) == 0;
    }));
}

// The connect requests among the lines, as "accepted <hex>" or "refused <hex>".
Lines ConnectRequests(const Lines& lines) {
    Lines requests;
    for (const auto& line : lines) {
        if (line.compare(0, 8, "connect ") == 0) {
            requests.push_back(line.substr(8));
        }
    }
    return requests;
}

std::string HexOf(const std::string& text) {
    if (text.empty()) {
        return "-";
    }
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 0xF];
    }
    return hex;
}

// A connect request as Python's struct packs it: length 540, id 1, sequence number and target
// zero, the host identifier, the process identifier, an empty description and the flags.
std::string ExpectedConnect(const std::string& host, int64_t process, uint32_t flags) {
    std::string out = test_support::run_python(
        "import struct, sys\n"
        "b = struct.pack('>HHIHHHH256sq256sI', 540, 1, 0, 0, 0, 0, 0, sys.argv[1].encode(),\n"
        "                int(sys.argv[2]), b'', int(sys.argv[3]))\n"
        "print(b.hex())\n",
        {host, std::to_string(process), std::to_string(flags)});
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) {
        out.pop_back();
    }
    return out;
}

template <class Call>
uint32_t RaisedNumber(Call call) {
    try {
        call();
    } catch (const Nail::Error::any& error) {
        return error.Number();
    }
    return 0;
}

std::string MacText(const VrellSerialNum& identifier) {
    const auto mac = identifier.MacAddress();
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

// A port on which nothing listens: taken from the system, then let go.
port_number FreeTcpPort() {
    zel::sockets::tcp::listener listener(zel::ip_address::loopback());
    return listener.local_port();
}

// --- Options that need no connection -----------------------------------------------------------

TEST(ParseSignedIntegerTest, ReadsOptionallySignedDecimals) {
    const std::vector<std::pair<std::string, int64_t>> good = {
        {"0", 0},
        {"42", 42},
        {"-17", -17},
        {"+5", 5},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808", INT64_MIN},
    };
    for (const auto& [text, value] : good) {
        const auto parsed = Nail::ParseSignedInteger(text);
        ASSERT_TRUE(parsed.has_value()) << text;
        EXPECT_EQ(*parsed, value) << text;
    }
    for (const std::string text : {"", "-", "+", "1a", " 1", "1 ", "0x10", "--1", "1.5",
                                   "9223372036854775808", "-9223372036854775809"}) {
        EXPECT_FALSE(Nail::ParseSignedInteger(text).has_value()) << text;
    }
}

class TcpDeviceTest : public ::testing::Test {
protected:
    TcpDeviceTest() {
        setup.counter_name = "tcp_transport_test_" + test_support::unique_token();
        setup.lock_directory = scratch.path();
    }

    std::shared_ptr<Nail::TCPDevice>
    MakeConnection(const Nail::OptionMap& options, port_number port = port_number(1),
                   std::vector<zel::sockets::network_interface> interfaces = {}) {
        return std::make_shared<Nail::TCPDevice>(
            VrellSerialNum(VrellSerialNum::Quillbox, "0"),
            zel::sockets::ip_address_with_port(zel::ip_address::loopback(), port),
            std::move(interfaces), logger, options, &pool, setup);
    }

    // Starts the fake probe and connects a Tamsel device to it.
    void Connect(Nail::OptionMap options, const Lines& probe_arguments = {}) {
        StartProbe(probe_arguments);
        options.emplace("fake-ownership", owner);
        options.emplace("command-timeout", "5000");
        connection = MakeConnection(options, probe->port());
        device = std::make_unique<Nail::TamselDevice>(connection, logger, commands);
    }
    void StartProbe(const Lines& arguments = {}) {
        probe = std::make_unique<PeerProcess>(XQ_FAKE_TAMSEL_PROBE, arguments);
    }

    Nail::TamselStatus Inquire() { return device->InquiryTarget(core0, 0); }

    test_support::scratch_directory scratch;
    Nail::TCPConnectionSetup setup;
    zel::sockets::udp::allocator pool;
    RecordingLogger logger;
    std::shared_ptr<RecordingCommandLogger> commands = std::make_shared<RecordingCommandLogger>();
    const std::string owner = "Tester@Lab.Example";
    std::unique_ptr<PeerProcess> probe;
    std::shared_ptr<Nail::TCPDevice> connection;
    std::unique_ptr<Nail::TamselDevice> device;
};

TEST_F(TcpDeviceTest, PacketSizeOptionsReadAsSignedNumbersCappedAt65535) {
    struct Case {
        std::optional<std::string> text;
        uint32_t default_size;
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {std::string("70000"), 0, 65535}, {std::string("-1"), 0, 65535},
        {std::string("abc"), 4096, 4096}, {std::string(""), 0, 8192},
        {std::nullopt, 0, 8192},          {std::nullopt, 4096, 4096},
        {std::string("512"), 0, 512},     {std::string("+300"), 100, 300},
        {std::string("65535"), 0, 65535}, {std::nullopt, 100000, 65535},
    };
    for (const Case& c : cases) {
        Nail::OptionMap options;
        if (c.text) {
            options["receive-packet-size"] = *c.text;
            options["transmit-packet-size"] = *c.text;
        }
        const auto tcp = MakeConnection(options);
        const std::string what =
            c.text.value_or("(absent)") + " / " + std::to_string(c.default_size);
        EXPECT_EQ(tcp->MaxReceivePayload(c.default_size), c.expected) << what;
        EXPECT_EQ(tcp->MaxTransmitPayload(c.default_size), c.expected) << what;
    }
}

TEST_F(TcpDeviceTest, TimeoutPrefersCommandTimeoutAndNameIsTheProbeAddress) {
    const auto both =
        MakeConnection({{"command-timeout", "1500"}, {"tcp-command-timeout", "7000"}});
    EXPECT_EQ(both->GetTimeout(), 1500 * 1000u);
    const auto tcp_only = MakeConnection({{"tcp-command-timeout", "7000"}});
    EXPECT_EQ(tcp_only->GetTimeout(), 7000 * 1000u);
    const auto neither = MakeConnection({});
    EXPECT_EQ(neither->GetTimeout(), 3000 * 1000u);

    tcp_only->SetTimeout(2500 * 1000);
    EXPECT_EQ(tcp_only->Options().at("command-timeout"), "2500");
    EXPECT_EQ(tcp_only->GetTimeout(), 2500 * 1000u);

    EXPECT_EQ(neither->GetName(), "127.0.0.1");
    EXPECT_EQ(neither->GetIdentifier(), VrellSerialNum(VrellSerialNum::Quillbox, "0"));
    EXPECT_FALSE(neither->IsOpen());
}

// --- Connecting ------------------------------------------------------------------------------

class ConnectFlagsTest : public TcpDeviceTest,
                         public ::testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(ConnectFlagsTest, ConnectRequestNamesThisClientAndCarriesTheFlags) {
    const bool force = std::get<0>(GetParam());
    const bool live = std::get<1>(GetParam());
    Connect({{"force-disconnect", force ? "true" : "false"}, {"live-logging", live ? "1" : "0"}});

    const Lines connects = ConnectRequests(probe->Events());
    ASSERT_EQ(connects.size(), 1u);
    const uint32_t flags = (force ? 1u : 0u) | (live ? 2u : 0u);
    EXPECT_EQ(connects[0], "accepted " + ExpectedConnect(owner, ::getpid(), flags));
    // Later connections of this device never take the probe over.
    EXPECT_FALSE(Nail::GetForceDisconnect(connection->Options()));

    EXPECT_TRUE(connection->IsOpen());
    EXPECT_EQ(connection->GetAddress(), zel::ip_address::loopback());
    EXPECT_EQ(device->ProbeInfo().serial, "QB-FAKE-0001");
    EXPECT_EQ(device->ProbeInfo().max_transfer_size, 8192u);
    EXPECT_EQ((Lines{"request connect", "reply connect", "request read_probe_info",
                     "reply read_probe_info"}),
              commands->entries);
}

INSTANTIATE_TEST_SUITE_P(AllFlags, ConnectFlagsTest,
                         ::testing::Combine(::testing::Bool(), ::testing::Bool()));

TEST_F(TcpDeviceTest, WithoutFakeOwnershipTheOwnerIsUserAtThisHost) {
    StartProbe();
    connection = MakeConnection({}, probe->port());
    device = std::make_unique<Nail::TamselDevice>(connection, logger, commands);
    const std::string expected_owner = Nail::OwnerName({}, zel::local_host_name());
    const Lines connects = ConnectRequests(probe->Events());
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0], "accepted " + ExpectedConnect(expected_owner, ::getpid(), 0));
}

TEST_F(TcpDeviceTest, NobodyListeningRaisesNotFound) {
    connection = MakeConnection({{"tcp-connect-timeout", "2000"}}, FreeTcpPort());
    EXPECT_EQ(RaisedNumber([&] { Nail::TamselDevice d(connection, logger, commands); }), 0x10003u);
    const std::string prefix = "Error from tcp::connect: ";
    ASSERT_FALSE(logger.lines.empty());
    EXPECT_EQ(logger.lines.back().text.substr(0, prefix.size()), prefix);
    EXPECT_EQ(logger.lines.back().level, zel::log_level::info);
    EXPECT_FALSE(connection->IsOpen());
}

// --- Held probes -------------------------------------------------------------------------------

TEST_F(TcpDeviceTest, ProbeHeldByAnotherClientIsRefusedWithItsHolder) {
    StartProbe({"--held-by", "someone@elsewhere.example", "--holder-process", "4242"});
    connection = MakeConnection({{"fake-ownership", owner}}, probe->port());
    try {
        Nail::TamselDevice d(connection, logger, commands);
        FAIL() << "connected to a held probe";
    } catch (const Nail::Error::DeviceInUse& in_use) {
        EXPECT_EQ(in_use.host_identifier, "someone@elsewhere.example");
        EXPECT_EQ(in_use.process_identifier, 4242u);
    }
    EXPECT_EQ(Count(probe->Events(), "connect refused"), 1u);
    EXPECT_EQ((Lines{"request connect", "failure connect 0x30003"}), commands->entries);
    EXPECT_FALSE(connection->IsOpen());
}

TEST_F(TcpDeviceTest, HolderThatLooksLikeThisClientIsNotTakenOverUnasked) {
    // The holder names this user on one of this host's addresses.
    const std::string holder = Nail::CurrentUserName() + "@127.0.0.1";
    zel::sockets::network_interface loopback;
    loopback.host_name = "localhost";
    loopback.address = zel::ip_address::loopback();
    ASSERT_TRUE(Nail::IsOwnedByMe(holder, {loopback}));
    StartProbe({"--held-by", holder});
    connection = MakeConnection({}, probe->port(), {loopback});

    EXPECT_EQ(RaisedNumber([&] { Nail::TamselDevice d(connection, logger, commands); }), 0x30003u);
    // One connect request only: none goes out in the holder's name.
    const Lines connects = ConnectRequests(probe->Events());
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].compare(0, 8, "refused "), 0);
    EXPECT_TRUE(
        logger.HasText("The probe is held by " + holder +
                       ", which looks like this user on this host; connecting with the option "
                       "force-disconnect takes it over"));
}

TEST_F(TcpDeviceTest, ForceDisconnectTakesOverOnlyOnTheFirstConnect) {
    Connect({{"force-disconnect", "true"}}, {"--held-by", "someone@elsewhere.example"});
    Lines connects = ConnectRequests(probe->Events());
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0], "accepted " + ExpectedConnect(owner, ::getpid(), 1));

    // The other client comes back and the connection goes: the new connection asks politely.
    probe->Control("drop-now");
    probe->Control("hold someone@elsewhere.example");
    EXPECT_EQ(RaisedNumber([&] { Inquire(); }), 0x30003u);
    connects = ConnectRequests(probe->Events());
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0], "refused " + ExpectedConnect(owner, ::getpid(), 0));
}

// --- Exchanges ---------------------------------------------------------------------------------

TEST_F(TcpDeviceTest, MemoryMovesInChunksThroughTheStream) {
    Connect({{"receive-packet-size", "1000"}, {"transmit-packet-size", "600"}},
            {"--memory-size", "8192"});
    Bytes read(4096);
    uint32_t done = 0;
    device->ReadMemory(core0, 0, TargetAddress(memory_base, TargetAddress::kind_32), 4, 1024,
                       read.data(), done, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 1024u);
    for (std::size_t i = 0; i < read.size(); ++i) {
        ASSERT_EQ(read[i], static_cast<uint8_t>(i)) << i;
    }
    EXPECT_GE(Count(probe->Events(), "request 36"), 5u);

    Bytes written(3000);
    for (std::size_t i = 0; i < written.size(); ++i) {
        written[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    device->WriteMemory(core0, 0, TargetAddress(memory_base + 100, TargetAddress::kind_32), 1, 3000,
                        written.data(), done, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, 3000u);
    // The next reply arrives one byte at a time.
    probe->Control("split-next");
    Bytes back(3000);
    device->ReadMemory(core0, 0, TargetAddress(memory_base + 100, TargetAddress::kind_32), 1, 3000,
                       back.data(), done, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(back, written);
    EXPECT_EQ(Count(probe->Events(), "connect"), 0u);
}

TEST_F(TcpDeviceTest, LogRecordsReachTheLoggerEscapedBeforeTheReply) {
    Connect({{"live-logging", "true"}});
    const std::string long_source = "abcdefghijklmnopqrstuvwxyz0123456789";
    probe->Control("log 10 " + HexOf("core0") + " " + HexOf("first"));
    probe->Control("log 40 " + HexOf("\x1b[31m\n") + " " + HexOf("bad\ntext\n"));
    probe->Control("short-log");
    probe->Control("log 20 " + HexOf(long_source) + " " + HexOf("long source"));
    probe->Control("log 30 - -");

    EXPECT_EQ(Inquire().pc, 0x80001234u);

    EXPECT_TRUE(logger.Has(10, "core0", "first"));
    EXPECT_TRUE(logger.Has(40, "\\x1b[31m\\n", "bad\\ntext"));
    EXPECT_TRUE(logger.Has(20, long_source.substr(0, 31), "long source"));
    EXPECT_TRUE(logger.Has(30, "", ""));
    EXPECT_TRUE(logger.Has(
        10, "", "Ignored a log record of 40 bytes, too short to hold its source and level"));
    EXPECT_FALSE(std::any_of(logger.lines.begin(), logger.lines.end(),
                             [](const LogLine& l) { return l.tag == "short"; }));
}

TEST_F(TcpDeviceTest, MalformedLengthWordsAreErrorsAndTheNextOperationReconnects) {
    struct Case {
        std::string length;
        uint32_t number;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"8", 0x100003,
         "Received a message whose length word 8 is shorter than its 16-byte header"},
        {"0", 0x100003,
         "Received a message whose length word 0 is shorter than its 16-byte header"},
        {"4000", 0x1007f,
         "Received a message with 3984 payload bytes, more than the receive limit of 1024 "
         "bytes"},
    };
    Connect({{"receive-packet-size", "1024"}});
    for (const Case& c : cases) {
        probe->Control("length-next " + c.length);
        try {
            Inquire();
            ADD_FAILURE() << "no error for " << c.length;
        } catch (const Nail::Error::any& error) {
            EXPECT_EQ(error.Number(), c.number) << c.length;
            EXPECT_EQ(error.detail, c.detail);
        }
        EXPECT_FALSE(connection->IsOpen());
        EXPECT_EQ(Inquire().pc, 0x80001234u);
        EXPECT_EQ(Count(probe->Events(), "connect accepted"), 1u) << c.length;
    }
}

TEST_F(TcpDeviceTest, ConnectionLostAfterTheRequestIsAnErrorAndNotResent) {
    Connect({});
    probe->Control("drop-next");
    EXPECT_EQ(RaisedNumber([&] { Inquire(); }), 0x10003u);
    Lines events = probe->Events();
    EXPECT_EQ(Count(events, "request 35"), 1u);
    EXPECT_EQ(Count(events, "dropped"), 1u);
    EXPECT_FALSE(connection->IsOpen());

    // The next operation opens a new connection and sends its own request once.
    EXPECT_EQ(Inquire().pc, 0x80001234u);
    events = probe->Events();
    EXPECT_EQ(Count(events, "connect accepted"), 1u);
    EXPECT_EQ(Count(events, "request 35"), 1u);
    EXPECT_FALSE(device->HasTimedOut());
}

TEST_F(TcpDeviceTest, RequestsLeaveAtOnceOnEveryConnection) {
    // Without TCP_NODELAY a request written while the probe has not yet acknowledged the one
    // before waits for that acknowledgement, which a probe delays.
    Connect({});
    EXPECT_EQ(Inquire().pc, 0x80001234u);
    EXPECT_EQ(test_support::tcp_no_delay_by_port(probe->port().get(), true),
              std::vector<bool>({true}));
    // A connection made again after the probe dropped the first.
    probe->Control("drop-now");
    EXPECT_EQ(Inquire().pc, 0x80001234u);
    EXPECT_EQ(test_support::tcp_no_delay_by_port(probe->port().get(), true),
              std::vector<bool>({true}));
}

TEST_F(TcpDeviceTest, ConnectionDroppedWhileIdleIsMadeAnewBeforeSending) {
    Connect({});
    probe->Control("drop-now");
    EXPECT_EQ(Inquire().pc, 0x80001234u);
    const Lines events = probe->Events();
    EXPECT_EQ(Count(events, "connect accepted"), 1u);
    EXPECT_EQ(Count(events, "request 35"), 1u);
    EXPECT_TRUE(logger.Has(10, "", "TCP socket disconnected.  Attempting to reopen connection"));
}

TEST_F(TcpDeviceTest, UnansweredRequestTimesOutAndTheNextOperationReconnects) {
    Connect({});
    connection->SetTimeout(300 * 1000);
    probe->Control("silent-next");
    EXPECT_EQ(RaisedNumber([&] { Inquire(); }), 0x20003u);
    EXPECT_TRUE(device->HasTimedOut());
    EXPECT_FALSE(connection->IsOpen());

    EXPECT_EQ(Inquire().pc, 0x80001234u);
    EXPECT_FALSE(device->HasTimedOut());
    EXPECT_EQ(Count(probe->Events(), "connect accepted"), 1u);
}

// --- Reboot ------------------------------------------------------------------------------------

class RebootTest : public TcpDeviceTest {
protected:
    // The reboot wait on a clock that only sleeping moves.
    void UseFakeTime() {
        connection->SetClock([this] { return now; });
        connection->SetSleep([this](uint64_t microseconds) {
            sleeps.push_back(microseconds);
            now += microseconds == 6 * second ? search_pause_takes : microseconds;
            if (on_search_pause && microseconds == 6 * second) {
                on_search_pause();
            }
        });
    }
    Nail::OptionMap SearchOptions(port_number tcp_port) {
        return {{"search-location", "127.0.0.1"},
                {"tcp-port", std::to_string(tcp_port.get())},
                {"udp-identify-timeout", "1"},
                {"udp-identify-retries", "1"}};
    }

    uint64_t now = 1000 * second;
    // How far the clock moves in a pause between searches (a search takes time of its own).
    uint64_t search_pause_takes = 6 * second;
    std::vector<uint64_t> sleeps;
    std::function<void()> on_search_pause;
    test_support::recording_progress progress;
    // Identify requests go here, where nobody answers them.
    zel::sockets::udp::socket silent =
        zel::sockets::udp::bind(zel::ip_address::loopback(), port_number(0));
};

TEST_F(RebootTest, ConnectsAgainOnceTheProbeListensAgain) {
    setup.identify_port = silent.local_address().port;
    StartProbe({"--reboot-delay", "300"});
    Nail::OptionMap options = SearchOptions(probe->port());
    options["fake-ownership"] = owner;
    connection = MakeConnection(options, probe->port());
    device = std::make_unique<Nail::TamselDevice>(connection, logger, commands);
    UseFakeTime();

    probe->Control("reboot");
    bool ready = false;
    on_search_pause = [&] {
        if (!ready) {
            probe->Until("ready");
            ready = true;
        }
    };
    connection->WaitForReboot(*device, progress);
    if (!ready) {
        probe->Until("ready");
    }

    EXPECT_TRUE(connection->IsOpen());
    EXPECT_EQ(Inquire().pc, 0x80001234u);
    EXPECT_EQ(Count(probe->Events(), "connect accepted"), 1u);
    // A minute for the probe to go down, in one-second steps.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), second), 60);
    ASSERT_GE(progress.lines.size(), 2u);
    EXPECT_EQ(progress.lines[0].second, "Waiting for probe to shutdown");
    EXPECT_EQ(progress.lines[1].second, "Waiting for probe to restart");
    EXPECT_GE(Count(commands->entries, "expect 0x20003"), 1u);
}

TEST_F(RebootTest, GivesUpAfterEightMinutesWithAWarningEachMinute) {
    // Each failed search with its pause takes half a minute.
    search_pause_takes = 30 * second;
    setup.identify_port = silent.local_address().port;
    connection = MakeConnection(SearchOptions(FreeTcpPort()));
    UseFakeTime();
    StartProbe();
    Nail::OptionMap options = SearchOptions(probe->port());
    options["fake-ownership"] = owner;
    auto working = MakeConnection(options, probe->port());
    device = std::make_unique<Nail::TamselDevice>(working, logger, commands);

    try {
        connection->WaitForReboot(*device, progress);
        FAIL() << "the wait ended without the probe";
    } catch (const Nail::Error::any& error) {
        EXPECT_EQ(error.Number(), 0x10003u);
        EXPECT_EQ(error.detail, "The probe has not rebooted after 8m into failsafe mode");
    }
    Lines warnings;
    for (const auto& line : progress.lines) {
        if (line.first == zel::log_level::warning) {
            warnings.push_back(line.second);
        }
    }
    Lines expected;
    for (int minutes = 2; minutes <= 7; ++minutes) {
        expected.push_back("Still waiting for probe to reboot (elapsed time now " +
                           std::to_string(minutes) + "m)");
    }
    EXPECT_EQ(warnings, expected);
}

TEST_F(RebootTest, ProbeBackInFailsafeModeIsAnError) {
    const VrellSerialNum numbered(42, VrellSerialNum::Quillbox, "");
    PeerProcess udp_probe(XQ_FAKE_UDP_PROBE, {"--port", "0", "--mac", MacText(numbered)});
    setup.identify_port = udp_probe.port();
    connection = MakeConnection(SearchOptions(FreeTcpPort()));
    UseFakeTime();
    StartProbe();
    Nail::OptionMap options{{"fake-ownership", owner}};
    auto working = MakeConnection(options, probe->port());
    device = std::make_unique<Nail::TamselDevice>(working, logger, commands);

    try {
        connection->WaitForReboot(*device, progress);
        FAIL() << "a probe in failsafe mode was taken";
    } catch (const Nail::Error::any& error) {
        EXPECT_EQ(error.Number(), 0x10003u);
        EXPECT_EQ(error.detail, "The probe has booted into failsafe mode");
    }
}

// --- Transport ---------------------------------------------------------------------------------

// Stands in for the UDP transport: writes down the identifiers it is asked to connect.
class RecordingTransport : public Nail::Transport {
public:
    std::vector<VrellSerialNum> connected;

    std::vector<FoundProbe> Discover(VrellSerialNum::VrellType, const Nail::OptionMap&,
                                     zel::logger&) override {
        return {};
    }
    std::unique_ptr<Nail::IDevice> ConnectDevice(const VrellSerialNum& identifier, zel::logger&,
                                                 const Nail::OptionMap&) override {
        connected.push_back(identifier);
        return nullptr;
    }
    std::string GetConnectionInfo(const VrellSerialNum&) override { return {}; }
    bool SupportsKind(VrellSerialNum::VrellType) override { return true; }
    Nail::OptionMap DefaultOptions(const std::string&) override { return {}; }
};

TEST(TcpTransportTest, ServesQuillboxProbesOnly) {
    zel::sockets::udp::allocator pool;
    const auto transport = Nail::CreateTCPTransport(nullptr, &pool);
    for (int kind = 0; kind <= VrellSerialNum::Invalid; ++kind) {
        EXPECT_EQ(transport->SupportsKind(static_cast<VrellSerialNum::VrellType>(kind)), kind == 13)
            << kind;
    }
    RecordingLogger logger;
    EXPECT_TRUE(transport->Discover(VrellSerialNum::Quillbox, {}, logger).empty());
    EXPECT_EQ(transport->GetConnectionInfo(VrellSerialNum("Quillbox 00042")), "");
    EXPECT_EQ(transport->DefaultOptions("Quillbox 00042"), Nail::GetOptionHelpTable(13));
}

class TcpTransportConnectTest : public TcpDeviceTest {
protected:
    // A probe that answers identify requests for `numbered`, over TCP or (failsafe) UDP.
    void StartUdpProbe(bool tcp) {
        Lines arguments{"--port", "0", "--mac", MacText(numbered)};
        if (tcp) {
            arguments.push_back("--tcp");
        }
        udp_probe = std::make_unique<PeerProcess>(XQ_FAKE_UDP_PROBE, arguments);
        setup.identify_port = udp_probe->port();
        transport = std::make_unique<Nail::TCPTransport>(failsafe, &pool, setup);
    }

    const VrellSerialNum numbered{42, VrellSerialNum::Quillbox, ""};
    std::shared_ptr<RecordingTransport> failsafe = std::make_shared<RecordingTransport>();
    std::unique_ptr<PeerProcess> udp_probe;
    std::unique_ptr<Nail::TCPTransport> transport;
};

TEST_F(TcpTransportConnectTest, ProbeFoundOnTcpGetsATamselDevice) {
    StartUdpProbe(true);
    StartProbe();
    const Nail::OptionMap options{{"search-location", "127.0.0.1"},
                                  {"tcp-port", probe->PortText()},
                                  {"fake-ownership", owner}};
    const std::unique_ptr<Nail::IDevice> connected =
        transport->ConnectDevice(numbered, logger, options);
    ASSERT_NE(connected, nullptr);
    EXPECT_NE(dynamic_cast<Nail::TamselDevice*>(connected.get()), nullptr);
    EXPECT_EQ(Count(probe->Events(), "connect accepted"), 1u);
    EXPECT_TRUE(logger.Has(10, "", "Found probe at 127.0.0.1, connecting using TCP"));
    EXPECT_TRUE(failsafe->connected.empty());
}

TEST_F(TcpTransportConnectTest, ProbeInFailsafeModeGoesToUdp) {
    StartUdpProbe(false);
    const std::unique_ptr<Nail::IDevice> connected =
        transport->ConnectDevice(numbered, logger, {{"search-location", "127.0.0.1"}});
    EXPECT_EQ(connected, nullptr);
    ASSERT_EQ(failsafe->connected.size(), 1u);
    EXPECT_EQ(failsafe->connected[0], numbered);
    EXPECT_TRUE(
        logger.Has(10, "", "Found probe in failsafe mode at 127.0.0.1, connecting using UDP"));
}

TEST_F(TcpTransportConnectTest, ProbeInFailsafeModeWithATcpPortGoesToTcp) {
    StartUdpProbe(false);
    StartProbe();
    const std::unique_ptr<Nail::IDevice> connected =
        transport->ConnectDevice(numbered, logger,
                                 {{"search-location", "127.0.0.1"},
                                  {"tcp-port", probe->PortText()},
                                  {"fake-ownership", owner}});
    ASSERT_NE(connected, nullptr);
    EXPECT_TRUE(failsafe->connected.empty());
    EXPECT_EQ(Count(probe->Events(), "connect accepted"), 1u);
}

} // namespace
