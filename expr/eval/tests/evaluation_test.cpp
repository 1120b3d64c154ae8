// The evaluation loop and its steps over reverse-polish sequences built by hand, as the
// extraction writes them (operands first, each operator carrying its result type), on a thread
// of a DWARF fixture program. Values are checked against gdb-multiarch's answers to the same C
// expressions; rows where the evaluator differs from C on purpose are marked and checked against
// the evaluator's own rule.

#include "expr/context/expression_context.h"
#include "expr/rpn/rpn_form.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/gdb_batch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace base_kind;

expr_test::FixtureThread& EvalThread() {
    return expr_test::SharedFixtureThread("c_be_dwarf2_O0");
}

ExpressionType BasicType(int kind) {
    ExpressionType type(&EvalThread().thread, kind);
    type.SetBasicKind(kind, true);
    return type;
}

ExpressionType PointerType(int targetKind) {
    ExpressionType type = BasicType(targetKind);
    type.PointerTo(0);
    return type;
}

bool KindIsFloating(int kind) {
    return kind == kFloat || kind == kDouble || kind == kLongDouble;
}

// A constant leaf of the type holding the value written as C text.
TypedValueRecord Leaf(const ExpressionType& type, const std::string& text) {
    TypedValueRecord record(&EvalThread().thread);
    record.kind = record_kind::kConstant;
    record.SetType(type);
    if (type.IsFloating()) {
        const double number = std::strtod(text.c_str(), nullptr);
        record.value = type.kind == kFloat ? variant(static_cast<float>(number)) : variant(number);
    } else if (type.IsUnsigned() || type.IsArrayOrPointer()) {
        record.value = variant(static_cast<std::uint64_t>(std::strtoull(text.c_str(), nullptr, 0)));
    } else {
        record.value = variant(static_cast<std::int64_t>(std::strtoll(text.c_str(), nullptr, 0)));
    }
    return record;
}

TypedValueRecord Leaf(int kind, const std::string& text) {
    return Leaf(BasicType(kind), text);
}

TypedValueRecord Operator(std::int32_t kind, const ExpressionType& resultType) {
    TypedValueRecord record(&EvalThread().thread);
    record.kind = kind;
    record.SetType(resultType);
    return record;
}

TypedValueRecord Operator(std::int32_t kind, int resultKind) {
    return Operator(kind, BasicType(resultKind));
}

ValueOrError RunSequence(const std::vector<TypedValueRecord>& sequence) {
    CExpressionContext context(&EvalThread().thread, ExpressionOptions());
    for (std::uint32_t i = 0; i < sequence.size(); ++i)
        context.StoreRpn(i, sequence[i]);
    context.count = static_cast<std::uint32_t>(sequence.size());
    return context.EvaluateParsed();
}

const char* CName(int kind) {
    switch (kind) {
    case kChar:
        return "char";
    case kSignedChar:
        return "signed char";
    case kUnsignedChar:
        return "unsigned char";
    case kShort:
        return "short";
    case kUnsignedShort:
        return "unsigned short";
    case kInt:
        return "int";
    case kUnsignedInt:
        return "unsigned int";
    case kLong:
        return "long";
    case kUnsignedLong:
        return "unsigned long";
    case kLongLong:
        return "long long";
    case kUnsignedLongLong:
        return "unsigned long long";
    case kFloat:
        return "float";
    case kDouble:
        return "double";
    default:
        return "?";
    }
}

const char* OperatorText(std::int32_t kind) {
    switch (kind) {
    case record_kind::kAdd:
        return "+";
    case record_kind::kSubtract:
        return "-";
    case record_kind::kMultiply:
        return "*";
    case record_kind::kDivide:
        return "/";
    case record_kind::kModulo:
        return "%";
    case record_kind::kEqual:
        return "==";
    case record_kind::kNotEqual:
        return "!=";
    case record_kind::kLess:
        return "<";
    case record_kind::kLessEqual:
        return "<=";
    case record_kind::kGreater:
        return ">";
    case record_kind::kGreaterEqual:
        return ">=";
    case record_kind::kBitOr:
        return "|";
    case record_kind::kBitXor:
        return "^";
    case record_kind::kBitAnd:
        return "&";
    case record_kind::kShiftLeft:
        return "<<";
    case record_kind::kShiftRight:
        return ">>";
    case record_kind::kLogicalOr:
        return "||";
    case record_kind::kLogicalAnd:
        return "&&";
    case record_kind::kNegate:
        return "-";
    case record_kind::kUnaryPlus:
        return "+";
    case record_kind::kBitNot:
        return "~";
    case record_kind::kLogicalNot:
        return "!";
    default:
        return "?";
    }
}

