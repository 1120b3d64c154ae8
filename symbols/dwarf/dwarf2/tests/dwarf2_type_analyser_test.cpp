// The type analyser over entry stores built here: entries completed from the entries their type
// references name (modifiers, references, arrays, pointers, functions), the handles formed, the
// synthetic numbers of pointers without a target, and the walks that end at a missing entry and
// at a cycle.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "symbols/dwarf/dwarf2/dwarf2_reader.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARFEntry;
using symbols::kNoEntry;

constexpr std::uint64_t kNoType = ~std::uint64_t(0);

std::uint64_t TaHandle(std::uint32_t number, int kind, int flag = 0) {
    return std::uint64_t(number) << 8 | std::uint64_t(kind) << 1 | std::uint64_t(flag);
}

// A store whose entries sit at offsets 0x10, 0x20, ... and whose DIEs answer their type
// references from the table.
struct TypeStore {
    dwarf_testing::ReaderFixture fixture;

    static std::uint32_t OffsetOf(std::uint32_t number) { return 0x10 * (number + 1); }

    // An entry of the record kind and type code; `complete` as the processor leaves it.
    CDWARFEntry& Entry(int symbol_kind, int type_kind, bool complete, const char* name = nullptr) {
        const auto number = static_cast<std::uint32_t>(fixture.reader->Entries().size());
        CDWARFEntry& e = fixture.Add(OffsetOf(number), symbol_kind, kNoEntry, name);
        e.type_kind = static_cast<std::uint8_t>(type_kind);
        e.complete = complete;
        fixture.reader->DIE().tags[e.offset] = symbols::dk_invalid;
        return e;
    }
    // The entry's DIE names `to` by the attribute (DW_AT_type unless said), a reference form.
    void Refer(CDWARFEntry& from, std::uint32_t to, int pending = CDWARFEntry::pk_type,
               symbols::DIEAttribute attribute = symbols::at_type) {
        from.pending = static_cast<std::uint8_t>(pending);
        fixture.reader->DIE().attributes[from.offset].push_back(
            {static_cast<std::uint32_t>(attribute), OffsetOf(to), symbols::fc_reference});
    }
    std::uint64_t Analyse(std::uint64_t handle) {
        return fixture.reader->AnalyseTypeHandle(handle);
    }
    CDWARFEntry& At(std::uint32_t number) { return fixture.At(number); }
    // Entries 0 int, 1 the modifier of the qualifiers over it, 2 a variable "v" of that type;
    // the variable.
    CDWARFEntry& QualifiedIntVariable(std::uint8_t qualifiers) {
        const CDWARFEntry& integer = Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_int, true);
        CDWARFEntry& modifier = Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_invalid, false);
        modifier.qualifiers = qualifiers;
        Refer(modifier, integer.index);
        CDWARFEntry& variable = Entry(CDWARFEntry::ek_var, CDWARFEntry::tk_invalid, false, "v");
        Refer(variable, modifier.index);
        return variable;
    }
    symbols::CDWARF2TypeAnalyser& Analyser() { return *fixture.reader->TypeAnalyser(); }
};

TEST(DWARF2TypeAnalyser, ModifiersAndReferencesCompleteFromTheEntriesTheyName) {
    TypeStore s;
    // 0 int; 1 const int; 2 variable of 1; 3 reference to int; 4 const of 3; 5 rvalue
    // reference to int; 6 reference to int.
    CDWARFEntry& variable = s.QualifiedIntVariable(CDWARFEntry::q_const);
    const CDWARFEntry& integer = s.At(0);
    const CDWARFEntry& constant = s.At(1);
    CDWARFEntry& reference = s.Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_ref, false);
    s.Refer(reference, integer.index);
    CDWARFEntry& const_reference = s.Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_invalid, false);
    const_reference.qualifiers = CDWARFEntry::q_const;
    s.Refer(const_reference, reference.index);
    CDWARFEntry& rvalue = s.Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_ref, false);
    rvalue.pointer_flag = true;
    s.Refer(rvalue, integer.index);
    CDWARFEntry& lvalue = s.Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_ref, false);
    s.Refer(lvalue, integer.index);

    EXPECT_EQ(s.Analyse(TaHandle(variable.index, 30)), TaHandle(variable.index, 7));
    EXPECT_EQ(variable.type_kind, CDWARFEntry::tk_int);
    EXPECT_EQ(variable.qualifiers, CDWARFEntry::q_const);
    EXPECT_TRUE(variable.complete);
    EXPECT_TRUE(constant.complete);

    EXPECT_EQ(s.Analyse(TaHandle(const_reference.index, 30)), TaHandle(const_reference.index, 23));
    EXPECT_EQ(const_reference.type_kind, CDWARFEntry::tk_ref);
    EXPECT_EQ(const_reference.qualifiers & CDWARFEntry::q_const, 0);
    EXPECT_EQ(const_reference.target, integer.index);

    EXPECT_EQ((s.Analyse(TaHandle(rvalue.index, 30)) >> 1) & 0x1f, 29u);
    EXPECT_EQ((s.Analyse(TaHandle(lvalue.index, 30)) >> 1) & 0x1f, 23u);
}

