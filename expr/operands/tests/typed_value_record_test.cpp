// The operand record: what a fresh record holds, the composite location that copies share and
// that SetPieces replaces by a copy of its own, the basic kinds a record takes, and the types of
// common operands over a fixture program's tables.

#include "expr/operands/typed_value_record.h"
#include "expr/values/handle_accessors.h"
#include "expr/values/tests/support_fixture.h"

#include <boost/make_shared.hpp>
#include <boost/weak_ptr.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace {

using namespace base_kind;

struct RecordsOnThread : expr_test::FixtureThread {
    RecordsOnThread()
        : FixtureThread(expr_test::FixtureProgram("c_be_dwarf2_O0"), TargetAddress::kind_32) {}
};

LocationPieces SomePieces(std::uint8_t first) {
    LocationPieces pieces;
    pieces.bytes = {first, 2, 3};
    for (int bit = 0; bit < 24; ++bit)
        pieces.origins.emplace_back(CObjFileExpr::ok_register, static_cast<std::int32_t>(bit % 4));
    pieces.bitPosition = 5;
    return pieces;
}

TEST(TypedValueRecord, FreshRecords) {
    RecordsOnThread on;
    ASSERT_TRUE(on.loaded);
    const TypedValueRecord record(&on.thread);
    EXPECT_EQ(record.kind, 34);
    EXPECT_EQ(record.operatorCode, 0u);
    EXPECT_EQ(record.Kind(), kUnknown);
    EXPECT_EQ(record.registerIdentity.number, 0xffffu);
    EXPECT_EQ(record.registerIdentity.instance, 0xffffffffu);
    EXPECT_EQ(record.locationWord, -1);
    EXPECT_TRUE(record.singleDollar);
    EXPECT_FALSE(record.heldByValue);
    EXPECT_EQ(record.pieces, nullptr);
    EXPECT_EQ(record.arguments, nullptr);
    EXPECT_EQ(record.file, handles::NullFileHandle());
    const CallArgument argument("x + 1", &on.thread);
    EXPECT_EQ(argument.text, "x + 1");
    EXPECT_EQ(argument.type.kind, kUnknown);
    EXPECT_FALSE(argument.sort);
    EXPECT_TRUE(IsBadTypeHandle(argument.parameterType));
}

TEST(TypedValueRecord, CopiesShareTheirPiecesAndSetPiecesOwnsACopy) {
    RecordsOnThread on;
    ASSERT_TRUE(on.loaded);
    boost::weak_ptr<LocationPieces> watched;
    {
        TypedValueRecord first(&on.thread);
        first.SetPieces(SomePieces(1));
        watched = first.pieces;
        {
            const TypedValueRecord second = first;
            EXPECT_EQ(second.pieces, first.pieces);
            first.ClearLocation();
            EXPECT_EQ(first.pieces, nullptr);
            // The copy keeps them alive.
            EXPECT_FALSE(watched.expired());
            EXPECT_EQ(second.pieces->bytes[0], 1);
        }
        EXPECT_TRUE(watched.expired());
    }
    // SetPieces on a record that holds pieces: the old ones go, the new ones are a copy.
    TypedValueRecord record(&on.thread);
    record.SetPieces(SomePieces(1));
    watched = record.pieces;
    LocationPieces replacement = SomePieces(9);
    record.SetPieces(replacement);
    EXPECT_TRUE(watched.expired());
    replacement.bytes[0] = 7;
    replacement.origins.clear();
    EXPECT_EQ(record.pieces->bytes[0], 9);
    EXPECT_EQ(record.pieces->origins.size(), 24u);
    EXPECT_EQ(record.pieces->bitPosition, 5);
    EXPECT_EQ(record.pieces.use_count(), 1);
}

