// The read cache of one operation over the model thread and its comms: bytes read once answer
// later reads of any part of them, the comms' record showing each read that reached the target;
// what changes the thread's memory (a write through the thread, a change of run state) drops
// them; scopes nest and end; limits, request flags and failed reads.

#include "expr/target/target_read_cache.h"

#include "debug/tests/support/model_comms.h"
#include "debug/tests/support/model_thread.h"
#include "debug/threads/thread_memory.h"

#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace {

using xq_test::model_comms;
using xq_test::model_thread;

constexpr std::uint64_t kAt = 0x1000;
constexpr std::uint32_t kFlags = 2;

struct CacheFixture {
    CacheFixture() : comms(boost::make_shared<model_comms>()), thread(comms) {
        std::vector<std::uint8_t> bytes(64);
        for (std::size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = static_cast<std::uint8_t>(i + 1);
        comms->PutBytes(kAt, bytes);
    }
    int Reads() const { return comms->CountOf("ReadDataBuffer"); }

    boost::shared_ptr<model_comms> comms;
    model_thread thread;
};

TEST(TargetReadCache, BytesReadOnceAnswerEveryPartOfThem) {
    CacheFixture on;
    EXPECT_EQ(TargetReadCache::Of(&on.thread), nullptr);
    const TargetReadCache::Scope scope(&on.thread);
    TargetReadCache* cache = TargetReadCache::Of(&on.thread);
    ASSERT_NE(cache, nullptr);
    std::uint8_t block[16] = {};
    ASSERT_TRUE(cache->Read(kAt, 0, kFlags, sizeof block, block));
    EXPECT_EQ(on.Reads(), 1);
    EXPECT_EQ(block[0], 1);
    EXPECT_EQ(block[15], 16);
    struct Part {
        std::uint64_t at;
        std::uint64_t size;
        bool found;
    };
    for (const Part& part :
         {Part{kAt, 16, true}, Part{kAt + 4, 4, true}, Part{kAt + 15, 1, true},
          Part{kAt + 12, 8, false}, Part{kAt - 1, 2, false}, Part{kAt + 16, 1, false}}) {
        std::uint8_t bytes[16] = {};
        EXPECT_EQ(cache->Find(part.at, 0, kFlags, part.size, bytes), part.found) << part.at;
        if (part.found)
            EXPECT_EQ(bytes[0], static_cast<std::uint8_t>(part.at - kAt + 1));
    }
    // A 32-bit thread's address is its low word, however it was extended.
    std::uint8_t word[4] = {};
    ASSERT_TRUE(cache->Find(0xffffffff00000000u | (kAt + 4), 0, kFlags, 4, word));
    EXPECT_EQ(word[0], 5);
    // Another memory space or request mode is not the same read.
    EXPECT_FALSE(cache->Find(kAt, 1, kFlags, 4, word));
    EXPECT_FALSE(cache->Find(kAt, 0, 1, 4, word));
    // A read of kept bytes reaches no target.
    ASSERT_TRUE(cache->Read(kAt + 8, 0, kFlags, 4, word));
    EXPECT_EQ(word[0], 9);
    EXPECT_EQ(on.Reads(), 1);
}

TEST(TargetReadCache, WhatChangesTheMemoryDropsTheBytes) {
    struct Change {
        const char* what;
        std::function<void(model_thread&)> change;
        bool readsAgain;
    };
    const std::vector<Change> changes = {
        {"nothing", [](model_thread&) {}, false},
        {"a write through the thread",
         [](model_thread& thread) {
             const std::uint8_t bytes[2] = {0xaa, 0xbb};
             MemoryAccessOptions request;
             ASSERT_TRUE(thread.WriteMemoryChecked(TargetAddress(kAt + 2, 1), 2, bytes, request)
                             .AllSucceeded());
         },
         true},
        {"a change of run state", [](model_thread& thread) { thread.SetRunState(3); }, true},
        {"the stop caches emptied",
         [](model_thread& thread) { thread.ResetStopAndConnectCaches(); }, true},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.what);
        CacheFixture on;
        const TargetReadCache::Scope scope(&on.thread);
        TargetReadCache& cache = *TargetReadCache::Of(&on.thread);
        std::uint8_t bytes[8] = {};
        ASSERT_TRUE(cache.Read(kAt, 0, kFlags, sizeof bytes, bytes));
        c.change(on.thread);
        // (A write may read what it does not replace of the words it writes.)
        const int before = on.Reads();
        ASSERT_TRUE(cache.Read(kAt, 0, kFlags, sizeof bytes, bytes));
        EXPECT_EQ(on.Reads() - before, c.readsAgain ? 1 : 0);
        // The bytes are the target's as they are now.
        EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4), on.comms->GetBytes(kAt, 4));
    }
}

