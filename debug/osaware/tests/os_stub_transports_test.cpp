// The ways to an OS stub against the stub stand-in: the UDP handshake and session on loopback
// ports, late datagrams, a silent stub and the timed-out state, the search on one interface,
// and probe channel 3 of a test comms whose channel the same engine serves.

#include "debug/osaware/os_stub_transports.h"
#include "debug/tests/support/model_comms.h"
#include "foundation/net/socket_error.h"
#include "testing/linux_stub_stand_in/linux_stub_stand_in.h"
#include "testing/linux_stub_stand_in/stub_channel_comms.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace stub = xq::debug::OSStubComms;
using Bytes = xq_test::linux_stub_engine::Bytes;

// Builds an identifier on a default serial number where the software thread is the one part a test
// chooses, so two calls with different numbers name two threads of the same core.
STPID Thread(std::uint16_t software) {
    STPID id = STPID::ForCore(STPIDCore(VrellSerialNum(), 0, 0));
    id.softwareThread = software;
    return id;
}

TEST(SocketTransportTest, TheHandshakeNamesTheSessionPortOnTheSameAddress) {
    xq_test::linux_stub_stand_in standIn;
    // Were the two ports equal, the checks below could not tell a request sent to the session port
    // from one sent to the handshake port.
    ASSERT_NE(standIn.HandshakePort(), standIn.SessionPort());
    const auto transport = xq::debug::ConnectOSStub("127.0.0.1", standIn.HandshakePort());
    // The transport keeps the address it was given and swaps the port for the one the stub names
    // in its answer.
    EXPECT_EQ(transport->session(),
              zel::sockets::ip_address_with_port(zel::ip_address::loopback(),
                                                 zel::sockets::port_number(standIn.SessionPort())));
    EXPECT_EQ(transport->text(), "127.0.0.1");
    // A single entry also proves that the first datagram was answered: a retry would add a second,
    // identical one.
    EXPECT_EQ(standIn.Handshakes(),
              (std::vector<Bytes>{{0xEA, 0xEA, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}}));
    // Requests go to the session port only.
    EXPECT_TRUE(stub::StubResync(*transport, Thread(1)));
    EXPECT_EQ(standIn.Resyncs(), 1);
    // The count is still one after the resync, so that request did not arrive at the handshake
    // port as well.
    EXPECT_EQ(standIn.Handshakes().size(), 1u);
}

TEST(SocketTransportTest, AnAddressTextNamesHostAndPort) {
    xq_test::linux_stub_stand_in standIn;
    const auto transport = xq::debug::ConnectOSStubAt(standIn.AddressText());
    std::uint32_t a = 0, b = 0;
    EXPECT_TRUE(stub::StubGetInfo(*transport, Thread(1), a, b));
    EXPECT_EQ(a, 1u);
    // The four texts have an empty port, port zero, a port above 65535 and a digit followed by a
    // letter. Each has to be refused as a whole; reading "1x" as port 1 would be wrong.
    for (const char* bad : {"127.0.0.1:", "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:1x"}) {
        EXPECT_THROW(xq::debug::ConnectOSStubAt(bad), zel::sockets::error) << bad;
    }
}

TEST(SocketTransportTest, ASilentStubFailsTheHandshakeAfterThirtyTries) {
    xq_test::linux_stub_stand_in standIn;
    // Any number from 30 up would do: the stub has to stay silent for longer than the transport
    // keeps trying.
    standIn.silentHandshakes = 1000;
    try {
        xq::debug::ConnectOSStubAt(standIn.AddressText());
        // ADD_FAILURE records the failure without leaving the test, so the count of handshakes
        // below is checked in either case.
        ADD_FAILURE() << "the handshake succeeded";
    } catch (const zel::sockets::error& error) {
        EXPECT_STREQ(error.what(), "No reply received after 30 retries");
    }
    // Thirty datagrams in all, the first one included, not one and then thirty more.
    EXPECT_EQ(standIn.Handshakes().size(), 30u);
}

TEST(SocketTransportTest, LateDatagramsAreDroppedBeforeTheNextRequest) {
    xq_test::linux_stub_stand_in standIn;
    const auto transport = xq::debug::ConnectOSStubAt(standIn.AddressText());
    ASSERT_TRUE(stub::StubResync(*transport, Thread(1)));
    // A packet the stub sends on its own and a late reply wait on the socket.
    standIn.SendToPeer(xq_test::linux_stub_engine::Unsolicited(250, 0, 101, 0, {1, 2, 3, 4}));
    standIn.SendToPeer(xq_test::linux_stub_engine::Header(109, stub::NextSequence(), 0, 0, 1, 8));
    // On loopback a datagram is queued at its receiver when its send returns.
    std::uint32_t a = 0, b = 0;
    ASSERT_TRUE(stub::StubGetInfo(*transport, Thread(1), a, b));
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 0x3002u);
}

