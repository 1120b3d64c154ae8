/*
 * Checks that a per-thread register handle reaches register n at port offset 8 + 16 * n and
 * reports a refused port access as false, using an in-memory port whose map of words is compared
 * with the expected one.
 */
#include "debug/trace/korva_trace_register_handle.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <utility>

namespace {

// A port of words by (thread, offset) that refuses the offsets it is told to.
class WordPort : public KorvaRegisterPort {
public:
    bool ReadPort(std::uint32_t thread, std::uint32_t offset, std::uint32_t& out) override {
        if (offset == refused) {
            return false;
        }
        // Reading a word that was never written gives 0 and also adds that word to the map.
        out = words[{thread, offset}];
        return true;
    }
    bool WritePort(std::uint32_t thread, std::uint32_t offset, std::uint32_t value) override {
        if (offset == refused) {
            return false;
        }
        words[{thread, offset}] = value;
        return true;
    }

    std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> words;
    std::uint32_t refused = 0xFFFFFFFF;
};

TEST(KorvaTraceRegisterHandle, RegistersSitAtSixteenBytesFromOffsetEight) {
    WordPort port;
    const KorvaTraceRegisterHandle thread2(port, 2);
    const KorvaTraceRegisterHandle thread3(port, 3);
    EXPECT_TRUE(thread2.Write(0, 0x11));
    EXPECT_TRUE(thread2.Write(7, 0x22));
    EXPECT_TRUE(thread3.Write(7, 0x33));
    // Register 7 lands at 8 + 16 * 7 = 120 for both threads. Comparing the whole map also catches
    // a stray write.
    const std::map<std::pair<std::uint32_t, std::uint32_t>, std::uint32_t> written = {
        {{2, 8}, 0x11}, {{2, 120}, 0x22}, {{3, 120}, 0x33}};
    EXPECT_EQ(port.words, written);
    std::uint32_t value = 0;
    EXPECT_TRUE(thread3.Read(7, value));
    EXPECT_EQ(value, 0x33u);
    EXPECT_TRUE(thread2.Read(0, value));
    EXPECT_EQ(value, 0x11u);

    port.refused = 8 + 16 * 3;
    // The 5 must survive the refused read, which shows that a failed Read leaves its output alone.
    value = 5;
    EXPECT_FALSE(thread2.Read(3, value));
    EXPECT_EQ(value, 5u);
    EXPECT_FALSE(thread2.Write(3, 1));
    EXPECT_TRUE(thread2.Write(4, 1));
    EXPECT_EQ(port.words.count({2, 8 + 16 * 3}), 0u);
}

} // namespace
