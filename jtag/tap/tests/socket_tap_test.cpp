#include "jtag/tap/socket_tap.h"

#include "foundation/net/socket_error.h"
#include "foundation/net/tcp.h"
#include "foundation/tests/support/thrown_message.h"
#include "jtag/tap/tap_adaptor.h"
#include "jtag/tests/support/chain_server_process.h"
#include "probe_server/server_exception.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
using test_support::message_of;

std::size_t byte_count(std::uint32_t bits) {
    return (bits + 7) / 8;
}

std::uint32_t word_at(const bytes& b, std::size_t offset) {
    return static_cast<std::uint32_t>(b[offset]) << 24 |
           static_cast<std::uint32_t>(b[offset + 1]) << 16 |
           static_cast<std::uint32_t>(b[offset + 2]) << 8 | b[offset + 3];
}

void append_word(bytes& b, std::uint32_t value) {
    b.insert(b.end(),
             {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
              static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
}

bytes receive_bytes(zel::sockets::tcp::socket& s, std::size_t count) {
    const zel::small_buffer b = s.receive_exactly(count);
    return bytes(b.begin(), b.end());
}

// One request as the peer read it.
struct request {
    std::uint32_t kind = 0;
    // The words after the kind word.
    std::vector<std::uint32_t> words;
    bytes data;
    // Everything, as it came.
    bytes raw;
};

// Answers like a chain whose TDO echoes TDI: a scan reply carries the bits sent.
bytes echo(const request& r) {
    bytes reply;
    append_word(reply, 0);
    // A side-band request is answered by the status word alone.
    if (r.kind == socket_tap::sideband_request) {
        return reply;
    }
    for (std::uint32_t w : r.words) {
        append_word(reply, w);
    }
    reply.insert(reply.end(), r.data.begin(), r.data.end());
    return reply;
}

// A simulator stand-in in a thread of the test: it reads the requests of one connection by the
// protocol, keeps them, and answers each with what the reply function makes of it. An empty
// reply drops the connection.
class scripted_peer {
public:
    using reply_function = std::function<bytes(const request&)>;

    explicit scripted_peer(reply_function reply = echo)
        : reply_(std::move(reply)), listener_(zel::sockets::ip_address_with_port(
                                        zel::ip_address::loopback(), zel::sockets::port_number(0))),
          thread_([this] { serve(); }) {}

    ~scripted_peer() { join(); }

    std::string address() const {
        return "127.0.0.1:" + std::to_string(listener_.local_port().get());
    }

    // Waits for the connection to end (the TAP must be gone or dropped by then).
    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    std::vector<request> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

private:
    void serve() {
        try {
            zel::sockets::tcp::socket s = listener_.accept().connection;
            for (;;) {
                request r;
                r.raw = receive_bytes(s, 4);
                r.kind = word_at(r.raw, 0);
                const std::size_t words =
                    r.kind == socket_tap::ir_scan_request || r.kind == socket_tap::dr_scan_request
                        ? 1
                        : 2;
                const bytes head = receive_bytes(s, 4 * words);
                r.raw.insert(r.raw.end(), head.begin(), head.end());
                for (std::size_t i = 0; i < words; ++i) {
                    r.words.push_back(word_at(head, 4 * i));
                }
                std::size_t data = 0;
                if (r.kind == socket_tap::ir_dr_scan_request) {
                    data = byte_count(r.words[0]) + byte_count(r.words[1]);
                } else if (r.kind != socket_tap::sideband_request) {
                    data = byte_count(r.words[0]);
                }
                r.data = receive_bytes(s, data);
                r.raw.insert(r.raw.end(), r.data.begin(), r.data.end());
                const bytes reply = reply_(r);
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    requests_.push_back(r);
                }
                if (reply.empty()) {
                    return;
                }
                s.send_all(reply.data(), reply.size());
            }
        } catch (const zel::sockets::closed&) {
        }
    }

    reply_function reply_;
    zel::sockets::tcp::listener listener_;
    std::mutex mutex_;
    std::vector<request> requests_;
    std::thread thread_;
};

// A simulator stand-in that holds its replies back: it keeps reading DR scan requests and
// answers the oldest (echoing it) only once hold requests are waiting for replies, or once all
// expected requests have come. It records the most requests it ever saw waiting, which is how
// many the client had in flight together. A client that waited for each reply before sending
// the next request would stall it: a long receive time-out ends the connection instead.
class holding_peer {
public:
    holding_peer(std::size_t hold, std::size_t expected)
        : hold_(hold), expected_(expected),
          listener_(zel::sockets::ip_address_with_port(zel::ip_address::loopback(),
                                                       zel::sockets::port_number(0))),
          thread_([this] { serve(); }) {}

    ~holding_peer() { join(); }

    std::string address() const {
        return "127.0.0.1:" + std::to_string(listener_.local_port().get());
    }

    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    // After join.
    std::size_t most_waiting() const { return most_waiting_; }
    const std::vector<bytes>& requests() const { return requests_; }

private:
    void serve() {
        try {
            zel::sockets::tcp::socket s = listener_.accept().connection;
            const timeval stall_limit{60, 0};
            s.set_socket_option(SOL_SOCKET, SO_RCVTIMEO, &stall_limit, sizeof stall_limit);
            std::size_t answered = 0;
            for (;;) {
                bytes raw = receive_bytes(s, 8);
                const std::uint32_t bits = word_at(raw, 4);
                const bytes data = receive_bytes(s, byte_count(bits));
                raw.insert(raw.end(), data.begin(), data.end());
                requests_.push_back(raw);
                most_waiting_ = std::max(most_waiting_, requests_.size() - answered);
                while (answered < requests_.size() &&
                       (requests_.size() - answered >= hold_ || requests_.size() >= expected_)) {
                    bytes reply;
                    append_word(reply, 0);
                    const bytes& r = requests_[answered++];
                    reply.insert(reply.end(), r.begin() + 4, r.end());
                    s.send_all(reply.data(), reply.size());
                }
            }
        } catch (const zel::sockets::error&) {
        }
    }

    const std::size_t hold_;
    const std::size_t expected_;
    zel::sockets::tcp::listener listener_;
    std::vector<bytes> requests_;
    std::size_t most_waiting_ = 0;
    std::thread thread_;
};

bytes raw_of(std::initializer_list<std::uint8_t> list) {
    return bytes(list);
}

class socket_tap_test : public ::testing::Test {
protected:
    void connect(scripted_peer::reply_function reply = echo) {
        peer = std::make_unique<scripted_peer>(std::move(reply));
        tap = std::make_unique<socket_tap>(peer->address());
    }
    // Closes the connection and returns what the peer received.
    std::vector<request> finish() {
        tap.reset();
        peer->join();
        return peer->requests();
    }

    std::unique_ptr<scripted_peer> peer;
    std::unique_ptr<socket_tap> tap;
};

TEST_F(socket_tap_test, ir_scan_on_one_tap) {
    connect();
    tap->set_ir_lengths({5});
    const std::uint32_t value = 0x1F;
    std::uint32_t out = 0;
    tap->scan_sequence(0, scan_kind::ir_scan, 5, 1, &value, &out, true);
    EXPECT_EQ(out, 0x1Fu);
    const auto requests = finish();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw, raw_of({0, 0, 0, 0, 0, 0, 0, 5, 0x1F}));
}

