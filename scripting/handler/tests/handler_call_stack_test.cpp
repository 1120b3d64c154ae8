// The handler's way to a thread's call stack over a facade with a demonstration target: the
// refusals, and the symbol lock that the handed-out stack keeps held until its last copy goes.

#include "debug/tests/support/stand_in_call_stack.h"
#include "objfile/support/symbol_access_lock.h"
#include "objfile/tests/support/symbol_lock_probe.h"
#include "scripting/handler/environment.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/tests/support/demo_targets.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using Scripting::Handler;

using objfile_testing::SymbolLockFreeForOthers;

class HandlerCallStackTest : public ::testing::Test, public handler_test::DemoHandler {
protected:
    std::string Refusal(const STPID& target) {
        try {
            handler.GetCallStack(target);
        } catch (const Scripting::Error& e) {
            return e.ScriptClassName() + ": " + e.what();
        }
        return "nothing raised";
    }

    void SetStack(CCallStack* stack) {
        facade.threadView.LockThread(thread).Acquire()->SetCallStack(stack);
    }

    xq_test::stand_in_call_stack stack{*facade.FindThread(thread)};
};

TEST_F(HandlerCallStackTest, Refusals) {
    EXPECT_EQ(Refusal(thread), "Error: No call stack data available");
    EXPECT_EQ(Refusal(STPID::ForThread(STPIDCore(probe, 0, 1), 0)),
              "TargetInvalid: Invalid Target");
    // A running thread is refused before its stack is looked at, also when it has one.
    SetStack(&stack);
    facade.threadView.LockThread(thread).Acquire()->SetStopCount(11, 0);
    EXPECT_EQ(Refusal(thread), "Error: Cannot access the call stack when the target is running");
    facade.threadView.LockThread(thread).Acquire()->SetStopCount(0, 0);
    EXPECT_EQ(handler.GetCallStack(thread).get(), &stack);
    // Nothing stays locked after a refusal.
    SetStack(nullptr);
    EXPECT_EQ(Refusal(thread), "Error: No call stack data available");
    EXPECT_TRUE(SymbolLockFreeForOthers());
}

TEST_F(HandlerCallStackTest, TheStackKeepsTheSymbolLockUntilItsLastCopyGoes) {
    SetStack(&stack);
    ASSERT_TRUE(SymbolLockFreeForOthers());
    std::shared_ptr<CCallStack> held = handler.GetCallStack(thread);
    EXPECT_EQ(held.get(), &stack);
    EXPECT_FALSE(SymbolLockFreeForOthers());
    std::shared_ptr<CCallStack> copy = held;
    held.reset();
    EXPECT_FALSE(SymbolLockFreeForOthers());
    copy.reset();
    EXPECT_TRUE(SymbolLockFreeForOthers());
    SetStack(nullptr);
}

TEST_F(HandlerCallStackTest, CurrentCallStackIsThatOfTheCurrentTarget) {
    EXPECT_THROW(handler.CurrentCallStack(), Scripting::TargetInvalid);
    handler.environment().SelectTarget(thread, "target");
    SetStack(&stack);
    EXPECT_EQ(handler.CurrentCallStack().get(), &stack);
    SetStack(nullptr);
}

} // namespace
