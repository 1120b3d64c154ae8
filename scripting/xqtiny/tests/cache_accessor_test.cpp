#include "scripting/xqtiny/cache_accessor.h"

#include "scripting/xqtiny/tests/support/register_model_device.h"
#include "scripting/xqtiny/tests/support/script_error_text.h"
#include "targets/register_naming.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Scripting::TargetSelection;
using xqtiny_test::BoardOf;
using xqtiny_test::ErrorOf;
using xqtiny_test::MipsCore;
using xqtiny_test::RegisterModelDevice;
using xqtiny_test::TinyOnModel;

constexpr std::uint32_t prid_24k = 0x00019300;
constexpr std::uint32_t config0_be = 0x80008482;
constexpr std::uint32_t config0_mips64 = 0x80004482;

// Config1 with the instruction cache absent and a data cache of 2 << line bytes per line,
// 64 << sets sets and ways + 1 ways.
constexpr std::uint32_t DataCacheConfig1(std::uint32_t sets, std::uint32_t line,
                                         std::uint32_t ways) {
    return 0x80000000u | sets << 13 | line << 10 | ways << 7;
}
// 256 sets of 32-byte lines, four ways.
constexpr std::uint32_t config1_large = DataCacheConfig1(2, 4, 3);
// 64 sets of 16-byte lines, two ways.
constexpr std::uint32_t config1_small = DataCacheConfig1(0, 3, 1);

const char* const simulator = "Simulator sim";
const char* const hardware = "ZA-zez 00042";

constexpr std::int32_t instruction_cache = 0;
constexpr std::int32_t data_cache = 1;
constexpr std::uint32_t tags_only = 1u << Scripting::CacheTagsOnlyShift;
constexpr std::uint32_t skip_invalid = 1u << Scripting::CacheSecondFlagShift;

std::uint32_t Cp0(std::uint32_t reg, std::uint32_t select) {
    return targets::register_index(targets::abi::numeric,
                                   "cp0." + std::to_string(reg) + "." + std::to_string(select));
}

// What a cached line holds in this model: its tag (valid) and its words, from its index address.
std::uint32_t TagAt(std::uint64_t address) {
    return static_cast<std::uint32_t>(address & ~0xFu) | 0x80u;
}
std::uint32_t WordAt(std::uint64_t address) {
    return static_cast<std::uint32_t>(address) ^ 0x5A5A0000u;
}

struct ReadCacheCall {
    std::uint32_t type, start, count, ways;
    Nail::CacheFlags flags;
    std::uint32_t size;
};
struct WriteCacheCall {
    std::uint32_t type, start, count, ways, tagCount, dataCount, unused, wordSize;
    std::uint8_t tagOnly;
    std::vector<std::uint8_t> data;
};

// A core with a data cache behind the probe. Index Load Tag of the data cache copies the tag and
// the addressed word into TagLo and DataLo; the probe's own cache transfers are recorded, a read
// filling the buffer with its byte positions.
class CacheModelDevice : public RegisterModelDevice {
public:
    using RegisterModelDevice::RegisterModelDevice;

    std::vector<std::uint64_t> indexLoads;
    std::vector<ReadCacheCall> reads;
    std::vector<WriteCacheCall> writes;

    void CacheOperation(const Nail::TargetSelector&, uint64_t address, uint32_t, uint32_t operation,
                        uint32_t count, uint32_t) override {
        ASSERT_EQ(operation, (1u << 2) | 1u);
        ASSERT_EQ(count, 1u);
        indexLoads.push_back(address);
        Set(Cp0(28, 2), TagAt(address));
        Set(Cp0(28, 3), WordAt(address));
    }
    Nail::CacheReadResult ReadCache(const Nail::TargetSelector&, uint32_t type, uint32_t start,
                                    uint32_t count, uint32_t ways, const Nail::CacheFlags& flags,
                                    void* buffer, uint32_t size) override {
        reads.push_back({type, start, count, ways, flags, size});
        for (std::uint32_t i = 0; i < size; ++i) {
            static_cast<std::uint8_t*>(buffer)[i] = static_cast<std::uint8_t>(i);
        }
        return {};
    }
    void WriteCache(const Nail::TargetSelector&, uint32_t type, uint32_t start, uint32_t count,
                    uint32_t ways, uint32_t tagCount, uint32_t dataCount, uint32_t unused,
                    uint32_t wordSize, uint8_t tagOnly, const void* data, uint32_t size) override {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        writes.push_back({type, start, count, ways, tagCount, dataCount, unused, wordSize, tagOnly,
                          std::vector<std::uint8_t>(bytes, bytes + size)});
    }
};

