// Qualified names ("ns::x", "Class::member", "::x", "\"file.c\"::x", "x@address") looked up over
// the DWARF fixtures, against the addresses gdb-multiarch prints for the same names in the same
// programs (its file qualifier written 'file.c'::x), and against the ELF symbol table (nm) for
// the addresses of the low-level symbols.

#include "expr/context/expression_context.h"
#include "expr/names/name_lookup.h"
#include "expr/structs/qualified_name.h"
#include "expr/values/tests/support_fixture.h"
#include "symbols/dwarf/tests/support/fixture_programs.h"
#include "symbols/lo_symbol_table.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace expr_names;

// gdb's address of each expression ("&" of it), in C++ mode; none where gdb finds no symbol.
std::map<std::string, std::optional<std::uint64_t>>
GdbAddresses(const std::string& elf, const std::vector<std::string>& expressions) {
    // Named for this process: other trees may run the same test at the same time.
    const std::string script =
        ::testing::TempDir() + "qualified_names_gdb_" + std::to_string(::getpid()) + ".py";
    {
        std::ofstream out(script);
        out << "import gdb\n";
        out << "gdb.execute('set language c++')\n";
        out << "for e in [";
        for (const std::string& e : expressions)
            out << "r\"\"\"" << e << "\"\"\",";
        out << "]:\n";
        // A member function's address is that of its value (no pointer to member).
        out << "    try:\n";
        out << "        v = gdb.parse_and_eval(e)\n";
        out << "        a = v.address if v.type.code in (gdb.TYPE_CODE_FUNC, gdb.TYPE_CODE_METHOD) "
               "else gdb.parse_and_eval('&' + e)\n";
        out << "        print('ROW %d %s' % (int(a), e))\n";
        out << "    except Exception:\n";
        out << "        print('ROW none %s' % e)\n";
    }
    std::istringstream lines(dwarf_testing::CommandOutput(
        std::string(XQ_GDB) + " -batch -nx -ex 'file " + elf + "' -x " + script));
    std::remove(script.c_str());
    std::map<std::string, std::optional<std::uint64_t>> answers;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("ROW ", 0) != 0)
            continue;
        const std::size_t blank = line.find(' ', 4);
        const std::string value = line.substr(4, blank - 4);
        const std::string expression = line.substr(blank + 1);
        answers[expression] =
            value == "none" ? std::nullopt : std::optional<std::uint64_t>(std::stoull(value));
    }
    return answers;
}

// nm's address of a symbol of the ELF symbol table.
std::optional<std::uint64_t> NmAddress(const std::string& elf, const std::string& name) {
    std::istringstream lines(dwarf_testing::CommandOutput(std::string(XQ_MIPS_NM) + " " + elf));
    std::string address, type, symbol;
    while (lines >> address >> type >> symbol)
        if (symbol == name)
            return std::stoull(address, nullptr, 16);
    return std::nullopt;
}

struct LookupOnFixture : expr_test::FixtureThread {
    explicit LookupOnFixture(const std::string& name, std::uint32_t kind)
        : LookupOnFixture(kind, expr_test::FixtureProgram(name)) {}
    LookupOnFixture(std::uint32_t kind, const std::string& program)
        : FixtureThread(program, kind), lookup(&thread, *context, false) {}

    // The address of what the qualified name resolves to; none when it does not resolve.
    std::optional<std::uint64_t> Resolve(const std::string& text) {
        std::string changed = text;
        CGenericSymHandle symbol(context, ProgramFileContext::kHiTableKind);
        CGenericScopeHandle scope(context, ProgramFileContext::kHiTableKind);
        if (!SplitQualifiedName(lookup, thread, changed, symbol, scope, nullptr,
                                kQualifiedWantedClass))
            return std::nullopt;
        if (symbol.InHighLevelTable())
            return Table()->LabelAddr(symbol.high).value;
        for (const auto& [table, kind] : context->LoSymbolTables())
            if (table != nullptr && kind == symbol.kind)
                return table->LabelAddr(symbol.low).value;
        return std::nullopt;
    }

    NameLookup lookup;
};

struct Row {
    // Where the lookup follows its own rule rather than gdb's: the expected outcome.
    enum Rule { likeGdb, notFound, likeGdbRow };
    Row(std::string text, std::string gdbText = "", Rule rule = likeGdb, std::string gdbRowOf = "")
        : text(std::move(text)), gdbText(std::move(gdbText)), rule(rule),
          gdbRowOf(std::move(gdbRowOf)) {}
    // The name as the evaluator reads it, and as gdb does (the same when empty).
    std::string text;
    std::string gdbText;
    Rule rule;
    std::string gdbRowOf;
};

