// The grammar and the extraction over a thread of a fixture program: the reverse-polish
// sequence of C expressions (precedence, associativity, casts, sizeof, prefix operators, member
// access, subscripts, calls, file and line), the messages of malformed texts, gdb-multiarch's
// verdict on the same texts (parse error or not), and the bounds on nesting and length.

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "expr/context/expression_context.h"
#include "expr/rpn/rpn_form.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/gdb_batch.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// The fixture's thread with two word registers.
expr_test::FixtureThread& GrammarThread() {
    // Built on the first call and shared from then on by the tests that call this function, so
    // whatever one test changes on the thread or its comms is still there for the next. Tests that
    // look at recorded calls therefore clear them first.
    static expr_test::FixtureThread on(expr_test::FixtureProgram("c_be_dwarf2_O0"),
                                       TargetAddress::kind_32);
    // A static initialised by a lambda runs its body once, however often the function is called.
    // As a plain loop in the function it would append sp and ra to the shared register list again
    // on each call.
    static const bool registers = [] {
        for (const auto& [number, name] : {std::pair<std::uint32_t, const char*>{29, "sp"},
                                           std::pair<std::uint32_t, const char*>{31, "ra"}}) {
            ThreadRegisterEntry entry;
            entry.number = number;
            entry.name = name;
            // Four bytes is what the reinterpretation rows rest on: "$sp ? float" fits the
            // register, while "$sp ? double" asks for eight bytes and is refused with the message
            // about sizes. Changing the size here changes the outcome of both.
            entry.size = 4;
            entry.valueKind = 1;
            on.thread.registerList().Add(entry);
        }
        return true;
    }();
    (void)registers;
    return on;
}

// The sequence as text: leaves by their name or value, operators by their C spelling.
std::string SequenceText(CExpressionContext& context) {
    // The two noread kinds have a spelling of their own so that the rows can tell a member access
    // whose value is wanted from one under & or sizeof: "(&shared_value)->f" ends in "->", while
    // "&shared_value.i" gives ".noread" before "addr". Negation and unary plus are spelled "neg"
    // and "pos" to keep them apart from the binary "-" and "+".
    static const std::map<std::int32_t, const char*> kOperators = {
        {record_kind::kLogicalOr, "||"},
        {record_kind::kLogicalAnd, "&&"},
        {record_kind::kBitOr, "|"},
        {record_kind::kBitXor, "^"},
        {record_kind::kBitAnd, "&"},
        {record_kind::kEqual, "=="},
        {record_kind::kNotEqual, "!="},
        {record_kind::kLess, "<"},
        {record_kind::kLessEqual, "<="},
        {record_kind::kGreater, ">"},
        {record_kind::kGreaterEqual, ">="},
        {record_kind::kShiftLeft, "<<"},
        {record_kind::kShiftRight, ">>"},
        {record_kind::kAdd, "+"},
        {record_kind::kSubtract, "-"},
        {record_kind::kMultiply, "*"},
        {record_kind::kDivide, "/"},
        {record_kind::kModulo, "%"},
        {record_kind::kBitNot, "~"},
        {record_kind::kLogicalNot, "!"},
        {record_kind::kNegate, "neg"},
        {record_kind::kUnaryPlus, "pos"},
        {record_kind::kAddressOf, "addr"},
        {record_kind::kDereference, "deref"},
        {record_kind::kCast, "cast"},
        {record_kind::kMember, "."},
        {record_kind::kPointerMember, "->"},
        {record_kind::kMemberNoRead, ".noread"},
        {record_kind::kPointerMemberNoRead, "->noread"},
        {record_kind::kSubscript, "[]"},
        {record_kind::kSizeofExpression, "sizeof"},
        {record_kind::kTypeOperand, "type"},
        {record_kind::kRegisterPair, "pair"},
        {record_kind::kReinterpret, "reinterpret"},
        {record_kind::kFunctionLine, "fline"},
        {record_kind::kCodeAddress, "line"},
        {record_kind::kFrameBase, "framebase"},
    };
    std::ostringstream out;
    // The bound is the context's count, not the size of rpnList, because the list may be longer
    // than the sequence it holds.
    for (std::uint32_t i = 0; i < context.count; ++i) {
        const TypedValueRecord& element = context.RpnAt(i);
        if (i != 0)
            out << ' ';
        if (element.kind == record_kind::kConstant) {
            // The type picks how the stored value is read. A floating constant goes through
            // to_double and prints with the stream's default six significant digits, so 1.5 stays
            // "1.5". A signed one is cast back to a signed 64-bit number; without the cast a
            // stored -1 would print as 18446744073709551615.
            if (element.type.IsFloating())
                out << element.value.to_double();
            else if (element.type.IsUnsigned())
                out << element.value.to_uint64();
            else
                out << static_cast<std::int64_t>(element.value.to_uint64());
        } else if (element.kind == record_kind::kSymbol ||
                   element.kind == record_kind::kMemberLocation ||
                   element.kind == record_kind::kBitFieldMember) {
            // Leaves that stand for something in the program keep their name instead of a value:
            // "palette[2] == BLUE" ends in "BLUE ==", whereas "true" is a plain constant and
            // prints as 1.
            out << element.name;
        } else if (element.kind == record_kind::kRegister) {
            // The dollar sign is added here whatever the source text had, so "sp", "$sp" and
            // "$$ra" print as "$sp", "$sp" and "$ra". It also keeps a register apart from a
            // program symbol of the same name.
            out << '$' << element.name;
        } else {
            // A kind absent from the table prints as "kind" and its number. A new operator then
            // shows up as a readable mismatch in the failing row, and its spelling can be added
            // above.
            const auto found = kOperators.find(element.kind);
            if (found != kOperators.end())
                out << found->second;
            else
                out << "kind" << element.kind;
        }
    }
    return out.str();
}

