// The types and conversions of expression values over two DWARF fixtures (o32 big-endian, whose
// long is 4 bytes, and n64 little-endian, whose long is 8): the result type of every pair of
// arithmetic operands against the MIPS cross compiler's (each sum's type as _Generic names it,
// for the same ABI), and against gdb-multiarch reading the same program the size of each basic
// type and the value of a cast to it, character literals, enumerator names, the types derived
// from the program's variables and the result type of a call. Rows where the evaluator's rule
// differs from C on purpose are asserted against that rule and marked.

#include "expr/operands/typed_value_record.h"
#include "expr/values/expression_type.h"
#include "expr/values/expression_value.h"
#include "expr/values/handle_accessors.h"
#include "expr/values/tests/compiled_globals.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/gdb_batch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace base_kind;

struct Abi {
    const char* fixture;
    std::uint32_t addressKind;
};
const Abi kAbis[] = {{"c_be_dwarf2_O0", TargetAddress::kind_32},
                     {"c_r6el_dwarf3_O0", TargetAddress::kind_64}};

// The arithmetic kinds with their C names.
const std::map<int, std::string> kArithmetic = {
    {kChar, "char"},
    {kSignedChar, "signed char"},
    {kUnsignedChar, "unsigned char"},
    {kShort, "short"},
    {kUnsignedShort, "unsigned short"},
    {kInt, "int"},
    {kUnsignedInt, "unsigned int"},
    {kLong, "long"},
    {kUnsignedLong, "unsigned long"},
    {kBool, "_Bool"},
    {kFloat, "float"},
    {kDouble, "double"},
    {kLongDouble, "long double"},
    {kLongLong, "long long"},
    {kUnsignedLongLong, "unsigned long long"},
};

// The text after gdb's "type = ".
std::string TypeText(const std::string& answer) {
    const std::string head = "type = ";
    return answer.rfind(head, 0) == 0 ? answer.substr(head.size()) : std::string("?" + answer);
}

// The text after gdb's "$N = ".
std::string ValueText(const std::string& answer) {
    const std::size_t equals = answer.find(" = ");
    return answer.rfind('$', 0) == 0 && equals != std::string::npos ? answer.substr(equals + 3)
                                                                    : std::string("?" + answer);
}

// The compiler's type of a sum of every pair of arithmetic operands, as the kind number of the
// type, for the fixture's ABI.
std::map<std::pair<int, int>, int> CompilerSumKinds(const Abi& abi) {
    std::ostringstream source;
    source << "#define KIND(x) _Generic((x), int: 7, unsigned int: 8, long: 9, unsigned long: 10, "
              "long long: 18, unsigned long long: 19, float: 12, double: 13, long double: 14, "
              "default: -1)\n";
    std::vector<std::pair<int, int>> pairs;
    for (const auto& [a, aName] : kArithmetic)
        for (const auto& [b, bName] : kArithmetic) {
            source << "__attribute__((section(\".data\"))) int row" << pairs.size() << " = KIND(("
                   << aName << ")0 + (" << bName << ")0);\n";
            pairs.emplace_back(a, b);
        }
    const auto globals = expr_test::CompiledGlobals(
        {XQ_MIPS_CC, abi.addressKind == TargetAddress::kind_32 ? "-mabi=32" : "-mabi=64"},
        source.str());
    std::map<std::pair<int, int>, int> kinds;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto found = globals.find("row" + std::to_string(i));
        kinds[pairs[i]] = found != globals.end()
                              ? static_cast<std::int32_t>(expr_test::BigEndianValue(found->second))
                              : -2;
    }
    return kinds;
}