// IR lengths 4, 5, 3 (position 0 nearest TDO). The chain string starts with the bits for the
// lower positions.
TEST_F(socket_tap_test, select_mode_extends_and_cuts) {
    connect();
    tap->set_ir_lengths({4, 5, 3});
    const std::uint32_t ir = 0x15;
    std::uint32_t out = 0;
    // TAP 1: four ones, 10101, three ones = 0b1111'0101'1111 over 12 bits.
    tap->scan_sequence(1, scan_kind::ir_scan, 5, 1, &ir, &out, true);
    EXPECT_EQ(out, 0x15u);
    // DR of TAP 0: the data, then two bypass zeros; of TAP 2: two zeros, then the data.
    const std::uint32_t dr = 0xA5;
    tap->scan_sequence(0, scan_kind::dr_scan, 8, 1, &dr, &out, true);
    EXPECT_EQ(out, 0xA5u);
    tap->scan_sequence(2, scan_kind::dr_scan, 8, 1, &dr, &out, true);
    EXPECT_EQ(out, 0xA5u);
    // Not in select mode the string goes as given.
    tap->scan_sequence(2, scan_kind::dr_scan, 8, 1, &dr, &out, false);

    const auto requests = finish();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].raw, raw_of({0, 0, 0, 0, 0, 0, 0, 12, 0x5F, 0x0F}));
    EXPECT_EQ(requests[1].raw, raw_of({0, 0, 0, 1, 0, 0, 0, 10, 0xA5, 0x00}));
    EXPECT_EQ(requests[2].raw, raw_of({0, 0, 0, 1, 0, 0, 0, 10, 0x94, 0x02}));
    EXPECT_EQ(requests[3].raw, raw_of({0, 0, 0, 1, 0, 0, 0, 8, 0xA5}));
}

TEST_F(socket_tap_test, combined_ir_and_dr_scan) {
    connect();
    tap->set_ir_lengths({4, 5, 3});
    EXPECT_TRUE(tap->combined_scans());
    const std::uint32_t dr = 0x3C;
    std::uint32_t out = 0;
    tap->ir_dr_scan(2, 0x5, 8, &dr, &out);
    EXPECT_EQ(out, 0x3Cu);
    // Nothing for an empty DR or a position outside the chain.
    tap->ir_dr_scan(2, 0x5, 0, &dr, &out);
    tap->ir_dr_scan(3, 0x5, 8, &dr, &out);

    // Without the combined form: two scans.
    tap->set_combined_scans(false);
    tap->ir_dr_scan(0, 0x2, 8, &dr, &out);
    EXPECT_EQ(out, 0x3Cu);

    const auto requests = finish();
    ASSERT_EQ(requests.size(), 3u);
    // IR: nine ones, then 101 = 0xBFF over 12 bits; DR: two zeros, then 0x3C = 0x0F0 over 10.
    EXPECT_EQ(requests[0].raw,
              raw_of({0, 0, 0, 4, 0, 0, 0, 12, 0, 0, 0, 10, 0xFF, 0x0B, 0xF0, 0x00}));
    EXPECT_EQ(requests[1].kind, socket_tap::ir_scan_request);
    EXPECT_EQ(requests[2].kind, socket_tap::dr_scan_request);
}