void CheckRows(const std::string& fixture, std::uint32_t kind, const std::vector<Row>& rows) {
    LookupOnFixture f(fixture, kind);
    ASSERT_TRUE(f.loaded) << fixture;
    std::vector<std::string> asked;
    for (const Row& row : rows)
        asked.push_back(row.gdbText.empty() ? row.text : row.gdbText);
    const auto gdb = GdbAddresses(f.context->ProgramFileName(), asked);
    ASSERT_EQ(gdb.size(), asked.size()) << "gdb answered every row of " << fixture;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        const std::optional<std::uint64_t> ours = f.Resolve(row.text);
        switch (row.rule) {
        case Row::likeGdb:
            EXPECT_EQ(ours, gdb.at(asked[i])) << fixture << ": " << row.text;
            break;
        case Row::likeGdbRow:
            ASSERT_TRUE(gdb.at(row.gdbRowOf).has_value()) << row.gdbRowOf;
            EXPECT_EQ(ours, gdb.at(row.gdbRowOf)) << fixture << ": " << row.text;
            break;
        case Row::notFound:
            EXPECT_EQ(ours, std::nullopt) << fixture << ": " << row.text;
            break;
        }
    }
}

TEST(QualifiedNameLookup, NamespacesClassesAndFilesOfTheCxxFixturesAsGdbFindsThem) {
    const std::vector<Row> rows = {
        {"a::b::counter"},
        {"a::C::s"},
        {"a::b::f"},
        {"a::b::g"},
        {"a::C::twice"},
        // Partial qualifiers and unknown members: gdb finds nothing either.
        {"b::counter"},
        {"C::s"},
        {"a::b::nothing"},
        {"a::x::counter"},
        // A leading "::" without a selected frame: the scoped lookup of two or more components.
        {"::a::b::counter"},
        {"\"ns_first.cpp\"::a::C::s", "'ns_first.cpp'::a::C::s"},
        {"\"ns_second.cpp\"::a::b::counter", "'ns_second.cpp'::a::b::counter"},
        // The file qualifier names the unit that defines the symbol; gdb also takes the global
        // of another unit, this lookup does not.
        {"\"ns_second.cpp\"::a::C::s", "'ns_second.cpp'::a::C::s", Row::notFound},
        // An address restriction: the symbol at that address only.
        {"a::b::counter@0x1", "", Row::notFound},
    };
    CheckRows("cxx_ns_be_dwarf4", TargetAddress::kind_32, rows);
    CheckRows("cxx_ns_el64_dwarf5", TargetAddress::kind_64, rows);

    CheckRows("cxx_be_dwarf4", TargetAddress::kind_32,
              {{"geometry::Shape::count"},
               {"geometry::Shape::Sides"},
               {"Shape::count"},
               {"geometry::Square::count", "", Row::notFound}});

    // A data member, found through its class and the namespaces around it.
    LookupOnFixture f("cxx_be_dwarf4", TargetAddress::kind_32);
    ASSERT_TRUE(f.loaded);
    for (const char* text : {"geometry::detail::Tagged::kind", "geometry::Shape::sides_"}) {
        std::string changed = text;
        CGenericSymHandle symbol(f.context, ProgramFileContext::kHiTableKind);
        CGenericScopeHandle scope(f.context, ProgramFileContext::kHiTableKind);
        ASSERT_TRUE(SplitQualifiedName(f.lookup, f.thread, changed, symbol, scope, nullptr,
                                       kQualifiedWantedClass))
            << text;
        EXPECT_EQ(f.Table()->Kind(symbol.high), symbols::CHiSymbolTable::sk_SUC_memb) << text;
        const std::string name = text;
        EXPECT_EQ(f.Table()->Name(symbol.high), name.substr(name.rfind(':') + 1)) << text;
    }
    for (const char* text :
         {"geometry::Tagged::kind", "detail::Tagged::kind", "geometry::detail::Tagged::nothing"}) {
        EXPECT_EQ(f.Resolve(text), std::nullopt) << text;
    }
}

// The names gdb's "info scope" lists for the function.
std::vector<std::string> GdbScopeNames(const std::string& elf, const std::string& function) {
    std::istringstream lines(dwarf_testing::CommandOutput(
        std::string(XQ_GDB) + " -batch -nx -ex 'file " + elf +
        "' -ex 'set language c++' -ex 'info scope " + function + "' 2>&1"));
    std::vector<std::string> names;
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("Symbol ", 0) == 0)
            names.push_back(line.substr(7, line.find(' ', 7) - 7));
    return names;
}