// One row: an operator on one or two typed constants (unary and cast rows have no right
// operand), the result type the extraction gives it (C's), and, for rows where the evaluator
// differs from C on purpose, the evaluator's own 64-bit value.
struct Row {
    std::int32_t op;
    int leftKind;
    const char* left;
    int rightKind;
    const char* right;
    int resultKind;
    const char* partValue = nullptr;
};

std::string RowText(const Row& row) {
    const std::string left = std::string("(") + CName(row.leftKind) + ")" + row.left;
    if (row.op == record_kind::kCast)
        return std::string("(") + CName(row.resultKind) + ")" + left;
    if (row.rightKind < 0)
        return std::string(OperatorText(row.op)) + "(" + left + ")";
    return left + " " + OperatorText(row.op) + " (" + CName(row.rightKind) + ")" + row.right;
}

std::vector<TypedValueRecord> RowSequence(const Row& row) {
    std::vector<TypedValueRecord> sequence{Leaf(row.leftKind, row.left)};
    if (row.rightKind >= 0)
        sequence.push_back(Leaf(row.rightKind, row.right));
    sequence.push_back(Operator(row.op, row.resultKind));
    return sequence;
}

// The rows, each checked against gdb's print of its text.
const std::vector<Row>& Rows() {
    using namespace record_kind;
    static const std::vector<Row> rows = {
        // Sums, differences and products in every width and signedness.
        {kAdd, kUnsignedChar, "200", kUnsignedChar, "100", kInt},
        {kAdd, kSignedChar, "-100", kSignedChar, "-100", kInt},
        {kAdd, kChar, "100", kChar, "27", kInt},
        {kSubtract, kUnsignedShort, "1", kUnsignedShort, "2", kInt},
        {kMultiply, kShort, "-300", kShort, "300", kInt},
        {kAdd, kUnsignedInt, "4294967295", kUnsignedInt, "2", kUnsignedInt},
        {kSubtract, kUnsignedInt, "0", kUnsignedInt, "1", kUnsignedInt},
        {kMultiply, kUnsignedInt, "65536", kUnsignedInt, "65536", kUnsignedInt},
        {kAdd, kInt, "-5", kUnsignedInt, "3", kUnsignedInt},
        {kAdd, kLong, "2147483647", kLong, "-1", kLong},
        {kSubtract, kUnsignedLong, "5", kUnsignedLong, "7", kUnsignedLong},
        {kAdd, kLongLong, "9223372036854775807", kLongLong, "1", kLongLong},
        {kMultiply, kLongLong, "4611686018427387904", kLongLong, "4", kLongLong},
        {kMultiply, kUnsignedLongLong, "18446744073709551615", kUnsignedLongLong, "3",
         kUnsignedLongLong},
        // C narrows a signed sum to its type; the evaluator keeps all 64 bits (marked).
        {kAdd, kInt, "2147483647", kInt, "1", kInt, "2147483648"},
        {kMultiply, kInt, "65536", kInt, "65536", kInt, "4294967296"},
        // Quotients and remainders.
        {kDivide, kInt, "-7", kInt, "2", kInt},
        {kModulo, kInt, "-7", kInt, "2", kInt},
        // C converts -7 to unsigned int first; the evaluator divides the 64-bit patterns, so the
        // quotient shown is the low half of 0x7ffffffffffffffc (marked).
        {kDivide, kInt, "-7", kUnsignedInt, "2", kUnsignedInt, "0x7ffffffffffffffc"},
        {kModulo, kUnsignedChar, "250", kUnsignedChar, "7", kInt},
        {kDivide, kLongLong, "-9223372036854775807", kLongLong, "10", kLongLong},
        {kModulo, kUnsignedLongLong, "18446744073709551615", kUnsignedLongLong, "10",
         kUnsignedLongLong},
        // Comparisons, signed and unsigned.
        {kLess, kInt, "-1", kInt, "1", kInt},
        {kLess, kInt, "-1", kUnsignedInt, "1", kInt},
        {kGreater, kUnsignedInt, "4294967295", kInt, "0", kInt},
        {kLessEqual, kShort, "-1", kUnsignedShort, "1", kInt},
        {kGreaterEqual, kLongLong, "-2", kLongLong, "-2", kInt},
        {kEqual, kUnsignedChar, "255", kChar, "-1", kInt},
        {kNotEqual, kUnsignedLongLong, "18446744073709551615", kLongLong, "-1", kInt},
        {kLess, kUnsignedLongLong, "1", kLongLong, "-1", kInt},
        // Floating operands.
        {kAdd, kDouble, "1.5", kInt, "2", kDouble},
        {kDivide, kDouble, "7", kDouble, "2", kDouble},
        {kMultiply, kFloat, "1.25", kFloat, "4", kFloat},
        {kSubtract, kInt, "1", kDouble, "0.25", kDouble},
        {kLess, kDouble, "-0.5", kInt, "0", kInt},
        {kEqual, kFloat, "0.5", kDouble, "0.5", kInt},
        // Bitwise operators.
        {kBitOr, kUnsignedInt, "0xf0f0", kUnsignedInt, "0x0f0f", kUnsignedInt},
        {kBitXor, kInt, "-1", kInt, "0x5555", kInt},
        {kBitAnd, kUnsignedLongLong, "0xffff0000ffff0000", kUnsignedLongLong, "0x123456789abcdef0",
         kUnsignedLongLong},
        {kBitAnd, kShort, "-2", kUnsignedChar, "0xff", kInt},
        // Shifts: logical for unsigned, arithmetic for signed left operands.
        {kShiftLeft, kInt, "1", kInt, "30", kInt},
        {kShiftRight, kInt, "-8", kInt, "1", kInt},
        {kShiftRight, kUnsignedInt, "0x80000000", kInt, "31", kUnsignedInt},
        {kShiftRight, kLongLong, "-1", kInt, "40", kLongLong},
        {kShiftLeft, kUnsignedLongLong, "1", kInt, "63", kUnsignedLongLong},
        {kShiftRight, kUnsignedChar, "200", kInt, "3", kInt},
        // C's int shift past 31 bits is undefined; the evaluator shifts the 64-bit value by the
        // count modulo 64 (marked).
        {kShiftLeft, kInt, "1", kInt, "40", kLong, "1099511627776"},
        {kShiftLeft, kInt, "1", kInt, "65", kLong, "2"},
        {kShiftRight, kLongLong, "-256", kInt, "200", kLongLong, "-1"},
        // Logical operators.
        {kLogicalOr, kInt, "0", kInt, "0", kInt},
        {kLogicalOr, kInt, "0", kDouble, "0.5", kInt},
        {kLogicalAnd, kInt, "3", kDouble, "0", kInt},
        {kLogicalAnd, kUnsignedChar, "1", kLongLong, "-1", kInt},
        // Unary operators.
        {kNegate, kInt, "5", -1, "", kInt},
        {kNegate, kUnsignedInt, "1", -1, "", kUnsignedInt},
        {kNegate, kUnsignedShort, "1", -1, "", kInt},
        {kNegate, kLongLong, "-9223372036854775807", -1, "", kLongLong},
        {kNegate, kDouble, "1.5", -1, "", kDouble},
        {kUnaryPlus, kSignedChar, "-3", -1, "", kInt},
        {kBitNot, kUnsignedInt, "0", -1, "", kUnsignedInt},
        {kBitNot, kUnsignedChar, "0", -1, "", kInt},
        {kBitNot, kLongLong, "5", -1, "", kLongLong},
        {kLogicalNot, kInt, "0", -1, "", kInt},
        {kLogicalNot, kDouble, "0.25", -1, "", kInt},
        // Casts in every width and signedness.
        {kCast, kInt, "300", -1, "", kUnsignedChar},
        {kCast, kInt, "200", -1, "", kSignedChar},
        {kCast, kInt, "70000", -1, "", kShort},
        {kCast, kInt, "-1", -1, "", kUnsignedShort},
        {kCast, kInt, "-1", -1, "", kUnsignedInt},
        {kCast, kUnsignedInt, "4294967295", -1, "", kInt},
        {kCast, kInt, "-1", -1, "", kUnsignedLongLong},
        {kCast, kUnsignedLongLong, "0x123456789", -1, "", kUnsignedInt},
        {kCast, kDouble, "3.75", -1, "", kInt},
        {kCast, kDouble, "-3.75", -1, "", kLongLong},
        {kCast, kInt, "7", -1, "", kDouble},
        {kCast, kDouble, "0.1", -1, "", kFloat},
        {kCast, kUnsignedChar, "255", -1, "", kChar},
    };
    return rows;
}