TEST_F(socket_tap_test, combined_scan_with_an_ir_longer_than_a_word) {
    connect();
    tap->set_ir_lengths({40});
    tap->ir_dr_scan(0, 0x81, 3, nullptr, nullptr);
    const auto requests = finish();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw,
              raw_of({0, 0, 0, 4, 0, 0, 0, 40, 0, 0, 0, 3, 0x81, 0, 0, 0, 0, 0x00}));
}

TEST_F(socket_tap_test, combined_reply_takes_the_dr_bits_from_the_end) {
    // A reply whose IR part is longer than the DR part: the DR's bytes are the last ones.
    connect([](const request& r) {
        bytes reply;
        if (r.kind == socket_tap::ir_dr_scan_request) {
            append_word(reply, 7);
            append_word(reply, 12);
            append_word(reply, 4);
            reply.insert(reply.end(), {0xEE, 0x0E, 0x09});
        }
        return reply;
    });
    tap->set_ir_lengths({12});
    std::uint32_t out = 0xFFFFFFFF;
    tap->ir_dr_scan(0, 0x123, 4, nullptr, &out);
    EXPECT_EQ(out, 0x9u);
}

TEST_F(socket_tap_test, sideband_lines_and_reset) {
    connect();
    tap->set_ir_lengths({5});
    std::vector<int> modes;
    tap->add_reset_observer([&](int mode) { modes.push_back(mode); });
    tap->tap_reset(reset_mode::state_machine);
    EXPECT_EQ(modes, std::vector<int>{reset_mode::state_machine});
    tap->set_sideband(sideband::hard_reset, true);
    tap->set_sideband(sideband::debug_interrupt, false);
    tap->set_sideband(sideband::trst, true);
    for (int type : {sideband::none, sideband::target_power, sideband::trace_flush, 9}) {
        SCOPED_TRACE(type);
        try {
            tap->set_sideband(type, true);
            ADD_FAILURE() << "no failure";
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(e.category(), 255u);
            EXPECT_EQ(e.code(), 6u);
            EXPECT_EQ(std::string(e.what()), "Unknown sideband type " + std::to_string(type) + ".");
        }
    }
    EXPECT_TRUE(tap->get_sideband(sideband::target_power));

    const auto requests = finish();
    const std::vector<bytes> expected = {
        raw_of({0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 2}), raw_of({0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3}),
        raw_of({0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 3}), raw_of({0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 2}),
        raw_of({0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 3}),
    };
    ASSERT_EQ(requests.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(requests[i].raw, expected[i]) << i;
    }
}

TEST_F(socket_tap_test, scans_that_send_nothing) {
    connect();
    tap->set_ir_lengths({5, 5});
    const std::uint32_t value = 3;
    std::uint32_t out[2] = {0x11111111, 0x22222222};
    tap->scan_sequence(2, scan_kind::dr_scan, 8, 1, &value, out, true);
    tap->scan_sequence(0, scan_kind::dr_scan, 0, 1, &value, out, true);
    tap->scan_sequence(0, scan_kind::dr_scan, 8, 0, &value, out, true);
    EXPECT_EQ(out[0], 0x11111111u);
    EXPECT_EQ(message_of<exceptions::simulator_error>(
                  [&] { tap->scan_sequence(0, scan_kind::mips_fast_r, 32, 1, &value, out, true); }),
              "TODO: Dont know what to do with this scan type");
    // Longer than one request can carry once extended for the chain.
    std::vector<std::uint32_t> big(1024, 0);
    EXPECT_THROW(tap->scan_sequence(0, scan_kind::dr_scan, 32768, 1, big.data(), nullptr, true),
                 exceptions::simulator_error);
    EXPECT_THROW(tap->ir_dr_scan(0, 1, 32760, big.data(), nullptr), exceptions::simulator_error);
    tap->scan_sequence(1, scan_kind::dr_scan, 4, 1, &value, out, false);
    EXPECT_EQ(out[0], 3u);
    EXPECT_EQ(out[1], 0x22222222u);

    const auto requests = finish();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].raw, raw_of({0, 0, 0, 1, 0, 0, 0, 4, 0x03}));
}

TEST_F(socket_tap_test, repeated_items_are_each_scanned) {
    connect();
    tap->set_ir_lengths({5});
    const std::uint32_t in[4] = {0x11, 0x1, 0x22, 0x2};
    std::uint32_t out[4] = {};
    tap->scan_sequence(0, scan_kind::dr_scan, 33, 2, in, out, true);
    EXPECT_EQ(out[0], 0x11u);
    EXPECT_EQ(out[1], 0x1u);
    EXPECT_EQ(out[2], 0x22u);
    EXPECT_EQ(out[3], 0x0u);
    EXPECT_EQ(finish().size(), 2u);
}

