#include "protocol/client/udp_transport.h"

#include "foundation/net/udp.h"
#include "foundation/net/wait.h"
#include "foundation/os/pipe.h"
#include "foundation/os/process.h"
#include "foundation/tests/support/forked_child.h"
#include "foundation/tests/support/scratch_directory.h"
#include "protocol/client/tests/support/recording_progress.h"
#include "protocol/client/tests/support/scripted_transport.h"
#include "protocol/client/tests/support/test_device.h"
#include "protocol/client/tests/support/usage_sandbox.h"
#include "protocol/client/xq_device.h"
#include "protocol/errors/error.h"
#include "protocol/messages/xq_identity_commands.h"
#include "testing/fake_udp_probe/fake_udp_probe_process.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using zel::sockets::ip_address_with_port;
using zel::sockets::port_number;

const VrellSerialNum::MacBytes test_mac{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};

Bytes Hex(const std::string& text) {
    Bytes out;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
    }
    return out;
}

// A socket on the loopback address standing in for the probe.
struct Peer {
    zel::sockets::udp::bound_socket bound =
        zel::sockets::udp::bind_any_port(zel::ip_address::loopback());
    ip_address_with_port where() const {
        return ip_address_with_port(zel::ip_address::loopback(), bound.port);
    }
    Bytes Receive(ip_address_with_port& sender) {
        Bytes area(70000);
        area.resize(bound.socket.receive_from(area.data(), area.size(), 0, sender));
        return area;
    }
    void Send(const Bytes& bytes, const ip_address_with_port& to) {
        bound.socket.send_to(bytes.data(), bytes.size(), 0, to);
    }
    // Datagrams already queued, without waiting.
    std::size_t CountQueued() {
        std::size_t count = 0;
        Bytes area(70000);
        while (zel::sockets::is_readable(bound.socket)) {
            bound.socket.receive_from(area.data(), area.size(), MSG_DONTWAIT);
            ++count;
        }
        return count;
    }
};

Nail::OptionMap Timing(uint64_t command_timeout, uint64_t retry_time) {
    Nail::OptionMap options;
    Nail::SetCommandTimeout(options, command_timeout);
    Nail::SetUdpRetryTime(options, retry_time);
    return options;
}

zel::sockets::udp::socket ClientSocket() {
    return std::move(zel::sockets::udp::bind_any_port(zel::ip_address::loopback()).socket);
}

// A reply datagram to the request: its header with the given type and sequence word, then body.
Bytes ReplyFor(const Bytes& request, uint16_t type, uint16_t sequence, const Bytes& body) {
    Bytes reply(request.begin(), request.begin() + 12);
    reply[2] = static_cast<uint8_t>(type >> 8);
    reply[3] = static_cast<uint8_t>(type);
    reply[8] = static_cast<uint8_t>(sequence >> 8);
    reply[9] = static_cast<uint8_t>(sequence);
    reply.insert(reply.end(), body.begin(), body.end());
    return reply;
}

uint32_t NumberOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Nail::Error::any& error) {
        return error.Number();
    }
    return 0;
}

TEST(UdpHeader, MatchesPackedBytes) {
    // struct.pack('>HH4sH2s', 0x5851, 1, mac[:4], 0x1234, mac[4:])
    const auto header = Nail::BuildUDPHeader(1, 0x1234, test_mac);
    EXPECT_EQ(Bytes(header.begin(), header.end()), Hex("585100010011223312344455"));
}

TEST(UdpManagementRequest, OwnerFieldOnlyForNonVrellProbes) {
    // struct.pack('>HH4sH2s', 0x5851, 4, mac[:4], 0, mac[4:])
    const Bytes header = Hex("585100040011223300004455");
    EXPECT_EQ(Nail::BuildManagementRequest(4, test_mac, VrellSerialNum::Vrell, "me@host"), header);

    const Bytes request = Nail::BuildManagementRequest(4, test_mac, 2, "me@host");
    ASSERT_EQ(request.size(), 268u);
    EXPECT_EQ(Bytes(request.begin(), request.begin() + 12), header);
    EXPECT_EQ(std::string(request.begin() + 12, request.begin() + 19), "me@host");
    EXPECT_TRUE(std::all_of(request.begin() + 19, request.end(), [](uint8_t b) { return b == 0; }));

    const Bytes longer = Nail::BuildManagementRequest(1, test_mac, 3, std::string(300, 'x'));
    ASSERT_EQ(longer.size(), 268u);
    EXPECT_EQ(std::string(longer.begin() + 12, longer.end()), std::string(256, 'x'));
}

