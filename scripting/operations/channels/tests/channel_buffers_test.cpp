// The receive buffer of one channel: bytes come out in the order they went in across the wrap
// of the storage, a full buffer refuses more, and taking more than is held takes nothing.

#include "scripting/operations/channels/channel_buffers.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

using Scripting::ChannelBuffer;

std::vector<std::uint8_t> Counting(std::size_t count, std::uint8_t first) {
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

std::vector<std::uint8_t> Take(ChannelBuffer& buffer, std::size_t count) {
    std::vector<std::uint8_t> out(count);
    buffer.Take(out.data(), count);
    return out;
}

TEST(ChannelBufferTest, KeepsOrderAcrossTheWrap) {
    ChannelBuffer buffer;
    EXPECT_EQ(buffer.Available(), 0u);
    EXPECT_EQ(buffer.Free(), ChannelBuffer::capacity);
    // Move the positions close to the end of the storage, then write across it.
    const auto start = Counting(ChannelBuffer::capacity - 10, 0);
    buffer.Append(start.data(), start.size());
    EXPECT_EQ(Take(buffer, start.size()), start);
    EXPECT_EQ(buffer.Available(), 0u);
    const auto across = Counting(100, 7);
    buffer.Append(across.data(), across.size());
    EXPECT_EQ(buffer.Available(), 100u);
    EXPECT_EQ(Take(buffer, 30), std::vector<std::uint8_t>(across.begin(), across.begin() + 30));
    EXPECT_EQ(Take(buffer, 70), std::vector<std::uint8_t>(across.begin() + 30, across.end()));
    EXPECT_EQ(buffer.Available(), 0u);
}

TEST(ChannelBufferTest, FullAndEmptyAreTold) {
    ChannelBuffer buffer;
    const auto all = Counting(ChannelBuffer::capacity, 3);
    buffer.Append(all.data(), all.size());
    EXPECT_EQ(buffer.Available(), ChannelBuffer::capacity);
    EXPECT_EQ(buffer.Free(), 0u);
    const std::uint8_t one = 1;
    EXPECT_THROW(buffer.Append(&one, 1), std::exception);
    EXPECT_EQ(buffer.Available(), ChannelBuffer::capacity);
    EXPECT_EQ(Take(buffer, all.size()), all);
    // The positions meet again: empty, not full.
    EXPECT_EQ(buffer.Available(), 0u);
    buffer.Append(&one, 0);
    EXPECT_EQ(buffer.Available(), 0u);
}

TEST(ChannelBufferTest, ShortTakesAndClearLeaveNothingBehind) {
    ChannelBuffer buffer;
    const auto some = Counting(5, 40);
    buffer.Append(some.data(), some.size());
    std::vector<std::uint8_t> out(6, 0xEE);
    EXPECT_THROW(buffer.Take(out.data(), 6), std::exception);
    EXPECT_EQ(out, std::vector<std::uint8_t>(6, 0xEE));
    EXPECT_EQ(buffer.Available(), 5u);
    buffer.Clear();
    EXPECT_EQ(buffer.Available(), 0u);
    EXPECT_THROW(buffer.Take(out.data(), 1), std::exception);
    buffer.Append(some.data(), some.size());
    EXPECT_EQ(Take(buffer, 5), some);
}

TEST(ChannelBuffersTest, OneBufferPerTargetAndChannel) {
    Scripting::ChannelBuffers buffers;
    const STPIDCore core(VrellSerialNum(VrellSerialNum::Demo, "mips"), 0, 0);
    const STPID first = STPID::ForThread(core, 0);
    const STPID second = STPID::ForThread(core, 1);
    const std::uint8_t byte = 9;
    buffers.For(first, 1).Append(&byte, 1);
    EXPECT_EQ(buffers.For(first, 1).Available(), 1u);
    EXPECT_EQ(buffers.For(first, 2).Available(), 0u);
    EXPECT_EQ(buffers.For(second, 1).Available(), 0u);
    EXPECT_EQ(&buffers.For(first, 1), &buffers.For(first, 1));
}

} // namespace