// The items of a repeated scan go out before their replies are read, never more than the
// bounds allow (1024 requests, 24576 request bytes), and each capture lands at its item.
TEST(socket_tap_pipelining, repeated_scans_are_in_flight_together) {
    const struct {
        unsigned bits;
        unsigned quantity;
        // Requests in flight together: the item count, or the bound of 1024 requests, or the
        // 24576 bytes bound over 8 + 500 bytes per 4000-bit request.
        std::size_t depth;
        // One wait for the requests in flight when it begins: the replies to the others come
        // in while the first is read.
        std::uint64_t round_trips;
    } cases[] = {{96, 2, 2, 1},       {33, 5, 5, 1},       {8, 200, 200, 1}, {8, 2500, 1024, 3},
                 {33, 1024, 1024, 1}, {65, 1024, 1024, 1}, {4000, 60, 48, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        const std::size_t stride = (c.bits + 31) / 32;
        std::vector<std::uint32_t> in(stride * c.quantity);
        for (std::size_t i = 0; i < in.size(); ++i) {
            in[i] = static_cast<std::uint32_t>(0x9E3779B9u * (i + 1));
        }
        std::vector<std::uint32_t> expected = in;
        for (std::size_t item = 0; item < c.quantity; ++item) {
            if (c.bits % 32 != 0) {
                expected[item * stride + stride - 1] &= (1u << (c.bits % 32)) - 1;
            }
        }
        holding_peer peer(c.depth, c.quantity);
        {
            socket_tap tap(peer.address());
            tap.set_ir_lengths({5});
            EXPECT_TRUE(tap.native_repeats());
            std::vector<std::uint32_t> out(in.size(), 0xDEADBEEF);
            tap.scan_sequence(0, scan_kind::dr_scan, c.bits, c.quantity, in.data(), out.data(),
                              true);
            EXPECT_EQ(out, expected);
            EXPECT_EQ(tap.round_trips(), c.round_trips);
        }
        peer.join();
        EXPECT_EQ(peer.most_waiting(), c.depth);
        ASSERT_EQ(peer.requests().size(), c.quantity);
        if (c.bits == 96) {
            // Each item is an ordinary DR scan request.
            EXPECT_EQ(peer.requests()[1],
                      raw_of({0,    0,    0,    1,    0,    0,    0,    96,   0xE4, 0xE6,
                              0xDD, 0x78, 0x9D, 0x60, 0x15, 0x17, 0x56, 0xDA, 0x4C, 0xB5}));
        }
    }
}

// A list of IR and DR scans goes out as the items of a repeated scan do: within the bounds, all
// before the first reply is read; each capture lands at its own scan.
TEST(socket_tap_pipelining, a_scan_list_is_in_flight_together) {
    const struct {
        std::size_t scans;
        std::size_t depth;
        std::uint64_t round_trips;
    } cases[] = {{2, 2, 1}, {7, 7, 1}, {100, 100, 1}, {2100, 1024, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scans);
        // IR scans of 5 bits and DR scans of 40 bits, taking turns.
        std::vector<std::array<std::uint32_t, 2>> in(c.scans);
        std::vector<std::array<std::uint32_t, 2>> out(c.scans, {0xDEADBEEF, 0xDEADBEEF});
        std::vector<list_scan> scans;
        for (std::size_t i = 0; i < c.scans; ++i) {
            const bool ir = i % 2 == 0;
            in[i] = {static_cast<std::uint32_t>(0x9E3779B9u * (i + 1)),
                     static_cast<std::uint32_t>(i)};
            scans.push_back({ir ? scan_kind::ir_scan : scan_kind::dr_scan, ir ? 5u : 40u,
                             in[i].data(), out[i].data()});
        }
        holding_peer peer(c.depth, c.scans);
        {
            socket_tap tap(peer.address());
            tap.set_ir_lengths({5});
            tap.scan_list(0, scans);
            for (std::size_t i = 0; i < c.scans; ++i) {
                const bool ir = i % 2 == 0;
                EXPECT_EQ(out[i][0], ir ? in[i][0] & 0x1Fu : in[i][0]) << i;
                if (!ir) {
                    EXPECT_EQ(out[i][1], in[i][1] & 0xFFu) << i;
                }
            }
            EXPECT_EQ(tap.round_trips(), c.round_trips);
        }
        peer.join();
        EXPECT_EQ(peer.most_waiting(), c.depth);
        ASSERT_EQ(peer.requests().size(), c.scans);
        // Each scan is its own request of its own kind.
        EXPECT_EQ(peer.requests()[0][3], socket_tap::ir_scan_request);
        EXPECT_EQ(peer.requests()[1][3], socket_tap::dr_scan_request);
    }
}

// Every other exchange waits for its own reply; what sends nothing waits for nothing.
TEST_F(socket_tap_test, round_trips_of_single_exchanges) {
    connect();
    tap->set_ir_lengths({5, 4});
    std::uint32_t word = 0x12345678;
    const struct {
        const char* operation;
        std::function<void()> run;
        std::uint64_t round_trips;
    } cases[] = {
        {"IR scan", [&] { tap->scan_sequence(0, scan_kind::ir_scan, 5, 1, &word, &word, true); },
         1},
        {"DR scan", [&] { tap->scan_sequence(1, scan_kind::dr_scan, 32, 1, &word, nullptr, true); },
         1},
        {"no bits", [&] { tap->scan_sequence(0, scan_kind::dr_scan, 0, 1, &word, &word, true); },
         0},
        {"combined scan", [&] { tap->ir_dr_scan(1, 2, 32, &word, &word); }, 1},
        {"two scans",
         [&] {
             tap->set_combined_scans(false);
             tap->ir_dr_scan(1, 2, 32, &word, &word);
         },
         2},
        {"side-band line", [&] { tap->set_sideband(sideband::debug_interrupt, true); }, 1},
        {"TAP reset", [&] { tap->tap_reset(reset_mode::trst); }, 2},
    };
    for (const auto& c : cases) {
        const std::uint64_t before = tap->round_trips();
        c.run();
        EXPECT_EQ(tap->round_trips() - before, c.round_trips) << c.operation;
    }
}

TEST_F(socket_tap_test, connection_dropped_in_a_repeated_scan) {
    int answered = 0;
    connect([&answered](const request& r) { return answered++ < 1 ? echo(r) : bytes(); });
    tap->set_ir_lengths({5});
    const std::uint32_t in[3] = {0x11, 0x22, 0x33};
    std::uint32_t out[3] = {};
    EXPECT_THROW(tap->scan_sequence(0, scan_kind::dr_scan, 8, 3, in, out, true),
                 zel::sockets::closed);
    EXPECT_EQ(out[0], 0x11u);
    EXPECT_EQ(out[1], 0u);
    EXPECT_THROW(tap->scan_sequence(0, scan_kind::dr_scan, 8, 1, in, out, true),
                 zel::sockets::closed);
    EXPECT_EQ(finish().size(), 2u);
}

TEST_F(socket_tap_test, simulated_properties) {
    connect();
    EXPECT_EQ(tap->jtag_clock(), 200u);
    EXPECT_EQ(tap->set_jtag_clock(1000000), 1000000u);
    EXPECT_EQ(tap->jtag_clock(), 200u);
    EXPECT_TRUE(tap->keeps_own_clock());
    EXPECT_TRUE(tap->high_latency());
    EXPECT_TRUE(tap->notifies_resets());
    EXPECT_EQ(tap->timeout_factor(), 500u);
    EXPECT_FALSE(tap->fpga_accelerated());
}

// Returned bit counts are checked for byte order.
class reply_count_test : public socket_tap_test {
protected:
    void connect_with_count(bytes count) {
        connect([count](const request& r) {
            bytes reply;
            append_word(reply, 0);
            reply.insert(reply.end(), count.begin(), count.end());
            const std::uint32_t bits = word_at(count, 0);
            if (bits <= 5000) {
                reply.resize(reply.size() + byte_count(bits), 0xFF);
            }
            (void)r;
            return reply;
        });
        tap->set_ir_lengths({5});
    }
};

TEST_F(reply_count_test, network_order_count_is_taken) {
    connect_with_count({0, 0, 0, 2});
    std::uint32_t out = 0;
    tap->scan_sequence(0, scan_kind::dr_scan, 8, 1, nullptr, &out, true);
    // Two bits came back; the rest of the requested bits are 0.
    EXPECT_EQ(out, 0x3u);
}

TEST_F(reply_count_test, a_large_count_is_not_mistaken_for_wrong_order) {
    connect_with_count({0, 0, 0x13, 0x88});
    std::vector<std::uint32_t> out(157, 0);
    tap->scan_sequence(0, scan_kind::dr_scan, 5000, 1, nullptr, out.data(), true);
    EXPECT_EQ(out[0], 0xFFFFFFFFu);
    EXPECT_EQ(out[156], 0xFFu);
}

TEST_F(reply_count_test, wrong_order_count_fails) {
    connect_with_count({2, 0, 0, 0});
    std::uint32_t out = 0;
    EXPECT_EQ(message_of<std::runtime_error>(
                  [&] { tap->scan_sequence(0, scan_kind::dr_scan, 8, 1, nullptr, &out, true); }),
              "sim_socket has returned 0x02000000 for the numbits, which is in the incorrect "
              "endian");
    EXPECT_EQ(out, 0u);
}

TEST_F(reply_count_test, more_bits_than_requested_is_a_protocol_fault) {
    // The peer claims 40 bits for an 8-bit scan.
    connect_with_count({0, 0, 0, 40});
    std::uint32_t out[2] = {0x12345678, 0x9ABCDEF0};
    try {
        tap->scan_sequence(0, scan_kind::dr_scan, 8, 1, nullptr, out, true);
        FAIL() << "no failure";
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.category(), 255u);
        EXPECT_STREQ(e.what(), "sim_socket has returned 40 bits for a scan of 8 bits");
    }
    EXPECT_EQ(out[0], 0x12345678u);
    EXPECT_EQ(out[1], 0x9ABCDEF0u);
    // The stream is out of step: the connection is closed and later operations say why.
    EXPECT_EQ(message_of<exceptions::simulator_packet_error>(
                  [&] { tap->scan_sequence(0, scan_kind::dr_scan, 8, 1, nullptr, out, true); }),
              "sim_socket connection closed after a fault: sim_socket has returned 40 bits for a "
              "scan of 8 bits");
    EXPECT_EQ(finish().size(), 1u);
}

