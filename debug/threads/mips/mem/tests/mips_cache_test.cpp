// Cache reading of a MIPS thread: sizes and refusals from the geometry the configuration words
// give, as tables, with a probe stand-in that counts what reached it; then the board's L1 caches
// through XQ-sim, read as a probe that reads caches would and through the core's own cache
// instructions and tag registers, against the lines the board holds.

#include "debug/threads/mips/mem/mips_cache.h"

#include "testing/mips_board/tests/xq_sim_board_session.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace mips_threads;

// Config1 with the L1 fields: sets (S), line (L), ways (A) of the instruction cache at 24..16
// and of the data cache at 15..7.
constexpr std::uint32_t CacheConfig1(std::uint32_t is, std::uint32_t il, std::uint32_t ia,
                                     std::uint32_t ds, std::uint32_t dl, std::uint32_t da) {
    return 0x80000000u | is << 22 | il << 19 | ia << 16 | ds << 13 | dl << 10 | da << 7;
}

// 4-way data cache of 128 sets and 32-byte lines; 2-way instruction cache of 64 sets, 16-byte
// lines. Config2 describes a secondary cache of 256 sets, 64-byte lines, 8 ways.
constexpr std::uint32_t cacheConfig1 = CacheConfig1(0, 3, 1, 1, 4, 3);
constexpr std::uint32_t cacheConfig2 = 0x80000000u | 2u << 8 | 5u << 4 | 7u;

targets::mips::config MakeCacheConfig(std::uint32_t config1, std::uint32_t config2) {
    return targets::mips::config(0x00019300, 0, 0, {0x80000483u, config1, config2, 0});
}

struct CacheProbeStandIn {
    int calls = 0;
    MipsCacheRequest last;
    std::uint8_t fill = 0xA5;

    MipsCacheSource Source(const targets::mips::config& config, std::uint32_t probeType) {
        MipsCacheSource source;
        source.config = &config;
        source.probeType = probeType;
        source.wordSize = 4;
        source.probeRead = [this](const MipsCacheRequest& r, void* buffer, std::uint32_t size) {
            ++calls;
            last = r;
            auto* bytes = static_cast<std::uint8_t*>(buffer);
            for (std::uint32_t i = 0; i < size; ++i) {
                bytes[i] = static_cast<std::uint8_t>(fill + i);
            }
            return Nail::CacheReadResult{1, 1, 4};
        };
        return source;
    }
};

