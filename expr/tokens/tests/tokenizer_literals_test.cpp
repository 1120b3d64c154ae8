// The tokenizer's literals against gdb-multiarch reading the same texts as C over a fixture
// program of the MIPS o32 ABI (ptype for the type, print/x for the bits), the rows where the
// evaluator's C differs from gdb's on purpose against the evaluator's own rules, and the
// malformed texts against their messages.

#include "expr/context/expression_context.h"
#include "expr/rpn/rpn_form.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/gdb_batch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace base_kind;

// The thread of the o32 fixture the literals are read in.
expr_test::FixtureThread& LiteralThread() {
    // The fixture is built on the first call and shared by the tests that follow, so a test must
    // not leave the thread changed. Its loaded flag is checked by the callers, not here.
    static expr_test::FixtureThread on(expr_test::FixtureProgram("c_be_dwarf2_O0"),
                                       TargetAddress::kind_32);
    return on;
}

// The tokens of a whole text: each token's record, and the error that ended the text.
struct Scanned {
    std::vector<TypedValueRecord> tokens;
    std::string error;
};

// A fresh context reads the text from position 0 until NextToken gives null. Null ends both a
// finished text and a refused one, so callers have to look at the error, which is empty after a
// clean end. With afterMinus the first call is told that a negation came before; the later calls
// get no previous token.
Scanned ScanText(CGenericThread* thread, const std::string& text, bool afterMinus = false,
                 bool handles = false) {
    ExpressionOptions options;
    options.allowHandleReferences = handles;
    CExpressionContext context(thread, options);
    context.expressionText = text;
    context.position = 0;
    TypedValueRecord minus(thread);
    minus.kind = record_kind::kNegate;
    Scanned scanned;
    // Each record is copied out at once, so the result does not lean on the returned pointer or on
    // the context, which ends with this function.
    for (TypedValueRecord* token = context.NextToken(afterMinus ? &minus : nullptr);
         token != nullptr; token = context.NextToken(nullptr))
        scanned.tokens.push_back(*token);
    scanned.error = context.ErrorText();
    return scanned;
}

// The kind of gdb's name of a C type.
int KindOfGdbName(const std::string& name) {
    // The names must match gdb's spelling exactly, spaces included. An unlisted name gives -1,
    // which then shows up as a kind mismatch in the comparing test.
    static const std::map<std::string, int> kinds = {
        {"char", kChar},
        {"int", kInt},
        {"unsigned int", kUnsignedInt},
        {"long", kLong},
        {"unsigned long", kUnsignedLong},
        {"long long", kLongLong},
        {"unsigned long long", kUnsignedLongLong},
        {"float", kFloat},
        {"double", kDouble},
        {"long double", kLongDouble},
    };
    const auto found = kinds.find(name);
    return found != kinds.end() ? found->second : -1;
}

// The bits of a constant as gdb's print/x writes them: integers cut to their type's size,
// floating values as their IEEE encoding.
std::string HexBits(const TypedValueRecord& token, std::int32_t size) {
    // The tokenizer's value is brought to the form gdb prints. Floating values are copied byte for
    // byte through memcpy, because a numeric conversion would turn 1.5f into 1 instead of
    // 0x3fc00000.
    std::uint64_t bits = 0;
    if (token.type.kind == kFloat) {
        // The value is read as a double, so it has to be narrowed to float first for its four
        // bytes to be the single-precision encoding.
        const float single = static_cast<float>(token.value.to_double());
        std::uint32_t word = 0;
        std::memcpy(&word, &single, sizeof word);
        bits = word;
    } else if (token.type.kind == kDouble) {
        const double number = token.value.to_double();
        std::memcpy(&bits, &number, sizeof bits);
    } else {
        bits = token.value.to_uint64();
        // A negative char widened to 64 bits carries ones in its upper bytes; with size 1 the mask
        // is 0xff, so -1 prints as 0xff. Eight-byte types skip the mask, since shifting a 64-bit
        // one by 64 is undefined.
        if (size < 8)
            bits &= (std::uint64_t{1} << (8 * size)) - 1;
    }
    std::ostringstream text;
    text << "0x" << std::hex << bits;
    return text.str();
}

