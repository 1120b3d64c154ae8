#include "bsp/packages/multi_assert_notify.h"

#include "debug/targets/stpid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Call {
    const void* handler;
    STPID thread;
    TargetAddress address;
    std::string message;
    std::string file;
    std::int32_t line;
};

// Made on use: the probe identifier's parser must not run before its own tables exist.
STPID SomeThread() {
    return STPID::ForThread(STPIDCore(VrellSerialNum("sim 1"), 0, 0), 0);
}
const TargetAddress no_address;

// Answers with a fixed status (or throws) and records each call in a log shared by all doubles.
class RecordingHandler : public AssertNotify {
public:
    RecordingHandler(std::vector<Call>& log, NOTIFICATION_STATUS answer, bool throws = false)
        : log_(log), answer_(answer), throws_(throws) {}

    NOTIFICATION_STATUS Notify(const STPID& thread, const TargetAddress& address,
                               const std::string& message, const std::string& file,
                               std::int32_t line) override {
        log_.push_back({this, thread, address, message, file, line});
        if (throws_) {
            throw std::runtime_error("handler failed");
        }
        return answer_;
    }

private:
    std::vector<Call>& log_;
    NOTIFICATION_STATUS answer_;
    bool throws_;
};

// The handlers live in one array, so ascending addresses are the array's order: the set's order
// is then known to the test.
TEST(MultiAssertNotify, CombinesTheAnswersInSetOrder) {
    struct Case {
        std::vector<NOTIFICATION_STATUS> answers;
        NOTIFICATION_STATUS expected;
    };
    const Case cases[] = {
        {{}, 1}, {{1}, 1}, {{1, 1, 1}, 1}, {{1, 3, 1}, 3}, {{2, 3}, 3}, {{3, 2}, 2}, {{0, 1}, 0},
    };
    for (const Case& c : cases) {
        std::vector<Call> log;
        std::vector<RecordingHandler> handlers;
        handlers.reserve(c.answers.size());
        for (NOTIFICATION_STATUS answer : c.answers) {
            handlers.emplace_back(log, answer);
        }
        MultiAssertNotify all;
        // Added in reverse: the order of adding does not matter, the set's order does.
        for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
            all.Add(&*it);
        }
        const TargetAddress at(0x80001234u, TargetAddress::kind_32);
        EXPECT_EQ(all.Notify(SomeThread(), at, "x > 0", "main.c", 42), c.expected);
        ASSERT_EQ(log.size(), handlers.size());
        for (std::size_t i = 0; i < log.size(); ++i) {
            EXPECT_EQ(log[i].handler, &handlers[i]);
            EXPECT_EQ(log[i].thread, SomeThread());
            EXPECT_EQ(log[i].address, at);
            EXPECT_EQ(log[i].message, "x > 0");
            EXPECT_EQ(log[i].file, "main.c");
            EXPECT_EQ(log[i].line, 42);
        }
    }
}

TEST(MultiAssertNotify, AddsAndRemovesEachHandlerOnce) {
    std::vector<Call> log;
    std::vector<RecordingHandler> handlers{{log, 1}, {log, 5}};
    MultiAssertNotify all;
    all.Add(&handlers[0]);
    all.Add(&handlers[0]);
    EXPECT_EQ(all.Notify(SomeThread(), no_address, "", "", 0), 1);
    EXPECT_EQ(log.size(), 1u);

    all.Remove(&handlers[1]); // not there: nothing changes
    all.Add(&handlers[1]);
    log.clear();
    EXPECT_EQ(all.Notify(SomeThread(), no_address, "", "", 0), 5);
    EXPECT_EQ(log.size(), 2u);

    all.Remove(&handlers[1]);
    all.Remove(&handlers[1]);
    log.clear();
    EXPECT_EQ(all.Notify(SomeThread(), no_address, "", "", 0), 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].handler, &handlers[0]);
}

TEST(MultiAssertNotify, AHandlersExceptionEndsTheRound) {
    std::vector<Call> log;
    std::vector<RecordingHandler> handlers{{log, 1}, {log, 1, true}, {log, 1}};
    MultiAssertNotify all;
    for (RecordingHandler& h : handlers) {
        all.Add(&h);
    }
    EXPECT_THROW(all.Notify(SomeThread(), no_address, "m", "f", 3), std::runtime_error);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].handler, &handlers[1]);
}

// A handler that removes itself and the next one while it is told.
class RemovingHandler : public AssertNotify {
public:
    RemovingHandler(MultiAssertNotify& all, std::vector<AssertNotify*> gone, int& calls)
        : all_(all), gone_(std::move(gone)), calls_(calls) {}

    NOTIFICATION_STATUS Notify(const STPID&, const TargetAddress&, const std::string&,
                               const std::string&, std::int32_t) override {
        ++calls_;
        for (AssertNotify* handler : gone_) {
            all_.Remove(handler);
        }
        return handled_normally;
    }

    std::vector<AssertNotify*>& gone() { return gone_; }

private:
    MultiAssertNotify& all_;
    std::vector<AssertNotify*> gone_;
    int& calls_;
};

TEST(MultiAssertNotify, AHandlerRemovedDuringTheRoundIsSkipped) {
    MultiAssertNotify all;
    int calls = 0;
    std::vector<RemovingHandler> handlers(3, RemovingHandler(all, {}, calls));
    // Whichever handler comes first in the set removes itself and both others.
    for (RemovingHandler& h : handlers) {
        for (RemovingHandler& other : handlers) {
            h.gone().push_back(&other);
        }
        all.Add(&h);
    }
    EXPECT_EQ(all.Notify(SomeThread(), no_address, "", "", 0), handled_normally);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(all.Notify(SomeThread(), no_address, "", "", 0), handled_normally);
    EXPECT_EQ(calls, 1);
}

} // namespace