TEST(UdpExchange, UnansweredRequestIsSentMaxRetriesTimes) {
    Peer peer;
    auto socket = ClientSocket();
    const auto header = Nail::BuildUDPHeader(6, 7, test_mac);
    const Bytes request(header.begin(), header.end());
    Bytes reply;
    uint32_t retries = 0;
    test_support::recording_progress progress;
    const uint32_t number = NumberOf([&] {
        Nail::UDPExchange(socket, request, reply, 100, Timing(10000, 1000), progress, retries,
                          peer.where(), "probe", nullptr);
    });
    EXPECT_EQ(number, 0x20003u);
    EXPECT_EQ(retries, 10u);
    EXPECT_EQ(peer.CountQueued(), 10u);
}

TEST(UdpExchange, StoppedProgressEndsAtOnce) {
    Peer peer;
    auto socket = ClientSocket();
    const auto header = Nail::BuildUDPHeader(6, 7, test_mac);
    Bytes reply;
    uint32_t retries = 0;
    test_support::recording_progress progress;
    progress.go_on = false;
    EXPECT_EQ(NumberOf([&] {
                  Nail::UDPExchange(socket, Bytes(header.begin(), header.end()), reply, 100,
                                    Timing(10000, 1000), progress, retries, peer.where(), "probe",
                                    nullptr);
              }),
              0x20003u);
    EXPECT_EQ(peer.CountQueued(), 0u);
}

TEST(UdpExchange, AcceptsOnlyTheProbesMatchingReply) {
    Peer peer;
    Peer stranger;
    auto socket = ClientSocket();
    const auto header = Nail::BuildUDPHeader(6, 0x0102, test_mac);
    const Bytes request(header.begin(), header.end());
    const Bytes good = ReplyFor(request, 6, 0x0102, {1, 2, 3});
    std::thread probe([&] {
        ip_address_with_port client;
        const Bytes got = peer.Receive(client);
        EXPECT_EQ(got, request);
        stranger.Send(good, client);                               // right bytes, wrong sender
        peer.Send(Bytes(good.begin(), good.begin() + 11), client); // shorter than a header
        peer.Send(ReplyFor(request, 6, 0x0103, {9}), client);      // another request's reply
        peer.Send(good, client);
    });
    Bytes reply;
    uint32_t retries = 0;
    test_support::recording_progress progress;
    Nail::UDPExchange(socket, request, reply, 100, Timing(20000000, 10000000), progress, retries,
                      peer.where(), "probe", nullptr);
    probe.join();
    EXPECT_EQ(reply, good);
    EXPECT_EQ(progress.percent, 100);
}

TEST(UdpExchange, ForcedDisconnectEndsTheExchange) {
    Peer peer;
    auto socket = ClientSocket();
    const auto header = Nail::BuildUDPHeader(6, 5, test_mac);
    const Bytes request(header.begin(), header.end());
    std::thread probe([&] {
        ip_address_with_port client;
        peer.Receive(client);
        peer.Send(ReplyFor(request, 8, 0, {}), client);
    });
    Bytes reply;
    uint32_t retries = 0;
    test_support::recording_progress log;
    EXPECT_EQ(NumberOf([&] {
                  Nail::UDPExchange(socket, request, reply, 100, Timing(20000000, 10000000), log,
                                    retries, peer.where(), "probe", &log);
              }),
              0x30003u);
    probe.join();
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().second, "Received FORCED_DISCONNECT from probe");
}

TEST(UdpExchange, FailedSendsCountTwice) {
    auto socket = ClientSocket();
    const auto header = Nail::BuildUDPHeader(6, 5, test_mac);
    Bytes reply;
    uint32_t retries = 0;
    test_support::recording_progress log;
    // Port 0 cannot be sent to.
    const ip_address_with_port nowhere(zel::ip_address::loopback(), port_number(0));
    try {
        Nail::UDPExchange(socket, Bytes(header.begin(), header.end()), reply, 100,
                          Timing(10000, 1000), log, retries, nowhere, "probe", &log);
        FAIL() << "no error";
    } catch (const Nail::Error::any& error) {
        EXPECT_EQ(error.Number(), 0x20003u);
        EXPECT_NE(std::string(error.what()).find("after 10 retries"), std::string::npos);
    }
    std::size_t send_failures = 0;
    for (const auto& line : log.lines) {
        send_failures += line.second.find("send_ex: ") != std::string::npos;
    }
    EXPECT_EQ(send_failures, 5u);
}