// Type, spelling and bits of each literal are compared with what gdb answers for the same text, so
// no expected value is written down here. A text added to the list must be one on which both
// agree; the differing ones belong in the next test.
TEST(TokenizerLiterals, ConstantsHaveGdbsTypesAndBits) {
    expr_test::FixtureThread& on = LiteralThread();
    // ASSERT leaves the test at once, so the thread is not used when the program failed to load.
    ASSERT_TRUE(on.loaded);
    // Neighbouring values stand on both sides of a limit: 2147483647 and 2147483648 for signed 32
    // bits, 0xffffffff and 0x100000000 for unsigned. Decimal and hex spellings of like sizes are
    // both present because the base affects the type: 0x80000000 may become unsigned int, while
    // decimal 2147483648 may not.
    const std::vector<std::string> texts = {
        "12",
        "2147483647",
        "2147483648",
        "0x7fffffff",
        "0x80000000",
        "0xffffffff",
        "0x100000000",
        "4294967296",
        "017",
        "0b101",
        "1u",
        "1U",
        "1l",
        "1UL",
        "1lu",
        "1LL",
        "1ull",
        "0xffffffffffffffff",
        "18446744073709551615",
        "9223372036854775808",
        "1.5f",
        "1.5",
        "1e3",
        ".5",
        "0.1F",
        "2.5e-3",
        "'A'",
        "'\\x41'",
        "'\\101'",
        "'\\n'",
        "'\\t'",
        "'\\0'",
        "'\\377'",
        "'\\\\'",
        "'\\''",
        "'z'",
    };
    // Two commands go in for each text, so the answers for text i stand at 2 * i (ptype) and 2 * i
    // + 1 (print/x). Another command per text would shift both indices.
    std::vector<std::string> commands;
    for (const std::string& text : texts) {
        commands.push_back("ptype " + text);
        commands.push_back("print/x " + text);
    }
    const std::vector<std::string> answers = test_support::gdb_batch_answers(
        XQ_GDB, expr_test::FixtureProgram("c_be_dwarf2_O0"), commands);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        const std::string& type = answers[2 * i];
        const std::string& value = answers[2 * i + 1];
        // rfind with position 0 tests for the prefix only. It must hold before substr(7) below
        // cuts off the seven characters of "type = ", and on failure the message shows what gdb
        // said instead.
        ASSERT_EQ(type.rfind("type = ", 0), 0u) << type;
        const Scanned scanned = ScanText(&on.thread, texts[i]);
        ASSERT_EQ(scanned.error, "");
        ASSERT_EQ(scanned.tokens.size(), 1u);
        const TypedValueRecord& token = scanned.tokens.front();
        EXPECT_EQ(token.kind, record_kind::kConstant);
        EXPECT_EQ(token.type.kind, KindOfGdbName(type.substr(7))) << type;
        // The token keeps the whole spelling, with suffix, quotes and escapes as written.
        EXPECT_EQ(token.name, texts[i]);
        // gdb answers in the form "$1 = 0xc"; the bits start three characters after the position
        // found, past the " = ".
        const std::size_t equals = value.find(" = ");
        ASSERT_NE(equals, std::string::npos) << value;
        EXPECT_EQ(HexBits(token, token.type.Size(false)), value.substr(equals + 3));
    }
}

