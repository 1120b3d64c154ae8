#include "debug/memory/memory_caches.h"

#include "debug/tests/support/recording_memory.h"

#include "debug/threads/thread_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using xq_test::recording_memory;

// What reached the memory, one line an access: "read <address>+<length>" and the access mode
// when it is not 0.
std::vector<std::string> Calls(const recording_memory& memory) {
    std::vector<std::string> calls;
    for (const recording_memory::access& a : memory.accesses) {
        calls.push_back(std::string(a.write ? "write " : "read ") +
                        recording_memory::Range(a.address, a.length) +
                        (a.mode == 0 ? std::string() : " flags " + std::to_string(a.mode)));
    }
    return calls;
}

// Cacheable everywhere except the blocks the test names.
class chosen_cacheability : public WriteThroughCacheability {
public:
    std::set<std::uint64_t> refused;
    bool writesThrough = true;
    bool IsCacheable(const MemoryAccessDescriptor&, const TargetAddress& address,
                     std::uint64_t size) override {
        for (std::uint64_t a : refused) {
            if (a >= address.value && a - address.value < size) {
                return false;
            }
        }
        return true;
    }
    bool IsWriteCacheable(const MemoryAccessDescriptor&, const TargetAddress&,
                          std::uint64_t) override {
        return writesThrough;
    }
};

std::vector<std::string> Summary(const MemoryAccessResults& results) {
    std::vector<std::string> out;
    for (const MemoryAccessResult& r : results.Results()) {
        out.push_back(recording_memory::Range(r.address, r.length) + ":" + std::to_string(r.code));
    }
    return out;
}

TargetAddress At(std::uint64_t value) {
    return TargetAddress(value, TargetAddress::kind_32);
}

std::vector<std::uint8_t> Counting(std::uint64_t from, std::size_t count) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < count; ++i) {
        bytes.push_back(static_cast<std::uint8_t>(from + i));
    }
    return bytes;
}

// Reads through the cache with plain flags; the bytes it answers.
std::vector<std::uint8_t> ReadBytes(MemoryReader& cache, std::uint64_t address, std::size_t size,
                                    std::vector<std::string>* results = nullptr,
                                    std::uint32_t flags = 2) {
    std::vector<std::uint8_t> bytes(size, 0xEE);
    const MemoryAccessResults r = cache.Read({}, At(address), size, bytes.data(), flags, 0, 4);
    if (results != nullptr) {
        *results = Summary(r);
    }
    return bytes;
}

class BlockCache : public ::testing::Test {
protected:
    recording_memory memory;
    chosen_cacheability cacheability;
    std::unique_ptr<WriteableMemoryCache> owned =
        CreateResetOnWriteMemoryCache(memory, cacheability, 16, 0x100, "Stop");
    WriteableMemoryCache& cache = *owned;
};

TEST_F(BlockCache, KeepsWholeBlocksAndReadsOnlyWhatItLacks) {
    struct {
        const char* what;
        std::uint64_t address;
        std::size_t size;
        std::vector<std::string> reads;
    } cases[] = {
        {"first read, widened to its blocks", 0x104, 8, {"read 100+10 flags 2"}},
        {"the same block again", 0x100, 16, {}},
        {"head cached, the rest widened", 0x10c, 8, {"read 110+10 flags 2"}},
        {"first and last cached, only the middle read", 0x10c, 0x28, {"read 120+10 flags 2"}},
        {"all cached", 0x100, 0x40, {}},
    };
    // Cached 0x100..0x110 and 0x110..0x120, then 0x130..0x140 stored separately.
    for (const auto& c : cases) {
        memory.accesses.clear();
        if (std::string(c.what).find("first and last") == 0) {
            ReadBytes(cache, 0x130, 4);
            memory.accesses.clear();
        }
        std::vector<std::string> results;
        EXPECT_EQ(ReadBytes(cache, c.address, c.size, &results), Counting(c.address, c.size))
            << c.what;
        EXPECT_EQ(results,
                  std::vector<std::string>{recording_memory::Range(At(c.address), c.size) + ":0"})
            << c.what;
        EXPECT_EQ(Calls(memory), c.reads) << c.what;
    }
    EXPECT_EQ(cache.Contents().size(), 4u);
}