// One accepted text with the sequence it must give, in the spelling of SequenceText with single
// spaces between elements.
struct SequenceRow {
    const char* text;
    const char* sequence;
    // The base kind of the result's type.
    int resultKind;
};

// Reverse polish makes grouping visible without evaluating anything. "9 - 4 - 2" must give "9 4 -
// 2 -", which is (9 - 4) - 2 = 3; association to the right would give "9 4 2 - -", which is 9 - (4
// - 2) = 7. In the same way "1 + 2 * 3" must put "*" before "+".
TEST(ExpressionGrammar, SequencesFollowPrecedenceAndAssociativity) {
    expr_test::FixtureThread& on = GrammarThread();
    ASSERT_TRUE(on.loaded);
    using namespace base_kind;
    // The last column pins this evaluator's own result types, which are not C's in each case: "7 %
    // 3" and "1 << 2 + 3" are expected as kLong though their operands are ints, and sizeof gives
    // kInt where C gives size_t. Take a new row's kind from the evaluator's rules, not from the C
    // standard.
    const SequenceRow rows[] = {
        // Left association of every binary level; multiplication before addition.
        {"9 - 4 - 2", "9 4 - 2 -", kInt},
        {"8 / 4 / 2", "8 4 / 2 /", kInt},
        {"1 + 2 * 3", "1 2 3 * +", kInt},
        {"(1 + 2) * 3", "1 2 + 3 *", kInt},
        {"1 << 2 + 3", "1 2 3 + <<", kLong},
        {"1 || 2 && 3", "1 2 3 && ||", kInt},
        {"1 | 2 ^ 3 & 4", "1 2 3 4 & ^ |", kInt},
        {"1 == 2 < 3", "1 2 3 < ==", kInt},
        {"1 != 2 >= 3 <= 4", "1 2 3 >= 4 <= !=", kInt},
        {"7 % 3", "7 3 %", kLong},
        {"1 >> 1 > 0", "1 1 >> 0 >", kInt},
        // Prefix operators, right to left.
        {"!~1", "1 ~ !", kInt},
        {"- -2", "2 neg neg", kInt},
        {"+1", "1 pos", kInt},
        {"-1.5", "1.5 neg", kDouble},
        // Casts and sizeof.
        {"(char)65", "65 cast", kChar},
        {"(unsigned long)-1", "1 neg cast", kUnsignedLong},
        {"(unsigned char)(short)1", "1 cast cast", kUnsignedChar},
        {"sizeof(int)", "type sizeof", kInt},
        {"sizeof(int) + 1", "type sizeof 1 +", kInt},
        {"sizeof 1", "1 sizeof", kInt},
        {"sizeof(struct flags)", "type sizeof", kInt},
        {"sizeof(u32 *)", "type sizeof", kInt},
        // Symbols of the program.
        {"counter + 1", "counter 1 +", kUnsignedInt},
        {"(u32)counter", "counter cast", kUnsignedInt},
        {"(struct flags *)0", "0 cast", kPointer},
        {"(struct value *)&shared_value", "shared_value addr cast", kPointer},
        {"(enum colour)1", "1 cast", kEnum},
        {"palette[2] == BLUE", "palette 2 [] BLUE ==", kInt},
        {"*&counter", "counter addr deref", kUnsignedInt},
        {"&palette[1]", "palette 1 [] addr", kPointer},
        // An array in a sum points to its element.
        {"shared_value.bytes + 1", "shared_value bytes . 1 +", kPointer},
        {"2 + shared_value.bytes", "2 shared_value bytes . +", kPointer},
        {"shared_value.bytes - 1", "shared_value bytes . 1 -", kPointer},
        {"status.mode", "status mode .", kUnsignedInt},
        {"shared_value.halves.lo", "shared_value halves . lo .", kUnsignedShort},
        {"&shared_value.i", "shared_value i .noread addr", kPointer},
        {"sizeof shared_value.bytes", "shared_value bytes .noread sizeof", kInt},
        {"(&shared_value)->f", "shared_value addr f ->", kFloat},
        {"sizeof(&shared_value)->i", "shared_value addr i ->noread sizeof", kInt},
        {"true", "1", kBool},
        {"~counter", "counter ~", kUnsignedInt},
        // Registers, register pairs and reinterpretation.
        {"$sp + 4", "$sp 4 +", kUnsignedLong},
        {"sp + 4 * 2", "$sp 4 2 * +", kUnsignedLong},
        {"$$ra >> 2", "$ra 2 >>", kUnsignedLong},
        {"$sp ? float", "$sp type reinterpret", kFloat},
    };
    for (const SequenceRow& row : rows) {
        SCOPED_TRACE(row.text);
        // A new context for each row keeps the count, the result and the token list of one text
        // from reaching the next; only the thread beneath is shared.
        CExpressionContext context(&on.thread, ExpressionOptions());
        EXPECT_EQ(context.ParseOnly(row.text), "");
        EXPECT_EQ(SequenceText(context), row.sequence);
        // The kind is compared after resolving the type, so a row names the base type and not the
        // typedef: "(u32)counter" is expected as kUnsignedInt.
        EXPECT_EQ(context.result.type.ResolvedKind(), row.resultKind);
        // The parse ends with the token list emptied and the sequence's length as the count.
        EXPECT_TRUE(context.tokenList.empty());
        // At least, not exactly: the list may keep elements beyond the sequence. Code that walks
        // the sequence has to stop at count, as SequenceText does.
        EXPECT_GE(context.rpnList.size(), context.count);
    }
}

