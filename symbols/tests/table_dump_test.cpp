/*
 * Checks the text that a symbol table's dump functions write for types, symbols and scopes, and
 * that they finish on data that refers to itself. Each test builds a program with an empty table,
 * fills in records by hand, prints into a string stream and compares the result with text built
 * from the same handles. Whether the file is interactive matters throughout: a file that is not
 * writes a repeated element as "visited", so tests that dump an element twice in full use an
 * interactive one. Some tests also read the addresses the table was asked about, which shows how
 * the dump stepped.
 */
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/section_table.h"
#include "symbols/symbol_table_maker.h"
#include "symbols/tests/support/declaration_table.h"

namespace {

using symbols::CHiSymbolTable;
using symbols_test::DeclarationTable;
using TypeH = handles::HiTypeHandle;
using SymH = handles::HiSymHandle;
using ScopeH = handles::HiScopeHandle;
using T = CHiSymbolTableTypes;
// All ones, passed where a test gives the dump no particular address; as the selecting bits of a
// scope dump it turns every part on.
constexpr std::uint64_t kNone = ~std::uint64_t(0);

// The members are built in the order declared, and each needs the one before: the multiplexer
// takes the manager's address and the table takes the multiplexer. Reordering them would hand over
// objects not yet built.
struct DumpProgram {
    explicit DumpProgram(bool interactive)
        : mux(CObjFileMux::Create(&manager, 0, 1)), table(mux.get()) {
        mux->SetInteractive(interactive);
    }
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    DeclarationTable table;
};

// Prints a handle with its own stream operator, so the expected texts do not depend on how handles
// are written.
template <class H>
std::string Text(const H& h) {
    std::ostringstream out;
    out << h;
    return out.str();
}

// A new stream for each call keeps dumps apart, but what the table remembers as visited carries
// over from call to call.
std::string TypeDump(DeclarationTable& t, const TypeH& type, bool detail) {
    std::ostringstream out;
    t.PrintType(out, type, detail, kNone);
    return out.str();
}

std::size_t Occurrences(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    // Moves on by one character, not by the length of the word, so overlapping matches count too.
    for (std::size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1))
        ++n;
    return n;
}

TEST(TableDump, TypesAreDumpedByKind) {
    // Interactive, because int is dumped again and again, alone and inside other types, and must
    // appear in full each time.
    DumpProgram p(true);
    DeclarationTable& t = p.table;
    const TypeH int_t = t.Basic(T::bt_int);
    const TypeH char_t = t.Basic(T::bt_char);
    // The store's types answer an empty tag name, which the dump writes.
    const std::string i = "type(" + Text(int_t) + ")() int <sz:4>";
    const std::string c = "type(" + Text(char_t) + ")() char <sz:1>";
    const TypeH ptr = t.Pointer(int_t);
    const TypeH array = t.Array(int_t, 3);
    const TypeH function = t.Function(int_t, {int_t, char_t});
    const TypeH no_parameters = t.Function(int_t, {});
    const TypeH qualified = t.Qualified(T::bt_uint, 0x03);
    const TypeH colour = t.Tagged(T::bt_enum, "colour", 4);
    const TypeH undefined = t.Tagged(T::bt_SUC, "tag", 0);
    const TypeH fixed = t.Qualified(T::bt_fract, 0);
    const TypeH accum = t.Qualified(T::bt_ulaccum, 0);
    // The pointer's text contains its address space, so the expected word is taken from that
    // type's own stream operator.
    std::ostringstream space;
    space << static_cast<AddressSpace>(0);
    const struct {
        TypeH type;
        bool detail;
        std::string expected;
    } cases[] = {
        {int_t, true, i},
        {int_t, false, "type(" + Text(int_t) + ")() int"},
        {ptr, true, "type(" + Text(ptr) + ")() ptr[" + space.str() + "] <sz:4> to " + i},
        {array, true, "type(" + Text(array) + ")array <sz:12> [3] of " + i},
        {array, false, "type(" + Text(array) + ")array of type(" + Text(int_t) + ")() int"},
        {function, true, "type(" + Text(function) + ")func(No:2" + i + ", " + c + "\n) : " + i},
        {no_parameters, true, "type(" + Text(no_parameters) + ")func(?   ) : " + i},
        {qualified, true, "type(" + Text(qualified) + ") const  volatile uint <sz:4>"},
        {colour, false, "type(" + Text(colour) + ")(colour) enum colour"},
        {undefined, true, "type(" + Text(undefined) + ")(tag)    undefined struct"},
        {undefined, false, "type(" + Text(undefined) + ")(tag) "},
        {fixed, true, "type(" + Text(fixed) + ")fixed <sz:2>"},
        {accum, false, "type(" + Text(accum) + ")ulaccum"},
        {handles::NullHiTypeHandle(), true, "   <bad type>"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TypeDump(t, c.type, c.detail), c.expected) << c.expected;
        // The manipulator writes the same dump.
        std::ostringstream manipulated;
        manipulated << t.TypeDump(c.type, c.detail, kNone);
        EXPECT_EQ(manipulated.str(), c.expected);
    }
}

