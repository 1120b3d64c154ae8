// Tokens that name things of the target: symbol handles written as "##0x" numbers and
// low-level names over a fixture program's tables, source-file qualifiers, and registers typed
// by the thread's description of them.

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "expr/context/expression_context.h"
#include "expr/rpn/rpn_form.h"
#include "expr/values/handle_accessors.h"
#include "expr/values/tests/support_fixture.h"
#include "foundation/tests/support/gdb_batch.h"

#include <gtest/gtest.h>

#include <boost/make_shared.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace base_kind;

struct Scan {
    std::vector<TypedValueRecord> tokens;
    std::string error;
};

// Every call builds its own context with its own options, so scans do not influence each other
// through it. Tokens read before a failure stay in the result beside the error text.
Scan ScanTokens(CGenericThread* thread, const std::string& text, bool handles) {
    ExpressionOptions options;
    options.allowHandleReferences = handles;
    CExpressionContext context(thread, options);
    context.expressionText = text;
    context.position = 0;
    Scan scan;
    for (TypedValueRecord* token = context.NextToken(nullptr); token != nullptr;
         token = context.NextToken(nullptr))
        scan.tokens.push_back(*token);
    scan.error = context.ErrorText();
    return scan;
}

// The text must be exactly what the tokenizer reads back, so the form in which the handle's stream
// operator writes its digits matters to the tests that use this.
std::string HandleText(const handles::HiSymHandle& symbol) {
    std::ostringstream text;
    text << "##0x" << symbol;
    return text.str();
}

// A symbol is looked up by name, its handle is written as a number, and scanning that number must
// lead back to the same symbol. The four names cover the three record kinds that a handle can
// yield here: symbol, typedef and tag.
TEST(TokenizerSymbols, HandleNumbersNameSymbolsTypedefsAndTags) {
    expr_test::FixtureThread on(expr_test::FixtureProgram("c_be_dwarf2_O0"),
                                TargetAddress::kind_32);
    ASSERT_TRUE(on.loaded);
    struct Row {
        const char* name;
        std::int32_t kind;
    };
    for (const Row& row :
         {Row{"shared_value", record_kind::kSymbol}, Row{"area_d", record_kind::kSymbol},
          Row{"flags_t", record_kind::kHandleTypedef}, Row{"flags", record_kind::kHandleType}}) {
        SCOPED_TRACE(row.name);
        const CGenericSymHandle symbol = on.Symbol(row.name);
        // A name missing from the fixture stops the test here, so a bad handle is not mistaken for
        // a tokenizer fault.
        ASSERT_FALSE(IsBadSymbolHandle(symbol));
        const std::string text = HandleText(symbol.high);
        // Refused unless the options allow handle references.
        EXPECT_EQ(ScanTokens(&on.thread, text, false).error, "Unknown symbol encountered");
        // The operator right after the number is a token of its own.
        const Scan scan = ScanTokens(&on.thread, text + "+1", true);
        ASSERT_EQ(scan.error, "");
        // The three tokens are the handle, the plus and the 1. The plus is no hex digit, so it
        // ends the number without a blank between them.
        ASSERT_EQ(scan.tokens.size(), 3u);
        EXPECT_EQ(scan.tokens[0].kind, row.kind);
        EXPECT_EQ(scan.tokens[0].name, row.name);
        // A name alone could belong to another entry, so the symbol itself is compared too.
        EXPECT_TRUE(SameEntry(scan.tokens[0].type.symbol, symbol));
        EXPECT_EQ(scan.tokens[1].operatorCode, operator_code::kPlus);
    }
}

