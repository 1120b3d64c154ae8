// The evaluator behind the unwinders' saved-context reads, on a thread of a fixture program:
// the integral evaluation refuses a value of another type with its message, the installed
// evaluator answers both forms, and a text that does not evaluate is not read.

#include "debug/callstack/frame_expressions.h"
#include "expr/context/frame_expressions_installer.h"
#include "expr/values/tests/support_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

expr_test::FixtureThread& ContextThread() {
    static expr_test::FixtureThread on(expr_test::FixtureProgram("c_be_dwarf2_O0"),
                                       TargetAddress::kind_32);
    return on;
}

TEST(FrameExpressions, IntegerEvaluationRefusesOtherTypes) {
    expr_test::FixtureThread& on = ContextThread();
    ASSERT_TRUE(on.loaded);
    const ValueOrError integral = EvaluateIntegerExpression(&on.thread, "(short)-3");
    ASSERT_TRUE(integral.HasValue()) << integral.ErrorText();
    EXPECT_EQ(integral.Get().ToLargeInt().to_int64(), -3);
    for (const std::string text : {"1.5", "(char *)0x80001000"}) {
        const ValueOrError refused = EvaluateIntegerExpression(&on.thread, text);
        ASSERT_FALSE(refused.HasValue()) << text;
        EXPECT_EQ(refused.ErrorText(), "Expression " + text + " is not integral\n");
    }
    // An evaluation error is the evaluator's own.
    const ValueOrError unknown = EvaluateIntegerExpression(&on.thread, "no_such_name_here");
    const ValueOrError direct =
        EvaluateExpression(&on.thread, "no_such_name_here", ExpressionOptions());
    ASSERT_FALSE(unknown.HasValue());
    EXPECT_EQ(unknown.ErrorText(), direct.ErrorText());
}

TEST(FrameExpressions, TheInstalledEvaluatorAnswersBothForms) {
    expr_test::FixtureThread& on = ContextThread();
    ASSERT_TRUE(InstallFrameExpressions());
    const FrameExpressionValue number =
        EvaluateFrameExpression(on.thread, "(unsigned)0x80001234", FrameExpressionForm::kInteger);
    ASSERT_TRUE(number.read);
    EXPECT_EQ(number.number.to_uint64(), 0x80001234u);
    EXPECT_EQ(number.number.width(), 4u);
    // A pointer is read as a kernel context's member, not as an integer.
    const FrameExpressionValue pointer = EvaluateFrameExpression(
        on.thread, "(char *)0x80001000", FrameExpressionForm::kKernelContext);
    ASSERT_TRUE(pointer.read);
    EXPECT_EQ(pointer.number.to_uint64(), 0x80001000u);
    EXPECT_FALSE(
        EvaluateFrameExpression(on.thread, "(char *)0x80001000", FrameExpressionForm::kInteger)
            .read);
    EXPECT_FALSE(
        EvaluateFrameExpression(on.thread, "no_such_name_here", FrameExpressionForm::kKernelContext)
            .read);
}

} // namespace