TEST(QualifiedNameLookup, TheScopeOfAFunctionFoundHoldsWhatGdbListsInIt) {
    for (const char* fixture : {"cxx_ns_be_dwarf4", "cxx_ns_el64_dwarf5"}) {
        LookupOnFixture f(fixture, std::string(fixture).find("64") != std::string::npos
                                       ? TargetAddress::kind_64
                                       : TargetAddress::kind_32);
        ASSERT_TRUE(f.loaded);
        for (const char* function : {"a::b::f", "a::b::g", "a::C::twice"}) {
            std::string text = function;
            CGenericSymHandle symbol(f.context, ProgramFileContext::kHiTableKind);
            CGenericScopeHandle scope(f.context, ProgramFileContext::kHiTableKind);
            ASSERT_TRUE(SplitQualifiedName(f.lookup, f.thread, text, symbol, scope, nullptr,
                                           kQualifiedWantedClass))
                << function;
            symbols::CHiSymbolTable& table = *f.Table();
            std::vector<std::string> ours;
            handles::HiSymListHandle list = table.ScopeSymsHandle(scope.high);
            for (int i = 0, n = table.IsABadHandle(list) ? 0 : table.Count(list); i < n; ++i)
                ours.push_back(table.Name(table.NextSymHandle(list)));
            const std::vector<std::string> gdb =
                GdbScopeNames(f.context->ProgramFileName(), function);
            ASSERT_FALSE(gdb.empty()) << function;
            EXPECT_EQ(ours, gdb) << fixture << " " << function;
        }
    }
}

TEST(QualifiedNameLookup, AddressRestrictionsAgainstGdbAndTheElfSymbols) {
    LookupOnFixture f("cxx_ns_be_dwarf4", TargetAddress::kind_32);
    ASSERT_TRUE(f.loaded);
    const auto gdb = GdbAddresses(f.context->ProgramFileName(), {"a::b::counter", "a::C::s"});
    ASSERT_TRUE(gdb.at("a::b::counter").has_value());
    char text[64];
    std::snprintf(text, sizeof text, "a::b::counter@0x%llx",
                  static_cast<unsigned long long>(*gdb.at("a::b::counter")));
    EXPECT_EQ(f.Resolve(text), gdb.at("a::b::counter"));
    std::snprintf(text, sizeof text, "a::b::counter@0x%llx",
                  static_cast<unsigned long long>(*gdb.at("a::C::s")));
    EXPECT_EQ(f.Resolve(text), std::nullopt) << "the address of another symbol";

    // A name the debug information lacks is found among the ELF symbols by its address.
    LookupOnFixture c("c_be_dwarf2_O0", TargetAddress::kind_32);
    ASSERT_TRUE(c.loaded);
    const std::string elf = c.context->ProgramFileName();
    for (const char* name : {"_end", "_fdata", "__bss_start"}) {
        const std::optional<std::uint64_t> nm = NmAddress(elf, name);
        ASSERT_TRUE(nm.has_value()) << name;
        std::snprintf(text, sizeof text, "%s@%llu", name, static_cast<unsigned long long>(*nm));
        EXPECT_EQ(c.Resolve(text), nm) << text;
        std::snprintf(text, sizeof text, "%s@%llu", name, static_cast<unsigned long long>(*nm + 4));
        EXPECT_EQ(c.Resolve(text), std::nullopt) << text;
        EXPECT_EQ(c.Resolve(std::string("\"shapes.c\"::") + name), std::nullopt) << name;
    }
}

TEST(QualifiedNameLookup, FileQualifiedNamesOfTheCFixture) {
    CheckRows("c_be_dwarf2_O0", TargetAddress::kind_32,
              {{"\"shapes.c\"::counter", "'shapes.c'::counter"},
               {"\"shapes.c\"::grid", "'shapes.c'::grid"},
               {"\"shapes.c\"::area_d", "'shapes.c'::area_d"},
               {"\"shapes.c\"::nothing", "'shapes.c'::nothing"},
               // The file name is compared without regard to case (gdb knows no such file).
               {"\"SHAPES.C\"::counter", "", Row::likeGdbRow, "'shapes.c'::counter"},
               // Only the unit that defines the symbol qualifies it (gdb takes the global).
               {"\"point_a.c\"::counter", "", Row::notFound},
               // Two quote characters only: the global scope alone is searched, as for a name
               // with a leading "::".
               {"\"\"::counter", "", Row::likeGdbRow, "'shapes.c'::counter"}});
}