TEST(ArithmeticConversionsFixture, ResultTypesOfOperandPairsAreTheCompilers) {
    for (const Abi& abi : kAbis) {
        SCOPED_TRACE(abi.fixture);
        expr_test::FixtureThread on(expr_test::FixtureProgram(abi.fixture), abi.addressKind);
        ASSERT_TRUE(on.loaded);
        int differing = 0;
        for (const auto& [pair, cKind] : CompilerSumKinds(abi)) {
            const auto [a, b] = pair;
            SCOPED_TRACE(kArithmetic.at(a) + " + " + kArithmetic.at(b));
            ASSERT_TRUE(kArithmetic.count(cKind)) << cKind;
            ExpressionType first(&on.thread), second(&on.thread), result(&on.thread);
            first.SetBasicKind(a, true);
            second.SetBasicKind(b, true);
            result.SetArithmeticResult(first, second);
            // Marked: the evaluator ranks long above unsigned int and long long above unsigned
            // long whatever their sizes, where C takes the unsigned type of the larger rank
            // when the signed one cannot hold all its values.
            const bool longWithUnsignedInt =
                (a == kLong && b == kUnsignedInt) || (a == kUnsignedInt && b == kLong);
            const bool longLongWithUnsignedLong =
                (a == kLongLong && b == kUnsignedLong) || (a == kUnsignedLong && b == kLongLong);
            if (abi.addressKind == TargetAddress::kind_32 && longWithUnsignedInt) {
                EXPECT_EQ(cKind, kUnsignedLong);
                EXPECT_EQ(result.kind, kLong);
                ++differing;
                continue;
            }
            if (abi.addressKind == TargetAddress::kind_64 && longLongWithUnsignedLong) {
                EXPECT_EQ(cKind, kUnsignedLongLong);
                EXPECT_EQ(result.kind, kLongLong);
                ++differing;
                continue;
            }
            EXPECT_EQ(result.kind, cKind);
            std::string name;
            EXPECT_TRUE(result.NameText(name, 0));
            EXPECT_EQ(name, kArithmetic.at(cKind));
        }
        EXPECT_EQ(differing, 2);
    }
}

TEST(ArithmeticConversionsFixture, SizesAndCastsOfBasicTypesAreGdbs) {
    const std::vector<std::string> values = {"0x1ff",      "-1",
                                             "0x80",       "0x7fff8000",
                                             "0x80000000", "0x123456789abcdef0LL",
                                             "-129",       "0xfffffffffffffffeULL"};
    const std::vector<std::int64_t> numbers = {
        0x1ff, -1, 0x80, 0x7fff8000, 0x80000000LL, 0x123456789abcdef0LL, -129, -2};
    for (const Abi& abi : kAbis) {
        SCOPED_TRACE(abi.fixture);
        expr_test::FixtureThread on(expr_test::FixtureProgram(abi.fixture), abi.addressKind);
        ASSERT_TRUE(on.loaded);
        std::vector<std::string> asks;
        std::vector<int> kinds;
        for (const auto& [kind, name] : kArithmetic) {
            if (kind == kFloat || kind == kDouble || kind == kLongDouble)
                continue;
            // gdb names no _Bool: it is cast as unsigned char and marked below.
            const std::string cName = kind == kBool ? "unsigned char" : name;
            kinds.push_back(kind);
            asks.push_back("print sizeof(" + cName + ")");
            ExpressionType type(&on.thread);
            type.SetBasicKind(kind, true);
            for (const std::string& value : values)
                asks.push_back(std::string(type.IsUnsigned() ? "print/u (" : "print/d (") + cName +
                               ")(" + value + ")");
        }
        const std::vector<std::string> answers =
            test_support::gdb_batch_answers(XQ_GDB, expr_test::FixtureProgram(abi.fixture), asks);
        std::size_t at = 0;
        for (int kind : kinds) {
            SCOPED_TRACE(kArithmetic.at(kind));
            ExpressionType type(&on.thread);
            type.SetBasicKind(kind, true);
            EXPECT_EQ(std::to_string(type.Size(false)), ValueText(answers[at++]));
            for (std::int64_t number : numbers) {
                SCOPED_TRACE(asks[at]);
                ExpressionValue value(&on.thread);
                value.SetValue(number, type);
                const variant cut = value.ToLargeInt();
                EXPECT_EQ(cut.width(), static_cast<std::uint32_t>(type.Size(false)));
                const std::string text = type.IsUnsigned() ? std::to_string(cut.to_uint64())
                                                           : std::to_string(cut.to_int64());
                // Marked: a bool value is cut to its width as an unsigned char is, where C's
                // conversion to bool asks whether it is zero.
                EXPECT_EQ(text, ValueText(answers[at++]));
            }
        }
    }
}

