/*
 * Tests the register tables, which map a register index to a descriptor, in their two forms: a
 * static_table that views an array owned by the caller, and a table filled at run time through
 * make_table or set. Both report an absent index with invalid_register_index, whose text the tests
 * compare through one helper. Names are not stored in the descriptors but come from the abi given
 * to the table. That is why name and dump can also fail for a register that is present.
 */
#include "targets/register_table.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using registers::descriptor;

TargetAddress address32(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

// The parameters are not in the order of the descriptor's fields: size comes last here but second
// there. With the defaults a row is four bytes wide, readable and writable, in unit 16 at 32-bit
// address 0.
descriptor make(std::uint32_t index, std::uint32_t attr = 6, std::uint32_t unit = 16,
                std::uint64_t address = 0, std::int32_t shift = 0, std::uint32_t size = 4) {
    return descriptor{index, size, attr, unit, address32(address), shift};
}

// Runs f and returns the text of the invalid_register_index it throws.
template <typename F>
std::string invalid_index_text(F f) {
    // Only invalid_register_index is turned into text. Any other exception passes through and
    // fails the test, and a normal return gives a text that no expected message equals.
    try {
        f();
    } catch (const registers::invalid_register_index& e) {
        return e.what();
    }
    return "nothing thrown";
}

// The largest 32-bit index. A bounds check that added one to it would wrap to 0 and wrongly accept
// it.
const std::uint32_t highest = 4294967295u;
const char* const highest_text = "4294967295 is not a valid register index in this table";

// The attr bits are c = 8, r = 4, w = 2 and m = 1, so 13 = 8 + 4 + 1 prints as cr-m. The address
// takes 8 digits for a 32-bit address and 16 for a 64-bit or default one. The shift appears only
// when it is not zero, and the size is decimal.
TEST(RegisterTableTest, DescribeFormatsEveryField) {
    const struct {
        descriptor d;
        const char* text;
    } cases[] = {
        {make(5, 15, 16, 0x14), "idx=0x00000005 sz=4 attr=crwm unit=0x00000010 address=0x00000014"},
        {make(0x42, 0, 18), "idx=0x00000042 sz=4 attr=---- unit=0x00000012 address=0x00000000"},
        {make(7, 13, 0xFFFFFFFF, 0x80000060, 0, 1),
         "idx=0x00000007 sz=1 attr=cr-m unit=0xffffffff address=0x80000060"},
        {make(1, 2, 0, 4, -3), "idx=0x00000001 sz=4 attr=--w- unit=0x00000000 address=0x00000004 "
                               "shift=-3"},
        {make(0, 6, 32, 0, 26, 1),
         "idx=0x00000000 sz=1 attr=-rw- unit=0x00000020 address=0x00000000 shift=26"},
        {descriptor{0x58, 4, 0, 0, TargetAddress(), 0},
         "idx=0x00000058 sz=4 attr=---- unit=0x00000000 address=0x0000000000000000"},
        {descriptor{0x10, 16, 8, 27, TargetAddress(0x1234567890, TargetAddress::kind_64), 0},
         "idx=0x00000010 sz=16 attr=c--- unit=0x0000001b address=0x0000001234567890"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(registers::describe(c.d), c.text);
    }
}

// Null for both ends is a valid empty range. Such a table counts as dense, contains nothing and
// dumps as an empty text, but lookup still throws.
TEST(RegisterTableTest, StaticTableOverAnEmptyArray) {
    const descriptor* none = nullptr;
    registers::static_table t(none, none, targets::abi::korva);
    EXPECT_FALSE(t.sparse());
    EXPECT_FALSE(t.contains(0));
    EXPECT_EQ(t.dump(), "");
    EXPECT_EQ(invalid_index_text([&] { t.lookup(0); }),
              "0 is not a valid register index in this table");
}

TEST(RegisterTableTest, DenseStaticTableIndexesDirectly) {
    std::vector<descriptor> rows;
    for (std::uint32_t i = 0; i < 151; ++i) {
        rows.push_back(make(i, 6, 16, 4 * i));
    }
    registers::static_table t(rows.data(), rows.data() + rows.size(), targets::abi::numeric);
    EXPECT_FALSE(t.sparse());
    EXPECT_EQ(t.size(), 151u);
    EXPECT_TRUE(t.contains(150));
    // Compares addresses, not contents: the table returns the caller's own row and makes no copy.
    // The array must therefore live as long as the table and any reference taken from it.
    EXPECT_EQ(&t.lookup(150), &rows[150]);
    EXPECT_EQ(t.lookup(37).address, address32(148));
    // 151 is the first index past the end, where a check that is off by one would show.
    for (std::uint32_t absent : {151u, 1000u, highest}) {
        EXPECT_FALSE(t.contains(absent));
    }
    EXPECT_EQ(invalid_index_text([&] { t.lookup(highest); }), highest_text);
    EXPECT_EQ(invalid_index_text([&] { t.name(151); }),
              "151 is not a valid register index in this table");
}

TEST(RegisterTableTest, SparseStaticTableFindsOnlyPresentIndexes) {
    // From the third row on, position and index differ, so a row has to be found by its idx. With
    // 4000000000 as the last index, an array with one slot per index would be out of proportion to
    // five rows.
    const descriptor rows[] = {make(0), make(1), make(5, 15), make(9, 7), make(4000000000u)};
    registers::static_table t(rows, rows + 5, targets::abi::numeric);
    EXPECT_TRUE(t.sparse());
    const struct {
        std::uint32_t index;
        bool present;
    } cases[] = {{0, true},
                 {1, true},
                 {2, false},
                 {4, false},
                 {5, true},
                 {6, false},
                 {9, true},
                 {10, false},
                 {4000000000u, true},
                 {3999999999u, false},
                 {4000000001u, false},
                 {highest, false}};
    // The absent indexes lie right beside present ones, 4 and 6 around 5 for example, so a search
    // that settles for the nearest row would fail.
    for (const auto& c : cases) {
        EXPECT_EQ(t.contains(c.index), c.present) << c.index;
        if (c.present) {
            EXPECT_EQ(t.lookup(c.index).idx, c.index);
        } else {
            EXPECT_EQ(invalid_index_text([&] { t.lookup(c.index); }),
                      std::to_string(c.index) + " is not a valid register index in this table");
        }
    }
    EXPECT_EQ(t.lookup(5).attr, 15u);
}

// A sparse array must be strictly ascending, so both a step down (7, then 3) and a repeat (4, then
// 4) are refused. The check happens in the constructor, before any lookup can give a wrong answer.
TEST(RegisterTableTest, SparseStaticTableRefusesAnUnsortedArray) {
    const descriptor unsorted[] = {make(0), make(7), make(3)};
    EXPECT_THROW(registers::static_table(unsorted, unsorted + 3, targets::abi::numeric),
                 std::invalid_argument);
    const descriptor repeated[] = {make(2), make(4), make(4)};
    EXPECT_THROW(registers::static_table(repeated, repeated + 3, targets::abi::numeric),
                 std::invalid_argument);
}

// make_table accepts rows in any order and with repeats, which a sparse static_table refuses. Of
// the two rows for 9 the one with unit 1 stays and the one with unit 3 is dropped, leaving two
// registers.
TEST(RegisterTableTest, MadeTableKeepsTheFirstOfTwoEqualIndexes) {
    const descriptor rows[] = {make(9, 15, 1), make(3, 6, 2), make(9, 4, 3)};
    const auto t = registers::make_table(rows, targets::abi::numeric);
    EXPECT_EQ(t->size(), 2u);
    EXPECT_EQ(t->abi(), targets::abi::numeric);
    EXPECT_EQ(t->lookup(9).unit, 1u);
    EXPECT_EQ(t->lookup(3).unit, 2u);
    EXPECT_FALSE(t->contains(4));
    EXPECT_EQ(invalid_index_text([&] { t->lookup(highest); }), highest_text);
}

TEST(RegisterTableTest, SetReplacesAndSetAttributesChangesOnlyPresentRegisters) {
    registers::table t(targets::abi::numeric);
    t.set(make(4, 15, 1));
    // Unlike make_table, set lets the later row win: the whole descriptor is replaced, so unit
    // becomes 2 and the size stays 1.
    t.set(make(4, 7, 2));
    EXPECT_EQ(t.size(), 1u);
    EXPECT_EQ(t.lookup(4).unit, 2u);

    // Returns the attributes now in force. Zero is an ordinary value here and does not mean
    // failure or remove the register.
    EXPECT_EQ(t.set_attributes(4, 0), 0u);
    EXPECT_EQ(t.lookup(4).attr, 0u);
    EXPECT_EQ(t.set_attributes(4, 6), 6u);
    EXPECT_EQ(t.lookup(4).attr, 6u);

    // A failed change must leave no trace: register 5 is not created, and register 4 keeps the 6
    // set before.
    EXPECT_EQ(invalid_index_text([&] { t.set_attributes(5, 6); }),
              "5 is not a valid register index in this table");
    EXPECT_FALSE(t.contains(5));
    EXPECT_EQ(t.lookup(4).attr, 6u);
}

TEST(RegisterTableTest, NamesComeFromTheTablesAbi) {
    const descriptor rows[] = {make(80), make(48, 15, 3, 0x14), make(42)};
    const auto run_time = registers::make_table(rows, targets::abi::korva);
    EXPECT_EQ(run_time->name(48), "A0StP");
    EXPECT_EQ(run_time->name(80), "D0Re0");
    // Register 49 has a name under korva, but it is not in this table, and presence is checked
    // before the name is asked for.
    EXPECT_EQ(invalid_index_text([&] { run_time->name(49); }),
              "49 is not a valid register index in this table");
    // Present in the table but without a name under the scheme: the scheme's error passes.
    try {
        run_time->name(42);
        ADD_FAILURE();
    } catch (const registers::invalid_register_index&) {
        ADD_FAILURE();
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Invalid index 42 in abi korva");
    }
}

TEST(RegisterTableTest, DumpListsRunTimeTablesByIndexAndStaticTablesInArrayOrder) {
    const descriptor rows[] = {make(81, 6, 1, 1), make(48, 15, 3, 0x14, -3)};
    const std::string line81 =
        "D0Ar6 idx=0x00000051 sz=4 attr=-rw- unit=0x00000001 address=0x00000001\n";
    const std::string line48 =
        "A0StP idx=0x00000030 sz=4 attr=crwm unit=0x00000003 address=0x00000014 shift=-3\n";
    // The rows were given as 81, 48 but come out as 48, 81. The static table below gets them
    // already in ascending order, as its constructor demands, so both dumps read the same.
    EXPECT_EQ(registers::make_table(rows, targets::abi::korva)->dump(), line48 + line81);

    const descriptor sorted[] = {rows[1], rows[0]};
    registers::static_table view(sorted, sorted + 2, targets::abi::korva);
    EXPECT_EQ(view.dump(), line48 + line81);
}

} // namespace
