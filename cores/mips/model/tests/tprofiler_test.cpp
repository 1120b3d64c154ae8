/*
 * Checks when the profilers sample, how many samples they ask for and which bytes reach the
 * profiler channel. Where timing matters the clock is a function over a variable the test owns, so
 * a period passes by adding to it. A test calls run(), sample() or restart() and then drains the
 * channel; draining takes the bytes out, so a second drain shows only what was written since the
 * first. Settings are handed over by pointer and have to outlive the profiler.
 */
#include "cores/mips/model/tprofiler.h"

#include "cores/access/channel_manager.h"
#include "probe_server/probe/settings_record.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

struct sample_call {
    std::uint32_t thread;
    std::uint32_t count;
    bool operator==(const sample_call& o) const { return thread == o.thread && count == o.count; }
};

// Lets a failed EXPECT_EQ print calls as (thread, count) instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const sample_call& c) {
    return out << "(" << c.thread << ", " << c.count << ")";
}

// A core whose sampling takes time on a clock of its own: each sample call advances the clock,
// and threads listed in failing report lost data.
struct sampled_core {
    std::uint64_t now_us = 1'000'000;
    // At 0 the clock stands still during run(), so the requested count ends the sampling and not
    // the time.
    std::uint64_t us_per_call = 0;
    // A bit mask: bit n set makes sample() answer false for thread n.
    std::uint32_t failing = 0;
    std::vector<sample_call> calls;
};

// Replaces the hardware access of tprofiler with a log, so the base class's choice of threads,
// burst sizes and timing can be checked alone.
class recording_profiler : public tprofiler {
public:
    // The clock captures core by reference, so time added inside sample() is seen by the base
    // class during the same run(). The 4 is the number of threads: bits 4 and up in
    // sampling_threads select nothing.
    recording_profiler(const probe_settings& settings, channels::channel_manager& channels,
                       sampled_core& core)
        : tprofiler(&settings, &channels, 4, [&core] { return core.now_us; }), core_(core) {}

    // A failing call is logged and costs time like a good one; only the answer differs.
    bool sample(std::uint32_t thread, std::uint32_t count) override {
        core_.calls.push_back({thread, count});
        core_.now_us += core_.us_per_call;
        return ((core_.failing >> thread) & 1U) == 0;
    }

private:
    sampled_core& core_;
};

