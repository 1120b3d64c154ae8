// Reading cache lines of a MIPS32 core: the host's line count is checked against the reply it
// gave room for, and against the 16-bit size of the reply, before anything is read. A 64-bit
// core moves its lines as doublewords: every value keeps its 64 bits on the way to the host and
// on the way back.

#include "cores/mips/model/mips32_core.h"
#include "cores/mips/model/mips64r6_core.h"

#include "cores/mips/model/tests/support/fake_mips_comms.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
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

// Comms whose cache lines are a model: each line (by index address) holds a tag and the
// doublewords of its data; a write replaces what the line holds.
class line_model_comms : public mips_model_testing::fake_mips_comms {
public:
    std::map<std::uint64_t, std::vector<std::uint64_t>> lines;
    std::vector<std::size_t> tag_list_sizes;

    bool read_cache_line(std::uint32_t, const zel::address_range& range, std::uint32_t,
                         std::uint32_t, std::vector<std::uint64_t>& out, comms::cache_access_flags,
                         const std::vector<std::uint32_t>& tags, const std::vector<std::uint32_t>&,
                         std::uint32_t) override {
        tag_list_sizes.push_back(tags.size());
        const std::vector<std::uint64_t>& line = lines.at(range.start);
        out.insert(out.end(), line.begin(), line.end());
        return true;
    }
    bool write_cache_line(std::uint32_t, const zel::address_range& range, std::uint32_t,
                          std::uint32_t, const std::vector<std::uint64_t>& words,
                          comms::cache_access_flags, const std::vector<std::uint32_t>&,
                          const std::vector<std::uint32_t>&, std::uint32_t) override {
        lines[range.start] = words;
        return true;
    }
};

// A release 6 core (I6400 class: one tag register, two data registers) with a data cache of
// 64 sets of 2 ways of 32-byte lines.
struct cache_core64 : mips_model_testing::basic_core_fixture<mips64r6_core> {
    static constexpr std::uint32_t ways64 = 2;
    std::shared_ptr<line_model_comms> lines;

    explicit cache_core64(
        std::shared_ptr<line_model_comms> model = std::make_shared<line_model_comms>())
        : basic_core_fixture(tdd::tap_types::mips_ejtag, 0, 1, model), lines(std::move(model)) {
        comms->reg(comms->impcode_register()) = 1u;
        comms->reg(mips_reg::prid) = 0x0001A900u;
        comms->reg(mips_reg::config0) = 0x80000000u | 2u << 10;
        comms->reg(config1) = (4u << 10) | (1u << 7);
    }
    // The index address of a way's line in set 0.
    static std::uint64_t index_address(std::uint32_t way) {
        return 0x80000000u + std::uint64_t{way} * 64 * line_bytes;
    }
};

// Little-endian bytes of 64-bit values, as the host sees a line.
std::vector<std::uint8_t> bytes_of(const std::vector<std::uint64_t>& values) {
    std::vector<std::uint8_t> bytes;
    for (std::uint64_t v : values) {
        for (unsigned i = 0; i < 8; ++i) {
            bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
    }
    return bytes;
}

TEST(mips_cache, lines_of_a_64_bit_core_move_as_whole_doublewords) {
    cache_core64 f;
    ASSERT_TRUE(f.core->enable_debug_support(false));
    // A tag and four doublewords per line, each with both halves distinct.
    std::vector<std::uint64_t> all;
    for (std::uint32_t way = 0; way < cache_core64::ways64; ++way) {
        std::vector<std::uint64_t> line{0x12345280u + way};
        for (std::uint64_t k = 0; k < line_bytes / 8; ++k) {
            line.push_back(0xA0B0C0D000000000ull * (way + 1) + 0x11111111ull * (k + 1));
        }
        f.lines->lines[cache_core64::index_address(way)] = line;
        all.insert(all.end(), line.begin(), line.end());
    }
    const std::size_t per_line = 8 + line_bytes;

    struct read_case {
        const char* name;
        std::size_t room;
        int code;
    };
    const read_case cases[] = {
        {"exact room", per_line * cache_core64::ways64, 0},
        {"one byte short", per_line * cache_core64::ways64 - 1, 3},
    };
    for (const read_case& c : cases) {
        std::vector<std::uint8_t> buffer(c.room, 0xEE);
        cache_counts counts;
        std::uint16_t size = 0;
        const int code = error_of([&] {
                             counts = f.core->read_cache(
                                 0, 0, data_cache, 0, 1, cache_core64::ways64, cache_flags{},
                                 reply_area{buffer.data(), buffer.size()}, size);
                         }).first;
        ASSERT_EQ(code, c.code) << c.name;
        if (code != 0) {
            continue;
        }
        EXPECT_EQ(counts.word_size, 8u);
        EXPECT_EQ(counts.tag_count, 1u);
        EXPECT_EQ(counts.data_count, 2u);
        EXPECT_EQ(size, c.room);
        EXPECT_EQ(buffer, bytes_of(all)) << c.name;
    }
    // The comms get the tag register followed by both data registers.
    ASSERT_FALSE(f.lines->tag_list_sizes.empty());
    EXPECT_EQ(f.lines->tag_list_sizes.front(), 3u);

    // Written back changed, each line reaches the comms as its tag and doublewords.
    std::vector<std::uint64_t> changed = all;
    for (std::uint64_t& v : changed) {
        v ^= 0x0102030405060708ull;
    }
    const std::vector<std::uint8_t> sent = bytes_of(changed);
    ASSERT_EQ(error_of([&] {
                  f.core->write_cache(0, 0, data_cache, 0, 1, cache_core64::ways64, 1, 4, 8, 0,
                                      request_bytes{sent.data(), sent.size()});
              }).first,
              0);
    const std::size_t values_per_line = 1 + line_bytes / 8;
    for (std::uint32_t way = 0; way < cache_core64::ways64; ++way) {
        const auto first = changed.begin() + static_cast<std::ptrdiff_t>(way * values_per_line);
        EXPECT_EQ(f.lines->lines.at(cache_core64::index_address(way)),
                  std::vector<std::uint64_t>(first, first + values_per_line))
            << way;
    }
    // One value short of the two lines: refused.
    EXPECT_EQ(error_of([&] {
                  f.core->write_cache(0, 0, data_cache, 0, 1, cache_core64::ways64, 1, 4, 8, 0,
                                      request_bytes{sent.data(), sent.size() - 8});
              }).first,
              3);
}

} // namespace
