// The reader's symbol and type answers over entry stores built entry by entry: names, address
// spaces, labels and their addresses over a function's pieces, the type kinds with the
// fixed-point ones read from the entry, the targets that the canonicalisation gives, tags and
// enumerators, the overlay lists and the scope walk of the two-scope look-up.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "objfile/obj_file_mux_context.h"
#include "symbols/dwarf/reader/reader_symbol_context.h"
#include "symbols/dwarf/tests/support/dwarf_store_support.h"

namespace {

using symbols::CDWARFEntry;
using Entry = CDWARFEntry;

// Gives a test a fresh reader whose store holds only a unit, as entry 0. A test then adds entries
// with Add or Typed, and they are numbered from 1 in the order of those calls. Sym and TypeOf turn
// such a number into the handle that a reader query takes, and the answer is compared with a
// handle built the same way or with a name. Tests write these numbers as literals, so an entry
// inserted in the middle of a store shifts every later number. Canonical types, locations and
// overlay steps are filled in by hand where a query needs them.
struct SymbolStore : dwarf_testing::ReaderFixture {
    // The reader reaches its file's multiplexer while a forwarding context holds it.
    const CObjFileMuxContext context{*mux, "SymbolStore"};

    // Every store starts with its unit.
    SymbolStore() { Add(0x10, Entry::ek_src_file, symbols::kNoEntry, "a.c"); }
    // An entry of the unit with a type class.
    Entry& Typed(std::uint32_t offset, int symbol_kind, const char* name, int type_kind) {
        // Parent 0 is the unit that the constructor added, so the entry lies directly in the unit
        // and not in a function or tag.
        Entry& e = Add(offset, symbol_kind, 0, name);
        e.type_kind = static_cast<std::uint8_t>(type_kind);
        return e;
    }
    // Takes the entry as it stands at the time of the call, and the entry must already be in the
    // store. Handles for missing entries are written out by hand in the tests instead.
    handles::HiSymHandle Sym(std::uint32_t n) {
        return reader->MakeHiSymHandle(*mux, reader->Entries().At(n));
    }
    // Packs the entry number above bit 8, the kind code from bit 1 and the target flag in bit 0.
    // TypeOf(1, 24) is 0x100 + 48 = 0x130, and with the flag set 0x131. The entry need not exist,
    // which lets tests ask about types past the store.
    handles::HiTypeHandle TypeOf(std::uint32_t n, int kind_code, int target = 0) {
        return handles::HiTypeHandle(owner, std::uint64_t(n) << 8 | std::uint64_t(kind_code) << 1 |
                                                std::uint64_t(target));
    }
};

// Only the second function gets a linkage name, so the first shows the fallback: without one, the
// mangled name is the plain name.
TEST(DWARFSymbolQueries, NamesAndNameListComeFromTheEntriesAndTheNameIndex) {
    SymbolStore f;
    Entry& plain = f.Add(0x20, Entry::ek_func, 0, "plain");
    Entry& mangled = f.Add(0x30, Entry::ek_func, 0, "method");
    f.reader->InternLinkageName(mangled, "_ZN1C6methodEv");
    f.reader->Names().Add("plain", plain.index, true);
    f.reader->Names().Add("method", mangled.index, true);
    // Puts a second entry under a name already in the index. The list size below must stay 2,
    // since it counts names and not entries.
    f.reader->Names().Add("plain", 7, true);

    EXPECT_STREQ(f.reader->Name(f.Sym(1)), "plain");
    EXPECT_STREQ(f.reader->MangledName(f.Sym(1)), "plain");
    EXPECT_STREQ(f.reader->Name(f.Sym(2)), "method");
    EXPECT_STREQ(f.reader->MangledName(f.Sym(2)), "_ZN1C6methodEv");
    EXPECT_STREQ(f.reader->Name(handles::NullHiSymHandle()), "");
    // Entry 99 is far past the three entries of this store. The answer is an empty string, as for
    // the null handle, so a caller can print it without a null check.
    EXPECT_STREQ(f.reader->MangledName(handles::HiSymHandle(f.owner, 99 << 8)), "");
    // Two distinct names, each once in the list.
    EXPECT_EQ(f.reader->NameListSize(), 2);
    // Collected into a set because the order in which the index hands out its names is not part of
    // what is checked.
    std::set<std::string> names;
    for (const char* name : f.reader->AllNames())
        names.insert(name);
    EXPECT_EQ(names, (std::set<std::string>{"method", "plain"}));
}

TEST(DWARFSymbolQueries, EntryFlagsAnswerTheSymbolProperties) {
    SymbolStore f;
    Entry& spaced = f.Add(0x20, Entry::ek_var, 0, "v");
    spaced.address_space = 5;
    Entry& none = f.Add(0x28, Entry::ek_var, 0, "w");
    // An entry may itself hold -1, so that answer does not tell a symbol without an address space
    // from a null handle.
    none.address_space = -1;
    Entry& ns = f.Add(0x30, Entry::ek_namespace, 0, "n");
    ns.namespace_kind = Entry::nk_named;
    Entry& inlined = f.Add(0x40, Entry::ek_func, 0, "i");
    inlined.inlined = 1;
    Entry& inlined_var = f.Add(0x48, Entry::ek_var, 0, "iv");
    // Sets the flag on a variable too, to show that the symbol kind is tested as well as the flag.
    inlined_var.inlined = 1;
    Entry& bits = f.Add(0x50, Entry::ek_suc_memb, 0, "b");
    // This mark on the member is what makes ShowsSize answer true; the variable asked below has
    // not been given it.
    bits.pending = Entry::pk_bits;

    EXPECT_EQ(f.reader->AddressSpace(f.Sym(1)), 5);
    EXPECT_EQ(f.reader->AddressSpace(f.Sym(2)), -1);
    EXPECT_EQ(f.reader->AddressSpace(handles::NullHiSymHandle()), -1);
    EXPECT_TRUE(f.reader->IsNamespace(f.Sym(3)));
    EXPECT_FALSE(f.reader->IsNamespace(f.Sym(1)));
    EXPECT_TRUE(f.reader->IsInlined(f.Sym(4)));
    // Only functions are inlined; a missing entry is not, whatever its handle says.
    EXPECT_FALSE(f.reader->IsInlined(f.Sym(5)));
    EXPECT_FALSE(f.reader->IsInlined(handles::HiSymHandle(f.owner, 200 << 8 | 6)));
    EXPECT_TRUE(f.reader->ShowsSize(f.Sym(6)));
    EXPECT_FALSE(f.reader->ShowsSize(f.Sym(1)));
    EXPECT_FALSE(f.reader->ShowsSize(handles::NullHiSymHandle()));
    // The handle of an entry number, read back by its name.
    EXPECT_STREQ(f.reader->Name(f.reader->SymHandleFromIndex(4)), "i");
    EXPECT_EQ(f.reader->SymHandleFromIndex(4), f.Sym(4));
    // The unit and six symbols take numbers 0 to 6, so 7 is the first number past the end and
    // guards the bound against being off by one.
    EXPECT_EQ(f.reader->SymHandleFromIndex(7), handles::NullHiSymHandle());
}

// Each row becomes one entry, and both queries must agree on it: a symbol that is not a valid
// label has the address ~0, never its stored value.
TEST(DWARFSymbolQueries, LabelsAreConstantOrAddressValuedVariablesFunctionsAndCodeLabels) {
    struct Row {
        int symbol_kind;
        int type_kind;
        int value_kind;
        bool valid;
    };
    const Row rows[] = {
        {Entry::ek_var, Entry::tk_int, Entry::vk_av, true},
        {Entry::ek_var, Entry::tk_int, Entry::vk_cv, true},
        {Entry::ek_var, Entry::tk_int, Entry::vk_lv, false},
        {Entry::ek_var, Entry::tk_int, Entry::vk_nv, false},
        {Entry::ek_func, Entry::tk_func, Entry::vk_av, true},
        {Entry::ek_const, Entry::tk_label, Entry::vk_av, true},
        {Entry::ek_const, Entry::tk_int, Entry::vk_cv, false},
        {Entry::ek_parm, Entry::tk_int, Entry::vk_av, false},
        {Entry::ek_typedef, Entry::tk_int, Entry::vk_av, false},
    };
    SymbolStore f;
    for (const Row& r : rows) {
        // The store already holds the unit, so the first row gets 0x20 + 8 * 1 = 0x28 and each
        // later one 8 more, which keeps the offsets distinct and rising.
        Entry& e = f.Add(0x20 + 8 * std::uint32_t(f.reader->Entries().size()), r.symbol_kind, 0);
        e.type_kind = static_cast<std::uint8_t>(r.type_kind);
        e.value_kind = static_cast<std::uint8_t>(r.value_kind);
        // Makes the address tell the entries apart: row 0 is entry 1 and gets 0x4001. The rejected
        // rows get a value as well, so their ~0 comes from their kinds and not from an unset
        // value.
        e.value = 0x4000 + e.index;
        e.value2 = 0x4100;
    }
    for (std::uint32_t i = 0; i < std::size(rows); ++i) {
        // Row i is entry i + 1, since entry 0 is the unit.
        const handles::HiSymHandle symbol = f.Sym(i + 1);
        EXPECT_EQ(f.reader->IsAValidLabelSymbol(symbol), rows[i].valid) << i;
        EXPECT_EQ(f.reader->LabelAddrImpl(symbol), rows[i].valid ? 0x4000u + i + 1 : ~0ull) << i;
    }
    EXPECT_FALSE(f.reader->IsAValidLabelSymbol(handles::NullHiSymHandle()));
    EXPECT_EQ(f.reader->LabelAddrImpl(handles::NullHiSymHandle()), ~0ull);
}

// The start and end are extremes over the function's own range and the pieces whose target names
// it. Empty ranges and the pieces of other functions must not take part.
TEST(DWARFSymbolQueries, ANestedFunctionSplitIntoPiecesStartsAtItsLowestPiece) {
    SymbolStore f;
    Entry& outer = f.Add(0x20, Entry::ek_func, 0, "outer");
    outer.value_kind = Entry::vk_av;
    outer.value = 0x1000;
    outer.value2 = 0x1100;
    // Parent 1 places the function inside outer. That nesting is what makes its label address look
    // at the pieces at all.
    Entry& nested = f.Add(0x30, Entry::ek_func, 1, "nested");
    nested.value_kind = Entry::vk_av;
    nested.value = 0x1050;
    nested.value2 = 0x1060;
    // Pieces of the nested function, empty ones below and above the others among them, and a
    // piece of another function.
    const std::uint64_t pieces[][3] = {{2, 0x1080, 0x1090},
                                       {2, 0x0100, 0x0100},
                                       {2, 0x2000, 0x2000},
                                       {2, 0x0f00, 0x0f10},
                                       {1, 0x0800, 0x0810}};
    // The pieces are numbered from this base, apart from the small offsets of the entries above.
    // They become entries 3 to 7 in the order of the table.
    std::uint32_t offset = symbols::kInstanceOffsetBase;
    for (const auto& p : pieces) {
        Entry& piece = f.Add(offset++, Entry::ek_func, 1);
        // The link from a piece to its function is this entry number, not the parent: all five
        // pieces have outer as parent, but only four of them continue nested.
        piece.target = static_cast<std::uint32_t>(p[0]);
        piece.value = p[1];
        piece.value2 = p[2];
    }
    // Of the starts 0x1050, 0x1080, 0x0100, 0x2000 and 0x0f00, the lowest non-empty one is 0x0f00.
    // The range at 0x0100 is empty, and the one at 0x0800 belongs to outer.
    EXPECT_EQ(f.reader->LabelAddrImpl(f.Sym(2)), 0x0f00u);
    EXPECT_EQ(f.reader->LowestStartAddress(nested), 0x0f00u);
    // The empty piece at 0x2000 would give a higher end if it counted; the end 0x1090 comes from
    // the first piece.
    EXPECT_EQ(f.reader->HighestEndAddress(nested), 0x1090u);
    // Directly inside its unit a function starts at its own address.
    EXPECT_EQ(f.reader->LabelAddrImpl(f.Sym(1)), 0x1000u);
    // Without a non-empty range anywhere, the entry's value.
    nested.value2 = nested.value;
    // Entries 3 to 6 are the four pieces of nested. Entry 7 keeps its range, so the answers below
    // also show that a piece of outer is no substitute.
    for (std::uint32_t n = 3; n <= 6; ++n)
        f.At(n).value2 = f.At(n).value;
    EXPECT_EQ(f.reader->LabelAddrImpl(f.Sym(2)), 0x1050u);
    EXPECT_EQ(f.reader->HighestEndAddress(nested), 0x1050u);
    // Its own range empty, the pieces' end.
    f.At(3).value2 = 0x1090;
    EXPECT_EQ(f.reader->HighestEndAddress(nested), 0x1090u);
}

// Code 21 in a type handle only says that the type is extended; the entry's own type kind then
// decides which fixed-point type it is. Other codes, such as 7 for int, are answered from the
// handle.
TEST(DWARFSymbolQueries, TypeKindsComeFromTheIndexAndFixedPointKindsFromTheEntry) {
    SymbolStore f;
    f.Typed(0x20, Entry::ek_typedef, "fract_t", Entry::tk_fract);
    f.Typed(0x28, Entry::ek_typedef, "ulaccum_t", Entry::tk_ulaccum);
    Entry& plain = f.Typed(0x30, Entry::ek_typedef, "int_t", Entry::tk_int);
    plain.pointer_space = 3;

    EXPECT_EQ(f.reader->Type(handles::NullHiTypeHandle()), CHiSymbolTableTypes::bt_invalid);
    EXPECT_EQ(f.reader->Type(f.TypeOf(1, 21)), CHiSymbolTableTypes::bt_fract);
    EXPECT_EQ(f.reader->Type(f.TypeOf(2, 21)), CHiSymbolTableTypes::bt_ulaccum);
    EXPECT_EQ(f.reader->Type(f.TypeOf(3, 7)), CHiSymbolTableTypes::bt_int);
    // An extended type that names no entry keeps the kind of its index.
    EXPECT_EQ(f.reader->Type(f.TypeOf(0x1000, 21)), CHiSymbolTableTypes::bt_extended);
    EXPECT_TRUE(f.reader->IsDSPType(f.TypeOf(1, 21)));
    EXPECT_TRUE(f.reader->IsDSPType(f.TypeOf(2, 21)));
    EXPECT_FALSE(f.reader->IsDSPType(f.TypeOf(3, 7)));
    EXPECT_FALSE(f.reader->IsDSPType(f.TypeOf(0x1000, 21)));
    // The address space is read from entry 3 because the handle carries the pointer code 24,
    // although the entry itself is an int typedef. A missing entry or a null handle gives 0 here,
    // unlike the -1 of AddressSpace for symbols.
    EXPECT_EQ(f.reader->AddressSpacePtrRef(f.TypeOf(3, 24)), 3);
    EXPECT_EQ(f.reader->AddressSpacePtrRef(f.TypeOf(0x1000, 24)), 0);
    EXPECT_EQ(f.reader->AddressSpacePtrRef(handles::NullHiTypeHandle()), 0);
    // Answers false even though the store holds two fixed-point types, so it does not reflect the
    // entries.
    EXPECT_FALSE(f.reader->HasDSPTypes());
    // The reader makes no types of its own.
    EXPECT_EQ(f.reader->MakeBasicTypeHandle(7, 4, 32, 0), handles::NullHiTypeHandle());
    EXPECT_EQ(f.reader->MakePtrHandleFrom(f.TypeOf(3, 7), 0), handles::NullHiTypeHandle());
    EXPECT_EQ(f.reader->MakeRefHandleFrom(f.TypeOf(3, 7), 0), handles::NullHiTypeHandle());
}

// Four queries share one path: set the target flag on the handle, take the canonical form of that
// index, and return it unless it leads back to the same type.
TEST(DWARFSymbolQueries, TargetsAreTheCanonicalFormOfTheTargetFlag) {
    SymbolStore f;
    f.Typed(0x20, Entry::ek_typedef, nullptr, Entry::tk_ptr);
    f.Typed(0x28, Entry::ek_typedef, "int", Entry::tk_int);
    f.Typed(0x30, Entry::ek_typedef, nullptr, Entry::tk_ptr);
    const handles::HiTypeHandle ptr = f.TypeOf(1, 24);
    const handles::HiTypeHandle target = f.TypeOf(2, 7);
    // Adding 1 sets the target flag, since ptr was made with the flag clear: 0x130 becomes 0x131.
    // The map therefore answers for what the pointer points to and not for the pointer.
    f.reader->canonical[ptr.Index() + 1] = target.Index();
    // A pointer whose canonical target is the pointer itself has none.
    const handles::HiTypeHandle looped = f.TypeOf(3, 24, 1);
    // Here the flag is already set in the handle, and 0x331 maps to 0x331. A null target stops a
    // caller that follows targets from coming back to the same pointer for ever.
    f.reader->canonical[looped.Index()] = looped.Index();

    using Query = handles::HiTypeHandle (symbols::CDWARF::*)(const handles::HiTypeHandle&);
    const std::map<std::string, Query> queries = {
        {"ReferencedHandle", &symbols::CDWARF::ReferencedHandle},
        {"PointedToHandle", &symbols::CDWARF::PointedToHandle},
        {"PointedMembHandle", &symbols::CDWARF::PointedMembHandle},
        {"ReturnTypeHandle", &symbols::CDWARF::ReturnTypeHandle}};
    for (const auto& [name, query] : queries) {
        SCOPED_TRACE(name);
        const handles::HiTypeHandle found = ((*f.reader).*query)(ptr);
        EXPECT_EQ(found, target);
        EXPECT_EQ(f.reader->Type(found), CHiSymbolTableTypes::bt_int);
        EXPECT_EQ(((*f.reader).*query)(looped), handles::NullHiTypeHandle());
        EXPECT_EQ(((*f.reader).*query)(handles::NullHiTypeHandle()), handles::NullHiTypeHandle());
    }
}

// Entry numbers follow the order of the calls: 1 is the enumeration, 2 to 4 its enumerators, 5 the
// union, 6 the structure, 7 the nameless structure and 8 the typedef.
TEST(DWARFSymbolQueries, TagsUnionsAndEnumeratorsReadTheCanonicalTarget) {
    SymbolStore f;
    f.Typed(0x20, Entry::ek_tag, "colour", Entry::tk_enum);
    const std::uint64_t values[] = {0, 4, 9};
    const char* names[] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i) {
        // Parent 1 makes these the children of the enumeration. The values 0, 4 and 9 leave gaps,
        // so a value cannot be mistaken for a position in the list.
        Entry& e = f.Add(0x28 + 4 * std::uint32_t(i), Entry::ek_enum_memb, 1, names[i]);
        e.type_kind = Entry::tk_enum;
        e.value_kind = Entry::vk_cv;
        e.value = values[i];
    }
    f.Typed(0x40, Entry::ek_tag, "blend", Entry::tk_union);
    f.Typed(0x48, Entry::ek_tag, "point", Entry::tk_sc);
    f.Typed(0x50, Entry::ek_tag, nullptr, Entry::tk_sc);
    f.Typed(0x58, Entry::ek_typedef, "point_t", Entry::tk_sc);
    // Each type's target flag form canonicalises to the tag itself; the alias's to the tag.
    for (std::uint32_t n : {1u, 5u, 6u, 7u})
        f.reader->canonical[f.TypeOf(n, n == 1 ? 22 : 27, 1).Index()] =
            f.TypeOf(n, n == 1 ? 22 : 27).Index();
    // Sends the alias to entry 6, which is why its tag name below is "point" and not its own name
    // "point_t".
    f.reader->canonical[f.TypeOf(8, 27, 1).Index()] = f.TypeOf(6, 27).Index();

