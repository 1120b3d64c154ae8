#include "symbols/extended_type_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <utility>
#include <vector>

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

constexpr std::int32_t kNoSize = CHiSymbolTableTypes::no_size;

struct FourSizes {
    std::int32_t kind, byte_size, bit_size, scale;
};

FourSizes FieldsOf(const symbols::ExtendedBasicDescriptor& d) {
    return FourSizes{d.kind, d.byte_size, d.bit_size, d.scale};
}

std::int32_t LowWordOf(const TypeH& t) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(t.Index()));
}

TEST(ExtendedTypeTable, DescriptorFillTakesDefaultsOnlyForNegativeSizesAndOnlyFromRealRows) {
    symbols::BasicTypeSizes table = symbols::DefaultBasicTypeSizes(1);
    // Row 33 altered, so that sizes given explicitly are seen to win over the table.
    symbols::BasicTypeSizes altered = table;
    altered[33] = symbols::BasicTypeSize{33, 9, 99, 77};
    // A table longer than the 45 kinds: its extra rows name no kind and are never read.
    symbols::BasicTypeSizes longer(60, symbols::BasicTypeSize{1, 1, 1, 1});
    struct Case {
        const char* what;
        const symbols::BasicTypeSizes* sizes;
        FourSizes given;
        FourSizes expected;
    };
    const Case cases[] = {
        {"short accum from the table", &table, {35, -1, -1, -1}, {35, 4, 32, 31}},
        {"long accum from the table", &table, {39, -1, -1, -1}, {39, 3, 24, 15}},
        {"given sizes stay", &altered, {33, 2, 12, 11}, {33, 2, 12, 11}},
        {"zero stays, negative bit size filled", &altered, {33, 0, -1, 0}, {33, 0, 99, 0}},
        {"unspecified kind", &table, {30, -1, -1, -1}, {30, kNoSize, kNoSize, kNoSize}},
        {"kind past the table", &table, {45, -1, -1, -1}, {45, kNoSize, kNoSize, kNoSize}},
        {"negative kind", &table, {-1, -1, -1, -1}, {-1, kNoSize, kNoSize, kNoSize}},
        {"lowest kind", &table, {INT_MIN, -1, -1, -1}, {INT_MIN, kNoSize, kNoSize, kNoSize}},
        {"row past 44 of a longer table",
         &longer,
         {50, -1, -1, -1},
         {50, kNoSize, kNoSize, kNoSize}},
        {"row 44 of a longer table", &longer, {44, -1, -1, -1}, {44, 1, 1, 1}},
        {"short accum built in", nullptr, {35, -1, -1, -1}, {35, 4, 32, 31}},
        {"pointer built in", nullptr, {24, -1, -1, -1}, {24, 4, kNoSize, kNoSize}},
        {"negative kind built in", nullptr, {-7, -1, -1, -1}, {-7, kNoSize, kNoSize, kNoSize}},
        {"kind past the kinds built in",
         nullptr,
         {45, -1, -1, -1},
         {45, kNoSize, kNoSize, kNoSize}},
    };
    for (const Case& c : cases) {
        const FourSizes got = FieldsOf(symbols::ExtendedBasicDescriptor(
            c.given.kind, c.given.byte_size, c.given.bit_size, c.given.scale, c.sizes));
        EXPECT_EQ(got.kind, c.expected.kind) << c.what;
        EXPECT_EQ(got.byte_size, c.expected.byte_size) << c.what;
        EXPECT_EQ(got.bit_size, c.expected.bit_size) << c.what;
        EXPECT_EQ(got.scale, c.expected.scale) << c.what;
    }
}

TEST(ExtendedTypeTable, DescriptorsOrderFieldByFieldAsSignedNumbers) {
    const auto make = [](FourSizes f) {
        symbols::ExtendedBasicDescriptor d(f.kind, 0, 0, 0, nullptr);
        // Set directly: the fill would replace a negative size.
        d.byte_size = f.byte_size;
        d.bit_size = f.bit_size;
        d.scale = f.scale;
        return d;
    };
    struct Case {
        FourSizes a, b;
        bool a_before_b, b_before_a;
    };
    const Case cases[] = {
        {{31, 1, 8, 7}, {31, 1, 8, 8}, true, false},
        {{31, 1, 8, 8}, {31, 2, 0, 0}, true, false},
        {{31, 2, 0, 0}, {32, 0, 0, 0}, true, false},
        {{31, kNoSize, 0, 0}, {31, 0, 0, 0}, true, false},
        {{31, 1, kNoSize, 5}, {31, 1, 0, 0}, true, false},
        {{31, 1, 8, kNoSize}, {31, 1, 8, 0}, true, false},
        {{31, 1, 8, 7}, {31, 1, 8, 7}, false, false},
    };
    for (const Case& c : cases) {
        const auto a = make(c.a), b = make(c.b);
        EXPECT_EQ(a < b, c.a_before_b)
            << c.a.kind << ' ' << c.a.byte_size << ' ' << c.a.bit_size << ' ' << c.a.scale;
        EXPECT_EQ(b < a, c.b_before_a)
            << c.b.kind << ' ' << c.b.byte_size << ' ' << c.b.bit_size << ' ' << c.b.scale;
    }
}

