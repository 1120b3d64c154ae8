#include "debug/threads/call_stack_memory.h"

#include "debug/threads/thread_memory.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

// Memory whose byte at address a is a & 0xff, except on failing addresses; every read recorded.
class counting_reader : public MemoryReader {
public:
    std::vector<std::string> reads;
    std::set<std::uint64_t> failing;

    MemoryAccessResults Read(const MemoryAccessDescriptor&, const TargetAddress& address,
                             std::uint64_t size, void* buffer, std::uint32_t, std::uint32_t,
                             std::uint32_t) override {
        reads.push_back(std::to_string(address.value) + "+" + std::to_string(size));
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::uint64_t i = 0; i < size; ++i) {
            if (failing.count(address.value + i) != 0) {
                MemoryAccessResults results;
                if (i > 0) {
                    results.AddResult(address, i, Successful);
                }
                results.AddResult(OffsetAddress(address, i), size - i, CommsFailure);
                return results;
            }
            out[i] = static_cast<std::uint8_t>(address.value + i);
        }
        return MemoryAccessResults(address, size, Successful);
    }
};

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
    counting_reader reader;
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
    counting_reader reader;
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
    EXPECT_EQ(reader.reads, (std::vector<std::string>{"256+16", "272+16"}));
    cache.Reset(0);
    EXPECT_EQ(cache.BlockCount(), 0u);
    cache.Read({}, At(0x104), 4, bytes, 2, 0, 4);
    EXPECT_EQ(reader.reads.size(), 3u);
}

TEST(CallStackMemoryCache, KeepsNoMoreBlocksThanItsCapacityHolds) {
    counting_reader reader;
    CallStackMemoryCache cache(reader, AlwaysCacheable::Shared(), 16, 2);
    std::uint8_t bytes[4];
    for (std::uint64_t address : {0x100, 0x110, 0x100, 0x120, 0x100, 0x110}) {
        cache.Read({}, At(address), 4, bytes, 2, 0, 4);
    }
    // Blocks go in the order they were stored, however often they were read since: 0x100 went
    // when 0x120 came, then 0x110 when 0x100 came back.
    EXPECT_EQ(reader.reads,
              (std::vector<std::string>{"256+16", "272+16", "288+16", "256+16", "272+16"}));
    EXPECT_EQ(cache.BlockCount(), 2u);
}

TEST(CallStackMemoryCache, UncachedAndFailingRangesAnswerAsTheMemoryBelow) {
    counting_reader reader;
    reader.failing.insert(0x118);
    CallStackMemoryCache cache(reader, AlwaysCacheable::Shared(), 16, 0x100);
    std::uint8_t bytes[32];
    EXPECT_EQ(Summary(cache.Read({}, At(0x108), 0x18, bytes, 2, 0, 4)),
              (std::vector<std::string>{"264+16:0", "280+8:4"}));
    // Nothing of a read that failed hard is kept: reading it again asks the memory again.
    EXPECT_EQ(cache.BlockCount(), 0u);
    reader.failing.clear();
    cache.Read({}, At(0x108), 0x18, bytes, 2, 0, 4);
    EXPECT_EQ(reader.reads, (std::vector<std::string>{"256+32", "256+32"}));

    never_cacheable never;
    counting_reader plain;
    CallStackMemoryCache passThrough(plain, never, 16, 0x100);
    passThrough.Read({}, At(0x104), 4, bytes, 2, 0, 4);
    passThrough.Read({}, At(0x104), 4, bytes, 2, 0, 4);
    EXPECT_EQ(plain.reads, (std::vector<std::string>{"260+4", "260+4"}));
}

} // namespace