    EXPECT_STREQ(f.reader->TagName(f.TypeOf(1, 22)), "colour");
    EXPECT_STREQ(f.reader->TagName(f.TypeOf(5, 27)), "blend");
    EXPECT_STREQ(f.reader->TagName(f.TypeOf(6, 27)), "point");
    EXPECT_STREQ(f.reader->TagName(f.TypeOf(8, 27)), "point");
    EXPECT_STREQ(f.reader->TagName(f.TypeOf(7, 27)), "");
    // The same entry 6 under the pointer code 24 has no tag name: the kind in the handle counts,
    // not just the entry it names.
    EXPECT_STREQ(f.reader->TagName(f.TypeOf(6, 24)), "");
    EXPECT_STREQ(f.reader->TagName(handles::NullHiTypeHandle()), "");
    EXPECT_TRUE(f.reader->IsUnion(f.TypeOf(5, 27)));
    EXPECT_FALSE(f.reader->IsUnion(f.TypeOf(6, 27)));
    // Entry 5 is a union, but the handle carries the enumeration code 22, so the answer is no.
    EXPECT_FALSE(f.reader->IsUnion(f.TypeOf(5, 22)));
    for (int i = 0; i < 3; ++i) {
        const handles::HiSymHandle e = f.reader->EnumElement(f.TypeOf(1, 22), values[i]);
        EXPECT_STREQ(f.reader->Name(e), names[i]);
        EXPECT_EQ(f.reader->Kind(e), CHiSymbolTableTypes::sk_enum_memb);
    }
    // 5 lies between the enumerators 4 and 9. Only an exact value finds one; there is no nearest
    // match.
    EXPECT_EQ(f.reader->EnumElement(f.TypeOf(1, 22), 5), handles::NullHiSymHandle());
    EXPECT_EQ(f.reader->EnumElement(f.TypeOf(6, 27), 0), handles::NullHiSymHandle());
}