TEST(UdpExchange, FailedSendToUnsetAddressIsRaised) {
    auto socket = ClientSocket();
    const auto header = Nail::BuildUDPHeader(6, 5, test_mac);
    Bytes reply;
    uint32_t retries = 0;
    test_support::recording_progress log;
    const ip_address_with_port unset(zel::ip_address::any(), port_number(0));
    EXPECT_EQ(NumberOf([&] {
                  Nail::UDPExchange(socket, Bytes(header.begin(), header.end()), reply, 100,
                                    Timing(10000, 1000), log, retries, unset, "probe", &log);
              }),
              0x10004u);
    ASSERT_FALSE(log.lines.empty());
    EXPECT_NE(log.lines.back().second.find("waiting for a DHCP response"), std::string::npos);
}

struct PortGrantCase {
    uint16_t status;
    std::string owner;
    uint32_t number;
};

TEST(GetConnectionPort, ReadsEachStatus) {
    const PortGrantCase cases[] = {
        {2, "", 0},
        {3, "someone@far-away-host.invalid", 0x30003},
        {9, "", 0x50003},
        {7, "", 0x30003},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Peer peer;
        auto socket = ClientSocket();
        Nail::UDPIdentity identity{
            FoundProbe{VrellSerialNum::FromMacAddress(test_mac), zel::ip_address::loopback(), 0},
            "thishost"};
        Bytes request;
        std::thread probe([&] {
            ip_address_with_port client;
            request = peer.Receive(client);
            Bytes body(256, 0);
            std::copy(c.owner.begin(), c.owner.end(), body.begin());
            peer.Send(ReplyFor(request, c.status, 4567, body), client);
        });
        test_support::recording_progress log;
        port_number port(0);
        Nail::OptionMap options = Timing(20000000, 10000000);
        try {
            port = Nail::GetConnectionPort({}, options, identity, log, socket, peer.bound.port);
            EXPECT_EQ(c.number, 0u);
            EXPECT_EQ(port, port_number(4567));
        } catch (const Nail::Error::DeviceInUse& in_use) {
            EXPECT_EQ(c.number, 0x30003u);
            EXPECT_EQ(in_use.host_identifier, c.owner);
        } catch (const Nail::Error::any& error) {
            EXPECT_EQ(error.Number(), c.number);
            EXPECT_NE(c.status, 3);
        }
        probe.join();
        ASSERT_GE(request.size(), 12u);
        EXPECT_EQ(request[2] << 8 | request[3], 1);
    }
}

// The fake probe program, on the loopback address at a port of the system's choice; it ends
// when this object goes (its standard input closes).
class FakeProbeProcess : public xq_testing::FakeUdpProbeProcess {
public:
    explicit FakeProbeProcess(const std::vector<std::string>& arguments)
        : FakeUdpProbeProcess(LoopbackCommand(XQ_FAKE_UDP_PROBE, arguments)) {}
};

using test_support::UsageSandbox;

Nail::UDPIdentity ZazIdentity() {
    return Nail::UDPIdentity{FoundProbe{VrellSerialNum::FromNumber(VrellSerialNum::ZaZez, 42),
                                        zel::ip_address::loopback(), 0},
                             "thishost"};
}

TEST(FakeProbeManagement, GrantsThePortItWasGiven) {
    FakeProbeProcess probe({"--grant-port", "4321"});
    auto socket = ClientSocket();
    test_support::recording_progress log;
    EXPECT_EQ(Nail::GetConnectionPort({}, Timing(20000000, 1000000), ZazIdentity(), log, socket,
                                      probe.port()),
              port_number(4321));
}

TEST(FakeProbeManagement, HeldProbeRefusesUntilForceDisconnected) {
    FakeProbeProcess probe({"--holder", "someone@far-away-host.invalid"});
    auto socket = ClientSocket();
    test_support::recording_progress log;
    try {
        Nail::GetConnectionPort({}, Timing(20000000, 1000000), ZazIdentity(), log, socket,
                                probe.port());
        FAIL() << "no error";
    } catch (const Nail::Error::DeviceInUse& in_use) {
        EXPECT_EQ(in_use.host_identifier, "someone@far-away-host.invalid");
    }
    Nail::UDPTransport transport({}, probe.port());
    transport.ForceDisconnect(ZazIdentity().probe, Timing(20000000, 1000000));
}

