/*
 * Drives the TCP transport against a simulator process listening on the loopback address. The
 * tests compose a request in the transport's buffer, call transact() and read the reply buffer;
 * options given to the simulator make it send broken replies, close early or add bytes. Failures
 * are turned into a type name and a message so that tables can compare them. The last test puts
 * socat in between to look at the bytes themselves.
 */
#include "simulators/sap/socket_target_transport.h"

#include "foundation/os/elapsed_timer.h"
#include "foundation/os/process.h"
#include "probe_server/server_exception.h"
#include "simulators/sap/sap_packet.h"
#include "simulators/sap/tests/sap_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace simulator::sap;
using sap_test::word_at;

// Composes a discovery request for target 0.
void discovery(target_transport& t) {
    // The 12 bytes behind the header are left unset here; the wire test expects them to go out as
    // 0xcc.
    begin_request(t.request_buffer(), discover_target, 0, 12);
}

// An ioctl that adds one to each of its words.
void increment(target_transport& t, std::uint32_t words) {
    // The body is one parameter word plus the data words, which start at offset 16. With 258 words
    // it is 4 + 4 * 258 = 1036 bytes, the largest that fits. Word i is sent as i and comes back as
    // i + 1.
    std::uint8_t* a = t.request_buffer();
    begin_request(a, ioctl_command, 0, 4 + 4 * words);
    set_word(a, parameter_offset, 102);
    for (std::uint32_t i = 0; i < words; ++i) {
        set_word(a, 16 + 4 * i, i);
    }
}

// An empty type means that the call raised nothing.
struct raised {
    std::string type;
    std::string message;
};

template <typename Call>
raised failure_of(Call call) {
    // Handlers are tried in order, so the general std::exception has to stay last; placed earlier
    // it would hide the types derived from it.
    try {
        call();
    } catch (const exceptions::connection_lost& e) {
        return {"connection_lost", e.what()};
    } catch (const exceptions::transport_error& e) {
        return {"transport_error", e.what()};
    } catch (const exceptions::process_not_found& e) {
        return {"process_not_found", e.what()};
    } catch (const std::exception& e) {
        return {"other", e.what()};
    }
    return {};
}

TEST(socket_target_transport, addresses_that_do_not_parse_or_connect_are_refused) {
    // The listener that found this port is closed again when free_port() returns, so a connection
    // to it is refused.
    const std::string closed = "127.0.0.1:" + std::to_string(sap_test::free_port());
    struct row {
        std::string address;
        std::string message;
    };
    // The first three lack a host or a port, 70000 is above the highest port 65535, and "50x" is
    // not wholly a number. The last two parse but cannot be connected to; their messages are
    // compared up to the indent, since the cause that follows comes from the system. Names under
    // .invalid are reserved and never resolve.
    const row rows[] = {
        {"localhost", "Did not recognise \"localhost\" as a valid host:port"},
        {"localhost:", "Did not recognise \"localhost:\" as a valid host:port"},
        {":5000", "Did not recognise \":5000\" as a valid host:port"},
        {"127.0.0.1:70000", "\"70000\" is not a valid port number"},
        {"127.0.0.1:50x", "\"50x\" is not a valid port number"},
        {closed, "Could not connect to \"" + closed + "\" :\n    "},
        {"no-such-host.invalid:5000", "Could not connect to \"no-such-host.invalid:5000\" :\n    "},
    };
    for (const auto& r : rows) {
        sap_test::shared_logger logger;
        const raised got = failure_of([&] { make_socket_transport(r.address, logger); });
        EXPECT_EQ(got.type, "process_not_found") << r.address;
        EXPECT_EQ(got.message.rfind(r.message, 0), 0u) << got.message;
    }
    sap_test::shared_logger logger;
    failure_of([&] { make_socket_transport(closed, logger); });
    EXPECT_TRUE(logger.contains("Failed to connect to " + closed + " : "));
}