TEST(DWARFSymbolQueries, TheTypeOfASymbolIsItsCanonicalTypeWithinTheStore) {
    SymbolStore f;
    f.Typed(0x20, Entry::ek_var, "counter", Entry::tk_int);
    f.Typed(0x28, Entry::ek_typedef, "int", Entry::tk_int);
    f.Add(0x30, Entry::ek_var, 0, "stray");
    // The type of a symbol is first asked for under the symbol's own entry number with the low
    // byte 60, and the canonicalisation then turns that index into the real type. For entry 1 this
    // index is 0x13c.
    const std::uint64_t provisional = std::uint64_t(1) << 8 | 60;
    f.reader->canonical[provisional] = f.TypeOf(2, 7).Index();
    // Leads to entry 0x2000, while the store has only four entries, to reach the bounds check on
    // the canonical result.
    f.reader->canonical[std::uint64_t(3) << 8 | 60] = f.TypeOf(0x2000, 7).Index();

    const handles::HiTypeHandle found = f.reader->TypeHandle(f.Sym(1));
    EXPECT_EQ(found, f.TypeOf(2, 7));
    EXPECT_EQ(f.reader->Type(f.Sym(1)), CHiSymbolTableTypes::bt_int);
    // A canonical type past the store is no type of this reader's symbols.
    EXPECT_EQ(f.reader->TypeHandle(f.Sym(3)), handles::NullHiTypeHandle());
    EXPECT_EQ(f.reader->TypeHandle(handles::NullHiSymHandle()), handles::NullHiTypeHandle());
    // The cache answers the same symbol again without another canonicalisation, until reset.
    EXPECT_EQ(f.reader->TypeHandle(f.Sym(1)), found);
    // Read after the type has been found, so the count must not move on the repeated call and must
    // rise by exactly one after the reset.
    const int before = f.reader->canonicalisations;
    EXPECT_EQ(f.reader->TypeHandle(f.Sym(1)), found);
    EXPECT_EQ(f.reader->canonicalisations, before);
    f.reader->ResetCaches();
    EXPECT_EQ(f.reader->TypeHandle(f.Sym(1)), found);
    EXPECT_EQ(f.reader->canonicalisations, before + 1);
}

