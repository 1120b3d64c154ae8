// The frame operations that look at what a frame sees, on a demonstration target whose thread
// carries a call stack of the tests with frame kinds and the unwinder's argument texts.

#include "debug/tests/support/stand_in_call_stack.h"
#include "debug/threads/generic_thread.h"
#include "expr/context/expression_context.h"
#include "scripting/handler/expression_evaluation.h"
#include "scripting/operations/tests/support/demo_handler_session.h"
#include "scripting/operations/tests/support/model_call_stack.h"
#include "scripting/operations/tests/support/raised_error.h"
#include "scripting/values/any.h"
#include "scripting/values/script_error.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using operations_test::DemoHandlerSession;
using operations_test::Raised;
using Scripting::Any;

// Each frame's argument text as the unwinder prints it; the options it was asked with are
// recorded.
class argument_call_stack : public operations_test::model_call_stack {
public:
    using model_call_stack::model_call_stack;

    std::string ArgumentText(bool withNames, std::uint32_t radix) override {
        asked.push_back({withNames ? 1u : 0u, radix});
        const int level = GetCurrentFrameIndex();
        if (GetCurrentFrame() == nullptr || level < 0 || level >= static_cast<int>(texts.size())) {
            return std::string();
        }
        return texts[static_cast<std::size_t>(level)];
    }

    std::vector<std::string> texts;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;
};

class FrameSymbolsTest : public ::testing::Test {
protected:
    FrameSymbolsTest() {
        const char* const texts[] = {"count=3, name = 0x80002000, =7, flag", "", "x=1"};
        for (int i = 0; i < 3; ++i) {
            FrameDescription frame;
            frame.address = 0x80001000 + 0x100 * static_cast<std::uint64_t>(i);
            frame.secondFlag = i == 0;
            // The middle frame has no arguments of its own.
            frame.kind = i == 2 ? 1 : 0;
            stack.frames.push_back(frame);
            stack.texts.emplace_back(texts[i]);
        }
    }
    ~FrameSymbolsTest() override { Thread().SetCallStack(nullptr); }

    CGenericThread& Thread() { return *session.facade.FindThread(session.Thread()); }

    static std::vector<std::string> Names(const Any& entries) {
        std::vector<std::string> names;
        for (const Any& entry : entries.ToVector()) {
            EXPECT_EQ(entry.size(), 13u);
            names.push_back(entry.get_element(1).to_string());
        }
        return names;
    }

    DemoHandlerSession session;
    argument_call_stack stack{*session.facade.FindThread(session.Thread())};
};

TEST_F(FrameSymbolsTest, WithoutAStackToWalk) {
    Scripting::Handler& xq = session.handler;
    Thread().SetCallStack(nullptr);
    for (const auto& call : std::vector<std::function<void()>>{
             [&] { xq.FrameArguments(0); },
             [&] { xq.FrameEvaluateSymbol(0, Any("1")); },
             [&] { xq.FrameAssignSymbol(0, "x", "1"); },
         }) {
        EXPECT_EQ(Raised(call).text, "No call stack data available");
    }
}

TEST_F(FrameSymbolsTest, ArgumentsAsEntriesOrWithTexts) {
    Thread().SetCallStack(&stack);
    Scripting::Handler& xq = session.handler;
    xq.FrameSetCurrent(1);
    const Any entries = xq.FrameArguments(0);
    EXPECT_EQ(Names(entries), (std::vector<std::string>{"count", "name"}));
    ASSERT_EQ(stack.asked.size(), 1u);
    EXPECT_EQ(stack.asked[0], std::make_pair(1u, 16u));
    EXPECT_EQ(xq.FrameGetCurrent(), 1);

    const Any full = xq.FrameArguments(0, 0);
    ASSERT_EQ(full.size(), 3u);
    EXPECT_EQ(Names(full.get_element(0)), (std::vector<std::string>{"count", "name"}));
    EXPECT_EQ(full.get_element(1).type(), Scripting::any_list_string);
    EXPECT_EQ(full.get_element(1).ToStringVector(), (std::vector<std::string>{"???", "???"}));
    EXPECT_TRUE(full.get_element(2).to_bool());

    // A frame with no text and a frame of the kind without arguments: none, and the latter's
    // text is not asked for.
    EXPECT_EQ(xq.FrameArguments(1, 0, 0, false).get_element(0).size(), 0u);
    stack.asked.clear();
    EXPECT_EQ(xq.FrameArguments(2).size(), 0u);
    EXPECT_TRUE(stack.asked.empty());
    EXPECT_EQ(Raised([&] { xq.FrameArguments(3); }).text, "Unable to set frame 3");
    EXPECT_EQ(xq.FrameGetCurrent(), 1);
}