TEST_F(socket_tap_test, dropped_connection) {
    int answered = 0;
    connect([&answered](const request& r) { return answered++ < 1 ? echo(r) : bytes(); });
    tap->set_ir_lengths({5});
    std::uint32_t out = 0;
    tap->scan_sequence(0, scan_kind::dr_scan, 8, 1, nullptr, &out, true);
    EXPECT_THROW(tap->scan_sequence(0, scan_kind::dr_scan, 8, 1, nullptr, &out, true),
                 zel::sockets::closed);
    EXPECT_THROW(tap->tap_reset(reset_mode::trst), zel::sockets::closed);
    EXPECT_THROW(tap->ir_dr_scan(0, 1, 8, nullptr, &out), zel::sockets::closed);
    EXPECT_EQ(finish().size(), 2u);
}

TEST(socket_tap, address_errors) {
    const struct {
        const char* address;
        const char* message;
    } cases[] = {
        {"localhost", "Did not recognise \"localhost\" as a valid host:port"},
        {":4000", "Did not recognise \":4000\" as a valid host:port"},
        {"localhost:", "Did not recognise \"localhost:\" as a valid host:port"},
        {"", "Did not recognise \"\" as a valid host:port"},
        {"127.0.0.1:http", "\"http\" is not a valid port number"},
        {"127.0.0.1:65536", "\"65536\" is not a valid port number"},
        {"127.0.0.1:-1", "\"-1\" is not a valid port number"},
        {"127.0.0.1:12 ", "\"12 \" is not a valid port number"},
        {"127.0.0.1:1:2", "\"1:2\" is not a valid port number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        try {
            socket_tap tap(c.address);
            ADD_FAILURE() << "no failure";
        } catch (const exceptions::base_exception& e) {
            EXPECT_EQ(e.category(), 255u);
            EXPECT_EQ(e.code(), 1u);
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    EXPECT_EQ(message_of<zel::sockets::failure>([] { socket_tap tap("nosuchhost.invalid:1"); }),
              "Couldn't locate hostname: nosuchhost.invalid");
}

TEST(socket_tap, refused_connection) {
    // A port that was just free: nothing listens there.
    std::uint16_t port = 0;
    {
        zel::sockets::tcp::listener l(zel::sockets::ip_address_with_port(
            zel::ip_address::loopback(), zel::sockets::port_number(0)));
        port = l.local_port().get();
    }
    EXPECT_THROW(socket_tap("127.0.0.1:" + std::to_string(port)), zel::sockets::error);
}

// The server's stack over the socket TAP.
std::shared_ptr<tap> server_stack(const std::string& address) {
    std::shared_ptr<tap> t = std::make_shared<socket_tap>(address);
    t = std::make_shared<counting_tap_adaptor>(t);
    t = std::make_shared<ir_caching_tap_adaptor>(t);
    t = std::make_shared<repeatable_scan_adaptor>(t);
    return std::make_shared<zel_slow_tap_adaptor>(t, 1);
}

TEST(socket_tap_stack, repeated_ir_scan_reaches_the_simulator_once) {
    scripted_peer peer;
    {
        const std::shared_ptr<tap> stack = server_stack(peer.address());
        stack->set_ir_lengths({4, 5, 3});
        const std::uint32_t value = 0x11;
        std::uint32_t out = 0;
        stack->scan_sequence(1, scan_kind::ir_scan, 5, 1, &value, &out, true);
        EXPECT_EQ(out, 0x11u);
        stack->scan_sequence(1, scan_kind::ir_scan, 5, 1, &value, &out, true);
        EXPECT_EQ(out, 1u);
        // A reset forgets the cache and notifies through the stack.
        int notified = 0;
        stack->add_reset_observer([&](int) { ++notified; });
        stack->tap_reset(reset_mode::both);
        EXPECT_EQ(notified, 1);
        stack->scan_sequence(1, scan_kind::ir_scan, 5, 1, &value, &out, true);
    }
    peer.join();
    const auto requests = peer.requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[0].kind, socket_tap::ir_scan_request);
    EXPECT_EQ(requests[1].kind, socket_tap::sideband_request);
    EXPECT_EQ(requests[2].kind, socket_tap::sideband_request);
    EXPECT_EQ(requests[3].kind, socket_tap::ir_scan_request);
}

TEST(socket_tap_stack, repeated_dr_scan_reaches_the_simulator_in_one_go) {
    // Two 96-bit items, as one processor access through a combined register.
    holding_peer peer(2, 2);
    {
        const std::shared_ptr<tap> stack = server_stack(peer.address());
        stack->set_ir_lengths({5});
        const std::uint32_t in[6] = {1, 2, 3, 4, 5, 6};
        std::uint32_t out[6] = {};
        stack->scan_sequence(0, scan_kind::dr_scan, 96, 2, in, out, true);
        EXPECT_EQ(out[3], 4u);
        EXPECT_EQ(out[5], 6u);
        // A single scan still goes alone (the peer answers everything once two have come).
        stack->scan_sequence(0, scan_kind::dr_scan, 96, 1, in, out, true);
        EXPECT_EQ(out[2], 3u);
    }
    peer.join();
    EXPECT_EQ(peer.most_waiting(), 2u);
    EXPECT_EQ(peer.requests().size(), 3u);
}

// Against the chain server program.
class socket_tap_chain_server : public ::testing::Test {
protected:
    void SetUp() override {
        if (jtag_test::chain_server_program() == nullptr) {
            GTEST_FAIL() << "built without the chain server";
        }
    }
};

// Asymmetric IR lengths; the middle TAP has no IDCODE and a 12-bit register at instruction 0xA.
const std::vector<std::string> chain_options = {
    "--tap", "irlen=4,idcode=0x1000a001", "--tap", "irlen=5,dr=0xa:12:0x5a5",
    "--tap", "irlen=7,idcode=0xb000c003",
};

TEST_F(socket_tap_chain_server, idcodes_and_registers_through_the_server_stack) {
    jtag_test::chain_server_process server(chain_options);
    const std::shared_ptr<tap> stack = server_stack(server.address());
    stack->set_ir_lengths({4, 5, 7});
    stack->tap_reset(reset_mode::trst);

    // The whole chain after reset: IDCODE, BYPASS, IDCODE, nearest-TDO TAP first.
    std::uint32_t chain[3] = {};
    stack->scan_sequence(0, scan_kind::dr_scan, 65, 1, nullptr, chain, false);
    EXPECT_EQ(chain[0], 0x1000A001u);
    EXPECT_EQ(chain[1], (0xB000C003u << 1) & 0xFFFFFFFFu);
    EXPECT_EQ(chain[2], 0xB000C003u >> 31);

    std::uint32_t idcode = 0;
    stack->ir_dr_scan(2, 1, 32, nullptr, &idcode);
    EXPECT_EQ(idcode, 0xB000C003u);
    const std::uint32_t idcode_instruction = 1;
    std::uint32_t ir_capture = 0;
    stack->scan_sequence(0, scan_kind::ir_scan, 4, 1, &idcode_instruction, &ir_capture, true);
    EXPECT_EQ(ir_capture, 1u);
    stack->scan_sequence(0, scan_kind::dr_scan, 32, 1, nullptr, &idcode, true);
    EXPECT_EQ(idcode, 0x1000A001u);

    // Write the middle TAP's register, then read and write it twice in one repeated scan.
    const std::uint32_t first = 0xC3C;
    std::uint32_t captured[2] = {};
    stack->ir_dr_scan(1, 0xA, 12, &first, &captured[0]);
    EXPECT_EQ(captured[0], 0x5A5u);
    const std::uint32_t items[2] = {0x0F0, 0x111};
    stack->scan_sequence(1, scan_kind::dr_scan, 12, 2, items, captured, true);
    EXPECT_EQ(captured[0], 0xC3Cu);
    EXPECT_EQ(captured[1], 0x0F0u);

    stack->set_sideband(sideband::hard_reset, false);
    stack->set_sideband(sideband::hard_reset, true);
}

// A repeated scan through the stack captures what the same items scanned one by one capture:
// each item reads the register's value before it, starting from the initial 0x5A5.
TEST_F(socket_tap_chain_server, repeated_scan_captures_as_single_scans) {
    const std::vector<std::uint32_t> items = {0x0F0, 0x111, 0xABC, 0x5A5, 0xFFF, 0x001, 0x800};
    const auto run = [&](bool repeated) {
        jtag_test::chain_server_process server(chain_options);
        const std::shared_ptr<tap> stack = server_stack(server.address());
        stack->set_ir_lengths({4, 5, 7});
        stack->tap_reset(reset_mode::trst);
        const std::uint32_t instruction = 0xA;
        stack->scan_sequence(1, scan_kind::ir_scan, 5, 1, &instruction, nullptr, true);
        std::vector<std::uint32_t> captured(items.size() + 1, 0xDEADBEEF);
        if (repeated) {
            stack->scan_sequence(1, scan_kind::dr_scan, 12, static_cast<unsigned>(items.size()),
                                 items.data(), captured.data(), true);
        } else {
            for (std::size_t k = 0; k < items.size(); ++k) {
                stack->scan_sequence(1, scan_kind::dr_scan, 12, 1, &items[k], &captured[k], true);
            }
        }
        // What the last item left.
        stack->scan_sequence(1, scan_kind::dr_scan, 12, 1, nullptr, &captured.back(), true);
        return captured;
    };
    const std::vector<std::uint32_t> expected = {0x5A5, 0x0F0, 0x111, 0xABC,
                                                 0x5A5, 0xFFF, 0x001, 0x800};
    EXPECT_EQ(run(false), expected);
    EXPECT_EQ(run(true), expected);
}

// A list of scans through the stack captures what the same scans made one by one capture, in
// one wait; the IR cache leaves out the list's IR scans of an instruction already loaded.
TEST_F(socket_tap_chain_server, scan_list_captures_as_single_scans_in_one_wait) {
    const std::uint32_t register_a = 0xA;
    const std::uint32_t bypass = 0x1F;
    const std::uint32_t items[] = {0x0F0, 0x111, 0xABC};
    struct step {
        int type;
        unsigned bits;
        const std::uint32_t* in;
    };
    const std::vector<step> steps = {
        {scan_kind::ir_scan, 5, &register_a}, {scan_kind::dr_scan, 12, &items[0]},
        {scan_kind::dr_scan, 12, &items[1]},  {scan_kind::ir_scan, 5, &bypass},
        {scan_kind::dr_scan, 1, nullptr},     {scan_kind::ir_scan, 5, &register_a},
        {scan_kind::ir_scan, 5, &register_a}, {scan_kind::dr_scan, 12, &items[2]},
        {scan_kind::dr_scan, 12, nullptr},
    };
    const auto run = [&](bool listed, std::uint64_t& round_trips) {
        jtag_test::chain_server_process server(chain_options);
        const std::shared_ptr<tap> stack = server_stack(server.address());
        stack->set_ir_lengths({4, 5, 7});
        stack->tap_reset(reset_mode::trst);
        std::vector<std::uint32_t> captured(steps.size(), 0xDEADBEEF);
        const std::uint64_t before = stack->round_trips();
        if (listed) {
            std::vector<list_scan> scans;
            for (std::size_t k = 0; k < steps.size(); ++k) {
                scans.push_back({steps[k].type, steps[k].bits, steps[k].in, &captured[k]});
            }
            stack->scan_list(1, scans);
        } else {
            for (std::size_t k = 0; k < steps.size(); ++k) {
                stack->scan_sequence(1, steps[k].type, steps[k].bits, 1, steps[k].in, &captured[k],
                                     true);
            }
        }
        round_trips = stack->round_trips() - before;
        return captured;
    };
    // IR captures read 1 (the cached one too); register A reads the value before each write,
    // BYPASS reads its 0.
    const std::vector<std::uint32_t> expected = {1, 0x5A5, 0x0F0, 1, 0, 1, 1, 0x111, 0xABC};
    std::uint64_t single_trips = 0;
    std::uint64_t list_trips = 0;
    EXPECT_EQ(run(false, single_trips), expected);
    EXPECT_EQ(run(true, list_trips), expected);
    // One by one, each scan the cache lets through waits.
    EXPECT_EQ(single_trips, 8u);
    EXPECT_EQ(list_trips, 1u);
}

TEST_F(socket_tap_chain_server, server_claiming_extra_bits_is_refused) {
    std::vector<std::string> options = chain_options;
    options.insert(options.end(), {"--extra-bits", "8"});
    jtag_test::chain_server_process server(options);
    socket_tap tap(server.address());
    tap.set_ir_lengths({4, 5, 7});
    std::uint32_t out[2] = {0xAAAAAAAA, 0xBBBBBBBB};
    EXPECT_THROW(tap.scan_sequence(0, scan_kind::dr_scan, 32, 1, nullptr, out, false),
                 exceptions::simulator_packet_error);
    EXPECT_EQ(out[0], 0xAAAAAAAAu);
    EXPECT_EQ(out[1], 0xBBBBBBBBu);
}

TEST_F(socket_tap_chain_server, wrong_endian_counts) {
    std::vector<std::string> options = chain_options;
    options.push_back("--wrong-endian");
    jtag_test::chain_server_process server(options);
    socket_tap tap(server.address());
    tap.set_ir_lengths({4, 5, 7});
    std::uint32_t out = 0;
    EXPECT_EQ(message_of<std::runtime_error>(
                  [&] { tap.scan_sequence(0, scan_kind::dr_scan, 32, 1, nullptr, &out, true); }),
              "sim_socket has returned 0x22000000 for the numbits, which is in the incorrect "
              "endian");
}

TEST_F(socket_tap_chain_server, dropped_connection) {
    std::vector<std::string> options = chain_options;
    options.insert(options.end(), {"--drop-after", "1"});
    jtag_test::chain_server_process server(options);
    socket_tap tap(server.address());
    tap.set_ir_lengths({4, 5, 7});
    std::uint32_t out = 0;
    tap.scan_sequence(0, scan_kind::dr_scan, 32, 1, nullptr, &out, true);
    EXPECT_EQ(out, 0x1000A001u);
    EXPECT_THROW(tap.scan_sequence(0, scan_kind::dr_scan, 32, 1, nullptr, &out, true),
                 zel::sockets::closed);
    EXPECT_THROW(tap.set_sideband(sideband::trst, true), zel::sockets::closed);
}

} // namespace