// A value is handed out only for a location of one literal. A location with arithmetic, an empty
// one and an entry with none at all each give a null expression.
TEST(DWARFSymbolQueries, AValueIsAPlainLocationOnly) {
    SymbolStore f;
    f.Add(0x20, Entry::ek_const, 0, "plain");
    f.Add(0x28, Entry::ek_var, 0, "computed");
    f.Add(0x30, Entry::ek_var, 0, "empty");
    f.Add(0x38, Entry::ek_var, 0, "none");
    using Operand = CObjFileExpr::Operand;
    const Operand constant(CObjFileExpr::ok_literal32u, std::uint64_t(42));
    // Locations are keyed by the entry's offset, not its number: 0x20 belongs to entry 1.
    f.reader->locations[0x20] = {constant};
    f.reader->locations[0x28] = {Operand(CObjFileExpr::ok_literal32u, std::uint64_t(1)),
                                 Operand(CObjFileExpr::ok_literal32u, std::uint64_t(2)),
                                 Operand(CObjFileExpr::ok_arith_add)};
    f.reader->locations[0x30] = {};

    const ObjFileExprPtr value = f.reader->Value(f.Sym(1));
    // Stops the test here on a null value, since the next lines dereference it.
    ASSERT_TRUE(value);
    Operand first;
    // Next returns the kind of the operand and writes the operand itself through its argument, so
    // both are compared.
    EXPECT_EQ(value->Next(first), CObjFileExpr::ok_literal32u);
    EXPECT_EQ(first, constant);
    EXPECT_FALSE(f.reader->Value(f.Sym(2)));
    EXPECT_FALSE(f.reader->Value(f.Sym(3)));
    EXPECT_FALSE(f.reader->Value(f.Sym(4)));
    EXPECT_FALSE(f.reader->Value(handles::NullHiSymHandle()));
}

