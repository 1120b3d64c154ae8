// The name texts of the evaluator: operator-function names, single-colon source positions, the
// text between parentheses, member expressions and the cutting of qualified names.

#include "expr/structs/name_text.h"
#include "expr/structs/qualified_name.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace expr_names;

// A name is accepted when "operator", one blank and a non-letter symbol follow each other;
// "operator new" is refused because its blank separates two words.
TEST(OperatorNames, OnlyNonLetterOperatorsLoseTheirBlank) {
    struct Row {
        const char* name;
        // Lets a qualifier stand before "operator": "A::operator ==" passes with it, "A::operator
        // +" fails without it. Unqualified names pass either way.
        bool allowQualified;
        bool ok;
        const char* normalised;
    };
    // The refused rows each break one condition: nothing after the blank, no blank to drop, or
    // "operator" preceded by something other than a full "::".
    const Row rows[] = {
        {"operator +", false, true, "operator+"},
        {"operator ==", true, true, "operator=="},
        {"A::operator ==", true, true, "A::operator=="},
        {"A::operator +", false, false, ""},
        {"operator new", true, false, ""},
        {"operator ", true, false, ""},
        {"operator+", true, false, ""},
        {"xoperator +", true, false, ""},
        {":operator +", true, false, ""},
        {"plain", true, false, ""},
    };
    for (const Row& row : rows) {
        // Set anew for each row, so a refusal that still wrote to its output would show.
        std::string normalised = "unchanged";
        EXPECT_EQ(NormaliseOperatorName(row.name, normalised, row.allowQualified), row.ok)
            << row.name;
        if (row.ok)
            EXPECT_EQ(normalised, row.normalised) << row.name;
        else
            EXPECT_EQ(normalised, "unchanged") << row.name;
    }
    // This call takes no flag and accepts a qualified name; an empty result means there is no
    // second spelling.
    EXPECT_EQ(AlternativeSpelling("A::operator []"), "A::operator[]");
    EXPECT_EQ(AlternativeSpelling("counter"), "");
}

TEST(NameTexts, SingleColonsParenthesesAndMembers) {
    // A lone colon counts from the third character on: "ab:" passes, while "a:5" and ":5" do not.
    // A further single colon, as in "dir/f.c:1:2", does no harm.
    const std::pair<const char*, bool> colons[] = {
        {"main.c:120", true}, {"A::b", false}, {":5", false}, {"ab:", true},
        {"a:5", false},       {"", false},     {"x", false},  {"dir/f.c:1:2", true},
    };
    for (const auto& [text, expected] : colons)
        EXPECT_EQ(HasSingleColonSeparator(text), expected) << text;

    // An empty result is ambiguous: "()" gives it, and so do missing or reversed parentheses.
    const std::pair<const char*, const char*> parentheses[] = {
        {"f(a, b)", "a, b"}, {"f(a", ""}, {"f)a(", ""}, {"(x)(y)", "x"}, {"()", ""}, {"", ""},
    };
    for (const auto& [text, expected] : parentheses)
        EXPECT_EQ(TextInParentheses(text), expected) << text;

    EXPECT_EQ(MemberExpressionText("task", TargetAddress(0x1234, TargetAddress::kind_32), "state"),
              "((task*) 0x00001234)->state");
    // The address is padded to the width of its kind, 8 or 16 digits, and a 64-bit one with bit 31
    // set is filled with zeros, not sign-extended.
    EXPECT_EQ(
        MemberExpressionText("struct s", TargetAddress(0x80001000, TargetAddress::kind_64), "next"),
        "((struct s*) 0x0000000080001000)->next");
}

TEST(QualifiedNames, CutIntoComponentsFormsAndAddresses) {
    struct Row {
        const char* text;
        bool ok;
        QualifiedForm form;
        std::vector<std::string> components;
        bool addressGiven;
        std::uint64_t address;
        // Each separator character becomes one blank, so the length stays: "a::b@0x8" turns into
        // "a  b 0x8".
        const char* changed;
    };
    // The last "@" introduces the address, so "a@1@2" keeps "1" as a component, and "a@b@c" fails
    // because "c" is no number. A leading "@" acts like "::" and gives no address. A "::" inside
    // quotes does not cut.
    const Row rows[] = {
        {"x@0x100", true, QualifiedForm::scoped, {"x"}, true, 0x100, "x 0x100"},
        {"x@256", true, QualifiedForm::scoped, {"x"}, true, 256, "x 256"},
        {"x@010", true, QualifiedForm::scoped, {"x"}, true, 8, "x 010"},
        {"x@0b101", true, QualifiedForm::scoped, {"x"}, true, 5, "x 0b101"},
        {"x@0xffffffffffffffff",
         true,
         QualifiedForm::scoped,
         {"x"},
         true,
         0xffffffffffffffffull,
         "x 0xffffffffffffffff"},
        {"x@12q", false, QualifiedForm::scoped, {}, false, 0, nullptr},
        {"a@b@c", false, QualifiedForm::scoped, {}, false, 0, nullptr},
        {"a@1@2", true, QualifiedForm::scoped, {"a", "1"}, true, 2, "a 1 2"},
        {"@0x10", true, QualifiedForm::global, {"0x10"}, false, 0, " 0x10"},
        {"::x", true, QualifiedForm::global, {"x"}, false, 0, "  x"},
        {"a::b::c", true, QualifiedForm::scoped, {"a", "b", "c"}, false, 0, "a  b  c"},
        {"a::b@0x8", true, QualifiedForm::scoped, {"a", "b"}, true, 8, "a  b 0x8"},
        {"\"f.c\"::x",
         true,
         QualifiedForm::fileQualified,
         {"\"f.c\"", "x"},
         false,
         0,
         "\"f.c\"  x"},
        {"\"a::b.c\"::x",
         true,
         QualifiedForm::fileQualified,
         {"\"a::b.c\"", "x"},
         false,
         0,
         "\"a::b.c\"  x"},
        {"\"f.c\"x::y", false, QualifiedForm::fileQualified, {}, false, 0, nullptr},
        {"plain", false, QualifiedForm::scoped, {}, false, 0, nullptr},
        {"x::", false, QualifiedForm::scoped, {}, false, 0, nullptr},
        {"x@", false, QualifiedForm::scoped, {}, false, 0, nullptr},
        {"x@0x1ffffffffffffffff", false, QualifiedForm::scoped, {}, false, 0, nullptr},
    };
    for (const Row& row : rows) {
        // The cut rewrites its argument, so each row works on a copy.
        std::string text = row.text;
        QualifiedNameParts parts;
        ASSERT_EQ(CutQualifiedName(text, parts), row.ok) << row.text;
        // After a refusal nothing more is compared; the form in those rows is only a filler.
        if (!row.ok)
            continue;
        EXPECT_EQ(parts.form, row.form) << row.text;
        EXPECT_EQ(parts.components, row.components) << row.text;
        EXPECT_EQ(parts.addressGiven, row.addressGiven) << row.text;
        // Compared even without an address, which must then be 0.
        EXPECT_EQ(parts.address, row.address) << row.text;
        EXPECT_EQ(text, row.changed) << row.text;
    }
}

} // namespace
