// The evaluator behind the handler: the library's expression evaluator, installed when the
// module is loaded, with the handler's options; how a refusal reaches a script through the
// handler over a facade with a demonstration target; and a replacement put in its place.

#include "debug/targets/breakpoint_log_text.h"
#include "expr/context/expression_context.h"
#include "scripting/handler/expression_evaluation.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/tests/support/demo_targets.h"
#include "scripting/values/any.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Scripting::Any;
using Scripting::Handler;

TEST(HandlerEvaluationOptionsTest, FlagsBecomeTheEvaluatorsOptions) {
    struct options_case {
        bool flagA;
        bool flagB;
        bool finalFlag;
    };
    const options_case cases[] = {
        {false, false, false}, {true, false, false}, {false, true, false},
        {false, false, true},  {true, true, true},
    };
    for (const options_case& c : cases) {
        const ExpressionOptions options = HandlerEvaluationOptions(c.flagA, c.flagB, c.finalFlag);
        EXPECT_EQ(options.allowFunctionCalls, c.flagA);
        EXPECT_EQ(options.allowHandleReferences, c.flagB);
        EXPECT_EQ(options.readOnRunning, c.finalFlag);
        EXPECT_EQ(options.radix, 10);
        EXPECT_FALSE(options.carried);
        EXPECT_EQ(options.mode, 0);
        EXPECT_FALSE(options.scope.has_value());
    }
}

class InstalledEvaluatorTest : public ::testing::Test, public handler_test::DemoHandler {};

TEST_F(InstalledEvaluatorTest, TextsEvaluateAsCAndFailuresNameTheReason) {
    struct text_case {
        const char* text;
        std::int64_t value;
    };
    const text_case cases[] = {
        {"0x10", 16},
        {"(16 + 4) * 3", 60},
        {"-7 / 2", -3},
        {"(char)0x1ff", -1},
        {"sizeof(int)", 4},
        {"1 << 10 | 3", 1027},
        {"(unsigned char)-1", 255},
    };
    for (const text_case& c : cases) {
        EXPECT_EQ(handler.EvaluateForTarget(thread, c.text, false, "count").ToLargeInt().to_int64(),
                  c.value)
            << c.text;
    }
    EXPECT_EQ(handler.ToUInt32(Any("(0x10 + 1) * 2", "count"), thread), 34u);
    struct failure_case {
        const char* text;
        msg::Number message;
    };
    const failure_case failures[] = {
        {"buffer+4", msg::kUnknownSymbol},
        {"1 / 0", msg::kDivideByZero},
    };
    for (const failure_case& c : failures) {
        try {
            handler.EvaluateForTarget(thread, c.text, false, "Address");
            ADD_FAILURE() << "evaluated " << c.text;
        } catch (const Scripting::ExpressionEvaluationError& e) {
            EXPECT_EQ(e.message(), std::string("Unable to evaluate expression '") + c.text +
                                       "' : " + Messages[c.message].str());
            EXPECT_EQ(e.argument_name(), "Address");
        }
    }
    // The thread is looked up before anything is evaluated.
    EXPECT_THROW(handler.EvaluateForTarget(STPID(), "1", false, "count"), Scripting::TargetInvalid);
}

TEST_F(InstalledEvaluatorTest, AReplacementTakesItsPlaceUntilPutBack) {
    std::vector<bool> calls;
    const ExpressionEvaluator previous = SetExpressionEvaluator(
        [&calls](CGenericThread*, const std::string&, const ExpressionOptions& options) {
            calls.push_back(options.allowFunctionCalls);
            return ValueOrError::Error("refused here");
        });
    EXPECT_THROW(handler.EvaluateForTarget(thread, "1", false, "count"),
                 Scripting::ExpressionEvaluationError);
    EXPECT_THROW(handler.EvaluateForTarget(thread, "1", true, "count"),
                 Scripting::ExpressionEvaluationError);
    EXPECT_EQ(calls, (std::vector<bool>{false, true}));
    SetExpressionEvaluator(ExpressionEvaluator());
    EXPECT_EQ(handler.EvaluateForTarget(thread, "1 + 1", false, "count").ToLargeInt().to_int64(),
              2);
    SetExpressionEvaluator(previous);
}

TEST_F(InstalledEvaluatorTest, TheBreakpointsTextsUseTheSameEvaluator) {
    auto held = facade.threadView.LockThread(thread).Acquire();
    const BreakpointTextValue sum = EvaluateBreakpointText(*held, "(0x1000 + 0x20) * 2");
    EXPECT_EQ(sum.error, "");
    EXPECT_EQ(sum.number, 0x2040u);
    EXPECT_TRUE(sum.nonNegative);
    EXPECT_TRUE(sum.nonZero);
    const BreakpointTextValue negative = EvaluateBreakpointText(*held, "3 - 4");
    EXPECT_EQ(negative.error, "");
    EXPECT_FALSE(negative.nonNegative);
    EXPECT_TRUE(EvaluateBreakpointText(*held, "(unsigned)(3 - 4)").nonNegative);
    EXPECT_FALSE(EvaluateBreakpointText(*held, "0.5").nonZero);
    EXPECT_TRUE(EvaluateBreakpointText(*held, "-1.5").nonZero);
    EXPECT_TRUE(EvaluateBreakpointText(*held, "1e30").nonZero);
    EXPECT_EQ(EvaluateBreakpointText(*held, "nothing").error, Messages[msg::kUnknownSymbol].str());
    std::string text;
    EXPECT_TRUE(FormatLogText(*held, "\"%d|%x\", 6 * 7, 255", text));
    EXPECT_EQ(text, "42|ff\n");
    EXPECT_FALSE(FormatLogText(*held, "\"%d %d\", 1", text));
    EXPECT_EQ(text, Messages[msg::kInvalidParameterIndex].str());
}

} // namespace