// Operator functions, members and free, by the spellings the tokenizer reads (with or without a
// blank after "operator", blanks around "::"), against gdb's addresses of the same functions:
// through the evaluator's "&" and, for the qualified names, the qualified lookup. The spellings
// the tokenizer does not take (a blank inside "[]", a conversion function's type name) are
// refused, where gdb takes them.
TEST(QualifiedNameLookup, OperatorFunctionsAsGdbFindsThem) {
    const std::string program = std::string(XQ_EXPR_CPP_FIXTURES) + "be_dwarf4.elf";
    LookupOnFixture f(TargetAddress::kind_32, program);
    ASSERT_TRUE(f.loaded);
    enum Check { likeGdb, refused, notAsked };
    struct OperatorRow {
        // Ours, and gdb's spelling of the same name.
        std::string ours;
        std::string gdb;
        // The evaluator's "&" of it, and the qualified lookup.
        Check evaluation;
        Check lookup;
    };
    // The functions returning a reference or nothing are only looked up: the evaluator types a
    // function symbol by its return type. The lookup takes the text as it is, so a conversion
    // function is found there.
    const std::vector<OperatorRow> rows = {
        {"Vector::operator+", "Vector::operator+", likeGdb, likeGdb},
        {"Vector::operator +", "Vector::operator+", likeGdb, likeGdb},
        {"Vector::operator[]", "Vector::operator[]", likeGdb, likeGdb},
        {"Vector::operator==", "Vector::operator==", likeGdb, likeGdb},
        {"Vector::operator +=", "Vector::operator+=", notAsked, likeGdb},
        {"Vector::operator()", "Vector::operator()", likeGdb, likeGdb},
        {"Vector::operator new", "Vector::operator new", likeGdb, likeGdb},
        {"Vector::operator delete", "Vector::operator delete", notAsked, likeGdb},
        {"Vector :: operator +", "Vector::operator+", likeGdb, notAsked},
        {"operator-", "operator-", likeGdb, notAsked},
        {"operator -", "operator-", likeGdb, notAsked},
        {"Vector::operator [ ]", "Vector::operator[]", refused, refused},
        {"Vector::operator int", "Vector::operator int", refused, likeGdb},
    };
    std::vector<std::string> asked;
    for (const OperatorRow& row : rows)
        asked.push_back(row.gdb);
    const auto gdb = GdbAddresses(program, asked);
    // Every operator function gdb lists is one of the rows.
    std::istringstream listed(dwarf_testing::CommandOutput(
        std::string(XQ_GDB) + " -batch -nx -ex 'file " + program +
        "' -ex 'set language c++' -ex 'info functions operator' 2>&1"));
    std::size_t functions = 0;
    for (std::string line; std::getline(listed, line);) {
        const std::size_t at = line.find("operator");
        if (at == std::string::npos || line.find(':') > at || line.find('\t') == std::string::npos)
            continue;
        // The qualified name runs from the blank before it to the parameter list's "(".
        const std::size_t start = line.rfind(' ', at) + 1;
        const std::size_t open =
            line.compare(at, 10, "operator()") == 0 ? at + 10 : line.find('(', at);
        std::string name = line.substr(start, open - start);
        // The return type's "*" or "&" stands right before the name.
        name.erase(0, name.find_first_not_of("*&"));
        ++functions;
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const OperatorRow& row) {
            return row.gdb == name;
        })) << name;
    }
    EXPECT_EQ(functions, 9u);
    for (const OperatorRow& row : rows) {
        SCOPED_TRACE(row.ours);
        ASSERT_TRUE(gdb.at(row.gdb).has_value()) << row.gdb;
        const ValueOrError outcome =
            EvaluateExpression(&f.thread, "&" + row.ours, ExpressionOptions());
        if (row.evaluation == refused)
            EXPECT_FALSE(outcome.HasValue());
        if (row.evaluation == likeGdb) {
            ASSERT_TRUE(outcome.HasValue()) << outcome.ErrorText();
            EXPECT_EQ(outcome.Get().ToLargeInt().to_uint64(), *gdb.at(row.gdb));
        }
        if (row.lookup != notAsked)
            EXPECT_EQ(f.Resolve(row.ours), row.lookup == likeGdb ? gdb.at(row.gdb) : std::nullopt);
    }
}

} // namespace
