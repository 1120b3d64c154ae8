// The expression operations of XQ over a facade with a demonstration target: numbers, numeric
// texts and refused texts through the default evaluator and through a stand-in evaluator that
// knows a few expressions, breakpoint log expressions, and the function-call time limit.

#include "debug/tests/support/model_thread.h"
#include "debug/threads/thread_factory.h"
#include "expr/context/expression_context.h"
#include "foundation/tests/support/scratch_directory.h"
#include "scripting/handler/ds_environment.h"
#include "scripting/handler/expression_evaluation.h"
#include "scripting/handler/handler.h"
#include "scripting/values/any.h"
#include "testing/facade_peer/facade_board_session.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using Scripting::Any;
using Scripting::Handler;

// Knows "count" (an unsigned short), "ratio" (a float), "pointer" (a 4-byte pointer) and, when
// asked with the internal flag, "internal"; everything else is a syntax error.
// Each value is the library evaluator's for a C text of it.
ValueOrError StandInEvaluator(CGenericThread* thread, const std::string& text,
                              const ExpressionOptions& options) {
    if (text == "count") {
        return EvaluateExpression(thread, "(unsigned short)40000", options);
    }
    if (text == "ratio") {
        return EvaluateExpression(thread, "0.5f", options);
    }
    if (text == "pointer") {
        return EvaluateExpression(thread, "(char *)0x80001000", options);
    }
    if (text == "internal" && options.allowFunctionCalls) {
        return EvaluateExpression(thread, "-5", options);
    }
    return ValueOrError::Error("syntax error");
}

class ExpressionOperationsTest : public ::testing::Test {
protected:
    ExpressionOperationsTest() {
        facade.registry().SetLockDirectory(scratch.path());
        facade_board::scan_answers ui;
        facade_board::connect_probe(facade, probe, Nail::OptionMap(), ui);
        handler.environment().SelectTarget(thread, "target");
    }

    std::string Raised(const std::function<void()>& call) {
        try {
            call();
        } catch (const Scripting::Error& e) {
            return e.ScriptClassName() + ": " + e.what();
        }
        return "nothing raised";
    }

    test_support::scratch_directory scratch;
    thread_factory::ScopedModel mips{thread_factory::ThreadModel::mips32,
                                     [](const STPID& id, const CommsPtr& comms,
                                        const ProcessorEntry& processor, CGenericTarget*,
                                        zel::logger&, CGenericThread*) {
                                         return std::unique_ptr<CGenericThread>(
                                             new xq_test::model_thread(comms, id, processor, 1));
                                     }};
    CVORN facade;
    Handler handler{new DSEnvironment(&facade, LoadedModuleVersion())};
    const VrellSerialNum probe{VrellSerialNum::Demo, "mips"};
    const STPID thread = STPID::ForThread(STPIDCore(probe, 0, 0), 0);
};

TEST_F(ExpressionOperationsTest, TextsOfNumbersAndNumericTexts) {
    struct text_case {
        Any expression;
        int base;
        std::string expected;
    };
    const std::vector<text_case> cases = {
        {Any("-1"), 10, "-1"},
        {Any("-1"), 16, "0xffffffff"},
        {Any("255"), 2, "0b11111111"},
        {Any("8"), 8, "010"},
        {Any("35"), 36, "35"},
        // Hexadecimal literals that fit are ints.
        {Any("0xff"), 36, "255"},
        {Any("0xffffffff"), 36, "0xffffffff"},
        {Any("0xffffffff"), 10, "4294967295"},
        {Any("1.5"), 10, "1.5"},
        {Any("1.5f"), 16, "0x3fc00000"},
        // A script's numbers keep their own width.
        {Any(std::int32_t{-1}), 16, "0xffffffff"},
        {Any(std::int64_t{-1}), 16, "0xffffffffffffffff"},
        {Any(std::uint32_t{255}), 99, "0xff"},
        {Any(2.5), 10, "2.5"},
        {Any(true), 10, "1"},
    };
    for (const text_case& c : cases) {
        EXPECT_EQ(handler.EvaluateExpressionInternal(c.expression, c.base), c.expected)
            << to_text(c.expression) << " base " << c.base;
    }
    EXPECT_EQ(handler.EvaluateExpression(Any("-1")), "-1");
}