TEST(DWARF2TypeAnalyser, ArraysPointersAndFunctionsReachTheirTargets) {
    TypeStore s;
    // 0 int; 1 array of int (2 a subrange); 3 variable of 1; 4 structure; 5 pointer to 4;
    // 6 variable of 5; 7 function returning int; 8 a copy of 3.
    const CDWARFEntry& integer = s.Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_int, true);
    CDWARFEntry& array = s.Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_array, false);
    s.Refer(array, integer.index, CDWARFEntry::pk_array);
    s.fixture.reader->DIE().tags[array.offset] = symbols::dk_array;
    CDWARFEntry& subrange = s.Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_array, true);
    subrange.pending = CDWARFEntry::pk_array;
    s.fixture.Link(array.index, subrange.index);
    CDWARFEntry& list = s.Entry(CDWARFEntry::ek_var, CDWARFEntry::tk_invalid, false, "list");
    s.Refer(list, array.index);
    CDWARFEntry& structure = s.Entry(CDWARFEntry::ek_tag, CDWARFEntry::tk_sc, true, "point");
    CDWARFEntry& pointer = s.Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_ptr, false);
    s.Refer(pointer, structure.index);
    CDWARFEntry& at = s.Entry(CDWARFEntry::ek_var, CDWARFEntry::tk_invalid, false, "at");
    s.Refer(at, pointer.index);
    CDWARFEntry& function = s.Entry(CDWARFEntry::ek_func, CDWARFEntry::tk_invalid, false, "f");
    s.Refer(function, integer.index);

    // The variable's type is the array; the array's element is int, coded in the array.
    EXPECT_EQ(s.Analyse(TaHandle(list.index, 30)), TaHandle(array.index, 26));
    EXPECT_EQ(list.type_kind, CDWARFEntry::tk_array);
    EXPECT_EQ(list.target, array.index);
    EXPECT_EQ(array.type_kind, CDWARFEntry::tk_int);
    EXPECT_EQ(array.target, kNoEntry);
    EXPECT_EQ(s.Analyse(TaHandle(array.index, 26, 1)), TaHandle(array.index, 7));

    // A pointer variable is a pointer; what it points to is the structure.
    EXPECT_EQ(s.Analyse(TaHandle(at.index, 30)), TaHandle(at.index, 24));
    EXPECT_EQ(at.target, structure.index);
    EXPECT_EQ(s.Analyse(TaHandle(at.index, 24, 1)), TaHandle(structure.index, 27));

    // A concrete copy with an abstract origin and an array type of its own (an inlined
    // variable-length array) has its own type.
    CDWARFEntry& copy = s.Entry(CDWARFEntry::ek_var, CDWARFEntry::tk_invalid, false, "list");
    s.Refer(copy, list.index, CDWARFEntry::pk_spec, symbols::at_abstract_origin);
    s.Refer(copy, array.index, CDWARFEntry::pk_spec);
    EXPECT_EQ(s.Analyse(TaHandle(copy.index, 30)), TaHandle(array.index, 26));

    // A function is of kind function; its return type is int.
    EXPECT_EQ(s.Analyse(TaHandle(function.index, 30)), TaHandle(function.index, 28));
    EXPECT_EQ(s.Analyse(TaHandle(function.index, 28, 1)), TaHandle(function.index, 7));
}

TEST(DWARF2TypeAnalyser, PointersWithoutTargetGetOneSyntheticNumberEachUpToTheLast) {
    TypeStore s;
    const CDWARFEntry& pointer = s.Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_ptr, true);
    const CDWARFEntry& other = s.Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_ptr, true);
    s.Analyser().SetSyntheticCounter(40);
    const std::uint64_t asked = TaHandle(pointer.index, 24, 1);
    EXPECT_EQ(s.Analyse(asked), std::uint64_t(40) << 8);
    EXPECT_EQ(s.Analyse(asked), std::uint64_t(40) << 8);
    EXPECT_EQ(s.Analyse(TaHandle(other.index, 24, 1)), std::uint64_t(41) << 8);
    EXPECT_EQ(s.Analyser().SyntheticCounter(), 42u);

    s.Analyser().SetSyntheticCounter(0x3fffffffu - 1);
    EXPECT_EQ(s.Analyse(TaHandle(pointer.index, 0, 1)), std::uint64_t(0x3ffffffe) << 8);
    EXPECT_EQ(s.Analyse(TaHandle(pointer.index, 2, 1)), std::uint64_t(0x3fffffff) << 8);
    EXPECT_EQ(s.Analyse(TaHandle(pointer.index, 4, 1)), std::uint64_t(0x3fffffff) << 8);
    EXPECT_EQ(s.Analyser().SyntheticCounter(), 0x3fffffffu);
    // The earlier answers stay.
    EXPECT_EQ(s.Analyse(asked), std::uint64_t(40) << 8);
}