std::string AnswerValue(const std::string& answer) {
    const std::size_t at = answer.find(" = ");
    if (at == std::string::npos)
        return std::string();
    std::string value = answer.substr(at + 3);
    return value.substr(0, value.find(' '));
}

TEST(ReversePolishEvaluation, TableMatchesGdbsValues) {
    expr_test::FixtureThread& on = EvalThread();
    ASSERT_TRUE(on.loaded);
    std::vector<std::string> commands;
    for (const Row& row : Rows())
        commands.push_back("print " + RowText(row));
    const std::vector<std::string> answers = test_support::gdb_batch_answers(
        XQ_GDB, expr_test::FixtureProgram("c_be_dwarf2_O0"), commands);
    ASSERT_EQ(answers.size(), Rows().size());
    for (std::size_t i = 0; i < Rows().size(); ++i) {
        const Row& row = Rows()[i];
        SCOPED_TRACE(RowText(row) + "  gdb: " + answers[i]);
        const ValueOrError outcome = RunSequence(RowSequence(row));
        ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
        const ExpressionValue& value = outcome.Get();
        EXPECT_EQ(value.type.kind, row.resultKind);
        const std::string expected = AnswerValue(answers[i]);
        ASSERT_FALSE(expected.empty());
        if (KindIsFloating(row.resultKind)) {
            const double gdbValue = std::strtod(expected.c_str(), nullptr);
            if (row.resultKind == kFloat)
                EXPECT_FLOAT_EQ(value.value.to_float(), static_cast<float>(gdbValue));
            else
                EXPECT_DOUBLE_EQ(value.value.to_double(), gdbValue);
            continue;
        }
        if (row.partValue != nullptr) {
            // Marked: the evaluator's 64-bit value, not C's narrowed one.
            EXPECT_EQ(value.value.to_int64(), std::strtoll(row.partValue, nullptr, 0));
            continue;
        }
        // The value cut to its type, as it is shown, is C's.
        const variant shown = value.ToLargeInt();
        if (value.type.IsUnsigned())
            EXPECT_EQ(shown.to_uint64(), std::strtoull(expected.c_str(), nullptr, 0));
        else
            EXPECT_EQ(shown.to_int64(), std::strtoll(expected.c_str(), nullptr, 0));
    }
}

