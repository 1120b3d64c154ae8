/*
 * Feeds a trace profiler from a queue of six-word records and checks what reaches its sink. The
 * profiler asks the view through ioctl, the view answers from the queue or with an empty record,
 * and accepted records end up as bytes in the fixture's list. Creating a profiler can itself
 * consume queued records, so the order of make and add_records matters in each test.
 */
#include "cores/korva/korva_sim/trace_profiler.h"

#include "cores/korva/korva_sim/simkorva.h"
#include "cores/korva/korva_sim/simkorva_maker.h"
#include "cores/korva/korva_sim/tests/support/korva_word_view.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <vector>

namespace {

using korva_sim_testing::korva_word_view;
using record = std::array<std::uint32_t, 6>;

constexpr std::uint32_t txenable = 0;

// Serves the simulator's trace records of a thread, one per control call 15, then all-zero
// answers.
class trace_view : public korva_word_view {
public:
    std::deque<record> pending;
    std::vector<std::uint32_t> asked_for;
    void ioctl(std::uint32_t thread, std::uint32_t code, std::uint32_t count,
               std::uint32_t* words) override {
        // A failed check returns from here at once and leaves the caller's words untouched.
        ASSERT_EQ(code, 15u);
        ASSERT_EQ(count, 6u);
        asked_for.push_back(words[0]);
        record r{};
        if (!pending.empty()) {
            r = pending.front();
            pending.pop_front();
        }
        // Word 0 always carries the asking thread, even in an empty answer, so whatever a queued
        // record holds there is overwritten.
        r[0] = thread;
        std::memcpy(words, r.data(), sizeof r);
    }
};

class recording_sink : public korva_sim::sample_sink {
public:
    explicit recording_sink(std::vector<std::vector<std::uint8_t>>& list) : list_(list) {}
    void add_sample(const std::uint8_t* bytes, std::size_t length) override {
        list_.emplace_back(bytes, bytes + length);
    }

private:
    std::vector<std::vector<std::uint8_t>>& list_;
};

// The thread is enabled while the core connects and registers memory, and only then gets the state
// the test asked for.
struct trace_fixture {
    explicit trace_fixture(std::uint32_t thread0_txenable = 0) {
        view.target_description.identity = {2, 1, 0, 0};
        view.put_control(0, txenable, 1);
        core = korva_sim::make_processor(korva_sim::variant::korva_ip, utilities, view);
        core->connect();
        core->register_memory(utilities.map());
        view.put_control(0, txenable, thread0_txenable);
    }
    // Constructs the profiler directly rather than through the core, so no sink maker has to be
    // installed.
    std::unique_ptr<korva_sim::trace_profiler> make() {
        return std::make_unique<korva_sim::trace_profiler>(
            *core, view, 0, std::make_unique<recording_sink>(samples));
    }
    void add_records(std::size_t count) {
        for (std::size_t n = 0; n < count; ++n) {
            // Word 3 counts up from 1, so no record looks empty and the first one can be
            // recognized.
            view.pending.push_back({0, 1, 2, static_cast<std::uint32_t>(n + 1), 4, 5});
        }
    }

    trace_view view;
    xq_testing::sim_utilities utilities;
    std::unique_ptr<simulator::processor> core;
    std::vector<std::vector<std::uint8_t>> samples;
};

TEST(TraceProfilerTest, APollDeliversAtMost744RecordsAndStopDeliversTheRest) {
    trace_fixture f;
    const auto profiler = f.make();
    f.add_records(1000);
    // The first poll stops at 744 of the 1000 records, and the second takes the remaining 256.
    profiler->poll();
    EXPECT_EQ(f.samples.size(), korva_sim::trace_poll_limit);
    profiler->poll();
    EXPECT_EQ(f.samples.size(), 1000u);
    f.add_records(1000);
    // The queue again exceeds one poll's limit, so stop must go on until it is empty.
    profiler->stop();
    EXPECT_EQ(f.samples.size(), 2000u);
    // 0x44, 1, then w4, w5, w3, w1, w2 in host order.
    std::vector<std::uint8_t> expected = {0x44, 1};
    // The first record is 0, 1, 2, 1, 4, 5, which gives 4, 5, 1, 1, 2 in this order: 2 + 5 * 4 =
    // 22 bytes.
    for (std::uint32_t w : {4u, 5u, 1u, 1u, 2u}) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(&w);
        expected.insert(expected.end(), b, b + 4);
    }
    EXPECT_EQ(f.samples.front(), expected);
    for (std::uint32_t thread : f.view.asked_for) {
        EXPECT_EQ(thread, 0u);
    }
}

TEST(TraceProfilerTest, ADrainEndsOnTwoEmptyReadsInARow) {
    trace_fixture f;
    const auto profiler = f.make();
    // An answer with only w1 set is no record, yet not empty either.
    f.view.pending = {{0, 0, 0, 0, 0, 0}, {0, 7, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
                      {0, 1, 2, 3, 4, 5}, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},
                      {0, 1, 2, 3, 4, 5}};
    // Drops reads made during creation, so that only those of the poll are counted.
    f.view.asked_for.clear();
    profiler->poll();
    EXPECT_EQ(f.samples.size(), 1u);
    // Reads 1 and 3 are empty but followed by other answers; read 4 is the record, and reads 5 and
    // 6 end the drain. The seventh answer stays queued. Were the w1 answer taken as empty, the
    // drain would end after read 2 without a sample.
    EXPECT_EQ(f.view.asked_for.size(), 6u);
}

TEST(TraceProfilerTest, CreationOnARunningThreadHaltsItAndDropsPendingRecords) {
    trace_fixture f(1);
    // Queued before the profiler exists: creation has to read these ten and throw them away, so
    // the later poll finds nothing.
    f.add_records(10);
    const auto profiler = f.make();
    EXPECT_TRUE(f.samples.empty());
    EXPECT_TRUE(f.view.pending.empty());
    EXPECT_EQ(f.view.control(0, txenable) & 1, 0u);
    profiler->poll();
    EXPECT_TRUE(f.samples.empty());
}

} // namespace
