// The entry of the evaluator: texts through EvaluateExpression on a thread of a fixture program,
// the failures of the parse and the evaluation as the texts of their messages, the options'
// operating mode, and where a value lives.

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "expr/context/expression_context.h"
#include "expr/rpn/rpn_form.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/gdb_batch.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <string>

namespace {

using namespace base_kind;

expr_test::FixtureThread& EntryThread() {
    static expr_test::FixtureThread on(expr_test::FixtureProgram("c_be_dwarf2_O0"),
                                       TargetAddress::kind_32);
    return on;
}

TEST(ExpressionContext, ConstantsEvaluateToGdbsValues) {
    expr_test::FixtureThread& on = EntryThread();
    ASSERT_TRUE(on.loaded);
    const std::vector<std::string> texts = {"12",
                                            " 0x80000000 ",
                                            "'A'",
                                            "1.5",
                                            "017",
                                            "4294967296",
                                            "1 + 2 * 3",
                                            "9 - 4 - 2",
                                            "(1 + 2) * 3",
                                            "sizeof(int) + 1",
                                            "(char)65 + 1",
                                            "1 << 4 | 3",
                                            "!0 + !5",
                                            "~0 & 255",
                                            "100 / 7 % 3",
                                            "-(2 - 5)",
                                            "3 > 2 && 2 > 1",
                                            "sizeof(struct flags)",
                                            "(unsigned char)300"};
    std::vector<std::string> commands;
    for (const std::string& text : texts)
        commands.push_back("print " + text);
    const std::vector<std::string> answers = test_support::gdb_batch_answers(
        XQ_GDB, expr_test::FixtureProgram("c_be_dwarf2_O0"), commands);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        const ValueOrError outcome = EvaluateExpression(&on.thread, texts[i], ExpressionOptions());
        ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
        const ExpressionValue& value = outcome.Get();
        std::string text = value.type.IsFloating() ? std::to_string(value.value.to_double())
                                                   : std::to_string(value.ToLargeInt().to_int64());
        if (value.type.IsFloating())
            text.erase(text.find_last_not_of('0') + 1);
        // gdb shows a char's number and its literal.
        const std::string expected = answers[i].substr(answers[i].find(" = ") + 3);
        EXPECT_EQ(text, expected.substr(0, expected.find(' '))) << answers[i];
        EXPECT_EQ(ValueOrError::Value(value).ErrorText(), "");
    }
}

TEST(ExpressionContext, FailuresAreTheTextsOfTheirMessages) {
    expr_test::FixtureThread& on = EntryThread();
    ASSERT_TRUE(on.loaded);
    const std::pair<const char*, const char*> rows[] = {
        {"", "Could not parse expression"},
        {"   ", "Could not parse expression"},
        {"/* only a comment */", "Could not parse expression"},
        {"1 2", "Analysis terminated with tokens left to parse"},
        {"1 @", "Unknown symbol encountered"},
        {"@ 1", "Unknown symbol encountered"},
        {"1 /* open", "No matching end comment found"},
        {"1llll", "Unknown format type encountered"},
    };
    for (const auto& [text, message] : rows) {
        SCOPED_TRACE(text);
        on.comms->ClearCalls();
        const ValueOrError outcome = EvaluateExpression(&on.thread, text, ExpressionOptions());
        // A text that does not parse is not evaluated: the target is not asked anything.
        EXPECT_TRUE(on.comms->calls.empty());
        EXPECT_FALSE(outcome.HasValue());
        EXPECT_EQ(outcome.ErrorText(), message);
        try {
            outcome.Get();
            ADD_FAILURE() << "a value without one";
        } catch (const std::runtime_error& failure) {
            EXPECT_STREQ(failure.what(), message);
        }
    }
}

// Mode 1 refuses every text before the target or the tables are asked anything.
TEST(ExpressionContext, AnotherOperatingModeTouchesNothing) {
    const auto comms = boost::make_shared<xq_test::model_comms>();
    xq_test::model_thread thread(comms);
    ExpressionOptions options;
    options.mode = 1;
    for (const char* text : {"12", "$pc", "", "x + 1"}) {
        SCOPED_TRACE(text);
        comms->ClearCalls();
        CExpressionContext context(&thread, options);
        const ValueOrError outcome = context.ParseAndEvaluate(text);
        EXPECT_EQ(outcome.ErrorText(), "Invalid operating mode for expression evaluator");
        EXPECT_TRUE(comms->calls.empty());
        EXPECT_TRUE(context.tokenList.empty());
        EXPECT_EQ(context.count, 0u);
        EXPECT_EQ(context.EvaluateParsed().ErrorText(),
                  "Invalid operating mode for expression evaluator");
    }
}