TEST(ReversePolishEvaluation, PointerArithmeticMatchesGdb) {
    expr_test::FixtureThread& on = EvalThread();
    ASSERT_TRUE(on.loaded);
    using namespace record_kind;
    const ExpressionType intPointer = PointerType(kInt);
    const ExpressionType shortPointer = PointerType(kShort);
    struct PointerRow {
        const char* text;
        std::vector<TypedValueRecord> sequence;
    };
    const std::vector<PointerRow> rows = {
        {"(int *)0x100 + 1",
         {Leaf(intPointer, "0x100"), Leaf(kInt, "1"), Operator(kAdd, intPointer)}},
        {"3 + (short *)0x100",
         {Leaf(kInt, "3"), Leaf(shortPointer, "0x100"), Operator(kAdd, shortPointer)}},
        {"(int *)0x100 - 1",
         {Leaf(intPointer, "0x100"), Leaf(kInt, "1"), Operator(kSubtract, intPointer)}},
        {"(int *)0x108 - (int *)0x100",
         {Leaf(intPointer, "0x108"), Leaf(intPointer, "0x100"), Operator(kSubtract, kLong)}},
        {"(int *)0x108 > (int *)0x100",
         {Leaf(intPointer, "0x108"), Leaf(intPointer, "0x100"), Operator(kGreater, kInt)}},
    };
    std::vector<std::string> commands;
    for (const PointerRow& row : rows)
        commands.push_back(std::string("print/x ") + row.text);
    const std::vector<std::string> answers = test_support::gdb_batch_answers(
        XQ_GDB, expr_test::FixtureProgram("c_be_dwarf2_O0"), commands);
    ASSERT_EQ(answers.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(std::string(rows[i].text) + "  gdb: " + answers[i]);
        const ValueOrError outcome = RunSequence(rows[i].sequence);
        ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
        EXPECT_EQ(outcome.Get().value.to_uint64(),
                  std::strtoull(AnswerValue(answers[i]).c_str(), nullptr, 16));
    }
}