TEST(ExpressionGrammar, MalformedTextsGiveTheirMessages) {
    expr_test::FixtureThread& on = GrammarThread();
    ASSERT_TRUE(on.loaded);
    // Messages are compared whole, character for character, so a change to the wording or spelling
    // of a message in the parser must be made here as well. Several rows differ by one detail on
    // purpose: "$sp ? 1" lacks a type, "$sp ? int *" has a type of the wrong sort, and "$sp ?
    // double" has the right sort but the wrong size.
    const std::pair<const char*, const char*> rows[] = {
        {"", "Could not parse expression"},
        {"(int)", "Unexpected or badly formed type definition"},
        {"u32 1", "Unexpected or badly formed type definition"},
        {"u32", "Unknown symbol encountered"},
        {"()", "Invalid empty '()' sequence encountered"},
        {"(1", "Expected closing ')'"},
        {"palette[1", "Expected closing ']'"},
        {"1 2", "Analysis terminated with tokens left to parse"},
        {"sizeof", "Missing or badly formed sizeof expression"},
        {"sizeof()", "Missing or badly formed sizeof expression"},
        {"$sp ?", "A binary operator required 2 operands"},
        {"$sp ? 1", "Type expected"},
        {"$sp ? struct flags", "The desired type must be integral or floating"},
        {"$sp ? int *", "The desired type must be integral or floating"},
        {"palette[1] ? int", "Analysis terminated with tokens left to parse"},
        {"1 ? int", "Arguments to operator must be register and type"},
        {"$sp ? double", "The size of the register and the spcified type do not match"},
        {"$sp : $ra", "The specified registers do not describe a valid register pair"},
        {"1 : 2", "The ':' operator takes either two registers or a functions / filename with a "
                  "source line offset"},
        {"$sp :", "A binary operator required 2 operands"},
        {"status.", "Expected identifier"},
        {"status.(mode)", "Invalid Struct/Class/Union Member"},
        {"status.nothing", "Invalid Struct/Class/Union Member"},
        {"counter.x", "Operator 1 not Class/Struct/Union"},
        {"counter->x", "Operator 1 not Pointer to Class/Struct/Union"},
        {"&status.mode", "Cannot take the address of a bitfield"},
        {"(struct flags)counter", "Unexpected or badly formed type definition"},
        {"(union flags *)0", "Inconsistent struct/union/class/enum tag name"},
        {"(struct nothing_of_that_name *)0", "Unknown symbol encountered"},
        // Two units define the structure differently: the Part refuses the tag (gdb takes the
        // first definition).
        {"(struct point *)0", "Multiple types found with the same name, cannot match cast to "
                              "unique type"},
        {"1 +", "A binary operator required 2 operands"},
        {"-", "A unary operator required an operand"},
        {"*counter", "Dereference a non-pointer"},
        {"counter[1]", "Array reference to non-pointer type."},
        {"palette[1.5]", "Invalid Due to Non-Integral Type"},
        {"1.5 % 2", "Modulus attempted with non-integral types"},
        {"~1.5", "Non-Integral parameter to unary '~'"},
        {"1.5 | 1", "A non-integral type used in bitwise operation"},
        {"&palette[0] + &palette[1]", "Invalid operation on a pointer"},
        {"&palette[0] * 2", "Invalid operation on a pointer"},
        {"&counter - &shared_value", "Invalid operation on a pointer"},
        {"!status", "Unary operator on non-arithmetic type"},
        {"-status", "Unary operator on non-arithmetic type"},
        {"nothing_of_that_name", "Unknown symbol encountered"},
        {"nothing_of_that_name(1)", "Failed to match function with arguments to individual symbol"},
        {"area_d(1,)", "Function defined with empty argument"},
        {"area_d(1", "Function defined with incorrect argument sytax"},
        {"area_d(1, int)", "Attempt to call function with parameter type instead of value"},
        {"area_d(int, 1)", "While attempting to resolve function address, argument value "
                           "encountered instead of type"},
        {"shapes.c:", "Invalid: 'file:' with no line number is disallowed. Please use 'file:0' "
                      "instead."},
        {"shapes.c:status", "Invalid: 'file:' with no line number is disallowed. Please use "
                            "'file:0' instead."},
        {"shapes.c:+3", "Invalid: expected a line number, optionally preceded by '>=' or '<='"},
        {"shapes.c:1.5", "Invalid: expected a line number, optionally preceded by '>=' or '<='"},
        {"shapes.c:100000", "Cannot find a code address for given file/line"},
    };
    for (const auto& [text, message] : rows) {
        SCOPED_TRACE(text);
        // The comms belong to the shared thread and keep the calls recorded by earlier rows and
        // tests. Without clearing them the check below that the parse made no call could fail for
        // a reason that has nothing to do with this text.
        on.comms->ClearCalls();
        CExpressionContext context(&on.thread, ExpressionOptions());
        EXPECT_EQ(context.ParseOnly(text), message);
        // A parse reads nothing of the target.
        EXPECT_TRUE(on.comms->calls.empty());
        // Nothing of a refused text is left to evaluate.
        EXPECT_FALSE(context.EvaluateParsed().HasValue());
    }
}