TEST(ExtendedTypeTable, HandlesAreNumberedFromMinus21InTheOrderOfCreation) {
    symbols::BasicTypeSizes sizes = symbols::DefaultBasicTypeSizes(1);
    ASSERT_EQ(sizes[35].byte_size, 4);
    ASSERT_EQ(sizes[35].bit_size, 32);
    ASSERT_EQ(sizes[35].scale, 31);
    {
        CHiExtendedTypeTable table(std::make_unique<Owner>(3), &sizes);
        const TypeH by_default = table.MakeBasicTypeHandle(35, -1, -1, -1);
        const TypeH explicit_sizes = table.MakeBasicTypeHandle(35, 4, 32, 31);
        const TypeH other_scale = table.MakeBasicTypeHandle(35, 4, 32, 30);
        EXPECT_EQ(by_default, explicit_sizes);
        EXPECT_EQ(LowWordOf(by_default), -5334);
        EXPECT_EQ(LowWordOf(other_scale), -5590);
        EXPECT_EQ(by_default.Owner(), 3u);
    }
    struct Case {
        const char* what;
        std::int32_t first_word;
        std::int32_t second_word;
        TypeH (*make)(CHiExtendedTypeTable&);
    };
    const Case cases[] = {
        {"fixed point", -5334, -5590,
         [](CHiExtendedTypeTable& t) { return t.MakeBasicTypeHandle(31, 1, 8, 7); }},
        {"pointer", -5327, -5583,
         [](CHiExtendedTypeTable& t) { return t.MakePointer(handles::NullHiTypeHandle(), 0); }},
        {"reference", -5329, -5585,
         [](CHiExtendedTypeTable& t) { return t.MakeReference(handles::NullHiTypeHandle(), 0); }},
    };
    for (const Case& first : cases) {
        for (const Case& second : cases) {
            auto table = Store();
            EXPECT_EQ(LowWordOf(first.make(*table)), first.first_word) << first.what;
            // The second request must be a new descriptor when both are fixed point.
            const TypeH next = second.make == first.make && first.first_word == -5334
                                   ? table->MakeBasicTypeHandle(31, 1, 8, 8)
                                   : second.make(*table);
            EXPECT_EQ(LowWordOf(next), second.second_word) << first.what << " then " << second.what;
        }
    }
}

TEST(ExtendedTypeTable, AnOwnerIdOfZeroStillDrawsNumbers) {
    auto store = Store(0);
    EXPECT_EQ(store->MakePointer(handles::NullHiTypeHandle(), 0), handles::NullHiTypeHandle());
    EXPECT_EQ(store->MakeBasicTypeHandle(33, -1, -1, -1), handles::NullHiTypeHandle());
    EXPECT_EQ(store->NextId(), -23);
}

TEST(ExtendedTypeTable, TheExtendedTestLooksAtTheSignedLowWordAlone) {
    struct Case {
        const char* what;
        std::uint64_t index;
        bool extended;
    };
    const auto low = [](std::int32_t word) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(word));
    };
    const Case cases[] = {
        {"-5120", low(-5120), false},
        {"-5121", low(-5121), true},
        {"null index", ~std::uint64_t(0), false},
        {"int128", low(-10922), true},
        {"uint128", low(-11176), true},
        {"upper half ignored (set)", (std::uint64_t(1) << 32) | std::uint32_t(-5121), true},
        {"upper half ignored (all ones)", std::uint64_t(0xffffffffu) << 32, false},
        {"lowest word", std::uint64_t(0x80000000u), true},
        {"highest word", std::uint64_t(0x7fffffffu), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CHiExtendedTypeTable::IsExtended(TypeH(7, c.index)), c.extended) << c.what;
        // Any owner: the test does not compare it.
        EXPECT_EQ(CHiExtendedTypeTable::IsExtended(TypeH(0, c.index)), c.extended) << c.what;
    }
    auto store = Store();
    for (int kind = 0; kind <= 19; ++kind)
        EXPECT_FALSE(CHiExtendedTypeTable::IsExtended(store->MakeBasicTypeHandle(kind, 0, 0, 0)))
            << kind;
    for (int kind : {43, 44})
        EXPECT_TRUE(CHiExtendedTypeTable::IsExtended(store->MakeBasicTypeHandle(kind, 0, 0, 0)))
            << kind;
    EXPECT_FALSE(CHiExtendedTypeTable::IsExtended(handles::NullHiTypeHandle()));
    for (int i = 0; i < 40; ++i) {
        const TypeH made = i % 3 == 0   ? store->MakePointer(handles::NullHiTypeHandle(), i)
                           : i % 3 == 1 ? store->MakeReference(handles::NullHiTypeHandle(), i)
                                        : store->MakeBasicTypeHandle(31 + i % 12, i, i, i);
        EXPECT_TRUE(CHiExtendedTypeTable::IsExtended(made)) << i;
    }
    // A handle whose record was moved away has no index to read; it is not extended.
    TypeH moved(7, low(-5334));
    const TypeH taker = std::move(moved);
    EXPECT_TRUE(CHiExtendedTypeTable::IsExtended(taker));
    EXPECT_FALSE(CHiExtendedTypeTable::IsExtended(moved));
}

} // namespace