// Failures of the steps, each the text of its message; nothing is handed over.
TEST(ReversePolishEvaluation, StepFailuresAreTheirMessages) {
    expr_test::FixtureThread& on = EvalThread();
    ASSERT_TRUE(on.loaded);
    using namespace record_kind;
    const ExpressionType intPointer = PointerType(kInt);
    struct FailureRow {
        const char* what;
        std::vector<TypedValueRecord> sequence;
        const char* message;
    };
    TypedValueRecord sum = Operator(kAdd, kInt);
    const std::vector<FailureRow> rows = {
        {"7 / 0", {Leaf(kInt, "7"), Leaf(kInt, "0"), Operator(kDivide, kInt)}, "Divide by zero"},
        {"7 % 0", {Leaf(kInt, "7"), Leaf(kInt, "0"), Operator(kModulo, kInt)}, "Divide by zero"},
        {"7.0 / -0.0",
         {Leaf(kDouble, "7"), Leaf(kDouble, "-0.0"), Operator(kDivide, kDouble)},
         "Divide by zero"},
        {"p * 2",
         {Leaf(intPointer, "0x100"), Leaf(kInt, "2"), Operator(kMultiply, kInt)},
         "Invalid operation on a pointer"},
        {"p + p",
         {Leaf(intPointer, "0x100"), Leaf(intPointer, "4"), Operator(kAdd, intPointer)},
         "Invalid operation on a pointer"},
        {"!p",
         {Leaf(intPointer, "0x100"), Operator(kLogicalNot, kInt)},
         "Invalid operation on a pointer"},
        {"1 << -1",
         {Leaf(kInt, "1"), Leaf(kInt, "-1"), Operator(kShiftLeft, kLong)},
         "Cannot shift value by a negative amount"},
        {"&(1 + 2)",
         {Leaf(kInt, "1"), Leaf(kInt, "2"), sum, Operator(kAddressOf, intPointer)},
         "Attempt to extract 'address of' unknown"},
        {"+ alone", {Operator(kAdd, kInt)}, "Expression RP Stack Overflow"},
        {"- alone", {Operator(kNegate, kInt)}, "Expression RP Stack Overflow"},
        {"(void)1", {Leaf(kInt, "1"), Operator(kCast, kVoid)}, "Unsupported type cast"},
        {"a kind outside the table", {Operator(99, kInt)}, "Unknown symbol encountered"},
    };
    for (const FailureRow& row : rows) {
        SCOPED_TRACE(row.what);
        const ValueOrError outcome = RunSequence(row.sequence);
        ASSERT_FALSE(outcome.HasValue());
        EXPECT_EQ(outcome.ErrorText(), row.message);
    }
}