// Keeps what it is handed, as a text of the identifier's software thread and the packet.
struct recorded_packets : stub::OSPacketHandler {
    std::vector<std::string> packets;
    // Two thread numbers go into the text: the one after "for" is the identifier given to
    // DeliverOwnPackets, the one after "thread" comes from the packet's header. The tests use
    // different values for them, 5 and 101 for instance, so that a mix-up shows.
    void HandlePacket(const STPID& thread, const stub::PacketHeader& header,
                      const std::vector<std::uint8_t>& payload) override {
        std::string text = "for " + std::to_string(thread.softwareThread) + ": " +
                           std::to_string(header.command) + " sequence " +
                           std::to_string(header.sequence) + " status " +
                           std::to_string(header.status) + " tc " + std::to_string(header.tc) +
                           " thread " + std::to_string(header.softwareThread) + " length " +
                           std::to_string(header.payloadLength) + " payload";
        // The bytes are written in decimal after the length the header claims, so a length that
        // disagrees with the payload is visible in the compared text.
        for (std::uint8_t byte : payload) {
            text += " " + std::to_string(byte);
        }
        packets.push_back(text);
    }
};

TEST(SocketTransportTest, PacketsTheStubSentOnItsOwnAreKeptForTheirHandler) {
    xq_test::linux_stub_stand_in standIn;
    const auto transport = xq::debug::ConnectOSStubAt(standIn.AddressText());
    ASSERT_TRUE(stub::StubResync(*transport, Thread(1)));
    recorded_packets handler;
    // With nothing kept the handler is not called at all, and the delivery leaves the transport
    // reporting nothing.
    transport->DeliverOwnPackets(Thread(5), handler);
    EXPECT_TRUE(handler.packets.empty());
    EXPECT_FALSE(transport->MayHaveOwnPackets());

    // Waiting before the next request: two packets of the stub's own, a late reply between them.
    standIn.SendToPeer(xq_test::linux_stub_engine::Unsolicited(250, 1, 101, 0, {1, 2, 3, 4}));
    standIn.SendToPeer(xq_test::linux_stub_engine::Header(109, stub::NextSequence(), 0, 0, 1, 8));
    // The arguments are command, tc, thread, status and payload. Thread 300 does not fit in a byte
    // and status 0x0300 has an empty low byte, so a field cut to eight bits would change the
    // expected text, where the status reads 768.
    standIn.SendToPeer(xq_test::linux_stub_engine::Unsolicited(249, 0, 300, 0x0300, {}));
    std::uint32_t a = 0, b = 0;
    // This exchange has to read past three waiting datagrams to reach its answer. It keeps the
    // first and the third for the handler and drops the late reply between them.
    ASSERT_TRUE(stub::StubGetInfo(*transport, Thread(1), a, b));
    EXPECT_EQ(b, 0x3002u);
    // Arriving while a request waits for its answer, which the stub gives to the request sent
    // again.
    standIn.unanswered = 1;
    // Two requests have been seen so far, the resync and the first query. The third is the one
    // left unanswered, so waiting for it places packet 251 between that request and its
    // repetition. It needs a thread of its own because StubGetInfo blocks the test meanwhile.
    std::thread sender([&standIn] {
        while (standIn.Requests().size() < 3) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        standIn.SendToPeer(xq_test::linux_stub_engine::Unsolicited(251, 0, 102, 0, {}));
    });
    const bool answered = stub::StubGetInfo(*transport, Thread(1), a, b);
    // The join comes before the assertion on purpose: a failed ASSERT returns from the test, and
    // destroying a std::thread that is still joinable ends the whole process.
    sender.join();
    ASSERT_TRUE(answered);
    // One resync, one answered query, one unanswered query and its repetition make four.
    EXPECT_EQ(standIn.Requests().size(), 4u);

    EXPECT_TRUE(transport->MayHaveOwnPackets());
    transport->DeliverOwnPackets(Thread(5), handler);
    // The packets come out in the order they arrived, across two exchanges, and the late reply
    // with command 109 is not among them.
    EXPECT_EQ(handler.packets,
              (std::vector<std::string>{
                  "for 5: 250 sequence 0 status 0 tc 1 thread 101 length 4 payload 1 2 3 4",
                  "for 5: 249 sequence 0 status 768 tc 0 thread 300 length 0 payload",
                  "for 5: 251 sequence 0 status 0 tc 0 thread 102 length 0 payload",
              }));
    // Each packet is handed over once.
    handler.packets.clear();
    EXPECT_FALSE(transport->MayHaveOwnPackets());
    transport->DeliverOwnPackets(Thread(5), handler);
    EXPECT_TRUE(handler.packets.empty());
    // One that waits on the socket, not yet taken in.
    standIn.SendToPeer(xq_test::linux_stub_engine::Unsolicited(253, 0, 103, 0, {}));
    // The answer turns true while the datagram is still on the socket, with no request sent in
    // between, and the delivery that follows fetches it from there.
    while (!transport->MayHaveOwnPackets()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    transport->DeliverOwnPackets(Thread(5), handler);
    EXPECT_EQ(handler.packets,
              std::vector<std::string>{
                  "for 5: 253 sequence 0 status 0 tc 0 thread 103 length 0 payload"});
    EXPECT_FALSE(transport->MayHaveOwnPackets());
}

TEST(SocketTransportTest, OnlyTheLatestPacketsOfTheStubsOwnAreKept) {
    xq_test::linux_stub_stand_in standIn;
    const auto transport = xq::debug::ConnectOSStubAt(standIn.AddressText());
    ASSERT_TRUE(stub::StubResync(*transport, Thread(1)));
    // Batches small enough for the socket's buffer, each taken in by an exchange.
    constexpr std::size_t kBatch = 8;
    // Two batches more than the transport keeps, so the sixteen oldest packets, threads 0 to 15,
    // have to give way.
    const std::size_t total = xq::debug::SocketTransport::kKeptOwnPackets + 2 * kBatch;
    std::uint32_t a = 0, b = 0;
    // The inner loop alone advances the counter, so whole batches are sent. The total must stay a
    // multiple of eight, or more packets go out than it says and the check of the last one fails.
    for (std::size_t sent = 0; sent < total;) {
        for (std::size_t i = 0; i < kBatch; ++i, ++sent) {
            // The thread field carries the running number of the packet, which lets the checks
            // below tell which ones survived.
            standIn.SendToPeer(xq_test::linux_stub_engine::Unsolicited(
                251, 0, static_cast<std::uint32_t>(sent), 0, {}));
        }
        ASSERT_TRUE(stub::StubGetInfo(*transport, Thread(1), a, b));
    }
    recorded_packets handler;
    transport->DeliverOwnPackets(Thread(5), handler);
    ASSERT_EQ(handler.packets.size(), xq::debug::SocketTransport::kKeptOwnPackets);
    // Thread 16 is the oldest one left: the transport discards from the front and does not refuse
    // new arrivals.
    EXPECT_EQ(handler.packets.front(), "for 5: 251 sequence 0 status 0 tc 0 thread " +
                                           std::to_string(2 * kBatch) + " length 0 payload");
    EXPECT_EQ(handler.packets.back(), "for 5: 251 sequence 0 status 0 tc 0 thread " +
                                          std::to_string(total - 1) + " length 0 payload");
}

TEST(SocketTransportTest, ATimedOutTransportSendsNothingUntilReset) {
    xq_test::linux_stub_stand_in standIn;
    const auto transport = xq::debug::ConnectOSStubAt(standIn.AddressText());
    // Exactly as many as the transport sends before it gives up. A 61st try would be answered and
    // the resync would succeed; after the reset none is left to swallow, so the next request is
    // answered at once.
    standIn.unanswered = 60;
    EXPECT_FALSE(stub::StubResync(*transport, Thread(1)));
    EXPECT_TRUE(transport->HasTimedOut(STPIDCore()));
    EXPECT_EQ(standIn.Requests().size(), 60u);
    // Fails like the first, but from the remembered state: the count of requests stays at sixty.
    EXPECT_FALSE(stub::StubResync(*transport, Thread(1)));
    EXPECT_EQ(standIn.Requests().size(), 60u);
    transport->ResetTimeout(STPIDCore());
    EXPECT_FALSE(transport->HasTimedOut(STPIDCore()));
    EXPECT_TRUE(stub::StubResync(*transport, Thread(1)));
    EXPECT_EQ(standIn.Requests().size(), 61u);
}

// A progress that keeps the percentages it is told.
class recorded_progress : public zel::null_progress {
public:
    void set_percentage(double percent) override { percentages.push_back(percent); }
    std::vector<double> percentages;
};

zel::sockets::network_interface Loopback() {
    zel::sockets::network_interface loopback;
    loopback.address = zel::ip_address::loopback();
    loopback.broadcast = zel::ip_address::loopback();
    loopback.mask = zel::ip_address::class_c_mask();
    return loopback;
}

TEST(DiscoverOSStubsTest, AStubOnTheInterfaceIsFoundAndResynchronised) {
    xq_test::linux_stub_stand_in standIn;
    recorded_progress progress;
    const auto found = xq::debug::DiscoverOSStubs(progress, Loopback(), standIn.HandshakePort());
    // The result names the session port the stub answered with, not the handshake port the search
    // was given.
    EXPECT_EQ(found, (std::vector<zel::sockets::ip_address_with_port>{
                         {zel::ip_address::loopback(),
                          zel::sockets::port_number(standIn.SessionPort())}}));
    EXPECT_EQ(standIn.Resyncs(), 1);
    const auto requests = standIn.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // Past the first eight bytes the request is twelve zeros, which also fixes its whole length at
    // twenty bytes.
    EXPECT_EQ(Bytes(requests[0].begin() + 8, requests[0].end()), Bytes(12, 0));
    ASSERT_FALSE(progress.percentages.empty());
    EXPECT_EQ(progress.percentages.back(), 100.0);
}

TEST(DiscoverOSStubsTest, AnAnswerOfAnotherTypeIsIgnored) {
    xq_test::linux_stub_stand_in standIn;
    standIn.handshakeType = 3;
    zel::null_progress progress;
    EXPECT_TRUE(xq::debug::DiscoverOSStubs(progress, Loopback(), standIn.HandshakePort()).empty());
    // Dropping the answer from the result is not enough; the search must not send a resync to its
    // sender either.
    EXPECT_EQ(standIn.Resyncs(), 0);
}

using xq_test::stub_channel_comms;

TEST(ChannelTransportTest, RequestsAndRepliesTravelOverChannelThree) {
    // The transport is handed a plain pointer. The shared pointer is declared first and therefore
    // destroyed last, so the comms outlive the transport.
    const boost::shared_ptr<stub_channel_comms> comms(new stub_channel_comms());
    xq::debug::ChannelTransport transport(comms.get());
    EXPECT_EQ(transport.rawComms(), comms.get());
    // Output of the stub before the request is not the reply.
    comms->channels[3] = {1, 2, 3};
    std::vector<stub::ThreadRecord> threads;
    ASSERT_TRUE(stub::StubGetThreads(transport, Thread(0), threads));
    ASSERT_EQ(threads.size(), 3u);
    EXPECT_EQ(threads[1].name, "worker");
    ASSERT_EQ(comms->engine.Requests().size(), 1u);
    // The channel received one whole request and nothing before or after it.
    EXPECT_EQ(comms->channelWrites[3], comms->engine.Requests()[0]);
    // A header-only reply.
    EXPECT_TRUE(stub::StubResync(transport, Thread(0)));
    // A stale reply first: the request goes out again.
    comms->engine.staleReplies = 1;
    std::uint32_t a = 0, b = 0;
    EXPECT_TRUE(stub::StubGetInfo(transport, Thread(2), a, b));
    // One request for the threads, one resync, the query that met the stale reply and its
    // repetition.
    EXPECT_EQ(comms->engine.Requests().size(), 4u);
}

TEST(ChannelTransportTest, APayloadOverTheLimitEmptiesTheChannelAndFails) {
    const boost::shared_ptr<stub_channel_comms> comms(new stub_channel_comms());
    xq::debug::ChannelTransport transport(comms.get());
    const struct {
        std::size_t payload;
        // The limit lies between 8191 and 8192 bytes. The caller's buffer holds eight, so the
        // accepted cases report 0 and 8 bytes received and the refused one reports 0.
        bool ok;
    } cases[] = {{0, true}, {8191, true}, {8192, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        comms->engine.ReplyNext(Bytes(c.payload, 0x77));
        std::uint8_t buffer[8] = {};
        std::uint32_t received = 0;
        EXPECT_EQ(stub::StubReadOSObject(transport, Thread(0), 1, buffer, 8, received), c.ok);
        // Holds for the refused reply too: bytes left behind would stand in front of the reply of
        // the next case.
        EXPECT_TRUE(comms->channels[3].empty());
        EXPECT_EQ(received, c.ok ? std::min<std::size_t>(c.payload, 8) : 0u);
    }
}

TEST(ChannelTransportTest, AReplyThatStopsShortFails) {
    const boost::shared_ptr<stub_channel_comms> comms(new stub_channel_comms());
    xq::debug::ChannelTransport transport(comms.get());
    comms->engine.shortBy = 2;
    std::uint32_t a = 0, b = 0;
    EXPECT_FALSE(stub::StubGetInfo(transport, Thread(0), a, b));
    // The shortening is taken back first, so that the second failure can come from the refusal
    // alone.
    comms->engine.shortBy = 0;
    comms->engine.refuse = true;
    EXPECT_FALSE(stub::StubGetInfo(transport, Thread(0), a, b));
}

} // namespace
