#include "symbols/extended_type_table.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using symbols::CHiExtendedTypeTable;
using TypeH = handles::HiTypeHandle;

class Owner : public CHiExtendedTypeTable::CTableHandle {
public:
    explicit Owner(std::uint32_t id) : id_(id) {}
    std::uint32_t OwnerID() override { return id_; }
    bool IsValid(const TypeH& type) override { return type.Owner() == id_; }

private:
    std::uint32_t id_;
};

std::unique_ptr<CHiExtendedTypeTable> Store(std::uint32_t owner = 7, std::int32_t next_id = 0) {
    return std::make_unique<CHiExtendedTypeTable>(std::make_unique<Owner>(owner), nullptr, next_id);
}

std::int32_t IdOf(const TypeH& t) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(t.Index())) >> 8;
}
int KindFieldOf(const TypeH& t) {
    return static_cast<int>((t.Index() >> 1) & 0x7f);
}

TEST(ExtendedTypeTable, BasicHandlesEncodeTheirKindAndRecordNothing) {
    struct Case {
        int kind;
        bool null;
    };
    const Case cases[] = {{0, false}, {7, false}, {19, false}, {43, false}, {44, false},
                          {20, true}, {25, true}, {30, true},  {45, true},  {-1, true}};
    auto store = Store();
    for (const Case& c : cases) {
        const TypeH t = store->MakeBasicTypeHandle(c.kind, 4, 4, 4);
        if (c.null) {
            EXPECT_EQ(t, handles::NullHiTypeHandle()) << c.kind;
            continue;
        }
        EXPECT_EQ(IdOf(t), -c.kind) << c.kind;
        EXPECT_EQ(KindFieldOf(t), c.kind) << c.kind;
        // The upper word is the sign extension of the index word.
        EXPECT_EQ(t.Index() >> 32, c.kind == 0 ? 0u : 0xffffffffu) << c.kind;
        EXPECT_EQ(store->TypeKindOf(t), c.kind) << c.kind;
        EXPECT_FALSE(store->HasDescriptor(t)) << c.kind;
        EXPECT_EQ(store->ByteSizeOf(t), -1) << c.kind;
    }
    EXPECT_EQ(store->NextId(), 0);
    EXPECT_EQ(store->MakeBasicTypeHandle(0, 0, 0, 0).Index(), 0u);
}

TEST(ExtendedTypeTable, FixedPointTypesShareAHandlePerDescriptor) {
    auto store = Store();
    const TypeH a = store->MakeBasicTypeHandle(33, -1, -1, -1);
    const TypeH b = store->MakeBasicTypeHandle(33, -1, -1, -1);
    const TypeH c = store->MakeBasicTypeHandle(33, -1, 12, -1);
    // The defaults are those of 32-bit addresses: _Fract is 2 bytes, 16 bits, 15 fraction bits.
    const TypeH d = store->MakeBasicTypeHandle(33, 2, 16, 15);
    EXPECT_EQ(a, b);
    EXPECT_EQ(a, d);
    EXPECT_NE(a, c);
    EXPECT_EQ(IdOf(a), -21);
    EXPECT_EQ(IdOf(c), -22);
    EXPECT_EQ(KindFieldOf(a), 21);
    EXPECT_EQ(store->TypeKindOf(c), 33);
    EXPECT_EQ(store->ByteSizeOf(c), 2);
    EXPECT_EQ(store->BitSizeOf(c), 12);
    EXPECT_EQ(store->ScaleOf(c), 15);
    EXPECT_TRUE(CHiExtendedTypeTable::IsExtended(a));
    EXPECT_FALSE(CHiExtendedTypeTable::IsExtended(store->MakeBasicTypeHandle(19, 0, 0, 0)));
}

TEST(ExtendedTypeTable, PointersAndReferencesAreNewTypesInTheirSpace) {
    auto store = Store();
    const TypeH target = store->MakeBasicTypeHandle(7, 0, 0, 0);
    const TypeH first = store->MakeBasicTypeHandle(31, -1, -1, -1);
    const TypeH pointer = store->MakePointer(target, 4);
    const TypeH reference = store->MakeReference(target, 4);
    const TypeH again = store->MakePointer(target, 4);
    // Ids run on in the order of the requests, whatever their forms.
    EXPECT_EQ(IdOf(first), -21);
    EXPECT_EQ(IdOf(pointer), -22);
    EXPECT_EQ(IdOf(reference), -23);
    EXPECT_EQ(IdOf(again), -24);
    EXPECT_EQ(pointer.Index() >> 32, 0u);
    EXPECT_EQ(pointer.Index() & 1, 1u);
    EXPECT_NE(pointer, again);
    EXPECT_EQ(store->TypeKindOf(pointer), 24);
    EXPECT_EQ(store->TypeKindOf(reference), 23);
    EXPECT_EQ(store->DerivedFrom(pointer, false), target);
    EXPECT_EQ(store->DerivedFrom(pointer, true), handles::NullHiTypeHandle());
    EXPECT_EQ(store->DerivedFrom(reference, true), target);
    EXPECT_EQ(store->AddressSpaceOf(pointer), 4);
    EXPECT_EQ(store->AddressSpaceOf(target), 0);
    // Another owner's handle of the same index is none of these types.
    const TypeH foreign(8, pointer.Index());
    EXPECT_EQ(store->TypeKindOf(foreign), 30);
    EXPECT_TRUE(store->IsBad(foreign));
    EXPECT_TRUE(store->IsBad(handles::NullHiTypeHandle()));
    EXPECT_FALSE(store->IsBad(pointer));
}