TEST(socket_target_transport, exchanges_and_counts_packets) {
    sap_test::tcp_simulator simulator({});
    sap_test::shared_logger logger;
    auto t = make_socket_transport(simulator.address, logger);
    EXPECT_TRUE(logger.has(20, "Connecting to " + simulator.address));
    // Taken before any exchange: connecting alone leaves the three counters at zero.
    const std::string fresh = t->statistics();
    EXPECT_NE(fresh.find("s Packets : 0000000000000000 Sent: 0000000000000000 Received: "
                         "0000000000000000"),
              std::string::npos)
        << fresh;
    EXPECT_EQ(fresh.rfind("Time: ", 0), 0u);
    discovery(*t);
    t->transact();
    EXPECT_EQ(word_at(t->reply_buffer(), 0), discover_target);
    EXPECT_EQ(word_at(t->reply_buffer(), 12), 2u);
    // The largest reply the area holds, 1036 bytes after the header, is read whole.
    increment(*t, 258);
    t->transact();
    EXPECT_EQ(word_at(t->reply_buffer(), 8), 1036u);
    // Word 257 is the last one: it lies at 16 + 1028 = 1044 and ends at 1048, the end of the area.
    // It was sent as 257 and comes back as 258.
    EXPECT_EQ(word_at(t->reply_buffer(), 16 + 4 * 257), 258u);
    // 24 + 1048 bytes each way.
    EXPECT_NE(t->statistics().find("Packets : 0000000000000002 Sent: 0000000000000430 "
                                   "Received: 0000000000000430"),
              std::string::npos)
        << t->statistics();
}

TEST(socket_target_transport, broken_replies_and_closes_fail_the_exchange_and_the_next_reconnects) {
    struct row {
        std::vector<std::string> options;
        std::string type;
        std::string message;
        // A close seen right after a complete reply is not a failure: the next exchange
        // connects again.
        bool may_succeed = false;
    };
    // The oversize length 1037 is one more than the area can hold behind the header and appears as
    // 0x40d in the message.
    const row rows[] = {
        {{"--oversize=2:1037"},
         "transport_error",
         "Simulator returned a packet size(hex=0x40d ascii=\""},
        // 12 plus this length wraps to 4 in 32 bits.
        {{"--oversize=2:0xfffffff8"},
         "transport_error",
         "Simulator returned a packet size(hex=0xfffffff8 ascii=\""},
        {{"--close-mid-reply=2"},
         "connection_lost",
         "Simulator socket was closed by the remote host whilst performing recv(12 bytes)"},
        {{"--close-after=1"},
         "connection_lost",
         "Simulator socket was closed by the remote host whilst performing unexpected data "
         "before send",
         true},
    };
    for (const auto& r : rows) {
        // A new simulator for each row, because the options count exchanges: with =2 the first one
        // succeeds and the second breaks.
        sap_test::tcp_simulator simulator(r.options);
        sap_test::shared_logger logger;
        auto t = make_socket_transport(simulator.address, logger);
        discovery(*t);
        t->transact();
        // Waits until the simulator reports the close, so that the next exchange does not start
        // before it.
        if (r.options[0] == "--close-after=1") {
            EXPECT_EQ(simulator.next_line(), "KVSIMINFO: connection closed");
        }
        discovery(*t);
        const raised got = failure_of([&] { t->transact(); });
        // Here the transport connected again within the same call, so no error is left to compare,
        // but the answer still has to be right.
        if (r.may_succeed && got.type.empty()) {
            EXPECT_EQ(word_at(t->reply_buffer(), 12), 2u);
            continue;
        }
        EXPECT_EQ(got.type, r.type) << r.options[0];
        EXPECT_EQ(got.message.rfind(r.message, 0), 0u) << got.message;
        // The same transport object is used after the failure: it has to drop the broken
        // connection and open a new one by itself.
        discovery(*t);
        t->transact();
        EXPECT_EQ(word_at(t->reply_buffer(), 12), 2u) << r.options[0];
    }
}