TEST(TableDump, StructuresListTheirMembersTheFirstTimeTheyAreMet) {
    DumpProgram p(true);
    DeclarationTable& t = p.table;
    // Made with Qualified rather than Basic, so its text has no empty pair of brackets before the
    // name.
    const TypeH int_t = t.Qualified(T::bt_int, 0);
    const TypeH point = t.Tagged(T::bt_SUC, "point", 8);
    const SymH x = t.Symbol(T::sk_SUC_memb, "x", int_t);
    // The flag and the list are set separately in the record; the expected text needs both the
    // member section and its one entry.
    t.Record(point).has_members = true;
    t.Record(point).members = {x};
    const std::string i = "type(" + Text(int_t) + ")int <sz:4>";
    const std::string head = "type(" + Text(point) + ")(point)    struct point";
    // Level 1 for the structure, 2 for the member's symbol dump, 3 for the member's type.
    EXPECT_EQ(TypeDump(t, point, true), head + " <sz:8> \n   {Bases:0\n   }\n   {Membs:1\n(" +
                                            Text(x) + ")      x  SUC_memb " + i +
                                            " <int x> int x\n   }");
    // The structure's members are listed once in the process, even in an interactive file.
    EXPECT_EQ(TypeDump(t, point, true), head);
}

TEST(TableDump, EnumerationsListTheirEnumeratorsWithTheirValues) {
    DumpProgram p(true);
    DeclarationTable& t = p.table;
    const TypeH int_t = t.Qualified(T::bt_int, 0);
    const TypeH colour = t.Tagged(T::bt_enum, "colour", 4);
    DeclarationTable::SymRecord r = DeclarationTable::SymbolRecord(T::sk_enum_memb, "red", int_t);
    // The value 5 is expected as eight hexadecimal digits, once on the enumerator's own line and
    // once more on the line of the look-up by value.
    r.value = DeclarationTable::Literal(CObjFileExpr::ok_literal32s, 5);
    const SymH red = t.AddSymbol(r);
    t.Record(colour).members = {red};
    const std::string member = "(" + Text(red) + ")      red enum_memb  type(" + Text(int_t) +
                               ")int <sz:4>      enumval=00000005 <int red>";
    // The table names no enumerator by value, so the look-up by value dumps a bad symbol.
    EXPECT_EQ(TypeDump(t, colour, true),
              "type(" + Text(colour) + ")(colour) enum colour <sz:4> \n   {No:1\n   " + member +
                  "\n   enumval=00000005       bad symbol\n   }");
}

