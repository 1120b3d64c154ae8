#include "debug/threads/udp_stub_transport.h"

#include "debug/osaware/no_os_comms.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "foundation/net/socket_error.h"
#include "testing/linux_stub_stand_in/linux_stub_stand_in.h"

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

// The stub of a Linux target, with state and faults on request.
using stub_peer = xq_test::linux_stub_stand_in;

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
