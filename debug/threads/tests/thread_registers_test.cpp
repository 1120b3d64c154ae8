#include "debug/threads/thread_registers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace {

ThreadRegisterEntry Entry(std::uint32_t number, const std::string& name, std::uint32_t offset = 0) {
    ThreadRegisterEntry entry;
    entry.number = number;
    entry.name = name;
    entry.contextOffset = offset;
    entry.size = 4;
    return entry;
}

TEST(ThreadRegisterListTest, FindsEntriesByNumberAndByNameKey) {
    CThreadRegisterList list;
    list.Add(Entry(32, "pc", 0));
    list.Add(Entry(1, "at", 4));
    list.Add(Entry(2, "AT", 8)); // same key, another number: takes the key
    list.Add(Entry(ThreadRegisterEntry::kNoNumber, "hidden", 12));
    list.AddNameAlias(1, "r1");
    list.AddNameAlias(99, "nothing"); // unknown number: no alias

    struct {
        const char* name;
        bool found;
        std::uint32_t offset;
    } const byName[] = {
        {"pc", true, 0},      {" PC ", true, 0},     {"Pc", true, 0},
        {"at", true, 8},      {"r1", true, 4},       {"R1", true, 4},
        {"hidden", true, 12}, {"nothing", false, 0}, {"p c", false, 0},
    };
    for (const auto& c : byName) {
        ThreadRegisterEntry out;
        out.contextOffset = 77;
        EXPECT_EQ(list.FindByName(c.name, out), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(out.contextOffset, c.offset) << c.name;
        }
    }

    struct {
        std::uint32_t number;
        bool found;
        std::uint32_t offset;
    } const byNumber[] = {
        {32, true, 0}, {1, true, 4}, {2, true, 8}, {ThreadRegisterEntry::kNoNumber, false, 0},
        {3, false, 0},
    };
    for (const auto& c : byNumber) {
        ThreadRegisterEntry out = Entry(5, "stale", 99);
        EXPECT_EQ(list.FindByNumber(c.number, out), c.found) << c.number;
        // A miss leaves the defaults, not the caller's old contents.
        EXPECT_EQ(out.contextOffset, c.found ? c.offset : 0u) << c.number;
        EXPECT_EQ(out.name.empty(), !c.found) << c.number;
    }
    EXPECT_EQ(list.Entries().size(), 4u);

    ThreadRegisterEntry keyed = Entry(2, "", 55);
    EXPECT_TRUE(list.FindByEntryNumber(keyed));
    EXPECT_EQ(keyed.name, "AT");
    ThreadRegisterEntry missing = Entry(3, "mine", 55);
    EXPECT_FALSE(list.FindByEntryNumber(missing));
    EXPECT_EQ(missing.name, "mine");

    list.Clear();
    ThreadRegisterEntry out;
    EXPECT_FALSE(list.FindByName("pc", out));
    EXPECT_FALSE(list.FindByNumber(32, out));
    EXPECT_TRUE(list.Entries().empty());
}

TEST(ThreadRegisterListTest, ReAddedNumberPointsAtTheNewEntry) {
    CThreadRegisterList list;
    list.Add(Entry(7, "old", 0));
    list.Add(Entry(7, "new", 16));
    ThreadRegisterEntry out;
    ASSERT_TRUE(list.FindByNumber(7, out));
    EXPECT_EQ(out.name, "new");
    ASSERT_TRUE(list.FindByName("old", out));
    EXPECT_EQ(out.contextOffset, 0u);
}

TEST(RegisterTypeCodeTest, MapsCodesAndClassesBothWays) {
    struct {
        std::uint32_t code;
        int registerClass;
    } const table[] = {
        {0, -1},   {2, 0},    {4, 1},   {256, 4},   {8, 2},     {16, 3},     {512, 5},
        {2048, 8}, {1024, 9}, {262, 6}, {4096, 10}, {8192, 11}, {16384, 12},
    };
    for (const auto& c : table) {
        EXPECT_EQ(RegisterClassOfType(c.code), c.registerClass) << c.code;
        EXPECT_EQ(RegisterTypeOfClass(c.registerClass), c.code) << c.registerClass;
    }
    EXPECT_EQ(RegisterTypeOfClass(7), 0u);
    for (std::uint32_t unknown : {1u, 258u, 32u, 0x10000u}) {
        try {
            RegisterClassOfType(unknown);
            ADD_FAILURE() << unknown;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Unknown REGTYPE (" + std::to_string(unknown) + ")");
        }
    }
}