struct CacheCore {
    CacheCore(const char* identifier, std::uint32_t config1, std::uint32_t config0 = config0_be)
        : t(identifier, BoardOf({{MipsCore(prid_24k, 0, {config0, config1, 0x80000000u, 0})}}),
            xqtiny_test::ModelsOf<CacheModelDevice>()) {}
    CacheModelDevice& probe() { return t.probeAs<CacheModelDevice>(); }
    std::size_t requests() {
        return probe().reads.size() + probe().writes.size() + probe().indexLoads.size();
    }

    TinyOnModel t;
    const TargetSelection core{0, 0, 0, 0};
};

TEST(CacheAccessorTest, TransfersAreCheckedAgainstTheGeometryBeforeAnyRequest) {
    struct Case {
        std::int32_t cache;
        std::uint32_t offset;
        std::uint32_t lines;
        std::string read;
        std::string write;
    };
    const Case cases[] = {
        {data_cache, 0x2000, 1, "Cache read begins beyond the last offset (0x1fe0)",
         "Cache write begins beyond the last offset (0x1fe0)"},
        {data_cache, 0x1FE0, 2,
         "Cache read size is greater than the number of sets or ends beyond the end of the cache "
         "(0x2000)",
         "Cache write size is greater than the number of sets or ends beyond the end of the cache "
         "(0x2000)"},
        {data_cache, 0, 257, "Cache read count exceeds the number of sets (256)",
         "Cache write count exceeds the number of sets (256)"},
        {instruction_cache, 0, 1, "ICache not present", "ICache not present"},
        {2, 0, 1, "L3Cache not present", "L3Cache not present"},
        {4, 0, 1, "Unknown cache type 4", "Unknown cache type 4"},
        {-1, 0, 1, "Unknown cache type -1", "Unknown cache type -1"},
    };
    for (const Case& c : cases) {
        CacheCore m(simulator, config1_large);
        EXPECT_EQ(ErrorOf([&] {
                      m.t.tiny.ReadCacheLines<std::uint32_t>(m.core, c.cache, c.offset, c.lines, 0,
                                                             0);
                  }),
                  c.read);
        const std::vector<std::uint32_t> data(c.lines * 4 * (32 / 4 + 1));
        EXPECT_EQ(ErrorOf([&] {
                      m.t.tiny.WriteCacheLines<std::uint32_t>(m.core, c.cache, c.offset, c.lines,
                                                              0xF, data);
                  }),
                  c.write);
        EXPECT_EQ(m.requests(), 0u) << c.read;
    }
    // The last line of the cache is in range.
    CacheCore m(simulator, config1_large);
    EXPECT_EQ(m.t.tiny.ReadCacheLines<std::uint32_t>(m.core, data_cache, 0x1FE0, 1, 0, 0).size(),
              4u * (32 / 4 + 1));
}

TEST(CacheAccessorTest, AProbeWithCacheTransfersReadsEveryWayItself) {
    struct Case {
        std::uint32_t flags;
        std::uint32_t lineBytes;
    };
    for (const Case& c : {Case{0, 32 + 4}, Case{tags_only | skip_invalid, 4}}) {
        CacheCore m(simulator, config1_large);
        const std::vector<std::uint32_t> lines =
            m.t.tiny.ReadCacheLines<std::uint32_t>(m.core, data_cache, 0x40, 3, 0x1, c.flags);
        ASSERT_EQ(m.probe().reads.size(), 1u);
        const ReadCacheCall& call = m.probe().reads[0];
        EXPECT_EQ(call.type, 1u);
        EXPECT_EQ(call.start, 0x40u);
        EXPECT_EQ(call.count, 3u);
        EXPECT_EQ(call.ways, 0xFu) << "every way, whatever the selection";
        EXPECT_EQ(call.flags.tag_only, (c.flags & tags_only) ? 1 : 0);
        EXPECT_EQ(call.flags.skip_invalid, (c.flags & skip_invalid) ? 1 : 0);
        EXPECT_EQ(call.size, c.lineBytes * 3 * 4);
        ASSERT_EQ(lines.size() * 4, call.size);
        std::uint32_t expected;
        std::memcpy(&expected, std::vector<std::uint8_t>{4, 5, 6, 7}.data(), 4);
        EXPECT_EQ(lines[1], expected);
    }
}

