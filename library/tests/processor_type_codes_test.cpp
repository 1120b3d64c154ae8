#include "library/processor_type_codes.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

CoreScanEntry Entry(std::uint8_t kind, std::uint8_t variant, std::uint16_t version = 0,
                    std::uint32_t flags = 0) {
    CoreScanEntry entry;
    entry.kind = kind;
    entry.variant = variant;
    entry.version = version;
    entry.flags = flags;
    return entry;
}

TEST(ProcessorFamily, OfEveryNamedCodeAndItsNeighbours) {
    const struct {
        std::uint32_t code;
        std::uint32_t family;
        std::uint32_t abi_family;
    } cases[] = {
        {0x0801, 2, 2},   {0x1000, 3, 3}, {0x1100, 3, 3}, {0x1200, 3, 3}, {0x1210, 3, 3},
        {0x1211, 3, 3},   {0x1220, 3, 3}, {0x1221, 3, 3}, {0x1222, 3, 3}, {0x1298, 3, 3},
        {0x1299, 3, 3},   {0x1300, 3, 3}, {0x1301, 3, 3}, {0x1302, 3, 3}, {0x1800, 4, 4},
        {0x2000, 5, 5},   {0x2001, 5, 9}, {0x2002, 5, 9}, {0x20ff, 5, 9}, {0x4000, 9, 255},
        {0x40ff, 9, 255}, {0xf000, 6, 6}, {0xfd00, 8, 8}, {0xfe00, 7, 7}, {0x0100, 1, 1},
        {0x020d, 1, 1},   {0x0314, 1, 1}, {0x04ff, 1, 1}, {0x0000, 0, 0}, {0x00ff, 0, 0},
        {0x0500, 0, 0},   {0x1400, 0, 0}, {0x1700, 0, 0}, {0x2100, 0, 0}, {0xff00, 0, 0},
        {0x12000, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProcessorFamilyOf(c.code), c.family) << std::hex << c.code;
        EXPECT_EQ(ProcessorFamilyForAbi(c.code), c.abi_family) << std::hex << c.code;
    }
}

TEST(ProcessorType, OfCoreEntries) {
    const struct {
        CoreScanEntry entry;
        std::uint32_t threads;
        std::uint32_t code;
    } cases[] = {
        // Kind 1: the table, first and last rows and rows out of numeric order.
        {Entry(1, 0x01), 1, 0x100},
        {Entry(1, 0x25), 1, 0x488},
        {Entry(1, 0x18), 1, 0x216},
        {Entry(1, 0x10), 1, 0x214},
        {Entry(1, 0x23), 1, 0x314},
        {Entry(1, 0x26), 1, 0x485},
        {Entry(1, 0x00), 1, 0},
        {Entry(1, 0x28), 1, 0},
        {Entry(1, 0x30), 1, 0},
        // Kind 3: the table, the single-thread Zib, and later cores behind older variants.
        {Entry(3, 1), 1, 0x1000},
        {Entry(3, 2), 2, 0x1100},
        {Entry(3, 3), 1, 0x1299},
        {Entry(3, 4), 1, 0x1298},
        {Entry(3, 5), 1, 0x1300},
        {Entry(3, 6), 1, 0x1302},
        {Entry(3, 6), 2, 0x1301},
        {Entry(3, 7), 1, 0},
        {Entry(3, 3, 0x0302, 1), 1, 0x1300},
        {Entry(3, 3, 0x0201, 1), 1, 0x1299},
        {Entry(3, 3, 0x0302, 0), 1, 0x1299},
        {Entry(3, 3, 0x0303, 1), 1, 0x1299},
        {Entry(3, 3, 0x0312, 1), 1, 0x1299},
        {Entry(3, 1, 0x0102, 0x80000000), 4, 0x1300},
        {Entry(3, 6, 0x0302, 1), 2, 0x1301},
        {Entry(3, 6, 0x0302, 1), 1, 0x1302},
        {Entry(3, 9, 0x0302, 1), 1, 0},
        // Kinds 4, 5 and 9.
        {Entry(4, 1), 1, 0x1800},
        {Entry(4, 2), 1, 0},
        {Entry(5, 0x30), 1, 0x2002},
        {Entry(5, 0x31), 1, 0x2000},
        {Entry(5, 0), 4, 0x2000},
        {Entry(9, 0x77), 1, 0x2001},
        // Other kinds.
        {Entry(0, 1), 1, 0},
        {Entry(2, 1), 1, 0},
        {Entry(6, 1), 1, 0},
        {Entry(255, 1), 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProcessorTypeOfCoreEntry(c.entry, c.threads), c.code)
            << "kind " << int(c.entry.kind) << " variant " << int(c.entry.variant) << " version "
            << std::hex << c.entry.version << " threads " << c.threads;
    }
}

TEST(ProcessorType, EveryKind1CodeIsOfFamily1) {
    int known = 0;
    for (std::uint32_t variant = 0; variant < 256; ++variant) {
        const std::uint32_t code =
            ProcessorTypeOfCoreEntry(Entry(1, static_cast<std::uint8_t>(variant)), 1);
        if (code != 0) {
            ++known;
            EXPECT_EQ(ProcessorFamilyOf(code), 1u) << std::hex << variant;
        }
    }
    EXPECT_EQ(known, 38);
}

TEST(ProcessorType, OfCoreKinds) {
    const struct {
        std::uint32_t kind;
        std::uint32_t threads;
        std::uint32_t code;
    } cases[] = {
        {1, 1, 0x1299}, {2, 1, 0x1298}, {3, 1, 0x1800}, {4, 2, 0x1300},  {5, 1, 0x1302},
        {5, 2, 0x1301}, {5, 0, 0x1301}, {6, 1, 0x2000}, {32, 1, 0x2000}, {48, 1, 0x2002},
        {0, 1, 0},      {7, 1, 0},      {31, 1, 0},     {33, 1, 0},      {49, 1, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ProcessorTypeOfCoreKind(c.kind, c.threads), c.code)
            << "kind " << c.kind << " threads " << c.threads;
    }
}

} // namespace