TEST_F(BlockCache, ReadsWithSideEffectsAndUncacheableBlocksAlwaysGoBelow) {
    // One-shot reads are never kept, and a plain read afterwards still misses.
    ReadBytes(cache, 0x200, 4, nullptr, kOneShotAccess);
    ReadBytes(cache, 0x200, 4, nullptr, kOneShotAccess);
    EXPECT_TRUE(cache.Contents().empty());
    ReadBytes(cache, 0x200, 4);
    EXPECT_EQ(Calls(memory), (std::vector<std::string>{"read 200+4 flags 1", "read 200+4 flags 1",
                                                       "read 200+10 flags 2"}));
    // A block the cacheability refuses is read as asked, every time, and stops the widening.
    memory.accesses.clear();
    cacheability.refused.insert(0x304);
    ReadBytes(cache, 0x302, 4);
    ReadBytes(cache, 0x302, 4);
    EXPECT_EQ(Calls(memory),
              (std::vector<std::string>{"read 302+4 flags 2", "read 302+4 flags 2"}));
    // Empty reads answer nothing and read nothing.
    memory.accesses.clear();
    EXPECT_TRUE(cache.Read({}, At(0x400), 0, nullptr, 2, 0, 4).Results().empty());
    EXPECT_TRUE(memory.accesses.empty());
}

TEST_F(BlockCache, KeepsSoftFailuresButNeverBytesOfAHardFailure) {
    memory.softFailures.insert(0x104);
    std::vector<std::string> first;
    std::vector<std::string> second;
    ReadBytes(cache, 0x100, 8, &first);
    ReadBytes(cache, 0x100, 8, &second);
    EXPECT_EQ(first, (std::vector<std::string>{"100+4:0", "104+1:1", "105+3:0"}));
    EXPECT_EQ(second, first);
    EXPECT_EQ(memory.Reads(), 1u);

    // A comms failure in the second block: nothing of that read is kept, the failing bytes are
    // not filled in, the bytes read around them still reach the caller, and the caller gets the
    // failure for them.
    memory.hardFailures.insert(0x218);
    std::vector<std::string> results;
    const std::vector<std::uint8_t> bytes = ReadBytes(cache, 0x208, 0x14, &results);
    EXPECT_EQ(results, (std::vector<std::string>{"208+10:0", "218+1:4", "219+3:0"}));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 0x10), Counting(0x208, 16));
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 0x10, bytes.end()),
              (std::vector<std::uint8_t>{0xEE, 0x19, 0x1a, 0x1b}));
    memory.accesses.clear();
    memory.hardFailures.clear();
    ReadBytes(cache, 0x208, 0x14);
    EXPECT_EQ(Calls(memory), std::vector<std::string>{"read 200+20 flags 2"});
}

TEST_F(BlockCache, EvictsTheOldestBlockStoredWhenFull) {
    std::unique_ptr<MemoryCache> owner = CreateBlockMemoryCache(memory, cacheability, 16, 2, "s");
    MemoryCache& small = *owner;
    for (std::uint64_t address : {0x100, 0x110, 0x100, 0x100, 0x120, 0x110, 0x100}) {
        ReadBytes(small, address, 4);
    }
    // Hits do not keep 0x100 young: it went first when 0x120 came.
    EXPECT_EQ(Calls(memory),
              (std::vector<std::string>{"read 100+10 flags 2", "read 110+10 flags 2",
                                        "read 120+10 flags 2", "read 100+10 flags 2"}));
    EXPECT_EQ(small.Contents().size(), 2u);
}

TEST_F(BlockCache, ResetEmptiesAndMayChangeTheBlockSize) {
    ReadBytes(cache, 0x100, 4);
    cache.Reset(64);
    EXPECT_TRUE(cache.Contents().empty());
    ReadBytes(cache, 0x104, 4);
    // A size that is not a power of two keeps the one there is.
    cache.Reset(24);
    ReadBytes(cache, 0x13c, 4);
    EXPECT_EQ(Calls(memory), (std::vector<std::string>{"read 100+10 flags 2", "read 100+40 flags 2",
                                                       "read 100+40 flags 2"}));
}

