/*
 * Runs profiler_base against a real channel_manager, with a small subclass that logs the calls
 * made to its stop and on_channel_space hooks. A rig joins manager, log and profiler and fills the
 * profiler channel so that a chosen number of bytes stays free. The tests then call finish or
 * check_channel_space and compare the logged calls with what the host side can read from the
 * channel. Most of the cases sit at the limits: the marker's size and the space threshold.
 */
#include "cores/mips/model/profiler_base.h"

#include "cores/access/channel_manager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// What a profiler saw, with the channel's contents at the moment it was stopped.
struct profiler_calls {
    std::vector<std::string> events;
    std::vector<std::uint32_t> spaces;
    // Also 0 when stop never ran, so it tells something only together with the "stop" entry in
    // events.
    std::uint32_t waiting_at_stop = 0;
};

class recording_profiler : public profiler_base {
public:
    // 0x1234 and 7 are arbitrary; the construction test reads them back as owner and option. The
    // log is held by reference and must outlive the profiler.
    recording_profiler(channels::channel_manager& channels, profiler_calls& calls)
        : profiler_base(0x1234, channels, 7), calls_(calls) {}

    void stop() override {
        calls_.events.push_back("stop");
        // Sampled inside the hook, as the host side sees the channel: a marker written before the
        // stop would show here as waiting bytes.
        calls_.waiting_at_stop = channel_manager().channel_data_available(
            channels::profiler_channel, 0, channels::external_client);
    }
    void on_channel_space(std::uint32_t space) override {
        calls_.events.push_back("space");
        calls_.spaces.push_back(space);
    }

private:
    profiler_calls& calls_;
};

// A profiler ring small enough to fill in a test.
constexpr std::uint32_t ring_bytes = 3 * profiler_base::space_threshold;

// One read as the external client, with a buffer the size of the whole ring; the result is then
// cut to the count actually read.
std::vector<std::uint8_t> drain(channels::channel_manager& channels) {
    std::vector<std::uint8_t> bytes(ring_bytes);
    bytes.resize(channels.read_channel(channels::profiler_channel, 0, channels::external_client,
                                       bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    return bytes;
}

// Fills the profiler channel until exactly `left` bytes are free.
void leave_free(channels::channel_manager& channels, std::uint32_t left) {
    const std::uint32_t space =
        channels.channel_space(channels::profiler_channel, 0, channels::internal_client);
    if (space == left) {
        return;
    }
    const std::vector<std::uint8_t> filler(space - left, 0xEE);
    ASSERT_EQ(channels.write_channel(channels::profiler_channel, 0, channels::internal_client,
                                     filler.data(), static_cast<std::uint32_t>(filler.size())),
              filler.size());
}

// A profiler on a fresh manager whose profiler channel has `free` bytes left.
struct rig {
    // The body runs after the members below are built, so the channel already exists and belongs
    // to the profiler when the filler goes in.
    explicit rig(std::uint32_t free = ring_bytes) { leave_free(channels, free); }

    channels::channel_manager channels{0, 0, ring_bytes};
    profiler_calls calls;
    // Has to stay last: it takes references to the two members above, which must be built before
    // it and destroyed after it.
    recording_profiler profiler{channels, calls};
};

TEST(ProfilerBaseTest, ConstructionTakesTheProfilerChannelAndKeepsItsValues) {
    const rig r;
    EXPECT_EQ(r.channels.channel_objects(), 1u);
    EXPECT_EQ(r.profiler.owner(), 0x1234u);
    EXPECT_EQ(r.profiler.option(), 7u);
    EXPECT_TRUE(r.calls.events.empty());
}

TEST(ProfilerBaseTest, FinishStopsThenWritesItsRestartMarker) {
    rig r;
    ASSERT_TRUE(r.profiler.finish());
    EXPECT_EQ(r.calls.events, std::vector<std::string>{"stop"});
    EXPECT_EQ(r.calls.waiting_at_stop, 0u) << "the marker follows the stop";
    // The expected marker is 'A', then zeros, then 3. Comparing the whole drained content also
    // shows that nothing else was written.
    std::vector<std::uint8_t> marker(profiler_base::restart_marker_size, 0);
    marker.front() = 'A';
    marker.back() = 3;
    EXPECT_EQ(drain(r.channels), marker);
}

TEST(ProfilerBaseTest, FinishWritesNoCutMarkerIntoAFullChannel) {
    const struct {
        std::uint32_t free;
        // The marker takes 26 bytes and goes in whole or not at all. With 25 free the channel
        // keeps its ring_bytes - 25 filler bytes; with 26 free it ends exactly full.
        bool written;
    } cases[] = {{25, false}, {26, true}, {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.free);
        rig r(c.free);
        EXPECT_EQ(r.profiler.finish(), c.written);
        // The stop must happen even when there is no room for the marker.
        EXPECT_EQ(r.calls.events, std::vector<std::string>{"stop"});
        EXPECT_EQ(drain(r.channels).size(), ring_bytes - c.free + (c.written ? 26u : 0u));
    }
}

TEST(ProfilerBaseTest, SpaceNotificationFiresFromItsThreshold) {
    const struct {
        std::uint32_t free;
        // The threshold itself counts as enough space; one byte less does not.
        bool fires;
    } cases[] = {{ring_bytes, true},
                 {profiler_base::space_threshold, true},
                 {profiler_base::space_threshold - 1, false},
                 {0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.free);
        rig r(c.free);
        EXPECT_EQ(r.profiler.check_channel_space(), c.fires);
        // When it fires, the hook is called once and is given the free byte count, not the
        // threshold.
        EXPECT_EQ(r.calls.spaces,
                  c.fires ? std::vector<std::uint32_t>{c.free} : std::vector<std::uint32_t>{});
    }
}

// A host that drains a full channel wakes the profiler at the next check.
TEST(ProfilerBaseTest, DrainingTheChannelWakesTheProfiler) {
    rig r(0);
    EXPECT_FALSE(r.profiler.check_channel_space());
    // Reading exactly one threshold from a full ring frees the smallest amount that still fires.
    std::vector<std::uint8_t> some(profiler_base::space_threshold);
    ASSERT_EQ(r.channels.read_channel(channels::profiler_channel, 0, channels::external_client,
                                      some.data(), static_cast<std::uint32_t>(some.size())),
              some.size());
    EXPECT_TRUE(r.profiler.check_channel_space());
    EXPECT_EQ(r.calls.spaces, std::vector<std::uint32_t>{profiler_base::space_threshold});
}

} // namespace
