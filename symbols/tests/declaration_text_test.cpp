/*
 * Builds types and symbols by hand in a DeclarationTable and compares the declaration text written
 * for them with exact strings. Texts marked as C are also collected and given to the MIPS cross
 * compiler, so the expected strings are themselves checked against the language. The last test
 * feeds in type chains that never end and asks for a marker and a bounded text. Every test makes
 * its own TextProgram, so no handle or record passes from one test to another.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "foundation/tests/support/program_output.h"
#include "foundation/tests/support/scratch_directory.h"
#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/symbol_table_maker.h"
#include "symbols/tests/support/declaration_table.h"

namespace {

using symbols::CHiSymbolTable;
using symbols_test::DeclarationTable;
using TypeH = handles::HiTypeHandle;
using SymH = handles::HiSymHandle;
using T = CHiSymbolTableTypes;

struct TextProgram {
    TextProgram() : mux(CObjFileMux::Create(&manager, 0, 1)), table(mux.get()) {}
    // Members are built in the order of their declaration: the manager, then the mux that takes
    // its address, then the table that takes the mux's raw pointer. Destruction runs the other
    // way, so the table goes first. Keep this order when adding fields.
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    DeclarationTable table;
};

// What the compiler check puts before the declarations: the tags and typedefs they name.
const char* const kPrelude = "struct tag { int x; };\n"
                             "union pair { int i; char c; };\n"
                             "enum colour { red };\n";

// Every text as a C declaration of its own, checked by the cross compiler in one translation
// unit; answers the compiler's complaints, empty when it accepts them all.
std::string CompilerComplaints(const std::vector<std::string>& declarations) {
    test_support::scratch_directory dir;
    const std::string source = dir.path() + "declarations.c";
    std::string text = kPrelude;
    // Each text gets a line of its own, so the line number in a complaint leads to one
    // declaration.
    for (const std::string& d : declarations)
        text += d + ";\n";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the compiler reads it. A named stream could still hold the text in its buffer.
    std::ofstream(source) << text;
    // Complaints go to standard error, so 2>&1 brings them into the captured output. With "||
    // true" a rejection does not become a failed command, and the text alone decides.
    return test_support::shell_output("mips-linux-gnu-gcc -std=gnu11 -fsyntax-only -Werror " +
                                      source + " 2>&1 || true");
}

struct TypeCase {
    TypeH type;
    // Null and empty differ: int gives "int" for null but "int " for an empty declarator. A
    // declarator that brings its own leading space gets no second one, so " x" gives "int x".
    const char* declarator;
    // Leaves out the type in front: the function named h gives "h(int, char)" and not "int h(int,
    // char)".
    bool declarator_only;
    const char* expected;
    bool is_c; // a declaration the compiler must accept
};

TEST(DeclarationText, TypesAreDeclaredAsCWritesThem) {
    TextProgram p;
    DeclarationTable& t = p.table;
    const TypeH int_t = t.Basic(T::bt_int);
    const TypeH char_t = t.Basic(T::bt_char);
    // The second argument is a set of qualifier bits, as the expected texts show: 0x01 writes
    // const, 0x02 volatile, 0x03 both, and 0x10 restrict.
    const TypeH const_char = t.Qualified(T::bt_char, 0x01);
    const TypeH function = t.Function(int_t, {int_t, char_t});
    // Two types share the name tag. This one has size 0 and no members flagged, and is expected
    // with "undefined" in front; the next has 4 bytes and members, and is written as plain "struct
    // tag".
    const TypeH undefined = t.Tagged(T::bt_SUC, "tag", 0);
    const TypeH defined = t.Tagged(T::bt_SUC, "tag", 4);
    t.Record(defined).has_members = true;
    const TypeH union_t = t.Tagged(T::bt_SUC, "pair", 4, true);
    t.Record(union_t).has_members = true;
    // No members are flagged for the enum, yet it is expected without "undefined", unlike the
    // struct above.
    const TypeH colour = t.Tagged(T::bt_enum, "colour", 4);
    // An array of pointers needs no parentheses, "int *a[3]", while a pointer to an array does,
    // "int (*a2)[3]", because [] binds tighter than *.
    const TypeH array3 = t.Array(t.Pointer(int_t), 3);
    const TypeH void_t = t.Basic(T::bt_void);
    const TypeH function_ptr_returning = t.Function(t.Pointer(char_t), {int_t});
    // Six bits are set and six words expected, so this case also fixes the order in which the
    // qualifiers are written.
    const TypeH all_words = t.Qualified(T::bt_int, 0x3f);
    const TypeH volatile_int = t.Qualified(T::bt_int, 0x02);
    const TypeH restricted = t.QualifiedPointer(int_t, 0x10);
    // The owner is the table's own, but no type was made under this number. The marker is expected
    // alone, without the declarator "b".
    const TypeH bad(DeclarationTable::kOwner, 0xdead00);
    // Nested types can be read from the outside in. For an array of two pointers to function,
    // table becomes table[2], then *table[2], then (*table[2])(int, char), and the result type int
    // goes in front. An array of arrays writes the outer bound first, so five arrays of two chars
    // give grid[5][2].
    const TypeCase cases[] = {
        {t.Pointer(const_char), "p", false, "const char *p", true},
        {t.QualifiedPointer(char_t, 0x01), "p2", false, "char *const p2", true},
        {t.QualifiedPointer(char_t, 0x01), nullptr, false, "char *const", false},
        {t.Pointer(t.QualifiedPointer(char_t, 0x03)), nullptr, false, "char *const volatile *",
         false},
        {t.Pointer(t.Function(int_t, {t.QualifiedPointer(char_t, 0x01)})), "fq", false,
         "int (*fq)(char *const)", true},
        {t.Pointer(function), "fp", false, "int (*fp)(int, char)", true},
        {array3, "a", false, "int *a[3]", true},
        {t.Pointer(t.Array(int_t, 3)), "a2", false, "int (*a2)[3]", true},
        {t.Array(int_t, 0), "a3", false, "int a3[]", true},
        {t.Array(t.Array(char_t, 2), 5), "grid", false, "char grid[5][2]", true},
        {t.Array(t.Pointer(function), 2), "table", false, "int (*table[2])(int, char)", true},
        {t.Pointer(t.Pointer(volatile_int)), "pp", false, "volatile int **pp", true},
        {function_ptr_returning, "g", false, "char *g(int)", true},
        {function, "h", true, "h(int, char)", false},
        {t.Function(void_t, {}), "v", false, "void v()", true},
        {t.Function(int_t, {int_t, t.Qualified(T::bt_ellipsis, 0)}), "vararg", false,
         "int vararg(int, ...)", true},
        {restricted, "rp", false, "int *restrict rp", true},
        {t.Reference(int_t, 4), "r", false, "int __A0 &r", false},
        {t.Pointer(int_t, 4), "q", false, "int __A0 *q", false},
        {t.Reference(t.Basic(T::bt_int)), "lr", false, "int &lr", false},
        {undefined, "u", false, "undefined struct tag u", false},
        {defined, "s", false, "struct tag s", true},
        {union_t, "un", false, "union pair un", true},
        {colour, "c", false, "enum colour c", true},
        {int_t, " x", false, "int x", true},
        {int_t, "", false, "int ", false},
        {int_t, nullptr, false, "int", false},
        {all_words, "w", false, "const volatile _Sat circular restrict _Atomic int w", false},
        {t.Qualified(T::bt_ellipsis, 0x01), "e", false, "...", false},
        {t.Basic(T::bt_label), "l", false, "label l", false},
        {bad, "b", true, "<<bad type handle>>", false},
        {handles::NullHiTypeHandle(), nullptr, false, "<<bad type handle>>", false},
        {t.Tagged(T::bt_ptrmemb, "", 4), "m", false, "<<pointer to member>> m", false},
        {t.Qualified(T::bt_uint128, 0), "wide", false, "uint128 wide", false},
    };
    // All accepted texts share one translation unit, so a new case marked as C needs a name that
    // does not clash with the others or with the prelude.
    std::vector<std::string> compiled;
    for (const TypeCase& c : cases) {
        const std::string text = t.TypeDeclaration(c.type, CHiSymbolTable::CSizeContext::Create(t),
                                                   c.declarator, c.declarator_only);
        EXPECT_EQ(text, c.expected) << c.expected;
        // With extern the text defines nothing. A plain "int a3[]" would be a tentative definition
        // of unknown size, which draws a warning that -Werror turns into a failure.
        if (c.is_c)
            compiled.push_back("extern " + text);
    }
    EXPECT_EQ(CompilerComplaints(compiled), "");
    // The check itself rejects what is no C.
    EXPECT_NE(CompilerComplaints({"extern int (*broken"}), "");
}

TEST(DeclarationText, RValueReferencesAndTheLabelNameComeFromTheBaseTable) {
    TextProgram p;
    DeclarationTable& t = p.table;
    DeclarationTable::TypeRecord r;
    // The record is filled by hand and added with AddType; its kind alone turns the & of a
    // reference into &&.
    r.kind = T::bt_rvref;
    r.inner = t.Basic(T::bt_int);
    EXPECT_STREQ(t.TypeDeclaration(t.AddType(r), nullptr, "r", false), "int &&r");
    // These calls start from a kind and need no handle. A null name leaves no trailing space, and
    // the ellipsis drops the name it is given.
    EXPECT_STREQ(t.BasicTypeDeclaration(T::bt_uint, "n"), "unsigned int n");
    EXPECT_STREQ(t.BasicTypeDeclaration(T::bt_uint, nullptr), "unsigned int");
    EXPECT_STREQ(t.BasicTypeDeclaration(T::bt_ellipsis, "n"), "...");
}

struct SymbolCase {
    SymH symbol;
    // With from_type the parameters come from the function type, which has no names for them:
    // "void f(int, char *)". Without it they come from the parameter symbols: "void f(int a, char
    // *b)".
    bool declarator_only, from_type;
    const char* expected;
    bool is_c;
};

TEST(DeclarationText, SymbolsAreDeclaredByKind) {
    TextProgram p;
    DeclarationTable& t = p.table;
    const TypeH int_t = t.Basic(T::bt_int);
    const TypeH char_p = t.Pointer(t.Basic(T::bt_char));
    const TypeH uchar = t.Basic(T::bt_uchar);
    // The parameter symbols have the same types as the function type below, so the two ways of
    // writing f differ in the names alone.
    const SymH a = t.Symbol(T::sk_parm, "a", int_t);
    const SymH b = t.Symbol(T::sk_parm, "b", char_p);
    DeclarationTable::SymRecord f = DeclarationTable::SymbolRecord(
        T::sk_func, "f", t.Function(t.Basic(T::bt_void), {int_t, char_p}));
    f.parameters = {a, b};
    const SymH function = t.AddSymbol(f);
    // A copy of f whose name starts with a star. The name is expected in parentheses, "(*fs)(int
    // a, char *b)", since a bare star would read as part of the result type.
    DeclarationTable::SymRecord fs = f;
    fs.name = "*fs";
    const SymH star_function = t.AddSymbol(fs);
    // Neither this record nor the next is given a type. The unnamed variable ends in the bad-type
    // marker, while the namespace flag is enough for "namespace ns".
    DeclarationTable::SymRecord unnamed;
    unnamed.has_name = false;
    unnamed.kind = T::sk_var;
    DeclarationTable::SymRecord space;
    space.kind = T::sk_var;
    space.name = "ns";
    space.is_namespace = true;
    const SymH tag = t.Symbol(T::sk_tag, "tag", t.Tagged(T::bt_SUC, "tag", 4));
    // TypeHandle leads back to the type made inside the call above, so that its record can be
    // flagged as having members.
    t.Record(t.TypeHandle(tag)).has_members = true;
    // The cast makes a kind for which there is no declaration text. The marker includes the name
    // if the record has one and leaves it out if has_name is false.
    DeclarationTable::SymRecord odd =
        DeclarationTable::SymbolRecord(static_cast<T::SymbolKind>(9), "odd", int_t);
    DeclarationTable::SymRecord odd_unnamed = odd;
    odd_unnamed.has_name = false;
    const SymbolCase cases[] = {
        {t.Symbol(T::sk_typedef, "uchar_t", uchar), false, true, "typedef unsigned char uchar_t",
         true},
        {function, true, false, "f(int a, char *b)", false},
        {function, false, false, "void f(int a, char *b)", true},
        {function, false, true, "void f(int, char *)", true},
        {function, true, true, "f(int, char *)", false},
        {star_function, true, false, "(*fs)(int a, char *b)", false},
        {t.Symbol(T::sk_var, "count", int_t), false, true, "int count", true},
        {t.Symbol(T::sk_const, "limit", t.Qualified(T::bt_int, 1)), false, true, "const int limit",
         true},
        {tag, false, true, "struct tag", true},
        {t.AddSymbol(unnamed), false, true, "<<bad type handle>>", false},
        {t.Symbol(T::sk_var, "lost", TypeH()), false, true, "<<bad type handle for lost>>", false},
        {t.AddSymbol(space), false, true, "namespace ns", false},
        {t.AddSymbol(odd), false, true, "<<unknown symbol kind for odd>>", false},
        {t.AddSymbol(odd_unnamed), false, true, "<<unknown symbol kind>>", false},
        {handles::NullHiSymHandle(), false, true, "<<bad symbol handle>>", false},
    };
    std::vector<std::string> compiled;
    for (const SymbolCase& c : cases) {
        const std::string text = t.SymbolDeclaration(
            c.symbol, CHiSymbolTable::CSizeContext::Create(t), c.declarator_only, c.from_type);
        EXPECT_EQ(text, c.expected) << c.expected;
        // C does not allow extern together with typedef, and "extern struct tag" declares no
        // object and draws a warning that -Werror makes fatal. Texts that begin with "typedef " or
        // with an s therefore go in unchanged.
        if (c.is_c)
            compiled.push_back(
                text.compare(0, 8, "typedef ") == 0 || text[0] == 's' ? text : "extern " + text);
    }
    EXPECT_EQ(CompilerComplaints(compiled), "");
}

TEST(DeclarationText, ChainsThatLeadBackToThemselvesEndInAMarker) {
    TextProgram p;
    DeclarationTable& t = p.table;
    // A pointer to itself, and two pointers to each other, as damaged debug information can
    // describe them.
    const TypeH self = t.QualifiedPointer(TypeH(), 0);
    t.Record(self).inner = self;
    const TypeH first = t.QualifiedPointer(TypeH(), 0);
    const TypeH second = t.QualifiedPointer(first, 0);
    t.Record(first).inner = second;
    // Puts the loop beneath an array and a function, so that it is also reached through other
    // kinds of type.
    const TypeH array_of_self = t.Array(self, 2);
    const TypeH function_of_self = t.Function(self, {self});
    // A function that takes itself twice: the work would double at every level.
    const TypeH doubling = t.Function(t.Basic(CHiSymbolTableTypes::bt_int), {});
    t.Record(doubling).parameters = {doubling, doubling};
    for (const TypeH& type : {self, first, array_of_self, function_of_self, doubling}) {
        const std::string text = t.TypeDeclaration(type, nullptr, "x", false);
        EXPECT_NE(text.find(CHiSymbolTable::kTooDeepText), std::string::npos) << text;
        // A limit on depth alone would not bound the doubling function: two branches a level make
        // over a million pieces after 20 levels. This check holds the whole text to a size.
        EXPECT_LT(text.size(), 4000000u);
    }
    const SymH symbol = t.Symbol(T::sk_typedef, "loop", self);
    const std::string text = t.SymbolDeclaration(symbol, nullptr, false, true);
    // The marker replaces only the endless part; the declaration still starts as a typedef.
    EXPECT_EQ(text.compare(0, 8, "typedef "), 0);
    EXPECT_NE(text.find(CHiSymbolTable::kTooDeepText), std::string::npos);
}

} // namespace
