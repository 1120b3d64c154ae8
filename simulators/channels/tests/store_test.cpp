/*
 * Exercises a channel store through its public interface, with a fresh store for each scenario.
 * What is written at one end of a channel must turn up at the other, and the two directions must
 * not affect each other. The ring rules are table-driven: ring_cases lists the steps and run_ring
 * plays them, once for each direction with the ends swapped. The other tests cover word access,
 * callbacks, observers, channel numbers and threads. An end keeps its channel from other threads
 * until it is destroyed, so the scopes that ends live in matter.
 */
#include "simulators/channels/store.h"

#include "foundation/base/exceptions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

// count bytes counting up from first, wrapping at 256.
bytes run_of(std::uint32_t count, std::uint8_t first) {
    bytes b(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        b[i] = static_cast<std::uint8_t>(first + i);
    }
    return b;
}

bytes concat(const bytes& a, const bytes& b) {
    bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// The count must not exceed the size of b, or the start would lie before its first byte.
bytes tail(const bytes& b, std::size_t count) {
    return bytes(b.end() - static_cast<std::ptrdiff_t>(count), b.end());
}

// One step on one direction of a channel: a write of `data` at the writing end, or a read of
// `read` bytes at the reading end that must give `expected`. After the step the reader must
// see `available` bytes and the writer `space` free.
struct step {
    bytes data;
    // Zero marks a write step; run_ring tells the two kinds apart by this value alone.
    std::uint32_t read = 0;
    bytes expected;
    std::uint32_t available = 0;
};

struct ring_case {
    const char* name;
    std::vector<step> steps;
};

step write_step(const bytes& data, std::uint32_t available) {
    return step{data, 0, {}, available};
}

// The number of bytes to read is the length of expected, so zero fill has to be spelled out: a
// read of 8 from a queue of 3 expects 7, 8, 9 and five zeros.
step read_step(const bytes& expected, std::uint32_t available) {
    return step{{}, static_cast<std::uint32_t>(expected.size()), expected, available};
}

constexpr std::uint32_t capacity = sim_channels::queue_capacity;

std::vector<ring_case> ring_cases() {
    // Sixteen bytes too many: the first 0x10 must be dropped, so the read starts with the value
    // 17.
    const bytes big = run_of(capacity + 0x10, 1);
    // Leaves room for four of the ten bytes that follow. The other six push out the six oldest,
    // hence first.begin() + 6 in the expected read, and capacity - 4 - 6 + 10 makes a full queue
    // again.
    const bytes first = run_of(capacity - 4, 3);
    const bytes ten = run_of(10, 200);
    // Written and read back at once, this block leaves the queue empty after capacity - 0x10 bytes
    // have passed, so the next 0x30 bytes carry the total past the capacity.
    const bytes near_end = run_of(capacity - 0x10, 9);
    // Read in two parts. The first read takes 0x20 and leaves 0x10, then a write of capacity -
    // 0x10 fills the queue exactly. The last read takes the 0x10 left over and 0x20 of the new
    // run, which leaves capacity - 0x30.
    const bytes wrapping = run_of(0x30, 77);
    return {
        {"three bytes in order", {write_step({1, 2, 3}, 3), read_step({1, 2, 3}, 0)}},
        {"a block larger than the ring keeps its last bytes",
         {write_step(big, capacity), read_step(tail(big, capacity), 0)}},
        {"a full queue loses its oldest bytes",
         {write_step(first, capacity - 4), write_step(ten, capacity),
          read_step(concat(bytes(first.begin() + 6, first.end()), ten), 0)}},
        {"a short queue is read with zeros after its bytes",
         {write_step({7, 8, 9}, 3), read_step({7, 8, 9, 0, 0, 0, 0, 0}, 0), write_step({4}, 1),
          read_step({4}, 0)}},
        {"reads and writes wrap at the end of the ring",
         {write_step(near_end, capacity - 0x10), read_step(near_end, 0), write_step(wrapping, 0x30),
          read_step(bytes(wrapping.begin(), wrapping.begin() + 0x20), 0x10),
          write_step(run_of(capacity - 0x10, 5), capacity),
          read_step(concat(bytes(wrapping.begin() + 0x20, wrapping.end()), run_of(0x20, 5)),
                    capacity - 0x30)}},
        {"an empty block changes nothing", {write_step({}, 0), read_step({}, 0)}},
    };
}

// Runs the steps from writer to reader, both taken from the store for each step.
void run_ring(sim_channels::store& store, bool host_writes, const ring_case& c) {
    for (std::size_t i = 0; i < c.steps.size(); ++i) {
        SCOPED_TRACE("step " + std::to_string(i));
        const step& s = c.steps[i];
        const auto writer = host_writes ? store.host_end(4) : store.simulator_end(4);
        const auto reader = host_writes ? store.simulator_end(4) : store.host_end(4);
        if (s.read == 0) {
            writer->write(s.data.data(), static_cast<std::uint32_t>(s.data.size()));
        } else {
            // Filled with a value other than zero, so that zeros after the queued bytes can only
            // come from the read itself.
            bytes got(s.read, 0xEE);
            reader->read(got.data(), s.read);
            EXPECT_EQ(got, s.expected);
        }
        EXPECT_EQ(reader->data_available(), s.available);
        EXPECT_EQ(writer->space(), capacity - s.available);
        // The other direction is untouched.
        EXPECT_EQ(writer->data_available(), 0u);
        EXPECT_EQ(reader->space(), capacity);
    }
}

TEST(SimChannelStoreTest, RingRulesHoldInBothDirections) {
    for (const bool host_writes : {false, true}) {
        for (const ring_case& c : ring_cases()) {
            SCOPED_TRACE(std::string(c.name) +
                         (host_writes ? " (host to target)" : " (target to host)"));
            // A new store each time, because every case uses channel 4 and the wrapping case ends
            // with bytes still queued.
            const auto store = sim_channels::create_store();
            run_ring(*store, host_writes, c);
        }
    }
}

TEST(SimChannelStoreTest, FreshChannelIsEmptyOnBothEnds) {
    const auto store = sim_channels::create_store();
    // The lowest and the highest channel number that the store accepts.
    for (const auto& end : {store->host_end(0), store->simulator_end(255)}) {
        EXPECT_EQ(end->space(), capacity);
        EXPECT_EQ(end->data_available(), 0u);
    }
}

TEST(SimChannelStoreTest, WordFormsCarryTheLowBytesInHostOrder) {
    const auto store = sim_channels::create_store();
    const auto target = store->target_channel(3);
    const auto host = store->host_channel(3);
    // Queues the low three bytes, 88 77 66 on a little-endian host; with the eight of the next
    // write that makes 11.
    target->write(0x1122334455667788ull, 3);
    target->write(0x99, 12); // cut to eight bytes
    EXPECT_EQ(host->data_available(), 11u);
    // All bits set, to show that a read of three bytes replaces the low three and leaves the upper
    // five as they were.
    std::uint64_t word = 0xFFFFFFFFFFFFFFFFull;
    host->read(word, 3);
    EXPECT_EQ(word, 0xFFFFFFFFFF667788ull);
    host->read(word, 8);
    EXPECT_EQ(word, 0x99u);
    EXPECT_EQ(host->free_space(), capacity);
}

TEST(SimChannelStoreTest, CallbacksRunOncePerChangeThatReachesTheirLevel) {
    struct callback_case {
        const char* name;
        // The write callback is due when at least write_level bytes are queued after a write, the
        // read callback when at most read_level stay after a read.
        std::uint32_t write_level;
        std::uint32_t read_level;
        std::vector<int> operations; // positive: write that many bytes, negative: read
        unsigned writes_seen;
        unsigned reads_seen;
    };
    // In the third case five single reads leave 4, 3, 2, 1 and 0 bytes; the last three are at or
    // below level 2, so three calls are expected. In the second, writes of 3, 1 and 1 give 3, 4
    // and 5 queued bytes, and two of them reach level 4.
    const std::vector<callback_case> cases = {
        {"level 1 after every non-empty write, level 0 when a read empties",
         1,
         0,
         {3, 2, -1, -4, 0, -0, 5, -5},
         3,
         2},
        {"write level 4 waits for four queued bytes", 4, 0, {3, 1, 1, -5}, 2, 1},
        {"read level 2 when at most two stay", 1, 2, {5, -1, -1, -1, -1, -1}, 1, 3},
        {"a short read that zero-fills counts as emptying", 1, 0, {2, -8}, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool host_writes : {false, true}) {
            const auto store = sim_channels::create_store();
            unsigned writes = 0;
            unsigned reads = 0;
            {
                const auto writer = host_writes ? store->host_end(9) : store->simulator_end(9);
                const auto reader = host_writes ? store->simulator_end(9) : store->host_end(9);
                writer->notify_after_write(c.write_level, [&] { ++writes; });
                reader->notify_after_read(c.read_level, [&] { ++reads; });
                for (const int n : c.operations) {
                    bytes b(static_cast<std::size_t>(n < 0 ? -n : n), 0x5A);
                    // Zero takes the read branch, and -0 is the same integer. Such a read of no
                    // bytes from an empty queue must not count as emptying it.
                    if (n > 0) {
                        writer->write(b.data(), static_cast<std::uint32_t>(n));
                    } else {
                        reader->read(b.data(), static_cast<std::uint32_t>(-n));
                    }
                }
            }
            EXPECT_EQ(writes, c.writes_seen);
            EXPECT_EQ(reads, c.reads_seen);
        }
    }
}

TEST(SimChannelStoreTest, ObserversSeeTheBlocksOfTheirEnd) {
    const auto store = sim_channels::create_store();
    std::vector<bytes> written;
    std::vector<bytes> peer_read;
    const auto target = store->simulator_end(1);
    const auto host = store->host_end(1);
    target->observe_writes(
        [&](const std::uint8_t* b, std::uint32_t n) { written.emplace_back(b, b + n); });
    target->observe_peer_reads(
        [&](const std::uint8_t* b, std::uint32_t n) { peer_read.emplace_back(b, b + n); });
    const bytes hello = {'h', 'i', '!'};
    target->write(hello.data(), 3);
    // One byte more than is queued: the observer must be given the whole block the reader got,
    // with the filled-in zero.
    bytes got(4);
    host->read(got.data(), 4);
    // The host's own writes and the target's reads belong to the other direction.
    host->write(hello.data(), 3);
    target->read(got.data(), 3);
    EXPECT_EQ(written, (std::vector<bytes>{hello}));
    EXPECT_EQ(peer_read, (std::vector<bytes>{{'h', 'i', '!', 0}}));
}

TEST(SimChannelStoreTest, CallbackMayUseTheChannelAndReplaceItself) {
    const auto store = sim_channels::create_store();
    unsigned calls = 0;
    const auto target = store->simulator_end(2);
    // The callback runs inside write, while this thread still holds the target end, and clears its
    // own registration while it is running. The second write must therefore leave the count at 1.
    target->notify_after_write(1, [&] {
        ++calls;
        const auto again = store->host_end(2); // same thread: no wait
        EXPECT_GT(again->data_available(), 0u);
        target->notify_after_write(1, nullptr);
    });
    const std::uint8_t b = 1;
    target->write(&b, 1);
    target->write(&b, 1);
    EXPECT_EQ(calls, 1u);
}

TEST(SimChannelStoreTest, ChannelNumbersAreListedAscendingOnce) {
    const auto store = sim_channels::create_store();
    EXPECT_TRUE(store->channel_numbers().empty());
    // Asking for an end is enough to list its channel, even though the returned end is dropped at
    // once. The numbers come out of order and 7 comes twice, to check the sorting and the single
    // entry.
    store->host_end(7);
    store->simulator_end(2);
    store->host_end(7);
    store->simulator_end(255);
    EXPECT_EQ(store->channel_numbers(), (std::vector<std::int32_t>{2, 7, 255}));
    EXPECT_EQ(store->max_channel(), 255);
}

TEST(SimChannelStoreTest, NumbersOutsideTheChannelRangeAreRefused) {
    const auto store = sim_channels::create_store();
    for (const std::int32_t number : {-1, 256, 0x7FFFFFFF, static_cast<std::int32_t>(0x80000000)}) {
        SCOPED_TRACE(number);
        for (const bool host : {false, true}) {
            // The two ways in refuse differently: the end functions throw, while target_channel
            // and host_channel return null. Neither may leave a channel behind, which the last
            // check of the test confirms.
            try {
                host ? store->host_end(number) : store->simulator_end(number);
                ADD_FAILURE() << "accepted";
            } catch (const exceptions::base_exception& e) {
                EXPECT_EQ(e.category(), 2);
                EXPECT_EQ(e.code(), 3);
            }
        }
        EXPECT_EQ(store->target_channel(static_cast<std::uint32_t>(number)), nullptr);
        EXPECT_EQ(store->host_channel(static_cast<std::uint32_t>(number)), nullptr);
    }
    EXPECT_TRUE(store->channel_numbers().empty());
}

TEST(SimChannelStoreTest, HeldChannelMakesOtherThreadsWaitButNotForOtherChannels) {
    const auto store = sim_channels::create_store();
    std::atomic<bool> started{false};
    std::uint32_t seen = 0;
    // Declared outside the block, since it can only be joined once the ends held there are gone; a
    // join inside would wait forever.
    std::thread waiter;
    {
        const auto held = store->simulator_end(5);
        const auto same_again = store->host_end(5); // one thread may hold both ends
        // Joined while channel 5 is still held, so this would hang if holding one channel blocked
        // another.
        std::thread other([&] { store->host_end(6)->write(bytes{1}.data(), 1); });
        other.join();
        waiter = std::thread([&] {
            // Set before the channel is asked for, so the main thread cannot know whether the
            // waiter is blocked yet. The result is the same either way: it gets channel 5 only
            // after the block ends, with all three bytes queued.
            started = true;
            seen = store->host_end(5)->data_available();
        });
        while (!started) {
            std::this_thread::yield();
        }
        // Written while the waiting thread asks for the channel: it must see all of it.
        held->write(bytes{1, 2, 3}.data(), 3);
    }
    waiter.join();
    // A plain variable is enough for the result, as join orders the waiter's write before this
    // read.
    EXPECT_EQ(seen, 3u);
    EXPECT_EQ(store->host_end(6)->data_available(), 0u);
    EXPECT_EQ(store->simulator_end(6)->data_available(), 1u);
    EXPECT_EQ(store->host_end(6)->space(), capacity - 1);
}

TEST(SimChannelStoreTest, EndOutlivingTheStoreStaysUsable) {
    auto store = sim_channels::create_store();
    auto end = store->host_end(3);
    // Only the end is left to keep the channel's state alive for the write and the query below.
    store.reset();
    const std::uint8_t b = 4;
    end->write(&b, 1);
    EXPECT_EQ(end->space(), capacity - 1);
}

} // namespace
