// Reading cache lines of a MIPS32 core: the host's line count is checked against the reply it
// gave room for, and against the 16-bit size of the reply, before anything is read.

#include "cores/mips/model/mips32_core.h"

#include "cores/mips/model/tests/support/fake_mips_comms.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using mips_model_testing::core_fixture;
using mips_model_testing::error_of;

constexpr std::uint32_t config1 = 120;
constexpr std::uint32_t data_cache = 1;
constexpr std::uint32_t ways = 4;
constexpr std::uint32_t line_bytes = 32;

// A connected core whose data cache has 64 sets of 4 ways of 32-byte lines.
struct cache_core : core_fixture {
    cache_core() {
        comms->reg(mips_reg::ejtag_impcode) = 0x60000000u;
        comms->reg(mips_reg::ejtag_dcr) = 1u << 29;
        comms->reg(mips_reg::prid) = 0x00019300u;
        comms->reg(mips_reg::config0) = 0x80000483u;
        // DS 0 (64 sets), DL 4 (32-byte lines), DA 3 (4 ways).
        comms->reg(config1) = (4u << 10) | (3u << 7);
        core->on_connect_target(0);
    }
    std::pair<int, std::uint16_t> read(std::uint32_t count, bool tags_only,
                                       std::vector<std::uint8_t>& buffer, cache_counts& counts) {
        cache_flags flags{};
        flags.tag_only = tags_only ? 1 : 0;
        std::uint16_t size = 0xEEEE;
        const int code =
            error_of([&] {
                counts = core->read_cache(
                    0, 0, data_cache, 0, count, ways, flags,
                    reply_area{buffer.data(), static_cast<std::uint32_t>(buffer.size())}, size);
            }).first;
        return {code, size};
    }
};

TEST(mips_cache, reply_size_follows_the_geometry_and_fits_the_room_given) {
    for (bool tags_only : {false, true}) {
        cache_core f;
        std::vector<std::uint8_t> big(4096, 0);
        cache_counts counts;
        ASSERT_EQ(f.read(1, tags_only, big, counts).first, 0);
        ASSERT_GE(counts.tag_count, 1u);
        EXPECT_EQ(counts.data_count == 0, tags_only);
        EXPECT_EQ(counts.word_size, 4u);
        const std::uint32_t per_line = counts.tag_count * 4 + (tags_only ? 0 : line_bytes);
        const std::uint32_t exact = per_line * ways * 3;

        std::vector<std::uint8_t> room(exact, 0);
        EXPECT_EQ(f.read(3, tags_only, room, counts), std::make_pair(0, std::uint16_t(exact)));

        // One byte short: refused before any line is read or any register saved.
        std::vector<std::uint8_t> short_room(exact - 1, 0);
        f.comms->cache_calls.clear();
        f.comms->reads.clear();
        EXPECT_EQ(f.read(3, tags_only, short_room, counts).first, 3) << tags_only;
        EXPECT_TRUE(f.comms->cache_calls.empty());
        EXPECT_TRUE(f.comms->reads.empty());
    }
}

TEST(mips_cache, reply_that_would_pass_the_16_bit_size_is_refused) {
    cache_core f;
    std::vector<std::uint8_t> big(4096, 0);
    cache_counts counts;
    ASSERT_EQ(f.read(1, false, big, counts).first, 0);
    const std::uint32_t per_set = (counts.tag_count * 4 + line_bytes) * ways;
    // The largest count whose reply still fits 16 bits, and the next one.
    const std::uint32_t fits = 0xFFFFu / per_set;
    std::vector<std::uint8_t> huge(per_set * (fits + 1), 0);
    std::uint16_t size = 0;
    std::tie(std::ignore, size) = f.read(fits, false, huge, counts);
    EXPECT_EQ(size, per_set * fits);
    f.comms->cache_calls.clear();
    EXPECT_EQ(f.read(fits + 1, false, huge, counts).first, 3);
    EXPECT_TRUE(f.comms->cache_calls.empty());
    // A count so large that the size computed in 32 bits would wrap.
    EXPECT_EQ(f.read(0x40000000u, false, huge, counts).first, 3);
    EXPECT_TRUE(f.comms->cache_calls.empty());
}

} // namespace