TEST(TableDump, SymbolsAreDumpedOnceUnlessTheFileIsInteractive) {
    // Each round has a table of its own, so nothing visited in one can affect the other.
    for (const bool interactive : {false, true}) {
        DumpProgram p(interactive);
        DeclarationTable& t = p.table;
        const TypeH type = t.Qualified(T::bt_int, 0);
        const SymH count = t.Symbol(T::sk_var, "count", type);
        std::ostringstream first, second;
        t.Print(first, count, kNone, kNone);
        t.Print(second, count, kNone, kNone);
        const std::string full = "(" + Text(count) + ")   count(count)  var type(" + Text(type) +
                                 ")int <sz:4> <int count>";
        EXPECT_EQ(first.str(), full);
        EXPECT_EQ(second.str(), interactive ? full : "(" + Text(count) + ") visited");
        // A type met again is "visited" in the same way.
        EXPECT_EQ(TypeDump(t, type, true) == "type(" + Text(type) + ") visited", !interactive);
    }
}

// A function scope with two symbols and an enclosed block, each symbol enclosed by the
// function scope itself.
struct FunctionScope {
    explicit FunctionScope(DeclarationTable& t) {
        // Both scopes must exist before they can be linked. The link is set in both directions
        // because the dump goes inward by the children and outward by the outer scope.
        inner = t.AddScope(T::sc_block, 0x1004, 0x1008);
        scope = t.AddScope(T::sc_func, 0x1000, 0x1010);
        t.Record(scope).children = {inner};
        t.Record(inner).outer = scope;
        for (const char* name : {"alpha", "beta"}) {
            DeclarationTable::SymRecord r =
                DeclarationTable::SymbolRecord(T::sk_var, name, t.Basic(T::bt_int));
            r.enclosing = scope;
            t.Record(scope).symbols.push_back(t.AddSymbol(r));
        }
        // The function's symbol and its scope point to each other, so a dump can start from
        // either: the scope's header takes its name from the symbol, and the symbol's dump goes on
        // into the scope.
        DeclarationTable::SymRecord r =
            DeclarationTable::SymbolRecord(T::sk_func, "f", t.Function(t.Basic(T::bt_void), {}));
        r.scope = scope;
        t.Record(scope).symbol = t.AddSymbol(r);
    }
    ScopeH scope, inner;
};

TEST(TableDump, TheScopeDumpSelectsItsPartsByTheAddressBits) {
    // The address argument also selects parts: bit 16 alone gives the symbol count without the
    // symbols, bit 0 alone the enclosed scopes, 0 neither, and all ones everything.
    const struct {
        std::uint64_t v;
        bool symbols_count, symbols, enclosed;
    } cases[] = {
        {kNone, true, true, true},
        {0x00010000, true, false, false},
        {1, false, false, true},
        {0, false, false, false},
    };
    for (const auto& c : cases) {
        // Interactive: every element is dumped in full, so only the path rule keeps the dump
        // of each symbol's enclosing scope from entering the function scope again.
        DumpProgram p(true);
        DeclarationTable& t = p.table;
        const FunctionScope f(t);
        std::ostringstream out;
        t.PrintScope(out, f.scope, c.v, kNone, false);
        const std::string text = out.str();
        SCOPED_TRACE(text);
        // 6 is the length of "scope(", so this checks that the dump opens with the function
        // scope's own handle.
        EXPECT_EQ(text.compare(0, 6 + Text(f.scope).size(), "scope(" + Text(f.scope)), 0);
        EXPECT_EQ(text.find("Symbols: 2") != std::string::npos, c.symbols_count);
        EXPECT_EQ(text.find("alpha(alpha)") != std::string::npos, c.symbols);
        EXPECT_EQ(text.find("beta(beta)") != std::string::npos, c.symbols);
        // The closing bracket is part of the search text, so a longer handle that begins with the
        // same characters does not match.
        EXPECT_EQ(text.find("scope(" + Text(f.inner) + ")") != std::string::npos, c.enclosed);
        // The enclosing scope of each listed symbol is the one on the path: not entered.
        EXPECT_EQ(Occurrences(text, "scope(" + Text(f.scope) + ") visited"), c.symbols ? 2u : 0u);
    }
}