TEST(socket_target_transport, bytes_between_exchanges_are_dropped) {
    sap_test::tcp_simulator simulator({"--extra-bytes=1"});
    sap_test::shared_logger logger;
    auto t = make_socket_transport(simulator.address, logger);
    discovery(*t);
    t->transact();
    // On loopback the bytes are queued once the simulator says it has sent them.
    EXPECT_EQ(simulator.next_line(), "KVSIMINFO: extra bytes sent");
    // A different command from the first, so that left-over bytes taken for the reply would show
    // up in the command word. The single data word goes from 0 to 1.
    increment(*t, 1);
    t->transact();
    EXPECT_EQ(word_at(t->reply_buffer(), 0), ioctl_command);
    EXPECT_EQ(word_at(t->reply_buffer(), 16), 1u);
}

// socat between the transport and the simulator shows the bytes on the wire.
TEST(socket_target_transport, the_wire_carries_the_fill_pattern_and_whole_packets) {
    sap_test::tcp_simulator simulator({});
    const unsigned port = sap_test::free_port();
    char trace_name[] = "/tmp/sap_socat_XXXXXX";
    const int trace_fd = ::mkstemp(trace_name);
    ASSERT_GE(trace_fd, 0);
    ::close(trace_fd);
    ipc::read_pipe socat_error;
    // With exec the shell is replaced by socat, so the kill() below reaches socat itself. The
    // option -x dumps the transferred bytes in hexadecimal, and -d -d adds the notice that it is
    // listening.
    auto socat = ipc::process::start({"/bin/sh", "-c",
                                      "exec socat -x -d -d TCP-LISTEN:" + std::to_string(port) +
                                          ",bind=127.0.0.1,reuseaddr "
                                          "TCP:" +
                                          simulator.address + " 2>" + trace_name},
                                     "", ipc::environment(), nullptr, nullptr, nullptr, true);
    sap_test::shared_logger logger;
    // socat says when it listens.
    const std::uint64_t start = elapsed_timer::now_us();
    // The file is read afresh on each pass. Trying a connection instead would not do: without the
    // fork option socat serves a single connection and the trial would use it up.
    for (std::string seen; seen.find("listening on") == std::string::npos;) {
        ASSERT_LT(elapsed_timer::now_us() - start, 10000000u) << seen;
        std::ifstream poll(trace_name);
        std::stringstream content;
        content << poll.rdbuf();
        seen = content.str();
    }
    auto t = make_socket_transport("127.0.0.1:" + std::to_string(port), logger);
    ASSERT_TRUE(t);
    discovery(*t);
    t->transact();
    std::uint8_t* a = t->request_buffer();
    // The body is three parameter words and 1020 data bytes, so with the header the packet has 12
    // + 12 + 1020 = 1044 bytes.
    begin_request(a, write_memory_32, 0, 12 + 1020);
    set_word(a, 12, 0x100);
    set_word(a, 16, 0x100 + 1020);
    set_word(a, 20, 0);
    t->transact();
    // The 64-bit form has five parameter words, as an address takes two, the low one first. With
    // 1016 data bytes the packet fills the area: 12 + 20 + 1016 = 1048.
    begin_request(a, write_memory_64, 0, 20 + 1016);
    set_word(a, 12, 0x100);
    set_word(a, 16, 0);
    set_word(a, 20, 0x100 + 1016);
    set_word(a, 24, 0);
    set_word(a, 28, 0);
    t->transact();
    // The connection is closed and socat stopped before the trace is read.
    t.reset();
    socat.kill();
    std::ifstream in(trace_name);
    std::stringstream text;
    text << in.rdbuf();
    ::unlink(trace_name);
    const std::string trace = text.str();
    // The discovery request: the header, then three words of the fill pattern.
    EXPECT_NE(
        trace.find(
            "length=24 from=0 to=23\n 00 00 00 00 00 00 00 00 0c 00 00 00 cc cc cc cc cc cc cc "
            "cc cc cc cc cc\n"),
        std::string::npos)
        << trace.substr(0, 2000);
    // The offsets run on from packet to packet: 24 + 1044 = 1068 and 1068 + 1048 = 2116. One block
    // per request shows that header and body travel together.
    EXPECT_NE(trace.find("length=1044 from=24 to=1067"), std::string::npos);
    EXPECT_NE(trace.find("length=1048 from=1068 to=2115"), std::string::npos);
}

} // namespace
