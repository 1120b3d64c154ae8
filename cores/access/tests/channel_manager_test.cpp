/*
 * Checks the channel manager's byte queues between an internal and an external client, from plain
 * transfers to refusals and the release of idle channels. A channel and thread number together
 * name a queue pair, one per direction, so what one client writes is what the other finds waiting.
 * Channel 4 stands apart as a single one-way ring shared by the threads. The tests share a fixture
 * whose manager reads a hand-driven clock, so idle time passes only as a test moves it. Errors are
 * compared by category, code and exact text, while ordinary refusals show as a count of 0.
 */
#include "cores/access/channel_manager.h"

#include "cores/access/tests/support/stepping_clock.h"
#include "foundation/base/exceptions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using channels::channel_manager;
using channels::external_client;
using channels::internal_client;

namespace {

constexpr std::uint32_t capacity = 0x20000;

// Makes test bytes in which a misplaced block shows. Seven times the index repeats every 256
// bytes, so the index shifted right by 8 adds one per block: with seed 0, byte 0 is 0 and byte 256
// is 1.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint8_t seed) {
    std::vector<std::uint8_t> bytes(n);
    for (std::size_t i = 0; i < n; ++i) {
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

// Runs the call and returns the text of its base_exception, checking category and code on the way.
// A call that returns normally gives "(no failure)", which matches no expected message, so a
// missing exception fails the caller's comparison. Other exception types pass through.
std::string failure_text(int expected_code, const std::function<void()>& f) {
    try {
        f();
    } catch (const exceptions::base_exception& e) {
        EXPECT_EQ(e.category(), 2);
        EXPECT_EQ(e.code(), expected_code);
        return e.what();
    }
    return "(no failure)";
}

class channel_manager_test : public ::testing::Test {
protected:
    // Must stay declared before the manager, which is built with it: members are constructed in
    // declaration order and destroyed in reverse.
    access_testing::stepping_clock clock;
    channel_manager manager{1, 2, channels::profiler_capacity, clock};
};

// Queries on an untouched channel answer as if it were empty, with full space and no data, yet
// allocate nothing: the object count stays 0.
TEST_F(channel_manager_test, unused_channel_reports_without_being_made) {
    EXPECT_EQ(manager.channel_space(7, 2, internal_client), capacity);
    EXPECT_EQ(manager.channel_space(7, 2, external_client), capacity);
    EXPECT_EQ(manager.channel_data_available(7, 2, internal_client), 0u);
    EXPECT_EQ(manager.channel_data_available(7, 2, external_client), 0u);
    EXPECT_EQ(manager.channel_objects(), 0u);
}

TEST_F(channel_manager_test, data_cross_between_the_clients_in_order_and_wrap) {
    struct direction {
        std::uint32_t writer;
        std::uint32_t reader;
    };
    const direction directions[] = {{internal_client, external_client},
                                    {external_client, internal_client}};
    for (const direction& d : directions) {
        // 100000 bytes twice: the second pass wraps round the end of the ring.
        for (std::uint8_t pass = 0; pass < 2; ++pass) {
            // The seed is the pass number, so bytes left in the ring by the first pass cannot be
            // mistaken for those of the second, which starts at 100000 and has 31072 bytes before
            // the end.
            const std::vector<std::uint8_t> sent = pattern(100000, pass);
            ASSERT_EQ(manager.write_channel(3, 1, d.writer, sent.data(), 100000), 100000u);
            EXPECT_EQ(manager.channel_data_available(3, 1, d.reader), 100000u);
            EXPECT_EQ(manager.channel_data_available(3, 1, d.writer), 0u);
            EXPECT_EQ(manager.channel_space(3, 1, d.writer), capacity - 100000);
            // The reader's own sending direction is a separate ring, so it keeps its full space
            // while the other holds 100000 bytes.
            EXPECT_EQ(manager.channel_space(3, 1, d.reader), capacity);

            std::vector<std::uint8_t> got(120000, 0);
            // The reader takes what waits, in two parts.
            EXPECT_EQ(manager.read_channel(3, 1, d.reader, got.data(), 30000), 30000u);
            // Asks for more than waits: 90000 wanted, 70000 left, so the call returns the short
            // count instead of failing or waiting.
            EXPECT_EQ(manager.read_channel(3, 1, d.reader, got.data() + 30000, 90000), 70000u);
            got.resize(100000);
            EXPECT_EQ(got, sent);
        }
    }
    // Other threads and channels saw nothing.
    EXPECT_EQ(manager.channel_data_available(3, 0, external_client), 0u);
    EXPECT_EQ(manager.channel_data_available(2, 1, external_client), 0u);
}

// Writes are all or nothing. One byte over the capacity stores nothing, exactly the capacity fills
// the ring to zero space, and then even a single byte is refused.
TEST_F(channel_manager_test, a_write_that_does_not_fit_is_refused_whole) {
    const std::vector<std::uint8_t> bytes = pattern(capacity + 1, 0);
    EXPECT_EQ(manager.write_channel(0, 0, internal_client, bytes.data(), capacity + 1), 0u);
    EXPECT_EQ(manager.channel_data_available(0, 0, external_client), 0u);
    EXPECT_EQ(manager.write_channel(0, 0, internal_client, bytes.data(), capacity), capacity);
    EXPECT_EQ(manager.channel_space(0, 0, internal_client), 0u);
    EXPECT_EQ(manager.write_channel(0, 0, internal_client, bytes.data(), 1), 0u);
    // The other direction is still free.
    EXPECT_EQ(manager.write_channel(0, 0, external_client, bytes.data(), 1), 1u);
}

TEST_F(channel_manager_test, status_bit_follows_data_for_the_host) {
    struct bit_case {
        std::uint32_t channel;
        std::size_t byte;
        std::uint8_t bit;
    };
    // The bit for a channel is in byte channel / 8 at position channel % 8: channel 31 gives byte
    // 3, bit 7, hence 0x80.
    const bit_case cases[] = {{0, 0, 0x01}, {7, 0, 0x80}, {8, 1, 0x01}, {31, 3, 0x80}};
    const std::uint8_t data[10] = {};
    std::uint8_t buffer[10];
    for (const bit_case& c : cases) {
        // Fetched once, before the write, and read again after each transfer: the pointer is a
        // live view of the thread's status block, not a snapshot.
        const std::uint8_t* block = manager.channel_status(2);
        manager.write_channel(c.channel, 2, internal_client, data, 10);
        EXPECT_EQ(block[c.byte], c.bit) << "channel " << c.channel;
        // A shorter read leaves the bit; reading all that waits clears it.
        manager.read_channel(c.channel, 2, external_client, buffer, 4);
        EXPECT_EQ(block[c.byte], c.bit) << "channel " << c.channel;
        manager.read_channel(c.channel, 2, external_client, buffer, 6);
        EXPECT_EQ(block[c.byte], 0) << "channel " << c.channel;
        // Data from the host never set it; other threads' blocks stay clear.
        manager.write_channel(c.channel, 2, external_client, data, 10);
        EXPECT_EQ(block[c.byte], 0) << "channel " << c.channel;
        for (std::uint32_t t : {0u, 1u, 3u}) {
            const std::uint8_t* other = manager.channel_status(t);
            EXPECT_EQ(std::vector<std::uint8_t>(other, other + 16), std::vector<std::uint8_t>(16));
        }
    }
}

// The bit is raised by the attempt, not by stored data. Channel 9 maps to byte 1, bit 1, so 0x02
// appears although the write returned 0.
TEST_F(channel_manager_test, status_bit_is_set_even_when_the_data_do_not_fit) {
    const std::vector<std::uint8_t> bytes = pattern(capacity + 1, 0);
    EXPECT_EQ(manager.write_channel(9, 0, internal_client, bytes.data(), capacity + 1), 0u);
    EXPECT_EQ(manager.channel_status(0)[1], 0x02);
}

TEST_F(channel_manager_test, profiler_channel_runs_from_internal_to_external_only) {
    const std::vector<std::uint8_t> sent = pattern(5000, 3);
    const std::uint32_t ring = channels::profiler_capacity;
    EXPECT_EQ(manager.channel_space(4, 0, internal_client), ring);
    EXPECT_EQ(manager.channel_space(4, 0, external_client), 0u);
    // The thread number plays no part.
    EXPECT_EQ(manager.write_channel(4, 9, internal_client, sent.data(), 5000), 5000u);
    EXPECT_EQ(manager.channel_data_available(4, 0, external_client), 5000u);
    EXPECT_EQ(manager.channel_data_available(4, 0, internal_client), 0u);
    EXPECT_EQ(manager.channel_space(4, 0, internal_client), ring - 5000);

    // The two wrong-way calls return 0 and print a line each instead of throwing. Capturing stdout
    // lets the test compare both messages, in call order.
    testing::internal::CaptureStdout();
    std::uint8_t byte = 0;
    EXPECT_EQ(manager.write_channel(4, 0, external_client, &byte, 1), 0u);
    EXPECT_EQ(manager.read_channel(4, 0, internal_client, &byte, 1), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Profiler Channel can only be inserted by the internal client\n"
              "Profiler Channel can only be extracted by the external client\n");
    // The refused calls must leave the waiting data alone: the full 5000 bytes are still there for
    // the external client.
    EXPECT_EQ(manager.channel_data_available(4, 0, external_client), 5000u);

    std::vector<std::uint8_t> got(6000);
    EXPECT_EQ(manager.read_channel(4, 0, external_client, got.data(), 6000), 5000u);
    got.resize(5000);
    EXPECT_EQ(got, sent);
    // Channel 4 never makes a per-thread channel or touches a status bit.
    EXPECT_EQ(manager.channel_objects(), 0u);
    EXPECT_EQ(manager.channel_status(0)[0], 0);
}

// With a profiler capacity of 0 the channel 4 calls still work, but report no space and move no
// bytes.
TEST_F(channel_manager_test, a_core_without_profiler_ring_stores_nothing) {
    channel_manager quv(0, 0, 0, clock);
    std::uint8_t byte = 1;
    EXPECT_EQ(quv.channel_space(4, 0, internal_client), 0u);
    EXPECT_EQ(quv.write_channel(4, 0, internal_client, &byte, 1), 0u);
    EXPECT_EQ(quv.read_channel(4, 0, external_client, &byte, 1), 0u);
}

TEST_F(channel_manager_test, numbers_out_of_range) {
    const std::string thread_text = "channel manager: thread id out of range";
    const std::string channel_text = "channel manager: channel id out of range ";
    std::uint8_t byte = 0;
    // Channels above 31 read and write nothing, without error.
    EXPECT_EQ(manager.write_channel(32, 0, internal_client, &byte, 1), 0u);
    EXPECT_EQ(manager.read_channel(32, 0, external_client, &byte, 1), 0u);
    // Unlike reads and writes, get_channel has no count to return, so channel 32 raises an error
    // here.
    EXPECT_EQ(failure_text(1, [&] { manager.get_channel(32, 0); }), channel_text);
    // The thread is checked first.
    EXPECT_EQ(failure_text(1, [&] { manager.get_channel(40, 4); }), thread_text);
    EXPECT_EQ(failure_text(1, [&] { manager.write_channel(1, 4, internal_client, &byte, 1); }),
              thread_text);
    EXPECT_EQ(failure_text(1, [&] { manager.read_channel(1, 4, external_client, &byte, 1); }),
              thread_text);
    // A thread above 3 would alias another channel's slot: the queries refuse it as well.
    EXPECT_EQ(failure_text(1, [&] { manager.channel_data_available(1, 4, external_client); }),
              thread_text);
    EXPECT_EQ(failure_text(1, [&] { manager.channel_space(1, 4, internal_client); }), thread_text);
    EXPECT_EQ(failure_text(1, [&] { manager.channel_status(4); }), thread_text);
    // Byte 0 covers channels 0 to 7, so this shows that the refused write on channel 1 raised no
    // status bit for any of the four threads.
    for (std::uint32_t t = 0; t < 4; ++t) {
        EXPECT_EQ(manager.channel_status(t)[0], 0) << "thread " << t;
    }
    EXPECT_EQ(manager.channel_objects(), 0u);
}

// Release happens when another channel is made, not when time passes. The clock counts
// microseconds, so the steps are 30 s, 31 s and 61 s; an empty channel survives 31 s and is gone
// after 61 s. The object count is 3 at every check, so the data queries are what show that the
// filled channels survived.
TEST_F(channel_manager_test, idle_empty_channels_are_given_back_when_another_is_made) {
    const std::uint8_t data[4] = {1, 2, 3, 4};
    std::uint8_t buffer[4];
    manager.write_channel(1, 0, internal_client, data, 4);
    manager.write_channel(2, 0, internal_client, data, 4);
    manager.read_channel(1, 0, external_client, buffer, 4); // channel 1 empty from now
    clock.advance(30000000);
    // Even a read that returns nothing makes the channel, which starts its idle time at 30 s.
    manager.read_channel(5, 0, external_client, buffer, 4); // makes channel 5; too early
    EXPECT_EQ(manager.channel_objects(), 3u);

    clock.advance(31000000);
    manager.write_channel(6, 3, internal_client, data, 4);
    // Channel 1 went (empty 61 s); channel 2 holds data; channel 5 was empty only 31 s.
    EXPECT_EQ(manager.channel_objects(), 3u);
    EXPECT_EQ(manager.channel_data_available(2, 0, external_client), 4u);

    // Writes do not restart the idle time, but data keep a channel.
    clock.advance(61000000);
    manager.write_channel(7, 0, internal_client, data, 4);
    // Channel 5 (empty) went; 2 and 6 hold data; 7 is new.
    EXPECT_EQ(manager.channel_objects(), 3u);
    EXPECT_EQ(manager.channel_data_available(6, 3, external_client), 4u);
}

} // namespace