TEST_F(BlockCache, AnyWriteEmptiesTheResetOnWriteCache) {
    ReadBytes(cache, 0x100, 4);
    ReadBytes(cache, 0x800, 4);
    const std::uint8_t data[2] = {0xAA, 0xBB};
    cache.Write({}, At(0x102), 2, data, 2, 0, 4);
    EXPECT_TRUE(cache.Contents().empty());
    EXPECT_EQ(ReadBytes(cache, 0x100, 4), (std::vector<std::uint8_t>{0x00, 0x01, 0xAA, 0xBB}));
    ReadBytes(cache, 0x800, 4);
    EXPECT_EQ(memory.Reads(), 4u);
}

TEST_F(BlockCache, ContentsListsEachBlockWithItsAddressTypeAndBytes) {
    ReadBytes(cache, 0x110, 4);
    const std::vector<Scripting::Any> contents = cache.Contents();
    ASSERT_EQ(contents.size(), 1u);
    const Scripting::Any& entry = contents[0];
    ASSERT_EQ(entry.size(), 3u);
    EXPECT_EQ(entry.get_element(0).to_unsigned(), 0x110u);
    EXPECT_EQ(entry.get_element(1).ToInteger(), 0);
    EXPECT_EQ(entry.get_element(2).ToUInt8Vector(), Counting(0x110, 16));
}

TEST(WriteThroughCache, BringsTheBlocksAWriteTouchedUpToDate) {
    recording_memory memory;
    chosen_cacheability cacheability;
    std::unique_ptr<WriteableMemoryCache> owned =
        CreateWriteThroughMemoryCache(memory, cacheability, 16, 0x100, "ProgFileWriteThrough");
    WriteableMemoryCache& cache = *owned;
    const std::vector<std::uint8_t> eight(8, 0x55);
    const std::vector<std::uint8_t> block(16, 0x66);
    struct {
        const char* what;
        std::function<void()> before;
        std::uint64_t address;
        const std::vector<std::uint8_t>* data;
        bool cachedAfter;
    } cases[] = {
        {"part of an uncached block: nothing kept", [] {}, 0x100, &eight, false},
        {"a whole block: kept", [] {}, 0x200, &block, true},
        {"part of a cached block: updated", [&] { ReadBytes(cache, 0x300, 4); }, 0x304, &eight,
         true},
        {"a failed write: the block goes",
         [&] {
             ReadBytes(cache, 0x400, 4);
             memory.hardFailures.insert(0x404);
         },
         0x400, &block, false},
        {"a type that does not write through: the block goes",
         [&] {
             ReadBytes(cache, 0x500, 4);
             cacheability.writesThrough = false;
         },
         0x500, &block, false},
    };
    for (const auto& c : cases) {
        cache.Reset(0);
        memory.hardFailures.clear();
        cacheability.writesThrough = true;
        c.before();
        cacheability.writesThrough = std::string(c.what).find("does not") == std::string::npos;
        cache.Write({}, At(c.address), c.data->size(), c.data->data(), 2, 0, 4);
        cacheability.writesThrough = true;
        memory.hardFailures.clear();
        memory.accesses.clear();
        const std::vector<std::uint8_t> read = ReadBytes(cache, c.address, c.data->size());
        EXPECT_EQ(memory.accesses.empty(), c.cachedAfter) << c.what;
        if (c.cachedAfter) {
            EXPECT_EQ(read, *c.data) << c.what;
        }
    }
    // A block kept under one set of flags is not left behind by a write under another.
    cache.Reset(0);
    ReadBytes(cache, 0x600, 4, nullptr, 2);
    cache.Write({}, At(0x600), 4, eight.data(), 0, 0, 4);
    memory.accesses.clear();
    EXPECT_EQ(ReadBytes(cache, 0x600, 4, nullptr, 2), std::vector<std::uint8_t>(4, 0x55));
    EXPECT_EQ(memory.Reads(), 1u);
}

// Two windows of one memory, as kseg0 (0x80000000) and kseg1 (0xA0000000) show the same
// physical bytes: the memory keeps each byte at its kseg0 address.
constexpr std::uint64_t kWindow = 0x1000;
constexpr std::uint64_t kCachedWindow = 0x80000000;
constexpr std::uint64_t kUncachedWindow = 0xA0000000;

