#include "symbols/elf_location.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

using symbols::CELFLocation;
using Operand = CObjFileExpr::Operand;
using Types = CHiSymbolTableTypes;

constexpr std::int32_t kEntryValue = CObjFileExpr::ok_entry_value;
constexpr std::int32_t kStackValue = CObjFileExpr::ok_stack_value;

// A location of one value of each kind given, value 0x10 + its position.
CELFLocation Of(const std::vector<std::int32_t>& kinds) {
    CELFLocation location;
    for (std::size_t i = 0; i < kinds.size(); ++i)
        location.Append(kinds[i], static_cast<std::int32_t>(0x10 + i));
    return location;
}

std::string KindsText(const std::vector<std::int32_t>& kinds) {
    std::string text;
    for (std::int32_t k : kinds)
        text += std::to_string(k) + " ";
    return "[ " + text + "]";
}

TEST(ELFLocationRead, AnInvalidCursorAnswersInvalidAndLeavesTheValueAlone) {
    CELFLocation location = Of({CObjFileExpr::ok_register, CObjFileExpr::ok_literal32u});
    Operand out(CObjFileExpr::ok_abs_address, std::uint64_t(0x1234));
    EXPECT_EQ(location.Next(out), CObjFileExpr::ok_register);
    EXPECT_EQ(out.Value(), 0x10u);
    EXPECT_EQ(location.Next(out), CObjFileExpr::ok_literal32u);
    // Past the last value: the end once, then invalid; the value read last stays in `out`.
    EXPECT_EQ(location.Next(out), CObjFileExpr::ok_end);
    EXPECT_EQ(location.Cursor(), -1);
    EXPECT_EQ(location.Next(out), CObjFileExpr::ok_invalid);
    EXPECT_EQ(out.Kind(), CObjFileExpr::ok_literal32u);
    EXPECT_EQ(out.Value(), 0x11u);
    // Peeking an exhausted location answers what Next would and keeps the cursor.
    EXPECT_EQ(location.PeekKind(), CObjFileExpr::ok_invalid);
    EXPECT_EQ(location.Cursor(), -1);
    location.Rewind();
    EXPECT_EQ(location.PeekKind(), CObjFileExpr::ok_register);
    EXPECT_EQ(location.PeekKind(), CObjFileExpr::ok_register);
    EXPECT_EQ(location.Cursor(), 0);
}

TEST(ELFLocationRead, TheSignificantReaderPassesOverEntryValues) {
    CELFLocation fillers = Of({kEntryValue, kEntryValue});
    Operand out;
    EXPECT_EQ(fillers.NextSkippingEntryValues(out), CObjFileExpr::ok_end);
    CELFLocation mixed = Of({kEntryValue, CObjFileExpr::ok_register, kEntryValue});
    EXPECT_EQ(mixed.NextSkippingEntryValues(out), CObjFileExpr::ok_register);
    EXPECT_EQ(out.Value(), 0x11u);
    EXPECT_EQ(mixed.NextSkippingEntryValues(out), CObjFileExpr::ok_end);
}

TEST(ELFLocationRead, SkipMovesTheCursorAndAnyLeavingOfTheValuesInvalidatesIt) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    struct Case {
        std::size_t values;
        int reads; // Next calls before the skip (one past the values invalidates the cursor)
        std::int64_t count;
        std::int32_t cursor;
    };
    const Case cases[] = {
        {3, 0, 1, 1},     {3, 0, 2, 2},     {3, 0, 3, -1},    {3, 0, -1, -1},
        {3, 2, -2, 0},    {3, 3, 0, -1},    {3, 1, 0, 1},     {0, 0, 0, -1},
        {3, 0, kMax, -1}, {3, 2, kMin, -1}, {3, 2, kMax, -1}, {3, 4, 1, 0},
        {3, 4, 3, 2},     {3, 4, kMin, -1}, {3, 4, kMax, -1}, {3, 4, -1, -1},
    };
    for (const Case& c : cases) {
        CELFLocation location = Of(std::vector<std::int32_t>(c.values, CObjFileExpr::ok_register));
        Operand out;
        for (int i = 0; i < c.reads; ++i)
            location.Next(out);
        location.Skip(c.count);
        EXPECT_EQ(location.Cursor(), c.cursor)
            << c.values << " values, " << c.reads << " reads, skip " << c.count;
    }
}