TEST(TableDump, ScopeChainsThatLoopEnd) {
    DumpProgram p(true);
    DeclarationTable& t = p.table;
    // Two block scopes that enclose each other, and a namespace symbol whose outward chain
    // goes round them.
    const ScopeH a = t.AddScope(T::sc_block, 0x100, 0x104);
    const ScopeH b = t.AddScope(T::sc_block, 0x100, 0x104);
    // Each scope is the child of the other as well as its outer scope, so both the inward and the
    // outward walk would go round for ever without a stop.
    t.Record(a).children = {b};
    t.Record(a).outer = b;
    t.Record(b).children = {a};
    t.Record(b).outer = a;
    std::ostringstream scopes;
    t.PrintScope(scopes, a, 1, kNone, false);
    // The walk goes from a to b and back to a, where it writes "visited" and turns round, hence
    // exactly one.
    EXPECT_EQ(Occurrences(scopes.str(), "scope(" + Text(a) + ") visited"), 1u) << scopes.str();
    DeclarationTable::SymRecord ns = DeclarationTable::SymbolRecord(T::sk_var, "ns", TypeH());
    ns.is_namespace = true;
    ns.enclosing = a;
    std::ostringstream names;
    t.PrintSymbol(names, t.AddSymbol(ns), kNone, kNone);
    // The outward chain has no end of its own, so the number of block lines equals the step limit.
    // The next check shows that the dump still goes on to write the namespace.
    EXPECT_EQ(Occurrences(names.str(), "block\n"), std::size_t(symbols::kMaxScopeSteps));
    EXPECT_NE(names.str().find("<namespace ns>"), std::string::npos);
}

TEST(TableDump, SelfReferringTypesEnd) {
    for (const bool interactive : {false, true}) {
        DumpProgram p(interactive);
        DeclarationTable& t = p.table;
        const TypeH self = t.QualifiedPointer(TypeH(), 0);
        // The pointer can refer to itself only after it exists, so it is made with a null target
        // and changed here.
        t.Record(self).inner = self;
        // A function that takes itself twice: the work would double at every level.
        const TypeH doubling = t.Function(self, {});
        t.Record(doubling).parameters = {doubling, doubling};
        for (const TypeH& type : {self, doubling}) {
            const std::string text = TypeDump(t, type, true);
            // What stops the recursion depends on the file: in an interactive one nothing counts
            // as visited between dumps, so the depth limit must end it and leave its text.
            EXPECT_NE(text.find(interactive ? CHiSymbolTable::kTooDeepText : " visited"),
                      std::string::npos)
                << text.substr(0, 200);
        }
    }
}

TEST(TableDump, RegisterSamplesFallAtQuartersOfTheFunction) {
    const struct {
        std::uint64_t length;
        // The offsets agree with a step of a quarter of the length, rounded down but at least 1.
        // Length 10 gives step 2 and five samples, because 8 is still inside; length 2 would give
        // step 0 and uses 1.
        std::vector<std::uint64_t> offsets;
    } cases[] = {{10, {0, 2, 4, 6, 8}}, {2, {0, 1}}, {16, {0, 4, 8, 12}}, {1, {0}}};
    for (const auto& c : cases) {
        DumpProgram p(true);
        DeclarationTable& t = p.table;
        const ScopeH scope = t.AddScope(T::sc_func, 0x4000, 0x4000 + c.length);
        // Only the start address has registers, so each later sample must report no info, which is
        // one fewer than the number of samples.
        t.registers[0x4000] = {3, 31};
        std::ostringstream out;
        t.PrintScope(out, scope, 0, kNone, false);
        std::vector<std::uint64_t> expected;
        for (const std::uint64_t offset : c.offsets)
            expected.push_back(0x4000 + offset);
        EXPECT_EQ(t.register_queries, expected);
        const std::string text = out.str();
        EXPECT_EQ(Occurrences(text, "RegistersWithLocations@ "), c.offsets.size()) << text;
        EXPECT_EQ(Occurrences(text, " no info\n"), c.offsets.size() - 1) << text;
        // Register numbers are padded to two places, so 3 has a space before it and 31 has none.
        EXPECT_NE(text.find("\t 3 \n"), std::string::npos) << text;
        EXPECT_NE(text.find("\t31 \n"), std::string::npos) << text;
    }
}

