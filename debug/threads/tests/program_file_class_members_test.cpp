// The members and base classes of the types of the member fixtures (a class hierarchy, a
// structure, a union and an empty structure defined in a header that two units include; o32
// big-endian and n64 little-endian, DWARF 4 and 5), loaded (symbols only) for a thread of the
// program's address width with the DWARF readers and asked through the tables that the scripts'
// TypeMembers and TypeBases ask, against gdb-multiarch's ptype of each type in the same file: the
// same base classes in order, the same data members (static ones too) in order, and the same
// member functions in order; and a class that both units define lists each member once, the
// same list through a variable of either unit, also when the units' definitions differ.

#include "debug/download/program_download.h"
#include "debug/download/progress.h"
#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/program_file_context.h"
#include "debug/threads/program_symbol_tables.h"
#include "foundation/tests/support/gdb_type_listing.h"
#include "foundation/tests/support/program_output.h"
#include "objfile/obj_file_manager.h"
#include "symbols/dwarf/dwarf_readers.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

#if defined(XQ_DWARF_MEMBER_FIXTURES_MANIFEST) && defined(XQ_MEMBER_FIXTURES_GDB)

constexpr int kFunctionKind = 6;
constexpr int kTypedefKind = 7;
constexpr int kFunctionTypeKind = 28;

struct MemberFixture {
    std::string name;
    std::string elf;
};

std::vector<MemberFixture> MemberFixtures() {
    std::vector<MemberFixture> fixtures;
    std::ifstream manifest(XQ_DWARF_MEMBER_FIXTURES_MANIFEST);
    // "<name> <program> <DIE walk>" a line.
    std::string walk;
    for (MemberFixture f; manifest >> f.name >> f.elf >> walk;)
        fixtures.push_back(f);
    return fixtures;
}

using test_support::GdbTypeListing;
using test_support::LastNameComponent;

// The fixture loaded (symbols only) with the DWARF readers, for a thread of the program's address
// width.
struct LoadedMembers {
    explicit LoadedMembers(const MemberFixture& fixture)
        : comms(boost::make_shared<xq_test::model_comms>()),
          thread(comms, xq_test::model_thread::DefaultId(), ProcessorEntry(),
                 fixture.name.find("n64") != std::string::npos ? TargetAddress::kind_64
                                                               : TargetAddress::kind_32),
          context(thread, CObjFileManager::Create(symbols::DwarfTableMaker())) {
        context.useFrame = false;
        request.path = fixture.elf;
        request.flags = download_request::kSymbols;
        result = context.LoadProgramFile(request, errorText, progress);
    }
    ProgramSymbolTables* Tables() {
        return dynamic_cast<ProgramSymbolTables*>(context.programFile());
    }
    boost::shared_ptr<xq_test::model_comms> comms;
    xq_test::model_thread thread;
    ProgramFileContext context;
    DummyProgressNoGUI progress;
    CDownLoadRequest request;
    std::string errorText;
    std::string result;
};

// The type of the global variable of that name.
bool TypeOfGlobal(ProgramSymbolTables& tables, const std::string& name,
                  handles::HiTypeHandle& type) {
    for (const handles::HiSymHandle& symbol : tables.GlobalSymbols())
        if (tables.SymbolName(symbol) == name)
            return tables.SymbolType(symbol, type);
    return false;
}

// A member function is a function, or (declared in its class) a typedef of a function type.
bool IsMemberFunction(ProgramSymbolTables& tables, const handles::HiSymHandle& member) {
    const int kind = tables.SymbolKind(member);
    handles::HiTypeHandle type;
    return kind == kFunctionKind || (kind == kTypedefKind && tables.SymbolType(member, type) &&
                                     tables.TypeKind(type) == kFunctionTypeKind);
}

GdbTypeListing ListedByTables(ProgramSymbolTables& tables, const handles::HiTypeHandle& type) {
    GdbTypeListing listed;
    for (const handles::HiSymHandle& base : tables.BaseClasses(type))
        listed.bases.push_back(LastNameComponent(tables.SymbolName(base)));
    for (const handles::HiSymHandle& member : tables.Members(type))
        (IsMemberFunction(tables, member) ? listed.functions : listed.fields)
            .push_back(LastNameComponent(tables.SymbolName(member)));
    return listed;
}

// gdb's ptype of each expression (a type's name or a variable), in the order asked.
void GdbPtypes(const std::string& elf, const std::vector<std::string>& asked,
               std::vector<std::string>& listings) {
    std::vector<std::string> arguments{XQ_MEMBER_FIXTURES_GDB, "-batch", "-nx"};
    for (const std::string& expression : asked) {
        arguments.push_back("-ex");
        arguments.push_back("ptype " + expression);
        arguments.push_back("-ex");
        arguments.push_back("echo <<end>>\\n");
    }
    arguments.push_back(elf);
    const auto gdb = test_support::run_program(arguments);
    ASSERT_TRUE(gdb.succeeded()) << gdb.output;
    listings.assign(1, std::string());
    for (const std::string& line : test_support::output_lines(gdb.output)) {
        if (line == "<<end>>")
            listings.emplace_back();
        else
            listings.back() += line + "\n";
    }
    ASSERT_GE(listings.size(), asked.size());
}