std::uint64_t Physical(std::uint64_t address) {
    return address >= kUncachedWindow && address - kUncachedWindow < kWindow
               ? address - kUncachedWindow + kCachedWindow
               : address;
}

class windowed_memory : public MemoryReaderWriter {
public:
    recording_memory bytes;
    MemoryAccessResults Read(const MemoryAccessDescriptor& type, const TargetAddress& address,
                             std::uint64_t size, void* buffer, std::uint32_t flags,
                             std::uint32_t mode, std::uint32_t width) override {
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::uint64_t i = 0; i < size; ++i) {
            bytes.Read(type, At(Physical(address.value + i)), 1, out == nullptr ? nullptr : out + i,
                       flags, mode, width);
        }
        return MemoryAccessResults(address, size, Successful);
    }
    MemoryAccessResults Write(const MemoryAccessDescriptor& type, const TargetAddress& address,
                              std::uint64_t size, const void* data, std::uint32_t flags,
                              std::uint32_t mode, std::uint32_t width) override {
        for (std::uint64_t i = 0; i < size; ++i) {
            bytes.Write(type, At(Physical(address.value + i)), 1,
                        static_cast<const std::uint8_t*>(data) + i, flags, mode, width);
        }
        return MemoryAccessResults(address, size, Successful);
    }
};

// Cacheable everywhere; an address in either window has its view in the other.
class windowed_cacheability : public chosen_cacheability {
public:
    std::vector<TargetAddress> OtherViews(const MemoryAccessDescriptor&,
                                          const TargetAddress& address) override {
        for (const auto& [own, other] : {std::pair{kCachedWindow, kUncachedWindow},
                                         std::pair{kUncachedWindow, kCachedWindow}}) {
            if (address.value >= own && address.value - own < kWindow) {
                return {At(address.value - own + other)};
            }
        }
        return {};
    }
};

TEST(WriteThroughCache, AWriteAtOneViewLeavesNoOldBlockAtAnother) {
    // Each case keeps blocks of both windows around the written range, writes through one
    // window, and reads every kept range back through both: each read must answer what the
    // memory holds, which the memory's own record gives.
    struct {
        const char* what;
        std::uint64_t written;
        std::uint64_t size;
        std::uint32_t flags;
    } cases[] = {
        {"code written through the uncached window", kUncachedWindow + 0x104, 8, 2},
        {"through the cached window", kCachedWindow + 0x208, 4, 2},
        {"a whole block", kUncachedWindow + 0x300, 16, 2},
        {"many blocks, unaligned", kUncachedWindow + 0x407, 0x49, 2},
        {"under other flags than the blocks were read with", kUncachedWindow + 0x504, 4, 0},
        {"across the end of the windows", kUncachedWindow + kWindow - 6, 12, 2},
        {"many blocks across the end of the windows", kUncachedWindow + kWindow - 0x25, 0x40, 2},
        {"from below the start of the windows", kUncachedWindow - 4, 8, 2},
    };
    for (const auto& c : cases) {
        windowed_memory memory;
        windowed_cacheability cacheability;
        std::unique_ptr<WriteableMemoryCache> owned =
            CreateWriteThroughMemoryCache(memory, cacheability, 16, 0x1000, "ProgFileWriteThrough");
        WriteableMemoryCache& cache = *owned;
        // Both windows whole, and the blocks around the write.
        const std::vector<std::pair<std::uint64_t, std::uint64_t>> kept{
            {kCachedWindow, kWindow},
            {kUncachedWindow, kWindow},
            {(c.written & ~std::uint64_t{0xF}) - 0x10, c.size + 0x30}};
        for (const auto& [start, size] : kept) {
            ReadBytes(cache, start, size);
        }
        const std::vector<std::uint8_t> data(c.size, 0xC3);
        cache.Write({}, At(c.written), data.size(), data.data(), c.flags, 0, 4);
        for (const auto& [start, size] : kept) {
            std::vector<std::uint8_t> expected;
            for (std::uint64_t i = 0; i < size; ++i) {
                const auto found = memory.bytes.written.find(Physical(start + i));
                expected.push_back(found != memory.bytes.written.end()
                                       ? found->second
                                       : static_cast<std::uint8_t>(Physical(start + i)));
            }
            EXPECT_EQ(ReadBytes(cache, start, size), expected)
                << c.what << ", read at " << std::hex << start;
        }
        EXPECT_EQ(memory.bytes.written.size(), c.size) << c.what;
    }
}

