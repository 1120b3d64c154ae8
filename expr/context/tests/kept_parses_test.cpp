// The kept parses of texts evaluated again: a name means what it means in the scope of each
// evaluation (the options' scope and the thread's current one), the program loaded last gives
// the meaning after a reload, a refused text is refused again, and values are read anew; only a
// text that may name something asks for the scope.

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "expr/context/expression_context.h"
#include "expr/context/kept_parses.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/gdb_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The address gdb gives the first line of the function's body.
TargetAddress BodyOf(const std::string& program, const std::string& function) {
    const std::vector<std::string> answers =
        test_support::gdb_batch_answers(XQ_GDB, program, {"info line " + function});
    const std::size_t at = answers.at(0).find("starts at address 0x");
    EXPECT_NE(at, std::string::npos) << answers[0];
    if (at == std::string::npos)
        return TargetAddress(0, TargetAddress::kind_32);
    return TargetAddress(std::stoull(answers[0].substr(at + 18), nullptr, 16),
                         TargetAddress::kind_32);
}

std::string Answer(const ValueOrError& outcome) {
    return outcome.HasValue() ? std::to_string(outcome.Get().value.to_int64())
                              : "error: " + outcome.ErrorText();
}

std::string Evaluate(expr_test::FixtureThread& on, const std::string& text,
                     const ExpressionOptions& options = ExpressionOptions()) {
    return Answer(EvaluateExpression(&on.thread, text, options));
}

// point_d.c defines its own struct point of three longs, which is what the name means in its
// function; in the units that share the header's, the name stays ambiguous.
constexpr const char* kAmbiguous =
    "error: Multiple types found with the same name, cannot match cast to unique type";
struct ScopeRow {
    const char* function;
    const char* text;
    const char* answer;
};
constexpr ScopeRow kScopeRows[] = {
    {"area_e", "sizeof(struct point)", "12"},
    {"area_a", "sizeof(struct point)", kAmbiguous},
    {"area_e", "sizeof(struct point) + 1", "13"},
    {"area_b", "sizeof(struct point) + 1", kAmbiguous},
    {"area_e", "sizeof(struct point) * 2", "24"},
};

TEST(KeptParses, EachScopeGivesItsOwnMeaningOfTheSameText) {
    const std::string program = expr_test::FixtureProgram("c_be_dwarf2_O0");
    expr_test::FixtureThread on(program, TargetAddress::kind_32);
    ASSERT_TRUE(on.loaded);
    kept_parses::ForgetAll();
    // Twice over the rows: the second time every text has a kept form.
    for (int pass = 0; pass < 2; ++pass) {
        for (const ScopeRow& row : kScopeRows) {
            SCOPED_TRACE(std::string(row.function) + ": " + row.text + " pass " +
                         std::to_string(pass));
            TargetAddress lookedUp;
            ExpressionOptions options;
            options.scope = on.context->ScopeAtAddress(BodyOf(program, row.function), lookedUp);
            EXPECT_EQ(Evaluate(on, row.text, options), row.answer);
        }
    }
    // One form per text evaluated; a refused text is parsed again every time.
    EXPECT_EQ(kept_parses::Count(), 3u);
}

TEST(KeptParses, TheThreadsCurrentScopeGivesTheMeaning) {
    const std::string program = expr_test::FixtureProgram("c_be_dwarf2_O0");
    expr_test::FixtureThread on(program, TargetAddress::kind_32);
    ASSERT_TRUE(on.loaded);
    on.context->useFrame = true;
    for (int pass = 0; pass < 2; ++pass) {
        for (const ScopeRow& row : kScopeRows) {
            SCOPED_TRACE(std::string(row.function) + ": " + row.text + " pass " +
                         std::to_string(pass));
            on.comms->pc = BodyOf(program, row.function).value;
            on.thread.SetStopCount(1, 0);
            EXPECT_EQ(Evaluate(on, row.text), row.answer);
        }
    }
}

TEST(KeptParses, AReloadGivesTheNewProgramsMeaning) {
    expr_test::FixtureThread on(expr_test::FixtureProgram("c_be_dwarf2_O0"),
                                TargetAddress::kind_32);
    ASSERT_TRUE(on.loaded);
    const auto load = [&](const char* name) {
        DummyProgress quiet;
        on.context->Reload(quiet, false);
        ASSERT_NE(on.context->ProgramFile()
                      ->LoadProgram(expr_test::FixtureProgram(name), false, false, false, nullptr)
                      .second,
                  0);
        on.context->LoadTables(quiet);
    };
    // counter is a cell of the C program; the C++ program has none, but a Shape class.
    const std::string cell = Evaluate(on, "sizeof(cell)");
    EXPECT_EQ(Evaluate(on, "sizeof(counter)"), cell);
    EXPECT_EQ(Evaluate(on, "sizeof(counter)"), cell);
    load("cxx_be_dwarf4");
    EXPECT_EQ(Evaluate(on, "sizeof(counter)").rfind("error: ", 0), 0u);
    const std::string shape = Evaluate(on, "sizeof(geometry::Shape::count)");
    EXPECT_EQ(shape, "4");
    EXPECT_EQ(Evaluate(on, "sizeof(geometry::Shape::count)"), shape);
    load("c_be_dwarf2_O0");
    EXPECT_EQ(Evaluate(on, "sizeof(counter)"), cell);
    EXPECT_EQ(Evaluate(on, "sizeof(geometry::Shape::count)").rfind("error: ", 0), 0u);
}

// A kept form holds no value: each evaluation reads the target, and a refused text is refused
// again with its error.
TEST(KeptParses, ValuesAreReadAtEveryEvaluation) {
    expr_test::FixtureThread on(expr_test::FixtureProgram("c_be_dwarf2_O0"),
                                TargetAddress::kind_32);
    ASSERT_TRUE(on.loaded);
    const std::string address = Evaluate(on, "(unsigned)&counter");
    ASSERT_EQ(address.rfind("error: ", 0), std::string::npos) << address;
    const std::uint64_t at = std::stoull(address);
    for (const std::uint8_t last : {1, 7, 200}) {
        SCOPED_TRACE(static_cast<int>(last));
        // The model thread's memory is little-endian.
        on.comms->memory[at] = last;
        on.comms->memory[at + 1] = 0;
        on.comms->memory[at + 2] = 0;
        on.comms->memory[at + 3] = 0;
        on.thread.SetStopCount(1, 0);
        EXPECT_EQ(Evaluate(on, "counter + 1"), std::to_string(last + 1));
    }
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Evaluate(on, "counter +"), Evaluate(on, "1 +"));
}

// Only a text that may name something asks the thread for its scope when it is keyed.
TEST(KeptParses, ATextNamesSomethingOnlyOutsideItsNumbersAndLiterals) {
    const struct {
        const char* text;
        bool names;
    } rows[] = {
        {"6 * 7 + 1", false},
        {"0x1fULL + 1.5e-3f - .5E+2", false},
        {"0x1.8p+1 + 0b101", false},
        {"'a' + '\\'' + '\\\\'", false},
        {"\"ab\"[1]", false},
        {"", false},
        {"g_int + 1", true},
        {"(int)1", true},
        {"sizeof 1", true},
        {"$pc", true},
        {"1 + 'a", true},
        {"\"ab", true},
        {"0x1e+x", true},
        {"1e+x", true},
        {"1 @ 2", true},
        {"\xc3\xa9", true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(kept_parses::NamesAnything(row.text), row.names) << row.text;
}

} // namespace