TEST(DWARFSymbolQueries, OverlaysOfSymbolsAndTheSymbolsOfAnOverlay) {
    SymbolStore f;
    f.Add(0x20, Entry::ek_func, 0, "plain");
    f.Add(0x100, Entry::ek_src_file, symbols::kNoEntry, "ovl.c");
    f.Add(0x120, Entry::ek_func, 2, "swapped");
    symbols::OverlayPlacement placed;
    placed.area = 1;
    placed.overlay = 5;
    // A placement is set at one offset and holds from there on. The function at 0x120 has no step
    // of its own and takes overlay 5 from 0x100, while the one at 0x20 lies before any step and
    // belongs to any overlay.
    f.reader->OffsetSteps().Set(0x100, placed);

    EXPECT_EQ(f.reader->Overlay(f.Sym(1)), handles::AnyOverlayHandle());
    EXPECT_EQ(f.reader->Overlay(f.Sym(3)), handles::MakeOverlayHandle(5));
    EXPECT_EQ(f.reader->Overlay(handles::NullHiSymHandle()), handles::NullOverlayHandle());
    // The list of an overlay starts at the first entry of its stretch.
    const handles::HiSymListHandle list = f.reader->OverlayedSymbols(handles::MakeOverlayHandle(5));
    EXPECT_EQ(list.Owner(), f.owner);
    // The index carries entry 2, the unit at 0x100 where the stretch begins, above the low byte
    // 0xfe that marks a list of overlay symbols.
    EXPECT_EQ(list.Index(), std::uint64_t(2) << 8 | 0xfe);
    EXPECT_EQ(f.reader->OverlayedSymbols(handles::MakeOverlayHandle(6)),
              handles::NullHiSymListHandle());
    EXPECT_EQ(f.reader->OverlayedSymbols(handles::NullOverlayHandle()),
              handles::NullHiSymListHandle());
}