TEST(ArithmeticConversionsFixture, CharacterLiteralsAreGdbs) {
    const Abi& abi = kAbis[0];
    expr_test::FixtureThread on(expr_test::FixtureProgram(abi.fixture), abi.addressKind);
    ASSERT_TRUE(on.loaded);
    std::vector<std::string> asks;
    for (int byte = 0; byte < 256; ++byte)
        asks.push_back("print (unsigned char)" + std::to_string(byte));
    const std::vector<std::string> answers =
        test_support::gdb_batch_answers(XQ_GDB, expr_test::FixtureProgram(abi.fixture), asks);
    ExpressionType type(&on.thread);
    type.SetBasicKind(kUnsignedChar, true);
    int quiet = 0;
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(answers[byte]);
        const std::string text = ValueText(answers[byte]);
        const std::size_t space = text.find(' ');
        ASSERT_NE(space, std::string::npos);
        ASSERT_EQ(text.substr(0, space), std::to_string(byte));
        const std::string literal = text.substr(space + 1);
        ExpressionValue value(&on.thread);
        value.SetValue(static_cast<std::int64_t>(byte), type);
        // Marked: the evaluator writes no literal for 0 and for the bytes gdb writes as octal
        // escapes.
        const bool octal = literal.size() > 2 && literal[1] == '\\' && std::isdigit(literal[2]);
        if (byte == 0 || octal) {
            EXPECT_EQ(value.CharLiteralText(), "");
            ++quiet;
        } else {
            EXPECT_EQ(value.CharLiteralText(), literal);
        }
    }
    // 0, the other control codes but the seven escaped ones, and 127 to 255.
    EXPECT_EQ(quiet, 1 + (32 - 1 - 7) + 129);
}

TEST(ArithmeticConversionsFixture, DerivedTypesOfTheProgramsVariablesAreGdbs) {
    for (const Abi& abi : kAbis) {
        SCOPED_TRACE(abi.fixture);
        const std::string elf = expr_test::FixtureProgram(abi.fixture);
        expr_test::FixtureThread on(elf, abi.addressKind);
        ASSERT_TRUE(on.loaded);
        const std::vector<std::string> asks = {"whatis grid",
                                               "whatis grid[0]",
                                               "whatis grid[0][0]",
                                               "whatis grid[0][0][0]",
                                               "whatis &grid[0][0][0]",
                                               "whatis &grid[0][0][0] + 1",
                                               "whatis area_d(1)",
                                               "print sizeof(grid)",
                                               "print sizeof(grid[0])",
                                               "whatis palette[0]",
                                               "print (enum colour)0",
                                               "print (enum colour)4",
                                               "print (enum colour)5",
                                               "print (enum colour)6",
                                               "print (enum colour)7",
                                               "whatis shared_value",
                                               "print sizeof(shared_value)"};
        const std::vector<std::string> answers = test_support::gdb_batch_answers(XQ_GDB, elf, asks);
        std::size_t at = 0;
        const auto name = [](const ExpressionType& type) {
            std::string text;
            type.NameText(text, 0);
            return text;
        };
        ExpressionType grid(&on.thread);
        grid.SetFromSymbol(on.Symbol("grid"));
        EXPECT_TRUE(grid.IsArray());
        EXPECT_EQ(name(grid), TypeText(answers[at++]));
        ExpressionType element = grid;
        element.Dereference();
        EXPECT_TRUE(element.IsArrayOf(kArray));
        EXPECT_EQ(name(element), TypeText(answers[at++]));
        element.Dereference();
        EXPECT_EQ(name(element), TypeText(answers[at++]));
        element.Dereference();
        EXPECT_EQ(element.kind, kInt);
        EXPECT_TRUE(IsBadSymbolHandle(element.symbol));
        EXPECT_EQ(name(element), TypeText(answers[at++]));
        ExpressionType pointer = element;
        pointer.PointerTo(0);
        EXPECT_TRUE(pointer.IsPointerTo(kInt));
        EXPECT_EQ(name(pointer), TypeText(answers[at++]));
        ExpressionType one(&on.thread), sum(&on.thread);
        one.SetBasicKind(kInt, true);
        sum.SetArithmeticResult(pointer, one);
        EXPECT_EQ(name(sum), TypeText(answers[at++]));
        // A call of the function: the type of its result, which is the type the DWARF tables
        // give a function's symbol.
        TypedValueRecord call(&on.thread);
        call.SetFromSymbol(on.Symbol("area_d"));
        call.arguments = std::make_shared<std::vector<CallArgument>>();
        EXPECT_EQ(call.OperandType(true).kind, kInt);
        EXPECT_EQ(name(call.OperandType(true)), TypeText(answers[at++]));
        EXPECT_EQ(std::to_string(grid.Size(false)), ValueText(answers[at++]));
        ExpressionType row = grid;
        row.Dereference();
        EXPECT_EQ(std::to_string(row.Size(false)), ValueText(answers[at++]));
        // The enumeration the palette holds: an enumerator's name, none for other values.
        ExpressionType colour(&on.thread);
        colour.SetFromSymbol(on.Symbol("palette"));
        colour.Dereference();
        EXPECT_TRUE(colour.IsEnum());
        EXPECT_TRUE(colour.IsIntegral());
        EXPECT_FALSE(colour.IsUnsigned());
        EXPECT_EQ(name(colour), TypeText(answers[at++]));
        for (std::int64_t number : {0, 4, 5, 6, 7}) {
            ExpressionValue value(&on.thread);
            value.SetValue(number, colour);
            const std::string gdbText = ValueText(answers[at++]);
            EXPECT_EQ(value.EnumText(), gdbText == std::to_string(number) ? "" : gdbText);
        }
        ExpressionType shared(&on.thread);
        shared.SetFromSymbol(on.Symbol("shared_value"));
        EXPECT_TRUE(shared.IsStruct());
        EXPECT_EQ(name(shared), TypeText(answers[at++]));
        EXPECT_EQ(std::to_string(shared.Size(false)), ValueText(answers[at++]));
        // A struct and an int have no arithmetic result; an int has no target.
        ExpressionType none(&on.thread);
        none.SetArithmeticResult(shared, one);
        EXPECT_TRUE(none.IsUnknown());
        ExpressionType plain = one;
        plain.Dereference();
        EXPECT_TRUE(plain.IsUnknown());
    }
}