TEST_F(ExpressionOperationsTest, FailuresBecomeTheAnswerOfTheTextForms) {
    EXPECT_EQ(handler.EvaluateExpression(Any("buffer+4", "expression")),
              std::string("Unable to evaluate expression 'buffer+4' : ") +
                  Messages[msg::kUnknownSymbol].str());
    EXPECT_EQ(handler.EvaluateExpressionInternal(Any(std::vector<Any>{Any(1)}, "expression"), 10),
              "Unexpected list");
    // A current target the registry does not know.
    handler.environment().Disconnect();
    EXPECT_EQ(handler.EvaluateExpression(Any("1")), "Invalid Target");
}

TEST_F(ExpressionOperationsTest, EvaluateSymbolRaises) {
    EXPECT_EQ(Raised([&] { handler.EvaluateSymbol(Any("buffer", "expression")); }),
              std::string("ExpressionEvaluationError: Unable to evaluate expression 'buffer' : ") +
                  Messages[msg::kUnknownSymbol].str() + " in parameter 'expression'");
    const Any value = handler.EvaluateSymbol(Any("-1"));
    EXPECT_EQ(value.type(), Scripting::any_int32);
    EXPECT_EQ(value.to_large_int(), Scripting::LargeInt(-1));
    EXPECT_EQ(handler.EvaluateSymbol(Any("0x80000000")).type(), Scripting::any_uint32);
    EXPECT_EQ(handler.EvaluateSymbol(Any("1.5f")).type(), Scripting::any_float);
    handler.environment().Disconnect();
    EXPECT_EQ(Raised([&] { handler.EvaluateSymbol(Any("1")); }), "TargetInvalid: Invalid Target");
}

TEST_F(ExpressionOperationsTest, AnInstalledEvaluatorsValuesKeepTheirTypes) {
    const ExpressionEvaluator previous = SetExpressionEvaluator(StandInEvaluator);
    EXPECT_EQ(handler.EvaluateExpression(Any("count")), "40000");
    EXPECT_EQ(handler.EvaluateExpressionInternal(Any("count"), 36), "0x9c40");
    EXPECT_EQ(handler.EvaluateExpression(Any("ratio")), "0.5");
    EXPECT_EQ(handler.EvaluateExpression(Any("pointer")), "2147487744");
    // Only the text forms evaluate with the internal flag.
    EXPECT_EQ(handler.EvaluateExpression(Any("internal")), "-5");
    EXPECT_THROW(handler.EvaluateSymbol(Any("internal")), Scripting::ExpressionEvaluationError);
    EXPECT_EQ(handler.EvaluateSymbol(Any("count")).type(), Scripting::any_uint16);
    EXPECT_EQ(handler.EvaluateSymbol(Any("ratio")).type(), Scripting::any_float);
    EXPECT_EQ(handler.EvaluateExpression(Any("x +")),
              "Unable to evaluate expression 'x +' : syntax error");
    SetExpressionEvaluator(previous);
}

TEST_F(ExpressionOperationsTest, FormatExpressionFormatsInTheBreakpointsThread) {
    const std::string breakpoint = thread.ToString() + "b1";
    // The arguments are C expressions: literals read as C reads them.
    EXPECT_EQ(handler.FormatExpression(breakpoint, "\"x=%d y=%x\", 10 * 2, 0x1f", "main.c:10"),
              "x=20 y=1f\n");
    const std::string refused =
        handler.FormatExpression(breakpoint, "\"%d\", nothing", "main.c:10");
    const std::string head =
        "The requested breakpoint at 'main.c:10' has an invalid Log expression '\"%d\", "
        "nothing'.\n";
    ASSERT_EQ(refused.substr(0, head.size()), head);
    EXPECT_GT(refused.size(), head.size());
    // A breakpoint of a thread the registry does not know.
    EXPECT_THROW(handler.FormatExpression("demo mips s0c1t0b1", "\"%d\", 1", "here"),
                 Scripting::TargetInvalid);
}

TEST_F(ExpressionOperationsTest, FunctionCallTimeout) {
    EXPECT_TRUE(handler.SetExpressionFunctionCallTimeout(5));
    handler.environment().Disconnect();
    EXPECT_EQ(Raised([&] { handler.SetExpressionFunctionCallTimeout(5); }),
              "Error: Failed to set function call timeout");
}

} // namespace
