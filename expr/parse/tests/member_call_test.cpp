// Member-function calls over a C++ program built with its debug information: "o.f(args)" and
// "p->f(args)" bind the member function whose parameters take the arguments (the overload by
// its parameters, as gdb's whatis of the same call types it), refuse functions that return or
// take a structure by value as free functions are, refuse a virtual function (whose call would
// need the object's table of functions) and a name the class lacks; with calls allowed, the call
// reaches the thread, which (a model thread) runs none.

#include "expr/context/expression_context.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/gdb_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

expr_test::FixtureThread& MemberCallThread() {
    static expr_test::FixtureThread on(XQ_MEMBER_CALL_PROGRAM, TargetAddress::kind_32);
    return on;
}

TEST(MemberCall, CallsBindTheOverloadGdbTypesAndRefuseStructuresByValue) {
    expr_test::FixtureThread& on = MemberCallThread();
    ASSERT_TRUE(on.loaded);
    struct Row {
        const char* text;
        // The refusal at parse time; null for the calls gdb types.
        const char* error;
    };
    const Row rows[] = {
        {"box.scaled(2)", nullptr},
        {"box.scaled(1, 2)", nullptr},
        {"box_pointer->scaled(2)", nullptr},
        {"box_pointer->area()", nullptr},
        {"box.grow(1)", nullptr},
        {"box.scaled(2) + box.area()", nullptr},
        {"box.corner(1)", "Cannot call functions which return structure"},
        {"box.reach(origin)",
         "Cannot call functions which take a structure by value as a parameter"},
        {"box.nothing(1)", "Invalid Struct/Class/Union Member"},
        {"polygon.sides()",
         "Unsupported interface for calling member functions (possibly virtual)"},
    };
    std::vector<std::string> commands;
    for (const Row& row : rows)
        commands.push_back(std::string("whatis ") + row.text);
    const std::vector<std::string> answers =
        test_support::gdb_batch_answers(XQ_GDB, XQ_MEMBER_CALL_PROGRAM, commands);
    ASSERT_EQ(answers.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.text);
        ExpressionOptions options;
        options.allowFunctionCalls = true;
        CExpressionContext context(&on.thread, options);
        const std::string error = context.ParseOnly(row.text);
        if (row.error != nullptr) {
            EXPECT_EQ(error, row.error);
            continue;
        }
        ASSERT_EQ(error, "");
        EXPECT_EQ("type = " + context.result.TypeNameText(0), answers[i]);
        // The call itself goes to the thread, which runs none.
        EXPECT_EQ(EvaluateExpression(&on.thread, row.text, options).ErrorText(),
                  "Failed to call specified function");
    }
}

} // namespace