// A device to hand to the connection's operations, which do not use it.
struct SpareDevice {
    SpareDevice()
        : counter("NailSequenceNumTest_" + test_support::unique_token()),
          device(std::make_shared<test_support::scripted_transport>(log, Nail::OptionMap{}, counter,
                                                                    locks.path()),
                 log) {}
    ~SpareDevice() {
        ::shm_unlink(("/" + zel::ipc::qualified_name(counter + "_sharedmem")).c_str());
    }
    test_support::recording_progress log;
    test_support::scratch_directory locks;
    std::string counter;
    test_support::test_device device;
};

std::string MacText(const VrellSerialNum& identifier) {
    const auto mac = identifier.MacAddress();
    char text[18];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2],
                  mac[3], mac[4], mac[5]);
    return text;
}

// The device asks, in order: the padded identity request (session datagram 1), a large
// diagnostic-file read (2), read_version (3), read_console_config (4), write_memory (5, its reply
// lost, so 6 is the same request again), read_memory (7, answered twice), read_memory (8), and
// the disconnect (9).
TEST(UdpTransportEndToEnd, MemoryThroughLostAndRepeatedReplies) {
    const VrellSerialNum identifier("ZA-zez 42");
    FakeProbeProcess probe(
        {"--mac", MacText(identifier), "--session", "--drop", "5", "--duplicate", "7"});
    Nail::UDPTransport transport({}, probe.port());
    UsageSandbox usage;
    transport.SetUsagePlace(usage.place);
    Nail::OptionMap options = Timing(20000000, 200000);
    Nail::SetSearchLocation(options, "127.0.0.1");
    test_support::recording_progress log;
    std::unique_ptr<Nail::IDevice> device = transport.ConnectDevice(identifier, log, options);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetIdentifier(), identifier);

    const Nail::TargetSelector core(0, 0, 0, -1);
    const Bytes written = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04};
    uint32_t done = 0;
    device->WriteMemory(core, 0, TargetAddress(0x100, 0), 1, static_cast<uint32_t>(written.size()),
                        written.data(), done, std::nullopt, nullptr, std::nullopt);
    EXPECT_EQ(done, written.size());

    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        Bytes read(written.size() + 2, 0x55);
        device->ReadMemory(core, 0, TargetAddress(0xFF, 0), 1, static_cast<uint32_t>(read.size()),
                           read.data(), done, std::nullopt, nullptr, std::nullopt);
        EXPECT_EQ(done, read.size());
        Bytes expected = {0x00};
        expected.insert(expected.end(), written.begin(), written.end());
        expected.push_back(0x00);
        EXPECT_EQ(read, expected);
    }
    device.reset();
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().second, "DISCONNECT_SERVER completed successfully");

    // What the probe did with each session datagram, the last being the disconnect.
    std::vector<std::string> session;
    while (session.size() < 9) {
        const std::string line = probe.ReadLine();
        if (line.empty()) {
            break;
        }
        if (line.rfind("session ", 0) == 0) {
            session.push_back(line.substr(0, line.find(' ', 8)));
        }
    }
    const std::vector<std::string> expected = {
        "session answered",   "session answered", "session answered",
        "session answered",   "session dropped",  "session answered",
        "session duplicated", "session answered", "session released"};
    EXPECT_EQ(session, expected);
}

// The probe's session lines up to and including the first disconnect request it answered.
std::vector<std::string> SessionUntilReleased(FakeProbeProcess& probe) {
    std::vector<std::string> session;
    for (;;) {
        const std::string line = probe.ReadLine();
        if (line.empty()) {
            return session;
        }
        if (line.rfind("session ", 0) == 0) {
            session.push_back(line.substr(0, line.find(' ', 8)));
            if (session.back() == "session released") {
                return session;
            }
        }
    }
}