TEST(RegisterContextCodecTest, MovesValuesInTheOrderAsked) {
    const std::array<std::uint8_t, 16> context = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                                  0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};
    struct {
        std::uint32_t size;
        bool swap;
        bool ok;
        std::vector<std::uint8_t> value;
    } const table[] = {
        {1, true, true, {0x10}},
        {2, true, true, {0x11, 0x10}},
        {2, false, true, {0x10, 0x11}},
        {3, false, true, {0x10, 0x11, 0x12}},
        {3, true, false, {}},
        {4, true, true, {0x13, 0x12, 0x11, 0x10}},
        {6, false, true, {0x10, 0x11, 0x12, 0x13, 0x14, 0x15}},
        {6, true, false, {}},
        {8, true, true, {0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0x10}},
        {12, true, true, {0x13, 0x12, 0x11, 0x10, 0x17, 0x16, 0x15, 0x14, 0x1b, 0x1a, 0x19, 0x18}},
        {16,
         true,
         true,
         {0x1f, 0x1e, 0x1d, 0x1c, 0x1b, 0x1a, 0x19, 0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11,
          0x10}},
        {5, false, false, {}},
        {32, false, false, {}},
    };
    for (const auto& c : table) {
        std::array<std::uint8_t, 32> value{};
        ASSERT_EQ(DecodeFromContext(c.size, context.data(), value.data(), c.swap), c.ok)
            << c.size << " " << c.swap;
        if (!c.ok) {
            continue;
        }
        EXPECT_EQ(std::vector<std::uint8_t>(value.begin(), value.begin() + c.size), c.value)
            << c.size << " " << c.swap;
        // Encoding the decoded value gives the context bytes back; nothing past size is touched.
        std::array<std::uint8_t, 17> back{};
        back.fill(0xee);
        ASSERT_TRUE(EncodeToContext(c.size, back.data(), value.data(), c.swap));
        EXPECT_EQ(0, std::memcmp(back.data(), context.data(), c.size)) << c.size;
        EXPECT_EQ(back[c.size], 0xee) << c.size;
    }
    std::array<std::uint8_t, 8> untouched{};
    untouched.fill(0xee);
    const std::array<std::uint8_t, 8> value{};
    EXPECT_FALSE(EncodeToContext(6, untouched.data(), value.data(), true));
    EXPECT_EQ(untouched[0], 0xee);
}

TEST(RegisterBitsTest, WidensShiftsAndMovesFields) {
    using namespace register_bits;
    struct {
        std::uint64_t value;
        std::uint32_t size;
        bool isSigned;
        std::uint64_t widened;
    } const widen[] = {
        {0x80, 1, true, 0xffffffffffffff80},
        {0x80, 1, false, 0x80},
        {0x17f, 1, true, 0x7f},
        {0x8000, 2, true, 0xffffffffffff8000},
        {0x18000, 2, false, 0x8000},
        {0x80000000, 4, true, 0xffffffff80000000},
        {0x180000000, 4, false, 0x80000000},
        {0x8000000000000000, 8, true, 0x8000000000000000},
        {0x123456789, 12, true, 0x123456789},
    };
    for (const auto& c : widen) {
        EXPECT_EQ(Widen(c.value, c.size, c.isSigned), c.widened) << std::hex << c.value;
    }

    struct {
        std::uint64_t value;
        std::uint32_t first, end;
        bool isSigned;
        std::uint64_t field;
    } const extract[] = {
        {0xabcd, 4, 8, false, 0xc},
        {0xabcd, 4, 8, true, 0xfffffffffffffffc},
        {0xabcd, 0, 16, false, 0xabcd},
        {0xffffffffffffffff, 0, 64, false, 0xffffffffffffffff},
        {0x8000000000000000, 63, 64, false, 1},
        {0x8000000000000000, 63, 64, true, 0xffffffffffffffff},
        {0x70, 4, 8, true, 7},
        {0x70, 8, 4, false, 0}, // bounds the wrong way round: an empty field
    };
    for (const auto& c : extract) {
        EXPECT_EQ(ExtractBits(c.value, c.first, c.end, c.isSigned), c.field)
            << std::hex << c.value << " " << std::dec << c.first << ".." << c.end;
    }

    struct {
        std::uint64_t field;
        std::uint32_t first, end;
        std::uint64_t value;
    } const insert[] = {
        {0xc, 4, 8, 0xc0},
        {0xfffffffffffffffc, 4, 8, 0xc0}, // a negative field stays within its
                                          // bits
        {0x1ff, 0, 8, 0xff},
        {1, 63, 64, 0x8000000000000000},
        {0xabcd, 0, 64, 0xabcd},
    };
    for (const auto& c : insert) {
        EXPECT_EQ(InsertBits(c.field, c.first, c.end), c.value) << std::hex << c.field;
        EXPECT_EQ(ExtractBits(InsertBits(c.field, c.first, c.end), c.first, c.end, false),
                  ExtractBits(c.field, 0, c.end - c.first, false));
    }

    struct {
        std::uint64_t value;
        std::uint32_t offset, count;
        std::uint64_t bytes;
    } const extractBytes[] = {
        {0x1122334455667788, 0, 4, 0x55667788}, {0x1122334455667788, 4, 4, 0x11223344},
        {0x1122334455667788, 2, 2, 0x5566},     {0x1122334455667788, 0, 8, 0x1122334455667788},
        {0x1122334455667788, 7, 1, 0x11},       {0x1122334455667788, 6, 4, 0},
        {0x1122334455667788, 0, 0, 0},
    };
    for (const auto& c : extractBytes) {
        EXPECT_EQ(ExtractBytes(c.value, c.offset, c.count), c.bytes) << c.offset << "+" << c.count;
    }

    EXPECT_EQ(ShiftValue(0xff, 60, 60, false), 0xfu);
    EXPECT_EQ(ShiftValue(0xff, 64, 0, false), 0u);
    EXPECT_EQ(ShiftValue(0x8000000000000000, 0, 70, true), 0xffffffffffffffffu);
}

} // namespace