// Takes at most 4096 bytes in one read and cuts the vector to the count the channel returned, so
// an empty channel gives an empty vector.
std::vector<std::uint8_t> drain(channels::channel_manager& channels) {
    std::vector<std::uint8_t> bytes(4096);
    bytes.resize(channels.read_channel(channels::profiler_channel, 0, channels::external_client,
                                       bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    return bytes;
}

// Builds settings that name SoC 1, core 2. Oversamples come on top of the one regular sample, so
// 20 asks for 21 samples per thread and period.
probe_settings sampling(std::uint32_t duration, std::uint32_t threads, std::uint32_t oversamples) {
    probe_settings s;
    s.sampling_duration = duration;
    s.sampling_soc_num = 1;
    s.sampling_core_num = 2;
    s.sampling_threads = threads;
    s.sampling_oversamples = oversamples;
    return s;
}

// Samples are asked for in bursts of at most 8, and the threads take turns: with 10 samples
// wanted, thread 0 gets 8, thread 1 gets 8, then thread 0 its last 2 because thread 1 failed.
TEST(Tprofiler, DriverSamplesSelectedThreadsInBursts) {
    struct driver_case {
        std::string name;
        probe_settings settings;
        std::uint32_t soc;
        std::uint32_t core;
        std::uint64_t us_per_call;
        std::uint32_t failing;
        std::vector<sample_call> expected;
    };
    // In the timed case 41 samples are wanted at 3000 us a burst. After two bursts 4000 us of the
    // 10000 us period are left, which is above a fifth, so a third follows; then 1000 us are left
    // and sampling ends.
    const std::vector<driver_case> cases = {
        {"no oversamples: once per thread", sampling(10, 0b0101, 0), 1, 2, 0, 0, {{0, 1}, {2, 1}}},
        {"20 oversamples: bursts of 8, 8 and 5",
         sampling(10, 0b0001, 20),
         1,
         2,
         0,
         0,
         {{0, 8}, {0, 8}, {0, 5}}},
        {"threads above the thread count are never sampled", sampling(10, 0xF0, 0), 1, 2, 0, 0, {}},
        {"a thread that lost data leaves the call",
         sampling(10, 0b0011, 9),
         1,
         2,
         0,
         0b0010,
         {{0, 8}, {1, 8}, {0, 2}}},
        {"sampling stops when a fifth of the period is left",
         sampling(10, 0b0001, 40),
         1,
         2,
         3000,
         0,
         {{0, 8}, {0, 8}, {0, 8}}},
        {"another core is named", sampling(10, 0b0001, 0), 1, 3, 0, 0, {}},
        {"another SoC is named", sampling(10, 0b0001, 0), 0, 2, 0, 0, {}},
        {"sampling off", sampling(0, 0b0001, 0), 1, 2, 0, 0, {}},
        {"no threads selected", sampling(10, 0, 0), 1, 2, 0, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made anew for every case, since a profiler keeps its timing from one run() to the next.
        channels::channel_manager channels(1, 2, channels::profiler_capacity);
        sampled_core core;
        core.us_per_call = c.us_per_call;
        core.failing = c.failing;
        recording_profiler profiler(c.settings, channels, core);
        profiler.run(c.soc, c.core);
        EXPECT_EQ(core.calls, c.expected);
        // This profiler's sample() writes nothing itself, so any byte here would come from the
        // base class.
        EXPECT_TRUE(drain(channels).empty());
    }
}

// A second run() at the same time must not sample again.
TEST(Tprofiler, SamplesOncePerPeriod) {
    const probe_settings settings = sampling(10, 0b0001, 0);
    channels::channel_manager channels(1, 2, channels::profiler_capacity);
    sampled_core core;
    recording_profiler profiler(settings, channels, core);

    profiler.run(1, 2);
    profiler.run(1, 2);
    EXPECT_EQ(core.calls.size(), 1U);
    // The next sample is already due 9500 us after the first, a little before the full 10000 us.
    core.now_us += 9'500;
    profiler.run(1, 2);
    EXPECT_EQ(core.calls.size(), 2U);
}

// The marker is due when sampling goes from on to off. The profiler has to have run with sampling
// on first, and a further run() with it off adds no second marker.
TEST(Tprofiler, EndOfRunWritesOneRestartMarker) {
    struct restart_case {
        std::uint32_t capacity;
        bool marker;
    };
    // 26 bytes: 'A', 21 zero bytes, then 3 as a 32-bit number with its low byte first.
    const std::vector<std::uint8_t> marker = {'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0,   0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0};
    // The marker needs one byte more than its own length: a capacity of 27 takes it and 26 does
    // not.
    for (const auto& c : std::vector<restart_case>{{4096, true}, {27, true}, {26, false}}) {
        SCOPED_TRACE(c.capacity);
        probe_settings settings = sampling(10, 0, 0);
        channels::channel_manager channels(1, 2, c.capacity);
        sampled_core core;
        recording_profiler profiler(settings, channels, core);

        profiler.run(1, 2);
        EXPECT_TRUE(drain(channels).empty());
        // Changes the settings under the running profiler, which sees it through its pointer.
        settings.sampling_duration = 0;
        profiler.run(1, 2);
        profiler.run(1, 2);
        // Where the marker does not fit, nothing is written, not even a part of it, and this does
        // not count as lost data.
        EXPECT_EQ(drain(channels), c.marker ? marker : std::vector<std::uint8_t>{});
        EXPECT_TRUE(profiler.restart_pending());
        EXPECT_FALSE(profiler.data_lost());
    }
}

// '=', the thread in three bytes, two zero bytes, the marker, a zero byte.
std::vector<std::uint8_t> korva_record(std::uint32_t thread, std::uint32_t marker) {
    std::vector<std::uint8_t> bytes{'='};
    for (unsigned i = 0; i < 3; ++i) {
        // Low byte first, so thread 0x030201 gives the bytes 1, 2, 3.
        bytes.push_back(static_cast<std::uint8_t>(thread >> (8 * i)));
    }
    bytes.insert(bytes.end(), 2, 0);
    for (unsigned i = 0; i < 4; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(marker >> (8 * i)));
    }
    bytes.push_back(0);
    return bytes;
}

std::vector<std::uint8_t> joined(const std::vector<std::vector<std::uint8_t>>& records) {
    std::vector<std::uint8_t> out;
    for (const auto& r : records) {
        out.insert(out.end(), r.begin(), r.end());
    }
    return out;
}

// Calls sample() directly, so neither period nor thread selection plays a part. It writes one
// 11-byte record for every sample asked for.
TEST(KorvaTprofiler, MarkersTellHowSamplingGoes) {
    const probe_settings settings = sampling(10, 1, 0);
    {
        channels::channel_manager channels(1, 2, channels::profiler_capacity);
        korva_tprofiler profiler(&settings, &channels, 4);
        EXPECT_TRUE(profiler.sample(0x030201, 2));
        EXPECT_EQ(drain(channels), joined({korva_record(0x030201, korva_tprofiler::marker_ok),
                                           korva_record(0x030201, korva_tprofiler::marker_ok)}));
    }
    // 5000 bytes is short of room; 22 bytes take two records and lose the third.
    channels::channel_manager channels(1, 2, 22);
    korva_tprofiler profiler(&settings, &channels, 4);
    // Three records need 33 bytes; the first two fill the 22 there are, so the call answers false.
    EXPECT_FALSE(profiler.sample(2, 3));
    EXPECT_TRUE(profiler.data_lost());
    EXPECT_EQ(drain(channels), joined({korva_record(2, korva_tprofiler::marker_low_space),
                                       korva_record(2, korva_tprofiler::marker_low_space)}));
    // The loss is told by the first record that fits afterwards; the one behind it goes back to
    // reporting low space.
    EXPECT_TRUE(profiler.sample(2, 2));
    EXPECT_EQ(drain(channels), joined({korva_record(2, korva_tprofiler::marker_lost),
                                       korva_record(2, korva_tprofiler::marker_low_space)}));
}

} // namespace

namespace {

using namespace pc_sampling;

// A core's EJTAG sample register: one layout (valid bit and 32-bit PC) and a queue of PCs that
// each read hands out, end to end; a PC of 0 stands for an invalid sample.
struct ejtag_sample_register : ejtag_sample_source {
    std::vector<std::uint32_t> pcs;
    // Carries on across reads and threads, so PCs are handed out once, in the order the profiler
    // reads.
    std::size_t next = 0;
    int layout_reads = 0;
    std::vector<sample_call> reads;

    // One 33-bit layout with the ID 0x5001: the valid bit at bit 0 and the PC from bit 1. The
    // count of calls shows whether the profiler reads layouts again.
    std::vector<sample_layout> layouts(std::uint32_t) override {
        ++layout_reads;
        return {{0x5001, {{field_valid, 1, 0, 0}, {field_pc32, 32, 1, 0}}}};
    }
    // Packs samples without padding, lowest bit first. With a width of 33, sample 1 starts at bit
    // 33, which is bit 1 of byte 4. Bits are only ever set, and when the queue runs dry the rest
    // of the buffer stays as the caller passed it.
    void read_samples(std::uint32_t thread, std::uint32_t width, std::uint32_t count,
                      std::uint8_t* buffer, std::size_t size) override {
        reads.push_back({thread, count});
        for (std::uint32_t k = 0; k < count && next < pcs.size(); ++k, ++next) {
            const std::uint64_t sample = pcs[next] == 0 ? 0 : (std::uint64_t{pcs[next]} << 1) | 1;
            for (unsigned i = 0; i < width; ++i) {
                const std::size_t bit = std::size_t{k} * width + i;
                if (bit / 8 < size && ((sample >> i) & 1U) != 0) {
                    buffer[bit / 8] =
                        static_cast<std::uint8_t>(buffer[bit / 8] | (1U << (bit % 8)));
                }
            }
        }
    }
};

// The second byte equals the record's full length of 8; 0x01, 0x50 is layout ID 0x5001, and the PC
// follows, each with its low byte first.
std::vector<std::uint8_t> pc_record(std::uint32_t pc) {
    return {'C',
            8,
            0x01,
            0x50,
            static_cast<std::uint8_t>(pc),
            static_cast<std::uint8_t>(pc >> 8),
            static_cast<std::uint8_t>(pc >> 16),
            static_cast<std::uint8_t>(pc >> 24)};
}

// Three oversamples give one burst of four. Only two records come out: the PC of 0 is an invalid
// sample, and 0xFF200010 lies in the EJTAG debug segment.
TEST(MipsTprofiler, WritesDecodedSamplesInOneWrite) {
    const probe_settings settings = sampling(10, 0b0001, 3);
    channels::channel_manager channels(1, 2, channels::profiler_capacity);
    ejtag_sample_register reg;
    reg.pcs = {0x80001000, 0, 0x80001008, 0xFF200010};
    std::uint64_t now = 0;
    mips_tprofiler profiler(&settings, channels, reg, [&now] { return now; });

    profiler.run(1, 2);
    EXPECT_EQ(reg.reads, (std::vector<sample_call>{{0, 4}}));
    EXPECT_EQ(reg.layout_reads, 1);
    EXPECT_EQ(profiler.record_size_estimate(), 8U);
    EXPECT_EQ(drain(channels), joined({pc_record(0x80001000), pc_record(0x80001008)}));
    EXPECT_FALSE(profiler.data_lost());

    // Layouts are read again only after a restart.
    now += 10'000;
    // The fifth PC is the only one left in the queue, so the second run() adds a single 8-byte
    // record.
    reg.pcs.push_back(0x80002000);
    profiler.run(1, 2);
    EXPECT_EQ(reg.layout_reads, 1);
    profiler.restart();
    // The restart marker of 26 bytes comes on top of that record.
    EXPECT_EQ(drain(channels).size(), 26U + 8U);
    now += 10'000;
    profiler.run(1, 2);
    EXPECT_EQ(reg.layout_reads, 2);
}

// The room is checked before the hardware is read: thread 0's two records take 16 of the 20 bytes,
// and the 4 left are too few for thread 1. Its samples stay unread, while thread 0's records are
// still delivered.
TEST(MipsTprofiler, DropsTheCallWhenTheChannelIsShortOfRoom) {
    const probe_settings settings = sampling(10, 0b0011, 1);
    // Room for one burst of two 8-byte estimates, not for the second thread's.
    channels::channel_manager channels(1, 2, 20);
    ejtag_sample_register reg;
    reg.pcs = {0x80001000, 0x80001004, 0x80001008, 0x8000100C};
    mips_tprofiler profiler(&settings, channels, reg, [] { return std::uint64_t{0}; });

    profiler.run(1, 2);
    EXPECT_EQ(reg.reads, (std::vector<sample_call>{{0, 2}}));
    EXPECT_TRUE(profiler.data_lost());
    EXPECT_EQ(drain(channels), joined({pc_record(0x80001000), pc_record(0x80001004)}));
}

} // namespace