TEST(UdpTransportEndToEnd, OnlyTheLastConnectionToAProbeDisconnects) {
    const VrellSerialNum identifier("ZA-zez 42");
    FakeProbeProcess probe({"--mac", MacText(identifier), "--session"});
    UsageSandbox usage;
    Nail::UDPTransport transport({}, probe.port());
    transport.SetUsagePlace(usage.place);
    Nail::OptionMap options = Timing(20000000, 200000);
    Nail::SetSearchLocation(options, "127.0.0.1");
    test_support::recording_progress first_log;
    test_support::recording_progress second_log;
    std::unique_ptr<Nail::IDevice> first = transport.ConnectDevice(identifier, first_log, options);
    std::unique_ptr<Nail::IDevice> second =
        transport.ConnectDevice(identifier, second_log, options);

    first.reset();
    ASSERT_FALSE(first_log.lines.empty());
    EXPECT_EQ(first_log.lines.back().second,
              "DISCONNECT_SERVER skipped due to lock not being released.");
    // The remaining connection still reaches the probe.
    EXPECT_NO_THROW(second->InquiryTarget(Nail::TargetSelector(0, 0, 0, -1), 0));
    second.reset();
    EXPECT_EQ(second_log.lines.back().second, "DISCONNECT_SERVER completed successfully");

    const std::vector<std::string> session = SessionUntilReleased(probe);
    ASSERT_FALSE(session.empty());
    EXPECT_EQ(session.back(), "session released");
    EXPECT_EQ(std::count(session.begin(), session.end(), "session released"), 1);
}

TEST(UdpTransportEndToEnd, ConnectionOfAnotherProcessKeepsTheProbeConnected) {
    const VrellSerialNum identifier("ZA-zez 42");
    FakeProbeProcess probe({"--mac", MacText(identifier), "--session"});
    UsageSandbox usage;
    Nail::OptionMap options = Timing(20000000, 200000);
    Nail::SetSearchLocation(options, "127.0.0.1");
    auto connect = [&](zel::logger& log) {
        auto transport = std::make_unique<Nail::UDPTransport>(
            std::vector<zel::sockets::network_interface>{}, probe.port());
        transport->SetUsagePlace(usage.place);
        std::unique_ptr<Nail::IDevice> device = transport->ConnectDevice(identifier, log, options);
        return std::make_pair(std::move(transport), std::move(device));
    };
    test_support::forked_child other([&](test_support::child_side& side) {
        test_support::recording_progress log;
        auto connection = connect(log);
        side.send("connected");
        side.wait_for_release();
        connection.second.reset();
        side.send(log.lines.back().second);
    });
    ASSERT_EQ(other.receive(), "connected");
    test_support::recording_progress log;
    auto mine = connect(log);
    other.release();
    EXPECT_EQ(other.receive(), "DISCONNECT_SERVER skipped due to lock not being released.");
    EXPECT_EQ(other.wait(), 0);
    mine.second.reset();
    EXPECT_EQ(log.lines.back().second, "DISCONNECT_SERVER completed successfully");
    EXPECT_EQ(SessionUntilReleased(probe).back(), "session released");
}

TEST(UdpTransportEndToEnd, LateReplyIsIgnoredAndForcedDisconnectEndsTheCommand) {
    const VrellSerialNum identifier("ZA-zez 42");
    // read_version (3) answered late, so its repeat (4) brings both replies; then read_memory
    // (6, after read_console_config) is answered by a forced disconnect.
    FakeProbeProcess probe(
        {"--mac", MacText(identifier), "--session", "--late", "3", "--force-disconnect", "6"});
    Nail::UDPTransport transport({}, probe.port());
    UsageSandbox usage;
    transport.SetUsagePlace(usage.place);
    Nail::OptionMap options = Timing(20000000, 200000);
    Nail::SetSearchLocation(options, "127.0.0.1");
    test_support::recording_progress log;
    std::unique_ptr<Nail::IDevice> device = transport.ConnectDevice(identifier, log, options);
    const Nail::TargetSelector core(0, 0, 0, -1);
    uint8_t byte = 0;
    uint32_t done = 0;
    EXPECT_EQ(NumberOf([&] {
                  device->ReadMemory(core, 0, TargetAddress(0, 0), 1, 1, &byte, done, std::nullopt,
                                     nullptr, std::nullopt);
              }),
              0x30003u);
    EXPECT_EQ(done, 0u);
}

bool Logged(const test_support::recording_progress& log, const std::string& text) {
    for (const auto& line : log.lines) {
        if (line.second == text) {
            return true;
        }
    }
    return false;
}