TEST(ExtendedTypeTable, Int128StaysPlainAfterItsIdWasHandedOut) {
    auto store = Store();
    for (int i = 0; i < 24; ++i)
        store->MakePointer(handles::NullHiTypeHandle(), i);
    EXPECT_EQ(store->NextId(), -45);
    EXPECT_EQ(store->TypeKindOf(store->MakeBasicTypeHandle(43, 0, 0, 0)), 43);
    EXPECT_EQ(store->TypeKindOf(store->MakeBasicTypeHandle(44, 0, 0, 0)), 44);
}

TEST(ExtendedTypeTable, AnOwnerIdOfZeroMakesNullHandles) {
    auto store = Store(0);
    EXPECT_EQ(store->MakeBasicTypeHandle(7, 0, 0, 0), handles::NullHiTypeHandle());
    EXPECT_EQ(store->MakeTypeHandle(5).Index(), ~std::uint64_t(0));
}

// When the 24-bit id field is used up the store makes no further type: a wrapped id would name
// the plain basic types and the first run-time types again.
TEST(ExtendedTypeTable, UsedUpIdsAnswerTheNullHandleInsteadOfWrapping) {
    auto store = Store(7, CHiExtendedTypeTable::kLowestId);
    const TypeH target = store->MakeBasicTypeHandle(7, 0, 0, 0);
    const TypeH last = store->MakePointer(target, 0);
    EXPECT_EQ(IdOf(last), CHiExtendedTypeTable::kLowestId);
    EXPECT_EQ(store->TypeKindOf(last), 24);
    struct Case {
        const char* what;
        TypeH made;
    };
    const Case cases[] = {
        {"pointer", store->MakePointer(target, 0)},
        {"reference", store->MakeReference(target, 0)},
        {"fixed point", store->MakeBasicTypeHandle(35, -1, -1, -1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.made, handles::NullHiTypeHandle()) << c.what;
    // Plain basic types need no id and are still made.
    EXPECT_EQ(store->TypeKindOf(store->MakeBasicTypeHandle(2, 0, 0, 0)), 2);
    EXPECT_EQ(store->TypeKindOf(last), 24);
}

TEST(ExtendedTypeTable, AStoreThatGoesOnFromAnEarlierOneNeverReusesItsIds) {
    auto earlier = Store();
    const TypeH target = earlier->MakeBasicTypeHandle(7, 0, 0, 0);
    const TypeH old_pointer = earlier->MakePointer(target, 0);
    const TypeH old_fract = earlier->MakeBasicTypeHandle(33, -1, -1, -1);
    auto later = Store(7, earlier->NextId());
    EXPECT_EQ(later->TypeKindOf(old_pointer), 30);
    EXPECT_EQ(later->TypeKindOf(old_fract), 30);
    const TypeH new_pointer = later->MakePointer(target, 0);
    const TypeH new_fract = later->MakeBasicTypeHandle(33, -1, -1, -1);
    EXPECT_NE(new_pointer, old_pointer);
    EXPECT_NE(new_fract, old_fract);
    EXPECT_NE(new_fract, old_pointer);
    EXPECT_EQ(later->TypeKindOf(old_pointer), 30);
    EXPECT_EQ(later->TypeKindOf(old_fract), 30);
    EXPECT_EQ(later->TypeKindOf(new_pointer), 24);
}

TEST(ExtendedTypeTable, DescriptorsTakeTheirDefaultsFromTheSizeTable) {
    symbols::BasicTypeSizes sizes = symbols::DefaultBasicTypeSizes(2);
    sizes[39] = symbols::BasicTypeSize{39, 6, 48, 20};
    CHiExtendedTypeTable store(std::make_unique<Owner>(3), &sizes, 0);
    const TypeH t = store.MakeBasicTypeHandle(39, -1, 30, -1);
    EXPECT_EQ(store.ByteSizeOf(t), 6);
    EXPECT_EQ(store.BitSizeOf(t), 30);
    EXPECT_EQ(store.ScaleOf(t), 20);
    const symbols::ExtendedBasicDescriptor a(33, 2, 16, 15, nullptr), b(33, 2, 17, 0, nullptr);
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
}

} // namespace