TEST(ELFLocationShape, SingleAndPlainValuesByKinds) {
    const std::int32_t reg = CObjFileExpr::ok_register;
    const std::int32_t offset = CObjFileExpr::ok_register_offset;
    struct Case {
        std::vector<std::int32_t> kinds;
        bool single;
        bool plain;
    };
    const Case cases[] = {
        {{}, true, false},
        {{kEntryValue, CObjFileExpr::ok_literal32u}, true, true},
        {{kEntryValue, reg, kStackValue}, true, false},
        {{reg, offset}, false, false},
        {{CObjFileExpr::ok_literal32s}, true, true},
        {{CObjFileExpr::ok_literal64s}, true, true},
        {{CObjFileExpr::ok_literal64u, kStackValue}, true, true},
        {{CObjFileExpr::ok_const_type}, true, true},
        {{CObjFileExpr::ok_abs_address}, true, false},
        {{kStackValue}, true, false},
        {{kEntryValue}, true, false},
        {{kEntryValue, kEntryValue}, true, false},
        {{kEntryValue, CObjFileExpr::ok_literal32s, CObjFileExpr::ok_literal32s}, false, false},
        {{CObjFileExpr::ok_literal32s, kEntryValue}, false, false},
    };
    for (const Case& c : cases) {
        CELFLocation location = Of(c.kinds);
        EXPECT_EQ(location.IsSimple(), c.single) << KindsText(c.kinds);
        EXPECT_EQ(location.IsConstant(), c.plain) << KindsText(c.kinds);
    }
}

TEST(ELFLocationBuild, ConstructorsMakeOneValueOfEachWidth) {
    struct Case {
        const char* what;
        CELFLocation location;
        std::int32_t kind;
        std::uint64_t value;
        Types::BasicType type;
        std::int32_t address_kind;
    };
    const Case cases[] = {
        {"64-bit with address kind",
         CELFLocation(CObjFileExpr::ok_abs_address, std::uint64_t(0x123456789), 2),
         CObjFileExpr::ok_abs_address, 0x123456789u, Types::bt_invalid, 2},
        {"64-bit", CELFLocation(CObjFileExpr::ok_literal64u, ~std::uint64_t(0)),
         CObjFileExpr::ok_literal64u, ~std::uint64_t(0), Types::bt_ullong, 0},
        {"32-bit unsigned", CELFLocation(CObjFileExpr::ok_literal32u, std::uint32_t(0xfffffffe)),
         CObjFileExpr::ok_literal32u, 0xfffffffeu, Types::bt_uint, 0},
        {"32-bit signed", CELFLocation(CObjFileExpr::ok_literal32s, std::int32_t(-2)),
         CObjFileExpr::ok_literal32s, 0xfffffffffffffffeu, Types::bt_int, 0},
        {"32-bit unsigned of a kind without a type",
         CELFLocation(CObjFileExpr::ok_register, std::uint32_t(7)), CObjFileExpr::ok_register, 7u,
         Types::bt_invalid, 0},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(c.location.OperandCount(), 1u) << c.what;
        EXPECT_EQ(c.location.Cursor(), 0) << c.what;
        const Operand& v = c.location.Operands().front();
        EXPECT_EQ(v.Kind(), c.kind) << c.what;
        EXPECT_EQ(v.Value(), c.value) << c.what;
        EXPECT_EQ(v.Type(), c.type) << c.what;
        EXPECT_EQ(v.AddressKind(), c.address_kind) << c.what;
        EXPECT_EQ(v.Symbol(), handles::NullHiSymHandle()) << c.what;
        EXPECT_TRUE(v.Bytes().empty()) << c.what;
    }
}