TEST(TableDump, TheSourceListingAlwaysMovesForward) {
    DumpProgram p(false);
    DeclarationTable& t = p.table;
    const ScopeH scope = t.AddScope(T::sc_block, 0x100, 0x118);
    // A good line, one that ends where it starts, one that ends below its start, and a gap.
    t.AddSource({"a.c", 1, 0x100, 0x108});
    t.AddSource({"a.c", 2, 0x108, 0x108});
    t.AddSource({"a.c", 3, 0x10c, 0x0f0});
    std::ostringstream out;
    t.PrintScope(out, scope, 0, kNone, false);
    const std::vector<std::uint64_t> expected = {0x100, 0x108, 0x10c, 0x110, 0x114};
    // The queries are compared as well as the text, since a repeated or skipped address shows up
    // here directly.
    EXPECT_EQ(t.source_queries, expected);
    const std::string text = out.str();
    EXPECT_EQ(Occurrences(text, "\t<bad source>"), 2u) << text;
    EXPECT_NE(text.find("\t00000100 a.c[1, 0x00000100] start:0x00000100 end:0x00000108\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("startline: 10\tendline: 20"), std::string::npos) << text;
}

TEST(TableDump, AFunctionDumpsItsRangeReturnTypeAndScope) {
    DumpProgram p(true);
    DeclarationTable& t = p.table;
    const FunctionScope f(t);
    const SymH function = t.SymHandle(f.scope);
    std::ostringstream out;
    t.PrintSymbol(out, function, kNone, kNone);
    const std::string text = out.str();
    const TypeH void_t = t.ReturnTypeHandle(function);
    // Found at position 0, so nothing may come before the symbol's line. The start and end are
    // those of the function's scope, 0x1000 and 0x1010.
    EXPECT_EQ(text.find("(" + Text(function) +
                        ")   f(f) <sz:0004>  func (No:0 start:00001000 "
                        "end:00001010) returning type(" +
                        Text(void_t) + ")() void"),
              0u)
        << text;
    // The function's scope follows, its symbols and enclosed scopes included.
    EXPECT_NE(text.find("\nscope(" + Text(f.scope) + ")Scope: func     f\tstart: 0x00001000"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Symbols: 2"), std::string::npos) << text;
    const std::string tail = " <void f()>";
    // The declaration must be the very last text, after the whole scope dump, so the end of the
    // string is compared rather than searched.
    EXPECT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0) << text;
}

TEST(TableDump, ScopeHeadersWriteKindNameAndRange) {
    DumpProgram p(true);
    DeclarationTable& t = p.table;
    DeclarationTable::ScopeRecord c;
    c.kind = T::sc_class;
    c.type = t.Tagged(T::bt_SUC, "point", 16);
    c.end = 16;
    DeclarationTable::ScopeRecord file;
    file.kind = T::sc_file;
    file.file = "main.c";
    const FunctionScope f(t);
    // The scope still refers to the symbol named f when it was built; the header must show the new
    // name, which proves it is read from the symbol at the time of printing.
    t.Record(t.SymHandle(f.scope)).name = "main";
    const struct {
        ScopeH scope;
        std::string expected;
        bool range;
    } cases[] = {
        {t.AddScope(c), "Scope: class    point\tsize: 0x00000010", false},
        {t.AddScope(file), "Scope: file     main.c", false},
        {f.scope, "Scope: func     main\tstart: 0x00001000\tend: 0x00001010", true},
        {f.inner, "Scope: block    start: 0x00001004\tend: 0x00001008", true},
    };
    for (const auto& k : cases) {
        std::ostringstream out;
        // Set to false for each case, so a true value can come only from this call. Function and
        // block scopes report an address range; the class writes a size and the file only its
        // name.
        bool range = false;
        t.PrintScopeHeader(out, k.scope, "", range, false);
        EXPECT_EQ(out.str(), k.expected);
        EXPECT_EQ(range, k.range) << k.expected;
    }
}

} // namespace
