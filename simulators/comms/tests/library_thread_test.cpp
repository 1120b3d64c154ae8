#include "simulators/comms/library_thread.h"

#include "simulators/comms/tests/held_call.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

using simulator::library_thread;

using comms_test::gate;

constexpr std::uint64_t generous_us = 60000000;
constexpr std::uint64_t short_us = 50000;

TEST(LibraryThreadTest, CallsRunInTurnOnOneThreadOfTheirOwnAndPassTheirFailures) {
    library_thread thread;
    std::vector<std::thread::id> ran_on;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(thread.run([&] { ran_on.push_back(std::this_thread::get_id()); },
                               i == 0 ? std::nullopt : std::optional<std::uint64_t>(generous_us)));
    }
    ASSERT_EQ(ran_on.size(), 3u);
    EXPECT_NE(ran_on[0], std::this_thread::get_id());
    EXPECT_EQ(ran_on[1], ran_on[0]);
    EXPECT_EQ(ran_on[2], ran_on[0]);
    EXPECT_THROW(thread.run([] { throw std::runtime_error("library failed"); }, generous_us),
                 std::runtime_error);
    // A failed call leaves the thread serving.
    bool ran = false;
    EXPECT_TRUE(thread.run([&] { ran = true; }, generous_us));
    EXPECT_TRUE(ran);
    EXPECT_FALSE(thread.given_up());
}

TEST(LibraryThreadTest, ACallThatOverrunsGivesTheThreadUpAndKeepsWhatItUses) {
    auto hung = std::make_shared<gate>();
    auto kept = std::make_shared<int>(7);
    std::weak_ptr<int> kept_seen = kept;
    bool later_ran = false;
    {
        library_thread thread;
        thread.keep(kept);
        kept.reset();
        EXPECT_FALSE(thread.run([hung] { hung->wait(); }, short_us));
        EXPECT_TRUE(hung->entered_within(60));
        EXPECT_TRUE(thread.given_up());
        // No later call reaches the thread.
        EXPECT_FALSE(thread.run([&] { later_ran = true; }, generous_us));
        // Going does not wait for the hung call.
    }
    EXPECT_FALSE(later_ran);
    EXPECT_FALSE(kept_seen.expired());
    // The call ends after all: the thread lets go of what it kept.
    hung->open();
    EXPECT_TRUE(comms_test::released_soon(kept_seen));
}

TEST(LibraryThreadTest, WithoutALimitACallIsWaitedForHoweverLong) {
    library_thread thread;
    gate slow;
    // Opened only once the call waits at it.
    std::thread opener([&] {
        if (slow.entered_within(60)) {
            slow.open();
        }
    });
    bool done = false;
    EXPECT_TRUE(thread.run(
        [&] {
            slow.wait();
            done = true;
        },
        std::nullopt));
    opener.join();
    EXPECT_TRUE(done);
    EXPECT_FALSE(thread.given_up());
}

} // namespace
