#include "debug/threads/memory_view.h"

#include "debug/threads/thread_memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct run {
    std::uint64_t address;
    std::uint64_t size;
    int code;
    std::string text;
};

std::vector<run> Runs(const MemoryAccessResults& results) {
    std::vector<run> runs;
    for (const MemoryAccessResult& r : results.Results()) {
        runs.push_back({r.address.value, r.length, r.code, r.text});
    }
    return runs;
}

bool operator==(const run& a, const run& b) {
    return a.address == b.address && a.size == b.size && a.code == b.code && a.text == b.text;
}

void PrintTo(const run& r, std::ostream* os) {
    *os << "{0x" << std::hex << r.address << std::dec << ", " << r.size << ", " << r.code << ", \""
        << r.text << "\"}";
}

TEST(MemoryViewTest, ComparesMemoryWithProgramBytesInRuns) {
    // Positions where memory differs from the file ('x'), over a 12-byte range at 0x100.
    struct {
        const char* what;
        std::string differs;
        std::uint32_t gap;
        std::vector<run> runs;
    } const table[] = {
        {"all equal", "............", 32, {{0x100, 12, 0, ""}}},
        {"all different", "xxxxxxxxxxxx", 0, {{0x100, 12, 8, ""}}},
        {"two differences, no gap",
         "..x..x......",
         0,
         {{0x100, 2, 0, ""},
          {0x102, 1, 8, ""},
          {0x103, 2, 0, ""},
          {0x105, 1, 8, ""},
          {0x106, 6, 0, ""}}},
        {"two differences within the gap",
         "..x..x......",
         4,
         {{0x100, 2, 0, ""}, {0x102, 4, 8, ""}, {0x106, 6, 0, ""}}},
        {"two differences just beyond the gap",
         "..x...x.....",
         3,
         {{0x100, 2, 0, ""},
          {0x102, 1, 8, ""},
          {0x103, 3, 0, ""},
          {0x106, 1, 8, ""},
          {0x107, 5, 0, ""}}},
        {"difference at the end", "..........xx", 32, {{0x100, 10, 0, ""}, {0x10a, 2, 8, ""}}},
    };
    for (const auto& c : table) {
        std::vector<std::uint8_t> file(12), memory(12);
        for (std::size_t i = 0; i < 12; ++i) {
            file[i] = static_cast<std::uint8_t>(0x10 + i);
            memory[i] = c.differs[i] == 'x' ? static_cast<std::uint8_t>(0xf0 + i) : file[i];
        }
        std::vector<run> expected = c.runs;
        for (run& r : expected) {
            if (r.code == 8) {
                const std::uint64_t offset = r.address - 0x100;
                r.text = DescribeMismatch(file.data(), memory.data(), offset, r.size);
            }
        }
        EXPECT_EQ(Runs(CompareMemoryRuns(memory.data(), file.data(), 12,
                                         TargetAddress(0x100, TargetAddress::kind_32), c.gap)),
                  expected)
            << c.what;
    }
}

TEST(MemoryViewTest, DescribesMismatchesInHex) {
    std::vector<std::uint8_t> file(20), memory(20);
    for (std::size_t i = 0; i < 20; ++i) {
        file[i] = static_cast<std::uint8_t>(i);
        memory[i] = static_cast<std::uint8_t>(0xa0 + i);
    }
    EXPECT_EQ(DescribeMismatch(file.data(), memory.data(), 1, 2), "elf = 01 02 , memory = A1 A2 ");
    EXPECT_EQ(DescribeMismatch(file.data(), memory.data(), 0, 17),
              "elf = 00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F ..., "
              "memory = A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF ...");
    EXPECT_EQ(HexBytes(file.data(), 0, true), "...");
    EXPECT_EQ(HexBytes(memory.data() + 15, 1, false), "AF ");
}

TEST(MemoryViewTest, CacheabilityRulesAndProgramFileSetting) {
    const TargetAddress at(0x1000, TargetAddress::kind_32);
    EXPECT_TRUE(AlwaysCacheable::Shared().IsCacheable({0, 0, 0, 0}, at, 4));
    // Reads and writes alike are kept only where the program files cover the whole range of
    // that memory type.
    ProgFileMemoryCachability rule(
        [](const MemoryAccessDescriptor& type, const TargetAddress& address, std::uint64_t size) {
            return type[0] == 0 && address.value >= 0x1000 && address.value + size <= 0x1010;
        });
    for (const bool write : {false, true}) {
        const auto asks = [&](const MemoryAccessDescriptor& type, std::uint64_t address,
                              std::uint64_t size) {
            const TargetAddress where(address, TargetAddress::kind_32);
            return write ? rule.IsWriteCacheable(type, where, size)
                         : rule.IsCacheable(type, where, size);
        };
        EXPECT_TRUE(asks({0, 1, 1, 0}, 0x1000, 16)) << write;
        EXPECT_FALSE(asks({0, 1, 1, 0}, 0x1008, 16)) << write;
        EXPECT_FALSE(asks({3, 0, 0, 0}, 0x1000, 4)) << write;
    }

    EXPECT_EQ(GetReadCodeDataFromPFileMode({}), 1);
    EXPECT_EQ(GetReadCodeDataFromPFileMode({{"ReadCodeDataFromPFileMode", 0}}), 0);
    EXPECT_EQ(GetReadCodeDataFromPFileMode({{"Other", 0}}), 1);
}

} // namespace