// The forms that would trap or divide by zero on the host are defined.
TEST(ReversePolishEvaluation, HostTrapsAreDefined) {
    expr_test::FixtureThread& on = EvalThread();
    ASSERT_TRUE(on.loaded);
    using namespace record_kind;
    const std::string most = "-9223372036854775808";
    const auto run = [](std::vector<TypedValueRecord> sequence) {
        const ValueOrError outcome = RunSequence(sequence);
        EXPECT_TRUE(outcome.HasValue()) << outcome.ErrorText();
        return outcome.HasValue() ? outcome.Get().value.to_int64() : 0;
    };
    // The most negative value divided by -1 wraps to itself; its remainder is 0.
    EXPECT_EQ(run({Leaf(kLongLong, most), Leaf(kLongLong, "-1"), Operator(kDivide, kLongLong)}),
              std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(run({Leaf(kLongLong, most), Leaf(kLongLong, "-1"), Operator(kModulo, kLongLong)}), 0);
    // Sums, differences and products wrap.
    EXPECT_EQ(run({Leaf(kLongLong, most), Leaf(kLongLong, "-1"), Operator(kAdd, kLongLong)}),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(run({Leaf(kLongLong, most), Leaf(kLongLong, "1"), Operator(kSubtract, kLongLong)}),
              std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(run({Leaf(kLongLong, most), Leaf(kLongLong, "-1"), Operator(kMultiply, kLongLong)}),
              std::numeric_limits<std::int64_t>::min());
    // Negating the most negative value is exact in 128 bits.
    EXPECT_EQ(run({Leaf(kLongLong, most), Operator(kNegate, kLongLong)}),
              std::numeric_limits<std::int64_t>::min());
    // Every shift count is defined: modulo 64.
    for (const char* count : {"0", "63", "64", "127", "9223372036854775807"}) {
        SCOPED_TRACE(count);
        const std::int64_t by = std::strtoll(count, nullptr, 0) % 64;
        EXPECT_EQ(
            run({Leaf(kLongLong, "-3"), Leaf(kLongLong, count), Operator(kShiftLeft, kLongLong)}),
            static_cast<std::int64_t>(static_cast<std::uint64_t>(-3) << by));
        EXPECT_EQ(run({Leaf(kUnsignedLongLong, "0x8000000000000000"), Leaf(kLongLong, count),
                       Operator(kShiftRight, kUnsignedLongLong)}),
                  static_cast<std::int64_t>(std::uint64_t{1} << 63 >> by));
    }
}

// A pointer to a type of no size (void, an incomplete structure) cannot be stepped: the step
// would divide by zero.
TEST(ReversePolishEvaluation, PointerToUnsizedTypeIsInvalid) {
    expr_test::FixtureThread& on = EvalThread();
    ASSERT_TRUE(on.loaded);
    using namespace record_kind;
    ExpressionType unsized = PointerType(kVoid);
    ASSERT_TRUE(unsized.IsPointer());
    ExpressionType target(unsized);
    target.Dereference();
    ASSERT_LE(target.Size(true), 0);
    for (std::int32_t op : {kAdd, kSubtract}) {
        const ValueOrError step =
            RunSequence({Leaf(unsized, "0x100"), Leaf(kInt, "1"), Operator(op, unsized)});
        EXPECT_EQ(step.ErrorText(), "Invalid operation on a pointer");
    }
    const ValueOrError difference =
        RunSequence({Leaf(unsized, "0x108"), Leaf(unsized, "0x100"), Operator(kSubtract, kLong)});
    EXPECT_EQ(difference.ErrorText(), "Invalid operation on a pointer");
}

TEST(ReversePolishEvaluation, ReinterpretPairAndFrameBase) {
    expr_test::FixtureThread& on = EvalThread();
    ASSERT_TRUE(on.loaded);
    using namespace record_kind;
    // The float 1.0 read as int is its IEEE pattern, and back.
    const ValueOrError asInt = RunSequence(
        {Leaf(kFloat, "1.0"), Operator(kTypeOperand, kInt), Operator(kReinterpret, kInt)});
    ASSERT_TRUE(asInt.HasValue()) << asInt.ErrorText();
    EXPECT_EQ(asInt.Get().value.to_int64(), 0x3f800000);
    const ValueOrError asFloat = RunSequence(
        {Leaf(kInt, "0x3f800000"), Operator(kTypeOperand, kFloat), Operator(kReinterpret, kFloat)});
    ASSERT_TRUE(asFloat.HasValue()) << asFloat.ErrorText();
    EXPECT_EQ(asFloat.Get().value.to_double(), 1.0);
    // A register pair: the left register is the low half unless the pair is swapped.
    for (const bool swapped : {false, true}) {
        SCOPED_TRACE(swapped);
        TypedValueRecord pair = Operator(kRegisterPair, kUnsignedLongLong);
        pair.swapPair = swapped;
        pair.registerIdentity = RegisterSpecification{2, 0, 0};
        const ValueOrError joined =
            RunSequence({Leaf(kUnsignedInt, "0x11111111"), Leaf(kUnsignedInt, "0x22222222"), pair});
        ASSERT_TRUE(joined.HasValue()) << joined.ErrorText();
        EXPECT_EQ(joined.Get().value.to_uint64(),
                  swapped ? 0x1111111122222222u : 0x2222222211111111u);
        EXPECT_EQ(joined.Get().RegisterReference().number, 2u);
        EXPECT_EQ(joined.Get().registerList.size(), 1u);
        EXPECT_FALSE(joined.Get().HasAddress());
    }
    // Without frame information the frame base is all ones.
    TypedValueRecord frameBase = Operator(kFrameBase, kUnsignedLong);
    const ValueOrError base = RunSequence({frameBase});
    ASSERT_TRUE(base.HasValue()) << base.ErrorText();
    EXPECT_EQ(base.Get().value.to_uint64(), ~std::uint64_t{0});
    // sizeof of an operand is its type's size.
    const ValueOrError size =
        RunSequence({Leaf(kDouble, "1"), Operator(kSizeofExpression, kUnsignedInt)});
    ASSERT_TRUE(size.HasValue()) << size.ErrorText();
    EXPECT_EQ(size.Get().value.to_int64(), 8);
}

// A real number cast to a fixed-point type without "_Sat" wraps; with it, it clamps.
TEST(ReversePolishEvaluation, FixedPointCastWrapsOrSaturates) {
    expr_test::FixtureThread& on = EvalThread();
    ASSERT_TRUE(on.loaded);
    using namespace record_kind;
    const ExpressionType fract = BasicType(kFract);
    const int bits = fract.FixedBitSize();
    ASSERT_GT(bits, 1);
    ASSERT_LT(bits, 64);
    TypedValueRecord wrap = Operator(kCast, fract);
    TypedValueRecord saturate = Operator(kCast, fract);
    saturate.typeSpecifierBits = 0x40000000u;
    const ValueOrError wrapped = RunSequence({Leaf(kDouble, "1.5"), wrap});
    const ValueOrError clamped = RunSequence({Leaf(kDouble, "1.5"), saturate});
    ASSERT_TRUE(wrapped.HasValue()) << wrapped.ErrorText();
    ASSERT_TRUE(clamped.HasValue()) << clamped.ErrorText();
    const std::int64_t largest = (std::int64_t{1} << (bits - 1)) - 1;
    EXPECT_EQ(clamped.Get().value.to_int64(), largest);
    EXPECT_NE(wrapped.Get().value.to_int64(), largest);
    // 1.5 wraps to -0.5: the pattern of 1.5 sign-extended from the width.
    EXPECT_EQ(wrapped.Get().value.to_int64(), -(std::int64_t{1} << (bits - 2)));
}

} // namespace

namespace {

// Comparisons follow IEEE rules; a NaN is true for the logical operators.
TEST(ReversePolishEvaluation, NotANumberComparesUnordered) {
    expr_test::FixtureThread& on = EvalThread();
    ASSERT_TRUE(on.loaded);
    using namespace record_kind;
    const struct {
        std::int32_t op;
        const char* left;
        const char* right;
        std::int64_t expected;
    } rows[] = {
        {kLess, "1.0", "nan", 0},       {kEqual, "nan", "nan", 0},   {kNotEqual, "nan", "nan", 1},
        {kGreaterEqual, "nan", "1", 0}, {kLogicalOr, "0", "nan", 1}, {kLogicalAnd, "nan", "2", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.left) + OperatorText(row.op) + row.right);
        const ValueOrError outcome = RunSequence(
            {Leaf(kDouble, row.left), Leaf(kDouble, row.right), Operator(row.op, kInt)});
        ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
        EXPECT_EQ(outcome.Get().value.to_int64(), row.expected);
    }
    // A NaN divisor divides.
    const ValueOrError quotient =
        RunSequence({Leaf(kDouble, "1"), Leaf(kDouble, "nan"), Operator(kDivide, kDouble)});
    ASSERT_TRUE(quotient.HasValue()) << quotient.ErrorText();
    EXPECT_TRUE(std::isnan(quotient.Get().value.to_double()));
}

// Fixed-point operands of one format: sums, products and quotients in the format, range checks
// of the results, and the failures of zero divisors and mixed operands.
TEST(ReversePolishEvaluation, FixedPointArithmetic) {
    expr_test::FixtureThread& on = EvalThread();
    ASSERT_TRUE(on.loaded);
    using namespace record_kind;
    const ExpressionType fract = BasicType(kFract);
    int integerBits = 0;
    int fractionBits = 0;
    ASSERT_TRUE(fract.FixedFormat(integerBits, fractionBits));
    ASSERT_GE(fractionBits, 4);
    ASSERT_LT(fractionBits, 63);
    // The pattern of a real number of the format.
    const auto bits = [&](double real) {
        return std::to_string(static_cast<std::int64_t>(std::ldexp(real, fractionBits)));
    };
    const auto run = [&](std::int32_t op, double a, double b) {
        return RunSequence(
            {Leaf(fract, bits(a)), Leaf(fract, bits(b)),
             Operator(op, op >= kEqual && op <= kGreaterEqual ? BasicType(kInt) : fract)});
    };
    const struct {
        std::int32_t op;
        double a;
        double b;
        double expected;
    } rows[] = {
        {kAdd, 0.25, 0.5, 0.75},   {kSubtract, 0.25, 0.5, -0.25}, {kMultiply, 0.5, -0.25, -0.125},
        {kDivide, 0.25, 0.5, 0.5}, {kDivide, -0.25, 0.5, -0.5},   {kMultiply, -0.5, -0.5, 0.25},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.a) + OperatorText(row.op) + std::to_string(row.b));
        const ValueOrError outcome = run(row.op, row.a, row.b);
        ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
        EXPECT_EQ(outcome.Get().value.to_int64(), std::stoll(bits(row.expected)));
    }
    const ValueOrError less = run(kLess, -0.25, 0.5);
    ASSERT_TRUE(less.HasValue()) << less.ErrorText();
    EXPECT_EQ(less.Get().value.to_int64(), 1);
    EXPECT_EQ(run(kAdd, 0.75, 0.5).ErrorText(), "Constant value exceeds fixed point range");
    EXPECT_EQ(run(kDivide, 0.25, 0).ErrorText(), "Expression failed to evaluate");
    EXPECT_EQ(
        RunSequence({Leaf(fract, bits(0.5)), Leaf(kInt, "1"), Operator(kAdd, fract)}).ErrorText(),
        "Mixed fix point / none fixed point arithmetic or logic operations not supported");
}

// Negation in 128 bits: masked to an unsigned result type, a 16-byte value handed over whole.
TEST(ReversePolishEvaluation, NegationIsExactAndMasked) {
    expr_test::FixtureThread& on = EvalThread();
    ASSERT_TRUE(on.loaded);
    using namespace record_kind;
    const ValueOrError unsignedInt =
        RunSequence({Leaf(kUnsignedInt, "1"), Operator(kNegate, kUnsignedInt)});
    ASSERT_TRUE(unsignedInt.HasValue()) << unsignedInt.ErrorText();
    EXPECT_EQ(unsignedInt.Get().value.to_uint64(), 0xffffffffu);
    const ExpressionType wide = BasicType(kInt128);
    if (wide.Size(false) != 16)
        GTEST_FAIL() << "the tables give no 16-byte integer";
    const ValueOrError negated = RunSequence({Leaf(wide, "1"), Operator(kNegate, wide)});
    ASSERT_TRUE(negated.HasValue()) << negated.ErrorText();
    EXPECT_TRUE(negated.Get().value.is_int128());
    const zel::large_int<128u, true> allOnes(-1);
    EXPECT_TRUE(negated.Get().value.to_large_signed() == allOnes);
}

} // namespace
