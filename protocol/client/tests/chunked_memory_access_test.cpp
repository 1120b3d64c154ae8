#include "protocol/client/chunked_memory_access.h"

#include "protocol/errors/error.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Chunk = std::pair<uint64_t, uint64_t>; // start, length

constexpr uint32_t cancelled = 0x40003;

// Stops at the n-th call (counted from 1) and records what it was told.
class StoppingProgress : public Nail::MemoryProgress {
public:
    explicit StoppingProgress(int stop_at) : stop_at_(stop_at) {}
    bool Advance(uint64_t bytes) override {
        told.push_back(bytes);
        return static_cast<int>(told.size()) < stop_at_;
    }
    std::vector<uint64_t> told;

private:
    int stop_at_;
};

// Five 4-byte elements from 0x100, in chunks of 8 bytes: 0x100+8, 0x108+8, 0x110+4.
Nail::ChunkedTransfer FiveWords(bool reverse) {
    return Nail::ChunkedTransfer(TargetAddress(0x100, TargetAddress::kind_32), 4, 5, 8, reverse);
}

Bytes Counting(std::size_t size, uint8_t first) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

uint32_t NumberOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const Nail::Error::any& error) {
        return error.Number();
    }
    return 0;
}

TEST(ByteOrdersDiffer, OnlyOneMeansBigEndian) {
    EXPECT_FALSE(Nail::ByteOrdersDiffer(1, 1));
    EXPECT_FALSE(Nail::ByteOrdersDiffer(0, 2));
    EXPECT_TRUE(Nail::ByteOrdersDiffer(1, 0));
    EXPECT_TRUE(Nail::ByteOrdersDiffer(3, 1));
}

TEST(WireAddressValue, AThirtyTwoBitAddressHasNoUpperHalf) {
    EXPECT_EQ(Nail::WireAddressValue(TargetAddress(0x123456789ull, TargetAddress::kind_32)),
              0x23456789u);
    EXPECT_EQ(Nail::WireAddressValue(TargetAddress(0x123456789ull, TargetAddress::kind_64)),
              0x123456789ull);
}

TEST(ReadInChunks, ChunksAreReadInOrderAndElementsReversedWhenAsked) {
    std::vector<Chunk> asked;
    Bytes buffer(20, 0xEE);
    uint32_t done = 0;
    Nail::ReadInChunks(FiveWords(true), buffer.data(), done, nullptr, true,
                       [&](const zel::address_range& chunk, uint64_t length) {
                           asked.emplace_back(chunk.start, length);
                           const Bytes data =
                               Counting(length, static_cast<uint8_t>(asked.size() * 16));
                           return Nail::MessageBuffer::CopyOf(data.data(), data.size());
                       });
    EXPECT_EQ(asked, (std::vector<Chunk>{{0x100, 8}, {0x108, 8}, {0x110, 4}}));
    EXPECT_EQ(done, 5u);
    EXPECT_EQ(buffer, (Bytes{0x13, 0x12, 0x11, 0x10, 0x17, 0x16, 0x15, 0x14, 0x23, 0x22,
                             0x21, 0x20, 0x27, 0x26, 0x25, 0x24, 0x33, 0x32, 0x31, 0x30}));
}

TEST(ReadInChunks, AShortReplyEndsTheReadAndAnOverlongOneIsCut) {
    std::vector<Chunk> asked;
    Bytes buffer(24, 0xEE);
    uint32_t done = 0;
    const std::vector<std::size_t> replies = {12, 5};
    Nail::ReadInChunks(FiveWords(false), buffer.data(), done, nullptr, true,
                       [&](const zel::address_range& chunk, uint64_t length) {
                           asked.emplace_back(chunk.start, length);
                           const Bytes data = Counting(replies[asked.size() - 1], 1);
                           return Nail::MessageBuffer::CopyOf(data.data(), data.size());
                       });
    EXPECT_EQ(asked.size(), 2u);
    // 8 bytes of the first chunk, then the one whole element of the second's 5 bytes.
    EXPECT_EQ(done, 3u);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 12),
              (Bytes{1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4}));
    EXPECT_EQ(buffer[12], 0xEE);
}