// Where the evaluator's literals differ from gdb's on purpose.
TEST(TokenizerLiterals, EvaluatorsOwnLiteralRules) {
    expr_test::FixtureThread& on = LiteralThread();
    ASSERT_TRUE(on.loaded);
    // The low field holds the low 64 bits and is compared for the 128-bit kinds only; in the other
    // rows its 0 is a filler.
    struct Row {
        const char* text;
        int kind;
        std::uint64_t low;
    };
    // 18446744073709551616 is 2^64, whose low half is 0. Thirty-two hex f digits exceed the signed
    // 128-bit limit and so take the unsigned kind. The underscore suffixes take hex or octal
    // digits as an encoding, not as a number to convert.
    const Row rows[] = {
        // gdb: long double; the evaluator keeps a double.
        {"1.5l", kDouble, 0},
        // gdb: too large; the evaluator has 128-bit integers.
        {"18446744073709551616", kInt128, 0},
        {"0x10000000000000000", kInt128, 0},
        {"1lll", kInt128, 1},
        {"1ulll", kUInt128, 1},
        {"0xffffffffffffffffffffffffffffffff", kUInt128, ~std::uint64_t{0}},
        // Raw bit patterns.
        {"0x3fc00000_F", kFloat, 0},
        {"0x3ff8000000000000_d", kDouble, 0},
        {"017_f", kFloat, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Scanned scanned = ScanText(&on.thread, row.text);
        ASSERT_EQ(scanned.error, "");
        ASSERT_EQ(scanned.tokens.size(), 1u);
        const TypedValueRecord& token = scanned.tokens.front();
        EXPECT_EQ(token.type.kind, row.kind);
        if (row.kind == kInt128 || row.kind == kUInt128)
            EXPECT_EQ(token.value.to_uint64(), row.low);
    }
    // 0x3fc00000 has sign 0, exponent 127 and fraction one half, which is 1.5; the double pattern
    // below has exponent 1023 and the same fraction. The upper-case D there and the lower-case d
    // in the rows check that both letters work.
    EXPECT_EQ(ScanText(&on.thread, "0x3fc00000_F").tokens.front().value.to_double(), 1.5);
    EXPECT_EQ(ScanText(&on.thread, "0x3ff8000000000000_D").tokens.front().value.to_double(), 1.5);
    // 2^64 read exactly into 128 bits.
    const TypedValueRecord wide = ScanText(&on.thread, "18446744073709551616").tokens.front();
    // The low half of 2^64 is 0, which a lost upper half would give too, so the whole value is
    // compared. The one is made 128 bits wide before the shift, as 64 places are too many for a
    // 64-bit integer.
    EXPECT_EQ(wide.value.to_large_signed(), zel::int128(1) << 64);
}

// The suffix picks the kind: r a _Fract, k an _Accum, with u, h or l before it for unsigned, short
// or long. The sign is a separate token, so the range check on the magnitude depends on the
// previous token passed to NextToken.
TEST(TokenizerLiterals, FixedPointLiteralsTakeTheSignOfAPrefixMinus) {
    expr_test::FixtureThread& on = LiteralThread();
    ASSERT_TRUE(on.loaded);
    const Scanned half = ScanText(&on.thread, "0.5r");
    ASSERT_EQ(half.error, "");
    EXPECT_EQ(half.tokens.front().type.kind, kFract);
    EXPECT_EQ(ScanText(&on.thread, "0.5ur").tokens.front().type.kind, kUnsignedFract);
    EXPECT_EQ(ScanText(&on.thread, "0.5hr").tokens.front().type.kind, kShortFract);
    EXPECT_EQ(ScanText(&on.thread, "0.5lk").tokens.front().type.kind, kLongAccum);
    // No decimal point is needed before a fixed-point suffix.
    EXPECT_EQ(ScanText(&on.thread, "2k").tokens.front().type.kind, kAccum);
    EXPECT_NEAR(static_cast<double>(half.tokens.front().FixedValueAsReal()), 0.5, 1e-9);
    // A _Fract holds values below 1: 1.0 only as the magnitude of the most negative value.
    EXPECT_EQ(ScanText(&on.thread, "1.0r").error, "Constant value exceeds fixed point range");
    // A signed fraction covers -1 up to but not including 1. The same "1.0r" therefore passes
    // after a negation, though it was refused just above without one.
    const Scanned negativeOne = ScanText(&on.thread, "1.0r", true);
    EXPECT_EQ(negativeOne.error, "");
}

TEST(TokenizerLiterals, MalformedTextsReportTheirMessages) {
    expr_test::FixtureThread& on = LiteralThread();
    ASSERT_TRUE(on.loaded);
    // Several rows sit just past an accepted form: "1lll" is valid but "1llll" is not, 0x100000000
    // needs 33 bits where a float has 32, and 0x10000000000000000 needs 65 where a double has 64.
    // The whole part of "100000000000000000000.5" is refused although it would fit 128 bits, so
    // real literals have a tighter limit than integers. The "##0x" row fails because ScanText
    // leaves handle references off by default.
    const std::pair<const char*, const char*> rows[] = {
        {"1llll", "Unknown format type encountered"},
        {"1uu", "Unknown format type encountered"},
        {"1u_x", "Unknown format type encountered"},
        {"0x100000000_F", "The conversion of data to float has overflowed"},
        {"0x10000000000000000_D", "The conversion of data to float has overflowed"},
        {"10_F", "Conversion only valid for hex and octal literals"},
        {"1000000000000000000000000000000000000000",
         "Value out of range: literal integer too large to be represented"},
        {"100000000000000000000.5",
         "Value out of range: literal integer too large to be represented"},
        {"'ab'", "Unknown symbol encountered"},
        {"'a", "Unknown symbol encountered"},
        {"'", "Unknown symbol encountered"},
        {"1 /* open", "No matching end comment found"},
        {"``", "No symbol specified (empty `` sequence encountered)"},
        {"const int", "Unsupported modifier to type casts"},
        {"volatile", "Unsupported modifier to type casts"},
        {"__VantleData", "The memory space qualifier is not supported on this processor"},
        {"\"demo.c", "Expected '\"'"},
        {"\"a.c\"\"b.c\"", "Multiple filename definitions encountered"},
        {"a@b@c", "Unknown symbol encountered"},
        {"@", "Unknown symbol encountered"},
        {"1 ` 2", "Unknown symbol encountered"},
        {"#", "Unknown symbol encountered"},
        {"#no_such_register_symbol", "Unknown symbol encountered"},
        {"$", "Unknown symbol encountered"},
        {"##0x000000010000000000000001", "Unknown symbol encountered"},
    };
    for (const auto& [text, message] : rows) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ScanText(&on.thread, text).error, message);
    }
}

