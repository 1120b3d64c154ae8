// The handler's way to a thread's call stack over a facade with a demonstration target: the
// refusals, and the symbol lock that the handed-out stack keeps held until its last copy goes.

#include "debug/facade/symbol_access_lock.h"
#include "debug/threads/call_stack_frames.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/tests/support/demo_targets.h"
#include "testing/facade_peer/facade_board_session.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

namespace {

using Scripting::Handler;

// A stack of one frame that is never read.
class StandingStack : public CCallStack {
public:
    int GetCurrentFrameIndex() const override { return 0; }
    CFrame* GetCurrentFrame() override { return nullptr; }
    CFrame* GetInnermostFrame(int) override { return nullptr; }
    bool FrameHoldsRegister(const RegisterSpecification&) const override { return false; }
    std::uint32_t CacheResetValue() const override { return 0; }
};

// Whether another thread could take the symbol lock now (it gives it back at once).
bool SymbolLockFreeForOthers() {
    return std::async(std::launch::async,
                      [] {
                          SymbolAccessLock& lock = SymbolAccessLock::Global();
                          if (!lock.try_lock()) {
                              return false;
                          }
                          lock.unlock();
                          return true;
                      })
        .get();
}

class HandlerCallStackTest : public ::testing::Test {
protected:
    HandlerCallStackTest() {
        facade.registry().SetLockDirectory(scratch.path());
        facade_board::scan_answers ui;
        facade_board::connect_probe(facade, probe, Nail::OptionMap(), ui);
    }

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

    test_support::scratch_directory scratch;
    thread_factory::ScopedModel mips{thread_factory::ThreadModel::mips32,
                                     handler_test::ModelMaker()};
    CVORN facade;
    Handler handler{new DSEnvironment(&facade, LoadedModuleVersion())};
    const VrellSerialNum probe{VrellSerialNum::Demo, "mips"};
    const STPID thread = STPID::ForThread(STPIDCore(probe, 0, 0), 0);
    StandingStack stack;
};

TEST_F(HandlerCallStackTest, Refusals) {
    EXPECT_EQ(Refusal(thread), "Error: No call stack data available");
    EXPECT_EQ(Refusal(STPID::ForThread(STPIDCore(probe, 0, 1), 0)),
              "TargetInvalid: Invalid Target");
    // A running thread is refused before its stack is looked at, also when it has one.
    SetStack(&stack);
    facade.threadView.LockThread(thread).Acquire()->SetStopCount(9, 0);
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