// The same parentheses can hold types, which choose a function by its signature, or values, which
// are kept as the arguments of a call. The last column says which of the two a row is.
TEST(ExpressionGrammar, ArgumentListsAreTypesOrValues) {
    expr_test::FixtureThread& on = GrammarThread();
    ASSERT_TRUE(on.loaded);
    struct Row {
        const char* text;
        std::size_t arguments;
        bool values;
    };
    // The count for a list of values is one more than the arguments written, because the list
    // starts with an extra entry: "area_d(3)" has one argument and expects 2. "area_d((1 + 2) *
    // 3)" also expects 2, since an argument takes one entry however many operators it contains.
    const Row rows[] = {
        {"area_d(int)", 2, false},
        {"area_d(void)", 1, false},
        {"area_d(3)", 2, true},
        {"area_d((1 + 2) * 3)", 2, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        CExpressionContext context(&on.thread, ExpressionOptions());
        context.ParseOnly(row.text);
        ASSERT_GE(context.count, 1u);
        // The function is read from the end of the sequence, so count must be at least 1. With a
        // count of 0 the subtraction would wrap around to a huge unsigned index, which is why the
        // assertion before it stops the test.
        const TypedValueRecord& function = context.RpnAt(context.count - 1);
        EXPECT_EQ(function.name, "area_d");
        if (!row.values || row.arguments == 1) {
            // A list of types picks the function; it is not kept for a call.
            EXPECT_TRUE(function.arguments == nullptr || function.arguments->size() == 1u);
            continue;
        }
        // Both this check and the size check are assertions and not expectations, because the
        // lines after them dereference the list and read its entry 1.
        ASSERT_NE(function.arguments, nullptr);
        ASSERT_EQ(function.arguments->size(), row.arguments);
        // The first entry carries the sort flag and is no argument. The arguments themselves start
        // at index 1, and anything that walks the list has to begin there.
        EXPECT_TRUE(function.arguments->front().sort);
        EXPECT_TRUE((*function.arguments)[1].type.IsIntegral());
    }
}

// gdb accepts what the grammar accepts: the texts that parse print a value in gdb (the
// program's statics are read from its file); those refused are syntax errors in both.
TEST(ExpressionGrammar, GdbAcceptsAndRefusesTheSameTexts) {
    expr_test::FixtureThread& on = GrammarThread();
    ASSERT_TRUE(on.loaded);
    // The flag is the verdict expected of both sides. Parser and gdb are each compared with it,
    // not with one another, so a text on which both changed their mind together would still fail.
    const std::pair<const char*, bool> rows[] = {
        {"1 + 2 * 3", true},
        {"9 - 4 - 2", true},
        {"(char)65", true},
        {"sizeof(int)", true},
        {"sizeof(int) + 1", true},
        {"sizeof(struct flags)", true},
        {"sizeof counter", true},
        {"counter + 1", true},
        {"(u32)counter", true},
        {"palette[2] == BLUE", true},
        {"&shared_value.i", true},
        {"(&shared_value)->f", true},
        {"shared_value.halves.lo", true},
        {"!~1", true},
        {"- -2", true},
        {"(struct flags *)0", true},
        {"status.mode", true},
        {"1 << 2 >> 1", true},
        {"1 || 0 && 1", true},
        {"1 +", false},
        {"(1", false},
        {"()", false},
        {"1 2", false},
        {"palette[1", false},
        {"status.", false},
        {"1 * / 2", false},
        {"sizeof", false},
        {"(1))", false},
        {"*", false},
    };
    // Commands are built in the order of the rows and sent to gdb in one batch, so answer i
    // belongs to row i. Skipping or reordering a command would shift the verdicts onto the wrong
    // texts.
    std::vector<std::string> commands;
    for (const auto& row : rows)
        commands.push_back(std::string("print ") + row.first);
    const std::vector<std::string> answers = test_support::gdb_batch_answers(
        XQ_GDB, expr_test::FixtureProgram("c_be_dwarf2_O0"), commands);
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].first);
        CExpressionContext context(&on.thread, ExpressionOptions());
        const std::string error = context.ParseOnly(rows[i].first);
        EXPECT_EQ(error.empty(), rows[i].second) << error;
        // An empty answer counts as gdb's refusal and text of any kind as acceptance. The printed
        // value itself is not compared; it is only shown when the check fails.
        EXPECT_EQ(!answers[i].empty(), rows[i].second) << answers[i];
    }
}

