#include "debug/threads/udp_stub_transport.h"

#include "debug/osaware/no_os_comms.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "foundation/net/socket_error.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

std::uint32_t Big(const Bytes& data, std::size_t at, int bytes) {
    std::uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        value = value << 8 | data.at(at + static_cast<std::size_t>(i));
    }
    return value;
}

void Put(Bytes& out, std::uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// A stub on a loopback UDP port with state: the OS it reports, its breakpoint instruction and
// properties, its agent's items, and the settings it was sent. Faults on request: questions it
// leaves unanswered, a stale answer sent before the real one, damaged answers, a refusal.
class stub_peer {
public:
    stub_peer() : bound(zel::sockets::udp::bind_any_port(zel::ip_address::loopback())) {
        server = std::thread([this] { Serve(); });
    }
    ~stub_peer() { Stop(); }

    // Ends the server once it has taken every question already sent: an empty datagram queues
    // behind them.
    void Stop() {
        if (server.joinable()) {
            zel::sockets::udp::socket stopper = zel::sockets::udp::open_unbound();
            stopper.send_to("", 0, 0, Address());
            server.join();
        }
    }

    zel::sockets::ip_address_with_port Address() const {
        return {zel::ip_address::loopback(), bound.port};
    }
    std::string AddressText() const { return "127.0.0.1:" + std::to_string(bound.port.get()); }

    // What the stub knows; set before the transport asks.
    std::uint32_t osKind = 1;
    std::uint32_t threadCount = 3;
    std::atomic<std::int32_t> version{4};
    Bytes breakInstruction{0x00, 0x00, 0x00, 0x0d, 0, 0, 0, 0};
    std::uint8_t breakSize = 4;
    std::vector<std::array<std::uint8_t, 20>> properties{{{1, 2, 3}}, {{9}}};
    std::uint32_t item116 = 0x12345678;
    // Faults.
    std::atomic<int> unanswered{0};
    bool staleAnswerFirst = false;
    bool refuse = false;
    // A property count larger than the properties sent.
    bool overstateProperties = false;
    bool truncate = false;

    std::vector<std::string> Received() {
        std::lock_guard<std::mutex> lock(mutex);
        return received;
    }

private:
    void Serve() {
        Bytes buffer(2048);
        for (;;) {
            zel::sockets::ip_address_with_port sender;
            const std::size_t length =
                bound.socket.receive_from(buffer.data(), buffer.size(), 0, sender);
            if (length == 0) {
                return;
            }
            const Bytes question(buffer.begin(), buffer.begin() + static_cast<long>(length));
            const std::uint16_t code = static_cast<std::uint16_t>(Big(question, 4, 2));
            {
                std::lock_guard<std::mutex> lock(mutex);
                received.push_back(Describe(question));
            }
            if (unanswered > 0) {
                --unanswered;
                continue;
            }
            if (staleAnswerFirst) {
                Bytes stale;
                Put(stale, Big(question, 0, 4) - 1, 4);
                Put(stale, code | 0x8000u, 2);
                Put(stale, 0, 2);
                Put(stale, 99, 4);
                Put(stale, 99, 4);
                Put(stale, 99, 4);
                bound.socket.send_to(stale.data(), stale.size(), 0, sender);
            }
            Bytes answer;
            Put(answer, Big(question, 0, 4), 4);
            Put(answer, code | 0x8000u, 2);
            Put(answer, refuse ? 1 : 0, 2);
            AppendData(code, answer);
            if (truncate) {
                answer.resize(answer.size() - 1);
            }
            bound.socket.send_to(answer.data(), answer.size(), 0, sender);
        }
    }

    void AppendData(std::uint16_t code, Bytes& answer) const {
        switch (code) {
        case UdpStubTransport::kOSKind:
            Put(answer, osKind, 4);
            Put(answer, threadCount, 4);
            Put(answer, static_cast<std::uint32_t>(version.load()), 4);
            break;
        case UdpStubTransport::kBreakInstruction:
            answer.push_back(breakSize);
            answer.insert(answer.end(), breakInstruction.begin(), breakInstruction.end());
            Put(answer,
                static_cast<std::uint32_t>(properties.size()) + (overstateProperties ? 1 : 0), 4);
            for (const auto& property : properties) {
                answer.insert(answer.end(), property.begin(), property.end());
            }
            break;
        case UdpStubTransport::kItem:
            Put(answer, item116, 4);
            break;
        default:
            break;
        }
    }

    // "code kind/software/tc data..." of a question.
    static std::string Describe(const Bytes& question) {
        std::string text =
            std::to_string(Big(question, 4, 2)) + " " + std::to_string(Big(question, 6, 2)) + "/" +
            std::to_string(Big(question, 8, 2)) + "/" + std::to_string(Big(question, 10, 1));
        for (std::size_t i = 12; i < question.size(); ++i) {
            text += " " + std::to_string(question[i]);
        }
        return text;
    }

    zel::sockets::udp::bound_socket bound;
    std::mutex mutex;
    std::vector<std::string> received;
    std::thread server;
};

// The OS-kind question and its answer; the fields start non-zero so that clearing shows.
struct OSKindAnswer {
    bool answered = false;
    std::uint32_t kind = 1;
    std::uint32_t count = 1;
    int version = 1;
};

OSKindAnswer AskOSKind(UdpStubTransport& transport, const STPID& thread = STPID()) {
    OSKindAnswer answer;
    answer.answered = transport.QueryOSKind(thread, answer.kind, answer.count, answer.version);
    return answer;
}

STPID SoftwareThread() {
    STPID id = xq_test::model_thread::DefaultId();
    id.softwareThread = 7;
    id.tc = 2;
    return id;
}

TEST(UdpStubTransport, AsksTheStubOverUdp) {
    stub_peer peer;
    UdpStubTransport transport(peer.AddressText());
    const STPID thread = SoftwareThread();

    const OSKindAnswer os = AskOSKind(transport, thread);
    ASSERT_TRUE(os.answered);
    EXPECT_EQ(os.kind, 1u);
    EXPECT_EQ(os.count, 3u);
    EXPECT_EQ(os.version, 4);

    std::uint8_t size = 0;
    std::array<std::uint8_t, 8> instruction{};
    std::set<COSInfo::Property> properties;
    ASSERT_TRUE(transport.QueryBreakInstruction(thread, size, instruction, properties));
    EXPECT_EQ(size, 4);
    EXPECT_EQ(instruction, (std::array<std::uint8_t, 8>{{0, 0, 0, 0x0d, 0, 0, 0, 0}}));
    ASSERT_EQ(properties.size(), 2u);
    EXPECT_EQ(properties.begin()->bytes, peer.properties[0]);

    EXPECT_TRUE(transport.SendSoftBreakSetting(thread, true));
    EXPECT_TRUE(transport.SendAllStopMode(thread, false));
    EXPECT_EQ(transport.QueryItem(thread, 116), 0x12345678u);

    const std::string who = std::to_string(thread.kind) + "/7/2";
    EXPECT_EQ(peer.Received(),
              std::vector<std::string>({"1 " + who, "2 " + who, "3 " + who + " 1",
                                        "4 " + who + " 0", "5 " + who + " 0 0 0 116"}));
}

TEST(UdpStubTransport, SkipsStaleAnswersAndAsksAgainAfterASilence) {
    stub_peer peer;
    peer.staleAnswerFirst = true;
    peer.unanswered = 2;
    UdpStubTransport transport(peer.AddressText());
    // Every attempt of a question waits for the same answer, so attempts beyond the third only
    // matter when the peer is slow to answer it.
    transport.SetReceiveTimeout(20000);
    transport.SetAttempts(100);

    const OSKindAnswer os = AskOSKind(transport);
    ASSERT_TRUE(os.answered);
    // The stale answer carried 99 everywhere.
    EXPECT_EQ(os.kind, 1u);
    EXPECT_EQ(os.version, 4);
    peer.Stop();
    EXPECT_GE(peer.Received().size(), 3u);
}

TEST(UdpStubTransport, UnansweredRefusedAndDamagedQuestionsFail) {
    struct Case {
        const char* name;
        void (*fault)(stub_peer&);
    };
    const Case cases[] = {
        {"silent", [](stub_peer& p) { p.unanswered = 100; }},
        {"refused", [](stub_peer& p) { p.refuse = true; }},
        {"cut short", [](stub_peer& p) { p.truncate = true; }},
        {"more properties than sent", [](stub_peer& p) { p.overstateProperties = true; }},
        {"instruction longer than eight bytes", [](stub_peer& p) { p.breakSize = 9; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        stub_peer peer;
        c.fault(peer);
        UdpStubTransport transport(peer.AddressText());
        // A peer that answers does so once and at once; only the silent one is waited out.
        const bool silent = c.fault == cases[0].fault;
        transport.SetReceiveTimeout(silent ? 1000 : 10000000);
        transport.SetAttempts(silent ? 2 : 1);

        std::uint8_t size = 1;
        std::array<std::uint8_t, 8> instruction{{1}};
        std::set<COSInfo::Property> properties{COSInfo::Property()};
        EXPECT_FALSE(transport.QueryBreakInstruction(STPID(), size, instruction, properties));
        EXPECT_EQ(size, 0);
        EXPECT_EQ(instruction, (std::array<std::uint8_t, 8>{}));
        EXPECT_TRUE(properties.empty());
        peer.Stop();
        EXPECT_EQ(peer.Received().size(), silent ? 2u : 1u);
    }

    // An agent that does not answer an item gives 0.
    stub_peer silent;
    silent.unanswered = 100;
    UdpStubTransport transport(silent.AddressText());
    transport.SetReceiveTimeout(1000);
    transport.SetAttempts(2);
    EXPECT_EQ(transport.QueryItem(STPID(), 116), 0u);
    silent.Stop();
    EXPECT_EQ(silent.Received().size(), 2u);
}

// A port where no stub listens refuses the question at once; the transport gives up without
// waiting out its attempts.
TEST(UdpStubTransport, APortWithoutAStubRefusesTheQuestion) {
    zel::sockets::port_number closed;
    {
        zel::sockets::udp::bound_socket vacated =
            zel::sockets::udp::bind_any_port(zel::ip_address::loopback());
        closed = vacated.port;
    }
    UdpStubTransport transport("127.0.0.1:" + std::to_string(closed.get()));
    // Bounded only so that a system that drops the refusal cannot hold the test.
    transport.SetReceiveTimeout(10000000);
    transport.SetAttempts(1);
    const OSKindAnswer os = AskOSKind(transport);
    EXPECT_FALSE(os.answered);
    EXPECT_EQ(os.kind, 0u);
    EXPECT_EQ(os.version, 0);
}

TEST(UdpStubTransport, ReadsTheAddressText) {
    EXPECT_EQ(ParseStubAddress("127.0.0.1:2000"),
              zel::sockets::ip_address_with_port(zel::ip_address::loopback(),
                                                 zel::sockets::port_number(2000)));
    EXPECT_EQ(ParseStubAddress("127.0.0.1").port.get(), UdpStubTransport::kDefaultPort);
    for (const char* bad : {"127.0.0.1:", "127.0.0.1:0", "127.0.0.1:65536", "127.0.0.1:12x"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(ParseStubAddress(bad), zel::sockets::error);
    }
    EXPECT_THROW(UdpStubTransport("127.0.0.1:99999"), zel::sockets::error);
}

// The whole attach over a real stub: a thread given the stub's address talks to it through the
// transport it makes.
TEST(UdpStubTransport, AThreadAttachesToAStubAtItsAddress) {
    stub_peer peer;
    peer.properties.clear();
    const boost::shared_ptr<xq_test::model_comms> comms =
        boost::make_shared<xq_test::model_comms>();
    xq_test::model_thread thread(comms);
    const std::shared_ptr<OSStubTransport> channel = thread.GetOSTransport();

    // A Linux stub older than the thread model asks for is not taken.
    peer.version = 0x3001;
    EXPECT_FALSE(thread.AttachLinuxStub(peer.AddressText()));
    EXPECT_EQ(thread.GetOSTransport(), channel);
    EXPECT_EQ(thread.osInfo().osKind, 0u);
    EXPECT_EQ(peer.Received().size(), 1u);

    peer.version = 0x3002;
    ASSERT_TRUE(thread.AttachLinuxStub(peer.AddressText()));
    const auto* transport = dynamic_cast<const UdpStubTransport*>(thread.GetOSTransport().get());
    ASSERT_NE(transport, nullptr);
    EXPECT_EQ(transport->stubAddress(), peer.Address());
    EXPECT_EQ(thread.osInfo().osKind, 1u);
    EXPECT_TRUE(thread.osInfo().hasStub);
    EXPECT_EQ(thread.osInfo().breakInstructionSize, 4);
    EXPECT_EQ(dynamic_cast<const NoOSComms&>(*thread.comms()).kind(), OSCommsKind::LinuxComms);
    const std::vector<std::string> received = peer.Received();
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[3].substr(0, 2), "3 ");

    EXPECT_EQ(thread.GetDefaultStubAddress(), UdpStubTransport::kDefaultAddress);
}

} // namespace
