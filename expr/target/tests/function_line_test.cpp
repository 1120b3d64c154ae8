// A function and a line offset joined by ":" is the code address of that line of the function:
// the address gdb-multiarch's "info line" gives for the function's first line plus the offset
// (the next line with code when that one has none), over DWARF fixture programs of both byte
// orders and several DWARF versions. A line with no code, or whose code lies in another
// function, is refused with its message. Functions are typed as functions: the size, the
// address and the type gdb gives them.

#include "expr/context/expression_context.h"
#include "expr/rpn/rpn_form.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/gdb_batch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The address gdb's "info line" answer names; 0 when it names none.
std::uint64_t FunctionLineGdbAddress(const std::string& answer) {
    const std::size_t at = answer.find("address 0x");
    return at == std::string::npos ? 0 : std::strtoull(answer.c_str() + at + 8, nullptr, 16);
}

// The line number at the start of gdb's "info line" answer.
std::uint32_t FunctionLineGdbLine(const std::string& answer) {
    return answer.rfind("Line ", 0) == 0
               ? static_cast<std::uint32_t>(std::strtoul(answer.c_str() + 5, nullptr, 10))
               : 0;
}

// The quoted file name of gdb's "info line" answer.
std::string FunctionLineGdbFile(const std::string& answer) {
    const std::size_t open = answer.find('"');
    const std::size_t close = open == std::string::npos ? open : answer.find('"', open + 1);
    return close == std::string::npos ? std::string() : answer.substr(open + 1, close - open - 1);
}

// The fixture program on a thread of its addresses' width, loaded once for the test program.
expr_test::FixtureThread& FunctionLineThread(const std::string& name) {
    static std::map<std::string, std::unique_ptr<expr_test::FixtureThread>> loaded;
    std::unique_ptr<expr_test::FixtureThread>& on = loaded[name];
    if (on == nullptr)
        on = std::make_unique<expr_test::FixtureThread>(
            expr_test::FixtureProgram(name),
            name.rfind("c_r6", 0) == 0 ? TargetAddress::kind_64 : TargetAddress::kind_32);
    return *on;
}

class FunctionLineTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FunctionLineTest, LinesOfFunctionsAreGdbsAddresses) {
    const std::string program = expr_test::FixtureProgram(GetParam());
    ASSERT_FALSE(program.empty());
    expr_test::FixtureThread& on = FunctionLineThread(GetParam());
    ASSERT_TRUE(on.loaded);
    struct Row {
        const char* function;
        int offset;
    };
    // Lines with code, lines without (the next with code is taken), the closing brace (which
    // clang gives no code, so its next line with code is the next function's), the blank line
    // after a function, a line in another file, and a line past the end of the file.
    const Row rows[] = {
        {"area_d", 0},
        {"area_d", 1},
        {"area_d", 2},
        {"area_d", 6},
        {"area_d", 7},
        {"main", 2},
        {"main", 1},
        {"area_a", 1},
        {"area_d", 2000},
        // A static function of the file, and a static inline one.
        {"sum_vla", 3},
        {"sum_vla", 13},
        {"twice", 1},
    };
    std::vector<std::string> starts;
    for (const Row& row : rows)
        starts.push_back(std::string("info line ") + row.function);
    const std::vector<std::string> first = test_support::gdb_batch_answers(XQ_GDB, program, starts);
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < std::size(rows); ++i)
        lines.push_back("info line " + FunctionLineGdbFile(first[i]) + ":" +
                        std::to_string(FunctionLineGdbLine(first[i]) + rows[i].offset));
    const std::vector<std::string> answers =
        test_support::gdb_batch_answers(XQ_GDB, program, lines);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        const std::string text = std::string(row.function) + ":" + std::to_string(row.offset);
        SCOPED_TRACE(text + "  gdb: " + first[i] + " / " + answers[i]);
        ASSERT_NE(FunctionLineGdbLine(first[i]), 0u);
        CExpressionContext context(&on.thread, ExpressionOptions());
        ASSERT_EQ(context.ParseOnly(text), "");
        ASSERT_EQ(context.count, 3u);
        EXPECT_EQ(context.RpnAt(2).kind, record_kind::kFunctionLine);
        const ValueOrError outcome = context.EvaluateParsed();
        // gdb names the function the line's code lies in; none for a line past the file's end.
        const std::string& gdb = answers[i];
        const std::string in = std::string("<") + row.function;
        const std::size_t named = gdb.find(in);
        if (gdb.find("out of range") != std::string::npos || FunctionLineGdbAddress(gdb) == 0) {
            EXPECT_FALSE(outcome.HasValue());
            EXPECT_EQ(outcome.ErrorText(), "Invalid function or source line offset");
            continue;
        }
        if (named == std::string::npos ||
            (gdb[named + in.size()] != '>' && gdb[named + in.size()] != '+')) {
            EXPECT_FALSE(outcome.HasValue());
            EXPECT_EQ(outcome.ErrorText(),
                      "The source line referenced is outside of the designated functions scope");
            continue;
        }
        ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
        EXPECT_EQ(outcome.Get().ToLargeInt().to_uint64(), FunctionLineGdbAddress(answers[i]));
        EXPECT_EQ(outcome.Get().type.ResolvedKind(),
                  AddressKindIntegerKind(on.thread.addressKind()));
        EXPECT_FALSE(outcome.Get().HasAddress());
        // Only a code address given by a file and line keeps its file.
        EXPECT_TRUE(outcome.Get().file == handles::NullFileHandle());
    }
    const std::string first_line =
        FunctionLineGdbFile(first[0]) + ":" + std::to_string(FunctionLineGdbLine(first[0]));
    const ValueOrError line = EvaluateExpression(&on.thread, first_line, ExpressionOptions());
    ASSERT_TRUE(line.HasValue()) << line.ErrorText();
    EXPECT_EQ(line.Get().ToLargeInt().to_uint64(), FunctionLineGdbAddress(first[0]));
    EXPECT_TRUE(line.Get().file == on.context->SourceFileHandle(FunctionLineGdbFile(first[0])));
    EXPECT_FALSE(line.Get().file == handles::NullFileHandle());
    const ValueOrError moved =
        EvaluateExpression(&on.thread, first_line + " + 4", ExpressionOptions());
    ASSERT_TRUE(moved.HasValue()) << moved.ErrorText();
    EXPECT_TRUE(moved.Get().file == handles::NullFileHandle());
}

