/*
 * Checks the register tables built for a thread from a set of constants, and the conversions
 * between a register's index, its unit and number, and its packed specifier. register_table,
 * encode_specifier and decode_specifier are handed their set as an argument, while specifier_of
 * and index_of_specifier work with a shared current set. Tests that depend on that current set
 * swap it through a scope guard, so a later test in the same run finds the earlier set in place
 * again. Expected values are literal numbers, so a changed constant or field position shows up as
 * a mismatch.
 */
#include "targets/korva_register_table.h"

#include "targets/register_naming.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

namespace {

namespace korva = targets::korva;
using targets::korva_constants;

const korva_constants& default_set() {
    return targets::select_korva_constants(0, 0, false);
}

// Makes a set current for one test and puts the previous one back.
class current_set {
public:
    // previous_ is bound before the body runs, so it refers to the set that was current on entry.
    // Nothing is copied here; declare the set passed in before the guard, so that it outlives it.
    explicit current_set(const korva_constants& set) : previous_(korva::current_constants()) {
        korva::set_current_constants(set);
    }
    // Restoring in the destructor also covers a test that leaves early through an ASSERT or an
    // exception.
    ~current_set() { korva::set_current_constants(previous_); }

private:
    const korva_constants& previous_;
};

// Narrows the address to 32 bits so it compares directly with unsigned literals; higher bits would
// be dropped unnoticed.
std::uint32_t address_of(const registers::table& table, std::uint32_t index) {
    return static_cast<std::uint32_t>(table.lookup(index).address.value);
}

TEST(KorvaRegisterTableTest, HoldsTheRegistersOfAThread) {
    const auto table = korva::register_table(default_set(), 0);
    // The runs below hold 42, 144, 37, 20 and 16 registers, 259 together. With the size fixed,
    // finding each expected index also shows that the table holds no others.
    ASSERT_EQ(table->size(), 259u);
    EXPECT_EQ(table->abi(), targets::abi::korva);
    std::set<std::uint32_t> expected;
    for (auto run :
         {std::array<std::uint32_t, 2>{0, 41}, {48, 191}, {216, 252}, {255, 274}, {291, 306}}) {
        for (std::uint32_t index = run[0]; index <= run[1]; ++index) {
            expected.insert(index);
        }
    }
    for (std::uint32_t index : expected) {
        ASSERT_TRUE(table->contains(index)) << index;
        const registers::descriptor& d = table->lookup(index);
        EXPECT_EQ(d.sz, 4u);
        EXPECT_EQ(d.shift, 0);
        EXPECT_EQ(d.address.kind, TargetAddress::kind_32);
        EXPECT_FALSE(table->name(index).empty());
    }
    // Mostly edges of the gaps: 42 and 47 lie just outside the runs 0-41 and 48-191, where a wrong
    // run bound would show first.
    for (std::uint32_t index : {42u, 47u, 192u, 215u, 253u, 254u, 275u, 315u, 327u}) {
        EXPECT_FALSE(table->contains(index)) << index;
    }
    EXPECT_EQ(table->name(48), "A0StP");
}

TEST(KorvaRegisterTableTest, ControlRegistersFollowTheSet) {
    const auto thread1 = korva::register_table(default_set(), 1);
    // In the default set the registers checked here lie 8 bytes apart in a block of 0x1000 per
    // thread: register 31 of thread 1 is at 0x04800000 + 0x1000 + 31 * 8 = 0x048010F8.
    EXPECT_EQ(address_of(*thread1, 0), 0x04801000u);
    EXPECT_EQ(address_of(*thread1, 2), 0x04801010u);
    EXPECT_EQ(address_of(*thread1, 31), 0x048010F8u);
    // This set puts register 2 at offset 8 where the default has 0x10, so a fixed stride in the
    // table code would fail here.
    const auto pyrn2 = korva::register_table(targets::select_korva_constants(0, 0, true), 0);
    EXPECT_EQ(address_of(*pyrn2, 2), 0x04800000u + 8);
    const auto thread3 = korva::register_table(default_set(), 3);
    EXPECT_EQ(address_of(*thread3, 0), 0x04803000u);
}

TEST(KorvaRegisterTableTest, BreakpointAndWatchpointAddresses) {
    const auto fasker = korva::register_table(targets::select_korva_constants(1, 1, false), 2);
    // Addresses rise by 8 from index 255, which puts 268 at 0x8400FF00 + 13 * 8 = 0x8400FF68.
    // Index 269 then starts a new run at 0x8400FF80 instead of following on at 0x8400FF70.
    const struct {
        std::uint32_t index;
        std::uint32_t address;
    } cases[] = {{255, 0x8400FF00}, {256, 0x8400FF08}, {257, 0x8400FF10},
                 {262, 0x8400FF38}, {263, 0x8400FF40}, {264, 0x8400FF48},
                 {268, 0x8400FF68}, {269, 0x8400FF80}, {274, 0x8400FFA8}};
    for (const auto& c : cases) {
        EXPECT_EQ(address_of(*fasker, c.index), c.address) << c.index;
        EXPECT_EQ(fasker->lookup(c.index).unit, 0u);
        EXPECT_EQ(fasker->lookup(c.index).attr, 15u);
    }
}

TEST(KorvaRegisterTableTest, Attributes) {
    const auto table = korva::register_table(default_set(), 0);
    for (std::uint32_t n = 0; n < 32; ++n) {
        std::uint32_t expected = 15;
        if ((n >= 1 && n <= 3) || n == 11 || (n >= 16 && n <= 19) || n == 28) {
            expected = 7;
        } else if (n >= 20 && n <= 22) {
            expected = 1;
        } else if (n == 23) {
            expected = 13;
        }
        EXPECT_EQ(table->lookup(n).attr, expected) << n;
    }
    // For these registers the descriptor's address holds the number within the unit, not a memory
    // address. Numbers need not follow index order: in unit 7, index 38 is number 5 and index 37
    // is number 6.
    const struct {
        std::uint32_t index;
        std::uint32_t unit;
        std::uint32_t number;
        std::uint32_t attributes;
    } cases[] = {
        {32, 7, 0, 4},         {33, 7, 1, 6},         {34, 7, 2, 4},         {35, 7, 3, 6},
        {36, 7, 4, 4},         {38, 7, 5, 0},         {37, 7, 6, 4},         {39, 7, 7, 0},
        {41, 5, 1, 6},         {63, 3, 15, 6},        {64, 4, 0, 6},         {111, 1, 31, 6},
        {143, 2, 31, 6},       {159, 0x20000, 15, 6}, {160, 0x20001, 16, 6}, {167, 0x20001, 27, 6},
        {183, 0x20002, 27, 6}, {168, 0x20001, 20, 0}, {191, 0x20002, 31, 0}, {219, 0x20001, 3, 6},
        {224, 0x20001, 4, 6},  {247, 0x20002, 15, 6}, {248, 8, 0, 0},        {252, 8, 4, 0},
        {291, 9, 0, 6},        {306, 9, 15, 6},
    };
    for (const auto& c : cases) {
        const registers::descriptor& d = table->lookup(c.index);
        EXPECT_EQ(d.unit, c.unit) << c.index;
        EXPECT_EQ(d.address.value, c.number) << c.index;
        EXPECT_EQ(d.attr, c.attributes) << c.index;
    }
}

TEST(KorvaRegisterTableTest, IndexOfUnitAndNumber) {
    // The rows for units 0x20001 and 0x20002 fit groups of four that alternate from index 216:
    // number 15 of 0x20001 is 216 + 3 * 8 + 3 = 243, and the same number of 0x20002 is four
    // higher, 247. Unit 8 gives -1 although the table has registers with that unit, and a huge
    // number must give -1 rather than wrap into a valid index.
    const struct {
        std::uint32_t unit;
        std::uint32_t number;
        std::int32_t index;
    } cases[] = {
        {0, 0, 0},          {0, 21, 21},        {1, 0, 80},         {2, 31, 143},
        {3, 1, 49},         {4, 15, 79},        {5, 1, 41},         {7, 4, 36},
        {7, 5, 38},         {7, 6, 37},         {7, 7, 39},         {9, 15, 306},
        {0x20000, 15, 159}, {0x20001, 0, 216},  {0x20001, 4, 224},  {0x20001, 15, 243},
        {0x20002, 0, 220},  {0x20002, 15, 247}, {0x20001, 16, 160}, {0x20001, 24, 161},
        {0x20002, 23, 190}, {0x20002, 31, 191}, {8, 0, -1},         {6, 0, -1},
        {10, 0, -1},        {0x20003, 0, -1},   {0x10000, 0, -1},   {0, 0xFFFFFFFF, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(korva::index_of(c.unit, c.number), c.index) << c.unit << " " << c.number;
    }
    // Every register reached through the port maps back to its own index.
    const auto table = korva::register_table(default_set(), 0);
    for (std::uint32_t index = 0; index < 400; ++index) {
        if (!table->contains(index)) {
            continue;
        }
        const registers::descriptor& d = table->lookup(index);
        // Skipped entries have no way back from unit and number: trace registers, and control
        // entries from 32 up, which are known by address alone.
        if (d.unit == korva::unit::trace || (d.unit == korva::unit::control && index >= 32)) {
            continue;
        }
        // A control descriptor holds a memory address, so the index itself serves as the number.
        const auto number = d.unit == korva::unit::control ? index : d.address.value;
        EXPECT_EQ(korva::index_of(d.unit, static_cast<std::uint32_t>(number)),
                  static_cast<std::int32_t>(index));
    }
}

TEST(KorvaRegisterTableTest, SpecifiersEncodeAndDecode) {
    const korva_constants& set = default_set();
    // 0x12001 is the read bit 0x10000, thread 2 shifted to bit 12, number 0 and unit 1. In the
    // next value 0x20000 marks the extended unit, 0x3000 is thread 3, 0xF0 is number 15 shifted by
    // 4, and 2 is the unit.
    EXPECT_EQ(korva::encode_specifier(set, 2, 1, 0, true), 0x12001u);
    EXPECT_EQ(korva::encode_specifier(set, 3, 0x20002, 15, false), 0x230F2u);
    // Decoding only splits the fields and does not ask whether the unit exists: 0x20005 comes back
    // here, and index_of_specifier later answers -1 for the same word.
    const korva::specifier_fields fields = korva::decode_specifier(set, 0x20045);
    EXPECT_EQ(fields.unit, 0x20005u);
    EXPECT_EQ(fields.number, 4u);
    EXPECT_EQ(fields.thread, 0u);
    EXPECT_FALSE(fields.read);
    for (std::uint32_t unit : {0u, 5u, 9u, 0x20000u, 0x20002u}) {
        for (std::uint32_t thread : {0u, 3u}) {
            for (bool read : {false, true}) {
                const auto back = korva::decode_specifier(
                    set, korva::encode_specifier(set, thread, unit, 31, read));
                EXPECT_EQ(back.unit, unit);
                EXPECT_EQ(back.number, 31u);
                EXPECT_EQ(back.thread, thread);
                EXPECT_EQ(back.read, read);
            }
        }
    }
}

TEST(KorvaRegisterTableTest, SpecifierOfAnIndex) {
    const current_set guard(default_set());
    // Index 161 is number 24 of unit 0x20001, hence 0x20000 + (24 << 4) + 1 = 0x20181. Zero is the
    // answer for an index outside the table, such as 42 or 5000, and also for 255 and 274, which
    // are in the table but have no specifier.
    const struct {
        std::uint32_t index;
        std::uint32_t thread;
        bool read;
        std::uint32_t specifier;
    } cases[] = {
        {80, 2, true, 0x12001}, {80, 0, false, 0x1},      {40, 1, false, 0x1005},
        {38, 0, true, 0x10057}, {161, 0, false, 0x20181}, {291, 3, true, 0x13009},
        {3, 1, false, 0x1030},  {42, 0, true, 0},         {255, 0, true, 0},
        {274, 1, false, 0},     {192, 0, false, 0},       {5000, 0, false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(korva::specifier_of(c.index, c.thread, c.read), c.specifier) << c.index;
    }
    for (std::uint32_t index : {0u, 23u, 37u, 38u, 49u, 143u, 159u, 167u, 190u, 247u, 306u}) {
        EXPECT_EQ(korva::index_of_specifier(korva::specifier_of(index, 1, true)),
                  static_cast<std::int32_t>(index));
    }
    EXPECT_EQ(korva::index_of_specifier(0x20045), -1);
    EXPECT_EQ(korva::index_of_specifier(0x12001), 80);
}

TEST(KorvaRegisterTableTest, ConversionsUseTheCurrentSet) {
    EXPECT_STREQ(korva::current_constants().target, "korvaip");
    // A layout with wider fields: unit in bits 0-7, number in bits 8-15, thread in 16-19.
    std::array<std::uint32_t, korva_constants::count> values{};
    // Starts from the default values so that constants other than the specifier fields stay
    // usable.
    std::copy(std::begin(default_set().values), std::end(default_set().values), values.begin());
    values[korva_constants::TXUXXRXRQ_UXX_BITS] = 0xFF;
    values[korva_constants::TXUXXRXRQ_RX_BITS] = 0xFF00;
    values[korva_constants::TXUXXRXRQ_RX_S] = 8;
    values[korva_constants::TXUXXRXRQ_TX_BITS] = 0xF0000;
    values[korva_constants::TXUXXRXRQ_TX_S] = 16;
    values[korva_constants::TXUXXRXRQ_RDnWR_BIT] = 0x100000;
    // The unit number keeps its own mark 0x20000 in each set; only the bit that stands for it in a
    // specifier moves, so the conversion cannot just copy it across.
    values[korva_constants::TXUXXRXRQ_DSPEXT_BIT] = 0x200000;
    const korva_constants wide("wide", values.data(), values.data() + values.size());
    {
        // The inner scope ends before wide and values do, so the earlier set is current again
        // while both still exist.
        const current_set guard(wide);
        // Read bit 0x100000, thread 2 at bit 16 and unit 1 make 0x120001. In the next check 0x0501
        // is number 5 of unit 1, and 80 + 5 = 85.
        EXPECT_EQ(korva::specifier_of(80, 2, true), 0x120001u);
        EXPECT_EQ(korva::index_of_specifier(0x0501), 85);
        // DSP unit 1, number 24: the first MAC0 half.
        EXPECT_EQ(korva::index_of_specifier(0x201801), 161);
    }
    EXPECT_STREQ(korva::current_constants().target, "korvaip");
    EXPECT_EQ(korva::specifier_of(80, 2, true), 0x12001u);
}

} // namespace
