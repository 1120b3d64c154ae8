/*
 * Exercises the sampling profilers of sim_handler, from the settings that create them to the
 * resets and the close that end them. The sampling duration and the thread mask together decide
 * which profilers exist, and idle polls them. By default the fixture has profiler creation, polls,
 * stops and processor resets append to one shared event list, so a test can compare the order of
 * steps across objects. A second list keeps a pointer to the profilers made, and a use count of 1
 * there shows that the handler has let one go.
 */
#include "simulators/target/sim_handler.h"

#include "foundation/base/exceptions.h"
#include "probe_server/server_exception.h"
#include "simulators/target/tests/sim_target_rig.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using sim_target_test::bytes;
using sim_target_test::failure;
using sim_target_test::put_be32;
using sim_target_test::rig;
using simulator::sim_handler;

// Notes each poll and stop in the test's event list; a poll or stop fails when told to.
class recording_profiler : public simulator::profiler {
public:
    // Keeps a reference to the caller's list, which must therefore outlive the profiler.
    recording_profiler(std::vector<std::string>& events, std::uint32_t thread)
        : events_(events), name_(std::to_string(thread)) {}
    // The event is noted before the throw, so a poll that fails still shows in the list.
    void poll() override {
        events_.push_back("poll " + name_);
        if (fail_poll) {
            throw exceptions::simulator_error("link lost");
        }
    }
    void stop() override {
        events_.push_back("stop " + name_);
        if (fail_stop) {
            throw exceptions::simulator_error("link lost");
        }
    }
    bool fail_poll = false;
    bool fail_stop = false;

private:
    std::vector<std::string>& events_;
    const std::string name_;
};

struct SimHandlerProfilersTest : ::testing::Test {
    // Before the rig: its handler stops the profilers that are left when it goes.
    std::vector<std::string> events;
    // Shares ownership with the handler: the count is above 1 while the handler holds a profiler
    // and falls to 1 once it has dropped it.
    std::vector<std::shared_ptr<recording_profiler>> made;
    // Three threads; profilers are made as the processor's create_profiler is asked.
    rig r{3};

    SimHandlerProfilersTest() {
        r.processor().make_profiler = [this](std::uint32_t thread, std::uint32_t period) {
            events.push_back("make " + std::to_string(thread) + " " + std::to_string(period));
            auto p = std::make_shared<recording_profiler>(events, thread);
            made.push_back(p);
            return p;
        };
        // Resets go into the same list as the profilers' events, which is what lets a test see a
        // stop land before the reset.
        r.processor().on_reset = [this](bool soft) {
            events.push_back(soft ? "reset soft" : "reset hard");
        };
    }