TEST(TargetReadCache, ScopesNestAndEnd) {
    CacheFixture on;
    CacheFixture other;
    {
        const TargetReadCache::Scope outer(&on.thread);
        TargetReadCache* cache = TargetReadCache::Of(&on.thread);
        std::uint8_t bytes[4] = {};
        ASSERT_TRUE(cache->Read(kAt, 0, kFlags, 4, bytes));
        {
            // The same thread's inner scope shares the outer cache.
            const TargetReadCache::Scope inner(&on.thread);
            EXPECT_EQ(TargetReadCache::Of(&on.thread), cache);
        }
        EXPECT_EQ(TargetReadCache::Of(&on.thread), cache);
        {
            // Another thread's scope stands in for it until it ends.
            const TargetReadCache::Scope another(&other.thread);
            EXPECT_EQ(TargetReadCache::Of(&on.thread), nullptr);
            EXPECT_NE(TargetReadCache::Of(&other.thread), nullptr);
        }
        EXPECT_EQ(TargetReadCache::Of(&on.thread), cache);
        EXPECT_EQ(TargetReadCache::Of(&other.thread), nullptr);
        const TargetReadCache::Scope none(nullptr);
        EXPECT_EQ(TargetReadCache::Of(&on.thread), cache);
    }
    EXPECT_EQ(TargetReadCache::Of(&on.thread), nullptr);
    // A new scope starts empty.
    const TargetReadCache::Scope again(&on.thread);
    EXPECT_EQ(TargetReadCache::Of(&on.thread)->BlockCount(), 0u);
}

TEST(TargetReadCache, LimitsAndFailedReads) {
    CacheFixture on;
    on.comms->PutBytes(0x10000, std::vector<std::uint8_t>(TargetReadCache::kMaxBytes + 8, 7));
    const TargetReadCache::Scope scope(&on.thread);
    TargetReadCache& cache = *TargetReadCache::Of(&on.thread);
    // A read larger than the cache holds is answered and not kept.
    std::vector<std::uint8_t> large(TargetReadCache::kMaxBytes + 8);
    ASSERT_TRUE(cache.Read(0x10000, 0, kFlags, large.size(), large.data()));
    EXPECT_EQ(cache.BlockCount(), 0u);
    // At most kMaxBlocks blocks.
    for (std::size_t i = 0; i < TargetReadCache::kMaxBlocks + 4; ++i) {
        std::uint8_t byte = 0;
        ASSERT_TRUE(cache.Read(0x10000 + i, 0, kFlags, 1, &byte));
    }
    EXPECT_EQ(cache.BlockCount(), TargetReadCache::kMaxBlocks);
    // A read that fails gives false and keeps nothing.
    on.comms->unmapped.emplace_back(0x40000, 0x40010);
    std::uint8_t bytes[4] = {};
    EXPECT_FALSE(cache.Read(0x40000, 0, kFlags, 4, bytes));
    EXPECT_FALSE(cache.Find(0x40000, 0, kFlags, 4, bytes));
}

} // namespace