// A file and line is the address gdb gives the line.
TEST(ExpressionGrammar, FileLineIsTheCodeAddressOfTheLine) {
    expr_test::FixtureThread& on = GrammarThread();
    ASSERT_TRUE(on.loaded);
    const std::vector<std::string> answers =
        test_support::gdb_batch_answers(XQ_GDB, expr_test::FixtureProgram("c_be_dwarf2_O0"),
                                        {"info line shapes.c:52", "info line shapes.c:60"});
    const char* texts[] = {"shapes.c:52", "shapes.c:60"};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(texts[i]);
        const std::size_t at = answers[i].find("starts at address 0x");
        ASSERT_NE(at, std::string::npos) << answers[i];
        // The words "starts at address " take 18 characters, so at + 18 lands on the "0x" and not
        // after it. stoull in base 16 accepts that prefix and stops at the first character that is
        // no hexadecimal digit, so the rest of gdb's sentence does no harm.
        const std::uint64_t expected = std::stoull(answers[i].substr(at + 18), nullptr, 16);
        CExpressionContext context(&on.thread, ExpressionOptions());
        ASSERT_EQ(context.ParseOnly(texts[i]), "");
        // The file, the colon and the line number collapse into one element that already holds the
        // address; no operator is left in the sequence. The assertion also guards the reads of
        // element 0 below.
        ASSERT_EQ(context.count, 1u);
        EXPECT_EQ(context.RpnAt(0).kind, record_kind::kCodeAddress);
        EXPECT_EQ(context.RpnAt(0).value.to_uint64(), expected);
        EXPECT_EQ(context.result.type.ResolvedKind(), base_kind::kUnsignedLong);
        // ">=" finds the same line from the one before it when that one has no code of its own.
        CExpressionContext after(&on.thread, ExpressionOptions());
        ASSERT_EQ(after.ParseOnly(std::string(texts[i]) + ">=" + std::to_string(51 + 8 * i)), "");
        EXPECT_EQ(after.RpnAt(0).value.to_uint64(), expected);
    }
}