TEST(CacheAccessorTest, AHardwareProbeReadsLinesThroughTheCacheRegisters) {
    CacheCore m(hardware, config1_small);
    m.probe().Set(Cp0(28, 2), 0x1111);
    m.probe().Set(Cp0(28, 3), 0x2222);
    // Two lines from set 1 of a two-way cache with 16-byte lines and one tag word.
    const std::vector<std::uint32_t> lines =
        m.t.tiny.ReadCacheLines<std::uint32_t>(m.core, data_cache, 16, 2, 0, 0);
    ASSERT_EQ(lines.size() * 4, (16u + 4u) * 2 * 2);
    std::vector<std::uint32_t> expected;
    const std::uint64_t wayBytes = 64 * 16;
    for (std::uint64_t set = 1; set <= 2; ++set) {
        for (std::uint64_t way = 0; way < 2; ++way) {
            const std::uint64_t line = 0x80000000u + way * wayBytes + set * 16;
            expected.push_back(TagAt(line));
            for (std::uint64_t word = 0; word < 4; ++word) {
                expected.push_back(WordAt(line + 4 * word));
            }
        }
    }
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(m.probe().reads.empty());
    // The cache registers hold what they held before.
    EXPECT_EQ(m.probe().Value(Cp0(28, 2)), 0x1111u);
    EXPECT_EQ(m.probe().Value(Cp0(28, 3)), 0x2222u);
}

TEST(CacheAccessorTest, WritesTakeWholeLinesOfEveryWay) {
    // Four ways of 32-byte lines and one tag word: 9 words a line.
    CacheCore m(simulator, config1_large);
    std::vector<std::uint32_t> data(2 * 4 * 9);
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint32_t>(i * 0x01010101u);
    }
    m.t.tiny.WriteCacheLines<std::uint32_t>(m.core, data_cache, 0x20, 2, 0xF, data);
    ASSERT_EQ(m.probe().writes.size(), 1u);
    const WriteCacheCall& call = m.probe().writes[0];
    EXPECT_EQ(call.type, 1u);
    EXPECT_EQ(call.start, 0x20u);
    EXPECT_EQ(call.count, 2u);
    EXPECT_EQ(call.ways, 0xFu);
    EXPECT_EQ(call.tagCount, 1u);
    EXPECT_EQ(call.dataCount, 1u);
    EXPECT_EQ(call.unused, 32u);
    EXPECT_EQ(call.wordSize, 4u);
    EXPECT_EQ(call.tagOnly, 0);
    ASSERT_EQ(call.data.size(), data.size() * 4);
    EXPECT_EQ(std::memcmp(call.data.data(), data.data(), call.data.size()), 0);

    struct Refusal {
        std::uint32_t ways;
        std::size_t words;
        std::string message;
    };
    const Refusal refusals[] = {
        {0x1, 2 * 4 * 9, "Cache write does not support selection of individual ways."},
        {0xF, 2 * 4 * 9 - 1,
         "Cache write data holds 284 bytes, but 2 lines of 4 ways need 288 (line and tag words)"},
        {0xF, 2 * 4 * 8,
         "Cache write data holds 256 bytes, but 2 lines of 4 ways need 288 (line and tag words)"},
        {0xF, 0,
         "Cache write data holds 0 bytes, but 2 lines of 4 ways need 288 (line and tag words)"},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(ErrorOf([&] {
                      m.t.tiny.WriteCacheLines<std::uint32_t>(m.core, data_cache, 0x20, 2, r.ways,
                                                              std::vector<std::uint32_t>(r.words));
                  }),
                  r.message);
    }
    EXPECT_EQ(m.probe().writes.size(), 1u);
    // No lines: nothing to send, whatever the data.
    m.t.tiny.WriteCacheLines<std::uint32_t>(m.core, data_cache, 0x20, 0, 0xF, data);
    EXPECT_EQ(m.probe().writes.size(), 1u);
}

TEST(CacheAccessorTest, SixtyFourBitElementsCarryTheirWidth) {
    CacheCore m(simulator, config1_large, config0_mips64);
    std::vector<std::uint64_t> data(4 * (32 / 8 + 1), 0x0123456789ABCDEFull);
    m.t.tiny.WriteCacheLines<std::uint64_t>(m.core, data_cache, 0, 1, 0xF, data);
    ASSERT_EQ(m.probe().writes.size(), 1u);
    EXPECT_EQ(m.probe().writes[0].wordSize, 8u);
    EXPECT_EQ(m.probe().writes[0].data.size(), data.size() * 8);
    EXPECT_EQ(m.t.tiny.ReadCacheLines<std::uint64_t>(m.core, data_cache, 0, 1, 0, 0).size(),
              data.size());
}

TEST(CacheAccessorTest, AHardwareProbeCannotWriteLines) {
    CacheCore m(hardware, config1_small);
    const std::vector<std::uint32_t> data(2 * (16 / 4 + 1));
    try {
        m.t.tiny.WriteCacheLines<std::uint32_t>(m.core, data_cache, 0, 1, 0x3, data);
        FAIL() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cache write not implemented.");
    }
    EXPECT_EQ(m.requests(), 0u);
}

} // namespace