// A number that names no symbol is refused before any question reaches the tables with it.
TEST(TokenizerSymbols, HandleNumbersNamingNoSymbolAreUnknown) {
    expr_test::FixtureThread on(expr_test::FixtureProgram("c_be_dwarf2_O0"),
                                TargetAddress::kind_32);
    ASSERT_TRUE(on.loaded);
    // A handle that does resolve supplies the good half for the bad numbers below: its owner is
    // paired with impossible indices, and its index with impossible owners, so that one half alone
    // has to cause the refusal.
    const handles::HiSymHandle real = on.Symbol("shared_value").high;
    const std::vector<handles::HiSymHandle> numbers = {
        // The file's own owner, entries far past its table.
        handles::HiSymHandle(real.Owner(), 0x7fffffffffffull),
        handles::HiSymHandle(real.Owner(), 0xfffffffffffffffeull),
        // Owners no file has.
        handles::HiSymHandle(real.Owner() + 1000, real.Index()),
        handles::HiSymHandle(0xfffffffdu, 1),
        handles::HiSymHandle(handles::special_owner, real.Index()),
    };
    for (const handles::HiSymHandle& number : numbers) {
        SCOPED_TRACE(HandleText(number));
        EXPECT_EQ(ScanTokens(&on.thread, HandleText(number), true).error,
                  "Unknown symbol encountered");
    }
    // These fail on their form or on being zero: no digits after the prefix, letters outside hex,
    // zeros in several lengths and a prefix lacking its x. Handle references are allowed here, so
    // the option is not what refuses them.
    for (const char* text : {"##0x", "##0x0", "##0xzz", "##0x0000000000000000",
                             "##0x00000000000000000000000000", "##0"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ScanTokens(&on.thread, text, true).error, "Unknown symbol encountered");
    }
    // Without program files no number names a symbol.
    xq_test::model_thread bare(boost::make_shared<xq_test::model_comms>());
    // The very number taken from the fixture is refused on this thread, so a handle has meaning
    // only together with the thread's program files.
    EXPECT_EQ(ScanTokens(&bare, HandleText(real), true).error, "Unknown symbol encountered");
}

// A file name followed by a colon becomes one qualifier token, which takes the colon with it.
// Elsewhere a colon is an operator of its own.
TEST(TokenizerSymbols, SourceFileQualifiersNameTheProgramsFiles) {
    expr_test::FixtureThread on(expr_test::FixtureProgram("c_be_dwarf2_O0"),
                                TargetAddress::kind_32);
    ASSERT_TRUE(on.loaded);
    // The files gdb lists for the program.
    const std::string sources = test_support::gdb_batch_answers(
        XQ_GDB, expr_test::FixtureProgram("c_be_dwarf2_O0"), {"info sources"}, true)[0];
    // gdb's list is checked first, so a fixture built without one of these files fails with that
    // list shown and not as a tokenizer error.
    for (const char* file : {"shapes.c", "point_a.c", "point_d.c"}) {
        SCOPED_TRACE(file);
        ASSERT_NE(sources.find(file), std::string::npos) << sources;
        const Scan scan = ScanTokens(&on.thread, std::string("  ") + file + ":59", false);
        ASSERT_EQ(scan.error, "");
        // "  shapes.c:59" gives the qualifier and the constant 59. Neither the leading blanks nor
        // the colon appear in the qualifier's name.
        ASSERT_EQ(scan.tokens.size(), 2u);
        EXPECT_EQ(scan.tokens[0].kind, record_kind::kFileQualifierToken);
        EXPECT_EQ(scan.tokens[0].name, file);
        EXPECT_EQ(scan.tokens[0].type.kind, kUnsignedLong);
        // The file number is resolved through the fixture's context, not the one that scanned the
        // text, which is gone by now. Only part of the path is compared, since its directory
        // depends on where the fixture was built.
        const std::string path = on.context->SourceFileInfo(scan.tokens[0].file).FullPath();
        EXPECT_NE(path.find(file), std::string::npos) << path;
        EXPECT_EQ(scan.tokens[1].kind, record_kind::kConstant);
    }
    // Not files: a name the program has no file of, and a scope operator before the colon.
    const Scan other = ScanTokens(&on.thread, "nosuch.c:3", false);
    // The vector must hold something before its first element is read. What follows the name is
    // not checked in these two cases, only that no file qualifier was made of it.
    ASSERT_FALSE(other.tokens.empty());
    EXPECT_EQ(other.tokens[0].kind, record_kind::kIdentifier);
    const Scan scoped = ScanTokens(&on.thread, "shapes::c:3", false);
    ASSERT_FALSE(scoped.tokens.empty());
    EXPECT_EQ(scoped.tokens[0].kind, record_kind::kIdentifier);
    EXPECT_EQ(scoped.tokens[0].name, "shapes::c");
}

