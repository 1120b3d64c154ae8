/*
 * Runs the processor's profilers against an in-memory core whose link can be made to fail.
 * Sampling happens on a thread of its own and passes records through a sink into a list held by
 * the fixture, while the test thread waits on that list with a condition variable. The list is
 * shared under its mutex. The sink maker is global state that the fixture installs and removes, so
 * a profiler has to be destroyed before its fixture.
 */
#include "cores/korva/korva_sim/statistical_profiler.h"

#include "cores/korva/korva_sim/simkorva.h"
#include "cores/korva/korva_sim/simkorva_maker.h"
#include "cores/korva/korva_sim/tests/support/korva_word_view.h"
#include "cores/korva/korva_sim/trace_profiler.h"
#include "testing/sim_mips_view/sim_utilities.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using korva_sim_testing::korva_word_view;

constexpr std::uint32_t txenable = 0;
constexpr std::uint32_t pc = 40;
constexpr std::uint32_t d0_3 = 83;
constexpr auto bound = std::chrono::seconds(20);

// Keeps the records it is given and lets the test wait for a number of them.
class recording_sink : public korva_sim::sample_sink {
public:
    // Kept apart from the sink because the sink is handed over by unique_ptr, while the test still
    // needs the list and its mutex.
    struct records {
        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<std::vector<std::uint8_t>> list;
    };
    explicit recording_sink(records& r) : records_(r) {}
    void add_sample(const std::uint8_t* bytes, std::size_t length) override {
        {
            std::lock_guard<std::mutex> guard(records_.mutex);
            records_.list.emplace_back(bytes, bytes + length);
        }
        records_.arrived.notify_all();
    }

private:
    records& records_;
};

// A core whose link fails every read once told to.
class failing_view : public korva_word_view {
public:
    // Atomic because the test thread sets it while the sampling thread is reading through the
    // view.
    std::atomic<bool> failing{false};
    void read(memory::request& r) override {
        if (failing) {
            throw std::runtime_error("link lost");
        }
        korva_word_view::read(r);
    }
};

// The core is built on references to view and utilities, so both are declared before it and
// destroyed after it.
struct profiler_fixture {
    profiler_fixture() {
        view.target_description.identity = {2, 1, 0, 0};
        view.put_control(0, txenable, 1);
        core = korva_sim::make_processor(korva_sim::variant::korva2, utilities, view);
        core->connect();
        core->register_memory(utilities.map());
        view.registers[{0, pc}] = 0x80001234u;
        view.registers[{0, d0_3}] = 0x33;
        korva_sim::set_sample_sink_maker(
            [this](simulator::virtual_vrell_utilities&, std::uint32_t) {
                return std::make_unique<recording_sink>(samples);
            });
    }
    // The installed maker captures this fixture; left in place, it would point to a dead object
    // for the next test.
    ~profiler_fixture() { korva_sim::set_sample_sink_maker({}); }
    bool wait_for(std::size_t count) {
        std::unique_lock<std::mutex> lock(samples.mutex);
        // The predicate runs under the lock, so records that came before the call count and
        // spurious wakeups don't; false means the bound ran out.
        return samples.arrived.wait_for(lock, bound, [&] { return samples.list.size() >= count; });
    }

    failing_view view;
    xq_testing::sim_utilities utilities;
    std::unique_ptr<simulator::processor> core;
    recording_sink::records samples;
};

TEST(StatisticalProfilerTest, SamplesThePcEveryMillisecondWhileAnotherThreadReadsRegisters) {
    profiler_fixture f;
    const auto profiler = f.core->create_profiler(0, 1);
    ASSERT_TRUE(profiler);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread reader([&] {
        while (!done) {
            wrong += f.core->read_register(0, d0_3).to_uint64() != 0x33;
        }
    });
    // Asserted only after the join: a failing ASSERT returns from the test, and destroying a
    // thread that is still joinable terminates the program.
    const bool arrived = f.wait_for(20);
    done = true;
    reader.join();
    auto& p = dynamic_cast<korva_sim::statistical_profiler&>(*profiler);
    p.stop();
    // A second stop has to be harmless.
    p.stop();
    ASSERT_TRUE(arrived);
    EXPECT_EQ(wrong.load(), 0);
    // Bytes 2 to 5 are the fixture's pc, 0x80001234, most significant byte first.
    const std::vector<std::uint8_t> expected = {0x3D, 0,    0x80, 0x00, 0x12, 0x34,
                                                0xAC, 0xE1, 0xFA, 0xCE, 0};
    std::lock_guard<std::mutex> guard(f.samples.mutex);
    for (const auto& record : f.samples.list) {
        EXPECT_EQ(record, expected);
    }
}

TEST(StatisticalProfilerTest, ALinkFailureEndsSamplingInsideItsThread) {
    profiler_fixture f;
    const auto profiler = f.core->create_profiler(0, 1);
    ASSERT_TRUE(profiler);
    // One record must arrive first, so that the failure hits a sampler already at work.
    ASSERT_TRUE(f.wait_for(1));
    f.view.failing = true;
    auto& p = dynamic_cast<korva_sim::statistical_profiler&>(*profiler);
    // Checked before stop, which shows that the thread ended by itself.
    ASSERT_TRUE(p.wait_finished(bound));
    p.stop();
    const auto errors = f.utilities.texts_at(40);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "Sampling of thread 0 ended: link lost");
}

TEST(StatisticalProfilerTest, WhichProfilerAPeriodMakes) {
    profiler_fixture f;
    // 1000 is the longest period accepted for the running thread; 1001 gives a null profiler
    // rather than an exception.
    EXPECT_FALSE(f.core->create_profiler(0, 1001));
    EXPECT_TRUE(
        dynamic_cast<korva_sim::statistical_profiler*>(f.core->create_profiler(0, 1000).get()));
    f.view.put_control(0, txenable, 0);
    EXPECT_TRUE(
        dynamic_cast<korva_sim::trace_profiler*>(f.core->create_profiler(0, 0xFFFFFFFFu).get()));
    korva_sim::set_sample_sink_maker({});
    EXPECT_ANY_THROW(f.core->create_profiler(0, 1));
}

} // namespace
