// The literals against the MIPS cross compiler reading the same texts: the C type it gives each
// integer literal (by _Generic), and the size and bits of each fixed-point literal of its DSP
// fixed-point types, read back from the object file with the binutils. The symbol tables' own
// _Accum and long _Accum formats have 8 integer bits where the compiler's have 16 and 32, so
// the accumulator rows stay within 8 integer bits, and their sizes (3 and 5 bytes in the
// tables) are not compared.

#include "expr/context/expression_context.h"
#include "expr/values/tests/compiled_globals.h"
#include "expr/values/tests/support_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

expr_test::FixtureThread& CompilerThread() {
    static expr_test::FixtureThread on(expr_test::FixtureProgram("c_be_dwarf2_O0"),
                                       TargetAddress::kind_32);
    return on;
}

// The one token of a text; prefixMinus as after a prefix "-".
TypedValueRecord OnlyToken(const std::string& text, bool prefixMinus, std::string& error) {
    CExpressionContext context(&CompilerThread().thread, ExpressionOptions());
    context.expressionText = text;
    context.position = 0;
    TypedValueRecord minus(&CompilerThread().thread);
    minus.kind = 24;
    TypedValueRecord* token = context.NextToken(prefixMinus ? &minus : nullptr);
    TypedValueRecord copy = token != nullptr ? *token : TypedValueRecord();
    if (token != nullptr && context.NextToken(nullptr) != nullptr)
        error = "more than one token";
    else
        error = context.ErrorText();
    return copy;
}

TEST(TokenizerCompiler, IntegerLiteralsHaveTheCompilersTypes) {
    ASSERT_TRUE(CompilerThread().loaded);
    const std::vector<std::string> texts = {
        "0",
        "12",
        "2147483647",
        "2147483648",
        "0x7fffffff",
        "0x80000000",
        "0xffffffff",
        "0x100000000",
        "4294967295",
        "037777777777",
        "1u",
        "1l",
        "1ul",
        "1LU",
        "0x80000000l",
        "1ll",
        "1ull",
        "0xffffffffffffffff",
        "9223372036854775807",
        "0x7fffffffffffffff",
        "0x8000000000000000",
        "'a'",
    };
    std::ostringstream source;
    source << "#define KIND(x) _Generic((x), int: 7, unsigned int: 8, long: 9, unsigned long: 10, "
              "long long: 18, unsigned long long: 19, char: 2, default: -1)\n";
    for (std::size_t i = 0; i < texts.size(); ++i)
        source << "__attribute__((section(\".data\"))) int row" << i << " = KIND(" << texts[i]
               << ");\n";
    const auto globals = expr_test::CompiledGlobals({XQ_MIPS_CC, "-mabi=32"}, source.str());
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        const auto found = globals.find("row" + std::to_string(i));
        ASSERT_NE(found, globals.end());
        std::string error;
        const TypedValueRecord token = OnlyToken(texts[i], false, error);
        ASSERT_EQ(error, "");
        const auto compilers = static_cast<std::int32_t>(expr_test::BigEndianValue(found->second));
        // C types a character literal int; the evaluator keeps it a char, as gdb does.
        EXPECT_EQ(token.type.kind, compilers == 7 && texts[i][0] == '\'' ? 2 : compilers);
    }
}

TEST(TokenizerCompiler, FixedPointLiteralsHaveTheCompilersSizesAndBits) {
    ASSERT_TRUE(CompilerThread().loaded);
    struct Row {
        const char* text;
        bool negative;
    };
    const Row rows[] = {
        {"0.5hr", false},    {"0.5r", false},     {"0.25ur", false},  {"0.5lr", true},
        {"0.999UR", false},  {"0.75HR", true},    {"3.5hk", false},   {"99.5k", false},
        {"200.75uk", false}, {"100.125lk", true}, {"3.25ulk", false}, {"100.25hk", true},
        {"0.3r", false},     {"0.5uhr", false},   {"2.5e1k", false},
    };
    std::ostringstream source;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::string literal =
            rows[i].negative ? "-" + std::string(rows[i].text) : std::string(rows[i].text);
        source << "__attribute__((section(\".data\"))) __typeof__(" << literal << ") row" << i
               << " = " << literal << ";\n";
    }
    const auto globals = expr_test::CompiledGlobals({XQ_MIPS_CC, "-mdsp"}, source.str());
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.text);
        const auto found = globals.find("row" + std::to_string(i));
        ASSERT_NE(found, globals.end());
        std::string error;
        const TypedValueRecord token = OnlyToken(row.text, row.negative, error);
        ASSERT_EQ(error, "");
        const std::size_t bytes = found->second.size();
        const int kind = token.type.kind;
        if (kind < base_kind::kAccum || kind > base_kind::kUnsignedLongAccum)
            EXPECT_EQ(static_cast<std::size_t>(token.type.Size(false)), bytes);
        // The literal after a prefix minus is its magnitude's pattern; the negation follows.
        std::uint64_t bits = static_cast<std::uint64_t>(token.value.to_int64());
        if (row.negative)
            bits = ~bits + 1;
        const std::uint64_t mask =
            bytes >= 8 ? ~std::uint64_t{0} : (std::uint64_t{1} << (8 * bytes)) - 1;
        EXPECT_EQ(bits & mask, expr_test::BigEndianValue(found->second));
    }
}

} // namespace