TEST(MipsCacheRead, SizesFollowTheGeometryAndBadRequestsAreRefused) {
    const targets::mips::config config = MakeCacheConfig(cacheConfig1, cacheConfig2);
    const targets::mips::config noDcache =
        MakeCacheConfig(CacheConfig1(0, 3, 1, 1, 0, 3), cacheConfig2);
    struct {
        const char* name;
        const targets::mips::config* config;
        std::uint32_t probeType;
        MipsCacheRequest request;
        std::uint64_t size;
        const char* error;
    } cases[] = {
        {"2 sets with lines", &config, 15, {1, 0, 2, 0xF, 0}, 288, nullptr},
        {"2 sets of tags", &config, 15, {1, 0, 2, 0xF, 0x10000}, 32, nullptr},
        {"skip invalid keeps the size", &config, 13, {1, 64, 2, 0xF, 0x100}, 288, nullptr},
        {"instruction cache", &config, 14, {0, 16 * 63, 1, 3, 0}, 2 * (4 + 16), nullptr},
        {"the last set", &config, 15, {1, 32 * 127, 1, 0xF, 0}, 4 * 36, nullptr},
        {"every set", &config, 15, {1, 0, 128, 0xF, 0}, 128 * 4 * 36, nullptr},
        {"no sets", &config, 15, {1, 0, 0, 0xF, 0}, 0, nullptr},
        {"past the last set",
         &config,
         15,
         {1, 32 * 127, 2, 0xF, 0},
         0,
         "Cache read of sets 127 to 129 is outside the 128 sets of a way"},
        {"index past the way",
         &config,
         15,
         {1, 32 * 200, 1, 0xF, 0},
         0,
         "Cache read of sets 200 to 201 is outside the 128 sets of a way"},
        {"a set count that would wrap",
         &config,
         15,
         {1, 32, 0xFFFFFFFFu, 0xF, 0},
         0,
         "Cache read of sets 1 to 0 is outside the 128 sets of a way"},
        {"tertiary",
         &config,
         15,
         {2, 0, 1, 1, 0},
         0,
         "Cache type 2 not supported by Scripting::ReadCache."},
        {"secondary",
         &config,
         15,
         {3, 0, 1, 1, 0},
         0,
         "Cache type 3 not supported by Scripting::ReadCache."},
        {"absent data cache",
         &noDcache,
         15,
         {1, 0, 1, 1, 0},
         0,
         "Cache type 1 is not present on this core"},
        {"simulator", &config, 6, {1, 0, 1, 0xF, 0}, 0, "ReadCache not supported on simulators."},
        {"XQ-sim", &config, 4, {1, 0, 1, 0xF, 0}, 0, "ReadCache not supported on simulators."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CacheProbeStandIn probe;
        const MipsCacheSource source = probe.Source(*c.config, c.probeType);
        std::vector<std::uint8_t> out(3, 7);
        if (c.error != nullptr) {
            try {
                ReadMipsCache(source, c.request, out);
                ADD_FAILURE() << "read was not refused";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
            EXPECT_EQ(probe.calls, 0);
            continue;
        }
        const Nail::CacheReadResult result = ReadMipsCache(source, c.request, out);
        EXPECT_EQ(result.word_size, 4u);
        ASSERT_EQ(out.size(), c.size);
        ASSERT_EQ(probe.calls, 1);
        EXPECT_EQ(probe.last.cache, c.request.cache);
        EXPECT_EQ(probe.last.indexAddress, c.request.indexAddress);
        EXPECT_EQ(probe.last.setCount, c.request.setCount);
        EXPECT_EQ(probe.last.wayMask, c.request.wayMask);
        EXPECT_EQ(probe.last.flags, c.request.flags);
        if (c.size != 0) {
            EXPECT_EQ(out.back(), static_cast<std::uint8_t>(0xA5 + c.size - 1));
        }
    }
    EXPECT_THROW(MipsCacheGeometry(config, 4), std::runtime_error);
    try {
        MipsCacheGeometry(config, 9);
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Unknown cache type 9");
    }
}

// The second form copies into the caller's buffer only when all of the result fits.
TEST(MipsCacheRead, TheCallersBufferMustHoldTheWholeResult) {
    const targets::mips::config config = MakeCacheConfig(cacheConfig1, cacheConfig2);
    const MipsCacheRequest request{1, 0, 2, 0xF, 0};
    for (std::size_t room :
         {std::size_t{0}, std::size_t{287}, std::size_t{288}, std::size_t{300}}) {
        SCOPED_TRACE(room);
        CacheProbeStandIn probe;
        std::vector<std::uint8_t> buffer(room + 16, 0x11);
        if (room < 288) {
            EXPECT_THROW(ReadMipsCacheInto(probe.Source(config, 15), request, buffer.data(), room),
                         std::runtime_error);
            EXPECT_EQ(probe.calls, 0);
            EXPECT_EQ(buffer, std::vector<std::uint8_t>(room + 16, 0x11));
            continue;
        }
        ReadMipsCacheInto(probe.Source(config, 15), request, buffer.data(), room);
        EXPECT_EQ(probe.calls, 1);
        EXPECT_EQ(buffer[0], 0xA5);
        EXPECT_EQ(buffer[287], static_cast<std::uint8_t>(0xA5 + 287));
        // Nothing past the result is touched.
        EXPECT_EQ(buffer[288], 0x11);
    }
}

// The cache memory kinds on a probe that reads caches: whole sets only, the address rounded
// down to its set, every way, words in the target's order.
TEST(MipsCacheRead, CacheMemoryKindsReadWholeSetsThroughTheProbe) {
    const targets::mips::config config = MakeCacheConfig(cacheConfig1, cacheConfig2);
    const MemoryAccessDescriptor dataLines{24, 1, 1, 0};
    const MemoryAccessDescriptor dataTags{28, 1, 1, 0};
    const MemoryAccessDescriptor secondaryLines{26, 1, 1, 0};
    const MemoryAccessDescriptor tertiaryTags{29, 1, 1, 0};
    constexpr std::uint64_t set = 4 * 36;
    struct {
        const char* name;
        MemoryAccessDescriptor kind;
        std::uint64_t address;
        std::uint64_t size;
        bool bigEndian;
        std::uint32_t cache;
        std::uint32_t index;
        std::uint32_t sets;
        std::uint32_t wayMask;
        std::uint32_t flags;
        const char* error;
    } cases[] = {
        {"two sets", dataLines, 0, 2 * set, false, 1, 0, 2, 0xF, 0, nullptr},
        {"rounded down to the set", dataLines, 3 * set + 5, set, false, 1, 3 * 32, 1, 0xF, 0,
         nullptr},
        {"tags", dataTags, 2 * 16, 16, true, 1, 2 * 32, 1, 0xF, 0x10000, nullptr},
        {"secondary", secondaryLines, 0, 8 * (4 + 64), false, 3, 0, 1, 0xFF, 0, nullptr},
        {"one byte short", dataLines, 0, set - 1, false, 0, 0, 0, 0, 0,
         "Cache must be read in whole sets when using a Quillbox."},
        {"past the last set", dataLines, 127 * set, 2 * set, false, 0, 0, 0, 0, 0,
         "Cache read of sets 127 to 129 is outside the 128 sets of a way"},
        {"absent tertiary", tertiaryTags, 0, 16, false, 0, 0, 0, 0, 0,
         "Cache type 2 is not present on this core"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CacheProbeStandIn probe;
        MipsCacheReaderWriter memory(probe.Source(config, 13), c.bigEndian);
        std::vector<std::uint8_t> buffer(c.size + 4, 0);
        if (c.error != nullptr) {
            try {
                memory.Read(c.kind, TargetAddress(c.address, 1), c.size, buffer.data(), 0, 0, 4);
                ADD_FAILURE() << "read was not refused";
            } catch (const std::runtime_error& e) {
                EXPECT_EQ(std::string(e.what()), c.error);
            }
            EXPECT_EQ(probe.calls, 0);
            continue;
        }
        const MemoryAccessResults results =
            memory.Read(c.kind, TargetAddress(c.address, 1), c.size, buffer.data(), 0, 0, 4);
        ASSERT_EQ(results.Results().size(), 1u);
        EXPECT_TRUE(results.Results()[0].Succeeded());
        EXPECT_EQ(results.Results()[0].length, c.size);
        ASSERT_EQ(probe.calls, 1);
        EXPECT_EQ(probe.last.cache, c.cache);
        EXPECT_EQ(probe.last.indexAddress, c.index);
        EXPECT_EQ(probe.last.setCount, c.sets);
        EXPECT_EQ(probe.last.wayMask, c.wayMask);
        EXPECT_EQ(probe.last.flags, c.flags);
        // Words swapped on a big-endian target: the probe's first word A5 A6 A7 A8.
        const std::uint8_t first = c.bigEndian ? 0xA8 : 0xA5;
        EXPECT_EQ(buffer[0], first);
        EXPECT_EQ(buffer[c.size], 0);
    }
    CacheProbeStandIn probe;
    MipsCacheReaderWriter memory(probe.Source(config, 13), false);
    const std::uint8_t byte = 0;
    try {
        memory.Write(dataLines, TargetAddress(0, 1), 1, &byte, 0, 0, 4);
        ADD_FAILURE() << "write was not refused";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "Cache write not implemented.");
    }
    EXPECT_TRUE(IsMipsCacheMemoryKind(23));
    EXPECT_TRUE(IsMipsCacheMemoryKind(30));
    EXPECT_FALSE(IsMipsCacheMemoryKind(22));
    EXPECT_FALSE(IsMipsCacheMemoryKind(31));
    EXPECT_EQ(MipsCacheRouteOf(2), MipsCacheRoute::accessor);
    EXPECT_EQ(MipsCacheRouteOf(4), MipsCacheRoute::none);
}

// The core's registers and cache operation through XQ-sim, as a ZA-zez reaches them.
class BoardCacheAccessor : public targets::mips::cache_accessor {
public:
    explicit BoardCacheAccessor(xq_sim_board::session& board) : board_(board) {}

    std::vector<integer_variant>
    read_registers(const std::vector<std::uint32_t>& indexes) override {
        return board_.device().ReadRegistersByIndex(board_.core, indexes, xq_sim_board::abi_o32);
    }
    void write_registers(const std::vector<std::uint32_t>& indexes,
                         const std::vector<integer_variant>& values) override {
        board_.device().WriteRegistersByIndex(board_.core, indexes, values, xq_sim_board::abi_o32);
    }
    // The board's MIPS32 cores move words: CP0 register 29 (TagHi, DataHi) holds nothing of a
    // line, although it keeps what is written to it. A register the core lacks ignores writes.
    bool has_register(std::uint32_t index) override {
        for (std::uint32_t select = 0; select < 8; ++select) {
            if (index == 72 + 29 + 32 * select) {
                return false;
            }
        }
        return targets::mips::is_register_writable(index, *this);
    }
    void cache_operation(const TargetAddress& address, std::uint32_t line_size,
                         std::uint32_t operation, std::uint32_t line_count,
                         std::uint32_t flags) override {
        board_.device().CacheOperation(board_.core, static_cast<std::uint32_t>(address.value),
                                       line_size, operation, line_count, flags);
    }

private:
    xq_sim_board::session& board_;
};

// The board's P5600 (4 ways of 256 sets of 32-byte lines, data written by index) through XQ-sim:
// a line fetched and locked into the data cache shows its tag and the words memory holds, read
// through the probe, and the core's own tag registers read the same bytes.
TEST(MipsCacheBoard, ReadsTheBoardsLockedLineByEitherRoute) {
    if (!xq_sim_board::available()) {
        GTEST_FAIL() << "XQ-sim or the MIPS board is not built here";
    }
    for (bool bigEndian : {true, false}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        std::string tap = "mips32,profile=P5600";
        if (!bigEndian) {
            tap += ",endian=little";
        }
        xq_sim_board::session board({"--tap", tap});
        board.halt();
        BoardCacheAccessor registers(board);
        const boost::shared_ptr<targets::mips::config> config =
            targets::mips::make_config(registers);
        const targets::mips::cache_geometry geometry = MipsCacheGeometry(*config, 1);
        ASSERT_EQ(geometry.line_size, 32u);
        ASSERT_EQ(geometry.sets_per_way, 256u);
        ASSERT_EQ(geometry.associativity, 4u);

        const std::uint32_t address = xq_sim_board::scratch_area + 0x1A0;
        const std::uint32_t line = address & ~31u;
        std::vector<std::uint32_t> words;
        for (std::uint32_t i = 0; i < 8; ++i) {
            words.push_back(0x11223344u * (i + 1) ^ line);
        }
        board.write_words(line, words);
        constexpr std::uint32_t fetchAndLockData = 29;
        board.device().CacheOperation(board.core, address, 32, fetchAndLockData, 1, 0);

        const std::uint32_t setNumber = (address / 32) % 256;
        const MipsCacheRequest request{1, setNumber * 32, 1, 4, 0};
        MipsCacheSource source;
        source.config = config.get();
        source.wordSize = 4;
        source.probeType = 15;
        source.probeRead = [&](const MipsCacheRequest& r, void* buffer, std::uint32_t size) {
            Nail::CacheFlags flags;
            flags.tag_only = static_cast<std::uint8_t>(r.TagsOnly() ? 1 : 0);
            flags.skip_invalid = static_cast<std::uint8_t>(r.SkipInvalid() ? 1 : 0);
            return board.device().ReadCache(board.core, r.cache, r.indexAddress, r.setCount,
                                            r.wayMask, flags, buffer, size);
        };
        // Each route lays a way out as tag words then the line; the probe says how many tag
        // words its reply has, the core's registers give the geometry's.
        const std::vector<std::uint32_t> memory = board.read_words(line, 8);
        const auto expectLockedLine = [&](const std::vector<std::uint8_t>& bytes,
                                          std::uint32_t tagWords) {
            const std::uint32_t stride = 4 * tagWords + 32;
            ASSERT_GE(bytes.size(), 4u * stride);
            const std::uint32_t wantedTag = ((line & 0x1FFFFFFFu) >> 12) << 8 | 0x80 | 0x20;
            int way = -1;
            for (std::uint32_t w = 0; w < 4; ++w) {
                std::uint32_t tag = 0;
                std::memcpy(&tag, bytes.data() + w * stride, 4);
                if ((tag & 0xFFFFFFA0u) == wantedTag) {
                    way = static_cast<int>(w);
                }
            }
            ASSERT_GE(way, 0) << "no way holds the locked line";
            std::vector<std::uint32_t> data(8);
            std::memcpy(data.data(), bytes.data() + way * stride + 4 * tagWords, 32);
            EXPECT_EQ(data, memory);
        };

        std::vector<std::uint8_t> viaProbe;
        const Nail::CacheReadResult counts = ReadMipsCache(source, request, viaProbe);
        EXPECT_EQ(counts.word_size, 4u);
        // Sized by the geometry, which holds whatever the probe's reply holds.
        EXPECT_EQ(viaProbe.size(), 4u * (4 * geometry.tag_size + 32));
        expectLockedLine(viaProbe, counts.tag_count);

        // The same set through the core's cache instructions and tag registers.
        const int order = bigEndian ? 1 : 0;
        const targets::mips::cache_reader reader{registers, order};
        MipsCacheSource direct = source;
        direct.probeType = 2;
        direct.accessor = &reader;
        std::vector<std::uint8_t> viaRegisters;
        const Nail::CacheReadResult own = ReadMipsCache(direct, request, viaRegisters);
        EXPECT_EQ(own.tag_count, geometry.tag_size);
        ASSERT_EQ(viaRegisters.size(), viaProbe.size());
        expectLockedLine(viaRegisters, geometry.tag_size);
        EXPECT_EQ(viaRegisters, viaProbe);
    }
}

} // namespace