// A reader whose one-scope look-up counts the scopes asked and whose scope chain the test gives.
class LookUpReader : public dwarf_testing::TestReader {
public:
    using TestReader::LookUp;
    using TestReader::TestReader;
    // Returns how many scopes have been asked so far, not a number of symbols. The sum over a walk
    // of n scopes is then 1 + 2 + ... + n, so a wrong number of calls changes the total.
    // Overriding this overload would hide the two-scope one, which the using-declaration above
    // keeps callable.
    int LookUp(const ScopeH& scope, const char*, std::vector<SymH>&, int) override {
        asked.push_back(scope);
        return static_cast<int>(asked.size());
    }
    // A scope without an entry in the map has no enclosing scope, and the null handle ends the
    // walk.
    ScopeH EnclosingScope(const ScopeH& scope, bool) override {
        const auto found = outer.find(scope);
        return found == outer.end() ? handles::NullHiScopeHandle() : found->second;
    }
    // The scopes in the order they were asked. It must be cleared between walks, or the counts
    // returned by LookUp carry on from the previous one.
    std::vector<ScopeH> asked;
    // Maps each scope to the one around it. A test may change it between walks to bend the chain.
    std::map<ScopeH, ScopeH> outer;
};

TEST(DWARFSymbolQueries, TheTwoScopeLookUpWalksOutwardsAndEndsAtAScopeSeenBefore) {
    dwarf_testing::ReaderFixture f;
    LookUpReader reader(f.file);
    const CObjFileMuxContext context(*f.mux, "TheTwoScopeLookUp");
    // The look-up refuses scopes that name no entry, so the four blocks must really be in the
    // store of this second reader.
    for (std::uint32_t n = 0; n < 4; ++n) {
        CDWARFEntry e;
        e.offset = 0x10 * (n + 1);
        e.index = n;
        e.symbol_kind = Entry::ek_lexblk;
        reader.Entries().push_back(e);
    }
    const auto scope = [&](std::uint32_t n) {
        return handles::HiScopeHandle(f.owner, std::uint64_t(n) << 8 | 5);
    };
    // Chains the blocks outwards from 3 to 0; block 0 has nothing around it.
    reader.outer = {{scope(3), scope(2)}, {scope(2), scope(1)}, {scope(1), scope(0)}};
    std::vector<handles::HiSymHandle> out;
    // From block 3 to block 0: 3, 2 and 1 on the way, then 0: 1 + 2 + 3 + 4.
    EXPECT_EQ(reader.LookUp(scope(3), scope(0), "x", out, 0), 10);
    EXPECT_EQ(reader.asked,
              (std::vector<handles::HiScopeHandle>{scope(3), scope(2), scope(1), scope(0)}));
    // From a scope to itself only that scope is asked.
    reader.asked.clear();
    // The scope is both ends of the walk and must not be asked twice, which would give 1 + 2 = 3.
    EXPECT_EQ(reader.LookUp(scope(2), scope(2), "x", out, 0), 1);
    EXPECT_EQ(reader.asked, std::vector<handles::HiScopeHandle>{scope(2)});
    // A chain that loops ends at the scope met again; to-scope is still asked.
    reader.asked.clear();
    // The chain now runs 3, 2, 1 and back to 3, and never reaches 0. Without the memory of visited
    // scopes the walk would not end.
    reader.outer[scope(1)] = scope(3);
    EXPECT_EQ(reader.LookUp(scope(3), scope(0), "x", out, 0), 10);
    EXPECT_EQ(reader.asked,
              (std::vector<handles::HiScopeHandle>{scope(3), scope(2), scope(1), scope(0)}));
    // A bad scope at either end finds nothing.
    reader.asked.clear();
    EXPECT_EQ(reader.LookUp(handles::NullHiScopeHandle(), scope(0), "x", out, 0), 0);
    // Scope 9 is past the four entries. Both ends are checked before the walk starts, so not even
    // the good scope 3 is asked.
    EXPECT_EQ(reader.LookUp(scope(3), scope(9), "x", out, 0), 0);
    EXPECT_TRUE(reader.asked.empty());
}