struct AskedType {
    const char* variable;
    // What gdb's ptype is given: the type's name, or a variable of it.
    const char* gdb;
};

// The types, each by a global variable of it and by its name for gdb; "members::Derived" is
// defined in both units, and asked through a variable of each.
const AskedType kListedTypes[] = {
    {"first_derived", "members::Derived"}, {"second_derived", "members::Derived"},
    {"number", "members::Number"},         {"base_part", "members::Base"},
    {"first_empty", "members::Empty"},
};

// Each type through its variable lists gdb's ptype's bases, data members and member functions,
// in order, once the fixture is loaded.
template <std::size_t N>
void ExpectGdbsListings(const MemberFixture& fixture, const AskedType (&asked)[N]) {
    std::vector<std::string> expressions;
    for (const AskedType& one : asked)
        expressions.push_back(one.gdb);
    std::vector<std::string> listings;
    ASSERT_NO_FATAL_FAILURE(GdbPtypes(fixture.elf, expressions, listings));
    LoadedMembers loaded(fixture);
    ASSERT_EQ(loaded.result, "");
    ProgramSymbolTables* tables = loaded.Tables();
    ASSERT_NE(tables, nullptr);
    for (std::size_t i = 0; i < N; ++i) {
        SCOPED_TRACE(asked[i].variable);
        const GdbTypeListing expected = test_support::ParseGdbTypeListing(listings[i]);
        ASSERT_FALSE(expected.fields.empty() && expected.functions.empty() &&
                     std::string(asked[i].gdb) != "members::Empty")
            << listings[i];
        handles::HiTypeHandle type;
        ASSERT_TRUE(TypeOfGlobal(*tables, asked[i].variable, type));
        const GdbTypeListing listed = ListedByTables(*tables, type);
        EXPECT_EQ(listed.bases, expected.bases);
        EXPECT_EQ(listed.fields, expected.fields);
        EXPECT_EQ(listed.functions, expected.functions);
    }
}

TEST(ProgramFileClassMembers, MembersAndBasesAreGdbsPtype) {
    const std::vector<MemberFixture> fixtures = MemberFixtures();
    ASSERT_EQ(fixtures.size(), 4u);
    for (const MemberFixture& fixture : fixtures) {
        SCOPED_TRACE(fixture.name);
        ExpectGdbsListings(fixture, kListedTypes);
    }
}

// The class of both units: each member once, the static data member "instances" as its
// definition outside the class (whose type is the member's), "kLimit" (defined in the class
// only) as its declaration, and the same list for a variable of either unit.
TEST(ProgramFileClassMembers, AClassOfTwoUnitsListsEachMemberOnce) {
    for (const MemberFixture& fixture : MemberFixtures()) {
        SCOPED_TRACE(fixture.name);
        LoadedMembers loaded(fixture);
        ASSERT_EQ(loaded.result, "");
        ProgramSymbolTables& tables = *loaded.Tables();
        handles::HiTypeHandle first, second;
        ASSERT_TRUE(TypeOfGlobal(tables, "first_derived", first));
        ASSERT_TRUE(TypeOfGlobal(tables, "second_derived", second));
        const std::vector<handles::HiSymHandle> members = tables.Members(first);
        EXPECT_EQ(tables.Members(second), members);
        std::multiset<std::string> names;
        for (const handles::HiSymHandle& member : members)
            names.insert(tables.SymbolName(member));
        for (const char* name : {"flags", "instances", "kLimit", "total", "Compute", "Made"})
            EXPECT_EQ(names.count(name), 1u) << name;
        EXPECT_EQ(names.size(), 6u);
        EXPECT_EQ(tables.BaseClasses(second).size(), 2u);
        EXPECT_EQ(tables.BaseClasses(first), tables.BaseClasses(second));
    }
}

// Classes whose definitions in the two units differ: "Shape" and "Tally" have the same data
// members in both, but the second unit's definitions also declare a member function (and in
// "Tally" a static data member, defined in that unit). Through a variable of either unit, each
// lists the members of both definitions once, as gdb's ptype of the second unit's variable gives
// them; "Point", alike in both units, lists its members as gdb's ptype gives them, before and
// after the others are listed.
TEST(ProgramFileClassMembers, AClassWhoseUnitsDifferListsTheMembersOfBoth) {
    const AskedType asked[] = {
        {"first_point", "members::Point"}, {"first_shape", "second_shape"},
        {"first_tally", "second_tally"},   {"second_shape", "second_shape"},
        {"second_tally", "second_tally"},  {"second_point", "members::Point"},
    };
    for (const MemberFixture& fixture : MemberFixtures()) {
        SCOPED_TRACE(fixture.name);
        ExpectGdbsListings(fixture, asked);
    }
}

#endif

} // namespace