class BlocklessCache : public ::testing::Test {
protected:
    recording_memory memory;
    std::unique_ptr<WriteableMemoryCache> owned =
        CreateResetOnWriteBlocklessMemoryCache(memory, "Connect");
    WriteableMemoryCache& cache = *owned;
};

TEST_F(BlocklessCache, MergesWhatItReadAndReadsOnlyTheGaps) {
    struct {
        std::uint64_t address;
        std::size_t size;
        std::vector<std::string> reads;
        std::size_t extents;
    } cases[] = {
        {0x100, 8, {"read 100+8 flags 2"}, 1},
        {0x108, 8, {"read 108+8 flags 2"}, 1},
        {0x104, 8, {}, 1},
        {0x120, 4, {"read 120+4 flags 2"}, 2},
        // Head from the first extent, tail from the second: only the gap is read, and the
        // extents become one.
        {0x10c, 0x16, {"read 110+10 flags 2"}, 1},
        {0x100, 0x24, {}, 1},
    };
    for (const auto& c : cases) {
        memory.accesses.clear();
        std::vector<std::string> results;
        EXPECT_EQ(ReadBytes(cache, c.address, c.size, &results), Counting(c.address, c.size))
            << std::hex << c.address;
        EXPECT_EQ(results,
                  std::vector<std::string>{recording_memory::Range(At(c.address), c.size) + ":0"});
        EXPECT_EQ(Calls(memory), c.reads) << std::hex << c.address;
        EXPECT_EQ(cache.Contents().size(), c.extents) << std::hex << c.address;
    }
}

TEST_F(BlocklessCache, KeepsOneShotReadsApartAndForgetsEverythingOnReset) {
    ReadBytes(cache, 0x100, 4, nullptr, kOneShotAccess);
    ReadBytes(cache, 0x100, 4, nullptr, kOneShotAccess);
    ReadBytes(cache, 0x100, 4);
    EXPECT_EQ(memory.Reads(), 2u);
    cache.Reset(0);
    EXPECT_TRUE(cache.Contents().empty());
    ReadBytes(cache, 0x100, 4);
    const std::uint8_t data[1] = {9};
    cache.Write({}, At(0x900), 1, data, 2, 0, 1);
    ReadBytes(cache, 0x100, 4);
    EXPECT_EQ(memory.Reads(), 4u);
}

TEST_F(BlocklessCache, AHardFailureKeepsNothingAndAnswersEachPartAsItWasRead) {
    ReadBytes(cache, 0x100, 4);
    memory.hardFailures.insert(0x106);
    std::vector<std::string> results;
    const std::vector<std::uint8_t> bytes = ReadBytes(cache, 0x100, 8, &results);
    EXPECT_EQ(results, (std::vector<std::string>{"100+6:0", "106+1:4", "107+1:0"}));
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 0xEE, 7}));
    EXPECT_EQ(cache.Contents().size(), 1u);
}

TEST(GuardedBlocklessCache, ARangeTheGuardRefusesIsNeitherKeptNorAnswered) {
    recording_memory memory;
    chosen_cacheability guard;
    std::unique_ptr<MemoryCache> owned = CreateBlocklessMemoryCache(memory, "Connect", &guard);
    MemoryCache& cache = *owned;
    ReadBytes(cache, 0x100, 4);
    guard.refused.insert(0x102);
    memory.written[0x102] = 0x77;
    EXPECT_EQ(ReadBytes(cache, 0x100, 4), (std::vector<std::uint8_t>{0, 1, 0x77, 3}));
    EXPECT_EQ(ReadBytes(cache, 0x100, 4), (std::vector<std::uint8_t>{0, 1, 0x77, 3}));
    EXPECT_EQ(memory.Reads(), 3u);
}