TEST(TokenizerSymbols, RegistersAreTypedByTheirDescriptions) {
    xq_test::model_thread thread(boost::make_shared<xq_test::model_comms>());
    // The first five fields describe the register to the thread; kind is the type expected from
    // them, with kUnknown marking a register that must be refused.
    struct Register {
        std::uint32_t number;
        const char* name;
        std::uint32_t size;
        std::uint32_t valueKind;
        std::uint32_t bitFieldKind;
        int kind;
    };
    // Size alone does not decide the type: "d" and "df" are both 8 bytes, but value kind 4 makes
    // the second a double. For integers the size picks the width and the bit-field kind the sign,
    // so "sw" with 4 bytes becomes long and "w" unsigned long. "odd" fails on its size of 3 and
    // "other" on its value kind.
    const Register registers[] = {
        {40, "w", 4, 1, 0, kUnsignedLong},
        {41, "sw", 4, 0x1000, ThreadRegisterEntry::kSignedBitField, kLong},
        {42, "b", 1, 0x2000, 0, kUnsignedChar},
        {43, "h", 2, 0x4000, ThreadRegisterEntry::kSignedBitField, kShort},
        {44, "d", 8, 1, 0, kUnsignedLongLong},
        {45, "v", 16, 0x8000, 0, kUInt128},
        {46, "f", 4, 2, 0, kFloat},
        {47, "df", 8, 4, 0, kDouble},
        {48, "odd", 3, 1, 0, kUnknown},
        {49, "other", 4, 7, 0, kUnknown},
    };
    for (const Register& reg : registers) {
        ThreadRegisterEntry entry;
        entry.number = reg.number;
        entry.name = reg.name;
        entry.size = reg.size;
        entry.valueKind = reg.valueKind;
        entry.bitFieldKind = reg.bitFieldKind;
        thread.registerList().Add(entry);
    }
    for (const Register& reg : registers) {
        SCOPED_TRACE(reg.name);
        // Both prefixes must reach the same register and type; they differ only in the
        // singleDollar flag, and neither is kept in the token's name.
        for (const std::string& dollars : {std::string("$"), std::string("$$")}) {
            const Scan scan = ScanTokens(&thread, dollars + reg.name + "+1", false);
            if (reg.kind == kUnknown) {
                EXPECT_EQ(scan.error, "Invalid Register Type");
                // A refused register gives no token to examine, so the checks below are skipped.
                continue;
            }
            ASSERT_EQ(scan.error, "");
            ASSERT_EQ(scan.tokens.size(), 3u);
            EXPECT_EQ(scan.tokens[0].kind, record_kind::kRegister);
            EXPECT_EQ(scan.tokens[0].name, reg.name);
            EXPECT_EQ(scan.tokens[0].registerIdentity.number, reg.number);
            EXPECT_EQ(scan.tokens[0].type.kind, reg.kind);
            EXPECT_EQ(scan.tokens[0].singleDollar, dollars.size() == 1);
        }
    }
    // A bare register name is left to the identifier resolution.
    const Scan bare = ScanTokens(&thread, "w", false);
    ASSERT_EQ(bare.tokens.size(), 1u);
    EXPECT_EQ(bare.tokens[0].kind, record_kind::kIdentifier);
}

} // namespace
