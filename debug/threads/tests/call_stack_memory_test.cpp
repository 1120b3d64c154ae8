#include "debug/threads/call_stack_memory.h"

#include "debug/tests/support/recording_memory.h"

#include "debug/threads/thread_memory.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using xq_test::recording_memory;

// The reads that reached the memory, as "<address>+<length>" in decimal.
std::vector<std::string> Reads(const recording_memory& memory) {
    std::vector<std::string> reads;
    for (const recording_memory::access& a : memory.accesses) {
        reads.push_back(std::to_string(a.address.value) + "+" + std::to_string(a.length));
    }
    return reads;
}

class never_cacheable : public Cacheability {
public:
    bool IsCacheable(const MemoryAccessDescriptor&, const TargetAddress&, std::uint64_t) override {
        return false;
    }
};

std::vector<std::string> Summary(const MemoryAccessResults& results) {
    std::vector<std::string> out;
    for (const MemoryAccessResult& r : results.Results()) {
        out.push_back(std::to_string(r.address.value) + "+" + std::to_string(r.length) + ":" +
                      std::to_string(r.code));
    }
    return out;
}

const TargetAddress At(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

TEST(CallStackMemoryCache, FallsBackToDefaultsForUnusableSettings) {
    recording_memory reader;
    struct {
        std::uint32_t blockSize;
        std::uint32_t capacity;
        std::uint32_t usedBlock;
        std::uint32_t usedCapacity;
    } cases[] = {
        {64, 0x1000, 64, 0x1000},
        {24, 0x1000, 32, 0x40000},
        {0, 0x1000, 32, 0x40000},
        {64, 0, 32, 0x40000},
        {1, 1, 1, 1},
    };
    for (const auto& c : cases) {
        CallStackMemoryCache cache(reader, AlwaysCacheable::Shared(), c.blockSize, c.capacity);
        EXPECT_EQ(cache.blockSize(), c.usedBlock) << c.blockSize;
        EXPECT_EQ(cache.capacity(), c.usedCapacity) << c.blockSize;
    }
}

TEST(CallStackMemoryCache, ReadsEachBlockOnceUntilReset) {
    recording_memory reader;
    CallStackMemoryCache cache(reader, AlwaysCacheable::Shared(), 16, 0x100);
    std::uint8_t bytes[24] = {};
    EXPECT_EQ(Summary(cache.Read({}, At(0x104), 8, bytes, 2, 0, 4)),
              std::vector<std::string>{"260+8:0"});
    EXPECT_EQ(bytes[0], 0x04);
    EXPECT_EQ(bytes[7], 0x0b);
    // The same block again, then a range over it and the next one.
    EXPECT_EQ(Summary(cache.Read({}, At(0x100), 4, bytes, 2, 0, 4)),
              std::vector<std::string>{"256+4:0"});
    EXPECT_EQ(Summary(cache.Read({}, At(0x10c), 12, bytes, 2, 0, 4)),
              std::vector<std::string>{"268+12:0"});
    EXPECT_EQ(bytes[4], 0x10);
    EXPECT_EQ(Reads(reader), (std::vector<std::string>{"256+16", "272+16"}));
    cache.Reset(0);
    EXPECT_EQ(cache.BlockCount(), 0u);
    cache.Read({}, At(0x104), 4, bytes, 2, 0, 4);
    EXPECT_EQ(Reads(reader).size(), 3u);
}

TEST(CallStackMemoryCache, KeepsNoMoreBlocksThanItsCapacityHolds) {
    recording_memory reader;
    CallStackMemoryCache cache(reader, AlwaysCacheable::Shared(), 16, 2);
    std::uint8_t bytes[4];
    for (std::uint64_t address : {0x100, 0x110, 0x100, 0x120, 0x100, 0x110}) {
        cache.Read({}, At(address), 4, bytes, 2, 0, 4);
    }
    // Blocks go in the order they were stored, however often they were read since: 0x100 went
    // when 0x120 came, then 0x110 when 0x100 came back.
    EXPECT_EQ(Reads(reader),
              (std::vector<std::string>{"256+16", "272+16", "288+16", "256+16", "272+16"}));
    EXPECT_EQ(cache.BlockCount(), 2u);
}

TEST(CallStackMemoryCache, UncachedAndFailingRangesAnswerAsTheMemoryBelow) {
    recording_memory reader;
    reader.hardFailures.insert(0x118);
    CallStackMemoryCache cache(reader, AlwaysCacheable::Shared(), 16, 0x100);
    std::uint8_t bytes[32];
    EXPECT_EQ(Summary(cache.Read({}, At(0x108), 0x18, bytes, 2, 0, 4)),
              (std::vector<std::string>{"264+16:0", "280+1:4", "281+7:0"}));
    // Nothing of a read that failed hard is kept: reading it again asks the memory again.
    EXPECT_EQ(cache.BlockCount(), 0u);
    reader.hardFailures.clear();
    cache.Read({}, At(0x108), 0x18, bytes, 2, 0, 4);
    EXPECT_EQ(Reads(reader), (std::vector<std::string>{"256+32", "256+32"}));

    never_cacheable never;
    recording_memory plain;
    CallStackMemoryCache passThrough(plain, never, 16, 0x100);
    passThrough.Read({}, At(0x104), 4, bytes, 2, 0, 4);
    passThrough.Read({}, At(0x104), 4, bytes, 2, 0, 4);
    EXPECT_EQ(Reads(plain), (std::vector<std::string>{"260+4", "260+4"}));
}

} // namespace