    // write_setting of a 4-byte number: "" on success, else the failure.
    std::string set(const std::string& name, std::uint32_t value) {
        bytes payload;
        put_be32(payload, 4);
        put_be32(payload, 4);
        put_be32(payload, 0);
        // The three words before the value are big-endian but the value itself is little-endian: 5
        // is sent as 05 00 00 00.
        for (int shift = 0; shift <= 24; shift += 8) {
            payload.push_back(static_cast<std::uint8_t>(value >> shift));
        }
        payload.insert(payload.end(), name.begin(), name.end());
        payload.push_back(0);
        return failure([&] { r.send(&sim_handler::write_setting, 10, payload); });
    }
    // Swapping empties the shared list, so the next check sees only what happened since this call.
    std::vector<std::string> take_events() {
        std::vector<std::string> taken;
        taken.swap(events);
        return taken;
    }
    std::vector<std::uint32_t> profiled() { return r.handler->profiled_threads(); }
    bool logged(const std::string& text) {
        for (const std::string& line : r.logger.lines) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
};

using events_list = std::vector<std::string>;

TEST_F(SimHandlerProfilersTest, TheSamplingSettingsMakePollAndStopOneProfilerPerMaskedThread) {
    // The duration alone profiles nothing; the mask then names threads 0 and 2 and one beyond
    // the thread count.
    EXPECT_EQ(set("sampling duration", 5), "");
    EXPECT_TRUE(profiled().empty());
    // Bits 0, 2 and 3 are set; thread 3 does not exist among the rig's three threads and is passed
    // over without an error.
    EXPECT_EQ(set("sampling threads", 0b1101), "");
    EXPECT_EQ(profiled(), (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(take_events(), (events_list{"make 0 5", "make 2 5"}));

    r.handler->idle();
    r.handler->idle();
    EXPECT_EQ(take_events(), (events_list{"poll 0", "poll 2", "poll 0", "poll 2"}));

    // A new period replaces the profilers: the old ones are stopped first and let go.
    EXPECT_EQ(set("sampling duration", 0xFFFFFFFFu), "");
    // Both old profilers stop before the first new one is made, and the largest 32-bit period
    // reaches the processor unchanged.
    EXPECT_EQ(take_events(),
              (events_list{"stop 0", "stop 2", "make 0 4294967295", "make 2 4294967295"}));
    EXPECT_EQ(made[0].use_count(), 1);
    EXPECT_EQ(made[1].use_count(), 1);

    // A duration of zero ends sampling although the mask still names threads.
    EXPECT_EQ(set("sampling duration", 0), "");
    EXPECT_EQ(take_events(), (events_list{"stop 0", "stop 2"}));
    EXPECT_TRUE(profiled().empty());
    r.handler->idle();
    EXPECT_TRUE(take_events().empty());

    // The SoC and core numbers are kept for the host and change nothing.
    EXPECT_EQ(set("sampling soc num", 3), "");
    EXPECT_EQ(set("sampling core num", 4), "");
    EXPECT_TRUE(take_events().empty());
}

TEST_F(SimHandlerProfilersTest, ProfilersThatCannotBeMadeFailTheSettingAndLeaveNoneRunning) {
    // One way for creation to fail; a null make leaves the refusal to the rig's processor itself.
    struct row {
        const char* what;
        std::function<std::shared_ptr<simulator::profiler>(std::uint32_t, std::uint32_t)> make;
        std::string failure;
    };
    const std::vector<row> rows = {
        {"refused by the processor", nullptr,
         "category 2 code 1: The target does not support a profiler"},
        {"none for the period",
         [](std::uint32_t, std::uint32_t) { return std::shared_ptr<simulator::profiler>(); },
         "category 2 code 3: The target has no profiler of thread 0 for a sampling duration of 5"},
        {"the second thread's refused",
         [this](std::uint32_t thread, std::uint32_t) -> std::shared_ptr<simulator::profiler> {
             // Thread 0 already has its profiler when thread 1 is refused, so the handler has a
             // half-made set to undo.
             if (thread == 1) {
                 throw exceptions::profiler_not_supported("no profiler for thread 1");
             }
             auto p = std::make_shared<recording_profiler>(events, thread);
             made.push_back(p);
             return p;
         },
         "category 2 code 1: no profiler for thread 1"},
    };
    for (const row& c : rows) {
        SCOPED_TRACE(c.what);
        r.processor().make_profiler = c.make;
        events.clear();
        made.clear();
        // The mask is still 0 here, so neither duration write makes a profiler and the failure can
        // come only from the mask write below.
        EXPECT_EQ(set("sampling duration", 0), "");
        EXPECT_EQ(set("sampling duration", 5), "");
        EXPECT_EQ(set("sampling threads", 0b11), c.failure);
        EXPECT_TRUE(profiled().empty());
        // Only the last row puts anything in made; its profiler for thread 0 must not stay held by
        // the handler after the failure.
        for (const auto& p : made) {
            EXPECT_EQ(p.use_count(), 1);
        }
        // Clearing the mask succeeds after the failed write and gives the next row the same start.
        EXPECT_EQ(set("sampling threads", 0), "");
    }
    // The profiler made before the refusal was stopped.
    EXPECT_EQ(events, (events_list{"stop 0"}));
}

TEST_F(SimHandlerProfilersTest, AProfilerThatFailsIsLoggedAndLetGoWhileTheOthersGoOn) {
    EXPECT_EQ(set("sampling duration", 1), "");
    EXPECT_EQ(set("sampling threads", 0b11), "");
    // One profiler fails on poll and the other on stop, so a single run covers both paths.
    made[0]->fail_poll = true;
    made[1]->fail_stop = true;
    take_events();
    EXPECT_EQ(failure([&] { r.handler->idle(); }), "");
    EXPECT_TRUE(logged("Profiler of thread 0 ended: link lost"));
    EXPECT_EQ(profiled(), (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(made[0].use_count(), 1);
    r.handler->idle();
    // Thread 0 is polled once, fails and is dropped without a stop call; thread 1 is polled in the
    // same pass and again in the next.
    EXPECT_EQ(take_events(), (events_list{"poll 0", "poll 1", "poll 1"}));

    // A stop that fails is logged; the settings still change.
    EXPECT_EQ(set("sampling duration", 0), "");
    EXPECT_TRUE(logged("Profiler of thread 1 failed to stop: link lost"));
    EXPECT_TRUE(profiled().empty());
}

TEST_F(SimHandlerProfilersTest, ResetsAndTheConnectionsEndStopTheProfilersBeforeTheProcessorGoes) {
    EXPECT_EQ(set("sampling duration", 2), "");
    EXPECT_EQ(set("sampling threads", 0b10), "");
    take_events();
    bytes type;
    // A soft reset leaves the profiler sampling.
    put_be32(type, 1);
    r.send(&sim_handler::reset, 32, type);
    EXPECT_EQ(take_events(), (events_list{"reset soft"}));
    // A hard reset stops it before the reset and makes it again after.
    type.clear();
    put_be32(type, 3);
    r.send(&sim_handler::reset, 32, type);
    // The profiler made after the reset has the thread and period of the settings written earlier,
    // so those outlive the reset.
    EXPECT_EQ(take_events(), (events_list{"stop 1", "reset hard", "make 1 2"}));
    EXPECT_EQ(profiled(), (std::vector<std::uint32_t>{1}));

    // The end of the connection: stopped while the processor is still there.
    bool had_processor = false;
    r.processor().make_profiler = nullptr;
    // Taking this pointer and clearing made leaves the handler as the only other owner, so the
    // count of 1 at the end proves its release.
    const auto last = made.back();
    made.clear();
    sim_handler& handler = *r.handler;
    // Asks the handler, from inside stop, whether it still has its processor. The name 9 tells its
    // events from those of the profiler it replaces, though it samples thread 1.
    struct watching_profiler : recording_profiler {
        watching_profiler(std::vector<std::string>& events, sim_handler& h, bool& seen)
            : recording_profiler(events, 9), handler(h), had(seen) {}
        void stop() override {
            had = handler.has_processor();
            recording_profiler::stop();
        }
        sim_handler& handler;
        bool& had;
    };
    // The watcher refers to locals of this test, so it has to be stopped by the close below,
    // before they go out of scope.
    r.processor().make_profiler = [&](std::uint32_t, std::uint32_t) {
        return std::make_shared<watching_profiler>(events, handler, had_processor);
    };
    // A changed duration is what swaps the running profiler for the watcher; the events of that
    // swap are discarded next.
    EXPECT_EQ(set("sampling duration", 3), "");
    take_events();
    r.handler->close();
    EXPECT_EQ(take_events(), (events_list{"stop 9"}));
    EXPECT_TRUE(had_processor);
    EXPECT_TRUE(profiled().empty());
    EXPECT_EQ(last.use_count(), 1);
}

TEST_F(SimHandlerProfilersTest, AHardResetThatCannotMakeTheProfilersAgainIsLogged) {
    EXPECT_EQ(set("sampling duration", 2), "");
    EXPECT_EQ(set("sampling threads", 1), "");
    // Withdrawn only after the first profiler is running, so it is the remake after the reset that
    // fails. The reset command itself still succeeds.
    r.processor().make_profiler = nullptr;
    bytes type;
    put_be32(type, 2);
    EXPECT_EQ(failure([&] { r.send(&sim_handler::reset, 32, type); }), "");
    EXPECT_TRUE(logged("Sampling not restarted after the reset: The target does not support a "
                       "profiler"));
    EXPECT_TRUE(profiled().empty());
}

} // namespace