TEST(UdpTransportEndToEnd, OpenFindsWhatSizesGetThrough) {
    struct {
        const char* what;
        const char* largest_datagram;
        const char* send_option; // "" leaves it to the probe
        const char* receive_option;
        std::vector<std::string> logged;
        std::size_t payload_limit;
    } cases[] = {
        {"all sizes pass",
         "65535",
         "",
         "",
         {"Large Packet Fragmentation Support Transmit=enabled, Receive=enabled"},
         8192},
        {"large datagrams lost",
         "1100",
         "",
         "",
         {"Large Packet Fragmentation Support Transmit=disabled, Receive=disabled"},
         1068},
        {"options decide",
         "1100",
         "false",
         "false",
         {"Large Packet Fragmentation Support Transmit Overridden=disabled",
          "Large Packet Fragmentation Support Receive Overridden=disabled",
          "Large Packet Fragmentation Support Transmit=disabled, Receive=disabled"},
         1068},
    };
    const VrellSerialNum identifier("ZA-zez 42");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeProbeProcess probe(
            {"--mac", MacText(identifier), "--session", "--largest-datagram", c.largest_datagram});
        Nail::UDPTransport transport({}, probe.port());
        UsageSandbox usage;
        transport.SetUsagePlace(usage.place);
        Nail::OptionMap options = Timing(2000000, 100000);
        Nail::SetSearchLocation(options, "127.0.0.1");
        if (*c.send_option) {
            options[Nail::Options::UdpPermitFragmentedSendPackets.name] = c.send_option;
        }
        if (*c.receive_option) {
            options[Nail::Options::UdpPermitFragmentedRecvPackets.name] = c.receive_option;
        }
        test_support::recording_progress log;
        const auto connection = transport.CreateConnection(
            FoundProbe{identifier, zel::ip_address::loopback(), 0}, options, log);
        std::unique_ptr<Nail::IDevice> device(Nail::CreateXQDevice(connection, log));
        for (const std::string& text : c.logged) {
            EXPECT_TRUE(Logged(log, text)) << text;
        }
        EXPECT_EQ(connection->MaxTransmitPayload(0), c.payload_limit);
        EXPECT_EQ(connection->MaxReceivePayload(0), c.payload_limit);
        // The probes' time-outs do not count against the connection.
        EXPECT_FALSE(connection->HasTimedOut());
    }
}

// Reboot waits run on a clock that only the pauses move.
struct VirtualTime {
    uint64_t now = 0;
    void Apply(Nail::UDPConnection& connection) {
        connection.SetClock([this] { return now; });
        connection.SetSleep([this](uint64_t microseconds) { now += microseconds; });
    }
};

TEST(UdpTransportEndToEnd, WaitForRebootReconnectsToTheReturnedProbe) {
    const VrellSerialNum identifier("ZA-zez 42");
    FakeProbeProcess probe({"--mac", MacText(identifier), "--session"});
    Nail::UDPTransport transport({}, probe.port());
    UsageSandbox usage;
    transport.SetUsagePlace(usage.place);
    Nail::OptionMap options = Timing(2000000, 100000);
    Nail::SetSearchLocation(options, "127.0.0.1");
    test_support::recording_progress log;
    const auto connection = transport.CreateConnection(
        FoundProbe{identifier, zel::ip_address::loopback(), 0}, options, log);
    std::unique_ptr<Nail::IDevice> device(Nail::CreateXQDevice(connection, log));
    VirtualTime time;
    time.Apply(*connection);
    const port_number first_port = connection->Endpoint().port;

    test_support::recording_progress progress;
    connection->WaitForReboot(*device, progress);
    EXPECT_EQ(time.now, 5000000u);
    EXPECT_TRUE(Logged(progress, "Waiting for probe to shutdown"));
    EXPECT_TRUE(Logged(progress, "Waiting for probe to restart"));
    EXPECT_EQ(connection->Endpoint().port, first_port); // the fake grants one port only
    EXPECT_EQ(connection->GetIdentifier(), identifier);
    EXPECT_TRUE(connection->TransmitFragmentation());
}