TEST(ExpressionContext, FirstErrorWinsUnlessForced) {
    xq_test::model_thread thread(boost::make_shared<xq_test::model_comms>());
    CExpressionContext context(&thread, ExpressionOptions());
    EXPECT_EQ(context.position, CExpressionContext::kNoPosition);
    EXPECT_EQ(context.ErrorText(), "");
    // The tokenizer's own error stands against a later one.
    context.expressionText = "1uu";
    context.position = 0;
    EXPECT_EQ(context.NextToken(nullptr), nullptr);
    context.SetError(Messages[msg::kCouldNotParse], false);
    EXPECT_EQ(context.ErrorText(), "Unknown format type encountered");
    // Once an error is set no more tokens are read.
    context.expressionText = "1";
    context.position = 0;
    EXPECT_EQ(context.NextToken(nullptr), nullptr);
    context.SetErrorAndStop(Messages[msg::kCouldNotParse], true);
    EXPECT_EQ(context.ErrorText(), "Could not parse expression");
    EXPECT_EQ(context.currentToken, nullptr);
    // A new parse starts without an error.
    EXPECT_EQ(context.ParseOnly("7"), "");
    EXPECT_EQ(context.EvaluateParsed().Get().value.to_int64(), 7);
}

TEST(ExpressionContext, NestedParseOnTheSameContextIsRefused) {
    xq_test::model_thread thread(boost::make_shared<xq_test::model_comms>());
    CExpressionContext context(&thread, ExpressionOptions());
    context.recursionDepth = 1;
    EXPECT_EQ(context.ParseOnly("1"), "Internal Error: Recursion detected in expression");
    EXPECT_EQ(context.recursionDepth, 1);
    EXPECT_EQ(context.EvaluateParsed().ErrorText(),
              "Internal Error: Recursion detected in expression");
    EXPECT_EQ(context.recursionDepth, 1);
}

TEST(ExpressionContext, EvaluationFailuresEndTheLoop) {
    xq_test::model_thread thread(boost::make_shared<xq_test::model_comms>());
    CExpressionContext context(&thread, ExpressionOptions());
    ASSERT_EQ(context.ParseOnly("5"), "");
    // A sequence without a value underflows the stack.
    context.count = 0;
    ValueOrError outcome = context.EvaluateParsed();
    EXPECT_EQ(outcome.ErrorText(), "Expression RP Stack Overflow");
    EXPECT_FALSE(context.result.memoryObject);
    // Two values leave more than the result.
    context.count = 2;
    context.StoreRpn(1, context.RpnAt(0));
    EXPECT_EQ(context.EvaluateParsed().ErrorText(), "Expression RP Stack Overflow");
    // A kind no step evaluates; the list grows to hold what is stored past its end.
    TypedValueRecord unknown(&thread);
    unknown.kind = 99;
    unknown.textPosition = 3;
    context.StoreRpn(7, unknown);
    EXPECT_EQ(context.rpnList.size(), 8u);
    EXPECT_EQ(context.rpnListSize, 8u);
    context.count = 8;
    EXPECT_EQ(context.EvaluateParsed().ErrorText(), "Unknown symbol encountered");
    // The operand check of the steps.
    EXPECT_EQ(CheckOperandCount(2, 2), 2u);
    try {
        CheckOperandCount(1, 2);
        ADD_FAILURE() << "no failure";
    } catch (const ExpressionGeneralFailure& failure) {
        EXPECT_EQ(failure.Message(), Messages[msg::kRpStackOverflow]);
        EXPECT_STREQ(failure.what(), "validation failure - insufficient parameters");
    }
    EXPECT_STREQ(ExpressionGeneralFailure(Messages[msg::kUnknownSymbol], "").what(),
                 "Unknown symbol encountered");
}

TEST(ExpressionContext, WhereAValueLives) {
    xq_test::model_thread thread(boost::make_shared<xq_test::model_comms>());
    ThreadRegisterEntry entry;
    entry.number = 29;
    entry.name = "sp";
    entry.size = 4;
    entry.valueKind = 1;
    thread.registerList().Add(entry);
    entry.number = 31;
    entry.name = "ra";
    thread.registerList().Add(entry);
    expr_test::FixtureThread& on = EntryThread();
    ASSERT_TRUE(on.loaded);
    struct Row {
        int kind;
        std::uint64_t address;
        bool aligned;
    };
    for (const Row& row :
         {Row{kInt, 0x1000, true}, Row{kInt, 0x1002, false}, Row{kShort, 0x1002, true},
          Row{kDouble, 0x1004, false}, Row{kDouble, 0x1008, true}, Row{kChar, 0x1003, true}}) {
        SCOPED_TRACE(row.address);
        ExpressionValue value(&on.thread);
        value.type.SetBasicKind(row.kind, true);
        value.SetAddress(row.address);
        EXPECT_FALSE(IsAlignedMemoryValue(value));
        value.memoryObject = true;
        EXPECT_EQ(IsAlignedMemoryValue(value), row.aligned);
        EXPECT_EQ(
            LocationText(value), "0x0000" + [&] {
                char text[8];
                std::snprintf(text, sizeof text, "%04llx",
                              static_cast<unsigned long long>(row.address));
                return std::string(text);
            }());
    }
    ExpressionValue held(&thread);
    EXPECT_EQ(LocationText(held), "");
    held.registerList = {RegisterSpecification{29, 0, 0xffffffffu}};
    EXPECT_EQ(LocationText(held), "sp");
    // A value made of several registers names them all, the one that holds it first.
    held.registerList.push_back(RegisterSpecification{31, 0, 0xffffffffu});
    EXPECT_EQ(LocationText(held), "sp,ra");
}

} // namespace