// The checked accesses of a thread whose memory is "not mapped" where the test says, over a
// program-file cache, with program-file bytes standing in for unmapped code.
class program_file_thread : public ThreadMemoryAccess {
public:
    explicit program_file_thread(MemoryReaderWriter& below)
        : programFiles([this](const MemoryAccessDescriptor&, const TargetAddress& address,
                              std::uint64_t size) {
              return address.value >= sections.first && address.value + size <= sections.second;
          }),
          owned(CreateWriteThroughMemoryCache(below, programFiles, 32, 0x40000,
                                              "ProgFileWriteThrough")),
          cache(*owned), below_(below) {}
    // The memory [first, second) that the loaded program file's sections cover; none at first.
    std::pair<std::uint64_t, std::uint64_t> sections{0, 0};
    ProgFileMemoryCachability programFiles;
    std::unique_ptr<WriteableMemoryCache> owned;
    WriteableMemoryCache& cache;
    int pfileMode = 1;
    std::map<std::uint64_t, std::uint8_t> image;

protected:
    std::uint32_t MemoryAccessUnit(const MemoryAccessDescriptor&) override { return 1; }
    MemoryReaderWriter& MemoryReaderWriterFor(const MemoryAccessDescriptor&) override {
        return cache;
    }
    MemoryReaderWriter& UncachedMemoryFor(const MemoryAccessDescriptor&) override { return below_; }
    bool IsBigEndianMemory() const override { return false; }
    int ReadCodeDataFromPFileMode() override { return pfileMode; }
    MemoryAccessResults ReadProgramFiles(const TargetAddress& address, std::uint64_t size,
                                         void* buffer) override {
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::uint64_t i = 0; i < size; ++i) {
            out[i] = image.at(address.value + i);
        }
        return MemoryAccessResults(address, size, Successful);
    }

private:
    MemoryReaderWriter& below_;
};

// Memory the MMU has not mapped answers code 5.
class unmapped_memory : public recording_memory {
public:
    MemoryAccessResults Read(const MemoryAccessDescriptor& type, const TargetAddress& address,
                             std::uint64_t size, void* buffer, std::uint32_t flags,
                             std::uint32_t mode, std::uint32_t width) override {
        recording_memory::Read(type, address, size, buffer, flags, mode, width);
        return MemoryAccessResults(address, size, NotMapped);
    }
};

TEST(ProgramFileCache, UnmappedCodeIsAnsweredFromTheProgramFileWhenAllowed) {
    unmapped_memory memory;
    program_file_thread thread(memory);
    thread.image = {{0x1000, 0xde}, {0x1001, 0xad}, {0x1002, 0xbe}, {0x1003, 0xef}};
    MemoryAccessOptions code;
    code.memoryType[1] = 1;
    for (int mode : {1, 0}) {
        thread.pfileMode = mode;
        std::vector<std::uint8_t> bytes(4, 0);
        const MemoryAccessResults results =
            thread.ReadMemoryChecked(At(0x1000), 4, bytes.data(), code);
        if (mode == 1) {
            EXPECT_EQ(Summary(results), std::vector<std::string>{"1000+4:0"});
            EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0xde, 0xad, 0xbe, 0xef}));
        } else {
            EXPECT_EQ(Summary(results), std::vector<std::string>{"1000+4:5"});
        }
    }
    // Nothing is kept where no loaded section covers the memory.
    EXPECT_EQ(memory.Reads(), 2u);
    EXPECT_TRUE(thread.cache.Contents().empty());
}

TEST(ProgramFileCache, AnUncachedReadSeesWhatTheTargetKeptOfAWrittenBlock) {
    recording_memory memory;
    program_file_thread thread(memory);
    thread.sections = {0x1000, 0x1020};
    MemoryAccessOptions code;
    code.memoryType = {0, 1, 1, 0};
    const std::vector<std::uint8_t> data(32, 0xa5);
    ASSERT_TRUE(thread.WriteMemoryChecked(At(0x1000), 32, data.data(), code).AllSucceeded());
    // The target dropped the store: its bytes read as their addresses' low bytes again.
    memory.written.clear();
    std::vector<std::uint8_t> cached(32, 0);
    ASSERT_TRUE(thread.ReadMemoryChecked(At(0x1000), 32, cached.data(), code).AllSucceeded());
    EXPECT_EQ(cached, data);
    EXPECT_EQ(memory.Reads(), 0u);
    code.uncached = true;
    std::vector<std::uint8_t> target(32, 0);
    ASSERT_TRUE(thread.ReadMemoryChecked(At(0x1000), 32, target.data(), code).AllSucceeded());
    EXPECT_EQ(memory.Reads(), 1u);
    for (std::size_t i = 0; i < target.size(); ++i) {
        EXPECT_EQ(target[i], static_cast<std::uint8_t>(i)) << i;
    }
}

