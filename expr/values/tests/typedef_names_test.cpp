// The names of expression types over a program whose enumerations have typedef names: a
// variable, parameter or member declared with a typedef, a pointer to one and a cast to one are
// named as the source writes them, and gdb-multiarch's whatis of the same texts agrees; their
// sizes (gdb's sizeof) and their enumerators (gdb's print) are those of the enumeration.

#include "expr/context/expression_context.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/gdb_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::string TypedefNamesAnswer(const std::string& answer) {
    const std::size_t at = answer.find(" = ");
    return at == std::string::npos ? answer : answer.substr(at + 3);
}

TEST(TypedefNames, TypeNamesAreGdbsWhatis) {
    expr_test::FixtureThread on(XQ_TYPEDEF_PROGRAM, TargetAddress::kind_32);
    ASSERT_TRUE(on.loaded);
    // The model thread's memory reads 0 where gdb reads the program's data: enumerators are
    // compared for the casts of constants alone.
    const std::vector<std::string> texts = {"g_tint",
                                            "g_shade",
                                            "g_mode",
                                            "g_plain_mode",
                                            "g_tint_pointer",
                                            "*g_tint_pointer",
                                            "&g_tint",
                                            "&g_shade",
                                            "g_holder.member",
                                            "&g_holder.member",
                                            "(tint)5",
                                            "(shade)6",
                                            "(mode_type)1",
                                            "(enum mode)1",
                                            "(tint *)0",
                                            "*(shade *)&g_mode",
                                            "g_tint == tint_blue",
                                            "sizeof(g_shade)"};
    std::vector<std::string> commands;
    for (const std::string& text : texts)
        commands.insert(commands.end(),
                        {"whatis " + text, "print sizeof(" + text + ")", "print " + text});
    const std::vector<std::string> answers =
        test_support::gdb_batch_answers(XQ_GDB, XQ_TYPEDEF_PROGRAM, commands);
    ASSERT_EQ(answers.size(), commands.size());
    std::size_t typedefNamed = 0;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        const ValueOrError outcome = EvaluateExpression(&on.thread, texts[i], ExpressionOptions());
        ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
        const ExpressionValue& value = outcome.Get();
        EXPECT_EQ("type = " + value.TypeNameText(0), answers[3 * i]);
        EXPECT_EQ(std::to_string(value.type.Size(true)), TypedefNamesAnswer(answers[3 * i + 1]));
        if (value.type.IsEnum()) {
            if (texts[i][0] == '(' && texts[i].find('&') == std::string::npos)
                EXPECT_EQ(value.EnumText(), TypedefNamesAnswer(answers[3 * i + 2]));
            if (value.TypeNameText(0).rfind("enum", 0) != 0)
                ++typedefNamed;
        }
    }
    EXPECT_EQ(typedefNamed, 9u);
}

} // namespace