// What gdb says of the functions themselves: their address (static functions of a file too, as
// the debug information has them), and a function with an integer added is a code address.
TEST_P(FunctionLineTest, FunctionsAreTypedAsFunctions) {
    const std::string program = expr_test::FixtureProgram(GetParam());
    expr_test::FixtureThread& on = FunctionLineThread(GetParam());
    ASSERT_TRUE(on.loaded);
    const char* texts[] = {"area_d", "&area_d", "main + 4", "area_a", "sum_vla", "twice"};
    std::vector<std::string> commands;
    for (const char* text : texts)
        commands.push_back(std::string("print/x (unsigned long)(") + text + ")");
    const std::vector<std::string> answers =
        test_support::gdb_batch_answers(XQ_GDB, program, commands);
    for (std::size_t i = 0; i < std::size(texts); ++i) {
        SCOPED_TRACE(std::string(texts[i]) + "  gdb: " + answers[i]);
        const std::size_t at = answers[i].find(" = ");
        ASSERT_NE(at, std::string::npos);
        const ValueOrError outcome = EvaluateExpression(&on.thread, texts[i], ExpressionOptions());
        ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
        EXPECT_EQ(outcome.Get().ToLargeInt().to_uint64(),
                  std::strtoull(answers[i].c_str() + at + 3, nullptr, 16));
    }
    const ValueOrError function = EvaluateExpression(&on.thread, "area_d", ExpressionOptions());
    ASSERT_TRUE(function.HasValue());
    EXPECT_TRUE(function.Get().type.IsFunction());
    EXPECT_FALSE(function.Get().HasAddress());
    // gdb: "type = int (int)". The symbol's type is the function type, whose return type and
    // parameters are the declared ones.
    const std::vector<std::string> declared =
        test_support::gdb_batch_answers(XQ_GDB, program, {"whatis area_d"});
    ASSERT_EQ(declared.size(), 1u);
    EXPECT_EQ(declared[0], "type = int (int)");
    symbols::CHiSymbolTable* table = on.Table();
    const handles::HiTypeHandle type = table->TypeHandle(on.Symbol("area_d").high);
    EXPECT_EQ(table->Type(type), CHiSymbolTableTypes::bt_func);
    EXPECT_EQ(table->Type(table->ReturnTypeHandle(type)), CHiSymbolTableTypes::bt_int);
    EXPECT_EQ(table->Type(table->ReturnTypeHandle(on.Symbol("area_d").high)),
              CHiSymbolTableTypes::bt_int);
    ASSERT_EQ(table->ParameterTypes(type).size(), 1u);
    EXPECT_EQ(table->Type(table->ParameterTypes(type)[0]), CHiSymbolTableTypes::bt_int);
}

INSTANTIATE_TEST_SUITE_P(Programs, FunctionLineTest,
                         ::testing::Values("c_be_dwarf2_O0", "c_le_dwarf5_O0", "clang_be_dwarf4",
                                           "c_r6el_dwarf3_O0", "c_r6be_dwarf4_O0_g3"));

} // namespace