TEST(BlockStore, ASlotFreedByAFailedWriteIsReusedWithoutEvicting) {
    recording_memory memory;
    chosen_cacheability cacheability;
    std::unique_ptr<WriteableMemoryCache> cache =
        CreateWriteThroughMemoryCache(memory, cacheability, 16, 2, "ProgFileWriteThrough");
    ReadBytes(*cache, 0x100, 4);
    ReadBytes(*cache, 0x110, 4);
    // The failed write drops 0x100, so the store holds one block and 0x120 fits beside 0x110.
    memory.hardFailures.insert(0x100);
    const std::uint8_t data[1] = {0x42};
    cache->Write({}, At(0x100), 1, data, 2, 0, 1);
    memory.hardFailures.clear();
    ReadBytes(*cache, 0x120, 4);
    memory.accesses.clear();
    EXPECT_EQ(ReadBytes(*cache, 0x110, 4), Counting(0x110, 4));
    EXPECT_EQ(ReadBytes(*cache, 0x120, 4), Counting(0x120, 4));
    EXPECT_TRUE(memory.accesses.empty());
    EXPECT_EQ(cache->Contents().size(), 2u);
    // The next new block evicts the oldest of those two.
    ReadBytes(*cache, 0x130, 4);
    ReadBytes(*cache, 0x110, 4);
    EXPECT_EQ(Calls(memory),
              (std::vector<std::string>{"read 130+10 flags 2", "read 110+10 flags 2"}));
}

TEST(NullCaches, PassEveryAccessBelowAndKeepNothing) {
    recording_memory memory;
    std::unique_ptr<MemoryCache> reader = CreateNullMemoryCache(memory);
    std::unique_ptr<WriteableMemoryCache> writer = CreateNullWriteableMemoryCache(memory);
    const std::uint8_t data[2] = {0xAA, 0xBB};
    EXPECT_EQ(Summary(writer->Write({}, At(0x10), 2, data, 2, 0, 1)),
              std::vector<std::string>{"10+2:0"});
    EXPECT_EQ(ReadBytes(*reader, 0x10, 2), (std::vector<std::uint8_t>{0xAA, 0xBB}));
    EXPECT_EQ(ReadBytes(*writer, 0x10, 2), (std::vector<std::uint8_t>{0xAA, 0xBB}));
    reader->Reset(64);
    EXPECT_TRUE(reader->Contents().empty());
    EXPECT_TRUE(writer->Contents().empty());
    EXPECT_EQ(Calls(memory), (std::vector<std::string>{"write 10+2 flags 2", "read 10+2 flags 2",
                                                       "read 10+2 flags 2"}));
}

TEST(CacheContents, AnAddressOfNoSizeKindIsListedAsZero) {
    recording_memory memory;
    chosen_cacheability cacheability;
    std::unique_ptr<MemoryCache> block = CreateBlockMemoryCache(memory, cacheability, 16, 4, "b");
    std::unique_ptr<MemoryCache> blockless = CreateBlocklessMemoryCache(memory, "e");
    std::uint8_t bytes[4];
    for (MemoryCache* cache : {block.get(), blockless.get()}) {
        cache->Read({7, 0, 0, 0}, TargetAddress(0x40, TargetAddress::kind_unset), 4, bytes, 0, 0,
                    1);
        const std::vector<Scripting::Any> contents = cache->Contents();
        ASSERT_EQ(contents.size(), 1u);
        EXPECT_EQ(contents[0].get_element(0).to_unsigned(), 0u);
        EXPECT_EQ(contents[0].get_element(1).ToInteger(), 7);
    }
}

} // namespace