TEST_F(FrameSymbolsTest, EvaluateOneOrAList) {
    Thread().SetCallStack(&stack);
    Scripting::Handler& xq = session.handler;
    // With the format flags all ones: the description and the value.
    const Any described = xq.FrameEvaluateSymbol(1, Any("0x20"));
    ASSERT_EQ(described.size(), 2u);
    EXPECT_EQ(described.get_element(0).size(), 13u);
    EXPECT_EQ(described.get_element(1).to_unsigned(), 0x20u);

    const Any results = xq.FrameEvaluateSymbol(1, Any(std::vector<std::string>{"5", "count", "7"}),
                                               Any(std::vector<std::uint32_t>{0, 0, 0}));
    // With a display format: the description, the value, its display text and literal text.
    ASSERT_EQ(results.size(), 3u);
    ASSERT_EQ(results.get_element(0).size(), 4u);
    EXPECT_EQ(results.get_element(0).get_element(1).to_unsigned(), 5u);
    EXPECT_EQ(results.get_element(1).kind(), Scripting::kind_string);
    EXPECT_NE(results.get_element(1).to_string().find("Unable to evaluate expression 'count'"),
              std::string::npos);
    ASSERT_EQ(results.get_element(2).size(), 4u);
    EXPECT_EQ(results.get_element(2).get_element(1).to_unsigned(), 7u);
    EXPECT_EQ(stack.GetCurrentFrameIndex(), 0);

    const auto single = Raised([&] { xq.FrameEvaluateSymbol(0, Any("count")); });
    EXPECT_EQ(single.className, "ExpressionEvaluationError");
    const auto beyond = Raised([&] { xq.FrameEvaluateSymbol(4, Any("1")); });
    EXPECT_EQ(beyond.className, "Error");
    EXPECT_EQ(beyond.text, "Failed to evaluate expression due to incomplete callstack frame");
    EXPECT_EQ(stack.GetCurrentFrameIndex(), 0);
}

TEST_F(FrameSymbolsTest, AssignAtAFrameOrWithoutOneOnARunningThread) {
    Thread().SetCallStack(&stack);
    Scripting::Handler& xq = session.handler;
    const Any halted = xq.FrameAssignSymbol(2, "count", "4");
    ASSERT_EQ(halted.size(), 2u);
    EXPECT_EQ(halted.get_element(0).to_string(), "");
    // The stand-in frame's thread has no symbols: the destination names nothing.
    EXPECT_EQ(halted.get_element(1).to_string(), "Invalid destination for assignment");
    // Frame 2 was reached, and the innermost frame is selected again.
    EXPECT_EQ(stack.FrameListSize(), 3u);
    EXPECT_EQ(stack.GetCurrentFrameIndex(), 0);
    EXPECT_EQ(Raised([&] { xq.FrameAssignSymbol(3, "count", "4"); }).text, "Unable to set frame 3");

    ASSERT_TRUE(xq.Run());
    const Any running = xq.FrameAssignSymbol(2, "count", "4");
    EXPECT_EQ(running.size(), 2u);
    EXPECT_EQ(running.get_element(1).to_string(), "Invalid destination for assignment");
    // No frame is built for a running thread.
    EXPECT_EQ(stack.FrameListSize(), 0u);
    xq.Stop();
}

// An evaluator that answers, for every text, the frame selected while it evaluates; the texts it
// saw are recorded.
class FrameEvaluatorTest : public FrameSymbolsTest {
protected:
    FrameEvaluatorTest() {
        previous_ = SetExpressionEvaluator([this](CGenericThread* thread, const std::string& text,
                                                  const ExpressionOptions& options) {
            seen.push_back(text);
            if (text == "missing") {
                return ValueOrError::Error("no such symbol");
            }
            return EvaluateExpression(thread, std::to_string(stack.GetCurrentFrameIndex()),
                                      options);
        });
    }
    ~FrameEvaluatorTest() override { SetExpressionEvaluator(previous_); }

    std::vector<std::string> seen;

private:
    ExpressionEvaluator previous_;
};

TEST_F(FrameEvaluatorTest, SymbolsSeenFromTheChosenFrame) {
    Thread().SetCallStack(&stack);
    Scripting::Handler& xq = session.handler;
    xq.FrameSetCurrent(0);
    EXPECT_EQ(xq.FrameEvaluateSymbol(2, Any("count")).get_element(1).ToInteger(), 2);
    const Any results =
        xq.FrameEvaluateSymbol(1, Any(std::vector<std::string>{"a", "missing", "b"}));
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results.get_element(0).get_element(1).ToInteger(), 1);
    EXPECT_EQ(results.get_element(1).to_string(),
              "Unable to evaluate expression 'missing' : no such symbol");
    EXPECT_EQ(results.get_element(2).get_element(1).ToInteger(), 1);

    // The assignment evaluates its destination and source with the evaluator itself (the
    // frame it selects is checked above), never as a script expression: the stand-in's thread
    // has no symbol "count".
    const std::size_t before = seen.size();
    const Any assigned = xq.FrameAssignSymbol(2, "count", "4");
    EXPECT_EQ(assigned.get_element(0).to_string(), "");
    EXPECT_EQ(assigned.get_element(1).to_string(), "Invalid destination for assignment");
    EXPECT_EQ(seen.size(), before);
    EXPECT_EQ(xq.FrameGetCurrent(), 0);
}

} // namespace
