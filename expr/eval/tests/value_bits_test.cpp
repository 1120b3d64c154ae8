// The value helpers of the steps: sized loads in every width and signedness, the raw patterns of
// floating values, the joining of register pairs and the signed comparison.

#include "expr/eval/value_bits.h"
#include "expr/rpn/rpn_form.h"
#include "expr/values/tests/support_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace {

using namespace base_kind;

TypedValueRecord BitsEntry(int kind) {
    expr_test::FixtureThread& on = expr_test::SharedFixtureThread("c_be_dwarf2_O0");
    TypedValueRecord entry(&on.thread);
    ExpressionType type(&on.thread, kind);
    type.SetBasicKind(kind, true);
    entry.SetType(type);
    return entry;
}

TEST(ValueBits, SizedLoadsExtendByTheTypesSignedness) {
    ASSERT_TRUE(expr_test::SharedFixtureThread("c_be_dwarf2_O0").loaded);
    // All ones in host order: each width read signed is -1, unsigned its largest value.
    const std::uint8_t ones[8] = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
    const struct {
        int kind;
        std::int32_t size;
        std::uint64_t expected;
    } rows[] = {
        {kSignedChar, 1, ~std::uint64_t{0}}, {kUnsignedChar, 1, 0xff},
        {kShort, 2, ~std::uint64_t{0}},      {kUnsignedShort, 2, 0xffff},
        {kInt, 4, ~std::uint64_t{0}},        {kUnsignedInt, 4, 0xffffffffu},
        {kLongLong, 8, ~std::uint64_t{0}},   {kUnsignedLongLong, 8, ~std::uint64_t{0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        TypedValueRecord entry = BitsEntry(row.kind);
        ASSERT_TRUE(LoadSized(ones, entry, row.size));
        EXPECT_EQ(entry.value.to_uint64(), row.expected);
    }
    // Sizes other than 1, 2, 4 and 8 are refused without reading.
    for (const std::int32_t size : {0, 3, 5, 6, 7, 9, 16, -1}) {
        TypedValueRecord entry = BitsEntry(kInt);
        EXPECT_FALSE(LoadSized(nullptr, entry, size)) << size;
    }
    // Floating types take their patterns.
    const float single = 2.5f;
    std::uint8_t bytes[8] = {};
    std::memcpy(bytes, &single, sizeof single);
    TypedValueRecord asFloat = BitsEntry(kFloat);
    ASSERT_TRUE(LoadSized(bytes, asFloat, 4));
    EXPECT_EQ(asFloat.value.to_double(), 2.5);
    EXPECT_EQ(RawBits(asFloat), 0x40200000u);
    const double wide = -0.75;
    std::memcpy(bytes, &wide, sizeof wide);
    TypedValueRecord asDouble = BitsEntry(kDouble);
    ASSERT_TRUE(LoadSized(bytes, asDouble, 8));
    EXPECT_EQ(asDouble.value.to_double(), -0.75);
    EXPECT_EQ(RawBits(asDouble), 0xbfe8000000000000u);
}

TEST(ValueBits, PatternsStoreUnderAnotherType) {
    ASSERT_TRUE(expr_test::SharedFixtureThread("c_be_dwarf2_O0").loaded);
    TypedValueRecord entry = BitsEntry(kInt);
    StoreRawBits(entry, BitsEntry(kFloat), 0x3fc00000u);
    EXPECT_EQ(entry.type.kind, kFloat);
    EXPECT_EQ(entry.value.to_double(), 1.5);
    StoreRawBits(entry, BitsEntry(kUnsignedLongLong), ~std::uint64_t{0});
    EXPECT_TRUE(entry.value.is_uint64());
    StoreRawBits(entry, BitsEntry(kLongLong), ~std::uint64_t{0});
    EXPECT_EQ(entry.value.to_int64(), -1);
    // A pair: the high entry above the low entry's bytes.
    TypedValueRecord high = BitsEntry(kUnsignedShort);
    TypedValueRecord low = BitsEntry(kUnsignedShort);
    high.value = variant(std::uint64_t{0x1234});
    low.value = variant(std::uint64_t{0xabcd});
    EXPECT_EQ(PairBits(high, low), 0x1234abcdu);
    EXPECT_TRUE(IsUnsignedLike(BitsEntry(kUnsignedChar).type));
    EXPECT_FALSE(IsUnsignedLike(BitsEntry(kChar).type));
}

TEST(ValueBits, SignedComparisonByKind) {
    using namespace record_kind;
    const struct {
        std::int32_t kind;
        bool less;
        bool equal;
        bool greater;
    } rows[] = {
        {kEqual, false, true, false},   {kNotEqual, true, false, true},
        {kLess, true, false, false},    {kLessEqual, true, true, false},
        {kGreater, false, false, true}, {kGreaterEqual, false, true, true},
        {kAdd, false, false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        EXPECT_EQ(Compare64(row.kind, -1, 1), row.less);
        EXPECT_EQ(Compare64(row.kind, 5, 5), row.equal);
        EXPECT_EQ(Compare64(row.kind, 1, -1), row.greater);
        // Unsigned, all ones is the largest value.
        EXPECT_EQ(CompareUnsigned64(row.kind, 1, ~std::uint64_t{0}), row.less);
        EXPECT_EQ(CompareUnsigned64(row.kind, ~std::uint64_t{0}, 1), row.greater);
        EXPECT_EQ(CompareUnsigned64(row.kind, 5, 5), row.equal);
    }
}

// A thread of 64-bit addresses whose core holds 32-bit registers (a MIPS32 core under the 64-bit
// MIPS thread), or of 64-bit registers.
class WidthModelThread : public xq_test::model_thread {
public:
    WidthModelThread(const boost::shared_ptr<xq_test::model_comms>& comms, bool registers64)
        : xq_test::model_thread(comms, DefaultId(), ProcessorEntry(), TargetAddress::kind_64),
          registers64_(registers64) {}
    bool Is64Bit() override { return registers64_; }

private:
    bool registers64_;
};

TEST(ValueBits, RegisterWidthIsTheThreadsOwnAnswer) {
    const auto comms = boost::make_shared<xq_test::model_comms>();
    WidthModelThread narrow(comms, false);
    WidthModelThread wide(comms, true);
    // A pointed-to pointer takes the register width where it differs from the address width.
    EXPECT_EQ(PointerSizeFor(&narrow, 8), 4);
    EXPECT_EQ(PointerSizeFor(&wide, 8), 8);
    // A register's 32-bit address and a symbol's sign-extended one are one address on the
    // 32-bit core; a 64-bit core keeps every bit.
    const struct {
        std::uint64_t address;
        std::uint64_t narrow;
        std::uint64_t wide;
    } rows[] = {
        {0x80001060u, 0xffffffff80001060u, 0x80001060u},
        {0xffffffff80001060u, 0xffffffff80001060u, 0xffffffff80001060u},
        {0x00401000u, 0x00401000u, 0x00401000u},
        {0x1234567880001060u, 0xffffffff80001060u, 0x1234567880001060u},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(AddressInOneWidth(&narrow, row.address), row.narrow);
        EXPECT_EQ(AddressInOneWidth(&wide, row.address), row.wide);
    }
    // A thread of 32-bit addresses keeps its addresses.
    xq_test::model_thread plain(comms);
    EXPECT_EQ(AddressInOneWidth(&plain, 0x80001060u), 0x80001060u);
    EXPECT_EQ(PointerSizeFor(&plain, 4), 4);
}

} // namespace
