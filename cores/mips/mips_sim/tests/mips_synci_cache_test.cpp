/*
 * Feeds hand-made write records straight to the cache policy and reads back the commands recorded
 * by an emulated board's link. No processor takes part, so what arrives at the link comes from the
 * policy alone. One table covers the resource filter and the kseg1 bounds, and a second test
 * covers a command the simulator refuses.
 */
#include "cores/mips/mips_sim/mips_synci_cache.h"

#include "simulators/simcore_comms.h"
#include "testing/sim_mips_view/board_sim_link.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

constexpr std::uint32_t cache_sync = 11;

memory::request written(std::uint32_t thread, std::uint64_t start, std::uint64_t length,
                        std::uint32_t kind, std::uint8_t resource) {
    // Static storage keeps the pointer handed to the request good after this function returns. The
    // 16 bytes cover the longest range in the table below, and their content plays no part in the
    // checks.
    static const std::uint8_t bytes[16] = {};
    return memory::request(thread, zel::address_range(TargetAddress(start, kind), length), bytes,
                           resource);
}

TEST(MipsSynciCacheTest, OnlyCachedMemoryWritesAreSynchronised) {
    struct write_case {
        std::uint64_t start;
        std::uint64_t length;
        std::uint32_t kind;
        std::uint8_t resource;
        std::vector<std::uint32_t> sync;
    };
    // Each row gives start, length, address kind (1 for 32-bit, 2 for 64-bit), resource and the
    // expected words; an empty list means no command. A 64-bit row that is synchronised has a
    // fourth word, the high half of the start.
    const write_case cases[] = {
        {0x80001000u, 8, 1, 25, {25, 0x80001000u, 8}},
        {0x80001000u, 4, 1, 24, {24, 0x80001000u, 4}},
        {0x00400000u, 4, 1, 25, {25, 0x00400000u, 4}},
        // Wholly inside kseg1, up to its last byte: nothing to do.
        {0xA0000000u, 4, 1, 25, {}},
        {0xBFFFFFF0u, 16, 1, 25, {}},
        // Reaching out of kseg1 at either end.
        {0xBFFFFFFCu, 8, 1, 25, {25, 0xBFFFFFFCu, 8}},
        {0x9FFFFFFCu, 8, 1, 25, {25, 0x9FFFFFFCu, 8}},
        {0xFFFFFFFFA0001000u, 4, 2, 25, {}},
        {0xFFFFFFFF80001000u, 4, 2, 25, {25, 0x80001000u, 4, 0xFFFFFFFFu}},
        // The 32-bit window is not kseg1 for 64-bit addresses.
        {0x00000000A0001000u, 4, 2, 25, {25, 0xA0001000u, 4, 0}},
        // Registers and other resources are not fetched from.
        {0x40u, 4, 1, 10, {}},
        {0x0u, 4, 1, 1, {}},
    };
    for (const write_case& c : cases) {
        // A fresh link for each row, so its record holds that row's command alone.
        xq_testing::board_sim_link link(xq_testing::board_sim_options{});
        mips_synci_cache cache(link.target(0));
        cache.note_write(written(0, c.start, c.length, c.kind, c.resource));
        const auto synced = link.commands_of(cache_sync);
        if (c.sync.empty()) {
            EXPECT_TRUE(synced.empty()) << std::hex << c.start;
        } else {
            ASSERT_EQ(synced.size(), 1u) << std::hex << c.start;
            EXPECT_EQ(synced[0].words, c.sync) << std::hex << c.start;
        }
    }
}

TEST(MipsSynciCacheTest, AFailedSynchronisationIsReportedAndTheWriteStands) {
    xq_testing::board_sim_link link(xq_testing::board_sim_options{});
    mips_synci_cache cache(link.target(0));
    ::testing::internal::CaptureStderr();
    // The board has one thread: the simulator refuses the command for thread 3.
    EXPECT_NO_THROW(cache.note_write(written(3, 0x80001000u, 4, 1, 25)));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Failed to cache sync: no thread 3\n");
    EXPECT_TRUE(link.commands_of(cache_sync).empty());
}

} // namespace
