// The reader's type sizes, enumerators and parameter types over the DWARF fixture programs,
// loaded with the DWARF readers, against gdb-multiarch's view of the same file: for every
// structure, union, class, enumeration and typedef that the program names at file or namespace
// level, the constant of its size expression is gdb's sizeof; so is the size of every variable
// named at file level (the arrays among them); the enumerators of each enumeration are those of
// gdb's ptype, with their values; and the parameter types of each function are those of gdb's
// ptype of the function; the element count of every array variable named at file level is gdb's
// count of its elements.
//
// Normalisations: a name that two units define differently (the structure alike in three units
// and different in a fourth) is compared with gdb's one answer when one of its definitions gives
// it; gdb's "(void)" is a function without parameters; blanks are not compared.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/tests/support/gdb_batch.h"
#include "symbols/dwarf/tests/support/dumped_die_tree.h"
#include "symbols/elf_location.h"

namespace {

using dwarf_testing::DumpedDIE;
using dwarf_testing::LoadedFixture;
using dwarf_testing::QueryFixture;
using dwarf_testing::QueryFixtures;

// The constant of an expression of one literal; false for any other.
bool SizeFixtureConstant(const ObjFileExprPtr& expression, std::int64_t& value) {
    const auto* held = dynamic_cast<const symbols::CELFLocation*>(expression.get());
    if (held == nullptr || held->OperandCount() != 1)
        return false;
    const CObjFileExpr::Operand& operand = held->OperandAt(0);
    if (operand.Kind() == CObjFileExpr::ok_literal32s) {
        value = operand.Signed();
        return true;
    }
    if (operand.Kind() == CObjFileExpr::ok_literal64s) {
        value = static_cast<std::int64_t>(operand.Value());
        return true;
    }
    return false;
}

// The name gdb knows a DIE by: its name behind those of the namespaces around it; empty for a
// DIE inside anything else, inside an anonymous namespace, or without a name.
std::string QualifiedName(const std::map<std::uint32_t, DumpedDIE>& dies, const DumpedDIE& die) {
    if (die.name.empty())
        return {};
    std::string name = die.name;
    for (auto up = dies.find(die.parent); up != dies.end(); up = dies.find(up->second.parent)) {
        const DumpedDIE& outer = up->second;
        if (outer.tag == "DW_TAG_compile_unit")
            return name;
        if (outer.tag != "DW_TAG_namespace" || outer.name.empty())
            return {};
        name = outer.name + "::" + name;
    }
    return {};
}

// gdb-multiarch's answer to each command over the program.
std::vector<std::string> GdbAnswers(const std::string& elf, const std::vector<std::string>& asks) {
    return test_support::gdb_batch_answers(XQ_GDB, elf, asks);
}

// The text without blanks.
std::string Unblanked(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    return text;
}

// "$1 = 12" -> 12; -1 when gdb gave no number.
std::int64_t GdbNumber(const std::string& answer) {
    static const std::regex number(R"(^\$\d+ = (-?\d+)$)");
    std::smatch m;
    return std::regex_match(answer, m, number) ? std::stoll(m[1]) : -1;
}

// "type = enum colour {RED, GREEN = 5, BLUE}" -> the names with their values.
std::vector<std::pair<std::string, std::int64_t>> GdbEnumerators(const std::string& answer) {
    std::vector<std::pair<std::string, std::int64_t>> enumerators;
    const std::size_t open = answer.find('{');
    const std::size_t close = answer.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return enumerators;
    std::int64_t next = 0;
    const std::string list = Unblanked(answer.substr(open + 1, close - open - 1));
    std::size_t at = 0;
    while (at < list.size()) {
        std::size_t end = list.find(',', at);
        if (end == std::string::npos)
            end = list.size();
        const std::string item = list.substr(at, end - at);
        const std::size_t equals = item.find('=');
        if (equals != std::string::npos)
            next = std::stoll(item.substr(equals + 1), nullptr, 0);
        // gdb qualifies the enumerators of a scoped enumeration by their enumeration's name.
        std::string name = item.substr(0, equals);
        const std::size_t scope = name.rfind("::");
        if (scope != std::string::npos)
            name = name.substr(scope + 2);
        enumerators.emplace_back(name, next++);
        at = end + 1;
    }
    return enumerators;
}

// "type = int (struct point *, int)" -> "structpoint*,int"; "(void)" -> "".
std::string GdbParameters(const std::string& answer) {
    const std::size_t close = answer.rfind(')');
    std::size_t open = std::string::npos;
    int depth = 0;
    for (std::size_t i = close; close != std::string::npos && i-- > 0;) {
        if (answer[i] == ')')
            ++depth;
        else if (answer[i] == '(' && depth-- == 0) {
            open = i;
            break;
        }
    }
    if (open == std::string::npos)
        return "<none>";
    const std::string list = Unblanked(answer.substr(open + 1, close - open - 1));
    return list == "void" ? std::string() : list;
}

class TypeSizesFixtureTest : public dwarf_testing::DumpedFixtureTest {
protected:
    bool Cxx() const { return GetParam().name.rfind("cxx", 0) == 0; }
    // What gdb is asked to size for a type DIE; empty for one it is not asked about.
    std::string SizeofText(const DumpedDIE& die) const {
        static const std::map<std::string, std::string> keywords = {
            {"DW_TAG_structure_type", "struct "},
            {"DW_TAG_union_type", "union "},
            {"DW_TAG_class_type", "class "},
            {"DW_TAG_enumeration_type", "enum "},
            {"DW_TAG_typedef", ""}};
        const auto keyword = keywords.find(die.tag);
        const std::string name = QualifiedName(dies, die);
        if (keyword == keywords.end() || die.declaration || name.empty())
            return {};
        return Cxx() ? Quoted(name) : keyword->second + name;
    }
    // gdb takes a C++ name with its namespaces whole when it is quoted.
    std::string Quoted(const std::string& name) const { return Cxx() ? "'" + name + "'" : name; }
};

TEST_P(TypeSizesFixtureTest, TheSizeOfEachNamedTypeAndVariableIsGdbsSizeof) {
    LoadedFixture& f = *loaded;
    symbols::CDWARF& reader = *f.reader;
    // Each text asked, with the sizes the reader gives its definitions.
    std::map<std::string, std::set<std::int64_t>> sizes;
    std::map<std::string, int> variables;
    for (const auto& [offset, die] : dies) {
        SCOPED_TRACE(testing::Message()
                     << die.tag << " " << die.name << std::hex << " 0x" << offset);
        std::string text = SizeofText(die);
        ObjFileExprPtr size;
        if (!text.empty()) {
            symbols::CDWARFEntry* entry = f.Entry(offset);
            ASSERT_NE(entry, nullptr);
            size = reader.SizeExpressionImpl(reader.MakeHiTypeHandle(*f.program.mux, entry),
                                             ~std::uint64_t(0));
        } else if (die.tag == "DW_TAG_variable" && !die.declaration &&
                   !QualifiedName(dies, die).empty() && die.has_address) {
            text = QualifiedName(dies, die);
            symbols::CDWARFEntry* entry = f.Entry(offset);
            ASSERT_NE(entry, nullptr);
            size = reader.SizeExpressionImpl(f.Sym(*entry), ~std::uint64_t(0));
        } else {
            continue;
        }
        std::int64_t value = -1;
        EXPECT_TRUE(SizeFixtureConstant(size, value)) << text;
        sizes[text].insert(value);
    }
    // A static variable of one name in several units: gdb's answer is one of them.
    for (const auto& [name, count] : variables)
        if (count > 1)
            sizes.erase(name);
    std::vector<std::string> asks;
    for (const auto& entry : sizes)
        asks.push_back("print sizeof(" + entry.first + ")");
    const std::vector<std::string> answers = GdbAnswers(GetParam().elf, asks);
    std::size_t at = 0;
    int compared_arrays = 0;
    for (const auto& [text, reader_sizes] : sizes) {
        const std::int64_t expected = GdbNumber(answers[at++]);
        EXPECT_EQ(reader_sizes.count(expected), 1u) << text << ": gdb " << expected;
        compared_arrays += text == "grid" || text == "palette";
    }
    // The C programs' arrays: optimisation may leave one without its address.
    EXPECT_GE(sizes.size(), Cxx() ? 3u : 8u);
    if (!Cxx())
        EXPECT_GE(compared_arrays, 1);
}

// The table's element count of the type of every array variable named at file level is gdb's
// count of the elements of its first dimension.
TEST_P(TypeSizesFixtureTest, TheElementCountOfEachArrayVariableIsGdbs) {
    LoadedFixture& f = *loaded;
    symbols::CHiSymbolTable& table = *f.reader;
    std::map<std::string, std::set<int>> counts;
    for (const auto& [offset, die] : dies) {
        const std::string name = QualifiedName(dies, die);
        if (die.tag != "DW_TAG_variable" || die.declaration || name.empty() || !die.has_address)
            continue;
        symbols::CDWARFEntry* entry = f.Entry(offset);
        ASSERT_NE(entry, nullptr) << name;
        const handles::HiTypeHandle type = table.TypeHandle(f.Sym(*entry));
        if (table.Type(type) == CHiSymbolTableTypes::bt_array)
            counts[Quoted(name)].insert(table.ElementCount(type));
    }
    if (!Cxx())
        ASSERT_FALSE(counts.empty());
    std::vector<std::string> asks;
    for (const auto& entry : counts)
        asks.push_back("print sizeof(" + entry.first + ")/sizeof((" + entry.first + ")[0])");
    const std::vector<std::string> answers = GdbAnswers(GetParam().elf, asks);
    std::size_t at = 0;
    for (const auto& [text, reader_counts] : counts) {
        const std::int64_t expected = GdbNumber(answers[at++]);
        EXPECT_EQ(reader_counts, std::set<int>{static_cast<int>(expected)})
            << text << ": gdb " << expected;
    }
}

TEST_P(TypeSizesFixtureTest, EnumeratorsAreGdbsPtypeOfTheEnumeration) {
    LoadedFixture& f = *loaded;
    symbols::CDWARF& reader = *f.reader;
    std::vector<std::string> asks;
    std::vector<std::vector<std::pair<std::string, std::int64_t>>> listed;
    for (const auto& [offset, die] : dies) {
        if (die.tag != "DW_TAG_enumeration_type" || die.declaration)
            continue;
        const std::string text = SizeofText(die);
        if (text.empty())
            continue;
        symbols::CDWARFEntry* entry = f.Entry(offset);
        ASSERT_NE(entry, nullptr);
        std::vector<std::pair<std::string, std::int64_t>> enumerators;
        for (const handles::HiSymHandle& member :
             reader.EnumMembers(reader.MakeHiTypeHandle(*f.program.mux, entry)))
            enumerators.emplace_back(reader.Name(member),
                                     static_cast<std::int64_t>(reader.IntegerValue64(member)));
        asks.push_back("ptype " + text);
        listed.push_back(enumerators);
    }
    ASSERT_FALSE(asks.empty());
    const std::vector<std::string> answers = GdbAnswers(GetParam().elf, asks);
    for (std::size_t i = 0; i < asks.size(); ++i) {
        SCOPED_TRACE(asks[i]);
        EXPECT_EQ(listed[i], GdbEnumerators(answers[i])) << answers[i];
        EXPECT_GE(listed[i].size(), 2u);
    }
}

TEST_P(TypeSizesFixtureTest, ParameterTypesAreGdbsPtypeOfTheFunction) {
    LoadedFixture& f = *loaded;
    symbols::CDWARF& reader = *f.reader;
    const auto size_context = symbols::CHiSymbolTable::CSizeContext::Create(reader);
    std::map<std::string, std::set<std::string>> parameters;
    for (const auto& [offset, die] : dies) {
        // A function defined outside its namespace's opening is named by its declaration.
        const auto declared = dies.find(die.specification);
        const std::string name = QualifiedName(
            dies, die.name.empty() && declared != dies.end() ? declared->second : die);
        if (die.tag != "DW_TAG_subprogram" || die.declaration || name.empty() || die.ranges.empty())
            continue;
        symbols::CDWARFEntry* entry = f.Entry(offset);
        ASSERT_NE(entry, nullptr);
        std::string list;
        for (const handles::HiTypeHandle& type :
             reader.ParameterTypes(reader.TypeHandle(f.Sym(*entry)))) {
            const char* text = reader.TypeDeclaration(type, size_context, "", false);
            list += (list.empty() ? "" : ",") + Unblanked(text == nullptr ? "" : text);
        }
        parameters[name].insert(list);
    }
    ASSERT_FALSE(parameters.empty());
    std::vector<std::string> asks;
    for (const auto& entry : parameters)
        asks.push_back("ptype " + Quoted(entry.first));
    const std::vector<std::string> answers = GdbAnswers(GetParam().elf, asks);
    std::size_t at = 0;
    int with_parameters = 0;
    for (const auto& [name, lists] : parameters) {
        const std::string expected = GdbParameters(answers[at++]);
        with_parameters += !expected.empty() && expected != "<none>";
        EXPECT_EQ(lists.count(expected), 1u)
            << name << ": gdb (" << expected << ") reader (" << *lists.begin() << ")";
    }
    EXPECT_GE(with_parameters, 1);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, TypeSizesFixtureTest, ::testing::ValuesIn(QueryFixtures()),
                         [](const ::testing::TestParamInfo<QueryFixture>& info) {
                             return info.param.name;
                         });

} // namespace