std::string Repeated(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

// Deep and long texts end with errors of their own, not with the stack: nesting of every
// recursive form past its bound, and any text past the length bound (the 100 000-deep forms).
TEST(ExpressionGrammar, NestingAndLengthAreBounded) {
    expr_test::FixtureThread& on = GrammarThread();
    ASSERT_TRUE(on.loaded);
    const std::string tooDeep = "Expression is nested too deeply";
    const std::string tooLong = "Expression text is too long";
    // The rows keep the two errors apart by length. The longest text that must fail for its
    // nesting has 16001 characters (2000 nested area_d calls), the shortest that must fail for its
    // length has 100001. A length bound moved to 16000 or below would turn nesting errors into
    // length errors here.
    const std::pair<std::string, std::string> rows[] = {
        {Repeated("(", 100000) + "1" + Repeated(")", 100000), tooLong},
        {Repeated("-", 100000) + "1", tooLong},
        {"1" + Repeated("+1", 100000), tooLong},
        {Repeated("area_d(", 100000) + "1" + Repeated(")", 100000), tooLong},
        {Repeated("(", 5000) + "1" + Repeated(")", 5000), tooDeep},
        {Repeated("-", 8000) + "1", tooDeep},
        {Repeated("!~", 4000) + "1", tooDeep},
        {Repeated("(int)", 3000) + "1", tooDeep},
        {Repeated("sizeof ", 2000) + "1", tooDeep},
        {Repeated("palette[", 1500) + "1" + Repeated("]", 1500), tooDeep},
        {"1" + Repeated("+1", 5000), tooDeep},
        {"1" + Repeated("*1", 5000), tooDeep},
        {Repeated("area_d(", 2000) + "1" + Repeated(")", 2000), tooDeep},
        // Each argument is parsed in several forms, the nested lists' arguments in each of them:
        // lists of names that match nothing, a few deep, would take longer than anyone waits.
        {Repeated("nowhere(", 12) + "1" + Repeated(")", 12), tooDeep},
        {Repeated("area_d(nowhere(", 6) + "1" + Repeated("))", 6), tooDeep},
        {Repeated("(", 150) + "1" + Repeated(")", 150), tooDeep},
        // Within the bounds.
        {Repeated("(", 60) + "1" + Repeated(")", 60), ""},
        {"1" + Repeated("+1", 900), ""},
        {Repeated("-", 150) + "1", ""},
        {Repeated("area_d(", 5) + "1" + Repeated(")", 5), ""},
    };
    for (const auto& [text, message] : rows) {
        // Only the first 24 characters and the total length go into the trace, since the longest
        // row has 800001 characters and would swamp the output of a failure.
        SCOPED_TRACE(text.substr(0, 24) + "... (" + std::to_string(text.size()) + ")");
        CExpressionContext context(&on.thread, ExpressionOptions());
        EXPECT_EQ(context.ParseOnly(text), message);
        // Both counters must be back at zero after a refusal as well as after a success, so each
        // way out of the recursion has to undo its own step. A depth left over would take away
        // from the nesting allowed to whatever is parsed next in that context.
        EXPECT_EQ(context.parseDepth, 0);
        EXPECT_EQ(context.extractionDepth, 0);
    }
}

// Under another operating mode nothing is parsed and the target is not asked.
TEST(ExpressionGrammar, OtherModeTouchesNothing) {
    expr_test::FixtureThread& on = GrammarThread();
    ASSERT_TRUE(on.loaded);
    ExpressionOptions options;
    options.mode = 1;
    // One text for each path that could reach symbols or the target: a variable, a call, a file
    // with a line and a bit-field member. The mode has to be checked ahead of all four.
    for (const char* text : {"counter + 1", "area_d(3)", "shapes.c:52", "status.mode"}) {
        SCOPED_TRACE(text);
        on.comms->ClearCalls();
        CExpressionContext context(&on.thread, options);
        // The expected text comes from the message table and is not written out, so this check
        // follows a change of wording, unlike the literal messages in the rows above.
        EXPECT_EQ(context.ParseOnly(text), Messages[msg::kInvalidEvaluatorMode].str());
        EXPECT_EQ(context.count, 0u);
        EXPECT_TRUE(on.comms->calls.empty());
    }
}

} // namespace