// The table maps an address space to its addresses, and each address to the entries there. Only
// the lowest address of a space is looked at, and the spaces are tried in rising order.
TEST(DWARFSymbolQueries, TheFirstLabelIsAtTheLowestAddressOfTheFirstSpaceThatHasOne) {
    SymbolStore f;
    f.Add(0x20, Entry::ek_func, 0, "first");
    f.Add(0x28, Entry::ek_var, 0, "second");
    f.Add(0x30, Entry::ek_var, 0, "third");
    EXPECT_EQ(f.reader->FirstLabel(), handles::NullHiSymHandle());
    symbols::SymbolAddressMap& labels = f.reader->ProcessingTables().addresses;
    // Space 0's lowest address has no entries: the space is passed over although its next
    // address has one.
    labels[0][0x100];
    // This entry would be found if the search went on within space 0 after the empty address
    // 0x100.
    labels[0][0x200].Insert(1);
    // Entry 3 goes in before entry 2, so that the answer "second" below cannot be explained by the
    // order of insertion.
    labels[2][0x80].Insert(3);
    labels[2][0x80].Insert(2);
    labels[2][0x40];
    labels[5][0x10].Insert(1);
    // Spaces 0 and 2 both begin with an address that has no entries, so the answer comes from
    // space 5.
    EXPECT_EQ(f.reader->FirstLabel(), f.Sym(1));
    // With 0x40 gone, space 2 begins at 0x80. It now wins over space 5, although that has the
    // lower address 0x10: the order of spaces goes before the address.
    labels[2].erase(0x40);
    EXPECT_STREQ(f.reader->Name(f.reader->FirstLabel()), "second");
    labels.clear();
    EXPECT_EQ(f.reader->FirstLabel(), handles::NullHiSymHandle());
}