TEST(UdpTransportEndToEnd, WaitForRebootGivesUpAfterThreeMinutes) {
    Peer silent; // never answers the search
    test_support::recording_progress log;
    Nail::OptionMap options = Timing(2000000, 100000);
    Nail::SetSearchLocation(options, "127.0.0.1");
    options[Nail::Options::UdpIdentifyTimeout.name] = "1";
    options[Nail::Options::UdpIdentifyRetries.name] = "1";
    // Each pass of the search also broadcasts and waits for answers on the real clock (the
    // virtual one the passes are counted by does not move meanwhile): no answer comes.
    options[Nail::Options::UdpBroadcastTimeout.name] = "1";
    const VrellSerialNum identifier("ZA-zez 42");
    Nail::UDPConnection connection(
        log, options, silent.where(),
        Nail::UDPIdentity{FoundProbe{identifier, zel::ip_address::loopback(), 0}, "thishost"},
        ClientSocket(), nullptr, silent.bound.port);
    connection.SetTimedOut(true);
    VirtualTime time;
    time.Apply(connection);
    SpareDevice spare;
    test_support::recording_progress progress;
    try {
        connection.WaitForReboot(spare.device, progress);
        FAIL() << "no error";
    } catch (const Nail::Error::any& error) {
        EXPECT_EQ(error.Number(), 0x10003u);
        EXPECT_NE(std::string(error.what())
                      .find("The probe has not rebooted after 3m into failsafe mode"),
                  std::string::npos);
    }
    std::vector<std::string> warnings;
    for (const auto& line : progress.lines) {
        if (line.first == zel::log_level::warning && line.second.rfind("Still waiting", 0) == 0) {
            warnings.push_back(line.second);
        }
    }
    // Passes every 6 s from 5 s on: the first after more than 65 s is at 71 s, the first after
    // more than 125 s at 131 s.
    const std::vector<std::string> expected = {
        "Still waiting for probe to reboot (elapsed time now 1m)",
        "Still waiting for probe to reboot (elapsed time now 2m)"};
    EXPECT_EQ(warnings, expected);
}

TEST(UdpReplyMessage, HandsOnExactlyWhatArrived) {
    const Bytes header = Hex("585100060011223300014455");
    // An xq message header claiming 4 payload bytes, then the 4 bytes.
    Bytes whole = header;
    const Bytes message = {0x05, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,
                           0x00, 0x00, 0x04, 0xAA, 0xBB, 0xCC, 0xDD};
    whole.insert(whole.end(), message.begin(), message.end());
    Nail::MessageBuffer got = Nail::UDPReplyMessage(whole, "probe");
    EXPECT_EQ(Bytes(got.data(), got.data() + got.size()), message);

    EXPECT_EQ(Nail::UDPReplyMessage(header, "probe").size(), 0);

    Bytes cut = whole;
    cut.pop_back();
    EXPECT_EQ(NumberOf([&] { Nail::UDPReplyMessage(cut, "probe"); }), 0x30003u);
    EXPECT_EQ(NumberOf([&] { Nail::UDPReplyMessage(Bytes(11, 0), "probe"); }), 0x30003u);
}

TEST(UsageTableName, IsPerUser) {
    EXPECT_EQ(Nail::UsageTableName(), "XQs_" + std::to_string(::geteuid()));
}

TEST(MachineLockName, IsPerUser) {
    EXPECT_EQ(Nail::MachineLockName(), "NailLock_" + std::to_string(::geteuid()));
}

class UdpConnectionTest : public ::testing::Test {
protected:
    std::unique_ptr<Nail::UDPConnection> Connect(const ip_address_with_port& endpoint,
                                                 const Nail::OptionMap& options) {
        Nail::UDPIdentity identity{FoundProbe{probe_identifier, endpoint.address, 0}, "thishost"};
        return std::make_unique<Nail::UDPConnection>(log, options, endpoint, identity,
                                                     ClientSocket(), nullptr);
    }
    test_support::recording_progress log;
    const VrellSerialNum probe_identifier = VrellSerialNum::FromNumber(VrellSerialNum::ZaZez, 42);
};

TEST_F(UdpConnectionTest, SendNoReplyReportsFailureAfterTenAttempts) {
    auto connection = Connect(ip_address_with_port(zel::ip_address::loopback(), port_number(0)),
                              Timing(10000, 1000));
    connection->SetTimedOut(true); // nothing to disconnect from
    Nail::Command<xq::read_product_id> command;
    uint32_t retries = 0;
    test_support::recording_progress send_log;
    EXPECT_EQ(NumberOf([&] { connection->SendNoReply(command, retries, send_log); }), 0x10004u);
    ASSERT_EQ(send_log.lines.size(), 10u);
    EXPECT_EQ(send_log.lines.back().first, zel::log_level::warning);
}

