/*
 * Checks the rows of mips_processor_registers directly and through the table that
 * registers::make_table builds from them. Position in the array and register index are different
 * things: r31 has 31 for both, but position 32 holds index 66. Tests that subscript the array
 * therefore count positions, while contains, lookup and set_attributes on the made table take
 * indexes.
 */
#include "targets/register_descriptor_tables.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(MipsBaseDescriptorsTest, MadeTableHoldsEachIndexOnce) {
    const auto t = registers::make_table(mips_processor_registers, targets::abi::numeric);
    // 72 indexes from 0 to 71 and 79 from 328 to 406; the loop runs to 410 to see both the gap and
    // the upper end.
    EXPECT_EQ(t->size(), 151u);
    for (std::uint32_t i = 0; i <= 410; ++i) {
        EXPECT_EQ(t->contains(i), i <= 71 || (i >= 328 && i <= 406)) << i;
    }
}

TEST(MipsBaseDescriptorsTest, EveryRowIsAThirtyTwoBitAddressWithoutShift) {
    for (const auto& d : mips_processor_registers) {
        EXPECT_EQ(d.address.kind, TargetAddress::kind_32) << d.idx;
        EXPECT_EQ(d.address.space, 0u) << d.idx;
        EXPECT_EQ(d.address.flag, 0u) << d.idx;
        EXPECT_EQ(d.shift, 0) << d.idx;
        EXPECT_TRUE(d.attr == 15 || d.attr == 7) << d.idx;
    }
}

TEST(MipsBaseDescriptorsTest, SampleRows) {
    // Within a register family the address grows by the register size: r31 lies at 31 * 4 = 124,
    // d31 at 31 * 8 = 248 and w31 at 31 * 16 = 496. Row order is not index order, as 70 stands
    // before 69.
    const struct {
        std::size_t position;
        std::uint32_t index;
        std::uint32_t size;
        std::uint32_t attr;
        std::uint32_t unit;
        std::uint64_t address;
    } cases[] = {
        {0, 0, 4, 15, 16, 0},         // r0
        {31, 31, 4, 15, 16, 124},     // r31
        {32, 66, 4, 7, 18, 0},        // pc
        {33, 64, 4, 7, 17, 0},        // hi
        {34, 65, 4, 7, 17, 4},        // lo
        {35, 328, 4, 7, 17, 12},      // hi1
        {38, 331, 4, 7, 17, 28},      // lo2
        {40, 333, 4, 7, 17, 40},      // lo3
        {41, 334, 4, 7, 21, 0},       // dspcontrol
        {73, 63, 4, 7, 19, 124},      // f31
        {74, 335, 8, 7, 20, 0},       // d0
        {105, 366, 8, 7, 20, 248},    // d31
        {106, 67, 4, 15, 2, 0x40000}, // fir
        {107, 68, 4, 15, 2, 0x40064}, // fccr
        {108, 70, 4, 15, 2, 0x40070}, // fenr
        {109, 69, 4, 15, 2, 0x40068}, // fexr
        {110, 71, 4, 15, 2, 0x4007c}, // fcsr
        {111, 367, 16, 15, 27, 0},    // w0
        {142, 398, 16, 15, 27, 496},  // w31
        {143, 399, 4, 15, 28, 0},     // msair
        {150, 406, 4, 15, 28, 28},    // msaunmap
    };
    for (const auto& c : cases) {
        const auto& d = mips_processor_registers[c.position];
        EXPECT_EQ(d.idx, c.index) << c.position;
        EXPECT_EQ(d.sz, c.size) << c.position;
        EXPECT_EQ(d.attr, c.attr) << c.position;
        EXPECT_EQ(d.unit, c.unit) << c.position;
        EXPECT_EQ(d.address.value, c.address) << c.position;
    }
}

TEST(MipsBaseDescriptorsTest, TextOfGeneralRegisterAndPc) {
    // Attribute 15 prints as crwm and 7 as -rwm, so the c stands for the bit of value 8.
    EXPECT_EQ(registers::describe(mips_processor_registers[5]),
              "idx=0x00000005 sz=4 attr=crwm unit=0x00000010 address=0x00000014");
    EXPECT_EQ(registers::describe(mips_processor_registers[32]),
              "idx=0x00000042 sz=4 attr=-rwm unit=0x00000012 address=0x00000000");
}

TEST(MipsBaseDescriptorsTest, AdaptingACopyLeavesTheArrayUnchanged) {
    const auto t = registers::make_table(mips_processor_registers, targets::abi::numeric);
    t->set_attributes(5, 0);
    EXPECT_EQ(t->lookup(5).attr, 0u);
    // Position 5 and index 5 are the same register, so this looks at the row the table entry was
    // made from.
    EXPECT_EQ(mips_processor_registers[5].attr, 15u);
}

} // namespace
