#include "symbols/extended_hi_symbol_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "symbols/tests/support/hi_mux_program.h"

namespace {

using symbols::CExtendedHiSymbolTable;
using symbols::CHiSymbolTable;
using symbols_test::HiMuxProgram;
using symbols_test::MemberHiTable;
using TypeH = handles::HiTypeHandle;

std::vector<std::string> Texts(const std::vector<const char*>& names) {
    return std::vector<std::string>(names.begin(), names.end());
}

// A member table whose basic-type sizes are those of its own size table, which a test sets.
class SizedTable : public MemberHiTable {
public:
    using MemberHiTable::MemberHiTable;
    using MemberHiTable::Size;
    int Size(int kind) override { return CHiSymbolTable::Size(kind); }
    int BitSize(int kind) override { return CHiSymbolTable::BitSize(kind); }
    int BitScale(int kind) override { return CHiSymbolTable::BitScale(kind); }
};

TEST(CExtendedHiSymbolTable, NamesAreTheBasicTypeKeywordsAndNoSymbols) {
    HiMuxProgram t;
    CExtendedHiSymbolTable& x = *t.extended;
    const std::vector<std::string> keywords = {
        "void",  "char",   "short",    "signed",  "unsigned", "int",    "long",  "bool", "_Bool",
        "float", "double", "_Complex", "complex", "_Fract",   "_Accum", "false", "true"};
    EXPECT_EQ(Texts(x.AllNames()), keywords);
    EXPECT_EQ(Texts(x.AllNames()), keywords);
    EXPECT_EQ(Texts(x.AllTypes()), keywords);
    EXPECT_EQ(x.NameListSize(), 17);
    EXPECT_EQ(x.Elements(), 0);
    EXPECT_TRUE(x.IsABadHandle(x.first_symbol()));
    EXPECT_EQ(x.Kind(handles::GlobalScopeHandle()), CHiSymbolTable::sc_unknown);
    EXPECT_EQ(x.Location(handles::NullHiSymHandle(), nullptr, false), nullptr);
}

TEST(CExtendedHiSymbolTable, TypesCarryTheExtendedFilesOwner) {
    HiMuxProgram t;
    CExtendedHiSymbolTable& x = *t.extended;
    const std::uint32_t id = t.p.mux->ExtendedFileOwner();
    ASSERT_NE(id, 0u);

    // A pointer to the null type is a type of its own, unlike in the default table.
    const TypeH to_null = x.MakePtrHandleFrom(handles::NullHiTypeHandle(), 0);
    EXPECT_EQ(to_null.Owner(), id);
    EXPECT_EQ(x.Type(to_null), CHiSymbolTable::bt_ptr);
    EXPECT_EQ(x.PointedToHandle(to_null), handles::NullHiTypeHandle());

    const TypeH i = x.MakeBasicTypeHandle(CHiSymbolTable::bt_int, -1, -1, -1);
    const TypeH ref = x.MakeRefHandleFrom(i, 5);
    EXPECT_EQ(x.Type(ref), CHiSymbolTable::bt_ref);
    EXPECT_EQ(x.ReferencedHandle(ref), i);
    EXPECT_EQ(x.AddressSpacePtrRef(ref), 5);
    EXPECT_EQ(x.AddressSpacePtrRef(i), 0);
    EXPECT_EQ(x.Size(to_null), 4);

    // A handle of another owner reads as no type, whatever its kind field says.
    EXPECT_EQ(x.Type(TypeH(t.b_owner, 7 * 2)), CHiSymbolTable::bt_invalid);

    // A fixed-point type keeps its own sizes.
    const TypeH fract = x.MakeBasicTypeHandle(CHiSymbolTable::bt_sfract, 3, 20, 9);
    EXPECT_EQ(x.Type(fract), CHiSymbolTable::bt_sfract);
    EXPECT_EQ(x.Size(fract), 3);
    EXPECT_EQ(x.BitSize(fract), 20);
    EXPECT_EQ(x.BitScale(fract), 9);

    // The store asks the table of the member that a type names whether the type is good.
    auto& owner = x.Store().TableHandle();
    EXPECT_EQ(owner.OwnerID(), id);
    const TypeH class_type = t.a->ClassType(t.a->AddScope(CHiSymbolTable::sc_class, 0, 0));
    EXPECT_TRUE(owner.IsValid(class_type));
    EXPECT_FALSE(owner.IsValid(TypeH(t.p.main_owner, 0x5000)));
    EXPECT_FALSE(owner.IsValid(TypeH(t.plain, 0x1001)));

    // Discarding starts a new store that goes on counting: an old handle stays no type.
    x.DiscardExtendedTypes();
    EXPECT_EQ(x.Type(ref), CHiSymbolTable::bt_invalid);
    EXPECT_NE(x.MakePtrHandleFrom(i, 0), to_null);
    EXPECT_EQ(x.Store().TableHandle().OwnerID(), id);
}

TEST(CExtendedHiSymbolTable, SizesMergeOnceFromTheMembersTheLastDeciding) {
    HiMuxProgram t;
    // The members in the multiplexer's order: A with 4-byte pointers, then B with 8-byte ones.
    auto a = std::make_unique<SizedTable>(t.File(t.p.main_owner), t.p.main_owner);
    auto b = std::make_unique<SizedTable>(t.File(t.b_owner), t.b_owner);
    a->SetSize(CHiSymbolTable::bt_ptr, 4, -1, -1);
    b->SetSize(CHiSymbolTable::bt_ptr, 8, -1, -1);
    b->SetSize(CHiSymbolTable::bt_long, 8, -1, -1);
    t.tables[t.File(t.p.main_owner)] = a.get();
    t.tables[t.File(t.b_owner)] = b.get();
    CExtendedHiSymbolTable& x = *t.extended;
    EXPECT_EQ(x.Size(CHiSymbolTable::bt_ptr), 4);
    x.MergeBasicTypeSizes();
    EXPECT_EQ(x.Size(CHiSymbolTable::bt_ptr), 8);
    EXPECT_EQ(x.Size(CHiSymbolTable::bt_long), 8);
    EXPECT_EQ(x.Size(CHiSymbolTable::bt_invalid), CHiSymbolTable::no_size);
    EXPECT_EQ(x.Size(45), CHiSymbolTable::no_size);

    // A second merge, after the member without a table gained one with other sizes, changes
    // nothing.
    auto c = std::make_unique<SizedTable>(t.File(t.plain), t.plain);
    c->SetSize(CHiSymbolTable::bt_ptr, 2, -1, -1);
    t.tables[t.File(t.plain)] = c.get();
    x.MergeBasicTypeSizes();
    EXPECT_EQ(x.Size(CHiSymbolTable::bt_ptr), 8);

    // A table that replaces this one keeps its sizes but not the record of what was set.
    CExtendedHiSymbolTable renewed(x.ObjFile(), x.FileID(), t.Tables(), x);
    EXPECT_EQ(renewed.Size(CHiSymbolTable::bt_ptr), 8);
    EXPECT_EQ(renewed.Size(CHiSymbolTable::bt_long), 8);
    EXPECT_TRUE(x.IsOverridden(CHiSymbolTable::bt_ptr));
    EXPECT_FALSE(renewed.IsOverridden(CHiSymbolTable::bt_ptr));
    EXPECT_EQ(renewed.Type(x.MakeBasicTypeHandle(CHiSymbolTable::bt_sfract, 2, 16, 7)),
              CHiSymbolTable::bt_invalid);
    // It merges once of its own: B, the last member with a table, decides again.
    c->SetSize(CHiSymbolTable::bt_ptr, 2, -1, -1);
    b->SetSize(CHiSymbolTable::bt_ptr, 6, -1, -1);
    renewed.MergeBasicTypeSizes();
    EXPECT_EQ(renewed.Size(CHiSymbolTable::bt_ptr), 6);
}

TEST(CExtendedHiSymbolTable, FileScopeAsksTheMultiplexerWithTheMembersOwnFileHandle) {
    HiMuxProgram t;
    // B's table answers the file scope of its own file 0; the multiplexer's file table turns its
    // own handles into B's.
    const handles::HiScopeHandle scope = t.b->AddScope(CHiSymbolTable::sc_file, 0, 0x100);
    const handles::FileHandle outside(t.p.mux->ExtendedFileOwner(), 0);
    EXPECT_EQ(t.extended->FileScope(outside), scope);
    EXPECT_EQ(t.mux->FileScope(outside), scope);
    // A's file 0 has no file scope; a handle of no member reaches nobody.
    EXPECT_EQ(t.mux->FileScope(handles::FileHandle(t.p.main_owner, 0)),
              handles::NullHiScopeHandle());
    EXPECT_EQ(t.extended->FileScope(handles::FileHandle(0x7777, 0)), handles::NullHiScopeHandle());
}

} // namespace