TEST(ELFLocationBuild, AppendAnswersThePositionAndPutsTheCursorOnAFirstValue) {
    CELFLocation location;
    Operand out;
    // Read to exhaustion while empty: the first value appended puts the cursor back on it.
    EXPECT_EQ(location.Next(out), CObjFileExpr::ok_end);
    EXPECT_EQ(location.Cursor(), -1);
    EXPECT_EQ(location.Append(CObjFileExpr::ok_register, std::int32_t(-3)), 0);
    EXPECT_EQ(location.Cursor(), 0);
    EXPECT_EQ(location.Operands()[0].Value(), 0xfffffffffffffffdu);
    EXPECT_EQ(location.Append(CObjFileExpr::ok_literal32u, 9u, Types::bt_invalid), 1);
    EXPECT_EQ(location.Operands()[1].Type(), Types::bt_uint);
    EXPECT_EQ(location.Append(CObjFileExpr::ok_literal32u, 9u, Types::bt_char), 2);
    EXPECT_EQ(location.Operands()[2].Type(), Types::bt_char);
    // A location with values keeps its cursor where reading left it.
    location.Next(out);
    location.Next(out);
    location.Next(out);
    location.Next(out);
    EXPECT_EQ(location.Append(Operand(CObjFileExpr::ok_nop)), 3);
    EXPECT_EQ(location.Cursor(), -1);
}

TEST(ELFLocationEdit, RelocateReplacesOnlyTheFirstValueAndNeverAnEmptyLocation) {
    CELFLocation empty;
    empty.SetAddress(TargetAddress(0x80001000, TargetAddress::kind_32));
    EXPECT_EQ(empty.OperandCount(), 0u);
    EXPECT_EQ(empty.Cursor(), 0);
    EXPECT_TRUE(empty.Equals(CELFLocation()));

    CELFLocation location(CObjFileExpr::ok_abs_address, std::uint64_t(0x10), 1);
    location.Append(CObjFileExpr::ok_literal32s, std::int32_t(4));
    Operand out;
    location.Next(out);
    location.SetAddress(TargetAddress(0x1122334455667788u, TargetAddress::kind_64));
    EXPECT_EQ(location.Cursor(), 1);
    ASSERT_EQ(location.OperandCount(), 2u);
    EXPECT_EQ(location.Operands()[0].Kind(), CObjFileExpr::ok_abs_address);
    EXPECT_EQ(location.Operands()[0].Value(), 0x1122334455667788u);
    EXPECT_EQ(location.Operands()[0].AddressKind(), 2);
    EXPECT_EQ(location.Operands()[1].Value(), 4u);
}

TEST(ELFLocationEdit, EqualityComparesValuesNotCursors) {
    CELFLocation a = Of({CObjFileExpr::ok_register, CObjFileExpr::ok_literal32s});
    CELFLocation b = Of({CObjFileExpr::ok_register, CObjFileExpr::ok_literal32s});
    Operand out;
    b.Next(out);
    EXPECT_TRUE(a.Equals(b));
    EXPECT_TRUE(symbols::LocationValuesEqual(a.Operands(), b.Operands()));
    EXPECT_TRUE(a.MatchesOperands({b.Operands().begin(), b.Operands().end()}));
    EXPECT_FALSE(a.Equals(Of({CObjFileExpr::ok_register})));
    EXPECT_FALSE(a.Equals(Of({CObjFileExpr::ok_register, CObjFileExpr::ok_literal32u})));
    CELFLocation other_value = Of({CObjFileExpr::ok_register});
    other_value.Append(CObjFileExpr::ok_literal32s, std::int32_t(0x12));
    EXPECT_FALSE(a.Equals(other_value));
    EXPECT_FALSE(a.MatchesOperands({}));
}

} // namespace