namespace {

// Inside a member function a bare member name is read through "this"; a name that is no member
// stays as it is.
TEST(ExpressionGrammar, MemberNamesInsideMemberFunctionsGoThroughThis) {
    // This test needs a C++ program, so it loads a fixture of its own and does not use
    // GrammarThread. The sp and ra registers added there do not exist on this thread.
    static expr_test::FixtureThread on(expr_test::FixtureProgram("cxx_be_dwarf4"),
                                       TargetAddress::kind_32);
    ASSERT_TRUE(on.loaded);
    // The body of Square::Area, by gdb.
    const std::vector<std::string> answers = test_support::gdb_batch_answers(
        XQ_GDB, expr_test::FixtureProgram("cxx_be_dwarf4"), {"info line geometry::Square::Area"});
    const std::size_t at = answers[0].find("starts at address 0x");
    ASSERT_NE(at, std::string::npos) << answers[0];
    // The address is taken from gdb's answer at run time and not written down as a number, so the
    // test still finds the function after the fixture is rebuilt with another layout. The offset
    // of 18 again lands on the "0x".
    TargetAddress inside(std::stoull(answers[0].substr(at + 18), nullptr, 16),
                         TargetAddress::kind_32);
    TargetAddress lookedUp;
    ExpressionOptions options;
    // The scope is what places the parse inside the member function; the other tests leave it at
    // its default. The same options are used for the rows and for the long text at the end, so
    // both see the member names.
    options.scope = on.context->ScopeAtAddress(inside, lookedUp);
    // The bare and the written-out form must give the same sequence, "this side_ ->". Each use of
    // the name is rewritten on its own, so "side_ * side_" reads through "this" twice. Names with
    // a scope in them stay one element, including a leading "::".
    const std::pair<const char*, const char*> rows[] = {
        {"side_", "this side_ ->"},
        {"side_ * side_", "this side_ -> this side_ -> *"},
        {"this->side_", "this side_ ->"},
        // Names that hold their scope.
        {"geometry::Shape::count + 1", "geometry::Shape::count 1 +"},
        {"::geometry::Shape::count", "::geometry::Shape::count"},
    };
    for (const auto& [text, sequence] : rows) {
        SCOPED_TRACE(text);
        CExpressionContext context(&on.thread, options);
        EXPECT_EQ(context.ParseOnly(text), "");
        EXPECT_EQ(SequenceText(context), sequence);
        // Rewriting a name must leave nothing behind: the replacement context is gone and the
        // depth is back at zero once the outer parse returns.
        EXPECT_TRUE(context.replacementContext == nullptr);
        EXPECT_EQ(context.parseDepth, 0);
    }
    // Many member names nest one rewritten parse in another; past the bound they end with the
    // nesting error.
    std::string many = "side_";
    // The text has 401 names and 2405 characters, far below the lengths that other rows see
    // refused for nesting and not for length. A sum of 900 plain "+1" terms is accepted, so it is
    // the nested rewriting that uses up the depth here, not the additions.
    for (int i = 0; i < 400; ++i)
        many += "+side_";
    CExpressionContext context(&on.thread, options);
    EXPECT_EQ(context.ParseOnly(many), "Expression is nested too deeply");
}

} // namespace