TEST(TokenizerLiterals, TokensOfOperatorsNamesAndKeywords) {
    expr_test::FixtureThread& on = LiteralThread();
    ASSERT_TRUE(on.loaded);
    // The kinds are written as raw record codes. In the rows below, 41 goes with names, 34 with
    // operators and sizeof, 2 with numbers, 33 with type words and qualifiers, 38 with tag
    // keywords and 54 with $framebase$.
    struct Row {
        const char* text;
        std::vector<std::int32_t> kinds;
        std::vector<std::string> names;
    };
    // Names absorb more than letters. A dot followed by digits joins the name up to two times, so
    // "name.12.34.56" leaves ".56" as a number, whereas "a.b" splits at the dot. Backquotes are
    // stripped and keep "int" from being a keyword. Blanks around "::" and "@" vanish, and
    // "operator" is followed by exactly one blank in the stored name. A tilde before a name
    // belongs to it, but before a digit it is an operator. "//" opens no comment.
    const Row rows[] = {
        {"a//b", {41, 34, 34, 41}, {"a", "/", "/", "b"}},
        {"a.b", {41, 34, 41}, {"a", ".", "b"}},
        {"name.1234", {41}, {"name.1234"}},
        {"name.12.34.56", {41, 2}, {"name.12.34", ".56"}},
        {"`1 a`", {41}, {"1 a"}},
        {"`int`", {41}, {"int"}},
        {"ns :: inner", {41}, {"ns::inner"}},
        {"A::~A", {41}, {"A::~A"}},
        {"~x", {41}, {"~x"}},
        {"~1", {34, 2}, {"~", "1"}},
        {"f @ 0x10", {41}, {"f@0x10"}},
        {"operator ==", {41}, {"operator =="}},
        {"X::operator<<=", {41}, {"X::operator <<="}},
        {"operators", {41}, {"operators"}},
        {"\"dir/demo.c\"x", {41}, {"\"dir/demo.c\"x"}},
        {"long long", {33, 33}, {"long", "long"}},
        {"unsigned _Sat _Fract", {33, 33, 33}, {"unsigned", "_Sat", "_Fract"}},
        {"struct union class enum", {38, 38, 38, 38}, {"struct", "union", "class", "enum"}},
        {"sizeof x", {34, 41}, {"sizeof", "x"}},
        {"$framebase$", {54}, {"$framebase$"}},
        {"$no_register", {41}, {"$no_register"}},
        {"$a.b", {41}, {"$a.b"}},
        {"__M", {33}, {"__M"}},
        {"a->b[1]", {41, 34, 41, 34, 2, 34}, {"a", "->", "b", "[", "1", "]"}},
        {"a<=b<<c<d>=e>>f>g",
         {41, 34, 41, 34, 41, 34, 41, 34, 41, 34, 41, 34, 41},
         {"a", "<=", "b", "<<", "c", "<", "d", ">=", "e", ">>", "f", ">", "g"}},
        {"a||b&&c|d^e&f==g!=h",
         {41, 34, 41, 34, 41, 34, 41, 34, 41, 34, 41, 34, 41, 34, 41},
         {"a", "||", "b", "&&", "c", "|", "d", "^", "e", "&", "f", "==", "g", "!=", "h"}},
        {"x?float", {41, 34, 33}, {"x", "?", "float"}},
        {"$a0:$a1", {41, 34, 41}, {"$a0", ":", "$a1"}},
        {"1 /* two */ +3", {2, 34, 2}, {"1", "+", "3"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        const Scanned scanned = ScanText(&on.thread, row.text);
        EXPECT_EQ(scanned.error, "");
        std::vector<std::int32_t> kinds;
        std::vector<std::string> names;
        for (const TypedValueRecord& token : scanned.tokens) {
            kinds.push_back(token.kind);
            names.push_back(token.name);
        }
        // Whole lists are compared, so a missing or extra token fails as well as a wrong one.
        EXPECT_EQ(kinds, row.kinds);
        EXPECT_EQ(names, row.names);
    }
    // The bits are added, not ORed, because the second "long" has to count: 0x400 + 0x400 + 0x1000
    // = 0x1800. That sum has no entry in SpecifierKind; without the 0x1000 of "int" it is 0x800,
    // which is long long.
    const Scanned keywords = ScanText(&on.thread, "long long int");
    std::uint32_t sum = 0;
    for (const TypedValueRecord& token : keywords.tokens)
        sum += token.typeSpecifierBits;
    EXPECT_EQ(CExpressionContext::SpecifierKind(sum), kUnknown);
    EXPECT_EQ(CExpressionContext::SpecifierKind(sum - 0x1000), kLongLong);
    // The 0x40000000 of _Sat is masked off before the lookup, leaving 0x404000, the sum for
    // unsigned _Fract.
    EXPECT_EQ(CExpressionContext::SpecifierKind(0x40000000u | 0x400000u | 0x4000u), kUnsignedFract);
}

} // namespace