TEST(ReadInChunks, AStoppedReadCountsItsLastChunkOnlyWhenAsked) {
    for (const auto& [count_stopped_case, expected_done] :
         std::vector<std::pair<bool, uint32_t>>{{true, 4}, {false, 2}}) {
        const bool count_stopped = count_stopped_case; // a lambda captures no binding in C++17
        Bytes buffer(20);
        uint32_t done = 0;
        StoppingProgress progress(2);
        EXPECT_EQ(NumberOf([&] {
                      Nail::ReadInChunks(FiveWords(false), buffer.data(), done, &progress,
                                         count_stopped, [](const zel::address_range&, uint64_t n) {
                                             const Bytes data(n, 7);
                                             return Nail::MessageBuffer::CopyOf(data.data(),
                                                                                data.size());
                                         });
                  }),
                  cancelled);
        EXPECT_EQ(done, expected_done) << count_stopped;
        EXPECT_EQ(progress.told, (std::vector<uint64_t>{8, 8}));
    }
}

TEST(WriteInChunks, ChunksCarryTheirDataAndTellWhetherMoreFollows) {
    const Bytes source = Counting(20, 0);
    std::vector<Chunk> sent;
    std::vector<Bytes> data;
    std::vector<bool> more;
    uint32_t done = 0;
    Nail::WriteInChunks(
        FiveWords(true), source.data(), done, nullptr,
        [&](const zel::address_range& chunk, uint64_t length, const Bytes& bytes, bool follows) {
            sent.emplace_back(chunk.start, length);
            data.push_back(bytes);
            more.push_back(follows);
        },
        nullptr);
    EXPECT_EQ(sent, (std::vector<Chunk>{{0x100, 8}, {0x108, 8}, {0x110, 4}}));
    EXPECT_EQ(more, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(data[1], (Bytes{11, 10, 9, 8, 15, 14, 13, 12}));
    EXPECT_EQ(done, 5u);
}

TEST(WriteInChunks, AnUnmappedPageEndsTheWriteAndMayTakeBackTheChunkBefore) {
    for (const auto& [previous_case, expected_done] :
         std::vector<std::pair<uint8_t, uint32_t>>{{0, 4}, {1, 2}}) {
        const uint8_t previous = previous_case; // a lambda captures no binding in C++17
        const Bytes source(20, 1);
        uint32_t done = 0;
        int calls = 0;
        EXPECT_EQ(NumberOf([&] {
                      Nail::WriteInChunks(
                          FiveWords(false), source.data(), done, nullptr,
                          [&](const zel::address_range&, uint64_t, const Bytes&, bool) {
                              if (++calls == 3) {
                                  throw Nail::Error::code<Nail::ERRCAT_CON, 13>("unmapped",
                                                                                previous);
                              }
                          },
                          nullptr);
                  }),
                  0u);
        EXPECT_EQ(done, expected_done) << int(previous);
    }
    // Any other failure goes to the caller, with what was written counted.
    const Bytes source(20, 1);
    uint32_t done = 0;
    EXPECT_EQ(NumberOf([&] {
                  Nail::WriteInChunks(
                      FiveWords(false), source.data(), done, nullptr,
                      [&](const zel::address_range& chunk, uint64_t, const Bytes&, bool) {
                          if (chunk.start == 0x108) {
                              Nail::Error::Raise(0x20003);
                          }
                      },
                      nullptr);
              }),
              0x20003u);
    EXPECT_EQ(done, 2u);
}

TEST(WriteInChunks, AStoppedWriteLetsTheProbeSettleOnlyWhenChunksWereToCome) {
    for (const auto& [stop_at, settles] : std::vector<std::pair<int, int>>{{1, 1}, {3, 0}}) {
        const Bytes source(20, 1);
        uint32_t done = 0;
        int settled = 0;
        StoppingProgress progress(stop_at);
        EXPECT_EQ(NumberOf([&] {
                      Nail::WriteInChunks(
                          FiveWords(false), source.data(), done, &progress,
                          [](const zel::address_range&, uint64_t, const Bytes&, bool) {},
                          [&] { ++settled; });
                  }),
                  cancelled);
        EXPECT_EQ(settled, settles) << stop_at;
        EXPECT_EQ(done, stop_at == 1 ? 2u : 5u);
    }
}

} // namespace