// Marked rows: where the evaluator's result types of pointer, array and function operands differ
// from C's on purpose (the steps that use them convert as they need).
TEST(ArithmeticConversionsFixture, PointerArrayAndFunctionOperandsFollowTheirOwnRules) {
    for (const Abi& abi : kAbis) {
        SCOPED_TRACE(abi.fixture);
        expr_test::FixtureThread on(expr_test::FixtureProgram(abi.fixture), abi.addressKind);
        ASSERT_TRUE(on.loaded);
        ExpressionType grid(&on.thread), integer(&on.thread), function(&on.thread);
        grid.SetFromSymbol(on.Symbol("grid"));
        integer.SetBasicKind(kInt, true);
        function.kind = kFunction;
        ExpressionType pointer = grid;
        pointer.Dereference();
        pointer.Dereference();
        pointer.Dereference();
        pointer.PointerTo(0);
        // int + array keeps the array's type (C: a pointer to its first element).
        ExpressionType result(&on.thread);
        result.SetArithmeticResult(integer, grid);
        EXPECT_EQ(result.kind, kArray);
        // Two compatible pointers give int (C: ptrdiff_t for their difference).
        result.SetArithmeticResult(pointer, pointer);
        EXPECT_EQ(result.kind, kInt);
        // A function and an int give the integer of an address.
        result.SetArithmeticResult(function, integer);
        EXPECT_EQ(result.kind, AddressKindIntegerKind(abi.addressKind));
        // A label operand counts as that integer too.
        ExpressionType label(&on.thread, kLabel);
        result.SetArithmeticResult(label, integer);
        EXPECT_EQ(result.kind, AddressKindIntegerKind(abi.addressKind));
        EXPECT_TRUE(ExpressionType::TargetsCompatible(pointer, pointer));
        EXPECT_FALSE(ExpressionType::ArraysCompatible(grid, pointer));
    }
}

} // namespace
