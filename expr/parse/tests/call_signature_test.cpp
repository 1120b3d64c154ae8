// The checks of calls before anything runs, over programs built with their debug information:
// functions returning or taking a structure by value are refused with their messages (gdb's
// declarations of the same functions tell which do), those taking a structure through a pointer
// are not; the count of functions a called name has, and the qualified name of the only one.

#include "expr/context/expression_context.h"
#include "expr/target/target_access.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/gdb_batch.h"

#include <gtest/gtest.h>

#include <iostream>
#include <string>
#include <vector>

namespace {

std::string CallProgram(const char* name) {
    return std::string(XQ_CALL_PROGRAMS) + "/" + name;
}

expr_test::FixtureThread& CallSignatureThread(const char* name) {
    static std::map<std::string, std::unique_ptr<expr_test::FixtureThread>> loaded;
    std::unique_ptr<expr_test::FixtureThread>& on = loaded[name];
    if (on == nullptr)
        on = std::make_unique<expr_test::FixtureThread>(CallProgram(name), TargetAddress::kind_32);
    return *on;
}

} // namespace

TEST(CallSignature, StructuresByValueAreRefused) {
    expr_test::FixtureThread& on = CallSignatureThread("call_signatures.elf");
    ASSERT_TRUE(on.loaded);
    struct Row {
        const char* text;
        const char* function;
        // gdb's declaration of the function.
        const char* declared;
        const char* error;
    };
    const Row rows[] = {
        {"make_pair(1, 2)", "make_pair", "struct pair (int, int)",
         "Cannot call functions which return structure"},
        {"pair_sum(*pair_self(0))", "pair_sum", "int (struct pair)",
         "Cannot call functions which take a structure by value as a parameter"},
        {"offset_first(1, *pair_self(0))", "offset_first", "int (int, struct pair)",
         "Cannot call functions which take a structure by value as a parameter"},
        {"pair_sum_at(pair_self(0))", "pair_sum_at", "int (const struct pair *)", nullptr},
        {"pair_self(0)", "pair_self", "struct pair *(struct pair *)", nullptr},
    };
    std::vector<std::string> commands;
    for (const Row& row : rows)
        commands.push_back(std::string("whatis ") + row.function);
    const std::vector<std::string> answers =
        test_support::gdb_batch_answers(XQ_GDB, CallProgram("call_signatures.elf"), commands);
    ASSERT_EQ(answers.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.text);
        EXPECT_EQ(answers[i], std::string("type = ") + row.declared);
        ExpressionOptions options;
        options.allowFunctionCalls = true;
        CExpressionContext context(&on.thread, options);
        const std::string error = context.ParseOnly(row.text);
        EXPECT_EQ(error, row.error != nullptr ? row.error : "");
    }
}

TEST(CallSignature, FunctionsOfAName) {
    expr_test::FixtureThread& on = CallSignatureThread("call_overloads.elf");
    ASSERT_TRUE(on.loaded);
    struct Row {
        const char* name;
        int count;
        const char* named;
    };
    const Row rows[] = {
        {"scale", 2, "scale"},   {"single", 1, "single"},   {"only_here", 1, "geo::only_here"},
        {"_start", 1, "_start"}, {"missing", 0, "missing"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CExpressionContext context(&on.thread, ExpressionOptions());
        TypedValueRecord record(&on.thread);
        record.name = row.name;
        EXPECT_EQ(context.FunctionOverloadCount(&record), row.count);
        EXPECT_EQ(record.name, row.named);
    }
}

// Calls of the names: overloads are told apart by their arguments, the one function of a name
// that lies in a namespace is found by its qualified name, and a list no overload takes is
// refused.
TEST(CallSignature, CallsBindByTheirFunctions) {
    expr_test::FixtureThread& on = CallSignatureThread("call_overloads.elf");
    ASSERT_TRUE(on.loaded);
    struct Row {
        const char* text;
        const char* error;
    };
    const Row rows[] = {
        {"scale(1)", ""},
        {"scale(1, 2)", ""},
        {"single(2)", ""},
        {"only_here(3)", ""},
        {"geo::only_here(3)", ""},
        {"scale(1, 2, 3)", "Failed to match function with arguments to individual symbol"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        ExpressionOptions options;
        options.allowFunctionCalls = true;
        CExpressionContext context(&on.thread, options);
        EXPECT_EQ(context.ParseOnly(row.text), row.error);
        if (*row.error == '\0') {
            ASSERT_EQ(context.count, 1u);
            EXPECT_NE(context.RpnAt(0).arguments, nullptr);
            EXPECT_TRUE(context.RpnAt(0).type.IsFunction());
        }
    }
}

// The values a call passes: each argument converted to its parameter's type as gdb converts it
// by a cast, and an argument past the parameters as it is.
TEST(CallSignature, ArgumentsTakeTheParametersTypes) {
    expr_test::FixtureThread& on = CallSignatureThread("call_signatures.elf");
    ASSERT_TRUE(on.loaded);
    const char* const parameters[] = {"signed char", "unsigned short", "unsigned int",
                                      "double",      "int *",          "_Bool"};
    struct Row {
        const char* arguments[6];
    };
    const Row rows[] = {
        {{"300", "-1", "-5", "7 / 2", "0x100", "2"}},
        {{"'a'", "70000", "4294967297", "2.5f", "(char *)0 + 12", "0"}},
        {{"-129", "65535.9", "3.99", "-3", "(int *)0 + 3", "0.5"}},
    };
    std::vector<std::string> commands;
    for (const Row& row : rows)
        for (std::size_t i = 0; i < std::size(parameters); ++i)
            commands.push_back(std::string("print/x (long long)(") + parameters[i] + ")(" +
                               row.arguments[i] + ")");
    const std::vector<std::string> answers =
        test_support::gdb_batch_answers(XQ_GDB, CallProgram("call_signatures.elf"), commands);
    ASSERT_EQ(answers.size(), commands.size());
    for (std::size_t r = 0; r < std::size(rows); ++r) {
        std::string text = "widen(";
        for (std::size_t i = 0; i < std::size(parameters); ++i)
            text += std::string(i == 0 ? "" : ", ") + rows[r].arguments[i];
        text += ")";
        SCOPED_TRACE(text);
        ExpressionOptions options;
        options.allowFunctionCalls = true;
        CExpressionContext context(&on.thread, options);
        ASSERT_EQ(context.ParseOnly(text), "");
        ASSERT_EQ(context.count, 1u);
        const TypedValueRecord& call = context.RpnAt(0);
        ASSERT_NE(call.arguments, nullptr);
        const std::vector<variant> values = CallArgumentValues(context, call.type, *call.arguments);
        ASSERT_EQ(values.size(), std::size(parameters));
        for (std::size_t i = 0; i < std::size(parameters); ++i) {
            const std::string& gdb = answers[r * std::size(parameters) + i];
            SCOPED_TRACE(std::string(parameters[i]) + " " + rows[r].arguments[i] + "  gdb: " + gdb);
            const std::size_t at = gdb.find(" = ");
            ASSERT_NE(at, std::string::npos);
            const std::uint64_t expected = std::strtoull(gdb.c_str() + at + 3, nullptr, 16);
            if (i == 3)
                EXPECT_EQ(static_cast<std::uint64_t>(static_cast<long long>(values[i].to_double())),
                          expected);
            else
                EXPECT_EQ(values[i].to_uint64() & 0xffffffffu, expected & 0xffffffffu);
        }
        // The double parameter is passed as a double.
        EXPECT_EQ(values[3].kind(), variant::kind_floating);
    }
}
