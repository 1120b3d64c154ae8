// The default evaluator, without the library's expression evaluator: C numeric literals with the
// type C gives them, every other text refused; and how a refusal reaches a script through the
// handler over a facade with a demonstration target.

#include "scripting/handler/expression_evaluation.h"
#include "scripting/handler/handler.h"
#include "scripting/handler/tests/support/demo_targets.h"
#include "scripting/values/any.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using Scripting::Any;
using Scripting::Handler;

// The literal's value as "<kind><size> <value>" (i: signed, u: unsigned, f: floating), or
// "refused".
std::string Literal(const std::string& text) {
    ExpressionValue value;
    if (!ReadNumericLiteral(text, value)) {
        return "refused";
    }
    std::ostringstream out;
    if (value.IsFloating()) {
        out << "f" << value.ByteSize() << " " << static_cast<double>(value.AsLongDouble());
    } else {
        out << (value.IsSigned() ? "i" : "u") << value.ByteSize() << " " << value.DecimalText();
    }
    return out.str();
}

TEST(NumericLiteralTest, TypesAsC) {
    struct literal_case {
        const char* text;
        const char* expected;
    };
    const literal_case cases[] = {
        {"0", "i4 0"},
        {"16", "i4 16"},
        {" 42 ", "i4 42"},
        {"-1", "i4 -1"},
        {"+7", "i4 7"},
        {"2147483647", "i4 2147483647"},
        // Decimal literals skip unsigned int, hexadecimal ones do not.
        {"2147483648", "i8 2147483648"},
        {"0x80000000", "u4 2147483648"},
        {"0xffffffff", "u4 4294967295"},
        {"0x100000000", "i8 4294967296"},
        {"0xffffffffffffffff", "u8 18446744073709551615"},
        {"9223372036854775808", "u8 9223372036854775808"},
        {"010", "i4 8"},
        {"0X1F", "i4 31"},
        {"5u", "u4 5"},
        {"5UL", "u8 5"},
        {"5ull", "u8 5"},
        {"5LL", "i8 5"},
        // The minus sign negates within the literal's type.
        {"-0x80000000", "u4 2147483648"},
        {"-2147483648", "i8 -2147483648"},
        {"1.5", "f8 1.5"},
        {"-2.5e1", "f8 -25"},
        {".25f", "f4 0.25"},
        {"1e3", "f8 1000"},
        {"", "refused"},
        {"-", "refused"},
        {"16+1", "refused"},
        {"buffer", "refused"},
        {"08", "refused"},
        {"0x", "refused"},
        {"5lu5", "refused"},
        {"5uu", "refused"},
        {"e5", "refused"},
        {"1.5.2", "refused"},
        {"99999999999999999999", "refused"},
        {"--1", "refused"},
    };
    for (const literal_case& c : cases) {
        EXPECT_EQ(Literal(c.text), c.expected) << "'" << c.text << "'";
    }
}

class DefaultEvaluatorTest : public ::testing::Test, public handler_test::DemoHandler {};

TEST_F(DefaultEvaluatorTest, NumbersEvaluateAndOtherTextsNameTheReason) {
    EXPECT_EQ(handler.EvaluateForTarget(thread, "0x10", false, "count").AsInt64(), 16);
    EXPECT_EQ(handler.ToUInt32(Any("0x10", "count"), thread), 16u);
    try {
        handler.EvaluateForTarget(thread, "buffer+4", false, "Address");
        ADD_FAILURE() << "evaluated";
    } catch (const Scripting::ExpressionEvaluationError& e) {
        EXPECT_EQ(e.message(), std::string("Unable to evaluate expression 'buffer+4' : ") +
                                   no_expression_evaluator);
        EXPECT_EQ(e.argument_name(), "Address");
    }
    // The thread is looked up before anything is evaluated.
    EXPECT_THROW(handler.EvaluateForTarget(STPID(), "1", false, "count"), Scripting::TargetInvalid);
}

TEST_F(DefaultEvaluatorTest, AnInstalledEvaluatorReplacesTheDefault) {
    const ExpressionEvaluator previous =
        SetExpressionEvaluator([](CGenericThread&, const std::string&, const EvaluationOptions&) {
            ValueOrError result;
            result.error = "refused here";
            return result;
        });
    EXPECT_THROW(handler.EvaluateForTarget(thread, "1", false, "count"),
                 Scripting::ExpressionEvaluationError);
    SetExpressionEvaluator(ExpressionEvaluator());
    EXPECT_EQ(handler.EvaluateForTarget(thread, "1", false, "count").AsInt64(), 1);
    SetExpressionEvaluator(previous);
}

} // namespace
