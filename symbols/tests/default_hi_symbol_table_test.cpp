/*
 * Checks a symbol table that makes types on request: basic types, pointers, references and
 * fixed-point types with given sizes. A handle stands either for a plain basic type or for an
 * entry in the table's store, and the tests read kind, size and target back through it. The last
 * test discards the store between two rounds of making types, to show which handles still name
 * something.
 */
#include "symbols/default_hi_symbol_table.h"

#include <gtest/gtest.h>

#include <memory>

#include "objfile/obj_file_manager.h"
#include "objfile/obj_file_mux.h"
#include "symbols/symbol_table_maker.h"

namespace {

using symbols::CDefaultHiSymbolTable;
using symbols::CHiSymbolTable;
using TypeH = handles::HiTypeHandle;

struct Table {
    // The address kind given to the mux decides the pointer size: 8 bytes for kind 2, and 4 for
    // kind 1.
    explicit Table(int address_kind)
        : mux(CObjFileMux::Create(&manager, 0, address_kind)), hi(mux.get()) {}
    CObjFileManagerImpl manager{symbols::TableMaker()};
    std::unique_ptr<CObjFileMux> mux;
    CDefaultHiSymbolTable hi;
};

TEST(DefaultHiSymbolTable, PointersToBasicTypesInAnAddressSpace) {
    for (int address_kind : {1, 2}) {
        Table t(address_kind);
        const TypeH integer = t.hi.MakeBasicTypeHandle(7, -1, -1, -1);
        EXPECT_EQ(integer.Owner(), CDefaultHiSymbolTable::kTypeOwner);
        EXPECT_EQ(t.hi.Type(integer), 7);
        EXPECT_EQ(t.hi.Size(integer), 4);
        const TypeH pointer = t.hi.MakePtrHandleFrom(integer, 4);
        EXPECT_EQ(t.hi.Type(pointer), CHiSymbolTable::bt_ptr);
        EXPECT_EQ(t.hi.PointedToHandle(pointer), integer);
        // A pointer has a pointed-to type but no referenced one; the two questions do not stand in
        // for each other.
        EXPECT_EQ(t.hi.ReferencedHandle(pointer), handles::NullHiTypeHandle());
        EXPECT_EQ(t.hi.AddressSpacePtrRef(pointer), 4);
        EXPECT_EQ(t.hi.Size(pointer), address_kind == 2 ? 8 : 4);
        const TypeH reference = t.hi.MakeRefHandleFrom(pointer, 0);
        EXPECT_EQ(t.hi.Type(reference), CHiSymbolTable::bt_ref);
        EXPECT_EQ(t.hi.ReferencedHandle(reference), pointer);
        // A bad type is answered as it was given and makes no type.
        EXPECT_EQ(t.hi.MakePtrHandleFrom(handles::NullHiTypeHandle(), 0),
                  handles::NullHiTypeHandle());
        // Of the calls above, only those for the pointer and the reference made stored types. The
        // number would change if the integer or the refused null type began to use up an id.
        EXPECT_EQ(t.hi.Store().NextId(), -23);
        EXPECT_EQ(t.hi.BitSize(7), CHiSymbolTableTypes::no_size);
    }
}

TEST(DefaultHiSymbolTable, FixedPointTypesCarryTheirSizes) {
    Table t(2);
    // The three numbers come back as size in bytes, size in bits and scale: 3, 20 and 19.
    const TypeH fract = t.hi.MakeBasicTypeHandle(35, 3, 20, 19);
    EXPECT_EQ(t.hi.Type(fract), 35);
    EXPECT_EQ(t.hi.Size(fract), 3);
    EXPECT_EQ(t.hi.BitSize(fract), 20);
    EXPECT_EQ(t.hi.BitScale(fract), 19);
    EXPECT_TRUE(t.hi.IsDSPType(fract));
    EXPECT_FALSE(t.hi.IsDSPType(t.hi.MakeBasicTypeHandle(7, 0, 0, 0)));
    // The size expression of a type holds its size; none for void.
    const ObjFileExprPtr size = t.hi.SizeExpressionImpl(t.hi.MakeBasicTypeHandle(13, 0, 0, 0), 0);
    // Stops the test here on a null expression, which the next line would dereference.
    ASSERT_TRUE(size);
    EXPECT_TRUE(size->IsConstant());
    EXPECT_EQ(t.hi.Size(t.hi.MakeBasicTypeHandle(13, 0, 0, 0)), 8);
    EXPECT_FALSE(t.hi.SizeExpressionImpl(t.hi.MakeBasicTypeHandle(0, 0, 0, 0), 0));
}

// Discarding the run-time types starts a new store whose ids go on after the old ones: a type
// kept from before reads as no type, before and after new types are made.
TEST(DefaultHiSymbolTable, TypesKeptFromBeforeADiscardNameNothing) {
    Table t(1);
    const TypeH integer = t.hi.MakeBasicTypeHandle(7, 0, 0, 0);
    const TypeH old_pointer = t.hi.MakePtrHandleFrom(integer, 0);
    const TypeH old_fract = t.hi.MakeBasicTypeHandle(33, -1, -1, -1);
    t.hi.DiscardExtendedTypes();
    EXPECT_EQ(t.hi.Type(old_pointer), CHiSymbolTable::bt_invalid);
    EXPECT_TRUE(t.hi.IsABadHandle(old_pointer));
    // The new types are made in the opposite order to the old ones. If ids started again after the
    // discard, this one would get the id of old_pointer.
    const TypeH new_fract = t.hi.MakeBasicTypeHandle(33, -1, -1, -1);
    const TypeH new_pointer = t.hi.MakePtrHandleFrom(integer, 0);
    EXPECT_NE(new_pointer, old_pointer);
    EXPECT_NE(new_fract, old_fract);
    EXPECT_NE(new_fract, old_pointer);
    // Asked again now that the new store has entries, because a reused id would show only at this
    // point.
    EXPECT_EQ(t.hi.Type(old_pointer), CHiSymbolTable::bt_invalid);
    EXPECT_EQ(t.hi.Type(old_fract), CHiSymbolTable::bt_invalid);
    EXPECT_EQ(t.hi.PointedToHandle(old_pointer), handles::NullHiTypeHandle());
    EXPECT_EQ(t.hi.Type(new_pointer), CHiSymbolTable::bt_ptr);
    // Plain basic types need no store and survive.
    EXPECT_EQ(t.hi.Type(integer), 7);
}

} // namespace