TEST(DWARF2TypeAnalyser, AnEntryIsCompletedOnceAndBadEntriesHaveNoType) {
    TypeStore s;
    CDWARFEntry& variable = s.QualifiedIntVariable(CDWARFEntry::q_volatile);
    CDWARFEntry& space = s.Entry(CDWARFEntry::ek_tag, CDWARFEntry::tk_sc, true, "ns");
    space.namespace_kind = CDWARFEntry::nk_named;
    const CDWARFEntry& block = s.Entry(CDWARFEntry::ek_lexblk, CDWARFEntry::tk_invalid, true);
    const CDWARFEntry& enumerator = s.Entry(CDWARFEntry::ek_enum_memb, CDWARFEntry::tk_enum, false);

    const std::uint64_t first = s.Analyse(TaHandle(variable.index, 30));
    const CDWARFEntry resolved = variable;
    const int positions = s.fixture.reader->DIE().positions;
    EXPECT_EQ(s.Analyse(TaHandle(variable.index, 30)), first);
    EXPECT_EQ(variable, resolved);
    EXPECT_EQ(variable.qualifiers, resolved.qualifiers);
    EXPECT_EQ(s.fixture.reader->DIE().positions, positions);

    EXPECT_EQ(s.Analyse(TaHandle(space.index, 30)), kNoType);
    EXPECT_EQ(s.Analyse(TaHandle(block.index, 30)), kNoType);
    EXPECT_EQ(s.Analyse(TaHandle(enumerator.index, 30)), kNoType);
    EXPECT_EQ(s.Analyse(TaHandle(99, 30)), kNoType);
    EXPECT_EQ(s.Analyse(kNoType), kNoType);
    // Every analysis names its entry as the reader's current one.
    EXPECT_EQ(s.fixture.reader->OffsetResolver().LastIndex(), enumerator.index);
}

// The walks over outside data end: at a reference naming no entry, a reference that is not one,
// a made entry whose source is missing, and a cycle of references.
TEST(DWARF2TypeAnalyser, WalksEndAtMissingEntriesAndCycles) {
    TypeStore s;
    // 0 typedef naming no entry; 1 variable of 0; 2 a typedef whose attribute is no reference.
    CDWARFEntry& lost = s.Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_invalid, false, "lost");
    s.Refer(lost, 500);
    CDWARFEntry& of_lost = s.Entry(CDWARFEntry::ek_var, CDWARFEntry::tk_invalid, false, "a");
    s.Refer(of_lost, lost.index);
    CDWARFEntry& data = s.Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_invalid, false, "d");
    data.pending = CDWARFEntry::pk_type;
    s.fixture.reader->DIE().attributes[data.offset].push_back(
        {symbols::at_type, TypeStore::OffsetOf(0), symbols::fc_data});
    // 3, 4, 5: three typedefs naming each other round; 6 a variable of 3.
    CDWARFEntry& t3 = s.Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_invalid, false, "t3");
    CDWARFEntry& t4 = s.Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_invalid, false, "t4");
    CDWARFEntry& t5 = s.Entry(CDWARFEntry::ek_typedef, CDWARFEntry::tk_invalid, false, "t5");
    s.Refer(t3, t4.index);
    s.Refer(t4, t5.index);
    s.Refer(t5, t3.index);
    CDWARFEntry& of_cycle = s.Entry(CDWARFEntry::ek_var, CDWARFEntry::tk_invalid, false, "c");
    s.Refer(of_cycle, t3.index);
    // 7: a function completed from itself (its specification names it).
    CDWARFEntry& itself = s.Entry(CDWARFEntry::ek_func, CDWARFEntry::tk_invalid, false, "g");
    s.Refer(itself, itself.index, CDWARFEntry::pk_spec, symbols::at_specification);
    // 8: an entry the reader made, whose source entry is missing.
    CDWARFEntry& made = s.Entry(CDWARFEntry::ek_var, CDWARFEntry::tk_invalid, false, "m");
    made.offset = 0xB0000010u;
    made.pending = CDWARFEntry::pk_type;
    made.target = 400;

    EXPECT_EQ(s.Analyse(TaHandle(of_lost.index, 30)), TaHandle(of_lost.index, 0));
    EXPECT_EQ(lost.type_kind, CDWARFEntry::tk_void);
    EXPECT_TRUE(lost.complete);
    EXPECT_EQ(lost.pending, CDWARFEntry::pk_none);
    EXPECT_EQ(s.Analyse(TaHandle(data.index, 30)), TaHandle(data.index, 0));
    EXPECT_EQ(data.type_kind, CDWARFEntry::tk_void);

    s.Analyse(TaHandle(of_cycle.index, 30));
    for (const CDWARFEntry* e : {&t3, &t4, &t5, &of_cycle})
        EXPECT_TRUE(e->complete) << e->name;
    EXPECT_EQ(s.Analyse(TaHandle(itself.index, 30)), TaHandle(itself.index, 28));
    EXPECT_TRUE(itself.complete);

    EXPECT_EQ(s.Analyse(TaHandle(made.index, 30)), TaHandle(made.index, 0));
    EXPECT_FALSE(made.complete);
    EXPECT_EQ(made.pending, CDWARFEntry::pk_type);
}

} // namespace