TEST(TypedValueRecord, BasicKindsAndCommonTypes) {
    RecordsOnThread on;
    ASSERT_TRUE(on.loaded);
    TypedValueRecord record(&on.thread);
    // An array cannot stand as a basic kind.
    record.SetBasicKind(kArray);
    EXPECT_EQ(record.Kind(), kUnknown);
    record.SetBasicKind(kUnsignedShort);
    EXPECT_EQ(record.Kind(), kUnsignedShort);
    EXPECT_FALSE(IsBadTypeHandle(record.TypeHandle()));
    EXPECT_EQ(record.Size(false), 2);
    // short + unsigned int, then + long: long.
    ExpressionType a(&on.thread), b(&on.thread), c(&on.thread);
    a.SetBasicKind(kShort, true);
    b.SetBasicKind(kUnsignedInt, true);
    c.SetBasicKind(kLong, true);
    record.SetCommonType(a, b);
    EXPECT_EQ(record.Kind(), kUnsignedInt);
    record.SetCommonType3(a, b, c);
    EXPECT_EQ(record.Kind(), kLong);
    // Fixed-point operands: short _Fract with unsigned short _Fract gives unsigned _Fract; a
    // fixed-point operand with an int has no common type.
    ExpressionType fract(&on.thread), unsignedFract(&on.thread);
    fract.SetBasicKind(kShortFract, true);
    unsignedFract.SetBasicKind(kUnsignedShortFract, true);
    record.SetCommonType(fract, unsignedFract);
    EXPECT_EQ(record.Kind(), kUnsignedFract);
    ExpressionType integer(&on.thread);
    integer.SetBasicKind(kInt, true);
    record.SetCommonType(fract, integer);
    EXPECT_EQ(record.Kind(), kUnknown);
    // Pointers to records and the operand predicates.
    record.SetBasicKind(kInt);
    record.MakePointer(0);
    EXPECT_TRUE(record.OperandIs(&ExpressionType::IsPointer, false));
    EXPECT_TRUE(record.OperandIs(&ExpressionType::IsIntegralOrPointer, false));
    EXPECT_FALSE(record.OperandIs(&ExpressionType::IsIntegral, false));
    record.Dereference();
    EXPECT_EQ(record.Kind(), kInt);
    record.MakeReference();
    EXPECT_TRUE(record.OperandIs(&ExpressionType::IsReference, false));
    EXPECT_TRUE(record.OperandIs(&ExpressionType::IsIntegral, false));
    record.MakeReference();
    EXPECT_EQ(record.Kind(), kUnknown);
}

// The kinds that count as integral and unsigned are not C's alone: a label, the fixed-point and
// 128-bit kinds are integral; plain char and enum are signed, bool unsigned; a reference answers
// for what it refers to, or, when that cannot be had, for itself.
TEST(TypedValueRecord, KindPredicatesOfTheEdgeKinds) {
    RecordsOnThread on;
    ASSERT_TRUE(on.loaded);
    struct Row {
        int kind;
        bool integral;
        bool isUnsigned;
        bool basic;
    };
    const Row rows[] = {
        {kLabel, true, false, true},         {kBool, true, true, true},
        {kEnum, true, false, false},         {kShortFract, true, false, false},
        {kUnsignedAccum, true, true, false}, {kInt128, true, false, true},
        {kUInt128, true, true, true},        {kChar, true, false, true},
        {kVoid, false, false, true},         {kVariadic, false, false, false},
        {kUnknown, false, false, false},     {kComplexFloat, false, false, false},
        {kReference, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.kind);
        const ExpressionType type(&on.thread, row.kind);
        EXPECT_EQ(type.IsIntegral(), row.integral);
        EXPECT_EQ(type.IsUnsigned(), row.isUnsigned);
        EXPECT_EQ(type.HasBasicKind(false), row.basic);
    }
    // A reference to unsigned int is unsigned and integral, and stands as a basic kind.
    TypedValueRecord reference(&on.thread);
    reference.SetBasicKind(kUnsignedInt);
    reference.MakeReference();
    EXPECT_EQ(reference.Kind(), kReference);
    EXPECT_TRUE(reference.type.IsUnsigned());
    EXPECT_TRUE(reference.type.ReferencedKindIs(kUnsignedInt));
    EXPECT_TRUE(reference.type.HasBasicKind(false));
    EXPECT_EQ(reference.Size(false), 4);
    // Fixed-point kinds stand as basic kinds only where they are allowed.
    EXPECT_TRUE(ExpressionType(&on.thread, kShortFract).HasBasicKind(true));
}

} // namespace
