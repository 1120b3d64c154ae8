// Type equivalence over a small table of its own: the flag cases as one table, structures and
// enumerations of two units, recursive structures, and comparisons that damaged information
// would make endless.

#include "symbols/hi_symbol_table.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "objfile/tests/support/loaded_program.h"
#include "symbols/symbol_table_maker.h"
#include "symbols/tests/support/declaration_table.h"
#include "testing/symbol_fixtures/fixture_tables.h"

namespace {

using symbols::CHiSymbolTable;
using symbols_test::DeclarationTable;
using TypeH = handles::HiTypeHandle;
using SymH = handles::HiSymHandle;
using ListH = handles::HiSymListHandle;
using T = CHiSymbolTableTypes;

// The member and enumerator names, one text each, as a string section holds them.
const char* const kEqX = "x";
const char* const kEqY = "y";
const char* const kEqRed = "red";
const char* const kEqBlue = "blue";
const char* const kEqValue = "value";
const char* const kEqNext = "next";

// The table counts the kinds it is asked for, which shows how much of a comparison ran; and a
// type may be given a member list without end, as damaged information could.
class CountingTable : public DeclarationTable {
public:
    using DeclarationTable::DeclarationTable;
    using DeclarationTable::Type;
    // A single comparison asks for a kind more than once: CompareTypes asks for both sides and
    // CompareKinds asks for the first again. The tests therefore compare this count with another
    // measured count, or with zero, and not with a number written down.
    BasicType Type(const TypeH& type) override {
        ++kind_questions;
        return DeclarationTable::Type(type);
    }
    // A structure entered in endless gets a made-up list handle that carries the structure's own
    // index, so that NextSymHandle can find the entry again from the list alone.
    ListH SUCMembersHandle(const TypeH& type) override {
        if (endless.count(type.Index()) != 0)
            return ListH(kEndlessOwner, type.Index());
        return DeclarationTable::SUCMembersHandle(type);
    }
    // The made-up list is accepted before the base class is asked. If it were reported as bad,
    // StructuresEquivalent would take the structure for one without members and the endless walk
    // would not happen.
    bool IsABadHandle(const ListH& list) override {
        return list.Owner() != kEndlessOwner && DeclarationTable::IsABadHandle(list);
    }
    using DeclarationTable::IsABadHandle;
    // For an endless list the same member comes back and the list handle is left as it was, so no
    // bad handle ever marks the end. Only the step bound in CountedMembers stops such a walk.
    SymH NextSymHandle(ListH& list) override {
        if (list.Owner() == kEndlessOwner)
            return endless.at(list.Index());
        return DeclarationTable::NextSymHandle(list);
    }
    // This must differ from the owner of the lists the table itself hands out, or those lists
    // would be looked up in endless, where at() throws for an index that has no entry.
    static constexpr std::uint32_t kEndlessOwner = 9;
    // It grows over the table's whole life, so a test sets it to zero just before the comparison
    // it wants to measure.
    int kind_questions = 0;
    // The member each endless list gives again and again, by the structure's index.
    std::map<std::uint64_t, SymH> endless;
};

// The order of the fields matters: the multiplexer is created with the manager's address and the
// table with the multiplexer's pointer, so each must be built after the one it uses and destroyed
// before it.
struct EquivalenceProgram {
    EquivalenceProgram() : mux(CObjFileMux::Create(&manager, 0, 1)), table(mux.get()) {}
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    CountingTable table;
};

using EqMembers = std::vector<std::tuple<const char*, TypeH, int>>;

// Adds members (name, type, byte offset) to a structure; names come from the shared texts, as
// one string section would give them to every unit.
void AddEqMembers(DeclarationTable& t, const TypeH& type, const EqMembers& members) {
    // Set even when the member list is empty, which keeps an empty structure apart from a mere
    // declaration. A second call for the same type appends to the members already there.
    t.Record(type).has_members = true;
    for (const auto& [name, member_type, offset] : members) {
        DeclarationTable::SymRecord r =
            DeclarationTable::SymbolRecord(T::sk_SUC_memb, name, member_type);
        // The record gets the very pointer the caller passed, so the same member of two structures
        // has one text. Names spelt alike but held in separate texts count as different, as the
        // colour_own case shows for enumerators.
        r.shared_name = name;
        // The offset becomes an expression, which MembersEquivalent compares through Location.
        // This is how x at 0 and x at 4 come out different although name and type agree.
        r.location = DeclarationTable::Literal(CObjFileExpr::ok_SUC_offset,
                                               static_cast<std::uint64_t>(offset));
        t.Record(type).members.push_back(t.AddSymbol(r));
    }
}

// The size is taken as given and not worked out from the members, so the caller has to keep the
// two in step: two four-byte members at 0 and 4 go with a size of 8.
TypeH MakeStructure(DeclarationTable& t, const char* tag, int size, const EqMembers& members,
                    bool is_union = false) {
    const TypeH type = t.Tagged(T::bt_SUC, tag, size, is_union);
    AddEqMembers(t, type, members);
    return type;
}

// With shared false the enumerators keep the spelling but not the common text, which gives an
// enumeration that differs from its twin in nothing but where its names are held.
TypeH MakeEnumeration(DeclarationTable& t, const char* tag,
                      const std::vector<std::pair<const char*, int>>& members, bool shared) {
    const TypeH type = t.Tagged(T::bt_enum, tag, 4);
    for (const auto& [name, value] : members) {
        DeclarationTable::SymRecord r =
            DeclarationTable::SymbolRecord(T::sk_enum_memb, name, handles::NullHiTypeHandle());
        // Left unset, the name stays a text of the symbol's own and fails the name comparison in
        // EnumerationsEquivalent.
        if (shared)
            r.shared_name = name;
        r.value = DeclarationTable::Literal(CObjFileExpr::ok_literal32s,
                                            static_cast<std::uint64_t>(value));
        t.Record(type).members.push_back(t.AddSymbol(r));
    }
    return type;
}

// The order of first and second is part of the case, since compatibility has a direction: a
// pointer to const int takes a pointer to int, but not the other way round.
struct FlagCase {
    const char* what;
    TypeH first;
    TypeH second;
    std::int32_t flags;
    bool equivalent;
};

// The rows share one table but not their results: no ComparisonScope is open here, so the pairs
// remembered for one row are dropped before the next row starts.
template <std::size_t N>
void CheckFlagCases(CHiSymbolTable& t, const FlagCase (&cases)[N]) {
    for (const FlagCase& c : cases) {
        // Names the row in a failure message, which would otherwise point at the same line for the
        // whole table. EXPECT_EQ lets the later rows run after one has failed.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(t.TypesEquivalent(c.first, c.second, c.flags), c.equivalent);
    }
}

TEST(TypeEquivalence, FlagsDecideBasicQualifiedPointerAndArrayCases) {
    EquivalenceProgram p;
    CountingTable& t = p.table;
    const TypeH int_t = t.Qualified(T::bt_int, 0);
    // A second int with a handle of its own. Comparing int_t with itself would be answered by the
    // equality of handles, before kinds and modifiers are looked at.
    const TypeH int_other = t.Qualified(T::bt_int, 0);
    const TypeH long_t = t.Qualified(T::bt_long, 0);
    const TypeH llong_t = t.Qualified(T::bt_llong, 0);
    const TypeH float_t = t.Qualified(T::bt_float, 0);
    const TypeH double_t = t.Qualified(T::bt_double, 0);
    const TypeH bool_t = t.Qualified(T::bt_bool, 0);
    const TypeH char_t = t.Qualified(T::bt_char, 0);
    const TypeH const_int = t.Qualified(T::bt_int, T::tm_const);
    const TypeH volatile_int = t.Qualified(T::bt_int, T::tm_volatile);
    // This modifier lies outside const and volatile, so kTypeQualifiersDiffer does not excuse it.
    const TypeH shared_int = t.Qualified(T::bt_int, T::tm_S);
    const TypeH ptr_int = t.QualifiedPointer(int_t, 0);
    const TypeH ptr_int_other = t.QualifiedPointer(int_other, 0);
    const TypeH ptr_const_int = t.QualifiedPointer(const_int, 0);
    const TypeH ptr_char = t.QualifiedPointer(char_t, 0);
    const TypeH array_int = t.Array(int_t, 4);
    // The element type is an int again, so the number of elements, 8 against 4, is the one thing
    // that sets this array apart from array_int.
    const TypeH array_int_8 = t.Array(int_other, 8);
    const TypeH array_int_other = t.Array(int_other, 4);
    const TypeH const_array_int = t.Array(int_other, 4);
    // The const is put on the array and not on its element. A pointer compared with this array
    // sees a const int only because CompareTypes hands the array's qualifiers down to the element.
    t.Record(const_array_int).modifiers = T::tm_const;
    const TypeH ref_int = t.Reference(int_t);
    const TypeH ref_long = t.Reference(long_t);
    // The five functions vary one thing at a time against func_a: other handles only, a parameter
    // less, a null second parameter, and another return type. func_d keeps two parameters, so the
    // counts agree and the null one decides.
    const TypeH func_a = t.Function(int_t, {ptr_int, char_t});
    const TypeH func_b = t.Function(int_other, {ptr_int_other, char_t});
    const TypeH func_c = t.Function(int_other, {ptr_int_other});
    const TypeH func_d = t.Function(int_other, {ptr_int_other, handles::NullHiTypeHandle()});
    const TypeH func_e = t.Function(char_t, {ptr_int_other, char_t});
    // The null handle is refused before handles are compared for equality, which is why even the
    // pair of two null handles expects false.
    const TypeH bad = handles::NullHiTypeHandle();
    const std::int32_t same_size = CHiSymbolTable::kTypeSameClassSameSize;
    const std::int32_t any_size = CHiSymbolTable::kTypeSameClassAnySize;
    const std::int32_t compatible = CHiSymbolTable::kTypeCompatible;

    // Two rows traced: const int against int taken as const adds const to the second side, so both
    // modifiers agree and the answer is true; taken as volatile, const meets volatile and it is
    // false. In the row for func_d against itself the handles are equal, so its null parameter is
    // not reached.
    const FlagCase cases[] = {
        {"int and long, both 4 bytes", int_t, long_t, same_size, true},
        {"int and long without flags", int_t, long_t, 0, false},
        {"int and long long of the same size", int_t, llong_t, same_size, false},
        {"int and long long of any size", int_t, llong_t, any_size, true},
        {"float and int", float_t, int_t, same_size, false},
        {"float and int of any size", float_t, int_t, any_size, false},
        {"float and double", float_t, double_t, same_size, false},
        {"float and double of any size", float_t, double_t, any_size, true},
        {"bool has no class", bool_t, char_t, any_size, false},
        {"two ints", int_t, int_other, 0, true},
        {"const int and int", const_int, int_t, 0, false},
        {"const int and int, qualifiers may differ", const_int, int_t,
         CHiSymbolTable::kTypeQualifiersDiffer, true},
        {"other modifiers never may", shared_int, int_t, CHiSymbolTable::kTypeQualifiersDiffer,
         false},
        {"int taken as const", const_int, int_t, CHiSymbolTable::kTypeSecondConst, true},
        {"int taken as volatile", const_int, int_t, CHiSymbolTable::kTypeSecondVolatile, false},
        {"pointers to two ints", ptr_int, ptr_int_other, 0, true},
        {"pointers to int and char", ptr_int, ptr_char, 0, false},
        {"pointer to const int takes pointer to int", ptr_const_int, ptr_int, compatible, true},
        {"pointer to int takes no pointer to const int", ptr_int, ptr_const_int, compatible, false},
        {"pointer to const int is no pointer to int", ptr_const_int, ptr_int, 0, false},
        {"pointer to int takes array of int", ptr_int, array_int_other, compatible, true},
        {"pointer to int takes no array of const int", ptr_int, const_array_int, compatible, false},
        {"pointer to const int takes array of const int", ptr_const_int, const_array_int,
         compatible, true},
        {"pointer and array outside compatibility", ptr_int, array_int, 0, false},
        {"reference to int takes int", ref_int, int_t, compatible, true},
        {"int takes reference to int", int_t, ref_int, compatible, true},
        {"const int takes reference to int", const_int, ref_int, compatible, true},
        {"reference to int takes no volatile int", ref_int, volatile_int, compatible, false},
        {"reference to int is no int", ref_int, int_t, 0, false},
        {"references to int and long", ref_int, ref_long, same_size, true},
        {"arrays of four ints", array_int, array_int_other, 0, true},
        {"arrays of four and eight ints", array_int, array_int_8, 0, false},
        {"functions alike", func_a, func_b, 0, true},
        {"functions with fewer parameters", func_a, func_c, 0, false},
        {"a parameter only one function lacks", func_a, func_d, 0, false},
        {"the same function with a bad parameter", func_d, func_d, 0, true},
        {"functions of other return types", func_a, func_e, 0, false},
        {"a bad handle first", bad, int_t, any_size, false},
        {"a bad handle second", int_t, bad, any_size, false},
        {"the same bad handle twice", bad, bad, 0, false},
        {"the same handle twice", const_int, const_int, 0, true},
    };
    CheckFlagCases(t, cases);
}

TEST(TypeEquivalence, StructuresAndEnumerationsOfTwoUnits) {
    EquivalenceProgram p;
    CountingTable& t = p.table;
    // Each unit gets basic types of its own, so the members of two structures have different type
    // handles and their types really are compared.
    const TypeH int_a = t.Qualified(T::bt_int, 0);
    const TypeH int_b = t.Qualified(T::bt_int, 0);
    const TypeH char_b = t.Qualified(T::bt_char, 0);
    const TypeH point_a = MakeStructure(t, "point", 8, {{kEqX, int_a, 0}, {kEqY, int_a, 4}});
    const TypeH point_b = MakeStructure(t, "point", 8, {{kEqX, int_b, 0}, {kEqY, int_b, 4}});
    // Names, types and order are those of point_b and only the offsets are swapped. The member
    // counts agree, so kTypeMemberCounts accepts the pair that a full comparison refuses.
    const TypeH moved_b = MakeStructure(t, "point", 8, {{kEqX, int_b, 4}, {kEqY, int_b, 0}});
    // Here y stays at offset 4 and changes its type, so tag, structure size, member count and the
    // first member all agree before the difference is met.
    const TypeH typed_b = MakeStructure(t, "point", 8, {{kEqX, int_b, 0}, {kEqY, char_b, 4}});
    // The members are the same as in point_b, which leaves the union flag as the only difference.
    const TypeH union_b = MakeStructure(t, "point", 8, {{kEqX, int_b, 0}, {kEqY, int_b, 4}}, true);
    const TypeH other_tag = MakeStructure(t, "place", 8, {{kEqX, int_b, 0}, {kEqY, int_b, 4}});
    // A declaration only: no size, no members.
    const TypeH declared = t.Tagged(T::bt_SUC, "point", 0);
    // The declaration is tested both behind a pointer and by itself. CompareKinds adds
    // kTypeDeclarationMatches for what a pointer points to, so the sizes 8 and 0 are accepted
    // there without the caller asking for it.
    const TypeH ptr_point = t.QualifiedPointer(point_a, 0);
    const TypeH ptr_declared = t.QualifiedPointer(declared, 0);
    // A static member (a variable) takes no part.
    const TypeH with_static = MakeStructure(t, "point", 8, {{kEqX, int_b, 0}, {kEqY, int_b, 4}});
    // The list now holds three entries, of which CountedMembers keeps two. Were the variable
    // counted, 2 against 3 would make the structures differ.
    t.Record(with_static).members.push_back(t.Symbol(T::sk_var, "count", int_b));

    const TypeH colour_a = MakeEnumeration(t, "colour", {{kEqRed, 0}, {kEqBlue, 1}}, true);
    const TypeH colour_b = MakeEnumeration(t, "colour", {{kEqRed, 0}, {kEqBlue, 1}}, true);
    const TypeH colour_own = MakeEnumeration(t, "colour", {{kEqRed, 0}, {kEqBlue, 1}}, false);
    // Only the value of blue differs, 2 instead of 1, so the names match throughout and the value
    // expressions decide.
    const TypeH colour_values = MakeEnumeration(t, "colour", {{kEqRed, 0}, {kEqBlue, 2}}, true);
    const TypeH colour_short = MakeEnumeration(t, "colour", {{kEqRed, 0}}, true);
    const TypeH shade = MakeEnumeration(t, "shade", {{kEqRed, 0}, {kEqBlue, 1}}, true);
    const std::int32_t counts = CHiSymbolTable::kTypeMemberCounts;

    // The rows with kTypeMemberCounts show what that flag leaves in force: tags and the number of
    // members still count, so another tag or a lone red is refused, while offsets and the texts of
    // enumerator names are not looked at.
    const FlagCase cases[] = {
        {"structures alike", point_a, point_b, 0, true},
        {"members at other offsets", point_a, moved_b, 0, false},
        {"members at other offsets, counted only", point_a, moved_b, counts, true},
        {"a member of another type", point_a, typed_b, 0, false},
        {"a union and a structure", point_a, union_b, 0, false},
        {"another tag", point_a, other_tag, counts, false},
        {"static members are left out", point_a, with_static, 0, true},
        {"a declaration behind a pointer", ptr_point, ptr_declared, 0, true},
        {"a declaration itself", point_a, declared, 0, false},
        {"a declaration itself, declarations matching", point_a, declared,
         CHiSymbolTable::kTypeDeclarationMatches, true},
        {"enumerations alike", colour_a, colour_b, 0, true},
        {"enumerator names of other texts", colour_a, colour_own, 0, false},
        {"enumerator names of other texts, counted only", colour_a, colour_own, counts, true},
        {"enumerator values", colour_a, colour_values, 0, false},
        {"fewer enumerators", colour_a, colour_short, counts, false},
        {"another enumeration tag", colour_a, shade, 0, false},
    };
    CheckFlagCases(t, cases);
}

// struct node { int value; struct node *next; } in two units: the inner comparison of the same
// pair answers at once, so the comparison ends, true; a difference deep inside still shows.
TEST(TypeEquivalence, AStructureWithAPointerToItselfInTwoUnitsIsEquivalent) {
    EquivalenceProgram p;
    CountingTable& t = p.table;
    // The structure is made empty first because next points back to it: its handle has to exist
    // before the pointer type can be built, and the members are added afterwards.
    const auto node = [&](T::BasicType value_kind) {
        const TypeH type = MakeStructure(t, "node", 8, {});
        AddEqMembers(
            t, type,
            {{kEqValue, t.Qualified(value_kind, 0), 0}, {kEqNext, t.QualifiedPointer(type, 0), 4}});
        return type;
    };
    const TypeH first = node(T::bt_int);
    const TypeH second = node(T::bt_int);
    const TypeH other = node(T::bt_char);
    EXPECT_TRUE(t.TypesEquivalent(first, second, 0));
    // The swapped pair is a question of its own, since the remembered pairs are ordered and carry
    // their flags.
    EXPECT_TRUE(t.TypesEquivalent(second, first, CHiSymbolTable::kTypeCompatible));
    EXPECT_FALSE(t.TypesEquivalent(first, other, 0));
    // Each comparison outside a scope starts afresh: the same work again.
    t.kind_questions = 0;
    EXPECT_TRUE(t.TypesEquivalent(first, second, 0));
    // The cost of a full comparison with nothing remembered, used below as the measure for the
    // others.
    const int alone = t.kind_questions;
    EXPECT_GT(alone, 0);
    t.kind_questions = 0;
    EXPECT_TRUE(t.TypesEquivalent(first, second, 0));
    EXPECT_EQ(t.kind_questions, alone);
    {
        // Inside a scope a pair found equivalent answers at once.
        CHiSymbolTable::ComparisonScope scope(t);
        t.kind_questions = 0;
        EXPECT_TRUE(t.TypesEquivalent(first, second, 0));
        // The first comparison in the scope costs as much as one outside it, because the earlier
        // comparisons left nothing behind.
        EXPECT_EQ(t.kind_questions, alone);
        t.kind_questions = 0;
        EXPECT_TRUE(t.TypesEquivalent(first, second, 0));
        // Zero questions means that the remembered pair answered before CompareTypes was entered
        // at all.
        EXPECT_EQ(t.kind_questions, 0);
        // A failed pair is not kept: it is compared anew.
        EXPECT_FALSE(t.TypesEquivalent(first, other, 0));
        t.kind_questions = 0;
        EXPECT_FALSE(t.TypesEquivalent(first, other, 0));
        EXPECT_GT(t.kind_questions, 0);
    }
    // Leaving the scope brings the depth back to zero and drops the remembered pairs, so the full
    // cost returns.
    t.kind_questions = 0;
    EXPECT_TRUE(t.TypesEquivalent(first, second, 0));
    EXPECT_EQ(t.kind_questions, alone);
}

// The symbol fixture programs declare struct node { int value; struct node *next; } in each of
// their units: the first unit's node (the element of first_nodes) and the second unit's
// (second_node) are types of their own, read from the programs' DWARF, and equivalent through
// the program's multiplexer in either order; the enumeration of the units as well. A pointer to
// the node is no node.
TEST(TypeEquivalence, TheFixturesListNodesOfTwoUnitsAreEquivalent) {
    // With no fixtures the loop below would not run and the test would pass without having checked
    // anything, so an empty list is made a failure.
    if (symbols_fixture::SymbolFixtures().empty()) {
        GTEST_FAIL() << "no MIPS cross compiler: no symbol fixture was built";
    }
    symbols_fixture::FixtureTables tables;
    for (const symbols_fixture::SymbolFixture& f : symbols_fixture::SymbolFixtures()) {
        SCOPED_TRACE(f.name);
        CObjFileManagerImpl manager(symbols::TableMaker());
        objfile_testing::LoadedProgram program(manager, 1, f.elf);
        CHiSymbolTable& hi = *program.mux->HiSymbolTable();
        // The name must be found exactly once. EXPECT_EQ is used because ASSERT_EQ cannot stand in
        // a lambda that returns a value; if nothing was found, a null handle is returned instead
        // of reading found[0].
        const auto type_of = [&](const char* name) {
            std::vector<SymH> found;
            EXPECT_EQ(hi.LookUpAllScopes(name, found, -2), 1) << name;
            return found.empty() ? handles::NullHiTypeHandle() : hi.TypeHandle(found[0]);
        };
        // first_nodes is an array, so its element type is the node, whereas second_node is a node
        // itself.
        const TypeH first = hi.ElementHandle(type_of("first_nodes"));
        const TypeH second = type_of("second_node");
        ASSERT_EQ(hi.Type(first), T::bt_SUC);
        ASSERT_EQ(hi.Type(second), T::bt_SUC);
        // The handles must differ for the checks that follow to mean something: equal handles
        // would be called equivalent without any member being compared.
        ASSERT_NE(first, second);
        EXPECT_TRUE(hi.TypesEquivalent(first, second, 0));
        EXPECT_TRUE(hi.TypesEquivalent(second, first, 0));
        EXPECT_TRUE(hi.TypesEquivalent(first, second, CHiSymbolTable::kTypeCompatible));
        CHiSymbolTable::ListH members = hi.SUCMembersHandle(first);
        // Steps over value, the first member; the next call then gives next, whose type is the
        // pointer wanted below.
        hi.NextSymHandle(members);
        const TypeH next = hi.TypeHandle(hi.NextSymHandle(members));
        ASSERT_EQ(hi.Type(next), T::bt_ptr);
        // The pointer and the structure are of different kinds, and without a same-class flag that
        // alone settles the answer.
        EXPECT_FALSE(hi.TypesEquivalent(next, second, 0));
        EXPECT_TRUE(hi.TypesEquivalent(type_of("first_colour"), type_of("second_colour"), 0));
    }
}

// A member list that never ends and a pointer chain deeper than any program's end with false;
// a chain of ordinary depth still compares.
TEST(TypeEquivalence, EndlessListsAndChainsEnd) {
    EquivalenceProgram p;
    CountingTable& t = p.table;
    const TypeH int_t = t.Qualified(T::bt_int, 0);
    const TypeH looping = MakeStructure(t, "loop", 4, {{kEqX, int_t, 0}});
    const TypeH plain = MakeStructure(t, "loop", 4, {{kEqX, int_t, 0}});
    // The member repeated is the structure's real x, so nothing about a single step looks wrong
    // and only the lack of an end can stop the walk.
    t.endless[looping.Index()] = t.Record(looping).members.at(0);
    EXPECT_FALSE(t.TypesEquivalent(looping, plain, 0));
    // Both orders are tried because CountedMembers reads the first side's list before the
    // second's: here the plain list is read to its end before the endless one is met.
    EXPECT_FALSE(t.TypesEquivalent(plain, looping, 0));

    // Each call builds new types down to the int, so two chains share no handle and the comparison
    // has to go down level by level.
    const auto chain = [&](int depth) {
        TypeH type = t.Qualified(T::bt_int, 0);
        for (int i = 0; i < depth; ++i)
            type = t.QualifiedPointer(type, 0);
        return type;
    };
    EXPECT_TRUE(t.TypesEquivalent(chain(100), chain(100), 0));
    // After 100 pointers one chain has reached its int while the other still has a pointer, and
    // the different kinds give false.
    EXPECT_FALSE(t.TypesEquivalent(chain(100), chain(101), 0));
    // The two chains are alike in shape, yet the answer is false: the comparison is cut off at the
    // depth bound, and what was not compared is not taken as equal.
    EXPECT_FALSE(t.TypesEquivalent(chain(CHiSymbolTable::kMaxEquivalenceDepth * 2),
                                   chain(CHiSymbolTable::kMaxEquivalenceDepth * 2), 0));
}

} // namespace
