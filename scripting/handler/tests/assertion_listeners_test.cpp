/*
 * Checks how a target's assertion reaches a script, both as an error raised later and through a
 * replaceable listener. The handler tests pass assertions straight to Notify, then let the shared
 * DeferredError throw what was parked. The slot test instead sends them through the facade's
 * notifier and tells from the answer and the counters which listener heard them.
 */
#include "scripting/handler/assertion_listeners.h"

#include "debug/facade/vorn.h"
#include "debug/targets/stpid.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Scripting::AssertListenerSlot;
using Scripting::ExceptionAssertHandler;

STPID Thread() {
    return STPID::ForThread(STPIDCore(VrellSerialNum("sim board"), 0, 0), 0);
}

TEST(ExceptionAssertHandler, ParksTheFirstAssertionForTheNextCall) {
    Scripting::DeferredError deferred;
    ExceptionAssertHandler handler(deferred);
    const STPID thread = Thread();
    EXPECT_EQ(handler.Notify(thread, TargetAddress(0x1234, TargetAddress::kind_32), "x > 0",
                             "main.c", 42),
              1);
    EXPECT_EQ(handler.Notify(thread, TargetAddress(0x5678, TargetAddress::kind_32), "later",
                             "main.c", 43),
              1);
    try {
        deferred.ThrowDeferredException();
        FAIL() << "nothing parked";
    } catch (const Scripting::AssertionFailed& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Assertion failed : target=\"" + thread.ToString() +
                      "\" address=00001234 message=\"x > 0\" file=\"main.c\" line=42");
    }
    // Throwing empties the store, so one assertion raises one error and a second call is silent.
    EXPECT_NO_THROW(deferred.ThrowDeferredException());
}

TEST(ExceptionAssertHandler, WritesAddressesInTheirOwnWidth) {
    const STPID thread = Thread();
    struct Case {
        TargetAddress address;
        const char* digits;
    };
    // The address kind sets the zero padding: 8 digits for kind_32, 16 for kind_64, so 0x10
    // becomes 0000000000000010.
    const Case cases[] = {
        {TargetAddress(0x80001000, TargetAddress::kind_32), "80001000"},
        {TargetAddress(0x1, TargetAddress::kind_32), "00000001"},
        {TargetAddress(0xffffffff80001000, TargetAddress::kind_64), "ffffffff80001000"},
        {TargetAddress(0x10, TargetAddress::kind_64), "0000000000000010"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExceptionAssertHandler::Describe(thread, c.address, "m", "f", -1),
                  "Assertion failed : target=\"" + thread.ToString() + "\" address=" + c.digits +
                      " message=\"m\" file=\"f\" line=-1");
    }
}

// Counts what it hears and answers a fixed value.
struct Counting : AssertNotify {
    // The count lives with the caller, since the slot owns the listener and destroys it; the int
    // must outlive the listener.
    explicit Counting(int& heard, NOTIFICATION_STATUS answer = 5) : heard(&heard), answer(answer) {}
    NOTIFICATION_STATUS Notify(const STPID&, const TargetAddress&, const std::string&,
                               const std::string&, std::int32_t) override {
        ++*heard;
        return answer;
    }
    int* heard;
    NOTIFICATION_STATUS answer;
};

TEST(AssertListenerSlot, KeepsOneListenerInTheRegistrysSet) {
    CVORN facade;
    const STPID thread = Thread();
    const TargetAddress at;
    int first = 0;
    int second = 0;
    {
        AssertListenerSlot slot;
        slot.Replace(facade, std::make_unique<Counting>(first));
        EXPECT_TRUE(slot.Active());
        EXPECT_EQ(facade.notifier().Assert(thread, at, "m", "f", 1), 5);
        // A replacement leaves the set with only the new listener.
        slot.Replace(facade, std::make_unique<Counting>(second, 7));
        // The answer 7 comes from the new listener, and first staying at 1 shows the old one
        // wasn't called again.
        EXPECT_EQ(facade.notifier().Assert(thread, at, "m", "f", 1), 7);
        EXPECT_EQ(first, 1);
        EXPECT_EQ(second, 1);
        // Switched off: the listener stays owned but hears nothing.
        slot.Replace(facade, nullptr);
        EXPECT_FALSE(slot.Active());
        // With no listener in the set the notifier answers 1, which neither 5 nor 7 can be
        // mistaken for.
        EXPECT_EQ(facade.notifier().Assert(thread, at, "m", "f", 1), 1);
        EXPECT_EQ(second, 1);
        // Puts a live listener back so that the slot's destructor has one to remove; with the slot
        // left empty, the checks after the block would prove nothing.
        slot.Replace(facade, std::make_unique<Counting>(second, 7));
    }
    // Gone with the slot: the set is empty again.
    EXPECT_EQ(facade.notifier().Assert(thread, at, "m", "f", 1), 1);
    EXPECT_EQ(second, 1);
}

} // namespace