TEST(DWARFSymbolQueries, HandleDetailsNameTheEntryAndTheKindsOfTheIndex) {
    SymbolStore f;
    f.Add(0x20, Entry::ek_var, 0, "v");
    f.Add(0x28, Entry::ek_typedef, 0, "p");
    Entry& ns = f.Add(0x30, Entry::ek_tag, 0, "n");
    // The tag's handle has the same scope code 3 as a class, so it is this field of the entry that
    // makes the scope print as a namespace.
    ns.namespace_kind = Entry::nk_named;
    f.Add(0x38, Entry::ek_lexblk, 0);
    // One line record makes source 0 valid and leaves source 1 as the first bad one.
    f.reader->FileLineIndex().push_back({0, 1, 0});
    // Takes the handle's own printed form, so the expected rows hold whatever that form looks
    // like.
    const auto text = [](const auto& handle) {
        std::ostringstream out;
        out << handle;
        return out.str();
    };
    const auto detail = [&](const auto& handle) {
        std::ostringstream out;
        f.reader->PrintHandleDetail(out, handle);
        return out.str();
    };
    const handles::HiScopeHandle block(f.owner, 4 << 8 | 5);
    const handles::HiScopeHandle space(f.owner, 3 << 8 | 3);
    const handles::HiSourceHandle source(f.owner, 0);
    // The kinds are read from the handle's index: 7 << 3 | 3 prints "int var" though no type kind
    // was set on entry 1. For a type, the last figure is the target flag.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {detail(handles::HiSymHandle(f.owner, 1 << 8 | 7 << 3 | 3)), "00000001 int var"},
        {detail(handles::HiSymHandle(f.owner, 2 << 8 | 30 << 3 | 7)), "00000002 invalid typedef"},
        {detail(handles::NullHiSymHandle()), "<bad symbol>"},
        {detail(handles::HiTypeHandle(f.owner, 2 << 8 | 24 << 1 | 1)), "00000002 ptr 1"},
        {detail(handles::HiTypeHandle(f.owner, 2 << 8 | 7 << 1)), "00000002 int 0"},
        {detail(handles::NullHiTypeHandle()), "<bad type>"},
        {detail(block), "scp=" + text(block) + "(000004 block    )"},
        {detail(space), "scp=" + text(space) + "(000003 namespace)"},
        {detail(handles::GlobalScopeHandle()), "<global scope>"},
        {detail(handles::AllScopesHandle()), "<all scopes>"},
        {detail(handles::NullHiScopeHandle()), "<bad scope>"},
        {detail(source), "src=" + text(source)},
        {detail(handles::HiSourceHandle(f.owner, 1)), "<bad source>"},
        {detail(handles::OverlayedSourceHandle()), "<overlayed source>"},
        {detail(handles::HiSymListHandle(f.owner, 1 << 8 | 0xfe)), "syl=00000001 overlay_syms"},
        {detail(handles::HiSymListHandle(f.owner, 2 << 8 | 3)), "syl=00000002 scope_syms"},
        {detail(handles::NullHiSymListHandle()), "<bad sym list>"},
    };
    for (const auto& [printed, expected] : rows)
        EXPECT_EQ(printed, expected);
    // The table's handle printer writes the handle's own text before the detail.
    std::ostringstream whole;
    f.reader->PrintHandle(whole, handles::NullHiTypeHandle());
    EXPECT_EQ(whole.str(), text(handles::NullHiTypeHandle()) + "<bad type>");
}

TEST(DWARFSymbolQueries, TheOverlayMapAndNameIndexDumpsFollowTheFilesDisplaySettings) {
    SymbolStore f;
    f.Add(0x20, Entry::ek_func, 0, "plain");
    f.reader->Names().Add("plain", 1, true);
    symbols::OverlayPlacement placed;
    placed.area = 1;
    placed.overlay = 0x25;
    f.reader->OffsetSteps().Set(0x100, placed);
    // Reuses the placement with values that have the top bit set, to show that the dump writes
    // them as unsigned hexadecimal numbers.
    placed.area = placed.overlay = 0x80000000u;
    f.reader->OffsetSteps().Set(0x2c0, placed);
    const auto dumped = [&](bool names) {
        std::ostringstream out;
        // Both dumps report success even when they write nothing, so the text alone tells whether
        // the settings let them through.
        EXPECT_TRUE(names ? f.reader->DumpNameIndex(out, "Names")
                          : f.reader->DumpOffsetOverlayMap(out));
        return out.str();
    };
    // Outside operating mode 1, or with the display off, nothing.
    f.file->SetDisplayProducerOverlayMap();
    // Set before the operating mode on purpose: the dump refused below must leave the setting on,
    // or the later one would have nothing to write.
    f.file->SetDisplaySymbolNames(true);
    EXPECT_EQ(dumped(false), "");
    EXPECT_EQ(dumped(true), "");
    f.file->SetOperatingMode(1);
    // Each line gives the number of the step, its offset in eight digits, then the area and the
    // overlay in hexadecimal, so 0x25 shows as 25.
    EXPECT_EQ(dumped(false), "\n        Offset -> Overlay Map\n"
                             "    0: 00000100   1 25\n"
                             "    1: 000002c0   80000000 80000000\n"
                             "\n");
    const std::string names = dumped(true);
    // Searching backwards from position 0 can only match at the start, so this checks that the
    // title opens the text.
    EXPECT_EQ(names.rfind("Names\n", 0), 0u);
    EXPECT_NE(names.find("plain"), std::string::npos);
    // The names are written once.
    EXPECT_FALSE(f.file->DisplaySymbolNames());
    EXPECT_EQ(dumped(true), "");
}

TEST(DWARFSymbolQueries, IndentationIsThreeBlanksALevel) {
    EXPECT_EQ(symbols::CDWARF::IndentText(0), "");
    EXPECT_EQ(symbols::CDWARF::IndentText(1), "   ");
    EXPECT_EQ(symbols::CDWARF::IndentText(3), std::string(9, ' '));
}

} // namespace