TEST_F(UdpConnectionTest, SendNoReplySendsTheCommandDatagram) {
    Peer peer;
    auto connection = Connect(peer.where(), Timing(10000, 1000));
    connection->SetTimedOut(true);
    Nail::Command<xq::read_product_id> command;
    uint32_t retries = 0;
    connection->SendNoReply(command, retries, log);
    ip_address_with_port client;
    const Bytes got = peer.Receive(client);
    const Nail::MessageBuffer message = command.RequestBuffer();
    ASSERT_EQ(got.size(), 12u + static_cast<std::size_t>(message.size()));
    const auto mac = probe_identifier.MacAddress();
    ASSERT_NE(mac, VrellSerialNum::MacBytes{});
    EXPECT_EQ(Bytes(got.begin(), got.begin() + 4), Hex("58510006"));
    EXPECT_EQ(Bytes(got.begin() + 4, got.begin() + 8), Bytes(mac.begin(), mac.begin() + 4));
    EXPECT_EQ(Bytes(got.begin() + 10, got.begin() + 12), Bytes(mac.begin() + 4, mac.end()));
    EXPECT_EQ(got[8] << 8 | got[9], static_cast<int>(command.SequenceNumber() & 0xFFFF));
    EXPECT_EQ(Bytes(got.begin() + 12, got.end()),
              Bytes(message.data(), message.data() + message.size()));
}

TEST_F(UdpConnectionTest, ClosingSendsDisconnectUnlessTimedOut) {
    Peer peer;
    auto connection = Connect(peer.where(), Timing(20000000, 10000000));
    std::thread probe([&] {
        ip_address_with_port client;
        const Bytes request = peer.Receive(client);
        EXPECT_EQ(request[2] << 8 | request[3], 4);
        peer.Send(ReplyFor(request, 5, 0, Bytes(256, 0)), client);
    });
    connection.reset();
    probe.join();
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back().second, "DISCONNECT_SERVER completed successfully");

    auto timed_out = Connect(peer.where(), Timing(10000, 1000));
    timed_out->SetTimedOut(true);
    timed_out.reset();
    EXPECT_EQ(peer.CountQueued(), 0u);
    EXPECT_EQ(log.lines.back().second, "DISCONNECT_SERVER skipped due to earlier timeout.");
}

// A read_product_id reply (60 payload bytes, the serial text at payload offset 16 left empty)
// to a command datagram.
Bytes ProductIdReply(const Bytes& request) {
    Bytes reply(request.begin(), request.begin() + 22);
    reply[18] = 0;
    reply[19] = 0;
    reply[20] = 0;
    reply[21] = 60;
    reply.resize(reply.size() + 60, 0);
    return reply;
}

TEST_F(UdpConnectionTest, AwaitReplyWaitsWithoutSending) {
    SpareDevice spare;
    Peer peer;
    auto connection = Connect(peer.where(), Timing(20000000, 10000000));
    connection->SetTimedOut(true);
    Nail::Command<xq::read_product_id> command;
    std::thread probe([&] {
        ip_address_with_port client;
        const Bytes request = peer.Receive(client);
        peer.Send(ProductIdReply(request), client);
        // A second reply to the same request, for the one that only waits.
        peer.Send(ProductIdReply(request), client);
    });
    uint32_t retries = 0;
    test_support::recording_progress progress;
    Nail::MessageBuffer first = connection->Transact(spare.device, command, retries, log, progress);
    Nail::MessageBuffer second =
        connection->AwaitReply(spare.device, command, retries, log, progress);
    probe.join();
    EXPECT_EQ(first.size(), 70);
    EXPECT_EQ(second.size(), 70);
    EXPECT_EQ(peer.CountQueued(), 0u);

    // Nothing more comes: the wait ends with the time-out, still without sending.
    auto quiet = Connect(peer.where(), Timing(10000, 1000));
    quiet->SetTimedOut(true);
    EXPECT_EQ(NumberOf([&] { quiet->AwaitReply(spare.device, command, retries, log, progress); }),
              0x20003u);
    EXPECT_EQ(retries, 10u);
    EXPECT_EQ(peer.CountQueued(), 0u);
}

TEST(UdpTransport, ServesTheOlderProbeKinds) {
    Nail::UDPTransport transport({});
    EXPECT_TRUE(transport.SupportsKind(static_cast<VrellSerialNum::VrellType>(0)));
    EXPECT_TRUE(transport.SupportsKind(static_cast<VrellSerialNum::VrellType>(2)));
    EXPECT_TRUE(transport.SupportsKind(static_cast<VrellSerialNum::VrellType>(3)));
    EXPECT_FALSE(transport.SupportsKind(static_cast<VrellSerialNum::VrellType>(1)));
    EXPECT_EQ(transport.GetConnectionInfo(VrellSerialNum()), "");
}

} // namespace
