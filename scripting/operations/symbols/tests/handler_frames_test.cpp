// The call frame operations of the handler on a demonstration target whose thread carries a call
// stack of the tests: counting, selecting and describing frames, and the selection put back.

#include "debug/targets/target.h"
#include "debug/tests/support/stand_in_call_stack.h"
#include "debug/threads/generic_thread.h"
#include "scripting/operations/tests/support/demo_handler_session.h"
#include "scripting/operations/tests/support/model_call_stack.h"
#include "scripting/operations/tests/support/model_program_symbols.h"
#include "scripting/operations/tests/support/raised_error.h"
#include "scripting/values/any.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using operations_test::DemoHandlerSession;
using operations_test::model_call_stack;
using operations_test::Raised;
using operations_test::raised_error;

class CallFramesTest : public ::testing::Test {
protected:
    CallFramesTest() {
        for (std::uint64_t i = 0; i < 3; ++i) {
            FrameDescription frame;
            frame.address = 0x80001000 + 0x100 * i;
            frame.symbol = "f" + std::to_string(i) + "+0x10";
            frame.offset = 0x10;
            frame.field = static_cast<std::uint32_t>(i);
            frame.firstFlag = i == 1;
            frame.secondFlag = i == 2;
            frame.firstSpecial = 0x8000fff0 - 0x20 * i;
            frame.thirdFlag = true;
            stack.frames.push_back(frame);
        }
    }
    ~CallFramesTest() override {
        Thread().SetCallStack(nullptr);
        Thread().target()->SetProgramFile(nullptr);
    }

    CGenericThread& Thread() { return *session.facade.FindThread(session.Thread()); }

    operations_test::model_program_symbols tables;
    DemoHandlerSession session;
    model_call_stack stack{*session.facade.FindThread(session.Thread())};
};

TEST_F(CallFramesTest, AOneFrameStackAFailedStackAndNoStack) {
    // The demonstration thread's own stack walks to its innermost frame alone.
    EXPECT_EQ(session.handler.FrameCount(), 1);
    EXPECT_EQ(Raised([&] { session.handler.FrameDetails(1); }).text, "Unable to set frame 1");
    // A stack whose first unwind fails reaches no level, and stays failed.
    xq_test::stand_in_call_stack failed(Thread());
    Thread().SetCallStack(&failed);
    EXPECT_EQ(Raised([&] { session.handler.FrameDetails(0); }).text, "Unable to set frame 0");
    EXPECT_EQ(session.handler.FrameGetCurrent(), -1);
    EXPECT_EQ(Raised([&] { session.handler.FrameSetCurrent(0); }).text, "Unable to set frame 0");
    EXPECT_EQ(failed.calls, (std::vector<std::string>{"UnwindFirstFrame"}));
    // Without a stack there is none to walk.
    Thread().SetCallStack(nullptr);
    EXPECT_EQ(Raised([&] { session.handler.FrameCount(); }).text, "No call stack data available");
}

TEST_F(CallFramesTest, CountSelectAndDescribe) {
    Thread().SetCallStack(&stack);
    Scripting::Handler& xq = session.handler;
    EXPECT_EQ(xq.FrameGetCurrent(), 0);
    EXPECT_EQ(xq.FrameCount(), 3);
    EXPECT_EQ(xq.FrameGetCurrent(), 0);
    EXPECT_EQ(xq.FrameSetCurrent(2), 0);
    EXPECT_EQ(xq.FrameGetCurrent(), 2);

    const Scripting::Any details = xq.FrameDetails(1);
    ASSERT_EQ(details.size(), 8u);
    EXPECT_EQ(details.get_element(0).to_unsigned(), 0x80001100u);
    EXPECT_EQ(details.get_element(1).to_string(), "f1+0x10");
    EXPECT_EQ(details.get_element(2).to_unsigned(), 0x10u);
    EXPECT_EQ(details.get_element(3).to_unsigned(), 1u);
    EXPECT_TRUE(details.get_element(4).to_bool());
    EXPECT_FALSE(details.get_element(5).to_bool());
    EXPECT_EQ(details.get_element(6).to_unsigned(), 0x8000ffd0u);
    EXPECT_TRUE(details.get_element(7).to_bool());
    EXPECT_EQ(xq.FrameGetCurrent(), 2);

    const Scripting::Any all = xq.FrameAllDetails();
    ASSERT_EQ(all.size(), 3u);
    for (std::int32_t level = 0; level < 3; ++level) {
        EXPECT_EQ(all.get_element(level).get_element(1).to_string(),
                  "f" + std::to_string(level) + "+0x10");
    }
    EXPECT_EQ(xq.FrameGetCurrent(), 2);
}

TEST_F(CallFramesTest, LevelsBeyondTheStack) {
    Thread().SetCallStack(&stack);
    Scripting::Handler& xq = session.handler;
    xq.FrameSetCurrent(1);
    for (std::int32_t level : {3, -1}) {
        const raised_error details = Raised([&] { xq.FrameDetails(level); });
        EXPECT_EQ(details.className, "InvalidArgError");
        EXPECT_EQ(details.text, "Unable to set frame " + std::to_string(level));
        EXPECT_EQ(details.argument, "Level");
        EXPECT_EQ(Raised([&] { xq.FrameSetCurrent(level); }).text, details.text);
        EXPECT_EQ(xq.FrameGetCurrent(), 1);
    }
}

TEST_F(CallFramesTest, LocalsOfAFrameInnermostScopeFirst) {
    Thread().SetCallStack(&stack);
    Scripting::Handler& xq = session.handler;
    const auto locals = [&] { xq.FrameLocals(1); };
    EXPECT_EQ(Raised(locals).text, "No program file with symbols is loaded on the target.");

    Thread().target()->SetProgramFile(&tables);
    const handles::HiTypeHandle intType = tables.AddType(7, 4, "int");
    const handles::HiSymHandle inner[] = {tables.AddSymbol(3, "i", intType),
                                          tables.AddSymbol(7, "index_t", intType)};
    const handles::HiSymHandle outer[] = {tables.AddSymbol(2, "argument", intType),
                                          tables.AddSymbol(3, "count", intType),
                                          tables.AddSymbol(3, "i", intType)};
    // The code of frame 1's function.
    tables.AddScopes(0x80001100, 0x80001200,
                     {{inner[0], inner[1]}, {outer[0], outer[1], outer[2]}});
    xq.FrameSetCurrent(2);
    std::vector<std::string> names;
    for (const Scripting::Any& local : xq.FrameLocals(1).ToVector()) {
        names.push_back(local.get_element(1).to_string());
    }
    EXPECT_EQ(names, (std::vector<std::string>{"i", "count", "i"}));
    EXPECT_EQ(xq.FrameGetCurrent(), 2);

    const raised_error none = Raised([&] { xq.FrameLocals(0); });
    EXPECT_EQ(none.className, "Error");
    EXPECT_EQ(none.text, "Locals symbols are not available at this level");
    EXPECT_EQ(Raised([&] { xq.FrameLocals(3); }).text, "Unable to set frame 3");
    EXPECT_EQ(xq.FrameGetCurrent(), 2);
}

} // namespace
